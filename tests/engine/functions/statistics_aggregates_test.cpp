// The multi-pass statistics: counting rules of the plain and A forms, the counts too small for
// each statistic, typed arguments, the positive-only means, and SUBTOTAL's deviations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks statistics that need the mean or the number of values before they can finish: deviations,
// variances, shape measures and special means. The constructor fills columns A, B, D and E once
// for the tests, and column C stays empty for the cases with no data. Expected numbers are printed
// to 15 significant digits with trailing zeros dropped. Num gives a raw number where a tolerance
// is needed, and single tests add columns G and H for themselves.
class StatisticsAggregates : public FunctionTest {
 protected:
  StatisticsAggregates() {
    // A1:A3 a number, a logical and text; B1:B3 a number, an error and a number; C stays empty.
    Put(1, 1, 1.0);
    Put(2, 1, true);
    Put(3, 1, TCellValue(u"x"));
    Put(1, 2, 2.0);
    Put(2, 2, TCellValue(TTbnFormulaErrorValue::ErrNA));
    Put(3, 2, 6.0);
    // D1:D5 1 to 5 for the many-row statistics.
    for (int r = 1; r <= 5; ++r) Put(r, 4, static_cast<double>(r));
    // The product of these two is 1e400, past the range of a double, which is why GEOMEAN(E1:E2)
    // expects #NUM!. The -1 is for the means that accept positive numbers only.
    Put(1, 5, 1e200);
    Put(2, 5, 1e200);
    Put(3, 5, -1.0);
  }
  // A result that is no number is reported with its formula and becomes NAN. AsNumber is then not
  // called on it, and a later tolerance check fails as well instead of passing by chance.
  double Num(std::string_view f) {
    const TFormulaValue v = Calc(f);
    EXPECT_TRUE(v.IsNumber()) << f << " gave " << Describe(v);
    return v.IsNumber() ? v.AsNumber() : NAN;
  }
};

// Sample forms divide by n-1 and need two values; population forms divide by n and accept one. For
// A1:A3 the plain form sees only the 1, while the A form sees 1, 1 and 0, with a variance of
// (2/3)/2 = 1/3. In an array constant even STDEVA leaves out text and logicals.
TEST_F(StatisticsAggregates, DeviationsAndVariances) {
  const TCase cases[] = {
      {"=STDEV(1)", "#DIV/0!"},
      {"=STDEVP(1)", "0"},
      {"=VARP(5)", "0"},
      {"=VAR(5)", "#DIV/0!"},
      {"=STDEV(A1:A3)", "#DIV/0!"},
      {"=STDEVA(A1:A3)", "0.577350269189626"},
      {"=STDEVPA(A1:A3)", "0.471404520791032"},
      {"=VARA(A1:A3)", "0.333333333333333"},
      {"=VARPA(A1:A3)", "0.222222222222222"},
      {"=STDEV(1,,3)", "1.52752523165195"},
      {"=STDEV(1,\"2\")", "0.707106781186548"},
      {"=STDEV(\"1\",\"2\")", "0.707106781186548"},
      {"=STDEV(1,#N/A)", "#N/A"},
      {"=STDEVP(TRUE,FALSE)", "0.5"},
      {"=STDEV(1,TRUE)", "0"},
      {"=STDEV(B1:B3)", "#N/A"},
      {"=STDEV({1,\"a\",TRUE,3})", "1.4142135623731"},
      {"=STDEVA({1,\"a\",TRUE,3})", "1.4142135623731"},
      {"=STDEV(D1:D5)", "1.58113883008419"},
      {"=STDEVP(D1:D5)", "1.4142135623731"},
      {"=VAR(D1:D5)", "2.5"},
      {"=VAR(D1:D5,D1:D5)", "2.22222222222222"},
      {"=VAR(1,2,TRUE)", "0.333333333333333"},
      {"=VAR(1,\"3\")", "2"},
      {"=VAR(1,\"x\")", "#VALUE!"},
      {"=VAR(C1:C5)", "#DIV/0!"},
      {"=VARP(1,)", "0.25"},
      {"=1+STDEV(D1:D5)*0+2", "3"},
  };
  EXPECT_CASES(cases);
}

// Large values with a small spread lose their digits when big squares are subtracted from each
// other; deviations from a known mean keep them.
TEST_F(StatisticsAggregates, TwoPassesKeepLargeMeansExact) {
  EXPECT_EQ(Show("=STDEV(10000001,10000003,10000002)"), "1");
  // One middle value with 500 on either side, 0.1 away, gives squares adding up to 10. Divided by
  // 1001-1 that is 0.01, so the deviation is 0.1.
  Put(1, 7, 1000000.2);
  for (int i = 0; i < 500; ++i) {
    Put(2 + 2 * i, 7, 1000000.1);
    Put(3 + 2 * i, 7, 1000000.3);
  }
  EXPECT_NEAR(Num("=STDEV(G1:G1001)"), 0.1, 1e-9);
  // Rows past the last stored one take no part and cost nothing.
  EXPECT_EQ(Show("=VAR(D1:D1048576)"), Show("=VAR(D1:D5)"));
}

// KURT needs four values, SKEW three, and both need some spread, since they divide by the
// deviation. AVEDEV of 1 to 5 and 9 has mean 4 and distances adding up to 12, so 12/6 = 2. Without
// data, DEVSQ and AVEDEV give #NUM!.
TEST_F(StatisticsAggregates, ShapeStatistics) {
  const TCase cases[] = {
      {"=KURT(1,2,3)", "#DIV/0!"},
      {"=KURT(4,4,4,4)", "#DIV/0!"},
      {"=KURT(D1:D5,9)", "1.66875"},
      {"=KURT({3,1,4,1,5,9,2,6})", "0.276605804536994"},
      {"=SKEW(1,2)", "#DIV/0!"},
      {"=SKEW(2,2,2)", "#DIV/0!"},
      {"=SKEW(D1:D5,9)", "1.1932426932523"},
      {"=SKEW(1,\"a\",3)", "#VALUE!"},
      {"=DEVSQ(C1:C3)", "#NUM!"},
      {"=DEVSQ(D1:D5)", "10"},
      {"=DEVSQ(7)", "0"},
      {"=AVEDEV(C1:C3)", "#NUM!"},
      {"=AVEDEV(D1:D5,{9})", "2"},
      {"=AVEDEV(B1:B3)", "#N/A"},
  };
  EXPECT_CASES(cases);
}

// Typed logicals are left out here but numeric text counts: HARMEAN(TRUE,"4",D4) averages 4 and 4,
// where a TRUE taken as 1 would give 2. HARMEAN also passes over the text "abc". An empty range is
// #NUM! for GEOMEAN but #N/A for HARMEAN.
TEST_F(StatisticsAggregates, GeometricAndHarmonicMeans) {
  const TCase cases[] = {
      {"=GEOMEAN(2,8)", "4"},
      {"=GEOMEAN(2,0)", "#NUM!"},
      {"=GEOMEAN({2,0},3)", "#NUM!"},
      {"=GEOMEAN(D1:D5,\"4\",TRUE)", "2.79816641433953"},
      {"=GEOMEAN(E1:E2)", "#NUM!"},
      {"=GEOMEAN(E3)", "#NUM!"},
      {"=GEOMEAN(C1:C3)", "#NUM!"},
      {"=GEOMEAN(A1:A3)", "1"},
      {"=HARMEAN(\"abc\",2)", "2"},
      {"=HARMEAN(C1:C3)", "#N/A"},
      {"=HARMEAN(1,2,4)", "1.71428571428571"},
      {"=HARMEAN({1,-2},4)", "#NUM!"},
      {"=HARMEAN(E3,2)", "#NUM!"},
      {"=HARMEAN(TRUE,\"4\",D4)", "4"},
      {"=HARMEAN(B1:B3)", "#N/A"},
  };
  EXPECT_CASES(cases);
}

// Codes 7, 8, 10 and 11 include hidden rows, and adding 100 leaves them out. Without the hidden
// 100, code 110 sees 2, 4 and 9: mean 5, squares adding up to 26, divided by 2 is 13.
TEST_F(StatisticsAggregates, SubtotalDeviationsAndVariances) {
  Put(1, 8, 2.0);
  Put(2, 8, 100.0);
  xls.RowHeights[{1, 2}] = 0;
  Put(3, 8, 4.0);
  Put(4, 8, 9.0);
  // This result lies inside H1:H5 and must be skipped there; counting it would change both
  // variances over that range.
  PutFormula(5, 8, "=SUBTOTAL(7,H1:H4)");
  const TCase cases[] = {
      {"=SUBTOTAL(7,H1:H3)", "56.0119034967866"},
      {"=SUBTOTAL(107,H1:H3)", "1.4142135623731"},
      {"=SUBTOTAL(8,H1,H3)", "1"},
      {"=SUBTOTAL(108,H2)", "#DIV/0!"},
      {"=SUBTOTAL(10,H1:H5)", "2264.91666666667"},
      {"=SUBTOTAL(110,H1:H5)", "13"},
      {"=SUBTOTAL(11,H3:H4)", "6.25"},
      {"=SUBTOTAL(111,H2)", "#DIV/0!"},
      {"=SUBTOTAL(7,B1:B3)", "#N/A"},
      {"=1+SUBTOTAL(10,H3:H4)+2", "15.5"},
  };
  EXPECT_CASES(cases);
}

}  // namespace
}  // namespace tabulon::testing
