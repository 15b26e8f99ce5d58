// Charts through the workbook object.
#include <memory>

#include "engine/api/xls_file.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/tbn_consts.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/xls/xls_embedded_chart.h"

namespace tabulon {

// Looks up the chart that an object index and path lead to on the active sheet and wraps it in a
// new TXlsChart. With an empty path, a sheet that is itself a chart is returned first, before the
// index is even checked. Otherwise the sheet's drawing is asked, and the result is null when it
// has no chart at that place.
std::shared_ptr<TXlsChart> TXlsFile::GetChart(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  TSheet& sheet = ActiveSheetModel();
  if (objectPath.empty())
    if (auto* chartSheet = dynamic_cast<TTbnChart*>(&sheet))
      return std::make_shared<TXlsChart>(this, chartSheet);
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  if (sheet.ObjectDrawing == nullptr) return nullptr;
  // The drawing counts objects from 0, so object 1 of the caller is 0 here.
  IObjChartSheet* found = sheet.ObjectDrawing->GetChart(objectIndex - 1, objectPath);
  if (found == nullptr) return nullptr;
  if (const auto* chart = dynamic_cast<TXlsEmbeddedChart*>(found);
      chart != nullptr && chart->Chart() != nullptr)
    return std::make_shared<TXlsChart>(this, chart->Chart());
  // A chart read from a package lives in its Open XML model; its shapes in this sheet's drawing.
  if (auto* space = dynamic_cast<TXlsxChartSpace*>(found->XlsxChartSpace()))
    return std::make_shared<TXlsChart>(this, space, &sheet);
  return nullptr;
}

}  // namespace tabulon
