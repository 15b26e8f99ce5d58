/*
 * Checks which cells the kinds of conditional-format rule hold for. A test fills a TCfBook with
 * cells, builds a block of rules over one or more ranges, then asks Holds for a row, a column and
 * the position of a rule in the block. Rows, columns and Range corners count from 1, rule
 * positions from 0. Ranks, means and duplicates are worked out over the whole range, so the cells
 * are written before the block is built. The tests of compiled formulas and duplicate bits work
 * below Holds and use 0-based cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/tbn_date_time.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using cftest::Range;
using cftest::TCfBook;

TEST(CfEvaluate, BetweenTakesItsBoundsInEitherOrderAndNeedsBoth) {
  TCfBook book;
  book.Column(1, {0, 1, 5, 10, 11});
  // Bounds 10 and 1 mean the interval from 1 to 10 with both ends included, so 1 and 10 hold while
  // 0 and 11 do not. The second rule lacks its second bound.
  auto between =
      book.Block({Range(1, 1, 5, 1)},
                 {TConditionalCellIsRule::Create(1, false, TConditionType::Between, u"=10", u"=1"),
                  TConditionalCellIsRule::Create(2, false, TConditionType::Between, u"=1"),
                  TConditionalCellIsRule::Create(3, false, TConditionType::NotBetween, u"=10", u"=1")});
  const bool expected[] = {false, true, true, true, false};
  for (std::int32_t row = 1; row <= 5; ++row) {
    EXPECT_EQ(TCfBook::Holds(book.Xls, *between, row, 1, 0), expected[row - 1]) << row;
    // With one bound missing, Between fails for all five values, even for 1, which equals the
    // bound that is present.
    EXPECT_FALSE(TCfBook::Holds(book.Xls, *between, row, 1, 1)) << row;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *between, row, 1, 2), !expected[row - 1]) << row;
  }
}

TEST(CfEvaluate, ConstantBoundsCompareToFifteenDigitsAsFormulasDo) {
  TCfBook book;
  // 0.1 + 0.2 is not the double 0.3, but agrees with it to 15 digits.
  book.Column(1, {0.1 + 0.2, 0.3000000001});
  // The last rule names 0.3 first and 0.2 second, so the swap of the bounds and the comparison to
  // 15 digits must work together: 0.3 ends up as the upper bound.
  auto block =
      book.Block({Range(1, 1, 2, 1)},
                 {TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=0.3"),
                  TConditionalCellIsRule::Create(2, false, TConditionType::GreaterThan, u"=0.3"),
                  TConditionalCellIsRule::Create(3, false, TConditionType::Between, u"=0.3", u"=0.2")});
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 1, 1, 0));
  // As doubles, 0.1 + 0.2 is greater than 0.3. A raw comparison would answer true here, and false
  // for Equal and Between.
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 1, 1, 1));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 1, 1, 2));
  // 0.3000000001 differs from 0.3 in the tenth digit, well within 15, so it counts as a greater
  // number.
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 2, 1, 0));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 2, 1, 1));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 2, 1, 2));
}

TEST(CfEvaluate, RelativeReferencesFollowTheTestedCell) {
  TCfBook book;
  book.Column(1, {1, 5, 3});
  book.Column(2, {2, 2, 4});
  // Relative references are written for the top left cell of the range, A1, and shift with the
  // tested cell: row 2 asks A2>B2, which is 5 > 2, and row 3 asks A3>B3, which is 3 > 4.
  auto block = book.Block({Range(1, 1, 3, 1)},
                          {TConditionalExpressionRule::Create(1, false, u"=A1>B1"),
                           TConditionalCellIsRule::Create(2, false, TConditionType::GreaterThan, u"=$B$1")});
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 1, 1, 0));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 2, 1, 0));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 3, 1, 0));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 1, 1, 1));
  // $B$1 stays put, so row 3 compares 3 with 2. Shifted like a relative reference it would read
  // B3, which is 4, and fail.
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 3, 1, 1));
}

TEST(CfEvaluate, AnErrorCellFailsComparisonsAndTextSearchesButPassesTheirNegation) {
  TCfBook book;
  book.Cell(1, 1, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  auto block = book.Block(
      {Range(1, 1, 1, 1)},
      {TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=0"),
       TConditionalNotContainsTextRule::Create(2, false, u"x"),
       TConditionalContainsTextRule::Create(3, false, u"x"), TConditionalContainsErrorsRule::Create(4, false),
       TConditionalNotContainsErrorsRule::Create(5, false)});
  // One answer per rule, in the order of the block. The error is neither greater than 0 nor a text
  // with x in it, so the rule for not containing x holds, as does the one that looks for errors.
  const bool expected[] = {false, true, false, true, false};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(TCfBook::Holds(book.Xls, *block, 1, 1, i), expected[i]) << i;
}

TEST(CfEvaluate, TextRulesUseWildcardsOnlyForContains) {
  TCfBook book;
  book.Cell(1, 1, TCellValue(std::u16string(u"ABCDE")));
  book.Cell(2, 1, TCellValue(std::u16string(u"b?dxyz")));
  book.Cell(3, 1, TCellValue(std::u16string(u"bcd")));
  // Searching b?d in ABCDE finds BCD: the ? stands for one character and case does not count.
  auto block = book.Block({Range(1, 1, 4, 1)}, {TConditionalContainsTextRule::Create(1, false, u"b?d"),
                                                TConditionalBeginsWithTextRule::Create(2, false, u"b?d"),
                                                TConditionalEndsWithTextRule::Create(3, false, u"CDE"),
                                                TConditionalBeginsWithTextRule::Create(4, false, u"=\"\"")});
  // Rows 1-3 hold the texts above, row 4 is empty.
  const bool contains[] = {true, true, true, false};
  // Here the ? is an ordinary character: b?dxyz starts with b?d, while bcd, which a wildcard would
  // match, does not.
  const bool begins[] = {false, true, false, false};
  const bool ends[] = {true, false, false, false};
  for (std::int32_t row = 1; row <= 4; ++row) {
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, 0), contains[row - 1]) << row;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, 1), begins[row - 1]) << row;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, 2), ends[row - 1]) << row;
    // An empty searched text holds even for an empty cell.
    EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, row, 1, 3)) << row;
  }
}

// One ranking over a column of values. The rank is a number of values, or a percentage of them
// when percent is set, and bottom ranks from the smallest. The answers in holds follow the order
// of values.
struct TopCase {
  const char* name;
  std::vector<double> values;
  std::int32_t rank;
  bool bottom;
  bool percent;
  std::vector<bool> holds;
};

TEST(CfEvaluate, TopAndBottomClampTheirRankToTheValues) {
  // A percentage becomes a count of at least one: 10 % of 5 values is 0.5, yet the largest value
  // still holds. Both 9s hold because they tie for that place. 40 % of 5 is exactly 2, so 9 and 8
  // hold.
  const TopCase cases[] = {
      {"top 10 % of 5: the largest", {3, 9, 1, 9, 4}, 10, false, true, {false, true, false, true, false}},
      {"top 3 of 2: both", {2, 7}, 3, false, false, {true, true}},
      {"bottom 2", {3, 9, 1, 9, 4}, 2, true, false, {true, false, true, false, false}},
      {"top 40 %", {3, 9, 1, 8, 4}, 40, false, true, {false, true, false, true, false}},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCfBook book;
    book.Column(1, c.values);
    const auto n = static_cast<std::int32_t>(c.values.size());
    auto block = book.Block({Range(1, 1, n, 1)},
                            {TConditionalTopNRule::Create(1, false, c.rank, c.bottom, c.percent)});
    for (std::int32_t row = 1; row <= n; ++row)
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1), c.holds[static_cast<std::size_t>(row - 1)]) << row;
  }
}

// A cell two ranges of one format share is one value: it counts once in the ranks and the mean.
TEST(CfEvaluate, OverlappingRangesCountASharedCellOnce) {
  TCfBook book;
  book.Column(1, {10, 4, 0, 2});
  // A3:A4 inside A1:A4. Counted twice, 0 and 2 would make six values: the top half would take 2
  // too, and the mean would fall to 3, below 4.
  const std::vector<TXlsCellRange> ranges = {Range(3, 1, 4, 1), Range(1, 1, 4, 1)};
  struct Case {
    const char* Name;
    std::unique_ptr<TConditionalFormatDXF> Block;
    bool Holds[4];
  };
  // With each cell counted once, 50 % of four values gives rank 2, so 10 and 4 hold. The mean is
  // 16 / 4 = 4, and the cell with 4 fails because it is not above it.
  Case cases[] = {
      {"top 50 %",
       book.Block(ranges, {TConditionalTopNRule::Create(1, false, 50, false, true)}),
       {true, true, false, false}},
      {"above the mean",
       book.Block(ranges, {TConditionalAboveAverageRule::Create(1, false, false, false, 0)}),
       {true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (std::int32_t row = 1; row <= 4; ++row)
      EXPECT_EQ(TCfBook::Holds(book.Xls, *c.Block, row, 1), c.Holds[row - 1]) << row;
  }
}

TEST(CfEvaluate, FormulaCellsCountByTheirResults) {
  TCfBook book;
  // A1:A5 hold 3, 9, 1, 8, 4 as results of formulas.
  const char16_t* formulas[] = {u"=1+2", u"=3*3", u"=1", u"=2*4", u"=2+2"};
  for (std::int32_t row = 1; row <= 5; ++row)
    book.Cell(row, 1, TCellValue(TFormula::Create(formulas[row - 1])));
  // The statistics read the results a calculation left in the cells.
  book.Xls.Recalc();
  // The two largest results are the 9 in row 2 and the 8 in row 4.
  auto top = book.Block({Range(1, 1, 5, 1)}, {TConditionalTopNRule::Create(1, false, 2, false, false)});
  const bool expected[] = {false, true, false, true, false};
  for (std::int32_t row = 1; row <= 5; ++row)
    EXPECT_EQ(TCfBook::Holds(book.Xls, *top, row, 1), expected[row - 1]) << row;
}

TEST(CfEvaluate, AverageRulesAndTheirBoundaries) {
  // After the priority and the stop flag, an average rule takes: below instead of above, values
  // equal to the mean included, and the number of deviations, where 0 means a plain comparison
  // with the mean.
  TCfBook book;
  book.Column(1, {1, 3});
  book.Column(2, {1, 2, 3});
  // Over 1 and 3 the mean is 2 and the population deviation 1: 3 lies exactly one deviation above.
  auto deviation =
      book.Block({Range(1, 1, 2, 1)}, {TConditionalAboveAverageRule::Create(1, false, false, false, 1),
                                       TConditionalAboveAverageRule::Create(2, false, true, false, 1)});
  // A deviation rule includes its boundary: 3 equals 2 + 1 and holds. The sample deviation of 1
  // and 3 is about 1.41 and would put the boundary at 3.41, so this line also pins the population
  // form.
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *deviation, 2, 1, 0));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *deviation, 1, 1, 0));
  // The lower side includes its boundary too: 1 equals 2 - 1.
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *deviation, 1, 1, 1));
  auto plain =
      book.Block({Range(1, 2, 3, 2)}, {TConditionalAboveAverageRule::Create(1, false, false, false, 0),
                                       TConditionalAboveAverageRule::Create(2, false, false, true, 0),
                                       TConditionalAboveAverageRule::Create(3, false, true, false, 0)});
  // The mean of 1, 2 and 3 is 2. Without the equal flag the comparison is strict, so row 2 is
  // neither above nor below; with the flag it passes.
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *plain, 2, 2, 0));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *plain, 3, 2, 0));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *plain, 2, 2, 1));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *plain, 1, 2, 2));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *plain, 2, 2, 2));
}

TEST(CfEvaluate, TimePeriodsAroundAWednesday) {
  // 16 December 2026 is a Wednesday.
  const double today = rtl::EncodeDate(2026, 12, 16);
  // The clock stands at 18:00 until the test ends, while the cells hold 07:12, 0.3 of a day. A
  // period therefore has to compare whole days.
  rtl::TNowScope clock(today + 0.75);
  struct PeriodCase {
    TTimePeriod period;
    std::int32_t first;  // days from today, inclusive
    std::int32_t last;
  };
  // Weeks run from Sunday to Saturday: counted from Wednesday the 16th, -3 is the 13th and 3 is
  // the 19th. Last7Days includes today, so it starts at -6. December began 15 days back, November
  // spans -45 to -16, and January, across the year end, 16 to 46.
  const PeriodCase cases[] = {
      {TTimePeriod::Today, 0, 0},       {TTimePeriod::Yesterday, -1, -1},  {TTimePeriod::Tomorrow, 1, 1},
      {TTimePeriod::Last7Days, -6, 0},  {TTimePeriod::ThisWeek, -3, 3},    {TTimePeriod::LastWeek, -10, -4},
      {TTimePeriod::NextWeek, 4, 10},   {TTimePeriod::ThisMonth, -15, 15}, {TTimePeriod::LastMonth, -45, -16},
      {TTimePeriod::NextMonth, 16, 46},
  };
  TCfBook book;
  // Column 1 holds the days -50..50 around today, with a time of day.
  for (std::int32_t offset = -50; offset <= 50; ++offset) {
    double serial = 0;
    ASSERT_TRUE(TTbnDateTime::TryToOADate(false, today + offset + 0.3, serial));
    // Offset -50 goes to row 1 and offset 50 to row 101. The span reaches past -45 and 46, the
    // outermost ends of the periods, so both edges of each period are tested.
    book.Cell(offset + 51, 1, TCellValue(serial));
  }
  // The text and the negative number must fall in none of the periods.
  book.Cell(102, 1, TCellValue(std::u16string(u"text")));
  book.Cell(103, 1, TCellValue(-5.0));
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.period));
    auto block = book.Block({Range(1, 1, 103, 1)}, {TConditionalTimePeriodRule::Create(1, false, c.period)});
    for (std::int32_t offset = -50; offset <= 50; ++offset)
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, offset + 51, 1), offset >= c.first && offset <= c.last)
          << offset;
    EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 102, 1));
    EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 103, 1));
  }
}

TEST(CfEvaluate, ContainsOverNumbersSearchesTheirUnformattedText) {
  // The texts are "15", "-250", "3.5", "999999999999999", "1E15", "2.5E-7", "0" and "5x".
  const double numbers[] = {15, -250, 3.5, 999999999999999.0, 1e15, 2.5e-7, 0};
  struct SearchCase {
    const char16_t* searched;
    std::vector<bool> holds;  // per number, then the text
  };
  // Case does not count, as e1 finds 1E15. Wildcards work on a number's text too: 1? needs a
  // character after a 1, as in 15 and 1E15, and ~5 stands for a plain 5. The search for .5 finds
  // 3.5 and also the mantissa of 2.5E-7.
  const SearchCase cases[] = {
      {u"5", {true, true, true, false, true, true, false, true}},
      // One digit: the zero of a zero, the digits of a negative number, not an exponent's.
      {u"0", {false, true, false, false, false, false, true, false}},
      {u"2", {false, true, false, false, false, true, false, false}},
      {u"7", {false, false, false, false, false, true, false, false}},
      {u"-2", {false, true, false, false, false, false, false, false}},
      {u".5", {false, false, true, false, false, true, false, false}},
      {u"999", {false, false, false, true, false, false, false, false}},
      // A million billion is written with an exponent: its zeros are not in the text.
      {u"000", {false, false, false, false, false, false, false, false}},
      {u"e1", {false, false, false, false, true, false, false, false}},
      {u"E-7", {false, false, false, false, false, true, false, false}},
      {u"X", {false, false, false, false, false, false, false, true}},
      {u"1?", {true, false, false, false, true, false, false, false}},
      {u"~5", {true, true, true, false, true, true, false, true}},
      {u"*0", {false, true, false, false, false, false, true, false}},
  };
  TCfBook book;
  for (std::int32_t row = 1; row <= 7; ++row) book.Cell(row, 1, TCellValue(numbers[row - 1]));
  book.Cell(8, 1, TCellValue(std::u16string(u"5x")));
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.searched, c.searched + std::char_traits<char16_t>::length(c.searched)));
    auto block =
        book.Block({Range(1, 1, 8, 1)}, {TConditionalContainsTextRule::Create(1, false, c.searched),
                                         TConditionalNotContainsTextRule::Create(2, false, c.searched)});
    for (std::int32_t row = 1; row <= 8; ++row) {
      const bool expected = c.holds[static_cast<std::size_t>(row - 1)];
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, 0), expected) << row;
      EXPECT_EQ(TCfBook::Holds(book.Xls, *block, row, 1, 1), !expected) << row;
    }
  }
}

TEST(CfEvaluate, TodayFormulasReadTheSameClock) {
  rtl::TNowScope clock(rtl::EncodeDate(2026, 12, 16) + 0.5);
  TCfBook book;
  // The cell holds midnight of the day and the clock stands at noon, so equality needs TODAY() to
  // drop the time of day.
  book.Cell(1, 1, TCellValue(std::floor(rtl::EncodeDate(2026, 12, 16))));
  auto block = book.Block({Range(1, 1, 1, 1)},
                          {TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=TODAY()")});
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 1, 1));
}

TEST(CfEvaluate, DuplicatesAndUniquesCountAllRangesTogether) {
  TCfBook book;
  book.Column(1, {5, 1});
  book.Column(3, {7, 5});
  book.Cell(3, 1, TCellValue(std::u16string(u"A")));
  book.Cell(3, 3, TCellValue(std::u16string(u"a")));
  // The two ranges are counted as one: the 5 in row 1 of column 1 is a duplicate because of the 5
  // in row 2 of column 3. A and a match as well, since case does not count.
  auto block = book.Block(
      {Range(1, 1, 4, 1), Range(1, 3, 4, 3)},
      {TConditionalDuplicateValuesRule::Create(1, false), TConditionalUniqueValuesRule::Create(2, false)});
  struct Cell {
    std::int32_t row, col;
    bool duplicate;
    bool unique;
  };
  // Row 4 is not filled. An empty cell is neither duplicate nor unique, so the two rules are not
  // plain opposites.
  const Cell cells[] = {{1, 1, true, false}, {2, 1, false, true}, {1, 3, false, true}, {2, 3, true, false},
                        {3, 1, true, false}, {3, 3, true, false}, {4, 1, false, false}};
  for (const Cell& c : cells) {
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 0), c.duplicate) << c.row << "," << c.col;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 1), c.unique) << c.row << "," << c.col;
  }
}

TEST(CfEvaluate, ACellInTwoRangesOfItsBlockIsNotItsOwnDuplicate) {
  TCfBook book;
  // Rows 2-3 lie in both ranges: 2 and "b" occur once, 1 and "a" twice.
  book.Column(1, {1, 2, 1, 3});
  book.Column(2, {7, 8, 9, 10});
  book.Cell(2, 2, TCellValue(std::u16string(u"b")));
  book.Cell(3, 2, TCellValue(std::u16string(u"a")));
  book.Cell(4, 2, TCellValue(std::u16string(u"A")));
  // A1:B3 and A2:B4 share rows 2 and 3. Counting range by range would see the 2 in A2 twice and
  // make it a duplicate of itself.
  auto block = book.Block(
      {Range(1, 1, 3, 2), Range(2, 1, 4, 2)},
      {TConditionalDuplicateValuesRule::Create(1, false), TConditionalUniqueValuesRule::Create(2, false)});
  struct Cell {
    std::int32_t row, col;
    bool duplicate;
  };
  const Cell cells[] = {{1, 1, true},  {2, 1, false}, {3, 1, true}, {4, 1, false},
                        {1, 2, false}, {2, 2, false}, {3, 2, true}, {4, 2, true}};
  for (const Cell& c : cells) {
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 0), c.duplicate) << c.row << "," << c.col;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 1), !c.duplicate) << c.row << "," << c.col;
  }
}

// The compiled steps answer what the general evaluation answers, or leave the cell to it.
TEST(CfEvaluate, CompiledFormulasAnswerAsTheGeneralEvaluation) {
  TCfBook book;
  // Rows 1 to 6 hold numbers. Then come a text, an empty cell, TRUE and an error, which the
  // compiled steps leave to the general evaluation when a formula reads them.
  const TCellValue cells[] = {TCellValue(7.0),   TCellValue(14.0),
                              TCellValue(-7.0),  TCellValue(0.1),
                              TCellValue(1e308), TCellValue(0.0),
                              TCellValue(u"x"),  TCellValue(),
                              TCellValue(true),  TCellValue(TTbnFormulaErrorValue::ErrDiv0)};
  constexpr std::int32_t kRows = static_cast<std::int32_t>(std::size(cells));
  for (std::int32_t row = 1; row <= kRows; ++row) book.Cell(row, 1, cells[row - 1]);
  book.Cell(1, 2, TCellValue(10.0));
  struct Case {
    const char16_t* formula;
    bool compiles;
    // Cells the steps answer themselves: the numbers, or fewer where a result is no number.
    std::int32_t answered;
  };
  // The count of answered cells is pinned, so steps that decline more cells than listed are
  // noticed. =A2 reads one row down: rows 1 to 5 find numbers, row 6 finds the text. LEN, IF and
  // the lone constant =7 do not compile at all.
  const Case cases[] = {
      {u"=MOD(A1,7)=0", true, 6}, {u"=A1*2>$B$1", true, 5},  // 1e308 doubled is no finite number
      {u"=-A1%<=-0.07", true, 6}, {u"=ROUND(A1,0)=A1", true, 6},
      {u"=ABS(A1)<>7", true, 6},  {u"=A1+0.2=0.3", true, 6},  // 0.1 + 0.2 equals 0.3 to 15 digits
      {u"=A1/A2", true, 4},     // the last number row divides by 0; 1e308 / 0 likewise
      {u"=A1*A1", true, 5},     // 1e308 squared is no finite number
      {u"=(A1>1)+1", true, 0},  // TRUE as an operand is left to the general way
      {u"=A2", true, 5},          {u"=+(A1)", true, 6},
      {u"=LEN(A1)>1", false, 0},  {u"=IF(A1>1,1,0)", false, 0},
      {u"=7", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formula, c.formula + std::char_traits<char16_t>::length(c.formula)));
    auto block =
        book.Block({Range(1, 1, kRows, 1)}, {TConditionalExpressionRule::Create(1, false, c.formula)});
    TConditionalFormatRuleDXF& rule = *block->Rules[0];
    const std::unique_ptr<TCfCompiledFormula> compiled = TCfCompiledFormula::Compile(*rule.Formula1);
    ASSERT_EQ(compiled != nullptr, c.compiles);
    // With no compiled formulas left in the rule, Formula1Value gives the general answer;
    // otherwise the steps could end up compared with themselves.
    rule.DropCompiledFormulas();
    std::int32_t answered = 0;
    for (std::int32_t row = 0; row < kRows; ++row) {
      const TCellValue general = rule.Formula1Value(book.Xls, 1, row, 0);
      TCfCell cell(book.Xls, 1, row, 0);
      TCellValue value;
      // Evaluate returns false for a cell it leaves to the general evaluation. Such a cell is
      // neither counted nor compared.
      if (compiled == nullptr || !compiled->Evaluate(cell, value)) continue;
      ++answered;
      EXPECT_EQ(value.Kind, general.Kind) << row;
      EXPECT_EQ(value.NumberValue, general.NumberValue) << row;
    }
    EXPECT_EQ(answered, c.answered);
  }
}

TEST(CfEvaluate, DuplicateBitsAnswerAsTheirSet) {
  TDuplicateCells set;
  std::vector<TCellRowAndCol> list;
  // (2, 0) comes twice, as a cell in two ranges of a block may.
  for (const auto& [row, col] : {std::pair{0, 0}, {2, 0}, {1, 2}, {4, 3}, {2, 0}, {3, 2}, {70, 1}}) {
    // The set and the list get the same cells: the set is the reference, the list is what the
    // marks are built from.
    set.Add({row, col});
    list.push_back({row, col});
  }
  struct Case {
    const char* name;
    std::vector<TXlsCellRange> ranges;
  };
  const Case cases[] = {
      {"one range", {TXlsCellRange::Create(0, 0, 80, 3)}},
      // (3, 2) and (4, 3) lie in both ranges; (70, 1) in neither.
      {"overlapping", {TXlsCellRange::Create(0, 0, 4, 2), TXlsCellRange::Create(3, 2, 5, 3)}},
      // Past 64 bits a row, and a cell past the first word.
      {"wide", {TXlsCellRange::Create(0, 0, 5, 99)}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TDuplicateMarks> marks = TDuplicateMarks::Create(c.ranges, list);
    ASSERT_NE(marks, nullptr) << c.name;
    for (std::int32_t row = 0; row <= 81; ++row)
      for (std::int32_t col = 0; col <= 100; ++col) {
        bool inside = false;
        for (const TXlsCellRange& r : c.ranges)
          inside = inside || (r.Top <= row && row <= r.Bottom && r.Left <= col && col <= r.Right);
        // Marks answer for cells within their ranges. (70, 1) is in the set but outside both
        // overlapping ranges, so there it must answer false. The loops also run past the last row
        // and column of the ranges to ask cells just outside.
        EXPECT_EQ(marks->Contains(row, col), inside && set.Contains({row, col}))
            << c.name << " " << row << "," << col;
      }
  }
  // A whole sheet is too many bits: the set answers.
  EXPECT_EQ(TDuplicateMarks::Create({TXlsCellRange::Create(0, 0, 1048575, 16383)}, list), nullptr);
}

TEST(CfEvaluate, ABlockTooLargeForBitsAnswersDuplicatesFromItsSet) {
  TCfBook book;
  book.Column(1, {4, 5, 4});
  book.Cell(9, 200, TCellValue(5.0));
  // 1048576 rows by 200 columns make 209,715,200 cells, too many for marks. The 5 in row 2 has its
  // partner in the last column.
  auto block = book.Block({Range(1, 1, 1048576, 200)}, {TConditionalDuplicateValuesRule::Create(1, false),
                                                        TConditionalUniqueValuesRule::Create(2, false)});
  // These two checks ensure that the answers below come from the set and not from marks.
  ASSERT_EQ(block->Rules[0]->DuplicateMarks, nullptr);
  ASSERT_NE(block->Rules[0]->DuplicateCells, nullptr);
  struct Cell {
    std::int32_t row, col;
    bool duplicate, unique;
  };
  const Cell cells[] = {{1, 1, true, false},
                        {2, 1, true, false},
                        {3, 1, true, false},
                        {9, 200, true, false},
                        {4, 1, false, false}};
  for (const Cell& c : cells) {
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 0), c.duplicate) << c.row << "," << c.col;
    EXPECT_EQ(TCfBook::Holds(book.Xls, *block, c.row, c.col, 1), c.unique) << c.row << "," << c.col;
  }
}

TEST(CfEvaluate, BlanksAreEmptyCellsOnly) {
  TCfBook book;
  book.Cell(1, 1, TCellValue(std::u16string(u"")));
  book.Cell(2, 1, TCellValue(0.0));
  // Row 3 is left unset and is the blank one. Row 2 holds 0, which is content and not a blank.
  auto block = book.Block({Range(1, 1, 3, 1)}, {TConditionalContainsBlanksRule::Create(1, false),
                                                TConditionalNotContainsBlanksRule::Create(2, false)});
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 3, 1, 0));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 2, 1, 0));
  EXPECT_TRUE(TCfBook::Holds(book.Xls, *block, 2, 1, 1));
  EXPECT_FALSE(TCfBook::Holds(book.Xls, *block, 3, 1, 1));
}

}  // namespace
