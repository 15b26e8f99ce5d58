#pragma once
// A shape's own fill and line and its references into the workbook theme (fill, line and effect
// style by index, theme font by scheme), resolved against the theme when a concrete style is needed.
#include <cstdint>
#include <memory>

#include "engine/core/root_object.h"
#include "engine/core/tbn_font.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/line_types.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

class TExcelFile;
class TFillStyleList;
class TLineStyleList;

class IShapeFill;
class IShapeLine;
class IShapeFont;
class IShapeEffects;
using TShapeFillPtr = std::shared_ptr<IShapeFill>;
using TShapeLinePtr = std::shared_ptr<IShapeLine>;
using TShapeFontPtr = std::shared_ptr<IShapeFont>;
using TShapeEffectsPtr = std::shared_ptr<IShapeEffects>;

class IShapeFill : public TRefCountObject {
 public:
  // Shares the fill style.
  virtual TShapeFillPtr Clone() const = 0;
  // The own fill, else the theme's (background) fill style for the reference.
  virtual TFillStylePtr GetFill(TExcelFile* workbook) const = 0;
  // No theme colour gives the empty fill (kind no fill).
  virtual TFillStylePtr GetThemeFill(TExcelFile* workbook, const TFillStyleList& list) const = 0;
  // ThemeStyle + 1 when filled, else 0; 1000 more for the background list.
  virtual std::int32_t GetIdx() const = 0;
  virtual bool HasFill() const = 0;
  virtual void SetHasFill(bool value) = 0;
  virtual const TFillStylePtr& FillStyle() const = 0;
  virtual void SetFillStyle(TFillStylePtr value) = 0;
  virtual const TDrawingColorNullable& ThemeColor() const = 0;
  virtual void SetThemeColor(const TDrawingColorNullable& value) = 0;
  virtual std::int32_t ThemeStyle() const = 0;
  virtual void SetThemeStyle(std::int32_t value) = 0;
  virtual bool UseThemeBk() const = 0;
  virtual void SetUseThemeBk(bool value) = 0;
};

class IShapeLine : public TRefCountObject {
 public:
  // Copies the line style.
  virtual TShapeLinePtr Clone() const = 0;
  // The own line's fill, else the theme line's; null when neither gives one.
  virtual TFillStylePtr GetLineFill(TExcelFile* workbook) const = 0;
  virtual TFillStylePtr GetFill(TExcelFile* workbook, const TLineStyleList& list) const = 0;
  // EMU.
  virtual std::int32_t GetWidth(TExcelFile* workbook, std::int32_t defaultWidth) const = 0;
  virtual TLineDashing GetDashing(TExcelFile* workbook) const = 0;
  virtual TLineJoin GetJoin(TExcelFile* workbook) const = 0;
  virtual TLineArrow GetHeadArrow(TExcelFile* workbook) const = 0;
  virtual TLineArrow GetTailArrow(TExcelFile* workbook) const = 0;
  virtual std::int32_t GetIdx() const = 0;
  virtual bool HasLine() const = 0;
  virtual void SetHasLine(bool value) = 0;
  virtual const TLineStylePtr& LineStyle() const = 0;
  virtual void SetLineStyle(TLineStylePtr value) = 0;
  virtual std::int32_t ThemeStyle() const = 0;
  virtual void SetThemeStyle(std::int32_t value) = 0;
  virtual const TDrawingColorNullable& ThemeColor() const = 0;
  virtual void SetThemeColor(const TDrawingColorNullable& value) = 0;
};

class IShapeFont : public TRefCountObject {
 public:
  virtual TShapeFontPtr Clone() const = 0;
  virtual TFontScheme ThemeScheme() const = 0;
  virtual void SetThemeScheme(TFontScheme value) = 0;
  virtual const TDrawingColor& ThemeColor() const = 0;
  virtual void SetThemeColor(const TDrawingColor& value) = 0;
};

class IShapeEffects : public TRefCountObject {
 public:
  virtual TShapeEffectsPtr Clone() const = 0;
  virtual std::int32_t ThemeStyle() const = 0;
  virtual void SetThemeStyle(std::int32_t value) = 0;
  virtual const TDrawingColor& ThemeColor() const = 0;
  virtual void SetThemeColor(const TDrawingColor& value) = 0;
};

// No theme reference.
TShapeFillPtr TShapeFill_Create(bool hasFill, TFillStylePtr fillStyle);
TShapeFillPtr TShapeFill_Create(TFillStylePtr fillStyle, bool hasFill, std::int32_t themeStyle,
                                const TDrawingColorNullable& themeColor, bool useThemeBk);
// A visible solid black line.
TShapeLinePtr TShapeLine_Create();
TShapeLinePtr TShapeLine_Create(bool hasLine, TLineStylePtr lineStyle);
TShapeLinePtr TShapeLine_Create(bool hasLine, TLineStylePtr lineStyle,
                                const TDrawingColorNullable& themeColor, std::int32_t themeStyle);
TShapeFontPtr TShapeFont_Create(TFontScheme themeScheme, const TDrawingColor& themeColor);
TShapeEffectsPtr TShapeEffects_Create(std::int32_t themeStyle, const TDrawingColor& themeColor);

}  // namespace tabulon
