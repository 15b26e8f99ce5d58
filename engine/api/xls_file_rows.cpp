// Row and column visibility, which the delimited-text writer reads, and the row and column formats
// behind the format a cell shows; the rest of the row and column family is in xls_file_row_col_ops.cpp.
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

std::int32_t TXlsFile::GetRowFormat(std::int32_t sheet, std::int32_t row) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, 1);
  return SheetModel(sheet).GetRowFormat(row - 1);
}

std::int32_t TXlsFile::GetColFormat(std::int32_t sheet, std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(1, col);
  return SheetModel(sheet).GetColFormat(col - 1);
}

std::u16string TXlsFile::GetCellVisibleFormatDef(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  return GetFormatString(GetCellVisibleFormat(sheet, row, col));
}

}  // namespace tabulon
