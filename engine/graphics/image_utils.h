#pragma once
// Questions the drawing layer asks about picture bytes (format by signature, 32-bit bitmaps, the
// EXIF orientation of a JPEG) and the conversions between bare bitmaps, BMP files and PNG.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStream;
}

namespace tabulon {

// Picture formats of the workbook files.
enum class TXlsImgType : std::int32_t {
  Emf = 0,
  Wmf = 1,
  Jpeg = 2,
  Png = 3,
  Bmp = 4,
  Pict = 5,
  Tiff = 6,
  Gif = 7,
  Unknown = 8,
};

// "image/png" and so on, the content type a package gives the picture; the unknown type raises
// adapter error 4.
std::u16string GetContentType(TXlsImgType imageType);
// The image type of one of those content types; the unknown type for any other.
TXlsImgType GetImageTypeOfContentType(std::u16string_view contentType);

// The EXIF orientation tag value minus one.
enum class TJpegOrientation : std::int32_t {
  Normal = 0,
  MirrorHorizontal = 1,
  Rotate180 = 2,
  MirrorVertical = 3,
  Transpose = 4,
  Rotate90 = 5,
  Transverse = 6,
  Rotate270 = 7,
};

struct TImageUtils {
  using Bytes = std::span<const std::uint8_t>;

  // True when the bytes at offset equal the signature and the data goes on beyond it.
  static bool CompareHeader(Bytes data, Bytes signature, std::int64_t offset);
  static TXlsImgType GetImageType(Bytes data, std::int64_t offset);
  static TXlsImgType GetImageType(Bytes data) { return GetImageType(data, 0); }
  // Tests up to 256 bytes from the stream's position and puts the position back.
  static TXlsImgType GetImageType(rtl::TStream& stream);

  // A BMP file or a bare bitmap at offset with more than 24 bits per pixel.
  static bool Is32BitBitmap(Bytes data, std::int64_t offset);
  // The low half of the bitmap header's size field.
  static std::int32_t CalcBitOfs(Bytes data, std::int64_t headerOffset);
  static std::int32_t CalcBitsPerPixel(Bytes data, std::int64_t headerOffset);

  // A BMP file from the bare bitmap starting at offset.
  static std::vector<std::uint8_t> DibToBmp(Bytes dib, std::int64_t offset);
  // Writes the bitmap of a BMP file with a 12-byte core header; false (nothing written) when the
  // header cannot be turned into one.
  static bool BmpToDibCoreHeader(Bytes bmp, rtl::TStream& stream);

  // Decodes with the platform image and encodes as PNG; type becomes what was written (Unknown
  // and no bytes when the picture cannot be decoded or encoded).
  static std::vector<std::uint8_t> ImgConvert(Bytes data, TXlsImgType& type);
  // Turns formats a workbook cannot hold into PNG; raises core error 47 when that fails.
  static void CheckImgValid(std::vector<std::uint8_t>& data, TXlsImgType& type, bool only32BitBmp);

  static TJpegOrientation GetJPEGOrientation(Bytes data);
  // From the TIFF header at p; every read is checked against the data's length.
  static TJpegOrientation ReadExifOrientation(Bytes data, std::int64_t p);
  static TJpegOrientation GetJPEGOrientationFromExif(Bytes data, std::int64_t p, std::uint32_t count,
                                                     bool bigEndian);
  static TJpegOrientation JpegOrientationFromInt(std::int32_t value);
};

}  // namespace tabulon
