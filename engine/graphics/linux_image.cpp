/*
 * Keeps a picture as a cairo image surface and does the work on its pixels: decoding, copying,
 * cropping, encoding, painting onto a context and reading single colours. FromStream, CreateBitmap
 * and Clone each obtain a surface and pass it to the constructor, which takes it over until the
 * destructor releases it. Saving to a file runs through the stream version of Save, so both pick
 * the codec by the same rules.
 */
#include "engine/graphics/linux_image.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "engine/core/core_errors.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/xls_consts.h"
#include "engine/graphics/image_codecs.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// A configured resolution other than 0 overrides the picture's own; without either, 96 is assumed.
// With nothing configured, 300 pixels at a resolution of 300 give 72 points, and 192 pixels at
// resolution 0 give 144.
double InPoints(double pixels, double resolution) {
  const double configured = TTabulonConfig::Get_DpiForReadingImages();
  if (configured != 0) return pixels * 72.0 / configured;
  if (resolution <= 0) return pixels * 72.0 / 96.0;
  return pixels * 72.0 / resolution;
}

// Cairo reports failure through an error surface, not a null pointer, so the status has to be
// asked for. Any failure, an oversized request included, ends in the same exception. A new surface
// starts fully transparent.
cairo_surface_t* NewImageSurface(std::int32_t width, std::int32_t height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    RaiseBaseException(u"Out of memory for a bitmap");
  }
  return s;
}

}  // namespace

// Takes over the caller's reference without adding one; a surface that is still used elsewhere
// needs its own reference first.
TLinuxUIImage::TLinuxUIImage(_cairo_surface* surface, TImageType rawFormat)
    : surface_(surface), rawFormat_(rawFormat) {}

TLinuxUIImage::~TLinuxUIImage() { cairo_surface_destroy(surface_); }

std::unique_ptr<TLinuxUIImage> TLinuxUIImage::FromStream(rtl::TStream& stream) {
  // The type is just remembered as the raw format; the decoder gets nothing but the bytes, read
  // from where this call leaves the stream.
  const TXlsImgType type = TImageUtils::GetImageType(stream);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::int32_t n = stream.Read(buffer, sizeof buffer);
    // A short read is not the end of the stream; the loop stops on zero or less.
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  cairo_surface_t* s = image_codecs::Decode(bytes);
  return std::make_unique<TLinuxUIImage>(s, static_cast<TImageType>(type));
}

std::unique_ptr<TLinuxUIImage> TLinuxUIImage::CreateBitmap(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) RaiseRangeError();
  return std::make_unique<TLinuxUIImage>(NewImageSurface(width, height), TImageType::Png);
}

double TLinuxUIImage::Get_Width() const { return cairo_image_surface_get_width(surface_); }
double TLinuxUIImage::Get_Height() const { return cairo_image_surface_get_height(surface_); }
double TLinuxUIImage::Get_WidthInPoints() const { return InPoints(Get_Width(), HorizontalResolution); }
double TLinuxUIImage::Get_HeightInPoints() const { return InPoints(Get_Height(), VerticalResolution); }

// The copy is marked as Png whatever the source's format was.
std::unique_ptr<TLinuxUIImage> TLinuxUIImage::Clone() const {
  cairo_surface_t* copy =
      NewImageSurface(cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_));
  cairo_t* cr = cairo_create(copy);
  // SOURCE stores colour and alpha as they are instead of blending them with the target.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return std::make_unique<TLinuxUIImage>(copy, TImageType::Png);
}

// The attributes are ignored. Negative sizes become 0, so CreateBitmap does not raise here.
std::unique_ptr<TUIImage> TLinuxUIImage::GetImageWithAtts(const TUIRectangle& rect,
                                                          const TUIImageAttributes*) const {
  const auto w = static_cast<std::int32_t>(TbnMath::Round(rect.Width));
  const auto h = static_cast<std::int32_t>(TbnMath::Round(rect.Height));
  auto result = CreateBitmap(std::max(w, 0), std::max(h, 0));
  // The part of this picture from (left, top) lands at (0, 0); a rectangle that starts before the
  // picture leaves that margin transparent.
  cairo_t* cr = cairo_create(result->surface_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // With Left at 10, source column 10 lands in column 0. The offset is not rounded, so a
  // fractional one makes cairo interpolate between pixels.
  cairo_set_source_surface(cr, surface_, -static_cast<float>(rect.Left), -static_cast<float>(rect.Top));
  cairo_paint(cr);
  cairo_destroy(cr);
  return result;
}

// Returns the format really written, which may differ from the one asked for: types without a case
// of their own become Png. None means that nothing went to the stream, as writing starts after
// encoding has succeeded.
TImageType TLinuxUIImage::Save(rtl::TStream& stream, TImageType type) const {
  TImageType codec;
  switch (type) {
    case TImageType::Jpeg:
    case TImageType::Bmp:
    case TImageType::Tiff:
    case TImageType::Gif:
      codec = type;
      break;
    // No metafile encoder exists here.
    case TImageType::Emf:
    case TImageType::Wmf:
      return TImageType::None;
    default:
      codec = TImageType::Png;
      break;
  }
  std::vector<std::uint8_t> bytes;
  if (!image_codecs::Encode(surface_, codec, bytes)) return TImageType::None;
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return codec;
}

TImageType TLinuxUIImage::Save(const std::u16string& fileName, TImageType type) const {
  // Must be resolved before the call below, where FromFileName would fall into the default case
  // and give Png.
  if (type == TImageType::FromFileName) type = ImageTypeFromExtension(fileName);
  // Encoding to memory first means a failed encode neither creates the file nor empties an
  // existing one.
  rtl::TMemoryStream encoded;
  const TImageType written = Save(encoded, type);
  if (written == TImageType::None) return written;
  rtl::TFileStream file(fileName, rtl::TFileMode::Create);
  file.Write(encoded.Bytes().data(), static_cast<std::int32_t>(encoded.Bytes().size()));
  return written;
}

void TLinuxUIImage::ToNativeImage(void* nativeContext, double scale) const {
  auto* cr = static_cast<cairo_t*>(nativeContext);
  // Save and restore keep the scale and the source from leaking into the caller's context. At
  // scale 2, a picture 100 pixels wide covers 200 of the caller's units.
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_rectangle(cr, 0, 0, Get_Width(), Get_Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void TLinuxUIImage::SaveStart(rtl::TStream&) {
  RaiseBaseException(u"Multipage Tiff is not supported in OSX");
}

// Positions outside the picture give the default colour instead of an error.
TUIColor TLinuxUIImage::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= Get_Width() || y >= Get_Height()) return TUIColor();
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface_);
  // The stride counts bytes and may include padding, so the row is found on the byte pointer
  // before the cast to 32-bit pixels.
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                           static_cast<std::ptrdiff_t>(y) *
                                                               cairo_image_surface_get_stride(surface_));
  const std::uint32_t p = row[x];
  const std::uint32_t a = p >> 24;
  // Also keeps the division below from dividing by zero.
  if (a == 0) return TUIColor();
  // Cairo stores colours multiplied by alpha; this undoes it with rounding. For alpha 128, a
  // stored 64 gives (64 * 255 + 64) / 128 = 128. The limit of 255 catches a channel larger than
  // its alpha.
  auto un = [a](std::uint32_t c) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  return TUIColor::FromArgb(static_cast<std::int32_t>(a), un((p >> 16) & 0xFF), un((p >> 8) & 0xFF),
                            un(p & 0xFF));
}

}  // namespace tabulon
