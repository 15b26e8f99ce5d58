// The distribution functions through formula text: the order in which arguments are checked,
// their domains, reference values in the centre and the tails, and the chi-square and gamma
// functions on inputs whose series terms overflow.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates the distribution functions as formula text and checks errors, domains and numbers.
// Exact and error results are compared as shown text; reference values are compared as numbers by
// their ratio, since they reach from the centre of a distribution to tails near the smallest a
// double can hold. Further cases take huge arguments, where a sum over terms must still end, and
// arrays, where each element gets its own result or error.
class DistributionFunctions : public FunctionTest {};

TEST_F(DistributionFunctions, ChecksAndDomains) {
  // When several arguments are bad, the result shows which is checked first. For NORMDIST the text
  // "yes" as the last argument wins over the 1/0 in the first, and a deviation of -1 gives #NUM!
  // although the first argument is a text. Changing the order of the checks changes these errors.
  const TCase cases[] = {
      {"=NORMSDIST(0)", "0.5"},
      {"=NORMSINV(0)", "#NUM!"},
      {"=NORMSINV(1)", "#NUM!"},
      {"=NORMINV(0.975,0,1)", "1.95996398454005"},
      {"=NORMDIST(1,0,1,FALSE)", "0.241970724519143"},
      {"=NORMDIST(1,0,0,TRUE)", "#NUM!"},
      {"=NORMDIST(1,0,1,\"yes\")", "#VALUE!"},
      {"=NORMDIST(\"a\",0,-1,TRUE)", "#NUM!"},
      {"=NORMDIST(\"a\",0,1,TRUE)", "#VALUE!"},
      {"=NORMDIST(1/0,0,1,\"yes\")", "#VALUE!"},
      {"=EXPONDIST(0,1,TRUE)", "0"},
      {"=EXPONDIST(-1,1,TRUE)", "#NUM!"},
      {"=EXPONDIST(1,2,FALSE)", "0.270670566473225"},
      {"=CHIDIST(1,0.5)", "#NUM!"},
      {"=CHIINV(0,1)", "#NUM!"},
      {"=CHIINV(1,4)", "0"},
      {"=GAMMAINV(0,1,1)", "0"},
      {"=GAMMAINV(1,1,1)", "#NUM!"},
      {"=GAMMADIST(1,0,1,TRUE)", "#NUM!"},
      {"=GAMMADIST(-1,1,1,TRUE)", "#NUM!"},
      {"=GAMMALN(0)", "#NUM!"},
      {"=GAMMALN(1)", "0"},
      {"=LOGNORMDIST(0,0,1)", "#NUM!"},
      {"=LOGNORMDIST(1,0,1)", "0.5"},
      {"=LOGINV(0.5,0,1)", "1"},
      {"=WEIBULL(0,1,1,TRUE)", "0"},
      {"=WEIBULL(1,1,1,FALSE)", "0.367879441171442"},
      {"=CONFIDENCE(0.05,1,100)", "0.195996398454005"},
      {"=CONFIDENCE(0.05,1,0.5)", "#NUM!"},
      {"=CONFIDENCE(1,1,10)", "#NUM!"},
      {"=STANDARDIZE(3,1,2)", "1"},
      {"=STANDARDIZE(3,1,0)", "#NUM!"},
      {"=FISHER(1)", "#NUM!"},
      {"=FISHER(0.5)", "0.549306144334055"},
      {"=FISHERINV(0)", "0"},
      {"=FISHERINV(800)", "1"},
  };
  EXPECT_CASES(cases);
}

TEST_F(DistributionFunctions, ReferenceValues) {
  const struct {
    const char* Formula;
    double Expected;
  } cases[] = {
      {"=GAMMAINV(0.9,3,2)", 10.6446406756684},      {"=GAMMAINV(0.5,1,1)", std::log(2.0)},
      {"=CHIINV(0.05,10)", 18.3070380532751},        {"=NORMSDIST(-8)", 6.22096057427178E-16},
      {"=CHIDIST(1000,3)", 1.79942087653145E-216},   {"=CHIDIST(3.84,1)", 0.0500435212487051},
      {"=NORMSDIST(1.5)", 0.933192798731142},        {"=NORMSINV(0.001)", -3.09023230616781},
      {"=GAMMADIST(2,3,1,TRUE)", 0.323323583816936}, {"=GAMMADIST(2,3,1,FALSE)", 0.270670566473225},
      {"=LOGNORMDIST(4,1,0.5)", 0.780117089512224},
  };
  for (const auto& c : cases) {
    const TFormulaValue v = Calc(c.Formula);
    // ASSERT ends the test here, because the next line reads the value as a number and an error
    // value has none.
    ASSERT_TRUE(v.IsNumber()) << c.Formula << " " << Describe(v);
    // The ratio makes the tolerance relative. With an absolute 1e-9 a result of 0 would pass for
    // the tail of 1.8E-216; as a ratio it is off by 1 and fails.
    EXPECT_NEAR(v.AsNumber() / c.Expected, 1, 1e-9) << c.Formula;
  }
  // The expected value is 0, which cannot be divided by, so this one is checked by its absolute
  // distance.
  EXPECT_NEAR(Calc("=NORMSINV(0.5)").AsNumber(), 0, 1e-15);
  // Terms that overflow end the walks: the tails are 0 and 1, and nothing hangs.
  EXPECT_EQ(Show("=CHIDIST(1E200,2)"), "0");
  EXPECT_EQ(Show("=GAMMADIST(1E200,2,1,TRUE)"), "1");
}

TEST_F(DistributionFunctions, DiscreteDistributionsAndZTest) {
  // A1:A3 has the mean 2, so ZTEST against 2 gives 0.5. B1 holds a single value, which has no
  // sample deviation, hence #DIV/0!; C1:C3 stays empty for the #N/A case.
  Put(1, 1, 1.0);
  Put(2, 1, 2.0);
  Put(3, 1, 3.0);
  Put(1, 2, 5.0);
  // With probability 0 and no successes BINOMDIST is 1, so zero to the power of zero has to count
  // as 1; POISSON(0,0,TRUE) needs the same.
  const TCase cases[] = {
      {"=BINOMDIST(3,10,0.5,FALSE)", "0.1171875"},
      {"=BINOMDIST(11,10,0.5,TRUE)", "#NUM!"},
      {"=BINOMDIST(3,10,1.5,TRUE)", "#NUM!"},
      {"=BINOMDIST(3,10,0.5,\"x\")", "#VALUE!"},
      {"=BINOMDIST(0,10,0,FALSE)", "1"},
      {"=POISSON(2,0,FALSE)", "0"},
      {"=POISSON(0,0,TRUE)", "1"},
      {"=POISSON(-1,2,TRUE)", "#NUM!"},
      {"=POISSON(2,-1,TRUE)", "#NUM!"},
      {"=HYPGEOMDIST(1,4,8,20)", "0.363261093911249"},
      {"=HYPGEOMDIST(5,4,8,20)", "#NUM!"},
      {"=NEGBINOMDIST(10,5,0.25)", "0.0550486603751779"},
      {"=NEGBINOMDIST(10,0,0.25)", "#NUM!"},
      {"=ZTEST(A1:A3,2)", "0.5"},
      {"=ZTEST({1,2,3},2)", "#VALUE!"},
      {"=ZTEST(B1,2)", "#DIV/0!"},
      {"=ZTEST(C1:C3,2)", "#N/A"},
      {"=ZTEST(A1:A3,2,0)", "#NUM!"},
  };
  EXPECT_CASES(cases);
  // Large counts where a sum started at its first term fails: 0.5 to the power 1030 is below the
  // normal range of a double and loses digits, and e to the power -200000 is plain 0. The last row
  // passes the deviation 2 itself: z is 1/(2/sqrt(3)), about 0.866, and the upper tail 0.193.
  const struct {
    const char* Formula;
    double Expected;
  } values[] = {
      {"=BINOMDIST(500,1000,0.5,TRUE)", 0.512612509089180},
      {"=BINOMDIST(515,1030,0.5,TRUE)", 0.512427564968287},
      {"=POISSON(180,200,TRUE)", 0.0822289048366097},
      {"=POISSON(200000,200000,TRUE)", 0.500594707658765},
      {"=POISSON(3,2.5,FALSE)", 0.213763017249987},
      {"=POISSON(3,2.5,TRUE)", 0.757576133133066},
      {"=ZTEST(A1:A3,1,2)", 0.193238115385616},
  };
  for (const auto& c : values) {
    const TFormulaValue v = Calc(c.Formula);
    ASSERT_TRUE(v.IsNumber()) << c.Formula << " " << Describe(v);
    EXPECT_NEAR(v.AsNumber() / c.Expected, 1, 1e-9) << c.Formula;
  }
  // A walk far from the mode ends after a bounded number of steps.
  EXPECT_EQ(Show("=POISSON(1E9,1E18,TRUE)"), "0");
}

// Over an array the one-number functions give an array, element by element, errors in place.
TEST_F(DistributionFunctions, OneNumberFunctionsOverAnArrayGiveAnArray) {
  // Expected texts put commas between columns and semicolons between rows, like the array
  // constants. A bad element spoils only its own place, but a bad shared argument, the deviation 0
  // in STANDARDIZE, gives one #NUM! for the whole call.
  const TCase cases[] = {
      {"=NORMSDIST({0,1E9,\"x\"})", "0.5,1,#VALUE!"},
      {"=NORMSINV({0.975;2})", "1.95996398454005;#NUM!"},
      {"=GAMMALN({1,#N/A,0})", "0,#N/A,#NUM!"},
      {"=FISHER({0,1})", "0,#NUM!"},
      {"=FISHERINV({0,1E9})", "0,1"},
      {"=STANDARDIZE({1,3},1,2)", "0,1"},
      {"=STANDARDIZE({1,3},1,0)", "#NUM!"},
      {"=NORMSDIST(0)", "0.5"},
  };
  for (const TCase& c : cases) {
    auto list = ParseFormulaText(&xls, 1, U(c.Formula), true, 0, 0);
    const TFormulaValue v = EvalIn(xls, *list, 0, 0, 1, true);
    std::string shown = v.IsArray() ? "" : Describe(v);
    // IsArray stands in the loop condition so that a single value, already shown above, never has
    // its lengths asked for.
    for (std::int32_t r = 0; v.IsArray() && r < v.GetLength(0); ++r) {
      // The separator goes before an element: none at the first, a semicolon where a later row
      // starts, a comma elsewhere. {0.975;2} therefore shows its two results with one semicolon
      // between them.
      for (std::int32_t col = 0; col < v.GetLength(1); ++col)
        shown += (col ? "," : (r ? ";" : "")) + Describe(TFormulaValue(v.GetItems(r, col)));
    }
    EXPECT_EQ(shown, c.Expected) << c.Formula;
  }
}

}  // namespace
}  // namespace tabulon::testing
