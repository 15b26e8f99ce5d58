/*
 * Keeps coordinates within the drawable range and pads Bézier point lists. The results read
 * differently by overload: for a point, true means a value was clamped; for a rectangle, true
 * means nothing of it is drawable and it was left unchanged.
 */
#include "engine/graphics/range_guard.h"

namespace tabulon {

namespace {
constexpr double L = PointOutside::Limit;

bool Clamp(double& v) {
  if (v > L) {
    v = L;
    return true;
  }
  if (v < -L) {
    v = -L;
    return true;
  }
  return false;
}
}  // namespace

bool PointOutside::Check(double& x, double& y) {
  // Both calls finish before the || below, so a clamped x cannot short-circuit the clamp of y.
  const bool cx = Clamp(x);
  const bool cy = Clamp(y);
  return cx || cy;
}

bool PointOutside::Check(TUIPointF& point) { return Check(point.X, point.Y); }

bool PointOutside::CheckOnly(double x, double y) { return x > L || x < -L || y > L || y < -L; }

bool PointOutside::Check(TUIRectangle& rect) {
  double left = rect.Left, top = rect.Top, right = rect.Right(), bottom = rect.Bottom();
  if (right < -L || bottom < -L || left > L || top > L) return true;
  if (left < -L) left = -L;
  if (top < -L) top = -L;
  if (right > L) right = L;
  if (bottom > L) bottom = L;
  rect = TUIRectangle::FromLTRB(left, top, right, bottom);
  return false;
}

bool PointOutside::Check(double& x, double& y, double& width, double& height) {
  const double right = x + width;
  const double bottom = y + height;
  if (right < -L || bottom < -L || x > L || y > L) return true;
  if (x < -L) {
    x = -L;
    // Measured from the right edge taken before x moved: x -4000010 with width 30 becomes x
    // -4000000 with width 20.
    width = right - x;
  }
  if (y < -L) {
    y = -L;
    height = bottom - y;
  }
  if (right > L) width = L - x;
  if (bottom > L) height = L - y;
  return false;
}

std::vector<TUIPointF> BezierUtil::CalcPoints(std::span<const TUIPointF> points) {
  const std::size_t n = points.size();
  std::vector<TUIPointF> result(points.begin(), points.end());
  if (n == 0) return result;
  if (n >= 4 && (n - 4) % 3 == 0) return result;
  // Rounds up to the next whole chain: 5 or 6 points give 7, and 8 points give (3 / 3) * 3 + 7 =
  // 10.
  const std::size_t length = n <= 4 ? 4 : ((n - 5) / 3) * 3 + 7;
  result.resize(length, points.back());
  return result;
}

}  // namespace tabulon
