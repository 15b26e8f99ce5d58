// TSheet: a shape added through the workbook interface, described format-neutrally.
#include <memory>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

void TSheet::AddAutoShape(TExcelFile* workbook, std::int32_t sheetIndex,
                          const std::shared_ptr<IShapeProperties>& shapeProperties) {
  if (shapeProperties == nullptr) TTbnMessages::ThrowException(TbnErr{167}, {u"shapeProperties"});
  if (shapeProperties->ShapeOptions() == nullptr)
    TTbnMessages::ThrowException(TbnErr{167}, {u"shapeProperties.ShapeOptions"});
  // Geometry given as DrawingML text needs the shape-geometry reader of the Open XML layer.
  if (!shapeProperties->ShapeGeometry().empty())
    throw ETabulonException(u"A shape geometry given as XML text is not supported yet.");
  if (ObjectDrawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  TObjectProperties props;
  if (shapeProperties->Anchor().HasValue()) props.Anchor = shapeProperties->Anchor().Dec();
  props.ShapeName = shapeProperties->ShapeName();
  props.ShapeOptions = shapeProperties;
  props.RichText = shapeProperties->Text();
  props.Print = shapeProperties->Print();
  props.Hidden = !shapeProperties->Visible();
  ObjectDrawing->AddObject(workbook, this, sheetIndex, props, nullptr, false);
}

}  // namespace tabulon
