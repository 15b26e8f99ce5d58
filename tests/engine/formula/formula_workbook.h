/*
 * Gives formula tests a small in-memory workbook whose answers come from public maps and lists
 * that the test fills. SetFormulaText parses a text with the workbook itself as context, so
 * parsing and evaluation work against the same sheets and names. Reading a formula cell finds its
 * token list and evaluates it again under the caller's calculation state; a cell without a formula
 * falls through to the base grid. The cell maps are keyed by 1-based sheet, row and column, while
 * the evaluation context and the token shorthands count rows and columns from 0.
 */
#pragma once
// A workbook whose cells may hold formulas, calculated when they are read, with defined names,
// external-sheet entries, linked workbooks, data tables and user-defined functions: enough of the
// workbook interface for reference, name, table and function tokens.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/tbn_strings.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/functions/addin_registry.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/formula/token_test_support.h"

namespace tabulon::testing {

// Owns its formulas, names and function cache but only points at the workbooks in Linked, so a
// test must keep those alive for as long as they can be looked up.
class TFormulaWorkbook : public TGridWorkbook {
 public:
  // One sheet or a run of sheets, both ends included. GetExternSheet writes "Sheet1:Sheet3" as 0
  // and 2, and a single sheet as the same number twice.
  struct TExternSheet {
    int Sheet1 = 0;  // 0-based
    int Sheet2 = 0;
    std::u16string Book;  // empty for this workbook
  };
  // An add-in name has a null Formula and carries its name in Text; a name with a formula leaves
  // Text empty.
  struct TName {
    std::unique_ptr<TParsedTokenList> Formula;
    bool IsAddin = false;
    std::u16string Text;
  };
  struct TWhatIf {
    TXlsCellRange Range;
    TCellAddress First;
    TCellAddress Second;
  };
  using TUdf = std::function<TFormulaValue(const TUdfEventArgs&, std::span<const TFormulaValue>)>;

  // Sheet names are built from one digit, so counts up to 9 keep every name of the form
  // "Sheet<n>".
  int SheetCount = 3;
  int ActiveSheet = 1;
  std::map<std::tuple<int, int, int>, std::unique_ptr<TParsedTokenList>> Formulas;
  // How often each formula cell was calculated, which lets a test tell a repeated calculation from
  // a single one.
  std::map<std::tuple<int, int, int>, int> Evaluations;
  // The entry at position i answers to name index i + 1, so removing or reordering entries would
  // change what existing indexes mean.
  std::vector<TName> Names;
  std::map<int, TExternSheet> ExternSheets;
  std::map<std::u16string, TExcelFile*> Linked;
  std::map<std::tuple<int, int, int>, TWhatIf> WhatIfTables;
  std::map<std::u16string, TUdf> Udfs;
  std::vector<TCalcStateAndStack> CalcStates;
  TFunctionCache Cache;

  // Formulas go before the cache that owns their shared tokens.
  ~TFormulaWorkbook() override {
    // Members are destroyed in reverse order of declaration, which would take Cache first;
    // clearing both holders of token lists here keeps the cache alive until the lists are gone.
    Formulas.clear();
    Names.clear();
  }

  // Newer functions keep their own ids; the name the file formats store them under is not needed.
  void EnsureAddInInternalName(const std::u16string&, bool, std::int32_t& nameIndex) override {
    nameIndex = 0;
  }

  // Takes ownership and replaces the formula already in the cell. FormulaTexts is left alone, so
  // GetCellValue does not learn of a formula stored only this way.
  void SetFormula(int sheet, int row, int col, std::unique_ptr<TParsedTokenList> formula) {
    Formulas[{sheet, row, col}] = std::move(formula);
  }
  // A 1-based name index.
  int AddName(std::unique_ptr<TParsedTokenList> formula) {
    // The size after the push is the new 1-based index: the first name gets 1.
    Names.push_back(TName{std::move(formula), false, {}});
    return static_cast<int>(Names.size());
  }
  int AddAddinName(std::u16string text) {
    Names.push_back(TName{nullptr, true, std::move(text)});
    return static_cast<int>(Names.size());
  }

  std::int32_t Get_SheetCount() override { return SheetCount; }
  std::int32_t Get_ActiveSheet() override { return ActiveSheet; }
  void Set_ActiveSheet(std::int32_t value) override { ActiveSheet = value; }
  std::int32_t Get_NamedRangeCount() override { return static_cast<std::int32_t>(Names.size()); }
  TFunctionCache* Get_FunctionCache() override { return &Cache; }

  // Formula cells are calculated on every read, under the state given; the fake keeps no results.
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF,
                                   TCalcState* state, TCalcStack stack) override {
    // A formula takes precedence over a value stored in the grid for the same cell. On this path
    // XF keeps whatever the caller passed in.
    const auto it = Formulas.find({sheet, row, col});
    if (it == Formulas.end()) return TGridWorkbook::GetCellValueAndRecalc(sheet, row, col, XF, state, stack);
    // Counted before the evaluation, so a calculation that raises is counted too.
    ++Evaluations[{sheet, row, col}];
    // The keys are 1-based and the context is 0-based: the formula of B3 is found under row 3,
    // column 2 and runs at 2, 1.
    TWorkbookInfo context(this, sheet, row - 1, col - 1, 0, 0, false);
    // Declared outside the branch so that a state made here lives until the evaluation below has
    // finished.
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) {
      own = TCalcState::Create();
      state = own.get();
    }
    return TCellValue::FromFormulaValue(it->second->EvaluateAll(context, *state, stack));
  }

  TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                      std::u16string& addinName) override {
    // With two names, indexes 1 and 2 are valid while 0 and 3 are out of range. The check comes
    // before the subtraction that turns the index into a position.
    outOfRange = nameIndex < 1 || nameIndex > static_cast<int>(Names.size());
    isAddin = false;
    addinName.clear();
    if (outOfRange) return nullptr;
    TName& name = Names[static_cast<std::size_t>(nameIndex) - 1];
    isAddin = name.IsAddin;
    if (isAddin) addinName = name.Text;
    // The list stays owned by Names. Null with outOfRange false is the answer for an add-in name,
    // so callers tell the two cases apart by the flags.
    return name.Formula.get();
  }
  // Entries of another book answer the name text "Ext<index>" on sheet 2.
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& externBookName,
                                      std::int32_t& nameSheet) override {
    // An index with no entry raises std::out_of_range here rather than answering an empty result.
    const TExternSheet& entry = ExternSheets.at(externSheet);
    externBookName = entry.Book;
    nameSheet = 0;
    if (entry.Book.empty()) {
      // A local entry uses the plain lookup and drops its range flag, so an index out of range
      // shows only as a null result.
      bool outOfRange = false;
      return GetNamedRangeData(nameIndex, outOfRange, isAddin, nameText);
    }
    isAddin = false;
    // Index 3 gives "Ext3"; the single character holds a digit for indexes 0 to 9.
    nameText = u"Ext" + std::u16string(1, static_cast<char16_t>(u'0' + nameIndex));
    nameSheet = 2;
    return nullptr;
  }
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& book, std::u16string& name1,
                                std::u16string& name2) override {
    const TExternSheet& entry = ExternSheets.at(externSheet);
    sheet1 = entry.Sheet1;
    sheet2 = entry.Sheet2;
    externalSheet = !entry.Book.empty();
    book = entry.Book;
    name1.clear();
    name2.clear();
  }
  TExcelFile* GetSupportingFile(const std::u16string& fileName) override {
    const auto it = Linked.find(fileName);
    return it == Linked.end() ? nullptr : it->second;
  }
  TXlsCellRange GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellAddress& first,
                               TCellAddress& second) override {
    // Both addresses are reset before the miss is handled, so a cell with no data table gives a
    // null range and no stale input cells.
    const auto it = WhatIfTables.find({sheet, row, col});
    first = TCellAddress();
    second = TCellAddress();
    if (it == WhatIfTables.end()) return TXlsCellRange::Null();
    first = it->second.First;
    second = it->second.Second;
    return it->second.Range;
  }
  // The analysis add-ins, looked up before the workbook's own functions, as the workbook interface does.
  static TCustomFormulaList& BuiltInAddins() {
    static TCustomFormulaList list;
    // The comma expression fills the list while the static is initialised, which happens once per
    // process. The list is therefore shared by all workbooks, and it must be declared before this
    // line.
    static const bool filled = (GetBuiltInUserDefFunctions(list), true);
    (void)filled;
    return list;
  }
  TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(const std::u16string& name) override {
    return BuiltInAddins().GetValueFromDisplayName(name);
  }
  // Knows both sources, unlike the display-name lookup above, which finds only the add-ins.
  bool IsDefinedFunction(const std::u16string& name, TUserDefinedFunctionLocation&) override {
    return BuiltInAddins().GetValue(name) != nullptr || Udfs.contains(name);
  }
  TFormulaValue EvaluateUserDefinedFunction(const std::u16string& name, const TUdfEventArgs& arguments,
                                            std::span<const TFormulaValue> parameters) override {
    if (TUserDefinedFunctionContainer* addin = BuiltInAddins().GetValue(name))
      return addin->Function->Evaluate(arguments, parameters);
    // Reached only when no add-in has the name, so a test function registered under an add-in's
    // name does not run. A name in neither place gives the name error.
    const auto it = Udfs.find(name);
    if (it == Udfs.end()) return TFormulaValue(TTbnFormulaErrorValue::ErrName);
    return it->second(arguments, parameters);
  }
  void PushCalcState(TCalcState* state, TCalcStack stack) override {
    CalcStates.push_back(TCalcStateAndStack::Create(state, stack));
  }
  // Each pop needs an earlier push, since removing from an empty vector is undefined.
  void PopCalcState() override { CalcStates.pop_back(); }

  // ---- Formula text, numeric reads, hidden rows and sheet names ----
  // Sheet names answer "Sheet<n>"; formula text is parsed against this workbook.
  int NumericReads = 0;
  static constexpr int kSubtotalIndex = 344;

  // A formula cell (1-based) from its text ("=..."); the cell counts as stored.
  void SetFormulaText(int sheet, int row, int col, const std::u16string& text) {
    // The empty value makes the cell exist in the grid as well; formula reads find the formula
    // before they look at it.
    Set(sheet, row, col, TCellValue());
    SetFormula(sheet, row, col, ParseFormulaText(this, sheet, text, true, row - 1, col - 1));
    FormulaTexts[{sheet, row, col}] = text;
  }
  std::u16string GetSheetName(std::int32_t sheet) override {
    return sheet >= 1 && sheet <= SheetCount
               ? u"Sheet" + std::u16string(1, static_cast<char16_t>(u'0' + sheet))
               : u"";
  }
  // Compares upper-cased names, so "SHEET2" finds sheet 2. The 1-based result is -1 when nothing
  // matches.
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    for (int i = 1; i <= SheetCount; ++i) {
      if (String_ToUpperInvariant(GetSheetName(i)) == String_ToUpperInvariant(name)) return i;
    }
    return -1;
  }
  std::int32_t GetExternSheet(const std::u16string& sheets, bool, bool, bool) override {
    bool local = false;
    std::int32_t sheet = -1;
    return GetExternSheet(sheets, true, false, false, false, local, sheet);
  }
  std::int32_t GetExternSheet(const std::u16string& sheets, bool, bool, bool, bool, bool& isLocal,
                              std::int32_t& localSheet) override {
    // Without a colon the first substr takes the whole text and both ends become the same sheet.
    const std::size_t colon = sheets.find(u':');
    const int s1 = GetSheetIndex(sheets.substr(0, colon), false) - 1;
    const int s2 = colon == std::u16string::npos ? s1 : GetSheetIndex(sheets.substr(colon + 1), false) - 1;
    // An unknown sheet comes out as -1 - 1 = -2. The return leaves isLocal and localSheet as the
    // caller set them.
    if (s1 < 0 || s2 < 0) return -1;
    isLocal = true;
    localSheet = s1;
    // Reuses a matching local entry, so repeated references to the same sheets share one index.
    for (const auto& [index, entry] : ExternSheets) {
      if (entry.Book.empty() && entry.Sheet1 == s1 && entry.Sheet2 == s2) return index;
    }
    // The new key is the map's size, which needs keys running from 0 without gaps: in a map
    // holding only key 1, the size is 1 and that entry would be replaced.
    const int index = static_cast<int>(ExternSheets.size());
    ExternSheets[index] = TExternSheet{s1, s2, {}};
    return index;
  }
  bool Get_AllowEnteringUnknownFunctionsAndNames() override { return false; }
  bool Get_HideZeroValues() override { return false; }
  bool GetRowHidden(std::int32_t sheet, std::int32_t row) override {
    return GetRowHeight(sheet, row, true) == 0;
  }
  // As the cell store reads: inside SUBTOTAL a cell whose formula calls SUBTOTAL reads empty.
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      TCalcState* state, TCalcStack stack, TCellValueKind& kind,
                                      std::int32_t& errorCode) override {
    ++NumericReads;
    errorCode = 255;
    const auto formula = Formulas.find({sheet, row, col});
    // The end check must come before the dereference. A skipped cell counts as a numeric read but
    // is not evaluated.
    if (state != nullptr && state->IgnoreSubtotals && formula != Formulas.end() &&
        CallsSubtotal(*formula->second)) {
      kind = TCellValueKind::Empty;
      return 0;
    }
    std::int32_t xf = 0;
    const TCellValue v = GetCellValueAndRecalc(sheet, row, col, xf, state, stack);
    kind = v.Kind;
    switch (v.Kind) {
      case TCellValueKind::Number:
      case TCellValueKind::DateTime:
      case TCellValueKind::Boolean:
        return v.NumberValue;
      // Text yields only a marker, 0 when empty and 1 otherwise; kind tells the caller that this
      // is no number.
      case TCellValueKind::StringValue:
        return v.Text.Value().empty() ? 0 : 1;
      case TCellValueKind::Error:
        // An error value carries its code in NumberValue; for other kinds errorCode stays at 255.
        errorCode = static_cast<std::int32_t>(v.NumberValue);
        return 0;
      default:
        return 0;
    }
  }
  // ---- Names by their text, plain cell reads, cell formats and the reference style ----
  // (upper-cased name, 1-based sheet or 0 for the workbook) -> 1-based name index.
  std::map<std::pair<std::u16string, int>, int> NameIndexes;
  std::map<std::tuple<int, int, int>, std::u16string> FormulaTexts;
  std::map<std::tuple<int, int, int>, int> CellXfs;
  // Formats by XF; a missing one reads as the default (locked, general alignment).
  std::map<int, TTbnFormat> Formats;
  bool R1C1 = false;

  int AddNamedRange(const std::u16string& name, int sheet, const std::u16string& formulaText) {
    // A workbook-wide name is parsed as if on sheet 1. Parsing ends before NameIndexes learns the
    // name, so the formula cannot find itself by it.
    const int index = AddName(ParseFormulaText(this, sheet == 0 ? 1 : sheet, formulaText, true, 0, 0));
    NameIndexes[{String_ToUpperInvariant(name), sheet}] = index;
    return index;
  }
  // Looks in exactly the scope asked for: a miss on a sheet does not fall back to the workbook
  // scope, which has to be asked for with 0.
  std::int32_t FindNamedRange(const std::u16string& name, std::int32_t sheet) override {
    const auto it = NameIndexes.find({String_ToUpperInvariant(name), sheet});
    return it == NameIndexes.end() ? -1 : it->second;
  }
  // Without recalculation: a formula cell answers its text.
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF) override {
    const auto xf = CellXfs.find({sheet, row, col});
    XF = xf == CellXfs.end() ? -1 : xf->second;
    // Looked up before Cells, because SetFormulaText also stores an empty value there that would
    // hide the text.
    const auto text = FormulaTexts.find({sheet, row, col});
    if (text != FormulaTexts.end()) return TCellValue(TFormula::Create(text->second));
    const auto it = Cells.find({sheet, row, col});
    return it == Cells.end() ? TCellValue() : it->second;
  }
  TTbnFormat GetFormat(std::int32_t XF) override {
    const auto it = Formats.find(XF);
    if (it != Formats.end()) return it->second;
    TTbnFormat format = TTbnFormat::Create();
    format.Locked = true;
    return format;
  }
  bool Get_OptionsR1C1() override { return R1C1; }

  static bool CallsSubtotal(const TParsedTokenList& list) {
    for (int i = 0; i < list.Get_Count(); ++i) {
      // The cast gives null for tokens that are not functions, and FunctionData is checked before
      // the index is asked for.
      const auto* f = dynamic_cast<const TBaseFunctionToken*>(list.GetToken(i));
      if (f != nullptr && f->FunctionData != nullptr && f->FunctionIndex() == kSubtotalIndex) return true;
    }
    return false;
  }
};

// Token shorthands: 0-based rows and columns, relative unless marked.
inline TTokenPtr Ref(int row, int col, bool rowAbs = false, bool colAbs = false, int id = 0x44) {
  return MakeToken<TRefToken>(id, row, col, rowAbs, colAbs);
}
inline TTokenPtr Area(int row1, int col1, int row2, int col2, int id = 0x45) {
  return MakeToken<TAreaToken>(id, row1, col1, false, false, row2, col2, false, false);
}
inline TTokenPtr RefN(int rowOffset, int colOffset, int id = 0x4C) {
  return MakeToken<TRefNToken>(id, rowOffset, colOffset, false, false, TGridSize::Current);
}
inline TTokenPtr Name(int index, int id = 0x43) { return MakeToken<TNameToken>(id, index); }

// The value a formula gives in a cell (0-based) of the workbook.
inline TFormulaValue EvalIn(TFormulaWorkbook& xls, TParsedTokenList& list, int row, int col, int sheet = 1,
                            bool arrayFormula = false) {
  // Runs the list directly, so it need not be stored in Formulas. Row and column are 0-based but
  // the sheet is 1-based: 0, 0, 1 evaluates as cell A1 of the first sheet.
  return TEval{&xls, sheet, row, col, arrayFormula}(list);
}

}  // namespace tabulon::testing
