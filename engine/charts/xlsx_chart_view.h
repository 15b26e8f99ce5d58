#pragma once
// The chart interface's questions answered from an Open XML chart: series, chart groups, legend,
// title and plot settings read from the kept c:chart tree, and the edits that tree takes (series
// deleted, the legend removed). Nothing is cached: every call reads the tree as it is.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/charts/chart_options.h"

namespace tabulon {

class TExcelFile;
class TXlsxChartRecord;
class TXlsxChartSpace;

class TXlsxChartView {
 public:
  // space and workbook: not owned; series values are computed from the workbook's cells.
  TXlsxChartView(TXlsxChartSpace& space, TExcelFile* workbook) : space_(space), workbook_(workbook) {}

  std::int32_t SeriesCount() const;
  // index from 0, within SeriesCount.
  std::shared_ptr<IChartSeries> GetSeries(std::int32_t index, bool getDefinitions, bool getValues) const;
  // One per chart-type element of the plot area, in document order, which is their z-order.
  std::vector<std::shared_ptr<IChartOptions>> ChartOptions() const;
  // Null without c:legend.
  std::shared_ptr<IChartLegend> Legend() const;
  // The chart's title, when it has one.
  std::vector<std::shared_ptr<IDataLabel>> Titles() const;
  TPlotEmptyCells PlotEmptyCells() const;
  bool ShowDataInHiddenCells() const;

  // index from 0: the series element goes, with its formulas.
  void DeleteSeries(std::int32_t index);
  void RemoveLegend();

 private:
  TXlsxChartRecord* ChartRoot() const;
  // The series elements of every chart group, with the group's position.
  std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> Series() const;

  TXlsxChartSpace& space_;
  TExcelFile* workbook_;
};

}  // namespace tabulon
