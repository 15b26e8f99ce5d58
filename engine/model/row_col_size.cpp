/*
 * Passes questions about row and column sizes on to one sheet, turning 1-based numbers into the
 * sheet's 0-based ones on the way. Column defaults, the formula text setting and the cached font
 * are kept by the sheet's own parts, so a change made here shows to whoever else uses that sheet.
 * Only the scaling and the two corrections live in the object itself.
 */
#include "engine/model/row_col_size.h"

#include "engine/core/tbn_font.h"
#include "engine/model/col_info.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The interface counts from 1, the sheet from 0.
std::int32_t ZeroBased(std::int32_t index) { return rtl::CheckedSub<std::int32_t>(index, 1); }

}  // namespace

RowColSize::RowColSize(std::int32_t screenScaling, double heightCorrection, double widthCorrection,
                       TSheet& sheet)
    : sheet_(sheet),
      heightCorrection_(heightCorrection),
      widthCorrection_(widthCorrection),
      screenScaling_(screenScaling) {}

std::int32_t RowColSize::DefaultRowHeightVisual(bool useFontHeight) {
  return sheet_.VisualDefRowHeight(useFontHeight);
}

// Row 1 here asks the sheet about row 0.
bool RowColSize::IsEmptyRow(std::int32_t row) { return !sheet_.Cells->HasRow(ZeroBased(row)); }

std::int32_t RowColSize::GetRowHeight(std::int32_t row, bool hiddenIsZero) {
  return sheet_.GetRowHeight(ZeroBased(row), hiddenIsZero);
}

std::int32_t RowColSize::GetColWidth(std::int32_t col, bool hiddenIsZero) {
  return sheet_.GetColWidth(ZeroBased(col), hiddenIsZero);
}

// The cache sits in Globals, so it outlasts this object and another one over the same sheet finds
// it filled.
void RowColSize::GetCachedFont0(TCachedFontWidth& cache) { cache = sheet_.Globals->GetCachedFont0(); }

void RowColSize::SetCachedFont0(const TCachedFontWidth& cache) { sheet_.Globals->SetCachedFont0(cache); }

std::int32_t RowColSize::Get_DefaultColWidth() { return sheet_.Columns->Get_DefColWidth(); }

void RowColSize::Set_DefaultColWidth(std::int32_t value) { sheet_.Columns->Set_DefColWidth(value); }

// Window and Window2 can each be absent, so both are tested before the read.
bool RowColSize::Get_ShowFormulaText() {
  return sheet_.Window && sheet_.Window->Window2 && sheet_.Window->Window2->Get_ShowFormulaText();
}

void RowColSize::Set_ShowFormulaText(bool value) {
  if (sheet_.Window && sheet_.Window->Window2) sheet_.Window->Window2->Set_ShowFormulaText(value);
}

void RowColSize::Get_GetDefaultFont(TTbnFont& font) { font = sheet_.GetDefaultFont(); }

double RowColSize::ColMult() { return TExcelMetrics::ColMult(*this); }

}  // namespace tabulon
