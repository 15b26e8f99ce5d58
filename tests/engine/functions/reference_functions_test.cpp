// ROW, COLUMN, ROWS, COLUMNS, AREAS, TRANSPOSE, OFFSET, INDEX and CHOOSE, in normal and array
// formulas.
#include <gtest/gtest.h>

#include "engine/formula/formula_record.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks functions that take or return references, as opposed to the values in them. Cells from
// Grid encode their own position, so a printed number shows which cell was reached and a sum shows
// which block. Show and EXPECT_CASES cover ordinary formulas, and ShowArray covers array mode,
// where some functions return a whole grid instead. Wrapping a call in SUM, ROWS or a range
// operator shows that a reference, not just a value, came back.
class ReferenceFunctions : public FunctionTest {
 protected:
  // The formula evaluated as an array formula standing at Z100.
  std::string ShowArray(std::string_view text) {
    auto list = ParseFormulaText(&xls, 1, U(text), true, 99, 25);
    return Describe(EvalIn(xls, *list, 99, 25, 1, true));
  }
  // Stores row*10+column in A1:E4, so 23 can only have come from C2.
  void Grid() {
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 5; ++c) Put(r, c, static_cast<double>(r * 10 + c));
    }
  }
};

// A plain ROW or COLUMN of a range gives its first row or column. Corners in reverse order are put
// right, so A3:B1 still has three rows, and a range over several sheets is refused with #REF!.
TEST_F(ReferenceFunctions, RowsAndColumnsOfReferencesAndArrays) {
  const TCase cases[] = {
      {"=ROW()", "100"},
      {"=COLUMN()", "26"},
      {"=ROW(B3:B7)", "3"},
      {"=COLUMN(C2:E2)", "3"},
      {"=ROW(#DIV/0!)", "#DIV/0!"},
      {"=ROWS(A1:A3)", "3"},
      {"=ROWS(A3:B1)", "3"},
      {"=ROWS({1,2,3,4;5,6,7,8})", "2"},
      {"=COLUMNS({1,2,3,4;5,6,7,8})", "4"},
      {"=COLUMNS(B1:D9)", "3"},
      {"=ROWS(Sheet1:Sheet2!A1:A3)", "#REF!"},
      {"=AREAS((A1:B2,D1:E2))", "2"},
      {"=AREAS(A1)", "1"},
  };
  EXPECT_CASES(cases);
  xls.Evaluations.clear();
  EXPECT_EQ(Show("=ROW()"), "100");
}

// In array mode ROW and COLUMN return one element for each row or column, laid out in the
// direction of the range. A single cell still gives a plain number.
TEST_F(ReferenceFunctions, ArrayFormulasGiveEveryRowAndTranspose) {
  Put(1, 1, 1.0);
  Put(1, 2, TCellValue(u"x"));
  const TCase cases[] = {
      {"=ROW(B3:B7)", "{(3), (4), (5), (6), (7)}"},
      {"=COLUMN(B3:D3)", "{(2, 3, 4)}"},
      {"=ROW(B3)", "3"},
      {"=TRANSPOSE({1,2;3,4})", "{(1, 3), (2, 4)}"},
      {"=TRANSPOSE(A1:B1)", "{(1), (x)}"},
      {"=TRANSPOSE(7)", "7"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ShowArray(c.Formula), c.Expected) << c.Formula;
  // A single value is its own transpose outside an array formula too.
  EXPECT_EQ(Show("=TRANSPOSE(PI())"), "3.14159265358979");
  EXPECT_EQ(Show("=TRANSPOSE(A1)"), "1");
}

// In an ordinary formula TRANSPOSE gives its whole result, of which the cell keeps the top-left
// element, as it does of MMULT's.
TEST_F(ReferenceFunctions, AnOrdinaryFormulaKeepsTheTopLeftOfTheTranspose) {
  // The grid makes TRANSPOSE(B2:D3) show 22, the corner cell. INDEX reaching 3 at row 1, column 2
  // proves that the enclosing function receives the whole transposed array, not just the corner.
  Grid();
  const TCase cases[] = {
      {"=TRANSPOSE(MMULT({1,2;3,4},{5,6;7,8}))", "19"},
      {"=MMULT({1,2;3,4},{5,6;7,8})", "19"},
      {"=TRANSPOSE({1,2})", "1"},
      {"=TRANSPOSE(B2:D3)", "22"},
      {"=INDEX(TRANSPOSE({1,2;3,4}),1,2)", "3"},
      {"=SUM(TRANSPOSE(A1:B2))", "66"},
      {"=ROWS(TRANSPOSE({1,2,3}))", "3"},
      {"=TRANSPOSE(7)", "7"},
  };
  for (const TCase& c : cases) {
    // Calc returns the full array, and ArrayToNum then reduces it to the one value a cell keeps.
    // The first case is 1*5+2*7 = 19.
    EXPECT_EQ(Describe(TFormulaRecord::ArrayToNum(Calc(c.Formula))), c.Expected) << c.Formula;
  }
}

// A negative size extends up and to the left from the starting cell: C3 with -2 and -2 is B2:C3,
// or 22+23+32+33 = 110. Without sizes the original ones stay, so A1:B2 moved by one row and one
// column gives the same block. Column 16384 is the last one that can be reached, and a size of
// zero is #REF!.
TEST_F(ReferenceFunctions, OffsetMovesAndResizes) {
  Grid();
  const TCase cases[] = {
      {"=OFFSET(A1,1,2)", "23"},
      {"=SUM(OFFSET(C3,0,0,-2,-2))", "110"},
      {"=SUM(OFFSET(A1,0,0,2,2))", "66"},
      {"=ROWS(OFFSET(C3,0,0,-2,-2))", "2"},
      {"=ROW(OFFSET(C3,0,0,-2,-2))", "2"},
      {"=COLUMN(OFFSET(C3,0,0,-2,-2))", "2"},
      {"=OFFSET(A1,-1,0)", "#REF!"},
      {"=OFFSET(A1,0,0,0)", "#REF!"},
      {"=OFFSET(A1,0,0,1,0)", "#REF!"},
      {"=OFFSET(A1,\"x\",0)", "#VALUE!"},
      {"=OFFSET(A1,1/0,0)", "#DIV/0!"},
      {"=OFFSET(A1,0,16384)", "#REF!"},
      {"=COLUMN(OFFSET(A1,0,16383))", "16384"},
      {"=SUM(OFFSET(A1:B2,1,1))", "110"},
      // Extreme sizes and offsets give #REF! or #NUM!, never an overflowing sum.
      {"=OFFSET(A1,0,-2147483648,1,-2147483648)", "#REF!"},
      {"=OFFSET(A1,-2147483648,0,-2147483648)", "#REF!"},
      {"=OFFSET(A1,2147483647,2147483647,2147483647,2147483647)", "#REF!"},
      {"=OFFSET(A1,0,0,1E300)", "#NUM!"},
      {"=OFFSET(A1,1E300*1E300,0)", "#NUM!"},
  };
  EXPECT_CASES(cases);
}

// A single index runs along a one-row or one-column range, but on a block of cells it is #REF!.
// Zero selects the whole row or column: 12+22+32 = 66. The result can also end a range:
// B1:INDEX(A1:C3,2,3) is B1:C2, adding up to 70. Negative positions are #VALUE!, those past the
// edge #REF!.
TEST_F(ReferenceFunctions, IndexOverRangesArraysAndAreas) {
  Grid();
  const TCase cases[] = {
      {"=INDEX(A1:C1,2)", "12"},
      {"=INDEX(A1:A3,2)", "21"},
      {"=INDEX(A1:C3,2,3)", "23"},
      {"=INDEX(A1:C3,2)", "#REF!"},
      {"=INDEX(A1:C3,4,1)", "#REF!"},
      {"=INDEX(A1:C3,1,4)", "#REF!"},
      {"=SUM(INDEX(A1:C3,0,2))", "66"},
      {"=SUM(INDEX(A1:C3,2,0))", "66"},
      {"=SUM(INDEX(A1:B2,0,0))", "66"},
      {"=SUM(B1:INDEX(A1:C3,2,3))", "70"},
      {"=INDEX((A1:B2,D1:E2),1,1,2)", "14"},
      {"=INDEX((A1:B2,D1:E2),1,1,1)", "11"},
      {"=INDEX((A1:B2,D1:E2),1,1,3)", "#REF!"},
      {"=INDEX({1,2,3},2)", "2"},
      {"=INDEX({1,2,3},1)", "1"},
      {"=INDEX({1,2,3},4)", "#REF!"},
      {"=INDEX({1;2;3},2)", "2"},
      {"=INDEX({1,2;3,4},2,1)", "3"},
      {"=INDEX({1,2;3,4},3,1)", "#REF!"},
      {"=INDEX({1,2;3,4},1,1,2)", "#REF!"},
      {"=INDEX(A1:C3,-1,1)", "#VALUE!"},
      {"=INDEX(A1:C3,1/0,1)", "#DIV/0!"},
      {"=INDEX(A1:C3,2147483647,2147483647)", "#REF!"},
      {"=INDEX({1,2;3,4},2147483647,1)", "#REF!"},
      {"=INDEX(A1:C3,-2147483648,1)", "#VALUE!"},
      {"=INDEX(A1:C3,1E300,1)", "#NUM!"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=INDEX({1,2;3,4},0,2)"), "{(2), (4)}");
  EXPECT_EQ(ShowArray("=INDEX({1,2;3,4},2,0)"), "{(3, 4)}");
  // Unlike the cell block above, an array constant with a single index gives its whole row in
  // array mode.
  EXPECT_EQ(ShowArray("=INDEX({1,2;3,4},2)"), "{(3, 4)}");
  // Arrays of row or column numbers pick an array.
  EXPECT_EQ(ShowArray("=INDEX({1,2;3,4},{2,1},2)"), "{(4, 2)}");
  // Row and column arrays of the same shape are paired element by element: row 1, column 2 is 12
  // and row 3, column 1 is 31.
  EXPECT_EQ(ShowArray("=INDEX(A1:C3,{1;3},{2;1})"), "{(12), (31)}");
  // Only the element with the column past the edge becomes an error.
  EXPECT_EQ(ShowArray("=INDEX({1,2;3,4},1,{2,5})"), "{(2, #REF!)}");
}

// The index is cut to a whole number, and text is refused even when it reads as a number. Only the
// chosen argument counts, so the error in A9 does no harm when "a" is picked. A chosen range stays
// a reference: SUM gets B1:B2, 12+22 = 34, and A1:B2 can be formed with it as an end.
TEST_F(ReferenceFunctions, ChooseTruncatesItsIndexAndKeepsReferences) {
  Grid();
  // Row 9 lies below the grid, so the error can't enter the sums.
  PutFormula(9, 1, "=1/0");
  const TCase cases[] = {
      {"=CHOOSE(2.9,\"a\",\"b\",\"c\")", "\"b\""},
      {"=CHOOSE(0,\"a\")", "#VALUE!"},
      {"=CHOOSE(4,\"a\",\"b\",\"c\")", "#VALUE!"},
      {"=CHOOSE(\"x\",\"a\")", "#VALUE!"},
      {"=CHOOSE(\"2\",\"a\",\"b\")", "#VALUE!"},
      {"=CHOOSE(1/0,\"a\")", "#DIV/0!"},
      {"=CHOOSE(2147483647,\"a\")", "#VALUE!"},
      {"=CHOOSE(-2147483648,\"a\")", "#VALUE!"},
      {"=CHOOSE(1E300,\"a\")", "#VALUE!"},
      {"=CHOOSE(1E300*1E300,\"a\")", "#NUM!"},
      {"=CHOOSE(1,\"a\",A9)", "\"a\""},
      {"=SUM(CHOOSE(2,A1:A2,B1:B2))", "34"},
      {"=SUM(A1:CHOOSE(2,A2,B2))", "66"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=CHOOSE({1,2},\"a\",\"b\")"), "{(a, b)}");
}

}  // namespace
}  // namespace tabulon::testing
