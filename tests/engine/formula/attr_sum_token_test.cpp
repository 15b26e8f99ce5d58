#include <gtest/gtest.h>

#include "engine/formula/function_cache.h"
#include "engine/functions/attr_sum_token.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

TEST(AttrSumToken, OneSharedSumOfOneArgumentWithTheAttributeId) {
  TAttrSumToken* sum = TAttrSumToken::Instance();
  EXPECT_EQ(sum, TAttrSumToken::Instance());
  EXPECT_EQ(sum->GetId(), 0x19);
  EXPECT_EQ(sum->ArgCount, 1);
  EXPECT_EQ(sum->GetFunctionData()->Name(), u"SUM");
  EXPECT_TRUE(sum->IsStatic());
  TFunctionCache cache;
  EXPECT_EQ(sum->SetId(0x42, &cache), sum);
  EXPECT_EQ(sum->GetId(), 0x19);
  EXPECT_EQ(sum->FullClone(&cache).get(), sum);
  // Lists share it and never free it.
  auto list = List({1, TTok(sum)});
  EXPECT_EQ(list->Clone(false, nullptr)->GetToken(1), sum);
  list.reset();
  EXPECT_EQ(TAttrSumToken::Instance()->ArgCount, 1);
}

TEST(AttrSumToken, EvaluatesAsSumOfItsOneOperand) {
  TFormulaWorkbook xls;
  xls.Set(1, 1, 1, TCellValue(2.0));
  xls.Set(1, 2, 1, TCellValue(u"3"));
  xls.Set(1, 3, 1, TCellValue(5.0));
  // {7, SUM(1 + 2), SUM(A1:A3)}: the operand is read whole, so the 7 stays for the collector, and
  // a range sums its numbers only.
  auto list = List({7, 1, 2, TAddToken::Instance(), TTok(TAttrSumToken::Instance()),
                    MakeToken<TTestRefToken>(1, 1, 1, 3, 1), TTok(TAttrSumToken::Instance()),
                    MakeToken<TCollectToken>(3)});
  const TFormulaValue row = TEval{&xls}(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(7.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(3.0));
  EXPECT_EQ(row.GetItems(0, 2), TSingleFormulaValue(7.0));
  EXPECT_TRUE(xls.Unsupported.empty());
}

}  // namespace
}  // namespace tabulon::testing
