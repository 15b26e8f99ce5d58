/*
 * Checks tokens that stand in a formula's token list without adding a value of their own, such as
 * whitespace, a volatile mark, jumps and memory areas. Jumps, choose tables and memory areas hold
 * indexes into the list, so removing a token has to correct them. Whitespace tokens are shared
 * through a function cache, one set per cache, so lists must neither free them nor carry them into
 * another workbook.
 */
#include <gtest/gtest.h>

#include "engine/formula/attribute_tokens.h"
#include "engine/formula/function_cache.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

TEST(AttributeTokens, TransparentInEvaluationAndSkipping) {
  TFunctionCache cache;
  // {1, 2 + 3} with whitespace, a volatile mark and jump marks standing in the list.
  auto list = List({1, cache.GetAttrSpaceToken(0, 2, false), 2, MakeToken<TAttrOptIfToken>(4),
                    TAttrVolatileToken::Instance(), 3, TAddToken::Instance(), MakeToken<TAttrGotoToken>(7),
                    MakeToken<TCollectToken>(2)});
  const TFormulaValue row = Eval(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(1.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(5.0));
  // Skipping the second argument passes through the marks to the start of "2 + 3".
  list->MoveTo(8);
  list->Flush();
  // Tokens are read backwards. From 8 the skip passes the jump at 7, takes the addition at 6 with
  // its operands at 5 and 2, and stops there; the whitespace at 1 is left to the first argument.
  EXPECT_EQ(list->SavePosition(), 2);
}

TEST(AttributeTokens, ThePointerToAnArrayFormulaAloneIsNA) {
  auto list = List({MakeToken<TExp_Token>(3, 4)});
  EXPECT_TRUE(list->IsArrayFormula());
  EXPECT_EQ(Eval(*list), Err(TTbnFormulaErrorValue::ErrNA));
  EXPECT_EQ(list->GetToken(0)->GetId(), 0x01);
}

TEST(AttributeTokens, RemoveTokenFixesJumpsChooseTablesAndMemoryEnds) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TAttrOptIfToken>(4));
  tokens.push_back(MakeToken<TIntDataToken>(1));
  tokens.push_back(MakeToken<TAttrOptChooseToken>(std::vector<std::int32_t>{1, 3, 5}));
  tokens.push_back(MakeToken<TMemAreaToken>(0x26, std::vector<TRefRange>{}, 5));
  tokens.push_back(MakeToken<TIntDataToken>(2));
  tokens.push_back(MakeToken<TIntDataToken>(3));
  TParsedTokenList list(std::move(tokens));
  // The token at index 1 goes. The jump at 0 drops from 4 to 3, the choose table from {1, 3, 5} to
  // {0, 2, 4}, and the end of the memory area from 5 to 4.
  list.MoveTo(1);
  list.RemoveToken();
  // Indexes held by tokens before the removed one drop when they lie beyond it; those held by
  // tokens after it all drop by one.
  EXPECT_EQ(static_cast<TAttrOptIfToken*>(list.GetToken(0))->Target, 3);
  EXPECT_EQ(static_cast<TAttrOptChooseToken*>(list.GetToken(1))->Targets,
            (std::vector<std::int32_t>{0, 2, 4}));
  EXPECT_EQ(static_cast<TSimpleMemToken*>(list.GetToken(2))->EndPosition, 4);
}

TEST(AttributeTokens, SameComparesFields) {
  EXPECT_TRUE(TAttrGotoToken(3).Same(MakeToken<TAttrGotoToken>(3).get()));
  EXPECT_FALSE(TAttrGotoToken(3).Same(MakeToken<TAttrOptIfToken>(3).get()));
  EXPECT_FALSE(
      TAttrOptChooseToken({1, 2}).Same(MakeToken<TAttrOptChooseToken>(std::vector<std::int32_t>{1}).get()));
  EXPECT_TRUE(TExp_Token(1, 2).Same(MakeToken<TExp_Token>(1, 2).get()));
  EXPECT_FALSE(TExp_Token(1, 2).Same(MakeToken<TExp_Token>(2, 1).get()));
  EXPECT_FALSE(TMemErrToken(0x27, 7, 3).Same(MakeToken<TMemErrToken>(0x27, 15, 3).get()));
  // A memory area compares the number of its areas only.
  TMemAreaToken a(0x26, {{0, 1, 2, 3}}, 4);
  // One area on either side is enough for a match although the ranges differ, so Same does not
  // prove that two memory tokens cover the same cells.
  EXPECT_TRUE(a.Same(MakeToken<TMemAreaToken>(0x26, std::vector<TRefRange>{{5, 6, 7, 8}}, 4).get()));
  EXPECT_FALSE(a.Same(MakeToken<TMemAreaToken>(0x26, std::vector<TRefRange>{}, 4).get()));
}

TEST(AttributeTokens, ACopiedMemoryAreaHasItsOwnAreas) {
  auto list = List({MakeToken<TMemAreaToken>(0x26, std::vector<TRefRange>{{0, 1, 2, 3}}, 2), 1});
  auto copy = list->Clone(false, nullptr);
  static_cast<TMemAreaToken*>(copy->GetToken(0))->Areas[0].LastRow = 99;
  // LastRow is the second number of the range. It must still be 1 here, or the copy would share
  // its areas with the source.
  EXPECT_EQ(static_cast<TMemAreaToken*>(list->GetToken(0))->Areas[0].LastRow, 1);
  EXPECT_EQ(Eval(*copy), TFormulaValue(1.0));
  TSimpleMemToken mem(0x46, 3);
  // This token is not shared, so SetId changes it in place and returns it.
  EXPECT_EQ(mem.SetId(0x26, nullptr), &mem);
  EXPECT_EQ(mem.GetId(), 0x26);
}

TEST(AttributeTokens, WhitespaceIsInternedPerWorkbook) {
  TFunctionCache one;
  TFunctionCache two;
  TAttrSpaceToken* space = one.GetAttrSpaceToken(0, 3, false);
  EXPECT_EQ(one.GetAttrSpaceToken(0, 3, false), space);
  EXPECT_NE(one.GetAttrSpaceToken(0, 3, true), space);
  // For the first argument 6 is still accepted and 7 raises.
  EXPECT_EQ(one.GetAttrSpaceToken(6, 255, false)->SpaceCount, 255);
  EXPECT_THROW(one.GetAttrSpaceToken(7, 1, false), rtl::EArgumentOutOfRangeException);
  EXPECT_TRUE(space->IsStatic());
  EXPECT_EQ(space->Clone().get(), space);

  // FullClone looks the whitespace up in the target cache, while Clone above returns the same
  // object.
  TTokenPtr other = space->FullClone(&two);
  EXPECT_NE(other.get(), space);
  EXPECT_EQ(other.get(), two.GetAttrSpaceToken(0, 3, false));
  EXPECT_TRUE(other->Same(space));
  // A list never frees shared whitespace.
  { auto list = List({1, space, 2, TAddToken::Instance()}); }
  // Read after the list is gone: had the list freed the token, this would touch dead memory.
  EXPECT_EQ(space->SpaceCount, 3);
}

}  // namespace
}  // namespace tabulon::testing
