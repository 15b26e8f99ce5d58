#pragma once
// The chart interface's questions answered from an Open XML chart: series, chart groups, axes,
// legend, title and plot settings read from the kept c:chart tree, and the edits that tree takes
// (series set, added and deleted, the legend removed). Nothing is cached: every call reads the
// tree as it is.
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
  // One per axis group (the primary axes, then the secondary ones when a chart group uses others).
  std::vector<std::shared_ptr<IChartAxis>> Axes() const;
  // Null without c:legend.
  std::shared_ptr<IChartLegend> Legend() const;
  // The chart's title, when it has one.
  std::vector<std::shared_ptr<IDataLabel>> Titles() const;
  TPlotEmptyCells PlotEmptyCells() const;
  bool ShowDataInHiddenCells() const;

  // index from 0: the series element goes, with its formulas.
  void DeleteSeries(std::int32_t index);
  // index from 0. Only the series' name, values and categories and its chart group are used: a
  // definition starting with "=" becomes a reference, other text a typed value, an empty one takes
  // the element away. Another chart group takes the series last, when its kind of series can hold
  // everything the series has. A definition that does not parse, or a move the groups' kinds do
  // not allow, raises before anything changes.
  void SetSeries(std::int32_t index, const IChartSeries& series);
  // A new series at the end of chart group series.Get_ChartOptionsIndex() (from 0), with the next
  // free idx and order; answers its position (from 0) among all series.
  std::int32_t AddSeries(const IChartSeries& series);
  void RemoveLegend();

 private:
  TXlsxChartRecord* ChartRoot() const;
  // The series elements of every chart group, with the group's position.
  std::vector<std::pair<TXlsxChartRecord*, std::int32_t>> Series() const;
  // The chart-type elements of the plot area, in order.
  std::vector<TXlsxChartRecord*> Groups() const;
  // The name, categories and values elements of series, built before any of them goes in.
  void PutDefinitions(TXlsxChartRecord& ser, const TXlsxChartRecord& group, const IChartSeries& series);
  // ser leaves from for the end of to, its elements in the order to's kind of series has them.
  void MoveSeries(TXlsxChartRecord& ser, TXlsxChartRecord& from, TXlsxChartRecord& to,
                  const IChartSeries& series);

  TXlsxChartSpace& space_;
  TExcelFile* workbook_;
};

}  // namespace tabulon
