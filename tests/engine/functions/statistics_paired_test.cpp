// The paired functions: how shapes pair, which positions take part, the least-squares guards,
// CORREL and COVAR over typed values, and MMULT's factors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks functions that walk two or more arguments in step, using one sheet whose columns mix
// numbers with text, a logical, an empty cell and an error. The same ranges A1:A5 and B1:B5 serve
// the sums, the regression and the covariance, so changing a cell in the constructor shifts
// expected values in several tests. Scalar results are compared through formula tables, chi-square
// tails numerically, and matrices through a helper that flattens them to text.
class StatisticsPaired : public FunctionTest {
 protected:
  StatisticsPaired() {
    // A1:A5 the y's 2, 4, "x", 8, 11; B1:B5 the x's 1, 2, 3, TRUE, 5; C1:C2 a number and an empty cell.
    const double ys[] = {2, 4, 0, 8, 11};
    for (int r = 1; r <= 5; ++r) Put(r, 1, ys[r - 1]);
    // Replaces the 0 the loop stored in A3, so it has to follow the loop; otherwise (3,0) would
    // become a valid pair.
    Put(3, 1, TCellValue(u"x"));
    for (int r = 1; r <= 5; ++r) Put(r, 2, static_cast<double>(r));
    Put(4, 2, true);
    Put(1, 3, 1.0);
    Put(1, 4, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  }
  // Commas part columns and semicolons part rows, as in array constants: a two by two product
  // reads "3,4;6,8". A result that is no array, such as an error, is described as it is.
  std::string Grid(std::string_view f) {
    const TFormulaValue v = Calc(f);
    if (!v.IsArray()) return Describe(v);
    std::string out;
    for (std::int32_t r = 0; r < v.GetLength(0); ++r) {
      for (std::int32_t c = 0; c < v.GetLength(1); ++c)
        out += (c ? "," : (r ? ";" : "")) + Describe(TFormulaValue(v.GetItems(r, c)));
    }
    return out;
  }
};

// SUMPRODUCT needs equal shapes and takes text and logicals in ranges as 0: 2*1 + 4*2 + 0 + 0 +
// 11*5 = 65. The SUMX functions need only equal counts, so a row pairs with a column, and they
// drop a pair with a non-number on either side; no pair left is #DIV/0!.
TEST_F(StatisticsPaired, ElementWiseSums) {
  const TCase cases[] = {
      {"=SUMPRODUCT({1,2},{3,4})", "11"},
      {"=SUMPRODUCT({1,2},{3;4})", "#VALUE!"},
      {"=SUMPRODUCT({1,\"a\"},{3,4})", "3"},
      {"=SUMPRODUCT({1,2},{3,#N/A})", "#N/A"},
      {"=SUMPRODUCT({1,2,3})", "6"},
      {"=SUMPRODUCT(A1:A5,B1:B5)", "65"},
      {"=SUMPRODUCT(A1:A5,B1:B5,B1:B5)", "293"},
      {"=SUMPRODUCT(A1:A2,D1:D2)", "#DIV/0!"},
      {"=SUMPRODUCT((A1:A2,B1:B2))", "#VALUE!"},
      {"=SUMPRODUCT(5)", "5"},
      {"=SUMPRODUCT(3,4)", "12"},
      {"=SUMPRODUCT(3,A2,B3)", "36"},
      {"=SUMPRODUCT(3,{1,2})", "#VALUE!"},
      {"=SUMXMY2({\"a\"},{1})", "#DIV/0!"},
      {"=SUMX2MY2({\"a\",TRUE},{1,2})", "#DIV/0!"},
      {"=SUMX2PY2(A9:A10,B9:B10)", "#DIV/0!"},
      {"=SUMPRODUCT(B1:B1048576,B1:B1048576)", "39"},
      {"=SUMXMY2({1,2},{3;4})", "8"},
      {"=SUMXMY2({1,2,3},{1,2})", "#N/A"},
      {"=SUMX2MY2({2},{1})", "3"},
      {"=SUMX2MY2({1,2},{3,4})", "-20"},
      {"=SUMX2PY2({1,2},{3,\"a\"})", "10"},
      // A single value is a one-by-one array.
      {"=SUMXMY2(2,4)", "4"},
      {"=SUMX2MY2(3,1)", "8"},
      {"=SUMX2PY2(3,1)", "10"},
  };
  EXPECT_CASES(cases);
}

TEST_F(StatisticsPaired, ChiSquareTest) {
  const TCase cases[] = {
      {"=CHITEST({1,2},{1,2})", "#DIV/0!"},     {"=CHITEST({1,2},{0,2})", "#DIV/0!"},
      {"=CHITEST({1,\"a\"},{0,2})", "#DIV/0!"}, {"=CHITEST({3},{2})", "#N/A"},
      {"=CHITEST({1,2,3},{1,2})", "#N/A"},
  };
  EXPECT_CASES(cases);
  // Upper chi-square tails with 1 and 2 degrees of freedom.
  EXPECT_NEAR(Calc("=CHITEST({3,1},{2,2})").AsNumber(), std::erfc(1 / std::sqrt(2.0)), 1e-14);
  // The statistic is four times 1/2, or 2, and a two by two table has (2 - 1)(2 - 1) = 1 degree of
  // freedom, so the tail is erfc(sqrt(2 / 2)).
  EXPECT_NEAR(Calc("=CHITEST({3,1;1,3},{2,2;2,2})").AsNumber(), std::erfc(std::sqrt(2.0) / std::sqrt(2.0)),
              1e-14);
  // A single column of three has 3 - 1 = 2 degrees of freedom; the statistic is 1/2 + 1/2 + 0 = 1
  // and the tail exp(-1/2).
  EXPECT_NEAR(Calc("=CHITEST({3;1;2},{2;2;2})").AsNumber(), std::exp(-0.5), 1e-14);
}

// The y values come first. Over the three valid pairs the cross sum is 65 - 8*17/3 = 59/3 and the
// x sum 30 - 64/3 = 26/3, so the slope is 59/26. Constant x values leave nothing to divide by, and
// STEYX needs at least three pairs.
TEST_F(StatisticsPaired, LeastSquares) {
  const TCase cases[] = {
      {"=SLOPE({1,2,3},{1,2,3})", "1"},
      {"=SLOPE({1,2},{5,5})", "#DIV/0!"},
      {"=SLOPE({\"a\"},{\"b\"})", "#VALUE!"},
      {"=SLOPE({1,2,3},{1,2})", "#N/A"},
      // Rows 3 and 4 hold text or a logical on one side and take no part: pairs (1,2), (2,4), (5,11).
      {"=SLOPE(A1:A5,B1:B5)", "2.26923076923077"},
      {"=INTERCEPT(A1:A5,B1:B5)", "-0.384615384615382"},
      {"=PEARSON(A1:A5,B1:B5)", "0.999569367668253"},
      {"=RSQ(A1:A5,B1:B5)", "0.999138920780711"},
      {"=STEYX(A1:A5,B1:B5)", "0.196116135138243"},
      {"=STEYX({1,2},{3,5})", "#DIV/0!"},
      {"=STEYX({1,2,3},{4,4,4})", "#DIV/0!"},
      {"=STEYX({7,7,7},{1,2,3})", "0"},
      {"=PEARSON({7,7,7},{1,2,3})", "#DIV/0!"},
      {"=RSQ({1,2,3},{4,4,4})", "#DIV/0!"},
      {"=INTERCEPT({3,5,7},{1,2,3})", "1"},
  };
  EXPECT_CASES(cases);
  // Positions past the last stored row take no part.
  EXPECT_EQ(Show("=SLOPE(A1:A10,B1:B10)"), Show("=SLOPE(A1:A5,B1:B5)"));
  EXPECT_EQ(Show("=SLOPE(A1:A1048576,B1:B1048576)"), Show("=SLOPE(A1:A5,B1:B5)"));
}

// COVAR divides by the number of valid pairs: without the text, (1,2) and (3,7) give (2.5 + 2.5) /
// 2 = 2.5. One pair has covariance 0 but no spread, so CORREL fails there.
TEST_F(StatisticsPaired, CorrelationAndCovariance) {
  const TCase cases[] = {
      {"=CORREL(5,6)", "#DIV/0!"},
      {"=COVAR(5,6)", "0"},
      {"=COVAR(\"a\",6)", "#VALUE!"},
      {"=CORREL({1,2,3},{2;4;7})", "0.993399267798783"},
      {"=CORREL({1,2,3},{2,4,7})", "0.993399267798783"},
      {"=CORREL({1,2,3},{2,4})", "#N/A"},
      {"=CORREL({1,1},{2,4})", "#DIV/0!"},
      {"=CORREL({\"a\"},{1})", "#DIV/0!"},
      {"=COVAR({1,2,3},{2,4,7})", "1.66666666666667"},
      {"=COVAR({1,\"a\",3},{2,4,7})", "2.5"},
      {"=COVAR(A1:A5,B1:B5)", "6.55555555555555"},
      {"=CORREL(A1:A2,1/0)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
}

// The first factor's columns must match the second's rows. C1:C2 times {1} fits in shape, so its
// #VALUE! comes from the empty C2.
TEST_F(StatisticsPaired, MatrixProduct) {
  EXPECT_EQ(Grid("=MMULT({1,2},{3;4})"), "11");
  EXPECT_EQ(Grid("=MMULT({1;2},{3,4})"), "3,4;6,8");
  EXPECT_EQ(Grid("=MMULT({1,2},{3,4})"), "#VALUE!");
  EXPECT_EQ(Grid("=MMULT(C1:C2,{1})"), "#VALUE!");
  EXPECT_EQ(Grid("=MMULT({1},C1:C2)"), "#VALUE!");
  EXPECT_EQ(Grid("=MMULT(D1,{1})"), "#DIV/0!");
  EXPECT_EQ(Grid("=MMULT(B1:B2,{2,3})"), "2,3;4,6");
  EXPECT_EQ(Grid("=MMULT(5,{1})"), "#VALUE!");
}

}  // namespace
}  // namespace tabulon::testing
