/*
 * Checks the conversions between TUIColor bytes and the HSL, scRGB and Lab colour types, together
 * with the distances used to pick a near colour. Expected values are worked out by hand or from
 * the formula, and EXPECT_EQ is kept for results that must be exact. The cases cover the edges:
 * greys without a hue, values out of range, rounding of halves and the break in the transfer
 * curve.
 */
#include "engine/graphics/color_spaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tabulon {
namespace {

// A grey has equal channels, so hue and saturation fall back to 0 instead of dividing by a zero
// spread.
TEST(THSLColor, FromColorKeepsBytes) {
  const THSLColor red = THSLColor::Create(TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(red.Hue, 0);
  EXPECT_EQ(red.Sat, 1);
  EXPECT_EQ(red.Lum, 0.5);
  const THSLColor grey = THSLColor::Create(TUIColor::FromArgb(0x80, 0x80, 0x80));
  EXPECT_EQ(grey.Hue, 0);
  EXPECT_EQ(grey.Sat, 0);
  EXPECT_DOUBLE_EQ(grey.Lum, 128.0 / 255);
  // Bytes are the colour's own, not a round trip; alpha is dropped.
  const THSLColor odd = THSLColor::Create(TUIColor::FromArgb(0x40, 0x12, 0x34, 0x56));
  EXPECT_EQ(odd.ToColor(), TUIColor::FromArgb(0x12, 0x34, 0x56));
  EXPECT_DOUBLE_EQ(THSLColor::Create(TUIColor::FromArgb(0, 255, 0)).Hue, 120);
  EXPECT_DOUBLE_EQ(THSLColor::Create(TUIColor::FromArgb(0, 0, 255)).Hue, 240);
  // Red is the largest channel and blue exceeds green, so the hue lies just under the full circle:
  // 360 - 30.12 is about 329.88.
  EXPECT_DOUBLE_EQ(THSLColor::Create(TUIColor::FromArgb(255, 0, 128)).Hue, 360 - 128 * 60.0 / 255);
}

TEST(THSLColor, FromValuesBringsIntoRange) {
  struct Case {
    double h, s, l;
    double wantH, wantS, wantL;
    int r, g, b;
  };
  // Hue wraps round the circle (-30 to 330, 450 to 90, 360 to 0) while saturation and luminance
  // are clamped to 0..1. In the first row the channels span 0.25 to 0.75: 191.25 gives 191, 63.75
  // gives 64, and blue, half way between, is 127.5 and gives 128.
  const Case cases[] = {
      {-30, 0.5, 0.5, 330, 0.5, 0.5, 191, 64, 128},
      {360, 1, 0.5, 0, 1, 0.5, 255, 0, 0},
      {0, 2, -1, 0, 1, 0, 0, 0, 0},
      {450, 1, 0.5, 90, 1, 0.5, 128, 255, 0},
      {0, 1, 0.375, 0, 1, 0.375, 191, 0, 0},  // 191.25 rounds to 191
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    const THSLColor x = THSLColor::Create(c.h, c.s, c.l);
    EXPECT_DOUBLE_EQ(x.Hue, c.wantH);
    EXPECT_EQ(x.Sat, c.wantS);
    EXPECT_EQ(x.Lum, c.wantL);
    EXPECT_EQ(x.R, c.r);
    EXPECT_EQ(x.G, c.g);
    EXPECT_EQ(x.B, c.b);
  }
}

TEST(THSLColor, TintAndItsInverse) {
  // A negative tint scales the luminance, 0.5 * (1 - 0.25) = 0.375; a positive one moves it
  // towards 1, 0.5 * (1 - 0.5) + 0.5 = 0.75.
  EXPECT_EQ(THSLColor::ApplyTint(0.5, -0.25), 0.375);
  EXPECT_EQ(THSLColor::ApplyTint(0.5, 0.5), 0.75);
  EXPECT_EQ(THSLColor::ApplyTint(2, -3), 0);  // both clamped first
  EXPECT_EQ(THSLColor::GetTint(0.5, 0.75), 0.5);
  EXPECT_EQ(THSLColor::GetTint(0.5, 0.375), -0.25);
  // Equal luminances must give 0 even at 1, where the lightening formula would divide by 1 - 1.
  EXPECT_EQ(THSLColor::GetTint(1, 1), 0);
  EXPECT_EQ(THSLColor::GetTint(1, 0.5), -0.5);
  EXPECT_EQ(THSLColor::GetTint(0, 0.5), 0.5);
}

TEST(THSLColor, DistanceIgnoresLuminanceAndGreyHue) {
  // With both saturations at 0 the 190 degrees between the hues must add nothing.
  EXPECT_EQ(THSLColor::DistanceSquared(10, 0, 200, 0), 0);
  EXPECT_EQ(THSLColor::DistanceSquared(120, 0.7, 120, 0.7), 0);
  // 180 degrees apart is one radian: 100 sin^2(1) + 32 (1 - cos 1)^2 at full saturation.
  const double want = 100 * std::pow(std::sin(1.0), 2) + 32 * std::pow(1 - std::cos(1.0), 2);
  EXPECT_DOUBLE_EQ(THSLColor::DistanceSquared(0, 1, 180, 1), want);
}

TEST(THSLColor, CompareIgnoresBytes) {
  THSLColor a = THSLColor::Create(10, 0.5, 0.5);
  THSLColor b = a;
  // The bytes are fields of their own beside hue, saturation and luminance; R was 191 here, so the
  // two colours now differ in a byte alone.
  b.R = 0;
  EXPECT_EQ(a.CompareTo(b), 0);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  // Hue decides first: 10 sorts before 11 although the other colour has the smaller saturation and
  // luminance.
  EXPECT_LT(a.CompareTo(THSLColor::Create(11, 0, 0)), 0);
}

TEST(TScRGBColor, TransferFunctionsAndBytes) {
  EXPECT_EQ(TScRGBColor::To255(0.5), 128);  // 127.5 to even
  EXPECT_EQ(TScRGBColor::To255(1.7), 255);
  EXPECT_EQ(TScRGBColor::To255(-0.1), 0);
  // SRGBtoRGB takes a linear value to the encoded one: 0.5 becomes about 0.7354, times 255 is
  // 187.516, which rounds to the 188 (0xBC) expected below. RGBtoSRGB goes the other way.
  EXPECT_NEAR(TScRGBColor::SRGBtoRGB(0.5) * 255, 187.516, 0.001);
  EXPECT_EQ(TScRGBColor::Create(0.5, 0.5, 0.5).ToColor(), TUIColor::FromArgb(0xBC, 0xBC, 0xBC));
  // The break point itself belongs to the straight part of the curve, so the quotient must match
  // exactly.
  EXPECT_EQ(TScRGBColor::RGBtoSRGB(0.04045), 0.04045 / 12.92);
  // Every byte survives decoding and encoding again.
  for (int b = 0; b < 256; ++b) {
    const TScRGBColor c = TScRGBColor::Create(TUIColor::FromArgb(b, b, b));
    ASSERT_EQ(c.Get_R(), b);
  }
}

TEST(TLabColor, WhiteAndRedSitWhereTheReferenceWhitePutsThem) {
  const TLabColor white = TLabColor::Create(TUIColor::FromArgb(255, 255, 255));
  // White is pinned slightly off the grey axis, so a change in the digits of the reference white
  // or the matrix shows here.
  EXPECT_NEAR(white.L, 100, 1e-3);
  EXPECT_NEAR(white.A, -0.0077, 1e-3);
  EXPECT_NEAR(white.B, 0.0151, 1e-3);
  const TLabColor red = TLabColor::Create(TUIColor::FromArgb(255, 0, 0));
  EXPECT_NEAR(red.A, 80.09, 0.01);
  EXPECT_NEAR(red.B, 67.21, 0.01);
  EXPECT_EQ(red.Red, 255);
  // Only the a* term crosses the grey axis, so only it carries the large weight.
  const double d = white.DistanceSquared(red);
  // White's a* is just below 0 and red's is about 80, so that pair has opposite signs; both b*
  // values are positive and keep weight 1.
  const double want =
      std::pow(white.L - red.L, 2) + 100000 * std::pow(white.A - red.A, 2) + std::pow(white.B - red.B, 2);
  EXPECT_DOUBLE_EQ(d, want);
  EXPECT_EQ(red.DistanceSquared(red), 0);
}

TEST(TLabColor, NearestSearchNeverTradesHueForGrey) {
  // A dull red is nearer to a bright red than to a grey of its own lightness.
  const TLabColor dull = TLabColor::Create(TUIColor::FromArgb(140, 110, 110));
  const TLabColor red = TLabColor::Create(TUIColor::FromArgb(255, 0, 0));
  const TLabColor grey = TLabColor::Create(TUIColor::FromArgb(120, 120, 120));
  // The grey's a* is a little below 0 and the dull red's above it, so their small difference is
  // multiplied by 100000. Unweighted, the grey would be the nearer of the two.
  EXPECT_LT(dull.DistanceSquared(red), dull.DistanceSquared(grey));
}

}  // namespace
}  // namespace tabulon
