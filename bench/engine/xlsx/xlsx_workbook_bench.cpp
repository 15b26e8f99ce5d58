// A whole workbook of 100,000 rows x 10 cells (5 numbers, 5 texts out of 5,000 distinct) saved as a
// package through the workbook save, and that package loaded into a new workbook with every value
// read. openpyxl_sheet_bench.py does the same with openpyxl for comparison. The peak resident size
// of the process is reported beside the times. The saves' CPU time is the whole process's, as the
// package writer deflates on a second thread; WorkbookSetOnly shows the part of setting the cells.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/cell_workload.h"
#include "bench/support/model_workbook.h"
#include "engine/core/cell_value.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"

using namespace tabulon;
using namespace tabulon::bench;

namespace {

void Fill(TBook& b) {
  b.book.Globals().EnsureRequiredRecords(true);
  b.book.InsertSheets(false, -1, nullptr, 1, 0);
  TCellList& cells = *b.book.Sheets().Get_Item(0)->Cells;
  for (int r = 0; r < kWorkloadRows; ++r)
    for (int c = 0; c < kWorkloadCols; ++c) {
      if (IsNumberCell(c))
        cells.SetValue(r, c, WorkloadNumber(r, c), 0);
      else
        cells.SetValue(r, c, WorkloadText(r, c), 0);
    }
}

std::vector<std::uint8_t> Save(TBook& b) {
  rtl::TMemoryStream package;
  SaveWorkbookAsXlsx(b.book, package);
  return {package.Bytes().begin(), package.Bytes().end()};
}

void WorkbookSetAndSave(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    TBook b;
    Fill(b);
    bytes = Save(b).size();
  }
  state.counters["package_bytes"] = static_cast<double>(bytes);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(WorkbookSetAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void WorkbookSetOnly(benchmark::State& state) {
  for (auto _ : state) {
    TBook b;
    Fill(b);
  }
}
BENCHMARK(WorkbookSetOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void WorkbookSaveOnly(benchmark::State& state) {
  TBook b;
  Fill(b);
  for (auto _ : state) benchmark::DoNotOptimize(Save(b).size());
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(WorkbookSaveOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void WorkbookLoadEveryValue(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  {
    TBook b;
    Fill(b);
    bytes = Save(b);
  }
  std::int64_t values = 0;
  for (auto _ : state) {
    rtl::TMemoryStream ms;
    ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ms.SetPosition(0);
    TBook b;
    LoadWorkbookFromXlsx(b.book, ms);
    values = 0;
    TCellList& cells = *b.book.Sheets().Get_Item(0)->Cells;
    TCellValue v;
    for (int r = 0; r < kWorkloadRows; ++r)
      for (int c = 0; c < kWorkloadCols; ++c) {
        std::int32_t xf = 0;
        cells.GetValue(r, c, c, v, xf, nullptr);
        values += v.IsEmpty() ? 0 : 1;
      }
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(WorkbookLoadEveryValue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
