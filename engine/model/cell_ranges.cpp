// The cell store's range edits: the row-list edits with the sheet's formulas, the column settings
// and the row records kept in step, and the checks every edit passes before it changes anything.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/table_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/sheet_range_part.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Edits cell ranges in the store and refuses, beforehand, edits that would push data off the sheet
// or split an array formula or data table. The Check methods change nothing and throw, so a caller
// must run them before the edit they belong to. The edits then let the base class move the cells
// and follow with column settings and row records, while the Arrange methods pass the shift on to
// the formulas. Blocks may be moved, deleted or overwritten whole but not in part; error 69
// reports a cut array, 68 a cut table. TSetAside keeps a region's original cells until the caller
// puts them back or drops them.
bool RangesMeet(const TXlsCellRange& a, const TXlsCellRange& b) {
  return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

// Bounds are inclusive, so a range holds itself.
bool RangeHolds(const TXlsCellRange& outer, const TXlsCellRange& inner) {
  return outer.Top <= inner.Top && inner.Bottom <= outer.Bottom && outer.Left <= inner.Left &&
         inner.Right <= outer.Right;
}

// Part of the block would change and part would not.
bool Cuts(const TXlsCellRange& region, const TXlsCellRange& block) {
  // For a block in rows 3 to 5 of the same columns, region rows 4 to 10 cut it and rows 2 to 10
  // hold it. A region lying wholly inside a larger block cuts it as well.
  return RangesMeet(region, block) && !RangeHolds(region, block);
}

// The cells an edit shifts: from the range's top (left) down to the last row (right to the last
// column), within the range's columns (rows).
TXlsCellRange ShiftedRegion(const TXlsCellRange& range, bool rows) {
  // Max_Rows() and Max_Columns() are the last 0-based indexes, not counts, so they serve directly
  // as inclusive bounds.
  if (rows) return TXlsCellRange::Create(range.Top, range.Left, TTbnConsts::Max_Rows(), range.Right);
  return TXlsCellRange::Create(range.Top, range.Left, range.Bottom, TTbnConsts::Max_Columns());
}

}  // namespace

void TCellList::InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode,
                                   std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                   std::int32_t colCount, std::int32_t copyMode, TSheetInfo* sheetInfo) {
  TBaseRowColList::InsertAndCopyRange(sourceRange, insertMode, destRow, destCol, rowCount, colCount, copyMode,
                                      sheetInfo);
  // Column settings belong to whole columns, so a copy of part of a column leaves them alone, as
  // does copy mode 2.
  if (IsWholeColRange(sourceRange) && colCount > 0 && copyMode != 2 && columnSettings_ != nullptr) {
    TXlsCellRange source = sourceRange;
    if (destCol <= sourceRange.Left) {
      // The inserted columns pushed the source right.
      const std::int32_t pushed = rtl::CheckedMul(sourceRange.ColCount(), colCount);
      source.Left += pushed;
      source.Right += pushed;
    }
    columnSettings_->CopyCols(source, destCol, colCount);
  }
  // Runs after the cells have moved, and from the destination down, since an insertion leaves the
  // rows above it in place.
  FixRows(destRow);
}

void TCellList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            TSheetInfo* sheetInfo) {
  TBaseRowColList::DeleteRange(range, rowCount, colCount, sheetInfo);
  // Deleting columns moves cells within their rows but no row, so the row records need no repair
  // then.
  if (rowCount > 0) FixRows(range.Top);
}

void TCellList::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          TSheetInfo* sheetInfo, bool arrangeAll) {
  TBaseRowColList::MoveRange(range, newRow, newCol, sheetInfo, arrangeAll);
  FixRows(newRow);
}

// Passes an insertion on to everything that stores positions. The counts are compared with zero,
// not tested for being positive, so a negative count is passed on too.
void TCellList::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                   TSheetInfo* sheetInfo) {
  // The formulas and column settings take a reference, so a missing sheetInfo is replaced by the
  // empty one.
  const TSheetInfo& info = sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo();
  if (rowCount != 0 && formulas_ != nullptr) formulas_->ArrangeInsertRangeRows(range, rowCount, info);
  // A cell carries its own column, while its row is its place in the row list. The base class is
  // therefore called only when columns shift.
  if (colCount != 0) {
    TBaseRowColList::ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
    if (formulas_ != nullptr) formulas_->ArrangeInsertRangeCols(range, colCount, info);
  }
  // Inserting cells in some rows only moves no column, so the settings stay where they are.
  if (IsWholeColRange(range) && colCount != 0 && columnSettings_ != nullptr)
    columnSettings_->ArrangeInsertCols(range, colCount, info);
}

void TCellList::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                 TSheetInfo* sheetInfo) {
  const TSheetInfo& info = sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo();
  if (formulas_ != nullptr) formulas_->ArrangeMoveRange(range, newRow, newCol, info);
  // Settings move only along with whole columns; a smaller range takes its cells and leaves the
  // column's settings behind.
  if (IsWholeColRange(range) && columnSettings_ != nullptr)
    columnSettings_->ArrangeMoveCols(range, newCol, info);
}

void TCellList::ArrangeInsertSheet(const TSheetInfo& sheetInfo) {
  // A new sheet moves no cell of this one; only the formulas may need to adjust.
  if (formulas_ != nullptr) formulas_->ArrangeInsertSheet(sheetInfo);
}

void TCellList::UpdateDeletedRanges(TDeletedRanges& deleted) {
  if (formulas_ != nullptr) formulas_->UpdateDeletedRanges(deleted);
}

void TCellList::CheckInsertRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode,
                                 std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                 std::int32_t colCount) const {
  // The place the inserted cells will take, with the source's size. All later tests use it, not
  // the source.
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  if (rowCount > 0) {
    // Computed in 64 bits: a large range times a large count would overflow 32 bits and let the
    // edit pass.
    const std::int64_t pushed = std::int64_t{newRange.RowCount()} * rowCount;
    const bool wholeRows = IsWholeRowRange(newRange);
    // The first row that would leave the sheet. If the last row were 99 and 5 rows came in, that
    // is 99 + 1 - 5 = 95, because row 95 would land on 100. Rows above the insertion do not move,
    // hence the maximum.
    const std::int64_t firstLost = std::max<std::int64_t>(newRange.Top, TTbnConsts::Max_Rows() + 1 - pushed);
    for (std::int64_t r = Get_Count() - 1; r >= firstLost; --r) {
      const std::int32_t row = static_cast<std::int32_t>(r);
      if (!HasRowList(row)) continue;
      const TCellAndRowRecordList& entry = CellsConst(row);
      // When whole rows shift, a row's own data counts even if it has no cells. Otherwise only
      // cells within the shifted columns can be lost.
      bool lost = wholeRows ? entry.HasData() : false;
      for (std::int32_t i = 0; !lost && i < entry.Count(); ++i)
        lost = newRange.HasCol(entry.Get_Item(i).Get_Col());
      if (lost)
        XlsMessages::ThrowException(XlsErr{49},
                                    {static_cast<std::int64_t>(row + pushed + 1), TTbnConsts::MaxRowCount()});
    }
  }
  if (colCount > 0) {
    const std::int64_t pushed = std::int64_t{newRange.ColCount()} * colCount;
    const std::int32_t last = std::min(newRange.Bottom, Get_Count() - 1);
    for (std::int32_t r = std::max(newRange.Top, 0); r <= last; ++r) {
      if (!HasRowList(r)) continue;
      const TCellAndRowRecordList& entry = CellsConst(r);
      if (entry.Count() == 0) continue;
      // Cells are kept in column order, so the last one is pushed furthest; if it still fits, the
      // whole row does.
      const std::int32_t col = entry.Get_Item(entry.Count() - 1).Get_Col();
      // A last cell left of the insertion does not move. If the last column were 99, a cell in 97
      // pushed by 3 would reach 100 and be refused, while one in 96 would just fit.
      if (col >= newRange.Left && col + pushed > TTbnConsts::Max_Columns())
        XlsMessages::ThrowException(XlsErr{50},
                                    {static_cast<std::int64_t>(col + pushed + 1), TTbnConsts::MaxColCount()});
    }
  }
  if (formulas_ == nullptr || (rowCount <= 0 && colCount <= 0)) return;
  std::vector<TXlsCellRange> arrays;
  std::vector<TXlsCellRange> tables;
  formulas_->GetBlocks(arrays, tables);
  // Rows take precedence in choosing the direction, so the block test assumes one kind of
  // insertion per call.
  const TXlsCellRange shifted = ShiftedRegion(newRange, rowCount > 0);
  // Inserting at row 5 through an array in rows 3 to 6 would tear it apart. Inserting at row 3
  // across all its columns moves it whole and passes.
  for (const TXlsCellRange& array : arrays)
    if (Cuts(shifted, array)) XlsMessages::ThrowException(XlsErr{69});
  for (const TXlsCellRange& table : tables)
    if (Cuts(shifted, table)) XlsMessages::ThrowException(XlsErr{68});
}

namespace {

// A deletion of range (rows or columns, count times) may take or shift blocks whole, not in part.
void CheckDeletionTakesBlocksWhole(const std::vector<TXlsCellRange>& arrays,
                                   const std::vector<TXlsCellRange>& tables, const TXlsCellRange& range,
                                   std::int32_t rowCount, std::int32_t colCount) {
  if (arrays.empty() && tables.empty()) return;
  TXlsCellRange deleted = range;
  if (rowCount > 0) {
    // Rows 4 to 5 deleted 3 times take 2 * 3 = 6 rows, so the bottom is 4 + 6 - 1 = 9. The sum is
    // made in 64 bits and held at the sheet's last row before it is narrowed.
    deleted.Bottom = static_cast<std::int32_t>(std::min<std::int64_t>(
        TTbnConsts::Max_Rows(), std::int64_t{range.Top} + std::int64_t{range.RowCount()} * rowCount - 1));
  } else {
    deleted.Right = static_cast<std::int32_t>(std::min<std::int64_t>(
        TTbnConsts::Max_Columns(), std::int64_t{range.Left} + std::int64_t{range.ColCount()} * colCount - 1));
  }
  const TXlsCellRange shifted = ShiftedRegion(range, rowCount > 0);
  // Both tests are needed. Deleting rows 4 to 9 shifts everything from row 4 on, which holds a
  // block in rows 8 to 12 entirely, yet the deleted part would take only its first two rows. The
  // shifted region in turn catches blocks that reach beyond its columns below the deleted rows.
  const auto cut = [&](const TXlsCellRange& block) { return Cuts(deleted, block) || Cuts(shifted, block); };
  for (const TXlsCellRange& array : arrays)
    if (cut(array)) XlsMessages::ThrowException(XlsErr{69});
  for (const TXlsCellRange& table : tables)
    if (cut(table)) XlsMessages::ThrowException(XlsErr{68});
}

}  // namespace

void TCellList::CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount,
                                 std::int32_t colCount) const {
  // A deletion pushes nothing off the sheet, so blocks are the only obstacle, and without formulas
  // there are none.
  if (formulas_ == nullptr || (rowCount <= 0 && colCount <= 0)) return;
  std::vector<TXlsCellRange> arrays;
  std::vector<TXlsCellRange> tables;
  formulas_->GetBlocks(arrays, tables);
  CheckDeletionTakesBlocksWhole(arrays, tables, range, rowCount, colCount);
}

namespace {

// The sheet's blocks, where an insertion not made yet would put them.
void BlocksAfter(ICellFormulas& formulas, const TPendingInsertion* room, std::vector<TXlsCellRange>& arrays,
                 std::vector<TXlsCellRange>& tables) {
  formulas.GetBlocks(arrays, tables);
  if (room == nullptr) return;
  // Only the local copies are moved, so later tests see the sheet as it will be while the store
  // stays untouched. A null room means no insertion is pending.
  for (std::vector<TXlsCellRange>* blocks : {&arrays, &tables})
    for (TXlsCellRange& block : *blocks) block = room->Moved(block);
}

}  // namespace

// Checks, before a move is made, the deletion that will later close the gap it leaves. It works on
// block positions as they will be after the pending insertion and the move.
void TCellList::CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                    std::int32_t rowCount, std::int32_t colCount,
                                    const TPendingInsertion* room) const {
  if (formulas_ == nullptr || (rowCount <= 0 && colCount <= 0)) return;
  std::vector<TXlsCellRange> arrays;
  std::vector<TXlsCellRange> tables;
  BlocksAfter(*formulas_, room, arrays, tables);
  // The blocks of range lie at the destination by then.
  const auto moved = [&](std::vector<TXlsCellRange>& blocks) {
    // A block keeps its distance from the range's corner: top row 5 in a range from row 4 moved to
    // row 20 becomes 5 + 20 - 4 = 21. Blocks not wholly in the range stay put; CheckMoveRange
    // refuses those the range would cut.
    for (TXlsCellRange& block : blocks)
      if (RangeHolds(range, block))
        block = block.Offset(block.Top + newRow - range.Top, block.Left + newCol - range.Left);
  };
  moved(arrays);
  moved(tables);
  CheckDeletionTakesBlocksWhole(arrays, tables, range, rowCount, colCount);
}

void TCellList::CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                               const TPendingInsertion* room) const {
  if (formulas_ == nullptr) return;
  std::vector<TXlsCellRange> arrays;
  std::vector<TXlsCellRange> tables;
  BlocksAfter(*formulas_, room, arrays, tables);
  // In the same coordinates as the blocks, that is, after the pending insertion if there is one.
  const TXlsCellRange dest = range.Offset(newRow, newCol);
  // A block overwritten whole by the destination goes; one only partly covered would be cut.
  const auto cut = [&](const TXlsCellRange& block) {
    // A block inside the range travels with it, so an overlap with the destination does no harm.
    // Moving rows 1 to 4 onto rows 3 to 6 may cover part of a block in rows 2 to 3, which will
    // have left by then.
    return Cuts(range, block) || (!RangeHolds(range, block) && Cuts(dest, block));
  };
  for (const TXlsCellRange& array : arrays)
    if (cut(array)) XlsMessages::ThrowException(XlsErr{69});
  for (const TXlsCellRange& table : tables)
    if (cut(table)) XlsMessages::ThrowException(XlsErr{68});
}

// Puts a clone in the place of each cell in the region and keeps the original. An edit can then
// work on the clones, and PutBack can restore the originals. The object holds a reference to the
// store, which must outlive it.
TCellList::TSetAside::TSetAside(TCellList& cells, const TXlsCellRange& region)
    : cells_(cells), region_(region) {
  for (std::int32_t row = region.Top; row <= region.Bottom; ++row) {
    // Taken before the test for a missing entry, so a row without cells is restored too.
    rows_.push_back(cells.RowAsItStands(row));
    TCellAndRow* entry = cells.RowEntry(row);
    if (entry == nullptr) continue;
    std::int32_t index;
    // Gives the index of the first cell at or right of the region's left column, where the walk
    // starts.
    entry->Find(region.Left, index);
    for (; index < entry->Count() && entry->Get_Item(index).Get_Col() <= region.Right; ++index) {
      const TCell cell = entry->Get_Item(index);
      const TCell copy = cell.Clone(cells.records_, cells.records_, nullptr);
      // The original is taken out without being freed, because aside_ goes on holding it. The
      // clone goes in at the same index, so the order by column and the loop's position stay
      // valid.
      entry->DeleteAndNotDestroy(index);
      entry->Insert(index, copy);
      aside_.push_back({row, cell});
    }
  }
}

TCellList::TSetAside::~TSetAside() {
  // Leaving without PutBack counts as success: the edit stands and the originals are freed.
  if (!done_) Drop();
}

void TCellList::TSetAside::PutBack() {
  if (done_) return;
  // Set first, so that a later Drop or the destructor does not free cells that are back in the
  // store.
  done_ = true;
  for (std::int32_t row = region_.Top; row <= region_.Bottom; ++row) {
    TCellAndRow* entry = cells_.RowEntry(row);
    if (entry == nullptr) continue;
    std::int32_t index;
    entry->Find(region_.Left, index);
    // Removing a cell brings the next one to the same index, so the index does not advance. The
    // clones, and whatever the edit put here, must go before the originals return.
    while (index < entry->Count() && entry->Get_Item(index).Get_Col() <= region_.Right)
      entry->RemoveAt(index);
  }
  for (const TAsideCell& a : aside_) {
    // The edit may have left no entry for this row, so it is asked for by write access, not by
    // RowEntry, which can return null.
    auto& entry = static_cast<TCellAndRow&>(cells_.GetItemForWrite(a.Row));
    std::int32_t index;
    entry.Find(a.Cell.Get_Col(), index);
    entry.Insert(index, a.Cell);
  }
  aside_.clear();
  // Rows are restored after their cells, from the last row up.
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) cells_.TakeBackRow(*it);
}

void TCellList::TSetAside::Drop() {
  if (done_) return;
  done_ = true;
  // The clones now are the sheet's cells; the originals have no other owner and are freed here.
  // Running this twice would free them twice, which done_ prevents.
  for (const TAsideCell& a : aside_) a.Cell.FreeRec(cells_.records_);
  aside_.clear();
}

void TCellList::RenameTables(const TXlsCellRange& region,
                             const std::function<bool(std::u16string&)>& rename) {
  // Rows past the stored count hold nothing, so a region reaching the sheet's end costs no extra
  // steps.
  const std::int32_t last = std::min(region.Bottom, Get_Count() - 1);
  for (std::int32_t r = std::max(region.Top, 0); r <= last; ++r) {
    if (!HasRowList(r)) continue;
    const TCellAndRowRecordList& entry = CellsConst(r);
    std::int32_t i = 0;
    if (entry.Count() > 0 && entry.Get_Item(0).Get_Col() < region.Left)
      static_cast<void>(entry.Find(region.Left, i));
    // Cells without a formula fail the cast and are passed over. The callback receives each name
    // by reference and can change it in place.
    for (; i < entry.Count() && entry.Get_Item(i).Get_Col() <= region.Right; ++i)
      if (auto* formula = dynamic_cast<TFormulaRecord*>(entry.Get_Item(i).Get_AsFormula(records_)))
        formula->RenameTables(rename);
  }
}

// Finds the array or table a formula belongs to and its range, and tells whether that range covers
// the given cell.
bool TCellList::BlockOf(const TFormulaRecord& formula, std::int32_t row, std::int32_t col,
                        TXlsCellRange& block, bool& isTable) const {
  TArrayRecord* array = nullptr;
  TTableRecord* table = nullptr;
  std::int32_t top = 0, left = 0, rows = 0, cols = 0;
  if (formula.HasArrayFormula(*this, array, top, left, rows, cols)) {
    // The array reports a corner and a size: top 2 with 3 rows ends at 2 + 3 - 1 = row 4.
    block = TXlsCellRange::Create(top, left, top + rows - 1, left + cols - 1);
    isTable = false;
  } else if (formula.HasTableFormula(*this, table, top, left, rows, cols)) {
    block = TXlsCellRange::Create(table->F.FirstRow, table->F.FirstCol, table->F.LastRow, table->F.LastCol);
    isTable = true;
  } else {
    return false;
  }
  // A formula can point to a block that does not reach its cell. It then counts as no member,
  // though block and isTable are already filled, so callers must go by the result.
  return block.Contains(row, col);
}

void TCellList::CheckTakesBlocksWhole(const TXlsCellRange& region) const {
  // A null region touches no cell, and a sheet without formulas has no blocks, so both pass.
  if (region.IsNull() || formulas_ == nullptr) return;
  const std::int32_t first = std::max(region.Top, 0);
  const std::int32_t last = std::min(region.Bottom, Get_Count() - 1);
  if (first > last) return;
  // A region of more cells than the sheet has formulas is checked against the sheet's blocks: a walk
  // of the formulas, cheaper than reading every cell.
  if (std::int64_t{last - first + 1} * region.ColCount() > formulas_->Get_FormulaCount()) {
    // For example, 10 rows by 5 columns are 50 cells; with 30 formulas on the sheet the walk of
    // blocks is taken. The product is made in 64 bits, since a whole sheet's cell count does not
    // fit in 32.
    CheckBlocksTakenWhole(region);
    return;
  }
  // Every cell of a block points to it: the stored cells of the region find the blocks it meets.
  for (std::int32_t r = first; r <= last; ++r) {
    if (!HasRowList(r)) continue;
    const TCellAndRowRecordList& entry = CellsConst(r);
    // A region from the row's first cell on, as whole rows are, needs no search.
    std::int32_t i = 0;
    if (entry.Count() > 0 && entry.Get_Item(0).Get_Col() < region.Left)
      static_cast<void>(entry.Find(region.Left, i));
    for (; i < entry.Count() && entry.Get_Item(i).Get_Col() <= region.Right; ++i) {
      // A block is tested once for each of its cells met here; the first cell whose block reaches
      // outside the region ends the walk with an exception.
      const TCell cell = entry.Get_Item(i);
      const auto* formula = dynamic_cast<const TFormulaRecord*>(cell.Get_AsFormula(records_));
      TXlsCellRange block;
      bool isTable = false;
      if (formula != nullptr && BlockOf(*formula, r, cell.Get_Col(), block, isTable) &&
          !RangeHolds(region, block))
        XlsMessages::ThrowException(XlsErr{isTable ? 68 : 69});
    }
  }
}

// Relies on the caller for a region that is not null and for formulas_ being set.
void TCellList::CheckBlocksTakenWhole(const TXlsCellRange& region) const {
  std::vector<TXlsCellRange> arrays;
  std::vector<TXlsCellRange> tables;
  formulas_->GetBlocks(arrays, tables);
  // The refusal names the block whose first cell in the region comes first row by row, as the cell
  // walk meets it.
  const TXlsCellRange* cut = nullptr;
  bool cutIsTable = false;
  // The block's corner clipped to the region: a block from row 1, col 4 and a region from row 3,
  // col 2 first meet at (3, 4). Pairs compare by row, then by column.
  const auto firstIn = [&region](const TXlsCellRange& block) {
    return std::pair{std::max(block.Top, region.Top), std::max(block.Left, region.Left)};
  };
  const auto consider = [&](const std::vector<TXlsCellRange>& blocks, bool isTable) {
    for (const TXlsCellRange& block : blocks)
      if (Cuts(region, block) && (cut == nullptr || firstIn(block) < firstIn(*cut))) {
        // The pointer refers into arrays or tables, which stay unchanged until the throw below.
        cut = &block;
        cutIsTable = isTable;
      }
  };
  // Every cut block is compared before anything is thrown, so the error number follows the
  // position on the sheet and not the order of the two lists.
  consider(arrays, false);
  consider(tables, true);
  if (cut != nullptr) XlsMessages::ThrowException(XlsErr{cutIsTable ? 68 : 69});
}

}  // namespace tabulon
