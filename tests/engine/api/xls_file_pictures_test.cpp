// Pictures through the workbook object: a picture record written as a file agrees with what the
// Open XML media writer gets from the store for the same entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/compressor.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/xlsx/xlsx_picture_store.h"
#include "platform/rtl/stream.h"

using namespace tabulon;

namespace {

// Writes the three fields in little-endian order, two bytes, two bytes and four. For the Png
// record below, 0x6E00, 0xF01E and a size of 81 give 00 6E 1E F0 51 00 00 00.
std::vector<std::uint8_t> Header8(std::uint16_t pre, std::uint16_t id, std::size_t size) {
  return {static_cast<std::uint8_t>(pre),        static_cast<std::uint8_t>(pre >> 8),
          static_cast<std::uint8_t>(id),         static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(size),       static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
}

// A picture record (header, id, tag or metafile header, picture) for each kind.
std::vector<std::uint8_t> PictureRecord(TXlsImgType kind) {
  std::vector<std::uint8_t> body(16, 0x5A);
  std::uint16_t id = 0, instance = 0;
  std::vector<std::uint8_t> picture(64);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 3);
  if (kind == TXlsImgType::Emf || kind == TXlsImgType::Wmf) {
    rtl::TMemoryStream z;
    TCompressor().Deflate(picture, 0, z);
    std::vector<std::uint8_t> h(34, 0);
    h[0] = 64;
    h[12] = 100;
    h[16] = 50;
    // The compressed length goes into a single byte, which holds it as long as it stays below 256.
    // A much larger test picture would need the following bytes too.
    h[28] = static_cast<std::uint8_t>(z.Bytes().size());
    h[33] = 0xFE;
    body.insert(body.end(), h.begin(), h.end());
    body.insert(body.end(), z.Bytes().begin(), z.Bytes().end());
    id = kind == TXlsImgType::Emf ? 0xF01A : 0xF01B;
    instance = kind == TXlsImgType::Emf ? 0x3D4 : 0x216;
  } else {
    body.push_back(0xFF);
    if (kind == TXlsImgType::Bmp) {
      // Replaces two bytes of the pattern, 0 and 42, with values a Windows bitmap header has at
      // these offsets: its own size of 40 and a colour depth of 24 bits.
      picture[0] = 40;
      picture[14] = 24;
    }
    body.insert(body.end(), picture.begin(), picture.end());
    id = kind == TXlsImgType::Jpeg ? 0xF01D : (kind == TXlsImgType::Png ? 0xF01E : 0xF01F);
    instance = kind == TXlsImgType::Jpeg ? 0x46A : (kind == TXlsImgType::Png ? 0x6E0 : 0x7A8);
  }
  // The shift leaves the low four bits of the first field zero, and the size counts the body
  // without these eight header bytes.
  std::vector<std::uint8_t> out = Header8(static_cast<std::uint16_t>(instance << 4), id, body.size());
  const std::size_t at = out.size();
  out.resize(at + body.size());
  std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

}  // namespace

// Sends the same record down two paths, directly to a stream and through a store entry read by the
// media writer's picture store, and expects identical bytes. Comparing the two avoids spelling out
// the expected file for each kind.
TEST(XlsFilePictures, SaveGraphicToStreamAgreesWithTheMediaStore) {
  // Indexed by kind, so its five entries have to keep the order of the values 0 to 4.
  const std::uint8_t windowsType[] = {2, 3, 5, 6, 7};
  for (std::int32_t kind = 0; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<std::uint8_t> record = PictureRecord(static_cast<TXlsImgType>(kind));
    TXlsFile xls;
    rtl::TMemoryStream direct;
    xls.SaveGraphicToStream(record, kind, direct);
    EXPECT_FALSE(direct.Bytes().empty());

    TEscherDwgGroupCache group;
    TEscherBStoreRecord store(TEscherRecordHeader{0x001F, 0xF001, 0}, &group, nullptr, nullptr);
    std::vector<std::uint8_t> header(36, 0);
    header[0] = windowsType[kind];
    header[24] = 1;  // one reference
    auto entry = std::make_unique<TEscherBSERecord>(
        TEscherRecordHeader{0x0002, 0xF007, static_cast<std::uint32_t>(36 + record.size())}, &group, nullptr,
        nullptr);
    // The record is split after its eight header bytes, since the entry takes header and body
    // separately.
    entry->CopyFromData(header, std::span(record).first(8), std::span(record).subspan(8));
    store.AddOrFind(std::move(entry));
    const TBStorePictureStore media(&store);
    ASSERT_EQ(media.Count(), 1);
    EXPECT_EQ(media.References(0), 1);
    EXPECT_EQ(media.PictureData(0), std::vector<std::uint8_t>(direct.Bytes().begin(), direct.Bytes().end()));
    EXPECT_FALSE(media.ContentType(0).empty());
  }
  TXlsFile xls;
  rtl::TMemoryStream out;
  // The record itself is a proper Png one; it is the kind 9, outside 0 to 4, that must raise the
  // range error.
  EXPECT_THROW(xls.SaveGraphicToStream(PictureRecord(TXlsImgType::Png), 9, out), rtl::ERangeError);
  EXPECT_EQ(TBStorePictureStore(nullptr).Count(), 0);
}
