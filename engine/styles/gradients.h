#pragma once
// Gradient fills: colour stops along a line at an angle, or growing from an inner rectangle.
// Gradients are shared between fills through std::shared_ptr and cloned when a fill must own one.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/excel_color.h"
#include "engine/core/root_object.h"

namespace tabulon {

struct TGradientStop {
  double Position = 0;  // 0 at the start, 1 at the end
  TExcelColor Color;

  // The position is checked as by Set_Position.
  static TGradientStop Create(double position, const TExcelColor& color);
  // Raises core message 5 outside 0..1 and keeps the old value.
  void Set_Position(double value);
  std::int32_t CompareTo(const TGradientStop& other) const;
  bool Equals(const TGradientStop& other) const { return CompareTo(other) == 0; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TGradientStop& a, const TGradientStop& b) { return a.Equals(b); }
};

using TGradientStops = std::shared_ptr<std::vector<TGradientStop>>;

enum class TGradientType : std::int32_t { Linear = 0, Rectangular = 1 };

class IExcelGradient : public TRefCountObject {
 public:
  // A gradient of the same class with the same values and its own copy of the stops.
  virtual std::shared_ptr<IExcelGradient> Clone() const = 0;
  virtual TGradientType Get_GradientType() const = 0;
  // The gradient's own stop array (absent when it has none): changing an element changes it.
  virtual const TGradientStops& Get_Stops() const = 0;
  // Shares the array with the caller.
  virtual void Set_Stops(TGradientStops stops) = 0;
  // Replaces the stops by count zero-filled stops.
  virtual void CreateStops(std::int32_t count) = 0;
};

class IExcelLinearGradient : public virtual IExcelGradient {
 public:
  virtual double Get_RotationAngle() const = 0;
  virtual void Set_RotationAngle(double value) = 0;
};

class IExcelRectangularGradient : public virtual IExcelGradient {
 public:
  virtual double Get_Top() const = 0;
  virtual void Set_Top(double value) = 0;
  virtual double Get_Left() const = 0;
  virtual void Set_Left(double value) = 0;
  virtual double Get_Bottom() const = 0;
  virtual void Set_Bottom(double value) = 0;
  virtual double Get_Right() const = 0;
  virtual void Set_Right(double value) = 0;
};

std::shared_ptr<IExcelLinearGradient> TExcelLinearGradient_Create();
std::shared_ptr<IExcelLinearGradient> TExcelLinearGradient_Create(std::span<const TGradientStop> stops,
                                                                  double angle);
std::shared_ptr<IExcelRectangularGradient> TExcelRectangularGradient_Create();
// Each of the four values is checked by its setter.
std::shared_ptr<IExcelRectangularGradient> TExcelRectangularGradient_Create(
    std::span<const TGradientStop> stops, double top, double left, double bottom, double right);

struct TBiff8GradientConverter {
  // The gradient of the binary extended-format layout at pos; nothing for an unknown type.
  static std::shared_ptr<IExcelGradient> FromBiff8(std::span<const std::uint8_t> data, std::int32_t pos);
};

}  // namespace tabulon
