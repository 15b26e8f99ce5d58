#include "engine/xlsx/xlsx_table_names.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/core/tbn_strings.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/data_validation.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"
#include "engine/xlsx/xlsx_table_part.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

// ---------------------------------------------------------------- reading the names first

namespace {

struct TTablePartName {
  std::u16string Uri;
  std::u16string Name;
};

// The display name on the root of the table part; false when the part has no table root.
bool ReadTableName(TOpenXmlReader& r, const std::u16string& uri, std::u16string& name) {
  bool found = false;
  r.PushPart();
  try {
    r.SelectMasterPartFromUri(uri, r.Namespaces().MainNamespace);
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.AtEndElement() && r.RecordLocalName() == u"table") {
      name = r.GetAttribute(u"displayName");
      found = true;
    }
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
  return found;
}

// The relationship ids the sheet part's tableParts element lists, in its order.
std::vector<std::u16string> ListedTableParts(TOpenXmlReader& r, const std::u16string& sheetUri) {
  std::vector<std::u16string> ids;
  r.PushPart();
  try {
    r.SelectMasterPartFromUri(sheetUri, r.Namespaces().MainNamespace);
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.AtEndElement())
      ForEachChildElement(r, [&](const std::u16string& name) {
        if (name == u"tableParts")
          ids = TXlsxTablePartReader::ReadTablePartList(r);
        else
          r.FinishTagAndIgnoreChildren();
      });
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
  return ids;
}

// The tables of one sheet part, each part once.
struct TSheetTables {
  std::u16string SheetUri;
  std::vector<TTablePartName> Tables;
};

// The table parts each sheet relates, in the order of its relationships. Parts the package lacks
// are left to the sheets' reads, which report them.
std::vector<TSheetTables> RelatedTables(TOpenXmlReader& r, const TXlsxWorkbookPart& part) {
  std::vector<TSheetTables> sheets;
  TPackageReader* package = r.Package();
  if (package == nullptr) return sheets;
  const std::u16string& workbook = r.WorkbookPartName();
  const TRelationshipDictionary& toSheets = package->GetRelations(workbook);
  for (const TXlsxSheetEntry& sheet : part.Sheets) {
    if (!toSheets.ContainsKey(sheet.RelationshipId)) continue;
    const TRelationship& toSheet = toSheets.GetItem(sheet.RelationshipId);
    if (!toSheet.LeadsToPart()) continue;
    TSheetTables tables{TOpenXmlManager::ResolvePartUri(workbook, toSheet.Target), {}};
    if (!package->PartExists(tables.SheetUri)) continue;
    for (const TRelationship& toTable :
         package->GetRelationshipsByType(tables.SheetUri, r.Namespaces().TableRelType)) {
      if (!toTable.LeadsToPart()) continue;
      TTablePartName table{TOpenXmlManager::ResolvePartUri(tables.SheetUri, toTable.Target), {}};
      if (std::any_of(tables.Tables.begin(), tables.Tables.end(),
                      [&](const TTablePartName& t) { return t.Uri == table.Uri; }))
        continue;
      if (package->PartExists(table.Uri) && ReadTableName(r, table.Uri, table.Name))
        tables.Tables.push_back(std::move(table));
    }
    if (!tables.Tables.empty()) sheets.push_back(std::move(tables));
  }
  return sheets;
}

// The sheet's tables in the order its tableParts element lists them, which is the sheet's own; the
// order of its relationships means nothing. A part related but not listed is no table of the sheet.
void PutInListedOrder(TOpenXmlReader& r, TSheetTables& sheet) {
  const TRelationshipDictionary& rels = r.Package()->GetRelations(sheet.SheetUri);
  std::vector<TTablePartName> listed;
  for (const std::u16string& id : ListedTableParts(r, sheet.SheetUri)) {
    if (!rels.ContainsKey(id)) continue;
    const std::u16string uri = TOpenXmlManager::ResolvePartUri(sheet.SheetUri, rels.GetItem(id).Target);
    const auto it = std::find_if(sheet.Tables.begin(), sheet.Tables.end(),
                                 [&](const TTablePartName& t) { return t.Uri == uri; });
    // None for a part not related as a table, or listed before.
    if (it == sheet.Tables.end()) continue;
    listed.push_back(std::move(*it));
    sheet.Tables.erase(it);
  }
  sheet.Tables = std::move(listed);
}

std::u16string RenameKey(std::u16string_view sheetUri, std::u16string_view partUri) {
  std::u16string key(sheetUri);
  key += u'\n';
  key += partUri;
  return key;
}

}  // namespace

void TXlsxTableNames::Read(TOpenXmlReader& r, const TXlsxWorkbookPart& part, TXlsxTableCache& cache) {
  renames_.clear();
  std::vector<TSheetTables> sheets = RelatedTables(r, part);
  // Which table keeps a name two of them have, and in which order the renamed ones are numbered,
  // follow each sheet's own order of tables. Reading it costs a pass over the sheet part, so it is
  // read only where a table of the sheet may lose its name.
  std::unordered_map<std::u16string, std::int32_t> uses;
  for (const TSheetTables& sheet : sheets)
    for (const TTablePartName& t : sheet.Tables) ++uses[TXlsxTableCache::Key(t.Name)];
  for (TSheetTables& sheet : sheets) {
    if (sheet.Tables.size() < 2) continue;
    const bool contested =
        std::any_of(sheet.Tables.begin(), sheet.Tables.end(), [&](const TTablePartName& t) {
          const std::u16string key = TXlsxTableCache::Key(t.Name);
          return !TXlsxTable::IsValidTableName(t.Name) || uses[key] > 1 || cache.DefinedNameHas(key);
        });
    if (contested) PutInListedOrder(r, sheet);
  }
  // A new name steps past every name the file gives a table, whichever table keeps it. Only what
  // the file defines holds a name: its tables and its defined names, which are all the workbook's
  // names before any formula is read.
  for (const TSheetTables& sheet : sheets)
    for (const TTablePartName& t : sheet.Tables) cache.Reserve(t.Name);
  std::unordered_set<std::u16string> kept;
  for (const TSheetTables& sheet : sheets)
    for (const TTablePartName& t : sheet.Tables) {
      const std::u16string key = TXlsxTableCache::Key(t.Name);
      const bool valid = TXlsxTable::IsValidTableName(t.Name);
      const bool clash = valid && (kept.contains(key) || cache.DefinedNameHas(key));
      if (valid && !clash) {
        kept.insert(key);
        continue;
      }
      std::u16string name = cache.GetFreeValidName(t.Name);
      cache.Reserve(name);
      renames_[RenameKey(sheet.SheetUri, t.Uri)] = TXlsxTableRename{std::move(name), clash};
    }
}

const TXlsxTableRename* TXlsxTableNames::Find(std::u16string_view sheetUri,
                                              std::u16string_view partUri) const {
  const auto it = renames_.find(RenameKey(sheetUri, partUri));
  return it == renames_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- every formula of the workbook

namespace {

void ForEachTextLink(TSheet& sheet, const std::function<void(TParsedTokenList&)>& visit) {
  if (sheet.ObjectDrawing == nullptr || !sheet.ObjectDrawing->HasRoot()) return;
  TEscherObjCache* objects = sheet.ObjectDrawing->Cache().Obj.get();
  if (objects == nullptr) return;
  for (std::int32_t i = 0; i < objects->Get_Count(); ++i) {
    const TEscherClientDataRecord* record = objects->Get_Item(i);
    TEscherContainerRecord* parent = record == nullptr ? nullptr : record->Get_Parent();
    TEscherSpContainerRecord* shape = parent == nullptr ? nullptr : parent->AsSpContainer();
    auto* opt = shape == nullptr ? nullptr : dynamic_cast<TEscherOPTRecord*>(shape->Opt);
    auto* txo = opt == nullptr ? nullptr : dynamic_cast<TTXO*>(opt->GetTXO());
    if (txo != nullptr && txo->Get_Tokens() != nullptr) visit(*txo->Get_Tokens());
  }
}

}  // namespace

void ForEachWorkbookFormula(
    TWorkbook& book, const std::function<void(TParsedTokenList&, const TWorkbookFormulaPlace&)>& visit) {
  TNameRecordList& names = book.Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (TNameRecord* name = names.Get_Item(i); name != nullptr && name->EvaluableTokens() != nullptr)
      visit(*name->EvaluableTokens(), {});
  TSheetList& sheets = book.Sheets();
  for (std::int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet& sheet = *sheets.Get_Item(s);
    TXlsxTableList* tables = sheet.Tables.get();
    const auto tableAt = [tables](std::int32_t row, std::int32_t col) {
      return tables == nullptr ? nullptr : tables->FindTable(row, col);
    };
    if (sheet.Cells != nullptr)
      if (auto* formulas = dynamic_cast<TCellFormulas*>(sheet.Cells->Get_Formulas()))
        for (TFormulaRecord* f = formulas->Get_FormulaCache().Get_First(); f != nullptr; f = f->NextFormula) {
          TXlsxTable* table = tableAt(f->Get_Row(), f->Get_Col());
          visit(f->Get_HeldTokens(), {&sheet, table, f});
          if (TArrayRecord* array = f->Get_ArrayRecord())
            visit(array->Get_Tokens(), {&sheet, table, nullptr});
        }
    if (sheet.ConditionalFormatList != nullptr)
      for (std::int32_t i = 0; i < sheet.ConditionalFormatList->Get_Count(); ++i) {
        const TConditionalFormatDXF& format = sheet.ConditionalFormatList->Get_Item(i);
        TXlsxTable* table =
            format.HasRanges() ? tableAt(format.AllRange().Top, format.AllRange().Left) : nullptr;
        format.ForEachFormula([&](TParsedTokenList& tokens) { visit(tokens, {&sheet, table, nullptr}); });
      }
    if (sheet.DataValidation != nullptr)
      for (std::int32_t i = 0; i < sheet.DataValidation->Count(); ++i) {
        TDataValidation& validation = sheet.DataValidation->Item(i);
        TXlsxTable* table = validation.IsEmpty()
                                ? nullptr
                                : tableAt(validation.FormulaBase().Row, validation.FormulaBase().Col);
        for (TParsedTokenList* tokens : {validation.FirstFormula.get(), validation.SecondFormula.get()})
          if (tokens != nullptr) visit(*tokens, {&sheet, table, nullptr});
      }
    for (std::int32_t t = 0; tables != nullptr && t < tables->Get_Count(); ++t) {
      TXlsxTable& table = *tables->Get_Item(t);
      for (std::int32_t c = 0; c < table.Columns->Get_Count(); ++c)
        for (TTableTotalFormula* f : {table.Columns->Get_Item(c)->CalculatedColumnFormula.get(),
                                      table.Columns->Get_Item(c)->TotalsRowFormula.get()})
          if (f != nullptr && f->Formula != nullptr) visit(*f->Formula, {&sheet, &table, nullptr});
    }
    ForEachTextLink(sheet, [&](TParsedTokenList& tokens) { visit(tokens, {&sheet, nullptr, nullptr}); });
  }
}

// ---------------------------------------------------------------- following the new names

void NameRenamedTables(TWorkbook& book) {
  TXlsxTableCache& cache = book.Globals().Get_TableCache();
  std::vector<TXlsxTable*> renamed;
  TSheetList& sheets = book.Sheets();
  for (std::int32_t s = 0; s < sheets.Get_Count(); ++s)
    if (const TXlsxTableList* tables = sheets.Get_Item(s)->Tables.get())
      for (std::int32_t t = 0; t < tables->Get_Count(); ++t)
        if (!tables->Get_Item(t)->NameInFile.empty()) renamed.push_back(tables->Get_Item(t));
  if (renamed.empty()) return;
  // An old name no table kept reads, wherever it is written, as the first table that had it.
  std::unordered_map<std::u16string, const TXlsxTable*> moved;
  for (const TXlsxTable* table : renamed)
    if (!cache.Contains(table->NameInFile)) moved.emplace(TXlsxTableCache::Key(table->NameInFile), table);
  const auto renameFor = [&moved](const TXlsxTable* holder) {
    return [&moved, holder](std::u16string& name) {
      if (name.empty()) return false;
      const std::u16string key = TXlsxTableCache::Key(name);
      // A table's own formulas, and those of its cells, name it however another kept its old name.
      if (holder != nullptr && !holder->NameInFile.empty() &&
          TXlsxTableCache::Key(holder->NameInFile) == key) {
        name = holder->DisplayName;
        return true;
      }
      const auto it = moved.find(key);
      if (it == moved.end()) return false;
      name = it->second->DisplayName;
      return true;
    };
  };
  ForEachWorkbookFormula(book, [&](TParsedTokenList& tokens, const TWorkbookFormulaPlace& place) {
    const auto rename = renameFor(place.Table);
    if (place.Cell != nullptr)
      place.Cell->RenameTables(rename);
    else
      RenameTableRefs(tokens, rename);
  });
  // A cache's source names a table or a defined name; one of a sheet is a defined name of it.
  const auto followSource = [&moved](TWorksheetSource& source) {
    if (source.Name.empty() || !source.Sheet.empty()) return;
    const auto it = moved.find(TXlsxTableCache::Key(source.Name));
    if (it != moved.end()) source.Name = it->second->DisplayName;
  };
  if (TXlsxPivotCacheList* caches = book.Globals().XlsxPivotCaches.get())
    for (std::int32_t i = 0; i < caches->Get_Count(); ++i)
      for (const auto& record : caches->Get_Item(i)->Records)
        if (auto* source = dynamic_cast<TCacheSourceRecord*>(record.get())) {
          if (source->WorksheetSource != nullptr) followSource(*source->WorksheetSource);
          if (source->Consolidation != nullptr)
            for (TRangeSet& set : source->Consolidation->RangeSets) followSource(set.Source);
        }
  for (TXlsxTable* table : renamed) table->NameInFile.clear();
}

}  // namespace tabulon
