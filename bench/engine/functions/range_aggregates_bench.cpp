// SUM, COUNT and AVERAGE of a whole column (A:A) against the same cells named as A1:A100000, over
// 100,000 stored numbers in a workbook whose rows answer in constant time. Per stored cell: the
// time divided by 100,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/functions/range_aggregates.h"
#include "tests/engine/support/fake_excel_file.h"

namespace {

using namespace tabulon;

// Measures how much an aggregate function token costs per stored cell of column A. Each benchmark
// gives Aggregate a token type, its catalogue index and a last row; Aggregate builds a two-token
// formula and evaluates it repeatedly against one workbook and one calculation state. The range
// token reads no cells itself but hands its rectangle to the aggregate policy, and the workbook
// computes values from row numbers, so storage access adds little to the time.
constexpr int kRows = 100000;
constexpr int kLastRow = 1048576;

// Column A holds the row number in rows 1 to kRows; nothing else is stored.
class TColumnBook : public testing::TFakeExcelFile {
 public:
  bool Get_OptionsDates1904() override { return false; }
  std::int32_t GetRowCount(std::int32_t) override { return kRows; }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  // Column A has index 1, so columns from 1 up map to 1 and column 0 to 0. ColFromIndex goes back
  // and answers 0 for an index without a column.
  std::int32_t ColToIndex(std::int32_t, std::int32_t, std::int32_t col) override { return col >= 1 ? 1 : 0; }
  std::int32_t ColFromIndex(std::int32_t, std::int32_t, std::int32_t index) override {
    return index == 1 ? 1 : 0;
  }
  // The value is the row itself: SUM over rows 1 to 100,000 is 5,000,050,000, exact in a double.
  // The row is not checked here; the limit on stored rows comes from GetRowCount.
  double GetCellValueNumericAndRecalc(std::int32_t, std::int32_t row, std::int32_t, TCalcState*, TCalcStack,
                                      TCellValueKind& kind, std::int32_t& errorCode) override {
    kind = TCellValueKind::Number;
    errorCode = 255;
    return row;
  }
};

// A rectangle of the formula's sheet, handed to the policy as reference tokens do.
class TRangeToken : public TBaseParsedToken {
 public:
  TRangeToken(int row1, int row2) : TBaseParsedToken(0), row1_(row1), row2_(row2) {}
  std::int32_t GetId() const override { return 0x25; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRangeToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                         TCalcStack stack) override {
    return policy->Agg(context, 1, 1, row1_, 1, row2_, 1, state, stack);
  }

 private:
  int row1_, row2_;
};

template <class T>
void Aggregate(benchmark::State& bench, int functionIndex, int lastRow) {
  std::vector<TTokenPtr> tokens;
  // Tokens are in postfix order, so the operand must come before the function that takes it.
  tokens.push_back(MakeToken<TRangeToken>(1, lastRow));
  tokens.push_back(TBaseFunctionToken::New<T>(
      1, 0x41, TFunctionParams::Create(TXlsFunction::GetData(functionIndex), nullptr)));
  TParsedTokenList formula(std::move(tokens));
  TColumnBook book;
  TWorkbookInfo context(&book, 1, 0, 2, 0, 0, false);
  TCalcState state;
  double check = 0;
  for (auto _ : bench) {
    check += formula.EvaluateAll(context, state, TCalcStack::Create()).Num;
  }
  benchmark::DoNotOptimize(check);
  // An inverted rate is in seconds: a pass of 200 microseconds gives 2e-9 per cell, shown as 2n.
  // Both ranges divide by kRows, so any cost of the 948,576 empty rows falls on the stored cells.
  bench.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(kRows),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SumColumn(benchmark::State& b) { Aggregate<TSumToken>(b, 4, kLastRow); }
void BM_SumRange(benchmark::State& b) { Aggregate<TSumToken>(b, 4, kRows); }
void BM_CountColumn(benchmark::State& b) { Aggregate<TCountToken>(b, 0, kLastRow); }
void BM_CountRange(benchmark::State& b) { Aggregate<TCountToken>(b, 0, kRows); }
void BM_AverageColumn(benchmark::State& b) { Aggregate<TAverageToken>(b, 5, kLastRow); }
void BM_AverageRange(benchmark::State& b) { Aggregate<TAverageToken>(b, 5, kRows); }

BENCHMARK(BM_SumColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AverageColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AverageRange)->Unit(benchmark::kMicrosecond);

}  // namespace
