// Coupon dates and periods, duration and year fractions.
#include <cmath>

#include "engine/core/messages.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tabulon_exception.h"
#include "engine/functions/addin_functions.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
using D = AddinDates;

// Coupon dates lie inside the calendar: maturity is a valid date and each candidate is at most a
// year before settlement, which is no earlier than the first serial date.
double MonthsFrom(double date, std::int32_t months) {
  double result = 0;
  // A failure would break the rule stated above, so it is thrown instead of being returned as a
  // cell error.
  if (!D::AddMonths(date, months, result))
    throw ETabulonCoreException(std::u16string(MessageText(TbnErr{0})), 0);
  return result;
}

bool ReadFrequency(TExcelFile* xls, const TFormulaValue& parameter, std::int32_t& frequency, TErr& error) {
  double value = 0;
  if (!TUserDefinedFunction::TryGetDouble(xls, parameter, value, error)) return false;
  // Fractions are dropped before the comparison, so 2.9 counts as 2. Allowing only 1, 2 and 4
  // keeps 12 / frequency exact: 12, 6 or 3 months.
  value = std::floor(value);
  if (value != 1 && value != 2 && value != 4) {
    error = TErr::ErrNum;
    return false;
  }
  frequency = static_cast<std::int32_t>(value);
  return true;
}

bool ReadSettlementAndMaturity(TExcelFile* xls, TAddinParams params, double& settlement, double& maturity,
                               TErr& error) {
  if (!TUserDefinedFunction::TryGetDate(xls, params[0], true, settlement, error)) return false;
  if (!TUserDefinedFunction::TryGetDate(xls, params[1], true, maturity, error)) return false;
  // Settlement must lie strictly before maturity. NextCoupon relies on it: its forward search ends
  // at maturity at the latest.
  if (settlement >= maturity) {
    error = TErr::ErrNum;
    return false;
  }
  return true;
}

}  // namespace

// Callers pass the later date first, since the 30/360 branches subtract the second date from the
// first. TryGetBasis lets through only 0 to 4, so the throw at the end is for a basis made some
// other way.
double TBaseBondsImpl::DiffDate(TDayCountBasis basis, double first, double second) {
  switch (basis) {
    case TDayCountBasis::UsNasd30_360:
      return DiffDays360Us(first, second);
    case TDayCountBasis::ActualActual:
    case TDayCountBasis::Actual360:
    case TDayCountBasis::Actual365:
      return DaysBetweenSign(first, second);
    case TDayCountBasis::European30_360:
      return DiffDays360Eu(first, second);
  }
  throw ETabulonCoreException(std::u16string(MessageText(TbnErr{0})), 0);
}

// Each end is cut to day 30 regardless of the other, unlike the US rule: 31 March against 31
// January gives 60.
std::int32_t TBaseBondsImpl::DiffDays360Eu(double first, double second) {
  UncheckedDate a = UncheckedDate::FromDate(first);
  UncheckedDate b = UncheckedDate::FromDate(second);
  if (a.Day == 31) a.Day = 30;
  if (b.Day == 31) b.Day = 30;
  return a.Diff360(b);
}

bool TBaseBondsImpl::AtFebEnd(const UncheckedDate& d) {
  return d.Month == 2 && (d.Day == 29 || (d.Day == 28 && !rtl::IsLeapYear(d.Year)));
}

// Here e is the later date and s the earlier one. The end's 31st is cut only if the start falls on
// the 30th or 31st: 15 January to 31 January is 16 days, but 30 January to 31 March is 60.
std::int32_t TBaseBondsImpl::DiffDays360Us(double first, double second) {
  UncheckedDate e = UncheckedDate::FromDate(first);
  UncheckedDate s = UncheckedDate::FromDate(second);
  if (e.Day == 31 && s.Day >= 30) e.Day = 30;
  if (s.Day == 31) s.Day = 30;
  // This test has to come before the next line, which sets s.Day to 30 and so makes AtFebEnd(s)
  // false. With both dates at the end of February, such as 28 February 2022 and 2023, the result
  // is a full 360.
  if (AtFebEnd(s) && AtFebEnd(e)) e.Day = 30;
  if (AtFebEnd(s)) s.Day = 30;
  return e.Diff360(s);
}

// Finds the first coupon date strictly after settlement; a settlement that falls on a coupon date
// gets the following one. Coupons are counted in whole steps back from maturity, so a day clipped
// in a short month does not carry over to other coupons.
double TBaseBondsImpl::NextCoupon(double settlement, double maturity, std::int32_t frequency) {
  const std::int32_t step = 12 / frequency;
  const bool endOfMonth = D::IsEOM(maturity);
  const auto candidate = [&](std::int32_t n) {
    const double t = MonthsFrom(maturity, -n * step);
    // If maturity is a month's last day, every coupon is too: a maturity of 30 June puts the
    // half-yearly coupon on 31 December, not on the 30th.
    return endOfMonth ? D::LastDayOfMonth(t) : t;
  };
  // Starts the search near the settlement year; the first loop steps back to a date not after
  // settlement, the second forward past it. For maturity 15 November 2026, settlement 20 January
  // 2025 and frequency 2, n starts at 2, tries 3 (15 May 2025) and 4 (15 November 2024), then
  // returns to 3.
  std::int32_t n = (D::Year(maturity) - D::Year(settlement)) * frequency;
  double t = maturity;
  while (t > settlement) t = candidate(++n);
  while (t <= settlement) t = candidate(--n);
  return t;
}

// Steps back from the next coupon, which may itself have been clipped, so the day is restored from
// maturity. With maturity 30 August 2026 and frequency 2, the coupon of 28 February 2026 leads to
// 28 August 2025, which is raised to the 30th.
double TBaseBondsImpl::PrevCoupon(double nextCoupon, double maturity, std::int32_t frequency) {
  const double t = MonthsFrom(nextCoupon, -12 / frequency);
  if (D::IsEOM(maturity)) return D::LastDayOfMonth(t);
  if (D::Day(maturity) > D::Day(t)) return D::LevelDayOfMonth(t, maturity);
  return t;
}

// Days from the previous coupon to settlement. The result is 0 when settlement is itself a coupon
// date, because NextCoupon then moves on one period and PrevCoupon comes back to settlement.
double TBaseBondsImpl::CalcCoupDaysBS(TDayCountBasis basis, double settlement, double maturity,
                                      std::int32_t frequency) {
  const double previous = PrevCoupon(NextCoupon(settlement, maturity, frequency), maturity, frequency);
  return DiffDate(basis, settlement, previous);
}

// Only the actual/actual basis measures the real period. The others use an even share of a nominal
// year: at frequency 2, 182.5 days for Actual365 and 180 for the rest, including Actual360.
double TBaseBondsImpl::CalcCoupDays(TDayCountBasis basis, double settlement, double maturity,
                                    std::int32_t frequency) {
  switch (basis) {
    case TDayCountBasis::ActualActual: {
      const double next = NextCoupon(settlement, maturity, frequency);
      return DaysBetweenSign(next, PrevCoupon(next, maturity, frequency));
    }
    case TDayCountBasis::Actual365:
      return 365.0 / frequency;
    default:
      return 360.0 / frequency;
  }
}

double TBaseBondsImpl::CalcCoupDaysNC(TDayCountBasis basis, double settlement, double maturity,
                                      std::int32_t frequency) {
  const double next = NextCoupon(settlement, maturity, frequency);
  // Under the US rule the month-end adjustments depend on both dates, so two separate counts need
  // not add up to the period. Taking the remainder makes the days before and after settlement
  // total CalcCoupDays.
  if (basis == TDayCountBasis::UsNasd30_360) {
    return CalcCoupDays(basis, settlement, maturity, frequency) -
           DiffDate(basis, settlement, PrevCoupon(next, maturity, frequency));
  }
  return DiffDate(basis, next, settlement);
}

double TBaseBondsImpl::CalcCoupNum(double settlement, double maturity, std::int32_t frequency) {
  const double next = NextCoupon(settlement, maturity, frequency);
  // Both dates lie on the same coupon schedule, so months is a multiple of 12 / frequency and the
  // quotient is exact. From May 2025 to November 2026 there are 18 months; at frequency 2 that is
  // 3 periods, plus 1 for the coupon at next itself, 4 in all.
  const std::int32_t months =
      (D::Year(maturity) - D::Year(next)) * 12 + (D::Month(maturity) - D::Month(next));
  return months / 12.0 * frequency + 1;
}

// Reads the arguments the coupon functions have in common and leaves the result to the Calc of the
// concrete class. The chain of conditions stops at the first failure, so the earliest bad argument
// decides the error. Basis, the fourth argument, may be left out.
TFormulaValue TBaseBondsImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 3) return TFormulaValue(TErr::ErrNA);
  TExcelFile* xls = arguments.Xls;
  double settlement = 0, maturity = 0;
  std::int32_t frequency = 0;
  TDayCountBasis basis{};
  if (!ReadSettlementAndMaturity(xls, params, settlement, maturity, error) ||
      !ReadFrequency(xls, params[2], frequency, error) ||
      !FinancialUtils::TryGetBasis(xls, params, 3, basis, error))
    return TFormulaValue(error);
  return Calc(xls, basis, settlement, maturity, frequency);
}

TFormulaValue TCoupDaysBSImpl::Calc(TExcelFile*, TDayCountBasis basis, double settlement, double maturity,
                                    std::int32_t frequency) {
  return TFormulaValue(CalcCoupDaysBS(basis, settlement, maturity, frequency));
}

TFormulaValue TCoupDaysImpl::Calc(TExcelFile*, TDayCountBasis basis, double settlement, double maturity,
                                  std::int32_t frequency) {
  return TFormulaValue(CalcCoupDays(basis, settlement, maturity, frequency));
}

TFormulaValue TCoupDaysNCImpl::Calc(TExcelFile*, TDayCountBasis basis, double settlement, double maturity,
                                    std::int32_t frequency) {
  return TFormulaValue(CalcCoupDaysNC(basis, settlement, maturity, frequency));
}

// The basis is unnamed because coupon dates do not depend on it, though Evaluate has still checked
// it. The result is made as a date, not as a plain number.
TFormulaValue TCoupNCDImpl::Calc(TExcelFile*, TDayCountBasis, double settlement, double maturity,
                                 std::int32_t frequency) {
  return TFormulaValue::CreateDateTime(NextCoupon(settlement, maturity, frequency));
}

TFormulaValue TCoupPCDImpl::Calc(TExcelFile*, TDayCountBasis, double settlement, double maturity,
                                 std::int32_t frequency) {
  return TFormulaValue::CreateDateTime(
      PrevCoupon(NextCoupon(settlement, maturity, frequency), maturity, frequency));
}

TFormulaValue TCoupNumImpl::Calc(TExcelFile*, TDayCountBasis, double settlement, double maturity,
                                 std::int32_t frequency) {
  return TFormulaValue(CalcCoupNum(settlement, maturity, frequency));
}

TFormulaValue TDurationImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 5) return TFormulaValue(TErr::ErrNA);
  TExcelFile* xls = arguments.Xls;
  double settlement = 0, maturity = 0, coupon = 0, yield = 0;
  if (!ReadSettlementAndMaturity(xls, params, settlement, maturity, error) ||
      !TryGetDouble(xls, params[2], coupon, error) || !TryGetDouble(xls, params[3], yield, error))
    return TFormulaValue(error);
  // Refusing negative yields keeps the discount base b at 1 or more, so the powers below are never
  // taken of a negative number.
  if (coupon < 0 || yield < 0) return TFormulaValue(TErr::ErrNum);
  std::int32_t frequency = 0;
  TDayCountBasis basis{};
  if (!ReadFrequency(xls, params[4], frequency, error) ||
      !FinancialUtils::TryGetBasis(xls, params, 5, basis, error))
    return TFormulaValue(error);

  const double a = TBaseBondsImpl::CalcCoupDaysBS(basis, settlement, maturity, frequency);
  const double e = TBaseBondsImpl::CalcCoupDays(basis, settlement, maturity, frequency);
  const double n = TBaseBondsImpl::CalcCoupNum(settlement, maturity, frequency);
  // The part of a coupon period left until the next coupon: with a = 45 and e = 180, x is 0.75.
  // With n = 4 coupons, maturity is then tN = 3.75 periods away.
  const double x = (e - a) / e;
  const double b = 1 + yield / frequency;
  const double tN = x + n - 1;
  const double pN = std::pow(b, tN);
  if (pN == 0) return TFormulaValue(TErr::ErrDiv0);
  // Both sums start with the redemption of 100 at maturity: num weights each discounted payment by
  // its time, den is the plain total. The loop adds the coupons.
  double num = tN * 100 / pN;
  double den = 100 / pN;
  const auto whole = static_cast<std::int64_t>(n);
  for (std::int64_t k = 1; k <= whole; ++k) {
    // The first coupon is x periods away and the last falls at tN, together with the redemption.
    const double tk = static_cast<double>(k - 1) + x;
    const double pk = std::pow(b, tk);
    if (pk == 0) return TFormulaValue(TErr::ErrDiv0);
    const double cf = 100 * coupon / frequency / pk;
    num += cf * tk;
    den += cf;
  }
  // With an enormous yield the discounted payments can all shrink to 0, leaving nothing to divide
  // by.
  if (den == 0) return TFormulaValue(TErr::ErrDiv0);
  // Times were counted in coupon periods; dividing by frequency turns them into years. The
  // modified form is discounted by one more period.
  const double duration = num / den / frequency;
  return NumberResult(Modified ? duration / b : duration);
}

// Expects start not after end. An exact anniversary still counts as within a year: 15 March 2023
// to 15 March 2024 gives true, to 16 March 2024 false.
bool TYearFracImpl::AppearsLess1Year(double start, double end) {
  const UncheckedDate s = UncheckedDate::FromDate(start);
  const UncheckedDate e = UncheckedDate::FromDate(end);
  if (s.Year == e.Year) return true;
  if (e.Year != s.Year + 1) return false;
  return s.Month > e.Month || (s.Month == e.Month && s.Day >= e.Day);
}

bool TYearFracImpl::Feb29Between(double start, double end) {
  const UncheckedDate s = UncheckedDate::FromDate(start);
  const UncheckedDate e = UncheckedDate::FromDate(end);
  for (std::int32_t y = s.Year + 1; y < e.Year; ++y)
    if (rtl::IsLeapYear(y)) return true;
  if (rtl::IsLeapYear(s.Year) && (s.Month == 1 || (s.Month == 2 && s.Day == 29))) return true;
  return rtl::IsLeapYear(e.Year) && (e.Month > 2 || (e.Month == 2 && e.Day == 29));
}

double TYearFracImpl::ActualYearLen(double start, double end) {
  const UncheckedDate s = UncheckedDate::FromDate(start);
  const UncheckedDate e = UncheckedDate::FromDate(end);
  if (AppearsLess1Year(start, end)) {
    if (s.Year == e.Year && rtl::IsLeapYear(s.Year)) return 366;
    if (Feb29Between(start, end) || (e.Month == 2 && e.Day == 29)) return 366;
    return 365;
  }
  // Over longer spans the year length is the average of all calendar years touched, whole years
  // included. For 2023 to 2025 that is 365 + 366 + 365 = 1096 days over 3 years, about 365.33.
  const double days = rtl::EncodeDate(e.Year + 1, 1, 1) - rtl::EncodeDate(s.Year, 1, 1);
  return days / (e.Year - s.Year + 1);
}

double TYearFracImpl::CalcYearFrac(TDayCountBasis basis, double start, double end) {
  // The end goes first to suit DiffDate's order, so the fraction is not negative.
  const double days = TBaseBondsImpl::DiffDate(basis, end, start);
  switch (basis) {
    case TDayCountBasis::ActualActual:
      return days / ActualYearLen(start, end);
    case TDayCountBasis::Actual365:
      return days / 365;
    default:
      return days / 360;
  }
}

TFormulaValue TYearFracImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.size() < 2) return TFormulaValue(TErr::ErrNA);
  TExcelFile* xls = arguments.Xls;
  double start = 0, end = 0;
  if (!TryGetDate(xls, params[0], true, start, error) || !TryGetDate(xls, params[1], true, end, error))
    return TFormulaValue(error);
  // Equal dates are answered before the basis is read, so its value plays no part in this case.
  if (start == end) return TFormulaValue(0.0);
  // Makes the result independent of the order of the dates; the helpers that compare years need
  // the earlier one first.
  if (start > end) std::swap(start, end);
  TDayCountBasis basis{};
  if (!FinancialUtils::TryGetBasis(xls, params, 2, basis, error)) return TFormulaValue(error);
  return TFormulaValue(CalcYearFrac(basis, start, end));
}

}  // namespace tabulon
