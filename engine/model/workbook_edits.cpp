// Range edits of one sheet that the whole workbook follows: the checks of the arguments, the sheet
// context, the sheets and then the defined names.
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/xlsx_pivot.h"

namespace tabulon {

namespace {

// The checks of one direction of an insertion: first..last the source's rows (columns), dest the
// destination row (column), max the last index of the grid.
bool InsertionFits(std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t count,
                   std::int32_t max, bool checkOverlap) {
  if (first > last || first < 0 || dest > max) return false;
  if (checkOverlap && count > 0 && dest > first && dest <= last) return false;
  if ((std::int64_t{last} - first + 1) * count + dest - 1 > max) return false;
  return dest >= 0;
}

// Each name's references follow, seen from no sheet of their own.
template <class TArrange>
void ArrangeNames(TWorkbookGlobals& globals, TSheetInfo& sheetInfo, TArrange&& arrange) {
  sheetInfo.SourceFormulaSheet = -1;
  sheetInfo.DestFormulaSheet = -1;
  TNameRecordList& names = globals.Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (TNameRecord* name = names.Get_Item(i)) arrange(*name, sheetInfo);
}

}  // namespace

void TWorkbook::CheckInsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                        std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                        TTbnInsertMode insertMode, bool sourceOnSheet) {
  const bool checkOverlap = sourceOnSheet && insertMode != TTbnInsertMode::ShiftRowDown;
  if (!InsertionFits(sourceRange.Top, sourceRange.Bottom, destRow, rowCount, TTbnConsts::Max_Rows(),
                     checkOverlap))
    XlsMessages::ThrowException(XlsErr{43}, {TTbnConsts::MaxRowCount()});
  if (!InsertionFits(sourceRange.Left, sourceRange.Right, destCol, colCount, TTbnConsts::Max_Columns(),
                     checkOverlap))
    XlsMessages::ThrowException(XlsErr{44}, {TTbnConsts::MaxColCount()});
}

void TWorkbook::InsertAndCopyRange(std::int32_t sheetIndex, const TXlsCellRange& sourceRange,
                                   std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                   std::int32_t colCount, TTbnInsertMode insertMode, std::int32_t copyMode,
                                   TWorkbookGlobals* sourceGlobals, TExcelObjectList* objects,
                                   bool sourceOnSheet) {
  CheckInsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, insertMode, sourceOnSheet);
  CheckSheetIndex(sheetIndex);
  TSheet* sheet = sheets_->Get_Item(sheetIndex);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex,
                  sourceGlobals != nullptr ? sourceGlobals : globals_.get(), globals_.get(), sheet, sheet,
                  false);
  info.ObjectList = objects;
  sheets_->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, insertMode, copyMode, info);
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  // Pivot locations of the sheet and the cache sources on it follow the inserted cells.
  sheet->PivotTables->ArrangeInsertRange(newRange, rowCount, colCount, &info);
  globals_->XlsxPivotCaches->ArrangeInsertRange(newRange, rowCount, colCount,
                                                globals_->GetSheetName(sheetIndex));
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeInsertRange(newRange, rowCount, colCount, nameInfo);
  });
}

namespace {

bool DeletesRows(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::ShiftRowDown || insertMode == TTbnInsertMode::ShiftRangeDown;
}

bool Clears(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight;
}

}  // namespace

void TWorkbook::CheckDeleteRange(std::int32_t sheetIndex, const TXlsCellRange& range,
                                 TTbnInsertMode insertMode) const {
  CheckSheetIndex(sheetIndex);
  if (Clears(insertMode)) return;
  const bool rows = DeletesRows(insertMode);
  sheets_->Get_Item(sheetIndex)->CheckDeleteRange(range, rows ? 1 : 0, rows ? 0 : 1);
}

void TWorkbook::DeleteRange(std::int32_t sheetIndex, const TXlsCellRange& range, TTbnInsertMode insertMode,
                            bool clearFormats) {
  CheckSheetIndex(sheetIndex);
  TSheet* sheet = sheets_->Get_Item(sheetIndex);
  if (Clears(insertMode)) {
    if (clearFormats) {
      sheet->ClearRange(range);
    } else {
      sheet->ClearDataButNoFormats(range);
    }
    return;
  }
  const bool rows = DeletesRows(insertMode);
  const std::int32_t rowCount = rows ? 1 : 0;
  const std::int32_t colCount = rows ? 0 : 1;
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet, false);
  sheets_->DeleteRange(range, rowCount, colCount, info);
  globals_->XlsxPivotCaches->ArrangeInsertRange(range, -rowCount, -colCount,
                                                globals_->GetSheetName(sheetIndex));
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeInsertRange(range, -rowCount, -colCount, nameInfo);
  });
}

void TWorkbook::CheckMoveArguments(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol) {
  const auto fits = [](std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t max) {
    return first <= last && first >= 0 && dest >= 0 && std::int64_t{last} - first + dest <= max;
  };
  if (!fits(range.Top, range.Bottom, newRow, TTbnConsts::Max_Rows()) ||
      !fits(range.Left, range.Right, newCol, TTbnConsts::Max_Columns()))
    XlsMessages::ThrowException(XlsErr{45});
}

void TWorkbook::CheckMoveRange(std::int32_t sheetIndex, const TXlsCellRange& range, std::int32_t newRow,
                               std::int32_t newCol) const {
  CheckMoveArguments(range, newRow, newCol);
  CheckSheetIndex(sheetIndex);
  sheets_->Get_Item(sheetIndex)->CheckMoveRange(range, newRow, newCol);
}

void TWorkbook::MoveRange(std::int32_t sheetIndex, const TXlsCellRange& range, std::int32_t newRow,
                          std::int32_t newCol, bool arrangeAll) {
  // The sheet's own refusals come first thing in its move.
  CheckMoveArguments(range, newRow, newCol);
  CheckSheetIndex(sheetIndex);
  TSheet* sheet = sheets_->Get_Item(sheetIndex);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet, false);
  sheets_->MoveRange(range, newRow, newCol, arrangeAll, info);
  if (!arrangeAll) return;
  sheet->PivotTables->ArrangeMoveRange(range, newRow, newCol, &info);
  globals_->XlsxPivotCaches->ArrangeMoveRange(range, newRow, newCol, globals_->GetSheetName(sheetIndex));
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeMoveRange(range, newRow, newCol, nameInfo);
  });
}

}  // namespace tabulon
