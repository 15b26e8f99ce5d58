/*
 * Checks conversions between spreadsheet serial numbers and date-time values in the 1900 and 1904
 * systems, and from date-times to file times and ISO text. A date-time counts days, with 0.0 on
 * 1899-12-30. The first test pins exact values in both directions, the second probes the limits
 * through the throwing, Try and IsValidDate forms, and the third covers file times and text. The
 * tests share no state.
 */
#include "engine/core/tbn_date_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

TEST(TTbnDateTime, SerialTables) {
  struct Case {
    bool dates1904;
    // In fromSerial the dateTime is the expected result; in toSerial it is the input and serial is
    // expected.
    double serial, dateTime;
  };
  // Serial 60 is the 29 February 1900 the 1900 system keeps; it reads as the 28th.
  const Case fromSerial[] = {
      {false, 1, 2.0},  {false, 59, 60.0},   {false, 60, 60.0},   {false, 61, 61.0},
      {false, 0, 1.0},  {false, -1, 0.0},    {false, 61.5, 61.5}, {true, 0, 1462.0},
      {true, -1462, 0}, {true, 0.5, 1462.5}, {true, 100, 1562.0},
  };
  for (const Case& c : fromSerial) {
    SCOPED_TRACE(::testing::Message() << c.dates1904 << " " << c.serial);
    EXPECT_EQ(TTbnDateTime::FromOADate(c.dates1904, c.serial), c.dateTime);
  }
  // The way back is no exact inverse: serials 59 and 60 both read as 60.0, which returns 60, and
  // date-times 1.0 and 2.0 both give serial 1.
  const Case toSerial[] = {
      {false, 1, 2.0},   {false, 58, 59.0},   {false, 60, 60.0},   {false, 61.5, 61.5},
      {false, 1.0, 1.0}, {false, 0.25, 0.25}, {true, 0.5, 1462.5}, {true, -1462, 0},
  };
  for (const Case& c : toSerial) {
    SCOPED_TRACE(::testing::Message() << c.dates1904 << " " << c.dateTime);
    EXPECT_EQ(TTbnDateTime::ToOADate(c.dates1904, c.dateTime), c.serial);
  }
  // These anchor the tables: 1904-01-01 is serial 0 of the 1904 system, hence the constant shift
  // of 1462 days.
  EXPECT_EQ(rtl::EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(rtl::EncodeDate(1900, 3, 1), 61.0);
  EXPECT_EQ(rtl::EncodeDate(1904, 1, 1), 1462.0);
}

TEST(TTbnDateTime, LimitsRaiseOrAnswerFalse) {
  // The upper bound is exclusive: 2958465.99 still lies on 9999-12-31, while 2958466 is refused.
  EXPECT_NO_THROW(TTbnDateTime::ToOADate(false, 2958465.99));
  try {
    TTbnDateTime::ToOADate(false, 2958466.0);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(e.Message(),
              u"Invalid value for parameter \"Date\": 2958466 is not on the range -657435 - 2958466");
  }
  // The limit applies after the shift: 2957004 + 1462 = 2958466 is refused, 2957003.5 gives
  // 2958465.5 and passes.
  EXPECT_THROW(TTbnDateTime::FromOADate(true, 2957004.0), ETabulonCoreException);
  EXPECT_NO_THROW(TTbnDateTime::FromOADate(true, 2957003.5));
  // 0100-01-01 is the first day; in the 1900 system a serial below 60 moves one day up first.
  EXPECT_EQ(TTbnDateTime::FromOADate(false, -657435.0), rtl::EncodeDate(100, 1, 1));
  // One day up gives -657435, which is already outside, whereas -657435.5 below becomes -657434.5
  // and is valid.
  EXPECT_THROW(TTbnDateTime::FromOADate(false, -657436.0), ETabulonCoreException);
  EXPECT_TRUE(TTbnDateTime::IsValidDate(false, -657435.5));
  EXPECT_FALSE(TTbnDateTime::IsValidDate(false, -657436.0));
  EXPECT_FALSE(TTbnDateTime::IsValidDate(true, -657435.0 - 1462));

  // Starts at 5 so that the 0 left by a refused conversion is visible.
  double out = 5;
  EXPECT_FALSE(TTbnDateTime::TryFromOADate(true, 2957004.0, out));
  EXPECT_EQ(out, 0.0);
  // In this direction a refusal leaves the input value in out, not 0, so callers must look at the
  // result.
  EXPECT_FALSE(TTbnDateTime::TryToOADate(false, 3e6, out));
  EXPECT_EQ(out, 3e6);
  // NaN is no serial in either system.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with any bound, so a plain below-or-above check would let it through.
  for (const bool dates1904 : {false, true}) {
    EXPECT_FALSE(TTbnDateTime::IsValidDate(dates1904, nan));
    EXPECT_FALSE(TTbnDateTime::TryFromOADate(dates1904, nan, out));
    EXPECT_THROW(TTbnDateTime::FromOADate(dates1904, nan), ETabulonCoreException);
  }
  EXPECT_TRUE(TTbnDateTime::TryToOADate(true, 1462.5, out));
  EXPECT_EQ(out, 0.5);
  // A date-time past 9999-12-31 still has a 1904 serial while the serial is in range.
  EXPECT_TRUE(TTbnDateTime::TryToOADate(true, 2958466.0 + 100, out));
}

TEST(TTbnDateTime, FileTimesAndIsoText) {
  EXPECT_EQ(TTbnDateTime::FromFileTimeUtc(0), rtl::EncodeDate(1601, 1, 1));
  // File times count 100 ns ticks from 1601; 134774 days of 864000000000 ticks lead to 1970.
  EXPECT_EQ(TTbnDateTime::FromFileTimeUtc(116444736000000000), rtl::EncodeDate(1970, 1, 1));
  EXPECT_EQ(TTbnDateTime::ToFileTimeUtc(rtl::EncodeDate(1970, 1, 1)), 116444736000000000);
  // Sub-millisecond ticks are dropped; a time of day survives the round trip.
  const double t = rtl::EncodeDateTime(2024, 5, 6, 13, 45, 10, 250);
  const std::int64_t ft = TTbnDateTime::ToFileTimeUtc(t);
  // A millisecond is 10000 ticks, so 9999 more must not reach the next one.
  EXPECT_EQ(TTbnDateTime::FromFileTimeUtc(ft + 9999), t);
  // Before 1601 the count is a distance.
  EXPECT_EQ(TTbnDateTime::ToFileTimeUtc(rtl::EncodeDate(1600, 12, 31)), 864000000000);
  // The tick count would not fit 64 bits, so it raises instead of wrapping.
  EXPECT_THROW(TTbnDateTime::ToFileTimeUtc(1e300), rtl::EIntOverflow);

  EXPECT_EQ(TTbnDateTime::ToISO8601(0.75 + 0.0), u"1899-12-30T18:00:00Z");
  EXPECT_EQ(TTbnDateTime::ToISO8601(rtl::EncodeDateTime(1899, 12, 30, 18, 30, 0, 0)),
            u"1899-12-30T18:30:00Z");
  // The 900 ms are cut off, not rounded up to second 11.
  EXPECT_EQ(TTbnDateTime::ToISO8601(rtl::EncodeDateTime(2024, 5, 6, 13, 45, 10, 900)),
            u"2024-05-06T13:45:10Z");
}

}  // namespace
}  // namespace tabulon
