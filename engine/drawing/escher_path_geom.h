#pragma once
// A freeform's path as the binary drawing stores it (vertices, segment commands and the box they are
// measured in), turned into a custom geometry that the Open XML drawing writes as its path.
#include <cstdint>
#include <span>

#include "engine/shapes/shape_geom.h"

namespace tabulon {

// The box the vertices are measured in (the shape's geoLeft, geoTop, geoRight and geoBottom).
struct TEscherGeoBox {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 21600;
  std::int32_t Bottom = 21600;
};

// vertices and segments are the complex parts of pVertices and pSegmentInfo with their array
// headers; segments may be empty (then the vertices make one open line). Null when there is no
// path to draw: fewer than two vertices, or vertices that name formulas instead of numbers.
TShapeGeomPtr GeomFromEscherPath(std::span<const std::uint8_t> vertices,
                                 std::span<const std::uint8_t> segments, const TEscherGeoBox& box);

}  // namespace tabulon
