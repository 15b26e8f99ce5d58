// 100,000 rows x 10 cells (5 numbers, 5 texts out of 5,000 distinct) put into a new workbook through
// the workbook object and saved to a file, beside openpyxl's write-only mode doing the same in the
// same run. The CPU column is the whole process's (the package writer deflates on a second thread);
// closing the workbook afterwards is left out. Counters: set_ms and save_ms split each iteration's
// wall time; first_ms is the first iteration's, which pays for the fresh process's first page
// faults. Peak resident size and first_ms are per process: run one benchmark per process
// (--benchmark_filter) to read them for that benchmark.
// TBN_BENCH_KEEP_FILES=1 keeps the saved files (tbn-bench.xlsx / .xls in the temporary folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/cell_workload.h"
#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
using namespace tabulon::bench;

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::u16string Target(const char* extension) {
  return rtl::Utf8ToUtf16(
      (std::filesystem::temp_directory_path() / ("tbn-bench" + std::string(extension))).string());
}

void SetByValue(TXlsFile& xls, int rows) { SetWorkloadCells(xls, rows); }

// The same cells typed as text and converted.
void SetFromString(TXlsFile& xls, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kWorkloadCols; ++c) {
      if (IsNumberCell(c))
        xls.SetCellFromString(r + 1, c + 1, rtl::Utf8ToUtf16(std::to_string(r * 10 + c) + ".5"));
      else
        xls.SetCellFromString(r + 1, c + 1, WorkloadText(r, c));
    }
}

// Fills a new workbook with `set`, saves it as `extension`, and reports the phases.
template <typename TSet>
void Write(benchmark::State& state, const char* extension, int rows, TSet set) {
  const std::u16string file = Target(extension);
  double setMs = 0, saveMs = 0, firstMs = -1;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    auto xls = std::make_unique<TXlsFile>(true);
    xls->NewFile(1);
    set(*xls, rows);
    const TClock::time_point filled = TClock::now();
    xls->Save(file);
    const TClock::time_point saved = TClock::now();
    setMs += Ms(filled - start);
    saveMs += Ms(saved - filled);
    if (firstMs < 0) firstMs = Ms(saved - start);
    // Closing the workbook is not part of writing it.
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
  }
  const std::filesystem::path path(rtl::Utf16ToUtf8(file));
  const auto n = static_cast<double>(state.iterations());
  state.counters["set_ms"] = setMs / n;
  state.counters["save_ms"] = saveMs / n;
  state.counters["first_ms"] = firstMs;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  // Kept on request, to compare the bytes two builds write.
  if (std::getenv("TBN_BENCH_KEEP_FILES") == nullptr) std::filesystem::remove(path);
}

void BM_SetCellValueSaveXlsx(benchmark::State& state) { Write(state, ".xlsx", kWorkloadRows, SetByValue); }
// The cells alone, to tell the save's share.
void BM_SetCellValueOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto xls = std::make_unique<TXlsFile>(true);
    xls->NewFile(1);
    SetByValue(*xls, kWorkloadRows);
    benchmark::DoNotOptimize(xls->Get_SheetCount());
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = PeakMiB();
}
void BM_SetCellFromStringSaveXlsx(benchmark::State& state) {
  Write(state, ".xlsx", kWorkloadRows, SetFromString);
}
// A binary workbook holds 65,536 rows: 65,000 of them here.
void BM_SetCellValueSaveXls65000(benchmark::State& state) { Write(state, ".xls", 65000, SetByValue); }

// openpyxl's write-only mode in a child process: its own seconds and peak.
void BM_OpenpyxlWriteOnly(benchmark::State& state) {
  double seconds = 0, peak = 0, bytes = 0;
  for (auto _ : state) {
    std::FILE* p = popen("/usr/bin/python3 " OPENPYXL_WRITE_BENCH, "r");
    if (p == nullptr || std::fscanf(p, "%lf %lf %lf", &seconds, &peak, &bytes) != 3) {
      if (p != nullptr) pclose(p);
      state.SkipWithError("python3-openpyxl is needed");
      return;
    }
    pclose(p);
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["file_MiB"] = bytes / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_SetCellValueSaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SetCellValueOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCellFromStringSaveXlsx)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_SetCellValueSaveXls65000)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenpyxlWriteOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
