#pragma once
// The bidirectional class of a UTF-16 code unit, as Unicode 4.0 defined it; characters that version
// did not have, surrogates and private-use characters are L.
#include <cstdint>

namespace tabulon {

struct BidiReference {
  // Classes in the order of the table of types of the bidirectional algorithm.
  enum : std::uint8_t { L, LRE, LRO, R, AL, RLE, RLO, PDF, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON };

  static std::uint8_t Direction(char16_t c);

  // The table as runs: each pair's class covers the code units up to the next pair's first one;
  // the last pair (U+FFFF) covers nothing.
  struct TPair {
    std::uint16_t First;
    std::uint8_t Type;
  };
  static constexpr int kPairCount = 576;
  static const TPair kPairs[kPairCount];
};

}  // namespace tabulon
