#pragma once
// A test workbook that answers the colour services: a 56-entry palette starting as the default
// one, the nearest-entry search by Lab distance (first strictly smaller distance wins, an exact
// match ends the search), a palette version that SetColor raises, and a theme colour scheme.
#include <array>
#include <cstdint>

#include "engine/graphics/color_spaces.h"
#include "engine/styles/default_palette.h"
#include "engine/styles/drawing_color.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon::testing {

class TPaletteWorkbook : public TFakeExcelFile {
 public:
  TPaletteWorkbook() {
    for (int i = 0; i < kDefaultPaletteCount; ++i) {
      palette[i] = TUIColor::Create(0xFF000000 | TUIColor::BgrToRgb(kDefaultPalette[i]));
    }
    // The scheme of the default theme (its colours as RGB for tests).
    theme = {
        TDrawingColor::FromSystem(TSystemColor::Window), TDrawingColor::FromSystem(TSystemColor::WindowText),
        TDrawingColor::FromRgb(0xEE, 0xEC, 0xE1),        TDrawingColor::FromRgb(0x1F, 0x49, 0x7D),
        TDrawingColor::FromRgb(0x4F, 0x81, 0xBD),        TDrawingColor::FromRgb(0xC0, 0x50, 0x4D),
        TDrawingColor::FromRgb(0x9B, 0xBB, 0x59),        TDrawingColor::FromRgb(0x80, 0x64, 0xA2),
        TDrawingColor::FromRgb(0x4B, 0xAC, 0xC6),        TDrawingColor::FromRgb(0xF7, 0x96, 0x46),
        TDrawingColor::FromRgb(0x00, 0x00, 0xFF),        TDrawingColor::FromRgb(0x80, 0x00, 0x80)};
  }

  TUIColor GetColorPalette(std::int32_t index) override {
    return palette.at(static_cast<std::size_t>(index - 1));
  }
  std::int32_t NearestColorIndex(TUIColor color) override {
    ++searches;
    const TLabColor lab = TLabColor::Create(color);
    std::int32_t best = 1;
    double bestDistance = -1;
    for (std::int32_t i = 1; i <= 56; ++i) {
      const double d = lab.DistanceSquared(TLabColor::Create(palette[static_cast<std::size_t>(i - 1)]));
      if (bestDistance < 0 || d < bestDistance) {
        best = i;
        bestDistance = d;
        if (d == 0) break;
      }
    }
    return best;
  }
  std::int32_t GetColorPaletteVersion() override { return version; }
  TDrawingColor GetColorTheme(TThemeColor slot) override { return theme.at(static_cast<std::size_t>(slot)); }

  void SetColor(std::int32_t index, TUIColor color) {
    palette.at(static_cast<std::size_t>(index - 1)) = color;
    ++version;
  }

  std::array<TUIColor, 56> palette;
  std::array<TDrawingColor, 12> theme;
  std::int32_t version = 0;
  int searches = 0;
};

}  // namespace tabulon::testing
