#pragma once
// Guards every coordinate on its way to the drawing library: values far outside any page are
// clamped (or the drawing step skipped), and Bézier point lists are padded to a whole chain.
#include <span>
#include <vector>

#include "engine/graphics/ui_types.h"

namespace tabulon {

struct PointOutside {
  // The drawable range on both axes is [-Limit, Limit]; only values strictly beyond it are outside.
  static constexpr double Limit = 4000000.0;

  // Clamps; true when either value changed.
  static bool Check(double& x, double& y);
  static bool Check(TUIPointF& point);
  // True when either value lies outside; nothing changes.
  static bool CheckOnly(double x, double y);
  // True when the rectangle lies wholly outside (it is then left as it was); otherwise its edges
  // are clamped and the result is false.
  static bool Check(TUIRectangle& rect);
  static bool Check(double& x, double& y, double& width, double& height);
};

struct BezierUtil {
  // The points followed by copies of the last one up to the next length 1 + 3k (k >= 1); empty
  // for no points.
  static std::vector<TUIPointF> CalcPoints(std::span<const TUIPointF> points);
};

}  // namespace tabulon
