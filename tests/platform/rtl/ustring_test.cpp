/*
 * Pins down the UTF-16 string helpers with small tables of inputs and results: copying, searching,
 * trimming, comparing, replacing, splitting and number conversion. Positions count from 1 and a
 * search that finds nothing returns 0. Case handling covers ASCII letters only. The tests share no
 * state, and much of their weight lies on the edges, such as empty text, out-of-range positions
 * and the limits of the integer types.
 */
#include "platform/rtl/ustring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(Copy, ClampsAndNeverRaises) {
  // An index below 1 is moved to 1 without shortening the count, so (-5, 2) gives "ab" and not an
  // empty string. The extreme values catch arithmetic done before clamping: index plus count
  // overflows for the largest count, and index minus one overflows for the smallest index.
  const struct {
    std::int64_t index, count;
    const char16_t* expected;
  } cases[] = {
      {1, 3, u"abc"},
      {2, 2, u"bc"},
      {0, 2, u"ab"},
      {-5, 2, u"ab"},
      {4, 10, u"def"},
      {6, 1, u"f"},
      {7, 1, u""},
      {100, 1, u""},
      {2, 0, u""},
      {2, -1, u""},
      {1, 100, u"abcdef"},
      {3, std::numeric_limits<std::int64_t>::max(), u"cdef"},
      {std::numeric_limits<std::int64_t>::min(), 1, u"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::Copy(u"abcdef", c.index, c.count), c.expected) << c.index;
  EXPECT_EQ(rtl::Copy(u"abcdef", 3), u"cdef");
  EXPECT_EQ(rtl::Copy(u"abcdef", 0), u"abcdef");
  EXPECT_EQ(rtl::Copy(u"", 1, 1), u"");
}

TEST(Pos, OneBasedWithOffset) {
  EXPECT_EQ(rtl::Pos(u"b", u"abcb"), 2);
  // The offset says where the search starts, but the result still counts from the start of the
  // text: the "b" found from position 3 is at 4.
  EXPECT_EQ(rtl::Pos(u"b", u"abcb", 3), 4);
  EXPECT_EQ(rtl::Pos(u"cb", u"abcb", 3), 3);
  EXPECT_EQ(rtl::Pos(u"x", u"abcb"), 0);
  EXPECT_EQ(rtl::Pos(u"", u"abcb"), 0);
  EXPECT_EQ(rtl::Pos(u"abcbx", u"abcb"), 0);
  EXPECT_EQ(rtl::Pos(u"b", u"abcb", 5), 0);
  // An offset below 1 finds nothing; it is not raised to 1 the way Copy treats its index.
  EXPECT_EQ(rtl::Pos(u"b", u"abcb", 0), 0);
  EXPECT_EQ(rtl::Pos(u"B", u"abcb"), 0);  // case-sensitive
}

TEST(Trim, RemovesControlsAndSpaces) {
  EXPECT_EQ(rtl::Trim(u" \t\r\n\x01 ab c \x1F\x20"), u"ab c");
  EXPECT_EQ(rtl::Trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");  // non-breaking space is above U+0020
  EXPECT_EQ(rtl::TrimLeft(u"  x  "), u"x  ");
  EXPECT_EQ(rtl::TrimRight(u"  x  "), u"  x");
  EXPECT_EQ(rtl::Trim(u"   "), u"");
}

TEST(CaseAndComparison, AsciiOnly) {
  EXPECT_EQ(rtl::UpperCase(u"abz\u00E9"), u"ABZ\u00E9");
  EXPECT_EQ(rtl::LowerCase(u"ABZ\u00C9"), u"abz\u00C9");
  EXPECT_TRUE(rtl::SameText(u"Balance", u"BALANCE"));
  EXPECT_FALSE(rtl::SameText(u"Balance", u"BALANCES"));
  EXPECT_EQ(rtl::CompareText(u"abc", u"ABC"), 0);
  EXPECT_LT(rtl::CompareText(u"abc", u"ABD"), 0);
  EXPECT_GT(rtl::CompareText(u"abcd", u"ABC"), 0);
  // Lower-casing instead would reverse the order, since '_' (0x5F) lies between 'B' (0x42) and 'b'
  // (0x62).
  EXPECT_GT(rtl::CompareText(u"a_", u"ab"), 0);  // upper-cased before comparing: '_' > 'B'
  EXPECT_TRUE(rtl::StartsText(u"ja", u"JANUARY"));
  // A prefix longer than the text is simply no match, even though the text agrees with its
  // beginning.
  EXPECT_FALSE(rtl::StartsText(u"january", u"JAN"));
  EXPECT_TRUE(rtl::EndsText(u".OFX", u"file.ofx"));
  EXPECT_FALSE(rtl::EndsText(u".qfx", u"file.ofx"));
}

TEST(StringReplace, AllFirstAndIgnoringCase) {
  EXPECT_EQ(rtl::StringReplace(u"a-b-c", u"-", u"/"), u"a/b/c");
  EXPECT_EQ(rtl::StringReplace(u"a-b-c", u"-", u"/", false), u"a/b-c");
  // The two flags are replace-all and ignore-case, in that order; the next check shows that case
  // matters by default.
  EXPECT_EQ(rtl::StringReplace(u"Mars mars", u"MARS", u"March", true, true), u"March March");
  EXPECT_EQ(rtl::StringReplace(u"Mars mars", u"MARS", u"March"), u"Mars mars");
  EXPECT_EQ(rtl::StringReplace(u"aaa", u"a", u"aa"), u"aaaaaa");  // no rescanning of replacements
  // An empty pattern leaves the text alone, as it would otherwise match at every position.
  EXPECT_EQ(rtl::StringReplace(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(rtl::StringReplace(u"abc", u"c", u""), u"ab");
}

TEST(SplitString, KeepsEmptyParts) {
  using V = std::vector<std::u16string>;
  // The number of parts is one more than the number of separators, so a trailing comma adds an
  // empty part and empty text still gives one. The extra parentheses keep the macro from splitting
  // its arguments at the commas inside the braces.
  EXPECT_EQ(rtl::SplitString(u"a,,b,", u","), (V{u"a", u"", u"b", u""}));
  EXPECT_EQ(rtl::SplitString(u"a::b", u"::"), (V{u"a", u"b"}));
  EXPECT_EQ(rtl::SplitString(u"", u","), (V{u""}));
  EXPECT_EQ(rtl::SplitString(u"abc", u""), (V{u"abc"}));
}

TEST(IntText, ToStrAndHex) {
  EXPECT_EQ(rtl::IntToStr(0), u"0");
  EXPECT_EQ(rtl::IntToStr(-42), u"-42");
  // The smallest value has no positive counterpart in 64 bits, so negating it first and then
  // printing digits would overflow.
  EXPECT_EQ(rtl::IntToStr(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
  // The second argument is a minimum width: it pads with zeros but does not cut longer numbers.
  EXPECT_EQ(rtl::IntToHex(255, 4), u"00FF");
  EXPECT_EQ(rtl::IntToHex(0xABCDEF, 2), u"ABCDEF");
  EXPECT_EQ(rtl::IntToHex(0, 0), u"0");
}

TEST(TryStrToInt, Table) {
  // Leading spaces are accepted, but a leading tab or a trailing space is not. Decimal text must
  // fit the signed range, while hexadecimal may fill all 32 bits and wraps, so $FFFFFFFF is -1 and
  // $100000000 fails.
  const struct {
    const char16_t* text;
    bool ok;
    int value;
  } cases[] = {
      {u"123", true, 123},
      {u"-123", true, -123},
      {u"+7", true, 7},
      {u"   42", true, 42},
      {u"007", true, 7},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, std::numeric_limits<int>::min()},
      {u"$FF", true, 255},
      {u"0x1f", true, 31},
      {u"x10", true, 16},
      {u"$FFFFFFFF", true, -1},
      {u"-$10", true, -16},
      {u"2147483648", false, 0},
      {u"-2147483649", false, 0},
      {u"$100000000", false, 0},
      {u"42 ", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"$", false, 0},
      {u"1.5", false, 0},
      {u"1e3", false, 0},
      {u"abc", false, 0},
      {u"\t1", false, 0},
  };
  for (const auto& c : cases) {
    // The value is compared only on success, so the table makes no promise about what a failed
    // conversion leaves in v.
    int v = -99;
    EXPECT_EQ(rtl::TryStrToInt(c.text, v), c.ok) << rtl::Utf16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << rtl::Utf16ToUtf8(c.text);
    }
  }
  std::int64_t big = 0;
  EXPECT_TRUE(rtl::TryStrToInt64(u"-9223372036854775808", big));
  EXPECT_EQ(big, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(rtl::TryStrToInt64(u"2147483648", big));
  EXPECT_EQ(big, 2147483648LL);
  EXPECT_FALSE(rtl::TryStrToInt64(u"9223372036854775808", big));
  EXPECT_TRUE(rtl::TryStrToInt64(u"$FFFFFFFFFFFFFFFF", big));
  EXPECT_EQ(big, -1);
}

TEST(StrToInt, RaisesConvertError) {
  EXPECT_EQ(rtl::StrToInt(u" 12"), 12);
  EXPECT_EQ(rtl::StrToIntDef(u"x", 5), 5);
  try {
    rtl::StrToInt(u"12a");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'12a' is not a valid integer value");
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

}  // namespace
