// IF chooses one branch and evaluates only it; AND, OR and NOT over values, arrays and cells.
#include <gtest/gtest.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

class LogicalFunctions : public FunctionTest {};

TEST_F(LogicalFunctions, IfEvaluatesOnlyTheChosenBranch) {
  PutFormula(1, 1, "=1/0");
  PutFormula(1, 2, "=2");
  const TCase cases[] = {
      {"=IF(TRUE,1,1/0)", "1"},    {"=IF(FALSE,1/0,2)", "2"},
      {"=IF(FALSE,1)", "FALSE"},   {"=IF(C1,1,2)", "2"},
      {"=IF(\"TRUE\",1,2)", "1"},  {"=IF(\"yes\",1,2)", "#VALUE!"},
      {"=IF(#N/A,1,2)", "#N/A"},   {"=IF(0.5,\"a\",\"b\")", "\"a\""},
      {"=1+IF(TRUE,2,A1)+3", "6"}, {"=SUM(IF(TRUE,B1:B3,A1))", "2"},
  };
  EXPECT_CASES(cases);
  xls.Evaluations.clear();
  EXPECT_EQ(Show("=IF(TRUE,B1,A1)"), "2");
  EXPECT_EQ(xls.Evaluations.count({1, 1, 1}), 0u);
  EXPECT_EQ(xls.Evaluations.at({1, 1, 2}), 1);
}

TEST_F(LogicalFunctions, IfOverAnArrayConditionChoosesPerElement) {
  auto list = ParseFormulaText(&xls, 1, u"=IF({TRUE,FALSE,1},{1,2,3},10)", true, 0, 0);
  const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.GetItems(0, 0), TSingleFormulaValue(1.0));
  EXPECT_EQ(v.GetItems(0, 1), TSingleFormulaValue(10.0));
  EXPECT_EQ(v.GetItems(0, 2), TSingleFormulaValue(3.0));
}

TEST_F(LogicalFunctions, AndOrNotOverValuesArraysAndCells) {
  Put(1, 1, TCellValue(u"x"));
  Put(2, 1, TCellValue(u"y"));
  Put(1, 2, true);
  Put(3, 3, true);
  Put(3, 4, TCellValue(TTbnFormulaErrorValue::ErrNA));
  Put(18, 2, TCellValue(u"TRUE"));
  Put(19, 2, TCellValue(u"FALSE"));
  Put(5, 7, TCellValue(u"a"));
  Put(6, 7, TCellValue(u"b"));
  Put(6, 8, 1.0);
  const TCase cases[] = {
      {"=AND(TRUE,1,\"TRUE\")", "TRUE"},
      {"=AND(TRUE,0)", "FALSE"},
      {"=OR(FALSE,0)", "FALSE"},
      {"=OR(FALSE,2)", "TRUE"},
      {"=AND(\"x\")", "#VALUE!"},
      {"=AND(1/0,TRUE)", "#DIV/0!"},
      {"=AND({TRUE,1})", "TRUE"},
      {"=OR({FALSE,0})", "FALSE"},
      {"=AND({TRUE,\"x\"})", "#VALUE!"},
      {"=AND(A1:A2)", "#VALUE!"},
      {"=AND(B1:B2)", "TRUE"},
      {"=OR(A1:B2)", "TRUE"},
      {"=OR(C3:D3)", "#N/A"},
      // Blank cells and text in references are passed over; nothing logical left is #VALUE!.
      {"=AND(TRUE,E33)", "TRUE"},
      {"=AND(FALSE,E33)", "FALSE"},
      {"=OR(FALSE,E33)", "FALSE"},
      {"=AND(TRUE,A1)", "TRUE"},
      {"=OR(TRUE,A1:A2)", "TRUE"},
      {"=AND(B1,E33:E34)", "TRUE"},
      {"=AND(E33)", "#VALUE!"},
      {"=OR(E33,A1)", "#VALUE!"},
      // The texts TRUE and FALSE in cells are text like any other.
      {"=AND(B18:B19)", "#VALUE!"},
      {"=OR(B18)", "#VALUE!"},
      {"=AND(TRUE,B19)", "TRUE"},
      // A blank a function returns is 0, not a passed-over cell.
      {"=AND(TRUE,VLOOKUP(\"a\",G5:H6,2,FALSE))", "FALSE"},
      {"=OR(VLOOKUP(\"a\",G5:H6,2,FALSE))", "FALSE"},
      {"=AND(TRUE,VLOOKUP(\"b\",G5:H6,2,FALSE))", "TRUE"},
      {"=AND(TRUE,INDEX(G5:H6,1,2))", "TRUE"},
      {"=NOT(TRUE)", "FALSE"},
      {"=NOT(0)", "TRUE"},
      {"=NOT(\"x\")", "#VALUE!"},
      {"=TRUE()", "TRUE"},
      {"=FALSE()", "FALSE"},
  };
  EXPECT_CASES(cases);
}

// In an array formula IF over a range chooses element by element, and the caller aggregates the
// chosen values.
TEST_F(LogicalFunctions, IfOverARangeInAnArrayFormulaChoosesEachElement) {
  Put(1, 1, 1.0);
  Put(2, 1, 2.0);
  Put(3, 1, 3.0);
  Put(1, 2, 10.0);
  Put(2, 2, 20.0);
  Put(3, 2, 30.0);
  const TCase cases[] = {
      {"=SUM(IF(A1:A3>1,A1:A3))", "5"},
      {"=SUM(IF(A1:A3>1,B1:B3,A1:A3))", "51"},
      {"=COUNT(IF(A1:A3<3,A1:A3))", "2"},
      {"=MAX(IF(A1:A3<3,B1:B3))", "20"},
      {"=SUM(IF({TRUE,FALSE,TRUE},{1,2,3}))", "4"},
  };
  for (const TCase& c : cases) {
    auto list = ParseFormulaText(&xls, 1, U(c.Formula), true, 99, 25);
    EXPECT_EQ(Describe(EvalIn(xls, *list, 99, 25, 1, true)), c.Expected) << c.Formula;
  }
}

TEST_F(LogicalFunctions, OrStopsAtTheFirstTrueCellOfTheWalk) {
  // Cells are walked row by row, right to left: the TRUE in D5 comes before the #N/A in C5.
  Put(5, 3, TCellValue(TTbnFormulaErrorValue::ErrNA));
  Put(5, 4, true);
  EXPECT_EQ(Show("=OR(C5:D5)"), "TRUE");
}

TEST_F(LogicalFunctions, NotOfAnArrayNegatesEachElement) {
  auto list = ParseFormulaText(&xls, 1, u"=NOT({TRUE,0,\"x\"})", true, 0, 0);
  const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.GetItems(0, 0), TSingleFormulaValue(false));
  EXPECT_EQ(v.GetItems(0, 1), TSingleFormulaValue(true));
  EXPECT_EQ(v.GetItems(0, 2), TSingleFormulaValue(TTbnFormulaErrorValue::ErrValue));
}

}  // namespace
}  // namespace tabulon::testing
