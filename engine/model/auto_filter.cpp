/*
 * Keeps a sheet's sort and autofilter state: it takes records over on load, writes them back,
 * copies them, renumbers filter columns and sets or removes the filter. LoadRecord sends each
 * record to the sheet, to the open custom view or to a view found by its identifier. The filtered
 * range and the drop-downs live outside this state, behind the interfaces passed in, so setting a
 * filter has to update the arrow count, the drop-downs and the filter name together. Each
 * SaveToStream has a TotalSize that must count exactly the records it writes.
 */
#include "engine/model/auto_filter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/core/tabulon_exception.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The loader hands plain records; keep them as their own class so that copies and field reads work.
template <class T>
std::unique_ptr<T> AsFilterRecord(std::unique_ptr<TxBaseRecord>& record) {
  // A record already of class T changes owner as it is; any other has its contents passed into a
  // new T. Either way the caller's pointer is null afterwards, and it must not be null on entry.
  if (auto* typed = dynamic_cast<T*>(record.get())) {
    static_cast<void>(record.release());
    return std::unique_ptr<T>(typed);
  }
  auto result = std::make_unique<T>(record->Id, std::move(record->Data), record->Continue);
  record.reset();
  return result;
}

template <class T>
std::unique_ptr<T> CloneFilterRecord(const std::unique_ptr<T>& record, TSheetInfo* sheetInfo) {
  // The records are optional, so null copies to null. The cast below relies on Clone returning an
  // object of the record's own class.
  if (!record) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(TBaseRecord::Clone(record.get(), sheetInfo).release()));
}

std::int32_t SizeOf(const TBaseRecord* record) { return record ? record->TotalSize() : 0; }

void RequireDropDowns(const IFilterDropDowns* dropDowns) {
  if (dropDowns == nullptr)
    throw ETabulonException(u"Changing the filter drop-downs of a sheet drawing is not supported yet.");
}

void RequireLinks(const TAutoFilterLinks& links) {
  RequireDropDowns(links.DropDowns);
  if (links.MergedCells == nullptr || links.Names == nullptr)
    throw ETabulonException(
        u"Setting an autofilter without the sheet's merged cells and names is not supported.");
}

// A sheet filter's AUTOFILTER12 carries the list identifier at 40 and the view's GUID at 44.
constexpr std::size_t kAutoFilter12SheetFields = 60;
// SORTDATA keeps its kind in the word at 12.
constexpr std::size_t kSortDataKindEnd = 14;
constexpr std::int32_t kSortKindSheet = 0;
// LoadRecord hands a SORTDATA of any kind other than these two back to its caller.
constexpr std::int32_t kSortKindAutoFilter = 2;

// The filtered columns of a header row: one block per merged range (or cell) that starts within the
// columns.
std::vector<std::pair<std::int32_t, std::int32_t>> HeaderBlocks(const IMergedCellBounds& mergedCells,
                                                                std::int32_t row, std::int32_t firstCol,
                                                                std::int32_t lastCol) {
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
  for (std::int32_t col = firstCol; col <= lastCol;) {
    // For columns 2 to 6 with 3 and 4 merged, the blocks are (2,2), (3,4), (5,5) and (6,6). A
    // merge that starts left of firstCol gives no block, and one that starts inside may reach past
    // lastCol.
    const TXlsCellRange merged = mergedCells.CellMergedBounds(row, col);
    if (merged.Left == col) blocks.emplace_back(merged.Left, merged.Right);
    // Always forward, whatever the merged range says.
    col = std::max(col, merged.Right) + 1;
  }
  return blocks;
}

}  // namespace

// ---- TAutoFilter

TAutoFilter::TAutoFilter()
    : Filters(std::make_unique<TMiscRecordList>()), FilterSortData(std::make_unique<TMiscRecordList>()) {}
TAutoFilter::~TAutoFilter() = default;

std::unique_ptr<TAutoFilter> TAutoFilter::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TAutoFilter>();
  result->ArrowCount = ArrowCount;
  result->Filters->CopyFrom(Filters.get(), sheetInfo);
  result->FilterSortData->CopyFrom(FilterSortData.get(), sheetInfo);
  result->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return result;
}

void TAutoFilter::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  // Both 0 and the -1 set by Clear write no info record; TotalSize repeats this test.
  if (ArrowCount > 0) TAutoFilterInfoRecord::SaveRecord(stream, ArrowCount);
  Filters->SaveToStream(stream, saveData, 0);
  FilterSortData->SaveToStream(stream, saveData, 0);
}

std::int32_t TAutoFilter::TotalSize() const {
  std::int32_t size = ArrowCount > 0 ? TAutoFilterInfoRecord::StandardSize() : 0;
  size = rtl::CheckedAdd(size, static_cast<std::int32_t>(Filters->Get_TotalSize()));
  return rtl::CheckedAdd(size, static_cast<std::int32_t>(FilterSortData->Get_TotalSize()));
}

void TAutoFilter::LoadArrowCount(const TxBaseRecord& record) {
  // A record too short to hold the count reads as 0 instead of being read past its end.
  ArrowCount = record.Get_DataSize() >= 2 ? record.GetWord(0) : 0;
}

bool TAutoFilter::AddFilterSortData(std::unique_ptr<TxBaseRecord>& record) {
  // On false the record still belongs to the caller; it is taken only when stored.
  if (FilterSortData->Get_Count() > 0) return false;
  FilterSortData->Add(AsFilterRecord<TSortDataRecord>(record));
  return true;
}

void TAutoFilter::Clear() {
  ArrowCount = -1;
  Filters->Clear();
  FilterSortData->Clear();
  // The kept filter columns go too, so HasKeptFilterColumns answers false after this.
  FutureStorage.reset();
}

bool TAutoFilter::HasKeptFilterColumns() const {
  if (FutureStorage == nullptr) return false;
  for (std::int32_t i = 0; i < FutureStorage->Get_Count(); ++i)
    if (dynamic_cast<const TKeptFilterColumnRecord*>(FutureStorage->Get_Item(i)) != nullptr) return true;
  return false;
}

namespace {

// Every criterion's column through map(column, moved); false drops the criterion.
template <class TMap>
void RemapCriteriaColumns(TAutoFilter& filter, TMap&& map) {
  // Runs backwards so that deleting entry i does not shift the entries still to be visited.
  for (std::int32_t i = filter.Filters->Get_Count() - 1; i >= 0; --i) {
    auto* record = dynamic_cast<TxBaseRecord*>(filter.Filters->Get_Item(i));
    // AUTOFILTER12 records name their column by other means and stay as read.
    if (record == nullptr || record->Id != kAutoFilterId || record->Data.size() < 2) continue;
    std::int32_t moved = 0;
    // The new column must also fit the record's 16-bit word, so a map may drop a criterion by
    // answering true with -1.
    if (map(static_cast<std::int32_t>(record->GetWord(0)), moved) && moved >= 0 && moved <= 0xFFFF) {
      record->SetWord(0, moved);
    } else {
      filter.Filters->Delete(i);
    }
  }
  if (filter.FutureStorage == nullptr) return;
  std::unique_ptr<TFutureStorage> kept;
  for (std::int32_t i = 0; i < filter.FutureStorage->Get_Count(); ++i) {
    const TFutureStorageRecord* item = filter.FutureStorage->Get_Item(i);
    // The change is made on a copy, and the old storage stays whole until the assignment at the
    // end. Items that are not filter columns are carried over unchanged.
    std::unique_ptr<TBaseRecord> copy = item->MemberwiseClone();
    if (auto* column = dynamic_cast<TKeptFilterColumnRecord*>(copy.get())) {
      std::int32_t moved = 0;
      if (!map(column->Column, moved) || moved < 0 || moved > 0xFFFF) continue;
      column->Column = moved;
    }
    TFutureStorage::Add(
        kept, std::unique_ptr<TFutureStorageRecord>(static_cast<TFutureStorageRecord*>(copy.release())));
  }
  // When no item was kept this is null, the same state as having had no storage.
  filter.FutureStorage = std::move(kept);
}

}  // namespace

void TAutoFilter::ShiftColumns(std::int32_t first, std::int32_t delta) {
  if (delta == 0) return;
  // Columns [first, first - delta) were deleted; anything after them, or after an insertion, moves.
  RemapCriteriaColumns(*this, [&](std::int32_t column, std::int32_t& moved) {
    // With first 3 and delta -2, columns 3 and 4 are dropped and 5 becomes 3; with delta 2, column
    // 3 becomes 5. The value of first must use the same numbering as the column stored in the
    // criteria.
    if (column < first) {
      moved = column;
      return true;
    }
    if (delta < 0 && column < first - delta) return false;
    moved = column + delta;
    return true;
  });
}

void TAutoFilter::MapColumns(const std::vector<std::int32_t>& to) {
  RemapCriteriaColumns(*this, [&](std::int32_t column, std::int32_t& moved) {
    // Columns beyond the map are dropped. With {1, -1, 0}, column 0 becomes 1, column 1 is dropped
    // by the range check in RemapCriteriaColumns, and column 2 becomes 0.
    if (static_cast<std::size_t>(column) >= to.size()) return false;
    moved = to[static_cast<std::size_t>(column)];
    return true;
  });
}

// ---- TSortAndFilter

TSortAndFilter::TSortAndFilter() : AutoFilter(std::make_unique<TAutoFilter>()) {}
TSortAndFilter::~TSortAndFilter() = default;

std::unique_ptr<TSortAndFilter> TSortAndFilter::Clone(TSheetInfo* sheetInfo) const {
  auto result = std::make_unique<TSortAndFilter>();
  result->Sort = CloneFilterRecord(Sort, sheetInfo);
  result->SortData = CloneFilterRecord(SortData, sheetInfo);
  result->FilterMode = FilterMode;
  result->DropDownObjIds = CloneFilterRecord(DropDownObjIds, sheetInfo);
  // AutoFilter is created by the constructor and used without a null test throughout, so it must
  // never be left null.
  result->AutoFilter = AutoFilter->Clone(sheetInfo);
  return result;
}

void TSortAndFilter::SaveToStream(IDataStream& stream, TSaveData& saveData, bool isMacroSheet) const {
  if (Sort) Sort->SaveToStream(stream, saveData, 0);
  if (SortData) SortData->SaveToStream(stream, saveData, 0);
  // Macro sheets leave this record out; TotalSize has to be given the same isMacroSheet, or the
  // size and the written bytes differ.
  if (FilterMode && !isMacroSheet) TFilterModeRecord::SaveRecord(stream);
  if (DropDownObjIds) DropDownObjIds->SaveToStream(stream, saveData, 0);
  AutoFilter->SaveToStream(stream, saveData);
}

std::int32_t TSortAndFilter::TotalSize(bool isMacroSheet) const {
  std::int32_t size = SizeOf(Sort.get());
  size = rtl::CheckedAdd(size, SizeOf(SortData.get()));
  if (FilterMode && !isMacroSheet) size = rtl::CheckedAdd(size, TFilterModeRecord::StandardSize());
  size = rtl::CheckedAdd(size, SizeOf(DropDownObjIds.get()));
  return rtl::CheckedAdd(size, AutoFilter->TotalSize());
}

bool TSortAndFilter::LoadRecord(std::unique_ptr<TxBaseRecord>& record, TAutoFilter* openView,
                                ICustomViewAutoFilters& views) {
  // The open view matters only for the arrow count, the plain criteria and the filter's sort data.
  // Sort, filter mode and drop-down identifiers go to the sheet even while a view is open. True
  // means the record was consumed; on false the caller still owns it, perhaps now as its typed
  // class.
  TAutoFilter& current = openView ? *openView : *AutoFilter;
  switch (record->Id) {
    case kSortId:
      Sort = AsFilterRecord<TSortRecord>(record);
      return true;
    case kFilterModeId:
      FilterMode = true;
      record.reset();
      return true;
    case kDropDownObjIdsId:
      DropDownObjIds = AsFilterRecord<TDropDownObjIdsRecord>(record);
      return true;
    case kAutoFilterInfoId:
      current.LoadArrowCount(*record);
      record.reset();
      return true;
    case kAutoFilterId:
      current.AddFilter(AsFilterRecord<TAutoFilterRecord>(record));
      return true;
    case kAutoFilter12Id: {
      // Tested before any field is read: the GUID at 44 takes 16 bytes, which makes 60.
      if (record->Data.size() < kAutoFilter12SheetFields) return false;
      std::unique_ptr<TAutoFilter12Record> filter = AsFilterRecord<TAutoFilter12Record>(record);
      if (!filter->Get_IsSheetAutoFilter()) {
        // AsFilterRecord emptied the caller's pointer, so the record has to be put back before
        // answering false.
        record = std::move(filter);
        return false;
      }
      // A filter of a view the sheet does not have has nowhere to go.
      if (TAutoFilter* target = views.GetCustomViewAutoFilter(filter->Get_CustomView()))
        target->AddFilter(std::move(filter));
      return true;
    }
    case kSortDataId: {
      // The kind is a two-byte word at 12, so at least 14 bytes are needed before spf is read.
      if (record->Data.size() < kSortDataKindEnd) return false;
      std::unique_ptr<TSortDataRecord> sortData = AsFilterRecord<TSortDataRecord>(record);
      const std::int32_t kind = sortData->spf();
      if (kind == kSortKindSheet) {
        SortData = std::move(sortData);
        return true;
      }
      if (kind == kSortKindAutoFilter) {
        // Only the sheet's first one is kept; views keep none.
        std::unique_ptr<TxBaseRecord> held = std::move(sortData);
        // AddFilterSortData takes a reference to a base record pointer, hence held. If it refuses
        // a second record, or a view is open, held deletes the record on leaving the block; it
        // still counts as consumed.
        if (openView == nullptr) AutoFilter->AddFilterSortData(held);
        return true;
      }
      record = std::move(sortData);
      return false;
    }
    default:
      return false;
  }
}

TXlsCellRange TSortAndFilter::GetAutoFilterRange(const IFilterDatabaseNames& names,
                                                 std::int32_t sheetIndex) const {
  if (!HasAutoFilter()) return TXlsCellRange::Null();
  // Starting at -1 lets the test below reject any bound that was not filled in.
  std::int32_t top = -1;
  std::int32_t left = -1;
  std::int32_t bottom = -1;
  std::int32_t right = -1;
  if (!names.GetFilterDatabase(sheetIndex, top, left, bottom, right)) return TXlsCellRange::Null();
  if (top < 0 || left < 0 || bottom < 0 || right < 0) return TXlsCellRange::Null();
  return TXlsCellRange::Create(top, left, bottom, right);
}

bool TSortAndFilter::HasAutoFilter(const IFilterDatabaseNames& names, std::int32_t sheetIndex,
                                   std::int32_t row, std::int32_t col) const {
  // The whole named range counts here, not just the row with the arrows.
  const TXlsCellRange range = GetAutoFilterRange(names, sheetIndex);
  return !range.IsNull() && range.HasRow(row) && range.HasCol(col);
}

void TSortAndFilter::SetAutoFilter(const TAutoFilterLinks& links, std::int32_t sheetIndex, std::int32_t row,
                                   std::int32_t firstCol, std::int32_t lastCol) {
  RequireLinks(links);
  // Columns given right to left mean the same columns.
  if (firstCol > lastCol) std::swap(firstCol, lastCol);
  const std::vector<std::pair<std::int32_t, std::int32_t>> blocks =
      HeaderBlocks(*links.MergedCells, row, firstCol, lastCol);
  // Happens when a merge starting further left covers all the columns, such as 3 to 4 inside a
  // merge of 2 to 5. No cell could then carry an arrow, so an existing filter is removed.
  if (blocks.empty()) {
    RemoveAutoFilter(links.DropDowns);
    return;
  }
  // Counts columns, not blocks: columns 2 to 6 with 3 and 4 merged give 5 here but only four
  // drop-downs.
  AutoFilter->ArrowCount = std::abs(lastCol - firstCol) + 1;
  // The old drop-downs go first, so that setting a filter again does not add a second set.
  links.DropDowns->RemoveFilterDropDowns();
  for (const auto& [first, last] : blocks) links.DropDowns->AddFilterDropDown(row, first, last);
  // Names the header row only; AddNewAutoFilters widens the name again when rows below were part
  // of the range.
  links.Names->SetFilterDatabase(sheetIndex, row, firstCol, lastCol);
}

void TSortAndFilter::LoadAutoFilterButtons(const IMergedCellBounds& mergedCells, IFilterDropDowns& dropDowns,
                                           const TXlsCellRange& range) {
  // Unlike SetAutoFilter, this leaves the filter name alone, and the count stays even if merges
  // yield no blocks.
  AutoFilter->ArrowCount = range.ColCount();
  dropDowns.RemoveFilterDropDowns();
  for (const auto& [first, last] : HeaderBlocks(mergedCells, range.Top, range.Left, range.Right))
    dropDowns.AddFilterDropDown(range.Top, first, last);
}

void TSortAndFilter::RemoveAutoFilter(IFilterDropDowns* dropDowns) {
  // Without arrows the drawing holds no filter drop-downs to take away.
  if (HasAutoFilter()) RequireDropDowns(dropDowns);
  AutoFilter->Clear();
  FilterMode = false;
  if (dropDowns) dropDowns->RemoveFilterDropDowns();
}

void TSortAndFilter::AddNewAutoFilters(const TAutoFilterLinks& links, std::int32_t sheetIndex,
                                       std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                                       std::int32_t lastCol, bool rebuild) {
  // Comes before RequireLinks, so a sheet without a filter can be passed null links.
  if (!HasAutoFilter()) {
    RemoveAutoFilter(links.DropDowns);
    return;
  }
  RequireLinks(links);
  const TXlsCellRange range = GetAutoFilterRange(*links.Names, sheetIndex);
  if (range.IsNull() || range.Top < 0) {
    RemoveAutoFilter(links.DropDowns);
    return;
  }
  // Rebuilds only when the header row lies in the given rows and its columns overlap the given
  // ones. A header in row 5 over columns 1 to 3 matches rows 0 to 5 and columns 3 to 9; otherwise
  // the filter stays as it is.
  if (rebuild && range.Top >= firstRow && range.Top <= lastRow && range.Left <= lastCol &&
      range.Right >= firstCol) {
    // This shrinks the name to the header row and may even remove the filter, which is why
    // HasAutoFilter is asked again below. The range was copied beforehand and still holds the old
    // bottom row.
    SetAutoFilter(links, sheetIndex, range.Top, range.Left, range.Right);
    // The rows under the header stay filtered: a name over the header alone would leave the
    // criteria nothing to hide.
    if (range.Bottom > range.Top && HasAutoFilter()) links.Names->SetFilterDatabaseRange(sheetIndex, range);
  }
}

// ---- TXlsxAutoFilter

TXlsxAutoFilter::TXlsxAutoFilter() = default;
TXlsxAutoFilter::~TXlsxAutoFilter() = default;

std::unique_ptr<TXlsxAutoFilter> TXlsxAutoFilter::Clone(std::int32_t rowOffset,
                                                        std::int32_t colOffset) const {
  auto result = std::make_unique<TXlsxAutoFilter>();
  // Offset is given the new top left corner, not the distance: a range at row 4, column 2 with
  // offsets 1 and 3 is placed at row 5, column 5.
  if (!Range.IsNull()) result->Range = Range.Offset(Range.Top + rowOffset, Range.Left + colOffset);
  // The offsets apply to Range alone; filter columns and sort state are cloned without them.
  for (const auto& column : FilterColumns) result->FilterColumns.push_back(column->Clone());
  if (SortState) result->SortState = SortState->Clone();
  result->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  return result;
}

}  // namespace tabulon
