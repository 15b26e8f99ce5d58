#pragma once
// The compound-file header: the first 76 bytes kept as they were read, plus what the reader and the
// writer derive from them.
#include <array>
#include <cstdint>

#include "engine/core/root_object.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// Special sector values.
inline constexpr std::uint32_t kOle2FreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kOle2EndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kOle2FatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kOle2DifSect = 0xFFFFFFFC;

// Reads and writes sectors of 512 bytes only, whatever the header says.
inline constexpr std::int32_t kOle2SectorSize = 512;
inline constexpr std::int32_t kOle2HeaderDifatSlots = 109;

class TOle2Header : public TTabulonObject {
 public:
  static constexpr std::int32_t kKeptBytes = 76;

  // Reads the header at the stream's position. A stream that is too short or lacks the signature
  // sets NotOle2 in try mode and raises otherwise; a compound file whose sector or mini-sector size
  // this reader cannot handle raises in both modes.
  TOle2Header(rtl::TStream& stream, bool tryOnly);

  bool NotOle2() const { return notOle2_; }

  // Writes the 76 kept bytes at the stream's position.
  void Save(rtl::TStream& stream) const;

  std::int64_t SectToStPos(std::int64_t sector) const { return SectToStPos(sector, base_); }
  std::int64_t SectToStPos(std::int64_t sector, std::int64_t base) const {
    return base + kOle2SectorSize + (sector << sectorShift_);
  }

  std::int64_t Base() const { return base_; }
  void SetBase(std::int64_t base) { base_ = base; }
  // Whole or partial sectors after the header in the stream the header was read from; every count
  // the header gives is capped by it before anything is allocated.
  std::int64_t SectorsInFile() const { return sectorsInFile_; }

  std::uint16_t Get_FuSectorShift() const;
  std::int32_t Get_FSectorSize() const { return sectorSize_; }
  std::uint16_t Get_uMiniSectorShift() const;
  std::int32_t Get_MiniSectorSize() const { return 1 << Get_uMiniSectorShift(); }
  std::uint32_t Get_FulMiniSectorCutoff() const { return miniCutoff_; }
  std::uint32_t Get_csectFat() const { return Get32(44); }
  void Set_csectFat(std::uint32_t v) { Set32(44, v); }
  void Set_csectDir(std::uint32_t v) { Set32(40, v); }
  std::uint32_t Get_sectDirStart() const { return Get32(48); }
  void Set_sectDirStart(std::uint32_t v) { Set32(48, v); }
  std::uint32_t Get_sectMiniFatStart() const { return Get32(60); }
  void Set_sectMiniFatStart(std::uint32_t v) { Set32(60, v); }
  std::uint32_t Get_csectMiniFat() const { return Get32(64); }
  void Set_csectMiniFat(std::uint32_t v) { Set32(64, v); }
  std::uint32_t Get_sectDifStart() const { return Get32(68); }
  void Set_sectDifStart(std::uint32_t v) { Set32(68, v); }
  std::uint32_t Get_csectDif() const { return Get32(72); }
  void Set_csectDif(std::uint32_t v) { Set32(72, v); }

  static bool CompareArray(const std::uint8_t* a, const std::uint8_t* b, std::int32_t count);

 private:
  std::uint32_t Get32(int offset) const;
  void Set32(int offset, std::uint32_t v);

  std::array<std::uint8_t, kKeptBytes> data_{};
  std::int64_t base_ = 0;
  std::int64_t sectorsInFile_ = 0;
  std::int32_t sectorShift_ = 9;
  std::int32_t sectorSize_ = kOle2SectorSize;
  std::uint32_t miniCutoff_ = 4096;
  bool notOle2_ = false;
};

}  // namespace tabulon
