// A sheet's range edits, handed to every part it owns in a fixed order once every check passed.
#include <string>

#include "engine/condfmt/cf_list.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/records/window_records.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The text passed in lands in the middle of the sentence, so it has to be a noun phrase that reads
// on after "holds", such as "notes".
[[noreturn]] void RaiseKeptForEdit(const char16_t* what) {
  throw ETabulonException(u"Editing ranges of a sheet that holds " + std::u16string(what) +
                          u" kept as read is not supported yet.");
}

// Every drawing object of a binary sheet has its OBJ record; a drawing without one (as some writers
// leave: the group of the sheet's shapes and nothing in it) has nothing anchored to cells.
bool HasDrawingObjects(const TMiscRecordList& drawing) {
  constexpr std::int32_t kObjId = 0x005D;
  for (std::int32_t i = 0; i < drawing.Get_Count(); ++i)
    if (const TBaseRecord* record = drawing.Get_Item(i); record != nullptr && record->Get_GetId() == kObjId)
      return true;
  return false;
}

// These two tests gate the work that applies to whole lines: page breaks in both directions, and
// outline groups for rows.
bool IsWholeRows(const TXlsCellRange& range) { return TBaseRowColList::IsWholeRowRange(range); }
bool IsWholeCols(const TXlsCellRange& range) { return TBaseRowColList::IsWholeColRange(range); }

}  // namespace

// Stores the bare pointer, so the part has to outlive its use by the sheet. A null pointer leaves
// the kind unplugged, and a kind outside the array makes at() throw.
void TSheet::PlugRangePart(TSheetPartKind kind, ISheetRangePart* part) {
  pluggedParts_.at(static_cast<std::size_t>(kind)) = part;
}

// Refuses an edit while the sheet holds content kept as read that nothing would adjust; let
// through, it would stay at its old cells while the rest moved. Throws at the first find, so
// callers run it before they change anything. Content held as records is tested first, then what
// XlsxKeep holds.
void TSheet::CheckKeptContentForEdit(bool wholeSheetCopy) const {
  const auto missing = [this](TSheetPartKind kind) { return RangePart(kind) == nullptr; };
  // Notes pass when they can be edited themselves or when a part is plugged in for them; either is
  // enough.
  if (!Notes.CanEdit() && pluggedParts_[static_cast<std::size_t>(TSheetPartKind::Notes)] == nullptr)
    RaiseKeptForEdit(u"notes");
  if (HasDrawingObjects(Drawing) && missing(TSheetPartKind::Drawing)) RaiseKeptForEdit(u"drawing objects");
  if (ConditionalFormatList != nullptr && ConditionalFormatList->Get_Count() > 0 &&
      missing(TSheetPartKind::ConditionalFormats))
    RaiseKeptForEdit(u"conditional formats");
  if (XlsxKeep == nullptr) return;
  const TXlsxSheetKeep& keep = *XlsxKeep;
  // For a copy of the whole sheet, kept tables are the one slot that refuses. The tests above this
  // point apply to both cases, those below to range edits alone.
  if (wholeSheetCopy) {
    if (keep.Slot(TXlsxSheetSlot::TableParts) != nullptr) RaiseKeptForEdit(u"tables");
    return;
  }
  if (keep.Slot(TXlsxSheetSlot::LegacyDrawing) != nullptr) RaiseKeptForEdit(u"notes");
  if (keep.Slot(TXlsxSheetSlot::Drawing) != nullptr || keep.Slot(TXlsxSheetSlot::OleObjects) != nullptr ||
      keep.Slot(TXlsxSheetSlot::Controls) != nullptr)
    RaiseKeptForEdit(u"drawing objects");
  if (keep.Slot(TXlsxSheetSlot::ConditionalFormatting) != nullptr) RaiseKeptForEdit(u"conditional formats");
  if (keep.Slot(TXlsxSheetSlot::DataValidations) != nullptr) RaiseKeptForEdit(u"data validations");
  if (keep.Slot(TXlsxSheetSlot::TableParts) != nullptr) RaiseKeptForEdit(u"tables");
  if (!keep.BoundParts.empty()) RaiseKeptForEdit(u"pivot tables");
}

// Stricter than the range edits, which let these two record groups through and mark them stale in
// MarkKeptRecordRanges.
void TSheet::CheckKeptRecordGroupsForCopy() const {
  if (Feat11.Get_Count() > 0) RaiseKeptForEdit(u"tables");
  if (PivotViews.PivotRecords.Get_Count() > 0) RaiseKeptForEdit(u"pivot tables");
}

// Tables and pivot views of binary files stay as records read, written back unchanged: nothing
// adjusts their ranges (the pivot table list adjusts Open XML ones).
void TSheet::MarkKeptRecordRanges() {
  if (Feat11.Get_Count() > 0 || PivotViews.PivotRecords.Get_Count() > 0) KeptRecordRangesStale = true;
}

// Refuses an insertion that would push something past the last row or column. It looks at what
// lies over the cells: drawing objects, page breaks, merged ranges, links and notes. For rows, a
// merge, link or note counts when it starts at or below the insertion's top and lies within its
// columns, since such an item is pushed as a whole; for columns the test is turned round.
void TSheet::CheckInsertOffGrid(const TXlsCellRange& newRange, std::int32_t rowCount,
                                std::int32_t colCount) const {
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  // Positions are 0-based throughout the checks, while the message counts from 1, hence the added
  // one beside the grid's row count.
  const auto refuseRow = [&](std::int64_t row) {
    XlsMessages::ThrowException(XlsErr{49}, {row + 1, TTbnConsts::MaxRowCount()});
  };
  const auto refuseCol = [&](std::int64_t col) {
    XlsMessages::ThrowException(XlsErr{50}, {col + 1, TTbnConsts::MaxColCount()});
  };
  // Pushed to the grid's end, an object would be squeezed there.
  const TDrawing* drawing = RangePart(TSheetPartKind::Drawing) != nullptr ? ObjectDrawing.get() : nullptr;
  if (rowCount > 0) {
    // The full push, in 64 bits so that a large count cannot wrap before the comparison. A block
    // of 3 rows inserted 4 times gives 12: a merge ending 10 rows above the last row would end 2
    // rows past it and is refused.
    const std::int64_t n = std::int64_t{newRange.RowCount()} * rowCount;
    if (drawing != nullptr)
      if (const std::int64_t far = drawing->FarthestAfterInsert(newRange, n, true); far > lastRow)
        refuseRow(far);
    // Breaks are pushed by insertions of whole rows alone, as InsertAndCopyRange does it. Asking
    // the last one is enough: if it stays on the grid, so do those before it.
    if (IsWholeRows(newRange) && SheetGlobals != nullptr) {
      const std::int32_t last = SheetGlobals->HPageBreaks.LastPosition();
      if (last >= newRange.Top && last + n > lastRow) refuseRow(last + n);
    }
    for (std::int32_t i = 0; i < CellMergedListCount(); ++i) {
      // Dec brings the merged range to the 0-based numbers newRange uses. The bottom row is what
      // must stay on the grid, as a merge has to fit entirely.
      const TXlsCellRange m = CellMergedList(i).Dec();
      if (m.Top >= newRange.Top && m.Left >= newRange.Left && m.Right <= newRange.Right &&
          m.Bottom + n > lastRow)
        refuseRow(m.Bottom + n);
    }
    if (HLinks != nullptr)
      for (std::int32_t i = 0; i < HLinks->Count(); ++i) {
        // A link is measured by its top row, where a merge goes by its bottom: it is refused when
        // its whole range would leave the grid, not when just its end would.
        const TXlsCellRange l = HLinks->Item(i).GetCellRange();
        if (l.Top >= newRange.Top && l.Left >= newRange.Left && l.Right <= newRange.Right &&
            l.Top + n > lastRow)
          refuseRow(l.Top + n);
      }
    Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord&) {
      if (row >= newRange.Top && newRange.HasCol(col) && row + n > lastRow) refuseRow(row + n);
    });
  }
  // The row half with rows and columns exchanged. CheckInsertAndCopyRange has already turned away
  // a call with both counts set, so at most one half runs for it.
  if (colCount > 0) {
    const std::int64_t n = std::int64_t{newRange.ColCount()} * colCount;
    if (drawing != nullptr)
      if (const std::int64_t far = drawing->FarthestAfterInsert(newRange, n, false); far > lastCol)
        refuseCol(far);
    if (IsWholeCols(newRange) && SheetGlobals != nullptr) {
      const std::int32_t last = SheetGlobals->VPageBreaks.LastPosition();
      if (last >= newRange.Left && last + n > lastCol) refuseCol(last + n);
    }
    for (std::int32_t i = 0; i < CellMergedListCount(); ++i) {
      const TXlsCellRange m = CellMergedList(i).Dec();
      if (m.Left >= newRange.Left && m.Top >= newRange.Top && m.Bottom <= newRange.Bottom &&
          m.Right + n > lastCol)
        refuseCol(m.Right + n);
    }
    if (HLinks != nullptr)
      for (std::int32_t i = 0; i < HLinks->Count(); ++i) {
        const TXlsCellRange l = HLinks->Item(i).GetCellRange();
        if (l.Left >= newRange.Left && l.Top >= newRange.Top && l.Bottom <= newRange.Bottom &&
            l.Left + n > lastCol)
          refuseCol(l.Left + n);
      }
    Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord&) {
      if (col >= newRange.Left && newRange.HasRow(row) && col + n > lastCol) refuseCol(col + n);
    });
  }
}

void TSheet::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                                std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                TTbnInsertMode insertMode, TSheetInfo* sheetInfo) {
  CheckInsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, insertMode);
  // The room made at the destination. The pane goes by this range, while the parts get the source
  // range and work out their own.
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);

  const auto part = [&](TSheetPartKind kind) {
    if (ISheetRangePart* p = RangePart(kind))
      p->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                            sheetInfo);
  };
  part(TSheetPartKind::Tables);
  Cells->InsertAndCopyRange(sourceRange, insertMode, destRow, destCol, rowCount, colCount, copyMode,
                            sheetInfo);
  // Is handed the cell store, so it waits until the cells have been inserted and copied.
  if (Tables != nullptr) Tables->NameNewColumns(*Cells);
  // Inserting part of a row's width adds no rows to the sheet, so outline groups stay as they are.
  // The count is the full number of new rows: 2 source rows inserted 3 times at row 10 give 6,
  // rows 10 to 15.
  if (rowCount > 0 && IsWholeRows(sourceRange))
    JoinInsertedRowsToGroup(destRow, rtl::CheckedMul(sourceRange.RowCount(), rowCount));
  if (MergedCells != nullptr)
    MergedCells->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                                    sheetInfo);
  part(TSheetPartKind::ConditionalFormats);
  if (DataValidation != nullptr)
    DataValidation->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode,
                                       insertMode, sheetInfo);
  // Boxes moved by the drawing first: notes place the copies of theirs beside the copied cells.
  part(TSheetPartKind::Drawing);
  part(TSheetPartKind::Notes);
  if (HLinks != nullptr)
    HLinks->InsertAndCopyRange(sourceRange, insertMode, destRow, destCol, rowCount, colCount, copyMode,
                               sheetInfo);
  // Without a WINDOW2 record the pane is treated as not frozen.
  if (Window != nullptr && Window->Pane != nullptr)
    Window->Pane->ArrangeInsertRange(newRange.Top, newRange.Left, newRange.Bottom, newRange.Right, rowCount,
                                     colCount, Window->Window2 != nullptr && Window->Window2->Get_IsFrozen());
  if (rowCount > 0 && IsWholeRows(sourceRange))
    SheetGlobals->HPageBreaks.InsertRows(destRow, rtl::CheckedMul(sourceRange.RowCount(), rowCount));
  if (colCount > 0 && IsWholeCols(sourceRange))
    SheetGlobals->VPageBreaks.InsertCols(destCol, rtl::CheckedMul(sourceRange.ColCount(), colCount));
  // With both counts 0 the call just copies over existing cells. Nothing is pushed, so the ranges
  // in kept records still hold.
  if (rowCount > 0 || colCount > 0) MarkKeptRecordRanges();
}

// Changes nothing, so it can also be asked ahead of an edit. One insertion goes in one direction,
// so two non-zero counts are refused, while two zero counts pass as a plain copy.
void TSheet::CheckInsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                     std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                     TTbnInsertMode insertMode) const {
  if (rowCount != 0 && colCount != 0) TTbnMessages::ThrowException(TbnErr{0});
  CheckKeptContentForEdit();
  Cells->CheckInsertRange(sourceRange, insertMode, destRow, destCol, rowCount, colCount);
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  // Takes the destination block rather than the source, as do the table and pivot table checks:
  // what matters is which cells get pushed.
  CheckInsertOffGrid(newRange, rowCount, colCount);
  if (Tables != nullptr) Tables->CheckInsertRange(newRange, rowCount, colCount);
  if (PivotTables != nullptr) PivotTables->CheckInsertRange(newRange, rowCount, colCount);
  if (DataValidation != nullptr) DataValidation->CheckCanAdjust();
}

void TSheet::JoinInsertedRowsToGroup(std::int32_t firstRow, std::int32_t count) {
  // Rows inserted between two rows of one outline group belong to it, or they would split it; inside a
  // collapsed group they are hidden with it, or the group would show them while it reads as collapsed.
  if (firstRow <= 0 || count <= 0 || std::int64_t{firstRow} + count > TTbnConsts::Max_Rows()) return;
  // The shallower neighbour sets the level, being the deepest group that holds both. For rows 5
  // and 6 the neighbours are 4 and 7: levels 2 and 1 give 1, and a level of 0 on either side means
  // there is no common group.
  const std::int32_t level = std::min(GetRowOutlineLevel(firstRow - 1), GetRowOutlineLevel(firstRow + count));
  if (level <= 0) return;
  const bool collapsed = GetRowHidden(firstRow - 1) && GetRowHidden(firstRow + count);
  for (std::int32_t row = firstRow; row < firstRow + count; ++row) {
    // Rows that came with a level at least as deep keep it, and keep their visibility too, as the
    // hiding below is skipped for them.
    if (GetRowOutlineLevel(row) >= level) continue;
    SetRowOutlineLevel(row, level);
    if (collapsed) SetRowHidden(row, true);
  }
}

// The insertion's checks without the one for the grid's end, since a deletion pulls things towards
// the start and cannot push them off.
void TSheet::CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount,
                              std::int32_t colCount) const {
  if (rowCount != 0 && colCount != 0) TTbnMessages::ThrowException(TbnErr{0});
  CheckKeptContentForEdit();
  Cells->CheckDeleteRange(range, rowCount, colCount);
  if (Tables != nullptr) Tables->CheckDeleteRange(range, rowCount, colCount);
  if (PivotTables != nullptr) PivotTables->CheckDeleteRange(range, rowCount, colCount);
  if (DataValidation != nullptr) DataValidation->CheckCanAdjust();
}

void TSheet::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                         TSheetInfo* sheetInfo) {
  CheckDeleteRange(range, rowCount, colCount);

  // The cells go first here, ahead of the tables, while an insertion hands the tables their turn
  // before the cells.
  Cells->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::Drawing))
    p->DeleteRange(range, rowCount, colCount, sheetInfo);
  // The pivot tables take a deletion as an insertion with negated counts, so rowCount 2 arrives as
  // -2. The window's pane further down is told in the same way.
  if (ISheetRangePart* p = RangePart(TSheetPartKind::PivotTables))
    p->ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::Tables))
    p->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (MergedCells != nullptr) MergedCells->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::ConditionalFormats))
    p->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (DataValidation != nullptr) DataValidation->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::Notes))
    p->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (HLinks != nullptr) HLinks->DeleteRange(range, rowCount, colCount, sheetInfo);
  if (Window != nullptr && Window->Pane != nullptr)
    Window->Pane->ArrangeInsertRange(range.Top, range.Left, range.Bottom, range.Right, -rowCount, -colCount,
                                     Window->Window2 != nullptr && Window->Window2->Get_IsFrozen());
  // As with insertion, breaks move just for whole rows or columns. Deleting a 3-row range twice
  // takes 6 rows of breaks from its top.
  if (IsWholeRows(range) && rowCount > 0)
    SheetGlobals->HPageBreaks.DeleteRows(range.Top, rtl::CheckedMul(range.RowCount(), rowCount));
  if (IsWholeCols(range) && colCount > 0)
    SheetGlobals->VPageBreaks.DeleteCols(range.Left, rtl::CheckedMul(range.ColCount(), colCount));
  if (rowCount > 0 || colCount > 0) MarkKeptRecordRanges();
}

// Each check throws on refusal, so returning means that all of them passed. The validations are
// asked whether they can be adjusted at all, whatever the range.
void TSheet::CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol) const {
  CheckKeptContentForEdit();
  Cells->CheckMoveRange(range, newRow, newCol);
  if (Tables != nullptr) Tables->CheckMoveRange(range, newRow, newCol);
  if (PivotTables != nullptr) PivotTables->CheckMoveRange(range, newRow, newCol);
  if (DataValidation != nullptr) DataValidation->CheckCanAdjust();
}

// Checks in advance a move into cells that an insertion, described by room, has yet to make. The
// move is checked first and the closing-up after it second, both looking through room. For
// example, a room of one whole row at row 5 with RowCount 3 means that a block starting at row 8
// is taken to start at 11. The insertion itself is not checked here.
void TSheet::CheckMoveIntoRoom(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                               std::int32_t rowCount, std::int32_t colCount,
                               const TPendingInsertion& room) const {
  CheckKeptContentForEdit();
  Cells->CheckMoveRange(range, newRow, newCol, &room);
  if (Tables != nullptr) Tables->CheckMoveRange(range, newRow, newCol, &room);
  if (PivotTables != nullptr) PivotTables->CheckMoveRange(range, newRow, newCol, &room);
  Cells->CheckCloseAfterMove(range, newRow, newCol, rowCount, colCount, &room);
  if (Tables != nullptr) Tables->CheckCloseAfterMove(range, newRow, newCol, rowCount, colCount, &room);
  if (PivotTables != nullptr)
    PivotTables->CheckCloseAfterMove(range, newRow, newCol, rowCount, colCount, &room);
  if (DataValidation != nullptr) DataValidation->CheckCanAdjust();
}

void TSheet::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                       TSheetInfo* sheetInfo, bool arrangeAll) {
  CheckMoveRange(range, newRow, newCol);
  // arrangeAll goes to the cell store alone; the parts below move their entries in either case.
  Cells->MoveRange(range, newRow, newCol, sheetInfo, arrangeAll);
  const auto part = [&](TSheetPartKind kind) {
    if (ISheetRangePart* p = RangePart(kind)) p->MoveRange(range, newRow, newCol, sheetInfo);
  };
  // MoveSheetLines repeats this order of parts for each line it moves, so a part added or
  // reordered here needs the same change there.
  part(TSheetPartKind::Tables);
  part(TSheetPartKind::Drawing);
  if (MergedCells != nullptr) MergedCells->MoveRange(range, newRow, newCol, sheetInfo);
  part(TSheetPartKind::ConditionalFormats);
  if (DataValidation != nullptr) DataValidation->MoveRange(range, newRow, newCol, sheetInfo);
  part(TSheetPartKind::Notes);
  if (HLinks != nullptr) HLinks->MoveRange(range, newRow, newCol, sheetInfo);
  // A move has no counts to test, so the kept ranges are marked each time.
  MarkKeptRecordRanges();
}

// Runs on the sheets that were not edited, called by TSheetList for each; negative counts stand
// for a deletion. No cells of this sheet moved, so merged cells, links and notes get no call, and
// just the parts that may refer to other sheets are told.
void TSheet::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                TSheetInfo* sheetInfo) {
  Cells->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  for (const TSheetPartKind kind :
       {TSheetPartKind::Drawing, TSheetPartKind::PivotTables, TSheetPartKind::Charts, TSheetPartKind::Tables,
        TSheetPartKind::ConditionalFormats})
    if (ISheetRangePart* p = RangePart(kind)) p->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  if (DataValidation != nullptr) DataValidation->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

// The counterpart for moves. TSheetList::MoveRange reaches it with arrangeAll set; without it, the
// other sheets keep their references as they were.
void TSheet::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                              TSheetInfo* sheetInfo) {
  Cells->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
  for (const TSheetPartKind kind :
       {TSheetPartKind::Drawing, TSheetPartKind::Charts, TSheetPartKind::PivotTables, TSheetPartKind::Tables,
        TSheetPartKind::ConditionalFormats})
    if (ISheetRangePart* p = RangePart(kind)) p->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
  if (DataValidation != nullptr) DataValidation->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TSheet::ArrangeCopySheet(TSheetInfo* sheetInfo) {
  // The cell store takes a reference, so a null context is replaced by the empty one. The parts
  // below get the pointer as it came, null included.
  Cells->ArrangeInsertSheet(sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo());
  // Rules as the cells: references to the sheet go to the copy, and so do its tables' names.
  // Validations were walked as they were copied.
  for (const TSheetPartKind kind :
       {TSheetPartKind::ConditionalFormats, TSheetPartKind::Drawing, TSheetPartKind::Charts})
    if (ISheetRangePart* p = RangePart(kind)) p->ArrangeCopySheet(sheetInfo);
}

void TSheet::UpdateDeletedRanges(TDeletedRanges& deleted) {
  // The cells and validations in one walk: lists they share are walked once.
  UpdateSheetDeletedNames(*this, deleted);
  for (const TSheetPartKind kind : {TSheetPartKind::ConditionalFormats, TSheetPartKind::Tables,
                                    TSheetPartKind::Drawing, TSheetPartKind::Charts})
    if (ISheetRangePart* p = RangePart(kind)) p->UpdateDeletedRanges(deleted);
}

// Clears in place and shifts nothing, so it asks for less than CheckKeptContentForEdit. Both
// refusals come before the cells are cleared, or a throw would leave the range half done. Merged
// cells, tables, conditional formats and validations get no call from here.
void TSheet::ClearRange(const TXlsCellRange& range) {
  // Kept notes and drawing objects inside the range would stay behind.
  if (!Notes.CanEdit() && pluggedParts_[static_cast<std::size_t>(TSheetPartKind::Notes)] == nullptr)
    RaiseKeptForEdit(u"notes");
  if (HasDrawingObjects(Drawing) && RangePart(TSheetPartKind::Drawing) == nullptr)
    RaiseKeptForEdit(u"drawing objects");
  Cells->ClearRange(range);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::Drawing)) p->ClearRange(range);
  if (ISheetRangePart* p = RangePart(TSheetPartKind::Notes)) p->ClearRange(range);
  if (HLinks != nullptr) HLinks->ClearRange(range);
}

// Empties this sheet's cells and returns a new sheet with the same GUID and code name, owned by
// the caller. The new sheet starts with its required records, and the other contents of this one
// are not carried over.
std::unique_ptr<TSheet> TSheet::ClearValues() {
  CheckKeptContentForEdit();
  CheckKeptRecordGroupsForCopy();
  std::unique_ptr<TSheet> cleared;
  switch (Get_SheetType()) {
    // Dialog sheets share the worksheet class, so both kinds come back as a TWorkSheet.
    case kWorksheetKind:
    case kDialogSheetKind:
      cleared = std::make_unique<TWorkSheet>(Globals, SheetGuid);
      break;
    case kMacroSheetKind:
      cleared = std::make_unique<TMacroSheet>(Globals, SheetGuid);
      break;
    default:
      throw ETabulonException(u"Clearing a sheet of this kind is not supported yet.");
  }
  // Comes after the switch, so a kind that cannot be cleared throws while the cells are still
  // there.
  Cells->Clear();
  cleared->EnsureRequiredRecords();
  cleared->Set_CodeName(Get_CodeName());
  return cleared;
}

void TSheet::ClearDataButNoFormats(const TXlsCellRange& range) { Cells->ClearDataButNoFormats(range); }

void TSheet::ClearFormats(const TXlsCellRange& range) { Cells->ClearFormats(range); }

}  // namespace tabulon
