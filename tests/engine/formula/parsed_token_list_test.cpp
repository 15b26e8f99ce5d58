/*
 * Exercises the token list as a cursor over postfix tokens. A position is the index just past the
 * token to be read next, so a walk starts at the token count and ends at 0, and each token pops
 * its own operands on the way. The tests check that this position stays right when operands are
 * skipped, when a token throws, when a list is evaluated again from inside itself and when a token
 * is removed. The rest covers cloning, ownership and equality of tokens.
 */
#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"
#include "tests/engine/formula/token_test_support.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

// Wraps the values as a one-row grid, the shape the collecting token returns for its operands.
TFormulaValue Row(std::vector<TSingleFormulaValue> values) {
  auto grid = std::make_shared<TFormulaValueGrid>();
  grid->push_back(std::move(values));
  return TFormulaValue(grid);
}

TEST(ParsedTokenList, EmptyListAndListWithoutArray) {
  TParsedTokenList none;
  auto empty = List({});
  // With no tokens, the start and the end are the same position, so both Bof and Eof hold.
  for (TParsedTokenList* list : {&none, empty.get()}) {
    EXPECT_EQ(list->Get_Count(), 0);
    EXPECT_TRUE(list->Get_IsEmpty());
    EXPECT_TRUE(list->Bof());
    EXPECT_TRUE(list->Eof());
    EXPECT_EQ(Eval(*list), Err(E::ErrNA));
  }
  // A default-built list has no token array at all, and cloning it must not create one.
  EXPECT_FALSE(none.HasArray());
  EXPECT_FALSE(none.Clone(false, nullptr)->HasArray());
}

TEST(ParsedTokenList, OneTokenListEvaluatesItsToken) {
  auto list = List({7});
  list->ResetPositionToLast();
  // The position equals the token count, one past the last index. LightPop steps back to 0 and
  // returns the token there.
  EXPECT_EQ(list->SavePosition(), 1);
  EXPECT_EQ(list->LightPop()->GetId(), 0x1E);
  // The pop above left the position at 0, yet the value is found, because an evaluation sets its
  // own starting point.
  EXPECT_EQ(Eval(*list), TFormulaValue(7.0));
}

TEST(ParsedTokenList, MissingOperandsAreNA) {
  // The collector wants three operands and reads from the last: the third gets 5, and the second
  // and first find the start of the list and become #N/A.
  auto list = List({5, MakeToken<TCollectToken>(3)});
  EXPECT_EQ(Eval(*list), Row({TSingleFormulaValue(E::ErrNA), TSingleFormulaValue(E::ErrNA), 5.0}));
}

TEST(ParsedTokenList, OperandsArriveLastFirstAndFunctionsSeeThemInOrder) {
  // The collector pops true, then "b", then 1, and returns them in the order in which they were
  // written.
  auto list = List({1, u"b", true, MakeToken<TCollectToken>(3)});
  EXPECT_EQ(Eval(*list), Row({1.0, u"b", true}));
}

TEST(ParsedTokenList, FlushSkipsTheWholeSubExpression) {
  auto sum = List({1, 2, TAddToken::Instance()});
  sum->ResetPositionToLast();
  // Flush on the list skips the operator together with its operands, moving from 3 to 0.
  sum->Flush();
  EXPECT_EQ(sum->SavePosition(), 0);
  EXPECT_TRUE(sum->Bof());

  // A function of three constants: popped, then its three operands skipped.
  auto call = List({9, 1, 2, 3, MakeToken<TCollectToken>(3)});
  call->ResetPositionToLast();
  // Flush on a token expects that the token has been popped already. LightPop moves from 5 to 4,
  // the three operands take it to 1, and the 9 in front remains unread.
  call->LightPop()->Flush(*call);
  EXPECT_EQ(call->SavePosition(), 1);
}

TEST(ParsedTokenList, ForwardWalkAndIndexChecks) {
  auto list = List({1, 2});
  list->ResetPositionToStart();
  EXPECT_EQ(list->ForwardPop()->GetId(), 0x1E);
  EXPECT_FALSE(list->Eof());
  list->ForwardPop();
  EXPECT_TRUE(list->Eof());
  // Reading past the end throws instead of returning a null token. Index 2 is likewise out of
  // range in a list of two.
  EXPECT_THROW(list->ForwardPop(), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(list->GetToken(2), rtl::EArgumentOutOfRangeException);
}

TEST(ParsedTokenList, SameTokens) {
  auto a = List({1, 2, TAddToken::Instance()});
  auto b = List({1, 2, TAddToken::Instance()});
  // The sum would be the same, but the tokens are compared position by position, so 2+1 differs
  // from 1+2.
  auto swapped = List({2, 1, TAddToken::Instance()});
  auto shorter = List({1, TNegToken::Instance()});
  EXPECT_TRUE(a->SameTokens(a.get()));
  EXPECT_TRUE(a->SameTokens(b.get()));
  EXPECT_FALSE(a->SameTokens(swapped.get()));
  EXPECT_FALSE(a->SameTokens(shorter.get()));
  EXPECT_FALSE(a->SameTokens(nullptr));
}

// The pointer to a shared formula's defining cell is the only token with id 1.
class TExpLikeToken : public TValueToken {
 public:
  TExpLikeToken() : TValueToken(TFormulaValue()) {}
  std::int32_t GetId() const override { return 0x01; }
};

TEST(ParsedTokenList, IsArrayFormulaOnlyForALoneDefiningCellPointer) {
  EXPECT_TRUE(List({MakeToken<TExpLikeToken>()})->IsArrayFormula());
  // The id alone does not decide it: a second token in the list makes the answer false.
  EXPECT_FALSE(List({MakeToken<TExpLikeToken>(), 1})->IsArrayFormula());
  EXPECT_FALSE(List({1})->IsArrayFormula());
}

TEST(ParsedTokenList, CloneSharesStaticTokensAndCopiesOwnOnes) {
  // The 3 belongs to its list and must be copied, while the other two tokens are shared instances
  // that both lists point to.
  auto list = List({3, TMissingArgDataToken::Instance(), TAddToken::Instance()});
  list->TextLength = 5;
  auto copy = list->Clone(false, nullptr);
  EXPECT_EQ(copy->GetToken(1), list->GetToken(1));
  EXPECT_EQ(copy->GetToken(2), list->GetToken(2));
  EXPECT_NE(copy->GetToken(0), list->GetToken(0));
  EXPECT_TRUE(copy->SameTokens(list.get()));
  EXPECT_EQ(copy->TextLength, 5);
  // Destroying the original before the copy is evaluated shows that the copy does not depend on
  // tokens owned by the first list.
  list.reset();
  // The shared tokens outlive every list.
  EXPECT_EQ(TMissingArgDataToken::Instance()->GetId(), 0x16);
  // The missing argument counts as 0 in the addition, so 3 remains.
  EXPECT_EQ(Eval(*copy), TFormulaValue(3.0));
}

TEST(ParsedTokenList, ClearAndNotDestroyHandsTokensOver) {
  auto token = std::make_unique<TIntDataToken>(4);
  std::vector<TTokenPtr> tokens;
  tokens.emplace_back(token.get());
  TParsedTokenList list(std::move(tokens));
  // The same token is owned by the unique_ptr above, which deletes it at the end of the test. The
  // list has to let go of it here, or it would be deleted twice.
  list.ClearAndNotDestroy();
  EXPECT_EQ(list.Get_Count(), 0);
  EXPECT_EQ(token->GetData(), 4.0);
}

// Exceptions inside a token become error values, and the enclosing function still reads its own
// operands: the failing token's unread operand (7) must not be taken for the function's first one.
TEST(ParsedTokenList, ExceptionsBecomeErrorValuesAndTheWalkGoesOn) {
  // Mathematical and conversion failures become #NUM!, while engine errors and other exceptions
  // become #N/A.
  const struct {
    TThrowKind kind;
    E expected;
  } cases[] = {{TThrowKind::Engine, E::ErrNA},
               {TThrowKind::Math, E::ErrNum},
               {TThrowKind::Convert, E::ErrNum},
               {TThrowKind::Other, E::ErrNA}};
  for (const auto& c : cases) {
    // The throwing token sits at index 2 and owns the 7 at index 1. After the failure the position
    // must be 1, so that the collector reads the 5 at index 0.
    auto list = List({5, 7, MakeToken<TThrowToken>(c.kind, 1), MakeToken<TCollectToken>(2)});
    EXPECT_EQ(Eval(*list), Row({5.0, TSingleFormulaValue(c.expected)})) << static_cast<int>(c.kind);
  }
}

TEST(ParsedTokenList, FloatingPointOverflowIsNum) {
  // 1e308 times 10 is beyond the range of a double and gives infinity. The square root of -1 below
  // gives NaN. Both are turned into #NUM! instead of reaching the caller as numbers.
  auto product = List({1e308, 10, TMulToken::Instance()});
  EXPECT_EQ(Eval(*product), Err(E::ErrNum));
  auto root = List({-1.0, 0.5, TPowerToken::Instance()});
  EXPECT_EQ(Eval(*root), Err(E::ErrNum));
}

// A goto-like token holding the index of another token of its list.
class TJumpToken : public TValueToken {
 public:
  explicit TJumpToken(int target) : TValueToken(TFormulaValue()), Target(target) {}
  int Target;
  void FixJumps(std::int32_t threshold) override {
    // Targets beyond the threshold slide down by one with the tokens they name; a target at or
    // before it keeps its index.
    if (Target > threshold) --Target;
  }
};

TEST(ParsedTokenList, RemoveTokenKeepsJumpTargets) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TJumpToken>(4));
  tokens.push_back(MakeToken<TIntDataToken>(1));
  tokens.push_back(MakeToken<TIntDataToken>(2));
  tokens.push_back(MakeToken<TJumpToken>(4));
  tokens.push_back(MakeToken<TIntDataToken>(3));
  TParsedTokenList list(std::move(tokens));
  // Removes the constant 1 at index 1. The constant 3, which both jumps name, moves from index 4
  // to 3, so both targets must become 3, whether the jump stands before or after the gap.
  list.MoveTo(1);
  list.RemoveToken();
  ASSERT_EQ(list.Get_Count(), 4);
  EXPECT_EQ(static_cast<TJumpToken*>(list.GetToken(0))->Target, 3);
  EXPECT_EQ(static_cast<TJumpToken*>(list.GetToken(2))->Target, 3);
  EXPECT_EQ(static_cast<TIntDataToken*>(list.GetToken(1))->GetData(), 2.0);
  EXPECT_EQ(list.SavePosition(), 1);

  // Four tokens are left, so 4 is one past the end. MoveTo accepts both bad positions, and the
  // error comes from RemoveToken.
  for (int bad : {-1, 4}) {
    list.MoveTo(bad);
    try {
      list.RemoveToken();
      ADD_FAILURE() << bad;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
}

TEST(ParsedTokenList, NestingBeyondTheLimitIsNAInsteadOfOverflow) {
  // Builds the constant 1 followed by the given number of parentheses, each wrapping everything
  // before it, so evaluation goes one level deeper for each.
  const auto nested = [](int depth) {
    std::vector<TTokenPtr> tokens;
    tokens.push_back(MakeToken<TIntDataToken>(1));
    for (int i = 0; i < depth; ++i) tokens.emplace_back(TParenToken::Instance());
    return std::make_unique<TParsedTokenList>(std::move(tokens));
  };
  auto deep = nested(TParsedTokenList::kMaxDepth - 10);
  EXPECT_EQ(Eval(*deep), TFormulaValue(1.0));
  auto hostile = nested(200000);
  EXPECT_EQ(Eval(*hostile), Err(E::ErrNA));
  hostile->ResetPositionToLast();
  // Skipping must reach the start even for a list too deep to evaluate, since a caller relies on
  // the position after an error.
  hostile->Flush();
  EXPECT_EQ(hostile->SavePosition(), 0);
  // The limit is per walk: the list evaluates again, and so does a long chain of additions.
  EXPECT_EQ(Eval(*deep), TFormulaValue(1.0));
  std::vector<TTokenPtr> chain;
  chain.push_back(MakeToken<TIntDataToken>(1));
  // Makes 1 1 + 1 + and so on. The left operand of each addition is the whole chain before it, so
  // this nests to the left 3000 deep; the value is the first 1 plus 3000 more.
  for (int i = 0; i < 3000; ++i) {
    chain.push_back(MakeToken<TIntDataToken>(1));
    chain.emplace_back(TAddToken::Instance());
  }
  TParsedTokenList sum(std::move(chain));
  EXPECT_EQ(Eval(sum), TFormulaValue(3001.0));
}

// A token that, the first time, evaluates its own list again before answering, as a name does
// when the cell it reads is calculated through the same name.
class TReenterToken : public TValueToken {
 public:
  TReenterToken() : TValueToken(TFormulaValue()) {}
  bool Inside = false;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack stack) override {
    // The nested call stops here with a fixed value, otherwise the token would evaluate its list
    // without end.
    if (Inside) return TFormulaValue(100.0);
    Inside = true;
    TFormulaValue inner = list.EvaluateAll(context, state, stack);
    Inside = false;
    // Takes the first item of the inner row, 2, and adds 1000. The 1002 tells the outer answer
    // apart from the inner 100.
    return TFormulaValue(inner.GetItems(0, 0).Num + 1000);
  }
};

TEST(ParsedTokenList, ReenteringAListKeepsTheOuterWalksPosition) {
  auto list = List({2, 3, MakeToken<TReenterToken>(), MakeToken<TCollectToken>(3)});
  // The inner walk gives {2, 3, 100}; the outer one must still read 3 and 2.
  EXPECT_EQ(Eval(*list), Row({2.0, 3.0, 1002.0}));
}

TEST(BaseParsedToken, CalcBaseToken) {
  // Ids from 0x40 and 0x60 upwards fold onto the range starting at 0x20 with their low five bits
  // kept, so 0x44 and 0x64 both give 0x24. An id below 0x20, such as 0x17, is unchanged.
  const std::pair<int, int> cases[] = {{0x44, 0x24}, {0x64, 0x24}, {0x24, 0x24},
                                       {0x41, 0x21}, {0x17, 0x17}, {0x5A, 0x3A}};
  for (const auto& [id, base] : cases) EXPECT_EQ(TBaseParsedToken::CalcBaseToken(id), base) << id;
  EXPECT_EQ(TTestRefToken(1, 1, 1, 1, 1).GetBaseId(), 0x25);
}

class TTableLike : public TValueToken {
 public:
  TTableLike() : TValueToken(TFormulaValue()) {}
  std::int32_t GetId() const override { return 0x02; }
};
// Adds nothing to its base, so just the dynamic type differs. Same must tell the two apart even
// though their ids are equal.
class TTableObjLike : public TTableLike {};

TEST(BaseParsedToken, SameNeedsTheSameClass) {
  TTableLike a;
  TTableObjLike b;
  TTableLike c;
  EXPECT_FALSE(a.Same(&b));
  EXPECT_TRUE(a.Same(&c));
  EXPECT_FALSE(a.Same(nullptr));
}

TEST(BaseParsedToken, FreeTokenLeavesSharedTokensAlone) {
  // Freeing a shared instance must have no effect, since the lists and checks below go on using
  // the same objects.
  TBaseParsedToken::FreeToken(TMissingArgDataToken::Instance());
  TBaseParsedToken::FreeToken(TParenToken::Instance());
  auto list = List({TMissingArgDataToken::Instance()});
  EXPECT_TRUE(Eval(*list).IsMissingArg());
  EXPECT_EQ(TMissingArgDataToken::Instance()->Clone().get(), TMissingArgDataToken::Instance());
  EXPECT_TRUE(TParenToken::Instance()->IsStatic());
}

TEST(BaseParsedToken, CalcArgumentsPositions) {
  auto list = List({1, 2, TAddToken::Instance(), 3, 4, MakeToken<TCollectToken>(3)});
  list->ResetPositionToLast();
  TBaseParsedToken* call = list->LightPop();
  std::vector<std::int32_t> positions;
  call->CalcArgumentsPositions(*list, positions);
  // Positions are listed from the last argument to the first, each just past its argument: 5 for
  // the 4, 4 for the 3, and 3 for 1+2, whose operator is at index 2.
  ASSERT_EQ(positions, (std::vector<std::int32_t>{5, 4, 3}));
  EXPECT_EQ(list->SavePosition(), 0);
  // Arguments evaluated later, in an order of their own.
  TWorkbookInfo context;
  auto state = TCalcState::Create();
  // The first argument is at the back of the vector. Evaluating from position 3 starts at the
  // addition and gives 1+2.
  list->RestorePosition(positions[2]);
  EXPECT_EQ(list->EvaluateToken(context, *state, TCalcStack::Create()), TFormulaValue(3.0));
  list->RestorePosition(positions[0]);
  EXPECT_EQ(list->EvaluateToken(context, *state, TCalcStack::Create()), TFormulaValue(4.0));
}

}  // namespace
}  // namespace tabulon::testing
