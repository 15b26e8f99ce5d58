#pragma once
// Small DrawingML value records: lengths in EMU, fractional rectangles, points, gradient stops,
// and the enumerations fills and lines share.
#include <cstdint>

#include "engine/core/nullable.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

// A length in English Metric Units (914,400 per inch).
struct TDrawingCoordinate {
  std::int64_t Emu = 0;

  static TDrawingCoordinate Create() { return {}; }
  static TDrawingCoordinate Create(std::int64_t emu) { return {emu}; }
  static TDrawingCoordinate FromCm(double value);
  static TDrawingCoordinate FromMm(double value);
  static TDrawingCoordinate FromInches(double value);
  static TDrawingCoordinate FromPoints(double value);
  static TDrawingCoordinate FromPc(double value);
  static TDrawingCoordinate FromPi(double value);
  static TDrawingCoordinate FromPixels(double value);
  double Get_Pixels() const;

  std::int32_t CompareTo(const TDrawingCoordinate& other) const;
  // Raises the range error when the length does not fit in 32 bits.
  std::int32_t GetHashCode() const;
  friend bool operator==(const TDrawingCoordinate& a, const TDrawingCoordinate& b) { return a.Emu == b.Emu; }

 private:
  // Unit selector: 0 EMU, 1 cm, 2 mm, 3 inch, 4 point, 5 and 6 pica.
  static TDrawingCoordinate FromUnit(double value, std::int32_t unit);
};

struct TDrawingRelativeRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;

  static TDrawingRelativeRect Create() { return {}; }
  static TDrawingRelativeRect Create(double left, double top, double right, double bottom) {
    return {left, top, right, bottom};
  }
  double Get_Width() const { return Right - Left; }
  double Get_Height() const { return Bottom - Top; }
  std::int32_t CompareTo(const TDrawingRelativeRect& other) const;
  std::int32_t GetHashCode() const;
  friend bool operator==(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  }
};

using TDrawingRelativeRectNullable = Nullable<TDrawingRelativeRect>;

// Absent before present, then the rectangles.
std::int32_t CompareNullableRect(const TDrawingRelativeRectNullable& a,
                                 const TDrawingRelativeRectNullable& b);
// The hash of the rectangle, of an all-zero one when absent.
std::int32_t HashNullableRect(const TDrawingRelativeRectNullable& r);

struct TDrawingPoint {
  TDrawingCoordinate X;
  TDrawingCoordinate Y;
  static TDrawingPoint Create() { return {}; }
  static TDrawingPoint Create(TDrawingCoordinate x, TDrawingCoordinate y) { return {x, y}; }
};

struct TDrawingGradientStop {
  double Position = 0;
  TDrawingColor Color;

  // Raises core message 5 for a position outside 0..1.
  static TDrawingGradientStop Create(const TDrawingColor& color, double position);
  void Set_Position(double value);
  std::int32_t CompareTo(const TDrawingGradientStop& other) const;
  bool Equals(const TDrawingGradientStop& other) const { return CompareTo(other) == 0; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TDrawingGradientStop& a, const TDrawingGradientStop& b) { return a.Equals(b); }
};

enum class TFlipMode : std::int32_t { None = 0, X = 1, Y = 2, XY = 3 };

// The preset patterns of pattern fills, in DrawingML order.
enum class TDrawingPattern : std::int32_t {
  Pct5 = 0,
  Pct10,
  Pct20,
  Pct25,
  Pct30,
  Pct40,
  Pct50,
  Pct60,
  Pct70,
  Pct75,
  Pct80,
  Pct90,
  Horz,
  Vert,
  LtHorz,
  LtVert,
  DkHorz,
  DkVert,
  NarHorz,
  NarVert,
  DashHorz,
  DashVert,
  Cross,
  DnDiag,
  UpDiag,
  LtDnDiag,
  LtUpDiag,
  DkDnDiag,
  DkUpDiag,
  WdDnDiag,
  WdUpDiag,
  DashDnDiag,
  DashUpDiag,
  DiagCross,
  SmCheck,
  LgCheck,
  SmGrid,
  LgGrid,
  DotGrid,
  SmConfetti,
  LgConfetti,
  HorzBrick,
  DiagBrick,
  SolidDmnd,
  OpenDmnd,
  DotDmnd,
  Plaid,
  Sphere,
  Weave,
  Divot,
  Shingle,
  Wave,
  Trellis,
  ZigZag = 53
};

// Where a tiled picture is aligned (tl, t, tr, l, ctr, r, bl, b, br).
enum class TDrawingRectAlign : std::int32_t { TL = 0, T, TR, L, Ctr, R, BL, B, BR };

}  // namespace tabulon
