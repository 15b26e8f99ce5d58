/*
 * Compares, copies and shifts the settings of sheet pictures and of header and footer pictures.
 * Copying takes two steps: a memberwise copy, which still shares the objects behind shared
 * pointers, then clones that replace them. The derived comparisons run the base one first, because
 * it settles null and type before they cast.
 */
#include "engine/core/image_properties.h"

#include <typeinfo>

#include "engine/shapes/fill_styles.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

bool TBaseImageProperties::Equals(const TBaseImageProperties* other) const {
  // The exact runtime types must match, so an object of a derived class never equals a plain
  // TImageProperties, even with the same field values.
  if (other == nullptr || typeid(*other) != typeid(*this)) return false;
  return FileName == other->FileName && TCropArea::EqualValues(cropArea_, other->cropArea_) &&
         TransparentColor == other->TransparentColor && Contrast == other->Contrast &&
         Brightness == other->Brightness && Gamma == other->Gamma && Lock == other->Lock &&
         Print == other->Print && Published == other->Published && Macro == other->Macro &&
         PreferRelativeSize == other->PreferRelativeSize && LockAspectRatio == other->LockAspectRatio &&
         BiLevel == other->BiLevel && Grayscale == other->Grayscale;
}

void TBaseImageProperties::CloneBaseInto(TBaseImageProperties& copy) const {
  // The memberwise copy left both objects pointing to one blip fill; this gives the copy its own.
  // A null fill needs no work, as the copy's pointer is null already.
  if (BlipFill != nullptr) copy.BlipFill = std::dynamic_pointer_cast<IBlipFill>(BlipFill->Clone());
  copy.SetCropArea(cropArea_);
}

TImageProperties::TImageProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                                   const std::u16string& shapeName)
    : Anchor(anchor.Clone()), ShapeName(shapeName) {
  FileName = fileName;
  // Objects built from an anchor report a locked aspect ratio as their default; the default
  // constructor leaves this flag false.
  defaultsToLockedAspectRatio_ = true;
}

// Brightness comes before contrast here, the reverse of the field order in the class. Both are
// 32-bit integers, so swapped arguments compile unnoticed, as they do among the flags.
TImageProperties::TImageProperties(
    const TClientAnchor& anchor, const std::u16string& fileName, const std::u16string& shapeName,
    const TCropArea& cropArea, std::int64_t transparentColor, std::int32_t brightness, std::int32_t contrast,
    std::int32_t gamma, bool lock, bool print, bool published, bool disabled, bool defaultSize, bool autoFill,
    bool autoLine, bool autoPic, const std::u16string& title, const std::u16string& altText,
    const std::u16string& macro, bool preferRelativeSize, bool lockAspectRatio, bool biLevel, bool grayscale)
    : TImageProperties(anchor, fileName, shapeName) {
  SetCropArea(cropArea);
  TransparentColor = transparentColor;
  Brightness = brightness;
  Contrast = contrast;
  Gamma = gamma;
  Lock = lock;
  Print = print;
  Published = published;
  Disabled = disabled;
  DefaultSize = defaultSize;
  AutoFill = autoFill;
  AutoLine = autoLine;
  AutoPic = autoPic;
  Title = title;
  AltText = altText;
  Macro = macro;
  PreferRelativeSize = preferRelativeSize;
  LockAspectRatio = lockAspectRatio;
  BiLevel = biLevel;
  Grayscale = grayscale;
}

std::unique_ptr<TImageProperties> TImageProperties::Clone() const {
  // MemberwiseClone makes exactly a TImageProperties, so a derived class that does not override
  // Clone would lose its own fields here.
  std::unique_ptr<TImageProperties> copy = MemberwiseClone();
  CloneBaseInto(*copy);
  if (ShapeOptions != nullptr) copy->ShapeOptions = ShapeOptions->Clone();
  return copy;
}

bool TImageProperties::Equals(const TBaseImageProperties* other) const {
  if (!TBaseImageProperties::Equals(other)) return false;
  // The cast is valid because the base comparison has already matched the types.
  const auto& o = static_cast<const TImageProperties&>(*other);
  return Anchor == o.Anchor && ShapeName == o.ShapeName && AltText == o.AltText && Title == o.Title;
}

void TImageProperties::Shift(std::int32_t by) {
  // Without an anchor nothing moves, so Inc and Dec then return a plain clone.
  if (!Anchor.has_value()) return;
  // By -1, rows 4 to 9 and columns 2 to 5 become rows 3 to 8 and columns 1 to 4; the size stays
  // the same.
  Anchor->Row1 += by;
  Anchor->Col1 += by;
  Anchor->Row2 += by;
  Anchor->Col2 += by;
}

std::unique_ptr<TImageProperties> TImageProperties::Inc() const {
  // Clone is virtual, so a derived object with its own Clone keeps its type, and this object stays
  // unchanged.
  std::unique_ptr<TImageProperties> copy = Clone();
  copy->IncNoCopy();
  return copy;
}

std::unique_ptr<TImageProperties> TImageProperties::Dec() const {
  std::unique_ptr<TImageProperties> copy = Clone();
  copy->DecNoCopy();
  return copy;
}

std::unique_ptr<THeaderOrFooterImageProperties> THeaderOrFooterImageProperties::Clone() const {
  auto copy = std::make_unique<THeaderOrFooterImageProperties>(*this);
  CloneBaseInto(*copy);
  // Replaces the anchor that the copy constructor took over with a clone of it.
  copy->Anchor = Anchor.Clone();
  return copy;
}

bool THeaderOrFooterImageProperties::Equals(const TBaseImageProperties* other) const {
  if (!TBaseImageProperties::Equals(other)) return false;
  return THeaderOrFooterAnchor::EqualValues(
      Anchor, static_cast<const THeaderOrFooterImageProperties&>(*other).Anchor);
}

}  // namespace tabulon
