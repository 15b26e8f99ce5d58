// What formulas ask of the workbook's worksheet tables.
#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/name_reference_walk.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

// Each call builds a new definition from the table as it now stands and compares it with the one
// held for that table. While they are equal the held one is returned, so repeated calls give the
// same pointer. The pointer belongs to the workbook object, not to the caller; no workbook or an
// unknown name gives null.
const TTableDefinition* TXlsFile::GetTable(std::u16string_view name) {
  if (workbook_ == nullptr) return nullptr;
  TXlsxTable* table = nullptr;
  if (!workbook_->Globals().Get_TableCache().TryGetTable(name, table)) return nullptr;
  std::shared_ptr<TTableDefinition> definition = table->ToTableDefinition();
  // Indexing makes an empty entry the first time a table is asked for, so a null here means that
  // nothing has been handed out for it yet.
  std::shared_ptr<TTableDefinition>& held = tableDefinitions_[table];
  if (held != nullptr && held->Equals(definition.get())) return held.get();
  // A definition that no longer matches is set aside rather than freed, because a caller may still
  // hold the raw pointer an earlier call returned.
  if (held != nullptr) retiredTableDefinitions_.push_back(std::move(held));
  held = std::move(definition);
  return held.get();
}

// Sheets are 1-based outside, so a table on the sheet at index 0 answers 1. No workbook, an
// unknown name and a table whose sheet can't be found all answer -1.
std::int32_t TXlsFile::GetTableSheet(std::u16string_view name) {
  if (workbook_ == nullptr) return -1;
  TXlsxTable* table = nullptr;
  if (!workbook_->Globals().Get_TableCache().TryGetTable(name, table)) return -1;
  const std::int32_t index = workbook_->Sheets().FindSheetID(table->SheetGuid);
  return index < 0 ? -1 : index + 1;
}

// This lookup by cell throws nothing of its own for a sheet out of range: it answers an empty
// name, as it does for a sheet without a table list. The overload that takes an index checks its
// arguments and throws instead.
std::u16string TXlsFile::GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  if (workbook_ == nullptr || sheet < 1 || sheet > workbook_->Sheets().Get_Count()) return {};
  const TSheet* s = workbook_->Sheets().Get_Item(sheet - 1);
  return s->Tables == nullptr ? std::u16string() : s->Tables->FindTableName(row - 1, col - 1);
}

// ---------------------------------------------------------------- the interface's table operations

std::int32_t TXlsFile::Get_TableCountInWorkbook() {
  CheckWorkbook();
  return workbook_->Globals().Get_TableCache().Get_Count();
}

std::int32_t TXlsFile::Get_TableCountInSheet() { return ActiveSheetModel().Tables->Get_Count(); }

// The index is 1-based within the active sheet, so 0 and Get_Count() + 1 are both refused. Unlike
// the lookup by name, nothing is kept here: the caller shares ownership of the result.
std::shared_ptr<TTableDefinition> TXlsFile::GetTable(std::int32_t index) {
  TXlsxTableList& tables = *ActiveSheetModel().Tables;
  if (index < 1 || index > tables.Get_Count())
    TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 1, tables.Get_Count()});
  return tables.Get_Item(index - 1)->ToTableDefinition();
}

bool TXlsFile::HasTable(std::u16string_view name) {
  CheckWorkbook();
  return workbook_->Globals().Get_TableCache().Contains(name);
}

std::u16string TXlsFile::GetTableName(std::int32_t sheet, std::int32_t index) {
  CheckWorkbook();
  CheckSheet(sheet);
  TXlsxTableList& tables = *SheetModel(sheet).Tables;
  if (index < 1 || index > tables.Get_Count())
    TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 1, tables.Get_Count()});
  return tables.Get_Item(index - 1)->DisplayName;
}

// A cell outside the sheet's tables gives null, while a bad sheet, row or column is refused by the
// checks before the lookup.
std::shared_ptr<TTableDefinition> TXlsFile::GetTableAtCell(std::int32_t sheet, std::int32_t row,
                                                           std::int32_t col) {
  CheckWorkbook();
  CheckSheet(sheet);
  CheckRowAndCol(row, col);
  const TXlsxTable* table = SheetModel(sheet).Tables->FindTable(row - 1, col - 1);
  return table == nullptr ? nullptr : table->ToTableDefinition();
}

// A table has to be in two places: the sheet's list, which owns it, and the workbook's cache,
// through which the lookups by name find it. It starts with Id 0 and gets its number before it
// enters either.
void TXlsFile::AddTable(const TTableDefinition& definition) {
  TSheet& sheet = ActiveSheetModel();
  TXlsxTableCache& cache = workbook_->Globals().Get_TableCache();
  std::unique_ptr<TXlsxTable> table =
      TXlsxTable::FromTableDefinition(definition, 0, sheet.SheetGuid, *sheet.Cells);
  // Numbered once made: a table its header cells refuse takes no number.
  table->Id = cache.GetNextId();
  // Taken before the move, which leaves the pointer null; the cache then gets the object that the
  // sheet's list now owns.
  TXlsxTable& added = *table;
  sheet.Tables->AddTable(std::move(table));
  cache.Add(added);
}

// The table is found by definition.Name, so the definition must carry a name the cache already
// knows. An unknown name and a table whose sheet can't be found raise the same error.
void TXlsFile::SetTable(const TTableDefinition& definition) {
  CheckWorkbook();
  TXlsxTable* table = nullptr;
  if (!workbook_->Globals().Get_TableCache().TryGetTable(definition.Name, table))
    TTbnMessages::ThrowException(TbnErr{16}, {definition.Name});
  const std::int32_t sheet = workbook_->Sheets().FindSheetID(table->SheetGuid);
  if (sheet < 0) TTbnMessages::ThrowException(TbnErr{16}, {definition.Name});
  table->SetFromTableDefinition(definition, *workbook_->Sheets().Get_Item(sheet)->Cells);
}

void TXlsFile::DeleteTable(std::u16string_view name) {
  CheckWorkbook();
  TXlsxTableCache& cache = workbook_->Globals().Get_TableCache();
  TXlsxTable* table = nullptr;
  if (!cache.TryGetTable(name, table)) TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(name)});
  const std::int32_t sheet = workbook_->Sheets().FindSheetID(table->SheetGuid);
  if (sheet < 0) TTbnMessages::ThrowException(TbnErr{16}, {std::u16string(name)});
  // Formulas are released while the table still exists, since its definition is what their
  // references are resolved with. The index is 0-based here and ReleaseRefsTo takes a 1-based
  // sheet, hence the + 1.
  ReleaseRefsTo(*table, sheet + 1);
  workbook_->Sheets().Get_Item(sheet)->Tables->RemoveTable(name, &cache);
}

void TXlsFile::DeleteAllTablesInSheet() {
  TSheet& sheet = ActiveSheetModel();
  // References to each table are released before the list is cleared, because ReleaseRefsTo reads
  // the table it is given.
  for (std::int32_t i = 0; i < sheet.Tables->Get_Count(); ++i)
    ReleaseRefsTo(*sheet.Tables->Get_Item(i), activeSheet_);
  sheet.Tables->Clear(&workbook_->Globals().Get_TableCache());
}

void TXlsFile::ReleaseRefsTo(const TXlsxTable& table, std::int32_t sheet) {
  // The cells stay where they are: what read them through the table reads them directly, as before.
  const TTableRefRelease release(table.ToTableDefinition(), this, sheet,
                                 [this, sheet] { return AddSheetRef(sheet); });
  ReleaseTableRefs(*workbook_, release);
}

}  // namespace tabulon
