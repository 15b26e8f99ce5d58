/*
 * Checks how a drawing colour becomes a concrete UI colour: a base value is found from RGB, a
 * preset, a system colour or the workbook's theme, and the colour's transforms are then applied in
 * order. Theme colours are looked up in a palette workbook whose entries the tests overwrite, and
 * an entry can carry transforms of its own. Further tests cover refused values and property reads,
 * the preset and system tables, comparison, and the replacing of a placeholder colour.
 */
#include "engine/styles/drawing_color.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/styles/drawing_color_tables.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

using testing::TPaletteWorkbook;

// Takes the colour by value, so the caller's one keeps its own transforms; the comparison test
// relies on this for plain and shaded.
TDrawingColor With(TDrawingColor c, TColorTransformType t, double v) {
  return c.AddTransform({TColorTransform::Create(t, v)});
}

TEST(TDrawingColor, TransformsResolveAsTheTableSays) {
  struct Case {
    TUIColor base;
    TColorTransformType type;
    double value;
    TUIColor want;
  };
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  const TUIColor black = TUIColor::FromArgb(0, 0, 0);
  // These hues make the results pass the end of the circle: 350 + 20 = 370 wraps to 0, and the
  // complement of 270 is 270 + 180 = 450, which wraps to 90.
  const THSLColor h350 = THSLColor::Create(350, 1, 0.5);
  const THSLColor h270 = THSLColor::Create(270, 1, 0.5);
  // Channel transforms work on linear light: adding 0.5 to a black green channel gives 0xBC, as
  // linear 0.5 is about 0.735 in sRGB and 0.735 * 255 rounds to 188. Alpha is plain and clamped:
  // 200 times 2 stops at 255, 255 with offset -1 stops at 0, and 0.5 * 255 = 127.5 becomes 128.
  // LumMod 0.75 takes red from lightness 0.5 to 0.375, so the channel is 0.75 * 255, or 0xBF.
  const Case cases[] = {
      {red, TColorTransformType::LumMod, 0.75, TUIColor::FromArgb(0xBF, 0, 0)},
      {black, TColorTransformType::Tint, 0.5, TUIColor::FromArgb(0xBC, 0xBC, 0xBC)},  // linear, not 80
      {TUIColor::FromArgb(0xFF, 0xFF, 0xFF), TColorTransformType::Shade, 0.5,
       TUIColor::FromArgb(0xBC, 0xBC, 0xBC)},
      {h350.ToColor(), TColorTransformType::HueOff, 20, THSLColor::Create(0, 1, 0.5).ToColor()},
      {h270.ToColor(), TColorTransformType::Comp, 0, THSLColor::Create(90, 1, 0.5).ToColor()},
      {red, TColorTransformType::Inv, 0, TUIColor::FromArgb(0, 255, 255)},
      {red, TColorTransformType::Gray, 0, TUIColor::FromArgb(128, 128, 128)},
      {TUIColor::FromArgb(200, 1, 2, 3), TColorTransformType::AlphaMod, 2, TUIColor::FromArgb(255, 1, 2, 3)},
      {TUIColor::FromArgb(255, 1, 2, 3), TColorTransformType::AlphaOff, -1, TUIColor::FromArgb(0, 1, 2, 3)},
      {TUIColor::FromArgb(255, 1, 2, 3), TColorTransformType::Alpha, 0.5, TUIColor::FromArgb(128, 1, 2, 3)},
      {black, TColorTransformType::Red, 1, TUIColor::FromArgb(255, 0, 0)},
      {black, TColorTransformType::GreenOff, 0.5, TUIColor::FromArgb(0, 0xBC, 0)},
      {TUIColor::FromArgb(0, 0, 255), TColorTransformType::BlueMod, 0.5, TUIColor::FromArgb(0, 0, 0xBC)},
      {TUIColor::FromArgb(128, 128, 128), TColorTransformType::Gamma, 0,
       TUIColor::FromArgb(0xBC, 0xBC, 0xBC)},
      {TUIColor::FromArgb(0xBC, 0xBC, 0xBC), TColorTransformType::InvGamma, 0,
       TUIColor::FromArgb(128, 128, 128)},
  };
  for (const Case& c : cases) {
    // The check below is one source line for the whole table, so the trace is what names the
    // failing transform.
    SCOPED_TRACE(U8(TColorTransformTypeName(c.type)));
    EXPECT_EQ(TColorTransform::Create(c.type, c.value).Transform(c.base).Value(), c.want.Value());
  }
}

TEST(TDrawingColor, RgbIsOpaqueUntilAnAlphaTransform) {
  const TDrawingColor c =
      TDrawingColor::Create(TDrawingColorType::RGB, {}, {}, 0x00112233, TPresetColor::None,
                            TSystemColor::None, TThemeColor::None, {});
  // The top byte of 0x00112233 is zero, yet the result is opaque: that byte is not read as alpha.
  EXPECT_EQ(c.ToColor(nullptr), TUIColor::FromArgb(0x11, 0x22, 0x33));
  EXPECT_EQ(TDrawingColor::Get_Transparent().ToColor(nullptr).A(), 0);
  EXPECT_EQ(With(TDrawingColor::FromRgb(255, 0, 0), TColorTransformType::LumMod, 0.75).ToColor(nullptr),
            TUIColor::FromArgb(0xBF, 0, 0));
}

TEST(TDrawingColor, ThemeColorsResolveThroughTheWorkbook) {
  TPaletteWorkbook wb;
  // lt1 of the default theme is the system colour window.
  EXPECT_EQ(TDrawingColor::FromTheme(TThemeColor::Light1).ToColor(&wb), TUISystemColors::Window());
  wb.theme[4] = With(TDrawingColor::FromRgb(255, 0, 0), TColorTransformType::LumMod, 0.75);
  // The scheme entry's own transforms first, then the colour's.
  const TDrawingColor accent =
      With(TDrawingColor::FromTheme(TThemeColor::Accent1), TColorTransformType::Alpha, 0);
  // Entry 4 serves Accent1. Its LumMod turns 255 into 0xBF, then the outer Alpha of 0 makes the
  // colour transparent while the red channel stays.
  EXPECT_EQ(accent.ToColor(&wb), TUIColor::FromArgb(0, 0xBF, 0, 0));
  // Entry 5 serves Accent2. An entry that points to another theme colour is refused, so a lookup
  // goes one level deep and cannot run in a circle.
  wb.theme[5] = TDrawingColor::FromTheme(TThemeColor::Accent1);
  try {
    TDrawingColor::FromTheme(TThemeColor::Accent2).ToColor(&wb);
    // FAIL records the failure and returns from the test by default; it does not throw, so the
    // catch below cannot take it for the expected exception.
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(U8(e.Message()), "Tabulon: Internal Error.");
  }
  // Without a workbook there is no theme to ask, and the answer is the empty colour, not an
  // exception.
  EXPECT_TRUE(TDrawingColor::FromTheme(TThemeColor::Accent1).ToColor(nullptr).IsEmpty());
}

TEST(TDrawingColor, InvalidKindsAndWrongReadsRaise) {
  // The unary plus turns each captureless lambda into a plain function pointer, which gives the
  // list one element type. The value 141 lies just past yellowGreen at 140.
  for (auto make : {+[] { return TDrawingColor::FromPreset(TPresetColor::None); },
                    +[] { return TDrawingColor::FromPreset(static_cast<TPresetColor>(141)); }}) {
    // The value is refused when the colour is built, before it is resolved.
    try {
      make();
      FAIL();
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 163);
      EXPECT_NE(U8(e.Message()).find("TExcelColor.Preset"), std::string::npos);
    }
  }
  EXPECT_THROW(TDrawingColor::FromSystem(TSystemColor::None), ETabulonCoreException);
  try {
    TDrawingColor::FromRgb(1, 2, 3).Get_Theme();
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 161);
    EXPECT_EQ(
        U8(e.Message()),
        "Cannot read property \"TDrawingColor.Theme\". The class contains a color of type \"RGB\" and the "
        "property \"TDrawingColor.Theme\" is only valid when ColorType is of kind \"Theme\".");
  }
}

TEST(TDrawingColor, PresetAndSystemTables) {
  // The enum value doubles as the index into the preset table, so the two must keep the same
  // order: 114 is red by name in the table and by colour in the lookup.
  EXPECT_EQ(TDrawingColor::GetPresetColor(static_cast<TPresetColor>(8)), TUIColor::FromArgb(0, 0, 0));
  EXPECT_EQ(U8(kPresetColors[114].Name), "red");
  EXPECT_EQ(TDrawingColor::GetPresetColor(static_cast<TPresetColor>(114)), TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(TDrawingColor::GetPresetColor(static_cast<TPresetColor>(137)), TUIColor::FromArgb(255, 255, 255));
  EXPECT_EQ(U8(kPresetColors[140].Name), "yellowGreen");
  // dkGray is lighter than gray.
  EXPECT_EQ(TDrawingColor::FromPreset(static_cast<TPresetColor>(28)).ToColor(nullptr),
            TUIColor::FromArgb(0xA9, 0xA9, 0xA9));
  EXPECT_TRUE(TDrawingColor::GetPresetColor(TPresetColor::None).IsEmpty());
  // The later of two presets with one colour wins: cyan over aqua, magenta over fuchsia.
  EXPECT_EQ(U8(kPresetColors[static_cast<int>(TDrawingColor::GetPresetColor(TUIColor::FromArgb(0, 255, 255)))]
                   .Name),
            "cyan");
  EXPECT_EQ(U8(kPresetColors[static_cast<int>(TDrawingColor::GetPresetColor(TUIColor::FromArgb(255, 0, 255)))]
                   .Name),
            "magenta");
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::Empty()), TPresetColor::None);

  EXPECT_EQ(TDrawingColor::GetSystemColor(TSystemColor::HotLight), TUISystemColors::ControlLightLight());
  EXPECT_TRUE(TDrawingColor::GetSystemColor(TSystemColor::None).IsEmpty());
  EXPECT_EQ(U8(TDrawingColor::GetSystemColorName(TSystemColor::ScrollBar)), "scrollbar");
  // Not every system colour has a number: InfoText answers -1, which a writer must tell apart from
  // a real number.
  EXPECT_EQ(TDrawingColor::SysColorToBiff8(TSystemColor::InfoBk), 80);
  EXPECT_EQ(TDrawingColor::SysColorToBiff8(TSystemColor::InfoText), -1);
  EXPECT_EQ(TDrawingColor::SysColorFromBiff8(74), TDrawingColor::Get_Transparent());
  const TDrawingColor from72 = TDrawingColor::SysColorFromBiff8(72);
  EXPECT_EQ(from72.Get_System(), TSystemColor::WindowText);
  // Reading and writing are not inverse: 72 reads as WindowText, but WindowText is written as 64.
  EXPECT_EQ(TDrawingColor::SysColorToBiff8(from72.Get_System()), 64);
}

TEST(TDrawingColor, ComparisonAndPlaceholder) {
  const TDrawingColor plain = TDrawingColor::FromRgb(1, 2, 3);
  const TDrawingColor shaded = With(plain, TColorTransformType::Shade, 0.5);
  EXPECT_FALSE(plain == shaded);
  // The colour without transforms sorts before the same colour with one. The hash below does not
  // tell them apart, which is allowed as equality does.
  EXPECT_LT(plain.CompareTo(shaded), 0);
  EXPECT_EQ(plain.GetHashCode(), shaded.GetHashCode());
  // FromColor drops the alpha of 0 and adds no transform for it, so the result equals the opaque
  // colour.
  EXPECT_EQ(TDrawingColor::FromColor(TUIColor::FromArgb(0, 1, 2, 3)), plain);

  // A theme colour of None plays the placeholder here; it may carry transforms of its own.
  const TDrawingColor phClr =
      With(TDrawingColor::FromTheme(TThemeColor::None), TColorTransformType::Shade, 0.5);
  const TDrawingColor accent =
      With(TDrawingColor::FromTheme(TThemeColor::Accent1), TColorTransformType::LumMod, 0.75);
  // The base comes from the replacement, and the placeholder's transforms are put after the
  // replacement's own. The order matters because they are applied in turn: LumMod first, then
  // Shade.
  const TDrawingColor replaced = phClr.ReplacePhClr(accent);
  const auto t = replaced.GetColorTransform();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].TransformType, TColorTransformType::LumMod);
  EXPECT_EQ(t[1].TransformType, TColorTransformType::Shade);
  EXPECT_EQ(replaced.Get_Theme(), TThemeColor::Accent1);
  // A colour that is not a placeholder comes back unchanged.
  EXPECT_EQ(accent.ReplacePhClr(plain), accent);
  EXPECT_EQ(TDrawingColor::FromTheme(TThemeColor::None).ReplacePhClr(plain), plain);
}

}  // namespace
}  // namespace tabulon
