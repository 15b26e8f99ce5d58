#pragma once
// The seam between the engine and a graphics system: one process-wide factory makes fonts,
// images, pens, brushes and surfaces, and the engine works with the abstract objects it returns.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/graphics/ui_types.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
class TStream;
}

namespace tabulon {

struct TTextAndUnicodeInfo;
struct TTbnFont;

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
  // Answered by Save when nothing could be written.
  None = -1,
};

// Picture bytes the platform cannot decode.
class EInvalidGraphic : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EInvalidGraphic"; }
};

// An object of another binding where this one's was needed.
class EInvalidCast : public rtl::Exception {
 public:
  EInvalidCast() : rtl::Exception(u"Invalid class typecast") {}
  const char* ClassName() const noexcept override { return "EInvalidCast"; }
};

// An affine transform as six numbers a, b, c, d, tx, ty: x' = a x + c y + tx, y' = b x + d y + ty.
using TUIMatrix = std::array<double, 6>;
inline constexpr TUIMatrix kUIIdentityMatrix = {1, 0, 0, 1, 0, 0};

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
  // Each gives back the handler set before.
  static TFontCreatingEvent SetOnFontCreating(TFontCreatingEvent handler);
  static TFontCreatedEvent SetOnFontCreated(TFontCreatedEvent handler);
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
  // Draws the whole picture, scaled, on a platform drawing context.
  virtual void ToNativeImage(void* nativeContext, double scale) const = 0;
  // Multi-page output; raises where the platform has none.
  virtual void SaveStart(rtl::TStream& stream) = 0;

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

using TUITransformElements = TUIMatrix;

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

// 0 draws normally, 1 makes the shape the clip (within the current clip), 2 the page outside it.
enum class TClippingStyle : std::int32_t { None = 0, Inside = 1, Outside = 2 };

// What turns the cell fonts of rich-text runs into platform fonts and colours; it belongs to the
// renderer that measures and draws.
class IRichTextResolver {
 public:
  virtual ~IRichTextResolver() = default;
  // Owned by the resolver.
  virtual const TUIFont& GetUIFont(const TTbnFont& font) = 0;
  virtual bool HasColorResolver() const = 0;
  virtual TUIColor GetUIColor(const TTbnFont& font) = 0;
};

// The drawing interface through which renderers draw and measure, in points with y growing
// downwards. Pens and brushes may be absent (nullptr): that part is then not drawn.
class ITbnGraphics {
 public:
  virtual ~ITbnGraphics() = default;
  // Nested pairs only count; the first level saves the state clips return to.
  virtual void CreateSFormat() = 0;
  virtual void DestroySFormat() = 0;
  virtual void ReleaseGraphics() = 0;
  virtual void Rotate(double x, double y, double angle) = 0;
  virtual void Scale(double sx, double sy) = 0;
  virtual TUIPointF Transform(TUIPointF point) = 0;
  virtual TUIPointF Transform(const TUIMatrix& matrix, TUIPointF point) = 0;
  virtual TUIMatrix GetMatrix() = 0;
  virtual void SaveTransform() = 0;
  virtual void ResetTransform() = 0;

  // One line of text; x moves past it when advance is set.
  virtual void DrawString(TTextAndUnicodeInfo& text, const TUIFont& font, const TUITextDecoration& decoration,
                          const TUIPen* outlinePen, const TUIBrush* brush, double& x, double y, bool advance,
                          double width, IRichTextResolver* resolver) = 0;
  virtual void DrawString(TTextAndUnicodeInfo& text, const TUIFont& font, const TUITextDecoration& decoration,
                          const TUIBrush* brush, double& x, double y, bool advance, double width,
                          IRichTextResolver* resolver) = 0;
  virtual TUISize MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font, TUIPointF position,
                                IRichTextResolver* resolver) = 0;
  virtual TUISize MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font,
                                IRichTextResolver* resolver) = 0;
  // An empty text has width 0 and the height of "Mg".
  virtual TUISize MeasureStringEmptyHasHeight(TTextAndUnicodeInfo& text, const TUIFont& font,
                                              IRichTextResolver* resolver) = 0;
  virtual double IncX(std::int32_t readingOrder, double distance) = 0;
  virtual double FontDescent(const TUIFont& font) = 0;
  virtual double FontLinespacing(const TUIFont& font) = 0;

  virtual void DrawLines(const TUIPen* pen, std::span<const TUIPointF> points) = 0;
  virtual void DrawLine(const TUIPen* pen, double x1, double y1, double x2, double y2) = 0;
  virtual void FillRectangle(const TUIBrush* brush, const TUIRectangle& rect) = 0;
  virtual void FillRectangle(const TUIBrush* brush, double x, double y, double width, double height) = 0;
  virtual void FillRectangle(const TUIBrush* brush, const TUIRectangle& rect,
                             TClippingStyle clippingStyle) = 0;
  virtual void DrawRectangle(const TUIPen* pen, double x, double y, double width, double height) = 0;
  virtual void DrawAndFillRectangle(const TUIPen* pen, const TUIBrush* brush, double x, double y,
                                    double width, double height) = 0;
  // The key and the two adjustments are neutral at -1, 65,536 and 0.
  virtual void DrawImage(const TUIImage& image, const TUIRectangle& destRect, const TUIRectangle& srcRect,
                         std::int64_t key, const TUIImageAttributes* attributes, std::int32_t adjustment1,
                         std::int32_t adjustment2, TUIColor color) = 0;
  virtual void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                                  std::span<const std::vector<TUIPointF>> pointLists) = 0;
  virtual void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                                  std::span<const TUIPointF> points) = 0;
  virtual void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush,
                                  std::span<const TUIPointF> points) = 0;
  virtual void DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                                  std::span<const TUIPointF> points) = 0;
  virtual void DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush,
                                  std::span<const TUIPointF> points) = 0;
  virtual void SetClipIntersect(const TUIRectangle& rect) = 0;
  virtual void SetClipReplace(const TUIRectangle& rect) = 0;
  virtual void ResetClip() = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;

  // Tags and links of documents that carry them; a plain surface ignores them.
  virtual void AddHyperlink(const TUIRectangle& rect, const std::u16string& url) = 0;
  virtual void AddHyperlinkLocal(const TUIRectangle& rect, const std::u16string& target) = 0;
  virtual void AddComment(const TUIRectangle& rect, const std::u16string& comment) = 0;
  virtual void TagContentBegin(const std::u16string& tag) = 0;
  virtual void TagCellBegin(std::int32_t row, std::int32_t col) = 0;
  virtual void TagContentEnd() = 0;
  virtual void ResetCurrentTag() = 0;
  virtual void TagRow(std::int32_t row) = 0;

  virtual TUIRectangle ClipBounds() const = 0;
  virtual std::int32_t CurrentTagId() const = 0;
  virtual const TUIBrush* BrushesWhite() const = 0;
  virtual const TUIBrush* BrushesBlack() const = 0;
  virtual const TUIPen* PensBlack() const = 0;
  virtual bool CanRenderRichText() const = 0;
};

// Owns an off-screen bitmap to draw on.
class TUIGraphicsCreator : public TTabulonObject {
 public:
  virtual TUISmoothingMode Get_SmoothingMode() const = 0;
  virtual void Set_SmoothingMode(TUISmoothingMode value) = 0;
  virtual std::shared_ptr<ITbnGraphics> GetCanvas() = 0;
  // Made on the first call and owned by the creator.
  virtual TUIGraphics* GetGraphics() = 0;
  // A new image of what was drawn so far.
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
  // The tile is placed by the transform elements followed by the second matrix.
  virtual std::unique_ptr<TUITextureBrush> CreateTextureBrush(const TUIImage& image,
                                                              const TUIMatrix& transformElements,
                                                              const TUIMatrix& secondMatrix) = 0;
  virtual std::unique_ptr<TUILinearGradientBrush> CreateLinearGradientBrush(const TUIRectangle& rect,
                                                                            TUIColor color1, TUIColor color2,
                                                                            double angle,
                                                                            bool isAngleScalable) = 0;
  virtual std::unique_ptr<TUIPathGradientBrush> CreatePathGradientBrush(const TUIRectangle& rect) = 0;
  // Raises the printing error unless a binding can print.
  virtual std::unique_ptr<TUIPrinter> CreatePrinter();

  // Registers this factory and owns it; gives back the one registered so far.
  static std::unique_ptr<TGraphicsFactory> AssignFactory(std::unique_ptr<TGraphicsFactory> factory);
  // Frees the registered factory; an empty registry stays empty.
  static void ReleaseFactory();
  // The registered factory; raises the plain run-time error when there is none.
  static TGraphicsFactory& GraphicsFactory();
};

// A font as the render engine lays text out with it; the engine keeps it.
class TRenderFont : public TTabulonObject {};

// The render engine of one measuring pass.
class TRenderEngine : public TTabulonObject {
 public:
  // The engine keeps the font; the caller does not free it.
  virtual TRenderFont& GetFont(const TTbnFont& font, double scale) = 0;
};

// Lines of laid-out text, sizes in points.
class TTextLines : public TTabulonObject {
 public:
  virtual std::int32_t LineCount() const = 0;
  virtual double LineWidth(std::int32_t index) const = 0;
  virtual double LineHeight(std::int32_t index) const = 0;
};

// What autofit, page breaks and rendering need of a render engine. The program registers none;
// only an explicit InstallRenderFactory fills the slot.
class TRenderFactory : public TTabulonObject {
 public:
  virtual std::unique_ptr<TRenderEngine> CreateRenderEngine() = 0;
  virtual std::unique_ptr<TTextLines> CreateTextLines() = 0;
  // Degrees of the text for an XF rotation value; vertical is set for stacked text.
  virtual double GetTextRotation(std::uint8_t rotation, bool& vertical, bool rightToLeft) = 0;
  // Breaks the text into lines no wider than maxWidth (points) and appends them to lines.
  virtual void SplitTextInLines(TRenderEngine& engine, TTextAndUnicodeInfo& text, double scale,
                                TRenderFont& font, double maxWidth, TTextLines& lines, TUISize& extent,
                                bool vertical, std::vector<double>& partialWidths) = 0;
};

// Owns this factory and gives back the one installed so far; null empties the slot.
std::unique_ptr<TRenderFactory> InstallRenderFactory(std::unique_ptr<TRenderFactory> factory);
// The installed factory; the render-engine error when none is.
TRenderFactory& RenderFactory();

}  // namespace tabulon
