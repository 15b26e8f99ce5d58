// 100,000 rows x 10 cells (5 numbers, 5 texts out of 5,000 distinct) put into a new workbook through
// the workbook object and saved to a file, beside openpyxl's write-only mode doing the same in the
// same run. Peak resident size is per process: run one benchmark per process
// (--benchmark_filter) to read it for that benchmark.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;
constexpr int kTexts = 5000;

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::u16string Text(int i) {
  return u"text number " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26 % 26) +
         std::u16string(1, u'0' + i / 676);
}

std::u16string Target(const char* extension) {
  return rtl::Utf8ToUtf16(
      (std::filesystem::temp_directory_path() / ("tbn-bench" + std::string(extension))).string());
}

void Report(benchmark::State& state, const std::u16string& file) {
  const std::filesystem::path path(rtl::Utf16ToUtf8(file));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  std::filesystem::remove(path);
}

// Cells by value, then the save.
void Write(benchmark::State& state, const char* extension, int rows) {
  const std::u16string file = Target(extension);
  for (auto _ : state) {
    TXlsFile xls(true);
    xls.NewFile(1);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (c <= 5)
          xls.SetCellValue(r, c, r * 10.0 + c + 0.5, -1);
        else
          xls.SetCellValue(r, c, Text((r * 5 + c) % kTexts), -1);
      }
    xls.Save(file);
  }
  Report(state, file);
}

void BM_SetCellValueSaveXlsx(benchmark::State& state) { Write(state, ".xlsx", kRows); }
// The cells alone, to tell the save's share.
void BM_SetCellValueOnly(benchmark::State& state) {
  for (auto _ : state) {
    TXlsFile xls(true);
    xls.NewFile(1);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (c <= 5)
          xls.SetCellValue(r, c, r * 10.0 + c + 0.5, -1);
        else
          xls.SetCellValue(r, c, Text((r * 5 + c) % kTexts), -1);
      }
    benchmark::DoNotOptimize(xls.Get_SheetCount());
  }
  state.counters["peak_MiB"] = PeakMiB();
}
// A binary workbook holds 65,536 rows: 65,000 of them here.
void BM_SetCellValueSaveXls65000(benchmark::State& state) { Write(state, ".xls", 65000); }

// The same cells typed as text and converted.
void BM_SetCellFromStringSaveXlsx(benchmark::State& state) {
  const std::u16string file = Target(".xlsx");
  for (auto _ : state) {
    TXlsFile xls(true);
    xls.NewFile(1);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (c <= 5)
          xls.SetCellFromString(r, c, rtl::Utf8ToUtf16(std::to_string(r * 10 + c) + ".5"));
        else
          xls.SetCellFromString(r, c, Text((r * 5 + c) % kTexts));
      }
    xls.Save(file);
  }
  Report(state, file);
}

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

BENCHMARK(BM_SetCellValueSaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCellValueOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCellFromStringSaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCellValueSaveXls65000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlWriteOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
