// The names, AM and PM texts and date and time patterns of a culture named in a format's regional
// tag, from ICU's locale data (part of the library, not of the machine).
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "engine/format/number_format_walk.h"
#include "platform/rtl/ustring.h"

namespace tabulon::format_detail {

namespace {

std::u16string ToU16(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                        static_cast<std::size_t>(s.length()));
}

// An ICU pattern in the letters of the run-time's date-time formatting.
std::u16string ConvertPattern(const std::u16string& icu) {
  std::u16string out;
  const std::size_t n = icu.size();
  for (std::size_t i = 0; i < n;) {
    const char16_t c = icu[i];
    if (c == u'\'') {
      std::size_t j = i + 1;
      std::u16string lit;
      while (j < n && icu[j] != u'\'') lit.push_back(icu[j++]);
      if (!lit.empty()) out += u"\"" + lit + u"\"";
      i = j + 1;
      continue;
    }
    std::size_t k = i;
    while (k < n && icu[k] == c) ++k;
    const std::size_t run = k - i;
    switch (c) {
      case u'y':
        out += run == 2 ? u"yy" : u"yyyy";
        break;
      case u'M':
      case u'L':
        out += std::u16string(run > 4 ? 4 : run, u'm');
        break;
      case u'd':
        out += run >= 2 ? u"dd" : u"d";
        break;
      case u'E':
      case u'c':
        out += run >= 4 ? u"dddd" : u"ddd";
        break;
      case u'H':
      case u'h':
      case u'k':
      case u'K':
        out += run >= 2 ? u"hh" : u"h";
        break;
      case u'm':
        out += run >= 2 ? u"nn" : u"n";
        break;
      case u's':
        out += run >= 2 ? u"ss" : u"s";
        break;
      case u'a':
        out += u"ampm";
        break;
      default:
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) break;  // eras, zones: left out
        out.append(run, c);
        break;
    }
    i = k;
  }
  return out;
}

std::u16string Pattern(icu::DateFormat* f) {
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f);
  if (simple == nullptr) return {};
  icu::UnicodeString p;
  simple->toPattern(p);
  return ConvertPattern(ToU16(p));
}

// What a culture's tag replaces in the settings, read from ICU once.
struct TCultureNames {
  std::array<std::u16string, 12> LongMonths, ShortMonths;
  std::array<std::u16string, 7> LongDays, ShortDays;
  std::optional<std::u16string> AM, PM;
  std::optional<std::u16string> ShortDate, LongDate, LongTime, ShortTime;
};

// Null when ICU does not know the culture.
std::unique_ptr<const TCultureNames> ReadCultureNames(const std::u16string& name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(rtl::Utf16ToUtf8(name), status);
  if (U_FAILURE(status) || locale.isBogus()) return nullptr;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return nullptr;
  auto names = std::make_unique<TCultureNames>();
  int32_t count = 0;
  const icu::UnicodeString* longMonths =
      symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  if (count < 12) return nullptr;
  for (int i = 0; i < 12; ++i) names->LongMonths[i] = ToU16(longMonths[i]);
  const icu::UnicodeString* shortMonths =
      symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  if (count < 12) return nullptr;
  for (int i = 0; i < 12; ++i) names->ShortMonths[i] = ToU16(shortMonths[i]);
  // Week days come 1-based, Sunday first.
  const icu::UnicodeString* longDays =
      symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  if (count < 8) return nullptr;
  for (int i = 0; i < 7; ++i) names->LongDays[i] = ToU16(longDays[i + 1]);
  const icu::UnicodeString* shortDays =
      symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  if (count < 8) return nullptr;
  for (int i = 0; i < 7; ++i) names->ShortDays[i] = ToU16(shortDays[i + 1]);
  const icu::UnicodeString* ampm = symbols.getAmPmStrings(count);
  if (count >= 2) {
    names->AM = ToU16(ampm[0]);
    names->PM = ToU16(ampm[1]);
  }
  std::unique_ptr<icu::DateFormat> shortDate(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> longDate(
      icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  std::unique_ptr<icu::DateFormat> longTime(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  std::unique_ptr<icu::DateFormat> shortTime(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (shortDate) names->ShortDate = Pattern(shortDate.get());
  if (longDate) names->LongDate = Pattern(longDate.get());
  if (longTime) names->LongTime = Pattern(longTime.get());
  if (shortTime) names->ShortTime = Pattern(shortTime.get());
  return names;
}

// Reading a culture from ICU costs a hundred times the rendering of a cell, and a tagged format is
// rendered for every cell that uses it: each culture is read once per process and kept.
struct TCultureCache {
  std::mutex Lock;
  std::unordered_map<std::u16string, std::unique_ptr<const TCultureNames>> Names;
  std::int64_t Reads = 0;
};

TCultureCache& Cache() {
  static TCultureCache cache;
  return cache;
}

const TCultureNames* FindCultureNames(const std::u16string& name) {
  TCultureCache& cache = Cache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  auto it = cache.Names.find(name);
  if (it == cache.Names.end()) {
    ++cache.Reads;
    // An unknown culture is kept too (as null), so that it is not asked for again.
    it = cache.Names.emplace(name, ReadCultureNames(name)).first;
  }
  // Entries are never removed: the pointer stays valid after the lock is let go.
  return it->second.get();
}

}  // namespace

bool ApplyCultureNames(const std::u16string& name, rtl::TFormatSettings& settings) {
  const TCultureNames* names = FindCultureNames(name);
  if (names == nullptr) return false;
  settings.LongMonthNames = names->LongMonths;
  settings.ShortMonthNames = names->ShortMonths;
  settings.LongDayNames = names->LongDays;
  settings.ShortDayNames = names->ShortDays;
  if (names->AM) settings.TimeAMString = *names->AM;
  if (names->PM) settings.TimePMString = *names->PM;
  if (names->ShortDate) settings.ShortDateFormat = *names->ShortDate;
  if (names->LongDate) settings.LongDateFormat = *names->LongDate;
  if (names->LongTime) settings.LongTimeFormat = *names->LongTime;
  if (names->ShortTime) settings.ShortTimeFormat = *names->ShortTime;
  return true;
}

std::int64_t CultureNamesReads() {
  TCultureCache& cache = Cache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  return cache.Reads;
}

}  // namespace tabulon::format_detail
