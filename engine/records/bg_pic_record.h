#pragma once
// The background picture of a sheet, whichever file it came from. It keeps the picture as it
// arrived and converts on demand: to the binary format's bitmap (BGPIC and CONTINUE records) and
// to a picture an Open XML package holds.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "engine/graphics/image_utils.h"
#include "engine/records/base_record.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class TContinueRecord;

// A background picture that a binary save has to leave out (reported when the file is read).
inline constexpr TabulonError kRecoveryDroppedPicture = static_cast<TabulonError>(0x603);
class TRecoveryDroppedPicture : public TTabulonErrorInfo {
 public:
  explicit TRecoveryDroppedPicture(std::u16string message)
      : TTabulonErrorInfo(kRecoveryDroppedPicture, std::move(message)) {}
};

class TBgPicRecord : public TBaseRecord {
 public:
  static constexpr std::int32_t kId = 0x00E9;
  // The bitmap is split into a first record of 8,220 bytes and continuations of 8,212.
  static constexpr std::int32_t kFirstPiece = 8220;
  static constexpr std::int32_t kContinuePiece = 8212;

  // As read from a binary file: the body and the bodies of its continuation pieces, copied. A
  // first piece shorter than 8 bytes, or pieces beyond the size it announces, raise XlsErr 4.
  // A picture that stops short or whose bitmap cannot be read is reported to the trace: a binary
  // save leaves it out.
  TBgPicRecord(std::int32_t id, std::span<const std::uint8_t> data, const TContinueRecord* continueChain);
  // A picture given as the bytes of an image file.
  TBgPicRecord(TXlsImgType imageType, std::vector<std::uint8_t> data);

  std::int32_t Get_GetId() const override { return kId; }
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;

  // The binary-format image data (header and core-header bitmap); empty when the picture cannot be
  // kept in a binary file.
  void ToBitmap(std::vector<std::uint8_t>& bitmap) const;
  static void WriteBkHeader(rtl::TStream& stream, std::uint32_t size);
  // The picture for an Open XML package: as given, or bitmaps as PNG (no bytes and the unknown
  // type when that fails).
  void GetXlsxData(TXlsImgType& imageType, std::vector<std::uint8_t>& data) const;

  struct TCloneTag {
   private:
    friend class TBgPicRecord;
    TCloneTag() = default;
  };
  // Every field, the byte arrays shared.
  TBgPicRecord(const TBgPicRecord& source, TCloneTag);

  const std::vector<std::uint8_t>& PictureData() const { return *pictureData_; }
  bool FromBiff() const { return fromBiff_; }
  std::int32_t FilledSize() const { return filledSize_; }
  TXlsImgType ImageType() const { return imageType_; }
  // Read short or unreadable: a binary save leaves it out.
  bool Damaged() const { return damaged_; }

 private:
  void LoadContinues(const TContinueRecord* continueChain);
  const std::vector<std::uint8_t>& SavedBitmap() const;

  std::shared_ptr<const std::vector<std::uint8_t>> pictureData_;
  mutable std::shared_ptr<const std::vector<std::uint8_t>> savedBitmap_;
  bool fromBiff_ = false;
  std::int32_t filledSize_ = 0;
  TXlsImgType imageType_ = TXlsImgType::Unknown;
  bool damaged_ = false;
};

}  // namespace tabulon
