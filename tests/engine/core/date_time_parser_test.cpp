/*
 * Parses date and time texts and compares the resulting day numbers with those of
 * rtl::EncodeDateTime. The parser takes its culture from the live format settings, which the
 * fixture sets to English month-first for each test and which some tests replace for a while with
 * a nested scope. Most calls pass DTS_NoCurrentDate, so a time alone falls on 1899-12-30, day 0,
 * and not on today. The later tests go through ConvertDateToNumber and the Convert helpers, which
 * put their own rules on top of the parser.
 */
#include "engine/core/date_time_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// Starts from the invariant settings and sets the short date and the separators, so the locale of
// the machine running the test does not matter. The English month names come from there too.
rtl::TFormatSettings English(std::u16string shortDate) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.ShortDateFormat = std::move(shortDate);
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.DecimalSeparator = u'.';
  return fs;
}

double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return rtl::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// An empty result means the text was refused. The number is read only after success.
std::optional<double> Parsed(std::u16string_view text) {
  double v;
  if (!TDateTimeParser::TryParse(text, TTabulonFormatSettings::Current(), DTS_NoCurrentDate, v)) return {};
  return v;
}

class DateTimeParserTest : public ::testing::Test {
 protected:
  // The scope lives as long as the fixture object, so each test starts with this culture whatever
  // the one before it did.
  rtl::FormatSettingsScope culture_{English(u"M/d/yyyy")};
};

TEST_F(DateTimeParserTest, NonExactTable) {
  const int year = rtl::CurrentYear();
  // An empty want means that the text must be refused. Two-digit years split between 24, read as
  // 2024, and 30, read as 1930, and a one-digit year is refused. A weekday must fit its date: May
  // 6, 2024 is a Monday, so "Tuesday" fails. A final Z is accepted and does not shift the time.
  struct Case {
    const char16_t* text;
    std::optional<double> want;
  } cases[] = {
      {u"5/6/2024", At(2024, 5, 6)},
      {u"5-6-2024", At(2024, 5, 6)},
      {u"5.6.2024", At(2024, 5, 6)},
      {u"May 6, 2024", At(2024, 5, 6)},
      {u"may 6 2024", At(2024, 5, 6)},
      {u"Monday, May 6, 2024", At(2024, 5, 6)},
      {u"Mon, May 6, 2024", At(2024, 5, 6)},
      {u"Tuesday, May 6, 2024", std::nullopt},
      {u"Tuesday, May 7, 2024", At(2024, 5, 7)},
      {u"5/6/24", At(2024, 5, 6)},
      {u"5/6/30", At(1930, 5, 6)},
      {u"5/6", At(year, 5, 6)},
      {u"5/6/4", std::nullopt},
      {u"2024-05-06T13:45:00", At(2024, 5, 6, 13, 45)},
      {u"2024-05-06T13:45:00Z", At(2024, 5, 6, 13, 45)},
      {u"5/6/2024 13:45", At(2024, 5, 6, 13, 45)},
      {u"5/6/2024 1:45 PM", At(2024, 5, 6, 13, 45)},
      {u"13:45", At(1899, 12, 30, 13, 45)},
      {u"1:45 PM", At(1899, 12, 30, 13, 45)},
      {u"12:10 am", At(1899, 12, 30, 0, 10)},
      {u"12:00 PM", At(1899, 12, 30, 12, 0)},
      {u"13:45:10.25", At(1899, 12, 30, 13, 45, 10, 250)},
      {u" 5/6/2024 ", At(2024, 5, 6)},
      {u"2/29/2023", std::nullopt},
      {u"13/6/2024", std::nullopt},
      {u"25:00", std::nullopt},
      {u"", std::nullopt},
      {u"abc", std::nullopt},
      // Only 0-9 are read as digits: other scripts' digits are no number.
      {u"\u0665/\u0666/\u0662\u0660\u0662\u0664", std::nullopt},
      {u"\uFF15/\uFF16/2024", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    const std::optional<double> got = Parsed(c.text);
    // This is an ASSERT because the values below may be read only when both sides have one.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9);
    }
  }
  // 13:45 is 13.75 hours, and 13.75 / 24 = 0.5729.
  EXPECT_NEAR(*Parsed(u"13:45"), 0.572916666, 1e-8);
}

TEST_F(DateTimeParserTest, DayBeforeMonthCulture) {
  // Nested over the fixture's scope, this one turns 5/6 into 5 June. A month written as a name is
  // read alike in both cultures.
  rtl::FormatSettingsScope dmy(English(u"dd/MM/yyyy"));
  EXPECT_EQ(Parsed(u"5/6/2024"), At(2024, 6, 5));
  EXPECT_EQ(Parsed(u"6 May 2024"), At(2024, 5, 6));
  EXPECT_EQ(Parsed(u"5/6"), At(rtl::CurrentYear(), 6, 5));
}

// The parser keeps the cultures it read; a change of the live settings between two calls must still
// be seen, whatever field changed.
TEST_F(DateTimeParserTest, CultureChangesBetweenCallsAreSeen) {
  EXPECT_EQ(Parsed(u"5/6/2024"), At(2024, 5, 6));
  {
    rtl::FormatSettingsScope dmy(English(u"d/M/yyyy"));
    EXPECT_EQ(Parsed(u"5/6/2024"), At(2024, 6, 5));
  }
  // The inner scope has ended, so the month comes first again. A parser that kept the last culture
  // it saw would still answer 5 June.
  EXPECT_EQ(Parsed(u"5/6/2024"), At(2024, 5, 6));
  rtl::TFormatSettings named = English(u"M/d/yyyy");
  // Index 4 is May, as the names count from 0. The date pattern is the same as before, so the
  // parser has to notice a change in the names alone.
  named.LongMonthNames[4] = u"Maggio";
  named.TimePMString = u"pomeriggio";
  {
    rtl::FormatSettingsScope italianNames(named);
    EXPECT_EQ(Parsed(u"Maggio 6, 2024"), At(2024, 5, 6));
    EXPECT_EQ(Parsed(u"1:45 pomeriggio"), At(1899, 12, 30, 13, 45));
  }
  EXPECT_EQ(Parsed(u"Maggio 6, 2024"), std::nullopt);
  EXPECT_EQ(Parsed(u"1:45 pomeriggio"), std::nullopt);
  // Letters of the culture's own names, of the English ones and of the patterns' literals still read;
  // a letter none of them has turns the text away.
  rtl::TFormatSettings french = English(u"d/M/yyyy");
  french.LongMonthNames[7] = u"ao\u00FBt";
  {
    rtl::FormatSettingsScope frenchNames(french);
    // The name is stored in small letters, so this also checks that case is ignored for a letter
    // outside ASCII.
    EXPECT_EQ(Parsed(u"6 AO\u00DBT 2024"), At(2024, 8, 6));
    EXPECT_EQ(Parsed(u"6 August 2024"), At(2024, 8, 6));
    EXPECT_EQ(Parsed(u"6 ao\u00FBx 2024"), std::nullopt);
  }
  // The year, month and day signs are read although the current culture uses slashes.
  EXPECT_EQ(Parsed(u"2024\u5E745\u67086\u65E5"), At(2024, 5, 6));
  EXPECT_EQ(Parsed(u"13:45 GMT"), At(1899, 12, 30, 13, 45));
  // The digit 5 keeps this text from being turned away for having no digit, so here the letters
  // must do it.
  EXPECT_EQ(Parsed(u"text number Aa5"), std::nullopt);
  EXPECT_EQ(Parsed(u"May 6, 2024 x"), std::nullopt);
  // Texts without a digit 0-9 are no date in any culture, names or designators alone included.
  for (const char16_t* text :
       {u"text number Aa", u"May", u"Monday", u"PM", u"May, Monday PM", u"T", u"GMT"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(text));
    EXPECT_EQ(Parsed(text), std::nullopt);
  }
}

TEST_F(DateTimeParserTest, ParseRaisesWithTheTexts) {
  const TTabulonFormatSettings& c = TTabulonFormatSettings::Current();
  EXPECT_EQ(TDateTimeParser::Parse(u"May 6, 2024", c, DTS_NoCurrentDate), At(2024, 5, 6));
  try {
    TDateTimeParser::Parse(u"", c, DTS_NoCurrentDate);
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"String was not recognized as a valid DateTime.");
  }
  // A culture whose pattern has no day cannot order month-day texts.
  auto noDay = TTabulonFormatSettings::Create(u"xx", English(u"yyyy/MM"));
  try {
    // "zz" is no date in any case, but the message is about the pattern: the missing day is found
    // before the text is judged.
    TDateTimeParser::Parse(u"zz", *noDay, DTS_NoCurrentDate);
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Order of month and date is not defined by yyyy/MM");
  }
  double v = 1;
  // The same culture makes TryParse return false instead of raising.
  EXPECT_FALSE(TDateTimeParser::TryParse(u"zz", *noDay, DTS_NoCurrentDate, v));
  // Without the flag a time alone falls on today.
  ASSERT_TRUE(TDateTimeParser::TryParse(u"13:45", c, DTS_None, v));
  // The floor drops the time and leaves the day.
  EXPECT_EQ(std::floor(v), rtl::Today());
}

TEST_F(DateTimeParserTest, ExactPatterns) {
  const TTabulonFormatSettings& c = TTabulonFormatSettings::Current();
  double v;
  // The two blank patterns must neither match anything nor stop the search, since the texts below
  // match patterns that come after them.
  const std::vector<std::u16string> patterns = {u"", u"  ", u"yyyy/MM/dd", u"d MMMM yyyy", u"h:mm tt"};
  ASSERT_TRUE(TDateTimeParser::TryParseExact(u"2024/05/06", patterns, c, DTS_NoCurrentDate, v));
  EXPECT_EQ(v, At(2024, 5, 6));
  ASSERT_TRUE(TDateTimeParser::TryParseExact(u"6 May 2024", patterns, c, DTS_NoCurrentDate, v));
  EXPECT_EQ(v, At(2024, 5, 6));
  ASSERT_TRUE(TDateTimeParser::TryParseExact(u"1:05 PM", patterns, c, DTS_NoCurrentDate, v));
  EXPECT_EQ(v, At(1899, 12, 30, 13, 5));
  // Exact parsing wants the culture's date separator, fixed widths and no extra text.
  for (const char16_t* bad : {u"2024.05.06", u"2024/5/06", u"6 May 2024 x", u"6  May 2024", u""}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(bad));
    EXPECT_FALSE(TDateTimeParser::TryParseExact(bad, patterns, c, DTS_NoCurrentDate, v));
    // A failed call still writes to the output, so a caller cannot keep a default in v across it.
    EXPECT_EQ(v, -657434.0);
  }
  // DTS_InnerWhite lets the extra space between the fields pass. The leading and trailing spaces
  // in the next check need flags of their own.
  EXPECT_TRUE(
      TDateTimeParser::TryParseExact(u"6  May 2024", patterns, c, DTS_NoCurrentDate | DTS_InnerWhite, v));
  EXPECT_TRUE(TDateTimeParser::TryParseExact(u" 2024/05/06 ", patterns, c,
                                             DTS_NoCurrentDate | DTS_TrimLeading | DTS_TrimTrailing, v));
  // A 24-hour field read with a morning designator past noon contradicts itself.
  EXPECT_FALSE(TDateTimeParser::TryParseExact(u"13:05 AM", {u"H:mm tt"}, c, DTS_NoCurrentDate, v));
  EXPECT_TRUE(TDateTimeParser::TryParseExact(u"2024-05-06T13:45:10.5+02:00", {u"yyyy-MM-ddTHH:mm:ss.FFFzzz"},
                                             c, DTS_NoCurrentDate, v));
  // The offset +02:00 is read but does not move the time. FFF takes fewer than three digits, so .5
  // is 500 milliseconds.
  EXPECT_EQ(v, At(2024, 5, 6, 13, 45, 10, 500));
}

TEST_F(DateTimeParserTest, ConvertDateToNumber) {
  double v;
  // Hours may pass 24 here, which gives more than one day: 36.25 / 24 = 1.5104. The parser's own
  // table refuses 25:00.
  ASSERT_TRUE(ConvertDateToNumber(u"36:15", nullptr, v));
  EXPECT_NEAR(TTbnDateTime::ToOADate(false, v), 36.25 / 24, 1e-12);
  EXPECT_NEAR(TTbnDateTime::ToOADate(false, v), 1.5104166, 1e-7);
  // The decimal part makes this minutes and seconds, not hours and minutes: 60 + 30.5 = 90.5
  // seconds of the 86400 in a day.
  ASSERT_TRUE(ConvertDateToNumber(u"1:30.5", nullptr, v));
  EXPECT_NEAR(TTbnDateTime::ToOADate(false, v), 90.5 / 86400, 1e-12);
  ASSERT_TRUE(ConvertDateToNumber(u"100:00:30.5", nullptr, v));
  EXPECT_NEAR(TTbnDateTime::ToOADate(false, v), (100 * 3600 + 30.5) / 86400, 1e-9);
  ASSERT_TRUE(ConvertDateToNumber(u"5/6/2024", nullptr, v));
  EXPECT_EQ(v, At(2024, 5, 6));
  // Month and year alone: the first of the month, also where the month comes first.
  ASSERT_TRUE(ConvertDateToNumber(u"2/2024", nullptr, v));
  EXPECT_EQ(v, At(2024, 2, 1));
  ASSERT_TRUE(ConvertDateToNumber(u"2/24/2024", nullptr, v));
  EXPECT_EQ(v, At(2024, 2, 24));
  // In turn: five digits of hours, an empty text, no hours, a negative part, three digits of hours
  // that start with 0, four parts, 60 minutes beside the largest hours, and letters.
  for (const char16_t* bad :
       {u"10000:00", u"", u":15", u"36:-5", u"012:00", u"1:2:3:4", u"9999:60:00", u"x:y"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(bad));
    EXPECT_FALSE(ConvertDateToNumber(bad, nullptr, v));
  }
  // Dates both systems can store: 0104-01-02 has no 1904 serial although it parses.
  EXPECT_TRUE(ConvertDateToNumber(u"1/3/0104", nullptr, v));
  // The last day of year 9999 is still accepted, so the lower limit tested next is the only one
  // that turns a date away here.
  EXPECT_TRUE(ConvertDateToNumber(u"12/31/9999", nullptr, v));
  EXPECT_FALSE(ConvertDateToNumber(u"1/2/0104", nullptr, v));
  EXPECT_TRUE(Parsed(u"1/2/0104").has_value());

  const std::vector<std::u16string> patterns = {u"dd.MM.yyyy"};
  // When patterns are given, only they count. 5/6/2024 is refused below although the culture would
  // read it.
  ASSERT_TRUE(ConvertDateToNumber(u"06.05.2024", &patterns, v));
  EXPECT_EQ(v, At(2024, 5, 6));
  EXPECT_FALSE(ConvertDateToNumber(u"5/6/2024", &patterns, v));
}

TEST_F(DateTimeParserTest, ConvertHelpersAndInvariantIsoCells) {
  double v;
  ASSERT_TRUE(Convert::TryToDateTimeCurrentCulture(u"13:45", v));
  // The helper gives day 0 for a time alone, as DTS_NoCurrentDate does, so the result does not
  // depend on the clock.
  EXPECT_EQ(v, At(1899, 12, 30, 13, 45));
  EXPECT_TRUE(Convert::TryToDateTimeCurrentCultureExact(u"2024/05/06", {u"yyyy/MM/dd"}, v));
  // Open XML cells parse the same whatever the culture.
  rtl::TFormatSettings german = English(u"dd.MM.yyyy");
  german.LongMonthNames[4] = u"Mai";
  german.ShortMonthNames[4] = u"Mai";
  // From here on the culture writes the day first and has German names for May.
  rtl::FormatSettingsScope pinned(german);
  EXPECT_EQ(Convert::ToISODateTime(u"2024-05-06T13:45:10"), At(2024, 5, 6, 13, 45, 10));
  // A text that is no date raises here, unlike the Try helpers, which return false.
  EXPECT_THROW(Convert::ToISODateTime(u"no date"), rtl::EConvertError);
  // The culture's month names and the English ones are both read.
  EXPECT_EQ(Parsed(u"6. Mai 2024"), At(2024, 5, 6));
  EXPECT_EQ(Parsed(u"6 May 2024"), At(2024, 5, 6));
}

}  // namespace
}  // namespace tabulon
