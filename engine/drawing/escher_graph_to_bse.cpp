/*
 * Turns the bytes of one picture into a ready picture-store entry. Convert hashes the input into a
 * zeroed entry header, then builds the picture record's body in a memory stream: the 16-byte id
 * first, then what the loader chosen by picture kind appends. Only when the body is finished are
 * its size and type known, so the remaining header fields and the nested record headers are filled
 * last. The loaders append at the stream's current position and share no other state.
 */
#include "engine/drawing/escher_graph_to_bse.h"

#include <algorithm>
#include <array>

#include "engine/core/tbn_messages.h"
#include "engine/core/xls_escher_consts.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/xls_metafiles.h"
#include "engine/storage/md5_stream.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kUidSize = 16;
constexpr std::int32_t kBmpFileHeader = 14;
// The fields a metafile header is built from: the placeable bounds of a WMF, the frame of an EMF.
constexpr std::size_t kWmfFieldsEnd = 14;
// Each limit is one past the last byte read: WMF bounds occupy bytes 6 to 13, the EMF frame bytes
// 24 to 39.
constexpr std::size_t kEmfFieldsEnd = 40;

[[noreturn]] void InvalidImage() { TTbnMessages::ThrowException(TbnErr{47}); }

// Little-endian and sign-extended: bytes 9C FF give -100. There is no bounds check here, so the
// caller must have checked the length.
std::int32_t GraphS16(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8)));
}

std::int32_t GraphS32(std::span<const std::uint8_t> d, std::size_t pos) {
  // Each byte is widened to unsigned before shifting, so a high byte of 0x80 or more doesn't shift
  // into the sign of an int.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
      (static_cast<std::uint32_t>(d[pos + 2]) << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24));
}

void GraphWriteU32(rtl::TStream& s, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.Write(b, 4);
}

void GraphWriteAll(rtl::TStream& s, std::span<const std::uint8_t> d) {
  if (!d.empty()) s.Write(d.data(), static_cast<std::int32_t>(d.size()));
}

void GraphPutU32(std::vector<std::uint8_t>& d, std::size_t pos, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) d[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool IsPlaceableWmf(std::span<const std::uint8_t> d) {
  // The length test comes first because GraphS32 reads four bytes unchecked.
  return d.size() > 4 && static_cast<std::uint32_t>(GraphS32(d, 0)) == WmfHeader::kKey;
}

}  // namespace

std::vector<std::uint8_t> EscherGraphToBSE::GetBSEHeader(std::span<const std::uint8_t> data,
                                                         std::int32_t headerLength, std::int32_t uidOffset) {
  std::vector<std::uint8_t> header(static_cast<std::size_t>(headerLength), 0);
  const std::array<std::uint8_t, 16> md5 = TMd5Stream::Hash(data);
  // The 16 hash bytes must fit: uidOffset + 16 may not exceed headerLength.
  std::copy(md5.begin(), md5.end(), header.begin() + uidOffset);
  return header;
}

void EscherGraphToBSE::LoadDataBitmap(std::span<const std::uint8_t> data, TXlsImgType, rtl::TStream& stream) {
  const std::uint8_t tag = 0xFF;
  stream.Write(&tag, 1);
  GraphWriteAll(stream, data);
}

void EscherGraphToBSE::LoadDataBmp(std::span<const std::uint8_t> data, TXlsImgType, rtl::TStream& stream) {
  const std::uint8_t tag = 0xFF;
  stream.Write(&tag, 1);
  const bool fileHeader = data.size() >= 2 && data[0] == 0x42 && data[1] == 0x4D;
  // Without this check the subspan below would start past the end of the data. Data without the BM
  // signature is written whole.
  if (fileHeader && data.size() < static_cast<std::size_t>(kBmpFileHeader)) InvalidImage();
  GraphWriteAll(stream, fileHeader ? data.subspan(kBmpFileHeader) : data);
}

void EscherGraphToBSE::LoadDataWMF(std::span<const std::uint8_t> data, TXlsImgType kind,
                                   rtl::TStream& stream) {
  const bool wmf = kind == TXlsImgType::Wmf;
  if (data.size() < (wmf ? kWmfFieldsEnd : kEmfFieldsEnd)) InvalidImage();
  // A placeable header is not deflated, and the stated size must be what inflates.
  const std::span<const std::uint8_t> metafile =
      wmf && IsPlaceableWmf(data) ? data.subspan(WmfHeader::kSize) : data;
  GraphWriteU32(stream, static_cast<std::uint32_t>(metafile.size()));
  if (wmf) {
    // Bounds come from data, since metafile no longer holds the placeable header. This branch and
    // the EMF one both write 24 bytes.
    for (std::size_t pos = 6; pos <= 12; pos += 2)
      GraphWriteU32(stream, static_cast<std::uint32_t>(GraphS16(data, pos)));
    const std::uint8_t size[8] = {0x18, 0xF0, 0xFF, 0x00, 0x18, 0xF0, 0xFF, 0x00};
    stream.Write(size, 8);
  } else {
    GraphWriteAll(stream, data.subspan(8, 16));
    const std::int64_t l = GraphS32(data, 24), t = GraphS32(data, 28), r = GraphS32(data, 32),
                       b = GraphS32(data, 36);
    // The frame is in hundredths of a millimetre, and 360 EMU make one: a width of 2540 gives
    // 914400, one inch. Subtraction and product run in 64 bits.
    GraphWriteU32(stream, static_cast<std::uint32_t>((r - l) * 360));
    GraphWriteU32(stream, static_cast<std::uint32_t>((b - t) * 360));
  }
  const std::int64_t p = stream.Position();
  const std::uint8_t pending[6] = {0, 0, 0, 0, 0x00, 0xFE};
  stream.Write(pending, 6);
  XlsMetafiles::ToXls(metafile, stream);
  const std::int64_t end = stream.Position();
  stream.SetPosition(p);
  // The deflated length is known only now, so it overwrites the four zero bytes at p. Called from
  // Convert, p is 44 and the deflated data starts at 50; an end of 1050 stores 1000.
  GraphWriteU32(stream, static_cast<std::uint32_t>(end - p - 6));
  stream.SetPosition(end);
}

std::unique_ptr<TEscherBSERecord> EscherGraphToBSE::Convert(std::span<const std::uint8_t> data,
                                                            TXlsImgType kind,
                                                            TEscherDwgGroupCache* groupCache,
                                                            TCoreEscherDwgCache* dwgCache) {
  std::vector<std::uint8_t> header = GetBSEHeader(data, kBSEHeaderSize, 2);
  rtl::TMemoryStream body;
  body.Write(header.data() + 2, kUidSize);
  switch (kind) {
    case TXlsImgType::Jpeg:
    case TXlsImgType::Png:
      LoadDataBitmap(data, kind, body);
      break;
    case TXlsImgType::Bmp:
      LoadDataBmp(data, kind, body);
      break;
    default:
      LoadDataWMF(data, kind, body);
      break;
  }
  const std::int64_t bodySize = body.GetSize();
  // Checked in 64 bits, before the sizes are narrowed to 32.
  if (bodySize + kEscherHeaderSize + kBSEHeaderSize > 0x7FFFFFFF) InvalidImage();
  const std::int32_t blipType = XlsEscherConsts::XlsImgConv(kind);
  header[0] = static_cast<std::uint8_t>(blipType);
  header[1] = 4;
  header[18] = 0xFF;
  header[19] = 0;
  // Sizes nest: the picture record states the body alone, this field adds the record header, and
  // the entry's own record adds kBSEHeaderSize too.
  GraphPutU32(header, 20, static_cast<std::uint32_t>(bodySize + kEscherHeaderSize));
  GraphPutU32(header, 24, 0);
  GraphPutU32(header, 28, 0);

  auto entry = std::make_unique<TEscherBSERecord>(
      TEscherRecordHeader::Create(2 | (blipType << 4), kEscherBSEId,
                                  bodySize + kEscherHeaderSize + kBSEHeaderSize),
      groupCache, dwgCache, nullptr);
  const TEscherRecordHeader pictureHeader = TEscherRecordHeader::Create(
      XlsEscherConsts::XlsBlipSignConv(kind) << 4, XlsEscherConsts::XlsBlipHeaderConv(kind), bodySize);
  std::vector<std::uint8_t> recordHeader(kEscherHeaderSize);
  recordHeader[0] = static_cast<std::uint8_t>(pictureHeader.Pre);
  recordHeader[1] = static_cast<std::uint8_t>(pictureHeader.Pre >> 8);
  recordHeader[2] = static_cast<std::uint8_t>(pictureHeader.Id);
  recordHeader[3] = static_cast<std::uint8_t>(pictureHeader.Id >> 8);
  GraphPutU32(recordHeader, 4, pictureHeader.Size);
  entry->CopyFromData(header, recordHeader, body.Bytes());
  return entry;
}

}  // namespace tabulon
