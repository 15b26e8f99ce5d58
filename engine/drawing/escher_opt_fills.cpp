// A property table's fill, line and colours as DrawingML values, and DrawingML fills and lines
// written into the table's OfficeArt properties.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/value_conversions.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"
#include "engine/graphics/image_utils.h"
#include "engine/styles/default_palette.h"

namespace tabulon {

namespace {

// Property ids shared by the readers and writers below. An id changed for one side only would make
// a saved table read back differently.
constexpr std::int32_t kPropFillTypeId = 384;
constexpr std::int32_t kPropFillColorId = 385;
constexpr std::int32_t kPropFillOpacityId = 386;
constexpr std::int32_t kPropFillBackColorId = 387;
constexpr std::int32_t kPropFillBackOpacityId = 388;
constexpr std::int32_t kPropFillAngleId = 395;
constexpr std::int32_t kPropFillFocusId = 396;
constexpr std::int32_t kPropFillShadeColorsId = 407;
// The two Bools properties pack several switches into one number: a flag in the low 16 bits and,
// 16 bits higher, a mark that the flag was stated. SetBoolFillProp writes both halves.
constexpr std::int32_t kPropFillBoolsId = 447;
constexpr std::int32_t kPropLineColorId = 448;
constexpr std::int32_t kPropLineOpacityId = 449;
constexpr std::int32_t kPropLineBackColorId = 450;
constexpr std::int32_t kPropLineWidthId = 459;
constexpr std::int32_t kPropLineStyleId = 461;
constexpr std::int32_t kPropLineDashingId = 462;
constexpr std::int32_t kPropLineBoolsId = 511;
constexpr std::int32_t kPropShadowColorId = 513;
constexpr std::int32_t kPropShadowHighlightId = 514;
constexpr std::int32_t kPropShadowOpacityId = 516;
// Colours may refer to other colour properties, and those may refer back. This bounds the chain in
// GetSysIndexColor.
constexpr std::int32_t kPropMaxSysIndexDepth = 20;
constexpr std::uint32_t kPropWhite = 0xFFFFFF;
constexpr std::int32_t kPropFillBlipId = 390;

// Reads little-endian and does no bounds check: four bytes must exist from pos. GetBlending
// ensures that by deriving its entry count from the array length. The casts come before the shifts
// so that a high top byte can't overflow a signed int.
std::uint32_t FillU32(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(d[pos + 2]) << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}

// Writes into space that must already exist, low byte first. Bits above the sixteenth are dropped.
void FillPutU16(std::vector<std::uint8_t>& out, std::size_t pos, std::uint32_t v) {
  out[pos] = static_cast<std::uint8_t>(v);
  out[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

void FillPutU32(std::vector<std::uint8_t>& out, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Resolves the colour against the workbook into r, g and b. The returned colour is the argument
// unchanged; the callers use only the three components.
TDrawingColor FillRgbOf(TExcelFile* workbook, const TDrawingColor& color, std::uint8_t& r, std::uint8_t& g,
                        std::uint8_t& b) {
  color.GetComponents(workbook, r, g, b);
  return color;
}

// The table's one picture-store entry; null without pictures, XlsErr 25 with several.
TEscherBSERecord* FillSinglePicture(const TEscherOPTRecord& opt) {
  if (opt.BlipProperties().empty()) return nullptr;
  if (opt.BlipProperties().size() > 1) XlsMessages::ThrowException(XlsErr{25});
  return opt.GetBlip(opt.BlipProperties().front());
}

// Stops built here keep a position within 0 to 1, even when the stored position lies outside that
// range.
TDrawingGradientStop FillStop(const TDrawingColor& color, double position) {
  return TDrawingGradientStop::Create(color, std::clamp(position, 0.0, 1.0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour values

TDrawingColor TEscherOPTRecord::SolidPalette(std::int32_t index) {
  // black, white, red, lime, blue, yellow, fuchsia, aqua
  static constexpr std::int32_t kPresets[] = {8, 137, 114, 70, 14, 139, 56, 4};
  // An index outside the table gives black, its first entry, rather than an error.
  if (index < 0 || index > 7) return TDrawingColor::FromPreset(static_cast<TPresetColor>(kPresets[0]));
  return TDrawingColor::FromPreset(static_cast<TPresetColor>(kPresets[index]));
}

// Maps 0 to 19 through the table. 20 means transparent and anything else gives the empty colour.
// Both tests must precede the lookup, since kOld has no entry for those indexes.
TDrawingColor TEscherOPTRecord::GetSystemColor(std::int32_t index) {
  static constexpr TSystemColor kOld[] = {TSystemColor::BtnFace,
                                          TSystemColor::WindowText,
                                          TSystemColor::Menu,
                                          TSystemColor::Highlight,
                                          TSystemColor::HighlightText,
                                          TSystemColor::CaptionText,
                                          TSystemColor::ActiveCaption,
                                          TSystemColor::BtnHighlight,
                                          TSystemColor::BtnShadow,
                                          TSystemColor::BtnText,
                                          TSystemColor::GrayText,
                                          TSystemColor::InactiveCaption,
                                          TSystemColor::InactiveCaptionText,
                                          TSystemColor::InfoBk,
                                          TSystemColor::InfoText,
                                          TSystemColor::MenuText,
                                          TSystemColor::ScrollBar,
                                          TSystemColor::Window,
                                          TSystemColor::WindowFrame,
                                          TSystemColor::Light3d};
  if (index == 20) return TDrawingColor::Get_Transparent();
  if (index < 0 || index > 20) return TDrawingColor::FromColor(TUIColor::Empty());
  return TDrawingColor::FromSystem(kOld[index]);
}

// Decodes a stored colour whose top byte holds flags. They are tested in a fixed order: 0x01
// direct RGB, 0x08 palette index, 0x10 reference to another property, and with none of them direct
// RGB again. When several are set, the first match wins.
TDrawingColor TEscherOPTRecord::InternalColorFromLong(std::uint32_t value, TExcelFile* workbook,
                                                      bool whiteFallback, std::int32_t depth) const {
  std::uint32_t flags = value >> 24;
  // A top byte of 0xFF counts as no flags at all. Otherwise it would match 0x01, and the result
  // would be the same direct RGB only by that route.
  if (flags == 0xFF) flags = 0;
  // Red is in the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
  const auto direct = [value] {
    return TDrawingColor::FromRgb(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16));
  };
  if ((flags & 0x01) != 0) return direct();
  if ((flags & 0x08) != 0) {
    const std::int32_t index = static_cast<std::int32_t>(value & 0xFFFF);
    // Indexes 0 to 7 are fixed colours that don't depend on the workbook's palette, so they are
    // settled before it is consulted.
    if (index <= 7) return SolidPalette(index);
    const std::int32_t paletteCount =
        workbook == nullptr ? kDefaultPaletteCount : workbook->Get_ColorPaletteCount();
    // Palette entries start at index 8. The workbook counts them from 1 and the default table from
    // 0, hence the two offsets: index 10 is workbook colour 3, or kDefaultPalette[2] when there is
    // no workbook.
    if (index <= 7 + paletteCount) {
      if (workbook != nullptr) return TDrawingColor::FromColor(workbook->GetColorPalette(index - 7));
      return TDrawingColor::FromColor(
          TUIColor::Create(0xFF000000 | TUIColor::BgrToRgb(kDefaultPalette[index - 8])));
    }
    // Indexes past the palette and up to 80 are system colours. Above that the caller's fallback
    // decides between white and black.
    if (index <= 80) return TDrawingColor::SysColorFromBiff8(index);
    return whiteFallback ? TDrawingColor::FromRgb(255, 255, 255) : TDrawingColor::FromRgb(0, 0, 0);
  }
  if ((flags & 0x10) != 0) return GetSysIndexColor(workbook, depth, value);
  return direct();
}

// Adds the opacity as an Alpha transform only when it is below 1, so an opaque colour stays free
// of transforms.
TDrawingColor TEscherOPTRecord::ColorFromLong(std::uint32_t value, TExcelFile* workbook, bool whiteFallback,
                                              std::int32_t depth, double opacity) const {
  TDrawingColor c = InternalColorFromLong(value, workbook, whiteFallback, depth);
  if (opacity < 1.0) c = c.AddTransform({TColorTransform::Create(TColorTransformType::Alpha, opacity)});
  return c;
}

// Looks the colour up by property id, with defaultValue when the table has none. An opacityId of 0
// means the colour has no opacity property and counts as opaque.
TDrawingColor TEscherOPTRecord::ColorFromLong(std::int32_t id, std::uint32_t defaultValue,
                                              TExcelFile* workbook, bool whiteFallback, std::int32_t depth,
                                              std::int32_t opacityId) const {
  const double opacity = opacityId == 0 ? 1.0 : Get1616(opacityId, 1.0);
  return ColorFromLong(GetUInt(id, defaultValue), workbook, whiteFallback, depth, opacity);
}

// Resolves a colour defined through another one. The low byte picks the source property, bits 8 to
// 11 an adjustment, bits 16 to 23 its parameter p, and 0x4000 and 0x2000 two final flips. The
// source is read through ColorFromLong, so it may itself be such a reference.
TDrawingColor TEscherOPTRecord::GetSysIndexColor(TExcelFile* workbook, std::int32_t depth,
                                                 std::uint32_t value) const {
  // A property that refers to itself would recurse forever. Since source passes depth + 1, a chain
  // started at 0 ends at depth 21 with transparent.
  if (depth > kPropMaxSysIndexDepth) return TDrawingColor::Get_Transparent();
  // The starting colour stands when the low byte matches no case below: grey with bit 0x8000,
  // otherwise transparent.
  TDrawingColor c =
      (value & 0x8000) != 0 ? TDrawingColor::FromRgb(0x80, 0x80, 0x80) : TDrawingColor::Get_Transparent();
  const auto source = [&](std::int32_t id, std::uint32_t defaultValue, std::int32_t opacityId) {
    return ColorFromLong(id, defaultValue, workbook, true, depth + 1, opacityId);
  };
  switch (value & 0xFF) {
    case 0xF0:
    case 0xF7:
      c = source(kPropFillColorId, 0, kPropFillOpacityId);
      break;
    case 0xF1:
      // The line colour applies only when the table has a line; without one the fill colour takes
      // its place.
      c = Get_HasLine() ? source(kPropLineColorId, 0x808080, kPropLineOpacityId)
                        : source(kPropFillColorId, 0, kPropFillOpacityId);
      break;
    case 0xF2:
      c = source(kPropLineColorId, 0, kPropLineOpacityId);
      break;
    case 0xF3:
      c = source(kPropShadowColorId, 0, kPropShadowOpacityId);
      break;
    case 0xF5:
      c = source(kPropFillBackColorId, 0, kPropFillBackOpacityId);
      break;
    case 0xF6:
      c = source(kPropLineBackColorId, 0, 0);
      break;
    case 0xFF:
      c = TDrawingColor::FromRgb(static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 24));
      break;
    default:
      break;
  }
  const std::int32_t p = static_cast<std::int32_t>((value >> 16) & 0xFF);
  const std::int32_t modification = static_cast<std::int32_t>((value >> 8) & 0xF);
  // Applies op to each component and clamps the result to a byte, so the operations below may go
  // out of range: 200 + 100 becomes 255. The colour is rebuilt from its three components alone.
  const auto each = [&](auto op) {
    std::uint8_t rgb[3];
    c.GetComponents(workbook, rgb[0], rgb[1], rgb[2]);
    for (std::uint8_t& x : rgb) x = static_cast<std::uint8_t>(std::clamp<std::int32_t>(op(x), 0, 255));
    c = TDrawingColor::FromRgb(rgb[0], rgb[1], rgb[2]);
  };
  switch (modification) {
    case 1:
      // Darkens by scaling towards 0. With p = 128, a component of 200 becomes 200 * 128 / 255,
      // truncated to 100.
      each([&](std::int32_t x) { return Light(x, p / 255.0); });
      break;
    case 2:
      // Lightens by scaling the distance to 255. With p = 128, a component of 200 has 55 left,
      // which shrinks to 27 and gives 228.
      each([&](std::int32_t x) { return 255 - Light(255 - x, p / 255.0); });
      break;
    case 3:
    case 5:
      each([&](std::int32_t x) { return x + p; });
      break;
    case 4:
      each([&](std::int32_t x) { return x - p; });
      break;
    case 6:
      // Thresholds each component: below p becomes 0, the rest 255.
      each([&](std::int32_t x) { return x < p ? 0 : 255; });
      break;
    default:
      break;
  }
  // Flips the top bit here and inverts the whole byte on the next line. For a byte both are
  // exclusive-ors, so their order doesn't matter: 0x20 with both bits set ends as 0x5F.
  if ((value & 0x4000) != 0) each([](std::int32_t x) { return x ^ 0x80; });
  if ((value & 0x2000) != 0) each([](std::int32_t x) { return 255 - x; });
  return c;
}

// Scales and truncates towards zero, then clamps to a byte. DarkColor, LightColor and
// GetSysIndexColor all round through here.
std::uint8_t TEscherOPTRecord::Light(std::int32_t component, double factor) {
  const double v = std::trunc(component * factor);
  // The test is written as a negation so that NaN, which fails every comparison, is caught too.
  // Casting NaN or a value beyond the int32 range would be undefined.
  if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()))
    RaiseRangeError();
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(static_cast<std::int32_t>(v), 0, 255));
}

std::int32_t TEscherOPTRecord::ChangeComponent(std::int32_t component, std::int32_t delta) {
  // The sum is taken in 64 bits, so a delta near the int32 limits can't overflow before the clamp.
  return std::clamp<std::int64_t>(std::int64_t{component} + delta, 0, 255);
}

// A factor of 1 keeps the colour and 0 gives black.
TDrawingColor TEscherOPTRecord::DarkColor(TExcelFile* workbook, const TDrawingColor& color, double factor) {
  std::uint8_t r, g, b;
  FillRgbOf(workbook, color, r, g, b);
  return TDrawingColor::FromRgb(Light(r, factor), Light(g, factor), Light(b, factor));
}

// Mirror image of DarkColor: it scales what each component lacks to 255, so a factor of 1 keeps
// the colour and 0 gives white. With 0.5, 200 becomes 255 - 27 = 228.
TDrawingColor TEscherOPTRecord::LightColor(TExcelFile* workbook, const TDrawingColor& color, double factor) {
  std::uint8_t r, g, b;
  FillRgbOf(workbook, color, r, g, b);
  const auto up = [factor](std::uint8_t x) {
    return static_cast<std::uint8_t>(255 - Light(255 - x, factor));
  };
  return TDrawingColor::FromRgb(up(r), up(g), up(b));
}

TDrawingColor TEscherOPTRecord::ChangeColor(TExcelFile* workbook, const TDrawingColor& color,
                                            std::int32_t delta) {
  return ChangeColor(workbook, color, delta, delta, delta);
}

TDrawingColor TEscherOPTRecord::ChangeColor(TExcelFile* workbook, const TDrawingColor& color,
                                            std::int32_t deltaRed, std::int32_t deltaGreen,
                                            std::int32_t deltaBlue) {
  std::uint8_t r, g, b;
  FillRgbOf(workbook, color, r, g, b);
  return TDrawingColor::FromRgb(static_cast<std::uint8_t>(ChangeComponent(r, deltaRed)),
                                static_cast<std::uint8_t>(ChangeComponent(g, deltaGreen)),
                                static_cast<std::uint8_t>(ChangeComponent(b, deltaBlue)));
}

// ---------------------------------------------------------------------------------------------
// Reading

TShapeFillPtr TEscherOPTRecord::GetFillColor(TExcelFile* workbook, bool defaultFilled) const {
  // A fill kept as an object takes precedence over the stored properties. The caller gets a clone,
  // so changing the result doesn't change the table.
  if (const TShapeFillPtr& kept = GetRawShapeFill()) return kept->Clone();
  // A missing type reads as 0 and, like any number without a case below, is treated as a solid
  // fill.
  const std::int32_t kind = GetInt(kPropFillTypeId, 0);
  switch (kind) {
    case 1:
      return GetPatternBrush(workbook, defaultFilled);
    case 2:
    case 3:
      return GetTextureBrush(workbook, kind, defaultFilled);
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return GetGradientBrush(workbook, kind, defaultFilled);
    default:
      return GetSolidBrush(workbook, defaultFilled);
  }
}

// Whether the shape is filled is a separate switch from its colour, so an unfilled shape still
// reports the colour it holds. White stands in when no colour is stored.
TShapeFillPtr TEscherOPTRecord::GetSolidBrush(TExcelFile* workbook, bool defaultFilled) const {
  return TShapeFill_Create(
      HasFill(defaultFilled),
      TSolidFill_Create(ColorFromLong(kPropFillColorId, kPropWhite, workbook, true, 0, kPropFillOpacityId)));
}

// The two colours and their opacities come from the table; the pattern is fixed at Pct10.
TShapeFillPtr TEscherOPTRecord::GetPatternBrush(TExcelFile* workbook, bool defaultFilled) const {
  return TShapeFill_Create(
      HasFill(defaultFilled),
      TPatternFill_Create(
          ColorFromLong(kPropFillColorId, kPropWhite, workbook, true, 0, kPropFillOpacityId),
          ColorFromLong(kPropFillBackColorId, kPropWhite, workbook, true, 0, kPropFillBackOpacityId),
          TDrawingPattern::Pct10));
}

TShapeFillPtr TEscherOPTRecord::GetTextureBrush(TExcelFile* /*workbook*/, std::int32_t kind,
                                                bool defaultFilled) const {
  const TEscherBSERecord* bse = FillSinglePicture(*this);
  // Without a picture the result is unfilled whatever defaultFilled says. Several pictures have
  // already raised an error in FillSinglePicture.
  if (bse == nullptr) return TShapeFill_Create(false, TNoFill_Create());
  // The store position the next save writes.
  const TBlipPtr blip =
      TBlip_Create(TBlipCompression::None, {}, u"", GetContentType(bse->ImageType()), {}, StorePosition(bse));
  // A texture repeats its picture from the top left at its own size; the writer stores a tiled
  // picture fill as one, so reading it stretched would change the look on the way through.
  std::unique_ptr<TBlipFillMode> mode;
  if (kind == 2)
    mode =
        std::make_unique<TBlipFillTile>(TDrawingRectAlign::TL, TFlipMode::None, TDrawingCoordinate::Create(),
                                        TDrawingCoordinate::Create(), 1.0, 1.0);
  else
    mode = std::make_unique<TBlipFillStretch>(TDrawingRelativeRect());
  return TShapeFill_Create(HasFill(defaultFilled),
                           TBlipFill_Create(0, true, blip, TDrawingRelativeRectNullable(), std::move(mode)));
}

// Turns two colours, an angle and a focus into a list of stops. The focus becomes f, the place of
// the turning point in a mirrored blend, plus an invert flag for its sign; GetBlending then builds
// the stops from them.
TShapeFillPtr TEscherOPTRecord::GetGradientBrush(TExcelFile* workbook, std::int32_t kind,
                                                 bool defaultFilled) const {
  TDrawingColor c1 = ColorFromLong(kPropFillColorId, kPropWhite, workbook, true, 0, kPropFillOpacityId);
  TDrawingColor c2 =
      ColorFromLong(kPropFillBackColorId, kPropWhite, workbook, true, 0, kPropFillBackOpacityId);
  double o1 = Get1616(kPropFillOpacityId, 1.0);
  double o2 = Get1616(kPropFillBackOpacityId, 1.0);
  double a = Get1616(kPropFillAngleId, 0.0);
  while (a <= -360) a += 360;
  while (a >= 360) a -= 360;
  // Focus 0 leads to f = 1, 50 to 0.5 and 100 to 0. A negative focus is shifted up by 100 first
  // and sets invert, so -50 also gives 0.5 and -100 gives 1.
  double f = std::clamp(GetInt(kPropFillFocusId, 0), -100, 100);
  bool invert = false;
  if (f < 0) {
    f += 100;
    invert = true;
  }
  f = 1 - f / 100;
  // Half a turn is added to a negative angle, so -45 becomes 135. The blend is flipped to match
  // only when the turning point lies strictly between the ends.
  if (a < 0) {
    a += 180;
    if (f > 0 && f < 1) invert = !invert;
  }
  // Colours and opacities have to swap together, or each opacity would end up on the other colour.
  if (invert) {
    std::swap(c1, c2);
    std::swap(o1, o2);
  }
  std::unique_ptr<TDrawingGradientDef> def;
  // Kinds 5 and 6 spread from a rectangle and have no use for the angle; the remaining gradient
  // kinds are linear.
  if (kind == 5 || kind == 6)
    def = std::make_unique<TDrawingPathGradient>(TDrawingRelativeRectNullable(), TPathShadeType::Rect);
  else
    def = std::make_unique<TDrawingLinearGradient>(a, false);
  const TEscherComplexData shades = GetByteArrayProp(kPropFillShadeColorsId);
  // The second colour is passed as the one for position 0 and the first as the one for position 1,
  // for use where the stored stops leave an end open.
  const std::vector<TDrawingGradientStop> stops = GetBlending(workbook, *shades, o1, o2, f, invert, c2, c1);
  return TShapeFill_Create(
      HasFill(defaultFilled),
      TGradientFill_Create(TDrawingRelativeRectNullable(), true, TFlipMode::XY, stops, std::move(def)));
}

// Builds stops in ascending order from the packed array, then applies three steps whose order
// matters: missing ends are filled in, the list is inverted, and last it is mirrored around the
// focus. Inverting before the ends are filled would put the end colours on opposite sides.
std::vector<TDrawingGradientStop> TEscherOPTRecord::GetBlending(TExcelFile* workbook,
                                                                std::span<const std::uint8_t> shades,
                                                                double o1, double o2, double f, bool invert,
                                                                const TDrawingColor& minimumColor,
                                                                const TDrawingColor& maximumColor) const {
  // The array is a 6-byte header followed by 8 bytes per entry, four of colour and four of
  // position. The count comes from the length and not the header, so a wrong header can't cause a
  // read past the end: 22 bytes give 2 entries, fewer than 14 give none.
  const std::size_t n = shades.size() >= 6 ? (shades.size() - 6) / 8 : 0;
  std::vector<TDrawingGradientStop> stops(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t pos = 6 + 8 * i;
    // One entry has no interval to spread the opacities over: it takes the first colour's.
    const double opacity = n == 1 ? o1 : o2 + (o1 - o2) * static_cast<double>(i) / static_cast<double>(n - 1);
    const TDrawingColor c = ColorFromLong(FillU32(shades, pos), workbook, true, 0, opacity);
    // The position is a 16.16 fixed-point number, of which only the two middle bytes are used, in
    // steps of 1/256. A stored 0x4000 has 0x40 in byte 5, so it reads as 0.25 and becomes 0.75
    // after the subtraction.
    const double position = 1 - (shades[pos + 5] | (shades[pos + 6] << 8)) / 256.0;
    // Subtracting from 1 turns ascending positions into descending ones; filling the list from its
    // end restores the order.
    stops[n - 1 - i] = FillStop(c, position);
  }
  stops = EnsureMinimumAndMaximum(minimumColor, maximumColor, stops);
  if (invert) InvertColorBlend(stops);
  // With f = 0 the blend runs once from end to end, so there is nothing to mirror.
  if (f > 0) stops = ChangeFocus(stops, f);
  return stops;
}

// Makes the blend reach both 0 and 1. It looks at the first and last stop only, so the list must
// be ascending; an empty list yields just the two end colours.
std::vector<TDrawingGradientStop> TEscherOPTRecord::EnsureMinimumAndMaximum(
    const TDrawingColor& minimumColor, const TDrawingColor& maximumColor,
    const std::vector<TDrawingGradientStop>& stops) {
  // Exact comparison works here because positions are multiples of 1/256, which a double holds
  // without rounding.
  const bool noMin = stops.empty() || stops.front().Position != 0;
  const bool noMax = stops.empty() || stops.back().Position != 1;
  if (!noMin && !noMax) return stops;
  std::vector<TDrawingGradientStop> out;
  if (noMin) out.push_back(FillStop(minimumColor, 0));
  out.insert(out.end(), stops.begin(), stops.end());
  if (noMax) out.push_back(FillStop(maximumColor, 1));
  return out;
}

// Reversing and mirroring belong together to keep the order ascending: positions 0, 0.25, 1 become
// 0, 0.75, 1.
void TEscherOPTRecord::InvertColorBlend(std::vector<TDrawingGradientStop>& stops) {
  std::reverse(stops.begin(), stops.end());
  for (TDrawingGradientStop& s : stops) s.Position = 1 - s.Position;
}

// Squeezes the reversed blend into 0 to f and the original into f to 1. Stops A at 0 and B at 1
// with f = 0.5 become B at 0, A at 0.5, B at 1. With f = 1 the second half collapses onto position
// 1.
std::vector<TDrawingGradientStop> TEscherOPTRecord::ChangeFocus(
    const std::vector<TDrawingGradientStop>& stops, double f) {
  const std::size_t n = stops.size();
  // Without this, 2 * n - 1 would wrap around to a huge unsigned size.
  if (n == 0) return {};
  // The halves share the middle stop. It is written twice, both times at f as long as the first
  // input stop is at 0, which EnsureMinimumAndMaximum guarantees.
  std::vector<TDrawingGradientStop> out(2 * n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const TDrawingGradientStop& s = stops[n - 1 - i];
    out[i] = FillStop(s.Color, (1 - s.Position) * f);
    out[2 * n - 2 - i] = FillStop(s.Color, f + (1 - f) * s.Position);
  }
  return out;
}

// Returns null when there is no visible line, unless keepHidden asks for its settings anyway. A
// kept line object is returned as a clone before either of these tests.
TShapeLinePtr TEscherOPTRecord::GetLine(TExcelFile* workbook, bool keepHidden, bool defaultHasLine,
                                        bool useShadow, std::int32_t shadowKind) const {
  if (const TShapeLinePtr& kept = GetRawShapeLine()) return kept->Clone();
  const std::uint32_t v = GetUInt(kPropLineColorId, 0);
  const bool hasLine = GetBool(kPropLineBoolsId, std::uint16_t{0x8}, defaultHasLine);
  if (!keepHidden && !hasLine) return nullptr;
  const std::int32_t width = GetInt(kPropLineWidthId, TLineStyle_DefaultWidth());
  TDrawingColor color = ColorFromLong(v, workbook, false, 0, 1.0);
  const TDrawingColor transparent = TDrawingColor::Get_Transparent();
  // A fully transparent colour counts as no line, just like the switch being off.
  if (!keepHidden && color == transparent) return nullptr;
  // Takes the colour from the shadow properties instead: the shadow colour for kinds up to 1, the
  // highlight colour above. A transparent result gives null here even with keepHidden.
  if (useShadow) {
    color = ColorFromLong(shadowKind <= 1 ? kPropShadowColorId : kPropShadowHighlightId, 0x808080, workbook,
                          true, 0, kPropShadowOpacityId);
    if (color == transparent) return nullptr;
  }
  // The ids are passed as style, length, width, which is not their numeric order. The defaults 0,
  // 1, 1 must agree with those SetLineStyle passes when it writes arrows.
  const auto arrow = [this](std::int32_t styleId, std::int32_t lengthId, std::int32_t widthId) {
    return TLineArrow::Create(static_cast<TArrowStyle>(GetInt(styleId, 0)),
                              static_cast<TArrowLen>(GetInt(lengthId, 1)),
                              static_cast<TArrowWidth>(GetInt(widthId, 1)));
  };
  // Inset needs both bits. 0x20 is assumed on when not stored, so 0x40 alone is enough; with
  // neither stored the pen is centred.
  const bool inset = GetBool(kPropLineBoolsId, std::uint16_t{0x40}, false) &&
                     GetBool(kPropLineBoolsId, std::uint16_t{0x20}, true);
  // Stored numbers are cast straight to the enums, so the enum values are part of the file format
  // and can't be renumbered.
  return TShapeLine_Create(
      hasLine,
      TLineStyle_Create(TSolidFill_Create(color), width, inset ? TPenAlignment::Inset : TPenAlignment::Center,
                        static_cast<TLineCap>(GetInt(471, 2)),
                        static_cast<TCompoundLineType>(GetInt(kPropLineStyleId, 0)),
                        static_cast<TLineDashing>(GetInt(kPropLineDashingId, 0)),
                        static_cast<TLineJoin>(GetInt(470, 1)), arrow(464, 467, 466), arrow(465, 469, 468)));
}

// ---------------------------------------------------------------------------------------------
// Writing

std::int64_t TEscherOPTRecord::GetBiff8Fill(TExcelFile* workbook, TSystemColor defaultSystemColor,
                                            const TDrawingColor& color) {
  if (color.ColorType() == TDrawingColorType::System) {
    std::int32_t i = TDrawingColor::SysColorToBiff8(color.Get_System());
    if (i < 0) i = TDrawingColor::SysColorToBiff8(defaultSystemColor);
    // -1 means that neither the colour nor the default has an index. Cut to 32 bits by the callers
    // it is 0xFFFFFFFF, which reads back as plain white because a top byte of 0xFF counts as no
    // flags.
    return i < 0 ? -1 : (i | 0x08000000);
  }
  const TUIColor c = color.ToColor(workbook);
  return std::int64_t{c.R()} + std::int64_t{c.G()} * 256 + std::int64_t{c.B()} * 65536;
}

void TEscherOPTRecord::SetBiff8Fill(TExcelFile* workbook, std::int32_t id, const TDrawingColor& color,
                                    TSystemColor defaultSystemColor) {
  SetLongProperty(id, static_cast<std::int32_t>(GetBiff8Fill(workbook, defaultSystemColor, color)));
}

// Stores only Alpha; other transforms are passed over. If several Alphas are present, the last one
// wins.
void TEscherOPTRecord::SetBiff8Transform(const std::vector<TColorTransform>& transforms, bool back) {
  for (const TColorTransform& t : transforms)
    if (t.TransformType == TColorTransformType::Alpha)
      SetInt1616Property(back ? kPropFillBackOpacityId : kPropFillOpacityId, t.Value, 1.0);
}

// Changes the switch only when its effective value differs. For bit 4 the flag is 0x10 and its
// mark 0x100000: a stored 0x100000 means off, while 0 counts as on because nothing was stated.
void TEscherOPTRecord::SetBoolFillProp(bool value, std::int32_t id, std::int32_t bit) {
  const std::uint32_t flag = std::uint32_t{1} << bit;
  const std::uint32_t use = std::uint32_t{0x10000} << bit;
  const std::uint32_t v = GetUInt(id, 0);
  const bool current = (v & use) == 0 || (v & flag) != 0;
  if (value && !current) {
    SetBoolProperty(id, flag | use, false, true);
  } else if (!value && current) {
    // Turning off takes two writes: the first clears the flag, the second sets the mark. Without
    // the mark, a cleared flag would still count as on.
    SetBoolProperty(id, ~flag, true, false);
    SetBoolProperty(id, use, false, true);
  }
}

// Packs stops into the layout GetBlending reads: the count twice, the entry size 8, then colour
// and position for each stop. Three stops take 30 bytes.
std::vector<std::uint8_t> TEscherOPTRecord::GetBiff8Blending(std::span<const TDrawingGradientStop> stops,
                                                             TExcelFile* workbook, bool invert,
                                                             TSystemColor defaultSystemColor) {
  const std::size_t n = stops.size();
  std::vector<std::uint8_t> out(6 + 8 * n);
  FillPutU16(out, 0, static_cast<std::uint32_t>(n));
  FillPutU16(out, 2, static_cast<std::uint32_t>(n));
  FillPutU16(out, 4, 8);
  for (std::size_t k = 0; k < n; ++k) {
    // Inverting walks the stops backwards and also mirrors each position, so the written positions
    // still ascend: 0, 0.25, 1 are stored as 0, 0.75, 1.
    const TDrawingGradientStop& s = stops[invert ? n - 1 - k : k];
    FillPutU32(out, 6 + 8 * k,
               static_cast<std::uint32_t>(GetBiff8Fill(workbook, defaultSystemColor, s.Color)));
    FillPutU32(out, 10 + 8 * k, To1616(invert ? 1 - s.Position : s.Position));
  }
  return out;
}

// Writes the end stops as the two fill colours, and the whole list only when there are more than
// two. The two kinds run in opposite directions: a path gradient puts its first stop in the fill
// colour, any other puts it in the back colour.
void TEscherOPTRecord::SetGradient(const IGradientFill& gradient, TExcelFile* workbook,
                                   TSystemColor defaultSystemColor) {
  const std::vector<TDrawingGradientStop>& stops = gradient.GradientStops();
  const auto put = [&](const TDrawingGradientStop& stop, std::int32_t colorId, bool back) {
    SetBiff8Fill(workbook, colorId, stop.Color, defaultSystemColor);
    SetBiff8Transform(stop.Color.GetColorTransform(), back);
  };
  if (dynamic_cast<const TDrawingPathGradient*>(gradient.GradientDef()) != nullptr) {
    if (!stops.empty()) {
      put(stops.front(), kPropFillColorId, false);
      put(stops.back(), kPropFillBackColorId, true);
    }
    if (stops.size() > 2)
      SetByteArrayProperty(kPropFillShadeColorsId,
                           GetBiff8Blending(stops, workbook, false, defaultSystemColor));
    SetIntProperty(kPropFillTypeId, 5, std::nullopt);
    return;
  }
  SetIntProperty(kPropFillTypeId, 7, std::nullopt);
  if (!stops.empty()) {
    put(stops.front(), kPropFillBackColorId, true);
    put(stops.back(), kPropFillColorId, false);
  }
  // The list is stored inverted to agree with the swapped end colours above.
  if (stops.size() > 2)
    SetByteArrayProperty(kPropFillShadeColorsId, GetBiff8Blending(stops, workbook, true, defaultSystemColor));
  // The stored angle is measured from a direction 90 degrees away and turns the other way: 30 is
  // stored as 60, and 90 as 0.
  if (const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(gradient.GradientDef()))
    SetInt1616Property(kPropFillAngleId, TbnUtils::MathMod(90 - linear->Angle, 360), 0.0);
}

// Writes the fill as properties and also keeps the object itself, which GetFillColor prefers. Only
// solid, gradient and picture fills are translated; another style, such as a pattern, survives in
// the kept object alone.
void TEscherOPTRecord::SetFillColor(TExcelFile* workbook, const TShapeFillPtr& fill,
                                    TSystemColor defaultSystemColor, bool defaultFilled) {
  const TFillStylePtr style = fill ? fill->GetFill(workbook) : nullptr;
  // The picture goes first: one the store refuses leaves the table as it was.
  if (const auto* picture = dynamic_cast<const IBlipFill*>(style.get());
      picture != nullptr && picture->Blip() && !picture->Blip()->PictureData().empty())
    SetBlipFill(*picture);
  SetRawShapeFill(fill);
  // A null fill leaves the choice to defaultFilled. Its style is null too, and since a
  // dynamic_cast of null gives null, no branch below writes a colour.
  const bool filled = fill ? fill->HasFill() : defaultFilled;
  SetBoolFillProp(filled, kPropFillBoolsId, 4);
  if (const auto* solid = dynamic_cast<const ISolidFill*>(style.get())) {
    SetBiff8Fill(workbook, kPropFillColorId, solid->Color(), defaultSystemColor);
    SetBiff8Transform(solid->Color().GetColorTransform(), false);
  } else if (const auto* gradient = dynamic_cast<const IGradientFill*>(style.get())) {
    SetGradient(*gradient, workbook, defaultSystemColor);
  }
  // Writing 385 dropped the kept fill.
  SetRawShapeFill(fill);
}

void TEscherOPTRecord::SetBlipFill(const IBlipFill& fill) {
  if (fill.Blip() == nullptr) return;
  // The picture is added before the type is set, so a failure here can't leave a texture type
  // without its picture.
  AddBlip(kPropFillBlipId, fill.Blip()->PictureData());
  // 3 marks a stretched picture and 2 every other mode, the same numbers GetTextureBrush tells
  // apart.
  SetIntProperty(kPropFillTypeId, dynamic_cast<const TBlipFillStretch*>(fill.FillMode()) != nullptr ? 3 : 2,
                 std::nullopt);
}

// Writes the line's settings under the ids GetLine reads. A null line only has its switch turned
// off; the width, dashing and arrows already stored stay in place.
void TEscherOPTRecord::SetLineStyle(TExcelFile* workbook, const TShapeLinePtr& line,
                                    TSystemColor defaultSystemColor) {
  SetRawShapeLine(line);
  const TFillStylePtr lineFill = line ? line->GetLineFill(workbook) : nullptr;
  if (const auto* solid = dynamic_cast<const ISolidFill*>(lineFill.get()))
    SetBiff8Fill(workbook, kPropLineColorId, solid->Color(), defaultSystemColor);
  // The line is off when it is null, when its fill is an INoFill, or when it says so itself. Bit 3
  // is the mask 0x8 that GetLine tests.
  const bool hasLine =
      line != nullptr && dynamic_cast<const INoFill*>(lineFill.get()) == nullptr && line->HasLine();
  SetBoolFillProp(hasLine, kPropLineBoolsId, 3);
  if (line == nullptr) return;
  // The default passed along is the one GetLine assumes for a missing width, so both sides have to
  // use the same function.
  SetIntProperty(kPropLineWidthId, line->GetWidth(workbook, TLineStyle_DefaultWidth()),
                 TLineStyle_DefaultWidth());
  SetIntProperty(kPropLineDashingId, static_cast<std::int32_t>(line->GetDashing(workbook)), 0);
  // The head arrow uses 464, 467 and 466, the tail 465, 469 and 468, in the order style, length,
  // width.
  const TLineArrow head = line->GetHeadArrow(workbook);
  SetIntProperty(464, static_cast<std::int32_t>(head.Style), 0);
  SetIntProperty(467, static_cast<std::int32_t>(head.Len), 1);
  SetIntProperty(466, static_cast<std::int32_t>(head.Width), 1);
  const TLineArrow tail = line->GetTailArrow(workbook);
  SetIntProperty(465, static_cast<std::int32_t>(tail.Style), 0);
  SetIntProperty(469, static_cast<std::int32_t>(tail.Len), 1);
  SetIntProperty(468, static_cast<std::int32_t>(tail.Width), 1);
}

}  // namespace tabulon
