/*
 * Computes depreciation, annuity and growth-rate functions from numbers already read into a vector
 * in argument order. The annuities rest on one balance, pv t + pmt f (t - 1) / rate + fv = 0,
 * where t is (1 + rate)^nper and f is 1 + rate for payments at the start of a period, otherwise 1.
 * CalcPMT and CalcFV each solve it for one unknown, CalcIPMT combines the two, and PPMT takes that
 * interest from the payment. Arithmetic runs in long double, and computed results pass through
 * FiniteOrNum. Intermediate results may be errors, so they are tested with IsNumber before use.
 */
#include "engine/functions/finance_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/formula/formula_errors.h"
#include "engine/functions/function_helpers.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
using ld = long double;

const TFormulaValue kFinanceNum(TErr::ErrNum);
const TFormulaValue kDiv0(TErr::ErrDiv0);

// Argument k, or its default when the call leaves it out.
ld Arg(const std::vector<double>& v, std::int32_t argCount, std::int32_t k, ld absent = 0) {
  // Goes by argCount, not by the size of v, so v needs at least argCount entries.
  return k < argCount ? static_cast<ld>(v[static_cast<std::size_t>(k)]) : absent;
}

// Any non-zero value means payment at the start of the period, so 0.5 and -3 both become 1.
int TypeArg(const std::vector<double>& v, std::int32_t argCount, std::int32_t k) {
  return Arg(v, argCount, k) != 0 ? 1 : 0;
}

// The checks SYD, DDB and DB share: a positive period, a life and a salvage not below 0.
bool DepreciationArgumentsOk(ld salvage, ld life, ld period) {
  // A life of 0 passes. SYD and DDB then reject it because period exceeds life, and DB tests for
  // it separately. The sign of cost is left to the callers.
  return period > 0 && life >= 0 && salvage >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Depreciation: cost, salvage, life, period

TFormulaValue TSlnToken::Calc(const std::vector<double>& v, bool) const {
  const ld cost = v[0];
  const ld salvage = v[1];
  const ld life = v[2];
  // Comes before the life test, so a cost of 0 with a life of 0 gives 0 rather than #DIV/0!.
  if (cost == 0) return 0.0;
  if (life == 0) return kDiv0;
  return FiniteOrNum((cost - salvage) / life);
}

TFormulaValue TSydToken::Calc(const std::vector<double>& v, bool) const {
  const ld cost = v[0];
  const ld salvage = v[1];
  const ld life = v[2];
  const ld period = v[3];
  if (!DepreciationArgumentsOk(salvage, life, period) || period > life) return kFinanceNum;
  if (cost == 0) return 0.0;
  // The share of a year is the years left over the sum of the years' digits, life (life + 1) / 2.
  // For 1000, 100 and 5 years, period 1 gets 900 * 5 / 15 = 300 and period 5 gets 60.
  return FiniteOrNum((cost - salvage) * (life - period + 1) * 2 / ((life + 1) * life));
}

TFormulaValue TDDBToken::Calc(const std::vector<double>& v, bool) const {
  const ld factor = Arg(v, ArgCount, 4, 2);
  if (factor <= 0) return kFinanceNum;
  const ld cost = v[0];
  const ld salvage = v[1];
  const ld life = v[2];
  const ld period = v[3];
  if (!DepreciationArgumentsOk(salvage, life, period) || cost < 0 || period > life) return kFinanceNum;
  if (cost == 0) return 0.0;
  // The short cuts of short lives hold only when the factor writes the asset off in one year;
  // a smaller factor follows the general formula (DDB(1000,100,2,1,1) is 500, not 900).
  if (factor >= life) {
    if (life < 2) return FiniteOrNum(cost - salvage);
    if (life == 2) return period <= 1 ? FiniteOrNum(cost - salvage) : TFormulaValue(0.0);
  }
  // The first year may not go below the salvage value: 1000 with salvage 900 over 5 years gives
  // 100, not 400.
  if (period <= 1) return FiniteOrNum(std::min(cost * factor / life, cost - salvage));
  const ld r = (life - factor) / life;
  ld depreciation = factor * cost / life * std::pow(r, period - 1);
  // The amount by which this period's full depreciation would push the book value below salvage.
  // For 1000, salvage 300, life 5 and period 3, r is 0.6, the full amount 144 and the book value
  // after it 216. The excess of 84 leaves 60.
  const ld excess = salvage - cost * std::pow(r, period);
  if (excess > 0) depreciation -= excess;
  // Once the book value reached salvage in an earlier period, the excess is larger than the
  // depreciation, and the result stays at 0.
  return FiniteOrNum(std::max<ld>(depreciation, 0));
}

// month is the number of months in the first year, 12 when left out. A shorter first year leaves
// 12 - month months for one further year after the life.
TFormulaValue TDBToken::Calc(const std::vector<double>& v, bool) const {
  std::int32_t month = 12;
  if (ArgCount >= 5) {
    const double m = std::trunc(v[4]);
    if (!(m >= 1 && m <= 12)) return kFinanceNum;
    month = static_cast<std::int32_t>(m);
  }
  const ld cost = v[0];
  const ld salvage = v[1];
  const ld life = v[2];
  const ld period = v[3];
  if (!DepreciationArgumentsOk(salvage, life, period) || cost < 0) return kFinanceNum;
  // Has to come before the cast, which is undefined for values outside the 64-bit range; NaN is
  // refused here too.
  if (!(period < 4e18L)) return kFinanceNum;
  std::int64_t p = static_cast<std::int64_t>(std::trunc(period));
  // A period between 0 and 1 counts as the first year.
  if (p == 0) p = 1;
  if (p > life + 1) return kFinanceNum;
  // A full first year leaves no months over, so there is no year after the life.
  if (month == 12 && p > life) return kFinanceNum;
  if (cost == 0) return 0.0;
  // 1 / life is an arithmetic fault for a life of 0.
  if (life == 0) return kFinanceNum;
  // The constant yearly rate that takes cost down to salvage over the life: for 1000, 100 and 5
  // years it is 0.36904, rounded below to 0.369.
  ld rate = 1 - std::pow(salvage / cost, 1 / life);
  // Three decimals, ties to even, as the rate is quoted.
  rate = std::nearbyint(rate * 1000) / 1000;
  const ld m = month;
  // Each year in closed form rather than year by year, so a huge life costs nothing: after the
  // first year the book value is b, and each full year keeps (1 - rate) of it.
  const ld wholeLife = std::trunc(life);
  const ld b = cost * (1 - rate * m / 12);
  ld depreciation = 0;
  if (static_cast<ld>(p) > wholeLife) {
    // The months the first year left out, on the book value after the full years. The maximum
    // keeps the exponent from going negative for a life below 1.
    depreciation = b * std::pow(1 - rate, std::max<ld>(wholeLife, 1) - 1) * rate * (12 - m) / 12;
  } else if (p == 1) {
    // For a rate of 0.369, a cost of 1000 and 7 months this is 369 * 7 / 12 = 215.25.
    depreciation = cost * rate * m / 12;
  } else {
    // b already contains the first year, so p - 2 full years lie before year p.
    depreciation = b * std::pow(1 - rate, static_cast<ld>(p - 2)) * rate;
  }
  return FiniteOrNum(depreciation);
}

// ---------------------------------------------------------------------------------------------
// Annuities

TFormulaValue CalcPMT(ld rate, ld nper, ld pv, ld fv, int type) {
  if (nper == 0) return kDiv0;
  // Without interest the sum is spread evenly; the general formula would divide 0 by 0.
  if (rate == 0) return FiniteOrNum(-(fv + pv) / nper);
  const ld t = std::pow(1 + rate, nper);
  const ld f = type == 1 ? 1 + rate : 1;
  // A tiny rate can make the power round to 1, and a rate of -1 with payments in advance makes f
  // zero; both are divisors below.
  if (t == 1 || f == 0) return kDiv0;
  // For rate 0.1, 2 periods and pv 1000, t is 1.21 and the payment -1210 / 0.21 * 0.1 = -576.19,
  // negative because it is paid out.
  return FiniteOrNum(-(t * pv + fv) / f / (t - 1) * rate);
}

TFormulaValue CalcFV(ld rate, ld nper, ld pmt, ld pv, int type) {
  if (rate == 0) return FiniteOrNum(-pv - pmt * nper);
  const ld t = std::pow(1 + rate, nper);
  const ld f = type == 1 ? 1 + rate : 1;
  return FiniteOrNum(-pv * t - f * pmt * (t - 1) / rate);
}

TFormulaValue CalcIPMT(ld rate, ld per, ld nper, ld pv, ld fv, int type) {
  // per may be a fraction and may lie up to just below nper + 1.
  if (!(per > 0 && per < nper + 1)) return kFinanceNum;
  // A payment made at the very start has had no time to bear interest.
  if (type == 1 && per == 1) return 0.0;
  const TFormulaValue pmt = CalcPMT(rate, nper, pv, fv, type);
  if (!pmt.IsNumber()) return pmt;
  const ld payment = pmt.AsNumber();
  // Payments in advance are reduced to the ordinary case: the first joins pv, and the per - 2 that
  // follow count as paid at period ends.
  if (type == 1) pv += payment;
  const ld n = type == 1 ? per - 2 : per - 1;
  const TFormulaValue balance = CalcFV(rate, n, payment, pv, 0);
  if (!balance.IsNumber()) return balance;
  // CalcFV gives the balance with its sign reversed, so the interest gets the sign of the payment.
  // For rate 0.1, per 2, nper 2 and pv 1000 the balance is -523.81 and the interest -52.38.
  return FiniteOrNum(static_cast<ld>(balance.AsNumber()) * rate);
}

// PV(rate, nper, pmt, [fv], [type])
TFormulaValue TPVToken::Calc(const std::vector<double>& v, bool) const {
  const ld rate = v[0];
  const ld nper = v[1];
  const ld pmt = v[2];
  const ld fv = Arg(v, ArgCount, 3);
  const int type = TypeArg(v, ArgCount, 4);
  if (rate == 0) return FiniteOrNum(-fv - pmt * nper);
  const ld t = std::pow(1 + rate, nper);
  const ld f = type == 1 ? 1 + rate : 1;
  return FiniteOrNum((-fv - pmt * f * (t - 1) / rate) / t);
}

// FV(rate, nper, pmt, [pv], [type])
TFormulaValue TFVToken::Calc(const std::vector<double>& v, bool) const {
  return CalcFV(v[0], v[1], v[2], Arg(v, ArgCount, 3), TypeArg(v, ArgCount, 4));
}

// PMT(rate, nper, pv, [fv], [type])
TFormulaValue TPMTToken::Calc(const std::vector<double>& v, bool) const {
  return CalcPMT(v[0], v[1], v[2], Arg(v, ArgCount, 3), TypeArg(v, ArgCount, 4));
}

// NPER(rate, pmt, pv, [fv], [type])
TFormulaValue TNPerToken::Calc(const std::vector<double>& v, bool) const {
  const ld rate = v[0];
  const ld pmt = v[1];
  const ld pv = v[2];
  const ld fv = Arg(v, ArgCount, 3);
  const int type = TypeArg(v, ArgCount, 4);
  if (rate <= -1) return kFinanceNum;
  if (rate == 0) {
    if (pmt == 0) return kDiv0;
    return FiniteOrNum((-pv - fv) / pmt);
  }
  // With z the balance becomes (1 + rate)^n = (z - fv) / (z + pv), so n is a difference of
  // logarithms.
  const ld z = type == 1 ? pmt * (1 + rate) / rate : pmt / rate;
  ld a = z - fv;
  ld b = z + pv;
  // Two negative values have the same ratio as their opposites, which do have logarithms; mixed
  // signs or a zero have no solution. With rate 0.1, pmt -576.19 and pv 1000 the ratio is 1.21 and
  // the result 2.
  if (a < 0 && b < 0) {
    a = -a;
    b = -b;
  } else if (a <= 0 || b <= 0) {
    return kFinanceNum;
  }
  return FiniteOrNum((std::log(a) - std::log(b)) / std::log(1 + rate));
}

// IPMT(rate, per, nper, pv, [fv], [type])
TFormulaValue TIPMTToken::Calc(const std::vector<double>& v, bool) const {
  return CalcIPMT(v[0], v[1], v[2], v[3], Arg(v, ArgCount, 4), TypeArg(v, ArgCount, 5));
}

// PPMT(rate, per, nper, pv, [fv], [type])
TFormulaValue TPPMTToken::Calc(const std::vector<double>& v, bool) const {
  const ld per = v[1];
  const ld nper = v[2];
  // Checked ahead of CalcPMT, so that nper 0 with per 1 gives #NUM! rather than its #DIV/0!.
  if (!(per > 0 && per < nper + 1)) return kFinanceNum;
  const ld fv = Arg(v, ArgCount, 4);
  const int type = TypeArg(v, ArgCount, 5);
  const TFormulaValue pmt = CalcPMT(v[0], nper, v[3], fv, type);
  if (!pmt.IsNumber()) return pmt;
  const TFormulaValue interest = CalcIPMT(v[0], per, nper, v[3], fv, type);
  if (!interest.IsNumber()) return interest;
  return FiniteOrNum(static_cast<ld>(pmt.AsNumber()) - interest.AsNumber());
}

// RATE(nper, pmt, pv, [fv], [type], [guess]): a secant search for the root of the annuity
// equation.
TFormulaValue TRateToken::Calc(const std::vector<double>& v, bool) const {
  const ld nper = v[0];
  const ld pmt = v[1];
  const ld pv = v[2];
  const ld fv = Arg(v, ArgCount, 3);
  const int type = TypeArg(v, ArgCount, 4);
  const ld guess = Arg(v, ArgCount, 5, 0.1L);
  if (nper <= 0) return kFinanceNum;
  bool failed = false;
  const auto F = [&](ld r) -> ld {
    // The limit of the formula below, which would divide by r.
    if (r == 0) return pmt * nper + pv + fv;
    // A negative base has no real fractional power. The lambda can only return a number, so it
    // sets failed, which has to be tested before the value is used.
    if (r < -1 && nper != std::trunc(nper)) {
      failed = true;
      return 0;
    }
    const ld t = std::pow(1 + r, nper);
    const ld f = type == 1 ? 1 + r : 1;
    return pv * t + pmt * f * (t - 1) / r + fv;
  };
  ld x0 = guess;
  ld f0 = F(x0);
  ld x1 = f0 > 0 ? x0 / 2 : x0 * 2;
  ld f1 = F(x1);
  if (failed) return kFinanceNum;
  for (int i = 0; i < 150; ++i) {
    // Equal values would make the secant divide by 0, as with a guess of 0, where both starting
    // points are 0. Moving x0 away from x1 by 1e-5 gives a second chance; values still equal after
    // that end the search.
    if (f1 == f0) {
      x0 += x1 > x0 ? -1e-5L : 1e-5L;
      f0 = F(x0);
      if (failed) return kFinanceNum;
      if (f1 == f0) return kDiv0;
    }
    const ld x2 = x1 - (x1 - x0) * f1 / (f1 - f0);
    const ld f2 = F(x2);
    if (failed || !std::isfinite(f2)) return kFinanceNum;
    // Accepts on the remaining balance, an absolute amount in the unit of pv, not on how little
    // the rate still moves.
    if (std::fabs(f2) < 1e-7L) return FiniteOrNum(x2);
    x0 = x1;
    f0 = f1;
    x1 = x2;
    f1 = f2;
  }
  return kFinanceNum;
}

// PDURATION(rate, pv, fv)
TFormulaValue TPDurationToken::Calc(const std::vector<double>& v, bool) const {
  const ld rate = v[0];
  const ld pv = v[1];
  const ld fv = v[2];
  if (rate <= 0 || pv <= 0 || fv <= 0) return kFinanceNum;
  // Growth from 1000 to 2000 at 0.1 takes ln 2 / ln 1.1, about 7.27 periods.
  return FiniteOrNum((std::log(fv) - std::log(pv)) / std::log(1 + rate));
}

// RRI(nper, pv, fv)
TFormulaValue TRRIToken::Calc(const std::vector<double>& v, bool) const {
  const ld nper = v[0];
  const ld pv = v[1];
  const ld fv = v[2];
  if (nper == 0) return kFinanceNum;
  // Nothing growing to nothing counts as no growth; this has to precede the next test, which
  // refuses a pv of 0.
  if (pv == 0 && fv == 0) return 0.0;
  if (pv == 0) return kFinanceNum;
  // For 1000 growing to 1210 in 2 periods the result is sqrt(1.21) - 1 = 0.1.
  return FiniteOrNum(std::pow(fv / pv, 1 / nper) - 1);
}

}  // namespace tabulon
