// The OFX-family reader on a generated SGML statement of 100,000 transactions (about 20 MB).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_account.h"
#include "app/statement/security.h"
#include "bench/app/statement/generated_statement.h"
#include "platform/rtl/ustring.h"

namespace {

using benchstatement::kTransactions;
using benchstatement::Statement;

// std::to_string yields narrow text only, so numbered lines are put together as UTF-8 and
// converted here.
std::u16string U(const std::string& s) { return rtl::Utf8ToUtf16(s); }

void BM_OfxRead100k(benchmark::State& state) {
  // Fetched before the loop, so generating the statement is not timed.
  const auto& lines = Statement();
  std::size_t chars = 0;
  for (const auto& l : lines) chars += l.size();
  for (auto _ : state) {
    const int n = TOFXParser::ParseStrings(lines, u"bench.ofx", nullptr, nullptr);
    // A reader that drops transactions would look faster, so the count is checked on every pass.
    if (n != kTransactions) state.SkipWithError("wrong count");
    // Accounts and securities from this read are released with the clock stopped, so that they
    // neither pile up over the iterations nor count as reading time.
    state.PauseTiming();
    FreeRegisteredAccounts();
    FreeSecurities();
    state.ResumeTiming();
  }
  // Two bytes per UTF-16 unit: the rate refers to the text in memory, about twice the bytes of the
  // ASCII file, without line ends.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chars * 2));
}
BENCHMARK(BM_OfxRead100k)->Unit(benchmark::kMillisecond);

// Shapes that once made reading quadratic: many statements of which most are dropped as empty,
// and a long security list. Each size doubles; the time per item should stay flat.
std::vector<std::u16string> ManyStatements(int n) {
  std::vector<std::u16string> l = {u"OFXHEADER:100", u"DATA:OFXSGML", u"", u"<OFX>", u"<BANKMSGSRSV1>"};
  for (int i = 0; i < n; ++i) {
    // Each statement has its own account number, so the number of accounts grows with n.
    l.insert(l.end(), {u"<STMTRS>", u"<CURDEF>USD", u"<BANKACCTFROM>", U("<ACCTID>" + std::to_string(i)),
                       u"</BANKACCTFROM>", u"<BANKTRANLIST>"});
    // Even statements get one transaction and odd ones none: 40,000 statements contain 20,000
    // empty ones.
    if (i % 2 == 0)
      l.insert(l.end(), {u"<STMTTRN>", u"<TRNTYPE>DEBIT", u"<DTPOSTED>20230105", u"<TRNAMT>-1.00",
                         U("<FITID>" + std::to_string(i)), u"</STMTTRN>"});
    l.insert(l.end(), {u"</BANKTRANLIST>", u"</STMTRS>"});
  }
  l.insert(l.end(), {u"</BANKMSGSRSV1>", u"</OFX>"});
  return l;
}

std::vector<std::u16string> ManySecurities(int n) {
  std::vector<std::u16string> l = {u"OFXHEADER:100", u"DATA:OFXSGML",      u"",
                                   u"<OFX>",         u"<SECLISTMSGSRSV1>", u"<SECLIST>"};
  // Identifier, name and ticker all depend on i, so no entry repeats an earlier one.
  for (int i = 0; i < n; ++i)
    l.insert(l.end(), {u"<STOCKINFO>", u"<SECINFO>", u"<SECID>", U("<UNIQUEID>" + std::to_string(100000 + i)),
                       u"<UNIQUEIDTYPE>CUSIP", u"</SECID>", U("<SECNAME>Security " + std::to_string(i)),
                       U("<TICKER>T" + std::to_string(i)), u"</SECINFO>", u"</STOCKINFO>"});
  l.insert(l.end(), {u"</SECLIST>", u"</SECLISTMSGSRSV1>", u"</OFX>"});
  return l;
}

// The generator is a template argument, so both shapes are timed by the same loop.
template <std::vector<std::u16string> (*Make)(int)>
void BM_OfxShape(benchmark::State& state) {
  const auto lines = Make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TOFXParser::ParseStrings(lines, u"bench.ofx", nullptr, nullptr);
    state.PauseTiming();
    FreeRegisteredAccounts();
    FreeSecurities();
    state.ResumeTiming();
  }
  // An item is one statement or one security, depending on Make. With linear reading, items per
  // second stay level as n grows.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The library fills the range with powers of the multiplier, giving 40000, 65536, 131072 and
// 160000.
BENCHMARK(BM_OfxShape<ManyStatements>)
    ->Name("BM_OfxManyStatements")
    ->RangeMultiplier(2)
    ->Range(40000, 160000)
    ->Unit(benchmark::kMillisecond);
// By the same rule: 10000, 16384, 32768 and 40000.
BENCHMARK(BM_OfxShape<ManySecurities>)
    ->Name("BM_OfxManySecurities")
    ->RangeMultiplier(2)
    ->Range(10000, 40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
