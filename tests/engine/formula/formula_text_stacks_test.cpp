/*
 * Checks three last-in first-out stacks: one of whitespace counts with their kinds, one of
 * strings, and a string stack that also carries pending whitespace texts. Each test pushes known
 * entries and pops them to see their order and what a push, a pop or a normalisation leaves
 * behind. Popping an empty whitespace or string stack must raise, not return a default entry.
 */
#include "engine/formula/formula_text_stacks.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

TEST(TWhiteSpaceStack, NormalizeGivesOperandKindsOnlyWhenThereIsWhitespace) {
  struct Case {
    TWhiteSpace pushed;
    TWhiteSpace expected;
  };
  // Each entry is two pairs of a count and a kind. When either count is above zero both kinds are
  // replaced, the first by 1 and the second by 0, and the counts stay: 2, 3, 1, 2 becomes 2, 1, 1,
  // 0. With both counts zero, as in the last row, the kinds stay too.
  const Case cases[] = {
      {TWhiteSpace::Create(2, 3, 1, 2), TWhiteSpace::Create(2, 1, 1, 0)},
      {TWhiteSpace::Create(0, 5, 3, 4), TWhiteSpace::Create(0, 1, 3, 0)},
      {TWhiteSpace::Create(1, 3, 0, 2), TWhiteSpace::Create(1, 1, 0, 0)},
      {TWhiteSpace::Create(0, 3, 0, 2), TWhiteSpace::Create(0, 3, 0, 2)},
  };
  for (const Case& c : cases) {
    TWhiteSpaceStack stack;
    stack.Push(TWhiteSpace::Empty());
    stack.Push(c.pushed);
    stack.NormalizeLastWhiteSpace();
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Pop(), c.expected);
    EXPECT_EQ(stack.Pop(), TWhiteSpace::Empty()) << "only the top entry changes";
  }
}

TEST(TWhiteSpaceStack, PopsInReverseOrderAndRaisesWhenEmpty) {
  EXPECT_EQ(TWhiteSpace::Empty(), TWhiteSpace::Create(0, 1, 0, 0));
  TWhiteSpaceStack stack;
  EXPECT_THROW(stack.Pop(), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(stack.NormalizeLastWhiteSpace(), rtl::EArgumentOutOfRangeException);
  for (uint8_t i = 0; i < 10; ++i) stack.Push(TWhiteSpace::Create(i, 0, i, 2));
  for (int i = 9; i >= 0; --i) EXPECT_EQ(stack.Pop().SpaceCount, i);
  EXPECT_EQ(stack.Count(), 0);
}

TEST(TStringStack, PopsInReverseOrderAndRaisesWhenEmpty) {
  TStringStack stack;
  EXPECT_THROW(stack.Pop(), rtl::EArgumentOutOfRangeException);
  stack.Push(u"A1");
  // An empty string is an entry of its own: it counts, and it comes back in its turn.
  stack.Push(u"");
  stack.Push(u"SUM(");
  EXPECT_EQ(stack.Count(), 3);
  EXPECT_EQ(stack.Pop(), u"SUM(");
  EXPECT_EQ(stack.Pop(), u"");
  EXPECT_EQ(stack.Pop(), u"A1");
  EXPECT_THROW(stack.Pop(), rtl::EArgumentOutOfRangeException);
}

TEST(TFormulaStack, AnyPushEmptiesThePendingTextsAndPopLeavesThem) {
  TFormulaStack stack;
  EXPECT_TRUE(stack.PendingSpaces.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeOpen.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeClose.empty());

  auto fill = [&stack] {
    stack.PendingSpaces = u"  ";
    stack.PendingSpacesBeforeOpen = u"\r\n";
    stack.PendingSpacesBeforeClose = u" ";
  };
  fill();
  // The base reference shows that Push is dispatched to the derived stack. A Push that only hid
  // the base method would leave the three texts filled here.
  TStringStack& asBase = stack;
  asBase.Push(u"1");  // through the base, as the writer holds it
  EXPECT_TRUE(stack.PendingSpaces.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeOpen.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeClose.empty());

  fill();
  stack.Push(u"2");
  EXPECT_TRUE(stack.PendingSpaces.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeOpen.empty());
  EXPECT_TRUE(stack.PendingSpacesBeforeClose.empty());

  fill();
  EXPECT_EQ(stack.Pop(), u"2");
  EXPECT_EQ(stack.PendingSpaces, u"  ");
  EXPECT_EQ(stack.PendingSpacesBeforeOpen, u"\r\n");
  EXPECT_EQ(stack.PendingSpacesBeforeClose, u" ");
  EXPECT_EQ(stack.Count(), 1);
}

}  // namespace
}  // namespace tabulon
