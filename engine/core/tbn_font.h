#pragma once
// A cell font, also the font of a rich-text run. Rich strings hold it by value, so it lives in the
// core, and so does its colour.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/excel_color.h"
#include "engine/core/hash_coder.h"

namespace tabulon {

// Bits of TTbnFont::Style.
enum TTbnFontStyles : std::uint16_t {
  Bold = 1u << 0,
  Italic = 1u << 1,
  StrikeOut = 1u << 2,
  Superscript = 1u << 3,
  Subscript = 1u << 4,
  Outline = 1u << 5,
  Shadow = 1u << 6,
  Condense = 1u << 7,
  Extend = 1u << 8
};

enum class TTbnUnderline : std::int32_t {
  None = 0,
  Single = 1,
  Double = 2,
  SingleAccounting = 3,
  DoubleAccounting = 4
};

enum class TFontScheme : std::int32_t { None = 0, Minor = 1, Major = 2 };

struct TTbnFont {
  // An empty name is the null font.
  std::u16string Name;
  // Twentieths of a point (200 = 10 pt).
  std::int32_t Size20 = 0;
  TExcelColor Color;
  std::uint16_t Style = 0;
  TTbnUnderline Underline = TTbnUnderline::None;
  // As the binary font record stores them.
  std::uint8_t Family = 0;
  std::uint8_t CharSet = 0;
  TFontScheme Scheme = TFontScheme::None;

  // "Arial" 10 pt with the automatic font colour.
  static TTbnFont Create() {
    return Create(u"Arial", 200, TExcelColor::FromAutomatic(TAutomaticColor::Font), 0, TTbnUnderline::None, 0,
                  0, TFontScheme::None);
  }
  static TTbnFont Create(std::u16string name, std::int32_t size20, const TExcelColor& color,
                         std::uint16_t style, TTbnUnderline underline, std::uint8_t family,
                         std::uint8_t charSet, TFontScheme scheme) {
    return {std::move(name), size20, color, style, underline, family, charSet, scheme};
  }
  // Empty name, size -1, the automatic colour.
  static TTbnFont Null() {
    TTbnFont f;
    f.Size20 = -1;
    f.Color = TExcelColor::Automatic();
    return f;
  }
  bool IsNull() const { return Name.empty(); }
  bool HasValue() const { return !Name.empty(); }
  void CopyTo(TTbnFont& dest) const { dest = *this; }
  // Names compare case-sensitively, colours by full colour equality.
  bool Equals(const TTbnFont& other) const { return *this == other; }
  // The hash of the font list's records, in their field order.
  std::int32_t GetHashCode() const {
    return HashCoder::GetHashObj({Name, Size20, Color.GetHashCode(), static_cast<std::int32_t>(Style),
                                  static_cast<std::int32_t>(Underline), static_cast<std::int32_t>(Family),
                                  static_cast<std::int32_t>(CharSet), static_cast<std::int32_t>(Scheme)});
  }

  friend bool operator==(const TTbnFont&, const TTbnFont&) = default;
};

}  // namespace tabulon
