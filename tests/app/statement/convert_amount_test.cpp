/*
 * Checks how amount texts from statements become numbers, and how the format for writing amounts
 * is built. One table of texts runs through both TryConvertAmount, which reports success, and
 * ConvertAmount, which only returns the number. The tests after it cover the length limit, a
 * culture with a decimal comma, the strict mode and the number of decimals.
 */
#include "app/statement/convert_amount.h"

#include <gtest/gtest.h>

#include "statement_test_support.h"

namespace {

struct AmountCase {
  const char16_t* text;
  bool ok;
  // Not looked at when ok is false: a text that is no amount has to give 0.
  double value;
};

class ConvertAmountTest : public PinnedCulture, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(ConvertAmountTest, NonStrict) {
  const AmountCase& c = GetParam();
  // A start value other than 0 shows that a failed conversion clears the result.
  double v = 123;
  EXPECT_EQ(TryConvertAmount(c.text, v, false), c.ok) << U8(c.text);
  EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 0.0) << U8(c.text);
  EXPECT_DOUBLE_EQ(ConvertAmount(c.text), c.ok ? c.value : 0.0) << U8(c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertAmountTest,
    ::testing::Values(AmountCase{u"1,234.56", true, 1234.56}, AmountCase{u"1.234,56", true, 1234.56},
                      AmountCase{u"1 234,56", true, 1234.56}, AmountCase{u"$1,234.56", true, 1234.56},
                      AmountCase{u"USD 1234.56", true, 1234.56},
                      AmountCase{u"\u20AC 1.234,56", true, 1234.56},
                      AmountCase{u"\u00E2\u201A\u00AC12.00", true, 12.0},
                      AmountCase{u"\u00A31,000", true, 1000}, AmountCase{u"(1,234.56)", true, -1234.56},
                      AmountCase{u"(0.00)", true, 0.0}, AmountCase{u"1234.56-", true, -1234.56},
                      AmountCase{u"1234.56 DR", true, -1234.56}, AmountCase{u"1234.56 C", true, 1234.56},
                      AmountCase{u"100.00 CR", true, -100}, AmountCase{u"100.00CR", true, -100},
                      AmountCase{u"100.00 DB", true, -100}, AmountCase{u"100.00 OD", true, -100},
                      AmountCase{u"100.00D", true, -100}, AmountCase{u"100.00 D", true, -100},
                      AmountCase{u"\u009612.50", true, -12.50}, AmountCase{u"-12.50", true, -12.5},
                      AmountCase{u"+12.50", true, 12.5}, AmountCase{u"12,5", true, 12.5},
                      AmountCase{u"12,50", true, 12.5}, AmountCase{u"1,2345", true, 1.2345},
                      AmountCase{u"1,234", true, 1234}, AmountCase{u"1'234.50", true, 1234.5},
                      AmountCase{u"1.234.56", false, 0}, AmountCase{u"1.234.567", false, 0},
                      AmountCase{u"1E5", false, 0}, AmountCase{u"", false, 0}, AmountCase{u".", false, 0},
                      AmountCase{u"ABC", false, 0}, AmountCase{u"1000000000000", false, 0},
                      AmountCase{u"-1000000000000", true, -1e12},
                      // Digits of other scripts are not digits.
                      AmountCase{u"\u0661\u0662", false, 0}, AmountCase{u"\uFF11\uFF12", false, 0},
                      // A comma in third-last place with points after it: dropping the points leaves
                      // no third-last character to turn into the decimal point.
                      AmountCase{u",.5", false, 0}, AmountCase{u",..", false, 0}));

TEST_F(PinnedCulture, AmountOfMoreThan120CharactersIsNoAmount) {
  double v = 1;
  // One digit and 119 spaces make exactly 120 characters. The extra space makes 121, so spaces
  // count towards the limit even though they add nothing to the number.
  std::u16string longText = u"1" + std::u16string(119, u' ');
  EXPECT_TRUE(TryConvertAmount(longText, v, false));
  EXPECT_FALSE(TryConvertAmount(longText + u" ", v, false));
  EXPECT_EQ(v, 0.0);
}

TEST_F(PinnedCulture, AmountWithCommaDecimalSeparator) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  rtl::FormatSettingsScope scope(fs);
  // The same text gives 1234 in the table above. Only a lone comma depends on the culture: with
  // both signs present, their order decides, as the next two lines show.
  EXPECT_DOUBLE_EQ(ConvertAmount(u"1,234"), 1.234);
  EXPECT_DOUBLE_EQ(ConvertAmount(u"1.234,56"), 1234.56);
  EXPECT_DOUBLE_EQ(ConvertAmount(u"1,234.56"), 1234.56);
}

TEST_F(PinnedCulture, StrictKeepsStrayCharacters) {
  double v = 0;
  EXPECT_TRUE(TryConvertAmount(u"AB 12.50 XY", v, false));
  EXPECT_DOUBLE_EQ(v, 12.5);
  // Strict mode does not drop the letters around the number, so the text is refused and the 12.5
  // from the call before is cleared.
  EXPECT_FALSE(TryConvertAmount(u"AB 12.50 XY", v, true));
  EXPECT_EQ(v, 0.0);
}

// The format has a positive and a negative part, with one zero for each decimal. With 0 decimals
// the point stays, and a request for 20 is cut to 13.
TEST(PrepareAmountFormatTest, Decimals) {
  EXPECT_EQ(PrepareAmountFormat(2), u"0.00;-0.00");
  EXPECT_EQ(PrepareAmountFormat(0), u"0.;-0.");
  const std::u16string thirteen = u"0." + std::u16string(13, u'0');
  EXPECT_EQ(PrepareAmountFormat(20), thirteen + u";-" + thirteen);
}

}  // namespace
