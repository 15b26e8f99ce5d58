#pragma once
// The abstract workbook interface.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"

namespace tabulon {

class TUIColor;
class TDrawingColor;

class TCoreExcelFile : public TTabulonObject {};

class TExcelFile : public TCoreExcelFile {
 public:
  virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
  virtual TTbnFont GetFont(std::int32_t fontIndex) = 0;
  virtual void SetFont(std::int32_t fontIndex, const TTbnFont& font) = 0;
  virtual std::int32_t AddFont(const TTbnFont& font) = 0;

  // The colour of a 1-based palette entry (1..56).
  virtual TUIColor GetColorPalette(std::int32_t index) = 0;
  // The 1-based palette entry nearest to the colour by CIE Lab distance; ties go to the lowest.
  virtual std::int32_t NearestColorIndex(TUIColor color) = 0;
  // Grows with every palette change; 0 while the workbook keeps the default palette.
  virtual std::int32_t GetColorPaletteVersion() = 0;
  // The drawing colour the theme's colour scheme holds for the slot.
  virtual TDrawingColor GetColorTheme(TThemeColor themeColor) = 0;
};

}  // namespace tabulon
