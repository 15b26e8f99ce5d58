/*
 * Checks how a rich string is written as HTML, either with elements such as b and font or with CSS
 * spans. The writer compares a run's font with the cell format's font and writes the differences,
 * so the tests steer the output by changing format as well as the runs. The expected strings are
 * exact, blanks and attribute order included. Colours that are palette indexes are resolved
 * through the fixture's workbook, which must hold them before the call.
 */
#include "engine/format/html_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rich_string.h"
#include "engine/format/rich_string_html.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

class HtmlWriter : public ::testing::Test {
 protected:
  HtmlWriter() {
    format = TTbnFormat::Create();
    format.Font = TTbnFont::Create();  // Arial 10
  }
  TTbnFont Font() const { return format.Font; }
  // Uses the format as it stands at the time of the call, so a test may change the cell font
  // between two calls and get different tags for the same runs.
  std::u16string Write(const TRichString& rs, THtmlStyle style = THtmlStyle::Tags,
                       const HtmlFontEventHandler& onFont = {}) {
    return TRichStringHtml::ToHtml(rs, &workbook, format, THtmlVersion::Html, style, nullptr, onFont);
  }
  // The run starts at 1: the a stays in the cell's font, and b and c take the run's font.
  std::u16string WriteWithRun(const TTbnFont& run, THtmlStyle style = THtmlStyle::Tags) {
    return Write(TRichString(u"abc", std::vector<TRTFRun>{{1, run}}), style);
  }

  TTbnFormat format;
  testing::TPaletteWorkbook workbook;
};

TEST_F(HtmlWriter, TextWithoutRunsIsEncodedText) {
  // A leading blank is written as a no-break space because HTML would otherwise drop it.
  EXPECT_EQ(Write(TRichString(u" a<b")), u"&nbsp;a&lt;b");
  EXPECT_EQ(Write(TRichString()), u"");
  // Runs alone are not empty: their tags are written.
  TTbnFont bold = Font();
  bold.Style = TTbnFontStyles::Bold;
  EXPECT_EQ(Write(TRichString(u"", std::vector<TRTFRun>{{0, bold}})), u"<b></b>");
}

TEST_F(HtmlWriter, RunsAsElements) {
  TTbnFont bold = Font();
  bold.Style = TTbnFontStyles::Bold;
  EXPECT_EQ(WriteWithRun(bold), u"a<b>bc</b>");

  TTbnFont times = Font();
  times.Name = u"Times";
  times.Size20 = 240;
  times.Color = TExcelColor::FromArgb(255, 0, 0, 0);
  // Size 240 is 12 points, which is step 3 of the HTML scale. A colour that has an HTML name is
  // written by that name, others as hexadecimal digits.
  EXPECT_EQ(WriteWithRun(times), u"a<font size = '3' face = 'Times' color = 'red'>bc</font>");

  TTbnFont all = Font();
  all.Style = TTbnFontStyles::Bold | TTbnFontStyles::Italic | TTbnFontStyles::StrikeOut |
              TTbnFontStyles::Subscript | TTbnFontStyles::Superscript;
  all.Underline = TTbnUnderline::Double;
  all.Color = TExcelColor::FromIndex(5);
  workbook.SetColor(5, TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(
      WriteWithRun(all),
      u"a<font color = '#010203'><b><i><strike><u><sub><sup>bc</sup></sub></u></strike></i></b></font>");

  // Removing a style writes nothing with elements.
  format.Font.Style = TTbnFontStyles::Bold;
  // The cell is bold and the run is not. No element can switch bold off, so the run leaves no
  // trace, while CSS in the next test can say font-weight:normal.
  EXPECT_EQ(WriteWithRun(TTbnFont::Create()), u"abc");
}

TEST_F(HtmlWriter, RunsAsCss) {
  format.Font.Style = TTbnFontStyles::Bold;
  EXPECT_EQ(WriteWithRun(TTbnFont::Create(), THtmlStyle::Css),
            u"a<span style ='font-weight:normal;'>bc</span>");
  format.Font.Style = 0;

  TTbnFont dbl = Font();
  dbl.Underline = TTbnUnderline::DoubleAccounting;
  // A double underline is written first as the plain shorthand and then as separate line and style
  // properties, so a reader that knows just the shorthand still underlines. Together with a
  // strikeout, the shorthand names both lines and the double style is not written.
  EXPECT_EQ(WriteWithRun(dbl, THtmlStyle::Css),
            u"a<span style ='text-decoration: underline;text-decoration-line: underline;"
            u"text-decoration-style: double;'>bc</span>");
  dbl.Style = TTbnFontStyles::StrikeOut;
  EXPECT_EQ(WriteWithRun(dbl, THtmlStyle::Css),
            u"a<span style ='text-decoration:line-through underline;'>bc</span>");

  TTbnFont other = Font();
  other.Style = TTbnFontStyles::Italic | TTbnFontStyles::Subscript;
  other.Size20 = 240;
  other.Name = u"Times New Roman";
  other.Color = TExcelColor::FromArgb(0, 128, 0, 0);
  // Size 240 divided by 20 gives 12pt. The family is in double quotes because the attribute itself
  // uses single ones. Subscript stays an element, placed inside the span.
  EXPECT_EQ(WriteWithRun(other, THtmlStyle::Css),
            u"a<span style ='font-style:italic;font-size:12pt;font-family:\"Times New Roman\";color:green;'>"
            u"<sub>bc</sub></span>");
  // A run that equals the cell font writes no span; other style values write CSS too.
  EXPECT_EQ(WriteWithRun(Font(), static_cast<THtmlStyle>(5)), u"abc");
}

TEST_F(HtmlWriter, FontEventChangesTheFamily) {
  TTbnFont times = Font();
  times.Name = u"Times New Roman";
  std::u16string seen;
  // The handler receives the family already quoted for CSS, next to the font with its bare name.
  // What it stores in FontFamily is written without further quoting, as serif shows.
  const auto serif = [&](THtmlFontEventArgs& e) {
    seen = e.FontFamily + u"/" + e.Font.Name;
    EXPECT_EQ(e.Workbook, &workbook);
    e.FontFamily = u"serif";
  };
  EXPECT_EQ(Write(TRichString(u"ab", std::vector<TRTFRun>{{1, times}}), THtmlStyle::Css, serif),
            u"a<span style ='font-family:serif;'>b</span>");
  EXPECT_EQ(seen, u"\"Times New Roman\"/Times New Roman");
}

// A size goes to the nearest step of the HTML scale, and one exactly between two steps goes to the
// larger. Steps 1 and 2 are 160 and 180, so 168 gives 1 and the midpoint 170 gives 2; steps 3 and
// 4 are 240 and 280, so 259 stays at 3 and 260 gives 4. Sizes beyond the last step stay at 7.
TEST_F(HtmlWriter, SizeSteps) {
  struct Case {
    std::int32_t size20;
    const char16_t* step;
  } cases[] = {{168, u"1"}, {170, u"2"}, {180, u"2"}, {210, u"3"}, {259, u"3"},
               {260, u"4"}, {420, u"6"}, {580, u"7"}, {2000, u"7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size20);
    TTbnFont run = Font();
    run.Size20 = c.size20;
    EXPECT_EQ(WriteWithRun(run), u"a<font size = '" + std::u16string(c.step) + u"'>bc</font>");
  }
}

TEST_F(HtmlWriter, SizesInTwentiethsAndScale) {
  TTbnFont small = Font();
  small.Size20 = 160;
  const TRichString rs(u"ab", std::vector<TRTFRun>{{1, small}});
  // The true passed after the empty handler asks for sizes in twentieths, so 160 is written as it
  // is instead of as a step.
  const auto write = [&](double scale) {
    return TRichStringHtml::ToHtml(rs, &workbook, format, THtmlVersion::XHtml, THtmlStyle::Tags, nullptr, {},
                                   true, TEnterStyle::Vml, scale);
  };
  EXPECT_EQ(write(1.0), u"a<font size = '160'>b</font>");
  EXPECT_EQ(write(2.5), u"a<font size = '400'>b</font>");
  // The scale multiplies the size before it is written: 160 times 2.5 gives 400, but 160 times
  // 1e10 does not fit a 32-bit integer and must throw rather than wrap.
  EXPECT_THROW(write(1e10), rtl::ERangeError);
  // In CSS the scaled size is turned into points: 160 times 1.5 is 240, which is 12pt.
  EXPECT_EQ(TRichStringHtml::ToHtml(rs, &workbook, format, THtmlVersion::Html, THtmlStyle::Css, nullptr, {},
                                    false, TEnterStyle::Br, 1.5),
            u"a<span style ='font-size:12pt;'>b</span>");
}

TEST_F(HtmlWriter, LeadingTextInTheCellFont) {
  format.Font.Style = TTbnFontStyles::Subscript;
  TTbnFont bold = TTbnFont::Create();
  bold.Style = TTbnFontStyles::Bold;
  // Text before the first run belongs to no run, so the cell's own subscript has to be written
  // around it. The run replaces the font as a whole, so bc is bold without being subscript.
  EXPECT_EQ(WriteWithRun(bold), u"<sub>a</sub><b>bc</b>");

  format.Font.Style = TTbnFontStyles::Superscript;
  format.Font.Underline = TTbnUnderline::Double;
  TTbnFont plain = TTbnFont::Create();
  // The leading span has a blank after the equals sign, which a run's span lacks. The superscript
  // is an element within it, as in a run.
  EXPECT_EQ(WriteWithRun(plain, THtmlStyle::Css),
            u"<span style = 'text-decoration: underline;text-decoration-line: underline;"
            u"text-decoration-style: double;'><sup>a</sup></span>bc");
  format.Font.Style = TTbnFontStyles::StrikeOut;
  format.Font.Underline = TTbnUnderline::None;
  EXPECT_EQ(WriteWithRun(plain, THtmlStyle::Css),
            u"<span style = 'text-decoration:  line-through;'>a</span>bc");
  // No leading span with elements, nor when the first run starts the text.
  EXPECT_EQ(WriteWithRun(plain), u"abc");
}

TEST_F(HtmlWriter, RunsSharingAPositionOrPastTheEnd) {
  TTbnFont bold = Font(), italic = Font();
  bold.Style = TTbnFontStyles::Bold;
  italic.Style = TTbnFontStyles::Italic;
  // The first of two runs at the same position covers no text, yet its pair of tags is written.
  EXPECT_EQ(Write(TRichString(u"abc", std::vector<TRTFRun>{{1, bold}, {1, italic}})), u"a<b></b><i>bc</i>");
  // Run starts out of order or past the end neither lose nor repeat text: with starts 1, 0 and 5
  // on two characters, b is written once, as bold, and italic leaves one empty pair.
  EXPECT_EQ(Write(TRichString(u"ab", std::vector<TRTFRun>{{1, bold}, {0, italic}, {5, italic}})),
            u"a<b>b</b><i></i>");
}

TEST_F(HtmlWriter, FontNamesCannotLeaveTheirAttribute) {
  TTbnFont evil = Font();
  // Attributes are written in single quotes, so a single quote in the name would end the attribute
  // if it were not encoded. Angle brackets are encoded as well, in both styles.
  evil.Name = u"x' onmouseover='alert(1)'><script>";
  EXPECT_EQ(WriteWithRun(evil),
            u"a<font face = 'x&#39; onmouseover=&#39;alert(1)&#39;&gt;&lt;script&gt;'>bc</font>");
  EXPECT_EQ(
      WriteWithRun(evil, THtmlStyle::Css),
      u"a<span style ='font-family:\"x&#39; onmouseover=&#39;alert(1)&#39;&gt;&lt;script&gt;\";'>bc</span>");
}

// The end tag depends on the style, so the same style must be passed to the start and the end.
TEST(THtmlTagCreator, FontColourTags) {
  EXPECT_EQ(THtmlTagCreator::StartFontColor(u"red", THtmlStyle::Tags), u"<font color = 'red'>");
  EXPECT_EQ(THtmlTagCreator::StartFontColor(u"#010203", THtmlStyle::Css), u"<span style = 'color:#010203;'>");
  EXPECT_EQ(THtmlTagCreator::EndFontColor(THtmlStyle::Tags), u"</font>");
  EXPECT_EQ(THtmlTagCreator::EndFontColor(THtmlStyle::Css), u"</span>");
}

}  // namespace
}  // namespace tabulon
