#pragma once
// The STRING record: the cached text result of the formula before it. As read it only carries the
// text to that formula; on save the formula writes it anew through TStringRecordData, which splits
// a long text into a STRING piece and CONTINUE pieces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/records/base_record.h"

namespace tabulon {

inline constexpr std::int32_t kStringId = 0x0207;
inline constexpr std::int32_t kContinueId = 0x003C;

class TStringRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // A one-piece record from a text the older readers decoded themselves.
  explicit TStringRecord(const std::u16string& text);

  // The text, following the continuation pieces; a text running past them raises XlsErr 14.
  std::u16string Value() const;

  // Never copied, sized or saved: the formula owns the text.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return nullptr; }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override {}
  std::int32_t TotalSize() const override { return 0; }
  std::int32_t TotalSizeNoHeaders() const override { return 0; }
};

class TStringRecordData : public TTabulonObject {
 public:
  // The longest text a STRING record can count.
  static constexpr std::int32_t kMaxChars = 0xFFFF;

  // A text longer than kMaxChars is cut to it, and the cut is reported to the warning listener.
  explicit TStringRecordData(const std::u16string& text);

  // The finished records in write order, each with its 4-byte header.
  std::vector<std::vector<std::uint8_t>> Pieces;

  void SaveToStream(IDataStream& stream) const;
  // Only a text that fits one record has a Pocket Excel form.
  void SaveToPxl(TPxlStream& stream) const;
  // Bytes the record adds to the workbook stream.
  std::int32_t Get_Length() const;
};

}  // namespace tabulon
