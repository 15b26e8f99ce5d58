/*
 * Parses the bytes of an spPr element with the drawing loader and hands the resulting fill, line
 * and effects on as chart object properties. The loader fills a temporary drawing object, and
 * whatever else it reads there is dropped.
 */
#include "engine/xlsx/xlsx_chart_shape_props.h"

#include "engine/core/tbn_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/shapes/object_properties.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "platform/rtl/stream.h"

namespace tabulon {

std::shared_ptr<TTabulonObject> TXlsxChartShapePropsReader::ReadSpPr(std::span<const std::uint8_t> xml) {
  rtl::TMemoryStream stream;
  if (!xml.empty()) stream.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
  // Writing leaves the position at the end of the stream; without going back the reader would find
  // no data.
  stream.SetPosition(0);
  TOpenXmlReader reader(stream);
  if (!reader.NextTag() || reader.RecordLocalName() != u"spPr") TTbnMessages::ThrowException(TbnErr{0});
  TXlsxDrawingObject object;
  TXlsxDrawingLoader(reader).ReadSpPr(object);
  auto props = std::make_shared<TObjectProperties>();
  props->ShapeFill = object.Fill;
  props->ShapeBorder = object.Line;
  props->Effects = object.Effects;
  return std::make_shared<TChartObjectProperties>(std::move(props));
}

void InstallChartShapePropsReaders() {
  IChartShapePropsReader::Install(std::make_unique<TXlsxChartShapePropsReader>());
  IChartGelFrameReader::Install(std::make_unique<TChartGelFrameReader>());
}

}  // namespace tabulon
