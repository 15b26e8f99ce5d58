#pragma once
// The workbook model: the globals section and the sheets in tab order. It drives the binary load
// loop, prepares the model for a save and writes it as one BIFF8 workbook stream (globals first,
// then every sheet, each BOUNDSHEET pointing at its sheet's BOF), and edits that span sheets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"

namespace tabulon {

class IDataStream;
class ITemplateSheetLoaderFactory;
class TEncryptionData;
class TExcelObjectList;
class TProtection;
class TExcelFile;
class TFileProps;
class TSheet;
class TSheetList;
class TNameRecordList;
class TSheetInfo;
class TWorkSheet;
class TWorkbookGlobals;
class TWorkbookRecordLoader;
class IWorkbookVirtualReader;
class TUnsupportedFormulaList;
struct TSaveData;

class TWorkbook : public TCoreWorkbook {
 public:
  // owner: the workbook interface, not owned, handed to the globals. fileProps: not owned.
  TWorkbook(TExcelFile* owner, TFileProps* fileProps);
  ~TWorkbook() override;
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  TFileProps* const FileProps;
  TWorkbookGlobals& Globals() const { return *globals_; }
  TSheetList& Sheets() const { return *sheets_; }
  bool Get_GlobalsLoaded() const { return globalsLoaded_; }

  // Back to the empty state: no sheets, new empty globals for the same owner.
  void NewFile();
  // This workbook, made from the empty template with as many sheets, takes over a workbook read
  // from a Pocket Excel file: its globals, then sheet by sheet.
  void MergeFromPxlWorkbook(TWorkbook& other);

  // Worksheets and dialog sheets.
  bool IsWorkSheet(std::int32_t index) const;
  std::int32_t SheetType(std::int32_t index) const;
  // EInvalidCast for a sheet of another kind.
  TWorkSheet& WorkSheets(std::int32_t index) const;
  // false and -1 for an unknown name.
  bool FindSheet(const std::u16string& name, std::int32_t& index) const;

  // Loads a binary workbook through the loader; a stream that ends before every BOUNDSHEET has
  // its sheet raises XlsErr 4. protection (not owned, may be null) takes the password an
  // encrypted file was opened with as its open password.
  void LoadFromStream(TWorkbookRecordLoader& loader, TProtection* protection = nullptr);

  // Where empty worksheets (inserted, or skipped by virtual reading) come from: the first sheet
  // of template version, read through factory (not owned). Without one they are made with their
  // required records only.
  void SetEmptySheetTemplate(ITemplateSheetLoaderFactory* factory, std::int32_t version);
  // After an Open XML load filled the globals and every sheet: what the binary load does at its end.
  void EndXlsxLoading() { EndLoading(nullptr, nullptr); }
  // The globals are complete while the sheets are still to be read.
  void MarkGlobalsLoaded() { globalsLoaded_ = true; }

  // The whole workbook as a BIFF8 workbook stream. XlsErr 4 when the BOUNDSHEET count differs
  // from the sheet count, 41/42 for the selected or only sheets hidden, 29 for a section that is
  // not loaded; a BOF beyond 32-bit stream positions raises the integer-overflow error.
  void SaveToStream(IDataStream& stream, TSaveData& saveData);

  // A workbook stream with only the sheet at sheetIndex and, of it, only range (null: the whole
  // sheet). XlsErr 34 for an index that is not a sheet.
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t sheetIndex,
                         const TXlsCellRange& range);

  std::int32_t Get_ActiveSheet() const;
  // Unselects every sheet, resets the first visible tab to 0 and selects the sheet at index.
  void Set_ActiveSheet(std::int32_t index);
  bool Get_IsXltTemplate() const;
  void Set_IsXltTemplate(bool value);
  // R1C1 is the calculation options' A1 flag inverted.
  bool Get_R1C1() const;
  void Set_R1C1(bool value);

  // Edits that span sheets.
  // Inserts sheetCount sheets at position: empty worksheets named Sheet<n> for copyFrom -1, each
  // inserted at position so that they end up before the sheet that was there; else copies of
  // sheet copyFrom (of this workbook; another raises the not-supported error), whose formulas
  // follow the copy, and with copyNames each with copies of the source sheet's local names.
  // XlsErr 34 for a position past the count or copyFrom past the source's; a sheet a copy cannot
  // carry raises not-supported; both before anything changes.
  void InsertSheets(bool copyNames, std::int32_t copyFrom, TWorkbook* sourceWorkbook, std::int32_t sheetCount,
                    std::int32_t position);
  // XlsErr 34 past the count, 47 with a macro project, both before anything changes. References to
  // the deleted sheets become deleted references; names scoped to them follow the name rules.
  void DeleteSheets(std::int32_t firstSheet, std::int32_t sheetCount);

  // Range edits of one sheet (0-based) that every formula and name of the workbook follows. Every
  // argument is checked before anything changes: rows XlsErr 43, columns 44, the sheet 34.
  // sourceGlobals (null: this workbook) and objects (the copied drawing objects' report, not
  // owned) go into the sheet context the parts see. sourceOnSheet false: the cells come from another
  // sheet or workbook, or from a copy of the block taken before, which the insertion does not move,
  // so a destination inside the source's rows or columns is no overlap.
  void InsertAndCopyRange(std::int32_t sheetIndex, const TXlsCellRange& sourceRange, std::int32_t destRow,
                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                          TTbnInsertMode insertMode, std::int32_t copyMode,
                          TWorkbookGlobals* sourceGlobals = nullptr, TExcelObjectList* objects = nullptr,
                          bool sourceOnSheet = true);
  // The row and column checks of InsertAndCopyRange alone.
  static void CheckInsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                      std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                      TTbnInsertMode insertMode, bool sourceOnSheet);
  // Modes 0 and 1 clear the range (its formats too with clearFormats); 2 and 4 delete its rows,
  // 3 and 5 its columns. XlsErr 34 for the sheet.
  void DeleteRange(std::int32_t sheetIndex, const TXlsCellRange& range, TTbnInsertMode insertMode,
                   bool clearFormats);
  // DeleteRange's refusals: a deletion over several sheets checks them all before the first changes.
  void CheckDeleteRange(std::int32_t sheetIndex, const TXlsCellRange& range, TTbnInsertMode insertMode) const;
  // A deletion that takes a pivot table whole takes it away; one that would leave something naming
  // it, or hanging on its cache, naming nothing is refused (not supported). No change is made.
  void CheckPivotTablesTaken(std::int32_t sheetIndex, const TXlsCellRange& range, std::int32_t rowCount,
                             std::int32_t colCount) const;
  // XlsErr 45 for a range or target off the grid, 34 for the sheet. Other sheets and names follow
  // only with arrangeAll.
  void MoveRange(std::int32_t sheetIndex, const TXlsCellRange& range, std::int32_t newRow,
                 std::int32_t newCol, bool arrangeAll);
  // XlsErr 45 for a range or target off the grid, MoveRange's first check.
  static void CheckMoveArguments(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol);
  // MoveRange's refusals, the sheet's own included: a move that passes changes nothing here.
  void CheckMoveRange(std::int32_t sheetIndex, const TXlsCellRange& range, std::int32_t newRow,
                      std::int32_t newCol) const;
  // Every sheet recalculates with its 1-based number; unsupported formulas go to list during the
  // run, and the interface is detached from the list afterwards, also on failure.
  void Recalc(TExcelFile* xls, TUnsupportedFormulaList* list);
  void ClearFormulaResults();
  void CleanFlags();

  // The steps of a save, public for the workbook interface.
  void PrepareToSave();
  // A changed theme gets its record body from the installed theme writer; without one the save
  // raises the not-supported error rather than dropping the theme.
  void FixTheme();
  void FixPivotTables();
  void FixCodeNames();
  // Adapter errors 41 (a hidden sheet selected) and 42 (no sheet visible); changes nothing.
  void CheckSheetVisible() const;
  void FixSheetVisible();
  // Every sheet drops its empty row records, fixes its notes and makes the priorities of its
  // conditional formats strictly increasing.
  void FixSheets();
  // The binary format has no place for a cell pointing to an array formula or data table that is
  // not there: every such cell becomes its value.
  void FixBlockMembers();
  // The local names of the context's source sheet, copied to its insertion sheet: the positions of
  // those added.
  std::vector<std::int32_t> CopySheetNames(TSheetInfo& info, TNameRecordList& sourceNames,
                                           const std::vector<bool>& followsCopy);
  // The offset each BOUNDSHEET gets is the byte count of everything written before its sheet;
  // encryption is the data stream's (null for none). Returns the byte count of the whole stream.
  std::int64_t FixBoundSheetsOffset(TEncryptionData* encryption, const TSaveData& saveData);

  // Virtual mode: the 0-based sheet reading goes on with, the sheets skipped before it added empty;
  // false when reading ends (every sheet left is then added empty). Without a reader: the next one.
  bool MoveToNextSheet(IWorkbookVirtualReader* reader, std::int32_t& nextIndex);
  void AddEmptySheetsUpTo(std::int32_t count);

 private:
  void LoadBinWorkbook(TWorkbookRecordLoader& loader);
  std::unique_ptr<TSheet> NewEmptyWorkSheet();
  void EndLoading(TProtection* protection, TEncryptionData* encryption);
  void FixNames();
  void CheckSheetIndex(std::int32_t index) const;
  // Sheets inserted or deleted renumber 3-D references without walking the formulas.
  void ClearFormulaBounds();

  TExcelFile* owner_;
  std::unique_ptr<TWorkbookGlobals> globals_;
  std::unique_ptr<TSheetList> sheets_;
  bool globalsLoaded_ = false;
  ITemplateSheetLoaderFactory* templateLoaders_ = nullptr;
  std::int32_t templateVersion_ = 0;
};

}  // namespace tabulon
