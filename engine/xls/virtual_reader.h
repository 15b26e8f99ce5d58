#pragma once
// Virtual mode: cells read from a file go to the workbook interface's read event, one at a time,
// instead of into the sheets. The reader holds each cell until the next one arrives, so that a
// formula is reported complete (with its string result, its ARRAY or TABLE record).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/virtual_cell_events.h"
#include "engine/model/cell_list.h"
#include "engine/model/record_loader.h"
#include "engine/model/workbook_record_loader.h"

namespace tabulon {

class TExcelFile;
class TSheetList;
class TWorkbookGlobals;
class TFormulaRecord;
class TXlsCellRange;

// The anchors of the array formulas and data tables of the sheet being read: cells of an array
// read after their anchor was reported still find its results.
class TVirtualCellList final : public ICellList {
 public:
  TVirtualCellList(TExcelFile* workbook, TWorkbookGlobals* globals)
      : workbook_(workbook), globals_(globals) {}
  ~TVirtualCellList() override;

  // A cell registered twice raises the duplicate-key error. 0-based.
  void AddArray(std::int32_t row, std::int32_t col, TFormulaRecord& formula);
  void AddTable(std::int32_t row, std::int32_t col, TFormulaRecord& formula);
  bool HasRecord(std::int32_t row, std::int32_t col) const;
  // The list keeps the anchor's record from now on.
  void TakeOwnership(std::unique_ptr<TBaseRowColRecord> record);
  void ClearSheet();

  TExcelFile* Get_Workbook() const override { return workbook_; }
  TWorkbookGlobals* Get_Globals() const override { return globals_; }
  TArrayRecord* FoundArrayFormula(std::int32_t row, std::int32_t col) const override;
  TTableRecord* FoundTableFormula(std::int32_t row, std::int32_t col) const override;

 private:
  using TKey = std::pair<std::int32_t, std::int32_t>;
  TExcelFile* workbook_;
  TWorkbookGlobals* globals_;
  std::map<TKey, TFormulaRecord*> arrays_;
  std::map<TKey, TFormulaRecord*> tables_;
  std::vector<std::unique_ptr<TBaseRowColRecord>> owned_;
};

class TVirtualReader final : public IVirtualCellReader,
                             public IVirtualReaderControl,
                             public IWorkbookVirtualReader {
 public:
  // workbook: sender of the events and source of the sheet names; globals may be none.
  TVirtualReader(TExcelFile& workbook, TWorkbookGlobals* globals);
  ~TVirtualReader() override;

  // Fires the start event; a handler that clears NextSheet reads no sheet at all.
  void StartReading() override;
  // Reports the held cell, if any; nextSheetIndex is the 0-based sheet reading goes on with.
  void Flush(std::int32_t nextSheetIndex) override;
  // A new sheet begins: the array and table anchors of the last one go.
  void ClearSheet() override;
  // An Open XML array formula over range (0-based) anchored by formula.
  void AddArray(const TXlsCellRange& range, TFormulaRecord& anchor);
  // Cells loaded into a model other than the sender's take their sheet number from that model's
  // sheets, not from the sender's.
  void SetLoadingSheets(const TSheetList* sheets) { loadingSheets_ = sheets; }

  bool Get_Finished() const override { return finished_; }
  bool Get_Stopped() const { return stopped_; }
  void ClearStopped() override { stopped_ = false; }
  std::u16string Get_NextSheetName() const override { return nextSheet_; }

  // IVirtualCellReader: sheet and row 1-based.
  ICellList* Get_CellList() override { return &cells_; }
  bool MergeIntoArray(std::int32_t row, std::int32_t col, const TCellValue& value) override;
  void AddArray(std::int32_t row, std::int32_t col, TCellRecord& formula) override;
  void AddTable(std::int32_t row, std::int32_t col, TCellRecord& formula) override;
  void Read(std::int32_t sheet, std::int32_t row, TCell cell, std::unique_ptr<TBaseRowColRecord> record,
            bool inArray) override;
  bool Get_StopReading() override { return finished_ || stopped_; }
  // IVirtualReaderControl and IWorkbookVirtualReader.
  bool Get_StopReading() const override { return finished_ || stopped_; }

 private:
  const std::vector<std::u16string>& SheetNames();

  TExcelFile& workbook_;
  TVirtualCellList cells_;
  TVirtualCellReadEventArgs args_;
  bool namesBuilt_ = false;
  std::vector<std::u16string> names_;
  // The held cell: 1-based sheet and row.
  bool holding_ = false;
  std::int32_t heldSheet_ = 0;
  std::int32_t heldRow_ = 0;
  TCell heldCell_;
  std::unique_ptr<TBaseRowColRecord> heldRecord_;
  bool heldInArray_ = false;
  TCellValue heldArrayValue_;
  // Open XML array ranges: every cell but the anchor's, to its anchor.
  std::map<std::pair<std::int32_t, std::int32_t>, TFormulaRecord*> arrayCells_;
  TCellValue mergedValue_;
  const TSheetList* loadingSheets_ = nullptr;
  bool finished_ = false;
  bool stopped_ = false;
  std::u16string nextSheet_;
};

}  // namespace tabulon
