// The THEME record: splitting the body over continuation records, joining the pieces on read,
// handing the package to its loader and rebuilding the body of a changed theme.
#include "engine/styles/theme_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/theme.h"
#include "engine/shapes/theme_fonts.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The filler i * 7 + 1, cut to a byte, changes from one position to the next (byte 16 is 113, byte
// 17 is 120), so a lost or shifted piece shows when bodies are compared. Bodies under 16 bytes get
// no header.
Bytes Body(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (size >= 16) {
    // The record id 0x0896 stands inside the body as well, low byte first.
    b[0] = 0x96;
    b[1] = 0x08;
    b[12] = 0x42;  // theme version 0x42
    b[13] = b[14] = b[15] = 0;
  }
  return b;
}

Bytes SaveTheme(const TThemeRecord& r) {
  MemOle2 out;
  TSaveData save;
  r.SaveToStream(out, save, 0);
  return out.GetBytes();
}

struct TThemeRec {
  std::int32_t Id;
  Bytes Body;
};
std::vector<TThemeRec> SplitThemeStream(const Bytes& s) {
  std::vector<TThemeRec> out;
  // Expects whole records: two bytes of id, two of size, then the body. A body of 13 bytes moves p
  // on by 17.
  for (std::size_t p = 0; p < s.size();) {
    const auto size = static_cast<std::size_t>(BitOps::GetWord(s, static_cast<std::int32_t>(p + 2)));
    out.push_back({BitOps::GetWord(s, static_cast<std::int32_t>(p)),
                   Bytes(s.begin() + p + 4, s.begin() + p + 4 + size)});
    p += 4 + size;
  }
  return out;
}

// The records as a reader hands them over: the first body and the chain of pieces.
std::unique_ptr<TThemeRecord> Read(const std::vector<TThemeRec>& recs, IThemePackageLoader* loader) {
  // Ownership runs along the chain: chain owns the first piece and each piece owns the one after
  // it. The raw pointer last only marks the tail. recs must hold at least one record, since its
  // first body is read without a test.
  std::unique_ptr<TContinueRecord> chain;
  TContinueRecord* last = nullptr;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    auto piece = std::make_unique<TContinueRecord>(recs[i].Id, recs[i].Body);
    // Taken before the move, because piece is empty afterwards.
    TContinueRecord* p = piece.get();
    if (last == nullptr)
      chain = std::move(piece);
    else
      last->AddContinue(std::move(piece));
    last = p;
  }
  return std::make_unique<TThemeRecord>(recs[0].Body, loader, std::move(chain));
}

class TFakeLoader : public IThemePackageLoader {
 public:
  // The bytes are copied because a span does not own them. Adding a storage to the record shows
  // that a loader may write to it while it is being read.
  void LoadTheme(std::span<const std::uint8_t> package, TThemeRecord& record) override {
    Packages.emplace_back(package.begin(), package.end());
    record.AddColorFutureStorage(std::make_unique<TFutureStorageRecord>(u"<a:extLst/>"));
  }
  std::vector<Bytes> Packages;
};

class TFakeWriter : public IThemePackageWriter {
 public:
  // Four fixed bytes, the ones a ZIP file starts with, make the rebuilt body predictable.
  Bytes WriteTheme(const ITheme&, const TThemeRecord&, TExcelFile*) override { return {'P', 'K', 3, 4}; }
};

TEST(ThemeRecord, SplitsAtTheLimitsAndJoinsBack) {
  struct Case {
    std::size_t Size;
    std::vector<std::size_t> Pieces;  // bodies of the records written
  };
  // A record body holds at most 8223 bytes, and a continuation spends 12 of them on its own
  // prefix, which leaves 8211 for data. A body of 8224 bytes therefore gives 8223 and 12 + 1 = 13,
  // and 8223 + 8211 is the last size that fits in two records.
  const Case cases[] = {
      {16, {16}},
      {8223, {8223}},
      {8224, {8223, 13}},
      {8223 + 8211, {8223, 8223}},
      {8223 + 8211 + 1, {8223, 8223, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    TFakeLoader loader;
    const Bytes body = Body(c.Size);
    auto r = Read({{kThemeRecordId, body}}, &loader);
    const Bytes written = SaveTheme(*r);
    // TotalSize counts the four-byte record headers and the continuation prefixes;
    // TotalSizeNoHeaders counts only the joined body.
    EXPECT_EQ(static_cast<std::int32_t>(written.size()), r->TotalSize());
    EXPECT_EQ(r->TotalSizeNoHeaders(), static_cast<std::int32_t>(c.Size));
    EXPECT_EQ(r->CalcContinues(), static_cast<std::int32_t>(c.Pieces.size() - 1));
    const std::vector<TThemeRec> recs = SplitThemeStream(written);
    ASSERT_EQ(recs.size(), c.Pieces.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].Id, i == 0 ? kThemeRecordId : kContinueFrt12RecordId);
      EXPECT_EQ(recs[i].Body.size(), c.Pieces[i]);
      if (i > 0) {
        // The prefix is the id 0x087F, low byte first, followed by ten zeros.
        EXPECT_EQ(Bytes(recs[i].Body.begin(), recs[i].Body.begin() + 12),
                  (Bytes{0x7F, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
      }
    }
    auto back = Read(recs, &loader);
    ASSERT_NE(back->Body(), nullptr);
    EXPECT_EQ(*back->Body(), body);
    // A body that was read in pieces is split again at the same places, so the bytes written match
    // the first save.
    EXPECT_EQ(SaveTheme(*back), written);
    EXPECT_EQ(back->Theme()->ThemeVersion(), 0x42);
  }
  // The 8,224-byte body of the edge case.
  auto r = Read({{kThemeRecordId, Body(8224)}}, nullptr);
  // 8223 + 4 for the first record and 13 + 4 for the continuation make 8244.
  EXPECT_EQ(r->TotalSize(), 8244);
}

TEST(ThemeRecord, PackageGoesToTheLoaderWhole) {
  TFakeLoader loader;
  Bytes first = Body(40);
  // The two pieces have different fillers, so joining them in the wrong order would show.
  const Bytes p1 = [] {
    Bytes b(100, 0xA1);
    b[0] = 0x7F;
    b[1] = 0x08;
    return b;
  }();
  const Bytes p2 = [] {
    Bytes b(50, 0xB2);
    b[0] = 0x7F;
    b[1] = 0x08;
    return b;
  }();
  auto r =
      Read({{kThemeRecordId, first}, {kContinueFrt12RecordId, p1}, {kContinueFrt12RecordId, p2}}, &loader);
  // Joining drops the 12-byte prefix of each continuation: 100 gives 88 and 50 gives 38.
  ASSERT_EQ(r->Body()->size(), 40u + 88u + 38u);
  Bytes expected = first;
  expected.insert(expected.end(), p1.begin() + 12, p1.end());
  expected.insert(expected.end(), p2.begin() + 12, p2.end());
  EXPECT_EQ(*r->Body(), expected);
  ASSERT_EQ(loader.Packages.size(), 1u);
  // The loader is called once, after the join, with what follows the 16 header bytes: 166 - 16 =
  // 150 bytes.
  EXPECT_EQ(loader.Packages[0], Bytes(expected.begin() + 16, expected.end()));
  ASSERT_NE(r->ColorFutureStorage, nullptr);

  // Sixteen bytes: the version only, nothing for the loader.
  TFakeLoader none;
  auto v = Read({{kThemeRecordId, Body(16)}}, &none);
  EXPECT_TRUE(none.Packages.empty());
  EXPECT_EQ(v->Theme()->ThemeVersion(), 0x42);
}

// Eleven bytes are one short of the 12-byte prefix, so there is nothing that could be joined.
TEST(ThemeRecord, ShortPieceIsInvalid) {
  EXPECT_THROW(Read({{kThemeRecordId, Body(20)}, {kContinueFrt12RecordId, Bytes(11, 0)}}, nullptr),
               ETabulonException);
}

TEST(ThemeRecord, NewAndChangedThemes) {
  TThemeRecord r;
  // A new record has no body and writes nothing at all, not even an empty record, so its size is
  // 0.
  EXPECT_TRUE(SaveTheme(r).empty());
  EXPECT_EQ(r.TotalSize(), 0);
  TFakeWriter writer;
  r.CalcData(nullptr, &writer);  // the default theme is not written
  EXPECT_EQ(r.Body(), nullptr);

  r.Theme()->SetName(u"Changed");
  // A changed theme needs a writer to build its package. The failed call leaves the record usable:
  // the next one, with a writer, succeeds.
  EXPECT_THROW(r.CalcData(nullptr, nullptr), ETabulonException);
  r.CalcData(nullptr, &writer);
  ASSERT_NE(r.Body(), nullptr);
  // The rebuilt body is the id, zeros up to byte 16 with the version at 0, and then the package.
  Bytes expected(16, 0);
  expected[0] = 0x96;
  expected[1] = 0x08;
  expected.insert(expected.end(), {'P', 'K', 3, 4});
  EXPECT_EQ(*r.Body(), expected);

  auto read = Read({{kThemeRecordId, Body(30)}}, nullptr);
  // Dropping the data also resets the version from 0x42 to 0. No loader ever changed the theme, so
  // CalcData finds the standard one and writes nothing.
  read->InvalidateData();
  EXPECT_EQ(read->Theme()->ThemeVersion(), 0);
  read->CalcData(nullptr, &writer);  // still the standard theme
  EXPECT_TRUE(SaveTheme(*read).empty());
}

TEST(ThemeRecord, FontStoragesAndCopies) {
  TThemeRecord r;
  const IThemeFontScheme& fonts = *r.Theme()->Elements()->FontScheme();
  // The font passed in selects the storage: the theme's major font leads to one, its minor font to
  // the other, and a font that is neither is refused.
  r.AddMajorMinorFontFutureStorage(fonts.MajorFont(), std::make_unique<TFutureStorageRecord>(u"<a:x/>"));
  r.AddMajorMinorFontFutureStorage(fonts.MinorFont(), std::make_unique<TFutureStorageRecord>(u"<a:y/>"));
  ASSERT_NE(r.MajorFontFutureStorage, nullptr);
  EXPECT_EQ(r.MajorFontFutureStorage->Get_Item(0)->Xml, u"<a:x/>");
  EXPECT_EQ(r.MinorFontFutureStorage->Get_Item(0)->Xml, u"<a:y/>");
  TThemeFont stranger;
  EXPECT_THROW(r.AddMajorMinorFontFutureStorage(&stranger, std::make_unique<TFutureStorageRecord>(u"<a:z/>")),
               ETabulonException);

  auto copy = TBaseRecord::Clone(&r, nullptr);
  auto* c = static_cast<TThemeRecord*>(copy.get());
  // The copy owns its theme and its storages, so changing one record cannot reach the other.
  EXPECT_NE(c->Theme(), r.Theme());
  EXPECT_NE(c->MajorFontFutureStorage.get(), r.MajorFontFutureStorage.get());
  EXPECT_EQ(c->MajorFontFutureStorage->Get_Item(0)->Xml, u"<a:x/>");
}

}  // namespace
}  // namespace tabulon
