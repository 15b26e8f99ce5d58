/*
 * Checks the default theme and the rules built on it: its colours and names, the decision whether
 * a theme still counts as standard, independent clones, refused colour slots, and the built-in
 * fill, background and line styles. The default theme leaves its style lists empty, and the static
 * GetDefault methods supply the style for an index. Those styles use a placeholder colour, which
 * GetRealFillStyle replaces with the colour of the shape that refers to them.
 */
#include "engine/shapes/theme.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Builds the placeholder colour of the built-in styles, a theme colour of None, with the given
// transforms applied in order. Expected values below are compared with it by value, so the order
// and amounts of the transforms matter.
TDrawingColor ThemePhClr(std::vector<TColorTransform> t = {}) {
  return TDrawingColor::FromTheme(TThemeColor::None).AddTransform(t);
}
TColorTransform Transform(TColorTransformType type, double v) { return TColorTransform::Create(type, v); }

TEST(TTheme, DefaultTheme) {
  const TThemePtr theme = TTheme_Create();
  EXPECT_TRUE(theme->IsStandard());
  EXPECT_EQ(U8(theme->Name()), "Office Theme");
  EXPECT_EQ(theme->ThemeVersion(), 124226);
  const auto& colors = theme->Elements()->ColorScheme();
  EXPECT_EQ(U8(colors->Name()), "Office");
  // The indexed reads below need all 12 slots, so a wrong count ends the test here.
  ASSERT_EQ(colors->Colors().size(), 12u);
  const TDrawingColor accent1 = colors->Item(TThemeColor::Accent1);
  EXPECT_EQ(accent1.ColorType(), TDrawingColorType::RGB);
  // Get_RGB includes the alpha byte, so an opaque colour starts with FF.
  EXPECT_EQ(accent1.Get_RGB(), 0xFF4F81BD);
  EXPECT_TRUE(accent1.GetColorTransform().empty());
  // The light and dark base colours are system colours, not fixed RGB values like the accents.
  EXPECT_EQ(colors->Item(TThemeColor::Light1).Get_System(), TSystemColor::Window);
  EXPECT_EQ(colors->Item(TThemeColor::Dark1).Get_System(), TSystemColor::WindowText);
  EXPECT_EQ(colors->Item(TThemeColor::FollowedHyperLink).Get_RGB(), 0xFF800080);
  const auto& format = theme->Elements()->FormatScheme();
  EXPECT_EQ(U8(format->Name()), "Office");
  // The lists are empty even in the default theme. Code that needs a style must fall back on the
  // built-in one for its index and not assume that the list holds three.
  EXPECT_EQ(format->FillStyleList().Count(), 0);
  EXPECT_EQ(format->LineStyleList().Count(), 0);
  EXPECT_EQ(format->BkFillStyleList().Count(), 0);
  EXPECT_TRUE(format->EffectStyleList().Text.empty());
  EXPECT_EQ(U8(theme->Elements()->FontScheme()->MinorFont()->Latin().Typeface), "Calibri");
}

// A theme that only carries the default's version is not the default: deciding by version alone
// would leave a custom theme out of a binary save.
TEST(TTheme, IsStandardComparesWithTheDefault) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(ITheme&);
    bool standard;
  };
  const Case cases[] = {
      {"untouched", [](ITheme&) {}, true},
      {"other version only", [](ITheme& t) { t.SetThemeVersion(0); }, true},
      {"renamed", [](ITheme& t) { t.SetName(u"Mine"); }, false},
      {"colour changed",
       [](ITheme& t) {
         // A single slot that differs from the default is enough to make the whole theme custom.
         t.Elements()->ColorScheme()->SetItem(TThemeColor::Accent1, TDrawingColor::FromRgb(1, 2, 3));
       },
       false},
      {"colour scheme renamed", [](ITheme& t) { t.Elements()->ColorScheme()->SetName(u"X"); }, false},
      {"font scheme renamed", [](ITheme& t) { t.Elements()->FontScheme()->SetName(u"X"); }, false},
      {"format scheme renamed", [](ITheme& t) { t.Elements()->FormatScheme()->SetName(u"X"); }, false},
      {"fill list not default",
       [](ITheme& t) {
         // This solid fill has a fixed colour where the default at index 0 has the placeholder, so
         // the comparison by index fails.
         t.Elements()->FormatScheme()->FillStyleList().Add(
             TSolidFill_Create(TDrawingColor::FromRgb(1, 1, 1)));
       },
       false},
      {"line list is not looked at",
       [](ITheme& t) {
         // Index 7 is beyond the built-in line styles and yields the empty one, so the list
         // clearly differs from the default and the theme still passes.
         t.Elements()->FormatScheme()->LineStyleList().Add(TLineStyleList::GetDefaultLineStyle(7));
       },
       true},
      {"colour count", [](ITheme& t) { t.Elements()->ColorScheme()->SetColors({}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh theme for each case keeps one change from carrying over into the next.
    const TThemePtr theme = TTheme_Create();
    c.change(*theme);
    EXPECT_EQ(theme->IsStandard(), c.standard);
  }
  // A theme built from elements alone has version 0 and does not have the default name. Setting
  // the name is all it takes to become standard, which again shows that the version is ignored.
  const TThemePtr noName = TTheme_Create(TThemeElements_Create());
  EXPECT_EQ(noName->ThemeVersion(), 0);
  EXPECT_FALSE(noName->IsStandard());
  noName->SetName(u"Office Theme");
  EXPECT_TRUE(noName->IsStandard());
}

TEST(TTheme, CloneIsIndependent) {
  const TThemePtr theme = TTheme_Create();
  const TThemePtr clone = theme->Clone();
  EXPECT_TRUE(clone->IsStandard());
  EXPECT_EQ(U8(clone->Name()), "Office Theme");
  EXPECT_EQ(clone->ThemeVersion(), 124226);
  // Changes one item in each of the three schemes of the clone, so a part that was still shared
  // would show up in the original.
  clone->Elements()->ColorScheme()->SetItem(TThemeColor::Accent2, TDrawingColor::FromRgb(9, 9, 9));
  // A null entry is accepted and counts as an item.
  clone->Elements()->FormatScheme()->FillStyleList().Add(nullptr);
  clone->Elements()->FontScheme()->MinorFont()->AddFont(u"Arab", u"Tahoma");
  EXPECT_EQ(theme->Elements()->ColorScheme()->Item(TThemeColor::Accent2).Get_RGB(), 0xFFC0504D);
  EXPECT_EQ(theme->Elements()->FormatScheme()->FillStyleList().Count(), 0);
  EXPECT_EQ(U8(theme->Elements()->FontScheme()->MinorFont()->GetFont(u"Arab")), "Arial");
  EXPECT_NE(theme->Elements()->ColorScheme(), clone->Elements()->ColorScheme());

  // Reset undoes the Accent2 change made above and returns the scheme to the default colours.
  clone->Elements()->ColorScheme()->Reset();
  EXPECT_TRUE(clone->Elements()->ColorScheme()->IsStandard());
}

TEST(TTheme, SlotErrors) {
  const TThemeColorSchemePtr scheme = TThemeColorScheme_Create();
  // The 12 slots are numbered 0 to 11, so -1 and 12 are the nearest values outside on either side.
  for (int slot : {-1, 12, 99}) {
    SCOPED_TRACE(slot);
    try {
      scheme->Item(static_cast<TThemeColor>(slot));
      // Reached only if Item did not throw. FAIL records the failure and returns from the test.
      FAIL();
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 163);
      EXPECT_EQ(
          U8(e.Message()),
          "The value is invalid for TExcelColor.Theme. It must be a member of the enumeration, and not be "
          "\"None\".");
    }
    // The setter checks the slot in the same way as the getter.
    EXPECT_THROW(scheme->SetItem(static_cast<TThemeColor>(slot), TDrawingColor::FromRgb(0, 0, 0)),
                 ETabulonCoreException);
  }
  try {
    // The slot is valid here but the colour is not: a theme slot defined by a theme colour could
    // refer to itself or to another slot in a circle. The error code, 166 and not 163, tells the
    // two refusals apart.
    scheme->SetItem(TThemeColor::Accent3, TDrawingColor::FromTheme(TThemeColor::Accent1));
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 166);
    EXPECT_EQ(U8(e.Message()), "You can't use a themed color to define a theme color.");
  }
  // A refused assignment must leave the slot untouched, so the scheme still counts as standard.
  EXPECT_EQ(scheme->Item(TThemeColor::Accent3).Get_RGB(), 0xFF9BBB59);
  EXPECT_TRUE(scheme->IsStandard());
}

TEST(TTheme, DefaultFillStyles) {
  // Needs a gradient fill, because the cast gives null for other kinds. The stops are returned by
  // value, so they outlive the temporary pointer.
  const auto stops = [](const TFillStylePtr& f) {
    return std::dynamic_pointer_cast<IGradientFill>(f)->GradientStops();
  };
  // Index 0: solid phClr.
  const auto solid = std::dynamic_pointer_cast<ISolidFill>(TFillStyleList::GetDefaultFillStyle(0));
  ASSERT_NE(solid, nullptr);
  // The plain placeholder without transforms: this style shows the referring shape's colour
  // unchanged.
  EXPECT_EQ(solid->Color(), ThemePhClr());

  const TFillStylePtr g1 = TFillStyleList::GetDefaultFillStyle(1);
  const auto grad1 = std::dynamic_pointer_cast<IGradientFill>(g1);
  ASSERT_NE(grad1, nullptr);
  EXPECT_TRUE(grad1->RotateWithShape());
  EXPECT_EQ(grad1->Flip(), TFlipMode::None);
  // The tile rectangle is left unset, which is different from one with zero edges.
  EXPECT_FALSE(grad1->TileRect().has_value);
  // Three stops at 0, 0.35 and 1. Their tint falls from 0.5 to 0.15, and saturation rises only at
  // the last stop, from 3 to 3.5.
  const std::vector<TDrawingGradientStop> want1 = {
      TDrawingGradientStop::Create(
          ThemePhClr({Transform(TColorTransformType::Tint, 0.5), Transform(TColorTransformType::SatMod, 3)}),
          0),
      TDrawingGradientStop::Create(
          ThemePhClr({Transform(TColorTransformType::Tint, 0.37), Transform(TColorTransformType::SatMod, 3)}),
          0.35),
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Tint, 0.15),
                                               Transform(TColorTransformType::SatMod, 3.5)}),
                                   1)};
  EXPECT_EQ(stops(g1), want1);
  const auto* lin1 = dynamic_cast<const TDrawingLinearGradient*>(grad1->GradientDef());
  ASSERT_NE(lin1, nullptr);
  EXPECT_EQ(lin1->Angle, 270);
  // Scaled is set for style 1 and cleared for style 2, which is checked below, so the two
  // gradients differ in more than their stops.
  EXPECT_TRUE(lin1->Scaled);

  const TFillStylePtr g2 = TFillStyleList::GetDefaultFillStyle(2);
  // Style 2 uses shade where style 1 uses tint, and its middle stop sits at 0.8.
  const std::vector<TDrawingGradientStop> want2 = {
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Shade, 0.51),
                                               Transform(TColorTransformType::SatMod, 1.3)}),
                                   0),
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Shade, 0.93),
                                               Transform(TColorTransformType::SatMod, 1.3)}),
                                   0.8),
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Shade, 0.94),
                                               Transform(TColorTransformType::SatMod, 1.35)}),
                                   1)};
  EXPECT_EQ(stops(g2), want2);
  EXPECT_FALSE(
      dynamic_cast<const TDrawingLinearGradient*>(std::dynamic_pointer_cast<IGradientFill>(g2)->GradientDef())
          ->Scaled);

  // An index outside 0 to 2 gives no fill instead of throwing, negative ones included. The
  // background lookup is moved by 4, so these values test it at 7, 8, 104 and 3, the last being
  // the first index past its styles.
  for (int i : {3, 4, 100, -1}) {
    EXPECT_EQ(TFillStyleList::GetDefaultFillStyle(i)->FillStyleType(), TFillStyleType::NoFill);
    EXPECT_EQ(TFillStyleList::GetDefaultBkFillStyle(i + 4)->FillStyleType(), TFillStyleType::NoFill);
  }
}

TEST(TTheme, DefaultBackgroundFillStyles) {
  // Background style 0 is the same plain placeholder as fill style 0; the two sets part from index
  // 1 on, where the background uses path gradients and the fills linear ones.
  EXPECT_TRUE(TFillStyleList::GetDefaultBkFillStyle(0)->Equals(TSolidFill_Create(ThemePhClr()).get()));
  const auto b1 = std::dynamic_pointer_cast<IGradientFill>(TFillStyleList::GetDefaultBkFillStyle(1));
  ASSERT_NE(b1, nullptr);
  // The middle stop has three transforms, with shade between tint and saturation.
  const std::vector<TDrawingGradientStop> want1 = {
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Tint, 0.4),
                                               Transform(TColorTransformType::SatMod, 3.5)}),
                                   0),
      TDrawingGradientStop::Create(
          ThemePhClr({Transform(TColorTransformType::Tint, 0.45), Transform(TColorTransformType::Shade, 0.99),
                      Transform(TColorTransformType::SatMod, 3.5)}),
          0.4),
      TDrawingGradientStop::Create(ThemePhClr({Transform(TColorTransformType::Shade, 0.2),
                                               Transform(TColorTransformType::SatMod, 2.55)}),
                                   1)};
  EXPECT_EQ(b1->GradientStops(), want1);
  const auto* path1 = dynamic_cast<const TDrawingPathGradient*>(b1->GradientDef());
  ASSERT_NE(path1, nullptr);
  EXPECT_EQ(path1->Path, TPathShadeType::Circle);
  // Rectangle values are relative and may lie outside 0 to 1; -0.8 and 1.8 must be kept and not
  // clamped.
  EXPECT_EQ(path1->FillToRect.GetValue(), TDrawingRelativeRect::Create(0.5, -0.8, 0.5, 1.8));

  const auto b2 = std::dynamic_pointer_cast<IGradientFill>(TFillStyleList::GetDefaultBkFillStyle(2));
  const std::vector<TDrawingGradientStop> want2 = {
      TDrawingGradientStop::Create(
          ThemePhClr({Transform(TColorTransformType::Tint, 0.8), Transform(TColorTransformType::SatMod, 3)}),
          0),
      TDrawingGradientStop::Create(
          ThemePhClr({Transform(TColorTransformType::Shade, 0.3), Transform(TColorTransformType::SatMod, 2)}),
          1)};
  EXPECT_EQ(b2->GradientStops(), want2);
  // Style 2 centres its gradient, with 0.5 on all four sides.
  EXPECT_EQ(dynamic_cast<const TDrawingPathGradient*>(b2->GradientDef())->FillToRect.GetValue(),
            TDrawingRelativeRect::Create(0.5, 0.5, 0.5, 0.5));
}

TEST(TTheme, DefaultLineStyles) {
  struct Case {
    int index;
    std::vector<TColorTransform> transforms;
    int width;
  };
  // Widths are in EMU, 12700 to the point: 9525 is 0.75 points, 25400 is 2 and 38100 is 3. Only
  // the thinnest line alters the placeholder colour.
  const Case cases[] = {
      {0, {Transform(TColorTransformType::Shade, 0.95), Transform(TColorTransformType::SatMod, 1.05)}, 9525},
      {1, {}, 25400},
      {2, {}, 38100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const TLineStylePtr line = TLineStyleList::GetDefaultLineStyle(c.index);
    EXPECT_TRUE(line->Fill()->Equals(TSolidFill_Create(ThemePhClr(c.transforms)).get()));
    EXPECT_EQ(line->Width().GetValue(), c.width);
    EXPECT_EQ(line->PenAlign().GetValue(), TPenAlignment::Center);
    EXPECT_EQ(line->LineCap().GetValue(), TLineCap::Flat);
    EXPECT_EQ(line->CompoundLineType().GetValue(), TCompoundLineType::Single);
    EXPECT_EQ(line->Dashing().GetValue(), TLineDashing::Solid);
    // Join and arrows are left without a value, not set to a default, so a line that resolves
    // against the theme can tell that they are missing and choose its own fallback.
    EXPECT_FALSE(line->Join().has_value);
    EXPECT_FALSE(line->HeadArrow().has_value);
    EXPECT_FALSE(line->TailArrow().has_value);
    EXPECT_TRUE(TLineStyle_FExtra(*line).empty());
  }
  // Past the built-in styles the line has no fill and an explicit width of 0, while alignment and
  // dash have no value at all.
  const TLineStylePtr beyond = TLineStyleList::GetDefaultLineStyle(5);
  EXPECT_EQ(beyond->Fill()->FillStyleType(), TFillStyleType::NoFill);
  EXPECT_EQ(beyond->Width().GetValue(), 0);
  EXPECT_FALSE(beyond->PenAlign().has_value);
  EXPECT_FALSE(beyond->Dashing().has_value);
}

TEST(TTheme, FillListStandardRule) {
  struct Case {
    const char* what;
    std::vector<TFillStylePtr> items;
    bool background;
    bool standard;
  };
  const auto d = [](int i) { return TFillStyleList::GetDefaultFillStyle(i); };
  const auto bk = [](int i) { return TFillStyleList::GetDefaultBkFillStyle(i); };
  // A list passes if it has at most three items and each one is absent or equal to the default at
  // its own index. The fourth item fails by count although d(3) is the default for index 3. In the
  // last row d(0) equals bk(0), so the mismatch is found at index 1.
  const Case cases[] = {
      {"empty", {}, false, true},
      {"three defaults", {d(0), d(1), d(2)}, false, true},
      {"four items", {d(0), d(1), d(2), d(3)}, false, false},
      {"absent middle", {d(0), nullptr, d(2)}, false, true},
      {"swapped", {d(1), d(0)}, false, false},
      {"background defaults", {bk(0), bk(1), bk(2)}, true, true},
      {"fill defaults as background", {d(0), d(1)}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFillStyleList list;
    for (const TFillStylePtr& f : c.items) list.Add(f);
    // The flag selects the set of defaults to compare with; the list does not record which kind it
    // is.
    EXPECT_EQ(list.IsStandard(c.background), c.standard);
  }
}

TEST(TTheme, RealStylesReplaceThePlaceholder) {
  TFillStyleList fills;
  // Built-in style 1 is stored at list position 0; the call below uses the position in the list.
  fills.Add(TFillStyleList::GetDefaultFillStyle(1));
  const TDrawingColor accent = TDrawingColor::FromTheme(TThemeColor::Accent1);
  const auto real = std::dynamic_pointer_cast<IGradientFill>(fills.GetRealFillStyle(0, accent));
  ASSERT_NE(real, nullptr);
  // The accent takes the placeholder's place while the stop's two transforms, tint and saturation,
  // stay on it. Losing them would turn the gradient into one flat colour.
  EXPECT_EQ(real->GradientStops()[0].Color.Get_Theme(), TThemeColor::Accent1);
  EXPECT_EQ(real->GradientStops()[0].Color.GetColorTransform().size(), 2u);
  // The list holds one item, so position 1 throws. This method does not fall back on a built-in
  // style, so callers must check the count first.
  EXPECT_THROW(fills.GetRealFillStyle(1, accent), std::exception);

  TLineStyleList lines;
  lines.Add(TLineStyleList::GetDefaultLineStyle(0));
  // For lines the result is the fill of the line and not the line style, so width and dash have to
  // be read separately.
  const auto lineFill = std::dynamic_pointer_cast<ISolidFill>(lines.GetRealFillStyle(0, accent));
  ASSERT_NE(lineFill, nullptr);
  EXPECT_EQ(lineFill->Color().Get_Theme(), TThemeColor::Accent1);
}

}  // namespace
}  // namespace tabulon
