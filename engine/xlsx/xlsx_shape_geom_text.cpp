// A shape geometry written as DrawingML text of its own, for the descriptions of drawing objects.
#include <string>
#include <vector>

#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_writer.h"
#include "engine/shapes/shape_geom.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

// Writes the geometry through an ordinary package writer whose part is a memory stream, then
// converts the UTF-8 bytes to UTF-16. The inner block closes and destroys the writer before the
// bytes are taken, so nothing can still be waiting in it.
std::u16string TXlsxDrawingWriter::ShapeGeomXml(const IShapeGeom& geom) {
  rtl::TMemoryStream stream;
  {
    const TOpenXmlNamespaces& namespaces = TOpenXmlNamespaces::GetNamespaces(false);
    TOpenXmlWriter w(nullptr, true, namespaces);
    w.CreatePart(stream, false);
    // Elements written without a prefix of their own get "a", the prefix the root element binds to
    // the drawing namespace.
    w.DefaultElementPrefix.assign(1, u'a');
    w.WriteStartDocument(u"shapeGeom", u"a", namespaces.DrawingMainNamespace);
    TXlsxDrawingWriter(w).WriteGeom(geom);
    w.WriteEndDocument();
    w.Close();
  }
  const std::span<const std::uint8_t> bytes = stream.Bytes();
  return rtl::Utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
}

}  // namespace tabulon
