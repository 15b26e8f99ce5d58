#pragma once
// The cell store of one sheet: a row entry per 0-based row holding the row's packed cells and its
// ROW record. Values and formats are set and read here, loaders hand their cells in, the row
// settings live here, the cell area is written from here (DIMENSIONS, then blocks of 32 rows) and
// the used range and value summaries of ranges are computed here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/hash_set.h"
#include "engine/core/scratch_memory.h"
#include "engine/core/sheet_records.h"
#include "engine/model/cell_list_interface.h"
#include "engine/model/row_col_list.h"

namespace tabulon {

class TWorkbookGlobals;
class TSheet;
class TColInfoList;
class TRichString;
class TParsedTokenList;
class TMultipleValueRecord;
class TGutsRecord;
class TCalcState;
class IAreaCellReader;
class TFormulaRecord;
class TFormulaValue;
class TCellAddressRange;
class TDeletedRanges;
struct TAddress;
struct TPendingInsertion;
struct TCalcStack;

// Formula records belong to the formula layer; the store makes and reads them through this. A
// store without it refuses formulas with the not-supported error.
class ICellFormulas {
 public:
  virtual ~ICellFormulas() = default;
  // The registry of the store's formula records.
  virtual IFormulaCache& Get_Cache() = 0;
  virtual void ClearCache() = 0;
  // A formula parsed from the value's text with references relative to row, col, in the context of
  // the workbook's active sheet, with the value's cached result. Parse errors propagate.
  virtual std::unique_ptr<TCellRecord> CreateFromText(TExcelFile* workbook, const TCellValue& formula,
                                                      std::int32_t row, std::int32_t col, bool dates1904) = 0;
  // Takes the tokens over; an Empty cached result.
  virtual std::unique_ptr<TCellRecord> CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens,
                                                        std::int32_t row, std::int32_t col,
                                                        bool dates1904) = 0;
  // The cached result of the formula becomes value; an empty value leaves it without one.
  virtual void SetResult(TCellRecord& formula, const TCellValue& value) = 0;
  virtual const TParsedTokenList* GetData(const TCellRecord& formula) = 0;
  virtual std::unique_ptr<TParsedTokenList> GetTokens(const TCellRecord& formula, TExcelFile* workbook) = 0;
  virtual bool HasArray(const TCellRecord& formula) = 0;
  virtual bool HasTable(const TCellRecord& formula) = 0;

  // Every formula of the store follows an edit of the workbook (counts negative for deletions).
  virtual void ArrangeInsertRangeRows(const TXlsCellRange& range, std::int32_t count,
                                      const TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeInsertRangeCols(const TXlsCellRange& range, std::int32_t count,
                                      const TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                const TSheetInfo& sheetInfo) = 0;
  virtual void ArrangeInsertSheet(const TSheetInfo& sheetInfo) = 0;
  virtual void UpdateDeletedRanges(TDeletedRanges& deleted) = 0;
  // Formula records the store holds.
  virtual std::int64_t Get_FormulaCount() const = 0;
  // The cells (0-based) that the store's array formulas and data tables cover.
  virtual void GetBlocks(std::vector<TXlsCellRange>& arrays, std::vector<TXlsCellRange>& tables) = 0;
};

// The virtual-mode reader: loaded cells go to its read event instead of the store.
class IVirtualCellReader {
 public:
  virtual ~IVirtualCellReader() = default;
  // The reader's own cell list, against which loaded values are read.
  virtual ICellList* Get_CellList() = 0;
  // When an array formula the reader holds covers the cell, its cached result takes value: true.
  virtual bool MergeIntoArray(std::int32_t row, std::int32_t col, const TCellValue& value) = 0;
  virtual void AddArray(std::int32_t row, std::int32_t col, TCellRecord& formula) = 0;
  virtual void AddTable(std::int32_t row, std::int32_t col, TCellRecord& formula) = 0;
  // Takes the cell with the record it owns (none for an inline number or a blank); inArray says the
  // cell stands for the array formula that covers it.
  virtual void Read(std::int32_t sheetCount, std::int32_t row, TCell cell,
                    std::unique_ptr<TBaseRowColRecord> record, bool inArray) = 0;
  virtual bool Get_StopReading() = 0;
};

// The sheet's notes as the store reads them (0-based).
class INoteRows {
 public:
  virtual ~INoteRows() = default;
  // One past the last row of the notes list.
  virtual std::int32_t Get_Count() const = 0;
  // The columns of the row's first and last note; false when the row holds none.
  virtual bool GetNoteColumns(std::int32_t row, std::int32_t& first, std::int32_t& last) const = 0;
};

// The sheet's merged ranges (0-based).
class IMergedRanges {
 public:
  virtual ~IMergedRanges() = default;
  virtual std::int32_t Get_Count() const = 0;
  virtual TXlsCellRange Get_Range(std::int32_t index) const = 0;
};

// The sheet's default row height, from its DEFAULTROWHEIGHT record.
class ISheetRowDefaults {
 public:
  virtual ~ISheetRowDefaults() = default;
  virtual std::int32_t DefaultRowHeight() const = 0;
};

// Cell values compared and hashed with texts ignoring case.
class TObjectCaseInsensitiveComparer final : public IEqualityComparer<TCellValue> {
 public:
  static std::shared_ptr<const TObjectCaseInsensitiveComparer> Instance();
  // By kind first (Empty 0 ... Formula 6).
  std::int32_t Compare(const TCellValue& a, const TCellValue& b) const;
  bool Equals(const TCellValue& a, const TCellValue& b) const override;
  std::int32_t GetHashCode(const TCellValue& value) const override;
};

class TCellList final : public TBaseRowColList, public ICellList {
 public:
  // columnSettings and rowDefaults are not owned; rowDefaults may be none (rows then default to 255
  // twips), formulas too (formula values then raise the not-supported error).
  TCellList(TWorkbookGlobals* globals, TColInfoList* columnSettings, ISheetRowDefaults* rowDefaults,
            std::unique_ptr<ICellFormulas> formulas = nullptr);
  ~TCellList() override;

  std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override;
  void Clear() override;

  // Outside 0..Count-1 the container's index error.
  TCellAndRowRecordList& Cells(std::int32_t row);
  const TCellAndRowRecordList& CellsConst(std::int32_t row) const;
  TExcelFile* Get_Workbook() const override;
  TWorkbookGlobals* Get_Globals() const override { return globals_; }
  TArrayRecord* FoundArrayFormula(std::int32_t row, std::int32_t col) const override;
  TTableRecord* FoundTableFormula(std::int32_t row, std::int32_t col) const override;
  bool Get_Dates1904() const;
  ICellFormulas* Get_Formulas() const { return formulas_.get(); }

  // The sheet's notes and merged cells, read by the used range and the clean-up before a save.
  void Set_Notes(const INoteRows* notes) { notes_ = notes; }
  void Set_MergedCells(const IMergedRanges* merged) { merged_ = merged; }

  // --- values and formats (0-based; XF -1 for none) ---
  // Row outside the grid: XlsErr 37; column: XlsErr 38. With tokens the cell becomes a formula.
  void SetValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf,
                std::unique_ptr<TParsedTokenList> tokens);
  void SetValue(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf);
  void SetValue(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t xf);
  void SetValue(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf);
  void SetValue(std::int32_t row, std::int32_t col, double number, std::int32_t xf);
  void SetFormat(std::int32_t row, std::int32_t col, std::int32_t xf);
  void ClearCell(std::int32_t row, std::int32_t col);
  // position >= 0 is the cell's index in the row and replaces the column lookup. No cell: Empty
  // and XF -1.
  void GetValue(std::int32_t row, std::int32_t col, std::int32_t position, TCellValue& value,
                std::int32_t& xf, const TWState* options) const;
  TCell GetCell(std::int32_t row, std::int32_t col) const;
  std::int32_t GetXFFormat(std::int32_t row, std::int32_t col, std::int32_t position) const;
  const TParsedTokenList* GetFormulaTokens(std::int32_t row, std::int32_t col) const;
  std::unique_ptr<TParsedTokenList> GetTokens(TExcelFile* workbook, std::int32_t row, std::int32_t col) const;
  // One more than the largest column of any cell.
  std::int32_t Get_ColCount() const;

  // --- cell copies (0-based; sheet indexes as formulas number them) ---
  // Copies the cell of source, which may belong to another workbook, here. Copy mode 2 copies
  // nothing, 5 only the format, 0 and 4 every cell, any other only formula and note cells. Formula
  // references move by the offset; an empty source position clears the destination.
  void CopyCell(std::int32_t sourceSheet, std::int32_t destSheet, const TCellList& source,
                std::int32_t srcRow, std::int32_t srcCol, std::int32_t destRow, std::int32_t destCol,
                std::int32_t copyMode, TSheet* sourceSheetObject = nullptr,
                TSheet* destSheetObject = nullptr);
  // Copies only the format; the destination keeps its value.
  void CopyFmt(std::int32_t sourceSheet, std::int32_t destSheet, const TCellList& source, std::int32_t srcRow,
               std::int32_t srcCol, std::int32_t destRow, std::int32_t destCol,
               TSheet* sourceSheetObject = nullptr, TSheet* destSheetObject = nullptr);
  // dstXF becomes the XF of dst that formats as srcXF does in src, created with its parent style
  // when missing; unchanged when src is none or dst itself.
  static void FixCopyFormat(const TWorkbookGlobals* src, TWorkbookGlobals* dst, std::int32_t srcXF,
                            std::int32_t& dstXF);

  // --- range edits (0-based): the row-list edits, with the formulas, the column settings of whole
  // columns and the row records of rows that received cells kept in step.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode, std::int32_t destRow,
                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                          std::int32_t copyMode, TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                   TSheetInfo* sheetInfo) override;
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, TSheetInfo* sheetInfo,
                 bool arrangeAll) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        TSheetInfo* sheetInfo) override;
  // 3-D references after sheets were inserted, deleted or copied.
  void ArrangeInsertSheet(const TSheetInfo& sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  // The checks an edit passes before anything changes: a cell or row record pushed off the grid
  // raises XlsErr 49 (rows) or 50 (columns), an array formula cut by the edit 69, a data table cut
  // by it 68. Arguments as the edits take them.
  void CheckInsertRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode, std::int32_t destRow,
                        std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount) const;
  void CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) const;
  // CheckDeleteRange of the gap a move of range to (newRow, newCol) leaves, made before the move.
  // With room, the blocks are where that insertion, made first, puts them.
  void CheckCloseAfterMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           std::int32_t rowCount, std::int32_t colCount,
                           const TPendingInsertion* room = nullptr) const;
  void CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                      const TPendingInsertion* room = nullptr) const;
  // An edit that writes or takes the cells of region raises XlsErr 69 (a data table 68) when region
  // holds a cell of an array formula (data table) of more cells than region holds: the edit would
  // change part of it. A null region passes.
  void CheckTakesBlocksWhole(const TXlsCellRange& region) const;
  // What a write that may be refused can leave in a row: its list, its record and the row count.
  struct TRowStood {
    std::int32_t Row;
    bool HadList;
    bool HadRecord;
    std::int32_t Count;
  };
  TRowStood RowAsItStands(std::int32_t row) const;
  // Takes away the row record and, left empty, the row list a write made, and the rows it added
  // past the last that hold nothing.
  void TakeBackRow(const TRowStood& stood);
  // The cells of a region (0-based) as they stand, for a trial write: copies take their place,
  // which the write may overwrite. PutBack gives the region its own cells again, records and all (a
  // formula keeps its tokens and its result), and takes away the row lists and row records the write
  // made; Drop lets what the write left stay. One that goes without either drops.
  class TSetAside {
   public:
    TSetAside(TCellList& cells, const TXlsCellRange& region);
    ~TSetAside();
    TSetAside(const TSetAside&) = delete;
    TSetAside& operator=(const TSetAside&) = delete;
    void PutBack();
    void Drop();

   private:
    struct TAsideCell {
      std::int32_t Row;
      TCell Cell;
    };
    TCellList& cells_;
    TXlsCellRange region_;
    std::vector<TRowStood> rows_;
    std::vector<TAsideCell> aside_;
    bool done_ = false;
  };

  // The formulas of region give their structured references the table names rename answers (see
  // TFormulaRecord::RenameTables).
  void RenameTables(const TXlsCellRange& region, const std::function<bool(std::u16string&)>& rename);
  // The rectangle of the array formula or data table the formula cell at (row, col) belongs to;
  // false when it points to none, or to one that does not cover the cell.
  bool BlockOf(const TFormulaRecord& formula, std::int32_t row, std::int32_t col, TXlsCellRange& block,
               bool& isTable) const;

  // --- recalculation (sheetIndex 1-based, rows and columns 0-based) ---
  // Every formula of the sheet; the store's formulas must be the formula layer's.
  void Recalc(TExcelFile* xls, std::int32_t sheetIndex);
  void CleanFlags();
  void ClearFormulaResult();
  // The cell's value with its formula calculated first (a formula gives its result). While a data
  // table is calculated its input cells answer the substituted values; a subtotal read inside
  // another subtotal's range is Empty. Row outside the grid: XlsErr 37; column: XlsErr 38.
  TCellValue GetValueAndRecalc(std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TExcelFile* xls,
                               TCalcState& state, TCalcStack stack, std::int32_t& xf);
  double GetNumericValueAndRecalc(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                  TExcelFile* xls, TCalcState& state, TCalcStack stack, TCellValueKind& kind,
                                  std::int32_t& errorCode);
  // The stored cells of the 1-based area handed to reader row by row, each row list walked once.
  // While a data table is calculated every cell goes through GetValueAndRecalc instead.
  void ReadArea(std::int32_t sheetIndex, const TXlsCellRange& area, TExcelFile* xls, TCalcState& state,
                TCalcStack stack, IAreaCellReader& reader);

  // --- formula texts (sheetIndex 1-based as the workbook numbers sheets; row and col the 1-based
  // cell the text stands in; parse errors propagate, evaluation errors are values) ---
  // The text evaluated as if it were the cell's formula; nothing is stored. Empty text: Empty.
  TCellValue CalcExpression(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                            const std::u16string& text);
  // The text read from the first cell and written as seen from the cell: relative references move
  // by row - 1 rows and col - 1 columns, absolute ones stay; the workbook's reference style.
  static std::u16string OffsetRelativeFormula(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row,
                                              std::int32_t col, const std::u16string& text);
  // The cell ranges the text refers to, evaluated in the cell; empty when it is no reference.
  std::vector<TCellAddressRange> CalcRange(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row,
                                           std::int32_t col, const std::u16string& text);
  // A reference to one cell or one range as one range; the null range for anything else.
  static TCellAddressRange ConvertAddress(TExcelFile* xls, const TFormulaValue& value);
  // An evaluator address with the name of its sheet.
  static TCellAddress TAddressToCellAddress(TExcelFile* xls, const TAddress& address);

  // --- array formulas and data tables (0-based unless said otherwise) ---
  // A formula over a span becomes an array formula or a data table written at its top-left cell;
  // its other cells only take the format. Anything else is SetValue.
  void SetValueWithArrays(std::int32_t row, std::int32_t col, const TCellValue& value, std::int32_t xf);
  // The cells SetValueWithArrays gives the value: the span of an array formula or data table at its
  // top-left cell, none (the null range) at another cell of the span, else the cell.
  static TXlsCellRange CellsWritten(std::int32_t row, std::int32_t col, const TCellValue& value);
  // Reads the formula text SetValueWithArrays would read for the value at the cell, storing
  // nothing: raises what that write would raise of the text. The names and external references the
  // text adds are the caller's to take back.
  void ReadFormulaWritten(std::int32_t row, std::int32_t col, const TCellValue& value) const;
  // Cells pointing to an array formula or data table that is not there (a file may hold them, and
  // no format can) become the values they hold.
  void MembersWithoutBlockToValues();
  static bool IsArray(const std::u16string& text);
  // "{=TABLE(first,second)}" in any case; either input may be empty or no reference (unset).
  static bool IsWhatIf(TExcelFile* xls, const std::u16string& text, TCellAddress& firstInput,
                       TCellAddress& secondInput);
  // The trimmed text as one cell (1-based) in the style; unset when it is none.
  static void GetInputCell(const std::u16string& text, TReferenceStyle style, TCellAddress& address);
  // The formula's text parsed at (row, col); its span gives the array's size. A text that does not
  // parse raises after the span's cells were written.
  void AddArrayFmla(std::int32_t row, std::int32_t col, const TCellValue& formula, std::int32_t xf);
  // Nothing for an empty range. Inputs are 1-based cells.
  void AddWhatIfTable(const TXlsCellRange& range, const TCellAddress& firstInput,
                      const TCellAddress& secondInput, std::int32_t xf);
  // The TABLE record's flags and its 0-based input cells for the 1-based inputs.
  static void CalcTableFlags(const TCellAddress& firstInput, const TCellAddress& secondInput,
                             std::int32_t& flags, std::int32_t& firstRow, std::int32_t& firstCol,
                             std::int32_t& secondRow, std::int32_t& secondCol);
  // The array's formula (the table's record) owned by the cell. Row outside the list: XlsErr 37;
  // column outside the grid: 38; no formula there: 40; a formula without one: 8.
  TParsedTokenList& ArrayFormula(std::int32_t row, std::int32_t col) const;
  TTableRecord& TableFormula(std::int32_t row, std::int32_t col) const;
  // For the top-left cell of a data table its range and inputs, all 1-based; else the null range
  // and unset inputs.
  void GetTable(std::int32_t row, std::int32_t col, TCellAddress& rowInput, TCellAddress& colInput,
                TXlsCellRange& range) const;
  // The top-left cells (1-based) of the sheet's data tables.
  std::vector<TCellAddress> GetTables() const;
  // Whether a formula names a data table that no TABLE record describes.
  bool HasTableCellsWithoutTable() const;

  // --- loaders ---
  void AddRecord(TCell cell, std::int32_t row, IVirtualCellReader* reader, bool merge = false);
  // Frees the record also when adding a cell raises.
  void AddMultipleCells(std::unique_ptr<TMultipleValueRecord> record, IVirtualCellReader* reader);
  // Takes over every row entry of source, appended in order.
  void MergeFromPxlCells(TCellList& source);

  // --- rows ---
  bool HasRow(std::int32_t row) const;
  void AddRow(std::int32_t row);
  // Takes the record over; a row that has one keeps its own.
  void AddRowRecord(std::int32_t row, std::unique_ptr<TRowRecord> rowRecord);
  std::unique_ptr<TRowRecord> CreateDefaultRow() const;
  std::int32_t DefRowHeightVisual() const;
  // -1 when the row is not in use.
  std::int32_t RowHeight(std::int32_t row, bool hiddenAsZero) const;
  void SetRowHeight(std::int32_t row, std::int32_t height);
  void AutoRowHeight(std::int32_t row, bool autoHeight);
  bool IsAutoRowHeight(std::int32_t row) const;
  std::int32_t RowOptions(std::int32_t row) const;
  void SetRowOptions(std::int32_t row, std::int32_t options);
  void CollapseRows(std::int32_t row, std::int32_t level, std::int32_t childMode, bool apply);
  void CalcRowGuts(TGutsRecord& guts) const;
  // Rows first..last-1.
  void KeepRowsTogeher(std::int32_t first, std::int32_t last, std::int32_t level, bool replace);
  std::int32_t GetKeepRowsTogeher(std::int32_t row) const;
  bool HasKeepRowsTogether() const;
  void BreakPages(std::int32_t row, std::int32_t count) override;
  void MarkRowForAutofit(std::int32_t row, bool autofit, double adjustment, std::int32_t adjustmentFixed,
                         std::int32_t minHeight, std::int32_t maxHeight, bool merged);
  bool IsRowMarkedForAutofit(std::int32_t row) const;
  void FixRows(std::int32_t start);
  void DeleteEmptyRowRecords(std::int32_t defaultHeight, std::int32_t defaultOptions, const INoteRows* notes);

  // --- cell area save and used range (ranges 0-based; the null range is the used range) ---
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const;
  static void WriteDimensions(IDataStream& stream, const TXlsCellRange& range);
  static std::int32_t CutRow(std::int32_t value, std::int32_t max) {
    return value < 0 ? 0 : value > max ? max : value;
  }
  static std::int32_t CutCol(std::int32_t value, std::int32_t max) { return CutRow(value, max); }
  static std::int32_t Get_DimensionsSize() { return 18; }
  using TBaseRowColList::SaveRangeToStream;
  using TBaseRowColList::SaveToStream;
  using TBaseRowColList::TotalRangeSize;
  std::int64_t TotalSizeAll() const override;
  std::int64_t TotalRangeSize(const TXlsCellRange& range) const;
  // Also refreshes the column pair of every group of 16 rows.
  void UsedRange(TXlsCellRange& range) { CalcUsedRange(range); }
  void CalcUsedRange(TXlsCellRange& range);
  std::int32_t MinFormattedCol() const;
  std::int32_t MaxFormattedCol() const;

  // --- value queries (1-based ranges) ---
  void GetRangeStatistics(const std::vector<TXlsCellRange>& ranges, double& min, double& max,
                          std::int64_t& count, double& sum) const;
  // Duplicate cells are appended to the list, as TExcelFile::GetListOfValues says.
  void GetListOfValues(const std::vector<TXlsCellRange>& ranges, TScratchVector<double>* numbers,
                       TScratchVector<TCellRowAndCol>* duplicates, double& sum) const;

 private:
  using TCellAndRow = TCellAndRowRecordList;
  static void CheckRowCol(std::int32_t row, std::int32_t col);
  TCellAndRow* RowEntry(std::int32_t row) const;
  // The row's cells for a value stored in it, its ROW record made first when it has none.
  TCellAndRow& RowForValue(std::int32_t row);
  TRowRecord* RowRecord(std::int32_t row) const;
  // The row's format when it has one, else the column's.
  std::int32_t DefaultXF(const TCellAndRowRecordList& entry, std::int32_t col) const;
  // The cell's record for the value, none for an Empty value that needs no blank.
  std::unique_ptr<TBaseRowColRecord> CreateCellRecord(std::int32_t row, std::int32_t col,
                                                      const TCellValue& value, std::int32_t defaultXF,
                                                      std::int32_t newXF);
  std::unique_ptr<TBaseRowColRecord> TextRecord(const TRichString& text, std::int32_t defaultXF,
                                                std::int32_t newXF);
  // make(defaultXF, newXF) gives the cell's record, none to leave the cell out. A template: it
  // runs once a cell, and a function object would cost more than most cells' work.
  template <typename TMake>
  void StoreRecord(std::int32_t row, std::int32_t col, std::int32_t xf, TMake&& make);
  ICellFormulas& RequireFormulas() const;
  // The formula layer's record at the cell, calculated for the state; none for other cells.
  TFormulaRecord* RecalculatedFormula(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                      TExcelFile* xls, TCalcState& state, TCalcStack stack,
                                      bool& skipSubtotal);
  void SetRecordValue(TCell cell, TCellAndRow& entry);
  void AddVirtualRecord(TCell cell, std::int32_t row, IVirtualCellReader& reader, bool merge);
  void CalcUsedNotes(TXlsCellRange& range) const;
  void CalcUsedMerged(TXlsCellRange& range) const;
  void CalcUsedCols(TXlsCellRange& range) const;
  // CheckTakesBlocksWhole from the sheet's list of blocks instead of the region's cells.
  void CheckBlocksTakenWhole(const TXlsCellRange& region) const;
  // Calls visit(cell, row) for every cell of the 1-based ranges; a template, so that the statistics
  // over a range pay no call a cell.
  template <typename Visit>
  void WalkRanges(const std::vector<TXlsCellRange>& ranges, Visit&& visit) const;

  TWorkbookGlobals* globals_;
  TColInfoList* columnSettings_;
  ISheetRowDefaults* rowDefaults_;
  std::unique_ptr<ICellFormulas> formulas_;
  const INoteRows* notes_ = nullptr;
  const IMergedRanges* merged_ = nullptr;
  std::int32_t lastLoadedRow_ = -1;
};

}  // namespace tabulon
