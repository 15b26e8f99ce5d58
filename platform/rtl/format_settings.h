#pragma once
// The process-wide format settings every number and date text goes through, plus an
// invariant copy. Never use C/C++ locale functions for such text.
#include <array>
#include <cstdint>
#include <string>

namespace rtl {

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  std::u16string CurrencyString = u"\u00A4";
  std::uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  std::uint8_t NegCurrFormat = 0;   // 0 "($1)" .. 15, as the original run-time numbers them
  std::uint8_t CurrencyDecimals = 2;
  std::u16string ShortDateFormat = u"MM/dd/yyyy";
  std::u16string LongDateFormat = u"dddd, dd MMMMM yyyy HH:mm:ss";
  std::u16string ShortTimeFormat = u"HH:mm";
  std::u16string LongTimeFormat = u"HH:mm:ss";
  std::u16string TimeAMString = u"AM";
  std::u16string TimePMString = u"PM";
  std::array<std::u16string, 12> ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                    u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<std::u16string, 12> LongMonthNames = {u"January",   u"February", u"March",    u"April",
                                                   u"May",       u"June",     u"July",     u"August",
                                                   u"September", u"October",  u"November", u"December"};
  std::array<std::u16string, 7> ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                 u"Thu", u"Fri", u"Sat"};  // Sunday first
  std::array<std::u16string, 7> LongDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                u"Thursday", u"Friday", u"Saturday"};
  std::uint16_t TwoDigitYearCenturyWindow = 50;

  // English names and invariant separators (the same as a default-constructed record).
  static TFormatSettings Invariant();

  bool operator==(const TFormatSettings&) const = default;
};

// The live process-wide settings (mutable).
TFormatSettings& FormatSettings();
// A fixed invariant copy.
const TFormatSettings& InvariantFormatSettings();
// Fills FormatSettings() from the POSIX locale named by LC_ALL / LC_NUMERIC / LC_TIME /
// LC_MONETARY / LANG (each category on its own); "C", "POSIX" and unknown locales give the
// invariant values. Called once at program start; tests pin settings instead.
void LoadFormatSettingsFromLocale();

// Replaces the process-wide settings for its lifetime and restores them afterwards
// (tests pin the culture with it; exporters switch the decimal separator with it).
class FormatSettingsScope {
 public:
  explicit FormatSettingsScope(const TFormatSettings& pinned);
  ~FormatSettingsScope();
  FormatSettingsScope(const FormatSettingsScope&) = delete;
  FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace rtl
