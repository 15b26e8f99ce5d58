/*
 * Keeps one sector of a compound file in memory and writes it back when changed. Load fills the
 * buffer, Read and Modify then work on memory alone, and a change reaches the stream only at the
 * next Load or Save, so the last Modify needs a Save after it.
 */
#include "engine/storage/sector_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/stream.h"

namespace tabulon {

void Ole2ReadSector(rtl::TStream& stream, std::int64_t pos, std::uint8_t* dest) {
  if (pos < 0 || pos >= stream.Size()) XlsMessages::ThrowException(XlsErr{4});
  stream.SetPosition(pos);
  std::int32_t got = 0;
  // A stream may return fewer bytes than asked, so reading goes on until the sector is full or
  // nothing more comes.
  while (got < kOle2SectorSize) {
    const std::int32_t n = stream.Read(dest + got, kOle2SectorSize - got);
    if (n <= 0) break;
    got += n;
  }
  std::memset(dest + got, 0, static_cast<std::size_t>(kOle2SectorSize - got));
}

void TSectorBuffer::Load(std::int64_t sector) {
  if (dirty_) Save();
  if (sector == sector_) return;
  // Stays -1 while reading, so a read that throws can't leave the old number on overwritten data.
  sector_ = -1;
  Ole2ReadSector(*stream_, header_->SectToStPos(sector), data_.data());
  sector_ = sector;
}

void TSectorBuffer::Save() {
  if (!dirty_) return;
  stream_->SetPosition(header_->SectToStPos(sector_));
  if (stream_->Write(data_.data(), kOle2SectorSize) != kOle2SectorSize)
    throw rtl::EWriteError(rtl::msg::kStreamWriteError);
  // Cleared only after a full write; a failed one stays pending.
  dirty_ = false;
}

std::int32_t TSectorBuffer::Read(std::uint8_t* destination, std::int64_t destinationOffset,
                                 std::int32_t count, std::int32_t offsetInSector,
                                 std::int32_t endInSector) const {
  const std::int32_t n = std::min(count, endInSector - offsetInSector);
  if (destination != nullptr && n > 0)
    std::memcpy(destination + destinationOffset, data_.data() + offsetInSector, static_cast<std::size_t>(n));
  return n;
}

void TSectorBuffer::Modify(const std::uint8_t* bytes, std::int32_t length, std::int32_t offsetInSector) {
  if (offsetInSector < 0 || length < 0 || offsetInSector + length > kOle2SectorSize) return;
  std::memcpy(data_.data() + offsetInSector, bytes, static_cast<std::size_t>(length));
  dirty_ = true;
}

}  // namespace tabulon
