/*
 * Evaluates the conditional aggregates: SUMIF, COUNTIF and AVERAGEIF with one range and one
 * criterion, and the IFS family with one or more pairs of them. Arguments come off the token list
 * last one first, so a return before the list is used up must flush the arguments still unread.
 * References become ordered areas and criteria become grids of matchers. A walk over the stored
 * cells then hands each match to the token's Process, and GetFinalValue turns the accumulator into
 * the result. Arrays of criteria or of references give a grid of results, one aggregate per
 * position.
 */
#include "engine/functions/criteria_aggregates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/criteria.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
using TCriteriaPtr = std::shared_ptr<const TValueCriteria>;

// A missing workbook raises an exception instead of becoming a cell error, so it leaves Evaluate
// altogether.
TExcelFile& BookOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  return *context.Xls;
}

// One single-area range of one sheet, corners ordered.
struct TArea {
  // Both corners are inclusive, so an area of one cell has Row1 == Row2 and Col1 == Col2.
  std::int32_t Sheet = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;
  // Widened before subtracting because cell counts outgrow 32 bits: 1,048,576 rows by 16,384
  // columns are 17,179,869,184 cells.
  std::int64_t Rows() const { return static_cast<std::int64_t>(Row2) - Row1 + 1; }
  std::int64_t Cols() const { return static_cast<std::int64_t>(Col2) - Col1 + 1; }
};

// The reference an argument evaluated to: an error value, or the area. 3-D references and
// several areas are #VALUE!.
TFormulaValue ReadArea(const TFormulaValue& value, TArea& area) {
  // An error argument passes through unchanged, so the formula shows the original error and not
  // #VALUE!.
  if (value.IsError()) return value;
  TAddress first;
  TAddress last;
  const std::int32_t error = TBaseParsedToken::GetRange(value, first, last, TErr::ErrValue);
  if (error != kNoError) return TFormulaValue(static_cast<TErr>(error));
  if (first.IsNull() || last.IsNull() || first.Sheet != last.Sheet || first.Xls != last.Xls ||
      first.BookName != last.BookName)
    return TFormulaValue(TErr::ErrValue);
  area.Sheet = first.Sheet;
  // A reference may name its corners in any order: D9:B2 becomes rows 2 to 9 and columns 2 to 4.
  // The walks and the shifts between areas rely on Row1 and Col1 being the top-left cell.
  area.Row1 = std::min(first.Row, last.Row);
  area.Row2 = std::max(first.Row, last.Row);
  area.Col1 = std::min(first.Col, last.Col);
  area.Col2 = std::max(first.Col, last.Col);
  // The empty value means success; callers test only IsError and then use area.
  return {};
}

// The kind of the cell decides, after any recalculation: numbers and dates return true. For other
// kinds the caller must ignore number, although it has been written.
bool CellNumber(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col, TCalcState& state,
                TCalcStack stack, double& number) {
  TCellValueKind kind = TCellValueKind::Empty;
  std::int32_t errorCode = kNoError;
  number = xls.GetCellValueNumericAndRecalc(sheet, row, col, &state, stack, kind, errorCode);
  return kind == TCellValueKind::Number || kind == TCellValueKind::DateTime;
}

// Does for a value already read what CellNumber does for a cell, with dates as serial numbers.
// When it returns false, number keeps its earlier content.
bool NumberOfValue(const TFormulaValue& value, double& number) {
  if (value.IsDateTime()) {
    number = value.AsDateTime();
    return true;
  }
  if (!value.IsNumber()) return false;
  number = value.AsNumber();
  return true;
}

// The criteria of a criteria argument: one per array element, or a 1x1 grid.
using TCriteriaGrid = std::vector<std::vector<TCriteriaPtr>>;
// Dates turn into serial numbers first, the form in which criteria see date cells. The -1 says
// that no database field is involved, and wildcards are on. An empty array gives an empty grid.
TCriteriaGrid GetCriteria(const TFormulaValue& value) {
  TCriteriaGrid grid;
  if (value.IsArray()) {
    for (const TFormulaValueRow& row : *value.Items) {
      grid.emplace_back();
      for (const TSingleFormulaValue& item : row) {
        TFormulaValue element(item);
        if (element.IsDateTime()) element = element.AsDateTime();
        grid.back().push_back(TValueCriteria::Create(element, -1, true));
      }
    }
  } else {
    TFormulaValue element = value;
    if (element.IsDateTime()) element = element.AsDateTime();
    grid.push_back({TValueCriteria::Create(element, -1, true)});
  }
  return grid;
}

std::int32_t GridRows(const TCriteriaGrid& g) { return static_cast<std::int32_t>(g.size()); }
// The first row stands for all of them, so the grid is taken to be rectangular.
std::int32_t GridCols(const TCriteriaGrid& g) {
  return g.empty() ? 0 : static_cast<std::int32_t>(g[0].size());
}

// The criteria of a result position: a single row or column of criteria serves every position.
const TValueCriteria* CriteriaAt(const TCriteriaGrid& g, std::int32_t r, std::int32_t c) {
  // A 1x3 grid asked for (4, 2) answers with its entry (0, 2), while a 2x2 grid asked for row 2
  // has none and gives nullptr. The pointer is borrowed from the grid, which must outlive its use.
  if (GridRows(g) == 1) r = 0;
  if (GridCols(g) == 1) c = 0;
  if (r >= GridRows(g) || c >= GridCols(g)) return nullptr;
  return g[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].get();
}

// The count must be exactly the number of arguments not yet evaluated; otherwise the list would be
// left at the wrong place for the tokens that follow.
void FlushArguments(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// Expects rows * cols results stored row by row: in a 2x3 grid, position (1, 2) is results[5]. A
// single result is returned as a plain value, not as a 1x1 array.
TFormulaValue ResultGrid(std::int32_t rows, std::int32_t cols, const std::vector<TFormulaValue>& results) {
  if (rows == 1 && cols == 1) return results[0];
  TFormulaValueArray grid = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c)
      (*grid)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          results[static_cast<std::size_t>(r * cols + c)].ToSingleValue();
  return TFormulaValue(grid);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SUMIF, COUNTIF, AVERAGEIF

namespace {

// A range argument: one area (or an error), or an array of references, one area per element.
struct TRangeArgument {
  // Filled only when References is null; AreaAt picks the right one of the two.
  TArea Area;
  TFormulaValueArray References;
  bool IsArray() const { return References != nullptr; }
  // Counts result positions, not cells: a single area of any size is one position.
  std::int32_t Rows() const { return IsArray() ? static_cast<std::int32_t>(References->size()) : 1; }
  std::int32_t Cols() const {
    return IsArray() && !References->empty() ? static_cast<std::int32_t>((*References)[0].size()) : 1;
  }
};

TFormulaValue ReadRangeArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                TCalcStack stack, TRangeArgument& argument) {
  // The state is shared by all arguments, so a flag left set by an earlier one could make an
  // ordinary array here pass for an array of references.
  state.ReferenceArrayReturned = false;
  const TFormulaValue value = list.EvaluateTokenRef(context, state, stack);
  if (value.IsArray() && state.ReferenceArrayReturned && TBaseParsedToken::IsFullOfAddresses(value)) {
    argument.References = value.Items;
    return {};
  }
  return ReadArea(value, argument.Area);
}

// The area of an argument at a result position; #N/A past the end of an array of references.
TFormulaValue AreaAt(const TRangeArgument& argument, std::int32_t r, std::int32_t c, TArea& area) {
  // A single area serves every position, so it can be paired with an array of references in the
  // other argument.
  if (!argument.IsArray()) {
    area = argument.Area;
    return {};
  }
  if (r >= argument.Rows() || c >= argument.Cols()) return TFormulaValue(TErr::ErrNA);
  return ReadArea(
      TFormulaValue((*argument.References)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]), area);
}

// One aggregate of SUMIF, COUNTIF or AVERAGEIF: the stored cells of the range, and with a separate
// value range laid over it from its top-left cell, the value cells beside missing criteria cells.
TFormulaValue CalcValues(const TBaseRangeIfToken& token, TExcelFile& xls, const TArea& range,
                         const TArea& values, const TValueCriteria& c, TCalcState& state, TCalcStack stack) {
  // Only the sheet and the top-left cell of the value range matter; its size is ignored. With
  // A1:A10 as the range, values given as B1:B2 still read B1 to B10.
  const bool separate = values.Sheet != range.Sheet || values.Row1 != range.Row1 || values.Col1 != range.Col1;
  // With the range at A2 and the values at C5 the shifts are 3 rows and 2 columns, so criteria
  // cell A4 goes with value cell C7.
  const std::int32_t rowShift = values.Row1 - range.Row1;
  const std::int32_t colShift = values.Col1 - range.Col1;
  const std::int32_t lastRow = std::min(range.Row2, xls.GetRowCount(range.Sheet));
  TAverageValue acc;
  // Positions already dealt with, matching or not; what is left of the area at the end is its
  // missing cells.
  std::int64_t visited = 0;
  // Missing cells all give the same answer, so the empty value is tested once for the whole area.
  const bool emptyMatches = c.MeetsCriteria(TFormulaValue());
  // Rows without cells add nothing: the walk steps over them, to the next row the range holds
  // cells on, or the value range where missing criteria cells select their value cells.
  const auto nextRow = [&](std::int32_t row) {
    // The value sheet is searched in its own rows and the hit is moved back. With a shift of 3,
    // asking from row 2 searches from row 5, and a hit on row 9 counts as row 6.
    std::int32_t next = xls.NextRowWithCells(range.Sheet, row);
    if (separate && emptyMatches)
      next = std::min(next, xls.NextRowWithCells(values.Sheet, row + rowShift) - rowShift);
    return next;
  };
  for (std::int32_t row = nextRow(range.Row1); row <= lastRow; row = nextRow(row + 1)) {
    // Walks the stored cells from right to left. The starting index may belong to a cell right of
    // the range, which is passed over; the first cell left of the range ends the row.
    for (std::int32_t index = xls.ColToIndex(range.Sheet, row, range.Col2); index > 0; --index) {
      const std::int32_t col = xls.ColFromIndex(range.Sheet, row, index);
      if (col == 0 || col > range.Col2) continue;
      if (col < range.Col1) break;
      // Counted before the test, so that a stored cell which fails the criterion is not taken for
      // a missing one below.
      ++visited;
      std::int32_t xf = 0;
      const TCellValue cell = xls.GetCellValueAndRecalc(range.Sheet, row, col, xf, &state, stack);
      if (!c.MeetsStoredCell(cell)) continue;
      double number = 0;
      // Without a separate value range the cell just read is also the value, which saves a second
      // read.
      const bool isNumber =
          separate ? CellNumber(xls, values.Sheet, row + rowShift, col + colShift, state, stack, number)
                   : NumberOfValue(cell.ToFormulaValue(), number);
      token.Process(acc, isNumber, number);
    }
    if (separate && emptyMatches) {
      // Missing criteria cells select their value cells too.
      const std::int32_t vrow = row + rowShift;
      // Goes through the stored cells of the value row, since the criteria cells wanted here do
      // not exist and cannot be walked.
      for (std::int32_t index = xls.ColToIndex(values.Sheet, vrow, range.Col2 + colShift); index > 0;
           --index) {
        const std::int32_t vcol = xls.ColFromIndex(values.Sheet, vrow, index);
        if (vcol == 0 || vcol > range.Col2 + colShift) continue;
        if (vcol < range.Col1 + colShift) break;
        const std::int32_t col = vcol - colShift;
        const std::int32_t cindex = xls.ColToIndex(range.Sheet, row, col);
        // A stored criteria cell was already judged by the first loop; going on here would add its
        // value twice, or add it although it failed the criterion.
        if (cindex > 0 && xls.ColFromIndex(range.Sheet, row, cindex) == col) continue;
        ++visited;
        double number = 0;
        const bool isNumber = CellNumber(xls, values.Sheet, vrow, vcol, state, stack, number);
        token.Process(acc, isNumber, number);
      }
    }
  }
  // Completes the count without visiting the gaps: for a range of 10 cells with 4 visited, 6 are
  // added. The full area is used, so rows below the last used one count as well.
  if (token.CountsMissingCells() && emptyMatches) acc.Count += range.Rows() * range.Cols() - visited;
  return token.GetFinalValue(acc);
}

}  // namespace

TFormulaValue TRangeIfToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TRangeArgument values;
  // With two arguments the range is tested and aggregated itself.
  const bool hasValues = ArgCount == 3;
  if (hasValues) {
    const TFormulaValue error = ReadRangeArgument(list, context, state, stack, values);
    if (error.IsError()) {
      // The criteria and the range are still unread at this point.
      FlushArguments(list, 2);
      return error;
    }
  }
  // An error value is not returned here, unlike in the IFS family: it goes on to become the
  // criterion.
  const TFormulaValue criteriaValue = list.EvaluateToken(context, state, stack);
  TRangeArgument range;
  const TFormulaValue error = ReadRangeArgument(list, context, state, stack, range);
  // The range is the last argument to come off the list, so nothing is left to flush.
  if (error.IsError()) return error;
  if (!hasValues) values = range;
  TExcelFile& xls = BookOf(context);
  const auto one = [&](const TArea& r, const TArea& v, const TValueCriteria& c) {
    return CalcValues(*this, xls, r, v, c, state, stack);
  };

  if (!range.IsArray() && !values.IsArray()) {
    // A criteria array gives one aggregate per element.
    const TCriteriaGrid criteria = GetCriteria(criteriaValue);
    const std::int32_t rows = GridRows(criteria);
    const std::int32_t cols = GridCols(criteria);
    std::vector<TFormulaValue> results;
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < cols; ++c)
        results.push_back(one(range.Area, values.Area, *CriteriaAt(criteria, r, c)));
    return ResultGrid(rows, cols, results);
  }

  // Arrays of references: one aggregate per position, each argument's own entry there.
  const std::int32_t rows =
      std::max(range.IsArray() ? range.Rows() : 0, values.IsArray() ? values.Rows() : 0);
  // Only arrays of references set the size of the result; a criteria array does not enlarge it,
  // unlike in the branch above.
  const std::int32_t cols =
      std::max(range.IsArray() ? range.Cols() : 0, values.IsArray() ? values.Cols() : 0);
  const std::int32_t criteriaRows = criteriaValue.IsArray() ? criteriaValue.GetLength(0) : 1;
  const std::int32_t criteriaCols = criteriaValue.IsArray() ? criteriaValue.GetLength(1) : 1;
  // A list of criteria running the other way than the references is turned to fit. For references
  // in 1x3 and criteria in 3x1, position (0, 2) reads criteria entry (2, 0).
  const bool transposed = (rows == 1 && criteriaCols == 1 && criteriaRows > 1) ||
                          (cols == 1 && criteriaRows == 1 && criteriaCols > 1);
  std::vector<TFormulaValue> results;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      TArea rangeArea;
      TArea valueArea;
      TFormulaValue failed = AreaAt(range, r, c, rangeArea);
      if (!failed.IsError()) failed = AreaAt(values, r, c, valueArea);
      // A bad reference spoils only its own position; the others are still calculated.
      if (failed.IsError()) {
        results.push_back(failed);
        continue;
      }
      TFormulaValue element = criteriaValue;
      if (criteriaValue.IsArray()) {
        // A 1x1 criteria array behaves like a single criterion and serves every position.
        const std::int32_t cr = criteriaRows == 1 && criteriaCols == 1 ? 0 : (transposed ? c : r);
        const std::int32_t cc = criteriaRows == 1 && criteriaCols == 1 ? 0 : (transposed ? r : c);
        // A position outside the criteria array matches as FALSE.
        element = cr < criteriaRows && cc < criteriaCols ? TFormulaValue(criteriaValue.GetItems(cr, cc))
                                                         : TFormulaValue(false);
      }
      if (element.IsDateTime()) element = element.AsDateTime();
      // The new criteria object is a temporary that lives to the end of this statement, long
      // enough for the whole walk in CalcValues.
      results.push_back(one(rangeArea, valueArea, *TValueCriteria::Create(element, -1, true)));
    }
  }
  return ResultGrid(rows, cols, results);
}

// ---------------------------------------------------------------------------------------------
// The IFS family

TFormulaValue TRangeIfsToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  // Either the one value range that comes before the pairs, or none for a pure count.
  const std::int32_t leading = LeadingValueRanges();
  const std::int32_t pairArgs = ArgCount - leading;
  // At least one whole pair is needed. Four arguments with one leading range leave three, which is
  // odd, so the result is #N/A. Nothing has been evaluated yet, hence the flush of all arguments.
  if (pairArgs < 2 || pairArgs % 2 != 0) {
    FlushArguments(list, ArgCount);
    return TFormulaValue(TErr::ErrNA);
  }
  const std::int32_t pairCount = pairArgs / 2;
  std::vector<TRangeArgument> ranges(static_cast<std::size_t>(pairCount));
  std::vector<TCriteriaGrid> criteria(static_cast<std::size_t>(pairCount));
  // Follows the unread arguments, the leading value range included, so that each early return
  // flushes the right number.
  std::int32_t remaining = ArgCount;
  // Runs backwards because the last pair comes off the list first, and within a pair the criteria
  // before its range.
  for (std::int32_t p = pairCount - 1; p >= 0; --p) {
    const TFormulaValue criteriaValue = list.EvaluateToken(context, state, stack);
    --remaining;
    if (criteriaValue.IsError()) {
      FlushArguments(list, remaining);
      return criteriaValue;
    }
    criteria[static_cast<std::size_t>(p)] = GetCriteria(criteriaValue);
    const TFormulaValue error =
        ReadRangeArgument(list, context, state, stack, ranges[static_cast<std::size_t>(p)]);
    --remaining;
    if (error.IsError()) {
      FlushArguments(list, remaining);
      return error;
    }
  }
  TRangeArgument values;
  if (leading == 1) {
    // The value range is the first argument and so the last one read; no flush is needed on
    // failure.
    const TFormulaValue error = ReadRangeArgument(list, context, state, stack, values);
    if (error.IsError()) return error;
  }

  // Every area, also each one of an array of references, has the shape of the first one.
  std::vector<TRangeArgument*> all;
  for (TRangeArgument& a : ranges) all.push_back(&a);
  if (leading == 1) all.push_back(&values);
  bool haveShape = false;
  TArea shape;
  for (const TRangeArgument* a : all) {
    for (std::int32_t r = 0; r < a->Rows(); ++r) {
      for (std::int32_t c = 0; c < a->Cols(); ++c) {
        TArea area;
        // Entries that are not a usable area have no shape to compare; they become #VALUE! later,
        // at their own position only.
        if (AreaAt(*a, r, c, area).IsError()) continue;
        if (!haveShape) {
          shape = area;
          haveShape = true;
        } else if (area.Rows() != shape.Rows() || area.Cols() != shape.Cols()) {
          // One differing shape fails the whole formula, not just a position, because the walk
          // uses the same row and column offsets in every area.
          return TFormulaValue(TErr::ErrValue);
        }
      }
    }
  }
  if (!haveShape) return TFormulaValue(TErr::ErrValue);

  // The result is as large as the largest criteria grid or array of references in each direction.
  // Single areas have no part in it.
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  for (const TCriteriaGrid& g : criteria) {
    rows = std::max(rows, GridRows(g));
    cols = std::max(cols, GridCols(g));
  }
  for (const TRangeArgument* a : all) {
    if (!a->IsArray()) continue;
    rows = std::max(rows, a->Rows());
    cols = std::max(cols, a->Cols());
  }

  TExcelFile& xls = BookOf(context);
  const auto aggregate = [&](std::int32_t r, std::int32_t c) -> TFormulaValue {
    std::vector<TArea> areas(ranges.size());
    TArea valueArea;
    // An array of references of one entry serves every position.
    const auto areaAt = [&](const TRangeArgument& a, TArea& area) {
      // Any failure here ends as #VALUE!, also the #N/A that AreaAt gives past the end of an
      // array.
      const bool single = a.Rows() == 1 && a.Cols() == 1;
      return !AreaAt(a, single ? 0 : r, single ? 0 : c, area).IsError();
    };
    for (std::size_t p = 0; p < ranges.size(); ++p)
      if (!areaAt(ranges[p], areas[p])) return TFormulaValue(TErr::ErrValue);
    if (leading == 1 && !areaAt(values, valueArea)) return TFormulaValue(TErr::ErrValue);

    std::vector<const TValueCriteria*> tests;
    // A grid that does not reach this position gives nullptr, which matches no cell. With criteria
    // of 1x2 and 1x3, position (0, 2) has no matches at all.
    for (const TCriteriaGrid& g : criteria) tests.push_back(CriteriaAt(g, r, c));
    const TArea& first = areas[0];
    bool emptyMatches = true;
    for (const TValueCriteria* t : tests)
      emptyMatches = emptyMatches && t != nullptr && t->MeetsCriteria(TFormulaValue());
    // When every criterion takes the empty value, value cells beside missing criteria cells count too.
    const bool everyPosition = emptyMatches && leading == 1;
    std::int32_t maxRow = 0;
    for (const TArea& a : areas) maxRow = std::max(maxRow, xls.GetRowCount(a.Sheet));
    if (everyPosition) maxRow = std::max(maxRow, xls.GetRowCount(valueArea.Sheet));
    // One column wide, a missing cell is as quickly read (as empty) as found missing.
    const bool skipMissing = !everyPosition && first.Cols() > 1;
    // Offsets are rows counted from each area's own Row1, so one offset means the same relative
    // row everywhere. For a first area A2:A100 and a last used row of 40, the limit is min(98, 38)
    // = 38.
    const std::int64_t lastOffset =
        std::min<std::int64_t>(first.Rows() - 1, static_cast<std::int64_t>(maxRow) - first.Row1);
    // Offsets where no area holds a row add nothing but what the count of missing cells makes up:
    // the walk steps over them.
    const auto nextOffset = [&](std::int64_t dr) {
      // One past the end, which stops the walk when no area has a further row with cells.
      std::int64_t next = lastOffset + 1;
      const auto fold = [&](const TArea& a) {
        // The sum is made in 64 bits and checked before it is narrowed to a row number.
        if (a.Row1 + dr > std::numeric_limits<std::int32_t>::max()) return;
        const std::int32_t row = xls.NextRowWithCells(a.Sheet, static_cast<std::int32_t>(a.Row1 + dr));
        next = std::min(next, static_cast<std::int64_t>(row) - a.Row1);
      };
      // The nearest row of any area is taken, since a cell missing in one area may still match
      // while another area has a stored cell there. The value area counts only under
      // everyPosition: otherwise a match needs a stored cell in some criteria area, or there is no
      // value area.
      for (const TArea& a : areas) fold(a);
      if (everyPosition) fold(valueArea);
      return next;
    };
    TAverageValue acc;
    std::int64_t visited = 0;
    for (std::int64_t dr = nextOffset(0); dr <= lastOffset; dr = nextOffset(dr + 1)) {
      for (std::int64_t dc = 0; dc < first.Cols(); ++dc) {
        if (skipMissing) {
          // The row ends where no criteria range has a further stored cell.
          bool going = false;
          for (const TArea& a : areas) {
            const auto row = static_cast<std::int32_t>(a.Row1 + dr);
            const auto col = static_cast<std::int32_t>(a.Col1 + dc);
            const std::int32_t last = xls.ColToIndex(a.Sheet, row, a.Col2);
            if (last > 0 && xls.ColFromIndex(a.Sheet, row, last) >= col) going = true;
          }
          // Leaving the row early loses nothing: either some criterion refuses empty cells, so the
          // rest cannot match, or this is a pure count and the unvisited positions are added at
          // the end.
          if (!going) break;
        }
        // Must stay after the break above, or a position left out there would not be made up for
        // in the final count.
        ++visited;
        std::int32_t xf = 0;
        bool matches = true;
        // Stops at the first criterion that fails, so the cells of later pairs are not read or
        // recalculated for nothing.
        for (std::size_t p = 0; p < areas.size() && matches; ++p) {
          const TArea& a = areas[p];
          matches = tests[p] != nullptr && tests[p]->MeetsStoredCell(xls.GetCellValueAndRecalc(
                                               a.Sheet, static_cast<std::int32_t>(a.Row1 + dr),
                                               static_cast<std::int32_t>(a.Col1 + dc), xf, &state, stack));
        }
        if (!matches) continue;
        double number = 0;
        // Without a value range isNumber stays false, which does not disturb the counting tokens:
        // their Process ignores it.
        const bool isNumber =
            leading == 1 && CellNumber(xls, valueArea.Sheet, static_cast<std::int32_t>(valueArea.Row1 + dr),
                                       static_cast<std::int32_t>(valueArea.Col1 + dc), state, stack, number);
        Process(acc, isNumber, number);
      }
    }
    // Every unvisited position is missing in all areas, so it matches only if each criterion takes
    // the empty value. An area of 5 by 2 cells with 3 visited adds 7.
    if (CountsMissingCells() && emptyMatches) acc.Count += first.Rows() * first.Cols() - visited;
    return GetFinalValue(acc);
  };

  std::vector<TFormulaValue> results;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) results.push_back(aggregate(r, c));
  return ResultGrid(rows, cols, results);
}

// ---------------------------------------------------------------------------------------------
// Accumulators

namespace {

// Count grows only with numbers, so it can serve as the divisor of an average: matches of 10, a
// text and 20 give a Sum of 30 and a Count of 2, hence 15.
void AddNumber(TAverageValue& acc, bool isNumber, double number) {
  if (!isNumber) return;
  acc.Sum += number;
  ++acc.Count;
}

// Sum holds the best number so far and Count is just a flag that there is one. The first number is
// taken whatever it is; otherwise a maximum of -5 and -8 would be measured against the starting
// Sum.
void KeepExtreme(TAverageValue& acc, bool isNumber, double number, bool isMax) {
  if (!isNumber) return;
  if (acc.Count == 0 || (isMax ? number > acc.Sum : number < acc.Sum)) {
    acc.Sum = number;
    acc.Count = 1;
  }
}

TFormulaValue Average(const TAverageValue& acc) {
  // Matches without any number among them also end here, not only a range without matches.
  if (acc.Count == 0) return TFormulaValue(TErr::ErrDiv0);
  return acc.Sum / static_cast<double>(acc.Count);
}

}  // namespace

void TSumIfToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  AddNumber(acc, isNumber, number);
}
TFormulaValue TSumIfToken::GetFinalValue(const TAverageValue& acc) const { return acc.Sum; }
void TSumIfsToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  AddNumber(acc, isNumber, number);
}
TFormulaValue TSumIfsToken::GetFinalValue(const TAverageValue& acc) const { return acc.Sum; }

// Each match counts, whether or not its cell holds a number.
void TCountIfToken::Process(TAverageValue& acc, bool, double) const { ++acc.Count; }
TFormulaValue TCountIfToken::GetFinalValue(const TAverageValue& acc) const {
  return static_cast<double>(acc.Count);
}
void TCountIfsToken::Process(TAverageValue& acc, bool, double) const { ++acc.Count; }
TFormulaValue TCountIfsToken::GetFinalValue(const TAverageValue& acc) const {
  return static_cast<double>(acc.Count);
}

void TAverageIfToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  AddNumber(acc, isNumber, number);
}
TFormulaValue TAverageIfToken::GetFinalValue(const TAverageValue& acc) const { return Average(acc); }
void TAverageIfsToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  AddNumber(acc, isNumber, number);
}
TFormulaValue TAverageIfsToken::GetFinalValue(const TAverageValue& acc) const { return Average(acc); }

void TMinIfsToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  KeepExtreme(acc, isNumber, number, false);
}
TFormulaValue TMinIfsToken::GetFinalValue(const TAverageValue& acc) const {
  // With no number among the matches the result is 0, not the #DIV/0! of the averages.
  return acc.Count == 0 ? 0.0 : acc.Sum;
}
void TMaxIfsToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  KeepExtreme(acc, isNumber, number, true);
}
TFormulaValue TMaxIfsToken::GetFinalValue(const TAverageValue& acc) const {
  return acc.Count == 0 ? 0.0 : acc.Sum;
}

}  // namespace tabulon
