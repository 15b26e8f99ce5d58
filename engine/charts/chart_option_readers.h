#pragma once
// What the chart records give the chart object model: line, fill and frame options, fonts, text
// formats and data labels, series formats and whole series. Each reader builds new objects on
// every call; the records are left as they are.
#include <cstdint>
#include <memory>

#include "engine/charts/chart_options.h"

namespace tabulon {

class TChartBaseRecordList;
class TChartCache;
class TChartDataFormatRecord;
class TChartDropBarRecord;
class TChartFontXRecord;
class TChartLegendXnRecord;
struct TChartLinkValues;
class TChartLineFormatRecord;
class TChartSeriesRecord;
class TChartTextRecord;
class TExcelFile;
class TWorkbookGlobals;
class TxChartBaseRecord;

// What the readers read against: the workbook interface (fonts, evaluation), the globals (number
// formats; may be null), the sheet formulas are evaluated on (from 1) and the font scale.
struct TChartReadContext {
  TExcelFile* Xls = nullptr;
  TWorkbookGlobals* Globals = nullptr;
  std::int32_t Sheet = 1;
  bool ShowHiddenData = false;
  double FontScale = 1.0;
};

struct TChartOptionReaders {
  static std::unique_ptr<TChartLineOptions> GetLineFormat(const TChartLineFormatRecord& record);
  // The frame made of the records of children (LINEFORMAT, AREAFORMAT, GELFRAME); null list: none.
  // Drawing properties take their theme colours from the context's workbook and their pictures from
  // its picture store.
  static std::shared_ptr<IChartFrameOptions> GetFrameOptions(const TChartBaseRecordList* children,
                                                             const TChartReadContext* context = nullptr);
  static std::shared_ptr<IChartFrameOptions> GetFrame(const TChartDropBarRecord& record,
                                                      const TChartReadContext* context = nullptr);
  // The workbook font at the record's index, scale 1. An index below 0 or past the font count
  // gives font 0; one equal to the count is kept (the binary numbering skips 4).
  static TTbnChartFont GetFont(const TChartFontXRecord& record, TExcelFile* xls);
  static std::unique_ptr<TChartTextOptions> GetTextBaseOptions(const TChartTextRecord& record);
  // With the font of the last FONTX child.
  static std::unique_ptr<TChartTextOptions> GetTextOptions(const TChartTextRecord& record, TExcelFile* xls);
  static std::unique_ptr<TDataLabelOptions> GetLabelOptions(const TChartTextRecord& record);
  static std::shared_ptr<IDataLabel> GetDataLabel(const TChartTextRecord& record,
                                                  const TChartReadContext& context, bool wantValues,
                                                  bool wantDefinitions);
  // The format of the point the DATAFORMAT names (-1 the whole series).
  static std::unique_ptr<TChartSeriesOptions> GetSeriesOptions(const TChartDataFormatRecord& record,
                                                               const TChartReadContext* context = nullptr);
  static std::unique_ptr<TLegendEntryOptions> GetLegendOptions(const TChartLegendXnRecord& record,
                                                               TExcelFile* xls);

  // ---- series
  // The series as programs see it, read from the series' children; the error bars of its related
  // pseudo-series join it.
  // A series title's values as one text, each in its number format, separated by spaces.
  static std::u16string JoinedTitle(const TChartLinkValues& values, TExcelFile* xls);
  static std::shared_ptr<IChartSeries> GetValuesAndDefinition(const TChartSeriesRecord& series,
                                                              const TChartReadContext& context,
                                                              bool getDefinitions, bool getValues,
                                                              bool getOptions);
  static void LoadRelated(const TChartSeriesRecord& series, const TChartReadContext& context,
                          IChartSeries& result);
  // The plot area of the FRAME right after the last PLOTAREA child of record; none otherwise.
  static std::unique_ptr<TChartPlotArea> GetPlotArea(const TxChartBaseRecord& record,
                                                     const TChartReadContext* context = nullptr);
  // A new series record holding the given definitions (formulas parsed on xls's active sheet).
  static std::unique_ptr<TChartSeriesRecord> CreateSeries(const TChartReadContext& context,
                                                          const IChartSeries& definition, TChartCache* cache);
  // Gives a series record the formulas and the chart-group index of definition.
  static void SetDefinition(TChartSeriesRecord& series, TExcelFile* xls, const IChartSeries& definition,
                            TChartCache* cache);
};

}  // namespace tabulon
