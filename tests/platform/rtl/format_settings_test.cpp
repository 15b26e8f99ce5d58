/*
 * Checks the formatting settings: the fixed invariant set, the scope that swaps the process-wide
 * set and puts it back, and loading from the system's locale. FormatSettings() refers to the
 * current set, which the scope and the loader change and which the formatting calls here read.
 * Locale tests create a LocaleEnv, set variables, load and then inspect. Tests that depend on an
 * installed locale skip themselves when it seems absent.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"

namespace {

using rtl::FormatSettingsScope;
using rtl::TFormatSettings;

// Names are indexed from 0 and the week starts on Sunday, so LongMonthNames[8] is September and
// LongDayNames[6] is Saturday.
TEST(FormatSettings, InvariantValues) {
  const TFormatSettings& fs = rtl::InvariantFormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, u'.');
  EXPECT_EQ(fs.ThousandSeparator, u',');
  EXPECT_EQ(fs.DateSeparator, u'/');
  EXPECT_EQ(fs.TimeSeparator, u':');
  EXPECT_EQ(fs.ListSeparator, u',');
  EXPECT_EQ(fs.CurrencyString, u"\u00A4");
  EXPECT_EQ(fs.ShortDateFormat, u"MM/dd/yyyy");
  EXPECT_EQ(fs.LongDateFormat, u"dddd, dd MMMMM yyyy HH:mm:ss");
  EXPECT_EQ(fs.ShortTimeFormat, u"HH:mm");
  EXPECT_EQ(fs.LongTimeFormat, u"HH:mm:ss");
  EXPECT_EQ(fs.TimeAMString, u"AM");
  EXPECT_EQ(fs.TimePMString, u"PM");
  EXPECT_EQ(fs.ShortMonthNames[0], u"Jan");
  EXPECT_EQ(fs.ShortMonthNames[11], u"Dec");
  EXPECT_EQ(fs.LongMonthNames[8], u"September");
  EXPECT_EQ(fs.ShortDayNames[0], u"Sun");
  EXPECT_EQ(fs.LongDayNames[6], u"Saturday");
  EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
  EXPECT_EQ(fs.CurrencyDecimals, 2);
  EXPECT_EQ(TFormatSettings::Invariant(), fs);
}

// Scopes nest like a stack. Each puts back what it found, not the invariant set, or the second 0,5
// would come out as 0.5.
TEST(FormatSettings, ScopePinsAndRestores) {
  // Must be a copy: a reference would follow the changes, and the final check would compare the
  // settings with themselves.
  const TFormatSettings before = rtl::FormatSettings();
  {
    TFormatSettings pinned = TFormatSettings::Invariant();
    pinned.DecimalSeparator = u',';
    FormatSettingsScope scope(pinned);
    EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u',');
    EXPECT_EQ(rtl::FloatToStr(0.5), u"0,5");
    {
      // Exporters switch only the decimal separator for the length of a save.
      TFormatSettings dot = rtl::FormatSettings();
      dot.DecimalSeparator = u'.';
      FormatSettingsScope inner(dot);
      EXPECT_EQ(rtl::FloatToStr(0.5), u"0.5");
    }
    EXPECT_EQ(rtl::FloatToStr(0.5), u"0,5");
    EXPECT_EQ(rtl::InvariantFormatSettings().DecimalSeparator, u'.');
  }
  EXPECT_EQ(rtl::FormatSettings(), before);
}

// Sets locale variables for one test and puts the old values and settings back afterwards.
class LocaleEnv {
 public:
  // Starts from a known state, with the variables removed and the invariant settings pinned. The
  // pin also undoes whatever the loader changes later.
  LocaleEnv() : pinned_(TFormatSettings::Invariant()) {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  // saved_ has one entry for each element of kNames in the same order, so the index pairs them.
  // The settings come back after this body, when pinned_ is destroyed.
  ~LocaleEnv() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  // Saves nothing itself: only the names in kNames are restored, so a new variable must be added
  // there first.
  void Set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LANG"};
  FormatSettingsScope pinned_;
  std::vector<std::optional<std::string>> saved_;
};

TEST(LoadFormatSettingsFromLocale, CAndUnknownLocalesGiveInvariant) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8", ""}) {
    LocaleEnv env;
    env.Set("LANG", name);
    // No expected set uses '#', so the comparison fails if the load leaves the old settings in
    // place.
    rtl::FormatSettings().DecimalSeparator = u'#';
    rtl::LoadFormatSettingsFromLocale();
    EXPECT_EQ(rtl::FormatSettings(), TFormatSettings::Invariant()) << name;
  }
}

TEST(LoadFormatSettingsFromLocale, GermanLocale) {
  LocaleEnv env;
  env.Set("LANG", "de_DE.UTF-8");
  rtl::LoadFormatSettingsFromLocale();
  const TFormatSettings& fs = rtl::FormatSettings();
  // A locale that cannot be loaded gives the invariant set, so equality is taken as a sign that it
  // is absent.
  if (fs == TFormatSettings::Invariant()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(fs.DecimalSeparator, u',');
  EXPECT_EQ(fs.ThousandSeparator, u'.');
  EXPECT_EQ(fs.ListSeparator, u';');
  EXPECT_EQ(fs.DateSeparator, u'.');
  // The '/' is a placeholder that FormatDateTime replaces with DateSeparator, hence 05.01.2024
  // below.
  EXPECT_EQ(fs.ShortDateFormat, u"dd/MM/yyyy");
  EXPECT_EQ(fs.LongTimeFormat, u"HH:mm:ss");
  EXPECT_EQ(fs.ShortTimeFormat, u"HH:mm");
  EXPECT_EQ(fs.LongMonthNames[2], u"M\u00E4rz");
  EXPECT_EQ(fs.LongDayNames[0], u"Sonntag");
  EXPECT_EQ(fs.CurrencyString, u"\u20AC");
  EXPECT_EQ(fs.CurrencyFormat, 3);  // "1 €"
  const rtl::TDateTime dt = rtl::EncodeDateTime(2024, 1, 5, 14, 3, 0, 0);
  EXPECT_EQ(rtl::FormatDateTime(u"ddddd t", dt), u"05.01.2024 14:03");
  EXPECT_EQ(rtl::FormatFloat(u",0.00;-,0.00", -1234.5), u"-1.234,50");
}

TEST(LoadFormatSettingsFromLocale, CategoriesAreReadSeparately) {
  LocaleEnv env;
  env.Set("LANG", "C");
  env.Set("LC_NUMERIC", "de_DE.UTF-8");
  env.Set("LC_TIME", "en_US.UTF-8");
  rtl::LoadFormatSettingsFromLocale();
  const TFormatSettings& fs = rtl::FormatSettings();
  if (fs.DecimalSeparator != u',') GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(fs.CurrencyString, u"\u00A4");  // LC_MONETARY falls back to LANG=C
  // With en_US loaded the long time would contain AMPM; the invariant form means it was not.
  if (fs.TimeAMString == u"AM" && fs.LongTimeFormat == u"HH:mm:ss") GTEST_SKIP() << "en_US.UTF-8 missing";
  EXPECT_EQ(fs.ShortDateFormat, u"MM/dd/yyyy");
  EXPECT_EQ(fs.LongTimeFormat, u"hh:mm:ss AMPM");
  // tt uses LongTimeFormat, and its hh counts in twelves: 21 - 12 = 9, padded to 09.
  EXPECT_EQ(rtl::FormatDateTime(u"tt", rtl::EncodeTime(21, 5, 9, 0)), u"09:05:09 PM");
}

// Needs no skip, since a point is expected whether or not the German locale is installed.
TEST(LoadFormatSettingsFromLocale, LcAllWinsOverTheCategories) {
  LocaleEnv env;
  env.Set("LC_NUMERIC", "de_DE.UTF-8");
  env.Set("LC_ALL", "C");
  rtl::LoadFormatSettingsFromLocale();
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u'.');
}

}  // namespace
