#pragma once
// The seam between a sheet and the parts that later areas model (tables, pivot tables, conditional
// formats, notes, drawing, charts). The sheet hands each range edit to its parts in a fixed order;
// a part only sees the edits the sheet gives it.
#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"

namespace tabulon {

class TSheetInfo;
class TDeletedRanges;

// The cells of From (0-based) copied RowOffset rows down and ColOffset columns right on their sheet.
// Inserted: the cells an insertion made just before the copy (0-based; null for none), pushing the
// cells beside them down, or right unless InsertedDown. From is where that insertion left the cells,
// and the copies read what those cells read before it, at the copy's offsets.
struct TCellCopy {
  TXlsCellRange From;
  std::int32_t RowOffset = 0;
  std::int32_t ColOffset = 0;
  TXlsCellRange Inserted = TXlsCellRange::Null();
  bool InsertedDown = true;
};

// Cells inserted RowCount (ColCount) times at Range (0-based, the inserted block), not made yet: the
// checks of what an edit does after such an insertion look through it. A block wholly among the
// cells it pushes moves with them; the insertion refuses one it would cut.
struct TPendingInsertion {
  TXlsCellRange Range = TXlsCellRange::Null();
  std::int32_t RowCount = 0;
  std::int32_t ColCount = 0;

  TXlsCellRange Moved(const TXlsCellRange& block) const {
    if (RowCount > 0 && block.Top >= Range.Top && block.Left >= Range.Left && block.Right <= Range.Right)
      return block.Offset(block.Top + Range.RowCount() * RowCount, block.Left);
    if (ColCount > 0 && block.Left >= Range.Left && block.Top >= Range.Top && block.Bottom <= Range.Bottom)
      return block.Offset(block.Top, block.Left + Range.ColCount() * ColCount);
    return block;
  }
};

// The cells a deletion of range, rowCount (colCount) times over, takes away, as far as the grid goes.
inline TXlsCellRange DeletedCells(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) {
  TXlsCellRange deleted = range;
  if (rowCount > 0)
    deleted.Bottom = static_cast<std::int32_t>(std::min<std::int64_t>(
        TTbnConsts::Max_Rows(), std::int64_t{range.Top} + std::int64_t{range.RowCount()} * rowCount - 1));
  else if (colCount > 0)
    deleted.Right = static_cast<std::int32_t>(std::min<std::int64_t>(
        TTbnConsts::Max_Columns(), std::int64_t{range.Left} + std::int64_t{range.ColCount()} * colCount - 1));
  return deleted;
}

// Which part of a sheet; the sheet answers RangePart(kind) with the part it holds, or nothing.
enum class TSheetPartKind : std::int32_t {
  Tables,
  PivotTables,
  ConditionalFormats,
  Notes,
  Drawing,
  Charts,
};

class ISheetRangePart {
 public:
  virtual ~ISheetRangePart() = default;

  // Cells of sourceRange inserted rowCount (or colCount) times at the destination; copyMode as the
  // workbook interface gives it.
  virtual void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                  std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                  std::int32_t copyMode, TTbnInsertMode insertMode,
                                  const TSheetInfo* sheetInfo) = 0;
  virtual void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                           const TSheetInfo* sheetInfo) = 0;
  virtual void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                         const TSheetInfo* sheetInfo) = 0;
  // Reference fix-ups after an edit anywhere in the workbook (this part's cells did not move).
  virtual void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                  std::int32_t colCount, const TSheetInfo* sheetInfo) = 0;
  virtual void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                const TSheetInfo* sheetInfo) = 0;
  virtual void ArrangeCopySheet(const TSheetInfo* sheetInfo) = 0;
  virtual void UpdateDeletedRanges(TDeletedRanges& deleted) = 0;
  virtual void ClearRange(const TXlsCellRange& cellRange) = 0;
  // source is a part of the same kind, on the sheet being copied (maybe of another workbook).
  virtual void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) = 0;
  // The part's entries take copies of their cells inside each copy's range, all found before the
  // first lands; parts whose entries are not bound to cells have nothing to copy.
  virtual void CopyCells(std::span<const TCellCopy> copies, const TSheetInfo* sheetInfo) {
    (void)copies;
    (void)sheetInfo;
  }
};

}  // namespace tabulon
