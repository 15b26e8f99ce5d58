/*
 * Checks how HTML markup becomes plain text, and then how it becomes a rich string whose font runs
 * are set against a cell format. The first tests work on the parser alone: the text it yields, and
 * the tags it records with their position in that text. The fixture's tests go through Read, which
 * hands the fixture's current format and workbook to the converter, so a test changes format or
 * the palette before it reads. A run appears where the font differs from the one before it, which
 * is why markup without visible effect compares equal to a plain string.
 */
#include "engine/format/html_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/format/rich_string_html.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

// Sizes are in twentieths of a point, so 200 is 10 points. Fields other than name and size keep
// the values that Create gives them.
TTbnFormat CellFormat(std::u16string name, std::int32_t size20) {
  TTbnFormat f = TTbnFormat::Create();
  f.Font = TTbnFont::Create();
  f.Font.Name = std::move(name);
  f.Font.Size20 = size20;
  return f;
}

// Runs of white space, U+200B included, shrink to one blank and vanish at both ends, while a
// no-break space does not merge with the blank after it. Entities are decoded once: a&amp;lt;
// gives a&lt; and not a<. A paragraph breaks the line at its opening and at its closing tag, so
// two paragraphs leave two breaks between them, but two div elements leave one. A blank before br
// stays and one after it goes. Inside pre, blanks are kept and CR LF becomes a single line feed.
TEST(THtmlParsedString, TextOfTheMarkup) {
  struct Case {
    std::u16string html;
    std::u16string text;
  } cases[] = {
      {u"  Hello   big\t\r\n world  ", u"Hello big world"},
      {u"\u200Bx\u200By", u"x y"},
      {u"A&B C", u"A&B C"},
      {u"a&amp;lt;", u"a&lt;"},
      {u"&Alpha;&alpha;&#x41;&#66;", u"\u0391\u03B1AB"},
      {u"&thetasym;", u"\u03D1"},
      {u"&abcdefghijk;", u"&abcdefghijk;"},
      {u"&;&#;&unknown;", u"&;&#;&unknown;"},
      {u"&#x1F600;!", u"\U0001F600!"},
      {u"&#0;&#xDC00;", u"\uFFFD\uFFFD"},
      {u"a&nbsp; b", u"a  b"},
      {u"a < b", u"a < b"},
      {u"a<>b", u"a<>b"},
      {u"x <b>y</b> z", u"x y z"},
      {u"a<br>b<BR/>c<br class=x>d", u"a\nb\nc\nd"},
      {u"a <br> b", u"a \nb"},
      {u"<brx>a", u"a"},
      {u"<p>one</p><p>two</p>", u"\none\n\ntwo\n"},
      {u"<P class='x'>one", u"\none"},
      {u"x<h1>T</h1>y", u"x\nT\ny"},
      {u"<div>a</div><div>b</div>", u"a\nb"},
      {u"<pre>a\r\n  b<br>c</pre> d  e", u"a\n  b\nc d e"},
      {u"<pre><pre>a </pre> b </pre> c", u"a  b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.html));
    EXPECT_EQ(THtmlParsedString(c.html).Text(), c.text);
  }
}

TEST(THtmlParsedString, TagsKeepTheirTextAndPosition) {
  // Positions count UTF-16 units of the decoded text, not characters or markup. The emoji takes
  // units 0 and 1, so b opens at 2 and closes at 3; the blank is unit 3, which puts the font tag
  // at 4, before the y.
  const THtmlParsedString parsed(u"&#x1F600;<b>x</b> <font color=red>y</font>");
  EXPECT_EQ(parsed.Text(), u"\U0001F600x y");
  const std::vector<std::pair<std::u16string, std::int32_t>> expected = {
      {u"b", 2}, {u"/b", 3}, {u"font color=red", 4}, {u"/font", 5}};
  // A wrong count has to stop the test here, because the loop indexes Tags by the size of the
  // expected list.
  ASSERT_EQ(parsed.Tags().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parsed.Tags()[i].Text, expected[i].first);
    EXPECT_EQ(parsed.Tags()[i].Position, expected[i].second);
  }
}

// The comparison ignores case, and the name must end at a blank, a slash or the end of the tag. A
// shared beginning is not enough in either direction.
TEST(THtmlParsedString, ElementNamesMatchWholeWords) {
  EXPECT_TRUE(THtmlParsedString::IsTag(u"BR class=x", u"br"));
  EXPECT_TRUE(THtmlParsedString::IsTag(u"br/", u"br"));
  EXPECT_TRUE(THtmlParsedString::IsTag(u"p", u"p"));
  EXPECT_FALSE(THtmlParsedString::IsTag(u"pre", u"p"));
  EXPECT_FALSE(THtmlParsedString::IsTag(u"h12", u"h1"));
  EXPECT_FALSE(THtmlParsedString::IsTag(u"b", u"br"));
}

class HtmlReader : public ::testing::Test {
 protected:
  // The string starts with text in it, so a conversion that appended to the old content, or left
  // it in place, would fail the comparisons. With twentieths set, font sizes are read as Size20
  // values instead of steps of the HTML scale.
  TRichString Read(std::u16string_view html, bool twentieths = false) {
    TRichString rs(u"old");
    TRichStringHtml::SetFromHtml(rs, html, format, &workbook, twentieths);
    return rs;
  }
  TTbnFont Font() const { return format.Font; }

  TTbnFormat format = CellFormat(u"Arial", 200);
  testing::TPaletteWorkbook workbook;
};

TEST_F(HtmlReader, StyleElementsMakeRunsWhereTheFontChanges) {
  const TRichString rs = Read(u"a<b>b</b>c");
  TTbnFont bold = Font();
  bold.Style = TTbnFontStyles::Bold;
  // A run lasts until the next one starts. The a needs none because it has the cell's font, while
  // the c needs one at 2 to end the bold.
  EXPECT_EQ(rs, TRichString(u"abc", std::vector<TRTFRun>{{1, bold}, {2, Font()}}));
  // A B element that closes where it opens changes nothing.
  EXPECT_EQ(Read(u"<b></b>x"), TRichString(u"x"));
  // Tags after the last character change nothing visible.
  EXPECT_EQ(Read(u"x<b>"), TRichString(u"x"));
  EXPECT_EQ(Read(u""), TRichString());
}

TEST_F(HtmlReader, EachStyleElementSetsAndClearsItsFlag) {
  struct Case {
    const char16_t* open;
    const char16_t* close;
    std::uint16_t style;
    TTbnUnderline underline;
  } cases[] = {
      {u"<STRONG>", u"</strong>", TTbnFontStyles::Bold, TTbnUnderline::None},
      {u"<i>", u"</I>", TTbnFontStyles::Italic, TTbnUnderline::None},
      {u"<em>", u"</em>", TTbnFontStyles::Italic, TTbnUnderline::None},
      {u"<s>", u"</s>", TTbnFontStyles::StrikeOut, TTbnUnderline::None},
      {u"<strike>", u"</strike>", TTbnFontStyles::StrikeOut, TTbnUnderline::None},
      {u"<sub>", u"</sub>", TTbnFontStyles::Subscript, TTbnUnderline::None},
      {u"<sup>", u"</sup>", TTbnFontStyles::Superscript, TTbnUnderline::None},
      {u"<u>", u"</u>", 0, TTbnUnderline::Single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.open));
    TTbnFont styled = Font();
    // Underline is a field apart from the style flags, so the u element leaves Style at 0.
    styled.Style = c.style;
    styled.Underline = c.underline;
    EXPECT_EQ(Read(std::u16string(c.open) + u"x" + c.close + u"y"),
              TRichString(u"xy", std::vector<TRTFRun>{{0, styled}, {1, Font()}}));
  }
  // Style elements do not nest: the inner closing tag clears the flag.
  TTbnFont bold = Font();
  bold.Style = TTbnFontStyles::Bold;
  // The first closing tag already ends the bold, so y gets the cell's font at 1 and the second
  // closing tag changes nothing.
  EXPECT_EQ(Read(u"<b><b>x</b>y</b>"), TRichString(u"xy", std::vector<TRTFRun>{{0, bold}, {1, Font()}}));
}

TEST_F(HtmlReader, FontColourAndFaceKeepTheCaseWritten) {
  format = CellFormat(u"Calibri", 220);
  TTbnFont red = Font();
  // The first three arguments are red, green and blue here, despite the name: 255, 0, 0 is what
  // the word red has to give. Of the face list, the first name is taken.
  red.Color = TExcelColor::FromArgb(255, 0, 0, 0);
  red.Name = u"Arial";
  EXPECT_EQ(Read(u"<FONT COLOR=red FACE=\"Arial, Helvetica\">x</FONT>y"),
            TRichString(u"xy", std::vector<TRTFRun>{{0, red}, {1, Font()}}));
  TTbnFont upper = Font();
  upper.Name = u"ARIAL Black";
  EXPECT_EQ(Read(u"<font face = 'ARIAL Black'>x"), TRichString(u"x", std::vector<TRTFRun>{{0, upper}}));
  // A colour that names no colour ends the reading of the tag.
  EXPECT_EQ(Read(u"<font color=nocolor face=Times>x</font>"), TRichString(u"x"));
  // An empty, blank or unterminated face leaves the font as it was, and so no run is made.
  EXPECT_EQ(Read(u"<font face=\"\">x</font>"), TRichString(u"x"));
  // Reading also stops at the first text that is no attribute.
  EXPECT_EQ(Read(u"<font bold face=Times>x"), TRichString(u"x"));
  EXPECT_EQ(Read(u"<font face=\"Times>x"), TRichString(u"x"));
  EXPECT_EQ(Read(u"<font face= >x"), TRichString(u"x"));
}

TEST_F(HtmlReader, ColourNumbersAreBinaryColourIndexes) {
  // Gives the colour after the workbook's palette has been applied, or the empty colour when the
  // markup made no run. The value goes into the tag as it stands, so a caller that wants quotes
  // passes them along.
  const auto colourOf = [&](std::u16string_view value) {
    const TRichString rs = Read(u"<font color=" + std::u16string(value) + u">x");
    return rs.Get_RTFRunCount() == 0 ? TUIColor::Empty() : rs.RTFRun(0).Font.Color.ToColor(&workbook);
  };
  workbook.SetColor(3, TUIColor::FromArgb(1, 2, 3));
  workbook.SetColor(56, TUIColor::FromArgb(4, 5, 6));
  // Number 3 reaches palette entry 3 directly, while 10 and 63 reach entries seven lower, 3 and
  // 56. Numbers 64 and 80 give system colours, and 74 and 81 give no colour.
  EXPECT_EQ(colourOf(u"3"), TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(colourOf(u"10"), TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(colourOf(u"63"), TUIColor::FromArgb(4, 5, 6));
  EXPECT_EQ(colourOf(u"0"), TUIColor::FromArgb(0, 0, 0));
  EXPECT_EQ(colourOf(u"64"), TDrawingColor::FromSystem(TSystemColor::WindowText).ToColor(&workbook));
  EXPECT_EQ(colourOf(u"80"), TDrawingColor::FromSystem(TSystemColor::InfoBk).ToColor(&workbook));
  EXPECT_EQ(colourOf(u"74"), TUIColor::Empty());
  EXPECT_EQ(colourOf(u"81"), TUIColor::Empty());
  EXPECT_EQ(colourOf(u"'#102030'"), TUIColor::FromArgb(16, 32, 48));
  EXPECT_EQ(colourOf(u"Navy"), TUIColor::FromArgb(0, 0, 128));
}

// Absolute sizes are steps, held within 1 to 7: 9 becomes step 7 with 680, and 0 becomes step 1
// with 160. Relative sizes start from the step nearest the cell's size. A cell of 200 is nearer to
// step 2 (180) than to step 3 (240), so +1 gives 240; a cell of 220 starts at step 3 and +1 gives
// 280. At 680, big has no higher step to go to, so the font stays and there is no run.
TEST_F(HtmlReader, FontSizesOnTheHtmlScale) {
  struct Case {
    std::int32_t cellSize20;
    const char16_t* html;
    std::int32_t size20;  // 0: no run
  } cases[] = {
      {200, u"<font size=3>x", 240},
      {200, u"<font size=\"+1\">x", 240},
      {220, u"<font size=+1>x", 280},
      {200, u"<font size=9>x", 680},
      {200, u"<font size=0>x", 160},
      {200, u"<font size=-9>x", 160},
      {200, u"<font size='2.5'>x", 180},
      {200, u"<font size=' 4 '>x", 280},
      {200, u"<big>x", 240},
      {200, u"<small>x", 160},
      {680, u"<big>x", 0},
      {200, u"<font size=x>x", 0},
      {200, u"<font size=' '>x", 0},
      {200, u"<font size=1e99>x", 680},
      {200, u"<font size=-1e99>x", 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.html));
    format.Font.Size20 = c.cellSize20;
    const TRichString rs = Read(c.html);
    if (c.size20 == 0) {
      EXPECT_EQ(rs.Get_RTFRunCount(), 0);
    } else {
      // The run is read by index on the next line, so its absence must end the test first.
      ASSERT_EQ(rs.Get_RTFRunCount(), 1);
      EXPECT_EQ(rs.RTFRun(0).Font.Size20, c.size20);
    }
  }
}

TEST_F(HtmlReader, FontSizesInTwentieths) {
  // A number out of range is ignored here, unlike on the HTML scale, where 1e99 is held at the
  // largest step. The half in 150.5 is dropped.
  EXPECT_EQ(Read(u"<font size=300>x", true).RTFRun(0).Font.Size20, 300);
  EXPECT_EQ(Read(u"<font size=150.5>x", true).RTFRun(0).Font.Size20, 150);
  EXPECT_EQ(Read(u"<font size=1e99>x", true).Get_RTFRunCount(), 0);
  EXPECT_EQ(Read(u"<font size=big>x", true).Get_RTFRunCount(), 0);
}

TEST_F(HtmlReader, NestedElementsReturnToTheOuterFont) {
  TTbnFont red = Font(), blue = Font(), mono = Font();
  red.Color = TExcelColor::FromArgb(255, 0, 0, 0);
  blue.Color = TExcelColor::FromArgb(0, 0, 255, 0);
  mono.Name = u"Courier New";
  // Closing a font element brings back the font that was in force outside it: c is red again after
  // the blue b. The last closing tag has no opening one and changes nothing, so g shares the run
  // that starts at 5.
  EXPECT_EQ(Read(u"<font color=red>a<font color=blue>b</font>c</font>d<tt>e</tt>f</font>g"),
            TRichString(u"abcdefg", std::vector<TRTFRun>{
                                        {0, red}, {1, blue}, {2, red}, {3, Font()}, {4, mono}, {5, Font()}}));
}

TEST_F(HtmlReader, HeadingsAreBoldAndSized) {
  TTbnFont h1 = Font();
  h1.Size20 = 480;
  h1.Style = TTbnFontStyles::Bold;
  // The line breaks around a heading are part of the text, and the run starts on the first of
  // them: position 1 is the break before T, 2 is T, and 3 is the break after it, already back in
  // the cell's font. A heading that starts the text, as below, gets no break before it.
  EXPECT_EQ(Read(u"x<h1>T</h1>y"), TRichString(u"x\nT\ny", std::vector<TRTFRun>{{1, h1}, {3, Font()}}));
  TTbnFont h6 = Font();
  h6.Size20 = 150;
  h6.Style = TTbnFontStyles::Bold;
  EXPECT_EQ(Read(u"<H6>T"), TRichString(u"T", std::vector<TRTFRun>{{0, h6}}));
}

TEST_F(HtmlReader, FromHtmlStartsEmpty) {
  TTbnFont bold = Font();
  bold.Style = TTbnFontStyles::Bold;
  EXPECT_EQ(TRichStringHtml::FromHtml(u"<b>a</b>", format, &workbook),
            TRichString(u"a", std::vector<TRTFRun>{{0, bold}}));
}

}  // namespace
}  // namespace tabulon
