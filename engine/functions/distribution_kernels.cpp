/*
 * Computes normal and gamma probabilities and their inverses in double arithmetic, from rational
 * approximations, a power series and a continued fraction. CalcZ refines the estimate of stvaln by
 * Newton steps on CalcCumulativeNormal, and its quantile in turn gives the gamma inverse a
 * starting point. IncGamma and IncGammaC divide the arguments between them, each handing the other
 * half over as a complement, and both scale their sums with LogGamma. The gamma inverses then
 * search over these two functions, on the probability itself or on its logarithm. The gamma
 * searches report failure as NaN, and nothing is kept between calls.
 */
#include "engine/functions/distribution_kernels.h"

#include <cmath>
#include <limits>

#include "engine/functions/distribution_coefficients.h"

namespace tabulon {

namespace dc = distribution_coefficients;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Below this logarithm exp underflows to 0.
constexpr double kMinLog = -709.782712893384;
// The incomplete gamma walks give up after this many terms.
constexpr std::int64_t kMaxGammaTerms = 10000000;

// These wrappers take the length from the array type, so a coefficient table and its count can't
// disagree.
template <std::size_t N>
double Pol(const std::array<double, N>& c, double x) {
  return TStatDistToken::eval_pol(c.data(), N, x);
}
template <std::size_t N>
double PolR(const std::array<double, N>& c, double x) {
  return TStatDistToken::eval_polR(c.data(), N, x);
}
template <std::size_t N>
double PolR1(const std::array<double, N>& c, double x) {
  return TStatDistToken::eval_polR1(c.data(), N, x);
}

// exp(a ln x - x - ln Gamma(a)), or NaN's stand-in -inf logarithm checked by the callers.
double GammaLogFactor(double x, double a) { return a * std::log(x) - x - TGammaDistToken::LogGamma(a); }

}  // namespace

double TStatDistToken::eval_pol(const double* c, std::size_t n, double x) {
  // Starts from the highest power, which is the last entry: for {1, 2, 3} at x = 2, r runs 3, 8,
  // 17.
  double r = 0;
  for (std::size_t i = n; i-- > 0;) r = r * x + c[i];
  return r;
}

double TStatDistToken::eval_polR(const double* c, std::size_t n, double x) {
  // The same walk from the front: {1, 2, 3} at x = 2 gives 1, 4, 11.
  double r = 0;
  for (std::size_t i = 0; i < n; ++i) r = r * x + c[i];
  return r;
}

double TStatDistToken::eval_polR1(const double* c, std::size_t n, double x) {
  // Starting from 1 instead of 0 supplies the omitted leading coefficient: {1, 2, 3} at x = 2
  // gives 3, 8, 19.
  double r = 1;
  for (std::size_t i = 0; i < n; ++i) r = r * x + c[i];
  return r;
}

// Near 0 the probability is computed directly around 0.5. Further out the tail beyond |x| is
// computed and placed by the sign of x, so a far negative x keeps its relative precision instead
// of losing it in a subtraction from 1.
double TStatDistToken::CalcCumulativeNormal(double x) {
  const auto& a = dc::kAnormA;
  const auto& b = dc::kAnormB;
  const auto& c = dc::kAnormC;
  const auto& d = dc::kAnormD;
  const auto& p = dc::kAnormP;
  const auto& q = dc::kAnormQ;
  const double y = std::fabs(x);
  double result = 0;
  if (y <= 0.66291) {
    // A square this small can't change the sum, so it is dropped and the ratio reduces to a[3] /
    // b[3].
    const double xsq = y > MachinePrecision() ? x * x : 0;
    double xnum = a[4] * xsq;
    double xden = xsq;
    for (int i = 0; i < 3; ++i) {
      xnum = (xnum + a[i]) * xsq;
      xden = (xden + b[i]) * xsq;
    }
    result = 0.5 + x * (xnum + a[3]) / (xden + b[3]);
  } else {
    double tail = 0;
    if (y <= std::sqrt(32.0)) {
      double xnum = c[8] * y;
      double xden = y;
      for (int i = 0; i < 7; ++i) {
        xnum = (xnum + c[i]) * y;
        xden = (xden + d[i]) * y;
      }
      tail = (xnum + c[7]) / (xden + d[7]);
    } else {
      // Past sqrt(32) the expansion runs in 1 / x^2, which is small there; 0.3989... is 1 / sqrt(2
      // pi), the leading term.
      const double z = 1 / (x * x);
      double xnum = p[5] * z;
      double xden = z;
      for (int i = 0; i < 4; ++i) {
        xnum = (xnum + p[i]) * z;
        xden = (xden + q[i]) * z;
      }
      const double r = z * (xnum + p[4]) / (xden + q[4]);
      tail = (0.39894228040143267794 - r) / y;
    }
    // exp(-y^2/2) in two factors, so that the square loses no digits.
    const double xsq = std::trunc(y * 16) / 16;
    // For y = 1.3, xsq is 1.25 and del is 0.05 * 2.55 = 0.1275; together 1.5625 + 0.1275 is 1.69
    // again.
    const double del = (y - xsq) * (y + xsq);
    tail *= std::exp(-xsq * xsq * 0.5) * std::exp(-del * 0.5);
    result = x < 0 ? tail : 1 - tail;
  }
  // A NaN, for instance from a NaN x, leaves as 0, so callers can't detect one from this result.
  if (std::isnan(result) || result < 0) return 0;
  return result;
}

// Estimates the quantile from the smaller of the two tails and puts the sign back at the end. p
// has to lie strictly between 0 and 1: at either end the logarithm is infinite and the quotient
// becomes NaN.
double TStatDistToken::stvaln(double p) {
  static constexpr double kNum[] = {-0.322232431088, -1.0, -0.342242088547, -0.0204231210245,
                                    -0.453642210148e-4};
  static constexpr double kDen[] = {0.0993484626060, 0.588581570495, 0.531103462366, 0.103537752850,
                                    0.38560700634e-2};
  double sign = 1;
  double z = 0;
  if (p <= 0.5) {
    sign = -1;
    z = p;
  } else {
    z = 1 - p;
  }
  const double y = std::sqrt(-2 * std::log(z));
  return sign * (y + eval_pol(kNum, 5, y) / eval_pol(kDen, 5, y));
}

// Solves for the smaller tail and mirrors the answer, because CalcCumulativeNormal is most precise
// there. For p = 0.975 it finds x near -1.96 for 0.025 and returns 1.96.
double TStatDistToken::CalcZ(double p) {
  const double pp = p <= 0.5 ? p : 1 - p;
  const double start = stvaln(pp);
  double x = start;
  bool converged = false;
  for (int i = 0; i < 100; ++i) {
    // Newton step: the error in probability divided by the normal density at x.
    const double dx = (CalcCumulativeNormal(x) - pp) / (0.398942280401433 * std::exp(-x * x / 2));
    x -= dx;
    if (std::fabs(dx / x) < 1e-13) {
      converged = true;
      break;
    }
  }
  // If no step gets small enough in 100 rounds, the estimate of stvaln is returned, with only that
  // formula's accuracy.
  if (!converged) x = start;
  return p <= 0.5 ? x : -x;
}

// Stirling's formula sqrt(2 pi) x^(x - 1/2) e^-x, times a correction series in 1 / x. It suits
// large x only; Gamma calls it above 33.
double TGammaDistToken::Stirling(double x) {
  double w = 1 / x;
  w = 1 + w * PolR(dc::kGammaStir, w);
  double y = std::exp(x);
  if (x > 143.01608) {
    // x^(x - 1/2) in two halves, so that it does not overflow before the division.
    const double v = std::pow(x, 0.5 * x - 0.25);
    y = v * (v / y);
  } else {
    y = std::pow(x, x - 0.5) / y;
  }
  return 2.50662827463100050242 * y * w;
}

// For positive x up to 33, shifts x into the range from 2 to 3 with Gamma(x + 1) = x Gamma(x),
// collecting the factors in z. For 4.5, z becomes 3.5 * 2.5 = 8.75 and x ends at 2.5.
double TGammaDistToken::Gamma(double x) {
  if (x > 33) return Stirling(x);
  double z = 1;
  while (x >= 3) {
    x -= 1;
    z *= x;
  }
  while (x < 2) {
    if (x < 1e-9) return z / ((1 + 0.5772156649015329 * x) * x);
    z /= x;
    x += 1;
  }
  // Whole numbers end exactly on 2 and need no approximation: for 5, z is 4 * 3 * 2 = 24.
  if (x == 2) return z;
  x -= 2;
  return z * PolR(dc::kGammaP, x) / PolR(dc::kGammaQ, x);
}

// Gives the logarithm of |Gamma(x)|; the sign is lost. Below -34 it reflects to the positive side,
// up to 13 it shifts x as Gamma does, and from there on it uses an asymptotic series.
double TGammaDistToken::LogGamma(double x) {
  if (x < -34) {
    const double q = -x;
    // q is above 34 here, so the recursion goes one level deep.
    const double w = LogGamma(q);
    double p = std::floor(q);
    if (p == q) return kInf;
    double z = q - p;
    // Measures the distance to the nearest whole number, at most 0.5, which keeps the sine
    // accurate: q = 40.7 gives z = 0.3, and the sine of 0.3 pi equals that of 0.7 pi.
    if (z > 0.5) {
      p += 1;
      z = p - q;
    }
    z = q * std::sin(M_PI * z);
    if (z == 0) return kInf;
    return std::log(M_PI) - std::log(z) - w;
  }
  if (x < 13) {
    double z = 1;
    while (x >= 3) {
      x -= 1;
      z *= x;
    }
    while (x < 2) {
      z /= x;
      if (std::isinf(z)) return z;
      x += 1;
    }
    // An odd number of negative factors makes z negative, and its logarithm would be NaN.
    if (z < 0) z = -z;
    if (x == 2) return std::log(z);
    x -= 2;
    const double p = x * PolR(dc::kLgamB, x) / PolR1(dc::kLgamC, x);
    return std::log(z) + p;
  }
  double q = (x - 0.5) * std::log(x) - x + 0.91893853320467274178;
  // The next term, about 1 / (12 x), is by now below the resolution of q.
  if (x > 1e8) return q;
  const double p = 1 / (x * x);
  if (x >= 1000) {
    q += ((7.9365079365079365079365e-4 * p - 2.7777777777777777777778e-3) * p + 0.0833333333333333333333) / x;
  } else {
    q += PolR(dc::kLgamA, p) / x;
  }
  return q;
}

// Lower tail by the power series 1 + x/(a+1) + x^2/((a+1)(a+2)) + ..., scaled by ax / a. The test
// that hands over to IncGammaC is the exact opposite of the one there, so the two can't call each
// other in a circle.
double TGammaDistToken::IncGamma(double x, double a) {
  if (x <= 0 || a <= 0) return 0;
  if (x > 1 && x > a) return 1 - IncGammaC(x, a);
  const double logFactor = GammaLogFactor(x, a);
  if (std::isnan(logFactor)) return kNaN;
  if (logFactor < kMinLog) return 0;
  const double ax = std::exp(logFactor);
  double r = a;
  double c = 1;
  double s = 1;
  for (std::int64_t i = 0;; ++i) {
    if (i >= kMaxGammaTerms) return kNaN;
    // For x = a = 1 the terms are 1, 1/2, 1/6, ... and s tends to e - 1; times e^-1 that is 0.632,
    // which is 1 - e^-1.
    r += 1;
    c *= x / r;
    s += c;
    if (!std::isfinite(c) || !std::isfinite(s)) return kNaN;
    if (!(c / s > MachinePrecision())) break;
  }
  return s * ax / a;
}

// Upper tail by a continued fraction, whose successive numerators and denominators come from a
// two-step recurrence. For a = 1 and x = 2 the first ratio is 3/6 and the next 14/28, so ans is
// 0.5 and the result e^-2.
double TGammaDistToken::IncGammaC(double x, double a) {
  if (x <= 0 || a <= 0) return 1;
  if (x < 1 || x < a) return 1 - IncGamma(x, a);
  const double logFactor = GammaLogFactor(x, a);
  if (std::isnan(logFactor)) return kNaN;
  if (logFactor < kMinLog) return 0;
  const double ax = std::exp(logFactor);
  double y = 1 - a;
  double z = x + y + 1;
  double c = 0;
  double pkm2 = 1;
  double qkm2 = x;
  double pkm1 = x + 1;
  double qkm1 = z * x;
  double ans = pkm1 / qkm1;
  constexpr double kBig = 4503599627370496.0;
  constexpr double kBigInv = 2.22044604925031308085e-16;
  for (std::int64_t i = 0;; ++i) {
    if (i >= kMaxGammaTerms) return kNaN;
    c += 1;
    y += 1;
    z += 2;
    const double yc = y * c;
    const double pk = pkm1 * z - pkm2 * yc;
    const double qk = qkm1 * z - qkm2 * yc;
    // With a zero denominator there is no new ratio; t stays 1, so the walk goes on with the
    // previous ans.
    double t = 1;
    if (qk != 0) {
      const double r = pk / qk;
      t = std::fabs((ans - r) / r);
      ans = r;
    }
    if (!std::isfinite(pk) || !std::isfinite(qk) || std::isnan(t)) return kNaN;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    // Only the ratio matters, so all four values are scaled by 2^-52 together before they can
    // overflow; scaling some of them would spoil the recurrence.
    if (std::fabs(pk) > kBig) {
      pkm2 *= kBigInv;
      pkm1 *= kBigInv;
      qkm2 *= kBigInv;
      qkm1 *= kBigInv;
    }
    if (t <= MachinePrecision()) break;
  }
  return ans * ax;
}

namespace {

// Solves ln T(x / beta) = ln t on u = ln x, where T is the lower (P) or upper (Q) regularised
// incomplete gamma function. Far in either tail T falls like a power or an exponential of x, which
// is close to linear in these logarithms, so Newton steps (bisection when they leave the bracket)
// converge where steps on T itself overshoot or stall.
double SolveGammaTail(double t, double alpha, double beta, bool upper) {
  // Written as a negation so that NaN arguments fail as well.
  if (!(t > 0 && t < 1 && alpha > 0 && beta > 0)) return kNaN;
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  const double target = std::log(t);
  const double lgm = TGammaDistToken::LogGamma(alpha);
  // g rises with u; slope is dg/du.
  const auto g = [&](double u, double& slope) {
    const double z = std::exp(u) / beta;
    const double y = upper ? TGammaDistToken::IncGammaC(z, alpha) : TGammaDistToken::IncGamma(z, alpha);
    // The derivative of ln T by ln z is z^alpha e^-z / (Gamma(alpha) T). The upper tail falls as u
    // rises, so h changes sign below and the slope is positive for both tails.
    slope = std::exp(alpha * std::log(z) - z - lgm - std::log(y));
    const double h = std::log(y) - target;
    return upper ? -h : h;
  };
  // Between these limits exp(u) is neither 0 nor infinite.
  constexpr double kLowest = -744.0;
  constexpr double kHighest = 709.0;
  double slope = 0;
  const double start = std::log(alpha * beta);
  double lo = start;
  double hi = start;
  double glo = g(start, slope);
  double ghi = glo;
  if (std::isnan(glo)) return kNaN;
  // Widen the bracket in steps that double until g changes sign.
  for (double step = 1; glo > 0; step *= 2) {
    // The old lower end already has g above 0, so it becomes the upper end. The lower end moves to
    // start - 1, start - 3, start - 7 and so on. If this loop runs, ghi is positive and the next
    // one doesn't.
    hi = lo;
    lo -= step;
    if (lo < kLowest) return kNaN;
    glo = g(lo, slope);
    if (std::isnan(glo)) return kNaN;
  }
  for (double step = 1; ghi < 0; step *= 2) {
    lo = hi;
    hi += step;
    if (hi > kHighest) return kNaN;
    ghi = g(hi, slope);
    if (std::isnan(ghi)) return kNaN;
  }
  if (glo == 0) return std::exp(lo);
  if (ghi == 0) return std::exp(hi);
  double u = lo + (hi - lo) / 2;
  double gu = g(u, slope);
  if (std::isnan(gu)) return kNaN;
  if (gu == 0) return std::exp(u);
  if (gu < 0) {
    lo = u;
  } else {
    hi = u;
  }
  for (int i = 0; i < 300; ++i) {
    double next = u - gu / slope;
    // Also catches a NaN or infinite step from a zero slope, because the comparison then fails.
    if (!(next > lo && next < hi)) next = lo + (hi - lo) / 2;
    // A small absolute error in u is an equally small relative error in x = exp(u).
    if (next == u || hi - lo <= 4 * kEpsilon * std::max(1.0, std::fabs(u))) return std::exp(next);
    const double moved = std::fabs(next - u);
    u = next;
    gu = g(u, slope);
    if (std::isnan(gu)) return kNaN;
    if (gu == 0 || moved <= kEpsilon * std::max(1.0, std::fabs(u))) return std::exp(u);
    if (gu < 0) {
      lo = u;
    } else {
      hi = u;
    }
  }
  return kNaN;
}

}  // namespace

// Taking q itself matters for small tails: 1 - 1e-20 would round to 1 and lose the argument.
double TGammaInvToken::IncGammaInvC(double q, double alpha, double beta) {
  return SolveGammaTail(q, alpha, beta, true);
}

double TGammaInvToken::IncGammaInv(double p, double alpha, double beta) {
  // Above the median the upper tail 1 - p is exact and carries the digits that p near 1 lost.
  if (p > 0.5) return SolveGammaTail(1 - p, alpha, beta, true);
  const double x = IncGammaInvNewton(p, alpha, beta);
  // Far in the lower tail the published steps may not converge.
  return std::isnan(x) ? SolveGammaTail(p, alpha, beta, false) : x;
}

double TGammaInvToken::IncGammaInvNewton(double p, double alpha, double beta) {
  constexpr double kLargest = 1.7976931348623157e+308;
  double x0 = 0;
  double y0 = 0;
  double x1 = kLargest;
  double y1 = 1;
  const double d0 = 1 / (9 * alpha);
  // Wilson-Hilferty start: the cube root of a gamma variable is nearly normal. For alpha = beta =
  // 1 and p = 0.5, w is about 8/9 and x about 0.702, against the exact 0.693.
  const double w = 1 - d0 + CalcZ(p) * std::sqrt(d0);
  double x = beta * alpha * w * w * w;
  const double lgm = TGammaDistToken::LogGamma(alpha);
  for (int i = 0; i < 100; ++i) {
    if (!(x > x0 && x < x1)) {
      // Without an upper bound yet, xt grows by factors 1.0625, 1.125, 1.25 and so on until P
      // reaches p, pulling x0 along behind it.
      if (x1 == kLargest) {
        double step = 0.0625;
        double xt = x0 + 1;
        while (TGammaDistToken::IncGamma(xt / beta, alpha) < p) {
          x0 = xt;
          xt *= 1 + step;
          step *= 2;
          if (!std::isfinite(xt)) return kNaN;
        }
        x1 = xt;
      }
      x = (x0 + x1) / 2;
    }
    if (x == x0 || x == x1) return x;
    const double y = TGammaDistToken::IncGamma(x / beta, alpha);
    if (std::isnan(y)) return kNaN;
    if (std::fabs((y - p) / p) < 1e-14) return x;
    // P rises with x, so a value outside the bracket's own values means the steps can't be relied
    // on; the NaN sends IncGammaInv to SolveGammaTail.
    if (y < y0 || y > y1) return kNaN;
    if (y < p) {
      x0 = x;
      y0 = y;
    } else {
      x1 = x;
      y1 = y;
    }
    const double d = (alpha - 1) * std::log(x / beta) - x / beta - lgm;
    // With the density this close to 0 the Newton quotient would explode, so the bracket is halved
    // instead.
    if (d <= kMinLog) {
      x = (x0 + x1) / 2;
      continue;
    }
    const double dx = beta * (y - p) / -std::exp(d);
    if (std::fabs(dx / x) < MachinePrecision()) return x;
    x += dx;
  }
  return kNaN;
}

}  // namespace tabulon
