/*
 * Checks how date texts from statements are recognised and how the helper learns the order of day,
 * month and year. ConvertDate reads a text that is a date, FindDate and FindDateRange look for
 * dates inside longer text, and the month functions know names in several languages. The preferred
 * layout decides ambiguous texts, while the confirmed layout records an order that a text has
 * proved. Both layouts, the current year and the dot switch are static state, so the result of a
 * conversion depends on what was set before it.
 */
#include "app/statement/date_helper.h"

#include <gtest/gtest.h>

#include "statement_test_support.h"

namespace {

// One text with the layout and year it is read with, the date expected from it and the effect on
// the confirmed layout.
struct DateCase {
  const char16_t* text;
  const char16_t* layout;  // empty: the preferred layout
  int yearToUse;
  int y, m, d;               // y == 0: not a date
  const char16_t* confirms;  // nullptr: the confirmed layout stays as it was
};

class ConvertDateTest : public PinnedDates, public ::testing::WithParamInterface<DateCase> {};

TEST_P(ConvertDateTest, Case) {
  const DateCase& c = GetParam();
  // This is not a layout, so finding it unchanged afterwards proves that the conversion confirmed
  // nothing.
  TDateHelper::SetConfirmedDateFormat(u"none");
  // A value that no case expects, so a refused text must be seen to set the date to 0.
  TDate got = 99;
  const bool ok = TDateHelper::ConvertDate(c.text, got, c.layout, c.yearToUse);
  EXPECT_EQ(ok, c.y != 0) << U8(c.text);
  // The expected day carries the time 13:00, as recognised dates do.
  EXPECT_DOUBLE_EQ(got, c.y ? At13(c.y, c.m, c.d) : 0.0) << U8(c.text);
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), c.confirms ? c.confirms : u"none") << U8(c.text);
}

// The layout passed in is only a preference: 31/12/2020 cannot be month first, so it is read as
// day first and confirms d/m/y. In 05/06/2020 both orders are possible, so the given layout
// decides and nothing is confirmed. A day above 12 is not enough for six digits without
// separators: 150120 is read as 15 January 2020 but confirms nothing.
INSTANTIATE_TEST_SUITE_P(Layouts, ConvertDateTest,
                         ::testing::Values(DateCase{u"12/31/2020", u"m/d/y", 0, 2020, 12, 31, u"m/d/y"},
                                           DateCase{u"31/12/2020", u"m/d/y", 0, 2020, 12, 31, u"d/m/y"},
                                           DateCase{u"05/06/2020", u"d/m/y", 0, 2020, 6, 5, nullptr},
                                           DateCase{u"05/06/2020", u"m/d/y", 0, 2020, 5, 6, nullptr},
                                           DateCase{u"2020-01-15", u"m/d/y", 0, 2020, 1, 15, u"y/m/d"},
                                           DateCase{u"JAN 15, 2020", u"m/d/y", 0, 2020, 1, 15, u"m/d/y"},
                                           DateCase{u"15-Jan-2020", u"m/d/y", 0, 2020, 1, 15, u"d/m/y"},
                                           DateCase{u"20200115", u"m/d/y", 0, 2020, 1, 15, u"y/m/d"},
                                           DateCase{u"15.01.2020", u"m/d/y", 0, 2020, 1, 15, u"d/m/y"},
                                           DateCase{u"15 JAN 2020", u"m/d/y", 0, 2020, 1, 15, u"d/m/y"},
                                           DateCase{u"JAN 15 2020", u"m/d/y", 0, 2020, 1, 15, u"m/d/y"},
                                           DateCase{u"Jan. 15, 2020", u"m/d/y", 0, 2020, 1, 15, u"m/d/y"},
                                           DateCase{u"2020-01-15T10:30:00", u"m/d/y", 0, 2020, 1, 15,
                                                    u"y/m/d"},
                                           DateCase{u"Monday 15 January 2020", u"", 0, 2020, 1, 15, u"d/m/y"},
                                           DateCase{u"1st August 2020", u"", 0, 2020, 8, 1, nullptr},
                                           DateCase{u"150120", u"d/m/y", 0, 2020, 1, 15, nullptr}));

// With 2026 as the current year, the two-digit years tested up to 49 fall in the 2000s, so 49 is
// 2049. 50 to 55 and 70 onwards go to the 1900s, while 56, 60 and 69 in the gap between are
// refused. A text without a year takes YearToUse, and with -1 there is none to take, so 5/6 is no
// date.
INSTANTIATE_TEST_SUITE_P(YearsAndMonths, ConvertDateTest,
                         ::testing::Values(DateCase{u"5/6", u"m/d/y", 2026, 2026, 5, 6, nullptr},
                                           DateCase{u"5/6", u"m/d/y", -1, 0, 0, 0, nullptr},
                                           // YearToUse 0 means DefaultYearToUse (2026 here).
                                           DateCase{u"5/6", u"m/d/y", 0, 2026, 5, 6, nullptr},
                                           DateCase{u"01/01/52", u"m/d/y", 0, 1952, 1, 1, nullptr},
                                           DateCase{u"01/01/60", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"01/01/75", u"m/d/y", 0, 1975, 1, 1, nullptr},
                                           DateCase{u"01/01/20", u"m/d/y", 0, 2020, 1, 1, nullptr},
                                           // Edges of the two-digit window around 2026.
                                           DateCase{u"01/01/49", u"m/d/y", 0, 2049, 1, 1, nullptr},
                                           DateCase{u"01/01/50", u"m/d/y", 0, 1950, 1, 1, nullptr},
                                           DateCase{u"01/01/55", u"m/d/y", 0, 1955, 1, 1, nullptr},
                                           DateCase{u"01/01/56", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"01/01/69", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"01/01/70", u"m/d/y", 0, 1970, 1, 1, nullptr},
                                           // A month written twice keeps the first date.
                                           DateCase{u"JAN15/JAN16", u"m/d/y", 2026, 2026, 1, 15, u"m/d/y"},
                                           // A time-zone remark after the date goes.
                                           DateCase{u"15/01/2020 (UTC+01:00)", u"d/m/y", 0, 2020, 1, 15,
                                                    u"d/m/y"},
                                           DateCase{u"5 janvier 2020", u"m/d/y", 0, 2020, 1, 5, nullptr},
                                           DateCase{u"3 Maart 2020", u"m/d/y", 0, 2020, 3, 3, nullptr},
                                           DateCase{u"3 mars 2020", u"m/d/y", 0, 2020, 3, 3, nullptr},
                                           DateCase{u"5 f\u00E9vrier 2020", u"m/d/y", 0, 2020, 2, 5, nullptr},
                                           DateCase{u"5 M\u00E4rz 2020", u"m/d/y", 0, 2020, 3, 5, nullptr},
                                           DateCase{u"January 5 2020", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"January 5, 2020", u"m/d/y", 0, 2020, 1, 5, nullptr}));

// ConvertDate refuses a text with a word or a currency sign in front of the date. 13/13/2020 fails
// because neither order gives a valid month. The accepted 29 February 2020 is there as the
// counterpart of the two refused ones in 2021.
INSTANTIATE_TEST_SUITE_P(NotDates, ConvertDateTest,
                         ::testing::Values(DateCase{u"BALANCE 12/31/2020", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"$12/31/2020", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"12:30", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"ABC", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"13/13/2020", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           // 29 February exists only in leap years.
                                           DateCase{u"02/29/2020", u"m/d/y", 0, 2020, 2, 29, u"m/d/y"},
                                           DateCase{u"02/29/2021", u"m/d/y", 0, 0, 0, 0, nullptr},
                                           DateCase{u"29/02/2021", u"d/m/y", 0, 0, 0, 0, nullptr},
                                           // Only ASCII digits are digits.
                                           DateCase{u"\u0661\u0662/\u0661\u0665/2020", u"m/d/y", 0, 0, 0, 0,
                                                    nullptr},
                                           DateCase{u"\uFF11\uFF12/31/2020", u"m/d/y", 0, 0, 0, 0, nullptr}));

TEST_F(PinnedDates, DotIsNoSeparatorWhenSwitchedOff) {
  TDate d = 0;
  TDateHelper::ConsiderDotAsSeparator(false);
  // The switch is shared state, so the same text is refused and then accepted without any change
  // to the arguments of the call.
  EXPECT_FALSE(TDateHelper::IsDotConsideredAsSeparator());
  EXPECT_FALSE(TDateHelper::ConvertDate(u"15.01.2020", d, u"m/d/y", 0));
  EXPECT_EQ(d, 0.0);
  TDateHelper::ConsiderDotAsSeparator(true);
  EXPECT_TRUE(TDateHelper::ConvertDate(u"15.01.2020", d, u"m/d/y", 0));
}

// The time in the text is dropped, 23:59 here, and replaced by 13:00. Dates of the same day
// therefore compare equal whatever time the statement gave.
TEST_F(PinnedDates, RecognisedDatesCarryOnePm) {
  TDate d = 0;
  ASSERT_TRUE(TDateHelper::ConvertDate(u"12/31/2020 23:59", d, u"m/d/y", 0));
  int h, mi, sec, ms;
  rtl::DecodeTime(d, h, mi, sec, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(mi, 0);
}

TEST_F(PinnedDates, ThreeArgumentFormUsesPreferredLayout) {
  TDate d = 0;
  // A system-style format is reduced to the order of its parts, so the dots and the number of
  // letters are lost.
  TDateHelper::SetPreferredDateFormat(u"dd.MM.yyyy");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
  // No layout is passed, so the preferred d/m/y makes this 5 June; under m/d/y it would be 6 May.
  ASSERT_TRUE(TDateHelper::ConvertDate(u"05/06/2020", d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2020, 6, 5));
  EXPECT_TRUE(TDateHelper::IsDate(u"05/06/2020", true));
}

struct FormatIndexCase {
  const char16_t* format;
  int index;
};

TEST_F(PinnedDates, FormatOperations) {
  // The index is the place in the list of default layouts, m/d/y, d/m/y and y/m/d, and -1 stands
  // for a format that matches none of them.
  for (const FormatIndexCase& c : {FormatIndexCase{u"dd.MM.yyyy", 1}, FormatIndexCase{u"yyyy-MM-dd", 2},
                                   FormatIndexCase{u"M/d/yy", 0}, FormatIndexCase{u"Q", -1}})
    EXPECT_EQ(TDateHelper::GetDateFormatIndex(c.format), c.index) << U8(c.format);
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(u""), 0);  // the preferred m/d/y
  // A negative index gives m/d/y, which is also the preferred layout at this point. 3 is just past
  // the end and gives an empty text.
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(-5), u"m/d/y");
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(2), u"y/m/d");
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(3), u"");
  EXPECT_EQ(TDateHelper::GetDefaultDateFormats(),
            (std::vector<std::u16string>{u"m/d/y", u"d/m/y", u"y/m/d"}));

  // A text with no usable order does not become the preferred layout, which is m/d/y afterwards as
  // before.
  TDateHelper::SetPreferredDateFormat(u"Q/R");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"m/d/y");
  EXPECT_EQ(TDateHelper::GetCurrentDateFormat(), u"m/d/y");
  EXPECT_FALSE(TDateHelper::RescanNeeded());
  TDateHelper::SetConfirmedDateFormat(u"d/m/y");
  // Texts were read as m/d/y, but one has proved d/m/y, so they need reading again. Taking the
  // confirmed layout as the preferred one makes the two agree and ends the need.
  EXPECT_TRUE(TDateHelper::RescanNeeded());
  TDateHelper::SetConfirmedAsPreferredDateFormat();
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
  EXPECT_FALSE(TDateHelper::RescanNeeded());

  // Quotes make the separator literal text in the format. A format that already has them comes
  // back unchanged, so normalising twice does no harm.
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(u"m/d/y"), u"m\"/\"d\"/\"y");
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(u"YYYY\"-\"MM"), u"YYYY\"-\"MM");
}

TEST_F(PinnedDates, SeparatorList) {
  EXPECT_EQ(TDateHelper::GetDateSeparators(), (std::vector<std::u16string>{u"/", u"-", u".", u"'"}));
  TDateHelper::ConsiderDotAsSeparator(false);
  EXPECT_EQ(TDateHelper::GetDateSeparators(), (std::vector<std::u16string>{u"/", u"-", u"'"}));
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  // The system's separator comes first in the list. The dot is still switched off here, yet it is
  // listed because the system itself uses it, and the other separators follow.
  fs.DateSeparator = u'.';
  rtl::FormatSettingsScope scope(fs);
  EXPECT_EQ(TDateHelper::GetDateSeparators(), (std::vector<std::u16string>{u".", u"/", u"-", u"'"}));
}

TEST_F(PinnedDates, MonthNames) {
  struct Case {
    const char16_t* text;
    int month;
  };
  // A name may be cut short, as AUGU is, or have digits right after it, as in MARCH15, and spaces
  // around it do not matter. Two letters are too few, so JA gives 0, the answer for no month.
  for (const Case& c : {Case{u"AUGU", 8}, Case{u"MARCH15", 3}, Case{u"mars", 3}, Case{u"Dezember", 12},
                        Case{u"DIC", 12}, Case{u"JA", 0}, Case{u"XYZ", 0}, Case{u"  oct ", 10}})
    EXPECT_EQ(TDateHelper::LocateMonth(c.text), c.month) << U8(c.text);
  EXPECT_TRUE(TDateHelper::HasMonth(u"sep"));
  EXPECT_FALSE(TDateHelper::HasMonth(u"15"));
  EXPECT_EQ(TDateHelper::MonthToEnglish(u"3 Maart en Maart"), u"3 March en Maart");  // first only
  EXPECT_EQ(TDateHelper::MonthToEnglish(u"Januar"), u"January");
  // A name that is already English must come back whole. Replacing the shorter Januar inside it
  // would leave a spare y at the end.
  EXPECT_EQ(TDateHelper::MonthToEnglish(u"January"), u"January");
}

TEST_F(PinnedDates, SystemMonthNamesAreKnown) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  // The array of names counts from 0, so index 4 is May, while LocateMonth counts months from 1
  // and answers 5. The name is found although the case differs.
  fs.ShortMonthNames[4] = u"Mag";  // Italian May
  rtl::FormatSettingsScope scope(fs);
  EXPECT_EQ(TDateHelper::LocateMonth(u"mag"), 5);
}

TEST_F(PinnedDates, FindDateAndRanges) {
  TDate d1 = 0, d2 = 0;
  // ConvertDate would refuse this text because of the words in front; FindDate skips them to reach
  // the date.
  EXPECT_TRUE(TDateHelper::FindDate(u"Statement date 12/31/2020", d1));
  EXPECT_DOUBLE_EQ(d1, At13(2020, 12, 31));
  EXPECT_TRUE(TDateHelper::FindDate(u"closing Jan 15 2020", d1));
  EXPECT_DOUBLE_EQ(d1, At13(2020, 1, 15));
  // A year is needed here.
  EXPECT_FALSE(TDateHelper::FindDate(u"paid 5/6", d1));
  // The variable still held 15 January 2020 from the search before, so this shows that a failed
  // search clears it.
  EXPECT_EQ(d1, 0.0);

  EXPECT_TRUE(TDateHelper::FindDateRange(u"From 01/01/2020 to 01/31/2020", d1, d2));
  EXPECT_DOUBLE_EQ(d1, At13(2020, 1, 1));
  EXPECT_DOUBLE_EQ(d2, At13(2020, 1, 31));
  // One side missing takes the other's date.
  EXPECT_TRUE(TDateHelper::FindDateRange(u"01/01/2020 THRU soon", d1, d2));
  // The text after THRU holds no date, so the range ends on the day it starts. The call still
  // succeeds, and a caller cannot tell from the result that one side was missing.
  EXPECT_DOUBLE_EQ(d2, At13(2020, 1, 1));
  // With no date on either side the call fails, and both results of the range before are cleared.
  EXPECT_FALSE(TDateHelper::FindDateRange(u"nothing here", d1, d2));
  EXPECT_EQ(d1, 0.0);
  EXPECT_EQ(d2, 0.0);
}

// Splits a cell into which two dates have run together. Each half needs its day and then its
// month: without the second month, or with the month in front of the day, the text is not split.
TEST_F(PinnedDates, TwoDatesTogether) {
  std::u16string a, b;
  EXPECT_TRUE(TDateHelper::TwoDatesTogether(u"21 MAR 22 MAR", a, b));
  EXPECT_EQ(a, u"21 MAR");
  EXPECT_EQ(b, u"22 MAR");
  EXPECT_FALSE(TDateHelper::TwoDatesTogether(u"21 MAR 22", a, b));
  EXPECT_FALSE(TDateHelper::TwoDatesTogether(u"MAR 21 MAR 22", a, b));
}

TEST_F(PinnedDates, CurrentYearDrivesTheTwoDigitWindow) {
  TDate d = 0;
  // The window for two-digit years moves with this value. With 2026 the year 60 is refused, as the
  // table above shows, but with 2040 it is read as 1960.
  TDateHelper::SetCurrentYear(2040);
  EXPECT_EQ(TDateHelper::CurrentYear(), 2040);
  EXPECT_TRUE(TDateHelper::ConvertDate(u"01/01/60", d, u"m/d/y", 0));
  EXPECT_DOUBLE_EQ(d, At13(1960, 1, 1));
}

}  // namespace

namespace {

// Runs Initialize under three system formats. Day first is taken over as d/m/y, but a system that
// puts the year first starts with m/d/y, not y/m/d.
TEST_F(PinnedDates, StartUpTakesTheOrderFromTheSystemFormat) {
  struct Case {
    const char16_t* system;
    const char16_t* preferred;
  };
  for (const Case& c :
       {Case{u"dd.MM.yyyy", u"d/m/y"}, Case{u"yyyy-MM-dd", u"m/d/y"}, Case{u"M/d/yy", u"m/d/y"}}) {
    rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
    fs.ShortDateFormat = c.system;
    rtl::FormatSettingsScope scope(fs);
    // A year that the clock will not give, so the check below proves that Initialize has set the
    // variable.
    DefaultYearToUse = 1999;
    TDateHelper::Initialize();
    EXPECT_EQ(TDateHelper::PreferredDateFormat(), c.preferred) << U8(c.system);
    // Both layouts start out the same, so nothing counts as proved against the preference before
    // the first text is read.
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), c.preferred);
    // Initialize takes the year from the clock, so the expected value is asked for at run time; a
    // fixed year would fail in the next one.
    EXPECT_EQ(DefaultYearToUse, rtl::CurrentYear());
    EXPECT_EQ(TDateHelper::CurrentYear(), rtl::CurrentYear());
  }
}

}  // namespace
