/*
 * Checks conversion between UTF-16 text and bytes in many code pages, in both directions. The
 * strict functions raise on anything they cannot map, while the lenient ones substitute a
 * replacement and go on, so the failure tests run both on the same input. Byte order marks and
 * code page names are covered as ways of finding the page number, with 0 meaning none was found.
 */
#include "platform/rtl/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::DecodeBytes;
using rtl::DecodeBytesLenient;
using rtl::EncodeText;
using rtl::EncodeTextLenient;

TEST(Encoding, RoundTripsEveryPageTheProgramUses) {
  struct Case {
    int codePage;
    std::u16string text;
    std::string bytes;
  };
  // Strings with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero.
  const Case cases[] = {
      {1252, u"a\u20AC\u00E9\u0178", "a\x80\xE9\x9F"},
      {1250, u"\u0142\u0179", "\xB3\x8F"},
      {1251, u"\u0416\u0451", "\xC6\xB8"},
      {1255, u"\u05D0\u05EA", "\xE0\xFA"},
      {932, u"\u65E5\u672C\uFF71", "\x93\xFA\x96\x7B\xB1"},
      {936, u"\u4E2D", "\xD6\xD0"},
      {949, u"\uD55C", "\xC7\xD1"},
      {950, u"\u4E2D", "\xA4\xA4"},
      {437, u"\u00E9\u2591", "\x82\xB0"},
      {850, u"\u00E9\u00D8", "\x82\x9D"},
      {10000, u"\u00E9\u00C4", "\x8E\x80"},
      {28591, u"\u00E9\u0080", "\xE9\x80"},
      {65001, u"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {1200, u"A\U0001F600", std::string("A\0\x3D\xD8\x00\xDE", 6)},
      {1201, u"A\U0001F600", std::string("\0A\xD8\x3D\xDE\x00", 6)},
      {12000, u"A\U0001F600", std::string("A\0\0\0\x00\xF6\x01\x00", 8)},
      {12001, u"A", std::string("\0\0\0A", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(rtl::IsCodePageSupported(c.codePage));
    EXPECT_EQ(EncodeText(c.text, c.codePage), c.bytes);
    EXPECT_EQ(DecodeBytes(c.bytes, c.codePage), c.text);
  }
}

TEST(Encoding, Windows1252DecodesEveryByteAndEncodesItBack) {
  std::string all;
  // Builds all 256 byte values in order, so that the index into the decoded text equals the byte.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = DecodeBytes(all, rtl::kCpAnsi);
  // Must stop here on a mismatch, because the lines below index the text by byte value.
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(text[0x80], u'\u20AC');
  EXPECT_EQ(text[0x81], u'\u0081');  // unassigned bytes keep their value
  EXPECT_EQ(text[0x9D], u'\u009D');
  EXPECT_EQ(EncodeText(text, rtl::kCpAnsi), all);
}

TEST(Encoding, StrictUtf8RejectsWhatIsNotUtf8) {
  const std::string bad[] = {
      "caf\xE9",           // Latin-1 byte
      "\xC3",              // truncated
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xE2\x82",          // truncated three-byte form
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b);
    // Catches the base class so that the concrete class name and the message can both be checked.
    try {
      DecodeBytes(b, rtl::kCpUtf8);
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.ClassName(), "EEncodingError");
      EXPECT_EQ(e.Message(), rtl::msg::kNoMappingForUnicode);
    }
  }
  // Only the bad byte is replaced; the exclamation mark after it survives.
  EXPECT_EQ(DecodeBytesLenient("caf\xE9!", rtl::kCpUtf8), u"caf\uFFFD!");
}

TEST(Encoding, UndecodableBytesOfOtherPages) {
  struct Case {
    int codePage;
    std::string bytes;
    std::u16string lenient;
  };
  // The 12000 bytes 00 00 11 00 are little-endian for 0x110000, one above the highest code point.
  // Each bad sequence yields a single U+FFFD.
  const Case cases[] = {
      {932, "a\x81", u"a\uFFFD"},                  // lead byte without its trail byte
      {1200, std::string("A\0B", 3), u"A\uFFFD"},  // odd byte count
      {20127, "a\xE9", u"a\uFFFD"},
      {12000, std::string("\0\0\x11\0", 4), u"\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_THROW(DecodeBytes(c.bytes, c.codePage), rtl::EEncodingError);
    EXPECT_EQ(DecodeBytesLenient(c.bytes, c.codePage), c.lenient);
  }
}

TEST(Encoding, CharactersOutsideThePage) {
  struct Case {
    int codePage;
    std::u16string text;
    std::string lenient;
    // Counts characters, not UTF-16 units: the emoji takes two units but counts once.
    std::size_t replaced;
  };
  // The question mark is itself written in the target page, so in UTF-16 it takes two bytes. The
  // literal holding the unpaired surrogate is split because the b would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {1252, u"A\u0100B", "A?B", 1},
      {1252, u"x\U0001F600y", "x?y", 1},  // a surrogate pair is one character
      {1251, u"caf\u00E9", "caf?", 1},
      {932, u"\u65E5\u00E9\u672C", "\x93\xFA?\x96\x7B", 1},
      {1255, u"\u05D0\u0416\u0416", "\xE0??", 2},
      {65001,
       u"a\xD800"
       u"b",
       "a?b", 1},  // unpaired surrogate
      {1200, std::u16string(u"\xDC00"), std::string("?\0", 2), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_THROW(EncodeText(c.text, c.codePage), rtl::EEncodingError);
    std::size_t replaced = 0;
    EXPECT_EQ(EncodeTextLenient(c.text, c.codePage, &replaced), c.lenient);
    EXPECT_EQ(replaced, c.replaced);
  }
}

TEST(Encoding, UnknownCodePageRaises) {
  EXPECT_FALSE(rtl::IsCodePageSupported(4242));
  EXPECT_THROW(DecodeBytes("a", 4242), rtl::EEncodingError);
  // Lenient covers characters, not pages: an unknown page still raises. The counter argument may
  // be left out.
  EXPECT_THROW(EncodeTextLenient(u"a", 4242), rtl::EEncodingError);
}

TEST(Encoding, ByteOrderMarks) {
  struct Case {
    std::string bytes;
    int codePage;
    std::size_t length;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFx", rtl::kCpUtf8, 3},
      {"\xFF\xFEx", rtl::kCpUtf16LE, 2},
      {"\xFE\xFFx", rtl::kCpUtf16BE, 2},
      {"\xEF\xBBx", 0, 0},
      {"x", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no mark has, which proves that the function writes the length even when it
    // finds nothing.
    std::size_t length = 99;
    EXPECT_EQ(rtl::DetectBom(c.bytes, length), c.codePage);
    EXPECT_EQ(length, c.length);
  }
  EXPECT_EQ(rtl::BomBytes(rtl::kCpUtf8), "\xEF\xBB\xBF");
  EXPECT_EQ(rtl::BomBytes(rtl::kCpUtf16BE), "\xFE\xFF");
  EXPECT_EQ(rtl::BomBytes(rtl::kCpAnsi), "");
}

TEST(Encoding, CodePageNames) {
  struct Case {
    std::u16string name;
    int codePage;
  };
  // Matching ignores case and surrounding spaces, and a plain utf-16 or utf-32 means
  // little-endian. A well-formed prefix is not enough: windows-99999 gives 0 because the number
  // must also be a known page.
  const Case cases[] = {
      {u"UTF-8", 65001},      {u"utf-16", 1200},       {u"utf-32", 12000}, {u"utf-32BE", 12001},
      {u"ISO-8859-1", 28591}, {u"Windows-1250", 1250}, {u"cp1255", 1255},  {u"Shift_JIS", 932},
      {u" gbk ", 936},        {u"windows-1258", 1258}, {u"ibm850", 850},   {u"bogus", 0},
      {u"windows-", 0},       {u"windows-99999", 0},   {u"", 0},
  };
  // The pointer difference gives the index of the failing case.
  for (const auto& c : cases) EXPECT_EQ(rtl::CodePageFromName(c.name), c.codePage) << "case " << (&c - cases);
  EXPECT_EQ(rtl::CodePageWebName(1252), u"windows-1252");
  EXPECT_EQ(rtl::CodePageWebName(65001), u"utf-8");
  EXPECT_EQ(rtl::CodePageWebName(4242), u"");
}

}  // namespace
