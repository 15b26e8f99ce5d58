/*
 * Turns picture bytes into 32-bit premultiplied ARGB cairo surfaces and back, for PNG, JPEG, GIF,
 * TIFF and BMP. Decode picks a reader by the image type detected in the data and reports an
 * unreadable picture by throwing EInvalidGraphic, while Encode picks a writer by the requested
 * type and reports failure by returning false. PNG, GIF and TIFF reach memory through stream
 * callbacks, JPEG hands whole buffers to its library, and BMP is parsed and written by hand. Code
 * that touches pixels directly follows cairo's order: flush, access the rows, then mark the
 * surface dirty if it was written.
 */
#include "engine/graphics/image_codecs.h"

#include <cairo.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/graphics/image_utils.h"

namespace tabulon::image_codecs {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Surfaces larger than this are refused before anything is allocated.
constexpr std::int64_t kMaxSide = 32767;
// 2^28 pixels take 1 GiB at four bytes each. This limit bites before kMaxSide does on both sides:
// 16384 x 16384 just passes, 32767 x 32767 does not.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// Being noreturn, it lets callers use a checked value straight after the test without an else
// branch.
[[noreturn]] void Invalid(const char16_t* what) { throw EInvalidGraphic(what); }

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The 64-bit parameters let unsigned TIFF sizes and negated BMP heights arrive unchanged. The
// sides are tested before the product, so the multiplication cannot overflow.
SurfacePtr NewSurface(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    Invalid(u"The picture has an unusable size");
  SurfacePtr s(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  // cairo answers a failed creation with an error surface, not null, so the status is what has to
  // be tested.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) Invalid(u"No memory for the picture");
  return s;
}

// The stride counts bytes, so the offset is added before the cast to 32-bit words. Each word holds
// alpha in its top byte, then red, green and blue, in the machine's own byte order.
std::uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                          static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
}

// Adding 127 rounds to nearest: red 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255
// needs no scaling, and alpha 0 turns each colour into 0, so the original colour cannot be
// recovered afterwards.
std::uint32_t Premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  if (a != 255) {
    r = (r * a + 127) / 255;
    g = (g * a + 127) / 255;
    b = (b * a + 127) / 255;
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

struct Rgba {
  std::uint8_t r, g, b, a;
};
// Undoes Premultiplied up to rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, where 200
// went in. Alpha 0 returns early because it would divide by zero, and the clamp to 255 catches
// colours stored larger than their alpha.
Rgba Straight(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 0) return {0, 0, 0, 0};
  auto un = [a](std::uint32_t c) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  return {un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), static_cast<std::uint8_t>(a)};
}

// ---- PNG, through cairo's own libpng reader and writer.
struct ReadCursor {
  Bytes data;
  // Stays at or below data.size(), because both readers check what is left before advancing. The
  // subtraction that finds the remainder therefore cannot wrap.
  std::size_t pos = 0;
};

// All or nothing: cairo expects exactly length bytes, so a short remainder is an error and leaves
// the cursor where it was.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* c = static_cast<ReadCursor*>(closure);
  if (c->data.size() - c->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, c->data.data() + c->pos, length);
  c->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Called repeatedly with pieces of the file, so it appends. After a failure the vector may hold a
// partial picture.
cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

SurfacePtr DecodePng(Bytes data) {
  ReadCursor cursor{data};
  SurfacePtr s(cairo_image_surface_create_from_png_stream(ReadPng, &cursor));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) Invalid(u"The PNG picture cannot be read");
  // Every other decoder answers 32-bit ARGB; so does this one.
  if (cairo_image_surface_get_format(s.get()) != CAIRO_FORMAT_ARGB32) {
    // cairo picks the surface format from the PNG's contents. Painting onto a new surface, which
    // starts fully transparent, converts the pixels to ARGB32.
    SurfacePtr copy =
        NewSurface(cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()));
    cairo_t* cr = cairo_create(copy.get());
    cairo_set_source_surface(cr, s.get(), 0, 0);
    cairo_paint(cr);
    // The context holds its own reference to the copy, so it is released before the surface is
    // handed on.
    cairo_destroy(cr);
    return copy;
  }
  return s;
}

bool EncodePng(cairo_surface_t* s, std::vector<std::uint8_t>& out) {
  return cairo_surface_write_to_png_stream(s, WritePng, &out) == CAIRO_STATUS_SUCCESS;
}

// ---- JPEG, through libjpeg-turbo.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kTjArgb = TJPF_BGRA;
#else
// cairo's pixel is a native-endian word. 0xAARRGGBB lies in memory as B, G, R, A on a
// little-endian machine and as A, R, G, B on a big-endian one, and TurboJPEG names its formats by
// memory order.
constexpr int kTjArgb = TJPF_ARGB;
#endif

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjPtr = std::unique_ptr<void, TjDeleter>;

// Reads the header for the size first, then decompresses straight into the surface using cairo's
// stride, so no intermediate buffer is needed. TurboJPEG fills the alpha byte with 255.
SurfacePtr DecodeJpeg(Bytes data) {
  TjPtr tj(tjInitDecompress());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto* buf = const_cast<unsigned char*>(data.data());
  if (!tj || tjDecompressHeader3(tj.get(), buf, data.size(), &width, &height, &subsamp, &colorspace) != 0)
    Invalid(u"The JPEG picture cannot be read");
  SurfacePtr s = NewSurface(width, height);
  cairo_surface_flush(s.get());
  // A non-zero result also covers warnings, such as damaged data that still yielded pixels. Only a
  // fatal error rejects the picture.
  if (tjDecompress2(tj.get(), buf, data.size(), cairo_image_surface_get_data(s.get()), width,
                    cairo_image_surface_get_stride(s.get()), height, kTjArgb, 0) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL)
    Invalid(u"The JPEG picture cannot be read");
  cairo_surface_mark_dirty(s.get());
  return s;
}

// JPEG has no alpha, and the premultiplied colours are passed as they stand, so transparency comes
// out as if laid over black: half-transparent white, 0x80808080, is stored as mid grey.
bool EncodeJpeg(cairo_surface_t* s, std::vector<std::uint8_t>& out) {
  TjPtr tj(tjInitCompress());
  if (!tj) return false;
  // A null pointer with size 0 makes TurboJPEG allocate the buffer itself. It must go back through
  // tjFree, which happens whether or not compression succeeded.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  cairo_surface_flush(s);
  const int rc = tjCompress2(tj.get(), cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                             cairo_image_surface_get_stride(s), cairo_image_surface_get_height(s), kTjArgb,
                             &jpeg, &size, TJSAMP_420, 90, 0);
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  return rc == 0;
}

// ---- GIF, through giflib: the first frame on the logical screen.
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
  auto* c = static_cast<ReadCursor*>(gif->UserData);
  // Unlike ReadPng this may deliver fewer bytes than asked. giflib compares the returned count
  // with its request and treats a shortfall as the end of the data.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), c->data.size() - c->pos);
  std::memcpy(out, c->data.data() + c->pos, n);
  c->pos += n;
  return static_cast<int>(n);
}

int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Closing also frees the saved frames and colour maps, so the references DecodeGif takes into them
// are valid only while its gif pointer lives.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

SurfacePtr DecodeGif(Bytes data) {
  ReadCursor cursor{data};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&cursor, ReadGif, &err));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1)
    Invalid(u"The GIF picture cannot be read");
  const SavedImage& frame = gif->SavedImages[0];
  const GifImageDesc& d = frame.ImageDesc;
  // A frame's own colour table takes precedence over the one shared by the whole file.
  const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
  if (map == nullptr) Invalid(u"The GIF picture has no colours");
  GraphicsControlBlock gcb{};
  // Set before the lookup because a frame without a graphics control block leaves gcb untouched.
  // The zeroed field would otherwise make colour index 0 transparent.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif.get(), 0, &gcb);
  const int width = gif->SWidth > 0 ? gif->SWidth : d.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : d.Height;
  SurfacePtr s = NewSurface(width, height);
  cairo_surface_flush(s.get());
  // Starts from full transparency, so the parts of the screen the frame does not cover, and the
  // pixels skipped below, stay clear.
  for (int y = 0; y < height; ++y) std::fill_n(Row(s.get(), y), width, 0u);
  for (int y = 0; y < d.Height; ++y) {
    const int ty = d.Top + y;
    if (ty < 0 || ty >= height) continue;
    std::uint32_t* row = Row(s.get(), ty);
    for (int x = 0; x < d.Width; ++x) {
      // A frame may reach beyond the logical screen, so each pixel is clipped: with Left 5 and a
      // screen 8 wide, only the columns x = 0 to 2 are kept.
      const int tx = d.Left + x;
      if (tx < 0 || tx >= width) continue;
      const int index = frame.RasterBits[static_cast<std::ptrdiff_t>(y) * d.Width + x];
      // The comparison with ColorCount also protects the table lookup on the next line, since a
      // raster byte can exceed a short colour table.
      if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      row[tx] = Premultiplied(255, c.Red, c.Green, c.Blue);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// Quantised to 256 colours; alpha is not kept.
bool EncodeGif(cairo_surface_t* s, std::vector<std::uint8_t>& out) {
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // The quantiser wants red, green and blue as separate planes. Straight undoes the
  // premultiplication, so a half-transparent pixel keeps its full colour, while a fully
  // transparent one becomes black.
  std::vector<GifByteType> r(count), g(count), b(count), indexes(count);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = Row(s, y);
    for (int x = 0; x < width; ++x) {
      const Rgba c = Straight(row[x]);
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      r[i] = c.r;
      g[i] = c.g;
      b[i] = c.b;
    }
  }
  int mapSize = 256;
  GifColorType colors[256] = {};
  if (GifQuantizeBuffer(width, height, &mapSize, r.data(), g.data(), b.data(), indexes.data(), colors) !=
      GIF_OK)
    return false;
  // The table is made with a fixed 256 entries, not the count returned in mapSize, because giflib
  // accepts only powers of two. Entries the quantiser left unused stay black from the initialiser.
  ColorMapObject* map = GifMakeMapObject(256, colors);
  if (map == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes, WriteGif, &err);
  bool ok = gif != nullptr;
  if (ok) {
    ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y)
      ok = EGifPutLine(gif, indexes.data() + static_cast<std::ptrdiff_t>(y) * width, width) == GIF_OK;
    // The close call stands on the left of && so that it runs, and frees the encoder, even when an
    // earlier step failed. It also writes the end of the file, so its result counts.
    ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
  }
  GifFreeMapObject(map);
  if (ok) out = std::move(bytes);
  return ok;
}

// ---- TIFF, through libtiff on memory.
struct TiffMemory {
  Bytes in;
  // Selects the mode: null means reading from in, otherwise this vector is the file being written.
  // TiffMemory owns neither, so both must outlive the TIFF handle.
  std::vector<std::uint8_t>* out = nullptr;
  std::uint64_t pos = 0;
  std::uint64_t Size() const { return out != nullptr ? out->size() : in.size(); }
};

// Works in both modes, so data already written can be read back. A position past the end yields 0
// bytes; with 10 bytes stored and pos 8, a request for 4 returns 2.
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  const std::uint64_t avail = m->pos < m->Size() ? m->Size() - m->pos : 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), avail);
  const std::uint8_t* src = m->out != nullptr ? m->out->data() : m->in.data();
  if (n > 0) std::memcpy(buf, src + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}

// Writes inside the existing data overwrite it, which lets libtiff go back and patch offsets.
// Writing past the end grows the vector and zero-fills the gap: 8 bytes stored, pos 10 and size 4
// give 14 bytes, with bytes 8 and 9 zero.
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  if (m->out == nullptr) return 0;
  const std::uint64_t end = m->pos + static_cast<std::uint64_t>(size);
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->pos, buf, static_cast<std::size_t>(size));
  m->pos = end;
  return size;
}

// SEEK_SET keeps base 0. The offset type is unsigned, so a negative step works through
// wrap-around, and a position beyond the end is accepted because read and write both handle it.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->pos;
  if (whence == SEEK_END) base = m->Size();
  m->pos = base + off;
  return m->pos;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->Size(); }
// Returning 0 says that mapping is not available, so libtiff fetches its data through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff reports through process-wide handlers; the decoder's answer is enough here.
void TiffSilence() {
  // The static initialiser runs once, even with several threads arriving together. The handlers
  // stay off for the whole process, including other users of libtiff.
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

SurfacePtr DecodeTiff(Bytes data) {
  TiffSilence();
  // Declared before tif so that it is destroyed after it, because closing the handle still uses
  // these callbacks.
  TiffMemory mem{data};
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpen("picture", "rm", &mem, TiffRead, TiffWrite, TiffSeek,
                                                       TiffClose, TiffSize, TiffMap, TiffUnmap));
  if (!tif) Invalid(u"The TIFF picture cannot be read");
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  // Comes before the raster allocation so that its size limits bound that one too. Tags missing
  // from the file leave 0 in width or height, which is refused here.
  SurfacePtr s = NewSurface(width, height);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 0)
    Invalid(u"The TIFF picture cannot be read");
  cairo_surface_flush(s.get());
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t* row = Row(s.get(), static_cast<int>(y));
    for (std::uint32_t x = 0; x < width; ++x) {
      // libtiff packs red into the lowest byte and blue into the third, the reverse of cairo's
      // order, so the channels are taken apart and reassembled.
      const std::uint32_t p = raster[static_cast<std::size_t>(y) * width + x];
      // The RGBA reader answers associated (premultiplied) alpha already.
      row[x] = (TIFFGetA(p) << 24) | (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

bool EncodeTiff(cairo_surface_t* s, std::vector<std::uint8_t>& out) {
  TiffSilence();
  cairo_surface_flush(s);
  std::vector<std::uint8_t> bytes;
  TiffMemory mem{{}, &bytes};
  TIFF* tif = TIFFClientOpen("picture", "wm", &mem, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                             TiffMap, TiffUnmap);
  if (tif == nullptr) return false;
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  // Declares the fourth sample as premultiplied alpha, which lets the rows below be written
  // without calling Straight.
  const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Set after the size, sample and compression tags, since libtiff derives the default strip size
  // from them.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 4);
  bool ok = true;
  for (int y = 0; ok && y < height; ++y) {
    const std::uint32_t* row = Row(s, y);
    for (int x = 0; x < width; ++x) {
      // Bytes are stored as R, G, B, A by shifting, so the result does not depend on the machine's
      // byte order.
      line[4 * x] = static_cast<std::uint8_t>(row[x] >> 16);
      line[4 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
      line[4 * x + 2] = static_cast<std::uint8_t>(row[x]);
      line[4 * x + 3] = static_cast<std::uint8_t>(row[x] >> 24);
    }
    ok = TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  // TIFFClose returns nothing, so write errors are collected by flushing first. The flush is on
  // the left of && so that it runs after a failed row too.
  ok = TIFFFlush(tif) == 1 && ok;
  TIFFClose(tif);
  // Moved only after TIFFClose, which may still write into bytes through mem.
  if (ok) out = std::move(bytes);
  return ok;
}

// ---- BMP: a plain layout that no library of the system reads on its own.
std::uint32_t U16(Bytes d, std::size_t p) { return d[p] | (d[p + 1] << 8); }
// Reads little-endian and does not check bounds, as with U16: callers must have compared the
// position with the data size. The top byte is cast first so that its shift stays unsigned.
std::uint32_t U32(Bytes d, std::size_t p) {
  return d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24);
}

// The value of a colour mask scaled to 8 bits.
std::uint32_t MaskValue(std::uint32_t pixel, std::uint32_t mask) {
  // Besides giving absent channels the value 0, this keeps the search for the lowest set bit from
  // running forever.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint32_t m = mask >> shift;
  // For mask 0x7C00 the shift is 10 and m is 31, so a field of 16 gives (4080 + 15) / 31 = 132,
  // and a full field of 31 gives 255.
  return (((pixel & mask) >> shift) * 255 + m / 2) / m;
}

SurfacePtr DecodeBmp(Bytes data) {
  // 26 bytes are the 14-byte file header plus the smallest, 12-byte picture header, which covers
  // the fixed reads up to the bit depth of that form.
  if (data.size() < 26) Invalid(u"The BMP picture is too short");
  const std::size_t pixelOffset = U32(data, 10);
  const std::uint32_t headerSize = U32(data, 14);
  // The sum is made in 64 bits so that a huge headerSize cannot wrap round and pass the test.
  if (headerSize < 12 || 14 + static_cast<std::uint64_t>(headerSize) > data.size())
    Invalid(u"The BMP picture has no usable header");
  std::int64_t width, height;
  std::uint32_t bpp, compression = 0, colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (headerSize == 12) {
    width = static_cast<std::int16_t>(U16(data, 18));
    height = static_cast<std::int16_t>(U16(data, 20));
    bpp = U16(data, 24);
  } else {
    if (headerSize < 40) Invalid(u"The BMP picture has no usable header");
    width = static_cast<std::int32_t>(U32(data, 18));
    height = static_cast<std::int32_t>(U32(data, 22));
    bpp = U16(data, 28);
    compression = U32(data, 30);
    colorsUsed = U32(data, 46);
    if (compression == 3 || compression == 6) {
      // Masks follow a 40-byte header, or sit inside a longer one.
      const std::size_t at = 14 + 40;
      // Three masks for red, green and blue; a fourth for alpha is read with compression 6 or when
      // the header is long enough to contain it.
      const int n = compression == 6 || headerSize >= 56 ? 4 : 3;
      if (at + 4 * n > data.size()) Invalid(u"The BMP picture is too short");
      for (int i = 0; i < n; ++i) masks[i] = U32(data, at + 4 * i);
    } else if (compression != 0) {
      Invalid(u"Compressed BMP pictures are not read");
    }
  }
  const bool topDown = height < 0;
  // A negative height marks rows stored from the top down. In 64 bits even the lowest 32-bit value
  // can be negated.
  if (topDown) height = -height;
  const std::size_t entry = headerSize == 12 ? 3 : 4;
  // The palette follows the header, at 54 for a 40-byte one, and moves on by 12 bytes when three
  // separate masks lie between them.
  const std::size_t paletteAt = 14 + headerSize + (headerSize == 40 && compression == 3 ? 12 : 0);
  // Stays 0 for depths without a palette. Otherwise a colour count of 0 means the full table, 16
  // entries at 4 bits, and a larger count is cut to that size.
  std::size_t paletteCount = 0;
  if (bpp == 1 || bpp == 4 || bpp == 8)
    paletteCount = colorsUsed != 0 ? std::min<std::uint32_t>(colorsUsed, 1u << bpp) : 1u << bpp;
  else if (bpp != 16 && bpp != 24 && bpp != 32)
    Invalid(u"The BMP picture has an unknown colour depth");
  if (paletteAt + paletteCount * entry > data.size()) Invalid(u"The BMP picture is too short");
  if (bpp == 16 && compression == 0) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  SurfacePtr s = NewSurface(width, height);
  // Rows are padded to four bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12, of which 9
  // are data. NewSurface has already ensured a positive width, so the stride is not 0 in the
  // division below.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  if (pixelOffset > data.size() || (data.size() - pixelOffset) / stride < static_cast<std::size_t>(height))
    Invalid(u"The BMP picture is too short");
  cairo_surface_flush(s.get());
  bool anyAlpha = false;
  const bool readAlpha = bpp == 32 && (compression == 0 || masks[3] != 0);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* src =
        data.data() + pixelOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    std::uint32_t* row = Row(s.get(), static_cast<int>(y));
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t a = 255, r, g, b;
      if (bpp <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, so the
        // shift is 0 and the low half of the first byte is taken.
        const std::uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < paletteCount) {
          const std::uint8_t* c = data.data() + paletteAt + index * entry;
          b = c[0], g = c[1], r = c[2];
        } else {
          r = g = b = 0;
        }
      } else if (bpp == 24) {
        const std::uint8_t* p = src + 3 * x;
        b = p[0], g = p[1], r = p[2];
      } else if (bpp == 16 || compression != 0) {
        const std::uint32_t v =
            bpp == 16 ? U16(data, src - data.data() + 2 * x) : U32(data, src - data.data() + 4 * x);
        r = MaskValue(v, masks[0]);
        g = MaskValue(v, masks[1]);
        b = MaskValue(v, masks[2]);
        if (readAlpha) a = MaskValue(v, masks[3]);
      } else {
        const std::uint8_t* p = src + 4 * x;
        b = p[0], g = p[1], r = p[2], a = p[3];
      }
      // One non-zero alpha anywhere is enough to keep the first pass, with its zero-alpha pixels
      // left transparent.
      if (readAlpha && a != 0) anyAlpha = true;
      row[x] = Premultiplied(a, r, g, b);
    }
  }
  // A 32-bit bitmap whose fourth byte is 0 throughout carries no alpha: it is opaque.
  if (readAlpha && !anyAlpha) {
    // The colours have to be read from the file again, because premultiplying by alpha 0 erased
    // them from the surface.
    for (std::int64_t y = 0; y < height; ++y) {
      std::uint32_t* row = Row(s.get(), static_cast<int>(y));
      const std::uint8_t* src =
          data.data() + pixelOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
      for (std::int64_t x = 0; x < width; ++x) {
        if (compression == 0) {
          const std::uint8_t* p = src + 4 * x;
          row[x] = Premultiplied(255, p[2], p[1], p[0]);
        } else {
          const std::uint32_t v = U32(data, src - data.data() + 4 * x);
          row[x] = Premultiplied(255, MaskValue(v, masks[0]), MaskValue(v, masks[1]), MaskValue(v, masks[2]));
        }
      }
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// 24 bits per pixel when the picture is opaque, else 32 with its alpha.
bool EncodeBmp(cairo_surface_t* s, std::vector<std::uint8_t>& out) {
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  bool opaque = true;
  // The break leaves only the inner loop; the opaque test in the outer condition then stops the
  // scan.
  for (int y = 0; opaque && y < height; ++y) {
    const std::uint32_t* row = Row(s, y);
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) != 255) {
        opaque = false;
        break;
      }
    }
  }
  const int bpp = opaque ? 24 : 32;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  const std::size_t size = 54 + stride * height;
  // Zero filling supplies the row padding and the header fields not set below, among them
  // compression 0, meaning plain pixels.
  std::vector<std::uint8_t> bytes(size, 0);
  auto put16 = [&](std::size_t p, std::uint32_t v) {
    bytes[p] = static_cast<std::uint8_t>(v);
    bytes[p + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // A positive height announces rows stored from the bottom up, which is why the loop below
  // fetches surface row height - 1 - y for file row y.
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, static_cast<std::uint32_t>(bpp));
  put32(34, static_cast<std::uint32_t>(stride * height));
  put32(38, 3780);  // 96 dpi in pixels per metre
  put32(42, 3780);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = Row(s, height - 1 - y);
    std::uint8_t* dst = bytes.data() + 54 + stride * y;
    for (int x = 0; x < width; ++x) {
      const Rgba c = Straight(row[x]);
      std::uint8_t* p = dst + (bpp / 8) * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      if (bpp == 32) p[3] = c.a;
    }
  }
  out = std::move(bytes);
  return true;
}

}  // namespace

// The caller owns the returned surface and must destroy it with cairo_surface_destroy. If a
// decoder throws, SurfacePtr has already cleaned up.
_cairo_surface* Decode(std::span<const std::uint8_t> data) {
  SurfacePtr s;
  switch (TImageUtils::GetImageType(data)) {
    case TXlsImgType::Png:
      s = DecodePng(data);
      break;
    case TXlsImgType::Jpeg:
      s = DecodeJpeg(data);
      break;
    case TXlsImgType::Gif:
      s = DecodeGif(data);
      break;
    case TXlsImgType::Tiff:
      s = DecodeTiff(data);
      break;
    case TXlsImgType::Bmp:
      s = DecodeBmp(data);
      break;
    default:
      Invalid(u"The picture is in a format that cannot be read");
  }
  return s.release();
}

// Except for PNG, which cairo writes itself, the writers read pixels as 32-bit ARGB words, so
// surface must be an image surface in that format. It stays the caller's.
bool Encode(_cairo_surface* surface, TImageType type, std::vector<std::uint8_t>& out) {
  out.clear();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  // Writers fill this local buffer, so a PNG that fails halfway leaves out empty, not partly
  // written.
  std::vector<std::uint8_t> bytes;
  bool ok = false;
  switch (type) {
    case TImageType::Png:
      ok = EncodePng(surface, bytes);
      break;
    case TImageType::Jpeg:
      ok = EncodeJpeg(surface, bytes);
      break;
    case TImageType::Bmp:
      ok = EncodeBmp(surface, bytes);
      break;
    case TImageType::Tiff:
      ok = EncodeTiff(surface, bytes);
      break;
    case TImageType::Gif:
      ok = EncodeGif(surface, bytes);
      break;
    default:
      ok = false;
      break;
  }
  if (ok) out = std::move(bytes);
  return ok;
}

}  // namespace tabulon::image_codecs
