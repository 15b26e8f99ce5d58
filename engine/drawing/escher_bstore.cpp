/*
 * Keeps the pictures of a drawing group as counted entries in one ordered store and turns an
 * entry's bytes back into a picture file. A new entry is filled by CopyFromData and handed to
 * AddOrFind, which answers an equal entry or inserts the new one without touching its count;
 * AddRef and Release change that. Store and entries meet through the group cache's BStore pointer,
 * which registration sets and Release follows to remove an entry. Saving works on the raw body:
 * find the format, skip to the picture bytes, then write as the format needs.
 */
#include "engine/drawing/escher_bstore.h"

#include <algorithm>
#include <array>

#include "engine/core/messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/xls_metafiles.h"
#include "platform/rtl/stream.h"

namespace tabulon {

using escher::GetU32;
using escher::SetU32;

namespace {

// Offset of the 32-bit reference count in an entry's body. CompareRec skips this field, so
// counting never disturbs the store order.
constexpr std::size_t kRefCountPos = 24;
constexpr std::int32_t kBlipPict = 0xF01C;
// Picture records whose instance says they carry a second 16-byte id.
constexpr std::array<std::int32_t, 7> kTwoIdInstances = {0x3D5, 0x217, 0x543, 0x46B, 0x6E1, 0x6E3, 0x7A9};

[[noreturn]] void BadPicture() { XlsMessages::ThrowException(XlsErr{25}); }

// Unlike escher::GetU16 this checks the bounds itself, so a cut body raises XlsErr 25 instead of
// being read past its end.
std::uint16_t ReadU16(std::span<const std::uint8_t> d, std::size_t pos) {
  if (pos + 2 > d.size()) BadPicture();
  return static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8));
}

void WriteU32(rtl::TStream& s, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.Write(b, 4);
}

// Starting exactly at the end writes nothing; starting beyond it raises, which also keeps the
// subtraction from wrapping.
void WriteRest(std::span<const std::uint8_t> body, std::size_t from, rtl::TStream& s) {
  if (from > body.size()) BadPicture();
  if (from < body.size()) s.Write(body.data() + from, static_cast<std::int32_t>(body.size() - from));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherBSERecord

TEscherBSERecord::TEscherBSERecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherDataRecord(header, groupCache, dwgCache, parent) {}

std::unique_ptr<TEscherRecord> TEscherBSERecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherBSERecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherBSERecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                          TCoreEscherDwgCache* newDwgCache,
                                                          TEscherDwgGroupCache* newGroupCache,
                                                          TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherDataRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& bse = static_cast<TEscherBSERecord&>(*copy);
  // The cloned body still holds the source's count. The copy starts at 0 and gains references only
  // through AddRef.
  if (bse.Data.size() >= kRefCountPos + 4) SetU32(bse.Data, kRefCountPos, 0);
  return copy;
}

std::int32_t TEscherBSERecord::CompareRec(const TEscherRecord& other) const {
  const auto* o = dynamic_cast<const TEscherBSERecord*>(&other);
  if (o == nullptr) return TEscherDataRecord::CompareRec(other);
  // Equal lengths are required before bytes are compared, so pictures of different size never
  // match.
  if (TotalDataSize != o->TotalDataSize) return TotalDataSize < o->TotalDataSize ? -1 : 1;
  const std::size_t n = std::min(Data.size(), o->Data.size());
  // Bytes 2 to 17 are the picture id. Bytes 0, 1 and 18 to 35 are left out, so entries that differ
  // only there, as in their count, are equal.
  for (std::size_t i = 2; i < 18 && i < n; ++i)
    if (Data[i] != o->Data[i]) return Data[i] < o->Data[i] ? -1 : 1;
  for (std::size_t i = kBSEHeaderSize; i < n; ++i)
    if (Data[i] != o->Data[i]) return Data[i] < o->Data[i] ? -1 : 1;
  return 0;
}

void TEscherBSERecord::CopyFromData(std::span<const std::uint8_t> entryHeader,
                                    std::span<const std::uint8_t> recordHeader,
                                    std::span<const std::uint8_t> picture) {
  // TotalDataSize must already be set from the record header: a 100-byte picture needs 36 + 8 +
  // 100 = 144. The sum is 64-bit so that a huge picture cannot overflow it.
  if (entryHeader.size() != kBSEHeaderSize || recordHeader.size() != kEscherHeaderSize ||
      static_cast<std::int64_t>(TotalDataSize) !=
          kBSEHeaderSize + kEscherHeaderSize + std::int64_t(picture.size()))
    XlsMessages::ThrowException(XlsErr{0});
  Data.assign(entryHeader.begin(), entryHeader.end());
  Data.insert(Data.end(), recordHeader.begin(), recordHeader.end());
  Data.insert(Data.end(), picture.begin(), picture.end());
  // Marks the body as fully loaded, since no stream read fills it.
  LoadedDataSize = TotalDataSize;
}

std::int64_t TEscherBSERecord::Get_References() const {
  return Data.size() >= kRefCountPos + 4 ? GetU32(Data, kRefCountPos) : 0;
}

void TEscherBSERecord::AddRef() {
  if (Data.size() < kRefCountPos + 4) XlsMessages::ThrowException(XlsErr{25});
  const std::uint32_t n = GetU32(Data, kRefCountPos);
  // The count stops at its maximum; wrapping to 0 would make a shared entry look unused.
  if (n < 0xFFFFFFFFu) SetU32(Data, kRefCountPos, n + 1);
}

void TEscherBSERecord::Release() {
  if (Data.size() < kRefCountPos + 4) XlsMessages::ThrowException(XlsErr{25});
  const std::uint32_t n = GetU32(Data, kRefCountPos);
  if (n > 0) SetU32(Data, kRefCountPos, n - 1);
  // n is the count before the decrement: 2 becomes 1 and the entry stays, while 1 becomes 0 and
  // goes on to removal. A count already at 0 is removed too.
  if (n > 1) return;
  TEscherBStoreRecord* store = DwgGroupCache == nullptr ? nullptr : DwgGroupCache->BStore;
  // Must stay the last statement, because no member may be touched once the entry is gone.
  if (store != nullptr) store->ContainedRecords.Remove(this);  // frees this entry
}

TXlsImgType TEscherBSERecord::GetImageType(std::span<const std::uint8_t> body) {
  // The embedded record's type, at bytes 38 and 39, is tested before the entry's own type byte and
  // wins over it. The size test keeps ReadU16 from raising on short bodies.
  if (body.size() >= kBSEHeaderSize + 4 && ReadU16(body, kBSEHeaderSize + 2) == kBlipPict)
    return TXlsImgType::Pict;
  if (body.empty()) return TXlsImgType::Unknown;
  switch (body[0]) {
    case 2:
      return TXlsImgType::Emf;
    case 3:
      return TXlsImgType::Wmf;
    case 5:
      return TXlsImgType::Jpeg;
    case 6:
      return TXlsImgType::Png;
    case 7:
      return TXlsImgType::Bmp;
    default:
      return TXlsImgType::Unknown;
  }
}

TXlsImgType TEscherBSERecord::ImageType() const { return GetImageType(Data); }

TXlsImgType TEscherBSERecord::SaveGraphicToStream(rtl::TStream* stream) const {
  // Data must hold at least TotalDataSize bytes, the state CopyFromData leaves.
  return SaveGraphicToStream(
      std::span<const std::uint8_t>(Data).first(static_cast<std::size_t>(TotalDataSize)), stream);
}

TXlsImgType TEscherBSERecord::SaveGraphicToStream(std::span<const std::uint8_t> body, rtl::TStream* stream) {
  const TXlsImgType format = GetImageType(body);
  SaveGraphicToStream(body, kBSEHeaderSize, stream, format);
  return format;
}

void TEscherBSERecord::SaveGraphicToStream(std::span<const std::uint8_t> body, std::int32_t recordOffset,
                                           rtl::TStream* stream, TXlsImgType format) {
  if (recordOffset < 0) BadPicture();
  const std::size_t o = static_cast<std::size_t>(recordOffset);
  // An entry whose picture lives outside the file (a delay stream) has nothing to write.
  if (o >= body.size()) return;
  // The upper 12 bits of the record's first word are the instance: 0x46B0 gives 0x46B, which is in
  // the list and so means two ids.
  const std::int32_t instance = (ReadU16(body, o) >> 4) & 0xFFF;
  const bool twoIds =
      std::find(kTwoIdInstances.begin(), kTwoIdInstances.end(), instance) != kTwoIdInstances.end();
  const bool tagged = format == TXlsImgType::Jpeg || format == TXlsImgType::Png || format == TXlsImgType::Bmp;
  // For an entry with the record at 36, a JPEG with one id starts at 36 + 8 + 16 + 1 = 61, with
  // two ids at 77. Metafiles have no tag byte, so theirs start at 60 or 76.
  const std::size_t p = o + kEscherHeaderSize + (twoIds ? 32 : 16) + (tagged ? 1 : 0);
  if (p > body.size()) BadPicture();
  // A null stream still gets the checks above, but not those made per format below.
  if (stream == nullptr) return;
  switch (format) {
    case TXlsImgType::Bmp: {
      // The body holds a bitmap without its 14-byte file header, which is rebuilt here from the
      // bitmap header.
      const std::uint16_t headerSize = ReadU16(body, p);
      const bool core = headerSize == 12;
      const std::uint16_t bits = ReadU16(body, p + (core ? 10 : 14));
      const std::uint32_t colours = bits < 16 ? (1u << bits) : 0;
      // Offset of the pixels in the file: a 40-byte header with 8 bits per pixel gives 14 + 40 +
      // 256 * 4 = 1078; the 12-byte header uses 3-byte colours, giving 794.
      const std::uint32_t pixels = 14 + headerSize + colours * (core ? 3 : 4);
      const std::uint8_t magic[2] = {'B', 'M'};
      stream->Write(magic, 2);
      WriteU32(*stream, static_cast<std::uint32_t>(body.size() + 14 - p));
      WriteU32(*stream, 0);
      WriteU32(*stream, pixels);
      WriteRest(body, p, *stream);
      break;
    }
    case TXlsImgType::Wmf:
      XlsMetafiles::ToWMF(body, static_cast<std::int32_t>(p), stream, false);
      break;
    case TXlsImgType::Emf:
    case TXlsImgType::Pict:
      XlsMetafiles::ToWMF(body, static_cast<std::int32_t>(p), stream, true);
      break;
    default:
      WriteRest(body, p, *stream);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TEscherBStoreRecord

TEscherBStoreRecord::TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                         TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherContainerRecord(header, groupCache, dwgCache, parent) {
  Register();
}

TEscherBStoreRecord::~TEscherBStoreRecord() {
  // The pointer is cleared only by the store that set it, so freeing an unregistered clone leaves
  // the source's registration alone.
  if (registered_ && DwgGroupCache != nullptr && DwgGroupCache->BStore == this)
    DwgGroupCache->BStore = nullptr;
}

void TEscherBStoreRecord::Register() {
  if (DwgGroupCache == nullptr) return;
  if (DwgGroupCache->BStore != nullptr) XlsMessages::ThrowException(XlsErr{21});
  DwgGroupCache->BStore = this;
  registered_ = true;
}

std::unique_ptr<TEscherRecord> TEscherBStoreRecord::MemberwiseClone() const {
  // The copy constructor leaves registered_ false; DoCopyTo registers the clone afterwards.
  return std::unique_ptr<TEscherRecord>(new TEscherBStoreRecord(*this));
}

std::unique_ptr<TEscherRecord> TEscherBStoreRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                             TCoreEscherDwgCache* newDwgCache,
                                                             TEscherDwgGroupCache* newGroupCache,
                                                             TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> copy =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto& store = static_cast<TEscherBStoreRecord&>(*copy);
  // Registering before the children are copied makes a cache that already has a store raise before
  // any entry is duplicated.
  store.Register();
  CopyChildrenTo(store, rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  return copy;
}

void TEscherBStoreRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  // Keeps the low 4 bits and puts the count above them: 3 entries turn 0x000F into 0x003F. Counts
  // over 4095 are written as 0xFFF. This must precede the base call, which writes the record.
  Pre = (Pre & 0xF) | ((std::min(Get_Count(), 0xFFF) & 0xFFF) << 4);
  TEscherContainerRecord::SaveToStream(stream, saveData, breaks);
}

void TEscherBStoreRecord::FixBSEPositions() {
  // Positions are 1-based and go stale when an entry is inserted or removed, so call this again
  // after such changes.
  for (std::int32_t i = 0; i < ContainedRecords.Count(); ++i)
    if (auto* bse = dynamic_cast<TEscherBSERecord*>(ContainedRecords[i])) bse->BStorePos = i + 1;
}

TEscherBSERecord* TEscherBStoreRecord::AddOrFind(std::unique_ptr<TEscherBSERecord> entry) {
  std::int32_t index = 0;
  // The entry needs its full body by now, since the search compares it. On a miss, index is where
  // it belongs in the order.
  if (ContainedRecords.Find(*entry, index)) return static_cast<TEscherBSERecord*>(ContainedRecords[index]);
  entry->Parent = this;
  // Release reaches the store through this cache, so the entry must share the store's.
  entry->DwgGroupCache = DwgGroupCache;
  return static_cast<TEscherBSERecord*>(ContainedRecords.Insert(index, std::move(entry)));
}

}  // namespace tabulon
