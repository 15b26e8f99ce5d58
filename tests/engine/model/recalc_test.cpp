// Formula cells of a sheet's store calculated by the sheet's recalculation: chains through cell
// reads, circular references with and without iteration, results trimmed to what the cell shows,
// very long chains and circles, array formulas and data tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/core/cell_value.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/formula/formula_workbook.h"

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

std::u16string ToU16(int n) {
  const std::string s = std::to_string(n);
  return {s.begin(), s.end()};
}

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
    for (int row = 1; row < kCells; ++row) xls.Formula(row, 1, u"=A" + ToU16(row + 1) + u"+1");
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
    for (int row = 1; row <= kCells; ++row)
      xls.Formula(row, 1, u"=A" + ToU16(row == kCells ? 1 : row + 1) + u"+1");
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
  xls.Recalc();
  const char* expected[][3] = {{"10", "6", "1"}, {"20", "6", "2"}, {"30", "6", "3"}};
  for (int row = 1; row <= 3; ++row) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Describe(xls.Result(row, 5 + i)), expected[row - 1][i]);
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

}  // namespace
}  // namespace tabulon::testing
