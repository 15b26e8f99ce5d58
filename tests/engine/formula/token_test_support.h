/*
 * Lets a test evaluate a formula without parsing text. Literals and tokens become a postfix list
 * through List, and TEval or Eval runs that list for one cell with a new calculation state. While
 * it runs, tokens fetch their operands from the list and reference tokens go through the policy,
 * with TGridWorkbook supplying cells from its maps. The workbook also records reads and
 * unsupported items, which a test can check afterwards. Array tokens stay owned by
 * TArrayConstants, so that object must outlive the lists that use them.
 */
#pragma once
// Hand-built postfix lists, a grid workbook and small test tokens for the evaluation tests.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon::testing {

// Cells by (sheet, row, column), 1-based; rows of height 0 and columns of width 0 are hidden.
class TGridWorkbook : public TFakeExcelFile {
 public:
  // The key order sorts cells by sheet, row and column, and ColsOf relies on this for its
  // ascending columns.
  std::map<std::tuple<int, int, int>, TCellValue> Cells;
  std::map<std::pair<int, int>, int> RowHeights;
  std::map<std::pair<int, int>, int> ColWidths;
  // Reports in the order they came, with the kind as a plain integer so that tests can compare
  // simple pairs.
  std::vector<std::pair<int, std::u16string>> Unsupported;
  bool Dates1904 = false;
  // Counts each cell request, including those for cells that do not exist.
  int Reads = 0;

  void Set(int sheet, int row, int col, TCellValue v) { Cells[{sheet, row, col}] = std::move(v); }

  bool Get_OptionsDates1904() override { return Dates1904; }
  void AddUnsupported(TUnsupportedFormulaErrorType kind, const std::u16string& name) override {
    Unsupported.emplace_back(static_cast<int>(kind), name);
  }
  // The highest row holding a cell on this sheet, or 0 when it has none. A cell set to an empty
  // value still counts.
  std::int32_t GetRowCount(std::int32_t sheet) override {
    int last = 0;
    for (const auto& [key, value] : Cells) {
      if (std::get<0>(key) == sheet && std::get<1>(key) > last) last = std::get<1>(key);
    }
    return last;
  }
  // Rows without an entry are 15 high, so a test hides a row by storing 0 for it. Columns work the
  // same way with 64.
  std::int32_t GetRowHeight(std::int32_t sheet, std::int32_t row, bool) override {
    const auto it = RowHeights.find({sheet, row});
    return it == RowHeights.end() ? 15 : it->second;
  }
  std::int32_t GetColWidth(std::int32_t sheet, std::int32_t col, bool) override {
    const auto it = ColWidths.find({sheet, col});
    return it == ColWidths.end() ? 64 : it->second;
  }
  std::vector<int> ColsOf(int sheet, int row) const {
    std::vector<int> cols;
    for (const auto& [key, value] : Cells) {
      if (std::get<0>(key) == sheet && std::get<1>(key) == row) cols.push_back(std::get<2>(key));
    }
    return cols;
  }
  // Gives the 1-based place of the first stored column at or after col. With cells in columns 2
  // and 5, column 3 gives 2, column 5 gives 2, and column 6 gives 3, one past the end. A row
  // without cells gives 0.
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    const std::vector<int> cols = ColsOf(sheet, row);
    if (cols.empty()) return 0;
    int index = 1;
    for (int c : cols) {
      if (c >= col) break;
      ++index;
    }
    return index;
  }
  // The way back from a place to a column: with cells in columns 2 and 5, place 2 gives 5. Places
  // 0 and 3 are out of range and give 0.
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override {
    const std::vector<int> cols = ColsOf(sheet, row);
    if (index < 1 || index > static_cast<int>(cols.size())) return 0;
    return cols[static_cast<std::size_t>(index) - 1];
  }
  // Nothing is recalculated here: the stored value is returned as it is, and an absent cell reads
  // as empty.
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t&,
                                   TCalcState*, TCalcStack) override {
    ++Reads;
    const auto it = Cells.find({sheet, row, col});
    return it == Cells.end() ? TCellValue() : it->second;
  }
};

// A reference to a rectangle of one sheet (1-based corners): hands it to the policy as reference
// tokens do, and answers its addresses when asked for a reference.
class TTestRefToken : public TBaseParsedToken {
 public:
  TTestRefToken(int sheet, int row1, int col1, int row2, int col2)
      : TBaseParsedToken(0), Sheet(sheet), Row1(row1), Col1(col1), Row2(row2), Col2(col2) {}
  int Sheet, Row1, Col1, Row2, Col2;
  // The last sheet of a reference over several sheets; 0 means the same sheet as the first.
  // Evaluate is the one that reads it.
  int Sheet2 = 0;
  std::int32_t GetId() const override { return 0x25; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTestRefToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                         TCalcStack stack) override {
    // The policy decides what becomes of the cells, so this token has to be evaluated with one; a
    // null policy is not handled.
    return policy->Agg(context, Sheet, Sheet2 == 0 ? Sheet : Sheet2, Row1, Col1, Row2, Col2, state, stack);
  }
  TFormulaValue EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) override {
    return TFormulaValue::Create(TAddress::Create(context.Xls, Sheet, Row1, Col1),
                                 TAddress::Create(context.Xls, Sheet, Row2, Col2), true);
  }
};

// Any value, as a constant.
class TValueToken : public TBaseParsedToken {
 public:
  explicit TValueToken(TFormulaValue v) : TBaseParsedToken(0), Value(std::move(v)) {}
  TFormulaValue Value;
  std::int32_t GetId() const override { return 0x1F; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TValueToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                         TCalcStack) override {
    return Value;
  }
};

// A function of n operands whose value is the 1 x n row of its operands, first operand first.
class TCollectToken : public TBaseParsedToken {
 public:
  explicit TCollectToken(int n) : TBaseParsedToken(n) {}
  std::int32_t GetId() const override { return 0x42; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TCollectToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack stack) override {
    TFormulaValueArray row = FormulaValueArrayCreate(1, ArgCount);
    // Operands come off the list last first, so the row is filled from right to left. With 9 and
    // then x in the list, x is read first and goes into column 1. Each operand is reduced to a
    // single value, as a cell of the row cannot hold a grid.
    for (int i = ArgCount - 1; i >= 0; --i) {
      (*row)[0][static_cast<std::size_t>(i)] =
          UnPack(list.EvaluateToken(context, state, stack)).ToSingleValue();
    }
    return TFormulaValue(row);
  }
};

enum class TThrowKind { Engine, Math, Convert, Other };

// Raises before reading any of its n operands.
class TThrowToken : public TBaseParsedToken {
 public:
  // The count is declared although no operand is read, so whoever catches the exception has n
  // operands left to step over.
  TThrowToken(TThrowKind kind, int n) : TBaseParsedToken(n), Kind(kind) {}
  TThrowKind Kind;
  std::int32_t GetId() const override { return 0x41; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TThrowToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                         TCalcStack) override {
    // Each kind raises a different exception type, so a test can check how evaluation treats each
    // of them. Other is a plain standard exception.
    switch (Kind) {
      case TThrowKind::Engine:
        throw ETabulonException(u"engine");
      case TThrowKind::Math:
        throw EFloatMathError(u"overflow");
      case TThrowKind::Convert:
        throw rtl::EConvertError(u"convert");
      case TThrowKind::Other:
        throw std::runtime_error("other");
    }
    return {};
  }
};

// Values and tokens into a list, in postfix order.
struct TTok {
  // Braced lists copy their elements: the copy takes the token over.
  mutable TTokenPtr Token;
  // Copying empties the source, so a TTok can be put into one list only.
  TTok(const TTok& other) : Token(std::move(other.Token)) {}
  TTok(TTokenPtr t) : Token(std::move(t)) {}
  TTok(double v) : Token(MakeToken<TNumDataToken>(v)) {}
  // An int and a double make different tokens, so writing 5 or 5.0 in a list matters.
  TTok(int v) : Token(MakeToken<TIntDataToken>(v)) {}
  TTok(bool v) : Token(MakeToken<TBoolDataToken>(v)) {}
  // Without this overload a text literal would convert to bool and silently become a boolean
  // token.
  TTok(const char16_t* v) : Token(MakeToken<TStrDataToken>(v, u"", false)) {}
  TTok(TTbnFormulaErrorValue v) : Token(MakeToken<TErrDataToken>(v)) {}
  // For tokens owned elsewhere, such as those returned by TArrayConstants::Add.
  TTok(TBaseParsedToken* shared) : Token(shared) {}
};

inline std::unique_ptr<TParsedTokenList> List(std::vector<TTok> tokens) {
  std::vector<TTokenPtr> list;
  for (TTok& t : tokens) list.push_back(std::move(t.Token));
  return std::make_unique<TParsedTokenList>(std::move(list));
}

// Owns array constants, as the token cache does for formulas.
struct TArrayConstants {
  // Held by pointer so that the addresses handed out earlier stay valid when the vector grows.
  std::vector<std::unique_ptr<TArrayDataToken>> Tokens;
  TArrayDataToken* Add(std::vector<std::vector<TSingleFormulaValue>> rows, int id = 0x40) {
    auto grid = std::make_shared<TFormulaValueGrid>();
    for (auto& r : rows) grid->push_back(std::move(r));
    Tokens.push_back(std::make_unique<TArrayDataToken>(id, grid));
    return Tokens.back().get();
  }
};

// Evaluates a list in a cell of a workbook (0-based row and column), as a cell's formula would.
struct TEval {
  TExcelFile* Xls = nullptr;
  int Sheet = 1;
  int Row = 0;
  int Col = 0;
  bool ArrayFormula = false;
  // State and stack are new for each call, so one evaluation cannot influence the next through
  // them.
  TFormulaValue operator()(TParsedTokenList& list) const {
    TWorkbookInfo context(Xls, Sheet, Row, Col, 0, 0, ArrayFormula);
    auto state = TCalcState::Create();
    return list.EvaluateAll(context, *state, TCalcStack::Create());
  }
};

// Runs in the first cell of sheet 1 without a workbook, so it suits lists that do not read cells.
inline TFormulaValue Eval(TParsedTokenList& list) { return TEval{}(list); }

inline TFormulaValue Err(TTbnFormulaErrorValue e) { return TFormulaValue(e); }

}  // namespace tabulon::testing
