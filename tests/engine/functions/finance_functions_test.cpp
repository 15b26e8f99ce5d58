// Depreciation and the annuity functions: their formulas, their checks, and the identities that
// tie PV, FV, PMT, IPMT and PPMT together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/engine/functions/addin_workbook.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates financial formulas as worksheet text and checks them in two ways. Tables compare the
// shown result, at 15 significant digits or as an error name, while the other tests take the
// number itself and compare it with a tolerance. The identity tests write one function's result
// into the text of the next formula, so that step must keep the double unchanged.
class FinanceFunctions : public FunctionTest {
 protected:
  // A result that is not a number records a failure and comes back as NAN, so AsNumber is not
  // called on an error. NAN also fails the near and greater-or-equal checks of the callers.
  double Num(const std::string& formula) {
    const TFormulaValue v = Calc(formula);
    EXPECT_TRUE(v.IsNumber()) << formula << " gave " << Describe(v);
    return v.IsNumber() ? v.AsNumber() : NAN;
  }
  // Seventeen significant digits bring back the same double when the formula is parsed; the 15
  // that Describe prints could lose the last bits and blur the identities.
  static std::string Exact(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
  }
};

TEST_F(FinanceFunctions, Depreciation) {
  // In DB(1000,100,5,...) the rate is 1 - 0.1^(1/5), rounded to 0.369: year 1 gives 369 and year 2
  // gives 631 * 0.369 = 232.839. With 6 months in the first year a sixth period exists for the
  // other half year, and a seventh does not. In DDB a life of 1.5 is shorter than the default
  // factor 2, so period 1 takes everything down to salvage, 900.
  const TCase cases[] = {
      {"=SLN(0,100,5)", "0"},
      {"=SLN(1000,100,0)", "#DIV/0!"},
      {"=SLN(1000,100,-3)", "-300"},
      {"=SYD(1000,100,5,1)", "300"},
      {"=SYD(1000,100,5,6)", "#NUM!"},
      {"=SYD(0,100,5,1)", "0"},
      {"=SYD(1000,-1,5,1)", "#NUM!"},
      {"=DDB(1000,100,5,1)", "400"},
      {"=DDB(1000,100,5,1,0)", "#NUM!"},
      {"=DDB(1000,100,1.5,1)", "900"},
      {"=DDB(1000,100,2,2)", "0"},
      {"=DDB(-1000,100,5,1)", "#NUM!"},
      {"=DDB(1000,100,5,6)", "#NUM!"},
      // A factor below a short life takes the general formula.
      {"=DDB(1000,100,2,1,1)", "500"},
      {"=DDB(1000,100,2,2,1)", "250"},
      {"=DB(1000,100,5,1)", "369"},
      {"=DB(1000,100,5,0.5)", "369"},
      {"=DB(1000,100,5,2)", "232.839"},
      {"=DB(1000,100,5,6)", "#NUM!"},
      {"=DB(1000,100,5,6,6)", "23.8527124587882"},
      {"=DB(1000,100,5,7,6)", "#NUM!"},
      {"=DB(1000,100,5,1,13)", "#NUM!"},
      {"=DB(1000,100,5,1,0)", "#NUM!"},
      {"=DB(0,100,5,1)", "0"},
      {"=DB(1000,100,0.5,1,6)", "249.975"},
      {"=SLN(\"x\",1,1)", "#VALUE!"},
      {"=DDB(1000,100,5,1,#N/A)", "#N/A"},
  };
  EXPECT_CASES(cases);
}

TEST_F(FinanceFunctions, DecliningBalanceStaysAboveSalvageAndZero) {
  double book = 1000;
  for (int period = 1; period <= 10; ++period) {
    // At 30% a period the book value reaches 117.649 after six periods. The full amount for period
    // 7 would be 35.29 and leave 82.35, so no more than 17.649 may be taken.
    const double d = Num("=DDB(1000,100,10," + std::to_string(period) + ",3)");
    EXPECT_GE(d, 0) << period;
    book -= d;
    // The small allowance absorbs rounding from the repeated subtraction.
    EXPECT_GE(book, 100 - 1e-9) << period;
  }
}

// The fixed-rate balance in closed form equals the year-by-year accumulation, and a huge life
// costs no loop.
TEST_F(FinanceFunctions, FixedDecliningBalanceMatchesTheYearlyLoop) {
  for (const int month : {3, 12}) {
    const long double rate = 0.206;  // 1 - 0.1^(1/10) rounded
    long double accumulated = 0;
    // A first year of 3 months pushes the last 9 months into an eleventh year; with 12 months the
    // tenth year is the last.
    for (int year = 1; year <= (month == 12 ? 10 : 11); ++year) {
      long double d = 0;
      if (year == 1) {
        // For month 3 this is 206 * 3 / 12 = 51.5, and year 2 then takes 948.5 * 0.206 = 195.391.
        d = 1000 * rate * month / 12;
      } else if (year <= 10) {
        d = (1000 - accumulated) * rate;
      } else {
        d = (1000 - accumulated) * rate * (12 - month) / 12;
      }
      accumulated += d;
      const double got = Num("=DB(1000,100,10," + std::to_string(year) + "," + std::to_string(month) + ")");
      EXPECT_NEAR(got, static_cast<double>(d), 1e-12 * 1000) << month << " " << year;
    }
  }
  EXPECT_TRUE(Calc("=DB(1000,100,2E9,2E9)").IsNumber());
}

TEST_F(FinanceFunctions, Annuities) {
  // Money received is positive and money paid is negative. With payments at the start of the
  // period (type 1) the first one holds no interest, hence IPMT 0. NPER(0.1,-100,2000) has no
  // answer because the interest of 200 exceeds the payment. With a payment of the same sign as the
  // loan the count turns negative: -ln 2 / ln 1.1 = -7.27.
  const TCase cases[] = {
      {"=PV(0,10,-100)", "1000"},
      {"=PMT(0,0,1000)", "#DIV/0!"},
      {"=FV(0.1,1,0,-100)", "110"},
      {"=IPMT(0.1,1,3,1000)", "-100"},
      {"=IPMT(0.1,1,3,1000,0,1)", "0"},
      {"=IPMT(0.1,0,3,1000)", "#NUM!"},
      {"=IPMT(0.1,4,3,1000)", "#NUM!"},
      {"=PPMT(0.1,1,3,1000)", "-302.114803625378"},
      {"=NPER(-1,-100,1000)", "#NUM!"},
      {"=NPER(0,0,100)", "#DIV/0!"},
      {"=NPER(0,-100,1000)", "10"},
      {"=NPER(0.1,-100,2000)", "#NUM!"},
      {"=NPER(0.1,100,1000)", "-7.27254089734172"},
      {"=RATE(0,-100,1000)", "#NUM!"},
      {"=PV(\"x\",10,-100)", "#VALUE!"},
  };
  EXPECT_CASES(cases);
  // A payment made at the start of a period is worth one period's interest more, so it is smaller
  // by the factor 1.01.
  EXPECT_NEAR(Num("=PMT(0.01,12,1000,0,1)"), Num("=PMT(0.01,12,1000)") / 1.01, 1e-12);
  EXPECT_NEAR(Num("=NPER(0.01,-100,1000)"), 10.5886444594232, 1e-9);
  EXPECT_NEAR(Num("=RATE(12,-100,1000)"), 0.0292285407691337, 1e-9);
}

TEST_F(FinanceFunctions, CashFlows) {
  Put(1, 1, -100);
  // The text inside the column must be skipped without using up a period.
  Put(2, 1, u"note");
  Put(3, 1, 50);
  Put(4, 1, 60);
  Put(1, 2, u"a");
  Put(2, 2, u"b");
  Put(1, 3, TTbnFormulaErrorValue::ErrDiv0);
  // Texts in a range are ignored, so B1:B2 gives 0, while the same texts in an array constant give
  // #VALUE!. NPV discounts even its first value by one period: 110 / 1.1 = 100.
  const TCase cases[] = {
      {"=NPV(0.1,110)", "100"},
      {"=NPV(0.1,B1:B2)", "0"},
      {"=NPV(0.1,{\"a\",\"b\"})", "#VALUE!"},
      {"=NPV(-1,110)", "#DIV/0!"},
      {"=NPV(0.1,C1)", "#DIV/0!"},
      {"=NPV(0,A1:A4,10)", "20"},
      {"=IRR({5})", "#NUM!"},
      {"=IRR({0,0,-100,110})", "0.1"},
      {"=IRR({-100,110},-1)", "#VALUE!"},
      {"=IRR({\"x\"})", "#VALUE!"},
      {"=IRR(C1:C2)", "#DIV/0!"},
      {"=MIRR({100,50,60},0.1,0.12)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
  // The later flows grow to 50 * 1.12 + 60 = 116, and sqrt(116 / 100) - 1 = 0.0770. The same
  // result from A1:A4 shows that the text takes no period.
  EXPECT_NEAR(Num("=MIRR({-100,50,60},0.1,0.12)"), 0.0770329614269008, 1e-12);
  EXPECT_NEAR(Num("=MIRR(A1:A4,0.1,0.12)"), 0.0770329614269008, 1e-12);
  EXPECT_NEAR(Num("=IRR(A1:A4)"), Num("=IRR({-100,50,60})"), 1e-15);
}

// NPV at the rate IRR finds is 0, to 1e-9 of the largest flow.
TEST_F(FinanceFunctions, NetPresentValueAtTheInternalRateIsZero) {
  const char* const flows[] = {"-100,30,40,50", "-1000,0,0,1500", "-50,10,10,10,10,20", "-100,100"};
  for (const std::string f : flows) {
    const double irr = Num("=IRR({" + f + "})");
    // The flows in each list add up to 0 or more, so a rate below 0 would be the wrong root.
    EXPECT_GE(irr, 0) << f;
    const double largest = std::fabs(std::stod(f));
    // NPV discounts the first flow too, which only multiplies the whole sum by 1 / (1 + rate) and
    // leaves its zero where IRR found it.
    EXPECT_NEAR(Num("=NPV(" + Exact(irr) + ",{" + f + "})"), 0, 1e-9 * largest) << f;
  }
}

// The two functions newer files store under their future names.
TEST_F(FinanceFunctions, GrowthOverPeriods) {
  TAddinWorkbook book;
  const TCase cases[] = {
      {"=PDURATION(0.1,100,110)", "1"},
      {"=PDURATION(0,100,110)", "#NUM!"},
      {"=PDURATION(0.1,-1,110)", "#NUM!"},
      {"=RRI(0,1,2)", "#NUM!"},
      {"=RRI(2,0,0)", "0"},
      {"=RRI(2,0,1)", "#NUM!"},
      {"=RRI(2,100,121)", "0.1"},
  };
  // EXPECT_CASES would evaluate in the fixture's own workbook, so the loop is written out to use
  // book.
  for (const TCase& c : cases) EXPECT_EQ(Describe(book.Calc(c.Formula)), c.Expected) << c.Formula;
}

TEST_F(FinanceFunctions, AnnuityIdentities) {
  const char* const loans[] = {"0.05,10,1000,0,0", "0.01,36,-25000,500,1", "0,12,1000,100,0",
                               "-0.02,8,1000,0,1"};
  for (const std::string loan : loans) {
    // loan is rate, nper, pv, fv, type; FV of PMT gives fv back.
    const std::string rate = loan.substr(0, loan.find(','));
    const std::string rest = loan.substr(loan.find(',') + 1);
    const std::string nper = rest.substr(0, rest.find(','));
    const std::string pvFvType = rest.substr(rest.find(',') + 1);
    const std::string pv = pvFvType.substr(0, pvFvType.find(','));
    const std::string fvType = pvFvType.substr(pvFvType.find(',') + 1);
    const std::string fv = fvType.substr(0, fvType.find(','));
    const std::string type = fvType.substr(fvType.find(',') + 1);
    // The loan text is already in PMT's argument order. For "0,12,1000,100,0" the payment is -1100
    // / 12, and FV then gives -(1000 - 1100) = 100 back.
    const double pmt = Num("=PMT(" + loan + ")");
    EXPECT_NEAR(Num("=FV(" + rate + "," + nper + "," + Exact(pmt) + "," + pv + "," + type + ")"),
                std::stod(fv), 1e-6)
        << loan;
    for (int per = 1; per <= std::stoi(nper); ++per) {
      const std::string args =
          rate + "," + std::to_string(per) + "," + nper + "," + pv + "," + fv + "," + type;
      // Interest and principal shift from period to period, but their sum must stay the level
      // payment in each one.
      EXPECT_NEAR(Num("=IPMT(" + args + ")") + Num("=PPMT(" + args + ")"), pmt, 1e-9) << loan << " " << per;
    }
  }
}

}  // namespace
}  // namespace tabulon::testing
