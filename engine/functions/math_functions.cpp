/*
 * Computes the numeric worksheet functions. The Evaluate of each family takes its arguments off
 * the token list and hands plain numbers, or the elements of arrays one by one, to the Calc of the
 * concrete token; LOG, TRUNC, RAND and PI read the list themselves. Arguments come off the list
 * last first, and a call has to read or Flush all of its own, since what follows belongs to the
 * enclosing formula. Errors travel as values: an empty TFormulaValue from a reading helper means
 * success. Several-number calls borrow their vectors from a per-thread stock, so nested calls do
 * not overwrite each other.
 */
#include "engine/functions/math_functions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/functions/factorial.h"
#include "engine/functions/function_helpers.h"
#include "platform/rtl/random.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kMathNum{TErr::ErrNum};
const TFormulaValue kMathValue{TErr::ErrValue};

// Above this EXP overflows; below its negative counterpart it is 0.
constexpr double kExpMax = 709.782712893384;
constexpr double kExpMin = -745.1332191019411;

// 2^(E-49) for the binary exponent E of x inside the band where stray last bits are absorbed.
long double Tolerance(long double x) {
  // The negated test sends 0 and NaN to the zero tolerance as well, so ilogb sees only ordinary
  // numbers. For x = 3 the exponent is 1 and the tolerance 2^-48, about 3.6e-15, which is eight
  // steps between neighbouring doubles at that size.
  const long double a = std::fabs(x);
  if (!(a > 1e-20L && a < 1e20L)) return 0;
  return std::ldexp(1.0L, std::ilogb(static_cast<double>(x)) - 49);
}

double Sign(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

std::int32_t Rows(const TFormulaValueArray& a) { return GetArrayLength(a, 0); }
std::int32_t Cols(const TFormulaValueArray& a) { return GetArrayLength(a, 1); }

// The first element of an array argument, as a number; false when it does not convert.
bool FirstNumber(const TFormulaValueArray& array, bool dates1904, double& x) {
  // Only the top-left element counts, so LOG and TRUNC reduce an array argument to one number
  // instead of working element by element.
  return TBaseParsedToken::ExtToDouble(TBaseParsedToken::GetItem(array, 0, 0).ToSingleValue(), dates1904, x);
}

// The argument vectors of an n-argument number function, lent from a per-thread stock and given
// back on return, so that a call allocates nothing once the stock is warm; a nested call (an
// argument that is itself such a function) takes vectors of its own.
class TLentNumberArgs {
 public:
  // The set leaves the stock before any argument is evaluated; that is what keeps a nested call
  // from writing into the same vectors.
  TLentNumberArgs() {
    std::vector<std::unique_ptr<TArgs>>& stock = Stock();
    if (stock.empty()) {
      args_ = std::make_unique<TArgs>();
    } else {
      args_ = std::move(stock.back());
      stock.pop_back();
    }
  }
  ~TLentNumberArgs() {
    // Arrays are let go now, not when the vectors are next lent.
    args_->Grids.clear();
    std::vector<std::unique_ptr<TArgs>>& stock = Stock();
    // When the stock already holds kKept sets, this one stays in args_ and is freed with it.
    if (stock.size() < kKept) stock.push_back(std::move(args_));
  }
  TLentNumberArgs(const TLentNumberArgs&) = delete;
  TLentNumberArgs& operator=(const TLentNumberArgs&) = delete;

  // size zeros.
  std::vector<double>& Values(std::size_t size) {
    // Overwrites whatever the last borrower left behind. The reference is good only while this
    // object lives, as the set may be lent again afterwards.
    args_->Values.assign(size, 0.0);
    return args_->Values;
  }
  // size empty arrays.
  std::vector<TFormulaValueArray>& Grids(std::size_t size) {
    args_->Grids.clear();
    args_->Grids.resize(size);
    return args_->Grids;
  }

 private:
  struct TArgs {
    std::vector<double> Values;
    std::vector<TFormulaValueArray> Grids;
  };
  // Deeper nesting than this allocates as before.
  static constexpr std::size_t kKept = 16;
  static std::vector<std::unique_ptr<TArgs>>& Stock() {
    // One stock per thread, so lending and returning need no lock.
    thread_local std::vector<std::unique_ptr<TArgs>> stock;
    return stock;
  }
  std::unique_ptr<TArgs> args_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Families

TFormulaValue TOneDoubleArgToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                           TCalcState& state, TCalcStack stack) {
  double x = 0;
  TFormulaValueArray array;
  // Fills either x or array; a returned value that is not empty is the error to pass on.
  const TFormulaValue error = GetDoubleArgument(list, context, state, stack, x, array);
  if (error.HasValue()) return error;
  if (!array) return CheckedResult(Calc(context.Dates1904, x));
  TFormulaValueArray result = FormulaValueArrayCreate(Rows(array), Cols(array));
  for (std::int32_t r = 0; r < Rows(array); ++r) {
    for (std::int32_t c = 0; c < Cols(array); ++c) {
      double e = 0;
      // An element that cannot be read as a number skips Calc but does not end the loop, so one
      // bad cell leaves the others computed.
      if (!GetDoubleItem(result, array, r, c, e, context.Dates1904)) continue;
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          UnPackToFirstElement(GuardElement([&] { return Calc(context.Dates1904, e); })).ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TNDoubleArgToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  // A negative ArgCount would become a huge unsigned size, hence the lower bound of 0.
  const auto count = static_cast<std::size_t>(std::max(ArgCount, 0));
  TLentNumberArgs lent;
  // At least four slots, so that InitializeValues and Calc can reach an optional argument the
  // formula left out, such as v[2] in a call with one argument.
  std::vector<double>& values = lent.Values(std::max<std::size_t>(count, 4));
  // Defaults go in before the reading loop, which then overwrites the arguments that are present.
  InitializeValues(values);
  std::vector<TFormulaValueArray>& grids = lent.Grids(count);
  bool anyArray = false;
  // The arguments come last first; the error of the leftmost one is the answer.
  TFormulaValue firstError;
  // The loop goes on after an error so that every argument leaves the list. With errors in
  // arguments 0 and 2, the one from 2 is stored first and then replaced by the one from 0.
  for (std::int32_t i = ArgCount - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    TFormulaValue error = GetDoubleArgument(list, context, state, stack, values[k], grids[k]);
    if (error.HasValue()) {
      firstError = std::move(error);
      continue;
    }
    anyArray = anyArray || grids[k] != nullptr;
  }
  if (firstError.HasValue()) return firstError;
  if (!anyArray) return CheckedResult(Calc(values, context.Dates1904));

  std::int32_t rows = 1;
  std::int32_t cols = 1;
  for (const TFormulaValueArray& g : grids) {
    if (g) GetMaxArrayDim(TFormulaValue(g), rows, cols);
  }
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  // Plain numbers keep their place in this copy for every cell; only the slots of array arguments
  // are rewritten below.
  std::vector<double> element = values;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      bool ok = true;
      for (std::size_t k = 0; k < count && ok; ++k) {
        // Stops at the first argument whose element fails; the cell is then passed over without a
        // Calc.
        if (grids[k]) ok = GetDoubleItem(result, grids[k], r, c, element[k], context.Dates1904);
      }
      if (!ok) continue;
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          UnPackToFirstElement(GuardElement([&] { return Calc(element, context.Dates1904); }, TErr::ErrNum))
              .ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

// ---------------------------------------------------------------------------------------------
// One number

TFormulaValue TAbsToken::Calc(bool, double x) const { return std::fabs(x); }

TFormulaValue TExpToken::Calc(bool, double x) const {
  if (x > kExpMax) return kMathNum;
  if (x < kExpMin) return 0.0;
  return FiniteOrNum(std::exp(static_cast<long double>(x)));
}

// Rounds down rather than toward zero: INT(-2.5) is -3, where TRUNC gives -2.
TFormulaValue TIntToken::Calc(bool, double x) const { return std::floor(x); }

// Zero is refused together with the negatives, since its logarithm would be minus infinity.
TFormulaValue TLnToken::Calc(bool, double x) const {
  if (x <= 0) return kMathNum;
  return FiniteOrNum(std::log(static_cast<long double>(x)));
}

TFormulaValue TLog10Token::Calc(bool, double x) const {
  if (x <= 0) return kMathNum;
  return FiniteOrNum(std::log10(static_cast<long double>(x)));
}

TFormulaValue TSqrtToken::Calc(bool, double x) const {
  if (x < 0) return kMathNum;
  return std::sqrt(x);
}

TFormulaValue TSignToken::Calc(bool, double x) const { return Sign(x); }

TFormulaValue TFactToken::Calc(bool, double x) const {
  // Only the upper bound looks at the truncated number: FACT(170.9) is 170!, FACT(-0.5) #NUM!.
  if (x < 0) return kMathNum;
  const double n = std::trunc(x);
  if (n > 170) return kMathNum;
  // n lies between 0 and 170 here, so the narrowing cast loses nothing.
  return FiniteOrNum(Factorial(static_cast<std::int32_t>(n)));
}

TFormulaValue TRadiansToken::Calc(bool, double x) const {
  return FiniteOrNum(static_cast<long double>(x) * std::numbers::pi_v<long double> / 180);
}

TFormulaValue TDegreesToken::Calc(bool, double x) const {
  return FiniteOrNum(static_cast<long double>(x) * 180 / std::numbers::pi_v<long double>);
}

TFormulaValue TSinToken::Calc(bool, double x) const { return FiniteOrNum(std::sin(x)); }
TFormulaValue TCosToken::Calc(bool, double x) const { return FiniteOrNum(std::cos(x)); }
TFormulaValue TTanToken::Calc(bool, double x) const { return FiniteOrNum(std::tan(x)); }
TFormulaValue TAtanToken::Calc(bool, double x) const { return std::atan(x); }

TFormulaValue TAsinToken::Calc(bool, double x) const {
  if (x < -1 || x > 1) return kMathNum;
  return std::asin(x);
}

TFormulaValue TAcosToken::Calc(bool, double x) const {
  if (x < -1 || x > 1) return kMathNum;
  return std::acos(x);
}

TFormulaValue TSinhToken::Calc(bool, double x) const {
  return FiniteOrNum(std::sinh(static_cast<long double>(x)));
}
TFormulaValue TCoshToken::Calc(bool, double x) const {
  return FiniteOrNum(std::cosh(static_cast<long double>(x)));
}
TFormulaValue TTanhToken::Calc(bool, double x) const { return std::tanh(x); }

TFormulaValue TAsinhToken::Calc(bool, double x) const {
  const long double v = x;
  return FiniteOrNum(std::log(v + std::sqrt(v * v + 1)));
}

TFormulaValue TAcoshToken::Calc(bool, double x) const {
  if (x < 1) return kMathNum;
  // Two separate roots instead of sqrt(v * v - 1), which would lose digits to the square when v is
  // close to 1. At v = 1 the product is 0 and the result ln 1 = 0.
  const long double v = x;
  return FiniteOrNum(std::log(v + std::sqrt(v - 1) * std::sqrt(v + 1)));
}

TFormulaValue TAtanhToken::Calc(bool, double x) const {
  // Both ends are excluded because one of the two logarithms would be taken of 0. For x = 0.5 the
  // result is (ln 1.5 - ln 0.5) / 2, about 0.5493.
  if (x <= -1 || x >= 1) return kMathNum;
  const long double v = x;
  return FiniteOrNum((std::log(1 + v) - std::log(1 - v)) / 2);
}

TFormulaValue TBaseOddEvenToken::Calc(bool, double x) const {
  // The whole number comes first, then the parity step in the same direction: EVEN(2.1) goes to 3
  // and on to 4, ODD(-1.5) to -2 and on to -3. Zero counts as not negative, so ODD(0) is 1 while
  // EVEN(0) stays 0.
  double r = x > 0 ? std::ceil(x) : std::floor(x);
  if (AddOne(r)) r = r < 0 ? r - 1 : r + 1;
  return r;
}

// fmod keeps the sign of r, giving -1 for -3, so the test compares with 0 and not with 1.
bool TEvenToken::AddOne(double r) const { return std::fmod(std::trunc(r), 2) != 0; }
bool TOddToken::AddOne(double r) const { return std::fmod(std::trunc(r), 2) == 0; }

// ---------------------------------------------------------------------------------------------
// Several numbers

TFormulaValue TModToken::Calc(const std::vector<double>& v, bool) const {
  // Rounding the quotient down is what gives the result the divisor's sign: MOD(-3, 2) is -3 - 2 *
  // (-2) = 1, and MOD(3, -2) is 3 - (-2) * (-2) = -1.
  const long double n = v[0];
  const long double d = v[1];
  if (d == 0) return TFormulaValue(TErr::ErrDiv0);
  // The divisor's sign: n - d * INT(n / d).
  return FiniteOrNum(n - d * std::floor(n / d));
}

// No domain tests are made beforehand: a negative base with a fractional exponent yields NaN and 0
// with a negative exponent yields infinity, and both are left for FiniteOrNum to turn into #NUM!.
TFormulaValue TPowerFuncToken::Calc(const std::vector<double>& v, bool) const {
  return FiniteOrNum(std::pow(static_cast<long double>(v[0]), static_cast<long double>(v[1])));
}

// The rounding functions first take their argument to the 15 digits a cell shows, so that
// 0.049999999999999975 rounds as the 0.05 it displays.
TFormulaValue TRoundToken::Calc(const std::vector<double>& v, bool) const {
  return UpRound(To15Digits(v[0]), v[1]);
}

TFormulaValue TBaseRoundToken::Calc(const std::vector<double>& v, bool) const {
  const double x = To15Digits(v[0]);
  // Written as a negated range so that NaN is refused too; the clamp and the integer cast below
  // rely on that.
  if (!(v[1] >= -2147483648.0 && v[1] <= 2147483647.0)) return kMathNum;
  // Past these the scaled value is a whole number or 0 anyway.
  const auto digits = static_cast<std::int32_t>(std::clamp(std::trunc(v[1]), -330.0, 330.0));
  // Scales by ten one digit at a time and rounds at each step. ROUNDUP(3.14159, 2) goes through
  // 3.14159, 31.4159 and 314.159, whose rounded values are 4, 32 and 315, and returns 315 / 100 =
  // 3.15.
  if (digits >= 0) {
    long double value = x;
    long double r = DoRound(value);
    for (std::int32_t k = 0; k < digits; ++k) {
      // The scaled value is already whole, so x has no more digits to round. Returning x itself
      // avoids the error of scaling up and dividing back: ROUNDUP(2, 5) leaves at once with 2.
      if (r == value) return x;
      value *= 10;
      r = DoRound(value);
    }
    return FiniteOrNum(r / std::pow(10.0L, digits));
  }
  // Negative digits round to tens, hundreds and so on: ROUNDUP(1234, -2) turns 12.34 into 13 and
  // returns 1300.
  const long double scale = std::pow(10.0L, -digits);
  return FiniteOrNum(DoRound(x / scale) * scale);
}

// Away from zero, after pulling v back by the tolerance: 3.0000000000000004 less 3.6e-15 falls
// below 3, so its ceiling is 3 and not 4.
long double TRoundUpToken::DoRound(long double v) const {
  const long double t = Tolerance(v);
  return v > 0 ? std::ceil(v - t) : std::floor(v + t);
}

// Toward zero, after pushing v outward by the tolerance: 2.9999999999999996 passes 3 and gives 3
// instead of 2.
long double TRoundDownToken::DoRound(long double v) const {
  const long double t = Tolerance(v);
  return v > 0 ? std::floor(v + t) : std::ceil(v - t);
}

namespace {

// CEILING and FLOOR: multiples of the significance's magnitude, away from or toward zero.
TFormulaValue CeilingOrFloor(double x, double significance, bool ceiling) {
  // Only this mix of signs is refused; a negative x with a positive significance is handled below.
  if (x > 0 && significance < 0) return kMathNum;
  // Nothing is a multiple of 0 but 0: CEILING rounds to it, FLOOR has no multiple below.
  if (significance == 0 && x != 0 && !ceiling) return TFormulaValue(TErr::ErrDiv0);
  // Also keeps a zero significance away from the division that follows. FLOOR(0, 0) ends here with
  // 0.
  if (significance == 0 || x == 0) return 0.0;
  const long double q =
      std::fabs(static_cast<long double>(x)) / std::fabs(static_cast<long double>(significance));
  // True when a ceiling means a larger magnitude: x is positive, or both numbers are negative.
  // CEILING(-2.5, -2) has q = 1.25, takes 2 and gives -4, while CEILING(-2.5, 2) takes 1 and gives
  // -2. FLOOR gives -2 and -4 for the same pairs.
  const bool outward = significance < 0 || x > 0;
  const long double t = Tolerance(x);
  long double m = 0;
  if (ceiling) {
    m = outward ? std::ceil(q - t) : std::floor(q + t);
  } else {
    m = outward ? std::floor(q + t) : std::ceil(q - t);
  }
  // q and m are magnitudes, so the sign of x is put back here.
  return FiniteOrNum(Sign(x) * std::fabs(static_cast<long double>(significance)) * m);
}

}  // namespace

TFormulaValue TCeilingToken::Calc(const std::vector<double>& v, bool) const {
  return CeilingOrFloor(v[0], v[1], true);
}

TFormulaValue TFloorToken::Calc(const std::vector<double>& v, bool) const {
  return CeilingOrFloor(v[0], v[1], false);
}

TFormulaValue TAtan2Token::Calc(const std::vector<double>& v, bool) const {
  // The formula passes x before y, the reverse of std::atan2: ATAN2(0, 1) is pi / 2.
  const double x = v[0];
  const double y = v[1];
  // std::atan2 would answer 0 for the origin, so the error needs a test of its own.
  if (x == 0 && y == 0) return TFormulaValue(TErr::ErrDiv0);
  return std::atan2(y, x);
}

// Needs 0 <= k <= n, which the callers ensure. Multiplies (a + i) / i for i from 1 to b, taking
// the smaller count b to shorten the loop. For n = 5 and k = 2, a is 3 and b is 2: r starts at 4
// and becomes 4 * 5 / 2 = 10.
double TCombinToken::Combin(std::int64_t n, std::int64_t k) {
  if (k == 0 || k == n) return 1;
  const std::int64_t a = std::max(k, n - k);
  const std::int64_t b = std::min(k, n - k);
  long double r = static_cast<long double>(a) + 1;
  for (std::int64_t i = 2; i <= b; ++i) {
    r = r * static_cast<long double>(a + i) / static_cast<long double>(i);
    // Every factor is at least 2 because i never exceeds a, so a value past the double range
    // cannot come back. Leaving here also bounds the loop to roughly a thousand rounds even when b
    // is in the billions.
    if (!std::isfinite(static_cast<double>(r))) return static_cast<double>(r);
  }
  return static_cast<double>(r);
}

TFormulaValue TBasePermutCombinToken::Calc(const std::vector<double>& v, bool) const {
  const double n = std::trunc(v[0]);
  const double k = std::trunc(v[1]);
  if (n < 0 || k < 0 || n < k) return kMathNum;
  // Stays below the largest 64-bit integer, about 9.223e18, so the casts on the next line are
  // defined.
  if (n >= 9.2e18) return kMathNum;
  const double combin = TCombinToken::Combin(static_cast<std::int64_t>(n), static_cast<std::int64_t>(k));
  if (DoCombin()) return FiniteOrNum(combin);
  // The number of permutations is at least k!, and 171! is already beyond a double. The test also
  // keeps Factorial within 0 to 170.
  if (k > 170) return kMathNum;
  // Orders each combination in k! ways: PERMUT(5, 2) is 10 * 2 = 20.
  return FiniteOrNum(static_cast<long double>(combin) * Factorial(static_cast<std::int32_t>(k)));
}

// ---------------------------------------------------------------------------------------------
// Own classes

TFormulaValue TLogToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  // The base is the second argument and so comes off the list first; 10 stands when it is omitted.
  double base = 10;
  double x = 0;
  TFormulaValueArray array;
  if (ArgCount >= 2) {
    const TFormulaValue error = GetDoubleArgument(list, context, state, stack, base, array);
    if (error.HasValue()) {
      // The number has not been read yet, so it is skipped to leave the list at the end of this
      // call.
      list.Flush();
      return error;
    }
    if (array && !FirstNumber(array, context.Dates1904, base)) {
      list.Flush();
      return kMathValue;
    }
  }
  const TFormulaValue error = GetDoubleArgument(list, context, state, stack, x, array);
  if (error.HasValue()) return error;
  if (array && !FirstNumber(array, context.Dates1904, x)) return kMathValue;
  // Base 1 is refused because its logarithm, the divisor below, is 0.
  if (x <= 0 || base <= 0 || base == 1) return kMathNum;
  return FiniteOrNum(std::log(static_cast<long double>(x)) / std::log(static_cast<long double>(base)));
}

TFormulaValue TTruncToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  double digits = 0;
  double x = 0;
  TFormulaValueArray array;
  if (ArgCount >= 2) {
    const TFormulaValue error = GetDoubleArgument(list, context, state, stack, digits, array);
    if (error.HasValue()) {
      list.Flush();
      return error;
    }
    if (array && !FirstNumber(array, context.Dates1904, digits)) {
      list.Flush();
      return kMathValue;
    }
  }
  const TFormulaValue error = GetDoubleArgument(list, context, state, stack, x, array);
  if (error.HasValue()) return error;
  if (array && !FirstNumber(array, context.Dates1904, x)) return kMathValue;
  // Clamping before truncating keeps the sign and drops the fraction: 2.9 digits count as 2, and
  // 40 as 15.
  const double d = std::trunc(std::clamp(digits, -15.0, 15.0));
  // Working on the magnitude makes floor cut toward zero for negative numbers too; Sign(x)
  // restores the direction.
  const double a = std::fabs(x);
  if (d >= 0) {
    // In doubles, as the stored number reads: TRUNC(0.3, 1) is 0.3.
    const double factor = std::round(std::pow(10.0, d) * 10000);
    // For TRUNC(-3.14159, 2) the factor is 1000000: 3141590 / 10000 is 314.159, floor leaves 314,
    // and 314 / 1000000 * 10000 gives 3.14, returned as -3.14.
    return FiniteOrNum(Sign(x) * std::floor(a * factor / 10000) / factor * 10000);
  }
  // Whole tens, hundreds...: TRUNC(123456, -5) is 100000.
  const double step = std::pow(10.0, -d);
  return FiniteOrNum(Sign(x) * std::floor(a / step) * step);
}

TFormulaValue TRandToken::Evaluate(TParsedTokenList& list, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                   TCalcStack) {
  // The arguments do not affect the result but still have to leave the list.
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
  return rtl::Random();
}

TFormulaValue TPiToken::Evaluate(TParsedTokenList& list, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                                 TCalcStack) {
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
  return std::numbers::pi;
}

}  // namespace tabulon
