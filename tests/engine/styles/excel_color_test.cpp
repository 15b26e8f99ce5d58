/*
 * Checks how TExcelColor values are built, read, resolved to screen colours, turned into palette
 * indexes, compared and copied. TPaletteWorkbook supplies the palette and theme that indexed and
 * theme colours need, and counts nearest-colour searches so the cache can be observed. Two
 * numberings meet here: palette entries run from 1 to 56, and their BIFF8 indexes are 7 higher, so
 * entry 3, red, is BIFF8 index 10. Many expectations also fix what happens with a null workbook,
 * where there is no palette or theme to consult.
 */
#include "engine/core/excel_color.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/color_index_cache.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

using testing::TPaletteWorkbook;

// Reads each index and writes it back. Indexes 8 to 63 are palette entries 1 to 56, and 0 to 7
// read as entries 1 to 8, so 0 and 8 both give entry 1 yet each must be saved as the number it
// came from.
TEST(TExcelColor, Biff8IndexesReadAndWriteBack) {
  TPaletteWorkbook wb;
  struct Case {
    std::int64_t biff8;
    TColorType type;
    std::int32_t index;  // Get_Index for palette colours
    TAutomaticColor automatic;
    std::int32_t saved;  // GetBiff8ColorIndex with default kind None
  };
  // In the 0x8040 row the top bit is dropped, leaving 0x40, which is 64. In the last row 200 has
  // no automatic kind of its own, so it is saved as 0x7FFF and the number read is lost.
  const Case cases[] = {
      {0, TColorType::Indexed, 1, {}, 0},
      {7, TColorType::Indexed, 8, {}, 7},
      {8, TColorType::Indexed, 1, {}, 8},
      {63, TColorType::Indexed, 56, {}, 63},
      {64, TColorType::Automatic, 0, TAutomaticColor::DefaultForeground, 64},
      {0x8040, TColorType::Automatic, 0, TAutomaticColor::DefaultForeground, 64},  // only 15 bits count
      {65, TColorType::Automatic, 0, TAutomaticColor::DefaultBackground, 65},
      {77, TColorType::Automatic, 0, TAutomaticColor::ChartForeground, 77},
      {78, TColorType::Automatic, 0, TAutomaticColor::ChartBackground, 78},
      {79, TColorType::Automatic, 0, TAutomaticColor::ChartNeutral, 79},
      {81, TColorType::Automatic, 0, TAutomaticColor::TooltipText, 81},
      {127, TColorType::Automatic, 0, TAutomaticColor::Index127, 127},
      {0x7FFF, TColorType::Automatic, 0, TAutomaticColor::Font, 0x7FFF},
      {200, TColorType::Automatic, 0, TAutomaticColor::None, 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.biff8);
    const TExcelColor x = TExcelColor::FromBiff8ColorIndex(c.biff8);
    ASSERT_EQ(x.ColorType(), c.type);
    // Each getter raises for a colour of another kind, so only the matching one may be called.
    if (c.type == TColorType::Indexed) {
      EXPECT_EQ(x.Get_Index(), c.index);
    } else {
      EXPECT_EQ(x.Get_AutomaticFillType(), c.automatic);
    }
    EXPECT_EQ(x.GetBiff8ColorIndex(&wb, TAutomaticColor::None), c.saved);
  }
}

// Only 1 to 56 are palette entries. With the offset of 7, 57 and 58 become 64 and 65, the default
// foreground and background, which is why they get those kinds while 0 and -3 get none. The raw
// index is kept as given in each case.
TEST(TExcelColor, FromIndexOutsideThePaletteIsAutomatic) {
  struct Case {
    std::int32_t index;
    TAutomaticColor kind;
  };
  const Case cases[] = {{0, TAutomaticColor::None},
                        {57, TAutomaticColor::DefaultForeground},
                        {58, TAutomaticColor::DefaultBackground},
                        {-3, TAutomaticColor::None}};
  for (const Case& c : cases) {
    const TExcelColor x = TExcelColor::FromIndex(c.index);
    EXPECT_TRUE(x.IsAutomatic());
    EXPECT_EQ(x.Get_AutomaticFillType(), c.kind);
    EXPECT_EQ(x.RawIndex(), c.index);
  }
  EXPECT_EQ(TExcelColor::FromIndex(56).Get_Index(), 56);
}

// Tints are limited to -1 to 1 without an error, but a theme slot outside 0 to 11 raises.
TEST(TExcelColor, TintIsClampedAndThemeSlotChecked) {
  EXPECT_EQ(TExcelColor::FromArgb(0, 1.5).Tint(), 1);
  EXPECT_EQ(TExcelColor::FromArgb(0, -3).Tint(), -1);
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::FollowedHyperLink).Get_Theme(),
            TThemeColor::FollowedHyperLink);
  for (std::int32_t slot : {-1, 12, -2}) {
    try {
      TExcelColor::FromTheme(static_cast<TThemeColor>(slot));
      // Reached only when nothing was raised; it also ends the test, so later slots aren't tried.
      FAIL() << slot;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 163);
      EXPECT_EQ(
          U8(e.Message()),
          "The value is invalid for TExcelColor.Theme. It must be a member of the enumeration, and not be "
          "\"None\".");
    }
  }
}

// A getter must raise rather than convert, and the message has to name both the kind held and the
// kind the property needs.
TEST(TExcelColor, ReadingAnotherKindRaises) {
  try {
    TExcelColor::FromTheme(TThemeColor::Accent1).Get_RGB();
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 161);
    EXPECT_EQ(
        U8(e.Message()),
        "Cannot read property \"TExcelColor.RGB\". The class contains a color of type \"Theme\" and the "
        "property \"TExcelColor.RGB\" is only valid when ColorType is of kind \"RGB\".");
  }
  EXPECT_THROW(TExcelColor::Automatic().Get_Index(), ETabulonCoreException);
  EXPECT_THROW(TExcelColor::FromIndex(3).Get_Theme(), ETabulonCoreException);
  EXPECT_THROW(TExcelColor::FromIndex(3).Get_AutomaticFillType(), ETabulonCoreException);
  EXPECT_EQ(TColorTypeRTTI(4), u"");
}

// The default layout has the kind in byte 0, a signed 16-bit tint at 2 and the value from byte 4,
// low byte first for numbers. For RGB the value is red, green, blue and alpha in that order.
TEST(TExcelColor, FromBiff8ExtendedColor) {
  const std::vector<std::uint8_t> rgb = {0x02, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0xFF};
  const TExcelColor c = TExcelColor::FromBiff8(rgb);
  EXPECT_EQ(c.Get_RGB(), 0xFF102030);
  EXPECT_EQ(c.Tint(), 0);
  // Theme 4 with tint -0x4000 / 32767.
  const std::vector<std::uint8_t> theme = {0x03, 0x00, 0x00, 0xC0, 0x04, 0x00, 0x00, 0x00};
  const TExcelColor t = TExcelColor::FromBiff8(theme);
  EXPECT_EQ(t.Get_Theme(), TThemeColor::Accent1);
  EXPECT_DOUBLE_EQ(t.Tint(), -16384 / 32767.0);
  // A palette index ignores the tint; the minimum 16-bit tint is clamped to -1.
  const std::vector<std::uint8_t> indexed = {0x01, 0x00, 0x00, 0x80, 0x0A, 0x00, 0x00, 0x00};
  const TExcelColor i = TExcelColor::FromBiff8(indexed);
  EXPECT_EQ(i.Get_Index(), 3);
  EXPECT_EQ(i.Tint(), 0);
  // An unknown kind gives the plain automatic colour, so neither its tint nor its value may leak
  // into the result.
  const std::vector<std::uint8_t> other = {0x07, 0x00, 0x00, 0x80, 0x0A, 0x00, 0x00, 0x00};
  EXPECT_EQ(TExcelColor::FromBiff8(other), TExcelColor::Automatic());
  // Six bytes end inside the value, which must raise instead of reading past the span.
  EXPECT_THROW(TExcelColor::FromBiff8(std::span(rgb).first(6)), rtl::ERangeError);
}

// Follows each kind to its source: the palette, the colour itself, the theme, or a system colour
// for automatic kinds.
TEST(TExcelColor, ToColorResolvesAgainstTheWorkbook) {
  TPaletteWorkbook wb;
  const TUIColor orange = TUIColor::FromArgb(255, 128, 0);
  EXPECT_EQ(TExcelColor::FromIndex(3).ToColor(&wb), TUIColor::FromArgb(255, 0, 0));
  // The top byte of 0 is not taken as transparency; the result equals the colour made from the
  // three channels alone.
  EXPECT_EQ(TExcelColor::FromArgb(0x00102030).ToColor(&wb), TUIColor::FromArgb(0x10, 0x20, 0x30));
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Accent1).ToColor(&wb), TUIColor::FromArgb(0x4F, 0x81, 0xBD));
  // The theme's dark 1 is a system colour.
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Dark1).ToColor(&wb), TUISystemColors::WindowText());
  // Without a workbook theme and palette colours are empty even with an automatic colour given.
  EXPECT_TRUE(TExcelColor::FromTheme(TThemeColor::Accent1).ToColor(nullptr, orange).IsEmpty());
  EXPECT_TRUE(TExcelColor::FromIndex(3).ToColor(nullptr, orange).IsEmpty());
  // Automatic colours take the given colour, tinted, or their system colour.
  EXPECT_EQ(TExcelColor::Automatic().ToColor(nullptr, orange), orange);
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::Font).ToColor(nullptr),
            TUISystemColors::WindowText());
  // With no kind and no given colour the result is black, not empty.
  EXPECT_EQ(TExcelColor::Automatic().ToColor(nullptr), TUIColor::FromArgb(0, 0, 0));
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::TooltipText).ToColor(nullptr),
            TUISystemColors::InfoText());
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::Index127).ToColor(nullptr),
            TUISystemColors::WindowFrame());
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::ChartNeutral).ToColor(nullptr),
            TUIColor::FromArgb(0, 0, 0));
}

// A negative tint t multiplies the luminance by 1 + t, and a positive one moves it towards 1 by
// that fraction. Red at 0.5 goes from luminance 0.5 to 0.75, which lifts its zero channels to 128.
TEST(TExcelColor, TintsGoThroughHsl) {
  struct Case {
    TUIColor color;
    double tint;
    TUIColor want;
  };
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  const Case cases[] = {
      {red, -0.25, TUIColor::FromArgb(191, 0, 0)},  // luminance 0.5 -> 0.375
      {red, 0.5, TUIColor::FromArgb(255, 128, 128)},
      {TUIColor::FromArgb(0x4F, 0x81, 0xBD), -1, TUIColor::FromArgb(0, 0, 0)},
      {TUIColor::FromArgb(0x4F, 0x81, 0xBD), 1, TUIColor::FromArgb(255, 255, 255)},
      {TUIColor::FromArgb(0x80, 0x80, 0x80), 0.5, TUIColor::FromArgb(0xC0, 0xC0, 0xC0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint);
    // The colour made here only carries the tint; its own value of 0 plays no part, as the base
    // colour is the argument.
    EXPECT_EQ(TExcelColor::FromArgb(0, c.tint).ApplyTint(c.color), c.want);
  }
  // A tint of 0 keeps the colour bit for bit, alpha included.
  const TUIColor translucent = TUIColor::FromArgb(0x40, 1, 2, 3);
  EXPECT_EQ(TExcelColor::FromArgb(0).ApplyTint(translucent), translucent);
  TPaletteWorkbook wb;
  // The same tint as in the first case, now applied to a palette entry on the way through ToColor.
  EXPECT_EQ(TExcelColor::FromIndex(3, -0.25).ToColor(&wb), TUIColor::FromArgb(191, 0, 0));
}

// Results are BIFF8 indexes, so 10, 12 and 16 stand for palette entries 3, 5 and 9.
TEST(TExcelColor, Biff8IndexOfRgbAndThemeIsTheNearestEntry) {
  TPaletteWorkbook wb;
  EXPECT_EQ(TExcelColor::FromArgb(0xFF0000).GetBiff8ColorIndex(&wb, TAutomaticColor::None), 10);
  // An almost-red goes to red, not to a grey or another hue.
  EXPECT_EQ(TExcelColor::FromArgb(250, 5, 5, 0).GetBiff8ColorIndex(&wb, TAutomaticColor::None), 10);
  // Tinted before the search: red darkened by half is dark red (index 16, 0x800000).
  EXPECT_EQ(TExcelColor::FromArgb(255, 0, 0, -0.5).GetBiff8ColorIndex(&wb, TAutomaticColor::None), 16);
  EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::HyperLink).GetBiff8ColorIndex(&wb, TAutomaticColor::None),
            12);
  // The kind passed in is used only when the automatic colour has none of its own, so Font below
  // keeps 0x7FFF in spite of the default given.
  EXPECT_EQ(TExcelColor::Automatic().GetBiff8ColorIndex(&wb, TAutomaticColor::DefaultBackground), 65);
  EXPECT_EQ(TExcelColor::Automatic().GetBiff8ColorIndex(&wb, TAutomaticColor::None), 0x7FFF);
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::Font)
                .GetBiff8ColorIndex(&wb, TAutomaticColor::DefaultForeground),
            0x7FFF);
  // With no palette to search the result is this fixed value, which is not a palette index.
  EXPECT_EQ(TExcelColor::FromArgb(0xFF0000).GetBiff8ColorIndex(nullptr, TAutomaticColor::None), 0x00FFFFFF);
}

// Here palette entries count from 0, so entry 1 is 0 and red, entry 3, is 2. Automatic colours
// give 0xFF, and without a workbook an RGB colour falls back to 0.
TEST(TExcelColor, PocketExcelIndex) {
  TPaletteWorkbook wb;
  EXPECT_EQ(TExcelColor::FromIndex(1).GetPxlColorIndex(&wb), 0);
  EXPECT_EQ(TExcelColor::FromAutomatic(TAutomaticColor::Font).GetPxlColorIndex(&wb), 0xFF);
  EXPECT_EQ(TExcelColor::FromArgb(0xFF0000).GetPxlColorIndex(&wb), 2);
  EXPECT_EQ(TExcelColor::FromArgb(0xFF0000).GetPxlColorIndex(nullptr), 0);
}

// The search counter shows when the cache was used: it stays the same on a hit and goes up by one
// on each miss. A cached result may be reused only while the colour, the palette and the resolved
// theme value are unchanged.
TEST(TExcelColor, CacheSkipsTheSearchOnlyForExactEntries) {
  TPaletteWorkbook wb;
  TColorIndexCache cache{};
  // A zero-filled cache must not count as holding the automatic colour, which is itself
  // zero-filled.
  EXPECT_FALSE(TColorIndexCache::ColorIsValid(cache, TExcelColor::Automatic(), &wb));
  const TExcelColor red = TExcelColor::FromArgb(0xFF0000);
  EXPECT_EQ(red.GetBiff8ColorIndex(&wb, TAutomaticColor::None, cache), 10);
  EXPECT_EQ(wb.searches, 1);
  EXPECT_EQ(red.GetBiff8ColorIndex(&wb, TAutomaticColor::None, cache), 10);
  EXPECT_EQ(wb.searches, 1);
  // Another colour, or a palette change, invalidates the entry.
  EXPECT_FALSE(TColorIndexCache::ColorIsValid(cache, TExcelColor::FromArgb(0xFF0001), &wb));
  // Entry 20 has nothing to do with red, and the answer stays 10, but any palette change could
  // alter which entry is nearest, so the search has to run again.
  wb.SetColor(20, TUIColor::FromArgb(1, 2, 3));
  EXPECT_EQ(red.GetBiff8ColorIndex(&wb, TAutomaticColor::None, cache), 10);
  EXPECT_EQ(wb.searches, 2);
  // A colour that is not exactly a palette entry is searched every time.
  TColorIndexCache near{};
  const TExcelColor almost = TExcelColor::FromArgb(0xFE0000);
  // Two calls with the same colour and cache add two searches, taking the count from 2 to 4.
  almost.GetBiff8ColorIndex(&wb, TAutomaticColor::None, near);
  almost.GetBiff8ColorIndex(&wb, TAutomaticColor::None, near);
  EXPECT_EQ(wb.searches, 4);
  // A theme colour whose scheme entry changed is searched again.
  TColorIndexCache themed{};
  const TExcelColor link = TExcelColor::FromTheme(TThemeColor::HyperLink);
  EXPECT_EQ(link.GetBiff8ColorIndex(&wb, TAutomaticColor::None, themed), 12);
  EXPECT_TRUE(TColorIndexCache::ColorIsValid(themed, link, &wb));
  // Entry 10 of the scheme is the one behind HyperLink. The colour object itself doesn't change,
  // so comparing only the theme slot would leave a stale index in use.
  wb.theme[10] = TDrawingColor::FromRgb(0, 0, 0xFE);
  EXPECT_FALSE(TColorIndexCache::ColorIsValid(themed, link, &wb));
}

// Checks that equal colours have equal hashes, both for normal equality and for the variant that
// treats automatic kinds as one.
TEST(TExcelColor, EqualityAndHashLaws) {
  // The two differ only in their top byte, which counts for equality although ToColor ignores a
  // zero there.
  EXPECT_NE(TExcelColor::FromArgb(0x00FF0000), TExcelColor::FromArgb(static_cast<std::int32_t>(0xFFFF0000)));
  // Tints this close, 1e-10 apart, count as equal, so the hash must not depend on the digits that
  // equality ignores.
  EXPECT_EQ(TExcelColor::FromArgb(0xFF, 0.123456789), TExcelColor::FromArgb(0xFF, 0.1234567891));
  EXPECT_EQ(TExcelColor::FromArgb(0xFF, 0.123456789).GetHashCode(),
            TExcelColor::FromArgb(0xFF, 0.1234567891).GetHashCode());
  const TExcelColor font = TExcelColor::FromAutomatic(TAutomaticColor::Font);
  const TExcelColor fg = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  EXPECT_NE(font, fg);
  EXPECT_TRUE(font.EqualsAutomaticIsSame(fg));
  // As the variant makes all automatic kinds equal, they must share one hash, here a constant.
  EXPECT_EQ(font.GetHashCodeAutomaticIsSame(), 6473);
  EXPECT_EQ(fg.GetHashCodeAutomaticIsSame(), 6473);
  // Tried from both sides, since the automatic shortcut must not make the comparison one-sided.
  EXPECT_FALSE(font.EqualsAutomaticIsSame(TExcelColor::FromArgb(0)));
  EXPECT_FALSE(TExcelColor::FromArgb(0).EqualsAutomaticIsSame(font));
  // The zero-filled colour is the automatic colour.
  EXPECT_EQ(TExcelColor(), TExcelColor::Automatic());
  // Automatic colours sort before RGB ones, and palette colours sort by index among themselves.
  EXPECT_LT(TExcelColor::Automatic().CompareTo(TExcelColor::FromArgb(0)), 0);
  EXPECT_LT(TExcelColor::FromIndex(2).CompareTo(TExcelColor::FromIndex(3)), 0);
}

// An indexed colour stays indexed when its entry looks the same in both workbooks. Once the source
// entry becomes (9, 8, 7) and the destination's does not, keeping index 5 would change the look,
// so the copy becomes the RGB colour 0xFF090807. RGB colours don't depend on a palette and are
// copied as they are.
TEST(TExcelColor, CopyKeepsTheLookAcrossWorkbooks) {
  TPaletteWorkbook source, dest;
  const TExcelColor c = TExcelColor::FromIndex(5);
  EXPECT_EQ(c.Copy(&source, &dest), c);
  source.SetColor(5, TUIColor::FromArgb(9, 8, 7));
  const TExcelColor moved = c.Copy(&source, &dest);
  EXPECT_EQ(moved.Get_RGB(), 0xFF090807);
  EXPECT_EQ(TExcelColor::FromArgb(3).Copy(&source, &dest), TExcelColor::FromArgb(3));
}

}  // namespace
}  // namespace tabulon
