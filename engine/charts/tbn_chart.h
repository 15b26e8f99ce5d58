#pragma once
// A chart section: a chart sheet of the workbook, or the chart an object record embeds in a
// worksheet's drawing. Besides what every sheet holds it carries the chart's own single records,
// the chart definition and the cached values of its series.
#include <cstdint>
#include <memory>

#include "engine/charts/chart_def.h"
#include "engine/charts/chart_siindex_record.h"
#include "engine/core/cell_range.h"
#include "engine/model/sheet.h"

namespace tabulon {

class TContinueRecord;
class TXlsxChartSpace;

inline constexpr std::int32_t kChartUnitsRecordId = 0x1001;

// The SIINDEX records of a chart (one per data kind: 1 values, 2 categories, 3 bubble sizes) with
// their cells, and the range the chart's DIMENSIONS states.
class TSeriesData : public TTabulonObject {
 public:
  explicit TSeriesData(const TXlsCellRange& range) : DataRange(range) {}

  void Add(std::unique_ptr<TChartSIIndexRecord> record) { items_.Add(std::move(record)); }
  std::int32_t Get_Count() const { return items_.Get_Count(); }
  TChartSIIndexRecord& Get_Item(std::int32_t index) const {
    return static_cast<TChartSIIndexRecord&>(*items_.Get_Item(index));
  }
  // A null range becomes A1.
  std::unique_ptr<TSeriesData> Clone(TSheetInfo* sheetInfo) const;
  // DIMENSIONS, then each SIINDEX with its cells.
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;
  // A1 for a null range; one empty SIINDEX for each kind 1, 2, 3 missing, unless three are there.
  void EnsureRequiredRecords();
  // series counted from 1.
  void DeleteSeries(std::int32_t series);

  TXlsCellRange DataRange;

 private:
  TMiscRecordList items_;
};

class TTbnChart : public TSheet {
 public:
  // A chart sheet read from a file: an empty definition and series data.
  TTbnChart(TWorkbookGlobals* globals, const TGuid& guid);
  // A new chart over the given definition, with the records a chart must have.
  TTbnChart(TWorkbookGlobals* globals, std::unique_ptr<TChartDef> chartDef, const TGuid& guid);
  ~TTbnChart() override;

  std::int32_t Get_SheetType() const override { return kChartSheetKind; }
  TChartDef& Def() const { return static_cast<TChartDef&>(*ChartDef); }

  using TBaseSection::TotalSize;
  std::int64_t TotalSize(const TSaveData& saveData) override;
  // The chart is written whole: the range only reaches the custom views.
  std::int64_t TotalRangeSize(const TXlsCellRange& range, const TSaveData& saveData) override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) override;
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) override;
  // Continuation pieces behind the EOF are taken off it: they are never written.
  void LoadFromStream(TSheetRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) override;
  void EnsureRequiredRecords() override;
  // Everything between BOF and EOF.
  std::int64_t TotalChartSize(const TXlsCellRange& range, const TSaveData& saveData) const;

  // A new chart section for the same globals; the copy machinery then calls DoExtraCopy.
  std::unique_ptr<TTbnChart> CreateSheet() const;
  // The chart's own records, series data and CRTMLFRT list copied onto target.
  void DoExtraCopy(TTbnChart& target, TSheetInfo* sheetInfo) const;
  // Series counted from 1: its definition records and its cached values go.
  void DeleteSeries(std::int32_t series);

  // ---- Open XML charts and the shapes on them
  // The Open XML model of the definition; null for a chart of binary records.
  IXlsxChartSpace* GetXlsxChart() const;
  // GetXlsxChart, else that of the first chart object of the drawing; null when neither has one.
  IXlsxChartSpace* GetChartSpace() const;
  // On an Open XML chart the shape becomes one of its user shapes, placed by the anchor's rows and
  // columns counted in 4000 units across the chart area; on a binary one it joins the drawing.
  void AddAutoShape(TExcelFile* workbook, std::int32_t sheetIndex,
                    const std::shared_ptr<IShapeProperties>& shapeProperties) override;
  // The shape as a user shape of space, its records held by drawingSheet's drawing (the chart
  // sheet's, or the worksheet's that shows the chart).
  static void AddUserShape(TSheet& drawingSheet, TXlsxChartSpace& space, TExcelFile* workbook,
                           std::int32_t sheetIndex, const std::shared_ptr<IShapeProperties>& shapeProperties);

  std::unique_ptr<TBaseRecord> FrtInfo;
  std::unique_ptr<TBaseRecord> ClrtClient;
  std::unique_ptr<TBaseRecord> Palette;
  std::unique_ptr<TBaseRecord> SxViewLink;
  std::unique_ptr<TBaseRecord> PivotChartBits;
  std::unique_ptr<TBaseRecord> SBaseRef;
  // The FBI and FBI2 records before the chart block: the font scaling of the chart.
  TMiscRecordList FontBases;
  std::unique_ptr<TSeriesData> SeriesData;
  std::int32_t Units = 0;
  TMiscRecordList CrtMlFrt;
  // The chart of an object record in a worksheet's drawing: its substream has no window records.
  bool Embedded = false;
  // Continuation pieces that came attached to the EOF; freed with the chart, never written.
  std::unique_ptr<TContinueRecord> DetachedEofContinue;

 protected:
  // Chart sheets of records and of the Open XML model copy alike, also into another workbook.
  std::unique_ptr<TSheet> NewCopyOfKind(TWorkbookGlobals* globals) const override;
  void CopyKindPartsTo(TSheet& target, TSheetInfo* sheetInfo) const override;

 private:
  void Save(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
};

}  // namespace tabulon
