// Find and replace on the active sheet of the workbook object.
#include "engine/api/search_replace.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"

namespace tabulon {

TCellAddress TXlsFile::Find(const TCellValue& value, const TXlsCellRange& range, const TCellAddress& start,
                            bool byRows, bool caseInsensitive, bool searchInFormulas,
                            bool wholeCellContents) {
  CheckWorkbook();
  TSearch search(Get_OptionsDates1904(), value, caseInsensitive, searchInFormulas, wholeCellContents);
  TSearchAndReplace::Search(*this, range, start, byRows, search);
  return search.Found;
}

std::int32_t TXlsFile::Replace(const TCellValue& oldValue, const TCellValue& newValue,
                               const TXlsCellRange& range, bool caseInsensitive, bool searchInFormulas,
                               bool wholeCellContents, const std::function<void(TReplaceAction&)>& callback) {
  CheckWorkbook();
  // Every replacement is checked before the first is made: one that would change part of an array
  // formula or data table refuses them all.
  TReplace check(Get_OptionsDates1904(), oldValue, newValue, caseInsensitive, searchInFormulas,
                 wholeCellContents, {});
  const TCellList& cells = *ActiveSheetModel().Cells;
  check.CheckOnly([&cells](std::int32_t row, std::int32_t col, const TCellValue& value) {
    cells.CheckTakesBlocksWhole(TCellList::CellsWritten(row - 1, col - 1, value));
  });
  TSearchAndReplace::Search(*this, range, TCellAddress(), false, check);
  TReplace replace(Get_OptionsDates1904(), oldValue, newValue, caseInsensitive, searchInFormulas,
                   wholeCellContents, callback);
  TSearchAndReplace::Search(*this, range, TCellAddress(), false, replace);
  return replace.ReplaceCount;
}

}  // namespace tabulon
