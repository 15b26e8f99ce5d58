#pragma once
// The workbook interface over a workbook model, for tests and benchmarks of whole-workbook loads and
// saves: sheet names, defined names and fonts come from the model, as the real interface gives them.
#include <string>

#include "engine/formula/calc_context.h"
#include "engine/formula/name_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/xf_records.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {

// The workbook interface over a workbook model: sheet names and defined names come from the model,
// as the real interface gives them.
class TBookInterface final : public TParserWorkbook {
 public:
  TBookInterface() { AllowUnknown = true; }
  TWorkbook* Book = nullptr;
  // What a save asks about recalculation: by default the file's own calc id and flags go back.
  std::int32_t RecalcVersion = 1;
  bool NeedsRecalc = false;

  TWorkbookGlobals& G() { return Book->Globals(); }
  TNameRecordList& NameList() { return G().Get_Names(); }
  std::int32_t Get_SheetCount() override { return G().Get_SheetCount(); }
  // Validation formulas are parsed as seen from the active sheet.
  std::int32_t Get_ActiveSheet() override { return 1; }
  std::u16string GetSheetName(std::int32_t i) override {
    return i >= 1 && i <= G().Get_SheetCount() ? G().GetSheetName(i - 1) : u"";
  }
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    for (std::int32_t i = 0; i < G().Get_SheetCount(); ++i)
      if (Same(G().GetSheetName(i), name)) return i + 1;
    return -1;
  }
  TXlsSheetVisible GetSheetVisible(std::int32_t i) override { return G().GetSheetVisible(i - 1); }
  std::int32_t Get_RecalcVersion() override { return RecalcVersion; }
  bool Get_NeedsRecalc() override { return NeedsRecalc; }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }
  std::int32_t AddFont(const TTbnFont& font) override { return G().Get_Fonts().AddFont(font); }
  TTbnFont GetFont(std::int32_t index) override { return G().Get_Fonts().GetFont(index); }

  // The cells the value caches of charts are computed from (sheet, row and column from 1).
  TCellList& Cells(std::int32_t sheet) { return *Book->Sheets().Get_Item(sheet - 1)->Cells; }
  std::int32_t GetRowCount(std::int32_t sheet) override { return Cells(sheet).Get_Count(); }
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    const TCellList& cells = Cells(sheet);
    if (row < 1 || row > cells.Get_Count() || cells.Get_Item(row - 1).Count() == 0) return 0;
    std::int32_t index = 0;
    static_cast<void>(cells.Get_Item(row - 1).Find(col - 1, index));
    return index + 1;
  }
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override {
    const TCellList& cells = Cells(sheet);
    if (row < 1 || row > cells.Get_Count()) return 0;
    const TBaseRowColRecordList& entry = cells.Get_Item(row - 1);
    return index < 1 || index > entry.Count() ? 0 : entry.Get_Item(index - 1).Get_Col() + 1;
  }
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF,
                                   TCalcState* state, TCalcStack stack) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) {
      own = TCalcState::Create();
      state = own.get();
    }
    return Cells(sheet).GetValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, XF);
  }
  // The cell's own format: row and column formats are not looked at.
  std::u16string GetCellVisibleFormatDef(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    std::int32_t XF = 0;
    GetCellValueAndRecalc(sheet, row, col, XF, nullptr, TCalcStack::Create());
    if (XF < 0 || XF >= G().Get_CellXFs().Get_Count()) XF = 0;
    return G().Get_Formats().Format(G().Get_CellXFs().Get_Item(XF)->FormatIndex);
  }

  INameRecordList* GetNameRecordList() override { return &NameList(); }
  std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) override {
    return NameList().GetNamedRangeIndex(name, sheet, searchGlobal);
  }
  std::u16string GetNameText(std::int32_t index) override { return NameList().GetNameText(index); }
  // Names of this workbook live in the model, as AddEmptyName puts them there.
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& book,
                                      std::int32_t& nameSheet) override {
    const bool local = externSheet >= 0 && static_cast<std::size_t>(externSheet) < Entries.size() &&
                       Entries[static_cast<std::size_t>(externSheet)].Book.empty() &&
                       !Entries[static_cast<std::size_t>(externSheet)].Addin;
    if (!local)
      return TParserWorkbook::GetNamedRangeData(externSheet, nameIndex, nameText, isAddin, book, nameSheet);
    isAddin = false;
    book.clear();
    nameSheet = 0;
    nameText =
        nameIndex >= 1 && nameIndex <= NameList().Get_Count() ? NameList().GetNameText(nameIndex - 1) : u"";
    return nullptr;
  }
  std::int32_t GetNameCount() override { return NameList().GetNameCount(); }
  bool IsAddinName(std::int32_t index) override { return NameList().IsAddinName(index); }
  std::int32_t GetNameSheet(std::int32_t index) override { return NameList().GetNameSheet(index); }
  std::int32_t AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t) override {
    NameList().Add(TNameRecord::CreateTempName(name, sheet - 1));
    return NameList().Get_Count() - 1;
  }
};

}  // namespace tabulon::testing
