/*
 * Computes the worksheet date and time functions on serial numbers, in either the 1900 or the 1904
 * date system. Serials pass through DateOf, which checks the range and yields an rtl date;
 * calendar dates go back through SerialOf. Day, month and year use CalendarDateOf instead of a
 * plain decode, to keep the two days that exist only in the 1900 system. Out-of-range dates become
 * #NUM! and unreadable text becomes #VALUE!. Functions that evaluate their own arguments take them
 * last first and flush the unread ones before returning early.
 */
#include "engine/functions/date_functions.h"

#include <cmath>

#include "engine/core/date_time_parser.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kNum{TErr::ErrNum};
const TFormulaValue kValue{TErr::ErrValue};

// Plain fields rather than an rtl date, because it must also hold 0 January 1900 and 29 February
// 1900, which the real calendar lacks.
struct TYmd {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};

// The calendar date of a serial; false outside the calendar, and for any negative serial.
bool DateOf(bool dates1904, double serial, rtl::TDateTime& dt) {
  // Tested before the conversion, so a serial such as -0.5 is refused as well; dt is still given a
  // defined value.
  if (serial < 0) {
    dt = 0;
    return false;
  }
  return TTbnDateTime::TryFromOADate(dates1904, serial, dt);
}

TYmd Decode(rtl::TDateTime dt) {
  TYmd d;
  rtl::DecodeDate(dt, d.Year, d.Month, d.Day);
  return d;
}

// The date a serial names in the workbook's own calendar, where the 1900 system counts a 29
// February 1900 (serial 60) and calls serial 0 the day 0 of January 1900.
bool CalendarDateOf(bool dates1904, double serial, TYmd& date) {
  rtl::TDateTime dt = 0;
  if (!DateOf(dates1904, serial, dt)) return false;
  // The special days are recognised by the whole part, so 60.75 is also 29 February.
  const double day = std::floor(serial);
  if (!dates1904 && day == 0) {
    date = {1900, 1, 0};
  } else if (!dates1904 && day == 60) {
    date = {1900, 2, 29};
  } else {
    date = Decode(dt);
  }
  return true;
}

// Day, month or year of a serial in the workbook's calendar.
template <class Part>
TFormulaValue CalendarPart(bool dates1904, double x, Part&& part) {
  TYmd date;
  if (!CalendarDateOf(dates1904, x, date)) return kNum;
  return static_cast<double>(part(date));
}

// The serial of a calendar date; #NUM! when it does not exist or lies outside the calendar.
TFormulaValue SerialOf(int year, int month, int day, bool dates1904) {
  rtl::TDateTime dt = 0;
  // Refuses dates that do not exist, such as 30 February, before the range of the date system is
  // checked.
  if (!rtl::TryEncodeDate(year, month, day, dt)) return kNum;
  double serial = 0;
  if (!TTbnDateTime::TryToOADate(dates1904, dt, serial)) return kNum;
  return serial;
}

// Day, month or year of a serial, or a part of its time.
template <class Part>
TFormulaValue DatePart(bool dates1904, double x, Part&& part) {
  rtl::TDateTime dt = 0;
  if (!DateOf(dates1904, x, dt)) return kNum;
  return static_cast<double>(part(dt));
}

// Returns the hour for 0, the minute for 1 and the second for anything else. All three come from
// the same rounded count, so they agree: 12:59:59.6 is 46800 seconds and reads 13, 0 and 0.
int TimeField(rtl::TDateTime dt, int which) {
  // Whole seconds of the day, rounded as the cell shows them.
  const double fraction = std::fabs(dt - std::trunc(dt));
  auto seconds = static_cast<std::int64_t>(std::floor(fraction * 86400 + 0.5));
  // The last half second of a day rounds up to 86400, which would give hour 24; it wraps to
  // midnight instead.
  if (seconds >= 86400) seconds = 0;
  switch (which) {
    case 0:
      return static_cast<int>(seconds / 3600);
    case 1:
      return static_cast<int>(seconds / 60 % 60);
    default:
      return static_cast<int>(seconds % 60);
  }
}

}  // namespace

TFormulaValue TDayToken::Calc(bool dates1904, double x) const {
  return CalendarPart(dates1904, x, [](const TYmd& d) { return d.Day; });
}
TFormulaValue TMonthToken::Calc(bool dates1904, double x) const {
  return CalendarPart(dates1904, x, [](const TYmd& d) { return d.Month; });
}
TFormulaValue TYearToken::Calc(bool dates1904, double x) const {
  return CalendarPart(dates1904, x, [](const TYmd& d) { return d.Year; });
}
TFormulaValue THourToken::Calc(bool dates1904, double x) const {
  return DatePart(dates1904, x, [](rtl::TDateTime dt) { return TimeField(dt, 0); });
}
TFormulaValue TMinuteToken::Calc(bool dates1904, double x) const {
  return DatePart(dates1904, x, [](rtl::TDateTime dt) { return TimeField(dt, 1); });
}
TFormulaValue TSecondToken::Calc(bool dates1904, double x) const {
  return DatePart(dates1904, x, [](rtl::TDateTime dt) { return TimeField(dt, 2); });
}

namespace {

// Succeeds when the text parses as a date or time and the result fits the workbook's date system;
// both steps must hold before serial can be used.
bool ParseSerial(const std::u16string& text, bool dates1904, double& serial) {
  double dt = 0;
  return ConvertDateToNumber(text, nullptr, dt) && TTbnDateTime::TryToOADate(dates1904, dt, serial);
}

}  // namespace

TFormulaValue TDateValueToken::Calc(const std::u16string& text, const TWorkbookInfo& context) const {
  double serial = 0;
  if (!ParseSerial(text, context.Dates1904, serial)) return kValue;
  // Drops any time of day in the text, while TTimeValueToken keeps just that fraction.
  return std::floor(serial);
}

TFormulaValue TTimeValueToken::Calc(const std::u16string& text, const TWorkbookInfo& context) const {
  double serial = 0;
  if (!ParseSerial(text, context.Dates1904, serial)) return kValue;
  return serial - std::floor(serial);
}

TFormulaValue TDateToken::Calc(const std::vector<double>& v, bool dates1904) const {
  const double year = std::trunc(v[0]);
  const double month = std::trunc(v[1]);
  const double day = std::trunc(v[2]);
  // The negated comparisons also catch NaN, and the limits keep the integer conversions and the
  // month arithmetic below from overflowing. The final year is checked separately.
  if (!(year >= 0 && year < 100000) || !(std::fabs(month) < 1e7) || !(std::fabs(day) < 1e9)) return kNum;
  auto y = static_cast<std::int64_t>(year);
  // Short years count from 1900: 108 becomes 2008.
  if (y < 1900) y += 1900;
  // Months and days outside their ranges roll into the neighbouring years and months.
  const std::int64_t months = y * 12 + static_cast<std::int64_t>(month) - 1;
  // Splits the running month count into year and month. Year 2024 with month 14 gives 24301, hence
  // year 2025 and month 2. Integer division truncates toward zero, so negative counts are shifted
  // by 11 to round down: -1 gives year -1 and month 12.
  const std::int64_t y2 = months >= 0 ? months / 12 : (months - 11) / 12;
  const std::int64_t m2 = months - y2 * 12 + 1;
  if (y2 < 1 || y2 > 9999) return kNum;
  // Takes the serial of the first of the month and adds the days as a plain number, which lets
  // them run over month ends: day 0 is the last day of the month before.
  const TFormulaValue first = SerialOf(static_cast<int>(y2), static_cast<int>(m2), 1, dates1904);
  if (first.IsError()) return first;
  const double serial = first.AsNumber() + day - 1;
  rtl::TDateTime check = 0;
  if (!DateOf(dates1904, serial, check)) return kNum;
  return serial;
}

TFormulaValue TTimeToken::Calc(const std::vector<double>& v, bool) const {
  const double hour = std::trunc(v[0]);
  const double minute = std::trunc(v[1]);
  const double second = std::trunc(v[2]);
  if (hour < 0 || minute < 0 || second < 0 || hour > 2147483647 || minute > 2147483647 ||
      second > 2147483647) {
    return kNum;
  }
  // Minutes and seconds beyond 59 carry over through the sum, and whole days are dropped: 27 hours
  // is 97200 seconds, which leaves 10800 and returns 0.125.
  const double total = std::fmod(hour * 3600 + minute * 60 + second, 86400);
  return total / 86400;
}

// Presets the type to 1, the numbering that runs from Sunday as 1 to Saturday as 7.
void TWeekDayToken::InitializeValues(std::vector<double>& values) const { values[1] = 1; }

TFormulaValue TWeekDayToken::Calc(const std::vector<double>& v, bool dates1904) const {
  const double type = std::round(v[1]);
  if (type < 1 || type > 3) return kNum;
  rtl::TDateTime dt = 0;
  // Needed in both date systems: the 1900 branch below does not use dt but still relies on the
  // range check.
  if (!DateOf(dates1904, v[0], dt)) return kNum;
  // The 1900 system's days run on through its 29 February: serial 1 is a Sunday.
  const int d = dates1904 ? rtl::DayOfWeek(dt) : static_cast<int>(std::fmod(std::floor(v[0]) + 6, 7)) + 1;
  // Here d is 1 for Sunday; serial 1 gives (1 + 6) mod 7 + 1 = 1. Type 2 turns that into Monday 1
  // to Sunday 7, type 3 into Monday 0 to Sunday 6.
  if (type == 1) return d;
  if (type == 2) return d == 1 ? 7 : d - 1;
  return d == 1 ? 6 : d - 2;
}

namespace {

// One DAYS360 date: text parsed as a date, anything else as a serial.
bool GetOneDate(const TFormulaValue& value, bool dates1904, TYmd& date, TFormulaValue& error) {
  // An array or range counts by its first element.
  const TSingleFormulaValue v = TBaseParsedToken::UnPackToFirstElement(value).ToSingleValue();
  if (v.IsError()) {
    error = TFormulaValue(v);
    return false;
  }
  double serial = 0;
  rtl::TDateTime dt = 0;
  if (v.IsString()) {
    if (!ParseSerial(v.AsString(), dates1904, serial)) {
      error = kValue;
      return false;
    }
  } else if (!TBaseParsedToken::ExtToDouble(v, dates1904, serial)) {
    error = kValue;
    return false;
  }
  if (!DateOf(dates1904, serial, dt)) {
    error = TFormulaValue(TErr::ErrNum);
    return false;
  }
  date = Decode(dt);
  return true;
}

}  // namespace

TFormulaValue TDays360Token::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  bool european = false;
  // The optional method is the last argument and so comes off the list first, followed by the end
  // date and then the start date.
  if (ArgCount >= 3) {
    const TFormulaValue v = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
    if (v.IsError() || !ExtToBool(v, european)) {
      list.Flush();
      list.Flush();
      return v.IsError() ? v : kValue;
    }
  }
  TYmd end;
  TYmd start;
  TFormulaValue error;
  if (!GetOneDate(list.EvaluateToken(context, state, stack), context.Dates1904, end, error)) {
    list.Flush();
    return error;
  }
  if (!GetOneDate(list.EvaluateToken(context, state, stack), context.Dates1904, start, error)) return error;
  const int months = 12 * (end.Year - start.Year) + end.Month - start.Month;
  int startDay = std::min(start.Day, 30);
  // Outside the European method, the last day of February counts as day 30. This must precede the
  // end day rule, which looks at the adjusted start.
  if (!european && start.Month == 2 && start.Day == rtl::DaysInMonth(start.Year, 2)) startDay = 30;
  int endDay = end.Day;
  if (endDay == 31 && (european || startDay == 30)) endDay = 30;
  // From 15 January to 31 March the result is 60 + 31 - 15 = 76, or 75 in the European method,
  // where the end day becomes 30. It is negative when the end lies before the start.
  return months * 30 + endDay - startDay;
}

TFormulaValue TNowToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState&, TCalcStack) {
  // Any arguments are dropped unevaluated, to keep the list in step.
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
  return TTbnDateTime::ToOADate(context.Dates1904, rtl::Now());
}

TFormulaValue TTodayToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState&, TCalcStack) {
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
  return std::floor(TTbnDateTime::ToOADate(context.Dates1904, rtl::Now()));
}

// The order of kinds is the one DoOneArg reads by index: start, end, unit.
void TDateDifToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::Double, TArgumentKind::Double, TArgumentKind::String};
  defaults = {TSingleFormulaValue(0.0), TSingleFormulaValue(0.0), TSingleFormulaValue(std::u16string())};
}

TFormulaValue TDateDifToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                      TCalcState& state, TCalcStack stack) {
  // A wrong argument count gives #N/A and must still empty the list of this call's arguments.
  if (ArgCount != 3) {
    for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
    return TFormulaValue(TErr::ErrNA);
  }
  return TTextRowToken::Evaluate(list, context, policy, state, stack);
}

TFormulaValue TDateDifToken::DoOneArg(TWorkbookInfo& context, TArgValues& args) {
  return Calculate(args[0].AsNumber(), args[1].AsNumber(), args[2].AsString(), context.Dates1904);
}

TFormulaValue TDateDifToken::Calculate(double start, double end, const std::u16string& unit, bool dates1904) {
  // Times are cut off before the comparison, so two moments of one day are never in the wrong
  // order.
  start = std::trunc(start);
  end = std::trunc(end);
  if (start > end) return kNum;
  rtl::TDateTime s = 0;
  rtl::TDateTime e = 0;
  if (!DateOf(dates1904, start, s) || !DateOf(dates1904, end, e)) return kNum;
  const TYmd a = Decode(s);
  const TYmd b = Decode(e);
  // Counts completed months: 15 January to 14 March is 2 - 1 = 1. As start <= end, the count is
  // not negative, and the "ym" remainder is 0 to 11.
  const int months = 12 * (b.Year - a.Year) + b.Month - a.Month - (a.Day > b.Day ? 1 : 0);
  const std::u16string key = String_ToLowerInvariant(unit);
  if (key == u"d") return end - start;
  if (key == u"m") return months;
  if (key == u"y") {
    const bool before = a.Month > b.Month || (a.Month == b.Month && a.Day > b.Day);
    return b.Year - a.Year - (before ? 1 : 0);
  }
  if (key == u"ym") return months % 12;
  if (key == u"yd") {
    // Puts the end's month and day into the start's year, or the next one if that date has already
    // passed. From 20 November 2023 to 10 February 2025 it measures up to 10 February 2024, which
    // is 82 days.
    const bool later = a.Month > b.Month || (a.Month == b.Month && a.Day > b.Day);
    const TFormulaValue d = SerialOf(a.Year + (later ? 1 : 0), b.Month, b.Day, dates1904);
    return d.IsError() ? d : TFormulaValue(d.AsNumber() - start);
  }
  if (key == u"md") {
    int year = a.Year;
    int month = a.Month;
    // The month advances only when the day test holds, and a December start rolls over into
    // January of the next year.
    if (a.Day > b.Day && ++month > 12) {
      month = 1;
      ++year;
    }
    const TFormulaValue d = SerialOf(year, month, b.Day, dates1904);
    return d.IsError() ? d : TFormulaValue(d.AsNumber() - start);
  }
  // An unknown unit, including empty text, gives #NUM!.
  return kNum;
}

}  // namespace tabulon
