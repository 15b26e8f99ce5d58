#pragma once
// The XF record (the compact, deduplicated form of a cell or style format), the XF lists with
// their value cache, the border and fill lists the XFs point into, the map from the XF numbers of
// a binary file being read to the lists, and the workbook globals as the XF code sees them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/graphics/ui_color.h"
#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"
#include "engine/records/future_storage.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/color_index_cache.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/checked.h"

namespace tabulon {

class TFontRecordList;
class TFormatRecordList;
class TStyleRecordList;
class TXFRecordList;
class TBorderList;
class TPatternList;
class TXFExtRecord;
class TXFExtRecordList;
class TUsedColorDictionary;

inline constexpr std::int32_t kXFRecordId = 0x00E0;
inline constexpr std::int32_t kXFBodySize = 20;
inline constexpr std::int32_t kStyleXFParent = 0xFFF;
// The most XF records a binary file can hold.
inline constexpr std::int32_t kMaxBiff8XFCount = 4000;

// The workbook globals as the formatting code needs them. The workbook model implements it.
class TStyleGlobals {
 public:
  virtual ~TStyleGlobals() = default;
  virtual TExcelFile* Get_Workbook() = 0;
  // 1 asks for files without the extended-format records.
  virtual std::int32_t Get_XlsWriterVersion() = 0;
  virtual TFontRecordList& Get_Fonts() = 0;
  virtual TFormatRecordList& Get_Formats() = 0;
  virtual TStyleRecordList& Get_Styles() = 0;
  virtual TXFRecordList& Get_StyleXFs() = 0;
  virtual TXFRecordList& Get_CellXFs() = 0;
  virtual TBorderList& Get_Borders() = 0;
  virtual TPatternList& Get_Patterns() = 0;
  // The format as a style XF (replacing the style's XF when the name has one); its position.
  virtual std::int32_t AddStyleFormat(const TTbnFormat& format, const std::u16string& styleName) = 0;
  // Palette entry at position 0..55.
  virtual void SetColorPalette(std::int32_t position, TUIColor color) = 0;
};

// Little-endian fields of an XF body; the body stays the caller's.
struct TXFDat {
  std::span<std::uint8_t> Data;

  static TXFDat Create(std::span<std::uint8_t> data) { return {data}; }
  std::int32_t Get_Font() const;
  void Set_Font(std::int32_t value);
  std::int32_t Get_Format() const;
  void Set_Format(std::int32_t value);
  std::int32_t Get_Options4() const;
  void Set_Options4(std::int32_t value);
  std::int32_t Get_Options6() const;
  void Set_Options6(std::int32_t value);
  std::int32_t Get_Options8() const;
  void Set_Options8(std::int32_t value);
  std::int32_t Get_Options10() const;
  void Set_Options10(std::int32_t value);
  void Set_Options12(std::int32_t value);
  std::int64_t Get_Options14() const;
  void Set_Options14(std::int64_t value);
  std::int32_t Get_Options18() const;
  void Set_Options18(std::int32_t value);
  bool Get_IsStyle() const;
  std::int32_t Get_Parent() const;
  std::int32_t Get_HAlign() const;
  std::int32_t Get_VAlign() const;
  std::int32_t Get_DiagonalStyle() const;
  std::int32_t Get_CellPattern() const;
  std::int32_t Get_CellFgColorIndex() const;
  std::int32_t Get_CellBgColorIndex() const;
  std::int32_t Get_CellPattern95() const;
  std::int32_t Get_CellFgColorIndex95() const;
  std::int32_t Get_CellBgColorIndex95() const;
  std::int32_t GetBorderStyle(std::int32_t offset, std::int32_t shift) const;
  std::int32_t GetBorderStyle95(std::int32_t offset, std::int32_t shift) const;
  std::int32_t GetBorderColorIndex(std::int32_t offset, std::int32_t shift) const;
  std::int32_t GetBorderStyleExt(std::int32_t offset, std::int32_t shift) const;
  std::int32_t GetBorderColorIndexExt(std::int32_t offset, std::int32_t shift) const;
};

class TBiff8XFMap;

class TXFRecord : public TBaseRecord {
 public:
  // The seven colours that remember their palette index.
  enum TColorSlot : std::int32_t {
    FillFg = 0,
    FillBg,
    BorderLeft,
    BorderTop,
    BorderRight,
    BorderBottom,
    BorderDiag
  };

  // Identifier 0x00E0, everything linked, nothing else set.
  explicit TXFRecord(std::int32_t id);
  ~TXFRecord() override;

  // A BIFF8 body (20 bytes) or a BIFF5/7 body (16 bytes); the map may be null. A short body raises
  // the range error.
  static std::unique_ptr<TXFRecord> CreateFromBiff8(std::int32_t id, std::span<const std::uint8_t> body,
                                                    TBorderList& borders, TPatternList& fills,
                                                    const TBiff8XFMap* xfMap);
  static std::unique_ptr<TXFRecord> CreateFromBiff5(std::int32_t id, std::span<const std::uint8_t> body,
                                                    TBorderList& borders, TPatternList& fills,
                                                    const TBiff8XFMap* xfMap);
  // The XF builder: fonts, number format, borders and fill enter their lists; the record itself
  // goes into no list.
  static std::unique_ptr<TXFRecord> Create(const TTbnFormat& format, TStyleGlobals& globals,
                                           bool addMissingStyles, bool replaceFirstFont);
  // The spreadsheetML reader's values; the font number in the binary numbering.
  static std::unique_ptr<TXFRecord> CreateFromXlsx(
      std::int32_t fontIndex, std::int32_t formatIndex, std::int32_t fillIndex, std::int32_t borderIndex,
      bool isStyle, std::int32_t parent, THTbnAlignment hAlign, TVTbnAlignment vAlign, bool locked,
      bool hidden, bool wrapText, bool shrinkToFit, bool quotePrefix, std::uint8_t rotation,
      std::uint8_t readingOrder, std::uint8_t indent, bool pivotButton, const TLinkedStyle& linked);
  // The built-in style of that name, created when missing; its style XF position, or 0.
  static std::int32_t AddBuiltIntStyle(const std::u16string& name, TStyleGlobals& globals);

  void Init(std::int32_t id);

  std::int32_t Id = kXFRecordId;
  std::int32_t FontIndex = 0;
  std::int32_t BorderIndex = 0;
  std::int32_t FillIndex = 0;
  std::int32_t FormatIndex = 0;
  bool QuotePrefix = false;
  bool PivotButton = false;
  TLinkedStyle LinkedStyle;
  bool IsStyle = false;
  std::int32_t Parent = 0;
  mutable std::int32_t CachedHash = 0;
  mutable std::array<TColorIndexCache, 7> ColorCaches{};
  TTbnCellAlignment Alignment;
  TTbnProtection Protection;
  // spreadsheetML children of the xf element that are written back unchanged.
  std::unique_ptr<TFutureStorage> FutureStorage;

  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> fragment) {
    TFutureStorage::Add(FutureStorage, std::move(fragment));
  }

  TTbnFormat TbnFormat(const TStyleRecordList& styles, const TFontRecordList& fonts,
                       const TPatternList& fills, const TBorderList& borders,
                       const TFormatRecordList& formats) const;
  std::int32_t GetActualFontIndex(const TFontRecordList& fonts) const;
  std::uint8_t Get_Rotation() const { return Alignment.Rotation; }
  std::uint8_t Get_IReadOrder() const { return Alignment.ReadingOrder; }
  bool Get_WillWrap() const;
  bool Wraps(THTbnAlignment extraAlignment) const;
  THTbnAlignment Get_HAlignment() const { return Alignment.HAlignment; }
  TVTbnAlignment Get_VAlignment() const { return Alignment.VAlignment; }
  bool Get_Locked() const { return Protection.Locked; }
  bool Get_Hidden() const { return Protection.Hidden; }

  static TAutomaticColor GetDefaultFgAutoColor(TTbnPatternStyle pattern);
  static TAutomaticColor GetDefaultBgAutoColor(TTbnPatternStyle pattern);

  void MergeWithParentStyle(const TXFRecord& parent);
  void MoveBordersAndPatternsToOtherFile(const TBorderList& sourceBorders, TBorderList& targetBorders,
                                         TPatternList& targetFills, const TPatternList& sourceFills);
  void InvalidateCachedHashCode() { CachedHash = 0; }

  // Marks the palette entries (1-based, within usedColors) the XF uses; with a colour set, adds the
  // actual colours to it.
  void FillUsedColors(std::vector<bool>& usedColors, const TFontRecordList& fonts, TExcelFile* workbook,
                      TUsedColorDictionary* colorSet, const TPatternList& fills,
                      const TBorderList& borders) const;

  // The 20-byte body. styleMap gives the file number of each style XF; null writes parent 0xFFF.
  std::vector<std::uint8_t> SaveToBiff8(TSaveData& saveData, TStyleGlobals& globals,
                                        const std::vector<std::int32_t>* styleMap) const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TStyleGlobals& globals,
                    const std::vector<std::int32_t>* styleMap, std::uint32_t& crc) const;
  static void SaveDefaultOutline(IDataStream& stream, std::uint32_t& crc);
  // The Pocket Excel form (23 bytes).
  std::vector<std::uint8_t> GetPxlBytes(TStyleGlobals& globals) const;

  // -- extended formats
  static bool SpecialColor(const TExcelColor& color);
  static void CheckSpecialColor(const TExcelColor& color, std::int32_t& length, std::int32_t& count);
  bool NeedsXFExt(TStyleGlobals& globals) const;
  std::int32_t XFExtLen(TStyleGlobals& globals) const;
  static std::int32_t XFExtLen(const TTbnFillPattern& fill, const TTbnBorders& borders,
                               const TExcelColor& fontColor, std::int32_t& count, bool applyIndent,
                               bool applyScheme, bool applyFontColor, const TTbnApplyBorders& applyBorders,
                               const TCondFmtApplyFill& applyFill, std::int32_t indent,
                               TFontScheme fontScheme);
  static std::int32_t CalcGradientLength(const IExcelGradient* gradient);
  void SaveXFExt(std::int32_t xfNumber, IDataStream& stream, TStyleGlobals& globals) const;
  static void SaveXFExt(std::int32_t xfNumber, IDataStream& stream, const TTbnFillPattern& fill,
                        bool applyIndent, bool applyScheme, bool applyFontColor,
                        const TTbnApplyBorders& applyBorders, const TCondFmtApplyFill& applyFill,
                        bool writeHeader, std::int32_t indent, TFontScheme fontScheme,
                        const TExcelColor& fontColor, const TTbnBorders& borders);
  static void WriteSpecialColor(IDataStream& stream, std::int32_t type, const TExcelColor& color);
  static void WriteNTint(IDataStream& stream, const TExcelColor& color);
  static void WriteGradient(IDataStream& stream, const IExcelGradient& gradient);
  static void WriteSpecialFont(IDataStream& stream, TFontScheme scheme);
  static void WriteSpecialIdent(IDataStream& stream, std::int32_t indent);
  // Applies the properties of an XFEXT record; call through TXFRecordList::AddExt.
  void AddExt(const TXFExtRecord& ext, TStyleGlobals& globals);
  static void AddTrueColor(TExcelColor& oldColor, std::span<const std::uint8_t> data, TColorIndexCache& cache,
                           TExcelFile* workbook);
  static void CacheTrueColor(const TExcelColor& oldColor, TExcelFile* workbook, TColorIndexCache& cache,
                             const TExcelColor& newColor);

  // Record protocol.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // XF records are written only by the XF list: core message 0.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return kXFBodySize + 4; }
  std::int32_t TotalSizeNoHeaders() const override { return kXFBodySize; }

  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// Equality of XF records by value, for the XF list's cache.
class TXFRecordEqualityComparer : public IEqualityComparer<const TXFRecord*> {
 public:
  bool Equals(const TXFRecord* const& a, const TXFRecord* const& b) const override;
  std::int32_t GetHashCode(const TXFRecord* const& key) const override;
};

class TXFRecordList : public TBaseRecordList<TXFRecord> {
 public:
  TXFRecordList();
  ~TXFRecordList() override;

  bool FindFormat(const TXFRecord* record, std::int32_t& position) const;
  // Changes the record at the position and keeps the cache right.
  void InvalidateCache(std::int32_t position, const std::function<void(TXFRecord&)>& change);
  void Clear() override;
  // Cell XFs whose parent is the style: moved to style 0 when deleted, else merged with it.
  void UpdateChangedStyleInCellXF(std::int32_t stylePosition, const TXFRecord* styleXF, bool deleted);
  void MergeFromPxlXF(TXFRecordList& source, std::int32_t fontOffset, TStyleGlobals& sourceGlobals,
                      TStyleGlobals& targetGlobals);
  // usedColors gets paletteSize flags; flag i stands for palette entry i.
  void GetUsedColors(std::int32_t paletteSize, const TFontRecordList& fonts, std::vector<bool>& usedColors,
                     const TPatternList& fills, const TBorderList& borders) const;
  void OptimizeColorPalette(std::int32_t paletteSize, TStyleGlobals& globals, TExcelFile* workbook) const;
  void EnsureMinimumCellXFs(TStyleGlobals& globals);
  void EnsureMinimumStyles(TStyleGlobals& globals);

  // On the style XF list: every XF record (with the outline styles a binary file expects), then
  // XFCRC and XFEXT when needed. More than 4,000 XFs: adapter message 72.
  void SaveAllToStream(IDataStream& stream, TSaveData& saveData, const TXFRecordList& cellXFs,
                       TStyleGlobals& globals) const;
  std::int64_t SizeWithXFExt(TStyleGlobals& globals, const TXFRecordList& cellXFs) const;
  std::int64_t Get_SizeWithoutExt() const { return TBaseRecordList<TXFRecord>::Get_TotalSize(); }
  bool NeedsXFExt(TStyleGlobals& globals) const;
  void SaveXFExt(IDataStream& stream, TSaveData& saveData, const TXFRecordList& cellXFs, std::uint32_t crc,
                 const std::vector<std::int32_t>& styleMap, TStyleGlobals& globals) const;
  void AddExt(const TXFExtRecord& ext, std::int32_t position, TStyleGlobals& globals);

  // Only SaveAllToStream and SizeWithXFExt measure and write XF lists.
  std::int64_t Get_TotalSize() const override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;

  void OnAdd(TXFRecord* rec, std::int32_t index) override;
  void OnDelete(TXFRecord* rec, std::int32_t index) override;
  void Delete(std::int32_t index) override;

 private:
  // Keys are always the record at the position they map to, so no key outlives its record.
  using TCache = TuDictionary<const TXFRecord*, std::int32_t>;
  void ForgetValue(const TXFRecord* rec, std::int32_t index);
  void ShiftPositions(std::int32_t from, std::int32_t by);
  TCache cache_;
  // The slot count the cache knows, which tells an insertion from a replacement.
  std::int32_t slots_ = 0;
};

// Each distinct value once, with its use count. Positions below the list's fixed count are reserved:
// never replaced in place and never merged away.
template <typename T>
class TUseCountedList : public TTabulonObject {
 public:
  std::int32_t Add(const T& value) {
    CheckNew(value);
    std::int32_t p = 0;
    if (lookup_.TryGetValue(value, p)) {
      useCounts_[static_cast<std::size_t>(p)] = rtl::CheckedAdd(useCounts_[static_cast<std::size_t>(p)], 1u);
      return p;
    }
    return AddForced(value);
  }
  std::int32_t AddForced(const T& value) {
    const std::int32_t p = Get_Count();
    items_.push_back(value.Clone());
    useCounts_.push_back(1);
    lookup_.SetItem(items_.back(), p);
    return p;
  }
  // Moves the merged duplicate's use to the first equal entry; that entry's position.
  std::int32_t MakeUnique(std::int32_t position) {
    if (position < mergeFrom_) return position;
    std::int32_t q = -1;
    if (!lookup_.TryGetValue(Item(position), q) || q == position) return position;
    std::uint32_t& from = useCounts_[static_cast<std::size_t>(position)];
    if (from > 0) --from;
    useCounts_[static_cast<std::size_t>(q)] = rtl::CheckedAdd(UseCount(q), 1u);
    return q;
  }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  T Get_Item(std::int32_t position) const { return Item(position).Clone(); }
  const T& Item(std::int32_t position) const { return rtl::CheckedAt(items_, position); }
  std::uint32_t UseCount(std::int32_t position) const { return rtl::CheckedAt(useCounts_, position); }

 protected:
  TUseCountedList(std::shared_ptr<IEqualityComparer<T>> comparer, std::int32_t replaceFrom,
                  std::int32_t mergeFrom)
      : lookup_(std::move(comparer)), replaceFrom_(replaceFrom), mergeFrom_(mergeFrom) {}
  // Raises for a value the list must not take.
  virtual void CheckNew(const T&) {}

  // The entry at position becomes value when nothing else uses it, else value is added.
  std::int32_t AddOrReplace(std::int32_t position, const T& value) {
    if (UseCount(position) <= 1 && position >= replaceFrom_) {
      std::int32_t mapped = -1;
      T& item = items_[static_cast<std::size_t>(position)];
      if (lookup_.TryGetValue(item, mapped) && mapped == position) lookup_.Remove(item);
      item = value.Clone();
      useCounts_[static_cast<std::size_t>(position)] = 1;
      lookup_.SetItem(item, position);
      return position;
    }
    const std::int32_t result = Add(value);
    if (result != position)
      useCounts_[static_cast<std::size_t>(position)] = rtl::CheckedSub(UseCount(position), 1u);
    return result;
  }

 private:
  std::vector<std::uint32_t> useCounts_;
  std::vector<T> items_;
  TuDictionary<T, std::int32_t> lookup_;
  std::int32_t replaceFrom_;
  std::int32_t mergeFrom_;
};

// Each distinct border set once, with the number of XFs that use it.
class TBorderList : public TUseCountedList<TTbnBorders> {
 public:
  TBorderList();
  ~TBorderList() override;
  std::int32_t AddOrReplaceBorder(std::int32_t position, const TTbnBorders& value) {
    return AddOrReplace(position, value);
  }
};

// Each distinct fill once, with its use count. Positions 0 (none) and 1 (gray125) are reserved.
class TPatternList : public TUseCountedList<TTbnFillPattern> {
 public:
  TPatternList();
  ~TPatternList() override;
  std::int32_t AddOrReplacePattern(std::int32_t position, const TTbnFillPattern& value) {
    return AddOrReplace(position, value);
  }
  void EnsureRequiredFills();

 protected:
  // A gradient pattern without a gradient: adapter message 84.
  void CheckNew(const TTbnFillPattern& value) override;
};

// The colours XF records use, in first-added order.
class TUsedColorDictionary : public TTabulonObject {
 public:
  void AddColor(std::int32_t argb, bool fromPalette);
  const std::vector<std::int32_t>& Colors() const { return order_; }
  bool Contains(std::int32_t argb) const { return colors_.ContainsKey(argb); }

 private:
  TuDictionary<std::int32_t, bool> colors_;
  std::vector<std::int32_t> order_;
};

struct TBiff8XFPos {
  std::int32_t Index = 0;
  TXFRecordList* List = nullptr;
  bool IsStyle = false;
};

// Where each XF of a binary file being read went.
class TBiff8XFMap : public TTabulonObject {
 public:
  TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs);

  void Add(std::unique_ptr<TXFRecord> record);
  std::int32_t GetCellXF2007(std::int32_t fileXF) const;
  std::int32_t GetStyleXF2007(std::int32_t fileXF) const;
  std::int32_t GetXF2007(std::int32_t fileXF, bool& isStyle) const;
  static std::int32_t GetPxlCellXF2007(std::int32_t pxlXF, std::int32_t offset) { return pxlXF + offset; }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(positions_.size()); }
  void AddExt(const TXFExtRecordList& extList, TStyleGlobals& globals) const;

 private:
  TXFRecordList* styleXFs_;
  TXFRecordList* cellXFs_;
  std::vector<TBiff8XFPos> positions_;
};

}  // namespace tabulon
