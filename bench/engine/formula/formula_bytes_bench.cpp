// The 600,000 distinct formulas of a sheet of 60,000 rows and 10 formula columns, each stored as
// its own binary byte string as a save writes it (no shared formulas): read into tokens, and the
// tokens written back to bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/tokens_to_biff8.h"
#include "tests/engine/formula/parser_workbook.h"

namespace {

using namespace tabulon;

constexpr int kRows = 60000;

// Len is kept as GetTokenData reports it and handed to ParseRPN beside Data, not worked out again
// from the vector's size.
struct TStored {
  std::vector<std::uint8_t> Data;
  std::int32_t Len = 0;
};

// The first call builds the list with its own workbook, and later calls return the same list and
// ignore xls. The bytes must therefore mean the same in each TParserWorkbook, since the two
// benchmarks each create one.
const std::vector<TStored>& Stored(testing::TParserWorkbook& xls) {
  static const std::vector<TStored> stored = [&xls] {
    static const char16_t* const kColumns[] = {
        u"=A{r}*2+1",
        u"=IF(A{r}>B{r},A{r},B{r})",
        u"=SUM(A{r}:C{r})",
        u"=ROUND(A{r}/3,2)",
        u"=MAX(A{r},B{r},C{r})",
        u"=A{r}&\"x\"",
        u"=LEN(A{r}&B{r})",
        u"=A{r}+B{r}*C{r}",
        u"=SUM(A{r},B{r})*2",
        u"=IF(LEN(A{r})>3,ROUND(A{r},1),MAX(B{r},1))",
    };
    std::vector<TStored> result;
    result.reserve(static_cast<std::size_t>(kRows) * 10);
    for (int row = 2; row < kRows + 2; ++row) {
      std::u16string r;
      // Puts the digits in front one by one, lowest first: 205 gives "5", "05", "205". Zero would
      // give an empty text, but the rows start at 2.
      for (int n = row; n > 0; n /= 10) r.insert(r.begin(), static_cast<char16_t>(u'0' + n % 10));
      for (const char16_t* shape : kColumns) {
        std::u16string text = shape;
        // Replaces the marks until none is left, which ends because the digits never form a new
        // mark. Row 2 turns the second shape into =IF(A2>B2,A2,B2).
        for (std::size_t p; (p = text.find(u"{r}")) != std::u16string::npos;) text.replace(p, 3, r);
        auto list = ParseFormulaText(&xls, 1, text, false, row - 1, 4);
        TStored s;
        TFormulaConvertInternalToBiff8::GetTokenData(&xls, *list, TFormulaType::Normal, s.Data, s.Len);
        result.push_back(std::move(s));
      }
    }
    return result;
  }();
  return stored;
}

void BM_ReadFormulaBytes(benchmark::State& state) {
  testing::TParserWorkbook xls;
  const std::vector<TStored>& stored = Stored(xls);
  std::int64_t tokens = 0;
  for (auto _ : state) {
    // A new cache for each pass: the formulas of one pass share it, but no pass gains from what an
    // earlier one stored.
    TFunctionCache cache;
    for (const TStored& s : stored) {
      auto reader = TFormulaConvertBiff8ToInternal::Create();
      tokens += reader.ParseRPN(&xls, 0, 0, s.Data, 0, s.Len, false, &cache)->Get_Count();
    }
  }
  benchmark::DoNotOptimize(tokens);
  // The library multiplies by the iterations, divides by the time and inverts. With 600,000
  // formulas the value is 0.0006; a pass of 0.3 s gives 0.0006 / 0.3 = 0.002, inverted 500 ns.
  state.counters["ns_per_formula"] =
      benchmark::Counter(static_cast<double>(stored.size()) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadFormulaBytes)->Unit(benchmark::kMillisecond);

void BM_WriteFormulaBytes(benchmark::State& state) {
  testing::TParserWorkbook xls;
  const std::vector<TStored>& stored = Stored(xls);
  std::vector<std::unique_ptr<TParsedTokenList>> lists;
  lists.reserve(stored.size());
  // The token lists are made before the timed loop, so only the way from tokens to bytes is
  // measured.
  for (const TStored& s : stored) {
    auto reader = TFormulaConvertBiff8ToInternal::Create();
    lists.push_back(reader.ParseRPN(&xls, 0, 0, s.Data, 0, s.Len, false, &xls.Cache));
  }
  std::size_t bytes = 0;
  // One buffer serves all formulas, so each call receives the vector that the previous one filled.
  std::vector<std::uint8_t> data;
  for (auto _ : state) {
    for (auto& list : lists) {
      std::int32_t len = 0;
      TFormulaConvertInternalToBiff8::GetTokenData(&xls, *list, TFormulaType::Normal, data, len);
      bytes += data.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["ns_per_formula"] =
      benchmark::Counter(static_cast<double>(lists.size()) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteFormulaBytes)->Unit(benchmark::kMillisecond);

}  // namespace
