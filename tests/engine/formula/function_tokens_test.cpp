/*
 * These tests pin down how formula tokens for functions and operators are made, shared, copied and
 * evaluated. A token built through a TFunctionCache belongs to that cache, and lists with the same
 * function, id and argument count point to the same object, so each cache here is declared before
 * the lists that use it. Tokens made without a cache belong to their list, and a clone gets its
 * own. Cloning into another workbook's cache swaps shared tokens for those of that cache. The last
 * tests cover the choice of token class, operator codes and the builder that collects tokens into
 * a list.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/core/core_errors.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/table_tokens.h"
#include "engine/formula/user_defined_token.h"
#include "tests/engine/formula/formula_workbook.h"
#include "tests/support/process_slots.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

// Indexes are the built-in function numbers of the binary format: 4 is SUM, 5 AVERAGE and 49
// LINEST.
const TCellFunctionData* Fn(int index) { return TXlsFunction::GetData(index); }

// =SUM(args...) as a list; the SUM token comes from the cache.
std::unique_ptr<TParsedTokenList> SumOf(std::vector<TTok> args, TFunctionCache& cache, int id = 0x42) {
  // Counted before the SUM token is appended, because that token is not one of its own arguments.
  // The count is one byte, so it holds at most 255.
  const auto count = static_cast<std::uint8_t>(args.size());
  // Lists are in postfix order, so the function comes after its arguments: with two arguments it
  // sits at index 2, which is where the tests fetch it.
  args.emplace_back(TParsedTokenListBuilder::GetParsedFormula(id, Fn(4), count, &cache));
  return List(std::move(args));
}

TEST(FunctionTokens, OneTokenPerFunctionClassAndArgumentCount) {
  TFunctionCache cache;
  auto first = SumOf({Ref(0, 0), Ref(0, 1)}, cache);
  // An area instead of a single cell: the kind of argument is not part of the key, only the count
  // is.
  auto second = SumOf({Area(2, 0, 5, 0), Ref(0, 3)}, cache);
  auto one = SumOf({Ref(0, 0)}, cache);
  auto three = SumOf({1, 2, 3}, cache);
  auto refClass = SumOf({1, 2}, cache, 0x22);
  EXPECT_EQ(first->GetToken(2), second->GetToken(2));
  EXPECT_NE(one->GetToken(1), first->GetToken(2));
  EXPECT_NE(three->GetToken(3), first->GetToken(2));
  EXPECT_NE(refClass->GetToken(2), first->GetToken(2));
  // Five lists leave four entries: id 0x42 with one, two and three arguments, and id 0x22 with
  // two. The first two lists share one entry.
  EXPECT_EQ(cache.FunctionCount(), 4);
  // The token belongs to the cache: lists share it and never free it.
  TBaseParsedToken* sum = first->GetToken(2);
  EXPECT_TRUE(sum->IsStatic());
  EXPECT_TRUE(sum->IsCached());
  // A plain clone keeps pointing at the cached token. The temporary clone dies within this
  // statement, so its destruction must leave the token alive too.
  EXPECT_EQ(first->Clone(false, nullptr)->GetToken(2), sum);
  first.reset();
  second.reset();
  // Both lists are gone by now; the read is valid only because the cache still holds the token.
  EXPECT_EQ(sum->ArgCount, 2);
}

TEST(FunctionTokens, SetIdAnswersTheCachesTokenOfThatClass) {
  TFunctionCache cache;
  TTokenPtr value = TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 2, &cache);
  TTokenPtr reference = TParsedTokenListBuilder::GetParsedFormula(0x22, Fn(4), 2, &cache);
  // SetId returns the token to use from then on, and callers have to take that result: on a shared
  // token the object itself keeps its id.
  EXPECT_EQ(value->SetId(0x42, &cache), value.get());
  EXPECT_EQ(value->SetId(0x22, &cache), reference.get());
  // No 0x62 token exists yet, so this call makes one and enters it in the cache; the builder finds
  // the same object at the end of the test.
  TBaseParsedToken* array = value->SetId(0x62, &cache);
  EXPECT_NE(array, value.get());
  EXPECT_EQ(array->GetId(), 0x62);
  EXPECT_EQ(value->GetId(), 0x42) << "a shared token never changes";
  EXPECT_EQ(TParsedTokenListBuilder::GetParsedFormula(0x62, Fn(4), 2, &cache).get(), array);
}

TEST(FunctionTokens, SameNeedsIdArgumentsAndDescriptor) {
  TFunctionCache cache;
  TTokenPtr a = TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 2, &cache);
  TTokenPtr copy =
      TBaseFunctionToken::New<TUnsupportedFunction>(2, 0x42, TFunctionParams::Create(Fn(4), nullptr));
  // Same compares contents, not addresses: this copy was made outside the cache. The two checks
  // below each change one part, first the function and then the argument count.
  EXPECT_TRUE(a->Same(copy.get()));
  EXPECT_FALSE(a->Same(TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(5), 2, &cache).get()));
  EXPECT_FALSE(a->Same(TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 3, &cache).get()));
}

TEST(FunctionTokens, TokensMadeWithoutACacheBelongToTheirList) {
  TTokenPtr token =
      TBaseFunctionToken::New<TUnsupportedFunction>(1, 0x41, TFunctionParams::Create(Fn(49), nullptr));
  EXPECT_FALSE(token->IsStatic());
  TBaseParsedToken* raw = token.get();
  // Ownership moves into the list, but raw stays valid for as long as the list lives.
  auto list = List({1, TTok(std::move(token))});
  auto copy = list->Clone(false, nullptr);
  // The clone needs a token of its own, or both lists would free the same one.
  EXPECT_NE(copy->GetToken(1), raw);
  // With no cache and a single owner the id is changed in place, and the same pointer comes back.
  EXPECT_EQ(raw->SetId(0x21, nullptr), raw);
  EXPECT_EQ(raw->GetId(), 0x21);
  // Both lists free their own token (checked by the address sanitizer).
}

TEST(FunctionTokens, FullCloneInternsInTheOtherWorkbooksCache) {
  TFunctionCache mine;
  TFunctionCache theirs;
  // Put into the target cache beforehand, so that the clone has to find this entry instead of
  // adding one.
  TTokenPtr existing = TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 2, &theirs);
  TArrayDataToken* array = mine.AddArrayToken(std::make_unique<TArrayDataToken>(
      0x60, std::make_shared<TFormulaValueGrid>(TFormulaValueGrid{{1.0, 2.0}})));
  TAttrSpaceToken* space = mine.GetAttrSpaceToken(0, 1, false);
  // =SUM({1,2}, A1) with a space in front of A1.
  auto list = List({TTok(array), TTok(space), Ref(0, 0),
                    TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 2, &mine)});
  list->TextLength = 9;

  // The full clone must not keep tokens owned by the other cache, since its list may outlive that
  // cache.
  auto copy = list->Clone(true, &theirs);
  EXPECT_EQ(copy->GetToken(3), existing.get()) << "the key is there already";
  EXPECT_NE(copy->GetToken(0), array);
  EXPECT_TRUE(copy->GetToken(0)->Same(array));
  EXPECT_EQ(theirs.ArrayTokenCount(), 1);
  EXPECT_EQ(copy->GetToken(1), theirs.GetAttrSpaceToken(0, 1, false));
  // The cell reference is not shared, so it is duplicated, while SameTokens still finds both lists
  // equal in content.
  EXPECT_NE(copy->GetToken(2), list->GetToken(2));
  EXPECT_TRUE(copy->SameTokens(list.get()));
  EXPECT_EQ(copy->TextLength, 9);

  // A function the other cache does not have yet is made there.
  auto avg = List({1, TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(5), 1, &mine)});
  auto avgCopy = avg->Clone(true, &theirs);
  TBaseFunctionToken* found = nullptr;
  EXPECT_TRUE(theirs.TryGetValue(5, 0x42, 1, found));
  EXPECT_EQ(avgCopy->GetToken(1), found);
  EXPECT_NE(found, avg->GetToken(1));
  // An array constant changed to another class is a new entry of the cache.
  TBaseParsedToken* valueClass = array->SetId(0x40, &mine);
  EXPECT_NE(valueClass, array);
  EXPECT_EQ(valueClass->GetId(), 0x40);
  // The 0x60 original and its new 0x40 variant. Asking for the id a token already has, as below,
  // returns that token.
  EXPECT_EQ(mine.ArrayTokenCount(), 2);
  EXPECT_EQ(array->SetId(0x60, &mine), array);
}

TEST(FunctionTokens, CacheKeysAndDuplicates) {
  TFunctionCache cache;
  TTokenPtr sum = TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(4), 2, &cache);
  try {
    cache.Add(4, 0x42, 2,
              std::make_unique<TUnsupportedFunction>(2, 0x42, TFunctionParams::Create(Fn(4), nullptr)));
    // Reached only when Add accepts the second token under an occupied key.
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Duplicated key in uDictionary");
  }
  TBaseFunctionToken* found = nullptr;
  EXPECT_TRUE(cache.TryGetValue(4, 0x42, 2, found));
  // The refused Add leaves the first entry in place.
  EXPECT_EQ(found, sum.get());
  EXPECT_FALSE(cache.TryGetValue(4, 0x22, 2, found));
  // Equal array constants are kept apart.
  const auto grid = std::make_shared<TFormulaValueGrid>(TFormulaValueGrid{{1.0}});
  // Even the same grid with the same id gives a second entry, unlike function tokens, which are
  // looked up by key.
  cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x40, grid));
  cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x40, grid));
  EXPECT_EQ(cache.ArrayTokenCount(), 2);
  EXPECT_EQ(TFunctionKey::Create(4, 0x42, 2), TFunctionKey::Create(4, 0x42, 2));
  EXPECT_EQ(TFunctionKey::Create(4, 0x42, 2).GetHashCode(), TFunctionKey::Create(4, 0x42, 2).GetHashCode());
}

TEST(FunctionTokens, UnsupportedFunctionsReportTheirName) {
  TGridWorkbook xls;
  TFunctionCache cache;
  // {7, LINEST(1, 2)}: reported once with its name, #N/A, and its arguments skipped.
  auto list = List({7, 1, 2, TParsedTokenListBuilder::GetParsedFormula(0x42, Fn(49), 2, &cache),
                    MakeToken<TCollectToken>(2)});
  EXPECT_EQ(typeid(*list->GetToken(3)), typeid(TUnsupportedFunction));
  // The collecting token joins two values into one row, 7 and the function's result. If the
  // arguments 1 and 2 were not skipped, one of them would end up where the 7 belongs.
  const TFormulaValue row = TEval{&xls}(*list);
  EXPECT_EQ(row.GetItems(0, 0), TSingleFormulaValue(7.0));
  EXPECT_EQ(row.GetItems(0, 1), TSingleFormulaValue(E::ErrNA));
  EXPECT_EQ(xls.Unsupported, (std::vector<std::pair<int, std::u16string>>{{1, u"LINEST"}}));

  xls.Unsupported.clear();
  static const TCellFunctionData nameless(700, u"", 0, 0, true, TFmReturnType::Value, u"");
  auto unknown = List({TParsedTokenListBuilder::GetParsedFormula(0x41, &nameless, 0, &cache)});
  EXPECT_EQ(TEval{&xls}(*unknown), Err(E::ErrNA));
  EXPECT_EQ(xls.Unsupported, (std::vector<std::pair<int, std::u16string>>{{1, u"Unknown Function"}}));
}

TEST(FunctionTokens, EveryIdentifierHasAClass) {
  // The formula layer alone: the worksheet functions installed at start-up are taken out.
  const morvane::testing::TFunctionTokenClassScope noSum(4, nullptr);
  const morvane::testing::TFunctionTokenClassScope noStDev(12, nullptr);
  const morvane::testing::TFunctionTokenClassScope noFunction49(49, nullptr);
  TFunctionCache cache;
  // Goes from index to descriptor, falling back to an unknown-function descriptor if the table has
  // none, then to a token and its dynamic type. The returned type_info has static lifetime, so it
  // outlives the token.
  const auto classOf = [&](int index) -> const std::type_info& {
    bool found = false;
    const TCellFunctionData* data = TXlsFunction::GetData(index, found);
    if (!found) data = TXlsFunction::GetUnknownFunction(index);
    TTokenPtr token = TParsedTokenListBuilder::GetParsedFormula(0x42, data, 1, &cache);
    return typeid(*token);
  };
  EXPECT_EQ(classOf(255), typeid(TUserDefinedToken));
  for (int index : {4, 49, 611, 12, 0x8000 | 5})
    EXPECT_EQ(classOf(index), typeid(TUnsupportedFunction)) << index;
  // Indexes without a class, negative ones included, give null, and the builder then makes a
  // TUnsupportedFunction, as index 611 shows above.
  EXPECT_EQ(FunctionTokenClass(-1), nullptr);
  EXPECT_EQ(FunctionTokenClass(611), nullptr);
}

TEST(FunctionTokens, OperatorCodes) {
  // Asked for twice on purpose: a supported operator gives its one static instance each time.
  EXPECT_EQ(TParsedTokenListBuilder::GetParsedOp(0x03).get(), TAddToken::Instance());
  EXPECT_EQ(TParsedTokenListBuilder::GetParsedOp(0x03).get(), TAddToken::Instance());
  EXPECT_EQ(TParsedTokenListBuilder::GetParsedOp(0x0E).get(), TNEToken::Instance());
  EXPECT_EQ(TParsedTokenListBuilder::GetParsedOp(0x14).get(), TPercentToken::Instance());
  // Code 0x10 has no shared instance, so each call makes a new token that carries the code and
  // takes two operands.
  TTokenPtr union1 = TParsedTokenListBuilder::GetParsedOp(0x10);
  TTokenPtr union2 = TParsedTokenListBuilder::GetParsedOp(0x10);
  EXPECT_NE(union1.get(), union2.get());
  EXPECT_EQ(typeid(*union1), typeid(TUnsupportedToken));
  EXPECT_EQ(union1->GetId(), 0x10);
  EXPECT_EQ(union1->ArgCount, 2);
}

TEST(FunctionTokens, Builder) {
  TFunctionCache cache;
  TParsedTokenListBuilder builder;
  builder.Add(MakeToken<TIntDataToken>(2));
  builder.Add(MakeToken<TIntDataToken>(3));
  builder.Add(TParsedTokenListBuilder::GetParsedOp(0x03));
  EXPECT_EQ(builder.Get_Count(), 3);
  {
    // The view borrows the builder's tokens, so item 0 is the same object in both. The block ends
    // the view before the builder is changed.
    TBorrowedTokenList view = builder.ToParsedTokenListNoClear();
    EXPECT_EQ(view->Get_Count(), 3);
    EXPECT_EQ(view->GetToken(0), builder.Get_Item(0));
  }
  // Set_Item hands the replaced token back with its ownership. The builder now holds 2, 5 and the
  // addition.
  TTokenPtr old = builder.Set_Item(1, MakeToken<TIntDataToken>(5));
  EXPECT_EQ(static_cast<TIntDataToken*>(old.get())->GetData(), 3.0);
  builder.Add(TParsedTokenListBuilder::GetParsedFormula(0x41, Fn(4), 1, &cache));
  // Removes the SUM just added at index 3. Three items remain, so index 3 is out of range on the
  // second call.
  builder.RemoveAt(3);
  EXPECT_THROW(builder.RemoveAt(3), rtl::EArgumentOutOfRangeException);
  // Moves the tokens out and leaves the builder empty for reuse; 2 + 5 gives the 7 checked below.
  auto list = builder.ToParsedTokenList();
  EXPECT_EQ(builder.Get_Count(), 0);
  EXPECT_EQ(Eval(*list), TFormulaValue(7.0));
  // Clearing releases own tokens and keeps shared ones.
  builder.Add(MakeToken<TIntDataToken>(1));
  builder.Add(TParsedTokenListBuilder::GetParsedOp(0x13));
  builder.Clear();
  EXPECT_EQ(TNegToken::Instance()->GetId(), 0x13);
}

}  // namespace
}  // namespace tabulon::testing
