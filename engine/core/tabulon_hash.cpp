/*
 * Reduces bytes or text to 32 bits. Whole four-byte blocks pass through MixBlock, leftovers
 * through MixTail, and Finish blends in the byte length. Both overloads share these steps and must
 * stay in step to agree on the same bytes.
 */
#include "engine/core/tabulon_hash.h"

namespace tabulon {

namespace {

constexpr uint32_t kC1 = 0xCC9E2D51u;
constexpr uint32_t kC2 = 0x1B873593u;

// r must lie between 1 and 31, since a shift by 32 is undefined.
inline uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t MixBlock(uint32_t h, uint32_t k) {
  k *= kC1;
  k = Rotl(k, 15);
  k *= kC2;
  h ^= k;
  h = Rotl(h, 13);
  return h * 5 + 0xE6546B64u;
}

inline uint32_t MixTail(uint32_t h, uint32_t k) {
  k *= kC1;
  k = Rotl(k, 15);
  k *= kC2;
  return h ^ k;
}

inline uint32_t Finish(uint32_t h, uint32_t length) {
  h ^= length;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

uint32_t TabulonHash(const void* data, std::size_t length, uint32_t seed) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t h = seed;
  const std::size_t blocks = length / 4;
  for (std::size_t i = 0; i < blocks; ++i, p += 4) {
    // Building the block byte by byte works at any alignment and on any byte order.
    h = MixBlock(h, uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
  }
  uint32_t k = 0;
  switch (length & 3) {
    case 3:
      k ^= uint32_t{p[2]} << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t{p[1]} << 8;
      [[fallthrough]];
    case 1:
      k ^= p[0];
      h = MixTail(h, k);
  }
  return Finish(h, static_cast<uint32_t>(length));
}

uint32_t TabulonHash(std::u16string_view text) {
  // Two code units make one little-endian block, whatever the host's byte order.
  const char16_t* u = text.data();
  const std::size_t n = text.size();
  uint32_t h = 0;
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) h = MixBlock(h, uint32_t{u[i]} | uint32_t{u[i + 1]} << 16);
  // An odd last unit is a two-byte tail: "abc" mixes block 0x00620061, then tail 0x0063, with
  // length 6.
  if (i < n) h = MixTail(h, u[i]);
  return Finish(h, static_cast<uint32_t>(n * 2));
}

}  // namespace tabulon
