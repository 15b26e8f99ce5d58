#pragma once
// The picture store of a workbook: one entry per distinct picture, shared by reference count and
// kept in an order where equal pictures compare equal; an entry writes its picture back as a file.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/drawing/escher_record.h"
#include "engine/graphics/image_utils.h"

namespace rtl {
class TStream;
}

namespace tabulon {

inline constexpr std::int32_t kEscherBStoreId = 0xF001;
inline constexpr std::int32_t kEscherBSEId = 0xF007;
// Where the embedded picture record starts in an entry's body.
inline constexpr std::int32_t kBSEHeaderSize = 36;

class TEscherBSERecord : public TEscherDataRecord {
 public:
  TEscherBSERecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // The store order: body length, picture id, then the bytes from the picture record on.
  std::int32_t CompareRec(const TEscherRecord& other) const override;

  // The body from the entry header (36 bytes), the picture record header (8) and the picture;
  // XlsErr 0 when TotalDataSize is not their sum.
  void CopyFromData(std::span<const std::uint8_t> entryHeader, std::span<const std::uint8_t> recordHeader,
                    std::span<const std::uint8_t> picture);
  void AddRef();
  // At 0 the entry leaves the store and is freed: the caller must not use it afterwards.
  void Release();
  std::int64_t Get_References() const;
  TXlsImgType ImageType() const;
  // Writes the picture as a file (stream may be null) and answers its format.
  TXlsImgType SaveGraphicToStream(rtl::TStream* stream) const;

  static TXlsImgType GetImageType(std::span<const std::uint8_t> body);
  static TXlsImgType SaveGraphicToStream(std::span<const std::uint8_t> body, rtl::TStream* stream);
  // Reads stay inside body: a picture record, bitmap header or metafile header cut by its end raises
  // XlsErr 25. A body that ends where the picture record would start writes nothing.
  static void SaveGraphicToStream(std::span<const std::uint8_t> body, std::int32_t recordOffset,
                                  rtl::TStream* stream, TXlsImgType format);

  std::int32_t BStorePos = 0;

 private:
  TEscherBSERecord(const TEscherBSERecord& source) : TEscherDataRecord(source), BStorePos(source.BStorePos) {}
};

class TEscherBStoreRecord : public TEscherContainerRecord {
 public:
  // A second store in one drawing-group cache raises XlsErr 21.
  TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                      TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherBStoreRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // The store writes its instance as its entry count.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;

  void FixBSEPositions();
  std::int32_t Get_Count() const { return ContainedRecords.Count(); }
  // The entry equal to entry when the store has one (entry is then freed), else entry inserted in
  // order.
  TEscherBSERecord* AddOrFind(std::unique_ptr<TEscherBSERecord> entry);

 private:
  TEscherBStoreRecord(const TEscherBStoreRecord& source) : TEscherContainerRecord(source) {}
  void Register();

  bool registered_ = false;
};

}  // namespace tabulon
