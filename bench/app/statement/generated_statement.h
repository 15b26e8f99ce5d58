/*
 * Builds a complete bank statement in memory, one tag per line, and returns the same constant list
 * on every call. Everything in a transaction is computed from its index, so all runs read
 * identical text.
 */
#pragma once
// The generated SGML statement the reader and exporter benchmarks share: 100,000 bank transactions
// (about 20 MB), built once.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/ustring.h"

namespace benchstatement {

inline constexpr int kTransactions = 100000;

inline const std::vector<std::u16string>& Statement() {
  static const std::vector<std::u16string> lines = [] {
    std::vector<std::u16string> l = {
        u"OFXHEADER:100",  u"DATA:OFXSGML",       u"VERSION:102",     u"",
        u"<OFX>",          u"<BANKMSGSRSV1>",     u"<STMTTRNRS>",     u"<TRNUID>1",
        u"<STMTRS>",       u"<CURDEF>USD",        u"<BANKACCTFROM>",  u"<BANKID>121000248",
        u"<ACCTID>123456", u"<ACCTTYPE>CHECKING", u"</BANKACCTFROM>", u"<BANKTRANLIST>"};
    for (int i = 0; i < kTransactions; ++i) {
      // The day runs to 28 before the month advances: i = 27 is January 28, i = 28 is February 1,
      // and i = 336 is January 1 again.
      const int day = 1 + i % 28, month = 1 + (i / 28) % 12;
      char date[32];
      std::snprintf(date, sizeof date, "2023%02d%02d120000.000[-5:EST]", month, day);
      l.push_back(u"<STMTTRN>");
      // The amount below uses the same test, so type and sign agree: i = 3 is a credit of 3.25, i
      // = 4 a debit of -4.25.
      l.push_back(i % 3 ? u"<TRNTYPE>DEBIT" : u"<TRNTYPE>CREDIT");
      l.push_back(rtl::Utf8ToUtf16(std::string("<DTPOSTED>") + date));
      l.push_back(
          rtl::Utf8ToUtf16("<TRNAMT>" + std::string(i % 3 ? "-" : "") + std::to_string(i % 5000) + ".25"));
      // Unique for each transaction, so no two look like duplicates.
      l.push_back(rtl::Utf8ToUtf16("<FITID>" + std::to_string(1000000 + i)));
      l.push_back(rtl::Utf8ToUtf16("<NAME>PAYEE NUMBER " + std::to_string(i % 977)));
      l.push_back(
          rtl::Utf8ToUtf16("<MEMO>Card purchase at store " + std::to_string(i % 331) + " &amp; more"));
      l.push_back(u"</STMTTRN>");
    }
    // Closes the open tags from the inside out.
    for (const char16_t* s : {u"</BANKTRANLIST>", u"<LEDGERBAL>", u"<BALAMT>1000.00", u"<DTASOF>20231231",
                              u"</LEDGERBAL>", u"</STMTRS>", u"</STMTTRNRS>", u"</BANKMSGSRSV1>", u"</OFX>"})
      l.push_back(s);
    return l;
  }();
  return lines;
}

}  // namespace benchstatement
