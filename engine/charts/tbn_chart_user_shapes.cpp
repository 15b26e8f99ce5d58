// TTbnChart: the Open XML model a chart holds, and shapes added on top of it.
#include <memory>

#include "engine/charts/chart_user_shapes.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

constexpr std::int32_t kChartObjType = 5;
// Rows and columns of an anchor on a chart count this many units across the chart area.
constexpr double kChartAnchorUnits = 4000.0;

}  // namespace

// The cast gives null both when there is no definition and when ChartDef holds another class, so
// callers need no check of their own before asking.
IXlsxChartSpace* TTbnChart::GetXlsxChart() const {
  const auto* def = dynamic_cast<const TChartDef*>(ChartDef.get());
  return def != nullptr ? def->GetXlsxChart() : nullptr;
}

// The chart's own model wins, so the drawing is searched only when there is none, and a missing
// root or object cache ends that search with null.
IXlsxChartSpace* TTbnChart::GetChartSpace() const {
  if (IXlsxChartSpace* own = GetXlsxChart()) return own;
  if (ObjectDrawing == nullptr || !ObjectDrawing->HasRoot()) return nullptr;
  TEscherObjCache* objects = ObjectDrawing->Cache().Obj.get();
  if (objects == nullptr) return nullptr;
  for (std::int32_t i = 0; i < objects->Get_Count(); ++i) {
    const TEscherClientDataRecord* record = objects->Get_Item(i);
    const auto* obj = record == nullptr ? nullptr : dynamic_cast<const TMsObj*>(record->ClientData());
    // The first chart object with a chart decides. Its model is returned even if null, and later
    // objects are not looked at.
    if (obj != nullptr && obj->ObjectType() == kChartObjType && obj->Chart() != nullptr)
      return obj->Chart()->XlsxChartSpace();
  }
  return nullptr;
}

void TTbnChart::AddAutoShape(TExcelFile* workbook, std::int32_t sheetIndex,
                             const std::shared_ptr<IShapeProperties>& shapeProperties) {
  IXlsxChartSpace* found = GetChartSpace();
  if (found == nullptr) {
    TSheet::AddAutoShape(workbook, sheetIndex, shapeProperties);
    return;
  }
  auto* space = dynamic_cast<TXlsxChartSpace*>(found);
  if (space == nullptr) throw ETabulonException(u"Adding shapes to this chart is not supported yet.");
  AddUserShape(*this, *space, workbook, sheetIndex, shapeProperties);
}

// The shape is built first and joins the list last. If building it throws, the holder frees itself
// and UserShapeList stays as it was.
void TTbnChart::AddUserShape(TSheet& drawingSheet, TXlsxChartSpace& space, TExcelFile* workbook,
                             std::int32_t sheetIndex,
                             const std::shared_ptr<IShapeProperties>& shapeProperties) {
  TDrawing* drawing = drawingSheet.ObjectDrawing.get();
  if (drawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  auto holder = std::make_unique<TChartShapeProps>(drawing->Get_DwgGroupCache(), &drawing->Cache());
  // Passing the holder's container as the destination makes the new records land in the holder,
  // while drawingSheet still supplies the drawing's caches.
  drawingSheet.AddAutoShapeTo(workbook, sheetIndex, shapeProperties, &holder->Container());
  if (space.UserShapeList == nullptr) space.UserShapeList = std::make_unique<TChartShapePropsList>();
  holder->Absolute = false;
  const TClientAnchor& anchor = shapeProperties->Anchor();
  // Columns give X and rows give Y, each as a fraction of the chart area: Col1 = 1000 becomes
  // FromX = 0.25, and Row2 = 4000 becomes ToY = 1.0, the far edge.
  holder->FromX = anchor.Col1 / kChartAnchorUnits;
  holder->FromY = anchor.Row1 / kChartAnchorUnits;
  holder->ToX = anchor.Col2 / kChartAnchorUnits;
  holder->ToY = anchor.Row2 / kChartAnchorUnits;
  space.UserShapeList->Add(std::move(holder));
}

}  // namespace tabulon
