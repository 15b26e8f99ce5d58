#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/functions/factorial.h"
#include "engine/functions/irr_solver.h"

namespace tabulon {
namespace {

using E = TTbnFormulaErrorValue;

TEST(Factorial, WholeRangeAndOutside) {
  EXPECT_EQ(Factorial(0), 1.0);
  EXPECT_EQ(Factorial(1), 1.0);
  EXPECT_EQ(Factorial(5), 120.0);
  EXPECT_EQ(Factorial(20), 2432902008176640000.0);
  EXPECT_NEAR(Factorial(170) / 7.257415615307994e306, 1.0, 1e-14);
  EXPECT_TRUE(std::isnan(Factorial(-1)));
  EXPECT_TRUE(std::isnan(Factorial(171)));
}

TEST(CalcIRR, PeriodicAndDatedFlows) {
  const std::vector<double> values{-1000, 1100};
  TFormulaValue r = CalcIRR(values, 0.1);
  ASSERT_FALSE(r.IsError());
  EXPECT_NEAR(r.AsNumber(), 0.1, 1e-9);

  // Two years of 365 days: 1210 back to 1000 is 10% a year.
  const std::vector<double> dates{40000, 40730};
  r = CalcIRR(dates, std::vector<double>{-1000, 1210}, 0.5);
  ASSERT_FALSE(r.IsError());
  EXPECT_NEAR(r.AsNumber(), 0.1, 1e-9);

  // Leading zero values are skipped, with their dates: the first non-zero value sets day 0.
  r = CalcIRR(std::vector<double>{7, 100, 465}, std::vector<double>{0, -1000, 1100}, 0.1);
  ASSERT_FALSE(r.IsError());
  EXPECT_NEAR(r.AsNumber(), 0.1, 1e-9);
  r = CalcIRR(std::vector<double>{0, -1000, 1100}, 0.1);
  ASSERT_FALSE(r.IsError());
  EXPECT_NEAR(r.AsNumber(), 0.1, 1e-9);

  // Extra dates are ignored.
  r = CalcIRR(std::vector<double>{0, 365, 9999}, values, 0.1);
  ASSERT_FALSE(r.IsError());
  EXPECT_NEAR(r.AsNumber(), 0.1, 1e-9);
}

TEST(CalcIRR, Failures) {
  EXPECT_EQ(CalcIRR(std::vector<double>{-1000}, 0.1), TFormulaValue(E::ErrNum));
  EXPECT_EQ(CalcIRR(std::vector<double>{}, 0.1), TFormulaValue(E::ErrNum));
  // Fewer dates than values.
  EXPECT_EQ(CalcIRR(std::vector<double>{0}, std::vector<double>{-1000, 1100}, 0.1), TFormulaValue(E::ErrNum));
  // Nothing but zeros: the present value never changes.
  EXPECT_EQ(CalcIRR(std::vector<double>{0, 0, 0}, 0.1), TFormulaValue(E::ErrDiv0));
  // The first step from a guess just above -1 falls to -1 or below.
  EXPECT_EQ(CalcIRR(std::vector<double>{1000, -1100}, -0.999995), TFormulaValue(E::ErrNum));
  // Flows of one sign have no rate.
  EXPECT_TRUE(CalcIRR(std::vector<double>{100, 100}, 0.1).IsError());
}

}  // namespace
}  // namespace tabulon
