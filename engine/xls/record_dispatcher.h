#pragma once
// The one place that knows where each record a binary loader reads belongs: the workbook globals
// or the sheet being read. It also keeps the per-sheet state that makes some records depend on
// earlier ones (a formula and its ARRAY, TABLE, SHRFMLA and STRING; a custom view; a hyperlink
// and its screen tip; a query table; conditional formats and their rules).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/model/loader_info.h"
#include "engine/model/record_loader.h"

namespace tabulon {

class TCellList;
class TFormulaRecord;
class IVirtualCellReader;

class RecordDispatcher final : public IRecordDispatcher {
 public:
  // globals: where the workbook side goes, not owned; loader: the loader this dispatcher is
  // attached to (read ahead for a formula's ARRAY or TABLE).
  RecordDispatcher(TWorkbookGlobals* globals, TBaseRecordLoader* loader);
  ~RecordDispatcher() override;

  void PushCurrentSheet(TSheet* sheet) override;
  void PopCurrentSheet() override;
  void EndReadingConditionalFormats() override;
  void SetWorkbookLoader(TCoreWorkbookLoader* loader) override { workbookLoader_ = loader; }
  void SetLastId(std::int32_t id) override { info_.SetLastId(id); }

  void LoadIntoWorkbook(std::unique_ptr<TBaseRecord> record) override;
  void LoadIntoSheet(std::unique_ptr<TBaseRecord> record, TRCX* rcx) override;
  void LoadFormulaIntoSheet(std::span<const std::uint8_t> body, TRCX* rcx, TExcelFile* xls,
                            TFunctionCache* cache) override;
  void LoadCellIntoSheet(TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) override;
  void LoadMulCellIntoSheet(TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record) override;
  void LoadValueIntoWorkbook(std::int32_t id, std::span<const std::uint8_t> body) override;
  void LoadValueIntoSheet(std::int32_t id, std::span<const std::uint8_t> body, TRCX* rcx) override;
  void LoadBaseRecordIntoWorkbook(std::unique_ptr<TxBaseRecord> record) override;
  void LoadBaseRecordIntoSheet(std::unique_ptr<TxBaseRecord> record) override;
  void LoadDrawingIntoSheet(std::vector<std::unique_ptr<TxBaseRecord>> run) override;
  bool SheetDrawingModelled() const override;
  void LoadSheetDrawing(std::unique_ptr<TxBaseRecord> first, bool headerImages) override;
  void LoadTColumnDefaultRecordIntoSheet(std::int32_t firstCol, std::span<const std::int32_t> xfs) override;

  TSheet* Get_CurrentSheet() const { return sheet_; }
  TCoreWorkbookLoader* Get_WorkbookLoader() const { return workbookLoader_; }
  TLoaderInfo& Get_LoaderInfo() { return info_; }

 private:
  // XlsErr 4 without a current sheet: a sheet record met in the globals.
  TSheet& RequireSheet() const;
  IVirtualCellReader* VirtualReader() const;
  // The formula at a cell goes when another cell lands there; in virtual mode the reader frees
  // the formula it holds when the next cell reaches it.
  void CellArrives(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol);
  void StoreCell(const TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value);
  void LoadFormula(std::unique_ptr<TBaseRecord> record, TRCX* rcx);
  // The formula's followers, then the cell; key is what the formula's lone tExp points to, else -1.
  void StoreFormula(std::unique_ptr<TFormulaRecord> formula, const TRCX& at, std::int64_t key);
  void LoadSharedFormula(std::span<const std::uint8_t> body);
  // Records a custom view takes while one is open, else the sheet's page setup and filters.
  void LoadViewOrSheetRecord(std::unique_ptr<TxBaseRecord> record);
  void LoadSheetRecord(TSheet& sheet, std::unique_ptr<TBaseRecord> record);
  // The records only a chart sheet keeps; false (record untouched) for any other.
  bool LoadChartSheetRecord(TSheet& sheet, std::unique_ptr<TBaseRecord>& record);

  TSheet* sheet_ = nullptr;
  std::vector<TSheet*> sheetStack_;
  std::vector<TLoaderInfo> infoStack_;
  TWorkbookGlobals* globals_;
  TBaseRecordLoader* loader_;
  TLoaderInfo info_;
  TCoreWorkbookLoader* workbookLoader_ = nullptr;
  // The anchor the last formula pointed to as read (a shared formula clears it from the tokens
  // when it is placed); -1 for a formula of its own. Per section.
  std::int64_t lastFormulaKey_ = -1;
  std::vector<std::int64_t> lastKeyStack_;
};

}  // namespace tabulon
