// The picture store: sharing and ordering of entries, reference counts, numbering before a save,
// and pictures written back as files, with every read kept inside the entry.
#include "engine/drawing/escher_bstore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/compressor.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/xls_metafiles.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/stream.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// An entry as a file stores it: entry header, picture record header, id(s), tag, picture.
struct TEntrySpec {
  std::uint8_t WinType;
  std::uint16_t BlipId;
  // Shifted left by four into the picture record's header. Its value tells whether a second id
  // follows the first.
  std::uint16_t Instance;
  std::vector<std::uint8_t> Picture;  // what follows the id(s) and tag
  // Fills the id in the entry header and the one in the picture record. A different byte keeps two
  // pictures of the same length apart.
  std::uint8_t IdByte = 0x11;
};

// The result is 36 bytes of entry header, 8 of record header, 16 of id, then Picture. A second id,
// where the instance calls for one, has to be part of Picture.
std::vector<std::uint8_t> EntryBody(const TEntrySpec& s) {
  std::vector<std::uint8_t> header(kBSEHeaderSize, 0);
  header[0] = s.WinType;
  header[1] = 4;
  for (int i = 2; i < 18; ++i) header[static_cast<std::size_t>(i)] = s.IdByte;
  std::vector<std::uint8_t> record(16, s.IdByte);
  record.insert(record.end(), s.Picture.begin(), s.Picture.end());
  return Concat({header, EscherBytes(static_cast<std::uint16_t>(s.Instance << 4), s.BlipId, record)});
}

std::unique_ptr<TEscherBSERecord> Entry(const TEntrySpec& s, TEscherDwgGroupCache* group = nullptr) {
  const std::vector<std::uint8_t> body = EntryBody(s);
  auto bse = std::make_unique<TEscherBSERecord>(
      TEscherRecordHeader{static_cast<std::uint16_t>(0x0002 | (s.WinType << 4)), 0xF007,
                          static_cast<std::uint32_t>(body.size())},
      group, nullptr, nullptr);
  bse->CopyFromData(std::span(body).first(36), std::span(body).subspan(36, 8), std::span(body).subspan(44));
  return bse;
}

// The content depends on size alone, so two calls with the same size and id byte give equal
// entries.
TEntrySpec Jpeg(std::size_t size, std::uint8_t idByte = 0x11) {
  std::vector<std::uint8_t> pic = {0xFF};  // tag
  for (std::size_t i = 0; i < size; ++i) pic.push_back(static_cast<std::uint8_t>(i));
  return TEntrySpec{5, 0xF01D, 0x46A, pic, idByte};
}

std::vector<std::uint8_t> Extract(const std::vector<std::uint8_t>& body, TXlsImgType* kind = nullptr) {
  rtl::TMemoryStream out;
  const TXlsImgType k = TEscherBSERecord::SaveGraphicToStream(body, &out);
  if (kind != nullptr) *kind = k;
  return {out.Bytes().begin(), out.Bytes().end()};
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& data) {
  rtl::TMemoryStream out;
  TCompressor().Deflate(data, 0, out);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// A 34-byte metafile header with its bounds, sizes and compression.
std::vector<std::uint8_t> MetafileHeader(std::uint32_t size, std::int32_t l, std::int32_t t, std::int32_t r,
                                         std::int32_t b, std::uint32_t compressed, std::uint8_t compression) {
  std::vector<std::uint8_t> h;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(size);
  for (std::int32_t v : {l, t, r, b}) put(static_cast<std::uint32_t>(v));
  // Two fields these tests leave at zero; they put the compressed size at offset 28 and the
  // compression byte at 32.
  put(0);
  put(0);
  put(compressed);
  h.push_back(compression);
  h.push_back(0xFE);
  return h;
}

}  // namespace

TEST(EscherBStore, EqualPicturesShareAndReleaseRemoves) {
  TEscherDwgGroupCache group;
  TEscherBStoreRecord store(TEscherRecordHeader{0x002F, 0xF001, 0}, &group, nullptr, nullptr);
  EXPECT_EQ(group.BStore, &store);
  // AddOrFind takes the entry over but counts no reference. The caller adds its own, which is why
  // two AddRef calls give exactly 2 below.
  TEscherBSERecord* a = store.AddOrFind(Entry(Jpeg(40)));
  a->AddRef();
  TEscherBSERecord* b = store.AddOrFind(Entry(Jpeg(40)));
  b->AddRef();
  EXPECT_EQ(a, b);
  EXPECT_EQ(store.Get_Count(), 1);
  EXPECT_EQ(a->Get_References(), 2);
  a->Release();
  EXPECT_EQ(store.Get_Count(), 1);
  EXPECT_EQ(a->Get_References(), 1);
  // The last release takes the entry out of the store, so a and b must not be used after it.
  a->Release();
  EXPECT_EQ(store.Get_Count(), 0);
}

TEST(EscherBStore, OrderAndNumbering) {
  TEscherDwgGroupCache group;
  TEscherBStoreRecord store(TEscherRecordHeader{0x002F, 0xF001, 0}, &group, nullptr, nullptr);
  // Added out of order, 300, 10 and 100 bytes, so the numbers below can only come from sorting.
  TEscherBSERecord* large = store.AddOrFind(Entry(Jpeg(300)));
  TEscherBSERecord* small = store.AddOrFind(Entry(Jpeg(10)));
  TEscherBSERecord* medium = store.AddOrFind(Entry(Jpeg(100)));
  // Same length: the picture id decides, whatever the counts.
  TEscherBSERecord* mediumLowId = store.AddOrFind(Entry(Jpeg(100, 0x01)));
  mediumLowId->AddRef();
  // Numbers start at 1 and follow the sorted order: 10 bytes, then id 0x01 before 0x11 at 100
  // bytes, then 300.
  store.FixBSEPositions();
  EXPECT_EQ(small->BStorePos, 1);
  EXPECT_EQ(mediumLowId->BStorePos, 2);
  EXPECT_EQ(medium->BStorePos, 3);
  EXPECT_EQ(large->BStorePos, 4);
  // Written in that order, the instance counting the entries.
  store.LoadedDataSize = store.TotalDataSize =
      static_cast<std::int32_t>(store.ContainedRecords.TotalSizeNoSplit());
  MemOle2 out;
  TSaveData sd;
  store.SaveToStream(out, sd, nullptr);
  const std::vector<std::uint8_t> bytes = out.GetBytes();
  // Four entries in the upper twelve bits and 0xF below. The store was made with 0x002F, so the
  // count is renewed on saving.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0x004F);
  TEscherRecordList reread;
  TEscherDwgGroupCache group2;
  // The second store needs a group of its own, since a group that has a store refuses another.
  LoadEscherRecords(bytes, TEscherLoadContext{&group2}, reread);
  auto* store2 = dynamic_cast<TEscherBStoreRecord*>(reread[0]);
  ASSERT_NE(store2, nullptr);
  ASSERT_EQ(store2->Get_Count(), 4);
  for (std::int32_t i = 0; i + 1 < store2->Get_Count(); ++i)
    EXPECT_LT(store2->ContainedRecords[i]->CompareTo(*store2->ContainedRecords[i + 1]), 0);
}

TEST(EscherBStore, ErrorsAndCopies) {
  TEscherDwgGroupCache group;
  TEscherBStoreRecord store(TEscherRecordHeader{0x002F, 0xF001, 0}, &group, nullptr, nullptr);
  // The second store for the group fails in its constructor, and that failure must leave the first
  // one registered.
  EXPECT_EQ(XlsCode([&] {
              TEscherBStoreRecord(TEscherRecordHeader{0x002F, 0xF001, 0}, &group, nullptr, nullptr);
            }),
            21);
  EXPECT_EQ(group.BStore, &store);
  TEscherBSERecord bse(TEscherRecordHeader{0x0052, 0xF007, 50}, nullptr, nullptr, nullptr);
  const std::vector<std::uint8_t> header(36, 0), record(8, 0), picture(5, 0);
  // 36 + 8 + 5 gives 49 bytes where the header states 50, which answers code 0.
  EXPECT_EQ(XlsCode([&] { bse.CopyFromData(header, record, picture); }), 0);
  TCopyContext ctx;
  auto entry = Entry(Jpeg(20));
  entry->AddRef();
  entry->AddRef();
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(entry.get(), 0, 0, nullptr, nullptr, ctx.Info);
  // The copy starts without references although the source has two: those belong to users of the
  // source. The comparison on the next line is equal all the same, so counts take no part in it.
  EXPECT_EQ(static_cast<TEscherBSERecord&>(*copy).Get_References(), 0);
  EXPECT_EQ(copy->CompareTo(*entry), 0);
}

TEST(EscherBStore, BitmapsGetAFileHeaderWithTheirPixelOffset) {
  struct Case {
    std::uint16_t headerSize, bits;
    std::uint32_t pixelOffset;
  };
  // The offset is 14 for the file header, plus the bitmap header, plus the colour table: 14 + 40 +
  // 256 * 4 = 1078 for 8 bits, and 14 + 12 + 2 * 3 = 32 for 1 bit under the 12-byte header, whose
  // colours take three bytes. 16 and 24 bits have no table here, so 54.
  for (const Case& c : {Case{40, 24, 54}, Case{40, 8, 1078}, Case{12, 1, 32}, Case{40, 16, 54}}) {
    // The 20 bytes after the header are fewer than the 1,024 of an 8-bit colour table, so the
    // offset has to come from the header fields alone.
    std::vector<std::uint8_t> dib(c.headerSize + 20, 0);
    dib[0] = static_cast<std::uint8_t>(c.headerSize);
    // The 12-byte header has 16-bit width and height, which puts the bit count at 10 instead of
    // 14.
    const std::size_t bitsAt = c.headerSize == 12 ? 10 : 14;
    dib[bitsAt] = static_cast<std::uint8_t>(c.bits);
    std::vector<std::uint8_t> pic = {0xFF};
    pic.insert(pic.end(), dib.begin(), dib.end());
    TXlsImgType kind{};
    const std::vector<std::uint8_t> file = Extract(EntryBody({7, 0xF01F, 0x7A8, pic}), &kind);
    EXPECT_EQ(kind, TXlsImgType::Bmp);
    ASSERT_EQ(file.size(), dib.size() + 14);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[2] | (file[3] << 8), static_cast<int>(file.size()));
    EXPECT_EQ(file[10] | (file[11] << 8), static_cast<int>(c.pixelOffset)) << c.bits;
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 14, file.end()), dib);
  }
}

// Picture records whose instance marks a second id: the picture starts 16 bytes later.
TEST(EscherBStore, SecondIdInstances) {
  struct Case {
    std::uint8_t winType;
    std::uint16_t blipId, instance;
    bool tagged;
  };
  const Case cases[] = {
      {5, 0xF01D, 0x46B, true}, {5, 0xF01D, 0x6E3, true}, {6, 0xF01E, 0x6E1, true}, {5, 0xF01D, 0x46A, true}};
  for (const Case& c : cases) {
    const bool twoIds = c.instance != 0x46A;
    std::vector<std::uint8_t> pic(twoIds ? 16 : 0, 0x22);
    if (c.tagged) pic.push_back(0xFF);
    for (std::uint8_t b : {1, 2, 3, 4}) pic.push_back(b);
    // Were the second id not skipped, 0x22 bytes would come out before 1, 2, 3, 4.
    EXPECT_EQ(Extract(EntryBody({c.winType, c.blipId, c.instance, pic})),
              (std::vector<std::uint8_t>{1, 2, 3, 4}))
        << std::hex << c.instance;
  }
}

TEST(EscherBStore, MetafilesAreInflatedWithinTheirStatedSizes) {
  std::vector<std::uint8_t> metafile(300);
  for (std::size_t i = 0; i < metafile.size(); ++i) metafile[i] = static_cast<std::uint8_t>(i % 13);
  const std::vector<std::uint8_t> z = Deflated(metafile);
  const std::uint32_t zs = static_cast<std::uint32_t>(z.size());
  auto body = [&](std::uint8_t type, std::uint16_t blip, std::uint16_t inst, std::vector<std::uint8_t> header,
                  std::vector<std::uint8_t> data) {
    return EntryBody({type, blip, inst, Concat({header, data})});
  };
  // WMF: a new placeable header, 96 per inch, bounds outside 16 bits replaced.
  {
    // The stated 322 counts the 22-byte placeable header that the stored data lacks: 322 - 22 =
    // 300. In the EMF and PICT cases below the stated size is that of the data alone.
    TXlsImgType kind{};
    const std::vector<std::uint8_t> file =
        Extract(body(3, 0xF01B, 0x216, MetafileHeader(322, -5, 7, 40000, 300, zs, 0), z), &kind);
    EXPECT_EQ(kind, TXlsImgType::Wmf);
    ASSERT_EQ(file.size(), 22u + 300u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 4),
              (std::vector<std::uint8_t>{0xD7, 0xCD, 0xC6, 0x9A}));
    EXPECT_EQ(static_cast<std::int16_t>(file[6] | (file[7] << 8)), -5);
    // 40000 does not fit a signed 16-bit field, so 4095 takes its place; -5 fits and is kept.
    EXPECT_EQ(file[10] | (file[11] << 8), 4095);
    EXPECT_EQ(file[14] | (file[15] << 8), 96);
    EXPECT_EQ(file[20] | (file[21] << 8), XlsMetafiles::ComputeAldusCheckSum(std::span(file).first(22)));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 22, file.end()), metafile);
  }
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint16_t blip, instance;
    std::vector<std::uint8_t> header, data;
    TXlsImgType kind;
    std::int32_t code;  // -1: the metafile comes out whole
  };
  // With 0x3D5 the metafile header starts 16 bytes later, after the second id. The two failing
  // cases state one compressed byte more than the entry holds, and give only 20 of the 34 header
  // bytes.
  const Case cases[] = {
      {"EMF", 2, 0xF01A, 0x3D4, MetafileHeader(300, 0, 0, 1, 1, zs, 0), z, TXlsImgType::Emf, -1},
      {"PICT", 4, 0xF01C, 0x542, MetafileHeader(300, 0, 0, 1, 1, zs, 0), z, TXlsImgType::Pict, -1},
      {"EMF with a second id", 2, 0xF01A, 0x3D5,
       Concat({std::vector<std::uint8_t>(16, 0x33), MetafileHeader(300, 0, 0, 1, 1, zs, 0)}), z,
       TXlsImgType::Emf, -1},
      {"stored, not compressed", 2, 0xF01A, 0x3D4, MetafileHeader(300, 0, 0, 1, 1, 300, 0xFE), metafile,
       TXlsImgType::Emf, -1},
      {"compressed size past the entry", 2, 0xF01A, 0x3D4, MetafileHeader(300, 0, 0, 1, 1, zs + 1, 0), z,
       TXlsImgType::Emf, 25},
      {"header cut short", 2, 0xF01A, 0x3D4, std::vector<std::uint8_t>(20, 0), {}, TXlsImgType::Emf, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> b = body(c.type, c.blip, c.instance, c.header, c.data);
    if (c.code >= 0) {
      EXPECT_EQ(XlsCode([&] { Extract(b); }), c.code);
      continue;
    }
    TXlsImgType kind{};
    EXPECT_EQ(Extract(b, &kind), metafile);
    EXPECT_EQ(kind, c.kind);
  }
  // More coming out than the entry states is refused, not written without end.
  EXPECT_ANY_THROW(Extract(body(2, 0xF01A, 0x3D4, MetafileHeader(100, 0, 0, 1, 1, zs, 0), z)));
}

TEST(EscherBStore, ExtractionStaysInsideTheEntry) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
  };
  // 65 bytes: 36, 8 and 16, then the tag and four of picture. The cuts below are positions in it.
  const std::vector<std::uint8_t> jpeg = EntryBody(Jpeg(4));
  // 37 leaves one byte of the record header, 50 leaves six of the sixteen id bytes, and the bitmap
  // claims a header of 40 bytes with two present.
  const Case cases[] = {
      {"picture record header cut", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 37)},
      {"cut inside the ids", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 50)},
      {"bitmap header cut", EntryBody({7, 0xF01F, 0x7A8, {0xFF, 40, 0}})},
  };
  for (const Case& c : cases) EXPECT_EQ(XlsCode([&] { Extract(c.body); }), 25) << c.name;
  // A picture kept outside the file (only the entry header here) writes nothing.
  EXPECT_TRUE(Extract(std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 36)).empty());
  // Without a stream nothing is written, and the format is still answered.
  EXPECT_EQ(TEscherBSERecord::SaveGraphicToStream(jpeg, nullptr), TXlsImgType::Jpeg);
}
