// MEDIAN, MODE, LARGE, SMALL, PERCENTILE and QUARTILE: which values are collected, ties, the
// bounds of k, p and the quartile, and array forms of k and p.
#include <gtest/gtest.h>

#include <vector>

#include "engine/functions/statistics_order.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Evaluates order-statistic formulas against a small sheet and compares each described result with
// an expected text. The constructor fills columns A and B anew for each test, and tests that need
// other data add it in columns C and D of their own fixture object, so nothing carries over.
// Column C must stay empty in the constructor, because the MEDIAN and SMALL cases read it as a
// range without numbers. Array results are taken apart element by element, and the exclusive
// percentiles bypass formulas and call the calculation directly.
class StatisticsOrder : public FunctionTest {
 protected:
  StatisticsOrder() {
    // A1:A6 4, 1, TRUE, "7", 3, 3; B1:B3 2, #DIV/0!, 5.
    Put(1, 1, 4.0);
    Put(2, 1, 1.0);
    Put(3, 1, true);
    Put(4, 1, TCellValue(u"7"));
    Put(5, 1, 3.0);
    Put(6, 1, 3.0);
    Put(1, 2, 2.0);
    Put(2, 2, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
    Put(3, 2, 5.0);
  }
};

// A logical counts when typed as an argument, but not when it comes from a cell or an array. A1:A6
// therefore gives 1, 3, 3, 4 with median 3; the extra array adds only 10 and 11, so the middle
// pair is 3 and 4 and the result 3.5. A tie in MODE goes to the smallest value, not the first met:
// 3,3,1,2,2 gives 2.
TEST_F(StatisticsOrder, MedianAndMode) {
  const TCase cases[] = {
      {"=MEDIAN(1,2,3,4)", "2.5"},    {"=MEDIAN(3,1,2)", "2"},
      {"=MEDIAN(\"a\")", "#NUM!"},    {"=MEDIAN(1,TRUE)", "1"},
      {"=MEDIAN(A1:A6)", "3"},        {"=MEDIAN(A1:A6,{10,11,\"x\",TRUE})", "3.5"},
      {"=MEDIAN(B1:B3)", "#DIV/0!"},  {"=MEDIAN({1,#N/A})", "#N/A"},
      {"=MEDIAN(C1:C9)", "#NUM!"},    {"=MEDIAN(A1:A1048576)", "3"},
      {"=MODE(1,2,2,3,3)", "2"},      {"=MODE(3,3,1,2,2)", "2"},
      {"=MODE(1,2,3)", "#N/A"},       {"=MODE(5)", "#N/A"},
      {"=MODE(A1:A6,1)", "1"},        {"=MODE(A1:A6)", "3"},
      {"=MODE(\"a\")", "#NUM!"},      {"=MEDIAN(TRUE,2)", "1.5"},
      {"=MEDIAN(FALSE,4,TRUE)", "1"},
  };
  EXPECT_CASES(cases);
}

// k is cut to a whole number, so 2.9 reads as 2, and it must lie between 1 and the count of
// numbers. A1:A6 holds four, so k = 4 gives 1 and k = 5 gives #NUM!.
TEST_F(StatisticsOrder, LargeAndSmall) {
  const TCase cases[] = {
      {"=LARGE({1,2,3},1)", "3"},
      {"=LARGE({1,2,3},4)", "#NUM!"},
      {"=LARGE({1,2,3},2.9)", "2"},
      {"=LARGE({1,2,3},0)", "#NUM!"},
      {"=LARGE({1,2,3},\"x\")", "#VALUE!"},
      {"=LARGE({1,2,3},1/0)", "#DIV/0!"},
      {"=LARGE(5,1)", "5"},
      {"=LARGE(5,2)", "#NUM!"},
      {"=LARGE(\"6\",1)", "6"},
      {"=LARGE(\"x\",1)", "#VALUE!"},
      {"=LARGE(TRUE,1)", "1"},
      {"=SMALL(FALSE,1)", "0"},
      {"=LARGE(#N/A,1)", "#N/A"},
      {"=LARGE({3,3,1},2)", "3"},
      {"=SMALL({3,3,1},2)", "3"},
      {"=SMALL({3,3,1},3)", "3"},
      {"=LARGE(A1:A6,2)", "3"},
      {"=LARGE(A1:A6,4)", "1"},
      {"=LARGE(A1:A6,5)", "#NUM!"},
      {"=SMALL(A1:A6,1)", "1"},
      {"=SMALL(B1:B3,1)", "#DIV/0!"},
      {"=SMALL(C1:C3,1)", "#NUM!"},
      {"=1+LARGE(A1:A6,1)*2", "9"},
  };
  EXPECT_CASES(cases);
  const TFormulaValue v = Calc("=LARGE({1,2,3},{1,2,0})");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "3");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "2");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 2))), "#NUM!");
  // Duplicates keep their own places: the three smallest of 1, 3, 3, 4 are 1, 3 and 3, which sum
  // to 7, where distinct values would sum to 8.
  EXPECT_EQ(Show("=SUM(SMALL(A1:A6,{1;2;3}))"), "7");
}

// The position is p times (n - 1) in the sorted values, interpolated between neighbours: A1:A6 at
// 0.25 stands 0.75 of the way from 1 to 3, giving 2.5. A quartile is cut to a whole number first,
// so 3.9 reads as 3.
TEST_F(StatisticsOrder, PercentilesAndQuartiles) {
  const TCase cases[] = {
      {"=PERCENTILE({1,2,3,4},0.5)", "2.5"},
      {"=PERCENTILE({4,1,3,2},0.1)", "1.3"},
      {"=PERCENTILE({1,2,3,4},0)", "1"},
      {"=PERCENTILE({1,2,3,4},1)", "4"},
      {"=PERCENTILE({1,2,3,4},1.01)", "#NUM!"},
      {"=PERCENTILE({1,2,3,4},-0.01)", "#NUM!"},
      {"=PERCENTILE({1,2,3,4},\"x\")", "#VALUE!"},
      {"=PERCENTILE(A1:A6,0.25)", "2.5"},
      {"=PERCENTILE(\"x\",0.5)", "#NUM!"},
      {"=PERCENTILE(B1:B3,0.5)", "#DIV/0!"},
      {"=QUARTILE({1,2,3,4},1)", "1.75"},
      {"=QUARTILE({1,2,3,4},3.9)", "3.25"},
      {"=QUARTILE({1,2,3,4},4)", "4"},
      {"=QUARTILE({1,2,3,4},5)", "#NUM!"},
      {"=QUARTILE({1,2,3,4},-1)", "#NUM!"},
  };
  EXPECT_CASES(cases);
  const TFormulaValue v = Calc("=PERCENTILE({1,2,3,4},{0,0.5,\"a\"})");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "1");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "2.5");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 2))), "#VALUE!");
}

// Here the position is p times (n + 1), counted from 1, and must lie within 1 to n. With four
// values, 0.2 and 0.8 land exactly on the ends, while 0.1 gives 0.5 and 0.81 gives 4.05, both
// outside.
TEST_F(StatisticsOrder, ExclusiveFormsLeaveOutTheEnds) {
  // The exclusive forms are read from their stored ids; the test book has no names for them.
  const std::vector<double> data = {1, 2, 3, 4};
  const struct {
    bool Quartile;
    double P;
    const char* Expected;
  } cases[] = {
      {false, 0.1, "#NUM!"},  {false, 0.2, "1"},   {false, 0.5, "2.5"}, {false, 0.8, "4"},
      {false, 0.81, "#NUM!"}, {false, 0, "#NUM!"}, {true, 1, "1.25"},   {true, 3, "3.75"},
      {true, 0, "#NUM!"},     {true, 4, "#NUM!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(TPercentileToken::CalcPercentile(c.Quartile, true, data, c.P)), c.Expected)
        << c.Quartile << " " << c.P;
  }
}

TEST_F(StatisticsOrder, PercentRank) {
  Put(1, 3, 1.0);
  // An error among the data is passed over: 2 still ranks among 1, 2, 3, 4 as 1/3, hence 0.333. An
  // error as the value looked up is returned.
  Put(2, 3, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  Put(3, 3, 2.0);
  Put(4, 3, 3.0);
  Put(5, 3, 4.0);
  const TCase cases[] = {
      {"=PERCENTRANK({1,2,3,4},2)", "0.333"}, {"=PERCENTRANK({1,2,3,4},2.5)", "0.5"},
      {"=PERCENTRANK({1,2,3,4},2.2)", "0.4"}, {"=PERCENTRANK({1,2,3,4},2,5)", "0.33333"},
      {"=PERCENTRANK({1,2,3,4},4)", "1"},     {"=PERCENTRANK({1,2,3,4},1)", "0"},
      {"=PERCENTRANK({1,2,3},5)", "#N/A"},    {"=PERCENTRANK({1,2,3},0.5)", "#N/A"},
      {"=PERCENTRANK({1,2,3},2,0)", "#NUM!"}, {"=PERCENTRANK({1,2,3},\"x\")", "#VALUE!"},
      {"=PERCENTRANK({7},7)", "1"},           {"=PERCENTRANK(C1:C5,2)", "0.333"},
      {"=PERCENTRANK(C1:C5,1/0)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
}

TEST_F(StatisticsOrder, RankSharesTiesInBothOrders) {
  Put(1, 3, 1.0);
  Put(2, 3, 3.0);
  Put(3, 3, 3.0);
  Put(4, 3, 5.0);
  // A zero height hides row 4, yet its 5 must still count: without it, 3 would rank first in
  // descending order instead of second.
  xls.RowHeights[{1, 4}] = 0;
  Put(1, 4, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  const TCase cases[] = {
      {"=RANK(3,C1:C4)", "2"},           {"=RANK(3,C1:C4,1)", "2"},
      {"=RANK(5,C1:C4)", "1"},           {"=RANK(5,C1:C4,-1)", "4"},
      {"=RANK(1,C1:C4,0)", "4"},         {"=RANK(4,C1:C4)", "#N/A"},
      {"=RANK(3,(C1:C2,C4))", "2"},      {"=RANK(3,{1,3})", "#N/A"},
      {"=RANK(\"x\",C1:C4)", "#VALUE!"}, {"=RANK(3,C1:C4,\"x\")", "#VALUE!"},
      {"=RANK(3,C1:D4)", "2"},           {"=RANK(3,C1:C1048576)", "2"},
  };
  EXPECT_CASES(cases);
}

// Each value goes to the smallest bin that is not below it, and counts come back in the order the
// bins were written, with one more for values above them all. A repeated bin gets 0, text bins are
// dropped, and with no numeric bin left a single bin of 0 stands in, so {-1,0,1} gives 2;1.
TEST_F(StatisticsOrder, FrequencyCountsIntoBinsInTheirOwnOrder) {
  for (int r = 1; r <= 5; ++r) Put(r, 3, static_cast<double>(r));
  const auto column = [&](std::string_view f) {
    const TFormulaValue v = Calc(f);
    std::string out;
    if (!v.IsArray()) return Describe(v);
    for (std::int32_t r = 0; r < v.GetLength(0); ++r)
      out += (r ? ";" : "") + Describe(TFormulaValue(v.GetItems(r, 0)));
    return out;
  };
  EXPECT_EQ(column("=FREQUENCY(C1:C5,{2,4})"), "2;2;1");
  EXPECT_EQ(column("=FREQUENCY(C1:C5,{4,2})"), "2;2;1");
  EXPECT_EQ(column("=FREQUENCY(C1:C5,{4;\"x\";2})"), "2;2;1");
  EXPECT_EQ(column("=FREQUENCY(C1:C5,{2,2})"), "2;0;3");
  EXPECT_EQ(column("=FREQUENCY(C1:C5,\"x\")"), "0;5");
  EXPECT_EQ(column("=FREQUENCY({-1,0,1},\"x\")"), "2;1");
  EXPECT_EQ(column("=FREQUENCY(C1:C5,{2,#N/A})"), "#N/A");
  EXPECT_EQ(column("=FREQUENCY(A1:A6,C2:C3)"), "1;2;1");
  EXPECT_EQ(column("=FREQUENCY(B1:B3,3)"), "#DIV/0!");
}

}  // namespace
}  // namespace tabulon::testing
