// Range edits of one sheet that the whole workbook follows: the checks of the arguments, the sheet
// context, the sheets and then the defined names.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/charts/chart_def.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/tables/xlsx_pivot.h"

namespace tabulon {

namespace {

// The checks of one direction of an insertion: first..last the source's rows (columns), dest the
// destination row (column), max the last index of the grid.
bool InsertionFits(std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t count,
                   std::int32_t max, bool checkOverlap) {
  // A destination beyond the grid is refused even for a count of 0, which inserts nothing. A
  // negative destination passes this line and is refused by the last one.
  if (first > last || first < 0 || dest > max) return false;
  // Only a destination strictly inside the source is an overlap. For source rows 2 to 5,
  // destinations 3, 4 and 5 are refused, while 2 pushes the whole source along and 6 starts right
  // after it. A count of 0 in this direction moves nothing, so the test is skipped.
  if (checkOverlap && count > 0 && dest > first && dest <= last) return false;
  // The count is in copies of the source, not in rows. Source rows 10 to 12 inserted 4 times at
  // row 90 end at 3 * 4 + 90 - 1 = 101, too far for a grid whose last index is 99. The 64-bit
  // start keeps a large count from wrapping around and passing.
  if ((std::int64_t{last} - first + 1) * count + dest - 1 > max) return false;
  return dest >= 0;
}

// Each name's references follow, seen from no sheet of their own.
template <class TArrange>
void ArrangeNames(TWorkbookGlobals& globals, TSheetInfo& sheetInfo, TArrange&& arrange) {
  // This overwrites the formula sheets in the caller's context for good, so the names have to come
  // after every step that still needs the sheet's own index there.
  sheetInfo.SourceFormulaSheet = -1;
  sheetInfo.DestFormulaSheet = -1;
  TNameRecordList& names = globals.Get_Names();
  // Slots of the name list can be null and are passed over, which keeps the positions of the other
  // names.
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (TNameRecord* name = names.Get_Item(i)) arrange(*name, sheetInfo);
}

}  // namespace

// Rows are tested before columns, so an insertion that fits in neither direction reports the row
// error. Nothing is read from the workbook, which lets a caller test the arguments without one.
void TWorkbook::CheckInsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                        std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                        TTbnInsertMode insertMode, bool sourceOnSheet) {
  // The exemption for ShiftRowDown and for a source off the sheet covers both directions. In the
  // other modes each direction still needs a count above 0 to overlap, so inserting rows with
  // colCount 0 never fails on the columns.
  const bool checkOverlap = sourceOnSheet && insertMode != TTbnInsertMode::ShiftRowDown;
  if (!InsertionFits(sourceRange.Top, sourceRange.Bottom, destRow, rowCount, TTbnConsts::Max_Rows(),
                     checkOverlap))
    XlsMessages::ThrowException(XlsErr{43}, {TTbnConsts::MaxRowCount()});
  if (!InsertionFits(sourceRange.Left, sourceRange.Right, destCol, colCount, TTbnConsts::Max_Columns(),
                     checkOverlap))
    XlsMessages::ThrowException(XlsErr{44}, {TTbnConsts::MaxColCount()});
}

// Runs in a fixed order: checks, then the cells of the sheets, then pivot tables and cache
// sources, then names. The steps after the checks change the model and none of them is undone
// here, so a new refusal belongs before the sheets are touched.
void TWorkbook::InsertAndCopyRange(std::int32_t sheetIndex, const TXlsCellRange& sourceRange,
                                   std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                   std::int32_t colCount, TTbnInsertMode insertMode, std::int32_t copyMode,
                                   TWorkbookGlobals* sourceGlobals, TExcelObjectList* objects,
                                   bool sourceOnSheet) {
  CheckInsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, insertMode, sourceOnSheet);
  CheckSheetIndex(sheetIndex);
  TSheet* sheet = sheets_->Get_Item(sheetIndex);
  // Source, insertion and formula sheet are all the same index here. Only the source globals can
  // differ, when the copied cells come from another workbook.
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex,
                  sourceGlobals != nullptr ? sourceGlobals : globals_.get(), globals_.get(), sheet, sheet,
                  false);
  info.ObjectList = objects;
  sheets_->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, insertMode, copyMode, info);
  // The steps below work with the block at its destination, as the mode places it, not with the
  // source range. With the source range they would shift what lies around the wrong cells.
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  // Pivot locations of the sheet and the cache sources on it follow the inserted cells.
  sheet->PivotTables->ArrangeInsertRange(newRange, rowCount, colCount, &info);
  // The caches belong to the workbook, not to a sheet, so they are told by name which sheet
  // changed.
  globals_->XlsxPivotCaches->ArrangeInsertRange(newRange, rowCount, colCount,
                                                globals_->GetSheetName(sheetIndex));
  // Names come last because ArrangeNames sets the formula sheets of info to -1, and the pivot step
  // above still uses that context.
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeInsertRange(newRange, rowCount, colCount, nameInfo);
  });
}

namespace {

// Both callers rule out the clearing modes first, so false here stands for deleting columns.
bool DeletesRows(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::ShiftRowDown || insertMode == TTbnInsertMode::ShiftRangeDown;
}

// These modes move no cell. Nothing has to follow them, and the callers return before the pivot
// checks and the arranging.
bool Clears(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight;
}

// The pivot sources of the sheet's charts: its own chart and those its drawing holds.
std::vector<std::u16string> ChartPivotSources(const TSheet& sheet) {
  // A name is listed once for each chart that uses it, so duplicates are possible; the caller only
  // looks for a match.
  std::vector<std::u16string> names;
  const auto add = [&names](const IXlsxChartSpace* chart) {
    // The cast of a null chart gives null, so callers may pass a missing chart space without
    // testing it.
    const auto* space = dynamic_cast<const TXlsxChartSpace*>(chart);
    if (space != nullptr && space->PivotSource != nullptr) names.push_back(space->PivotSource->Name);
  };
  if (const auto* def = dynamic_cast<const TChartDef*>(sheet.ChartDef.get())) add(def->GetXlsxChart());
  if (sheet.ObjectDrawing == nullptr || !sheet.ObjectDrawing->HasRoot()) return names;
  TEscherObjCache* objects = sheet.ObjectDrawing->Cache().Obj.get();
  for (std::int32_t i = 0; objects != nullptr && i < objects->Get_Count(); ++i) {
    const TEscherClientDataRecord* record = objects->Get_Item(i);
    const auto* obj = record == nullptr ? nullptr : dynamic_cast<const TMsObj*>(record->ClientData());
    if (obj != nullptr && obj->Chart() != nullptr) add(obj->Chart()->XlsxChartSpace());
  }
  return names;
}

// Whether a chart's pivot source, "[file]Sheet!PivotTable" with the sheet quoted or not, names the
// pivot table of that sheet. Names compare ignoring case, as the spreadsheet matches them.
bool NamesPivotTable(std::u16string_view source, std::u16string_view sheet, std::u16string_view pivot) {
  // "[Book.xlsx]Sales!Pivot1" for sheet Sales and table Pivot1 becomes upper case, loses the
  // bracketed file, then the tail "!PIVOT1", and leaves "SALES" to compare with the sheet.
  std::u16string text = String_ToUpperInvariant(source);
  if (!text.empty() && text[0] == u'[')
    if (const std::size_t close = text.find(u']'); close != std::u16string::npos) text.erase(0, close + 1);
  // The pivot name is matched from the end rather than by splitting at an exclamation mark, since
  // a sheet name may contain one too.
  const std::u16string tail = u"!" + String_ToUpperInvariant(pivot);
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  text.resize(text.size() - tail.size());
  const std::u16string own = String_ToUpperInvariant(sheet);
  // A quoted sheet name doubles its apostrophes: Q1's is compared as 'Q1''S' after the upper
  // casing.
  std::u16string quoted = u"'";
  for (const char16_t c : own) quoted += c == u'\'' ? u"''" : std::u16string(1, c);
  return text == own || text == quoted + u"'";
}

// Whether a part kept as read, or one it leads to, is a pivot chart: what it names is not followed.
bool KeepsPivotChart(const std::vector<std::unique_ptr<TPartsAndRelationships>>& trees) {
  constexpr std::string_view kPivotSource = "pivotSource";
  std::vector<const TPartsAndRelationships*> pending;
  for (const auto& tree : trees) pending.push_back(tree.get());
  // Walks each tree with a stack of its own instead of recursion. The pointers are borrowed from
  // the trees, which must not change meanwhile.
  while (!pending.empty()) {
    const TPartsAndRelationships* part = pending.back();
    pending.pop_back();
    if (part == nullptr) continue;
    // The raw bytes are searched without parsing, so the word counts wherever it stands in the
    // part. A false hit only refuses a deletion, while a miss would leave a chart naming a table
    // that is gone.
    if (part->Data != nullptr && std::search(part->Data->begin(), part->Data->end(), kPivotSource.begin(),
                                             kPivotSource.end()) != part->Data->end())
      return true;
    if (part->Children != nullptr)
      for (const auto& child : *part->Children) pending.push_back(child.get());
  }
  return false;
}

[[noreturn]] void RaisePivotTableDependent(const TXlsxPivotTable& pivot, std::u16string_view why) {
  throw ETabulonException(u"Deleting the pivot table \"" + pivot.Name() + u"\" whole is not supported yet: " +
                          std::u16string(why) + u".");
}

}  // namespace

// Works only by refusing: it returns silently when no pivot table is taken whole or nothing
// depends on those taken. The counts give the direction, 1 and 0 for rows, 0 and 1 for columns.
void TWorkbook::CheckPivotTablesTaken(std::int32_t sheetIndex, const TXlsCellRange& range,
                                      std::int32_t rowCount, std::int32_t colCount) const {
  const TSheet* sheet = sheets_->Get_Item(sheetIndex);
  if (sheet->PivotTables == nullptr) return;
  const std::vector<const TXlsxPivotTable*> taken = sheet->PivotTables->TakenBy(range, rowCount, colCount);
  if (taken.empty()) return;
  const TWorkbookGlobals& g = *globals_;
  // Slicers and timelines are kept as read: they name pivot tables and caches by ids not followed.
  const bool slicers =
      !g.XlsxSlicerCaches2009.empty() || !g.XlsxSlicerCaches2010.empty() || !g.XlsxTimelineCaches.empty();
  const std::u16string sheetName = g.GetSheetName(sheetIndex);
  for (const TXlsxPivotTable* pivot : taken) {
    if (slicers) RaisePivotTableDependent(*pivot, u"the workbook's slicers or timelines may filter it");
    // Every sheet is searched, the edited one included, because a chart can take its data from a
    // pivot table on another sheet.
    for (std::int32_t i = 0; i < sheets_->Get_Count(); ++i) {
      const TSheet& other = *sheets_->Get_Item(i);
      for (const std::u16string& source : ChartPivotSources(other))
        if (NamesPivotTable(source, sheetName, pivot->Name()))
          RaisePivotTableDependent(*pivot, u"a chart takes its data from it");
      // Which table a kept chart names is not worked out, so any pivot chart among these parts
      // blocks the deletion of any pivot table.
      if (other.XlsxKeep != nullptr &&
          (KeepsPivotChart(other.XlsxKeep->Parts) || KeepsPivotChart(other.XlsxKeep->BoundParts)))
        RaisePivotTableDependent(*pivot, u"a chart kept as read may take its data from it");
    }
  }
}

// Gives the same pivot refusals as DeleteRange, preceded by the sheet's own. Clearing is only
// checked for its sheet index.
void TWorkbook::CheckDeleteRange(std::int32_t sheetIndex, const TXlsCellRange& range,
                                 TTbnInsertMode insertMode) const {
  CheckSheetIndex(sheetIndex);
  if (Clears(insertMode)) return;
  const bool rows = DeletesRows(insertMode);
  sheets_->Get_Item(sheetIndex)->CheckDeleteRange(range, rows ? 1 : 0, rows ? 0 : 1);
  CheckPivotTablesTaken(sheetIndex, range, rows ? 1 : 0, rows ? 0 : 1);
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
  // Has to run before the sheets change, since it finds the tables by where they stand now and a
  // refusal must leave the workbook as it was.
  CheckPivotTablesTaken(sheetIndex, range, rowCount, colCount);
  TSheetInfo info(sheetIndex, sheetIndex, sheetIndex, globals_.get(), globals_.get(), sheet, sheet, false);
  sheets_->DeleteRange(range, rowCount, colCount, info);
  // A deletion is an insertion with a negative count. Deleting rows 4 to 6 passes -1 and 0, one
  // height of the range upwards, whereas the sheets' own DeleteRange above takes the counts as
  // positive.
  globals_->XlsxPivotCaches->ArrangeInsertRange(range, -rowCount, -colCount,
                                                globals_->GetSheetName(sheetIndex));
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeInsertRange(range, -rowCount, -colCount, nameInfo);
  });
}

void TWorkbook::CheckMoveArguments(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol) {
  const auto fits = [](std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t max) {
    // Rows 10 to 12 moved to row 98 would end at 12 - 10 + 98 = 100, which a grid with last index
    // 99 refuses. The 64-bit sum cannot overflow for a destination near the 32-bit limit.
    return first <= last && first >= 0 && dest >= 0 && std::int64_t{last} - first + dest <= max;
  };
  if (!fits(range.Top, range.Bottom, newRow, TTbnConsts::Max_Rows()) ||
      !fits(range.Left, range.Right, newCol, TTbnConsts::Max_Columns()))
    XlsMessages::ThrowException(XlsErr{45});
}

// The grid comes first, then the index, then the sheet's own refusals, so Get_Item is reached only
// with an index that passed its check.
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
  // Without arrangeAll the move ends with the sheets; pivot locations, cache sources and names
  // keep pointing to the old cells.
  if (!arrangeAll) return;
  sheet->PivotTables->ArrangeMoveRange(range, newRow, newCol, &info);
  globals_->XlsxPivotCaches->ArrangeMoveRange(range, newRow, newCol, globals_->GetSheetName(sheetIndex));
  // Last for the same reason as in an insertion: the formula sheets of info are lost from here on.
  ArrangeNames(*globals_, info, [&](TNameRecord& name, const TSheetInfo& nameInfo) {
    name.ArrangeMoveRange(range, newRow, newCol, nameInfo);
  });
}

}  // namespace tabulon
