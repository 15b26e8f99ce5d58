#include "engine/formula/formula_bounds.h"

#include <algorithm>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"

namespace tabulon {

void TFormulaBounds::AddSheets(std::int32_t first, std::int32_t last) {
  if (last < first) return;
  AddSheet(first);
  AddSheet(last);
}

void TFormulaBounds::Widen(std::int32_t& first, std::int32_t& last, std::int32_t value) {
  // The never-skip mark is kept: it says more than any sheet.
  if (&first == &FirstSheet && Unbounded()) return;
  if (first == -1) {
    first = last = value;
    return;
  }
  first = std::min(first, value);
  last = std::max(last, value);
}

bool TFormulaBounds::OutBounds(const TXlsCellRange& range, const TSheetInfo& sheetInfo, std::int32_t rowCount,
                               std::int32_t colCount) const {
  if (Unbounded()) return false;
  if (sheetInfo.InsSheet != sheetInfo.SourceFormulaSheet) {
    if (FirstSheet == -1 || sheetInfo.InsSheet < FirstSheet || sheetInfo.InsSheet > LastSheet) return true;
  }
  if (colCount == 0) return range.Top > LastRow || range.Left > LastCol || range.Right < FirstCol;
  if (rowCount == 0) return range.Left > LastCol || range.Top > LastRow || range.Bottom < FirstRow;
  return false;
}

}  // namespace tabulon
