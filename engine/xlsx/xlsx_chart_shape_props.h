#pragma once
// The DrawingML reader of the shape properties that binary chart records carry as XML
// (SHAPEPROPSSTREAM), and the start-up call that installs it with the property-table reader of
// GELFRAME.
#include <memory>
#include <span>

#include "engine/charts/chart_shape_props.h"

namespace tabulon {

class TXlsxChartShapePropsReader final : public IChartShapePropsReader {
 public:
  // The XML holds one spPr element (any prefix) as its root; its fill and line become the
  // ShapeFill and ShapeBorder of new object properties. Other roots or broken XML raise.
  std::shared_ptr<TTabulonObject> ReadSpPr(std::span<const std::uint8_t> xml) override;
};

// Fills both chart shape-property slots; called once at start-up.
void InstallChartShapePropsReaders();

}  // namespace tabulon
