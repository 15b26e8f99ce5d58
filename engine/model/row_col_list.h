#pragma once
// A sheet's per-row store: one row list per row index, and the table of the value records its
// cells refer to. A row without cells or row settings may have no row list at all (no memory); it
// reads as an empty row list.
#include <cstdint>
#include <memory>

#include "engine/core/cell_range.h"
#include "engine/core/lists.h"
#include "engine/core/tbn_consts.h"
#include "engine/model/row_cell_lists.h"

namespace tabulon {

class TBaseRowColList : public TTabulonObject {
 public:
  TBaseRowColList();
  // Frees every row list, then whatever records are left.
  ~TBaseRowColList() override;

  // A new empty row list of the store's kind with room for capacity cells.
  virtual std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) = 0;

  TCellRecordTable& Get_Records() { return records_; }
  const TCellRecordTable& Get_Records() const { return records_; }

  // One more than the last row with an entry.
  std::int32_t Get_Count() const { return rows_.Count(); }
  // The row list of a row; a row without one answers an empty row list. Outside 0..Count-1 the
  // container's index error.
  const TBaseRowColRecordList& Get_Item(std::int32_t row) const;
  // The row list to change, made when the row had none.
  TBaseRowColRecordList& GetItemForWrite(std::int32_t row);
  // Whether the row has a row list of its own (memory spent on it).
  bool HasRowList(std::int32_t row) const { return row >= 0 && row < Get_Count() && rows_[row] != nullptr; }
  // The first row at or after row with a row list of its own, Count when none: rows without one
  // hold nothing, and walks step over them.
  std::int32_t NextRowList(std::int32_t row) const { return rows_.NextHeld(row); }
  // The last row at or before row with a row list of its own, -1 when none.
  std::int32_t LastRowList(std::int32_t row) const { return rows_.LastHeld(row); }

  // A null row list stands for an empty row.
  void Add(std::unique_ptr<TBaseRowColRecordList> rowList);
  // Past TTbnConsts::Max_Rows + 1 rows raises XlsErr 49; the row list stays inserted.
  void Insert(std::int32_t row, std::unique_ptr<TBaseRowColRecordList> rowList);
  // Fills the rows up to row with empty ones, then appends rowList there (row is at or past Count).
  void AddRow(std::unique_ptr<TBaseRowColRecordList> rowList, std::int32_t row);
  // OnDelete for the row's cells, last to first, then the row list goes.
  void RemoveAt(std::int32_t row);
  // Empties the slot and hands the row list over (it keeps referring to this store's records).
  [[nodiscard]] std::unique_ptr<TBaseRowColRecordList> NilRecord(std::int32_t row);
  virtual void Clear();

  // The cell count of the row above; the capacity a new row list starts with.
  std::int32_t LastRowCapacity(std::int32_t row) const { return row <= 0 ? 0 : CopiedRow(row - 1); }
  // The cell count of the row, 0 outside the list.
  std::int32_t CopiedRow(std::int32_t row) const;

  // Appends copies of source's rows; a list into itself raises XlsErr 0.
  void CopyFrom(const TBaseRowColList* source, TSheetInfo* sheetInfo);

  virtual std::int64_t TotalSizeAll() const;
  // The rows top..bottom must all lie inside the list.
  virtual std::int64_t TotalRangeSize(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                      std::int32_t right) const;
  std::int64_t TotalSizeNoHeaders() const;
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  virtual void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t top,
                                 std::int32_t left, std::int32_t bottom, std::int32_t right) const;
  // Called before whole rows are deleted; the cell store keeps its page breaks in step.
  virtual void BreakPages(std::int32_t row, std::int32_t count) {}

  // ---- range edits (0-based). Copy modes: 2 copies no cells; 1 and 3 only cells whose record
  // copies in formulas-only mode; 5 value cells as blanks keeping their format; any other all.
  // Callers check first that nothing leaves the grid (CheckInsertRange and its kin on the store).
  // rowCount copies of sourceRange inserted downwards at destRow (whole height each), or colCount
  // copies rightwards at destCol.
  virtual void InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode,
                                  std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                  std::int32_t colCount, std::int32_t copyMode, TSheetInfo* sheetInfo);
  // The range's height (width) deleted rowCount (colCount) times; what lies below (right) moves up.
  virtual void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                           TSheetInfo* sheetInfo);
  // The range's top-left cell goes to (newRow, newCol), which lies inside the grid. Without
  // arrangeAll only the moved formulas follow, each by the move's offsets.
  virtual void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         TSheetInfo* sheetInfo, bool arrangeAll);
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                TSheetInfo* sheetInfo) {}
  // On the edited sheet the rows of the range shift their cells for inserted (deleted) columns.
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  TSheetInfo* sheetInfo);
  void ClearRange(const TXlsCellRange& range);
  // Value cells become blanks that keep their format.
  void ClearDataButNoFormats(const TXlsCellRange& range);
  // Blanks go, value cells get XF 0.
  void ClearFormats(const TXlsCellRange& range);

  static bool IsWholeRowRange(const TXlsCellRange& range) {
    return range.Left <= 0 && range.Right >= TTbnConsts::Max_Columns();
  }
  static bool IsWholeColRange(const TXlsCellRange& range) {
    return range.Top <= 0 && range.Bottom >= TTbnConsts::Max_Rows();
  }

 protected:
  // The copy of cell at newCol that the copy mode asks for; the null cell when it leaves it out.
  TCell CopyForRange(TCell cell, std::int32_t newCol, std::int32_t copyMode, TSheetInfo* sheetInfo);
  // After a partial insert of count rows at row: the cells outside col1..col2 and the row settings
  // go back up to the rows they had.
  void FixInsertedRowOffsets(std::int32_t row, std::int32_t col1, std::int32_t col2, std::int32_t count);
  // After a partial delete: the cells of col1..col2 below move up count rows.
  void FixDeletedRowOffsets(std::int32_t row, std::int32_t col1, std::int32_t col2, std::int32_t count);
  // Moves cell into row (made when missing); a cell there is freed.
  void PutMovedCell(std::int32_t row, TCell cell);
  // Appends empty rows (null slots) until the list holds count rows.
  void PadRows(std::int32_t count);

  // Declared before the rows: row lists release their records into it when they go.
  TCellRecordTable records_;
  TFVSparseList<TBaseRowColRecordList> rows_;

 private:
  mutable std::unique_ptr<TBaseRowColRecordList> empty_;
};

// The cached series values of a chart.
class TChartCellList final : public TBaseRowColList {
 public:
  std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override;
  // Adds cell to row, making the row first (with the capacity of the row above).
  void AddRecord(TCell cell, std::int32_t row);
  // Removes column series from every row and moves the cells right of it one column left.
  void DeleteSeries(std::int32_t series);
};

}  // namespace tabulon
