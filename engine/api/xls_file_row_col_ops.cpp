// Merged cells, row and column formats, options, sizes, hidden flags and autofit of the active sheet.
#include <algorithm>

#include "engine/api/xls_file.h"
#include "engine/core/core_errors.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/cell_autofit.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/merged_cells.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

// Checks the workbook and the 1-based coordinates of a call, then passes 0-based ones on to the
// model of the active sheet. Several getters leave the coordinate check to overloads that take a
// sheet number, to which they pass activeSheet_. The public setters of height, width and hidden
// state, and the autofits of the active sheet, follow one order: CheckObjectSizesFollow, the
// change, RestoreObjectSizes. These autofits also recalculate before they measure. The two OfSheet
// helpers do the fitting itself and rely on their callers for the checks.
void CheckAutofitCol(std::int32_t col) {
  if (col < 1 || col > TTbnConsts::Max_Columns() + 1) TTbnMessages::ThrowException(TbnErr{4}, {col});
}

}  // namespace

// Worksheet objects keep their coordinates through RestoreObjectCoords; the records kept in
// TSheet::Drawing (a chart sheet's) have no model to move them yet.
void TXlsFile::CheckObjectSizesFollow() {
  // Callers run this before they touch a size, so a refusal leaves every row and column as it was.
  if (ActiveSheetModel().Drawing.Get_Count() > 0)
    throw ETabulonException(
        u"Changing row and column sizes of a sheet with drawing objects is not supported yet.");
}

// Has to come after the model holds the new sizes, since the objects are put back against them.
// Autofit calls it once at the end, not once per row or column.
void TXlsFile::RestoreObjectSizes() { ActiveSheetModel().RestoreObjectCoords(); }

// --- merged cells ---

TXlsCellRange TXlsFile::CellMergedBounds(std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  // The model counts from 0 both ways, so the answer is shifted back edge by edge. Cell (5, 3) is
  // asked for as (4, 2), and a model range of (4, 2) to (5, 3) is returned as (5, 3) to (6, 4).
  const TXlsCellRange r = ActiveSheetModel().CellMergedBounds(row - 1, col - 1);
  return TXlsCellRange::Create(r.Top + 1, r.Left + 1, r.Bottom + 1, r.Right + 1);
}

void TXlsFile::MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                          std::int32_t lastCol) {
  CheckWorkbook();
  CheckRowAndCol(firstRow, firstCol);
  CheckRowAndCol(lastRow, lastCol);
  // The corners were checked one at a time, not against each other, so a reversed pair reaches the
  // model in the order given.
  ActiveSheetModel().MergeCells(firstRow - 1, firstCol - 1, lastRow - 1, lastCol - 1);
}

void TXlsFile::UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                            std::int32_t lastCol) {
  CheckWorkbook();
  CheckRowAndCol(firstRow, firstCol);
  CheckRowAndCol(lastRow, lastCol);
  ActiveSheetModel().UnMergeCells(firstRow - 1, firstCol - 1, lastRow - 1, lastCol - 1);
}

void TXlsFile::UnMergeAllCellsInRange(const TXlsCellRange& range) {
  CheckWorkbook();
  CheckRowAndCol(range.Top, range.Left);
  CheckRowAndCol(range.Bottom, range.Right);
  // A shifted copy goes to the model; the caller's range stays 1-based.
  ActiveSheetModel().UnMergeAllCellsInRange(
      TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1), true);
}

TXlsCellRange TXlsFile::CellMergedList(std::int32_t index) {
  CheckWorkbook();
  TSheet& sheet = ActiveSheetModel();
  // The index runs from 1 to the number of merged ranges, while the model takes it from 0.
  CheckRange(index, 1, sheet.CellMergedListCount(), TbnParam::CellMergedIndex);
  return sheet.CellMergedList(index - 1);
}

// Uses index as a cursor: it holds how many ranges have been walked so far, over all entries of
// the merged list. Start with 0 and pass the same variable back until a null range is returned. A
// negative value starts from the beginning.
TXlsCellRange TXlsFile::CellMergedNext(std::int32_t row, std::int32_t col, std::int32_t& index) {
  CheckWorkbook();
  CheckRowAndCol(row, col);
  const TSheet& sheet = ActiveSheetModel();
  const TMergedCellsList& merged = *sheet.MergedCells;
  // The place as the sheet walks it: the entry, and the range inside it.
  std::int32_t place = std::max(index, 0);
  std::int32_t entry = 0;
  std::int32_t inEntry = place;
  // Splits the running count into an entry and a position inside it. With entries of 2 and 4
  // ranges, an index of 3 passes the first entry and becomes entry 1, position 1, which is the
  // second range of the second entry. Entries with no ranges are passed over too.
  while (entry < merged.Count() && inEntry >= merged.Item(entry).MergedCount()) {
    inEntry -= merged.Item(entry).MergedCount();
    ++entry;
  }
  for (;;) {
    // The loop changes neither inEntry nor entry itself; it depends on this call to move them on
    // to the next range.
    const TXlsCellRange range = sheet.CellMergedNext(inEntry, entry);
    if (range.IsNull()) {
      // The cursor also moves past the ranges that did not match, so a further call does not look
      // at them again.
      index = place;
      return range;
    }
    // Counted before the test, so that on a match index already stands behind the returned range.
    // Counted later, a caller's loop would get the same range again and again.
    ++place;
    // The row must lie inside the range, but only the right edge is compared with col. For col 3,
    // a range over columns 2 to 4 matches and so does one over 5 to 7, while 1 to 2 is passed
    // over.
    if (range.Top <= row && range.Bottom >= row && range.Right >= col) {
      index = place;
      return range;
    }
  }
}

// --- rows and columns ---

bool TXlsFile::IsEmptyRow(std::int32_t row) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  // What counts is the number of entries in the row's cell list. A row past the end of the list
  // counts 0 and so is empty too.
  return ColCountInRow(row) == 0;
}

bool TXlsFile::IsNotFormattedCol(std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  return !ActiveSheetModel().HasCol(col - 1);
}

std::int32_t TXlsFile::GetRowFormat(std::int32_t row) {
  CheckWorkbook();
  // The row is checked by the overload that takes a sheet.
  return GetRowFormat(activeSheet_, row);
}

void TXlsFile::SetRowFormat(std::int32_t row, std::int32_t XF, bool resetCells) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  ActiveSheetModel().SetRowFormat(row - 1, XF, resetCells);
}

void TXlsFile::SetRowFormat(std::int32_t row, const TTbnApplyFormat& apply, const TTbnFormat& format,
                            bool formatCells) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  // Starts from the format the row has now and lets apply bring in the chosen parts of the new
  // one, so the rest of the row's format survives.
  TTbnFormat rowFormat = GetFormat(GetRowFormat(row));
  apply.Apply(rowFormat, format);
  // The last argument is false because the existing cells are not to be reset to the row's format;
  // the loop below changes them one by one when formatCells asks for it.
  ActiveSheetModel().SetRowFormat(row - 1, AddFormat(rowFormat), false);
  if (!formatCells) return;
  const std::int32_t count = ColCountInRow(row);
  // Goes over the entries the row has, from the last to the first, with the count taken once
  // before any cell is changed. Columns without a cell are not visited.
  for (std::int32_t i = count; i >= 1; --i) {
    const std::int32_t col = ColFromIndex(activeSheet_, row, i);
    // Each cell gets the caller's format and apply, not the combined rowFormat. That way it keeps
    // its own settings where apply leaves them out, instead of taking over the row's.
    SetCellFormat(row, col, row, col, format, apply, false);
  }
}

std::int32_t TXlsFile::GetColFormat(std::int32_t col) {
  CheckWorkbook();
  return GetColFormat(activeSheet_, col);
}

void TXlsFile::SetColFormat(std::int32_t col, std::int32_t XF, bool resetCells) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  ActiveSheetModel().SetColFormat(col - 1, XF, resetCells);
}

void TXlsFile::SetColFormat(std::int32_t firstCol, std::int32_t lastCol, std::int32_t XF, bool resetCells) {
  CheckWorkbook();
  CheckRowAndCol(1, firstCol);
  CheckRowAndCol(1, lastCol);
  ActiveSheetModel().SetColFormat(firstCol - 1, lastCol - 1, XF, resetCells);
}

void TXlsFile::SetColFormat(std::int32_t col, const TTbnApplyFormat& apply, const TTbnFormat& format,
                            bool formatCells) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  // The same combination as for a row: the column's present format is the base, and apply decides
  // what changes in it.
  TTbnFormat colFormat = GetFormat(GetColFormat(col));
  apply.Apply(colFormat, format);
  ActiveSheetModel().SetColFormat(col - 1, AddFormat(colFormat), false);
  if (!formatCells) return;
  const TCellList& cells = *ActiveSheetModel().Cells;
  // There is no list of cells by column, so each row of the cell list is searched for one. Rows
  // past the end of the list hold no cells and need no visit.
  for (std::int32_t row = 1; row <= cells.Get_Count(); ++row) {
    std::int32_t index = 0;
    // Only a cell that is found is formatted, so the call does not fill the column with new cells.
    // The position returned in index is not needed.
    if (cells.Get_Item(row - 1).Find(col - 1, index)) SetCellFormat(row, col, row, col, format, apply, false);
  }
}

std::int32_t TXlsFile::GetRowOptions(std::int32_t row) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  return ActiveSheetModel().GetRowOptions(row - 1);
}

void TXlsFile::SetRowOptions(std::int32_t row, std::int32_t options) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  ActiveSheetModel().SetRowOptions(row - 1, options);
}

std::int32_t TXlsFile::GetColOptions(std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  return ActiveSheetModel().GetColOptions(col - 1);
}

void TXlsFile::SetColOptions(std::int32_t col, std::int32_t options) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  ActiveSheetModel().SetColOptions(col - 1, options);
}

std::int32_t TXlsFile::GetRowHeight(std::int32_t row) {
  CheckWorkbook();
  // With hiddenIsZero false, a hidden row is not reported as 0 because of being hidden.
  return GetRowHeight(activeSheet_, row, false);
}

void TXlsFile::SetRowHeight(std::int32_t row, std::int32_t height) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  CheckObjectSizesFollow();
  ActiveSheetModel().SetRowHeight(row - 1, height);
  RestoreObjectSizes();
}

std::int32_t TXlsFile::GetColWidth(std::int32_t col) { return GetColWidth(col, false); }

std::int32_t TXlsFile::GetColWidth(std::int32_t col, bool hiddenIsZero) {
  CheckWorkbook();
  return GetColWidth(activeSheet_, col, hiddenIsZero);
}

void TXlsFile::SetColWidth(std::int32_t col, std::int32_t width) { SetColWidth(col, col, width); }

void TXlsFile::SetColWidth(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width) {
  CheckWorkbook();
  CheckRowAndCol(1, firstCol);
  CheckRowAndCol(1, lastCol);
  CheckObjectSizesFollow();
  // Both bounds are inclusive: columns 2 to 4 are passed on as 1 to 3, and a single column comes
  // in with the same bound twice.
  ActiveSheetModel().SetColWidth(firstCol - 1, lastCol - 1, width);
  RestoreObjectSizes();
}

// Has no workbook or coordinate check and does nothing about drawing objects, so the caller must
// see to all of these. The column is still 1-based.
void TXlsFile::SetColWidthInternal(std::int32_t col, std::int32_t width) {
  ActiveSheetModel().SetColWidth(col - 1, width);
}

std::int32_t TXlsFile::DefaultRowHeightVisual() {
  CheckWorkbook();
  return ActiveSheetModel().VisualDefRowHeight(true);
}

bool TXlsFile::GetRowHidden(std::int32_t row) {
  CheckWorkbook();
  return GetRowHidden(activeSheet_, row);
}

void TXlsFile::SetRowHidden(std::int32_t row, bool hidden) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  // Hiding or showing a row changes the space above what lies below it, so objects are handled as
  // for a change of height.
  CheckObjectSizesFollow();
  ActiveSheetModel().SetRowHidden(row - 1, hidden);
  RestoreObjectSizes();
}

bool TXlsFile::GetColHidden(std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  return ActiveSheetModel().GetColHidden(col - 1);
}

void TXlsFile::SetColHidden(std::int32_t col, bool hidden) { SetColHidden(col, col, hidden); }

void TXlsFile::SetColHidden(std::int32_t firstCol, std::int32_t lastCol, bool hidden) {
  CheckWorkbook();
  CheckRowAndCol(1, firstCol);
  CheckRowAndCol(1, lastCol);
  // Checked for the whole span at once, before the first column changes.
  CheckObjectSizesFollow();
  ActiveSheetModel().SetColHidden(firstCol - 1, lastCol - 1, hidden);
  RestoreObjectSizes();
}

bool TXlsFile::GetAutoRowHeight(std::int32_t row) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  return ActiveSheetModel().Cells->IsAutoRowHeight(row - 1);
}

void TXlsFile::SetAutoRowHeight(std::int32_t row, bool automatic) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  ActiveSheetModel().Cells->AutoRowHeight(row - 1, automatic);
}

std::int32_t TXlsFile::ColCountInRow(std::int32_t row) {
  CheckWorkbook();
  return ColCountInRow(activeSheet_, row);
}

std::int32_t TXlsFile::ColCountInRow(std::int32_t sheet, std::int32_t row) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, 1);
  const TCellList& cells = *SheetModel(sheet).Cells;
  // A row past the end of the list is a normal case, not an error. With 10 rows in the list, row
  // 10 reads item 9 and row 11 returns 0.
  if (row > cells.Get_Count()) return 0;
  return cells.Get_Item(row - 1).Count();
}

std::int32_t TXlsFile::ColFromIndex(std::int32_t row, std::int32_t index) {
  CheckWorkbook();
  return ColFromIndex(activeSheet_, row, index);
}

std::int32_t TXlsFile::ColToIndex(std::int32_t row, std::int32_t col) {
  CheckWorkbook();
  return ColToIndex(activeSheet_, row, col);
}

void TXlsFile::CopyColFormats(std::int32_t sourceFirstCol, std::int32_t sourceLastCol, std::int32_t destCol) {
  CheckWorkbook();
  CheckRowAndCol(1, sourceFirstCol);
  CheckRowAndCol(1, sourceLastCol);
  CheckRowAndCol(1, destCol);
  // A reversed source block copies nothing. The test comes after the coordinate checks, so a
  // column out of range still throws.
  if (sourceLastCol < sourceFirstCol) return;
  // The workbook is both source and target. The columns become 0-based and the last argument is a
  // count: source columns 3 to 5 are passed as start 2 and count 3.
  ActiveSheetModel().Columns->CopyColBlock(*this, *this, activeSheet_, sourceFirstCol - 1, destCol - 1,
                                           sourceLastCol - sourceFirstCol + 1);
}

std::vector<TColumnBlock> TXlsFile::GetColumnBlocks(std::int32_t sheet, std::int32_t first,
                                                    std::int32_t last) {
  CheckWorkbook();
  CheckSheet(sheet);
  // Unlike the sheet number, first and last are not checked here; they are 1-based and only
  // shifted.
  return SheetModel(sheet).Columns->GetColumnBlocks(first - 1, last - 1);
}

// --- autofit ---

void TXlsFile::AutofitRowsOfSheet(std::int32_t sheet, std::int32_t firstRow, std::int32_t lastRow,
                                  bool fitCustomRows, bool keepAutomatic, bool markedOnly, double adjustment,
                                  std::int32_t adjustmentFixed, std::int32_t minHeight,
                                  std::int32_t maxHeight, std::int32_t mergedMode) {
  // Makes no check and does not recalculate: AutofitRow, AutofitRowsOnWorkbook and
  // AutofitMarkedRowsAndCols do that first. It takes a sheet number because the workbook-wide call
  // fits sheets other than the active one.
  TSheet& model = SheetModel(sheet);
  RowColSize metrics(screenScaling_, heightCorrection_, widthCorrection_, model);
  const TAutofitSheetContext context{this, sheet, &model, cellMarginFactor_};
  // Rows become 0-based here, while the sheet number in the context stays 1-based. With markedOnly
  // true, the fit is meant for the rows noted by MarkRowForAutofit.
  TCellAutofit::RecalcRowHeights(context, model, metrics, 0, -1, firstRow - 1, lastRow - 1, fitCustomRows,
                                 keepAutomatic, markedOnly,
                                 {adjustment, adjustmentFixed, minHeight, maxHeight}, mergedMode);
}

void TXlsFile::AutofitColsOfSheet(std::int32_t firstCol, std::int32_t lastCol, bool ignoreStrings,
                                  bool markedOnly, double adjustment, std::int32_t adjustmentFixed,
                                  std::int32_t minWidth, std::int32_t maxWidth, std::int32_t mergedMode) {
  // The counterpart for columns, tied to the active sheet; the callers have done the checks and
  // the recalculation.
  TSheet& model = ActiveSheetModel();
  RowColSize metrics(screenScaling_, heightCorrection_, widthCorrection_, model);
  const TAutofitSheetContext context{this, activeSheet_, &model, cellMarginFactor_};
  TCellAutofit::RecalcColWidths(context, model, metrics, 0, -1, firstCol - 1, lastCol - 1, ignoreStrings,
                                markedOnly, {adjustment, adjustmentFixed, minWidth, maxWidth}, mergedMode);
}

void TXlsFile::AutofitRow(std::int32_t firstRow, std::int32_t lastRow, bool fitCustomRows, bool keepAutomatic,
                          double adjustment, std::int32_t adjustmentFixed, std::int32_t minHeight,
                          std::int32_t maxHeight, std::int32_t mergedMode) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckRowAndCol(firstRow, 1);
  CheckRowAndCol(lastRow, 1);
  CheckObjectSizesFollow();
  // Formula results must be current before they are measured, or a row would be fitted to an
  // outdated text.
  Recalc(false);
  AutofitRowsOfSheet(activeSheet_, firstRow, lastRow, fitCustomRows, keepAutomatic, false, adjustment,
                     adjustmentFixed, minHeight, maxHeight, mergedMode);
  RestoreObjectSizes();
}

void TXlsFile::AutofitCol(std::int32_t firstCol, std::int32_t lastCol, bool ignoreStrings, double adjustment,
                          std::int32_t adjustmentFixed, std::int32_t minWidth, std::int32_t maxWidth,
                          std::int32_t mergedMode) {
  CheckWorkbook();
  CheckActiveSheet();
  // Columns have their own check here: 1 to Max_Columns() + 1 is accepted, and anything else
  // throws with the column number as its argument.
  CheckAutofitCol(firstCol);
  CheckAutofitCol(lastCol);
  CheckObjectSizesFollow();
  Recalc(false);
  AutofitColsOfSheet(firstCol, lastCol, ignoreStrings, false, adjustment, adjustmentFixed, minWidth, maxWidth,
                     mergedMode);
  RestoreObjectSizes();
}

void TXlsFile::AutofitRowsOnWorkbook(bool fitCustomRows, bool keepAutomatic, double adjustment,
                                     std::int32_t adjustmentFixed, std::int32_t minHeight,
                                     std::int32_t maxHeight, std::int32_t mergedMode) {
  CheckWorkbook();
  // One recalculation serves all sheets, so it stands outside the loop.
  Recalc(false);
  const std::int32_t count = Get_SheetCount();
  for (std::int32_t sheet = 1; sheet <= count; ++sheet) {
    // Sheets of another kind, such as chart sheets, are passed over.
    if (SheetModel(sheet).Get_SheetType() != kWorksheetKind) continue;
    // Covers the full height of a sheet: the upper bound is 1-based and becomes Max_Rows() again
    // when the helper shifts it.
    AutofitRowsOfSheet(sheet, 1, TTbnConsts::Max_Rows() + 1, fitCustomRows, keepAutomatic, false, adjustment,
                       adjustmentFixed, minHeight, maxHeight, mergedMode);
  }
}

TClientAnchor TXlsFile::AutofitComment(const TRichString& text, double ratio, bool keepSize,
                                       double heightFactor, double extraHeight, const TClientAnchor& anchor) {
  CheckWorkbook();
  CheckActiveSheet();
  TSheet& model = ActiveSheetModel();
  RowColSize metrics(screenScaling_, heightCorrection_, widthCorrection_, model);
  const TAutofitSheetContext context{this, activeSheet_, &model, cellMarginFactor_};
  const TRowHeightCalc calc(*model.Globals);
  // Returns the computed anchor; the one passed in is const and stays as it was, so the caller has
  // to put the result to use.
  return calc.CalcCommentHeight(context, metrics, text, ratio, keepSize, heightFactor, extraHeight, anchor);
}

void TXlsFile::MarkRowForAutofit(std::int32_t row, bool autofit, double adjustment,
                                 std::int32_t adjustmentFixed, std::int32_t minHeight, std::int32_t maxHeight,
                                 bool isMerged) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  // Only notes the request with its adjustment and limits in the cell list. The height is not
  // fitted until AutofitMarkedRowsAndCols runs.
  ActiveSheetModel().Cells->MarkRowForAutofit(row - 1, autofit, adjustment, adjustmentFixed, minHeight,
                                              maxHeight, isMerged);
}

void TXlsFile::MarkColForAutofit(std::int32_t col, bool autofit, double adjustment,
                                 std::int32_t adjustmentFixed, std::int32_t minWidth, std::int32_t maxWidth,
                                 bool isMerged) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  // Kept with the column records, whereas the marks for rows are kept in the cell list.
  ActiveSheetModel().Columns->MarkColForAutofit(col - 1, autofit, adjustment, adjustmentFixed, minWidth,
                                                maxWidth, isMerged);
}

bool TXlsFile::IsRowMarkedForAutofit(std::int32_t row) {
  CheckWorkbook();
  CheckRowAndCol(row, 1);
  return ActiveSheetModel().Cells->IsRowMarkedForAutofit(row - 1);
}

bool TXlsFile::IsColMarkedForAutofit(std::int32_t col) {
  CheckWorkbook();
  CheckRowAndCol(1, col);
  return ActiveSheetModel().Columns->IsColMarkedForAutofit(col - 1);
}

void TXlsFile::AutofitMarkedRowsAndCols(bool keepAutomatic, bool ignoreStrings, double adjustment,
                                        std::int32_t adjustmentFixed, std::int32_t minHeight,
                                        std::int32_t maxHeight, std::int32_t minWidth, std::int32_t maxWidth,
                                        std::int32_t mergedMode) {
  CheckWorkbook();
  CheckActiveSheet();
  CheckObjectSizesFollow();
  Recalc(false);
  const std::int32_t rows = Get_RowCount();
  // Without rows the range would be 1 to 0, which the model would get as 0 to -1. The two literal
  // flags set fitCustomRows and markedOnly, so custom heights are included but only marked rows
  // are meant.
  if (rows > 0)
    AutofitRowsOfSheet(activeSheet_, 1, rows, true, keepAutomatic, true, adjustment, adjustmentFixed,
                       minHeight, maxHeight, mergedMode);
  const std::int32_t cols = Get_ColCountOnlyData();
  if (cols > 0)
    AutofitColsOfSheet(1, cols, ignoreStrings, true, adjustment, adjustmentFixed, minWidth, maxWidth,
                       mergedMode);
  // One pass at the end covers both the rows and the columns.
  RestoreObjectSizes();
}

}  // namespace tabulon
