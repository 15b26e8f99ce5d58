#pragma once
// The Linux font: fontconfig chooses the face (substituting a metric-compatible family where the
// asked one is missing), FreeType reads its metrics and tables. Metrics are unhinted, so they
// scale exactly with the resolution.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/graphics/graphics_factory.h"

struct FT_FaceRec_;
struct _cairo_font_face;

namespace tabulon {

class TLinuxUIFont : public TUIFont {
 public:
  // Raises when fontconfig offers no font at all.
  static std::unique_ptr<TLinuxUIFont> Create(const std::u16string& family, double sizeInPoints,
                                              TUIFontStyleSet style);
  // From the bytes of a font file; raises EInvalidGraphic when FreeType cannot read them.
  static std::unique_ptr<TLinuxUIFont> Create(std::span<const std::uint8_t> fontData, double sizeInPoints,
                                              TUIFontStyleSet style);
  ~TLinuxUIFont() override;

  std::u16string Get_Name() const override { return family_; }
  double Get_SizeInPoints() const override { return size_; }
  TUIFontStyleSet Get_Style() const override { return style_; }
  double GetHeight(std::int32_t dpi) const override;
  double GetWidth(std::u16string_view text, std::int32_t dpi, bool flag) const override;
  // Ascent + descent + leading, in points.
  double FontLinespacing() const override;
  // The descent, in points.
  double FontDescent() const override;
  bool SupportsTTFTables() const override { return true; }
  // By its four-letter tag; empty when the font has no such table.
  std::vector<std::uint8_t> GetTTFTable(std::u16string_view tag) const override;

  // Metrics of the font in points, and of one line of text laid out with it.
  double Ascent() const;
  double Descent() const;
  double Leading() const;
  double UnderlinePosition() const;
  double UnderlineThickness() const;
  struct TGlyph {
    std::uint32_t Index;
    double X;  // pen position of the glyph, in points from the start of the line
  };
  // The glyphs of the text and the width of the line, in points.
  double Layout(std::u16string_view text, std::vector<TGlyph>* glyphs) const;
  // For drawing; owned by the font (referenced by cairo while in use).
  _cairo_font_face* CairoFace() const;

 private:
  TLinuxUIFont(FT_FaceRec_* face, std::u16string family, double size, TUIFontStyleSet style,
               std::shared_ptr<const std::vector<std::uint8_t>> data);
  double Units(double fontUnits) const;

  FT_FaceRec_* face_;
  std::u16string family_;
  double size_;
  TUIFontStyleSet style_;
  // A font made from memory reads its bytes for as long as it lives.
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  mutable _cairo_font_face* cairoFace_ = nullptr;
};

}  // namespace tabulon
