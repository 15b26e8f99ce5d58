// A property table's fills, lines and colours: OfficeArt colour values decoded into DrawingML
// colours, fills and lines read from the properties, and DrawingML fills and lines written into
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/shape_theme_refs.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/styles/palette_workbook.h"

using namespace tabulon;

namespace {

using TProps = std::vector<std::pair<std::int32_t, std::uint32_t>>;

// The table has no caches and no parent, so anything that needs a picture store, an anchor or a
// sheet finds none. CreateEmpty has to run before the properties are set, and each value goes in
// as a raw 32-bit number, exactly as a file would hold it.
std::unique_ptr<TEscherOPTRecord> FillsTable(const TProps& props) {
  auto opt =
      std::make_unique<TEscherOPTRecord>(TEscherRecordHeader{0x0003, 0xF00B, 0}, nullptr, nullptr, nullptr);
  opt->CreateEmpty({});
  for (const auto& [id, value] : props) opt->SetUIntProperty(id, value, std::nullopt);
  return opt;
}

TDrawingColor Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TDrawingColor::FromRgb(r, g, b); }

// Any fill that is not a gradient gives an empty list, so a wrong fill kind shows up as a failed
// size check in the caller and not as a null dereference.
std::vector<std::pair<TDrawingColor, double>> StopsOf(const TShapeFillPtr& fill) {
  const auto* g = dynamic_cast<const IGradientFill*>(fill->FillStyle().get());
  std::vector<std::pair<TDrawingColor, double>> out;
  if (g == nullptr) return out;
  for (const TDrawingGradientStop& s : g->GradientStops()) out.emplace_back(s.Color, s.Position);
  return out;
}

// Keeps "not stored" apart from "stored as 0", which the writing tests depend on because default
// values are left out of the table. The signed result is cast back so that flags and colours
// compare as plain bit patterns.
std::optional<std::uint32_t> Prop(const TEscherOPTRecord& opt, std::int32_t id) {
  if (!opt.ContainsProperty(id)) return std::nullopt;
  return static_cast<std::uint32_t>(opt.GetInt(id, 0));
}

// Wraps the stops in a visible gradient fill and takes ownership of the definition, so each call
// needs a fresh one. The definition alone decides whether the gradient is linear or path.
TShapeFillPtr GradientFill(std::vector<TDrawingGradientStop> stops,
                           std::unique_ptr<TDrawingGradientDef> def) {
  return TShapeFill_Create(true, TGradientFill_Create(TDrawingRelativeRectNullable(), true, TFlipMode::None,
                                                      stops, std::move(def)));
}

// OfficeArt colours keep red in the low byte, green in the second and blue in the third, so
// 0x00FF0000 is blue although it looks like red in the usual RRGGBB order.
constexpr std::uint32_t kBlue = 0x00FF0000;
constexpr std::uint32_t kRed = 0x000000FF;

}  // namespace

// Runs one value of each colour form through the decoder: direct RGB, palette index (0x08 in the
// high byte) and computed colour (0x10 in the high byte). The palette cases sit on the borders:
// index 8 is workbook entry 1, 0x41 (65) is a system colour, and 0x51 (81) has no colour and takes
// the fallback.
TEST(EscherOptFills, ColourValuesDecode) {
  tabulon::testing::TPaletteWorkbook wb;
  const TDrawingColor transparent = TDrawingColor::Get_Transparent();
  const TDrawingColor white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);
  struct TCase {
    const char* Name;
    // Only computed colours look at these properties: they name another colour of the same table
    // as their source, here 385 for the fill, 387 for the back colour and 448 for the line.
    TProps Props;
    // In a computed value the low byte is the source, the next byte the operation with its flags,
    // and the third the parameter. 0x100503F5 takes source F5 (387, 0x00102030, so red 0x30, green
    // 0x20, blue 0x10), operation 3 and parameter 5, and adds 5 to each channel: 0x35, 0x25, 0x15.
    // Threshold 0x80 on 0x10, 0x7F, 0xFF gives 0, 0, 255.
    std::uint32_t Value;
    // Matters just for an index with no colour behind it: the same index 81 decodes to white when
    // this is set and to black when it is not.
    bool WhiteFallback;
    TDrawingColor Expected;
  } cases[] = {
      {"red is the low byte", {}, 0x00FF0000, false, Rgb(0, 0, 255)},
      {"high byte 0xFF reads as 0", {}, 0xFF0000FF, false, Rgb(255, 0, 0)},
      {"fixed palette colour",
       {},
       0x08000002,
       false,
       TDrawingColor::FromPreset(static_cast<TPresetColor>(114))},
      {"first workbook palette entry",
       {},
       0x08000008,
       false,
       TDrawingColor::FromColor(wb.GetColorPalette(1))},
      {"index past the palette: system colour", {}, 0x08000041, false, TDrawingColor::SysColorFromBiff8(65)},
      {"index past 80, white fallback", {}, 0x08000051, true, white},
      {"index past 80, black", {}, 0x08000051, false, black},
      {"darken the fill colour, p = 1", {{385, 0x00C08040}}, 0x100101F0, false, black},
      {"lighten the fill colour, p = 0", {{385, 0x00C08040}}, 0x100002F0, false, Rgb(255, 255, 255)},
      {"line colour inverted", {{448, 0x00336699}}, 0x100020F2, false, Rgb(0x66, 0x99, 0xCC)},
      {"no source: transparent", {}, 0x100000F4, false, transparent},
      {"no source, mid grey", {}, 0x100080F4, false, Rgb(0x80, 0x80, 0x80)},
      {"mid grey with the high bit toggled", {}, 0x1000C0F4, false, Rgb(0, 0, 0)},
      {"add grey to the back colour", {{387, 0x00102030}}, 0x100503F5, false, Rgb(0x35, 0x25, 0x15)},
      {"threshold", {{385, 0x00FF7F10}}, 0x108006F0, false, Rgb(0, 0, 255)},
      {"direct colour in the high bytes", {}, 0x503410FF, false, Rgb(0x10, 0x34, 0x50)},
      // The fill colour names itself: past 20 levels the chain gives up.
      {"a chain deeper than 20", {{385, 0x100000F0}}, 0x100000F0, false, transparent},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh table for each case, so that a source colour left over from one case cannot answer
    // for the "no source" cases.
    auto opt = FillsTable(c.Props);
    EXPECT_TRUE(opt->InternalColorFromLong(c.Value, &wb, c.WhiteFallback, 0).Equals(c.Expected));
  }
}

TEST(EscherOptFills, SourceColourOpacityGoesWithModifications) {
  tabulon::testing::TPaletteWorkbook wb;
  // The fill colour at 50%: taken as it is, the alpha stays; modified, it is rebuilt opaque.
  auto opt = FillsTable({{385, kRed}, {386, 0x8000}});
  // Source F0 with no operation and no flags: the fill colour passes through with its alpha
  // transform.
  const TDrawingColor kept = opt->InternalColorFromLong(0x100000F0, &wb, false, 0);
  ASSERT_EQ(kept.GetColorTransform().size(), 1u);
  EXPECT_EQ(kept.GetColorTransform()[0].TransformType, TColorTransformType::Alpha);
  EXPECT_DOUBLE_EQ(kept.GetColorTransform()[0].Value, 0.5);
  // The 0x20 flag inverts the source, so red (255, 0, 0) becomes (0, 255, 255). The expected
  // colour carries no transform, which is how the loss of the 50% alpha is checked.
  EXPECT_TRUE(opt->InternalColorFromLong(0x100020F0, &wb, false, 0).Equals(Rgb(0, 255, 255)));
}

// Follows a half-transparent colour into the two properties that hold it and back out, first with
// the fill object the table keeps and then from the properties alone.
TEST(EscherOptFills, SolidFillWritesColourAndOpacity) {
  tabulon::testing::TPaletteWorkbook wb;
  auto opt = FillsTable({});
  const TDrawingColor halfRed =
      Rgb(255, 0, 0).AddTransform({TColorTransform::Create(TColorTransformType::Alpha, 0.5)});
  const TShapeFillPtr fill = TShapeFill_Create(true, TSolidFill_Create(halfRed));
  opt->SetFillColor(&wb, fill, TSystemColor::Window, true);
  EXPECT_EQ(Prop(*opt, 385), kRed);
  // The alpha transform is split from the colour: 0.5 * 0x10000 = 0x8000 goes to 386, while 385
  // holds plain red.
  EXPECT_EQ(Prop(*opt, 386), 0x00008000u);
  EXPECT_EQ(opt->GetRawShapeFill(), fill);
  // Read back without the kept fill: the same colour, opacity as an alpha transform.
  opt->SetRawShapeFill(nullptr);
  const TShapeFillPtr back = opt->GetFillColor(&wb, true);
  const auto* solid = dynamic_cast<const ISolidFill*>(back->FillStyle().get());
  ASSERT_NE(solid, nullptr);
  EXPECT_TRUE(solid->Color().Equals(halfRed));
}

// The stored angle is 90 minus the DrawingML angle, brought into 0 to 360 and shifted left by 16.
// So 0 gives 90, 135 gives -45 and then 315, and -90 gives 180.
TEST(EscherOptFills, LinearGradientAngles) {
  tabulon::testing::TPaletteWorkbook wb;
  struct TCase {
    double Angle;
    // Empty means that the property must be absent: 90 - 90 = 0 is the default angle, so it is not
    // written.
    std::optional<std::uint32_t> Written;
  } cases[] = {{0, 90u << 16}, {90, std::nullopt}, {135, 315u << 16}, {-90, 180u << 16}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Angle);
    auto opt = FillsTable({});
    opt->SetFillColor(&wb,
                      GradientFill({TDrawingGradientStop::Create(Rgb(255, 0, 0), 0),
                                    TDrawingGradientStop::Create(Rgb(0, 0, 255), 1)},
                                   std::make_unique<TDrawingLinearGradient>(c.Angle, false)),
                      TSystemColor::Window, true);
    EXPECT_EQ(Prop(*opt, 395), c.Written);
    EXPECT_EQ(Prop(*opt, 384), 7u);
    // A linear gradient is stored back to front: the first stop, red, goes to the back colour 387
    // and the last stop, blue, to the fill colour 385.
    EXPECT_EQ(Prop(*opt, 387), kRed);
    EXPECT_EQ(Prop(*opt, 385), kBlue);
    // Two stops fit into 385 and 387, so no shade array is written. The next test has a third stop
    // and needs one.
    EXPECT_FALSE(opt->ContainsProperty(407));
  }
}

TEST(EscherOptFills, GradientStopsWrittenAsShades) {
  tabulon::testing::TPaletteWorkbook wb;
  // The middle stop is off centre on purpose: at 0.5 it would be its own mirror, and a reversed
  // list could not be told from one in order.
  const std::vector<TDrawingGradientStop> stops = {TDrawingGradientStop::Create(Rgb(255, 0, 0), 0),
                                                   TDrawingGradientStop::Create(Rgb(0, 255, 0), 0.25),
                                                   TDrawingGradientStop::Create(Rgb(0, 0, 255), 1)};
  // The array is a six-byte header (3 entries, 3 again, 8 bytes each) and then the entries, each a
  // four-byte colour and a 16.16 position. Green at 0.25 is mirrored to 0.75, which is 0xC000 and
  // shows as the bytes 0, 0xC0, 0, 0; position 1 is 0x10000.
  auto linear = FillsTable({});
  linear->SetFillColor(&wb, GradientFill(stops, std::make_unique<TDrawingLinearGradient>(0, false)),
                       TSystemColor::Window, true);
  // Last stop first, positions mirrored: blue at 0, green at 0.75, red at 1.
  const std::vector<std::uint8_t> reversed = {3,    0, 3, 0, 8,    0, 0, 0,    0xFF, 0, 0, 0, 0, 0, 0,
                                              0xFF, 0, 0, 0, 0xC0, 0, 0, 0xFF, 0,    0, 0, 0, 0, 1, 0};
  EXPECT_EQ(*linear->GetByteArrayProp(407), reversed);

  // A path gradient keeps the order of its stops, so red lands in 385 and blue in 387, the other
  // way round from the linear case, and green stays at 0.25 (0x4000).
  auto path = FillsTable({});
  path->SetFillColor(&wb,
                     GradientFill(stops, std::make_unique<TDrawingPathGradient>(
                                             TDrawingRelativeRectNullable(), TPathShadeType::Circle)),
                     TSystemColor::Window, true);
  EXPECT_EQ(Prop(*path, 384), 5u);
  EXPECT_EQ(Prop(*path, 385), kRed);
  EXPECT_EQ(Prop(*path, 387), kBlue);
  const std::vector<std::uint8_t> inOrder = {3,    0, 3, 0, 8,    0, 0xFF, 0, 0, 0,    0, 0, 0, 0, 0,
                                             0xFF, 0, 0, 0, 0x40, 0, 0,    0, 0, 0xFF, 0, 0, 0, 1, 0};
  EXPECT_EQ(*path->GetByteArrayProp(407), inOrder);
}

// Reads two-colour gradients without a shade array. The focus in 396 is a signed percentage:
// 0xFFFFFF9C is -100 and 0xFFFFFFCE is -50. At -50 the list runs from red to blue at 0.5 and back
// to red at 1; at 100 it is a plain run from blue to red.
TEST(EscherOptFills, GradientsReadBack) {
  tabulon::testing::TPaletteWorkbook wb;
  const TDrawingColor red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
  using TStops = std::vector<std::pair<TDrawingColor, double>>;
  struct TCase {
    const char* Name;
    TProps Props;
    // The angle in 395 is signed 16.16: 0xFFE20000 is -30, read as 150 after a half turn is added,
    // and 400 loses a full turn and gives 40. Cases without 395 expect 0.
    double Angle;
    TStops Expected;
  } cases[] = {
      // c1 is 385 (red), c2 387 (blue); focus 0 is f = 1, which mirrors the pair around 1.
      {"kind 7 alone", {{384, 7}, {385, kRed}, {387, kBlue}}, 0, {{red, 0}, {blue, 1}, {red, 1}}},
      {"focus 100: no focus step",
       {{384, 7}, {385, kRed}, {387, kBlue}, {396, 100}},
       0,
       {{blue, 0}, {red, 1}}},
      {"focus -100: inverted",
       {{384, 7}, {385, kRed}, {387, kBlue}, {396, 0xFFFFFF9C}},
       0,
       {{red, 0}, {blue, 1}, {red, 1}}},
      {"focus -50: f 0.5",
       {{384, 7}, {385, kRed}, {387, kBlue}, {396, 0xFFFFFFCE}},
       0,
       {{red, 0}, {blue, 0.5}, {red, 1}}},
      {"angle -30 becomes 150",
       {{384, 4}, {385, kRed}, {387, kBlue}, {395, 0xFFE20000}, {396, 100}},
       150,
       {{blue, 0}, {red, 1}}},
      {"angle 400 becomes 40",
       {{384, 4}, {385, kRed}, {387, kBlue}, {395, 400u << 16}, {396, 100}},
       40,
       {{blue, 0}, {red, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto opt = FillsTable(c.Props);
    const TShapeFillPtr fill = opt->GetFillColor(&wb, true);
    const auto* g = dynamic_cast<const IGradientFill*>(fill->FillStyle().get());
    ASSERT_NE(g, nullptr);
    const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(g->GradientDef());
    // A path definition would fail here, so this also checks that kinds 4 and 7 both read as
    // linear.
    ASSERT_NE(linear, nullptr);
    EXPECT_DOUBLE_EQ(linear->Angle, c.Angle);
    const TStops got = StopsOf(fill);
    // The sizes must match before the loop, which indexes both lists by the same counter.
    ASSERT_EQ(got.size(), c.Expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].first.Equals(c.Expected[i].first)) << i;
      EXPECT_DOUBLE_EQ(got[i].second, c.Expected[i].second) << i;
    }
  }
}

// A pair of colours gives red, blue, red for focus 0 and for focus -100 alike, so the test above
// cannot tell them apart. Three stops at uneven distances can: focus 0 starts with red, focus -100
// with blue.
TEST(EscherOptFills, InversionShowsInAsymmetricShades) {
  tabulon::testing::TPaletteWorkbook wb;
  // Red at 0, green at 0.25, blue at 1 in file order; read mirrored and reversed.
  const std::vector<std::uint8_t> shades = {3,    0, 3, 0, 8,    0, 0xFF, 0, 0, 0,    0, 0, 0, 0, 0,
                                            0xFF, 0, 0, 0, 0x40, 0, 0,    0, 0, 0xFF, 0, 0, 0, 1, 0};
  const TDrawingColor red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), blue = Rgb(0, 0, 255);
  using TStops = std::vector<std::pair<TDrawingColor, double>>;
  struct TCase {
    std::uint32_t Focus;
    // Focus 100 turns each position p into 1 - p: blue 1 to 0, green 0.25 to 0.75, red 0 to 1.
    // Focus 0 and -100 add a way back through the same colours, squeezed into position 1 because f
    // is 1, which makes five stops out of three.
    TStops Expected;
  } cases[] = {
      {100, {{blue, 0}, {green, 0.75}, {red, 1}}},
      {0, {{red, 0}, {green, 0.25}, {blue, 1}, {green, 1}, {red, 1}}},
      {0xFFFFFF9C, {{blue, 0}, {green, 0.75}, {red, 1}, {green, 1}, {blue, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<std::int32_t>(c.Focus));
    // Properties 385 and 387 are left out, so the colours can come from the shade array alone.
    auto opt = FillsTable({{384, 7}, {396, c.Focus}});
    opt->SetByteArrayProperty(407, shades);
    const TStops got = StopsOf(opt->GetFillColor(&wb, true));
    ASSERT_EQ(got.size(), c.Expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].first.Equals(c.Expected[i].first)) << i;
      EXPECT_DOUBLE_EQ(got[i].second, c.Expected[i].second) << i;
    }
  }
}

// A single shade at 0.5 comes back between two end stops, three stops in all. It takes the first
// opacity whole: 386 holds 0x4000, so 0.25, and not the 0.5 that lies halfway to the 0.75 in 388.
TEST(EscherOptFills, OneShadeTakesTheFirstOpacity) {
  tabulon::testing::TPaletteWorkbook wb;
  auto opt = FillsTable({{384, 7}, {386, 0x4000}, {388, 0xC000}, {396, 100}});
  // One entry: red at 0x8000, so 0.5. That position is its own mirror, so the check holds
  // whichever way the list is turned.
  opt->SetByteArrayProperty(407, std::vector<std::uint8_t>{1, 0, 1, 0, 8, 0, 0xFF, 0, 0, 0, 0, 0x80, 0, 0});
  const auto stops = StopsOf(opt->GetFillColor(&wb, true));
  ASSERT_EQ(stops.size(), 3u);
  // The end stops are not checked for opacity; index 1 is the shade itself.
  const std::vector<TColorTransform> t = stops[1].first.GetColorTransform();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_DOUBLE_EQ(t[0].Value, 0.25);
  EXPECT_DOUBLE_EQ(stops[1].second, 0.5);
}

TEST(EscherOptFills, OtherFillKinds) {
  tabulon::testing::TPaletteWorkbook wb;
  // In 447 the high half says which flags are in use and the low half holds their values.
  // 0x00100000 marks the fill flag as used and leaves its value bit 0x10 clear, so the fill is
  // off.
  auto pattern = FillsTable({{384, 1}, {385, kRed}, {387, kBlue}, {447, 0x00100000}});
  const TShapeFillPtr p = pattern->GetFillColor(&wb, true);
  const auto* pf = dynamic_cast<const IPatternFill*>(p->FillStyle().get());
  ASSERT_NE(pf, nullptr);
  EXPECT_TRUE(pf->FgColor().Equals(Rgb(255, 0, 0)));
  EXPECT_TRUE(pf->BgColor().Equals(Rgb(0, 0, 255)));
  // No picture is stored for the pattern, and Pct10 is what the reader falls back to.
  EXPECT_EQ(pf->Pattern(), TDrawingPattern::Pct10);
  // Visibility and style are read apart: the pattern and its colours are still there although the
  // fill is switched off.
  EXPECT_FALSE(p->HasFill());

  auto path = FillsTable({{384, 6}});
  const TShapeFillPtr pathFill = path->GetFillColor(&wb, true);
  const auto* g = dynamic_cast<const IGradientFill*>(pathFill->FillStyle().get());
  ASSERT_NE(g, nullptr);
  EXPECT_NE(dynamic_cast<const TDrawingPathGradient*>(g->GradientDef()), nullptr);

  // A picture fill without a picture is no fill.
  auto picture = FillsTable({{384, 3}});
  const TShapeFillPtr none = picture->GetFillColor(&wb, true);
  EXPECT_FALSE(none->HasFill());
  EXPECT_NE(dynamic_cast<const INoFill*>(none->FillStyle().get()), nullptr);

  // Background and unknown kinds read as solid white by default.
  auto other = FillsTable({{384, 9}});
  const TShapeFillPtr otherFill = other->GetFillColor(&wb, true);
  const auto* s = dynamic_cast<const ISolidFill*>(otherFill->FillStyle().get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Color().Equals(Rgb(255, 255, 255)));
}

// Each kind's reader answers from the properties, whatever fill type 384 names and whatever fill
// the table keeps.
TEST(EscherOptFills, EachFillKindReadsItsOwnBrush) {
  tabulon::testing::TPaletteWorkbook wb;
  // Kind 7 names a gradient, yet the solid, pattern and texture readers called below must each
  // give their own style from the same four properties.
  auto opt = FillsTable({{384, 7}, {385, kRed}, {387, kBlue}, {447, 0x00100000}});
  // A kept "no fill" would hide the properties from a reader that looked at it first, so the
  // brushes below show that they pass it by.
  opt->SetRawShapeFill(TShapeFill_Create(true, TNoFill_Create()));

  const TShapeFillPtr solid = opt->GetSolidBrush(&wb, true);
  const auto* s = dynamic_cast<const ISolidFill*>(solid->FillStyle().get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Color().Equals(Rgb(255, 0, 0)));
  // The off state comes from the use bit in 447, and a brush asked for directly obeys it too.
  EXPECT_FALSE(solid->HasFill());

  const TShapeFillPtr pattern = opt->GetPatternBrush(&wb, true);
  const auto* p = dynamic_cast<const IPatternFill*>(pattern->FillStyle().get());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->BgColor().Equals(Rgb(0, 0, 255)));

  // Kinds 2 and 3 both need a picture, and the table has none, so they give no fill, as a picture
  // fill does through GetFillColor.
  for (const std::int32_t kind : {2, 3}) {
    const TShapeFillPtr texture = opt->GetTextureBrush(&wb, kind, true);
    EXPECT_FALSE(texture->HasFill()) << kind;
    EXPECT_NE(dynamic_cast<const INoFill*>(texture->FillStyle().get()), nullptr) << kind;
  }
  EXPECT_FALSE(StopsOf(opt->GetGradientBrush(&wb, 7, true)).empty());
  // The dispatcher gives the kept fill first.
  EXPECT_NE(dynamic_cast<const INoFill*>(opt->GetFillColor(&wb, true)->FillStyle().get()), nullptr);
}

TEST(EscherOptFills, LinesRead) {
  tabulon::testing::TPaletteWorkbook wb;
  // An empty table still has a line: the defaults are visible, black and the default width, so
  // absent properties must not be taken for "no line".
  auto plain = FillsTable({});
  const TShapeLinePtr line = plain->GetLine(&wb);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->HasLine());
  const auto* solid = dynamic_cast<const ISolidFill*>(line->LineStyle()->Fill().get());
  ASSERT_NE(solid, nullptr);
  EXPECT_TRUE(solid->Color().Equals(Rgb(0, 0, 0)));
  EXPECT_EQ(line->LineStyle()->Width().value, TLineStyle_DefaultWidth());

  // The use bit 0x00080000 without the value bit 0x00000008 says outright that there is no line,
  // unlike a missing 511.
  auto hidden = FillsTable({{511, 0x00080000}});
  EXPECT_EQ(hidden->GetLine(&wb), nullptr);
  // The first flag keeps hidden lines: the caller gets a line object with HasLine false in place
  // of null.
  const TShapeLinePtr kept = hidden->GetLine(&wb, true, true, false, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->HasLine());

  // A transparent line colour is no line unless hidden lines are kept.
  EXPECT_EQ(FillsTable({{448, 0x100000F4}})->GetLine(&wb), nullptr);
  // The shadow colour replaces the line's.
  const TShapeLinePtr shadow = FillsTable({{513, kBlue}})->GetLine(&wb, false, true, true, 1);
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(
      dynamic_cast<const ISolidFill*>(shadow->LineStyle()->Fill().get())->Color().Equals(Rgb(0, 0, 255)));

  // 0x00600060 sets two flags together with their use bits, sixteen places higher, and the pen
  // reads as inset. The cap in 471 is stored as 0, which is a real value (Round), so the reader
  // must not treat it as missing.
  auto inset = FillsTable({{511, 0x00600060}, {461, 1}, {470, 2}, {471, 0}});
  const TLineStylePtr style = inset->GetLine(&wb)->LineStyle();
  EXPECT_EQ(style->PenAlign().value, TPenAlignment::Inset);
  EXPECT_EQ(style->CompoundLineType().value, TCompoundLineType::Double);
  EXPECT_EQ(style->Join().value, TLineJoin::Round);
  EXPECT_EQ(style->LineCap().value, TLineCap::Round);
}

TEST(EscherOptFills, LineWrittenAndReadBack) {
  // No workbook: the lines name no theme styles.
  auto opt = FillsTable({});
  // 12700 EMU is one point. The nullable arguments stay unset so that the checks below concern
  // just the width, the colour, the dash and the head arrow.
  const TLineStylePtr style = TLineStyle_Create(
      TSolidFill_Create(Rgb(0x61, 0x61, 0x61)), 12700, TPenAlignmentNullable(), TLineCapNullable(),
      TCompoundLineTypeNullable(), TLineDashing::DashGEL, TLineJoinNullable(),
      TLineArrow::Create(TArrowStyle::Triangle, TArrowLen::Long, TArrowWidth::Medium), TLineArrowNullable());
  opt->SetLineStyle(nullptr, TShapeLine_Create(true, style), TSystemColor::WindowText);
  EXPECT_EQ(Prop(*opt, 448), 0x00616161u);
  EXPECT_EQ(Prop(*opt, 459), 12700u);
  EXPECT_EQ(Prop(*opt, 462), 6u);
  // The head arrow is spread over separate properties: 464 holds its type, 467 its length and 466
  // its width.
  EXPECT_EQ(Prop(*opt, 464), 1u);
  EXPECT_EQ(Prop(*opt, 467), 2u);
  EXPECT_FALSE(opt->ContainsProperty(466));  // medium is the default
  EXPECT_FALSE(opt->ContainsProperty(511));  // present is what an absent group reads
  // Drops the kept line, as the solid fill test does with its fill, so that GetLine has to rebuild
  // the style from the properties.
  opt->SetRawShapeLine(nullptr);
  const TLineStylePtr back = opt->GetLine(nullptr)->LineStyle();
  EXPECT_EQ(back->Width().value, 12700);
  EXPECT_EQ(back->Dashing().value, TLineDashing::DashGEL);
  EXPECT_EQ(back->HeadArrow().value,
            TLineArrow::Create(TArrowStyle::Triangle, TArrowLen::Long, TArrowWidth::Medium));

  // No line: the flag is stored false with its use bit.
  opt->SetLineStyle(nullptr, TShapeLine_Create(false, style), TSystemColor::WindowText);
  EXPECT_EQ(Prop(*opt, 511), 0x00080000u);
  EXPECT_FALSE(opt->Get_HasLine());
  opt->SetLineStyle(nullptr, TShapeLine_Create(true, style), TSystemColor::WindowText);
  // Once 511 exists, switching the line on again writes value and use bit together. Compare the
  // first write above, where a visible line left the whole group out.
  EXPECT_EQ(Prop(*opt, 511), 0x00080008u);
}

// A system colour is stored as the 0x08 marker with its BIFF8 index in the low bits, not as RGB,
// so the file goes on naming the system colour.
TEST(EscherOptFills, SystemColoursWriteTheirIndex) {
  tabulon::testing::TPaletteWorkbook wb;
  EXPECT_EQ(TEscherOPTRecord::GetBiff8Fill(&wb, TSystemColor::Window,
                                           TDrawingColor::FromSystem(TSystemColor::WindowText)),
            0x08000000 | TDrawingColor::SysColorToBiff8(TSystemColor::WindowText));
  // Round trip of a palette system colour.
  auto opt = FillsTable({{385, 0x08000041}});
  EXPECT_TRUE(
      opt->InternalColorFromLong(0x08000041, &wb, false, 0).Equals(TDrawingColor::SysColorFromBiff8(65)));
}

namespace {

// A store with two pictures that no test uses up.
struct TFillsStore {
  // Must stay above Store, which takes its address: members are built in this order and destroyed
  // in reverse, so the cache outlives the store.
  TEscherDwgGroupCache Group;
  TEscherBStoreRecord Store{TEscherRecordHeader{0x001F, 0xF001, 0}, &Group, nullptr, nullptr};
  TFillsStore() {
    for (std::uint8_t idByte : {1, 2}) {
      std::vector<std::uint8_t> header(kBSEHeaderSize, 0);
      header[0] = header[1] = 6;  // PNG
      // Bytes 2 to 17 are the picture's identifier. Filling them with 1 or 2 keeps the two entries
      // distinct, so AddOrFind adds the second and does not find the first.
      for (int i = 2; i < 18; ++i) header[static_cast<std::size_t>(i)] = idByte;
      // Bytes 24 to 27 are the reference count, set to its highest value so that tables coming and
      // going never bring it to zero.
      for (int i = 0; i < 4; ++i) header[24 + static_cast<std::size_t>(i)] = 0xFF;
      // Just the eight-byte record header of a PNG picture (type 0xF01E, little-endian) with
      // length 0: the tests need an entry to point at, not pixels.
      const std::uint8_t record[8] = {0x00, 0x6E, 0x1E, 0xF0, 0, 0, 0, 0};
      auto bse = std::make_unique<TEscherBSERecord>(TEscherRecordHeader{0x0062, 0xF007, kBSEHeaderSize + 8},
                                                    nullptr, nullptr, nullptr);
      bse->CopyFromData(header, record, {});
      Store.AddOrFind(std::move(bse));
    }
  }
};

// Builds the table from raw bytes, as a file load would. The table keeps a pointer to the store's
// cache, so the store must outlive it.
std::unique_ptr<TEscherOPTRecord> FillsPictureTable(TFillsStore& store, std::vector<std::uint16_t> pictureIds,
                                                    std::uint8_t kind = 3) {
  std::vector<std::uint8_t> body;
  for (std::uint16_t id : pictureIds) {
    // Bit 0x4000 marks the value as a store position: 390 becomes 0x4186, written as 86 41, and
    // its value 2 names the second picture.
    const std::uint16_t word = static_cast<std::uint16_t>(id | 0x4000);
    body.insert(body.end(),
                {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 2, 0, 0, 0});
  }
  body.insert(body.end(), {0x80, 0x01, kind, 0, 0, 0});  // 384: 3 a stretched picture, 2 a texture
  auto opt = std::make_unique<TEscherOPTRecord>(
      TEscherRecordHeader{static_cast<std::uint16_t>(0x3 | ((pictureIds.size() + 1) << 4)), 0xF00B,
                          static_cast<std::uint32_t>(body.size())},
      &store.Group, nullptr, nullptr);
  // The body must be loaded before AfterCreate runs, and both come before the table is asked for a
  // fill.
  opt->LoadPiece(body);
  opt->AfterCreate();
  return opt;
}

}  // namespace

TEST(EscherOptFills, PictureFillsReferToTheirStoreEntry) {
  TFillsStore store;
  auto opt = FillsPictureTable(store, {390});
  const TShapeFillPtr fill = opt->GetFillColor(nullptr, true);
  const auto* blip = dynamic_cast<const IBlipFill*>(fill->FillStyle().get());
  ASSERT_NE(blip, nullptr);
  EXPECT_TRUE(fill->HasFill());
  EXPECT_TRUE(blip->RotateWithShape());
  // The position is the stored value 2, counted from 1: the last of the two entries, not a third
  // one.
  EXPECT_EQ(blip->Blip()->BStorePos(), 2);
  EXPECT_EQ(blip->Blip()->ContentType(), u"image/png");
  EXPECT_NE(dynamic_cast<const TBlipFillStretch*>(blip->FillMode()), nullptr);
  // Two pictures: which one fills is not known.
  auto two = FillsPictureTable(store, {260, 390});
  EXPECT_EQ(drawing_test::XlsCode([&] { two->GetFillColor(nullptr, true); }), 25);
}

TEST(EscherOptFills, ATextureTilesItsPictureAndAPictureStretches) {
  TFillsStore store;
  for (const std::uint8_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    // The table is a temporary that dies at the end of this statement, so the fill has to stand on
    // its own afterwards.
    const TShapeFillPtr fill = FillsPictureTable(store, {390}, kind)->GetFillColor(nullptr, true);
    const auto* blip = dynamic_cast<const IBlipFill*>(fill->FillStyle().get());
    ASSERT_NE(blip, nullptr);
    EXPECT_EQ(blip->Blip()->BStorePos(), 2);
    const auto* tile = dynamic_cast<const TBlipFillTile*>(blip->FillMode());
    // The pair of checks also rules out a mode that is neither tile nor stretch.
    EXPECT_EQ(tile != nullptr, kind == 2);
    EXPECT_EQ(dynamic_cast<const TBlipFillStretch*>(blip->FillMode()) != nullptr, kind == 3);
    if (tile == nullptr) continue;
    // At its own size from the top left corner, unflipped.
    EXPECT_EQ(tile->Align, TDrawingRectAlign::TL);
    EXPECT_EQ(tile->Flip, TFlipMode::None);
    EXPECT_EQ(tile->Tx.Emu, 0);
    EXPECT_EQ(tile->Ty.Emu, 0);
    EXPECT_DOUBLE_EQ(tile->Sx, 1.0);
    EXPECT_DOUBLE_EQ(tile->Sy, 1.0);
  }
}

TEST(EscherOptFills, APictureFillWithoutAStoreLeavesTheTableAsItWas) {
  auto opt = FillsTable({{385, kRed}});
  // Any bytes will do: the point is that the blip is not empty, and so needs a place in a store.
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  const auto pictureFill = [](std::span<const std::uint8_t> data) {
    return TShapeFill_Create(
        false, TBlipFill_Create(0, true, TBlip_Create(TBlipCompression::None, data, u"a.png", u"image/png"),
                                TDrawingRelativeRectNullable(),
                                std::make_unique<TBlipFillStretch>(TDrawingRelativeRect())));
  };
  // Bytes need a store entry, and this table has no store: refused, and the table is as it was.
  EXPECT_THROW(opt->SetFillColor(nullptr, pictureFill(png), TSystemColor::Window, true), rtl::Exception);
  // Still the one property the test started with: a refused fill must not leave a kind, a flag or
  // a picture reference behind, nor become the kept fill.
  EXPECT_EQ(opt->PropertyCount(), 1);
  EXPECT_EQ(opt->GetRawShapeFill(), nullptr);
  // No bytes: only the fill flag and the kept fill.
  const TShapeFillPtr empty = pictureFill({});
  opt->SetFillColor(nullptr, empty, TSystemColor::Window, true);
  // The fill was created switched off, so the use bit is written with its value bit clear; the old
  // colour in 385 is not touched.
  EXPECT_EQ(Prop(*opt, 447), 0x00100000u);
  EXPECT_EQ(Prop(*opt, 385), kRed);
  EXPECT_EQ(opt->GetRawShapeFill(), empty);
}
