#pragma once
// A one-sector cache for reads and in-place rewrites of a compound file.
#include <array>
#include <cstdint>

#include "engine/core/root_object.h"
#include "engine/storage/ole2_header.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// Reads the sector-sized block at pos. A block that lies wholly beyond the stream's end raises the
// invalid-file error; a block the stream ends inside is completed with zero bytes.
void Ole2ReadSector(rtl::TStream& stream, std::int64_t pos, std::uint8_t* dest);

class TSectorBuffer : public TTabulonObject {
 public:
  TSectorBuffer(rtl::TStream& stream, const TOle2Header& header) : stream_(&stream), header_(&header) {}

  void Load(std::int64_t sector);
  void Save();
  // Copies min(count, endInSector - offsetInSector) bytes; with no destination nothing is copied
  // but the count is still reported.
  std::int32_t Read(std::uint8_t* destination, std::int64_t destinationOffset, std::int32_t count,
                    std::int32_t offsetInSector, std::int32_t endInSector) const;
  // Does nothing when the bytes would run past the sector.
  void Modify(const std::uint8_t* bytes, std::int32_t length, std::int32_t offsetInSector);

  const std::uint8_t* Data() const { return data_.data(); }
  std::int64_t Sector() const { return sector_; }

 private:
  rtl::TStream* stream_;
  const TOle2Header* header_;
  std::array<std::uint8_t, kOle2SectorSize> data_{};
  std::int64_t sector_ = -1;
  bool dirty_ = false;
};

}  // namespace tabulon
