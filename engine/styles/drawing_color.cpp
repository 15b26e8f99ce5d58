/*
 * Represents a colour in one of six forms (HSL, preset, RGB, scRGB, system or theme) together with
 * an ordered list of transforms, and resolves it to a concrete TUIColor. The factories fill the
 * field that belongs to the form and give the others fixed defaults; the typed getters throw when
 * asked for a form the colour does not have. ToColor finds the base colour, through the workbook
 * for theme colours, and then runs the transforms from first to last. Lookup tables link presets
 * and system colours to their values, names and binary indexes.
 */
#include "engine/styles/drawing_color.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/styles/drawing_color_tables.h"

namespace tabulon {

namespace {

// Holds a function rather than a colour, so TUISystemColors is asked at each lookup and not while
// statics are being initialised. A biff8 of -1 marks a colour without a binary index.
struct TSystemColorInfo {
  TUIColor (*color)();
  const char16_t* legacyName;
  std::int32_t biff8;
};

// By TSystemColor value 1..30.
const TSystemColorInfo kSystemColors[30] = {
    {&TUISystemColors::ControlDarkDark, u"threeDDarkShadow", -1},
    {&TUISystemColors::ControlLight, u"threeDFace", -1},
    {&TUISystemColors::ActiveBorder, u"activeBorder", -1},
    {&TUISystemColors::ActiveCaption, u"activeCaption", -1},
    {&TUISystemColors::AppWorkspace, u"appWorkspace", -1},
    {&TUISystemColors::Control, u"background", -1},
    {&TUISystemColors::ButtonFace, u"buttonFace", 67},
    {&TUISystemColors::ButtonHighlight, u"buttonHighlight", 69},
    {&TUISystemColors::ButtonShadow, u"buttonShadow", 70},
    {&TUISystemColors::ControlText, u"buttonText", 68},
    {&TUISystemColors::ActiveCaptionText, u"captionText", -1},
    {&TUISystemColors::GradientActiveCaption, u"", -1},
    {&TUISystemColors::GradientInactiveCaption, u"", -1},
    {&TUISystemColors::GrayText, u"grayText", -1},
    {&TUISystemColors::Highlight, u"highlight", 71},
    {&TUISystemColors::HighlightText, u"highlightText", -1},
    {&TUISystemColors::ControlLightLight, u"threeDHighlight", -1},
    {&TUISystemColors::InactiveBorder, u"inactiveBorder", -1},
    {&TUISystemColors::InactiveCaption, u"inactiveCaption", -1},
    {&TUISystemColors::InactiveCaptionText, u"inactiveCaptionText", -1},
    {&TUISystemColors::Info, u"infoBackground", 80},
    {&TUISystemColors::InfoText, u"infoText", -1},
    {&TUISystemColors::Menu, u"menu", -1},
    {&TUISystemColors::MenuBar, u"", -1},
    {&TUISystemColors::MenuHighlight, u"", -1},
    {&TUISystemColors::MenuText, u"menuText", -1},
    {&TUISystemColors::ScrollBar, u"scrollbar", 73},
    {&TUISystemColors::Window, u"window", 65},
    {&TUISystemColors::WindowFrame, u"windowFrame", 66},
    {&TUISystemColors::WindowText, u"windowText", 64},
};

// Indexed directly by the numeric TColorTransformType, so the order has to follow the enum
// exactly.
const char16_t* const kTransformNames[28] = {
    u"tint",     u"shade",    u"comp",   u"inv",     u"gray",    u"alpha",  u"alphaOff",
    u"alphaMod", u"hue",      u"hueOff", u"hueMod",  u"sat",     u"satOff", u"satMod",
    u"lum",      u"lumOff",   u"lumMod", u"red",     u"redOff",  u"redMod", u"green",
    u"greenOff", u"greenMod", u"blue",   u"blueOff", u"blueMod", u"gamma",  u"invGamma",
};

// Keeps red, green and blue and replaces just the alpha.
TUIColor WithAlpha(std::int32_t alpha, TUIColor c) { return TUIColor::FromArgb(alpha, c.R(), c.G(), c.B()); }

// Takes alpha separately because the scRGB value is built from three channels only; without it the
// transforms would lose the transparency of their input.
TUIColor Linear(std::uint8_t alpha, double r, double g, double b) {
  return WithAlpha(alpha, TScRGBColor::Create(r, g, b).ToColor());
}

// The HSL twin of Linear, with alpha put back after the conversion for the same reason.
TUIColor Hsl(std::uint8_t alpha, double h, double s, double l) {
  return WithAlpha(alpha, THSLColor::Create(h, s, l).ToColor());
}

// Alpha results outside a byte are clamped rather than wrapped.
std::int32_t AlphaByte(double x) {
  // Rounds before clamping, so the cast to an integer only sees values from 0 to 255.
  const double r = TbnMath::Round(x);
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<std::int32_t>(r);
}

}  // namespace

// The array order stands for the enum values 0 to 5. An unknown value gives an empty string
// instead of an error, which suits CheckColorType, as it calls this while building a message.
std::u16string TDrawingColorTypeRTTI(std::int32_t value) {
  static const char16_t* const kNames[] = {u"HSL", u"Preset", u"RGB", u"scRGB", u"System", u"Theme"};
  if (value < 0 || value > 5) return {};
  return kNames[value];
}

// Valid values run from 0 to 27, the bounds of kTransformNames; others give an empty string.
std::u16string TColorTransformTypeName(TColorTransformType type) {
  const auto i = static_cast<std::int32_t>(type);
  if (i < 0 || i > 27) return {};
  return kTransformNames[i];
}

// Applies one step to a resolved colour. Every case except the three alpha ones passes the input
// alpha through unchanged. The two lambdas convert on demand, so a case pays only for the colour
// space it works in.
TUIColor TColorTransform::Transform(TUIColor color) const {
  const std::uint8_t a = color.A();
  const double v = Value;
  const auto linear = [&] { return TScRGBColor::Create(color); };
  const auto hsl = [&] { return THSLColor::Create(color); };
  switch (TransformType) {
    // Blends towards white in scRGB: v is the share of the colour that is kept. With v = 0.4, a
    // channel at 0 rises to 0.6 and one at 1 stays at 1; v = 1 keeps the channels as they are.
    case TColorTransformType::Tint: {
      const TScRGBColor c = linear();
      return Linear(a, c.R * v + (1 - v), c.G * v + (1 - v), c.B * v + (1 - v));
    }
    // Scales towards black: v = 0.5 halves each scRGB channel and v = 0 gives black.
    case TColorTransformType::Shade: {
      const TScRGBColor c = linear();
      return Linear(a, c.R * v, c.G * v, c.B * v);
    }
    // Moves to the opposite side of the colour circle, so hue 30 becomes 210, with saturation and
    // luminance kept.
    case TColorTransformType::Comp: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue + 180, c.Sat, c.Lum);
    }
    // Mirrors each channel in scRGB and not on the stored bytes, so 0.2 becomes 0.8 before the
    // conversion back.
    case TColorTransformType::Inv: {
      const TScRGBColor c = linear();
      return Linear(a, 1 - c.R, 1 - c.G, 1 - c.B);
    }
    // Drops the saturation but keeps the HSL luminance.
    case TColorTransformType::Gray: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, 0, c.Lum);
    }
    // Value is a fraction of full opacity and replaces the old alpha: 0.4 gives 102.
    case TColorTransformType::Alpha:
      return WithAlpha(AlphaByte(v * 255), color);
    // Brings alpha to a fraction so that it can be added to Value. Alpha 204 is 0.8; an offset of
    // -0.2 gives 153, while 0.4 would give 306 and is clamped to 255.
    case TColorTransformType::AlphaOff:
      return WithAlpha(AlphaByte((a / 255.0 + v) * 255), color);
    // A factor needs no trip through fractions: alpha 200 times 0.5 is 100.
    case TColorTransformType::AlphaMod:
      return WithAlpha(AlphaByte(a * v), color);
    case TColorTransformType::Hue: {
      const THSLColor c = hsl();
      return Hsl(a, v, c.Sat, c.Lum);
    }
    case TColorTransformType::HueOff: {
      // An offset past either end stops there instead of wrapping around.
      const THSLColor c = hsl();
      // Hue 350 with an offset of 30 ends at 360, not at 20.
      double h = c.Hue + v;
      if (h < 0) h = 0;
      if (h >= 360) h = 360;
      return Hsl(a, h, c.Sat, c.Lum);
    }
    // Here and in the saturation and luminance cases below, the plain form replaces the component,
    // Off adds Value to it and Mod multiplies by it.
    case TColorTransformType::HueMod: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue * v, c.Sat, c.Lum);
    }
    case TColorTransformType::Sat: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, v, c.Lum);
    }
    case TColorTransformType::SatOff: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, c.Sat + v, c.Lum);
    }
    case TColorTransformType::SatMod: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, c.Sat * v, c.Lum);
    }
    case TColorTransformType::Lum: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, c.Sat, v);
    }
    case TColorTransformType::LumOff: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, c.Sat, c.Lum + v);
    }
    case TColorTransformType::LumMod: {
      const THSLColor c = hsl();
      return Hsl(a, c.Hue, c.Sat, c.Lum * v);
    }
    case TColorTransformType::Red:
    case TColorTransformType::RedOff:
    case TColorTransformType::RedMod:
    case TColorTransformType::Green:
    case TColorTransformType::GreenOff:
    case TColorTransformType::GreenMod:
    case TColorTransformType::Blue:
    case TColorTransformType::BlueOff:
    case TColorTransformType::BlueMod: {
      const TScRGBColor c = linear();
      double comp[3] = {c.R, c.G, c.B};
      // Relies on the nine enumerators being consecutive in the order Red, RedOff, RedMod, then
      // the same for green and blue. k / 3 picks the channel and k % 3 the operation: BlueOff has
      // k = 7, so channel 2 and operation 1, an addition.
      const int k = static_cast<int>(TransformType) - static_cast<int>(TColorTransformType::Red);
      double& x = comp[k / 3];
      x = k % 3 == 0 ? v : k % 3 == 1 ? x + v : x * v;
      return Linear(a, comp[0], comp[1], comp[2]);
    }
    // Gamma and InvGamma apply the transfer curve straight to the stored bytes divided by 255, one
    // in each direction, without building a TScRGBColor first.
    case TColorTransformType::Gamma:
      return TUIColor::FromArgb(a, TScRGBColor::To255(TScRGBColor::SRGBtoRGB(color.R() / 255.0)),
                                TScRGBColor::To255(TScRGBColor::SRGBtoRGB(color.G() / 255.0)),
                                TScRGBColor::To255(TScRGBColor::SRGBtoRGB(color.B() / 255.0)));
    case TColorTransformType::InvGamma:
      return TUIColor::FromArgb(a, TScRGBColor::To255(TScRGBColor::RGBtoSRGB(color.R() / 255.0)),
                                TScRGBColor::To255(TScRGBColor::RGBtoSRGB(color.G() / 255.0)),
                                TScRGBColor::To255(TScRGBColor::RGBtoSRGB(color.B() / 255.0)));
  }
  // Reached for a type outside the enum, which leaves the colour as it was.
  return color;
}

// Orders by type first, so values are compared only between transforms of the same kind.
std::int32_t TColorTransform::CompareTo(const TColorTransform& other) const {
  const std::int32_t r = CompareToValues(static_cast<std::int32_t>(TransformType),
                                         static_cast<std::int32_t>(other.TransformType));
  return r != 0 ? r : CompareToValues(Value, other.Value);
}

// Gives the fields that do not belong to the type fixed contents. Comparison and hashing read just
// the field the type names, so these fillers do not affect them.
TDrawingColor TDrawingColor::Defaults(TDrawingColorType type) {
  TDrawingColor c;
  c.type_ = type;
  c.hsl_ = THSLColor::Create(TUIColor::Empty());
  c.scRgb_ = TScRGBColor::Create(TUIColor::Empty());
  c.rgb_ = 0xFFFFFFFF;
  c.preset_ = TPresetColor::None;
  c.system_ = TSystemColor::None;
  c.theme_ = TThemeColor::None;
  return c;
}

TDrawingColor TDrawingColor::Create(TDrawingColorType type, const THSLColor& hsl, const TScRGBColor& scRgb,
                                    std::int64_t rgb, TPresetColor preset, TSystemColor system,
                                    TThemeColor theme, std::vector<TColorTransform> transforms) {
  const auto presetValue = static_cast<std::int32_t>(preset);
  // Preset and system colours are the only ones checked, and zero is refused along with unknown
  // numbers. Stopping them here means such a colour never gets as far as the lookup tables through
  // this factory.
  if (type == TDrawingColorType::Preset && (!TPresetColorRTTI(presetValue) || presetValue == 0)) {
    TTbnMessages::ThrowException(TbnErr{163}, {u"Preset"});
  }
  const auto systemValue = static_cast<std::int32_t>(system);
  if (type == TDrawingColorType::System && (!TSystemColorRTTI(systemValue) || systemValue == 0)) {
    TTbnMessages::ThrowException(TbnErr{163}, {u"System"});
  }
  TDrawingColor c;
  c.type_ = type;
  c.hsl_ = hsl;
  c.scRgb_ = scRgb;
  // Keeps the low 32 bits, so a sign-extended -1 is stored as 0xFFFFFFFF and compares equal to the
  // same colour given unsigned.
  c.rgb_ = rgb & 0xFFFFFFFF;
  c.preset_ = preset;
  c.system_ = system;
  c.theme_ = theme;
  c.transforms_ = std::move(transforms);
  return c;
}

TDrawingColor TDrawingColor::FromHSL(const THSLColor& hsl) {
  TDrawingColor c = Defaults(TDrawingColorType::HSL);
  c.hsl_ = hsl;
  return c;
}

TDrawingColor TDrawingColor::FromScRgb(const TScRGBColor& scRgb) {
  TDrawingColor c = Defaults(TDrawingColorType::scRGB);
  c.scRgb_ = scRgb;
  return c;
}

// Goes through Create instead of setting the field, so an invalid preset throws. FromSystem does
// the same for system colours.
TDrawingColor TDrawingColor::FromPreset(TPresetColor preset) {
  const TDrawingColor d = Defaults(TDrawingColorType::Preset);
  return Create(TDrawingColorType::Preset, d.hsl_, d.scRgb_, d.rgb_, preset, d.system_, d.theme_, {});
}

TDrawingColor TDrawingColor::FromSystem(TSystemColor system) {
  const TDrawingColor d = Defaults(TDrawingColorType::System);
  return Create(TDrawingColorType::System, d.hsl_, d.scRgb_, d.rgb_, d.preset_, system, d.theme_, {});
}

// TThemeColor::None is accepted without complaint, since ReplacePhClr uses exactly that as its
// placeholder.
TDrawingColor TDrawingColor::FromTheme(TThemeColor theme) {
  TDrawingColor c = Defaults(TDrawingColorType::Theme);
  c.theme_ = theme;
  return c;
}

TDrawingColor TDrawingColor::FromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  TDrawingColor c = Defaults(TDrawingColorType::RGB);
  // Always opaque: (255, 128, 0) is stored as 0xFFFF8000.
  c.rgb_ = 0xFF000000 | (std::int64_t{r} << 16) | (std::int64_t{g} << 8) | b;
  return c;
}

// A named colour found in the preset table stays a preset; an unnamed one becomes RGB even if a
// preset has the same channels. The RGB form does not carry the input alpha: 0x80FF0000 is stored
// as 0xFFFF0000.
TDrawingColor TDrawingColor::FromColor(TUIColor color) {
  if (color.IsNamedColor()) {
    const TPresetColor p = GetPresetColor(color);
    if (p != TPresetColor::None) return FromPreset(p);
  }
  TDrawingColor c = Defaults(TDrawingColorType::RGB);
  c.rgb_ = (static_cast<std::int64_t>(color.ToArgb()) & 0xFFFFFFFF) | 0xFF000000;
  return c;
}

// Transparency has to come from a transform, because ToColor makes the RGB base opaque. The Alpha
// transform with value 0 then sets the alpha byte to 0.
TDrawingColor TDrawingColor::Get_Transparent() {
  TDrawingColor c = FromRgb(0, 0, 0);
  c.transforms_ = {TColorTransform::Create(TColorTransformType::Alpha, 0)};
  return c;
}

// Guards the typed getters below, so a filler left in a field of another form cannot be read by
// mistake. The message names the property, the form the colour has and the one it would need.
void TDrawingColor::CheckColorType(const char16_t* property, TDrawingColorType wanted) const {
  if (type_ == wanted) return;
  const std::u16string name = std::u16string(u"TDrawingColor.") + property;
  const std::u16string have = TDrawingColorTypeRTTI(static_cast<std::int32_t>(type_));
  const std::u16string want = TDrawingColorTypeRTTI(static_cast<std::int32_t>(wanted));
  TTbnMessages::ThrowException(TbnErr{161}, {name, have, want});
}

const THSLColor& TDrawingColor::Get_HSL() const {
  CheckColorType(u"HSL", TDrawingColorType::HSL);
  return hsl_;
}

std::int64_t TDrawingColor::Get_RGB() const {
  CheckColorType(u"RGB", TDrawingColorType::RGB);
  return rgb_;
}

const TScRGBColor& TDrawingColor::Get_ScRGB() const {
  CheckColorType(u"ScRGB", TDrawingColorType::scRGB);
  return scRgb_;
}

TPresetColor TDrawingColor::Get_Preset() const {
  CheckColorType(u"Preset", TDrawingColorType::Preset);
  return preset_;
}

TSystemColor TDrawingColor::Get_System() const {
  CheckColorType(u"System", TDrawingColorType::System);
  return system_;
}

TThemeColor TDrawingColor::Get_Theme() const {
  CheckColorType(u"Theme", TDrawingColorType::Theme);
  return theme_;
}

// The given list takes the place of the present one and is not appended to it. Passing an empty
// list to a colour with transforms therefore returns it without them; the object itself is not
// changed.
TDrawingColor TDrawingColor::AddTransform(const std::vector<TColorTransform>& transforms) const {
  if (transforms.empty() && transforms_.empty()) return *this;
  TDrawingColor c = *this;
  c.transforms_ = transforms;
  return c;
}

// A theme colour with TThemeColor::None is the placeholder; any other colour comes back as it is.
// The placeholder's own transforms go after those of phClr, because transforms run in list order
// and these have to act on the finished replacement.
TDrawingColor TDrawingColor::ReplacePhClr(const TDrawingColor& phClr) const {
  if (type_ != TDrawingColorType::Theme || theme_ != TThemeColor::None) return *this;
  if (transforms_.empty()) return phClr;
  TDrawingColor c = phClr;
  c.transforms_.insert(c.transforms_.end(), transforms_.begin(), transforms_.end());
  return c;
}

// Resolves the base by form and applies the transforms last. A theme colour without a workbook, or
// an unknown form, returns Empty at once and skips the transforms.
TUIColor TDrawingColor::ToColor(TExcelFile* workbook) const {
  TUIColor base;
  switch (type_) {
    case TDrawingColorType::HSL:
      base = hsl_.ToColor();
      break;
    case TDrawingColorType::Preset:
      base = GetPresetColor(preset_);
      break;
    case TDrawingColorType::RGB:
      // Forces the base opaque, so whatever alpha byte rgb_ holds, transparency can only come from
      // the transforms.
      base = TUIColor::Create(rgb_ | 0xFF000000);
      break;
    case TDrawingColorType::scRGB:
      base = scRgb_.ToColor();
      break;
    case TDrawingColorType::System:
      base = GetSystemColor(system_);
      break;
    case TDrawingColorType::Theme: {
      if (workbook == nullptr) return TUIColor::Empty();
      const TDrawingColor scheme = workbook->GetColorTheme(theme_);
      // A theme entry must not itself be a theme colour. Without this check, an entry that refers
      // to itself would make the call below recurse without end.
      if (scheme.type_ == TDrawingColorType::Theme) TTbnMessages::ThrowException(TbnErr{0});
      // The entry's own transforms are applied inside this call, before those of the present
      // colour.
      base = scheme.ToColor(workbook);
      break;
    }
    default:
      return TUIColor::Empty();
  }
  return Transform(base);
}

// Each transform works on the result of the one before, so the order of the list matters.
TUIColor TDrawingColor::Transform(TUIColor color) const {
  for (const TColorTransform& t : transforms_) color = t.Transform(color);
  return color;
}

// Alpha is dropped, so a transparent colour still yields its red, green and blue.
void TDrawingColor::GetComponents(TExcelFile* workbook, std::uint8_t& r, std::uint8_t& g,
                                  std::uint8_t& b) const {
  const TUIColor c = ToColor(workbook);
  r = c.R();
  g = c.G();
  b = c.B();
}

// Compares form, then transforms, and only then the colour itself. White without transforms
// therefore sorts before black with one, when both are RGB.
std::int32_t TDrawingColor::CompareTo(const TDrawingColor& other) const {
  std::int32_t r = CompareToValues(static_cast<std::int32_t>(type_), static_cast<std::int32_t>(other.type_));
  if (r != 0) return r;
  if (transforms_.empty() != other.transforms_.empty()) return transforms_.empty() ? -1 : 1;
  // Equal lengths have to be settled before the loop, which uses this list's size to index the
  // other one.
  r = CompareToValues(static_cast<std::int32_t>(transforms_.size()),
                      static_cast<std::int32_t>(other.transforms_.size()));
  if (r != 0) return r;
  for (std::size_t i = 0; i < transforms_.size(); ++i) {
    r = transforms_[i].CompareTo(other.transforms_[i]);
    if (r != 0) return r;
  }
  // Both sides have the same form by now, so a single field is left to compare.
  switch (type_) {
    case TDrawingColorType::HSL:
      return hsl_.CompareTo(other.hsl_);
    case TDrawingColorType::Preset:
      return CompareToValues(static_cast<std::int32_t>(preset_), static_cast<std::int32_t>(other.preset_));
    case TDrawingColorType::RGB:
      return rgb_ < other.rgb_ ? -1 : rgb_ > other.rgb_ ? 1 : 0;
    case TDrawingColorType::scRGB:
      return scRgb_.CompareTo(other.scRgb_);
    case TDrawingColorType::System:
      return CompareToValues(static_cast<std::int32_t>(system_), static_cast<std::int32_t>(other.system_));
    case TDrawingColorType::Theme:
      return CompareToValues(static_cast<std::int32_t>(theme_), static_cast<std::int32_t>(other.theme_));
  }
  return 0;
}

// Transforms are left out, so colours that differ only in them collide. That is allowed, since
// equal colours still get equal hashes; CompareTo tells the others apart.
std::int32_t TDrawingColor::GetHashCode() const {
  const auto kind = static_cast<std::int32_t>(type_);
  switch (type_) {
    case TDrawingColorType::HSL:
      return HashCoder::GetHashObj({kind, hsl_.GetHashCode()});
    case TDrawingColorType::Preset:
      return HashCoder::GetHashObj({kind, static_cast<std::int32_t>(preset_)});
    case TDrawingColorType::RGB:
      return HashCoder::GetHashObj({kind, rgb_});
    case TDrawingColorType::scRGB:
      return HashCoder::GetHashObj({kind, scRgb_.GetHashCode()});
    case TDrawingColorType::System:
      return HashCoder::GetHashObj({kind, static_cast<std::int32_t>(system_)});
    case TDrawingColorType::Theme:
      return HashCoder::GetHashObj({kind, static_cast<std::int32_t>(theme_)});
  }
  return HashCoder::GetHashCode(THashValue(kind));
}

TUIColor TDrawingColor::GetPresetColor(TPresetColor preset) {
  const auto i = static_cast<std::int32_t>(preset);
  // The table is indexed by the preset value itself, so it needs an entry at kPresetColorCount;
  // slot 0 is never read here. The system table, by contrast, is shifted by one.
  if (i < 1 || i > kPresetColorCount) return TUIColor::Empty();
  return TUIColor::FromArgbConst(kPresetColors[i].Argb);
}

TPresetColor TDrawingColor::GetPresetColor(TUIColor color) {
  // Built on the first call and kept for the life of the program; C++ makes this initialisation
  // happen once even with several threads.
  static const std::unordered_map<std::uint64_t, std::int32_t> reverse = [] {
    std::unordered_map<std::uint64_t, std::int32_t> m;
    // Later entries overwrite earlier ones, so when two presets share a colour the higher number
    // is returned. Starting at 0 also enters the Empty colour, which maps back to 0.
    for (std::int32_t p = 0; p <= kPresetColorCount; ++p)
      m[GetPresetColor(static_cast<TPresetColor>(p)).Value()] = p;
    return m;
  }();
  const auto it = reverse.find(color.Value());
  return it == reverse.end() ? TPresetColor::None : static_cast<TPresetColor>(it->second);
}

TUIColor TDrawingColor::GetSystemColor(TSystemColor system) {
  const auto i = static_cast<std::int32_t>(system);
  // Values run from 1 to 30 and the table starts at 0, hence the shift by one here and in the two
  // lookups below.
  if (i < 1 || i > 30) return TUIColor::Empty();
  return kSystemColors[i - 1].color();
}

std::u16string TDrawingColor::GetSystemColorName(TSystemColor system) {
  const auto i = static_cast<std::int32_t>(system);
  if (i < 1 || i > 30) return {};
  return kSystemColors[i - 1].legacyName;
}

// Returns -1 both for a value out of range and for a system colour without a binary index, so
// callers have to test for it before using the result.
std::int32_t TDrawingColor::SysColorToBiff8(TSystemColor system) {
  const auto i = static_cast<std::int32_t>(system);
  if (i < 1 || i > 30) return -1;
  return kSystemColors[i - 1].biff8;
}

// Several indexes share one colour, so the way back through SysColorToBiff8 is not exact: 72 and
// 77 are read as window text, for which the table holds 64. An index not listed here gives the
// transparent colour and no error.
TDrawingColor TDrawingColor::SysColorFromBiff8(std::int32_t index) {
  switch (index) {
    case 64:
    case 72:
    case 77:
      return FromSystem(TSystemColor::WindowText);
    case 65:
    case 75:
    case 78:
      return FromSystem(TSystemColor::Window);
    case 66:
    case 76:
      return FromSystem(TSystemColor::WindowFrame);
    case 67:
      return FromSystem(TSystemColor::BtnFace);
    case 68:
      return FromSystem(TSystemColor::BtnText);
    case 69:
      return FromSystem(TSystemColor::BtnHighlight);
    case 70:
      return FromSystem(TSystemColor::BtnShadow);
    case 71:
      return FromSystem(TSystemColor::Highlight);
    case 73:
      return FromSystem(TSystemColor::ScrollBar);
    case 80:
      return FromSystem(TSystemColor::InfoBk);
    default:
      return Get_Transparent();
  }
}

}  // namespace tabulon
