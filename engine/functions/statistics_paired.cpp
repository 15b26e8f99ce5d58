/*
 * Evaluates worksheet functions that match the elements of ranges or arrays by position: sums of
 * products or squares, the chi-square test, straight-line statistics, correlation, covariance and
 * matrix multiplication. Arguments come off the token list last one first, so the x's, the
 * expected values or the right-hand matrix are read before their partners. CalcResult folds its
 * arguments into one TGrids of values and skip marks, which its callers sum or, through
 * CalcParams, reduce to means and sums of squares. Correlation and covariance take whole arrays
 * through FetchPair and PairSums, while the matrix product reads two grids directly. An early
 * error exit must still flush the arguments not yet taken.
 */
#include "engine/functions/statistics_paired.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/address.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/distribution_kernels.h"
#include "engine/functions/function_helpers.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// A date takes part as a number; whatever else an element holds does not.
bool IsPairedNumberElement(const TSingleFormulaValue& v) { return v.IsNumber() || v.IsDateTime(); }
// Call this only after IsPairedNumberElement has accepted the element, because anything that is
// not a number is read as a date.
double PairedNumberOf(const TSingleFormulaValue& v) { return v.IsNumber() ? v.AsNumber() : v.AsDateTime(); }

// Drops the arguments a failed function has not evaluated, so that the list stands where it would
// after a full evaluation.
void PairedSkip(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// Other stands for whatever is neither a number, a date nor an error, such as an empty cell; the
// callers decide whether that drops the pair or fails the result.
enum class TElementKind { Number, Error, Other };

// Value has meaning only when Kind is Number, and Error only when Kind is Error.
struct TElement {
  TElementKind Kind = TElementKind::Other;
  double Value = 0;
  TErr Error = TErr::ErrNA;
};

// One argument as a grid: an array, or one area of a sheet of which only the stored rows are read.
struct TGridArg {
  // When Array is set it is the source of the elements and Sheet, Row1 and Col1 stay unused;
  // otherwise they locate the top left cell of the range.
  TFormulaValueArray Array;
  std::int32_t Sheet = 0, Row1 = 0, Col1 = 0;
  std::int32_t Rows = 0, Cols = 0;
  // Rows that can hold a value; rows past the last stored one are empty.
  std::int32_t StoredRows = 0;

  // Widened before multiplying: 100,000 rows by 30,000 columns make 3,000,000,000 elements, more
  // than 32 bits hold.
  std::int64_t Count() const { return static_cast<std::int64_t>(Rows) * Cols; }

  // Reads one element by its zero-based offset from the top left corner. Offsets into an array are
  // not checked, so the caller keeps them within Rows and Cols. Reading a cell may recalculate it,
  // which is why the calculation state and stack are passed along.
  TElement Get(std::int32_t r, std::int32_t c, TWorkbookInfo& context, TCalcState& state,
               TCalcStack stack) const {
    TElement e;
    if (Array) {
      const TSingleFormulaValue& v = (*Array)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (v.IsError()) {
        e.Kind = TElementKind::Error;
        e.Error = v.AsError();
      } else if (IsPairedNumberElement(v)) {
        e.Kind = TElementKind::Number;
        e.Value = PairedNumberOf(v);
      }
      return e;
    }
    // An offset past the stored rows answers Other without touching the sheet, which keeps a
    // reference to whole columns cheap.
    if (r >= StoredRows) return e;
    TCellValueKind kind = TCellValueKind::Empty;
    std::int32_t errorCode = kNoError;
    const double x =
        context.Xls->GetCellValueNumericAndRecalc(Sheet, Row1 + r, Col1 + c, &state, stack, kind, errorCode);
    if (kind == TCellValueKind::Error) {
      e.Kind = TElementKind::Error;
      e.Error = static_cast<TErr>(errorCode);
    } else if (kind == TCellValueKind::Number || kind == TCellValueKind::DateTime) {
      e.Kind = TElementKind::Number;
      e.Value = x;
    }
    return e;
  }
};

// Fetches the next argument as a range of one area or an array; kNoError or the error code.
std::int32_t FetchGrid(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                       TErr neither, TGridArg& grid, bool allowScalars = false) {
  TAddressArray areas;
  const std::int32_t code = TBaseParsedToken::GetRangeOrArray(list, context, state, stack, areas, grid.Array,
                                                              neither, true, allowScalars, false);
  if (code != kNoError) return code;
  if (grid.Array) {
    // The width is taken from the first row, so the array must be rectangular; an array without
    // rows gets no columns either.
    grid.Rows = static_cast<std::int32_t>(grid.Array->size());
    grid.Cols = grid.Rows > 0 ? static_cast<std::int32_t>((*grid.Array)[0].size()) : 0;
    grid.StoredRows = grid.Rows;
    return kNoError;
  }
  // An area is two corner addresses, so any other number means a union of several areas, which
  // cannot be paired by position.
  if (areas.size() != 2) return static_cast<std::int32_t>(TErr::ErrValue);
  const TAddress& a = areas[0];
  const TAddress& b = areas[1];
  if (a.IsNull() || b.IsNull()) return static_cast<std::int32_t>(TErr::ErrNA);
  if (a.Sheet != b.Sheet || a.BookName != b.BookName) return static_cast<std::int32_t>(TErr::ErrRef);
  // The lines below read context.Xls directly, so a missing workbook or a reference into another
  // one has to end here.
  if (context.Xls == nullptr || !a.BookName.empty() || (a.Xls != nullptr && a.Xls != context.Xls)) {
    context.AddUnsupported(TUnsupportedKind::Function, u"range of another workbook");
    RaiseFormulaNotSupported(u"paired ranges of another workbook");
  }
  grid.Sheet = a.Sheet;
  // The corners may come in either order, so the smaller row and column become the origin.
  grid.Row1 = std::min(a.Row, b.Row);
  grid.Col1 = std::min(a.Col, b.Col);
  grid.Rows = std::max(a.Row, b.Row) - grid.Row1 + 1;
  grid.Cols = std::max(a.Col, b.Col) - grid.Col1 + 1;
  // With 20 rows on the sheet, a range over rows 5 to 1000 has 20 - 5 + 1 = 16 stored rows. One
  // starting at row 30 would give -9, which the clamp turns into 0.
  grid.StoredRows = std::clamp(context.Xls->GetRowCount(a.Sheet) - grid.Row1 + 1, 0, grid.Rows);
  return kNoError;
}

}  // namespace

// The argument taken first fixes the size of the result and fills Values through DoY. Each later
// one is folded in with DoX or, with keepApart, stored beside it in Apart. A position is skipped
// as soon as one argument has no number there, and the first error met ends the walk.
TFormulaValue TBaseSumProductToken::CalcResult(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, bool keepApart,
                                               TGrids& grids) const {
  TGridArg first;
  for (std::int32_t i = 0; i < ArgCount; ++i) {
    TGridArg arg;
    const std::int32_t code = FetchGrid(list, context, state, stack, TErr::ErrRef, arg, AcceptsScalars());
    // Argument i is already off the list at this point, so with three arguments a failure in the
    // first one taken (i = 0) flushes the other two.
    const auto fail = [&](TErr error) {
      PairedSkip(list, ArgCount - 1 - i);
      return TFormulaValue(error);
    };
    if (code != kNoError) return fail(static_cast<TErr>(code));
    if (i == 0) {
      // Kept for its shape only; its elements are already in grids.Values when the later arguments
      // are compared with it.
      first = arg;
      grids.Rows = arg.Rows;
      grids.Cols = arg.Cols;
      // Positions past the stored rows take no part and are not stored.
      const std::size_t stored =
          static_cast<std::size_t>(arg.StoredRows) * static_cast<std::size_t>(arg.Cols);
      grids.Values.assign(stored, 0);
      grids.Skip.assign(stored, 0);
      for (std::int32_t r = 0; r < arg.StoredRows; ++r) {
        for (std::int32_t c = 0; c < arg.Cols; ++c) {
          const TElement e = arg.Get(r, c, context, state, stack);
          const std::size_t p = static_cast<std::size_t>(r) * arg.Cols + c;
          if (e.Kind == TElementKind::Error) return fail(e.Error);
          if (e.Kind == TElementKind::Number) {
            grids.Values[p] = DoY(e.Value);
          } else {
            grids.Skip[p] = 1;
          }
        }
      }
      continue;
    }
    const bool sameShape = arg.Rows == first.Rows && arg.Cols == first.Cols;
    if (!sameShape) {
      // Without SameCountSuffices the rows and columns must both agree; with it, 2 by 3 may meet 3
      // by 2, but not 2 by 2.
      if (!SameCountSuffices) return fail(TErr::ErrValue);
      if (arg.Count() != first.Count()) return fail(TErr::ErrNA);
    }
    if (keepApart) grids.Apart.assign(grids.Values.size(), 0);
    for (std::size_t p = 0; p < grids.Values.size(); ++p) {
      // Shapes that differ pair their elements in row-major order.
      const auto index = static_cast<std::int64_t>(p);
      // Position 4 is row 1, column 1 of a 2 by 3 grid and row 2, column 0 of a 3 by 2 one. Cols
      // cannot be 0 here, because the loop runs only when the first grid has elements and this one
      // has as many.
      const auto r = static_cast<std::int32_t>(index / arg.Cols);
      const auto c = static_cast<std::int32_t>(index % arg.Cols);
      const TElement e = arg.Get(r, c, context, state, stack);
      if (e.Kind == TElementKind::Error) return fail(e.Error);
      if (e.Kind != TElementKind::Number) {
        grids.Skip[p] = 1;
      } else if (keepApart) {
        grids.Apart[p] = e.Value;
      } else {
        // This also runs for positions already skipped, where the stored 0 can turn into any
        // result of DoX, even infinity. Readers of Values must therefore test Skip first.
        grids.Values[p] = DoX(grids.Values[p], e.Value);
      }
    }
  }
  if (ArgCount == 0) return TFormulaValue(TErr::ErrNA);
  return {};
}

TFormulaValue TBaseSumProductToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                             TCalcState& state, TCalcStack stack) {
  TGrids grids;
  const TFormulaValue error = CalcResult(list, context, state, stack, false, grids);
  if (error.IsError()) return error;
  double sum = 0;
  bool paired = false;
  for (std::size_t p = 0; p < grids.Values.size(); ++p) {
    if (grids.Skip[p]) continue;
    sum += grids.Values[p];
    paired = true;
  }
  // The sums of squares need at least one pair of numbers; a product of nothing is 0.
  if (!paired && SameCountSuffices) return TFormulaValue(TErr::ErrDiv0);
  return FiniteOrNum(sum);
}

// Here a is the expected value, from the last argument, and v the observed one: 10 expected and 12
// observed add 4 / 10 = 0.4. An expected 0 gives infinity even when v is 0 too, and Evaluate
// recognises it in the sum.
double TChiTestToken::DoX(double a, double v) const {
  if (a == 0) return std::numeric_limits<double>::infinity();
  return (v - a) * (v - a) / a;
}

TFormulaValue TChiTestToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TGrids grids;
  const TFormulaValue error = CalcResult(list, context, state, stack, false, grids);
  if (error.IsError()) return error;
  double chi = 0;
  for (std::size_t p = 0; p < grids.Values.size(); ++p) {
    if (!grids.Skip[p]) chi += grids.Values[p];
  }
  // An expected 0 where a value was counted, or no difference at all, leaves nothing to test.
  if (std::isinf(chi) || chi == 0) return TFormulaValue(TErr::ErrDiv0);
  // The degrees of freedom follow the shape of the grid, not the number of pairs counted: 3 by 2
  // gives 2 * 1 = 2, a single row of 5 gives 4, and a single cell has none and ends in #N/A.
  const double r = grids.Rows;
  const double c = grids.Cols;
  double df = 0;
  if (r > 1 && c > 1) {
    df = (r - 1) * (c - 1);
  } else if (r == 1 && c > 1) {
    df = c - 1;
  } else if (c == 1 && r > 1) {
    df = r - 1;
  } else {
    return TFormulaValue(TErr::ErrNA);
  }
  // The upper tail of the chi-square distribution is the complemented incomplete gamma function at
  // half the statistic with half the degrees of freedom, the statistic being passed first.
  return FiniteOrNum(TGammaDistToken::IncGammaC(chi / 2, df / 2));
}

// Works in two passes, since the deviations need the final means. The sums are added onto what
// params already holds, so the caller passes a fresh one.
TFormulaValue TBaseXYStatToken::CalcParams(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                           TCalcStack stack, TParams& params) const {
  TGrids grids;
  const TFormulaValue error = CalcResult(list, context, state, stack, true, grids);
  if (error.IsError()) return error;
  // The last argument (the x's) was walked first; the y's were kept apart.
  double sx = 0, sy = 0, n = 0;
  for (std::size_t p = 0; p < grids.Values.size(); ++p) {
    if (grids.Skip[p]) continue;
    sx += grids.Values[p];
    sy += grids.Apart[p];
    ++n;
  }
  if (n == 0) return TFormulaValue(TErr::ErrValue);
  params.N = n;
  params.MeanX = sx / n;
  params.MeanY = sy / n;
  // For x = 1, 2, 3 and y = 2, 4, 3 the means are 2 and 3, and the sums become Sxy = 1, Sxx = 2
  // and Syy = 2.
  for (std::size_t p = 0; p < grids.Values.size(); ++p) {
    if (grids.Skip[p]) continue;
    const double dx = grids.Values[p] - params.MeanX;
    const double dy = grids.Apart[p] - params.MeanY;
    params.Sxy += dx * dy;
    params.Sxx += dx * dx;
    params.Syy += dy * dy;
  }
  if (std::isinf(params.Sxy)) return TFormulaValue(TErr::ErrDiv0);
  return {};
}

TFormulaValue TBaseXYStatToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  TParams params;
  const TFormulaValue error = CalcParams(list, context, state, stack, params);
  if (error.IsError()) return error;
  return Statistic(params);
}

// Sxy = 1 and Sxx = 2 give a slope of 0.5; when all x's are equal the line would be vertical,
// hence #DIV/0!.
TFormulaValue TSlopeToken::Statistic(const TParams& p) const {
  if (p.Sxx == 0) return TFormulaValue(TErr::ErrDiv0);
  return FiniteOrNum(p.Sxy / p.Sxx);
}

TFormulaValue TInterceptToken::Statistic(const TParams& p) const {
  if (p.Sxx == 0) return TFormulaValue(TErr::ErrDiv0);
  const double b = p.Sxy / p.Sxx;
  if (!std::isfinite(b)) return TFormulaValue(TErr::ErrNum);
  // The fitted line passes through the point of the means: 3 - 2 * 0.5 = 2.
  return FiniteOrNum(p.MeanY - p.MeanX * b);
}

// Either variable without spread would make the divisor 0. Sums of 1, 2 and 2 give 1 / sqrt(4) =
// 0.5.
TFormulaValue TPearsonToken::Statistic(const TParams& p) const {
  if (p.Syy == 0 || p.Sxx == 0) return TFormulaValue(TErr::ErrDiv0);
  return FiniteOrNum(p.Sxy / std::sqrt(p.Sxx * p.Syy));
}

TFormulaValue TRsqToken::Statistic(const TParams& p) const {
  if (p.Syy == 0 || p.Sxx == 0) return TFormulaValue(TErr::ErrDiv0);
  // The square of the Pearson coefficient, reached without a root: 1 * 1 / 2 / 2 = 0.25.
  return FiniteOrNum(p.Sxy * p.Sxy / p.Syy / p.Sxx);
}

TFormulaValue TSteyxToken::Statistic(const TParams& p) const {
  // The line itself uses up two degrees of freedom, so at least three pairs are needed for N - 2
  // to be positive.
  if (p.N <= 2) return TFormulaValue(TErr::ErrDiv0);
  // No spread of x leaves no line to measure from; no spread of y, no error.
  if (p.Sxx == 0) return TFormulaValue(TErr::ErrDiv0);
  if (p.Syy == 0) return 0.0;
  // The part of Syy the line does not explain, per remaining degree of freedom: (2 - 1 * 1 / 2) /
  // (3 - 2) = 1.5, whose root is about 1.22.
  const double v = (p.Syy - p.Sxy * p.Sxy / p.Sxx) / (p.N - 2);
  if (!std::isfinite(v) || v < 0) return TFormulaValue(TErr::ErrNum);
  return std::sqrt(v);
}

namespace {

// The sums of CORREL and COVAR over the pairs whose both elements are numbers; the second array is
// paired transposed when the row counts differ.
struct TPairSums {
  double N = 0, Saa = 0, Sbb = 0, Sab = 0;
};

// Adds onto sums, which must come in zeroed, and walks the pairs twice: once for the means, then
// for the squared deviations and their products.
TFormulaValue PairSums(const TFormulaValueArray& a, const TFormulaValueArray& b, TPairSums& sums) {
  const std::size_t rows = a->size();
  const std::size_t cols = rows > 0 ? (*a)[0].size() : 0;
  const std::size_t bRows = b->size();
  const std::size_t bCols = bRows > 0 ? (*b)[0].size() : 0;
  const bool transposed = rows != bRows;
  // A row of 3 against a column of 3 is transposed and fits, as cols = bRows = 3 and rows = bCols
  // = 1. With equal row counts the arrays are paired directly, so square ones are not transposed.
  if (transposed ? (cols != bRows || rows != bCols) : cols != bCols) return TFormulaValue(TErr::ErrNA);
  const auto second = [&](std::size_t r, std::size_t c) -> const TSingleFormulaValue& {
    return transposed ? (*b)[c][r] : (*b)[r][c];
  };
  const auto walk = [&](auto&& f) {
    // The unsigned index is tested before it is lowered, so the walk ends after row 0 and does not
    // start when there are no rows.
    for (std::size_t r = rows; r-- > 0;) {
      for (std::size_t c = cols; c-- > 0;) {
        const TSingleFormulaValue& x = (*a)[r][c];
        const TSingleFormulaValue& y = second(r, c);
        if (IsPairedNumberElement(x) && IsPairedNumberElement(y)) f(PairedNumberOf(x), PairedNumberOf(y));
      }
    }
  };
  double sa = 0, sb = 0;
  walk([&](double x, double y) {
    sa += x;
    sb += y;
    ++sums.N;
  });
  if (sums.N == 0) return TFormulaValue(TErr::ErrDiv0);
  const double ma = sa / sums.N;
  const double mb = sb / sums.N;
  walk([&](double x, double y) {
    sums.Saa += (x - ma) * (x - ma);
    sums.Sbb += (y - mb) * (y - mb);
    sums.Sab += (x - ma) * (y - mb);
  });
  return {};
}

// Both arguments as arrays, the second first; a single value becomes a 1-by-1 array when asked.
bool FetchPair(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
               bool scalars, TFormulaValueArray& a, TFormulaValueArray& b, TFormulaValue& error) {
  TFormulaValue values[2];
  // Both arguments are evaluated before either is checked, so an error in one leaves nothing to
  // flush. The checks then start with the last argument, whose error wins.
  for (TFormulaValue& v : values) v = list.EvaluateToken(context, TArrayAggregate::Instance(), state, stack);
  for (TFormulaValue& v : values) {
    if (v.IsError()) {
      error = v;
      return false;
    }
    if (!v.IsArray() && scalars && IsPairedNumberElement(v.ToSingleValue())) {
      TFormulaValueArray one = FormulaValueArrayCreate(1, 1);
      (*one)[0][0] = v.ToSingleValue();
      v = TFormulaValue(one);
    }
    if (!v.IsArray()) {
      error = TFormulaValue(scalars ? TErr::ErrValue : TErr::ErrDiv0);
      return false;
    }
  }
  b = values[0].Items;
  a = values[1].Items;
  return true;
}

}  // namespace

TFormulaValue TCorrelToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TFormulaValueArray a, b;
  TFormulaValue error;
  if (!FetchPair(list, context, state, stack, false, a, b, error)) return error;
  TPairSums s;
  error = PairSums(a, b, s);
  if (error.IsError()) return error;
  // A single pair, or an array of equal numbers, has no deviation from its mean and would divide
  // by 0.
  if (s.Saa <= 0 || s.Sbb <= 0) return TFormulaValue(TErr::ErrDiv0);
  return FiniteOrNum(s.Sab / std::sqrt(s.Saa * s.Sbb));
}

TFormulaValue TCoVarToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  TFormulaValueArray a, b;
  TFormulaValue error;
  if (!FetchPair(list, context, state, stack, true, a, b, error)) return error;
  TPairSums s;
  error = PairSums(a, b, s);
  if (error.IsError()) return error;
  // Divides by N rather than N - 1, which is the population covariance; a single pair gives 0.
  return FiniteOrNum(s.Sab / s.N);
}

// The right-hand matrix is fetched first. If that fails, the left-hand one is still on the list
// and has to be flushed; a failure of the left-hand one leaves nothing behind.
TFormulaValue TMMultToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  TGridArg second;
  std::int32_t code = FetchGrid(list, context, state, stack, TErr::ErrValue, second);
  if (code != kNoError) {
    PairedSkip(list, 1);
    return TFormulaValue(static_cast<TErr>(code));
  }
  TGridArg first;
  code = FetchGrid(list, context, state, stack, TErr::ErrValue, first);
  if (code != kNoError) return TFormulaValue(static_cast<TErr>(code));
  // The inner sizes must agree: 2 by 3 times 3 by 4 gives 2 by 4.
  if (first.Cols != second.Rows || first.Rows <= 0 || second.Cols <= 0) return TFormulaValue(TErr::ErrValue);
  // Every factor is read once; the first error or non-number decides the whole result.
  const auto read = [&](const TGridArg& g, std::vector<double>& out) -> TFormulaValue {
    out.resize(static_cast<std::size_t>(g.Count()));
    for (std::int32_t r = 0; r < g.Rows; ++r) {
      for (std::int32_t c = 0; c < g.Cols; ++c) {
        const TElement e = g.Get(r, c, context, state, stack);
        if (e.Kind == TElementKind::Error) return TFormulaValue(e.Error);
        // An empty cell is not taken as 0, so a range reaching past the stored rows fails as well.
        if (e.Kind != TElementKind::Number) return TFormulaValue(TErr::ErrValue);
        out[static_cast<std::size_t>(r) * g.Cols + c] = e.Value;
      }
    }
    return {};
  };
  std::vector<double> a, b;
  TFormulaValue error = read(first, a);
  if (error.IsError()) return error;
  error = read(second, b);
  if (error.IsError()) return error;
  TFormulaValueArray result = FormulaValueArrayCreate(first.Rows, second.Cols);
  // Both factors lie in row-major order, so k steps along a row of a and down a column of b: the
  // row 1, 2 times the column 3, 4 gives 1 * 3 + 2 * 4 = 11.
  for (std::int32_t i = 0; i < first.Rows; ++i) {
    for (std::int32_t j = 0; j < second.Cols; ++j) {
      double sum = 0;
      for (std::int32_t k = 0; k < first.Cols; ++k)
        sum += a[static_cast<std::size_t>(i) * first.Cols + k] *
               b[static_cast<std::size_t>(k) * second.Cols + j];
      (*result)[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = TSingleFormulaValue(sum);
    }
  }
  return TFormulaValue(result);
}

}  // namespace tabulon
