#pragma once
// The preset geometries (read on first use from the embedded definitions), the map between shape
// types and preset names, and adjust values between DrawingML and the binary format.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_types.h"

namespace rtl {
class TStream;
}

namespace tabulon {

using TShapeGeomDictionary = std::unordered_map<std::u16string, TShapeGeomPtr>;

struct TShapePresets {
  // Built on first use; the same dictionary on every call. Its geometries are prototypes: clone them.
  static const TShapeGeomDictionary& ShapeList();
  // The embedded definitions, inflated.
  static std::unique_ptr<rtl::TStream> GetPresetStream();
  // A new dictionary read from a definitions stream; a later element replaces an earlier one of
  // the same name.
  static std::unique_ptr<TShapeGeomDictionary> ReadShapes(rtl::TStream& stream);
  // "adj" and "adj1".."adj10" (any case) to the property ids 327..336.
  static bool GetBiff8Adjust(const std::u16string& name, std::int32_t& propertyId);
  // 21,600ths to 100,000ths; raises the range error outside 32 bits.
  static std::int32_t ConvertAdjustFromBiff8(std::int32_t value);
  static std::int64_t ConvertAdjustToBiff8(std::int32_t propertyId, TShapeType shapeType, double value,
                                           std::int64_t& defaultValue);
  static bool IsArrow(TShapeType shapeType);
};

struct TDrawingPresetGeom {
  static bool TryGetPresetName(TShapeType shapeType, std::u16string& name);
  static bool TryGetShapeType(const std::u16string& name, TShapeType& shapeType);
  static std::int32_t PresetNameCount();
  static std::int32_t ShapeTypeCount();
};

}  // namespace tabulon
