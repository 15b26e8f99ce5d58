/*
 * Covers the rich text of drawings, its conversion to and from cell rich strings, and drawing
 * hyperlinks. Drawing text is a list of paragraphs holding runs, while a cell string is one text
 * with line feeds and a list of fonts by start position, so the conversions must map positions
 * between the two. ToRichString and GetRTFRun go towards the cell, FromRichString goes back, and a
 * workbook, when given, resolves theme fonts and colours. Describe() turns the result into a short
 * string so that the splitting can be compared at a glance.
 */
#include "engine/shapes/drawing_text.h"

#include <gtest/gtest.h>

#include "engine/graphics/ui_color.h"
#include "engine/shapes/shape_theme_refs.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Calibri 11 pt default font and the default theme fonts.
class TTextWorkbook : public testing::TFakeExcelFile {
 public:
  TTbnFont Get_GetDefaultFont() override {
    // Sizes here are in twentieths of a point, so 220 is 11 points.
    return TTbnFont::Create(u"Calibri", 220, TExcelColor::FromArgb(0, 0, 0, 0), 0, TTbnUnderline::None, 2, 0,
                            TFontScheme::Minor);
  }
  // The pointer is only lent: the fonts belong to the workbook, which must outlive its use. A font
  // outside both schemes gets null.
  const TThemeFont* GetThemeFont(TFontScheme scheme) override {
    if (scheme == TFontScheme::Minor) return minor.get();
    if (scheme == TFontScheme::Major) return major.get();
    return nullptr;
  }
  std::unique_ptr<TThemeFont> major = TThemeFontScheme::DefaultMajorFont();
  std::unique_ptr<TThemeFont> minor = TThemeFontScheme::DefaultMinorFont();
};

TDrawingTextProperties Bold() {
  TDrawingTextProperties p;
  p.Attributes.Bold = true;
  return p;
}

TDrawingTextRun TextRun(std::u16string text, TDrawingTextProperties props = {}) {
  return TDrawingTextRun::Create(std::move(text), std::move(props));
}

// The unknown XML is empty unless a test passes it, because its presence changes how paragraphs
// compare.
TDrawingTextParagraph Para(std::vector<TDrawingTextRun> runs, std::u16string unknownXml = u"") {
  return TDrawingTextParagraph::Create(std::move(runs), TDrawingParagraphProperties::GetEmpty(),
                                       TDrawingTextProperties::GetEmpty(), std::move(unknownXml));
}

// Paragraphs split by "/", runs by "|"; a bold run is marked "*".
std::string Describe(const TDrawingRichString& s) {
  // A paragraph without runs and one with a single empty run both print as nothing, so tests that
  // care about the difference check the run count as well.
  std::string out;
  for (std::int32_t i = 0; i < s.Get_ParagraphCount(); ++i) {
    if (i > 0) out += "/";
    const TDrawingTextParagraph p = s.Paragraph(i);
    for (std::int32_t k = 0; k < p.Get_TextRunCount(); ++k) {
      if (k > 0) out += "|";
      const TDrawingTextRun r = p.TextRun(k);
      out += U8(r.Text);
      if (r.TextProperties.Attributes.Bold) out += "*";
    }
  }
  return out;
}

// --- The rich text model ---

TEST(TDrawingRichString, NullAndEmptyText) {
  // Null and empty are different states: null has no paragraphs, while empty text has one
  // paragraph with one empty run. A default-constructed string equals the empty one.
  const TDrawingRichString null = TDrawingRichString::Null();
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Get_ParagraphCount(), 0);
  EXPECT_EQ(U8(null.Get_Value()), "");

  const TDrawingRichString empty = TDrawingRichString::Create(u"");
  EXPECT_TRUE(empty.HasValue());
  ASSERT_EQ(empty.Get_ParagraphCount(), 1);
  ASSERT_EQ(empty.Paragraph(0).Get_TextRunCount(), 1);
  EXPECT_EQ(U8(empty.Paragraph(0).TextRun(0).Text), "");
  EXPECT_TRUE(empty == TDrawingRichString());
  EXPECT_FALSE(empty == null);
  // Indexes outside the range raise an error instead of giving an empty item.
  EXPECT_THROW(empty.Paragraph(1), std::exception);
  EXPECT_THROW(empty.Paragraph(0).TextRun(-1), std::exception);
}

TEST(TDrawingRichString, ValueJoinsParagraphsAndBreaks) {
  const TDrawingRichString two = TDrawingRichString::Create({Para({TextRun(u"a")}), Para({TextRun(u"b")})});
  EXPECT_EQ(U8(two.Get_Value()), "a\nb");
  // A line feed run is a break inside one paragraph. In the joined value it looks the same as a
  // paragraph end, so the value alone cannot tell the two structures apart.
  const TDrawingRichString withBreak =
      TDrawingRichString::Create({Para({TextRun(u"x"), TextRun(u"\n"), TextRun(u"y")})});
  EXPECT_EQ(U8(withBreak.ToString()), "x\ny");
  EXPECT_TRUE(withBreak.Paragraph(0).TextRun(1).Get_IsBreak());
  EXPECT_FALSE(withBreak.Paragraph(0).TextRun(0).Get_IsBreak());
}

TEST(TDrawingRichString, DrawingHAlignFromAlign) {
  struct Case {
    std::int32_t cell;
    TDrawingAlignment expected;
  };
  const Case cases[] = {
      {0, TDrawingAlignment::Left},   {1, TDrawingAlignment::Left},        {2, TDrawingAlignment::Center},
      {3, TDrawingAlignment::Right},  {4, TDrawingAlignment::Distributed}, {5, TDrawingAlignment::Justify},
      {6, TDrawingAlignment::Center}, {7, TDrawingAlignment::Distributed}, {99, TDrawingAlignment::Left}};
  for (const Case& c : cases) {
    // The cast lets the table include 99, which names no alignment and falls back to Left.
    EXPECT_EQ(TDrawingRichString::DrawingHAlignFromAlign(static_cast<THTbnAlignment>(c.cell)), c.expected)
        << c.cell;
  }
}

TEST(TDrawingParagraphProperties, EmptyValuesAndFromAlign) {
  const TDrawingParagraphProperties empty = TDrawingParagraphProperties::GetEmpty();
  EXPECT_EQ(empty.MarginLeft, 347663);
  // Lengths are in EMU, 12700 to the point, so -342900 is a hanging indent of 27 points.
  EXPECT_EQ(empty.Indent.Emu, -342900);
  EXPECT_EQ(empty.FontAlignment, 3);
  EXPECT_TRUE(empty.EastAsianLineBreak);
  EXPECT_TRUE(empty.LatinLineBreak);
  TDrawingParagraphProperties centred = TDrawingParagraphProperties::FromAlign(TDrawingAlignment::Center);
  EXPECT_NE(centred.CompareTo(empty), 0);
  // Alignment is the only thing FromAlign changes: once it is put back to Left, the properties
  // compare equal to the empty ones.
  centred.Alignment = TDrawingAlignment::Left;
  EXPECT_EQ(centred.CompareTo(empty), 0);
}

TEST(TDrawingTextParagraph, UnknownXmlDecidesComparison) {
  const TDrawingTextParagraph a = Para({TextRun(u"one")}, u"<a:x/>");
  const TDrawingTextParagraph b = Para({TextRun(u"two"), TextRun(u"three")}, u"<a:x/>");
  const TDrawingTextParagraph plain = Para({TextRun(u"one")});
  // Equal unknown XML makes the paragraphs compare equal although their runs differ, so a result
  // of 0 does not mean the same text. A paragraph without such XML sorts first.
  EXPECT_EQ(a.CompareTo(b), 0);
  EXPECT_GT(a.CompareTo(plain), 0);
  EXPECT_LT(plain.CompareTo(a), 0);
  EXPECT_TRUE(TDrawingRichString::Create({a}).HasUnknownXml());
  EXPECT_FALSE(TDrawingRichString::Create({plain}).HasUnknownXml());
}

TEST(TDrawingTextProperties, IsEmpty) {
  EXPECT_TRUE(TDrawingTextProperties::GetEmpty().Get_IsEmpty());
  EXPECT_FALSE(Bold().Get_IsEmpty());

  TDrawingTextProperties leftovers;
  leftovers.HyperlinkClick.Tooltip = u"tip";  // no address: still a null link
  leftovers.Highlight = TDrawingColorNullable();
  // Null parts do not count, even when they carry leftover fields such as the tooltip.
  EXPECT_TRUE(leftovers.Get_IsEmpty());

  TDrawingTextProperties withFont;
  withFont.Latin = TThemeTextFont::Create(u"Arial", u"", 0, 0);
  EXPECT_FALSE(withFont.Get_IsEmpty());
  TMutableDrawingTextProperties mutableProps = TMutableDrawingTextProperties::Get_Empty();
  mutableProps.Rtl = true;
  EXPECT_FALSE(mutableProps.GetProps().Get_IsEmpty());
}

TEST(TDrawingTextRun, ComparisonSeesTextThenFormatting) {
  // Text is compared first and empty text sorts before any other; formatting matters only when the
  // texts are equal.
  EXPECT_LT(TextRun(u"").CompareTo(TextRun(u"a")), 0);
  EXPECT_GT(TextRun(u"a").CompareTo(TextRun(u"")), 0);
  EXPECT_EQ(TextRun(u"a").CompareTo(TextRun(u"a")), 0);
  // Formatting takes part: a bold run differs from a plain one with the same text.
  EXPECT_NE(TextRun(u"a", Bold()).CompareTo(TextRun(u"a")), 0);
  EXPECT_FALSE(TDrawingRichString::Create({Para({TextRun(u"a", Bold())})}) ==
               TDrawingRichString::Create({Para({TextRun(u"a")})}));
}

// --- To the cell rich string ---

TEST(TDrawingRichStringConversion, ParagraphsBecomeLines) {
  const TDrawingRichString s = TDrawingRichString::Create({Para({TextRun(u"ab")}), Para({TextRun(u"cd")})});
  const TRichString plain = s.ToRichString(nullptr, nullptr);
  EXPECT_EQ(U8(plain.Value()), "ab\ncd");
  // Without a workbook, a shape font or run properties there is no font to record, so the result
  // is plain text.
  EXPECT_EQ(plain.Get_RTFRunCount(), 0);

  TTextWorkbook workbook;
  const TShapeFontPtr shapeFont =
      TShapeFont_Create(TFontScheme::Major, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
  const TRichString themed = s.ToRichString(&workbook, shapeFont.get());
  ASSERT_EQ(themed.Get_RTFRunCount(), 2);
  EXPECT_EQ(themed.RTFRun(0).FirstChar, 0);
  // The line feed added between the paragraphs takes one position: "ab" and the feed fill 0 to 2,
  // so the second paragraph starts at 3.
  EXPECT_EQ(themed.RTFRun(1).FirstChar, 3);
  // Cambria is the default theme's major font: the shape font chose the scheme and the workbook
  // supplied the name.
  EXPECT_EQ(U8(themed.RTFRun(0).Font.Name), "Cambria");
  EXPECT_EQ(static_cast<std::uint32_t>(themed.RTFRun(0).Font.Color.ToColor(nullptr).ToArgb()), 0xFF123456u);
}

TEST(TDrawingRichStringConversion, RunPropertiesBecomeFonts) {
  struct Case {
    std::int32_t size;
    double baseline;
    std::int32_t size20;
    std::uint16_t style;
  };
  // Drawing sizes are in hundredths of a point and cell sizes in twentieths, so 1100 / 5 = 220 and
  // 1050 / 5 = 210. A size of 0 means not given and leaves the base size of 160. Baseline shifts
  // of 0.3 and -0.25 become superscript and subscript, while 0.05 either way is too small to
  // count.
  const Case cases[] = {
      {1100, 0, 220, 0},
      {1050, 0, 210, 0},
      {0, 0.3, 160, TTbnFontStyles::Superscript},
      {0, -0.25, 160, TTbnFontStyles::Subscript},
      {0, 0.05, 160, 0},
      {0, -0.05, 160, 0},
  };
  for (const Case& c : cases) {
    TDrawingTextProperties p;
    p.Attributes.Size = c.size;
    p.Attributes.Baseline = c.baseline;
    p.Attributes.Dirty = true;  // keeps the properties from being empty
    const TRTFRun run = TDrawingRichString::GetRTFRun(4, p, nullptr, nullptr);
    EXPECT_EQ(run.FirstChar, 4);
    EXPECT_EQ(U8(run.Font.Name), "Tahoma");
    EXPECT_EQ(run.Font.Size20, c.size20) << c.size;
    EXPECT_EQ(run.Font.Style, c.style) << c.baseline;
  }
}

TEST(TDrawingRichStringConversion, UnderlineStrikeAndLatinFont) {
  TTextWorkbook workbook;
  struct Case {
    TDrawingUnderlineStyle style;
    TTbnUnderline expected;
  };
  // Cell fonts know fewer underline styles than drawings. Of these, only Double stays double; the
  // wavy double and word underlines become single.
  const Case cases[] = {{TDrawingUnderlineStyle::None, TTbnUnderline::None},
                        {TDrawingUnderlineStyle::Single, TTbnUnderline::Single},
                        {TDrawingUnderlineStyle::Double, TTbnUnderline::Double},
                        {TDrawingUnderlineStyle::WavyDouble, TTbnUnderline::Single},
                        {TDrawingUnderlineStyle::Words, TTbnUnderline::Single}};
  for (const Case& c : cases) {
    TDrawingTextProperties p;
    p.Attributes.Underline = c.style;
    p.Attributes.Strike = TDrawingTextStrike::Double;
    EXPECT_EQ(TDrawingRichString::GetRTFRun(0, p, nullptr, &workbook).Font.Underline, c.expected);
  }

  TDrawingTextProperties p;
  // Both fonts are set to show that the Latin one wins: the character set is its 0, not the 128 of
  // the East Asian font. The name +mn-lt refers to the minor theme font, which the workbook
  // resolves to Calibri.
  p.EastAsian = TThemeTextFont::Create(u"MS Mincho", u"", 0x11, 128);
  p.Latin = TThemeTextFont::Create(u"+mn-lt", u"", 0x22, 0);
  const TTbnFont font = TDrawingRichString::GetRTFRun(0, p, nullptr, &workbook).Font;
  EXPECT_EQ(U8(font.Name), "Calibri");
  EXPECT_EQ(font.Scheme, TFontScheme::Minor);
  EXPECT_EQ(font.Family, 2);
  EXPECT_EQ(font.CharSet, 0);
  // Without a workbook the reference stays as typed.
  EXPECT_EQ(U8(TDrawingRichString::GetRTFRun(0, p, nullptr, nullptr).Font.Name), "+mn-lt");
}

TEST(TDrawingRichStringConversion, SolidFillGivesColour) {
  TDrawingTextProperties p;
  p.Fill = TSolidFill_Create(TDrawingColor::FromRgb(0xC0, 0x50, 0x4D));
  const TTbnFont font = TDrawingRichString::GetRTFRun(0, p, nullptr, nullptr).Font;
  // Fill colours come out fully opaque, hence the FF in front of C0504D.
  EXPECT_EQ(static_cast<std::uint32_t>(font.Color.ToColor(nullptr).ToArgb()), 0xFFC0504Du);
  // A theme colour cannot be resolved without the workbook: the base colour stays.
  p.Fill = TSolidFill_Create(TDrawingColor::FromTheme(TThemeColor::Accent1));
  EXPECT_EQ(static_cast<std::uint32_t>(
                TDrawingRichString::GetRTFRun(0, p, nullptr, nullptr).Font.Color.ToColor(nullptr).ToArgb()),
            0xFF000000u);
}

TEST(TDrawingRichStringConversion, PitchFamilyAndNames) {
  struct Case {
    std::int32_t pitchFamily;
    std::uint8_t family;
  };
  // The font family is the high hex digit, accepted from 0 to 5 and only when the low digit is a
  // valid pitch of 0 to 2. So 0x42 gives 4, while 0x13 fails on the pitch and 0x60 on the family.
  const Case cases[] = {{0x00, 0}, {0x02, 0}, {0x12, 1}, {0x20, 2}, {0x31, 3}, {0x42, 4},
                        {0x52, 5}, {0x03, 0}, {0x13, 0}, {0x60, 0}, {0xF2, 0}, {0x1FF, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TDrawingRichString::GetFontFamily(c.pitchFamily), c.family) << c.pitchFamily;
  }
  TTbnFont font = TTbnFont::Create();
  font.Family = 3;
  // The way back puts the family in the high digit and leaves the pitch at 0; family 6 is out of
  // range and gives 0.
  EXPECT_EQ(TDrawingRichString::GetPitchAndFamily(font), 0x30);
  font.Family = 6;
  EXPECT_EQ(TDrawingRichString::GetPitchAndFamily(font), 0);
  EXPECT_EQ(U8(TDrawingRichString::GetFontName(font)), "Arial");
  font.Scheme = TFontScheme::Minor;
  // A scheme takes precedence over the font's own name, so the drawing text follows later theme
  // changes.
  EXPECT_EQ(U8(TDrawingRichString::GetFontName(font)), "+mn-lt");
  font.Scheme = TFontScheme::Major;
  EXPECT_EQ(U8(TDrawingRichString::GetFontName(font)), "+mj-lt");
}

TEST(TDrawingRichStringConversion, FirstRun) {
  const TRTFRun none = TDrawingRichString::Null().FirstRun(nullptr, nullptr);
  // A position of -1 with a null font means there is no formatting at the start. Text without
  // formatting gives -1 as well, so callers must test the position before using the font.
  EXPECT_EQ(none.FirstChar, -1);
  EXPECT_TRUE(none.Font.IsNull());
  EXPECT_EQ(TDrawingRichString(u"plain").FirstRun(nullptr, nullptr).FirstChar, -1);
  const TRTFRun bold = TDrawingRichString::Create({Para({TextRun(u"x", Bold())})}).FirstRun(nullptr, nullptr);
  EXPECT_EQ(bold.FirstChar, 0);
  EXPECT_EQ(bold.Font.Style, TTbnFontStyles::Bold);
  // No runs: the end-of-paragraph properties describe the start.
  const TDrawingRichString noRuns = TDrawingRichString::Create({TDrawingTextParagraph::Create(
      std::vector<TDrawingTextRun>{}, TDrawingParagraphProperties::GetEmpty(), Bold())});
  EXPECT_EQ(noRuns.FirstRun(nullptr, nullptr).Font.Style, TTbnFontStyles::Bold);
}

// --- From the cell rich string ---

TTbnFont BoldFont() {
  TTbnFont f = TTbnFont::Create();
  f.Style = TTbnFontStyles::Bold;
  return f;
}

TEST(TDrawingRichStringConversion, FromRichStringSplitsRuns) {
  const TTbnFont bold = BoldFont();
  struct Case {
    const char16_t* text;
    std::vector<TRTFRun> runs;
    const char* expected;
  };
  // Run positions count the line feeds, but a line feed belongs to no run of the result. In the
  // first case the bold starts at 3, the feed is at 5 and "World" starts at 6, so the bold run is
  // cut into "lo" and "World". A null font ends the formatting: with bold at 1 and null at 2,
  // "abc" becomes a, bold b and plain c.
  const Case cases[] = {
      // The bold run crosses the line feed and goes on on the next line.
      {u"Hello\nWorld", {TRTFRun::Create(3, bold)}, "Hel|lo*/World*"},
      // The only run starts at 0: everything carries its font.
      {u"ab\ncd", {TRTFRun::Create(0, bold)}, "ab*/cd*"},
      // A run starting at the line feed covers the next line only.
      {u"ab\ncd", {TRTFRun::Create(2, bold)}, "ab/cd*"},
      // A run ending before the line feed.
      {u"abc\nd", {TRTFRun::Create(1, bold), TRTFRun::Create(2, TTbnFont::Null())}, "a|b*|c/d"},
      {u"a\n\nb", {}, "a//b"},
      {u"plain", {}, "plain"},
      // Positions past the end or before the start are clipped.
      {u"ab",
       {TRTFRun::Create(-5, bold), TRTFRun::Create(1, TTbnFont::Null()), TRTFRun::Create(99, bold)},
       "a*|b"},
  };
  for (const Case& c : cases) {
    const TRichString text(c.text, std::span<const TRTFRun>(c.runs));
    const TDrawingRichString result =
        TDrawingRichString::FromRichString(text, nullptr, TDrawingAlignment::Left);
    EXPECT_EQ(Describe(result), c.expected) << U8(c.text);
    // Splitting into paragraphs must not lose or add characters: joining them again gives the
    // original text, empty lines included.
    EXPECT_EQ(result.Get_Value(), text.Value());
  }
}

TEST(TDrawingRichStringConversion, FromRichStringRunProperties) {
  // This font sets values that compete or need converting: subscript together with superscript, an
  // accounting underline, and a size of 180 twentieths, which is 9 points or 900 hundredths. The
  // last colour argument is not the opacity, so the fill checked below is opaque although it is 0.
  TTbnFont font = TTbnFont::Create(u"Verdana", 180, TExcelColor::FromArgb(0x11, 0x22, 0x33, 0),
                                   TTbnFontStyles::Italic | TTbnFontStyles::StrikeOut |
                                       TTbnFontStyles::Subscript | TTbnFontStyles::Superscript,
                                   TTbnUnderline::DoubleAccounting, 2, 0, TFontScheme::None);
  const TRTFRun runs[] = {TRTFRun::Create(0, font)};
  const TDrawingRichString s =
      TDrawingRichString::FromRichString(TRichString(u"x", runs), nullptr, TDrawingAlignment::Left);
  const TDrawingTextProperties p = s.Paragraph(0).TextRun(0).TextProperties;
  EXPECT_EQ(p.Attributes.Size, 900);
  EXPECT_TRUE(p.Attributes.Italic);
  EXPECT_FALSE(p.Attributes.Bold);
  EXPECT_EQ(p.Attributes.Strike, TDrawingTextStrike::Single);
  EXPECT_DOUBLE_EQ(p.Attributes.Baseline, 0.3);  // superscript wins
  EXPECT_EQ(p.Attributes.Underline, TDrawingUnderlineStyle::Double);
  ASSERT_TRUE(p.Latin.has_value);
  EXPECT_EQ(U8(p.Latin.value.Typeface), "Verdana");
  // Family 2 moves to the high digit of the pitch and family byte.
  EXPECT_EQ(p.Latin.value.PitchFamily, 0x20);
  const auto* fill = dynamic_cast<const ISolidFill*>(p.Fill.get());
  // The cast gives null for another kind of fill, so the test must stop here before reading the
  // colour.
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->Color().Get_RGB(), 0xFF112233);  // opaque
}

TEST(TDrawingRichStringConversion, SchemeFontRoundTrip) {
  TTextWorkbook workbook;
  TTbnFont font = TTbnFont::Create();
  font.Scheme = TFontScheme::Minor;
  const TRTFRun runs[] = {TRTFRun::Create(0, font)};
  const TDrawingRichString s =
      TDrawingRichString::FromRichString(TRichString(u"x", runs), &workbook, TDrawingAlignment::Left);
  // The theme reference is stored instead of a fixed name. On the way back the workbook turns it
  // into Calibri again, and the scheme survives along with the name.
  EXPECT_EQ(U8(s.Paragraph(0).TextRun(0).TextProperties.Latin.value.Typeface), "+mn-lt");
  const TRichString back = s.ToRichString(&workbook, nullptr);
  ASSERT_EQ(back.Get_RTFRunCount(), 1);
  EXPECT_EQ(U8(back.RTFRun(0).Font.Name), "Calibri");
  EXPECT_EQ(back.RTFRun(0).Font.Scheme, TFontScheme::Minor);
}

TEST(TDrawingRichStringConversion, EmptyTextAndAlignment) {
  const TDrawingRichString left =
      TDrawingRichString::FromRichString(TRichString(), nullptr, TDrawingAlignment::Left);
  EXPECT_EQ(Describe(left), "");
  ASSERT_EQ(left.Get_ParagraphCount(), 1);
  // Left-aligned empty text gets one empty run. With another alignment the paragraph has no runs
  // and exists to carry that alignment.
  EXPECT_EQ(left.Paragraph(0).Get_TextRunCount(), 1);

  const TDrawingRichString centred =
      TDrawingRichString::FromRichString(TRichString(), nullptr, TDrawingAlignment::Center);
  ASSERT_EQ(centred.Get_ParagraphCount(), 1);
  EXPECT_EQ(centred.Paragraph(0).Get_TextRunCount(), 0);
  EXPECT_EQ(centred.Paragraph(0).ParagraphProperties().Alignment, TDrawingAlignment::Center);
}

TEST(TDrawingRichStringConversion, TemplateSuppliesTheLook) {
  TDrawingParagraphProperties props = TDrawingParagraphProperties::FromAlign(TDrawingAlignment::Right);
  props.Level = 2;
  TDrawingTextProperties endProps;
  endProps.Attributes.Lang = u"de-DE";
  const TDrawingRichString templateText =
      TDrawingRichString::Create({TDrawingTextParagraph::Create({TextRun(u"old", Bold())}, props, endProps)});

  // The template has one paragraph but two lines are made from it, and both take its paragraph,
  // run and end properties. The Center passed here gives way to the template's Right.
  const TDrawingRichString s = TDrawingRichString::FromRichString(TRichString(u"a\nb"), nullptr, templateText,
                                                                  TDrawingAlignment::Center);
  EXPECT_EQ(Describe(s), "a*/b*");
  for (std::int32_t i = 0; i < s.Get_ParagraphCount(); ++i) {
    EXPECT_EQ(s.Paragraph(i).ParagraphProperties().CompareTo(props), 0);
    EXPECT_EQ(U8(s.Paragraph(i).EndParagraphProperties().Attributes.Lang), "de-DE");
  }
  // ReplaceText uses the string itself as the template, so the new text stays bold.
  EXPECT_EQ(Describe(templateText.ReplaceText(TRichString(u"new"), nullptr)), "new*");
}

// --- Hyperlinks ---

TEST(TDrawingHyperlink, JoinAndParse) {
  EXPECT_EQ(U8(TDrawingHyperlink::JoinTextAndMark(u"text", u"")), "text");
  // The # is added only when there is a mark, and it is kept even when the text before it is
  // empty.
  EXPECT_EQ(U8(TDrawingHyperlink::JoinTextAndMark(u"", u"Sheet2!A1")), "#Sheet2!A1");
  EXPECT_EQ(U8(TDrawingHyperlink::JoinTextAndMark(u"text", u"Sheet2!A1")), "text#Sheet2!A1");
  struct Case {
    const char16_t* url;
    const char* text;
    const char* mark;
  };
  // The address is cut at the first #, so later ones stay in the mark: "a#b#c" gives "a" and
  // "b#c".
  const Case cases[] = {{u"a#b#c", "a", "b#c"}, {u"#x", "", "x"}, {u"plain", "plain", ""}, {u"", "", ""}};
  for (const Case& c : cases) {
    // Both outputs start with junk to prove that they are overwritten even when a part is empty.
    std::u16string text = u"junk";
    std::u16string mark = u"junk";
    TDrawingHyperlink::ParseUrl(c.url, text, mark);
    EXPECT_EQ(U8(text), c.text);
    EXPECT_EQ(U8(mark), c.mark);
  }
}

TEST(TDrawingHyperlink, LinkType) {
  struct Case {
    const char16_t* uri;
    THyperLinkType type;
  };
  const Case cases[] = {{u"", THyperLinkType::CurrentWorkbook},
                        {u"#Sheet1!A1", THyperLinkType::CurrentWorkbook},
                        {u"file:///\\\\server\\share", THyperLinkType::Unc},
                        {u"file:///C:/x", THyperLinkType::LocalFile},
                        {u"FILE:///C:/x", THyperLinkType::Url},
                        {u"https://example.org", THyperLinkType::Url}};
  for (const Case& c : cases) {
    TDrawingHyperlink link;
    link.Uri = c.uri;
    EXPECT_EQ(link.GetLinkType(), c.type) << U8(c.uri);
  }
}

TEST(TDrawingHyperlink, CellLinkRoundTrip) {
  // The cell link is given a type that does not fit its address, to show that the drawing link
  // does not store the type.
  const THyperLink cell = THyperLink::Create(THyperLinkType::Unc, u"https://example.org/a", u"shown",
                                             u"_blank", u"part", u"hint");
  const TDrawingHyperlink drawing = cell;
  EXPECT_EQ(U8(drawing.Uri), "https://example.org/a#part");
  EXPECT_TRUE(drawing.History);
  EXPECT_FALSE(drawing.HighlightClick);
  const THyperLink back = drawing;
  EXPECT_EQ(back.LinkType, THyperLinkType::Url);  // recomputed from the address
  EXPECT_EQ(U8(back.Text), "https://example.org/a");
  EXPECT_EQ(U8(back.TextMark), "part");
  EXPECT_EQ(U8(back.TargetFrame), "_blank");
  EXPECT_EQ(U8(back.ScreenTip), "hint");
  // A drawing link has no place for the description, so "shown" is lost on the round trip.
  EXPECT_EQ(U8(back.Description), "");

  // Null links stay null in both directions instead of turning into links with an empty address.
  EXPECT_TRUE(TDrawingHyperlink(THyperLink::Null()).IsNull());
  EXPECT_TRUE(static_cast<THyperLink>(TDrawingHyperlink::Null()).IsNull());
}

TEST(TDrawingHyperlink, NullnessAndComparison) {
  const TDrawingHyperlink leftover =
      TDrawingHyperlink::Create(u"", u"frame", u"tip", u"action", true, true, true);
  // Only the address decides whether a link is null. CloneLink reduces such a link to the plain
  // null value, while Clone keeps the leftover fields, so its copy does not equal Null() although
  // it is null too.
  EXPECT_TRUE(leftover.IsNull());
  EXPECT_TRUE(leftover.CloneLink() == TDrawingHyperlink::Null());
  EXPECT_FALSE(leftover.Clone() == TDrawingHyperlink::Null());

  const TDrawingHyperlink a = TDrawingHyperlink::Create(u"u", u"", u"", u"", false, true, false);
  TDrawingHyperlink b = a;
  EXPECT_EQ(a.CompareTo(b), 0);
  b.EndSound = true;
  EXPECT_LT(a.CompareTo(b), 0);
  // Copying again undoes the EndSound change, so that the tooltip alone decides the next
  // comparison.
  b = a;
  b.Tooltip = u"t";
  EXPECT_LT(a.CompareTo(b), 0);
}

}  // namespace
}  // namespace tabulon
