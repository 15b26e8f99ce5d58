/*
 * Feeds raw vertex and segment arrays to GeomFromEscherPath and compares the resulting geometry as
 * one line of text. Array builds the bytes with their six-byte header, and Describe turns the
 * geometry back into a string, so a case needs just bytes, a box and the text expected. A case
 * without segments joins its vertices by straight lines, and a default box gives a path of 21600
 * by 21600.
 */
#include "engine/drawing/escher_path_geom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// An array property with its header: count, count allocated, element size.
std::vector<std::uint8_t> Array(std::uint16_t elementSize, const std::vector<std::int32_t>& values,
                                std::size_t valueSize) {
  // An element is a whole point, so the count is total bytes over element size. The marker 0xFFF0
  // stands for four-byte elements: eight 2-byte values give 16 / 4 = 4 points.
  const std::size_t count = values.size() * valueSize / (elementSize == 0xFFF0 ? 4 : elementSize);
  std::vector<std::uint8_t> b = {
      static_cast<std::uint8_t>(count),       static_cast<std::uint8_t>(count >> 8),
      static_cast<std::uint8_t>(count),       static_cast<std::uint8_t>(count >> 8),
      static_cast<std::uint8_t>(elementSize), static_cast<std::uint8_t>(elementSize >> 8)};
  for (const std::int32_t v : values)
    for (std::size_t i = 0; i < valueSize; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// Writes each path as its size, its nofill and noline marks, then one letter per action with its
// coordinates. An action matched by none of the casts, such as a close, leaves just its letter.
std::string Describe(const TShapeGeomPtr& geom) {
  if (geom == nullptr) return "none";
  std::string text;
  // Plain numbers are nameless guides that write as their value.
  const auto number = [](const TShapeGuidePtr& g) { return rtl::Utf16ToUtf8(g->NameOrValue()); };
  for (std::int32_t p = 0; p < geom->PathList().Count(); ++p) {
    const TShapePath& path = geom->PathList().Item(p);
    text += std::to_string(path.W) + "x" + std::to_string(path.H);
    if (path.Fill == TPathFillMode::None) text += " nofill";
    if (!path.Stroke) text += " noline";
    for (const auto& action : path.Actions) {
      // Indexed by the action's Kind, so the letters must stay in the order of the Kind values.
      static const char* const kNames[] = {"Z", "M", "L", "A", "C", "Q"};
      text += std::string(" ") + kNames[action->Kind];
      if (const auto* m = dynamic_cast<const TShapeActionMoveTo*>(action.get()))
        text += number(m->Pt.X) + "," + number(m->Pt.Y);
      if (const auto* l = dynamic_cast<const TShapeActionLineTo*>(action.get()))
        text += number(l->Pt.X) + "," + number(l->Pt.Y);
      if (const auto* c = dynamic_cast<const TShapeActionBezierTo*>(action.get()))
        for (const TShapePoint& pt : c->Points) text += number(pt.X) + "," + number(pt.Y) + ";";
    }
  }
  return text;
}

TEST(EscherPathGeom, VerticesAndSegmentsBecomeThePath) {
  const std::vector<std::int32_t> square16 = {0, 0, 10, 0, 10, 10, 0, 10};
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Vertices;
    std::vector<std::uint8_t> Segments;
    TEscherGeoBox Box;
    std::string Want;
  };
  // Segment words read as 0x4000 move, 0x0003 three lines, 0x2001 one curve, 0x6001 close and
  // 0x8000 end. In the arc case the move takes vertex 0, 0xA302 skips vertices 1 and 2, and the
  // line word 0x0000 still draws one line, to vertex 3 at 0,10. In the box case 110,220 less the
  // corner 100,200 gives 10,20. The last case promises nine points but holds eight bytes, so two
  // are read.
  const TCase cases[] = {
      {"16-bit points, move, lines, close, end",
       Array(0xFFF0, square16, 2),
       Array(2, {0x4000, 0x0003, 0x6001, 0x8000}, 2),
       {},
       "21600x21600 M0,0 L10,0 L10,10 L0,10 Z"},
      {"32-bit points measured from the box's corner",
       Array(8, {110, 220, 130, 260}, 4),
       {},
       {100, 200, 150, 300},
       "50x100 M10,20 L30,60"},
      {"a path that starts with lines starts at the first point",
       Array(4, square16, 2),
       Array(2, {0x0003}, 2),
       {},
       "21600x21600 M0,0 L10,0 L10,10"},
      {"curves take three points each",
       Array(4, {0, 0, 1, 1, 2, 2, 3, 3}, 2),
       Array(2, {0x4000, 0x2001}, 2),
       {},
       "21600x21600 M0,0 C1,1;2,2;3,3;"},
      {"no fill and no line escapes",
       Array(4, square16, 2),
       Array(2, {0xAA00, 0xAB00, 0x4000, 0x0001}, 2),
       {},
       "21600x21600 nofill noline M0,0 L10,0"},
      {"an arc escape is left out with its vertices",
       Array(4, square16, 2),
       Array(2, {0x4000, 0xA302, 0x0000}, 2),
       {},
       "21600x21600 M0,0 L0,10"},
      {"a vertex naming a formula", Array(4, {0, 0, 0x8001, 0}, 2), {}, {}, "none"},
      {"a single vertex", Array(4, {5, 5}, 2), {}, {}, "none"},
      {"an empty box", Array(4, square16, 2), {}, {0, 0, 0, 10}, "none"},
      {"a header that promises more than there is",
       {9, 0, 9, 0, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0},
       {},
       {},
       "21600x21600 M1,2 L3,4"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Describe(GeomFromEscherPath(c.Vertices, c.Segments, c.Box)), c.Want) << c.Name;
}

}  // namespace
}  // namespace tabulon
