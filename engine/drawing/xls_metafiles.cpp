/*
 * Turns metafile bytes into deflated picture data and back into files. ToXls deflates the bytes;
 * ToWMF reads sizes, bounds and a compression byte from the header in front, builds a WmfHeader
 * when the result is a WMF, then inflates or copies what follows.
 */
#include "engine/drawing/xls_metafiles.h"

#include "engine/core/compressor.h"
#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kMetafileHeaderSize = 34;

// Little-endian, put together unsigned so that the top byte can fill the sign bit. The caller
// makes sure that 4 bytes follow pos.
std::int32_t S32At(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
      (static_cast<std::uint32_t>(d[pos + 2]) << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24));
}

// A value out of range is replaced, not clamped: 40000 becomes 4095 as a right edge but 0 as a
// left one.
std::int32_t Bound16(std::int32_t v, std::int32_t outside) { return v < -32768 || v > 32767 ? outside : v; }

}  // namespace

void WmfHeader::Set_Key(std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WmfHeader::Set16(std::size_t pos, std::int32_t value) {
  bytes_[pos] = static_cast<std::uint8_t>(value);
  bytes_[pos + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t XlsMetafiles::ComputeAldusCheckSum(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  // For the 22-byte header this takes the 10 words up to byte 19 and leaves out the checksum's own
  // place at 20.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 2)
    sum ^= static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
  return sum;
}

void XlsMetafiles::ToXls(std::span<const std::uint8_t> data, rtl::TStream& stream, bool) {
  TCompressor().Deflate(data, 0, stream);
}

void XlsMetafiles::ToWMF(std::span<const std::uint8_t> entry, std::int32_t offset, rtl::TStream* stream,
                         bool isEmf) {
  if (offset < 0 || static_cast<std::size_t>(offset) + kMetafileHeaderSize > entry.size())
    XlsMessages::ThrowException(XlsErr{25});
  const std::size_t h = static_cast<std::size_t>(offset);
  if (!isEmf) {
    WmfHeader header;
    header.Set_Key(WmfHeader::kKey);
    header.Set_Left(Bound16(S32At(entry, h + 4), 0));
    header.Set_Top(Bound16(S32At(entry, h + 8), 0));
    header.Set_Right(Bound16(S32At(entry, h + 12), 4095));
    header.Set_Bottom(Bound16(S32At(entry, h + 16), 4095));
    header.Set_Inch(96);
    // Must come after the setters above, as the sum covers their bytes.
    header.Set_CheckSum(ComputeAldusCheckSum(header.Bytes()));
    if (stream != nullptr) stream->Write(header.Bytes().data(), WmfHeader::kSize);
  }
  const std::span<const std::uint8_t> data = entry.subspan(h + kMetafileHeaderSize);
  if (entry[h + 32] == 0) {
    // The stated sizes bound both sides: a damaged entry cannot make the inflater read other bytes
    // or write without end.
    const std::uint32_t compressed = static_cast<std::uint32_t>(S32At(entry, h + 28));
    // A negative stored size turns into a huge unsigned one and fails here too. A null stream
    // still gets this check, as its return comes later.
    if (compressed > data.size()) XlsMessages::ThrowException(XlsErr{25});
    const std::uint32_t expanded = static_cast<std::uint32_t>(S32At(entry, h));
    if (stream == nullptr) return;
    TCompressor().Inflate(data.first(compressed), 0, *stream, expanded);
  } else if (stream != nullptr && !data.empty()) {
    stream->Write(data.data(), static_cast<std::int32_t>(data.size()));
  }
}

}  // namespace tabulon
