/*
 * Keeps one row's cells as a packed array in column order and measures or writes them as file
 * records. Edits find their position with Find, then change the array and call OnDelete and OnAdd
 * so that TCellRecordList can keep the formula cache in step with the record table.
 * TCellRecordList sizes and saves through one walk, SaveAndCalcRange, which joins runs the same
 * way in both cases. TCellAndRowRecordList adds ownership of the ROW record.
 */
#include "engine/model/row_cell_lists.h"

#include "engine/core/fixed_size_pool.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/checked.h"

namespace tabulon {

void* TCellAndRowRecordList::operator new(std::size_t size) { return PooledNew<TCellAndRowRecordList>(size); }

void TCellAndRowRecordList::operator delete(void* p, std::size_t size) noexcept {
  PooledDelete<TCellAndRowRecordList>(p, size);
}

// ---- TBaseRowColRecordList

TBaseRowColRecordList::TBaseRowColRecordList(TCellRecordTable& table, std::int32_t capacity)
    : table_(&table) {
  SetCapacity(capacity);
}

// The derived part is already gone here, so OnDelete would reach only the empty base version. The
// table must still be alive.
TBaseRowColRecordList::~TBaseRowColRecordList() { FreeRecs(); }

// The cells stay in the array and still refer to freed records, so the caller has to drop them
// straight away, as Clear does.
void TBaseRowColRecordList::FreeRecs() {
  for (std::int32_t i = count_ - 1; i >= 0; --i) items_[i].FreeRec(*table_);
}

bool TBaseRowColRecordList::Find(std::int32_t col, std::int32_t& index) const {
  // Columns are unique and ascending, so the cell of col sits at position col at most, and every
  // probe tells how far to jump.
  index = col;
  std::int32_t lo = 0;
  std::int32_t hi = count_ - 1;
  while (true) {
    // The clamp to lo has to come last: when the search runs out, lo is hi + 1 and index ends on
    // lo, the insertion position. An empty row gives position 0.
    if (index > hi) index = hi;
    if (index < lo) index = lo;
    if (lo > hi) return false;
    const std::int32_t c = items_[index].Get_Col();
    if (c == col) return true;
    if (c > col) {
      hi = index - 1;
    } else {
      lo = index + 1;
    }
    // Columns rise by at least one per position, so col lies at most that many positions away.
    // With columns 2, 5, 9 and col 6, the probes hit 9, 2 and 5, then lo is 2 and hi is 1: false
    // with index 2.
    index += col - c;
  }
}

void TBaseRowColRecordList::Add(TCell cell) {
  // Loading appends cells in column order: one past the row's last cell needs no search.
  if (count_ == 0 || items_[count_ - 1].Get_Col() < cell.Get_Col()) {
    TFList<TCell>::Add(cell);
    OnAdd(cell);
    return;
  }
  std::int32_t index;
  if (Find(cell.Get_Col(), index)) {
    Replace(index, cell);
  } else {
    Insert(index, cell);
  }
}

// Nothing checks the order here: index has to be the position Find gave for the cell's column.
void TBaseRowColRecordList::Insert(std::int32_t index, TCell cell) {
  ListHelper::Insert<TCell>(*this, index, cell);
  OnAdd(cell);
}

void TBaseRowColRecordList::Replace(std::int32_t index, TCell cell) {
  const TCell old = GetItem(index);
  // Must precede FreeRec, because OnDelete looks the formula up in the table. When the same record
  // is stored again, OnAdd below puts it back into the cache.
  OnDelete(old);
  // The record stored again (say with another XF) stays alive.
  const bool sameRecord = !old.IsRK() && !cell.IsRK() && old.Word2 == cell.Word2;
  if (!sameRecord) old.FreeRec(*table_);
  items_[index] = cell;
  OnAdd(cell);
}

void TBaseRowColRecordList::RemoveAt(std::int32_t index) {
  const TCell old = GetItem(index);
  OnDelete(old);
  old.FreeRec(*table_);
  ListHelper::Delete<TCell>(*this, index);
}

void TBaseRowColRecordList::DeleteAndNotDestroy(std::int32_t index) {
  OnDelete(GetItem(index));
  ListHelper::Delete<TCell>(*this, index);
}

void TBaseRowColRecordList::ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t colCount) {
  if (colCount == 0 || count_ == 0) return;
  const std::int32_t delta = rtl::CheckedMul(range.ColCount(), colCount);
  std::int32_t index;
  // Found or not, index is the first cell at or right of range.Left. For columns 2 to 4 and
  // colCount 2, delta is 6: column 5 becomes 11 and column 1 stays. An equal shift keeps the
  // order.
  Find(range.Left, index);
  for (std::int32_t i = index; i < count_; ++i) items_[i] = items_[i].IncCol(delta);
}

void TBaseRowColRecordList::Clear() {
  // The hooks read the records, so they all run before FreeRecs.
  for (std::int32_t i = count_ - 1; i >= 0; --i) OnDelete(items_[i]);
  FreeRecs();
  TFList<TCell>::Clear();
}

std::int64_t TBaseRowColRecordList::Get_TotalSize() const {
  std::int64_t total = 0;
  for (const TCell& c : *this) total = rtl::CheckedAdd<std::int64_t>(total, c.TotalSize(*table_));
  return total;
}

std::int64_t TBaseRowColRecordList::Get_TotalSizeNoHeaders() const {
  std::int64_t total = 0;
  for (const TCell& c : *this) total = rtl::CheckedAdd<std::int64_t>(total, c.TotalSizeNoHeaders(*table_));
  return total;
}

std::int64_t TBaseRowColRecordList::TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                                   std::int32_t right) const {
  std::int64_t total = 0;
  for (const TCell& c : *this)
    if (c.Get_Col() >= left && c.Get_Col() <= right)
      total = rtl::CheckedAdd<std::int64_t>(total, c.TotalSize(*table_));
  return total;
}

void TBaseRowColRecordList::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  for (const TCell& c : *this) c.SaveToStream(*table_, stream, saveData, Get_SaveXF(), row);
}

void TBaseRowColRecordList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                              std::int32_t left, std::int32_t bottom, std::int32_t right,
                                              std::int32_t row) const {
  if (row < top || row > bottom) return;
  for (const TCell& c : *this)
    if (c.Get_Col() >= left && c.Get_Col() <= right)
      c.SaveToStream(*table_, stream, saveData, Get_SaveXF(), row);
}

void TBaseRowColRecordList::CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
  if (source == this) XlsMessages::ThrowException(XlsErr{0});
  if (source == nullptr) return;
  SetCapacity(rtl::CheckedAdd(GetCapacity(), source->Count()));
  for (const TCell& c : *source) {
    const TCell copy = c.Clone(*source->table_, *table_, sheetInfo);
    // Appended without a search, so the columns stay ascending only if this list is empty or ends
    // left of source's first cell.
    TFList<TCell>::Add(copy);
    OnAdd(copy);
  }
}

// ---- TCellRecordList

void TCellRecordList::OnAdd(const TCell& cell) {
  if (formulaCache_ == nullptr) return;
  if (TCellRecord* formula = cell.Get_AsFormula(*table_)) formulaCache_->Add(formula);
}

void TCellRecordList::OnDelete(const TCell& cell) {
  if (formulaCache_ == nullptr) return;
  if (TCellRecord* formula = cell.Get_AsFormula(*table_)) formulaCache_->Delete(formula);
}

// A null stream means measuring only, and saveData is then not used, so both may be null together.
// The size returned is the same in either case.
std::int64_t TCellRecordList::SaveAndCalcRange(IDataStream* stream, TSaveData* saveData, std::int32_t top,
                                               std::int32_t left, std::int32_t bottom, std::int32_t right,
                                               std::int32_t row) const {
  if (row < top || row > bottom || count_ == 0) return 0;
  const bool join = Get_CanJoinRecords();
  const TCellRecordTable& table = *table_;
  std::int64_t size = 0;
  std::int32_t i = 0;
  while (i < count_) {
    const TCell& cell = items_[i];
    const std::int32_t col = cell.Get_Col();
    if (col < left || col > right) {
      ++i;
      continue;
    }
    if (join && i + 1 < count_ && cell.CanJoinNext(items_[i + 1], right)) {
      // The size of a run goes into its header, so it is measured before anything is written.
      std::int32_t last = i + 1;
      std::int32_t runSize = cell.TotalSizeFirst(table);
      // First, middle and last cells of a run are sized separately. For four joinable cells at
      // positions 0 to 3, last moves from 1 to 3 while cells 1 and 2 are added as middle ones, and
      // cell 3 is added after the loop. A run of two has no middle cell.
      while (last + 1 < count_ && items_[last].CanJoinNext(items_[last + 1], right)) {
        runSize = rtl::CheckedAdd(runSize, items_[last].TotalSizeMid(table));
        ++last;
      }
      runSize = rtl::CheckedAdd(runSize, items_[last].TotalSizeLast(table));
      size = rtl::CheckedAdd<std::int64_t>(size, runSize);
      if (stream != nullptr) {
        cell.SaveFirstMul(table, *stream, *saveData, row, runSize);
        for (std::int32_t k = i + 1; k < last; ++k) items_[k].SaveMidMul(table, *stream, *saveData);
        items_[last].SaveLastMul(table, *stream, *saveData);
      }
      i = last + 1;
      continue;
    }
    if (stream != nullptr) cell.SaveToStream(table, *stream, *saveData, Get_SaveXF(), row);
    size = rtl::CheckedAdd<std::int64_t>(size, cell.TotalSize(table));
    ++i;
  }
  return size;
}

std::int64_t TCellRecordList::TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                             std::int32_t right) const {
  return SaveAndCalcRange(nullptr, nullptr, top, left, bottom, right, top);
}

std::int64_t TCellRecordList::Get_TotalSize() const {
  // The call is virtual, so a cell store row counts its ROW record too.
  return TotalRangeSize(0, 0, TTbnConsts::Max_Rows(), TTbnConsts::Max_Columns());
}

void TCellRecordList::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  SaveRangeToStream(stream, saveData, 0, 0, TTbnConsts::Max_Rows(), TTbnConsts::Max_Columns(), row);
}

void TCellRecordList::SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                        std::int32_t left, std::int32_t bottom, std::int32_t right,
                                        std::int32_t row) const {
  SaveAndCalcRange(&stream, &saveData, top, left, bottom, right, row);
}

// ---- TCellAndRowRecordList

std::int64_t TCellAndRowRecordList::TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                                   std::int32_t right) const {
  const std::int64_t cells = TCellRecordList::TotalRangeSize(top, left, bottom, right);
  // The ROW record counts in full whatever the columns, even with no cell among them.
  return rowRecord_ != nullptr ? rtl::CheckedAdd<std::int64_t>(cells, rowRecord_->TotalSize()) : cells;
}

namespace {

std::unique_ptr<TRowRecord> CopyRowRecord(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
  const auto* row = dynamic_cast<const TCellAndRowRecordList*>(source);
  if (row == nullptr || row->Get_RowRecord() == nullptr) return nullptr;
  std::unique_ptr<TBaseRecord> copy = TBaseRecord::Clone(row->Get_RowRecord(), sheetInfo);
  return std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(copy.release()));
}

}  // namespace

void TCellAndRowRecordList::UpdateCopy(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo,
                                       bool withRow) {
  rowRecord_ = withRow ? CopyRowRecord(source, sheetInfo) : nullptr;
}

void TCellAndRowRecordList::UpdateRow(TBaseRowColRecordList* source) {
  auto* row = dynamic_cast<TCellAndRowRecordList*>(source);
  // When source is a cell store row, its record changes owner and source is left without one;
  // otherwise this row just loses its own.
  rowRecord_ = row != nullptr ? std::move(row->rowRecord_) : nullptr;
}

void TCellAndRowRecordList::CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
  TCellRecordList::CopyFrom(source, sheetInfo);
  // Cells are appended but the ROW record is replaced, by null if source has none. A null source
  // changes nothing.
  if (source != nullptr) rowRecord_ = CopyRowRecord(source, sheetInfo);
}

}  // namespace tabulon
