#pragma once
// Geometry values and the small enumerations of the graphics objects.
#include <cstdint>
#include <vector>

#include "engine/core/nullable.h"
#include "engine/core/root_object.h"
#include "engine/graphics/ui_color.h"

namespace tabulon {

// Left, top, width, height; right and bottom are derived. Width and height may be negative.
struct TUIRectangle {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;

  static TUIRectangle Create() { return {}; }
  static TUIRectangle Create(double left, double top, double width, double height) {
    return {left, top, width, height};
  }
  // No reordering: a right left of left keeps a negative width.
  static TUIRectangle FromLTRB(double left, double top, double right, double bottom) {
    return {left, top, right - left, bottom - top};
  }
  static TUIRectangle Empty() { return {}; }
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  // Same area with a width and height of 0 or more.
  void MakePositive() {
    if (Width < 0) {
      Left += Width;
      Width = -Width;
    }
    if (Height < 0) {
      Top += Height;
      Height = -Height;
    }
  }
  friend bool operator==(const TUIRectangle&, const TUIRectangle&) = default;
};

struct TUISize {
  double Width = 0;
  double Height = 0;
  static TUISize Create() { return {}; }
  static TUISize Create(double width, double height) { return {width, height}; }
  friend bool operator==(const TUISize&, const TUISize&) = default;
};
using TUISizeNullable = Nullable<TUISize>;

struct TUIPointF {
  double X = 0;
  double Y = 0;
  static TUIPointF Create(double x, double y) { return {x, y}; }
  friend bool operator==(const TUIPointF&, const TUIPointF&) = default;
};

struct TUIGradientStop {
  double Position = 0;
  TUIColor Color;
  static TUIGradientStop Create(TUIColor color, double position) { return {position, color}; }
};

// A fixed number of gradient stops.
class TUIColorBlend : public TTabulonObject {
 public:
  // Every stop at position 0 with colour value 0 (transparent black).
  explicit TUIColorBlend(std::int32_t count);
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // An index outside the stops raises the range error.
  const TUIGradientStop& Items(std::int32_t index) const;
  void SetItems(std::int32_t index, const TUIGradientStop& value);

 private:
  std::vector<TUIGradientStop> items_;
};

// Bit 0 bold, bit 1 italic; a set of them travels as one byte.
enum class TUIFontStyle : std::uint8_t { Bold = 0, Italic = 1 };
using TUIFontStyleSet = std::uint8_t;
inline constexpr TUIFontStyleSet kUIFontBold = 1;
inline constexpr TUIFontStyleSet kUIFontItalic = 2;

// 5 is a custom dash; it and everything above draws solid.
enum class TUIDashStyle : std::uint8_t {
  Solid = 0,
  Dash = 1,
  Dot = 2,
  DashDot = 3,
  DashDotDot = 4,
  Custom = 5
};

enum class TUIHatchStyle : std::uint8_t {
  Horizontal = 0,
  Vertical = 1,
  ForwardDiagonal = 2,
  BackwardDiagonal = 3,
  Cross = 4,
  DiagonalCross = 5,
  Percent05 = 6,
  Percent10 = 7,
  Percent20 = 8,
  Percent25 = 9,
  Percent30 = 10,
  Percent40 = 11,
  Percent50 = 12,
  Percent60 = 13,
  Percent70 = 14,
  Percent75 = 15,
  Percent80 = 16,
  Percent90 = 17,
  LightDownwardDiagonal = 18,
  LightUpwardDiagonal = 19,
  DarkDownwardDiagonal = 20,
  DarkUpwardDiagonal = 21,
  WideDownwardDiagonal = 22,
  WideUpwardDiagonal = 23,
  LightVertical = 24,
  LightHorizontal = 25,
  NarrowVertical = 26,
  NarrowHorizontal = 27,
  DarkVertical = 28,
  DarkHorizontal = 29,
  SmallGrid = 48,
  SmallCheckerBoard = 49,
};

// 0 no underline; when drawn, 2 is single and every other value double.
enum class TUIUnderline : std::uint8_t { None = 0, Double = 1, Single = 2 };
enum class TUIStrikeout : std::uint8_t { None = 0, Single = 1 };
struct TUITextDecoration {
  TUIUnderline Underline = TUIUnderline::None;
  TUIStrikeout Strikeout = TUIStrikeout::None;
};

using TUIInterpolationMode = std::int32_t;
using TUISmoothingMode = std::int32_t;
inline TUIInterpolationMode TUIInterpolationMode_TabulonDefault() { return 7; }
inline TUISmoothingMode TUISmoothingMode_TabulonDefault() { return 4; }

}  // namespace tabulon
