#pragma once
// What a sheet knows about one row apart from its cells: height, visibility, outline level and
// collapsed state, default format, the thick-border and phonetic marks, and the autofit state.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/records/cell_record.h"
#include "engine/records/future_storage.h"

namespace tabulon {

class TRowRecord final : public TBaseRowColRecord {
 public:
  // Bits of the options byte.
  static constexpr std::uint8_t kCollapsed = 0x10;
  static constexpr std::uint8_t kHidden = 0x20;
  static constexpr std::uint8_t kCustomHeight = 0x40;
  static constexpr std::uint8_t kFormatted = 0x80;

  // A loaded sheet has one per row: they come from a pool of their own (fixed_size_pool.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  explicit TRowRecord(std::int32_t height = 0);
  TRowRecord(std::int32_t xf, bool formatted, std::int32_t height, bool customHeight, bool collapsed,
             bool hidden, std::int32_t outlineLevel, bool phonetic, bool thickTop, bool thickBottom);
  // From a loaded ROW body (16 bytes, else the bounds error). Without an XF map the file's XF is kept.
  static std::unique_ptr<TRowRecord> Create(const TxBaseRecord& data, const IBiff8XFMap* xfMap);

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return 0x0208; }
  // Rows are written with their column span only: TbnErr 0.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSizeNoHeaders() const override { return 16; }
  std::int32_t GetPxlId() const override { return 8; }

  // lastCol is one past the last column with a cell. An XF above 4,000 raises XlsErr 72.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row, std::int32_t firstCol,
                    std::int32_t lastCol) const;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t rangeLeft,
                         std::int32_t rangeRight, std::int32_t row, std::int32_t firstCol,
                         std::int32_t lastCol) const;

  std::int32_t Get_Height() const { return Height; }
  void Set_Height(std::int32_t height);
  void ManualHeight() { Options |= kCustomHeight; }
  void AutoHeight() { Options &= static_cast<std::uint8_t>(~kCustomHeight); }
  bool IsAutoHeight() const { return (Options & kCustomHeight) == 0; }
  void Hide(bool hidden) { SetBit(kHidden, hidden); }
  bool IsHidden() const { return (Options & kHidden) != 0; }
  bool IsCollapsed() const { return (Options & kCollapsed) != 0; }
  bool IsFormatted() const { return (Options & kFormatted) != 0; }
  std::int32_t Get_XF() const { return IsFormatted() ? XF : 0; }
  void Set_XF(std::int32_t xf) {
    XF = xf;
    Options |= kFormatted;
  }
  // The option word with its reserved high byte.
  std::int32_t GetOptions() const { return Options + 256; }
  void SetOptions(std::int32_t value) { Options = static_cast<std::uint8_t>(value); }
  void SetRowOutlineLevel(std::int32_t level) {
    Options = static_cast<std::uint8_t>((Options & ~7) | (level & 7));
  }
  std::int32_t GetRowOutlineLevel() const { return Options & 7; }
  // Collapses (or expands) the row for an outline group at level; childMode 1 / 2 set / clear the
  // collapsed mark on the rows inside when apply is set.
  void Collapse(std::int32_t level, std::int32_t childMode, bool apply);
  // Anything the cell store must keep a record for.
  bool IsModified(std::int32_t defaultHeight, bool defaultHidden) const;

  bool ThickTop = false;
  bool ThickBottom = false;
  bool Phonetic = false;
  bool MarkForAutofit = false;
  bool HasMergedCell = false;

 private:
  // Beside the flags above, so that the record a loaded sheet keeps for every row packs into 56 bytes.
  std::uint8_t Options = 0;
  std::uint16_t Height = 0;
  // Carried from file to file at offset 10.
  std::uint16_t KeptWord = 0;
  std::int32_t XF = 0;

 public:
  // Row autofit parameters, kept in memory only.
  double Adjustment = 0;
  std::int32_t AdjustmentFixed = 0;
  std::int32_t MinHeight = 0;
  std::int32_t MaxHeight = 0;
  std::int32_t KeepTogetherLevel = 0;
  // Children of an Open XML row element no reader here knows, written back after the cells.
  std::unique_ptr<TFutureStorage> FutureStorage;
  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> item) {
    TFutureStorage::Add(FutureStorage, std::move(item));
  }

 private:
  void SetBit(std::uint8_t bit, bool on) {
    Options = static_cast<std::uint8_t>(on ? Options | bit : Options & ~bit);
  }
};

}  // namespace tabulon
