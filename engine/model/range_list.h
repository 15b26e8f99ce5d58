#pragma once
// Sets of rectangular ranges a sheet keeps (merged cells, data validations, rule ranges): one range
// with its 8-byte binary form, the owning list that reads, writes, merges and follows cell edits,
// and the entry that owns one list and routes the sheet's edits to it.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"
#include "engine/model/sheet_range_part.h"

namespace tabulon {

class IDataStream;
class TSheetInfo;
class TxBaseRecord;
struct TSaveData;

// Copy modes of an insert-and-copy; the one that copies no cell contents copies no ranges either.
inline constexpr std::int32_t kCopyModeNoContents = 2;

class TExcelRange : public TTabulonObject {
 public:
  TExcelRange() = default;
  // Argument order: first row, first column, last row, last column.
  TExcelRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol)
      : FirstRow(firstRow), LastRow(lastRow), FirstCol(firstCol), LastCol(lastCol) {}

  std::int32_t FirstRow = 0;
  std::int32_t LastRow = 0;
  std::int32_t FirstCol = 0;
  std::int32_t LastCol = 0;
  // Scratch flag of a block move.
  bool Mark = false;

  static constexpr std::int32_t Length = 8;

  // The same class with every field; owned pieces of subclasses are shared, not copied.
  virtual std::unique_ptr<TExcelRange> MemberwiseClone() const;
  // An independent copy; subclasses copy what they own too.
  virtual std::unique_ptr<TExcelRange> DoCopyTo() const { return MemberwiseClone(); }
  static std::unique_ptr<TExcelRange> Clone(const TExcelRange* range) {
    return range == nullptr ? nullptr : range->DoCopyTo();
  }

  bool IsOneCell() const { return FirstRow >= LastRow && FirstCol >= LastCol; }
  bool Contains(std::int32_t row, std::int32_t col) const {
    return FirstRow <= row && row <= LastRow && FirstCol <= col && col <= LastCol;
  }
  bool Intersects(const TExcelRange& other) const {
    return Intersects(other.FirstRow, other.FirstCol, other.LastRow, other.LastCol);
  }
  bool Intersects(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                  std::int32_t lastCol) const {
    return !(firstRow > LastRow || lastRow < FirstRow || firstCol > LastCol || lastCol < FirstCol);
  }
  bool ContainedIn(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                   std::int32_t lastCol) const {
    return FirstRow >= firstRow && LastRow <= lastRow && FirstCol >= firstCol && LastCol <= lastCol;
  }
  bool IntersectsOrContainedIn(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                               std::int32_t lastCol, bool mustBeInside) const {
    return mustBeInside ? ContainedIn(firstRow, firstCol, lastRow, lastCol)
                        : Intersects(firstRow, firstCol, lastRow, lastCol);
  }
  bool ContainedIn(const TXlsCellRange& r) const { return ContainedIn(r.Top, r.Left, r.Bottom, r.Right); }

  TXlsCellRange ToXlsCellRange(bool oneBased) const;
  static std::unique_ptr<TExcelRange> FromXlsCellRange(const TXlsCellRange& range, bool oneBased);

  // The 8-byte form; with expand, a last row (column) at the binary grid's end becomes the engine's
  // unless the range starts there.
  void LoadFromBiff8(std::span<const std::uint8_t> data, bool expand);
  // With clip, bounds past the binary grid are written at its end; bounds still outside raise
  // adapter error 49 or 50.
  std::array<std::uint8_t, 8> Data(bool clip) const;
  void CopyData(bool clip, std::span<std::uint8_t> target, std::int32_t offset) const;
};

using TExcelRangeList = std::vector<std::unique_ptr<TExcelRange>>;

// The cells that cells inserted at band (positive counts: rowCount times its height, or colCount
// times its width) or band deleted (negative counts) push along, 0-based: where they stand before
// the shift, or with landed where they stand after it. Its top lies past its bottom (left past
// right) when the shift pushes none along.
TXlsCellRange ShiftedCells(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                           bool landed);

class TRangeValuesList : public TTabulonObject {
 public:
  TRangeValuesList(std::int32_t rangesPerRecord, bool oneCellAllowed, bool clip, bool mergeOnAdd,
                   bool deferCopies)
      : rangesPerRecord_(rangesPerRecord),
        oneCellAllowed_(oneCellAllowed),
        clip_(clip),
        mergeOnAdd_(mergeOnAdd),
        deferCopies_(deferCopies) {}

  std::int32_t RangesPerRecord() const { return rangesPerRecord_; }
  bool OneCellAllowed() const { return oneCellAllowed_; }
  bool Clip() const { return clip_; }
  bool MergeOnAdd() const { return mergeOnAdd_; }
  bool DeferCopies() const { return deferCopies_; }
  // A new empty list with the same five settings.
  std::unique_ptr<TRangeValuesList> CreateEmptyLike() const;

  std::int32_t Count() const { return static_cast<std::int32_t>(ranges_.size()); }
  TExcelRange& Item(std::int32_t index) const { return *ranges_[static_cast<std::size_t>(index)]; }
  virtual void Clear() { ranges_.clear(); }
  void Delete(std::int32_t index) { ranges_.erase(ranges_.begin() + index); }
  void AddForced(std::unique_ptr<TExcelRange> range) { ranges_.push_back(std::move(range)); }
  // Joins the range with the last existing one of the same columns (rows) that it overlaps or
  // touches vertically (horizontally); else appends it.
  void AddAndMerge(std::unique_ptr<TExcelRange> range);

  std::vector<TXlsCellRange> GetXlsCellRanges(bool oneBased) const;
  static std::unique_ptr<TRangeValuesList> FromXlsCellRange(std::span<const TXlsCellRange> ranges,
                                                            bool oneBased, std::int32_t rangesPerRecord,
                                                            bool oneCellAllowed, bool clip, bool mergeOnAdd,
                                                            bool deferCopies);
  // Appends clones of the source's ranges; the list itself as source raises adapter error 0.
  void CopyFrom(const TRangeValuesList& source);
  // A new list like this one with the parts of the ranges inside block (0-based), where they are.
  std::unique_ptr<TRangeValuesList> PartInside(const TXlsCellRange& block) const;
  // The parts of the ranges inside each copy's cells, where the copy puts them (0-based).
  std::vector<TXlsCellRange> CopiedParts(std::span<const TCellCopy> copies) const;

  // A range block (count and ranges) from pos on, across continuation pieces; both move on.
  void LoadFromBiff8(TxBaseRecord*& record, std::int32_t& pos);

  std::int32_t RepeatCountR(std::int32_t count) const;
  std::int32_t RecordSizeR(std::int32_t recordIndex, std::int32_t count, std::int32_t otherDataLen) const;
  // Every record's bytes, headers included.
  std::int64_t TotalSizeR(std::int32_t count, std::int32_t otherDataLen) const;
  void SaveToStreamR(IDataStream& stream, std::int32_t recordIndex) const;
  // Ranges lying wholly inside range (0-based).
  std::int32_t CountRangeRecords(const TXlsCellRange& range) const;
  std::int32_t NextInRange(const TXlsCellRange& range, std::int32_t after) const;
  void SaveRangeToStreamR(IDataStream& stream, const TXlsCellRange& range, std::int32_t count,
                          std::int32_t recordIndex) const;
  // The records of an entry: a header with id and size, the other data, the range block; nothing
  // for no ranges. A null range writes all ranges.
  void SaveRecords(IDataStream& stream, std::int32_t recordId, std::span<const std::uint8_t> otherData,
                   const TXlsCellRange& range) const;
  std::int64_t RecordsSize(std::int32_t otherDataLen, const TXlsCellRange& range) const;

  // The top-left cell the list's formulas are seen from; null for an empty list.
  TAddress MinCellBase0() const;

  // ---- edits of the ranges when cells move (all 0-based)
  // rowCount copies of band's rows inserted at band.Top (negative: deleted), or colCount copies of
  // its columns at band.Left.
  void ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  // Removes the parts of ranges inside block; whether any range was hit.
  bool ClearRange(const TXlsCellRange& block);
  // Merged ranges lying wholly inside the source are copied into the inserted cells.
  void CopyRangeExclusive(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount);
  // Ranges touching the source are copied into the inserted cells, or grow over them when they end
  // beside them.
  void CopyRangeInclusive(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t& minCol,
                          std::int32_t& maxCol, std::int32_t& minRow, std::int32_t& maxRow);
  // The list becomes the copies alone.
  void CopyRangeInclusiveWithoutMerge(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                      std::int32_t rowCount, std::int32_t colCount, std::int32_t& minCol,
                                      std::int32_t& maxCol, std::int32_t& minRow, std::int32_t& maxRow);
  // Grows the rectangle over every range it intersects and removes those; nothing for a rectangle
  // that is invalid, outside the sheet or a single cell.
  void PreAddNewRange(std::int32_t& firstRow, std::int32_t& firstCol, std::int32_t& lastRow,
                      std::int32_t& lastCol);
  void AddNewRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);

 private:
  struct TBox {
    std::int32_t MinCol;
    std::int32_t MaxCol;
    std::int32_t MinRow;
    std::int32_t MaxRow;
  };
  // Shifts rows (columns) of one range; whether it is still a range.
  static bool AddRows(TExcelRange& range, const TXlsCellRange& band, std::int32_t count);
  static bool AddCols(TExcelRange& range, const TXlsCellRange& band, std::int32_t count);
  void SplitRangesH(TExcelRange& range, std::int32_t col);
  void SplitRangesH2(TExcelRange& range, std::int32_t col);
  void SplitRangesV(TExcelRange& range, std::int32_t row);
  void SplitRangesV2(TExcelRange& range, std::int32_t row);
  // Whether the range at index was deleted.
  bool CheckOneCell(std::int32_t index);
  // Shift of the last range (a piece just appended): deleted when gone, else one-cell cleanup.
  void ShiftLast(const TXlsCellRange& band, std::int32_t count, bool rows);
  // Whether the range at index was deleted.
  bool InsertRows(std::int32_t index, const TXlsCellRange& band, std::int32_t count);
  bool InsertCols(std::int32_t index, const TXlsCellRange& band, std::int32_t count);
  void IsolateBlock(std::int32_t index, const TXlsCellRange& block);
  void SplitBlocks(const TXlsCellRange& block, std::int32_t dRow, std::int32_t dCol, bool moving);
  void CopyOneRange(const TExcelRange& range, const TXlsCellRange& source, std::int32_t colStep,
                    std::int32_t rowStep, std::int32_t destCol, std::int32_t destRow);
  void CopyIntersectRange(const TExcelRange& range, const TXlsCellRange& block, std::int32_t destRow,
                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount, TBox& box,
                          TExcelRangeList* target);
  // Rows then columns of the inclusive copy; withoutMerge copies every intersecting range.
  void CopyInclusive(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                     std::int32_t rowCount, std::int32_t colCount, TBox& box, TExcelRangeList* target,
                     bool withoutMerge);

  TExcelRangeList ranges_;
  std::int32_t rangesPerRecord_;
  bool oneCellAllowed_;
  bool clip_;
  bool mergeOnAdd_;
  bool deferCopies_;
};

// An item owning one range list; the sheet saves it and routes its cell edits through it.
class TRangeEntry : public TTabulonObject {
 public:
  TRangeEntry() = default;

  static std::unique_ptr<TRangeEntry> Clone(const TRangeEntry* entry, const TSheetInfo* sheetInfo) {
    return entry == nullptr ? nullptr : entry->DoCopyTo(sheetInfo);
  }
  // MemberwiseClone, then a copy of the ranges.
  virtual std::unique_ptr<TRangeEntry> DoCopyTo(const TSheetInfo* sheetInfo) const;
  // The same class with this entry's fields; the copy's list is empty until DoCopyTo fills it.
  virtual std::unique_ptr<TRangeEntry> MemberwiseClone() const = 0;
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData) = 0;
  virtual void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) = 0;
  virtual std::int64_t TotalSize() = 0;
  virtual std::int64_t TotalRangeSize(const TXlsCellRange& range) = 0;
  virtual void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                  std::int32_t colCount, const TSheetInfo* sheetInfo);
  virtual void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                const TSheetInfo* sheetInfo);
  virtual void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                  std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                  std::int32_t copyMode, TTbnInsertMode insertMode,
                                  const TSheetInfo* sheetInfo);
  virtual void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                           const TSheetInfo* sheetInfo);
  virtual void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                         const TSheetInfo* sheetInfo);
  bool ClearRange(const TXlsCellRange& cellRange) { return rangeValuesList_->ClearRange(cellRange); }

  TRangeValuesList& RangeValuesList() const { return *rangeValuesList_; }

 protected:
  std::unique_ptr<TRangeValuesList> rangeValuesList_;
};

}  // namespace tabulon
