/*
 * Computes statistics that depend on the order of their data: median, mode, kth largest or
 * smallest, percentiles, percent ranks, ranks and frequency counts. Most tokens evaluate an
 * argument with a visitor passed along: a range feeds its numbers to the visitor directly, an
 * array comes back as a value and is fed through AggArray, and a single typed value is left to the
 * token. RANK resolves its reference to addresses and walks the cells itself. Arguments are read
 * from the list last to first, and a token that stops early must flush those left, or the
 * enclosing formula would go on from the wrong place.
 */
#include "engine/functions/statistics_order.h"

#include <algorithm>
#include <cmath>

#include "engine/core/address.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/statistics_walk.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Dates take part through their serial number. Text and logical elements are left out, and
// OrderNumberOf may only be called after this test has passed.
bool IsOrderNumberElement(const TSingleFormulaValue& v) { return v.IsNumber() || v.IsDateTime(); }
double OrderNumberOf(const TSingleFormulaValue& v) { return v.IsNumber() ? v.AsNumber() : v.AsDateTime(); }

// Sets InsideRangeFunction while a statistic reads its data and puts the previous value back on
// every way out, exceptions included. Saving the old value instead of writing false keeps nested
// calls right: an inner MEDIAN must not clear the flag its outer function still needs.
class TInsideOrderStatistic {
 public:
  explicit TInsideOrderStatistic(TCalcState& state) : state_(state), saved_(state.InsideRangeFunction) {
    state.InsideRangeFunction = true;
  }
  ~TInsideOrderStatistic() { state_.InsideRangeFunction = saved_; }
  // A copy would restore the flag a second time, possibly after someone else had set it.
  TInsideOrderStatistic(const TInsideOrderStatistic&) = delete;
  TInsideOrderStatistic& operator=(const TInsideOrderStatistic&) = delete;

 private:
  TCalcState& state_;
  bool saved_;
};

// Moves the list past arguments that will not be evaluated, so that it ends where a full
// evaluation would have left it.
void OrderSkip(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// Errors of either side of a union, else Empty: the visitor holds what was collected.
TFormulaValue JoinVisited(const TFormulaValue& value1, const TFormulaValue& value2) {
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  return {};
}

// Number cells of a range, offered one by one; an error cell ends the visit with it.
template <class Take>
TFormulaValue VisitNumbers(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                           std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                           TCalcState& state, TCalcStack stack, Take&& take) {
  // Stays empty unless an error cell is met, so callers tell success from failure by IsError().
  // Numbers offered before the error have already reached the visitor.
  TFormulaValue error;
  WalkStoredCells(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                  [&](TCellValueKind kind, double x, std::int32_t errorCode) {
                    if (kind == TCellValueKind::Error) {
                      error = TFormulaValue(static_cast<TErr>(errorCode));
                      // Returning false stops the walk, so the first error cell met is the one
                      // reported.
                      return false;
                    }
                    // Text and logical cells fall through here and are skipped without ending the
                    // walk.
                    if (kind == TCellValueKind::Number || kind == TCellValueKind::DateTime) take(x);
                    return true;
                  });
  return error;
}

// Each element of an array argument: f(element) gives the result element.
template <class F>
TFormulaValue OrderElementWise(const TFormulaValue& array, F&& f) {
  // The result takes the shape of the argument. An error from f lands in its own element, so one
  // bad element does not spoil the others.
  const std::int32_t rows = array.GetLength(0);
  const std::int32_t cols = array.GetLength(1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      const TFormulaValue v = f(array.GetItems(r, c));
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = v.ToSingleValue();
    }
  }
  return TFormulaValue(result);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Visitors

TFormulaValue TMedianAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                    std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                    std::int32_t col2, TCalcState& state, TCalcStack stack) {
  return VisitNumbers(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                      [this](double x) { Values.push_back(x); });
}

TFormulaValue TMedianAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  return JoinVisited(value1, value2);
}

TFormulaValue TMedianAggregate::AggArray(TFormulaValueArray values) {
  // A null array counts as one without elements, not as an error.
  if (!values) return {};
  for (const auto& row : *values) {
    for (const TSingleFormulaValue& v : row) {
      // Stops at the first error in row order; the values collected so far are of no use to the
      // caller then.
      if (v.IsError()) return TFormulaValue(v.AsError());
      if (IsOrderNumberElement(v)) Values.push_back(OrderNumberOf(v));
    }
  }
  return {};
}

// Keeps at most K values, best first, so the kth best is simply the last one and the data need not
// be stored or sorted as a whole. With K = 2 and IsLarge, 5, 9, 7, 7 leave {5}, {9, 5}, {9, 7} and
// {9, 7}. Duplicates take places of their own: 9, 9, 5 keep {9, 9}. K must be at least 1,
// otherwise Best.back() would be read from an empty vector; ReadK sees to that.
void TMaxMinKAggregate::Offer(double v) {
  const auto better = [this](double a, double b) { return IsLarge ? a > b : a < b; };
  if (static_cast<std::int64_t>(Best.size()) >= K) {
    // A value equal to the worst kept one changes nothing.
    if (!better(v, Best.back())) return;
    // Dropping the worst value before the insertion keeps the size at K.
    Best.pop_back();
  }
  // The upper bound under the same comparison keeps the order intact and puts an equal value after
  // those already there.
  Best.insert(std::upper_bound(Best.begin(), Best.end(), v, better), v);
}

TFormulaValue TMaxMinKAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // Set before the walk, so that a range without numbers still counts as visited and is not taken
  // for a typed value.
  Visited = true;
  return VisitNumbers(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                      [this](double x) { Offer(x); });
}

TFormulaValue TMaxMinKAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  Visited = true;
  return JoinVisited(value1, value2);
}

TFormulaValue TMaxMinKAggregate::AggArray(TFormulaValueArray values) {
  Visited = true;
  if (!values) return {};
  for (const auto& row : *values) {
    for (const TSingleFormulaValue& v : row) {
      if (IsOrderNumberElement(v)) Offer(OrderNumberOf(v));
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Tokens

TFormulaValue TMedianToken::GetArray(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                     TCalcState& state, TCalcStack stack, std::vector<double>& values,
                                     bool typedLogicals) {
  // Must be in place before the arguments are evaluated, since they are evaluated under the shared
  // state.
  const TInsideOrderStatistic inside(state);
  TMedianAggregate collector;
  for (std::int32_t i = 0; i < count; ++i) {
    // A range leaves its numbers in the collector and comes back empty; an array or typed value
    // comes back as itself.
    TFormulaValue value = list.EvaluateToken(context, &collector, state, stack);
    if (value.IsArray()) value = collector.AggArray(value.Items);
    // Empty means the visitor has already taken the numbers, or there was nothing to take.
    // Converting such a value would risk counting something twice.
    if (!value.IsError() && !value.IsEmpty()) {
      // A typed value: numbers count (logicals too when asked), text takes no part.
      value = ConvertToAllowedObject(value, context.Dates1904);
      if (value.IsNumber()) {
        collector.Values.push_back(value.AsNumber());
        continue;
      }
      if (typedLogicals && value.IsBoolean()) {
        collector.Values.push_back(value.AsBoolean() ? 1.0 : 0.0);
        continue;
      }
    }
    if (value.IsError()) {
      // Arguments 0 to i have been read, so count - 1 - i remain: a failure in the second of four
      // leaves 2 to flush.
      OrderSkip(list, count - 1 - i);
      return value;
    }
  }
  // Callers rely on this: after a non-error result values holds at least one number, so they may
  // use size() - 1 and index 0 freely.
  if (collector.Values.empty()) return TFormulaValue(TErr::ErrNum);
  // The output is written only on success; after an error the caller's vector is untouched.
  values = std::move(collector.Values);
  // Ascending order is part of the result: the median and percentiles index into it and the mode
  // looks for runs of equal values.
  std::sort(values.begin(), values.end());
  return {};
}

TFormulaValue TMedianToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  return CalcMedian(ArgCount, list, context, state, stack);
}

TFormulaValue TMedianToken::CalcMedian(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                       TCalcState& state, TCalcStack stack) {
  std::vector<double> values;
  // The last argument makes typed logicals count as 1 or 0.
  const TFormulaValue error = GetArray(count, list, context, state, stack, values, true);
  if (error.IsError()) return error;
  const std::size_t n = values.size();
  // Index of the lower middle value. Five values give m = 2, the middle one; four give m = 1, so
  // the values at 1 and 2 are averaged. n is at least 1 here, so n - 1 cannot wrap.
  const std::size_t m = (n - 1) / 2;
  if (n % 2 == 1) return values[m];
  return (values[m] + values[m + 1]) / 2;
}

TFormulaValue TModeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  return CalcMode(ArgCount, list, context, state, stack);
}

TFormulaValue TModeToken::CalcMode(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                   TCalcState& state, TCalcStack stack) {
  std::vector<double> values;
  const TFormulaValue error = TMedianToken::GetArray(count, list, context, state, stack, values);
  if (error.IsError()) return error;
  return CalcMode(values);
}

// Finds the longest run of equal values in one scan. The input must be sorted, or equal values
// would not be neighbours and would be counted as separate runs.
TFormulaValue TModeToken::CalcMode(const std::vector<double>& sorted) {
  std::size_t bestLength = 1;
  double best = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    // Strictly greater, so on a tie the earlier run wins, which is the smallest value: 1, 2, 2, 3,
    // 3 gives 2.
    if (j - i > bestLength) {
      bestLength = j - i;
      best = sorted[i];
    }
    // Jumps to the start of the next run, so each element is compared only a constant number of
    // times.
    i = j;
  }
  // No value occurs twice, or there are no values at all.
  if (bestLength <= 1) return TFormulaValue(TErr::ErrNA);
  return best;
}

namespace {

// LARGE or SMALL of the data argument for one k.
TFormulaValue CalcSmallLarge(std::int32_t k, bool isLarge, TParsedTokenList& list, TWorkbookInfo& context,
                             TCalcState& state, TCalcStack stack) {
  const TInsideOrderStatistic inside(state);
  // k must already have passed ReadK.
  TMaxMinKAggregate best(k, isLarge);
  TFormulaValue value = list.EvaluateToken(context, &best, state, stack);
  if (value.IsArray()) value = best.AggArray(value.Items);
  if (value.IsError()) return value;
  // Tells a range, union or array, whose numbers are in Best, from a typed value, which never
  // reached the visitor.
  if (best.Visited) {
    // With fewer than k numbers the last kept value would be a lower place than the one asked for.
    if (static_cast<std::int64_t>(best.Best.size()) < k) return TFormulaValue(TErr::ErrNum);
    return best.Best.back();
  }
  // A single typed value is its own largest and smallest.
  if (k != 1) return TFormulaValue(TErr::ErrNum);
  const TSingleFormulaValue single = value.ToSingleValue();
  if (single.IsNumber() || single.IsDateTime()) return OrderNumberOf(single);
  if (single.IsBoolean()) return single.AsBoolean() ? 1.0 : 0.0;
  double x = 0;
  // Typed text is accepted when it converts to a number, whereas text inside a range or array is
  // skipped.
  if (single.IsString() && TBaseParsedToken::GetDoubleSlow(single.AsString(), context.Dates1904, x)) return x;
  return TFormulaValue(TErr::ErrValue);
}

// k as LARGE and SMALL read it: #NUM! below 1.
bool ReadK(const TSingleFormulaValue& v, std::int32_t& k, TFormulaValue& error) {
  // Used when the conversion fails without setting a more specific code.
  TErr code = TErr::ErrValue;
  if (v.IsError()) {
    error = TFormulaValue(v.AsError());
    return false;
  }
  if (!TBaseParsedToken::GetInt(v, k, code)) {
    error = TFormulaValue(code);
    return false;
  }
  if (k <= 0) {
    error = TFormulaValue(TErr::ErrNum);
    return false;
  }
  return true;
}

}  // namespace

TFormulaValue TSmallLargeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  return Calc(IsLarge, list, context, state, stack);
}

TFormulaValue TSmallLargeToken::Calc(bool isLarge, TParsedTokenList& list, TWorkbookInfo& context,
                                     TCalcState& state, TCalcStack stack) {
  // k is the last argument and so comes first; the data argument is still in the list after it.
  const TFormulaValue kValue = list.EvaluateToken(context, state, stack);
  if (kValue.IsError()) {
    OrderSkip(list, 1);
    return kValue;
  }
  if (!kValue.IsArray()) {
    std::int32_t k = 0;
    TFormulaValue error;
    if (!ReadK(kValue.ToSingleValue(), k, error)) {
      OrderSkip(list, 1);
      return error;
    }
    return CalcSmallLarge(k, isLarge, list, context, state, stack);
  }
  // One result per k; the data argument is read again for each.
  const std::int32_t start = list.SavePosition();
  const TFormulaValue result = OrderElementWise(kValue, [&](const TSingleFormulaValue& element) {
    std::int32_t k = 0;
    TFormulaValue error;
    if (!ReadK(element, k, error)) return error;
    // The previous element has moved the list past the data, so it has to go back before each
    // evaluation.
    list.RestorePosition(start);
    return CalcSmallLarge(k, isLarge, list, context, state, stack);
  });
  // Where the list stands now depends on the elements: a rejected k reads no data and an empty
  // array reads none at all. Going back to the start and flushing once ends past the data in every
  // case.
  list.RestorePosition(start);
  OrderSkip(list, 1);
  return result;
}

TFormulaValue TPercentileToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  return CalcPercentile(IsQuartile, IsExclusive, list, context, state, stack);
}

TFormulaValue TPercentileToken::CalcPercentile(bool isQuartile, bool isExclusive, TParsedTokenList& list,
                                               TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  const TFormulaValue pValue = list.EvaluateToken(context, state, stack);
  if (pValue.IsError()) {
    OrderSkip(list, 1);
    return pValue;
  }
  std::vector<double> values;
  // The data is collected and sorted once, then shared by all elements of an array of p.
  const TFormulaValue error = TMedianToken::GetArray(1, list, context, state, stack, values);
  if (error.IsError()) return error;
  const auto one = [&](const TSingleFormulaValue& element) {
    // Errors and unreadable elements become the result of that element only.
    if (element.IsError()) return TFormulaValue(element.AsError());
    double p = 0;
    if (!GetDouble(element, context.Dates1904, p)) return TFormulaValue(TErr::ErrValue);
    return CalcPercentile(isQuartile, isExclusive, values, p);
  };
  if (pValue.IsArray()) return OrderElementWise(pValue, one);
  return one(pValue.ToSingleValue());
}

// Finds a fractional, zero-based position h in the sorted data and interpolates between its
// neighbours. For 1, 2, 3, 4 and p = 0.25 the inclusive form has h = 3 * 0.25 = 0.75 and gives
// 1.75; the exclusive form has h = 5 * 0.25 - 1 = 0.25 and gives 1.25. The data must be sorted and
// not empty.
TFormulaValue TPercentileToken::CalcPercentile(bool isQuartile, bool isExclusive,
                                               const std::vector<double>& sorted, double p) {
  if (isQuartile) {
    std::int32_t q = 0;
    TErr code = TErr::ErrNum;
    // The quartile number must convert to an integer from 0 to 4; quartile 3 then becomes p =
    // 0.75.
    if (!GetUInt(TSingleFormulaValue(p), q, code) || q > 4) return TFormulaValue(TErr::ErrNum);
    p = q / 4.0;
  }
  // Written as a negated range test so that a NaN is refused too.
  if (!(p >= 0 && p <= 1)) return TFormulaValue(TErr::ErrNum);
  const double n = static_cast<double>(sorted.size());
  double h = 0;
  if (isExclusive) {
    // Outside 1 / (n + 1) to n / (n + 1) the position would fall before the first or after the
    // last value. With four values p must lie between 0.2 and 0.8.
    if (p == 0 || p == 1 || p < 1 / (n + 1) || p > n / (n + 1)) return TFormulaValue(TErr::ErrNum);
    h = (n + 1) * p - 1;
  } else {
    h = (n - 1) * p;
  }
  const double i = std::trunc(h);
  const auto at = static_cast<std::size_t>(i);
  // At the top end there is no right neighbour: inclusive p = 1 gives h = n - 1, and the last
  // value is returned without reading past the vector.
  if (at + 1 >= sorted.size()) return sorted[std::min(at, sorted.size() - 1)];
  return sorted[at] + (h - i) * (sorted[at + 1] - sorted[at]);
}

// ---------------------------------------------------------------------------------------------
// PERCENTRANK

void TPercentRankValue::Add(double v, double x) {
  ++Count;
  if (v < x) {
    ++CountBelow;
    if (!HasLower || v > Lower) Lower = v;
    HasLower = true;
  } else if (v == x) {
    Lower = Upper = x;
    HasLower = HasUpper = true;
  } else {
    if (!HasUpper || v < Upper) Upper = v;
    HasUpper = true;
  }
}

TFormulaValue TPercentRankValue::CalcPercentRank(double x) const {
  // Both bounds are set only if x equals a value or lies between two of them; outside the data
  // there is no rank.
  if (!HasLower || !HasUpper) return TFormulaValue(TErr::ErrNA);
  // A single value sets both bounds only when it equals x. It is answered here because Count - 1
  // would be a zero divisor.
  if (Count == 1 && CountBelow == 0) return 1.0;
  if (Count < 2) return TFormulaValue(TErr::ErrNA);
  const double n1 = static_cast<double>(Count - 1);
  // The rank is the share of values below x among the others, so duplicates of x share one rank.
  double r = static_cast<double>(CountBelow) / n1;
  // False for an exact match, where both bounds are x. For 1, 2, 4, 5 and x = 3, two values lie
  // below: r starts at 2/3, the lower neighbour 2 has rank 1/3, and half the gap is taken off,
  // leaving 0.5.
  if (Upper > Lower) {
    // x lies between two data values: step back linearly from the rank of the upper one.
    r -= (r - static_cast<double>(CountBelow - 1) / n1) * (Upper - x) / (Upper - Lower);
  }
  return r;
}

TFormulaValue TPercentRankAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                         std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                         std::int32_t col2, TCalcState& state, TCalcStack stack) {
  Visited = true;
  WalkStoredCells(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                  [this](TCellValueKind kind, double v, std::int32_t) {
                    if (kind == TCellValueKind::Number || kind == TCellValueKind::DateTime) Result.Add(v, X);
                    return true;
                  });
  return {};
}

TFormulaValue TPercentRankAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2,
                                               bool) {
  Visited = true;
  return JoinVisited(value1, value2);
}

TFormulaValue TPercentRankAggregate::AggArray(TFormulaValueArray values) {
  Visited = true;
  if (!values) return {};
  for (const auto& row : *values) {
    for (const TSingleFormulaValue& v : row) {
      if (IsOrderNumberElement(v)) Result.Add(OrderNumberOf(v), X);
    }
  }
  return {};
}

TFormulaValue TPercentRankToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  // Three digits apply when the third argument is absent.
  std::int32_t significance = 3;
  std::int32_t left = ArgCount;
  if (ArgCount == 3) {
    const TFormulaValue s = list.EvaluateToken(context, state, stack);
    // left counts the arguments still unread, so each early return flushes exactly those.
    --left;
    TErr code = TErr::ErrValue;
    if (s.IsError() || !GetInt(s.ToSingleValue(), significance, code)) {
      OrderSkip(list, left);
      return s.IsError() ? s : TFormulaValue(code);
    }
    if (significance < 1) {
      OrderSkip(list, left);
      return TFormulaValue(TErr::ErrNum);
    }
  }
  const TFormulaValue xValue = list.EvaluateToken(context, state, stack);
  --left;
  double x = 0;
  if (xValue.IsError() || !GetDouble(xValue, context.Dates1904, x)) {
    OrderSkip(list, left);
    return xValue.IsError() ? xValue : TFormulaValue(TErr::ErrValue);
  }
  // Comes after the significance and x have been read, so only the data argument is evaluated with
  // the flag set.
  const TInsideOrderStatistic inside(state);
  TPercentRankAggregate ranks(x);
  TFormulaValue data = list.EvaluateToken(context, &ranks, state, stack);
  if (data.IsArray()) data = ranks.AggArray(data.Items);
  if (data.IsError()) return data;
  // A typed single value or an empty one never reaches the visitor, so there is nothing to rank
  // against.
  if (!ranks.Visited) return TFormulaValue(TErr::ErrNA);
  const TFormulaValue r = ranks.Result.CalcPercentRank(x);
  if (r.IsError()) return r;
  // With three digits f is 1000, so 2/3 becomes floor(666.67) / 1000 = 0.666.
  const double f = std::pow(10.0, significance);
  // A very large significance, such as 400, overflows the power to infinity.
  if (!std::isfinite(f) || f == 0) return TFormulaValue(TErr::ErrDiv0);
  // Truncated, not rounded, to the significant digits.
  return std::floor(r.AsNumber() * f) / f;
}

// ---------------------------------------------------------------------------------------------
// RANK

TFormulaValue TRankToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  // Zero ranks from the largest value down; any other number ranks from the smallest up.
  std::int32_t order = 0;
  std::int32_t left = ArgCount;
  if (ArgCount == 3) {
    const TFormulaValue o = list.EvaluateToken(context, state, stack);
    --left;
    TErr code = TErr::ErrValue;
    if (o.IsError() || !GetInt(o.ToSingleValue(), order, code)) {
      OrderSkip(list, left);
      return o.IsError() ? o : TFormulaValue(code);
    }
  }
  TAddressArray areas;
  TFormulaValueArray array;
  // The data must be a reference, since its cells are walked below; an array is turned into #N/A.
  // areas receives the corners in pairs, one pair per area of a union.
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, areas, array, TErr::ErrNA, false, false, false);
  --left;
  if (code != kNoError || array) {
    OrderSkip(list, left);
    return TFormulaValue(code != kNoError ? static_cast<TErr>(code) : TErr::ErrNA);
  }
  // A range needs both of its corners.
  if (areas.size() < 2) {
    OrderSkip(list, left);
    return TFormulaValue(TErr::ErrRef);
  }
  const TFormulaValue numberValue = list.EvaluateToken(context, state, stack);
  double number = 0;
  if (numberValue.IsError()) return numberValue;
  if (!GetDouble(numberValue, context.Dates1904, number)) return TFormulaValue(TErr::ErrValue);
  // Every stored cell counts, hidden or not.
  const std::unique_ptr<TCalcState> plain = state.Clone();
  plain->IgnoreHiddenRows = false;
  plain->IgnoreErrors = false;
  // Starts at 1 and grows with each value that beats the number. For 9, 7, 7, 5 in order 0, both
  // 7s get rank 2 and 5 gets rank 4.
  std::int64_t rank = 1;
  bool found = false;
  // Steps over corner pairs. rank and found live outside the loop, so the areas of a union are
  // ranked as one set of data.
  for (std::size_t i = 0; i + 1 < areas.size(); i += 2) {
    const TAddress& a = areas[i];
    const TAddress& b = areas[i + 1];
    // Both corners must lie on one sheet of one workbook, so a range across sheets gives #REF!.
    if (a.Sheet != b.Sheet || a.Xls != b.Xls || a.BookName != b.BookName) return TFormulaValue(TErr::ErrRef);
    if (!a.BookName.empty() || (a.Xls != nullptr && a.Xls != context.Xls)) {
      context.AddUnsupported(TUnsupportedKind::Function, u"RANK");
      RaiseFormulaNotSupported(u"RANK over another workbook");
    }
    WalkStoredCells(context, a.Sheet, b.Sheet, a.Row, a.Col, b.Row, b.Col, *plain, stack,
                    [&](TCellValueKind kind, double v, std::int32_t) {
                      if (kind != TCellValueKind::Number && kind != TCellValueKind::DateTime) return true;
                      // Compared exactly, without a tolerance.
                      if (v == number) found = true;
                      if (order == 0 ? v > number : v < number) ++rank;
                      return true;
                    });
  }
  // A number that is not itself in the data has no rank, even if it lies between two values.
  if (!found) return TFormulaValue(TErr::ErrNA);
  return static_cast<double>(rank);
}

// ---------------------------------------------------------------------------------------------
// FREQUENCY

std::unique_ptr<TFrequencyAggregate> TFrequencyAggregate::CreateNew(const TFormulaValueArray& bins) {
  auto result = std::make_unique<TFrequencyAggregate>();
  if (bins) {
    for (const auto& row : *bins) {
      for (const TSingleFormulaValue& v : row) {
        if (v.IsError()) return nullptr;
        if (IsOrderNumberElement(v))
          result->Bins.push_back(
              TDoubleInt{OrderNumberOf(v), static_cast<std::int32_t>(result->Bins.size())});
      }
    }
  }
  // Without numeric limits a single limit of 0 is used, so lower_bound has something to search and
  // the result has two counts: up to 0 and above it.
  if (result->Bins.empty()) result->Bins.push_back(TDoubleInt{0, 0});
  // Equal limits keep their given order, so the first given of them takes the counts.
  std::stable_sort(result->Bins.begin(), result->Bins.end(),
                   [](const TDoubleInt& a, const TDoubleInt& b) { return a.Value < b.Value; });
  // One count more than there are limits, for the values above the highest.
  result->Counts.assign(result->Bins.size() + 1, 0);
  return result;
}

void TFrequencyAggregate::Count(double v) {
  // Finds the first limit not below v, so a limit includes its own value. With limits 10, 5 as
  // given, 5 counts at index 1, 7 at index 0 and 12 in the extra last place.
  const auto at = std::lower_bound(Bins.begin(), Bins.end(), v,
                                   [](const TDoubleInt& bin, double value) { return bin.Value < value; });
  if (at == Bins.end()) {
    ++Counts.back();
  } else {
    // Index is the limit's given place, not its place after sorting.
    ++Counts[static_cast<std::size_t>(at->Index)];
  }
}

TFormulaValue TFrequencyAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                       std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                       std::int32_t col2, TCalcState& state, TCalcStack stack) {
  const TFormulaValue error = VisitNumbers(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                                           [this](double x) { Count(x); });
  if (error.IsError()) return error;
  // The average value is only a marker that the data was counted; Evaluate would otherwise take
  // the result for a typed value.
  return TAverageValue::Create();
}

TFormulaValue TFrequencyAggregate::AggValues(const TFormulaValue&, const TFormulaValue&, bool) {
  // Makes a union as data argument end in #N/A.
  return TFormulaValue(TErr::ErrNA);
}

TFormulaValue TFrequencyAggregate::AggArray(TFormulaValueArray values) {
  if (values) {
    for (const auto& row : *values) {
      for (const TSingleFormulaValue& v : row) {
        if (v.IsError()) return TFormulaValue(v.AsError());
        if (IsOrderNumberElement(v)) Count(OrderNumberOf(v));
      }
    }
  }
  return TAverageValue::Create();
}

TFormulaValue TFrequencyToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  const TInsideOrderStatistic inside(state);
  // The bins are the last argument and come first. They must be complete before the data is read,
  // because the visitor is built from them and counts as it goes.
  const TFormulaValue binsValue = list.EvaluateToken(context, TArrayAggregate::Instance(), state, stack);
  TFormulaValueArray bins;
  if (binsValue.IsArray()) {
    bins = binsValue.Items;
  } else {
    // A single limit is wrapped as a 1 by 1 array, so CreateNew deals with one form only.
    bins = FormulaValueArrayCreate(1, 1);
    (*bins)[0][0] = binsValue.ToSingleValue();
  }
  const std::unique_ptr<TFrequencyAggregate> counter = TFrequencyAggregate::CreateNew(bins);
  if (counter == nullptr) {
    OrderSkip(list, 1);
    return TFormulaValue(TErr::ErrNA);
  }
  TFormulaValue data = list.EvaluateToken(context, counter.get(), state, stack);
  // Afterwards data is an average marker, an error or a typed value.
  if (data.IsArray()) data = counter->AggArray(data.Items);
  if (data.IsError()) return data;
  if (!data.IsAverage()) {
    // A single typed number is counted too.
    double x = 0;
    const TSingleFormulaValue single = data.ToSingleValue();
    // Typed text and logicals are not converted here, unlike in LARGE and SMALL.
    if (!IsOrderNumberElement(single)) return TFormulaValue(TErr::ErrNA);
    x = OrderNumberOf(single);
    counter->Count(x);
  }
  // The result is one column with a row per count, the last row holding the values above every
  // limit.
  TFormulaValueArray result = FormulaValueArrayCreate(static_cast<std::int32_t>(counter->Counts.size()), 1);
  for (std::size_t i = 0; i < counter->Counts.size(); ++i)
    (*result)[i][0] = TSingleFormulaValue(static_cast<double>(counter->Counts[i]));
  return TFormulaValue(result);
}

}  // namespace tabulon
