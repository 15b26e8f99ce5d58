/*
 * Checks the link between the library's format settings and the runtime's current ones, the
 * contents of the invariant settings, and comparison by content. The current settings follow the
 * runtime's global settings as they change, and number formatting picks the change up at once,
 * while the invariant settings stay fixed.
 */
#include "engine/core/tabulon_format_settings.h"

#include <gtest/gtest.h>

#include "engine/core/string_format.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(TabulonFormatSettings, CurrentIsALiveViewAndInvariantIsNot) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  rtl::FormatSettingsScope scope(fs);
  EXPECT_EQ(U8(Convert::ToString(1.5, 1)), "1.5");
  // Changes the global settings in place, after they have already been used, so a copy cached by
  // the first conversion would show up below.
  rtl::FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(TTabulonFormatSettings::Current().Settings().DecimalSeparator, u',');
  EXPECT_EQ(U8(Convert::ToString(1.5, 1)), "1,5");
  // A second argument of 0 formats with the invariant separator, whatever the current one is.
  EXPECT_EQ(U8(Convert::ToString(1.5, 0)), "1.5");
  EXPECT_EQ(U8(StringFormat(u"{0:0.0}", {1.5})), "1,5");
  EXPECT_EQ(TTabulonFormatSettings::Invariant().Settings().DecimalSeparator, u'.');
}

TEST(TabulonFormatSettings, InvariantSnapshot) {
  const TTabulonFormatSettings& inv = TTabulonFormatSettings::Invariant();
  EXPECT_TRUE(inv.Name().empty());
  const rtl::TFormatSettings& s = inv.Settings();
  EXPECT_EQ(U8(s.CurrencyString), "\xC2\xA4");
  EXPECT_EQ(U8(s.ShortDateFormat), "MM/dd/yyyy");
  EXPECT_EQ(U8(s.LongDateFormat), "dddd, dd MMMMM yyyy HH:mm:ss");
  EXPECT_EQ(U8(s.ShortTimeFormat), "HH:mm");
  EXPECT_EQ(U8(s.LongMonthNames[11]), "December");
  // Day names start at index 0 with Sunday, and month names at index 0 with January.
  EXPECT_EQ(U8(s.ShortDayNames[0]), "Sun");
  EXPECT_EQ(s.ThousandSeparator, u',');
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 50);
}

TEST(TabulonFormatSettings, ComparerMatchesContentOnly) {
  rtl::TFormatSettings fs = TTabulonFormatSettings::CreateInvariantFormat();
  auto a = TTabulonFormatSettings::Create(u"en-US", fs);
  // A separate object with the same content, so equality cannot come from comparing pointers.
  auto b = TTabulonFormatSettings::Create(u"en-US", fs);
  EXPECT_TRUE(TFFSComparer::Equals(a.get(), b.get()));
  EXPECT_EQ(TFFSComparer::GetHashCode(a.get()), TFFSComparer::GetHashCode(b.get()));
  EXPECT_EQ(TFFSComparer::GetHashCode(nullptr), 0);

  auto otherName = TTabulonFormatSettings::Create(u"de-DE", fs);
  EXPECT_FALSE(TFFSComparer::Equals(a.get(), otherName.get()));
  fs.LongMonthNames[0] = u"Janvier";  // names are compared though not hashed
  auto otherMonth = TTabulonFormatSettings::Create(u"en-US", fs);
  EXPECT_FALSE(TFFSComparer::Equals(a.get(), otherMonth.get()));
  EXPECT_EQ(TFFSComparer::GetHashCode(a.get()), TFFSComparer::GetHashCode(otherMonth.get()));
  // The changed month name is still in fs but does not affect the hash, so the difference below
  // comes from the date format alone.
  fs.ShortDateFormat = u"dd.MM.yyyy";
  auto otherDate = TTabulonFormatSettings::Create(u"en-US", fs);
  EXPECT_NE(TFFSComparer::GetHashCode(a.get()), TFFSComparer::GetHashCode(otherDate.get()));
}

}  // namespace
}  // namespace tabulon
