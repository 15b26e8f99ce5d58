#pragma once
// DrawingML outlines: a fill plus optional width, pen alignment, cap, compound type, dash, join
// and arrowheads, with the line's unmodelled child elements kept as XML text. Immutable.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/nullable.h"
#include "engine/core/root_object.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_types.h"

namespace tabulon {

// "ctr", "in".
enum class TPenAlignment : std::int32_t { Center = 0, Inset = 1 };
// "rnd", "sq", "flat".
enum class TLineCap : std::int32_t { Round = 0, Square = 1, Flat = 2 };
// "sng", "dbl", "thickThin", "thinThick", "tri".
enum class TCompoundLineType : std::int32_t { Single = 0, Double, ThickThin, ThinThick, Triple };

using TInt32Nullable = Nullable<std::int32_t>;
using TPenAlignmentNullable = Nullable<TPenAlignment>;
using TLineCapNullable = Nullable<TLineCap>;
using TCompoundLineTypeNullable = Nullable<TCompoundLineType>;

class ILineStyle;
using TLineStylePtr = std::shared_ptr<ILineStyle>;

class ILineStyle : public TRefCountObject {
 public:
  virtual TLineStylePtr Clone() const = 0;
  // The line's fill with the placeholder colour replaced; null when the line has no fill.
  virtual TFillStylePtr ReplacePhClr(const TDrawingColor& color) const = 0;
  // -1 for anything that is not a line.
  virtual std::int32_t CompareTo(const TTabulonObject* other) const = 0;
  virtual const TFillStylePtr& Fill() const = 0;
  virtual const TInt32Nullable& Width() const = 0;
  virtual const TPenAlignmentNullable& PenAlign() const = 0;
  virtual const TLineCapNullable& LineCap() const = 0;
  virtual const TCompoundLineTypeNullable& CompoundLineType() const = 0;
  virtual const TLineDashingNullable& Dashing() const = 0;
  virtual const TLineJoinNullable& Join() const = 0;
  virtual const TLineArrowNullable& HeadArrow() const = 0;
  virtual const TLineArrowNullable& TailArrow() const = 0;
};

TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill);
TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width);
TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width,
                                const TPenAlignmentNullable& penAlign, const TLineCapNullable& cap,
                                const TCompoundLineTypeNullable& compound,
                                const TLineDashingNullable& dashing, const TLineJoinNullable& join,
                                const TLineArrowNullable& headArrow, const TLineArrowNullable& tailArrow);
TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width,
                                const TPenAlignmentNullable& penAlign, const TLineCapNullable& cap,
                                const TCompoundLineTypeNullable& compound,
                                const TLineDashingNullable& dashing, const TLineJoinNullable& join,
                                const TLineArrowNullable& headArrow, const TLineArrowNullable& tailArrow,
                                std::span<const std::u16string> extra);
// 9525 EMU (0.75 pt).
inline std::int32_t TLineStyle_DefaultWidth() { return 9525; }
// The extra child elements of the line, one element's XML per string.
const std::vector<std::u16string>& TLineStyle_FExtra(const ILineStyle& line);

// The effect list of a shape or run as XML text; empty means no effects.
struct TEffectProperties {
  std::u16string Text;

  static TEffectProperties Null() { return {}; }
  static TEffectProperties Create(std::u16string text) { return {std::move(text)}; }
  bool IsNull() const { return Text.empty(); }
  bool HasValue() const { return !Text.empty(); }
  TEffectProperties Clone() const { return *this; }
  // By UTF-16 code units.
  std::int32_t CompareTo(const TEffectProperties& other) const;
  bool Equals(const TEffectProperties& other) const { return CompareTo(other) == 0; }
  friend bool operator==(const TEffectProperties& a, const TEffectProperties& b) { return a.Equals(b); }
};

}  // namespace tabulon
