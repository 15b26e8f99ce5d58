#pragma once
// The abstract workbook interface.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"

namespace tabulon {

class TCoreExcelFile : public TTabulonObject {};

class TExcelFile : public TCoreExcelFile {
 public:
  virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
};

}  // namespace tabulon
