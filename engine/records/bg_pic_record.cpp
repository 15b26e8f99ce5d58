/*
 * Holds a sheet background either as the joined body of a binary record or as the bytes of an
 * image file, and converts it when asked. Reading a binary body checks its announced size and
 * bitmap layout, and marks a short or unreadable picture as damaged instead of refusing the file.
 * `ToBitmap` produces the binary form, which `SavedBitmap` caches so that the size methods and
 * `SaveToStream` work from the same bytes. An empty result means that no record is written and the
 * sizes are 0. The picture bytes stay unchanged after construction, which is what lets clones
 * share them and the cache stay valid.
 */
#include "engine/records/bg_pic_record.h"

#include <algorithm>

#include "engine/core/xls_messages.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// A field past the end reads as 0, so `BitmapProblem` needs no length checks of its own: a missing
// header size or width ends in one of its refusals.
std::uint32_t U16(std::span<const std::uint8_t> d, std::size_t p) {
  return p + 2 <= d.size() ? d[p] | (d[p + 1] << 8) : 0;
}
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t p) {
  return p + 4 <= d.size()
             ? d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24)
             : 0;
}

// Why the bitmap after the 8-byte header cannot be read, or empty when it can.
std::u16string BitmapProblem(std::span<const std::uint8_t> data) {
  if (U16(data, 0) != 0x0009) return u"it is not a bitmap";
  // Offsets count from the start of the body, so the bitmap header begins at 8. The 12-byte form
  // has 16-bit dimensions, and the forms of 40 bytes and up have signed 32-bit ones.
  const std::uint32_t header = U32(data, 8);
  std::int64_t width, height;
  std::uint32_t bpp;
  if (header == 12) {
    width = U16(data, 12);
    height = U16(data, 14);
    bpp = U16(data, 18);
  } else if (header >= 40) {
    width = static_cast<std::int32_t>(U32(data, 12));
    height = static_cast<std::int32_t>(U32(data, 16));
    // A negative height marks rows stored from the top down; the amount of data is the same. The
    // 64-bit type lets even the lowest 32-bit value be negated.
    if (height < 0) height = -height;
    bpp = U16(data, 22);
  } else {
    return u"its bitmap header is unknown";
  }
  if (width <= 0 || height <= 0) return u"its bitmap is empty";
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return u"its colour depth is unknown";
  // Palette entries take 3 bytes after a 12-byte header and 4 after a longer one: at 8 bits per
  // pixel that is 768 or 1,024 bytes. Deeper bitmaps count no palette.
  const std::int64_t palette = bpp <= 8 ? (std::int64_t{1} << bpp) * (header == 12 ? 3 : 4) : 0;
  // Each row is padded to a multiple of 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) /
  // 32 = 8 units, so 32 bytes rather than 30.
  const std::int64_t rows = (width * bpp + 31) / 32 * 4 * height;
  if (8 + static_cast<std::int64_t>(header) + palette + rows > static_cast<std::int64_t>(data.size()))
    return u"its bitmap is cut short";
  return {};
}

}  // namespace

TBgPicRecord::TBgPicRecord(std::int32_t, std::span<const std::uint8_t> data,
                           const TContinueRecord* continueChain)
    : fromBiff_(true), imageType_(TXlsImgType::Bmp) {
  if (data.size() < 8) XlsMessages::ThrowException(XlsErr{4});
  // The size field leaves out the 8 bytes that hold it: a field of 5,000 announces 5,008 bytes
  // over all pieces.
  const std::int64_t announced = static_cast<std::int64_t>(U32(data, 4)) + 8;
  // Room for what the pieces carry, never more than the file holds, whatever the size field says.
  std::int64_t present = static_cast<std::int64_t>(data.size());
  for (const TContinueRecord* c = continueChain; c != nullptr; c = c->Continue.get())
    present += c->Get_DataSize();
  // Too many bytes refuse the record, while too few are let through here and mark the picture as
  // damaged further down.
  if (present > announced) XlsMessages::ThrowException(XlsErr{4});
  auto picture = std::make_shared<std::vector<std::uint8_t>>();
  picture->reserve(static_cast<std::size_t>(present));
  picture->assign(data.begin(), data.end());
  // `picture` and `pictureData_` share one vector that was created non-const; `LoadContinues`
  // depends on this when it casts the const away to append.
  pictureData_ = picture;
  filledSize_ = static_cast<std::int32_t>(data.size());
  LoadContinues(continueChain);

  std::u16string problem;
  if (present < announced) {
    problem = u"it is cut short";
  } else {
    problem = BitmapProblem(*pictureData_);
  }
  if (!problem.empty()) {
    damaged_ = true;
    if (TTabulonTrace::HasListeners()) {
      TTabulonTrace::Write(std::make_unique<TRecoveryDroppedPicture>(
          u"The background picture of a sheet cannot be read (" + problem +
          u"); it is left out when the file is saved in the binary format."));
    }
  }
}

// `filledSize_` is read from `pictureData_`, so `pictureData_` must stay declared before it in the
// class.
TBgPicRecord::TBgPicRecord(TXlsImgType imageType, std::vector<std::uint8_t> data)
    : pictureData_(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))),
      fromBiff_(false),
      filledSize_(static_cast<std::int32_t>(pictureData_->size())),
      imageType_(imageType) {}

// Must run just during the binary constructor: a vector made by the image-file constructor is
// itself const and may not be written through this cast.
void TBgPicRecord::LoadContinues(const TContinueRecord* continueChain) {
  auto picture = std::const_pointer_cast<std::vector<std::uint8_t>>(pictureData_);
  for (const TContinueRecord* c = continueChain; c != nullptr; c = c->Continue.get()) {
    picture->insert(picture->end(), c->Data.begin(), c->Data.end());
    filledSize_ += c->Get_DataSize();
  }
}

// The bytes are duplicated. The image-file constructor used here clears both flags, so they are
// set again, and the copy starts without a cached bitmap.
std::unique_ptr<TBaseRecord> TBgPicRecord::DoCopyTo(TSheetInfo*) const {
  auto copy = std::make_unique<TBgPicRecord>(imageType_, *pictureData_);
  copy->fromBiff_ = fromBiff_;
  copy->damaged_ = damaged_;
  return copy;
}

TBgPicRecord::TBgPicRecord(const TBgPicRecord& source, TCloneTag)
    : TBaseRecord(),
      pictureData_(source.pictureData_),
      savedBitmap_(source.savedBitmap_),
      fromBiff_(source.fromBiff_),
      filledSize_(source.filledSize_),
      imageType_(source.imageType_),
      damaged_(source.damaged_) {}

std::unique_ptr<TBaseRecord> TBgPicRecord::MemberwiseClone() const {
  return std::make_unique<TBgPicRecord>(*this, TCloneTag());
}

void TBgPicRecord::WriteBkHeader(rtl::TStream& stream, std::uint32_t size) {
  const std::uint8_t header[8] = {0x09,
                                  0x00,
                                  0x01,
                                  0x00,
                                  static_cast<std::uint8_t>(size),
                                  static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16),
                                  static_cast<std::uint8_t>(size >> 24)};
  stream.Write(header, 8);
}

void TBgPicRecord::ToBitmap(std::vector<std::uint8_t>& bitmap) const {
  bitmap.clear();
  if (damaged_ || static_cast<std::int32_t>(pictureData_->size()) != filledSize_) return;
  if (fromBiff_) {
    bitmap = *pictureData_;
    return;
  }
  std::vector<std::uint8_t> converted;
  const std::vector<std::uint8_t>* bmp = pictureData_.get();
  // Image files other than BMP, and 32-bit BMPs, are first redrawn as a BMP through `TUIImage`.
  // Each early return from here on leaves `bitmap` empty, which callers take as nothing to save.
  if (imageType_ != TXlsImgType::Bmp || TImageUtils::Is32BitBitmap(*pictureData_, 0)) {
    rtl::TMemoryStream in;
    in.Write(pictureData_->data(), static_cast<std::int32_t>(pictureData_->size()));
    in.SetPosition(0);
    std::unique_ptr<TUIImage> image;
    try {
      image = TUIImage::FromStream(in);
    } catch (const EInvalidGraphic&) {
      return;
    }
    rtl::TMemoryStream out;
    if (image->Save(out, TImageType::Bmp) != TImageType::Bmp) return;
    converted.assign(out.Bytes().begin(), out.Bytes().end());
    bmp = &converted;
  }
  rtl::TMemoryStream stream;
  // The size is unknown until the bitmap has been written, so a header with size 0 holds the place
  // and is overwritten afterwards. A finished stream of 5,008 bytes gets 5,000.
  WriteBkHeader(stream, 0);
  if (!TImageUtils::BmpToDibCoreHeader(*bmp, stream)) return;
  stream.SetPosition(0);
  WriteBkHeader(stream, static_cast<std::uint32_t>(stream.Size() - 8));
  if (TImageUtils::Is32BitBitmap(stream.Bytes(), 8)) return;
  bitmap.assign(stream.Bytes().begin(), stream.Bytes().end());
}

const std::vector<std::uint8_t>& TBgPicRecord::SavedBitmap() const {
  // The pointer is tested, not the length, so a failed conversion is remembered as an empty vector
  // and not tried again.
  if (!savedBitmap_) {
    std::vector<std::uint8_t> bitmap;
    ToBitmap(bitmap);
    savedBitmap_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap));
  }
  return *savedBitmap_;
}

std::int32_t TBgPicRecord::TotalSizeNoHeaders() const {
  return static_cast<std::int32_t>(SavedBitmap().size());
}

// For 20,000 bytes, 11,780 remain after the first piece and need 2 continuations, giving 20,000 +
// 4 * 3 = 20,012. The split must match the one in `SaveToStream`.
std::int32_t TBgPicRecord::TotalSize() const {
  const std::int32_t n = TotalSizeNoHeaders();
  if (n == 0) return 0;
  const std::int32_t continues =
      n > kFirstPiece ? (n - kFirstPiece + kContinuePiece - 1) / kContinuePiece : 0;
  return n + kRecordHeaderSize * (1 + continues);
}

void TBgPicRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  const std::vector<std::uint8_t>& bitmap = SavedBitmap();
  const auto n = static_cast<std::int32_t>(bitmap.size());
  if (n == 0) return;
  std::int32_t piece = std::min(n, kFirstPiece);
  stream.WriteHeader(kId, static_cast<std::uint16_t>(piece));
  stream.Write(bitmap, 0, piece);
  // The step uses the `piece` set in the loop body, the length just written: 20,000 bytes go out
  // as 8,220, 8,212 and 3,568.
  for (std::int32_t at = piece; at < n; at += piece) {
    piece = std::min(n - at, kContinuePiece);
    stream.WriteHeader(0x003C, static_cast<std::uint16_t>(piece));
    stream.Write(bitmap, at, piece);
  }
}

void TBgPicRecord::GetXlsxData(TXlsImgType& imageType, std::vector<std::uint8_t>& data) const {
  imageType = imageType_;
  if (!fromBiff_ && imageType_ != TXlsImgType::Bmp) {
    data = *pictureData_;
    return;
  }
  // `imageType` is Bmp whenever this line is reached. A binary body has its 8-byte header skipped
  // and is turned into a BMP file before conversion.
  const std::vector<std::uint8_t> bmp = fromBiff_ ? TImageUtils::DibToBmp(*pictureData_, 8) : *pictureData_;
  data = TImageUtils::ImgConvert(bmp, imageType);
  if (imageType == TXlsImgType::Unknown) data.clear();
}

}  // namespace tabulon
