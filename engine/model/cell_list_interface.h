#pragma once
// The sheet's cell store as the value records see it when they produce their values.
#include <cstdint>

namespace tabulon {

class TArrayRecord;
class TTableRecord;
class TExcelFile;
class TWorkbookGlobals;

class ICellList {
 public:
  virtual ~ICellList() = default;
  // The workbook whose globals hold the store's sheet: texts with formatting runs take their
  // fonts from it. May be none.
  virtual TExcelFile* Get_Workbook() const = 0;
  virtual TWorkbookGlobals* Get_Globals() const = 0;
  // The ARRAY (TABLE) record owned by the formula at the cell (0-based), or none.
  virtual TArrayRecord* FoundArrayFormula(std::int32_t row, std::int32_t col) const = 0;
  virtual TTableRecord* FoundTableFormula(std::int32_t row, std::int32_t col) const = 0;
};

}  // namespace tabulon
