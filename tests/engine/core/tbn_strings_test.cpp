/*
 * Pins down the string, number, byte and array helpers, mostly through tables of input and
 * expected result. Comparison and search take a kind, given as a number or as a name such as
 * Ordinal, which decides between code unit order and culture order and whether case counts. The
 * fixture puts invariant format settings in force, so number texts and culture order do not depend
 * on the machine. Results are exact, including which inputs raise and which are merely reported as
 * failed.
 */
#include "engine/core/tbn_strings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/hash_comparers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Puts brackets round each item so that empty strings and item borders stay visible: a, b and an
// empty string give [a][b][].
std::string Joined(const std::vector<std::u16string>& v) {
  std::string r;
  for (const auto& s : v) r += "[" + U8(s) + "]";
  return r;
}

class StringsTest : public ::testing::Test {
 protected:
  // Held as a member so that the invariant settings are in place before the test body starts and
  // last until it ends.
  rtl::FormatSettingsScope scope_{rtl::TFormatSettings::Invariant()};
};

TEST_F(StringsTest, SixComparisonKindsOrderATable) {
  const std::vector<std::u16string> input = {u"B", u"b", u"A", u"a", u"_", u"\u00E9", u"e", u"ab"};
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "[A][B][_][a][ab][b][e][é]"},  // ordinal
      {1, "[A][a][ab][B][b][e][_][é]"},  // ordinal, a-z folded to upper case
      {2, "[_][a][A][ab][b][B][e][é]"},  // culture
      {3, "[_][A][a][ab][B][b][e][é]"},  // culture ignoring case: A and a tie
      {4, "[A][B][_][a][ab][b][e][é]"}, {5, "[A][a][ab][B][b][e][_][é]"},
      {6, "[B][b][A][a][_][é][e][ab]"},  // unknown kind: everything ties
  };
  // Each kind sorts a fresh copy. The sort must be stable: tied items then keep their input order,
  // which is why kind 3 leaves A before a and kind 6 returns the input unchanged. The underscore
  // (0x5F) lies between upper and lower case letters, so its place after e in kind 1 shows that
  // folding goes to upper case.
  for (const auto& [kind, expected] : cases) {
    std::vector<std::u16string> v = input;
    std::stable_sort(v.begin(), v.end(),
                     [kind](const auto& a, const auto& b) { return String_Compare(a, b, kind) < 0; });
    EXPECT_EQ(Joined(v), expected) << "kind " << kind;
  }
}

TEST_F(StringsTest, EqualsByKind) {
  for (std::int32_t kind = 0; kind <= 6; ++kind) {
    EXPECT_TRUE(String_Equals(u"\t", u"\t", kind)) << kind;
    EXPECT_FALSE(String_Equals(u"\t", u"\tx", kind)) << kind;
    EXPECT_FALSE(String_Equals(u"\t", u" ", kind)) << kind;
    EXPECT_EQ(String_Equals(u"abc", u"ABC", kind), kind == 1 || kind == 3 || kind == 5) << kind;
    // The unknown kind 6 does not even find abc equal to itself, although String_Compare reports a
    // tie for it.
    EXPECT_EQ(String_Equals(u"abc", u"abc", kind), kind <= 5) << kind;
  }
  // Kind 4 returns the difference of the code units, 1 - 5 = -4, not just a sign.
  EXPECT_EQ(String_Compare(u"\x01", u"\x05", 4), -4);
  // Compares three characters, Abc from index 2 with abc from index 0. Kind 5 ignores case and
  // ties; kind 4 puts A before a.
  EXPECT_EQ(String_Compare(u"xxAbc", 2, u"abcyy", 0, 3, 5), 0);
  EXPECT_LT(String_Compare(u"xxAbc", 2, u"abcyy", 0, 3, 4), 0);
}

TEST_F(StringsTest, Searching) {
  // An empty search text is found at the start.
  EXPECT_EQ(IndexOf0(u"abc", u"", Ordinal), 0);
  EXPECT_EQ(IndexOf0(u"abc", u"x", Ordinal), -1);
  EXPECT_EQ(IndexOf0(u"abcABC", u"BC", Ordinal), 4);
  EXPECT_EQ(IndexOf0(u"abcABC", u"BC", OrdinalIgnoreCase), 1);
  // The search starts at index 2, past the match at 1.
  EXPECT_EQ(IndexOf0(u"abcabc", u"bc", 2, Ordinal), 4);
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"bc", Ordinal), 4);
  // Searching backwards from index 3 cannot use the match at 4, so the one at 1 is found.
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"bc", 3, Ordinal), 1);
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"BC", CurrentCultureIgnoreCase), 4);
  EXPECT_EQ(IndexOfAny0(u"a;b,c", u",;"), 1);
  // A start of -1 means from the end; a start of 2 below leaves out the comma at 3.
  EXPECT_EQ(LastIndexOfAny0(u"a;b,c", u",;", -1), 3);
  EXPECT_EQ(LastIndexOfAny0(u"a;b,c", u",;", 2), 1);
  EXPECT_TRUE(StartsWith(u"Sheet1", u"sheet", 1));
  EXPECT_FALSE(StartsWith(u"Sheet1", u"sheet", 0));
  EXPECT_TRUE(EndsWith(u"a.XLSX", u".xlsx", 5));
  EXPECT_EQ(U8(PadLeft(u"7", 3, u'0')), "007");
  EXPECT_EQ(U8(PadLeft(u"1234", 3, u'0')), "1234");
  EXPECT_EQ(U8(String_Replace(u"aXbXc", u"X", u"--")), "a--b--c");
  // Index 2 plus 2 characters runs past the length of 3, which raises instead of returning a
  // shorter text.
  EXPECT_THROW(Substring0(u"abc", 2, 2), rtl::EArgumentOutOfRangeException);
}

TEST_F(StringsTest, Split) {
  struct Case {
    const char16_t* text;
    bool removeEmpty;
    const char* expected;
  };
  // With removeEmpty, empty pieces at the front and in the middle go, but one after a final
  // separator stays: a,b, still yields three items. An empty text yields one empty item when
  // nothing is removed.
  const Case cases[] = {
      {u",,a,,b", true, "[a][b]"},  {u"a,b,", true, "[a][b][]"}, {u",a", true, "[a]"},
      {u"a,,b", false, "[a][][b]"}, {u"", false, "[]"},          {u"a,b,", false, "[a][b][]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Joined(StrSplit(c.text, u",", c.removeEmpty)), c.expected) << U8(c.text);
  EXPECT_EQ(Joined(StrSplit(u"a \tb", u"", true)), "[a][b]");  // no separators: white space
}

TEST_F(StringsTest, CaseMappingKeepsPositions) {
  EXPECT_EQ(String_ToUpper(u"stra\u00DFe", true), u"STRA\u00DFE");  // sharp s has no one-unit upper case
  EXPECT_EQ(String_ToUpper(u"\u00E9a", true), u"\u00C9A");
  // Without the culture flag only a-z change, so the accented letter stays as it is.
  EXPECT_EQ(String_ToUpper(u"\u00E9a", false), u"\u00E9A");
  EXPECT_EQ(ToUpper(u"\u00E9a", 0), u"\u00E9A");
  // The full lower case of this letter takes two code units; the one-unit form must be a plain i.
  EXPECT_EQ(Char_ToLower(u'\u0130'), u'i');
  EXPECT_TRUE(Char_IsLetter(u'\u00E9'));
  EXPECT_TRUE(Char_IsWhitespace(u'\u00A0'));
  // The character takes two code units, at indexes 1 and 2, and the index must point at the first.
  EXPECT_TRUE(Char_IsSurrogatePair0(u"x\U0001F600", 1));
  EXPECT_EQ(Char_ConvertToUtf32(u"x\U0001F600", 1), 0x1F600);
  EXPECT_EQ(Char_ConvertFromUtf32(0x1F600), u"\U0001F600");
}

// Packs the low bytes of the characters into 32 bits, the first one highest. From the fifth on,
// bytes wrap and are added: for ABCDE the low byte is 0x45 + 0x41 = 0x86. Characters after the
// eighth do not count, so different texts can share a value.
TEST_F(StringsTest, SwitchString) {
  EXPECT_EQ(SwitchString(u"AB"), 0x4142u);
  EXPECT_EQ(SwitchString(u"ABCD"), 0x41424344u);
  EXPECT_EQ(SwitchString(u"\u0141"), 0x41u);               // low byte only
  EXPECT_EQ(SwitchString(u"ABCDE"), 0x42434445u + 0x41u);  // the fifth character wraps onto the first
  EXPECT_EQ(SwitchString(u"ABCDEFGHIJ"), SwitchString(u"ABCDEFGH"));
  EXPECT_EQ(SwitchString(u""), 0u);
}

TEST_F(StringsTest, NumbersAndText) {
  EXPECT_EQ(U8(Convert::ToString(0.0005, 0)), "5E-04");
  EXPECT_EQ(U8(Convert::ToString(12345.678, 0)), "12345.678");
  EXPECT_EQ(U8(Convert::ToString(0.0, 0)), "0");
  // 1e14 is the first value past the plain form; 99999999999999.9 just below it is still written
  // out.
  EXPECT_EQ(U8(Convert::ToString(1e14, 0)), "1E+14");
  // The general range is open at both ends.
  EXPECT_EQ(U8(Convert::ToString(0.001, 0)), "1E-03");
  EXPECT_EQ(U8(Convert::ToString(0.0011, 0)), "0.0011");
  EXPECT_EQ(U8(Convert::ToString(-0.0005, 0)), "-5E-04");
  EXPECT_EQ(U8(Convert::ToString(99999999999999.9, 0)), "99999999999999.9");
  EXPECT_EQ(U8(Convert::ToStringRoundtrip(0.1, 0)), "0.1");
  // The sum is not exactly 0.3, and the round-trip form must keep all the digits needed to read it
  // back.
  EXPECT_EQ(U8(Convert::ToStringRoundtrip(0.1 + 0.2, 0)), "0.30000000000000004");
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  EXPECT_EQ(Convert::ToInt32(2.5), 2);
  EXPECT_EQ(Convert::ToInt32(3.5), 4);
  EXPECT_EQ(Convert::ToInt32(-2.5), -2);
  EXPECT_THROW(Convert::ToInt32(3e9), rtl::ERangeError);
  EXPECT_THROW(Convert::ToInt32(u"12x"), rtl::EConvertError);
  EXPECT_EQ(Convert::ToInt64(u"-9000000000"), -9000000000LL);
  std::int32_t v = 0;
  EXPECT_TRUE(TryParse(u"-17", v));
  EXPECT_EQ(v, -17);
  EXPECT_FALSE(TryParse(u"abc", v));
  EXPECT_EQ(CompareToValues(1.0, 1.0 + 1e-13), 0);
  EXPECT_EQ(CompareToValues(1.0, 1.1), -1);
  // The tolerance grows with the values: here the two differ by about 1e7 and still count as
  // equal.
  EXPECT_EQ(CompareToValues(1e20, 1e20 * (1 + 1e-13)), 0);
  EXPECT_EQ(CompareToValues(std::uint8_t{3}, std::uint8_t{2}), 1);
}

TEST_F(StringsTest, RemoveThousands) {
  // A separator goes only where a group of three digits follows: 12,34.5 stays whole. One at the
  // very front stays too, but the digits before it may be more than three, as in 1234,567.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"1,234,567.89", "1234567.89"}, {u",123", ",123"}, {u"12,34.5", "12,34.5"}, {u"1,234", "1234"},
      {u"1234,567", "1234567"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(U8(RemoveThousands(u',', u'.', in)), out) << U8(in);
  double d = 0;
  EXPECT_TRUE(TryStrToFloatEx(u"1,234.5", d, rtl::TFormatSettings::Invariant()));
  EXPECT_EQ(d, 1234.5);
}

TEST_F(StringsTest, LittleEndianBytes) {
  const std::vector<std::uint8_t> b = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF};
  EXPECT_EQ(BitConverter::ToUInt16(b, 0), 0x0201);
  EXPECT_EQ(BitConverter::ToInt32(b, 0), 0x04030201);
  EXPECT_EQ(BitConverter::ToInt16(b, 4), -1);
  // From offset 3 only three of the six bytes are left, one short of an Int32.
  EXPECT_THROW(BitConverter::ToInt32(b, 3), rtl::EArgumentOutOfRangeException);
  EXPECT_EQ(BitConverter::GetBytes(std::int32_t{0x04030201}), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(BitConverter::ToDouble(BitConverter::GetBytes(1.5), 0), 1.5);
  EXPECT_TRUE(SameBytes({}, {}));
  EXPECT_FALSE(SameBytes(b, std::vector<std::uint8_t>{1, 2}));
}

TEST_F(StringsTest, ArrayCopyAndMake) {
  std::vector<std::int32_t> src = {1, 2, 3, 4, 5};
  std::vector<std::int32_t> dst(4, 0);
  // Arguments are source, start, target, start and count: 2 and 3 land at indexes 2 and 3.
  ValueArray_Copy(src, 1, dst, 2, 2);
  EXPECT_EQ(dst, (std::vector<std::int32_t>{0, 0, 2, 3}));
  // Overlapping runs of one array move as a block, in both directions.
  ValueArray_Copy(src, 0, src, 1, 4);
  EXPECT_EQ(src, (std::vector<std::int32_t>{1, 1, 2, 3, 4}));
  ValueArray_Copy(src, 1, src, 0, 4);
  EXPECT_EQ(src, (std::vector<std::int32_t>{1, 2, 3, 4, 4}));
  ValueArray_Copy(src, 5, dst, 4, 0);  // empty runs at the ends are fine
  struct Bad {
    std::int32_t srcIndex, dstIndex, count;
  };
  // Both runs must fit their arrays: 4 + 2 exceeds the source's 5 and 3 + 2 the target's 4.
  // Negative values raise, and a start past the end raises even when the count is 0.
  for (const Bad& b :
       {Bad{4, 0, 2}, Bad{0, 3, 2}, Bad{-1, 0, 1}, Bad{0, -1, 1}, Bad{0, 0, -1}, Bad{6, 0, 0}}) {
    EXPECT_THROW(ValueArray_Copy(src, b.srcIndex, dst, b.dstIndex, b.count),
                 rtl::EArgumentOutOfRangeException)
        << b.srcIndex << " " << b.dstIndex << " " << b.count;
  }
  EXPECT_EQ(dst, (std::vector<std::int32_t>{0, 0, 2, 3}));  // refused copies move nothing
  std::vector<double> d(2);
  ValueArray_Copy(std::vector<double>{1.5, 2.5}, 0, d, 0, 2);
  EXPECT_EQ(d[1], 2.5);

  EXPECT_EQ(MakeDynArray<std::uint8_t>({1, 255}), (std::vector<std::uint8_t>{1, 255}));
  EXPECT_EQ(MakeDynArray({7, -1}), (std::vector<std::int32_t>{7, -1}));
  EXPECT_EQ(MakeDynArray<std::u16string>({u"a", u""}).size(), 2u);
  EXPECT_TRUE(MakeDynArray<std::int32_t>({}).empty());
}

TEST_F(StringsTest, CodePageWebNames) {
  EXPECT_EQ(U8(TEncodingHelper::WebName(1252)), "Windows-1252");
  EXPECT_EQ(U8(TEncodingHelper::WebName(65001)), "utf-8");
  EXPECT_EQ(U8(TEncodingHelper::WebName(37)), "IBM037");
  // An unknown page has an empty name here and does not raise.
  EXPECT_EQ(U8(TEncodingHelper::WebName(1)), "");
}

TEST_F(StringsTest, SharedComparers) {
  EXPECT_TRUE(StringComparer::InvariantCulture()->CaseSensitive());
  EXPECT_FALSE(StringComparer::InvariantCultureIgnoreCase()->CaseSensitive());
  // Both names hand out the same object.
  EXPECT_EQ(StringComparer::OrdinalIgnoreCase(), StringComparer::InvariantCultureIgnoreCase());
}

}  // namespace
}  // namespace tabulon
