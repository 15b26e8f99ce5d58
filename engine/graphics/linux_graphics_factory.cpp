/*
 * Builds the Linux binding's cairo-backed objects for callers that know just the abstract factory
 * interface. The methods keep no state and add almost no logic: they put the arguments in the
 * order the concrete type wants and hand the new object to the caller, who then owns it. Drawing
 * takes two steps: first a surface is made over a picture or a native context, then the overload
 * of CreateGraphicsCreator that takes a surface wraps it in the drawing interface. That second
 * step accepts nothing but surfaces of this binding.
 */
#include "engine/graphics/linux_graphics_factory.h"

#include "engine/graphics/linux_brushes.h"
#include "engine/graphics/linux_font.h"
#include "engine/graphics/linux_graphics.h"
#include "engine/graphics/linux_image.h"

namespace tabulon {

std::unique_ptr<TUIFont> TLinuxGraphicsFactory::CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                                           double sizeInPoints) {
  // Create takes the size before the style, the reverse of this method's own parameters.
  return TLinuxUIFont::Create(name, sizeInPoints, style);
}

std::unique_ptr<TUIFont> TLinuxGraphicsFactory::CreateFontFromMemory(std::span<const std::uint8_t> fontData,
                                                                     TUIFontStyleSet style,
                                                                     double sizeInPoints,
                                                                     const std::u16string&) {
  return TLinuxUIFont::Create(fontData, sizeInPoints, style);
}

std::unique_ptr<TUIFont> TLinuxGraphicsFactory::CreateSimilarFont(const std::u16string& name,
                                                                  TUIFontStyleSet style,
                                                                  double sizeInPoints) {
  // Goes through the general TUIFont entry point rather than straight to TLinuxUIFont::Create as
  // CreateFont does, so the two calls need not give the same result.
  return TUIFont::CreateNew(name, style, sizeInPoints);
}

std::unique_ptr<TUIGraphics> TLinuxGraphicsFactory::CreateGraphics(TUIImage& image) {
  // Scale 1.0 gives one unit per pixel and a resolution of 96; the picture has to be one of this
  // binding's.
  return std::make_unique<TLinuxUIGraphics>(image, 1.0);
}

std::unique_ptr<TUIGraphics> TLinuxGraphicsFactory::CreateNativeGraphics(void* nativeContext, float scale) {
  // The cast from void* cannot be checked at run time, so any pointer other than a cairo context
  // is undefined behaviour. A scale of 2 gives a resolution of 192.
  return std::make_unique<TLinuxUIGraphics>(static_cast<_cairo*>(nativeContext), scale);
}

std::unique_ptr<TUIImage> TLinuxGraphicsFactory::CreateImage(rtl::TStream& stream) {
  return TLinuxUIImage::FromStream(stream);
}

std::unique_ptr<TUIImage> TLinuxGraphicsFactory::CreateBitmap(std::int32_t width, std::int32_t height) {
  return TLinuxUIImage::CreateBitmap(width, height);
}

std::unique_ptr<TUIImageAttributes> TLinuxGraphicsFactory::CreateImageAttributes() {
  return std::make_unique<TLinuxUIImageAttributes>();
}

std::unique_ptr<TUIGraphicsCreator> TLinuxGraphicsFactory::CreateGraphicsCreator(TUISize size,
                                                                                 double resolution,
                                                                                 TUIColor background,
                                                                                 TUISmoothingMode smoothing) {
  return std::make_unique<TLinuxUIGraphicsCreator>(size, resolution, background, smoothing);
}

std::shared_ptr<ITbnGraphics> TLinuxGraphicsFactory::CreateGraphicsCreator(TUIGraphics& graphics) {
  // A cast on the pointer yields null for a foreign surface, which is turned into EInvalidCast;
  // Handle and PageSize exist just on the Linux type.
  auto* own = dynamic_cast<TLinuxUIGraphics*>(&graphics);
  if (own == nullptr) throw EInvalidCast();
  // Both objects now work on one cairo context, so a transform or clip set through either affects
  // the other. The page size is copied. The drawing interface holds its own reference to the
  // context, so it may outlive the surface passed in.
  return std::make_shared<TLinuxGraphics>(own->Handle(), own->PageSize());
}

std::unique_ptr<TUIPen> TLinuxGraphicsFactory::CreatePen(TUIColor color, double width) {
  return std::make_unique<TLinuxUIPen>(color, width);
}

std::unique_ptr<TUISolidBrush> TLinuxGraphicsFactory::CreateSolidBrush(TUIColor color) {
  return std::make_unique<TLinuxUISolidBrush>(color);
}

std::unique_ptr<TUIHatchBrush> TLinuxGraphicsFactory::CreateHatchBrush(TUIHatchStyle style,
                                                                       TUIColor foreground,
                                                                       TUIColor background) {
  return std::make_unique<TLinuxUIHatchBrush>(style, foreground, background);
}

std::unique_ptr<TUITextureBrush> TLinuxGraphicsFactory::CreateTextureBrush(const TUIImage& image,
                                                                           const TUIMatrix& transformElements,
                                                                           const TUIMatrix& secondMatrix) {
  return std::make_unique<TLinuxUITextureBrush>(image, transformElements, secondMatrix);
}

std::unique_ptr<TUILinearGradientBrush> TLinuxGraphicsFactory::CreateLinearGradientBrush(
    const TUIRectangle& rect, TUIColor color1, TUIColor color2, double angle, bool isAngleScalable) {
  return std::make_unique<TLinuxUILinearGradientBrush>(rect, color1, color2, angle, isAngleScalable);
}

std::unique_ptr<TUIPathGradientBrush> TLinuxGraphicsFactory::CreatePathGradientBrush(
    const TUIRectangle& rect) {
  return std::make_unique<TLinuxUIPathGradientBrush>(rect);
}

std::unique_ptr<TGraphicsFactory> CreatePlatformGraphicsFactory() {
  // Each call makes a new factory; as factories hold no state, two of them behave alike.
  return std::make_unique<TLinuxGraphicsFactory>();
}

}  // namespace tabulon
