#pragma once
// The readers the chart records hand their drawing properties to: the DrawingML shape-properties
// element of SHAPEPROPSSTREAM and the OfficeArt property table of GELFRAME. Their models live
// with the drawing parts, whose readers are installed here (none is yet); tests install fakes.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/root_object.h"

namespace tabulon {

class IChartShapePropsReader {
 public:
  virtual ~IChartShapePropsReader() = default;
  // The object properties of an spPr element; raises when the XML is refused.
  virtual std::shared_ptr<TTabulonObject> ReadSpPr(std::span<const std::uint8_t> xml) = 0;

  // The slot owns the reader; null empties it.
  static void Install(std::unique_ptr<IChartShapePropsReader> reader);
  static IChartShapePropsReader* Installed();
};

class IChartGelFrameReader {
 public:
  virtual ~IChartGelFrameReader() = default;
  // The shape properties of one whole OfficeArt OPT record (its 8-byte header included).
  virtual std::shared_ptr<TTabulonObject> ReadOpt(std::span<const std::uint8_t> opt) = 0;

  static void Install(std::unique_ptr<IChartGelFrameReader> reader);
  static IChartGelFrameReader* Installed();
};

}  // namespace tabulon
