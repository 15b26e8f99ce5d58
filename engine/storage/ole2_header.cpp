/*
 * Loads the first 76 bytes of a compound file, checks them, and derives the sector size, the
 * mini-stream cutoff and the number of sectors that follow. The constructor does all of this; when
 * it gives up in try mode the derived fields keep their defaults, so NotOle2 has to be tested
 * first. Header fields are read and patched inside the kept bytes, which Save then writes out.
 */
#include "engine/storage/ole2_header.h"

#include <cstring>

#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/storage/ole2_bytes.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr XlsErr kNotXls{7};
}  // namespace

TOle2Header::TOle2Header(rtl::TStream& stream, bool tryOnly) {
  base_ = stream.Position();
  const std::int64_t size = stream.Size();
  if (size - base_ < kKeptBytes) {
    if (tryOnly) {
      notOle2_ = true;
      return;
    }
    RaiseBaseException(MessageText(kNotXls));
  }
  std::int32_t got = 0;
  // Read may return fewer bytes than asked for; a stream that dries up early fails the length test
  // below.
  while (got < kKeptBytes) {
    const std::int32_t n = stream.Read(data_.data() + got, kKeptBytes - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < kKeptBytes || !CompareArray(data_.data(), kSignature, 8)) {
    if (tryOnly) {
      notOle2_ = true;
      return;
    }
    RaiseBaseException(MessageText(kNotXls));
  }
  // Positions and the sector cache assume 512-byte sectors and 64-byte mini sectors; any other
  // geometry would be read as garbage, so it is refused whatever the mode.
  if (Get_FuSectorShift() != 9 || Get_uMiniSectorShift() != 6) XlsMessages::ThrowException(kNotXls);
  sectorShift_ = Get_FuSectorShift();
  sectorSize_ = 1 << sectorShift_;
  miniCutoff_ = Get32(56);
  // The header fills a whole 512-byte sector. A 1636-byte stream at base 0 leaves 1124 bytes,
  // which round up to 3 sectors.
  const std::int64_t after = size - base_ - kOle2SectorSize;
  sectorsInFile_ = after <= 0 ? 0 : (after + kOle2SectorSize - 1) / kOle2SectorSize;
}

void TOle2Header::Save(rtl::TStream& stream) const {
  if (stream.Write(data_.data(), kKeptBytes) != kKeptBytes)
    throw rtl::EWriteError(rtl::msg::kStreamWriteError);
}

std::uint16_t TOle2Header::Get_FuSectorShift() const { return ole2::Get16(data_.data() + 30); }

std::uint16_t TOle2Header::Get_uMiniSectorShift() const { return ole2::Get16(data_.data() + 32); }

std::uint32_t TOle2Header::Get32(int offset) const { return ole2::Get32(data_.data() + offset); }

void TOle2Header::Set32(int offset, std::uint32_t v) { ole2::Set32(data_.data() + offset, v); }

bool TOle2Header::CompareArray(const std::uint8_t* a, const std::uint8_t* b, std::int32_t count) {
  return count <= 0 || std::memcmp(a, b, static_cast<std::size_t>(count)) == 0;
}

}  // namespace tabulon
