/*
 * Tests dates held as a floating-point day count, where the whole part is the day and the fraction
 * the time of day. Encoding and decoding are checked against known serials and against each other,
 * then formatting is checked on top of the encoded values. Formatting calls without explicit
 * settings depend on the innermost FormatSettingsScope, so those tests pin one first. The clock
 * tests use TNowScope in the same way to replace the current time until the scope ends.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace {

using rtl::FormatSettingsScope;
using rtl::TFormatSettings;

TEST(EncodeDate, KnownSerials) {
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(1899, 12, 30), 0);
  // Day 0 is 1899-12-30, so 1900-01-01 is 2. Adding 31 and 28 days gives 61 for 1 March, which
  // holds only because 1900 has no 29 February.
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(1900, 3, 1), 61);
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(1904, 1, 1), 1462);
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(1899, 12, 29), -1);
  // Year 99 is taken literally as the first century, not as 1999.
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(99, 12, 31), -657435);
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(9999, 12, 31), 2958465);
  EXPECT_DOUBLE_EQ(rtl::EncodeDate(2024, 1, 5), 45296);
}

TEST(EncodeDate, RejectsInvalidDates) {
  // Covers a 29 February in a common year and in a century year that is not leap, days and months
  // just outside their ranges, and the years 0 and 10000 on either side of the accepted range.
  const struct {
    int y, m, d;
  } bad[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},
             {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {2024, 1, 32}};
  for (const auto& b : bad) {
    rtl::TDateTime d = 0;
    EXPECT_FALSE(rtl::TryEncodeDate(b.y, b.m, b.d, d)) << b.y << "-" << b.m << "-" << b.d;
  }
  // The same bad date raises here, while the Try form above reports it by returning false.
  EXPECT_THROW(rtl::EncodeDate(2023, 2, 29), rtl::EConvertError);
  rtl::TDateTime d = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(2024, 2, 29, d));
  EXPECT_TRUE(rtl::TryEncodeDate(2000, 2, 29, d));
}

TEST(EncodeDate, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(rtl::IsLeapYear(2024));
  EXPECT_TRUE(rtl::IsLeapYear(2000));
  EXPECT_FALSE(rtl::IsLeapYear(1900));
  EXPECT_FALSE(rtl::IsLeapYear(2023));
  EXPECT_EQ(rtl::DaysInMonth(2024, 2), 29);
  EXPECT_EQ(rtl::DaysInMonth(2023, 2), 28);
  EXPECT_EQ(rtl::DaysInMonth(2023, 12), 31);
  // An invalid month gives 0 days rather than an error.
  EXPECT_EQ(rtl::DaysInMonth(2023, 13), 0);
}

TEST(DecodeDate, RoundTripsEveryDayOfSampleYears) {
  // The sample mixes leap and common years, century years, both ends of the calendar and the years
  // around day 0, where serials change sign.
  for (int year : {1, 99, 100, 1600, 1899, 1900, 1904, 2000, 2023, 2024, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= rtl::DaysInMonth(year, month); ++day) {
        const rtl::TDateTime dt = rtl::EncodeDate(year, month, day);
        int y, m, d;
        rtl::DecodeDate(dt, y, m, d);
        // Packing the three fields into one number, such as 20240105, compares them in a single
        // assertion. A mismatch ends the test at once instead of repeating for thousands of days.
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << dt;
        // The time of day does not move the date, on either side of zero.
        rtl::DecodeDate(rtl::EncodeDateTime(year, month, day, 23, 59, 59, 999), y, m, d);
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << dt;
      }
    }
  }
}

TEST(DecodeDate, NegativeValuesKeepTheFractionOnTheSameSide) {
  int y, m, d, hh, mm, ss, ms;
  // Below zero the fraction still counts forward from midnight: -1.25 is day -1 plus a quarter
  // day, so 1899-12-29 06:00. Rounding down to -2 would give the wrong day and 18:00.
  rtl::DecodeDate(-1.25, y, m, d);
  rtl::DecodeTime(-1.25, hh, mm, ss, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(hh, 6);
  EXPECT_EQ(mm, 0);
  EXPECT_DOUBLE_EQ(rtl::EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // 18:00 is 0.75 of a day, and it is subtracted because the serial for 1800 is negative.
  EXPECT_DOUBLE_EQ(rtl::EncodeDateTime(1800, 1, 1, 18, 0, 0, 0), rtl::EncodeDate(1800, 1, 1) - 0.75);
  // Dropping the fraction of -0.5 leaves day 0, so the date is 1899-12-30.
  rtl::DecodeDate(-0.5, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  EXPECT_EQ(rtl::DayOfWeek(-1), 6);  // 1899-12-29 was a Friday
  // The first day the calendar holds, and the day before it, which decodes as nothing.
  rtl::DecodeDate(-693593, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
  rtl::DecodeDate(-693594, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 0);
}

TEST(DecodeTime, MillisecondsRoundToTheNearest) {
  int h, m, s, ms;
  const rtl::TDateTime t = rtl::EncodeTime(13, 45, 10, 250);
  // Adding a day number in the tens of thousands costs the fraction some precision, so cutting off
  // instead of rounding could turn 250 ms into 249.
  rtl::DecodeTime(45296 + t, h, m, s, ms);
  // The packed number reads as 13 45 10 250.
  EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 134510250);
  EXPECT_THROW(rtl::EncodeTime(24, 0, 0, 0), rtl::EConvertError);
  rtl::TDateTime out;
  EXPECT_FALSE(rtl::TryEncodeTime(0, 60, 0, 0, out));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 0, 1000, out));
  // Just before midnight rounds up to the next day's 00:00 for date and time alike.
  int y, mo, d;
  // The value is about 0.009 ms before midnight on 5 January. If only the time rounded up, the
  // pair would read 00:00 on the 5th, a whole day early.
  rtl::DecodeDate(45296 + 0.9999999999, y, mo, d);
  rtl::DecodeTime(45296 + 0.9999999999, h, m, s, ms);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(h + m + s + ms, 0);
}

TEST(DayOfWeek, SundayIsOne) {
  EXPECT_EQ(rtl::DayOfWeek(rtl::EncodeDate(2024, 1, 7)), 1);
  EXPECT_EQ(rtl::DayOfWeek(rtl::EncodeDate(2024, 1, 5)), 6);
  EXPECT_EQ(rtl::DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
}

struct DateCase {
  const char16_t* pattern;
  const char16_t* expected;
};

// Uses the settings in force, so a caller must pin them first. Both sides are converted to UTF-8
// so that a failure prints readable text, followed by the pattern that caused it.
void ExpectFormats(rtl::TDateTime dt, const std::initializer_list<DateCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(rtl::Utf16ToUtf8(rtl::FormatDateTime(c.pattern, dt)), rtl::Utf16ToUtf8(c.expected))
        << rtl::Utf16ToUtf8(c.pattern);
}

TEST(FormatDateTime, ViewFormats) {
  // Keeps separators and names independent of whatever settings the process would otherwise use.
  FormatSettingsScope pin(TFormatSettings::Invariant());
  const rtl::TDateTime d = rtl::EncodeDate(2024, 1, 5);
  ExpectFormats(d, {
                       {u"YYYY\"-\"MMM\"-\"DD", u"2024-Jan-05"},
                       {u"YYYY\"-\"MMM\"-\"DD\"", u"2024-Jan-05"},  // unclosed quote at the end
                       {u"MM\"/\"DD\"/\"YYYY", u"01/05/2024"},
                       {u"m\"/\"d\"/\"y", u"1/5/24"},
                   });
  // Confirms that the literal really ends in the unclosed quote: 4 + 3 + 3 + 3 + 2 + 1 characters.
  EXPECT_EQ(std::u16string_view(u"YYYY\"-\"MMM\"-\"DD\"").size(), 16u);
  EXPECT_EQ(rtl::FormatDateTime(u"YYYY\"-\"MMM\"-\"DD\"", 0), u"1899-Dec-30");
  TFormatSettings dotted = TFormatSettings::Invariant();
  // An unquoted slash in a pattern stands for the date separator, so changing the setting changes
  // the output.
  dotted.DateSeparator = u'.';
  EXPECT_EQ(rtl::FormatDateTime(u"dd/mm/yyyy", d, dotted), u"05.01.2024");
  // Overrides the outer pin for the rest of the test; the calls below pass no settings and must
  // pick up the dot.
  FormatSettingsScope dots(dotted);
  EXPECT_EQ(rtl::FormatDateTime(u"dd/mm/yyyy", d), u"05.01.2024");
  EXPECT_EQ(rtl::FormatDateTime(u"dd\"/\"mm\"/\"yyyy", d), u"05/01/2024");  // a quoted slash stays
}

TEST(FormatDateTime, Fields) {
  FormatSettingsScope pin(TFormatSettings::Invariant());
  // Single-digit fields and 45 ms make padding visible: z gives 45 and zzz gives 045.
  const rtl::TDateTime morning = rtl::EncodeDateTime(2024, 3, 7, 9, 5, 3, 45);
  ExpectFormats(morning, {
                             {u"h:n:s", u"9:5:3"},
                             {u"hh:nn:ss", u"09:05:03"},
                             {u"hh:mm:ss", u"09:05:03"},  // mm after an hour is minutes
                             {u"mm:ss", u"05:03"},        // and before seconds too
                             {u"z", u"45"},
                             {u"zzz", u"045"},
                             {u"hh:nn:ss.zzz", u"09:05:03.045"},
                             {u"h am/pm", u"9 am"},
                             {u"h AM/PM", u"9 AM"},
                             {u"h a/p", u"9 a"},
                             {u"h ampm", u"9 AM"},
                             {u"mmmm", u"March"},
                             {u"mmm", u"Mar"},
                             {u"mm", u"03"},
                             {u"m", u"3"},
                             {u"dddd", u"Thursday"},
                             {u"ddd", u"Thu"},
                             {u"d", u"7"},
                             {u"yy", u"24"},
                             {u"y", u"24"},
                             {u"yyyy", u"2024"},
                             {u"ddddd", u"03/07/2024"},
                             {u"t", u"09:05"},
                             {u"tt", u"09:05:03"},
                             {u"c", u"03/07/2024 09:05:03"},
                             {u"'d' d", u"d 7"},
                             {u"\"unclosed d", u"unclosed d"},
                             {u"dd-mm", u"07-03"},
                             {u"aaa aaaa", u"Thu Thursday"},
                             {u"dddddd", u"Thursday, 07 March 2024 09:05:03"},
                             {u"yyy hhh zzzz", u"2024 09 045"},
                             {u"mmmmm", u"March"},
                             {u"hh:mm 'h' mm", u"09:05 h 03"},  // a later m after a literal is the month
                             {u"yyyy\"-\"mm\"-\"dd\"T\"hh\":\"mm\":\"ss\"Z\"", u"2024-03-07T09:05:03Z"},
                         });
  // The four-digit year is padded with zeros, while the short form keeps the last two digits.
  ExpectFormats(rtl::EncodeDate(99, 2, 3), {{u"yyyy/m/d", u"0099/2/3"}, {u"yy", u"99"}});
  // An hour past noon shows whether a marker switches the pattern to a 12-hour clock: 21 becomes 9
  // only when the marker is unquoted.
  const rtl::TDateTime evening = rtl::EncodeDateTime(2024, 3, 7, 21, 30, 0, 0);
  ExpectFormats(evening, {
                             {u"h:nn am/pm", u"9:30 pm"},
                             {u"hh:nn AM/PM", u"09:30 PM"},
                             {u"h:nn a/p", u"9:30 p"},
                             {u"h:nn ampm", u"9:30 PM"},
                             {u"hh:nn", u"21:30"},
                             {u"h \"am/pm\"", u"21 am/pm"},  // quoted: not a 12-hour clock
                         });
  // Hour 0 and hour 12 both print as 12 on the 12-hour clock, and only the marker tells them
  // apart.
  ExpectFormats(rtl::EncodeDateTime(2024, 3, 7, 0, 15, 0, 0), {{u"h:nn ampm", u"12:15 AM"}});
  ExpectFormats(rtl::EncodeDateTime(2024, 3, 7, 12, 15, 0, 0), {{u"h:nn ampm", u"12:15 PM"}});
  // At exactly midnight the c format leaves the time out, and an empty pattern behaves like c.
  ExpectFormats(rtl::EncodeDate(2024, 3, 7), {{u"c", u"03/07/2024"}, {u"", u"03/07/2024"}});
}

TEST(FormatDateTime, SettingsNamesAndSeparators) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.TimeSeparator = u'.';
  fs.LongMonthNames[0] = u"janvier";
  // Day names start at Sunday with index 0, so Friday, which DayOfWeek numbers 6, is entry 5.
  fs.ShortDayNames[5] = u"ven.";
  fs.TimeAMString = u"vorm.";
  const rtl::TDateTime dt = rtl::EncodeDateTime(2024, 1, 5, 8, 7, 0, 0);
  // The settings are passed directly, so no scope is needed.
  EXPECT_EQ(rtl::FormatDateTime(u"ddd d mmmm hh:nn ampm", dt, fs), u"ven. 5 janvier 08.07 vorm.");
}

TEST(FormatDateTime, NegativeSerials) {
  FormatSettingsScope pin(TFormatSettings::Invariant());
  EXPECT_EQ(rtl::FormatDateTime(u"yyyy-mm-dd hh:nn", -1.25), u"1899-12-29 06:00");
  // Goes through the encoder as well: a date before day 0 with a time must come back from the
  // formatter as it went in.
  EXPECT_EQ(rtl::FormatDateTime(u"yyyy-mm-dd hh:nn", rtl::EncodeDateTime(1850, 6, 1, 18, 30, 0, 0)),
            u"1850-06-01 18:30");
}

TEST(Clock, NowAndTicksMove) {
  const rtl::TDateTime now = rtl::Now();
  EXPECT_GT(now, rtl::EncodeDate(2020, 1, 1));
  // The cast drops the time of day, leaving the day number that Today must return.
  EXPECT_DOUBLE_EQ(rtl::Today(), static_cast<double>(static_cast<long long>(now)));
  EXPECT_GE(rtl::CurrentYear(), 2024);
  const auto t0 = rtl::TickCount64();
  EXPECT_GE(rtl::TickCount64(), t0);
  const int offset = rtl::LocalTimeZoneOffsetMinutes();
  // Time zone offsets in use lie within 14 hours of UTC, so these bounds hold on a machine in any
  // zone.
  EXPECT_GE(offset, -14 * 60);
  EXPECT_LE(offset, 14 * 60);
}

TEST(Clock, NowFollowsTheClockIntoTheNextSecond) {
  // Local fields are kept for the second they were made for: a later second must not reuse them.
  const rtl::TDateTime before = rtl::Now();
  // Sleeping longer than a second guarantees that the second number changes, wherever in a second
  // the first reading fell.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const rtl::TDateTime after = rtl::Now();
  // Serials count days, so 86400 turns the difference into seconds. The lower limit leaves 50 ms
  // for rounding, and the upper one leaves room for a slow machine.
  const double seconds = (after - before) * 86400;
  EXPECT_GE(seconds, 1.05);
  EXPECT_LT(seconds, 30);
}

TEST(Clock, TodayIsTheDayNowFallsOnBeforeAndAfterAFixedClock) {
  // Asked again and again, as rules on dates ask it for every cell: the day kept between two
  // midnights must be Now's day, and a fixed clock must neither be kept nor hide the real day.
  const auto check = [] {
    for (int i = 0; i < 3; ++i) {
      // Reading Now on both sides of Today keeps the check valid if midnight passes in between:
      // Today must then be one of the two days, or lie between them.
      const rtl::TDateTime before = std::trunc(rtl::Now());
      const rtl::TDateTime today = rtl::Today();
      const rtl::TDateTime after = std::trunc(rtl::Now());
      EXPECT_GE(today, before);
      EXPECT_LE(today, after);
    }
  };
  check();
  {
    // The 0.99 puts the fixed time late in the day, so rounding instead of truncating would give 4
    // February. The braces end the scope before the real clock is checked again.
    rtl::TNowScope fixed(rtl::EncodeDate(2001, 2, 3) + 0.99);
    EXPECT_DOUBLE_EQ(rtl::Today(), rtl::EncodeDate(2001, 2, 3));
  }
  check();
  EXPECT_GT(rtl::Today(), rtl::EncodeDate(2020, 1, 1));
}

// Each scope must restore what was in force before it, not simply return to the real clock: after
// the inner one ends, Now is still the outer time.
TEST(Clock, AScopeFixesNowAndNestedScopesGiveItBack) {
  const rtl::TDateTime first = rtl::EncodeDateTime(2026, 12, 16, 9, 30, 0, 0);
  const rtl::TDateTime second = rtl::EncodeDate(2001, 2, 3);
  {
    rtl::TNowScope outer(first);
    EXPECT_DOUBLE_EQ(rtl::Now(), first);
    EXPECT_DOUBLE_EQ(rtl::Today(), rtl::EncodeDate(2026, 12, 16));
    {
      rtl::TNowScope inner(second);
      EXPECT_DOUBLE_EQ(rtl::Now(), second);
      EXPECT_EQ(rtl::CurrentYear(), 2001);
    }
    EXPECT_DOUBLE_EQ(rtl::Now(), first);
  }
  EXPECT_GT(rtl::Now(), rtl::EncodeDate(2020, 1, 1));
  EXPECT_NE(rtl::Now(), first);
}

}  // namespace
