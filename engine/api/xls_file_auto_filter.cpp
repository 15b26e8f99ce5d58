// The autofilter of the active sheet through the workbook object: the sheet's arrows, the drop-downs
// of its drawing and its _FilterDatabase name kept in step.
#include "engine/api/xls_file.h"

#include <algorithm>

#include "engine/core/cell_range.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/auto_filter.h"
#include "engine/model/filter_database_names.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

namespace {

// A drawing still held as the records it was read from cannot take new objects.
IFilterDropDowns* FilterDropDownsOf(TSheet& sheet) {
  if (sheet.Drawing.Get_Count() > 0) return nullptr;
  return sheet.ObjectDrawing.get();
}

}  // namespace

void TXlsFile::SetAutoFilter(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
  TSheet& sheet = ActiveSheetModel();
  CheckRowAndCol(row, firstCol);
  CheckRowAndCol(row, lastCol);
  TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  sheet.SetAutoFilter(&names, FilterDropDownsOf(sheet), activeSheet_ - 1, row - 1, firstCol - 1, lastCol - 1);
}

void TXlsFile::RemoveAutoFilter() {
  TSheet& sheet = ActiveSheetModel();
  sheet.RemoveAutoFilter(FilterDropDownsOf(sheet));
}

bool TXlsFile::HasAutoFilter() {
  const TSheet& sheet = ActiveSheetModel();
  return sheet.HasAutoFilter();
}

bool TXlsFile::HasAutoFilter(std::int32_t row, std::int32_t col) {
  const TSheet& sheet = ActiveSheetModel();
  CheckRowAndCol(row, col);
  const TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  return sheet.HasAutoFilter(names, activeSheet_ - 1, row - 1, col - 1);
}

TXlsCellRange TXlsFile::GetAutoFilterRange() {
  const TSheet& sheet = ActiveSheetModel();
  const TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  const TXlsCellRange range = sheet.GetAutoFilterRange(names, activeSheet_ - 1);
  return range.IsNull() ? range : range.Inc();
}

void TXlsFile::KeepAutoFilter(std::int32_t sheetIndex, const TXlsCellRange& range) {
  TSheet& sheet = SheetModel(sheetIndex);
  // Without arrows there is nothing to keep in step, and the drawing is left alone.
  if (!sheet.HasAutoFilter()) return;
  TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  sheet.AddNewAutoFilters(&names, FilterDropDownsOf(sheet), sheetIndex - 1, range.Top, range.Bottom,
                          range.Left, range.Right, true);
}

void TXlsFile::CopyAutoFilter(TSheet& from, TXlsFile& source, std::int32_t sourceSheet,
                              const TXlsCellRange& sourceRange, std::int32_t rowOffset,
                              std::int32_t colOffset) {
  TSheet& to = ActiveSheetModel();
  if (to.HasAutoFilter() || !from.HasAutoFilter()) return;
  const TXlsCellRange filter = from.GetAutoFilterRange(
      TFilterDatabaseNames(source.Workbook().Globals().Get_Names(), source), sourceSheet - 1);
  // Only a filter the copy took whole: its header cells are what it filters by.
  if (filter.IsNull() || !sourceRange.Contains(filter.Top, filter.Left) ||
      !sourceRange.Contains(filter.Bottom, filter.Right))
    return;
  const TXlsCellRange landed = filter.Offset(filter.Top + rowOffset, filter.Left + colOffset);
  TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  to.SetAutoFilter(&names, FilterDropDownsOf(to), activeSheet_ - 1, landed.Top, landed.Left, landed.Right);
  names.SetFilterDatabaseRange(activeSheet_ - 1, landed);
  // The criteria count from the filter's first column, so they hold where it landed.
  TSheetInfo info(activeSheet_ - 1, sourceSheet - 1, activeSheet_ - 1, &source.Workbook().Globals(),
                  &workbook_->Globals(), &from, &to, false);
  if (from.SortAndFilter->AutoFilter != nullptr)
    to.SortAndFilter->AutoFilter = from.SortAndFilter->AutoFilter->Clone(&info);
}

void TXlsFile::CheckAutofilters(const TXlsCellRange& range) {
  TSheet& sheet = ActiveSheetModel();
  if (!sheet.HasAutoFilter()) return;
  TFilterDatabaseNames names(workbook_->Globals().Get_Names(), *this);
  const TXlsCellRange filter = sheet.GetAutoFilterRange(names, activeSheet_ - 1);
  TAutoFilter& autoFilter = *sheet.SortAndFilter->AutoFilter;
  const std::int32_t left = std::max(filter.Left, range.Left);
  const std::int32_t right = std::min(filter.Right, range.Right);
  if (filter.IsNull() || filter.Top < range.Top || filter.Top > range.Bottom || left > right) {
    autoFilter.Clear();
    return;
  }
  // The criteria count from the filter's first column: those of the columns cut off go.
  if (right < filter.Right) autoFilter.ShiftColumns(right - filter.Left + 1, right - filter.Right);
  if (left > filter.Left) autoFilter.ShiftColumns(0, filter.Left - left);
  const TXlsCellRange fitted =
      TXlsCellRange::Create(filter.Top, left, std::min(filter.Bottom, range.Bottom), right);
  if (autoFilter.ArrowCount > 0) autoFilter.ArrowCount = fitted.ColCount();
  names.SetFilterDatabaseRange(activeSheet_ - 1, fitted);
}

}  // namespace tabulon
