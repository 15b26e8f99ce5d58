// Working days between dates and from a date, week numbers, and dates moved by months.
#include <cmath>
#include <set>

#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_date_time.h"
#include "engine/functions/addin_functions.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
using D = AddinDates;
using TMask = TBaseWorkDaysImpl::TWeekendMask;

// A mask without a working day would keep the trimming loops in GetWorkDays stepping forever, so
// that method tests for it first and gives 0, while WORKDAY answers #VALUE!.
bool AllDays(const TMask& mask) {
  for (bool b : mask)
    if (!b) return false;
  return true;
}

// WeekDay counts from 0 for Sunday, the same order as the mask, so it indexes directly.
bool IsWeekend(const TMask& mask, double date) { return mask[static_cast<std::size_t>(D::WeekDay(date))]; }

// Holidays walked in one at a time: those inside the range that fall on working days, and those
// outside it, each date once.
class TNetWorkDaysAgg : public IUserDefinedFunctionAggregator {
 public:
  // The dates are put in order here because WORKDAY with negative days passes the later one first.
  // The mask is copied, so it must be final before the aggregator is built.
  TNetWorkDaysAgg(TExcelFile* xls, double date1, double date2, const TMask& mask)
      : xls_(xls), start_(std::min(date1, date2)), end_(std::max(date1, date2)), mask_(mask) {}

  bool Process(double value, TErr& error) override {
    double date = 0;
    // Holidays arrive as serial numbers of the workbook's date system. Rounding down drops a time
    // of day, so 45000.5 and 45000 become one set entry.
    if (value < 0 || !TTbnDateTime::TryFromOADate(xls_->Get_OptionsDates1904(), std::floor(value), date)) {
      error = TErr::ErrNum;
      return false;
    }
    // A holiday in the range that falls on a weekend goes into neither set, because the weekend
    // count already removes it. Outside does take weekend dates, since WORKDAY tests the mask
    // before it looks there.
    if (date < start_ || date > end_)
      Outside.insert(date);
    else if (!IsWeekend(mask_, date))
      Inside.insert(date);
    return true;
  }

  std::set<double> Inside;
  std::set<double> Outside;

 private:
  TExcelFile* xls_;
  double start_;
  double end_;
  TMask mask_;
};

// Occurrences of weekday (0 Sunday) in a..b.
std::int64_t DaysOfWeekIn(std::int32_t weekday, double a, double b) {
  // The first such weekday on or after a. The + 7 is needed because % keeps the sign in C++: for
  // Monday (1) and a Friday (5), -4 % 7 is -4, which becomes 3, and Monday is three days on.
  const double first = a + ((weekday - D::WeekDay(a)) % 7 + 7) % 7;
  const double last = b - ((D::WeekDay(b) - weekday) % 7 + 7) % 7;
  // A short range may hold none: looking for Monday from Tuesday to Thursday, first is the Monday
  // after and last the Monday before.
  if (last < first) return 0;
  // Both ends are the same weekday, so the gap is a multiple of 7: 14 days apart gives 2 + 1 = 3.
  return static_cast<std::int64_t>((last - first) / 7) + 1;
}

// Working days from a to b, both counted, negative when b is earlier.
std::int64_t GetWorkDays(const TNetWorkDaysAgg& holidays, const TMask& mask, double a, double b) {
  if (AllDays(mask)) return 0;
  bool swapped = false;
  if (b < a) {
    std::swap(a, b);
    swapped = true;
  }
  while (IsWeekend(mask, b)) b -= 1;
  while (IsWeekend(mask, a)) a += 1;
  // Trimming can make the ends cross. From Saturday to Sunday with the standard mask, b moves back
  // to Friday and a forward to Monday, and nothing is left to count.
  if (b < a) return 0;
  std::int64_t count = DaysBetweenSign(b, a) + 1;
  // From one Monday to the next there are 8 days counting both ends; one Saturday and one Sunday
  // come off, leaving 6.
  for (std::int32_t d = 0; d < 7; ++d)
    if (mask[static_cast<std::size_t>(d)]) count -= DaysOfWeekIn(d, a, b);
  // Inside holds working days only, so nothing is taken off twice. This needs an aggregator built
  // with the same dates and mask as are passed here.
  count -= static_cast<std::int64_t>(holidays.Inside.size());
  return swapped ? -count : count;
}

// The weekend argument of the international variants.
bool ReadWeekends(TExcelFile* xls, const TFormulaValue& parameter, TMask& mask, TErr& error) {
  const TSingleFormulaValue v = TUserDefinedFunction::GetSingleParameter(xls, parameter).ToSingleValue();
  // An argument left out between two separators keeps the mask the caller has set, Saturday and
  // Sunday. A reference to an empty cell is different and gets #NUM! at the end.
  if (v.IsMissingArg()) return true;
  if (v.IsError()) {
    error = v.AsError();
    return false;
  }
  if (v.IsString()) {
    const std::u16string& text = v.AsString();
    if (text.size() != 7) {
      error = TErr::ErrValue;
      return false;
    }
    // A wrong character midway leaves the mask half written; the callers return the error without
    // reading it.
    for (std::size_t i = 0; i < 7; ++i) {
      if (text[i] != u'0' && text[i] != u'1') {
        error = TErr::ErrValue;
        return false;
      }
      // The text starts on Monday and the mask on Sunday, hence the shift: in "0000011" position 5
      // sets index 6, Saturday, and position 6 sets index 0, Sunday.
      mask[(i + 1) % 7] = text[i] == u'1';  // Monday first
    }
    return true;
  }
  if (v.IsNumber()) {
    const double number = std::floor(v.AsNumber());
    // The bounds are tested before the cast, because converting a double beyond the range of
    // int32_t is undefined.
    if (number < -1e9 || number > 1e9 ||
        !TBaseWorkDaysImpl::GetNonWorkingDays(static_cast<std::int32_t>(number), mask)) {
      error = TErr::ErrNum;
      return false;
    }
    return true;
  }
  error = v.IsEmpty() ? TErr::ErrNum : TErr::ErrValue;
  return false;
}

// The weekend mask and where the holidays start; false with the error.
bool ReadWeekendAndHolidays(TExcelFile* xls, TAddinParams params, bool international, TMask& mask,
                            std::size_t& firstHoliday, TErr& error) {
  mask = TBaseWorkDaysImpl::StandardNonWorkingDays();
  firstHoliday = 2;
  // NETWORKDAYS has its holidays from index 2, NETWORKDAYS.INTL has the weekend there and its
  // holidays from index 3.
  if (international && params.size() > 2) {
    if (!ReadWeekends(xls, params[2], mask, error)) return false;
    firstHoliday = 3;
  }
  return true;
}

}  // namespace

TBaseWorkDaysImpl::TWeekendMask TBaseWorkDaysImpl::StandardNonWorkingDays() {
  return {true, false, false, false, false, false, true};
}

// Numbers 1 to 7 are two-day weekends and 11 to 17 single days off; 8 to 10 and everything outside
// give false. For 1 the indexes are 6 % 7 = 6 and 7 % 7 = 0, Saturday and Sunday; for 7 they are 5
// and 6.
bool TBaseWorkDaysImpl::GetNonWorkingDays(std::int32_t number, TWeekendMask& mask) {
  mask = {};
  if (number >= 1 && number <= 7) {
    // 1: Saturday and Sunday, 2: Sunday and Monday, ... 7: Friday and Saturday.
    mask[static_cast<std::size_t>((number + 5) % 7)] = true;
    mask[static_cast<std::size_t>((number + 6) % 7)] = true;
    return true;
  }
  if (number >= 11 && number <= 17) {
    mask[static_cast<std::size_t>((number - 11) % 7)] = true;  // 11 Sunday .. 17 Saturday
    return true;
  }
  return false;
}

// Arguments are read in the order dates, weekend, holidays, so the first bad one in that order
// decides the error.
TFormulaValue TNetWorkDaysImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 2 || params.size() > 4) return TFormulaValue(TErr::ErrNA);
  TExcelFile* xls = arguments.Xls;
  double start = 0, end = 0;
  if (!TryGetDate(xls, params[0], true, start, error) || !TryGetDate(xls, params[1], true, end, error))
    return TFormulaValue(error);
  TMask mask{};
  std::size_t firstHoliday = 0;
  if (!ReadWeekendAndHolidays(xls, params, International, mask, firstHoliday, error))
    return TFormulaValue(error);
  TNetWorkDaysAgg holidays(xls, start, end, mask);
  if (!TryGetDoubleList(xls, params, static_cast<std::int32_t>(firstHoliday), -1, error, holidays))
    return TFormulaValue(error);
  return TFormulaValue(static_cast<double>(GetWorkDays(holidays, mask, start, end)));
}

// Jumps ahead by the plain number of days, counts the working days covered, then steps day by day
// for the shortfall. From a Friday with days 3, t is Monday and the count is 2; without the start
// it is 1, so 2 more steps reach Wednesday.
TFormulaValue TWorkDayImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 2 || params.size() > 4) return TFormulaValue(TErr::ErrNA);
  TExcelFile* xls = arguments.Xls;
  double start = 0, days = 0;
  if (!TryGetDate(xls, params[0], true, start, error) || !TryGetDouble(xls, params[1], days, error))
    return TFormulaValue(error);
  // Rounds down, not toward zero: -1.5 means two days back.
  days = std::floor(days);
  TMask mask{};
  std::size_t firstHoliday = 0;
  if (!ReadWeekendAndHolidays(xls, params, International, mask, firstHoliday, error))
    return TFormulaValue(error);
  if (AllDays(mask)) return TFormulaValue(TErr::ErrValue);
  // Zero days gives the start itself, even on a weekend or holiday, and before the holiday list is
  // read.
  if (days == 0) return TFormulaValue::CreateDateTime(start);
  // Beyond the calendar whatever the weekends: refused before any day is stepped.
  if (std::fabs(days) > TTbnDateTime::MaxDate) return TFormulaValue(TErr::ErrNum);
  double t = start + days;
  // The range ends at the first landing point, so the holidays that later steps can meet are all
  // in Outside.
  TNetWorkDaysAgg holidays(xls, start, t, mask);
  if (!TryGetDoubleList(xls, params, static_cast<std::int32_t>(firstHoliday), -1, error, holidays))
    return TFormulaValue(error);
  std::int64_t worked = std::llabs(GetWorkDays(holidays, mask, start, t));
  // The start is not one of the days asked for, so it comes off if GetWorkDays counted it.
  if (!IsWeekend(mask, start) && !holidays.Inside.contains(start)) worked -= 1;
  std::int64_t remaining = std::max<std::int64_t>(static_cast<std::int64_t>(std::fabs(days)) - worked, 0);
  const double step = days > 0 ? 1 : -1;
  while (remaining > 0) {
    t += step;
    if (t <= TTbnDateTime::MinDate || t >= TTbnDateTime::MaxDate) return TFormulaValue(TErr::ErrNum);
    // t is already past the range the holidays were sorted by, so Inside need not be asked.
    if (!IsWeekend(mask, t) && !holidays.Outside.contains(t)) --remaining;
  }
  // Repeats the loop's test for the case where no step was needed and the loop did not run, as
  // from Monday with days 3.
  if (t <= TTbnDateTime::MinDate || t >= TTbnDateTime::MaxDate) return TFormulaValue(TErr::ErrNum);
  return TFormulaValue::CreateDateTime(t);
}

TFormulaValue TWeekNumImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.empty() || params.size() > 2) return TFormulaValue(TErr::ErrValue);
  TExcelFile* xls = arguments.Xls;
  double date = 0;
  if (!TryGetDate(xls, params[0], true, date, error)) return TFormulaValue(error);
  double type = 1;
  if (params.size() == 2 && !TryGetDouble(xls, params[1], type, error)) return TFormulaValue(error);
  // The switch cuts the type toward zero, so 2.9 counts as 2, while 0.5 passes this test and ends
  // in the default branch with #NUM!.
  if (type <= 0 || type > 21) return TFormulaValue(TErr::ErrNum);
  std::int32_t startDay = -1;
  switch (static_cast<std::int32_t>(type)) {
    case 1:
    case 17:
      startDay = 0;
      break;
    case 2:
    case 11:
      startDay = 1;
      break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
      startDay = static_cast<std::int32_t>(type) - 10;
      break;
    case 21: {
      // ISO 8601: the week's Thursday decides the year; week 1 holds the year's first Thursday.
      const double thursday = date + 3 - (D::WeekDay(date) + 6) % 7;
      // For Sunday, 1 January 2023, the Thursday is 29 December 2022, so the year is 2022. It lies
      // 362 days after 1 January, and 362 / 7 rounded down plus 1 is week 52.
      const double firstOfYear = rtl::EncodeDate(D::Year(thursday), 1, 1);
      return TFormulaValue(std::floor((thursday - firstOfYear) / 7) + 1);
    }
    default:
      return TFormulaValue(TErr::ErrNum);
  }
  const double january1 = rtl::EncodeDate(D::Year(date), 1, 1);
  // k is how far 1 January lies into its week. With type 2 and Sunday, 1 January 2023, 0 - 1
  // becomes 6, the week starts on 26 December, and 2 January is in week 2.
  std::int32_t k = D::WeekDay(january1) - startDay;
  if (k < 0) k += 7;
  const double weekStart = january1 - k;
  return TFormulaValue(std::floor((date - weekStart) / 7) + 1);
}

TFormulaValue TEDateImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, 2, error)) return TFormulaValue(error);
  TExcelFile* xls = arguments.Xls;
  double start = 0, months = 0;
  if (!TryGetDate(xls, params[0], true, start, error) || !TryGetDouble(xls, params[1], months, error))
    return TFormulaValue(error);
  months = std::nearbyint(months);  // halves to the even neighbour
  double result = 0;
  // The limit of 120000 months, or 10,000 years, is tested first so that the cast stays within
  // int32_t.
  if (std::fabs(months) > 120000 || !D::AddMonths(start, static_cast<std::int32_t>(months), result))
    return TFormulaValue(TErr::ErrValue);
  return D::ToSerial(xls, result, TErr::ErrValue);
}

TFormulaValue TEOMonthImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, 2, error)) return TFormulaValue(error);
  TExcelFile* xls = arguments.Xls;
  double start = 0, months = 0;
  if (!TryGetDate(xls, params[0], true, start, error) || !TryGetDouble(xls, params[1], months, error))
    return TFormulaValue(error);
  // Cuts toward zero where EDATE rounds: 1.9 is one month here and two there.
  months = std::trunc(months);
  double result = 0;
  if (std::fabs(months) > 120000 || !D::AddMonths(start, static_cast<std::int32_t>(months), result))
    return TFormulaValue(TErr::ErrNum);
  // AddMonths may have clamped the day, which does not matter here, as only the month it landed in
  // decides the result.
  return D::ToSerial(xls, D::LastDayOfMonth(result), TErr::ErrNum);
}

}  // namespace tabulon
