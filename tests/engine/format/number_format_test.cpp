/*
 * Checks the text, and in places the colour, that number formats produce for cell values. Most
 * tests are tables of format, value and expected text, run by Check through FormatValue. The
 * fixture pins the culture for the length of a test, and some tests lay another culture over it to
 * show which parts of a result follow the culture. Without a workbook the date system is 1900,
 * zeros are shown and colour numbers have no palette; the tests that need the other cases pass a
 * fake workbook.
 */
#include "engine/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/format/format_sections.h"
#include "engine/format/number_format_walk.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon {
namespace {

// English names, "." decimals, "," groups, "/" dates, ":" times: the culture every case below is
// written for, whatever the machine's.
rtl::TFormatSettings Pinned() {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  fs.ShortDateFormat = u"M/d/yyyy";
  // The tag [$-F800] shows a date in this format, and [$-F400] shows a time in the one below, so
  // DatesAndTimes depends on both.
  fs.LongDateFormat = u"dddd, mmmm d, yyyy";
  fs.LongTimeFormat = u"h:mm:ss AMPM";
  return fs;
}

class NumberFormatTest : public ::testing::Test {
 protected:
  // As a member it is in force before the test body starts and until the fixture is destroyed.
  rtl::FormatSettingsScope culture_{Pinned()};
};

// The brackets make leading and trailing blanks visible in a failure message. Many expected
// values, the fractions above all, differ in nothing but blanks.
std::string Show(const std::u16string& s) { return "[" + rtl::Utf16ToUtf8(s) + "]"; }

class TWorkbook : public testing::TFakeExcelFile {
 public:
  bool HideZero = false;
  bool Dates1904 = false;
  bool Get_HideZeroValues() override { return HideZero; }
  bool Get_OptionsDates1904() override { return Dates1904; }
  // Puts the index asked for into the colour's low bits, so a test can tell which palette entry
  // was read: [Color3] must come back as 0xFF000003.
  TUIColor GetColorPalette(std::int32_t index) override {
    return TUIColor::FromArgbConst(0xFF000000u + index);
  }
};

struct Case {
  const char16_t* format;
  double value;
  const char16_t* expected;
};

// A null workbook is passed on as it is and means the default settings. The trace names format and
// value, since the failing line is the same for the whole table.
void Check(const Case* cases, std::size_t count, TExcelFile* workbook = nullptr) {
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.format) + " with " + std::to_string(c.value));
    EXPECT_EQ(Show(TTbnNumberFormat::FormatValue(TCellValue(c.value), c.format, workbook)), Show(c.expected));
  }
}

// The minus sign is left out where the chosen section can receive negative numbers alone. With
// [>=0]0;0 the second section gets just those, so -5 shows 5; with [>100]0;0 it also gets 50, so
// -50 keeps its sign. A condition such as [<=-1] drops the sign for the same reason, and [<>0]
// keeps it. When no section accepts the number, as 10 with [>100] and [>50], hash marks are shown.
// A percentage in a condition is a fraction, so [>50%] accepts 0.6.
TEST_F(NumberFormatTest, SectionsAndConditions) {
  const Case cases[] = {
      {u"0;0", -5, u"5"},
      {u"0;0", 0, u"0"},
      {u"0;-0;\"zero\"", 0, u"zero"},
      {u"0;;0", -5, u""},
      {u"0;-0;0;@;0", -5, u"-5"},
      {u"\\;0", 5, u";5"},
      {u"[>100]0;[>50]0", 10, u"###################"},
      {u"[>100]0;[>50]0", 70, u"70"},
      {u"[>100]0;0", 50, u"50"},
      {u"[>100]0;0", -50, u"-50"},
      {u"[>=0]0;0", -5, u"5"},
      {u"[<=-1]0", -1, u"1"},
      {u"[=-1]0", -1, u"1"},
      {u"[<>0]0", -3, u"-3"},
      {u"[>1.5]\"big\";0", 1.6, u"big"},
      {u"[>50%]\"big\";0", 0.6, u"big"},
      {u"@", 5, u"5"},
      {u"0.00;@", -5, u"-5.00"},
      // A lone section whose condition fails shows General.
      {u"[<10]0", 50, u"50"},
      {u"[>=100]0", -5, u"-5"},
      {u"[>=100]0", -1.5, u"-1.5"},
  };
  Check(cases, std::size(cases));
}

TEST_F(NumberFormatTest, SectionParsing) {
  TFormatSections five(u"0;-0;0;@;0");
  // A fifth section is dropped.
  EXPECT_EQ(five.Count, 4);
  TFormatSections text(u"#,##0;@");
  // A last section with @ is for text and moves to the fourth place. The second place is then
  // marked as not filled, which differs from a section written empty: 0.00;@ shows -5 as -5.00,
  // while 0;;0 shows nothing for it.
  EXPECT_EQ(text.Count, 4);
  EXPECT_EQ(text.Sections[1].Text, u"");
  EXPECT_FALSE(text.Filled[1]);
  EXPECT_EQ(text.Sections[3].Text, u"@");
  TFormatSections quoted(u"\"a;b\"0");
  EXPECT_EQ(quoted.Count, 1);
  TFormatSections colours(u"[Red]0;[Blue]0");
  EXPECT_EQ(colours.Sections[0].ConditionPos, 0);
  // A colour in brackets is no condition, and neither is a bracket inside quotes; 0 stands for no
  // condition.
  EXPECT_EQ(colours.Sections[1].ConditionPos, 0);
  TFormatSections inQuotes(u"\"[<0]\"0");
  EXPECT_EQ(inQuotes.Sections[0].ConditionPos, 0);
  // The empty section after the last semicolon counts.
  TFormatSections trailing(u"0;");
  EXPECT_EQ(trailing.Count, 2);
}

TEST_F(NumberFormatTest, Placeholders) {
  const Case cases[] = {
      {u"#,##0", 1234567, u"1,234,567"},
      {u"0.0,,", 1234567, u"1.2"},
      {u"#,##0,", 1234567, u"1,235"},
      {u"#.##", 0.5, u".5"},
      {u"#,##0.00", 0.5, u"0.50"},
      {u"0%", 0.5, u"50%"},
      {u"0.00E+00", 12345, u"1.23E+04"},
      {u"##0.0E+0", 12345, u"12.3E+3"},
      {u"0.0E-0", 0.00012, u"1.2E-4"},
      {u"0.0E-0", 12345, u"1.2E4"},
      {u"0.00E+00", 0, u"0.00E+00"},
      {u"???.??", 5, u"  5.  "},
      {u"0 \"kg\"", 5, u"5 kg"},
      {u"0 [Red]", 5, u"5 [Red]"},
      {u"0,0", 1234, u"1,234"},
      {u"0,0", 12, u"12"},
      {u"#,#", 1234567, u"1,234,567"},
      {u"?,?", 12, u"12"},
      {u"?,?????????", 1234567, u"    1,234,567"},
      {u"??,??0.0", 5, u"     5.0"},
      {u"##,#", 1234, u"1,234"},
      {u",0", 1234567, u",1234567"},
      {u"#,##0,.0", 1234567, u"1,234.6"},
      {u"#,#00", 1234, u"1,234"},
      {u"0.00\" @ unit\"", 1.5, u"1.50 @ unit"},
      {u"\"@\"0", 1.5, u"@2"},
      {u"0\\@", 1.5, u"2@"},
      {u"0", 1234567890123456789.0, u"1234567890123460000"},
      {u"0.00", 2.5, u"2.50"},
      {u"0", 2.5, u"3"},
      {u"0", 0.5, u"1"},
      {u"$#,##0.00", -5, u"-$5.00"},
      {u"\"text\"", -5, u"-text"},
      {u"0.00", -0.001, u"0.00"},
      {u"x", -5, u"5"},
      {u"\"x\"General", 1.5, u"x1.5"},
      {u"General", 1.2345678912, u"1.2345678912"},
      {u"General", -1234.5, u"-1234.5"},
  };
  Check(cases, std::size(cases));
}

// A fixed denominator is not reduced, so 1.75 over 8 shows 6/8. A free one is limited by its
// number of places: 0.1 with one place shows 1/9, the closest it can get. When the fraction rounds
// to a whole, it is carried over: 0.99 in quarters is 4/4, shown as 1 and four blanks, one for the
// separator and three for the fraction.
TEST_F(NumberFormatTest, Fractions) {
  const Case cases[] = {
      {u"# ?/?", 1.25, u"1 1/4"},
      {u"?/???", 0.3333, u"1/3  "},
      {u"# ?/?", 3, u"3    "},
      {u"# ?/8", 1.75, u"1 6/8"},
      {u"?\?/??", 2.5, u" 5/2 "},
      {u"# ?/8 kg", 1.75, u"1 6/8 kg"},
      {u"# ?\?/??", -2.5, u"-2  1/2 "},
      {u"# ?/4", 0.99, u"1    "},
      // Nothing over the whole part: "0" or the whole, as an integer shows, padded with blanks as
      // wide as the fraction and its separator.
      {u"# ?/?", 0, u"0    "},
      {u"# ?/?", 0.01, u"0    "},
      {u"# ?/?", 1.999, u"2    "},
      {u"# ?/?", 0.96, u"1    "},
      {u"# ?\?/??", 2.9999, u"3      "},
      // Continued-fraction steps whose quotient and remainder once disagreed.
      {u"# ?/?", 0.2, u" 1/5"},
      {u"# ?/?", 0.1, u" 1/9"},
      {u"# ?\?/??", 0.05, u"  1/20"},
      // A whole part that shows no digit takes the text between it and the numerator with it,
      // leaving blanks where a "?" of the whole part or the numerator keeps room.
      {u"|#\\:#/#|", 0.75, u"|3/4|"},
      {u"|#\\:?=/=#|", -0.75, u"-| 3=/=4|"},
      {u"|?\\:?0=/=#|", 0.75, u"|   3=/=4|"},
      // Nothing at all: "0" takes the whole part's last place, unless a "0" of the numerator shows.
      {u"|#-#-#\\:#/#|", 0, u"|--0|"},
      {u"|#\\:0=/=#|", 0, u"|0=/=1|"},
      {u"|?\\:0=/=#|", 0, u"|0:0=/=1|"},
      // A zero numerator that shows at all shows its digit in the units place.
      {u"|#\\:? ?0#/000", 0, u"|:0  00/001"},
      {u"|#_#=/=#|", 0, u"|0 =/=1|"},
      // Nothing over: the fraction and its separator are left out, or blanked (one blank a
      // character) when any part has a "?".
      {u"|#\\:#=/=#|", 1, u"|1|"},
      {u"|#\\:#=/=?|", 1, u"|1      |"},
      {u"|?\\:#=/=#|", 0, u"|0      |"},
      {u"|#\\:? ?=/=#|", 0, u"|:0      |"},
  };
  Check(cases, std::size(cases));
}

// Infinity has no digits to lay out, so it is shown as the error text whatever the format asks
// for.
TEST_F(NumberFormatTest, InfinityShowsNumError) {
  EXPECT_EQ(
      TTbnNumberFormat::FormatValue(TCellValue(std::numeric_limits<double>::infinity()), u"0.00", nullptr),
      u"#NUM!");
}

// An empty format acts as General. Eleven integer digits are shown in full and a twelfth switches
// to an exponent with six significant digits. Small numbers switch between 0.0001 and 0.00001.
TEST_F(NumberFormatTest, General) {
  const Case cases[] = {
      {u"", 1234567.891, u"1234567.891"},
      {u"", 12345678901.0, u"12345678901"},
      {u"", 123456789012.0, u"1.23457E+11"},
      {u"", 0.0001, u"0.0001"},
      {u"", 0.00001, u"1E-5"},
      {u"", 0, u"0"},
      {u"", -1.5, u"-1.5"},
      {u"", -1.2345678912, u"-1.234567891"},
  };
  Check(cases, std::size(cases));
}

TEST_F(NumberFormatTest, DatesAndTimes) {
  // 2024-01-15 13:05:30.1234 is serial 45306 + time.
  const double jan15 = 45306;
  // A time is a fraction of a day of 86400 seconds, added to the whole serial of the date.
  const double t = (13 * 3600 + 5 * 60 + 30.1234) / 86400.0;
  // The letters mm mean minutes directly after hours or before seconds, and months otherwise: in
  // mm/dd/ss the day stands between, so mm shows 01. Seconds are rounded to the places shown and
  // carry upwards, so 59.999 seconds become 01:00.00. For [h], 0.99999999 lies under a millisecond
  // before midnight and counts as 24, while 0.9999 is more than eight seconds short and stays at
  // 23. Elapsed times may be negative; other dates and times below zero show hash marks.
  const Case cases[] = {
      {u"yyyy-mm-dd hh:mm", jan15 + t, u"2024-01-15 13:05"},
      {u"mmmmm", jan15, u"J"},
      {u"mmmmmm", jan15, u"January"},
      {u"mmm d, yy", jan15, u"Jan 15, 24"},
      {u"dddd ddd", jan15, u"Monday Mon"},
      {u"h:mm AM/PM", jan15 + t, u"1:05 PM"},
      {u"h:mm am/pm", jan15 + 9.0 / 24, u"9:00 AM"},
      {u"h:mm a/p", jan15 + t, u"1:05 p"},
      {u"h:mm A/P", jan15 + 9.0 / 24, u"9:00 A"},
      {u"hh:mm:ss.000", jan15 + t, u"13:05:30.123"},
      {u"ss.0", 30.96 / 86400, u"31.0"},
      {u"mm:ss.00", 59.999 / 86400, u"01:00.00"},
      {u"[h]:mm", 1.5, u"36:00"},
      {u"[mm]:ss", 1.0 / 24, u"60:00"},
      {u"[h]", -0.5, u"-12"},
      {u"[h]:mm", -0.5, u"-12:00"},
      {u"[h]:mm:ss", -1.25, u"-30:00:00"},
      {u"[mm]:ss", -0.5, u"-720:00"},
      {u"h:mm", -0.5, u"###################"},
      {u"[h]", 0.999999999, u"24"},
      {u"[h]", 0.99999999, u"24"},
      {u"[h]", 0.9999, u"23"},
      {u"hh.mm", 15.0 / 24 + 43.0 / 1440, u"15.43"},
      {u"h:mm:ss", 0.5 + 59.6 / 86400, u"12:01:00"},
      {u"[s].000", 3.14159, u"271433.376"},
      {u"yyyy-mm-dd", -1, u"###################"},
      {u"dd/mm/yyyy", jan15, u"15/01/2024"},
      {u"dd\\.mm\\.yyyy", jan15, u"15.01.2024"},
      {u"mm:ss", jan15 + t, u"05:30"},
      {u"mm/dd/ss", jan15 + t, u"01/15/30"},
      {u"d \"days\" h", jan15 + t, u"15 days 13"},
      {u"[$-F800]", jan15, u"Monday, January 15, 2024"},
      {u"[$-F400]", jan15 + t, u"1:05:30 PM"},
  };
  Check(cases, std::size(cases));
}

TEST_F(NumberFormatTest, CultureSeparatorsAndNames) {
  rtl::TFormatSettings de = Pinned();
  de.DateSeparator = u'.';
  de.DecimalSeparator = u',';
  de.ThousandSeparator = u'.';
  de.TimeAMString = u"am";
  de.TimePMString = u"pm";
  // Takes the place of the fixture's culture for the rest of this test.
  rtl::FormatSettingsScope scope(de);
  // The slash in a date format stands for the culture's date separator and the point in a number
  // format for its decimal separator, so the formats stay the same and the results change. In a
  // tag, the text between $ and the hyphen is shown, and the number after the hyphen picks the
  // language of the names.
  const Case cases[] = {
      {u"dd/mm/yyyy", 45306, u"15.01.2024"},
      {u"#,##0.00", 1234.5, u"1.234,50"},
      {u"h AM/PM", 45306.6, u"2 pm"},
      {u"hh:mm:ss.00", 45306 + 0.5 / 86400, u"00:00:00,50"},
      {u"[$\u20AC-407]#,##0.00", 1234.5, u"\u20AC1.234,50"},
      {u"[$-407]mmmm", 45306, u"Januar"},
  };
  Check(cases, std::size(cases));
}

// A tagged format is rendered for every cell that uses it: its culture is read once, and what it
// replaces stays with that format alone.
TEST_F(NumberFormatTest, RegionalTagReadsItsCultureOnce) {
  rtl::TFormatSettings comma = Pinned();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  rtl::FormatSettingsScope scope(comma);
  // A tag changes the names but not the separators: [$$-409] still shows 1.234,50, as the
  // surrounding culture writes it. The untagged mmmm stands between tagged ones and must stay
  // English. Serial 45337 is 31 days after January 15, hence February 15.
  const Case cases[] = {
      {u"[$-407]mmmm", 45306, u"Januar"}, {u"[$-40C]mmmm d", 45337, u"f\u00E9vrier 15"},
      {u"mmmm", 45306, u"January"},       {u"[$$-409]#,##0.00", 1234.5, u"$1.234,50"},
      {u"[$-407]ddd", 45306, u"Mo."},
  };
  Check(cases, std::size(cases));
  // The counter is taken after a first pass has read the cultures, so the fifty passes that follow
  // must be answered from what was kept. Taken before that pass, it would count the first reads as
  // well.
  const std::int64_t reads = format_detail::CultureNamesReads();
  for (int round = 0; round < 50; ++round) Check(cases, std::size(cases));
  EXPECT_EQ(format_detail::CultureNamesReads(), reads);
}

TEST_F(NumberFormatTest, Workbook1904AndHiddenZeros) {
  TWorkbook wb;
  // In this system serial 0 is 1904-01-01 and negative dates can be shown. They are the date of
  // the absolute value with a minus in front, so -1 gives -1904-01-02 and not a day in 1903.
  wb.Dates1904 = true;
  const Case cases[] = {
      {u"[h]", -0.5, u"-12"},
      {u"yyyy-mm-dd", -1, u"-1904-01-02"},
      {u"yyyy-mm-dd", 0, u"1904-01-01"},
  };
  Check(cases, std::size(cases), &wb);
  // Hiding zeros comes before the choice of a section, so not even a section written for zero is
  // shown.
  wb.HideZero = true;
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(0.0), u"0;0;\"zero\"", &wb), u"");
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(0.0), u"0;0;\"zero\"", nullptr), u"zero");
}

TEST_F(NumberFormatTest, Colours) {
  TWorkbook wb;
  struct ColourCase {
    const char16_t* format;
    double value;
    bool withBook;
    std::uint32_t argb;  // 0: no colour
  } cases[] = {
      {u"[Red]0.00;[Blue]-0.00", 5, false, 0xFFFF0000},
      {u"[Red]0.00;[Blue]-0.00", -5, false, 0xFF0000FF},
      {u"[<0][Red]0", -5, false, 0},
      {u"[COLOR10]0", 5, false, 0},
      {u"[COLOR57]0", 5, true, 0},
      {u"[COLOR0]0", 5, true, 0},
      {u"[Color3]0", 5, true, 0xFF000003},
      {u"[Orange]0", 5, false, 0},
      {u"[yellow]0", 5, false, 0xFFFFFF00},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.format));
    // Starts empty for each case, so that a colour left from the case before cannot pass for a
    // result.
    TUIColor colour = TUIColor::Empty();
    TTbnNumberFormat::FormatValue(TCellValue(c.value), c.format, colour, c.withBook ? &wb : nullptr);
    if (c.argb == 0)
      EXPECT_TRUE(colour.IsEmpty());
    else
      EXPECT_EQ(colour, TUIColor::FromArgbConst(c.argb));
  }
  // An unknown colour name costs the colour but not the number, and the bracket is not shown.
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(5.0), u"[Orange]0", nullptr), u"5");
}

TEST_F(NumberFormatTest, TextAndOtherKinds) {
  TUIColor colour = TUIColor::Empty();
  const TCellValue hello(u"hello");
  // Text takes the colour of a General section, but not that of a section made for numbers, as the
  // second call shows.
  EXPECT_EQ(TTbnNumberFormat::FormatValue(hello, u"[Red]General", colour, nullptr).Value(), u"hello");
  EXPECT_EQ(colour, TUIColor::FromArgbConst(0xFFFF0000));
  colour = TUIColor::Empty();
  EXPECT_EQ(TTbnNumberFormat::FormatValue(hello, u"[Red]0.00", colour, nullptr).Value(), u"hello");
  EXPECT_TRUE(colour.IsEmpty());
  // The fourth section is for text, so leaving it empty hides the text.
  EXPECT_EQ(TTbnNumberFormat::FormatValue(hello, u"0;0;0;", nullptr), u"");
  // The escaped @ is a plain character, the next one stands for the cell's text, and the quoted
  // mark is added after it.
  EXPECT_EQ(TTbnNumberFormat::FormatValue(hello, u";;;\\@@\"!\"", nullptr), u"@hello!");
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(true), u"0.00", nullptr), u"TRUE");
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(TTbnFormulaErrorValue::ErrDiv0), u"0.00", nullptr),
            u"#DIV/0!");
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(), u"0.00", nullptr), u"");

  TTbnFont bold;
  bold.Name = u"Arial";
  const TRTFRun run = TRTFRun::Create(1, bold);
  const TCellValue rich(TRichString(u"abc", std::span<const TRTFRun>(&run, 1)));
  EXPECT_EQ(TTbnNumberFormat::FormatValue(rich, u"@", colour, nullptr).Get_RTFRunCount(), 1);
  // Font runs survive when the text is shown unchanged. Here the added x shifts the characters by
  // one, so a run at 1 would start on a where it had started on b; the result carries no runs.
  const TRichString plain = TTbnNumberFormat::FormatValue(rich, u";;;\"x\"@", colour, nullptr);
  EXPECT_EQ(plain.Value(), u"xabc");
  EXPECT_EQ(plain.Get_RTFRunCount(), 0);
}

TEST_F(NumberFormatTest, HasDateOrTime) {
  // An elapsed-hours code in the second section does not make this a date format.
  EXPECT_FALSE(TTbnNumberFormat::HasDateOrTime(u"0.00;[h]"));
  EXPECT_TRUE(TTbnNumberFormat::HasDateOrTime(u"dd/mm"));
  EXPECT_TRUE(TTbnNumberFormat::HasDateOrTime(u"mm:ss"));
  EXPECT_FALSE(TTbnNumberFormat::HasDateOrTime(u"#,##0.00"));
}

TEST_F(NumberFormatTest, RegionalFormats) {
  rtl::TFormatSettings fs = Pinned();
  // A culture's date format is rewritten as a number format: months become lower case, a slash
  // stays, and points and hyphens are escaped so that they are shown as written. The time part
  // keeps hours and minutes and leaves out seconds and the AM/PM mark.
  EXPECT_EQ(TTbnNumberFormat::RegionalDateString(fs), u"m/d/yyyy");
  EXPECT_EQ(TTbnNumberFormat::RegionalDateTimeString(fs), u"m/d/yyyy h:mm");
  fs.ShortDateFormat = u"dd.MM.yyyy";
  fs.LongTimeFormat = u"HH:mm:ss";
  EXPECT_EQ(TTbnNumberFormat::RegionalDateString(fs), u"dd\\.mm\\.yyyy");
  EXPECT_EQ(TTbnNumberFormat::RegionalDateTimeString(fs), u"dd\\.mm\\.yyyy hh:mm");
  fs.ShortDateFormat = u"yyyy-MM-dd";
  fs.LongTimeFormat = u"H.mm";
  EXPECT_EQ(TTbnNumberFormat::RegionalDateString(fs), u"yyyy\\-mm\\-dd");
  EXPECT_EQ(TTbnNumberFormat::RegionalDateTimeString(fs), u"yyyy\\-mm\\-dd h\\.mm");
  // A culture without a short date still has to give a usable format, so a fixed one takes its
  // place.
  fs.ShortDateFormat = u"";
  EXPECT_EQ(TTbnNumberFormat::RegionalDateString(fs), u"mm/dd/yyyy");
  // The current culture's, used by the built-in formats 14 and 22.
  EXPECT_EQ(TTbnNumberFormat::Get_RegionalDateString(), u"m/d/yyyy");
  EXPECT_EQ(TTbnNumberFormat::FormatValue(TCellValue(45306.5), TTbnNumberFormat::Get_RegionalDateTimeString(),
                                          nullptr),
            u"1/15/2024 12:00");
}

// Format strings come from files: cut-off tags and escapes must neither read past the end nor loop.
TEST_F(NumberFormatTest, UnterminatedPieces) {
  // An open bracket after a digit place is shown as text, but after quoted text alone it is
  // dropped with what follows. A lone escape, fill or spacing character at the end adds nothing,
  // an unclosed quote runs to the end, and a bare E without places is left out.
  const Case cases[] = {
      {u"0 [Red", 5, u"5 [Red"}, {u"\"a\" [Red", 5, u"a "},
      {u"0\\", 5, u"5"},         {u"0*", 5, u"5"},
      {u"0_", 5, u"5"},          {u"\\", 5, u""},
      {u"[$abc", 5, u"abc"},     {u"[h", 5, u""},
      {u"\"open", 5, u"open"},   {u"[", 5, u""},
      {u"dd\\", 45306, u"15"},   {u"0E", 5, u"5"},
  };
  Check(cases, std::size(cases));
}

// Found by fuzzing: a second exponent letter, and elapsed hours of a value far beyond any date.
TEST_F(NumberFormatTest, HostileFormats) {
  // The first E sets the exponent, so the e in Re must come out as a letter. For the hours, 1e20
  // days times 24 exceeds a 64-bit integer, so the count cannot go through one.
  const Case cases[] = {
      {u"0.0E+0 Re", 12345, u"1.2E+4 Re"},
      {u"[h]", 1e20, u"2400000000000000000000"},
  };
  Check(cases, std::size(cases));
}

}  // namespace
}  // namespace tabulon
