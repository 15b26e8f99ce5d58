#pragma once
// The FORMAT record (a number-format id with its text) and the workbook's number-format list:
// ids for texts, texts for ids, the built-in formats of cell formats, of differential formats
// and of Pocket Excel files.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/records/base_record.h"

namespace tabulon {

inline constexpr std::int32_t kFormatRecordId = 0x041E;
// The first id a workbook's own formats get.
inline constexpr std::int32_t kFirstCustomFormatId = 164;
// The highest id the binary format can save.
inline constexpr std::int32_t kMaxBiff8FormatId = 382;

class TFormatRecord : public TBaseRecord {
 public:
  // From a FORMAT body: the 16-bit id, then the text with its 16-bit count.
  explicit TFormatRecord(std::span<const std::uint8_t> body);
  // An id below 0: adapter message 80. A text over 255 characters: adapter message 79, unless
  // recovering; then the text is kept and reported to the listener, when there is one.
  TFormatRecord(const std::u16string& format, std::int32_t id, bool recover, const std::u16string& fileName);
  // The values as they are, unchecked (copies).
  struct TKeep {};
  TFormatRecord(TKeep, std::int32_t id, std::u16string format)
      : FormatId(id), FormatString(std::move(format)) {}

  std::int32_t FormatId = 0;
  std::u16string FormatString;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kFormatRecordId; }
  // Ids outside 0..382: adapter message 80.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
  std::int32_t TotalSizeNoHeaders() const override;

  // The Pocket Excel form: 0x1E, the character count as one byte, UTF-16LE characters.
  std::vector<std::uint8_t> GetPxlBytes() const;

  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 private:
  static void CheckSaveId(std::int32_t id);
};

class TFormatRecordList : public TTabulonObject {
 public:
  TFormatRecordList();
  ~TFormatRecordList() override;

  // The id for the text: a stored one, a built-in one, or a new one from 164 (or past the highest).
  std::int32_t AddFormat(const std::u16string& format);
  // Stores the record under its own id, replacing (and freeing) what stood there.
  void SetBucket(std::unique_ptr<TFormatRecord> record);
  // Stored text, else the built-in text below 50, else empty.
  std::u16string Format(std::int32_t id) const;
  std::u16string FormatFromPxl(std::int32_t index) const;
  std::int32_t GetPxlIndex(const std::u16string& format) const;

  // Ids 14 and 22 answer the regional formats of the moment; outside 0..49 the range error.
  static std::u16string XlsBuiltInFormats(std::int32_t id);
  static std::u16string GetInternalFormat(std::int32_t id) { return XlsBuiltInFormats(id); }
  // Indexes 19 and 27 answer the regional formats; above 31 (or below 0) the range error.
  static std::u16string XlsDxfBuiltInFormats(std::int32_t index);
  // Empty outside 0..31.
  static std::u16string DxfFormat(std::int32_t index);
  // The Pocket Excel table only; empty outside 0..157.
  static std::u16string PxlBuiltInFormat(std::int32_t index);

  // Every stored record in ascending id order.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t Get_TotalSize() const;

  // The highest stored id plus one.
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(records_.size()); }
  bool Get_IsEmpty() const { return records_.empty(); }
  TFormatRecord* Get_Item(std::int32_t index) const;
  std::int32_t Get_MinId() const { return minId_; }

 private:
  using TIdDictionary = TuDictionary<std::u16string, std::int32_t>;
  const TIdDictionary& Get_BuiltInDictionary();

  std::int32_t minId_ = 0;
  TIdDictionary customIds_;
  std::unique_ptr<TIdDictionary> builtInIds_;
  std::vector<std::unique_ptr<TFormatRecord>> records_;
};

}  // namespace tabulon
