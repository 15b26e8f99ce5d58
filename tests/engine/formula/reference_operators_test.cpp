#include <gtest/gtest.h>

#include "engine/formula/attribute_tokens.h"
#include "engine/formula/reference_operators.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

class ReferenceOperators : public ::testing::Test {
 protected:
  ReferenceOperators() {
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) xls.Set(1, r, c, r * 10.0 + c);  // A1:D4 = 11..44
    }
    xls.ExternSheets[0] = {1, 1, u""};  // Sheet2
  }

  TFormulaValue Reference(TParsedTokenList& list) {
    TWorkbookInfo context(&xls, 1, 0, 0, 0, 0, false);
    auto state = TCalcState::Create();
    return list.EvaluateAllRef(context, *state, TCalcStack::Create());
  }
  TAddress At(int row, int col, int sheet = 1) { return TAddress::Create(&xls, sheet, row, col); }

  TFormulaWorkbook xls;
};

TEST_F(ReferenceOperators, Intersection) {
  // (A1:B2 C3): no common cell.
  auto none = List({Area(0, 0, 1, 1), Ref(2, 2), TISectToken::Instance()});
  EXPECT_EQ(Reference(*none), Err(E::ErrNull));
  EXPECT_EQ(EvalIn(xls, *none, 0, 5), Err(E::ErrNull));
  // (A1:C3 B2:D4) is B2:C3.
  auto some = List({Area(0, 0, 2, 2), Area(1, 1, 3, 3), TISectToken::Instance()});
  EXPECT_EQ(Reference(*some).AsCellAddress(), (TAddressArray{At(2, 2), At(3, 3)}));
  // A single common cell is its value.
  auto cell = List({Area(0, 0, 3, 0), Area(2, 0, 2, 3), TISectToken::Instance()});
  EXPECT_EQ(EvalIn(xls, *cell, 9, 9), TFormulaValue(31.0));
}

TEST_F(ReferenceOperators, IntersectionWithAUnion) {
  // A1:B2 (A1:A2,B1:B2): each area of the union met with A1:B2, the union's right area first.
  auto list = List({Area(0, 0, 1, 1), Area(0, 0, 1, 0), Area(0, 1, 1, 1), TUnionToken::Instance(),
                    TISectToken::Instance()});
  const TFormulaValue ref = Reference(*list);
  ASSERT_TRUE(ref.IsCellRange());
  EXPECT_EQ(ref.AsCellRange(), (TAddressArray{At(1, 2), At(2, 2), At(1, 1), At(2, 1)}));
  // Asked for a value, areas are combined as a union's values are: no single value.
  EXPECT_EQ(EvalIn(xls, *list, 0, 5), Err(E::ErrValue));
  // An array formula joins them, left operand first.
  const TFormulaValue array = EvalIn(xls, *list, 0, 5, 1, true);
  ASSERT_TRUE(array.IsArray());
  EXPECT_EQ(array.GetLength(0), 2);
  EXPECT_EQ(array.GetLength(1), 2);
  EXPECT_EQ(array.GetItems(0, 0), TSingleFormulaValue(11.0));
  EXPECT_EQ(array.GetItems(1, 1), TSingleFormulaValue(22.0));
}

TEST_F(ReferenceOperators, RangeCoversEveryArea) {
  // A1:B2:D4, a range whose left operand is itself a range.
  auto list = List({Ref(0, 0), Ref(1, 1), TRangeToken::Instance(), Ref(3, 3), TRangeToken::Instance()});
  const TFormulaValue ref = Reference(*list);
  ASSERT_TRUE(ref.IsCellRange());
  EXPECT_EQ(ref.AsCellRange(), (TAddressArray{At(1, 1), At(4, 4)}));
  // Its single area is read like a plain area: in C2 the column of the row is ambiguous, in an
  // one-column range the cell of the formula's row is the value.
  auto column = List({Ref(0, 2), Ref(3, 2), TRangeToken::Instance(), 2, TMulToken::Instance()});
  EXPECT_EQ(EvalIn(xls, *column, 1, 5), TFormulaValue(46.0));
  EXPECT_EQ(EvalIn(xls, *column, 6, 5), Err(E::ErrValue));
}

TEST_F(ReferenceOperators, RangeOverDifferentSheetsIsEmptyAndItsValueRef) {
  auto list = List({Ref(0, 0), MakeToken<TRef3dToken>(0x3A, 0, 1, 1, false, false), TRangeToken::Instance()});
  EXPECT_TRUE(Reference(*list).IsEmpty());
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), Err(E::ErrRef));
}

TEST_F(ReferenceOperators, Union) {
  // (A1,B2) lists B2 first.
  auto list = List({Ref(0, 0), Ref(1, 1), TUnionToken::Instance()});
  EXPECT_EQ(Reference(*list).AsCellRange(), (TAddressArray{At(2, 2), At(2, 2), At(1, 1), At(1, 1)}));
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), Err(E::ErrValue));
  const TFormulaValue array = EvalIn(xls, *list, 0, 0, 1, true);
  EXPECT_EQ(array.GetItems(0, 0), TSingleFormulaValue(11.0));
  EXPECT_EQ(array.GetItems(1, 0), TSingleFormulaValue(22.0));
  // An error operand is the result.
  auto broken = List({MakeToken<TRefToken>(0x2A, 0, 0, false, false), Ref(0, 0), TUnionToken::Instance()});
  EXPECT_EQ(EvalIn(xls, *broken, 0, 0), Err(E::ErrRef));
  EXPECT_EQ(Reference(*broken), Err(E::ErrRef));
}

TEST_F(ReferenceOperators, AnOperandThatIsNoReferenceLeavesTheListAtTheSubExpressionStart) {
  // {7, (A1:B2 5)}: the right operand of the intersection is a number, which is no reference
  // (#N/A); the collecting function must still find 7 as its first operand.
  auto list = List({7, Area(0, 0, 1, 1), 5, TISectToken::Instance(), MakeToken<TCollectToken>(2)});
  const TFormulaValue row = EvalIn(xls, *list, 0, 0);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(7.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrNA));
}

TEST_F(ReferenceOperators, MemoryTokensInFrontAreNeverEvaluated) {
  // A memory-function token, two references, a union and a parenthesis, as a file stores them.
  auto list = List({MakeToken<TMemFuncToken>(0x29, 4), Ref(0, 0), Ref(1, 1), TUnionToken::Instance(),
                    TParenToken::Instance()});
  const TFormulaValue ref = Reference(*list);
  EXPECT_EQ(ref.AsCellRange(), (TAddressArray{At(2, 2), At(2, 2), At(1, 1), At(1, 1)}));
  // Inside a function's argument list it is transparent as well.
  auto args = List({5, MakeToken<TMemFuncToken>(0x29, 5), Ref(0, 0), Ref(1, 1), TUnionToken::Instance(),
                    MakeToken<TCollectToken>(2)});
  const TFormulaValue row = EvalIn(xls, *args, 0, 0);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(5.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrValue));
}

TEST_F(ReferenceOperators, SharedInstances) {
  EXPECT_TRUE(TRangeToken::Instance()->IsStatic());
  EXPECT_EQ(TRangeToken::Instance()->Clone().get(), TRangeToken::Instance());
  EXPECT_EQ(TUnionToken::Instance()->GetId(), 0x10);
  EXPECT_EQ(TISectToken::Instance()->GetId(), 0x0F);
}

}  // namespace
}  // namespace tabulon::testing
