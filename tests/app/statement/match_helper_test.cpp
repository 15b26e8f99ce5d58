#include "app/statement/match_helper.h"

#include <gtest/gtest.h>

#include "statement_test_support.h"

namespace {

struct MatchCase {
  const char16_t* text;
  const char16_t* keys;
  bool exact;
  bool start;
  const char16_t* extra;
  bool expected;
};

class MatchHelperTest : public PinnedCulture, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchHelperTest, Match) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(TMatchHelper::Match(c.text, c.keys, c.exact, c.start, c.extra), c.expected)
      << U8(c.text) << " / " << U8(c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchHelperTest,
    ::testing::Values(
        // Blanks vanish on both sides, so the spaced phrase finds the joined keyword anywhere.
        MatchCase{u"Payment Thank You", u"PAYMENTTHANK", false, false, u"", true},
        // "-" is not punctuation the matcher drops.
        MatchCase{u"PAYMENT - THANK YOU", u"PAYMENTTHANK", false, false, u"", false},
        MatchCase{u"J.A.N", u"JAN", true, true, u"", true},
        MatchCase{u"Jan.", u"\"JAN\",\"FEB\"", true, true, u"", true},
        MatchCase{u"February", u"JAN,FEB", false, true, u"", true},
        MatchCase{u"February", u"JAN,FEB", true, true, u"", false},
        // Start matching: the keyword must stand at the first character.
        MatchCase{u"My February", u"JAN,FEB", false, true, u"", false},
        MatchCase{u"My February", u"JAN,FEB", false, false, u"", true},
        MatchCase{u"Debit Card Purchase - ACME 12/03", u"\"DEBIT CARD PURCHASE\"", false, true, u"", true},
        MatchCase{u"anything", u"", false, false, u"", false},
        MatchCase{u"anything", u"", true, true, u"", false}, MatchCase{u"", u"", false, false, u"", false},
        // The extra value joins the list.
        MatchCase{u"Shell Oil", u"EXXO", false, false, u"shell", true},
        // Full case mapping: accented letters match their capitals.
        MatchCase{u"f\u00E9vrier", u"F\u00C9V", false, true, u"", true},
        // "payment s" stays one word.
        MatchCase{u"Payment s", u"PAYMENT_S", true, true, u"", true},
        // ... also when dropped punctuation made it, but not across two blanks.
        MatchCase{u"Pay.ment s fee", u"PAYMENT_SFEE", true, true, u"", true},
        MatchCase{u"Payment  s", u"PAYMENTS", true, true, u"", true}));

TEST(MatchListTest, LongestMatchWinsAndIsExcludedNextTime) {
  const std::vector<std::u16string> items = {u"Shell", u"Shell Oil", u"Exxon"};
  std::vector<std::u16string> exclude;
  EXPECT_EQ(TMatchHelper::MatchList(items, u"SHELL", false, false, u"", &exclude, u"", false, false), 1);
  ASSERT_EQ(exclude.size(), 1u);
  EXPECT_EQ(exclude[0], u"SHELL OIL");
  // The excluded item is skipped; the shorter one is left.
  EXPECT_EQ(TMatchHelper::MatchList(items, u"SHELL", false, false, u"", &exclude, u"", false, false), 0);
}

TEST(MatchListTest, DryRunAndNegativeMatch) {
  const std::vector<std::u16string> items = {u"Shell", u"Shell Oil"};
  std::vector<std::u16string> exclude;
  EXPECT_EQ(TMatchHelper::MatchList(items, u"SHELL", false, false, u"", &exclude, u"", false, true), 1);
  EXPECT_TRUE(exclude.empty());
  EXPECT_EQ(TMatchHelper::MatchList(items, u"SHELL", false, false, u"", nullptr, u"OIL", false, false), 0);
  EXPECT_EQ(TMatchHelper::MatchList(items, u"BP", false, false, u"", nullptr, u"", false, false), -1);
}

TEST(SplitCommaListTest, QuotedAndPlainItems) {
  EXPECT_EQ(TMatchHelper::SplitCommaList(u"\"A,B\",C,\"D\"\"E\""),
            (std::vector<std::u16string>{u"A,B", u"C", u"D\"E"}));
  EXPECT_TRUE(TMatchHelper::SplitCommaList(u"").empty());
}

}  // namespace
