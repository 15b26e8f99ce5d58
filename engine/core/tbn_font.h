#pragma once
// A cell font, also the font of a rich-text run. Rich strings hold it by value, so it lives in the
// core. The font colour joins it with the colour value; until then a font carries no colour.
#include <cstdint>
#include <string>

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
  std::uint16_t Style = 0;
  TTbnUnderline Underline = TTbnUnderline::None;
  // As the binary font record stores them.
  std::uint8_t Family = 0;
  std::uint8_t CharSet = 0;
  TFontScheme Scheme = TFontScheme::None;

  friend bool operator==(const TTbnFont&, const TTbnFont&) = default;
};

}  // namespace tabulon
