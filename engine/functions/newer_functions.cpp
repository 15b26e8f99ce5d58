/*
 * Computes later additions to the worksheet functions: rounding to a multiple, AGGREGATE, day and
 * week counts, bit operations, reciprocal trigonometry, counting with repetition and the unit
 * matrix. Most tokens supply only a Calc that receives numbers already read and returns a value or
 * an error. AGGREGATE and the bit operations read the token list themselves, where arguments come
 * last first and the list has to end up behind the whole call on every path. The file-local
 * helpers Snap, Shift, ExpPair and Counts hold the range and precision rules that several
 * functions share.
 */
#include "engine/functions/newer_functions.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/core/tbn_date_time.h"
#include "engine/functions/function_helpers.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kNewerNum{TErr::ErrNum};
const TFormulaValue kNewerValue{TErr::ErrValue};
const TFormulaValue kDiv0{TErr::ErrDiv0};

// Quotients this close to a whole number count as it, so 0.3 / 0.1 does not step past 3.
long double Snap(long double q) {
  // The allowance is relative, a * 2^-49, so it grows with the quotient. A tiny quotient never
  // snaps to 0, because its distance from 0 is its full size; a ceiling still takes it to 1.
  const long double r = std::nearbyint(q);
  const long double a = std::fabs(q);
  if (a > 1e-20L && a < 1e15L && std::fabs(q - r) <= std::ldexp(a, -49)) return r;
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rounding to a multiple

void TCeilingFloorPresToken::InitializeValues(std::vector<double>& values) const {
  // Significance 1 and mode 0 apply when the formula omits them. The several-number Evaluate calls
  // this before reading arguments and provides at least four slots, so index 2 exists even for a
  // single argument.
  values[1] = 1;
  values[2] = 0;
}

TFormulaValue TCeilingFloorPresToken::Round(double x, double significance, bool ceiling, bool awayFromZero) {
  // A zero significance gives 0 here, not the #DIV/0! that FLOOR returns for a nonzero number.
  if (significance == 0 || x == 0) return 0.0;
  // Only the magnitude of the significance counts; the quotient keeps the sign of x, so ceil and
  // floor work along the number line.
  const long double s = std::fabs(static_cast<long double>(significance));
  const long double q = Snap(static_cast<long double>(x) / s);
  // The flag reverses the direction for negative x only. CEILING.MATH(-5.5, 2) has q = -2.75 and
  // gives -4; with mode 1 it takes the floor, -3, and gives -6. For a floor the flag therefore
  // leads toward zero: FLOOR.MATH(-5.5, 2, 1) is -4.
  const bool up = (x < 0 && awayFromZero) ? !ceiling : ceiling;
  const long double m = up ? std::ceil(q) : std::floor(q);
  // A whole multiple of zero keeps no sign.
  return FiniteOrNum(m == 0 ? 0.0L : m * s);
}

TCeilingPreciseToken::TCeilingPreciseToken(std::int32_t argCount, std::int32_t id,
                                           const TFunctionParams& params)
    : TCeilingFloorPresToken(argCount, id, params),
      IsIsoCeiling(params.FunctionData != nullptr && params.FunctionData->Index() == 514) {}

// Negative numbers move toward zero whatever the sign of the significance: -4.3 with -2 has q =
// -2.15, rounds to -2 and gives -4.
TFormulaValue TCeilingPreciseToken::Calc(const std::vector<double>& v, bool) const {
  return Round(v[0], v[1], true, false);
}

TFormulaValue TFloorPreciseToken::Calc(const std::vector<double>& v, bool) const {
  return Round(v[0], v[1], false, false);
}

// Any nonzero mode switches the direction for negative numbers, not just 1.
TFormulaValue TCeilingMathToken::Calc(const std::vector<double>& v, bool) const {
  return Round(v[0], v[1], true, v[2] != 0);
}

TFormulaValue TFloorMathToken::Calc(const std::vector<double>& v, bool) const {
  return Round(v[0], v[1], false, v[2] != 0);
}

// ---------------------------------------------------------------------------------------------
// AGGREGATE

TFormulaValue TAggregateToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  // The data arguments come off the list before the options and the function number, yet can only
  // be evaluated once both are known. So their position is saved, they are skipped, the two
  // numbers are read, and the list is then set back to the data.
  const std::int32_t dataStart = list.SavePosition();
  FlushParams(list);
  // Returns an empty value on success and the error otherwise; an array is refused with #VALUE!.
  const auto readNumber = [&](std::int32_t& number) {
    const TFormulaValue v = list.EvaluateToken(context, state, stack);
    if (v.IsError()) return v;
    TErr error = TErr::ErrValue;
    if (v.IsArray() || !GetUInt(v.ToSingleValue(), number, error)) return TFormulaValue(error);
    return TFormulaValue();
  };
  std::int32_t options = 0;
  TFormulaValue failure = readNumber(options);
  if (!failure.HasValue() && options > 7) failure = kNewerValue;
  if (failure.HasValue()) {
    // The function number is still unread at this point and has to be skipped. When reading it
    // fails further down, nothing is left to skip.
    list.Flush();
    return failure;
  }
  std::int32_t functionNumber = 0;
  failure = readNumber(functionNumber);
  if (failure.HasValue()) return failure;
  // This is the end of the call's tokens, so the returns before the rewind leave the list where
  // the caller expects it.
  const std::int32_t afterNumber = list.SavePosition();
  if (functionNumber < 1 || functionNumber > 19) return kNewerValue;

  list.RestorePosition(dataStart);
  // The flags go into a copy, so they hold for this calculation only and do not leak into the rest
  // of the formula.
  const std::unique_ptr<TCalcState> aggregateState = state.Clone();
  // Options 0 to 3 ignore nested subtotals, odd ones hidden rows, and 2, 3, 6 and 7 errors. Option
  // 5 thus skips hidden rows only, and option 3 all three kinds.
  aggregateState->IgnoreSubtotals = options <= 3;
  aggregateState->IgnoreHiddenRows = options % 2 == 1;
  aggregateState->IgnoreErrors = options == 2 || options == 3 || options == 6 || options == 7;
  const TFormulaValue result = CalcAggregate(functionNumber, list, context, *aggregateState, stack);
  // Back behind the function number, wherever reading the data left the list.
  list.RestorePosition(afterNumber);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Dates

TFormulaValue TDaysToken::Calc(const std::vector<double>& v, bool) const {
  if (v[0] < 0 || v[1] < 0) return kNewerNum;
  // Times of day are dropped from each date before subtracting: 10.9 and 8.1 give 2. The result is
  // negative when the first date is the earlier one.
  return FiniteOrNum(std::trunc(v[0]) - std::trunc(v[1]));
}

// Moves to the Thursday of the same week and counts weeks in that day's year. Day 44927, Sunday
// 2023-01-01, has weekday 6, so its Thursday is 44924, 2022-12-29, and the answer is week 52 of
// 2022.
std::int32_t TIsoWeekNumToken::WeekNumber(double day) {
  const double d = std::floor(day);
  // Day 0 (1899-12-30) was a Saturday; Monday counts 0.
  const double weekday = std::fmod(std::fmod(d + 5, 7) + 7, 7);
  // The week belongs to the year of its Thursday.
  const double thursday = d - weekday + 3;
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  rtl::DecodeDate(thursday, year, month, dayOfMonth);
  rtl::TDateTime january1 = 0;
  rtl::TryEncodeDate(year, 1, 1, january1);
  // The year's first Thursday lies 0 to 6 days after January 1, which the division turns into 0
  // and the added 1 into week 1.
  return static_cast<std::int32_t>((thursday - january1) / 7) + 1;
}

TFormulaValue TIsoWeekNumToken::Calc(bool dates1904, double x) const {
  if (x < 0) return kNewerNum;
  double dt = 0;
  // Converts from the workbook's date system first, because WeekNumber relies on day 0 being
  // 1899-12-30.
  if (!TTbnDateTime::TryFromOADate(dates1904, x, dt)) return kNewerNum;
  // A week reaching past the calendar's last day has no year to count in.
  if (std::floor(dt) + 3 >= TTbnDateTime::MaxDate) return kNewerNum;
  return static_cast<double>(WeekNumber(dt));
}

// ---------------------------------------------------------------------------------------------
// Bits

TFormulaValue TBaseBitOpToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  std::int64_t values[2] = {0, 0};
  TFormulaValueArray grids[2];
  for (std::int32_t i = ArgCount - 1; i >= 0; --i) {
    // Each argument has its own range and its own rule on fractions, and the element loop below
    // applies the same limits.
    const TLimits& limits = Limits[i];
    const TFormulaValue error = GetLongArgument(list, context, state, stack, limits.AllowFraction,
                                                limits.Minimum, limits.Maximum, values[i], grids[i]);
    if (error.HasValue()) {
      // Skips the i arguments still unread. As reading stops here, an error in the last argument
      // wins over one in the first, the opposite of the several-number family.
      for (std::int32_t skip = 0; skip < i; ++skip) list.Flush();
      return error;
    }
  }
  if (!grids[0] && !grids[1]) return Calc(values[0], values[1]);

  TFormulaValueArray first = grids[0];
  TFormulaValueArray second = grids[1];
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  SetupArray(first, second, TFormulaValue(static_cast<double>(values[0])),
             TFormulaValue(static_cast<double>(values[1])), rows, cols);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      std::int64_t a = 0;
      std::int64_t b = 0;
      // An element that fails its limits skips Calc and leaves the other cells to be computed.
      if (!GetLongItem(Limits[0].AllowFraction, result, first, Limits[0].Minimum, Limits[0].Maximum, r, c, a))
        continue;
      if (!GetLongItem(Limits[1].AllowFraction, result, second, Limits[1].Minimum, Limits[1].Maximum, r, c,
                       b))
        continue;
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = Calc(a, b).ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

namespace {

// Moves left for a positive count, right (unsigned) for a negative one; both stay below 2^102.
TFormulaValue Shift(std::int64_t number, std::int64_t count) {
  // The left shift scales a double, since an integer shift could run past 64 bits; Shift(5, 2) is
  // 20. The right shift drops the low bits, so Shift(13, -2) is 3, and needs a count of less than
  // 64.
  const auto n = static_cast<double>(number);
  return count >= 0 ? std::ldexp(n, static_cast<int>(count))
                    : static_cast<double>(static_cast<std::uint64_t>(number) >> static_cast<int>(-count));
}

}  // namespace

TFormulaValue TBitAndToken::Calc(std::int64_t a, std::int64_t b) const { return static_cast<double>(a & b); }
TFormulaValue TBitOrToken::Calc(std::int64_t a, std::int64_t b) const { return static_cast<double>(a | b); }
TFormulaValue TBitXorToken::Calc(std::int64_t a, std::int64_t b) const { return static_cast<double>(a ^ b); }
TFormulaValue TBitLShiftToken::Calc(std::int64_t a, std::int64_t b) const { return Shift(a, b); }
// Negating the count lets both functions share Shift: BITRSHIFT(4, -1) moves left and gives 8.
TFormulaValue TBitRShiftToken::Calc(std::int64_t a, std::int64_t b) const { return Shift(a, -b); }

// ---------------------------------------------------------------------------------------------
// Reciprocal trigonometry

TFormulaValue TCotToken::Calc(bool, double x) const {
  const double t = std::tan(x);
  if (!std::isfinite(t)) return kNewerNum;
  // Tested before dividing, so that COT(0) is #DIV/0! and not the #NUM! of an infinite result.
  if (t == 0) return kDiv0;
  return FiniteOrNum(1 / t);
}

TFormulaValue TACotToken::Calc(bool, double x) const {
  const double a = std::atan(x);
  if (!std::isfinite(a)) return kNewerNum;
  // Subtracting from pi / 2 keeps the result between 0 and pi: ACOT(-1) is 3 * pi / 4, where the
  // arctangent of 1 / x would give -pi / 4.
  return std::numbers::pi / 2 - a;
}

namespace {

// exp(x) and exp(-x); false when either overflows.
bool ExpPair(double x, long double& e, long double& f) {
  if (std::fabs(x) > 709.782712893384) return false;
  e = std::exp(static_cast<long double>(x));
  f = std::exp(-static_cast<long double>(x));
  return true;
}

}  // namespace

TFormulaValue TCothToken::Calc(bool, double x) const {
  long double e = 0;
  long double f = 0;
  if (!ExpPair(x, e, f)) return kNewerNum;
  // The two are equal at x = 0 and also for x so small that both round to 1; the difference below
  // would then be 0.
  if (e == f) return kDiv0;
  return FiniteOrNum((e + f) / (e - f));
}

TFormulaValue TACothToken::Calc(bool, double x) const {
  // Outside this band v + 1 and v - 1 have the same sign, so the logarithm gets a positive number.
  // ACOTH(2) is ln(3) / 2, about 0.5493.
  if (std::fabs(x) <= 1) return kNewerNum;
  const long double v = x;
  return FiniteOrNum(std::log((v + 1) / (v - 1)) / 2);
}

TFormulaValue TCscToken::Calc(bool, double x) const {
  const double s = std::sin(x);
  if (!std::isfinite(s)) return kNewerNum;
  if (s == 0) return kDiv0;
  return FiniteOrNum(1 / s);
}

TFormulaValue TCscHToken::Calc(bool, double x) const {
  long double e = 0;
  long double f = 0;
  if (!ExpPair(x, e, f)) return kNewerNum;
  if (e == f) return kDiv0;
  return FiniteOrNum(2 / (e - f));
}

TFormulaValue TSecToken::Calc(bool, double x) const {
  const double c = std::cos(x);
  if (!std::isfinite(c)) return kNewerNum;
  if (c == 0) return kDiv0;
  return FiniteOrNum(1 / c);
}

TFormulaValue TSecHToken::Calc(bool, double x) const {
  long double e = 0;
  long double f = 0;
  if (!ExpPair(x, e, f)) return kNewerNum;
  if (e + f == 0) return kDiv0;
  return FiniteOrNum(2 / (e + f));
}

// ---------------------------------------------------------------------------------------------
// Counting

namespace {

// Both counts truncated to 32-bit integers; false with the error otherwise.
bool Counts(const std::vector<double>& v, std::int64_t& n, std::int64_t& k, TFormulaValue& error) {
  // Truncation comes before the sign test, so -0.5 counts as 0 here, unlike in FACT.
  const double a = std::trunc(v[0]);
  const double b = std::trunc(v[1]);
  // The negated form refuses NaN as well. Holding both counts to 32 bits also means that n + k - 1
  // in COMBINA cannot overflow 64 bits.
  if (!(a >= -2147483648.0 && a <= 2147483647.0 && b >= -2147483648.0 && b <= 2147483647.0)) {
    error = kNewerNum;
    return false;
  }
  if (a < 0 || b < 0) {
    error = kNewerNum;
    return false;
  }
  n = static_cast<std::int64_t>(a);
  k = static_cast<std::int64_t>(b);
  return true;
}

}  // namespace

TFormulaValue TCombinaToken::Calc(const std::vector<double>& v, bool) const {
  std::int64_t n = 0;
  std::int64_t k = 0;
  TFormulaValue error;
  if (!Counts(v, n, k, error)) return error;
  // Handled apart because n - 1 would be negative: nothing can be chosen from an empty set except
  // nothing, which is one way.
  if (n == 0) return k == 0 ? TFormulaValue(1.0) : kNewerNum;
  // Choosing k of n with repetition equals choosing n - 1 of n + k - 1 without: COMBINA(4, 3) is
  // C(6, 3) = 20.
  return FiniteOrNum(TCombinToken::Combin(n + k - 1, n - 1));
}

TFormulaValue TPermutationaToken::Calc(const std::vector<double>& v, bool) const {
  std::int64_t n = 0;
  std::int64_t k = 0;
  TFormulaValue error;
  if (!Counts(v, n, k, error)) return error;
  // Each of the k places can take any of n items, so PERMUTATIONA(3, 2) is 9. pow gives 1 when
  // both counts are 0.
  return FiniteOrNum(std::pow(static_cast<long double>(n), static_cast<long double>(k)));
}

TFormulaValue TMUnitToken::Calc(bool, double x) const {
  // Compared before truncation, so 1000.5 is already too large. The limit also bounds the n * n
  // cells allocated below.
  if (x > 1000) return TFormulaValue(TErr::ErrNA);
  const double d = std::trunc(x);
  // Catches 0, negatives and NaN, and a size such as 0.9 that truncates to 0.
  if (!(d > 0)) return kNewerValue;
  const auto n = static_cast<std::int32_t>(d);
  TFormulaValueArray result = FormulaValueArrayCreate(n, n);
  for (std::int32_t r = 0; r < n; ++r) {
    for (std::int32_t c = 0; c < n; ++c)
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          TSingleFormulaValue(r == c ? 1.0 : 0.0);
  }
  // The result is a whole array even for a single number. When the size itself comes from an
  // array, the one-number Evaluate keeps only the first element of each matrix.
  return UnPack(TFormulaValue(result));
}

}  // namespace tabulon
