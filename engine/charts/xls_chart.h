#pragma once
// The chart interface: what a program reads and changes of one chart (a chart sheet or an
// embedded chart). Its general settings are read once when it is made; series, axes, legend and
// chart groups are read from the chart's records on every call, so they show every change.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/charts/chart_options.h"
#include "engine/core/uri_base64_guid.h"

namespace rtl {
class TStream;
}

namespace tabulon {

enum class TXlsImgType : std::int32_t;
enum class TbnParam : std::int32_t;
class IShapeProperties;
class TChartShapeProps;
class TDrawing;
class TDrawingRichString;
class TEscherContainerRecord;
class TEscherOPTRecord;
class TExcelFile;
class TRichString;
class TSheet;
class TTbnChart;
class TXlsxChartSpace;
class TXlsxChartView;
struct TChartReadContext;

class TXlsChart;
using IExcelChart = TXlsChart;

class TXlsChart : public TRefCountObject {
 public:
  // chart and workbook: not owned, may be null (every chart operation then raises core error 2).
  // Formulas are evaluated for the workbook's active sheet at this moment.
  TXlsChart(TExcelFile* workbook, TTbnChart* chart);
  // An Open XML chart shown by a worksheet (not owned), whose drawing holds the chart's shapes.
  TXlsChart(TExcelFile* workbook, TXlsxChartSpace* space, TSheet* host);
  ~TXlsChart() override;

  // ---- objects inside the chart (the chart's drawing)
  // Positions from 1, checked against Get_ObjectCount ("ObjectIndex"); a path starting with "\\",
  // "@" or "|" names an object inside a group and is not checked. The objects of an Open XML chart
  // are its user shapes, whose anchors count 4000 units across the chart area, as AddAutoShape
  // takes them; objects inside their groups are not reached.
  std::int32_t Get_ObjectCount() const;
  std::shared_ptr<IShapeProperties> GetObjectProperties(std::int32_t objectIndex,
                                                        const std::u16string& objectPath,
                                                        bool getShapeOptions = true) const;
  void DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath = {});
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const std::u16string& text);
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath, const TRichString& text);
  void SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                     const TDrawingRichString& text);
  // The picture of an object, by its position among the pictures (from 1, "ImageIndex"), or with
  // usePath by object position and path as the other object operations take them.
  void GetImage(std::int32_t imageIndex, const std::u16string& objectPath, bool usePath,
                TXlsImgType& imageType, rtl::TStream& stream) const;
  // Rows and columns of the anchor count 4000 units across the chart area, from 1. On an Open XML
  // chart the shape becomes one of its user shapes; on a chart of records it joins the drawing.
  void AddAutoShape(const std::shared_ptr<IShapeProperties>& shapeProperties);

  // ---- settings read at creation
  const std::shared_ptr<IChartFrameOptions>& Get_Background() const { return background_; }
  TTbnChartFont Get_DefaultFont() const { return defaultFont_; }
  TTbnChartFont Get_DefaultLabelFont() const { return defaultLabelFont_; }
  TTbnChartFont Get_DefaultAxisFont() const { return defaultAxisFont_; }
  double Get_XScale() const { return xScale_; }
  double Get_YScale() const { return yScale_; }
  // The smaller plot growth: what every reader is handed.
  double FontScale() const { return std::min(xScale_, yScale_); }
  TPlotEmptyCells Get_PlotEmptyCells() const { return plotEmptyCells_; }
  void Set_PlotEmptyCells(TPlotEmptyCells value) { plotEmptyCells_ = value; }
  bool Get_ShowDataInEmptyRowsAndCols() const { return showDataInEmpty_; }
  void Set_ShowDataInEmptyRowsAndCols(bool value) { showDataInEmpty_ = value; }
  // The layout record's answer when it holds one, else the sheet properties'.
  bool Get_AutoScalePlotArea() const { return layoutValid_ ? layoutAutoScale_ : autoScalePlotArea_; }
  // Stored so that the getter answers it; nothing is written to the chart's records.
  void Set_AutoScalePlotArea(bool value);

  // ---- read from the records on every call
  // One per chart group, by z-order; one unknown group when the chart has none.
  std::vector<std::shared_ptr<IChartOptions>> Get_ChartOptions() const;
  std::int32_t Get_SeriesCount() const;
  // index from 1: core error 5 ("SeriesIndex") outside 1..count, 6 when there are none. A chart
  // whose sheet is gone answers #REF! values.
  std::shared_ptr<IChartSeries> GetSeries(std::int32_t index, bool getDefinitions = true,
                                          bool getValues = true, bool getOptions = true) const;
  // Only the formulas and the chart-group index of series are used.
  void SetSeries(std::int32_t index, const IChartSeries& series);
  // The index (from 0) of the series added.
  std::int32_t AddSeries(const IChartSeries& series);
  void DeleteSeries(std::int32_t index);
  std::vector<std::shared_ptr<IChartAxis>> GetChartAxis() const;
  std::shared_ptr<IChartLegend> GetChartLegend() const;
  void RemoveChartLegend();
  const std::vector<std::shared_ptr<IDataLabel>>& GetDataLabels() const { return dataLabels_; }
  // Kept for GetDataLabels; the chart's records stay as they are.
  void SetDataLabels(std::vector<std::shared_ptr<IDataLabel>> labels);

 private:
  TTbnChart& RequireChart() const;
  // Core error 2 when no chart is attached.
  void RequireAttached() const;
  // The Open XML chart's reader, or null for a chart of records.
  std::unique_ptr<TXlsxChartView> XlsxView() const;
  // The chart's drawing, after the position check.
  TDrawing& ObjectsAt(std::int32_t objectIndex, const std::u16string& objectPath) const;
  // What a position or path names among an Open XML chart's user shapes: a user shape whole
  // (Holder set, Index its 0-based position), or a shape or group inside one of its groups.
  struct TUserShapeTarget {
    TChartShapeProps* Holder = nullptr;
    std::int32_t Index = -1;
    TEscherContainerRecord* Object = nullptr;
    // The property table of the shape (of a group's own shape); null when it has none.
    TEscherOPTRecord* Opt() const;
  };
  // The position is checked unless the path leads into a group ("\n\...", "@name", "|id"); a
  // path that names nothing raises adapter error 56.
  TUserShapeTarget UserShapeAt(std::int32_t objectIndex, const std::u16string& objectPath,
                               TbnParam param) const;
  // The drawing whose caches hold the records of an Open XML chart's user shapes.
  TDrawing& UserShapesDrawing() const;
  // textMode: 0 plain text (in drawingText), 1 richText, 2 drawingText.
  void SetText(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t textMode,
               const TDrawingRichString& drawingText, const TRichString& richText);
  void CheckSeriesIndex(std::int32_t index) const;
  TChartReadContext Context() const;
  void ReadSettings();

  TTbnChart* chart_;
  // The Open XML model of the chart, which answers instead of records; and, for a chart embedded
  // in a worksheet, that sheet (chart_ is then null).
  TXlsxChartSpace* xlsx_ = nullptr;
  TSheet* host_ = nullptr;
  TExcelFile* workbook_;
  TGuid sheetId_{};
  std::shared_ptr<IChartFrameOptions> background_;
  TTbnChartFont defaultFont_ = TTbnChartFont::Null();
  TTbnChartFont defaultLabelFont_ = TTbnChartFont::Null();
  TTbnChartFont defaultAxisFont_ = TTbnChartFont::Null();
  double yScale_ = 1.0;
  double xScale_ = 1.0;
  TPlotEmptyCells plotEmptyCells_ = TPlotEmptyCells::NotPlotted;
  bool showDataInEmpty_ = false;
  bool autoScalePlotArea_ = false;
  bool layoutAutoScale_ = false;
  bool layoutValid_ = false;
  std::vector<std::shared_ptr<IDataLabel>> dataLabels_;
};

}  // namespace tabulon
