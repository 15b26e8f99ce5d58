// Picture files made into picture-store entries, read back as the same files, and the picture
// operations of a property table over them.
#include "engine/drawing/escher_graph_to_bse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include <unistd.h>

#include "engine/core/compressor.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/xls_metafiles.h"
#include "platform/rtl/stream.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TGraphBytes = std::vector<std::uint8_t>;

// Only the eight signature bytes are real PNG; the rest is a counting filler, not valid chunks.
// The content must stay fixed, because kPng100Md5 and the sizes in PngEntryLayout depend on it.
TGraphBytes Png100() {
  TGraphBytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (int i = 8; i < 100; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// MD5 of Png100, from python3's hashlib.
const TGraphBytes kPng100Md5 = {0xB6, 0x56, 0x0A, 0xBC, 0xFC, 0x69, 0xB3, 0x97,
                                0xAB, 0x4A, 0x1A, 0xAF, 0x2E, 0x85, 0x9E, 0xA0};

// Overwrites in place and never grows the vector, so pos + width must already lie inside it. A
// negative value cast to unsigned keeps its low bytes: -5 at width 2 becomes FB FF.
void PutLe(TGraphBytes& b, std::size_t pos, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i)
    b[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The top byte is made unsigned before its shift, as a byte of 0x80 or more would otherwise move
// into the sign bit of an int. There is no bounds check, so four bytes must exist from pos on.
std::uint32_t GetLe32(std::span<const std::uint8_t> b, std::size_t pos) {
  return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (static_cast<std::uint32_t>(b[pos + 3]) << 24);
}

// An EMF header with its bounds and frame (0.01 mm), followed by filler records.
TGraphBytes Emf(std::int32_t frameRight, std::int32_t frameBottom, std::size_t size = 120) {
  // The size must be at least 44, since the last header write covers bytes 40 to 43. Bounds are
  // 10, 20, 30, 40 from offset 8; the frame's left and top stay zero, so its right and bottom are
  // also its width and height.
  TGraphBytes b(size, 0);
  PutLe(b, 0, 1, 4);
  for (std::size_t i = 0; i < 4; ++i) PutLe(b, 8 + 4 * i, static_cast<std::uint32_t>(10 * (i + 1)), 4);
  PutLe(b, 32, static_cast<std::uint32_t>(frameRight), 4);
  PutLe(b, 36, static_cast<std::uint32_t>(frameBottom), 4);
  PutLe(b, 40, 0x464D4520, 4);
  for (std::size_t i = 88; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// A placeable WMF: the 22-byte header with bounds, then a metafile of n bytes.
TGraphBytes PlaceableWmf(std::size_t n) {
  TGraphBytes b(22 + n, 0);
  PutLe(b, 0, 0x9AC6CDD7, 4);
  PutLe(b, 6, static_cast<std::uint32_t>(-5), 2);
  PutLe(b, 8, 0, 2);
  PutLe(b, 10, 2000, 2);
  PutLe(b, 12, 1500, 2);
  PutLe(b, 14, 1440, 2);
  // The checksum goes in last because it is computed over the header fields written above it.
  PutLe(b, 20, XlsMetafiles::ComputeAldusCheckSum(std::span(b).first(22)), 2);
  for (std::size_t i = 22; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 13);
  return b;
}

// Turns a store entry back into a picture file and, if asked, reports the type the entry itself
// gave. Comparing the result with the input of Convert checks both directions at once.
TGraphBytes Extract(const TEscherBSERecord& bse, TXlsImgType* kind = nullptr) {
  rtl::TMemoryStream out;
  const TXlsImgType k = bse.SaveGraphicToStream(&out);
  if (kind != nullptr) *kind = k;
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Returns the code of a core exception, or -1 when nothing was thrown. Exceptions of other types
// pass through and fail the test.
std::int32_t CoreCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Store is built with a pointer to Group, so Group must be declared first: it is then constructed
// before the store and destroyed after it. Tests pass only &Group to AddImg and see the new
// entries in Store.
struct TGraphStore {
  TEscherDwgGroupCache Group;
  TEscherBStoreRecord Store{TEscherRecordHeader{0x000F, 0xF001, 0}, &Group, nullptr, nullptr};
};

// One six-byte property entry: a two-byte word and a four-byte value. In the word, 0x4000 marks a
// picture reference and the low bits are the property id, so 0x4104 is 260 and 0x41C6 is 454.
TGraphBytes OptWord(std::uint16_t word, std::uint32_t value) {
  TGraphBytes b(6);
  PutLe(b, 0, word, 2);
  PutLe(b, 2, value, 4);
  return b;
}

// Count must equal the number of six-byte entries, as it is written into the header above the
// version bits. The table is taken out of roots at index 0, so roots must be empty on entry; it is
// empty again afterwards, which lets a test reuse one list for several tables.
std::unique_ptr<TEscherOPTRecord> LoadTable(const TGraphBytes& entries, std::uint16_t count,
                                            TEscherDwgGroupCache* group, TEscherRecordList& roots) {
  LoadEscherRecords(EscherBytes(static_cast<std::uint16_t>(0x3 | (count << 4)), 0xF00B, entries),
                    TEscherLoadContext{group}, roots);
  return std::unique_ptr<TEscherOPTRecord>(static_cast<TEscherOPTRecord*>(roots.Extract(0).release()));
}

}  // namespace

// Pins the entry byte by byte: 36 fixed bytes, an 8-byte header for the embedded picture, 16 bytes
// of MD5, one tag byte and the 100 file bytes, 161 (0xA1) in total. The 125 in the fixed part
// counts the embedded record with its header (8 + 16 + 1 + 100), while the 0x75 in that header
// counts 117 without it.
TEST(EscherGraphToBSE, PngEntryLayout) {
  const TGraphBytes png = Png100();
  auto bse = EscherGraphToBSE::Convert(png, TXlsImgType::Png, nullptr, nullptr);
  EXPECT_EQ(bse->Pre, 0x62);
  EXPECT_EQ(bse->Id, 0xF007);
  EXPECT_EQ(bse->TotalDataSize, 0xA1);
  TGraphBytes expected = {0x06, 0x04};
  expected.insert(expected.end(), kPng100Md5.begin(), kPng100Md5.end());
  expected.insert(expected.end(), {0xFF, 0x00, 125, 0, 0, 0});
  expected.resize(36, 0);
  expected.insert(expected.end(), {0x00, 0x6E, 0x1E, 0xF0, 0x75, 0x00, 0x00, 0x00});
  expected.insert(expected.end(), kPng100Md5.begin(), kPng100Md5.end());
  expected.push_back(0xFF);
  expected.insert(expected.end(), png.begin(), png.end());
  EXPECT_EQ(TGraphBytes(bse->Data.begin(), bse->Data.end()), expected);
  // Converting alone takes no reference; counting starts when the entry is added to a store.
  EXPECT_EQ(bse->Get_References(), 0);
  EXPECT_EQ(Extract(*bse), png);
}

// A bitmap's 14-byte file header is dropped and a bare one is stored whole. With 70 input bytes
// the body is 16 + 1 + 56 = 73 in the first case and 87 in the second.
TEST(EscherGraphToBSE, BitmapBodies) {
  struct TCase {
    bool fileHeader;
    std::size_t expectedBody;
  };
  const std::size_t n = 70;
  for (const TCase& c : {TCase{true, 16 + 1 + n - 14}, TCase{false, 16 + 1 + n}}) {
    TGraphBytes bmp(n, 0);
    if (c.fileHeader) {
      bmp[0] = 'B';
      bmp[1] = 'M';
    }
    // The info header starts at 14 behind a file header and at 0 without one. Its size field (40)
    // comes first and its bit count (24) lies 14 bytes further on, at 28 or 14.
    PutLe(bmp, c.fileHeader ? 14 : 0, 40, 4);
    PutLe(bmp, c.fileHeader ? 28 : 14, 24, 2);
    auto bse = EscherGraphToBSE::Convert(bmp, TXlsImgType::Bmp, nullptr, nullptr);
    EXPECT_EQ(bse->Data[0], 7);
    // Offset 40 is the length field of the embedded record's header, which begins right after the
    // 36 fixed bytes.
    EXPECT_EQ(GetLe32(bse->Data, 40), c.expectedBody) << c.fileHeader;
    EXPECT_EQ(bse->Data[36] | (bse->Data[37] << 8), 0x7A80);
  }
}

TEST(EscherGraphToBSE, EmfIsSizedFromItsFrame) {
  const TGraphBytes emf = Emf(2540, 2540);
  auto bse = EscherGraphToBSE::Convert(emf, TXlsImgType::Emf, nullptr, nullptr);
  // The metafile header starts at 60, after the fixed part, the record header and the hash. It is
  // 34 bytes long, so the compressed data begins at h + 34.
  const std::size_t h = 36 + 8 + 16;
  EXPECT_EQ(bse->Data[0], 2);
  EXPECT_EQ(GetLe32(bse->Data, h), emf.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(GetLe32(bse->Data, h + 4 + 4 * i), 10 * (i + 1));
  // The frame is in units of 0.01 mm: 2540 is 25.4 mm, one inch, which is 914400 EMU.
  EXPECT_EQ(GetLe32(bse->Data, h + 20), 914400u);
  EXPECT_EQ(GetLe32(bse->Data, h + 24), 914400u);
  // This is the compressed length, everything after the 34-byte header, whereas the field at h
  // holds the size before compression.
  EXPECT_EQ(GetLe32(bse->Data, h + 28), bse->Data.size() - h - 34);
  EXPECT_EQ(bse->Data[h + 32], 0);
  EXPECT_EQ(bse->Data[h + 33], 0xFE);
  // 78 9C is the start of a zlib stream, so the data is stored with its zlib header.
  EXPECT_EQ(bse->Data[h + 34], 0x78);
  EXPECT_EQ(bse->Data[h + 35], 0x9C);
  TXlsImgType kind{};
  EXPECT_EQ(Extract(*bse, &kind), emf);
  EXPECT_EQ(kind, TXlsImgType::Emf);
}

TEST(EscherGraphToBSE, PlaceableWmfStoresWhatInflates) {
  const TGraphBytes wmf = PlaceableWmf(300);
  auto bse = EscherGraphToBSE::Convert(wmf, TXlsImgType::Wmf, nullptr, nullptr);
  const std::size_t h = 36 + 8 + 16;
  // The 22-byte placeable header is not stored as such: the size counts only the 300 metafile
  // bytes, and the bounds move into the entry's own header, where the 16-bit -5 is widened with
  // its sign.
  EXPECT_EQ(GetLe32(bse->Data, h), 300u);
  EXPECT_EQ(static_cast<std::int32_t>(GetLe32(bse->Data, h + 4)), -5);
  EXPECT_EQ(GetLe32(bse->Data, h + 12), 2000u);
  EXPECT_EQ(GetLe32(bse->Data, h + 16), 1500u);
  EXPECT_EQ(GetLe32(bse->Data, h + 20), 0x00FFF018u);
  rtl::TMemoryStream inflated;
  TCompressor().Inflate(std::span(bse->Data).subspan(h + 34), 0, inflated);
  EXPECT_EQ(std::vector<std::uint8_t>(inflated.Bytes().begin(), inflated.Bytes().end()),
            TGraphBytes(wmf.begin() + 22, wmf.end()));
  // Read back behind a new header: 96 units per inch and a valid checksum, the rest unchanged.
  const TGraphBytes back = Extract(*bse);
  // The fixture was written with 1440 units per inch, which the entry does not bring back, so the
  // two files differ in that field and in the checksum over it. That is why the comparison goes by
  // ranges instead of by whole files.
  ASSERT_EQ(back.size(), wmf.size());
  EXPECT_EQ(back[14] | (back[15] << 8), 96);
  EXPECT_EQ(back[20] | (back[21] << 8), XlsMetafiles::ComputeAldusCheckSum(std::span(back).first(22)));
  EXPECT_EQ(TGraphBytes(back.begin() + 6, back.begin() + 14), TGraphBytes(wmf.begin() + 6, wmf.begin() + 14));
  EXPECT_EQ(TGraphBytes(back.begin() + 22, back.end()), TGraphBytes(wmf.begin() + 22, wmf.end()));
}

// Each limit is tried on both sides where it matters: a WMF passes from 14 bytes and an EMF from
// 40, which is where the frame's last field ends. Code -1 means that Convert did not throw.
TEST(EscherGraphToBSE, BytesTooShortForTheirHeaderAreInvalid) {
  struct TCase {
    TXlsImgType kind;
    std::size_t size;
    std::int32_t code;
  };
  const TCase cases[] = {{TXlsImgType::Wmf, 13, 47}, {TXlsImgType::Wmf, 14, -1}, {TXlsImgType::Emf, 39, 47},
                         {TXlsImgType::Emf, 40, -1}, {TXlsImgType::Gif, 39, 47}, {TXlsImgType::Bmp, 13, 47}};
  for (const TCase& c : cases) {
    TGraphBytes data(c.size, 0x11);
    // The two letters make the data look like a bitmap with a file header, so 13 bytes fall one
    // short of that header.
    if (c.kind == TXlsImgType::Bmp) data[0] = 'B', data[1] = 'M';
    EXPECT_EQ(CoreCode([&] { EscherGraphToBSE::Convert(data, c.kind, nullptr, nullptr); }), c.code)
        << static_cast<int>(c.kind) << " " << c.size;
  }
}

TEST(EscherGraphToBSE, EqualPicturesShareOneEntry) {
  TGraphStore s;
  auto a = EscherGraphToBSE::Convert(Png100(), TXlsImgType::Png, &s.Group, nullptr);
  // Passing the group does not put the entry in the store: after two converts and two AddImg calls
  // the count is still only 2.
  auto b = EscherGraphToBSE::Convert(Png100(), TXlsImgType::Png, &s.Group, nullptr);
  EXPECT_EQ(a->CompareTo(*b), 0);
  EXPECT_EQ(TEscherOPTRecord::AddImg(&s.Group, nullptr, Png100(), TXlsImgType::Png), 0);
  TEscherOPTRecord::AddImg(&s.Group, nullptr, Emf(100, 100), TXlsImgType::Emf);
  EXPECT_EQ(s.Store.Get_Count(), 2);
  // The index is taken from this call instead of reusing the earlier 0, as adding the EMF may have
  // shifted the entries. The PNG was added twice, hence two references.
  const std::int32_t again = TEscherOPTRecord::AddImg(&s.Group, nullptr, Png100(), TXlsImgType::Png);
  EXPECT_EQ(s.Store.Get_Count(), 2);
  EXPECT_EQ(static_cast<TEscherBSERecord*>(s.Store.ContainedRecords[again])->Get_References(), 2);
}

TEST(EscherGraphToBSE, TablePictureOperations) {
  // Loaded tables take the counts the file states; the counts here are set by hand.
  TGraphStore s;
  const std::int32_t png = TEscherOPTRecord::AddImg(&s.Group, nullptr, Png100(), TXlsImgType::Png);
  auto* pngEntry = static_cast<TEscherBSERecord*>(s.Store.ContainedRecords[png]);
  // AddImg gave the first reference and this adds a second, standing for the table loaded below,
  // since loading does not raise the count itself.
  pngEntry->AddRef();
  s.Store.FixBSEPositions();
  TEscherRecordList roots;
  // The stored value is the position counted from 1, so the index from AddImg needs one added.
  auto one = LoadTable(OptWord(0x4104, static_cast<std::uint32_t>(png + 1)), 1, &s.Group, roots);
  EXPECT_TRUE(one->HasBlip());
  EXPECT_EQ(one->BStorePos(), png + 1);
  EXPECT_EQ(one->ImageType(), TXlsImgType::Png);
  rtl::TMemoryStream file;
  TXlsImgType kind = TXlsImgType::Unknown;
  one->GetImageFromStream(&file, kind);
  EXPECT_EQ(kind, TXlsImgType::Png);
  EXPECT_EQ(std::vector<std::uint8_t>(file.Bytes().begin(), file.Bytes().end()), Png100());

  // A table on an EMF moves to the PNG: +1 there, -1 on the EMF.
  const std::int32_t emf = TEscherOPTRecord::AddImg(&s.Group, nullptr, Emf(100, 100), TXlsImgType::Emf);
  auto* emfEntry = static_cast<TEscherBSERecord*>(s.Store.ContainedRecords[emf]);
  emfEntry->AddRef();
  auto other = LoadTable(OptWord(0x4104, static_cast<std::uint32_t>(emf + 1)), 1, &s.Group, roots);
  // The PNG is already in the store, so the table is pointed at that entry and no new one appears.
  // The PNG goes from 2 to 3 references and the EMF from 2 to 1.
  other->ReplaceImg(Png100(), TXlsImgType::Png);
  EXPECT_EQ(other->GetBlip(260), pngEntry);
  EXPECT_EQ(pngEntry->Get_References(), 3);
  EXPECT_EQ(emfEntry->Get_References(), 1);
  EXPECT_EQ(s.Store.Get_Count(), 2);

  // Property 4 is a plain number, so this table has no picture. Questions about it get neutral
  // answers, but changing a picture that is not there is refused with code 25.
  auto none = LoadTable(OptWord(4, 0), 1, &s.Group, roots);
  EXPECT_FALSE(none->HasBlip());
  EXPECT_EQ(none->BStorePos(), -1);
  EXPECT_EQ(none->ImageType(), TXlsImgType::Unknown);
  EXPECT_EQ(XlsCode([&] { none->ChangeRef(pngEntry); }), 25);
  EXPECT_EQ(XlsCode([&] { none->ReplaceImg(Emf(300, 300), TXlsImgType::Emf); }), 25);
  // The refused replacement used an EMF not yet in the store, so a count still at 2 shows that the
  // failure left no entry behind.
  EXPECT_EQ(s.Store.Get_Count(), 2);

  // Two more references for the two properties of the next table, which brings the PNG to 5.
  pngEntry->AddRef();
  pngEntry->AddRef();
  // The EMF entry sorts before the PNG now: positions are taken afresh.
  const auto pngPos = static_cast<std::uint32_t>(s.Store.ContainedRecords.IndexOf(pngEntry) + 1);
  auto two = LoadTable(Concat({OptWord(0x4104, pngPos), OptWord(0x41C6, pngPos)}), 2, &s.Group, roots);
  // With pictures in both 260 and 454 there is no single answer, so the calls that assume one
  // picture throw. The null stream in the third call does not matter, because the exception comes
  // first.
  EXPECT_EQ(XlsCode([&] { two->BStorePos(); }), 25);
  EXPECT_EQ(XlsCode([&] { two->ImageType(); }), 25);
  EXPECT_EQ(XlsCode([&] { two->GetImageFromStream(nullptr, kind); }), 25);
  // Both references move: the EMF gains two, the PNG loses two.
  two->ChangeRef(emfEntry);
  EXPECT_EQ(emfEntry->Get_References(), 3);
  EXPECT_EQ(pngEntry->Get_References(), 3);
  EXPECT_EQ(two->GetBlip(454), emfEntry);
}

namespace {

// The ids and values of a table's plain entries, as a save writes them: ascending.
std::vector<std::pair<std::int32_t, std::uint32_t>> PlainEntries(const TEscherOPTRecord& t) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> out;
  for (std::int32_t id : t.SortedIds()) {
    const TEscherSubRecordValue& v = t.Property(id);
    if (v.IsNumber()) out.emplace_back(id, static_cast<std::uint32_t>(v.Number));
    if (v.IsBSE()) out.emplace_back(id, 0xB5Eu);
  }
  return out;
}

}  // namespace

// Builds the property tables for a picture, an OLE object and an ActiveX control and pins their
// plain entries, then checks that the tables share and release store entries correctly. A changed
// default in any of the three builders shows up here as a differing list.
TEST(EscherGraphToBSE, PictureObjectTables) {
  TGraphStore s;
  TImageProperties props(TClientAnchor(), u"photo.png");
  using TEntries = std::vector<std::pair<std::int32_t, std::uint32_t>>;
  auto picture = TEscherOPTRecord::CreateFromDataImg(Png100(), TXlsImgType::Png, props, u"Picture 1",
                                                     &s.Group, nullptr, nullptr);
  EXPECT_EQ(PlainEntries(*picture), (TEntries{{260, 0xB5E}, {447, 0x00010000}, {959, 0x00080000}}));
  EXPECT_TRUE(picture->Get_LockAspectRatio());
  EXPECT_TRUE(picture->Get_PreferRelativeSize());
  EXPECT_EQ(picture->Get_AltText(), u"photo.png");
  EXPECT_EQ(picture->Get_ShapeName(), u"Picture 1");

  // The same properties object is altered and reused, so the OLE table differs from the picture's
  // both by its builder and by these settings. Brightness comes out as 265, and the crop of -1 as
  // 259 = 0xFFFFFFFF; the three zero crop sides write no entry.
  props.LockAspectRatio = false;
  props.Grayscale = true;
  props.Brightness = 0x2000;
  props.SetCropArea(TCropArea::Create(0, 0, 0, -1));
  auto ole = TEscherOPTRecord::CreateFromDataOleObject(Png100(), TXlsImgType::Png, props, u"", false,
                                                       &s.Group, nullptr, nullptr);
  EXPECT_EQ(PlainEntries(*ole), (TEntries{{127, 0x00800000},
                                          {191, 0x00080008},
                                          {259, 0xFFFFFFFF},
                                          {260, 0xB5E},
                                          {265, 0x2000},
                                          {267, 1},
                                          {319, 0x00040004},
                                          {385, 0x08000041},
                                          {387, 0x08000041},
                                          {448, 0x08000040},
                                          {511, 0x00080008},
                                          {831, 0}}));
  EXPECT_FALSE(ole->Get_LockAspectRatio());
  EXPECT_TRUE(ole->Get_Grayscale());

  // Fresh default properties are passed here, so the brightness and crop set above do not reach
  // this table.
  auto activeX = TEscherOPTRecord::CreateFromDataActiveX(Emf(100, 100), TXlsImgType::Emf, TImageProperties(),
                                                         u"", &s.Group, nullptr, nullptr);
  EXPECT_EQ(PlainEntries(*activeX), (TEntries{{191, 0x00080008},
                                              {260, 0xB5E},
                                              {267, 1},
                                              {385, 0x08000009},
                                              {387, 0x08000009},
                                              {511, 0x00080000}}));
  // One PNG entry for the picture and the OLE preview, one reference each.
  ASSERT_EQ(s.Store.Get_Count(), 2);
  EXPECT_EQ(picture->GetBlip(260), ole->GetBlip(260));
  EXPECT_EQ(picture->GetBlip(260)->Get_References(), 2);
  EXPECT_EQ(activeX->GetBlip(260)->Get_References(), 1);
  // Destroying a table gives its reference back: the shared entry drops from 2 to 1 and stays
  // valid for the OLE table.
  picture.reset();
  EXPECT_EQ(ole->GetBlip(260)->Get_References(), 1);

  // Without a store nothing is made.
  TEscherDwgGroupCache bare;
  // Caught by hand because the message is compared, not a code. Without the ADD_FAILURE a call
  // that did not throw would pass unnoticed.
  try {
    TEscherOPTRecord::CreateFromDataImg(Png100(), TXlsImgType::Png, props, u"", &bare, nullptr, nullptr);
    ADD_FAILURE() << "a picture table without a store";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"BStore can't be null");
  }
}

// Crop sides are separate properties, and a side that is absent reads as zero. Setting an area
// removes the sides that are zero, so after the last call only 259 is left beside the unrelated
// property 4, which must survive each change.
TEST(EscherGraphToBSE, CropAreas) {
  TEscherRecordList roots;
  auto t = LoadTable(Concat({OptWord(256, 5), OptWord(257, 6), OptWord(4, 0)}), 3, nullptr, roots);
  const TCropArea read = t->Get_CropArea();
  EXPECT_TRUE(TCropArea::EqualValues(read, TCropArea::Create(5, 6, 0, 0)));
  t->Set_CropArea(TCropArea::Null());
  EXPECT_FALSE(t->ContainsProperty(256));
  EXPECT_FALSE(t->ContainsProperty(257));
  t->Set_CropArea(TCropArea::Create(0, 0, 0, -1));
  EXPECT_EQ(t->SortedIds(), (std::vector<std::int32_t>{4, 259}));
  EXPECT_EQ(t->GetInt(259, 0), -1);
}

// Uses real encoder output where the other tests use hand-made headers. The bitmap is the
// demanding case: its file header is cut off on the way in and must be rebuilt exactly on the way
// out.
TEST(EscherGraphToBSE, PicturesMadeByPilComeBackByteForByte) {
  namespace fs = std::filesystem;
  // Python with PIL is optional on the machine, so the test is skipped, not failed, when the
  // import does not work.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PIL";
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path work = fs::temp_directory_path() / ("graph_to_bse_" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.new('RGB', (37, 23))\n"
      "im.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256) for y in range(23) for x in range(37)])\n"
      "for ext in ('jpg', 'png', 'bmp'): im.save(sys.argv[1] + '/p.' + ext)\n";
  // The temporary stream is closed at the end of this statement, so the script is fully on disk
  // before Python starts.
  std::ofstream(work / "make.py") << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + (work / "make.py").string() + " " + work.string()).c_str()),
            0);
  struct TCase {
    const char* file;
    TXlsImgType kind;
  };
  for (const TCase& c : {TCase{"p.jpg", TXlsImgType::Jpeg}, TCase{"p.png", TXlsImgType::Png},
                         TCase{"p.bmp", TXlsImgType::Bmp}}) {
    std::ifstream in(work / c.file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const TGraphBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u) << c.file;
    EXPECT_EQ(TImageUtils::GetImageType(bytes), c.kind) << c.file;
    auto bse = EscherGraphToBSE::Convert(bytes, c.kind, nullptr, nullptr);
    TXlsImgType kind{};
    // Comparing inside EXPECT_TRUE means a mismatch reports the file name without printing both
    // byte vectors.
    EXPECT_TRUE(Extract(*bse, &kind) == bytes) << c.file;
    EXPECT_EQ(kind, c.kind);
  }
  fs::remove_all(work);
}
