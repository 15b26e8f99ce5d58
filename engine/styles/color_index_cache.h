#pragma once
// The palette index found for a saved colour, with what it depended on.
#include <cstdint>

#include "engine/core/excel_color.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

// Kept beside a saved colour so that saving it again skips the palette search. A zero-filled
// cache never validates.
struct TColorIndexCache {
  TExcelColor Color;
  std::int32_t Argb = 0;
  TDrawingColor ThemeDrawingColor;
  std::int32_t Index = 0;  // the binary index minus 7
  std::int32_t PaletteVersion = 0;

  static bool ColorIsValid(const TColorIndexCache& cache, const TExcelColor& color, TExcelFile* workbook);
};

}  // namespace tabulon
