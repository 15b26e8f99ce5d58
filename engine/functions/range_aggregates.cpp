/*
 * Reduces ranges, arrays and typed values to sums, products, sums of squares, extremes, counts and
 * averages. EvaluateSum and EvaluateAvg read a token's arguments from last to first and pass an
 * aggregate object along, so that a reference can come back already reduced. Arrays go through the
 * aggregate's AggArray, and typed values are converted and folded by the token. For cells, Agg
 * walks the stored ones and keeps finished results in the workbook's aggregate cache. Empty
 * results and sum-and-count pairs travel between these steps as partial values, and the token
 * makes the final number from them.
 */
#include "engine/functions/range_aggregates.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/aggregate_cache.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/indirect_reference.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// A stored cell as the walk reads it: numbers as they are, TRUE 1, FALSE 0, non-empty text 1,
// empty text and empty cells 0, errors 0 with their code.
struct TWalkCell {
  double Value = 0;
  TCellValueKind Kind = TCellValueKind::Empty;
  std::int32_t ErrorCode = kNoError;

  // A Boolean is no number here although Value holds 1 or 0 for it; folds that want logicals test
  // Kind themselves.
  bool IsNumber() const { return Kind == TCellValueKind::Number || Kind == TCellValueKind::DateTime; }
  bool IsError() const { return Kind == TCellValueKind::Error; }
  // Text has a Value of 0 only when it is empty, so a stored empty text is blank just like a cell
  // without content.
  bool IsBlank() const {
    return Kind == TCellValueKind::Empty || (Kind == TCellValueKind::StringValue && Value == 0);
  }
};

TExcelFile& RangeBookOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  return *context.Xls;
}

// Calls visit for every stored cell of the rectangle on every sheet of the run, row by row and
// right to left within a row, skipping hidden rows when the state says so. visit answers false
// to stop the walk. Counts the cells visited.
template <class Visit>
void WalkCells(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
               std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state, TCalcStack stack,
               std::int64_t& visited, Visit&& visit) {
  TExcelFile& xls = RangeBookOf(context);
  visited = 0;
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    // Rows past the end of the sheet are left out, so a reference to whole columns costs no more
    // than the rows in use.
    const std::int32_t lastRow = std::min(row2, xls.GetRowCount(sheet));
    // Rows without cells hold nothing to visit.
    for (std::int32_t row = xls.NextRowWithCells(sheet, row1); row <= lastRow;
         row = xls.NextRowWithCells(sheet, row + 1)) {
      if (SkipsRow(xls, state, sheet, row, col1)) continue;
      // Columns fall as the index falls. A start beyond col2 is therefore passed over, and the
      // first column below col1 ends the row.
      for (std::int32_t index = xls.ColToIndex(sheet, row, col2); index > 0; --index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0 || col > col2) continue;
        if (col < col1) break;
        TWalkCell cell;
        cell.Value =
            xls.GetCellValueNumericAndRecalc(sheet, row, col, &state, stack, cell.Kind, cell.ErrorCode);
        // Counted before the error test, so that an ignored error cell is not taken by COUNTBLANK
        // for one that isn't stored.
        ++visited;
        if (cell.IsError() && state.IgnoreErrors) continue;
        // Leaves the remaining rows and sheets as well. The visited count then covers only part of
        // the range and is of use only after a full walk.
        if (!visit(cell)) return;
      }
    }
  }
}

TFormulaValue CellError(const TWalkCell& cell) { return TFormulaValue(static_cast<TErr>(cell.ErrorCode)); }

// The value members: a cached double, the walk folding numbers, and what nothing counted gives.
template <class Fold>
TFormulaValue AggValue(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                       std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                       TCalcStack stack, std::int32_t kind, bool cacheEmpty, Fold&& fold) {
  // Comes first because both the cache key and the walk, which only runs upwards from sheet1 and
  // row1, rely on ordered corners.
  TBaseAggregate::OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  TAggregateCache& cache = RangeBookOf(context).AggregateCache();
  const TCacheRange key = TCacheRange::Create(sheet1, sheet2, row1, col1, row2, col2, state);
  double cached = 0;
  // A negative kind has no place in the cache: it is neither looked up here nor stored below.
  if (kind >= 0 && cache.TryGetValue(kind, key, cached)) return cached;
  double acc = 0;
  // Cleared by fold once it takes a cell, which tells a result of 0 from no values at all.
  bool first = true;
  TFormulaValue error;
  std::int64_t visited = 0;
  WalkCells(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, visited,
            [&](const TWalkCell& cell) {
              // Rows are walked right to left, so with errors in both A1 and B1 the one in B1 is
              // returned.
              if (cell.IsError()) {
                error = CellError(cell);
                return false;
              }
              fold(cell, acc, first);
              return true;
            });
  // Returned before the cache is filled, so an error is not stored and the next call walks the
  // range again.
  if (error.IsError()) return error;
  // An empty value is passed over by AggValues and CalculateOneValue: the MAX of a blank range and
  // a typed -5 is -5, not 0. Sums set cacheEmpty and give 0 instead.
  if (first && !cacheEmpty) return {};
  if (kind >= 0) cache.Add(kind, key, acc, &state);
  return acc;
}

template <class Fold>
TFormulaValue AggCount(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                       std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                       TCalcStack stack, std::int32_t kind, bool errorsEnd, Fold&& fold) {
  // Works like AggValue but gathers a sum and a count. Averages set errorsEnd, as an error cell is
  // then the result; counts leave it off and let fold see the error cells.
  TBaseAggregate::OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  TAggregateCache& cache = RangeBookOf(context).AggregateCache();
  const TCacheRange key = TCacheRange::Create(sheet1, sheet2, row1, col1, row2, col2, state);
  TAverageValue cached;
  if (cache.TryGetValue(kind, key, cached)) return cached;
  TAverageValue acc;
  TFormulaValue error;
  std::int64_t visited = 0;
  WalkCells(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, visited,
            [&](const TWalkCell& cell) {
              if (cell.IsError() && errorsEnd) {
                error = CellError(cell);
                return false;
              }
              // Ending with #N/A also keeps a count cut short by a circular reference out of the
              // cache.
              if (!errorsEnd && state.CircularFound) {
                error = TFormulaValue(TErr::ErrNA);
                return false;
              }
              fold(cell, acc);
              return true;
            });
  if (error.IsError()) return error;
  if (kind == TAggregateCache::CountBlank) {
    // Cells not stored at all are blank too.
    const std::int64_t area = (static_cast<std::int64_t>(row2) - row1 + 1) *
                              (static_cast<std::int64_t>(col2) - col1 + 1) *
                              (static_cast<std::int64_t>(sheet2) - sheet1 + 1);
    // A1:B3 has 6 cells; with 4 visited and one of those blank, the count becomes 1 + (6 - 4) = 3.
    // The area is taken in 64 bits because a full sheet of 1048576 by 16384 cells does not fit in
    // 32.
    acc.Count += area - visited;
  }
  cache.Add(kind, key, acc, &state);
  return acc;
}

template <class F>
void ForEach(const TFormulaValueArray& values, F&& f) {
  // A null array counts as one without elements, so the folds built on this keep their starting
  // values.
  if (!values) return;
  for (const TFormulaValueRow& row : *values) {
    for (const TSingleFormulaValue& v : row) {
      if (!f(v)) return;
    }
  }
}

bool IsRangeNumberElement(const TSingleFormulaValue& v) { return v.IsNumber() || v.IsDateTime(); }
double RangeNumberOf(const TSingleFormulaValue& v) { return v.IsNumber() ? v.AsNumber() : v.AsDateTime(); }

// The two shapes that Combine can work on: a plain number, or a sum with its count.
bool IsPartial(const TFormulaValue& v) { return v.IsNumber() || v.IsAverage(); }

// The saved inside-a-range-aggregate mark, restored on every way out.
class TInsideRangeFunction {
 public:
  // The earlier value is saved, not assumed false, because calls nest: in SUM(1,MAX(2,3)) the end
  // of MAX must leave the mark set for SUM.
  explicit TInsideRangeFunction(TCalcState& state) : state_(state), saved_(state.InsideRangeFunction) {
    state.InsideRangeFunction = true;
  }
  ~TInsideRangeFunction() { state_.InsideRangeFunction = saved_; }
  // A copy would restore the mark a second time, at the wrong moment.
  TInsideRangeFunction(const TInsideRangeFunction&) = delete;
  TInsideRangeFunction& operator=(const TInsideRangeFunction&) = delete;

 private:
  TCalcState& state_;
  bool saved_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Aggregate objects

TFormulaValue TRangeAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  // Merges two partial results: the first error wins, an empty side leaves the other as it is, and
  // anything but numbers and averages is refused before Combine is called.
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  if (value1.IsEmpty()) return value2;
  if (value2.IsEmpty()) return value1;
  if (!IsPartial(value1) || !IsPartial(value2)) return TFormulaValue(TErr::ErrValue);
  return Combine(value1, value2);
}

TSumAggregate* TSumAggregate::Instance() {
  // One shared object, made on first use and not to be deleted by callers. Running totals live in
  // the calls below, not in the object.
  static TSumAggregate instance;
  return &instance;
}

TFormulaValue TSumAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                 std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                 TCalcState& state, TCalcStack stack) {
  // With cacheEmpty on, a range without numbers sums to 0, and that 0 is cached too. Logicals and
  // text in cells are not added.
  return AggValue(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, TAggregateCache::Sum, true,
                  [](const TWalkCell& cell, double& acc, bool& first) {
                    if (!cell.IsNumber()) return;
                    acc += cell.Value;
                    first = false;
                  });
}

TFormulaValue TSumAggregate::AggArray(TFormulaValueArray values) {
  double acc = 0;
  TFormulaValue error;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (v.IsError()) {
      error = TFormulaValue(v);
      return false;
    }
    // Text and logicals inside an array are passed over, so SUM({1,"2"}) is 1.
    if (IsRangeNumberElement(v)) acc += RangeNumberOf(v);
    return true;
  });
  return error.IsError() ? error : TFormulaValue(acc);
}

TFormulaValue TSumAggregate::Combine(const TFormulaValue& a, const TFormulaValue& b) const {
  return a.AsNumber() + b.AsNumber();
}

TProductAggregate* TProductAggregate::Instance() {
  static TProductAggregate instance;
  return &instance;
}

TFormulaValue TProductAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  return AggValue(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, TAggregateCache::Product,
                  false, [](const TWalkCell& cell, double& acc, bool& first) {
                    if (!cell.IsNumber()) return;
                    // The accumulator starts at 0, so the first number has to replace it: 3 and 4
                    // give 3, then 12.
                    acc = first ? cell.Value : acc * cell.Value;
                    first = false;
                  });
}

TFormulaValue TProductAggregate::AggArray(TFormulaValueArray values) {
  double acc = 0;
  bool first = true;
  TFormulaValue error;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (v.IsError()) {
      error = TFormulaValue(v);
      return false;
    }
    if (IsRangeNumberElement(v)) {
      acc = first ? RangeNumberOf(v) : acc * RangeNumberOf(v);
      first = false;
    }
    return true;
  });
  if (error.IsError()) return error;
  // Without numbers the result is empty, not 0, so that it leaves the product of the other
  // arguments alone.
  return first ? TFormulaValue() : TFormulaValue(acc);
}

TFormulaValue TProductAggregate::Combine(const TFormulaValue& a, const TFormulaValue& b) const {
  return a.AsNumber() * b.AsNumber();
}

TSumSqAggregate* TSumSqAggregate::Instance() {
  static TSumSqAggregate instance;
  return &instance;
}

TFormulaValue TSumSqAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                   std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                   TCalcState& state, TCalcStack stack) {
  // Not cached: the cache has no kind for it.
  const TFormulaValue sum = AggValue(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, -1, true,
                                     [](const TWalkCell& cell, double& acc, bool& first) {
                                       if (!cell.IsNumber()) return;
                                       acc += cell.Value * cell.Value;
                                       first = false;
                                     });
  if (sum.IsError()) return sum;
  // The sum travels as an average with count 0, which marks it as squared already. SUMSQ over
  // cells 1 and 2 and a typed 3 gives 5 + 9 = 14; a plain 5 would be squared again.
  return TAverageValue::Create(sum.AsNumber(), 0);
}

TFormulaValue TSumSqAggregate::AggArray(TFormulaValueArray values) {
  double acc = 0;
  TFormulaValue error;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (v.IsError()) {
      error = TFormulaValue(v);
      return false;
    }
    if (IsRangeNumberElement(v)) acc += RangeNumberOf(v) * RangeNumberOf(v);
    return true;
  });
  return error.IsError() ? error : TFormulaValue(TAverageValue::Create(acc, 0));
}

TFormulaValue TSumSqAggregate::Combine(const TFormulaValue& a, const TFormulaValue& b) const {
  // A side that is no average is a single number still to be squared.
  const auto part = [](const TFormulaValue& v) {
    return v.IsAverage() ? v.AsAverage().Sum : v.AsNumber() * v.AsNumber();
  };
  return TAverageValue::Create(part(a) + part(b), 0);
}

TFormulaValue TMinMaxAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                    std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                    std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // Each of the four has its own cache kind, because over the same range logicals and text take
  // part in the A variants only.
  const std::int32_t kind = IsMax ? (AVariant ? TAggregateCache::MaxA : TAggregateCache::Max)
                                  : (AVariant ? TAggregateCache::MinA : TAggregateCache::Min);
  const bool isMax = IsMax;
  const bool aVariant = AVariant;
  return AggValue(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, kind, false,
                  [isMax, aVariant](const TWalkCell& cell, double& acc, bool& first) {
                    double v = 0;
                    if (cell.IsNumber()) {
                      v = cell.Value;
                    } else if (aVariant && cell.Kind == TCellValueKind::Boolean) {
                      v = cell.Value;
                    } else if (aVariant && cell.Kind == TCellValueKind::StringValue) {
                      // Text takes part as 0, so MINA over the cells 5 and x gives 0.
                      v = 0;
                    } else {
                      return;
                    }
                    // Without the test of first, the starting 0 would beat -5 and -2, whose
                    // maximum is -2.
                    if (first || (isMax ? v > acc : v < acc)) acc = v;
                    first = false;
                  });
}

TFormulaValue TMinMaxAggregate::AggArray(TFormulaValueArray values) {
  double acc = 0;
  bool first = true;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (!IsRangeNumberElement(v)) return true;
    const double x = RangeNumberOf(v);
    if (first || (IsMax ? x > acc : x < acc)) acc = x;
    first = false;
    return true;
  });
  return first ? TFormulaValue() : TFormulaValue(acc);
}

TFormulaValue TMinMaxAggregate::Combine(const TFormulaValue& a, const TFormulaValue& b) const {
  return IsMax ? std::max(a.AsNumber(), b.AsNumber()) : std::min(a.AsNumber(), b.AsNumber());
}

TMinAggregate* TMinAggregate::Instance() {
  static TMinAggregate instance(false);
  return &instance;
}
// A separate object is needed because AVariant picks both the cache kind and the folding in Agg.
TMinAggregate* TMinAggregate::AInstance() {
  static TMinAggregate instance(true);
  return &instance;
}
TMaxAggregate* TMaxAggregate::Instance() {
  static TMaxAggregate instance(false);
  return &instance;
}
TMaxAggregate* TMaxAggregate::AInstance() {
  static TMaxAggregate instance(true);
  return &instance;
}

// The value comes with a count of 1, so a value of 0 still raises the count.
void TCountingAggregate::AggAverages(TAverageValue& accumulator, double value) {
  accumulator = TAverageValue::Add(accumulator, TAverageValue::Create(value, 1));
}

// Sums and counts are added apart because averages can't be averaged: 10 over 4 values and 20 over
// 1 give 30 / 5 = 6, not the mean of 2.5 and 20. A plain number carries no count and is refused.
TFormulaValue TCountingAggregate::Combine(const TFormulaValue& a, const TFormulaValue& b) const {
  if (!a.IsAverage() || !b.IsAverage()) return TFormulaValue(TErr::ErrValue);
  return TAverageValue::Add(a.AsAverage(), b.AsAverage());
}

TCountAggregate* TCountAggregate::Instance() {
  static TCountAggregate instance;
  return &instance;
}

TFormulaValue TCountAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                   std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                   TCalcState& state, TCalcStack stack) {
  return AggCount(context, sheet1, sheet2, row1, col1, row2, col2, state, stack, TAggregateCache::Count,
                  false, [](const TWalkCell& cell, TAverageValue& acc) {
                    // Errors reach this fold as well and are passed over, not being numbers.
                    if (cell.IsNumber()) ++acc.Count;
                  });
}

TFormulaValue TCountAggregate::AggArray(TFormulaValueArray values) {
  TAverageValue acc;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (IsRangeNumberElement(v)) ++acc.Count;
    return true;
  });
  return acc;
}

// EvaluateAvg recognises COUNTA by the address of this object, so COUNTA has to pass this instance
// and not another of the same class.
TCountAAggregate* TCountAAggregate::Instance() {
  static TCountAAggregate instance(false);
  return &instance;
}
TCountAAggregate* TCountAAggregate::BlankInstance() {
  static TCountAAggregate instance(true);
  return &instance;
}

TFormulaValue TCountAAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                    std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                    std::int32_t col2, TCalcState& state, TCalcStack stack) {
  const bool blanks = Blanks;
  return AggCount(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                  blanks ? TAggregateCache::CountBlank : TAggregateCache::CountA, false,
                  [blanks](const TWalkCell& cell, TAverageValue& acc) {
                    // A stored empty text is blank, yet its kind is not Empty, so over a range it
                    // counts for COUNTA and COUNTBLANK alike.
                    if (blanks ? cell.IsBlank() : cell.Kind != TCellValueKind::Empty) ++acc.Count;
                  });
}

TFormulaValue TCountAAggregate::AggArray(TFormulaValueArray values) {
  TAverageValue acc;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    const bool blank = v.IsEmpty() || (v.IsString() && v.AsString().empty());
    if (blank == Blanks) ++acc.Count;
    return true;
  });
  return acc;
}

TAverageAggregate* TAverageAggregate::Instance() {
  static TAverageAggregate instance(false);
  return &instance;
}
TAverageAggregate* TAverageAggregate::AInstance() {
  static TAverageAggregate instance(true);
  return &instance;
}

TFormulaValue TAverageAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  const bool aVariant = AVariant;
  return AggCount(context, sheet1, sheet2, row1, col1, row2, col2, state, stack,
                  aVariant ? TAggregateCache::AverageA : TAggregateCache::Average, true,
                  [aVariant](const TWalkCell& cell, TAverageValue& acc) {
                    if (cell.IsNumber()) {
                      acc.Sum += cell.Value;
                      ++acc.Count;
                    } else if (aVariant && cell.Kind == TCellValueKind::Boolean) {
                      // A logical counts as the 1 or 0 it stands for.
                      acc.Sum += cell.Value;
                      ++acc.Count;
                    } else if (aVariant && cell.Kind != TCellValueKind::Empty) {
                      // Text raises the count but not the sum: the cells 4, TRUE and x give (4 + 1
                      // + 0) / 3 with the A variant and 4 / 1 without it. Errors have ended the
                      // walk before reaching this.
                      ++acc.Count;
                    }
                  });
}

TFormulaValue TAverageAggregate::AggArray(TFormulaValueArray values) {
  TAverageValue acc;
  ForEach(values, [&](const TSingleFormulaValue& v) {
    if (IsRangeNumberElement(v)) {
      acc.Sum += RangeNumberOf(v);
      ++acc.Count;
    }
    return true;
  });
  return acc;
}

// ---------------------------------------------------------------------------------------------
// Tokens

void TRangeParsedToken::FoldPartial(double& acc, bool& first, const TFormulaValue& partial) const {
  EvalOne(acc, first, partial.AsNumber());
}

// Drops the arguments from i down to the first, which are still unread in the list; without this
// the enclosing formula would go on at the wrong token. After stopping at argument i, callers pass
// i - 1, and if that lies below FirstArgument nothing is dropped.
void TRangeParsedToken::SkipArguments(TParsedTokenList& list, std::int32_t i) const {
  for (; i >= FirstArgument; --i) list.Flush();
}

// Folds one argument into acc and returns an error code, or kNoError. This token decides whether a
// missing argument is skipped, while folder decides how the number is folded, so one token can
// borrow another's arithmetic.
std::int32_t TRangeParsedToken::CalculateOneValue(const TFormulaValue& value, const TWorkbookInfo& context,
                                                  double& acc, bool& first,
                                                  const TRangeParsedToken& folder) const {
  if (value.IsError()) return static_cast<std::int32_t>(value.AsError());
  // Leaves first untouched, so an empty range does not pass for a value of 0.
  if (value.IsEmpty()) return kNoError;
  if (value.IsMissingArg() && SkipsMissing) return kNoError;
  // Has to come before the conversion below, since this is a finished part and not a value to
  // convert.
  if (value.IsAverage()) {
    folder.FoldPartial(acc, first, value);
    return kNoError;
  }
  double x = 0;
  if (!ExtToDouble(value, context.Dates1904, x)) return static_cast<std::int32_t>(TErr::ErrValue);
  folder.EvalOne(acc, first, x);
  return kNoError;
}

namespace {

// One element of a result computed for an array of references.
struct TSlot {
  // Acc and First play the part of acc and first in the scalar path. Once Error is set, foldInto
  // leaves the slot alone.
  double Acc = 0;
  bool First = true;
  std::int32_t Error = kNoError;
};
using TSlotGrid = std::vector<std::vector<TSlot>>;

}  // namespace

// Starts with a single accumulator. An argument that is an array of references switches to a grid
// of slots, one for each reference, and the arguments read after it are folded into every slot. A
// typed 10 read first and two references summing to 3 and 4 give 13 and 14, returned as an array.
TFormulaValue TRangeParsedToken::EvaluateSum(TParsedTokenList& list, TWorkbookInfo& context,
                                             TRangeAggregate* aggregate, TCalcState& state, TCalcStack stack,
                                             const TRangeParsedToken* folder) {
  const TRangeParsedToken& fold = folder != nullptr ? *folder : *this;
  const TInsideRangeFunction inside(state);
  double acc = 0;
  bool first = true;
  TSlotGrid slots;
  const auto foldInto = [&](TSlot& slot, const TFormulaValue& v) {
    if (slot.Error == kNoError) slot.Error = CalculateOneValue(v, context, slot.Acc, slot.First, fold);
  };
  for (std::int32_t i = ArgCount - 1; i >= FirstArgument; --i) {
    // Cleared for each argument, or a flag left by the one before could make a plain array pass
    // for references.
    state.ReferenceArrayReturned = false;
    TFormulaValue value = list.EvaluateToken(context, aggregate, state, stack);
    if (value.IsArray() && state.ReferenceArrayReturned && IsFullOfAddresses(value)) {
      // Each reference is aggregated on its own, and what came before is folded into each.
      const std::int32_t rows = value.GetLength(0);
      const std::int32_t cols = value.GetLength(1);
      TSlotGrid grid(static_cast<std::size_t>(rows), std::vector<TSlot>(static_cast<std::size_t>(cols)));
      for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) {
          TSlot& slot = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
          // The first grid starts from the scalar state. A later one reads the earlier grid with
          // its indexes held to the last row and column, so a 1 by 2 grid serves each row of a 3
          // by 2 one.
          const TSlot before = slots.empty() ? TSlot{acc, first, kNoError}
                                             : slots[std::min<std::size_t>(r, slots.size() - 1)]
                                                    [std::min<std::size_t>(c, slots[0].size() - 1)];
          slot = before;
          const TSingleFormulaValue element = value.GetItems(r, c);
          if (element.IsError()) {
            // The error stays in its own slot; the other references and the remaining arguments
            // are still evaluated.
            slot.Error = static_cast<std::int32_t>(element.AsError());
            continue;
          }
          foldInto(slot, CalcOneIndirect(TFormulaValue(element), context, aggregate, state, stack));
        }
      }
      slots = std::move(grid);
      continue;
    }
    // Text inside an array is passed over by AggArray, whereas text typed as an argument goes
    // through ExtToDouble and ends in #VALUE! when that fails.
    if (value.IsArray()) value = aggregate->AggArray(value.Items);
    if (slots.empty()) {
      const std::int32_t error = CalculateOneValue(value, context, acc, first, fold);
      if (error != kNoError) {
        SkipArguments(list, i - 1);
        return TFormulaValue(static_cast<TErr>(error));
      }
    } else {
      for (auto& row : slots) {
        for (TSlot& slot : row) foldInto(slot, value);
      }
    }
  }
  // Still 0 when nothing was folded, so MAX over blank cells gives 0.
  if (slots.empty()) return acc;
  TFormulaValueArray result = FormulaValueArrayCreate(static_cast<std::int32_t>(slots.size()),
                                                      static_cast<std::int32_t>(slots[0].size()));
  for (std::size_t r = 0; r < slots.size(); ++r) {
    for (std::size_t c = 0; c < slots[r].size(); ++c) {
      const TSlot& slot = slots[r][c];
      (*result)[r][c] = slot.Error != kNoError ? TSingleFormulaValue(static_cast<TErr>(slot.Error))
                                               : TSingleFormulaValue(slot.Acc);
    }
  }
  return UnPack(TFormulaValue(result));
}

// Gathers all arguments into one sum and count, and returns the count when countOnly is set, else
// the quotient. Dividing only at the end makes ranges of different sizes weigh by their number of
// values.
TFormulaValue TRangeParsedToken::EvaluateAvg(TParsedTokenList& list, TWorkbookInfo& context,
                                             TCountingAggregate* aggregate, TCalcState& state,
                                             TCalcStack stack, bool countOnly) {
  const TInsideRangeFunction inside(state);
  TAverageValue total;
  for (std::int32_t i = ArgCount - 1; i >= FirstArgument; --i) {
    TFormulaValue value = list.EvaluateToken(context, aggregate, state, stack);
    // COUNT counts numbers: an error is not one, so it does not end the count.
    const bool countsNumbersOnly = countOnly && !CountsTextAndLogicals;
    // COUNTA counts any value typed as an argument, an error or an empty text too.
    const bool countsAnyValue = countOnly && aggregate == TCountAAggregate::Instance();
    if (value.IsError()) {
      // The 0 has no effect on the result, since the counting path returns only the count.
      if (countsAnyValue) aggregate->AggAverages(total, 0);
      if (countsNumbersOnly || countsAnyValue) continue;
      SkipArguments(list, i - 1);
      return value;
    }
    if (value.IsArray()) {
      value = aggregate->AggArray(value.Items);
      if (value.IsError()) {
        SkipArguments(list, i - 1);
        return value;
      }
    }
    // A reference or array is already reduced under the rules for cells and elements, so the rules
    // for typed values below must not touch it.
    if (value.IsAverage()) {
      total = TAverageValue::Add(total, value.AsAverage());
      continue;
    }
    TSingleFormulaValue single = value.ToSingleValue();
    // An omitted argument takes part as 0: AVERAGE(4,) is (4 + 0) / 2 = 2 and COUNT(4,) is 2.
    if (single.IsMissingArg()) single = TSingleFormulaValue(0.0);
    double x = 0;
    bool counts = false;
    if (single.IsNumber() || single.IsDateTime()) {
      x = RangeNumberOf(single);
      counts = true;
    } else if (single.IsBoolean()) {
      // A Boolean typed as an argument is a number, to an average and to COUNT alike (cells holding
      // Booleans come through the aggregate and do not count).
      x = single.AsBoolean() ? 1 : 0;
      counts = true;
    } else if (single.IsString() && !single.AsString().empty()) {
      // Typed text that reads as a number counts as that number, so COUNT(1,"2") is 2.
      counts = GetDoubleSlow(single.AsString(), context.Dates1904, x);
      if (!counts && !countOnly) {
        // A typed text that is no number is no value to average, "TRUE" included.
        SkipArguments(list, i - 1);
        return TFormulaValue(TErr::ErrValue);
      }
      if (!counts && CountsTextAndLogicals) {
        // The failed conversion had x as its output, so it is set back before the text is counted
        // with value 0.
        x = 0;
        counts = true;
      }
    } else if (single.IsString() && countsAnyValue) {
      counts = true;
    } else if (!single.IsEmpty() && CountsTextAndLogicals) {
      counts = true;
    }
    if (counts) aggregate->AggAverages(total, x);
  }
  // Returned before the test for zero: counting nothing gives 0, while averaging nothing gives
  // #DIV/0!.
  if (countOnly) return static_cast<double>(total.Count);
  if (total.Count == 0) return TFormulaValue(TErr::ErrDiv0);
  return total.Sum / static_cast<double>(total.Count);
}

void TSumToken::EvalOne(double& acc, bool& first, double value) const {
  acc += value;
  first = false;
}

void TProductToken::EvalOne(double& acc, bool& first, double value) const {
  // The first value replaces the starting 0, which would otherwise make each product 0.
  acc = first ? value : acc * value;
  first = false;
}

// Squares values typed as arguments; sums of squares from ranges and arrays come in through
// FoldPartial.
void TSumSqToken::EvalOne(double& acc, bool& first, double value) const {
  acc += value * value;
  first = false;
}

void TSumSqToken::FoldPartial(double& acc, bool& first, const TFormulaValue& partial) const {
  // A reference or array already gave its sum of squares.
  if (partial.IsAverage()) {
    acc += partial.AsAverage().Sum;
    first = false;
    return;
  }
  EvalOne(acc, first, partial.AsNumber());
}

// The first value replaces the starting 0, or MIN(4,7) would be 0.
void TMinToken::EvalOne(double& acc, bool& first, double value) const {
  if (first || value < acc) acc = value;
  first = false;
}

// The same test as in TMinToken: what text and logicals are worth has been settled before the
// value gets here.
void TMinAToken::EvalOne(double& acc, bool& first, double value) const {
  if (first || value < acc) acc = value;
  first = false;
}

void TMaxToken::EvalOne(double& acc, bool& first, double value) const {
  if (first || value > acc) acc = value;
  first = false;
}

// Testing first keeps the maximum of negative values from staying at the starting 0.
void TMaxAToken::EvalOne(double& acc, bool& first, double value) const {
  if (first || value > acc) acc = value;
  first = false;
}

}  // namespace tabulon
