// Replays the corpus of the range-edit fuzz target, and checks that its seeds reach what the target
// is there for: an edit that cuts a conditional format and a validation in part, every kind of edit
// the target makes, and inputs that keep decoding to the edits they were kept for.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "fuzz/xlsx_file_fuzz_body.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/support/fuzz_corpus.h"

namespace {

using namespace tabulon;

std::string Fixture(const char* name) {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / "range_edit" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> InputSpan(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(RangeEditFuzzCorpus, EveryInputEndsInAResultOrTheEnginesError) {
  morvane::testing::ReplayFuzzCorpus("range_edit", [](const std::string& b) { fuzz_range_edit::Run(b); });
}

// The first edit of these seeds, in either form of the workbook, inserts or deletes cells among a
// conditional format's and a validation's cells whose formulas read a fixed column: the cells
// pushed along and the rest can no longer share formulas, so each splits in two.
TEST(RangeEditFuzzCorpus, TheFirstEditSplitsARuleAndAValidation) {
  for (const char* name : {"rules_cut_package", "rules_cut_binary"}) {
    SCOPED_TRACE(name);
    const std::string input = Fixture(name);
    TXlsFile xls;
    ASSERT_TRUE(fuzz_range_edit::Open(xls, InputSpan(input)));
    const std::vector<fuzz_range_edit::TRangeEdit> edits = fuzz_range_edit::DecodeEdits(InputSpan(input));
    ASSERT_FALSE(edits.empty());
    xls.Set_ActiveSheet(1);
    const std::int32_t formats = xls.Get_ConditionalFormatCount();
    const std::int32_t validations = xls.Get_DataValidationCount();
    fuzz_range_edit::Apply(xls, edits[0]);
    EXPECT_EQ(xls.Get_ActiveSheet(), 1);
    EXPECT_GT(xls.Get_ConditionalFormatCount(), formats);
    EXPECT_GT(xls.Get_DataValidationCount(), validations);
  }
}

// The edit of this seed copies a formula summing a table's column onto that column's header: every
// later read of the column's name must not go through the formula.
TEST(RangeEditFuzzCorpus, TheHeaderSeedCopiesAFormulaNamingItsOwnColumnOntoTheHeader) {
  const std::string input = Fixture("header_formula_naming_its_own_column_package");
  TXlsFile xls;
  ASSERT_TRUE(fuzz_range_edit::Open(xls, InputSpan(input)));
  const std::vector<fuzz_range_edit::TRangeEdit> edits = fuzz_range_edit::DecodeEdits(InputSpan(input));
  ASSERT_EQ(edits.size(), 1u);
  fuzz_range_edit::Apply(xls, edits[0]);
  std::int32_t xf = -1;
  const TCellValue header = xls.GetCellValue(1, 1, 1, xf);
  ASSERT_TRUE(header.IsFormula());
  EXPECT_EQ(rtl::Utf16ToUtf8(header.AsFormula().Text), "=SUM(Tbl[Amount])");
  fuzz_range_edit::Run(input);
}

// Both edits of this seed cut an array formula, so both are refused, each on its own sheet: the
// second makes the other sheet active, which the refusal check must not take for a change.
TEST(RangeEditFuzzCorpus, TheTwoSheetSeedIsRefusedOnEachSheet) {
  const std::string input = Fixture("refusals_on_two_sheets");
  TXlsFile xls;
  ASSERT_TRUE(fuzz_range_edit::Open(xls, InputSpan(input)));
  const std::vector<fuzz_range_edit::TRangeEdit> edits = fuzz_range_edit::DecodeEdits(InputSpan(input));
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_NE(fuzz_range_edit::SheetOf(xls, edits[0].Sheet), fuzz_range_edit::SheetOf(xls, edits[1].Sheet));
  for (const fuzz_range_edit::TRangeEdit& edit : edits)
    EXPECT_THROW(fuzz_range_edit::Apply(xls, edit), rtl::Exception);
  const std::uint64_t compared = fuzz_range_edit::Tally().Refused;
  fuzz_range_edit::Run(input);
  EXPECT_EQ(fuzz_range_edit::Tally().Refused, compared + 2);
}

// Each input of the listing, as it was when it joined the corpus, with the edits it decoded to then:
// an input that decodes otherwise now no longer stands for what it was kept for.
TEST(RangeEditFuzzCorpus, EveryListedInputDecodesToTheEditsItWasKeptFor) {
  std::ifstream listing(std::filesystem::path(MORVANE_FIXTURES) / "fuzz" / "range_edit_edits.txt");
  ASSERT_TRUE(listing.is_open());
  std::string line;
  int inputs = 0;
  while (std::getline(listing, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string name = line.substr(0, colon);
    SCOPED_TRACE(name);
    const std::string input = Fixture(name.c_str());
    ASSERT_FALSE(input.empty());
    std::string decoded;
    for (const fuzz_range_edit::TRangeEdit& edit : fuzz_range_edit::DecodeEdits(InputSpan(input)))
      decoded += (decoded.empty() ? "" : " | ") + fuzz_range_edit::Describe(edit);
    EXPECT_EQ(decoded, line.substr(std::min(colon + 2, line.size())));
    ++inputs;
  }
  EXPECT_GT(inputs, 140);
}

// The corpus CI replays decodes every kind of edit the target makes, each a few times.
TEST(RangeEditFuzzCorpus, EveryKindOfEditIsDecodedAFewTimes) {
  std::array<int, fuzz_range_edit::KindCount> kinds{};
  morvane::testing::ReplayFuzzCorpus("range_edit", [&kinds](const std::string& b) {
    for (const fuzz_range_edit::TRangeEdit& edit : fuzz_range_edit::DecodeEdits(InputSpan(b)))
      ++kinds[static_cast<std::size_t>(edit.Kind)];
  });
  for (std::size_t k = 0; k < kinds.size(); ++k)
    EXPECT_GE(kinds[k], 5) << fuzz_range_edit::KindName(static_cast<fuzz_range_edit::TKind>(k));
}

// A validation check that keeps no value, or keeps none as the value fails, and a Replace that finds
// nothing are held against the save before them as a refused edit is.
TEST(RangeEditFuzzCorpus, ChecksThatKeepNothingAreComparedAsRefusals) {
  const struct {
    const char* Name;
    std::uint64_t Compared;
  } cases[] = {{"rules_validation_checks", 3}, {"jan_validation_checks", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::uint64_t before = fuzz_range_edit::Tally().Refused;
    fuzz_range_edit::Run(Fixture(c.Name));
    EXPECT_EQ(fuzz_range_edit::Tally().Refused - before, c.Compared);
  }
}

// The names a package's formulas name as tables, in each place a formula is kept, against the tables
// its parts define: texts, quoted sheet names, a column inside a reference's brackets and an outside
// book's index name none.
TEST(RangeEditFuzzCorpus, ASaveNamingATableItDoesNotHoldIsTold) {
  const auto packed = [](std::initializer_list<std::pair<const char*, std::string>> entries) {
    std::string body;
    for (const auto& [name, contents] : entries) body += std::string(name) + '\0' + contents + '\0';
    return body;
  };
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
      "Extension=\"xml\" "
      "ContentType=\"application/xml\"/></Types>";
  const struct {
    const char* Part;
    std::string Text;
    std::vector<std::u16string> Missing;
  } cases[] = {
      {"xl/worksheets/sheet1.xml", "<c r=\"A1\"><f>SUM(Tax[Amt])+Gone[[#Totals],[Amt]]</f></c>", {u"GONE"}},
      {"xl/worksheets/sheet1.xml", "<c r=\"A1\"><f>tax[@Amt]&amp;\"Gone[x]\"&amp;'Gone[1]'!A1</f></c>", {}},
      {"xl/worksheets/sheet1.xml", "<c r=\"A1\"><f>SUM([1]Sheet1!A1)+Tax[[#This Row],[Gone]]</f></c>", {}},
      {"xl/worksheets/sheet1.xml",
       "<c r=\"A1\"><f t=\"shared\" si=\"0\"/></c><formula1>Ums\xc3\xa4tze[Betrag]</formula1>",
       {u"UMS\u00c4TZE"}},
      {"xl/workbook.xml", "<definedName name=\"N\">SUM(Jan[Amt])</definedName>", {u"JAN"}},
      {"xl/tables/table2.xml",
       "<calculatedColumnFormula>Tax[[#This Row],[Amt]]*2</calculatedColumnFormula>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    rtl::TMemoryStream package;
    fuzz_xlsx_file::Pack(
        packed({{"[Content_Types].xml", types},
                {"xl/tables/table1.xml", "<table id=\"1\" name=\"Tax\" displayName=\"Tax\" ref=\"A1:B3\"/>"},
                {c.Part, c.Text}}),
        package);
    EXPECT_EQ(fuzz_range_edit::TablesNamedButMissing(package), c.Missing);
  }
}

}  // namespace
