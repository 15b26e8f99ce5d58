/*
 * Checks a background picture record from both sides: read from binary pieces, and built from
 * image bytes for Open XML. Helpers make a bitmap body, cut it into a record with a chain, and
 * split saved output back into ids, sizes and bodies, so a picture can be followed through a full
 * round trip. Malformed piece layouts fail the load, while a picture with bad contents loads as
 * damaged, is reported once and saves as nothing. The fixture supplies the graphics platform and
 * collects those reports.
 */
#include "engine/records/bg_pic_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/graphics/image_utils.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/graphics/platform_factory_scope.h"
#include "tests/engine/records/support/record_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using testing::Bytes;

// Stores the low byte first; the buffer must already reach past p + 1, as nothing here grows it.
void Put16(Bytes& d, std::size_t p, std::uint32_t v) {
  d[p] = static_cast<std::uint8_t>(v);
  d[p + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& d, std::size_t p, std::uint32_t v) {
  Put16(d, p, v & 0xFFFF);
  Put16(d, p + 2, v >> 16);
}
// The top byte is widened to unsigned before the shift, because shifting an int by 24 could run
// into its sign bit.
std::uint32_t U32(const Bytes& d, std::size_t p) {
  return d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24);
}

// BGPIC image data: the 8-byte header and a 24-bit core-header bitmap of width x height.
Bytes BgPicData(std::uint16_t width, std::uint16_t height) {
  // Rows of three bytes per pixel are padded to a multiple of 4: width 5 gives 15 and then 16,
  // while width 36 gives 108 and needs no padding.
  const std::size_t rows = (width * 3 + 3) / 4 * 4 * static_cast<std::size_t>(height);
  Bytes d(8 + 12 + rows);
  Put16(d, 0, 9);
  Put16(d, 2, 1);
  // The size field leaves out the 8 bytes of the header it stands in.
  Put32(d, 4, static_cast<std::uint32_t>(d.size() - 8));
  Put32(d, 8, 12);
  Put16(d, 12, width);
  Put16(d, 14, height);
  Put16(d, 16, 1);
  Put16(d, 18, 24);
  // Neighbouring bytes differ, so a piece that is lost, repeated or shifted shows up when bodies
  // are compared.
  for (std::size_t i = 20; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7);
  return d;
}

// The record as a binary reader makes it: the data cut into pieces of the given sizes.
std::unique_ptr<TBgPicRecord> Read(const Bytes& data, std::vector<std::size_t> pieces) {
  std::unique_ptr<TContinueRecord> chain;
  TContinueRecord* last = nullptr;
  // The first size is the record's own body and the others become chained pieces, so the sizes
  // should add up to the length of the data.
  std::size_t at = pieces[0];
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto piece =
        std::make_unique<TContinueRecord>(0x3C, Bytes(data.begin() + at, data.begin() + at + pieces[i]));
    at += pieces[i];
    // The plain pointer is taken before the move, since the next round needs it to append behind
    // this piece.
    TContinueRecord* raw = piece.get();
    if (last == nullptr) {
      chain = std::move(piece);
    } else {
      last->AddContinue(std::move(piece));
    }
    last = raw;
  }
  // The chain is only lent: it is freed when this function returns, so the record must have taken
  // what it needs by the end of its constructor.
  return std::make_unique<TBgPicRecord>(0xE9, std::span<const std::uint8_t>(data.data(), pieces[0]),
                                        chain.get());
}

struct TSavedPieces {
  std::vector<std::uint16_t> ids;
  std::vector<std::size_t> sizes;
  Bytes bodies;
};
TSavedPieces SavePieces(const TBaseRecord& rec) {
  MemOle2 out;
  TSaveData sd;
  rec.SaveToStream(out, sd, 0);
  const Bytes bytes = out.GetBytes();
  TSavedPieces s;
  // Steps from header to header: two bytes of id, two of length, then the body. A record that
  // saves nothing gives three empty lists.
  for (std::size_t p = 0; p < bytes.size();) {
    s.ids.push_back(static_cast<std::uint16_t>(bytes[p] | (bytes[p + 1] << 8)));
    const std::size_t n = bytes[p + 2] | (bytes[p + 3] << 8);
    s.sizes.push_back(n);
    s.bodies.insert(s.bodies.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                    bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + n));
    p += 4 + n;
  }
  return s;
}

class TBgPicRecordTest : public ::testing::Test {
 protected:
  // Declared before the handler that fills it, so it is built earlier and destroyed later than the
  // handler that uses it.
  std::vector<std::u16string> reports;
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& info) {
    if (info.ErrorKind() == kRecoveryDroppedPicture) reports.push_back(info.Message());
  }};
  testing::TPlatformFactoryScope scope;
};

TEST_F(TBgPicRecordTest, ABinaryPictureIsSavedAsReadSplitAt8220And8212) {
  const Bytes data = BgPicData(36, 185);  // 8 + 12 + 108 x 185 = 20,000 bytes
  ASSERT_EQ(data.size(), 20000u);
  // The pieces read are 8224, 8224 and 3552 bytes, but saving cuts the joined data afresh into
  // 8220, 8212 and 3568. Both add up to 20,000.
  auto rec = Read(data, {8224, 8224, 3552});
  EXPECT_TRUE(rec->FromBiff());
  EXPECT_EQ(rec->ImageType(), TXlsImgType::Bmp);
  EXPECT_EQ(rec->FilledSize(), 20000);
  EXPECT_EQ(rec->Get_GetId(), 0xE9);
  EXPECT_FALSE(rec->Damaged());
  EXPECT_EQ(rec->TotalSizeNoHeaders(), 20000);
  // Three headers of 4 bytes come on top of the 20,000.
  EXPECT_EQ(rec->TotalSize(), 20012);
  const TSavedPieces s = SavePieces(*rec);
  EXPECT_EQ(s.ids, (std::vector<std::uint16_t>{0xE9, 0x3C, 0x3C}));
  EXPECT_EQ(s.sizes, (std::vector<std::size_t>{8220, 8212, 3568}));
  EXPECT_EQ(s.bodies, data);
  EXPECT_TRUE(reports.empty());

  // A copy has its own bytes; a memberwise clone shares them.
  auto copy = TBaseRecord::Clone(rec.get(), nullptr);
  EXPECT_EQ(SavePieces(*copy).bodies, data);
  auto& copied = dynamic_cast<TBgPicRecord&>(*copy);
  EXPECT_NE(&copied.PictureData(), &rec->PictureData());
  auto clone = rec->MemberwiseClone();
  EXPECT_EQ(&dynamic_cast<TBgPicRecord&>(*clone).PictureData(), &rec->PictureData());
}

TEST_F(TBgPicRecordTest, PiecesBeyondTheAnnouncedSizeOrAShortFirstPieceFailTheLoad) {
  Bytes data = BgPicData(4, 4);
  Bytes longer = data;
  longer.push_back(0);
  // The first case has one byte more than the size field announces; the second has a first piece
  // of 7 bytes, too short for the 8-byte header.
  for (const auto& attempt : {std::make_pair(longer, std::vector<std::size_t>{20, longer.size() - 20}),
                              std::make_pair(data, std::vector<std::size_t>{7, data.size() - 7})}) {
    try {
      Read(attempt.first, attempt.second);
      FAIL();
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 4);
    }
  }
}

TEST_F(TBgPicRecordTest, ShortOrUnreadablePicturesAreReportedAndLeftOutOfABinarySave) {
  Bytes huge = BgPicData(4, 4);
  Put32(huge, 4, 0x7FFFFFF0);  // a size field far beyond the bytes that follow
  // The first word must be 9 for the data to count as a bitmap.
  Bytes notBitmap = BgPicData(4, 4);
  Put16(notBitmap, 0, 2);
  Bytes cut = BgPicData(4, 4);
  Put16(cut, 14, 400);  // more rows than the bytes hold
  for (const Bytes& data : {huge, notBitmap, cut}) {
    reports.clear();
    // The data goes in as one piece, so only its contents are at fault; the record is still
    // created, unlike in the previous test.
    auto rec = Read(data, {data.size()});
    EXPECT_TRUE(rec->Damaged());
    EXPECT_EQ(rec->PictureData().size(), data.size());  // nothing allocated beyond the bytes read
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"left out when the file is saved in the binary format"), std::u16string::npos);
    // A damaged picture counts as 0, without even a header, which keeps the size in step with the
    // empty save below.
    EXPECT_EQ(rec->TotalSize(), 0);
    EXPECT_TRUE(SavePieces(*rec).sizes.empty());
    EXPECT_TRUE(SavePieces(*TBaseRecord::Clone(rec.get(), nullptr)).sizes.empty());
  }
}

TEST_F(TBgPicRecordTest, APngBackgroundIsKeptForOpenXmlAndBecomesA24BitCoreBitmap) {
  // The width of 5 is chosen so that the bitmap rows need padding.
  const Bytes png = testing::MakePicture(5, 3, TUIColor::FromArgb(10, 20, 30), TImageType::Png);
  TBgPicRecord rec(TXlsImgType::Png, png);
  TXlsImgType type;
  Bytes data;
  rec.GetXlsxData(type, data);
  EXPECT_EQ(type, TXlsImgType::Png);
  EXPECT_EQ(data, png);

  Bytes bitmap;
  rec.ToBitmap(bitmap);
  ASSERT_GE(bitmap.size(), 20u);
  EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 4), (Bytes{0x09, 0x00, 0x01, 0x00}));
  EXPECT_EQ(U32(bitmap, 4), bitmap.size() - 8);
  EXPECT_EQ(U32(bitmap, 8), 12u);                 // core header
  EXPECT_EQ(bitmap[12] | (bitmap[13] << 8), 5);   // width
  EXPECT_EQ(bitmap[14] | (bitmap[15] << 8), 3);   // height
  EXPECT_EQ(bitmap[18] | (bitmap[19] << 8), 24);  // bits per pixel
  EXPECT_EQ(bitmap.size(), 8u + 12 + 16 * 3);     // rows of 15 bytes padded to 16
  // The 68 bytes fit in one piece, so a single 4-byte header is added.
  EXPECT_EQ(rec.TotalSize(), static_cast<std::int32_t>(bitmap.size()) + 4);

  // Read back as a binary picture, it converts to a PNG of the same size.
  auto back = Read(bitmap, {bitmap.size()});
  // The bitmap has no file header of its own, so it is converted for Open XML instead of being
  // handed over as it is.
  back->GetXlsxData(type, data);
  EXPECT_EQ(type, TXlsImgType::Png);
  auto image = testing::Decode(data);
  EXPECT_EQ(image->Get_Width(), 5);
  EXPECT_EQ(image->Get_Height(), 3);
}

TEST_F(TBgPicRecordTest, PicturesABinaryFileCannotHoldAreLeftOut) {
  // A 32-bit bitmap (it has transparency) stays 32-bit when saved as BMP again.
  const Bytes bmp32 = testing::MakePicture(2, 2, TUIColor::FromArgb(128, 10, 20, 30), TImageType::Bmp);
  TBgPicRecord transparent(TXlsImgType::Bmp, bmp32);
  EXPECT_EQ(transparent.TotalSize(), 0);
  EXPECT_TRUE(SavePieces(transparent).sizes.empty());

  TBgPicRecord junk(TXlsImgType::Png, Bytes{1, 2, 3});
  EXPECT_EQ(junk.TotalSize(), 0);
  TXlsImgType type;
  Bytes data;
  // Has the two signature letters of a bitmap file but no usable header, so the result is the
  // unknown type with no data.
  TBgPicRecord junkBmp(TXlsImgType::Bmp, Bytes{'B', 'M', 0, 0});
  junkBmp.GetXlsxData(type, data);
  EXPECT_EQ(type, TXlsImgType::Unknown);
  EXPECT_TRUE(data.empty());
}

TEST(TBgPicRecord, HeaderBytes) {
  rtl::TMemoryStream s;
  // Four different bytes in the size make the order visible: 0x01020304 is written as 04 03 02 01.
  TBgPicRecord::WriteBkHeader(s, 0x01020304);
  EXPECT_EQ(std::vector<std::uint8_t>(s.Bytes().begin(), s.Bytes().end()),
            (Bytes{0x09, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

}  // namespace
}  // namespace tabulon
