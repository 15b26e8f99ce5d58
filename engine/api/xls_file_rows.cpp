// Row and column visibility, which the delimited-text writer reads; the rest of the row and column
// family is still in xls_file_later.cpp.
#include "engine/api/xls_file.h"
#include "engine/model/sheet.h"

namespace tabulon {

bool TXlsFile::GetRowHidden(std::int32_t sheet, std::int32_t row) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, 1);
  return SheetModel(sheet).GetRowHidden(row - 1);
}

std::int32_t TXlsFile::GetColWidth(std::int32_t sheet, std::int32_t col, bool hiddenIsZero) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(1, col);
  return SheetModel(sheet).GetColWidth(col - 1, hiddenIsZero);
}

}  // namespace tabulon
