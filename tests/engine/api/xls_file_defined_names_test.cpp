// Defined names added, read and replaced through the workbook object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/named_range.h"
#include "tests/engine/api/api_test_support.h"

namespace tabulon {
namespace {

// A name has no cell of its own: its references, relative or not, follow the cells they point to.
TEST(XlsFileDefinedNames, RelativeReferencesFollowTheirCellsThroughRangeEdits) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Mixed", 0, 0, u"Sheet1!A12+Sheet1!$A12+Sheet1!B$3"));
  // Three whole rows go in at row 5, so row 12 becomes 15 whether or not the reference has a
  // dollar sign, while B$3 lies above the insertion and stays.
  xls.InsertAndCopyRange(TXlsCellRange::Create(5, 1, 7, 1), 5, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
  EXPECT_EQ(xls.GetNamedRange(1).RangeFormula, u"Sheet1!A15+Sheet1!$A15+Sheet1!B$3");
  // The block moves 29 rows down and 5 columns right (1 to 30, 1 to 6), and both referenced cells
  // are inside it: A15 becomes F44 and B$3 becomes G$32.
  xls.MoveRange(TXlsCellRange::Create(1, 1, 20, 4), 30, 6, TTbnInsertMode::NoneDown, true);
  EXPECT_EQ(xls.GetNamedRange(1).RangeFormula, u"Sheet1!F44+Sheet1!$F44+Sheet1!G$32");
  // The range names column A only, but this mode removes rows 2 and 3 entirely, so references in
  // columns F and G also go up by two.
  xls.DeleteRange(TXlsCellRange::Create(2, 1, 3, 1), TTbnInsertMode::ShiftRowDown);
  EXPECT_EQ(xls.GetNamedRange(1).RangeFormula, u"Sheet1!F42+Sheet1!$F42+Sheet1!G$30");
}

TEST(XlsFileDefinedNames, AnIndexOutsideTheNamesIsRefusedNamingIt) {
  TXlsFile xls;
  // Before NewFile the call fails with a different code, 2, than a bad index does in an open
  // workbook, 5.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetNamedRange(1); }), 2);
  xls.NewFile(2);
  // Scope 0 and sheet 1 come first, then top, left, bottom, right: rows 2 to 4 and columns 3 to 5
  // read back as $C$2:$E$4.
  xls.SetNamedRange(TXlsNamedRange::Create(u"Rates", 0, 1, 2, 3, 4, 5, 0, u""));
  std::string message;
  // With one name defined, these are the values just below and just above the only valid index.
  for (const std::int32_t bad : {0, 2}) {
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetNamedRange(bad); }, &message), 5);
    EXPECT_NE(message.find("NamedRangeIndex"), std::string::npos) << message;
  }
  const TXlsNamedRange rates = xls.GetNamedRange(1);
  EXPECT_EQ(rates.Name, u"Rates");
  EXPECT_EQ(rates.NameSheetIndex, 0);
  EXPECT_EQ(rates.RangeSheet, 1);
  EXPECT_EQ(rates.Top, 2);
  EXPECT_EQ(rates.Left, 3);
  EXPECT_EQ(rates.Bottom, 4);
  EXPECT_EQ(rates.Right, 5);
  EXPECT_EQ(rates.RangeFormula, u"Sheet1!$C$2:$E$4");
}

TEST(XlsFileDefinedNames, ASheetNameIsFoundOnlyWithItsSheet) {
  TXlsFile xls;
  xls.NewFile(2);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Total", 2, 2, 1, 1, 2, 2, 0, u""));
  // Neither another sheet nor scope 0 falls back to the name scoped to sheet 2; the result is a
  // null range, not an error.
  EXPECT_TRUE(xls.GetNamedRange(u"Total", 1).IsNull());
  EXPECT_TRUE(xls.GetNamedRange(u"Total", 0).IsNull());
  const TXlsNamedRange total = xls.GetNamedRange(u"Total", 2);
  EXPECT_EQ(total.NameSheetIndex, 2);
  EXPECT_EQ(total.Bottom, 2);
  EXPECT_EQ(xls.FindNamedRange(u"Total", 2), 1);
}

TEST(XlsFileDefinedNames, AddingReplacingAndDeletingAskForRecalculation) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Used", 0, 1, 1, 1, 1, 1, 0, u""));
  xls.SetNamedRange(TXlsNamedRange::Create(u"Spare", 0, 1, 2, 1, 2, 1, 0, u""));
  xls.SetCellValue(1, 1, 4.0, -1);
  xls.SetCellValue(3, 1, TCellValue(TFormula::Create(u"=Used*2")), -1);
  // The flags follow the order of the names but count from 0, so entry 0 is name 1, which the
  // formula in A3 uses.
  EXPECT_EQ(xls.GetUsedNamedRanges(), (std::vector<bool>{true, false}));

  // The same text and scope replaces the name in its place.
  xls.Set_NeedsRecalc(false);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Spare", 0, 0, u"Sheet1!$A$1*3"));
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  EXPECT_EQ(xls.Get_NamedRangeCount(), 2);
  EXPECT_EQ(xls.GetNamedRange(2).RangeFormula, u"Sheet1!$A$1*3");

  xls.Set_NeedsRecalc(false);
  // Given an index, the name at that position is overwritten even though its text differs.
  xls.SetNamedRange(2, TXlsNamedRange::Create(u"Other", 0, 1, 5, 5, 5, 5, 0, u""));
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  EXPECT_EQ(xls.GetNamedRange(2).Name, u"Other");
  // There are two names, so 3 is one past the end: it is refused rather than appended.
  EXPECT_EQ(apitest::XlsErrorOf([&] { xls.SetNamedRange(3, TXlsNamedRange::Create(u"X", 0, 0, u"1")); }), 31);
  EXPECT_EQ(apitest::XlsErrorOf([&] { xls.SetNamedRange(TXlsNamedRange::Create(u"1bad", 0, 0, u"1")); }), 55);

  xls.Set_NeedsRecalc(false);
  xls.DeleteNamedRange(2);
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  EXPECT_EQ(xls.Get_NamedRangeCount(), 1);
}

TEST(XlsFileDefinedNames, IgnoringFormulaTextEmptiesOnlyPlainRanges) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Plain", 0, 1, 2, 2, 3, 3, 0, u""));
  xls.SetNamedRange(TXlsNamedRange::Create(u"Sum", 0, 0, u"SUM(Sheet1!$A$1:$A$3)"));
  xls.IgnoreFormulaText = true;
  const TXlsNamedRange plain = xls.GetNamedRange(1);
  // Only the text is left out; the coordinates still describe the range.
  EXPECT_TRUE(plain.RangeFormula.empty());
  EXPECT_EQ(plain.Top, 2);
  EXPECT_EQ(plain.Right, 3);
  EXPECT_EQ(xls.GetNamedRange(2).RangeFormula, u"SUM(Sheet1!$A$1:$A$3)");
  xls.IgnoreFormulaText = false;
  // The text returns once the option is off, so the option affects reading and not the stored
  // name.
  EXPECT_EQ(xls.GetNamedRange(1).RangeFormula, u"Sheet1!$B$2:$C$3");
}

}  // namespace
}  // namespace tabulon
