// The block scans give what a unit-by-unit loop gives, wherever in a block the unit stands.
#include "engine/core/char_scan.h"

#include <gtest/gtest.h>

#include <string>

using namespace tabulon;

// The expected answers come from n and at alone, so no reference loop is needed to check a result.
TEST(CharScan, EveryLengthAndEveryPlaceOfTheFoundUnit) {
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::u16string plain(n, u'a');
    // When no unit matches, the scan returns the length n, so for n = 0 the answer is 0.
    EXPECT_EQ(FindFirstOf4(plain.data(), n, u'<', u'&', u'_', u'\r'), n);
    EXPECT_FALSE(AnyAbove255(plain.data(), n));
    const std::string bytes(n, 'a');
    std::u16string wide(n, u'\0');
    EXPECT_EQ(WidenAscii(reinterpret_cast<const std::uint8_t*>(bytes.data()), n, wide.data()), n);
    EXPECT_EQ(wide, plain);
    for (std::size_t at = 0; at < n; ++at) {
      SCOPED_TRACE(at);
      for (const char16_t c : {u'<', u'&', u'_', u'\r'}) {
        std::u16string text = plain;
        text[at] = c;
        // A later hit does not hide the first.
        if (at + 1 < n) text[n - 1] = u'<';
        // With n = 5 and at = 2 the text is "aa<a<", and the answer must be 2, not 4.
        EXPECT_EQ(FindFirstOf4(text.data(), n, u'<', u'&', u'_', u'\r'), at);
      }
      // U+00FF is the largest unit that must not count and U+0100 the smallest that must.
      for (const char16_t c : {u'\u00FF', u'\u0100', u'\u4E2D', u'\uFFFF'}) {
        std::u16string text = plain;
        text[at] = c;
        EXPECT_EQ(AnyAbove255(text.data(), n), c > 255);
      }
      std::string high = bytes;
      high[at] = '\xC3';
      std::u16string out(n, u'\0');
      // A byte above 0x7F ends the widening, and the return value is the number of bytes before
      // it. Only that prefix of the output is compared.
      EXPECT_EQ(WidenAscii(reinterpret_cast<const std::uint8_t*>(high.data()), n, out.data()), at);
      EXPECT_EQ(out.substr(0, at), plain.substr(0, at));
    }
  }
}
