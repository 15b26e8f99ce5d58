#pragma once
// The sector and mini-sector allocation tables, and the guard that keeps every chain walk finite.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/lists.h"
#include "engine/core/root_object.h"
#include "engine/storage/ole2_header.h"

namespace rtl {
class TStream;
}

namespace tabulon {

using TPoisonedSectors = std::unordered_set<std::int64_t>;

// Marks every sector some entry points to; a second pointer to a sector, a self-link or a link
// beyond the capacity poisons the pointing sector, so a walk can never enter a loop or a shared tail.
class TOleCycleDetector : public TTabulonObject {
 public:
  TOleCycleDetector(const TOle2Header* header, std::int64_t capacity);
  // value is the entry of sector position - 1.
  void Check(std::uint32_t value, std::int64_t position);
  // Hands the poisoned set over; none when it is empty.
  std::unique_ptr<TPoisonedSectors> GetPoisoned();

 private:
  void Mark(std::uint32_t sector);

  std::vector<bool> marked_;
  std::unique_ptr<TPoisonedSectors> poisoned_;
};

class TOle2FAT : public TFList<std::uint32_t> {
 public:
  // A table loaded from the file, or an empty one (no stream) that the writer fills.
  static std::unique_ptr<TOle2FAT> CreateNew(const TOle2Header& header, rtl::TStream* stream);

  // Raises the invalid-file error for a poisoned sector and the list's index error for a sector
  // beyond the table.
  std::int64_t GetNextSector(std::int64_t sector) const;
  // The sector holding block index of the chain that starts at chainStart.
  std::int64_t FindSector(std::int64_t chainStart, std::int64_t index);
  std::int32_t uFATEntryShift() const { return header_->Get_FuSectorShift() - 2; }

  explicit TOle2FAT(const TOle2Header& header) : header_(&header) {}

 private:
  void LoadDifSector(rtl::TStream& stream, const std::uint8_t* entries, std::int32_t count,
                     TOleCycleDetector& detector);
  void LoadFatSector(rtl::TStream& stream, std::int64_t sector, TOleCycleDetector& detector);

  const TOle2Header* header_;
  std::unique_ptr<TPoisonedSectors> poisoned_;
  std::int64_t cacheStart_ = -1;
  std::int64_t cacheIndex_ = 0;
  std::int64_t cacheSector_ = 0;
};

class TOle2MiniFAT : public TFList<std::uint32_t> {
 public:
  static std::unique_ptr<TOle2MiniFAT> CreateNew(const TOle2Header& header, rtl::TStream* stream,
                                                 const TOle2FAT& fat);

  std::int64_t GetNextSector(std::int64_t sector) const;
  std::int64_t FindSector(std::int64_t chainStart, std::int64_t index) const;

 private:
  std::unique_ptr<TPoisonedSectors> poisoned_;
};

// Walks index steps through plain table entries; a step beyond the table raises its index error.
std::int64_t Ole2WalkChain(const TuList<std::uint32_t>& table, std::int64_t start, std::int64_t steps);

}  // namespace tabulon
