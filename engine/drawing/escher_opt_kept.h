#pragma once
// The DrawingML a property table keeps beside its properties for the Open XML writer, apart from
// fill, line, geometry and title.
#include <memory>
#include <string>

#include "engine/core/object_records.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/shape_theme_refs.h"

namespace tabulon {

struct TEscherOptKeptDrawingML {
  TShapeFontPtr ShapeFont;
  TShapeEffectsPtr ShapeEffects;
  TEffectProperties EffectProps;
  TDrawingRichString TextExt;
  TDrawingHyperlink HLinkClick;
  TDrawingHyperlink HLinkHover;
  std::unique_ptr<TBodyPr> BodyPr;
  std::u16string LstStyle;

  std::unique_ptr<TEscherOptKeptDrawingML> Clone() const {
    auto copy = std::make_unique<TEscherOptKeptDrawingML>();
    copy->ShapeFont = ShapeFont;
    copy->ShapeEffects = ShapeEffects;
    copy->EffectProps = EffectProps;
    copy->TextExt = TextExt;
    copy->HLinkClick = HLinkClick;
    copy->HLinkHover = HLinkHover;
    if (BodyPr) copy->BodyPr = BodyPr->Clone();
    copy->LstStyle = LstStyle;
    return copy;
  }
};

}  // namespace tabulon
