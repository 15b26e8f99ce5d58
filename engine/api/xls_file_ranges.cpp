// Range edits of the active sheet, and the sheet and page-break operations, through the workbook
// interface: arguments checked and turned 0-based, the model doing the work.
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/auto_filter.h"
#include "engine/model/col_info.h"
#include "engine/model/copy_format_map.h"
#include "engine/model/data_validation.h"
#include "engine/model/filter_database_names.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/note_shapes.h"
#include "engine/model/notes.h"
#include "engine/model/range_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_range_part.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_header_names.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

void CheckRow(std::int32_t row) {
  if (row < 1 || row > TTbnConsts::Max_Rows() + 1) TTbnMessages::ThrowException(TbnErr{3}, {row});
}

void CheckCol(std::int32_t col) {
  if (col < 1 || col > TTbnConsts::Max_Columns() + 1) TTbnMessages::ThrowException(TbnErr{4}, {col});
}

void CheckGridRange(const TXlsCellRange& range) {
  CheckRow(range.Top);
  CheckRow(range.Bottom);
  CheckCol(range.Left);
  CheckCol(range.Right);
}

// 0-based, first row and column before the last ones.
TXlsCellRange ModelRange(const TXlsCellRange& range) {
  TXlsCellRange r = range.Dec();
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  return r;
}

// Mode 2 works on whole rows, 3 on whole columns.
TXlsCellRange Widened(TXlsCellRange range, TTbnInsertMode insertMode) {
  if (insertMode == TTbnInsertMode::ShiftRowDown) {
    range.Left = 0;
    range.Right = TTbnConsts::Max_Columns();
  } else if (insertMode == TTbnInsertMode::ShiftColRight) {
    range.Top = 0;
    range.Bottom = TTbnConsts::Max_Rows();
  }
  return range;
}

// A break's row (column) may be negative, not past the grid. The break lies below row (right of
// column), so the 1-based row is the 0-based row under it.
void CheckBreakRow(std::int32_t row) {
  if (row > TTbnConsts::Max_Rows() + 1) TTbnMessages::ThrowException(TbnErr{3}, {row});
}
void CheckBreakCol(std::int32_t col) {
  if (col > TTbnConsts::Max_Columns() + 1) TTbnMessages::ThrowException(TbnErr{4}, {col});
}

void CheckInsertMode(TTbnInsertMode insertMode) {
  TExcelFile::CheckRange(static_cast<std::int32_t>(insertMode), 0, 5, TbnParam::InsertMode);
}

bool IsByRows(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::ShiftRowDown ||
         insertMode == TTbnInsertMode::ShiftRangeDown;
}

bool IsNoShift(TTbnInsertMode insertMode) {
  return insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight;
}

// A copy takes the array formulas and data tables of its block (0-based, on from) whole, as a move
// does, and a copy without shifting those of the cells it replaces (count copies at destRow,
// destCol on to): refused before anything changes. Mode 2 copies no cells, 5 only formats.
void CheckCopyTakesBlocksWhole(const TSheet& from, const TSheet& to, const TXlsCellRange& block,
                               std::int32_t destRow, std::int32_t destCol, std::int32_t count,
                               TTbnInsertMode insertMode, std::int32_t copyMode) {
  if (copyMode == 5) return;
  if (copyMode != 2) from.Cells->CheckTakesBlocksWhole(block);
  if (!IsNoShift(insertMode) || count <= 0) return;
  const bool byRows = IsByRows(insertMode);
  const auto last = [count](std::int32_t first, std::int32_t size, bool repeated, std::int32_t max) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(max, first + std::int64_t{size} * (repeated ? count : 1) - 1));
  };
  to.Cells->CheckTakesBlocksWhole(
      TXlsCellRange::Create(destRow, destCol, last(destRow, block.RowCount(), byRows, TTbnConsts::Max_Rows()),
                            last(destCol, block.ColCount(), !byRows, TTbnConsts::Max_Columns())));
}

// Columns [first, first + count) of the rows are to be inserted (count above 0) or deleted (below):
// the filter columns whose criteria must follow, for TAutoFilter::ShiftColumns once the edit is
// done (a refused edit changes nothing).
struct TCriteriaShift {
  std::int32_t First = 0;
  std::int32_t Delta = 0;
  void ApplyTo(TSheet& sheet) const {
    if (Delta != 0) sheet.SortAndFilter->AutoFilter->ShiftColumns(First, Delta);
  }
};

TCriteriaShift FilterCriteriaShift(const TSheet& sheet, const IFilterDatabaseNames& names,
                                   std::int32_t sheetIndex, std::int32_t top, std::int32_t bottom,
                                   std::int32_t first, std::int32_t count) {
  const TXlsCellRange filter = sheet.GetAutoFilterRange(names, sheetIndex);
  if (filter.IsNull() || filter.Top < top || filter.Top > bottom) return {};
  // Columns inserted at or before the first one move the whole filter.
  if (count > 0)
    return first > filter.Left && first <= filter.Right ? TCriteriaShift{first - filter.Left, count}
                                                        : TCriteriaShift{};
  const std::int32_t from = std::max(first, filter.Left);
  const std::int32_t to = std::min(first - count - 1, filter.Right);
  return from <= to ? TCriteriaShift{from - filter.Left, from - to - 1} : TCriteriaShift{};
}

// Where a range to be moved is once room is made at (row, col) for its size, shifting rows down
// (byRows) or columns right from there: the pieces, first to last, each with its place in the
// moved range. The room pushes the rows (columns) of the range that lie within the room's band of
// columns (rows) when the room starts at or before the range; a band that starts or ends inside
// the range cuts it in two.
struct TMovedPiece {
  TXlsCellRange From;
  std::int32_t RowOffset = 0;
  std::int32_t ColOffset = 0;
};

std::vector<TMovedPiece> PiecesAfterRoom(const TXlsCellRange& range, std::int32_t row, std::int32_t col,
                                         TTbnInsertMode insertMode) {
  const bool byRows = IsByRows(insertMode);
  // Whole rows (columns) are pushed whatever the band.
  const bool whole =
      insertMode == TTbnInsertMode::ShiftRowDown || insertMode == TTbnInsertMode::ShiftColRight;
  // Worked out by columns; by rows is the same with rows and columns exchanged.
  const auto flip = [byRows](const TXlsCellRange& r) {
    return byRows ? TXlsCellRange::Create(r.Left, r.Top, r.Right, r.Bottom) : r;
  };
  const TXlsCellRange r = flip(range);
  const std::int32_t along = byRows ? row : col;
  const std::int32_t bandTop = whole ? r.Top : byRows ? col : row;
  const std::int32_t bandBottom = whole ? r.Bottom : bandTop + r.RowCount() - 1;
  const std::int32_t push = r.ColCount();
  const bool meets = bandTop <= r.Bottom && bandBottom >= r.Top;
  // Only a room starting at or before the range's first column shifts whole rows of it; one past
  // its last column leaves it where it is; one starting inside its columns would push part of
  // some of its rows away from the rest: no pieces.
  if (!meets || along > r.Right) return {{range, 0, 0}};
  if (along > r.Left) return {};
  std::vector<TXlsCellRange> parts;
  std::vector<bool> pushed;
  if (bandTop > r.Top) {
    parts.push_back(TXlsCellRange::Create(r.Top, r.Left, bandTop - 1, r.Right));
    pushed.push_back(false);
  }
  parts.push_back(
      TXlsCellRange::Create(std::max(r.Top, bandTop), r.Left, std::min(r.Bottom, bandBottom), r.Right));
  pushed.push_back(true);
  if (bandBottom < r.Bottom) {
    parts.push_back(TXlsCellRange::Create(bandBottom + 1, r.Left, r.Bottom, r.Right));
    pushed.push_back(false);
  }
  std::vector<TMovedPiece> pieces;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TXlsCellRange p = parts[i];
    if (pushed[i]) p = p.Offset(p.Top, p.Left + push);
    const std::int32_t down = parts[i].Top - r.Top;
    pieces.push_back({flip(p), byRows ? 0 : down, byRows ? down : 0});
  }
  return pieces;
}

// The notes of range on from, made again on to by the offsets with their boxes moved as far;
// read first, as the copies may land in the source's rows.
void CopyNotes(TSheet& from, TSheet& to, const TXlsCellRange& range, std::int32_t rowOffset,
               std::int32_t colOffset) {
  struct TNoteCopy {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    TRichString Text;
    std::u16string Author;
    TNoteBoxLayout Layout;
  };
  std::vector<TNoteCopy> copies;
  const INoteShapes* shapes = from.Notes.Get_Shapes();
  from.Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord& note) {
    if (!range.Contains(row, col)) return;
    TNoteCopy copy{row + rowOffset, col + colOffset, from.Notes.GetText(note), note.GetAuthor(), {}};
    copy.Layout.Visible = note.Get_Shown();
    TClientAnchor box;
    if (shapes != nullptr && shapes->HasBox(note.ObjId)) {
      copy.Layout.Visible = !shapes->IsHidden(note.ObjId);
      // A box that would leave the grid gets the standard place beside its cell.
      if (shapes->GetAnchor(note.ObjId, box) && box.Row1 + rowOffset >= 0 && box.Col1 + colOffset >= 0 &&
          box.Row2 + rowOffset <= TTbnConsts::Max_Rows() &&
          box.Col2 + colOffset <= TTbnConsts::Max_Columns()) {
        box.Row1 += rowOffset;
        box.Row2 += rowOffset;
        box.Col1 += colOffset;
        box.Col2 += colOffset;
        copy.Layout.HasAnchor = true;
        copy.Layout.Anchor = box;
      }
    }
    copies.push_back(std::move(copy));
  });
  for (const TNoteCopy& c : copies) to.Notes.AddNewComment(c.Row, c.Col, c.Layout, c.Author, c.Text);
}

}  // namespace

// ---- range edits

namespace {

// Where the content of block on sheet lies (0-based), or a null range: cells, the records of whole
// rows, merged cells, notes, links and the drawing objects a copy in copyMode takes, each as far as
// the block holds it.
TXlsCellRange ContentBounds(const TSheet& sheet, const TXlsCellRange& block, bool wholeRows,
                            std::int32_t copyMode) {
  TXlsCellRange bounds = TXlsCellRange::Null();
  const auto add = [&](std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
    top = std::max(top, block.Top);
    left = std::max(left, block.Left);
    bottom = std::min(bottom, block.Bottom);
    right = std::min(right, block.Right);
    if (top > bottom || left > right) return;
    if (bounds.IsNull()) {
      bounds = TXlsCellRange::Create(top, left, bottom, right);
      return;
    }
    bounds = TXlsCellRange::Create(std::min(bounds.Top, top), std::min(bounds.Left, left),
                                   std::max(bounds.Bottom, bottom), std::max(bounds.Right, right));
  };
  const std::int32_t lastRow = std::min(sheet.Cells->Get_Count() - 1, block.Bottom);
  for (std::int32_t r = std::max(block.Top, 0); r <= lastRow; ++r) {
    if (!sheet.Cells->HasRowList(r)) continue;
    if (wholeRows && sheet.Cells->HasRow(r)) add(r, block.Left, r, block.Left);
    const TCellAndRowRecordList& row = sheet.Cells->CellsConst(r);
    for (std::int32_t i = 0; i < row.Count(); ++i) {
      const std::int32_t c = row.Get_Item(i).Get_Col();
      if (block.HasCol(c)) add(r, c, r, c);
    }
  }
  for (std::int32_t i = 0; i < sheet.CellMergedListCount(); ++i) {
    const TXlsCellRange m = sheet.CellMergedList(i).Dec();
    add(m.Top, m.Left, m.Bottom, m.Right);
  }
  sheet.Notes.ForEach(
      [&](std::int32_t row, std::int32_t col, const TNoteRecord&) { add(row, col, row, col); });
  if (sheet.HLinks != nullptr)
    for (std::int32_t i = 0; i < sheet.HLinks->Count(); ++i) {
      const TXlsCellRange l = sheet.HLinks->Item(i).GetCellRange();
      add(l.Top, l.Left, l.Bottom, l.Right);
    }
  // Mode 3 leaves the drawing objects; 4 takes those that stay in place too.
  if (copyMode != 3 && sheet.ObjectDrawing != nullptr)
    if (const TXlsCellRange o = sheet.ObjectDrawing->CopiedObjectsBounds(copyMode == 4, block); !o.IsNull())
      add(o.Top, o.Left, o.Bottom, o.Right);
  return bounds;
}

// The refusals of a copy that the workbook object knows before anything changes: count copies of
// block (0-based, widened for whole lines) from sheet with the first at (destRow, destCol). Cells
// inserted within some columns (rows) must fit beside the band; what the copies bring must land on
// the grid, though empty cells of the block may run past it.
void CheckCopiesFit(const TSheet& from, const TXlsCellRange& block, std::int32_t destRow,
                    std::int32_t destCol, std::int32_t count, TTbnInsertMode insertMode,
                    std::int32_t copyMode) {
  const bool byRows = IsByRows(insertMode);
  const auto refuse = [](bool rows) {
    if (rows) XlsMessages::ThrowException(XlsErr{43}, {TTbnConsts::MaxRowCount()});
    XlsMessages::ThrowException(XlsErr{44}, {TTbnConsts::MaxColCount()});
  };
  if (insertMode == TTbnInsertMode::ShiftRangeDown &&
      std::int64_t{destCol} + block.ColCount() - 1 > TTbnConsts::Max_Columns())
    refuse(false);
  if (insertMode == TTbnInsertMode::ShiftRangeRight &&
      std::int64_t{destRow} + block.RowCount() - 1 > TTbnConsts::Max_Rows())
    refuse(true);
  if (copyMode == kCopyModeNoContents) return;
  // The last copy goes farthest.
  const std::int64_t step = std::int64_t{count - 1} * (byRows ? block.RowCount() : block.ColCount());
  const std::int64_t rowOffset = std::int64_t{destRow} - block.Top + (byRows ? step : 0);
  const std::int64_t colOffset = std::int64_t{destCol} - block.Left + (byRows ? 0 : step);
  // The content lies within the block: when the whole block's copies fit, so does it, unread.
  if (block.Bottom + rowOffset <= TTbnConsts::Max_Rows() &&
      block.Right + colOffset <= TTbnConsts::Max_Columns())
    return;
  const bool wholeRows =
      insertMode == TTbnInsertMode::ShiftRowDown || TBaseRowColList::IsWholeRowRange(block);
  const TXlsCellRange content = ContentBounds(from, block, wholeRows, copyMode);
  if (content.IsNull()) return;
  if (content.Bottom + rowOffset > TTbnConsts::Max_Rows()) refuse(true);
  if (content.Right + colOffset > TTbnConsts::Max_Columns()) refuse(false);
}

// A copy of block (0-based) on its own sheet at (destRow, destCol) that the model cannot read from
// where the block stands after the insertion: one that lands on the block, or whose insertion moves
// part of the block, or leaves the block in place beside the inserted cells rather than before them.
// The model's copies read the block as moved whole by every insertion that starts at or before it,
// which holds only where the inserted cells span the block's columns (rows): whole lines, or cells
// inserted at the block's own first column (row).
bool CopyMeetsItsBlock(const TXlsCellRange& block, std::int32_t destRow, std::int32_t destCol,
                       std::int32_t count, TTbnInsertMode insertMode) {
  if (count <= 0) return false;
  const bool byRows = IsByRows(insertMode);
  if (insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight) {
    const std::int64_t rows = std::int64_t{block.RowCount()} * (byRows ? count : 1);
    const std::int64_t cols = std::int64_t{block.ColCount()} * (byRows ? 1 : count);
    return destRow <= block.Bottom && destRow + rows > block.Top && destCol <= block.Right &&
           destCol + cols > block.Left;
  }
  const std::int32_t line = byRows ? destRow : destCol;
  // Wholly before the inserted cells, the block stays where it is.
  if ((byRows ? block.Bottom : block.Right) < line) return false;
  const bool spansBlock = insertMode == TTbnInsertMode::ShiftRowDown ||
                          insertMode == TTbnInsertMode::ShiftColRight ||
                          (byRows ? destCol == block.Left : destRow == block.Top);
  return !spansBlock || (byRows ? block.Top : block.Left) < line;
}

// The parts of block (0-based) after cells for count copies of it were inserted at (destRow,
// destCol): each where it is now, copied where the copies of block put it.
std::vector<TCellCopy> PiecesAfterInsertion(const TXlsCellRange& block, std::int32_t destRow,
                                            std::int32_t destCol, std::int32_t count,
                                            TTbnInsertMode insertMode) {
  const bool byRows = IsByRows(insertMode);
  const bool wholeLines =
      insertMode == TTbnInsertMode::ShiftRowDown || insertMode == TTbnInsertMode::ShiftColRight;
  // Transposed for columns: "rows" are the direction of the insertion.
  const auto flip = [byRows](const TXlsCellRange& r) {
    return byRows ? r : TXlsCellRange::Create(r.Left, r.Top, r.Right, r.Bottom);
  };
  const TXlsCellRange b = flip(block);
  const std::int32_t line = byRows ? destRow : destCol;
  const std::int32_t bandFirst = wholeLines ? 0 : (byRows ? destCol : destRow);
  const std::int32_t bandLast =
      wholeLines ? std::numeric_limits<std::int32_t>::max() : bandFirst + b.ColCount() - 1;
  const std::int32_t shift = b.RowCount() * count;
  struct TPart {
    TXlsCellRange Range;
    bool Moved;
  };
  std::vector<TPart> parts;
  const auto add = [&parts](std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                            bool moved) {
    if (top <= bottom && left <= right)
      parts.push_back({TXlsCellRange::Create(top, left, bottom, right), moved});
  };
  add(b.Top, b.Left, std::min(b.Bottom, line - 1), b.Right, false);
  const std::int32_t below = std::max(b.Top, line);
  add(below, b.Left, b.Bottom, std::min(b.Right, bandFirst - 1), false);
  add(below, std::max(b.Left, bandFirst), b.Bottom, std::min(b.Right, bandLast), true);
  if (bandLast < b.Right) add(below, std::max(b.Left, bandLast + 1), b.Bottom, b.Right, false);
  const TXlsCellRange inserted = flip(TXlsCellRange::Create(
      line, wholeLines ? b.Left : bandFirst, line + shift - 1, wholeLines ? b.Right : bandLast));
  std::vector<TCellCopy> pieces;
  for (const TPart& part : parts) {
    const TXlsCellRange now =
        part.Moved ? part.Range.Offset(part.Range.Top + shift, part.Range.Left) : part.Range;
    TCellCopy piece{flip(now), 0, 0, inserted, byRows};
    const std::int32_t back = part.Moved ? shift : 0;
    piece.RowOffset = byRows ? destRow - block.Top - back : destRow - block.Top;
    piece.ColOffset = byRows ? destCol - block.Left : destCol - block.Left - back;
    pieces.push_back(piece);
  }
  return pieces;
}

// The display names of the tables of the sheets (0-based, first to last).
std::vector<std::u16string> TableNamesOf(TSheetList& sheets, std::int32_t first, std::int32_t last) {
  std::vector<std::u16string> names;
  for (std::int32_t s = first; s <= last; ++s)
    if (const TXlsxTableList* tables = sheets.Get_Item(s)->Tables.get())
      for (std::int32_t i = 0; i < tables->Get_Count(); ++i)
        names.push_back(tables->Get_Item(i)->DisplayName);
  return names;
}

// The one walk that has what a copy made on sheet name the tables copied with it: the structured
// references of the formulas of area's cells (arrays included), of the column and totals formulas of
// made (the tables the copy made) and of the rules and validations of area's cells (one reaching
// past area parts there first) take the names rename gives them.
void RenameCopiedTableRefs(TSheet& sheet, const TXlsCellRange& area, std::span<TXlsxTable* const> made,
                           const std::function<bool(std::u16string&)>& rename) {
  sheet.Cells->RenameTables(area, rename);
  for (TXlsxTable* table : made) table->RenameTables(rename);
  if (sheet.ConditionalFormatList != nullptr) sheet.ConditionalFormatList->RenameTables(area, rename);
  if (sheet.DataValidation != nullptr) sheet.DataValidation->RenameTables(area, rename);
}

}  // namespace

void TXlsFile::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                  std::int32_t destCol, std::int32_t count, TTbnInsertMode insertMode,
                                  std::int32_t copyMode, TExcelFile* sourceWorkbook, std::int32_t sourceSheet,
                                  TExcelObjectList* objects) {
  CheckOpen();
  CheckGridRange(sourceRange);
  CheckRow(destRow);
  CheckCol(destCol);
  TExcelFile::CheckRange(count, 1, std::numeric_limits<std::int32_t>::max(), TbnParam::Count);
  CheckInsertMode(insertMode);
  TExcelFile::CheckRange(copyMode, 0, 5, TbnParam::CopyMode);
  const TXlsCellRange range = ModelRange(sourceRange);
  TXlsFile* source = nullptr;
  std::int32_t modelCopyMode = copyMode;
  if (sourceWorkbook != nullptr) {
    TExcelFile::CheckRange(sourceSheet, 1, sourceWorkbook->Get_SheetCount(), TbnParam::SourceSheet);
    if (sourceWorkbook != this || sourceSheet != activeSheet_) {
      source = dynamic_cast<TXlsFile*>(sourceWorkbook);
      if (source == nullptr)
        throw ETabulonException(u"Copying ranges from this kind of workbook is not supported.");
      modelCopyMode = 2;
      // A view of this workbook naming the active sheet names this very sheet.
      if (&source->SheetModel(sourceSheet) == &ActiveSheetModel()) {
        source = nullptr;
        modelCopyMode = copyMode;
      }
    }
  }
  const bool byRows = IsByRows(insertMode);
  const bool shifting = insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight;
  const TXlsCellRange copied = shifting ? Widened(range, insertMode) : range;
  CheckCopyTakesBlocksWhole(source != nullptr ? source->SheetModel(sourceSheet) : ActiveSheetModel(),
                            ActiveSheetModel(), copied, destRow - 1, destCol - 1, count, insertMode,
                            copyMode);
  const std::int32_t rowCount = byRows ? count : 0;
  const std::int32_t colCount = byRows ? 0 : count;
  const TSheet& from = source != nullptr ? source->SheetModel(sourceSheet) : ActiveSheetModel();
  // Another sheet's block is read whole, or the destination is not touched.
  if (source != nullptr) from.CheckKeptContentForEdit();
  CheckCopiesFit(from, copied, destRow - 1, destCol - 1, count, insertMode, copyMode);
  // Mode 3 leaves the drawing objects; 4 takes those that stay in place too.
  if (copyMode != 2 && copyMode != 3 && from.ObjectDrawing != nullptr)
    from.ObjectDrawing->CheckCanCopyObjects(copyMode == 4, copied);
  // A copy onto its own block, or into the block's rows (columns), would read cells it has already
  // written or moved: it is made from a copy of the block taken before anything changes, and so
  // after the insertion's refusals.
  const bool ownSheet = source == nullptr;
  const bool meetsBlock = ownSheet && CopyMeetsItsBlock(copied, destRow - 1, destCol - 1, count, insertMode);
  if (meetsBlock && shifting) {
    TWorkbook::CheckInsertAndCopyRange(copied, destRow - 1, destCol - 1, rowCount, colCount, insertMode,
                                       false);
    ActiveSheetModel().CheckInsertAndCopyRange(copied, destRow - 1, destCol - 1, rowCount, colCount,
                                               insertMode);
  }
  // A table comes with the modes that bring its header texts. The block's tables as they stand: the
  // copies the model does not make read them, and the copies' formulas are named after what came.
  const bool bringsTables = copyMode == 0 || copyMode == 4;
  std::vector<std::unique_ptr<TXlsxTable>> tablesStood;
  std::int32_t firstMade = 0;
  if (ownSheet && bringsTables && ActiveSheetModel().Tables != nullptr) {
    tablesStood = ActiveSheetModel().Tables->CopiesWithin(copied);
    firstMade = ActiveSheetModel().Tables->Get_Count();
  }
  Set_NeedsRecalc(true);
  std::unique_ptr<TSheet> snapshot;
  TExcelObjectList sourceObjects;
  if (meetsBlock && copyMode != 2) {
    TSheet& sheet = ActiveSheetModel();
    snapshot = sheet.NewEmptyLike();
    snapshot->SheetGlobals->Set_DefRowHeight(sheet.SheetGlobals->Get_DefRowHeight());
    snapshot->Columns->Set_DefColWidth(sheet.Columns->Get_DefColWidth());
    TSheetInfo info(activeSheet_ - 1, activeSheet_ - 1, activeSheet_ - 1, sheet.Cells->Get_Globals(),
                    snapshot->Cells->Get_Globals(), &sheet, snapshot.get(), false);
    info.ObjectList = objects != nullptr ? &sourceObjects : nullptr;
    CopyBlock(sheet, *snapshot, *this, activeSheet_, copied, copied.Top, copied.Left, copyMode, insertMode,
              info, 1);
  }
  std::optional<TShownHeaderNames> headers;
  switch (insertMode) {
    case TTbnInsertMode::NoneDown:
    case TTbnInsertMode::NoneRight: {
      const std::int32_t n = byRows ? count : 1;
      const std::int32_t m = byRows ? 1 : count;
      const TXlsCellRange block =
          TXlsCellRange::Create(destRow - 1, destCol - 1, destRow - 1 + range.RowCount() * n - 1,
                                destCol - 1 + range.ColCount() * m - 1);
      TSheet& sheet = ActiveSheetModel();
      headers.emplace(sheet.Tables.get(), block, *this, activeSheet_);
      if (copyMode == 5) {
        sheet.ClearFormats(block);
      } else {
        sheet.ClearRange(block);
      }
      break;
    }
    default: {
      TCriteriaShift shift;
      if (!byRows)
        shift = FilterCriteriaShift(
            ActiveSheetModel(), TFilterDatabaseNames(workbook_->Globals().Get_Names(), *this),
            activeSheet_ - 1, copied.Top, copied.Bottom, destCol - 1, copied.ColCount() * count);
      // Copying into its own block, the insertion only makes room: the cells come from the snapshot.
      workbook_->InsertAndCopyRange(activeSheet_ - 1, copied, destRow - 1, destCol - 1, rowCount, colCount,
                                    insertMode, meetsBlock ? 2 : modelCopyMode,
                                    source != nullptr ? &source->Workbook().Globals() : nullptr,
                                    meetsBlock ? nullptr : objects, ownSheet && !meetsBlock);
      shift.ApplyTo(ActiveSheetModel());
      const std::int32_t rows = copied.RowCount() * (byRows ? count : 1);
      const std::int32_t cols = copied.ColCount() * (byRows ? 1 : count);
      KeepAutoFilter(activeSheet_,
                     TXlsCellRange::Create(destRow - 1, destCol - 1, destRow - 2 + rows, destCol - 2 + cols));
      break;
    }
  }
  // Each copy as the block stood, by its offset: whole lines at the destination's column (row).
  const std::int32_t step = byRows ? copied.RowCount() : copied.ColCount();
  std::vector<TCellCopy> copies;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t offset = static_cast<std::int32_t>(std::int64_t{k} * step);
    copies.push_back({copied, destRow - 1 + (byRows ? offset : 0) - copied.Top,
                      destCol - 1 + (byRows ? 0 : offset) - copied.Left});
  }
  // The model copied the block itself.
  if (ownSheet && !meetsBlock && shifting) {
    NameCopiedTables(tablesStood, firstMade, copies);
    return;
  }
  if (copyMode == 2) return;
  if (ownSheet) {
    source = this;
    sourceSheet = activeSheet_;
  }
  for (std::int32_t k = 0; k < count; ++k) {
    const std::size_t reported = objects != nullptr ? objects->Items.size() : 0;
    CopyObjects(copied, copied.Top + copies[k].RowOffset, copied.Left + copies[k].ColOffset, *source,
                sourceSheet, copyMode, insertMode, objects, k + 1, snapshot.get());
    // The objects found are the sheet's own, listed when the snapshot was taken.
    if (snapshot != nullptr && objects != nullptr) objects->Items.resize(reported);
  }
  if (snapshot != nullptr && objects != nullptr)
    objects->Items.insert(objects->Items.end(), sourceObjects.Items.begin(), sourceObjects.Items.end());
  if (ownSheet) {
    TSheet& sheet = ActiveSheetModel();
    if (!tablesStood.empty()) {
      TSheetInfo info(activeSheet_ - 1, activeSheet_ - 1, activeSheet_ - 1, sheet.Cells->Get_Globals(),
                      sheet.Cells->Get_Globals(), &sheet, &sheet, false);
      for (const TCellCopy& copy : copies)
        sheet.Tables->AddCopiesOf(tablesStood, copied, copy.RowOffset, copy.ColOffset, &info);
    }
    // The block's rules copied as they stood: after an insertion, from where its parts went.
    if (shifting) {
      const std::vector<TCellCopy> pieces =
          PiecesAfterInsertion(copied, destRow - 1, destCol - 1, count, insertMode);
      std::vector<TCellCopy> fromPieces;
      for (const TCellCopy& copy : copies)
        for (TCellCopy piece : pieces) {
          piece.RowOffset += copy.RowOffset - (destRow - 1 - copied.Top);
          piece.ColOffset += copy.ColOffset - (destCol - 1 - copied.Left);
          fromPieces.push_back(piece);
        }
      CopyRulesOnSheet(fromPieces);
    } else {
      CopyRulesOnSheet(copies);
    }
    NameCopiedTables(tablesStood, firstMade, copies);
  }
  if (headers) headers->Keep(*ActiveSheetModel().Cells);
}

void TXlsFile::CopyRulesOnSheet(std::span<const TCellCopy> copies) {
  TSheet& sheet = ActiveSheetModel();
  if (copies.empty()) return;
  const TXlsCellRange& first = copies.front().From;
  // A whole sheet copied onto itself at A1 keeps its rules.
  if (first.Top == 0 && first.Left == 0 && copies.front().RowOffset == 0 && copies.front().ColOffset == 0 &&
      TBaseRowColList::IsWholeRowRange(first) && TBaseRowColList::IsWholeColRange(first))
    return;
  TSheetInfo info(activeSheet_ - 1, activeSheet_ - 1, activeSheet_ - 1, sheet.Cells->Get_Globals(),
                  sheet.Cells->Get_Globals(), &sheet, &sheet, false);
  if (ISheetRangePart* formats = sheet.RangePart(TSheetPartKind::ConditionalFormats))
    formats->CopyCells(copies, &info);
  if (sheet.DataValidation != nullptr) sheet.DataValidation->CopyCells(copies, &info);
}

void TXlsFile::NameCopiedTables(std::span<const std::unique_ptr<TXlsxTable>> stood, std::int32_t firstMade,
                                std::span<const TCellCopy> copies) {
  TSheet& sheet = ActiveSheetModel();
  if (stood.empty() || sheet.Tables == nullptr) return;
  for (const TCellCopy& copy : copies) {
    std::vector<std::pair<std::u16string_view, TXlsxTable*>> made;
    for (const auto& table : stood) {
      const TXlsCellRange at =
          table->GetRange().Offset(table->FirstRow + copy.RowOffset, table->FirstCol + copy.ColOffset);
      for (std::int32_t i = firstMade; i < sheet.Tables->Get_Count(); ++i) {
        TXlsxTable* t = sheet.Tables->Get_Item(i);
        if (t->GetRange() == at && TXlsxTableCache::SameName(t->CopiedFromName, table->DisplayName))
          made.emplace_back(table->DisplayName, t);
      }
    }
    if (made.empty()) continue;
    const auto rename = [&made](std::u16string& name) {
      for (const auto& [from, to] : made)
        if (TXlsxTableCache::SameName(name, from)) {
          name = to->DisplayName;
          return true;
        }
      return false;
    };
    const TXlsCellRange& from = copy.From;
    const TXlsCellRange area =
        TXlsCellRange::Create(from.Top + copy.RowOffset, from.Left + copy.ColOffset,
                              static_cast<std::int32_t>(std::min<std::int64_t>(
                                  std::int64_t{from.Bottom} + copy.RowOffset, TTbnConsts::Max_Rows())),
                              static_cast<std::int32_t>(std::min<std::int64_t>(
                                  std::int64_t{from.Right} + copy.ColOffset, TTbnConsts::Max_Columns())));
    std::vector<TXlsxTable*> tables;
    for (const auto& [name, table] : made) tables.push_back(table);
    RenameCopiedTableRefs(sheet, area, tables, rename);
  }
  sheet.Tables->ForgetCopiedNames();
}

void TXlsFile::CopyObjects(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                           TXlsFile& source, std::int32_t sourceSheet, std::int32_t copyMode,
                           TTbnInsertMode insertMode, TExcelObjectList* objects, std::int32_t copyNumber,
                           TSheet* snapshot) {
  TSheet& from = snapshot != nullptr ? *snapshot : source.SheetModel(sourceSheet);
  TSheet& to = ActiveSheetModel();
  const bool sameSheet = snapshot != nullptr || &from == &to;
  const bool wholeSheet = destRow == 0 && destCol == 0 && TBaseRowColList::IsWholeRowRange(sourceRange) &&
                          TBaseRowColList::IsWholeColRange(sourceRange);
  // A whole sheet copied to A1 takes the sheet's defaults too, before the columns are compared
  // with them.
  if (wholeSheet && !sameSheet) {
    to.SheetGlobals->Set_DefRowHeight(from.SheetGlobals->Get_DefRowHeight());
    to.Columns->Set_DefColWidth(from.Columns->Get_DefColWidth());
  }
  TSheetInfo info(activeSheet_ - 1, sourceSheet - 1, activeSheet_ - 1, from.Cells->Get_Globals(),
                  to.Cells->Get_Globals(), &from, &to, false);
  info.ObjectList = objects;
  // A whole sheet brings its tables instead of the other's, before the cells whose headers they
  // name arrive.
  if (wholeSheet && !sameSheet && from.Tables != nullptr && to.Tables != nullptr) {
    const std::vector<std::u16string> replaced =
        TableNamesOf(workbook_->Sheets(), activeSheet_ - 1, activeSheet_ - 1);
    to.Tables->Clear(&workbook_->Globals().Get_TableCache());
    // Before a copy from another workbook may take one of their names.
    BreakLostTableRefs(*workbook_, replaced);
    from.Tables->CopyTo(*to.Tables, &info);
  }
  CopyBlock(from, to, source, sourceSheet, sourceRange, destRow, destCol, copyMode, insertMode, info,
            copyNumber);
  CopyAutoFilter(from, source, sourceSheet, sourceRange, destRow - sourceRange.Top,
                 destCol - sourceRange.Left);
  ISheetRangePart* fromFormats = from.RangePart(TSheetPartKind::ConditionalFormats);
  ISheetRangePart* toFormats = to.RangePart(TSheetPartKind::ConditionalFormats);
  if (wholeSheet && !sameSheet) {
    // A whole sheet replaces the other's conditional formats and validations.
    const TXlsCellRange all = TXlsCellRange::Create(0, 0, TTbnConsts::Max_Rows(), TTbnConsts::Max_Columns());
    if (toFormats != nullptr && fromFormats != nullptr) {
      ClearConditionalFormatsInSheet();
      toFormats->CopyFrom(*fromFormats, &info);
    }
    if (to.DataValidation != nullptr && from.DataValidation != nullptr) {
      to.DataValidation->ClearRange(all, true);
      to.DataValidation->CopyFrom(from.DataValidation.get(), &info);
      // Their drop-down object is the source's.
      to.DataValidation->ClearObjId();
    }
    if (to.Tables != nullptr) {
      // Within the workbook the sheet's formulas name its tables' copies once every part stands;
      // into another workbook they were named so as their tokens were made there.
      if (!info.DiffWorkbook()) {
        std::vector<TXlsxTable*> made;
        for (std::int32_t i = 0; i < to.Tables->Get_Count(); ++i) made.push_back(to.Tables->Get_Item(i));
        RenameCopiedTableRefs(to, all, made,
                              [&to](std::u16string& name) { return to.Tables->RenameCopied(name); });
      }
      to.Tables->ForgetCopiedNames();
    }
  }
}

void TXlsFile::CopyBlock(TSheet& from, TSheet& to, TXlsFile& source, std::int32_t sourceSheet,
                         const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                         std::int32_t copyMode, TTbnInsertMode insertMode, TSheetInfo& info,
                         std::int32_t copyNumber) {
  const std::int32_t rowOffset = destRow - sourceRange.Top;
  const std::int32_t colOffset = destCol - sourceRange.Left;
  const bool wholeRows =
      insertMode == TTbnInsertMode::ShiftRowDown || TBaseRowColList::IsWholeRowRange(sourceRange);
  const bool wholeCols =
      insertMode == TTbnInsertMode::ShiftColRight || TBaseRowColList::IsWholeColRange(sourceRange);
  // Formats as the cells get theirs, their styles coming along.
  TCopyFormatMap formats(from.Cells->Get_Globals(), to.Cells->Get_Globals());
  if (wholeCols)
    to.Columns->CopyColBlock(*from.Columns, source, *this, sourceRange.Left, destCol, sourceRange.ColCount(),
                             std::ref(formats));
  const std::int32_t lastRow = std::min(from.Cells->Get_Count() - 1, sourceRange.Bottom);
  for (std::int32_t r = std::max(sourceRange.Top, 0); r <= lastRow; ++r) {
    if (!from.Cells->HasRowList(r)) continue;
    const std::int32_t target = r + rowOffset;
    if (wholeRows && from.Cells->HasRow(r)) {
      to.SetRowHeight(target, from.GetRowHeight(r, false));
      to.SetRowOptions(target, from.GetRowOptions(r));
      const std::int32_t xf = from.GetRowFormat(r);
      if (xf >= 0) to.SetRowFormat(target, formats.DestXF(xf), false);
    }
    const TCellAndRowRecordList& row = from.Cells->CellsConst(r);
    // Read first: the copies may land in this very row.
    std::vector<std::int32_t> cols;
    for (std::int32_t i = 0; i < row.Count(); ++i) {
      const std::int32_t c = row.Get_Item(i).Get_Col();
      if (sourceRange.HasCol(c)) cols.push_back(c);
    }
    for (const std::int32_t c : cols)
      to.Cells->CopyCell(sourceSheet - 1, activeSheet_ - 1, *from.Cells, r, c, target, c + colOffset,
                         copyMode, &from, &to);
  }
  // Merged blocks clipped to the range and merged again where the copy went.
  std::vector<TXlsCellRange> merged;
  for (std::int32_t i = 0; i < from.CellMergedListCount(); ++i)
    merged.push_back(from.CellMergedList(i).Dec());
  for (const TXlsCellRange& m : merged) {
    const std::int32_t top = std::max(m.Top, sourceRange.Top);
    const std::int32_t bottom = std::min(m.Bottom, sourceRange.Bottom);
    const std::int32_t left = std::max(m.Left, sourceRange.Left);
    const std::int32_t right = std::min(m.Right, sourceRange.Right);
    if (top > bottom || left > right || (top == bottom && left == right)) continue;
    to.MergeCells(top + rowOffset, left + colOffset, bottom + rowOffset, right + colOffset);
  }
  if (from.Notes.NoteCount() > 0) CopyNotes(from, to, sourceRange, rowOffset, colOffset);
  // Mode 3 leaves the drawing objects; 4 copies those that stay in place too.
  if (copyMode != 3 && from.ObjectDrawing != nullptr && to.ObjectDrawing != nullptr)
    to.ObjectDrawing->CopyObjectsFrom(copyMode == 4, rowOffset, info, sourceRange, *from.ObjectDrawing,
                                      colOffset, copyNumber);
  if (from.HLinks != nullptr && to.HLinks != nullptr)
    to.HLinks->CopyObjectsFrom(*from.HLinks, sourceRange, rowOffset, colOffset);
}

void TXlsFile::DeleteRange(std::int32_t firstSheet, std::int32_t lastSheet, const TXlsCellRange& range,
                           TTbnInsertMode insertMode, bool clearFormats) {
  CheckOpen();
  CheckGridRange(range);
  CheckInsertMode(insertMode);
  const TXlsCellRange modelRange = Widened(ModelRange(range), insertMode);
  // Every sheet may refuse before the first one changes; a clear takes the array formulas and data
  // tables of the range whole.
  for (std::int32_t s = firstSheet; s <= lastSheet; ++s) {
    CheckSheet(s);
    workbook_->CheckDeleteRange(s - 1, modelRange, insertMode);
    if (IsNoShift(insertMode)) workbook_->Sheets().Get_Item(s - 1)->Cells->CheckTakesBlocksWhole(modelRange);
  }
  Set_NeedsRecalc(true);
  // A table whose cells all go goes with them.
  const std::vector<std::u16string> tables = TableNamesOf(workbook_->Sheets(), firstSheet - 1, lastSheet - 1);
  const bool columns =
      insertMode == TTbnInsertMode::ShiftColRight || insertMode == TTbnInsertMode::ShiftRangeRight;
  for (std::int32_t s = firstSheet; s <= lastSheet; ++s) {
    TCriteriaShift shift;
    if (columns)
      shift = FilterCriteriaShift(*workbook_->Sheets().Get_Item(s - 1),
                                  TFilterDatabaseNames(workbook_->Globals().Get_Names(), *this), s - 1,
                                  modelRange.Top, modelRange.Bottom, modelRange.Left, -modelRange.ColCount());
    workbook_->DeleteRange(s - 1, modelRange, insertMode, clearFormats);
    if (shift.Delta != 0) shift.ApplyTo(*workbook_->Sheets().Get_Item(s - 1));
    if (insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight)
      KeepAutoFilter(s, modelRange);
  }
  BreakLostTableRefs(*workbook_, tables);
}

void TXlsFile::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         TTbnInsertMode insertMode, bool arrangeAll) {
  CheckOpen();
  CheckGridRange(range);
  CheckRow(newRow);
  CheckCol(newCol);
  CheckInsertMode(insertMode);
  TXlsCellRange modelRange = ModelRange(range);
  if (modelRange.Top == newRow - 1 && modelRange.Left == newCol - 1) return;
  if (std::int64_t{newRow} + modelRange.RowCount() - 1 > TTbnConsts::Max_Rows() + 1 ||
      std::int64_t{newCol} + modelRange.ColCount() - 1 > TTbnConsts::Max_Columns() + 1)
    XlsMessages::ThrowException(XlsErr{70});
  Set_NeedsRecalc(true);
  // The destination block, 1-based: where the room is made.
  const TXlsCellRange room1 = TXlsCellRange::Create(newRow, newCol, newRow + modelRange.RowCount() - 1,
                                                    newCol + modelRange.ColCount() - 1);
  modelRange = Widened(modelRange, insertMode);
  if (insertMode == TTbnInsertMode::NoneDown || insertMode == TTbnInsertMode::NoneRight) {
    MoveCells(modelRange, newRow - 1, newCol - 1, arrangeAll);
    // Objects that keep their size took that of the cells they landed on.
    RestoreObjectSizes();
    return;
  }
  if (modelRange.Contains(newRow - 1, newCol - 1)) XlsMessages::ThrowException(XlsErr{67});
  // Making room at the destination may push the source itself, whole or the part of it in the
  // pushed rows (columns): it is then found as up to two pieces, which land one after the other.
  const std::vector<TMovedPiece> pieces = PiecesAfterRoom(modelRange, newRow - 1, newCol - 1, insertMode);
  if (pieces.empty())
    throw ETabulonException(
        u"Cannot move the range: the cells inserted to make room for it would split the range itself.");
  // A piece the room pushes past the grid's last column (row) has nowhere to land: refused as a
  // block that would end past the grid, before the room is made.
  for (const TMovedPiece& piece : pieces)
    if (piece.From.Right > TTbnConsts::Max_Columns() || piece.From.Bottom > TTbnConsts::Max_Rows())
      XlsMessages::ThrowException(XlsErr{70});
  // Whole rows (columns) land in the first column (row) only: refused before the room is made.
  for (const TMovedPiece& piece : pieces)
    TWorkbook::CheckMoveArguments(piece.From, newRow - 1 + piece.RowOffset, newCol - 1 + piece.ColOffset);
  const bool byRows = IsByRows(insertMode);
  const std::int32_t rowCount = byRows ? 1 : 0;
  const std::int32_t colCount = byRows ? 0 : 1;
  // Taking the room away again would not give back what it cut (merged cells, rules): the room's
  // refusals, then those of the moves and of closing their gaps as the room would leave the sheet,
  // all come before it is made.
  const TXlsCellRange roomBlock = Widened(ModelRange(room1), insertMode);
  TWorkbook::CheckInsertAndCopyRange(roomBlock, newRow - 1, newCol - 1, rowCount, colCount, insertMode, true);
  ActiveSheetModel().CheckInsertAndCopyRange(roomBlock, newRow - 1, newCol - 1, rowCount, colCount,
                                             insertMode);
  const TPendingInsertion pending{roomBlock.OffsetForIns(newRow - 1, newCol - 1, insertMode), rowCount,
                                  colCount};
  for (const TMovedPiece& piece : pieces)
    ActiveSheetModel().CheckMoveIntoRoom(piece.From, newRow - 1 + piece.RowOffset,
                                         newCol - 1 + piece.ColOffset, rowCount, colCount, pending);
  // The room is made as an insertion of the destination block itself: nothing is copied into it,
  // so the model's refusal of a copy whose insertion would split its own source has no say.
  InsertAndCopyRange(room1, newRow, newCol, 1, insertMode, 2, nullptr, 0);
  for (const TMovedPiece& piece : pieces)
    MoveCells(piece.From, newRow - 1 + piece.RowOffset, newCol - 1 + piece.ColOffset, arrangeAll);
  // Closing the gaps as DeleteRange does, so that filter criteria and buttons follow.
  for (const TMovedPiece& piece : pieces)
    DeleteRange(activeSheet_, activeSheet_, piece.From.Inc(), insertMode, true);
  RestoreObjectSizes();
}

void TXlsFile::MoveCells(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         bool arrangeAll) {
  TSheet& sheet = ActiveSheetModel();
  const TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  const TXlsCellRange before = sheet.GetAutoFilterRange(names, activeSheet_ - 1);
  workbook_->MoveRange(activeSheet_ - 1, range, newRow, newCol, arrangeAll);
  if (before.IsNull()) return;
  const TXlsCellRange after = sheet.GetAutoFilterRange(names, activeSheet_ - 1);
  if (after.IsNull()) return;
  // A criterion goes where its header cell went, as long as that is in the header row of the
  // filter as it is now; header cells the moved ones landed on take theirs away.
  const TXlsCellRange dest = range.Offset(newRow, newCol);
  std::vector<std::int32_t> to(static_cast<std::size_t>(before.ColCount()), -1);
  for (std::int32_t c = before.Left; c <= before.Right; ++c) {
    std::int32_t row = before.Top;
    std::int32_t col = c;
    if (range.Contains(row, col)) {
      row += newRow - range.Top;
      col += newCol - range.Left;
    } else if (dest.Contains(row, col)) {
      continue;
    }
    if (row == after.Top && after.HasCol(col))
      to[static_cast<std::size_t>(c - before.Left)] = col - after.Left;
  }
  sheet.SortAndFilter->AutoFilter->MapColumns(to);
}

// ---- sheets and page breaks

void TXlsFile::DeleteSheet(std::int32_t sheetCount) {
  CheckOpen();
  CheckActiveSheet();
  const std::int32_t count = workbook_->Sheets().Get_Count();
  if (sheetCount >= count) XlsMessages::ThrowException(XlsErr{42});
  if (sheetCount < 1) return;
  const std::int32_t first = activeSheet_ - 1;
  const std::int32_t end = std::min(first + sheetCount, count);
  const auto visibleAfter = [&](std::int32_t index) {
    // index counts the sheets that stay.
    const std::int32_t before = index < first ? index : index + (end - first);
    return workbook_->Globals().GetSheetVisible(before) == TXlsSheetVisible::Visible;
  };
  // The sheet in the deleted ones' place (the last when they were last), or else the nearest
  // visible one after it, then before it: a hidden sheet must not become the active one.
  const std::int32_t left = count - (end - first);
  const std::int32_t start = std::min(first, left - 1);
  std::int32_t next = -1;
  for (std::int32_t i = start; i < left && next < 0; ++i)
    if (visibleAfter(i)) next = i;
  for (std::int32_t i = start - 1; i >= 0 && next < 0; --i)
    if (visibleAfter(i)) next = i;
  if (next < 0) XlsMessages::ThrowException(XlsErr{42});
  Set_NeedsRecalc(true);
  workbook_->DeleteSheets(first, sheetCount);
  Set_ActiveSheet(next + 1);
}

void TXlsFile::ClearSheet() {
  CheckOpen();
  std::unique_ptr<TSheet> cleared = ActiveSheetModel().ClearValues();
  Set_NeedsRecalc(true);
  const std::vector<std::u16string> tables =
      TableNamesOf(workbook_->Sheets(), activeSheet_ - 1, activeSheet_ - 1);
  workbook_->Sheets().SetThis(activeSheet_ - 1, std::move(cleared));
  BreakLostTableRefs(*workbook_, tables);
  SetActiveSheetIndex(activeSheet_ - 1);
}

bool TXlsFile::GetSheetSelected(std::int32_t sheetIndex) {
  CheckOpen();
  CheckSheet(sheetIndex);
  const TSheet& sheet = SheetModel(sheetIndex);
  return sheet.Window != nullptr && sheet.Window->Get_Selected();
}

void TXlsFile::SetSheetSelected(std::int32_t sheetIndex, bool value) {
  CheckOpen();
  CheckSheet(sheetIndex);
  TSheet& sheet = SheetModel(sheetIndex);
  if (sheet.Window != nullptr) sheet.Window->Set_Selected(value);
}

bool TXlsFile::HasHPageBreak(std::int32_t row) {
  CheckOpen();
  CheckBreakRow(row);
  return ActiveSheetModel().SheetGlobals->HPageBreaks.HasPageBreak(row);
}

bool TXlsFile::HasVPageBreak(std::int32_t col) {
  CheckOpen();
  CheckBreakCol(col);
  return ActiveSheetModel().SheetGlobals->VPageBreaks.HasPageBreak(col);
}

void TXlsFile::KeepRowsTogether(std::int32_t row1, std::int32_t row2, std::int32_t level,
                                bool replaceLowerLevels) {
  CheckOpen();
  CheckRow(row1);
  CheckRow(row2);
  CheckRange(level, 0, INT32_MAX, TbnParam::Level);
  ActiveSheetModel().Cells->KeepRowsTogeher(row1 - 1, row2, level, replaceLowerLevels);
}

void TXlsFile::KeepColsTogether(std::int32_t col1, std::int32_t col2, std::int32_t level,
                                bool replaceLowerLevels) {
  CheckOpen();
  CheckCol(col1);
  CheckCol(col2);
  CheckRange(level, 0, INT32_MAX, TbnParam::Level);
  ActiveSheetModel().Columns->KeepColsTogether(col1 - 1, col2 - 1, level, replaceLowerLevels);
}

std::int32_t TXlsFile::GetKeepRowsTogether(std::int32_t row) {
  CheckOpen();
  CheckRow(row);
  return ActiveSheetModel().Cells->GetKeepRowsTogeher(row - 1);
}

std::int32_t TXlsFile::GetKeepColsTogether(std::int32_t col) {
  CheckOpen();
  CheckCol(col);
  return ActiveSheetModel().Columns->GetKeepColsTogether(col - 1);
}

bool TXlsFile::HasKeepRowsTogether() {
  CheckOpen();
  return ActiveSheetModel().Cells->HasKeepRowsTogether();
}

bool TXlsFile::HasKeepColsTogether() {
  CheckOpen();
  return ActiveSheetModel().Columns->HasKeepColsTogether();
}

void TXlsFile::InsertHPageBreak(std::int32_t row) {
  CheckOpen();
  CheckBreakRow(row);
  ActiveSheetModel().SheetGlobals->HPageBreaks.AddBreak(row, true);
}

void TXlsFile::InsertVPageBreak(std::int32_t col) {
  CheckOpen();
  CheckBreakCol(col);
  ActiveSheetModel().SheetGlobals->VPageBreaks.AddBreak(col, true);
}

void TXlsFile::DeleteHPageBreak(std::int32_t row) {
  CheckOpen();
  CheckBreakRow(row);
  ActiveSheetModel().SheetGlobals->HPageBreaks.DeleteBreak(row);
}

void TXlsFile::DeleteVPageBreak(std::int32_t col) {
  CheckOpen();
  CheckBreakCol(col);
  ActiveSheetModel().SheetGlobals->VPageBreaks.DeleteBreak(col);
}

void TXlsFile::ClearPageBreaks() {
  CheckOpen();
  TSheet& sheet = ActiveSheetModel();
  sheet.SheetGlobals->HPageBreaks.Clear();
  sheet.SheetGlobals->VPageBreaks.Clear();
}

void TXlsFile::AutoPageBreaks(std::int32_t percentOfUsedSheet, std::int32_t pageScale) {
  CheckOpen();
  TExcelFile::CheckRange(percentOfUsedSheet, 0, 100, TbnParam::PercentOfUsedSheet);
  TExcelFile::CheckRange(pageScale, 50, 100, TbnParam::PageScale);
  // Laying the sheet out on pages is the render engine's work; none is registered, and the
  // factory's services measure text but lay out no pages.
  (void)RenderFactory();
  throw ETabulonException(u"Laying a sheet out on pages for automatic page breaks is not supported yet.");
}

}  // namespace tabulon
