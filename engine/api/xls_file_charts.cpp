// Charts through the workbook object.
#include <memory>

#include "engine/api/xls_file.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/tbn_consts.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/xls/xls_embedded_chart.h"

namespace tabulon {

std::shared_ptr<TXlsChart> TXlsFile::GetChart(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  TSheet& sheet = ActiveSheetModel();
  if (objectPath.empty())
    if (auto* chartSheet = dynamic_cast<TTbnChart*>(&sheet))
      return std::make_shared<TXlsChart>(this, chartSheet);
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  if (sheet.ObjectDrawing == nullptr) return nullptr;
  // Charts read from a package live in their Open XML model, which the chart interface does not read.
  const auto* chart =
      dynamic_cast<TXlsEmbeddedChart*>(sheet.ObjectDrawing->GetChart(objectIndex - 1, objectPath));
  if (chart == nullptr || chart->Chart() == nullptr) return nullptr;
  return std::make_shared<TXlsChart>(this, chart->Chart());
}

}  // namespace tabulon
