// Custom table styles, the public tokens of a cell's formula and the web add-in task panes, through
// the workbook interface.
#include <memory>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/public_token_convert.h"
#include "engine/formula/public_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/table_styles.h"

namespace tabulon {

namespace {

// Indexes are 1-based. With a count of 0 every index throws, and the error reports the allowed
// limits.
void CheckStyleIndex(std::int32_t index, std::int32_t count) {
  if (index < 1 || index > count) TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 1, count});
}

}  // namespace

std::int32_t TXlsFile::Get_CustomTableStyleCount() {
  CheckWorkbook();
  return workbook_->Globals().Get_XlsxTableStyles().Get_Count();
}

// The workbook's DXF list is passed along because the elements of a table style refer to it for
// their formatting.
std::shared_ptr<ICustomTableStyle> TXlsFile::GetCustomTableStyle(const std::u16string& name) {
  CheckWorkbook();
  const TWorkbookGlobals& g = workbook_->Globals();
  return g.Get_XlsxTableStyles().GetTableStyle(name, g.Get_DXFs());
}

// Same as the lookup by name, but the index is checked first and then shifted to the list's zero
// base: 1 is the first style.
std::shared_ptr<ICustomTableStyle> TXlsFile::GetCustomTableStyle(std::int32_t index) {
  CheckWorkbook();
  const TWorkbookGlobals& g = workbook_->Globals();
  CheckStyleIndex(index, g.Get_XlsxTableStyles().Get_Count());
  return g.Get_XlsxTableStyles().GetTableStyle(index - 1, g.Get_DXFs());
}

bool TXlsFile::HasCustomTableStyle(const std::u16string& name) {
  CheckWorkbook();
  return workbook_->Globals().Get_XlsxTableStyles().ContainsName(name);
}

void TXlsFile::SetCustomTableStyle(const std::u16string& name, const ICustomTableStyle& definition) {
  CheckWorkbook();
  TWorkbookGlobals& g = workbook_->Globals();
  // The definition may carry another name and belongs to the caller, so the name is put on a copy.
  // The name argument always decides under which name the style is stored.
  const TCustomTableStylePtr named = definition.Clone();
  named->Set_Name(name);
  g.Get_XlsxTableStyles().SetTableStyle(*named, g.Get_DXFs());
}

void TXlsFile::RenameCustomTableStyle(const std::u16string& oldName, const std::u16string& newName) {
  CheckWorkbook();
  workbook_->Globals().Get_XlsxTableStyles().Rename(oldName, newName);
}

// Removing a style moves the later ones down by one, so a loop that deletes several by index
// should run from the highest to the lowest.
void TXlsFile::DeleteCustomTableStyle(std::int32_t index) {
  CheckWorkbook();
  TXlsxTableStyleRecordList& styles = workbook_->Globals().Get_XlsxTableStyles();
  CheckStyleIndex(index, styles.Get_Count());
  styles.RemoveAt(index - 1);
}

void TXlsFile::DeleteCustomTableStyle(const std::u16string& name) {
  CheckWorkbook();
  workbook_->Globals().Get_XlsxTableStyles().Remove(name);
}

void TXlsFile::DeleteAllCustomTableStylesInWorkbook() {
  CheckWorkbook();
  workbook_->Globals().Get_XlsxTableStyles().Clear();
}

std::shared_ptr<ITokenList> TXlsFile::GetFormulaTokens(std::int32_t sheet, std::int32_t row,
                                                       std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  // The cell store counts from zero: row 1, column 1 is asked for as 0, 0. The row and column are
  // checked beforehand in their 1-based form.
  std::unique_ptr<TParsedTokenList> tokens = SheetModel(sheet).Cells->GetTokens(this, row - 1, col - 1);
  // A cell for which the store has no tokens gives a null pointer, not an empty list, so callers
  // must test the result before using it.
  if (tokens == nullptr) return nullptr;
  std::shared_ptr<ITokenList> result;
  TFormulaConverterInternalToToken::Convert(this, *tokens, result);
  return result;
}

void TXlsFile::SetFormulaTokens(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                const ITokenList& tokens) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  // The cell store takes formulas as text: the tokens go in through the text they stand for.
  std::unique_ptr<TParsedTokenList> parsed = TFormulaConverterTokenToInternal::Convert(this, tokens);
  // The text is built for the target cell, since relative references depend on where the formula
  // stands. Row 3, column 2 goes in as 2, 1 here, while SetCellValue below takes 3, 2. Both
  // conversions end before the cell is touched, so tokens that fail to convert leave its old
  // content in place.
  const std::u16string text =
      TFormulaConvertInternalToText::AsString(*parsed, row - 1, col - 1, this, TFormulaTextOptions());
  SetCellValue(sheet, row, col, TCellValue(TFormula::Create(text)), -1);
}

bool TXlsFile::HasWebAddinTaskPanes() {
  CheckWorkbook();
  // The holder of kept parts is optional. A workbook without one simply has no task panes, and
  // asking does not create it.
  const TKeptPackageParts* kept = workbook_->Globals().KeptPackageParts.get();
  return kept != nullptr && !kept->WebAddinTaskPanes.empty();
}

void TXlsFile::RemoveWebAddinTaskPanes() {
  CheckWorkbook();
  // Empties only the list of task panes and leaves the holder and whatever else it keeps. Without
  // a holder there is nothing to do, so the call can be repeated.
  if (TKeptPackageParts* kept = workbook_->Globals().KeptPackageParts.get()) kept->WebAddinTaskPanes.clear();
}

}  // namespace tabulon
