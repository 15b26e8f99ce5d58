// The workbook's calculation settings as every sheet writes them, and as read back.
#include <gtest/gtest.h>

#include "engine/model/calc_options.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

// Saves and loads TCalcOptions on its own and compares the result with literal bytes and field
// values. A save writes six records in a fixed order, whatever was loaded, and a load takes one
// record at a time by id and overwrites the matching field.
TEST(CalcOptions, DefaultsWriteSixRecordsCalcModeFirst) {
  TCalcOptions options;
  const Bytes got = Capture([&](IDataStream& s) { options.SaveToStream(s); });
  // Five records have a 2-byte body and take 6 bytes each. The one with id 0x10 holds an 8-byte
  // double and takes 12, so the total is 42.
  const Bytes want = {0x0D, 0,    2,    0,    1,    0,    0x0C, 0,    2,    0, 100,  0, 0x0F, 0,
                      2,    0,    1,    0,    0x11, 0,    2,    0,    0,    0, 0x10, 0, 8,    0,
                      0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F, 0x5F, 0, 2,    0, 1,    0};
  EXPECT_EQ(got, want);
  EXPECT_EQ(options.TotalSize(), static_cast<int>(got.size()));
}

TEST(CalcOptions, ReadingKeepsTheLastValueAndWritesItBack) {
  TCalcOptions options;
  struct Case {
    int id;
    Bytes body;
  };
  const Case cases[] = {
      {0x0D, {0}},           // shorter than a word: manual
      {0x0C, {0xFF, 0xFF}},  // unsigned
      {0x0F, {0, 0}},        // R1C1
      {0x11, {1, 0}},       {0x10, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {0x5F, {0, 0}},       {0x0D, {0xFF, 0xFF}},  // a later CALCMODE wins
  };
  for (const Case& c : cases) EXPECT_TRUE(options.LoadRecord(c.id, c.body)) << c.id;
  // An id that is not one of the six is refused, which tells the caller that the record is not a
  // calculation setting.
  EXPECT_FALSE(options.LoadRecord(0x0E, Bytes{1, 0}));
  // The first CALCMODE set 0 and the last one 0xFFFF, read as 65535 and not as -1.
  EXPECT_EQ(options.CalcMode, 65535);
  EXPECT_EQ(options.CalcCount, 65535);
  EXPECT_FALSE(options.RefModeA1);
  EXPECT_TRUE(options.Iteration);
  EXPECT_EQ(options.Delta, 1.0);
  EXPECT_FALSE(options.SaveRecalc);
  const Bytes got = Capture([&](IDataStream& s) { options.SaveToStream(s); });
  EXPECT_EQ((Bytes{got.begin(), got.begin() + 6}), (Bytes{0x0D, 0, 2, 0, 0xFF, 0xFF}));
  // CALCMODE and CALCCOUNT take 6 bytes each and the REFMODE header 4, so its body starts at 16.
  EXPECT_EQ((Bytes{got.begin() + 16, got.begin() + 18}), (Bytes{0, 0}));  // REFMODE body

  TCalcOptions shortBody;
  shortBody.LoadRecord(0x0D, Bytes{});
  // The default is 1, so a 0 shows that the empty body was read and not skipped.
  EXPECT_EQ(shortBody.CalcMode, 0);
}
