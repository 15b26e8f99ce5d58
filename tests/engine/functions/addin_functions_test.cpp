// The analysis add-ins called from formula text on a small workbook: the registry, the edge cases
// of each family, and the argument rules they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/formula_messages.h"
#include "engine/core/tbn_date_time.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/tokens_to_biff8.h"
#include "platform/rtl/random.h"
#include "tests/engine/functions/addin_workbook.h"

namespace tabulon::testing {
namespace {

std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// A result as text: numbers to 12 significant digits, dates as their serial numbers, texts quoted.
std::string Show(const TFormulaValue& value, bool dates1904 = false) {
  const TSingleFormulaValue v = value.ToSingleValue();
  char buffer[40];
  if (v.IsError()) return Utf8(std::u16string(TFormulaMessages::ErrString(v.AsError())));
  if (v.IsBoolean()) return v.AsBoolean() ? "TRUE" : "FALSE";
  if (v.IsString()) return "\"" + Utf8(v.AsString()) + "\"";
  double number = 0;
  if (v.IsDateTime()) {
    if (!TTbnDateTime::TryToOADate(dates1904, v.AsDateTime(), number)) return "bad date";
  } else if (v.IsNumber()) {
    number = v.AsNumber();
  } else {
    return "kind " + std::to_string(static_cast<int>(v.Kind));
  }
  std::snprintf(buffer, sizeof buffer, "%.12g", number);
  return buffer;
}

class AddinFunctions : public ::testing::Test {
 protected:
  AddinFunctions() {
    // Rows 1 to 30 of sheet 1 are in use; J1:J3 stay empty inside them.
    xls.Set("Z30", 1);
    xls.Set("K1", u"x");
    xls.Set("K2", 5);
    xls.Set("L1", 44204);  // Friday 8 January 2021
    xls.Set("L2", 1);
    xls.Set("L3", TTbnFormulaErrorValue::ErrDiv0);
    xls.Set("M1", std::numeric_limits<double>::quiet_NaN());  // as a binary file may store it
    xls.Set("M2", std::numeric_limits<double>::infinity());
    xls.Set("A1", 9);
    xls.Set(2, 1, 1, 6);     // Sheet2!A1
    xls.Set(2, 3, 2, u"x");  // Sheet2!B3: rows 1 to 3 of Sheet2 in use
  }
  std::string Run(const std::string& text) { return Show(xls.Calc(text), xls.Dates1904); }

  struct TCase {
    const char* Formula;
    const char* Expected;
  };
  // Numbers agree to 1e-9, relative to the larger where above 1.
  void Check(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      const std::string result = Run(c.Formula);
      char* end1 = nullptr;
      char* end2 = nullptr;
      const double got = std::strtod(result.c_str(), &end1);
      const double want = std::strtod(c.Expected, &end2);
      if (*end1 == 0 && *end2 == 0 && end1 != result.c_str() && end2 != c.Expected)
        EXPECT_NEAR(got, want, 1e-9 * std::fmax(1.0, std::fabs(want))) << c.Formula;
      else
        EXPECT_EQ(result, c.Expected) << c.Formula;
    }
  }

  TAddinWorkbook xls;
};

TEST_F(AddinFunctions, TheRegistryHoldsTheAddinsByShownAndInternalName) {
  const char* names[] = {"DURATION",
                         "MDURATION",
                         "EDATE",
                         "COUPDAYBS",
                         "COUPDAYS",
                         "COUPDAYSNC",
                         "COUPNCD",
                         "COUPNUM",
                         "COUPPCD",
                         "YEARFRAC",
                         "BIN2DEC",
                         "BIN2OCT",
                         "BIN2HEX",
                         "DEC2BIN",
                         "DEC2OCT",
                         "DEC2HEX",
                         "OCT2BIN",
                         "OCT2DEC",
                         "OCT2HEX",
                         "HEX2BIN",
                         "HEX2DEC",
                         "HEX2OCT",
                         "ISODD",
                         "ISEVEN",
                         "DELTA",
                         "DOLLARDE",
                         "DOLLARFR",
                         "EFFECT",
                         "EOMONTH",
                         "FACTDOUBLE",
                         "GCD",
                         "GESTEP",
                         "LCM",
                         "MROUND",
                         "MULTINOMIAL",
                         "NETWORKDAYS",
                         "NETWORKDAYS.INTL",
                         "WORKDAY",
                         "WORKDAY.INTL",
                         "NOMINAL",
                         "QUOTIENT",
                         "RANDBETWEEN",
                         "SERIESSUM",
                         "SQRTPI",
                         "WEEKNUM",
                         "CONVERT",
                         "XIRR",
                         "XNPV"};
  ASSERT_EQ(std::size(names), 48u);
  TCustomFormulaList& list = TAddinWorkbook::BuiltIn();
  for (const char* name : names) {
    const std::u16string shown = rtl::Utf8ToUtf16(name);
    TUserDefinedFunctionContainer* c = list.GetValueFromDisplayName(shown);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->Function->Name, shown);
    const bool intl = shown.ends_with(u".INTL");
    EXPECT_EQ(c->Function->InternalName, intl ? u"_xlfn." + shown : shown);
    EXPECT_EQ(c->Location,
              intl ? TUserDefinedFunctionLocation::Internal : TUserDefinedFunctionLocation::External);
    EXPECT_EQ(list.GetValue(c->Function->InternalName), c);
  }
  // The internal name of an international variant is not a shown name.
  EXPECT_EQ(list.GetValueFromDisplayName(u"_xlfn.NETWORKDAYS.INTL"), nullptr);
  EXPECT_EQ(list.GetValue(u"NETWORKDAYS.INTL"), nullptr);
}

TEST_F(AddinFunctions, AddinCallsAreStoredByKindAndPrintAsTyped) {
  auto external = xls.Parse(u"=EDATE(A1,1)");
  auto internal = xls.Parse(u"=NETWORKDAYS.INTL(A1,B1)");
  EXPECT_EQ(Utf8(xls.Print(*external)), "=EDATE(A1,1)");
  // EDATE is an external name of the add-in entry; the international variant an internal name.
  ASSERT_EQ(xls.Entries.size(), 1u);
  EXPECT_TRUE(xls.Entries[0].Addin);
  EXPECT_EQ(xls.Entries[0].Names, std::vector<std::u16string>{u"EDATE"});
  ASSERT_EQ(xls.Names.size(), 1u);
  EXPECT_EQ(Utf8(xls.Names[0].Text), "_xlfn.NETWORKDAYS.INTL");
  EXPECT_EQ(Utf8(xls.Print(*internal)), "=NETWORKDAYS.INTL(A1,B1)");
  // Open XML text carries the internal name and reads back to the same call.
  TFormulaTextOptions xlsx;
  xlsx.ForXlsx = true;
  xlsx.OmitEqualSign = true;
  const std::u16string stored = TFormulaConvertInternalToText::AsString(*internal, 0, 7, &xls, xlsx);
  EXPECT_EQ(Utf8(stored), "_xlfn.NETWORKDAYS.INTL(A1,B1)");
  auto read = ParseFormulaText(&xls, 1, u"=" + stored, true, 0, 7);
  EXPECT_EQ(Utf8(xls.Print(*read)), "=NETWORKDAYS.INTL(A1,B1)");
  EXPECT_EQ(xls.Names.size(), 1u);
}

// The binary format stores EDATE through an external name of the add-in entry and
// NETWORKDAYS.INTL through the internal "_xlfn." defined name; both read back as typed.
TEST_F(AddinFunctions, AddinCallsSurviveTheBinaryFormulaBytes) {
  const auto roundTrip = [&](const std::u16string& text, std::vector<std::uint8_t>& bytes) {
    auto list = xls.Parse(text);
    std::int32_t len = 0;
    TFormulaConvertInternalToBiff8::GetTokenData(&xls, *list, TFormulaType::Normal, bytes, len);
    auto reader = TFormulaConvertBiff8ToInternal::Create();
    auto read = reader.ParseRPN(&xls, 0, 7, bytes, 0, len, false, &xls.Cache);
    return Utf8(xls.Print(*read));
  };
  std::vector<std::uint8_t> external;
  EXPECT_EQ(roundTrip(u"=EDATE(A1, 1)", external), "=EDATE(A1, 1)");
  std::vector<std::uint8_t> internal;
  EXPECT_EQ(roundTrip(u"=NETWORKDAYS.INTL(A1, B1)", internal), "=NETWORKDAYS.INTL(A1, B1)");
  ASSERT_GE(external.size(), 4u);
  ASSERT_GE(internal.size(), 4u);
  // The first token names the function: an external name (ptgNameX), an internal name (ptgName).
  EXPECT_EQ(external[0] & 0x1F, 0x19);
  EXPECT_EQ(internal[0] & 0x1F, 0x03);
  // Both end in a call of the user-defined slot (255) with the name as one more argument.
  const std::vector<std::uint8_t> call3{0x03, 0xFF, 0x00};
  EXPECT_TRUE(std::equal(call3.begin(), call3.end(), external.end() - 3)) << external.size();
  EXPECT_TRUE(std::equal(call3.begin(), call3.end(), internal.end() - 3)) << internal.size();
  EXPECT_EQ(Utf8(xls.Names[0].Text), "_xlfn.NETWORKDAYS.INTL");
  EXPECT_EQ(xls.Entries[0].Names, std::vector<std::u16string>{u"EDATE"});
}

TEST_F(AddinFunctions, AWorkbooksOwnFunctionDoesNotReplaceAnAddin) {
  struct TOwnIsOdd : TUserDefinedFunction {
    TOwnIsOdd() : TUserDefinedFunction(u"ISODD") {}
    TFormulaValue Evaluate(const TUdfEventArgs&, std::span<const TFormulaValue>) override {
      return TFormulaValue(u"own");
    }
  };
  xls.Own.Add(std::make_unique<TUserDefinedFunctionContainer>(TUserDefinedFunctionLocation::External,
                                                              std::make_unique<TOwnIsOdd>()));
  EXPECT_EQ(Run("=ISODD(3)"), "TRUE");
}

TEST_F(AddinFunctions, ArgumentRules) {
  Check({
      // An error argument comes first, also before the minimum count of optional arguments.
      {"=YEARFRAC(1/0)", "#DIV/0!"},
      {"=COUPNCD(1,#N/A)", "#N/A"},
      {"=NETWORKDAYS(1,2,#REF!,4,5)", "#REF!"},
      // A one-cell reference reads its cell; a larger one is #VALUE!; texts convert.
      {"=ISODD(L2)", "TRUE"},
      {"=ISODD(L1:L2)", "#VALUE!"},
      {"=ISODD(\"3\")", "TRUE"},
      {"=ISODD(\"three\")", "#VALUE!"},
      {"=ISODD(TRUE)", "TRUE"},
      {"=ISODD(L3)", "#DIV/0!"},
      // Dates: negative numbers are refused.
      {"=EDATE(-1,1)", "#VALUE!"},
      {"=EDATE(L1,1)", "44235"},
      // Serial 0 is a date of the 1900 system, the day before serial 1.
      {"=EDATE(0,0)", "0"},
      {"=EDATE(59,0)", "59"},
      // Lists: an error cell ends the walk with its error, a text cell with #VALUE!.
      {"=GCD(L1:L3)", "#DIV/0!"},
      {"=GCD(K1:K2)", "#VALUE!"},
      {"=GCD({4,\"a\"})", "#VALUE!"},
      {"=GCD({4,#NUM!})", "#NUM!"},
      // Empty cells of a range inside the used rows count as zeros.
      {"=GCD(J1:J3,6)", "6"},
      {"=LCM(J1:J3,6)", "0"},
      // Numbers that are not finite are #NUM!, read alone or in a range.
      {"=GCD(M1)", "#NUM!"},
      {"=GCD(4,M1:M2)", "#NUM!"},
      {"=MULTINOMIAL(M2)", "#NUM!"},
      {"=WEEKNUM(1,M1)", "#NUM!"},
      {"=EDATE(1,M1)", "#NUM!"},
      {"=DEC2BIN(1,M1)", "#NUM!"},
      {"=RANDBETWEEN(-1E308,1E308)", "#NUM!"},
      // A range over sheets is walked sheet by sheet, each to its own last used row.
      {"=GCD(Sheet1:Sheet2!A1)", "3"},
      {"=GCD(Sheet1:Sheet2!A1:A2)", "3"},
      {"=LCM(Sheet1:Sheet2!A1:A3)", "0"},
      // Rows below the last used row are not walked.
      {"=SERIESSUM(1,1,1,J40:J41)", "#N/A"},
  });
}

TEST_F(AddinFunctions, DayCountsAndYearFractions) {
  Check({
      // US 30/360: 31 Jan to 31 Mar 2019, 28 Feb to 31 Mar 2019, 28 Feb 2021 to 28 Feb 2022.
      {"=YEARFRAC(43496,43555)*360", "60"},
      {"=YEARFRAC(43524,43555)*360", "31"},
      {"=YEARFRAC(44255,44620)*360", "360"},
      // European 30/360 turns the 31st into the 30th; a basis of 4.9 reads as 4.
      {"=YEARFRAC(43524,43555,4.9)*360", "32"},
      {"=YEARFRAC(43524,43555,-0.5)", "#NUM!"},
      {"=YEARFRAC(43524,43555,5)", "#NUM!"},
      {"=YEARFRAC(43524,43555,2)*360", "31"},
      {"=YEARFRAC(43524,43555,3)*365", "31"},
      // Equal dates are 0 before the basis is read; reversed dates give the same fraction.
      {"=YEARFRAC(43524,43524,7)", "0"},
      {"=YEARFRAC(43555,43524)*360", "31"},
      {"=YEARFRAC(1)", "#N/A"},
      // Actual/actual: within a year holding 29 February the year has 366 days.
      {"=YEARFRAC(43525,43890,1)*366", "365"},
      {"=YEARFRAC(43831,44197,1)", "1"},
      {"=YEARFRAC(40179,46388,1)*((46753-40179)/18)", "6209"},
  });
}

TEST_F(AddinFunctions, CouponDatesAndPeriods) {
  Check({
      {"=COUPNCD(40568,40862,2)", "40678"},  // 25 Jan 2011 to 15 Nov 2011: 15 May 2011
      {"=COUPPCD(40568,40862,2)", "40497"},  // 15 Nov 2010
      {"=COUPNUM(40568,40862,2)", "2"},
      {"=COUPNCD(40553,40693,4)", "40602"},  // maturity 30 May: 28 Feb 2011, clamped
      {"=COUPPCD(40553,40693,4)", "40512"},  // 30 Nov 2010: the maturity's day restored
      {"=COUPNCD(40568,40786,2)", "40602"},  // maturity 31 Aug: every coupon at a month's end
      {"=COUPPCD(40568,40786,2)", "40421"},
      {"=COUPNCD(40568,40862,1.5)", "40862"},
      {"=COUPNCD(40568,40862,3)", "#NUM!"},
      {"=COUPNCD(40862,40568,2)", "#NUM!"},
      {"=COUPNCD(40568,40862)", "#N/A"},
      {"=COUPDAYS(40568,40862,2,1)", "181"},
      {"=COUPDAYS(40568,40862,2,3)", "182.5"},
      {"=COUPDAYS(40568,40862,2)", "180"},
      {"=COUPDAYBS(40568,40862,2)", "70"},
      {"=COUPDAYSNC(40568,40862,2)", "110"},
      {"=COUPDAYSNC(40568,40862,2,1)", "110"},
      {"=COUPDAYBS(40568,40862,2,1)", "71"},
      // Duration: finite at a yield of 0, refused below; the modified form divides by 1 + y/f.
      {"=DURATION(40568,40862,0.08,0,2)>0", "TRUE"},
      {"=DURATION(40568,40862,0.08,-0.01,2)", "#NUM!"},
      {"=DURATION(40568,40862,-0.08,0.09,2)", "#NUM!"},
      {"=DURATION(40568,40862,0.08,0.09)", "#N/A"},
      {"=MDURATION(40568,40862,0.08,0.09,2)*(1+0.09/2)-DURATION(40568,40862,0.08,0.09,2)", "0"},
  });
}

TEST_F(AddinFunctions, NumberBases) {
  Check({
      {"=BIN2DEC(\"1111111111\")", "-1"},
      {"=BIN2DEC(1000000000)", "-512"},
      {"=BIN2DEC(\"0111111111\")", "511"},
      {"=BIN2DEC(\"11111111111\")", "#NUM!"},
      {"=BIN2DEC(102)", "#NUM!"},
      {"=BIN2DEC(\"\")", "0"},
      {"=BIN2DEC(1,1)", "#VALUE!"},
      {"=DEC2BIN(1,1,1)", "#VALUE!"},
      {"=DEC2BIN(511)", "\"111111111\""},
      {"=DEC2BIN(512)", "#NUM!"},
      {"=DEC2BIN(-513)", "#NUM!"},
      {"=DEC2BIN(-512)", "\"1000000000\""},
      {"=DEC2BIN(-1,3)", "\"1111111111\""},
      {"=DEC2BIN(9,3)", "#NUM!"},
      {"=DEC2BIN(9,6)", "\"001001\""},
      {"=DEC2BIN(9,0)", "#NUM!"},
      {"=DEC2BIN(9,11)", "#NUM!"},
      {"=DEC2BIN(9,0.5)", "#NUM!"},
      {"=DEC2BIN(2.9)", "\"10\""},
      {"=DEC2BIN(-0.5)", "\"0\""},
      {"=DEC2HEX(-1)", "\"FFFFFFFFFF\""},
      {"=DEC2OCT(64,4)", "\"0100\""},
      {"=HEX2DEC(\"FFFFFFFFFF\")", "-1"},
      {"=HEX2DEC(\"7FFFFFFFFF\")", "549755813887"},
      {"=HEX2DEC(\"ff\")", "255"},
      {"=OCT2DEC(\"7777777770\")", "-8"},
      {"=HEX2BIN(\"1FF\")", "\"111111111\""},
      {"=HEX2BIN(\"200\")", "#NUM!"},
      {"=HEX2BIN(\"FFFFFFFE00\")", "\"1000000000\""},
      {"=HEX2BIN(\"FFFFFFFDFF\")", "#NUM!"},
      {"=HEX2BIN(\"G\")", "#NUM!"},
      {"=BIN2HEX(\"1111111111\")", "\"FFFFFFFFFF\""},
      {"=BIN2HEX(\"\")", "\"0\""},
      {"=OCT2HEX(\"7777777777\")", "\"FFFFFFFFFF\""},
      {"=HEX2OCT(\"FFFFFFFFFF\")", "\"7777777777\""},
      {"=OCT2BIN(\"17\",6)", "\"001111\""},
  });
}

TEST_F(AddinFunctions, WorkingDaysWeeksAndMonths) {
  // 4 January 2021 is a Monday (44200); 8 January the Friday (44204).
  Check({
      {"=NETWORKDAYS(44200,44204)", "5"},
      {"=NETWORKDAYS(44204,44200)", "-5"},
      {"=NETWORKDAYS(44205,44206)", "0"},
      {"=NETWORKDAYS(44200,44204,44205)", "5"},
      {"=NETWORKDAYS(44200,44204,{44201,44201})", "4"},
      {"=NETWORKDAYS(44200,44204,44210)", "5"},
      {"=NETWORKDAYS(44200,44204,44201,44202)", "3"},
      {"=NETWORKDAYS(44200,44204,-1)", "#NUM!"},
      {"=NETWORKDAYS(44200,44204,K1)", "#VALUE!"},
      {"=NETWORKDAYS(44200)", "#N/A"},
      {"=NETWORKDAYS(44200,44204,1,2,3)", "#N/A"},
      {"=NETWORKDAYS.INTL(44200,44204,\"0000011\")", "5"},
      {"=NETWORKDAYS.INTL(44200,44204,\"1111111\")", "0"},
      {"=NETWORKDAYS.INTL(44200,44204,\"000001\")", "#VALUE!"},
      {"=NETWORKDAYS.INTL(44200,44204,\"0000021\")", "#VALUE!"},
      {"=NETWORKDAYS.INTL(44200,44206,11)", "6"},
      {"=NETWORKDAYS.INTL(44200,44206,7)", "5"},
      {"=NETWORKDAYS.INTL(44200,44204,8)", "#NUM!"},
      {"=NETWORKDAYS.INTL(44200,44204,J1)", "#NUM!"},
      {"=NETWORKDAYS.INTL(44200,44204,TRUE)", "#VALUE!"},
      {"=NETWORKDAYS.INTL(44200,44204,1,44201)", "4"},
      {"=WORKDAY(44204,1)", "44207"},
      {"=WORKDAY(44207,-1)", "44204"},
      {"=WORKDAY(44205,0)", "44205"},
      {"=WORKDAY(44204,1,44207)", "44208"},
      {"=WORKDAY(44200,4,44201)", "44207"},
      {"=WORKDAY(44200,10)", "44214"},
      {"=WORKDAY.INTL(44200,1,\"1111111\")", "#VALUE!"},
      {"=WORKDAY.INTL(44204,1,7)", "44206"},
      // Beyond the calendar, however the weekends fall.
      {"=WORKDAY(44200,3000000)", "#NUM!"},
      {"=WORKDAY(44200,-1E15)", "#NUM!"},
      {"=WEEKNUM(44197)", "1"},
      {"=WEEKNUM(44197,2)", "1"},
      {"=WEEKNUM(44197,11)", "1"},
      {"=WEEKNUM(44197,12)", "1"},
      {"=WEEKNUM(44197,13)", "1"},
      {"=WEEKNUM(44197,14)", "1"},
      {"=WEEKNUM(44197,15)", "1"},
      {"=WEEKNUM(44197,16)", "1"},
      {"=WEEKNUM(44197,17)", "1"},
      {"=WEEKNUM(44562,21)", "52"},  // Saturday 1 January 2022
      {"=WEEKNUM(44197,21)", "53"},
      {"=WEEKNUM(44200,21)", "1"},
      {"=WEEKNUM(44199)", "2"},
      {"=WEEKNUM(44199,2)", "1"},
      {"=WEEKNUM(44199,1.9)", "2"},
      {"=WEEKNUM(44197,3)", "#NUM!"},
      {"=WEEKNUM(44197,22)", "#NUM!"},
      {"=WEEKNUM(44197,0)", "#NUM!"},
      {"=WEEKNUM()", "#VALUE!"},
      {"=EDATE(40574,1)", "40602"},
      {"=EDATE(40568,2.5)", "40627"},
      {"=EDATE(40568,3.5)", "40688"},
      {"=EDATE(40568,1,1)", "#VALUE!"},
      {"=EDATE(40568,1E6)", "#VALUE!"},
      {"=EOMONTH(40568,2.9)", "40633"},
      {"=EOMONTH(40568,-0.5)", "40574"},
      {"=EOMONTH(40568,-1E6)", "#NUM!"},
  });
}

TEST_F(AddinFunctions, ArithmeticAndRates) {
  Check({
      {"=ISODD(-3)", "TRUE"},
      {"=ISODD(2.9)", "FALSE"},
      {"=ISEVEN(-2.5)", "TRUE"},
      {"=ISEVEN(0)", "TRUE"},
      {"=ISEVEN(1,2)", "#VALUE!"},
      {"=DELTA(5)", "0"},
      {"=DELTA(0)", "1"},
      {"=DELTA(2,2)", "1"},
      {"=DELTA()", "#VALUE!"},
      {"=DELTA(1,1,1)", "#VALUE!"},
      {"=GESTEP(0)", "1"},
      {"=GESTEP(-1)", "0"},
      {"=GESTEP(3,3)", "1"},
      {"=DOLLARDE(1.02,16)", "1.125"},
      {"=DOLLARFR(1.125,16)", "1.02"},
      {"=DOLLARDE(1.1,32)", "1.3125"},
      {"=DOLLARDE(-1.02,16)", "-1.125"},
      {"=DOLLARDE(1.02,0.5)", "#DIV/0!"},
      {"=DOLLARDE(1.02,-1)", "#NUM!"},
      {"=EFFECT(0.0525,4)", "0.0535426673708"},
      {"=EFFECT(0.1,0.5)", "#NUM!"},
      {"=EFFECT(0,4)", "#NUM!"},
      {"=NOMINAL(0.1,1)", "0.1"},
      {"=NOMINAL(0.0535426673708,4)", "0.0525"},
      {"=FACTDOUBLE(6)", "48"},
      {"=FACTDOUBLE(7)", "105"},
      {"=FACTDOUBLE(0)", "1"},
      {"=FACTDOUBLE(-1)", "1"},
      {"=FACTDOUBLE(-2)", "#NUM!"},
      {"=FACTDOUBLE(300.9)", "8.15441406938e+307"},
      {"=FACTDOUBLE(301)", "#NUM!"},
      {"=GCD(24,36)", "12"},
      {"=GCD(5.9,10)", "5"},
      {"=GCD(0,5)", "5"},
      {"=GCD(0,0)", "0"},
      {"=GCD(-1,4)", "#NUM!"},
      {"=GCD(-1,K1)", "#VALUE!"},
      {"=GCD()", "#N/A"},
      {"=LCM(4,6)", "12"},
      {"=LCM(0,5)", "0"},
      {"=LCM(4,6,10)", "60"},
      {"=MROUND(10,3)", "9"},
      {"=MROUND(-10,-3)", "-9"},
      {"=MROUND(2.5,1)", "3"},
      {"=MROUND(7.5,3)", "9"},
      {"=MROUND(5,-2)", "#NUM!"},
      {"=MROUND(0,-2)", "0"},
      {"=MROUND(5,0)", "0"},
      {"=MULTINOMIAL(2,3,4)", "1260"},
      {"=MULTINOMIAL(171)", "#NUM!"},
      {"=MULTINOMIAL(100,100)", "#NUM!"},
      {"=MULTINOMIAL(171,K1)", "#VALUE!"},
      {"=QUOTIENT(-5,2)", "-2"},
      {"=QUOTIENT(5,0)", "#DIV/0!"},
      {"=RANDBETWEEN(4,4)", "4"},
      {"=RANDBETWEEN(5,4)", "#NUM!"},
      {"=SERIESSUM(2,1,2,{1,1})", "10"},
      {"=SERIESSUM(-2,0.5,1,{1})", "0"},
      {"=SERIESSUM(\"x\",1,2,K1:K2)", "#VALUE!"},
      {"=SQRTPI(1)", "1.7724538509055"},
      {"=SQRTPI(-1)", "#NUM!"},
      // Results that overflow are #NUM!; a running LCM past 2^63 still ends.
      {"=EFFECT(1E300,2)", "#NUM!"},
      {"=QUOTIENT(1E308,1E-308)", "#NUM!"},
      {"=SERIESSUM(10,300,10,{1,1})", "#NUM!"},
      {"=LCM(2^52,2^52-1,2^52-3)", "9.13438523332e+46"},
  });
}

TEST_F(AddinFunctions, RandBetweenDrawsWholeNumbersWithBothBounds) {
  rtl::SetRandSeed(0);
  EXPECT_EQ(Run("=RANDBETWEEN(1.9,3.9)"), "1");
  EXPECT_EQ(Run("=RANDBETWEEN(1.9,3.9)"), "1");
  EXPECT_EQ(Run("=RANDBETWEEN(1.9,3.9)"), "3");
  bool seen[3] = {};
  for (int i = 0; i < 200; ++i) {
    const std::string r = Run("=RANDBETWEEN(-1,1)");
    ASSERT_TRUE(r == "-1" || r == "0" || r == "1") << r;
    seen[std::stoi(r) + 1] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(AddinFunctions, Convert) {
  Check({
      {"=CONVERT(100,\"C\",\"F\")", "212"},
      {"=CONVERT(212,\"F\",\"C\")", "100"},
      {"=CONVERT(0,\"K\",\"C\")", "-273.15"},
      {"=CONVERT(2.5,\"ft\",\"ft\")", "2.5"},
      {"=CONVERT(1,\"ft\",\"m\")", "0.3048"},
      {"=CONVERT(1,\"lbm\",\"kg\")", "0.45359237"},
      {"=CONVERT(1,\"gal\",\"l\")", "3.785411784"},
      {"=CONVERT(1,\"km\",\"m\")", "1000"},
      // A one-character unit is never a prefix alone: "m" is metres, "u" atomic mass units.
      {"=CONVERT(1,\"m\",\"km\")", "0.001"},
      {"=CONVERT(1,\"u\",\"g\")", "1.6605390666e-24"},
      // Prefix letters are case-sensitive.
      {"=CONVERT(1,\"Mg\",\"g\")", "1000000"},
      {"=CONVERT(1,\"mg\",\"g\")", "0.001"},
      // Different categories: #N/A, also when the to-unit is in a later category.
      {"=CONVERT(1,\"m\",\"sec\")", "#N/A"},
      {"=CONVERT(1,\"m\",\"gal\")", "#N/A"},
      {"=CONVERT(1,\"xyz\",\"m\")", "#N/A"},
      {"=CONVERT(1,\"ft\",\"kft\")", "#N/A"},
      // Both prefixes scale the number before the temperature offsets.
      {"=CONVERT(1,\"kK\",\"C\")", "726.85"},
      {"=CONVERT(1,\"m\")", "#VALUE!"},
      {"=CONVERT(1E300,\"Em\",\"m\")", "#NUM!"},
      {"=CONVERT(K1,\"m\",\"m\")", "#VALUE!"},
  });
}

TEST_F(AddinFunctions, DatedCashFlows) {
  Check({
      {"=XNPV(0.1,{-1000,1100},{0,365})", "0"},
      {"=XNPV(0,{-1000,1100},{0,365})", "#NUM!"},
      {"=XNPV(-0.1,{-1000,1100},{0,365})", "#NUM!"},
      {"=XNPV(0.1,{-1000,1100},{0.9,365.9})", "0"},
      {"=XNPV(0.1,{-1000,1100},{0,365,700})", "#NUM!"},
      {"=XNPV(0.1,{0,-1000,1100},{500,0,365})", "0"},
      {"=XNPV(0.1,{-1000,1100},{365,0})", "#NUM!"},
      {"=XNPV(0.1,{0,0},{0,1})", "0"},
      {"=XNPV(0.1,K1:K2,{0,365})", "#VALUE!"},
      {"=XIRR({-1000,1100},{0,365})", "0.1"},
      {"=XIRR({-1000,1100},{0,365},0.5)", "0.1"},
      {"=XIRR({0,-1000,1100},{9,0,365})", "0.1"},
      {"=XIRR({-1000,1100},{0,365,900})", "0.1"},
      {"=XIRR({-1000},{0})", "#NUM!"},
      {"=XIRR({-1000,1100},{0})", "#NUM!"},
      {"=XIRR({-1000,1100},{0,365},0.1,1)", "#VALUE!"},
      {"=XIRR({-1000,1100})", "#VALUE!"},
      {"=XIRR(K1:K2,{0,365})", "#VALUE!"},
  });
}

TEST_F(AddinFunctions, DatesFollowTheWorkbooksDateSystem) {
  xls.Dates1904 = true;
  // Serial 0 is 1 January 1904: one month on is serial 31.
  EXPECT_EQ(Run("=EDATE(0,1)"), "31");
  EXPECT_EQ(Run("=EOMONTH(0,0)"), "30");
  EXPECT_EQ(Run("=COUPNCD(0,366,1)"), "366");
}

}  // namespace
}  // namespace tabulon::testing
