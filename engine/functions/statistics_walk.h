#pragma once
// The range visit the statistics share: the stored cells of a rectangle, sheet by sheet and row by
// row, up to the last stored row, hidden rows skipped and error cells ignored when the state asks.
#include <algorithm>
#include <cstdint>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/aggregate_policy.h"

namespace tabulon {

// visit(kind, value, errorCode) answers false to stop the walk.
template <class Visit>
void WalkStoredCells(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                     std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                     TCalcStack stack, Visit&& visit) {
  TBaseAggregate::OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    // Positions past the last stored row hold nothing.
    const std::int32_t lastRow = std::min(row2, xls.GetRowCount(sheet));
    for (std::int32_t row = row1; row <= lastRow; ++row) {
      if (SkipsRow(xls, state, sheet, row, col1)) continue;
      for (std::int32_t index = xls.ColToIndex(sheet, row, col2); index > 0; --index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0 || col > col2) continue;
        if (col < col1) break;
        TCellValueKind kind = TCellValueKind::Empty;
        std::int32_t errorCode = kNoError;
        const double x = xls.GetCellValueNumericAndRecalc(sheet, row, col, &state, stack, kind, errorCode);
        if (kind == TCellValueKind::Error && state.IgnoreErrors) continue;
        if (!visit(kind, x, errorCode)) return;
      }
    }
  }
}

}  // namespace tabulon
