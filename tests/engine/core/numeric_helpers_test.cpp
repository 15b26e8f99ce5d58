/*
 * Table tests for rounding, modulus, exponent, number to text and text to number, and for counting
 * the days between two date numbers. Cases are often placed just inside and just outside a limit,
 * so that a limit moved by one shows up.
 */
#include "engine/core/numeric_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

TEST(TbnMath, RoundingTable) {
  struct Case {
    double got, want;
  } cases[] = {
      {TbnMath::Round(2.5), 2},           {TbnMath::Round(3.5), 4},
      {TbnMath::Round(-2.5), -2},         {TbnMath::Round(2.5, true), 3},
      {TbnMath::Round(-2.5, true), -2},   {TbnMath::Round(3.5, true), 4},
      {TbnMath::Round(2.4, true), 2},     {TbnMath::Round(1234.5678, 2), 1234.57},
      {TbnMath::Round(1250.0, -2), 1200}, {TbnMath::Round(1350.0, -2), 1400},
      {TbnMath::Round(0.125, 2), 0.12},   {TbnMath::Floor(-1.5), -2},
      {TbnMath::Ceiling(-1.5), -1},       {TbnMath::Truncate(-1.5), -1},
      {TbnMath::Floor(2.0), 2},           {TbnMath::Ceiling(1.2), 2},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_DOUBLE_EQ(cases[i].got, cases[i].want) << i;
  // Digits from -20 to 20 are the accepted range.
  EXPECT_THROW(TbnMath::Round(1.0, 21), rtl::ERangeError);
  EXPECT_THROW(TbnMath::Round(1.0, -21), rtl::ERangeError);
  EXPECT_NO_THROW(TbnMath::Round(1.0, 20));
}

TEST(TbnMath, ModulusAndExp) {
  EXPECT_NEAR(TbnMath::Modulus(7, 3), 1, 1e-12);
  // The result takes the sign of the first operand, so -7 gives -1 and not 2.
  EXPECT_NEAR(TbnMath::Modulus(-7, 3), -1, 1e-12);
  // A double overflows for exponents a little above 709.78 and reaches zero below about -745.1;
  // both ends give a value instead of throwing.
  EXPECT_EQ(TbnMath::Exp(710), std::numeric_limits<double>::infinity());
  EXPECT_EQ(TbnMath::Exp(-746), 0.0);
  EXPECT_DOUBLE_EQ(TbnMath::Exp(1), std::exp(1.0));
  EXPECT_TRUE(IsInfinity(TbnMath::Exp(710)));
  EXPECT_FALSE(IsInfinity(1e308));
}

// Precision decides when the exponent form starts: 1E+15 needs 16 digits and switches at precision
// 15, while 123456789012345 just fits. The digits member is the least width of the exponent, so 3
// turns E+20 into E+020.
TEST(TbnMath, FloatToStrGeneralTable) {
  const auto& inv = TTabulonFormatSettings::Invariant();
  struct Case {
    double x;
    int precision, digits;
    std::u16string text;
  } cases[] = {
      {1e20, 15, 0, u"1E+20"},
      {1.5e-7, 15, 0, u"1.5E-7"},
      {1e15, 15, 0, u"1E+15"},
      {123456789012345.0, 15, 0, u"123456789012345"},
      {0.00001, 15, 0, u"0.00001"},
      {-2.5, 15, 0, u"-2.5"},
      {0, 15, 0, u"0"},
      {1.0 / 3, 4, 0, u"0.3333"},
      {1234.5, 3, 0, u"1.23E+3"},
      {1e20, 15, 3, u"1E+020"},
      {std::nan(""), 15, 0, u"NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(TbnMath::FloatToStrGeneral(c.x, c.precision, c.digits, inv), c.text);
}

TEST(TbnMisc, ParsingTable) {
  EXPECT_EQ(TbnMisc::HexToNumber(u"FF"), 255);
  // Eight digits fill all 32 bits, and the result is read as signed.
  EXPECT_EQ(TbnMisc::HexToNumber(u"ffffffff"), -1);
  EXPECT_THROW(TbnMisc::HexToNumber(u"G1"), rtl::EConvertError);
  EXPECT_THROW(TbnMisc::HexToNumber(u""), rtl::EConvertError);
  struct Case {
    std::u16string text;
    bool ok32;
    int32_t v32;
    bool ok64;
  } cases[] = {{u"123", true, 123, true},       {u"-2147483648", true, INT32_MIN, true},
               {u"2147483648", false, 0, true}, {u"+7", true, 7, true},
               {u"", false, 0, false},          {u"-", false, 0, false},
               {u"1a", false, 0, false},        {u"9223372036854775808", false, 0, false}};
  for (const auto& c : cases) {
    int32_t v32 = -1;
    int64_t v64 = -1;
    EXPECT_EQ(TbnMisc::TryParse(c.text, v32), c.ok32);
    // What the output holds after a failed parse is left open.
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32);
    }
    EXPECT_EQ(TbnMisc::TryParse(c.text, v64), c.ok64);
  }
  // Currency is scaled by 10000.
  EXPECT_DOUBLE_EQ(TbnMisc::DecimalFromOACurrency(123456), 12.3456);
}

// Part days are cut towards zero: 7.5 days give 7 or -7, and 0.8 gives 0.
TEST(DaysBetweenSign, WholeDaysWithSign) {
  EXPECT_EQ(DaysBetweenSign(10.75, 3.25), 7);
  EXPECT_EQ(DaysBetweenSign(3.25, 10.75), -7);
  EXPECT_EQ(DaysBetweenSign(3.9, 3.1), 0);
  // The fraction of a negative date still counts forward from midnight, so the distance is 1.75
  // days; plain subtraction would make it 2.25.
  EXPECT_EQ(DaysBetweenSign(1.0, -1.25), 1);  // -1.25 is 29 Dec 1899 06:00
}

}  // namespace
}  // namespace tabulon
