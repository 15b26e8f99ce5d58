/*
 * Turns the DrawingML bytes kept with a binary shape into the few facts the binary side asks for:
 * geometry, title, description and two text body settings. The bytes are parsed by the same
 * drawing loader that reads package drawings, into a temporary object from which the results are
 * taken. Install registers one shared reader and the geometry writer, and has to run before they
 * can be used.
 */
#include "engine/xlsx/xlsx_shape_definition_reader.h"

#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_reader.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_text_body.h"
#include "platform/rtl/stream.h"

namespace tabulon {

bool TXlsxShapeDefinitionReader::ReadShape(std::span<const std::uint8_t> xml, TXlsxShapeDefinition& shape) {
  rtl::TMemoryStream stream;
  stream.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
  stream.SetPosition(0);
  TXlsxDrawingObject object;
  try {
    TOpenXmlReader r(stream);
    TXlsxDrawingLoader loader(r);
    while (r.NextTag()) {
      if (r.AtEndElement()) continue;
      const std::u16string root = r.RecordLocalName();
      if (root == u"anchor") {
        loader.ReadDownRevAnchor(object, nullptr);
      } else if (root == u"object" && !r.Get_IsSimpleTag()) {
        const std::u16string end = r.RecordRawName();
        // Steps inside the wrapper; the loop then offers each child to the loader and skips those
        // it does not take, until the matching end tag.
        r.NextTag();
        while (!r.AtEndElement(end))
          if (!loader.ReadEG_ObjectChoices(object, 1)) r.FinishTagAndIgnoreChildren();
      } else {
        r.FinishTagAndIgnoreChildren();
      }
    }
  } catch (const ETabulonException&) {
    // shape is filled only after the parse succeeds, so a failure leaves it as the caller passed
    // it.
    return false;
  }
  shape.Geometry = object.Geom;
  shape.Title = object.Title;
  shape.Description = object.AltText;
  const TBodyPr* body = object.TextBody.has_value() ? object.TextBody->BodyPr.get() : nullptr;
  shape.HasBodyPr = body != nullptr;
  shape.Upright = body != nullptr && body->Upright;
  return true;
}

void TXlsxShapeDefinitionReader::Install() {
  // A function-local static lives until the program ends, so the installed pointer does not
  // dangle.
  static TXlsxShapeDefinitionReader reader;
  InstallXlsxShapeDefinitionReader(&reader);
  InstallShapeGeomXmlWriter(&TXlsxDrawingWriter::ShapeGeomXml);
}

}  // namespace tabulon
