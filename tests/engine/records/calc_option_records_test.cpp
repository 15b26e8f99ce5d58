/*
 * Checks the small workbook option records by their exact bytes and by the values read from them.
 * Some are written straight from a value by static methods; others keep a body that getters and
 * setters edit in place. The tests concentrate on flags stored inverted, on bits that share a word
 * and must not disturb each other, and on bodies too short for the field asked for. Setters differ
 * on short bodies: one rebuilds the body, others leave it as it was.
 */
#include "engine/records/calc_option_records.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Written;

TEST(OneValueRecordsTest, WritersAndSizes) {
  // After the id and a length of 8 comes the double 0.001, low byte first. The standard size of 12
  // is those 8 bytes plus the header.
  EXPECT_EQ(Written([](IDataStream& s) { TDeltaRecord::SaveRecord(s, 0.001); }),
            (Bytes{0x10, 0, 8, 0, 0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F}));
  EXPECT_EQ(TDeltaRecord::StandardSize(), 12);
  EXPECT_EQ(Written([](IDataStream& s) { TCalcModeRecord::SaveRecord(s, 0xFFFF); }),
            (Bytes{0x0D, 0, 2, 0, 0xFF, 0xFF}));
  EXPECT_EQ(Written([](IDataStream& s) { TCalcCountRecord::SaveRecord(s, 100); }),
            (Bytes{0x0C, 0, 2, 0, 100, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TRefreshAllRecord::SaveRecord(s, true); }),
            (Bytes{0xB7, 0x01, 2, 0, 1, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TGridSetRecord::SaveRecord(s, false); }),
            (Bytes{0x82, 0, 2, 0, 0, 0}));
  EXPECT_EQ(TUsesELFsRecord::StandardSize(), 6);
}

TEST(OneValueRecordsTest, PrecisionIsStoredInverted) {
  // A stored 0 reads as true and a stored 1 as false, and the writer has to invert in the same
  // way.
  EXPECT_TRUE(TPrecisionRecord::Value(Bytes{0, 0}));
  EXPECT_FALSE(TPrecisionRecord::Value(Bytes{1, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TPrecisionRecord::SaveRecord(s, true); }),
            (Bytes{0x0E, 0, 2, 0, 0, 0}));
  EXPECT_EQ(Written([](IDataStream& s) { TPrecisionRecord::SaveRecord(s, false); }),
            (Bytes{0x0E, 0, 2, 0, 1, 0}));
}

TEST(BookBoolRecordTest, OptionBits) {
  TBookBoolRecord fresh;
  EXPECT_EQ(fresh.Data, (Bytes{0, 0}));
  EXPECT_TRUE(fresh.Get_SaveExternalLinkValues());
  // Bit 0 means the values are not saved, so passing false sets it and a fresh body of zeros reads
  // as true.
  fresh.Set_SaveExternalLinkValues(false);
  EXPECT_EQ(fresh.GetWord(0), 1);
  EXPECT_FALSE(fresh.Get_SaveExternalLinkValues());

  // The update setting takes bits 5 and 6: 0x60 shifted right by 5 is 3, and storing 1 gives 0x20.
  // The old bits must be cleared first, or 3 would remain.
  TBookBoolRecord both(0xDA, Bytes{0x60, 0});
  EXPECT_EQ(both.Get_UpdateLinks(), 3);
  both.Set_UpdateLinks(3);
  EXPECT_EQ(both.GetWord(0), 0x60);
  both.Set_UpdateLinks(1);
  EXPECT_EQ(both.GetWord(0), 0x20);

  // The mask lies in the second byte; setting and clearing it must leave the 0x20 in the first
  // byte alone.
  both.SetFlag(0x0100, true);
  EXPECT_TRUE(both.GetFlag(0x0100));
  both.SetFlag(0x0100, false);
  EXPECT_FALSE(both.GetFlag(0x0100));
  EXPECT_EQ(both.GetWord(0), 0x20);
}

TEST(RecalcIdRecordTest, BuildsAndShortBodies) {
  // The value needs bytes 4 to 7, but this body ends after byte 5, so it reads as 0 and the stray
  // 1 and 2 are ignored.
  TRecalcIdRecord shortOne(0x01C1, Bytes{0xC1, 0x01, 0, 0, 1, 2});
  EXPECT_EQ(shortOne.Get_RecalcId(), 0);
  // The setter extends the body to 8 bytes. 171027 is 0x00029C13, stored as 13 9C 02 00.
  shortOne.Set_RecalcId(171027);
  EXPECT_EQ(shortOne.Data, (Bytes{0xC1, 0x01, 0, 0, 0x13, 0x9C, 0x02, 0}));
  EXPECT_EQ(shortOne.Get_RecalcId(), 171027);

  const std::pair<int, std::int64_t> builds[] = {{2, 171027}, {3, 114210}, {4, 125725},
                                                 {5, 145621}, {6, 152511}, {7, 171027}};
  for (auto [version, build] : builds) EXPECT_EQ(TRecalcIdRecord::GetBuildId(version), build);
  // Versions on either side of the range 2 to 7 throw instead of falling back to a neighbouring
  // build.
  for (int version : {0, 1, 8}) {
    try {
      TRecalcIdRecord::GetBuildId(version);
      FAIL() << version;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
  // Version 3 gives build 114210, which is 0x0001BE22 and ends the record as 22 BE 01 00.
  EXPECT_EQ(Written([](IDataStream& s) { TRecalcIdRecord::SaveToStream(s, 3); }),
            (Bytes{0xC1, 0x01, 8, 0, 0xC1, 0x01, 0, 0, 0x22, 0xBE, 0x01, 0}));
}

TEST(BookExtRecordTest, NewBodyAndShortBodies) {
  TBookExtRecord fresh;
  EXPECT_EQ(fresh.Data, (Bytes{0x63, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0x02, 0}));
  EXPECT_TRUE(fresh.Get_ShowInkAnnotation());
  fresh.Set_HidePivotList(true);
  fresh.Set_FilterPrivacy(true);
  fresh.Set_ShowPivotChartFilter(true);
  // The two flags share the word at offset 16 and add up to 0x06; the pivot chart flag goes to
  // byte 21.
  EXPECT_EQ(fresh.GetWord(16), 0x06);
  EXPECT_EQ(fresh.Data[21], 0x04);

  // A 20-byte body stops just before the byte with the ink flag. The getter gives false and the
  // setters change nothing, so the body keeps its length when saved.
  Bytes twenty(fresh.Data.begin(), fresh.Data.begin() + 20);
  TBookExtRecord old(0x0863, twenty);
  EXPECT_FALSE(old.Get_ShowInkAnnotation());
  old.Set_ShowInkAnnotation(true);
  old.Set_PublishedBookItems(true);
  EXPECT_EQ(old.Data, twenty);
}

TEST(MtrSettingsRecordTest, ThreadCounts) {
  TMTRSettingsRecord fresh;
  EXPECT_EQ(fresh.Get_DataSize(), 24);
  EXPECT_EQ(fresh.Get_NumberOfThreads(), -1);
  // Counts above 1024 are cut to 1024. The cardinals at 12 and 16 both become 1 when a count is
  // stored.
  fresh.Set_NumberOfThreads(4000);
  EXPECT_EQ(fresh.GetCardinal(12), 1);
  EXPECT_EQ(fresh.GetCardinal(16), 1);
  EXPECT_EQ(fresh.GetCardinal(20), 1024);
  EXPECT_EQ(fresh.Get_NumberOfThreads(), 1024);
  fresh.Set_NumberOfThreads(0);
  EXPECT_EQ(fresh.Get_NumberOfThreads(), 0);
  fresh.Set_NumberOfThreads(-1);
  EXPECT_EQ(fresh.Get_NumberOfThreads(), -1);

  // With the cardinal at 16 set to 1, a stored count of 0 reads as one thread, so the 0 returned
  // after Set_NumberOfThreads(0) cannot rest on the count alone.
  Bytes zeroCount = TMTRSettingsRecord().Data;
  zeroCount[16] = 1;
  zeroCount[20] = 0;
  // The constructor takes the chain by reference, so even an empty one needs a variable.
  std::unique_ptr<TContinueRecord> none;
  TMTRSettingsRecord loaded(0x089A, zeroCount, none);
  EXPECT_EQ(loaded.Get_NumberOfThreads(), 1);
}

TEST(FrtFlagRecordsTest, NewBodiesAndValues) {
  TCompat12Record compat;
  // The body begins with the record's own id, 0x088C, low byte first.
  EXPECT_EQ(compat.Data, (Bytes{0x8C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(compat.Get_CompatCheck());
  // The flag is stored inverted: switching the check off writes 1 at offset 12, and the zeros of a
  // new body mean it is on.
  compat.Set_CompatCheck(false);
  EXPECT_EQ(compat.GetCardinal(12), 1);

  TForceFullCalculationRecord full;
  EXPECT_EQ(full.GetWord(0), 0x08A3);
  EXPECT_FALSE(full.Get_FullRecalc());
  full.Set_FullRecalc(true);
  EXPECT_TRUE(full.Get_FullRecalc());

  TCompressPicturesRecord pictures(0x089B, Bytes{0x9B, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0});
  EXPECT_FALSE(pictures.Get_Compression());  // only exactly 1 counts
  // Cloning through the base class must keep the concrete type, or the typed getters would be lost
  // on the copy.
  auto copy = TBaseRecord::Clone(&pictures, nullptr);
  EXPECT_NE(dynamic_cast<TCompressPicturesRecord*>(copy.get()), nullptr);
}

}  // namespace
}  // namespace tabulon
