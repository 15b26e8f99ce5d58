// SUM, COUNT, AVERAGE, MIN, MAX, PRODUCT, SUMSQ and their kin over values, cells and arrays, and
// the aggregate cache they share during a recalculation.
#include <gtest/gtest.h>

#include "engine/formula/aggregate_cache.h"
#include "engine/formula/function_catalogue.h"
#include "engine/functions/indirect_reference.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/text_functions.h"
#include "tests/engine/functions/function_test_support.h"

namespace tabulon::testing {
namespace {

// Checks how the aggregate functions gather values from typed arguments, cells, arrays, several
// sheets and references, and how they combine them. Most tests store cells and compare printed
// results. The cache tests switch the workbook's aggregate cache on with Start and off with Stop,
// and between the two they follow a count of cell reads or look entries up directly. The last
// tests bypass the parser: they build token lists by hand or call CalcOneIndirect, to reach arrays
// of references and linked workbooks.
class RangeAggregates : public FunctionTest {};

// The source of a value decides whether it converts. Text "2" and TRUE add to a sum when typed,
// giving 4 with the 1, but are passed over in cells and in array constants. An omitted argument
// counts as zero: AVERAGE(1,,3) is 4/3. An error inside an array stops SUM, yet MIN({4,#N/A,2})
// passes over it.
TEST_F(RangeAggregates, DirectValuesConvertButCellsCountOnlyNumbers) {
  Put(1, 1, 1.0);
  Put(2, 1, TCellValue(u"2"));
  Put(3, 1, true);
  const TCase cases[] = {
      {"=SUM(A1:A3)", "1"},
      {"=SUM(1,\"2\",TRUE)", "4"},
      {"=SUM(\"x\")", "#VALUE!"},
      {"=SUM(1,,2)", "3"},
      {"=AVERAGE(1,,3)", "1.33333333333333"},
      {"=COUNT(A1:A3)", "1"},
      {"=COUNTA(A1:A3)", "3"},
      {"=COUNT(1,\"2\",\"x\",TRUE)", "3"},
      {"=COUNT(A3)", "0"},
      {"=COUNT(TRUE,FALSE,#N/A)", "2"},
      {"=COUNTA(1,\"x\",TRUE)", "3"},
      {"=PRODUCT(2,A1:A3,3)", "6"},
      {"=MINA(A1:A3)", "0"},
      {"=MAXA(A1:A3)", "1"},
      {"=MAX(A1:A3,-5)", "1"},
      {"=SUM({1,2;3,\"4\"})", "6"},
      {"=SUM({1,#N/A})", "#N/A"},
      {"=MIN({4,#N/A,2})", "2"},
      {"=COUNTA({1,\"\",TRUE})", "2"},
      // Values typed as arguments: Booleans and numeric texts count, errors propagate, except in
      // COUNT, which passes over errors.
      {"=AVERAGE(TRUE,FALSE)", "0.5"},
      {"=AVERAGE(\"4\",2)", "3"},
      {"=AVERAGE(1,#N/A)", "#N/A"},
      {"=COUNT(2,\"A\",\"\",#REF!,#DIV/0!)", "1"},
      // COUNTA counts every typed value, errors and the empty text too; a typed text that is no
      // number is no value to average.
      {"=COUNTA(2,\"A\",\"\",#REF!,#DIV/0!)", "5"},
      {"=AVERAGEA(\"TRUE\",1)", "#VALUE!"},
      {"=AVERAGE(\"x\",1)", "#VALUE!"},
      {"=COUNT(\"x\",1)", "1"},
      {"=MAX(TRUE,\"-1\")", "1"},
      {"=MIN(#DIV/0!,1)", "#DIV/0!"},
  };
  EXPECT_CASES(cases);
}

// With nothing to work on, MIN and PRODUCT give 0 and AVERAGE divides by zero. An error cell stops
// SUM and AVERAGE; COUNT leaves it out and COUNTA counts it. COUNTBLANK also takes in cells that
// were never stored: A1:B5 has ten cells, less the three filled in column B, so 7.
TEST_F(RangeAggregates, EmptyRangesAndErrorCells) {
  Put(1, 2, 1.0);
  Put(2, 2, TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  Put(3, 2, 3.0);
  Put(5, 1, TCellValue(u""));
  const TCase cases[] = {
      {"=COUNT(B1:B3)", "2"},         {"=SUM(B1:B3)", "#DIV/0!"},  {"=AVERAGE(B1:B3)", "#DIV/0!"},
      {"=COUNTA(B1:B3)", "3"},        {"=MIN(C1:C9)", "0"},        {"=PRODUCT(C1:C9)", "0"},
      {"=AVERAGE(C1:C9)", "#DIV/0!"}, {"=COUNT(C1:C9)", "0"},      {"=COUNTBLANK(C1:D10)", "20"},
      {"=COUNTBLANK(A1:A5)", "5"},    {"=COUNTBLANK(A1:B5)", "7"},
  };
  EXPECT_CASES(cases);
}

// The A form takes TRUE as 1 and text as 0, and both raise the divisor: (2+1)/2 = 1.5, then
// (2+1+0)/3 = 1. The plain form sees only the 2.
TEST_F(RangeAggregates, AverageACountsLogicalsAsOneOrZero) {
  Put(1, 1, 2.0);
  Put(2, 1, true);
  Put(3, 1, TCellValue(u"text"));
  EXPECT_EQ(Show("=AVERAGEA(A1:A2)"), "1.5");
  EXPECT_EQ(Show("=AVERAGEA(A1:A3)"), "1");
  EXPECT_EQ(Show("=AVERAGE(A1:A3)"), "2");
}

// Partial results from several arguments are added, not squared again: 10 from the range and 2
// squared make 14. The union and the array give 1+9+1+4 = 15.
TEST_F(RangeAggregates, SumSqKeepsTheSumOfSquares) {
  Put(1, 1, 1.0);
  Put(2, 1, 3.0);
  EXPECT_EQ(Calc("=SUMSQ(A1:A2)").AsNumber(), 10.0);
  EXPECT_EQ(Calc("=SUMSQ(A1:A2,2)").AsNumber(), 14.0);
  EXPECT_EQ(Calc("=SUMSQ((A1,A2),{1,2})").AsNumber(), 15.0);
}

// Sheet s holds s in A1 and 10s in B2, so the three sheets add up to 6+60 = 66. The count over the
// last two sheets finds four numbers.
TEST_F(RangeAggregates, ThreeDimensionalRangeIsOneWalk) {
  for (int s = 1; s <= 3; ++s) {
    Put(1, 1, 1.0 * s, s);
    Put(2, 2, 10.0 * s, s);
  }
  EXPECT_EQ(Show("=SUM(Sheet1:Sheet3!A1:B2)"), "66");
  EXPECT_EQ(Show("=COUNT(Sheet2:Sheet3!A1:B2)"), "4");
}

// NumericReads tells a calculated answer from a cached one. A whole-column sum may read just the
// three stored cells, and a repeat must leave the count unchanged, even inside a different
// formula.
TEST_F(RangeAggregates, WholeColumnReadsOnlyStoredCellsAndTheCacheServesRepeats) {
  for (int r = 1; r <= 3; ++r) Put(r * 1000, 1, 1.0);
  xls.AggregateCache().Start();
  // Reset after the cells are stored, so the count covers only what the formulas below read.
  xls.NumericReads = 0;
  EXPECT_EQ(Show("=SUM(A:A)"), "3");
  EXPECT_EQ(xls.NumericReads, 3);
  EXPECT_EQ(Show("=SUM(A:A)+1"), "4");
  EXPECT_EQ(xls.NumericReads, 3);
  // Another member is another entry; a SUBTOTAL of the range carries other key bits.
  EXPECT_EQ(Show("=COUNT(A:A)"), "3");
  EXPECT_EQ(xls.NumericReads, 6);
  // 109 leaves out hidden rows, so this can't share the plain SUM entry even though both give 3
  // here. Sharing would go wrong as soon as a row was hidden.
  EXPECT_EQ(Show("=SUBTOTAL(109,A:A)"), "3");
  EXPECT_EQ(xls.NumericReads, 9);
  EXPECT_EQ(Show("=SUBTOTAL(109,A:A)"), "3");
  EXPECT_EQ(xls.NumericReads, 9);
  xls.AggregateCache().Stop();
  // Once the cache is stopped, the same SUM reads its three cells again, taking the count from 9
  // to 12.
  EXPECT_EQ(Show("=SUM(A:A)"), "3");
  EXPECT_EQ(xls.NumericReads, 12);
}

// The key holds the first and last sheet, so a run over three sheets is stored as a whole.
TEST_F(RangeAggregates, ThreeSheetRunIsOneCacheEntry) {
  for (int s = 1; s <= 3; ++s) Put(1, 1, 1.0, s);
  xls.AggregateCache().Start();
  EXPECT_EQ(Show("=SUM(Sheet1:Sheet3!A1:B2)"), "3");
  // A fresh state matches the plain SUM above, since the state goes into the key.
  TCalcState state;
  double v = 0;
  EXPECT_TRUE(xls.AggregateCache().TryGetValue(TAggregateCache::Sum,
                                               TCacheRange::Create(1, 3, 1, 1, 2, 2, state), v));
  // The lookup for sheet 1 alone must miss: a hit would mean that the run left a partial sum
  // behind, or that the last sheet was not compared.
  EXPECT_FALSE(xls.AggregateCache().TryGetValue(TAggregateCache::Sum,
                                                TCacheRange::Create(1, 1, 1, 1, 2, 2, state), v));
  xls.AggregateCache().Stop();
}

// A2 is calculated on demand to 8, so the sum is 12. The error from A3 reaches MAX, while COUNT
// leaves that cell out and finds 2.
TEST_F(RangeAggregates, FormulaCellsAreCalculatedAndTheirErrorsCount) {
  Put(1, 1, 4.0);
  PutFormula(2, 1, "=A1*2");
  PutFormula(3, 1, "=1/0");
  EXPECT_EQ(Show("=SUM(A1:A2)"), "12");
  EXPECT_EQ(Show("=MAX(A1:A3)"), "#DIV/0!");
  EXPECT_EQ(Show("=COUNT(A1:A3)"), "2");
}

// An array of two references, as OFFSET or INDIRECT give one in an array formula.
class TReferenceArrayToken : public TBaseParsedToken {
 public:
  TReferenceArrayToken() : TBaseParsedToken(0) {}
  std::int32_t GetId() const override { return 0x60; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TReferenceArrayToken>(*this); }
  // Hands back one row of three elements: a reference to A1:A2, a reference to B1 and a #REF!
  // error. The two references and the error are what the tests using this token look up by column.
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack) override {
    // The caller's state carries this flag out next to the grid, marking the elements as
    // references rather than plain values.
    state.ReferenceArrayReturned = true;
    TFormulaValueArray grid = FormulaValueArrayCreate(1, 3);
    (*grid)[0][0] = TSingleFormulaValue::Create(TAddress::Create(context.Xls, 1, 1, 1),
                                                TAddress::Create(context.Xls, 1, 2, 1), true);
    (*grid)[0][1] = TSingleFormulaValue::Create(TAddress::Create(context.Xls, 1, 1, 2),
                                                TAddress::Create(context.Xls, 1, 1, 2), true);
    (*grid)[0][2] = TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef);
    return TFormulaValue(grid);
  }
};

// The outcome keeps the shape of the reference array. An error in one element must not spread to
// its neighbours.
TEST_F(RangeAggregates, ArraysOfReferencesAreAggregatedOneByOne) {
  Put(1, 1, 1.0);
  Put(2, 1, 2.0);
  Put(1, 2, true);
  // The index must name the same function as the token class it is paired with: 4 goes with
  // TSumToken and 131 with TNToken.
  const auto params = [](int index) {
    return TFunctionParams::Create(TXlsFunction::GetData(index), nullptr);
  };
  // SUM(refs, 10): each reference summed on its own, 10 folded into each.
  auto sum =
      List({MakeToken<TReferenceArrayToken>(), 10, TBaseFunctionToken::New<TSumToken>(2, 0x62, params(4))});
  const TFormulaValue v = EvalIn(xls, *sum, 0, 25, 1, true);
  ASSERT_TRUE(v.IsArray());
  // A1:A2 holds 1 and 2, and the typed 10 is folded in: 13.
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 0))), "13");
  // B1 holds TRUE, which SUM passes over in a cell, so only the 10 is left. N below does convert
  // it, to 1.
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 1))), "10");
  EXPECT_EQ(Describe(TFormulaValue(v.GetItems(0, 2))), "#REF!");
  // N reads each reference's value.
  auto n = List({MakeToken<TReferenceArrayToken>(), TBaseFunctionToken::New<TNToken>(1, 0x61, params(131))});
  const TFormulaValue w = EvalIn(xls, *n, 0, 0, 1, true);
  ASSERT_TRUE(w.IsArray());
  EXPECT_EQ(Describe(TFormulaValue(w.GetItems(0, 1))), "1");
  EXPECT_EQ(Describe(TFormulaValue(w.GetItems(0, 2))), "#REF!");
}

// A reference may carry its workbook as a pointer or only as a file name. Both must lead to the
// cells of that workbook and not to those of the context: 40+2 = 42 against 1.
TEST_F(RangeAggregates, OneReferenceIsReadInItsOwnWorkbook) {
  TFormulaWorkbook other;
  other.Set(1, 1, 1, TCellValue(40.0));
  other.Set(1, 2, 1, TCellValue(2.0));
  // The link table takes the address of the local workbook, so that workbook must stay in scope
  // while the references are evaluated.
  xls.Linked[u"Other.xlsx"] = &other;
  Put(1, 1, 1.0);
  TWorkbookInfo context(&xls, 1, 0, 0, 0, 0, true);
  TCalcState state;
  const auto sum = [&](const TAddress& a, const TAddress& b) {
    return Describe(CalcOneIndirect(TFormulaValue::Create(a, b, true), context, TSumAggregate::Instance(),
                                    state, TCalcStack::Create()));
  };
  EXPECT_EQ(sum(TAddress::Create(&xls, 1, 1, 1), TAddress::Create(&xls, 1, 2, 1)), "1");
  EXPECT_EQ(sum(TAddress::Create(&other, 1, 1, 1), TAddress::Create(&other, 1, 2, 1)), "42");
  EXPECT_EQ(sum(TAddress::Create(nullptr, u"Other.xlsx", 1, 1, 1),
                TAddress::Create(nullptr, u"Other.xlsx", 1, 2, 1)),
            "42");
  // No workbook is linked under this name, so the result is an error and not an empty sum of 0.
  EXPECT_EQ(
      sum(TAddress::Create(nullptr, u"Gone.xlsx", 1, 1, 1), TAddress::Create(nullptr, u"Gone.xlsx", 1, 2, 1)),
      "#REF!");
  // A plain number is no reference, and it isn't aggregated as a value either.
  EXPECT_EQ(Describe(CalcOneIndirect(TFormulaValue(3.0), context, TSumAggregate::Instance(), state,
                                     TCalcStack::Create())),
            "#REF!");
}

}  // namespace
}  // namespace tabulon::testing
