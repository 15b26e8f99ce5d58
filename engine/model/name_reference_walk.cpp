/*
 * Walks the formulas of a workbook with one TDeletedRanges, to find the defined names in use, to
 * renumber name references after deletions, or to rewrite references to tables that are going
 * away. TWorkbookNameWalker drives the walk: the names' own formulas, then the sheets outside a
 * given span, then the pivot caches. FindUnreferencedRanges must run before names are deleted, and
 * the object it returns is what a later renumbering walk takes. Token lists can be shared, so each
 * walk remembers which it has visited. ReleaseTableRefs first converts references whose row is
 * known and leaves the remainder to the general walk.
 */
#include "engine/model/name_reference_walk.h"

#include <unordered_set>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/core/address.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/array_record.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/data_validation.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

namespace {

// Each list once: a shared formula's tokens are held by every cell of it.
class TListsOnce {
 public:
  explicit TListsOnce(TDeletedRanges& deleted) : deleted_(deleted) {}
  // A null list is skipped. A list must not be renumbered twice: with name 2 deleted, a reference
  // to name 5 becomes 4, and a second pass over the same tokens would make it 3.
  void Walk(TParsedTokenList* tokens) {
    if (tokens != nullptr && seen_.insert(tokens).second)
      TTokenManipulator::UpdateDeletedRanges(*tokens, deleted_);
  }

 private:
  TDeletedRanges& deleted_;
  // Keyed by address, so no list may be freed while this object is in use: a new list at the same
  // address would be passed over.
  std::unordered_set<const TParsedTokenList*> seen_;
};

// Only the names given are lost; every other table is left as it is.
class TLostTables final : public ITableNameMap {
 public:
  explicit TLostTables(const std::vector<std::u16string>& displayNames) {
    for (const std::u16string& name : displayNames) lost_.insert(String_FoldCase(name));
  }
  // Answers -1 for a lost table and 0 for any other. The name is folded as the stored ones were,
  // so letter case makes no difference.
  std::int32_t GetId(std::u16string_view tableName) override {
    return lost_.contains(String_FoldCase(tableName)) ? -1 : 0;
  }
  std::u16string FindCopiedTo(std::u16string_view tableName) override { return std::u16string(tableName); }

 private:
  std::unordered_set<std::u16string> lost_;
};

// sheetIndex is 0-based and the message counts from 1: index 0 is reported as sheet 1.
[[noreturn]] void RaiseKept(std::int32_t sheetIndex, const char16_t* what) {
  throw ETabulonException(u"Finding the defined names used by " + std::u16string(what) + u" of sheet " +
                          IntToString(sheetIndex + 1) + u", kept as read, is not supported yet.");
}

}  // namespace

// Cell, validation and conditional format formulas go through one TListsOnce, so a list shared
// between them is still handled once. Tables and the chart definition run their own walk and do
// not see that set.
void UpdateSheetDeletedNames(TSheet& sheet, TDeletedRanges& deleted) {
  TListsOnce lists(deleted);
  if (auto* formulas = dynamic_cast<TCellFormulas*>(sheet.Cells->Get_Formulas())) {
    for (TFormulaRecord* f = formulas->Get_FormulaCache().Get_First(); f != nullptr; f = f->NextFormula) {
      lists.Walk(&f->Get_HeldTokens());
      // An array formula's tokens sit in its array record, apart from the tokens the cell holds,
      // so both lists are walked.
      if (f->Get_ArrayRecord() != nullptr) lists.Walk(&f->Get_ArrayRecord()->Get_Tokens());
    }
  }
  if (sheet.DataValidation != nullptr) {
    for (std::int32_t i = 0; i < sheet.DataValidation->Count(); ++i) {
      TDataValidation& v = sheet.DataValidation->Item(i);
      lists.Walk(v.FirstFormula.get());
      lists.Walk(v.SecondFormula.get());
    }
  }
  if (sheet.ConditionalFormatList != nullptr) {
    const TConditionalFormatDXFList& cfs = *sheet.ConditionalFormatList;
    for (std::int32_t i = 0; i < cfs.Get_Count(); ++i) {
      for (const auto& rule : cfs.Get_Item(i).Rules) {
        lists.Walk(rule->Formula1.get());
        lists.Walk(rule->Formula2.get());
      }
    }
  }
  if (sheet.Tables != nullptr) sheet.Tables->UpdateDeletedRanges(deleted);
  if (sheet.ChartDef != nullptr) sheet.ChartDef->UpdateDeletedRanges(deleted);
}

// Throws at the first kind of content found that the walk cannot reach. Going on would report
// names used only there as unused, or leave their numbers stale after a deletion.
void CheckNamesWalkable(const TSheet& sheet, std::int32_t sheetIndex) {
  // A chart sheet's data links are walked through its chart definition.
  if (sheet.Get_SheetType() == kChartSheetKind && sheet.ChartDef == nullptr)
    RaiseKept(sheetIndex, u"the chart");
  if (sheet.Drawing.Get_Count() > 0) RaiseKept(sheetIndex, u"the drawing objects");
  // Without kept Open XML parts there is nothing more to check. Below, a filled slot alone is
  // enough to refuse; its content is not searched for names.
  if (sheet.XlsxKeep == nullptr) return;
  const TXlsxSheetKeep& keep = *sheet.XlsxKeep;
  if (keep.Slot(TXlsxSheetSlot::ConditionalFormatting) != nullptr)
    RaiseKept(sheetIndex, u"the conditional formats");
  if (keep.Slot(TXlsxSheetSlot::DataValidations) != nullptr) RaiseKept(sheetIndex, u"the data validations");
  if (keep.Slot(TXlsxSheetSlot::Drawing) != nullptr) RaiseKept(sheetIndex, u"the drawing objects");
  if (keep.Slot(TXlsxSheetSlot::TableParts) != nullptr) RaiseKept(sheetIndex, u"the tables");
}

TWorkbookNameWalker::TWorkbookNameWalker(TWorkbook& workbook) : workbook_(workbook) {}
TWorkbookNameWalker::~TWorkbookNameWalker() = default;

// An empty list clears the map, so later walks leave structured references alone and
// WalkLostTables returns at once.
void TWorkbookNameWalker::SetLostTables(std::vector<std::u16string> displayNames) {
  lostTables_ = displayNames.empty() ? nullptr : std::make_unique<TLostTables>(displayNames);
}

std::unique_ptr<TDeletedRanges> TWorkbookNameWalker::FindUnreferencedRanges(std::int32_t firstSheet,
                                                                            std::int32_t count) {
  TSheetList& sheets = workbook_.Sheets();
  // The sheets are all checked before any formula is touched, because the walk can already rewrite
  // references to lost tables. Sheets inside the span are exempt: with firstSheet 2 and count 3,
  // indexes 2, 3 and 4 are not checked.
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    if (i < firstSheet || i >= firstSheet + count) CheckNamesWalkable(*sheets.Get_Item(i), i);
  }
  TWorkbookGlobals& globals = workbook_.Globals();
  auto deleted = std::make_unique<TDeletedRanges>(globals.Get_Names().Get_Count(), &globals.Get_References(),
                                                  &globals.Get_Names());
  // Borrowed from this walker: the result must not be used for a walk after the walker is gone or
  // SetLostTables has been called again.
  deleted->Tables = lostTables_.get();
  UpdateDeletedRanges(firstSheet, count, *deleted);
  // Set only after the finding walk, so that the same object, handed back to UpdateDeletedRanges,
  // is marked as already filled.
  deleted->Updated = true;
  return deleted;
}

void TWorkbookNameWalker::WalkLostTables(const TTableRefRelease* release) {
  if (lostTables_ == nullptr) return;
  TWorkbookGlobals& globals = workbook_.Globals();
  TDeletedRanges deleted(globals.Get_Names().Get_Count(), &globals.Get_References(), &globals.Get_Names());
  deleted.Tables = lostTables_.get();
  deleted.Release = release;
  // The span -1, 0 is empty: no index is both at least -1 and below -1, so no name is skipped for
  // its scope.
  UpdateDeletedRanges(-1, 0, deleted);
}

// Call this once the tables have left the workbook's table cache. A name still found there is
// dropped from the list, so references to a table that survived stay intact.
void BreakLostTableRefs(TWorkbook& workbook, const std::vector<std::u16string>& displayNames) {
  const TXlsxTableCache& cache = workbook.Globals().Get_TableCache();
  std::vector<std::u16string> lost;
  for (const std::u16string& name : displayNames)
    if (!cache.Contains(name)) lost.push_back(name);
  if (lost.empty()) return;
  TWorkbookNameWalker walker(workbook);
  walker.SetLostTables(std::move(lost));
  walker.WalkLostTables(nullptr);
}

// Places that know their sheet and row must come first. The general walk at the end has no row to
// offer, and would otherwise settle references to the table's current row without one.
void ReleaseTableRefs(TWorkbook& workbook, const TTableRefRelease& release) {
  TNameRecordList& names = workbook.Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (TNameRecord* name = names.Get_Item(i)) name->ReleaseTableRefs(release);
  TSheetList& sheets = workbook.Sheets();
  for (std::int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet& sheet = *sheets.Get_Item(s);
    if (auto* formulas = dynamic_cast<TCellFormulas*>(sheet.Cells->Get_Formulas()))
      for (TFormulaRecord* f = formulas->Get_FormulaCache().Get_First(); f != nullptr; f = f->NextFormula)
        f->ReleaseTableRefs(release, s + 1);
    if (sheet.DataValidation != nullptr) {
      for (std::int32_t i = 0; i < sheet.DataValidation->Count(); ++i) {
        TDataValidation& v = sheet.DataValidation->Item(i);
        // Row -1 stands for no row, used when the validation has no first cell. Sheets are passed
        // counting from 1, hence s + 1.
        const TAddress base = v.FormulaBase();
        // A validation's formulas are written for its first cell: this row counts from there.
        const TTableRefRelease::TPlace place{s + 1, base.HasValue() ? base.Row : -1, false};
        for (TParsedTokenList* f : {v.FirstFormula.get(), v.SecondFormula.get()})
          if (f != nullptr) release.Apply(*f, place);
      }
    }
    // A rule's formulas get row -1, as no single row is known for them, and true for the last
    // field where validations pass false.
    if (sheet.ConditionalFormatList != nullptr) {
      const TConditionalFormatDXFList& cfs = *sheet.ConditionalFormatList;
      for (std::int32_t i = 0; i < cfs.Get_Count(); ++i)
        for (const auto& rule : cfs.Get_Item(i).Rules)
          for (TParsedTokenList* f : {rule->Formula1.get(), rule->Formula2.get()})
            if (f != nullptr) release.Apply(*f, {s + 1, -1, true});
    }
    if (sheet.Tables != nullptr)
      for (std::int32_t i = 0; i < sheet.Tables->Get_Count(); ++i)
        sheet.Tables->Get_Item(i)->ReleaseTableRefs(release, s + 1);
  }
  // What is left (chart series, the objects' text links) has no cell to read this row from.
  TWorkbookNameWalker walker(workbook);
  walker.SetLostTables({release.TableName()});
  walker.WalkLostTables(&release);
}

void TWorkbookNameWalker::UpdateDeletedRanges(std::int32_t firstSheet, std::int32_t count,
                                              TDeletedRanges& deleted) {
  TNameRecordList& names = workbook_.Globals().Get_Names();
  // Each list once: copies of a name record share their tokens.
  std::unordered_set<const TParsedTokenList*> seen;
  for (std::int32_t i = names.Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* record = names.Get_Item(i);
    // Names scoped to a sheet in the span are left out, so what only they refer to does not count
    // as used. With firstSheet 1 and count 2, that means names whose Sheet is 1 or 2.
    if (record == nullptr || (record->Sheet >= firstSheet && record->Sheet < firstSheet + count)) continue;
    TParsedTokenList* tokens = record->EvaluableTokens();
    if (tokens != nullptr && seen.insert(tokens).second)
      TTokenManipulator::UpdateDeletedRanges(*tokens, deleted);
  }
  workbook_.Sheets().UpdateDeletedRanges(firstSheet, count, deleted);
  // Pivot caches belong to the workbook rather than to a sheet, so they are walked whatever the
  // span.
  if (workbook_.Globals().XlsxPivotCaches != nullptr)
    workbook_.Globals().XlsxPivotCaches->UpdateDeletedRanges(deleted);
}

}  // namespace tabulon
