// Replays the fuzzer's regression corpus through the same steps as fuzz/qif_reader_fuzz.cpp: read
// the bytes as a QIF file, then write every transaction handed over back as QIF.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/qif_writer.h"
#include "app/statement/security.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"
#include "tests/app/statement/statement_test_support.h"
#include "tests/support/fuzz_corpus.h"

namespace {

// The layout and the writer's options come from the input bytes, so a corpus file gives the same
// run each time. Accounts and securities are freed at the end to keep one file from affecting the
// next.
void ReplayOne(const std::string& bytes) {
  static constexpr const char16_t* kLayouts[] = {u"m/d/y", u"d/m/y", u"y/m/d"};
  // The first byte picks the layout: "!" is 33, and 33 % 3 = 0 gives m/d/y; "D" is 68 and gives
  // y/m/d. The cast keeps bytes above 127 from giving a negative index where char is signed.
  const std::u16string_view layout = kLayouts[bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 3];
  const std::vector<std::u16string> lines = rtl::SplitLines(rtl::Utf8ToUtf16(bytes));
  std::vector<TParsedTransaction*> handed;
  std::vector<std::unique_ptr<TParsedTransaction>> memorized;
  const int count = TQIFParser::ParseStrings(
      lines, u"/fuzz/input.qif", [](std::int32_t, std::int32_t) { return true; },
      [&](TParsedTransaction* T) { handed.push_back(T); }, [](std::unique_ptr<TParsedCategory>) {},
      [&](std::unique_ptr<TParsedTransaction> T) { memorized.push_back(std::move(T)); },
      [&] {
        // A reset takes back what was handed over so far, so both lists are emptied to keep them
        // in step with the returned count.
        handed.clear();
        memorized.clear();
      },
      layout, u"");
  // Memorized items count toward the result as well.
  EXPECT_EQ(static_cast<std::size_t>(count), handed.size() + memorized.size());
  std::vector<std::u16string> out;
  for (TParsedTransaction* T : handed) {
    TQIFParser::TransactionToQIF(T, out, bytes.size() % 2 == 1, 2, 4, false, 0);
    EXPECT_EQ(U8(out.back()), "^");
  }
  for (auto& T : memorized) TQIFParser::TransactionToQIF(T.get(), out, false, 2, 4, true, 6);
  memorized.clear();
  FreeRegisteredAccounts();
  FreeSecurities();
}

class QifFuzzCorpus : public PinnedDates {};

TEST_F(QifFuzzCorpus, EveryFileReadsWithoutHarm) {
  morvane::testing::ReplayFuzzCorpus("qif_reader", ReplayOne);
}

}  // namespace
