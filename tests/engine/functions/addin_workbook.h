/*
 * Calculates formula text against cells held in maps. Calc parses the text to tokens and evaluates
 * them, and the evaluation calls back into the overrides here for cell values, row counts, names
 * and functions. A cell with a formula is evaluated by the same route when it is read, within the
 * calculation that asked for it. The add-in list is shared by all workbooks of the process, while
 * cells, names and own functions belong to one workbook.
 */
#pragma once
// A workbook for the add-in tests: formula text typed into cells of three sheets, calculated when
// read, with the registry of built-in add-ins looked up ahead of the workbook's own functions.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/functions/addin_registry.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {

class TAddinWorkbook : public TParserWorkbook {
 public:
  // Each workbook passes the same static list, so filling it must stay harmless when repeated.
  TAddinWorkbook() { GetBuiltInUserDefFunctions(BuiltIn()); }

  // Built once per process, as the workbook interface does.
  static TCustomFormulaList& BuiltIn() {
    static TCustomFormulaList list;
    return list;
  }

  // Keys are sheet, row and column.
  std::map<std::tuple<int, int, int>, TCellValue> Cells;  // 1-based
  // Same keys as Cells. An entry here wins over the value in Cells when the cell is read.
  std::map<std::tuple<int, int, int>, std::unique_ptr<TParsedTokenList>> Formulas;
  std::set<int> AddinNames;  // 0-based name indexes
  TCustomFormulaList Own;    // the workbook's own functions
  bool Dates1904 = false;
  std::vector<TCalcStateAndStack> States;

  void Set(int sheet, int row, int col, TCellValue v) { Cells[{sheet, row, col}] = std::move(v); }
  // A1 text of sheet 1, e.g. Set("B2", 3).
  void Set(const char* a1, TCellValue v) {
    // Column letters are digits of base 26 with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, and
    // leaves i at the row number. Only capital letters are read.
    int col = 0, i = 0;
    while (a1[i] >= 'A' && a1[i] <= 'Z') col = col * 26 + (a1[i++] - 'A' + 1);
    Set(1, std::atoi(a1 + i), col, std::move(v));
  }
  // A formula typed into a cell of sheet 1.
  void SetFormula(int row, int col, const std::string& text) {
    // The empty value makes GetRowCount count this row, as that looks at Cells alone.
    Set(1, row, col, TCellValue());
    Formulas[{1, row, col}] = Parse(rtl::Utf8ToUtf16(text));
  }
  std::unique_ptr<TParsedTokenList> Parse(const std::u16string& text) {
    return ParseFormulaText(this, 1, text, false, 0, 0);
  }
  // The formula's value in cell H1 of sheet 1.
  TFormulaValue Calc(const std::string& text) {
    auto list = Parse(rtl::Utf8ToUtf16(text));
    // Row and column are 0-based here, so 0 and 7 are H1, while the sheet stays 1-based.
    TWorkbookInfo context(this, 1, 0, 7, 0, 0, false);
    // A new state for each call carries nothing over from an earlier calculation, so cells changed
    // in between are read afresh.
    auto state = TCalcState::Create();
    return list->EvaluateAll(context, *state, TCalcStack::Create());
  }
  std::u16string Print(TParsedTokenList& list) {
    return TFormulaConvertInternalToText::AsString(list, 0, 7, this);
  }

  std::int32_t Get_ActiveSheet() override { return 1; }
  void Set_ActiveSheet(std::int32_t) override {}
  bool Get_OptionsDates1904() override { return Dates1904; }
  // The highest row with an entry in Cells, even an empty one, or 0 for a sheet without entries.
  // It bounds how far ranges are walked: a lone value in Z30 puts rows 1 to 30 in use.
  std::int32_t GetRowCount(std::int32_t sheet) override {
    int last = 0;
    for (const auto& [key, value] : Cells)
      if (std::get<0>(key) == sheet) last = std::max(last, std::get<1>(key));
    return last;
  }
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t&,
                                   TCalcState* state, TCalcStack stack) override {
    const auto formula = Formulas.find({sheet, row, col});
    if (formula != Formulas.end()) {
      // The map keys are 1-based and the context 0-based, hence the subtraction. The result is not
      // stored, so each read evaluates the formula again.
      TWorkbookInfo context(this, sheet, row - 1, col - 1, 0, 0, false);
      return TCellValue::FromFormulaValue(formula->second->EvaluateAll(context, *state, stack));
    }
    const auto it = Cells.find({sheet, row, col});
    return it == Cells.end() ? TCellValue() : it->second;
  }
  TCalcStateAndStack CurrentCalcState() override {
    return States.empty() ? TCalcStateAndStack{} : States.back();
  }
  // Calls nest: the latest push is the current state until its pop, and each pop needs an earlier
  // push.
  void PushCalcState(TCalcState* state, TCalcStack stack) override {
    States.push_back(TCalcStateAndStack::Create(state, stack));
  }
  void PopCalcState() override { States.pop_back(); }

  // ---- Names: add-in internal names are names without a formula ----
  void EnsureAddInInternalName(const std::u16string& name, bool future, std::int32_t& nameIndex) override {
    // The base call must come first, since it sets the index that is recorded next.
    TParserWorkbook::EnsureAddInInternalName(name, future, nameIndex);
    AddinNames.insert(nameIndex);
  }
  TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                      std::u16string& addinName) override {
    // The index is 1-based here but 0-based in AddinNames and Names: with one name, index 1 looks
    // up entry 0 and index 2 is out of range. The range test also guards the lookups below.
    outOfRange = nameIndex < 1 || nameIndex > static_cast<int>(Names.size());
    isAddin = !outOfRange && AddinNames.contains(nameIndex - 1);
    addinName = isAddin ? Names[static_cast<std::size_t>(nameIndex) - 1].Text : std::u16string();
    return nullptr;
  }
  using TParserWorkbook::GetNamedRangeData;

  // ---- User-defined functions: the built-in add-ins first, then the workbook's own ----
  TUserDefinedFunction* GetUserDefinedFunction(const std::u16string& name) override {
    // Looks up by internal name, such as "_xlfn.WORKDAY.INTL". An own function called ISODD is
    // never reached, because the built-in one is found first.
    TUserDefinedFunctionContainer* c = BuiltIn().GetValue(name);
    if (c == nullptr) c = Own.GetValue(name);
    return c == nullptr ? nullptr : c->Function.get();
  }
  // The same order for names as typed, so parsing and evaluation settle on the same function.
  TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(const std::u16string& name) override {
    TUserDefinedFunctionContainer* c = BuiltIn().GetValueFromDisplayName(name);
    return c != nullptr ? c : Own.GetValueFromDisplayName(name);
  }
  bool IsDefinedFunction(const std::u16string& name, TUserDefinedFunctionLocation& location) override {
    return GetUserDefinedFunction(name) != nullptr;
  }
  TFormulaValue EvaluateUserDefinedFunction(const std::u16string& name, const TUdfEventArgs& arguments,
                                            std::span<const TFormulaValue> parameters) override {
    TUserDefinedFunction* f = GetUserDefinedFunction(name);
    // An unknown name becomes an error value in the result and does not stop the calculation.
    if (f == nullptr) return TFormulaValue(TTbnFormulaErrorValue::ErrName);
    return f->Evaluate(arguments, parameters);
  }
};

}  // namespace tabulon::testing
