// The shared string table: sharing and counting, where the writer splits strings across records,
// the EXTSST index, sizes against bytes, and loading.
#include <random>

#include "engine/core/bit_ops.h"
#include "engine/model/shared_string_table.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/engine/records/support/record_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

Bytes SaveSST(const TSST& sst) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { sst.SaveToStream(s, sd); });
}

// The records of a byte stream: id and body.
std::vector<std::pair<int, Bytes>> Records(const Bytes& b) {
  std::vector<std::pair<int, Bytes>> out;
  for (std::size_t p = 0; p + 4 <= b.size();) {
    const int id = b[p] | b[p + 1] << 8, size = b[p + 2] | b[p + 3] << 8;
    out.emplace_back(id, Bytes(b.begin() + p + 4, b.begin() + p + 4 + size));
    p += 4 + size;
  }
  return out;
}

TEST(SST, SharingAndCounting) {
  TSST sst;
  TSSTEntry* a = sst.AddString(nullptr, u"abc", {});
  EXPECT_EQ(sst.AddString(nullptr, u"abc", {}), a);
  EXPECT_EQ(a->Refs, 2);
  EXPECT_NE(sst.AddString(nullptr, u"abd", {}), a);
  EXPECT_EQ(sst.Get_Count(), 2);
  // A copy of a cell shares the entry; releasing drops one reference and keeps it until FixRefs.
  auto copy = TBaseRecord::Clone(a, nullptr);
  EXPECT_EQ(copy.get(), a);
  EXPECT_EQ(a->Refs, 3);
  for (int i = 0; i < 3; ++i)
    TBaseRecord::ReleaseRec(i == 0 ? std::move(copy) : std::unique_ptr<TBaseRecord>(a));
  EXPECT_EQ(a->Refs, 0);
  EXPECT_EQ(sst.Get_Count(), 2);
  sst.FixRefs();
  EXPECT_EQ(sst.Get_Count(), 1);
  EXPECT_EQ(sst.Entries()[0]->Value.Data, u"abd");
}

TEST(SST, EmptyTable) {
  TSST sst;
  const Bytes b = SaveSST(sst);
  EXPECT_EQ(b, (Bytes{0xFC, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x02, 0x00, 0x08, 0x00}));
  EXPECT_EQ(sst.TotalSize(false), 18);
}

TEST(SST, ExtSSTBuckets) {
  EXPECT_EQ(TSST::ExtSSTBucketSize(1100), 9);
  EXPECT_EQ(TSST::ExtSSTBucketCount(1100), 123);
  EXPECT_EQ(TSST::ExtSSTBucketSize(1000), 8);
  EXPECT_EQ(TSST::ExtSSTBucketCount(1000), 125);
  TSST sst;
  for (int i = 0; i < 1100; ++i)
    sst.AddString(
        nullptr,
        u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x'),
        {});
  ASSERT_EQ(sst.Get_Count(), 1100);
  const Bytes b = SaveSST(sst);
  const auto recs = Records(b);
  const Bytes& ext = recs.back().second;
  ASSERT_EQ(recs.back().first, 0xFF);
  ASSERT_EQ(ext.size(), 2u + 8 * 123);
  EXPECT_EQ(BitOps::GetWord(ext, 0), 9);
  // Each bucket points at its first string: stream position and offset inside its record.
  std::int64_t total = 0;
  const auto entries = sst.PrepareToSave(false, total);
  EXPECT_EQ(total, 1100);
  for (int k = 0; k < 123; ++k) {
    const std::int64_t pos = BitOps::GetCardinal(ext, 2 + 8 * k);
    const TSSTEntry* first = entries[static_cast<std::size_t>(k) * 9];
    EXPECT_EQ(pos, first->StreamPos);
    EXPECT_EQ(BitOps::GetWord(b, static_cast<std::int32_t>(pos)), static_cast<int>(first->Value.Data.size()));
    EXPECT_EQ(BitOps::GetCardinal(ext, 6 + 8 * k), first->RecordOffset);
  }
  EXPECT_EQ(sst.TotalSize(false), static_cast<std::int64_t>(b.size()));
}

TEST(SST, LongWideStringSplits) {
  TSST sst;
  sst.AddString(nullptr, std::u16string(10000, u'\u4E2D'), {});
  const auto recs = Records(SaveSST(sst));
  ASSERT_EQ(recs.size(), 4u);  // SST, 2 CONTINUE, EXTSST
  EXPECT_EQ(recs[0].first, 0xFC);
  EXPECT_EQ(recs[0].second.size(), 8223u);
  EXPECT_EQ(recs[0].second[10], 0x01);
  EXPECT_EQ(recs[1].first, 0x3C);
  EXPECT_EQ(recs[1].second[0], 0x01);
  EXPECT_EQ(recs[1].second.size(), 1u + 2 * 4111);
  EXPECT_EQ(recs[2].second.size(), 1u + 2 * (10000 - 4106 - 4111));
  EXPECT_EQ(recs[3].first, 0xFF);
}

// A first string that leaves exactly `left` bytes in the SST record, then a short second one.
std::vector<std::pair<int, Bytes>> SecondStringWith(int left) {
  TSST sst;
  const int firstChars = 8227 - 12 - 3 - left;  // 8-bit characters
  sst.AddString(nullptr, std::u16string(firstChars, u'a'), {});
  sst.AddString(nullptr, u"zz", {});
  return Records(SaveSST(sst));
}

TEST(SST, AStringNeverStartsInTheLast31Bytes) {
  auto recs = SecondStringWith(31);
  ASSERT_EQ(recs[1].first, 0x3C);
  EXPECT_EQ(recs[0].second.size(), 8223u - 31);
  EXPECT_EQ(recs[1].second, (Bytes{2, 0, 0, 'z', 'z'}));
  recs = SecondStringWith(32);
  EXPECT_EQ(recs[0].second.size(), 8223u - 32 + 5);
  EXPECT_EQ(recs[1].first, 0xFF);
}

TEST(SST, PiecesChooseTheirOwnWidth) {
  // 4,000 characters up to 0xFF, then wide ones; the string starts with `room` bytes left for
  // characters in the first record.
  auto pieces = [](int room) {
    TSST sst;
    const int firstChars = 8227 - 12 - 3 - (room + 3);
    sst.AddString(nullptr, std::u16string(firstChars, u'a'), {});
    std::u16string text(4000, u'b');
    text += std::u16string(5000, u'\u4E2D');
    sst.AddString(nullptr, text, {});
    return Records(SaveSST(sst));
  };
  auto recs = pieces(8000);
  // Both counts are 4,000: a tie goes 8-bit, the record ends there and the rest starts 16-bit in
  // a CONTINUE record.
  EXPECT_EQ(recs[0].second.size(), 8223u - 8000 + 4000);
  const std::size_t flags = 8223 - 8000 - 1;
  EXPECT_EQ(recs[0].second[flags], 0x00);
  EXPECT_EQ(recs[1].second[0], 0x01);
  recs = pieces(8002);
  EXPECT_EQ(recs[0].second[8223 - 8002 - 1], 0x01);  // 4,001 characters written 16-bit
  EXPECT_EQ(recs[0].second[8222], 0x4E);
  EXPECT_EQ(recs[0].second[8221], 0x2D);
}

TEST(SST, TooLongString) {
  TSST sst;
  sst.AddString(nullptr, u"start" + std::u16string(32765, u'a'), {});
  std::u16string message;
  EXPECT_EQ(modeltest::XlsErrorOf([&] { SaveSST(sst); }, &message), 60);
  EXPECT_NE(message.find(u"32767"), std::u16string::npos);
  // The message shows the start of the text, cut short.
  EXPECT_NE(message.find(u"\"startaaa"), std::u16string::npos);
  EXPECT_NE(message.find(u"a...\""), std::u16string::npos);
  EXPECT_LT(message.size(), 200u);
}

// The records of a stream as the reader hands them over: SST with its CONTINUE chain.
std::unique_ptr<TSSTRecord> ReadSSTRecord(const Bytes& b) {
  auto recs = Records(b);
  std::unique_ptr<TContinueRecord> chain;
  for (std::size_t i = recs.size() - 1; i >= 1; --i) {
    if (recs[i].first != 0x3C) continue;
    auto piece = std::make_unique<TContinueRecord>(0x3C, recs[i].second, chain);
    chain = std::move(piece);
  }
  return std::make_unique<TSSTRecord>(0xFC, recs[0].second, chain);
}

class TFontWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t AddFont(const TTbnFont& font) override { return 6; }
  TTbnFont GetFont(std::int32_t) override { return TTbnFont(); }
};

// Random strings (8-bit, wide, mixed, long, with runs): the sizes computed beforehand are the
// bytes written, and the written table loads and writes back the same bytes.
TEST(SST, RandomTablesSizeAndRoundTrip) {
  std::mt19937 rng(118);
  TFontWorkbook workbook;
  for (int round = 0; round < 12; ++round) {
    TSST sst;
    const int n = 1 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      const int len = rng() % 10 == 0 ? static_cast<int>(rng() % 12000) : static_cast<int>(rng() % 60);
      std::u16string text;
      for (int k = 0; k < len; ++k)
        text.push_back(rng() % 5 == 0 ? static_cast<char16_t>(0x100 + rng() % 0x4000)
                                      : static_cast<char16_t>(32 + rng() % 200));
      std::vector<TRTFRun> runs;
      if (rng() % 6 == 0)
        for (int r = 0, count = 1 + static_cast<int>(rng() % 3000); r < count; ++r)
          runs.push_back(TRTFRun::Create(r, TTbnFont()));
      sst.AddString(&workbook, text, runs);
      if (rng() % 3 == 0) sst.AddString(&workbook, text, runs);
    }
    const Bytes b = SaveSST(sst);
    EXPECT_EQ(sst.TotalSize(false), static_cast<std::int64_t>(b.size()));
    EXPECT_EQ(sst.SSTRecordSize(false) + sst.ExtSSTRecordSize(false), static_cast<std::int64_t>(b.size()));

    auto rec = ReadSSTRecord(b);
    TSST loaded;
    loaded.Load(*rec);
    ASSERT_EQ(loaded.Get_Count(), sst.Get_Count());
    const auto original = sst.Entries();
    for (std::int32_t i = 0; i < loaded.Get_Count(); ++i)
      for (int k = 0; k < original[i]->Refs; ++k) loaded.AttachToSST(i);
    EXPECT_EQ(SaveSST(loaded), b);
  }
}

TEST(SST, LoadCollapsesDuplicatesAndChecksPositions) {
  // Two equal strings and one other, counts as a file states them.
  Bytes body = {5, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 'h', 'i', 2, 0, 0, 'h', 'i', 1, 0, 1, 'x', 0};
  TSSTRecord rec(0xFC, body);
  TSST sst;
  sst.Load(rec);
  EXPECT_EQ(sst.Get_Count(), 2);
  TSSTEntry* a = sst.AttachToSST(0);
  EXPECT_EQ(sst.AttachToSST(1), a);
  EXPECT_EQ(a->Refs, 2);
  EXPECT_EQ(sst.AttachToSST(2)->Value.Data, u"x");
  EXPECT_EQ(modeltest::XlsErrorOf([&] { sst.AttachToSST(3); }), 4);
  // A count the body cannot hold does not reserve room for it.
  Bytes lying = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 'q'};
  TSSTRecord big(0xFC, lying);
  TSST small;
  small.Load(big);
  EXPECT_EQ(small.Get_Count(), 1);
  // A string that runs past the chain: XlsErr 14.
  TSSTRecord cut(0xFC, {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 'a'});
  EXPECT_EQ(modeltest::XlsErrorOf([&] { small.Load(cut); }), 14);
  sst.ClearIndexData();
  EXPECT_EQ(modeltest::XlsErrorOf([&] { sst.AttachToSST(0); }), 4);
}

TEST(SST, PlainTextSharesOnlyAPlainEntryOfTheSameWidth) {
  // Loaded: "hi" in 8 bits, "hj" stored 16-bit though narrow, "hk" with far-east bytes, "hl" with
  // one rich run. A plain text given to the table is the entry TExcelString::Create makes of it:
  // only the first equals one of these.
  Bytes body = {4, 0, 0, 0,   4,   0,   0,   0,                     // total and unique counts
                2, 0, 0, 'h', 'i',                                  //
                2, 0, 1, 'h', 0,   'j', 0,                          //
                2, 0, 4, 4,   0,   0,   0,   'h', 'k', 1, 2, 3, 4,  //
                2, 0, 8, 1,   0,   'h', 'l', 0,   0,   1, 0};
  TSSTRecord rec(0xFC, body);
  TSST sst;
  sst.Load(rec);
  ASSERT_EQ(sst.Get_Count(), 4);
  const struct {
    const char16_t* text;
    std::int64_t loaded;
    bool shared;
  } cases[] = {{u"hi", 0, true}, {u"hj", 1, false}, {u"hk", 2, false}, {u"hl", 3, false}};
  for (const auto& c : cases) {
    TSSTEntry* entry = sst.AttachToSST(c.loaded);
    EXPECT_EQ(sst.AddString(nullptr, c.text, {}) == entry, c.shared) << rtl::Utf16ToUtf8(c.text);
  }
  EXPECT_EQ(sst.Get_Count(), 7);
  // A wide text is found again as it was entered.
  TSSTEntry* wide = sst.AddString(nullptr, u"h\u0100", {});
  EXPECT_EQ(sst.AddString(nullptr, u"h\u0100", {}), wide);
  EXPECT_EQ(wide->Value.OptionFlags, 1);
  EXPECT_EQ(sst.Get_Count(), 8);
}

TEST(SSTEntry, AsACellValue) {
  TSST sst;
  TSSTEntry* e = sst.AddString(nullptr, u"", {});
  TCellValueKind kind;
  std::uint8_t error;
  EXPECT_EQ(e->GetNumericValue(kind, error), 0);
  EXPECT_EQ(kind, TCellValueKind::StringValue);
  EXPECT_EQ(sst.AddString(nullptr, u"t", {})->GetNumericValue(kind, error), 1);
  EXPECT_EQ(e->TotalSize(), 14);
  e->PosInTable = 0x01020304;
  TSaveData sd;
  EXPECT_EQ(Capture([&](IDataStream& s) { e->SaveToStream(s, sd, 0); }), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(e->GetValue(nullptr, nullptr), TCellValue(u""));
}

}  // namespace
