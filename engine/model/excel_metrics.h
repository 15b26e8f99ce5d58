#pragma once
// Conversions between the font-dependent units of the file formats and pixels: the width of the
// digit "0" of the default font (column widths are in 1/256 of it), the height one line of a font
// needs, and the DEFCOLWIDTH characters as column units. Stateless; the one-entry cache of the
// measured digit width lives in the workbook globals.
#include <cstdint>
#include <string>

namespace tabulon {

class IRowColSize;
struct TTbnFont;

// The measured digit width of one font at one screen scaling; the all-zero entry is the empty cache.
struct TCachedFontWidth {
  // Pixels at 96 dpi, whole.
  double Font0Width = 0;
  // Pixels at the screen-scaled resolution, whole.
  double ScaledFont0Width = 0;
  std::u16string FontName;
  std::int32_t FontSize20 = 0;
  std::uint16_t FontStyle = 0;
  std::int32_t ScreenScaling = 0;

  static TCachedFontWidth Create(const TTbnFont& font, std::int32_t screenScaling, double font0Width,
                                 double scaledFont0Width);
  // Name ignoring case, size, style and scaling all equal.
  bool IsFont(const TTbnFont& font, std::int32_t screenScaling) const;
};

class TExcelMetrics {
 public:
  // Pixel width of "0" of the default font; Arial 10 and Calibri 11 need no measuring at 100 %.
  // Other fonts need the graphics factory (its not-initialised error without one).
  static double GetFont0Width(IRowColSize& rowColSize, bool useScreenScaling = false);
  // 0.5 when the sheet shows formulas.
  static double FmlaMult(IRowColSize& rowColSize);
  // Column units per pixel.
  static double ColMult(IRowColSize& rowColSize);
  static double ColMultDisplay(IRowColSize& rowColSize);
  static double RowMultDisplay(IRowColSize& rowColSize);
  // Twentieths of a point one line of the font needs. Sizes below 8 points come from a table.
  static std::int32_t GetRowHeightInPixels(const TTbnFont& font);
  // Column units for a DEFCOLWIDTH in characters, and back.
  static std::int32_t DefColWidthAdapt(std::int32_t chars);
  static std::int32_t InverseDefColWidthAdapt(std::int32_t width);
};

}  // namespace tabulon
