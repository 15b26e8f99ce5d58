// A row's height, which the formula layer reads to leave hidden rows out of SUBTOTAL and AGGREGATE;
// the rest of the row and column family is in xls_file_rows.cpp and xls_file_row_col_ops.cpp.
#include "engine/api/xls_file.h"
#include "engine/model/sheet.h"

namespace tabulon {

std::int32_t TXlsFile::GetRowHeight(std::int32_t sheet, std::int32_t row, bool hiddenIsZero) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, 1);
  return SheetModel(sheet).GetRowHeight(row - 1, hiddenIsZero);
}

}  // namespace tabulon
