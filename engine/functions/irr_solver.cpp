/*
 * Finds the rate at which the present value of the cash flows is zero, by a secant search from the
 * guess. Both public overloads run the same search and differ only in how the time between values
 * is measured.
 */
#include "engine/functions/irr_solver.h"

#include <cmath>
#include <cstddef>

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

constexpr double kFirstStep = 1e-5;
constexpr int kMaxSteps = 150;

// dates null: one period between values.
TFormulaValue Solve(const double* dates, std::span<const double> values, double guess) {
  const std::size_t n = values.size();
  if (n < 2) return TFormulaValue(TErr::ErrNum);
  std::size_t first = 0;
  while (first < n && values[first] == 0) ++first;
  double largest = 0;
  for (double v : values) largest = std::fmax(largest, std::fabs(v));

  // Added from the last value down to the first non-zero one.
  const auto presentValue = [&](double rate) {
    double sum = 0;
    for (std::size_t k = n; k-- > first;) {
      const double periods =
          dates != nullptr ? (dates[k] - dates[first]) / 365.0 : static_cast<double>(k - first);
      sum += values[k] / std::pow(1 + rate, periods);
    }
    return sum;
  };

  double r0 = guess;
  double f0 = presentValue(r0);
  // The second point lies a small step above the guess when the present value is positive, below
  // it otherwise.
  double r1 = f0 > 0 ? r0 + kFirstStep : r0 - kFirstStep;
  if (r1 <= -1) return TFormulaValue(TErr::ErrNum);
  double f1 = presentValue(r1);
  for (int step = 0; step < kMaxSteps; ++step) {
    if (f1 == f0) {
      // Equal present values would divide by zero in the secant step, so r0 is moved to the other
      // side of r1's offset: from 0.1 and 0.10001 it goes to 0.09999. If the curve is still flat,
      // the search gives up.
      r0 = r1 > r0 ? r0 - kFirstStep : r0 + kFirstStep;
      f0 = presentValue(r0);
      if (f1 == f0) return TFormulaValue(TErr::ErrDiv0);
    }
    double r2 = r1 - (r1 - r0) * f1 / (f1 - f0);
    // At -1 the discount factor is zero, so an overshoot goes halfway between r1 and -1 instead:
    // from 0.2 to -0.4.
    if (r2 <= -1) r2 = (r1 - 1) / 2;
    const double f2 = presentValue(r2);
    // The first tolerance scales with the largest flow, so big and small amounts are judged alike;
    // the second asks that the rate itself has settled.
    if (std::fabs(f2) < 1e-9 * largest && std::fabs(r1 - r2) < 1e-7) {
      if (!std::isfinite(r2)) break;
      return TFormulaValue(r2);
    }
    r0 = r1;
    f0 = f1;
    r1 = r2;
    f1 = f2;
  }
  return TFormulaValue(TErr::ErrNum);
}

}  // namespace

TFormulaValue CalcIRR(std::span<const double> values, double guess) { return Solve(nullptr, values, guess); }

TFormulaValue CalcIRR(std::span<const double> dates, std::span<const double> values, double guess) {
  // The search reads one date for every value.
  if (dates.size() < values.size()) return TFormulaValue(TErr::ErrNum);
  return Solve(dates.data(), values, guess);
}

}  // namespace tabulon
