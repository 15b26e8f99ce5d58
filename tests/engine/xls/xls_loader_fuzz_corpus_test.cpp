// Replays the fuzzer's regression corpus through the same steps as the fuzz target, and checks that
// its whole-open mode reads past a note to the sheet's validation.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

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

// A note asks the workbook for its font before the sheet's validation records come: an answer that
// ends the open there leaves the validations unread.
TEST(XlsLoaderFuzzCorpus, TheWholeOpenReadsTheValidationAfterANote) {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / "xls_loader" / "note_then_validation",
                   std::ios::binary);
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(input.size(), 1u);
  ASSERT_EQ(input[0], '\x10');
  std::int32_t validations = -1;
  std::int32_t notes = -1;
  fuzz_xls_loader::OpenAndSave(InputSpan(input).subspan(1), false, false, [&](tabulon::TWorkbook& book) {
    tabulon::TSheet& sheet = *book.Sheets().Get_Item(0);
    notes = sheet.Notes.NoteCount();
    validations = sheet.DataValidation != nullptr ? sheet.DataValidation->Count() : 0;
  });
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(validations, 1);
}

}  // namespace
