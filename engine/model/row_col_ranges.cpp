// The row-level range edits of a per-row store: inserting copies of a range, deleting a range,
// moving a range and clearing inside one. Existing cells are relinked, not copied, wherever they
// only change place.
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/model/row_col_list.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The cells of a block cloned before an insertion moves the block along, by row of the block: the
// copies are made from them, reading what the block read as it stood. The last copy takes the
// clones themselves; what is left is released when done.
class TCellsAsTheyStood {
 public:
  // The table is held by reference and the destructor still uses it, so it must outlive this
  // object.
  explicit TCellsAsTheyStood(TCellRecordTable& records) : records_(records) {}
  // Two holders of the same clones would each free their records, so copying is ruled out.
  TCellsAsTheyStood(const TCellsAsTheyStood&) = delete;
  TCellsAsTheyStood& operator=(const TCellsAsTheyStood&) = delete;
  ~TCellsAsTheyStood() {
    // Runs on an exception as well, so clones not yet handed to a row list are released whichever
    // way the insertion ends. Slots emptied by Copy have no value and are passed over.
    for (const std::vector<TCell>& row : rows_)
      for (const TCell cell : row)
        if (cell.Get_HasValue()) cell.FreeRec(records_);
  }
  bool Taken() const { return !rows_.empty(); }
  std::vector<TCell>& Row(std::size_t index) {
    // Rows skipped on the way get empty vectors. The resize can move the vectors, so a reference
    // from an earlier call must not be kept across this one.
    if (rows_.size() <= index) rows_.resize(index + 1);
    return rows_[index];
  }
  // The cells of the block's row index (from its top), in column order.
  std::span<TCell> Cells(std::size_t index) {
    return index < rows_.size() ? std::span<TCell>(rows_[index]) : std::span<TCell>();
  }
  // The cell of the block's row index at col; null when there is none.
  TCell* Find(std::size_t index, std::int32_t col) {
    const std::span<TCell> row = Cells(index);
    // The binary search relies on each row having been filled in ascending column order, and on
    // emptied slots keeping their column.
    const auto it = std::lower_bound(row.begin(), row.end(), col,
                                     [](const TCell c, std::int32_t value) { return c.Get_Col() < value; });
    return it != row.end() && it->Get_Col() == col && it->Get_HasValue() ? &*it : nullptr;
  }
  // A copy of cell at newCol: the clone itself for the last copy, which leaves its column behind.
  TCell Copy(TCell& cell, std::int32_t newCol, bool last, TSheetInfo* sheetInfo) {
    if (!last) return cell.Clone(records_, records_, sheetInfo, newCol);
    const TCell copy = cell.ChangeCol(newCol);
    // The emptied slot stops the destructor from freeing a record that now belongs to the copy,
    // and its column keeps the row sorted for Find.
    cell = TCell::Create().ChangeCol(cell.Get_Col());
    return copy;
  }

 private:
  TCellRecordTable& records_;
  std::vector<std::vector<TCell>> rows_;
};

}  // namespace

// Gives the cell to store at newCol, or an empty cell when copyMode leaves it out, which callers
// must drop. Mode 2 copies no cell, modes 1 and 3 only those whose Get_AllowCopyOnOnlyFormula
// holds. Mode 5 turns RK values and cell records into blanks with the same XF and clones whatever
// else it meets. A clone has its own record, so the caller owns it until a list takes it.
TCell TBaseRowColList::CopyForRange(TCell cell, std::int32_t newCol, std::int32_t copyMode,
                                    TSheetInfo* sheetInfo) {
  if (copyMode == 2) return TCell::Create();
  if ((copyMode == 1 || copyMode == 3) && !cell.Get_AllowCopyOnOnlyFormula(records_)) return TCell::Create();
  if (copyMode == 5 && (cell.IsRK() || cell.Get_AsCell(records_) != nullptr))
    return TCell::CreateBlank(newCol, cell.Get_XF());
  return cell.Clone(records_, records_, sheetInfo, newCol);
}

// Clones the source if the insertion will move it, shifts columns through ArrangeInsertRange, then
// puts in the row copies and after them the column copies. Row copies push whole row lists down,
// and for a range narrower than the sheet FixInsertedRowOffsets then brings back what stood beside
// it. With copyMode 2 the room is made but no cells are put in it.
void TBaseRowColList::InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode,
                                         std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                         std::int32_t colCount, std::int32_t copyMode,
                                         TSheetInfo* sheetInfo) {
  const TXlsCellRange newRange = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  // Inserted at the source's own first row (column) or before it there, the insertion moves the
  // whole source along: the copies are taken before it, as a clipboard copy of the source would be.
  // Whole lines move it from any column (row).
  const bool down = insertMode == TTbnInsertMode::ShiftRowDown ||
                    (insertMode == TTbnInsertMode::ShiftRangeDown && destCol == sourceRange.Left);
  const bool right = insertMode == TTbnInsertMode::ShiftColRight ||
                     (insertMode == TTbnInsertMode::ShiftRangeRight && destRow == sourceRange.Top);
  // With source rows 5 to 6, inserting whole rows at 5 moves the source, so it is cloned first;
  // inserting at 7 leaves it in place and the live lists are read instead.
  const bool movesSource = copyMode != 2 && ((down && rowCount > 0 && destRow <= sourceRange.Top) ||
                                             (right && colCount > 0 && destCol <= sourceRange.Left));
  TCellsAsTheyStood stood(records_);
  if (movesSource) {
    const std::int32_t last = std::min(Get_Count() - 1, sourceRange.Bottom);
    for (std::int32_t r = std::max(sourceRange.Top, 0); r <= last; ++r) {
      const TBaseRowColRecordList* src = rows_[r];
      if (src == nullptr) continue;
      // Indexed from the source's top and not from the first row visited, because the copy loops
      // look rows up by r - Top.
      std::vector<TCell>& row = stood.Row(static_cast<std::size_t>(r - sourceRange.Top));
      for (std::int32_t i = 0; i < src->Count(); ++i) {
        const TCell cell = src->Get_Item(i);
        if (cell.Get_Col() < sourceRange.Left || cell.Get_Col() > sourceRange.Right) continue;
        // The clone keeps its own column for now; the target column is set when a copy is taken.
        // The copyMode filter is applied here once, so the later copies need no second check.
        const TCell copy = CopyForRange(cell, cell.Get_Col(), copyMode, sheetInfo);
        if (!copy.Get_IsEmpty()) row.push_back(copy);
      }
    }
  }
  // Must come after the cloning, since it can already change the columns of the cells in the
  // lists.
  ArrangeInsertRange(newRange, rowCount, colCount, sheetInfo);
  const std::int32_t height = sourceRange.RowCount();
  const std::int32_t width = sourceRange.ColCount();

  if (rowCount > 0) {
    const bool wholeRows = IsWholeRowRange(sourceRange);
    // Source rows below the insertion point move down while the copies go in.
    const bool sourceBelow = sourceRange.Top >= destRow;
    const std::int32_t colOffset = destCol - sourceRange.Left;
    std::int32_t dest = destRow;
    // Counts the rows put in so far when the source lies at or below destRow, so r + shift is
    // where source row r stands at that moment.
    std::int32_t shift = 0;
    // Copies that go in among the rows take a gap opened in one step: inserted one at a time, they
    // would move the rows below once each. Every copy then takes the gap's next slot, and the rows
    // are read where they would stand with only the copies so far inserted.
    const bool gap = destRow < Get_Count();
    // Two source rows copied three times open 6 slots. An insertion at or past the end has no rows
    // to push and opens none.
    const std::int32_t inserted = gap ? rtl::CheckedMul(height, rowCount) : 0;
    if (gap) {
      // Checked before the gap opens, so that no row list has moved when the limit is exceeded.
      // Inserting within some columns may pass the limit for a while, so it is not checked here.
      if (wholeRows && std::int64_t{Get_Count()} + inserted > TTbnConsts::MaxRowCount())
        XlsMessages::ThrowException(XlsErr{49},
                                    {std::int64_t{Get_Count()} + inserted, TTbnConsts::MaxRowCount()});
      rows_.InsertEmpty(destRow, inserted);
    }
    // Turns a row number that counts only the copies already in into an index in the list with the
    // whole gap open. With destRow 4, 6 slots and dest at 6, row 6 becomes 6 + 6 - 2 = 10, while
    // rows 4 and 5 are filled slots and stay as they are.
    const auto inList = [&](std::int32_t row) {
      return gap && row >= dest ? row + inserted - (dest - destRow) : row;
    };
    for (std::int32_t k = 0; k < rowCount; ++k) {
      for (std::int32_t r = sourceRange.Top; r <= sourceRange.Bottom; ++r) {
        const std::int32_t from = inList(r + shift);
        // Never so with a gap: dest stays below the count.
        if (from >= Get_Count() && dest >= Get_Count()) {
          // The rest of the source has no lists and its copies would land past the end, so nothing
          // is stored. dest still advances, or the next copy would land too high: with Bottom 9
          // and r 7 it moves on by 3.
          const std::int32_t left = sourceRange.Bottom - r + 1;
          dest += left;
          if (sourceBelow) shift += left;
          break;
        }
        std::unique_ptr<TBaseRowColRecordList> made = CreateRecord(CopiedRow(from));
        const TBaseRowColRecordList* src = from < Get_Count() ? rows_[from] : nullptr;
        if (src != nullptr && copyMode != 2) {
          made->UpdateCopy(src, sheetInfo, wholeRows);
          // A source cell in the inserted columns ends up this many rows lower, while one beside
          // them returns to its row. The offset given to ArrangeCopyRange is counted from where
          // the cell will finally stand.
          const std::int32_t back = sourceBelow ? rtl::CheckedMul(height, rowCount) : 0;
          // Takes over the copy: an empty one is dropped, any other is adjusted to its new place
          // if it has a record and then handed to made.
          const auto add = [&](TCell copy, std::int32_t rowOffset) {
            if (copy.Get_IsEmpty()) return;
            try {
              if (TBaseRowColRecord* record = copy.Get_Record(records_))
                record->ArrangeCopyRange(sourceRange, dest, rowOffset, colOffset, sheetInfo);
            } catch (...) {
              // No list owns the copy yet, so its record has to be freed here before the exception
              // goes on.
              copy.FreeRec(records_);
              throw;
            }
            made->Add(copy);
          };
          if (stood.Taken()) {
            for (TCell& cell : stood.Cells(static_cast<std::size_t>(r - sourceRange.Top)))
              add(stood.Copy(cell, cell.Get_Col() + colOffset, k == rowCount - 1, sheetInfo), dest - r);
          } else {
            for (std::int32_t i = 0; i < src->Count(); ++i) {
              const TCell cell = src->Get_Item(i);
              const std::int32_t col = cell.Get_Col();
              if (col < sourceRange.Left || col > sourceRange.Right) continue;
              add(CopyForRange(cell, col + colOffset, copyMode, sheetInfo),
                  dest - (r + (newRange.HasCol(col) ? back : 0)));
            }
          }
        }
        if (gap) {
          // A slot without data stays as InsertEmpty left it, and dest advances all the same.
          if (made->HasData()) rows_.SetItemTyped(dest, std::move(made));
        } else if (made->HasData() || dest < Get_Count()) {
          PadRows(dest);
          if (!made->HasData()) made.reset();
          // Cells inserted within some columns push whole row lists for now: the rows' records and
          // the cells beside the band come back below, so the list may pass the grid meanwhile.
          if (wholeRows) {
            Insert(dest, std::move(made));
          } else {
            rows_.Insert(dest, std::move(made));
          }
        }
        ++dest;
        if (sourceBelow) ++shift;
      }
    }
    if (!wholeRows)
      FixInsertedRowOffsets(destRow, destCol, destCol + width - 1, rtl::CheckedMul(height, rowCount));
  }

  if (colCount > 0) {
    // Columns at or right of destCol have been moved along by now, so the live source is read that
    // much further right: for two copies of a width of 2, column 5 is looked up at 9.
    const std::int32_t back = sourceRange.Left >= destCol ? rtl::CheckedMul(width, colCount) : 0;
    // Fixed before the copies go in, because PutMovedCell can lengthen the list.
    const std::int32_t lastRow = std::min(Get_Count(), sourceRange.Bottom + 1);
    const std::int32_t rowOffset = destRow - sourceRange.Top;
    std::int32_t destColumn = destCol;
    for (std::int32_t k = 0; k < colCount; ++k) {
      for (std::int32_t c = sourceRange.Left; c <= sourceRange.Right; ++c, ++destColumn) {
        // The shift made by ArrangeInsertRange is all this mode needs; the loop only counts
        // destColumn on.
        if (copyMode == 2) continue;
        for (std::int32_t r = std::max(sourceRange.Top, 0); r < lastRow; ++r) {
          TCell copy;
          std::int32_t from = c;
          if (stood.Taken()) {
            TCell* cell = stood.Find(static_cast<std::size_t>(r - sourceRange.Top), c);
            if (cell == nullptr) continue;
            copy = stood.Copy(*cell, destColumn, k == colCount - 1, sheetInfo);
          } else {
            const TBaseRowColRecordList* src = rows_[r];
            std::int32_t index;
            if (src == nullptr || !src->Find(c + back, index)) continue;
            copy = CopyForRange(src->Get_Item(index), destColumn, copyMode, sheetInfo);
            // The column offset for the record is measured from where the source cell stands now,
            // not from where it stood before the shift.
            from = c + back;
          }
          if (copy.Get_IsEmpty()) continue;
          const std::int32_t target = r + rowOffset;
          try {
            if (TBaseRowColRecord* record = copy.Get_Record(records_))
              record->ArrangeCopyRange(sourceRange, target, rowOffset, destColumn - from, sheetInfo);
          } catch (...) {
            copy.FreeRec(records_);
            throw;
          }
          PutMovedCell(target, copy);
        }
      }
    }
  }
}

// The list at row takes over the cell. A row past the end is added first, because GetItemForWrite
// is then asked for an existing position.
void TBaseRowColList::PutMovedCell(std::int32_t row, TCell cell) {
  if (row >= Get_Count()) AddRow(nullptr, row);
  GetItemForWrite(row).Add(cell);
}

// Whole row lists were pushed down by count; this returns the row settings and the cells outside
// col1 to col2 to where they were. After 2 rows inserted at row 4 in columns 1 to 2, old row 4
// stands at 6: its column 0 goes back to 4 and its column 1 stays at 6. Rows must be taken from
// the top down, so that row 6 has given up its own outside cells before it receives those of row
// 8.
void TBaseRowColList::FixInsertedRowOffsets(std::int32_t row, std::int32_t col1, std::int32_t col2,
                                            std::int32_t count) {
  // When the inserted columns span the whole sheet, nothing stands beside them and the push was
  // already right.
  if (col1 <= 0 && col2 >= TTbnConsts::Max_Columns()) return;
  for (std::int32_t r = row + count; r < Get_Count(); ++r) {
    TBaseRowColRecordList* src = rows_[r];
    TBaseRowColRecordList* dst = rows_[r - count];
    if (src == nullptr) {
      // The row that belongs here had no list, so the settings of the row that was pushed in must
      // not remain.
      if (dst != nullptr) dst->UpdateRow(nullptr);
      continue;
    }
    if (dst == nullptr) dst = &GetItemForWrite(r - count);
    dst->UpdateRow(src);
    // Goes from the last cell to the first, because taking a cell out shifts the indexes after it.
    for (std::int32_t i = src->Count() - 1; i >= 0; --i) {
      const TCell cell = src->Get_Item(i);
      if (cell.Get_Col() >= col1 && cell.Get_Col() <= col2) continue;
      std::int32_t at;
      if (dst->Find(cell.Get_Col(), at)) {
        src->RemoveAt(i);
      } else {
        // Unlinks the cell without releasing its record, which dst takes over on the next line.
        // RemoveAt here would leave dst holding a freed record.
        src->DeleteAndNotDestroy(i);
        dst->Insert(at, cell);
      }
    }
  }
  // Returning cells can leave lists without data at the end, and these would make the row count
  // too high. The loop stops at the last row with data.
  while (Get_Count() > 0) {
    const TBaseRowColRecordList* last = rows_[Get_Count() - 1];
    if (last != nullptr && last->HasData()) break;
    RemoveAt(Get_Count() - 1);
  }
}

// Closes the hole a deletion leaves in columns col1 to col2 by moving the cells below it up by
// count; row settings and the other columns stay. After deleting rows 4 to 5, a cell at row 6 goes
// to row 4. Going from the top down, each row gives up its cells before it receives those from
// count rows below.
void TBaseRowColList::FixDeletedRowOffsets(std::int32_t row, std::int32_t col1, std::int32_t col2,
                                           std::int32_t count) {
  for (std::int32_t r = NextRowList(row + count); r < Get_Count(); r = NextRowList(r + 1)) {
    TBaseRowColRecordList* src = rows_[r];
    if (src == nullptr) continue;
    for (std::int32_t i = src->Count() - 1; i >= 0; --i) {
      const TCell cell = src->Get_Item(i);
      if (cell.Get_Col() < col1 || cell.Get_Col() > col2) continue;
      TBaseRowColRecordList& dst = GetItemForWrite(r - count);
      std::int32_t at;
      if (dst.Find(cell.Get_Col(), at)) {
        src->RemoveAt(i);
      } else {
        src->DeleteAndNotDestroy(i);
        dst.Insert(at, cell);
      }
    }
  }
}

// Removes the cells first, then lets ArrangeInsertRange shift columns by the negative counts.
// Whole rows close up because their lists leave the list of rows; for a narrower range
// FixDeletedRowOffsets moves the cells below it up.
void TBaseRowColList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  TSheetInfo* sheetInfo) {
  const bool wholeRows = IsWholeRowRange(range);
  if (rowCount > 0) {
    // Worked out in 64 bits, as a tall range times rowCount can pass 32, and then cut to the rows
    // present. Top 4 with 2 rows deleted 3 times ends before row 10.
    const std::int64_t end64 = std::int64_t{range.Top} + std::int64_t{range.RowCount()} * rowCount;
    const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(Get_Count(), end64));
    if (wholeRows) {
      BreakPages(range.Top, rowCount);
      if (end > range.Top) {
        // OnDelete is called for each cell while its list still stands; RemoveRange then takes out
        // all the rows in one step.
        for (std::int32_t r = end - 1; r >= range.Top; --r)
          if (TBaseRowColRecordList* list = rows_[r])
            for (std::int32_t i = list->Count() - 1; i >= 0; --i) list->OnDelete(list->Get_Item(i));
        rows_.RemoveRange(range.Top, end - range.Top);
      }
    } else {
      for (std::int32_t r = end - 1; r >= range.Top; --r) {
        TBaseRowColRecordList* list = rows_[r];
        if (list == nullptr) continue;
        for (std::int32_t i = list->Count() - 1; i >= 0; --i) {
          const std::int32_t col = list->Get_Item(i).Get_Col();
          if (col >= range.Left && col <= range.Right) list->RemoveAt(i);
        }
      }
    }
  }
  if (colCount > 0) {
    for (std::int32_t r = NextRowList(std::max(range.Top, 0)); r <= range.Bottom && r < Get_Count();
         r = NextRowList(r + 1)) {
      TBaseRowColRecordList* list = rows_[r];
      if (list == nullptr) continue;
      std::int32_t index;
      // The result is not needed: index is the first cell at or after Left either way. It stays
      // put in the loop because each removal brings the next cell to it.
      list->Find(range.Left, index);
      while (index < list->Count() && list->Get_Item(index).Get_Col() <= range.Right) list->RemoveAt(index);
    }
  }
  ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
  if (rowCount > 0 && !wholeRows)
    FixDeletedRowOffsets(range.Top, range.Left, range.Right, rtl::CheckedMul(range.RowCount(), rowCount));
}

// Empties each source row, clears the destination row within the target columns and relinks the
// cells there. Whole rows moved to column 0 pass on their entire list, row settings included.
// Formulas are adjusted either by ArrangeMoveRange at the end or, without arrangeAll, cell by cell
// through followMove.
void TBaseRowColList::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                TSheetInfo* sheetInfo, bool arrangeAll) {
  const std::int32_t delta = newRow - range.Top;
  const std::int32_t colDelta = newCol - range.Left;
  const TXlsCellRange destRange = range.Offset(newRow, newCol);
  const bool wholeRows = IsWholeRowRange(range) && newCol == 0;
  // The formulas that moved follow by the move's offsets when the rest of the sheet does not.
  const auto followMove = [&](const TCell& cell, std::int32_t row) {
    if (arrangeAll) return;
    if (TBaseRowColRecord* record = cell.Get_Record(records_))
      record->ArrangeCopyRange(range, row, delta, colDelta, sheetInfo);
  };
  // Rows are taken from the side the move heads for, so an overlapping destination has been
  // emptied before it is written. Moving rows 2 to 5 down by 1 starts with 5 to 6; starting with 2
  // would overwrite row 3 before it had moved.
  const bool down = newRow > range.Top;
  const std::int32_t first = down ? range.Bottom : range.Top;
  const std::int32_t step = down ? -1 : 1;
  for (std::int32_t s = first; down ? s >= range.Top : s <= range.Bottom; s += step) {
    const std::int32_t j = s + delta;
    if (wholeRows) {
      std::unique_ptr<TBaseRowColRecordList> src = s < Get_Count() ? NilRecord(s) : nullptr;
      // A source row without a list also replaces its destination, which then becomes null. Past
      // the end there is nothing to replace, so only a real list is added.
      if (j < Get_Count()) {
        if (TBaseRowColRecordList* there = rows_[j]) there->Clear();
        rows_.SetItemTyped(j, std::move(src));
      } else if (src != nullptr) {
        AddRow(std::move(src), j);
      }
      if (!arrangeAll && j < Get_Count())
        if (const TBaseRowColRecordList* moved = rows_[j])
          for (std::int32_t i = 0; i < moved->Count(); ++i) followMove(moved->Get_Item(i), j);
      continue;
    }
    TBaseRowColRecordList* src = s < Get_Count() ? rows_[s] : nullptr;
    // Unlinked before the destination is cleared, because in a move along the same row src and dst
    // are one list.
    std::vector<TCell> moving;
    if (src != nullptr) {
      for (std::int32_t i = src->Count() - 1; i >= 0; --i) {
        const TCell cell = src->Get_Item(i);
        if (!range.HasCol(cell.Get_Col())) continue;
        src->DeleteAndNotDestroy(i);
        moving.push_back(cell.IncCol(colDelta));
      }
    }
    TBaseRowColRecordList* dst = j < Get_Count() ? rows_[j] : nullptr;
    if (dst != nullptr) {
      for (std::int32_t i = dst->Count() - 1; i >= 0; --i) {
        const std::int32_t col = dst->Get_Item(i).Get_Col();
        // Cells of the source still waiting to move stay.
        if (destRange.HasCol(col) && !range.Contains(j, col)) dst->RemoveAt(i);
      }
    }
    // Tested only after the clearing above, since an empty source row must still empty its
    // destination.
    if (moving.empty()) continue;
    if (dst == nullptr) {
      if (j >= Get_Count()) AddRow(nullptr, j);
      dst = &GetItemForWrite(j);
    }
    for (const TCell& cell : moving) {
      std::int32_t at;
      if (dst->Find(cell.Get_Col(), at)) {
        // The index stays the right place for the column after the removal, so the insertion below
        // keeps the list in order.
        dst->RemoveAt(at);
      }
      dst->Insert(at, cell);
      followMove(cell, j);
    }
  }
  if (arrangeAll) ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

// Shifts only columns, and only in the rows of range; rows move by inserting and removing lists,
// so rowCount has no use here. Negative counts come from DeleteRange.
void TBaseRowColList::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                         std::int32_t colCount, TSheetInfo* sheetInfo) {
  (void)rowCount;
  if (colCount == 0 || sheetInfo == nullptr) return;
  // Cells are shifted only if the insertion is on the sheet the formulas belong to; a negative
  // InsSheet names none.
  if (sheetInfo->InsSheet < 0 || sheetInfo->InsSheet != sheetInfo->SourceFormulaSheet) return;
  const std::int32_t last = std::min(range.Bottom, Get_Count() - 1);
  for (std::int32_t r = NextRowList(std::max(range.Top, 0)); r <= last; r = NextRowList(r + 1))
    if (TBaseRowColRecordList* list = rows_[r]) list->ArrangeInsertRangeCols(range, colCount);
}

// Removes the cells with their formats, blanks included. The row lists stay, even when they end up
// with no cells.
void TBaseRowColList::ClearRange(const TXlsCellRange& range) {
  for (std::int32_t r = LastRowList(std::min(Get_Count() - 1, range.Bottom)); r >= std::max(range.Top, 0);
       r = LastRowList(r - 1)) {
    TBaseRowColRecordList* list = rows_[r];
    if (list == nullptr) continue;
    for (std::int32_t i = list->Count() - 1; i >= 0; --i)
      if (range.HasCol(list->Get_Item(i).Get_Col())) list->RemoveAt(i);
  }
}

void TBaseRowColList::ClearDataButNoFormats(const TXlsCellRange& range) {
  for (std::int32_t r = LastRowList(std::min(Get_Count() - 1, range.Bottom)); r >= std::max(range.Top, 0);
       r = LastRowList(r - 1)) {
    TBaseRowColRecordList* list = rows_[r];
    if (list == nullptr) continue;
    for (std::int32_t i = list->Count() - 1; i >= 0; --i) {
      const TCell cell = list->Get_Item(i);
      if (!range.HasCol(cell.Get_Col()) || cell.Get_IsBlank()) continue;
      // Replaces the cell in its own slot with a blank of the same column and XF, so the order of
      // the list and the index of the loop hold.
      list->Set_Item(i, TCell::CreateBlank(cell.Get_Col(), cell.Get_XF()));
    }
  }
}

void TBaseRowColList::ClearFormats(const TXlsCellRange& range) {
  for (std::int32_t r = LastRowList(std::min(Get_Count() - 1, range.Bottom)); r >= std::max(range.Top, 0);
       r = LastRowList(r - 1)) {
    TBaseRowColRecordList* list = rows_[r];
    if (list == nullptr) continue;
    for (std::int32_t i = list->Count() - 1; i >= 0; --i) {
      const TCell cell = list->Get_Item(i);
      if (!range.HasCol(cell.Get_Col())) continue;
      if (cell.Get_IsBlank()) {
        // A blank holds nothing but its format, so clearing that removes the whole cell. Cells
        // with a value go back to XF 0 and stay.
        list->RemoveAt(i);
      } else if (cell.IsRK() || cell.Get_AsCell(records_) != nullptr) {
        list->SetXF(i, 0);
      }
    }
  }
}

}  // namespace tabulon
