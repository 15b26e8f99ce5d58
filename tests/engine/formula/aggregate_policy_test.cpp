/*
 * Exercises how a formula turns a cell range into a value and how the results of range reads are
 * kept. The aggregation tests share a 3x3 grid in book_ and mostly go through Agg, which builds a
 * new context, state and stack per call: one policy picks a single cell or an error, another
 * returns the block as an array. The later tests need no grid. They check a context without a
 * workbook, what a cloned state carries over, and a cache keyed by range and reading rules that
 * stores nothing until it is started.
 */
#include <gtest/gtest.h>

#include "engine/core/tbn_date_time.h"
#include "engine/formula/aggregate_cache.h"
#include "engine/formula/lookup_cache.h"
#include "tests/engine/formula/token_test_support.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;
using V = TSingleFormulaValue;

// The rows are moved out of the by-value parameter into a new grid, which the returned value then
// shares.
TFormulaValue Grid(std::vector<std::vector<V>> rows) {
  auto grid = std::make_shared<TFormulaValueGrid>();
  for (auto& r : rows) grid->push_back(std::move(r));
  return TFormulaValue(grid);
}

// GoogleTest builds a new fixture for each test, so a test may hide rows or overwrite cells of
// book_ without disturbing the others.
class AggregationPolicies : public ::testing::Test {
 protected:
  AggregationPolicies() {
    // A1:C3 hold 1..9 row by row.
    for (int r = 1; r <= 3; ++r) {
      // Rows and columns count from 1 here: B3 is r = 3, c = 2 and holds (3 - 1) * 3 + 2 = 8.
      for (int c = 1; c <= 3; ++c) book_.Set(1, r, c, TCellValue((r - 1) * 3 + c));
    }
  }
  // The formula's row and col count from 0, the range corners from 1, so a formula in B2 is passed
  // as 1, 1 while the cell B2 in a range is 2, 2. The range runs from sheet 1 to sheet2; any value
  // but 1 makes it span sheets.
  TFormulaValue Agg(TBaseAggregate* policy, int row, int col, int r1, int c1, int r2, int c2,
                    int sheet2 = 1) {
    TWorkbookInfo context(&book_, 1, row, col, 0, 0, false);
    auto state = TCalcState::Create();
    return policy->Agg(context, 1, sheet2, r1, c1, r2, c2, *state, TCalcStack::Create());
  }
  TGridWorkbook book_;
};

// =A1:A3*2 in a cell of column B.
TEST_F(AggregationPolicies, ImplicitIntersectionInFormulas) {
  // Postfix order: the reference A1:A3, the operand 2, then the multiplication that takes both.
  auto formula = [] { return List({MakeToken<TTestRefToken>(1, 1, 1, 3, 1), 2, TMulToken::Instance()}); };
  auto inB2 = formula();
  // Row 2 of the formula meets A1:A3 in A2, which holds 4, and 4 * 2 = 8.
  EXPECT_EQ((TEval{&book_, 1, 1, 1})(*inB2), TFormulaValue(8.0));
  auto inB5 = formula();
  // Row 5 lies below A1:A3, so there is no cell to pick and the #VALUE! passes through the
  // multiplication.
  EXPECT_EQ((TEval{&book_, 1, 4, 1})(*inB5), Err(E::ErrValue));
  auto asArray = formula();
  // Evaluated as an array, the position in B5 no longer matters: 1, 4 and 7 are doubled one by
  // one.
  EXPECT_EQ((TEval{&book_, 1, 4, 1, true})(*asArray), Grid({{2.0}, {8.0}, {14.0}}));
}

TEST_F(AggregationPolicies, IntersectionCases) {
  TErr2Aggregate* err = TErr2Aggregate::Instance();
  TArrayAggregate* all = TArrayAggregate::Instance();
  // A1:C1 seen from B7.
  EXPECT_EQ(Agg(err, 6, 1, 1, 1, 1, 3), TFormulaValue(2.0));
  // A1:C3 seen from B2.
  EXPECT_EQ(Agg(err, 1, 1, 1, 1, 3, 3), TFormulaValue(5.0));
  // One cell is its value, not a 1x1 array, under both policies.
  EXPECT_EQ(Agg(err, 9, 9, 2, 2, 2, 2), TFormulaValue(5.0));
  EXPECT_EQ(Agg(all, 9, 9, 2, 2, 2, 2), TFormulaValue(5.0));
  EXPECT_FALSE(Agg(all, 9, 9, 2, 2, 2, 2).IsArray());
  // The range starts on sheet 1 and ends on sheet 2. Both policies refuse that, even where the
  // corners name one cell.
  EXPECT_EQ(Agg(err, 0, 0, 1, 1, 1, 1, 2), Err(E::ErrValue));
  EXPECT_EQ(Agg(all, 0, 0, 1, 1, 1, 1, 2), Err(E::ErrValue));
  // Corners in any order.
  EXPECT_EQ(Agg(all, 0, 0, 3, 2, 2, 1), Grid({{4.0, 5.0}, {7.0, 8.0}}));
  // This flag decides whether the operands of a comparison are read with the policy of the
  // surrounding function; ComparisonOperandsFollowThePropagatingPolicyOnly shows the effect.
  EXPECT_TRUE(all->Get_PropagateOnEquality());
  EXPECT_FALSE(err->Get_PropagateOnEquality());
}

TEST_F(AggregationPolicies, OffsetsMoveTheIntersectionCell) {
  TWorkbookInfo context(&book_, 1, 0, 0, 2, 1, false);
  // The offsets are added to the zero-based cell and the result counts from 1: row 0 + 2 + 1 = 3
  // and column 0 + 1 + 1 = 2, which is B3.
  EXPECT_EQ(context.CellRow(), 3);
  EXPECT_EQ(context.CellCol(), 2);
  auto state = TCalcState::Create();
  // Row 3 meets A1:A3 in A3, which holds 7. Without the offsets the formula would stand in row 1
  // and get 1.
  EXPECT_EQ(TErr2Aggregate::Instance()->Agg(context, 1, 1, 1, 1, 3, 1, *state, TCalcStack::Create()),
            TFormulaValue(7.0));
}

// A range of several rows and columns gives the cell in the formula's row and column, where the
// offsets place the formula; none when the formula lies outside its rows or columns, or the range
// spans two sheets.
TEST_F(AggregationPolicies, ARangeOfRowsAndColumnsGivesTheCellInTheFormulasRowAndColumn) {
  // Row and Col count from 0, R1 to C2 from 1. The corners may come swapped: B3:A2 covers rows 2
  // to 3 of columns A to B, so a formula in A3 gets the 7 held there.
  const struct {
    const char* Case;
    int Row, Col, RowOffset, ColOffset, R1, C1, R2, C2, Sheet2;
    TFormulaValue Value;
  } cases[] = {
      {"C2 in A1:C3", 1, 2, 0, 0, 1, 1, 3, 3, 1, TFormulaValue(6.0)},
      {"A3 in B3:A2", 2, 0, 0, 0, 3, 2, 2, 1, 1, TFormulaValue(7.0)},
      {"A1 moved to B3, in B2:C3", 0, 0, 2, 1, 2, 2, 3, 3, 1, TFormulaValue(8.0)},
      {"B4 under A1:C3", 3, 1, 0, 0, 1, 1, 3, 3, 1, Err(E::ErrValue)},
      {"A1 above B2:C3", 0, 0, 0, 0, 2, 2, 3, 3, 1, Err(E::ErrValue)},
      {"C2 right of A1:B3", 1, 2, 0, 0, 1, 1, 3, 2, 1, Err(E::ErrValue)},
      {"A2 left of B1:C3", 1, 0, 0, 0, 1, 2, 3, 3, 1, Err(E::ErrValue)},
      {"B2 in A1:C3 over two sheets", 1, 1, 0, 0, 1, 1, 3, 3, 2, Err(E::ErrValue)},
  };
  for (const auto& c : cases) {
    TWorkbookInfo context(&book_, 1, c.Row, c.Col, c.RowOffset, c.ColOffset, false);
    auto state = TCalcState::Create();
    EXPECT_EQ(TErr2Aggregate::Instance()->Agg(context, 1, c.Sheet2, c.R1, c.C1, c.R2, c.C2, *state,
                                              TCalcStack::Create()),
              c.Value)
        << c.Case;
  }
  // The top-left cell for a function that takes a reference, wherever the formula stands.
  EXPECT_EQ(Agg(TTopLeftAggregate::Instance(), 2, 2, 2, 2, 3, 3), TFormulaValue(5.0));
}

TEST_F(AggregationPolicies, VisibleCellsOnly) {
  // The keys are the sheet and the row or column counted from 1, and a size of 0 hides it. With
  // row 2 and column B hidden, the four corners of the block remain: 1, 3, 7 and 9.
  book_.RowHeights[{1, 2}] = 0;
  book_.ColWidths[{1, 2}] = 0;
  EXPECT_EQ(Agg(TArrayAggregate::VisibleInstance(), 0, 0, 1, 1, 3, 3), Grid({{1.0, 3.0}, {7.0, 9.0}}));
  // The plain instance pays no heed to hidden rows and still returns three.
  EXPECT_EQ(Agg(TArrayAggregate::Instance(), 0, 0, 1, 1, 3, 3).GetLength(0), 3);

  // Column B is still hidden from above, so hiding A and C leaves no column. The result must stay
  // an array, with a second dimension of 0, and not turn into an error.
  book_.ColWidths[{1, 1}] = 0;
  book_.ColWidths[{1, 3}] = 0;
  const TFormulaValue noColumns = Agg(TArrayAggregate::VisibleInstance(), 0, 0, 1, 1, 3, 3);
  ASSERT_TRUE(noColumns.IsArray());
  EXPECT_EQ(GetArrayLength(noColumns.Items, 1), 0);
  book_.ColWidths.clear();
  // Row 2 is still hidden as well, so with rows 1 and 3 gone the outer list itself is empty.
  book_.RowHeights[{1, 1}] = 0;
  book_.RowHeights[{1, 3}] = 0;
  const TFormulaValue noRows = Agg(TArrayAggregate::VisibleInstance(), 0, 0, 1, 1, 3, 3);
  ASSERT_TRUE(noRows.IsArray());
  EXPECT_TRUE(noRows.Items->empty());
}

TEST_F(AggregationPolicies, ArraysPastTheElementLimitAreNumErrors) {
  // The limit is 2^24 = 4096 * 4096 = 16,777,216 elements, and 4097 rows of 4096 columns make
  // 16,781,312. The full sheet has 2^20 * 2^14 = 2^34 elements; counted in 32 bits that would wrap
  // to 0 and pass the limit, so the count needs a wider type.
  TArrayAggregate* all = TArrayAggregate::Instance();
  // A1:XFD1048576 and a block one row past 2^24 elements give #NUM! without making the array.
  EXPECT_EQ(Agg(all, 0, 0, 1, 1, 1048576, 16384), Err(E::ErrNum));
  EXPECT_EQ(Agg(all, 0, 0, 1, 1, 4097, 4096), Err(E::ErrNum));
  EXPECT_EQ(Agg(all, 0, 0, 1, 1, 3, 1), Grid({{1.0}, {4.0}, {7.0}}));
}

TEST_F(AggregationPolicies, CellsMissingFromARowStayEmptyAndRowsStopAtTheLastUsedRow) {
  TGridWorkbook sparse;
  sparse.Set(1, 1, 2, TCellValue(u"b"));
  sparse.Set(1, 1, 5, TCellValue(5));
  TWorkbookInfo context(&sparse, 1, 0, 0, 0, 0, true);
  auto state = TCalcState::Create();
  const TFormulaValue v =
      TArrayAggregate::Instance()->Agg(context, 1, 1, 1, 1, 1000, 4, *state, TCalcStack::Create());
  // The array has the size asked for, though row 1 is the one row with cells.
  EXPECT_EQ(v.GetLength(0), 1000);
  EXPECT_EQ(v.GetItems(0, 1), V(u"b"));
  // Item (0, 3) is D1, a gap between the used cells B1 and E1; E1 lies outside the range, which
  // ends at column 4.
  EXPECT_TRUE(v.GetItems(0, 3).IsEmpty());
  // A single read for a range of 1000 rows: the rows after the last used one are not visited.
  EXPECT_EQ(sparse.Reads, 1);
}

TEST_F(AggregationPolicies, DatesBecomeSerialsOnlyInArrays) {
  book_.Set(1, 1, 1, TCellValue::CreateDateTime(45000));
  double serial = 0;
  TTbnDateTime::TryToOADate(false, 45000, serial);
  EXPECT_TRUE(Agg(TErr2Aggregate::Instance(), 0, 0, 1, 1, 1, 1).IsDateTime());
  // The range has two cells because one cell would come back as a plain value even under the array
  // policy, and there would be no item (0, 0) to look at.
  EXPECT_EQ(Agg(TArrayAggregate::Instance(), 0, 0, 1, 1, 2, 1).GetItems(0, 0), V(serial));
}

TEST_F(AggregationPolicies, Unions) {
  TArrayAggregate* all = TArrayAggregate::Instance();
  // Value1 is the right operand.
  EXPECT_EQ(all->AggValues(TFormulaValue(2.0), TFormulaValue(1.0), false), Grid({{1.0}, {2.0}}));
  // Two single rows join side by side into one longer row, although their equal widths would also
  // allow stacking.
  EXPECT_EQ(all->AggValues(Grid({{3.0, 4.0}}), Grid({{1.0, 2.0}}), false), Grid({{1.0, 2.0, 3.0, 4.0}}));
  // A row joined to a column is turned, so its items continue the column downwards.
  EXPECT_EQ(all->AggValues(Grid({{3.0, 4.0}}), Grid({{1.0}, {2.0}}), false),
            Grid({{1.0}, {2.0}, {3.0}, {4.0}}));
  // The widths agree at two columns, so the row goes below the block.
  EXPECT_EQ(all->AggValues(Grid({{3.0, 4.0}}), Grid({{1.0, 2.0}, {5.0, 6.0}}), false),
            Grid({{1.0, 2.0}, {5.0, 6.0}, {3.0, 4.0}}));
  // Two items do not fit the block's three columns but do fit its two rows, so 8 and 9 become a
  // new last column.
  EXPECT_EQ(all->AggValues(Grid({{8.0, 9.0}}), Grid({{1.0, 2.0, 3.0}, {5.0, 6.0, 7.0}}), false),
            Grid({{1.0, 2.0, 3.0, 8.0}, {5.0, 6.0, 7.0, 9.0}}));
  // Here the column is the one turned: 3 and 4 become a second row under 1 and 2.
  EXPECT_EQ(all->AggValues(Grid({{3.0}, {4.0}}), Grid({{1.0, 2.0}}), false), Grid({{1.0, 2.0}, {3.0, 4.0}}));
  // A single value extends a row to the right and, in the next case, a column downwards.
  EXPECT_EQ(all->AggValues(TFormulaValue(9.0), Grid({{1.0, 2.0}}), false), Grid({{1.0, 2.0, 9.0}}));
  EXPECT_EQ(all->AggValues(Grid({{1.0}, {2.0}}), TFormulaValue(9.0), false), Grid({{9.0}, {1.0}, {2.0}}));
  // One value can fill neither a row nor a column of a 2x2 block, and three items match neither of
  // its sides.
  EXPECT_EQ(all->AggValues(TFormulaValue(9.0), Grid({{1.0, 2.0}, {3.0, 4.0}}), false), Err(E::ErrValue));
  EXPECT_EQ(all->AggValues(Grid({{1.0, 2.0, 3.0}}), Grid({{1.0, 2.0}, {3.0, 4.0}}), false), Err(E::ErrValue));
  EXPECT_EQ(TErr2Aggregate::Instance()->AggValues(TFormulaValue(1.0), TFormulaValue(2.0), false),
            Err(E::ErrValue));
  // With -1 and -1 the last row and the last column go, which leaves the 1 of the 2x2 block.
  EXPECT_EQ(TArrayAggregate::TrimArray(Grid({{1.0, 2.0}, {3.0, 4.0}}).Items, -1, -1), Grid({{1.0}}));
}

// A range-reading function's policy that does not propagate to comparisons.
class TSumPolicy : public TBaseErrAggregate {
 public:
  // Hands the array back unreduced, so a comparison that did read its operand through this policy
  // would not end in a single value.
  TFormulaValue AggArray(TFormulaValueArray values) override { return TFormulaValue(std::move(values)); }
};

TEST_F(AggregationPolicies, ComparisonOperandsFollowThePropagatingPolicyOnly) {
  auto compare = [] { return List({MakeToken<TTestRefToken>(1, 1, 1, 3, 1), 4, TGEToken::Instance()}); };
  TWorkbookInfo context(&book_, 1, 1, 1, 0, 0, false);
  auto state = TCalcState::Create();
  TSumPolicy sum;
  auto a = compare();
  // The formula stands in B2 and sum does not propagate, so the operand is cut down to A2, and 4
  // >= 4 is true.
  EXPECT_EQ(a->EvaluateAll(context, &sum, *state, TCalcStack::Create()), TFormulaValue(true));
  auto b = compare();
  // The array policy does propagate, so 1, 4 and 7 are each compared with 4.
  EXPECT_EQ(b->EvaluateAll(context, TArrayAggregate::Instance(), *state, TCalcStack::Create()),
            Grid({{false}, {true}, {true}}));
}

// ---------------------------------------------------------------------------------------------

TEST(EvaluationContext, WithoutAWorkbook) {
  TWorkbookInfo context(nullptr, 1, 0, 0, 0, 0, false);
  EXPECT_FALSE(context.Dates1904);
  // There is no workbook to report to, and the call must simply return.
  context.AddUnsupported(1, u"F");
  TGridWorkbook book;
  book.Dates1904 = true;
  auto copy = context.ShallowClone();
  // Setting the workbook takes its date system over into the copy; the original context keeps its
  // own, as the last check shows.
  copy->SetXls(&book);
  EXPECT_TRUE(copy->Dates1904);
  copy->AddUnsupported(TUnsupportedKind::Function, u"F");
  // One entry, from the copy: the earlier call on context had no workbook to reach.
  ASSERT_EQ(book.Unsupported.size(), 1u);
  EXPECT_EQ(book.Unsupported[0].first, 1);
  EXPECT_FALSE(context.Dates1904);
}

// What the caller asks for, the ignore rules and the what-if inputs, travels with the clone. What
// an evaluation finds out or marks on its way starts false again, so a circle met in one
// evaluation is not taken for one met in the next.
TEST(EvaluationContext, StateCloneDropsThePerEvaluationFlags) {
  TCalcState state;
  state.IgnoreHiddenRows = true;
  state.IgnoreSubtotals = true;
  state.WhatIfRow = 4;
  state.FirstInputCell = TOneCellRef::Create(2, 3);
  state.FirstInputValue = TCellValue(5);
  state.CircularFound = true;
  state.InsideRangeFunction = true;
  state.ReferenceArrayReturned = true;
  auto copy = state.Clone();
  EXPECT_TRUE(copy->IgnoreHiddenRows);
  EXPECT_TRUE(copy->IgnoreSubtotals);
  EXPECT_EQ(copy->WhatIfRow, 4);
  EXPECT_TRUE(copy->FirstInputCell.IsCell(2, 3));
  EXPECT_EQ(copy->FirstInputValue, TCellValue(5));
  EXPECT_FALSE(copy->CircularFound);
  EXPECT_FALSE(copy->InsideRangeFunction);
  EXPECT_FALSE(copy->ReferenceArrayReturned);
}

// ---------------------------------------------------------------------------------------------

TEST(AggregateCache, StoppedCacheKeepsNothing) {
  TAggregateCache cache;
  TCalcState state;
  const TCacheRange key = TCacheRange::Create(1, 1, 1, 1, 10, 1, state);
  // Dropped without an error, because the cache has not been started; the check after Start shows
  // that it was not held back for later either.
  cache.Add(TAggregateCache::Sum, key, 5.0);
  // Starts at -1 so that the 0 written on a miss can be seen.
  double v = -1;
  EXPECT_FALSE(cache.TryGetValue(TAggregateCache::Sum, key, v));
  EXPECT_EQ(v, 0);
  cache.Start();
  EXPECT_FALSE(cache.TryGetValue(TAggregateCache::Sum, key, v));
  cache.Add(TAggregateCache::Sum, key, 5.0);
  // A second Start keeps what is stored. Starts are not counted either: the one Stop further down
  // ends both.
  cache.Start();
  EXPECT_TRUE(cache.TryGetValue(TAggregateCache::Sum, key, v));
  EXPECT_EQ(v, 5.0);
  EXPECT_FALSE(cache.TryGetValue(TAggregateCache::Product, key, v));
  cache.Stop();
  EXPECT_FALSE(cache.TryGetValue(TAggregateCache::Sum, key, v));
  // The kind is checked even while the cache is stopped: 6 is out of range for results held as a
  // double, and 7 for those held as a TAverageValue.
  EXPECT_THROW(cache.TryGetValue(6, key, v), rtl::ERangeError);
  TAverageValue avg;
  EXPECT_THROW(cache.Add(7, key, avg), rtl::ERangeError);
}

TEST(AggregateCache, KeysFollowTheReadingRules) {
  TCalcState subtotal9;
  subtotal9.IgnoreSubtotals = true;
  TCalcState subtotal109;
  subtotal109.IgnoreSubtotals = true;
  subtotal109.IgnoreHiddenRows = true;
  const TCacheRange a = TCacheRange::Create(1, 1, 1, 1, 10, 1, subtotal9);
  const TCacheRange b = TCacheRange::Create(1, 1, 1, 1, 10, 1, subtotal109);
  // Flags adds 4 for ignored subtotals and 2 for ignored hidden rows, 6 for both. It is part of
  // the key, so a total taken over visible rows does not answer for one that includes the hidden
  // ones.
  EXPECT_EQ(a.Flags, 4);
  EXPECT_EQ(b.Flags, 6);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a, TCacheRange::Create(1, 1, 1, 1, 10, 1, subtotal9));
  // Equal keys must hash alike, or a lookup would miss a stored result.
  EXPECT_EQ(a.GetHashCode(), TCacheRange::Create(1, 1, 1, 1, 10, 1, subtotal9).GetHashCode());
  // The extra number belongs to the key too, and 0.0 and -0.0 make different keys even though ==
  // on doubles calls them equal.
  EXPECT_FALSE(TCacheRange::Create(1, 1, 1, 1, 10, 1, 0.0, subtotal9) ==
               TCacheRange::Create(1, 1, 1, 1, 10, 1, -0.0, subtotal9));

  TAggregateCache cache;
  cache.Start();
  TCalcState whatIf;
  whatIf.WhatIfRow = 3;
  TCalcState input;
  input.SecondInputCell = TOneCellRef::Create(0, 2);
  // A what-if row or input cell replaces cell values for one evaluation, so a result holds for
  // that evaluation alone. The key carries this as NotCacheable, and Add then stores nothing
  // although the cache is running.
  for (const TCalcState* state : {&whatIf, &input}) {
    const TCacheRange key = TCacheRange::Create(1, 1, 1, 1, 10, 1, *state);
    EXPECT_TRUE(key.NotCacheable);
    cache.Add(TAggregateCache::Count, key, TAverageValue::Create(3, 3));
    // Filled with 1 and 1 so that the reset on a miss shows.
    TAverageValue v = TAverageValue::Create(1, 1);
    EXPECT_FALSE(cache.TryGetValue(TAggregateCache::Count, key, v));
    EXPECT_EQ(v, TAverageValue::Create());
  }
}

// A circle met while a sum or a lookup reads its range makes what was read stale for the next
// pass of an iterated calculation: the caches keep nothing from that read.
TEST(AggregateCache, NothingIsKeptFromAReadThatMetACircle) {
  for (const bool circle : {false, true}) {
    SCOPED_TRACE(circle ? "circle met" : "no circle");
    TCalcState state;
    // The key is made before the read meets the circle.
    const TCacheRange key = TCacheRange::Create(1, 1, 1, 1, 10, 1, state);
    state.CircularFound = circle;
    TAggregateCache sums;
    sums.Start();
    // The key cannot tell that a circle was met after it was made, so Add needs the state as well.
    sums.Add(TAggregateCache::Sum, key, 5.0, &state);
    sums.Add(TAggregateCache::Average, key, TAverageValue::Create(6, 2), &state);
    double v = 0;
    TAverageValue average;
    EXPECT_EQ(sums.TryGetValue(TAggregateCache::Sum, key, v), !circle);
    EXPECT_EQ(sums.TryGetValue(TAggregateCache::Average, key, average), !circle);
    TLookupCache lookups;
    lookups.AddVal(1, 1, 1, 10, 1, 3, TFormulaValue(u"x"), &state);
    std::int32_t row = 0;
    EXPECT_EQ(lookups.TryGetValue(1, 1, 1, 10, 1, TFormulaValue(u"x"), row), !circle);
    // With row 3 kept the answer is the row after it, 4; with nothing kept it is the first row of
    // the range, 1.
    EXPECT_EQ(lookups.GetLastRow(1, 1, 1, 10, 1), circle ? 1 : 4);
  }
}

TEST(AggregateCache, KeepsTheFirst2000ResultsPerKind) {
  TAggregateCache cache;
  cache.Start();
  TCalcState state;
  // Row i holds i under a key of its own, so the loop asks for one entry more than the limit.
  for (int i = 1; i <= 2001; ++i)
    cache.Add(TAggregateCache::Sum, TCacheRange::Create(1, 1, i, 1, i, 1, state), i);
  double v = 0;
  EXPECT_TRUE(cache.TryGetValue(TAggregateCache::Sum, TCacheRange::Create(1, 1, 2000, 1, 2000, 1, state), v));
  EXPECT_EQ(v, 2000);
  // The 2001st result was dropped; no older entry makes way for it.
  EXPECT_FALSE(
      cache.TryGetValue(TAggregateCache::Sum, TCacheRange::Create(1, 1, 2001, 1, 2001, 1, state), v));
  // A full kind does not replace either, and other kinds still store.
  cache.Add(TAggregateCache::Sum, TCacheRange::Create(1, 1, 1, 1, 1, 1, state), 42);
  EXPECT_TRUE(cache.TryGetValue(TAggregateCache::Sum, TCacheRange::Create(1, 1, 1, 1, 1, 1, state), v));
  EXPECT_EQ(v, 1);
  cache.Add(TAggregateCache::Max, TCacheRange::Create(1, 1, 1, 1, 1, 1, state), 42);
  EXPECT_TRUE(cache.TryGetValue(TAggregateCache::Max, TCacheRange::Create(1, 1, 1, 1, 1, 1, state), v));
  EXPECT_EQ(v, 42);
}

}  // namespace
}  // namespace tabulon::testing
