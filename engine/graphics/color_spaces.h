#pragma once
// Hue/saturation/luminance, linear RGB and CIE Lab forms of an actual colour, with the distances
// the nearest-colour searches use.
#include <cstdint>

#include "engine/graphics/ui_color.h"

namespace tabulon {

struct THSLColor {
  double Hue = 0;  // degrees, 0 up to 360
  double Sat = 0;
  double Lum = 0;
  std::uint8_t R = 0, G = 0, B = 0;

  // The colour's bytes are kept exactly; alpha is dropped.
  static THSLColor Create(TUIColor color);
  // Hue brought into 0..360, saturation and luminance clamped; the bytes are computed.
  static THSLColor Create(double hue, double sat, double lum);
  // Opaque.
  TUIColor ToColor() const { return TUIColor::FromArgb(255, R, G, B); }

  static double ApplyTint(double lum, double tint);
  static double GetTint(double lum, double tintedLum);
  static double DistanceSquared(double hue1, double sat1, double hue2, double sat2);
  std::int32_t CompareTo(const THSLColor& other) const;
  std::int32_t GetHashCode() const;

  static double CheckBounds01(double x);
  static double CheckBoundsTint(double x);
  static double CheckBoundsHue(double hue);
  static std::uint8_t ColorToByte(double x);
};

// Linear (gamma-decoded) components.
struct TScRGBColor {
  double R = 0, G = 0, B = 0;

  static TScRGBColor Create(TUIColor color);
  static TScRGBColor Create(double r, double g, double b) { return {r, g, b}; }
  std::uint8_t Get_R() const { return To255(SRGBtoRGB(R)); }
  std::uint8_t Get_G() const { return To255(SRGBtoRGB(G)); }
  std::uint8_t Get_B() const { return To255(SRGBtoRGB(B)); }
  TUIColor ToColor() const { return TUIColor::FromArgb(255, Get_R(), Get_G(), Get_B()); }

  // sRGB-encoded to linear.
  static double RGBtoSRGB(double x);
  // Linear to sRGB-encoded.
  static double SRGBtoRGB(double x);
  static std::uint8_t To255(double x);
  std::int32_t CompareTo(const TScRGBColor& other) const;
  std::int32_t GetHashCode() const;
};

struct TLabColor {
  double L = 0, A = 0, B = 0;
  std::uint8_t Red = 0, Green = 0, Blue = 0;  // the bytes it was made from

  static TLabColor Create(TUIColor color);
  // Colours on opposite sides of the grey axis in a* or b* are pushed far apart.
  double DistanceSquared(const TLabColor& other) const;
};

}  // namespace tabulon
