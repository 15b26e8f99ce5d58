/*
 * Holds the process-wide graphics factory, the render factory and the two font handlers, and
 * creates fonts, images, pens and brushes through them. A static object registers the platform's
 * graphics factory before main and releases it at exit, while the render factory must be installed
 * explicitly. Font creation is the longest path: a handler may alter the request, the factory
 * makes the font, a substitution is traced, and a second handler may ask for a replacement. Asking
 * for a factory that is not registered raises an error.
 */
#include "engine/graphics/graphics_factory.h"

#include <utility>

#include "engine/core/core_errors.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/warning_listener.h"
#include "engine/graphics/linux_graphics_factory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Set at start-up by the platform binding; emptied when the program ends.
std::unique_ptr<TGraphicsFactory>& Registry() {
  // A function-local static is built on first use, so it exists when the binding below registers
  // during start-up. Because it is finished before the binding's constructor ends, it is also
  // destroyed after the binding, whose destructor still needs it.
  static std::unique_ptr<TGraphicsFactory> factory;
  return factory;
}

// The platform binding registers its factory when the program starts and frees it when it ends.
// It lives in this file so that every program that reaches the registry links the binding too.
struct TPlatformBinding {
  TPlatformBinding() { TGraphicsFactory::AssignFactory(CreatePlatformGraphicsFactory()); }
  ~TPlatformBinding() { TGraphicsFactory::ReleaseFactory(); }
};
// Initialisers in other source files may run before this one; a font requested there would meet an
// empty registry and raise.
const TPlatformBinding kPlatformBinding;

// Local statics again, so a handler can be set from another file's initialiser without depending
// on start-up order.
TFontCreatingEvent& CreatingHandler() {
  static TFontCreatingEvent handler;
  return handler;
}

TFontCreatedEvent& CreatedHandler() {
  static TFontCreatedEvent handler;
  return handler;
}

}  // namespace

// Passing an empty function removes the handler. A caller that wants to replace it for a while
// keeps the result and passes it back later.
TFontCreatingEvent TFontEvents::SetOnFontCreating(TFontCreatingEvent handler) {
  return std::exchange(CreatingHandler(), std::move(handler));
}
TFontCreatedEvent TFontEvents::SetOnFontCreated(TFontCreatedEvent handler) {
  return std::exchange(CreatedHandler(), std::move(handler));
}
// Lets InternalCreate skip building the event arguments when nobody listens.
bool TFontEvents::HasOnFontCreated() { return static_cast<bool>(CreatedHandler()); }

void TFontEvents::OnFontCreating(TFontCreatingEventArgs& e) {
  // Calling an empty std::function throws, so having no handler must be tested for.
  if (CreatingHandler()) CreatingHandler()(e);
}

void TFontEvents::OnFontCreated(TFontCreatedEventArgs& e) {
  if (CreatedHandler()) CreatedHandler()(e);
}

// Ownership moves both ways: a caller that drops the result destroys the previous factory, and
// passing null leaves the registry empty.
std::unique_ptr<TGraphicsFactory> TGraphicsFactory::AssignFactory(std::unique_ptr<TGraphicsFactory> factory) {
  return std::exchange(Registry(), std::move(factory));
}

void TGraphicsFactory::ReleaseFactory() { Registry().reset(); }

// The reference lasts only as long as the registration, so fetch it for each use, as the creators
// below do, rather than storing it across AssignFactory or ReleaseFactory.
TGraphicsFactory& TGraphicsFactory::GraphicsFactory() {
  if (!Registry()) RaiseBaseException(kGraphicsNotInitialized);
  return *Registry();
}

// The default for bindings without printing. It has no return statement because RaiseBaseException
// does not come back.
std::unique_ptr<TUIPrinter> TGraphicsFactory::CreatePrinter() { RaiseBaseException(kPrintingNotSupported); }

namespace {
std::unique_ptr<TRenderFactory>& RenderFactorySlot() {
  static std::unique_ptr<TRenderFactory> slot;
  return slot;
}
}  // namespace

// Independent of the graphics registry: replacing one factory leaves the other untouched.
std::unique_ptr<TRenderFactory> InstallRenderFactory(std::unique_ptr<TRenderFactory> factory) {
  return std::exchange(RenderFactorySlot(), std::move(factory));
}

TRenderFactory& RenderFactory() {
  TRenderFactory* factory = RenderFactorySlot().get();
  if (factory == nullptr) RaiseBaseException(kRenderNotInitialized);
  return *factory;
}

std::unique_ptr<TUIFont> TUIFont::CreateNew(const std::u16string& name, TUIFontStyleSet style,
                                            double sizeInPoints) {
  return InternalCreate(name, style, true, sizeInPoints);
}

// The events flag is true for a caller's request and false for the replacement a created handler
// asked for, which limits the recursion to one extra level.
std::unique_ptr<TUIFont> TUIFont::InternalCreate(const std::u16string& name, TUIFontStyleSet style,
                                                 bool events, double sizeInPoints) {
  // The handler edits this object, and everything after it reads the edited values instead of the
  // parameters.
  TFontCreatingEventArgs creating(name, sizeInPoints, style);
  if (events) TFontEvents::OnFontCreating(creating);
  std::unique_ptr<TUIFont> font =
      TGraphicsFactory::GraphicsFactory().CreateFont(creating.Name, creating.Style, creating.SizeInPoints);
  // Records the name after the creating handler ran, so a family swapped by that handler does not
  // count as a platform substitution.
  font->requestedName_ = creating.Name;

  const std::u16string chosen = font->Get_Name();
  // Case and outer spaces are ignored, so "arial " and "Arial" match. The listener test avoids
  // building a message that nobody would receive.
  if (!rtl::SameText(rtl::Trim(chosen), rtl::Trim(font->requestedName_)) && TTabulonTrace::HasListeners()) {
    TTabulonTrace::Write(std::make_unique<TPdfFontNotFoundError>(
        TTbnMessages::GetString(TbnErr{148}, {font->requestedName_, chosen}), font->requestedName_, chosen));
  }

  if (events && TFontEvents::HasOnFontCreated()) {
    // Starts from the chosen family, not the requested one, so a handler that changes nothing
    // leaves IsModified false even after a substitution.
    TFontCreatedEventArgs created(chosen, creating.SizeInPoints, creating.Style, font->requestedName_);
    TFontEvents::OnFontCreated(created);
    if (created.IsModified()) {
      // Frees the first font before the second is made, so both never exist together. If the
      // second creation raises, no font is left to return.
      font.reset();
      font = InternalCreate(created.Name, created.Style, false, created.SizeInPoints);
    }
  }
  return font;
}

// Unlike InternalCreate, this neither writes a substitution to the trace nor offers the result to
// the created handler, since a differing family is expected here.
std::unique_ptr<TUIFont> TUIFont::CreateSimilarFont(const std::u16string& name, TUIFontStyleSet style,
                                                    double sizeInPoints) {
  TFontCreatingEventArgs creating(name, sizeInPoints, style);
  TFontEvents::OnFontCreating(creating);
  std::unique_ptr<TUIFont> font = TGraphicsFactory::GraphicsFactory().CreateSimilarFont(
      creating.Name, creating.Style, creating.SizeInPoints);
  font->requestedName_ = creating.Name;
  return font;
}

std::unique_ptr<TUIImage> TUIImage::FromStream(rtl::TStream& stream) {
  return TGraphicsFactory::GraphicsFactory().CreateImage(stream);
}

TImageType TUIImage::ImageTypeFromExtension(std::u16string_view fileName) {
  // The extension with its dot: from the last dot after the last folder separator.
  const auto dot = fileName.find_last_of(u'.');
  const auto sep = fileName.find_last_of(u"/\\");
  // A dot inside a folder name is no extension: in "a.b/c" the separator at 3 lies after the dot
  // at 1, so the answer is PNG.
  if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && sep > dot))
    return TImageType::Png;
  // The dot stays in the text, so "photo.JPG" is looked up as ".jpg".
  const std::u16string ext = rtl::LowerCase(fileName.substr(dot));
  struct Entry {
    const char16_t* ext;
    TImageType type;
  };
  // The lookup compares exactly with lower-cased text, so new entries need lower case and the
  // leading dot.
  static constexpr Entry kTypes[] = {
      {u".emf", TImageType::Emf},   {u".wmf", TImageType::Wmf},   {u".jpeg", TImageType::Jpeg},
      {u".jpg", TImageType::Jpeg},  {u".png", TImageType::Png},   {u".bmp", TImageType::Bmp},
      {u".pict", TImageType::Pict}, {u".tiff", TImageType::Tiff}, {u".tif", TImageType::Tiff},
      {u".gif", TImageType::Gif},
  };
  for (const Entry& e : kTypes) {
    if (ext == e.ext) return e.type;
  }
  return TImageType::Png;
}

std::unique_ptr<TUIPen> TUIPen::CreateNew(TUIColor color) { return CreateNew(color, 1.0); }

std::unique_ptr<TUIPen> TUIPen::CreateNew(TUIColor color, double width) {
  return TGraphicsFactory::GraphicsFactory().CreatePen(color, width);
}

std::unique_ptr<TUISolidBrush> TUISolidBrush::CreateNew(TUIColor color) {
  return TGraphicsFactory::GraphicsFactory().CreateSolidBrush(color);
}

// A negative count gives an empty blend; cast directly, it would turn into an enormous size.
TUIColorBlend::TUIColorBlend(std::int32_t count) : items_(count < 0 ? 0 : static_cast<std::size_t>(count)) {}

const TUIGradientStop& TUIColorBlend::Items(std::int32_t index) const {
  // The check is made on the signed index, before the cast could turn a negative one into a large
  // position.
  if (index < 0 || index >= Count()) RaiseRangeError();
  return items_[static_cast<std::size_t>(index)];
}

// Replaces an existing stop and never grows the blend, so the count given at construction has to
// cover all of them. Stops are stored as given, without sorting.
void TUIColorBlend::SetItems(std::int32_t index, const TUIGradientStop& value) {
  if (index < 0 || index >= Count()) RaiseRangeError();
  items_[static_cast<std::size_t>(index)] = value;
}

}  // namespace tabulon
