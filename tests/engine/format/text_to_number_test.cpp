/*
 * Checks which features TNumberFormat::Create finds in a text: a percent sign, an exponent, and
 * the currency string of the settings passed in. WithCurrency supplies those settings, and the
 * tests walk tables of texts against them. The optional third argument receives the text with its
 * percent sign taken off.
 */
#include "engine/format/text_to_number.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

std::unique_ptr<TTabulonFormatSettings> WithCurrency(std::u16string currency) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.CurrencyString = std::move(currency);
  return TTabulonFormatSettings::Create(u"en-US", fs);
}

TEST(TNumberFormat, PercentExponentAndCleanedText) {
  const auto dollar = WithCurrency(u"$");
  // A percent sign at either end is taken off once, together with the blanks around it: " 12.5% "
  // leaves "12.5", but "12%%" still has one sign. Without a percent sign the text stays as typed,
  // blanks included.
  struct Case {
    const char16_t* text;
    bool percent, exp;
    const char16_t* cleaned;
  } cases[] = {
      {u" 12.5% ", true, false, u"12.5"}, {u"%12", true, false, u"12"},  {u"12%%", true, false, u"12%"},
      {u"1e5", false, true, u"1e5"},      {u"e5", false, false, u"e5"},  {u"1e2%", true, true, u"1e2"},
      {u" 12 ", false, false, u" 12 "},   {u"5E3", false, true, u"5E3"}, {u"e5e", false, false, u"e5e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    std::u16string cleaned;
    const TNumberFormat f = TNumberFormat::Create(c.text, *dollar, &cleaned);
    EXPECT_EQ(f.HasPercent, c.percent);
    EXPECT_EQ(f.HasExp, c.exp);
    EXPECT_EQ(cleaned, c.cleaned);
  }
}

TEST(TNumberFormat, CurrencyAtEitherEnd) {
  const auto dollar = WithCurrency(u"$");
  for (const char16_t* yes : {u"-$5", u"($5)", u"$5", u"--$5", u"5$", u"(5$)", u" $5 ", u"5$-"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(yes));
    EXPECT_TRUE(TNumberFormat::Create(yes, *dollar).HasCurrency);
  }
  // Two minus signs before the currency still count, three do not, and neither does other text
  // outside it.
  for (const char16_t* no : {u"x-$5", u"5$ abc", u"---$5", u"5"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(no));
    EXPECT_FALSE(TNumberFormat::Create(no, *dollar).HasCurrency);
  }
  // With a percent sign the currency is not looked at.
  EXPECT_TRUE(TNumberFormat::Create(u"$50%", *dollar).HasPercent);
  EXPECT_FALSE(TNumberFormat::Create(u"$50%", *dollar).HasCurrency);
  EXPECT_FALSE(TNumberFormat::Create(u"$5", *WithCurrency(u"")).HasCurrency);
  EXPECT_TRUE(TNumberFormat::Create(u"5 EUR", *WithCurrency(u"EUR")).HasCurrency);
  const TNumberFormat zero{};
  EXPECT_FALSE(zero.HasPercent || zero.HasCurrency || zero.HasExp);
}

}  // namespace
}  // namespace tabulon
