/*
 * Fills the start-of-reading event data with the workbook's sheet names, asked for by 1-based
 * index, and preselects the first sheet if there is one.
 */
#include "engine/core/virtual_cell_events.h"

#include "engine/core/excel_file.h"

namespace tabulon {

TVirtualCellStartReadingEventArgs::TVirtualCellStartReadingEventArgs(TExcelFile& workbook) {
  const std::int32_t count = workbook.Get_SheetCount();
  SheetNames.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::int32_t i = 1; i <= count; ++i) SheetNames.push_back(workbook.GetSheetName(i));
  if (!SheetNames.empty()) NextSheet = SheetNames.front();
}

}  // namespace tabulon
