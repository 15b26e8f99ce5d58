#pragma once
// The display settings that pictures and other drawing objects carry (file name, crop, colour
// adjustments, print and lock flags, macro), in their sheet form with an anchor and their header
// and footer form with a size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/client_anchor.h"
#include "engine/core/crop_area.h"

namespace tabulon {

class IBlipFill;
class IShapeProperties;

class TBaseImageProperties {
 public:
  virtual ~TBaseImageProperties() = default;

  // A null area stores the zero area.
  void SetCropArea(const TCropArea& area) { cropArea_ = area.IsNull() ? TCropArea::Create() : area; }
  const TCropArea& Get_CropArea() const { return cropArea_; }
  bool DefaultsToLockedAspectRatio() const { return defaultsToLockedAspectRatio_; }
  // Fields compared; the automatic flags, the blip fill and the shape description take no part.
  virtual bool Equals(const TBaseImageProperties* other) const;

  std::u16string FileName;
  std::int64_t TransparentColor = -1;
  std::int32_t Contrast = 65536;
  std::int32_t Brightness = 0;
  std::int32_t Gamma = 0;
  bool Lock = true;
  bool Print = true;
  bool Published = false;
  bool Disabled = false;
  bool DefaultSize = false;
  bool AutoFill = false;
  bool AutoLine = false;
  bool AutoPic = true;
  std::u16string Macro;
  bool PreferRelativeSize = true;
  bool LockAspectRatio = true;
  bool Grayscale = false;
  bool BiLevel = false;
  std::shared_ptr<IBlipFill> BlipFill;

 protected:
  TBaseImageProperties() = default;
  TBaseImageProperties(const TBaseImageProperties&) = default;
  // The copy's own blip fill and crop area.
  void CloneBaseInto(TBaseImageProperties& copy) const;

  bool defaultsToLockedAspectRatio_ = false;

 private:
  TCropArea cropArea_;
};

class TImageProperties : public TBaseImageProperties {
 public:
  TImageProperties() = default;
  TImageProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                   const std::u16string& shapeName = std::u16string());
  TImageProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                   const std::u16string& shapeName, const TCropArea& cropArea, std::int64_t transparentColor,
                   std::int32_t brightness, std::int32_t contrast, std::int32_t gamma, bool lock, bool print,
                   bool published, bool disabled, bool defaultSize, bool autoFill, bool autoLine,
                   bool autoPic, const std::u16string& title, const std::u16string& altText,
                   const std::u16string& macro, bool preferRelativeSize, bool lockAspectRatio, bool biLevel,
                   bool grayscale);

  std::unique_ptr<TImageProperties> MemberwiseClone() const {
    return std::make_unique<TImageProperties>(*this);
  }
  // Object properties derive from this class and bring their own deep copy.
  virtual std::unique_ptr<TImageProperties> Clone() const;
  bool Equals(const TBaseImageProperties* other) const override;
  // Rows and columns of both corners one more (Inc) or one less (Dec); the NoCopy forms change this object.
  std::unique_ptr<TImageProperties> Inc() const;
  std::unique_ptr<TImageProperties> Dec() const;
  void IncNoCopy() { Shift(1); }
  void DecNoCopy() { Shift(-1); }

  std::optional<TClientAnchor> Anchor;
  std::u16string ShapeName;
  std::u16string AltText;
  std::u16string Title;
  std::shared_ptr<IShapeProperties> ShapeOptions;

 private:
  void Shift(std::int32_t by);
};

class THeaderOrFooterImageProperties : public TBaseImageProperties {
 public:
  THeaderOrFooterImageProperties() { defaultsToLockedAspectRatio_ = true; }

  std::unique_ptr<THeaderOrFooterImageProperties> Clone() const;
  bool Equals(const TBaseImageProperties* other) const override;

  THeaderOrFooterAnchor Anchor;
};

}  // namespace tabulon
