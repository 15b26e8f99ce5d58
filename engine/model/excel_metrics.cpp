/*
 * Turns font measurements into the factors that scale columns and rows. The width of the digit 0
 * is the base: both column factors divide by it, so they go through GetFont0Width, which answers
 * from a shortcut, from the entry cached in the row and column size object, or by measuring. Row
 * heights come from a table, a shortcut or a measured font height, and never touch that cache. The
 * two DEFCOLWIDTH conversions are plain arithmetic and need no font.
 */
#include "engine/model/excel_metrics.h"

#include <memory>

#include "engine/core/client_anchor.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_font.h"
#include "engine/core/tbn_strings.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/styles/font_records.h"

namespace tabulon {

namespace {

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Char_ToUpperInvariant(a[i]) != Char_ToUpperInvariant(b[i])) return false;
  return true;
}

std::unique_ptr<TUIFont> PlatformFont(const TTbnFont& font) {
  return TExcelFont::CreateFont(font.Name, TExcelFont::ConvertFontStyle(font), font.Size20 / 20.0);
}

}  // namespace

TCachedFontWidth TCachedFontWidth::Create(const TTbnFont& font, std::int32_t screenScaling, double font0Width,
                                          double scaledFont0Width) {
  TCachedFontWidth c;
  c.Font0Width = font0Width;
  c.ScaledFont0Width = scaledFont0Width;
  c.FontName = font.Name;
  c.FontSize20 = font.Size20;
  c.FontStyle = font.Style;
  c.ScreenScaling = screenScaling;
  return c;
}

// The scaling is part of the key because ScaledFont0Width depends on it, although Font0Width does
// not. An entry never filled has scaling 0, so it matches no real scaling and forces a
// measurement.
bool TCachedFontWidth::IsFont(const TTbnFont& font, std::int32_t screenScaling) const {
  return SameNameIgnoringCase(font.Name, FontName) && font.Size20 == FontSize20 && font.Style == FontStyle &&
         screenScaling == ScreenScaling;
}

double TExcelMetrics::GetFont0Width(IRowColSize& rowColSize, bool useScreenScaling) {
  const std::int32_t screenScaling = rowColSize.Get_ScreenScaling();
  const double scale = useScreenScaling ? screenScaling / 100.0 : 1.0;
  TTbnFont font;
  rowColSize.Get_GetDefaultFont(font);
  // The fixed 7 holds only for the regular style with no scaling in effect: either the caller did
  // not ask for it or it stands at 100 %.
  if (scale == 1.0 && font.Style == 0 &&
      ((SameNameIgnoringCase(font.Name, u"ARIAL") && font.Size20 == 200) ||
       (SameNameIgnoringCase(font.Name, u"CALIBRI") && font.Size20 == 220)))
    return 7 * scale;

  // Called for its effect alone and before the cache is looked at, so that a missing factory shows
  // up whether or not the width is already cached.
  static_cast<void>(TGraphicsFactory::GraphicsFactory());
  TCachedFontWidth cache;
  rowColSize.GetCachedFont0(cache);
  if (!cache.IsFont(font, screenScaling)) {
    // 100 % is 96 dpi, so a scaling of 125 gives 120 dpi.
    const std::int32_t dpi = static_cast<std::int32_t>(TbnMath::Round(screenScaling * 0.96));
    const std::unique_ptr<TUIFont> uiFont = PlatformFont(font);
    const double font0Width = TbnMath::Round(uiFont->GetWidth(u"0", 96, true));
    const double scaled = dpi == 96 ? font0Width : TbnMath::Round(uiFont->GetWidth(u"0", dpi, true));
    // Both widths are stored together, so a later call with the other useScreenScaling value needs
    // no new measurement.
    cache = TCachedFontWidth::Create(font, screenScaling, font0Width, scaled);
    rowColSize.SetCachedFont0(cache);
  }
  return useScreenScaling ? cache.ScaledFont0Width : cache.Font0Width;
}

double TExcelMetrics::FmlaMult(IRowColSize& rowColSize) {
  return rowColSize.Get_ShowFormulaText() ? 0.5 : 1.0;
}

// With a digit 7 pixels wide this is 256 / 7, about 36.57 units per pixel, and half of that while
// formulas are shown.
double TExcelMetrics::ColMult(IRowColSize& rowColSize) {
  return 256 * FmlaMult(rowColSize) / GetFont0Width(rowColSize, false);
}

// The 7 cancels a digit width of 7, leaving 33.358 times the correction; wider digits make the
// factor smaller.
double TExcelMetrics::ColMultDisplay(IRowColSize& rowColSize) {
  return rowColSize.Get_WidthCorrection() * FmlaMult(rowColSize) * 33.358 * 7 /
         GetFont0Width(rowColSize, false);
}

double TExcelMetrics::RowMultDisplay(IRowColSize& rowColSize) {
  return rowColSize.Get_HeightCorrection() * 14.83;
}

std::int32_t TExcelMetrics::GetRowHeightInPixels(const TTbnFont& font) {
  if (font.Size20 < 160) {
    // A negative size is below any size the table knows: the smallest row.
    if (font.Size20 < 0) return 105;
    static constexpr std::int32_t kSmall[] = {105, 105, 105, 120, 135, 165, 165, 180, 180};
    // The index is the size in whole points. Sizes just under 160 round up to 8 (159 / 20 = 7.95),
    // which is why the table has nine entries.
    return kSmall[static_cast<std::int32_t>(TbnMath::Round(font.Size20 / 20.0))];
  }
  if (font.Size20 == 200 && font.Style == 0 &&
      (SameNameIgnoringCase(font.Name, u"ARIAL") || SameNameIgnoringCase(font.Name, u"TIMES NEW ROMAN")))
    return 255;
  const std::unique_ptr<TUIFont> uiFont = PlatformFont(font);
  // The fraction is cut, not rounded: a measured height of 12 gives 255.44 and so 255.
  return static_cast<std::int32_t>(TbnMath::Truncate(20.87 * uiFont->GetHeight(75) + 5));
}

// The widths for 8 and 10 are exceptions to the formula, which would give 2352 and 2910. For 9 it
// gives 9.43 * 256 * 1.09, rounded to 2631.
std::int32_t TExcelMetrics::DefColWidthAdapt(std::int32_t chars) {
  if (chars == 8) return 2340;
  if (chars == 10) return 2925;
  return static_cast<std::int32_t>(TbnMath::Round((chars + 0.43) * 256 * 1.09));
}

// Must stay in step with DefColWidthAdapt, exceptions included. 2631 comes back as 8.9988, which
// rounds to 9.
std::int32_t TExcelMetrics::InverseDefColWidthAdapt(std::int32_t width) {
  if (width == 2340) return 8;
  if (width == 2925) return 10;
  return static_cast<std::int32_t>(TbnMath::Round(width / 256.0 / 1.09 - 0.43));
}

}  // namespace tabulon
