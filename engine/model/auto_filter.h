#pragma once
// A sheet's sort settings and autofilter. In the binary format an autofilter is three things that
// must agree: the AUTOFILTERINFO arrow count, the sheet's hidden _FilterDatabase name and one
// drop-down per filtered column in the sheet drawing; setting or removing one keeps them in step.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/records/base_record_list.h"
#include "engine/records/carried_records.h"
#include "engine/records/filter_records.h"
#include "engine/records/future_storage.h"

namespace tabulon {

class IDataStream;
class TSheetInfo;
struct TSaveData;

inline constexpr std::int32_t kAutoFilterId = 0x009E;
inline constexpr std::int32_t kAutoFilter12Id = 0x087E;
inline constexpr std::int32_t kSortId = 0x0090;
inline constexpr std::int32_t kSortDataId = 0x0895;
inline constexpr std::int32_t kDropDownObjIdsId = 0x0874;

// One filter column of an Open XML autofilter kept as read, with the column it filters, which the
// written element takes (the range's columns may have moved since).
class TKeptFilterColumnRecord final : public TFutureStorageRecord {
 public:
  TKeptFilterColumnRecord(std::u16string xml, std::int32_t column)
      : TFutureStorageRecord(TKeepText{}, std::move(xml)), Column(column) {}
  std::int32_t Column;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<TKeptFilterColumnRecord>(Xml, Column);
  }
};

class TAutoFilter : public TTabulonObject {
 public:
  TAutoFilter();
  ~TAutoFilter() override;

  // Drop-down arrows; below 0 there is no autofilter, 0 is one without AUTOFILTERINFO.
  std::int32_t ArrowCount = -1;
  // AUTOFILTER and the sheet's AUTOFILTER12 records, in file order.
  std::unique_ptr<TMiscRecordList> Filters;
  // The autofilter's SORTDATA.
  std::unique_ptr<TMiscRecordList> FilterSortData;
  // Open XML of the autofilter the engine does not model.
  std::unique_ptr<TFutureStorage> FutureStorage;

  std::unique_ptr<TAutoFilter> Clone(TSheetInfo* sheetInfo) const;
  // AUTOFILTERINFO (when there are arrows), the filters, then the sort data.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int32_t TotalSize() const;

  // AUTOFILTERINFO; a body too short to hold the count reads as 0.
  void LoadArrowCount(const TxBaseRecord& record);
  void AddFilter(std::unique_ptr<TxBaseRecord> record) { Filters->Add(std::move(record)); }
  // The first one only; false (and the record left with the caller) when one is kept already.
  bool AddFilterSortData(std::unique_ptr<TxBaseRecord>& record);
  // Arrows, filters, sort data and kept XML go.
  void Clear();
  // Filter columns kept as Open XML, which a binary file cannot hold.
  bool HasKeptFilterColumns() const;
  // After columns moved inside the filter range (columns from its first one): the criteria of
  // column c at or after first go to c + delta; with delta negative, those of the deleted columns
  // [first, first - delta) go away.
  void ShiftColumns(std::int32_t first, std::int32_t delta);
  // The criteria of column c go to to[c], away where that is negative or c lies past its end.
  void MapColumns(const std::vector<std::int32_t>& to);
};

// The autofilter a sheet filter's AUTOFILTER12 belongs to: the sheet's own for the empty GUID,
// else that of its custom view with the GUID, none when there is no such view. The sheet answers.
class ICustomViewAutoFilters {
 public:
  virtual ~ICustomViewAutoFilters() = default;
  virtual TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid) = 0;
};

// The sheet's merged cells: the merged range holding the cell, else the cell alone.
class IMergedCellBounds {
 public:
  virtual ~IMergedCellBounds() = default;
  virtual TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) const = 0;
};

// The workbook's built-in _FilterDatabase name of one sheet.
class IFilterDatabaseNames {
 public:
  virtual ~IFilterDatabaseNames() = default;
  // False when the sheet has no such name; else the rectangle the name gives for the sheet (which
  // may hold negative coordinates when it refers to nothing usable).
  virtual bool GetFilterDatabase(std::int32_t sheetIndex, std::int32_t& top, std::int32_t& left,
                                 std::int32_t& bottom, std::int32_t& right) const = 0;
  // Adds or replaces the hidden built-in name (options 0x21) referring to the row's columns.
  virtual void SetFilterDatabase(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol,
                                 std::int32_t lastCol) = 0;
  // The name over the header row and the rows under it; the header row alone where the list keeps
  // only that.
  virtual void SetFilterDatabaseRange(std::int32_t sheetIndex, const TXlsCellRange& range) {
    SetFilterDatabase(sheetIndex, range.Top, range.Left, range.Right);
  }
};

// The filter drop-down objects of the sheet drawing.
class IFilterDropDowns {
 public:
  virtual ~IFilterDropDowns() = default;
  virtual void RemoveFilterDropDowns() = 0;
  // One drop-down over the columns of one block of the header row.
  virtual void AddFilterDropDown(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) = 0;
};

// What setting an autofilter reaches. A missing one (the drawing layer is not there yet) raises
// the not-supported error before anything changes; removing needs only the drop-downs, and only
// when there is an autofilter.
struct TAutoFilterLinks {
  const IMergedCellBounds* MergedCells = nullptr;
  IFilterDatabaseNames* Names = nullptr;
  IFilterDropDowns* DropDowns = nullptr;
};

class TSortAndFilter : public TTabulonObject {
 public:
  TSortAndFilter();
  ~TSortAndFilter() override;

  std::unique_ptr<TSortRecord> Sort;
  std::unique_ptr<TSortDataRecord> SortData;
  // Rows are hidden by a filter.
  bool FilterMode = false;
  std::unique_ptr<TDropDownObjIdsRecord> DropDownObjIds;
  std::unique_ptr<TAutoFilter> AutoFilter;

  std::unique_ptr<TSortAndFilter> Clone(TSheetInfo* sheetInfo) const;
  void EnsureRequiredRecords() {}
  // SORT, SORTDATA, FILTERMODE (never on a macro sheet), DROPDOWNOBJIDS, then the autofilter.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, bool isMacroSheet) const;
  std::int32_t TotalSize(bool isMacroSheet) const;

  // Takes (or drops) the sort and filter records a sheet reads: SORT, FILTERMODE, DROPDOWNOBJIDS,
  // AUTOFILTERINFO, AUTOFILTER, the sheet filter's AUTOFILTER12 and SORTDATA of the sheet and
  // autofilter kinds. openView is the autofilter of the custom view being read, if any. False,
  // with the record left in place, for anything else (a table's AUTOFILTER12, other SORTDATA).
  bool LoadRecord(std::unique_ptr<TxBaseRecord>& record, TAutoFilter* openView,
                  ICustomViewAutoFilters& views);

  bool HasAutoFilter() const { return AutoFilter->ArrowCount >= 0; }
  bool HasAutoFilter(const IFilterDatabaseNames& names, std::int32_t sheetIndex, std::int32_t row,
                     std::int32_t col) const;
  // The null range without an autofilter or a usable _FilterDatabase name.
  TXlsCellRange GetAutoFilterRange(const IFilterDatabaseNames& names, std::int32_t sheetIndex) const;
  // One drop-down per block of merged header cells that starts within the columns; the name
  // covers the columns. No block removes the autofilter.
  void SetAutoFilter(const TAutoFilterLinks& links, std::int32_t sheetIndex, std::int32_t row,
                     std::int32_t firstCol, std::int32_t lastCol);
  // An autofilter read with its range only (from an Open XML file): as many arrows as columns and
  // one drop-down per block of merged header cells; the name is the reader's.
  void LoadAutoFilterButtons(const IMergedCellBounds& mergedCells, IFilterDropDowns& dropDowns,
                             const TXlsCellRange& range);
  // The _FilterDatabase name is left to the caller.
  void RemoveAutoFilter(IFilterDropDowns* dropDowns);
  // After rows or columns moved: an autofilter without a range goes; with rebuild, one whose
  // header row lies in the rows and whose columns overlap the columns is set again.
  void AddNewAutoFilters(const TAutoFilterLinks& links, std::int32_t sheetIndex, std::int32_t firstRow,
                         std::int32_t lastRow, std::int32_t firstCol, std::int32_t lastCol, bool rebuild);
};

// The autofilter model of Open XML tables.
class TXlsxFilterColumn : public TTabulonObject {
 public:
  std::unique_ptr<TXlsxFilterColumn> Clone() const { return std::make_unique<TXlsxFilterColumn>(); }
};

class TXlsxSortState : public TTabulonObject {
 public:
  // The sortState element as read, written back unchanged.
  std::u16string Xml;
  std::unique_ptr<TXlsxSortState> Clone() const {
    auto r = std::make_unique<TXlsxSortState>();
    r->Xml = Xml;
    return r;
  }
};

class TXlsxAutoFilter : public TTabulonObject {
 public:
  TXlsxAutoFilter();
  ~TXlsxAutoFilter() override;

  // May be unset.
  TXlsCellRange Range;
  std::vector<std::unique_ptr<TXlsxFilterColumn>> FilterColumns;
  std::unique_ptr<TXlsxSortState> SortState;
  std::unique_ptr<TFutureStorage> FutureStorage;

  // The range (when set) moved by the offsets, keeping its size.
  std::unique_ptr<TXlsxAutoFilter> Clone(std::int32_t rowOffset, std::int32_t colOffset) const;
};

}  // namespace tabulon
