// Colour, font, fill and border elements: what is written reads back the same, the defaults and
// selections decide which children appear, and file values out of range are refused.
#include "engine/xlsx/xlsx_style_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/excel_color.h"
#include "engine/styles/gradients.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/drawing_test_support.h"

using namespace tabulon;
using tabulon::test::AdapterCode;
using tabulon::test::TXmlFixture;

namespace {

// What body writes inside a started element, as UTF-8.
std::string WriteInElement(const std::function<void(TOpenXmlWriter&)>& body) {
  // The writer gets no package, so CreatePart sends the part straight into ms. Body runs while
  // element e is still open, which lets writers that add bare attributes, such as the colour
  // writer, work here as well as those that add children. Expected strings therefore start with e
  // instead of the real element name.
  rtl::TMemoryStream ms;
  {
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, false);
    w.WriteStartElement(u"e", u"", u"", false);
    body(w);
    w.WriteEndElement();
    // Close comes before the bytes are copied below, so ms holds the finished text by then.
    w.Close();
  }
  const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
  return std::string(b.begin(), b.end());
}

// Wraps the attributes in a color element, so an empty string gives an element with no attributes.
// The automatic argument tells the reader which kind of automatic colour to return when the
// element names no usable colour.
TExcelColor ReadColor(const std::string& attributes, TAutomaticColor automatic = TAutomaticColor::Font) {
  TXmlFixture f(rtl::Utf8ToUtf16("<color " + attributes + "/>"));
  return TXlsxColorReaderWriter::GetColor(f.Reader(), automatic);
}

// The colour writer adds attributes to the element already open and no element of its own, so the
// result is a single empty e element.
std::string WriteColor(const TExcelColor& c) {
  return WriteInElement([&](TOpenXmlWriter& w) { TXlsxColorReaderWriter::WriteColor(w, c); });
}

// The font comes in by value as the starting state, and what the XML does not set keeps its
// starting value. With a null apply the selections go into a local that is dropped.
TTbnFont ReadFont(const std::string& xml, TTbnFont font, TTbnApplyFont* apply = nullptr) {
  TXmlFixture f(rtl::Utf8ToUtf16(xml));
  TTbnApplyFont none = TTbnApplyFont::Null();
  TXlsxFontReaderWriter::ReadFont(f.Reader(), font, apply != nullptr ? *apply : none);
  return font;
}

// A Null selection means ordinary writing, where the font's own values decide what appears. A
// selection made with Create switches to differential writing. Setting inStylesPart to false gives
// the rich-text form, which differs in the name element.
std::string WriteFont(const TTbnFont& font, const TTbnApplyFont& apply = TTbnApplyFont::Null(),
                      bool inStylesPart = true) {
  return WriteInElement(
      [&](TOpenXmlWriter& w) { TXlsxFontReaderWriter::WriteFont(w, font, inStylesPart, apply); });
}

TTbnFont Plain() { return TTbnFont::Create(); }

}  // namespace

TEST(XlsxStyleColor, ReadsEachKindAndWritesItBack) {
  struct Case {
    std::string Attributes;
    TColorType Kind;
    std::string Written;
  };
  // Reading and writing are not mirror images: lower-case hex digits come back in upper case, an
  // alpha of 00 is written as FF, tint goes before theme, and auto wins over an rgb given beside
  // it.
  const Case cases[] = {
      {R"(indexed="8")", TColorType::Indexed, R"(<e indexed="8" />)"},
      {R"(indexed="63")", TColorType::Indexed, R"(<e indexed="63" />)"},
      {R"(rgb="FF1A2B3C")", TColorType::RGB, R"(<e rgb="FF1A2B3C" />)"},
      {R"(rgb="001a2b3c")", TColorType::RGB, R"(<e rgb="FF1A2B3C" />)"},
      {R"(theme="4" tint="-0.25")", TColorType::Theme, R"(<e tint="-0.25" theme="4" />)"},
      {R"(auto="1" rgb="FF000000")", TColorType::Automatic, R"(<e auto="1" />)"},
      // The fixed colours before the palette and the system colours after it are automatic.
      {R"(indexed="3")", TColorType::Automatic, R"(<e auto="1" />)"},
      {R"(indexed="64")", TColorType::Automatic, R"(<e auto="1" />)"},
      {"", TColorType::Automatic, R"(<e auto="1" />)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attributes);
    const TExcelColor color = ReadColor(c.Attributes);
    EXPECT_EQ(color.ColorType(), c.Kind);
    EXPECT_EQ(WriteColor(color), c.Written);
  }
  // File index 8 is the first palette colour and the model counts the palette from 1, so 8 becomes
  // 1 and, by the same step, 63 becomes 56.
  EXPECT_EQ(ReadColor(R"(indexed="8")").Get_Index(), 1);
  // The kind of automatic colour comes from the caller, since the element can only say auto.
  EXPECT_EQ(ReadColor(R"(auto="1")", TAutomaticColor::DefaultBackground).Get_AutomaticFillType(),
            TAutomaticColor::DefaultBackground);
  // The rgb value is valid here, so the tint alone causes the refusal. Comparing the code keeps
  // some other failure from passing for it.
  EXPECT_EQ(AdapterCode([] { ReadColor(R"(rgb="FF000000" tint="NaN")"); }), 4);
}

TEST(XlsxStyleFont, ReadsEveryChildAndWritesThemInOrder) {
  // The children stand in a different order from the one the writer uses, and the unknown child
  // has a child of its own, so the reader must skip a whole subtree without losing its place.
  const TTbnFont font = ReadFont(
      R"(<font><name val="Calibri"/><sz val="10.5"/><i/><b val="1"/><strike val="0"/><u val="double"/>)"
      R"(<vertAlign val="subscript"/><color theme="1"/><family val="2"/><charset val="238"/>)"
      R"(<scheme val="minor"/><outline/><unknown><x/></unknown></font>)",
      Plain());
  EXPECT_EQ(font.Name, u"Calibri");
  // Sizes are kept in twentieths of a point: 10.5 × 20 = 210.
  EXPECT_EQ(font.Size20, 210);
  // Exact equality also shows that strike with val 0 sets no bit, and that vertAlign ends up as a
  // style bit instead of a field of its own.
  EXPECT_EQ(font.Style, Bold | Italic | Subscript | Outline);
  EXPECT_EQ(font.Underline, TTbnUnderline::Double);
  // Theme numbers in the file start with the light colour, so 1 is Dark1 and 0 would be the first
  // light one.
  EXPECT_EQ(font.Color, TExcelColor::FromTheme(TThemeColor::Dark1));
  EXPECT_EQ(font.Family, 2);
  EXPECT_EQ(font.CharSet, 238);
  EXPECT_EQ(font.Scheme, TFontScheme::Minor);
  // The output order is fixed whatever order was read. Flags that are on carry no val, and strike,
  // being off, is absent.
  EXPECT_EQ(WriteFont(font), R"(<e><b /><i /><outline /><u val="double" /><vertAlign val="subscript" />)"
                             R"(<sz val="10.5" /><color theme="1" /><name val="Calibri" /><family val="2" />)"
                             R"(<charset val="238" /><scheme val="minor" /></e>)");
  // In rich-text runs the name is rFont.
  EXPECT_NE(WriteFont(font, TTbnApplyFont::Null(), false).find(R"(<rFont val="Calibri" />)"),
            std::string::npos);
  // The reader takes rFont as well as name, and the parent may be rPr instead of font.
  EXPECT_EQ(ReadFont(R"(<rPr><rFont val="Tahoma"/></rPr>)", Plain()).Name, u"Tahoma");
}

TEST(XlsxStyleFont, EmptyElementLeavesTheFontAlone) {
  // The starting font differs from the defaults in two fields, so a reader that reset the font
  // would be caught.
  TTbnFont start = Plain();
  start.Style = Bold;
  start.Underline = TTbnUnderline::Single;
  // The self-closing form has no end tag to read up to, while the pair below has one. Both must
  // leave the font as it was.
  EXPECT_EQ(ReadFont("<font/>", start), start);
  EXPECT_EQ(ReadFont("<font></font>", start), start);
}

TEST(XlsxStyleFont, UnderlineValues) {
  struct Case {
    std::string Xml;
    TTbnUnderline Expected;
  };
  // A u element without val means a single underline, and so does a value the reader does not
  // know, here wavy.
  const Case cases[] = {{"<u/>", TTbnUnderline::Single},
                        {R"(<u val="none"/>)", TTbnUnderline::None},
                        {R"(<u val="singleAccounting"/>)", TTbnUnderline::SingleAccounting},
                        {R"(<u val="doubleAccounting"/>)", TTbnUnderline::DoubleAccounting},
                        {R"(<u val="wavy"/>)", TTbnUnderline::Single}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Xml);
    TTbnFont start = Plain();
    // Double is not the expected result of any case, so an element the reader skipped would show
    // up as a failure.
    start.Underline = TTbnUnderline::Double;
    EXPECT_EQ(ReadFont("<font>" + c.Xml + "</font>", start).Underline, c.Expected);
  }
  TTbnFont single = Plain();
  single.Underline = TTbnUnderline::Single;
  const std::string written = WriteFont(single);
  // Single is the default of the val attribute, so it is written without one.
  EXPECT_NE(written.find("<u />"), std::string::npos) << written;
  // No underline writes nothing in ordinary mode.
  EXPECT_EQ(WriteFont(Plain()).find("<u"), std::string::npos);
}

TEST(XlsxStyleFont, SizeInTwentieths) {
  EXPECT_EQ(ReadFont(R"(<font><sz val="10.5"/></font>)", Plain()).Size20, 210);
  TTbnFont f = Plain();
  f.Size20 = 210;
  EXPECT_NE(WriteFont(f).find(R"(<sz val="10.5" />)"), std::string::npos);
  // The sizes are not a number, infinite, negative or too large. For the last one, 3277 × 20 =
  // 65540 twentieths is just past what 16 unsigned bits hold, while 3276 × 20 = 65520 would still
  // fit.
  for (const char* bad : {"NaN", "INF", "-1", "1e9", "3277"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(
        AdapterCode([&] { ReadFont(std::string(R"(<font><sz val=")") + bad + R"("/></font>)", Plain()); }),
        4);
  }
  // 409 points is the largest size Excel offers, and 409 × 20 = 8180 must still be accepted.
  EXPECT_EQ(ReadFont(R"(<font><sz val="409"/></font>)", Plain()).Size20, 8180);
}

TEST(XlsxStyleFont, SelectionsDecideWhatDifferentialFontsWrite) {
  // Selected parts appear even with default values; unselected ones do not.
  TTbnApplyFont apply = TTbnApplyFont::Create();
  // Nothing is selected after Create, so these lines name the whole expected output. The plain
  // font has none of these properties, which makes the writer spell out the off values.
  apply.Style = Bold | Superscript;
  apply.Underline = true;
  apply.Scheme = true;
  // Bold is selected but off, giving val 0. Superscript is selected but unset, giving a vertAlign
  // of baseline, the value that cancels both raised and lowered text.
  EXPECT_EQ(WriteFont(Plain(), apply),
            R"(<e><b val="0" /><u val="none" /><vertAlign val="baseline" /><scheme val="none" /></e>)");

  TTbnApplyFont colorOnly = TTbnApplyFont::Create();
  colorOnly.Color = true;
  TTbnFont red = Plain();
  // The first three arguments are red, green and blue, so this is written as rgb FFFF0000.
  red.Color = TExcelColor::FromArgb(0xFF, 0, 0, 0);
  // The underline is set but not selected, and must stay out of the output.
  red.Underline = TTbnUnderline::Double;
  EXPECT_EQ(WriteFont(red, colorOnly), R"(<e><color rgb="FFFF0000" /></e>)");

  // Reading marks what the XML sets.
  TTbnApplyFont read = TTbnApplyFont::Create();
  const TTbnFont f = ReadFont(
      R"(<font><i val="0"/><color rgb="FF00FF00"/><vertAlign val="baseline"/></font>)", Plain(), &read);
  // An element with an off value still counts as set: i with val 0 marks Italic, and baseline
  // marks both Subscript and Superscript because it settles both.
  EXPECT_EQ(read.Style, Italic | Subscript | Superscript);
  EXPECT_TRUE(read.Color);
  EXPECT_FALSE(read.Name);
  EXPECT_FALSE(read.Size20);
  // The marks say which bits the XML speaks about, the font says what they are. Here they are
  // marked and off.
  EXPECT_EQ(f.Style, 0);
}

namespace {

// Differential changes how a missing pattern type is read. The apply argument is an output that
// receives a mark for each part the XML gives.
TTbnFillPattern ReadFill(const std::string& xml, bool differential, TCondFmtApplyFill& apply) {
  TXmlFixture f(rtl::Utf8ToUtf16(xml));
  TTbnFillPattern fill;
  TXlsxFillReaderWriter::LoadFromXml(f.Reader(), differential, apply, fill);
  return fill;
}

std::string WriteFill(const TTbnFillPattern& fill, bool differential, const TCondFmtApplyFill& apply) {
  return WriteInElement(
      [&](TOpenXmlWriter& w) { TXlsxFillReaderWriter::SaveToXml(w, fill, differential, apply); });
}

}  // namespace

TEST(XlsxStyleFill, PatternFillsRoundTrip) {
  // The order follows the numbers of TTbnPatternStyle, starting with solid at 2. The loop below
  // relies on it, so a name moved or inserted here breaks the comparison.
  const char* names[] = {"solid",           "mediumGray",    "darkGray",  "lightGray", "darkHorizontal",
                         "darkVertical",    "darkDown",      "darkUp",    "darkGrid",  "darkTrellis",
                         "lightHorizontal", "lightVertical", "lightDown", "lightUp",   "lightGrid",
                         "lightTrellis",    "gray125",       "gray0625"};
  for (std::int32_t i = 0; i < 18; ++i) {
    const std::string xml = std::string(R"(<fill><patternFill patternType=")") + names[i] +
                            R"("><fgColor rgb="FF112233"/><bgColor indexed="9"/></patternFill></fill>)";
    SCOPED_TRACE(xml);
    TCondFmtApplyFill apply;
    const TTbnFillPattern fill = ReadFill(xml, false, apply);
    // Solid is i = 0 and pattern 2, gray0625 is i = 17 and pattern 19.
    EXPECT_EQ(static_cast<std::int32_t>(fill.Pattern), i + 2);
    EXPECT_TRUE(apply.Pattern && apply.FgColor && apply.BgColor);
    // Everything is selected for writing, so the output holds the type and both colours. Theme and
    // palette colours keep their kind: indexed 9 is not turned into rgb.
    EXPECT_EQ(WriteFill(fill, false, TCondFmtApplyFill::Create(true)),
              std::string(R"(<e><patternFill patternType=")") + names[i] +
                  R"("><fgColor rgb="FF112233" /><bgColor indexed="9" /></patternFill></e>)");
  }
  TCondFmtApplyFill apply;
  // An unknown pattern name is read as no pattern and is not refused.
  EXPECT_EQ(ReadFill(R"(<fill><patternFill patternType="zigzag"/></fill>)", false, apply).Pattern,
            TTbnPatternStyle::None);
  // The model's default fill has automatic colours of no kind: only the pattern is written.
  EXPECT_EQ(WriteFill(TTbnFillPattern::Create(), false, TCondFmtApplyFill::Create(true)),
            R"(<e><patternFill patternType="none" /></e>)");
  TTbnFillPattern zero = TTbnFillPattern::Create();
  // Zero has no name of its own in the file and shares none with the None pattern.
  zero.Pattern = TTbnPatternStyle::Zero;
  EXPECT_EQ(WriteFill(zero, false, TCondFmtApplyFill::Create(true)),
            R"(<e><patternFill patternType="none" /></e>)");
}

TEST(XlsxStyleFill, DifferentialFills) {
  TCondFmtApplyFill apply;
  const TTbnFillPattern fill =
      ReadFill(R"(<fill><patternFill><bgColor rgb="FFFFC7CE"/></patternFill></fill>)", true, apply);
  // In differential mode a missing type means solid, yet Pattern stays unmarked. That is why the
  // write below leaves patternType out again and the round trip adds nothing.
  EXPECT_EQ(fill.Pattern, TTbnPatternStyle::Solid);
  EXPECT_FALSE(apply.Pattern);
  EXPECT_FALSE(apply.FgColor);
  EXPECT_TRUE(apply.BgColor);
  EXPECT_EQ(WriteFill(fill, true, apply), R"(<e><patternFill><bgColor rgb="FFFFC7CE" /></patternFill></e>)");
  // Outside differential mode a patternFill without a type is no fill.
  EXPECT_EQ(ReadFill(R"(<fill><patternFill/></fill>)", false, apply).Pattern, TTbnPatternStyle::None);
}

TEST(XlsxStyleFill, GradientsRoundTrip) {
  // The element has no type attribute, which means linear. The writer adds the type in ordinary
  // mode and leaves it out in differential mode, as checked at the end of this block.
  const std::string linear = R"(<fill><gradientFill degree="90"><stop position="0"><color theme="0"/></stop>)"
                             R"(<stop position="1"><color rgb="FF4F81BD"/></stop></gradientFill></fill>)";
  TCondFmtApplyFill apply;
  TTbnFillPattern fill = ReadFill(linear, false, apply);
  ASSERT_EQ(fill.Pattern, TTbnPatternStyle::Gradient);
  // The kind of gradient is the class of the object, so the cast is the check that a linear one
  // was made.
  const auto* l = dynamic_cast<const IExcelLinearGradient*>(fill.Get_Gradient().get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Get_RotationAngle(), 90);
  // The count is asserted first because the next line reads the second stop.
  ASSERT_EQ(l->Get_Stops()->size(), 2u);
  EXPECT_EQ(l->Get_Stops()->at(1).Color, TExcelColor::FromArgb(0x4F, 0x81, 0xBD, 0));
  EXPECT_EQ(WriteFill(fill, false, TCondFmtApplyFill::Create(true)),
            R"(<e><gradientFill type="linear" degree="90"><stop position="0"><color theme="0" /></stop>)"
            R"(<stop position="1"><color rgb="FF4F81BD" /></stop></gradientFill></e>)");
  EXPECT_EQ(WriteFill(fill, true, TCondFmtApplyFill::Create(true)).find("type="), std::string::npos);

  // Top and bottom differ so that swapped sides would show. The second stop has no colour child,
  // and reads as an automatic colour that is then written out as auto.
  const std::string path =
      R"(<fill><gradientFill type="path" left="0.5" right="0.5" top="0.25" bottom="0.75">)"
      R"(<stop position="0"><color rgb="FFFFFFFF"/></stop><stop position="1"/></gradientFill></fill>)";
  // This replaces the fill that l was taken from, so l is not used from here on.
  fill = ReadFill(path, false, apply);
  const auto* rect = dynamic_cast<const IExcelRectangularGradient*>(fill.Get_Gradient().get());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->Get_Top(), 0.25);
  EXPECT_EQ(rect->Get_Bottom(), 0.75);
  EXPECT_EQ(
      WriteFill(fill, false, TCondFmtApplyFill::Create(true)),
      R"(<e><gradientFill type="path" top="0.25" left="0.5" bottom="0.75" right="0.5">)"
      R"(<stop position="0"><color rgb="FFFFFFFF" /></stop><stop position="1"><color auto="1" /></stop>)"
      R"(</gradientFill></e>)");
}

namespace {

// The inner argument receives the horizontal and vertical sides that table styles use. When it is
// null the reader passes over them.
TTbnBorders ReadBorder(const std::string& xml, TTbnApplyBorders& apply, TTbnOutsideBorders* inner = nullptr) {
  TXmlFixture f(rtl::Utf8ToUtf16(xml));
  TTbnBorders borders;
  TXlsxBorderReaderWriter::LoadFromXml(f.Reader(), borders, apply, inner);
  return borders;
}

std::string WriteBorder(const TTbnBorders& borders, const TTbnApplyBorders& apply, bool differential,
                        const TTbnOutsideBorders* inner = nullptr) {
  return WriteInElement(
      [&](TOpenXmlWriter& w) { TXlsxBorderReaderWriter::SaveToXml(w, borders, apply, differential, inner); });
}

}  // namespace

TEST(XlsxStyleBorder, DiagonalKinds) {
  struct Case {
    std::string Attributes;
    TTbnDiagonalBorder Kind;
    std::string Written;
  };
  // Both 1 and true count as on. When both directions are on, diagonalDown is written first
  // whatever the order read.
  const Case cases[] = {
      {R"(diagonalUp="1" diagonalDown="1")", TTbnDiagonalBorder::Both, R"(diagonalDown="1" diagonalUp="1")"},
      {R"(diagonalDown="true")", TTbnDiagonalBorder::DiagDown, R"(diagonalDown="1")"},
      {R"(diagonalUp="1" diagonalDown="0")", TTbnDiagonalBorder::DiagUp, R"(diagonalUp="1")"},
      {"", TTbnDiagonalBorder::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attributes);
    TTbnApplyBorders apply = TTbnApplyBorders::Null();
    const TTbnBorders b = ReadBorder("<border " + c.Attributes + "/>", apply);
    EXPECT_EQ(b.DiagonalStyle, c.Kind);
    const std::string written = WriteBorder(b, TTbnApplyBorders::Create(false), false);
    // Cuts the output at the first closing bracket, which ends the start tag because ordinary mode
    // always adds the five sides as children. With no diagonal the remainder is just the opening
    // bracket and e.
    EXPECT_EQ(written.substr(0, written.find('>')), "<e" + (c.Written.empty() ? "" : " " + c.Written));
  }
}

TEST(XlsxStyleBorder, SidesRoundTripAndEmptyBordersWriteAllFive) {
  EXPECT_EQ(WriteBorder(TTbnBorders::Create(), TTbnApplyBorders::Create(false), false),
            "<e><left /><right /><top /><bottom /><diagonal /></e>");
  TTbnApplyBorders apply = TTbnApplyBorders::Null();
  // The left colour is a system index, the top style is unknown, and the bottom colour has a
  // prefixed name from another namespace. None of these is refused; each falls back to a default.
  const std::string xml =
      R"(<border><left style="thin"><color indexed="64"/></left><right style="slantDashDot"><color rgb="FF00FF00"/>)"
      R"(</right><top style="bogus"/><bottom style="double"><x:color rgb="FF0000FF" xmlns:x="urn:x"/></bottom>)"
      R"(<diagonal/></border>)";
  const TTbnBorders b = ReadBorder(xml, apply);
  EXPECT_EQ(b.Left.Style, TTbnBorderStyle::Thin);
  EXPECT_TRUE(b.Left.Color.IsAutomatic());
  EXPECT_EQ(b.Right.Style, TTbnBorderStyle::SlantDashDot);
  EXPECT_EQ(b.Right.Color, TExcelColor::FromArgb(0, 0xFF, 0, 0));
  // An unknown style reads as no line, so the side is written back as an empty element.
  EXPECT_EQ(b.Top.Style, TTbnBorderStyle::None);
  EXPECT_EQ(b.Bottom.Style, TTbnBorderStyle::Double);
  // The colour child is matched by its exact name.
  EXPECT_TRUE(b.Bottom.Color.IsAutomatic());
  EXPECT_EQ(
      WriteBorder(b, TTbnApplyBorders::Create(false), false),
      R"(<e><left style="thin"><color auto="1" /></left><right style="slantDashDot"><color rgb="FF00FF00" />)"
      R"(</right><top /><bottom style="double"><color auto="1" /></bottom><diagonal /></e>)");
}

TEST(XlsxStyleBorder, DifferentialBordersAndInnerSides) {
  // Create(false) selects nothing, so the marks checked below come from the XML.
  TTbnApplyBorders apply = TTbnApplyBorders::Create(false);
  TTbnOutsideBorders inner;
  const TTbnBorders b =
      ReadBorder(R"(<border diagonalUp="0"><left/><bottom style="medium"><color theme="4"/></bottom>)"
                 R"(<horizontal style="thin"><color auto="1"/></horizontal></border>)",
                 apply, &inner);
  // An empty left element still selects the side: in a differential format it says that there is
  // no line, while a missing right says nothing about it.
  EXPECT_TRUE(apply.Left);
  EXPECT_TRUE(apply.Bottom);
  EXPECT_FALSE(apply.Right);
  // The attribute diagonalUp with value 0 marks the diagonal kind as set even though the kind is
  // none.
  EXPECT_TRUE(apply.DiagonalStyle);
  EXPECT_TRUE(inner.HasHorizontal);
  EXPECT_FALSE(inner.HasVertical);
  EXPECT_EQ(inner.Horizontal.Style, TTbnBorderStyle::Thin);
  // Selected sides are written even without a line, the others are left out; the selected
  // diagonal kind is written although it is false.
  EXPECT_EQ(
      WriteBorder(b, apply, true, &inner),
      R"(<e diagonalDown="0" diagonalUp="0"><left /><bottom style="medium"><color theme="4" /></bottom>)"
      R"(<horizontal style="thin"><color auto="1" /></horizontal></e>)");
  // Without inner sides the reader reads them over.
  TTbnApplyBorders none = TTbnApplyBorders::Null();
  // The vertical side comes first, so the left side is found only if the reader steps over the
  // skipped element correctly.
  EXPECT_EQ(ReadBorder(R"(<border><vertical style="thick"/><left style="hair"/></border>)", none).Left.Style,
            TTbnBorderStyle::Hair);
}

TEST(XlsxStyleFont, IsTheFontWriterOfRichTextRuns) {
  // Declared outside the lambda because the writer holds only a pointer to it and must not outlive
  // it.
  TXlsxFontReaderWriter fonts;
  TTbnFont run = Plain();
  run.Name = u"Courier New";
  run.Style = Italic;
  const std::string xml = WriteInElement([&](TOpenXmlWriter& w) {
    // WriteRPr reaches the font writer through this pointer, so it has to be set before the call.
    w.FontWriter = &fonts;
    TXlsxRichStringWriter::WriteRPr(w, run);
  });
  // Size 10 and the automatic colour are the defaults of a created font. The name comes out as
  // rFont, which shows that the run path asks for the rich-text form.
  EXPECT_EQ(xml, R"(<e><rPr><i /><sz val="10" /><color auto="1" /><rFont val="Courier New" /></rPr></e>)");
}
