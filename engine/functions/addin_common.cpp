// Shared rules of the add-ins: the day-count basis, dates that may pass the month's end, month
// arithmetic, and the registry of the 48 add-ins.
#include <cmath>

#include "engine/core/tbn_date_time.h"
#include "engine/functions/addin_functions.h"
#include "engine/functions/addin_registry.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

using TErr = TTbnFormulaErrorValue;

// The basis is optional: when index lies past the arguments, the call succeeds with US 30/360.
bool FinancialUtils::TryGetBasis(TExcelFile* xls, TAddinParams params, std::size_t index,
                                 TDayCountBasis& basis, TTbnFormulaErrorValue& error) {
  basis = TDayCountBasis::UsNasd30_360;
  if (index >= params.size()) return true;
  double value = 0;
  if (!TUserDefinedFunction::TryGetDouble(xls, params[index], value, error)) return false;
  value = std::floor(value);
  // Written in negated form so that NaN also fails before the cast. 4.9 has been floored to 4 and
  // passes; -0.5 has become -1 and fails. The cast relies on the enumerators being numbered 0 to
  // 4.
  if (!(value >= 0 && value <= 4)) {
    error = TErr::ErrNum;
    return false;
  }
  basis = static_cast<TDayCountBasis>(static_cast<std::int32_t>(value));
  return true;
}

// The fields are free to be changed afterwards into days the calendar lacks: the US 30/360 rule
// sets 30 February before calling Diff360.
UncheckedDate UncheckedDate::FromDate(double dateTime) {
  UncheckedDate d;
  int y = 0, m = 0, day = 0;
  rtl::DecodeDate(dateTime, y, m, day);
  d.Year = y;
  d.Month = m;
  d.Day = day;
  return d;
}

bool UncheckedDate::TryToDate(double& dateTime) const {
  return rtl::TryEncodeDate(Year, Month, Day, dateTime);
}

// Positive when this date is the later one. 15 March less 30 January of the same year is 2 * 30 -
// 15 = 45. Month-end adjustments are up to the caller.
std::int32_t UncheckedDate::Diff360(const UncheckedDate& other) const {
  return (Year - other.Year) * 360 + (Month - other.Month) * 30 + (Day - other.Day);
}

bool AddinDates::AddMonths(double date, std::int32_t months, double& result) {
  const UncheckedDate d = UncheckedDate::FromDate(date);
  // Counts months from year 0 with January as 0, in 64 bits so that a large months cannot
  // overflow. One month before January 2025 is 24300 - 1 = 24299, which splits into year 2024 and
  // month 12.
  const std::int64_t total = static_cast<std::int64_t>(d.Year) * 12 + (d.Month - 1) + months;
  // Integer division cuts toward zero, so negative totals are rounded down by hand; otherwise
  // month could leave the range 1 to 12.
  const std::int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
  const auto month = static_cast<int>(total - year * 12 + 1);
  if (year < 1 || year > 9999) return false;
  // The day is clipped to the target month, so 31 January plus one month is the last day of
  // February. The original day is lost, which is why PrevCoupon restores it from maturity.
  const int day = std::min(d.Day, rtl::DaysInMonth(static_cast<int>(year), month));
  return rtl::TryEncodeDate(static_cast<int>(year), month, day, result);
}

// True when the following day belongs to another month, which covers leap years without a table.
bool AddinDates::IsEOM(double date) { return Month(date + 1) != Month(date); }

double AddinDates::LastDayOfMonth(double date) {
  const UncheckedDate d = UncheckedDate::FromDate(date);
  return rtl::EncodeDate(d.Year, d.Month, rtl::DaysInMonth(d.Year, d.Month));
}

// Moves target within its own month to the day of reference, or to the month's last day if it is
// shorter: day 31 in April gives the 30th. The day can go up as well as down.
double AddinDates::LevelDayOfMonth(double target, double reference) {
  const UncheckedDate t = UncheckedDate::FromDate(target);
  const int day = std::min(Day(reference), rtl::DaysInMonth(t.Year, t.Month));
  return rtl::EncodeDate(t.Year, t.Month, day);
}

std::int32_t AddinDates::Year(double date) { return UncheckedDate::FromDate(date).Year; }
std::int32_t AddinDates::Month(double date) { return UncheckedDate::FromDate(date).Month; }
std::int32_t AddinDates::Day(double date) { return UncheckedDate::FromDate(date).Day; }
std::int32_t AddinDates::WeekDay(double date) { return rtl::DayOfWeek(date) - 1; }

// The caller chooses the error to return for a date that has no serial number. The shift by one
// below applies only outside the 1904 date system; there, date 60 gives 59.
TFormulaValue AddinDates::ToSerial(TExcelFile* xls, double date, TTbnFormulaErrorValue failure) {
  const bool dates1904 = xls->Get_OptionsDates1904();
  // Serials 0 to 59 read as the day after them (serial 0 is 31 December 1899): the way back.
  if (!dates1904 && date >= 1 && date < 61) return TFormulaValue(date - 1);
  double serial = 0;
  if (!TTbnDateTime::TryToOADate(dates1904, date, serial)) return TFormulaValue(failure);
  return TFormulaValue(serial);
}

namespace {

// Passes the extra arguments to the constructor of T and hands the wrapped object to the list as a
// unique_ptr.
template <class T, class... Args>
void Add(TCustomFormulaList& list, TUserDefinedFunctionLocation location, Args&&... args) {
  list.Add(std::make_unique<TUserDefinedFunctionContainer>(location,
                                                           std::make_unique<T>(std::forward<Args>(args)...)));
}

}  // namespace

void GetBuiltInUserDefFunctions(TCustomFormulaList& list) {
  constexpr auto ext = TUserDefinedFunctionLocation::External;
  constexpr auto in = TUserDefinedFunctionLocation::Internal;
  // One class serves two functions here, told apart by the constructor flag.
  Add<TDurationImpl>(list, ext, false);
  Add<TDurationImpl>(list, ext, true);
  Add<TEDateImpl>(list, ext);
  Add<TCoupDaysBSImpl>(list, ext);
  Add<TCoupDaysImpl>(list, ext);
  Add<TCoupDaysNCImpl>(list, ext);
  Add<TCoupNCDImpl>(list, ext);
  Add<TCoupNumImpl>(list, ext);
  Add<TCoupPCDImpl>(list, ext);
  Add<TYearFracImpl>(list, ext);
  Add<TBin2DecImpl>(list, ext);
  Add<TBin2OctImpl>(list, ext);
  Add<TBin2HexImpl>(list, ext);
  Add<TDec2BinImpl>(list, ext);
  Add<TDec2OctImpl>(list, ext);
  Add<TDec2HexImpl>(list, ext);
  Add<TOct2BinImpl>(list, ext);
  Add<TOct2DecImpl>(list, ext);
  Add<TOct2HexImpl>(list, ext);
  Add<THex2BinImpl>(list, ext);
  Add<THex2DecImpl>(list, ext);
  Add<THex2OctImpl>(list, ext);
  Add<TIsOddImpl>(list, ext);
  Add<TIsEvenImpl>(list, ext);
  Add<TDeltaImpl>(list, ext);
  Add<TDollarDeImpl>(list, ext);
  Add<TDollarFrImpl>(list, ext);
  Add<TEffectImpl>(list, ext);
  Add<TEOMonthImpl>(list, ext);
  Add<TFactDoubleImpl>(list, ext);
  Add<TGcdImpl>(list, ext);
  Add<TGeStepImpl>(list, ext);
  Add<TLcmImpl>(list, ext);
  Add<TMRoundImpl>(list, ext);
  Add<TMultinomialImpl>(list, ext);
  // For the two workday classes flag and location go together: false is registered as external,
  // true as internal.
  Add<TNetWorkDaysImpl>(list, ext, false);
  Add<TNetWorkDaysImpl>(list, in, true);
  Add<TWorkDayImpl>(list, ext, false);
  Add<TWorkDayImpl>(list, in, true);
  Add<TNominalImpl>(list, ext);
  Add<TQuotientImpl>(list, ext);
  Add<TRandBetweenImpl>(list, ext);
  Add<TSeriesSumImpl>(list, ext);
  Add<TSqrtPiImpl>(list, ext);
  Add<TWeekNumImpl>(list, ext);
  Add<TConvertImpl>(list, ext);
  Add<TXIRRImpl>(list, ext);
  Add<TXNPVImpl>(list, ext);
}

}  // namespace tabulon
