#pragma once
// The Linux image: decoded pixels in memory, encoded again on request (see image_codecs.cpp).
#include <cstdint>
#include <memory>

#include "engine/graphics/graphics_factory.h"

struct _cairo_surface;

namespace tabulon {

class TLinuxUIImage : public TUIImage {
 public:
  // Takes the image surface over.
  TLinuxUIImage(_cairo_surface* surface, TImageType rawFormat);
  ~TLinuxUIImage() override;
  // Type from the bytes' signature; raises EInvalidGraphic when they cannot be decoded.
  static std::unique_ptr<TLinuxUIImage> FromStream(rtl::TStream& stream);
  // Transparent; raises the range error for a negative size.
  static std::unique_ptr<TLinuxUIImage> CreateBitmap(std::int32_t width, std::int32_t height);

  double Get_Width() const override;
  double Get_Height() const override;
  double Get_WidthInPoints() const override;
  double Get_HeightInPoints() const override;
  TImageType Get_RawFormat() const override { return rawFormat_; }
  bool Get_IsMetafile() const override { return false; }
  bool Get_Is8bitGrayscale() const override { return false; }
  // The part of the picture inside the rectangle; attributes are not applied.
  std::unique_ptr<TUIImage> GetImageWithAtts(const TUIRectangle& rect,
                                             const TUIImageAttributes* atts) const override;
  // No conversions on this platform: each is a copy.
  std::unique_ptr<TUIImage> GetTextureBitmap() const override { return Clone(); }
  std::unique_ptr<TUIImage> ConvertToBWDither() const override { return ConvertToGrayscale(); }
  std::unique_ptr<TUIImage> ConvertToBiLevel() const override { return Clone(); }
  std::unique_ptr<TUIImage> ConvertToGrayscale() const override { return Clone(); }
  std::unique_ptr<TUIImage> ConvertTo256Colors() const override { return Clone(); }
  std::unique_ptr<TUIImage> RasterMetafile() const override { return Clone(); }
  // Answers the type written: 2, 4, 6 and 7 as asked, PNG for the rest; TImageType::None, with
  // nothing written, when there is no encoder for the type or encoding fails.
  TImageType Save(rtl::TStream& stream, TImageType type) const override;
  // Type 8 takes the type from the name; the file is created (or replaced) only when there is
  // something to write.
  TImageType Save(const std::u16string& fileName, TImageType type) const override;
  // nativeContext is a cairo context.
  void ToNativeImage(void* nativeContext, double scale) const override;
  void SaveStart(rtl::TStream& stream) override;

  std::unique_ptr<TLinuxUIImage> Clone() const;
  // Straight (not premultiplied) colour of a pixel; transparent black outside the picture.
  TUIColor GetPixel(std::int32_t x, std::int32_t y) const;
  _cairo_surface* Surface() const { return surface_; }

  // Dots per inch; 0 means unknown (96 is used).
  double HorizontalResolution = 0;
  double VerticalResolution = 0;

 private:
  _cairo_surface* surface_;
  TImageType rawFormat_;
};

class TLinuxUIImageAttributes : public TUIImageAttributes {
 public:
  void DoMakeTransparent(TUIColor) override {}
  void DoColorImage(TUIColor) override {}
};

}  // namespace tabulon
