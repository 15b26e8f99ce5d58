#pragma once
// The embedded charts of a workbook's sheet drawings as record lists a test may edit: each chart
// object's substream, BOF to EOF, is handed over as a list, and the chart object then writes that
// list.
#include <functional>
#include <memory>

#include "engine/api/xls_file.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/records/base_record_list.h"
#include "engine/xls/xls_embedded_chart.h"

#include "tests/support/process_slots_chart_sheet.h"

namespace charttest {

class TEditedChartSubstream final : public tabulon::IObjChartSheet {
 public:
  void LoadFromStream(tabulon::TBaseRecordLoader&, std::unique_ptr<tabulon::TBOFRecord>) override {}
  void Save(tabulon::IDataStream& stream, tabulon::TSaveData& saveData) override {
    Records.SaveToStream(stream, saveData, 0);
  }
  std::int64_t TotalSize() const override { return Records.Get_TotalSize(); }
  std::unique_ptr<tabulon::IObjChartSheet> Clone(tabulon::TSheetInfo&) const override { return nullptr; }
  void ArrangeCopyRange(std::int32_t, std::int32_t, tabulon::TSheetInfo&) override {}
  void ArrangeInsertRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                          tabulon::TSheetInfo&) override {}
  void ArrangeMoveRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                        tabulon::TSheetInfo&) override {}
  void ArrangeCopySheet(tabulon::TSheetInfo&) override {}
  void UpdateDeletedRanges(tabulon::TDeletedRanges&) override {}
  bool HasExternRefs() const override { return false; }
  bool IsXlsxChart() const override { return false; }
  std::unique_ptr<tabulon::TContinueRecord> TakeRemainingData() override { return nullptr; }

  tabulon::TMiscRecordList Records;
};

// Opens a file with its embedded charts kept as read, as the record-level edits here need them.
inline void OpenKeepingCharts(tabulon::TXlsFile& xls, const std::u16string& file) {
  const morvane::testing::TObjChartFactoryScope keptAsRead(nullptr);
  xls.Open(file);
}

// Calls edit with each embedded chart's records, in file order, until it answers true.
inline void ForEachEmbeddedChart(tabulon::TXlsFile& xls,
                                 const std::function<bool(tabulon::TMiscRecordList&)>& edit) {
  tabulon::TSheetList& sheets = xls.Workbook().Sheets();
  for (std::int32_t s = 0; s < sheets.Get_Count(); ++s) {
    tabulon::TDrawing* drawing = sheets.Get_Item(s)->ObjectDrawing.get();
    if (drawing == nullptr || drawing->Cache().Obj == nullptr) continue;
    tabulon::TEscherObjCache& objects = *drawing->Cache().Obj;
    for (std::int32_t i = 0; i < objects.Get_Count(); ++i) {
      auto* obj = dynamic_cast<tabulon::TMsObj*>(objects.Get_Item(i)->ClientData());
      const auto* kept =
          obj == nullptr ? nullptr : dynamic_cast<const tabulon::TKeptChartSubstream*>(obj->Chart());
      if (kept == nullptr) continue;
      auto edited = std::make_unique<TEditedChartSubstream>();
      for (const auto& r : kept->Records())
        edited->Records.Add(tabulon::TBaseRecord::Clone(r.get(), nullptr));
      TEditedChartSubstream& records = *edited;
      obj->SetChart(std::move(edited));
      if (edit(records.Records)) return;
    }
  }
}

}  // namespace charttest
