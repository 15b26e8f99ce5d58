/*
 * Decodes a freeform's binary vertex and segment arrays into a geometry with a single path.
 * GeomFromEscherPath reads both arrays, bounded by the bytes really present, and then plays the
 * commands on a TPathBuilder. The builder hands out vertices in order through one cursor, so each
 * command has to take or skip exactly the vertices that belong to it, or everything after it is
 * drawn from the wrong points. Take() moves the path out and therefore comes last.
 */
#include "engine/drawing/escher_path_geom.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/drawing/escher_bytes.h"

namespace tabulon {

namespace {

// The array header has the element count at offset 0 and the element size at offset 4; the word at
// offset 2 is not read here.
constexpr std::size_t kArrayHeader = 6;

// The kinds of a segment command, in its top three bits.
enum TSegmentKind : std::uint16_t {
  kLineTo = 0,
  kCurveTo = 1,
  kMoveTo = 2,
  kClose = 3,
  kEnd = 4,
  kEscape = 5,
  kClientEscape = 6
};
// Escape codes, found in bits 8 to 12 of a command.
constexpr std::uint16_t kEscapeNoFill = 10;
constexpr std::uint16_t kEscapeNoLine = 11;

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) { return escher::GetU16(b, at); }

std::int32_t Long(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(escher::GetU32(b, at));
}

// The element size of an array header: 0xFFF0 stands for 4 bytes.
std::size_t ElementSize(std::span<const std::uint8_t> array) {
  // Reads up to offset 5, so callers first check that the array holds a whole header.
  const std::uint16_t size = Word(array, 4);
  return size == 0xFFF0 ? 4 : size;
}

// Null when a vertex names a formula (a 16-bit coordinate with its top bit set), which the binary
// geometry's guides would have to resolve.
std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> Vertices(
    std::span<const std::uint8_t> array) {
  // An array too short for its header gives an empty list rather than null; the caller turns both
  // into a null geometry.
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  if (array.size() < kArrayHeader) return points;
  const std::size_t size = ElementSize(array);
  // Also keeps the division below from dividing by zero.
  if (size != 4 && size != 8) return std::nullopt;
  // The stated count is limited to the elements that fit: 26 bytes with 4-byte elements hold 5
  // vertices, even if the header says 9.
  const std::size_t count = std::min<std::size_t>(Word(array, 0), (array.size() - kArrayHeader) / size);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kArrayHeader + i * size;
    if (size == 8) {
      points.emplace_back(Long(array, at), Long(array, at + 4));
      continue;
    }
    const std::uint16_t x = Word(array, at);
    const std::uint16_t y = Word(array, at + 2);
    if ((x & 0x8000) != 0 || (y & 0x8000) != 0) return std::nullopt;
    points.emplace_back(x, y);
  }
  return points;
}

// Commands are 16-bit words. A missing array or another element size gives an empty list, which
// the caller draws as one open line through the vertices.
std::vector<std::uint16_t> Segments(std::span<const std::uint8_t> array) {
  std::vector<std::uint16_t> segments;
  if (array.size() < kArrayHeader || ElementSize(array) != 2) return segments;
  const std::size_t count = std::min<std::size_t>(Word(array, 0), (array.size() - kArrayHeader) / 2);
  for (std::size_t i = 0; i < count; ++i) segments.push_back(Word(array, kArrayHeader + 2 * i));
  return segments;
}

// An unnamed guide that holds a constant, the form in which a path point takes its coordinates.
TShapeGuidePtr Number(std::int32_t value) { return TShapeGuide::Create(u"", TShapeVal::Create(value)); }

// Turns drawing commands into path actions. next_ is the first vertex not yet used, and started_
// tells whether a figure is open, so that a line after a close begins a new one.
class TPathBuilder {
 public:
  TPathBuilder(std::vector<std::pair<std::int32_t, std::int32_t>> points, const TEscherGeoBox& box)
      : points_(std::move(points)), box_(box), path_(std::make_unique<TShapePath>()) {
    path_->Stroke = true;
    path_->ExtrusionOk = true;
    // The path's size is the box's size, matching Point(), which measures from the box's corner:
    // in a box from 100 to 1100, W is 1000 and x = 600 becomes 500.
    path_->W = box.Right - box.Left;
    path_->H = box.Bottom - box.Top;
  }

  bool HasPoints(std::size_t n) const { return next_ + n <= points_.size(); }
  // Stops at the end of the list, which keeps next_ from passing points_.size().
  void Skip(std::size_t n) { next_ = std::min(points_.size(), next_ + n); }

  void MoveTo() {
    auto a = std::make_unique<TShapeActionMoveTo>();
    a->Pt = Point();
    Add(std::move(a));
    started_ = true;
  }
  void LineTo() {
    // A path that starts with a line starts at its first point.
    if (!started_) return MoveTo();
    auto a = std::make_unique<TShapeActionLineTo>();
    a->Pt = Point();
    Add(std::move(a));
  }
  void CurveTo() {
    if (!started_) MoveTo();
    auto a = std::make_unique<TShapeActionCubicBezierTo>();
    for (int i = 0; i < 3; ++i) a->Points.push_back(Point());
    Add(std::move(a));
  }
  // Closing twice adds one action only. After it, the next LineTo becomes a MoveTo and spends its
  // vertex on the new start.
  void Close() {
    if (started_) Add(std::make_unique<TShapeActionClose>());
    started_ = false;
  }
  // Fill and stroke belong to the whole path, so these two also affect figures drawn before the
  // command.
  void NoFill() { path_->Fill = TPathFillMode::None; }
  void NoLine() { path_->Stroke = false; }

  std::size_t Drawn() const { return drawn_; }
  std::unique_ptr<TShapePath> Take() { return std::move(path_); }

 private:
  TShapePoint Point() {
    const auto& [x, y] = points_[next_++];
    ++drawn_;
    return TShapePoint{Number(x - box_.Left), Number(y - box_.Top)};
  }
  void Add(std::unique_ptr<TShapeAction> action) { path_->Actions.push_back(std::move(action)); }

  std::vector<std::pair<std::int32_t, std::int32_t>> points_;
  TEscherGeoBox box_;
  std::unique_ptr<TShapePath> path_;
  std::size_t next_ = 0;
  // Counts points, not actions: a curve adds three.
  std::size_t drawn_ = 0;
  bool started_ = false;
};

}  // namespace

TShapeGeomPtr GeomFromEscherPath(std::span<const std::uint8_t> vertices,
                                 std::span<const std::uint8_t> segments, const TEscherGeoBox& box) {
  std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> points = Vertices(vertices);
  // An empty or reversed box is refused, since it would give the path a width or height that is
  // not positive.
  if (!points || points->size() < 2 || box.Right <= box.Left || box.Bottom <= box.Top) return nullptr;
  TPathBuilder path(std::move(*points), box);
  const std::vector<std::uint16_t> commands = Segments(segments);
  if (commands.empty()) {
    path.MoveTo();
    while (path.HasPoints(1)) path.LineTo();
  }
  for (const std::uint16_t command : commands) {
    // The top three bits are the kind and the rest a count: 0x2002 is kind 1 with count 2, two
    // curves that use six vertices.
    const auto kind = static_cast<TSegmentKind>(command >> 13);
    // A count of 0 draws one segment.
    const std::size_t count = std::max<std::size_t>(command & 0x1FFF, 1);
    switch (kind) {
      case kMoveTo:
        if (path.HasPoints(1)) path.MoveTo();
        break;
      case kLineTo:
        for (std::size_t i = 0; i < count && path.HasPoints(1); ++i) path.LineTo();
        break;
      case kCurveTo:
        for (std::size_t i = 0; i < count && path.HasPoints(3); ++i) path.CurveTo();
        break;
      case kClose:
        path.Close();
        break;
      // Draws nothing, and the loop goes on: commands after an end still add to the same path.
      case kEnd:
        break;
      case kEscape: {
        // The code is in bits 8 to 12 and the number of vertices in the low byte: 0xAA00 is kind
        // 5, code 10, with no vertices to skip.
        const std::uint16_t code = (command >> 8) & 0x1F;
        if (code == kEscapeNoFill) path.NoFill();
        if (code == kEscapeNoLine) path.NoLine();
        // Other escapes (arcs and the like) are left out with their vertices.
        path.Skip(command & 0xFF);
        break;
      }
      case kClientEscape:
        path.Skip(command & 0xFF);
        break;
      default:
        break;
    }
  }
  // The vertex array may have been long enough and still leave nothing to draw, as when escapes
  // skip its points.
  if (path.Drawn() < 2) return nullptr;
  TShapeGeomPtr geom = TShapeGeom_Create(u"");
  geom->PathList().Add(path.Take());
  return geom;
}

}  // namespace tabulon
