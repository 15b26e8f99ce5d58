#pragma once
// Free-form statement dates (15 JAN 2020, Jan. 15, 2020, 2020-01-15, 15/01/20, 20200115, 3 mars 2020)
// read in three orders of day, month and year. The preferred order is tried first; an order is
// "confirmed" when a date could only be read that way. Every recognised date carries 13:00, so a
// time-zone shift never moves it to another day. Never raises.
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/statement_types.h"

// Year given to a date written with day and month only.
extern int DefaultYearToUse;

class TDateHelper {
 public:
  static bool ConvertDate(std::u16string_view s, TDate& aDate, std::u16string_view aDateFormat,
                          int YearToUse);
  static bool ConvertDate(std::u16string_view s, TDate& aDate, int YearToUse);
  static bool IsDate(std::u16string_view s, bool ignorealphas);
  static bool FindDate(std::u16string_view s, TDate& d1);
  static bool FindDateRange(std::u16string_view s, TDate& d1, TDate& d2);
  static bool TwoDatesTogether(std::u16string_view s, std::u16string& d1, std::u16string& d2);
  static int LocateMonth(std::u16string_view s);
  static bool HasMonth(std::u16string_view s);
  static std::u16string MonthToEnglish(std::u16string_view s);

  // Shared lists; callers never free them.
  static const std::vector<std::u16string>& GetDefaultDateFormats();  // "m/d/y", "d/m/y", "y/m/d"
  static const std::vector<std::u16string>& GetDateSeparators();
  static int GetDateFormatIndex(std::u16string_view aShortDateFormat);
  static std::u16string GetDateFormatByIndex(int i, const std::vector<std::u16string>* list = nullptr);
  static std::u16string GetCurrentDateFormat();

  static void SetPreferredDateFormat(std::u16string_view s);  // also sets the confirmed format
  static std::u16string PreferredDateFormat();
  static void SetConfirmedDateFormat(std::u16string_view s);
  static std::u16string ConfirmedDateFormat();
  static void SetConfirmedAsPreferredDateFormat();
  static bool RescanNeeded();
  static void ConsiderDotAsSeparator(bool value);
  static bool IsDotConsideredAsSeparator();
  static int CurrentYear();
  static void SetCurrentYear(int value);
  static void InitCurrentYear();
  static std::u16string NormalizeDateFormat(std::u16string_view s);

  // The start-up sequence: current year, DefaultYearToUse and the preferred order from the system
  // short date format. Runs by itself before first use; call again after loading the locale.
  static void Initialize();
};
