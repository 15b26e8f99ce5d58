#pragma once
// The abstract workbook interface.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"

namespace tabulon {

class TCoreExcelFile : public TTabulonObject {};

class TExcelFile : public TCoreExcelFile {
 public:
  virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
  virtual TTbnFont GetFont(std::int32_t fontIndex) = 0;
  virtual void SetFont(std::int32_t fontIndex, const TTbnFont& font) = 0;
  virtual std::int32_t AddFont(const TTbnFont& font) = 0;
};

}  // namespace tabulon
