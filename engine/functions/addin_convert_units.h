#pragma once
// The unit table of CONVERT, generated from addin_convert_units.txt.
#include <cstddef>
#include <string_view>

namespace tabulon {

// In the order CONVERT tries them.
enum class TConvertCategory {
  Mass,
  Distance,
  Time,
  Pressure,
  Force,
  Energy,
  Power,
  Magnetism,
  Temperature,
  Volume
};

struct TConvertUnit {
  std::u16string_view Key;
  TConvertCategory Category;
  double Factor;  // in the category's base unit
  double Offset;  // temperatures: (t + Offset) * Factor is the base scale
  bool CanHavePrefix;
};

extern const TConvertUnit kConvertUnits[];
extern const std::size_t kConvertUnitCount;

}  // namespace tabulon
