/*
 * Checks how header and footer text with its & codes is turned into HTML. The fixture sends a text
 * through the converter with a fixed workbook, picture tag, page and page count, and the tests
 * compare the whole result. Style codes change a current style, and text is wrapped in a span only
 * where that style differs from the default. Field codes are replaced by their values, escaped
 * like other text. Only the date and time codes depend on the clock.
 */
#include "engine/format/header_footer_html.h"

#include <gtest/gtest.h>

#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

class HeaderWorkbook : public testing::TPaletteWorkbook {
 public:
  // The angle brackets show whether a field value is escaped.
  std::u16string Get_SheetName() override { return u"Q<1>"; }
  std::u16string Get_ActiveFileName() override { return u"/data/books/Plan.xls"; }
};

class HeaderFooterHtml : public ::testing::Test {
 protected:
  std::u16string AsHtml(std::u16string_view text, THtmlVersion version = THtmlVersion::Html,
                        const HtmlFontEventHandler& onFont = {}) {
    // Page 3 of 7 and the image tag are what &P, &N and &G give in the expected texts.
    return TPageHeaderFooterHtml::AsHtml(&workbook, text, u"<img src='h.png'>", 3, 7, version, nullptr,
                                         onFont);
  }
  // Spells the span as the converter does, spaces around the equals sign included, since results
  // are compared as whole strings.
  std::u16string Span(std::u16string_view style, std::u16string_view text) {
    return u"<span style = '" + std::u16string(style) + u"'>" + std::u16string(text) + u"</span>";
  }

  HeaderWorkbook workbook;
};

TEST_F(HeaderFooterHtml, CodesBecomeSpans) {
  // The second &B switches bold off again while the size stays, so a new span starts before the
  // space.
  EXPECT_EQ(AsHtml(u"&B&12Hello&B World"),
            u"<span style = 'font-weight:bold;font-size:12pt;'>Hello</span><span style = 'font-size:12pt;'> "
            u"World</span>");
  // When codes compete, the later one wins: &E after &U gives a double underline, &U after &E a
  // single one, and &X after &Y superscript. Codes work in lower case too, a size too large for 32
  // bits stops at 2147483647, and a font name with spaces is put in double quotes.
  struct Case {
    const char16_t* text;
    const char16_t* style;
  } cases[] = {
      {u"&Ux", u"text-decoration:underline;"},
      {u"&U&Sx", u"text-decoration:underline line-through;"},
      {u"&U&Ex", u"text-decoration:underline;text-decoration-line:underline;text-decoration-style:double;"},
      {u"&E&Sx", u"text-decoration:underline line-through;"},
      {u"&E&Ux", u"text-decoration:underline;"},
      {u"&Sx", u"text-decoration: line-through;"},
      {u"&b&ix", u"font-weight:bold;font-style: italic;"},
      {u"&Y&Xx", u"vertical-align:super;"},
      {u"&X&Yx", u"vertical-align:sub;"},
      {u"&KFF0000x", u"color:#FF0000;"},
      {u"&K04+000x", u"color:#4F81BD;"},
      {u"&99999999999x", u"font-size:2147483647pt;"},
      {u"&\"Times New Roman,Bold Italic\"x",
       u"font-weight:bold;font-style: italic;font-family:\"Times New Roman\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(AsHtml(c.text), Span(c.style, u"x"));
  }
}

TEST_F(HeaderFooterHtml, TextWithoutStyleHasNoSpan) {
  // No span appears because the style ends up at its default: size 10 is the default, and a second
  // &U undoes the first. Section codes, unknown codes and a lone & at the end vanish. A quote that
  // is never closed loses only its &" and the rest is text.
  struct Case {
    const char16_t* text;
    const char16_t* html;
  } cases[] = {
      {u"a&&b", u"a&amp;b"},
      {u"ab&", u"ab"},
      {u"", u""},
      {u"&10x&L&C&R&+&-&?y", u"xy"},
      {u"&U&Ux", u"x"},
      {u"&KFF00", u""},
      // A colour code that does not read is the automatic colour.
      {u"&KZZ0000x", u"x"},
      {u"&K99+000x", u"x"},
      {u"&\"Arial x", u"Arial x"},
      {u"Page &P of &N", u"Page 3 of 7"},
      {u"&A|&F|&Z", u"Q&lt;1&gt;|Plan.xls|/data/books/Plan.xls"},
      {u"&G!", u"<img src='h.png'>!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(AsHtml(c.text), c.html);
  }
}

TEST_F(HeaderFooterHtml, LineFeedsAreBreaks) {
  // A break does not end the span, as the style is unchanged.
  EXPECT_EQ(AsHtml(u"&Ba\nb"), Span(u"font-weight:bold;", u"a<br>b"));
  EXPECT_EQ(AsHtml(u"a\n\nb", THtmlVersion::XHtml), u"a<br /><br />b");
}

TEST_F(HeaderFooterHtml, FontCodes) {
  // A dash as the name keeps the current font, here Arial, while the style is replaced: bold gives
  // way to italic. A name without a style goes back to regular. Blanks around the dash, as in the
  // next check, do not matter.
  EXPECT_EQ(AsHtml(u"&\"Arial,Bold\"a&\"-,Italic\"b&\"Verdana\"c"),
            Span(u"font-weight:bold;font-family:Arial;", u"a") +
                Span(u"font-style: italic;font-family:Arial;", u"b") + Span(u"font-family:Verdana;", u"c"));
  EXPECT_EQ(AsHtml(u"&\"Times New Roman,Bold\"a&\" - ,Regular\"b"),
            Span(u"font-weight:bold;font-family:\"Times New Roman\";", u"a") +
                Span(u"font-family:\"Times New Roman\";", u"b"));
  // The handler can replace the family before it is written.
  const auto sans = [](THtmlFontEventArgs& e) { e.FontFamily = u"sans-serif"; };
  EXPECT_EQ(AsHtml(u"&\"Arial\"a", THtmlVersion::Html, sans), Span(u"font-family:sans-serif;", u"a"));
}

TEST_F(HeaderFooterHtml, FontNamesCannotLeaveTheStyleAttribute) {
  // The quote and brackets become references, so the attribute stays in one piece. Of the two
  // semicolons at the end, one closes &gt; and the other the declaration.
  EXPECT_EQ(AsHtml(u"&\"x'><script>,Bold\"a"),
            Span(u"font-weight:bold;font-family:x&#39;&gt;&lt;script&gt;;", u"a"));
}

TEST_F(HeaderFooterHtml, DateAndTimeOfToday) {
  // Taken before and after the conversion, so the test still passes when the day, or below the
  // minute, changes in between.
  const std::u16string dateBefore = ToShortDateString(rtl::Today());
  const std::u16string date = AsHtml(u"&D");
  const std::u16string dateAfter = ToShortDateString(rtl::Today());
  EXPECT_TRUE(date == dateBefore || date == dateAfter) << rtl::Utf16ToUtf8(date);
  const std::u16string timeBefore = ToShortTimeString(rtl::Now());
  const std::u16string time = AsHtml(u"&T");
  const std::u16string timeAfter = ToShortTimeString(rtl::Now());
  EXPECT_TRUE(time == timeBefore || time == timeAfter) << rtl::Utf16ToUtf8(time);
}

}  // namespace
}  // namespace tabulon
