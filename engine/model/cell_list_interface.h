#pragma once
// The sheet's cell store as the value records see it when they produce their values.
namespace tabulon {

class TExcelFile;
class TWorkbookGlobals;

class ICellList {
 public:
  virtual ~ICellList() = default;
  // The workbook whose globals hold the store's sheet: texts with formatting runs take their
  // fonts from it. May be none.
  virtual TExcelFile* Get_Workbook() const = 0;
  virtual TWorkbookGlobals* Get_Globals() const = 0;
};

}  // namespace tabulon
