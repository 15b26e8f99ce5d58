#pragma once
// The packed cell: 8 bytes per cell on every platform. The first word holds the XF (bits 0-15), the
// column (bits 16-29) and the inline-number flag (bit 31); the second word is either the RK form of
// an inline number or the index of the cell's value record in the sheet's record table. Index 0 is
// no record and index 1 the shared blank record, so blanks and RK numbers need no table slot.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records/cell_record.h"
#include "platform/rtl/large_blocks.h"

namespace tabulon {

class TSSTEntry;

// The value records of one sheet's cells. A slot holds a record the cell owns (a shared record
// stands for one reference to it) until the cell gives it up; freed slots are reused. A big table
// lives on huge pages and grows without copying: a loaded sheet can hold millions of records.
class TCellRecordTable {
 public:
  static constexpr std::uint32_t kNil = 0;
  static constexpr std::uint32_t kBlank = 1;

  TCellRecordTable();
  // Releases what cells still hold.
  ~TCellRecordTable();
  TCellRecordTable(const TCellRecordTable&) = delete;
  TCellRecordTable& operator=(const TCellRecordTable&) = delete;

  // kNil for none, kBlank for the shared blank record, else a slot.
  std::uint32_t Put(std::unique_ptr<TBaseRowColRecord> record);
  TBaseRowColRecord* Get(std::uint32_t index) const { return Slots()[index]; }
  // Empties the slot and hands its record over (the shared blank record for kBlank).
  std::unique_ptr<TBaseRowColRecord> Take(std::uint32_t index);
  // Takes the slot's record and releases it by its own rule.
  void Release(std::uint32_t index);
  // Records held, the shared blank record not counted.
  std::int32_t Get_Count() const;
  // The owner is going away: slots given up from now on are left unused instead of being listed
  // for reuse, so that freeing a sheet of millions of cells builds no list of them.
  void BeginTeardown() { tearingDown_ = true; }

 private:
  TBaseRowColRecord** Slots() const { return reinterpret_cast<TBaseRowColRecord**>(slots_.Data()); }
  std::uint32_t Append(TBaseRowColRecord* record);

  rtl::TLargeBlock slots_;
  // Slots made so far, the two fixed ones included.
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> free_;
  // Slots given up during teardown, not in free_.
  std::uint32_t dropped_ = 0;
  bool tearingDown_ = false;
  // The shared blank record, asked for on every Put.
  TBaseRowColRecord* blank_;
};

struct TCell {
  std::uint32_t Word1 = 0;
  std::uint32_t Word2 = 0;

  static constexpr std::uint32_t kRKFlag = 0x80000000u;

  // A loaded sheet has an array of cells per row: small ones come from a pool that keeps them on
  // huge pages (fixed_size_pool.h); under the address sanitizer they are plain heap arrays.
  static void* operator new[](std::size_t size);
  static void operator delete[](void* p, std::size_t size) noexcept;

  // The null cell.
  static TCell Create() { return {}; }
  // An RK record is folded inline and freed; any other record goes into the table.
  static TCell Create(std::int32_t col, std::int32_t xf, std::unique_ptr<TBaseRowColRecord> rec,
                      TCellRecordTable& table);
  static TCell CreateRK(std::int32_t col, std::int32_t xf, std::int32_t rk) {
    return {Pack(col, xf) | kRKFlag, static_cast<std::uint32_t>(rk)};
  }
  static TCell CreateBlank(std::int32_t col, std::int32_t xf) {
    return {Pack(col, xf), TCellRecordTable::kBlank};
  }

  // A copy: an inline number as it is, a record of source deep-copied into dest (the same table
  // for a copy inside a sheet).
  TCell Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo) const;
  TCell Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo,
              std::int32_t newCol) const;
  TCell Clone(const TCellRecordTable& source, TCellRecordTable& dest, TSheetInfo* sheetInfo,
              std::int32_t newCol, std::int32_t newXF) const;

  // The same cell elsewhere; the record stays where it is.
  TCell ChangeXF(std::int32_t xf) const {
    return {(Word1 & ~0xFFFFu) | (static_cast<std::uint32_t>(xf) & 0xFFFFu), Word2};
  }
  TCell ChangeCol(std::int32_t col) const {
    return {(Word1 & ~(0x3FFFu << 16)) | ((static_cast<std::uint32_t>(col) & 0x3FFFu) << 16), Word2};
  }
  // The sum is overflow-checked before it is packed.
  TCell IncCol(std::int32_t delta) const;

  std::int32_t Get_Col() const { return static_cast<std::int32_t>((Word1 >> 16) & 0x3FFF); }
  std::int32_t Get_XF() const { return static_cast<std::int32_t>(Word1 & 0xFFFF); }
  bool IsRK() const { return (Word1 & kRKFlag) != 0; }
  std::int32_t Get_RK() const { return static_cast<std::int32_t>(Word2); }

  bool Get_IsEmpty() const { return Word1 == 0 && Word2 == 0; }
  bool Get_HasValue() const { return IsRK() || Word2 != TCellRecordTable::kNil; }
  bool Get_NullValue() const { return !Get_HasValue(); }
  // Only the shared blank record is a blank.
  bool Get_IsBlank() const { return !IsRK() && Word2 == TCellRecordTable::kBlank; }
  bool Get_IsCell(const TCellRecordTable& table) const { return IsRK() || Get_AsCell(table) != nullptr; }

  // The record; none for an inline number.
  TBaseRowColRecord* Get_Record(const TCellRecordTable& table) const {
    return IsRK() ? nullptr : table.Get(Word2);
  }
  TCellRecord* Get_AsCell(const TCellRecordTable& table) const;
  TBaseRowColRecord* Get_AsNote(const TCellRecordTable& table) const { return Get_Record(table); }
  // The record when it is a formula record.
  TCellRecord* Get_AsFormula(const TCellRecordTable& table) const;
  TSSTEntry* Get_AsLabel(const TCellRecordTable& table) const;
  bool Get_AllowCopyOnOnlyFormula(const TCellRecordTable& table) const;

  // Releases the record; nothing for inline numbers and none.
  void FreeRec(TCellRecordTable& table) const {
    if (!IsRK()) table.Release(Word2);
  }

  TCellValue GetValue(const TCellRecordTable& table, ICellList* cellList, const TWState* options) const;
  double GetNumericValue(const TCellRecordTable& table, TCellValueKind& kind, std::uint8_t& errorCode) const;

  std::int32_t TotalSize(const TCellRecordTable& table) const;
  std::int32_t TotalSizeNoHeaders(const TCellRecordTable& table) const;
  std::int32_t TotalSizeFirst(const TCellRecordTable& table) const;
  std::int32_t TotalSizeMid(const TCellRecordTable& table) const;
  std::int32_t TotalSizeLast(const TCellRecordTable& table) const;

  // next is in the following column, not beyond maxCol, and both are inline numbers or both blank.
  bool CanJoinNext(const TCell& next, std::int32_t maxCol) const {
    const std::int32_t col = Get_Col();
    if (next.Get_Col() != col + 1 || next.Get_Col() > maxCol) return false;
    return (IsRK() && next.IsRK()) || (Get_IsBlank() && next.Get_IsBlank());
  }

  // One cell record. saveXF 1 writes the XF translated for the file, -1 writes 0. Row or column
  // beyond the file format raises XlsErr 49 / 50 before anything is written.
  void SaveToStream(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData,
                    std::int32_t saveXF, std::int32_t row) const;
  void SaveFirstMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData, std::int32_t row,
                    std::int32_t runSize) const;
  void SaveMidMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData) const;
  void SaveLastMul(const TCellRecordTable& table, IDataStream& stream, TSaveData& saveData) const;
  // The cell's content inside its open Open XML "c" element; an inline number as a number.
  void SaveToXlsx(const TCellRecordTable& table, TOpenXmlWriter& writer, std::int32_t row,
                  const ICellList& cells, TExcelFile* xls, bool dates1904) const;

  friend bool operator==(const TCell&, const TCell&) = default;

 private:
  static std::uint32_t Pack(std::int32_t col, std::int32_t xf) {
    return ((static_cast<std::uint32_t>(col) & 0x3FFFu) << 16) | (static_cast<std::uint32_t>(xf) & 0xFFFFu);
  }
};

static_assert(sizeof(TCell) == 8);

}  // namespace tabulon
