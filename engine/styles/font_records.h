#pragma once
// The FONT record, the workbook's font list and the platform fonts made from cell fonts.
// Font indexes follow the binary format: index 4 does not exist, so the font at list position
// p has index p below 4 and p + 1 from 4 on.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/tbn_font.h"
#include "engine/graphics/ui_types.h"
#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"
#include "engine/styles/color_index_cache.h"

namespace tabulon {

class TEncoding;
class TUIFont;

inline constexpr std::int32_t kFontRecordId = 0x31;

// Reads and writes the fields of a FONT body.
// The underline byte of FONT records and differential formats; unknown bytes read as none.
TTbnUnderline UnderlineFromByte(std::uint32_t value);
std::uint8_t UnderlineToByte(TTbnUnderline underline);

class TFontDat : public TTabulonObject {
 public:
  explicit TFontDat(std::vector<std::uint8_t> data) : Data(std::move(data)) {}
  std::vector<std::uint8_t> Data;

  // The fixed part before the name.
  static constexpr std::int32_t Get_StaticLength() { return 14; }
  std::int32_t Get_Height() const;
  void Set_Height(std::int32_t value);
  void Set_GrBit(std::int32_t value);
  // Option flags, weight and escapement as a style set.
  std::uint16_t GetStyle() const;
  bool Get_Reserved1() const;
  std::int32_t Get_ColorIndex() const;
  void Set_ColorIndex(std::int32_t value);
  void Set_BoldStyle(std::int32_t weight);
  void Set_SuperSub(std::int32_t escapement);
  TTbnUnderline GetUnderline() const;
  void Set_Underline(std::uint8_t value);
  std::uint8_t Get_Family() const;
  void Set_Family(std::uint8_t value);
  std::uint8_t Get_CharSet() const;
  void Set_CharSet(std::uint8_t value);
  std::uint8_t Get_Reserved() const;
  void Set_Reserved(std::uint8_t value);
  // Without an encoding the short string of the current format; with one, a count and bytes in it.
  std::u16string GetName(const TEncoding* encoding) const;
};

class TFontRecordList;

class TFontRecord : public TBaseRecord {
 public:
  // Reads a FONT body; the record is reusable.
  TFontRecord(std::int32_t id, std::span<const std::uint8_t> body, const TEncoding* encoding);
  explicit TFontRecord(const TTbnFont& font, bool reusable = true);

  std::int32_t RecordId = kFontRecordId;
  std::u16string Name;
  std::int32_t Size20 = 0;
  TExcelColor Color;
  std::uint16_t Style = 0;
  TTbnUnderline Underline = TTbnUnderline::None;
  std::uint8_t Family = 0;
  std::uint8_t CharSet = 0;
  TFontScheme Scheme = TFontScheme::None;
  bool Reserved1 = false;
  std::uint8_t Reserved = 0;
  // False for a font that one chart owns; AddFont never hands those out.
  bool Reusable = true;
  // For a chart's font: the index its copy received in the workbook the chart was copied to.
  std::int32_t CopiedIndex = -1;

  // Name longer than 255 characters: adapter message 15.
  void SaveToBiff8(TExcelFile* workbook, std::vector<std::uint8_t>& body) const;
  // The Pocket Excel form: 0x31, the fixed part with the Pocket Excel colour, the name.
  std::vector<std::uint8_t> GetPxlBytes(TExcelFile* workbook) const;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return RecordId; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
  std::int32_t TotalSizeNoHeaders() const override;

  bool SameFont(const TFontRecord& other) const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  // The cache of the list goes first: the record's hash changes.
  void SetColor(TFontRecordList& list, const TExcelColor& color);
  void SetScheme(TFontRecordList& list, TFontScheme scheme);
  TTbnFont TbnFont() const;
  void Init(std::int32_t id);
  // The palette index last found for the colour; an XF's extended format refines it.
  TColorIndexCache& ColorCache() const { return colorCache_; }

 private:
  mutable TColorIndexCache colorCache_{};
};

// Equality of font records for the engine's dictionaries.
class TFontRecordEqualityComparer : public IEqualityComparer<const TFontRecord*> {
 public:
  bool Equals(const TFontRecord* const& a, const TFontRecord* const& b) const override;
  std::int32_t GetHashCode(const TFontRecord* const& key) const override;
};

class TFontRecordList : public TBaseRecordList<TFontRecord> {
 public:
  TFontRecordList();
  ~TFontRecordList() override;

  // The index of a reusable font equal to this one; appended when there is none.
  std::int32_t AddFont(const TTbnFont& font);
  // Appends without looking for an equal font; the list owns the record.
  std::int32_t AddNotReusableFont(std::unique_ptr<TFontRecord> record);
  // The default "Arial" 10 pt font for an empty list; position 0 for an index outside it.
  TTbnFont GetFont(std::int32_t index) const;
  TFontRecord* GetFontRecord(std::int32_t index) const;
  // Index 4 and indexes outside the list change nothing.
  void SetFont(std::int32_t index, const TTbnFont& font);
  // Takes the records of a Pocket Excel font list: its first replaces this list's first.
  void MergeFromPxlFont(TFontRecordList& source);
  void InvalidateCache() { cache_.reset(); }

  static std::int32_t FontIndexOfPosition(std::int32_t position) {
    return position < 4 ? position : position + 1;
  }

  void OnAdd(TFontRecord* rec, std::int32_t index) override;
  void OnDelete(TFontRecord* rec, std::int32_t index) override;

 private:
  // Keyed by the font's value, not by a record, so that no key outlives its record.
  using TCache = TuDictionary<TTbnFont, std::int32_t>;
  void CacheFonts();
  std::int32_t PositionOfIndex(std::int32_t index) const;
  std::unique_ptr<TCache> cache_;
};

struct TExcelFont {
  // A platform font; when the factory cannot make the family, a similar one.
  static std::unique_ptr<TUIFont> CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                             double sizeInPoints);
  // Bold and italic only.
  static TUIFontStyleSet ConvertFontStyle(const TTbnFont& font);
};

}  // namespace tabulon
