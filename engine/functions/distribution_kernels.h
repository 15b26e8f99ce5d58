#pragma once
// The numerical core of the distribution functions: the standard normal distribution and its
// inverse, the gamma function and its logarithm, the regularised incomplete gamma functions and
// the inverse of the gamma distribution. Plain doubles in and out; an undefined point gives NaN
// or an infinity, which the calling function turns into an error value.
#include <cstddef>
#include <cstdint>

#include "engine/formula/function_tokens.h"

namespace tabulon {

class TStatDistToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;

  static double MachinePrecision() { return 2.220446049250313e-16; }
  // c[0] + c[1] x + ... (ascending powers).
  static double eval_pol(const double* c, std::size_t n, double x);
  // c[0] x^(n-1) + ... + c[n-1] (descending powers).
  static double eval_polR(const double* c, std::size_t n, double x);
  // x^n + c[0] x^(n-1) + ... + c[n-1] (a leading coefficient of 1 left out).
  static double eval_polR1(const double* c, std::size_t n, double x);
  // The lower tail of the standard normal distribution.
  static double CalcCumulativeNormal(double x);
  static double stvaln(double p);
  // The lower-tail quantile of the standard normal distribution, for 0 < p < 1.
  static double CalcZ(double p);
};

class TGammaDistToken : public TStatDistToken {
 public:
  using TStatDistToken::TStatDistToken;

  static double Gamma(double x);
  static double Stirling(double x);
  static double LogGamma(double x);
  // P(a, x) and Q(a, x) = 1 - P(a, x); NaN when a term is no longer finite or the walk does not end.
  static double IncGamma(double x, double a);
  static double IncGammaC(double x, double a);
};

class TGammaInvToken : public TStatDistToken {
 public:
  using TStatDistToken::TStatDistToken;
  // x with P(alpha, x / beta) = p; NaN without convergence.
  static double IncGammaInv(double p, double alpha, double beta);
  // x with Q(alpha, x / beta) = q, for upper-tail probabilities given as such; NaN without convergence.
  static double IncGammaInvC(double q, double alpha, double beta);

 private:
  // Bracketing with Newton steps on P itself, after the published inverse.
  static double IncGammaInvNewton(double p, double alpha, double beta);
};

}  // namespace tabulon
