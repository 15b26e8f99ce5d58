/*
 * Evaluates the functions that measure, pick or move references. Arguments are read from the token
 * list last to first, and when one fails early the unread ones are flushed so that an enclosing
 * formula still finds its own tokens. OFFSET, INDEX and CHOOSE each have a value entry and a
 * reference entry over one shared worker: the value entry hands on the caller's aggregate policy,
 * the reference entry returns addresses without reading the cells they name. Rows, columns and
 * areas count from 1, and failures travel as error values in the result.
 */
#include "engine/functions/reference_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/functions/indirect_reference.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// The sheet number alone does not identify a sheet, since two books can use the same number, so
// the book pointer and book name are compared too.
bool TwoSheets(const TAddress& a, const TAddress& b) {
  return a.Xls != b.Xls || a.BookName != b.BookName || a.Sheet != b.Sheet;
}

bool TwoBooks(const TAddress& a, const TAddress& b) { return a.Xls != b.Xls || a.BookName != b.BookName; }

// Rows and columns are swapped independently, so corners (row 5, col 2) and (row 3, col 7) become
// (3, 2) and (5, 7). Sheet and book stay with their address, and a span of sheets is not
// reordered.
void Order(TAddress& first, TAddress& last) {
  if (first.Row > last.Row) std::swap(first.Row, last.Row);
  if (first.Col > last.Col) std::swap(first.Col, last.Col);
}

// A reference value: one address for a single cell, two corners otherwise.
TFormulaValue Reference(const TAddress& first, const TAddress& last) {
  // The sheet test keeps a reference to one cell across several sheets as two corners. Collapsing
  // it to the first would lose the other sheets.
  if (first.Row == last.Row && first.Col == last.Col && !TwoSheets(first, last)) return TFormulaValue(first);
  return TFormulaValue::Create(first, last, true);
}

// A 32-bit integer, truncated; false with the conversion's error.
bool ToInt(const TFormulaValue& v, std::int32_t& result, TErr& error) {
  // An array counts by its first element. The limits passed to GetLong are those of a 32-bit
  // integer, which is what lets the cast below keep the value.
  std::int64_t n = 0;
  if (!TBaseParsedToken::GetLong(TBaseParsedToken::UnPackToFirstElement(v).ToSingleValue(), true,
                                 std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), n, error)) {
    return false;
  }
  result = static_cast<std::int32_t>(n);
  return true;
}

TFormulaValue ReadCell(const TAddress& a, TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  // The book is resolved in steps: the address's own book, then the current one if no book name is
  // given, then a supporting file found by name. If none is found the result is ErrRef.
  TExcelFile* book = a.Xls;
  if (book == nullptr && a.BookName.empty()) book = context.Xls;
  if (book == nullptr && context.Xls != nullptr) book = context.Xls->GetSupportingFile(a.BookName);
  if (book == nullptr) return TErr::ErrRef;
  std::int32_t xf = -1;
  return book->GetCellValueAndRecalc(a.Sheet, a.Row, a.Col, xf, &state, stack).ToFormulaValue();
}

// Row numbers down one column, or column numbers along one row.
TFormulaValue LineNumbers(std::int32_t from, std::int32_t count, bool rows) {
  // From 3 with count 4 this gives 3, 4, 5, 6, as a 4 by 1 array for rows or a 1 by 4 array for
  // columns.
  TFormulaValueArray result = FormulaValueArrayCreate(rows ? count : 1, rows ? 1 : count);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    (rows ? (*result)[k][0] : (*result)[0][k]) = TSingleFormulaValue(static_cast<double>(from + i));
  }
  return TFormulaValue(result);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ROW, COLUMN, ROWS, COLUMNS, AREAS, TRANSPOSE

TFormulaValue TRowColToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  // Without an argument the function describes the cell that holds the formula, and nothing is
  // read from the list.
  if (ArgCount < 1) {
    // In a multi-cell array formula: every row (column) the formula fills.
    const std::int32_t from = IsRow() ? context.CellRow() : context.CellCol();
    const std::int32_t count = IsRow() ? context.ArrayRowCount : context.ArrayColCount;
    // A plain number is enough outside an array formula, or when the formula fills a single row
    // (column) in the direction asked for.
    if (!context.IsArrayFormula || count <= 1) return from;
    return LineNumbers(from, count, IsRow());
  }
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrValue, false);
  if (code != kNoError) return static_cast<TErr>(code);
  // The count below is to - from + 1, which needs ordered corners: rows 7 and 3 become 3 and 7 and
  // give five numbers, where the reversed pair would give -3.
  Order(first, last);
  const std::int32_t from = IsRow() ? first.Row : first.Col;
  const std::int32_t to = IsRow() ? last.Row : last.Col;
  // Outside an array formula only the topmost row or leftmost column number is returned, however
  // large the range.
  if (!context.IsArrayFormula || from == to) return from;
  return LineNumbers(from, to - from + 1, IsRow());
}

namespace {

// ROWS and COLUMNS.
TFormulaValue CountLines(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                         bool rows) {
  // The argument comes back either as an array, measured by its dimensions (0 for rows, 1 for
  // columns), or as two corners, measured by their distance.
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      TBaseParsedToken::GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrRef, true);
  if (code != kNoError) return static_cast<TErr>(code);
  if (array) return GetArrayLength(array, rows ? 0 : 1);
  if (first.IsNull() || last.IsNull() || TwoSheets(first, last)) return TErr::ErrRef;
  // The absolute value makes the order of the corners irrelevant: rows 7 and 3 give 4 + 1 = 5, as
  // do 3 and 7.
  return std::abs(rows ? last.Row - first.Row : last.Col - first.Col) + 1;
}

}  // namespace

TFormulaValue TRowsToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  return CountLines(list, context, state, stack, true);
}

TFormulaValue TColumnsToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  return CountLines(list, context, state, stack, false);
}

TFormulaValue TAreasToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  TAddressArray areas;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, areas, array, TErr::ErrValue, false, false, false);
  if (code != kNoError) return static_cast<TErr>(code);
  // Counts areas, not cells, so a union of two ranges gives 2 whatever their sizes. A reference
  // without areas gives ErrNull instead of 0.
  const std::int32_t count = TAddressList::Count(areas);
  if (count == 0) return TErr::ErrNull;
  return count;
}

TFormulaValue TTransposeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TAddress first;
  TAddress last;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrRef, true, true, true);
  if (code != kNoError) return static_cast<TErr>(code);
  // A single value is its own transpose. Outside an array formula the whole array is still the
  // result: a cell keeps its top-left element, as it does of any array.
  if (array && GetArrayLength(array, 0) == 1 && GetArrayLength(array, 1) == 1)
    return TFormulaValue((*array)[0][0]);
  // One cell is returned as a plain value, without building a 1 by 1 array. The sheet test leaves
  // a span of sheets to the ErrRef check below.
  if (!array && first.Row == last.Row && first.Col == last.Col && !TwoSheets(first, last))
    return ReadCell(first, context, state, stack);
  TFormulaValueArray result;
  if (array) {
    const std::int32_t rows = GetArrayLength(array, 0);
    const std::int32_t cols = GetArrayLength(array, 1);
    // The dimensions are swapped at creation: a 2 by 3 source needs a 3 by 2 result, and its
    // element [0][2] lands in [2][0].
    result = FormulaValueArrayCreate(cols, rows);
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        (*result)[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
            (*array)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      }
    }
  } else {
    if (first.IsNull() || last.IsNull()) return TErr::ErrRef;
    if (TwoSheets(first, last)) return TErr::ErrRef;
    // Sizes and cell positions are taken from the first corner, so it must be the top left one
    // before they are computed.
    Order(first, last);
    const std::int32_t rows = last.Row - first.Row + 1;
    const std::int32_t cols = last.Col - first.Col + 1;
    result = FormulaValueArrayCreate(cols, rows);
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        // Copying the corner carries its book and sheet along; only the row and column change from
        // cell to cell.
        TAddress a = first;
        a.Row = first.Row + r;
        a.Col = first.Col + c;
        const TFormulaValue v = ReadCell(a, context, state, stack);
        (*result)[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = v.ToSingleValue();
      }
    }
  }
  return UnPack(TFormulaValue(result));
}

// ---------------------------------------------------------------------------------------------
// OFFSET

TFormulaValue TOffsetToken::CalcRange(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddress& first, TAddress& last) {
  // Remaining arguments are skipped when one fails, so the list stands before the function.
  std::int32_t pending = ArgCount;
  auto fail = [&](const TFormulaValue& error) {
    // One Flush for each argument not read yet. The count must drop right after every read, or a
    // failure would flush a token that belongs to the enclosing formula.
    for (; pending > 0; --pending) list.Flush();
    return error;
  };
  bool hasWidth = false;
  bool hasHeight = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The optional sizes come first because arguments are read backwards: 5 is the width, 4 the
  // height. With three arguments the loop does not run.
  for (std::int32_t arg = std::min(ArgCount, 5); arg >= 4; --arg) {
    const TFormulaValue v = list.EvaluateToken(context, state, stack);
    --pending;
    if (arg > ArgCount) continue;
    if (v.IsError()) return fail(v);
    // A size left blank keeps its flag false, so the base range keeps its own size in that
    // direction. This differs from a size of 0, which is ErrRef below.
    if (v.IsMissingArg()) continue;
    std::int32_t n = 0;
    TErr error = TErr::ErrValue;
    if (!ToInt(v, n, error)) return fail(error);
    if (n == 0) return fail(TErr::ErrRef);
    (arg == 5 ? width : height) = n;
    (arg == 5 ? hasWidth : hasHeight) = true;
  }
  // The column offset is argument 3 and so is read before the row offset, argument 2, which fixes
  // the order of this array.
  std::int32_t offsets[2] = {0, 0};  // cols, rows
  for (std::int32_t i = 0; i < 2; ++i) {
    // The last pending argument is the base reference, which must be left for GetRangeOrArray
    // below.
    if (pending <= 1) break;
    const TFormulaValue v = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
    --pending;
    if (v.IsError()) return fail(v);
    // A blank offset leaves the 0 set above, so the range does not move in that direction.
    if (v.IsMissingArg() || v.IsEmpty()) continue;
    TErr error = TErr::ErrValue;
    if (!ToInt(v, offsets[i], error)) return fail(error);
  }
  // Sixty-four bits: extreme offsets and sizes must reach the range check below, not overflow.
  std::int64_t cols = offsets[0];
  std::int64_t rows = offsets[1];
  std::int64_t wide = width;
  std::int64_t high = height;
  // A negative size grows the range up or left from the offset cell.
  if (hasWidth && wide < 0) {
    // The offset cell stays inside the range as its last column. With offset 0 and width -3 from
    // column 5, cols becomes -2 and wide 3, so the range covers columns 3 to 5.
    cols = cols + wide + 1;
    wide = -wide;
  }
  if (hasHeight && high < 0) {
    rows = rows + high + 1;
    high = -high;
  }
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrValue, false);
  pending = 0;
  if (code != kNoError) return static_cast<TErr>(code);
  // Offsets count from the top left cell, so the corners are ordered before they are added.
  Order(first, last);
  const std::int64_t row1 = static_cast<std::int64_t>(first.Row) + rows;
  const std::int64_t col1 = static_cast<std::int64_t>(first.Col) + cols;
  // With a height given, the last row follows from the new first row; otherwise the old last row
  // moves by the same offset. For rows 2 to 4 and offset 1, the result is 3 to 5, or 3 to 4 with
  // height 2.
  const std::int64_t row2 = hasHeight ? row1 + high - 1 : static_cast<std::int64_t>(last.Row) + rows;
  const std::int64_t col2 = hasWidth ? col1 + wide - 1 : static_cast<std::int64_t>(last.Col) + cols;
  // Valid rows run from 1 to Max_Rows() + 1 inclusive, and columns likewise. Both corners are
  // tested, as a size can push the far one off the sheet while the first is still on it.
  const std::int64_t maxRow = TTbnConsts::Max_Rows() + 1;
  const std::int64_t maxCol = TTbnConsts::Max_Columns() + 1;
  if (row1 < 1 || row2 < 1 || row1 > maxRow || row2 > maxRow || col1 < 1 || col2 < 1 || col1 > maxCol ||
      col2 > maxCol) {
    return TErr::ErrRef;
  }
  // The addresses are written back only after the range check, which bounds the values before they
  // are narrowed to 32 bits.
  first.Row = static_cast<std::int32_t>(row1);
  first.Col = static_cast<std::int32_t>(col1);
  last.Row = static_cast<std::int32_t>(row2);
  last.Col = static_cast<std::int32_t>(col2);
  // An empty value means success, with the range in first and last. Both callers test HasValue()
  // before they use the addresses.
  return {};
}

TFormulaValue TOffsetToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                        TCalcStack stack) {
  TAddress first;
  TAddress last;
  const TFormulaValue error = CalcRange(list, context, state, stack, first, last);
  if (error.HasValue()) return error;
  return Reference(first, last);
}

TFormulaValue TOffsetToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                     TCalcState& state, TCalcStack stack) {
  TAddress first;
  TAddress last;
  const TFormulaValue error = CalcRange(list, context, state, stack, first, last);
  if (error.HasValue()) return error;
  // CalcRange changes only rows and columns, so a span of books or sheets in the base reference
  // arrives here intact. A span of books is refused outright, a span of sheets only in an array
  // formula.
  if (TwoBooks(first, last)) return TErr::ErrValue;
  if (context.IsArrayFormula && TwoSheets(first, last)) return TErr::ErrValue;
  // The policy goes along so that an enclosing aggregate can fold the range where its cells lie.
  return UnPack(CalcOneIndirect(TFormulaValue::Create(first, last, true), context, policy, state, stack));
}

// ---------------------------------------------------------------------------------------------
// INDEX

TFormulaValue TIndexToken::SliceH(const TFormulaValueArray& array, std::int32_t row) {
  // The row counts from 1 and is checked before it indexes the array. The result is a 1 by cols
  // copy of that row.
  if (row < 1 || row > GetArrayLength(array, 0)) return TErr::ErrRef;
  const std::int32_t cols = GetArrayLength(array, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(1, cols);
  for (std::int32_t c = 0; c < cols; ++c) {
    (*result)[0][static_cast<std::size_t>(c)] =
        (*array)[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c)];
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TIndexToken::SliceV(const TFormulaValueArray& array, std::int32_t col) {
  // The counterpart of SliceH: the column counts from 1, and the result is a rows by 1 copy.
  if (col < 1 || col > GetArrayLength(array, 1)) return TErr::ErrRef;
  const std::int32_t rows = GetArrayLength(array, 0);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, 1);
  for (std::int32_t r = 0; r < rows; ++r) {
    (*result)[static_cast<std::size_t>(r)][0] =
        (*array)[static_cast<std::size_t>(r)][static_cast<std::size_t>(col - 1)];
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TIndexToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                    TCalcState& state, TCalcStack stack) {
  return EvaluateValOrRef(list, context, policy, state, stack, false);
}

TFormulaValue TIndexToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack) {
  // No policy is passed, because in reference mode Pick returns addresses before it would need
  // one.
  return EvaluateValOrRef(list, context, nullptr, state, stack, true);
}

TFormulaValue TIndexToken::EvaluateValOrRef(TParsedTokenList& list, TWorkbookInfo& context,
                                            TBaseAggregate* policy, TCalcState& state, TCalcStack stack,
                                            bool asRef) {
  constexpr std::int32_t kNotGiven = -1;
  // Argument arg goes to slot 4 - arg: the row (2) to slot 2, the column (3) to slot 1, the area
  // (4) to slot 0. A blank argument leaves its default; kNotGiven is kept apart from 0 because
  // Pick treats an absent index differently from a request for the whole row or column.
  std::int32_t numbers[3] = {1, kNotGiven, kNotGiven};  // area, column, row
  // Arrays of row or column numbers, which give an array of the values they pick.
  TFormulaValueArray picks[3];
  std::int32_t pending = ArgCount;
  for (std::int32_t arg = ArgCount; arg >= 2; --arg) {
    const TFormulaValue v = list.EvaluateToken(context, state, stack);
    --pending;
    TFormulaValue error;
    if (v.IsError()) {
      error = v;
    } else if (v.IsArray() && !asRef && (arg == 2 || arg == 3) &&
               (v.GetLength(0) > 1 || v.GetLength(1) > 1)) {
      // Only arrays larger than 1 by 1 are kept, and only when a value is wanted. In reference
      // mode, or for a 1 by 1 array, the first element serves as a plain index below.
      picks[4 - arg] = v.Items;
    } else if (!v.IsMissingArg() && arg <= 4) {
      std::int32_t n = 0;
      TTbnFormulaErrorValue e = TErr::ErrValue;
      if (!GetUInt(UnPackToFirstElement(v).ToSingleValue(), n, e)) error = TFormulaValue(e);
      numbers[4 - arg] = n;
    }
    if (error.HasValue()) {
      for (; pending > 0; --pending) list.Flush();
      return error;
    }
  }
  const std::int32_t area = numbers[0];
  TAddressArray areas;
  TFormulaValueArray array;
  const std::int32_t code =
      GetRangeOrArray(list, context, state, stack, areas, array, TErr::ErrRef, true, false, false);
  if (code != kNoError) return static_cast<TErr>(code);
  const auto pick = [&](std::int32_t row, std::int32_t col) {
    return Pick(context, policy, state, stack, asRef, area, row, col, areas, array);
  };
  // Slots 1 and 2 are the only ones that can hold an array, so with both empty a single lookup is
  // the whole answer.
  if (!picks[1] && !picks[2]) return pick(numbers[2], numbers[1]);
  // The result takes its size from the index arrays, not from the source: a 3 by 1 array of row
  // numbers gives a 3 by 1 result.
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  for (const TFormulaValueArray& p : picks)
    if (p) GetMaxArrayDim(TFormulaValue(p), rows, cols);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      // Rebuilt for every element, so that a plain index applies to all of them while an array
      // index replaces its slot. With row numbers 2, 4, 6 over A1:A9, slot 2 takes each in turn
      // and the result is A2, A4, A6.
      std::int32_t at[3] = {area, numbers[1], numbers[2]};
      TFormulaValue value;
      // The column is converted before the row, and the first error ends the conversion for this
      // element only; the other elements are still computed.
      for (std::size_t k = 1; k < 3 && !value.IsError(); ++k) {
        if (!picks[k]) continue;
        const TSingleFormulaValue element = GetItem(picks[k], r, c).ToSingleValue();
        TTbnFormulaErrorValue e = TErr::ErrValue;
        if (element.IsError())
          value = TFormulaValue(element);
        else if (!GetUInt(element, at[k], e))
          value = TFormulaValue(e);
      }
      // Pick may return a whole row or column when an index is 0 or absent, but an element has
      // room for one value, so the first is taken.
      if (!value.IsError()) value = UnPackToFirstElement(pick(at[2], at[1]));
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = value.ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TIndexToken::Pick(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                                TCalcStack stack, bool asRef, std::int32_t area, std::int32_t row,
                                std::int32_t col, const TAddressArray& areas,
                                const TFormulaValueArray& array) {
  constexpr std::int32_t kNotGiven = -1;
  if (array) {
    // A computed array has a single area and no address, so another area or a request for a
    // reference is ErrRef.
    if (area != 1 || asRef) return TErr::ErrRef;
    // One index into a one-row array is its column, as it is for a one-row range.
    if (col == kNotGiven && row > 0 && GetArrayLength(array, 0) == 1) {
      // For {10, 20, 30} and index 2 this gives row 1, column 2, hence 20. Without the swap, row 2
      // would lie outside the array.
      col = row;
      row = 1;
    }
    if (col == kNotGiven || col == 0) {
      if (row > 0) return SliceH(array, row);
      col = 1;
    }
    // Here the column is known, and a row that is 0 or absent selects all of that column.
    if (row == kNotGiven || row == 0) return SliceV(array, col);
    if (row > GetArrayLength(array, 0) || col > GetArrayLength(array, 1)) return TErr::ErrRef;
    return TFormulaValue((*array)[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)]);
  }
  const std::int32_t count = TAddressList::Count(areas);
  if (area < 1 || area > count) return TErr::ErrRef;
  // Areas are stored last first, two addresses each. With three areas, area 1 is entry 2, at
  // elements 4 and 5.
  const auto entry = static_cast<std::size_t>(count - area);
  TAddress first = areas[2 * entry];
  TAddress last = areas[2 * entry + 1];
  if (TwoSheets(first, last)) return TErr::ErrRef;
  Order(first, last);
  const std::int32_t height = last.Row - first.Row + 1;
  const std::int32_t width = last.Col - first.Col + 1;
  // A single index is only clear in a range of one column, where it is the row, or of one row,
  // where it is the column. In a wider block it gives ErrRef, unlike an array, where it selects a
  // whole row.
  if (col == kNotGiven) {
    if (width == 1) {
      col = 1;
    } else if (height == 1 && row != kNotGiven) {
      col = row;
      row = 1;
    } else {
      return TErr::ErrRef;
    }
  }
  // From here on 0 stands for the whole extent, whether it was given or the row was left out.
  if (row == kNotGiven) row = 0;
  if (row > height || col > width) return TErr::ErrRef;
  if (row == 0 || col == 0) {
    // Only the direction with a positive index is narrowed. In B2:D5, row 0 and column 2 give
    // C2:C5; with both 0 the area stays whole.
    if (row > 0) first.Row = last.Row = first.Row + row - 1;
    if (col > 0) first.Col = last.Col = first.Col + col - 1;
    if (asRef) return Reference(first, last);
    // The selection is a range, and without a policy there is nothing to say how it becomes a
    // value.
    if (policy == nullptr) return TErr::ErrValue;
    return UnPack(CalcOneIndirect(TFormulaValue::Create(first, last, true), context, policy, state, stack));
  }
  // Indexes count from 1, so row 3 and column 2 of B2:D5 move B2 down by 2 and right by 1, to C4.
  first.Row += row - 1;
  first.Col += col - 1;
  if (asRef) return TFormulaValue(first);
  return ReadCell(first, context, state, stack);
}

// ---------------------------------------------------------------------------------------------
// CHOOSE

TFormulaValue TChooseToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                     TCalcState& state, TCalcStack stack) {
  return Choose(list, context, policy, state, stack, false);
}

TFormulaValue TChooseToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                        TCalcStack stack) {
  return Choose(list, context, nullptr, state, stack, true);
}

TFormulaValue TChooseToken::Choose(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                   TCalcState& state, TCalcStack stack, bool asRef) {
  // The list is navigated by saved positions instead of being read through, so only the index and
  // the chosen argument are evaluated. An error in a choice that is not picked does not reach the
  // result.
  std::vector<std::int32_t> positions;
  CalcArgumentsPositions(list, positions);
  const std::int32_t after = list.SavePosition();
  const std::int32_t choices = ArgCount - 1;
  // Choice i (1-based) is argument i + 1, counted from the last at index choices - i.
  auto evalChoice = [&](std::int32_t i, bool ref) {
    // With three choices, choice 1 is at positions[2] and choice 3 at positions[0]; the index
    // argument is at positions[3]. Evaluation moves the list, so the position after all arguments
    // is restored each time.
    list.RestorePosition(positions[static_cast<std::size_t>(choices - i)]);
    TFormulaValue v = ref                 ? list.EvaluateTokenRef(context, state, stack)
                      : policy != nullptr ? list.EvaluateToken(context, policy, state, stack)
                                          : list.EvaluateToken(context, state, stack);
    list.RestorePosition(after);
    return v;
  };
  list.RestorePosition(positions[static_cast<std::size_t>(choices)]);
  const TFormulaValue index = list.EvaluateToken(context, state, stack);
  list.RestorePosition(after);
  auto pick = [&](const TFormulaValue& one, std::int32_t& chosen) -> TFormulaValue {
    if (one.IsError()) return one;
    double x = 0;
    // Text is refused even if it reads as a number.
    if (one.IsString() || !GetDouble(one, context.Dates1904, x)) return TErr::ErrValue;
    const double t = std::trunc(x);
    // The fraction is cut off first, so 2.9 picks choice 2 and 0.9 becomes 0 and fails. The
    // negated form also rejects NaN, and the test must precede the cast, which is undefined for
    // values outside the integer's range.
    if (!(t >= 1 && t <= choices)) return TErr::ErrValue;
    chosen = static_cast<std::int32_t>(t);
    return {};
  };
  if (!index.IsArray()) {
    std::int32_t chosen = 0;
    const TFormulaValue error = pick(index, chosen);
    if (error.HasValue()) return error;
    return evalChoice(chosen, asRef);
  }
  // Holds the choices evaluated so far, with slot 0 unused as choices count from 1. An index array
  // that repeats a number thus reuses the value, except that a choice without a value is evaluated
  // again.
  std::vector<TFormulaValue> values(static_cast<std::size_t>(choices) + 1);
  const std::int32_t rows = GetArrayLength(index.Items, 0);
  const std::int32_t cols = GetArrayLength(index.Items, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      std::int32_t chosen = 0;
      // No value from pick means that chosen is set; otherwise the error itself becomes this
      // element and the rest go on.
      TFormulaValue element = pick(TFormulaValue(index.GetItems(r, c)), chosen);
      if (!element.HasValue()) {
        auto& value = values[static_cast<std::size_t>(chosen)];
        // Choices are evaluated as values here even in a reference call, because the elements of
        // an array hold values, not addresses.
        if (!value.HasValue()) value = evalChoice(chosen, false);
        // The element is taken at the same row and column as the index element, so the result has
        // the shape of the index array.
        element = GetItem(value, r, c);
      }
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = element.ToSingleValue();
    }
  }
  return TFormulaValue(result);
}

}  // namespace tabulon
