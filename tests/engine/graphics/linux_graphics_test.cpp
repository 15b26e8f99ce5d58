/*
 * Draws through the Linux canvas and checks what reaches the surface, either as the ink extents of
 * a cairo recording or as pixels of a small bitmap. Both helpers work at 72 dpi, so a coordinate
 * in a test is also a device unit or a pixel. A test takes pens, brushes and fonts from the
 * installed factory, draws, and then reads the ink or the image. Some tests call the brush and pen
 * classes directly, to see gradient end points, dash patterns and matrices that a picture shows
 * only roughly.
 */
#include "engine/graphics/linux_graphics.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/core/tbn_consts.h"
#include "engine/core/text_direction.h"
#include "engine/graphics/linux_brushes.h"
#include "engine/graphics/linux_font.h"
#include "engine/graphics/linux_image.h"
#include "tests/engine/graphics/platform_factory_scope.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

const TUIColor kWhite = TUIColor::FromArgb(255, 255, 255);
const TUIColor kBlack = TUIColor::FromArgb(0, 0, 0);
const TUIColor kRed = TUIColor::FromArgb(255, 0, 0);

// Looked up on each call, since the fixture installs a factory per test and a kept reference could
// outlive it.
TGraphicsFactory& Factory() { return TGraphicsFactory::GraphicsFactory(); }

// A canvas on an unbounded cairo recording surface: what is drawn is measured by its ink extents.
class RecordingSurface {
 public:
  RecordingSurface() {
    surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cr_ = cairo_create(surface_);
    // 0.75 is 72 / 96, the scale that turns 96 dpi units into points.
    graphics_ = Factory().CreateNativeGraphics(cr_, 0.75f);  // 72 dpi: one unit per device unit
    canvas_ = Factory().CreateGraphicsCreator(*graphics_);
    canvas_->CreateSFormat();
  }
  ~RecordingSurface() {
    // DestroySFormat pairs with CreateSFormat and needs the canvas alive. Canvas and graphics go
    // before the cairo context they draw on, and the context goes before its surface.
    canvas_->DestroySFormat();
    canvas_.reset();
    graphics_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  ITbnGraphics& Canvas() { return *canvas_; }
  // The extents cover everything drawn so far and are not reset between calls; with nothing drawn
  // the width is 0.
  TUIRectangle Ink() {
    double x, y, w, h;
    cairo_recording_surface_ink_extents(surface_, &x, &y, &w, &h);
    return TUIRectangle::Create(x, y, w, h);
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
  std::unique_ptr<TUIGraphics> graphics_;
  std::shared_ptr<ITbnGraphics> canvas_;
};

// A white bitmap of w x h pixels at 72 dpi, so one unit is one pixel.
class Bitmap {
 public:
  Bitmap(int w, int h) : creator_(Factory().CreateGraphicsCreator(TUISize::Create(w, h), 72, kWhite, 0)) {
    canvas_ = creator_->GetCanvas();
    canvas_->CreateSFormat();
  }
  // Runs before the members are destroyed; canvas_ then goes ahead of creator_, being declared
  // after it.
  ~Bitmap() { canvas_->DestroySFormat(); }
  ITbnGraphics& Canvas() { return *canvas_; }
  // Ask for the image once drawing is done. The cast is there because the tests read pixels
  // through TLinuxUIImage.
  std::unique_ptr<TLinuxUIImage> Image() {
    auto image = creator_->UnlockImage();
    return std::unique_ptr<TLinuxUIImage>(dynamic_cast<TLinuxUIImage*>(image.release()));
  }

 private:
  std::unique_ptr<TUIGraphicsCreator> creator_;
  std::shared_ptr<ITbnGraphics> canvas_;
};

class TLinuxGraphicsTest : public ::testing::Test {
 protected:
  testing::TPlatformFactoryScope scope;
};

TEST_F(TLinuxGraphicsTest, NegativeWidthFillsToTheLeft) {
  RecordingSurface s;
  auto brush = Factory().CreateSolidBrush(kRed);
  // From 20 with a width of -10 the fill covers 10 to 20, so the left edge comes out at 10.
  s.Canvas().FillRectangle(brush.get(), 20, 5, -10, 7);
  EXPECT_EQ(s.Ink(), TUIRectangle::Create(10, 5, 10, 7));
}

TEST_F(TLinuxGraphicsTest, LinesAreClampedAndNeedTwoPoints) {
  RecordingSurface s;
  auto pen = Factory().CreatePen(kBlack, 2);
  const TUIPointF one[] = {TUIPointF::Create(1, 1)};
  s.Canvas().DrawLines(pen.get(), one);
  s.Canvas().DrawLine(nullptr, 0, 0, 10, 10);
  // Neither the single point nor the line without a pen may leave ink; the clamped line below is
  // then the only one measured.
  EXPECT_EQ(s.Ink().Width, 0);
  s.Canvas().DrawLine(pen.get(), 0, 10, 5000000, 10);
  const TUIRectangle ink = s.Ink();
  EXPECT_EQ(ink.Right(), 4000000);
  // A pen 2 wide centred on y = 10 covers 9 to 11.
  EXPECT_EQ(ink.Top, 9);
  EXPECT_EQ(ink.Height, 2);
}

// Runs of ink along row y of an image: (start, length) pairs.
std::vector<std::pair<int, int>> Runs(const TLinuxUIImage& image, int y, int width) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < width; ++x) {
    // Only red is tested, which is enough for black on white. A pixel covered by less than about
    // half counts as blank.
    if (image.GetPixel(x, y).R() >= 128) continue;
    // The pixel directly follows the last run, so that run grows; otherwise a new one starts.
    if (!runs.empty() && runs.back().first + runs.back().second == x) {
      ++runs.back().second;
    } else {
      runs.emplace_back(x, 1);
    }
  }
  return runs;
}

TEST_F(TLinuxGraphicsTest, DashLengthsDoNotGrowWithThePen) {
  Bitmap b(40, 10);
  auto pen = Factory().CreatePen(kBlack, 3);
  pen->Set_DashStyle(TUIDashStyle::DashDot);
  b.Canvas().DrawLine(pen.get(), 0, 5, 40, 5);
  auto image = b.Image();
  // Dash 4, gap 2, dot 2, gap 2 repeat every 10 pixels. Scaled by the pen width of 3, the first
  // dash alone would be 12 long.
  const std::vector<std::pair<int, int>> expected = {{0, 4},  {6, 2},  {10, 4}, {16, 2},
                                                     {20, 4}, {26, 2}, {30, 4}, {36, 2}};
  EXPECT_EQ(Runs(*image, 5, 40), expected);
  EXPECT_EQ(TLinuxUIPen::DashPattern(TUIDashStyle::Dash), (std::vector<double>{2, 1}));
  // One value stands for both the dash and the gap, as cairo reads a pattern with a single entry.
  EXPECT_EQ(TLinuxUIPen::DashPattern(TUIDashStyle::Dot), (std::vector<double>{1}));
  EXPECT_EQ(TLinuxUIPen::DashPattern(TUIDashStyle::DashDotDot), (std::vector<double>{4, 2, 2, 2, 2, 2}));
  EXPECT_TRUE(TLinuxUIPen::DashPattern(TUIDashStyle::Custom).empty());
}

TEST_F(TLinuxGraphicsTest, BeziersArePaddedWithTheLastPoint) {
  RecordingSurface s;
  auto brush = Factory().CreateSolidBrush(kBlack);
  // Five points: one curve to (30, 0) and a second that stays at the fifth point (40, 40).
  const TUIPointF points[] = {TUIPointF::Create(0, 0), TUIPointF::Create(10, 0), TUIPointF::Create(20, 0),
                              TUIPointF::Create(30, 0), TUIPointF::Create(40, 40)};
  // The first curve is flat along y = 0; the second has its remaining points at (40, 40), so it
  // runs straight there and the ink spans 40 by 40.
  s.Canvas().DrawAndFillBeziers(nullptr, brush.get(), points);
  const TUIRectangle ink = s.Ink();
  EXPECT_EQ(ink.Left, 0);
  EXPECT_EQ(ink.Top, 0);
  EXPECT_EQ(ink.Right(), 40);
  EXPECT_EQ(ink.Bottom(), 40);
  // Neither pen nor brush: nothing.
  RecordingSurface empty;
  empty.Canvas().DrawAndFillBeziers(nullptr, nullptr, points);
  EXPECT_EQ(empty.Ink().Width, 0);
}

TEST_F(TLinuxGraphicsTest, SetClipReplaceTwiceChangesTheClipOnce) {
  RecordingSurface s;
  ITbnGraphics& c = s.Canvas();
  const TUIRectangle r = TUIRectangle::Create(10, 10, 20, 20);
  // The canvas remembers this rectangle. Asking for the same one again must do nothing, which the
  // scale below makes visible.
  c.SetClipReplace(r);
  EXPECT_EQ(c.ClipBounds(), r);
  // A scale after the clip survives the same rectangle again: the state was not restored.
  c.Scale(2, 2);
  c.SetClipReplace(r);
  // Element 0 is the horizontal scale; a restored state would have brought it back to 1.
  EXPECT_EQ(c.GetMatrix()[0], 2);
  // After an intersection the same rectangle applies again, back from the base state.
  c.SetClipIntersect(TUIRectangle::Create(0, 0, 12, 12));
  c.SetClipReplace(r);
  // The intersection made the remembered rectangle stale, so this time the base state was
  // restored, and the scale went with it.
  EXPECT_EQ(c.GetMatrix()[0], 1);
  EXPECT_EQ(c.ClipBounds(), r);
  auto brush = Factory().CreateSolidBrush(kBlack);
  c.FillRectangle(brush.get(), 0, 0, 100, 100);
  // The fill asks for 100 by 100 but only the clip rectangle may take ink.
  EXPECT_EQ(s.Ink(), r);
  c.ResetClip();
  c.FillRectangle(brush.get(), 50, 50, 100, 100);
  // Without a clip the fill from 50 reaches 150.
  EXPECT_EQ(s.Ink().Right(), 150);
}

TEST_F(TLinuxGraphicsTest, ClearFillsAMarginOutsideTheSurface) {
  cairo_surface_t* rs = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* rc = cairo_create(rs);
  {
    // The height of 50 comes before the width of 100. The inner block ends the graphics object
    // before the cairo context it uses is destroyed.
    TLinuxUIGraphics surface(rc, 72, 50, 100, TLinuxPageSize{});
    surface.Clear(kRed);
  }
  double x, y, w, h;
  cairo_recording_surface_ink_extents(rs, &x, &y, &w, &h);
  // Ten units are added on each side: 100 + 20 wide and 50 + 20 high, starting at -10.
  EXPECT_EQ(TUIRectangle::Create(x, y, w, h), TUIRectangle::Create(-10, -10, 120, 70));
  cairo_destroy(rc);
  cairo_surface_destroy(rs);
}

TEST_F(TLinuxGraphicsTest, HatchTiles) {
  struct Case {
    TUIHatchStyle style;
    std::vector<std::pair<int, int>> row0, row2;
  };
  // The marks repeat every 4 pixels across the row. Row 2 tells horizontal lines from grids, and
  // in the checker board it is shifted by 2 against row 0.
  const Case cases[] = {
      {TUIHatchStyle::LightVertical, {{0, 1}, {4, 1}}, {{0, 1}, {4, 1}}},
      {TUIHatchStyle::DarkVertical, {{0, 2}, {4, 2}}, {{0, 2}, {4, 2}}},
      {TUIHatchStyle::LightHorizontal, {{0, 8}}, {}},
      {TUIHatchStyle::SmallGrid, {{0, 8}}, {{0, 1}, {4, 1}}},
      {TUIHatchStyle::SmallCheckerBoard, {{0, 2}, {4, 2}}, {{2, 2}, {6, 2}}},
      {TUIHatchStyle::Horizontal, {}, {}},  // not in the tile table: background only
  };
  for (const Case& c : cases) {
    Bitmap b(8, 8);
    // The empty background colour leaves the bitmap's white showing, so only the marks count as
    // ink.
    auto brush = Factory().CreateHatchBrush(c.style, kBlack, TUIColor::Empty());
    b.Canvas().FillRectangle(brush.get(), 0, 0, 8, 8);
    auto image = b.Image();
    EXPECT_EQ(Runs(*image, 0, 8), c.row0) << static_cast<int>(c.style);
    EXPECT_EQ(Runs(*image, 2, 8), c.row2) << static_cast<int>(c.style);
  }
  // A background colour fills between the marks; an unknown style shows just the background.
  Bitmap b(8, 8);
  auto brush = Factory().CreateHatchBrush(TUIHatchStyle::Horizontal, kBlack, kRed);
  b.Canvas().FillRectangle(brush.get(), 0, 0, 8, 8);
  EXPECT_EQ(b.Image()->GetPixel(3, 3), kRed);
  EXPECT_EQ(TLinuxUIHatchBrush::TileSize(TUIHatchStyle::Percent50), 1);
  EXPECT_EQ(TLinuxUIHatchBrush::TileSize(TUIHatchStyle::Cross), 2);
}

TEST_F(TLinuxGraphicsTest, LinearGradientRunsAlongTheWidthTurnedByTheAngle) {
  TLinuxUILinearGradientBrush flat(TUIRectangle::Create(0, 0, 100, 20), kBlack, kWhite, 0, false);
  float x1, y1, x2, y2;
  flat.EndPoints(x1, y1, x2, y2);
  // The line runs through the centre at half the height, from the left edge to the right.
  EXPECT_EQ(std::vector<float>({x1, y1, x2, y2}), std::vector<float>({0, 10, 100, 10}));
  TLinuxUILinearGradientBrush tall(TUIRectangle::Create(0, 0, 20, 100), kBlack, kWhite, 90, false);
  // The length stays the width, 20, even when turned by 90 degrees: from the centre (10, 50) it
  // reaches 10 up and 10 down, not the whole height of 100.
  tall.EndPoints(x1, y1, x2, y2);
  EXPECT_NEAR(x1, 10, 1e-4);
  EXPECT_NEAR(y1, 40, 1e-4);
  EXPECT_NEAR(x2, 10, 1e-4);
  EXPECT_NEAR(y2, 60, 1e-4);

  Bitmap b(100, 20);
  auto brush =
      Factory().CreateLinearGradientBrush(TUIRectangle::Create(0, 0, 100, 20), kBlack, kWhite, 0, false);
  b.Canvas().FillRectangle(brush.get(), 0, 0, 100, 20);
  auto image = b.Image();
  EXPECT_LT(image->GetPixel(1, 10).R(), 10);
  EXPECT_NEAR(image->GetPixel(50, 10).R(), 128, 3);
  EXPECT_GT(image->GetPixel(98, 10).R(), 245);
}

TEST_F(TLinuxGraphicsTest, GradientRamps) {
  TLinuxUILinearGradientBrush brush(TUIRectangle::Create(0, 0, 10, 10), TUIColor::FromArgb(128, 10, 20, 30),
                                    kWhite, 0, false);
  // No blend was set, so the brush makes one from its two colours, alpha included.
  const TUIColorBlend* blend = brush.Get_InterpolationColors();
  ASSERT_EQ(blend->Count(), 2);
  EXPECT_EQ(blend->Items(0).Position, 0);
  EXPECT_EQ(blend->Items(0).Color, TUIColor::FromArgb(128, 10, 20, 30));
  EXPECT_EQ(blend->Items(1).Position, 1);
  EXPECT_EQ(blend->Items(1).Color, kWhite);
  // The brush keeps and owns the blend; a second call returns the same object and not a new copy.
  EXPECT_EQ(brush.Get_InterpolationColors(), blend);

  TLinuxUIPathGradientBrush path(TUIRectangle::Create(0, 0, 30, 40));
  auto five = std::make_unique<TUIColorBlend>(5);
  path.Set_InterpolationColors(std::move(five));
  EXPECT_EQ(path.Get_InterpolationColors()->Count(), 5);
  path.Set_CenterColor(kRed);
  // Setting the centre colour replaces the five-entry blend with one of two entries, the centre
  // colour being entry 0.
  EXPECT_EQ(path.Get_InterpolationColors()->Count(), 2);
  EXPECT_EQ(path.Get_InterpolationColors()->Items(0).Color, kRed);

  // The surround colour is reached half the diagonal (25) from the centre.
  path.Set_CenterPoint(TUIPointF::Create(15, 20));
  path.Set_SurroundColor({kBlack});
  Bitmap b(30, 40);
  b.Canvas().FillRectangle(&path, 0, 0, 30, 40);
  auto image = b.Image();
  // The rectangle of 30 by 40 has a diagonal of 50, so the ramp is 25 long: still red at the
  // centre and black by the time it reaches the corner.
  EXPECT_GT(image->GetPixel(15, 20).R(), 240);
  EXPECT_LT(image->GetPixel(0, 0).R(), 16);
  EXPECT_NEAR(image->GetPixel(15, 8).R(), 255 * 12.0 / 25, 16);
}

TEST_F(TLinuxGraphicsTest, TexturePlacementIsAMatrixProduct) {
  const TUIMatrix a = {1, 2, 3, 4, 5, 6};
  const TUIMatrix b = {7, 8, 9, 10, 11, 12};
  const TUIMatrix p = TLinuxUITextureBrush::PlacementMatrix(a, b);
  // The first matrix is applied before the second: the top left element is 7 + 18 = 25, and the
  // moved origin has x = 35 + 54 + 11 = 100.
  const TUIMatrix expected = {1 * 7 + 2 * 9,  1 * 8 + 2 * 10,     3 * 7 + 4 * 9,
                              3 * 8 + 4 * 10, 5 * 7 + 6 * 9 + 11, 5 * 8 + 6 * 10 + 12};
  EXPECT_EQ(p, expected);

  // A 2 x 2 tile, red on the left and white on the right, read at 72 dpi and placed at (4, 0).
  std::optional<morvane::testing::TDpiForReadingImagesScope> dpi(std::in_place, 72);
  Bitmap tileBitmap(2, 2);
  auto red = Factory().CreateSolidBrush(kRed);
  tileBitmap.Canvas().FillRectangle(red.get(), 0, 0, 1, 2);
  auto tile = tileBitmap.Image();
  auto brush = Factory().CreateTextureBrush(*tile, {1, 0, 0, 1, 4, 0}, kUIIdentityMatrix);
  // With an identity as the second matrix the product is the placement itself.
  EXPECT_EQ(brush->Get_TransformElements(), (TUIMatrix{1, 0, 0, 1, 4, 0}));
  Bitmap target(8, 2);
  target.Canvas().FillRectangle(brush.get(), 0, 0, 8, 2);
  dpi.reset();
  auto image = target.Image();
  // The tile repeats in both directions from x = 4, so the even columns left of it are red too.
  for (int x : {0, 2, 4, 6}) EXPECT_EQ(image->GetPixel(x, 1), kRed) << x;
  for (int x : {1, 3, 5, 7}) EXPECT_EQ(image->GetPixel(x, 1), kWhite) << x;
}

TEST_F(TLinuxGraphicsTest, TextMeasuresAsOneLine) {
  RecordingSurface s;
  auto font = Factory().CreateFont(u"Liberation Sans", 0, 10);
  auto text = [](std::u16string t) { return TTextAndUnicodeInfo::Create(TRichString(std::move(t)), 0); };
  TTextAndUnicodeInfo withFeed = text(u"ab\ncd"), withBlank = text(u"ab cd"), empty = text(u""),
                      mg = text(u"Mg");
  const TUISize a = s.Canvas().MeasureString(withFeed, *font, nullptr);
  // A line feed measures like a blank, so the text stays on one line and keeps one line's height.
  EXPECT_EQ(a, s.Canvas().MeasureString(withBlank, *font, nullptr));
  EXPECT_NEAR(a.Width, font->GetWidth(u"ab cd", 72, true), 1e-9);
  EXPECT_NEAR(a.Height, font->FontLinespacing(), 1e-9);
  const TUISize e = s.Canvas().MeasureStringEmptyHasHeight(empty, *font, nullptr);
  EXPECT_EQ(e.Width, 0);
  // Empty text has no width but takes the height of "Mg", so an empty line still takes up room.
  EXPECT_EQ(e.Height, s.Canvas().MeasureString(mg, *font, nullptr).Height);
  // The 2 is the value that the right-to-left test below gives its text; the step is then
  // negative, so x moves left.
  EXPECT_EQ(s.Canvas().IncX(2, 5), -5);
  EXPECT_EQ(s.Canvas().IncX(1, 5), 5);
}

TEST_F(TLinuxGraphicsTest, RightToLeftTextIsRightAlignedAndMovesXBack) {
  RecordingSurface s;
  auto font = Factory().CreateFont(u"Liberation Mono", 0, 10);
  TTextAndUnicodeInfo text = TTextAndUnicodeInfo::Create(TRichString(u"IIIII"), 2);
  // Five characters of 6 points are 30 wide, so x goes from 10 to -20.
  const double w = font->GetWidth(u"IIIII", 72, true);  // 5 x 6 points
  double x = 10;
  s.Canvas().DrawString(text, *font, TUITextDecoration{}, s.Canvas().BrushesBlack(), x, 50, true, 100,
                        nullptr);
  EXPECT_NEAR(x, 10 - w, 1e-9);
  const TUIRectangle ink = s.Ink();
  // The box runs from 10 to 110 and the text is 30 wide, so the ink must lie between 80 and 110,
  // with some room for antialiasing.
  EXPECT_GT(ink.Left, 10 + 100 - w - 1);
  EXPECT_LT(ink.Right(), 10 + 100 + 0.5);
  EXPECT_LT(ink.Bottom(), 50 - font->FontDescent() + 0.5);
}

}  // namespace
}  // namespace tabulon
