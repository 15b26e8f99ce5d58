#pragma once
// A worksheet table: a named, styled list over a rectangle of cells with a header row, data rows
// and an optional totals row. The Open XML reader and writer move it in and out of table parts;
// the workbook interface exchanges it as a table definition.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/table_definition.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/range_list.h"

namespace tabulon {

class TCellList;
class TDeletedRanges;
class TFutureStorage;
class TParsedTokenList;
class TSheetInfo;
class TStructRefToken;
class TTableRefRelease;
struct TTbnFormat;
class TWorkbookGlobals;
class TXlsxAutoFilter;
class TXlsxSortState;
class TXlsxTable;
class TXlsxTableCache;
class TXlsxTableStyleRecord;
class TDXFRecordList;

enum class TTableType : std::int32_t { Worksheet = 0, Xml = 1, QueryTable = 2 };

enum class TTableTotalsRowFunction : std::int32_t {
  None = 0,
  Sum = 1,
  Min = 2,
  Max = 3,
  Average = 4,
  Count = 5,
  CountNums = 6,
  StdDev = 7,
  Var = 8,
  Custom = 9,
};

// The text of a query-table part, kept whole: the engine does not run queries.
class TXlsxQueryTable {
 public:
  explicit TXlsxQueryTable(std::u16string xml) : Xml(std::move(xml)) {}
  std::u16string Xml;
  std::unique_ptr<TXlsxQueryTable> Clone() const { return std::make_unique<TXlsxQueryTable>(Xml); }
};

// The query tables a sheet part relates to itself, in reading order; a table's own query table is
// not among them.
class TXlsxQueryTableList {
 public:
  void Add(std::unique_ptr<TXlsxQueryTable> table) { items_.push_back(std::move(table)); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TXlsxQueryTable* Get_Item(std::int32_t index) const {
    return items_.at(static_cast<std::size_t>(index)).get();
  }
  std::unique_ptr<TXlsxQueryTableList> Clone() const {
    auto copy = std::make_unique<TXlsxQueryTableList>();
    for (const auto& item : items_) copy->Add(item->Clone());
    return copy;
  }

 private:
  std::vector<std::unique_ptr<TXlsxQueryTable>> items_;
};

// A totals-row or calculated-column formula.
class TTableTotalFormula {
 public:
  TTableTotalFormula(std::unique_ptr<TParsedTokenList> formula, bool isArray);
  ~TTableTotalFormula();

  std::unique_ptr<TParsedTokenList> Formula;
  bool IsArray = false;

  bool Get_IsEmpty() const;
  // A copy for the sheet context's destination, its references moved as a copy of sourceRange by
  // the offsets.
  std::unique_ptr<TTableTotalFormula> Clone(const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                            std::int32_t colOffset, const TXlsCellRange& sourceRange) const;
  // References to the copied sheet go to the new one.
  void ArrangeInsert(const TSheetInfo* sheetInfo);
  // References follow block inserted rowCount (colCount) times, deleted for negative counts, as a
  // cell formula's do.
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  // References follow block moved so that its top-left cell lands on (newRow, newCol).
  void ArrangeMoveRange(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
};

// The XML mapping of a column: kept and copied, never interpreted.
class TTableColumnXmlProp {
 public:
  TTableColumnXmlProp();
  ~TTableColumnXmlProp();
  bool Denormalized = false;
  std::unique_ptr<TFutureStorage> FutureStorage;
  std::int32_t MapId = 0;
  std::u16string XmlDataType;
  std::u16string XPath;
  std::unique_ptr<TTableColumnXmlProp> Clone() const;
};

class TTableStyleInfo {
 public:
  std::u16string Name;
  bool ShowColumnStripes = false;
  bool ShowFirstColumn = false;
  bool ShowLastColumn = false;
  bool ShowRowStripes = false;

  std::unique_ptr<TTableStyleInfo> Clone() const { return std::make_unique<TTableStyleInfo>(*this); }
  TTableStyle ToTableStyle() const;
  static std::unique_ptr<TTableStyleInfo> FromTableStyle(const TTableStyle& style);
};

class TXlsxTableColumn {
 public:
  TXlsxTableColumn();
  ~TXlsxTableColumn();

  std::u16string DataCellStyle;
  std::int32_t DataDxfId = -1;
  std::u16string HeaderRowCellStyle;
  std::int32_t HeaderRowDxfId = -1;
  std::int32_t Id = 0;
  std::u16string Name;
  std::int32_t QueryTableFieldId = -1;
  std::u16string TotalsRowCellStyle;
  std::int32_t TotalsRowDxfId = -1;
  TTableTotalsRowFunction TotalsRowFunction = TTableTotalsRowFunction::None;
  std::u16string TotalsRowLabel;
  std::u16string UniqueName;
  std::unique_ptr<TTableTotalFormula> TotalsRowFormula;
  std::unique_ptr<TTableTotalFormula> CalculatedColumnFormula;
  std::unique_ptr<TFutureStorage> FutureStorage;
  std::unique_ptr<TTableColumnXmlProp> XmlProp;

  // Formulas placed as a copy of sourceRange by the offsets; DXF ids taken into the destination.
  std::unique_ptr<TXlsxTableColumn> Clone(const TSheetInfo* sheetInfo, std::int32_t rowOffset,
                                          std::int32_t colOffset, const TXlsCellRange& sourceRange) const;
};

// Column i is the sheet column (table's first column + i).
class TXlsxTableColumnList {
 public:
  TXlsxTableColumnList();
  ~TXlsxTableColumnList();

  void Add(std::unique_ptr<TXlsxTableColumn> column);
  void Insert(std::int32_t position, std::unique_ptr<TXlsxTableColumn> column);
  // Positions outside the list raise the list index error.
  void RemoveRange(std::int32_t position, std::int32_t count);
  void Clear() { columns_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(columns_.size()); }
  TXlsxTableColumn* Get_Item(std::int32_t index) const;

  // Names (and with rebuild, the columns themselves) from the header cells, or from the
  // definition's columns without a header row; totals from the totals row. Raises adapter errors
  // 94, 95 and 97; on an error the list is as it was.
  void UpdateColumns(TXlsxTable& table, const TTableDefinition* definition, bool rebuild,
                     const TCellList& cells);
  // Raises what UpdateColumns without a definition or rebuild would raise; changes nothing.
  void CheckColumns(const TXlsxTable& table, const TCellList& cells) const;
  // An id above every id and every "ColumnN" name, for a column the engine adds itself.
  std::int32_t CalcNewId() const;
  static std::u16string UniqueName(std::int32_t id);

 private:
  // The columns UpdateColumns takes over, and whether each was named.
  std::vector<std::unique_ptr<TXlsxTableColumn>> WorkOutColumns(const TXlsxTable& table,
                                                                const TTableDefinition* definition,
                                                                bool rebuild, const TCellList& cells,
                                                                std::vector<bool>& named) const;

  std::vector<std::unique_ptr<TXlsxTableColumn>> columns_;
};

class TXlsxTable : public TExcelRange {
 public:
  TXlsxTable();
  ~TXlsxTable() override;
  TXlsxTable(const TXlsxTable&) = delete;
  TXlsxTable& operator=(const TXlsxTable&) = delete;

  std::u16string Comment;
  std::int32_t Id = 0;
  std::u16string DisplayName;
  std::u16string Name;
  // The display name the table had before it was copied: formula copying points structured
  // references at the copy through it.
  std::u16string CopiedFromName;
  // The display name the file gave the table when its open had to rename it, until the formulas
  // naming it follow the new name; empty otherwise.
  std::u16string NameInFile;
  TTableType TableType = TTableType::Worksheet;
  std::int32_t HeaderRowCount = 0;
  bool InsertRow = false;
  bool InsertRowShift = false;
  std::int32_t TotalsRowCount = 0;
  bool TotalsRowShown = false;
  bool Published = false;
  std::int32_t HeaderRowDxfId = 0;
  std::int32_t DataDxfId = 0;
  std::int32_t TotalsRowDxfId = 0;
  std::int32_t HeaderRowBorderDxfId = 0;
  std::int32_t TableBorderDxfId = 0;
  std::int32_t TotalsRowBorderDxfId = 0;
  std::u16string HeaderRowCellStyle;
  std::u16string DataCellStyle;
  std::u16string TotalsRowCellStyle;
  std::int32_t ConnectionId = 0;
  std::unique_ptr<TFutureStorage> FutureStorage;
  std::unique_ptr<TXlsxTableColumnList> Columns;
  std::unique_ptr<TTableStyleInfo> StyleInfo;
  std::unique_ptr<TXlsxAutoFilter> AutoFilter;
  std::unique_ptr<TXlsxSortState> SortState;
  std::unique_ptr<TXlsxQueryTable> QueryTable;
  TGuid SheetGuid;

  // The reader's defaults for every field an absent attribute leaves.
  void SetReaderDefaults();
  void AddColumn(std::unique_ptr<TXlsxTableColumn> column) { Columns->Add(std::move(column)); }

  std::int32_t Get_TotalsRowRealCount() const { return TotalsRowShown ? TotalsRowCount : 0; }
  TXlsCellRange GetRange() const { return TXlsCellRange::Create(FirstRow, FirstCol, LastRow, LastCol); }
  void SetRef(const TXlsCellRange& range);
  bool Inside(const TXlsCellRange& range) const { return ContainedIn(range); }

  std::shared_ptr<TTableDefinition> ToTableDefinition() const;
  // The longest name a table may have.
  static constexpr std::size_t kMaxNameLength = 254;
  // Adapter error 96 for a name no table can take (IsValidTableName).
  static void ValidateTableName(const std::u16string& name);
  // A valid defined name (kMaxNameLength at most, characters a name may hold, not a built-in one)
  // that reads as no cell or line in either reference style.
  static bool IsValidTableName(std::u16string_view name);
  // Whether the name reads as a cell or a line in A1 ("TAX2") or R1C1 style (R or C, each with an
  // optional number: "R2", "RC", "R1C1"), or is TRUE or FALSE.
  static bool NameReadsAsCell(std::u16string_view name);
  // The name itself when a table may take it; else one made from it that a table may take:
  // characters no name holds become "_", "_" goes before a first character no name starts with,
  // a name too long is cut, and one that reads as a cell takes "_" before its trailing digits
  // ("Tax2" gives "Tax_2") or after it when it has none. An empty name gives "Table".
  static std::u16string MakeValidTableName(std::u16string_view name);
  static std::unique_ptr<TXlsxTable> FromTableDefinition(const TTableDefinition& definition, std::int32_t id,
                                                         const TGuid& sheetGuid, const TCellList& cells);
  // Name, id, DXF ids, cell styles and kept XML stay; nothing changes when the columns fail.
  void SetFromTableDefinition(const TTableDefinition& definition, const TCellList& cells);

  // The totals function a totals-row formula stands for; a formula that is none of the plain
  // SUBTOTALs over this column is kept as a custom one.
  // columns: the names and ids references are read against, the table's own when null.
  void SetTotalFunction(TXlsxTableColumn& column, const TParsedTokenList& tokens,
                        const TTableDefinition* columns = nullptr) const;
  bool IsStructRef(const TStructRefToken* reference, const std::u16string& columnName,
                   const TTableDefinition* columns = nullptr) const;

  // The copy of the table offset by the offsets, filed in the cache (when given) with a new id;
  // AdaptCloneTable then gives it copies of the columns, their formulas copied by its own offsets.
  std::unique_ptr<TXlsxTable> CloneTable(TXlsxTableCache* cache, const TSheetInfo* sheetInfo,
                                         std::int32_t rowOffset, std::int32_t colOffset) const;
  void AdaptCloneTable(const TSheetInfo* sheetInfo, std::int32_t rowOffset, const TXlsxTable& source,
                       const TXlsCellRange& sourceRange, std::int32_t colOffset);

  // The range follows rowCount (colCount) copies of block inserted (deleted when negative); the
  // columns follow inserted or deleted columns.
  void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  // The table and its filter moved with the cells they cover.
  void Offset(std::int32_t rowOffset, std::int32_t colOffset);
  // remove: the table lies wholly inside the deleted range.
  void DeleteRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo, bool& remove);
  void ArrangeInsert(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  // The column and totals formulas give their structured references the table names rename
  // answers (see RenameTableRefs).
  void RenameTables(const std::function<bool(std::u16string&)>& rename);
  // The structured references of the column and totals formulas to the table release names read its
  // cells by ordinary references; this row is the first data row (the totals row) they are written
  // for. sheet: the table's own, 1-based.
  void ReleaseTableRefs(const TTableRefRelease& release, std::int32_t sheet);
  // The column formulas' references follow an edit of the workbook: see TTableTotalFormula. With
  // ownSheet the edit is of the table's sheet and is called before the table itself changes: a
  // calculated column, the formula of every data cell of its column written as that of the first,
  // becomes the formula of the cell the edit brings to the first data row (or of a data cell the
  // edit keeps, copied there), so deleting, inserting or sorting data rows keeps its meaning.
  void ArrangeFormulas(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                       const TSheetInfo* sheetInfo, bool ownSheet);
  void ArrangeFormulasForMove(const TXlsCellRange& block, std::int32_t newRow, std::int32_t newCol,
                              const TSheetInfo* sheetInfo, bool ownSheet);

  // The table-style layer of the cell: false (result untouched) when the style changes nothing.
  bool ModifyFormat(std::int32_t row, std::int32_t col, const TTbnFormat& cellFormat,
                    TWorkbookGlobals& globals, TTbnFormat& result) const;

 private:
  struct TBuiltinStyleMemo {
    std::u16string Name;
    const TXlsxTableStyleRecord* Style = nullptr;
    const TDXFRecordList* Dxfs = nullptr;
  };
  mutable TBuiltinStyleMemo builtinMemo_;

  // Every cell reference of the kept sort states, the table's own and its filter's, through map.
  template <typename Map>
  void MapSortStates(const Map& map);
  void OffsetSortStates(std::int32_t rowOffset, std::int32_t colOffset);

  // Where the edit takes a cell (false: it is gone) and which cell it brings to a place (false:
  // none), 0-based.
  struct TCellMap {
    std::function<bool(std::int32_t& row, std::int32_t& col)> Where;
    std::function<bool(std::int32_t& row, std::int32_t& col)> From;
  };
  // The edit takes the table to after; arrange is the cell formulas' own adjustment.
  void ArrangeOwnSheetFormulas(const TXlsCellRange& after, const TCellMap& cells,
                               const std::function<void(TTableTotalFormula&)>& arrange);

  template <typename Action>
  void ForEachFormula(Action action) {
    for (std::int32_t i = 0; i < Columns->Get_Count(); ++i) {
      TXlsxTableColumn& c = *Columns->Get_Item(i);
      if (c.TotalsRowFormula != nullptr) action(*c.TotalsRowFormula);
      if (c.CalculatedColumnFormula != nullptr) action(*c.CalculatedColumnFormula);
    }
  }
};

}  // namespace tabulon
