// Formula cells of a sheet's store calculated by the sheet's recalculation: chains through cell
// reads, circular references with and without iteration, results trimmed to what the cell shows,
// very long chains and circles, array formulas and data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/public_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/formula/formula_workbook.h"
#include "tests/engine/model/model_test_support.h"

namespace tabulon::testing {
namespace {

// One sheet whose formula cells live in a real store; cell reads of the formulas go to the store.
class TRecalcWorkbook : public TFormulaWorkbook {
 public:
  TRecalcWorkbook() : globals(this), columns(true), store(&globals, &columns, nullptr, MakeFormulas()) {
    SheetCount = 1;
    InstallWorksheetFunctions();
  }
  ~TRecalcWorkbook() override { store.Clear(); }

  bool Circular = false;
  std::int32_t MaxIterations = 100;
  double MaxChange = 0.001;
  bool PrecisionAsDisplayed = false;
  bool Verify = false;
  std::map<std::pair<int, int>, std::u16string> Formats;

  TWorkbookGlobals globals;
  TColInfoList columns;
  TCellFormulas* formulas = nullptr;
  TCellList store;

  std::unique_ptr<ICellFormulas> MakeFormulas() {
    auto f = std::make_unique<TCellFormulas>();
    formulas = f.get();
    return f;
  }

  // 1-based cells, as the tests name them.
  void Formula(int row, int col, const std::u16string& text) {
    Set(1, row, col, TCellValue());
    store.SetValue(row - 1, col - 1, TCellValue(TFormula::Create(text)), -1);
  }
  void Number(int row, int col, double value) {
    Set(1, row, col, TCellValue(value));
    store.SetValue(row - 1, col - 1, value, -1);
  }
  // "=A<refRow>+1" in column A of row, from a copy of tokens parsed once: long chains are built
  // without parsing every cell's text.
  void ChainCell(int row, int refRow) {
    if (chainTokens == nullptr) chainTokens = ParseFormulaText(this, 1, u"=A1+1", false);
    auto tokens = chainTokens->Clone(false, nullptr);
    static_cast<TRefToken&>(*tokens->GetToken(0)).Row = refRow - 1;
    store.SetValue(row - 1, 0, TCellValue(), -1, std::move(tokens));
  }
  std::unique_ptr<TParsedTokenList> chainTokens;
  TFormulaRecord& Record(int row, int col) {
    return *dynamic_cast<TFormulaRecord*>(store.GetCell(row - 1, col - 1).Get_AsFormula(store.Get_Records()));
  }
  TSingleFormulaValue Result(int row, int col) { return Record(row, col).Get_FormulaValue(); }
  void Recalc() {
    store.CleanFlags();
    store.Recalc(this, 1);
  }

  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf,
                                   TCalcState* state, TCalcStack stack) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) {
      own = TCalcState::Create();
      state = own.get();
    }
    return store.GetValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, xf);
  }
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      TCalcState* state, TCalcStack stack, TCellValueKind& kind,
                                      std::int32_t& errorCode) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) {
      own = TCalcState::Create();
      state = own.get();
    }
    return store.GetNumericValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, kind, errorCode);
  }
  std::int32_t GetRowCount(std::int32_t) override { return store.Get_Count(); }
  bool Get_OptionsRecalcCircularReferences() override { return Circular; }
  std::int32_t Get_OptionsRecalcMaxIterations() override { return MaxIterations; }
  double Get_OptionsRecalcMaxChange() override { return MaxChange; }
  bool Get_OptionsPrecisionAsDisplayed() override { return PrecisionAsDisplayed; }
  bool DoingRecalcVerify() override { return Verify; }
  void SetUnsupportedFormulaCellAddress(const TCellAddress&) override {}
  std::u16string GetCellVisibleFormatDef(std::int32_t, std::int32_t row, std::int32_t col) override {
    const auto it = Formats.find({row, col});
    return it == Formats.end() ? u"" : it->second;
  }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  std::int32_t PartialSheetCount() override { return 1; }
};

std::string Describe(const TSingleFormulaValue& v) {
  if (v.IsNumber()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v.Num);
    return buf;
  }
  if (v.IsError()) return "#" + std::to_string(static_cast<int>(v.Num));
  if (v.IsString()) return "'" + std::string(v.Text.begin(), v.Text.end());
  return "kind " + std::to_string(static_cast<int>(v.Kind));
}

constexpr const char* kRef = "#23";

TEST(Recalc, ChainsAreCalculatedThroughCellReadsInAnyOrder) {
  TRecalcWorkbook xls;
  // Stored before the cells they read.
  xls.Formula(1, 1, u"=B1*2");
  xls.Formula(1, 2, u"=SUM(C1:C3)+IF(C1>0,1,0)");
  xls.Number(1, 3, 5);
  xls.Number(2, 3, 7);
  xls.Formula(3, 3, u"=C1&\"\"");
  xls.Formula(4, 1, u"=1/0");
  xls.Recalc();
  EXPECT_EQ(Describe(xls.Result(1, 1)), "26");
  EXPECT_EQ(Describe(xls.Result(1, 2)), "13");
  EXPECT_EQ(Describe(xls.Result(3, 3)), "'5");
  EXPECT_EQ(Describe(xls.Result(4, 1)), "#7");
  EXPECT_TRUE(xls.Unsupported.empty());
  // Once calculated, a formula is not calculated again until the flags are cleared.
  xls.Number(1, 3, 6);
  xls.store.Recalc(&xls, 1);
  EXPECT_EQ(Describe(xls.Result(1, 1)), "26");
  xls.Recalc();
  EXPECT_EQ(Describe(xls.Result(1, 1)), "28");
}

TEST(Recalc, CircularReferencesWithoutIterationGiveRefAndOneReport) {
  struct TCase {
    const char* what;
    std::vector<std::pair<int, std::u16string>> formulas;  // column in row 1, text
    bool verify;
  };
  const TCase cases[] = {
      {"a cell reading itself", {{1, u"=A1+1"}}, true},
      {"two cells reading each other", {{1, u"=B1+1"}, {2, u"=A1+1"}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRecalcWorkbook xls;
    xls.Verify = c.verify;
    for (const auto& [col, text] : c.formulas) xls.Formula(1, col, text);
    xls.Recalc();
    for (const auto& [col, text] : c.formulas) EXPECT_EQ(Describe(xls.Result(1, col)), kRef);
    ASSERT_EQ(xls.Unsupported.size(), 1u);
    EXPECT_EQ(xls.Unsupported[0].first, 3);
  }
}

TEST(Recalc, IteratedCirclesRunUntilSettledOrOutOfPasses) {
  struct TCase {
    const char* what;
    std::u16string a1, b1;
    std::int32_t iterations;
    const char* expectedA1;
    const char* expectedB1;
  };
  const TCase cases[] = {
      // Growing values never settle: the first pass and 99 more.
      {"growing, 100 iterations", u"=B1+1", u"=A1+1", 100, "200", "201"},
      {"growing, 1 iteration", u"=B1+1", u"=A1+1", 1, "2", "3"},
      {"growing, 0 iterations", u"=B1+1", u"=A1+1", 0, "2", "3"},
      // Halving converges: stops after 5 passes, once neither value moves by more than 0.001.
      {"converging", u"=B1/2+1", u"=A1/2", 100, "1.3330078125", "0.66650390625"},
      {"converging through a range sum", u"=SUM(B1:B2)/2+1", u"=A1/2", 100, "1.3330078125", "0.66650390625"},
      // Texts never unsettle a pass.
      {"texts", u"=B1&\"a\"", u"=A1&\"b\"", 100, "'0baba", "'0babab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRecalcWorkbook xls;
    xls.Circular = true;
    xls.MaxIterations = c.iterations;
    xls.Formula(1, 1, c.a1);
    xls.Formula(1, 2, c.b1);
    xls.Recalc();
    EXPECT_EQ(Describe(xls.Result(1, 1)), c.expectedA1);
    EXPECT_EQ(Describe(xls.Result(1, 2)), c.expectedB1);
    EXPECT_TRUE(xls.Unsupported.empty());
    EXPECT_FALSE(xls.Record(1, 1).Get_IsRecalculated());
  }
}

TEST(Recalc, ResultsAreStoredAsTheCellShowsThemWhenAsked) {
  struct TCase {
    const char16_t* format;
    bool precisionAsDisplayed;
    std::u16string formula;
    const char* expected;
  };
  const TCase cases[] = {
      {u"0.00", true, u"=1.23456", "1.23"},
      {u"0%", true, u"=1.23456", "1.23"},
      {u"#,##0.0;(#,##0.000)", true, u"=-1.23456", "-1.235"},
      // No digits shown: nothing to round to.
      {u"\"none\"", true, u"=1.23456", "1.23456"},
      {u"", true, u"=1.23456", "1.23456"},
      {u"0.00", false, u"=1.23456", "1.23456"},
      // Infinity and overflow are no numbers.
      {u"0.00", false, u"=1E308*10", "#36"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.formula.begin(), c.formula.end()));
    TRecalcWorkbook xls;
    xls.PrecisionAsDisplayed = c.precisionAsDisplayed;
    xls.Formats[{1, 1}] = c.format;
    xls.Formula(1, 1, c.formula);
    xls.Recalc();
    EXPECT_EQ(Describe(xls.Result(1, 1)), c.expected);
  }
}

TEST(Recalc, LongChainsAndCirclesDoNotExhaustTheStack) {
  constexpr int kCells = 100000;
  {
    TRecalcWorkbook xls;
    for (int row = 1; row < kCells; ++row) xls.ChainCell(row, row + 1);
    xls.Formula(kCells, 1, u"=1");
    xls.Recalc();
    int wrong = 0;
    for (int row = 1; row <= kCells; ++row) {
      const TSingleFormulaValue v = xls.Result(row, 1);
      if (!v.IsNumber() || v.Num != kCells + 1 - row) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(xls.Unsupported.empty());
  }
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify run" : "plain run");
    TRecalcWorkbook xls;
    xls.Verify = verify;
    for (int row = 1; row <= kCells; ++row) xls.ChainCell(row, row == kCells ? 1 : row + 1);
    xls.Recalc();
    int notRef = 0;
    for (int row = 1; row <= kCells; ++row) {
      if (Describe(xls.Result(row, 1)) != kRef) ++notRef;
      if (xls.Record(row, 1).Get_IsRecalculating()) ++notRef;
    }
    EXPECT_EQ(notRef, 0);
    // A verify run reports each formula that meets the circle again later in the list.
    if (verify)
      EXPECT_GE(xls.Unsupported.size(), 1u);
    else
      EXPECT_EQ(xls.Unsupported.size(), 1u);
  }
}

// Cells that keep one shared token list read each other through it: every cell's walk of the list
// must leave the enclosing walk where it stood and count its nesting from zero, as its own copy
// would. Each formula nests 41 tokens deep; 128 cells deep that is past the list's depth limit.
TEST(Recalc, CellsSharingTokensReadEachOtherThroughTheSameList) {
  TRecalcWorkbook xls;
  constexpr int kCells = 300;
  constexpr int kAdds = 40;
  // A<r> = A<r+1>+1+1+...+1, as a SHRFMLA record holds it: one row down, then 40 additions.
  std::vector<std::uint8_t> bytes = {0x2C, 0x01, 0x00, 0x00, 0xC0};
  for (int i = 0; i < kAdds; ++i) bytes.insert(bytes.end(), {0x1E, 0x01, 0x00, 0x03});
  bool subtotal = false, aggregate = false;
  auto shared = std::make_shared<TSharedTokens>(
      TTokenManipulator::CreateFromBiff8(&xls, 0, 0, bytes, 0, static_cast<std::int32_t>(bytes.size()), true,
                                         subtotal, aggregate, &xls.Cache),
      TGridSize::Rows64K);
  for (int row = 1; row <= kCells; ++row) {
    xls.store.SetValue(row - 1, 0, TCellValue(), -1, std::make_unique<TParsedTokenList>());
    xls.Record(row, 1).ShareTokens(shared, row - 1);
  }
  xls.Number(kCells + 1, 1, 0);
  xls.Recalc();
  int wrong = 0, own = 0;
  for (int row = 1; row <= kCells; ++row) {
    const TSingleFormulaValue v = xls.Result(row, 1);
    if (!v.IsNumber() || v.Num != kAdds * (kCells + 1 - row)) ++wrong;
    if (!xls.Record(row, 1).Get_SharesTokens()) ++own;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(own, 0);
  EXPECT_TRUE(xls.Unsupported.empty());
}

TEST(Recalc, ArrayFormulaCellsTakeTheirElement) {
  TRecalcWorkbook xls;
  for (int row = 2; row <= 4; ++row) xls.Number(row, 1, row - 1);
  // E1:E3 = {A2:A4*10}, F1:F3 = {SUM(A2:A4)} (one value over the range), G1:G4 = {A2:A4} (one too
  // many rows).
  auto array = [&](int col, int rows, const std::u16string& text) {
    for (int row = rows; row >= 1; --row) {
      std::vector<TTokenPtr> exp;
      exp.push_back(MakeToken<TExp_Token>(0, col - 1));
      xls.store.SetValue(row - 1, col - 1, TCellValue(), -1,
                         std::make_unique<TParsedTokenList>(std::move(exp)));
      xls.Set(1, row, col, TCellValue());
    }
    xls.Record(1, col).Set_ArrayRecord(
        TArrayRecord::Create(TArrayRecord::kId, TXlsCellRange::Create(0, col - 1, rows - 1, col - 1),
                             ParseFormulaText(&xls, 1, text, false), 0));
  };
  array(5, 3, u"=A2:A4*10");
  array(6, 3, u"=SUM(A2:A4)");
  array(7, 4, u"=A2:A4");
  // ROW() without an argument gives every row the formula fills; COLUMN() of one column stays one
  // number.
  array(8, 3, u"=SUM(ROW())");
  array(9, 3, u"=ROW()*10+COLUMN()");
  xls.Recalc();
  const char* expected[][5] = {
      {"10", "6", "1", "6", "19"}, {"20", "6", "2", "6", "29"}, {"30", "6", "3", "6", "39"}};
  for (int row = 1; row <= 3; ++row) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Describe(xls.Result(row, 5 + i)), expected[row - 1][i]);
  }
  EXPECT_EQ(Describe(xls.Result(4, 7)), "#42");
  EXPECT_EQ(xls.Record(2, 5).GetSpan(xls.store), TFormulaSpan::Create(3, 1, false));
}

TEST(Recalc, DataTableResultsLeaveTheFormulasOwnResult) {
  TRecalcWorkbook xls;
  // H1 = A1*10 over the inputs G2:G4 put into A1; the results H2:H4.
  xls.Number(1, 1, 2);
  xls.Formula(1, 8, u"=A1*10");
  for (int row = 2; row <= 4; ++row) {
    xls.Number(row, 7, row + 3);
    std::vector<TTokenPtr> table;
    table.push_back(MakeToken<TTableToken>(1, 7));
    xls.store.SetValue(row - 1, 7, TCellValue(), -1, std::make_unique<TParsedTokenList>(std::move(table)));
    xls.Set(1, row, 8, TCellValue());
  }
  xls.WhatIfTables[{1, 2, 8}] = {TXlsCellRange::Create(2, 8, 4, 8), TCellAddress(),
                                 TCellAddress::Create(1, 1)};
  xls.Recalc();
  EXPECT_EQ(Describe(xls.Result(2, 8)), "50");
  EXPECT_EQ(Describe(xls.Result(3, 8)), "60");
  EXPECT_EQ(Describe(xls.Result(4, 8)), "70");
  EXPECT_EQ(Describe(xls.Result(1, 8)), "20");
}

// ---- formula texts evaluated, moved and read as references in the store

TEST(CellStoreTexts, CalcExpressionEvaluatesInTheCellAndStoresNothing) {
  struct TCase {
    const char* what;
    std::u16string text;
    int row, col;
    bool r1c1;
    const char* expected;
  };
  const TCase cases[] = {
      {"a cell plus one", u"=A4+1", 1, 1, false, "5"},
      {"a formula cell is calculated first", u"=A5+1", 1, 1, false, "9"},
      {"a range function", u"=SUM(A3:A5)", 1, 1, false, "15"},
      // Relative R1C1 parts count from the cell the text stands in: C3 reads one row down, two left.
      {"relative to the cell", u"=R[1]C[-2]*10", 3, 3, true, "40"},
      {"text", u"=\"x\"&A4", 2, 2, false, "'x4"},
      {"an error is a value", u"=1/0", 1, 1, false, "#7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRecalcWorkbook xls;
    xls.Number(3, 1, 3);
    xls.Number(4, 1, 4);
    xls.Formula(5, 1, u"=A4*2");
    xls.FormulaReferenceStyle = c.r1c1 ? TReferenceStyle::R1C1 : TReferenceStyle::A1;
    // As the workbook does before evaluating a text: A5 has not been calculated yet.
    xls.store.CleanFlags();
    const std::int32_t rows = xls.store.Get_Count();
    const TCellValue value = xls.store.CalcExpression(&xls, 1, c.row, c.col, c.text);
    EXPECT_EQ(Describe(value.ToSingleFormulaValue()), c.expected);
    EXPECT_EQ(xls.store.Get_Count(), rows);
    EXPECT_TRUE(xls.store.GetCell(c.row - 1, c.col - 1).Get_AsFormula(xls.store.Get_Records()) == nullptr);
  }
  TRecalcWorkbook xls;
  EXPECT_TRUE(xls.store.CalcExpression(&xls, 1, 1, 1, u"").IsEmpty());
  EXPECT_THROW(xls.store.CalcExpression(&xls, 1, 1, 1, u"=1+"), ETabulonException);
}

TEST(CellStoreTexts, OffsetRelativeFormulaMovesOnlyRelativeReferences) {
  struct TCase {
    std::u16string text;
    int row, col;
    bool r1c1;
    std::u16string expected;
  };
  const TCase cases[] = {
      {u"=A1", 3, 2, false, u"=B3"},
      {u"=$A$1", 3, 2, false, u"=$A$1"},
      {u"=A$1+$A1", 3, 2, false, u"=B$1+$A3"},
      {u"=SUM(A1:B2)*C3", 2, 2, false, u"=SUM(B2:C3)*D4"},
      {u"=Sheet2!A1&\"A1\"", 3, 2, false, u"=Sheet2!B3&\"A1\""},
      {u"=A1", 1, 1, false, u"=A1"},
      // Relative R1C1 text is the same in every cell; absolute parts stay.
      {u"=R[1]C+R1C1", 5, 4, true, u"=R[1]C+R1C1"},
      {u"", 3, 2, false, u""},
  };
  TRecalcWorkbook xls;
  xls.SheetCount = 2;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    xls.FormulaReferenceStyle = c.r1c1 ? TReferenceStyle::R1C1 : TReferenceStyle::A1;
    EXPECT_EQ(TCellList::OffsetRelativeFormula(&xls, 1, c.row, c.col, c.text), c.expected);
  }
}

std::string Describe(const std::vector<TCellAddressRange>& ranges) {
  std::string out;
  for (const TCellAddressRange& r : ranges) {
    const std::u16string text = r.TopLeft().Get_CellRef() + u":" + r.BottomRight().Get_CellRef();
    out += (out.empty() ? "" : " ") + std::string(text.begin(), text.end());
  }
  return out;
}

TEST(CellStoreTexts, CalcRangeGivesTheReferencedRanges) {
  struct TCase {
    std::u16string text;
    const char* expected;
  };
  const TCase cases[] = {
      {u"=B2:C3", "Sheet1!B2:Sheet1!C3"},
      {u"=A2", "Sheet1!A2:Sheet1!A2"},
      // A union lists the right operand's areas first, as the evaluator gives them.
      {u"=(A1:A2,C3:D4)", "Sheet1!C3:Sheet1!D4 Sheet1!A1:Sheet1!A2"},
      {u"=Sheet2!A1:B1", "Sheet2!A1:Sheet2!B1"},
      {u"=OFFSET(A1,1,1)", "Sheet1!B2:Sheet1!B2"},
      {u"=1", ""},
      {u"=A1+1", ""},
      {u"", ""},
  };
  TRecalcWorkbook xls;
  xls.SheetCount = 2;
  xls.Number(1, 1, 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(Describe(xls.store.CalcRange(&xls, 1, 1, 1, c.text)), c.expected);
  }
}

TEST(CellStoreTexts, FormulaTokensInPublicForm) {
  TRecalcWorkbook xls;
  xls.Formula(1, 1, u"=B2+1");
  std::shared_ptr<ITokenList> tokens;
  xls.Record(1, 1).GetTokens(&xls, tokens);
  ASSERT_NE(tokens, nullptr);
  std::vector<TTokenType> kinds;
  for (auto e = tokens->GetEnumerator(); e->MoveNext();) kinds.push_back(e->Current()->TokenType());
  EXPECT_EQ(kinds,
            (std::vector<TTokenType>{TTokenType::CellAddress, TTokenType::Data, TTokenType::Operator}));
  // The record's own tokens are untouched: it still calculates.
  xls.Number(2, 2, 4);
  xls.Recalc();
  EXPECT_EQ(Describe(xls.Result(1, 1)), "5");
}

// ---- array formulas and data tables set from text

TEST(CellStoreArrays, TableTextsAreRecognised) {
  // "x" may be an R1C1 reference: the reader of those is installed, as start-up does.
  InstallFormulaTextReaders();
  struct TCase {
    std::u16string text;
    bool isTable;
    const char* first;  // "" for unset
    const char* second;
  };
  const TCase cases[] = {
      {u"{=TABLE(A1,B1)}", true, "A1", "B1"}, {u"{=table(,B1)}", true, "", "B1"},
      {u"{=TABLE( A1 ,x)}", true, "A1", ""},  {u"{=TABLE(A1)}", false, "", ""},
      {u"{=TABLE(A1,B1,C1)}", false, "", ""}, {u"{=TABLE(A1,B1) }", false, "", ""},
      {u"=TABLE(A1,B1)", false, "", ""},      {u"", false, "", ""},
  };
  auto name = [](const TCellAddress& a) {
    if (a.IsNull()) return std::string();
    const std::u16string t = a.Get_CellRef();
    std::string s(t.begin(), t.end());
    s.erase(std::remove(s.begin(), s.end(), '$'), s.end());
    return s;
  };
  TRecalcWorkbook xls;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    TCellAddress first = TCellAddress::Create(9, 9);
    TCellAddress second = TCellAddress::Create(9, 9);
    EXPECT_EQ(TCellList::IsWhatIf(&xls, c.text, first, second), c.isTable);
    EXPECT_EQ(name(first), c.first);
    EXPECT_EQ(name(second), c.second);
  }
  TCellAddress first, second;
  xls.FormulaReferenceStyle = TReferenceStyle::R1C1;
  EXPECT_TRUE(TCellList::IsWhatIf(&xls, u"{=TABLE(R2C3,)}", first, second));
  EXPECT_EQ(name(first), "C2");
  EXPECT_TRUE(second.IsNull());
  EXPECT_TRUE(TCellList::IsArray(u"{=A1}"));
  EXPECT_FALSE(TCellList::IsArray(u"{"));
  EXPECT_FALSE(TCellList::IsArray(u"=A1"));
}

TEST(CellStoreArrays, TableFlagsAndInputPositions) {
  struct TCase {
    const char* what;
    TCellAddress first, second;
    std::int32_t flags, firstRow, firstCol, secondRow, secondCol;
  };
  const TCellAddress none;
  const TCase cases[] = {
      {"two inputs", TCellAddress::Create(1, 1), TCellAddress::Create(1, 2), 0x08, 0, 0, 0, 1},
      {"second only", none, TCellAddress::Create(1, 2), 0x00, 0, 1, 0, 0},
      {"first only", TCellAddress::Create(3, 4), none, 0x04, 2, 3, 0, 0},
      {"neither", none, none, 0x34, -1, -1, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t flags = -9, r1 = -9, c1 = -9, r2 = -9, c2 = -9;
    TCellList::CalcTableFlags(c.first, c.second, flags, r1, c1, r2, c2);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(r1, c.firstRow);
    EXPECT_EQ(c1, c.firstCol);
    EXPECT_EQ(r2, c.secondRow);
    EXPECT_EQ(c2, c.secondCol);
  }
}

TCellValue SpanFormula(const std::u16string& text, int rows, int cols, bool topLeft) {
  TFormula f = TFormula::Create(text);
  f.Span = TFormulaSpan::Create(rows, cols, topLeft);
  return TCellValue(f);
}

TEST(CellStoreArrays, DataTableOverASpanFromText) {
  TRecalcWorkbook xls;
  // C3:E5 with inputs A1 and B1.
  xls.store.SetValueWithArrays(2, 2, SpanFormula(u"{=TABLE(A1,B1)}", 3, 3, true), 7);
  int tableCells = 0;
  for (int r = 2; r <= 4; ++r) {
    for (int c = 2; c <= 4; ++c) {
      const TParsedTokenList* tokens = xls.store.GetFormulaTokens(r, c);
      ASSERT_NE(tokens, nullptr);
      const auto* t = dynamic_cast<const TTableToken*>(tokens->GetToken(0));
      if (tokens->Get_Count() == 1 && t != nullptr && t->Row == 2 && t->Col == 2) ++tableCells;
      EXPECT_EQ(xls.store.GetXFFormat(r, c, -1), 7);
    }
  }
  EXPECT_EQ(tableCells, 9);
  const TTableRecord& table = xls.store.TableFormula(2, 2);
  EXPECT_EQ(table.F.Flags, 0x08);
  EXPECT_EQ(table.F.Input1Row, 0);
  EXPECT_EQ(table.F.Input1Col, 0);
  EXPECT_EQ(table.F.Input2Row, 0);
  EXPECT_EQ(table.F.Input2Col, 1);
  EXPECT_EQ(xls.store.FoundTableFormula(3, 3), nullptr);

  TCellAddress rowInput, colInput;
  TXlsCellRange range;
  xls.store.GetTable(2, 2, rowInput, colInput, range);
  EXPECT_EQ(range, TXlsCellRange::Create(3, 3, 5, 5));
  EXPECT_EQ(rowInput, TCellAddress::Create(1, 1));
  EXPECT_EQ(colInput, TCellAddress::Create(1, 2));
  xls.store.GetTable(3, 3, rowInput, colInput, range);
  EXPECT_TRUE(range.IsNull());
  EXPECT_TRUE(rowInput.IsNull() && colInput.IsNull());
  const std::vector<TCellAddress> tables = xls.store.GetTables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], TCellAddress::Create(3, 3));

  // A one-input table reads its input as the row or the column input by the flags.
  struct TCase {
    std::u16string text;
    TCellAddress rowInput, colInput;
  };
  const TCase cases[] = {
      {u"{=TABLE(A1,)}", TCellAddress::Create(1, 1), TCellAddress()},
      {u"{=table(,B1)}", TCellAddress(), TCellAddress::Create(1, 2)},
      {u"{=TABLE(,)}", TCellAddress(), TCellAddress()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    xls.store.SetValueWithArrays(9, 0, SpanFormula(c.text, 2, 1, true), -1);
    xls.store.GetTable(9, 0, rowInput, colInput, range);
    EXPECT_EQ(range, TXlsCellRange::Create(10, 1, 11, 1));
    EXPECT_EQ(rowInput.IsNull(), c.rowInput.IsNull());
    EXPECT_EQ(colInput.IsNull(), c.colInput.IsNull());
    if (rowInput.HasValue()) {
      EXPECT_EQ(rowInput, c.rowInput);
    }
    if (colInput.HasValue()) {
      EXPECT_EQ(colInput, c.colInput);
    }
  }
}

TEST(CellStoreArrays, ArrayFormulaOverASpanFromText) {
  TRecalcWorkbook xls;
  for (int row = 1; row <= 3; ++row) xls.Number(row, 1, row);
  // A5:A6 = {SUM(A1:A3)}, C1:C3 = {A1:A3*10}.
  xls.store.SetValueWithArrays(4, 0, SpanFormula(u"{=SUM(A1:A3)}", 2, 1, true), -1);
  xls.store.SetValueWithArrays(0, 2, SpanFormula(u"{=A1:A3*10}", 3, 1, true), -1);
  for (int row : {4, 5}) {
    const TParsedTokenList* tokens = xls.store.GetFormulaTokens(row, 0);
    ASSERT_NE(tokens, nullptr);
    ASSERT_EQ(tokens->Get_Count(), 1);
    const auto* exp = dynamic_cast<const TExp_Token*>(tokens->GetToken(0));
    ASSERT_NE(exp, nullptr);
    EXPECT_EQ(exp->Row, 4);
    EXPECT_EQ(exp->Col, 0);
  }
  const TArrayRecord* array = xls.store.FoundArrayFormula(4, 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Get_FirstRow(), 4);
  EXPECT_EQ(array->RowCount(), 2);
  EXPECT_EQ(array->ColCount(), 1);
  EXPECT_EQ(&xls.store.ArrayFormula(4, 0), &array->Get_Tokens());
  for (int row = 1; row <= 3; ++row) xls.Set(1, row + 4, 1, TCellValue());
  xls.Recalc();
  EXPECT_EQ(Describe(xls.Result(5, 1)), "6");
  EXPECT_EQ(Describe(xls.Result(6, 1)), "6");
  EXPECT_EQ(Describe(xls.Result(1, 3)), "10");
  EXPECT_EQ(Describe(xls.Result(3, 3)), "30");

  // A cell that is not the span's top-left only takes the format.
  xls.store.SetValueWithArrays(7, 0, SpanFormula(u"{=SUM(A1:A3)}", 2, 1, false), 5);
  EXPECT_EQ(xls.store.GetFormulaTokens(7, 0), nullptr);
  EXPECT_EQ(xls.store.GetXFFormat(7, 0, -1), 5);
  // A one-input table text is an array formula whose text must parse: one that does not leaves the
  // span's cells as they were.
  EXPECT_THROW(xls.store.SetValueWithArrays(10, 0, SpanFormula(u"{=TABLE(A1)}", 1, 1, true), -1),
               ETabulonException);
  EXPECT_EQ(xls.store.GetFormulaTokens(10, 0), nullptr);
  EXPECT_EQ(xls.store.FoundArrayFormula(10, 0), nullptr);
  // Plain values and formulas go to SetValue.
  xls.store.SetValueWithArrays(12, 0, SpanFormula(u"=A1+1", 1, 1, true), -1);
  xls.store.SetValueWithArrays(13, 0, TCellValue(2.5), -1);
  EXPECT_NE(xls.store.GetFormulaTokens(12, 0), nullptr);
  EXPECT_EQ(Describe(xls.store.CalcExpression(&xls, 1, 1, 1, u"=A14").ToSingleFormulaValue()), "2.5");
}

TEST(CellStoreArrays, LookupsOfTheSharedDefinition) {
  TRecalcWorkbook xls;
  xls.store.SetValueWithArrays(0, 0, SpanFormula(u"{=1}", 1, 2, true), -1);
  xls.Formula(3, 1, u"=1");
  xls.Number(4, 1, 1);
  struct TCase {
    const char* what;
    int row, col;
    int arrayError, tableError;
  };
  const TCase cases[] = {
      {"row -1", -1, 0, 37, 37},
      {"row past the list", 40, 0, 37, 37},
      {"column past the grid", 0, 16384, 38, 38},
      {"no cell", 1, 0, 40, 40},
      {"a number", 3, 0, 40, 40},
      {"a plain formula", 2, 0, 8, 8},
      {"an array member", 0, 1, 8, 8},
      {"the array's anchor", 0, 0, -1, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(modeltest::XlsErrorOf([&] { xls.store.ArrayFormula(c.row, c.col); }), c.arrayError);
    EXPECT_EQ(modeltest::XlsErrorOf([&] { xls.store.TableFormula(c.row, c.col); }), c.tableError);
    EXPECT_EQ(xls.store.FoundArrayFormula(c.row, c.col) != nullptr, c.arrayError == -1);
    EXPECT_EQ(xls.store.FoundTableFormula(c.row, c.col), nullptr);
  }
  // Empty ranges make no table.
  xls.store.AddWhatIfTable(TXlsCellRange::Create(20, 3, 19, 3), TCellAddress(), TCellAddress(), -1);
  xls.store.AddWhatIfTable(TXlsCellRange::Create(20, 3, 20, 2), TCellAddress(), TCellAddress(), -1);
  EXPECT_FALSE(xls.store.HasRow(20));
}

}  // namespace
}  // namespace tabulon::testing
