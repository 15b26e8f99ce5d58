/*
 * Runs tables of patterns through whole-text matching and through searching. Matches must cover
 * the text from end to end, whereas IndexOf looks for the first place from a start index where the
 * pattern fits and need not reach the text's end. The comparison kind decides whether case counts,
 * and a flag of Matches sets how far the tilde escapes.
 */
#include "engine/core/wildcard_match.h"

#include <gtest/gtest.h>

#include "engine/core/tbn_strings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// The pattern "~~*" shows the flag: off, the first tilde is plain and "~*" is a literal star, so
// the text "~*" fits; on, "~~" is one tilde and the star is wild, so "~abc" fits.
TEST(TWildcardMatch, MatchesTable) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    bool escapes;
    bool want;
  } cases[] = {
      {u"a*c", u"abc", true, true},
      {u"a*c", u"ac", true, true},
      {u"a*c", u"abcd", true, false},
      {u"a?c", u"abc", true, true},
      {u"a?c", u"ac", true, false},
      {u"a?*", u"a", true, false},
      {u"a?*", u"ab", true, true},
      {u"*", u"", true, true},
      {u"*", u"anything", true, true},
      {u"", u"", true, true},
      {u"", u"a", true, false},
      {u"abc", u"abcd", true, false},
      {u"*b*", u"abc", true, true},
      {u"*b*", u"acc", true, false},
      {u"a**c", u"ac", true, true},
      {u"*c*c", u"acbc", true, true},
      {u"*c*c", u"acb", true, false},
      {u"?", u"", true, false},
      // Escapes off: only ~* and ~? escape.
      {u"~*", u"*", false, true},
      {u"~*", u"x", false, false},
      {u"~x", u"~x", false, true},
      {u"~x", u"x", false, false},
      {u"~?", u"?", false, true},
      {u"~?", u"a", false, false},
      {u"~~*", u"~*", false, true},
      {u"a~", u"a~", false, true},
      // Escapes on: ~ makes anything literal; a final ~ is dropped.
      {u"~x", u"x", true, true},
      {u"~~", u"~", true, true},
      {u"~*", u"*", true, true},
      {u"~*", u"ab", true, false},
      {u"a~", u"a", true, true},
      {u"~~*", u"~abc", true, true},
      {u"a~*b*", u"a*bxyz", true, true},
      {u"a~*b*", u"axbxyz", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.pattern) + " / " + rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(TWildcardMatch::Matches(c.pattern, c.text, InvariantCultureIgnoreCase, c.escapes), c.want);
  }
}

TEST(TWildcardMatch, ComparisonKindDecidesCase) {
  EXPECT_TRUE(TWildcardMatch::Matches(u"ABC", u"abc", InvariantCultureIgnoreCase, true));
  EXPECT_FALSE(TWildcardMatch::Matches(u"ABC", u"abc", Ordinal, true));
  EXPECT_TRUE(TWildcardMatch::Matches(u"A?C*", u"abcdef", InvariantCultureIgnoreCase, true));
  EXPECT_FALSE(TWildcardMatch::Matches(u"A?C*", u"abcdef", Ordinal, true));
}

// "*cd" in "abcde" gives 0 because the star takes "ab", while "cd" gives 2. "b?d" from start 2
// misses the match at 1. Starts of 4 and -1 on a three-letter text give -1.
TEST(TWildcardMatch, IndexOfTable) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    int start;
    int want;
  } cases[] = {
      {u"b?d", u"abcde", 0, 1},  {u"*cd", u"abcde", 0, 0}, {u"zz", u"abcde", 0, -1},  {u"cd", u"abcde", 0, 2},
      {u"b?d", u"abcde", 2, -1}, {u"c*e", u"abcde", 0, 2}, {u"c*z", u"abcde", 0, -1}, {u"B", u"abcbe", 2, 3},
      {u"?", u"abc", 1, 1},      {u"~?", u"a?c", 0, 1},    {u"a", u"abc", 4, -1},     {u"a", u"abc", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.pattern) + " / " + rtl::Utf16ToUtf8(c.text));
    // IndexOf takes no escape flag here, and "~?" finds the literal mark in "a?c" at 1.
    EXPECT_EQ(TWildcardMatch::IndexOf(c.pattern, c.text, c.start, InvariantCultureIgnoreCase), c.want);
  }
}

}  // namespace
}  // namespace tabulon
