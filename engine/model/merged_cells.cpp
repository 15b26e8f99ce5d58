/*
 * Stores a sheet's merged ranges in entries, loads and saves them as records, and answers which
 * range covers a cell. Queries and edits walk the entries in order and leave the work on the
 * ranges to each entry's range list. A new merge first tries a quick path through a block index
 * that can show it touches no existing range; otherwise it absorbs what it touches and adds the
 * grown rectangle to the last entry. The index is a cache: any other change to the entries must
 * clear indexValid_, or a later merge would trust stale positions.
 */
#include "engine/model/merged_cells.h"

#include <algorithm>

#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"

namespace tabulon {

// ---- one entry

TMergedCells::TMergedCells() {
  rangeValuesList_ = std::make_unique<TRangeValuesList>(513, false, false, false, false);
}

// The new entry starts without ranges; this one's ranges are not carried over here.
std::unique_ptr<TRangeEntry> TMergedCells::MemberwiseClone() const {
  return std::make_unique<TMergedCells>();
}

void TMergedCells::LoadFromStream(TxBaseRecord& record) {
  Clear();
  TxBaseRecord* current = &record;
  std::int32_t pos = 0;
  rangeValuesList_->LoadFromBiff8(current, pos);
}

void TMergedCells::SaveToStream(IDataStream& stream, TSaveData&) {
  rangeValuesList_->SaveRecords(stream, kMergedCellsId, {}, TXlsCellRange::Null());
}

void TMergedCells::SaveRangeToStream(IDataStream& stream, TSaveData&, const TXlsCellRange& range) {
  rangeValuesList_->SaveRecords(stream, kMergedCellsId, {}, range);
}

std::int64_t TMergedCells::TotalSize() { return rangeValuesList_->RecordsSize(0, TXlsCellRange::Null()); }

std::int64_t TMergedCells::TotalRangeSize(const TXlsCellRange& range) {
  return rangeValuesList_->RecordsSize(0, range);
}

void TMergedCells::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                      std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                      std::int32_t copyMode, TTbnInsertMode insertMode,
                                      const TSheetInfo* sheetInfo) {
  TRangeEntry::InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                                  sheetInfo);
  if (copyMode != kCopyModeNoContents)
    rangeValuesList_->CopyRangeExclusive(sourceRange, destRow, destCol, rowCount, colCount);
}

bool TMergedCells::CheckCell(std::int32_t row, std::int32_t col, TXlsCellRange& range) const {
  for (std::int32_t i = 0; i < rangeValuesList_->Count(); ++i) {
    const TExcelRange& r = rangeValuesList_->Item(i);
    if (!r.Contains(row, col)) continue;
    range = r.ToXlsCellRange(false);
    return true;
  }
  return false;
}

void TMergedCells::UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                std::int32_t lastCol) {
  TRangeValuesList& list = *rangeValuesList_;
  // Walks backwards so that a deletion does not shift the ranges still to be checked. The two
  // methods below do the same.
  for (std::int32_t i = list.Count() - 1; i >= 0; --i) {
    const TExcelRange& r = list.Item(i);
    if (r.FirstRow == firstRow && r.FirstCol == firstCol && r.LastRow == lastRow && r.LastCol == lastCol)
      list.Delete(i);
  }
}

void TMergedCells::UnMergeCellsInRangeFullyInside(std::int32_t firstRow, std::int32_t firstCol,
                                                  std::int32_t lastRow, std::int32_t lastCol) {
  TRangeValuesList& list = *rangeValuesList_;
  for (std::int32_t i = list.Count() - 1; i >= 0; --i)
    if (list.Item(i).ContainedIn(firstRow, firstCol, lastRow, lastCol)) list.Delete(i);
}

void TMergedCells::UnMergeCellsInRangeIncludeAll(std::int32_t firstRow, std::int32_t firstCol,
                                                 std::int32_t lastRow, std::int32_t lastCol) {
  TRangeValuesList& list = *rangeValuesList_;
  for (std::int32_t i = list.Count() - 1; i >= 0; --i)
    if (list.Item(i).Intersects(firstRow, firstCol, lastRow, lastCol)) list.Delete(i);
}

// ---- the sheet's entries

void TMergedCellsList::CopyFrom(const TMergedCellsList& source, const TSheetInfo* sheetInfo) {
  indexValid_ = false;
  // Refused before the loop, because appending to entries_ while iterating over the same vector
  // would invalidate the iteration.
  if (&source == this) XlsMessages::ThrowException(XlsErr{0});
  entries_.reserve(entries_.size() + source.entries_.size());
  for (const auto& e : source.entries_) {
    auto copy = TRangeEntry::Clone(e.get(), sheetInfo);
    // The downcast relies on Clone giving back the type MemberwiseClone makes, a TMergedCells.
    // Ownership passes from copy to the new pointer.
    entries_.push_back(std::unique_ptr<TMergedCells>(static_cast<TMergedCells*>(copy.release())));
  }
}

void TMergedCellsList::LoadRecord(TxBaseRecord& record) {
  indexValid_ = false;
  auto entry = std::make_unique<TMergedCells>();
  entry->LoadFromStream(record);
  Add(std::move(entry));
}

void TMergedCellsList::SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  for (const auto& e : entries_) {
    if (range.IsNull())
      e->SaveToStream(stream, saveData);
    else
      e->SaveRangeToStream(stream, saveData, range);
  }
}

// Treats a null range as SaveToStream does, so pass both the same range when the size has to match
// what is written.
std::int64_t TMergedCellsList::TotalSize(const TXlsCellRange& range) {
  std::int64_t size = 0;
  for (const auto& e : entries_) size += range.IsNull() ? e->TotalSize() : e->TotalRangeSize(range);
  return size;
}

TXlsCellRange TMergedCellsList::CellMergedBounds(std::int32_t row, std::int32_t col) const {
  // CheckCell writes result only on a hit, so the cell itself remains the answer when no entry
  // holds it. The first entry with a hit wins.
  TXlsCellRange result = TXlsCellRange::Create(row, col, row, col);
  for (const auto& e : entries_)
    if (e->CheckCell(row, col, result)) break;
  return result;
}

std::int32_t TMergedCellsList::CellMergedListCount() const {
  std::int32_t count = 0;
  for (const auto& e : entries_) count += e->MergedCount();
  return count;
}

TXlsCellRange TMergedCellsList::CellMergedList(std::int32_t index) const {
  if (index >= 0) {
    for (const auto& e : entries_) {
      // With entries of 3 and 2 ranges, index 4 skips the first entry, becomes 1 and picks the
      // second range of the next one.
      if (index < e->MergedCount()) return e->MergedCellOneBased(index);
      index -= e->MergedCount();
    }
  }
  return TXlsCellRange::Create(1, 1, 1, 1);
}

TXlsCellRange TMergedCellsList::CellMergedNext(std::int32_t& rangeIndex, std::int32_t& entryIndex) const {
  // Both arguments are advanced for the next call: the range index after a hit, or the entry
  // index, with the range index back at 0, when an entry is used up. Entries without ranges are
  // passed over the same way.
  while (entryIndex >= 0 && entryIndex < Count()) {
    const TMergedCells& e = Item(entryIndex);
    if (rangeIndex >= 0 && rangeIndex < e.MergedCount()) return e.MergedCellOneBased(rangeIndex++);
    ++entryIndex;
    rangeIndex = 0;
  }
  return TXlsCellRange::Null();
}

void TMergedCellsList::MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                  std::int32_t lastCol) {
  // Both paths below need ordered bounds: the block counts and overlap tests assume that first is
  // not above last.
  if (firstRow > lastRow) std::swap(firstRow, lastRow);
  if (firstCol > lastCol) std::swap(firstCol, lastCol);
  if (TryMergeApart(firstRow, firstCol, lastRow, lastCol)) return;
  indexValid_ = false;
  // Repeats until a pass leaves the bounds unchanged, since growth caused by a later entry can
  // reach a range in an earlier one. Take row 0, columns 0 to 1, where the first entry holds rows
  // 2 to 3 of column 0 and the second holds rows 0 to 2 of column 1. Pass one misses the first
  // entry but grows to row 2 through the second; pass two then reaches row 3, and pass three
  // changes nothing.
  for (;;) {
    const std::int32_t r1 = firstRow, c1 = firstCol, r2 = lastRow, c2 = lastCol;
    for (const auto& e : entries_) e->PreMerge(firstRow, firstCol, lastRow, lastCol);
    if (r1 == firstRow && c1 == firstCol && r2 == lastRow && c2 == lastCol) break;
  }
  if (entries_.empty()) Add(std::make_unique<TMergedCells>());
  entries_.back()->MergeCells(firstRow, firstCol, lastRow, lastCol);
}

namespace {

constexpr std::int32_t kMergeIndexShift = 4;
constexpr std::int64_t kMergeIndexMaxBlocks = 256;

// Counts the blocks a range touches, in 64 bits so that the product cannot overflow. Rows 10 to 20
// and columns 0 to 3 touch row blocks 0 and 1 and column block 0, which gives 2.
std::int64_t MergeIndexBlocks(const TXlsCellRange& r) {
  return (std::int64_t{r.Bottom >> kMergeIndexShift} - (r.Top >> kMergeIndexShift) + 1) *
         (std::int64_t{r.Right >> kMergeIndexShift} - (r.Left >> kMergeIndexShift) + 1);
}

std::uint64_t MergeIndexKey(std::int32_t blockRow, std::int32_t blockCol) {
  // The casts to unsigned stop a negative column from spreading sign bits over the row half. Block
  // row 1, column 2 gives 0x0000000100000002.
  return (std::uint64_t{static_cast<std::uint32_t>(blockRow)} << 32) | static_cast<std::uint32_t>(blockCol);
}

bool MergeRangesOverlap(const TXlsCellRange& a, const TXlsCellRange& b) {
  return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

}  // namespace

void TMergedCellsList::AddToIndex(const TXlsCellRange& range) const {
  // A range over 65536 rows of one column spans 4096 blocks; rather than being filed under each,
  // it goes to a separate list that TryMergeApart scans before the blocks.
  if (MergeIndexBlocks(range) > kMergeIndexMaxBlocks) {
    wideRanges_.push_back(range);
    return;
  }
  for (std::int32_t br = range.Top >> kMergeIndexShift; br <= range.Bottom >> kMergeIndexShift; ++br)
    for (std::int32_t bc = range.Left >> kMergeIndexShift; bc <= range.Right >> kMergeIndexShift; ++bc)
      index_[MergeIndexKey(br, bc)].push_back(range);
}

void TMergedCellsList::RebuildIndex() const {
  index_.clear();
  wideRanges_.clear();
  for (const auto& e : entries_)
    for (std::int32_t i = 0; i < e->MergedCount(); ++i) {
      const TExcelRange& r = e->GetRangeValueList().Item(i);
      AddToIndex(TXlsCellRange::Create(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol));
    }
  indexValid_ = true;
}

bool TMergedCellsList::TryMergeApart(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                     std::int32_t lastCol) {
  const TXlsCellRange wanted = TXlsCellRange::Create(firstRow, firstCol, lastRow, lastCol);
  if (firstRow < 0 || firstCol < 0 || MergeIndexBlocks(wanted) > kMergeIndexMaxBlocks) return false;
  if (!indexValid_) RebuildIndex();
  for (const TXlsCellRange& r : wideRanges_)
    if (MergeRangesOverlap(r, wanted)) return false;
  // Two ranges that share a cell also share its block, so looking at the rectangle's own blocks
  // finds every indexed overlap. Sharing a block is not enough: (0,0)-(0,1) and (5,5)-(5,6) are
  // both in block (0,0) yet lie apart, hence the exact test.
  for (std::int32_t br = firstRow >> kMergeIndexShift; br <= lastRow >> kMergeIndexShift; ++br)
    for (std::int32_t bc = firstCol >> kMergeIndexShift; bc <= lastCol >> kMergeIndexShift; ++bc) {
      const auto found = index_.find(MergeIndexKey(br, bc));
      if (found == index_.end()) continue;
      for (const TXlsCellRange& r : found->second)
        if (MergeRangesOverlap(r, wanted)) return false;
    }
  // entries_ is used directly here, as Add and Item would mark the index stale and force a rebuild
  // on the next merge.
  if (entries_.empty()) entries_.push_back(std::make_unique<TMergedCells>());
  TMergedCells& last = *entries_.back();
  const std::int32_t before = last.MergedCount();
  last.MergeCells(firstRow, firstCol, lastRow, lastCol);
  // An unchanged count means the list gained no range, so there is nothing to index.
  if (last.MergedCount() != before) AddToIndex(wanted);
  return true;
}

void TMergedCellsList::UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                    std::int32_t lastCol) {
  indexValid_ = false;
  if (firstRow > lastRow) std::swap(firstRow, lastRow);
  if (firstCol > lastCol) std::swap(firstCol, lastCol);
  for (std::int32_t i = Count() - 1; i >= 0; --i) Item(i).UnMergeCells(firstRow, firstCol, lastRow, lastCol);
  DropEmptyEntries();
}

void TMergedCellsList::UnMergeAllCellsInRange(const TXlsCellRange& range, bool fullyInside) {
  indexValid_ = false;
  const std::int32_t r1 = std::min(range.Top, range.Bottom), r2 = std::max(range.Top, range.Bottom);
  const std::int32_t c1 = std::min(range.Left, range.Right), c2 = std::max(range.Left, range.Right);
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    if (fullyInside)
      Item(i).UnMergeCellsInRangeFullyInside(r1, c1, r2, c2);
    else
      Item(i).UnMergeCellsInRangeIncludeAll(r1, c1, r2, c2);
  }
  DropEmptyEntries();
}

void TMergedCellsList::DropEmptyEntries() {
  // Runs after unmerging; if no entry is left, the next merge creates a new one.
  std::erase_if(entries_, [](const auto& e) { return e->MergedCount() == 0; });
}

void TMergedCellsList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                          std::int32_t copyMode, TTbnInsertMode insertMode,
                                          const TSheetInfo* sheetInfo) {
  // The entries' ranges may shift or multiply, so the index no longer tells where they lie.
  indexValid_ = false;
  for (const auto& e : entries_)
    e->InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
}

void TMergedCellsList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                   std::int32_t colCount, const TSheetInfo* sheetInfo) {
  indexValid_ = false;
  for (const auto& e : entries_) e->DeleteRange(cellRange, rowCount, colCount, sheetInfo);
}

void TMergedCellsList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                 const TSheetInfo* sheetInfo) {
  indexValid_ = false;
  for (const auto& e : entries_) e->MoveRange(cellRange, newRow, newCol, sheetInfo);
}

void TMergedCellsList::ClearRange(const TXlsCellRange& cellRange) {
  indexValid_ = false;
  for (const auto& e : entries_) e->ClearRange(cellRange);
}

}  // namespace tabulon
