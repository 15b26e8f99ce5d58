#pragma once
// The sheets' _FilterDatabase names kept in the workbook's defined names: the built-in name 13,
// hidden, scoped to its sheet, whose rectangle is the autofilter range.
#include <cstdint>

#include "engine/model/auto_filter.h"

namespace tabulon {

class TExcelFile;
class TNameRecordList;

class TFilterDatabaseNames final : public IFilterDatabaseNames {
 public:
  // The workbook works out the names' rectangles and builds their formulas.
  TFilterDatabaseNames(TNameRecordList& names, TExcelFile& workbook) : names_(names), workbook_(workbook) {}

  // A name that refers to another sheet, or to no rectangle, answers negative coordinates.
  bool GetFilterDatabase(std::int32_t sheetIndex, std::int32_t& top, std::int32_t& left, std::int32_t& bottom,
                         std::int32_t& right) const override;
  void SetFilterDatabase(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol,
                         std::int32_t lastCol) override;
  // The name over a whole range (0-based), as a file that gives only the filter's range needs.
  void SetFilterDatabaseRange(std::int32_t sheetIndex, const TXlsCellRange& range) override;
  bool HasFilterDatabase(std::int32_t sheetIndex) const;

  static constexpr std::int32_t kBuiltInCode = 13;
  static constexpr std::int32_t kOptions = 0x21;

 private:
  TNameRecordList& names_;
  TExcelFile& workbook_;
};

}  // namespace tabulon
