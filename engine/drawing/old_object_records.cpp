/*
 * Reads two records of an older format: an OBJ record decoded from fixed offsets, and an IMDATA
 * record that holds a picture and owns an OBJ record. For a bitmap, GetDataStream puts a file
 * header before the stored bytes, joins the continuation pieces and fills in the pixel offset;
 * ImgData then decodes that stream and saves it as PNG. A metafile is handed out without
 * conversion. The owned OBJ record supplies the anchor for the image properties.
 */
#include "engine/drawing/old_object_records.h"

#include <algorithm>

#include "engine/core/image_properties.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_escher_consts.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kOldObjRecordId = 0x005D;
constexpr std::int32_t kBitmapFileHeaderSize = 14;

// Gives 0 when the value does not lie fully inside the bytes, so PixelOffset can work on a
// truncated header.
std::uint32_t OldLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint32_t OldLe16(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

void PutOldLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the pixels of a device-independent bitmap begin, counted from the file header's start:
// after the information header, the colour masks of a bit-field bitmap and the palette.
std::uint32_t PixelOffset(const std::vector<std::uint8_t>& dib) {
  const std::uint32_t headerSize = OldLe32(dib, 0);
  // With 8 bits this gives 14 + 12 + 256 * 3 = 794.
  if (headerSize == 12) {  // the core header: three-byte palette entries, always full
    const std::uint32_t bits = OldLe16(dib, 10);
    return kBitmapFileHeaderSize + 12 + (bits <= 8 ? (1u << bits) * 3 : 0);
  }
  const std::uint32_t bits = OldLe16(dib, 14);
  const std::uint32_t compression = OldLe32(dib, 16);
  std::uint32_t colours = OldLe32(dib, 32);
  // A count of 0 stands for a full palette at up to 8 bits: with a 40-byte header and 8 bits, 14 +
  // 40 + 256 * 4 = 1078. At 24 bits a count of 0 means no palette, which gives 54.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // Longer headers contain the masks themselves, so they are added after a 40-byte header only:
  // three of four bytes for compression 3, four for 6.
  const std::uint32_t masks =
      headerSize == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
  return kBitmapFileHeaderSize + headerSize + masks + colours * 4;
}

}  // namespace

// ---- old OBJ

TMsObj95::TMsObj95(std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain,
                   void* context)
    : TxBaseRecord(kOldObjRecordId, std::move(data), continueChain), context_(context) {}

// Type 10 and types above 20 are reported as -1.
std::int32_t TMsObj95::ObjType() const {
  const std::int32_t type = GetWord(4);
  return type == 10 || type > 20 ? -1 : type;
}

// Sizing without moving has no anchor type of its own: 0x0006 gives MoveAndSize, but 0x0002 alone
// gives NoMoveNoSize.
TTbnAnchorType TMsObj95::Get_AnchorType() const {
  const std::int32_t flags = GetWord(8);
  const bool moves = (flags & 0x0004) != 0, sizes = (flags & 0x0002) != 0;
  if (moves && sizes) return TTbnAnchorType::MoveAndSize;
  if (moves) return TTbnAnchorType::MoveNoSize;
  return TTbnAnchorType::NoMoveNoSize;
}

TClientAnchor TMsObj95::Anchor() const {
  return TClientAnchor::Create(Get_AnchorType(), Get_Row1(), Get_Dy1(), Get_Col1(), Get_Dx1(), Get_Row2(),
                               Get_Dy2(), Get_Col2(), Get_Dx2());
}

std::unique_ptr<TBaseRecord> TMsObj95::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TMsObj95>(Data, none, context_);
}

// ---- IMDATA

TImDataRecord::TImDataRecord(std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain,
                             std::unique_ptr<TMsObj95> pictureObject)
    : TxBaseRecord(kImDataRecordId95, std::move(data), continueChain),
      pictureObject_(std::move(pictureObject)) {}

TImDataRecord::~TImDataRecord() = default;

// Format 9 holds a bitmap; it is reported as Png because ImgData converts it to that.
TXlsImgType TImDataRecord::ImgType() const {
  const std::int32_t format = GetWord(0);
  if (format == 2 && GetWord(2) == 1) return TXlsImgType::Wmf;
  if (format == 9) return TXlsImgType::Png;
  return TXlsImgType::Unknown;
}

// The bytes start at offset 8 for a bitmap and at 16 otherwise. The stored count only fills the
// file size field, 1014 for a count of 1000; it does not limit what is copied.
std::unique_ptr<rtl::TMemoryStream> TImDataRecord::GetDataStream(bool bitmap) const {
  const auto count = static_cast<std::uint32_t>(GetCardinal(4));
  std::vector<std::uint8_t> bytes;
  if (bitmap) {
    bytes.assign(kBitmapFileHeaderSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutOldLe32(bytes, 2, count + kBitmapFileHeaderSize);
  }
  const std::size_t from = bitmap ? 8 : 16;
  if (Data.size() > from)
    bytes.insert(bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(from), Data.end());
  for (const TContinueRecord* piece = Continue.get(); piece != nullptr; piece = piece->Continue.get())
    bytes.insert(bytes.end(), piece->Data.begin(), piece->Data.end());
  if (bitmap && bytes.size() >= kBitmapFileHeaderSize + 4) {
    // The pixel offset has to wait until the pieces are joined, as the information header may run
    // on into one. 64 bytes are enough, since PixelOffset reads nothing beyond byte 36.
    const std::vector<std::uint8_t> dib(bytes.begin() + kBitmapFileHeaderSize,
                                        bytes.begin() + kBitmapFileHeaderSize +
                                            std::min<std::size_t>(bytes.size() - kBitmapFileHeaderSize, 64));
    PutOldLe32(bytes, 10, PixelOffset(dib));
  }
  auto stream = std::make_unique<rtl::TMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->SetPosition(0);
  return stream;
}

std::vector<std::uint8_t> TImDataRecord::ImgData() const {
  switch (ImgType()) {
    case TXlsImgType::Png: {
      std::unique_ptr<rtl::TMemoryStream> in = GetDataStream(true);
      std::unique_ptr<TUIImage> image;
      try {
        image = TUIImage::FromStream(*in);
      } catch (const EInvalidGraphic&) {
        return {};
      }
      if (image == nullptr) return {};
      rtl::TMemoryStream out;
      // Save returns the type it really wrote; anything but PNG gives an empty result, as does a
      // bitmap that cannot be decoded.
      if (image->Save(out, TImageType::Png) != TImageType::Png) return {};
      return {out.Bytes().begin(), out.Bytes().end()};
    }
    case TXlsImgType::Wmf: {
      const std::unique_ptr<rtl::TMemoryStream> data = GetDataStream(false);
      return {data->Bytes().begin(), data->Bytes().end()};
    }
    default:
      return {};
  }
}

// pictureObject_ must be set here, since the anchor comes from it.
std::unique_ptr<TImageProperties> TImDataRecord::GetImgProps() const {
  return std::make_unique<TImageProperties>(pictureObject_->Anchor(), u"");
}

std::unique_ptr<TBaseRecord> TImDataRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  std::unique_ptr<TMsObj95> object;
  // The object has a single owner, so the copy gets its own clone.
  if (pictureObject_ != nullptr)
    object.reset(static_cast<TMsObj95*>(pictureObject_->DoCopyTo(nullptr).release()));
  return std::make_unique<TImDataRecord>(Data, none, std::move(object));
}

}  // namespace tabulon
