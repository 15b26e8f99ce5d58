/*
 * Turns the references stored in a formula into values, addresses or adjusted tokens. Evaluate and
 * EvaluateRef share one path: leave at once for an error form, resolve the sheets if the token is
 * 3-D, turn the stored coordinates into 0-based positions through the virtual GetRow and GetCol,
 * test them with CheckRef, then add 1 and hand them to the aggregate policy or to TAddress. The N
 * classes replace just the coordinate step, so they inherit the evaluation of their plain
 * counterparts. The adjusting methods edit a token in place, and an area whose rows or columns are
 * removed entirely becomes an error form instead.
 */
#include "engine/formula/reference_tokens.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/aggregate_policy.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Shared result for tokens already in an error form and for sheets or coordinates that fail
// CheckRef. Errors reported by ResolveSheets go through ErrorValue instead, since their code can
// be a different one.
const TFormulaValue kRefTokenError{TTbnFormulaErrorValue::ErrRef};

// A context without a workbook raises an exception, whereas a bad sheet or cell is an ordinary
// formula result and comes back as an error value.
TExcelFile& RefXlsOf(const TWorkbookInfo& context) {
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to resolve references in.");
  return *context.Xls;
}

// value into 0 .. maximum, stepping by the grid's size.
std::int32_t Wrap(std::int64_t value, std::int32_t maximum) {
  // Widened before adding 1, so the largest 32-bit maximum can't overflow. A maximum of 65535
  // gives a size of 65536.
  const std::int64_t n = std::int64_t{maximum} + 1;
  std::int64_t r = value % n;
  // The C++ remainder takes the sign of the dividend, so negative values need one more step. With
  // size 65536, value -1 leaves -1 here and becomes 65535, while 65536 leaves 0 and needs no
  // correction.
  if (r < 0) r += n;
  return static_cast<std::int32_t>(r);
}

// A relative coordinate of a shared-formula form: the offset added to the base cell and the
// context's offset, kept inside the grid.
std::int32_t ResolveOffset(std::int32_t stored, std::int32_t offset, std::int32_t base,
                           std::int32_t maximum) {
  // The sum is formed in 64 bits because three 32-bit terms may exceed 32 bits before wrapping
  // brings them back. Stored -2 with base 0, offset 0 and maximum 65535 gives 65534.
  return Wrap(std::int64_t{stored} + base + offset, maximum);
}

// The stored value is a position here, not a distance, so no base cell is involved. Nothing is
// wrapped: a sum outside the grid is returned as it is, and the evaluating methods reject it
// through CheckRef.
std::int32_t PlainCoordinate(std::int32_t stored, std::int32_t offset, bool noOffset) {
  return noOffset ? stored : rtl::CheckedAdd(stored, offset);
}

// The sheets and workbook a 3-D reference stands for, and the context to read them through.
struct TSheetSpan {
  // Empty means the workbook of the calling context. NoOffset and ResolveSheets both test for
  // that.
  std::u16string Book;
  // First and last sheet, equal for a reference to one sheet. The initial 0 fails CheckRef, which
  // accepts sheets from 1 up.
  std::int32_t Sheet1 = 0;
  std::int32_t Sheet2 = 0;
  // Owns the context made for another workbook and stays null for the context's own. It is
  // destroyed with the span, so the span has to outlive the use of Context.
  std::unique_ptr<TWorkbookInfo> Copy;
  // Points at the caller's context or at Copy, never at something this struct owns separately.
  // Null until ResolveSheets has got past the sheet lookup.
  TWorkbookInfo* Context = nullptr;

  // Relative coordinates follow the context's offsets only on its own sheet of its own workbook.
  bool NoOffset(const TWorkbookInfo& context, bool absolute) const {
    // With the context on sheet 2, a relative row of a reference to sheet 2 alone follows the
    // offset. A span of sheets 2 to 3, sheet 3 alone, or sheet 2 of a named book keeps the stored
    // row.
    return absolute || Sheet1 != context.SheetIndex || Sheet1 != Sheet2 || !Book.empty();
  }
};

// kNoError, or the error the reference evaluates to.
std::int32_t ResolveSheets(const TBaseRefToken& token, TWorkbookInfo& context, TSheetSpan& span) {
  // RefXlsOf also guards the later use of context.Xls, so this call has to come before the
  // supporting file is looked up.
  const std::int32_t code = token.ParseExternSheet(RefXlsOf(context), span.Book, span.Sheet1, span.Sheet2);
  if (code != kNoError) return code;
  span.Context = &context;
  if (!span.Book.empty()) {
    // The workbook is switched on a clone, so the caller's context still points to its own
    // workbook when evaluation goes on with the next token.
    span.Copy = context.ShallowClone();
    span.Copy->SetXls(context.Xls->GetSupportingFile(span.Book));
    // A supporting workbook that can't be found makes the reference evaluate to ErrRef rather than
    // raise an exception. Context still names the caller's workbook at this point, so callers must
    // stop on an error code.
    if (span.Copy->Xls == nullptr) return static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrRef);
    span.Context = span.Copy.get();
  }
  return kNoError;
}

// The code is the numeric value of the error enumeration, the same form in which ResolveSheets
// returns ErrRef. Callers test for kNoError first, as that code isn't meant to become a value.
TFormulaValue ErrorValue(std::int32_t code) {
  return TFormulaValue(static_cast<TTbnFormulaErrorValue>(code));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Base

TBaseParsedToken* TBaseRefToken::SetId(std::int32_t id, TFunctionCache*) {
  // Changes the token in place and returns that same object, so ownership doesn't move. The
  // function cache has no part in a reference.
  Id = id;
  return this;
}

// Tests the base id, so an error form is recognised whatever class bits Id carries. The result
// decides whether evaluation starts, and keeps MakeInvalid from shifting an id twice.
bool TBaseRefToken::IsErr() const {
  const std::int32_t base = CalcBaseToken(Id);
  return base == 0x2A || base == 0x2B || base == 0x3C || base == 0x3D;
}

// Plain tokens store a relative row as a position already, so the absolute flag and the base cell
// are ignored. The N forms override this to add the base.
std::int32_t TBaseRefToken::GetRow(std::int32_t row, bool, std::int32_t rowOffset, std::int32_t,
                                   bool noOffset) const {
  return PlainCoordinate(row, rowOffset, noOffset);
}

// Column counterpart of GetRow, with the same disregard for the flag and the base.
std::int32_t TBaseRefToken::GetCol(std::int32_t col, bool, std::int32_t colOffset, std::int32_t,
                                   bool noOffset) const {
  return PlainCoordinate(col, colOffset, noOffset);
}

// Reached by plain tokens and also by the 3-D N forms, which don't override it. Only TRefNToken
// and TAreaNToken return a token.
TTokenPtr TBaseRefToken::UnShare(std::int32_t, std::int32_t, TGridSize) const {
  TTbnMessages::ThrowException(TbnErr(0));
}

// Gives the last 0-based row, not the number of rows, so callers that need the size add 1.
std::int32_t TBaseRefToken::GetMaxRow(TGridSize gridSize) {
  switch (gridSize) {
    case TGridSize::Rows16K:
      return 16383;
    case TGridSize::Rows64K:
      return 65535;
    case TGridSize::Current:
      // Leaves the switch so that the limit is asked for at run time instead of being fixed here.
      break;
  }
  return TTbnConsts::Max_Rows();
}

// Both older grids share 256 columns, so the last 0-based column is 255 for either of them.
std::int32_t TBaseRefToken::GetMaxCol(TGridSize gridSize) {
  return gridSize == TGridSize::Current ? TTbnConsts::Max_Columns() : 255;
}

// Result is a position in 0 .. last row. For Rows64K, row -1 becomes 65535 and row 65536 becomes
// 0.
std::int32_t TBaseRefToken::WrapRow(std::int32_t row, TGridSize gridSize) {
  return Wrap(row, GetMaxRow(gridSize));
}

// For a grid of 256 columns, column -3 becomes 253.
std::int32_t TBaseRefToken::WrapColumn(std::int32_t col, TGridSize gridSize) {
  return Wrap(col, GetMaxCol(gridSize));
}

// Shifts the range up by half the grid, wraps it, then shifts it back. With maximum 255 the half
// is 128: value 200 becomes 328, wraps to 72 and ends as -56, which names the same column as 200
// modulo 256. Value 128 ends as -128 and 127 stays 127.
std::int32_t TBaseRefToken::WrapSigned(std::int32_t value, std::int32_t maximum) {
  const std::int64_t half = (std::int64_t{maximum} + 1) / 2;
  return static_cast<std::int32_t>(Wrap(value + half, maximum) - half);
}

// An absolute row is a position, and folding it into the signed range would turn the lower half of
// the grid into negative rows.
std::int32_t TBaseRefToken::WrapRowSigned(std::int32_t row, bool absolute, TGridSize gridSize) {
  return absolute ? row : WrapSigned(row, GetMaxRow(gridSize));
}

std::int32_t TBaseRefToken::WrapColumnSigned(std::int32_t col, bool absolute, TGridSize gridSize) {
  return absolute ? col : WrapSigned(col, GetMaxCol(gridSize));
}

// The workbook is fetched first, so a context without one raises an exception even if the
// coordinates are bad. The grid limits are those of the current grid and don't depend on the
// sheet.
bool TBaseRefToken::CheckRef(const TWorkbookInfo& context, std::int32_t sheet, std::int32_t row,
                             std::int32_t col) {
  TExcelFile& xls = RefXlsOf(context);
  return sheet >= 1 && sheet <= xls.Get_SheetCount() && row >= 0 && row <= TTbnConsts::Max_Rows() &&
         col >= 0 && col <= TTbnConsts::Max_Columns();
}

void TBaseRefToken::IncRowCol(std::int32_t& value, std::int32_t start, bool checkInside, std::int32_t maximum,
                              std::int32_t delta) {
  // With start 5 and delta -3 the removed block is 5 .. 7, so value 6 invalidates the token while
  // value 8 goes on and becomes 5. The end of the block is computed in 64 bits because start -
  // delta could overflow.
  if (checkInside && delta < 0 && start <= value && std::int64_t{value} < std::int64_t{start} - delta) {
    CreateInvalidRef();
    return;
  }
  const std::int64_t moved = std::int64_t{value} + delta;
  // value is written only on success, so an invalidated token keeps the coordinate it had.
  if (moved < 0 || moved > maximum) {
    CreateInvalidRef();
    return;
  }
  value = static_cast<std::int32_t>(moved);
}

// ---------------------------------------------------------------------------------------------
// Cells

TFormulaValue TRefToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                                  TCalcState& state, TCalcStack stack) {
  // An error form keeps its coordinates, which may still lie inside the grid, so this test has to
  // come before they are resolved.
  if (IsErr()) return kRefTokenError;
  // The absolute flag is passed a second time as noOffset: an absolute row stays put, and a
  // relative one moves with the context's row offset.
  const std::int32_t r = GetRow(context, Row, RowAbs, RowAbs);
  const std::int32_t c = GetCol(context, Col, ColAbs, ColAbs);
  const std::int32_t sheet = context.SheetIndex;
  if (!CheckRef(context, sheet, r, c)) return kRefTokenError;
  // A single cell is passed as an area whose corners coincide, on a span of one sheet. The policy
  // counts rows and columns from 1, so position 0 is sent as 1.
  return policy->Agg(context, sheet, sheet, r + 1, c + 1, r + 1, c + 1, state, stack);
}

// Gives the address of the cell without going through an aggregate policy, for uses that need the
// reference itself. It applies the same tests as Evaluate, so both give the same error for a bad
// cell.
TFormulaValue TRefToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) {
  if (IsErr()) return kRefTokenError;
  const std::int32_t r = GetRow(context, Row, RowAbs, RowAbs);
  const std::int32_t c = GetCol(context, Col, ColAbs, ColAbs);
  if (!CheckRef(context, context.SheetIndex, r, c)) return kRefTokenError;
  return TFormulaValue(TAddress::Create(context.Xls, context.SheetIndex, r + 1, c + 1));
}

// The cast needs other to be a TRefToken, so it must stay behind the base comparison. Id takes
// part with its class bits, which makes tokens differing just in class unequal.
bool TRefToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TRefToken*>(other);
  return Id == o->Id && Row == o->Row && Col == o->Col && RowAbs == o->RowAbs && ColAbs == o->ColAbs;
}

// Builds the copy through the constructor, which folds relative offsets into the signed range of
// the current grid. MemberwiseClone copies them untouched.
TTokenPtr TRefNToken::Clone() {
  return MakeToken<TRefNToken>(Id, Row, Col, RowAbs, ColAbs, TGridSize::Current);
}

// A relative row is base plus stored distance plus context offset, wrapped round the grid: stored
// -3 at base row 10 with offset 2 gives 9. The result can't leave the grid, so noOffset matters
// only for absolute rows.
std::int32_t TRefNToken::GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                                bool noOffset) const {
  if (rowAbs) return PlainCoordinate(row, rowOffset, noOffset);
  return ResolveOffset(row, rowOffset, baseRow, TTbnConsts::Max_Rows());
}

// Works as GetRow does, against the last column of the current grid.
std::int32_t TRefNToken::GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                                bool noOffset) const {
  if (colAbs) return PlainCoordinate(col, colOffset, noOffset);
  return ResolveOffset(col, colOffset, baseCol, TTbnConsts::Max_Columns());
}

// Turns distances into positions for the formula at the given base cell. Row -1 at base row 0
// becomes 65535 on the Rows64K grid. The flags are kept, so a relative coordinate stays relative
// but now holds a position.
TTokenPtr TRefNToken::UnShare(std::int32_t baseRow, std::int32_t baseCol, TGridSize gridSize) const {
  // An N reference turned into #REF! carries the plain error id already.
  const std::int32_t id = IsErr() ? Id : Id - 8;
  const std::int32_t row = RowAbs ? Row : WrapRow(rtl::CheckedAdd(Row, baseRow), gridSize);
  const std::int32_t col = ColAbs ? Col : WrapColumn(rtl::CheckedAdd(Col, baseCol), gridSize);
  return MakeToken<TRefToken>(id, row, col, RowAbs, ColAbs);
}

// Corrects the stored distances by the given deltas, leaving absolute coordinates alone.
// Rewrapping keeps the signed range: on Rows64K, 32767 plus 1 becomes -32768, which is the same
// row once a base is added and wrapped.
void TRefNToken::ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
  if (!RowAbs) Row = WrapRowSigned(rtl::CheckedAdd(Row, rowDelta), false, gridSize);
  if (!ColAbs) Col = WrapColumnSigned(rtl::CheckedAdd(Col, colDelta), false, gridSize);
}

// ---------------------------------------------------------------------------------------------
// 3-D cells

TFormulaValue TRef3dToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                                    TCalcState& state, TCalcStack stack) {
  if (IsErr()) return kRefTokenError;
  TSheetSpan span;
  const std::int32_t code = ResolveSheets(*this, context, span);
  if (code != kNoError) return ErrorValue(code);
  // Offsets come from the caller's context even when the cells lie in another workbook, because
  // they describe the formula and not its target.
  const std::int32_t r = GetRow(context, Row, RowAbs, span.NoOffset(context, RowAbs));
  const std::int32_t c = GetCol(context, Col, ColAbs, span.NoOffset(context, ColAbs));
  // The sheet count checked is that of the workbook referred to. Both ends of the span are tested,
  // since either may fall outside it.
  if (!CheckRef(*span.Context, span.Sheet1, r, c) || !CheckRef(*span.Context, span.Sheet2, r, c))
    return kRefTokenError;
  // The cloned context is released with span on return, after the aggregation has finished.
  return policy->Agg(*span.Context, span.Sheet1, span.Sheet2, r + 1, c + 1, r + 1, c + 1, state, stack);
}

TFormulaValue TRef3dToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) {
  if (IsErr()) return kRefTokenError;
  TSheetSpan span;
  const std::int32_t code = ResolveSheets(*this, context, span);
  if (code != kNoError) return ErrorValue(code);
  const std::int32_t r = GetRow(context, Row, RowAbs, span.NoOffset(context, RowAbs));
  const std::int32_t c = GetCol(context, Col, ColAbs, span.NoOffset(context, ColAbs));
  if (!CheckRef(*span.Context, span.Sheet1, r, c) || !CheckRef(*span.Context, span.Sheet2, r, c))
    return kRefTokenError;
  TExcelFile* xls = span.Context->Xls;
  const TAddress first = TAddress::Create(xls, span.Book, span.Sheet1, r + 1, c + 1);
  // One sheet gives a single address, as a plain cell does. Different sheets give a range running
  // from the cell on the first sheet to the same cell on the last.
  if (span.Sheet1 == span.Sheet2) return TFormulaValue(first);
  return TFormulaValue::Create(first, TAddress::Create(xls, span.Book, span.Sheet2, r + 1, c + 1), false);
}

// The base comparison runs first and guards the cast. Equal indexes are required, so two indexes
// that lead to the same sheet still count as different.
bool TRef3dToken::Same(const TBaseParsedToken* other) const {
  return TRefToken::Same(other) && ExternSheet == static_cast<const TRef3dToken*>(other)->ExternSheet;
}

// Rewraps the offsets for the current grid through the constructor and carries the sheet index
// over unchanged.
TTokenPtr TRef3dNToken::Clone() {
  return MakeToken<TRef3dNToken>(Id, ExternSheet, Row, Col, RowAbs, ColAbs, TGridSize::Current);
}

// Repeats the rule of TRefNToken because this class derives from the 3-D token and so can't
// inherit it.
std::int32_t TRef3dNToken::GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                                  bool noOffset) const {
  if (rowAbs) return PlainCoordinate(row, rowOffset, noOffset);
  return ResolveOffset(row, rowOffset, baseRow, TTbnConsts::Max_Rows());
}

std::int32_t TRef3dNToken::GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                                  bool noOffset) const {
  if (colAbs) return PlainCoordinate(col, colOffset, noOffset);
  return ResolveOffset(col, colOffset, baseCol, TTbnConsts::Max_Columns());
}

// The sheet index isn't touched; only the relative distances change and are folded back into the
// signed range.
void TRef3dNToken::ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
  if (!RowAbs) Row = WrapRowSigned(rtl::CheckedAdd(Row, rowDelta), false, gridSize);
  if (!ColAbs) Col = WrapColumnSigned(rtl::CheckedAdd(Col, colDelta), false, gridSize);
}

// ---------------------------------------------------------------------------------------------
// Areas

TFormulaValue TAreaToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                                   TCalcState& state, TCalcStack stack) {
  if (IsErr()) return kRefTokenError;
  // Each corner coordinate follows its own flag, so an area with an absolute first row and a
  // relative last row grows or shrinks with the context offset.
  const std::int32_t r1 = GetRow(context, Row1, Row1Abs, Row1Abs);
  const std::int32_t c1 = GetCol(context, Col1, Col1Abs, Col1Abs);
  const std::int32_t r2 = GetRow(context, Row2, Row2Abs, Row2Abs);
  const std::int32_t c2 = GetCol(context, Col2, Col2Abs, Col2Abs);
  const std::int32_t sheet = context.SheetIndex;
  if (!CheckRef(context, sheet, r1, c1) || !CheckRef(context, sheet, r2, c2)) return kRefTokenError;
  // Corners go out in stored order without sorting. Rows 9 and 4 reach the policy as 10 and 5.
  return policy->Agg(context, sheet, sheet, r1 + 1, c1 + 1, r2 + 1, c2 + 1, state, stack);
}

// Resolves and checks the corners as Evaluate does, then returns a range of two addresses, even
// when both name the same cell.
TFormulaValue TAreaToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) {
  if (IsErr()) return kRefTokenError;
  const std::int32_t r1 = GetRow(context, Row1, Row1Abs, Row1Abs);
  const std::int32_t c1 = GetCol(context, Col1, Col1Abs, Col1Abs);
  const std::int32_t r2 = GetRow(context, Row2, Row2Abs, Row2Abs);
  const std::int32_t c2 = GetCol(context, Col2, Col2Abs, Col2Abs);
  const std::int32_t sheet = context.SheetIndex;
  if (!CheckRef(context, sheet, r1, c1) || !CheckRef(context, sheet, r2, c2)) return kRefTokenError;
  return TFormulaValue::Create(TAddress::Create(context.Xls, sheet, r1 + 1, c1 + 1),
                               TAddress::Create(context.Xls, sheet, r2 + 1, c2 + 1), false);
}

// Compares the stored corners, so areas covering the same cells with their corners swapped are not
// the same.
bool TAreaToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TAreaToken*>(other);
  return Id == o->Id && Row1 == o->Row1 && Col1 == o->Col1 && Row2 == o->Row2 && Col2 == o->Col2 &&
         Row1Abs == o->Row1Abs && Col1Abs == o->Col1Abs && Row2Abs == o->Row2Abs && Col2Abs == o->Col2Abs;
}

void TAreaToken::DeleteRowsArea(std::int32_t baseRow, std::int32_t count, const TXlsCellRange& deleted) {
  // In an N form a relative row is a distance from the formula, not a position, so it can't be
  // moved as one. A single relative row is enough to leave the whole token alone.
  if (Get_CanHaveRelativeOffsets() && (!Row1Abs || !Row2Abs)) return;
  const std::int32_t top = deleted.Top;
  // Negative, because count is. Three deleted rows with count -1 give -3, and from top 5 the
  // removed block is 5 .. 7.
  const std::int32_t shift = rtl::CheckedMul(deleted.RowCount(), count);
  const std::int32_t maximum = TTbnConsts::Max_Rows();
  const std::int32_t r1 = GetRow1(baseRow);
  const std::int32_t r2 = GetRow2(baseRow);
  if (r1 >= top) {
    // The area starts inside or below the block, so an end before top - shift means that nothing
    // of it is left. With the block 5 .. 7, area 5 .. 7 becomes invalid.
    if (std::int64_t{r2} < std::int64_t{top} - shift) {
      CreateInvalidRef();
      return;
    }
    // The larger of two negative steps stops the first row at top. With the block 5 .. 7, row 6
    // moves by -1 to 5 and row 10 moves by -3 to 7.
    IncRow1(0, std::max(top - r1, shift), maximum, false);
    // A reference that reaches the last row keeps reaching it.
    if (r2 < maximum) IncRow2(0, shift, maximum, false);
  } else if (r2 < maximum && r2 >= top) {
    // The area starts above the block and its end is pulled back no further than top - 1. With the
    // block 5 .. 7, last row 6 moves by -2 to 4 and last row 10 moves by -3 to 7.
    IncRow2(0, std::max(top - r2 - 1, shift), maximum, false);
  }
}

void TAreaToken::DeleteColsArea(std::int32_t baseCol, std::int32_t count, const TXlsCellRange& deleted) {
  const std::int32_t left = deleted.Left;
  const std::int32_t shift = rtl::CheckedMul(deleted.ColCount(), count);
  const std::int32_t maximum = TTbnConsts::Max_Columns();
  const std::int32_t c1 = GetCol1(baseCol);
  const std::int32_t c2 = GetCol2(baseCol);
  // For absolute columns and a removed block 2 .. 3, shift is -2. Area 3 .. 5 becomes 2 .. 3: the
  // first column stops at left and the last one moves by the full shift. Area 2 .. 3 has nothing
  // left and becomes invalid.
  if (c1 >= left) {
    if (std::int64_t{c2} < std::int64_t{left} - shift) {
      CreateInvalidRef();
      return;
    }
    IncCol1(0, std::max(left - c1, shift), maximum, false);
    if (c2 < maximum) IncCol2(0, shift, maximum, false);
  } else if (c2 < maximum && c2 >= left) {
    // With the same block, area 0 .. 2 ends at 1, as the step is limited to left - c2 - 1. A last
    // column at the grid's edge isn't moved.
    IncCol2(0, std::max(left - c2 - 1, shift), maximum, false);
  }
}

TTokenPtr TAreaNToken::Clone() {
  return MakeToken<TAreaNToken>(Id, Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs, Col2Abs,
                                TGridSize::Current);
}

std::int32_t TAreaNToken::GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset, std::int32_t baseRow,
                                 bool noOffset) const {
  if (rowAbs) return PlainCoordinate(row, rowOffset, noOffset);
  return ResolveOffset(row, rowOffset, baseRow, TTbnConsts::Max_Rows());
}

std::int32_t TAreaNToken::GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset, std::int32_t baseCol,
                                 bool noOffset) const {
  if (colAbs) return PlainCoordinate(col, colOffset, noOffset);
  return ResolveOffset(col, colOffset, baseCol, TTbnConsts::Max_Columns());
}

// Corners are wrapped one by one, so they can change order. On Rows64K with base row 65535, stored
// rows 0 and 1 become 65535 and 0. The lowered id follows the same rule as in TRefNToken::UnShare.
TTokenPtr TAreaNToken::UnShare(std::int32_t baseRow, std::int32_t baseCol, TGridSize gridSize) const {
  const std::int32_t id = IsErr() ? Id : Id - 8;
  const auto row = [&](std::int32_t r, bool abs) {
    return abs ? r : WrapRow(rtl::CheckedAdd(r, baseRow), gridSize);
  };
  const auto col = [&](std::int32_t c, bool abs) {
    return abs ? c : WrapColumn(rtl::CheckedAdd(c, baseCol), gridSize);
  };
  return MakeToken<TAreaToken>(id, row(Row1, Row1Abs), col(Col1, Col1Abs), Row1Abs, Col1Abs,
                               row(Row2, Row2Abs), col(Col2, Col2Abs), Row2Abs, Col2Abs);
}

// Both corners take the same deltas, but each coordinate is skipped or wrapped by its own flag.
void TAreaNToken::ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
  if (!Row1Abs) Row1 = WrapRowSigned(rtl::CheckedAdd(Row1, rowDelta), false, gridSize);
  if (!Col1Abs) Col1 = WrapColumnSigned(rtl::CheckedAdd(Col1, colDelta), false, gridSize);
  if (!Row2Abs) Row2 = WrapRowSigned(rtl::CheckedAdd(Row2, rowDelta), false, gridSize);
  if (!Col2Abs) Col2 = WrapColumnSigned(rtl::CheckedAdd(Col2, colDelta), false, gridSize);
}

// ---------------------------------------------------------------------------------------------
// 3-D areas

TFormulaValue TArea3dToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                                     TCalcState& state, TCalcStack stack) {
  if (IsErr()) return kRefTokenError;
  TSheetSpan span;
  const std::int32_t code = ResolveSheets(*this, context, span);
  if (code != kNoError) return ErrorValue(code);
  const std::int32_t r1 = GetRow(context, Row1, Row1Abs, span.NoOffset(context, Row1Abs));
  const std::int32_t c1 = GetCol(context, Col1, Col1Abs, span.NoOffset(context, Col1Abs));
  const std::int32_t r2 = GetRow(context, Row2, Row2Abs, span.NoOffset(context, Row2Abs));
  const std::int32_t c2 = GetCol(context, Col2, Col2Abs, span.NoOffset(context, Col2Abs));
  // One corner is tested on each end sheet. That covers both sheets and both corners, because the
  // grid limits are the same for every sheet.
  if (!CheckRef(*span.Context, span.Sheet1, r1, c1) || !CheckRef(*span.Context, span.Sheet2, r2, c2)) {
    return kRefTokenError;
  }
  return policy->Agg(*span.Context, span.Sheet1, span.Sheet2, r1 + 1, c1 + 1, r2 + 1, c2 + 1, state, stack);
}

TFormulaValue TArea3dToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) {
  if (IsErr()) return kRefTokenError;
  TSheetSpan span;
  const std::int32_t code = ResolveSheets(*this, context, span);
  if (code != kNoError) return ErrorValue(code);
  const std::int32_t r1 = GetRow(context, Row1, Row1Abs, span.NoOffset(context, Row1Abs));
  const std::int32_t c1 = GetCol(context, Col1, Col1Abs, span.NoOffset(context, Col1Abs));
  const std::int32_t r2 = GetRow(context, Row2, Row2Abs, span.NoOffset(context, Row2Abs));
  const std::int32_t c2 = GetCol(context, Col2, Col2Abs, span.NoOffset(context, Col2Abs));
  if (!CheckRef(*span.Context, span.Sheet1, r1, c1) || !CheckRef(*span.Context, span.Sheet2, r2, c2)) {
    return kRefTokenError;
  }
  TExcelFile* xls = span.Context->Xls;
  // A range is returned even if both sheets are equal, since the two corners may still be
  // different cells.
  return TFormulaValue::Create(TAddress::Create(xls, span.Book, span.Sheet1, r1 + 1, c1 + 1),
                               TAddress::Create(xls, span.Book, span.Sheet2, r2 + 1, c2 + 1), false);
}

bool TArea3dToken::Same(const TBaseParsedToken* other) const {
  return TAreaToken::Same(other) && ExternSheet == static_cast<const TArea3dToken*>(other)->ExternSheet;
}

// Corner values pass through the wrapping constructor again, so the copy suits the current grid
// whatever grid the token was read with.
TTokenPtr TArea3dNToken::Clone() {
  return MakeToken<TArea3dNToken>(Id, ExternSheet, Row1, Col1, Row1Abs, Col1Abs, Row2, Col2, Row2Abs, Col2Abs,
                                  TGridSize::Current);
}

std::int32_t TArea3dNToken::GetRow(std::int32_t row, bool rowAbs, std::int32_t rowOffset,
                                   std::int32_t baseRow, bool noOffset) const {
  if (rowAbs) return PlainCoordinate(row, rowOffset, noOffset);
  return ResolveOffset(row, rowOffset, baseRow, TTbnConsts::Max_Rows());
}

std::int32_t TArea3dNToken::GetCol(std::int32_t col, bool colAbs, std::int32_t colOffset,
                                   std::int32_t baseCol, bool noOffset) const {
  if (colAbs) return PlainCoordinate(col, colOffset, noOffset);
  return ResolveOffset(col, colOffset, baseCol, TTbnConsts::Max_Columns());
}

// Works on the four corner coordinates independently, and the sheet span stays as it was.
void TArea3dNToken::ArrangeRelativeRef(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
  if (!Row1Abs) Row1 = WrapRowSigned(rtl::CheckedAdd(Row1, rowDelta), false, gridSize);
  if (!Col1Abs) Col1 = WrapColumnSigned(rtl::CheckedAdd(Col1, colDelta), false, gridSize);
  if (!Row2Abs) Row2 = WrapRowSigned(rtl::CheckedAdd(Row2, rowDelta), false, gridSize);
  if (!Col2Abs) Col2 = WrapColumnSigned(rtl::CheckedAdd(Col2, colDelta), false, gridSize);
}

}  // namespace tabulon
