/*
 * Holds the culture settings the engine formats with and the ICU locale used to compare text. Each
 * TTabulonFormatSettings pairs a culture name with a TLocaleHandle made from it and a copy of the
 * run-time settings. Current reads the process settings on each access instead of its copy, while
 * Invariant and snapshots from Create stay fixed. LocaleCompare works through the handle's
 * collators, and TFFSComparer judges snapshots by the values Settings returns at the time of the
 * call.
 */
#include "engine/core/tabulon_format_settings.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "engine/core/hash_coder.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

// Settles the locale and builds both collators up front, so a comparison only has to pick one.
class TLocaleHandle {
 public:
  explicit TLocaleHandle(const std::u16string& name) {
    UErrorCode status = U_ZERO_ERROR;
    if (!name.empty()) {
      locale_ = icu::Locale::forLanguageTag(rtl::Utf16ToUtf8(name), status);
      // A name ICU cannot parse ends up at the root locale instead of failing, so the collators
      // have a usable locale to start from.
      if (U_FAILURE(status) || locale_.isBogus()) locale_ = icu::Locale::getRoot();
    } else {
      locale_ = icu::Locale::getRoot();
    }
    // MakeCollator reads locale_, so this must follow the choice above. Tertiary strength tells
    // "a" from "A"; secondary treats them as equal but still tells "a" from "á".
    exact_ = MakeCollator(icu::Collator::TERTIARY);
    // Secondary strength keeps accents apart but not case.
    ignoreCase_ = MakeCollator(icu::Collator::SECONDARY);
  }

  const icu::Locale& Locale() const { return locale_; }
  // Null only when ICU has no collation data at all; callers then fall back to code units.
  const icu::Collator* Collator(bool ignoreCase) const {
    return ignoreCase ? ignoreCase_.get() : exact_.get();
  }

 private:
  std::unique_ptr<icu::Collator> MakeCollator(icu::Collator::ECollationStrength strength) const {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance hands ownership to the caller, so the result goes straight into a unique_ptr.
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale_, status));
    if (U_FAILURE(status) || !c) return nullptr;
    c->setStrength(strength);
    return c;
  }

  icu::Locale locale_;
  std::unique_ptr<icu::Collator> exact_;
  std::unique_ptr<icu::Collator> ignoreCase_;
};

int LocaleCompare(const TLocaleHandle& locale, std::u16string_view a, std::u16string_view b,
                  bool ignoreCase) {
  if (const icu::Collator* c = locale.Collator(ignoreCase)) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()), status);
    // ICU's result is reduced to -1, 0 or 1; a failed comparison drops through to the code-unit
    // order below.
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  // Plain code-unit order can differ from a collator's: "a" (0x61) sorts after "B" (0x42) here,
  // where a collator usually puts it first.
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

// ICU spells the name its own way, "de_DE" for the tag "de-DE", so the result is for comparing
// handles and not for use as a culture name.
std::u16string LocaleHandleName(const TLocaleHandle& locale) {
  return rtl::Utf8ToUtf16(locale.Locale().getName());
}

// The handle is built from name_, not from the parameter, which has been moved from by then. This
// relies on name_ being declared before localeId_ in the class.
TTabulonFormatSettings::TTabulonFormatSettings(std::u16string name, const rtl::TFormatSettings& settings,
                                               bool live)
    : name_(std::move(name)),
      localeId_(std::make_unique<TLocaleHandle>(name_)),
      ownSettings_(settings),
      live_(live) {}

// Defined here because deleting the handle needs the complete TLocaleHandle, which the header only
// declares.
TTabulonFormatSettings::~TTabulonFormatSettings() = default;

std::unique_ptr<TTabulonFormatSettings> TTabulonFormatSettings::Create(std::u16string name,
                                                                       const rtl::TFormatSettings& settings) {
  // The constructor is private, out of make_unique's reach, hence the direct new.
  return std::unique_ptr<TTabulonFormatSettings>(
      new TTabulonFormatSettings(std::move(name), settings, false));
}

// Only the settings are live: the name and locale are fixed at the first call and do not follow
// later changes.
const TTabulonFormatSettings& TTabulonFormatSettings::Current() {
  // Built once; OwnSettings keeps the start-up copy, Settings() reads the live process settings.
  static const TTabulonFormatSettings current(MachineLocaleName(), rtl::FormatSettings(), true);
  return current;
}

const TTabulonFormatSettings& TTabulonFormatSettings::Invariant() {
  static const TTabulonFormatSettings invariant(std::u16string(), CreateInvariantFormat(), false);
  return invariant;
}

rtl::TFormatSettings TTabulonFormatSettings::CreateInvariantFormat() {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  // U+00A4 is the generic currency sign, tied to no country.
  fs.CurrencyString = u"\u00A4";
  fs.CurrencyFormat = 0;
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.ListSeparator = u',';
  fs.ShortDateFormat = u"MM/dd/yyyy";
  fs.LongDateFormat = u"dddd, dd MMMMM yyyy HH:mm:ss";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortTimeFormat = u"HH:mm";
  fs.LongTimeFormat = u"HH:mm:ss";
  fs.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
  fs.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                        u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  // Day names start at Sunday, in the long and short lists alike; the two must keep the same
  // order.
  fs.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  fs.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  fs.ThousandSeparator = u',';
  fs.DecimalSeparator = u'.';
  fs.TwoDigitYearCenturyWindow = 50;
  fs.NegCurrFormat = 0;
  return fs;
}

std::u16string TTabulonFormatSettings::MachineLocaleName() {
  const icu::Locale& def = icu::Locale::getDefault();
  std::string lang = def.getLanguage();
  // The C/POSIX locale names no culture.
  if (lang.empty() || std::string(def.getVariant()) == "POSIX") return {};
  // Joins language, script and country with hyphens, the form forLanguageTag parses, and skips
  // missing parts: zh, Hans and CN give "zh-Hans-CN", de and DE give "de-DE".
  std::string name = lang;
  if (*def.getScript()) name += std::string("-") + def.getScript();
  if (*def.getCountry()) name += std::string("-") + def.getCountry();
  return rtl::Utf8ToUtf16(name);
}

bool TFFSComparer::Equals(const TTabulonFormatSettings* a, const TTabulonFormatSettings* b) {
  // Also settles the case of two nulls, so the next test only has to catch a single one.
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->Name() != b->Name() || LocaleHandleName(a->LocaleID()) != LocaleHandleName(b->LocaleID()))
    return false;
  // For Current these are the live process values, so a snapshot equal to it now may differ after
  // a settings change.
  const rtl::TFormatSettings& x = a->Settings();
  const rtl::TFormatSettings& y = b->Settings();
  return x.CurrencyString == y.CurrencyString && x.CurrencyFormat == y.CurrencyFormat &&
         x.CurrencyDecimals == y.CurrencyDecimals && x.DateSeparator == y.DateSeparator &&
         x.TimeSeparator == y.TimeSeparator && x.ListSeparator == y.ListSeparator &&
         x.ShortDateFormat == y.ShortDateFormat && x.LongDateFormat == y.LongDateFormat &&
         x.TimeAMString == y.TimeAMString && x.TimePMString == y.TimePMString &&
         x.ShortTimeFormat == y.ShortTimeFormat && x.LongTimeFormat == y.LongTimeFormat &&
         x.ShortMonthNames == y.ShortMonthNames && x.LongMonthNames == y.LongMonthNames &&
         x.ShortDayNames == y.ShortDayNames && x.LongDayNames == y.LongDayNames &&
         x.ThousandSeparator == y.ThousandSeparator && x.DecimalSeparator == y.DecimalSeparator &&
         x.TwoDigitYearCenturyWindow == y.TwoDigitYearCenturyWindow && x.NegCurrFormat == y.NegCurrFormat;
}

// Month and day names and the locale are left out, and separators count as 0. Snapshots differing
// only there share a hash, and Equals has to tell them apart; equal snapshots still hash alike.
std::int32_t TFFSComparer::GetHashCode(const TTabulonFormatSettings* s) {
  if (!s) return 0;
  const rtl::TFormatSettings& x = s->Settings();
  // Single characters are a kind the mixed-value hash gives 0 for; they take part as 0.
  const std::int32_t kChar = 0;
  return HashCoder::GetHashObj({s->Name(), x.CurrencyString, std::int32_t{x.CurrencyFormat},
                                std::int32_t{x.CurrencyDecimals}, kChar, kChar, kChar, x.ShortDateFormat,
                                x.LongDateFormat, x.TimeAMString, x.TimePMString, x.ShortTimeFormat,
                                x.LongTimeFormat, kChar, kChar, std::int32_t{x.TwoDigitYearCenturyWindow},
                                std::int32_t{x.NegCurrFormat}});
}

}  // namespace tabulon
