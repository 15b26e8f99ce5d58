// Cell formats, palette and theme colours through the workbook object.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/color_spaces.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// Starts each test with a new workbook and checks how formats and colours are stored and looked
// up. Formats are added or set by index and read back to see whether they were shared, changed in
// place or refused. Colours are matched against the palette and the theme, and a palette lookup
// that is given a list of used entries may also write the colour into a free one.
class XlsFileFormats : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(1); }
  // Declared before the workbook, so the culture is set before it is built and lasts until it is
  // destroyed.
  rtl::FormatSettingsScope culture_{apitest::EnUs()};
  TXlsFile xls;
};

TEST_F(XlsFileFormats, AnEqualFormatIsAddedOnce) {
  TTbnFormat f = xls.GetFormat(0);
  f.Format = u"0.000";
  f.Borders.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromIndex(10));
  const std::int32_t before = xls.Get_FormatCount();
  const std::int32_t first = xls.AddFormat(f);
  EXPECT_EQ(xls.AddFormat(f), first);
  EXPECT_EQ(xls.Get_FormatCount(), before + 1);
  EXPECT_EQ(xls.GetFormat(first).Format, u"0.000");
  // The default format itself is found, not added again.
  EXPECT_EQ(xls.AddFormat(xls.GetFormat(0)), 0);
}

TEST_F(XlsFileFormats, AnAutomaticColourOfTheWrongKindIsStoredAsItsOwnKind) {
  TTbnFormat f = xls.GetFormat(0);
  f.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  f.Format = u"0.0";
  // AddFormat changes the kind of colour only in what it stores; this copy shows that the caller's
  // format stays as it was.
  const TTbnFormat callers = f;
  const std::int32_t xf = xls.AddFormat(f);
  EXPECT_EQ(xls.GetFormat(xf).Font.Color, TExcelColor::FromAutomatic(TAutomaticColor::Font));
  EXPECT_EQ(f.Font.Color, callers.Font.Color);
  // Written either way, the same format is one XF.
  TTbnFormat fixed = f;
  fixed.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::Font);
  EXPECT_EQ(xls.AddFormat(fixed), xf);
}

TEST_F(XlsFileFormats, StyleFormatsAndCellFormatsDoNotMix) {
  TTbnFormat style = xls.GetFormat(0);
  style.IsStyle = true;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.AddFormat(style); }), 159);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetFormat(0, style); }), 160);
  // Indexes run from 0 to the format count less one, so the count itself and -1 both fail.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetFormat(xls.Get_FormatCount(), xls.GetFormat(0)); }), 5);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetFormat(-1, xls.GetFormat(0)); }), 5);
  TTbnFormat changed = xls.GetFormat(0);
  changed.Format = u"0.000";
  const std::int32_t xf = xls.AddFormat(changed);
  changed.Format = u"0.0000";
  xls.SetFormat(xf, changed);
  EXPECT_EQ(xls.GetFormatString(xf), u"0.0000");
}

TEST_F(XlsFileFormats, APaletteColourIsFoundAndAMissingOneTakesAFreeEntry) {
  const TUIColor tenth = xls.GetColorPalette(10);
  EXPECT_EQ(xls.NearestColorIndex(tenth), 10);
  EXPECT_TRUE(xls.PaletteContainsColor(tenth));

  const TUIColor odd = TUIColor::FromArgb(0x12, 0x34, 0x56);
  ASSERT_FALSE(xls.PaletteContainsColor(odd));
  const std::int32_t nearest = xls.NearestColorIndex(odd);
  EXPECT_NE(xls.GetColorPalette(nearest), odd);

  // Palette entries count from 1 to 56, so element 0 is spare. With the nearest entry marked as
  // used, the call below has to write the colour into another entry and mark that one in the list.
  std::vector<bool> used(57, false);
  used[nearest] = true;
  const std::int32_t placed = xls.NearestColorIndex(odd, used);
  EXPECT_GE(placed, 3);
  EXPECT_NE(placed, nearest);
  EXPECT_EQ(xls.GetColorPalette(placed), odd);
  EXPECT_TRUE(used[placed]);
  EXPECT_TRUE(used[1] && used[2]);
  EXPECT_GT(xls.GetColorPaletteVersion(), 0);
  // Now exact, the colour is found where it was written.
  EXPECT_EQ(xls.NearestColorIndex(odd), placed);

  // With every entry used, the closest one is given.
  std::vector<bool> full(57, true);
  EXPECT_EQ(xls.NearestColorIndex(TUIColor::FromArgb(0x13, 0x34, 0x56), full), placed);
}

TEST_F(XlsFileFormats, AThemeColourAndItsLighterShadeFitTheSameSlot) {
  const TUIColor accent = xls.GetColorTheme(TThemeColor::Accent2).ToColor(&xls);
  // Starts away from 0, so the check below proves that the call wrote it.
  double tint = 1;
  EXPECT_EQ(xls.NearestColorTheme(accent, tint), TThemeColor::Accent2);
  EXPECT_EQ(tint, 0);

  const THSLColor hsl = THSLColor::Create(accent);
  // Goes half the way to full lightness: 0.4 becomes 0.7. That corresponds to a tint of 0.5, and
  // the limits below leave room for rounding on the way through RGB.
  const TUIColor lighter = THSLColor::Create(hsl.Hue, hsl.Sat, hsl.Lum + (1 - hsl.Lum) / 2).ToColor();
  EXPECT_EQ(xls.NearestColorTheme(lighter, tint), TThemeColor::Accent2);
  EXPECT_GT(tint, 0.3);
  EXPECT_LT(tint, 0.7);
}

}  // namespace
}  // namespace tabulon
