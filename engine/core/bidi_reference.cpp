#include "engine/core/bidi_reference.h"

#include <array>

namespace tabulon {

std::uint8_t BidiReference::Direction(char16_t c) {
  // Unpacked on first use; U+FFFF keeps the zero of L.
  static const std::array<std::uint8_t, 0x10000> table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (int i = 0; i + 1 < kPairCount; ++i)
      for (int u = kPairs[i].First; u < kPairs[i + 1].First; ++u) t[u] = kPairs[i].Type;
    return t;
  }();
  return table[c];
}

}  // namespace tabulon
