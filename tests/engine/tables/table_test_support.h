/*
 * Builds the workbook that table tests run against and adds tables to it in one call. Positions
 * passed in are 1-based, as on the workbook object, while the sheet list behind it counts from 0.
 * A table is made from a definition and the sheet's current cells, so a test writes its header
 * texts before adding the table. The sheet's list then owns the table, and the cache is handed a
 * reference to that same object.
 */
#pragma once
// What the table tests share: a workbook whose sheets hold tables made from definitions, filed in
// the sheet's list and the workbook's cache as the workbook interface files them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabletest {

using namespace tabulon;

class TTableBook {
 public:
  explicit TTableBook(std::int32_t sheets = 1) { Xls.NewFile(sheets); }
  TXlsFile Xls;

  TWorkbookGlobals& Globals() { return Xls.Workbook().Globals(); }
  TXlsxTableCache& Cache() { return Globals().Get_TableCache(); }
  // The sheet list counts from 0, so sheet 1 is item 0. Nothing here checks the number, so the
  // sheet must exist.
  TSheet& Sheet(std::int32_t sheet = 1) { return *Xls.Workbook().Sheets().Get_Item(sheet - 1); }
  TXlsxTableList& Tables(std::int32_t sheet = 1) { return *Sheet(sheet).Tables; }
  const TCellList& Cells(std::int32_t sheet = 1) { return *Sheet(sheet).Cells; }

  // Texts across the 1-based row from the 1-based column.
  void Row(std::int32_t row, std::int32_t col, const std::vector<std::u16string>& texts,
           std::int32_t sheet = 1) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      Xls.SetCellValue(sheet, row, col + static_cast<std::int32_t>(i), TCellValue(texts[i]), -1);
  }

  // Every call makes a fresh definition, so a test can change one field before passing it to Add
  // without touching other tables.
  static std::shared_ptr<TTableDefinition> Definition(const std::u16string& name,
                                                      const TXlsCellRange& oneBased, bool header = true,
                                                      bool totals = false) {
    std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
    d->Name = name;
    d->Range = oneBased;
    d->HasHeaderRow = header;
    d->HasTotalsRow = totals;
    d->Style.Name = u"TableStyleMedium9";
    return d;
  }

  // A table over the 1-based range, filed as the workbook interface files it.
  TXlsxTable& Add(const TTableDefinition& d, std::int32_t sheet = 1) {
    std::unique_ptr<TXlsxTable> t =
        TXlsxTable::FromTableDefinition(d, Cache().GetNextId(), Sheet(sheet).SheetGuid, Cells(sheet));
    // The reference is taken before the move empties t. The table itself stays where it is on the
    // heap, so the reference holds for the cache and the caller as long as the list keeps the
    // table.
    TXlsxTable& ref = *t;
    Tables(sheet).AddTable(std::move(t));
    Cache().Add(ref);
    return ref;
  }
  TXlsxTable& Add(const std::u16string& name, const TXlsCellRange& oneBased, bool header = true,
                  bool totals = false, std::int32_t sheet = 1) {
    return Add(*Definition(name, oneBased, header, totals), sheet);
  }

  std::vector<std::u16string> ColumnNames(const TXlsxTable& t) {
    std::vector<std::u16string> r;
    for (std::int32_t i = 0; i < t.Columns->Get_Count(); ++i) r.push_back(t.Columns->Get_Item(i)->Name);
    return r;
  }
};

// Passes the four numbers on unchanged, so whether the range is 1-based or 0-based depends on
// where the caller uses it.
inline TXlsCellRange Range(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

}  // namespace tabletest
