/*
 * Checks how TExcelString turns text into its stored form and back. Strings are built from text,
 * written with CopyToPtr and compared with exact bytes, or parsed from a record and its CONTINUE
 * chain. Parsing moves the caller's record pointer and position forward together, so the tests
 * check both afterwards. Formatting runs need a workbook to turn fonts into indexes, which
 * FontBook supplies. The refusal tests tell adapter errors, by their codes, from range errors.
 */
#include "engine/records/excel_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/base_record.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/records/support/record_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon {
namespace {

using testing::Bytes;

// Fake workbook that keeps one entry per distinct font and hands out indexes from 10 up, so an
// index in the stored bytes is not mistaken for a small character position. The first font gets
// 10, a second different one 11, and a repeated font gets its earlier index again.
class FontBook : public testing::TFakeExcelFile {
 public:
  std::vector<TTbnFont> fonts;
  std::int32_t AddFont(const TTbnFont& font) override {
    for (std::size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == font) return static_cast<std::int32_t>(i) + 10;
    fonts.push_back(font);
    return static_cast<std::int32_t>(fonts.size()) + 9;
  }
};

// Builds a record from the first piece and links each further piece as a CONTINUE. There must be
// at least one piece, since pieces[0] is read unconditionally.
std::unique_ptr<TxBaseRecord> Chain(std::vector<Bytes> pieces) {
  auto rec = std::make_unique<TxBaseRecord>(0xFC, pieces[0]);
  // tail points at the empty slot where the next continuation goes, so the links are appended in
  // order without walking the chain again.
  std::unique_ptr<TContinueRecord>* tail = &rec->Continue;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    *tail = std::make_unique<TContinueRecord>(0x3C, pieces[i]);
    tail = &(*tail)->Continue;
  }
  return rec;
}

// Returns the adapter error code raised by f, or -1 when f returns normally. Exceptions of other
// types pass through and fail the test.
std::int32_t AdapterCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

Bytes Stored(const TExcelString& s, bool writeLength = true) {
  // The buffer has exactly the size the string claims, less the count when that is left out. The
  // 0xEE filling makes a byte that CopyToPtr skips show up in the comparison.
  Bytes out(static_cast<std::size_t>(s.TotalSize()) - (writeLength ? 0 : s.StrLenLength), 0xEE);
  s.CopyToPtr(out, 0, writeLength);
  return out;
}

TEST(ExcelStringTest, BuiltFromTextStoresItsLayout) {
  struct Case {
    const char* name;
    std::u16string text;
    TStrLenLength len;
    bool force;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"2-byte count", u"abc", 2, false, {0x03, 0x00, 0x00, 0x61, 0x62, 0x63}},
      {"1-byte count", u"abc", 1, false, {0x03, 0x00, 0x61, 0x62, 0x63}},
      {"wide character", u"a\u0416", 2, false, {0x02, 0x00, 0x01, 0x61, 0x00, 0x16, 0x04}},
      {"forced 16-bit", u"a", 1, true, {0x01, 0x01, 0x61, 0x00}},
      {"empty", u"", 2, false, {0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TExcelString s = TExcelString::Create(nullptr, c.len, c.text, {}, c.force);
    EXPECT_EQ(s.TotalSize(), static_cast<std::int32_t>(c.want.size()));
    EXPECT_EQ(Stored(s), c.want);
    // Parsing the expected bytes again must give an equal string with an equal hash and leave the
    // position just behind the last byte.
    TxBaseRecord rec(0xFC, Bytes(c.want.begin(), c.want.end()));
    TxBaseRecord* cur = &rec;
    std::int32_t pos = 0;
    const TExcelString back = TExcelString::Create(c.len, cur, pos, true);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.GetHashCode(), s.GetHashCode());
    EXPECT_EQ(pos, static_cast<std::int32_t>(c.want.size()));
  }
  const TExcelString s = TExcelString::Create(nullptr, 2, u"abc", {}, false);
  EXPECT_EQ(Stored(s, false), (Bytes{0x00, 0x61, 0x62, 0x63}));
  EXPECT_EQ(TExcelString::Create(nullptr, 2, u"", {}, false).Hash, 0);
}

TEST(ExcelStringTest, EqualityComparesEveryUnitOfTheText) {
  struct Case {
    const char* name;
    std::u16string a, b;
    bool equal;
  };
  // The wide cases share their low bytes: 0x0416, 0x0516 and 0x0016 all end in 0x16, so a
  // comparison of low bytes alone would wrongly call them equal.
  const std::vector<Case> cases = {
      {"same", u"text number Aa0", u"text number Aa0", true},
      {"empty", u"", u"", true},
      {"last unit differs", u"text number Aa0", u"text number Aa1", false},
      {"first unit differs", u"Xext number Aa0", u"text number Aa0", false},
      {"one is a prefix", u"text number", u"text number Aa0", false},
      {"high byte of a wide unit differs", u"a\u0416b", u"a\u0516b", false},
      {"wide and narrow", u"a\u0416", u"a\u0016", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TExcelString a = TExcelString::Create(nullptr, 2, c.a, {}, false);
    const TExcelString b = TExcelString::Create(nullptr, 2, c.b, {}, false);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
  }
}

TEST(ExcelStringTest, TooLongTextsAreRefused) {
  EXPECT_EQ(AdapterCode([] { TExcelString::Create(nullptr, 1, std::u16string(256, u'x'), {}, false); }), 15);
  // 255 is the largest count that one byte can hold. The size is 1 count byte, 1 flags byte and
  // 255 characters, 257 in all.
  EXPECT_EQ(TExcelString::Create(nullptr, 1, std::u16string(255, u'x'), {}, false).TotalSize(), 257);
  EXPECT_EQ(AdapterCode([] { TExcelString::Create(nullptr, 2, std::u16string(65536, u'x'), {}, false); }),
            15);
  TExcelString narrow = TExcelString::Create(nullptr, 2, u"ab", {}, false);
  narrow.Data = u"a\u0416";  // no longer fits the 8-bit flag it was built with
  // Five bytes are just enough for the two narrow characters: 2 for the count, 1 for the flags, 2
  // for the text. The first error therefore comes from the wide character and not from the buffer.
  // "abc" needs six bytes and runs into the range check instead.
  Bytes out(5);
  EXPECT_EQ(AdapterCode([&] { narrow.CopyToPtr(out, 0); }), 15);
  EXPECT_THROW(TExcelString::Create(nullptr, 2, u"abc", {}, false).CopyToPtr(out, 0), rtl::ERangeError);
}

TEST(ExcelStringTest, RunsComeFromTheWorkbookAndCountInEquality) {
  FontBook book;
  TTbnFont bold;
  bold.Name = u"Arial";
  bold.Style = 1;
  // The runs are given out of order on purpose. The stored bytes show them sorted by position
  // before the fonts are added: position 0 gets font 10 and position 2 gets font 11.
  const TRTFRun runs[] = {TRTFRun::Create(2, bold), TRTFRun::Create(0, TTbnFont{u"Arial", 0, {}})};
  const TExcelString rich = TExcelString::Create(&book, 2, u"abcd", runs, false);
  const TExcelString plain = TExcelString::Create(&book, 2, u"abcd", {}, false);
  EXPECT_TRUE(rich.Get_HasRichText());
  EXPECT_EQ(Stored(rich),
            (Bytes{0x04, 0x00, 0x08, 0x02, 0x00, 0x61, 0x62, 0x63, 0x64, 0, 0, 10, 0, 2, 0, 11, 0}));
  EXPECT_FALSE(rich == plain);
  // The hash leaves the runs out, so strings that differ only in formatting share a hash and are
  // told apart by equality.
  EXPECT_EQ(rich.GetHashCode(), plain.GetHashCode());

  TExcelString copy = rich;  // shares the run bytes
  EXPECT_TRUE(copy == rich);
  // Dispose drops only this copy's hold on the shared bytes; the other string keeps its 8 bytes,
  // two runs of 4 each.
  copy.Dispose();
  EXPECT_EQ(copy.RichRunsSize, 0);
  EXPECT_EQ(rich.RichRuns->size(), 8u);
}

TEST(ExcelStringTest, ReadsRunsFarEastAndContinuations) {
  // "ABCD": two compressed characters, then a CONTINUE whose option byte says 16-bit; then one
  // run and 3 far-east bytes.
  auto rec = Chain({{0x04, 0x00, 0x0C, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x41, 0x42},
                    {0x01, 0x43, 0x00, 0x44, 0x00, 0x01, 0x00, 0x05, 0x00, 0xF1, 0xF2, 0xF3}});
  TxBaseRecord* cur = rec.get();
  std::int32_t pos = 0;
  const TExcelString s = TExcelString::Create(2, cur, pos, true);
  EXPECT_EQ(s.Data, u"ABCD");
  // The first record's flags were 0x0C, far-east data plus runs. The 16-bit bit 0x01 is added
  // because the continuation brought wide characters, so the joined text counts as 16-bit.
  EXPECT_EQ(s.OptionFlags, 0x0D);
  EXPECT_EQ(*s.RichRuns, (Bytes{0x01, 0x00, 0x05, 0x00}));
  EXPECT_EQ(*s.FarEastData, (Bytes{0xF1, 0xF2, 0xF3}));
  EXPECT_EQ(cur, rec->Continue.get());
  // Position within the continuation: 1 option byte, 4 for "CD", 4 for the run and 3 far-east
  // bytes make 12.
  EXPECT_EQ(pos, 12);
  EXPECT_EQ(s.TotalSize(), 2 + 1 + 2 + 4 + 8 + 4 + 3);

  // Without the extra data the position stays after the characters, and the string cannot be
  // written back.
  cur = rec.get();
  pos = 0;
  const TExcelString bare = TExcelString::Create(2, cur, pos, false);
  EXPECT_EQ(bare.Data, u"ABCD");
  EXPECT_EQ(bare.RichRuns, nullptr);
  EXPECT_EQ(pos, 5);
  Bytes out(static_cast<std::size_t>(bare.TotalSize()));
  EXPECT_THROW(bare.CopyToPtr(out, 0), ETabulonCoreException);
}

TEST(ExcelStringTest, EmptyLabelBodyHasNoFlagsByte) {
  TxBaseRecord label(0x204, Bytes{1, 0, 2, 0, 15, 0, 0, 0});
  TxBaseRecord* cur = &label;
  // The string starts at offset 6 of the body. A zero count may end the record without a flags
  // byte, so only the 2 count bytes are consumed; a nonzero count without flags is refused in the
  // next test.
  std::int32_t pos = 6;
  const TExcelString s = TExcelString::Create(2, cur, pos, true);
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.OptionFlags, 0);
  EXPECT_EQ(pos, 8);
}

TEST(ExcelStringTest, CountsAndSizesBeyondTheChainAreRefused) {
  const std::vector<std::vector<Bytes>> cases = {
      {{0xFF, 0xFF, 0x00, 0x41}},                                  // 65,535 characters, one present
      {{0x02, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x42}},    // far-east size near 2 GB
      {{0x01, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x41}, {1, 2}},  // 5 far-east bytes, 2 left
      {{0x01, 0x00, 0x08, 0xFF, 0x7F, 0x41}},                      // 32,767 runs
      {{0x03, 0x00}},                                              // no flags byte
      {{0x04, 0x00, 0x01, 0x41, 0x00}, {0x01, 0x42, 0x00}},        // 16-bit characters end early
  };
  // These cases end in adapter code 14. The far-east size 0x7FFFFFFF still fits a signed 32-bit
  // value and so fails as missing data, while 0x80000000 further down already fails in the
  // conversion.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto rec = Chain(cases[i]);
    TxBaseRecord* cur = rec.get();
    std::int32_t pos = 0;
    EXPECT_EQ(AdapterCode([&] { TExcelString::Create(2, cur, pos, true); }), 14) << i;
  }
  // A far-east size above the signed 32-bit range is a range error.
  auto huge = Chain({{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x80}});
  TxBaseRecord* cur = huge.get();
  std::int32_t pos = 0;
  EXPECT_THROW(TExcelString::Create(2, cur, pos, true), rtl::ERangeError);
}

TEST(ExcelStringTest, EmptyAndFlags) {
  const TExcelString e = TExcelString::Empty();
  EXPECT_TRUE(e.IsNull());
  EXPECT_FALSE(e.HasValue());
  EXPECT_EQ(e.Get_CharSize(), 1);
  TExcelString f;
  // 0x0D combines 0x01 for 16-bit characters, 0x04 for far-east data and 0x08 for runs.
  f.OptionFlags = 0x0D;
  EXPECT_EQ(f.Get_CharSize(), 2);
  EXPECT_TRUE(f.Get_HasFarInfo());
  EXPECT_TRUE(f.Get_HasRichText());
}

}  // namespace
}  // namespace tabulon
