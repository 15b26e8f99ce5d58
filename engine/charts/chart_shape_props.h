#pragma once
// The readers the chart records hand their drawing properties to: the DrawingML shape-properties
// element of SHAPEPROPSSTREAM and the OfficeArt property table of GELFRAME. Both answer drawing
// object properties (TChartObjectProperties); the product readers are installed at
// start-up (the DrawingML one lives with the drawing parts), tests may install fakes.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/root_object.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

class TEscherDwgGroupCache;

// What both product readers answer: object properties of the shape model (ShapeFill, ShapeBorder).
class TChartObjectProperties final : public TTabulonObject {
 public:
  explicit TChartObjectProperties(TObjectPropertiesPtr properties) : Properties(std::move(properties)) {}
  // Null for anything else a reader answered (fakes) and for null.
  static const TObjectProperties* Of(const TTabulonObject* answer) {
    const auto* own = dynamic_cast<const TChartObjectProperties*>(answer);
    return own != nullptr ? own->Properties.get() : nullptr;
  }
  TObjectPropertiesPtr Properties;
};

class IChartShapePropsReader {
 public:
  virtual ~IChartShapePropsReader() = default;
  // The object properties of an spPr element; raises when the XML is refused.
  virtual std::shared_ptr<TTabulonObject> ReadSpPr(std::span<const std::uint8_t> xml) = 0;

  // The slot owns the reader; null empties it. Gives back the one it held.
  static std::unique_ptr<IChartShapePropsReader> Install(std::unique_ptr<IChartShapePropsReader> reader);
  static IChartShapePropsReader* Installed();
};

class IChartGelFrameReader {
 public:
  virtual ~IChartGelFrameReader() = default;
  // The shape properties of one whole OfficeArt OPT record (its 8-byte header included); pictures:
  // the drawing-group bundle whose picture store the record's pictures are in (none: no store).
  virtual std::shared_ptr<TTabulonObject> ReadOpt(std::span<const std::uint8_t> opt,
                                                  TEscherDwgGroupCache* pictures) = 0;

  static std::unique_ptr<IChartGelFrameReader> Install(std::unique_ptr<IChartGelFrameReader> reader);
  static IChartGelFrameReader* Installed();
};

// The property table read as a drawing's OPT record with the workbook's picture store but no drawing
// caches: the fill and the line it states. A table that does not parse, or names a picture without a
// store to hold it, raises adapter error 20.
class TChartGelFrameReader final : public IChartGelFrameReader {
 public:
  std::shared_ptr<TTabulonObject> ReadOpt(std::span<const std::uint8_t> opt,
                                          TEscherDwgGroupCache* pictures) override;
};

}  // namespace tabulon
