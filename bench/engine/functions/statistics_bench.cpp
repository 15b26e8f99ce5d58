// STDEV, MEDIAN, LARGE(...,10) and SUM over 1,000,000 stored numbers in a workbook whose rows answer
// in constant time. The goals: STDEV at most 2.5 and LARGE at most 1.5 times SUM's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/formula/constant_tokens.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/functions/range_aggregates.h"
#include "engine/functions/statistics_aggregates.h"
#include "engine/functions/statistics_order.h"
#include "tests/engine/support/fake_excel_file.h"

namespace {

using namespace tabulon;

// Compares statistical functions with a plain SUM over the same million computed numbers. Run puts
// the column token, an optional 10 and the function token into one formula, then evaluates it
// repeatedly with a shared workbook and calculation state. The column token can either feed its
// rectangle to an aggregate policy or return it as a reference, so functions that take their input
// in either way can use it.
constexpr int kRows = 1000000;

// Column A holds scattered numbers in rows 1 to kRows; nothing else is stored.
class TNumberColumnBook : public testing::TFakeExcelFile {
 public:
  bool Get_OptionsDates1904() override { return false; }
  std::int32_t GetRowCount(std::int32_t) override { return kRows; }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  std::int32_t ColToIndex(std::int32_t, std::int32_t, std::int32_t col) override { return col >= 1 ? 1 : 0; }
  std::int32_t ColFromIndex(std::int32_t, std::int32_t, std::int32_t index) override {
    return index == 1 ? 1 : 0;
  }
  double GetCellValueNumericAndRecalc(std::int32_t, std::int32_t row, std::int32_t, TCalcState*, TCalcStack,
                                      TCellValueKind& kind, std::int32_t& errorCode) override {
    kind = TCellValueKind::Number;
    errorCode = 255;
    // The product needs 64 bits, as row 1,000,000 gives about 2.65e15. The modulus is a prime
    // above kRows, so no two rows share a value, and neighbours are far apart: rows 1, 2 and 3
    // leave 427799, 855598 and 283394 before the division by 7. The order-based functions thus get
    // unsorted input without ties, the same on each run.
    return static_cast<double>((static_cast<std::uint64_t>(row) * 2654435761u) % 1000003u) / 7.0;
  }
};

class TColumnToken : public TBaseParsedToken {
 public:
  TColumnToken() : TBaseParsedToken(0) {}
  std::int32_t GetId() const override { return 0x25; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TColumnToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                         TCalcStack stack) override {
    return policy->Agg(context, 1, 1, 1, 1, kRows, 1, state, stack);
  }
  // Returns the corners A1 and A1000000 without reading a cell; they must name the same rectangle
  // that Evaluate passes to the policy.
  TFormulaValue EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState&, TCalcStack) override {
    return TFormulaValue::Create(TAddress::Create(context.Xls, 1, 1, 1),
                                 TAddress::Create(context.Xls, 1, kRows, 1), true);
  }
};

template <class T>
void Run(benchmark::State& bench, int functionIndex, bool k10) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TColumnToken>());
  // The 10 goes between the range and the function, which makes it the second argument. The
  // argument count passed to New below must follow the same flag: 2 with it, 1 without.
  if (k10) tokens.push_back(MakeToken<TNumDataToken>(10.0));
  tokens.push_back(
      TBaseFunctionToken::New<T>(k10 ? 2 : 1, k10 ? 0x41 : 0x42,
                                 TFunctionParams::Create(TXlsFunction::GetData(functionIndex), nullptr)));
  TParsedTokenList formula(std::move(tokens));
  TNumberColumnBook book;
  TWorkbookInfo context(&book, 1, 0, 2, 0, 0, false);
  TCalcState state;
  double check = 0;
  for (auto _ : bench) check += formula.EvaluateAll(context, state, TCalcStack::Create()).Num;
  benchmark::DoNotOptimize(check);
  bench.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(kRows),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StatSum(benchmark::State& b) { Run<TSumToken>(b, 4, false); }
void BM_StatStDev(benchmark::State& b) { Run<TStDevToken>(b, 12, false); }
void BM_StatMedian(benchmark::State& b) { Run<TMedianToken>(b, 227, false); }
// LARGE needs its k, so this is the one run that passes true; the function index must belong to
// the token type in the template argument.
void BM_StatLarge10(benchmark::State& b) { Run<TLargeToken>(b, 325, true); }

}  // namespace

BENCHMARK(BM_StatSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatStDev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatMedian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatLarge10)->Unit(benchmark::kMillisecond);
