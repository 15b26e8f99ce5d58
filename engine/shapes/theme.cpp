/*
 * Builds the workbook theme as a tree: a theme holds elements, and these hold a colour, a font and
 * a format scheme. Fill and line styles are stored with a placeholder colour, which the lists
 * replace with a concrete one when a real fill is asked for. Clone and IsStandard both walk down
 * the tree, the first copying each scheme, the second comparing it with built-in defaults that are
 * created afresh by the functions here. The style lists of a new format scheme start empty, so the
 * default styles serve as a reference and are not its contents.
 */
#include "engine/shapes/theme.h"

#include "engine/core/core_errors.h"
#include "engine/core/tbn_messages.h"

namespace tabulon {

namespace {

// The theme slot None marks the placeholder that ReplacePhClr later exchanges for a real colour.
// Transforms are attached here, before that colour is known.
TDrawingColor PhClr(std::initializer_list<TColorTransform> transforms = {}) {
  return TDrawingColor::FromTheme(TThemeColor::None).AddTransform(transforms);
}

// The three helpers take fractions, not percentages: Tint(0.5) is 50 % and SatMod(3) is 300 %.
TColorTransform Tint(double v) { return TColorTransform::Create(TColorTransformType::Tint, v); }
TColorTransform Shade(double v) { return TColorTransform::Create(TColorTransformType::Shade, v); }
TColorTransform SatMod(double v) { return TColorTransform::Create(TColorTransformType::SatMod, v); }

// Position comes first here so that the stop tables read in order; Create takes the colour first.
TDrawingGradientStop Stop(double position, const TDrawingColor& color) {
  return TDrawingGradientStop::Create(color, position);
}

TFillStylePtr Gradient(std::initializer_list<TDrawingGradientStop> stops,
                       std::unique_ptr<TDrawingGradientDef> def) {
  // The span points into the initializer list's temporary array, which lives only until the end of
  // the caller's full expression, so it must not be kept after this call.
  return TGradientFill_Create({}, true, TFlipMode::None, std::span(stops.begin(), stops.size()),
                              std::move(def));
}

// Values may lie outside 0..1. In both uses below l + r and t + b equal 1, for example -0.8 + 1.8,
// so as DrawingML edge insets the rectangle shrinks to a point, here one above the shape.
TFillStylePtr PathCircle(double l, double t, double r, double b,
                         std::initializer_list<TDrawingGradientStop> stops) {
  return Gradient(stops, std::make_unique<TDrawingPathGradient>(TDrawingRelativeRect::Create(l, t, r, b),
                                                                TPathShadeType::Circle));
}

// Turns a slot into a checked index. The bound is the vector's real size, not twelve: a scheme
// given five colours rejects slot 5. The negative test must come before the cast to an unsigned
// index. The returned reference points into the vector passed in.
const TDrawingColor& CheckedSlot(const std::vector<TDrawingColor>& colors, TThemeColor slot) {
  const auto i = static_cast<std::int32_t>(slot);
  if (!TThemeColorRTTI(i) || i < 0 || i >= static_cast<std::int32_t>(colors.size())) {
    TTbnMessages::ThrowException(TbnErr{163}, {u"Theme"});
  }
  return colors[static_cast<std::size_t>(i)];
}

std::vector<TDrawingColor> DefaultColors() {
  std::vector<TDrawingColor> c;
  // Position i must hold the colour of the slot with numeric value i, because lookups index by
  // that value.
  for (std::int32_t i = 0; i < 12; ++i) c.push_back(DefaultThemeColor(static_cast<TThemeColor>(i)));
  return c;
}

// Colours are indexed by the numeric value of TThemeColor. The vector is as long as the
// constructor or SetColors was given, so code that indexes it has to check the size first.
class TThemeColorScheme : public IThemeColorScheme {
 public:
  TThemeColorScheme() { Reset(); }
  TThemeColorScheme(std::u16string name, std::vector<TDrawingColor> colors)
      : name_(std::move(name)), colors_(std::move(colors)) {}

  void Reset() override {
    name_ = u"Office";
    colors_ = DefaultColors();
  }
  TThemeColorSchemePtr Clone() const override { return std::make_shared<TThemeColorScheme>(name_, colors_); }
  const std::u16string& Name() const override { return name_; }
  void SetName(const std::u16string& value) override { name_ = value; }
  bool IsStandard() const override {
    // The size test also protects the loop below, which indexes 0 to 11 without further checks. A
    // renamed scheme is not standard even if its colours are unchanged.
    if (name_ != u"Office" || colors_.size() != 12) return false;
    for (std::int32_t i = 0; i < 12; ++i) {
      if (!(colors_[static_cast<std::size_t>(i)] == DefaultThemeColor(static_cast<TThemeColor>(i))))
        return false;
    }
    return true;
  }
  const std::vector<TDrawingColor>& Colors() const override { return colors_; }
  void SetColors(const std::vector<TDrawingColor>& value) override { colors_ = value; }
  const TDrawingColor& Item(TThemeColor slot) const override { return CheckedSlot(colors_, slot); }
  void SetItem(TThemeColor slot, const TDrawingColor& color) override {
    // Called only for its exception. Both checks come before the assignment, so a rejected call
    // leaves the scheme as it was, and a bad slot is reported ahead of a bad colour.
    CheckedSlot(colors_, slot);
    // The scheme is what theme colours are resolved against, so a slot holding one would refer
    // back into the scheme.
    if (color.ColorType() == TDrawingColorType::Theme) TTbnMessages::ThrowException(TbnErr{166});
    colors_[static_cast<std::size_t>(slot)] = color;
  }

 private:
  std::u16string name_;
  std::vector<TDrawingColor> colors_;
};

// Sole owner of its four lists. The accessors, Clone and IsStandard dereference them without a
// test, so none may be null. The accessors are const yet return modifiable lists: callers edit the
// scheme in place through them.
class TThemeFormatScheme : public IThemeFormatScheme {
 public:
  TThemeFormatScheme(std::u16string name, std::unique_ptr<TFillStyleList> fills,
                     std::unique_ptr<TLineStyleList> lines, std::unique_ptr<TEffectStyleList> effects,
                     std::unique_ptr<TFillStyleList> bkFills)
      : name_(std::move(name)),
        fills_(std::move(fills)),
        lines_(std::move(lines)),
        effects_(std::move(effects)),
        bkFills_(std::move(bkFills)) {}

  TThemeFormatSchemePtr Clone() const override {
    return TThemeFormatScheme_Create(name_, fills_->Clone(), lines_->Clone(), effects_->Clone(),
                                     bkFills_->Clone());
  }
  const std::u16string& Name() const override { return name_; }
  void SetName(const std::u16string& value) override { name_ = value; }
  TFillStyleList& FillStyleList() const override { return *fills_; }
  TLineStyleList& LineStyleList() const override { return *lines_; }
  TEffectStyleList& EffectStyleList() const override { return *effects_; }
  TFillStyleList& BkFillStyleList() const override { return *bkFills_; }
  // The line and effect lists take no part.
  bool IsStandard() const override {
    // The flag selects which defaults a list is compared with: false for the fill styles, true for
    // the background ones. Empty lists pass.
    return name_ == u"Office" && fills_->IsStandard(false) && bkFills_->IsStandard(true);
  }

 private:
  std::u16string name_;
  std::unique_ptr<TFillStyleList> fills_;
  std::unique_ptr<TLineStyleList> lines_;
  std::unique_ptr<TEffectStyleList> effects_;
  std::unique_ptr<TFillStyleList> bkFills_;
};

// The three pointers cannot be exchanged after construction, but the schemes behind them can be
// edited and are shared with whoever else holds them. All three must be non-null, since Clone and
// IsStandard call through them.
class TThemeElements : public IThemeElements {
 public:
  TThemeElements(TThemeColorSchemePtr colors, TThemeFontSchemePtr fonts, TThemeFormatSchemePtr formats)
      : colors_(std::move(colors)), fonts_(std::move(fonts)), formats_(std::move(formats)) {}
  TThemeElementsPtr Clone() const override {
    return TThemeElements_Create(colors_->Clone(), fonts_->Clone(), formats_->Clone());
  }
  bool IsStandard() const override {
    return colors_->IsStandard() && fonts_->IsStandard() && formats_->IsStandard();
  }
  const TThemeColorSchemePtr& ColorScheme() const override { return colors_; }
  const TThemeFontSchemePtr& FontScheme() const override { return fonts_; }
  const TThemeFormatSchemePtr& FormatScheme() const override { return formats_; }

 private:
  TThemeColorSchemePtr colors_;
  TThemeFontSchemePtr fonts_;
  TThemeFormatSchemePtr formats_;
};

// Name and version can be changed, while the elements pointer stays the same for the theme's life;
// changes to colours, fonts or formats go through Elements().
class TTheme : public ITheme {
 public:
  TTheme(std::u16string name, std::int32_t version, TThemeElementsPtr elements)
      : name_(std::move(name)), version_(version), elements_(std::move(elements)) {}
  // Cloning the elements clones each scheme too, so edits to the copy's schemes do not reach this
  // theme.
  TThemePtr Clone() const override { return std::make_shared<TTheme>(name_, version_, elements_->Clone()); }
  const std::u16string& Name() const override { return name_; }
  void SetName(const std::u16string& value) override { name_ = value; }
  const TThemeElementsPtr& Elements() const override { return elements_; }
  std::int32_t ThemeVersion() const override { return version_; }
  void SetThemeVersion(std::int32_t value) override { version_ = value; }
  // A theme read from a file carries the default's version whatever it holds, so the version
  // alone cannot say that the theme may be left out of a binary save.
  bool IsStandard() const override { return name_ == u"Office Theme" && elements_->IsStandard(); }

 private:
  std::u16string name_;
  std::int32_t version_;
  TThemeElementsPtr elements_;
};

}  // namespace

// Light1 and Dark1 are given as system colours, the other ten as fixed RGB. Cases go by name, so
// the numeric order of the slots does not matter here. A slot outside the twelve raises the same
// message as CheckedSlot.
TDrawingColor DefaultThemeColor(TThemeColor slot) {
  switch (slot) {
    case TThemeColor::Light1:
      return TDrawingColor::FromSystem(TSystemColor::Window);
    case TThemeColor::Dark1:
      return TDrawingColor::FromSystem(TSystemColor::WindowText);
    case TThemeColor::Light2:
      return TDrawingColor::FromRgb(0xEE, 0xEC, 0xE1);
    case TThemeColor::Dark2:
      return TDrawingColor::FromRgb(0x1F, 0x49, 0x7D);
    case TThemeColor::Accent1:
      return TDrawingColor::FromRgb(0x4F, 0x81, 0xBD);
    case TThemeColor::Accent2:
      return TDrawingColor::FromRgb(0xC0, 0x50, 0x4D);
    case TThemeColor::Accent3:
      return TDrawingColor::FromRgb(0x9B, 0xBB, 0x59);
    case TThemeColor::Accent4:
      return TDrawingColor::FromRgb(0x80, 0x64, 0xA2);
    case TThemeColor::Accent5:
      return TDrawingColor::FromRgb(0x4B, 0xAC, 0xC6);
    case TThemeColor::Accent6:
      return TDrawingColor::FromRgb(0xF7, 0x96, 0x46);
    case TThemeColor::HyperLink:
      return TDrawingColor::FromRgb(0x00, 0x00, 0xFF);
    case TThemeColor::FollowedHyperLink:
      return TDrawingColor::FromRgb(0x80, 0x00, 0x80);
    default:
      TTbnMessages::ThrowException(TbnErr{163}, {u"Theme"});
  }
}

const TFillStylePtr& TFillStyleList::Item(std::int32_t index) const {
  // The index is zero-based. The reference returned below points into the vector, so a later Add
  // may invalidate it.
  if (index < 0 || index >= Count()) RaiseArgEx();
  return items_[static_cast<std::size_t>(index)];
}

TFillStylePtr TFillStyleList::GetRealFillStyle(std::int32_t index, const TDrawingColor& color) const {
  const TFillStylePtr& item = Item(index);
  // A null item yields null, so callers must be ready for a missing style even when the index is
  // valid.
  return item ? item->ReplacePhClr(color) : nullptr;
}

// Compares by value with a newly built default for each position. A list of the placeholder solid
// fill and a null passes; a fourth item fails whatever it is.
bool TFillStyleList::IsStandard(bool background) const {
  if (Count() > 3) return false;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TFillStylePtr& item = items_[static_cast<std::size_t>(i)];
    if (item == nullptr) continue;
    const TFillStylePtr def = background ? GetDefaultBkFillStyle(i) : GetDefaultFillStyle(i);
    if (!item->Equals(def.get())) return false;
  }
  return true;
}

std::unique_ptr<TFillStyleList> TFillStyleList::Clone() const {
  auto list = std::make_unique<TFillStyleList>();
  // Nulls are copied as nulls, because dropping them would shift the indexes by which shapes refer
  // to the styles.
  for (const TFillStylePtr& item : items_) list->Add(item ? item->Clone() : nullptr);
  return list;
}

// Any index outside 0..2, negative ones included, gives no fill instead of the error that Item
// raises. Gradient stops run from 0 to 1 and the angle of 270 is in degrees.
TFillStylePtr TFillStyleList::GetDefaultFillStyle(std::int32_t index) {
  switch (index) {
    case 0:
      return TSolidFill_Create(PhClr());
    case 1:
      return Gradient({Stop(0, PhClr({Tint(0.5), SatMod(3)})), Stop(0.35, PhClr({Tint(0.37), SatMod(3)})),
                       Stop(1, PhClr({Tint(0.15), SatMod(3.5)}))},
                      std::make_unique<TDrawingLinearGradient>(270, true));
    case 2:
      return Gradient(
          {Stop(0, PhClr({Shade(0.51), SatMod(1.3)})), Stop(0.8, PhClr({Shade(0.93), SatMod(1.3)})),
           Stop(1, PhClr({Shade(0.94), SatMod(1.35)}))},
          std::make_unique<TDrawingLinearGradient>(270, false));
    default:
      return TNoFill_Create();
  }
}

// Shares only the solid first style with the plain fill defaults; the next two are circular path
// gradients instead of linear ones. IsStandard(true) compares against these.
TFillStylePtr TFillStyleList::GetDefaultBkFillStyle(std::int32_t index) {
  switch (index) {
    case 0:
      return TSolidFill_Create(PhClr());
    case 1:
      return PathCircle(
          0.5, -0.8, 0.5, 1.8,
          {Stop(0, PhClr({Tint(0.4), SatMod(3.5)})), Stop(0.4, PhClr({Tint(0.45), Shade(0.99), SatMod(3.5)})),
           Stop(1, PhClr({Shade(0.2), SatMod(2.55)}))});
    case 2:
      return PathCircle(0.5, 0.5, 0.5, 0.5,
                        {Stop(0, PhClr({Tint(0.8), SatMod(3)})), Stop(1, PhClr({Shade(0.3), SatMod(2)}))});
    default:
      return TNoFill_Create();
  }
}

const TLineStylePtr& TLineStyleList::Item(std::int32_t index) const {
  if (index < 0 || index >= Count()) RaiseArgEx();
  return items_[static_cast<std::size_t>(index)];
}

// Gives only the line's fill; width, dashing and the rest have to be read from Item.
TFillStylePtr TLineStyleList::GetRealFillStyle(std::int32_t index, const TDrawingColor& color) const {
  const TLineStylePtr& item = Item(index);
  return item ? item->ReplacePhClr(color) : nullptr;
}

std::unique_ptr<TLineStyleList> TLineStyleList::Clone() const {
  auto list = std::make_unique<TLineStyleList>();
  for (const TLineStylePtr& item : items_) list->Add(item ? item->Clone() : nullptr);
  return list;
}

// Widths are in EMU, 12700 to a point: 9525 is 0.75 pt, 25400 is 2 pt and 38100 is 3 pt. The first
// style also darkens its placeholder slightly.
TLineStylePtr TLineStyleList::GetDefaultLineStyle(std::int32_t index) {
  const auto solid = [](const TDrawingColor& color, std::int32_t width) {
    return TLineStyle_Create(TSolidFill_Create(color), width, TPenAlignment::Center, TLineCap::Flat,
                             TCompoundLineType::Single, TLineDashing::Solid, {}, {}, {});
  };
  switch (index) {
    case 0:
      return solid(PhClr({Shade(0.95), SatMod(1.05)}), 9525);
    case 1:
      return solid(PhClr(), 25400);
    case 2:
      return solid(PhClr(), 38100);
    default:
      return TLineStyle_Create(TNoFill_Create(), 0);
  }
}

TThemeColorSchemePtr TThemeColorScheme_Create() { return std::make_shared<TThemeColorScheme>(); }

// With the name "Office" and nothing in the fill lists, the result counts as standard.
TThemeFormatSchemePtr TThemeFormatScheme_Create() {
  return TThemeFormatScheme_Create(u"Office", std::make_unique<TFillStyleList>(),
                                   std::make_unique<TLineStyleList>(), std::make_unique<TEffectStyleList>(),
                                   std::make_unique<TFillStyleList>());
}

// Takes over the lists, leaving the caller's pointers empty; the name is copied.
TThemeFormatSchemePtr TThemeFormatScheme_Create(const std::u16string& name,
                                                std::unique_ptr<TFillStyleList> fills,
                                                std::unique_ptr<TLineStyleList> lines,
                                                std::unique_ptr<TEffectStyleList> effects,
                                                std::unique_ptr<TFillStyleList> bkFills) {
  return std::make_shared<TThemeFormatScheme>(name, std::move(fills), std::move(lines), std::move(effects),
                                              std::move(bkFills));
}

TThemeElementsPtr TThemeElements_Create() {
  return TThemeElements_Create(TThemeColorScheme_Create(), TThemeFontScheme_Create(),
                               TThemeFormatScheme_Create());
}

// Stores the given schemes without cloning them, so the caller's pointers and the elements refer
// to the same objects.
TThemeElementsPtr TThemeElements_Create(TThemeColorSchemePtr colors, TThemeFontSchemePtr fonts,
                                        TThemeFormatSchemePtr formats) {
  return std::make_shared<TThemeElements>(std::move(colors), std::move(fonts), std::move(formats));
}

TThemePtr TTheme_Create() {
  return std::make_shared<TTheme>(u"Office Theme", kDefaultThemeVersion, TThemeElements_Create());
}

// The empty name keeps IsStandard false, even with default elements, until the theme is named
// "Office Theme".
TThemePtr TTheme_Create(TThemeElementsPtr elements) {
  return std::make_shared<TTheme>(u"", 0, std::move(elements));
}

}  // namespace tabulon
