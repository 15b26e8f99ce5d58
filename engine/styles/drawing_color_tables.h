#pragma once
// The DrawingML preset colours by preset number.
#include <cstdint>

namespace tabulon {

inline constexpr int kPresetColorCount = 140;

struct TPresetColorEntry {
  const char16_t* Name;  // the DrawingML name; empty for preset 0
  std::uint32_t Argb;    // opaque; 0 for preset 0
};

// Entry 0 is no preset; 1 to 140 in DrawingML order.
extern const TPresetColorEntry kPresetColors[kPresetColorCount + 1];

}  // namespace tabulon
