/*
 * Holds a sheet's rows as a sparse list in which a row may be a null slot, together with the
 * record table that the rows share. GetItemForWrite creates a missing row list on demand, while
 * Get_Item answers a null slot with one shared empty list. Sizing and saving the whole store jump
 * between held rows with NextRowList. TChartCellList builds on this with one column per series.
 */
#include "engine/model/row_col_list.h"

#include <algorithm>
#include <climits>

#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/checked.h"

namespace tabulon {

TBaseRowColList::TBaseRowColList() = default;

TBaseRowColList::~TBaseRowColList() {
  records_.BeginTeardown();
  empty_.reset();
  // The row lists' destructors free records in records_, so they go while the table is still
  // alive.
  rows_.Clear();
}

const TBaseRowColRecordList& TBaseRowColList::Get_Item(std::int32_t row) const {
  const TBaseRowColRecordList* list = rows_[row];
  if (list != nullptr) return *list;
  if (empty_ == nullptr) empty_ = const_cast<TBaseRowColList*>(this)->CreateRecord(0);
  return *empty_;
}

TBaseRowColRecordList& TBaseRowColList::GetItemForWrite(std::int32_t row) {
  TBaseRowColRecordList* list = rows_[row];
  if (list != nullptr) return *list;
  // A row below one with 12 cells starts with room for 12; the first row, or one below a null
  // slot, starts with 0.
  std::unique_ptr<TBaseRowColRecordList> made = CreateRecord(LastRowCapacity(row));
  list = made.get();
  rows_.SetItemTyped(row, std::move(made));
  return *list;
}

void TBaseRowColList::Add(std::unique_ptr<TBaseRowColRecordList> rowList) { rows_.Add(std::move(rowList)); }

void TBaseRowColList::Insert(std::int32_t row, std::unique_ptr<TBaseRowColRecordList> rowList) {
  rows_.Insert(row, std::move(rowList));
  if (Get_Count() > TTbnConsts::MaxRowCount())
    XlsMessages::ThrowException(XlsErr{49}, {Get_Count(), TTbnConsts::MaxRowCount()});
}

void TBaseRowColList::AddRow(std::unique_ptr<TBaseRowColRecordList> rowList, std::int32_t row) {
  // The row index grows by half again, so that a sheet filled row by row costs linear time.
  const std::int32_t needed = std::max(row, Get_Count()) + 1;
  const std::int32_t capacity = rows_.GetCapacity();
  if (needed > capacity) {
    const std::int64_t grown = std::int64_t{capacity} + capacity / 2;
    // With capacity 100, row 100 needs 101 slots and gets 150, while row 400 needs and gets 401.
    // The 64-bit sum keeps the growth from overflowing before the clamp.
    rows_.SetCapacity(static_cast<std::int32_t>(std::clamp<std::int64_t>(grown, needed, INT32_MAX)));
  }
  PadRows(row);
  rows_.Add(std::move(rowList));
}

void TBaseRowColList::PadRows(std::int32_t count) {
  if (Get_Count() >= count) return;
  // The capacity adding the rows one at a time would reach, taken in one step: past 1,000 entries
  // the list grows 1,000 at a time, so rows near the grid's end would cost quadratic time.
  rows_.SetCapacity(CapacityAddingUpTo(rows_.GetCapacity(), count));
  // Empty rows take no row list: a slot each.
  while (Get_Count() < count) rows_.Add(nullptr);
}

void TBaseRowColList::RemoveAt(std::int32_t row) {
  if (TBaseRowColRecordList* list = rows_[row]) {
    // The row list's destructor frees records but does not call OnDelete, so the formula cache has
    // to hear of the cells first.
    for (std::int32_t i = list->Count() - 1; i >= 0; --i) list->OnDelete(list->Get_Item(i));
  }
  rows_.Delete(row);
}

std::unique_ptr<TBaseRowColRecordList> TBaseRowColList::NilRecord(std::int32_t row) {
  // OnDelete is not called here, so the row's formulas are not taken out of the formula cache.
  return rows_.SetButDontDestroy(row, nullptr);
}

void TBaseRowColList::Clear() { rows_.Clear(); }

std::int32_t TBaseRowColList::CopiedRow(std::int32_t row) const {
  if (row < 0 || row >= Get_Count()) return 0;
  const TBaseRowColRecordList* list = rows_[row];
  return list == nullptr ? 0 : list->Count();
}

void TBaseRowColList::CopyFrom(const TBaseRowColList* source, TSheetInfo* sheetInfo) {
  if (source == this) XlsMessages::ThrowException(XlsErr{0});
  if (source == nullptr) return;
  for (std::int32_t r = 0; r < source->Get_Count(); ++r) {
    const TBaseRowColRecordList* from = source->rows_[r];
    if (from == nullptr) {
      // The gap is kept so that later rows hold their distance: with 5 rows here already, source
      // rows 0 and 2 land at 5 and 7.
      rows_.Add(nullptr);
      continue;
    }
    std::unique_ptr<TBaseRowColRecordList> copy = CreateRecord(from->GetCapacity());
    copy->CopyFrom(from, sheetInfo);
    rows_.Add(std::move(copy));
  }
}

std::int64_t TBaseRowColList::TotalSizeAll() const {
  std::int64_t total = 0;
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TBaseRowColRecordList* list = rows_[r]) total = rtl::CheckedAdd(total, list->Get_TotalSize());
  return total;
}

std::int64_t TBaseRowColList::TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                             std::int32_t right) const {
  std::int64_t total = 0;
  // Goes through Get_Item, so null slots count as empty rows, and a row past the end raises the
  // index error.
  for (std::int32_t r = top; r <= bottom; ++r)
    total = rtl::CheckedAdd(total, Get_Item(r).TotalRangeSize(top, left, bottom, right));
  return total;
}

std::int64_t TBaseRowColList::TotalSizeNoHeaders() const {
  std::int64_t total = 0;
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TBaseRowColRecordList* list = rows_[r])
      total = rtl::CheckedAdd(total, list->Get_TotalSizeNoHeaders());
  return total;
}

void TBaseRowColList::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TBaseRowColRecordList* list = rows_[r]) list->SaveToStream(stream, saveData, r);
}

void TBaseRowColList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                        std::int32_t left, std::int32_t bottom, std::int32_t right) const {
  // The row lists test r against top and bottom themselves, so rows outside the range write
  // nothing and bottom may lie past Count.
  for (std::int32_t r = NextRowList(0); r < Get_Count(); r = NextRowList(r + 1))
    if (const TBaseRowColRecordList* list = rows_[r])
      list->SaveRangeToStream(stream, saveData, top, left, bottom, right, r);
}

// ---- TChartCellList

std::unique_ptr<TBaseRowColRecordList> TChartCellList::CreateRecord(std::int32_t capacity) {
  return std::make_unique<TChartCellRecordList>(records_, capacity);
}

void TChartCellList::AddRecord(TCell cell, std::int32_t row) {
  if (row >= Get_Count()) AddRow(CreateRecord(LastRowCapacity(row)), row);
  GetItemForWrite(row).Add(cell);
}

void TChartCellList::DeleteSeries(std::int32_t series) {
  for (std::int32_t r = Get_Count() - 1; r >= 0; --r) {
    TBaseRowColRecordList* list = rows_[r];
    if (list == nullptr) continue;
    std::int32_t index;
    if (list->Find(series, index)) list->RemoveAt(index);
    // Found or not, index now marks the first cell right of the series. Deleting series 1 from
    // columns 0, 1, 3 leaves 0, 3 with index 1, and 3 becomes 2. Going left to right keeps the
    // columns distinct at each step.
    for (std::int32_t i = index; i < list->Count(); ++i)
      if (list->Get_Item(i).Get_Col() > series) list->DecCol(i);
  }
}

}  // namespace tabulon
