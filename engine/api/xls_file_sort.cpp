// Range sort on the active sheet of the workbook object.
#include "engine/api/range_sort.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/model/sheet.h"

namespace tabulon {

void TXlsFile::Sort(const TXlsCellRange& range, bool byRows, std::span<const std::int32_t> keys,
                    std::span<const TSortOrder> orders, const ICellComparer* comparer,
                    std::int32_t adjustOtherSheets) {
  CheckWorkbook();
  // The scratch line the sort opens leaves a row record without cells when it closes; the sheet
  // must come back as long as it was, whether or not the sort went through.
  try {
    TSortRange::Sort(*this, range, byRows, keys, orders, comparer, adjustOtherSheets == 0);
  } catch (...) {
    ActiveSheetModel().DeleteEmptyRowRecords();
    throw;
  }
  ActiveSheetModel().DeleteEmptyRowRecords();
}

}  // namespace tabulon
