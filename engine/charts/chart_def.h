#pragma once
// The definition of one chart: its record tree (the top-level record list with the chart's
// cache), read from a chart substream and written back in order, copied with its sheet, and the
// structural edits the chart interface makes (series added and deleted, the legend removed), with
// the axes and the legend read into the chart object model.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/charts/chart_options.h"
#include "engine/model/core_chart_def.h"

namespace tabulon {

class IDataStream;
class TBaseRecord;
class TChartCache;
class TChartChartRecord;
class TChartRecordList;
class TChartSeriesRecord;
class TExcelFile;
class TSheetInfo;
class TXlsCellRange;
class TxChartBaseRecord;
struct TChartReadContext;

// The records of a chart substream, as the binary reader presents them.
class IChartRecordReader {
 public:
  virtual ~IChartRecordReader() = default;
  // The identifier of the record ReadChartRecord reads next (EOF, 0x000A, at the stream's end).
  virtual std::int32_t NextRecordId() const = 0;
  virtual std::unique_ptr<TBaseRecord> ReadChartRecord() = 0;
};

// The Open XML chart model a definition may hold instead of records; that model comes with the
// Open XML chart parts.
class IXlsxChartSpace {
 public:
  virtual ~IXlsxChartSpace() = default;
  virtual std::unique_ptr<IXlsxChartSpace> Clone() const = 0;
  // The clone a sheet copy holds: its formulas copied for the copy's context.
  virtual std::unique_ptr<IXlsxChartSpace> CloneForCopy(TSheetInfo*) const { return Clone(); }
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo* sheetInfo) = 0;
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                const TSheetInfo* sheetInfo) = 0;
  virtual void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                const TSheetInfo* sheetInfo) = 0;
  virtual void ArrangeCopySheet(const TSheetInfo* sheetInfo) = 0;
  // The names its formulas use are marked, or renumbered past the deleted ones.
  virtual void UpdateDeletedRanges(TDeletedRanges& deleted) = 0;
  virtual bool HasExternRefs() const = 0;
};

inline constexpr std::int32_t kChartMaxDepth = 64;

class TChartDef : public TCoreChartDef {
 public:
  explicit TChartDef(TWorkbookGlobals* globals);
  TChartDef(TWorkbookGlobals* globals, std::unique_ptr<IXlsxChartSpace> xlsxChart);
  ~TChartDef() override;

  bool IsXlsxChart() const override { return xlsxChart_ != nullptr; }
  IXlsxChartSpace* GetXlsxChart() const { return xlsxChart_.get(); }
  TChartChartRecord* ChartRecord() const { return chartRecord_; }
  TChartRecordList& Records() const { return *records_; }
  TChartCache& Get_Cache() const;

  // A definition for the globals the context names (these globals without one).
  std::unique_ptr<TChartDef> Clone(TSheetInfo* sheetInfo) const;
  void FixCachePointers();

  // Reads the tree that starts with chart (the CHART record just read). A BEGIN after a record
  // that cannot hold children, the stream's EOF inside the block or nesting deeper than
  // kChartMaxDepth: XlsErr 66; an END without its BEGIN: XlsErr 4. The part read stays.
  void LoadFromStream(IChartRecordReader& reader, std::unique_ptr<TBaseRecord> chart);
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int64_t TotalSize() const;

  // ---- ISheetRangePart: a chart has no cells of its own; its links follow the workbook's edits.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol,
                          std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                          TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) override;
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo) override;
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  void ClearRange(const TXlsCellRange& cellRange) override {}
  void CopyFrom(ISheetRangePart& source, const TSheetInfo* sheetInfo) override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  bool HasExternRefs() const;

  // ---- structure
  // After the last series, or right after the chart's BEGIN when it has none.
  void AddSeries(std::unique_ptr<TChartSeriesRecord> series);
  // index from 0. Later series move down one: every DATAFORMAT and every label linked to them.
  void DeleteSeries(std::int32_t index);
  static void UpdateDataFormat(TChartSeriesRecord& series, std::int32_t deleted);
  // One axis group per AXISPARENT; the context's sheet must be 1 or more for axis titles.
  std::vector<std::shared_ptr<IChartAxis>> GetChartAxis(const TChartReadContext& context) const;
  std::shared_ptr<IChartLegend> GetChartLegend(const TChartReadContext& context) const;
  void RemoveChartLegend();
  // The object kinds of STARTBLOCK records under record that no ENDBLOCK under it closes.
  static void GetStartWithNoEnd(std::set<std::int32_t>& kinds, const TxChartBaseRecord& record);
  // FBI and FBI2 as the chart's font-basis record over globals: the font it names becomes the
  // chart's own (never handed out for cells).
  static std::unique_ptr<TBaseRecord> FontBasisRecord(TWorkbookGlobals* globals,
                                                      std::unique_ptr<TBaseRecord> record);
  // Data labels are not written back to records.
  void SetDataLabels(const std::vector<std::shared_ptr<IDataLabel>>&) {}

 private:
  std::unique_ptr<IXlsxChartSpace> xlsxChart_;
  std::unique_ptr<TChartRecordList> records_;
  TChartChartRecord* chartRecord_ = nullptr;
};

}  // namespace tabulon
