// Distinct 16 x 16 RGB pictures for the drawing benchmarks; openpyxl_drawing_bench.py makes the
// same bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace bench {

// Assembles a small PNG in memory: Png16 lays out the pixel rows, deflates them with zlib and
// passes header, pixels and end mark to PngChunk, which frames each with big-endian numbers from
// PutBe32.
inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Reads exactly four characters of type. The length counts the data alone, while the checksum
// covers type and data.
inline void PngChunk(std::vector<std::uint8_t>& out, const char* type,
                     const std::vector<std::uint8_t>& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// The colours depend on seed.
inline std::vector<std::uint8_t> Png16(std::int32_t seed) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < 16; ++y) {
    // Each row starts with its filter byte, 0 for none.
    raw.push_back(0);
    for (int x = 0; x < 16; ++x) {
      // Red separates seeds within a group of eight and green separates the groups, so seeds 0 to
      // 2047 all differ; 2048 would repeat 0.
      raw.push_back(static_cast<std::uint8_t>(seed * 7 + x));
      raw.push_back(static_cast<std::uint8_t>(seed >> 3));
      raw.push_back(static_cast<std::uint8_t>(y * 16));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  // compress has set size to the bytes really written, so the spare room is cut off.
  packed.resize(size);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  PutBe32(header, 16);
  PutBe32(header, 16);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PngChunk(out, "IHDR", header);
  PngChunk(out, "IDAT", packed);
  PngChunk(out, "IEND", {});
  return out;
}

}  // namespace bench
