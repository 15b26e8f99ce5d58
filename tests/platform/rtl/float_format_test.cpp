/*
 * Checks three things: numbers laid out by a pattern, the general text of a double, and the strict
 * reading of decimal text. Each test first pins the process-wide settings with a
 * FormatSettingsScope, because calls made without a settings argument take their separators from
 * there. Tables of input and expected result drive the larger tests, and the last one sends text
 * from FloatToStr back through TryStrToFloat.
 */
#include "platform/rtl/float_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace {

using rtl::FormatSettingsScope;
using rtl::TFormatSettings;

TFormatSettings English() { return TFormatSettings::Invariant(); }

// Both separators change together. With only the decimal one set to a comma, grouping and decimal
// point would look the same in the output.
TFormatSettings German() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  return fs;
}

// The value is a double, so a row must say -0.0 to carry the sign of zero; an integer -0 would
// arrive as plain 0.
struct FormatCase {
  const char16_t* pattern;
  double value;
  const char16_t* expected;
};

// Up to three sections split by ';' serve positive, negative and zero values. The choice follows
// the rounded value: 0.001 under 0.00 shows as zero and takes the zero section. When the negative
// section is missing or empty, the positive one is used with a minus in front of everything, so
// "$"0.00 with -5 gives -$5.00.
TEST(FormatFloat, PatternTableWithEnglishSettings) {
  FormatSettingsScope pin(English());
  // Digits beyond the places before the point go in front of the first place, so #-# with 123
  // gives 12-3. In scientific patterns those places fix the integer digits: 00.0E+00 with 1234
  // gives 12.3E+02. Rounding can carry into the exponent: 99999 under 0.00E+00 would be 10.00E+04
  // and becomes 1.00E+05. E+ signs positive exponents, E- does not.
  const FormatCase cases[] = {
      // view and output formats of the transaction grid
      {u",0.00;-,0.00", 1234.5, u"1,234.50"},
      {u",0.00;-,0.00", -1234.5, u"-1,234.50"},
      {u",0.00;-,0.00", 1234567.891, u"1,234,567.89"},
      {u",0.00;-,0.00", 12.5, u"12.50"},
      {u"0.00;-0.00", -12.5, u"-12.50"},
      {u"0.00;-0.00", 1234.5, u"1234.50"},
      {u",0.000000;-,0.000000", -1234.0078125, u"-1,234.007813"},  // an exact tie rounds away
      // rounding half away from zero on the shown digits
      {u"0.00", 0.005, u"0.01"},
      {u"0.00", -0.005, u"-0.01"},
      {u"0.00", 0.125, u"0.13"},
      {u"0.00", 2.675, u"2.67"},  // the double is just below 2.675
      {u"0.00", 9.995, u"9.99"},  // likewise just below
      {u"0.00", 99.999, u"100.00"},
      {u"0", 0.5, u"1"},
      {u"0", -0.5, u"-1"},
      {u"0", 1.5, u"2"},
      {u"0", 2.5, u"3"},
      // a single section shows a leading minus for negative values
      {u"0.00", -3.1, u"-3.10"},
      {u"#,##0.00", -1234, u"-1,234.00"},
      {u"\"$\"0.00", -5, u"-$5.00"},
      // '#' digits and the decimal point
      {u"#.##", 1234, u"1234"},
      {u"#.##", 0.5, u".5"},
      {u"#.##", 0, u""},
      {u"#.##", 1.006, u"1.01"},
      {u"0.##", 1.1, u"1.1"},
      {u"0.0#", 1, u"1.0"},
      {u"#,##0.00", 0.5, u"0.50"},
      {u"#,##0.00", 0, u"0.00"},
      {u"#,##0", 1234567, u"1,234,567"},
      {u"#,##0", 123, u"123"},
      {u"#,0000", 5, u"0,005"},
      {u"000", 7, u"007"},
      {u"0", 1234, u"1234"},
      {u".00", 12.5, u"12.50"},
      {u"#-#", 123, u"12-3"},
      // sections: negative and zero
      {u"#,##0.00;(#,##0.00)", -1234, u"(1,234.00)"},
      {u"#,##0.00;;Zero", -1234, u"-1,234.00"},
      {u"#,##0.00;;Zero", 0, u"Zero"},
      {u"0.00;-0.00;\"nil\"", 0, u"nil"},
      {u"0.00;-0.00;\"nil\"", 0.001, u"nil"},  // rounds to zero: the zero section
      {u"0.00;-0.00", -0.001, u"0.00"},        // never a negative zero
      {u"0.00", -0.001, u"0.00"},
      {u"0.00;-0.00", 0, u"0.00"},
      // a negative zero is zero: the zero section, never a minus sign
      {u"0.00", -0.0, u"0.00"},
      {u"0.00;(0.00)", -0.0, u"0.00"},
      {u"0.00;-0.00;\"nil\"", -0.0, u"nil"},
      // empty sections fall back to the positive one
      {u"0.00;;", -1, u"-1.00"},
      {u"0.00;;", 0, u"0.00"},
      {u"0.00;-0.00;", 0, u"0.00"},
      {u"0.00;\"neg\";", -0.001, u"0.00"},
      {u";;", -5, u"-5"},
      // literals in quotes, ';' inside quotes
      {u"'Total: '0.0", 2.25, u"Total: 2.3"},
      {u"0.0\" m;s\"", 2, u"2.0 m;s"},
      {u"\"a;b\"0;\"neg\"0", -4, u"neg4"},
      {u"0 \"kg\"", 3, u"3 kg"},
      {u"0\"", 3, u"3"},  // an unclosed quote at the end adds nothing
      // scientific
      {u"0.000E+00", 1234, u"1.234E+03"},
      {u"0.000E+00", -1234, u"-1.234E+03"},
      {u"0.000E+00", 0.5, u"5.000E-01"},
      {u"0.000E+00", 0, u"0.000E+00"},
      {u"#.###E-0", 1234, u"1.234E3"},
      {u"#.###E-0", 0.5, u"5E-1"},
      {u"#.###E-0", 0, u"0E0"},
      {u"0.00E+00", 99999, u"1.00E+05"},
      {u"00.0E+00", 1234, u"12.3E+02"},
      {u"0.00E+0000", 1e300, u"1.00E+0300"},
      {u"0.00E-00", 1.5e-300, u"1.50E-300"},
      {u"#.##############E+00", 0.0005, u"5E-04"},
      {u"#.##############E+00", -1.5e20, u"-1.5E+20"},
      {u"#.################E+00", 0.1, u"1.0000000000000001E-01"},
      // empty pattern or positive section: general text
      {u"", 1234.5, u"1234.5"},
      {u";-0", 5, u"5"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the rows after a failing one still run; the pattern and value
    // in the message tell which row it was.
    EXPECT_EQ(rtl::Utf16ToUtf8(rtl::FormatFloat(c.pattern, c.value)), rtl::Utf16ToUtf8(c.expected))
        << rtl::Utf16ToUtf8(c.pattern) << " with " << c.value;
  }
}

// In a pattern ',' and '.' are placeholders whatever the culture. Only the output takes its
// characters from the settings.
TEST(FormatFloat, UsesTheSettingsSeparators) {
  FormatSettingsScope pin(German());
  EXPECT_EQ(rtl::FormatFloat(u",0.00;-,0.00", 1234567.5), u"1.234.567,50");
  EXPECT_EQ(rtl::FormatFloat(u",0.00;-,0.00", -12.5), u"-12,50");
  EXPECT_EQ(rtl::FormatFloat(u"#,##0.###", 1234.5), u"1.234,5");
  // Explicit settings win over the process-wide ones (exporters switch the decimal point).
  TFormatSettings dot = German();
  dot.DecimalSeparator = u'.';
  // A space is neither the pinned separator nor the one in the pattern, so the result shows which
  // settings were used.
  dot.ThousandSeparator = u' ';
  EXPECT_EQ(rtl::FormatFloat(u"#,##0.00", 1234.5, dot), u"1 234.50");
}

// These values have no digits to lay out, so the pattern is ignored and the text is the one
// FloatToStr gives.
TEST(FormatFloat, NotFiniteValuesUseTheGeneralText) {
  FormatSettingsScope pin(English());
  EXPECT_EQ(rtl::FormatFloat(u"0.00", std::numeric_limits<double>::quiet_NaN()), u"NAN");
  EXPECT_EQ(rtl::FormatFloat(u"0.00", -std::numeric_limits<double>::infinity()), u"-INF");
}

// Fifteen digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and shows as 0.3.
// Plain notation covers up to 15 integer digits and goes down to 0.0001; 1e15 and 0.00001 take an
// exponent, written without a plus sign or padding.
TEST(FloatToStr, FifteenSignificantDigits) {
  FormatSettingsScope pin(English());
  const struct {
    double value;
    const char16_t* expected;
  } cases[] = {
      {0.1, u"0.1"},
      {1e15, u"1E15"},
      {1e14, u"100000000000000"},
      {1.5e-7, u"1.5E-7"},
      {123456789012345678.0, u"1.23456789012346E17"},
      {-0.5, u"-0.5"},
      {0, u"0"},
      {-0.0, u"0"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3.0, u"0.333333333333333"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {-1234.5678, u"-1234.5678"},
      {123456789012345.0, u"123456789012345"},
      {999999999999999.0, u"999999999999999"},
      {999999999999999.9, u"1E15"},  // rounds to 16 integer digits
      {0.00012345678901234567, u"0.000123456789012346"},
      {1e100, u"1E100"},
      {-2.5e-300, u"-2.5E-300"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rtl::Utf16ToUtf8(rtl::FloatToStr(c.value)), rtl::Utf16ToUtf8(c.expected)) << c.value;
  // Opened while the English scope is still alive. Locals are destroyed in reverse order, so the
  // two scopes unwind correctly.
  FormatSettingsScope german(German());
  EXPECT_EQ(rtl::FloatToStr(-1234.5), u"-1234,5");
  EXPECT_EQ(rtl::FloatToStr(2.5e-9), u"2,5E-9");
}

// The whole text must be a number. Spaces around it are dropped, but a tab, an inner space or
// trailing letters make it fail. NAN and INF are refused although FloatToStr writes them.
TEST(TryStrToFloat, AcceptsDecimalTextOnly) {
  FormatSettingsScope pin(English());
  const struct {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u"12.5", true, 12.5},     {u"-12.5", true, -12.5},  {u"+3", true, 3},
      {u"  7.25  ", true, 7.25}, {u".5", true, 0.5},       {u"5.", true, 5},
      {u"1e3", true, 1000},      {u"1.5E-2", true, 0.015}, {u"2E+2", true, 200},
      {u"0", true, 0},           {u"1e-400", true, 0},  // too small reads as zero
      {u"", false, 0},           {u"   ", false, 0},       {u".", false, 0},
      {u"-", false, 0},          {u"1,234.5", false, 0},  // no thousands separators
      {u"12,5", false, 0},                                // not this culture's decimal separator
      {u"1.2.3", false, 0},      {u"1e", false, 0},        {u"1e+", false, 0},
      {u"abc", false, 0},        {u"12abc", false, 0},     {u"$12", false, 0},
      {u"0x10", false, 0},       {u"1e400", false, 0},  // overflow
      {u"NAN", false, 0},        {u"INF", false, 0},       {u"1 2", false, 0},
      {u"\t1", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a call that returns true without storing a result fails the
    // comparison below.
    double v = -99;
    EXPECT_EQ(rtl::TryStrToFloat(c.text, v), c.ok) << rtl::Utf16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << rtl::Utf16ToUtf8(c.text);
    }
  }
}

TEST(TryStrToFloat, FollowsTheDecimalSeparator) {
  FormatSettingsScope pin(German());
  double v = 0;
  EXPECT_TRUE(rtl::TryStrToFloat(u"12,5", v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_FALSE(rtl::TryStrToFloat(u"12.5", v));
  // Explicit settings take the place of the pinned ones, so the text refused just above is now
  // read.
  EXPECT_TRUE(rtl::TryStrToFloat(u"12.5", v, rtl::InvariantFormatSettings()));
  EXPECT_DOUBLE_EQ(v, 12.5);
}

TEST(StrToFloat, RaisesConvertErrorWithTheText) {
  FormatSettingsScope pin(English());
  try {
    rtl::StrToFloat(u"x1");
    // Reached only when nothing was thrown; without it, a StrToFloat that accepted the text would
    // pass unnoticed.
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x1' is not a valid floating point value");
  }
  EXPECT_DOUBLE_EQ(rtl::StrToFloatDef(u"x1", 4.5), 4.5);
  EXPECT_DOUBLE_EQ(rtl::StrToFloat(u"-0.25"), -0.25);
}

// The values have at most 15 significant digits, since FloatToStr drops the rest and a value such
// as 1.0 / 3.0 would not come back exactly. The German settings require both directions to use the
// comma.
TEST(FloatText, GeneralTextReadsBack) {
  FormatSettingsScope pin(German());
  for (double v : {0.1, -1234.5678, 1.5e-7, 6.02214076e23, 42.0}) {
    double back = 0;
    ASSERT_TRUE(rtl::TryStrToFloat(rtl::FloatToStr(v), back)) << v;
    EXPECT_DOUBLE_EQ(back, v);
  }
}

}  // namespace
