// The sheet cell store: the XLSX-write workload (100,000 rows x 10 cells; per row 5 numbers and 5
// texts of 5,000 distinct) set through SetValue, then sized and written (each timed on its own);
// and 600,000 cells added as the binary loader adds them. Peak resident size is reported per run:
// run one benchmark at a time (--benchmark_filter) to read it for that workload alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"

using namespace tabulon;

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;
constexpr int kTexts = 5000;

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<std::u16string> Texts() {
  std::vector<std::u16string> texts;
  for (int i = 0; i < kTexts; ++i) {
    const std::string s = "Payee " + std::to_string(i);
    texts.emplace_back(s.begin(), s.end());
  }
  return texts;
}

struct TSheetStore {
  TWorkbookGlobals globals{nullptr};
  TColInfoList columns{true};
  TCellList store{&globals, &columns, nullptr};
};

void Fill(TSheetStore& s, const std::vector<std::u16string>& texts) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (c % 2 == 0) {
        s.store.SetValue(r, c, r * 0.25 + c, -1);
      } else {
        s.store.SetValue(r, c, texts[static_cast<std::size_t>(r * 5 + c / 2) % texts.size()], -1);
      }
    }
}

void BM_SetValueWorkload(benchmark::State& state) {
  const std::vector<std::u16string> texts = Texts();
  for (auto _ : state) {
    auto s = std::make_unique<TSheetStore>();
    Fill(*s, texts);
    benchmark::DoNotOptimize(s.get());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_SetValueWorkload)->Unit(benchmark::kMillisecond);

// The size pass over all rows, and the save of the rows the binary format holds (0..65,535).
void BM_SizeAndWriteWorkload(benchmark::State& state) {
  const std::vector<std::u16string> texts = Texts();
  TSheetStore s;
  Fill(s, texts);
  TSaveData saveData;
  std::int64_t dummy = 0;
  s.globals.Get_SST().PrepareToSave(false, dummy);
  double sizeSeconds = 0, writeSeconds = 0;
  std::int64_t written = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.store.TotalSizeAll());
    const auto t1 = std::chrono::steady_clock::now();
    MemOle2 stream;
    s.store.SaveToStream(stream, saveData, TXlsCellRange::Create(0, 0, 65535, kCols - 1));
    const auto t2 = std::chrono::steady_clock::now();
    written = static_cast<std::int64_t>(stream.GetBytes().size());
    sizeSeconds += std::chrono::duration<double>(t1 - t0).count();
    writeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["size_ms"] = sizeSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["write_65536_rows_ms"] = writeSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["bytes_written"] = static_cast<double>(written);
}
BENCHMARK(BM_SizeAndWriteWorkload)->Unit(benchmark::kMillisecond);

// 60,000 rows of 5 RK numbers and 5 shared strings with their ROW records, as a loader hands them.
void BM_LoadCells(benchmark::State& state) {
  constexpr int kLoadRows = 60000;
  const std::vector<std::u16string> texts = Texts();
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<TSheetStore>();
    std::vector<TSSTEntry*> entries;
    for (const auto& t : texts) {
      TSSTEntry* e = s->globals.Get_SST().AddString(nullptr, t, {});
      e->ReleaseRef();
      entries.push_back(e);
    }
    TCellRecordTable& table = s->store.Get_Records();
    state.ResumeTiming();
    for (int r = 0; r < kLoadRows; ++r) {
      s->store.AddRowRecord(r, std::make_unique<TRowRecord>(255));
      for (int c = 0; c < kCols; ++c) {
        if (c % 2 == 0) {
          s->store.AddRecord(TCell::CreateRK(c, 0, (r * 10 + c) << 2 | 2), r, nullptr);
        } else {
          TSSTEntry* e = entries[static_cast<std::size_t>(r * 5 + c / 2) % entries.size()];
          e->AddRef();
          s->store.AddRecord(TCell::Create(c, 0, std::unique_ptr<TBaseRowColRecord>(e), table), r, nullptr);
        }
      }
    }
    benchmark::DoNotOptimize(s.get());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_LoadCells)->Unit(benchmark::kMillisecond);

}  // namespace
