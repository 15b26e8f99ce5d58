#pragma once
// The abstract workbook interface.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"

namespace tabulon {

class TCalcState;
struct TCalcStack;

class TCoreExcelFile : public TTabulonObject {};

class TExcelFile : public TCoreExcelFile {
 public:
  virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
  virtual TTbnFont GetFont(std::int32_t fontIndex) = 0;
  virtual void SetFont(std::int32_t fontIndex, const TTbnFont& font) = 0;
  virtual std::int32_t AddFont(const TTbnFont& font) = 0;

  // What formula evaluation reads: options, sheet sizes and cells recalculated under a state.
  virtual bool Get_OptionsDates1904() = 0;
  virtual void AddUnsupported(std::int32_t kind, const std::u16string& name) = 0;
  virtual std::int32_t GetRowCount(std::int32_t sheet) = 0;
  virtual double GetRowHeight(std::int32_t sheet, std::int32_t row, bool hiddenIsZero) = 0;
  virtual double GetColWidth(std::int32_t sheet, std::int32_t col, bool hiddenIsZero) = 0;
  virtual std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
  virtual std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) = 0;
  virtual TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                           std::int32_t format, TCalcState* calcState,
                                           TCalcStack calcStack) = 0;
};

}  // namespace tabulon
