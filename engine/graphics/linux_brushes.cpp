/*
 * Paints the current cairo path with a hatch tile, a repeated picture or a gradient, and strokes
 * its outline in a plain colour. The caller builds the path in cr first and then calls DrawPath.
 * Hatch and texture brushes make their repeating pattern in the constructor, and DrawPath fits its
 * matrix to the current transformation before DrawWithMode uses it. Gradient brushes keep their
 * stops in a TLinuxGradientBlend and build the cairo gradient on the first draw that needs it;
 * setters that change its colours or centre release it, so the next draw builds it anew.
 */
#include "engine/graphics/linux_brushes.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <numbers>

#include "engine/graphics/linux_image.h"

namespace tabulon {

namespace {

// Hatch tiles are drawn this many times finer than a device pixel, so the half-pixel marks of the
// light patterns come out as the partial coverage they are.
constexpr int kHatchOversample = 8;

void SetColor(cairo_t* cr, TUIColor c) {
  // An empty colour becomes a fully transparent source, so drawing goes on without leaving a mark.
  // cairo expects components from 0 to 1 that are not premultiplied.
  if (c.IsEmpty()) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_rgba(cr, c.Rd(), c.Gd(), c.Bd(), c.A() / 255.0);
  }
}

bool Fills(TPathDrawingMode m) { return m != TPathDrawingMode::Stroke; }
bool Strokes(TPathDrawingMode m) {
  return m == TPathDrawingMode::Stroke || m == TPathDrawingMode::FillStroke ||
         m == TPathDrawingMode::EOFillStroke;
}
bool EvenOdd(TPathDrawingMode m) {
  return m == TPathDrawingMode::EOFill || m == TPathDrawingMode::EOFillStroke;
}

// Fills with the current source (when the mode fills) and strokes in the stroke colour (when it
// strokes); the path is consumed.
void DrawWithMode(cairo_t* cr, TPathDrawingMode mode, TUIColor strokeColor) {
  // The fill comes first so that the outline lies on top of it, and because it needs the source
  // the caller has set, which SetColor replaces below.
  if (Fills(mode)) {
    cairo_set_fill_rule(cr, EvenOdd(mode) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // cairo_fill clears the path, so the preserving call is needed when a stroke is still to come.
    if (Strokes(mode)) {
      cairo_fill_preserve(cr);
    } else {
      cairo_fill(cr);
    }
  }
  if (Strokes(mode)) {
    // The stroke colour stays set in cr afterwards; the hatch and texture brushes undo that with
    // cairo_restore.
    SetColor(cr, strokeColor);
    cairo_stroke(cr);
  }
}

// ---- Hatch tiles, in the tile's own N x N space.
using TileRoutine = void (*)(cairo_t*);

void Squares(cairo_t* cr, std::initializer_list<std::pair<double, double>> at, double side = 0.5) {
  // A tile unit is one device pixel, so a square with the default side covers a quarter of a
  // pixel.
  for (auto [x, y] : at) cairo_rectangle(cr, x, y, side, side);
  cairo_fill(cr);
}

void Segments(cairo_t* cr, double width, std::initializer_list<std::array<double, 4>> lines) {
  cairo_set_line_width(cr, width);
  for (const auto& l : lines) {
    cairo_new_path(cr);
    cairo_move_to(cr, l[0], l[1]);
    cairo_line_to(cr, l[2], l[3]);
    cairo_stroke(cr);
  }
}

void Bands(cairo_t* cr, std::initializer_list<std::array<double, 4>> rects) {
  // The rectangles form one path under cairo's default winding rule, so where they overlap, as in
  // the corner of SmallGrid, the colour is laid once. Separate fills would make a translucent
  // colour denser there.
  for (const auto& r : rects) cairo_rectangle(cr, r[0], r[1], r[2], r[3]);
  cairo_fill(cr);
}

void DownwardLines(cairo_t* cr, double w) {
  // These are the lines x + y = 0, 4 and 8 in a tile of side 4. The middle one crosses the tile;
  // the others touch its corners, where their width adds the pieces that make repeated tiles join.
  Segments(cr, w, {{-8, 8, 4, -4}, {-4, 8, 8, -4}, {0, 8, 12, -4}});
}
// The mirrored set: y = x through the tile, with y = x + 4 and y = x - 4 at its corners.
void UpwardLines(cairo_t* cr, double w) { Segments(cr, w, {{-4, -4, 8, 8}, {-8, -4, 4, 8}, {0, -4, 12, 8}}); }
void Percent70(cairo_t* cr) {
  // The squares of 0.6 reach 2.1 in a tile of side 2; the constructor's clip cuts off the excess.
  Bands(cr, {{0.5, 0, 1.5, 0.5},
             {0.5, 1, 1.5, 0.5},
             {0, 0.5, 1, 0.5},
             {0, 1.5, 1, 0.5},
             {1.5, 0.5, 0.6, 0.6},
             {1.5, 1.5, 0.6, 0.6}});
}

// size is the side of the square tile in device pixels. draw works in that space with the
// foreground already set as source, and may go past the edges because a clip is in place.
struct TileEntry {
  TUIHatchStyle style;
  double size;
  TileRoutine draw;
};

// The patterns of squares come near the share in their style's name: Percent25 has four squares of
// 0.25 in an area of 4, which is 25%, and Percent05 has the same four in 16, about 6%.
const TileEntry kTiles[] = {
    {TUIHatchStyle::Percent05, 4,
     [](cairo_t* cr) {
       Squares(cr, {{0, 0}, {2, 1}, {0, 2}, {2, 3}});
     }},
    {TUIHatchStyle::Percent10, 2,
     [](cairo_t* cr) {
       Squares(cr, {{0, 0}, {1, 1}});
     }},
    {TUIHatchStyle::Percent25, 2,
     [](cairo_t* cr) {
       Squares(cr, {{0, 0}, {1, 0.5}, {0, 1}, {1, 1.5}});
     }},
    {TUIHatchStyle::Percent50, 1,
     [](cairo_t* cr) {
       Squares(cr, {{0, 0}, {0.5, 0.5}});
     }},
    {TUIHatchStyle::Percent60, 4,
     [](cairo_t* cr) {
       UpwardLines(cr, 0.5);
       Segments(cr, 0.5, {{-4, 8, 8, -4}});
     }},
    {TUIHatchStyle::Percent70, 2, Percent70},
    {TUIHatchStyle::Percent75, 2, Percent70},
    {TUIHatchStyle::LightDownwardDiagonal, 4, [](cairo_t* cr) { DownwardLines(cr, 0.5); }},
    {TUIHatchStyle::LightUpwardDiagonal, 4, [](cairo_t* cr) { UpwardLines(cr, 0.5); }},
    {TUIHatchStyle::DarkDownwardDiagonal, 4, [](cairo_t* cr) { DownwardLines(cr, 1.5); }},
    {TUIHatchStyle::DarkUpwardDiagonal, 4, [](cairo_t* cr) { UpwardLines(cr, 1.5); }},
    {TUIHatchStyle::LightVertical, 4,
     [](cairo_t* cr) {
       // A length of 5 in a tile of 4 is trimmed by the clip.
       Bands(cr, {{0, 0, 1, 5}});
     }},
    {TUIHatchStyle::LightHorizontal, 4,
     [](cairo_t* cr) {
       Bands(cr, {{0, 0, 5, 1}});
     }},
    {TUIHatchStyle::DarkVertical, 4,
     [](cairo_t* cr) {
       Bands(cr, {{0, 0, 2, 5}});
     }},
    {TUIHatchStyle::DarkHorizontal, 4,
     [](cairo_t* cr) {
       Bands(cr, {{0, 0, 5, 2}});
     }},
    {TUIHatchStyle::SmallGrid, 4,
     [](cairo_t* cr) {
       Bands(cr, {{0, 0, 5, 1}, {0, 0, 1, 5}});
     }},
    {TUIHatchStyle::SmallCheckerBoard, 4,
     [](cairo_t* cr) {
       Bands(cr, {{0, 0, 2, 2}, {2, 2, 2, 2}});
     }},
};

const TileEntry* FindTile(TUIHatchStyle style) {
  // A style without an entry gives null, and the callers then use a side of 2.
  for (const TileEntry& e : kTiles) {
    if (e.style == style) return &e;
  }
  return nullptr;
}

cairo_matrix_t ToCairo(const TUIMatrix& m) {
  cairo_matrix_t r;
  // The six values are in cairo's order xx, yx, xy, yy, x0, y0, so the new x is m[0] * x + m[2] *
  // y + m[4].
  cairo_matrix_init(&r, m[0], m[1], m[2], m[3], m[4], m[5]);
  return r;
}

// Fills the path through a clip with a gradient, then puts the path back.
void PaintGradientInPath(cairo_t* cr, cairo_pattern_t* gradient) {
  // cairo_clip consumes the path, and cairo_save does not keep it, so a copy is needed for the
  // outline that may follow.
  cairo_path_t* copy = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  // Without a gradient nothing is painted, but the path still comes back.
  if (gradient != nullptr) {
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, copy);
  cairo_path_destroy(copy);
}

void DrawGradientPath(cairo_t* cr, TPathDrawingMode mode, TUIColor strokeColor, cairo_pattern_t* gradient) {
  // EOFillStroke passes both tests: the gradient is painted first, then the outline follows the
  // path that PaintGradientInPath put back.
  if (mode == TPathDrawingMode::EOFill || mode == TPathDrawingMode::EOFillStroke)
    PaintGradientInPath(cr, gradient);
  if (mode == TPathDrawingMode::Stroke || mode == TPathDrawingMode::EOFillStroke)
    DrawWithMode(cr, TPathDrawingMode::Stroke, strokeColor);
}

cairo_pattern_t* AddStops(cairo_pattern_t* p, const TLinuxGradientBlend& blend) {
  for (std::size_t i = 0; i < blend.Positions.size(); ++i) {
    // Each stop has four floats, red, green, blue and alpha, so stop 2 starts at index 8.
    // Components must hold four times as many values as Positions.
    const float* c = &blend.Components[4 * i];
    cairo_pattern_add_color_stop_rgba(p, blend.Positions[i], c[0], c[1], c[2], c[3]);
  }
  // Padding continues the end colours past the first and last stop, so a shape larger than the
  // gradient is still covered.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return p;
}

}  // namespace

// ---- Ramp
void TLinuxGradientBlend::SetColorComponent(std::size_t start, TUIColor color) {
  // start is an index into Components, four times the stop's number, and the vector must already
  // be long enough.
  Components[start] = static_cast<float>(color.Rd());
  Components[start + 1] = static_cast<float>(color.Gd());
  Components[start + 2] = static_cast<float>(color.Bd());
  Components[start + 3] = static_cast<float>(color.A() / 255.0);
}

TUIColor TLinuxGradientBlend::GetUIColor(std::size_t start) const {
  auto c = [&](std::size_t i) {
    // Rounding brings a byte back unchanged from its float form: a product just below 51 still
    // gives 51, where truncation would give 50.
    return static_cast<std::int32_t>(std::nearbyint(Components[start + i] * 255.0));
  };
  return TUIColor::FromArgb(c(3), c(0), c(1), c(2));
}

void TLinuxGradientBlend::Set2Colors(TUIColor first, TUIColor second) {
  Positions = {0.0f, 1.0f};
  // Sized before it is written: values 0 to 3 belong to the stop at 0, values 4 to 7 to the stop
  // at 1.
  Components.assign(8, 0.0f);
  SetColorComponent(0, first);
  SetColorComponent(4, second);
}

std::unique_ptr<TUIColorBlend> TLinuxGradientBlend::CreateInterpolationColors() const {
  auto blend = std::make_unique<TUIColorBlend>(static_cast<std::int32_t>(Positions.size()));
  for (std::size_t i = 0; i < Positions.size(); ++i) {
    blend->SetItems(static_cast<std::int32_t>(i), TUIGradientStop::Create(GetUIColor(4 * i), Positions[i]));
  }
  return blend;
}

void TLinuxGradientBlend::SetInterpolationColors(const TUIColorBlend& blend) {
  const auto n = static_cast<std::size_t>(blend.Count());
  // A blend without stops empties both vectors, and DrawPath then builds no gradient from them.
  Positions.assign(n, 0.0f);
  Components.assign(4 * n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const TUIGradientStop& stop = blend.Items(static_cast<std::int32_t>(i));
    SetColorComponent(4 * i, stop.Color);
    Positions[i] = static_cast<float>(stop.Position);
  }
}

// ---- Hatch
double TLinuxUIHatchBrush::TileSize(TUIHatchStyle style) {
  const TileEntry* e = FindTile(style);
  // The fallback equals the one in the constructor, so the size reported is the size drawn.
  return e != nullptr ? e->size : 2;
}

TLinuxUIHatchBrush::TLinuxUIHatchBrush(TUIHatchStyle style, TUIColor foreground, TUIColor background)
    : style_(style), foreground_(foreground), background_(background) {
  const TileEntry* e = FindTile(style);
  const double n = e != nullptr ? e->size : 2;
  // A tile of 4 gets 32 by 32 pixels. A new image surface is transparent, so a style without an
  // entry shows just the background.
  const int side = static_cast<int>(n * kHatchOversample);
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(tile);
  cairo_scale(cr, kHatchOversample, kHatchOversample);
  cairo_rectangle(cr, 0, 0, n, n);
  cairo_clip(cr);
  SetColor(cr, foreground);
  if (e != nullptr) e->draw(cr);
  cairo_destroy(cr);
  // The pattern takes its own reference to the surface, so the one from creation can be dropped
  // here.
  pattern_ = cairo_pattern_create_for_surface(tile);
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern_, CAIRO_FILTER_GOOD);
}

TLinuxUIHatchBrush::~TLinuxUIHatchBrush() { cairo_pattern_destroy(pattern_); }

void TLinuxUIHatchBrush::DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const {
  cairo_save(cr);
  if (!background_.IsEmpty()) {
    // Filling the background consumes the path, which the hatch needs again.
    cairo_path_t* copy = cairo_copy_path(cr);
    SetColor(cr, background_);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_append_path(cr, copy);
    cairo_path_destroy(copy);
  }
  // The tile sits in device space, whatever the current transformation.
  cairo_matrix_t ctm, fine, m;
  cairo_get_matrix(cr, &ctm);
  cairo_matrix_init_scale(&fine, kHatchOversample, kHatchOversample);
  // A pattern matrix leads from user space to pattern space: through ctm to device pixels, then
  // times 8 to tile pixels, so a tile of 32 pixels covers 4 device pixels. It is set on each draw
  // because the transformation may have changed.
  cairo_matrix_multiply(&m, &ctm, &fine);
  cairo_pattern_set_matrix(pattern_, &m);
  cairo_set_source(cr, pattern_);
  DrawWithMode(cr, mode, strokeColor);
  cairo_restore(cr);
}

// ---- Texture
TUIMatrix TLinuxUITextureBrush::PlacementMatrix(const TUIMatrix& a, const TUIMatrix& b) {
  const cairo_matrix_t ca = ToCairo(a), cb = ToCairo(b);
  cairo_matrix_t r;
  // cairo_matrix_multiply applies its first operand first, so a point goes through a and then b.
  cairo_matrix_multiply(&r, &ca, &cb);
  return {r.xx, r.yx, r.xy, r.yy, r.x0, r.y0};
}

TLinuxUITextureBrush::TLinuxUITextureBrush(const TUIImage& image, const TUIMatrix& transformElements,
                                           const TUIMatrix& secondMatrix)
    : elements_(transformElements), placement_(PlacementMatrix(transformElements, secondMatrix)) {
  // The pattern needs a cairo surface, so an image of another class is refused.
  const auto* own = dynamic_cast<const TLinuxUIImage*>(&image);
  if (own == nullptr) throw EInvalidCast();
  // The brush holds an image object of its own and does not depend on how long the caller's lives.
  image_ = own->Clone();
  tile_ = TUIRectangle::Create(0, 0, image_->Get_WidthInPoints(), image_->Get_HeightInPoints());
  pattern_ = cairo_pattern_create_for_surface(image_->Surface());
  cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_REPEAT);
}

TLinuxUITextureBrush::~TLinuxUITextureBrush() { cairo_pattern_destroy(pattern_); }

const TUIImage* TLinuxUITextureBrush::Get_Image() const { return image_.get(); }

void TLinuxUITextureBrush::DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const {
  cairo_matrix_t place = ToCairo(placement_);
  // placement_ leads from the tile to the device, and drawing needs the way back. With no inverse
  // or an empty tile nothing is drawn, but the path is still dropped, as after a normal draw, so
  // it cannot join the next shape.
  if (cairo_matrix_invert(&place) != CAIRO_STATUS_SUCCESS || tile_.Width <= 0 || tile_.Height <= 0) {
    cairo_new_path(cr);
    return;
  }
  cairo_save(cr);
  // User space -> device -> tile space (points) -> image pixels.
  cairo_matrix_t ctm, toPixels, step, m;
  cairo_get_matrix(cr, &ctm);
  // Pixels per point: a picture of 400 pixels over 300 points gives 4/3, so point 30 lands on
  // pixel 40.
  cairo_matrix_init_scale(&toPixels, image_->Get_Width() / tile_.Width, image_->Get_Height() / tile_.Height);
  cairo_matrix_multiply(&step, &ctm, &place);
  cairo_matrix_multiply(&m, &step, &toPixels);
  cairo_pattern_set_matrix(pattern_, &m);
  cairo_set_source(cr, pattern_);
  DrawWithMode(cr, mode, strokeColor);
  cairo_restore(cr);
}

// ---- Linear gradient
TLinuxUILinearGradientBrush::TLinuxUILinearGradientBrush(const TUIRectangle& rect, TUIColor color1,
                                                         TUIColor color2, double angle, bool)
    : rect_(rect), angle_(angle) {
  blend_.Set2Colors(color1, color2);
}

TLinuxUILinearGradientBrush::~TLinuxUILinearGradientBrush() { ReleaseGradient(); }

void TLinuxUILinearGradientBrush::ReleaseGradient() {
  if (gradient_ != nullptr) cairo_pattern_destroy(gradient_);
  gradient_ = nullptr;
}

TUITransformElements TLinuxUILinearGradientBrush::Get_TransformElements() const {
  const double phi = std::numbers::pi * (angle_ + 180) / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  const double cx = rect_.Left + rect_.Width / 2, cy = rect_.Top + rect_.Height / 2;
  // The offsets keep the rectangle's centre in place; the rotation alone would turn about the
  // origin. At angle 0 the added 180 degrees make a half turn: in a rectangle from 0 to 100, x = 0
  // goes to 100.
  return {c, -s, s, c, cx - (cx * c + cy * s), cy - (cx * (-s) + cy * c)};
}

const TUIColorBlend* TLinuxUILinearGradientBrush::Get_InterpolationColors() const {
  // Built on the first request and owned by the brush; the pointer holds until the colours are set
  // again.
  if (!cachedBlend_) cachedBlend_ = blend_.CreateInterpolationColors();
  return cachedBlend_.get();
}

void TLinuxUILinearGradientBrush::Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) {
  // Both objects derived from the stops are dropped first. A null value leaves the stops alone,
  // and later calls rebuild from them.
  cachedBlend_.reset();
  ReleaseGradient();
  if (value) blend_.SetInterpolationColors(*value);
}

void TLinuxUILinearGradientBrush::EndPoints(float& x1, float& y1, float& x2, float& y2) const {
  const double cx = (rect_.Left + rect_.Right()) / 2, cy = (rect_.Top + rect_.Bottom()) / 2;
  const double t = std::numbers::pi * angle_ / 180;
  auto turn = [&](double x, double y, float& ox, float& oy) {
    // The midpoints of the left and right sides are turned about the centre, so the line keeps the
    // rectangle's width as its length. For 100 by 50 at the origin and 90 degrees, (0, 25) becomes
    // (50, -25) and (100, 25) becomes (50, 75).
    const double dx = x - cx, dy = y - cy;
    ox = static_cast<float>(cx + dx * std::cos(t) - dy * std::sin(t));
    oy = static_cast<float>(cy + dx * std::sin(t) + dy * std::cos(t));
  };
  turn(rect_.Left, cy, x1, y1);
  turn(rect_.Right(), cy, x2, y2);
}

void TLinuxUILinearGradientBrush::DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const {
  // Without stops gradient_ stays null: the fill leaves nothing, while an outline is still
  // stroked.
  if (gradient_ == nullptr && !blend_.Positions.empty() && !blend_.Components.empty()) {
    float x1, y1, x2, y2;
    EndPoints(x1, y1, x2, y2);
    gradient_ = AddStops(cairo_pattern_create_linear(x1, y1, x2, y2), blend_);
  }
  DrawGradientPath(cr, mode, strokeColor, gradient_);
}

// ---- Path gradient
TLinuxUIPathGradientBrush::TLinuxUIPathGradientBrush(const TUIRectangle& rect)
    : rect_(rect), surroundColor_(TUIColor::Create(0)), centerColor_(TUIColor::Create(0)) {}

TLinuxUIPathGradientBrush::~TLinuxUIPathGradientBrush() { ReleaseGradient(); }

void TLinuxUIPathGradientBrush::ReleaseGradient() {
  if (gradient_ != nullptr) cairo_pattern_destroy(gradient_);
  gradient_ = nullptr;
}

const TUIColorBlend* TLinuxUIPathGradientBrush::Get_InterpolationColors() const {
  if (!cachedBlend_) cachedBlend_ = blend_.CreateInterpolationColors();
  return cachedBlend_.get();
}

void TLinuxUIPathGradientBrush::Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) {
  cachedBlend_.reset();
  ReleaseGradient();
  if (value) blend_.SetInterpolationColors(*value);
}

void TLinuxUIPathGradientBrush::Set_CenterPoint(TUIPointF value) {
  center_ = value;
  // The centre is part of the cairo gradient but not of the colours, so cachedBlend_ can stay.
  ReleaseGradient();
}

void TLinuxUIPathGradientBrush::Set_CenterColor(TUIColor value) {
  centerColor_ = value;
  ReleaseGradient();
  // This replaces stops given through Set_InterpolationColors, so such a blend must be set after
  // the centre and surround colours.
  blend_.Set2Colors(centerColor_, surroundColor_);
  cachedBlend_.reset();
}

void TLinuxUIPathGradientBrush::Set_SurroundColor(const std::vector<TUIColor>& value) {
  // Just the first colour of the list is used.
  surroundColor_ = value.empty() ? TUIColor::Create(0) : value.front();
  ReleaseGradient();
  blend_.Set2Colors(centerColor_, surroundColor_);
  cachedBlend_.reset();
}

void TLinuxUIPathGradientBrush::DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const {
  if (gradient_ == nullptr && !blend_.Positions.empty() && !blend_.Components.empty()) {
    const auto cx = static_cast<float>(center_.X), cy = static_cast<float>(center_.Y);
    // Half the diagonal: a rectangle of 30 by 40 gives 25, which from its middle reaches exactly
    // to the corners.
    const double radius = std::sqrt(rect_.Width * rect_.Width + rect_.Height * rect_.Height) / 2;
    // Both circles share the centre and the inner one has radius 0, so position 0 is the centre
    // colour and position 1 the colour at the full radius.
    gradient_ = AddStops(cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius), blend_);
  }
  DrawGradientPath(cr, mode, strokeColor, gradient_);
}

}  // namespace tabulon
