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

TEST(AttrSumToken, EvaluatesAsTheFunctionTablesSumAndSkipsItsOperand) {
  TGridWorkbook xls;
  // {7, SUM(1 + 2)}: SUM is not calculated yet, so #N/A reported as an unsupported function, and
  // the one operand is skipped whole so the 7 stays for the collector.
  auto list =
      List({7, 1, 2, TAddToken::Instance(), TTok(TAttrSumToken::Instance()), MakeToken<TCollectToken>(2)});
  const TFormulaValue row = TEval{&xls}(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(7.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrNA));
  EXPECT_EQ(xls.Unsupported, (std::vector<std::pair<int, std::u16string>>{{1, u"SUM"}}));
}

}  // namespace
}  // namespace tabulon::testing
