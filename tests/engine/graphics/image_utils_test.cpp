/*
 * Checks the byte-level picture helpers: telling formats by signature, adding and removing bitmap
 * headers, reading the EXIF orientation of a JPEG, and converting pictures a workbook cannot hold.
 * Most inputs are built byte by byte by the small helpers here, so each expected offset can be
 * worked out from the header layout. The conversion tests at the end need a real platform factory,
 * because they decode and encode pictures.
 */
#include "engine/graphics/image_utils.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/stream.h"
#include "tests/engine/graphics/platform_factory_scope.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds at least one zero byte and never cuts: 8 bytes grow to 64, while a head of 64 would become
// 65. The extra byte matters because a signature with nothing after it is not recognised.
Bytes Padded(Bytes head, std::size_t size = 64) {
  head.resize(std::max(size, head.size() + 1), 0);
  return head;
}

TEST(TImageUtils, SignaturesInTestOrder) {
  Bytes emfLookingLikePng = Padded({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  // The bytes at 40 to 43 spell " EMF", the signature inside an EMF header. With a PNG signature
  // in front as well, the result shows that EMF is tested first.
  emfLookingLikePng[40] = 0x20, emfLookingLikePng[41] = 0x45, emfLookingLikePng[42] = 0x4D,
  emfLookingLikePng[43] = 0x46;
  struct Case {
    Bytes data;
    TXlsImgType type;
  };
  const Case cases[] = {
      {emfLookingLikePng, TXlsImgType::Emf},
      {Padded({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), TXlsImgType::Png},
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A},
       TXlsImgType::Unknown},  // nothing after the signature
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00}, TXlsImgType::Png},
      {Padded({0xFF, 0xD8, 0xFF}), TXlsImgType::Jpeg},
      {Padded({0xD7, 0xCD, 0xC6, 0x9A}), TXlsImgType::Wmf},
      {Padded({'B', 'M'}), TXlsImgType::Bmp},
      {Padded({'M', 'M', 0x00, 0x2A}), TXlsImgType::Tiff},
      {{0x49, 0x49, 0x2A, 0x00, 0x08}, TXlsImgType::Tiff},
      {Padded({'G', 'I', 'F', '8', '9', 'a'}), TXlsImgType::Gif},
      {Padded({0x00, 0x11, 0x02, 0xFF}), TXlsImgType::Unknown},  // a PICT file
      {{}, TXlsImgType::Unknown},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TImageUtils::GetImageType(cases[i].data), cases[i].type) << "case " << i;
}

TEST(TImageUtils, StreamIsTestedFromItsPositionAndLeftThere) {
  // Zeros come before offset 100, so a test that began at the start of the stream would find no
  // signature.
  Bytes data(300, 0);
  data[100] = 'G', data[101] = 'I', data[102] = 'F';
  rtl::TMemoryStream stream;
  stream.Write(data.data(), static_cast<std::int32_t>(data.size()));
  stream.SetPosition(100);
  EXPECT_EQ(TImageUtils::GetImageType(stream), TXlsImgType::Gif);
  // The caller goes on reading from where it stood, so the bytes looked at must not move the
  // position.
  EXPECT_EQ(stream.Position(), 100);
}

// A bare bitmap with a 40-byte header and the given colour depth.
Bytes Dib40(std::uint16_t bpp) {
  // The fields are little-endian and the values small, so the low byte is enough. Those left at 0
  // mean no compression and the default number of palette entries.
  Bytes d(40, 0);
  d[0] = 40;
  d[4] = 2;   // width
  d[8] = 2;   // height
  d[12] = 1;  // planes
  d[14] = static_cast<std::uint8_t>(bpp);
  return d;
}

std::uint32_t U32(const Bytes& d, std::size_t p) {
  // Reads little-endian. The top byte is widened to unsigned first, since shifting an int of 0x80
  // or more by 24 would run into the sign bit.
  return d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24);
}

TEST(TImageUtils, DibToBmpPixelOffsets) {
  struct Case {
    std::uint16_t bpp;
    std::uint32_t offset;
  };
  // The file header takes 14 bytes and the info header 40, so pixels start at 54 when there is no
  // palette. At 8 bits 256 entries of 4 bytes follow, 54 + 1024 = 1078; at 1 bit there are two
  // entries, hence 8 bytes.
  for (const Case c : {Case{8, 1078}, Case{24, 54}, Case{16, 54}, Case{1, 40 + 14 + 8}, Case{32, 54}}) {
    const Bytes bmp = TImageUtils::DibToBmp(Dib40(c.bpp), 0);
    // The input is a header alone, so the output is 14 + 40 bytes, even where the pixel offset
    // already counts a palette.
    ASSERT_EQ(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // Offset 2 holds the file size, 6 the reserved fields and 10 the start of the pixels.
    EXPECT_EQ(U32(bmp, 2), 54u);
    EXPECT_EQ(U32(bmp, 6), 0u);
    EXPECT_EQ(U32(bmp, 10), c.offset) << c.bpp;
  }
  Bytes core(12, 0);
  core[0] = 12, core[10] = 4;  // core header, 4 bits: 16 entries of 3 bytes
  EXPECT_EQ(U32(TImageUtils::DibToBmp(core, 0), 10), 12u + 14 + 48);
}

TEST(TImageUtils, ThirtyTwoBitBitmaps) {
  EXPECT_TRUE(TImageUtils::Is32BitBitmap(Dib40(32), 0));
  EXPECT_FALSE(TImageUtils::Is32BitBitmap(Dib40(24), 0));
  // The same question must be answered with and without the 14-byte file header in front, where
  // the bit depth sits 14 bytes further on.
  EXPECT_TRUE(TImageUtils::Is32BitBitmap(TImageUtils::DibToBmp(Dib40(32), 0), 0));
  EXPECT_FALSE(TImageUtils::Is32BitBitmap(TImageUtils::DibToBmp(Dib40(24), 0), 0));
}

TEST(TImageUtils, BmpToCoreHeader) {
  Bytes bmp = TImageUtils::DibToBmp(Dib40(24), 0);
  // A row of two 24-bit pixels has 6 bytes and is padded to 8, because bitmap rows end on a
  // multiple of four.
  bmp.insert(bmp.end(), {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0});  // 2 x 2 pixels
  rtl::TMemoryStream out;
  ASSERT_TRUE(TImageUtils::BmpToDibCoreHeader(bmp, out));
  // The 12-byte core header stores width and height in 16 bits each; the rows follow unchanged,
  // padding included.
  const Bytes expected = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0,  1,  2,
                          3,  0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()), expected);

  // Top-down and too wide: nothing written.
  for (std::size_t at : {22u, 18u}) {
    Bytes bad = bmp;
    if (at == 22) {
      // 0xFFFFFFFE in little-endian order, which is -2 as a signed number; a negative height marks
      // a bitmap stored from the top down.
      bad[22] = 0xFE, bad[23] = 0xFF, bad[24] = 0xFF, bad[25] = 0xFF;  // height -2
    } else {
      // 40,000 is 0x9C40, above 32,767, the largest signed 16-bit number.
      bad[18] = 0x40, bad[19] = 0x9C, bad[20] = 0, bad[21] = 0;  // width 40,000
    }
    rtl::TMemoryStream none;
    EXPECT_FALSE(TImageUtils::BmpToDibCoreHeader(bad, none));
    // A refusal must come before the first write, so that the caller's stream is not left with
    // half a header.
    EXPECT_EQ(none.Size(), 0);
  }
}

// A JPEG start, then the given segments, then an EXIF block whose orientation entry has the given
// type and value.
Bytes JpegWithExif(const std::vector<Bytes>& before, std::uint16_t type, std::uint16_t value,
                   bool bigEndian) {
  Bytes d = {0xFF, 0xD8};
  for (const Bytes& s : before) d.insert(d.end(), s.begin(), s.end());
  Bytes tiff;
  // Writes in the byte order under test; w32 builds on it and only has to choose which half goes
  // first.
  auto w16 = [&](std::uint16_t v) {
    if (bigEndian) {
      tiff.push_back(v >> 8), tiff.push_back(v & 0xFF);
    } else {
      tiff.push_back(v & 0xFF), tiff.push_back(v >> 8);
    }
  };
  auto w32 = [&](std::uint32_t v) {
    w16(static_cast<std::uint16_t>(bigEndian ? v >> 16 : v & 0xFFFF));
    w16(static_cast<std::uint16_t>(bigEndian ? v & 0xFFFF : v >> 16));
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  // 42 marks a TIFF header, and 8 is the offset of the first directory, which follows the header
  // directly.
  w16(42);
  w32(8);
  w16(2);  // two entries: another tag first
  // The reader has to step over this 12-byte entry to reach the orientation tag 0x0112.
  w16(0x010F), w16(2), w32(4), w32(0);
  // A 16-bit value sits at the start of the 4-byte value field in either byte order, so the filler
  // comes after it.
  w16(0x0112), w16(type), w32(1), w16(value), w16(0);
  w32(0);
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // A segment's length counts its own two bytes but not the marker. Here 10 + 38 bytes make 48, so
  // 46 is stored, high byte first whatever the byte order of the EXIF data.
  const std::size_t len = app1.size() - 2;
  app1[2] = static_cast<std::uint8_t>(len >> 8), app1[3] = static_cast<std::uint8_t>(len);
  d.insert(d.end(), app1.begin(), app1.end());
  d.insert(d.end(), {0xFF, 0xD9});
  return d;
}

TEST(TImageUtils, JpegOrientationTable) {
  const Bytes app0 = {0xFF, 0xE0, 0x00, 0x05, 'J', 'F', 'I'};
  const Bytes dqt = {0xFF, 0xDB, 0x00, 0x03, 0x00};
  // 0 and 9 lie outside the EXIF range 1 to 8 and must read as Normal, as 1 does. The others map
  // to the enumerator one lower.
  for (std::uint16_t exif = 0; exif <= 9; ++exif) {
    const auto expected =
        exif >= 2 && exif <= 8 ? static_cast<TJpegOrientation>(exif - 1) : TJpegOrientation::Normal;
    for (bool big : {false, true}) {
      EXPECT_EQ(TImageUtils::GetJPEGOrientation(JpegWithExif({}, 3, exif, big)), expected) << exif << big;
      EXPECT_EQ(TImageUtils::GetJPEGOrientation(JpegWithExif({app0}, 3, exif, big)), expected) << exif << big;
    }
  }
  // The loop compares with a cast number; this line ties the value 6 to the named enumerator.
  EXPECT_EQ(TImageUtils::GetJPEGOrientation(JpegWithExif({}, 3, 6, false)), TJpegOrientation::Rotate90);
  // EXIF after a table segment is not looked for; an orientation of type LONG is ignored.
  EXPECT_EQ(TImageUtils::GetJPEGOrientation(JpegWithExif({dqt}, 3, 6, false)), TJpegOrientation::Normal);
  EXPECT_EQ(TImageUtils::GetJPEGOrientation(JpegWithExif({}, 4, 6, false)), TJpegOrientation::Normal);
  // Cut anywhere, the walk stops at the end of the bytes.
  const Bytes full = JpegWithExif({app0}, 3, 6, true);
  // A cut before the orientation entry gives Normal and one after it may give the real answer.
  // Another value would mean that bytes past the end, or half an entry, were used.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const TJpegOrientation o = TImageUtils::GetJPEGOrientation(cut);
    EXPECT_TRUE(o == TJpegOrientation::Normal || o == TJpegOrientation::Rotate90) << n;
  }
}

class TImageUtilsConvert : public ::testing::Test {
 protected:
  // Decoding and encoding go through the installed graphics factory, so it has to be there before
  // a test body starts.
  testing::TPlatformFactoryScope scope;
};

TEST_F(TImageUtilsConvert, CheckImgValidConvertsWhatAWorkbookCannotHold) {
  const Bytes bmp24 = testing::MakePicture(3, 2, TUIColor::FromArgb(10, 20, 30), TImageType::Bmp);
  // The alpha of 128 is what makes the picture a 32-bit bitmap; the two checks below confirm that
  // before the table relies on it.
  const Bytes bmp32 = testing::MakePicture(3, 2, TUIColor::FromArgb(128, 10, 20, 30), TImageType::Bmp);
  ASSERT_FALSE(TImageUtils::Is32BitBitmap(bmp24, 0));
  ASSERT_TRUE(TImageUtils::Is32BitBitmap(bmp32, 0));
  struct Case {
    Bytes data;
    TXlsImgType type;
    bool only32;
    TXlsImgType after;
  };
  // With only32 set, a 24-bit bitmap stays as it is and a 32-bit one becomes PNG; without it the
  // 24-bit one is converted too. GIF and TIFF are converted even with only32 set.
  const Case cases[] = {
      {bmp24, TXlsImgType::Bmp, true, TXlsImgType::Bmp},
      {bmp32, TXlsImgType::Bmp, true, TXlsImgType::Png},
      {bmp24, TXlsImgType::Bmp, false, TXlsImgType::Png},
      {testing::MakePicture(3, 2, TUIColor::FromArgb(1, 2, 3), TImageType::Gif), TXlsImgType::Gif, true,
       TXlsImgType::Png},
      {testing::MakePicture(3, 2, TUIColor::FromArgb(1, 2, 3), TImageType::Tiff), TXlsImgType::Tiff, true,
       TXlsImgType::Png},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // CheckImgValid rewrites both arguments in place, so it is given copies.
    Bytes data = cases[i].data;
    TXlsImgType type = cases[i].type;
    TImageUtils::CheckImgValid(data, type, cases[i].only32);
    EXPECT_EQ(type, cases[i].after) << i;
    // The type reported must also be the one the new bytes carry.
    EXPECT_EQ(TImageUtils::GetImageType(data), cases[i].after) << i;
  }
  // The signature passes as GIF but no picture follows, so the conversion fails and has to raise
  // instead of storing the bytes.
  Bytes junk = Padded({'G', 'I', 'F', '8', '9', 'a'});
  TXlsImgType type = TXlsImgType::Gif;
  try {
    TImageUtils::CheckImgValid(junk, type, true);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 47);
    EXPECT_EQ(e.Message(), u"Image is invalid.");
  }
}

// Unlike CheckImgValid, ImgConvert does not raise: it returns no bytes and sets the type to
// Unknown, and the caller has to look.
TEST_F(TImageUtilsConvert, ImgConvertOfUndecodableBytesGivesNothing) {
  TXlsImgType type = TXlsImgType::Bmp;
  EXPECT_TRUE(TImageUtils::ImgConvert(Padded({'B', 'M'}), type).empty());
  EXPECT_EQ(type, TXlsImgType::Unknown);
}

}  // namespace
}  // namespace tabulon
