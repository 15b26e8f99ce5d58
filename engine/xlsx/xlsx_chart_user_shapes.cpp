/*
 * Carries the shapes drawn inside a chart between their drawing part and the chart's shape list.
 * On reading, the drawing loader yields TXlsxUserShape values and the host's Import turns them
 * into holders with drawing records; on writing, Export does the reverse and the drawing writer
 * puts out the part. TSheetChartUserShapes is the host that works on a sheet's drawing.
 */
#include "engine/xlsx/xlsx_chart_user_shapes.h"

#include <utility>

#include "engine/charts/chart_user_shapes.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"

namespace tabulon {

TSheetChartUserShapes::TSheetChartUserShapes(TSheet& sheet)
    : sheet_(sheet), objects_(std::make_unique<TSheetDrawingObjects>(sheet, TSheetIndexOf{})) {}

TSheetChartUserShapes::~TSheetChartUserShapes() = default;

std::int32_t TSheetChartUserShapes::SheetKind() const { return objects_->SheetKind(); }

// Needs a sheet with an ObjectDrawing, whose caches the holder uses. Null comes back for a shape
// without an object or one that cannot be imported.
std::unique_ptr<TChartShapeProps> TSheetChartUserShapes::Import(TXlsxUserShape& shape) {
  if (shape.Object == nullptr) return nullptr;
  TDrawing& drawing = *sheet_.ObjectDrawing;
  auto holder = std::make_unique<TChartShapeProps>(drawing.Get_DwgGroupCache(), &drawing.Cache());
  if (objects_->ImportInto(*shape.Object, holder->Container()) == nullptr) return nullptr;
  holder->FromX = shape.FromX;
  holder->FromY = shape.FromY;
  holder->ToX = shape.ToX;
  holder->ToY = shape.ToY;
  holder->Cx = shape.Cx;
  holder->Cy = shape.Cy;
  holder->Absolute = shape.Absolute;
  return holder;
}

TXlsxUserShape TSheetChartUserShapes::Export(const TChartShapeProps& holder) {
  TXlsxUserShape shape;
  shape.FromX = holder.FromX;
  shape.FromY = holder.FromY;
  shape.ToX = holder.ToX;
  shape.ToY = holder.ToY;
  shape.Cx = holder.Cx;
  shape.Cy = holder.Cy;
  shape.Absolute = holder.Absolute;
  const TEscherContainerRecord& container = holder.Container();
  // Takes the first contained container that yields an object; other records are passed over.
  // Without one, Object stays null.
  for (std::int32_t i = 0; i < container.ContainedRecords.Count() && shape.Object == nullptr; ++i) {
    TEscherRecord* child = container.ContainedRecords[i];
    if (child != nullptr && child->IsContainer())
      shape.Object = objects_->ExportFrom(static_cast<TEscherContainerRecord&>(*child));
  }
  return shape;
}

// All or nothing: one failed shape gives up the whole list, since a partial list would lose shapes
// on saving. On null, ReadChartSpace keeps the raw parts instead.
std::unique_ptr<TChartShapePropsList> ReadChartUserShapes(TOpenXmlReader& r, const std::u16string& relId,
                                                          IChartUserShapesHost& host) {
  std::vector<TXlsxUserShape> shapes;
  try {
    TXlsxDrawingLoader(r).ReadChartDrawing(relId, shapes);
  } catch (const ETabulonException&) {
    // A shape the drawing layer cannot read yet (a chart inside the drawing, say): kept whole.
    return nullptr;
  }
  auto list = std::make_unique<TChartShapePropsList>();
  for (TXlsxUserShape& shape : shapes) {
    std::unique_ptr<TChartShapeProps> holder = host.Import(shape);
    if (holder == nullptr) return nullptr;
    list->Add(std::move(holder));
  }
  return list;
}

// relNumber has to be the number behind the id in the chart's userShapes element, because the
// relationship starts at chartUri.
void WriteChartUserShapes(TOpenXmlWriter& w, TXlsxDrawingWriter* drawing, std::u16string_view chartUri,
                          std::int32_t relNumber, const TChartShapePropsList& shapes,
                          IChartUserShapesHost& host) {
  std::vector<TXlsxUserShape> exported;
  exported.reserve(static_cast<std::size_t>(shapes.Count()));
  for (std::int32_t i = 0; i < shapes.Count(); ++i) exported.push_back(host.Export(shapes.Item(i)));
  // Keeps a writer made here alive until the part is written.
  std::unique_ptr<TXlsxDrawingWriter> own;
  if (drawing == nullptr) {
    own = std::make_unique<TXlsxDrawingWriter>(w);
    drawing = own.get();
  }
  const std::u16string uri = w.CreateUniqueUri(TXlsxDrawingWriter::ChartDrawingName(1));
  drawing->WriteChartDrawing(uri, relNumber, chartUri, host.SheetKind(), exported);
}

}  // namespace tabulon
