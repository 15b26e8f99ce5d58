// INDIRECT, ADDRESS, CELL, SHEET, SHEETS, ISREF, ISFORMULA and FORMULATEXT.
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/tbn_consts.h"
#include "tests/engine/functions/function_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon::testing {
namespace {

// Evaluates reference and cell information formulas against a small set of cells on two sheets and
// compares the results as text. The constructor seeds the cells for each test; tests that need
// names, formats, formulas or a linked workbook add them before evaluating. Formulas stand at Z100
// of the first sheet unless a test places them elsewhere, which matters for relative references
// and for SHEET without an argument. Array results go through a separate helper.
class ReferenceInfo : public FunctionTest {
 protected:
  // The numbers all differ, so a shown result tells which cell was read. Z101 lies just below the
  // formula for the relative R1C1 case, and the text in B1 must drop out of sums: A1:B2 adds up to
  // 1 + 7 = 8.
  ReferenceInfo() {
    Put(1, 1, 1.0);
    Put(2, 2, 7.0);
    Put(1, 2, TCellValue(u"t"));
    Put(101, 26, 99.0);
    Put(1, 1, 20.0, 2);
    Put(5, 3, 30.0, 2);
  }
  // Column C ten characters wide; B1 unlocked and centred.
  void WidenCAndUnlockB1() {
    xls.ColWidths[{1, 3}] = 10 * 256;
    // Keys are 1-based: sheet and column for widths; sheet, row and column for format indexes. The
    // index stored here must match the entry filled in Formats below.
    xls.CellXfs[{1, 1, 2}] = 5;
    xls.Formats[5] = TTbnFormat::Create();
    xls.Formats[5].Locked = false;
    xls.Formats[5].HAlignment = THTbnAlignment::Center;
  }
  std::string ShowArray(std::string_view text) {
    // Row 99 and column 25 are Z100 counted from 0, the place Show uses too. The final true asks
    // for array evaluation, so a whole array comes back, shown with each row in parentheses.
    auto list = ParseFormulaText(&xls, 1, U(text), true, 99, 25);
    return Describe(EvalIn(xls, *list, 99, 25, 1, true));
  }
};

TEST_F(ReferenceInfo, IndirectReadsA1AndR1C1Text) {
  // The second argument picks the style, and text of the other style is refused: "B2" read as R1C1
  // gives #REF!. An argument left empty after the comma therefore cannot mean FALSE, since that
  // case still gives 7. An error in either argument passes through unchanged.
  const TCase cases[] = {
      {"=INDIRECT(\"B2\")", "7"},
      {"=INDIRECT(\"$b$2\")", "7"},
      {"=INDIRECT(\"R1C1\",FALSE)", "1"},
      {"=INDIRECT(\"R2C2\",0)", "7"},
      // The formula stands at Z100: R[1]C is the cell below it.
      {"=INDIRECT(\"R[1]C\",FALSE)", "99"},
      {"=INDIRECT(\"B2\",FALSE)", "#REF!"},
      {"=INDIRECT(\"Sheet2!A1\")", "20"},
      {"=INDIRECT(\"'Sheet2'!C5\")", "30"},
      {"=SUM(INDIRECT(\"A1:B2\"))", "8"},
      {"=ROWS(INDIRECT(\"A1:A5\"))", "5"},
      {"=COLUMN(INDIRECT(\"C:D\"))", "3"},
      {"=INDIRECT(\"Sheet9!A1\")", "#REF!"},
      {"=INDIRECT(\"nosuch\")", "#REF!"},
      {"=INDIRECT(\"\")", "#REF!"},
      {"=INDIRECT(\"A1:B2:C3\")", "#REF!"},
      {"=INDIRECT(1/0)", "#DIV/0!"},
      {"=INDIRECT(\"B2\",\"x\")", "#VALUE!"},
      {"=INDIRECT(\"B2\",1/0)", "#DIV/0!"},
      {"=INDIRECT(\"B2\",)", "7"},
  };
  EXPECT_CASES(cases);
}

TEST_F(ReferenceInfo, IndirectFindsDefinedNamesBySheetThenWorkbook) {
  // The second argument is the scope: 0 for the workbook, otherwise a sheet number. "Here" exists
  // in both scopes with different targets, so 30 shows that the name on Sheet2 was taken and 7 the
  // one of the workbook.
  xls.AddNamedRange(u"Block", 0, u"=Sheet1!$A$1:$B$2");
  xls.AddNamedRange(u"Here", 2, u"=Sheet2!$C$5");
  xls.AddNamedRange(u"Here", 0, u"=Sheet1!$B$2");
  xls.AddNamedRange(u"Konst", 0, u"=5");
  // Sheet3 has no "Here" of its own and falls back to the workbook's, but a sheet that does not
  // exist gives #REF! without that fallback. "Konst" is found, yet it holds a number and not a
  // reference.
  const TCase cases[] = {
      {"=SUM(INDIRECT(\"Block\"))", "8"},     {"=SUM(INDIRECT(\"block\"))", "8"},
      {"=INDIRECT(\"Here\")", "7"},           {"=INDIRECT(\"Sheet2!Here\")", "30"},
      {"=INDIRECT(\"'Sheet2'!Here\")", "30"}, {"=INDIRECT(\"Sheet3!Here\")", "7"},
      {"=INDIRECT(\"Konst\")", "#REF!"},      {"=INDIRECT(\"Sheet9!Here\")", "#REF!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(ReferenceInfo, IndirectReachesOnlyWorkbooksTheCallerSupplied) {
  TFormulaWorkbook other;
  other.Set(1, 1, 1, TCellValue(42.0));
  other.AddNamedRange(u"Far", 0, u"=Sheet1!$A$1");
  // The link is given the address of a local workbook, so other must stay alive through the last
  // evaluation below. The key is the file name without its brackets.
  xls.Linked[u"Book2.xlsx"] = &other;
  const TCase cases[] = {
      {"=INDIRECT(\"[Book2.xlsx]Sheet1!A1\")", "42"},
      {"=INDIRECT(\"'[Book2.xlsx]Sheet1'!A1\")", "42"},
      {"=INDIRECT(\"[Book2.xlsx]Far\")", "42"},
      {"=INDIRECT(\"[Book2.xlsx]Sheet1!Far\")", "42"},
      {"=INDIRECT(\"[Missing.xlsx]Sheet1!A1\")", "#REF!"},
      {"=INDIRECT(\"[Missing.xlsx]Far\")", "#REF!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(ReferenceInfo, IndirectOfAnArrayInsideAnAggregateGivesOneReferenceEach) {
  // SUM runs once for each reference, giving 1 and 7 instead of a single 8. In the next case the
  // bad text spoils only its own element.
  EXPECT_EQ(ShowArray("=SUM(INDIRECT({\"A1\",\"B2\"}))"), "{(1, 7)}");
  EXPECT_EQ(ShowArray("=SUM(INDIRECT({\"A1\",\"zz\"}))"), "{(1, #REF!)}");
}

TEST_F(ReferenceInfo, AddressTextInBothStyles) {
  // Modes 1 to 4 fix both parts, the row, the column, or neither. In R1C1 style a relative part
  // puts the given number in brackets: R[2]C[3] is not an offset worked out from the formula's
  // cell. Fractions are cut off, a sheet name with a space gets quotes, and row 1048576 and column
  // 16384 are the last ones accepted.
  const TCase cases[] = {
      {"=ADDRESS(2,3)", "\"$C$2\""},
      {"=ADDRESS(2,3,2)", "\"C$2\""},
      {"=ADDRESS(2,3,3)", "\"$C2\""},
      {"=ADDRESS(2,3,4)", "\"C2\""},
      {"=ADDRESS(2,3,4,FALSE)", "\"R[2]C[3]\""},
      {"=ADDRESS(2,3,1,FALSE)", "\"R2C3\""},
      {"=ADDRESS(2,3,2,FALSE)", "\"R2C[3]\""},
      {"=ADDRESS(2.9,3.9)", "\"$C$2\""},
      {"=ADDRESS(2,3,,,\"Data\")", "\"Data!$C$2\""},
      {"=ADDRESS(2,3,1,TRUE,\"Sheet 2\")", "\"'Sheet 2'!$C$2\""},
      {"=ADDRESS(1048576,16384)", "\"$XFD$1048576\""},
      {"=ADDRESS(2,3,6)", "#VALUE!"},
      {"=ADDRESS(2,3,0)", "#VALUE!"},
      {"=ADDRESS(0,1)", "#VALUE!"},
      {"=ADDRESS(1048577,1)", "#VALUE!"},
      {"=ADDRESS(1,16385)", "#VALUE!"},
      {"=ADDRESS(\"x\",1)", "#VALUE!"},
      {"=ADDRESS(1/0,1)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
  // A column of rows and a row of columns combine into a 2 by 2 grid, one address for each pair.
  EXPECT_EQ(ShowArray("=ADDRESS({1;2},{1,2})"), "{($A$1, $B$1), ($A$2, $B$2)}");
}

TEST_F(ReferenceInfo, AddressUnderTheOlderGridLimits) {
  // The optional lets the scope be ended by hand: the four texts are gathered inside it and
  // compared only after the reset.
  std::optional<morvane::testing::TGridVersionScope> olderGrid(std::in_place, TExcelVersion::Grid97_2003);
  // Under the older grid modes 6 and 8 give the forms of 2 and 4, while the test above expects
  // #VALUE! for mode 6.
  const std::string six = Show("=ADDRESS(2,3,6)");
  const std::string eight = Show("=ADDRESS(2,3,8,FALSE)");
  // The older grid has 256 columns and 65536 rows, so this and the next call lie one past each
  // edge, though both fit the larger grid.
  const std::string wide = Show("=ADDRESS(1,257)");
  const std::string tall = Show("=ADDRESS(65537,1)");
  olderGrid.reset();
  EXPECT_EQ(six, "\"C$2\"");
  EXPECT_EQ(eight, "\"R[2]C[3]\"");
  EXPECT_EQ(wide, "#VALUE!");
  EXPECT_EQ(tall, "#VALUE!");
}

TEST_F(ReferenceInfo, CellAnswersAboutTheFirstCell) {
  WidenCAndUnlockB1();
  // Types are b for an empty cell, l for text and v for other values. A range answers for its top
  // left cell, a cell on another sheet gets the sheet name in its address, and a reference across
  // several sheets is refused. A cell without a format of its own counts as locked, hence 1 for
  // A1.
  const TCase cases[] = {
      {"=CELL(\"type\",D9)", "\"b\""},
      {"=CELL(\"type\",B1)", "\"l\""},
      {"=CELL(\"type\",A1)", "\"v\""},
      {"=CELL(\"TYPE\",A1:B2)", "\"v\""},
      {"=CELL(\"row\",C5)", "5"},
      {"=CELL(\"col\",C5:D9)", "3"},
      {"=CELL(\"address\",C5)", "\"$C$5\""},
      {"=CELL(\"address\",Sheet2!C5)", "\"Sheet2!$C$5\""},
      {"=CELL(\"contents\",Sheet2!C5)", "30"},
      {"=CELL(\"contents\",B2:C3)", "7"},
      {"=CELL(\"width\",C1)", "9"},
      {"=CELL(\"width\",D1)", "0"},
      {"=CELL(\"protect\",A1)", "1"},
      {"=CELL(\"protect\",B1)", "0"},
      {"=CELL(\"prefix\",B1)", "\"^\""},
      {"=CELL(\"prefix\",A1)", "\"\""},
      {"=CELL(\"color\",A1)", "#VALUE!"},
      {"=CELL(\"\",A1)", "#VALUE!"},
      {"=CELL(1/0,A1)", "#DIV/0!"},
      {"=CELL(\"row\",Sheet1:Sheet2!A1)", "#VALUE!"},
      {"=CELL(\"type\")", "#N/A"},
  };
  EXPECT_CASES(cases);
  // The workbook's reference style changes only the address that CELL writes; C5 in the formula is
  // still read as A1 text. Each test gets a fresh fixture, so the flag needs no reset.
  xls.R1C1 = true;
  EXPECT_EQ(Show("=CELL(\"address\",C5)"), "\"R5C3\"");
}

// Files written in French or German keep the info type as typed there; words of types not answered,
// accented spellings the other programs refuse and near misses stay #VALUE!.
TEST_F(ReferenceInfo, CellTakesFrenchAndGermanInfoTypes) {
  WidenCAndUnlockB1();
  const TCase cases[] = {
      {"=CELL(\"adresse\",C5)", "\"$C$5\""},
      {"=CELL(\"Adresse\",Sheet2!C5)", "\"Sheet2!$C$5\""},
      {"=CELL(\"col\",C5)", "3"},
      {"=CELL(\"Spalte\",C5:D9)", "3"},
      {"=CELL(\"ligne\",C5)", "5"},
      {"=CELL(\"ZEILE\",C5)", "5"},
      {"=CELL(\"contenu\",B2)", "7"},
      {"=CELL(\"Inhalt\",Sheet2!C5)", "30"},
      {"=CELL(\"Typ\",B1)", "\"l\""},
      {"=CELL(\"protege\",B1)", "0"},
      {"=CELL(\"Schutz\",A1)", "1"},
      {"=CELL(\"prefixe\",B1)", "\"^\""},
      {"=CELL(\"PR\u00c4FIX\",B1)", "\"^\""},
      {"=CELL(\"pr\u00e4fix\",A1)", "\"\""},
      {"=CELL(\"largeur\",C1)", "9"},
      {"=CELL(\"Breite\",D1)", "0"},
      {"=CELL(\"couleur\",A1)", "#VALUE!"},
      {"=CELL(\"nomfichier\",A1)", "#VALUE!"},
      {"=CELL(\"Dateiname\",A1)", "#VALUE!"},
      {"=CELL(\"pr\u00e9fixe\",B1)", "#VALUE!"},
      {"=CELL(\"adresse \",A1)", "#VALUE!"},
      {"=CELL(\"direccion\",A1)", "#VALUE!"},
  };
  EXPECT_CASES(cases);
  xls.R1C1 = true;
  EXPECT_EQ(Show("=CELL(\"adresse\",C5)"), "\"R5C3\"");
}

TEST_F(ReferenceInfo, SheetNumbersAndCounts) {
  // SHEET reads a text as a sheet name and gives the first sheet of a reference that spans
  // several. SHEETS takes no names, so a text gives #VALUE! and a plain number #N/A.
  const TCase cases[] = {
      {"=SHEET()", "1"},
      {"=SHEET(Sheet2!A1)", "2"},
      {"=SHEET(Sheet2:Sheet3!A1)", "2"},
      {"=SHEET(\"Sheet3\")", "3"},
      {"=SHEET(\"nope\")", "#N/A"},
      {"=SHEET(1/0)", "#DIV/0!"},
      {"=SHEETS()", "3"},
      {"=SHEETS(A1:B2)", "1"},
      {"=SHEETS(Sheet1:Sheet3!A1)", "3"},
      {"=SHEETS(\"x\")", "#VALUE!"},
      {"=SHEETS(5)", "#N/A"},
      {"=SHEETS(1/0)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
  // The same formula is placed on sheet 2, at A1, to show that SHEET() follows the sheet of the
  // formula. The sheet goes to both the parser and the evaluation.
  auto list = ParseFormulaText(&xls, 2, u"=SHEET()", true, 0, 0);
  EXPECT_EQ(Describe(EvalIn(xls, *list, 0, 0, 2)), "2");
}

TEST_F(ReferenceInfo, IsRefAndFormulas) {
  // Columns 25 and 26 are Y and Z, so the formulas stand in Y1 and Z1, clear of the seeded cells.
  PutFormula(1, 25, "=1+2");
  PutFormula(1, 26, "=SUM(A1:B2)");
  // ISREF turns an error into FALSE instead of passing it on, and a union or a reference across
  // sheets is FALSE as well. In the two cases with "a"& the text must still be there to join after
  // the argument has been skipped.
  const TCase cases[] = {
      {"=ISREF(A1)", "TRUE"},
      {"=ISREF(A1:B2)", "TRUE"},
      {"=ISREF(INDIRECT(\"A1\"))", "TRUE"},
      {"=ISREF(OFFSET(A1,1,1))", "TRUE"},
      {"=ISREF(5)", "FALSE"},
      {"=ISREF(\"A1\")", "FALSE"},
      {"=ISREF(1/0)", "FALSE"},
      {"=ISREF((A1,B1))", "FALSE"},
      {"=ISREF(Sheet1:Sheet2!A1)", "FALSE"},
      // The argument is skipped whole whatever its token does when asked for a reference.
      {"=\"a\"&ISREF(1+2)", "\"aFALSE\""},
      {"=\"a\"&SHEETS(1+2)", "#N/A"},
      {"=ISFORMULA(Y1)", "TRUE"},
      {"=ISFORMULA(A1)", "FALSE"},
      {"=ISFORMULA(5)", "#NAME?"},
      {"=FORMULATEXT(Z1)", "\"=SUM(A1:B2)\""},
      {"=FORMULATEXT(A1)", "#N/A"},
      {"=FORMULATEXT(D9)", "#N/A"},
      {"=FORMULATEXT(5)", "#VALUE!"},
  };
  EXPECT_CASES(cases);
  // X1 is empty and gives FALSE in its own place. Likewise Y2 below has no formula, and its #N/A
  // leaves the text for Y1 intact.
  EXPECT_EQ(ShowArray("=ISFORMULA(X1:Z1)"), "{(FALSE, TRUE, TRUE)}");
  EXPECT_EQ(ShowArray("=FORMULATEXT(Y1:Y2)"), "{(=1+2), (#N/A)}");
}

}  // namespace
}  // namespace tabulon::testing
