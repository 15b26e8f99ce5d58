/*
 * Converts 8-bit colours to hue/saturation/luminance, linear RGB and Lab, and turns the first two
 * back into bytes. Inputs are clamped or wrapped into range before the formulas run, which keeps
 * divisions and byte casts within bounds. The Lab path builds on the linear one: bytes are
 * gamma-decoded, mixed by a matrix and then bent by a cube-root curve. Tinting works on luminance
 * alone, and the distance functions return squared values, meant for comparing with each other.
 */
#include "engine/graphics/color_spaces.h"

#include <algorithm>
#include <cmath>

#include "engine/core/hash_coder.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

// A subnormal number, so comparing with it amounts to a test for zero; two different byte
// components lie at least about 1/255 apart.
constexpr double kTiny = 1E-323;

// Example: bytes 255, 128, 0 give a spread of 1, luminance 0.5, saturation 1 and a hue of about
// 390, wrapped to 30.
void CalcHSL(std::uint8_t R, std::uint8_t G, std::uint8_t B, double& hue, double& sat, double& lum) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double mx = std::max(std::max(r, g), b);
  const double mn = std::min(std::min(r, g), b);
  const double d = mx - mn;
  lum = (mx + mn) / 2;
  // Greys leave here with hue and saturation 0, because the hue formulas below divide by the
  // spread. Luminance is already set.
  if (d <= kTiny) {
    hue = 0;
    sat = 0;
    return;
  }
  // Neither divisor can be zero here: with a spread above zero, the largest component exceeds 0
  // and the smallest is below 1.
  sat = lum < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  // Exact comparison works because mx is a copy of one of the three. The red sector reaches from
  // -60 to 60 degrees and needs wrapping; the other two stay within 60 to 300.
  if (r == mx) {
    hue = THSLColor::CheckBoundsHue((g - b) * 60 / d + 360);
  } else if (g == mx) {
    hue = (b - r) * 60 / d + 120;
  } else {
    hue = (r - g) * 60 / d + 240;
  }
}

// Follows one channel around the hue circle, with t as a fraction of a turn: up from t1 to t2 in
// the first sixth, level until one half, down until two thirds, then t1. A single wrap suffices,
// since callers shift a hue in 0..1 by at most a third.
double CalcComponent(double t, double t1, double t2) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return t1 + (t2 - t1) * 6 * t;
  if (t < 0.5) return t2;
  if (t < 2.0 / 3) return t1 + (t2 - t1) * 6 * (2.0 / 3 - t);
  return t1;
}

// The straight piece replaces the cube root near zero, where that curve becomes infinitely steep.
// Both give about 0.2069 at the threshold, so they join without a visible step.
double Flab(double t) { return t <= 0.008856 ? 7.787 * t + 16.0 / 116 : std::cbrt(t); }

}  // namespace

double THSLColor::CheckBounds01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
double THSLColor::CheckBoundsTint(double x) { return x < -1 ? -1 : x > 1 ? 1 : x; }

// The loop must come before fmod, which keeps the sign of a negative value. The result is below
// 360: -30 gives 330 and 360 gives 0.
double THSLColor::CheckBoundsHue(double hue) {
  while (hue < 0) hue += 360;
  return std::fmod(hue, 360.0);
}

std::uint8_t THSLColor::ColorToByte(double x) {
  return static_cast<std::uint8_t>(TbnMath::Round(CheckBounds01(x) * 255));
}

THSLColor THSLColor::Create(TUIColor color) {
  THSLColor c;
  c.R = color.R();
  c.G = color.G();
  c.B = color.B();
  CalcHSL(c.R, c.G, c.B, c.Hue, c.Sat, c.Lum);
  return c;
}

THSLColor THSLColor::Create(double hue, double sat, double lum) {
  THSLColor c;
  c.Hue = CheckBoundsHue(hue);
  c.Sat = CheckBounds01(sat);
  c.Lum = CheckBounds01(lum);
  // t2 and t1 are the highest and lowest channel levels, evenly placed around the luminance.
  // Luminance 0.25 with saturation 0.5 gives 0.375 and 0.125; saturation 0 makes them equal, a
  // grey at any hue.
  const double t2 = c.Lum < 0.5 ? c.Lum * (1 + c.Sat) : c.Lum + c.Sat - c.Lum * c.Sat;
  const double t1 = 2 * c.Lum - t2;
  const double h = c.Hue / 360;
  // Red and blue read the same curve a third of a turn ahead and behind. Hue 0 puts red on the
  // plateau and the other two at the bottom.
  c.R = ColorToByte(CalcComponent(h + 1.0 / 3, t1, t2));
  c.G = ColorToByte(CalcComponent(h, t1, t2));
  c.B = ColorToByte(CalcComponent(h - 1.0 / 3, t1, t2));
  return c;
}

double THSLColor::ApplyTint(double lum, double tint) {
  lum = CheckBounds01(lum);
  tint = CheckBoundsTint(tint);
  return tint < 0 ? lum * (1 + tint) : lum + tint * (1 - lum);
}

// Inverts ApplyTint by choosing the branch from the direction of change: 0.8 to 0.6 gives -0.25,
// 0.8 to 0.9 gives 0.5.
double THSLColor::GetTint(double lum, double tintedLum) {
  lum = CheckBounds01(lum);
  tintedLum = CheckBounds01(tintedLum);
  if (tintedLum == lum) return 0;
  if (tintedLum > lum) return std::fabs(1 - lum) < kTiny ? 0 : (tintedLum - lum) / (1 - lum);
  return std::fabs(lum) < kTiny ? 0 : tintedLum / lum - 1;
}

double THSLColor::DistanceSquared(double hue1, double sat1, double hue2, double sat2) {
  const double theta = std::fabs(hue1 - hue2) / 180;
  // The fifth root spreads out low saturations: 0.01 becomes about 0.4. Two colours of saturation
  // 0 are at distance 0 whatever their hues.
  const double r1 = std::pow(sat1, 0.2);
  const double r2 = std::pow(sat2, 0.2);
  const double x = r2 * std::sin(theta);
  const double y = r1 - r2 * std::cos(theta);
  return 100 * x * x + 32 * y * y;
}

// Orders by hue, then saturation, then luminance. The bytes take no part, and GetHashCode uses the
// same three fields, so the two must change together.
std::int32_t THSLColor::CompareTo(const THSLColor& other) const {
  std::int32_t r = CompareToValues(Hue, other.Hue);
  if (r != 0) return r;
  r = CompareToValues(Sat, other.Sat);
  if (r != 0) return r;
  return CompareToValues(Lum, other.Lum);
}

std::int32_t THSLColor::GetHashCode() const { return HashCoder::GetHashObj({Hue, Sat, Lum}); }

// The straight piece handles dark values, the power curve the rest: 0.5 becomes about 0.214, and
// SRGBtoRGB takes that back to 0.5.
double TScRGBColor::RGBtoSRGB(double x) {
  x = THSLColor::CheckBounds01(x);
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double TScRGBColor::SRGBtoRGB(double x) {
  x = THSLColor::CheckBounds01(x);
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

std::uint8_t TScRGBColor::To255(double x) { return THSLColor::ColorToByte(x); }

TScRGBColor TScRGBColor::Create(TUIColor color) {
  return {RGBtoSRGB(color.R() / 255.0), RGBtoSRGB(color.G() / 255.0), RGBtoSRGB(color.B() / 255.0)};
}

std::int32_t TScRGBColor::CompareTo(const TScRGBColor& other) const {
  std::int32_t r = CompareToValues(R, other.R);
  if (r != 0) return r;
  r = CompareToValues(G, other.G);
  if (r != 0) return r;
  return CompareToValues(B, other.B);
}

std::int32_t TScRGBColor::GetHashCode() const { return HashCoder::GetHashObj({R, G, B}); }

TLabColor TLabColor::Create(TUIColor color) {
  TLabColor c;
  c.Red = color.R();
  c.Green = color.G();
  c.Blue = color.B();
  const double r = TScRGBColor::RGBtoSRGB(c.Red / 255.0);
  const double g = TScRGBColor::RGBtoSRGB(c.Green / 255.0);
  const double b = TScRGBColor::RGBtoSRGB(c.Blue / 255.0);
  // The matrix applies to linear light, hence the decoding above. Its rows add up to about 0.9505,
  // 1 and 1.0888, nearly the divisors used below, so white comes out with L at 100 and A and B
  // close to 0.
  const double X = 0.412453 * r + 0.357580 * g + 0.180423 * b;
  const double Y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double Z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
  const double fx = Flab(X / 0.9505), fy = Flab(Y / 1), fz = Flab(Z / 1.089);
  c.L = 116 * fy - 16;
  c.A = 500 * (fx - fy);
  c.B = 200 * (fy - fz);
  return c;
}

double TLabColor::DistanceSquared(const TLabColor& other) const {
  // A product of zero counts as opposite too. A of 1 against -1 contributes 400,000 instead of 4,
  // far more than any luminance difference could.
  const double wA = A * other.A <= 0 ? 100000 : 1;
  const double wB = B * other.B <= 0 ? 100000 : 1;
  const double dl = L - other.L, da = A - other.A, db = B - other.B;
  return dl * dl + wA * da * da + wB * db * db;
}

}  // namespace tabulon
