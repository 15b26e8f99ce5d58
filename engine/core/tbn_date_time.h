#pragma once
// Date-times (days since 1899-12-30, time of day as fraction) against the serial numbers
// workbooks store, in the 1900 or the 1904 date system; also file times and ISO 8601 text.
#include <cstdint>
#include <string>

namespace tabulon {

struct TTbnDateTime {
  // Lowest and highest day numbers a conversion may reach, both excluded (0099-12-31, 10000-01-01).
  static constexpr double MinDate = -657435.0;
  static constexpr double MaxDate = 2958466.0;

  // Raise ETabulonCoreException (the parameter-range error) when out of range.
  static double ToOADate(bool dates1904, double dateTime);
  static double FromOADate(bool dates1904, double serial);
  // FALSE leaves the date-time itself in serial.
  static bool TryToOADate(bool dates1904, double dateTime, double& serial);
  // FALSE leaves 0 in dateTime.
  static bool TryFromOADate(bool dates1904, double serial, double& dateTime);
  static bool IsValidDate(bool dates1904, double serial);

  // 100-nanosecond ticks since 1601-01-01 00:00; no time-zone conversion either way.
  static double FromFileTimeUtc(std::int64_t fileTime);
  static std::int64_t ToFileTimeUtc(double dateTime);
  // yyyy-mm-ddThh:nn:ssZ of the value as given ("Z" is literal).
  static std::u16string ToISO8601(double dateTime);
};

}  // namespace tabulon
