/*
 * Declares the Linux implementation of the abstract graphics factory, so that the rest of the
 * engine can ask for fonts, pictures, pens, brushes and surfaces without naming a cairo type.
 * CreatePlatformGraphicsFactory is the way in: it returns the factory as its abstract base, and
 * later calls arrive through the virtual methods.
 */
#pragma once
// The graphics factory of the Linux binding, registered when the program starts.
#include <memory>

#include "engine/graphics/graphics_factory.h"

namespace tabulon {

// Has no data members, so its methods can be called in any order and none depends on an earlier
// one.
class TLinuxGraphicsFactory : public TGraphicsFactory {
 public:
  std::unique_ptr<TUIFont> CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                      double sizeInPoints) override;
  // The family name is not used: the font file names its own.
  std::unique_ptr<TUIFont> CreateFontFromMemory(std::span<const std::uint8_t> fontData, TUIFontStyleSet style,
                                                double sizeInPoints, const std::u16string& name) override;
  std::unique_ptr<TUIFont> CreateSimilarFont(const std::u16string& name, TUIFontStyleSet style,
                                             double sizeInPoints) override;
  // Raises no scale question: it is fixed at 1, while CreateNativeGraphics lets the caller choose.
  std::unique_ptr<TUIGraphics> CreateGraphics(TUIImage& image) override;
  // nativeContext is a cairo context.
  std::unique_ptr<TUIGraphics> CreateNativeGraphics(void* nativeContext, float scale) override;
  std::unique_ptr<TUIImage> CreateImage(rtl::TStream& stream) override;
  // A negative width or height raises the range error; zero is let through.
  std::unique_ptr<TUIImage> CreateBitmap(std::int32_t width, std::int32_t height) override;
  std::unique_ptr<TUIImageAttributes> CreateImageAttributes() override;
  // Makes a new off-screen bitmap to draw on, unlike the overload below, which draws on a surface
  // that already exists.
  std::unique_ptr<TUIGraphicsCreator> CreateGraphicsCreator(TUISize size, double resolution,
                                                            TUIColor background,
                                                            TUISmoothingMode smoothing) override;
  // Throws EInvalidCast when the surface is not a TLinuxUIGraphics. The result is shared, not
  // uniquely owned, and draws on the same context as the surface.
  std::shared_ptr<ITbnGraphics> CreateGraphicsCreator(TUIGraphics& graphics) override;
  std::unique_ptr<TUIPen> CreatePen(TUIColor color, double width) override;
  std::unique_ptr<TUISolidBrush> CreateSolidBrush(TUIColor color) override;
  std::unique_ptr<TUIHatchBrush> CreateHatchBrush(TUIHatchStyle style, TUIColor foreground,
                                                  TUIColor background) override;
  std::unique_ptr<TUITextureBrush> CreateTextureBrush(const TUIImage& image,
                                                      const TUIMatrix& transformElements,
                                                      const TUIMatrix& secondMatrix) override;
  std::unique_ptr<TUILinearGradientBrush> CreateLinearGradientBrush(const TUIRectangle& rect, TUIColor color1,
                                                                    TUIColor color2, double angle,
                                                                    bool isAngleScalable) override;
  std::unique_ptr<TUIPathGradientBrush> CreatePathGradientBrush(const TUIRectangle& rect) override;
};

// The factory the program registers at start-up.
std::unique_ptr<TGraphicsFactory> CreatePlatformGraphicsFactory();

}  // namespace tabulon
