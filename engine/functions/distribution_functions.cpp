/*
 * Evaluates the worksheet distribution functions on a token list that yields the last argument
 * first. Each Evaluate wraps the list in a TDistArguments, pulls typed values from it, rejects
 * those outside the function's domain, and passes a closed formula or a kernel result through
 * FiniteOrNum. Because the list is shared with the rest of the formula, an early exit must still
 * move past the unread arguments, which is what Fail does. Functions that accept arrays take the
 * argument raw and map it with ElementWise. The discrete distributions switch to RatioWalk where
 * factorials or powers would overflow, and TZTestToken handles its sample argument on the list
 * directly because it needs it twice.
 */
#include "engine/functions/distribution_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/formula/formula_errors.h"
#include "engine/functions/factorial.h"
#include "engine/functions/function_helpers.h"
#include "engine/functions/math_functions.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/statistics_aggregates.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
// The result for a number outside a function's domain; a value that does not read as a number
// gives #VALUE! instead.
constexpr TErr kNum = TErr::ErrNum;

// One result per element of an array argument, or one for a single value: each element a number
// (or a text or logical that reads as one) goes through one, an error stays in its place.
template <class F>
TFormulaValue ElementWise(const TFormulaValue& value, bool dates1904, F one) {
  // Shared by the scalar and the array path, so both convert and report errors alike. The error
  // test comes before the conversion so that an incoming error keeps its own code and does not
  // become #VALUE!.
  const auto single = [&](const TSingleFormulaValue& v) -> TFormulaValue {
    if (v.IsError()) return TFormulaValue(v.AsError());
    double x = 0;
    if (!TBaseParsedToken::ExtToDouble(v, dates1904, x)) return TFormulaValue(TErr::ErrValue);
    return one(x);
  };
  if (!value.IsArray()) return single(value.ToSingleValue());
  const std::int32_t rows = value.GetLength(0);
  const std::int32_t cols = value.GetLength(1);
  // The result has the shape of the argument, and a bad element affects its own cell only: the
  // elements 0.5, "abc" and 2 give a number, #VALUE! and a number.
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          single(value.GetItems(r, c)).ToSingleValue();
    }
  }
  return TFormulaValue(result);
}

}  // namespace

// The single place where an argument is taken off the list. left_ is lowered before the
// evaluation, so that when the argument turns out to be an error, Fail skips just the ones after
// it and not this one again.
bool TDistArguments::Next(TFormulaValue& value) {
  --left_;
  value = list_.EvaluateToken(context_, state_, stack_);
  if (value.IsError()) {
    Fail(value.AsError());
    return false;
  }
  return true;
}

// Reads the next argument as a number, with the workbook's date system passed to the conversion.
// When the conversion fails the argument has already been consumed, so Fail has only the remaining
// ones to skip.
bool TDistArguments::Double(double& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  if (!TBaseParsedToken::ExtToDouble(v.ToSingleValue(), context_.Dates1904, value)) {
    Fail(TErr::ErrValue);
    return false;
  }
  return true;
}

// Unlike Double and Bool, the error code comes from the conversion itself; #VALUE! is only the
// starting value of code.
bool TDistArguments::Int(std::int32_t& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  TErr code = TErr::ErrValue;
  if (!TBaseParsedToken::GetInt(v.ToSingleValue(), value, code)) {
    Fail(code);
    return false;
  }
  return true;
}

bool TDistArguments::Bool(bool& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  if (!TBaseParsedToken::ExtToBool(v.ToSingleValue(), value)) {
    Fail(TErr::ErrValue);
    return false;
  }
  return true;
}

// Flushes once per unread argument and leaves left_ at 0, so a second call skips nothing more. The
// error is both stored and returned: callers either return the call directly or return Error after
// a reader gave false.
TFormulaValue TDistArguments::Fail(TErr error) {
  for (; left_ > 0; --left_) list_.Flush();
  Error = TFormulaValue(error);
  return Error;
}

// Arguments arrive as cumulative, sd, mean, x. For x = 42, mean = 40 and sd = 1.5, z is 1.333 and
// the density is exp(-0.889) / (2.507 * 1.5), about 0.109.
TFormulaValue TNormDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double sd = 0, mean = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(sd)) return args.Error;
  // Checked before mean and x are read, so the exit goes through Fail, which skips those two. A
  // plain return here would leave them on the list for the next token to pick up.
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(x)) return args.Error;
  const double z = (x - mean) / sd;
  if (cumulative) return FiniteOrNum(CalcCumulativeNormal(z));
  return FiniteOrNum(std::exp(-z * z / 2) / (std::sqrt(2 * M_PI) * sd));
}

TFormulaValue TNormsDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  TFormulaValue z;
  // The argument is taken raw so that an array reaches ElementWise whole.
  if (!args.Raw(z)) return args.Error;
  return ElementWise(z, context.Dates1904, [](double x) { return FiniteOrNum(CalcCumulativeNormal(x)); });
}

TFormulaValue TNormInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, p = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(p)) return args.Error;
  // p was the last argument to read, so nothing is left to skip and a plain return is enough; the
  // same pattern holds in the functions below. Both ends are refused because the normal quantile
  // is infinite there.
  if (p <= 0 || p >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(mean + sd * CalcZ(p));
}

TFormulaValue TNormsInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  TFormulaValue value;
  if (!args.Raw(value)) return args.Error;
  // The range test sits inside the per-element function, so one probability outside 0 to 1 gives
  // #NUM! in its own cell while the others are still computed.
  return ElementWise(value, context.Dates1904, [](double p) {
    if (p <= 0 || p >= 1) return TFormulaValue(kNum);
    return FiniteOrNum(CalcZ(p));
  });
}

TFormulaValue TLogNormDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, x = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(x)) return args.Error;
  // Must come before the logarithm, which has no finite value at 0 and none at all below it.
  if (x <= 0) return TFormulaValue(kNum);
  return FiniteOrNum(CalcCumulativeNormal((std::log(x) - mean) / sd));
}

TFormulaValue TLogInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, p = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(p)) return args.Error;
  if (p <= 0 || p >= 1) return TFormulaValue(kNum);
  // The normal quantile carried back through exp, the reverse of the logarithm in
  // TLogNormDistToken. With p = 0.5 the quantile is 0 and the result is exp(mean).
  return FiniteOrNum(std::exp(mean + sd * CalcZ(p)));
}

TFormulaValue TExponDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double lambda = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(lambda)) return args.Error;
  if (lambda <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  // Distribution function 1 - e^(-lambda x) or density lambda e^(-lambda x). With lambda = 10 and
  // x = 0.2 the exponent is -2, which gives about 0.865 and 1.353; a density may exceed 1.
  if (cumulative) return FiniteOrNum(1 - std::exp(-lambda * x));
  return FiniteOrNum(lambda * std::exp(-lambda * x));
}

TFormulaValue TGammaDistFunctionToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                                TBaseAggregate*, TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double beta = 0, alpha = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  // The scale is removed by dividing x by beta, so the kernel gets only the scaled x and the shape
  // alpha. The density below keeps beta explicit through the factor beta^alpha.
  if (cumulative) return FiniteOrNum(TGammaDistToken::IncGamma(x / beta, alpha));
  return FiniteOrNum(std::pow(x, alpha - 1) * std::exp(-x / beta) / std::pow(beta, alpha) /
                     TGammaDistToken::Gamma(alpha));
}

TFormulaValue TGammaInvFunctionToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                               TBaseAggregate*, TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double beta = 0, alpha = 0, p = 0;
  if (!args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(p)) return args.Error;
  if (p < 0 || p > 1) return TFormulaValue(kNum);
  // The ends, where the kernel's starting value is not finite.
  if (p == 0) return 0.0;
  // The quantile at probability 1 is infinite, so it is #NUM!, whereas probability 0 has the
  // finite answer 0.
  if (p == 1) return TFormulaValue(kNum);
  return FiniteOrNum(TGammaInvToken::IncGammaInv(p, alpha, beta));
}

TFormulaValue TGammaLnToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  TFormulaValue value;
  if (!args.Raw(value)) return args.Error;
  return ElementWise(value, context.Dates1904, [](double x) {
    // Tested per element, so zero and negative numbers give #NUM! in place and do not reach the
    // kernel.
    if (x <= 0) return TFormulaValue(kNum);
    return FiniteOrNum(TGammaDistToken::LogGamma(x));
  });
}

namespace {

// Degrees of freedom of the chi-square functions: a whole number from 1 to 10^10.
bool ReadDegrees(TDistArguments& args, double& df) {
  // Reports both a failed read and a bad range as false with Error filled in, so callers need one
  // test. The fraction is dropped before the range check: 3.9 counts as 3, and 0.5 becomes 0 and
  // is refused.
  if (!args.Double(df)) return false;
  df = std::trunc(df);
  if (df < 1 || df > 1e10) {
    args.Fail(kNum);
    return false;
  }
  return true;
}

}  // namespace

TFormulaValue TChiDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double df = 0, x = 0;
  if (!ReadDegrees(args, df) || !args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  // A chi-square distribution with df degrees of freedom is a gamma distribution with shape df / 2
  // and scale 2, hence both halves. The result is the upper tail, the probability of exceeding x.
  return FiniteOrNum(TGammaDistToken::IncGammaC(x / 2, df / 2));
}

TFormulaValue TChiInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double df = 0, p = 0;
  if (!ReadDegrees(args, df) || !args.Double(p)) return args.Error;
  if (p <= 0 || p > 1) return TFormulaValue(kNum);
  // The whole distribution lies above 0, so an upper tail of 1 belongs to 0. It is answered here,
  // before the lower-tail branch would be asked for the quantile of probability 0.
  if (p == 1) return 0.0;
  // p is the upper tail: taken as given when small, where 1 - p would lose its digits.
  if (p < 0.5) return FiniteOrNum(TGammaInvToken::IncGammaInvC(p, df / 2, 2));
  return FiniteOrNum(TGammaInvToken::IncGammaInv(1 - p, df / 2, 2));
}

TFormulaValue TWeibullToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double beta = 0, alpha = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  // e is the probability of exceeding x. Both results need it: the distribution function is 1 - e,
  // and the density multiplies it by the power terms.
  const double e = std::exp(-std::pow(x / beta, alpha));
  if (cumulative) return FiniteOrNum(1 - e);
  return FiniteOrNum(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * e);
}

// Half the width of the confidence interval around a mean. With alpha = 0.05, sd = 2.5 and size =
// 50 it is 1.96 * 2.5 / 7.07, about 0.693.
TFormulaValue TConfidenceToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  std::int32_t size = 0;
  double sd = 0, alpha = 0;
  if (!args.Int(size)) return args.Error;
  if (size < 1) return args.Fail(kNum);
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0 || alpha >= 1) return TFormulaValue(kNum);
  // alpha / 2 is below 0.5, so its quantile is negative; the minus sign makes the width positive.
  return FiniteOrNum(-CalcZ(alpha / 2) * sd / std::sqrt(static_cast<double>(size)));
}

TFormulaValue TStandardizeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0;
  TFormulaValue value;
  if (!args.Double(sd) || !args.Double(mean) || !args.Raw(value)) return args.Error;
  // All three arguments have been read by now, so no skipping is needed even though sd is the
  // first one off the list. An error in mean or value therefore takes precedence over a bad sd.
  if (sd <= 0) return TFormulaValue(kNum);
  return ElementWise(value, context.Dates1904, [&](double x) { return FiniteOrNum((x - mean) / sd); });
}

TFormulaValue TFisherToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  TFormulaValue value;
  if (!args.Raw(value)) return args.Error;
  return ElementWise(value, context.Dates1904, [](double x) {
    // At -1 and 1 the quotient is 0 or divides by zero, and beyond them it is negative, so the
    // logarithm has no finite value. Inside, x = 0.75 gives ln(7) / 2, about 0.973.
    if (x <= -1 || x >= 1) return TFormulaValue(kNum);
    return FiniteOrNum(std::log((1 + x) / (1 - x)) / 2);
  });
}

// Undoes TFisherToken, taking 0.973 back to about 0.75. There is no domain check because tanh is
// defined for every number.
TFormulaValue TFisherInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  TFormulaValue value;
  if (!args.Raw(value)) return args.Error;
  // tanh, which stays finite where the quotient of exponentials would not.
  return ElementWise(value, context.Dates1904, [](double y) { return FiniteOrNum(std::tanh(y)); });
}

namespace {

// The walks around the mode of the discrete distributions stop on a term of 1e-12 or less, or
// this many steps from the mode.
constexpr std::int64_t kMaxWalk = 10000000;
// Measured against the weight at the starting point, which is set to 1, so the cut-off is relative
// and not an absolute probability.
constexpr double kSmallTerm = 1e-12;

// Weights relative to the mode m: up(i, term) and down(i, term) give the weight at i from the
// weight at i - 1 and i + 1. The result is the weight at k (or every weight up to k when
// cumulative) over the total.
template <class Up, class Down>
double RatioWalk(std::int64_t m, std::int64_t k, std::int64_t last, bool cumulative, Up&& up, Down&& down) {
  // Decides which weights go into the numerator: only k itself, or everything up to and including
  // k. The total takes every weight visited, which is what turns relative weights into
  // probabilities.
  const auto counts = [&](std::int64_t i) { return i == k || (cumulative && i < k); };
  // The starting point counts as 1 and is entered here, since the two loops begin at its
  // neighbours. For n = 4, p = 0.5, k = 1 the start is 2, the weights going up are 2/3 and 1/6,
  // and going down the same. The total is 8/3 and the target 2/3, which gives 0.25 = C(4,1) / 16.
  double total = 1;
  double target = counts(m) ? 1 : 0;
  double term = 1;
  for (std::int64_t i = m + 1; i <= last && i - m <= kMaxWalk; ++i) {
    term = up(i, term);
    total += term;
    if (counts(i)) target += term;
    // Written as a negated comparison so that a NaN term also ends the loop. A term of exactly 0
    // ends it too, which is how the walk stops at the edge of a distribution's support.
    if (!(term > kSmallTerm)) break;
  }
  // The downward walk starts again from the weight 1 at m, not from the last term of the upward
  // one.
  term = 1;
  for (std::int64_t i = m - 1; i >= 0 && m - i <= kMaxWalk; --i) {
    term = down(i, term);
    total += term;
    if (counts(i)) target += term;
    if (!(term > kSmallTerm)) break;
  }
  return target / total;
}

// Binomial probability without binomial coefficients: neighbouring weights differ by (n - i + 1) /
// i * p / (1 - p). The start n * p, cut to a whole number, also keeps the divisors nonzero at the
// ends: p = 1 starts at n and never steps up, where 1 - p would divide, and p = 0 starts at 0 and
// never steps down.
double BinomialWalk(std::int64_t k, std::int64_t n, bool cumulative, double p) {
  const auto m = static_cast<std::int64_t>(std::trunc(static_cast<double>(n) * p));
  return RatioWalk(
      m, k, n, cumulative,
      [&](std::int64_t i, double t) {
        return t * static_cast<double>(n - i + 1) * p / (static_cast<double>(i) * (1 - p));
      },
      [&](std::int64_t i, double t) {
        return t * static_cast<double>(i + 1) * (1 - p) / (static_cast<double>(n - i) * p);
      });
}

// The direct formula, for n small enough that the coefficient fits a double. With p of 0 or 1 it
// still holds, because pow(0, 0) is 1.
double BinomialTerm(std::int64_t n, std::int64_t i, double p) {
  return TCombinToken::Combin(n, i) * std::pow(p, static_cast<double>(i)) *
         std::pow(1 - p, static_cast<double>(n - i));
}

}  // namespace

TFormulaValue TBinomDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double p = 0;
  std::int32_t n = 0, k = 0;
  if (!args.Bool(cumulative) || !args.Double(p)) return args.Error;
  if (p < 0 || p > 1) return args.Fail(kNum);
  if (!args.Int(n)) return args.Error;
  if (n < 0) return args.Fail(kNum);
  if (!args.Int(k)) return args.Error;
  if (k < 0 || k > n) return TFormulaValue(kNum);
  // From n = 1030 the central coefficient C(1030, 515), about 2.9e308, exceeds the largest double
  // of about 1.8e308, while C(1029, 514) still fits. The same limit guards the coefficients in the
  // two functions below.
  if (n >= 1030) return FiniteOrNum(BinomialWalk(k, n, cumulative, p));
  if (!cumulative) return FiniteOrNum(BinomialTerm(n, k, p));
  double sum = 0;
  // The cumulative value is the plain sum of the terms 0 to k; with n below 1030 the loop stays
  // short.
  for (std::int32_t i = 0; i <= k; ++i) sum += BinomialTerm(n, i, p);
  return FiniteOrNum(sum);
}

TFormulaValue TNegBinomDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                           TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double p = 0;
  std::int32_t s = 0, f = 0;
  if (!args.Double(p)) return args.Error;
  if (p < 0 || p > 1) return args.Fail(kNum);
  if (!args.Int(s)) return args.Error;
  if (s < 1) return args.Fail(kNum);
  if (!args.Int(f)) return args.Error;
  if (f < 0) return TFormulaValue(kNum);
  // Trials before the final success. Added in 64 bits, since f and s can each be near the 32-bit
  // limit.
  const std::int64_t n = static_cast<std::int64_t>(f) + s - 1;
  if (n < 1030) {
    return FiniteOrNum(TCombinToken::Combin(n, s - 1) * std::pow(p, s) * std::pow(1 - p, f));
  }
  // The last trial must be a success, with probability p, and the n before it hold s - 1 successes
  // in any order. That makes the result p times a binomial probability, the same value as the
  // direct formula above.
  return FiniteOrNum(p * BinomialWalk(s - 1, n, false, p));
}

// Probability of x marked items in a sample of n from bigN items, bigM of them marked. The
// population comes off the list first, so the later counts can be checked against it. With bigN =
// 20, bigM = 8, n = 4 and x = 1 the result is 8 * 220 / 4845, about 0.363.
TFormulaValue THypGeomDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  std::int32_t bigN = 0, bigM = 0, n = 0, x = 0;
  if (!args.Int(bigN)) return args.Error;
  if (bigN < 0) return args.Fail(kNum);
  if (!args.Int(bigM)) return args.Error;
  if (bigM < 0 || bigM > bigN) return args.Fail(kNum);
  if (!args.Int(n)) return args.Error;
  if (n < 0 || n > bigN) return args.Fail(kNum);
  if (!args.Int(x)) return args.Error;
  if (x < 0 || x > std::min(n, bigM) || x < std::max(0, n + bigM - bigN)) return TFormulaValue(kNum);
  if (bigN < 1030) {
    return FiniteOrNum(TCombinToken::Combin(bigM, x) * TCombinToken::Combin(bigN - bigM, n - x) /
                       TCombinToken::Combin(bigN, n));
  }
  const double dn = n, dM = bigM, dN = bigN;
  // Starts at the expected count n * bigM / bigN, cut to a whole number. The division is sound
  // because bigN is at least 1030 on this path.
  const auto m = static_cast<std::int64_t>(std::trunc(dn * dM / dN));
  // bigM is given as the upper end, but a smaller n needs no extra limit: the factor dn - di + 1
  // is 0 at i = n + 1, so the term vanishes and the walk stops. Going down, dN - dn - dM + di + 1
  // does the same below the smallest possible count.
  return FiniteOrNum(RatioWalk(
      m, x, bigM, false,
      [&](std::int64_t i, double t) {
        const double di = static_cast<double>(i);
        return t * (dn - di + 1) * (dM - di + 1) / (di * (dN - dn - dM + di));
      },
      [&](std::int64_t i, double t) {
        const double di = static_cast<double>(i);
        return t * (di + 1) * (dN - dn - dM + di + 1) / ((dn - di) * (dM - di));
      }));
}

TFormulaValue TPoissonToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double mean = 0;
  std::int32_t x = 0;
  if (!args.Bool(cumulative) || !args.Double(mean)) return args.Error;
  if (mean < 0) return args.Fail(kNum);
  if (!args.Int(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  // Leaves the direct formula where mean^x nears the top of the double range or x! exceeds it, as
  // 171! does. With mean = 100, x = 150 gives 300 and walks, while x = 140 gives 280 and does not.
  // The test for a zero mean comes first so that its logarithm is never taken.
  if (mean <= 0 || x * std::log10(mean) >= 290 || x > 170) {
    const double m = std::trunc(mean);
    // Keeps the conversion to a 64-bit integer below in range; that type ends near 9.22e18.
    if (m > 9e18) return TFormulaValue(kNum);
    return FiniteOrNum(RatioWalk(
        static_cast<std::int64_t>(m), x, std::numeric_limits<std::int64_t>::max(), cumulative,
        [&](std::int64_t i, double t) { return t * mean / static_cast<double>(i); },
        [&](std::int64_t i, double t) { return t * static_cast<double>(i + 1) / mean; }));
  }
  if (!cumulative) return FiniteOrNum(std::exp(-mean) * std::pow(mean, x) / Factorial(x));
  double sum = 0;
  double power = 1;
  double factorial = 1;
  // Power and factorial are carried from one term to the next instead of being recomputed. For
  // mean = 2 and x = 2 the terms are 1, 2 and 2, and 5 * e^-2 is about 0.677.
  for (std::int32_t i = 0; i <= x; ++i) {
    if (i > 0) {
      power *= mean;
      factorial *= i;
    }
    sum += power / factorial;
  }
  return FiniteOrNum(std::exp(-mean) * sum);
}

namespace {

// The plain average visitor, noting whether a range was visited.
class TVisitedAverage : public TAverageAggregate {
 public:
  TVisitedAverage() : TAverageAggregate(false) {}
  bool Visited = false;
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override {
    // Set before the base class does the work, so the flag records the visit even when the range
    // holds no numbers or the averaging fails.
    Visited = true;
    return TAverageAggregate::Agg(context, sheet1, sheet2, row1, col1, row2, col2, state, stack);
  }
};

}  // namespace

// One-tailed z-test: the probability that a sample mean exceeds the observed one if the true mean
// is x. For the sample 3, 5, 7 and x = 4 the mean is 5 and the estimated sigma 2, so z is 1.732 *
// 1 / 2 = 0.866 and the result about 0.193.
TFormulaValue TZTestToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  // A negative sigma marks the argument as absent. A supplied one must be above 0, so the two
  // cases cannot be confused further down.
  double sigma = -1;
  double x = 0;
  if (ArgCount == 3) {
    if (!args.Double(sigma)) return args.Error;
    if (sigma <= 0) return args.Fail(kNum);
  }
  if (!args.Double(x)) return args.Error;
  // Marks where the sample argument begins, so it can be evaluated twice and finally skipped. From
  // here on the list is moved directly and args no longer tracks it, so exits must go through
  // finish and not args.Fail.
  const std::int32_t start = list.SavePosition();
  // The sample is visited as a range, not intersected.
  const bool wasInside = state.InsideRangeFunction;
  state.InsideRangeFunction = true;
  // Puts the caller's range flag back, then returns to the start of the sample and flushes it. The
  // list thus ends just past the argument however far the evaluation got.
  const auto finish = [&](const TFormulaValue& result) {
    state.InsideRangeFunction = wasInside;
    list.RestorePosition(start);
    list.Flush();
    return result;
  };
  // Evaluates the sample from its start with the given aggregate. An empty return value means
  // success, with the sum and count in value; a result that is not an average becomes #VALUE!.
  const auto sample = [&](TBaseAggregate& aggregate, TAverageValue& value) -> TFormulaValue {
    list.RestorePosition(start);
    const TFormulaValue v = list.EvaluateToken(context, &aggregate, state, stack);
    if (v.IsError()) return v;
    if (!v.IsAverage()) return TFormulaValue(TErr::ErrValue);
    value = v.AsAverage();
    return {};
  };
  TAverageValue first;
  TVisitedAverage average;
  TFormulaValue error = sample(average, first);
  if (error.IsError()) return finish(error);
  // The sample must be a range; an array is refused.
  if (!average.Visited) return finish(TFormulaValue(TErr::ErrValue));
  if (first.Count == 0) return finish(TFormulaValue(TErr::ErrNA));
  const double n = static_cast<double>(first.Count);
  const double mean = first.Sum / n;
  if (sigma < 0) {
    // The second pass needs the mean from the first, which is why the sample is evaluated twice.
    // It sums squared differences from that mean; for 3, 5, 7 they are 4 + 0 + 4 = 8.
    TSquaredDiffAggregate squares(mean, false);
    TAverageValue second;
    error = sample(squares, second);
    if (error.IsError()) return finish(error);
    // The variance divides by the count less one, so a single value is not enough here. With sigma
    // supplied this branch is skipped and one value suffices.
    if (second.Count <= 1) return finish(TFormulaValue(TErr::ErrDiv0));
    const double s2 = second.Sum / static_cast<double>(second.Count - 1);
    // A sample of equal values has no spread and would make the final division fail; the negated
    // test catches NaN as well.
    if (!(s2 > 0)) return finish(TFormulaValue(TErr::ErrDiv0));
    sigma = std::sqrt(s2);
  }
  return finish(FiniteOrNum(1 - CalcCumulativeNormal(std::sqrt(n) * (mean - x) / sigma)));
}

}  // namespace tabulon
