// Feeds arbitrary bytes to the QIF reader as a file's lines, and every transaction it hands over to
// the QIF writer. The first byte picks the date layout the reader assumes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/qif_writer.h"
#include "app/statement/security.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

// Parses the input as QIF text, collects the transactions that arrive through callbacks, then
// writes them back as QIF lines that are discarded. Nothing is caught, so an exception from reader
// or writer ends the run as a finding. Registered accounts and securities outlive a call, so they
// are freed at the end to keep one input from affecting the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char16_t* kLayouts[] = {u"m/d/y", u"d/m/y", u"y/m/d"};
  // The byte also stays in the text: "!" is 33, so it picks m/d/y, as an empty input does.
  const std::u16string_view layout = kLayouts[size > 0 ? data[0] % 3 : 0];
  const std::vector<std::u16string> lines =
      rtl::SplitLines(rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  // These pointers are borrowed and never deleted here, whereas memorized owns its transactions.
  std::vector<TParsedTransaction*> handed;
  std::vector<std::unique_ptr<TParsedTransaction>> memorized;
  TQIFParser::ParseStrings(
      lines, u"/fuzz/input.qif", [](std::int32_t, std::int32_t) { return true; },
      [&](TParsedTransaction* T) { handed.push_back(T); }, [](std::unique_ptr<TParsedCategory>) {},
      [&](std::unique_ptr<TParsedTransaction> T) { memorized.push_back(std::move(T)); },
      [&] {
        handed.clear();
        memorized.clear();
      },
      layout, u"");
  std::vector<std::u16string> out;
  for (TParsedTransaction* T : handed) TQIFParser::TransactionToQIF(T, out, size % 2 == 1, 2, 4, false, 0);
  for (auto& T : memorized) TQIFParser::TransactionToQIF(T.get(), out, false, 2, 4, true, 6);
  // Destroyed before the accounts and securities are freed, and after the last write that uses
  // either list.
  memorized.clear();
  FreeRegisteredAccounts();
  FreeSecurities();
  return 0;
}
