/*
 * Checks conversion between UTF-8 and UTF-16 in both directions for valid text, and from UTF-8 for
 * malformed bytes.
 */
#include <gtest/gtest.h>

#include "platform/rtl/ustring.h"

namespace {

TEST(Utf8, RoundTripsAllPlanes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  const std::u16string wide = rtl::Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(rtl::Utf16ToUtf8(wide), text);
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // Here each rejected byte gives its own U+FFFD: ED A0 80 becomes three, and decoding resumes at
  // the x.
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},                        // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::Utf8ToUtf16(c.in), c.out);
}

}  // namespace
