#pragma once
// Merged cells: one entry per MERGEDCELLS record read, each a list of merged ranges, and the
// sheet's list of entries that merges, unmerges and answers which range covers a cell.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/model/range_list.h"

namespace tabulon {

inline constexpr std::int32_t kMergedCellsId = 0x00E5;

class TMergedCells : public TRangeEntry {
 public:
  // 513 ranges a record, no single cells, no clipping, no merging of neighbours.
  TMergedCells();

  std::unique_ptr<TRangeEntry> MemberwiseClone() const override;
  static constexpr std::int32_t OtherDataLen() { return 0; }
  void Clear() { rangeValuesList_->Clear(); }

  // A MERGEDCELLS record: its range block replaces the ranges.
  void LoadFromStream(TxBaseRecord& record);
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) override;
  std::int64_t TotalSize() override;
  std::int64_t TotalRangeSize(const TXlsCellRange& range) override;

  // The shift, then copies of the merged ranges lying wholly inside the source.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;

  // The first range in list order holding the 0-based cell; range is left alone when none does.
  bool CheckCell(std::int32_t row, std::int32_t col, TXlsCellRange& range) const;
  std::int32_t MergedCount() const { return rangeValuesList_->Count(); }
  TXlsCellRange MergedCellOneBased(std::int32_t index) const {
    return rangeValuesList_->Item(index).ToXlsCellRange(true);
  }
  TRangeValuesList& GetRangeValueList() const { return *rangeValuesList_; }

  void PreMerge(std::int32_t& firstRow, std::int32_t& firstCol, std::int32_t& lastRow,
                std::int32_t& lastCol) {
    rangeValuesList_->PreAddNewRange(firstRow, firstCol, lastRow, lastCol);
  }
  void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol) {
    rangeValuesList_->AddNewRange(firstRow, firstCol, lastRow, lastCol);
  }
  // Ranges with exactly these bounds.
  void UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeCellsInRangeFullyInside(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                      std::int32_t lastCol);
  void UnMergeCellsInRangeIncludeAll(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                     std::int32_t lastCol);
};

// The sheet's merged cells: the entries in file order. Rows and columns are 0-based unless a name
// says one-based.
class TMergedCellsList : public TTabulonObject {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
  // The entry may be changed through what this hands out.
  TMergedCells& Item(std::int32_t index) const {
    indexValid_ = false;
    return *entries_[static_cast<std::size_t>(index)];
  }
  void Clear() {
    indexValid_ = false;
    entries_.clear();
  }
  void Add(std::unique_ptr<TMergedCells> entry) {
    indexValid_ = false;
    entries_.push_back(std::move(entry));
  }
  // Appends copies of the source's entries; the list itself as source raises adapter error 0.
  void CopyFrom(const TMergedCellsList& source, const TSheetInfo* sheetInfo);

  // A new entry filled from one MERGEDCELLS record.
  void LoadRecord(TxBaseRecord& record);
  // A null range writes every entry.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  std::int64_t TotalSize(const TXlsCellRange& range);

  // The merged range holding the cell, or the cell itself; 0-based.
  TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) const;
  std::int32_t CellMergedListCount() const;
  // 1-based; (1, 1, 1, 1) for an index outside the ranges.
  TXlsCellRange CellMergedList(std::int32_t index) const;
  // Iteration over every range of every entry; the state starts at (0, 0). The null range once
  // the entries are exhausted.
  TXlsCellRange CellMergedNext(std::int32_t& rangeIndex, std::int32_t& entryIndex) const;

  // The rectangle grows over every merged range it touches, directly or through another, and goes
  // into the last entry.
  void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  // fullyInside: only ranges lying wholly inside; else every range touching it.
  void UnMergeAllCellsInRange(const TXlsCellRange& range, bool fullyInside);

  // The sheet's cell edits, passed to every entry.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo);
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo);
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo);
  void ClearRange(const TXlsCellRange& cellRange);

 private:
  void DropEmptyEntries();
  // A merge that touches no merged range goes straight into the last entry; false, with nothing
  // changed, when it touches one or spans too much for the index.
  bool TryMergeApart(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                     std::int32_t lastCol);
  void RebuildIndex() const;
  void AddToIndex(const TXlsCellRange& range) const;
  std::vector<std::unique_ptr<TMergedCells>> entries_;
  // Where the merged ranges lie, by blocks of 16 x 16 cells, so that many merges apart from each
  // other stay fast; rebuilt by the first merge after any other change.
  mutable bool indexValid_ = false;
  mutable std::unordered_map<std::uint64_t, std::vector<TXlsCellRange>> index_;
  mutable std::vector<TXlsCellRange> wideRanges_;
};

}  // namespace tabulon
