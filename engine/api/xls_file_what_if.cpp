// The data tables of the active sheet, listed for callers that walk them.
#include "engine/api/xls_file.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"

namespace tabulon {

std::vector<TCellAddress> TXlsFile::GetWhatIfTableList() {
  CheckWorkbook();
  return ActiveSheetModel().Cells->GetTables();
}

}  // namespace tabulon
