// 1,000 exact VLOOKUPs of distinct keys into a 10,000-row table, evaluated as one recalculation
// with the lookup cache and as separate evaluations without it; and TEXTJOIN over 100,000 stored
// cells. The workbook keeps its columns in vectors so cell reads cost about what the cell store's do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/formula/formula_parser.h"
#include "engine/formula/lookup_cache.h"
#include "engine/functions/worksheet_functions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/formula_workbook.h"

namespace {

using namespace tabulon;

// Columns A and B of sheet 1, rows 1 to the column length; every row stores both cells.
class TColumnsBook : public testing::TFormulaWorkbook {
 public:
  std::vector<TCellValue> A;
  std::vector<TCellValue> B;

  std::int32_t GetRowCount(std::int32_t) override { return static_cast<std::int32_t>(A.size()); }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  std::int32_t ColToIndex(std::int32_t, std::int32_t, std::int32_t col) override { return col <= 1 ? 1 : 2; }
  std::int32_t ColFromIndex(std::int32_t, std::int32_t, std::int32_t index) override {
    return index >= 1 && index <= 2 ? index : 0;
  }
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t row, std::int32_t col, std::int32_t&,
                                   TCalcState*, TCalcStack) override {
    const std::vector<TCellValue>& column = col == 1 ? A : B;
    if (col > 2 || row < 1 || row > static_cast<std::int32_t>(column.size())) return TCellValue();
    return column[static_cast<std::size_t>(row) - 1];
  }
};

constexpr int kTableRows = 10000;
constexpr int kLookups = 1000;

struct TLookupSetup {
  TColumnsBook Book;
  std::vector<std::unique_ptr<TParsedTokenList>> Formulas;

  TLookupSetup() {
    InstallWorksheetFunctions();
    for (int r = 1; r <= kTableRows; ++r) {
      Book.A.emplace_back(static_cast<double>(r * 3));
      Book.B.emplace_back(static_cast<double>(r));
    }
    // Distinct keys spread over the whole table.
    for (int k = 0; k < kLookups; ++k) {
      const int key = ((k * 7919) % kTableRows + 1) * 3;
      Formulas.push_back(ParseFormulaText(
          &Book, 1, rtl::Utf8ToUtf16("=VLOOKUP(" + std::to_string(key) + ",A1:B10000,2,FALSE)"), true, 0, 3));
    }
  }
  double EvaluateAll() {
    double check = 0;
    for (auto& formula : Formulas) check += testing::EvalIn(Book, *formula, 0, 3, 1).Num;
    return check;
  }
};

void BM_ThousandLookupsWithCache(benchmark::State& bench) {
  TLookupSetup setup;
  double check = 0;
  for (auto _ : bench) {
    // One recalculation: the cache lives for it.
    setup.Book.LookupCache = std::make_unique<TLookupCache>();
    check += setup.EvaluateAll();
    setup.Book.LookupCache.reset();
  }
  benchmark::DoNotOptimize(check);
}

void BM_ThousandLookupsWithoutCache(benchmark::State& bench) {
  TLookupSetup setup;
  double check = 0;
  for (auto _ : bench) check += setup.EvaluateAll();
  benchmark::DoNotOptimize(check);
}

void BM_TextJoinHundredThousandCells(benchmark::State& bench) {
  InstallWorksheetFunctions();
  TColumnsBook book;
  // Every tenth cell holds a letter, the others the empty text: 10,000 letters and 9,999 commas.
  for (int r = 1; r <= 100000; ++r) book.A.emplace_back(TCellValue(r % 10 == 0 ? u"x" : u""));
  book.B.resize(book.A.size());
  auto formula = ParseFormulaText(&book, 1, u"=LEN(TEXTJOIN(\",\",TRUE,A1:A100000))", true, 0, 3);
  double check = 0;
  for (auto _ : bench) check += testing::EvalIn(book, *formula, 0, 3, 1).Num;
  benchmark::DoNotOptimize(check);
  if (check / static_cast<double>(bench.iterations()) != 19999) bench.SkipWithError("wrong join length");
}

}  // namespace

BENCHMARK(BM_ThousandLookupsWithCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandLookupsWithoutCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextJoinHundredThousandCells)->Unit(benchmark::kMillisecond);
