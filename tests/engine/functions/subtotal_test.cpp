// SUBTOTAL: the function numbers, hidden rows and SUBTOTAL cells read as empty.
#include <gtest/gtest.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

class Subtotal : public FunctionTest {
 protected:
  Subtotal() {
    Put(1, 1, 2.0);
    Put(2, 1, 100.0);
    xls.RowHeights[{1, 2}] = 0;
    Put(3, 1, 4.0);
    PutFormula(4, 1, "=SUBTOTAL(9,A1:A3)");
  }
};

TEST_F(Subtotal, NumbersHiddenRowsAndNestedSubtotals) {
  const TCase cases[] = {
      {"=SUBTOTAL(9,A1:A4)", "106"},
      {"=SUBTOTAL(109,A1:A4)", "6"},
      {"=SUBTOTAL(101,A1:A4)", "3"},
      {"=SUBTOTAL(1,A1:A4)", "35.3333333333333"},
      {"=SUBTOTAL(2,A1:A4)", "3"},
      {"=SUBTOTAL(3,A1:A4)", "3"},
      {"=SUBTOTAL(4,A1:A4)", "100"},
      {"=SUBTOTAL(104,A1:A4)", "4"},
      {"=SUBTOTAL(5,A1:A4)", "2"},
      {"=SUBTOTAL(6,A1:A3)", "800"},
      {"=SUBTOTAL(9,A1,A3)", "6"},
      {"=SUBTOTAL(9.9,A1:A3)", "106"},
      {"=SUM(A1:A4)", "212"},
      {"=A4", "106"},
      {"=SUBTOTAL(12,A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(-1,A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(1/0,A1:A3)", "#DIV/0!"},
      {"=SUBTOTAL(9,A1:A3)+SUBTOTAL(109,A1:A3)", "112"},
  };
  EXPECT_CASES(cases);
}

TEST_F(Subtotal, ZeroIsReportedAsUnsupported) {
  EXPECT_EQ(Show("=SUBTOTAL(0,A1)"), "#VALUE!");
  ASSERT_EQ(xls.Unsupported.size(), 1u);
  EXPECT_EQ(N(xls.Unsupported[0].second), "SUBTOTAL");
}

TEST_F(Subtotal, TheFormulaStateIsNotChanged) {
  auto list = ParseFormulaText(&xls, 1, u"=SUBTOTAL(109,A1:A3)", true, 99, 25);
  TWorkbookInfo context(&xls, 1, 99, 25, 0, 0, false);
  TCalcState state;
  EXPECT_EQ(list->EvaluateAll(context, state, TCalcStack::Create()).AsNumber(), 6);
  EXPECT_FALSE(state.IgnoreHiddenRows);
  EXPECT_FALSE(state.IgnoreSubtotals);
}

}  // namespace
}  // namespace tabulon::testing
