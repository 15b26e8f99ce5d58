/*
 * Builds and splits 16- and 32-bit numbers byte by byte, so host byte order and alignment do not
 * matter.
 */
#pragma once
// Little-endian fields of OfficeArt record bodies. Callers check the bounds first.
#include <cstdint>
#include <span>

namespace tabulon::escher {

inline std::uint32_t GetU32(std::span<const std::uint8_t> d, std::size_t pos) {
  // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
  // would shift into the sign bit.
  return static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(d[pos + 2]) << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}

inline void SetU32(std::span<std::uint8_t> d, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t GetU16(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8));
}

inline void SetU16(std::span<std::uint8_t> d, std::size_t pos, std::uint16_t v) {
  d[pos] = static_cast<std::uint8_t>(v);
  d[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace tabulon::escher
