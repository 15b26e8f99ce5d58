#pragma once
// One sheet substream of a binary workbook: everything between its BOF and EOF. The sheet owns
// every per-sheet part and fixes the order in which a sheet is written. Parts whose model comes
// later (drawings, notes, conditional formats) are kept as the records read and written back at
// their place.
#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "engine/core/cell_range.h"
#include "engine/core/protection_options.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/auto_filter.h"
#include "engine/model/base_section.h"
#include "engine/model/cell_list.h"
#include "engine/model/core_chart_def.h"
#include "engine/model/custom_views.h"
#include "engine/model/kept_sheet_records.h"
#include "engine/model/notes.h"
#include "engine/model/sheet_range_part.h"
#include "engine/records/base_record_list.h"
#include "engine/records/header_footer_records.h"

namespace rtl {
class TStream;
}

namespace tabulon {

class IDataStream;
class TExcelColor;
class TOle2File;
class TSheetRecordLoader;
class TWorkbookGlobals;
class TSheetGlobals;
class TPageSetup;
class TSheetProtection;
class TColInfoList;
class TWindow;
class TCodeNameRecord;
class TMergedCellsList;
class THLinkList;
class TDataValidationList;
class TConditionalFormatDXFList;
class TExcelFile;
class TFunctionCache;
class TXlsxSheetKeep;
class TXlsxTableList;
class TXlsxPivotTableList;
class TTimelineList;
class TXlsxQueryTableList;
class TDeletedRanges;
class TDrawing;
class IShapeProperties;
class TDrawingNoteShapes;
class TEscherContainerRecord;
struct TSaveData;
struct TTbnFont;

// Makes the binary record loader that reads an embedded template into a workbook, so that
// everything the template's sheet refers to is added to the workbook's globals. The binary reader
// implements it, with the loader settings of the workbook that asks.
class ITemplateSheetLoaderFactory {
 public:
  virtual ~ITemplateSheetLoaderFactory() = default;
  // file has its Workbook stream selected; the loader reads the stream's header itself and then
  // answers its records from the first one. It must not outlive file.
  virtual std::unique_ptr<TSheetRecordLoader> CreateLoader(TOle2File& file, TWorkbookGlobals* globals) = 0;
};

// The sheet kinds, as Get_SheetType answers them.
inline constexpr std::int32_t kWorksheetKind = 0;
inline constexpr std::int32_t kChartSheetKind = 1;
inline constexpr std::int32_t kDialogSheetKind = 2;
inline constexpr std::int32_t kMacroSheetKind = 3;
inline constexpr std::int32_t kUnsupportedSheetKind = 4;

class TSheet : public TBaseSection,
               public ICustomViewSetups,
               public ICustomViewAutoFilters,
               public ISheetRowDefaults,
               public IMergedCellBounds {
 public:
  // globals: not owned, must outlive the sheet.
  TSheet(TWorkbookGlobals* globals, const TGuid& guid, bool isMacro);
  ~TSheet() override;

  TWorkbookGlobals* const Globals;
  TGuid SheetGuid;
  std::unique_ptr<TSheetGlobals> SheetGlobals;
  std::unique_ptr<TPageSetup> PageSetup;
  std::unique_ptr<TBaseRecord> BgPic;
  TMiscRecordList BigNames;
  std::unique_ptr<TSheetProtection> SheetProtection;
  std::unique_ptr<TColInfoList> Columns;
  TScenarios Scenarios;
  std::unique_ptr<TSortAndFilter> SortAndFilter;
  std::unique_ptr<TCellList> Cells;
  // A chart sheet's drawing as read (MSODRAWING, OBJ, TXO, their CONTINUEs and embedded chart
  // substreams, in file order), kept for the chart model; other sheets read theirs into ObjectDrawing.
  TMiscRecordList Drawing;
  // A chart sheet's header and footer pictures (0x0866) as read.
  TMiscRecordList HeaderImages;
  // The sheet's objects (0x00EC) and its header and footer pictures (0x0866), bound to the
  // workbook's drawing groups; none without globals.
  std::unique_ptr<TDrawing> ObjectDrawing;
  std::unique_ptr<TDrawing> HeaderDrawing;
  // The NOTE records; their boxes live in the drawing.
  TNoteList Notes;
  // The object drawing as the notes and the legacy part writers see it; none without a drawing.
  TDrawingNoteShapes* NoteShapes() const { return noteShapes_.get(); }
  TPivotViewList PivotViews;
  TDConn DConn;
  std::unique_ptr<TWindow> Window;
  TCustomViewList CustomViews;
  TMiscRecordList RRSorts;
  std::unique_ptr<TMergedCellsList> MergedCells;
  std::unique_ptr<TBaseRecord> LRng;
  TQueryTableList QueryTables;
  // Only ever set from an Open XML file; the binary reader drops 0x00EF.
  std::unique_ptr<TBaseRecord> Phonetic;
  // The sheet's conditional formats, read from files or added through the interface.
  std::unique_ptr<TConditionalFormatDXFList> ConditionalFormatList;
  std::unique_ptr<THLinkList> HLinks;
  std::unique_ptr<TDataValidationList> DataValidation;
  std::unique_ptr<TCodeNameRecord> CodeName;
  TMiscRecordList WebPub;
  std::unique_ptr<TBaseRecord> SheetExt;
  TMiscRecordList Feat;
  TMiscRecordList Feat11;
  // Set by a range edit while binary tables or pivot views are kept as read: their ranges did not
  // follow it, which a binary save reports.
  bool KeptRecordRangesStale = false;
  TMiscRecordList UnknownRecords;
  // An Open XML extension list the engine does not model, written back unchanged.
  std::unique_ptr<TFutureStorage> ExtLst;
  // Open XML content later readers will model, kept to be written back; none until some is read.
  std::unique_ptr<TXlsxSheetKeep> XlsxKeep;
  // The sheet's worksheet tables, filed in the workbook's table cache.
  std::unique_ptr<TXlsxTableList> Tables;
  // The pivot tables of an Open XML file, on caches of the workbook's list.
  std::unique_ptr<TXlsxPivotTableList> PivotTables;
  // The timelines of an Open XML file; not copied with the sheet.
  std::unique_ptr<TTimelineList> Timelines;
  // The query tables of an Open XML file related to the sheet itself, kept as read.
  std::unique_ptr<TXlsxQueryTableList> XlsxQueryTables;
  // The chart a chart sheet holds; none on other sheets.
  std::unique_ptr<TCoreChartDef> ChartDef;

  virtual std::int32_t Get_SheetType() const = 0;
  virtual bool Get_International() const { return false; }
  virtual void Set_International(bool value) {}

  // XlsErr 29 when the BOF or EOF is missing; the integer-overflow error past 64 bits.
  using TBaseSection::TotalSize;
  std::int64_t TotalSize(const TSaveData& saveData) override;
  // A null range is the whole sheet.
  virtual std::int64_t TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData);
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData);
  virtual void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  // Reads the rest of the substream after bof through the loader; the sheet keeps bof.
  virtual void LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof);
  // This sheet, made from the template, takes over what other read from a Pocket Excel file: its
  // cells, column settings, default row height, window and selection.
  void MergeFromPxlSheet(TSheet& other);
  // Everything but BOF and EOF.
  std::int64_t TotalSheetSize(const TXlsCellRange& range, const TSaveData& saveData);
  virtual void EnsureRequiredRecords();

  // The sheet's own page setup or autofilter for the empty GUID, else its custom view's; none
  // for a GUID no view has.
  TPageSetup* GetCustomViewSetup(const TGuid& guid) override;
  TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid) override;
  // ISheetRowDefaults.
  std::int32_t DefaultRowHeight() const override;

  // ---- rows and columns, 0-based. XF -1 means none.
  // A row without its own height shows the default one.
  std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) const;
  void SetRowHeight(std::int32_t row, std::int32_t height);
  // 0 without a row record.
  std::int32_t GetRowOptions(std::int32_t row) const;
  void SetRowOptions(std::int32_t row, std::int32_t options);
  bool GetRowHidden(std::int32_t row) const;
  void SetRowHidden(std::int32_t row, bool hidden);
  // -1 without a row record or when the row is not formatted.
  std::int32_t GetRowFormat(std::int32_t row) const;
  // XF -1 on a row without a record does nothing, else sets 0. With resetCells the row's cells take
  // the XF, and its blank cells that would only repeat their column's format go.
  void SetRowFormat(std::int32_t row, std::int32_t xf, bool resetCells);
  std::int32_t GetRowOutlineLevel(std::int32_t row) const;
  void SetRowOutlineLevel(std::int32_t row, std::int32_t level);
  void CollapseRows(std::int32_t row, std::int32_t level, std::int32_t childMode, bool apply);
  // 255 times the shown heights of rows first..second-1 (hidden rows 0); negative when second comes
  // first.
  std::int64_t CalcHeight(std::int32_t first, std::int32_t second) const;

  bool HasCol(std::int32_t col) const;
  std::int32_t GetColOptions(std::int32_t col) const;
  void SetColOptions(std::int32_t col, std::int32_t options);
  std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) const;
  void SetColWidth(std::int32_t col, std::int32_t width);
  void SetColWidth(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width);
  bool GetColHidden(std::int32_t col) const;
  void SetColHidden(std::int32_t col, bool hidden);
  void SetColHidden(std::int32_t firstCol, std::int32_t lastCol, bool hidden);
  // -1 without settings for the column.
  std::int32_t GetColFormat(std::int32_t col) const;
  // With resetCells the cells of the columns take the XF (0 for -1).
  void SetColFormat(std::int32_t col, std::int32_t xf, bool resetCells);
  void SetColFormat(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool resetCells);
  std::int32_t GetColOutlineLevel(std::int32_t col) const;
  void SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level);
  // mode 1 marks the column collapsed, 2 clears the mark, when mark is set.
  void CollapseCols(std::int32_t col, std::int32_t level, std::int32_t mode, bool mark);
  std::int32_t VisualDefRowHeight(bool useFontHeight) const;
  // The font of the workbook's first cell format.
  TTbnFont GetDefaultFont() const;

  TSheetProtectionOptions GetSheetProtectionOptions() const;
  void SetSheetProtectionOptions(const TSheetProtectionOptions& options);

  std::u16string Get_CodeName() const;
  void Set_CodeName(const std::u16string& name);

  // The colour of SHEETEXT; automatic without one. Setting the automatic colour drops SHEETEXT.
  TExcelColor GetSheetTabColor() const;
  void SetSheetTabColor(const TExcelColor& color);
  // The record replaced is freed; null removes the background.
  void Set_BgPic(std::unique_ptr<TBaseRecord> record);
  // Adds the shape the properties describe (1-based anchor) to the sheet's drawing; core error 167
  // for null properties or options. sheetIndex: 1-based.
  // A chart puts it on its own chart area.
  virtual void AddAutoShape(TExcelFile* workbook, std::int32_t sheetIndex,
                            const std::shared_ptr<IShapeProperties>& shapeProperties);
  // The same inside parent (a container of the drawing's records; null: the drawing's top level).
  void AddAutoShapeTo(TExcelFile* workbook, std::int32_t sheetIndex,
                      const std::shared_ptr<IShapeProperties>& shapeProperties,
                      TEscherContainerRecord* parent);
  // The part of this kind that takes range edits, or null when the sheet holds none (or the kind is
  // not modelled yet).
  ISheetRangePart* RangePart(TSheetPartKind kind) const;
  // A part (not owned) that RangePart answers for its kind before the sheet's own; null unplugs.
  void PlugRangePart(TSheetPartKind kind, ISheetRangePart* part);

  // ---- range edits (0-based), handed to the parts in a fixed order. Before anything changes the
  // edit is refused when the sheet holds content kept as read that would not follow (not-supported,
  // naming it), or when the cell store's checks or the grid refuse it (XlsErr 49, 50, 68, 69).
  // Rows and columns at once: core error 0.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, TSheetInfo* sheetInfo);
  // The refusals of InsertAndCopyRange, which changes nothing of the sheet when this passes.
  void CheckInsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                               std::int32_t rowCount, std::int32_t colCount, TTbnInsertMode insertMode) const;
  void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                   TSheetInfo* sheetInfo);
  // The refusals of DeleteRange, which changes nothing when this passes.
  void CheckDeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) const;
  // The refusals of MoveRange, which changes nothing when this passes.
  void CheckMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol) const;
  // The refusals of moving range (where room puts it) to (newRow, newCol) once room, not made yet,
  // is made, and of then deleting it rowCount (colCount) times to close its gap: a move that
  // shifts cells passes them before its room changes anything.
  void CheckMoveIntoRoom(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                         std::int32_t rowCount, std::int32_t colCount, const TPendingInsertion& room) const;
  // Without arrangeAll only the moved cells' formulas follow, each by the move's offsets.
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, TSheetInfo* sheetInfo,
                 bool arrangeAll);
  // References of this sheet after an edit of another sheet (or of sheets inserted and deleted).
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        TSheetInfo* sheetInfo);
  void ArrangeCopySheet(TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  void ClearRange(const TXlsCellRange& range);
  void ClearDataButNoFormats(const TXlsCellRange& range);
  void ClearFormats(const TXlsCellRange& range);
  // The not-supported error naming the first kind of content kept as read that a range edit or a
  // copy of the sheet would leave behind. A copy of the whole sheet moves nothing: of the Open XML
  // content kept as read only tables, whose names are the workbook's, stay behind.
  void CheckKeptContentForEdit(bool wholeSheetCopy = false) const;
  // The same for binary tables and pivot views, which a range edit leaves as read but a copy or a
  // cleared sheet cannot carry.
  void CheckKeptRecordGroupsForCopy() const;
  // Sets KeptRecordRangesStale when the sheet keeps such records; called once a range edit is done.
  void MarkKeptRecordRanges();
  // A new sheet of the same kind, on the same globals and with the same GUID and code name, holding
  // only its required records; this sheet's cells are emptied. The caller puts it in this sheet's
  // place. A sheet holding content kept as read or of a kind without a class here raises the
  // not-supported error before anything changes.
  std::unique_ptr<TSheet> ClearValues();
  // ---- copies. A sheet holding content kept as read that a copy cannot carry (notes, drawing
  // objects, pivot tables, header pictures, Open XML parts), or of a kind without a class here,
  // raises the not-supported error before anything is made.
  // A new sheet of this kind with a copy of everything, on the context's target globals (this
  // sheet's without a context), with a new GUID, no code name and its tab not selected; it becomes
  // the context's target sheet when there is none yet.
  std::unique_ptr<TSheet> DoCopyTo(TSheetInfo* sheetInfo) const;
  // Null for a null sheet.
  static std::unique_ptr<TSheet> Clone(const TSheet* sheet, TSheetInfo* sheetInfo);
  // An empty sheet of this kind in this workbook but in no sheet list: a place to hold cells apart.
  std::unique_ptr<TSheet> NewEmptyLike() const;
  // A new sheet of this kind holding this sheet's settings but no content (no cells, column
  // settings, merged cells, links, validations or conditional formats), with this sheet's default
  // and standard column widths; it becomes the context's target sheet.
  std::unique_ptr<TSheet> CopyMiscData(TSheetInfo* sheetInfo) const;
  // Kept conditional formats and validations name the styles and names of their own workbook.
  void CheckCanCopy(bool intoAnotherWorkbook = false) const;
  // A copy's kept legacy drawings take shape ids of clusters that neither the drawing group nor
  // the clusters taken (those of the other sheets' kept legacy drawings) use.
  void MoveKeptLegacyShapes(const std::set<std::int64_t>& taken);
  // A copy's kept threaded comments take fresh ids, and its notes the new ids of their threads.
  void RenewKeptThreads();
  // Each list is kept after those added before.
  void AddUnknownExtLst(const std::u16string& xml);
  // The page setup as read from Open XML.
  void InitXlsx();
  // Whether the drawing or its charts refer to another file. A drawing kept as its records raises
  // the not-supported error.
  bool HasExternRefs() const;
  // Every object anchor but comments' takes back the coordinates saved when the sheet was loaded.
  void RestoreObjectCoords();

  // ---- fixes the workbook runs before a save
  // Drops row records holding only the default height and flags, unless a note sits in the row.
  void DeleteEmptyRowRecords();
  // Every note's box goes back to the position saved for it.
  void FixNotes() { Notes.FixDwgOfs(); }

  // ---- autofilter: merged cells come from this sheet, the _FilterDatabase name from names and the
  // filter drop-downs from dropDowns. A null collaborator raises the not-supported error before
  // anything changes (the drawing layer that makes drop-downs is not there yet).
  bool HasAutoFilter() const;
  bool HasAutoFilter(const IFilterDatabaseNames& names, std::int32_t sheetIndex, std::int32_t row,
                     std::int32_t col) const;
  TXlsCellRange GetAutoFilterRange(const IFilterDatabaseNames& names, std::int32_t sheetIndex) const;
  void SetAutoFilter(IFilterDatabaseNames* names, IFilterDropDowns* dropDowns, std::int32_t sheetIndex,
                     std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);
  void RemoveAutoFilter(IFilterDropDowns* dropDowns);
  void AddNewAutoFilters(IFilterDatabaseNames* names, IFilterDropDowns* dropDowns, std::int32_t sheetIndex,
                         std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                         std::int32_t lastCol, bool rebuild);

  // ---- the record dispatcher's entries for the records the sheet models
  // MERGEDCELLS: one more merged-cells entry.
  void LoadMergedCells(TxBaseRecord& record);
  // HLINK: a new link.
  void LoadHLink(const TxBaseRecord& record);
  // HLINKTOOLTIP: the tip of the link read just before it. followsHLink: the previous record was
  // that HLINK; else XlsErr 4.
  void LoadHLinkTooltip(const TxBaseRecord& record, bool followsHLink);
  // DVAL, then each DV: xls and cache give the validation formulas their workbook.
  void LoadDVal(const TxBaseRecord& record);
  void LoadDV(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record);

  // ---- merged cells, 0-based unless a name says one-based
  TXlsCellRange CellMergedBounds(std::int32_t row, std::int32_t col) const override;
  std::int32_t CellMergedListCount() const;
  // One-based; (1, 1, 1, 1) for an index outside the ranges.
  TXlsCellRange CellMergedList(std::int32_t index) const;
  // The state starts at (0, 0); the null range once every range was given.
  TXlsCellRange CellMergedNext(std::int32_t& rangeIndex, std::int32_t& entryIndex) const;
  void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  void UnMergeAllCellsInRange(const TXlsCellRange& range, bool fullyInside);

 protected:
  void SaveGenericSheet(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  // Copies of sheet kinds that later areas model: the new sheet a copy starts from (the base
  // raises the not-supported error), and what the kind copies besides every sheet's parts.
  virtual std::unique_ptr<TSheet> NewCopyOfKind(TWorkbookGlobals* globals) const;
  virtual void CopyKindPartsTo(TSheet&, TSheetInfo*) const {}

 private:
  // Every existing cell of columns first..last takes the XF.
  void ResetColumns(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf);
  void DoResetRow(std::int32_t row, std::int32_t xf);
  // GUTS is computed again before the next save.
  void MarkGutsForRecalc();
  // The cell store's checks and those of the kept ranges pushed off the grid.
  void CheckInsertOffGrid(const TXlsCellRange& newRange, std::int32_t rowCount, std::int32_t colCount) const;
  // Inserted whole rows firstRow.. (count of them) that both neighbours place in an outline group
  // take the group's level.
  void JoinInsertedRowsToGroup(std::int32_t firstRow, std::int32_t count);
  std::unique_ptr<TSheet> NewOfKind(TWorkbookGlobals* globals) const;
  // Replaces each part of target with a copy of this sheet's; without copyAll only the settings.
  void DoRealCopyTo(TSheet& target, TSheetInfo* sheetInfo, bool copyAll) const;
  // Header pictures always, objects with copyAll.
  void CopyDrawingsTo(TSheet& target, TSheetInfo* sheetInfo, bool copyAll) const;
  // Every plugged part, by kind.
  std::array<ISheetRangePart*, 6> pluggedParts_{};
  // The object drawing as the sheet's drawing part.
  std::unique_ptr<ISheetRangePart> drawingPart_;
  std::unique_ptr<TDrawingNoteShapes> noteShapes_;
};

// A worksheet, or a dialog sheet when its settings say so.
class TWorkSheet : public TSheet {
 public:
  TWorkSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override;

  // The embedded empty workbook of a template version, as a new memory stream at position 0.
  static std::unique_ptr<rtl::TStream> GetEmptyWorkbook(std::int32_t version);
  // A new worksheet, with a new GUID, filled from the template's first sheet.
  static std::unique_ptr<TWorkSheet> CreateFromData(TWorkbookGlobals* globals,
                                                    ITemplateSheetLoaderFactory& loaderFactory,
                                                    std::int32_t version);
  // Fills this sheet from the template's first sheet; nothing of the template's globals is taken.
  // The sheet is left unselected and without printer settings. Errors of the reader pass; the
  // sheet is then partly filled.
  void DoCreateFromData(ITemplateSheetLoaderFactory& loaderFactory, std::int32_t version);
};

class TMacroSheet : public TSheet {
 public:
  TMacroSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override { return kMacroSheetKind; }
  bool Get_International() const override { return International; }
  void Set_International(bool value) override { International = value; }

  // Written as INTL right after the BOF.
  bool International = false;
};

// A sheet of a kind the engine does not model: its records, nested substreams and closing EOF
// included, are kept in UnknownRecords and written after its BOF as read.
class TTbnUnsupportedSheet : public TSheet {
 public:
  TTbnUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& guid);
  std::int32_t Get_SheetType() const override { return kUnsupportedSheetKind; }
  using TBaseSection::TotalSize;
  std::int64_t TotalSize(const TSaveData& saveData) override;
  // The range is ignored: the whole sheet.
  std::int64_t TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData) override {
    return TotalSize(saveData);
  }
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) override {
    SaveToStream(stream, saveData);
  }
  void LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) override;
};

}  // namespace tabulon
