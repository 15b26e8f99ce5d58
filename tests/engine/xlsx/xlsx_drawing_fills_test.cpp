// DrawingML fills and lines, written and read.
#include <gtest/gtest.h>

#include "tests/engine/xlsx/drawing_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Fills and lines are built, written through the drawing writer, and read back through the loader.
// The writing tests compare exact XML, including what is left out when a value is not set. The
// reading tests cover round trips, the defaults for unknown or absent values, and the position of
// the reader afterwards. Two shared colours and two helpers, one building a gradient and one
// reading a fill, keep the tables short.
const TDrawingColor kRed = TDrawingColor::FromRgb(0xFF, 0, 0);
// The theme colour None is written as the scheme colour phClr, so it appears under that name in
// the expected texts.
const TDrawingColor kPh = TDrawingColor::FromTheme(TThemeColor::None);

// Builds a gradient with a stop at each end, so a case differs in its flip, its definition and its
// tile rectangle. Rotation with the shape is off, which shows as rotWithShape="0". The definition
// is moved into the fill, which owns it from then on.
TFillStylePtr Gradient(TFlipMode flip, std::unique_ptr<TDrawingGradientDef> def,
                       TDrawingRelativeRectNullable tile = {}) {
  const TDrawingGradientStop stops[] = {TDrawingGradientStop::Create(kPh, 0),
                                        TDrawingGradientStop::Create(kRed, 1)};
  return TGradientFill_Create(tile, false, flip, stops, std::move(def));
}

TFillStylePtr ReadFill(const std::u16string& xml) {
  // The extra element shows that the loader read the fill to its end and no further.
  TXmlFixture f(xml + u"<after/>");
  TFillStylePtr fill;
  // The return value tells whether a fill was found. A failure here does not stop the test, so the
  // result may still be null, and callers that look inside it check first.
  EXPECT_TRUE(f.Loader().ReadEG_Fill(fill)) << rtl::Utf16ToUtf8(xml);
  EXPECT_EQ(f.Reader().RecordLocalName(), u"after");
  return fill;
}

}  // namespace

TEST(DrawingFills, Written) {
  struct Case {
    TFillStylePtr fill;
    // False forces noFill even when a fill object is given. A null fill with this flag set writes
    // nothing at all.
    bool hasFill;
    std::u16string expected;
  };
  // Stop positions and rectangle sides are fractions in units of 1/100000, so 0.5 becomes 50000,
  // and 90 degrees becomes 5400000. A flip of None leaves its attribute out, and a tile rectangle
  // of zeros is written as a bare tileRect. Pattern 99 is outside the known list and is written as
  // cross.
  const Case cases[] = {
      {TSolidFill_Create(kRed), true, u"<solidFill><srgbClr val=\"FF0000\" /></solidFill>"},
      {TSolidFill_Create(kRed), false, u"<noFill />"},
      {TNoFill_Create(), true, u"<noFill />"},
      {TGroupFill_Create(), true, u"<grpFill />"},
      {nullptr, true, u""},
      {Gradient(TFlipMode::None, std::make_unique<TDrawingLinearGradient>(90, false)), true,
       u"<gradFill rotWithShape=\"0\"><gsLst><gs pos=\"0\"><schemeClr val=\"phClr\" /></gs><gs "
       u"pos=\"100000\">"
       u"<srgbClr val=\"FF0000\" /></gs></gsLst><lin ang=\"5400000\" scaled=\"0\" /></gradFill>"},
      {Gradient(TFlipMode::XY,
                std::make_unique<TDrawingPathGradient>(TDrawingRelativeRect::Create(0.5, 0.5, 0.5, 0.5),
                                                       TPathShadeType::Circle),
                TDrawingRelativeRect::Create()),
       true,
       u"<gradFill flip=\"xy\" rotWithShape=\"0\"><gsLst><gs pos=\"0\"><schemeClr val=\"phClr\" /></gs>"
       u"<gs pos=\"100000\"><srgbClr val=\"FF0000\" /></gs></gsLst><path path=\"circle\"><fillToRect "
       u"l=\"50000\" "
       u"t=\"50000\" r=\"50000\" b=\"50000\" /></path><tileRect /></gradFill>"},
      {TGradientFill_Create({}, true, TFlipMode::None, {}, nullptr), true,
       u"<gradFill rotWithShape=\"1\" />"},
      {TPatternFill_Create(kRed, kPh, TDrawingPattern{99}), true,
       u"<pattFill prst=\"cross\"><fgClr><srgbClr val=\"FF0000\" /></fgClr><bgClr><schemeClr val=\"phClr\" />"
       u"</bgClr></pattFill>"},
      {TPatternFill_Create(kRed, kRed, TDrawingPattern::ZigZag), true,
       u"<pattFill prst=\"zigZag\"><fgClr><srgbClr val=\"FF0000\" /></fgClr><bgClr><srgbClr val=\"FF0000\" />"
       u"</bgClr></pattFill>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Write([&](TXlsxDrawingWriter& d) { d.WriteFill(c.fill.get(), c.hasFill); }), c.expected)
        << rtl::Utf16ToUtf8(c.expected);
}

TEST(DrawingFills, ReadBackEqual) {
  // The rectangles mix zero and non-zero sides, so a side that gets lost or swapped on the way
  // shows up as a difference.
  const TFillStylePtr fills[] = {
      TSolidFill_Create(kRed),
      TNoFill_Create(),
      TGroupFill_Create(),
      Gradient(TFlipMode::Y, std::make_unique<TDrawingLinearGradient>(45, true)),
      Gradient(TFlipMode::None,
               std::make_unique<TDrawingPathGradient>(TDrawingRelativeRect::Create(0.25, 0, 0, 0.75),
                                                      TPathShadeType::Rect),
               TDrawingRelativeRect::Create(0, 0.5, 0, 0)),
      TPatternFill_Create(kRed, kPh, TDrawingPattern::DiagCross),
  };
  for (const TFillStylePtr& fill : fills) {
    const std::u16string xml = Write([&](TXlsxDrawingWriter& d) { d.WriteFill(fill.get(), true); });
    // The read fill is a new object, so the comparison has to go by content and not by pointer.
    EXPECT_TRUE(FillStylesEqual(ReadFill(xml).get(), fill.get())) << rtl::Utf16ToUtf8(xml);
  }
}

TEST(DrawingFills, ReadDefaults) {
  // An unknown pattern name reads as cross; missing colours as black on white.
  const auto patt = std::dynamic_pointer_cast<IPatternFill>(ReadFill(u"<pattFill prst=\"bogus\"/>"));
  ASSERT_NE(patt, nullptr);
  EXPECT_EQ(patt->Pattern(), TDrawingPattern::Cross);
  EXPECT_TRUE(patt->FgColor() == TDrawingColor::FromColor(TUIColor::FromArgb(255, 0, 0, 0)));
  EXPECT_TRUE(patt->BgColor() == TDrawingColor::FromColor(TUIColor::FromArgb(255, 255, 255, 255)));
  // Unknown flip and path names give none and shape; rotWithShape defaults on.
  const auto grad = std::dynamic_pointer_cast<IGradientFill>(
      ReadFill(u"<gradFill flip=\"z\"><gsLst><gs pos=\"50%\"><srgbClr val=\"FF0000\"/></gs></gsLst><path "
               u"path=\"odd\"/>"
               u"<extLst/></gradFill>"));
  ASSERT_NE(grad, nullptr);
  EXPECT_EQ(grad->Flip(), TFlipMode::None);
  EXPECT_TRUE(grad->RotateWithShape());
  ASSERT_EQ(grad->GradientStops().size(), 1u);
  // The position was given as 50% and reads the same as 50000 would.
  EXPECT_DOUBLE_EQ(grad->GradientStops()[0].Position, 0.5);
  // The definition still belongs to the gradient, so this pointer is good just as long as the
  // gradient is alive.
  const auto* path = dynamic_cast<const TDrawingPathGradient*>(grad->GradientDef());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->Path, TPathShadeType::Shape);
  // An absent fillToRect stays without a value, which is different from a rectangle of zeros.
  EXPECT_FALSE(path->FillToRect.GetHasValue());
  // Not a fill: the reader stays where it is.
  TXmlFixture other(u"<ln/>");
  TFillStylePtr none;
  // Returning false without moving lets a caller try the same element with another reader.
  EXPECT_FALSE(other.Loader().ReadEG_Fill(none));
  EXPECT_EQ(other.Reader().RecordLocalName(), u"ln");
}

TEST(DrawingFills, GradientWithoutStopsIsInvalid) {
  // The list is empty in three ways: closed at once, opened and closed, and holding just an
  // extension list. The last one shows that stops are counted, not children.
  for (const char16_t* xml : {u"<gradFill><gsLst/></gradFill>", u"<gradFill><gsLst></gsLst></gradFill>",
                              u"<gradFill><gsLst><extLst><ext uri=\"x\"/></extLst></gsLst></gradFill>"}) {
    TXmlFixture f(xml);
    TFillStylePtr fill;
    EXPECT_EQ(AdapterCode([&] { f.Loader().ReadEG_Fill(fill); }), 4) << rtl::Utf16ToUtf8(xml);
  }
}

TEST(DrawingLines, Written) {
  const TFillStylePtr solid = TSolidFill_Create(kPh);
  struct Case {
    TLineStylePtr line;
    std::u16string expected;
  };
  // This text goes in as an extra child of the line and is expected back unchanged. The span in
  // the case below points at this string.
  const std::u16string custDash = u"<custDash><ds d=\"1\" sp=\"2\" /></custDash>";
  // A line with nothing set writes no ln element, and an unset width leaves out the w attribute. A
  // tail arrow of style None is dropped, yet an unknown head style is written as type none with
  // medium sizes. The extra child comes last, after the line ends.
  const Case cases[] = {
      {TLineStyle_Create(nullptr), u""},
      {TLineStyle_Create(solid, 9525),
       u"<ln w=\"9525\"><solidFill><schemeClr val=\"phClr\" /></solidFill></ln>"},
      {TLineStyle_Create(solid, {}, TPenAlignment::Inset, TLineCap::Square, TCompoundLineType::ThickThin,
                         TLineDashing::LongDashDotDotGEL, TLineJoin::Miter,
                         TLineArrow::Create(TArrowStyle::Open, TArrowLen::Long, TArrowWidth::Narrow),
                         TLineArrow::Create(TArrowStyle::None, TArrowLen::Long, TArrowWidth::Wide),
                         std::span<const std::u16string>(&custDash, 1)),
       u"<ln cap=\"sq\" cmpd=\"thickThin\" algn=\"in\"><solidFill><schemeClr val=\"phClr\" /></solidFill>"
       u"<prstDash val=\"lgDashDotDot\" /><miter /><headEnd type=\"arrow\" w=\"sm\" len=\"lg\" />" +
           custDash + u"</ln>"},
      // Values outside their lists fall back; a join outside them writes nothing.
      {TLineStyle_Create(nullptr, {}, TPenAlignment{7}, TLineCap{7}, TCompoundLineType{7}, TLineDashing{70},
                         TLineJoin{7}, TLineArrow::Create(TArrowStyle{9}, TArrowLen{9}, TArrowWidth{9}), {}),
       u"<ln cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><prstDash val=\"solid\" /><headEnd type=\"none\" "
       u"w=\"med\" "
       u"len=\"med\" /></ln>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Write([&](TXlsxDrawingWriter& d) { d.WriteLn(c.line.get()); }), c.expected)
        << rtl::Utf16ToUtf8(c.expected);
}

TEST(DrawingLines, ReadKeepsUnknownChildrenAfterTheEnds) {
  // The fragment mixes known children with custDash and extLst, and puts custDash before the join,
  // so that the change of order on writing can be seen.
  TXmlFixture f(
      u"<ln w=\"12700\" cap=\"odd\" algn=\"in\"><noFill/><prstDash val=\"nonsense\"/><custDash><ds d=\"1\" "
      u"sp=\"2\"/></custDash><round/><tailEnd type=\"oval\" w=\"lg\"/><extLst><ext "
      u"uri=\"u\"/></extLst></ln><after/>");
  const TLineStylePtr line = f.Loader().ReadLineStyle();
  EXPECT_EQ(f.Reader().RecordLocalName(), u"after");
  EXPECT_EQ(line->Width().GetValue(), 12700);
  // Unknown names are treated in two ways: the odd cap is left unset, while the nonsense dash
  // becomes solid.
  EXPECT_FALSE(line->LineCap().GetHasValue());
  EXPECT_EQ(line->PenAlign().GetValue(), TPenAlignment::Inset);
  EXPECT_EQ(line->Dashing().GetValue(), TLineDashing::Solid);
  EXPECT_EQ(line->Join().GetValue(), TLineJoin::Round);
  EXPECT_FALSE(line->HeadArrow().GetHasValue());
  // The tail end gives no length, so medium is filled in, and the later write spells it out as
  // len="med".
  EXPECT_TRUE(line->TailArrow().GetValue() ==
              TLineArrow::Create(TArrowStyle::Oval, TArrowLen::Medium, TArrowWidth::Wide));
  // The two extra children are custDash and extLst.
  ASSERT_EQ(TLineStyle_FExtra(*line).size(), 2u);
  // The kept children go back as read, after the line ends.
  const std::u16string again = Write([&](TXlsxDrawingWriter& d) { d.WriteLn(line.get()); });
  // Known children are written anew, with a space before the closing slash, while the kept ones
  // come back without it, exactly as in the input. The cap is gone because it was read as unset.
  EXPECT_EQ(
      again,
      u"<ln w=\"12700\" algn=\"in\"><noFill /><prstDash val=\"solid\" /><round /><tailEnd type=\"oval\" "
      u"w=\"lg\" len=\"med\" /><custDash><ds d=\"1\" sp=\"2\"/></custDash><extLst><ext uri=\"u\"/></extLst>"
      u"</ln>");

  // A line without width stays without one; an empty ln has only its attributes.
  TXmlFixture empty(u"<ln cmpd=\"tri\"/>");
  const TLineStylePtr bare = empty.Loader().ReadLineStyle();
  EXPECT_FALSE(bare->Width().GetHasValue());
  EXPECT_EQ(bare->CompoundLineType().GetValue(), TCompoundLineType::Triple);
  // With no fill child the fill is null. That differs from a noFill child, which reads as a fill
  // of its own and is written back.
  EXPECT_EQ(bare->Fill(), nullptr);
}
