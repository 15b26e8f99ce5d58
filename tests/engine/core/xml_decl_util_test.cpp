/*
 * Covers how the encoding of an XML document is found and how byte strings of a code page are
 * read. The search works in stages: the first bytes give a guess, the guess is used to decode the
 * text up to a ">", and an encoding named in that declaration may replace it. Data too short for a
 * guess falls back on the caller's default. The lazy reader at the end puts off creating its
 * encoding until the bytes need one.
 */
#include "engine/core/xml_decl_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/tbn_encoding.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

using DeclBytes = std::vector<std::uint8_t>;

DeclBytes Ascii(const std::string& s) { return DeclBytes(s.begin(), s.end()); }

DeclBytes Encoded(std::u16string_view text, int codePage, DeclBytes prefix = {}) {
  const std::string e = rtl::EncodeText(text, codePage);
  prefix.insert(prefix.end(), e.begin(), e.end());
  return prefix;
}

TEST(XmlDeclUtilTest, EncodingGuessTable) {
  const TEncodingRef def = std::make_shared<const TEncoding>(1252);
  struct Case {
    const char* row;
    DeclBytes data;
    int codePage;  // 0: the default
    std::int32_t extra;
  };
  // Order matters among the signatures: FF FE 00 00 starts with the UTF-16 LE mark, so the longer
  // one has to be tried first. The extra count is what follows the low byte of a character, 3 for
  // UTF-32 LE and 1 for UTF-16 LE. Four bytes give the default even when they hold a whole UTF-8
  // mark.
  const std::vector<Case> cases = {
      {"1 UTF-32 BE mark", {0x00, 0x00, 0xFE, 0xFF, 0x00}, rtl::kCpUtf32BE, 0},
      {"2 UTF-32 LE mark", {0xFF, 0xFE, 0x00, 0x00, 0x3C}, rtl::kCpUtf32LE, 3},
      {"3 UTF-16 BE mark", {0xFE, 0xFF, 0x3C, 0x00, 0x3F}, rtl::kCpUtf16BE, 0},
      {"4 UTF-16 LE mark", {0xFF, 0xFE, 0x3C, 0x00, 0x3F}, rtl::kCpUtf16LE, 1},
      {"5 UTF-8 mark", {0xEF, 0xBB, 0xBF, 0x3C, 0x3F}, rtl::kCpUtf8, 0},
      {"6 UTF-32 BE pattern", {0x00, 0x00, 0x00, 0x3C, 0x00}, rtl::kCpUtf32BE, 0},
      {"7 UTF-32 LE pattern", {0x3C, 0x00, 0x00, 0x00, 0x3F}, rtl::kCpUtf32LE, 3},
      {"8 UTF-16 BE pattern", {0x00, 0x3C, 0x00, 0x3F, 0x00}, rtl::kCpUtf16BE, 0},
      {"9 UTF-16 LE pattern", {0x3C, 0x00, 0x3F, 0x00, 0x78}, rtl::kCpUtf16LE, 1},
      {"10 anything else", {0x3C, 0x3F, 0x78, 0x6D, 0x6C}, rtl::kCpUtf8, 0},
      {"short data", {0xEF, 0xBB, 0xBF, 0x3C}, 0, 0},
      {"no data", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Starting at -1 shows that the count is set on the default path too.
    std::int32_t extra = -1;
    const TEncodingRef e = XmlDeclUtil::GetEncodingToTry(c.data, def, extra);
    ASSERT_NE(e, nullptr);
    if (c.codePage == 0) {
      EXPECT_EQ(e, def);
    } else {
      EXPECT_EQ(e->CodePage(), c.codePage);
      EXPECT_EQ(e, XmlDeclUtil::Standard(c.codePage));  // shared, not a new object
    }
    EXPECT_EQ(extra, c.extra);
  }
}

TEST(XmlDeclUtilTest, EncodingFromBytes) {
  const TEncodingRef def = std::make_shared<const TEncoding>(1252);
  const DeclBytes latin = Ascii("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(latin, def)->CodePage(), rtl::kCpLatin1);

  DeclBytes marked = {0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), latin.begin(), latin.end());
  // A UTF-8 mark outranks the declared name; the zero-byte pattern of UTF-16 below does not.
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(marked, def)->CodePage(), rtl::kCpUtf8);

  const DeclBytes utf16 = Encoded(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", rtl::kCpUtf16LE);
  // A byte order mark would put 0xFE here, so the zero shows that the guess rests on the pattern
  // of "<" and 00.
  ASSERT_EQ(utf16[1], 0x00);
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(utf16, def)->CodePage(), rtl::kCpLatin1);
  const DeclBytes utf16NoDecl = Encoded(u"<a>text</a>", rtl::kCpUtf16LE);
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(utf16NoDecl, def)->CodePage(), rtl::kCpUtf16LE);
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(DeclBytes{0x3C, 0x00, 0x3F, 0x00}, def), def);
  // Without a ">" there is no declaration to read, and the guess, UTF-8, stands rather than the
  // default.
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromBytes(Ascii("no tag here"), def)->CodePage(), rtl::kCpUtf8);

  // A ">" in the last bytes of a UTF-32 document runs past the end.
  const DeclBytes cut = {0x3C, 0x00, 0x00, 0x00, 0x3E, 0x00};
  EXPECT_THROW(XmlDeclUtil::GetEncodingFromBytes(cut, def), rtl::ERangeError);
  // The ">" is at index 4, so the count is 4 + 1 + 3 = 8, beyond the 6 bytes present; that is why
  // the call above throws.
  EXPECT_EQ(XmlDeclUtil::GetDeclByteCount(cut, 3), 8);
  EXPECT_EQ(XmlDeclUtil::GetDeclByteCount(DeclBytes{0x3E, 0x41}, 0), -1);  // offset 0 is not searched
}

TEST(XmlDeclUtilTest, DeclarationTexts) {
  const TEncodingRef def = std::make_shared<const TEncoding>(rtl::kCpUtf8);
  struct Case {
    std::u16string text;
    int codePage;  // 0: the default
    std::u16string textAfter;
  };
  // An empty textAfter means the text must stay unchanged. An unknown encoding name is the
  // exception: the default is returned and the name in the text is rewritten to "utf-8".
  const std::vector<Case> cases = {
      {u"<?xml version=\"1.0\" encoding = 'ISO-8859-1'?>", rtl::kCpLatin1, {}},
      {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1?>", 0, {}},                        // not closed
      {u"<?xml?> encoding=\"ISO-8859-1\"", 0, {}},                                      // after the end
      {u"<?xml version=\"1.0\" myencoding=\"ISO-8859-1\"?>", 0, {}},                    // another word
      {u"<?xml version=\"1.0\" e n c o d i n g=\"ISO-8859-1\"?>", rtl::kCpLatin1, {}},  // spaced out
      {u"<?xml version=\"1.0\" encoding\"ISO-8859-1\"?>", 0, {}},                       // no "="
      {u"<?XML encoding=\"ISO-8859-1\"?>", 0, {}},                                      // case matters
      {u"", 0, {}},
      {u"<?xml version=\"1.0\" encoding=\"no-such-thing\"?>", 0,
       u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::u16string text = c.text;
    const TEncodingRef e = XmlDeclUtil::GetEncodingFromXmlDeclaration(text, def);
    if (c.codePage == 0) {
      EXPECT_EQ(e, def);
    } else {
      EXPECT_EQ(e->CodePage(), c.codePage);
    }
    EXPECT_EQ(text, c.textAfter.empty() ? c.text : c.textAfter);
  }
}

TEST(XmlDeclUtilTest, QuotedValuesAndHeaders) {
  std::int32_t end = -1;
  // Index 2 is where the opening quote must be; end is the closing quote, 2 + 1 + 3 = 6. The other
  // kind of quote counts as content.
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromValue(u"x='abc' ", 2, end), u"abc");
  EXPECT_EQ(end, 6);
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromValue(u"x=\"a'b\"", 2, end), u"a'b");
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromValue(u"x=abc", 2, end), u"");
  EXPECT_EQ(XmlDeclUtil::GetEncodingFromValue(u"x=\"abc", 2, end), u"");
  const DeclBytes d = {0x41, 0x00, 0x00};
  EXPECT_TRUE(XmlDeclUtil::CheckHeader(d, DeclBytes{0x41, 0x00}));
  // The header matches, but the byte after it is 0, which this variant refuses. The next one looks
  // for the header behind a non-zero first byte.
  EXPECT_FALSE(XmlDeclUtil::CheckHeaderNot0(d, DeclBytes{0x41, 0x00}));
  EXPECT_TRUE(XmlDeclUtil::CheckHeaderNot0Start(d, DeclBytes{0x00, 0x00}));
  EXPECT_FALSE(XmlDeclUtil::CheckHeader(DeclBytes{0x41}, DeclBytes{0x41, 0x00}));
}

TEST(LazyEncodingTest, CreatesTheCodePageOnlyForNonAsciiStrings) {
  LazyEncoding lazy(1252);
  EXPECT_EQ(lazy.GetString(Ascii("Hello, world"), 5), u"Hello");
  EXPECT_EQ(lazy.GetString(DeclBytes{}, 0), u"");
  // Plain ASCII is read without creating the encoding; byte 0x80 is what first calls for it.
  EXPECT_FALSE(lazy.HasEncoding());
  EXPECT_EQ(lazy.GetString(DeclBytes{0x80, 0x41}, 2), u"\u20ACA");
  EXPECT_TRUE(lazy.HasEncoding());
  EXPECT_EQ(lazy.GetString(Ascii("ok"), 2), u"ok");
  EXPECT_EQ(LazyEncoding::TryGetASCII(DeclBytes{0x41, 0x80}, 2), u"");
  EXPECT_THROW(lazy.GetString(DeclBytes{0x41}, 2), rtl::ERangeError);

  LazyEncoding unknown(123456);
  // An unknown code page raises no error until a byte above 0x7F arrives.
  EXPECT_EQ(unknown.GetString(Ascii("plain"), 5), u"plain");
  EXPECT_THROW(unknown.GetString(DeclBytes{0xE9}, 1), rtl::Exception);
  EXPECT_THROW(unknown.GetString(DeclBytes{0xE9}, 1), rtl::Exception);  // tried again, still unknown
  EXPECT_FALSE(unknown.HasEncoding());
}

}  // namespace
}  // namespace tabulon
