#pragma once
// The binary loader as the reader of the cells a chart caches after its SIINDEX records.
#include <cstdint>
#include <memory>

#include "engine/charts/chart_siindex_record.h"

namespace tabulon {

class TBaseRecordLoader;

class TXlsChartCellReader final : public IChartCellReader {
 public:
  explicit TXlsChartCellReader(TBaseRecordLoader& loader) : loader_(loader) {}
  bool NextIsCell() override;
  // Column and format index as the loader maps them.
  std::unique_ptr<TBaseRowColRecord> ReadCell(std::int32_t& row, std::int32_t& col,
                                              std::int32_t& xf) override;

 private:
  TBaseRecordLoader& loader_;
};

}  // namespace tabulon
