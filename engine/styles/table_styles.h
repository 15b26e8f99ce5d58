#pragma once
// Custom table styles: the public style (a value whose sections carry whole formats), the stored
// form (elements pointing into the workbook's differential-format list) with the conversions
// between the two, the workbook's list of stored styles, and the binary table-style records,
// which are carried as read.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/excel_color.h"
#include "engine/records/base_record_list.h"
#include "engine/records/carried_records.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

class TDXFRecordList;

inline constexpr std::int32_t kTableStyleSectionCount = 28;
inline constexpr std::int32_t kTableStylesRecordId = 0x088E;
inline constexpr std::int32_t kTableStyleRecordId = 0x088F;
inline constexpr std::int32_t kTableStyleElementRecordId = 0x0890;

// The spreadsheetML name of an element type 0..27 ("wholeTable", "headerRow", ...); empty outside.
std::u16string TableStyleElementName(std::int32_t type);
// The type of a name, or -1.
std::int32_t TableStyleElementType(const std::u16string& name);

struct TTableApplyFont {
  bool Color = false;
  bool BoldAndItalic = false;
  bool StrikeOut = false;
  bool Underline = false;
  bool Get_IsEmpty() const { return !(Color || BoldAndItalic || StrikeOut || Underline); }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTableApplyFont&, const TTableApplyFont&) = default;
};

struct TTableFont {
  TExcelColor Color;
  std::uint16_t Style = 0;
  TTbnUnderline Underline = TTbnUnderline::None;
};

struct TTableApplyFill {
  bool Pattern = false;
  bool FgColor = false;
  bool BgColor = false;
  static TTableApplyFill Create() { return {}; }
  static TTableApplyFill Create(bool pattern, bool fgColor, bool bgColor) {
    return {pattern, fgColor, bgColor};
  }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTableApplyFill&, const TTableApplyFill&) = default;
};

struct TTableApplyBorders {
  bool Left = false;
  bool Top = false;
  bool Right = false;
  bool Bottom = false;
  bool Vertical = false;
  bool Horizontal = false;
  bool Get_IsEmpty() const { return !(Left || Top || Right || Bottom || Vertical || Horizontal); }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TTableApplyBorders&, const TTableApplyBorders&) = default;
};

struct TTableBorders {
  TTbnOneBorder Left, Top, Right, Bottom, Vertical, Horizontal;
};

// The part of a cell format one table-style section can set.
class TTableFormat : public TTabulonObject {
 public:
  TTableApplyFont ApplyFont;
  TTableFont Font;
  TTableApplyFill ApplyFill;
  TTbnFillPattern Fill;
  TTableApplyBorders ApplyBorders;
  TTableBorders Borders;

  std::unique_ptr<TTableFormat> Clone() const;
  bool Get_HasFontBlock() const { return !ApplyFont.Get_IsEmpty(); }
  bool Get_HasBorderBlock() const { return !ApplyBorders.Get_IsEmpty(); }
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TCustomTableStyleSection : public TTabulonObject {
 public:
  TCustomTableStyleSection() : Format(std::make_unique<TTableFormat>()) {}
  std::unique_ptr<TTableFormat> Format;
  std::int32_t StripeSize = 0;

  std::unique_ptr<TCustomTableStyleSection> Clone() const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class ICustomTableStyle;
using TCustomTableStylePtr = std::shared_ptr<ICustomTableStyle>;

// A custom table style as users of the engine see it: changing it changes no workbook until it
// is set there.
class ICustomTableStyle : public TRefCountObject {
 public:
  // Each raises core message 5 for an index outside 0..27.
  virtual void CreateSection(std::int32_t index) = 0;
  virtual void DeleteSection(std::int32_t index) = 0;
  virtual TCustomTableStylePtr Clone() const = 0;
  virtual std::u16string Get_Name() const = 0;
  virtual void Set_Name(const std::u16string& value) = 0;
  virtual bool Get_CanBeUsedAsPivotTable() const = 0;
  virtual void Set_CanBeUsedAsPivotTable(bool value) = 0;
  virtual bool Get_CanBeUsedAsTable() const = 0;
  virtual void Set_CanBeUsedAsTable(bool value) = 0;
  virtual std::int32_t Get_SectionCount() const = 0;
  // The section, or null for an empty slot.
  virtual TCustomTableStyleSection* Get_Item(std::int32_t index) const = 0;
};

class TCustomTableStyle : public ICustomTableStyle {
 public:
  void CreateSection(std::int32_t index) override;
  void DeleteSection(std::int32_t index) override;
  TCustomTableStylePtr Clone() const override;
  std::u16string Get_Name() const override { return Name; }
  void Set_Name(const std::u16string& value) override { Name = value; }
  bool Get_CanBeUsedAsPivotTable() const override { return CanBeUsedAsPivotTable; }
  void Set_CanBeUsedAsPivotTable(bool value) override { CanBeUsedAsPivotTable = value; }
  bool Get_CanBeUsedAsTable() const override { return CanBeUsedAsTable; }
  void Set_CanBeUsedAsTable(bool value) override { CanBeUsedAsTable = value; }
  std::int32_t Get_SectionCount() const override { return kTableStyleSectionCount; }
  TCustomTableStyleSection* Get_Item(std::int32_t index) const override;
  // Names compare ignoring case, and hash case-folded to match.
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

  std::u16string Name;
  bool CanBeUsedAsPivotTable = false;
  bool CanBeUsedAsTable = false;
  std::array<std::unique_ptr<TCustomTableStyleSection>, kTableStyleSectionCount> Sections;

 private:
  void CheckSection(std::int32_t index) const;
};

TCustomTableStylePtr TCustomTableStyle_Create();

// One element of a stored style: its type and the position of its differential format.
class TXlsxTableStyleElementRecord : public TTabulonObject {
 public:
  TXlsxTableStyleElementRecord(std::int32_t elementType, std::int32_t size, std::int32_t dxfId)
      : ElementType(elementType), Size(size), DxfId(dxfId) {}
  std::int32_t ElementType;
  std::int32_t Size;
  std::int32_t DxfId;

  std::unique_ptr<TXlsxTableStyleElementRecord> Clone() const {
    return std::make_unique<TXlsxTableStyleElementRecord>(ElementType, Size, DxfId);
  }
  // Null for no section; the section's format goes into the DXF list.
  static std::unique_ptr<TXlsxTableStyleElementRecord> FromCustomTableStyle(
      std::int32_t type, const TCustomTableStyleSection* section, TDXFRecordList& dxfs);
  // The position of the format in the list, added when no equal one is there.
  static std::int32_t GetFormatDXF(const TTableFormat* format, TDXFRecordList& dxfs);
  static std::uint16_t GetApplyFontStyle(bool boldAndItalic, bool strikeOut);
  void ToCustomTableStyle(TCustomTableStyleSection& section, const TDXFRecordList& dxfs) const;
  static void ConvertFormatToPublic(std::int32_t dxfId, TTableFormat& format, const TDXFRecordList& dxfs);
};

class TXlsxTableStyleRecord : public TTabulonObject {
 public:
  TXlsxTableStyleRecord(std::u16string name, bool pivot, bool table)
      : Name(std::move(name)), Pivot(pivot), Table(table) {}

  std::array<std::unique_ptr<TXlsxTableStyleElementRecord>, kTableStyleSectionCount> Elements;
  std::int32_t ElementCount = 0;
  std::u16string Name;
  bool Pivot;
  bool Table;

  // Ignored for a negative DXF position, a type outside 0..27 or a type already present.
  void AddElement(std::int32_t type, std::int32_t size, std::int32_t dxfId);
  std::int32_t AllElements() const { return kTableStyleSectionCount; }
  // The run-time index error outside 0..27.
  TXlsxTableStyleElementRecord* Element(std::int32_t index) const;
  TCustomTableStylePtr ToCustomTableStyle(const TDXFRecordList& dxfs) const;
  static std::unique_ptr<TXlsxTableStyleRecord> FromCustomTableStyle(const ICustomTableStyle& style,
                                                                     TDXFRecordList& dxfs);
  std::unique_ptr<TXlsxTableStyleRecord> WithNewName(const std::u16string& name) const;
};

// The workbook's custom table styles in order of addition, with a lookup by name that ignores case.
// The conversions use the workbook's DXF list, handed to each call.
class TXlsxTableStyleRecordList : public TTabulonObject {
 public:
  TXlsxTableStyleRecordList();

  std::u16string DefaultTableStyle;
  std::u16string DefaultPivotStyle;

  void Add(std::unique_ptr<TXlsxTableStyleRecord> record);
  bool TryGetValue(const std::u16string& name, TXlsxTableStyleRecord*& record) const;
  bool ContainsName(const std::u16string& name) const { return byName_.ContainsKey(name); }
  // Null when there is no such style.
  TCustomTableStylePtr GetTableStyle(const std::u16string& name, const TDXFRecordList& dxfs) const;
  TCustomTableStylePtr GetTableStyle(std::int32_t index, const TDXFRecordList& dxfs) const;
  void SetTableStyle(const ICustomTableStyle& style, TDXFRecordList& dxfs);
  // Core message 198 for the empty name, 154 for one over 255 characters.
  static void ValidateName(const std::u16string& name);
  void Rename(const std::u16string& oldName, const std::u16string& newName);
  void RemoveAt(std::int32_t index);
  void Remove(const std::u16string& name);
  // The two default names stay.
  void Clear();
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(records_.size()); }
  TXlsxTableStyleRecord* Get_Item(std::int32_t index) const;

 private:
  std::int32_t IndexOf(const TXlsxTableStyleRecord* record) const;
  std::vector<std::unique_ptr<TXlsxTableStyleRecord>> records_;
  TuDictionary<std::u16string, TXlsxTableStyleRecord*> byName_;
};

// The binary table-style records, carried as read and written back unchanged.
class TTableStylesRecord final : public TTypedRawRecord<TTableStylesRecord> {
 public:
  using TTypedRawRecord<TTableStylesRecord>::TTypedRawRecord;
};
class TTableStyleRecord final : public TTypedRawRecord<TTableStyleRecord> {
 public:
  using TTypedRawRecord<TTableStyleRecord>::TTypedRawRecord;
};
class TTableStyleElementRecord final : public TTypedRawRecord<TTableStyleElementRecord> {
 public:
  using TTypedRawRecord<TTableStyleElementRecord>::TTypedRawRecord;
};

class TTableStyleRecordList : public TMiscRecordList {};

}  // namespace tabulon
