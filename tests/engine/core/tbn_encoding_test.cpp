#include "engine/core/tbn_encoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tbn_strings.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Encoding, UnicodeWithAndWithoutMark) {
  const TUnicodeEncoding withBom;
  const TUnicodeEncodingNoBom noBom;
  EXPECT_EQ(withBom.GetPreamble(), (Bytes{0xFF, 0xFE}));
  EXPECT_TRUE(noBom.GetPreamble().empty());
  EXPECT_EQ(noBom.CodePage(), 1200);
  EXPECT_EQ(rtl::Utf16ToUtf8(TEncodingHelper::WebName(noBom)), "utf-16");

  // Unit for unit in both directions, lone surrogates included; an odd last byte is ignored.
  const std::u16string text = u"A\u20AC\xD800z";
  const Bytes bytes = {0x41, 0x00, 0xAC, 0x20, 0x00, 0xD8, 0x7A, 0x00};
  EXPECT_EQ(noBom.GetBytes(text), bytes);
  EXPECT_EQ(withBom.GetBytes(text), bytes);  // the mark is never part of the text's bytes
  EXPECT_EQ(noBom.GetString(bytes), text);
  Bytes odd = bytes;
  odd.push_back(0x41);
  EXPECT_EQ(noBom.GetCharCount(odd), 4);
  EXPECT_EQ(noBom.GetByteCount(text), 8);
}

TEST(Encoding, CodePagesAndUnknownPages) {
  const TEncoding ansi(1252);
  const TEncoding utf8(65001);
  EXPECT_EQ(ansi.GetString(Bytes{0x80, 0xE9}), u"\u20AC\u00E9");
  EXPECT_EQ(utf8.GetPreamble(), (Bytes{0xEF, 0xBB, 0xBF}));
  EXPECT_TRUE(ansi.GetPreamble().empty());
  EXPECT_EQ(ansi.GetBytes(u"a\u4E2D"), (Bytes{'a', '?'}));  // not in the page
  EXPECT_THROW(TEncoding(1), rtl::EEncodingError);
}

TEST(Encoding, AsciiPassesThroughOnlyWhereEveryPlainByteIsItsOwnCharacter) {
  const struct {
    std::int32_t codePage;
    bool passes;
  } cases[] = {{1252, true},  {65001, true},  {932, true},   {10000, true},
               {1200, false}, {12000, false}, {50220, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TEncoding(c.codePage).AsciiPassesThrough(), c.passes) << c.codePage;
  }
  EXPECT_FALSE(TUnicodeEncoding().AsciiPassesThrough());
}

TEST(EncodingHelper, CountsAndCharsOverRanges) {
  const TEncoding ansi(1252);
  const TEncoding utf8(65001);
  const std::u16string text = u"x\u00E9\u20ACy";
  struct Case {
    const TEncoding* enc;
    std::int32_t index, count, bytes;
  };
  const Case cases[] = {
      {&ansi, 0, 4, 4}, {&utf8, 0, 4, 7}, {&utf8, 1, 2, 5}, {&utf8, 4, 0, 0}, {&ansi, 3, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TEncodingHelper::GetByteCountX(*c.enc, text, c.index, c.count), c.bytes)
        << c.enc->CodePage() << " " << c.index;
  }
  EXPECT_THROW(TEncodingHelper::GetByteCountX(utf8, text, 3, 2), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TEncodingHelper::GetByteCountX(utf8, text, -1, 1), rtl::EArgumentOutOfRangeException);

  // "é€" in UTF-8 sits at bytes 1-5 of the run; the counts and the characters agree.
  const Bytes run = {'[', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, ']'};
  EXPECT_EQ(TEncodingHelper::GetCharCountX(utf8, run, 1, 5), 2);
  std::u16string buf(4, u'.');
  EXPECT_EQ(TEncodingHelper::GetCharsX(utf8, run, 1, 5, buf, 1), 2);
  EXPECT_EQ(buf, u".\u00E9\u20AC.");
  EXPECT_EQ(TEncodingHelper::GetCharsX(utf8, run, 0, 0, buf, 4), 0);

  // Invalid bytes (a cut sequence) count as 0 and write nothing.
  EXPECT_EQ(TEncodingHelper::GetCharCountX(utf8, run, 1, 4), 0);
  EXPECT_EQ(TEncodingHelper::GetCharsX(utf8, run, 1, 4, buf, 0), 0);
  EXPECT_EQ(buf, u".\u00E9\u20AC.");

  // Ranges outside either array, and a buffer too small for the text, raise and write nothing.
  EXPECT_THROW(TEncodingHelper::GetCharCountX(utf8, run, 5, 3), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TEncodingHelper::GetCharsX(utf8, run, 0, 8, buf, 0), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TEncodingHelper::GetCharsX(utf8, run, 0, 7, buf, 1), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TEncodingHelper::GetCharsX(utf8, run, 1, 5, buf, 3), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TEncodingHelper::GetCharsX(utf8, run, 1, 5, buf, 5), rtl::EArgumentOutOfRangeException);
  EXPECT_EQ(buf, u".\u00E9\u20AC.");
}

}  // namespace
}  // namespace tabulon
