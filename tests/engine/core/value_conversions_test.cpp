/*
 * Pins down how text, cell values and formula values turn into numbers, plain values and text, and
 * how small byte, rounding, fraction and character helpers behave. Tests on the fixture run under
 * fixed English separators, since parsing depends on the current format settings; the helper tests
 * at the end use no fixture. Fractions are checked twice, against hand-picked results and against
 * an integer-only reference that a sweep calls with the same value and bound.
 */
#include "engine/core/value_conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/tabulon_exception.h"
#include "engine/format/text_to_number.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

class ValueConversionsTest : public ::testing::Test {
 protected:
  static rtl::TFormatSettings English() {
    rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    fs.CurrencyString = u"$";
    return fs;
  }
  rtl::FormatSettingsScope culture_{English()};
};

// A percent sign on either side divides by 100, so "12.5%" gives 0.125 and "%50" gives 0.5, while
// a second sign makes the text no number. A currency sign may stand behind the minus.
TEST_F(ValueConversionsTest, ConvertToNumberReadsMarks) {
  struct Case {
    const char16_t* text;
    bool ok;
    double want;
  } cases[] = {
      {u"12.5%", true, 0.125},
      {u"1,234.5", true, 1234.5},
      {u"%50", true, 0.5},
      {u" 7 ", true, 7},
      {u"1e3", true, 1000},
      {u"-2.5", true, -2.5},
      {u"abc", false, 0},
      {u"", false, 0},
      {u"12%%", false, 0},
      {u"$5", true, 5},
      {u"-$1,234.50", true, -1234.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    // No row expects -1, so a call that reports success without setting v is caught.
    double v = -1;
    ASSERT_EQ(ConvertToNumber(c.text, true, v), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.want);
    }
  }
  TNumberFormat f;
  double v;
  ASSERT_TRUE(ConvertToNumber(u"1e2%", true, v, f));
  EXPECT_TRUE(f.HasPercent);
  EXPECT_TRUE(f.HasExp);
  EXPECT_DOUBLE_EQ(v, 1);
  // The culture chooses the separators.
  rtl::TFormatSettings german = English();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  rtl::FormatSettingsScope pinned(german);
  ASSERT_TRUE(ConvertToNumber(u"1.234,5", true, v));
  EXPECT_DOUBLE_EQ(v, 1234.5);
  // With false the point is still read as decimal although the German scope is active, so the flag
  // decides whether the current culture counts.
  ASSERT_TRUE(ConvertToNumber(u"1,234.5", false, v));
  EXPECT_DOUBLE_EQ(v, 1234.5);
}

// With false the date serial passes unchanged; with true 1462 is taken off, so serial 1462 becomes
// 0.
TEST_F(ValueConversionsTest, AllowedObjectsAndNumbersOfValues) {
  TCellValue out;
  TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(1462), false, out);
  EXPECT_EQ(out, TCellValue(1462.0));
  TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(1462), true, out);
  EXPECT_EQ(out, TCellValue(0.0));
  EXPECT_THROW(TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(3e6), false, out),
               ETabulonCoreException);
  TFormula f;
  f.Text = u"=1+2";
  f.Result = TSingleFormulaValue(3.0);
  TExcelTypes::ConvertToAllowedObject(TCellValue(f), false, out);
  EXPECT_EQ(out, TCellValue(3.0));
  TExcelTypes::ConvertToAllowedObject(TCellValue(u"x"), false, out);
  EXPECT_EQ(out, TCellValue(u"x"));

  // The number alone is ambiguous: empty text, an error and an empty cell each give 0, so callers
  // need kind, and code for the error. Code is 7 for ErrDiv0 and 255 for the text and number
  // checked here.
  TCellValueKind kind;
  std::int32_t code;
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(u"abc"), kind, code), 1);
  EXPECT_EQ(kind, TCellValueKind::StringValue);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(u""), kind, code), 0);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(TTbnFormulaErrorValue::ErrDiv0), kind, code), 0);
  EXPECT_EQ(kind, TCellValueKind::Error);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(2.5), kind, code), 2.5);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(true), kind, code), 1);
  EXPECT_EQ(kind, TCellValueKind::Boolean);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue::CreateDateTime(1463), kind, code), 1);
  EXPECT_EQ(kind, TCellValueKind::Number);
  EXPECT_EQ(TExcelTypes::GetNumberFromObject(TCellValue(), kind, code), 0);
  EXPECT_EQ(kind, TCellValueKind::Empty);
}

TEST_F(ValueConversionsTest, AllowedFormulaValues) {
  TFormulaValue grid = TFormulaValue::Create(2, 2);
  // Only item (0, 0) is filled, so 5 shows that a grid is reduced to its top left item; a grid of
  // no cells becomes empty.
  grid.SetItems(0, 0, TSingleFormulaValue(5.0));
  EXPECT_EQ(TExcelTypes::ConvertToAllowedObject(grid, false).AsNumber(), 5.0);
  EXPECT_TRUE(TExcelTypes::ConvertToAllowedObject(TFormulaValue::Create(0, 0), false).IsEmpty());
  EXPECT_EQ(TExcelTypes::ConvertToAllowedObject(TFormulaValue::CreateDateTime(1462), true).AsNumber(), 0.0);
  // A missing argument becomes 0 as a formula value, but stays missing as a single formula value
  // below.
  EXPECT_EQ(TExcelTypes::ConvertToAllowedObject(TFormulaValue::MissingArg(), false).AsNumber(), 0.0);
  EXPECT_EQ(TExcelTypes::ConvertToAllowedObject(TFormulaValue(u"t"), false).AsString(), u"t");
  EXPECT_EQ(TExcelTypes::ConvertToAllowedObject(TSingleFormulaValue::CreateDateTime(61.5), false).Num, 61.5);
  EXPECT_TRUE(TExcelTypes::ConvertToAllowedObject(TSingleFormulaValue::MissingArg(), false).IsMissingArg());
}

// Boolean text is written in capitals, while ToXlsxBoolean takes lower-case words or a digit and
// rejects "TRUE", so the output of one cannot feed the other.
TEST_F(ValueConversionsTest, TextFormsAndXmlBooleans) {
  EXPECT_EQ(TbnConvert::ToString(TCellValue()), u"");
  EXPECT_EQ(TbnConvert::ToString(TCellValue(true)), u"TRUE");
  EXPECT_EQ(TbnConvert::ToString(TCellValue(false)), u"FALSE");
  EXPECT_EQ(TbnConvert::ToString(TCellValue(1.5)), u"1.5");
  EXPECT_EQ(TbnConvert::ToStringWithArrays(TCellValue(u"a")), u"a");
  for (const char16_t* t : {u"true", u"1", u"on"}) EXPECT_TRUE(TbnConvert::ToXlsxBoolean(t));
  for (const char16_t* t : {u"false", u"0", u"off"}) EXPECT_FALSE(TbnConvert::ToXlsxBoolean(t));
  try {
    TbnConvert::ToXlsxBoolean(u"yes");
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_EQ(e.Message(), u"Invalid cell value: \"yes\"");
  }
  EXPECT_THROW(TbnConvert::ToXlsxBoolean(u"TRUE"), ETabulonCoreException);
}

TEST(TbnUtils, BytesTextsAndArithmetic) {
  const std::vector<std::uint8_t> a12 = {1, 2}, a123 = {1, 2, 3}, a13 = {1, 3};
  EXPECT_EQ(TbnUtils::CompareArray(a12, a123), -1);
  EXPECT_EQ(TbnUtils::CompareArray(a13, a12), 1);
  EXPECT_EQ(TbnUtils::CompareArray(a12, a12), 0);
  EXPECT_EQ(TbnUtils::CompareArray(std::span<const std::uint8_t>(), std::span<const std::uint8_t>()), 0);
  EXPECT_EQ(TbnUtils::CompareArray(std::span<const std::uint8_t>(), a12), -1);
  // Order follows the character codes: "B" is 0x42 and "b" is 0x62, hence -1.
  const std::vector<std::u16string> s1 = {u"a", u"B"}, s2 = {u"a", u"b"};
  EXPECT_EQ(TbnUtils::CompareArray(s1, s2), -1);
  EXPECT_TRUE(TbnUtils::CompareMem(a12, a12));
  EXPECT_FALSE(TbnUtils::CompareMem(a12, a123));
  EXPECT_TRUE(TbnUtils::CompareMem(std::span<const std::uint8_t>(), std::span<const std::uint8_t>()));
  EXPECT_TRUE(TbnUtils::CompareMem(a123, 0, a12, 0, 2));
  EXPECT_FALSE(TbnUtils::CompareMem(a123, 2, a12, 0, 2));
  EXPECT_FALSE(TbnUtils::CompareMem(a123, -1, a12, 0, 1));
  // The result takes the divisor's sign: -1 - 3 * floor(-1 / 3) = 2, and 1 + 3 * floor(1 / -3) =
  // -2.
  EXPECT_NEAR(TbnUtils::MathMod(-1, 3), 2, 1e-12);
  EXPECT_NEAR(TbnUtils::MathMod(1, -3), -2, 1e-12);
  EXPECT_NEAR(TbnUtils::MathMod(7, 3), 1, 1e-12);
  EXPECT_EQ(TbnUtils::RoundForCompare(0.123456785), 0.12345678);
}

TEST(MathUtils, CalcFraction) {
  std::int64_t w, n, d;
  MathUtils::CalcFraction(0.3333, 9, n, d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 3);
  // With true the whole 3 is split off and 0.14159 gives 1/7, since the next denominator, 7 * 15 +
  // 1 = 106, exceeds 99.
  MathUtils::CalcFraction(3.14159, 99, true, w, n, d);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 7);
  MathUtils::CalcFraction(-0.75, 9, false, w, n, d);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(d, 4);
  // The sign sits on the whole part when there is one; at -0.5 the whole is 0, so the numerator
  // carries it.
  MathUtils::CalcFraction(-2.5, 9, true, w, n, d);
  EXPECT_EQ(w, -2);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 2);
  MathUtils::CalcFraction(-0.5, 9, true, w, n, d);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(n, -1);
  MathUtils::CalcFraction(3.14159, 99, false, w, n, d);
  EXPECT_EQ(n, 22);
  EXPECT_EQ(d, 7);
}

// The same continued fraction worked out in integers on the double's exact binary value: the
// last convergent whose denominator stays within bound.
void ExactFraction(double x, std::int64_t bound, std::int64_t& num, std::int64_t& den) {
  // Needs 0 < x < 1. For 0.5 the first quotient is 0, giving 0/1 and swapping a with b; the second
  // is 2 with no remainder, giving 1/2.
  int e = 0;
  const double m = std::frexp(x, &e);  // x = m * 2^e, e <= 0 below 1
  // The 53 mantissa bits become a whole number, so a / b equals x with nothing lost. The shift has
  // to stay under 128; for 0.001, the smallest value swept, it is 62.
  unsigned __int128 a = static_cast<std::uint64_t>(std::ldexp(m, 53));
  unsigned __int128 b = static_cast<unsigned __int128>(1) << (53 - e);
  std::int64_t n = 1, d = 0, prevN = 0, prevD = 1;
  for (;;) {
    const unsigned __int128 q = a / b, r = a % b;
    // Tested before q is narrowed to 64 bits, so the products below stay small with the bounds
    // used here.
    if (q > static_cast<unsigned __int128>(bound)) break;
    const std::int64_t nextD = d * static_cast<std::int64_t>(q) + prevD;
    if (nextD > bound) break;
    const std::int64_t nextN = n * static_cast<std::int64_t>(q) + prevN;
    prevN = n;
    prevD = d;
    n = nextN;
    d = nextD;
    // x is reached exactly, and another round would divide by zero.
    if (r == 0) break;
    a = b;
    b = r;
  }
  num = n;
  den = d;
}

TEST(MathUtils, CalcFractionMatchesExactArithmetic) {
  struct Sweep {
    int steps;
    std::int64_t bound;
  };
  for (const Sweep sweep : {Sweep{100, 9}, Sweep{100, 99}, Sweep{1000, 999}}) {
    for (int k = 1; k < sweep.steps; ++k) {
      const double x = static_cast<double>(k) / sweep.steps;
      std::int64_t n = 0, d = 0, en = 0, ed = 0;
      MathUtils::CalcFraction(x, sweep.bound, n, d);
      ExactFraction(x, sweep.bound, en, ed);
      EXPECT_EQ(n, en) << k << "/" << sweep.steps << " within " << sweep.bound;
      EXPECT_EQ(d, ed) << k << "/" << sweep.steps << " within " << sweep.bound;
    }
  }
  // The double 0.2 lies just above one fifth, so its exact reciprocal rounds down to 4; the
  // expansion passes 1/4 and reaches 1/5 through a further quotient of 1.
  std::int64_t n = 0, d = 0;
  MathUtils::CalcFraction(0.2, 9, n, d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 5);
  MathUtils::CalcFraction(0.05, 99, n, d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 20);
}

TEST(CharUtils, SurrogatesAndWindows1252) {
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x80), u'\u20AC');
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x81), u'\u0081');
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x41), u'A');
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x9F), u'\u0178');
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0xE9), u'\u00E9');
  const std::u16string t = u"a\U0001F600";
  // The text is three units: "a", high half, low half. A pair is recognised at its high half; an
  // index outside the text answers false.
  EXPECT_TRUE(CharUtils::IsSurrogatePair(t, 1));
  EXPECT_FALSE(CharUtils::IsSurrogatePair(t, 0));
  EXPECT_FALSE(CharUtils::IsSurrogatePair(t, 2));
  EXPECT_FALSE(CharUtils::IsSurrogatePair(t, 3));
  EXPECT_FALSE(CharUtils::IsSurrogatePair(t, -1));
}

}  // namespace
}  // namespace tabulon
