// Find and replace on the active sheet of the workbook object.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/api/search_replace.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/format/number_format.h"
#include "engine/model/cell_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

// Finds a value on the active sheet, or replaces it, by handing a search or replace object to one
// shared walk over the range and reading the result off that object afterwards. A replace also
// carries a callback through which its list of replacements is tested against the cell list.
// During that test, shownAfterReplace_ points at a map of the texts the cells would show.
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
  TReplace replace(
      Get_OptionsDates1904(), oldValue, newValue, caseInsensitive, searchInFormulas, wholeCellContents,
      callback, [this](const std::vector<TReplacement>& replacements) { CheckReplacements(replacements); });
  TSearchAndReplace::Search(*this, range, TCellAddress(), false, replace);
  return replace.ReplaceCount;
}

void TXlsFile::CheckReplacements(const std::vector<TReplacement>& replacements) {
  const TCellList& cells = *ActiveSheetModel().Cells;
  TWorkbookGlobals& globals = workbook_->Globals();
  // The cells are gone through as they will be written: each formula reads the headers the plain
  // values written before it give their columns.
  std::unordered_map<std::int64_t, std::u16string> shown;
  // Clears the pointer on every way out, a throw included, because the map it points at is a local
  // of this call.
  struct TShownWhileChecking {
    const std::unordered_map<std::int64_t, std::u16string>*& slot;
    ~TShownWhileChecking() { slot = nullptr; }
  } const reading{shownAfterReplace_};
  shownAfterReplace_ = &shown;
  // Plain values go first and fill the map; the formulas of the second pass are then read with
  // those new texts in place.
  for (const bool formulas : {false, true})
    for (const TReplacement& r : replacements) {
      if (r.WrittenWithFormulas() != formulas) continue;
      TCellValue value = r.Value;
      std::u16string format;
      if (r.FromText) {
        TStringRead read = ReadString(r.Text, r.XF, {});
        value = r.Spanned(std::move(read.Value));
        format = std::move(read.Format);
      }
      // Replacements count rows and columns from 1, the cell list from 0.
      cells.CheckTakesBlocksWhole(TCellList::CellsWritten(r.Row - 1, r.Col - 1, value));
      if (value.IsFormula()) {
        // The formula is read only as a trial, so the reference and name entries it adds are taken
        // back whether the reading succeeds or throws.
        TFormulaEntriesMark entries(globals.Get_References(), globals.Get_Names());
        try {
          cells.ReadFormulaWritten(r.Row - 1, r.Col - 1, value);
        } catch (...) {
          entries.TakeBack();
          throw;
        }
        entries.TakeBack();
      } else {
        // A format found while reading the text wins over the one the XF names.
        shown[ShownCellKey(r.Row, r.Col)] =
            TTbnNumberFormat::FormatValue(value, format.empty() ? GetFormatString(r.XF) : format, this);
      }
    }
}

}  // namespace tabulon
