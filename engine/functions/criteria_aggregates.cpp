#include "engine/functions/criteria_aggregates.h"

#include <algorithm>
#include <cmath>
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

TExcelFile& BookOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  return *context.Xls;
}

// One single-area range of one sheet, corners ordered.
struct TArea {
  std::int32_t Sheet = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;
  std::int64_t Rows() const { return static_cast<std::int64_t>(Row2) - Row1 + 1; }
  std::int64_t Cols() const { return static_cast<std::int64_t>(Col2) - Col1 + 1; }
};

// The reference an argument evaluated to: an error value, or the area. 3-D references and
// several areas are #VALUE!.
TFormulaValue ReadArea(const TFormulaValue& value, TArea& area) {
  if (value.IsError()) return value;
  TAddress first;
  TAddress last;
  const std::int32_t error = TBaseParsedToken::GetRange(value, first, last, TErr::ErrValue);
  if (error != kNoError) return TFormulaValue(static_cast<TErr>(error));
  if (first.IsNull() || last.IsNull() || first.Sheet != last.Sheet || first.Xls != last.Xls ||
      first.BookName != last.BookName)
    return TFormulaValue(TErr::ErrValue);
  area.Sheet = first.Sheet;
  area.Row1 = std::min(first.Row, last.Row);
  area.Row2 = std::max(first.Row, last.Row);
  area.Col1 = std::min(first.Col, last.Col);
  area.Col2 = std::max(first.Col, last.Col);
  return {};
}

// A stored cell as criteria see it: dates as serial numbers, formulas as their results.
TFormulaValue CellValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                        TCalcState& state, TCalcStack stack) {
  std::int32_t xf = 0;
  const TCellValue cell = xls.GetCellValueAndRecalc(sheet, row, col, xf, &state, stack);
  TFormulaValue value = cell.ToFormulaValue();
  if (value.IsDateTime()) return value.AsDateTime();
  return value;
}

bool CellNumber(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col, TCalcState& state,
                TCalcStack stack, double& number) {
  TCellValueKind kind = TCellValueKind::Empty;
  std::int32_t errorCode = kNoError;
  number = xls.GetCellValueNumericAndRecalc(sheet, row, col, &state, stack, kind, errorCode);
  return kind == TCellValueKind::Number || kind == TCellValueKind::DateTime;
}

bool NumberOfValue(const TFormulaValue& value, double& number) {
  if (!value.IsNumber()) return false;
  number = value.AsNumber();
  return true;
}

// The criteria of a criteria argument: one per array element, or a 1x1 grid.
using TCriteriaGrid = std::vector<std::vector<TCriteriaPtr>>;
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
std::int32_t GridCols(const TCriteriaGrid& g) {
  return g.empty() ? 0 : static_cast<std::int32_t>(g[0].size());
}

// The criteria of a result position: a single row or column of criteria serves every position.
const TValueCriteria* CriteriaAt(const TCriteriaGrid& g, std::int32_t r, std::int32_t c) {
  if (GridRows(g) == 1) r = 0;
  if (GridCols(g) == 1) c = 0;
  if (r >= GridRows(g) || c >= GridCols(g)) return nullptr;
  return g[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].get();
}

void FlushArguments(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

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

TFormulaValue TRangeIfToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TArea values;
  bool separate = false;
  if (ArgCount == 3) {
    const TFormulaValue error = ReadArea(list.EvaluateTokenRef(context, state, stack), values);
    if (error.IsError()) {
      FlushArguments(list, 2);
      return error;
    }
    separate = true;
  }
  const TFormulaValue criteriaValue = list.EvaluateToken(context, state, stack);
  TArea range;
  const TFormulaValue error = ReadArea(list.EvaluateTokenRef(context, state, stack), range);
  if (error.IsError()) return error;
  if (!separate) values = range;
  // Only the value range's top-left cell counts: it is laid over the range from there.
  separate = values.Sheet != range.Sheet || values.Row1 != range.Row1 || values.Col1 != range.Col1;
  const std::int32_t rowShift = values.Row1 - range.Row1;
  const std::int32_t colShift = values.Col1 - range.Col1;

  const TCriteriaGrid criteria = GetCriteria(criteriaValue);
  TExcelFile& xls = BookOf(context);
  const std::int32_t lastRow = std::min(range.Row2, xls.GetRowCount(range.Sheet));

  const auto aggregate = [&](const TValueCriteria& c) -> TFormulaValue {
    TAverageValue acc;
    std::int64_t visited = 0;
    const bool emptyMatches = c.MeetsCriteria(TFormulaValue());
    for (std::int32_t row = range.Row1; row <= lastRow; ++row) {
      for (std::int32_t index = xls.ColToIndex(range.Sheet, row, range.Col2); index > 0; --index) {
        const std::int32_t col = xls.ColFromIndex(range.Sheet, row, index);
        if (col == 0 || col > range.Col2) continue;
        if (col < range.Col1) break;
        ++visited;
        const TFormulaValue cell = CellValue(xls, range.Sheet, row, col, state, stack);
        if (!c.MeetsCriteria(cell)) continue;
        double number = 0;
        const bool isNumber =
            separate ? CellNumber(xls, values.Sheet, row + rowShift, col + colShift, state, stack, number)
                     : NumberOfValue(cell, number);
        Process(acc, isNumber, number);
      }
      if (separate && emptyMatches) {
        // Missing criteria cells select their value cells too.
        const std::int32_t vrow = row + rowShift;
        for (std::int32_t index = xls.ColToIndex(values.Sheet, vrow, range.Col2 + colShift); index > 0;
             --index) {
          const std::int32_t vcol = xls.ColFromIndex(values.Sheet, vrow, index);
          if (vcol == 0 || vcol > range.Col2 + colShift) continue;
          if (vcol < range.Col1 + colShift) break;
          const std::int32_t col = vcol - colShift;
          const std::int32_t cindex = xls.ColToIndex(range.Sheet, row, col);
          if (cindex > 0 && xls.ColFromIndex(range.Sheet, row, cindex) == col) continue;
          ++visited;
          double number = 0;
          const bool isNumber = CellNumber(xls, values.Sheet, vrow, vcol, state, stack, number);
          Process(acc, isNumber, number);
        }
      }
    }
    if (CountsMissingCells() && emptyMatches) acc.Count += range.Rows() * range.Cols() - visited;
    return GetFinalValue(acc);
  };

  const std::int32_t rows = GridRows(criteria);
  const std::int32_t cols = GridCols(criteria);
  std::vector<TFormulaValue> results;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) results.push_back(aggregate(*CriteriaAt(criteria, r, c)));
  return ResultGrid(rows, cols, results);
}

// ---------------------------------------------------------------------------------------------
// The IFS family

TFormulaValue TRangeIfsToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  const std::int32_t leading = LeadingValueRanges();
  const std::int32_t pairArgs = ArgCount - leading;
  if (pairArgs < 2 || pairArgs % 2 != 0) {
    FlushArguments(list, ArgCount);
    return TFormulaValue(TErr::ErrNA);
  }
  const std::int32_t pairCount = pairArgs / 2;
  std::vector<TArea> ranges(static_cast<std::size_t>(pairCount));
  std::vector<TCriteriaGrid> criteria(static_cast<std::size_t>(pairCount));
  std::int32_t remaining = ArgCount;
  for (std::int32_t p = pairCount - 1; p >= 0; --p) {
    const TFormulaValue criteriaValue = list.EvaluateToken(context, state, stack);
    --remaining;
    if (criteriaValue.IsError()) {
      FlushArguments(list, remaining);
      return criteriaValue;
    }
    criteria[static_cast<std::size_t>(p)] = GetCriteria(criteriaValue);
    const TFormulaValue error =
        ReadArea(list.EvaluateTokenRef(context, state, stack), ranges[static_cast<std::size_t>(p)]);
    --remaining;
    if (error.IsError()) {
      FlushArguments(list, remaining);
      return error;
    }
  }
  TArea values;
  if (leading == 1) {
    const TFormulaValue error = ReadArea(list.EvaluateTokenRef(context, state, stack), values);
    if (error.IsError()) return error;
  }
  const TArea& first = ranges[0];
  const auto sameSize = [&](const TArea& a) { return a.Rows() == first.Rows() && a.Cols() == first.Cols(); };
  for (const TArea& a : ranges)
    if (!sameSize(a)) return TFormulaValue(TErr::ErrValue);
  if (leading == 1 && !sameSize(values)) return TFormulaValue(TErr::ErrValue);

  TExcelFile& xls = BookOf(context);
  std::int32_t maxRow = 0;
  for (const TArea& a : ranges) maxRow = std::max(maxRow, xls.GetRowCount(a.Sheet));
  const std::int64_t lastOffset =
      std::min<std::int64_t>(first.Rows() - 1, static_cast<std::int64_t>(maxRow) - first.Row1);

  std::int32_t rows = 1;
  std::int32_t cols = 1;
  for (const TCriteriaGrid& g : criteria) {
    rows = std::max(rows, GridRows(g));
    cols = std::max(cols, GridCols(g));
  }

  const auto aggregate = [&](std::int32_t r, std::int32_t c) -> TFormulaValue {
    std::vector<const TValueCriteria*> tests;
    for (const TCriteriaGrid& g : criteria) tests.push_back(CriteriaAt(g, r, c));
    TAverageValue acc;
    std::int64_t visited = 0;
    for (std::int64_t dr = 0; dr <= lastOffset; ++dr) {
      for (std::int64_t dc = 0; dc < first.Cols(); ++dc) {
        // The row ends where no criteria range has a further stored cell.
        bool going = false;
        for (const TArea& a : ranges) {
          const auto row = static_cast<std::int32_t>(a.Row1 + dr);
          const auto col = static_cast<std::int32_t>(a.Col1 + dc);
          const std::int32_t last = xls.ColToIndex(a.Sheet, row, a.Col2);
          if (last > 0 && xls.ColFromIndex(a.Sheet, row, last) >= col) going = true;
        }
        if (!going) break;
        ++visited;
        bool all = true;
        for (std::size_t p = 0; p < ranges.size() && all; ++p) {
          const TArea& a = ranges[p];
          all = tests[p] != nullptr &&
                tests[p]->MeetsCriteria(CellValue(xls, a.Sheet, static_cast<std::int32_t>(a.Row1 + dr),
                                                  static_cast<std::int32_t>(a.Col1 + dc), state, stack));
        }
        if (!all) continue;
        double number = 0;
        const bool isNumber =
            leading == 1 && CellNumber(xls, values.Sheet, static_cast<std::int32_t>(values.Row1 + dr),
                                       static_cast<std::int32_t>(values.Col1 + dc), state, stack, number);
        Process(acc, isNumber, number);
      }
    }
    if (CountsMissingCells()) {
      bool emptyMatches = true;
      for (const TValueCriteria* t : tests)
        emptyMatches = emptyMatches && t != nullptr && t->MeetsCriteria(TFormulaValue());
      if (emptyMatches) acc.Count += first.Rows() * first.Cols() - visited;
    }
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

void AddNumber(TAverageValue& acc, bool isNumber, double number) {
  if (!isNumber) return;
  acc.Sum += number;
  ++acc.Count;
}

void KeepExtreme(TAverageValue& acc, bool isNumber, double number, bool isMax) {
  if (!isNumber) return;
  if (acc.Count == 0 || (isMax ? number > acc.Sum : number < acc.Sum)) {
    acc.Sum = number;
    acc.Count = 1;
  }
}

TFormulaValue Average(const TAverageValue& acc) {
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
  return acc.Count == 0 ? 0.0 : acc.Sum;
}
void TMaxIfsToken::Process(TAverageValue& acc, bool isNumber, double number) const {
  KeepExtreme(acc, isNumber, number, true);
}
TFormulaValue TMaxIfsToken::GetFinalValue(const TAverageValue& acc) const {
  return acc.Count == 0 ? 0.0 : acc.Sum;
}

}  // namespace tabulon
