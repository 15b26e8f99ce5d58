#pragma once
// The seam between the engine and a graphics system: one process-wide factory makes fonts,
// images, pens, brushes and surfaces, and the engine works with the abstract objects it returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/graphics/ui_types.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// Messages of the registry; the program shows them as they are.
inline constexpr char16_t kGraphicsNotInitialized[] =
    u"Tabulon has not been initialized for the current platform. Make sure you add \"uses "
    u"VCL.Tabulon.Core\", "
    u"\"uses FMX.Tabulon.Core\" or \"uses SKIA.Tabulon.Core\" to your uses list";
inline constexpr char16_t kRenderNotInitialized[] =
    u"Tabulon render engine has not been initialized for the current platform. Make sure you add \"uses "
    u"Tabulon.Render\" to your uses list";
inline constexpr char16_t kPrintingNotSupported[] = u"Printing in firemonkey is not supported yet.";

// Image types that ImageTypeFromExtension answers and Save takes.
enum class TImageType : std::int32_t {
  Emf = 0,
  Wmf = 1,
  Jpeg = 2,
  Png = 3,
  Bmp = 4,
  Pict = 5,
  Tiff = 6,
  Gif = 7,
  FromFileName = 8,
};

class TGraphicsFactory;

// A platform font. It keeps the family that was asked for, which may differ from the one chosen.
class TUIFont : public TTabulonObject {
 public:
  // The family the platform actually chose.
  virtual std::u16string Get_Name() const = 0;
  virtual double Get_SizeInPoints() const = 0;
  virtual TUIFontStyleSet Get_Style() const = 0;
  // Line height in pixels at a resolution in dots per inch.
  virtual double GetHeight(std::int32_t dpi) const = 0;
  virtual double GetWidth(std::u16string_view text, std::int32_t dpi, bool flag) const = 0;
  virtual double FontLinespacing() const = 0;
  virtual double FontDescent() const = 0;
  // The font file; empty unless the platform can give it.
  virtual std::vector<std::uint8_t> GetBytes() const { return {}; }
  virtual bool SupportsTTFTables() const { return false; }
  virtual std::vector<std::uint8_t> GetTTFTable(std::u16string_view tag) const { return {}; }

  const std::u16string& RequestedName() const { return requestedName_; }

  // Creates through the registered factory with the font events; a substituted family is
  // reported to the trace.
  static std::unique_ptr<TUIFont> CreateNew(const std::u16string& name, TUIFontStyleSet style,
                                            double sizeInPoints);
  // The fallback when CreateNew failed: only the creating event, then the factory's similar font.
  static std::unique_ptr<TUIFont> CreateSimilarFont(const std::u16string& name, TUIFontStyleSet style,
                                                    double sizeInPoints);

 private:
  static std::unique_ptr<TUIFont> InternalCreate(const std::u16string& name, TUIFontStyleSet style,
                                                 bool events, double sizeInPoints);
  std::u16string requestedName_;
};

// Arguments of the font events; a handler may change all three.
class TFontCreationEventArgs : public TTabulonObject {
 public:
  TFontCreationEventArgs(std::u16string name, double sizeInPoints, TUIFontStyleSet style)
      : Name(std::move(name)), SizeInPoints(sizeInPoints), Style(style) {}
  std::u16string Name;
  double SizeInPoints;
  TUIFontStyleSet Style;
};

class TFontCreatingEventArgs : public TFontCreationEventArgs {
 public:
  using TFontCreationEventArgs::TFontCreationEventArgs;
};

class TFontCreatedEventArgs : public TFontCreationEventArgs {
 public:
  TFontCreatedEventArgs(const std::u16string& chosenName, double sizeInPoints, TUIFontStyleSet style,
                        std::u16string requestedName)
      : TFontCreationEventArgs(chosenName, sizeInPoints, style),
        requestedName_(std::move(requestedName)),
        createdName_(chosenName),
        createdSize_(sizeInPoints),
        createdStyle_(style) {}
  const std::u16string& RequestedName() const { return requestedName_; }
  const std::u16string& CreatedName() const { return createdName_; }
  double CreatedSize() const { return createdSize_; }
  TUIFontStyleSet CreatedStyle() const { return createdStyle_; }
  // The handler changed the name (case-sensitively), the size or the style.
  bool IsModified() const {
    return Name != createdName_ || SizeInPoints != createdSize_ || Style != createdStyle_;
  }

 private:
  std::u16string requestedName_;
  std::u16string createdName_;
  double createdSize_;
  TUIFontStyleSet createdStyle_;
};

using TFontCreatingEvent = std::function<void(TFontCreatingEventArgs&)>;
using TFontCreatedEvent = std::function<void(TFontCreatedEventArgs&)>;

// The two process-wide font handlers; empty unless a user of the engine installs one.
struct TFontEvents {
  static void SetOnFontCreating(TFontCreatingEvent handler);
  static void SetOnFontCreated(TFontCreatedEvent handler);
  static bool HasOnFontCreated();
  static void OnFontCreating(TFontCreatingEventArgs& e);
  static void OnFontCreated(TFontCreatedEventArgs& e);
};

class TUIImageAttributes : public TTabulonObject {
 public:
  virtual void DoMakeTransparent(TUIColor color) = 0;
  virtual void DoColorImage(TUIColor color) = 0;
};

class TUIImage : public TTabulonObject {
 public:
  // Pixels.
  virtual double Get_Width() const = 0;
  virtual double Get_Height() const = 0;
  virtual double Get_WidthInPoints() const = 0;
  virtual double Get_HeightInPoints() const = 0;
  virtual TImageType Get_RawFormat() const = 0;
  virtual bool Get_IsMetafile() const = 0;
  virtual bool Get_Is8bitGrayscale() const = 0;
  virtual std::unique_ptr<TUIImage> GetImageWithAtts(const TUIRectangle& rect,
                                                     const TUIImageAttributes* atts) const = 0;
  virtual std::unique_ptr<TUIImage> GetTextureBitmap() const = 0;
  virtual std::unique_ptr<TUIImage> ConvertToBWDither() const = 0;
  virtual std::unique_ptr<TUIImage> ConvertToBiLevel() const = 0;
  virtual std::unique_ptr<TUIImage> ConvertToGrayscale() const = 0;
  virtual std::unique_ptr<TUIImage> ConvertTo256Colors() const = 0;
  // Encodes into the stream; answers the type actually written.
  virtual TImageType Save(rtl::TStream& stream, TImageType type) const = 0;
  virtual TImageType Save(const std::u16string& fileName, TImageType type) const = 0;
  virtual std::unique_ptr<TUIImage> RasterMetafile() const = 0;

  // The factory's decoder.
  static std::unique_ptr<TUIImage> FromStream(rtl::TStream& stream);
  // By the extension of the name, in any case; unknown extensions give PNG.
  static TImageType ImageTypeFromExtension(std::u16string_view fileName);
};

class TUIPen : public TTabulonObject {
 public:
  virtual TUIColor Get_Color() const = 0;
  virtual void Set_Color(TUIColor value) = 0;
  virtual double Get_Width() const = 0;
  virtual void Set_Width(double value) = 0;
  virtual TUIDashStyle Get_DashStyle() const = 0;
  virtual void Set_DashStyle(TUIDashStyle value) = 0;

  static std::unique_ptr<TUIPen> CreateNew(TUIColor color);
  static std::unique_ptr<TUIPen> CreateNew(TUIColor color, double width);
};

class TUIBrush : public TTabulonObject {};

class TUISolidBrush : public TUIBrush {
 public:
  virtual TUIColor Get_Color() const = 0;
  static std::unique_ptr<TUISolidBrush> CreateNew(TUIColor color);
};

class TUIHatchBrush : public TUIBrush {
 public:
  virtual TUIColor Get_ForegroundColor() const = 0;
  virtual TUIColor Get_BackgroundColor() const = 0;
  virtual TUIHatchStyle Get_HatchStyle() const = 0;
};

// A 2-D affine transform as six numbers (m11, m12, m21, m22, dx, dy).
using TUITransformElements = std::vector<float>;

class TUITextureBrush : public TUIBrush {
 public:
  virtual const TUIImage* Get_Image() const = 0;
  virtual TUITransformElements Get_TransformElements() const = 0;
};

class TUILinearGradientBrush : public TUIBrush {
 public:
  virtual TUIRectangle Get_Rectangle() const = 0;
  virtual TUITransformElements Get_TransformElements() const = 0;
  virtual const TUIColorBlend* Get_InterpolationColors() const = 0;
  // Takes ownership.
  virtual void Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) = 0;
  virtual void SetSigmaBellShape(double focus, double scale) = 0;
};

class TUIPathGradientBrush : public TUIBrush {
 public:
  virtual TUIRectangle Get_Rectangle() const = 0;
  virtual TUITransformElements Get_TransformElements() const = 0;
  virtual const TUIColorBlend* Get_InterpolationColors() const = 0;
  virtual void Set_InterpolationColors(std::unique_ptr<TUIColorBlend> value) = 0;
  virtual TUIPointF Get_CenterPoint() const = 0;
  virtual void Set_CenterPoint(TUIPointF value) = 0;
  virtual TUIColor Get_CenterColor() const = 0;
  virtual void Set_CenterColor(TUIColor value) = 0;
  virtual std::vector<TUIColor> Get_SurroundColor() const = 0;
  virtual void Set_SurroundColor(const std::vector<TUIColor>& value) = 0;
  virtual void SetSigmaBellShape(double focus, double scale) = 0;
};

// A drawing surface bound to a platform context.
class TUIGraphics : public TTabulonObject {
 public:
  virtual void Clear(TUIColor color) = 0;
  virtual void PushPageUnitAndSetPoints() = 0;
  virtual void RestorePageUnit() = 0;
  virtual void SetMode(TUISmoothingMode smoothing, TUIInterpolationMode interpolation) = 0;
};

// The drawing interface through which renderers draw and measure; the platform binding gives
// it its drawing operations.
class ITbnGraphics {
 public:
  virtual ~ITbnGraphics() = default;
  virtual TUIRectangle ClipBounds() const = 0;
  virtual bool CanRenderRichText() const = 0;
};

// Owns an off-screen bitmap to draw on.
class TUIGraphicsCreator : public TTabulonObject {
 public:
  virtual TUISmoothingMode Get_SmoothingMode() const = 0;
  virtual void Set_SmoothingMode(TUISmoothingMode value) = 0;
  virtual TUIGraphics* GetGraphics() = 0;
  // Hands the drawn bitmap over; the creator keeps nothing afterwards.
  virtual std::unique_ptr<TUIImage> UnlockImage() = 0;
};

// Printers are not part of this engine; the type only names what CreatePrinter would return.
class TUIPrinter : public TTabulonObject {};

class TGraphicsFactory : public TTabulonObject {
 public:
  virtual void DllInit() {}
  virtual void DllShutdown() {}
  virtual std::unique_ptr<TUIFont> CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                              double sizeInPoints) = 0;
  virtual std::unique_ptr<TUIFont> CreateFontFromMemory(std::span<const std::uint8_t> fontData,
                                                        TUIFontStyleSet style, double sizeInPoints,
                                                        const std::u16string& name) = 0;
  virtual std::unique_ptr<TUIFont> CreateSimilarFont(const std::u16string& name, TUIFontStyleSet style,
                                                     double sizeInPoints) = 0;
  virtual std::unique_ptr<TUIGraphics> CreateGraphics(TUIImage& image) = 0;
  virtual std::unique_ptr<TUIGraphics> CreateNativeGraphics(void* nativeContext, float scale) = 0;
  virtual std::unique_ptr<TUIImage> CreateImage(rtl::TStream& stream) = 0;
  virtual std::unique_ptr<TUIImage> CreateBitmap(std::int32_t width, std::int32_t height) = 0;
  virtual std::unique_ptr<TUIImageAttributes> CreateImageAttributes() = 0;
  virtual std::unique_ptr<TUIGraphicsCreator> CreateGraphicsCreator(TUISize size, double resolution,
                                                                    TUIColor background,
                                                                    TUISmoothingMode smoothing) = 0;
  virtual std::shared_ptr<ITbnGraphics> CreateGraphicsCreator(TUIGraphics& graphics) = 0;
  virtual std::unique_ptr<TUIPen> CreatePen(TUIColor color, double width) = 0;
  virtual std::unique_ptr<TUISolidBrush> CreateSolidBrush(TUIColor color) = 0;
  virtual std::unique_ptr<TUIHatchBrush> CreateHatchBrush(TUIHatchStyle style, TUIColor foreground,
                                                          TUIColor background) = 0;
  virtual std::unique_ptr<TUITextureBrush> CreateTextureBrush(const TUIImage& image,
                                                              const TUIRectangle& placement) = 0;
  virtual std::unique_ptr<TUILinearGradientBrush> CreateLinearGradientBrush(const TUIRectangle& rect,
                                                                            TUIColor color1, TUIColor color2,
                                                                            double angle,
                                                                            bool isAngleScalable) = 0;
  virtual std::unique_ptr<TUIPathGradientBrush> CreatePathGradientBrush(const TUIRectangle& rect) = 0;
  // Raises the printing error unless a binding can print.
  virtual std::unique_ptr<TUIPrinter> CreatePrinter();

  // Frees the factory registered so far, then registers this one and owns it.
  static void AssignFactory(std::unique_ptr<TGraphicsFactory> factory);
  // Frees the registered factory; an empty registry stays empty.
  static void ReleaseFactory();
  // The registered factory; raises the plain run-time error when there is none.
  static TGraphicsFactory& GraphicsFactory();
};

// The render engine's factory is never registered in this program.
class TRenderFactory : public TTabulonObject {};
// Always raises the render-engine error here; autofit, page breaks and rendering call it first.
TRenderFactory& RenderFactory();

}  // namespace tabulon
