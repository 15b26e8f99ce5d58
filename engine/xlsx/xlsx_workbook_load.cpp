#include "engine/xlsx/xlsx_workbook_load.h"

#include "engine/core/tabulon_exception.h"

namespace tabulon {

void LoadWorkbookFromXlsx(TWorkbook&, rtl::TStream&, const TXlsxLoadOptions&) {
  throw ETabulonException(u"Reading XLSX files into a workbook is not supported yet.");
}

}  // namespace tabulon
