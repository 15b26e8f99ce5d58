// Row and column outline, the selection, the scroll position, frozen panes and split windows of the
// active sheet.
#include <algorithm>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_window.h"
#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

namespace {

// Turns calls that count rows and columns from 1 into calls on a sheet model that counts from 0,
// adding the one back on the way out. Outline helpers serve both directions through a cols flag.
// Groups are not stored as objects: OutlineNodeAt recognises a node by comparing the levels of
// neighbouring lines, and the collapsing and expanding walks step from that node towards its
// detail, backwards when summaries follow the detail and forwards otherwise. Hidden state and the
// collapsed bit are kept separately on the sheet. Selection, scroll and pane methods reach the
// sheet's window through ModelledWindow, which may refuse.
constexpr std::int32_t kRowCollapsed = 0x10;
// The collapsed bit sits in a different place for columns than for rows, so the two masks cannot
// be swapped; the helpers pick one by the cols flag.
constexpr std::int32_t kColCollapsed = 0x1000;

// Accepts 1 up to one past the sheet limit, so a position of Max_Rows() + 1 passes and Max_Rows()
// + 2 throws. Callers run it before the position is turned into a zero-based index.
void CheckOutlinePosition(bool cols, std::int32_t position) {
  if (cols) {
    if (position < 1 || position > TTbnConsts::Max_Columns() + 1)
      TTbnMessages::ThrowException(TbnErr{4}, {position});
  } else if (position < 1 || position > TTbnConsts::Max_Rows() + 1) {
    TTbnMessages::ThrowException(TbnErr{3}, {position});
  }
}

bool OutlineCollapsedAt(TSheet& sheet, bool cols, std::int32_t position) {
  return cols ? (sheet.GetColOptions(position - 1) & kColCollapsed) != 0
              : (sheet.GetRowOptions(position - 1) & kRowCollapsed) != 0;
}

// Reports only whether the line is hidden, which is independent of the collapsed bit: a line can
// be hidden without being a collapsed node.
bool OutlineHiddenAt(TSheet& sheet, bool cols, std::int32_t position) {
  return cols ? sheet.GetColHidden(position - 1) : sheet.GetRowHidden(position - 1);
}

// Makes one line visible. With clearCollapsed the mask removes just the collapsed bit and keeps
// the other options of the line; without it, a nested node keeps its mark, which ExpandGroup reads
// afterwards to decide whether to open that group.
void ShowOutlineLine(TSheet& sheet, bool cols, std::int32_t position, bool clearCollapsed) {
  if (cols) {
    if (clearCollapsed) sheet.SetColOptions(position - 1, sheet.GetColOptions(position - 1) & ~kColCollapsed);
    sheet.SetColHidden(position - 1, false);
  } else {
    if (clearCollapsed) sheet.SetRowOptions(position - 1, sheet.GetRowOptions(position - 1) & ~kRowCollapsed);
    sheet.SetRowHidden(position - 1, false);
  }
}

// Views a caller kept by hand are written in place of the window: changes would be lost on saving.
TWindow& ModelledWindow(TSheet& sheet) {
  // The test comes before the window is handed out, so a refused call has changed nothing in it.
  if (sheet.XlsxKeep != nullptr && sheet.XlsxKeep->Slot(TXlsxSheetSlot::SheetViews) != nullptr)
    throw ETabulonException(
        u"Selections and panes of a sheet kept as read from an Open XML file are not supported yet.");
  return *sheet.Window;
}

}  // namespace

// --- levels ---

std::int32_t TXlsFile::OutlineLevelAt(bool cols, std::int32_t position) {
  TSheet& sheet = ActiveSheetModel();
  return cols ? sheet.GetColOutlineLevel(position - 1) : sheet.GetRowOutlineLevel(position - 1);
}

// The last used position, which bounds the walks below so that they do not run on to the sheet
// limit.
std::int32_t TXlsFile::OutlineUsedCount(bool cols) { return cols ? Get_ColCount() : Get_RowCount(); }

std::int32_t TXlsFile::GetRowOutlineLevel(std::int32_t row) {
  CheckWorkbook();
  CheckOutlinePosition(false, row);
  return OutlineLevelAt(false, row);
}

std::int32_t TXlsFile::GetColOutlineLevel(std::int32_t col) {
  CheckWorkbook();
  CheckOutlinePosition(true, col);
  return OutlineLevelAt(true, col);
}

// Rows are written one by one, so a firstRow greater than lastRow passes the checks and changes
// nothing. The level must lie in 0 to 7, where 0 means outside any group.
void TXlsFile::SetRowOutlineLevel(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level) {
  CheckWorkbook();
  CheckOutlinePosition(false, firstRow);
  CheckOutlinePosition(false, lastRow);
  CheckRange(level, 0, 7, TbnParam::OutlineLevel);
  TSheet& sheet = ActiveSheetModel();
  for (std::int32_t row = firstRow; row <= lastRow; ++row) sheet.SetRowOutlineLevel(row - 1, level);
}

void TXlsFile::SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level) {
  CheckWorkbook();
  CheckOutlinePosition(true, firstCol);
  CheckOutlinePosition(true, lastCol);
  CheckRange(level, 0, 7, TbnParam::OutlineLevel);
  // The sheet takes the columns as one span, so a reversed span is dropped here, matching the row
  // version, whose loop simply does not run.
  if (firstCol > lastCol) return;
  ActiveSheetModel().SetColOutlineLevel(firstCol - 1, lastCol - 1, level);
}

// --- nodes ---

bool TXlsFile::OutlineNodeAt(bool cols, std::int32_t position) {
  const bool after = cols ? Get_OutlineSummaryColsRightToDetail() : Get_OutlineSummaryRowsBelowDetail();
  if (after) return position >= 3 && OutlineLevelAt(cols, position) < OutlineLevelAt(cols, position - 1);
  return position >= 2 && OutlineLevelAt(cols, position) < OutlineLevelAt(cols, position + 1);
}

bool TXlsFile::IsOutlineNodeRow(std::int32_t row) {
  CheckWorkbook();
  CheckOutlinePosition(false, row);
  return OutlineNodeAt(false, row);
}

bool TXlsFile::IsOutlineNodeCol(std::int32_t col) {
  CheckWorkbook();
  CheckOutlinePosition(true, col);
  return OutlineNodeAt(true, col);
}

// Judges by what is visible and not by the collapsed bit: the group counts as collapsed when no
// line of it is shown. The walk starts beside the node and ends at the first visible line (false),
// or at a line of the node's level or lower, or at the edge of the used rows (true).
bool TXlsFile::IsOutlineNodeCollapsedRow(std::int32_t row) {
  CheckWorkbook();
  CheckOutlinePosition(false, row);
  if (!OutlineNodeAt(false, row)) return false;
  const std::int32_t step = Get_OutlineSummaryRowsBelowDetail() ? -1 : 1;
  const std::int32_t level = OutlineLevelAt(false, row);
  TSheet& sheet = ActiveSheetModel();
  for (std::int32_t r = row + step; r >= 1 && r <= OutlineUsedCount(false); r += step) {
    // This test has to precede the hidden test, since a line at this level lies outside the group
    // and its visibility must not count.
    if (OutlineLevelAt(false, r) <= level) return true;
    if (!OutlineHiddenAt(sheet, false, r)) return false;
  }
  return true;
}

// Works as the row version does, with the direction taken from the setting for summary columns.
bool TXlsFile::IsOutlineNodeCollapsedCol(std::int32_t col) {
  CheckWorkbook();
  CheckOutlinePosition(true, col);
  if (!OutlineNodeAt(true, col)) return false;
  const std::int32_t step = Get_OutlineSummaryColsRightToDetail() ? -1 : 1;
  const std::int32_t level = OutlineLevelAt(true, col);
  TSheet& sheet = ActiveSheetModel();
  for (std::int32_t c = col + step; c >= 1 && c <= OutlineUsedCount(true); c += step) {
    if (OutlineLevelAt(true, c) <= level) return true;
    if (!OutlineHiddenAt(sheet, true, c)) return false;
  }
  return true;
}

// --- collapsing ---

void TXlsFile::CollapseOutline(bool cols, std::int32_t level, std::int32_t collapseMode, std::int32_t first,
                               std::int32_t last) {
  CheckWorkbook();
  // Levels run from 0 to 7, so 8 is one past the deepest. An out-of-range level is pulled in
  // instead of being refused, unlike the positions, which throw.
  level = std::clamp(level, 1, 8);
  CheckOutlinePosition(cols, first);
  CheckOutlinePosition(cols, last);
  // Cuts the walk to lines in use: asking for 1 to 1000 on a sheet with 20 used rows visits 20. If
  // first lies past the used lines, nothing happens.
  last = std::min(last, OutlineUsedCount(cols));
  TSheet& sheet = ActiveSheetModel();
  for (std::int32_t p = first; p <= last; ++p) {
    // Node status depends on neighbouring levels, which the sheet's own update is not asked to
    // work out, so it is passed along for each line.
    const bool node = OutlineNodeAt(cols, p);
    if (cols)
      sheet.CollapseCols(p - 1, level, collapseMode, node);
    else
      sheet.CollapseRows(p - 1, level, collapseMode, node);
  }
}

void TXlsFile::CollapseOutlineRows(std::int32_t level, std::int32_t collapseMode, std::int32_t firstRow,
                                   std::int32_t lastRow) {
  CollapseOutline(false, level, collapseMode, firstRow, lastRow);
}

void TXlsFile::CollapseOutlineCols(std::int32_t level, std::int32_t collapseMode, std::int32_t firstCol,
                                   std::int32_t lastCol) {
  CollapseOutline(true, level, collapseMode, firstCol, lastCol);
}

// Walks one group from its node and returns the first position beyond it. With summaries before
// the detail and rows 2 to 7 at levels 0, 1, 2, 2, 1, 0, starting at row 2 shows row 3, recurses
// from node 3 over rows 4 and 5, resumes at row 6 and returns 7. If row 3 is marked collapsed,
// rows 4 and 5 are stepped over and stay as they were.
std::int32_t TXlsFile::ExpandGroup(bool cols, bool summariesAfter, bool visible, std::int32_t position,
                                   std::int32_t level) {
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t step = summariesAfter ? -1 : 1;
  // With visible false the call changes nothing and serves only to find where the group ends.
  if (visible) ShowOutlineLine(sheet, cols, position, true);
  position += step;
  const std::int32_t used = OutlineUsedCount(cols);
  while (position >= 1 && position <= used) {
    const std::int32_t at = OutlineLevelAt(cols, position);
    if (at <= level) break;
    if (at == level + 1) {
      if (visible) ShowOutlineLine(sheet, cols, position, false);
      position += step;
      continue;
    }
    // A deeper line opens a group nested under the line one step back, its node.
    const std::int32_t node = position - step;
    // Passing at - 1 as the level means the nested call takes in at least the current line, even
    // where levels jump by more than one, so the loop always moves on. Once visible is false it
    // stays false for deeper groups.
    position =
        ExpandGroup(cols, summariesAfter, visible && !OutlineCollapsedAt(sheet, cols, node), node, at - 1);
  }
  return position;
}

// Does nothing when the position is not a node. Expanding goes through ExpandGroup, which leaves
// nested collapsed groups closed; collapsing passes the node and its detail to the sheet with a
// threshold one above the node's level.
void TXlsFile::CollapseOutlineNode(bool cols, std::int32_t position, bool collapse) {
  CheckWorkbook();
  CheckOutlinePosition(cols, position);
  if (!OutlineNodeAt(cols, position)) return;
  const bool after = cols ? Get_OutlineSummaryColsRightToDetail() : Get_OutlineSummaryRowsBelowDetail();
  const std::int32_t level = OutlineLevelAt(cols, position);
  if (!collapse) {
    ExpandGroup(cols, after, true, position, level);
    return;
  }
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t step = after ? -1 : 1;
  const std::int32_t used = OutlineUsedCount(cols);
  for (std::int32_t p = position; p >= 1; p += step) {
    // The used bound applies only when walking forwards. Walking backwards, the node itself may
    // lie past the last used line, and stopping there would leave its detail untouched.
    if (!after && p > used) break;
    // The node is exempt because its own level equals the limit and would end the walk at once.
    if (p != position && OutlineLevelAt(cols, p) <= level) break;
    const bool node = OutlineNodeAt(cols, p);
    if (cols)
      sheet.CollapseCols(p - 1, level + 1, 0, node);
    else
      sheet.CollapseRows(p - 1, level + 1, 0, node);
  }
  // The update leaves a node of level 0 alone, yet its group is collapsed all the same.
  if (level == 0) {
    // The bit is added with an OR so that the other options of the line survive.
    if (cols)
      sheet.SetColOptions(position - 1, sheet.GetColOptions(position - 1) | kColCollapsed);
    else
      sheet.SetRowOptions(position - 1, sheet.GetRowOptions(position - 1) | kRowCollapsed);
  }
}

void TXlsFile::CollapseOutlineNodeRow(std::int32_t row, bool collapse) {
  CollapseOutlineNode(false, row, collapse);
}

void TXlsFile::CollapseOutlineNodeCol(std::int32_t col, bool collapse) {
  CollapseOutlineNode(true, col, collapse);
}

// --- selection and panes ---

void TXlsFile::SelectCells(std::span<const TXlsCellRange> ranges) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  std::vector<TXlsCellRange> selection;
  // An empty list selects the first cell, since the window is given at least one range.
  if (ranges.empty()) selection.push_back(TXlsCellRange::Create(0, 0, 0, 0));
  for (const TXlsCellRange& r : ranges) {
    if (r.IsNull()) TTbnMessages::ThrowException(TbnErr{28}, {std::u16string()});
    CheckRowAndCol(r.Top, r.Left);
    CheckRowAndCol(r.Bottom, r.Right);
    selection.push_back(TXlsCellRange::Create(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
  }
  TWindow& window = ModelledWindow(sheet);
  window.Selection.Select(window.GetActivePaneForSelection(), selection, -1, -1, 0);
}

std::vector<TXlsCellRange> TXlsFile::GetSelectedCells() {
  CheckWorkbook();
  TWindow& window = ModelledWindow(ActiveSheetModel());
  const std::vector<TXlsCellRange> selection =
      window.Selection.GetSelection(window.GetActivePaneForSelection());
  std::vector<TXlsCellRange> result;
  // A pane without a stored selection reports the first cell, mirroring what SelectCells does with
  // an empty list.
  if (selection.empty()) result.push_back(TXlsCellRange::Create(1, 1, 1, 1));
  for (const TXlsCellRange& r : selection) {
    if (r.IsNull()) TTbnMessages::ThrowException(TbnErr{28}, {std::u16string()});
    result.push_back(TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1));
  }
  return result;
}

// Scrolls the pane that is active for selection; GetWindowScroll reads from that same pane, so the
// two agree while the active pane does not change.
void TXlsFile::ScrollWindow(std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  TWindow& window = ModelledWindow(ActiveSheetModel());
  window.ScrollWindow(window.GetActivePaneForSelection(), row - 1, col - 1);
}

TCellAddress TXlsFile::GetWindowScroll() {
  CheckWorkbook();
  TWindow& window = ModelledWindow(ActiveSheetModel());
  const TCellAddress scroll = window.GetWindowScroll(window.GetActivePaneForSelection());
  return TCellAddress::Create(scroll.Row + 1, scroll.Col + 1);
}

// The cell is the first one that stays unfrozen: row 3, column 2 becomes 2 and 1, the numbers of
// frozen rows and columns. An empty address passes 0 and 0, which removes the freeze, and row 1,
// column 1 comes to the same.
void TXlsFile::FreezePanes(const TCellAddress& topLeftCell) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  if (!topLeftCell.HasValue()) {
    ModelledWindow(sheet).FreezePanes(0, 0);
    return;
  }
  CheckRowAndCol(topLeftCell.Row, topLeftCell.Col);
  ModelledWindow(sheet).FreezePanes(topLeftCell.Row - 1, topLeftCell.Col - 1);
}

TCellAddress TXlsFile::GetFrozenPanes() {
  CheckWorkbook();
  const TCellAddress frozen = ModelledWindow(ActiveSheetModel()).GetFrozenPanes();
  // Nothing frozen is reported as an empty address. With only two rows frozen the result is row 3,
  // column 1, so it can be handed back to FreezePanes.
  if (frozen.Row == 0 && frozen.Col == 0) return TCellAddress::Empty();
  return TCellAddress::Create(frozen.Row + 1, frozen.Col + 1);
}

// Offsets are not cell positions, so they go through without the shift by one, both here and in
// GetSplitWindow.
void TXlsFile::SplitWindow(std::int32_t xOffset, std::int32_t yOffset) {
  CheckWorkbook();
  ModelledWindow(ActiveSheetModel()).SplitWindow(xOffset, yOffset);
}

std::pair<std::int32_t, std::int32_t> TXlsFile::GetSplitWindow() {
  CheckWorkbook();
  return ModelledWindow(ActiveSheetModel()).GetSplitWindow();
}

}  // namespace tabulon
