// The whole sheet sized and written: the XLSX-write workload (rows x 10 cells; per row 5 numbers
// and 5 texts of 5,000 distinct) in one worksheet, TotalSize then SaveToStream into a memory
// stream, each pass timed on its own. The binary format holds 65,536 rows: the 100,000-row sheet
// is only sized (its save raises the too-many-rows error), the 65,536-row one sized and written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/cell_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"

using namespace tabulon;

namespace {

constexpr int kCols = 10;
constexpr int kTexts = 5000;

void BM_SheetSizeAndSave(benchmark::State& state) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < kTexts; ++i) {
    const std::string s = "Payee " + std::to_string(i);
    texts.emplace_back(s.begin(), s.end());
  }
  TWorkbookGlobals globals(nullptr);
  TWorkSheet sheet(&globals, TGuid());
  sheet.EnsureRequiredRecords();
  const auto rows = static_cast<int>(state.range(0));
  const bool save = rows <= 65536;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (c % 2 == 0) {
        sheet.Cells->SetValue(r, c, r * 0.25 + c, -1);
      } else {
        sheet.Cells->SetValue(r, c, texts[static_cast<std::size_t>(r * 5 + c / 2) % texts.size()], -1);
      }
    }
  std::int64_t refs = 0;
  globals.Get_SST().PrepareToSave(false, refs);
  TSaveData saveData;
  saveData.StyleXFMap.assign(15, 0);
  double sizeSeconds = 0, saveSeconds = 0;
  std::int64_t size = 0, written = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    size = sheet.TotalSize();
    const auto t1 = std::chrono::steady_clock::now();
    MemOle2 stream;
    if (save) sheet.SaveToStream(stream, saveData);
    const auto t2 = std::chrono::steady_clock::now();
    written = static_cast<std::int64_t>(stream.GetBytes().size());
    sizeSeconds += std::chrono::duration<double>(t1 - t0).count();
    saveSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["total_size_ms"] = sizeSeconds * 1000 / n;
  state.counters["save_ms"] = saveSeconds * 1000 / n;
  if (save) state.counters["size_equals_written"] = size == written ? 1 : 0;
  state.counters["bytes_written"] = static_cast<double>(written);
}
BENCHMARK(BM_SheetSizeAndSave)->Arg(100000)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
