/*
 * Implements the fills and picture references behind their interfaces. The concrete fill classes
 * are local to this code, so callers obtain them through the _Create functions near the end and
 * hold them as interface pointers. A fill class joins TFillStyle, which keeps the type and derives
 * Equals from CompareTo, with the interface that exposes its own data. CompareTo goes field by
 * field and the first difference decides; GetHashCode mixes the same fields or fewer, so equal
 * fills hash alike. Clone and ReplacePhClr build new objects: they share gradient stops and blips
 * where these stay the same, and copy the gradient definition or fill mode, which has a single
 * owner.
 */
#include "engine/shapes/fill_styles.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

// Exact comparison without a tolerance, so 0.1 + 0.2 and 0.3 count as different. A NaN is neither
// below nor above a number and therefore gives 0.
std::int32_t FillCmp(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }
std::int32_t FillCmp(std::int32_t a, std::int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
// False sorts before true.
std::int32_t FillCmp(bool a, bool b) { return FillCmp(a ? 1 : 0, b ? 1 : 0); }
// Compares UTF-16 code units, with no regard to case folding or language: "B" (0x42) comes before
// "a" (0x61). The result is cut down to -1, 0 or 1 because compare() promises just a sign.
std::int32_t FillCmp(const std::u16string& a, const std::u16string& b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// The inheritance from IFillStyle is virtual here and in the interfaces, so a class such as
// TSolidFill has one IFillStyle part. That lets the overrides below also serve ISolidFill; with
// two separate parts the class would stay abstract and its conversion to IFillStyle would be
// ambiguous.
class TFillStyle : public virtual IFillStyle {
 public:
  explicit TFillStyle(TFillStyleType type) : type_(type) {}
  TFillStyleType FillStyleType() const override { return type_; }
  // Null and fills of another class give -1 in CompareTo, so they are unequal here without a check
  // of their own.
  bool Equals(const TTabulonObject* other) const override { return CompareTo(other) == 0; }
  // Covers the type alone. Classes with data override this and feed the result in as their first
  // value; those without data use it as it is.
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({static_cast<std::int32_t>(type_)});
  }

 protected:
  // The last step of the CompareTo methods below. They reach it after the cast has matched, and
  // each class passes a fixed type to the constructor, so it then gives 0.
  std::int32_t CompareBase(const TFillStyle& other) const {
    return FillCmp(static_cast<std::int32_t>(type_), static_cast<std::int32_t>(other.type_));
  }

 private:
  TFillStyleType type_;
};

// The other object as this class, or null.
template <typename T>
const T* As(const TTabulonObject* other) {
  // A static_cast cannot go down from a virtual base, so the cast has to be dynamic. It maps a
  // null argument to null, which the callers treat like a foreign class.
  return dynamic_cast<const T*>(other);
}

// Carries no data, so two instances are equal by class alone.
class TNoFill : public TFillStyle, public INoFill {
 public:
  TNoFill() : TFillStyle(TFillStyleType::NoFill) {}
  TFillStylePtr Clone() const override { return std::make_shared<TNoFill>(); }
  // There is no colour to replace, but callers are still promised a new fill, hence a copy rather
  // than this object.
  TFillStylePtr ReplacePhClr(const TDrawingColor&) const override { return Clone(); }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    // The -1 for a foreign class comes out in both directions: a no-fill against a solid fill
    // gives -1, and so does the reverse. It says "different" and gives no order between classes.
    const auto* o = As<TNoFill>(other);
    return o == nullptr ? -1 : CompareBase(*o);
  }
};

// Like TNoFill, a bare type marker without data; its distinct class keeps the two from comparing
// equal.
class TGroupFill : public TFillStyle, public IGroupFill {
 public:
  TGroupFill() : TFillStyle(TFillStyleType::Group) {}
  TFillStylePtr Clone() const override { return std::make_shared<TGroupFill>(); }
  TFillStylePtr ReplacePhClr(const TDrawingColor&) const override { return Clone(); }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TGroupFill>(other);
    return o == nullptr ? -1 : CompareBase(*o);
  }
};

class TSolidFill : public TFillStyle, public ISolidFill {
 public:
  explicit TSolidFill(const TDrawingColor& color) : TFillStyle(TFillStyleType::Solid), color_(color) {}
  const TDrawingColor& Color() const override { return color_; }
  TFillStylePtr Clone() const override { return std::make_shared<TSolidFill>(color_); }
  TFillStylePtr ReplacePhClr(const TDrawingColor& c) const override {
    // The colour decides by itself whether it is a placeholder. This fill keeps its own colour,
    // since other holders may share it.
    return std::make_shared<TSolidFill>(color_.ReplacePhClr(c));
  }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TSolidFill>(other);
    if (o == nullptr) return -1;
    // A nonzero result is returned at once; zero means equal so far and moves on to the next
    // field.
    if (std::int32_t r = color_.CompareTo(o->color_)) return r;
    return CompareBase(*o);
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({TFillStyle::GetHashCode(), color_.GetHashCode()});
  }

 private:
  TDrawingColor color_;
};

// Two colours and a preset pattern, where both colours take part in placeholder replacement,
// comparison and hashing.
class TPatternFill : public TFillStyle, public IPatternFill {
 public:
  TPatternFill(const TDrawingColor& fg, const TDrawingColor& bg, TDrawingPattern pattern)
      : TFillStyle(TFillStyleType::Pattern), fg_(fg), bg_(bg), pattern_(pattern) {}
  const TDrawingColor& FgColor() const override { return fg_; }
  const TDrawingColor& BgColor() const override { return bg_; }
  TDrawingPattern Pattern() const override { return pattern_; }
  TFillStylePtr Clone() const override { return std::make_shared<TPatternFill>(fg_, bg_, pattern_); }
  TFillStylePtr ReplacePhClr(const TDrawingColor& c) const override {
    return std::make_shared<TPatternFill>(fg_.ReplacePhClr(c), bg_.ReplacePhClr(c), pattern_);
  }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TPatternFill>(other);
    if (o == nullptr) return -1;
    // The foreground decides first, then the background, then the number of the pattern. With
    // equal colours, Pct5 (0) comes before Pct10 (1).
    if (std::int32_t r = fg_.CompareTo(o->fg_)) return r;
    if (std::int32_t r = bg_.CompareTo(o->bg_)) return r;
    if (std::int32_t r = FillCmp(static_cast<std::int32_t>(pattern_), static_cast<std::int32_t>(o->pattern_)))
      return r;
    return CompareBase(*o);
  }
  std::int32_t GetHashCode() const override {
    return HashCoder::GetHashObj({TFillStyle::GetHashCode(), fg_.GetHashCode(), bg_.GetHashCode(),
                                  static_cast<std::int32_t>(pattern_)});
  }

 private:
  TDrawingColor fg_;
  TDrawingColor bg_;
  TDrawingPattern pattern_;
};

// Holds its stops through a shared pointer to a const vector, so clones can share one list, while
// the gradient definition belongs to this fill alone.
class TGradientFill : public TFillStyle, public IGradientFill {
 public:
  // The stops pointer must not be null, because GradientStops(), CompareTo and GetHashCode
  // dereference it unchecked. The definition may be null.
  TGradientFill(const TDrawingRelativeRectNullable& tileRect, bool rotate, TFlipMode flip,
                TDrawingGradientStops stops, std::unique_ptr<TDrawingGradientDef> def)
      : TFillStyle(TFillStyleType::Gradient),
        tileRect_(tileRect),
        rotate_(rotate),
        flip_(flip),
        stops_(std::move(stops)),
        def_(std::move(def)) {}

  const TDrawingRelativeRectNullable& TileRect() const override { return tileRect_; }
  bool RotateWithShape() const override { return rotate_; }
  TFlipMode Flip() const override { return flip_; }
  const std::vector<TDrawingGradientStop>& GradientStops() const override { return *stops_; }
  const TDrawingGradientDef* GradientDef() const override { return def_.get(); }

  TFillStylePtr Clone() const override {
    // The stops are never changed, so the copy shares them.
    return std::make_shared<TGradientFill>(tileRect_, rotate_, flip_, stops_, def_ ? def_->Clone() : nullptr);
  }
  TFillStylePtr ReplacePhClr(const TDrawingColor& c) const override {
    // Other fills may share the stops, so the colours are replaced in a private copy of the
    // vector. Positions and order stay as they are.
    auto stops = std::make_shared<std::vector<TDrawingGradientStop>>(*stops_);
    for (TDrawingGradientStop& s : *stops) s.Color = s.Color.ReplacePhClr(c);
    return std::make_shared<TGradientFill>(tileRect_, rotate_, flip_, std::move(stops),
                                           def_ ? def_->Clone() : nullptr);
  }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TGradientFill>(other);
    if (o == nullptr) return -1;
    if (std::int32_t r = CompareNullableRect(tileRect_, o->tileRect_)) return r;
    if (std::int32_t r = FillCmp(rotate_, o->rotate_)) return r;
    if (std::int32_t r = FillCmp(static_cast<std::int32_t>(flip_), static_cast<std::int32_t>(o->flip_)))
      return r;
    // Stops are compared in their stored order, and the count comes first: a gradient of 2 stops
    // precedes one of 3 whatever their colours. Equal counts also keep the index into b within
    // bounds in the loop.
    const auto& a = *stops_;
    const auto& b = *o->stops_;
    if (std::int32_t r = FillCmp(static_cast<std::int32_t>(a.size()), static_cast<std::int32_t>(b.size())))
      return r;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::int32_t r = a[i].CompareTo(b[i])) return r;
    }
    // Without a definition on one side there is nothing to compare in depth: the fill that lacks
    // it comes last. If both lack it, they are equal in this respect and control falls through to
    // CompareBase.
    if (def_ == nullptr || o->def_ == nullptr) {
      if (def_ != nullptr || o->def_ != nullptr) return def_ == nullptr ? 1 : -1;
    } else if (std::int32_t r = def_->CompareTo(o->def_.get())) {
      return r;
    }
    return CompareBase(*o);
  }
  std::int32_t GetHashCode() const override {
    std::int32_t stops = 0;
    // XOR does not depend on order, so the stops A, B and B, A yield the same value although
    // CompareTo tells them apart. An empty list yields 0.
    for (const TDrawingGradientStop& s : *stops_) stops ^= s.GetHashCode();
    return HashCoder::GetHashObj({TFillStyle::GetHashCode(), HashNullableRect(tileRect_), rotate_,
                                  static_cast<std::int32_t>(flip_), stops, def_ ? def_->GetHashCode() : 0});
  }

 private:
  TDrawingRelativeRectNullable tileRect_;
  bool rotate_;
  TFlipMode flip_;
  TDrawingGradientStops stops_;
  std::unique_ptr<TDrawingGradientDef> def_;
};

// A picture with its raw bytes, names and transforms, all held by value. Its methods are const,
// which is what allows several fills to share one blip.
class TBlip : public IBlip {
 public:
  TBlip(TBlipCompression compression, std::vector<std::uint8_t> data, std::u16string fileName,
        std::u16string contentType, std::vector<std::u16string> transforms, std::int32_t bStorePos)
      : compression_(compression),
        data_(std::move(data)),
        fileName_(std::move(fileName)),
        contentType_(std::move(contentType)),
        transforms_(std::move(transforms)),
        bStorePos_(bStorePos) {}

  // Copies everything, the picture bytes included, and keeps the store position.
  TBlipPtr Clone() const override {
    return std::make_shared<TBlip>(compression_, data_, fileName_, contentType_, transforms_, bStorePos_);
  }
  TBlipCompression CompressionState() const override { return compression_; }
  const std::vector<std::uint8_t>& PictureData() const override { return data_; }
  const std::vector<std::u16string>& Transforms() const override { return transforms_; }
  const std::u16string& ImageFileName() const override { return fileName_; }
  const std::u16string& ContentType() const override { return contentType_; }
  std::int32_t BStorePos() const override { return bStorePos_; }

  // The store position is where the picture sits, not what it is: it takes no part.
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TBlip>(other);
    if (o == nullptr) return -1;
    if (std::int32_t r =
            FillCmp(static_cast<std::int32_t>(compression_), static_cast<std::int32_t>(o->compression_)))
      return r;
    // Size goes before content, so a one-byte picture FF precedes the two-byte picture 00 00. The
    // check also guarantees that the byte loop stays inside both vectors.
    if (std::int32_t r =
            FillCmp(static_cast<std::int32_t>(data_.size()), static_cast<std::int32_t>(o->data_.size())))
      return r;
    for (std::size_t i = 0; i < data_.size(); ++i) {
      // The bytes are unsigned and widen to 0..255, so 0x80 sorts after 0x7F.
      if (std::int32_t r = FillCmp(std::int32_t{data_[i]}, std::int32_t{o->data_[i]})) return r;
    }
    if (std::int32_t r = FillCmp(fileName_, o->fileName_)) return r;
    if (std::int32_t r = FillCmp(contentType_, o->contentType_)) return r;
    // Again the count first, so that the loop below can index both lists safely; transforms are
    // then matched position by position.
    if (std::int32_t r = FillCmp(static_cast<std::int32_t>(transforms_.size()),
                                 static_cast<std::int32_t>(o->transforms_.size())))
      return r;
    for (std::size_t i = 0; i < transforms_.size(); ++i) {
      if (std::int32_t r = FillCmp(transforms_[i], o->transforms_[i])) return r;
    }
    return 0;
  }
  bool Equals(const TTabulonObject* other) const override { return CompareTo(other) == 0; }
  std::int32_t GetHashCode() const override {
    // Leaves the store position out, as CompareTo does. If it were mixed in, two equal blips could
    // get different hashes.
    return HashCoder::GetHashObj({static_cast<std::int32_t>(compression_), HashCoder::Hash(data_), fileName_,
                                  contentType_, HashCoder::Hash(transforms_)});
  }

 private:
  TBlipCompression compression_;
  std::vector<std::uint8_t> data_;
  std::u16string fileName_;
  std::u16string contentType_;
  std::vector<std::u16string> transforms_;
  std::int32_t bStorePos_;
};

// A picture fill. The blip is shared between clones, the fill mode is owned, and either may be
// null.
class TBlipFill : public TFillStyle, public IBlipFill {
 public:
  TBlipFill(std::int32_t dpi, bool rotate, TBlipPtr blip, const TDrawingRelativeRectNullable& source,
            std::unique_ptr<TBlipFillMode> mode)
      : TFillStyle(TFillStyleType::Blip),
        dpi_(dpi),
        rotate_(rotate),
        blip_(std::move(blip)),
        source_(source),
        mode_(std::move(mode)) {}

  std::int32_t Dpi() const override { return dpi_; }
  bool RotateWithShape() const override { return rotate_; }
  const TBlipPtr& Blip() const override { return blip_; }
  const TDrawingRelativeRectNullable& SourceRect() const override { return source_; }
  const TBlipFillMode* FillMode() const override { return mode_.get(); }
  // Leaves mode_ null. From then on FillMode() returns null, clones are made without a mode, and
  // CompareTo and the hash see a fill without one, for all who share this fill.
  std::unique_ptr<TBlipFillMode> ReleaseFillMode() override { return std::move(mode_); }

  // The blip is shared; the mode is copied so that each fill owns its own.
  TFillStylePtr Clone() const override {
    return std::make_shared<TBlipFill>(dpi_, rotate_, blip_, source_, mode_ ? mode_->Clone() : nullptr);
  }
  // Has no colour of its own to replace; the transforms of the blip are passed on untouched.
  TFillStylePtr ReplacePhClr(const TDrawingColor&) const override { return Clone(); }
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = As<TBlipFill>(other);
    if (o == nullptr) return -1;
    if (std::int32_t r = FillCmp(dpi_, o->dpi_)) return r;
    if (std::int32_t r = FillCmp(rotate_, o->rotate_)) return r;
    // The same blip object or two blips with equal content both count as equal. With the blip
    // missing on one side, that fill comes last; with both missing, the comparison goes on.
    if (blip_ == nullptr || o->blip_ == nullptr) {
      if (blip_ != nullptr || o->blip_ != nullptr) return blip_ == nullptr ? 1 : -1;
    } else if (std::int32_t r = blip_->CompareTo(o->blip_.get())) {
      return r;
    }
    if (std::int32_t r = CompareNullableRect(source_, o->source_)) return r;
    // Here the fill without a mode comes first, the reverse of the rule for a missing blip.
    if (mode_ == nullptr || o->mode_ == nullptr) {
      if (mode_ != nullptr || o->mode_ != nullptr) return mode_ == nullptr ? -1 : 1;
    } else if (std::int32_t r = mode_->CompareTo(o->mode_.get())) {
      return r;
    }
    return CompareBase(*o);
  }
  std::int32_t GetHashCode() const override {
    // The constant 0 stands in the place of the blip, so fills that differ just in their picture
    // share a hash and Equals has to separate them. Equal fills still hash alike.
    return HashCoder::GetHashObj({TFillStyle::GetHashCode(), dpi_, rotate_, 0, HashNullableRect(source_),
                                  mode_ ? mode_->GetHashCode() : 0});
  }

 private:
  std::int32_t dpi_;
  bool rotate_;
  TBlipPtr blip_;
  TDrawingRelativeRectNullable source_;
  std::unique_ptr<TBlipFillMode> mode_;
};

}  // namespace

// The cast is needed because CompareTo takes a gradient definition, not a general object. Null and
// unrelated objects end as false here; a definition of the other class is turned down by
// CompareTo.
bool TDrawingGradientDef::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TDrawingGradientDef*>(other);
  return o != nullptr && CompareTo(o) == 0;
}

std::unique_ptr<TDrawingGradientDef> TDrawingLinearGradient::Clone() const {
  return std::make_unique<TDrawingLinearGradient>(Angle, Scaled);
}

// Angles are compared as given, without reduction to one turn: 0 and 360 are different.
std::int32_t TDrawingLinearGradient::CompareTo(const TDrawingGradientDef* other) const {
  const auto* o = dynamic_cast<const TDrawingLinearGradient*>(other);
  if (o == nullptr) return -1;
  if (std::int32_t r = FillCmp(Angle, o->Angle)) return r;
  return FillCmp(Scaled, o->Scaled);
}

std::int32_t TDrawingLinearGradient::GetHashCode() const { return HashCoder::GetHashObj({Angle, Scaled}); }

std::unique_ptr<TDrawingGradientDef> TDrawingPathGradient::Clone() const {
  return std::make_unique<TDrawingPathGradient>(FillToRect, Path);
}

std::int32_t TDrawingPathGradient::CompareTo(const TDrawingGradientDef* other) const {
  const auto* o = dynamic_cast<const TDrawingPathGradient*>(other);
  if (o == nullptr) return -1;
  // An absent rectangle precedes a present one, even one that is all zero.
  if (std::int32_t r = CompareNullableRect(FillToRect, o->FillToRect)) return r;
  return FillCmp(static_cast<std::int32_t>(Path), static_cast<std::int32_t>(o->Path));
}

std::int32_t TDrawingPathGradient::GetHashCode() const {
  // An absent rectangle hashes like an all-zero one, so those two cases share a hash while
  // CompareTo keeps them apart.
  return HashCoder::GetHashObj({HashNullableRect(FillToRect), static_cast<std::int32_t>(Path)});
}

// Works like TDrawingGradientDef::Equals: the cast rejects null and unrelated objects, and
// CompareTo rejects the other mode class.
bool TBlipFillMode::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TBlipFillMode*>(other);
  return o != nullptr && CompareTo(o) == 0;
}

std::unique_ptr<TBlipFillMode> TBlipFillStretch::Clone() const {
  return std::make_unique<TBlipFillStretch>(FillRect);
}

std::int32_t TBlipFillStretch::CompareTo(const TBlipFillMode* other) const {
  const auto* o = dynamic_cast<const TBlipFillStretch*>(other);
  return o == nullptr ? -1 : FillRect.CompareTo(o->FillRect);
}

std::int32_t TBlipFillStretch::GetHashCode() const { return HashCoder::GetHashObj({FillRect.GetHashCode()}); }

std::unique_ptr<TBlipFillMode> TBlipFillTile::Clone() const {
  return std::make_unique<TBlipFillTile>(Align, Flip, Tx, Ty, Sx, Sy);
}

// Alignment and flip decide before the offsets, and the offsets before the scales. The scales must
// match exactly to count as equal.
std::int32_t TBlipFillTile::CompareTo(const TBlipFillMode* other) const {
  const auto* o = dynamic_cast<const TBlipFillTile*>(other);
  if (o == nullptr) return -1;
  if (std::int32_t r = FillCmp(static_cast<std::int32_t>(Align), static_cast<std::int32_t>(o->Align)))
    return r;
  if (std::int32_t r = FillCmp(static_cast<std::int32_t>(Flip), static_cast<std::int32_t>(o->Flip))) return r;
  if (std::int32_t r = Tx.CompareTo(o->Tx)) return r;
  if (std::int32_t r = Ty.CompareTo(o->Ty)) return r;
  if (std::int32_t r = FillCmp(Sx, o->Sx)) return r;
  return FillCmp(Sy, o->Sy);
}

// The offsets go in as raw 64-bit EMU values. TDrawingCoordinate::GetHashCode would raise the
// range error for a length that does not fit in 32 bits.
std::int32_t TBlipFillTile::GetHashCode() const {
  return HashCoder::GetHashObj(
      {static_cast<std::int32_t>(Align), static_cast<std::int32_t>(Flip), Tx.Emu, Ty.Emu, Sx, Sy});
}

TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType) {
  // Goes to the full overload with no transforms and -1 as the store position.
  return TBlip_Create(compression, data, imageFileName, contentType, {}, -1);
}

TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType,
                      std::span<const std::u16string> transforms) {
  return TBlip_Create(compression, data, imageFileName, contentType, transforms, -1);
}

TBlipPtr TBlip_Create(TBlipCompression compression, std::span<const std::uint8_t> data,
                      const std::u16string& imageFileName, const std::u16string& contentType,
                      std::span<const std::u16string> transforms, std::int32_t bStorePos) {
  // Both spans are copied into vectors of the blip's own, so the caller's buffers need not outlive
  // the call. An empty span gives an empty vector.
  return std::make_shared<TBlip>(
      compression, std::vector<std::uint8_t>(data.begin(), data.end()), imageFileName, contentType,
      std::vector<std::u16string>(transforms.begin(), transforms.end()), bStorePos);
}

// Makes a new object on each call, so compare such fills with Equals or FillStylesEqual, not by
// pointer.
std::shared_ptr<INoFill> TNoFill_Create() { return std::make_shared<TNoFill>(); }
std::shared_ptr<IGroupFill> TGroupFill_Create() { return std::make_shared<TGroupFill>(); }
std::shared_ptr<ISolidFill> TSolidFill_Create(const TDrawingColor& color) {
  return std::make_shared<TSolidFill>(color);
}
std::shared_ptr<IPatternFill> TPatternFill_Create(const TDrawingColor& fgColor, const TDrawingColor& bgColor,
                                                  TDrawingPattern pattern) {
  return std::make_shared<TPatternFill>(fgColor, bgColor, pattern);
}

std::shared_ptr<IGradientFill> TGradientFill_Create(const TDrawingRelativeRectNullable& tileRect,
                                                    bool rotateWithShape, TFlipMode flip,
                                                    std::span<const TDrawingGradientStop> stops,
                                                    std::unique_ptr<TDrawingGradientDef> gradientDef) {
  // Copies the stops in the order given, without sorting or checking them. An empty span becomes
  // an empty vector, not a null pointer, which the class relies on. The definition moves in and
  // the caller's pointer is left null.
  return std::make_shared<TGradientFill>(
      tileRect, rotateWithShape, flip,
      std::make_shared<const std::vector<TDrawingGradientStop>>(stops.begin(), stops.end()),
      std::move(gradientDef));
}

std::shared_ptr<IBlipFill> TBlipFill_Create(std::int32_t dpi, bool rotateWithShape, const TBlipPtr& blip,
                                            const TDrawingRelativeRectNullable& sourceRect,
                                            std::unique_ptr<TBlipFillMode> fillMode) {
  // Clones the blip once, so the fill holds a separate object from the caller's; later clones of
  // the fill share that one. A null blip stays null.
  return std::make_shared<TBlipFill>(dpi, rotateWithShape, blip ? blip->Clone() : nullptr, sourceRect,
                                     std::move(fillMode));
}

bool FillStylesEqual(const IFillStyle* a, const IFillStyle* b) {
  // At least one side is null here, so the pointer comparison is true exactly when both are. A
  // fill is thus never equal to a missing one.
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(b);
}

}  // namespace tabulon
