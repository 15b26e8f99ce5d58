/*
 * Declares the fill interfaces, the value classes that describe gradients and picture placement,
 * and the functions that create fills and blips. Callers build a gradient definition or fill mode
 * first and hand it over to the create function, which moves it into the fill. They then read the
 * fill through its specific interface or pass it on as a TFillStylePtr. Clone, CompareTo and
 * ReplacePhClr work through the base interface, so a holder can copy, compare or recolour a fill
 * without knowing its class.
 */
#pragma once
// DrawingML fills (none, solid, gradient, picture, pattern, group) and picture references. Fills
// are immutable and shared through std::shared_ptr; a change makes a new fill.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/shapes/drawing_values.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

// The numbers go into both CompareTo and the hash of a fill, so changing them changes hash values.
enum class TFillStyleType : std::int32_t {
  NoFill = 0,
  Solid = 1,
  Gradient = 2,
  Blip = 3,
  Pattern = 4,
  Group = 5
};

// Declared ahead because Clone and ReplacePhClr return the pointer type from within the class
// itself.
class IFillStyle;
using TFillStylePtr = std::shared_ptr<IFillStyle>;

// The specific interfaces inherit this virtually; a new one must do the same, or a class that
// combines it with a shared base would contain two IFillStyle parts.
class IFillStyle : public TRefCountObject {
 public:
  // Gives a new fill object that may share unchanging parts with the original, such as gradient
  // stops or a blip.
  virtual TFillStylePtr Clone() const = 0;
  // -1 for anything that is not a fill of the same class.
  virtual std::int32_t CompareTo(const TTabulonObject* other) const = 0;
  // A new fill with every placeholder colour replaced by the colour.
  virtual TFillStylePtr ReplacePhClr(const TDrawingColor& color) const = 0;
  virtual TFillStyleType FillStyleType() const = 0;
};

// Adds no members; the separate type is what tells this fill from others in a cast.
class INoFill : public virtual IFillStyle {};
class IGroupFill : public virtual IFillStyle {};

class ISolidFill : public virtual IFillStyle {
 public:
  virtual const TDrawingColor& Color() const = 0;
};

// ReplacePhClr treats both colours alike, so a placeholder may stand in either.
class IPatternFill : public virtual IFillStyle {
 public:
  virtual const TDrawingColor& FgColor() const = 0;
  virtual const TDrawingColor& BgColor() const = 0;
  virtual TDrawingPattern Pattern() const = 0;
};

// Linear or path definition of a gradient; owned by its fill.
class TDrawingGradientDef : public TTabulonObject {
 public:
  // Keeps the concrete class and gives the caller sole ownership, which lets each fill have its
  // own definition.
  virtual std::unique_ptr<TDrawingGradientDef> Clone() const = 0;
  // -1 for a definition of another class.
  virtual std::int32_t CompareTo(const TDrawingGradientDef* other) const = 0;
  bool Equals(const TTabulonObject* other) const override;
};

// The fields are public and can be set until the definition is handed to a fill; the fill then
// shows it as a pointer to const.
class TDrawingLinearGradient : public TDrawingGradientDef {
 public:
  // The angle in degrees clockwise.
  TDrawingLinearGradient(double angle, bool scaled) : Angle(angle), Scaled(scaled) {}
  std::unique_ptr<TDrawingGradientDef> Clone() const override;
  std::int32_t CompareTo(const TDrawingGradientDef* other) const override;
  std::int32_t GetHashCode() const override;
  double Angle;
  // Takes part in equality: the same angle with a different flag is a different gradient.
  bool Scaled;
};

enum class TPathShadeType : std::int32_t { Shape = 0, Circle = 1, Rect = 2 };

// The counterpart of the linear form. The two never compare equal, as each accepts just its own
// class in CompareTo.
class TDrawingPathGradient : public TDrawingGradientDef {
 public:
  TDrawingPathGradient(const TDrawingRelativeRectNullable& fillToRect, TPathShadeType path)
      : FillToRect(fillToRect), Path(path) {}
  std::unique_ptr<TDrawingGradientDef> Clone() const override;
  std::int32_t CompareTo(const TDrawingGradientDef* other) const override;
  std::int32_t GetHashCode() const override;
  // May be absent, which is distinct from a rectangle of zeros.
  TDrawingRelativeRectNullable FillToRect;
  TPathShadeType Path;
};

using TDrawingGradientStops = std::shared_ptr<const std::vector<TDrawingGradientStop>>;

// The order of the stops matters for equality, as they are compared pair by pair.
class IGradientFill : public virtual IFillStyle {
 public:
  virtual const TDrawingRelativeRectNullable& TileRect() const = 0;
  virtual bool RotateWithShape() const = 0;
  virtual TFlipMode Flip() const = 0;
  // Never null; may be empty.
  virtual const std::vector<TDrawingGradientStop>& GradientStops() const = 0;
  // May be null.
  virtual const TDrawingGradientDef* GradientDef() const = 0;
};

// Compared by number, so None comes first and HqPrint last.
enum class TBlipCompression : std::int32_t { None = 0, Email, Screen, Print, HqPrint };

class IBlip;
using TBlipPtr = std::shared_ptr<IBlip>;

// A picture reference whose methods are all const, so fills can share it without copying the
// bytes.
class IBlip : public TRefCountObject {
 public:
  virtual TBlipPtr Clone() const = 0;
  // -1 unless the other is a blip.
  virtual std::int32_t CompareTo(const TTabulonObject* other) const = 0;
  virtual TBlipCompression CompressionState() const = 0;
  // Refers to the blip's own storage, so keep the blip alive while using it.
  virtual const std::vector<std::uint8_t>& PictureData() const = 0;
  virtual const std::vector<std::u16string>& Transforms() const = 0;
  virtual const std::u16string& ImageFileName() const = 0;
  virtual const std::u16string& ContentType() const = 0;
  // -1 when the blip was created without a position. It is ignored in comparison, so two blips at
  // different positions can be equal.
  virtual std::int32_t BStorePos() const = 0;
};

// The shorter forms pass no transforms and a store position of -1. The data is copied in each
// case.
TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType);
TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType,
                      std::span<const std::u16string> transforms);
TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType,
                      std::span<const std::u16string> transforms, std::int32_t bStorePos);

// Stretch or tile; owned by its picture fill.
class TBlipFillMode : public TTabulonObject {
 public:
  // A copy of the same class with its own ownership; a fill calls it when it is cloned.
  virtual std::unique_ptr<TBlipFillMode> Clone() const = 0;
  // -1 for a mode of another class.
  virtual std::int32_t CompareTo(const TBlipFillMode* other) const = 0;
  bool Equals(const TTabulonObject* other) const override;
};

// Unlike the source rectangle of the fill, FillRect is always present; pass
// TDrawingRelativeRect::Create() for zeros.
class TBlipFillStretch : public TBlipFillMode {
 public:
  explicit TBlipFillStretch(const TDrawingRelativeRect& fillRect) : FillRect(fillRect) {}
  std::unique_ptr<TBlipFillMode> Clone() const override;
  std::int32_t CompareTo(const TBlipFillMode* other) const override;
  std::int32_t GetHashCode() const override;
  TDrawingRelativeRect FillRect;
};

// The offsets are lengths, while the scales are plain numbers stored as given, without a range
// check.
class TBlipFillTile : public TBlipFillMode {
 public:
  TBlipFillTile(TDrawingRectAlign align, TFlipMode flip, TDrawingCoordinate tx, TDrawingCoordinate ty,
                double sx, double sy)
      : Align(align), Flip(flip), Tx(tx), Ty(ty), Sx(sx), Sy(sy) {}
  std::unique_ptr<TBlipFillMode> Clone() const override;
  std::int32_t CompareTo(const TBlipFillMode* other) const override;
  std::int32_t GetHashCode() const override;
  TDrawingRectAlign Align;
  TFlipMode Flip;
  TDrawingCoordinate Tx;
  TDrawingCoordinate Ty;
  double Sx;
  double Sy;
};

class IBlipFill : public virtual IFillStyle {
 public:
  virtual std::int32_t Dpi() const = 0;
  virtual bool RotateWithShape() const = 0;
  // Null when the fill was created without a picture.
  virtual const TBlipPtr& Blip() const = 0;
  virtual const TDrawingRelativeRectNullable& SourceRect() const = 0;
  // Null when no mode was given or after ReleaseFillMode. The pointer belongs to the fill and must
  // not be deleted by the caller.
  virtual const TBlipFillMode* FillMode() const = 0;
  // Hands the mode to the caller and leaves the fill without one.
  virtual std::unique_ptr<TBlipFillMode> ReleaseFillMode() = 0;
};

// The create functions return the specific interface, which converts implicitly to TFillStylePtr.
std::shared_ptr<INoFill> TNoFill_Create();
std::shared_ptr<IGroupFill> TGroupFill_Create();
std::shared_ptr<ISolidFill> TSolidFill_Create(const TDrawingColor& color);
std::shared_ptr<IPatternFill> TPatternFill_Create(const TDrawingColor& fgColor, const TDrawingColor& bgColor,
                                                  TDrawingPattern pattern);
// Copies the stops and takes over the definition, which may be null.
std::shared_ptr<IGradientFill> TGradientFill_Create(const TDrawingRelativeRectNullable& tileRect,
                                                    bool rotateWithShape, TFlipMode flip,
                                                    std::span<const TDrawingGradientStop> stops,
                                                    std::unique_ptr<TDrawingGradientDef> gradientDef);
// Keeps a clone of the blip.
std::shared_ptr<IBlipFill> TBlipFill_Create(std::int32_t dpi, bool rotateWithShape, const TBlipPtr& blip,
                                            const TDrawingRelativeRectNullable& sourceRect,
                                            std::unique_ptr<TBlipFillMode> fillMode);

// Null-safe equality of two fills.
bool FillStylesEqual(const IFillStyle* a, const IFillStyle* b);

}  // namespace tabulon
