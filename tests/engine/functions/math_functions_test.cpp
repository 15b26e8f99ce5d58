// The numeric functions: domains, rounding with its tolerance, the mended MOD and TRUNC, and
// results no file can hold.
#include <gtest/gtest.h>

#include "platform/rtl/random.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates numeric functions and compares mostly their printed results, with exact comparison of
// the doubles where printing would hide a difference. The cases sit at the edges: halves and
// negative numbers, steps of zero or of the opposite sign, arguments outside a function's domain
// and results too large for a double. Arrays are checked element by element, and the random draws
// are made repeatable by setting the seed first.
class MathFunctions : public FunctionTest {};

TEST_F(MathFunctions, RoundingFamilies) {
  // Halves round away from zero, so -2.5 gives -3. At 15 significant digits 0.049999999999999975
  // becomes 0.05 and rounds to 0.1, while 0.04999999999999 has only 13 digits, stays below the
  // half and gives 0. For a negative number the sign of the step sets the direction:
  // CEILING(-2.5,1) goes up to -2 and CEILING(-2.5,-1) away from zero to -3. TRUNC is also tried
  // on 3000000000.7, whose whole part does not fit a signed 32-bit integer.
  const TCase cases[] = {
      {"=ROUND(2.5,0)", "3"},
      // The argument first goes to 15 significant digits, as a cell shows it.
      {"=ROUND(0.049999999999999975,1)", "0.1"},
      {"=ROUNDUP(0.30000000000000004,1)", "0.3"},
      {"=ROUNDDOWN(0.29999999999999993,1)", "0.3"},
      {"=ROUND(-0.049999999999999975,1)", "-0.1"},
      {"=ROUND(0.04999999999999,1)", "0"},
      {"=ROUND(-2.5,0)", "-3"},
      {"=ROUND(1234.5,-2)", "1200"},
      {"=ROUNDUP(-1.21,1)", "-1.3"},
      {"=ROUNDDOWN(-1.29,1)", "-1.2"},
      {"=ROUNDUP(1234.001,-2)", "1300"},
      {"=ROUNDUP(2.5,0)", "3"},
      {"=ROUNDDOWN(2.5,0)", "2"},
      {"=CEILING(2.5,1)", "3"},
      {"=CEILING(-2.5,1)", "-2"},
      {"=CEILING(-2.5,-1)", "-3"},
      {"=CEILING(2.5,-1)", "#NUM!"},
      {"=CEILING(5,0)", "0"},
      {"=CEILING(4.3,0.1)", "4.3"},
      {"=FLOOR(2.5,1)", "2"},
      {"=FLOOR(-2.5,1)", "-3"},
      {"=FLOOR(-2.5,-1)", "-2"},
      {"=EVEN(1.5)", "2"},
      {"=EVEN(-1)", "-2"},
      {"=ODD(0)", "1"},
      {"=ODD(2)", "3"},
      {"=ODD(-2.1)", "-3"},
      {"=INT(-1.5)", "-2"},
      {"=TRUNC(-1.79)", "-1"},
      {"=TRUNC(123.456,1)", "123.4"},
      {"=TRUNC(0.3,1)", "0.3"},
      {"=TRUNC(123456,-5)", "100000"},
      {"=TRUNC(3000000000.7)", "3000000000"},
      {"=TRUNC(-3000000000.7,-9)", "-3000000000"},
  };
  EXPECT_CASES(cases);
  // The tolerance absorbs the stray last bits of the sum.
  EXPECT_EQ(Calc("=ROUNDUP(0.1+0.2,1)").AsNumber(), 0.3);
  // In doubles 0.1+0.2 is slightly above 0.3, and a plain round up to one place would give 0.4.
  // Comparing the numbers themselves also catches a stray last bit that the printed text would not
  // show.
  EXPECT_EQ(Calc("=ROUNDUP(0.1+0.2,1)").AsNumber(), Calc("=0.3").AsNumber());
}

TEST_F(MathFunctions, DomainsAndResultsNoFileCanHold) {
  // MOD takes the sign of the divisor: -3 - 2 * floor(-1.5) = 1, and 3 with -2 gives -1. FACT cuts
  // 170.9 to 170, the last factorial a double can hold, so 171 is #NUM!. EXP overflows at 710 but
  // sinks quietly to 0 at -746.
  const TCase cases[] = {
      {"=MOD(5,0)", "#DIV/0!"},
      {"=FLOOR(1,0)", "#DIV/0!"},
      {"=FLOOR(0,0)", "0"},
      // The leftmost error is the answer.
      {"=ATAN2(#N/A,#NAME?)", "#N/A"},
      {"=MOD(1/0,#N/A)", "#DIV/0!"},
      {"=MOD(-3,2)", "1"},
      {"=MOD(3,-2)", "-1"},
      {"=MOD(5.5,2)", "1.5"},
      {"=FACT(5)", "120"},
      {"=FACT(0)", "1"},
      {"=FACT(170.9)", "7.25741561530799e+306"},
      {"=FACT(171)", "#NUM!"},
      {"=FACT(-0.5)", "#NUM!"},
      {"=COMBIN(5,6)", "#NUM!"},
      {"=COMBIN(5,0)", "1"},
      {"=COMBIN(5,2)", "10"},
      {"=COMBIN(49,6)", "13983816"},
      {"=COMBIN(2000,1000)", "#NUM!"},
      {"=PERMUT(5,2)", "20"},
      {"=PERMUT(200,171)", "#NUM!"},
      {"=LN(0)", "#NUM!"},
      {"=LN(-1)", "#NUM!"},
      {"=LOG(8,2)", "3"},
      {"=LOG(8,1)", "#NUM!"},
      {"=LOG(100)", "2"},
      {"=LOG10(1000)", "3"},
      {"=SQRT(-1)", "#NUM!"},
      {"=SQRT(16)", "4"},
      {"=EXP(710)", "#NUM!"},
      {"=EXP(-746)", "0"},
      {"=EXP(1)", "2.71828182845905"},
      {"=POWER(-8,1/3)", "#NUM!"},
      {"=POWER(0,-1)", "#NUM!"},
      {"=POWER(2,10)", "1024"},
      {"=ATAN2(0,0)", "#DIV/0!"},
      {"=ATAN2(1,1)", "0.785398163397448"},
      {"=ASIN(1.0000001)", "#NUM!"},
      {"=ACOS(-2)", "#NUM!"},
      {"=ACOSH(0.5)", "#NUM!"},
      {"=ATANH(1)", "#NUM!"},
      {"=COSH(1000)", "#NUM!"},
      {"=ASINH(1)", "0.881373587019543"},
      {"=DEGREES(PI())", "180"},
      {"=RADIANS(180)", "3.14159265358979"},
      {"=SIGN(-0.1)", "-1"},
      {"=ABS(-2)", "2"},
      {"=SIN(\"x\")", "#VALUE!"},
      {"=SQRT(#N/A)", "#N/A"},
      {"=ROUND(\"x\",1)", "#VALUE!"},
      {"=1+MOD(1/0,2)+3", "#DIV/0!"},
      // Calls inside the arguments of a call, with and without arrays and errors, keep their
      // operands apart.
      {"=MOD(MOD(17,5),MOD(7,4))", "2"},
      {"=SUM(MOD({5,7,9},MOD(10,6)))", "5"},
      {"=MOD(MOD(9,4),1/0)", "#DIV/0!"},
  };
  // In the nested cases MOD(10,6) is 4, and 5, 7 and 9 leave 1, 3 and 1, which sum to 5.
  EXPECT_CASES(cases);
}

TEST_F(MathFunctions, ArraysAreEvaluatedElementByElement) {
  auto list = ParseFormulaText(&xls, 1, u"=SQRT({4,-1;\"x\",9})", true, 0, 0);
  const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "2");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "#NUM!");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(1, 0))), "#VALUE!");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(1, 1))), "3");
  // A row of two against a column of two spreads to a 2 by 2 result: the first element is
  // MOD(5,0), the last MOD(-3,2) = 1.
  auto mod = ParseFormulaText(&xls, 1, u"=MOD({5,-3},{0;2})", true, 0, 0);
  const TFormulaValue m = EvalIn(xls, *mod, 0, 0, 1, true);
  ASSERT_TRUE(m.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(m.GetItems(0, 0))), "#DIV/0!");
  EXPECT_EQ(Describe(TFormulaValue(m.GetItems(1, 1))), "1");
}

TEST_F(MathFunctions, RandDrawsFromTheSharedGeneratorEveryTime) {
  rtl::SetRandSeed(0);
  const double first = Calc("=RAND()").AsNumber();
  rtl::SetRandSeed(0);
  EXPECT_EQ(Calc("=RAND()").AsNumber(), first);
  // No seed is set before this draw, so the generator has moved on and must give another number.
  EXPECT_NE(Calc("=RAND()").AsNumber(), first);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1);
}

}  // namespace
}  // namespace tabulon::testing
