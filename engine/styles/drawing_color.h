#pragma once
// The DrawingML colour: a base colour of one of six kinds plus an ordered list of transforms.
// Colours are immutable values; every change returns a new one.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/excel_color.h"
#include "engine/core/nullable.h"
#include "engine/graphics/color_spaces.h"
#include "engine/graphics/ui_color.h"

namespace tabulon {

class TExcelFile;

enum class TDrawingColorType : std::int32_t {
  HSL = 0,
  Preset = 1,
  RGB = 2,
  scRGB = 3,
  System = 4,
  Theme = 5
};
// "HSL", "Preset", "RGB", "scRGB", "System", "Theme"; empty for any other value.
std::u16string TDrawingColorTypeRTTI(std::int32_t value);

enum class TColorTransformType : std::int32_t {
  Tint = 0,
  Shade,
  Comp,
  Inv,
  Gray,
  Alpha,
  AlphaOff,
  AlphaMod,
  Hue,
  HueOff,
  HueMod,
  Sat,
  SatOff,
  SatMod,
  Lum,
  LumOff,
  LumMod,
  Red,
  RedOff,
  RedMod,
  Green,
  GreenOff,
  GreenMod,
  Blue,
  BlueOff,
  BlueMod,
  Gamma,
  InvGamma,
};
// The DrawingML element name of a transform kind; empty outside 0..27.
std::u16string TColorTransformTypeName(TColorTransformType type);

// 0 is no preset; 1..140 are the DrawingML preset colours in their order (aliceBlue = 1,
// black = 8, red = 114, white = 137, yellowGreen = 140).
enum class TPresetColor : std::int32_t { None = 0 };
inline bool TPresetColorRTTI(std::int32_t value) { return value >= 0 && value <= 140; }

// 0 is no system colour; 1..30 the DrawingML system colours in alphabetical order.
enum class TSystemColor : std::int32_t {
  None = 0,
  DkShadow3d = 1,
  Light3d,
  ActiveBorder,
  ActiveCaption,
  AppWorkspace,
  Background,
  BtnFace,
  BtnHighlight,
  BtnShadow,
  BtnText,
  CaptionText,
  GradientActiveCaption,
  GradientInactiveCaption,
  GrayText,
  Highlight,
  HighlightText,
  HotLight,
  InactiveBorder,
  InactiveCaption,
  InactiveCaptionText,
  InfoBk,
  InfoText,
  Menu,
  MenuBar,
  MenuHighlight,
  MenuText,
  ScrollBar,
  Window,
  WindowFrame,
  WindowText = 30,
};
inline bool TSystemColorRTTI(std::int32_t value) { return value >= 0 && value <= 30; }

struct TColorTransform {
  TColorTransformType TransformType = TColorTransformType::Tint;
  double Value = 0;  // fractions as fractions (50% is 0.5), hues in degrees

  static TColorTransform Create(TColorTransformType type, double value) { return {type, value}; }
  TUIColor Transform(TUIColor color) const;
  std::int32_t CompareTo(const TColorTransform& other) const;
};

class TDrawingColor {
 public:
  // A zero-filled record (kind HSL, black); constructors below give the fixed defaults.
  TDrawingColor() = default;

  // Raises core message 163 for a preset or system kind without a valid value.
  static TDrawingColor Create(TDrawingColorType type, const THSLColor& hsl, const TScRGBColor& scRgb,
                              std::int64_t rgb, TPresetColor preset, TSystemColor system, TThemeColor theme,
                              std::vector<TColorTransform> transforms);
  static TDrawingColor FromHSL(const THSLColor& hsl);
  static TDrawingColor FromScRgb(const TScRGBColor& scRgb);
  static TDrawingColor FromPreset(TPresetColor preset);
  static TDrawingColor FromSystem(TSystemColor system);
  static TDrawingColor FromTheme(TThemeColor theme);
  static TDrawingColor FromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);
  // RGB with the alpha forced to 255 (the graphics layer names no colours, so never a preset).
  static TDrawingColor FromColor(TUIColor color);
  // Black with one alpha transform of 0.
  static TDrawingColor Get_Transparent();

  TDrawingColorType ColorType() const { return type_; }
  // Each raises core message 161 when the colour is of another kind.
  const THSLColor& Get_HSL() const;
  std::int64_t Get_RGB() const;
  const TScRGBColor& Get_ScRGB() const;
  TPresetColor Get_Preset() const;
  TSystemColor Get_System() const;
  TThemeColor Get_Theme() const;

  std::vector<TColorTransform> GetColorTransform() const { return transforms_; }
  TDrawingColor AddTransform(const std::vector<TColorTransform>& transforms) const;
  // The placeholder colour takes the actual colour, its transforms first.
  TDrawingColor ReplacePhClr(const TDrawingColor& phClr) const;

  // Theme colours resolve only with a workbook; without one they give the empty colour.
  TUIColor ToColor(TExcelFile* workbook) const;
  TUIColor Transform(TUIColor color) const;
  void GetComponents(TExcelFile* workbook, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const;

  std::int32_t CompareTo(const TDrawingColor& other) const;
  bool Equals(const TDrawingColor& other) const { return CompareTo(other) == 0; }
  std::int32_t GetHashCode() const;
  friend bool operator==(const TDrawingColor& a, const TDrawingColor& b) { return a.Equals(b); }

  static TUIColor GetPresetColor(TPresetColor preset);
  // The preset of a colour value; a later preset wins over an earlier one of the same colour.
  static TPresetColor GetPresetColor(TUIColor color);
  static TUIColor GetSystemColor(TSystemColor system);
  static std::u16string GetSystemColorName(TSystemColor system);
  static std::int32_t SysColorToBiff8(TSystemColor system);
  // A system colour for the indexes 64..80 that name one; transparent for every other index.
  static TDrawingColor SysColorFromBiff8(std::int32_t index);

 private:
  static TDrawingColor Defaults(TDrawingColorType type);
  void CheckColorType(const char16_t* property, TDrawingColorType wanted) const;

  TDrawingColorType type_ = TDrawingColorType::HSL;
  THSLColor hsl_;
  std::int64_t rgb_ = 0;
  TScRGBColor scRgb_;
  TPresetColor preset_ = TPresetColor::None;
  TSystemColor system_ = TSystemColor::None;
  TThemeColor theme_ = TThemeColor::Light1;
  std::vector<TColorTransform> transforms_;
};

using TDrawingColorNullable = Nullable<TDrawingColor>;

}  // namespace tabulon
