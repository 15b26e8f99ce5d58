#pragma once
// The workbook theme: a colour scheme of twelve slots, a font scheme and a format scheme of fill,
// line, effect and background-fill styles; and the built-in default theme.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

inline constexpr std::int32_t kDefaultThemeVersion = 124226;

// Fill styles of a format scheme, in file order; items may be null.
class TFillStyleList : public TTabulonObject {
 public:
  void Add(TFillStylePtr style) { items_.push_back(std::move(style)); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Raises the index error outside the list.
  const TFillStylePtr& Item(std::int32_t index) const;
  // The style at the index with its placeholder colour replaced.
  TFillStylePtr GetRealFillStyle(std::int32_t index, const TDrawingColor& color) const;
  // At most three items, each null or equal to the default style of its index.
  bool IsStandard(bool background) const;
  std::unique_ptr<TFillStyleList> Clone() const;

  // Solid, two gradients, then no fill.
  static TFillStylePtr GetDefaultFillStyle(std::int32_t index);
  static TFillStylePtr GetDefaultBkFillStyle(std::int32_t index);

 private:
  std::vector<TFillStylePtr> items_;
};

class TLineStyleList : public TTabulonObject {
 public:
  void Add(TLineStylePtr style) { items_.push_back(std::move(style)); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TLineStylePtr& Item(std::int32_t index) const;
  // The fill of the line at the index with its placeholder colour replaced.
  TFillStylePtr GetRealFillStyle(std::int32_t index, const TDrawingColor& color) const;
  std::unique_ptr<TLineStyleList> Clone() const;

  // Three solid widths, then a line with no fill and width 0.
  static TLineStylePtr GetDefaultLineStyle(std::int32_t index);

 private:
  std::vector<TLineStylePtr> items_;
};

// The effect style list as XML text; effects are not modelled.
class TEffectStyleList : public TTabulonObject {
 public:
  explicit TEffectStyleList(std::u16string text = {}) : Text(std::move(text)) {}
  std::unique_ptr<TEffectStyleList> Clone() const { return std::make_unique<TEffectStyleList>(Text); }
  std::u16string Text;
};

class IThemeColorScheme;
class IThemeFormatScheme;
class IThemeElements;
class ITheme;
using TThemeColorSchemePtr = std::shared_ptr<IThemeColorScheme>;
using TThemeFormatSchemePtr = std::shared_ptr<IThemeFormatScheme>;
using TThemeElementsPtr = std::shared_ptr<IThemeElements>;
using TThemePtr = std::shared_ptr<ITheme>;

class IThemeColorScheme : public TRefCountObject {
 public:
  // Back to "Office" and the default colours.
  virtual void Reset() = 0;
  virtual TThemeColorSchemePtr Clone() const = 0;
  virtual const std::u16string& Name() const = 0;
  virtual void SetName(const std::u16string& value) = 0;
  virtual bool IsStandard() const = 0;
  virtual const std::vector<TDrawingColor>& Colors() const = 0;
  virtual void SetColors(const std::vector<TDrawingColor>& value) = 0;
  // Core message 163 for a slot that is not a colour of the scheme.
  virtual const TDrawingColor& Item(TThemeColor slot) const = 0;
  // Also core message 166 for a theme colour.
  virtual void SetItem(TThemeColor slot, const TDrawingColor& color) = 0;
};

class IThemeFormatScheme : public TRefCountObject {
 public:
  virtual TThemeFormatSchemePtr Clone() const = 0;
  virtual const std::u16string& Name() const = 0;
  virtual void SetName(const std::u16string& value) = 0;
  virtual TFillStyleList& FillStyleList() const = 0;
  virtual TLineStyleList& LineStyleList() const = 0;
  virtual TEffectStyleList& EffectStyleList() const = 0;
  virtual TFillStyleList& BkFillStyleList() const = 0;
  virtual bool IsStandard() const = 0;
};

class IThemeElements : public TRefCountObject {
 public:
  virtual TThemeElementsPtr Clone() const = 0;
  virtual bool IsStandard() const = 0;
  virtual const TThemeColorSchemePtr& ColorScheme() const = 0;
  virtual const TThemeFontSchemePtr& FontScheme() const = 0;
  virtual const TThemeFormatSchemePtr& FormatScheme() const = 0;
};

class ITheme : public TRefCountObject {
 public:
  virtual TThemePtr Clone() const = 0;
  virtual const std::u16string& Name() const = 0;
  virtual void SetName(const std::u16string& value) = 0;
  virtual const TThemeElementsPtr& Elements() const = 0;
  virtual std::int32_t ThemeVersion() const = 0;
  virtual void SetThemeVersion(std::int32_t value) = 0;
  // Whether the theme equals the default one (name and schemes), whatever its version.
  virtual bool IsStandard() const = 0;
};

// "Office" and the twelve default colours.
TThemeColorSchemePtr TThemeColorScheme_Create();
// "Office" and four empty lists.
TThemeFormatSchemePtr TThemeFormatScheme_Create();
TThemeFormatSchemePtr TThemeFormatScheme_Create(const std::u16string& name,
                                                std::unique_ptr<TFillStyleList> fills,
                                                std::unique_ptr<TLineStyleList> lines,
                                                std::unique_ptr<TEffectStyleList> effects,
                                                std::unique_ptr<TFillStyleList> bkFills);
TThemeElementsPtr TThemeElements_Create();
TThemeElementsPtr TThemeElements_Create(TThemeColorSchemePtr colors, TThemeFontSchemePtr fonts,
                                        TThemeFormatSchemePtr formats);
// The default theme: "Office Theme", version 124226.
TThemePtr TTheme_Create();
// The elements with an empty name and version 0.
TThemePtr TTheme_Create(TThemeElementsPtr elements);

// The default colour of a slot 0..11.
TDrawingColor DefaultThemeColor(TThemeColor slot);

}  // namespace tabulon
