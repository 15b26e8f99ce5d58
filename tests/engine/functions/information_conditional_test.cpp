// The value tests, ERROR.TYPE, TYPE, NA, and IFERROR, IFNA, IFS, SWITCH and XOR.
#include <gtest/gtest.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates formula texts that inspect a value or choose between values, and compares the printed
// result with the expected text. The fixture adds a way to evaluate a text as an array formula, so
// that a result of several elements is printed whole. Each test fills its cells before it
// evaluates, because the formulas refer to those cells by address.
class InformationConditional : public FunctionTest {
 protected:
  std::string ShowArray(std::string_view text) {
    auto list = ParseFormulaText(&xls, 1, U(text), true, 99, 25);
    return Describe(EvalIn(xls, *list, 99, 25, 1, true));
  }
};

TEST_F(InformationConditional, ValueTestsTypeAndErrorType) {
  Put(1, 2, TCellValue(u""));
  // B1 holds an empty text and A1 is left unfilled: ISBLANK is TRUE only for A1, and B1 still
  // counts as text. C1 holds an error given as a value, which ERROR.TYPE numbers 8.
  Put(1, 3, TCellValue(TTbnFormulaErrorValue::ErrGettingData));
  const TCase cases[] = {
      {"=ISBLANK(A1)", "TRUE"},    {"=ISBLANK(B1)", "FALSE"},
      {"=ISBLANK(\"\")", "FALSE"}, {"=ISNONTEXT(#N/A)", "TRUE"},
      {"=ISNONTEXT(B1)", "FALSE"}, {"=ISERR(#N/A)", "FALSE"},
      {"=ISERR(1/0)", "TRUE"},     {"=ISERROR(#N/A)", "TRUE"},
      {"=ISNA(#VALUE!)", "FALSE"}, {"=ISNA(NA())", "TRUE"},
      {"=ISTEXT(\"a\")", "TRUE"},  {"=ISTEXT(1)", "FALSE"},
      {"=ISNUMBER(1)", "TRUE"},    {"=ISNUMBER(\"1\")", "FALSE"},
      {"=ISNUMBER({1})", "TRUE"},  {"=ISLOGICAL(FALSE)", "TRUE"},
      {"=ISLOGICAL(0)", "FALSE"},  {"=ERROR.TYPE(1)", "#N/A"},
      {"=ERROR.TYPE(C1)", "8"},    {"=ERROR.TYPE(#NULL!)", "1"},
      {"=ERROR.TYPE(#N/A)", "7"},  {"=ERROR.TYPE(1/0)", "2"},
      {"=TYPE(A1)", "1"},          {"=TYPE({1,2})", "64"},
      {"=TYPE(#DIV/0!)", "16"},    {"=TYPE(\"a\")", "2"},
      {"=TYPE(TRUE)", "4"},        {"=TYPE(DATE(2020,1,1))", "1"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=ISNUMBER({1,\"a\"})"), "{(TRUE, FALSE)}");
}

TEST_F(InformationConditional, IfErrorAndIfNa) {
  const TCase cases[] = {
      {"=IFERROR(1/0,\"x\")", "\"x\""},
      {"=IFNA(1/0,\"x\")", "#DIV/0!"},
      {"=IFNA(#N/A,\"x\")", "\"x\""},
      {"=IFERROR(5,\"x\")", "5"},
  };
  EXPECT_CASES(cases);
  EXPECT_EQ(ShowArray("=IFERROR({1,#N/A,3},0)"), "{(1, 0, 3)}");
  // The fallback is picked by position: 1 stays, the #N/A in second place takes the 8, and #REF!
  // passes through because IFNA replaces #N/A alone.
  EXPECT_EQ(ShowArray("=IFNA({1,#N/A,#REF!},{7,8,9})"), "{(1, 8, #REF!)}");
}

TEST_F(InformationConditional, IfsAndSwitchEvaluateOnlyWhatTheyChoose) {
  PutFormula(1, 1, "=1");
  PutFormula(1, 2, "=2");
  PutFormula(1, 3, "=3");
  // An empty A9 counts as a false condition in IFS, yet in SWITCH it does not match 0. SWITCH also
  // compares by kind, so 1 passes over the text "1" and TRUE before it meets the number 1.
  const TCase cases[] = {
      {"=IFS(FALSE,1,TRUE,2)", "2"},
      {"=IFS(FALSE,1)", "#N/A"},
      {"=IFS(\"x\",1)", "#VALUE!"},
      {"=IFS(1/0,1)", "#DIV/0!"},
      {"=IFS(FALSE,1,TRUE)", "#N/A"},
      {"=IFS(A9,1,1,\"b\")", "\"b\""},
      {"=SWITCH(2,1,\"a\",2,\"b\")", "\"b\""},
      {"=SWITCH(3,1,\"a\",\"none\")", "\"none\""},
      {"=SWITCH(\"B\",\"b\",1)", "1"},
      {"=SWITCH(3,1,\"a\")", "#N/A"},
      {"=SWITCH(1,\"1\",\"text\",TRUE,\"logical\",1,\"number\")", "\"number\""},
      {"=SWITCH(A9,0,\"zero\")", "#N/A"},
      {"=SWITCH(1,1/0,\"a\")", "#DIV/0!"},
      {"=SUM(IFS(TRUE,D1:D3))", "0"},
  };
  EXPECT_CASES(cases);
  // Emptied here so that the counts below come from the next two formulas alone. A1 and C1, keyed
  // as sheet, row and column, must stay unevaluated, even though C1 follows the chosen pair.
  xls.Evaluations.clear();
  EXPECT_EQ(Show("=IFS(FALSE,A1,TRUE,B1,C1,C1)"), "2");
  EXPECT_EQ(Show("=SWITCH(2,1,A1,2,B1,C1,C1)"), "2");
  EXPECT_EQ(xls.Evaluations.count({1, 1, 1}), 0u);
  EXPECT_EQ(xls.Evaluations.count({1, 1, 3}), 0u);
  EXPECT_EQ(ShowArray("=IFS({TRUE,FALSE},\"a\",TRUE,\"b\")"), "{(a, b)}");
  EXPECT_EQ(ShowArray("=SWITCH({1,2,3},1,\"a\",2,\"b\",\"c\")"), "{(a, b, c)}");
}

TEST_F(InformationConditional, XorFoldsValuesArraysAndCells) {
  // Column A holds two TRUE values, an even count, so XOR gives FALSE; one more TRUE as an
  // argument makes three and gives TRUE.
  Put(1, 1, true);
  Put(2, 1, true);
  Put(3, 1, false);
  Put(1, 2, TCellValue(u"a"));
  const TCase cases[] = {
      {"=XOR(TRUE,TRUE)", "FALSE"},
      {"=XOR(TRUE,FALSE,TRUE,TRUE)", "TRUE"},
      {"=XOR({TRUE,TRUE})", "FALSE"},
      {"=XOR(\"a\")", "#VALUE!"},
      {"=XOR(B1:B2)", "#VALUE!"},
      {"=XOR(A1:A3)", "FALSE"},
      {"=XOR(A1:A3,TRUE)", "TRUE"},
      {"=XOR(1/0,TRUE)", "#DIV/0!"},
      {"=XOR(1)", "TRUE"},
  };
  EXPECT_CASES(cases);
}

}  // namespace
}  // namespace tabulon::testing
