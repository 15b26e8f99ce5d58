#pragma once
// The patterned brushes of the Linux binding: hatch and texture patterns and the two gradients,
// each filling the surface's current path itself.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/graphics_factory.h"

struct _cairo;
struct _cairo_pattern;

namespace tabulon {

class TLinuxUIImage;

// How a path is drawn: 0 fill, 1 even-odd fill, 2 stroke, 3 fill and stroke, 4 even-odd fill and
// stroke. Stroking uses the surface's line settings and the stroke colour passed along.
enum class TPathDrawingMode : std::int32_t {
  Fill = 0,
  EOFill = 1,
  Stroke = 2,
  FillStroke = 3,
  EOFillStroke = 4
};

class ILinuxPathBrush {
 public:
  virtual ~ILinuxPathBrush() = default;
  virtual void DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const = 0;
};

// The colour ramp of the gradient brushes: four components (red, green, blue, alpha in 0..1) and
// one position per stop.
struct TLinuxGradientBlend {
  std::vector<float> Components;
  std::vector<float> Positions;

  void SetColorComponent(std::size_t start, TUIColor color);
  // Components times 255, rounded half to even.
  TUIColor GetUIColor(std::size_t start) const;
  void Set2Colors(TUIColor first, TUIColor second);
  std::unique_ptr<TUIColorBlend> CreateInterpolationColors() const;
  void SetInterpolationColors(const TUIColorBlend& blend);
};

class TLinuxUIHatchBrush : public TUIHatchBrush, public ILinuxPathBrush {
 public:
  TLinuxUIHatchBrush(TUIHatchStyle style, TUIColor foreground, TUIColor background);
  ~TLinuxUIHatchBrush() override;
  TUIColor Get_ForegroundColor() const override { return foreground_; }
  TUIColor Get_BackgroundColor() const override { return background_; }
  TUIHatchStyle Get_HatchStyle() const override { return style_; }
  void DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const override;
  // The tile's side in device pixels.
  static double TileSize(TUIHatchStyle style);

 private:
  TUIHatchStyle style_;
  TUIColor foreground_;
  TUIColor background_;
  _cairo_pattern* pattern_;
};

class TLinuxUITextureBrush : public TUITextureBrush, public ILinuxPathBrush {
 public:
  // The image must be a Linux image (else the invalid type-cast error); the brush keeps a copy.
  TLinuxUITextureBrush(const TUIImage& image, const TUIMatrix& transformElements,
                       const TUIMatrix& secondMatrix);
  ~TLinuxUITextureBrush() override;
  const TUIImage* Get_Image() const override;
  TUITransformElements Get_TransformElements() const override { return elements_; }
  void DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const override;
  // Where the tile goes in device space: the transform elements, then the second matrix (the
  // surface's transformation when the brush was made).
  static TUIMatrix PlacementMatrix(const TUIMatrix& transformElements, const TUIMatrix& secondMatrix);
  TUIRectangle TileRect() const { return tile_; }

 private:
  std::unique_ptr<TLinuxUIImage> image_;
  TUIRectangle tile_;
  TUIMatrix elements_;
  TUIMatrix placement_;
  _cairo_pattern* pattern_;
};

class TLinuxUILinearGradientBrush : public TUILinearGradientBrush, public ILinuxPathBrush {
 public:
  TLinuxUILinearGradientBrush(const TUIRectangle& rect, TUIColor color1, TUIColor color2, double angle,
                              bool isAngleScalable);
  ~TLinuxUILinearGradientBrush() override;
  TUIRectangle Get_Rectangle() const override { return rect_; }
  TUITransformElements Get_TransformElements() const override;
  const TUIColorBlend* Get_InterpolationColors() const override;
  void Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) override;
  void SetSigmaBellShape(double, double) override {}
  void DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const override;
  // The two end points: the middles of the left and right edges turned by the angle about the
  // centre.
  void EndPoints(float& x1, float& y1, float& x2, float& y2) const;

 private:
  void ReleaseGradient();
  TUIRectangle rect_;
  double angle_;
  TLinuxGradientBlend blend_;
  mutable _cairo_pattern* gradient_ = nullptr;
  mutable std::unique_ptr<TUIColorBlend> cachedBlend_;
};

class TLinuxUIPathGradientBrush : public TUIPathGradientBrush, public ILinuxPathBrush {
 public:
  explicit TLinuxUIPathGradientBrush(const TUIRectangle& rect);
  ~TLinuxUIPathGradientBrush() override;
  TUIRectangle Get_Rectangle() const override { return rect_; }
  TUITransformElements Get_TransformElements() const override { return kUIIdentityMatrix; }
  const TUIColorBlend* Get_InterpolationColors() const override;
  void Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) override;
  TUIPointF Get_CenterPoint() const override { return center_; }
  void Set_CenterPoint(TUIPointF value) override;
  TUIColor Get_CenterColor() const override { return centerColor_; }
  // Either colour replaces the ramp by the two colours.
  void Set_CenterColor(TUIColor value) override;
  std::vector<TUIColor> Get_SurroundColor() const override { return {surroundColor_}; }
  void Set_SurroundColor(const std::vector<TUIColor>& value) override;
  void SetSigmaBellShape(double, double) override {}
  void DrawPath(_cairo* cr, TPathDrawingMode mode, TUIColor strokeColor) const override;

 private:
  void ReleaseGradient();
  TUIRectangle rect_;
  TLinuxGradientBlend blend_;
  TUIColor surroundColor_;
  TUIColor centerColor_;
  TUIPointF center_;
  mutable _cairo_pattern* gradient_ = nullptr;
  mutable std::unique_ptr<TUIColorBlend> cachedBlend_;
};

}  // namespace tabulon
