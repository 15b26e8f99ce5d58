// Replays the corpus of the fuzz target that opens packages through the workbook object, and checks
// that its packed form reaches the parts the target is there for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/rich_string.h"
#include "engine/package/zip.h"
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

// The relationship-dropping mode takes out the picked relationship, counted across the relationships
// parts and wrapping round, and nothing else.
TEST(XlsxFileFuzzCorpus, DroppingARelationshipTakesOutThePickedOneOnly) {
  const std::string input = Fixture("chart_table_note_archive");
  ASSERT_GT(input.size(), 1u);
  ASSERT_NE(input[0] & 1, 0);
  rtl::TMemoryStream whole;
  whole.Write(input.data() + 1, static_cast<std::int32_t>(input.size() - 1));
  // Each relationship as "entry Id", read with the mode's own finder.
  const auto relationships = [](rtl::TMemoryStream& package) {
    std::multiset<std::string> found;
    package.SetPosition(0);
    TZippyReader zip;
    zip.Open(package, false);
    for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
      if (!zip.Files().Item(i).Name.ends_with(u".rels")) continue;
      std::unique_ptr<rtl::TStream> entry = zip.GetFile(zip.Files().Item(i));
      std::string text(static_cast<std::size_t>(entry->Size()), '\0');
      entry->Read(text.data(), static_cast<std::int32_t>(text.size()));
      for (const auto& [from, to] : fuzz_xlsx_file::Relationships(text))
        found.insert(std::string(zip.Files().Item(i).Name.begin(), zip.Files().Item(i).Name.end()) + " " +
                     text.substr(from, to - from));
    }
    return found;
  };
  const std::multiset<std::string> all = relationships(whole);
  ASSERT_GT(all.size(), 3u);
  std::set<std::string> dropped;
  for (std::size_t pick = 0; pick <= all.size(); ++pick) {
    rtl::TMemoryStream package;
    package.Write(whole.Bytes().data(), static_cast<std::int32_t>(whole.Bytes().size()));
    fuzz_xlsx_file::DropRelationship(package, static_cast<std::uint8_t>(pick));
    std::multiset<std::string> left = relationships(package);
    ASSERT_EQ(left.size() + 1, all.size()) << pick;
    std::vector<std::string> gone;
    std::set_difference(all.begin(), all.end(), left.begin(), left.end(), std::back_inserter(gone));
    ASSERT_EQ(gone.size(), 1u);
    // Past the last, the pick wraps round to the first again.
    EXPECT_EQ(dropped.insert(gone[0]).second, pick < all.size()) << gone[0];
  }
}

}  // namespace
