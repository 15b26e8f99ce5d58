/*
 * Holds a shape's references into the theme (fill, line, font and effects) and works out which
 * fill or line setting finally applies. A fill or line asks its own style first, then the theme's
 * style at a zero-based index, then the built-in default for an index the theme doesn't have. The
 * workbook is passed to each query and not stored, so one object can be resolved against different
 * themes. The classes are private to this source; callers get them from the Create functions at
 * the end and work through the interfaces.
 */
#include "engine/shapes/shape_theme_refs.h"

#include <functional>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/shapes/theme.h"

namespace tabulon {
namespace {

// Two absent colours are equal whatever their value fields hold, so a leftover value can't make
// two equal references differ.
bool SameColor(const TDrawingColorNullable& a, const TDrawingColorNullable& b) {
  if (a.has_value != b.has_value) return false;
  return !a.has_value || a.value == b.value;
}

// Absent gives 0 without looking at the value, in step with SameColor: two absent colours are
// equal and must hash alike.
std::int32_t ColorHash(const TDrawingColorNullable& c) { return c.has_value ? c.value.GetHashCode() : 0; }

// Without a workbook there is no theme: the built-in default styles stand in (empty lists).
const IThemeFormatScheme* FormatScheme(TExcelFile* workbook) {
  // The pointer returned is borrowed from the theme. Callers use it within the same call and don't
  // store it.
  if (workbook == nullptr) return nullptr;
  return workbook->GetThemeNoClone()->Elements()->FormatScheme().get();
}

// Static, so the reference stays valid after the return. Being empty, the list sends every index
// to the built-in default.
const TFillStyleList& NoFills() {
  static const TFillStyleList list;
  return list;
}

const TLineStyleList& NoLines() {
  static const TLineStyleList list;
  return list;
}

// A fill is either an own style or a theme reference made of index and colour. hasFill_ is kept
// beside them and plays no part in GetFill, so a caller that has to respect it asks HasFill as
// well.
class TShapeFill final : public IShapeFill {
 public:
  TShapeFill(TFillStylePtr fillStyle, bool hasFill, std::int32_t themeStyle, TDrawingColorNullable themeColor,
             bool useThemeBk)
      : hasFill_(hasFill),
        fillStyle_(std::move(fillStyle)),
        themeColor_(std::move(themeColor)),
        themeStyle_(themeStyle),
        useThemeBk_(useThemeBk) {}

  // Goes through the copy constructor below, which copies the style pointer and not the style: the
  // clone and the original refer to the same fill style until SetFillStyle replaces one of them.
  TShapeFillPtr Clone() const override { return std::make_shared<TShapeFill>(*this); }
  // An own style wins outright, and index and colour are then ignored. Otherwise useThemeBk_
  // decides which of the theme's two fill lists the index refers to.
  TFillStylePtr GetFill(TExcelFile* workbook) const override {
    if (fillStyle_ != nullptr) return fillStyle_;
    const IThemeFormatScheme* scheme = FormatScheme(workbook);
    if (scheme == nullptr) return GetThemeFill(workbook, NoFills());
    return GetThemeFill(workbook, useThemeBk_ ? scheme->BkFillStyleList() : scheme->FillStyleList());
  }
  TFillStylePtr GetThemeFill(TExcelFile*, const TFillStyleList& list) const override {
    // Theme styles are completed with the shape's colour. Without one the answer is a no-fill
    // object, even when the index is valid.
    if (!themeColor_.has_value) return TNoFill_Create();
    // The index counts from 0: in a list of 3, the indexes 0 to 2 are found, while 3 or -1 go on
    // to the built-in default.
    if (themeStyle_ >= 0 && themeStyle_ < list.Count())
      return list.GetRealFillStyle(themeStyle_, themeColor_.value);
    return TFillStyleList::GetDefaultFillStyle(themeStyle_)->ReplacePhClr(themeColor_.value);
  }
  // The style number as DrawingML writes it: it counts from 1, has 0 for none, and is raised by
  // 1000 for the background list. A themeStyle_ of 2 gives 3, or 1003 with the background list;
  // without a fill the result is 0 or 1000.
  std::int32_t GetIdx() const override { return (hasFill_ ? themeStyle_ + 1 : 0) + (useThemeBk_ ? 1000 : 0); }
  bool HasFill() const override { return hasFill_; }
  void SetHasFill(bool value) override { hasFill_ = value; }
  const TFillStylePtr& FillStyle() const override { return fillStyle_; }
  void SetFillStyle(TFillStylePtr value) override { fillStyle_ = std::move(value); }
  const TDrawingColorNullable& ThemeColor() const override { return themeColor_; }
  void SetThemeColor(const TDrawingColorNullable& value) override { themeColor_ = value; }
  std::int32_t ThemeStyle() const override { return themeStyle_; }
  void SetThemeStyle(std::int32_t value) override { themeStyle_ = value; }
  bool UseThemeBk() const override { return useThemeBk_; }
  void SetUseThemeBk(bool value) override { useThemeBk_ = value; }

  // Null or an object of another class fails the cast and compares unequal.
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeFill*>(other);
    return o != nullptr && hasFill_ == o->hasFill_ && EqualsObj(fillStyle_.get(), o->fillStyle_.get()) &&
           SameColor(themeColor_, o->themeColor_) && themeStyle_ == o->themeStyle_ &&
           useThemeBk_ == o->useThemeBk_;
  }
  // Uses the same fields as Equals. A field added here but not there could give equal fills
  // different hashes.
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({hasFill_, static_cast<const TTabulonObject*>(fillStyle_.get()),
                                  ColorHash(themeColor_), themeStyle_, useThemeBk_});
  }

  // Written out so that the base starts fresh and none of its state is copied. A new field must be
  // added here by hand, or clones would silently lose it.
  TShapeFill(const TShapeFill& o)
      : IShapeFill(),
        hasFill_(o.hasFill_),
        fillStyle_(o.fillStyle_),
        themeColor_(o.themeColor_),
        themeStyle_(o.themeStyle_),
        useThemeBk_(o.useThemeBk_) {}

 private:
  bool hasFill_;
  TFillStylePtr fillStyle_;
  TDrawingColorNullable themeColor_;
  // Counts from 0, one less than the number GetIdx gives for a shape with a fill.
  std::int32_t themeStyle_;
  bool useThemeBk_;
};

// Line settings are resolved one at a time: an own style that has a width but no dashing keeps its
// width and takes the dashing from the theme. As with fills, hasLine_ doesn't influence the
// getters that resolve a setting.
class TShapeLine final : public IShapeLine {
 public:
  TShapeLine(bool hasLine, TLineStylePtr lineStyle, TDrawingColorNullable themeColor, std::int32_t themeStyle)
      : hasLine_(hasLine),
        lineStyle_(std::move(lineStyle)),
        themeColor_(std::move(themeColor)),
        themeStyle_(themeStyle) {}

  // The style is cloned as well, so changing the style of the copy leaves this line as it was. A
  // missing style stays null.
  TShapeLinePtr Clone() const override {
    return std::make_shared<TShapeLine>(hasLine_, lineStyle_ ? lineStyle_->Clone() : nullptr, themeColor_,
                                        themeStyle_);
  }
  // An own style without a fill isn't the end of the search: the theme then supplies the fill,
  // while the own style can still supply the width and the rest.
  TFillStylePtr GetLineFill(TExcelFile* workbook) const override {
    if (lineStyle_ != nullptr && lineStyle_->Fill() != nullptr) return lineStyle_->Fill();
    const IThemeFormatScheme* scheme = FormatScheme(workbook);
    return GetFill(workbook, scheme != nullptr ? scheme->LineStyleList() : NoLines());
  }
  TFillStylePtr GetFill(TExcelFile*, const TLineStyleList& list) const override {
    // Null here, where a fill in the same case gives a no-fill object, so callers have to test the
    // result.
    if (!themeColor_.has_value) return nullptr;
    if (themeStyle_ >= 0 && themeStyle_ < list.Count())
      return list.GetRealFillStyle(themeStyle_, themeColor_.value);
    // Reached for an index outside the list, and so for every index when there is no workbook,
    // because the list is then empty.
    return TLineStyleList::GetDefaultLineStyle(themeStyle_)->ReplacePhClr(themeColor_.value);
  }
  // The caller's default counts only when neither the own style nor the theme style has a width.
  // The getters below work alike but end in fixed values: a solid line, a miter join, no arrow.
  std::int32_t GetWidth(TExcelFile* workbook, std::int32_t defaultWidth) const override {
    const TLineStylePtr s = Find(workbook, [](const ILineStyle& l) { return l.Width().has_value; });
    return s ? s->Width().value : defaultWidth;
  }
  TLineDashing GetDashing(TExcelFile* workbook) const override {
    const TLineStylePtr s = Find(workbook, [](const ILineStyle& l) { return l.Dashing().has_value; });
    return s ? s->Dashing().value : TLineDashing::Solid;
  }
  TLineJoin GetJoin(TExcelFile* workbook) const override {
    const TLineStylePtr s = Find(workbook, [](const ILineStyle& l) { return l.Join().has_value; });
    return s ? s->Join().value : TLineJoin::Miter;
  }
  TLineArrow GetHeadArrow(TExcelFile* workbook) const override {
    const TLineStylePtr s = Find(workbook, [](const ILineStyle& l) { return l.HeadArrow().has_value; });
    return s ? s->HeadArrow().value : TLineArrow::GetNone();
  }
  TLineArrow GetTailArrow(TExcelFile* workbook) const override {
    const TLineStylePtr s = Find(workbook, [](const ILineStyle& l) { return l.TailArrow().has_value; });
    return s ? s->TailArrow().value : TLineArrow::GetNone();
  }
  // Counts from 1, with 0 for no line: a themeStyle_ of 1 gives 2. Lines have one theme list, so
  // there is no offset of 1000 as for fills.
  std::int32_t GetIdx() const override { return hasLine_ ? themeStyle_ + 1 : 0; }
  bool HasLine() const override { return hasLine_; }
  void SetHasLine(bool value) override { hasLine_ = value; }
  const TLineStylePtr& LineStyle() const override { return lineStyle_; }
  void SetLineStyle(TLineStylePtr value) override { lineStyle_ = std::move(value); }
  std::int32_t ThemeStyle() const override { return themeStyle_; }
  void SetThemeStyle(std::int32_t value) override { themeStyle_ = value; }
  const TDrawingColorNullable& ThemeColor() const override { return themeColor_; }
  void SetThemeColor(const TDrawingColorNullable& value) override { themeColor_ = value; }

  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeLine*>(other);
    return o != nullptr && hasLine_ == o->hasLine_ && EqualsObj(lineStyle_.get(), o->lineStyle_.get()) &&
           SameColor(themeColor_, o->themeColor_) && themeStyle_ == o->themeStyle_;
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({hasLine_, static_cast<const TTabulonObject*>(lineStyle_.get()),
                                  ColorHash(themeColor_), themeStyle_});
  }

 private:
  // The own style when it has the setting, else the theme's line style at the index.
  TLineStylePtr Find(TExcelFile* workbook, const std::function<bool(const ILineStyle&)>& has) const {
    // The test is for the one setting asked about, so an own style that lacks it doesn't block the
    // theme.
    if (lineStyle_ != nullptr && has(*lineStyle_)) return lineStyle_;
    const IThemeFormatScheme* scheme = FormatScheme(workbook);
    const TLineStyleList& list = scheme != nullptr ? scheme->LineStyleList() : NoLines();
    // With 3 theme styles, index 1 gives a clone of the second and index 3 the built-in default.
    // An empty place in the list gives null. The theme colour isn't needed here, so a line without
    // one still gets its width or dashing from the theme.
    const TLineStylePtr theme = themeStyle_ >= 0 && themeStyle_ < list.Count()
                                    ? (list.Item(themeStyle_) ? list.Item(themeStyle_)->Clone() : nullptr)
                                    : TLineStyleList::GetDefaultLineStyle(themeStyle_);
    // A theme style that lacks the setting also ends in null. The built-in default isn't tried
    // after it; the getter's own last value applies.
    return theme != nullptr && has(*theme) ? theme : nullptr;
  }

  bool hasLine_;
  TLineStylePtr lineStyle_;
  TDrawingColorNullable themeColor_;
  std::int32_t themeStyle_;
};

// Scheme and colour are both held by value and always present, so a clone shares nothing with the
// original and Equals needs no test for an absent colour.
class TShapeFont final : public IShapeFont {
 public:
  TShapeFont(TFontScheme scheme, TDrawingColor color) : scheme_(scheme), color_(std::move(color)) {}
  TShapeFontPtr Clone() const override { return std::make_shared<TShapeFont>(scheme_, color_); }
  TFontScheme ThemeScheme() const override { return scheme_; }
  void SetThemeScheme(TFontScheme value) override { scheme_ = value; }
  const TDrawingColor& ThemeColor() const override { return color_; }
  void SetThemeColor(const TDrawingColor& value) override { color_ = value; }
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeFont*>(other);
    return o != nullptr && scheme_ == o->scheme_ && color_ == o->color_;
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({static_cast<std::int32_t>(scheme_), color_.GetHashCode()});
  }

 private:
  TFontScheme scheme_;
  TDrawingColor color_;
};

// Only stores the index and colour. Unlike fills and lines it has no method that takes a workbook,
// so looking up the effect is left to the caller.
class TShapeEffects final : public IShapeEffects {
 public:
  TShapeEffects(std::int32_t style, TDrawingColor color) : style_(style), color_(std::move(color)) {}
  TShapeEffectsPtr Clone() const override { return std::make_shared<TShapeEffects>(style_, color_); }
  std::int32_t ThemeStyle() const override { return style_; }
  void SetThemeStyle(std::int32_t value) override { style_ = value; }
  const TDrawingColor& ThemeColor() const override { return color_; }
  void SetThemeColor(const TDrawingColor& value) override { color_ = value; }
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeEffects*>(other);
    return o != nullptr && style_ == o->style_ && color_ == o->color_;
  }
  std::int32_t GetHashCode() const override { return HashCoder::GetHashObj({style_, color_.GetHashCode()}); }

 private:
  std::int32_t style_;
  TDrawingColor color_;
};

}  // namespace

// A fill without a theme reference: index 0 and no theme colour. If fillStyle is null too, GetFill
// ends in the no-fill object. The two arguments stand in the opposite order in the overload below.
TShapeFillPtr TShapeFill_Create(bool hasFill, TFillStylePtr fillStyle) {
  return std::make_shared<TShapeFill>(std::move(fillStyle), hasFill, 0, TDrawingColorNullable(), false);
}
// themeStyle counts from 0 and useThemeBk is separate, so a DrawingML style number has to be taken
// apart first: 1003 becomes style 2 with useThemeBk set.
TShapeFillPtr TShapeFill_Create(TFillStylePtr fillStyle, bool hasFill, std::int32_t themeStyle,
                                const TDrawingColorNullable& themeColor, bool useThemeBk) {
  return std::make_shared<TShapeFill>(std::move(fillStyle), hasFill, themeStyle, themeColor, useThemeBk);
}
// The solid black fill belongs to the line's own style, so GetLineFill returns it without looking
// at the theme.
TShapeLinePtr TShapeLine_Create() {
  return TShapeLine_Create(true, TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromRgb(0, 0, 0))));
}
// With no theme colour, GetLineFill returns null if lineStyle is null or has no fill. Width,
// dashing, join and arrows can still come from theme style 0.
TShapeLinePtr TShapeLine_Create(bool hasLine, TLineStylePtr lineStyle) {
  return std::make_shared<TShapeLine>(hasLine, std::move(lineStyle), TDrawingColorNullable(), 0);
}
// themeStyle counts from 0 here as well, one less than the number GetIdx gives back for a visible
// line.
TShapeLinePtr TShapeLine_Create(bool hasLine, TLineStylePtr lineStyle,
                                const TDrawingColorNullable& themeColor, std::int32_t themeStyle) {
  return std::make_shared<TShapeLine>(hasLine, std::move(lineStyle), themeColor, themeStyle);
}
TShapeFontPtr TShapeFont_Create(TFontScheme themeScheme, const TDrawingColor& themeColor) {
  return std::make_shared<TShapeFont>(themeScheme, themeColor);
}
TShapeEffectsPtr TShapeEffects_Create(std::int32_t themeStyle, const TDrawingColor& themeColor) {
  return std::make_shared<TShapeEffects>(themeStyle, themeColor);
}

}  // namespace tabulon
