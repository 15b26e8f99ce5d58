// The picture records of the older binary formats: the old OBJ layout and anchor, and the IMDATA
// record's picture stream and the image it gives.
#include "engine/drawing/old_object_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"
#include "tests/engine/graphics/platform_factory_scope.h"

using namespace tabulon;

namespace {

using OldBytes = std::vector<std::uint8_t>;

// Overwrites width bytes in place, low byte first, so b must already reach at + width. 70000
// (0x11170) in four bytes becomes 70 11 01 00.
void PutOld(OldBytes& b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

OldBytes OldObjBody(std::int32_t type, std::int32_t flags) {
  OldBytes b(30, 0);
  PutOld(b, 4, static_cast<std::uint32_t>(type), 2);
  PutOld(b, 8, static_cast<std::uint32_t>(flags), 2);
  const std::uint32_t words[] = {2, 100, 3, 50, 6, 200, 9, 60};  // col1 dx1 row1 dy1 col2 dx2 row2 dy2
  // The eight words take bytes 10 to 25. The last four bytes of the body stay zero.
  for (std::size_t i = 0; i < 8; ++i) PutOld(b, 10 + 2 * i, words[i], 2);
  return b;
}

std::unique_ptr<TMsObj95> OldObj(std::int32_t type, std::int32_t flags = 0x0006) {
  // The constructor takes the continuation chain by reference, so even an empty one needs a named
  // variable.
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TMsObj95>(OldObjBody(type, flags), none, nullptr);
}

// A device-independent bitmap: information header, palette when given, pixel rows of one colour.
OldBytes Dib(std::int32_t width, std::int32_t height, std::int32_t bits, std::uint32_t paletteEntries = 0) {
  // Rows are padded to four bytes: 212 pixels of 24 bits are 5088 bits, (5088 + 31) / 32 = 159
  // words, 636 bytes.
  const std::int32_t row = ((width * bits + 31) / 32) * 4;
  OldBytes b(40 + paletteEntries * 4 + static_cast<std::size_t>(row * height), 0);
  PutOld(b, 0, 40, 4);
  PutOld(b, 4, static_cast<std::uint32_t>(width), 4);
  PutOld(b, 8, static_cast<std::uint32_t>(height), 4);
  PutOld(b, 12, 1, 2);
  PutOld(b, 14, static_cast<std::uint32_t>(bits), 2);
  // Stays 0 when no palette is given, even for 8 bits, where a reader has to take 0 as the full
  // 256 colours.
  PutOld(b, 32, paletteEntries, 4);
  // Starts behind the palette and writes whole triples, so up to two bytes at the end can stay
  // zero.
  for (std::size_t i = 40 + paletteEntries * 4; i + 2 < b.size(); i += 3) {
    b[i] = 0x10;
    b[i + 1] = 0x80;
    b[i + 2] = 0xF0;
  }
  return b;
}

// An IMDATA record of the picture, its data cut into the body and continuation pieces of the sizes.
std::unique_ptr<TImDataRecord> ImData(std::int32_t format, const OldBytes& picture,
                                      std::vector<std::size_t> cuts, std::unique_ptr<TMsObj95> object) {
  // Format in bytes 0 and 1, the word 1 behind it, then the picture's byte count, which leaves out
  // these eight bytes.
  OldBytes body(8, 0);
  PutOld(body, 0, static_cast<std::uint32_t>(format), 2);
  PutOld(body, 2, 1, 2);
  PutOld(body, 4, static_cast<std::uint32_t>(picture.size()), 4);
  std::size_t at = 0;
  // The cuts are ascending end offsets, and the picture's size closes the last piece. Cuts of
  // 30000 and 60000 in 70000 bytes give pieces of 30000, 30000 and 10000; with no cuts the body
  // holds the whole picture.
  cuts.push_back(picture.size());
  std::vector<OldBytes> pieces;
  for (std::size_t end : cuts) {
    pieces.emplace_back(picture.begin() + static_cast<std::ptrdiff_t>(at),
                        picture.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  body.insert(body.end(), pieces[0].begin(), pieces[0].end());
  std::unique_ptr<TContinueRecord> chain;
  // Points at the empty link at the end of the chain, so that pieces are appended in picture order
  // without walking the chain again.
  std::unique_ptr<TContinueRecord>* tail = &chain;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    *tail = std::make_unique<TContinueRecord>(0x003C, pieces[i]);
    tail = &(*tail)->Continue;
  }
  return std::make_unique<TImDataRecord>(std::move(body), chain, std::move(object));
}

std::uint32_t OldLe32At(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is made unsigned before the shift, so a value of 0x80 or more does not run into
  // the sign bit of an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(OldObjectRecords, ObjectTypesAndAnchorTypes) {
  // Values next to the gaps matter here: 9 and 11 come back as they are while 10 between them
  // gives -1, and so does 21 right behind 20.
  const std::pair<std::int32_t, std::int32_t> types[] = {{0, 0},   {8, 8},   {9, 9},   {10, -1},
                                                         {11, 11}, {20, 20}, {21, -1}, {30, -1}};
  for (auto [stored, type] : types) EXPECT_EQ(OldObj(stored)->ObjType(), type) << stored;
  // 0x0004 alone moves without sizing, and 0x0002 adds sizing only together with it: by itself it
  // reads the same as no flags.
  const std::pair<std::int32_t, TTbnAnchorType> anchors[] = {{0x0006, TTbnAnchorType::MoveAndSize},
                                                             {0x0004, TTbnAnchorType::MoveNoSize},
                                                             {0x0002, TTbnAnchorType::NoMoveNoSize},
                                                             {0x0000, TTbnAnchorType::NoMoveNoSize}};
  for (auto [flags, type] : anchors) EXPECT_EQ(OldObj(8, flags)->Get_AnchorType(), type) << flags;
  const TClientAnchor anchor = OldObj(8, 0x0004)->Anchor();
  EXPECT_EQ(anchor.AnchorType, TTbnAnchorType::MoveNoSize);
  EXPECT_EQ(anchor.Col1, 2);
  EXPECT_EQ(anchor.Get_Dx1(), 100);
  EXPECT_EQ(anchor.Row1, 3);
  EXPECT_EQ(anchor.Get_Dy1(), 50);
  EXPECT_EQ(anchor.Col2, 6);
  EXPECT_EQ(anchor.Get_Dx2(), 200);
  EXPECT_EQ(anchor.Row2, 9);
  EXPECT_EQ(anchor.Get_Dy2(), 60);
}

TEST(OldObjectRecords, ABitmapOverContinuationsBecomesOneStreamAndThenPng) {
  // Stays in scope to the end of the test, so the factory is there for both ImgData and Decode.
  tabulon::testing::TPlatformFactoryScope factory;
  const OldBytes dib = Dib(212, 110, 24);  // 40 + 636 * 110 bytes
  ASSERT_EQ(dib.size(), 70000u);
  auto record = ImData(9, dib, {30000, 60000}, OldObj(8));
  EXPECT_EQ(record->ImgType(), TXlsImgType::Png);
  const std::unique_ptr<rtl::TMemoryStream> data = record->GetDataStream(true);
  const OldBytes stream(data->Bytes().begin(), data->Bytes().end());
  // The stream is the bitmap behind a 14-byte file header: 70000 + 14 bytes. The header holds that
  // total at byte 2 and the start of the pixels, 14 + 40 = 54, at byte 10.
  ASSERT_EQ(stream.size(), 70014u);
  EXPECT_EQ(stream[0], 'B');
  EXPECT_EQ(stream[1], 'M');
  EXPECT_EQ(OldLe32At(stream, 2), 70014u);
  EXPECT_EQ(OldLe32At(stream, 10), 54u);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), stream.begin() + 14));

  const OldBytes png = record->ImgData();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  std::unique_ptr<TUIImage> image = tabulon::testing::Decode(png);
  EXPECT_EQ(image->Get_Width(), 212);
  EXPECT_EQ(image->Get_Height(), 110);

  const std::unique_ptr<TImageProperties> props = record->GetImgProps();
  // Row 9 is the second row in OldObjBody, so the anchor in the properties comes from the picture
  // object and not from the picture data.
  EXPECT_EQ(props->Anchor->Row2, 9);
  EXPECT_TRUE(props->FileName.empty());
}

TEST(OldObjectRecords, ThePixelOffsetSkipsThePalette) {
  // The first case stores a colour count of 0 with 8 bits, which has to count as 256 entries; the
  // second stores 16. At 32 bits there is no palette, and the pixels follow the two headers.
  const std::pair<OldBytes, std::uint32_t> cases[] = {
      {Dib(4, 4, 8), 14 + 40 + 256 * 4}, {Dib(4, 4, 8, 16), 14 + 40 + 16 * 4}, {Dib(4, 4, 32), 14 + 40}};
  for (const auto& [dib, offset] : cases)
    EXPECT_EQ(OldLe32At(ImData(9, dib, {}, OldObj(8))->GetDataStream(true)->Bytes(), 10), offset);
}

TEST(OldObjectRecords, MetafilesKeepTheirBytesOtherFormatsGiveNothing) {
  OldBytes metafile(40);
  // Each byte holds its own position, so a piece that is lost, doubled or out of order around the
  // cut at 20 shows up in the comparison.
  for (std::size_t i = 0; i < metafile.size(); ++i) metafile[i] = static_cast<std::uint8_t>(i);
  auto wmf = ImData(2, metafile, {20}, OldObj(8));
  EXPECT_EQ(wmf->ImgType(), TXlsImgType::Wmf);
  // The eight bytes behind the count are no part of the picture.
  EXPECT_EQ(wmf->ImgData(), OldBytes(metafile.begin() + 8, metafile.end()));
  auto other = ImData(0x0E, metafile, {}, OldObj(8));
  EXPECT_EQ(other->ImgType(), TXlsImgType::Unknown);
  EXPECT_TRUE(other->ImgData().empty());

  tabulon::testing::TPlatformFactoryScope factory;
  OldBytes broken = Dib(4, 4, 24);
  PutOld(broken, 14, 7, 2);  // no such bit depth
  // A picture that cannot be decoded gives empty data, not an exception.
  EXPECT_TRUE(ImData(9, broken, {}, OldObj(8))->ImgData().empty());
}

TEST(OldObjectRecords, CopiesCarryTheirPictureObject) {
  // The cut at 10 puts half of the picture into a continuation, so the copy must take over the
  // chain as well as the object. Flags of 0x0004 differ from the helper's default, so an object
  // built anew with 0x0006 would fail the anchor check.
  auto record = ImData(2, OldBytes(20, 1), {10}, OldObj(8, 0x0004));
  std::unique_ptr<TBaseRecord> copy = record->DoCopyTo(nullptr);
  auto* imData = dynamic_cast<TImDataRecord*>(copy.get());
  ASSERT_NE(imData, nullptr);
  ASSERT_NE(imData->PictureObject(), nullptr);
  // The copy needs an object of its own: each record owns its picture object, and a shared one
  // would be freed twice.
  EXPECT_NE(imData->PictureObject(), record->PictureObject());
  EXPECT_EQ(imData->PictureObject()->Get_AnchorType(), TTbnAnchorType::MoveNoSize);
  EXPECT_EQ(imData->ImgData(), record->ImgData());
}

}  // namespace
