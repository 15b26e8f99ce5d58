#pragma once
// Reads the DrawingML definition a binary shape carries beside its property table: an anchor
// holding the shape, or the shape alone.
#include <cstdint>
#include <span>

#include "engine/drawing/escher_xlsx_shape.h"

namespace tabulon {

class TXlsxShapeDefinitionReader final : public IXlsxShapeDefinitionReader {
 public:
  bool ReadShape(std::span<const std::uint8_t> xml, TXlsxShapeDefinition& shape) override;
  // Makes it the reader of every binary shape's definition, and TXlsxDrawingWriter::ShapeGeomXml the
  // writer of their geometries as text.
  static void Install();
};

}  // namespace tabulon
