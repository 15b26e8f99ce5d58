#include <gtest/gtest.h>

#include "engine/formula/struct_ref_token.h"
#include "engine/formula/table_tokens.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

// The formula cell of each table: a number made of the input values it is calculated with, so a
// result shows which inputs it saw (row input x 100 + column input).
class TWhatIfWorkbook : public TFormulaWorkbook {
 public:
  std::tuple<int, int, int> FormulaCell;
  std::vector<std::pair<TOneCellRef, TOneCellRef>> InputCellsSeen;

  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF,
                                   TCalcState* state, TCalcStack stack) override {
    if (std::tuple(sheet, row, col) != FormulaCell) {
      return TFormulaWorkbook::GetCellValueAndRecalc(sheet, row, col, XF, state, stack);
    }
    InputCellsSeen.emplace_back(state->FirstInputCell, state->SecondInputCell);
    const auto number = [](const TCellValue& v) { return v.IsNumber() ? v.AsNumber() : 0.0; };
    return TCellValue(number(state->FirstInputValue) * 100 + number(state->SecondInputValue));
  }
};

class TableTokens : public ::testing::Test {
 protected:
  TFormulaValue EvaluateCell(int row, int col, TTokenPtr token, TCalcState& state) {
    auto list = List({TTok(std::move(token))});
    TWorkbookInfo context(&xls, 1, row, col, 0, 0, false);
    return list->EvaluateAll(context, state, TCalcStack::Create());
  }
  TFormulaValue EvaluateCell(int row, int col, int tableRow, int tableCol) {
    auto state = TCalcState::Create();
    return EvaluateCell(row, col, MakeToken<TTableToken>(tableRow, tableCol), *state);
  }

  TWhatIfWorkbook xls;
};

TEST_F(TableTokens, RowInputTable) {
  // Inputs in B1:D1, the formula in A2, results in B2:D2; the row input cell is F1.
  for (int c = 2; c <= 4; ++c) xls.Set(1, 1, c, c * 1.0);
  xls.FormulaCell = {1, 2, 1};
  xls.WhatIfTables[{1, 2, 2}] = {TXlsCellRange::Create(2, 2, 2, 4), TCellAddress::Create(1, 6),
                                 TCellAddress()};
  // C2: A2 recalculated with the row input reading C1.
  EXPECT_EQ(EvaluateCell(1, 2, 1, 1), TFormulaValue(300.0));
  ASSERT_EQ(xls.InputCellsSeen.size(), 1u);
  EXPECT_EQ(xls.InputCellsSeen[0].first, TOneCellRef::Create(1, 6));
  EXPECT_TRUE(xls.InputCellsSeen[0].second.IsEmpty());
}

TEST_F(TableTokens, ColumnInputTable) {
  // Inputs in A2:A4, the formula in B1, results in B2:B4.
  for (int r = 2; r <= 4; ++r) xls.Set(1, r, 1, r * 1.0);
  xls.FormulaCell = {1, 1, 2};
  xls.WhatIfTables[{1, 2, 2}] = {TXlsCellRange::Create(2, 2, 4, 2), TCellAddress(),
                                 TCellAddress::Create(9, 9)};
  // B3: B1 recalculated with the column input reading A3.
  EXPECT_EQ(EvaluateCell(2, 1, 1, 1), TFormulaValue(3.0));
}

TEST_F(TableTokens, TwoInputTable) {
  // The formula in A1, row inputs in B1:D1, column inputs in A2:A4.
  for (int c = 2; c <= 4; ++c) xls.Set(1, 1, c, c * 1.0);
  for (int r = 2; r <= 4; ++r) xls.Set(1, r, 1, r * 10.0);
  xls.FormulaCell = {1, 1, 1};
  xls.WhatIfTables[{1, 2, 2}] = {TXlsCellRange::Create(2, 2, 4, 4), TCellAddress::Create(8, 8),
                                 TCellAddress::Create(9, 9)};
  // C3: row input C1 (3), column input A3 (30).
  EXPECT_EQ(EvaluateCell(2, 2, 1, 1), TFormulaValue(330.0));
  // Two cells of one table get their own results, and the caller's state is left alone.
  auto state = TCalcState::Create();
  EXPECT_EQ(EvaluateCell(3, 3, MakeToken<TTableToken>(1, 1), *state), TFormulaValue(440.0));
  EXPECT_EQ(state->WhatIfRow, 0);
  EXPECT_TRUE(state->FirstInputCell.IsEmpty());
  EXPECT_TRUE(state->FirstInputValue.IsEmpty());
}

TEST_F(TableTokens, NoTableOrTableInTheFirstRow) {
  EXPECT_EQ(EvaluateCell(2, 2, 1, 1), Err(E::ErrNA));
  xls.WhatIfTables[{1, 1, 1}] = {TXlsCellRange::Create(0, 1, 3, 3), TCellAddress::Create(9, 9),
                                 TCellAddress()};
  EXPECT_EQ(EvaluateCell(2, 2, 0, 0), Err(E::ErrRef));
}

TEST_F(TableTokens, ObjectTableTokenAndSame) {
  TTableObjToken object(4, 5);
  auto list = List({MakeToken<TTableObjToken>(4, 5)});
  EXPECT_EQ(Eval(*list), Err(E::ErrNA));
  EXPECT_TRUE(object.Same(list->GetToken(0)));
  // Same id, different classes.
  TTableToken table(4, 5);
  EXPECT_EQ(table.GetId(), object.GetId());
  EXPECT_FALSE(table.Same(&object));
  EXPECT_TRUE(table.Same(table.Clone().get()));
  EXPECT_FALSE(table.Same(MakeToken<TTableToken>(4, 6).get()));
}

TEST_F(TableTokens, UnsupportedTokenReportsAndSkipsItsOperands) {
  TUnsupportedToken a(2, 0x30);
  EXPECT_TRUE(a.Same(MakeToken<TUnsupportedToken>(2, 0x30).get()));
  EXPECT_FALSE(a.Same(MakeToken<TUnsupportedToken>(2, 0x31).get()));
  EXPECT_FALSE(a.Same(MakeToken<TUnsupportedToken>(1, 0x30).get()));

  TGridWorkbook grid;
  auto list = List({9, 1, 2, MakeToken<TUnsupportedToken>(2, 0x30), MakeToken<TCollectToken>(2)});
  const TFormulaValue row = TEval{&grid}(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(9.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrNA));
  EXPECT_EQ(grid.Unsupported, (std::vector<std::pair<int, std::u16string>>{{0, u""}}));
  TTokenPtr token = MakeToken<TUnsupportedToken>(2, 0x30);
  EXPECT_EQ(token->SetId(0x50, nullptr), token.get());
  EXPECT_EQ(token->GetId(), 0x50);
}

// A workbook without a table model reports each structured reference it meets as not supported.
TEST_F(TableTokens, StructuredReferencesWithoutTablesAreReportedUnsupported) {
  TGridWorkbook grid;
  auto list = List({5, MakeToken<TStructRefToken>(nullptr, -1, u"Table6", u"[Sales]", u"", 0, true),
                    MakeToken<TCollectToken>(2)});
  const TFormulaValue row = TEval{&grid}(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(5.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrNA));
  EXPECT_EQ(grid.Unsupported,
            (std::vector<std::pair<int, std::u16string>>{{0, u"structured reference Table6"}}));
}

}  // namespace
}  // namespace tabulon::testing
