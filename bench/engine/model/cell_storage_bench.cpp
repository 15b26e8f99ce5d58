// Cell storage: 1,000,000 numbers in 100,000 rows of 10 (memory per cell and fill time), and a
// shared string table fed 1,000,000 texts of which 100,000 differ (time and memory).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "engine/model/cell_value_records.h"
#include "engine/model/row_col_list.h"
#include "engine/model/shared_string_table.h"

using namespace tabulon;

namespace {

std::u16string Digits(int i) {
  const std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

std::int64_t HeapInUse() { return static_cast<std::int64_t>(mallinfo2().uordblks); }

class TStore : public TBaseRowColList {
 public:
  std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override {
    return std::make_unique<TCellAndRowRecordList>(records_, nullptr, capacity);
  }
};

constexpr int kRows = 100000;
constexpr int kCols = 10;

bool state_error = false;

void Fill(TStore& store) {
  for (int r = 0; r < kRows; ++r) {
    // A new row starts with the capacity of the row above, as the cell store makes them.
    auto row = store.CreateRecord(store.LastRowCapacity(r));
    for (int c = 0; c < kCols; ++c) {
      // Whole numbers and most two-decimal amounts have an RK form and live inline.
      std::int32_t rk = 0;
      if (!TRKRecord::EncodeRK(rk, r * kCols + c + 0.5)) state_error = true;
      row->Add(TCell::CreateRK(c, 0, rk));
    }
    store.Add(std::move(row));
  }
}

void BM_NumericCells(benchmark::State& state) {
  double perCell = 0, perRow = 0;
  for (auto _ : state) {
    const std::int64_t before = HeapInUse();
    auto store = std::make_unique<TStore>();
    Fill(*store);
    const std::int64_t used = HeapInUse() - before;
    // An empty row list: the fixed cost of a row.
    const std::int64_t beforeRow = HeapInUse();
    auto one = store->CreateRecord(0);
    perRow = static_cast<double>(HeapInUse() - beforeRow + 8);  // + its slot in the row index
    perCell = (static_cast<double>(used) - perRow * kRows) / (kRows * kCols);
    benchmark::DoNotOptimize(store.get());
    state.PauseTiming();
    one.reset();
    store.reset();
    state.ResumeTiming();
  }
  if (state_error) state.SkipWithError("a number without an RK form");
  state.counters["bytes_per_cell_beyond_row"] = perCell;
  state.counters["fixed_bytes_per_row"] = perRow;
  state.counters["cells_per_s"] =
      benchmark::Counter(kRows * kCols, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NumericCells)->Unit(benchmark::kMillisecond);

void BM_SharedStrings(benchmark::State& state) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < 100000; ++i)
    texts.push_back(u"Payee " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"-" + Digits(i));
  double memory = 0;
  for (auto _ : state) {
    const std::int64_t before = HeapInUse();
    auto sst = std::make_unique<TSST>();
    for (int i = 0; i < 1000000; ++i)
      sst->AddString(nullptr, texts[static_cast<std::size_t>(i) % texts.size()], {});
    memory = static_cast<double>(HeapInUse() - before);
    benchmark::DoNotOptimize(sst->TotalSize(false));
    state.PauseTiming();
    sst.reset();
    state.ResumeTiming();
  }
  state.counters["table_bytes"] = memory;
  state.counters["bytes_per_distinct"] = memory / 100000;
}
BENCHMARK(BM_SharedStrings)->Unit(benchmark::kMillisecond);

}  // namespace
