/*
 * Checks how header and footer texts are stored, both in the simple page records and in the
 * extended record with its options and extra texts. For each kind the size function and the writer
 * must agree, because a record's length is written ahead of its body. Texts over 255 characters
 * are refused by the size functions as well as by the writers. The extended record is also parsed
 * back, into plain values or by asking a sheet for the page setup that belongs to the record's
 * GUID.
 */
#include "engine/records/header_footer_records.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Written;

TEST(PageHeaderFooterRecordTest, TextsAndSizes) {
  // An empty text is written as a bare 4-byte header, without a count or flags byte, and Text
  // turns an empty body back into an empty string.
  EXPECT_EQ(Written([](IDataStream& s) { TPageHeaderFooterRecord::SaveRecord(s, 0x14, u""); }),
            (Bytes{0x14, 0, 0, 0}));
  EXPECT_EQ(TPageHeaderFooterRecord::StandardSize(u""), 4);
  const Bytes footer = Written([](IDataStream& s) { TPageHeaderFooterRecord::SaveRecord(s, 0x15, u"&P"); });
  // The body length 5 is 2 count bytes, 1 flags byte and the 2 characters of "&P".
  EXPECT_EQ(footer, (Bytes{0x15, 0, 5, 0, 2, 0, 0, '&', 'P'}));
  EXPECT_EQ(TPageHeaderFooterRecord::Text(Bytes(footer.begin() + 4, footer.end())), u"&P");
  EXPECT_EQ(TPageHeaderFooterRecord::Text({}), u"");
  // The euro sign does not fit in 8 bits, so its single character takes 2 bytes and the record 9.
  EXPECT_EQ(TPageHeaderFooterRecord::StandardSize(u"\u20AC"), 4 + 3 + 2);
}

TEST(PageHeaderFooterRecordTest, TextsOver255CharactersRaiseCode62) {
  const std::u16string ok(255, u'h');
  EXPECT_EQ(TPageHeaderFooterRecord::StandardSize(ok), 4 + 3 + 255);
  const std::u16string tooLong(256, u'h');
  try {
    TPageHeaderFooterRecord::StandardSize(tooLong);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 62);
    EXPECT_EQ(e.Message(), u"The header or footer \"" + tooLong +
                               u"\" is longer than the maximum allowed by Excel (255 characters)");
  }
  MemOle2 out;
  EXPECT_THROW(TPageHeaderFooterRecord::SaveRecord(out, 0x14, tooLong), ETabulonXlsAdapterException);
  // The length check comes before the first byte is written, so a refused text leaves no
  // half-written record in the stream.
  EXPECT_EQ(out.Get_Size(), 0);

  THeaderAndFooter hf;
  // The option must be set here, since a text whose option is clear is left out of the record.
  hf.DifferentFirst = true;
  hf.FirstFooter = tooLong;
  EXPECT_THROW(THeaderFooterExtRecord::StandardSize(hf), ETabulonXlsAdapterException);
  EXPECT_THROW(THeaderFooterExtRecord::SaveRecord(out, TGuid{}, hf), ETabulonXlsAdapterException);
  EXPECT_THROW(THeaderFooterExtRecord::SizeOneString(tooLong), ETabulonXlsAdapterException);
  std::int32_t count = 0;
  Bytes bytes;
  EXPECT_THROW(THeaderFooterExtRecord::GetOneString(tooLong, count, bytes), ETabulonXlsAdapterException);
}

TEST(HeaderFooterExtRecordTest, OnlyAlignWithMarginsGives42Bytes) {
  THeaderAndFooter hf;
  // Scaling with the document is the state that needs no extended record, and the default header
  // does not call for one either, so nothing is written.
  hf.ScaleWithDoc = true;
  hf.DefaultHeader = u"&CTitle";
  EXPECT_FALSE(THeaderFooterExtRecord::NeedsToSave(hf));
  EXPECT_EQ(THeaderFooterExtRecord::StandardSize(hf), 0);
  EXPECT_TRUE(Written([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, TGuid{}, hf); }).empty());

  hf.ScaleWithDoc = false;
  hf.AlignWithMargins = true;
  const Bytes written = Written([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, TGuid{}, hf); });
  Bytes expected = {0x9C, 0x08, 38, 0, 0x9C, 0x08};
  // The 28 bytes after the header are the repeated identifier, zeros and an empty GUID. Then come
  // 2 option bytes and four 2-byte counts, so the length is 28 + 10 = 38 and the whole record 42.
  expected.resize(4 + 28, 0);
  expected.insert(expected.end(), {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(written, expected);
  EXPECT_EQ(THeaderFooterExtRecord::StandardSize(hf), 42);
}

TEST(HeaderFooterExtRecordTest, TextsAreWrittenOnlyUnderTheirOptions) {
  THeaderAndFooter hf;
  hf.ScaleWithDoc = true;
  hf.EvenHeader = u"even";  // its option is clear: left out, count included
  hf.DifferentFirst = true;
  hf.FirstFooter = u"first";
  TGuid view;
  view.D1 = 0x01020304;
  view.D4[7] = 9;
  const Bytes written = Written([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, view, hf); });
  ASSERT_EQ(static_cast<std::int32_t>(written.size()), THeaderFooterExtRecord::StandardSize(hf));
  // The fixed 42 bytes plus one text: 3 bytes for count and flags and 5 characters, 50 in all.
  EXPECT_EQ(written.size(), 42u + 3 + 5);
  const Bytes body(written.begin() + 4, written.end());
  // 0x02 for a different first page plus 0x04 for scaling. Bit 0x01 for different even pages stays
  // clear, so the even header's count is zero too.
  EXPECT_EQ(body[28], 0x06);
  // The four counts stand in the order even header, even footer, first header, first footer, so
  // the 5 is in the last one.
  EXPECT_EQ(Bytes(body.begin() + 30, body.begin() + 38), (Bytes{0, 0, 0, 0, 0, 0, 5, 0}));
  EXPECT_EQ(Bytes(body.begin() + 38, body.end()), (Bytes{5, 0, 0, 'f', 'i', 'r', 's', 't'}));

  THeaderAndFooter read;
  TGuid guid;
  ASSERT_TRUE(THeaderFooterExtRecord::Parse(body, read, guid));
  EXPECT_TRUE(SameGuid(guid, view));
  EXPECT_EQ(read.FirstFooter, u"first");
  EXPECT_EQ(read.EvenHeader, u"");
  EXPECT_TRUE(read.DifferentFirst);
  EXPECT_TRUE(read.ScaleWithDoc);
  EXPECT_FALSE(read.DifferentOddEven);
}

TEST(HeaderFooterExtRecordTest, ReaderStepsOverTextsByTheirCounts) {
  // As an earlier writer stored it: even-page texts present although their option is clear, then
  // the first-page header.
  Bytes body = {0x9C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  body.resize(28, 0);
  body.insert(body.end(), {0x02, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  body.insert(body.end(), {2, 0, 0, 'e', 'h', 3, 0, 1, 'f', 0, 'h', 0, 0x16, 0x04});
  THeaderAndFooter hf;
  TGuid guid;
  ASSERT_TRUE(THeaderFooterExtRecord::Parse(body, hf, guid));
  // The even header is not taken over, but its 5 bytes must still be stepped over, otherwise the
  // first-page header would be read from the wrong place.
  EXPECT_EQ(hf.EvenHeader, u"");
  EXPECT_EQ(hf.FirstHeader, u"fh\u0416");
  EXPECT_TRUE(hf.DifferentFirst);

  body[28] = 0x03;  // with the option the even header is taken too
  ASSERT_TRUE(THeaderFooterExtRecord::Parse(body, hf, guid));
  EXPECT_EQ(hf.EvenHeader, u"eh");
  EXPECT_EQ(hf.FirstHeader, u"fh\u0416");
}

// Fake sheet that notes the GUID it was asked for and knows a page setup only for GUIDs whose D1
// is zero.
class TFakeSheet : public ICustomViewSetups {
 public:
  TPageSetup* GetCustomViewSetup(const TGuid& guid) override {
    asked = guid;
    return guid.D1 == 0 ? own : nullptr;
  }
  // The test compares this pointer by address only.
  TPageSetup* own = reinterpret_cast<TPageSetup*>(this);
  TGuid asked;
};

TEST(HeaderFooterExtRecordTest, TargetFromTheSheet) {
  THeaderAndFooter hf;
  hf.AlignWithMargins = true;
  Bytes written = Written([&](IDataStream& s) { THeaderFooterExtRecord::SaveRecord(s, TGuid{}, hf); });
  const Bytes body(written.begin() + 4, written.end());
  TFakeSheet sheet;
  TPageSetup* target = nullptr;
  THeaderAndFooter read;
  THeaderFooterExtRecord::Parse(body, sheet, read, target);
  EXPECT_EQ(target, sheet.own);
  EXPECT_TRUE(read.AlignWithMargins);

  Bytes other = body;
  // Offset 12 is the low byte of the GUID's D1, so the sheet is now asked for D1 = 5 and knows no
  // setup for it. The target was set by the call before, so null shows that it is cleared.
  other[12] = 5;
  THeaderFooterExtRecord::Parse(other, sheet, read, target);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(sheet.asked.D1, 5u);

  // Too short for the options: nothing is asked and nothing found.
  sheet.asked = TGuid{};
  // 28 bytes end exactly where the options begin. The values read earlier had AlignWithMargins
  // set, so the check below also shows that they are reset.
  THeaderFooterExtRecord::Parse(Bytes(28), sheet, read, target);
  EXPECT_EQ(target, nullptr);
  EXPECT_FALSE(read.AlignWithMargins);
}

TEST(HeaderAndFooterTest, SetAllClearsPageOptions) {
  THeaderAndFooter hf = THeaderAndFooter::Create();
  hf.DifferentFirst = true;
  hf.DifferentOddEven = true;
  hf.SetAllHeaders(u"h");
  EXPECT_FALSE(hf.DifferentFirst);
  EXPECT_FALSE(hf.DifferentOddEven);
  EXPECT_EQ(hf.Get_DefaultHeader(), u"h");
  // Set again because SetAllHeaders has just cleared it; the footers must clear it on their own.
  hf.DifferentFirst = true;
  hf.SetAllFooters(u"f");
  EXPECT_FALSE(hf.DifferentFirst);
  EXPECT_EQ(hf.Get_DefaultFooter(), u"f");
}

}  // namespace
}  // namespace tabulon
