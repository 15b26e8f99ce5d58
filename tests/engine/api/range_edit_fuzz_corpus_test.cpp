// Replays the corpus of the range-edit fuzz target, and checks that its seeds reach what the target
// is there for: an edit that cuts a conditional format and a validation in part.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/exceptions.h"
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

}  // namespace
