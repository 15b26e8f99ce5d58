// The distribution kernels against published reference values, the coefficient tables against
// the reference data they were generated from, and the incomplete gamma walks on extreme inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/functions/distribution_coefficients.h"
#include "engine/functions/distribution_kernels.h"

namespace tabulon {
namespace {

namespace dc = distribution_coefficients;

// Checks coefficient arrays and distribution functions, with exact equality where a result must
// come out exactly and a tolerance elsewhere. The coefficient test pins a few end values, then
// compares the complete arrays with a tab-separated file. The kernel tests use known values, the
// symmetry of paired functions whose results add up to 1, and round trips in which a probability
// computed from x is fed to the inverse and must give x back. Very large or very small results are
// divided by the expected value, which turns the tolerance into a relative one.
TEST(DistributionCoefficients, TablesEqualTheReferenceData) {
  // The end values that identify each published array.
  EXPECT_EQ(dc::kAnormA.front(), 2.2352520354606839287);
  EXPECT_EQ(dc::kAnormQ.back(), 7.29751555083966205e-5);
  EXPECT_EQ(dc::kGammaP.front(), 1.60119522476751861407e-4);
  EXPECT_EQ(dc::kGammaQ.front(), -2.31581873324120129819e-5);
  EXPECT_EQ(dc::kGammaStir.front(), 7.87311395793093628397e-4);
  EXPECT_EQ(dc::kGammaStir.back(), 8.33333333333482257126e-2);

  std::ifstream f(std::string(MORVANE_SHARED_REFDATA) + "/distribution-coefficients.tsv");
  // The skip leaves the test at once, so without the file only the six end values above are
  // checked and the size checks at the bottom do not run.
  if (!f) GTEST_SKIP() << "shared refdata not present";
  std::map<std::string, std::vector<double>> data;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string algorithm, array, index, value;
    std::getline(in, algorithm, '\t');
    std::getline(in, array, '\t');
    std::getline(in, index, '\t');
    std::getline(in, value, '\t');
    // The index column is read only to step past it. Values are appended in file order under keys
    // such as "GAMMA P", so the rows of an array must stand in the order of its table.
    data[algorithm + " " + array].push_back(std::stod(value));
  }
  const std::map<std::string, std::vector<double>> tables = {
      {"ANORM A", {dc::kAnormA.begin(), dc::kAnormA.end()}},
      {"ANORM B", {dc::kAnormB.begin(), dc::kAnormB.end()}},
      {"ANORM C", {dc::kAnormC.begin(), dc::kAnormC.end()}},
      {"ANORM D", {dc::kAnormD.begin(), dc::kAnormD.end()}},
      {"ANORM P", {dc::kAnormP.begin(), dc::kAnormP.end()}},
      {"ANORM Q", {dc::kAnormQ.begin(), dc::kAnormQ.end()}},
      {"GAMMA P", {dc::kGammaP.begin(), dc::kGammaP.end()}},
      {"GAMMA Q", {dc::kGammaQ.begin(), dc::kGammaQ.end()}},
      {"GAMMA STIR", {dc::kGammaStir.begin(), dc::kGammaStir.end()}},
      {"LGAM A", {dc::kLgamA.begin(), dc::kLgamA.end()}},
      {"LGAM B", {dc::kLgamB.begin(), dc::kLgamB.end()}},
      {"LGAM C", {dc::kLgamC.begin(), dc::kLgamC.end()}},
  };
  // No tolerance is needed, since the same decimal text parses to the same double on both sides.
  // Map equality also fails when the file holds an array not listed above.
  EXPECT_EQ(data, tables);
  // The sizes are pinned apart from the file, so a coefficient dropped from both the table and the
  // file still fails.
  const std::map<std::string, std::size_t> counts = {
      {"ANORM A", 5}, {"ANORM B", 4}, {"ANORM C", 9},    {"ANORM D", 8}, {"ANORM P", 6}, {"ANORM Q", 5},
      {"GAMMA P", 7}, {"GAMMA Q", 8}, {"GAMMA STIR", 5}, {"LGAM A", 5},  {"LGAM B", 6},  {"LGAM C", 6}};
  for (const auto& [name, count] : counts) EXPECT_EQ(tables.at(name).size(), count) << name;
}

TEST(DistributionKernels, NormalAndItsInverse) {
  EXPECT_EQ(TStatDistToken::CalcCumulativeNormal(0), 0.5);
  // The true tail at -40 is near 1e-349, below the least double, so exactly 0 is expected.
  EXPECT_EQ(TStatDistToken::CalcCumulativeNormal(-40), 0);
  // Each side of the branch points agrees with the other to double precision.
  for (double x : {0.66291, 5.656854249492381}) {
    // nextafter gives the next double above x. The true function moves by far less than 1e-15 over
    // that step, so a larger gap can only come from the change of formula.
    EXPECT_NEAR(TStatDistToken::CalcCumulativeNormal(x),
                TStatDistToken::CalcCumulativeNormal(std::nextafter(x, 9)), 1e-15);
    EXPECT_NEAR(TStatDistToken::CalcCumulativeNormal(-x) + TStatDistToken::CalcCumulativeNormal(x), 1, 1e-15);
  }
  EXPECT_NEAR(TStatDistToken::CalcCumulativeNormal(1.96), 0.975002104851780, 1e-15);
  // The value is about 6e-16, so an absolute tolerance of 1e-15 would accept even 0; the ratio
  // tests its digits.
  EXPECT_NEAR(TStatDistToken::CalcCumulativeNormal(-8) / 6.22096057427178e-16, 1, 1e-9);
  EXPECT_NEAR(TStatDistToken::CalcZ(0.5), 0, 1e-15);
  EXPECT_NEAR(TStatDistToken::CalcZ(0.975), 1.95996398454005, 1e-13);
  EXPECT_NEAR(TStatDistToken::CalcZ(1e-20), -9.26234008979840, 1e-12);
}

TEST(DistributionKernels, GammaAndItsLogarithm) {
  EXPECT_NEAR(TGammaDistToken::Gamma(5), 24, 1e-13);
  EXPECT_NEAR(TGammaDistToken::Gamma(0.5), std::sqrt(M_PI), 1e-15);
  EXPECT_NEAR(TGammaDistToken::Gamma(40) / 2.0397882081197443e46, 1, 1e-13);
  // Near 0 the function grows like 1/x. The product is Gamma(1 + 1e-10), about 1 - 6e-11, well
  // inside the tolerance.
  EXPECT_NEAR(TGammaDistToken::Gamma(1e-10) * 1e-10, 1, 1e-9);
  EXPECT_NEAR(TGammaDistToken::Gamma(150) / std::exp(std::lgamma(150.0)), 1, 1e-12);
  EXPECT_EQ(TGammaDistToken::LogGamma(1), 0);
  EXPECT_EQ(TGammaDistToken::LogGamma(2), 0);
  EXPECT_TRUE(std::isinf(TGammaDistToken::LogGamma(0)));
  EXPECT_TRUE(std::isinf(TGammaDistToken::LogGamma(-40)));
  // Independent values from the standard library, used here only to check.
  for (double x : {0.3, 2.5, 12.9, 13.1, 500.0, 2000.0, 1e9, -35.5}) {
    // The tolerance is relative for logarithms above 1 in size and a flat 1e-12 below that, where
    // a relative one would shrink towards nothing near a zero.
    EXPECT_NEAR(TGammaDistToken::LogGamma(x), std::lgamma(x),
                1e-12 * std::max(1.0, std::fabs(std::lgamma(x))))
        << x;
  }
}

TEST(DistributionKernels, IncompleteGammaAndItsInverse) {
  EXPECT_EQ(TGammaDistToken::IncGamma(0, 2), 0);
  EXPECT_EQ(TGammaDistToken::IncGammaC(0, 2), 1);
  for (double a : {0.5, 3.0, 30.0}) {
    for (double x : {0.5 * a, a, std::nextafter(a, 99), 2 * a, 0.3}) {
      EXPECT_NEAR(TGammaDistToken::IncGamma(x, a) + TGammaDistToken::IncGammaC(x, a), 1, 1e-14)
          << x << " " << a;
      // For x = 0.3 and a = 30 this p is far below 1e-3 and is passed over; the tails test takes
      // up that pair with a wider tolerance.
      const double p = TGammaDistToken::IncGamma(x, a);
      // The inverse is asked for where the distribution is not flat.
      if (p < 1e-3 || p > 0.999) continue;
      EXPECT_NEAR(TGammaInvToken::IncGammaInv(p, a, 1) / x, 1, 1e-14) << x << " " << a;
    }
  }
  // With shape 1 this is the exponential distribution, P = 1 - e^-x, which gives 1 - 1/e at x = 1
  // and a median of ln 2.
  EXPECT_NEAR(TGammaDistToken::IncGamma(1, 1), 1 - std::exp(-1.0), 1e-15);
  EXPECT_NEAR(TGammaInvToken::IncGammaInv(0.5, 1, 1), std::log(2.0), 1e-14);
  // Terms that overflow or underflow end the walks at once.
  EXPECT_EQ(TGammaDistToken::IncGammaC(5e199, 1), 0);
  EXPECT_EQ(TGammaDistToken::IncGamma(1e200, 2), 1);
  EXPECT_EQ(TGammaDistToken::IncGamma(1e-300, 1e6), 0);
}

// Far in the tails the inverse still gives x back: the lower tail from P, the upper from Q.
TEST(DistributionKernels, IncompleteGammaInverseInTheTails) {
  struct TTail {
    double X, A;
  };
  // The smallest case still fits a double: for x = 1e-100 and shape 3, P is about x^3 / 6, or
  // 1.7e-301. A p of 0 would carry no trace of x, so the assertion stops the test there.
  for (const TTail t : {TTail{0.3, 30}, TTail{0.01, 5}, TTail{1e-6, 0.5}, TTail{2, 100}, TTail{1e-100, 3}}) {
    const double p = TGammaDistToken::IncGamma(t.X, t.A);
    ASSERT_GT(p, 0) << t.X << " " << t.A;
    EXPECT_NEAR(TGammaInvToken::IncGammaInv(p, t.A, 1) / t.X, 1, 1e-13) << t.X << " " << t.A;
    // The last argument is the scale, so doubling it doubles the x found for the same p.
    EXPECT_NEAR(TGammaInvToken::IncGammaInv(p, t.A, 2) / (2 * t.X), 1, 1e-13) << t.X << " " << t.A;
  }
  // These start from Q because P rounds to 1 this far out: at x = 650 and shape 2, Q is about
  // 3e-280, which 1 - P could not hold.
  for (const TTail t : {TTail{100, 30}, TTail{60, 3}, TTail{650, 2}, TTail{40, 0.5}, TTail{1.5, 1}}) {
    const double q = TGammaDistToken::IncGammaC(t.X, t.A);
    ASSERT_GT(q, 0) << t.X << " " << t.A;
    EXPECT_NEAR(TGammaInvToken::IncGammaInvC(q, t.A, 1) / t.X, 1, 1e-13) << t.X << " " << t.A;
  }
  // Above the median the upper tail 1 - p is solved: x back to 1e-14 where p is still distinct from 1.
  const double p = TGammaDistToken::IncGamma(45, 30);
  EXPECT_NEAR(TGammaInvToken::IncGammaInv(p, 30, 1) / 45, 1, 1e-12);
  // No finite x leaves an upper tail of exactly 0, and the expected answer is NaN, not infinity.
  EXPECT_TRUE(std::isnan(TGammaInvToken::IncGammaInvC(0, 3, 1)));
}

}  // namespace
}  // namespace tabulon
