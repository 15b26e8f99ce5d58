#pragma once
// The records that carry what a binary XF body cannot hold (XFEXT: exact colours, gradients, font
// scheme, large indents) and the checksum record over the XF bodies (XFCRC) that says whether the
// XFEXT records still match them.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/lists.h"
#include "engine/records/base_record.h"

namespace tabulon {

inline constexpr std::int32_t kXFExtRecordId = 0x087D;
inline constexpr std::int32_t kXFCRCRecordId = 0x087C;

enum class TXFExtType : std::int32_t {
  FillForeground = 4,
  FillBackground = 5,
  Gradient = 6,
  BorderTop = 7,
  BorderBottom = 8,
  BorderLeft = 9,
  BorderRight = 10,
  BorderDiagonal = 11,
  FontColor = 13,
  FontScheme = 14,
  Indent = 15,
};

struct TXFExtProp {
  TXFExtType ExtType = TXFExtType::FillForeground;
  std::vector<std::uint8_t> Data;  // without the 4-byte property header
};

class TXFExtRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;

  std::int32_t Get_XF() const { return GetWord(14); }
  std::int32_t Get_Count() const { return GetWord(18); }
  // The property at pos; pos moves past it. A length below 4, or one that runs past the body,
  // raises the range error.
  TXFExtProp GetProp(std::int32_t& pos) const;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
};

class TXFExtRecordList : public TFVList<TXFExtRecord> {};

class TXFCRCRecord : public TBaseRecord {
 public:
  explicit TXFCRCRecord(std::span<const std::uint8_t> body);
  TXFCRCRecord(std::uint32_t crc, std::int32_t xfCount) : Crc(crc), XFCount(xfCount) {}

  std::uint32_t Crc = 0;
  std::int32_t XFCount = 0;

  // The 256 checksum values, made once for the process.
  static const std::array<std::uint32_t, 256>& CrcCache();
  static void InitCrcCache(std::array<std::uint32_t, 256>& table);
  static void UpdateCRC(std::span<const std::uint8_t> bytes, std::uint32_t& crc);
  static void Save(IDataStream& stream, std::int32_t xfCount, std::uint32_t crc);

  // Never kept, copied or written as a record: core message 0.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return -1; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
};

}  // namespace tabulon
