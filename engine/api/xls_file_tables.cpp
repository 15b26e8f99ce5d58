// What formulas ask of the workbook's worksheet tables.
#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

const TTableDefinition* TXlsFile::GetTable(std::u16string_view name) {
  if (workbook_ == nullptr) return nullptr;
  TXlsxTable* table = nullptr;
  if (!workbook_->Globals().Get_TableCache().TryGetTable(name, table)) return nullptr;
  std::shared_ptr<TTableDefinition> definition = table->ToTableDefinition();
  std::shared_ptr<TTableDefinition>& held = tableDefinitions_[table];
  if (held != nullptr && held->Equals(definition.get())) return held.get();
  if (held != nullptr) retiredTableDefinitions_.push_back(std::move(held));
  held = std::move(definition);
  return held.get();
}

std::int32_t TXlsFile::GetTableSheet(std::u16string_view name) {
  if (workbook_ == nullptr) return -1;
  TXlsxTable* table = nullptr;
  if (!workbook_->Globals().Get_TableCache().TryGetTable(name, table)) return -1;
  const std::int32_t index = workbook_->Sheets().FindSheetID(table->SheetGuid);
  return index < 0 ? -1 : index + 1;
}

std::u16string TXlsFile::GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  if (workbook_ == nullptr || sheet < 1 || sheet > workbook_->Sheets().Get_Count()) return {};
  const TSheet* s = workbook_->Sheets().Get_Item(sheet - 1);
  return s->Tables == nullptr ? std::u16string() : s->Tables->FindTableName(row - 1, col - 1);
}

}  // namespace tabulon
