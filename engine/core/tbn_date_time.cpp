/*
 * Converts between date-times and workbook serials, and between date-times and file-time ticks.
 * Each serial conversion first asks IsDateInvalid, with a direction, whether the shifted value
 * stays inside the limits, and then applies SerialOf or DateTimeOf. The raising and the Try forms
 * share that path and differ in what a failed check does. File times pass through an integer
 * millisecond count, because date-times before day 0 do not run evenly as plain numbers.
 */
#include "engine/core/tbn_date_time.h"

#include <cmath>

#include "engine/core/messages.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_messages.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

// Days from 1899-12-30 to 1904-01-01, where the 1904 system has its serial 0.
constexpr double kDays1904 = 1462.0;
constexpr std::int64_t kMSecsPerDay = 86400000;
// 1601-01-01, the origin of file times.
constexpr double kFileTimeOrigin = -109205.0;

// direction -1: date-time to serial; +1: serial to date-time.
bool IsDateInvalid(bool dates1904, double value, int direction) {
  // The limits apply to the result, not the input: 1904 serial 2957004 becomes 2958466, which is
  // MaxDate and so already refused.
  double shifted = value;
  if (dates1904)
    shifted += direction * kDays1904;
  else if (value < 60.0)
    shifted += direction;
  // Written so that NaN, which fails every comparison, is out of range too.
  return !(shifted < TTbnDateTime::MaxDate && shifted > TTbnDateTime::MinDate);
}

// The two literals repeat MinDate and MaxDate for the message and must change together with them.
[[noreturn]] void RaiseDateRange(double value) {
  TTbnMessages::ThrowException(TbnErr{5}, {u"Date", value, -657435, 2958466});
}

double SerialOf(bool dates1904, double dateTime) {
  if (dates1904) return dateTime - kDays1904;
  // 1900-01-01 is date-time 2 and serial 1. Values up to 1, such as the bare time 0.5, stay as
  // they are.
  if (dateTime > 1.0 && dateTime < 60.0) return dateTime - 1;
  return dateTime;
}

double DateTimeOf(bool dates1904, double serial) {
  if (dates1904) return serial + kDays1904;
  return serial < 60.0 ? serial + 1 : serial;
}

// Milliseconds on a straight scale: whole days, then the time of day, which for days before
// 1899-12-30 is stored with the day's sign.
std::int64_t StraightMSecs(double dateTime) {
  // Truncation goes toward zero, so -1.25 splits into day -1 and time 0.25, giving -86400000 +
  // 21600000 = -64800000.
  const double day = std::trunc(dateTime);
  const double time = std::fabs(dateTime - day);
  return static_cast<std::int64_t>(day) * kMSecsPerDay + std::llround(time * kMSecsPerDay);
}

double FromStraightMSecs(std::int64_t ms) {
  std::int64_t day = ms / kMSecsPerDay;
  std::int64_t time = ms % kMSecsPerDay;
  // Division also truncates toward zero, so a negative remainder borrows a day: -64800000 becomes
  // day -1 and 21600000, which returns as -1.25.
  if (time < 0) {
    --day;
    time += kMSecsPerDay;
  }
  const double fraction = static_cast<double>(time) / kMSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

}  // namespace

double TTbnDateTime::ToOADate(bool dates1904, double dateTime) {
  if (IsDateInvalid(dates1904, dateTime, -1)) RaiseDateRange(dateTime);
  return SerialOf(dates1904, dateTime);
}

double TTbnDateTime::FromOADate(bool dates1904, double serial) {
  if (IsDateInvalid(dates1904, serial, 1)) RaiseDateRange(serial);
  return DateTimeOf(dates1904, serial);
}

bool TTbnDateTime::TryToOADate(bool dates1904, double dateTime, double& serial) {
  if (IsDateInvalid(dates1904, dateTime, -1)) {
    serial = dateTime;
    return false;
  }
  serial = SerialOf(dates1904, dateTime);
  return true;
}

bool TTbnDateTime::TryFromOADate(bool dates1904, double serial, double& dateTime) {
  if (IsDateInvalid(dates1904, serial, 1)) {
    dateTime = 0;
    return false;
  }
  dateTime = DateTimeOf(dates1904, serial);
  return true;
}

bool TTbnDateTime::IsValidDate(bool dates1904, double serial) { return !IsDateInvalid(dates1904, serial, 1); }

double TTbnDateTime::FromFileTimeUtc(std::int64_t fileTime) {
  // Ten thousand ticks make a millisecond; the integer division drops finer parts.
  return FromStraightMSecs(StraightMSecs(kFileTimeOrigin) + fileTime / 10000);
}

std::int64_t TTbnDateTime::ToFileTimeUtc(double dateTime) {
  // Beyond this no millisecond count fits, let alone the ticks.
  if (!(std::fabs(dateTime) < 1e11)) rtl::RaiseIntOverflow();
  std::int64_t ms = StraightMSecs(dateTime) - StraightMSecs(kFileTimeOrigin);
  if (ms < 0) ms = -ms;
  return rtl::CheckedMul<std::int64_t>(ms, 10000);
}

std::u16string TTbnDateTime::ToISO8601(double dateTime) {
  // Here nn stands for minutes, and the invariant settings keep the user's separators out of the
  // text.
  return rtl::FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss\"Z\"", dateTime,
                             TTabulonFormatSettings::Invariant().Settings());
}

}  // namespace tabulon
