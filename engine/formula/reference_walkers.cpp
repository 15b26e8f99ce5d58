/*
 * Keeps formula references and stored ranges pointing at the same cells while cells or sheets are
 * inserted, deleted, copied or moved. Go walks the token list and hands references to virtual
 * handlers; for a reference that names a sheet, Do3D runs first and answers whether it points into
 * the changed sheet. The handlers use Target to turn a stored coordinate into the cell it points
 * at, decide separately whether that cell and the formula's own cell move, and let MoveRef rewrite
 * the stored value. The resulting positions go to Bounds when one is given. Plain ranges take a
 * separate path through TRangeManipulator, which holds no state.
 */
#include "engine/formula/reference_walkers.h"

#include <algorithm>

#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_bounds.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/table_tokens.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook_globals.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The last row index, counted from zero, not a number of rows: the code below compares bounds with
// it directly and wraps modulo max + 1.
std::int32_t MaxRow() { return TTbnConsts::Max_Rows(); }
std::int32_t MaxCol() { return TTbnConsts::Max_Columns(); }

// A relative coordinate of an offset form, for a formula that has a cell.
bool IsRelN(const TBaseRefToken& token, bool absolute, std::int32_t fmlaPos) {
  // A formula without a cell has a negative position. Its offsets then have nothing to be added to
  // and are treated as plain values.
  return token.Get_CanHaveRelativeOffsets() && !absolute && fmlaPos >= 0;
}

// Where a coordinate points: an offset form's relative coordinate from the formula's cell.
std::int32_t Target(std::int32_t value, bool relN, std::int32_t fmlaPos, std::int32_t max) {
  if (!relN) return value;
  // Offsets wrap around the grid edge. With max 9, a formula in row 2 and an offset of -5 give -3
  // % 10 = -3, which becomes row 7. The sum is taken in 64 bits so that it cannot overflow, and
  // the negative case is needed because % keeps the sign of the dividend.
  const std::int64_t wrapped = (std::int64_t{fmlaPos} + value) % (std::int64_t{max} + 1);
  return static_cast<std::int32_t>(wrapped < 0 ? wrapped + max + 1 : wrapped);
}

TNameRecordList* DestNames(const TSheetInfo& info) { return info.Get_DestNames(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The walk

void TInsertOrMovetokens::Go(TParsedTokenList& tokens, bool sameSheet) {
  // FormulaOnSheet keeps the caller's flag for the whole walk, while the sameSheet handed to DoRef
  // and DoArea can differ from it: for a reference that names a sheet it comes from Do3D.
  Tokens = &tokens;
  FormulaOnSheet = sameSheet;
  tokens.ResetPositionToStart();
  while (!tokens.Eof()) {
    TBaseParsedToken* token = tokens.ForwardPop();
    switch (token->GetBaseId()) {
      case 0x01:
        // Row and Col are passed by reference, so the handler rewrites the pointer inside the
        // token itself.
        if (auto* exp = dynamic_cast<TExp_Token*>(token)) DoArrayFmla(exp->Row, exp->Col, sameSheet);
        break;
      case 0x02:
        if (auto* table = dynamic_cast<TTableToken*>(token)) DoTable(table->Row, table->Col, sameSheet);
        break;
      case 0x21:
      case 0x22:
        if (const auto* function = dynamic_cast<const TBaseFunctionToken*>(token)) {
          // The binary writer stores a newer function through its add-in name, which must exist.
          const TCellFunctionData* data = function->GetFunctionData();
          // A function without catalogue data, or with an empty future name, needs no add-in
          // entry. This step does not depend on any cell moving.
          const std::u16string future = data != nullptr ? data->FutureName() : u"";
          if (!future.empty() && DestNames(SheetInfo) != nullptr)
            DestNames(SheetInfo)->AddAddin(future, true);
        }
        break;
      case 0x23:
        if (auto* name = dynamic_cast<TNameToken*>(token)) DoName(*name);
        break;
      case 0x24:
      case 0x2A:
      case 0x2C:
        if (auto* ref = dynamic_cast<TRefToken*>(token)) DoRef(*ref, sameSheet);
        break;
      case 0x25:
      case 0x2B:
      case 0x2D:
        if (auto* area = dynamic_cast<TAreaToken*>(token)) DoArea(*area, sameSheet);
        break;
      case 0x26:
        // The areas it remembers are stale once references move; the sub-expression it covers
        // stays and is evaluated as always.
        tokens.RemoveToken();
        // Stepping back after the removal lets the next ForwardPop return the token that followed
        // the removed one; without it the walk would skip that token.
        tokens.MoveBack();
        break;
      case 0x39:
        if (auto* nameX = dynamic_cast<TNameToken*>(token)) DoNameX(*nameX);
        break;
      case 0x3A:
      case 0x3C:
        if (auto* ref = dynamic_cast<TRefToken*>(token)) {
          // Do3D has to run before DoRef: its answer replaces sameSheet for this token. When it is
          // false the handler still runs, because a relative offset to another sheet changes when
          // the formula's own cell moves.
          const bool onSheet = Do3D(*token);
          DoRef(*ref, onSheet);
        }
        break;
      case 0x3B:
      case 0x3D:
        if (auto* area = dynamic_cast<TAreaToken*>(token)) {
          const bool onSheet = Do3D(*token);
          DoArea(*area, onSheet);
        }
        break;
      case -1:
        if (auto* structRef = dynamic_cast<TStructRefToken*>(token)) DoStructRef(*structRef);
        break;
      default:
        break;
    }
  }
}

// For an offset, what counts is whether the target and the formula move together. If both move or
// both stay, the offset is left alone. If only the formula moves, the offset takes the opposite
// shift: a formula in row 10 with offset -8 points at row 2; three rows inserted at row 5 put it
// in row 13, so the offset becomes -11 and still gives row 2. If only the target moves, the offset
// takes the shift itself. A coordinate that is not an offset goes to IncRowCol when its target
// moves and is untouched otherwise.
std::int32_t TInsertOrMovetokens::MoveRef(TBaseRefToken& token, std::int32_t& value, std::int32_t absValue,
                                          std::int32_t start, std::int32_t count, std::int32_t fmlaPos,
                                          bool relN, bool refMoves, bool fmlaMoves, std::int32_t max,
                                          bool checkDeleted) {
  if (relN) {
    // The returned position is worked out from where the formula ends up, since the new offset is
    // relative to that cell.
    const std::int32_t newFmlaPos = fmlaMoves ? fmlaPos + count : fmlaPos;
    if (fmlaPos < 0) return absValue;
    if (refMoves == fmlaMoves) return Target(value, true, newFmlaPos, max);
    // Only a reference into the moving cells can point at deleted ones.
    if (checkDeleted && refMoves && start >= 0 && count < 0 && start <= absValue &&
        std::int64_t{absValue} < std::int64_t{start} - count) {
      // Deleted lines run from start up to, but not including, start - count: start 5 with count
      // -3 covers 5, 6 and 7, while 8 is only shifted.
      token.CreateInvalidRef();
    }
    value = TBaseRefToken::WrapSigned(fmlaMoves ? value - count : value + count, max);
    return Target(value, true, newFmlaPos, max);
  }
  // The deletion test is left to IncRowCol here, which receives start and checkDeleted for it.
  if (refMoves) token.IncRowCol(value, start, checkDeleted, max, count);
  return value;
}

// start matters only for the deletion test, so callers with checkDeleted false may pass any value.
// The sum is taken in 64 bits and checked before it is narrowed, and value keeps its old content
// when the error is raised.
void TInsertOrMovetokens::IncRowColForTableArray(std::int32_t& value, std::int32_t start, std::int32_t count,
                                                 std::int32_t max, bool checkDeleted) {
  const std::int64_t moved = std::int64_t{value} + count;
  const bool deleted =
      checkDeleted && count < 0 && start <= value && std::int64_t{value} < std::int64_t{start} - count;
  if (deleted || moved < 0 || moved > max) XlsMessages::ThrowException(XlsErr{69});
  value = static_cast<std::int32_t>(moved);
}

TReferences* TInsertOrMovetokens::References() const { return SheetInfo.Get_DestReferences(); }

// Adds the sheets a reference spans to Bounds. Without Bounds, and for an index outside the table,
// a sheet of another workbook or a deleted sheet, it adds nothing.
void TInsertOrMovetokens::AddSheetsOf(std::int32_t externSheet) {
  TReferences* refs = References();
  if (Bounds == nullptr || refs == nullptr || externSheet < 0 || externSheet >= refs->Get_ExternRefsCount())
    return;
  if (!refs->IsLocalSheet(externSheet)) return;
  const TSheetRange sheets = refs->GetAllSheets(externSheet);
  if (sheets.FirstSheet == kDeletedSheet) return;
  Bounds->AddSheets(sheets.FirstSheet, sheets.LastSheet);
}

void TInsertOrMovetokens::AddCell(std::int32_t row, std::int32_t col) {
  if (Bounds == nullptr) return;
  Bounds->AddRow(row);
  Bounds->AddCol(col);
}

// ---------------------------------------------------------------------------------------------
// Inserted, deleted and copied cells, copied sheets

TInsertTokens::TInsertTokens(const TXlsCellRange& insRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
                             std::int32_t rowCount, std::int32_t colCount, std::int32_t copyRowOffset,
                             std::int32_t copyColOffset, const TSheetInfo& sheetInfo, bool insertingSheets,
                             bool protectAbsolute, TFormulaBounds* bounds)
    : TInsertOrMovetokens(sheetInfo, bounds),
      InsRange(insRange),
      FmlaRow(fmlaRow),
      FmlaCol(fmlaCol),
      RowCount(rowCount),
      ColCount(colCount),
      CopyRowOffset(copyRowOffset),
      CopyColOffset(copyColOffset),
      InsertingSheets(insertingSheets),
      ProtectAbsolute(protectAbsolute),
      MoveAbsoluteInsideCopy(sheetInfo.Option) {}

// Whether an absolute coordinate may follow the copy although ProtectAbsolute is set: the option
// must be on and the cell must lie inside InsRange. A null InsRange contains no cell for this
// purpose.
bool TInsertTokens::InCopy(std::int32_t row, std::int32_t col) const {
  return MoveAbsoluteInsideCopy && !InsRange.IsNull() && InsRange.Contains(row, col);
}

void TInsertTokens::OffsetCopy(TBaseRefToken& token, std::int32_t& value, std::int32_t offset,
                               std::int32_t max, bool absolute, bool relN, bool inCopy) const {
  // An offset already holds the position relative to the cell that uses it, wherever that is.
  if (relN || (token.Get_CanHaveRelativeOffsets() && !absolute)) return;
  if (offset == 0) return;
  // Relative coordinates follow the copy. Absolute ones stay when ProtectAbsolute is set, unless
  // the cell they point at lies inside the copied block.
  if (!ProtectAbsolute || !absolute || inCopy) token.IncRowCol(value, -1, false, max, offset);
}

// Works in two steps: first the shift caused by the insertion or deletion, then the offset of the
// copy. The order matters because InCopy is asked about the position after the shift. Bounds
// finally receives the cell pointed at, not the stored offset.
void TInsertTokens::DoRef(TRefToken& token, bool sameSheet) {
  const bool relRow = IsRelN(token, token.RowAbs, FmlaRow);
  const bool relCol = IsRelN(token, token.ColAbs, FmlaCol);
  std::int32_t row = Target(token.Row, relRow, FmlaRow, MaxRow());
  std::int32_t col = Target(token.Col, relCol, FmlaCol, MaxCol());
  // A reference to another sheet still enters when the formula sits on the changed sheet, because
  // its offsets are measured from a cell that may move.
  if ((sameSheet || FormulaOnSheet) && !InsRange.IsNull() && (RowCount != 0 || ColCount != 0)) {
    // Rows shift only within the columns of InsRange, and columns only within its rows. The four
    // flags are taken before any coordinate changes; a column flag computed after the row shift
    // would test the wrong row.
    const bool fmlaMovesRows = FormulaOnSheet && FmlaRow >= InsRange.Top && InsRange.HasCol(FmlaCol);
    const bool fmlaMovesCols = FormulaOnSheet && FmlaCol >= InsRange.Left && InsRange.HasRow(FmlaRow);
    const bool refMovesRows = sameSheet && row >= InsRange.Top && InsRange.HasCol(col);
    const bool refMovesCols = sameSheet && col >= InsRange.Left && InsRange.HasRow(row);
    // The counts are repetitions of the whole block: a block of 2 rows with RowCount 3 shifts by
    // 6, and with RowCount -1 by -2.
    const std::int32_t rowShift = rtl::CheckedMul(InsRange.RowCount(), RowCount);
    const std::int32_t colShift = rtl::CheckedMul(InsRange.ColCount(), ColCount);
    if (RowCount != 0)
      row = MoveRef(token, token.Row, row, InsRange.Top, rowShift, FmlaRow, relRow, refMovesRows,
                    fmlaMovesRows, MaxRow(), true);
    if (ColCount != 0)
      col = MoveRef(token, token.Col, col, InsRange.Left, colShift, FmlaCol, relCol, refMovesCols,
                    fmlaMovesCols, MaxCol(), true);
  }
  const bool inCopy = InCopy(row, col);
  OffsetCopy(token, token.Row, CopyRowOffset, MaxRow(), token.RowAbs, relRow, inCopy);
  OffsetCopy(token, token.Col, CopyColOffset, MaxCol(), token.ColAbs, relCol, inCopy);
  // OffsetCopy may have changed a stored coordinate that is not an offset, so it is read again.
  // For an offset the stored value is no position, and row keeps what MoveRef returned.
  if (!relRow) row = token.Row;
  if (!relCol) col = token.Col;
  AddCell(row, col);
}

// Follows the same two steps as DoRef, but each corner has its own absolute flags, so one corner
// can be an offset while the other is a fixed position.
void TInsertTokens::DoArea(TAreaToken& token, bool sameSheet) {
  const bool relRow1 = IsRelN(token, token.Row1Abs, FmlaRow);
  const bool relRow2 = IsRelN(token, token.Row2Abs, FmlaRow);
  const bool relCol1 = IsRelN(token, token.Col1Abs, FmlaCol);
  const bool relCol2 = IsRelN(token, token.Col2Abs, FmlaCol);
  const auto targets = [&](std::int32_t& r1, std::int32_t& c1, std::int32_t& r2, std::int32_t& c2) {
    r1 = Target(token.Row1, relRow1, FmlaRow, MaxRow());
    r2 = Target(token.Row2, relRow2, FmlaRow, MaxRow());
    c1 = Target(token.Col1, relCol1, FmlaCol, MaxCol());
    c2 = Target(token.Col2, relCol2, FmlaCol, MaxCol());
  };
  std::int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  targets(r1, c1, r2, c2);
  if ((sameSheet || FormulaOnSheet) && !InsRange.IsNull() && (RowCount != 0 || ColCount != 0)) {
    const bool fmlaMovesRows = FormulaOnSheet && FmlaRow >= InsRange.Top && InsRange.HasCol(FmlaCol);
    const bool fmlaMovesCols = FormulaOnSheet && FmlaCol >= InsRange.Left && InsRange.HasRow(FmlaRow);
    // An area follows a row change only when the block spans all of its columns. If it covers just
    // some of them, part of the area would shift and part would stay, which one rectangle cannot
    // express. Columns follow the mirrored rule.
    const bool colsInside = sameSheet && InsRange.HasCol(c1) && InsRange.HasCol(c2);
    const bool rowsInside = sameSheet && InsRange.HasRow(r1) && InsRange.HasRow(r2);
    const std::int32_t rowShift = rtl::CheckedMul(InsRange.RowCount(), RowCount);
    const std::int32_t colShift = rtl::CheckedMul(InsRange.ColCount(), ColCount);
    // A deletion is handed to the token as a whole, with the block, whereas an insertion can be
    // settled for each corner by itself.
    if (RowCount < 0) {
      if (colsInside) {
        token.DeleteRowsArea(FmlaRow, RowCount, InsRange);
        targets(r1, c1, r2, c2);
      }
    } else if (RowCount > 0) {
      // Offsets are walked whatever the area does: a formula moving away from an area that stays
      // must point at it still.
      // An area over every row goes on spanning them: rows inserted at the first row join it.
      const bool everyRow = r1 == 0 && r2 == MaxRow();
      // The corners are judged separately, so rows inserted between them widen the area: with rows
      // 3 to 8 and two rows inserted at 5, the first stays 3 and the last becomes 10.
      const bool moves1 = colsInside && InsRange.Top <= r1 && !everyRow;
      // A last corner on the grid's last row stays there, since it cannot be pushed further: an
      // area from row 5 to the end, with two rows inserted at 3, runs from row 7 to the end.
      const bool moves2 = colsInside && InsRange.Top <= r2 && r2 != MaxRow();
      // A fixed corner that does not move needs nothing. An offset goes through MoveRef even then,
      // as the formula may move and the offset must make up for it.
      if (moves1 || relRow1)
        r1 = MoveRef(token, token.Row1, r1, InsRange.Top, rowShift, FmlaRow, relRow1, moves1, fmlaMovesRows,
                     MaxRow(), true);
      if (moves2 || relRow2)
        r2 = MoveRef(token, token.Row2, r2, InsRange.Top, rowShift, FmlaRow, relRow2, moves2, fmlaMovesRows,
                     MaxRow(), true);
    }
    if (ColCount < 0) {
      if (rowsInside) {
        token.DeleteColsArea(FmlaCol, ColCount, InsRange);
        targets(r1, c1, r2, c2);
      }
    } else if (ColCount > 0) {
      const bool everyCol = c1 == 0 && c2 == MaxCol();
      const bool moves1 = rowsInside && InsRange.Left <= c1 && !everyCol;
      const bool moves2 = rowsInside && InsRange.Left <= c2 && c2 != MaxCol();
      if (moves1 || relCol1)
        c1 = MoveRef(token, token.Col1, c1, InsRange.Left, colShift, FmlaCol, relCol1, moves1, fmlaMovesCols,
                     MaxCol(), true);
      if (moves2 || relCol2)
        c2 = MoveRef(token, token.Col2, c2, InsRange.Left, colShift, FmlaCol, relCol2, moves2, fmlaMovesCols,
                     MaxCol(), true);
    }
  }
  // Each corner is asked for itself, so an absolute corner inside the copied block can follow the
  // copy while one outside it stays.
  const bool inCopy1 = InCopy(r1, c1);
  const bool inCopy2 = InCopy(r2, c2);
  OffsetCopy(token, token.Row1, CopyRowOffset, MaxRow(), token.Row1Abs, relRow1, inCopy1);
  OffsetCopy(token, token.Col1, CopyColOffset, MaxCol(), token.Col1Abs, relCol1, inCopy1);
  OffsetCopy(token, token.Row2, CopyRowOffset, MaxRow(), token.Row2Abs, relRow2, inCopy2);
  OffsetCopy(token, token.Col2, CopyColOffset, MaxCol(), token.Col2Abs, relCol2, inCopy2);
  if (!relRow1) r1 = token.Row1;
  if (!relCol1) c1 = token.Col1;
  if (!relRow2) r2 = token.Row2;
  if (!relCol2) c2 = token.Col2;
  AddCell(r1, c1);
  AddCell(r2, c2);
}

// The return value tells whether the token pointed at the changed sheet before any rewriting,
// hence onSheet is computed first. While a sheet is being copied, a reference to the source sheet
// alone is redirected to the new sheet. An index outside the reference table counts as pointing
// elsewhere.
bool TInsertTokens::Do3D(TBaseParsedToken& token) {
  TReferences* refs = References();
  if (refs == nullptr) return false;
  const std::int32_t externSheet = token.Get_ExternSheet();
  if (externSheet < 0 || externSheet >= refs->Get_ExternRefsCount()) return false;
  const bool onSheet = refs->GetJustOneSheet(externSheet) == SheetInfo.InsSheet;
  // The test for zero or more keeps a negative SourceFormulaSheet from matching, whatever
  // GetJustOneSheet answers.
  if (InsertingSheets && refs->GetJustOneSheet(externSheet) == SheetInfo.SourceFormulaSheet &&
      SheetInfo.SourceFormulaSheet >= 0) {
    // The count only matters to a table without this workbook's entry, which the token shows it has.
    auto* globals = dynamic_cast<TWorkbookGlobals*>(SheetInfo.DestGlobals);
    const std::int32_t sheetCount = globals != nullptr ? globals->Get_SheetCount() : SheetInfo.InsSheet + 1;
    token.Set_ExternSheet(refs->AddSheet(sheetCount, SheetInfo.InsSheet));
  }
  // The token's index is read again so that Bounds receives the new sheet after a redirection, not
  // the source.
  AddSheetsOf(token.Get_ExternSheet());
  return onSheet;
}

void TInsertTokens::DoName(TNameToken& token) {
  // Only a sheet copy changes a name: names of the copied sheet's scope, and workbook names, are
  // replaced by the new sheet's name of that text when it has one.
  if (!InsertingSheets) return;
  TNameRecordList* names = DestNames(SheetInfo);
  if (names == nullptr) return;
  // NameIndex counts from one and the list from zero, hence the - 1 here and the + 1 when the
  // match is stored.
  const std::int32_t index = token.NameIndex - 1;
  if (index < 0 || index >= names->Get_Count()) return;
  const TNameRecord* name = names->Get_Item(index);
  // A sheet of -1 marks a workbook name. A name that belongs to some third sheet keeps its index.
  if (name == nullptr || (name->Sheet != SheetInfo.SourceFormulaSheet && name->Sheet != -1)) return;
  const std::u16string upper = String_ToUpperInvariant(name->Get_Name());
  // The search runs from the end, so the last matching name wins. Names are compared in upper
  // case, which makes the match ignore case. Without a match the token stays as it is.
  for (std::int32_t i = names->Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* other = names->Get_Item(i);
    if (other != nullptr && other->Sheet == SheetInfo.InsSheet &&
        String_ToUpperInvariant(other->Get_Name()) == upper) {
      token.NameIndex = i + 1;
      return;
    }
  }
}

void TInsertTokens::DoNameX(TNameToken& token) {
  TReferences* refs = References();
  if (refs == nullptr) return;
  const std::int32_t externSheet = token.Get_ExternSheet();
  if (externSheet < 0 || externSheet >= refs->Get_ExternRefsCount() || !refs->IsLocalSheet(externSheet))
    return;
  // The name and its sheet are redirected separately. The result of Do3D is dropped because a name
  // token has no coordinate to shift here.
  DoName(token);
  Do3D(token);
}

void TInsertTokens::DoStructRef(TStructRefToken& token) {
  if (Tables == nullptr) return;
  // A sheet copied within its workbook: its formulas name the copies of the tables copied with it.
  // Into another workbook the copy of the formula already named them.
  if (InsertingSheets && SheetInfo.DiffWorkbook()) return;
  // A table that was not copied maps to its own name, so the assignment leaves such a token
  // unchanged.
  token.TableName = Tables->FindCopiedTo(token.TableName);
}

void TInsertTokens::DoTable(std::int32_t& row, std::int32_t& col, bool sameSheet) {
  // Bounds is given up for a formula with such a pointer even when the pointer does not move, so
  // this comes before the early return.
  if (Bounds != nullptr) Bounds->SetUnbounded();
  // On a copied sheet the cell pointed at has the same row and column as on the source, so nothing
  // is to be adjusted.
  if (!sameSheet || InsertingSheets) return;
  if (!InsRange.IsNull() && row >= InsRange.Top && InsRange.HasCol(col) && RowCount != 0)
    IncRowColForTableArray(row, InsRange.Top, rtl::CheckedMul(InsRange.RowCount(), RowCount), MaxRow(), true);
  // The copy offset applies wherever the pointer lies, with no deletion test; leaving the grid
  // still raises the error.
  if (CopyRowOffset != 0) IncRowColForTableArray(row, -1, CopyRowOffset, MaxRow(), false);
  if (!InsRange.IsNull() && col >= InsRange.Left && InsRange.HasRow(row) && ColCount != 0)
    IncRowColForTableArray(col, InsRange.Left, rtl::CheckedMul(InsRange.ColCount(), ColCount), MaxCol(),
                           true);
  if (CopyColOffset != 0) IncRowColForTableArray(col, -1, CopyColOffset, MaxCol(), false);
}

void TInsertTokens::DoArrayFmla(std::int32_t& row, std::int32_t& col, bool sameSheet) {
  DoTable(row, col, sameSheet);
}

// ---------------------------------------------------------------------------------------------
// Moved cells

TMoveTokens::TMoveTokens(const TXlsCellRange& sourceRange, std::int32_t fmlaRow, std::int32_t fmlaCol,
                         std::int32_t newRow, std::int32_t newCol, const TSheetInfo& sheetInfo,
                         TFormulaBounds* bounds)
    : TInsertOrMovetokens(sheetInfo, bounds),
      SourceRange(sourceRange),
      DestRange(sourceRange.Offset(newRow, newCol)),
      FmlaRow(fmlaRow),
      FmlaCol(fmlaCol),
      NewRow(newRow),
      NewCol(newCol) {}

// A move keeps its cells on their sheet, so the token's sheet index is left alone and only
// reported to Bounds.
bool TMoveTokens::Do3D(TBaseParsedToken& token) {
  TReferences* refs = References();
  if (refs == nullptr) return false;
  const std::int32_t externSheet = token.Get_ExternSheet();
  if (externSheet < 0 || externSheet >= refs->Get_ExternRefsCount()) return false;
  AddSheetsOf(externSheet);
  return refs->GetJustOneSheet(externSheet) == SheetInfo.InsSheet;
}

// A reference into the source block travels with it; one to a cell that the block overwrites
// becomes invalid. The source is tested first, which matters when the blocks overlap: moving rows
// 2 to 4 down by one covers rows 3 to 5, so a reference to row 4 becomes 5, while one to row 5 is
// lost.
void TMoveTokens::DoRef(TRefToken& token, bool sameSheet) {
  const bool relRow = IsRelN(token, token.RowAbs, FmlaRow);
  const bool relCol = IsRelN(token, token.ColAbs, FmlaCol);
  std::int32_t row = Target(token.Row, relRow, FmlaRow, MaxRow());
  std::int32_t col = Target(token.Col, relCol, FmlaCol, MaxCol());
  if (sameSheet || FormulaOnSheet) {
    const bool refInSource = sameSheet && SourceRange.Contains(row, col);
    const bool fmlaInSource = FormulaOnSheet && FmlaRow >= 0 && SourceRange.Contains(FmlaRow, FmlaCol);
    if (sameSheet && !refInSource && DestRange.Contains(row, col)) {
      token.CreateInvalidRef();
    } else {
      // Start 0 with checkDeleted false turns the deletion test off, as a move deletes no lines.
      // The shift is the distance between the top rows and may be negative.
      row = MoveRef(token, token.Row, row, 0, NewRow - SourceRange.Top, FmlaRow, relRow, refInSource,
                    fmlaInSource, MaxRow(), false);
      col = MoveRef(token, token.Col, col, 0, NewCol - SourceRange.Left, FmlaCol, relCol, refInSource,
                    fmlaInSource, MaxCol(), false);
    }
  }
  AddCell(row, col);
}

void TMoveTokens::DoArea(TAreaToken& token, bool sameSheet) {
  const bool relRow1 = IsRelN(token, token.Row1Abs, FmlaRow);
  const bool relRow2 = IsRelN(token, token.Row2Abs, FmlaRow);
  const bool relCol1 = IsRelN(token, token.Col1Abs, FmlaCol);
  const bool relCol2 = IsRelN(token, token.Col2Abs, FmlaCol);
  std::int32_t r1 = Target(token.Row1, relRow1, FmlaRow, MaxRow());
  std::int32_t r2 = Target(token.Row2, relRow2, FmlaRow, MaxRow());
  std::int32_t c1 = Target(token.Col1, relCol1, FmlaCol, MaxCol());
  std::int32_t c2 = Target(token.Col2, relCol2, FmlaCol, MaxCol());
  if (sameSheet || FormulaOnSheet) {
    // An area moves only when it lies wholly in the source block. One that merely overlaps it
    // keeps its position: with rows 2 to 4 moved, an area over rows 2 to 6 stays put.
    const bool refInSource = sameSheet && SourceRange.Contains(r1, c1) && SourceRange.Contains(r2, c2) &&
                             SourceRange.Contains(r1, c2) && SourceRange.Contains(r2, c1);
    const bool fmlaInSource = FormulaOnSheet && FmlaRow >= 0 && SourceRange.Contains(FmlaRow, FmlaCol);
    // An area is invalid only when both corners fall in the destination, meaning that all of it is
    // overwritten. One that reaches beyond the destination still has cells of its own and is kept.
    if (sameSheet && !refInSource && DestRange.Contains(r1, c1) && DestRange.Contains(r2, c2)) {
      token.CreateInvalidRef();
    } else {
      const std::int32_t dr = NewRow - SourceRange.Top;
      const std::int32_t dc = NewCol - SourceRange.Left;
      r1 =
          MoveRef(token, token.Row1, r1, 0, dr, FmlaRow, relRow1, refInSource, fmlaInSource, MaxRow(), false);
      c1 =
          MoveRef(token, token.Col1, c1, 0, dc, FmlaCol, relCol1, refInSource, fmlaInSource, MaxCol(), false);
      r2 =
          MoveRef(token, token.Row2, r2, 0, dr, FmlaRow, relRow2, refInSource, fmlaInSource, MaxRow(), false);
      c2 =
          MoveRef(token, token.Col2, c2, 0, dc, FmlaCol, relCol2, refInSource, fmlaInSource, MaxCol(), false);
    }
  }
  AddCell(r1, c1);
  AddCell(r2, c2);
}

// Shared by array-formula and data-table pointers. A pointer into the source block moves with it,
// while overwriting the cell pointed at raises an error instead of leaving an invalid reference.
void TMoveTokens::DoPointer(std::int32_t& row, std::int32_t& col, bool sameSheet) {
  if (Bounds != nullptr) Bounds->SetUnbounded();
  if (!sameSheet) return;
  if (SourceRange.Contains(row, col)) {
    IncRowColForTableArray(row, 0, NewRow - SourceRange.Top, MaxRow(), false);
    IncRowColForTableArray(col, 0, NewCol - SourceRange.Left, MaxCol(), false);
  } else if (DestRange.Contains(row, col)) {
    TTbnMessages::ThrowException(TbnErr(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Plain ranges

void TRangeManipulator::InsertFirst(std::int32_t& first, std::int32_t insFirst, std::int32_t shift,
                                    std::int32_t max, std::int32_t error) {
  // A change that begins after the first line cannot move it.
  if (insFirst > first) return;
  const std::int64_t moved = std::int64_t{first} + shift;
  // Both numbers in the message are raised by one, turning indexes that count from zero into line
  // counts.
  if (moved > max) XlsMessages::ThrowException(XlsErr{error}, {moved + 1, std::int64_t{max} + 1});
  first = static_cast<std::int32_t>(std::max<std::int64_t>({moved, insFirst, 0}));
}

void TRangeManipulator::InsertLast(std::int32_t& last, std::int32_t first, std::int32_t insFirst,
                                   std::int32_t shift, bool inserting, std::int32_t max,
                                   std::int32_t minBelowFirst) {
  // The last bound moves when the change begins at or above it, as an area reference's does: a
  // block inserted at the last row pushes that row down, and a block deleted over it takes away
  // only the rows it covers.
  if (insFirst > last) return;
  if (inserting && last == max) return;
  std::int64_t moved =
      std::int64_t{last} + (inserting ? shift : std::max<std::int64_t>(insFirst - last - 1, shift));
  // A last line pushed off the grid is cut to the final one, whereas a first line in that position
  // raises an error.
  moved = std::min<std::int64_t>(moved, max);
  moved = std::max<std::int64_t>(moved, std::int64_t{first} + minBelowFirst);
  last = static_cast<std::int32_t>(moved);
}

void TRangeManipulator::ArrangeInsertRange(TXlsCellRange& range, const TXlsCellRange& insRange,
                                           std::int32_t rowCount, std::int32_t colCount,
                                           std::int32_t minRowsBelowTop) {
  // Both tests use the range as it was before the change, so moved rows cannot alter the decision
  // about columns.
  const bool colsInside = insRange.HasCol(range.Left) && insRange.HasCol(range.Right);
  const bool rowsInside = insRange.HasRow(range.Top) && insRange.HasRow(range.Bottom);
  if (rowCount != 0 && colsInside) {
    const std::int32_t shift = rtl::CheckedMul(insRange.RowCount(), rowCount);
    // The first bound is settled before the last, because InsertLast measures its minimum distance
    // from the new first line.
    InsertFirst(range.Top, insRange.Top, shift, MaxRow(), 49);
    InsertLast(range.Bottom, range.Top, insRange.Top, shift, rowCount > 0, MaxRow(), minRowsBelowTop);
  }
  if (colCount != 0 && rowsInside) {
    const std::int32_t shift = rtl::CheckedMul(insRange.ColCount(), colCount);
    InsertFirst(range.Left, insRange.Left, shift, MaxCol(), 50);
    InsertLast(range.Right, range.Left, insRange.Left, shift, colCount > 0, MaxCol(), 0);
  }
}

bool TRangeManipulator::KeepsEveryLine(std::int32_t first, std::int32_t last, std::int32_t bandFirst,
                                       std::int32_t bandLast, std::int32_t count, std::int32_t max) {
  if (first != 0 || last != max) return false;
  // With a negative count, full coverage is kept only if some line lies outside the band; when the
  // band covers the whole grid, the ordinary deletion rules apply.
  return count > 0 || bandFirst > 0 || bandLast < max;
}

void TRangeManipulator::ArrangeInsertReferencedRange(TXlsCellRange& range, const TXlsCellRange& insRange,
                                                     std::int32_t rowCount, std::int32_t colCount) {
  const bool everyRow =
      KeepsEveryLine(range.Top, range.Bottom, insRange.Top, insRange.Bottom, rowCount, MaxRow());
  const bool everyCol =
      KeepsEveryLine(range.Left, range.Right, insRange.Left, insRange.Right, colCount, MaxCol());
  // A count of zero makes ArrangeInsertRange skip that direction, so a range over every row keeps
  // its rows while its columns can still move.
  ArrangeInsertRange(range, insRange, everyRow ? 0 : rowCount, everyCol ? 0 : colCount, 0);
}

void TRangeManipulator::MoveOne(std::int32_t& value, std::int32_t delta, std::int32_t max,
                                std::int32_t error) {
  // Unlike an insertion, a move never cuts a bound to the grid: any bound that would leave it, at
  // either end, raises the error.
  const std::int64_t moved = std::int64_t{value} + delta;
  if (moved < 0 || moved > max)
    XlsMessages::ThrowException(XlsErr{error}, {moved + 1, std::int64_t{max} + 1});
  value = static_cast<std::int32_t>(moved);
}

void TRangeManipulator::ArrangeMoveRange(TXlsCellRange& range, const TXlsCellRange& sourceRange,
                                         std::int32_t newRow, std::int32_t newCol) {
  // Two opposite corners inside a rectangle put the whole range inside it. A range that only
  // overlaps the source stays where it is.
  if (!sourceRange.Contains(range.Top, range.Left) || !sourceRange.Contains(range.Bottom, range.Right))
    return;
  const std::int32_t dr = newRow - sourceRange.Top;
  const std::int32_t dc = newCol - sourceRange.Left;
  // Top and bottom take the same shift, and so do left and right, so the range keeps its size.
  MoveOne(range.Top, dr, MaxRow(), 49);
  MoveOne(range.Bottom, dr, MaxRow(), 49);
  MoveOne(range.Left, dc, MaxCol(), 50);
  MoveOne(range.Right, dc, MaxCol(), 50);
}

}  // namespace tabulon
