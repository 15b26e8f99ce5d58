// Range sort on the active sheet of the workbook object.
#include "engine/api/range_sort.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"

namespace tabulon {

void TXlsFile::Sort(const TXlsCellRange& range, bool byRows, std::span<const std::int32_t> keys,
                    std::span<const TSortOrder> orders, const ICellComparer* comparer,
                    std::int32_t adjustOtherSheets) {
  CheckWorkbook();
  TSortRange::Sort(*this, range, byRows, keys, orders, comparer, adjustOtherSheets == 0);
}

}  // namespace tabulon
