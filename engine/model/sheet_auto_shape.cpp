// TSheet: a shape added through the workbook interface, described format-neutrally.
#include <memory>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

// Members of a group keep their anchors as given: they are placed by the anchor's child part.
std::shared_ptr<TObjectProperties> ObjectPropertiesOf(const IShapeProperties& shape, bool topLevel) {
  auto props = std::make_shared<TObjectProperties>();
  if (shape.Anchor().HasValue() || shape.Anchor().ChildAnchor.HasValue())
    props->Anchor = topLevel ? shape.Anchor().Dec() : shape.Anchor();
  props->ShapeName = shape.ShapeName();
  props->ShapeOptions = shape.Clone();
  props->RichText = shape.Text();
  // The text object has one alignment for all of its text: the first paragraph's, which shows.
  if (!props->RichText.IsNull()) props->TextProperties->HAlignment = TDrawing::TextBoxHAlign(props->RichText);
  props->Print = shape.Print();
  props->Hidden = !shape.Visible();
  for (std::int32_t i = 1; i <= shape.ChildrenCount(); ++i)
    props->Children.push_back(ObjectPropertiesOf(*shape.Children(i), false));
  return props;
}

}  // namespace

void TSheet::AddAutoShape(TExcelFile* workbook, std::int32_t sheetIndex,
                          const std::shared_ptr<IShapeProperties>& shapeProperties) {
  AddAutoShapeTo(workbook, sheetIndex, shapeProperties, nullptr);
}

void TSheet::AddAutoShapeTo(TExcelFile* workbook, std::int32_t sheetIndex,
                            const std::shared_ptr<IShapeProperties>& shapeProperties,
                            TEscherContainerRecord* parent) {
  if (shapeProperties == nullptr) TTbnMessages::ThrowException(TbnErr{167}, {u"shapeProperties"});
  if (shapeProperties->ShapeOptions() == nullptr)
    TTbnMessages::ThrowException(TbnErr{167}, {u"shapeProperties.ShapeOptions"});
  // Geometry given as DrawingML text needs the shape-geometry reader of the Open XML layer.
  if (!shapeProperties->ShapeGeometry().empty())
    throw ETabulonException(u"A shape geometry given as XML text is not supported yet.");
  if (ObjectDrawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  std::shared_ptr<TObjectProperties> props = ObjectPropertiesOf(*shapeProperties, true);
  // A chart places its own objects in units of its area, not on a grid of cells.
  if (parent == nullptr && Get_SheetType() == kChartSheetKind && props->Anchor.has_value())
    props->Anchor->InChart = true;
  ObjectDrawing->AddObject(workbook, this, sheetIndex, *props, parent, false);
}

}  // namespace tabulon
