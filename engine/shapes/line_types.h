#pragma once
// Line ends, dashes and joins of the shape model, and the small enumerations that go with them.
#include <cstdint>

#include "engine/core/nullable.h"

namespace tabulon {

enum class TLineDashing : std::int32_t {
  Solid = 0,
  DashSys,
  DotSys,
  DashDotSys,
  DashDotDotSys,
  DotGEL,
  DashGEL,
  LongDashGEL,
  DashDotGEL,
  LongDashDotGEL,
  LongDashDotDotGEL = 10
};

enum class TLineJoin : std::int32_t { Bevel = 0, Miter = 1, Round = 2 };

// DrawingML "none", "triangle", "stealth", "diamond", "oval", "arrow".
enum class TArrowStyle : std::int32_t { None = 0, Triangle, Stealth, Diamond, Oval, Open };
// DrawingML "sm", "med", "lg".
enum class TArrowLen : std::int32_t { Short = 0, Medium, Long };
enum class TArrowWidth : std::int32_t { Narrow = 0, Medium, Wide };

enum class TCheckboxState : std::int32_t { Unchecked = 0, Checked, Mixed };

// The fillType property's values (solid, pattern, texture, picture, shades...).
enum class TFillType : std::int32_t {
  Solid = 0,
  Pattern,
  Texture,
  Picture,
  Shade,
  ShadeCenter,
  ShadeShape,
  ShadeScale,
  ShadeTitle,
  Background
};
// The black-and-white rendering modes.
enum class TBwMode : std::int32_t {
  Color = 0,
  Automatic,
  GrayScale,
  LightGrayScale,
  InverseGray,
  GrayOutline,
  BlackTextLine,
  HighContrast,
  Black,
  White,
  DontShow
};

struct TLineArrow {
  TArrowStyle Style = TArrowStyle::None;
  TArrowLen Len = TArrowLen::Short;
  TArrowWidth Width = TArrowWidth::Narrow;

  static TLineArrow Create(TArrowStyle style, TArrowLen len, TArrowWidth width) {
    return {style, len, width};
  }
  // No arrow, medium length, medium width.
  static TLineArrow GetNone() { return {TArrowStyle::None, TArrowLen::Medium, TArrowWidth::Medium}; }
  std::int32_t GetHashCode() const;
  // Style, then length, then width.
  std::int32_t CompareTo(const TLineArrow& other) const;
  friend bool operator==(const TLineArrow& a, const TLineArrow& b) {
    return a.Style == b.Style && a.Len == b.Len && a.Width == b.Width;
  }
};

using TLineDashingNullable = Nullable<TLineDashing>;
using TLineJoinNullable = Nullable<TLineJoin>;
using TLineArrowNullable = Nullable<TLineArrow>;

}  // namespace tabulon
