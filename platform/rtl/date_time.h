#pragma once
// Date-times: days since 1899-12-30 00:00 with the time of day as fraction. Negative values
// keep integral and fractional parts with the same sign (-1.25 is 1899-12-29 06:00).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

using TDateTime = double;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);  // year 1..9999
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // EConvertError on invalid input
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday
TDateTime Now();              // local time, or the fixed time of the innermost live TNowScope
TDateTime Today();

// Fixes what Now answers while it lives, so that rules and functions reading "today" can be checked
// against a known day. Scopes nest; each gives back the time in force before it.
class TNowScope {
 public:
  explicit TNowScope(TDateTime fixed);
  ~TNowScope();
  TNowScope(const TNowScope&) = delete;
  TNowScope& operator=(const TNowScope&) = delete;

 private:
  bool hadFixed_;
  TDateTime previous_;
};
int CurrentYear();

// Pattern formatting: y/yy/yyyy, m/mm/mmm/mmmm (minutes right after h or before s), d/dd/ddd/dddd,
// ddddd/dddddd (short/long date), h/hh, n/nn, s/ss, z/zzz, t/tt (short/long time), am/pm, a/p,
// ampm, "/" date separator, ":" time separator, text in '...' or "..." literal (an unclosed quote
// at the end adds nothing), c (short date + long time). Letters are case-insensitive.
std::u16string FormatDateTime(std::u16string_view pattern, TDateTime dt,
                              const TFormatSettings& fs = FormatSettings());

// The local time zone's offset from UTC in minutes (positive east of Greenwich), now.
int LocalTimeZoneOffsetMinutes();
// Milliseconds from a monotonic clock.
std::uint64_t TickCount64();

}  // namespace rtl
