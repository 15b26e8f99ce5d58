/*
 * Loads a compound file's sector tables into memory and follows the chains in them. The FAT is
 * gathered through the DIFAT list, which starts in the header and goes on in sectors of its own;
 * the mini FAT is then read by following its chain in the finished FAT. While entries load, a
 * shared cycle detector notes suspicious links, and GetNextSector refuses them when a chain
 * reaches one. FindSector jumps to the nth sector of a chain.
 */
#include "engine/storage/ole2_fat.h"

#include <algorithm>
#include <array>

#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/storage/ole2_bytes.h"
#include "engine/storage/sector_buffer.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr XlsErr kFatInvalidFile{4};
constexpr std::int32_t kEntriesPerSector = kOle2SectorSize / 4;

// End and free marks become large positive numbers in 64 bits, so following one as if it were a
// sector fails the range check.
std::uint32_t ItemAt(const TuList<std::uint32_t>& table, std::int64_t index) {
  if (index < 0 || index >= table.Count()) RaiseArgEx();
  return table.GetItem(static_cast<std::int32_t>(index));
}

// Reservations follow counts from the header; a count above what the file can hold would only
// reserve memory for sectors that cannot exist.
std::int64_t CapCount(std::uint32_t count, std::int64_t sectorsInFile) {
  return std::min<std::int64_t>(count, sectorsInFile + 1);
}

// Halving the 32-bit maximum leaves room for the list to grow; the result is a reservation, not a
// limit on the entries.
std::int32_t ToCapacity(std::int64_t n) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX / 2));
}

}  // namespace

// Zero steps return start without looking at the table. With links 5 to 9 and 9 to 12, two steps
// from 5 give 12. The last value may be an end mark, since only a further step would look it up.
std::int64_t Ole2WalkChain(const TuList<std::uint32_t>& table, std::int64_t start, std::int64_t steps) {
  std::int64_t s = start;
  for (std::int64_t i = 0; i < steps; ++i) s = ItemAt(table, s);
  return s;
}

// ---------------------------------------------------------------------------------------------

TOleCycleDetector::TOleCycleDetector(const TOle2Header* header, std::int64_t capacity)
    : marked_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0)), false) {
  // The mini FAT passes no header and starts without marks. For the FAT, the first sectors of the
  // header's chains count as already reached, so a link leading back to one is caught as a repeat.
  if (header == nullptr) return;
  Mark(header->Get_sectDirStart());
  // The signed test skips 0 as well as the marks, which turn negative in 32 bits.
  if (static_cast<std::int32_t>(header->Get_sectDifStart()) > 0) Mark(header->Get_sectDifStart());
  if (static_cast<std::int32_t>(header->Get_sectMiniFatStart()) > 0) Mark(header->Get_sectMiniFatStart());
}

void TOleCycleDetector::Mark(std::uint32_t sector) {
  if (sector < marked_.size()) marked_[sector] = true;
}

// Expects the entry to have been added already: position is the count after it, so the entry's own
// sector is position - 1. A link is poisoned if it points to itself, to a sector already linked
// to, or beyond the capacity. If sector 3 links to 7 and sector 8 does too, 8 is poisoned. Nothing
// is raised here, so a bad link that is never followed does not stop the load.
void TOleCycleDetector::Check(std::uint32_t value, std::int64_t position) {
  if (static_cast<std::int32_t>(value) < 0) return;
  const std::int64_t sector = position - 1;
  bool poison = value == sector;
  if (value < marked_.size() && !marked_[value]) {
    marked_[value] = true;
  } else {
    poison = true;
  }
  if (poison) {
    if (!poisoned_) poisoned_ = std::make_unique<TPoisonedSectors>();
    poisoned_->insert(sector);
  }
}

// Hands the set over to the table, so this is called once, after loading. Null means no poisoned
// sector.
std::unique_ptr<TPoisonedSectors> TOleCycleDetector::GetPoisoned() {
  if (poisoned_ && poisoned_->empty()) poisoned_.reset();
  return std::move(poisoned_);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TOle2FAT> TOle2FAT::CreateNew(const TOle2Header& header, rtl::TStream* stream) {
  auto fat = std::make_unique<TOle2FAT>(header);
  if (stream == nullptr) return fat;

  const std::int64_t inFile = header.SectorsInFile();
  // Every DIFAT sector past the first stands for 127 more FAT sectors, each a sector of the file.
  if (header.Get_csectDif() > inFile / 128 + 1) XlsMessages::ThrowException(kFatInvalidFile);
  // A FAT sector holds 128 entries, hence the shift by 7: two sectors give 256, plus the slots and
  // 16 spare. The detector gets the same figure as its upper limit for links.
  const std::int64_t capacity = (CapCount(header.Get_csectFat(), inFile) << 7) + kOle2HeaderDifatSlots + 16;
  TOleCycleDetector detector(&header, capacity);
  fat->SetCapacity(ToCapacity(capacity));

  std::array<std::uint8_t, kOle2SectorSize> block{};
  Ole2ReadSector(*stream, header.Base(), block.data());
  fat->LoadDifSector(*stream, block.data() + TOle2Header::kKeptBytes, kOle2HeaderDifatSlots, detector);

  std::int64_t dif = header.Get_sectDifStart();
  for (std::uint32_t i = 0; i < header.Get_csectDif(); ++i) {
    if (dif == kOle2EndOfChain) XlsMessages::ThrowException(kFatInvalidFile);
    Ole2ReadSector(*stream, header.SectToStPos(dif), block.data());
    fat->LoadDifSector(*stream, block.data(), kEntriesPerSector - 1, detector);
    // The last word of a DIFAT sector names the next one, which is why only 127 entries were
    // loaded from it. The header's count ends the loop; an end mark before that is an error.
    dif = ole2::Get32(block.data() + kOle2SectorSize - 4);
  }
  fat->poisoned_ = detector.GetPoisoned();
  return fat;
}

void TOle2FAT::LoadDifSector(rtl::TStream& stream, const std::uint8_t* entries, std::int32_t count,
                             TOleCycleDetector& detector) {
  // Every slot before the end of the list stands for a sector of entries, a free one too (a small
  // file's header lists over a hundred): room for them all at once, as growing entry by entry copies
  // the table over and over.
  std::int32_t slots = 0;
  while (slots < count && ole2::Get32(entries + 4 * slots) != kOle2EndOfChain) ++slots;
  const std::int64_t needed = Count() + std::int64_t{slots} * kEntriesPerSector;
  if (needed > GetCapacity()) SetCapacity(ToCapacity(needed));
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint32_t v = ole2::Get32(entries + 4 * k);
    if (v == kOle2EndOfChain) break;
    // An entry's index is its sector number, so a free slot must still take up its 128 places.
    // Slot 3 covers sectors 384 to 511, and skipping an earlier slot would shift them.
    if (v == kOle2FreeSect) {
      for (std::int32_t i = 0; i < kEntriesPerSector; ++i) Add(kOle2FreeSect);
    } else {
      LoadFatSector(stream, v, detector);
    }
  }
}

void TOle2FAT::LoadFatSector(rtl::TStream& stream, std::int64_t sector, TOleCycleDetector& detector) {
  std::array<std::uint8_t, kOle2SectorSize> block{};
  Ole2ReadSector(stream, header_->SectToStPos(sector), block.data());
  for (std::int32_t i = 0; i < kEntriesPerSector; ++i) {
    const std::uint32_t v = ole2::Get32(block.data() + 4 * i);
    Add(v);
    detector.Check(v, Count());
  }
}

std::int64_t TOle2FAT::GetNextSector(std::int64_t sector) const {
  if (poisoned_ && poisoned_->count(sector) != 0) XlsMessages::ThrowException(kFatInvalidFile);
  return ItemAt(*this, sector);
}

std::int64_t TOle2FAT::FindSector(std::int64_t chainStart, std::int64_t index) {
  // A chain with more blocks than the table has sectors must run in a loop.
  if (index >= Count()) XlsMessages::ThrowException(kFatInvalidFile);
  std::int64_t result;
  // Reading forward continues from the last position found: after index 10, index 14 takes 4
  // steps. A smaller index or another chain starts over. The cache is updated only after the walk
  // succeeds, so an error leaves the old position valid.
  if (cacheStart_ == chainStart && cacheIndex_ <= index) {
    result = Ole2WalkChain(*this, cacheSector_, index - cacheIndex_);
  } else {
    result = Ole2WalkChain(*this, chainStart, index);
  }
  cacheStart_ = chainStart;
  cacheIndex_ = index;
  cacheSector_ = result;
  return result;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TOle2MiniFAT> TOle2MiniFAT::CreateNew(const TOle2Header& header, rtl::TStream* stream,
                                                      const TOle2FAT& fat) {
  auto mini = std::make_unique<TOle2MiniFAT>();
  if (stream == nullptr) return mini;
  // Entries are 4 bytes, so a sector holds 2 to the power of shift - 2: with 512-byte sectors,
  // shift 9 gives 128.
  const std::int64_t capacity =
      (CapCount(header.Get_csectMiniFat(), header.SectorsInFile()) << (header.Get_FuSectorShift() - 2)) + 16;
  // No header is passed because these entries number mini sectors, while the header's starts are
  // ordinary sectors.
  TOleCycleDetector detector(nullptr, capacity);
  mini->SetCapacity(ToCapacity(capacity));

  std::array<std::uint8_t, kOle2SectorSize> block{};
  std::int64_t sector = header.Get_sectMiniFatStart();
  const std::uint32_t count = header.Get_csectMiniFat();
  for (std::uint32_t i = 0; i < count; ++i) {
    // A mini FAT declared but starting at the end of a chain is an empty one (real files have it);
    // a stream that then needs the mini stream is refused when it is read.
    if (sector == kOle2EndOfChain && i == 0) break;
    if (sector == kOle2EndOfChain) RaiseBaseException(MessageText(kFatInvalidFile));
    Ole2ReadSector(*stream, header.SectToStPos(sector), block.data());
    for (std::int32_t k = 0; k < kEntriesPerSector; ++k) {
      const std::uint32_t v = ole2::Get32(block.data() + 4 * k);
      mini->Add(v);
      detector.Check(v, mini->Count());
    }
    // The mini FAT itself lies in ordinary sectors, so its next sector comes from the FAT. The
    // link of the last one is not looked up, so a bad value there does not matter.
    if (i + 1 < count) sector = fat.GetNextSector(sector);
  }
  mini->poisoned_ = detector.GetPoisoned();
  return mini;
}

std::int64_t TOle2MiniFAT::GetNextSector(std::int64_t sector) const {
  if (poisoned_ && poisoned_->count(sector) != 0) XlsMessages::ThrowException(kFatInvalidFile);
  return ItemAt(*this, sector);
}

// Keeps no position between calls: each one walks from the start of the chain. The index limit
// bounds the walk even if the chain loops.
std::int64_t TOle2MiniFAT::FindSector(std::int64_t chainStart, std::int64_t index) const {
  if (index >= Count()) XlsMessages::ThrowException(kFatInvalidFile);
  return Ole2WalkChain(*this, chainStart, index);
}

}  // namespace tabulon
