/*
 * Stores sheet cells in two words each and answers value, size and file-writing questions about
 * them. Create and Clone put a value record into the table and keep the returned index in the
 * cell, while an RK number stays in the cell itself. Later calls need the table that issued the
 * index, since a cell holds no reference to it. Nearly every operation tests for an inline number
 * first, because its second word is then a value and not an index. Cells are plain copies, so
 * copying one does not copy its record: one holder must give the index up, once.
 */
#include "engine/model/packed_cell.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/cell_value.h"
#include "engine/core/fixed_size_pool.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/shared_string_table.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

// ---- TCellRecordTable

TCellRecordTable::TCellRecordTable() : blank_(TBlankRecord::Instance()) {
  // These two appends must come first and in this order, because their results, 0 and 1, are the
  // fixed indexes kNil and kBlank.
  Append(nullptr);
  Append(blank_);
}

// Starts past the two fixed slots, so the shared blank record is not released here. Slots given up
// earlier are null and are skipped.
TCellRecordTable::~TCellRecordTable() {
  TBaseRowColRecord** slots = Slots();
  for (std::uint32_t i = 2; i < count_; ++i)
    if (slots[i] != nullptr) TBaseRecord::ReleaseRec(std::unique_ptr<TBaseRecord>(slots[i]));
}

// Adds a slot at the end and returns its index. Capacity goes from 0 to 16 and then doubles,
// capped at the largest 32-bit count. The count rises last, so a failed growth leaves the table as
// it was.
std::uint32_t TCellRecordTable::Append(TBaseRowColRecord* record) {
  if (count_ == 0xFFFFFFFFu) RaiseIntOverflow();
  const std::size_t capacity = slots_.Capacity() / sizeof(TBaseRowColRecord*);
  if (count_ == capacity) {
    const std::size_t next = std::min<std::size_t>(capacity < 8 ? 16 : capacity * 2, 0xFFFFFFFFu);
    slots_.Grow(next * sizeof(TBaseRowColRecord*));
  }
  Slots()[count_] = record;
  return count_++;
}

std::uint32_t TCellRecordTable::Put(std::unique_ptr<TBaseRowColRecord> record) {
  if (record == nullptr) return kNil;
  // The blank record is already in slot 1 and is shared by all blank cells, so the pointer is let
  // go without deleting anything.
  if (record.get() == blank_) {
    static_cast<void>(record.release());
    return kBlank;
  }
  if (!free_.empty()) {
    // The slot freed last is reused first; Take has already set it to null.
    const std::uint32_t index = free_.back();
    free_.pop_back();
    Slots()[index] = record.release();
    return index;
  }
  // Appended before the record is let go: a table that cannot grow leaves it to its owner.
  const std::uint32_t index = Append(record.get());
  static_cast<void>(record.release());
  return index;
}

// Hands the record to the caller. An index may be taken only once: a second Take would list the
// slot twice, and two later records would be given the same one. The blank slot stays filled for
// the other blank cells.
std::unique_ptr<TBaseRowColRecord> TCellRecordTable::Take(std::uint32_t index) {
  if (index == kNil) return nullptr;
  if (index == kBlank) return std::unique_ptr<TBaseRowColRecord>(blank_);
  std::unique_ptr<TBaseRowColRecord> record(Slots()[index]);
  // Cleared so that the destructor does not release a record that now belongs to the caller.
  Slots()[index] = nullptr;
  if (tearingDown_)
    ++dropped_;
  else
    free_.push_back(index);
  return record;
}

void TCellRecordTable::Release(std::uint32_t index) {
  if (index == kNil || index == kBlank) return;
  TBaseRecord::ReleaseRec(Take(index));
}

std::int32_t TCellRecordTable::Get_Count() const {
  // With 10 slots made, 3 listed for reuse and 1 dropped in teardown, 10 - 2 - 3 - 1 = 4 records
  // are held.
  return static_cast<std::int32_t>(count_ - 2 - free_.size() - dropped_);
}

// ---- TCell

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Never destroyed, as the record pools: rows held by a static may be freed after this file's
// statics would be gone.
TSmallBlockPool& CellArrayPool() { return SmallPoolOf<TCell>(); }

}  // namespace

void* TCell::operator new[](std::size_t size) {
  return size <= TSmallBlockPool::kMaxSize ? CellArrayPool().Allocate(size) : ::operator new[](size);
}

// The size test must match the one in operator new[], as it alone decides whether the block goes
// back to the pool or to the heap.
void TCell::operator delete[](void* p, std::size_t size) noexcept {
  if (size <= TSmallBlockPool::kMaxSize)
    CellArrayPool().Free(p, size);
  else
    ::operator delete[](p, size);
}
#else
void* TCell::operator new[](std::size_t size) { return ::operator new[](size); }

void TCell::operator delete[](void* p, std::size_t size) noexcept { ::operator delete[](p, size); }
#endif

TCell TCell::Create(std::int32_t col, std::int32_t xf, std::unique_ptr<TBaseRowColRecord> rec,
                    TCellRecordTable& table) {
  if (rec != nullptr && rec->CellType() == 1) {
    // The number is read before the record is freed. A null record skips this branch and gives a
    // cell that has column and XF but no value.
    const std::int32_t rk = static_cast<TRKRecord*>(rec.get())->RK;
    rec.reset();
    return CreateRK(col, xf, rk);
  }
  return {Pack(col, xf), table.Put(std::move(rec))};
}

// Word1 is carried over unchanged, so column and XF survive; only the index is new, and it is
// valid in dest.
TCell TCell::Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo) const {
  if (IsRK()) return *this;
  std::unique_ptr<TBaseRecord> copy = TBaseRecord::Clone(source.Get(Word2), sheetInfo);
  std::unique_ptr<TBaseRowColRecord> rec(static_cast<TBaseRowColRecord*>(copy.release()));
  return {Word1, dest.Put(std::move(rec))};
}

TCell TCell::Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo,
                   std::int32_t newCol) const {
  return Clone(source, dest, sheetInfo).ChangeCol(newCol);
}

TCell TCell::Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo,
                   std::int32_t newCol, std::int32_t newXF) const {
  return Clone(source, dest, sheetInfo).ChangeCol(newCol).ChangeXF(newXF);
}

// Only the 32-bit sum is checked. ChangeCol keeps 14 bits, so the caller must keep the result
// within 0 to 16383; 16384 would be packed as 0.
TCell TCell::IncCol(std::int32_t delta) const { return ChangeCol(rtl::CheckedAdd(Get_Col(), delta)); }

TCellRecord* TCell::Get_AsCell(const TCellRecordTable& table) const {
  TBaseRowColRecord* record = Get_Record(table);
  return record != nullptr ? record->AsCellRecord() : nullptr;
}

TCellRecord* TCell::Get_AsFormula(const TCellRecordTable& table) const {
  // Every cell added or removed is asked this: two virtual calls, no type comparison.
  TBaseRowColRecord* rec = Get_Record(table);
  TCellRecord* cell = rec != nullptr ? rec->AsCellRecord() : nullptr;
  return cell != nullptr && cell->IsFormula() ? cell : nullptr;
}

TSSTEntry* TCell::Get_AsLabel(const TCellRecordTable& table) const {
  // Inline numbers and cells without a record give a null pointer here, which the cast passes on
  // as null.
  return dynamic_cast<TSSTEntry*>(Get_Record(table));
}

bool TCell::Get_AllowCopyOnOnlyFormula(const TCellRecordTable& table) const {
  const TBaseRowColRecord* rec = Get_Record(table);
  return rec != nullptr && rec->Get_AllowCopyOnOnlyFormula();
}

TCellValue TCell::GetValue(const TCellRecordTable& table, ICellList* cellList, const TWState* options) const {
  if (IsRK()) return TCellValue(TRKRecord::GetValue(Get_RK()));
  const TCellRecord* cell = Get_AsCell(table);
  return cell != nullptr ? cell->GetValue(cellList, options) : TCellValue::Empty();
}

double TCell::GetNumericValue(const TCellRecordTable& table, TCellValueKind& kind,
                              std::uint8_t& errorCode) const {
  if (IsRK()) {
    kind = TCellValueKind::Number;
    errorCode = 0xFF;
    return TRKRecord::GetValue(Get_RK());
  }
  const TCellRecord* cell = Get_AsCell(table);
  if (cell == nullptr) {
    kind = TCellValueKind::Empty;
    errorCode = 0xFF;
    return 0;
  }
  return cell->GetNumericValue(kind, errorCode);
}

namespace {

// Gives inlineSize for an inline number and 0 for a cell without a record, so size is called only
// with a real record.
template <typename F>
std::int32_t RecordSize(const TCell& cell, const TCellRecordTable& table, std::int32_t inlineSize, F size) {
  if (cell.IsRK()) return inlineSize;
  const TBaseRowColRecord* rec = table.Get(cell.Word2);
  return rec == nullptr ? 0 : size(rec);
}

// The cell's record; none for a cell without a value (the run operations do nothing for it).
const TCellRecord* AsCellRecord(const TCell& cell, const TCellRecordTable& table) {
  // The cast is unchecked, so the table must hold cell records only. Callers rule out inline
  // numbers first, since their Word2 is no index.
  return static_cast<const TCellRecord*>(table.Get(cell.Word2));
}

}  // namespace

std::int32_t TCell::TotalSize(const TCellRecordTable& table) const {
  // An inline number takes 14 bytes: a 4-byte header, then row, column and XF at 2 bytes each and
  // 4 for the number.
  return RecordSize(*this, table, 14, [](const TBaseRowColRecord* r) { return r->TotalSize(); });
}

std::int32_t TCell::TotalSizeNoHeaders(const TCellRecordTable& table) const {
  return RecordSize(*this, table, 10, [](const TBaseRowColRecord* r) { return r->TotalSizeNoHeaders(); });
}

// First, mid and last sizes add up to one record for a run of cells. Three inline numbers take 14
// + 6 + 8 = 28 bytes: the first part carries header, row and first column, each cell adds 6 for XF
// and number, and the last adds 2 for the closing column.
std::int32_t TCell::TotalSizeFirst(const TCellRecordTable& table) const {
  if (IsRK()) return 14;
  const TCellRecord* rec = AsCellRecord(*this, table);
  return rec == nullptr ? 0 : rec->TotalSizeFirst();
}

std::int32_t TCell::TotalSizeMid(const TCellRecordTable& table) const {
  if (IsRK()) return 6;
  const TCellRecord* rec = AsCellRecord(*this, table);
  return rec == nullptr ? 0 : rec->TotalSizeMid();
}

std::int32_t TCell::TotalSizeLast(const TCellRecordTable& table) const {
  if (IsRK()) return 8;
  const TCellRecord* rec = AsCellRecord(*this, table);
  return rec == nullptr ? 0 : rec->TotalSizeLast();
}

void TCell::SaveToStream(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData,
                         std::int32_t saveXF, std::int32_t row) const {
  Biff8Utils::CheckRow(row);
  Biff8Utils::CheckCol(Get_Col());
  const TBaseRowColRecord* rec = IsRK() ? nullptr : table.Get(Word2);
  // A cell without a value has no record to write; its size is 0 too.
  if (!IsRK() && rec == nullptr) return;
  if (IsRK()) {
    stream.WriteHeader(0x027E, 10);
  } else {
    // The announced length has to cover the six bytes of row, column and XF written below as well
    // as what the record writes itself.
    stream.WriteHeader(static_cast<std::uint16_t>(rec->Get_GetId()),
                       static_cast<std::uint16_t>(rec->TotalSizeNoHeaders()));
  }
  // Row in the low 16 bits and column in the high 16: row 5, column 2 gives 5 + 131072 = 131077.
  stream.Write32(static_cast<std::uint32_t>(row) + static_cast<std::uint32_t>(Get_Col()) * 65536u);
  stream.Write16(saveXF == 1 ? saveData.GetBiff8FromCellXF(Get_XF()) : std::uint16_t{0});
  if (IsRK()) {
    stream.Write32(Get_RK());
  } else {
    rec->SaveToStream(stream, saveData, row);
  }
}

// Opens a run; SaveMidMul follows for each inner cell and SaveLastMul closes it. Only this call
// gets runSize, so it must match the cells that follow, all of the same kind.
void TCell::SaveFirstMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData,
                         std::int32_t row, std::int32_t runSize) const {
  if (IsRK()) {
    TRKRecord::SaveFirstMulRK(stream, saveData, row, Get_Col(), Get_XF(), Get_RK(), runSize);
  } else {
    if (const TCellRecord* rec = AsCellRecord(*this, table))
      rec->SaveFirstMul(stream, saveData, row, Get_Col(), Get_XF(), runSize);
  }
}

void TCell::SaveMidMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData) const {
  if (IsRK()) {
    TRKRecord::SaveMidMulRK(stream, saveData, Get_XF(), Get_RK());
  } else {
    if (const TCellRecord* rec = AsCellRecord(*this, table)) rec->SaveMidMul(stream, saveData, Get_XF());
  }
}

// The last cell passes its own column as well, because a run record ends with its last column.
void TCell::SaveLastMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData) const {
  if (IsRK()) {
    TRKRecord::SaveLastMulRK(stream, saveData, Get_Col(), Get_XF(), Get_RK());
  } else {
    if (const TCellRecord* rec = AsCellRecord(*this, table))
      rec->SaveLastMul(stream, saveData, Get_Col(), Get_XF());
  }
}

}  // namespace tabulon
