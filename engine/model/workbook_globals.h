#pragma once
// The workbook-globals section of a workbook. For now it holds what the cell storage reads (the
// workbook interface, the 1904 date flag, the shared string table, the font and cell-format lists
// and the cache of the default font's measured digit width), the bound sheets, the external
// references and the defined names. The workbook model adds the rest of the section (its records,
// load and save) to this class.
#include <memory>

#include "engine/core/root_object.h"
#include "engine/model/calc_options.h"
#include "engine/model/excel_metrics.h"

namespace tabulon {

class TExcelFile;
class TSST;
class TFontRecordList;
class TXFRecordList;
class TBoundSheetList;
class TReferences;
class TNameRecordList;

class TWorkbookGlobals : public TTabulonObject {
 public:
  // owner: the workbook interface the globals belong to, not owned; may be none.
  explicit TWorkbookGlobals(TExcelFile* owner);
  ~TWorkbookGlobals() override;
  TWorkbookGlobals(const TWorkbookGlobals&) = delete;
  TWorkbookGlobals& operator=(const TWorkbookGlobals&) = delete;

  TExcelFile* Get_Workbook() const { return owner_; }
  bool Get_Dates1904() const { return Date1904; }
  TSST& Get_SST() const { return *sst_; }
  TFontRecordList& Get_Fonts() const { return *fonts_; }
  TXFRecordList& Get_CellXFs() const { return *cellXFs_; }
  TBoundSheetList& Get_BoundSheets() const { return *boundSheets_; }
  TReferences& Get_References() const { return *references_; }
  TNameRecordList& Get_Names() const { return *names_; }

  const TCachedFontWidth& GetCachedFont0() const { return cachedFont0_; }
  void SetCachedFont0(const TCachedFontWidth& cache) { cachedFont0_ = cache; }

  bool Date1904 = false;
  // Written into every sheet's substream.
  TCalcOptions CalcOptions;

 private:
  TExcelFile* owner_;
  std::unique_ptr<TSST> sst_;
  std::unique_ptr<TFontRecordList> fonts_;
  std::unique_ptr<TXFRecordList> cellXFs_;
  std::unique_ptr<TBoundSheetList> boundSheets_;
  std::unique_ptr<TReferences> references_;
  std::unique_ptr<TNameRecordList> names_;
  TCachedFontWidth cachedFont0_;
};

}  // namespace tabulon
