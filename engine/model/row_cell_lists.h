#pragma once
// The cells of one row: packed cells sorted by column, at most one per column, whose records live
// in the sheet's record table. The cell store's rows also own the row's ROW record and join
// neighbouring inline numbers and blanks into MULRK and MULBLANK records when they are saved.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/cell_range.h"
#include "engine/core/lists.h"
#include "engine/model/packed_cell.h"
#include "engine/model/row_record.h"

namespace tabulon {

class TBaseRowColRecordList : public TFList<TCell> {
 public:
  TBaseRowColRecordList(TCellRecordTable& table, std::int32_t capacity);
  // Releases every cell's record, last to first, without OnDelete.
  ~TBaseRowColRecordList() override;

  TCellRecordTable& Get_Table() const { return *table_; }

  // Outside 0..Count-1 the container's index error.
  TCell Get_Item(std::int32_t index) const { return GetItem(index); }
  void Set_Item(std::int32_t index, TCell cell) { Replace(index, cell); }
  // True with the position of the cell of col; else false with where such a cell goes.
  bool Find(std::int32_t col, std::int32_t& index) const;
  // Replaces the cell of the same column, or inserts it in order.
  void Add(TCell cell);
  void Insert(std::int32_t index, TCell cell);
  void Replace(std::int32_t index, TCell cell);
  void RemoveAt(std::int32_t index);
  // Removes the position but keeps the record: the caller moves the cell elsewhere.
  void DeleteAndNotDestroy(std::int32_t index);
  void Clear() override;
  void SetXF(std::int32_t index, std::int32_t xf) { SetItem(index, GetItem(index).ChangeXF(xf)); }
  void SetCol(std::int32_t index, std::int32_t col) { SetItem(index, GetItem(index).ChangeCol(col)); }
  void DecCol(std::int32_t index) { SetItem(index, GetItem(index).IncCol(-1)); }

  // 1 writes each cell's XF translated for the file, -1 writes 0.
  virtual std::int32_t Get_SaveXF() const { return 1; }
  virtual std::int64_t Get_TotalSize() const;
  std::int64_t Get_TotalSizeNoHeaders() const;
  virtual void OnAdd(const TCell& cell) {}
  virtual void OnDelete(const TCell& cell) {}
  // The cells of rows top..bottom and columns left..right, with the row's own records.
  virtual std::int64_t TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                      std::int32_t right) const;
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const;
  virtual void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                 std::int32_t left, std::int32_t bottom, std::int32_t right,
                                 std::int32_t row) const;
  virtual void UpdateCopy(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo, bool withRow) {}
  virtual void UpdateRow(TBaseRowColRecordList* source) {}
  virtual bool HasData() const { return Count() > 0; }
  // The cells from column range.Left on move by the range's width times colCount (left for a
  // negative count, once the deleted cells are gone).
  void ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t colCount);
  // Appends copies of source's cells; a list into itself raises XlsErr 0.
  virtual void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo);

 protected:
  void FreeRecs();

  TCellRecordTable* table_;
};

class TCellRecordList : public TBaseRowColRecordList {
 public:
  TCellRecordList(TCellRecordTable& table, IFormulaCache* formulaCache, std::int32_t capacity)
      : TBaseRowColRecordList(table, capacity), formulaCache_(formulaCache) {}

  IFormulaCache* Get_FormulaCache() const { return formulaCache_; }
  void OnAdd(const TCell& cell) override;
  void OnDelete(const TCell& cell) override;
  void TrimToSize() { TrimExcess(); }
  virtual bool Get_CanJoinRecords() const { return false; }

  std::int64_t Get_TotalSize() const override;
  std::int64_t TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                              std::int32_t right) const override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top, std::int32_t left,
                         std::int32_t bottom, std::int32_t right, std::int32_t row) const override;

 protected:
  // Writes (with a stream) or only measures the cells of the range in this row, joining runs.
  std::int64_t SaveAndCalcRange(IDataStream* stream, TSaveData* saveData, std::int32_t top, std::int32_t left,
                                std::int32_t bottom, std::int32_t right, std::int32_t row) const;

 private:
  IFormulaCache* formulaCache_;
};

// A row of the sheet's cell store: cells and the row's own record.
class TCellAndRowRecordList final : public TCellRecordList {
 public:
  TCellAndRowRecordList(TCellRecordTable& table, IFormulaCache* formulaCache, std::int32_t capacity)
      : TCellRecordList(table, formulaCache, capacity) {}
  // A loaded sheet has one per row: they come from a pool of their own (fixed_size_pool.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  TRowRecord* Get_RowRecord() const { return rowRecord_.get(); }
  void Set_RowRecord(std::unique_ptr<TRowRecord> rowRecord) { rowRecord_ = std::move(rowRecord); }

  // First column and one past the last column reported by the ROW records of a block of rows. One
  // past the last column can be 16,384, so each takes 16 bits.
  std::int32_t Get_rMinCol() const { return rMinCol_; }
  void Set_rMinCol(std::int32_t value) { rMinCol_ = static_cast<std::uint16_t>(value); }
  std::int32_t Get_rMaxCol() const { return rMaxCol_; }
  void Set_rMaxCol(std::int32_t value) { rMaxCol_ = static_cast<std::uint16_t>(value); }

  std::int64_t TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                              std::int32_t right) const override;
  void UpdateCopy(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo, bool withRow) override;
  void UpdateRow(TBaseRowColRecordList* source) override;
  bool HasData() const override { return Count() > 0 || rowRecord_ != nullptr; }
  void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) override;
  bool Get_CanJoinRecords() const override { return true; }

 private:
  std::unique_ptr<TRowRecord> rowRecord_;
  std::uint16_t rMinCol_ = 0;
  std::uint16_t rMaxCol_ = 0;
};

// A row of a chart's cached series values: never joined, and written with XF 0.
class TChartCellRecordList final : public TCellRecordList {
 public:
  TChartCellRecordList(TCellRecordTable& table, std::int32_t capacity)
      : TCellRecordList(table, nullptr, capacity) {}
  std::int32_t Get_SaveXF() const override { return -1; }
};

}  // namespace tabulon
