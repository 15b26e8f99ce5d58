// Small arithmetic and interest-rate add-ins.
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/functions/addin_functions.h"
#include "engine/functions/factorial.h"
#include "platform/rtl/random.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Reads params[0..count) as numbers; false with the first failure's error.
template <std::size_t N>
bool ReadNumbers(TExcelFile* xls, TAddinParams params, std::array<double, N>& values, TErr& error) {
  // The count comes from the array's size, not from params, so the caller must have checked that
  // at least N parameters exist. SERIESSUM uses this to read the first three of its four.
  for (std::size_t i = 0; i < N; ++i)
    if (!TUserDefinedFunction::TryGetDouble(xls, params[i], values[i], error)) return false;
  return true;
}

// Both numbers of a function of exactly two.
bool ReadTwo(TExcelFile* xls, TAddinParams params, double& a, double& b, TErr& error) {
  if (!TUserDefinedFunction::CheckParameters(params, 2, error)) return false;
  std::array<double, 2> v{};
  if (!ReadNumbers(xls, params, v, error)) return false;
  a = v[0];
  b = v[1];
  return true;
}

bool ReadOne(TExcelFile* xls, TAddinParams params, double& a, TErr& error) {
  if (!TUserDefinedFunction::CheckParameters(params, 1, error)) return false;
  return TUserDefinedFunction::TryGetDouble(xls, params[0], a, error);
}

// DELTA and GESTEP: a number and an optional second one, 0 when absent.
bool ReadOneOrTwo(TExcelFile* xls, TAddinParams params, double& a, double& b, TErr& error) {
  // CheckParameters can only demand one exact count, so it is asked for none and the range of one
  // to two is tested after it. An error value among too many arguments is therefore reported ahead
  // of #VALUE!.
  if (!TUserDefinedFunction::CheckParameters(params, -1, error)) return false;
  if (params.empty() || params.size() > 2) {
    error = TErr::ErrValue;
    return false;
  }
  b = 0;
  if (!TUserDefinedFunction::TryGetDouble(xls, params[0], a, error)) return false;
  return params.size() < 2 || TUserDefinedFunction::TryGetDouble(xls, params[1], b, error);
}

// ISODD and ISEVEN: the remainder of the truncated number, with the sign of the number.
double Remainder2(double x) { return std::floor(std::fmod(std::trunc(x), 2)); }

// 10^ceiling(log10 f): the power of ten the fraction's denominator is written in.
bool DollarParts(double dollar, double fraction, double& f, double& whole, double& power, TErr& error) {
  // The denominator is floored before it is tested: 16.9 counts as 16, 0.5 becomes 0 and gives
  // #DIV/0!, and -0.5 becomes -1 and gives #NUM!. Past these tests f is at least 1, which keeps
  // the logarithm valid.
  f = std::floor(fraction);
  if (f < 0) {
    error = TErr::ErrNum;
    return false;
  }
  if (f == 0) {
    error = TErr::ErrDiv0;
    return false;
  }
  // Truncating toward zero leaves a remainder with the sign of dollar, so negative prices mirror
  // positive ones.
  whole = std::trunc(dollar);
  // For 16 the logarithm is about 1.2, rounded up to 2, so the power is 100; for 8 it is 10.
  power = std::pow(10.0, std::ceil(std::log10(f)));
  return true;
}

// Multiplies every second number down to 2 or 3: 7 gives 7 * 5 * 3 = 105 and 6 gives 48. For 0 and
// 1 the loop does not run and the result is 1.
double CalcDoubleFact(double n) {
  double product = 1;
  for (auto k = static_cast<std::int32_t>(n); k > 1; k -= 2) product *= k;
  return product;
}

class TGcdAgg : public TGcdLcmAgg {
 public:
  static double CalcGcd(double a, double b) {
    // The remainder of whole numbers in floating point is exact, also past 2^63 where a running
    // LCM can reach and a 64-bit integer would not hold it.
    while (a != 0 && b != 0) {
      // 12 and 18 go to 12 and 6, then to 0 and 6, giving 6. Equal numbers take the else branch
      // and leave a as the result. If one number is 0 the other is returned.
      if (a > b)
        a = std::fmod(a, b);
      else
        b = std::fmod(b, a);
    }
    return a == 0 ? b : a;
  }
  double Calc(double a, double b) const override { return CalcGcd(a, b); }
};

class TLcmAgg : public TGcdLcmAgg {
 public:
  // The divisor is 0 only when both numbers are, which is answered with 0 to avoid dividing by it.
  // 4 and 6 give 24 / 2 = 12.
  double Calc(double a, double b) const override {
    const double g = TGcdAgg::CalcGcd(a, b);
    return g == 0 ? 0 : a * b / g;
  }
};

// Gathers the sum and the product of factorials, then divides the factorial of the sum by that
// product: 2, 3 and 4 give 9! / (2 * 6 * 24) = 1260.
class TMultinomialAgg : public IUserDefinedFunctionAggregator {
 public:
  // An out-of-range number is only remembered, and reading goes on. An error value in a later cell
  // can then still stop the read and be reported instead of #NUM!. The limit is 170 because 171!
  // no longer fits a double.
  bool Process(double x, TErr&) override {
    if (x < 0 || x > 170) {
      invalid_ = true;
    } else if (!invalid_) {
      sum_ += std::floor(x);
      product_ *= Factorial(static_cast<std::int32_t>(x));
    }
    return true;
  }
  TFormulaValue Get_Value() const {
    if (invalid_) return TFormulaValue(TErr::ErrNum);
    if (product_ == 0) return TFormulaValue(TErr::ErrDiv0);
    // Each number may be in range while the sum is not: 100 and 100 give #NUM!.
    if (sum_ > 170) return TFormulaValue(TErr::ErrNum);
    return TFormulaValue(Factorial(static_cast<std::int32_t>(sum_)) / product_);
  }

 private:
  double sum_ = 0;
  double product_ = 1;
  bool invalid_ = false;
};

// Keeps the values in reading order, which SERIESSUM relies on to match coefficients with
// exponents.
class TNumberList : public IUserDefinedFunctionAggregator {
 public:
  bool Process(double value, TErr&) override {
    Values.push_back(value);
    return true;
  }
  std::vector<double> Values;
};

// Adds coefficient * x^(n + i * m) for the i-th coefficient, counted from 0. With x = 2, n = 1, m
// = 2 and coefficients 3 and 4 that is 3 * 2 + 4 * 8 = 38.
class TSeriesSumAgg : public IUserDefinedFunctionAggregator {
 public:
  TSeriesSumAgg(double x, double n, double m) : x_(x), n_(n), m_(m) {}
  bool Process(double coefficient, TErr&) override {
    const double e = n_ + index_ * m_;
    double term = 0;
    // A negative base has no real power for a fractional exponent, so such a term counts as 0.
    if (!(x_ < 0 && e != std::trunc(e))) {
      term = std::pow(x_, e) * coefficient;
      // Catches an infinite power times a zero coefficient, as with x = 0 and exponent -1, which
      // would otherwise turn the whole sum into NaN.
      if (std::isnan(term)) term = 0;
    }
    sum_ += term;
    // The index advances even when the term was dropped, so later coefficients keep their
    // exponents.
    index_ += 1;
    return true;
  }
  TFormulaValue Get_Value() const {
    // No coefficient arrives when, for example, the range lies wholly below the sheet's last row.
    if (index_ == 0) return TFormulaValue(TErr::ErrNA);
    return NumberResult(sum_);
  }

 private:
  double x_, n_, m_;
  double sum_ = 0;
  double index_ = 0;
};

}  // namespace

// The fraction is cut off first, so 3.7 is odd. The test is against 0 rather than 1 because the
// remainder of -3 is -1.
TFormulaValue TIsOddImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double x = 0;
  if (!ReadOne(arguments.Xls, params, x, error)) return TFormulaValue(error);
  return TFormulaValue(Remainder2(x) != 0);
}

TFormulaValue TIsEvenImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double x = 0;
  if (!ReadOne(arguments.Xls, params, x, error)) return TFormulaValue(error);
  return TFormulaValue(Remainder2(x) == 0);
}

// The comparison is exact, without tolerance, and a lone number is compared with 0.
TFormulaValue TDeltaImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double a = 0, b = 0;
  if (!ReadOneOrTwo(arguments.Xls, params, a, b, error)) return TFormulaValue(error);
  return TFormulaValue(a == b ? 1.0 : 0.0);
}

TFormulaValue TGeStepImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double a = 0, b = 0;
  if (!ReadOneOrTwo(arguments.Xls, params, a, b, error)) return TFormulaValue(error);
  return TFormulaValue(a >= b ? 1.0 : 0.0);
}

// Reads the digits after the point as a count of fractions: 1.02 in sixteenths is 1 + 0.02 * 100 /
// 16 = 1.125.
TFormulaValue TDollarDeImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double dollar = 0, fraction = 0, f = 0, whole = 0, power = 0;
  if (!ReadTwo(arguments.Xls, params, dollar, fraction, error) ||
      !DollarParts(dollar, fraction, f, whole, power, error))
    return TFormulaValue(error);
  return NumberResult((dollar - whole) * power / f + whole);
}

// The inverse of the conversion above: 1.125 in sixteenths is 1 + 0.125 * 16 / 100 = 1.02.
TFormulaValue TDollarFrImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double dollar = 0, fraction = 0, f = 0, whole = 0, power = 0;
  if (!ReadTwo(arguments.Xls, params, dollar, fraction, error) ||
      !DollarParts(dollar, fraction, f, whole, power, error))
    return TFormulaValue(error);
  return NumberResult((dollar - whole) * f / power + whole);
}

TFormulaValue TEffectImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double r = 0, n = 0;
  if (!ReadTwo(arguments.Xls, params, r, n, error)) return TFormulaValue(error);
  // Floored before the test, so 12.9 periods count as 12 and 0.5 becomes 0 and is refused. A rate
  // of 0.12 over 12 periods gives 1.01^12 - 1, about 0.1268.
  n = std::floor(n);
  if (r <= 0 || n < 1) return TFormulaValue(TErr::ErrNum);
  return NumberResult(std::pow(1 + r / n, n) - 1);
}

TFormulaValue TNominalImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double r = 0, n = 0;
  if (!ReadTwo(arguments.Xls, params, r, n, error)) return TFormulaValue(error);
  n = std::floor(n);
  if (r <= 0 || n < 1) return TFormulaValue(TErr::ErrNum);
  // Undoes the compounding of TEffectImpl by taking the n-th root of 1 + r, then scales the rate
  // per period back up by n.
  return NumberResult((std::pow(1 + r, 1 / n) - 1) * n);
}

TFormulaValue TFactDoubleImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double x = 0;
  if (!ReadOne(arguments.Xls, params, x, error)) return TFormulaValue(error);
  const double n = std::floor(x);
  // 300 is the last number whose double factorial fits a double, at about 8.2e307. Values from -1
  // up to but not including 0 floor to -1 and give 1.
  if (n < -1 || n > 300) return TFormulaValue(TErr::ErrNum);
  if (n == -1) return TFormulaValue(1.0);
  return TFormulaValue(CalcDoubleFact(n));
}

// Numbers above 2^53 are refused because doubles no longer hold every whole number there. Like
// TMultinomialAgg, it notes a bad number and reads on, so that a later error value takes
// precedence.
bool TGcdLcmAgg::Process(double x, TTbnFormulaErrorValue&) {
  if (x < 0 || x > 9007199254740992.0) {
    invalid_ = true;
    return true;
  }
  // The first number starts the result instead of being combined with the initial 0, which would
  // hold an LCM at 0 for good.
  if (!hasValue_) {
    value_ = std::floor(x);
    hasValue_ = true;
  } else {
    value_ = Calc(value_, std::floor(x));
  }
  return true;
}

TFormulaValue TGcdLcmAgg::Get_Value() const {
  if (invalid_ || !hasValue_) return TFormulaValue(TErr::ErrNum);
  return NumberResult(value_);
}

std::unique_ptr<TGcdLcmAgg> TGcdImpl::CreateAgg() const { return std::make_unique<TGcdAgg>(); }
std::unique_ptr<TGcdLcmAgg> TLcmImpl::CreateAgg() const { return std::make_unique<TLcmAgg>(); }

// Shared by GCD and LCM, which differ only in the aggregator that CreateAgg supplies. Each call
// gets a new one, so no running value carries over.
TFormulaValue TBaseGCDLCM::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.empty()) return TFormulaValue(TErr::ErrNA);
  const std::unique_ptr<TGcdLcmAgg> agg = CreateAgg();
  if (!TryGetDoubleList(arguments.Xls, params, 0, -1, error, *agg)) return TFormulaValue(error);
  return agg->Get_Value();
}

TFormulaValue TMRoundImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double number = 0, multiple = 0;
  if (!ReadTwo(arguments.Xls, params, number, multiple, error)) return TFormulaValue(error);
  // Zero is settled before the signs are compared, since 0 with a negative multiple would
  // otherwise count as a sign mismatch and give #NUM!.
  if (number == 0 || multiple == 0) return TFormulaValue(0.0);
  if ((number < 0) != (multiple < 0)) return TFormulaValue(TErr::ErrNum);
  const double q = number / multiple;
  const double whole = std::floor(q);
  // An exact half, within the same-value tolerance, goes up.
  const double fraction = q - whole;
  // A quotient meant to be 6.5 may come out as 6.4999999999999, which plain rounding would take to
  // 6; the tolerance, which grows with the quotient, makes it 7. Equal signs keep the quotient
  // from being negative, so going up moves away from zero for negative pairs too.
  const double rounded =
      std::fabs(fraction - 0.5) <= 1e-12 * std::fmax(1.0, std::fabs(q)) ? whole + 1 : std::round(q);
  return NumberResult(rounded * multiple);
}

TFormulaValue TMultinomialImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.empty()) return TFormulaValue(TErr::ErrNA);
  TMultinomialAgg agg;
  if (!TryGetDoubleList(arguments.Xls, params, 0, -1, error, agg)) return TFormulaValue(error);
  return agg.Get_Value();
}

TFormulaValue TQuotientImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double numerator = 0, denominator = 0;
  if (!ReadTwo(arguments.Xls, params, numerator, denominator, error)) return TFormulaValue(error);
  if (denominator == 0) return TFormulaValue(TErr::ErrDiv0);
  // Truncation drops the fraction toward zero: -7 and 2 give -3, not -4.
  return NumberResult(std::trunc(numerator / denominator));
}

TFormulaValue TRandBetweenImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double bottom = 0, top = 0;
  if (!ReadTwo(arguments.Xls, params, bottom, top, error)) return TFormulaValue(error);
  // The bounds are truncated before they are compared, so 1.9 and 1.2 both become 1 and are
  // accepted.
  bottom = std::trunc(bottom);
  top = std::trunc(top);
  if (top < bottom) return TFormulaValue(TErr::ErrNum);
  // A whole number with both bounds possible.
  return NumberResult(std::floor(rtl::Random() * (top - bottom + 1)) + bottom);
}

TFormulaValue TSeriesSumImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, 4, error)) return TFormulaValue(error);
  // The coefficients are read first: their failure wins over one of x, n or m.
  TNumberList coefficients;
  // Only the fourth argument holds coefficients. They are buffered because the aggregator needs x,
  // n and m at construction, and those are read later.
  if (!TryGetDoubleList(arguments.Xls, params, 3, 4, error, coefficients)) return TFormulaValue(error);
  std::array<double, 3> xnm{};
  if (!ReadNumbers(arguments.Xls, params, xnm, error)) return TFormulaValue(error);
  TSeriesSumAgg agg(xnm[0], xnm[1], xnm[2]);
  // The result can be ignored, as this aggregator's Process returns true for every coefficient.
  for (double c : coefficients.Values) agg.Process(c, error);
  return agg.Get_Value();
}

TFormulaValue TSqrtPiImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  double x = 0;
  if (!ReadOne(arguments.Xls, params, x, error)) return TFormulaValue(error);
  // Tested before the root, which would give NaN for a negative number.
  if (x < 0) return TFormulaValue(TErr::ErrNum);
  return NumberResult(std::sqrt(std::numbers::pi * x));
}

}  // namespace tabulon
