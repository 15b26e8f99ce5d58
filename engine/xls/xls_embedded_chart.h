#pragma once
// The chart an object record embeds in a worksheet's drawing, read into the chart model: a chart
// section of its own that loads, saves, copies and follows range edits as chart sheets do.
#include <cstdint>
#include <memory>

#include "engine/drawing/ms_obj.h"

namespace tabulon {

class TTbnChart;
class TWorkbookGlobals;

class TXlsEmbeddedChart final : public IObjChartSheet {
 public:
  explicit TXlsEmbeddedChart(TWorkbookGlobals& globals);
  // Takes a chart section over (a copy's).
  explicit TXlsEmbeddedChart(std::unique_ptr<TTbnChart> chart);
  ~TXlsEmbeddedChart() override;

  void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) override;
  void Save(IDataStream& stream, TSaveData& saveData) override;
  std::int64_t TotalSize() const override;
  std::unique_ptr<IObjChartSheet> Clone(TSheetInfo& sheetInfo) const override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override;
  void ArrangeCopySheet(TSheetInfo& sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deletedRanges) override;
  bool HasExternRefs() const override;
  bool IsXlsxChart() const override;
  IXlsxChartSpace* XlsxChartSpace() const override;
  std::unique_ptr<TContinueRecord> TakeRemainingData() override;
  void CheckCanCopy() const override;

  // Null before a load.
  TTbnChart* Chart() const { return chart_.get(); }

  // Makes every loaded chart object read its chart into the model.
  static void Install();

 private:
  TWorkbookGlobals* globals_ = nullptr;
  std::unique_ptr<TTbnChart> chart_;
};

}  // namespace tabulon
