// Replays the corpus of the fuzz target that opens packages through the workbook object, and checks
// that its packed form reaches the parts the target is there for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/rich_string.h"
#include "fuzz/xlsx_file_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

using namespace tabulon;

std::string Fixture(const char* name) {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / "xlsx_file" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(XlsxFileFuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus("xlsx_file", [](const std::string& b) { fuzz_xlsx_file::Run(b); });
}

// The entries packed back into an archive open with their chart, note and table, whichever form the
// input came in; an entry list that lost a part or a byte would not.
TEST(XlsxFileFuzzCorpus, PackedEntriesOpenWithTheirDrawingNoteAndTable) {
  for (const char* name : {"chart_table_note_parts", "chart_table_note_archive"}) {
    SCOPED_TRACE(name);
    const std::string input = Fixture(name);
    ASSERT_GT(input.size(), 1u);
    rtl::TMemoryStream package;
    if ((input[0] & 1) != 0) {
      package.Write(input.data() + 1, static_cast<std::int32_t>(input.size() - 1));
    } else {
      fuzz_xlsx_file::Pack(std::string_view(input).substr(1), package);
    }
    package.SetPosition(0);
    TXlsFile xls;
    xls.Open(package, TFileFormats::Xlsx, u',', 1, 1, {});
    EXPECT_EQ(xls.Get_ObjectCount(), 2);  // the chart and the note's box
    EXPECT_NE(xls.GetChart(1, u""), nullptr);
    EXPECT_EQ(xls.GetComment(1, 5).Value(), u"Totals agree with the statement");
    EXPECT_EQ(xls.Get_TableCountInSheet(), 1);
  }
}

}  // namespace
