/*
 * Checks the value semantics of fills, line styles, effect text and drawing measures: equality,
 * hash, three-way order, deep copies and the replacing of placeholder colours. Small helpers build
 * colours and gradients, and the tests feed pairs of near-identical objects to Equals, GetHashCode
 * and CompareTo, so that one differing part decides the result. The order checks expect exactly
 * -1, 0 or 1, not just a sign. The tests share no state, but within a test later checks often
 * reuse objects made earlier, so changing one of those can shift several results.
 */
#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/theme.h"

namespace tabulon {
namespace {

TColorTransform T(TColorTransformType type, double v) { return TColorTransform::Create(type, v); }
TDrawingColor Rgb(int r, int g, int b) {
  return TDrawingColor::FromRgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(b));
}
// The colour that the ReplacePhClr tests expect to be swapped out. The transforms passed here
// belong to the placeholder and must survive the swap.
TDrawingColor PhClr(std::vector<TColorTransform> t = {}) {
  return TDrawingColor::FromTheme(TThemeColor::None).AddTransform(t);
}

// Without withDef the definition is a null pointer, which lets the ordering test compare a present
// definition with an absent one. The tile rectangle is left empty in both forms.
std::shared_ptr<IGradientFill> Gradient(std::vector<TDrawingGradientStop> stops, bool withDef) {
  return TGradientFill_Create({}, true, TFlipMode::None, stops,
                              withDef ? std::make_unique<TDrawingLinearGradient>(90, false) : nullptr);
}

TEST(TFillStyle, SolidAndNoFillComparison) {
  const auto a = TSolidFill_Create(Rgb(1, 2, 3));
  const auto b = TSolidFill_Create(Rgb(1, 2, 3));
  const auto none = TNoFill_Create();
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  EXPECT_EQ(a->CompareTo(b.get()), 0);
  EXPECT_EQ(a->CompareTo(none.get()), -1);
  EXPECT_EQ(none->CompareTo(a.get()), -1);
  EXPECT_FALSE(a->Equals(none.get()));
  EXPECT_EQ(none->CompareTo(TNoFill_Create().get()), 0);
  EXPECT_EQ(TGroupFill_Create()->CompareTo(TGroupFill_Create().get()), 0);
  EXPECT_EQ(TGroupFill_Create()->FillStyleType(), TFillStyleType::Group);
  // The cast goes through the base pointer, so it is a real run-time check that a no-fill does not
  // pass for a solid one.
  EXPECT_EQ(std::dynamic_pointer_cast<ISolidFill>(TFillStylePtr(none)), nullptr);
}

TEST(TFillStyle, ReplacePhClr) {
  const TDrawingColor actual = Rgb(10, 20, 30).AddTransform({T(TColorTransformType::Alpha, 0.5)});
  const auto solid = TSolidFill_Create(PhClr({T(TColorTransformType::Shade, 0.95)}));
  const auto replaced = std::dynamic_pointer_cast<ISolidFill>(solid->ReplacePhClr(actual));
  ASSERT_NE(replaced, nullptr);
  // 10, 20 and 30 are 0A, 14 and 1E in hex. The top byte stays FF although the colour carries an
  // Alpha of 0.5, so Get_RGB gives the base colour before transforms.
  EXPECT_EQ(replaced->Color().Get_RGB(), 0xFF0A141E);
  const auto t = replaced->Color().GetColorTransform();
  // The replacing colour's own transforms come first and the placeholder's are appended: Alpha,
  // then Shade.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].TransformType, TColorTransformType::Alpha);
  EXPECT_EQ(t[1].TransformType, TColorTransformType::Shade);

  // Only the foreground is a placeholder here. The background is an ordinary colour, so the swap
  // must leave it and the pattern alone.
  const auto pattern = TPatternFill_Create(PhClr(), Rgb(1, 1, 1), TDrawingPattern::Pct10);
  const auto p2 = std::dynamic_pointer_cast<IPatternFill>(pattern->ReplacePhClr(Rgb(9, 9, 9)));
  EXPECT_EQ(p2->FgColor(), Rgb(9, 9, 9));
  EXPECT_EQ(p2->BgColor(), Rgb(1, 1, 1));
  EXPECT_EQ(p2->Pattern(), TDrawingPattern::Pct10);

  // With no stops there is nothing to recolour, yet the result must still be a gradient with its
  // own copy of the definition: another pointer, equal value.
  const auto empty = Gradient({}, true);
  const auto g2 = std::dynamic_pointer_cast<IGradientFill>(empty->ReplacePhClr(actual));
  ASSERT_NE(g2, nullptr);
  EXPECT_TRUE(g2->GradientStops().empty());
  ASSERT_NE(g2->GradientDef(), nullptr);
  EXPECT_NE(g2->GradientDef(), empty->GradientDef());
  EXPECT_TRUE(g2->GradientDef()->Equals(empty->GradientDef()));
}

TEST(TFillStyle, GradientOrdering) {
  const TDrawingGradientStop s0 = TDrawingGradientStop::Create(Rgb(0, 0, 0), 0);
  const TDrawingGradientStop s1 = TDrawingGradientStop::Create(Rgb(255, 255, 255), 1);
  const TDrawingGradientStop s5 = TDrawingGradientStop::Create(Rgb(9, 9, 9), 0.5);
  struct Case {
    const char* what;
    std::shared_ptr<IGradientFill> a, b;
    int want;
  };
  // Stop count is tested with the shared stops equal, so three stops sort after two. A gradient
  // with a definition sorts before one without. In the last case the first stops tie and the
  // second, at 0.5 against 1, decides.
  const Case cases[] = {
      {"equal", Gradient({s0, s1}, true), Gradient({s0, s1}, true), 0},
      {"three stops against two", Gradient({s0, s5, s1}, true), Gradient({s0, s1}, true), 1},
      {"with a definition against without", Gradient({s0}, true), Gradient({s0}, false), -1},
      {"without against with", Gradient({s0}, false), Gradient({s0}, true), 1},
      {"stop position", Gradient({s0, s5}, true), Gradient({s0, s1}, true), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a->CompareTo(c.b.get()), c.want);
    // Equals has to agree with CompareTo: true exactly when the expected order is 0.
    EXPECT_EQ(c.a->Equals(c.b.get()), c.want == 0);
    if (c.want == 0) {
      EXPECT_EQ(c.a->GetHashCode(), c.b->GetHashCode());
    }
  }
  const auto path = TGradientFill_Create(
      {}, true, TFlipMode::None, {},
      std::make_unique<TDrawingPathGradient>(TDrawingRelativeRectNullable(), TPathShadeType::Rect));
  // Both gradients have no stops, so the kind of definition decides: path before linear.
  EXPECT_EQ(path->CompareTo(Gradient({}, true).get()), -1);
  const auto tiled =
      TGradientFill_Create(TDrawingRelativeRect::Create(0, 0, 1, 1), true, TFlipMode::XY, {}, nullptr);
  EXPECT_EQ(tiled->CompareTo(Gradient({}, false).get()), 1);  // absent tile rectangle first
}

TEST(TFillStyle, PictureFillsAndBlips) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  const TBlipPtr blip = TBlip_Create(TBlipCompression::Print, png, u"image1.png", u"image/png");
  // Differs from blip only by the trailing 7, which neither equality nor the hash may take into
  // account.
  const TBlipPtr moved = TBlip_Create(TBlipCompression::Print, png, u"image1.png", u"image/png", {}, 7);
  EXPECT_EQ(blip->BStorePos(), -1);
  EXPECT_TRUE(blip->Equals(moved.get()));
  EXPECT_EQ(blip->GetHashCode(), moved->GetHashCode());
  const std::u16string effect = u"<a:grayscl/>";
  const TBlipPtr withEffect =
      TBlip_Create(TBlipCompression::Print, png, u"image1.png", u"image/png", std::span(&effect, 1));
  // All else being equal, a blip without effects sorts before one that has some.
  EXPECT_EQ(blip->CompareTo(withEffect.get()), -1);
  EXPECT_EQ(TBlip_Create(TBlipCompression::None, {}, u"", u"")->CompareTo(blip.get()), -1);

  auto fill = TBlipFill_Create(
      96, true, blip, {},
      std::make_unique<TBlipFillTile>(TDrawingRectAlign::Ctr, TFlipMode::X, TDrawingCoordinate::Create(5),
                                      TDrawingCoordinate(), 0.5, 0.5));
  EXPECT_NE(fill->Blip(), blip);  // a clone is kept
  {
    const TFillStylePtr clone = fill->Clone();
    EXPECT_TRUE(clone->Equals(fill.get()));
    // The clone must hold its own fill mode, since a fill can give its mode away, as happens
    // further down.
    EXPECT_NE(std::dynamic_pointer_cast<IBlipFill>(clone)->FillMode(), fill->FillMode());
  }
  const TBlipFillTile a(TDrawingRectAlign::TL, TFlipMode::None, TDrawingCoordinate::Create(1),
                        TDrawingCoordinate::Create(2), 1, 1);
  const TBlipFillTile b(TDrawingRectAlign::TL, TFlipMode::None, TDrawingCoordinate::Create(1),
                        TDrawingCoordinate::Create(2), 1, 1);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  // Both are fill modes, but of different classes, so they are unequal whatever their values.
  EXPECT_FALSE(a.Equals(std::make_unique<TBlipFillStretch>(TDrawingRelativeRect()).get()));

  // Ownership passes to the caller and the fill is left with a null mode. It must then equal a
  // fill that was created without one.
  const auto released = fill->ReleaseFillMode();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(fill->FillMode(), nullptr);
  const auto withoutMode = TBlipFill_Create(96, true, blip, {}, nullptr);
  EXPECT_TRUE(fill->Equals(withoutMode.get()));
  const auto noBlip = TBlipFill_Create(96, true, nullptr, {}, nullptr);
  EXPECT_EQ(noBlip->CompareTo(withoutMode.get()), 1);  // absent blip after present
  EXPECT_EQ(withoutMode->CompareTo(noBlip.get()), -1);
}

// Spells out by hand what the built-in default style 0 must contain. The width of 9525 EMU is one
// pixel at 96 per inch (914400 / 96). The join and the arguments after it are left absent.
TLineStylePtr DefaultLine0() {
  return TLineStyle_Create(
      TSolidFill_Create(PhClr({T(TColorTransformType::Shade, 0.95), T(TColorTransformType::SatMod, 1.05)})),
      9525, TPenAlignment::Center, TLineCap::Flat, TCompoundLineType::Single, TLineDashing::Solid, {}, {},
      {});
}

TEST(TLineStyle, FormsAndEquality) {
  const TLineStylePtr bare = TLineStyle_Create(TSolidFill_Create(Rgb(0, 0, 0)));
  // Values that were not given stay absent and are not filled in with defaults. The default width
  // has to be asked for separately.
  EXPECT_FALSE(bare->Width().has_value);
  EXPECT_FALSE(bare->PenAlign().has_value);
  EXPECT_TRUE(TLineStyle_FExtra(*bare).empty());
  EXPECT_EQ(TLineStyle_DefaultWidth(), 9525);

  const TLineStylePtr a = DefaultLine0();
  const TLineStylePtr b = TLineStyleList::GetDefaultLineStyle(0);
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  EXPECT_EQ(a->CompareTo(b.get()), 0);

  const TLineStylePtr noFill = TLineStyle_Create(nullptr, 9525, TPenAlignment::Center, TLineCap::Flat,
                                                 TCompoundLineType::Single, TLineDashing::Solid, {}, {}, {});
  // A missing fill sorts after a present one, the reverse of the rule for the optional fields
  // below.
  EXPECT_EQ(noFill->CompareTo(a.get()), 1);
  EXPECT_EQ(a->CompareTo(noFill.get()), -1);
  // With no fill there is nothing to recolour, and the result is null, so callers have to check
  // for it.
  EXPECT_EQ(noFill->ReplacePhClr(Rgb(1, 1, 1)), nullptr);
  EXPECT_EQ(a->CompareTo(TSolidFill_Create(Rgb(0, 0, 0)).get()), -1);

  const std::u16string ext = u"<a:extLst/>";
  const TLineStylePtr extra =
      TLineStyle_Create(a->Fill(), 9525, TPenAlignment::Center, TLineCap::Flat, TCompoundLineType::Single,
                        TLineDashing::Solid, {}, {}, {}, std::span(&ext, 1));
  // The extra XML counts for equality and order but not for the hash. Unequal objects may share a
  // hash, so this is allowed.
  EXPECT_FALSE(extra->Equals(a.get()));
  EXPECT_EQ(extra->GetHashCode(), a->GetHashCode());
  EXPECT_EQ(a->CompareTo(extra.get()), -1);

  // Absent orders before present, field by field.
  const TLineStylePtr joined =
      TLineStyle_Create(a->Fill(), 9525, TPenAlignment::Center, TLineCap::Flat, TCompoundLineType::Single,
                        TLineDashing::Solid, TLineJoin::Round, TLineArrow::GetNone(), {});
  EXPECT_EQ(a->CompareTo(joined.get()), -1);
  // Both fills are null and tie, which leaves the widths 1 and 2 to decide.
  EXPECT_EQ(TLineStyle_Create(nullptr, 1)->CompareTo(TLineStyle_Create(nullptr, 2).get()), -1);

  const TLineStylePtr clone = a->Clone();
  EXPECT_TRUE(clone->Equals(a.get()));
  EXPECT_NE(clone->Fill(), a->Fill());
}

TEST(TEffectProperties, TextValues) {
  EXPECT_TRUE(TEffectProperties::Null().IsNull());
  EXPECT_FALSE(TEffectProperties::Null().HasValue());
  EXPECT_EQ(TEffectProperties::Create(u"<a/>"), TEffectProperties::Create(u"<a/>"));
  // The order goes by character code, where Z (0x5A) comes before a (0x61). A dictionary order
  // would give the opposite.
  EXPECT_EQ(TEffectProperties::Create(u"Z").CompareTo(TEffectProperties::Create(u"a")), -1);
  EXPECT_EQ(TEffectProperties::Create(u"b").Clone().Text, u"b");
}

TEST(TDrawingValues, CoordinatesRectanglesStops) {
  // An inch is 914400 EMU, a centimetre 360000 and a point 12700, so 2.54 cm and 96 pixels both
  // come to one inch.
  EXPECT_EQ(TDrawingCoordinate::FromCm(2.54).Emu, 914400);
  EXPECT_EQ(TDrawingCoordinate::FromInches(1).Emu, 914400);
  EXPECT_EQ(TDrawingCoordinate::FromPoints(1).Emu, 12700);
  EXPECT_EQ(TDrawingCoordinate::FromMm(0.5).Emu, 18000);
  EXPECT_EQ(TDrawingCoordinate::FromPixels(96).Emu, 914400);
  EXPECT_EQ(TDrawingCoordinate::Create(914400).Get_Pixels(), 96);
  // 0.00001 points is 0.127 EMU, and the stored value is a whole number, so it ends up as 0.
  EXPECT_EQ(TDrawingCoordinate::FromPoints(0.00001).Emu, 0);
  // Both of these units are 12 points: 12 * 12700 = 152400.
  EXPECT_EQ(TDrawingCoordinate::FromPc(1).Emu, 152400);
  EXPECT_EQ(TDrawingCoordinate::FromPi(1).Emu, 152400);
  // 2 to the power 40 does not fit in 32 bits, and the expression must throw instead of wrapping
  // round.
  EXPECT_THROW(TDrawingCoordinate::Create(std::int64_t{1} << 40).GetHashCode(), std::exception);

  // The first values tie at 0 and the second, 0 against 1, decide. The larger numbers after them
  // no longer matter.
  EXPECT_EQ(TDrawingRelativeRect::Create(0, 0, 10, 10).CompareTo(TDrawingRelativeRect::Create(0, 1, 5, 5)),
            -1);
  // The height is the fourth value minus the second: 8 - 2.
  EXPECT_EQ(TDrawingRelativeRect::Create(1, 2, 4, 8).Get_Height(), 6);
  EXPECT_THROW(TDrawingRelativeRectNullable().GetValue(), std::exception);

  // Both ends of the range 0 to 1 are valid positions.
  EXPECT_NO_THROW(TDrawingGradientStop::Create(Rgb(0, 0, 0), 0));
  EXPECT_NO_THROW(TDrawingGradientStop::Create(Rgb(0, 0, 0), 1));
  // A plain try block is used because the error code is checked too, not just the exception type.
  try {
    TDrawingGradientStop::Create(Rgb(0, 0, 0), 1.0000001);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  TDrawingGradientStop kept = TDrawingGradientStop::Create(Rgb(0, 0, 0), 0.25);
  EXPECT_THROW(kept.Set_Position(-0.1), ETabulonCoreException);
  // The rejected -0.1 must leave the earlier position untouched.
  EXPECT_EQ(kept.Position, 0.25);
  const auto lo = TDrawingGradientStop::Create(Rgb(0, 0, 1), 0.5);
  const auto hi = TDrawingGradientStop::Create(Rgb(0, 0, 2), 0.5);
  EXPECT_EQ(lo.CompareTo(hi), -1);
  // Position is compared before colour: 0.1 sorts first although its colour values are the larger
  // ones.
  EXPECT_EQ(TDrawingGradientStop::Create(Rgb(9, 9, 9), 0.1).CompareTo(hi), -1);
}

}  // namespace
}  // namespace tabulon
