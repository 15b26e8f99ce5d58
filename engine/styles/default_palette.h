#pragma once
// The default colour table of the binary format for colour indexes 8 to 63.
#include <cstdint>

namespace tabulon {

inline constexpr int kDefaultPaletteCount = 56;
// Stored form: red in the low byte, then green and blue; the reserved high byte is 0.
extern const std::uint32_t kDefaultPalette[kDefaultPaletteCount];

}  // namespace tabulon
