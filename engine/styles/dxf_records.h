#pragma once
// Differential formats: the partial cell formats that conditional-format rules and table-style
// elements lay over a cell's own format, each part with a flag saying whether it is set, and the
// workbook's list of them, which finds an equal format with one hashed lookup.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"
#include "engine/records/future_storage.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/format_records.h"

namespace tabulon {

inline constexpr std::int32_t kDXFRecordId = 0x088D;

class TDXFRecord : public TBaseRecord {
 public:
  // Nothing selected: a new record changes nothing.
  TDXFRecord();
  // From a DXF body. A property running past the body raises the range error; a gradient pattern
  // without a gradient property, adapter message 84.
  TDXFRecord(std::int32_t id, std::span<const std::uint8_t> body);
  ~TDXFRecord() override;

  TTbnFont Font;  // the null font when there is no font part
  TTbnApplyFont ApplyFont;
  // Empty text with an id: a built-in format named by its id alone.
  std::unique_ptr<TFormatRecord> NumberFormat;
  TTbnFillPattern FillPattern;
  TCondFmtApplyFill ApplyFill;
  TTbnCellAlignment Alignment;
  TTbnApplyCellAlignment ApplyAlignment;
  TTbnBorders Borders;  // null when there is no border part
  TTbnApplyBorders ApplyBorders;
  std::unique_ptr<TTbnOutsideBorders> OutsideBorders;
  TTbnProtection Protection;
  TTbnProtection ApplyProtection;  // used as two flags
  std::unique_ptr<TFutureStorage> FutureStorage;

  void EnsureFont();
  void EnsureBorders();
  void EnsureAllBorders();
  void SetFormat(std::unique_ptr<TFormatRecord> format) { NumberFormat = std::move(format); }
  // A gradient fill without a gradient is refused as the fill list refuses it (adapter message 84).
  void SetFill(const TTbnFillPattern& fill, bool pattern, bool fgColor, bool bgColor);
  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> element);
  bool HasAnyFill() const { return ApplyFill.Pattern || ApplyFill.FgColor || ApplyFill.BgColor; }

  void ModifyPattern(TTbnFillPattern& target) const;
  void ModifyBorders(TTbnBorders& target) const;
  void ModifyFont(TTbnFont& target) const;

  bool Equals(const TTabulonObject* other) const override;
  // By content only, kept XML included, so equal formats always share one list entry.
  std::int32_t GetHashCode() const override;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  // Owned parts cannot be shared here, so they are copied as DoCopyTo does.
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kDXFRecordId; }
  // Colours resolve through the save's workbook. Font names over 32 characters and number formats
  // over 255 are cut; each cut is reported to the warning listener.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
  std::int32_t TotalSizeNoHeaders() const override;

  // The 16-bit tint of a DXF colour: 0x7FFF above 1, 0x8001 below -1, else rounded half to even.
  static std::int16_t EncodeTint(double tint);

 private:
  void LoadBiff(std::span<const std::uint8_t> body);
  // Size pass without a stream; returns the body size and sets count.
  std::int32_t WriteProperties(IDataStream* stream, TExcelFile* workbook, std::int32_t& count) const;
  std::unique_ptr<TDXFRecord> DeepCopy(TSheetInfo* sheetInfo) const;
};

class TDXFEqualityComparer : public IEqualityComparer<const TDXFRecord*> {
 public:
  bool Equals(const TDXFRecord* const& a, const TDXFRecord* const& b) const override;
  std::int32_t GetHashCode(const TDXFRecord* const& key) const override;
};

class TDXFRecordList : public TBaseRecordList<TDXFRecord> {
 public:
  TDXFRecordList();
  // The position of an equal record (existed true; the caller keeps rec), else rec appended.
  std::int32_t AddIfNotExists(std::unique_ptr<TDXFRecord>& rec, bool& existed);
  void OnAdd(TDXFRecord* rec, std::int32_t index) override;
  void OnDelete(TDXFRecord* rec, std::int32_t index) override;
  void Clear() override;

 private:
  // Keys point at records of the list.
  TuDictionary<const TDXFRecord*, std::int32_t> cache_;
};

}  // namespace tabulon
