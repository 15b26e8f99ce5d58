/*
 * Fetches the cells behind a reference, or joins the two operands of a union, and returns one
 * value or one grid. Agg takes the reference's corners, orders them, and reads through ReadCell,
 * which hands on the calculation state and stack so that a cell can be recalculated first. The
 * array policy fills a grid of the full range size and then cuts off the room left by hidden rows
 * and columns; the others end in a single cell or #VALUE!. The policies are shared instances that
 * keep no data between calls: workbook, formula position and state come in as arguments.
 */
#include "engine/formula/aggregate_policy.h"

#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/named_range.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/value_conversions.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The built-in name of a sheet's autofilter range.
constexpr std::int32_t kFilterDatabaseCode = 13;

// Tells whether a filter may be what hid the row; SkipsRow asks only once it knows the row is
// hidden. A table at the cell is enough for a yes, so the autofilter name is looked up just for
// cells outside tables. A name that is missing, out of range or an add-in's counts as no filter.
bool FilteredOut(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  if (auto* tables = dynamic_cast<IFormulaTables*>(&xls); tables != nullptr)
    if (!tables->GetTableName(sheet, row, col).empty()) return true;
  const std::int32_t name = xls.FindNamedRange(TXlsNamedRange::GetInternalName(kFilterDatabaseCode), sheet);
  if (name < 1) return false;
  bool outOfRange = false;
  bool isAddin = false;
  std::u16string addin;
  TParsedTokenList* tokens = xls.GetNamedRangeData(name, outOfRange, isAddin, addin);
  if (tokens == nullptr || outOfRange || isAddin) return false;
  // Below the header row, inside the range.
  const TNameRecord::TArea area = TNameRecord::CalcRC(*tokens, xls);
  // The area is zero-based while sheet and row are 1-based, hence the subtractions. With Row1 = 4
  // and Row2 = 9 the header is row 5 and rows 6 to 10 match: row 5 fails 4 > 4, row 10 passes 9 <=
  // 9.
  return area.Sheet == sheet - 1 && row - 1 > area.Row1 && row - 1 <= area.Row2;
}

const TFormulaValue kValueError{TTbnFormulaErrorValue::ErrValue};

std::int32_t Rows(const TFormulaValueArray& a) { return a ? static_cast<std::int32_t>(a->size()) : 0; }
// The width comes from the first row, so grids are taken to be rectangular. Rows is asked first
// because a null or empty grid has no first row.
std::int32_t Cols(const TFormulaValueArray& a) {
  return Rows(a) == 0 ? 0 : static_cast<std::int32_t>((*a)[0].size());
}

// Indexes are zero-based and unchecked; callers stay within Rows and Cols.
TSingleFormulaValue& At(const TFormulaValueArray& a, std::int32_t r, std::int32_t c) {
  return (*a)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// The elements of an array operand, or a 1x1 grid holding a single operand.
TFormulaValueArray GridOf(const TFormulaValue& v) {
  // The grid is shared with v, not copied, so the caller must not write to it. JoinLine only reads
  // its operands.
  if (v.IsArray()) return v.Items;
  return std::make_shared<TFormulaValueGrid>(1, TFormulaValueRow{v.ToSingleValue()});
}

// first followed by second, along rows (a column) or along columns (a row).
TFormulaValue JoinLine(const TFormulaValueArray& first, const TFormulaValueArray& second, bool asColumn) {
  // Lengths along the joining direction; the other direction is read at index 0 alone. A column of
  // 3 joined with a single value has n1 = 3 and n2 = 1, giving a 4x1 grid with the single value at
  // index 3.
  const std::int32_t n1 = asColumn ? Rows(first) : Cols(first);
  const std::int32_t n2 = asColumn ? Rows(second) : Cols(second);
  TFormulaValueArray result =
      asColumn ? FormulaValueArrayCreate(n1 + n2, 1) : FormulaValueArrayCreate(1, n1 + n2);
  for (std::int32_t i = 0; i < n1; ++i) {
    (asColumn ? At(result, i, 0) : At(result, 0, i)) = asColumn ? At(first, i, 0) : At(first, 0, i);
  }
  for (std::int32_t i = 0; i < n2; ++i) {
    (asColumn ? At(result, n1 + i, 0) : At(result, 0, n1 + i)) =
        asColumn ? At(second, i, 0) : At(second, 0, i);
  }
  return TFormulaValue(result);
}

}  // namespace

bool SkipsRow(TExcelFile& xls, const TCalcState& state, std::int32_t sheet, std::int32_t row,
              std::int32_t col) {
  if (!state.IgnoreHiddenRows && !state.IgnoreFilteredRows) return false;
  if (!xls.GetRowHidden(sheet, row)) return false;
  // With both options set, any hidden row is skipped and the filter lookup is not made.
  return state.IgnoreHiddenRows || FilteredOut(xls, sheet, row, col);
}

// Each pair is swapped on its own, so any two opposite corners become top-left and bottom-right:
// rows 5 and 2 with columns 1 and 3 become rows 2 and 5 with columns 1 and 3.
void TBaseAggregate::OrderRange(std::int32_t& sheet1, std::int32_t& sheet2, std::int32_t& row1,
                                std::int32_t& col1, std::int32_t& row2, std::int32_t& col2) {
  if (sheet1 > sheet2) std::swap(sheet1, sheet2);
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
}

TFormulaValue TBaseAggregate::ConvertToAllowedObject(const TFormulaValue& value, bool dates1904) {
  return TExcelTypes::ConvertToAllowedObject(value, dates1904);
}

TFormulaValue TBaseAggregate::ReadCell(TWorkbookInfo& context, std::int32_t sheet, std::int32_t row,
                                       std::int32_t col, TCalcState& state, TCalcStack stack) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  std::int32_t format = -1;
  return context.Xls->GetCellValueAndRecalc(sheet, row, col, format, &state, stack).ToFormulaValue();
}

// ---------------------------------------------------------------------------------------------

TFormulaValue TBaseErrAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  if (sheet1 != sheet2) return kValueError;
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  // A range several rows high takes the formula's row, one several columns wide its column; on
  // whichever sheet the range stands. A range the formula's row or column misses has no value.
  const std::int32_t r = row1 == row2 ? row1 : context.CellRow();
  const std::int32_t c = col1 == col2 ? col1 : context.CellCol();
  // This test needs the ordered corners. For rows 2 to 10 of one column, a formula in row 5 reads
  // row 5 and one in row 12 gets #VALUE!. A direction that is one cell long passes by itself,
  // since r or c was taken from the range.
  if (r < row1 || r > row2 || c < col1 || c > col2) return kValueError;
  return ReadCell(context, sheet1, r, c, state, stack);
}

TFormulaValue TBaseErrAggregate::AggValues(const TFormulaValue&, const TFormulaValue&, bool) {
  return kValueError;
}

TErr2Aggregate* TErr2Aggregate::Instance() {
  static TErr2Aggregate instance;
  return &instance;
}

TTopLeftAggregate* TTopLeftAggregate::Instance() {
  static TTopLeftAggregate instance;
  return &instance;
}

TFormulaValue TTopLeftAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // After ordering, row1 and col1 are the top-left corner and sheet1 the lowest sheet number, even
  // when the reference was given backwards.
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  return ReadCell(context, sheet1, row1, col1, state, stack);
}

// ---------------------------------------------------------------------------------------------

TArrayAggregate* TArrayAggregate::Instance() {
  // The two instances differ only in the constructor flag, which is const, so callers can share
  // them.
  static TArrayAggregate instance(true);
  return &instance;
}

TArrayAggregate* TArrayAggregate::VisibleInstance() {
  static TArrayAggregate instance(false);
  return &instance;
}

TFormulaValue TArrayAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                   std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                   TCalcState& state, TCalcStack stack) {
  if (sheet1 != sheet2) return kValueError;
  // A single cell is returned just as ReadCell gives it, with no grid around it and no
  // ConvertToAllowedObject.
  if (row1 == row2 && col1 == col2) return ReadCell(context, sheet1, row1, col1, state, stack);
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  const std::int32_t rows = row2 - row1 + 1;
  const std::int32_t cols = col2 - col1 + 1;
  // Checked before the grid is created, so an oversized range costs no allocation and gives #NUM!.
  if (ArrayValueTooLarge(rows, cols)) return TFormulaValue(TTbnFormulaErrorValue::ErrNum);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);

  // hiddenLeft[k]: hidden columns among the first k columns of the range.
  std::vector<std::int32_t> hiddenLeft;
  std::int32_t hiddenCols = 0;
  if (!IncludeHidden) {
    // One entry more than there are columns, so that entry k + 1 exists for the last one. With the
    // second of four columns hidden the counts are 0, 0, 1, 1, 1; entries 1 and 2 differ, which
    // marks k = 1 as hidden. The vector stays empty when hidden cells are included, so each use is
    // guarded by IncludeHidden.
    hiddenLeft.resize(static_cast<std::size_t>(cols) + 1, 0);
    for (std::int32_t k = 0; k < cols; ++k) {
      if (xls.GetColWidth(sheet1, col1 + k, true) == 0) ++hiddenCols;
      hiddenLeft[static_cast<std::size_t>(k) + 1] = hiddenCols;
    }
  }
  const auto isHiddenCol = [&](std::int32_t k) {
    return hiddenLeft[static_cast<std::size_t>(k) + 1] != hiddenLeft[static_cast<std::size_t>(k)];
  };

  std::int32_t hiddenRows = 0;
  // Rows past the sheet's last row are not visited, which keeps references to whole columns short.
  // Their elements stay as FormulaValueArrayCreate made them.
  const std::int32_t lastRow = xls.GetRowCount(sheet1);
  for (std::int32_t r = row1; r <= row2 && r <= lastRow; ++r) {
    if (!IncludeHidden && xls.GetRowHeight(sheet1, r, true) == 0) {
      ++hiddenRows;
      continue;
    }
    // Walks the row's cells from right to left by index, so gaps between cells cost nothing. Once
    // a column left of col1 turns up, the rest lie further left and the walk ends.
    for (std::int32_t index = xls.ColToIndex(sheet1, r, col2); index > 0; --index) {
      const std::int32_t c = xls.ColFromIndex(sheet1, r, index);
      // The index of a missing last column may lie past the row's cells.
      if (c == 0 || c > col2) continue;
      if (c < col1) break;
      const std::int32_t k = c - col1;
      if (!IncludeHidden && isHiddenCol(k)) continue;
      // Visible cells are packed towards the top left. With the second of four columns hidden, k =
      // 3 has left = 1 and lands in column 2.
      const std::int32_t left = IncludeHidden ? 0 : hiddenLeft[static_cast<std::size_t>(k)];
      At(result, r - row1 - hiddenRows, k - left) =
          ConvertToAllowedObject(ReadCell(context, sheet1, r, c, state, stack), context.Dates1904)
              .ToSingleValue();
    }
  }
  if (hiddenRows == 0 && hiddenCols == 0) return TFormulaValue(result);
  // The packing left the surplus at the bottom and right, so cutting there removes no visible
  // cell.
  return TrimArray(result, -hiddenRows, -hiddenCols);
}

TFormulaValue TArrayAggregate::TrimArray(const TFormulaValueArray& values, std::int32_t rowDelta,
                                         std::int32_t colDelta) {
  const std::int32_t rows = rtl::CheckedAdd(GetArrayLength(values, 0), rowDelta);
  const std::int32_t cols = rtl::CheckedAdd(GetArrayLength(values, 1), colDelta);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) At(result, r, c) = At(values, r, c);
  }
  return TFormulaValue(result);
}

// Joins the operands of a union into one grid, left operand first. Single values are stacked as a
// column; a single value beside a one-line array extends that line, and beside a larger array
// gives #VALUE!. For two arrays the order of the tests below decides when several shapes fit.
TFormulaValue TArrayAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  const TFormulaValue& left = value2;
  const TFormulaValue& right = value1;
  if (!left.IsArray() && !right.IsArray()) return JoinLine(GridOf(left), GridOf(right), true);
  if (!left.IsArray() || !right.IsArray()) {
    const TFormulaValueArray& array = left.IsArray() ? left.Items : right.Items;
    // A 1x1 array counts as a column.
    if (Cols(array) == 1) return JoinLine(GridOf(left), GridOf(right), true);
    if (Rows(array) == 1) return JoinLine(GridOf(left), GridOf(right), false);
    return kValueError;
  }
  const TFormulaValueArray& l = left.Items;
  const TFormulaValueArray& r = right.Items;
  const std::int32_t lr = Rows(l), lc = Cols(l), rr = Rows(r), rc = Cols(r);
  TFormulaValueArray result;
  // Equal heights win over equal widths: two 2x2 arrays stand side by side as 2x4. A 3x2 and a 1x2
  // array fall to the next case and become 4x2.
  if (lr == rr) {
    result = FormulaValueArrayCreate(lr, lc + rc);
    for (std::int32_t i = 0; i < lr; ++i) {
      for (std::int32_t j = 0; j < lc; ++j) At(result, i, j) = At(l, i, j);
      for (std::int32_t j = 0; j < rc; ++j) At(result, i, lc + j) = At(r, i, j);
    }
  } else if (lc == rc) {
    result = FormulaValueArrayCreate(lr + rr, lc);
    for (std::int32_t i = 0; i < lr; ++i) {
      for (std::int32_t j = 0; j < lc; ++j) At(result, i, j) = At(l, i, j);
    }
    for (std::int32_t i = 0; i < rr; ++i) {
      for (std::int32_t j = 0; j < rc; ++j) At(result, lr + i, j) = At(r, i, j);
    }
  } else if (rr == lc) {
    // Below the left one, the right one transposed.
    result = FormulaValueArrayCreate(lr + rc, lc);
    // Row i of the right operand becomes column i, which fits because rr == lc. A 2x3 left and a
    // 3x1 right give 3x3, with the right one as the last row.
    for (std::int32_t i = 0; i < lr; ++i) {
      for (std::int32_t j = 0; j < lc; ++j) At(result, i, j) = At(l, i, j);
    }
    for (std::int32_t i = 0; i < rr; ++i) {
      for (std::int32_t j = 0; j < rc; ++j) At(result, lr + j, i) = At(r, i, j);
    }
  } else if (rc == lr) {
    // Right of the left one, the right one transposed.
    result = FormulaValueArrayCreate(lr, lc + rr);
    // Here column j of the right operand becomes row j, which fits because rc == lr. A 2x3 left
    // and a 4x2 right give 2x7.
    for (std::int32_t i = 0; i < lr; ++i) {
      for (std::int32_t j = 0; j < lc; ++j) At(result, i, j) = At(l, i, j);
    }
    for (std::int32_t i = 0; i < rr; ++i) {
      for (std::int32_t j = 0; j < rc; ++j) At(result, j, lc + i) = At(r, i, j);
    }
  } else {
    return kValueError;
  }
  return TFormulaValue(result);
}

}  // namespace tabulon
