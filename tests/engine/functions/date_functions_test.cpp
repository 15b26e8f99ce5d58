// The date and time functions in the 1900 and the 1904 date systems.
#include <gtest/gtest.h>

#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates date and time formulas given as text and compares the shown result with the expected
// serial, date part or error. A date is a serial day number and a time the fraction of a day, so
// the results of DATE and TIME feed the functions that take them apart. The date system is a
// setting of the workbook, and the same date has another serial once it is switched.
class DateFunctions : public FunctionTest {};

TEST_F(DateFunctions, DatesRollOverAndFollowTheDateSystem) {
  // Parts out of range carry over: month -1 of 2020 is November 2019, and 59 minutes with 60
  // seconds make one hour, 1/24. Year 100 counts from 1900 and gives 2000. A WEEKDAY type of 2.6
  // answers 6 like type 3, not 7 like type 2, so it is rounded and not cut.
  const TCase cases[] = {
      {"=DATE(2020,1,1)", "43831"},
      {"=DATE(100,1,1)", "36526"},
      {"=DATE(2020,13,1)", "44197"},
      {"=DATE(2020,1,0)", "43830"},
      {"=DATE(2020,-1,1)", "43770"},
      {"=DATE(-1,1,1)", "#NUM!"},
      {"=DATE(10000,1,1)", "#NUM!"},
      {"=DATE(1900,3,1)", "61"},
      {"=DAY(43831)", "1"},
      {"=MONTH(43830)", "12"},
      {"=YEAR(43830)", "2019"},
      {"=TIME(0,59,60)", "0.0416666666666667"},
      {"=TIME(25,0,0)", "0.0416666666666667"},
      {"=TIME(0,-1,0)", "#NUM!"},
      {"=HOUR(0.75)", "18"},
      {"=MINUTE(TIME(10,35,20))", "35"},
      {"=SECOND(TIME(10,35,20))", "20"},
      {"=WEEKDAY(DATE(2023,1,1))", "1"},
      {"=WEEKDAY(DATE(2023,1,1),2)", "7"},
      {"=WEEKDAY(DATE(2023,1,1),3)", "6"},
      {"=WEEKDAY(DATE(2023,1,1),2.6)", "6"},
      {"=WEEKDAY(DATE(2023,1,1),4)", "#NUM!"},
      {"=DATEVALUE(\"2020-01-01 12:00\")", "43831"},
      {"=TIMEVALUE(\"2020-01-01 12:00\")", "0.5"},
      {"=DATEVALUE(\"nonsense\")", "#VALUE!"},
      {"=DAYS360(DATE(2021,1,31),DATE(2021,3,1))", "31"},
      {"=DAYS360(DATE(2021,2,28),DATE(2021,3,31))", "30"},
      {"=DAYS360(DATE(2021,2,28),DATE(2021,3,31),TRUE)", "32"},
      {"=DAYS360(\"x\",1)", "#VALUE!"},
      // The 1900 system's own calendar: serial 0 is 1900-01-00 and 60 is 29 February 1900;
      // negative serials are no dates.
      {"=YEAR(0)&\"/\"&MONTH(0)&\"/\"&DAY(0)", "\"1900/1/0\""},
      {"=MONTH(60)&\"/\"&DAY(60)", "\"2/29\""},
      {"=DAY(59)&\"/\"&DAY(61)", "\"28/1\""},
      {"=WEEKDAY(1)", "1"},
      {"=WEEKDAY(0)", "7"},
      {"=WEEKDAY(61)", "5"},
      {"=TEXT(60,\"yyyy-mm-dd\")", "\"1900-02-29\""},
      {"=TEXT(0.5,\"yyyy-mm-dd hh:mm ddd\")", "\"1900-01-00 12:00 Sat\""},
      {"=TEXT(59,\"d mmm dddd\")", "\"28 Feb Tuesday\""},
      {"=MONTH(-10)", "#NUM!"},
      {"=WEEKDAY(-1)", "#NUM!"},
      {"=HOUR(-0.5)", "#NUM!"},
  };
  EXPECT_CASES(cases);
  // The switch comes after the table, whose serials belong to the 1900 system. In the 1904 system
  // a date's serial is 1462 lower: 43831 becomes 42369.
  xls.Dates1904 = true;
  EXPECT_EQ(Show("=DATE(2020,1,1)"), "42369");
  // Under the 1900 system this serial would be the last day of 2015, so the answer shows that
  // reading a date follows the switch too.
  EXPECT_EQ(Show("=YEAR(42369)"), "2020");
}

TEST_F(DateFunctions, DateDifUnits) {
  // From 15 April 2021 to 10 May 2023 there are 24 full months, as the 25th would end on 15 May.
  // "ym" drops the full years and leaves 0; "yd" counts from 15 April to 10 May, 25 days. The case
  // of the unit does not matter.
  const TCase cases[] = {
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"d\")", "755"},
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"m\")", "24"},
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"Y\")", "2"},
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"ym\")", "0"},
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"yd\")", "25"},
      {"=DATEDIF(DATE(2021,4,15),DATE(2023,5,10),\"MD\")", "25"},
      {"=DATEDIF(DATE(2021,12,20),DATE(2022,1,10),\"md\")", "21"},
      {"=DATEDIF(DATE(2021,2,10),DATE(2021,3,31),\"md\")", "#NUM!"},
      {"=DATEDIF(DATE(2023,1,1),DATE(2021,1,1),\"d\")", "#NUM!"},
      {"=DATEDIF(1,2,\"w\")", "#NUM!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(DateFunctions, NowAndTodayAreReadAtEveryEvaluation) {
  const double now = Calc("=NOW()").AsNumber();
  const double today = Calc("=TODAY()").AsNumber();
  EXPECT_GT(now, 40000);
  // TODAY has no time part, while NOW on the same day adds the fraction passed: 45000 against
  // 45000.75 at 18:00.
  EXPECT_EQ(today, std::floor(today));
  EXPECT_LE(today, now);
}

}  // namespace
}  // namespace tabulon::testing
