/*
 * Checks the page setup records against exact bytes and against the values their getters report.
 * The SETUP tests turn on bit 2 of the options word at byte 10: while it is set, several getters
 * report fixed defaults instead of the stored words, and setting a print value such as the scale
 * clears it. Most of the smaller records are written by static functions, so their output is
 * caught in a stream and compared with header and body together. Where a writer can leave its
 * record out, the announced size is checked too, because it has to be 0 in the same cases.
 */
#include "engine/records/page_setup_records.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Written;

// The options word at byte 10 is 0x0104, so bit 2 is set. The stored scale is 255 and the stored
// resolutions are 256 and 257, yet the getters report 100 for all three while that bit stands.
const Bytes kDefaultSetup = {0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x01,
                             0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F, 0x01, 0x00};

TEST(SetupRecordTest, NewRecordIsByteExactAndReportsDefaults) {
  TSetupRecord s;
  EXPECT_EQ(testing::Saved(s), testing::Concat({{0xA1, 0, 34, 0}, kDefaultSetup}));
  EXPECT_TRUE(s.Get_PrintOptionsNotInit());
  EXPECT_EQ(s.Get_Scale(), 100);
  EXPECT_EQ(s.Get_PaperSize(), 0);
  EXPECT_EQ(s.Get_HPrintRes(), 100);
  EXPECT_EQ(s.Get_VPrintRes(), 100);
  EXPECT_EQ(s.Get_Copies(), 1);
  EXPECT_EQ(s.Get_FitWidth(), 1);
  EXPECT_DOUBLE_EQ(s.Get_HeaderMargin(), 0.5);
  // The argument supplies the orientation while the print values are unset: value 2 comes back for
  // true although the stored word 0x0104 has that bit clear.
  EXPECT_EQ(s.GetPrintOptions(true) & 2, 2);
  EXPECT_EQ(s.GetPrintOptions(false) & 2, 0);
  EXPECT_TRUE(s.GetPageLandscape(true));
  EXPECT_FALSE(s.GetPageLandscape(false));
  EXPECT_FALSE(s.Get_PageStart().has_value());
}

TEST(SetupRecordTest, SettingAPrintValueInitialisesTheOthers) {
  TSetupRecord s;
  // Clearing the flag exposes the stored words, so the setter must also fill in the values not
  // being set. Without that the resolution would read as the leftover 256 instead of 600.
  s.Set_Scale(50);
  EXPECT_FALSE(s.Get_PrintOptionsNotInit());
  EXPECT_EQ(s.Get_Scale(), 50);
  EXPECT_EQ(s.Get_PaperSize(), 1);
  EXPECT_EQ(s.Get_HPrintRes(), 600);
  EXPECT_EQ(s.Get_VPrintRes(), 600);
  EXPECT_EQ(s.Get_Copies(), 1);
  EXPECT_FALSE(s.GetPageLandscape(true));
  s.SetPageLandscape(true);
  EXPECT_TRUE(s.GetPageLandscape(false));
  // Setting the flag again hides the 50 stored above, and the getter goes back to 100.
  s.UnInitPrintOptions();
  EXPECT_EQ(s.Get_Scale(), 100);

  TSetupRecord fit;
  // The fit width lies outside the group guarded by bit 2, so setting it changes the word at byte
  // 6 and nothing else. Comparing the whole body shows that paper size and resolution were not
  // filled in.
  fit.Set_FitWidth(2);
  Bytes expected = kDefaultSetup;
  expected[6] = 2;
  EXPECT_EQ(fit.Data, expected);  // bit 2 stays set

  TSetupRecord xlsx;
  xlsx.InitXlsx();
  EXPECT_TRUE(xlsx.Get_PrintOptionsNotInit());
  // GetWord reads the stored words directly. The flag is still set here, and in that state the
  // resolution getter does not show what is stored.
  EXPECT_EQ(xlsx.GetWord(0), 1);
  EXPECT_EQ(xlsx.GetWord(12), 600);
}

TEST(SetupRecordTest, PageStart) {
  TSetupRecord s;
  s.Set_PageStart(5);
  EXPECT_EQ(s.Get_PageStart(), 5);
  // Clearing the page start drops flag 0x80 in the options word but leaves the number in the word
  // at byte 4, so the flag alone decides whether a value is reported.
  s.Set_PageStart(std::nullopt);
  EXPECT_FALSE(s.Get_PageStart().has_value());
  EXPECT_EQ(s.GetWord(10) & 0x80, 0);
  EXPECT_EQ(s.GetWord(4), 5);
  // A negative start is held in 16 bits as 0xFFFD and has to be read back as signed; read as
  // unsigned it would be 65533.
  s.Set_PageStart(-3);
  EXPECT_EQ(s.Get_PageStart(), -3);
}

TEST(SetupRecordTest, ValuesOutOfRangeRaiseCode31) {
  struct Case {
    std::function<void(TSetupRecord&)> set;
    std::u16string message;
  };
  // The page start is a signed word, the other values are unsigned ones. The first three cases lie
  // one step outside their limits.
  const Case cases[] = {
      {[](TSetupRecord& s) { s.Set_PageStart(-32769); },
       u"The index \"-32769\" of the property \"PageStart\" is not in the range -32768-32767"},
      {[](TSetupRecord& s) { s.Set_Copies(65536); },
       u"The index \"65536\" of the property \"PrintCopies\" is not in the range 0-65535"},
      {[](TSetupRecord& s) { s.Set_Scale(-1); },
       u"The index \"-1\" of the property \"PrintScale\" is not in the range 0-65535"},
      {[](TSetupRecord& s) { s.Set_FitHeight(70000); },
       u"The index \"70000\" of the property \"PrintNumberVerticalPages\" is not in the range 0-65535"},
  };
  for (const Case& c : cases) {
    TSetupRecord s;
    try {
      c.set(s);
      // FAIL returns from the test, so a setter that does not throw also ends the remaining cases.
      FAIL();
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 31);
      EXPECT_EQ(e.Message(), c.message);
    }
    // The range check has to come before any change. Set_Scale(-1) must not even clear bit 2 or
    // fill in the other print values.
    EXPECT_EQ(s.Data, kDefaultSetup);
  }
}

TEST(PlsRecordTest, FromLongDataSplitsIntoPieces) {
  Bytes data(20000);
  // The pattern repeats every 256 bytes, but 8224 is 32 * 256 + 32, so the second piece starts
  // with 224 and not 0. Pieces joined in the wrong order would therefore show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto pls = TPlsRecord::FromLongData(data);
  EXPECT_EQ(pls->Id, 0x004D);
  // 20000 bytes are cut into 8224 + 8224 + 3552.
  EXPECT_EQ(pls->Get_DataSize(), 8224);
  ASSERT_NE(pls->Continue, nullptr);
  EXPECT_EQ(pls->Continue->Id, 0x3C);
  EXPECT_EQ(pls->Continue->Get_DataSize(), 8224);
  ASSERT_NE(pls->Continue->Continue, nullptr);
  EXPECT_EQ(pls->Continue->Continue->Get_DataSize(), 3552);
  EXPECT_EQ(pls->Continue->Continue->Continue, nullptr);
  Bytes joined = pls->Data;
  for (const TxBaseRecord* p = pls->Continue.get(); p != nullptr; p = p->Continue.get())
    joined.insert(joined.end(), p->Data.begin(), p->Data.end());
  EXPECT_EQ(joined, data);
  // Three pieces carry a four-byte header apiece, which gives the 12 extra bytes.
  EXPECT_EQ(pls->TotalSize(), 20000 + 12);

  // Empty data still gives a record, with no body and no continuation.
  auto empty = TPlsRecord::FromLongData({});
  EXPECT_EQ(empty->Get_DataSize(), 0);
  EXPECT_EQ(empty->Continue, nullptr);
}

TEST(PageValueRecordsTest, Margins) {
  // A negative margin means that there is no record, while 0 is a real margin and is written.
  EXPECT_TRUE(Written([](IDataStream& s) { TLeftMarginRecord::SaveRecord(s, -0.5); }).empty());
  // The eight body bytes are the double 0x4048800000000000, which is 49.0: the 60.0 passed in is
  // limited on writing.
  EXPECT_EQ(Written([](IDataStream& s) { TTopMarginRecord::SaveRecord(s, 60.0); }),
            (Bytes{0x28, 0, 8, 0, 0, 0, 0, 0, 0, 0x80, 0x48, 0x40}));
  EXPECT_EQ(Written([](IDataStream& s) { TBottomMarginRecord::SaveRecord(s, 0); }),
            (Bytes{0x29, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TMarginRecord::StandardSize(-0.5), 0);
  EXPECT_EQ(TMarginRecord::StandardSize(0), 12);
}

TEST(PageValueRecordsTest, OneValueWriters) {
  EXPECT_EQ(Written([](IDataStream& s) { THCenterRecord::SaveRecord(s, true); }),
            (Bytes{0x83, 0, 2, 0, 1, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TPrintGridLinesRecord::SaveRecord(s, false); }),
            (Bytes{0x2B, 0, 2, 0, 0, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TPrintSizeRecord::SaveRecord(s, 3); }),
            (Bytes{0x33, 0, 2, 0, 3, 0}));
  // As with margins, a negative value means no record and 0 means a record of 4 + 2 bytes.
  EXPECT_EQ(TPrintSizeRecord::StandardSize(-1), 0);
  EXPECT_EQ(TPrintSizeRecord::StandardSize(0), 6);
  EXPECT_EQ(Written([](IDataStream& s) { THideObjRecord::SaveRecord(s, 2); }), (Bytes{0x8D, 0, 2, 0, 2, 0}));
  // The width is held within 0 to 255, so 300 becomes 255 and -4 below becomes 0.
  EXPECT_EQ(Written([](IDataStream& s) { TDefColWidthRecord::SaveRecord(s, 300); }),
            (Bytes{0x55, 0, 2, 0, 255, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TDefColWidthRecord::SaveRecord(s, -4); }),
            (Bytes{0x55, 0, 2, 0, 0, 0}));
  testing::TBytePxlStream pxl;
  TDefColWidthRecord::SaveToPxl(pxl, 8);
  EXPECT_EQ(pxl.bytes, (Bytes{0x55, 0, 0, 0, 8, 0, 0}));
}

TEST(WsBoolRecordTest, BitsReadAndWritten) {
  // The word is 0x0800. Bit 11 is read as DisplayGuts, which is written back as bit 10, 0x0400.
  const TWsBool guts = TWsBoolRecord::GetData(Bytes{0x00, 0x08});
  EXPECT_TRUE(guts.DisplayGuts);
  EXPECT_EQ(TWsBoolRecord::ToWord(guts), 0x0400);
  // Bits 1-3, 9 and 11 are dropped; every other bit survives.
  const TWsBool all = TWsBoolRecord::GetData(Bytes{0xFF, 0xFF});
  EXPECT_EQ(Written([&](IDataStream& s) { TWsBoolRecord::SaveWsBool(s, all); }),
            (Bytes{0x81, 0, 2, 0, 0xF1, 0xF5}));
  EXPECT_EQ(TWsBoolRecord::ToWord(TWsBool::Init()), 0x04C1);
  EXPECT_EQ(TWsBoolRecord::GetData(Bytes{0xC1, 0x04}), TWsBool::Init());
  // One byte is too short for the options word, and the result is a value-initialised TWsBool.
  EXPECT_EQ(TWsBoolRecord::GetData(Bytes{0x01}), TWsBool{});
}

TEST(GutsRecordTest, Levels) {
  TGutsRecord g;
  EXPECT_TRUE(g.NeedsRecalc);
  EXPECT_EQ(g.Data, Bytes(8));
  // The record counts one level more than the level set, so 3 reads back as 4, and 12 is limited
  // to 8. The stored widths fit 17 + 12 * count: 65 for 4 and 113 for 8. Level 0 is the exception
  // and stores 0.
  g.Set_RowLevel(3);
  EXPECT_EQ(g.GetWord(0), 65);
  EXPECT_EQ(g.Get_RowLevel(), 4);
  g.Set_ColLevel(12);
  EXPECT_EQ(g.GetWord(2), 113);
  EXPECT_EQ(g.Get_ColLevel(), 8);
  g.Set_RowLevel(0);
  EXPECT_EQ(g.GetWord(0), 0);
  EXPECT_EQ(g.Get_RowLevel(), 0);
  auto copy = TBaseRecord::Clone(&g, nullptr);
  EXPECT_TRUE(static_cast<TGutsRecord&>(*copy).NeedsRecalc);
  // A record built from existing bytes does not ask for a new calculation, unlike one made from
  // nothing, and a clone keeps the state of its source.
  EXPECT_FALSE(TGutsRecord(0x80, Bytes(8)).NeedsRecalc);
}

TEST(DefaultRowHeightRecordTest, NewRecordAndPocketExcel) {
  TDefaultRowHeightRecord r;
  EXPECT_EQ(r.Data, (Bytes{0, 0, 255, 0}));
  r.Set_Flags(0x02);
  r.Set_Height(300);
  testing::TBytePxlStream pxl;
  r.SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  // The word after the one-byte id is 1 although the flags hold 0x02, so the flags are not copied
  // as they stand. The height 300 follows as 0x012C.
  EXPECT_EQ(pxl.bytes, (Bytes{0x25, 1, 0, 0x2C, 0x01}));
}

}  // namespace
}  // namespace tabulon
