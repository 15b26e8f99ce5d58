/*
 * Checks how coordinates are held within plus or minus 4,000,000 and how a list of points is
 * filled up to a whole Bezier chain. The Check overloads change their arguments in place, and
 * their answer means different things: for a point, true says it was clamped; for a rectangle,
 * true says it lies wholly outside and was left alone.
 */
#include "engine/graphics/range_guard.h"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

TEST(PointOutside, ClampsPointsBeyondTheLimitOnly) {
  TUIPointF p = TUIPointF::Create(5000000, -5000000);
  EXPECT_TRUE(PointOutside::Check(p));
  EXPECT_EQ(p, TUIPointF::Create(4000000, -4000000));

  // The limit itself is in range: 4,000,000 passes unchanged, while one unit more counts as
  // outside.
  double x = 4000000, y = 0;
  EXPECT_FALSE(PointOutside::Check(x, y));
  EXPECT_EQ(x, 4000000);

  EXPECT_TRUE(PointOutside::CheckOnly(0, -4000001));
  EXPECT_FALSE(PointOutside::CheckOnly(-4000000, 4000000));
}

TEST(PointOutside, RectangleKeepsTheEdgeThatIsInRange) {
  // The edges are clamped, not the width: left goes from -5,000,000 to -4,000,000, right stays at
  // -3,000,000, and the width shrinks to 1,000,000.
  TUIRectangle r = TUIRectangle::Create(-5000000, 0, 2000000, 10);
  EXPECT_FALSE(PointOutside::Check(r));
  EXPECT_EQ(r, TUIRectangle::Create(-4000000, 0, 1000000, 10));

  for (const TUIRectangle& outside : {TUIRectangle::Create(-9000000, 0, 1000, 10),  // right below -L
                                      TUIRectangle::Create(4000001, 0, 10, 10),     // left above L
                                      TUIRectangle::Create(0, -9000000, 10, 10),    // bottom below -L
                                      TUIRectangle::Create(0, 4500000, 10, 10)}) {  // top above L
    TUIRectangle copy = outside;
    EXPECT_TRUE(PointOutside::Check(copy));
    EXPECT_EQ(copy, outside);
  }
}

TEST(PointOutside, FourValuesClampWidthAndHeight) {
  double x = 0, y = 0, w = 5000000, h = 10;
  EXPECT_FALSE(PointOutside::Check(x, y, w, h));
  EXPECT_EQ(w, 4000000);
  EXPECT_EQ(h, 10);

  x = -5000000, y = -4500000, w = 2000000, h = 9000000;
  EXPECT_FALSE(PointOutside::Check(x, y, w, h));
  EXPECT_EQ(x, -4000000);
  EXPECT_EQ(w, 1000000);  // the right edge stays at -3,000,000
  EXPECT_EQ(y, -4000000);
  EXPECT_EQ(h, 8000000);  // the bottom edge 4,500,000 is clamped to 4,000,000

  x = 4000001, y = 0, w = 1, h = 1;
  EXPECT_TRUE(PointOutside::Check(x, y, w, h));
  EXPECT_EQ(x, 4000001);
}

// A chain has one start point plus three per curve, so valid sizes are 3k + 1. Five points become
// seven by repeating the last one twice, a single point becomes four, and an empty list stays
// empty.
TEST(BezierUtil, PadsToAWholeChainWithTheLastPoint) {
  struct Case {
    std::size_t in, out;
  };
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 4}, Case{4, 4}, Case{5, 7}, Case{6, 7}, Case{7, 7},
                       Case{8, 10}, Case{10, 10}, Case{11, 13}}) {
    std::vector<TUIPointF> points;
    for (std::size_t i = 0; i < c.in; ++i) points.push_back(TUIPointF::Create(static_cast<double>(i), 1));
    const std::vector<TUIPointF> result = BezierUtil::CalcPoints(points);
    // Has to stop the test on a wrong size: for an empty input, c.in - 1 wraps around, which is
    // harmless just as long as the loop below has nothing to visit.
    ASSERT_EQ(result.size(), c.out) << c.in;
    for (std::size_t i = 0; i < result.size(); ++i)
      EXPECT_EQ(result[i], points[std::min(i, c.in - 1)]) << c.in << " at " << i;
  }
}

}  // namespace
}  // namespace tabulon
