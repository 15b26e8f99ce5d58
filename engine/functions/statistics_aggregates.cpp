/*
 * Computes variance, standard deviation, kurtosis, skewness, squared and mean deviations, and
 * geometric and harmonic means from formula arguments. A token evaluates its arguments one by one,
 * passing an aggregate as the policy; a range then comes back as a TAverageValue, a running sum
 * with its count, while arrays and typed values are folded in by the token's loop. Statistics
 * about a mean evaluate the same arguments again: the first pass finds the mean, and later passes
 * use aggregates built with it. TPasses rewinds the token list between passes and leaves it past
 * the arguments at the end, and TInsideStatistic holds a state flag set meanwhile.
 */
#include "engine/functions/statistics_aggregates.h"

#include <cmath>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/function_helpers.h"
#include "engine/functions/statistics_walk.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Dates count as numbers; text, logicals and empty elements do not.
bool IsNumberElement(const TSingleFormulaValue& v) { return v.IsNumber() || v.IsDateTime(); }
// Call this for a value known to be a number or a date: whatever is not a number is read as a
// date.
double NumberOf(const TSingleFormulaValue& v) { return v.IsNumber() ? v.AsNumber() : v.AsDateTime(); }

// References met while the statistic evaluates its arguments are visited, not intersected.
class TInsideStatistic {
 public:
  // The old flag is saved before it is set, so a statistic nested in another one puts back true,
  // not false.
  explicit TInsideStatistic(TCalcState& state) : state_(state), saved_(state.InsideRangeFunction) {
    state.InsideRangeFunction = true;
  }
  // Being a destructor, this also runs on early returns and when an evaluation throws.
  ~TInsideStatistic() { state_.InsideRangeFunction = saved_; }
  // A copy would restore the flag a second time, possibly while another statistic still needs it
  // set.
  TInsideStatistic(const TInsideStatistic&) = delete;
  TInsideStatistic& operator=(const TInsideStatistic&) = delete;

 private:
  TCalcState& state_;
  bool saved_;
};

// Runs passes over the same count arguments: each pass starts where the first did, and when the
// statistic is done the list stands past all of them whichever pass ended early.
class TPasses {
 public:
  // The start position is read here, so the object must be created before the first argument is
  // evaluated.
  TPasses(TParsedTokenList& list, std::int32_t count)
      : list_(list), count_(count), start_(list.SavePosition()) {}
  void Restart() { list_.RestorePosition(start_); }
  // Goes back to the start and flushes count_ arguments, so the final position does not depend on
  // how far the last pass came. Each exit after the object is created should return through here,
  // or the enclosing formula would read on from the wrong token.
  TFormulaValue Finish(const TFormulaValue& result) {
    list_.RestorePosition(start_);
    for (std::int32_t i = 0; i < count_; ++i) list_.Flush();
    return result;
  }

 private:
  TParsedTokenList& list_;
  std::int32_t count_;
  std::int32_t start_;
};

// Passes over arguments without evaluating them. A loop that stops at index i has count - 1 - i
// left: with 5 arguments and a failure at i = 1, 3 are flushed.
void Skip(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// The loop of the variance passes: typed values convert as numbers, text that reads as a number
// or a date, logicals 1 or 0, missing and empty values 0; anything else is #VALUE!.
TFormulaValue VarPass(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                      TCalcStack stack, TBaseAggregate& aggregate) {
  TAverageValue total;
  for (std::int32_t i = 0; i < count; ++i) {
    // With the aggregate as policy, a range is reduced to its sum and count during evaluation
    // instead of arriving as cells.
    TFormulaValue value = list.EvaluateToken(context, &aggregate, state, stack);
    if (value.IsArray()) value = aggregate.AggArray(value.Items);
    // The first error in argument order wins, and the arguments after it are flushed unevaluated.
    if (value.IsError()) {
      Skip(list, count - 1 - i);
      return value;
    }
    if (value.IsAverage()) {
      // Sums and counts add up separately, so a range of 10 cells weighs ten times as much as one
      // typed value.
      total = TAverageValue::Add(total, value.AsAverage());
      continue;
    }
    double x = 0;
    // Missing and empty arguments bypass the conversion and keep x at 0, yet they are counted: 1,
    // a gap and 3 give a sum of 4 and a count of 3.
    if (!value.IsMissingArg() && !value.IsEmpty() &&
        !TBaseParsedToken::GetDouble(value, context.Dates1904, x)) {
      Skip(list, count - 1 - i);
      return TFormulaValue(TErr::ErrValue);
    }
    aggregate.AggAverages(total, x);
  }
  return total;
}

// The variant chosen here must match the flag given to the aggregate of the second pass; otherwise
// the mean and the deviations would cover different cells.
TBaseAggregate& FirstPassAggregate(bool aVariant) {
  return aVariant ? *TAverageAggregate::AInstance() : *TAverageAggregate::Instance();
}

// The first two passes of KURT, SKEW, DEVSQ and AVEDEV: the plain mean.
TFormulaValue MeanPass(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                       TCalcStack stack, TAverageValue& first) {
  // Hands back the sum and count, not their quotient, because callers must test the count before
  // dividing. An empty result means success; on an error, first is left untouched.
  const TFormulaValue r =
      TStatToken::ProcessRange(count, list, context, state, stack, FirstPassAggregate(false));
  if (r.IsError()) return r;
  first = r.AsAverage();
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Visitors

namespace {

// The stat visitors' range walk; step(acc, x) folds one accepted value and answers false when the
// pass must end in #NUM!.
template <class Step>
TFormulaValue StatAgg(bool aVariant, TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                      std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                      TCalcState& state, TCalcStack stack, Step&& step) {
  TAverageValue acc;
  TFormulaValue error;
  // The callback ends the walk by returning false, and it stores the reason in error first,
  // because the walk's own result is not used.
  WalkStoredCells(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                  [&](TCellValueKind kind, double x, std::int32_t errorCode) {
                    if (kind == TCellValueKind::Error) {
                      error = TFormulaValue(static_cast<TErr>(errorCode));
                      return false;
                    }
                    // The empty branches accept x as the walk delivered it; what matters is that
                    // they do not reach the return below.
                    if (kind == TCellValueKind::Number || kind == TCellValueKind::DateTime) {
                    } else if (aVariant && kind == TCellValueKind::Boolean) {
                    } else if (aVariant && kind == TCellValueKind::StringValue) {
                      // Text counts as 0 in the A variant. Cells holding 2, a word and 4 give sum
                      // 6 and count 3 there, but count 2 in the plain variant.
                      x = 0;
                    } else {
                      // Cells that take no part are passed over without raising the count, and the
                      // walk goes on.
                      return true;
                    }
                    if (!step(acc, x)) {
                      error = TFormulaValue(TErr::ErrNum);
                      return false;
                    }
                    return true;
                  });
  // An error replaces the partial sum, so a caller never receives the total of a walk that was cut
  // short.
  if (error.IsError()) return error;
  return acc;
}

}  // namespace

TFormulaValue TStatAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                  std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                  TCalcState& state, TCalcStack stack) {
  // Accepts is asked first, so a refused value never reaches Fold; a refusal and an overflow both
  // end in #NUM!.
  return StatAgg(AVariant, context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                 [this](TAverageValue& acc, double x) { return Accepts(x) && Fold(acc, x); });
}

// The second pass of every deviation and variance: the same terms as the general walk, without a
// virtual call per cell.
TFormulaValue TSquaredDiffAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                         std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                         std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // The mean is copied to a local so the lambda captures a plain double rather than this.
  const double mean = Mean;
  return StatAgg(AVariant, context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                 [mean](TAverageValue& acc, double x) {
                   // The term is written out here while arrays and typed values go through Fold,
                   // so a change to one path must be made in the other too.
                   acc.Sum += (x - mean) * (x - mean);
                   ++acc.Count;
                   // Stops at the first infinite or NaN sum, since further cells cannot make it
                   // finite again.
                   return std::isfinite(acc.Sum);
                 });
}

// Joins two partial results. An error wins, the first before the second; an empty side is neutral
// and gives back the other side unchanged; two averages are merged, and other kinds give #VALUE!.
TFormulaValue TStatAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  if (!value1.IsAverage()) return value1.IsEmpty() ? value2 : TFormulaValue(TErr::ErrValue);
  if (!value2.IsAverage()) return value2.IsEmpty() ? value1 : TFormulaValue(TErr::ErrValue);
  return Merge(value1.AsAverage(), value2.AsAverage());
}

TFormulaValue TStatAggregate::AggArray(TFormulaValueArray values) {
  TAverageValue acc;
  // A null array counts as no values, not as an error; the zero count lets the caller choose the
  // result.
  if (!values) return acc;
  for (const auto& row : *values) {
    for (const TSingleFormulaValue& v : row) {
      if (!IsNumberElement(v)) continue;
      const double x = NumberOf(v);
      // The same test as in the range walk, so a value refused in a cell is refused in an array as
      // well.
      if (!Accepts(x) || !Fold(acc, x)) return TFormulaValue(TErr::ErrNum);
    }
  }
  return acc;
}

// Neither asks Accepts nor reports overflow, because the result of Fold is dropped. A caller with
// restricted input must test the value itself, as HARMEAN does before calling.
void TStatAggregate::AggAverages(TAverageValue& accumulator, double value) { Fold(accumulator, value); }

// Adds the subclass's Term for x and counts it. The running state lives in acc and not in the
// aggregate; false means the sum is no longer finite.
bool TStatAggregate::Fold(TAverageValue& acc, double x) const {
  acc.Sum += Term(x);
  ++acc.Count;
  return std::isfinite(acc.Sum);
}

TAverageValue TStatAggregate::Merge(const TAverageValue& a, const TAverageValue& b) const {
  return TAverageValue::Add(a, b);
}

// An odd exponent keeps the sign of the deviation, an even one drops it: with mean 5 and x = 3,
// exponent 3 gives -8 and exponent 4 gives 16.
double TNSquaredDiffAggregate::Term(double x) const { return std::pow(x - Mean, Exponent); }

// One instance, created on first use, can serve all callers because the running product is kept in
// the accumulator passed in. Callers must not delete it.
TGeoMeanAggregate* TGeoMeanAggregate::Instance() {
  static TGeoMeanAggregate instance;
  return &instance;
}

bool TGeoMeanAggregate::Fold(TAverageValue& acc, double x) const {
  // Here Sum holds a product. The first value replaces it, so the start value of an empty
  // accumulator cannot turn the product to 0: 2 and then 8 give 2, then 16.
  acc.Sum = acc.Count == 0 ? x : acc.Sum * x;
  ++acc.Count;
  return std::isfinite(acc.Sum);
}

// Partial products have to be multiplied; the inherited addition would give a wrong total when two
// results are joined.
TAverageValue TGeoMeanAggregate::Merge(const TAverageValue& a, const TAverageValue& b) const {
  return TAverageValue::Mult(a, b);
}

THarMeanAggregate* THarMeanAggregate::Instance() {
  static THarMeanAggregate instance;
  return &instance;
}

// ---------------------------------------------------------------------------------------------
// Tokens

TFormulaValue TStatToken::ProcessRange(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                       TCalcState& state, TCalcStack stack, TBaseAggregate& aggregate) {
  // Runs one pass over the arguments and returns the combined sum and count, or the first error
  // after flushing the rest. A total with count 0 is a valid outcome, and each caller decides
  // which error it becomes.
  TAverageValue total;
  for (std::int32_t i = 0; i < count; ++i) {
    TFormulaValue value = list.EvaluateToken(context, &aggregate, state, stack);
    if (value.IsArray()) value = aggregate.AggArray(value.Items);
    if (value.IsError()) {
      Skip(list, count - 1 - i);
      return value;
    }
    if (value.IsAverage()) {
      // Joining by addition suits aggregates that sum their terms; the geometric mean needs a
      // product and therefore has its own loop.
      total = TAverageValue::Add(total, value.AsAverage());
      continue;
    }
    // Reduces a typed value to the kinds tested below; a result that is no logical, number or
    // readable text ends the pass in #VALUE!.
    const TFormulaValue single = TBaseAggregate::ConvertToAllowedObject(value, context.Dates1904);
    if (single.IsBoolean()) {
      // A logical typed as an argument counts as 1 or 0 whatever the variant, whereas one in a
      // cell counts in the A variant alone.
      aggregate.AggAverages(total, single.AsBoolean() ? 1 : 0);
    } else if (single.IsNumber()) {
      aggregate.AggAverages(total, single.AsNumber());
    } else if (double x = 0; single.IsString() &&
                             TBaseParsedToken::GetDoubleSlow(single.AsString(), context.Dates1904, x)) {
      // A numeric text typed as an argument is its number.
      aggregate.AggAverages(total, x);
    } else {
      Skip(list, count - 1 - i);
      return TFormulaValue(TErr::ErrValue);
    }
  }
  return total;
}

TFormulaValue TBaseStDevToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  return CalcStDev(ArgCount, AVariant, Offset, list, context, state, stack);
}

TFormulaValue TBaseStDevToken::CalcStDev(std::int32_t count, bool aVariant, std::int32_t offset,
                                         TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                         TCalcStack stack) {
  // Must cover both passes, so that references are treated alike in each.
  const TInsideStatistic inside(state);
  TPasses passes(list, count);
  const TFormulaValue first = ProcessRange(count, list, context, state, stack, FirstPassAggregate(aVariant));
  if (first.IsError()) return passes.Finish(first);
  const TAverageValue mean = first.AsAverage();
  // Tested before the mean is formed, since the division below needs a count above 0.
  if (mean.Count == 0) return passes.Finish(TFormulaValue(TErr::ErrDiv0));
  passes.Restart();
  TSquaredDiffAggregate squares(mean.Sum / static_cast<double>(mean.Count), aVariant);
  // The arguments are evaluated again from the start, now folding squared distances from the mean.
  const TFormulaValue second = ProcessRange(count, list, context, state, stack, squares);
  if (second.IsError()) return passes.Finish(second);
  const TAverageValue s = second.AsAverage();
  // One value deviates by 0 from its population; a sample needs two.
  if (s.Count == 1 && offset == 0) return passes.Finish(0.0);
  // Catches an empty second pass for either offset and a single value for a sample, so the divisor
  // below stays above 0 with offset 0 or 1.
  if (s.Count <= 1) return passes.Finish(TFormulaValue(TErr::ErrDiv0));
  // For 2, 4 and 6 the mean is 4 and the squares sum to 8: offset 1 gives sqrt(8 / 2) = 2, offset
  // 0 gives sqrt(8 / 3), about 1.63.
  return passes.Finish(FiniteOrNum(std::sqrt(s.Sum / static_cast<double>(s.Count - offset))));
}

void TVarToken::EvalOne(double& acc, bool& first, double value) const {
  acc += value;
  first = false;
}

TFormulaValue TVarToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  return CalcVar(ArgCount, CountsTextAndLogicals, Offset, list, context, state, stack);
}

TFormulaValue TVarToken::CalcVar(std::int32_t count, bool aVariant, std::int32_t offset,
                                 TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                 TCalcStack stack) {
  const TInsideStatistic inside(state);
  TPasses passes(list, count);
  // Uses VarPass where the standard deviation uses ProcessRange, so typed arguments follow that
  // loop's conversion rules.
  const TFormulaValue first = VarPass(count, list, context, state, stack, FirstPassAggregate(aVariant));
  if (first.IsError()) return passes.Finish(first);
  if (!first.IsAverage()) return passes.Finish(TFormulaValue(TErr::ErrNA));
  const TAverageValue mean = first.AsAverage();
  if (mean.Count == 0) return passes.Finish(TFormulaValue(TErr::ErrDiv0));
  passes.Restart();
  TSquaredDiffAggregate squares(mean.Sum / static_cast<double>(mean.Count), aVariant);
  const TFormulaValue second = VarPass(count, list, context, state, stack, squares);
  if (second.IsError()) return passes.Finish(second);
  const TAverageValue s = second.AsAverage();
  // One test covers both forms: a single value with offset 1 leaves 0 and gives #DIV/0!, while
  // with offset 0 it passes and yields 0.
  if (s.Count - offset <= 0) return passes.Finish(TFormulaValue(TErr::ErrDiv0));
  // For 1 and 5 the mean is 3 and the squares sum to 8: offset 1 gives 8, offset 0 gives 4.
  return passes.Finish(FiniteOrNum(s.Sum / static_cast<double>(s.Count - offset)));
}

namespace {

// KURT and SKEW: n, the sample variance and the sum of the exponent's powers of deviations; an
// error ends the statistic.
TFormulaValue Moments(std::int32_t count, std::int64_t minimum, std::int32_t exponent, TPasses& passes,
                      TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                      double& n, double& s2, double& sn) {
  // Makes three passes: mean, squares, then the higher power. n and s2 may already be written when
  // a later pass fails, so the caller must check the result before using them.
  TAverageValue first;
  const TFormulaValue r = MeanPass(count, list, context, state, stack, first);
  if (r.IsError()) return r;
  // The minimum keeps the callers' denominators above 0: KURT divides by n - 3 and asks for 4
  // values, SKEW divides by n - 2 and asks for 3.
  if (first.Count < minimum) return TFormulaValue(TErr::ErrDiv0);
  n = static_cast<double>(first.Count);
  const double mean = first.Sum / n;
  passes.Restart();
  TSquaredDiffAggregate squares(mean, false);
  const TFormulaValue second = TStatToken::ProcessRange(count, list, context, state, stack, squares);
  if (second.IsError()) return second;
  const TAverageValue sq = second.AsAverage();
  // When all values are equal the squares sum to 0, and both callers divide by a power of the
  // deviation.
  if (sq.Count <= 1 || sq.Sum == 0) return TFormulaValue(TErr::ErrDiv0);
  s2 = sq.Sum / static_cast<double>(sq.Count - 1);
  passes.Restart();
  TNSquaredDiffAggregate powers(mean, false, exponent);
  const TFormulaValue third = TStatToken::ProcessRange(count, list, context, state, stack, powers);
  if (third.IsError()) return third;
  sn = third.AsAverage().Sum;
  return {};
}

}  // namespace

TFormulaValue TKurtToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  const TInsideStatistic inside(state);
  TPasses passes(list, ArgCount);
  double n = 0, s2 = 0, s4 = 0;
  // The first 4 is the least number of values, the second the exponent.
  const TFormulaValue r = Moments(ArgCount, 4, 4, passes, list, context, state, stack, n, s2, s4);
  if (r.IsError()) return passes.Finish(r);
  // For 1, 2, 3 and 4, s2 is 5/3 and s4 is 10.25. The first part is 20/6 * 10.25 / (25/9) = 12.3,
  // the second is 13.5, and the result is -1.2.
  const double k = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * s4 / (s2 * s2) -
                   3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return passes.Finish(FiniteOrNum(k));
}

TFormulaValue TSkewToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  const TInsideStatistic inside(state);
  TPasses passes(list, ArgCount);
  double n = 0, s2 = 0, s3 = 0;
  const TFormulaValue r = Moments(ArgCount, 3, 3, passes, list, context, state, stack, n, s2, s3);
  if (r.IsError()) return passes.Finish(r);
  const double s = std::sqrt(s2);
  // For 1, 2 and 6, s2 is 7 and the cubes sum to -8 - 1 + 27 = 18, so the result is 1.5 * 18 /
  // 18.52, about 1.46.
  return passes.Finish(FiniteOrNum(n / ((n - 1) * (n - 2)) * s3 / (s * s * s)));
}

TFormulaValue TDevSqToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  const TInsideStatistic inside(state);
  TPasses passes(list, ArgCount);
  TAverageValue first;
  const TFormulaValue r = MeanPass(ArgCount, list, context, state, stack, first);
  if (r.IsError()) return passes.Finish(r);
  // Having no values gives #NUM! here, unlike the #DIV/0! of the variance functions.
  if (first.Count == 0) return passes.Finish(TFormulaValue(TErr::ErrNum));
  passes.Restart();
  TSquaredDiffAggregate squares(first.Sum / static_cast<double>(first.Count), false);
  const TFormulaValue second = ProcessRange(ArgCount, list, context, state, stack, squares);
  if (second.IsError()) return passes.Finish(second);
  // The sum is returned undivided: 2, 4 and 6 give 8.
  return passes.Finish(FiniteOrNum(second.AsAverage().Sum));
}

TFormulaValue TAveDevToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  const TInsideStatistic inside(state);
  TPasses passes(list, ArgCount);
  TAverageValue first;
  const TFormulaValue r = MeanPass(ArgCount, list, context, state, stack, first);
  if (r.IsError()) return passes.Finish(r);
  if (first.Count == 0) return passes.Finish(TFormulaValue(TErr::ErrNum));
  passes.Restart();
  TModDiffAggregate deviations(first.Sum / static_cast<double>(first.Count), false);
  const TFormulaValue second = ProcessRange(ArgCount, list, context, state, stack, deviations);
  if (second.IsError()) return passes.Finish(second);
  const TAverageValue d = second.AsAverage();
  if (d.Count == 0) return passes.Finish(TFormulaValue(TErr::ErrDiv0));
  // Divides by the count of the second pass, the one that produced the sum, after checking that it
  // is not 0.
  return passes.Finish(FiniteOrNum(d.Sum / static_cast<double>(d.Count)));
}

void TGeoMeanToken::EvalOne(double& acc, bool& first, double value) const {
  // The first value starts the product, so the initial content of acc does not matter.
  acc = first ? value : acc * value;
  first = false;
}

TFormulaValue TGeoMeanToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  // One pass is enough here, so there is no TPasses to reposition the list; each early return must
  // flush the remaining arguments itself.
  const TInsideStatistic inside(state);
  TGeoMeanAggregate& aggregate = *TGeoMeanAggregate::Instance();
  TAverageValue product;
  for (std::int32_t i = 0; i < ArgCount; ++i) {
    TFormulaValue value = list.EvaluateToken(context, &aggregate, state, stack);
    if (value.IsArray()) value = aggregate.AggArray(value.Items);
    if (value.IsError()) {
      Skip(list, ArgCount - 1 - i);
      return value;
    }
    if (value.IsAverage()) {
      product = TAverageValue::Mult(product, value.AsAverage());
      continue;
    }
    // Typed values: numbers, and text that reads as a number or a date; a missing argument is 0.
    const TSingleFormulaValue single = value.ToSingleValue();
    double x = 0;
    if (single.IsNumber() || single.IsDateTime()) {
      x = NumberOf(single);
    } else if (single.IsString()) {
      // Text that does not read as a number is left out without an error, where ProcessRange would
      // give #VALUE!.
      if (!GetDoubleSlow(single.AsString(), context.Dates1904, x)) continue;
    } else if (!single.IsMissingArg()) {
      continue;
    }
    // A missing argument arrives here with x still 0, so it ends the function in #NUM! just as a
    // typed 0 does.
    if (x <= 0) {
      Skip(list, ArgCount - 1 - i);
      return TFormulaValue(TErr::ErrNum);
    }
    // A typed value joins as a product of one factor, the same form in which ranges arrive.
    product = TAverageValue::Mult(product, TAverageValue::Create(x, 1));
  }
  if (product.Count == 0) return TFormulaValue(TErr::ErrNum);
  // Takes the root of the order of the count: 2 and 8 give 16 to the power 1/2, which is 4.
  return FiniteOrNum(std::pow(product.Sum, 1.0 / static_cast<double>(product.Count)));
}

void THarMeanToken::EvalOne(double& acc, bool& first, double value) const {
  // Gathers reciprocals, so value must not be 0.
  acc += 1 / value;
  first = false;
}

TFormulaValue THarMeanToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  // Like the geometric mean, this needs a single pass and flushes the rest of the list itself when
  // it stops early.
  const TInsideStatistic inside(state);
  THarMeanAggregate& aggregate = *THarMeanAggregate::Instance();
  TAverageValue total;
  for (std::int32_t i = 0; i < ArgCount; ++i) {
    TFormulaValue value = list.EvaluateToken(context, &aggregate, state, stack);
    if (value.IsArray()) value = aggregate.AggArray(value.Items);
    if (value.IsError()) {
      Skip(list, ArgCount - 1 - i);
      return value;
    }
    if (value.IsAverage()) {
      total = TAverageValue::Add(total, value.AsAverage());
      continue;
    }
    const TFormulaValue single = TBaseAggregate::ConvertToAllowedObject(value, context.Dates1904);
    double x = 0;
    if (single.IsNumber()) {
      x = single.AsNumber();
    } else if (!single.IsString() || !ExtToDouble(single, context.Dates1904, x)) {
      // Logicals, empty values and text that is no number take no part.
      continue;
    }
    // Typed values are tested here because AggAverages does not refuse any.
    if (x <= 0) {
      Skip(list, ArgCount - 1 - i);
      return TFormulaValue(TErr::ErrNum);
    }
    aggregate.AggAverages(total, x);
  }
  // Having no usable values gives #N/A here, where the geometric mean gives #NUM!.
  if (total.Count == 0) return TFormulaValue(TErr::ErrNA);
  // m is the mean of the reciprocals: for 2 and 6 it is (1/2 + 1/6) / 2 = 1/3, and its inverse, 3,
  // is the result.
  const double m = total.Sum / static_cast<double>(total.Count);
  if (m == 0) return TFormulaValue(TErr::ErrNum);
  return FiniteOrNum(1 / m);
}

}  // namespace tabulon
