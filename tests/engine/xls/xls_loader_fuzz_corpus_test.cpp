// Replays the fuzzer's regression corpus through the same steps as the fuzz target, and checks that
// its whole-open mode reads past a note to the sheet's validation and saves both.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/model/data_validation.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "fuzz/xls_loader_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

std::span<const std::uint8_t> InputSpan(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(XlsLoaderFuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus(
      "xls_loader", [](const std::string& bytes) { fuzz_xls_loader::Run(InputSpan(bytes)); });
}

// What the whole open leaves on the first sheet: its notes (row, column, text) and its validations.
struct TFirstSheet {
  std::vector<std::tuple<std::int32_t, std::int32_t, std::u16string>> Notes;
  std::int32_t Validations = -1;
};

TFirstSheet OpenFirstSheet(std::span<const std::uint8_t> stream) {
  TFirstSheet seen;
  fuzz_xls_loader::OpenAndSave(stream, false, false, [&](tabulon::TWorkbook& book) {
    const tabulon::TSheet& sheet = *book.Sheets().Get_Item(0);
    sheet.Notes.ForEach([&](std::int32_t row, std::int32_t col, const tabulon::TNoteRecord& note) {
      seen.Notes.emplace_back(row, col, sheet.Notes.GetText(note).Value());
    });
    seen.Validations = sheet.DataValidation != nullptr ? sheet.DataValidation->Count() : 0;
  });
  return seen;
}

std::string NoteThenValidation() {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / "xls_loader" / "note_then_validation",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A note asks the workbook for its font before the sheet's validation records come: an answer that
// ends the open there leaves the validations unread.
TEST(XlsLoaderFuzzCorpus, TheWholeOpenReadsTheValidationAfterANote) {
  const std::string input = NoteThenValidation();
  ASSERT_GT(input.size(), 1u);
  ASSERT_EQ(input[0], '\x10');
  const TFirstSheet opened = OpenFirstSheet(InputSpan(input).subspan(1));
  EXPECT_EQ(opened.Notes.size(), 1u);
  EXPECT_EQ(opened.Validations, 1);
}

// The save of a note's text box adds its fonts to the workbook: a save that stops there leaves the
// validations, the other sheets and the rest of the stream unwritten.
TEST(XlsLoaderFuzzCorpus, TheSaveOfANoteReadsBackWithTheNoteAndTheValidation) {
  const std::string input = NoteThenValidation();
  ASSERT_GT(input.size(), 1u);
  const TFirstSheet opened = OpenFirstSheet(InputSpan(input).subspan(1));
  ASSERT_EQ(opened.Notes.size(), 1u);
  const std::vector<std::uint8_t> saved =
      fuzz_xls_loader::OpenAndSave(InputSpan(input).subspan(1), false, false);
  ASSERT_FALSE(saved.empty());
  const TFirstSheet reopened = OpenFirstSheet(saved);
  EXPECT_EQ(reopened.Notes, opened.Notes);
  EXPECT_EQ(reopened.Validations, 1);
}

}  // namespace
