/*
 * Evaluates operator and constant tokens and compares the values and errors they give. Each
 * expression is a token list in postfix order, so 7-2*3 is written 7, 2, 3, *, -, and the walk
 * starts at the end, where an operator meets its right operand before its left. The tables cover
 * scalars, arrays combined element by element, and which error wins when operands fail. The later
 * tests look at the constant tokens themselves: length limits, copies, equality, and the
 * separation of a result from the stored array.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/formula/token_test_support.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;
using V = TSingleFormulaValue;

// Builds an expected array value from rows of cells, so {{1.0, 2.0}} is one row of two columns and
// {{1.0}, {2.0}} is two rows of one. The rows arrive by value, which lets each one be moved into
// the grid.
TFormulaValue Grid(std::vector<std::vector<V>> rows) {
  auto grid = std::make_shared<TFormulaValueGrid>();
  for (auto& r : rows) grid->push_back(std::move(r));
  return TFormulaValue(grid);
}

class OperatorTokens : public ::testing::Test {
 protected:
  // Held as a member so that the invariant settings cover the whole test body. Text such as "2.5",
  // made from a number in Concatenation, depends on the decimal separator.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
  // Lists built with Arr hold plain pointers to tokens kept here, so this store must outlive them.
  // As a fixture member it does, since the lists are locals of the test bodies.
  TArrayConstants arrays_;
  TBaseParsedToken* Arr(std::vector<std::vector<V>> rows) { return arrays_.Add(std::move(rows)); }
};

TEST_F(OperatorTokens, Arithmetic) {
  const TFormulaValue sqrt2(std::sqrt(2.0));
  struct Case {
    const char* name;
    std::unique_ptr<TParsedTokenList> list;
    TFormulaValue expected;
  };
  // A single row or column is stretched over the other operand: {1,2,3}+{10;20} becomes two rows
  // of three, 11 to 13 and 21 to 23. Widths of 3 and 2 can't be matched, so that whole result is
  // #N/A. Where both operands of an arithmetic operator are errors, the left one is kept, as
  // #N/A+#DIV/0! shows.
  Case cases[] = {
      {"1/0", List({1, 0, TDivToken::Instance()}), Err(E::ErrDiv0)},
      {"{1,2}/0", List({Arr({{1.0, 2.0}}), 0, TDivToken::Instance()}),
       Grid({{V(E::ErrDiv0), V(E::ErrDiv0)}})},
      {"\"3\"+1", List({u"3", 1, TAddToken::Instance()}), TFormulaValue(4.0)},
      {"\"abc\"+1", List({u"abc", 1, TAddToken::Instance()}), Err(E::ErrValue)},
      {"TRUE+1", List({true, 1, TAddToken::Instance()}), TFormulaValue(2.0)},
      {"#N/A+#DIV/0!", List({E::ErrNA, E::ErrDiv0, TAddToken::Instance()}), Err(E::ErrNA)},
      {"{1,2,3}+{10;20}", List({Arr({{1.0, 2.0, 3.0}}), Arr({{10.0}, {20.0}}), TAddToken::Instance()}),
       Grid({{11.0, 12.0, 13.0}, {21.0, 22.0, 23.0}})},
      {"{1,2,3}+{1,2}", List({Arr({{1.0, 2.0, 3.0}}), Arr({{1.0, 2.0}}), TAddToken::Instance()}),
       Err(E::ErrNA)},
      // An error or a text stays in its own element; the others are computed.
      {"{1,#N/A}+{1,1}", List({Arr({{1.0, V(E::ErrNA)}}), Arr({{1.0, 1.0}}), TAddToken::Instance()}),
       Grid({{2.0, V(E::ErrNA)}})},
      {"{1,#N/A}+1", List({Arr({{1.0, V(E::ErrNA)}}), 1, TAddToken::Instance()}), Grid({{2.0, V(E::ErrNA)}})},
      {"{1;#N/A;2}*{1;#N/A;2}",
       List({Arr({{1.0}, {V(E::ErrNA)}, {2.0}}), Arr({{1.0}, {V(E::ErrNA)}, {2.0}}), TMulToken::Instance()}),
       Grid({{1.0}, {V(E::ErrNA)}, {4.0}})},
      {"{#DIV/0!,1}-{#N/A,\"x\"}",
       List({Arr({{V(E::ErrDiv0), 1.0}}), Arr({{V(E::ErrNA), V(u"x")}}), TSubToken::Instance()}),
       Grid({{V(E::ErrDiv0), V(E::ErrValue)}})},
      {"{1,2;3,4}*{1;#N/A}",
       List({Arr({{1.0, 2.0}, {3.0, 4.0}}), Arr({{1.0}, {V(E::ErrNA)}}), TMulToken::Instance()}),
       Grid({{1.0, 2.0}, {V(E::ErrNA), V(E::ErrNA)}})},
      {"{10,20}-{1;2}", List({Arr({{10.0, 20.0}}), Arr({{1.0}, {2.0}}), TSubToken::Instance()}),
       Grid({{9.0, 19.0}, {8.0, 18.0}})},
      {"2^0.5", List({2, 0.5, TPowerToken::Instance()}), sqrt2},
      {"0^0", List({0, 0, TPowerToken::Instance()}), TFormulaValue(1.0)},
      {"7-2*3", List({7, 2, 3, TMulToken::Instance(), TSubToken::Instance()}), TFormulaValue(1.0)},
      {"50%", List({50, TPercentToken::Instance()}), TFormulaValue(0.5)},
      {"-\"2\"", List({u"2", TNegToken::Instance()}), TFormulaValue(-2.0)},
      {"+\"abc\"", List({u"abc", TUPlusToken::Instance()}), TFormulaValue(u"abc")},
      {"(1+2)*3", List({1, 2, TAddToken::Instance(), TParenToken::Instance(), 3, TMulToken::Instance()}),
       TFormulaValue(9.0)},
  };
  for (Case& c : cases) EXPECT_EQ(Eval(*c.list), c.expected) << c.name;
}

TEST_F(OperatorTokens, ColumnAgainstRowPastTheElementLimitIsNumError) {
  // 5000 x 5000 results: more elements than an array value may hold.
  std::vector<std::vector<V>> column(5000, std::vector<V>{V(1.0)});
  // The column gives 5000 rows and this row 5000 columns, so combining them would need 25,000,000
  // elements. Arr takes its rows by value, so both vectors can be used again for the next list.
  std::vector<std::vector<V>> row{std::vector<V>(5000, V(2.0))};
  EXPECT_EQ(Eval(*List({Arr(column), Arr(row), TAddToken::Instance()})), Err(E::ErrNum));
  // Comparisons build their array results under the same limit as arithmetic.
  EXPECT_EQ(Eval(*List({Arr(column), Arr(row), TEQToken::Instance()})), Err(E::ErrNum));
  // Within the limit the result is made.
  EXPECT_EQ(Eval(*List({Arr(column), Arr({{1.0, 2.0}}), TAddToken::Instance()})).GetLength(0), 5000);
}

// Values of different kinds are ordered by kind: numbers before text, text before logicals, so
// 1<"a" and "a"<TRUE. Text ignores case, and an empty value equals both 0 and the empty text,
// while the number 1 and the text "1" stay different.
TEST_F(OperatorTokens, Comparisons) {
  const TFormulaValue t(true), f(false);
  struct Case {
    const char* name;
    std::unique_ptr<TParsedTokenList> list;
    TFormulaValue expected;
  };
  // Rounding to 15 digits is relative to the size of the number: 100.00000000000001 rounds to 100,
  // but 1E-13 keeps its own digits and is not 0. With two errors a comparison gives the right one,
  // so #N/A=#DIV/0! is #DIV/0!, the opposite of addition.
  Case cases[] = {
      {"a=A", List({u"a", u"A", TEQToken::Instance()}), t},
      {"a<b", List({u"a", u"b", TLTToken::Instance()}), t},
      {"b<=a", List({u"b", u"a", TLEToken::Instance()}), f},
      {"1<a", List({1, u"a", TLTToken::Instance()}), t},
      {"a<TRUE", List({u"a", true, TLTToken::Instance()}), t},
      {"TRUE>FALSE", List({true, false, TGTToken::Instance()}), t},
      {"empty=0", List({MakeToken<TValueToken>(TFormulaValue()), 0, TEQToken::Instance()}), t},
      {"empty=\"\"", List({MakeToken<TValueToken>(TFormulaValue()), u"", TEQToken::Instance()}), t},
      {"1=\"1\"", List({1, u"1", TEQToken::Instance()}), f},
      {"1<>\"1\"", List({1, u"1", TNEToken::Instance()}), t},
      {"0.1+0.2=0.3", List({0.1, 0.2, TAddToken::Instance(), 0.3, TEQToken::Instance()}), t},
      // Equal to 15 significant digits, otherwise compared as stored.
      {"1.11111111111111=1.1111111111111", List({1.11111111111111, 1.1111111111111, TEQToken::Instance()}),
       f},
      {"100.0000000000015>100", List({100.0000000000015, 100, TGTToken::Instance()}), t},
      {"100.00000000000001=100", List({100.00000000000001, 100, TEQToken::Instance()}), t},
      {"0.30000000000000004=0.3", List({0.30000000000000004, 0.3, TEQToken::Instance()}), t},
      {"0.30000000000000004>0.3", List({0.30000000000000004, 0.3, TGTToken::Instance()}), f},
      {"1E-13=0", List({1e-13, 0, TEQToken::Instance()}), f},
      {"-1E-300<1E-300", List({-1e-300, 1e-300, TLTToken::Instance()}), t},
      {"3>=3", List({3, 3, TGEToken::Instance()}), t},
      {"#N/A=#DIV/0!", List({E::ErrNA, E::ErrDiv0, TEQToken::Instance()}), Err(E::ErrDiv0)},
      {"#N/A=1", List({E::ErrNA, 1, TEQToken::Instance()}), Err(E::ErrNA)},
      {"{1,2}={1;2}", List({Arr({{1.0, 2.0}}), Arr({{1.0}, {2.0}}), TEQToken::Instance()}),
       Grid({{true, false}, {false, true}})},
      {"{1,#N/A}<2", List({Arr({{1.0, V(E::ErrNA)}}), 2, TLTToken::Instance()}), Grid({{true, V(E::ErrNA)}})},
      {"{1,2,3}={1,2}", List({Arr({{1.0, 2.0, 3.0}}), Arr({{1.0, 2.0}}), TEQToken::Instance()}),
       Err(E::ErrNA)},
  };
  // One evaluator serves the whole table: the scalar cases still give single values with it, and
  // the array cases give a full grid.
  const TEval arrayFormula{nullptr, 1, 0, 0, true};
  for (Case& c : cases) EXPECT_EQ(arrayFormula(*c.list), c.expected) << c.name;
}

TEST_F(OperatorTokens, Concatenation) {
  EXPECT_EQ(Eval(*List({u"x", 1, TConcatToken::Instance()})), TFormulaValue(u"x1"));
  EXPECT_EQ(Eval(*List({u"x", true, TConcatToken::Instance()})), TFormulaValue(u"xTRUE"));
  EXPECT_EQ(Eval(*List({u"x", E::ErrNA, TConcatToken::Instance()})), Err(E::ErrNA));
  // As with comparisons, the error of the right operand wins, because that operand is read first.
  EXPECT_EQ(Eval(*List({E::ErrRef, E::ErrNA, TConcatToken::Instance()})), Err(E::ErrNA));
  // An empty value adds no characters, so the result is just the text of the number.
  EXPECT_EQ(Eval(*List({MakeToken<TValueToken>(TFormulaValue()), 2.5, TConcatToken::Instance()})),
            TFormulaValue(u"2.5"));
  const TEval arrayFormula{nullptr, 1, 0, 0, true};
  // The scalar is joined to each element, giving a result with the shape of the array.
  auto spread = List({u"x", Arr({{1.0, 2.0}}), TConcatToken::Instance()});
  EXPECT_EQ(arrayFormula(*spread), Grid({{u"x1", u"x2"}}));
}

// Operators that stop before reading their left operand still leave the list where their whole
// sub-expression starts, so the enclosing function reads its own first operand.
TEST_F(OperatorTokens, EarlyErrorsLeaveTheListAtTheSubExpressionStart) {
  // The collector reads its second operand first, which is the comparison 7=#N/A. That comparison
  // has its answer after the right operand, with 7 still unread. If the list stayed there, the
  // collector would take 7 as its first operand and give {7,#N/A} instead of {5,#N/A}.
  auto compare = List({5, 7, E::ErrNA, TEQToken::Instance(), MakeToken<TCollectToken>(2)});
  EXPECT_EQ(Eval(*compare), Grid({{5.0, V(E::ErrNA)}}));
  auto concat = List({5, 7, E::ErrNA, TConcatToken::Instance(), MakeToken<TCollectToken>(2)});
  EXPECT_EQ(Eval(*concat), Grid({{5.0, V(E::ErrNA)}}));
}

TEST_F(OperatorTokens, SharedInstancesAreStatic) {
  // The order matters: the loop below expects the ids to rise through this array, so a token
  // inserted or moved here changes the id expected of those after it.
  TBaseParsedToken* tokens[] = {
      TAddToken::Instance(),   TSubToken::Instance(),    TMulToken::Instance(),     TDivToken::Instance(),
      TPowerToken::Instance(), TConcatToken::Instance(), TLTToken::Instance(),      TLEToken::Instance(),
      TEQToken::Instance(),    TGEToken::Instance(),     TGTToken::Instance(),      TNEToken::Instance(),
      TUPlusToken::Instance(), TNegToken::Instance(),    TPercentToken::Instance(), TParenToken::Instance()};
  int id = 0x03;
  for (TBaseParsedToken* t : tokens) {
    // The first twelve tokens have ids 0x03 to 0x0E. The ids 0x0F to 0x11 belong to none of the
    // tokens listed, so counting resumes at 0x12 for the unary plus and ends at 0x15 for the
    // parenthesis.
    if (id == 0x0F) id = 0x12;
    EXPECT_EQ(t->GetId(), id);
    EXPECT_TRUE(t->IsStatic());
    // Cloning a shared token returns the same object, so lists can be copied without multiplying
    // operators.
    EXPECT_EQ(t->Clone().get(), t);
    ++id;
  }
  EXPECT_EQ(TNegToken::Instance()->ArgCount, 1);
  // The parenthesis counts no arguments although an expression stands before it. It passes that
  // value through, as (1+2)*3 giving 9 shows.
  EXPECT_EQ(TParenToken::Instance()->ArgCount, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(ConstantTokens, TextConstantLengthLimit) {
  // The two lengths sit on either side of the limit: 255 characters are accepted and 256 are one
  // too many.
  const std::u16string ok(255, u'a');
  const std::u16string tooLong(256, u'a');
  // The last argument turns the length check on. With false, the 256 characters are stored
  // unchanged.
  EXPECT_EQ(TStrDataToken(ok, u"=f", true).GetData(), ok);
  EXPECT_EQ(TStrDataToken(tooLong, u"=f", false).GetData(), tooLong);
  try {
    // The temporary is built just for its exception; reaching the next statement means that the
    // check did not fire.
    TStrDataToken(tooLong, u"=f", true);
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 164);
    // Searching for a part of the message keeps the test independent of the text before it, while
    // still requiring the formula to be quoted.
    EXPECT_NE(e.Message().find(u"in formula \"=f\" is too long. (max 255 chars)"), std::u16string::npos);
  }
}

TEST(ConstantTokens, ValuesAndReferences) {
  TIntDataToken seven(7);
  EXPECT_EQ(seven.GetData(), 7.0);
  EXPECT_EQ(Eval(*List({7})), TFormulaValue(7.0));
  EXPECT_EQ(TBoolDataToken(true).GetData(), true);
  EXPECT_EQ(TErrDataToken(E::ErrRef).GetData(), E::ErrRef);

  TWorkbookInfo context;
  auto state = TCalcState::Create();
  // The list is empty because these constants need no operands to answer.
  auto list = List({});
  // A constant is no reference. An error constant answers with its own error, while a number gives
  // #N/A.
  EXPECT_EQ(TErrDataToken(E::ErrDiv0).EvaluateRef(*list, context, *state, TCalcStack::Create()),
            Err(E::ErrDiv0));
  EXPECT_EQ(TNumDataToken(1).EvaluateRef(*list, context, *state, TCalcStack::Create()), Err(E::ErrNA));

  // Clones are new tokens with equal values; Same compares values within one class.
  TTokenPtr copy = seven.Clone();
  EXPECT_NE(copy.get(), &seven);
  EXPECT_TRUE(seven.Same(copy.get()));
  // The temporary clone lives until the end of the full expression, so the raw pointer stays valid
  // during the comparison.
  EXPECT_FALSE(seven.Same(TIntDataToken(8).Clone().get()));
  // Equal numbers are not enough: 7 as an integer token and 7 as a floating-point token belong to
  // different classes.
  EXPECT_FALSE(seven.Same(TNumDataToken(7).Clone().get()));
  EXPECT_FALSE(seven.IsStatic());
}

TEST(ConstantTokens, ArrayConstants) {
  TArrayConstants arrays;
  TArrayDataToken* a = arrays.Add({{1.0, 2.0}, {3.0, 4.0}}, 0x60);
  const TEval arrayFormula{nullptr, 1, 0, 0, true};
  auto plain = List({a});
  const TFormulaValue first = arrayFormula(*plain);
  EXPECT_EQ(first, Grid({{1.0, 2.0}, {3.0, 4.0}}));
  // An operator working on the first result does not reach the constant.
  first.Items->at(0)[0] = V(99.0);
  auto doubled = List({a, 2, TMulToken::Instance()});
  EXPECT_EQ(arrayFormula(*doubled), Grid({{2.0, 4.0}, {6.0, 8.0}}));
  // The constant is evaluated again after the write of 99 into the first result. If the result
  // shared its grid with the token, 99 would show up here.
  EXPECT_EQ(arrayFormula(*plain), Grid({{1.0, 2.0}, {3.0, 4.0}}));

  // The two ids differ but the arrays are equal, so the id plays no part in this comparison. The
  // next line has the same two values in another shape, and shape does count.
  EXPECT_TRUE(arrays.Add({{1.0, 2.0}}, 0x20)->Same(arrays.Add({{1.0, 2.0}}, 0x40)));
  EXPECT_FALSE(arrays.Add({{1.0, 2.0}})->Same(arrays.Add({{1.0}, {2.0}})));
  EXPECT_TRUE(a->IsCached());
  EXPECT_TRUE(a->IsStatic());
  EXPECT_EQ(a->Clone().get(), a);
  EXPECT_EQ(a->SetId(0x60, nullptr), a);

  // This token lives on the stack and the list gets its bare address. That works because array
  // tokens report themselves as static, so the list does not delete them. A grid without rows has
  // no first element to give and evaluates to #VALUE!.
  TArrayDataToken empty(0x40, std::make_shared<TFormulaValueGrid>());
  auto emptyList = List({&empty});
  EXPECT_EQ(Eval(*emptyList), Err(E::ErrValue));
}

}  // namespace
}  // namespace tabulon::testing
