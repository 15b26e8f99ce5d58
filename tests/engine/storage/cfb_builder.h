#pragma once
// Builds small compound files in memory for the tests: large streams in regular sectors, small
// ones in the mini stream, then the mini FAT, the directory and the FAT. The layout is returned so
// that a test can damage exactly the structure it is about.
#include <cstdint>
#include <string>
#include <vector>

namespace cfbtest {

inline constexpr std::uint32_t kFree = 0xFFFFFFFF;
inline constexpr std::uint32_t kEnd = 0xFFFFFFFE;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;

struct Entry {
  std::u16string name;
  std::uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  std::int32_t left = -1;
  std::int32_t right = -1;
  std::int32_t child = -1;
  std::vector<std::uint8_t> data;
};

struct Layout {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> fatSectors;
  std::vector<std::uint32_t> starts;  // per entry: first sector or mini sector
  std::uint32_t dirStart = 0;
  std::uint32_t miniFatStart = kEnd;

  // Byte offset of a sector in the file.
  static std::size_t SectorPos(std::uint32_t s) { return 512 + std::size_t{s} * 512; }
  std::size_t EntryPos(std::uint32_t id) const;
  // Rewrites one FAT entry in the file bytes.
  void SetFat(std::uint32_t sector, std::uint32_t value);
  void Put32(std::size_t pos, std::uint32_t v);
  void Put16(std::size_t pos, std::uint16_t v);
  std::uint32_t Get32(std::size_t pos) const;
};

// Entry 0 must be the root. Streams below the cut-off go to the mini stream.
Layout Build(const std::vector<Entry>& entries, std::uint32_t cutoff = 4096);

// Bytes 0, 1, 2 ... modulo 251, tagged by seed, so misplaced sectors show.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 0);

}  // namespace cfbtest
