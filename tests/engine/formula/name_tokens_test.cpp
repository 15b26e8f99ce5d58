#include <gtest/gtest.h>

#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

class NameTokens : public ::testing::Test {
 protected:
  TFormulaWorkbook xls;
};

TEST_F(NameTokens, ANameEvaluatesItsFormulaInTheCallingCell) {
  xls.Set(1, 1, 1, 42.0);
  const int absolute = xls.AddName(List({Ref(0, 0, true, true)}));
  auto list = List({Name(absolute)});
  EXPECT_EQ(EvalIn(xls, *list, 4, 1), TFormulaValue(42.0));

  // A relative name (the cell to the left) resolves against the calculated cell.
  xls.Set(1, 5, 3, 8.0);
  const int left = xls.AddName(List({RefN(0, -1)}));
  auto relative = List({Name(left), 2, TAddToken::Instance()});
  EXPECT_EQ(EvalIn(xls, *relative, 4, 3), TFormulaValue(10.0));
  // As a reference it is the name's reference.
  TWorkbookInfo context(&xls, 1, 4, 3, 0, 0, false);
  auto state = TCalcState::Create();
  auto ref = List({Name(left, 0x23)});
  EXPECT_EQ(ref->EvaluateAllRef(context, *state, TCalcStack::Create()).AsCellAddress(),
            (TAddressArray{TAddress::Create(&xls, 1, 5, 3)}));
  EXPECT_TRUE(xls.Unsupported.empty());
}

TEST_F(NameTokens, NamesThatReachThemselvesGiveNameAndAreReported) {
  // Name1 = Name2 + 1, Name2 = Name1.
  xls.AddName(List({Name(2), 1, TAddToken::Instance()}));
  xls.AddName(List({Name(1)}));
  auto list = List({Name(1)});
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), Err(E::ErrName));
  ASSERT_EQ(xls.Unsupported.size(), 1u);
  EXPECT_EQ(xls.Unsupported[0], std::pair(3, std::u16string()));
  // Nothing is left marked: a name that is fine evaluates afterwards.
  xls.Names[1].Formula = List({5});
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), TFormulaValue(6.0));
}

TEST_F(NameTokens, FailureTable) {
  xls.Udfs[u"MYADDIN"] = [](const TUdfEventArgs&, std::span<const TFormulaValue>) {
    return TFormulaValue(1.0);
  };
  const int registered = xls.AddAddinName(u"MYADDIN");
  const int unknown = xls.AddAddinName(u"NOSUCH");
  const int empty = xls.AddName(List({}));
  const int none = xls.AddName(nullptr);
  const struct {
    int index;
    TFormulaValue expected;
    std::vector<std::pair<int, std::u16string>> reports;
  } cases[] = {
      {0, Err(E::ErrNA), {}},
      {99, Err(E::ErrNA), {}},
      {registered, TFormulaValue(u"MYADDIN"), {}},
      {unknown, Err(E::ErrName), {{1, u"NOSUCH"}}},
      {empty, Err(E::ErrName), {}},
      {none, Err(E::ErrName), {}},
  };
  for (const auto& c : cases) {
    xls.Unsupported.clear();
    auto list = List({Name(c.index)});
    EXPECT_EQ(EvalIn(xls, *list, 0, 0), c.expected) << c.index;
    EXPECT_EQ(xls.Unsupported, c.reports) << c.index;
  }
}

TEST_F(NameTokens, AnOrdinaryNameReadAsAFunctionNameIsRef) {
  const int index = xls.AddName(List({7}));
  auto list = List({Name(index)});
  TWorkbookInfo context(&xls, 1, 0, 0, 0, 0, false);
  auto state = TCalcState::Create();
  state->EvaluatingFunctionName = true;
  EXPECT_EQ(list->EvaluateAll(context, *state, TCalcStack::Create()), Err(E::ErrRef));
}

// A name evaluated for one cell is not "in progress" for another: N = M + 1 with M the cell above,
// used in B3 and B4. Calculating B4 reads B3, whose N evaluates M again for B3 while M is still
// being evaluated for B4.
// Names of one sheet over ranges of another, used in formulas of a third: a name that is a range
// meets the formula's row or column, as the range itself would.
TEST_F(NameTokens, ARangeNameMeetsTheFormulasRowOrColumn) {
  for (int row = 1; row <= 5; ++row) {
    xls.Set(3, row, 1, TCellValue(row * 1.0));
    xls.Set(3, row, 2, TCellValue(row * 10.0));
  }
  for (int col = 1; col <= 5; ++col) xls.Set(3, 7, col, TCellValue(col * 100.0));
  const int ones = xls.AddNamedRange(u"Ones", 2, u"=Sheet3!$A$1:$A$5");
  const int tens = xls.AddNamedRange(u"Tens", 2, u"=Sheet3!$B$1:$B$5");
  const int hundreds = xls.AddNamedRange(u"Hundreds", 2, u"=Sheet3!$A$7:$E$7");
  const struct {
    const char* what;
    std::unique_ptr<TParsedTokenList> formula;
    int row, col;
    TFormulaValue expected;
  } cases[] = {
      {"Ones+Tens in row 3", List({Name(ones), Name(tens), TAddToken::Instance()}), 3, 4,
       TFormulaValue(33.0)},
      {"Ones in row 2", List({Name(ones)}), 2, 4, TFormulaValue(2.0)},
      {"Hundreds*2 in column C", List({Name(hundreds), 2, TMulToken::Instance()}), 9, 3,
       TFormulaValue(600.0)},
      {"Ones+Tens in row 6", List({Name(ones), Name(tens), TAddToken::Instance()}), 6, 4, Err(E::ErrValue)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EvalIn(xls, *c.formula, c.row - 1, c.col - 1, 2), c.expected) << c.what;
}

TEST_F(NameTokens, TheSameNameForAnotherCellIsNoCircularity) {
  const int m = xls.AddName(List({RefN(-1, 0)}));
  const int n = xls.AddName(List({Name(m), 1, TAddToken::Instance()}));
  xls.Set(1, 2, 2, 1.0);                     // B2
  xls.SetFormula(1, 3, 2, List({Name(n)}));  // B3 = N
  xls.SetFormula(1, 4, 2, List({Name(n)}));  // B4 = N
  std::int32_t format = -1;
  EXPECT_EQ(xls.GetCellValueAndRecalc(1, 4, 2, format, nullptr, TCalcStack::Create()), TCellValue(3.0));
  EXPECT_EQ((xls.Evaluations[{1, 3, 2}]), 1);
  EXPECT_TRUE(xls.Unsupported.empty());
}

// The re-entry case of the token list: PREV = 1*B1 defined relative to B2 (the cell above),
// B3 = PREV+1, B4 = PREV+1. Calculating B4 calculates B3 inside PREV's walk for B4.
TEST_F(NameTokens, ReenteringANamesFormulaKeepsTheOuterWalk) {
  const int prev = xls.AddName(List({1, RefN(-1, 0), TMulToken::Instance()}));
  xls.Set(1, 2, 2, 1.0);
  xls.SetFormula(1, 3, 2, List({Name(prev), 1, TAddToken::Instance()}));
  xls.SetFormula(1, 4, 2, List({Name(prev), 1, TAddToken::Instance()}));
  std::int32_t format = -1;
  EXPECT_EQ(xls.GetCellValueAndRecalc(1, 4, 2, format, nullptr, TCalcStack::Create()), TCellValue(3.0));
  EXPECT_EQ(xls.GetCellValueAndRecalc(1, 3, 2, format, nullptr, TCalcStack::Create()), TCellValue(2.0));
  EXPECT_TRUE(xls.Unsupported.empty());
}

TEST_F(NameTokens, NamesOfOtherWorkbooks) {
  xls.ExternSheets[0] = {0, 0, u""};
  xls.ExternSheets[1] = {0, 0, u"Book2.xlsx"};
  xls.AddName(List({11}));
  // A local entry: the workbook's own names.
  auto local = List({MakeToken<TNameXToken>(0x59, 1, 0)});
  EXPECT_EQ(EvalIn(xls, *local, 0, 0), TFormulaValue(11.0));
  auto outside = List({MakeToken<TNameXToken>(0x59, 5, 0)});
  EXPECT_EQ(EvalIn(xls, *outside, 0, 0), Err(E::ErrNA));

  // Another book not loaded.
  auto external = List({MakeToken<TNameXToken>(0x59, 3, 1)});
  EXPECT_EQ(EvalIn(xls, *external, 0, 0), Err(E::ErrName));
  EXPECT_EQ(xls.Unsupported, (std::vector<std::pair<int, std::u16string>>{{4, u"Book2.xlsx"}}));

  // Loaded: the name is looked up there and evaluated by that workbook.
  class TBook2 : public TFormulaWorkbook {
   public:
    std::int32_t FindNamedRange(const std::u16string& name, std::int32_t sheet) override {
      return name == u"Ext3" && sheet == 2 ? 7 : -1;
    }
    TCellValue EvaluateNamedRange(std::int32_t index, std::int32_t sheet, TBaseAggregate*, TCalcState*,
                                  TCalcStack) override {
      return TCellValue(index * 100.0 + sheet);
    }
  } book2;
  xls.Linked[u"Book2.xlsx"] = &book2;
  EXPECT_EQ(EvalIn(xls, *external, 0, 0), TFormulaValue(702.0));
  auto missing = List({MakeToken<TNameXToken>(0x59, 4, 1)});
  EXPECT_EQ(EvalIn(xls, *missing, 0, 0), Err(E::ErrRef));
}

TEST_F(NameTokens, SameAndCopies) {
  TNameXToken a(0x59, 2, 1);
  TNameXToken b(0x59, 2, 3);
  TNameToken plain(0x59, 2);
  EXPECT_FALSE(a.Same(&b));
  EXPECT_FALSE(plain.Same(&a));
  EXPECT_TRUE(a.Clone()->Same(&a));
  b.Set_ExternSheet(1);
  EXPECT_TRUE(a.Same(&b));
  EXPECT_EQ(a.SetId(0x39, nullptr), &a);
  EXPECT_EQ(a.GetId(), 0x39);
}

}  // namespace
}  // namespace tabulon::testing
