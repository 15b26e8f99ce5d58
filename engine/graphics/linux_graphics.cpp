/*
 * Draws text, shapes and pictures through cairo onto an image, a given context or a new bitmap.
 * TLinuxUIGraphics and TLinuxUIGraphicsCreator work out the page size and the scale from points to
 * device units, and TLinuxGraphics draws in the units then in force. Shape methods build the
 * current path, then clip with it, stroke it or hand it to FillPath. The objects hold references
 * to one context and so share its state stack: saves and restores must pair up across them.
 * Replacing or resetting a clip pops the state that CreateSFormat pushed, so that call has to come
 * first.
 */
#include "engine/graphics/linux_graphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/core_errors.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/text_direction.h"
#include "engine/graphics/linux_brushes.h"
#include "engine/graphics/linux_font.h"
#include "engine/graphics/linux_image.h"
#include "engine/graphics/range_guard.h"

namespace tabulon {

namespace {

// An empty colour becomes fully transparent: it paints nothing under cairo's normal operator but
// erases under the SOURCE operator that FillMargin uses.
void SetSourceColor(cairo_t* cr, TUIColor c) {
  if (c.IsEmpty()) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_rgba(cr, c.Rd(), c.Gd(), c.Bd(), c.A() / 255.0);
  }
}

// Cairo reports failure through an error surface, not a null pointer, so the status is tested and
// the error surface still released. The caller owns the result.
cairo_surface_t* NewBitmap(std::int32_t width, std::int32_t height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    RaiseBaseException(u"Out of memory for a bitmap");
  }
  return s;
}

// The SOURCE operator replaces the pixels, alpha included, instead of blending over them. The
// rectangle reaches 10 units past each edge: a 200 by 100 surface is filled from (-10, -10) to
// (210, 110).
void FillMargin(cairo_t* cr, double width, double height, TUIColor color) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(cr, color);
  cairo_rectangle(cr, -10, -10, width + 20, height + 20);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Layout and drawing need the FreeType face behind the font, so a font of another binding is
// refused with the cast error.
const TLinuxUIFont& LinuxFont(const TUIFont& font) {
  const auto* f = dynamic_cast<const TLinuxUIFont*>(&font);
  if (f == nullptr) throw EInvalidCast();
  return *f;
}

std::int32_t ToInt(double v) { return static_cast<std::int32_t>(TbnMath::Round(v)); }

}  // namespace

// ---- Pen
std::vector<double> TLinuxUIPen::DashPattern(TUIDashStyle style) {
  // Lengths in the current units, alternately drawn and skipped, as cairo_set_dash takes them.
  // DashDot repeats every 10 units: 4 on, 2 off, 2 on, 2 off. A single entry serves for both the
  // dash and the gap, and an empty list means a solid line.
  switch (style) {
    case TUIDashStyle::Dash:
      return {2, 1};
    case TUIDashStyle::Dot:
      return {1};
    case TUIDashStyle::DashDot:
      return {4, 2, 2, 2};
    case TUIDashStyle::DashDotDot:
      return {4, 2, 2, 2, 2, 2};
    default:
      return {};
  }
}

// ---- Surface on a picture or a context
TLinuxUIGraphics::TLinuxUIGraphics(TUIImage& image, double scale) {
  auto* own = dynamic_cast<TLinuxUIImage*>(&image);
  if (own == nullptr) throw EInvalidCast();
  // The context takes its own reference to the image's surface.
  cr_ = cairo_create(own->Surface());
  resolution_ = 96 * scale;
  width_ = own->Get_Width();
  height_ = own->Get_Height();
  // Page size in hundredths of an inch: 960 pixels at 96 per inch are 1000.
  pageSize_ = {width_ * 100 / resolution_, height_ * 100 / resolution_};
  // A factor of 72/72 leaves the scale unchanged; the effect is one saved state on the stack.
  PushUnits(72);
}

TLinuxUIGraphics::TLinuxUIGraphics(_cairo* context, double scale) : cr_(cairo_reference(context)) {
  resolution_ = 96 * scale;
  cairo_surface_t* target = cairo_get_target(cr_);
  width_ = height_ = 0;
  // Cairo can tell the pixel size of an image surface; for other targets width, height and page
  // size stay zero.
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
    width_ = cairo_image_surface_get_width(target);
    height_ = cairo_image_surface_get_height(target);
  }
  pageSize_ = {width_ * 100 / resolution_, height_ * 100 / resolution_};
  PushUnits(72);
}

// Takes the values as they are and pushes no units: the context must already carry its scale, as
// the one from TLinuxUIGraphicsCreator does.
TLinuxUIGraphics::TLinuxUIGraphics(_cairo* context, double resolution, double height, double width,
                                   TLinuxPageSize pageSize)
    : cr_(cairo_reference(context)),
      resolution_(resolution),
      height_(height),
      width_(width),
      pageSize_(pageSize) {}

TLinuxUIGraphics::~TLinuxUIGraphics() { cairo_destroy(cr_); }

void TLinuxUIGraphics::PushUnits(double resolution) {
  // cairo's y already grows downwards: only the scale from points to device units is needed.
  cairo_save(cr_);
  // At a resolution of 144 the factor is 2, so a point at 10 lands on device unit 20.
  cairo_scale(cr_, resolution / 72, resolution / 72);
}

void TLinuxUIGraphics::Clear(TUIColor color) { FillMargin(cr_, width_, height_, color); }
// Each call needs a matching RestorePageUnit, which pops the state saved here and with it whatever
// else was changed in between.
void TLinuxUIGraphics::PushPageUnitAndSetPoints() { PushUnits(resolution_); }
void TLinuxUIGraphics::RestorePageUnit() { cairo_restore(cr_); }

// ---- Off-screen bitmap
TLinuxUIGraphicsCreator::TLinuxUIGraphicsCreator(TUISize size, double resolution, TUIColor background,
                                                 TUISmoothingMode smoothing)
    : smoothing_(smoothing), resolution_(resolution) {
  if (size.Width < 0 || size.Height < 0) RaiseRangeError();
  width_ = ToInt(size.Width);
  height_ = ToInt(size.Height);
  cairo_surface_t* bitmap = NewBitmap(width_, height_);
  cr_ = cairo_create(bitmap);
  // The context keeps the bitmap alive, so the local reference can go at once.
  cairo_surface_destroy(bitmap);
  // Filled before the scale is applied, while one unit is still one pixel.
  FillMargin(cr_, width_, height_, background);
  // Counted at 96 pixels per inch whatever resolution was passed: 480 pixels give 500.
  pageSize_ = {width_ * 100.0 / 96, height_ * 100.0 / 96};
  cairo_save(cr_);
  cairo_scale(cr_, resolution / 72, resolution / 72);
}

TLinuxUIGraphicsCreator::~TLinuxUIGraphicsCreator() {
  graphics_.reset();
  cairo_destroy(cr_);
}

// Made on the first call and owned by the creator; later calls return the same object, which must
// not be used once the creator is gone.
TUIGraphics* TLinuxUIGraphicsCreator::GetGraphics() {
  if (!graphics_)
    graphics_ = std::make_unique<TLinuxUIGraphics>(cr_, resolution_, height_, width_, pageSize_);
  return graphics_.get();
}

// A new object on each call, all drawing on the same context. It holds its own reference, so it
// stays usable after the creator is destroyed.
std::shared_ptr<ITbnGraphics> TLinuxUIGraphicsCreator::GetCanvas() {
  return std::make_shared<TLinuxGraphics>(cr_, pageSize_);
}

std::unique_ptr<TUIImage> TLinuxUIGraphicsCreator::UnlockImage() {
  cairo_surface_t* target = cairo_get_target(cr_);
  // Brings pending drawing into the pixels before the surface is read as an image.
  cairo_surface_flush(target);
  const TLinuxUIImage drawn(cairo_surface_reference(target), TImageType::Png);
  // The local image ends with this call, so the caller gets a clone.
  return drawn.Clone();
}

// ---- Drawing interface
struct TLinuxGraphics::TLine {
  // A stretch of neighbouring characters with the same font, colour and underline. X is its start
  // in points from the start of the line.
  struct Segment {
    // Not owned: the text's font and those the resolver returns must outlive the line.
    const TLinuxUIFont* Font;
    std::vector<TLinuxUIFont::TGlyph> Glyphs;
    double X = 0;
    // When false, the glyphs take the colour of the brush passed to DrawString.
    bool HasColor = false;
    TUIColor Color;
    // 0 none, 1 single, 2 double.
    int Underline = 0;
  };
  std::vector<Segment> Segments;
  // Ascent, Descent and Leading are each the largest of the segments, so they may come from
  // different fonts: 10 + 3 beside 8 + 4 gives a line of 10 + 4.
  double Width = 0, Ascent = 0, Descent = 0, Leading = 0;
  double Height() const { return Ascent + Descent + Leading; }
};

TLinuxGraphics::TLinuxGraphics(_cairo* context, TLinuxPageSize pageSize)
    : cr_(cairo_reference(context)), pageSize_(pageSize) {}

TLinuxGraphics::~TLinuxGraphics() {
  if (cr_ != nullptr) cairo_destroy(cr_);
}

void TLinuxGraphics::CreateSFormat() {
  // Calls may nest; just the outermost one saves state and makes the stock brushes and pen.
  if (++sFormatLevel_ != 1) return;
  if (cr_ != nullptr) {
    // Two levels: the clip methods pop the inner one and push it again, while the outer one keeps
    // the state found on entry until DestroySFormat.
    cairo_save(cr_);
    cairo_save(cr_);
  }
  black_ = std::make_unique<TLinuxUISolidBrush>(TUIColor::FromArgbConst(0xFF000000));
  white_ = std::make_unique<TLinuxUISolidBrush>(TUIColor::FromArgbConst(0xFFFFFFFF));
  blackPen_ = std::make_unique<TLinuxUIPen>(TUIColor::FromArgbConst(0xFF000000), 1);
}

void TLinuxGraphics::DestroySFormat() {
  // A call without a matching CreateSFormat is ignored, so the two restores below cannot pop
  // states pushed by others.
  if (sFormatLevel_ <= 0 || --sFormatLevel_ != 0) return;
  if (cr_ != nullptr) {
    cairo_restore(cr_);
    cairo_restore(cr_);
  }
  black_.reset();
  white_.reset();
  blackPen_.reset();
}

// Afterwards the drawing methods find no context and paint nothing, while measuring goes on
// working because it needs the fonts alone.
void TLinuxGraphics::ReleaseGraphics() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  cr_ = nullptr;
}

// Turns about (x, y), which stays in place. Cairo's positive angles run clockwise with y pointing
// down, so the sign is changed to make positive degrees counter-clockwise: 90 degrees about (10,
// 10) takes (20, 10) to (10, 0).
void TLinuxGraphics::Rotate(double x, double y, double angle) {
  if (cr_ == nullptr || PointOutside::Check(x, y)) return;
  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, -angle * std::numbers::pi / 180);
  cairo_translate(cr_, -x, -y);
}

void TLinuxGraphics::Scale(double sx, double sy) {
  if (cr_ != nullptr) cairo_scale(cr_, sx, sy);
}

TUIPointF TLinuxGraphics::Transform(TUIPointF point) {
  PointOutside::Check(point);
  return Transform(GetMatrix(), point);
}

// The matrix holds xx, yx, xy, yy, x0, y0 in that order, the same as GetMatrix returns. With {2,
// 0, 0, 2, 5, 7} the point (3, 4) becomes (11, 15).
TUIPointF TLinuxGraphics::Transform(const TUIMatrix& m, TUIPointF p) {
  return {m[0] * p.X + m[2] * p.Y + m[4], m[1] * p.X + m[3] * p.Y + m[5]};
}

TUIMatrix TLinuxGraphics::GetMatrix() {
  if (cr_ == nullptr) return kUIIdentityMatrix;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Saves the whole cairo state, not the matrix alone, so a clip or line width set before the
// matching ResetTransform is undone with it.
void TLinuxGraphics::SaveTransform() { SaveState(); }
void TLinuxGraphics::ResetTransform() { RestoreState(); }
void TLinuxGraphics::SaveState() {
  if (cr_ != nullptr) cairo_save(cr_);
}
void TLinuxGraphics::RestoreState() {
  if (cr_ != nullptr) cairo_restore(cr_);
}

// ---- Text
TLinuxGraphics::TLine TLinuxGraphics::LayoutLine(TTextAndUnicodeInfo& text, const TLinuxUIFont& font,
                                                 IRichTextResolver* resolver) const {
  std::u16string s = text.Text.Value();
  // One character replaces one character, so the positions stored in the rich runs still fit.
  std::replace(s.begin(), s.end(), u'\n', u' ');
  const auto length = static_cast<std::int32_t>(s.size());

  // Attribute sets: 0 is the text's own font; each rich run adds one over its characters.
  std::vector<TLine::Segment> attrs(1);
  attrs[0].Font = &font;
  // For each UTF-16 unit, the index of its attribute set in attrs.
  std::vector<std::size_t> at(s.size(), 0);
  const auto runs = text.Text.Runs();
  if (resolver != nullptr) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::int32_t first = runs[i].FirstChar;
      // A run lasts until the next one starts or the text ends. In a text of 10 with runs at 3 and
      // 7, characters 0 to 2 keep set 0, 3 to 6 get set 1 and 7 to 9 get set 2.
      const std::int32_t next = i + 1 < runs.size() ? runs[i + 1].FirstChar : length;
      if (next - first <= 0) continue;
      TLine::Segment a;
      const auto* f = dynamic_cast<const TLinuxUIFont*>(&resolver->GetUIFont(runs[i].Font));
      a.Font = f != nullptr ? f : &font;
      if (resolver->HasColorResolver()) {
        a.HasColor = true;
        a.Color = resolver->GetUIColor(runs[i].Font);
      }
      if (runs[i].Font.Underline != TTbnUnderline::None)
        a.Underline = runs[i].Font.Underline == TTbnUnderline::Double ? 2 : 1;
      attrs.push_back(a);
      // The bounds are clamped because a run may start or end outside the text, and at has exactly
      // one entry per character.
      for (std::int32_t c = std::max(first, 0); c < std::min(next, length); ++c) at[c] = attrs.size() - 1;
    }
  }

  TLine line;
  // Joins neighbours of the same set into a segment and lays each out by itself, so there is no
  // kerning across a change of set. An empty text yields no segment and a height of zero.
  for (std::size_t start = 0; start < s.size();) {
    std::size_t end = start + 1;
    while (end < s.size() && at[end] == at[start]) ++end;
    TLine::Segment seg = attrs[at[start]];
    seg.X = line.Width;
    line.Width += seg.Font->Layout(std::u16string_view(s).substr(start, end - start), &seg.Glyphs);
    line.Ascent = std::max(line.Ascent, seg.Font->Ascent());
    line.Descent = std::max(line.Descent, seg.Font->Descent());
    line.Leading = std::max(line.Leading, seg.Font->Leading());
    line.Segments.push_back(std::move(seg));
    start = end;
  }
  return line;
}

// The point has no influence on the size, which is in points.
TUISize TLinuxGraphics::MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font, TUIPointF,
                                      IRichTextResolver* resolver) {
  const TLine line = LayoutLine(text, LinuxFont(font), resolver);
  return TUISize::Create(line.Width, line.Height());
}

TUISize TLinuxGraphics::MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font,
                                      IRichTextResolver* resolver) {
  return MeasureString(text, font, TUIPointF::Create(0, 0), resolver);
}

TUISize TLinuxGraphics::MeasureStringEmptyHasHeight(TTextAndUnicodeInfo& text, const TUIFont& font,
                                                    IRichTextResolver* resolver) {
  // An empty text would measure zero high, so its height is taken from a sample text in the same
  // font while the width stays 0.
  if (text.Get_Length() > 0) return MeasureString(text, font, resolver);
  TTextAndUnicodeInfo mg = TTextAndUnicodeInfo::SampleMg();
  return TUISize::Create(0, MeasureString(mg, font, resolver).Height);
}

void TLinuxGraphics::DrawString(TTextAndUnicodeInfo& text, const TUIFont& font,
                                const TUITextDecoration& decoration, const TUIBrush* brush, double& x,
                                double y, bool advance, double width, IRichTextResolver* resolver) {
  DrawString(text, font, decoration, nullptr, brush, x, y, advance, width, resolver);
}

// Lays the line out once, then fills, outlines and underlines segment by segment, and strikes out
// the whole line at the end. The y passed in is the bottom of the descent, not the baseline.
void TLinuxGraphics::DrawString(TTextAndUnicodeInfo& text, const TUIFont& font,
                                const TUITextDecoration& decoration, const TUIPen* outlinePen,
                                const TUIBrush* brush, double& x, double y, bool advance, double width,
                                IRichTextResolver* resolver) {
  const TLinuxUIFont& base = LinuxFont(font);
  const TLine line = LayoutLine(text, base, resolver);
  const std::int32_t order = text.DefinedReadingOrder();
  const double x0 = x;
  // Moves the caller's position before the early return, so following text is placed the same when
  // nothing can be drawn here.
  if (advance) x += IncX(order, line.Width);
  // Reading order 2 aligns the line to the right of the given width: x 50, width 200 and a line of
  // 80 start at 170.
  const double drawX = order == 2 ? x0 + width - line.Width : x0;
  if (cr_ == nullptr || PointOutside::CheckOnly(drawX, y)) return;
  // y grows downwards, so the baseline lies above y: with y 100 and a descent of 3 it is at 97.
  const double baseline = y - FontDescent(font);

  const auto* solid = dynamic_cast<const TUISolidBrush*>(brush);
  // Black stands in when there is no brush or it is not a solid one.
  const TUIColor fill = solid != nullptr ? solid->Get_Color() : TUIColor::FromArgbConst(0xFF000000);
  // An outline pen alone draws the outline only; with a brush the glyphs are filled too.
  const bool fills = outlinePen == nullptr || brush != nullptr;
  const int lineUnderline = decoration.Underline == TUIUnderline::None     ? 0
                            : decoration.Underline == TUIUnderline::Single ? 1
                                                                           : 2;

  cairo_save(cr_);
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting is switched off because Layout computed the positions from unhinted metrics; hinted
  // shapes would not fit them at small sizes.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
  // A dash pattern left by an earlier pen would otherwise break up the glyph outlines; the restore
  // after the loop brings it back.
  cairo_set_dash(cr_, nullptr, 0, 0);

  double inkTop = 0, inkBottom = 0, inkRight = 0;
  bool anyInk = false;
  for (const TLine::Segment& seg : line.Segments) {
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(seg.Glyphs.size());
    // Each glyph gets an absolute position from the layout, so cairo adds no advance of its own.
    for (const auto& g : seg.Glyphs) glyphs.push_back({g.Index, drawX + seg.X + g.X, baseline});
    cairo_set_font_face(cr_, seg.Font->CairoFace());
    cairo_set_font_size(cr_, seg.Font->Get_SizeInPoints());
    const TUIColor color = seg.HasColor ? seg.Color : fill;
    cairo_new_path(cr_);
    // The glyphs become a path so that the same shapes can be filled and then outlined; the
    // preserve calls keep the path between the two steps.
    cairo_glyph_path(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    if (fills) {
      SetSourceColor(cr_, color);
      cairo_fill_preserve(cr_);
    }
    // A pen width of 3 on a 20-point font gives an outline of 0.6 points; the sign of the width is
    // ignored.
    if (outlinePen != nullptr) {
      // The outline width is a percentage of the font size, as text outlines are usually given.
      cairo_set_line_width(cr_, std::abs(outlinePen->Get_Width()) * seg.Font->Get_SizeInPoints() / 100);
      SetSourceColor(cr_, outlinePen->Get_Color());
      cairo_stroke_preserve(cr_);
    }
    // Drops the glyph path, which would otherwise be filled again together with the underline.
    cairo_new_path(cr_);
    const int underline = seg.Underline != 0 ? seg.Underline : lineUnderline;
    if (underline != 0 && !seg.Glyphs.empty()) {
      const double thickness = seg.Font->UnderlineThickness();
      // The position marks the middle of the stroke, so half the thickness is taken off to get its
      // upper edge.
      const double top = baseline + seg.Font->UnderlinePosition() - thickness / 2;
      const double from = drawX + seg.X;
      double to = drawX + line.Width;
      // Segments are in order of X, so the first one further right is the next one; the underline
      // ends where that begins. The last segment's underline runs to the end of the line.
      for (const auto& other : line.Segments) {
        if (other.X > seg.X) {
          to = drawX + other.X;
          break;
        }
      }
      SetSourceColor(cr_, color);
      cairo_rectangle(cr_, from, top, to - from, thickness);
      // The second bar starts two thicknesses down, which leaves a gap of one thickness.
      if (underline == 2) cairo_rectangle(cr_, from, top + 2 * thickness, to - from, thickness);
      cairo_fill(cr_);
    }
    if (!glyphs.empty()) {
      cairo_text_extents_t ext;
      // The glyph positions are absolute, so the bearings are too: y_bearing is the top of the ink
      // in drawing coordinates.
      cairo_glyph_extents(cr_, glyphs.data(), static_cast<int>(glyphs.size()), &ext);
      // Blanks leave no ink and are passed over, so a line of spaces gets no strike-out.
      if (ext.width > 0 && ext.height > 0) {
        const double top = ext.y_bearing, bottom = ext.y_bearing + ext.height;
        inkTop = anyInk ? std::min(inkTop, top) : top;
        inkBottom = anyInk ? std::max(inkBottom, bottom) : bottom;
        inkRight = std::max(inkRight, ext.x_bearing + ext.width - drawX);
        anyInk = true;
      }
    }
  }
  cairo_restore(cr_);

  // The strike-out runs at half the ink height above the baseline, from the start of the line to
  // the right edge of the ink: baseline 97 and ink 8 high put it at 93.
  if (decoration.Strikeout != TUIStrikeout::None && anyInk) {
    const double inkHeight = inkBottom - inkTop;
    std::unique_ptr<TUIPen> own;
    const TUIPen* pen = outlinePen;
    if (solid != nullptr) {
      // The brush's colour goes before the outline pen's, with a thickness of a fifth of the font
      // size, 4 points at 20. Without a solid brush the outline pen draws the line, and with
      // neither there is none.
      own = std::make_unique<TLinuxUIPen>(solid->Get_Color(), base.Get_SizeInPoints() / 5);
      pen = own.get();
    }
    if (pen != nullptr)
      DrawLine(pen, drawX, baseline - inkHeight / 2, drawX + inkRight, baseline - inkHeight / 2);
  }
}

// ---- Lines and shapes
void TLinuxGraphics::SelectPen(const TUIPen& pen) {
  cairo_set_line_width(cr_, pen.Get_Width());
  // Cairo has one current source for filling and stroking, so the pen's colour waits here until
  // StrokePath sets it after any fill.
  strokeColor_ = pen.Get_Color();
  const std::vector<double> dashes = TLinuxUIPen::DashPattern(pen.Get_DashStyle());
  cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
}

void TLinuxGraphics::StrokePath() {
  SetSourceColor(cr_, strokeColor_);
  cairo_stroke(cr_);
}

// Consumes the current path in every branch, so the next shape starts empty. Call SelectPen first
// when the mode strokes. Without a brush the path is stroked whatever the mode says.
void TLinuxGraphics::FillPath(const TUIBrush* brush, std::int32_t mode) {
  const auto m = static_cast<TPathDrawingMode>(mode);
  if (brush == nullptr) {
    StrokePath();
    return;
  }
  if (const auto* solid = dynamic_cast<const TUISolidBrush*>(brush)) {
    const bool strokes = m == TPathDrawingMode::Stroke || m == TPathDrawingMode::FillStroke ||
                         m == TPathDrawingMode::EOFillStroke;
    if (m != TPathDrawingMode::Stroke) {
      cairo_set_fill_rule(cr_, m == TPathDrawingMode::EOFill || m == TPathDrawingMode::EOFillStroke
                                   ? CAIRO_FILL_RULE_EVEN_ODD
                                   : CAIRO_FILL_RULE_WINDING);
      SetSourceColor(cr_, solid->Get_Color());
      // The fill comes first so that the line lies on top of it, and it must keep the path when a
      // stroke is to follow.
      if (strokes) {
        cairo_fill_preserve(cr_);
      } else {
        cairo_fill(cr_);
      }
    }
    if (strokes) StrokePath();
    return;
  }
  if (const auto* patterned = dynamic_cast<const ILinuxPathBrush*>(brush)) {
    // A patterned brush does both fill and stroke itself, which is why it is given the stroke
    // colour.
    patterned->DrawPath(cr_, m, strokeColor_);
    cairo_new_path(cr_);
    return;
  }
  // A brush of an unknown kind paints nothing, but its path must not run into the next shape.
  cairo_new_path(cr_);
}

void TLinuxGraphics::DrawLines(const TUIPen* pen, std::span<const TUIPointF> points) {
  if (cr_ == nullptr || pen == nullptr || points.size() < 2) return;
  SelectPen(*pen);
  cairo_new_path(cr_);
  cairo_move_to(cr_, points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].X, points[i].Y);
  StrokePath();
}

void TLinuxGraphics::DrawLine(const TUIPen* pen, double x1, double y1, double x2, double y2) {
  PointOutside::Check(x1, y1);
  PointOutside::Check(x2, y2);
  if (cr_ == nullptr || pen == nullptr) return;
  SelectPen(*pen);
  cairo_new_path(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  StrokePath();
}

void TLinuxGraphics::FillRectangle(const TUIBrush* brush, const TUIRectangle& rect) {
  TUIRectangle r = rect;
  r.MakePositive();
  if (cr_ == nullptr || PointOutside::Check(r) || brush == nullptr) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
  FillPath(brush, static_cast<std::int32_t>(TPathDrawingMode::EOFill));
}

void TLinuxGraphics::FillRectangle(const TUIBrush* brush, double x, double y, double width, double height) {
  TUIRectangle r = TUIRectangle::Create(x, y, width, height);
  r.MakePositive();
  if (PointOutside::Check(r.Left, r.Top, r.Width, r.Height)) return;
  FillRectangle(brush, r);
}

// SetClipReplace passes its real rectangle, so that it can recognise a repeat; the other clip
// methods pass the empty one, which matches no request.
void TLinuxGraphics::RecordClip(const TUIRectangle& rect) {
  clipInForce_ = true;
  clipRect_ = rect;
}

// With a clipping style nothing is painted: the rectangle becomes part of the clip for later
// drawing. A brush must still be given for that to happen.
void TLinuxGraphics::FillRectangle(const TUIBrush* brush, const TUIRectangle& rect,
                                   TClippingStyle clippingStyle) {
  if (clippingStyle == TClippingStyle::None) {
    FillRectangle(brush, rect);
    return;
  }
  TUIRectangle r = rect;
  r.MakePositive();
  if (cr_ == nullptr || PointOutside::Check(r) || brush == nullptr) return;
  cairo_new_path(cr_);
  if (clippingStyle == TClippingStyle::Inside) {
    cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
    cairo_clip(cr_);
  } else if (clippingStyle == TClippingStyle::Outside) {
    // Under the even-odd rule the area inside both rectangles counts twice and drops out, which
    // leaves the page without the rectangle. The rule has to be set before cairo_clip, which uses
    // it.
    cairo_rectangle(cr_, 0, 0, pageSize_.Width, pageSize_.Height);
    cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
  }
  RecordClip(TUIRectangle::Empty());
}

void TLinuxGraphics::DrawRectangle(const TUIPen* pen, double x, double y, double width, double height) {
  TUIRectangle r = TUIRectangle::Create(x, y, width, height);
  r.MakePositive();
  if (cr_ == nullptr || PointOutside::Check(r.Left, r.Top, r.Width, r.Height) || pen == nullptr) return;
  SelectPen(*pen);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
  StrokePath();
}

void TLinuxGraphics::DrawAndFillRectangle(const TUIPen* pen, const TUIBrush* brush, double x, double y,
                                          double width, double height) {
  TUIRectangle r = TUIRectangle::Create(x, y, width, height);
  r.MakePositive();
  if (cr_ == nullptr || PointOutside::Check(r.Left, r.Top, r.Width, r.Height)) return;
  if (brush != nullptr) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
    FillPath(brush, static_cast<std::int32_t>(TPathDrawingMode::EOFill));
  }
  // Drawn after the fill so that the border is not half covered by it.
  if (pen != nullptr) DrawRectangle(pen, r.Left, r.Top, r.Width, r.Height);
}

// Ends the path built by the caller, either as a clip or as paint, never both. With alwaysClip, as
// for polygons, every style except None clips; for curves Inside and Outside do. The pen is
// selected for style None only.
void TLinuxGraphics::DrawAndFill(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                                 bool alwaysClip) {
  const bool clips = brush != nullptr && (alwaysClip ? clippingStyle != TClippingStyle::None
                                                     : clippingStyle == TClippingStyle::Inside ||
                                                           clippingStyle == TClippingStyle::Outside);
  if (clips) {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    RecordClip(TUIRectangle::Empty());
    return;
  }
  auto mode = TPathDrawingMode::EOFill;
  if (pen != nullptr && clippingStyle == TClippingStyle::None) {
    SelectPen(*pen);
    mode = brush != nullptr ? TPathDrawingMode::EOFillStroke : TPathDrawingMode::Stroke;
  }
  FillPath(brush, static_cast<std::int32_t>(mode));
}

void TLinuxGraphics::DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush,
                                        TClippingStyle clippingStyle,
                                        std::span<const std::vector<TUIPointF>> pointLists) {
  if (cr_ == nullptr || (pen == nullptr && brush == nullptr) || pointLists.empty()) return;
  cairo_new_path(cr_);
  // The page rectangle turns the shape into a hole under the even-odd rule that DrawAndFill clips
  // with.
  if (clippingStyle == TClippingStyle::Outside) cairo_rectangle(cr_, 0, 0, pageSize_.Width, pageSize_.Height);
  for (const auto& list : pointLists) {
    const std::vector<TUIPointF> p = BezierUtil::CalcPoints(list);
    if (p.empty()) continue;
    cairo_move_to(cr_, p[0].X, p[0].Y);
    // After the start point each curve takes three points: seven points give the curves at i = 1
    // and i = 4. An incomplete group at the end is left out.
    for (std::size_t i = 1; i + 2 < p.size(); i += 3)
      cairo_curve_to(cr_, p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y, p[i + 2].X, p[i + 2].Y);
  }
  DrawAndFill(pen, brush, clippingStyle, false);
}

void TLinuxGraphics::DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush,
                                        TClippingStyle clippingStyle, std::span<const TUIPointF> points) {
  const std::vector<TUIPointF> list(points.begin(), points.end());
  DrawAndFillBeziers(pen, brush, clippingStyle, std::span<const std::vector<TUIPointF>>(&list, 1));
}

void TLinuxGraphics::DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush,
                                        std::span<const TUIPointF> points) {
  DrawAndFillBeziers(pen, brush, TClippingStyle::None, points);
}

void TLinuxGraphics::DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush,
                                        TClippingStyle clippingStyle, std::span<const TUIPointF> points) {
  if (cr_ == nullptr || (pen == nullptr && brush == nullptr) || points.empty()) return;
  cairo_new_path(cr_);
  if (clippingStyle == TClippingStyle::Outside) cairo_rectangle(cr_, 0, 0, pageSize_.Width, pageSize_.Height);
  cairo_move_to(cr_, points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].X, points[i].Y);
  // Closing joins the last point to the first, so the outline has a proper corner there instead of
  // two line ends.
  cairo_close_path(cr_);
  DrawAndFill(pen, brush, clippingStyle, true);
}

void TLinuxGraphics::DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush,
                                        std::span<const TUIPointF> points) {
  DrawAndFillPolygon(pen, brush, TClippingStyle::None, points);
}

// ---- Pictures
void TLinuxGraphics::DrawImage(const TUIImage& image, const TUIRectangle& destRect,
                               const TUIRectangle& srcRect, std::int64_t key,
                               const TUIImageAttributes* attributes, std::int32_t adjustment1,
                               std::int32_t adjustment2, TUIColor color) {
  TUIRectangle dest = destRect, src = srcRect;
  if (cr_ == nullptr || PointOutside::Check(dest) || PointOutside::Check(src)) return;
  // Rejects pictures and source areas without extent, including source sides that round to zero,
  // before the scale divides by their size.
  if (image.Get_Height() <= 0 || image.Get_Width() <= 0 || ToInt(src.Width) <= 0 || ToInt(src.Height) <= 0)
    return;
  // The image is drawn directly when there are no attributes, the adjustments are 65536 and 0, the
  // colour is empty, the source is the whole picture, and it is a JPEG or the key is -1. Otherwise
  // GetImageWithAtts supplies the part to draw.
  bool process = attributes != nullptr || adjustment1 != 65536 || adjustment2 != 0 || !color.IsEmpty();
  if (!process) process = !(image.Get_RawFormat() == TImageType::Jpeg || key == -1);

  std::unique_ptr<TUIImage> part;
  const TUIImage* drawn = &image;
  TUIRectangle from = src;
  const bool whole = src == TUIRectangle::Create(0, 0, image.Get_Width(), image.Get_Height());
  if (process || !whole) {
    part = image.GetImageWithAtts(src, attributes);
    drawn = part.get();
    // The extracted part has its own origin, so the source rectangle starts again at zero.
    from = TUIRectangle::Create(0, 0, drawn->Get_Width(), drawn->Get_Height());
  }
  const auto* own = dynamic_cast<const TLinuxUIImage*>(drawn);
  if (own == nullptr) throw EInvalidCast();
  if (from.Width <= 0 || from.Height <= 0) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, dest.Left, dest.Top, dest.Width, dest.Height);
  // cairo_paint covers everything inside the clip, so the clip is what confines the picture to the
  // destination.
  cairo_clip(cr_);
  cairo_translate(cr_, dest.Left, dest.Top);
  // Moved first and scaled second, so the offset is not scaled as well: a source 50 wide in a
  // destination 200 wide is enlarged four times from the destination's corner.
  cairo_scale(cr_, dest.Width / from.Width, dest.Height / from.Height);
  // The negative offset, in source pixels, brings the wanted source corner to the origin just set.
  cairo_set_source_surface(cr_, own->Surface(), -from.Left, -from.Top);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// ---- Clipping
void TLinuxGraphics::SetClipIntersect(const TUIRectangle& rect) {
  if (cr_ == nullptr) return;
  TUIRectangle r = rect;
  cairo_new_path(cr_);
  if (PointOutside::Check(r)) {
    // Wholly outside the drawable range: nothing stays visible.
    cairo_rectangle(cr_, 0, 0, 0, 0);
  } else {
    cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
  }
  // Cairo intersects the new path with the clip already in force, so this can narrow the visible
  // area but not widen it.
  cairo_clip(cr_);
  RecordClip(TUIRectangle::Empty());
}

void TLinuxGraphics::SetClipReplace(const TUIRectangle& rect) {
  if (cr_ == nullptr) return;
  TUIRectangle r = rect;
  const bool outside = PointOutside::Check(r);
  // Asking again for the rectangle already in force changes nothing and leaves the state stack
  // alone.
  if (!(clipRect_ == TUIRectangle::Empty()) && clipRect_ == r) return;
  if (clipInForce_) {
    // A cairo clip cannot be widened, so the old one is removed by returning to the saved state,
    // which is saved again for the next change. The transform and line settings made since that
    // save are lost too.
    cairo_restore(cr_);
    cairo_save(cr_);
  }
  cairo_new_path(cr_);
  if (outside) {
    cairo_rectangle(cr_, 0, 0, 0, 0);
  } else {
    cairo_rectangle(cr_, r.Left, r.Top, r.Width, r.Height);
  }
  cairo_clip(cr_);
  RecordClip(r);
}

void TLinuxGraphics::ResetClip() {
  if (cr_ == nullptr || !clipInForce_) return;
  // Popping and pushing once keeps the depth of the stack, so the two restores in DestroySFormat
  // still match.
  cairo_restore(cr_);
  cairo_save(cr_);
  clipInForce_ = false;
  clipRect_ = TUIRectangle::Empty();
}

TUIRectangle TLinuxGraphics::ClipBounds() const {
  if (cr_ == nullptr) return TUIRectangle::Empty();
  double x1, y1, x2, y2;
  // Cairo gives the extents in the current units, so the same clip reads differently after a scale
  // or rotation.
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return TUIRectangle::FromLTRB(x1, y1, x2, y2);
}

}  // namespace tabulon
