/*
 * Recognises picture formats by their byte signatures, reads a few header fields by hand, and
 * rewrites pictures a workbook cannot take. CheckImgValid decides from the type, and for bitmaps
 * from the bit depth, whether ImgConvert must decode the bytes and write PNG. GetJPEGOrientation
 * walks the JPEG segments to the EXIF block and hands its TIFF header to ReadExifOrientation; a
 * marker, length or tag that does not fit ends the walk with Normal. Nothing is kept between
 * calls, and offsets count from the start of the span passed in.
 */
#include "engine/graphics/image_utils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/core_errors.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/graphics/graphics_factory.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

using ImageBytes = TImageUtils::Bytes;

// Reads past the end give 0: these helpers look at bytes of unknown origin.
std::uint32_t ImageU16(ImageBytes d, std::int64_t pos) {
  if (pos < 0 || pos + 2 > static_cast<std::int64_t>(d.size())) return 0;
  return d[pos] | (d[pos + 1] << 8);
}
std::uint32_t ImageU32(ImageBytes d, std::int64_t pos) {
  if (pos < 0 || pos + 4 > static_cast<std::int64_t>(d.size())) return 0;
  // The top byte is cast before the shift because a uint8_t promotes to int, and 0x80 or more
  // shifted by 24 would run into the sign bit.
  return d[pos] | (d[pos + 1] << 8) | (d[pos + 2] << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}
std::int32_t I32(ImageBytes d, std::int64_t pos) { return static_cast<std::int32_t>(ImageU32(d, pos)); }

void PutU32(std::vector<std::uint8_t>& d, std::size_t pos, std::uint32_t v) {
  // Low byte first: 1078 (0x436) becomes 36 04 00 00. Four bytes must exist from pos on, as the
  // length is not tested here.
  for (int i = 0; i < 4; ++i) d[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool At(ImageBytes data, std::initializer_list<std::uint8_t> sig, std::int64_t offset) {
  return TImageUtils::CompareHeader(data, ImageBytes(sig.begin(), sig.size()), offset);
}

// The TIFF reads of the EXIF walk, in the byte order of the header.
std::uint32_t Read16(ImageBytes d, std::int64_t& p, bool bigEndian) {
  // Unlike ImageU16 this has no length test, so the caller compares p with the size first. p moves
  // past the value, which is how the walk steps from field to field. The bytes 00 2A in big-endian
  // order and 2A 00 in little-endian order both give 42.
  const std::uint32_t v = bigEndian ? (d[p] << 8) | d[p + 1] : d[p] | (d[p + 1] << 8);
  p += 2;
  return v;
}
std::uint32_t ReadU32(ImageBytes d, std::int64_t& p, bool bigEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t b = d[p + i];
    v |= bigEndian ? b << (8 * (3 - i)) : b << (8 * i);
  }
  p += 4;
  return v;
}

// By image type: EMF, WMF, JPEG, PNG, BMP, PICT, TIFF, GIF.
constexpr std::array<const char16_t*, 8> kImageContentTypes = {u"image/x-emf", u"image/x-wmf", u"image/jpeg",
                                                               u"image/png",   u"image/bmp",   u"image/pict",
                                                               u"image/tiff",  u"image/gif"};

}  // namespace

bool TImageUtils::CompareHeader(ImageBytes data, ImageBytes signature, std::int64_t offset) {
  if (data.empty() || offset < 0) return false;
  const auto size = static_cast<std::int64_t>(data.size());
  // The comparison is strict: with the eight-byte PNG signature at least nine bytes are needed.
  if (size - offset <= static_cast<std::int64_t>(signature.size())) return false;
  return std::equal(signature.begin(), signature.end(), data.begin() + offset);
}

TXlsImgType TImageUtils::GetImageType(ImageBytes data, std::int64_t offset) {
  // The EMF mark is not at the start but 40 bytes into the header, so at least 45 bytes must
  // follow offset.
  if (At(data, {0x20, 0x45, 0x4D, 0x46}, offset + 40)) return TXlsImgType::Emf;
  if (At(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, offset)) return TXlsImgType::Png;
  if (At(data, {0xFF, 0xD8, 0xFF}, offset)) return TXlsImgType::Jpeg;
  if (At(data, {0xD7, 0xCD, 0xC6, 0x9A}, offset)) return TXlsImgType::Wmf;
  if (At(data, {0x42, 0x4D}, offset)) return TXlsImgType::Bmp;
  if (At(data, {0x4D, 0x4D, 0x00, 0x2A}, offset) || At(data, {0x49, 0x49, 0x2A, 0x00}, offset))
    return TXlsImgType::Tiff;
  if (At(data, {0x47, 0x49, 0x46}, offset)) return TXlsImgType::Gif;
  return TXlsImgType::Unknown;
}

TXlsImgType TImageUtils::GetImageType(rtl::TStream& stream) {
  const std::int64_t pos = stream.Position();
  // Sized by the whole stream, not by what is left after pos. Read may return less than asked for,
  // hence the loop; when the stream ends early the tail of the buffer stays zero.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(stream.Size(), 0, 256)));
  std::int32_t done = 0;
  while (done < static_cast<std::int32_t>(buffer.size())) {
    const std::int32_t n = stream.Read(buffer.data() + done, static_cast<std::int32_t>(buffer.size()) - done);
    if (n <= 0) break;
    done += n;
  }
  stream.SetPosition(pos);
  return GetImageType(buffer);
}

std::int32_t TImageUtils::CalcBitOfs(ImageBytes data, std::int64_t headerOffset) {
  return static_cast<std::int32_t>(ImageU16(data, headerOffset));
}

std::int32_t TImageUtils::CalcBitsPerPixel(ImageBytes data, std::int64_t headerOffset) {
  // A size of 12 marks the core header, whose two-byte width and height put the bit count at 10.
  // Longer headers use four bytes for each and have it at 14.
  if (CalcBitOfs(data, headerOffset) <= 12)
    return static_cast<std::int32_t>(ImageU16(data, headerOffset + 10));
  return static_cast<std::int32_t>(ImageU16(data, headerOffset + 14));
}

bool TImageUtils::Is32BitBitmap(ImageBytes data, std::int64_t offset) {
  const bool isFile = ImageU16(data, offset) == 0x4D42;  // "BM"
  // A BMP file has 14 bytes in front of the bitmap header; a bare bitmap starts with that header.
  return CalcBitsPerPixel(data, isFile ? offset + 14 : offset) > 24;
}

std::vector<std::uint8_t> TImageUtils::DibToBmp(ImageBytes dib, std::int64_t offset) {
  const auto size = static_cast<std::int64_t>(dib.size());
  // An offset past the end is pulled back to it, and the result is then just the 14-byte file
  // header.
  offset = std::clamp<std::int64_t>(offset, 0, size);
  std::vector<std::uint8_t> result(static_cast<std::size_t>(size - offset) + 14);
  std::copy(dib.begin() + offset, dib.end(), result.begin() + 14);
  result[0] = 'B';
  result[1] = 'M';
  PutU32(result, 2, static_cast<std::uint32_t>(result.size()));
  const std::uint32_t headerSize = ImageU32(dib, offset);
  const std::int32_t bpp = CalcBitsPerPixel(dib, offset);
  std::uint32_t colors = 0;
  if (bpp == 1 || bpp == 4 || bpp == 8) colors = 1u << bpp;
  const std::uint32_t entry = headerSize <= 12 ? 3 : 4;
  // Where the pixels start: an 8-bit bitmap with a 40-byte header gives 40 + 14 + 256 * 4 = 1078,
  // a 24-bit one 54. Palette entries take three bytes after a core header and four after the
  // others.
  PutU32(result, 10, headerSize + 14 + colors * entry);
  return result;
}

bool TImageUtils::BmpToDibCoreHeader(ImageBytes bmp, rtl::TStream& stream) {
  const std::int64_t size = static_cast<std::int64_t>(bmp.size());
  const std::uint32_t headerSize = ImageU32(bmp, 14);
  if (size < 18 || headerSize < 12) return false;
  if (headerSize == 12) {
    stream.Write(bmp.data() + 14, static_cast<std::int32_t>(size - 14));
    return true;
  }
  // Read as signed so that a negative height, the mark of a top-down bitmap, is seen and refused.
  // The core header has 16 bits for each dimension: 300 (0x012C) is stored as 2C 01.
  const std::int32_t width = I32(bmp, 18);
  const std::int32_t height = I32(bmp, 22);
  // A header that claims more bytes than the file has is not a bitmap we can rewrite.
  if (width < 0 || height < 0 || width >= 32767 || height >= 32767 || 14 + headerSize > size) return false;
  std::uint8_t core[12] = {0x0C, 0, 0, 0};
  core[4] = static_cast<std::uint8_t>(width);
  core[5] = static_cast<std::uint8_t>(width >> 8);
  core[6] = static_cast<std::uint8_t>(height);
  core[7] = static_cast<std::uint8_t>(height >> 8);
  // Planes and bit count are neighbouring two-byte fields in both headers, so they are copied
  // together.
  std::memcpy(core + 8, bmp.data() + 26, 4);
  stream.Write(core, 12);
  const std::int64_t rest = 14 + headerSize;
  if (rest < size) stream.Write(bmp.data() + rest, static_cast<std::int32_t>(size - rest));
  return true;
}

std::vector<std::uint8_t> TImageUtils::ImgConvert(ImageBytes data, TXlsImgType& type) {
  // Without a graphics binding nothing can be converted; that error is the caller's to see.
  TGraphicsFactory::GraphicsFactory();
  std::unique_ptr<TUIImage> image;
  rtl::TMemoryStream in;
  in.Write(data.data(), static_cast<std::int32_t>(data.size()));
  in.SetPosition(0);
  try {
    image = TUIImage::FromStream(in);
  } catch (const EInvalidGraphic&) {
    // Just EInvalidGraphic is turned into the Unknown type; other exceptions pass on to the
    // caller.
    type = TXlsImgType::Unknown;
    return {};
  }
  rtl::TMemoryStream out;
  const TImageType written = image->Save(out, TImageType::Png);
  if (written == TImageType::None) {
    type = TXlsImgType::Unknown;
    return {};
  }
  // The cast needs TImageType to number its formats as TXlsImgType does.
  type = static_cast<TXlsImgType>(written);
  return {out.Bytes().begin(), out.Bytes().end()};
}

void TImageUtils::CheckImgValid(std::vector<std::uint8_t>& data, TXlsImgType& type, bool only32BitBmp) {
  bool convert = type == TXlsImgType::Gif || type == TXlsImgType::Tiff || type == TXlsImgType::Unknown;
  // With only32BitBmp set, a 24-bit bitmap is kept and a 32-bit one converted; without it each
  // bitmap is converted.
  if (type == TXlsImgType::Bmp) convert = !only32BitBmp || Is32BitBitmap(data, 0);
  // ImgConvert returns a new vector, so its view of data ends before data is replaced. After a
  // failed conversion data is empty when the exception is raised.
  if (convert) data = ImgConvert(data, type);
  if (type == TXlsImgType::Unknown || type == TXlsImgType::Gif || type == TXlsImgType::Tiff)
    TTbnMessages::ThrowException(TbnErr{47});
}

TJpegOrientation TImageUtils::GetJPEGOrientation(ImageBytes data) {
  if (!At(data, {0xFF, 0xD8, 0xFF}, 0)) return TJpegOrientation::Normal;
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t pos = 2;
  // A truncated file ends the walk with the normal orientation rather than a read past its end.
  while (pos + 1 < size && data[pos] == 0xFF) {
    ++pos;
    const std::uint8_t m = data[pos];
    // Application segments have markers from E0 up; a lower marker means tables or image data have
    // begun, so the search ends.
    if (m < 0xE0) return TJpegOrientation::Normal;
    // From the marker byte at pos, the length takes the next two bytes, the Exif mark starts at
    // pos + 3 and the TIFF header at pos + 9.
    if (m == 0xE1 && At(data, {'E', 'x', 'i', 'f', 0, 0}, pos + 3)) return ReadExifOrientation(data, pos + 9);
    if (pos + 2 >= size) return TJpegOrientation::Normal;
    // The length is big-endian and includes its own two bytes: with the marker byte at 3, a length
    // of 16 leads to 3 + 1 + 16 = 20, the next FF.
    pos = pos + 1 + ((data[pos + 1] << 8) | data[pos + 2]);
  }
  return TJpegOrientation::Normal;
}

TJpegOrientation TImageUtils::ReadExifOrientation(ImageBytes data, std::int64_t p) {
  const auto size = static_cast<std::int64_t>(data.size());
  if (size <= p + 8) return TJpegOrientation::Normal;
  const std::int64_t start = p;
  bool bigEndian;
  if (data[p] == 'M' && data[p + 1] == 'M') {
    bigEndian = true;
  } else if (data[p] == 'I' && data[p + 1] == 'I') {
    bigEndian = false;
  } else {
    return TJpegOrientation::Normal;
  }
  p += 2;
  if (Read16(data, p, bigEndian) != 42) return TJpegOrientation::Normal;
  // TIFF offsets count from the TIFF header, not from the start of the file. The common value 8
  // points just behind that header.
  p = start + ReadU32(data, p, bigEndian);
  if (size <= p + 4) return TJpegOrientation::Normal;
  const std::uint32_t count = Read16(data, p, bigEndian);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A directory entry takes 12 bytes: tag 2, type 2, count 4, value 4. After the tag, ten more
    // lead to the next entry.
    if (size <= p + 12) return TJpegOrientation::Normal;
    const std::uint32_t tag = Read16(data, p, bigEndian);
    if (tag == 0x0112) {
      if (Read16(data, p, bigEndian) != 3) return TJpegOrientation::Normal;
      const std::uint32_t n = ReadU32(data, p, bigEndian);
      return GetJPEGOrientationFromExif(data, p, n, bigEndian);
    }
    p += 10;
  }
  return TJpegOrientation::Normal;
}

TJpegOrientation TImageUtils::GetJPEGOrientationFromExif(ImageBytes data, std::int64_t p, std::uint32_t count,
                                                         bool bigEndian) {
  // A single 16-bit value (type 3) sits in the first two bytes of the entry's value field, so p
  // already points at it.
  if (count != 1 || p + 2 > static_cast<std::int64_t>(data.size())) return TJpegOrientation::Normal;
  return JpegOrientationFromInt(static_cast<std::int32_t>(Read16(data, p, bigEndian)));
}

TJpegOrientation TImageUtils::JpegOrientationFromInt(std::int32_t value) {
  // A tag value of 6 becomes 5, Rotate90; 1 and values outside the range give Normal.
  if (value >= 2 && value <= 8) return static_cast<TJpegOrientation>(value - 1);
  return TJpegOrientation::Normal;
}

std::u16string GetContentType(TXlsImgType imageType) {
  const auto type = static_cast<std::int32_t>(imageType);
  // Unknown is 8, the length of the table, so it fails this test.
  if (type < 0 || type >= static_cast<std::int32_t>(kImageContentTypes.size()))
    XlsMessages::ThrowException(XlsErr{4});
  return kImageContentTypes[static_cast<std::size_t>(type)];
}

TXlsImgType GetImageTypeOfContentType(std::u16string_view contentType) {
  // The match is exact, so "image/jpg" gives Unknown. The index becomes the enum value, which ties
  // the table's order to TXlsImgType.
  for (std::size_t i = 0; i < kImageContentTypes.size(); ++i)
    if (contentType == kImageContentTypes[i]) return static_cast<TXlsImgType>(i);
  return TXlsImgType::Unknown;
}

}  // namespace tabulon
