// The binary workbook loader on 60,000 rows x 10 cells (5 numbers, 5 texts of 5,000 distinct), a CSV
// turned into a workbook by the office suite once per run: the stream read record by record with the
// cells going into a sheet's cell store, as an open does; beside it the independent Python reader
// opening the same file and reading every row, in the same run. Peak resident size is reported per
// run: run one benchmark at a time (--benchmark_filter) to read it for that workload alone.
// BM_OpenWorkbook is the whole open (the workbook, its dispatcher, every value read back from the
// cell store); BM_OpenVirtual the same file in virtual mode, every value taken from the events;
// BM_OpenXlsFile the workbook object's Open by file name and GetCellValue of every cell, or in
// virtual mode every value from its events. The last argument picks the workbook: 0 the one above,
// 1 four times its cells (40 columns; a sheet of this format holds at most 65,536 rows), so that
// peaks can be compared against the cell count.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_streams.h"
#include "engine/core/virtual_cell_events.h"
#include "engine/model/cell_list.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 60000;
// Columns of the two workbook sizes.
constexpr int kColumns[] = {10, 40};

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The workbook file of a size, made once; empty when the office suite is not there.
fs::path MakeWorkbook(int columns) {
  const fs::path dir = fs::temp_directory_path() / "morvane_xls_loader_bench";
  fs::create_directories(dir);
  const std::string name = columns == 10 ? "cells" : "cells_" + std::to_string(columns);
  const fs::path csv = dir / (name + ".csv");
  const fs::path xls = dir / (name + ".xls");
  if (fs::exists(xls)) return xls;
  {
    std::ofstream out(csv);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (c > 0) out << ',';
        if (c % 2 == 0) {
          out << r * 0.25 + c;
        } else {
          out << "Payee " << (r * 5 + c / 2) % 5000;
        }
      }
      out << '\n';
    }
  }
  const std::string cmd = "soffice --headless --convert-to xls --outdir '" + dir.string() + "' '" +
                          csv.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(xls)) return fs::path();
  return xls;
}

const fs::path& Workbook(std::int64_t size = 0) {
  static const fs::path made[] = {MakeWorkbook(kColumns[0]), MakeWorkbook(kColumns[1])};
  return made[size];
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the dispatcher does with the records this workload holds: strings, formats, cells, rows.
class TCellsDispatcher final : public IRecordDispatcher {
 public:
  TCellsDispatcher(TWorkbookGlobals& globals, TBiff8XFMap& xfMap, TCellList& cells)
      : globals_(globals), xfMap_(xfMap), cells_(cells) {}
  ~TCellsDispatcher() override {
    for (auto& r : kept_) TBaseRecord::ReleaseRec(std::move(r));
  }
  void PushCurrentSheet(TSheet*) override {}
  void PopCurrentSheet() override {}
  void EndReadingConditionalFormats() override {}
  void SetWorkbookLoader(TCoreWorkbookLoader*) override {}
  void SetLastId(std::int32_t) override {}
  void LoadIntoWorkbook(std::unique_ptr<TBaseRecord> record) override {
    if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) globals_.Get_SST().Load(*sst);
    if (dynamic_cast<TXFRecord*>(record.get()) != nullptr) {
      xfMap_.Add(std::unique_ptr<TXFRecord>(static_cast<TXFRecord*>(record.release())));
      return;
    }
    kept_.push_back(std::move(record));
  }
  void LoadIntoSheet(std::unique_ptr<TBaseRecord> record, TRCX* rcx) override {
    if (dynamic_cast<TRowRecord*>(record.get()) != nullptr && rcx != nullptr) {
      cells_.AddRowRecord(rcx->Row, std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(record.release())));
      return;
    }
    kept_.push_back(std::move(record));
  }
  void LoadCellIntoSheet(TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) override {
    cells_.AddRecord(TCell::Create(rcx.Col, rcx.XF, std::move(value), cells_.Get_Records()), rcx.Row,
                     nullptr);
  }
  void LoadMulCellIntoSheet(TRCX&, std::unique_ptr<TMultipleValueRecord> record) override {
    cells_.AddMultipleCells(std::move(record), nullptr);
  }
  void LoadValueIntoWorkbook(std::int32_t, std::span<const std::uint8_t>) override {}
  void LoadValueIntoSheet(std::int32_t, std::span<const std::uint8_t>, TRCX*) override {}
  void LoadBaseRecordIntoWorkbook(std::unique_ptr<TxBaseRecord> record) override {
    kept_.push_back(std::move(record));
  }
  void LoadBaseRecordIntoSheet(std::unique_ptr<TxBaseRecord> record) override {
    kept_.push_back(std::move(record));
  }
  void LoadDrawingIntoSheet(std::vector<std::unique_ptr<TxBaseRecord>> run) override {
    for (auto& r : run) kept_.push_back(std::move(r));
  }

 private:
  TWorkbookGlobals& globals_;
  TBiff8XFMap& xfMap_;
  TCellList& cells_;
  std::vector<std::unique_ptr<TBaseRecord>> kept_;
};

void BM_LoadWorkbookStream(benchmark::State& state) {
  if (Workbook().empty()) {
    state.SkipWithError("soffice could not make the workbook");
    return;
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(Workbook());
  std::int64_t cellsLoaded = 0;
  for (auto _ : state) {
    auto globals = std::make_unique<TWorkbookGlobals>(nullptr);
    TColInfoList columns(true);
    auto cells = std::make_unique<TCellList>(globals.get(), &columns, nullptr);
    TXFRecordList styleXFs;
    TBiff8XFMap xfMap(styleXFs, globals->Get_CellXFs());
    TBorderList borders;
    TPatternList fills;
    auto file = TMemoryStream_Create(bytes);
    TOle2File ole(*file);
    ole.SelectStream(u"Workbook");
    TOle2RecordStream records(ole);
    TRecordLoaderContext context;
    context.SST = &globals->Get_SST();
    context.XFMap = &xfMap;
    TXlsRecordLoader loader(records, context, nullptr, &borders, &fills);
    loader.AttachDispatcher(std::make_unique<TCellsDispatcher>(*globals, xfMap, *cells));
    loader.ReadHeader();
    bool inGlobals = true;
    TRCX rcx;
    while (!loader.Get_Eof()) {
      const std::int32_t id = loader.Get_RecordHeader().Id;
      if (id == 0x0809) {
        loader.LoadBOFRecord();
        continue;
      }
      loader.LoadRecord(inGlobals ? nullptr : &rcx, inGlobals);
      if (id == 0x000A) {
        if (!inGlobals) break;
        inGlobals = false;
      }
    }
    cellsLoaded = cells->Get_Count();
    benchmark::DoNotOptimize(cells.get());
  }
  state.counters["rows_loaded"] = static_cast<double>(cellsLoaded);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_LoadWorkbookStream)->Unit(benchmark::kMillisecond);

// The workbook interface as far as an open asks it.
class TBenchWorkbook : public tabulon::testing::TPaletteWorkbook {
 public:
  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  TWorkbook* book = nullptr;
};

// Opens the file from disk through the workbook's load loop; in virtual mode every value goes to
// the handler instead of the cell store.
// fromMemory reads the whole file into memory first (one read) instead of reading it as the
// compound file asks, sector by sector, from an unbuffered file stream.
void OpenWorkbook(TBenchWorkbook& xls, TWorkbook& book, bool virtualMode, bool fromMemory,
                  std::int64_t size) {
  std::unique_ptr<rtl::TStream> file;
  if (fromMemory) {
    file = TMemoryStream_Create(ReadBytes(Workbook(size)));
  } else {
    file = std::make_unique<rtl::TFileStream>(Workbook(size).u16string(), rtl::TFileMode::OpenRead);
  }
  TOle2File ole(*file);
  ole.SelectStream(u"Workbook");
  TOle2RecordStream records(ole);
  TWorkbookGlobals& g = book.Globals();
  g.InitBiff8X();
  std::unique_ptr<TVirtualReader> reader;
  if (virtualMode) reader = std::make_unique<TVirtualReader>(xls, &g);
  TRecordLoaderContext context;
  context.SST = &g.Get_SST();
  context.Xls = &xls;
  context.XFMap = g.XFMap.get();
  context.Names = &g.Get_Names();
  context.Formats = &g.Get_Formats();
  context.FunctionCache = &g.Get_FunctionCache();
  context.VirtualReader = reader.get();
  TXlsRecordLoader loader(records, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
  loader.AttachDispatcher(std::make_unique<RecordDispatcher>(&g, &loader));
  book.LoadFromStream(loader);
  g.DestroyBiff8X();
}

struct TValueSums {
  double numbers = 0;
  std::int64_t textUnits = 0;
  std::int64_t values = 0;
  void Add(const TCellValue& v) {
    ++values;
    if (v.IsString()) {
      textUnits += static_cast<std::int64_t>(v.Text.Value().size());
    } else {
      numbers += v.NumberValue;
    }
  }
};

void BM_OpenWorkbook(benchmark::State& state) {
  const std::int64_t size = state.range(1);
  if (Workbook(size).empty()) {
    state.SkipWithError("soffice could not make the workbook");
    return;
  }
  TValueSums sums;
  for (auto _ : state) {
    TBenchWorkbook xls;
    TWorkbook book(&xls, nullptr);
    xls.book = &book;
    OpenWorkbook(xls, book, false, state.range(0) == 1, size);
    sums = {};
    TSheet& sheet = *book.Sheets().Get_Item(0);
    const TCellList& cells = *sheet.Cells;
    for (std::int32_t r = 0; r < cells.Get_Count(); ++r)
      for (std::int32_t c = 0; c < kColumns[size]; ++c) {
        const TCell cell = cells.GetCell(r, c);
        if (cell.Get_HasValue()) sums.Add(cell.GetValue(cells.Get_Records(), sheet.Cells.get(), nullptr));
      }
    benchmark::DoNotOptimize(sums);
  }
  state.counters["values"] = static_cast<double>(sums.values);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
// First argument 0: from the file; 1: from the file's bytes in memory.
BENCHMARK(BM_OpenWorkbook)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_OpenVirtual(benchmark::State& state) {
  const std::int64_t size = state.range(1);
  if (Workbook(size).empty()) {
    state.SkipWithError("soffice could not make the workbook");
    return;
  }
  TValueSums sums;
  for (auto _ : state) {
    TBenchWorkbook xls;
    TWorkbook book(&xls, nullptr);
    xls.book = &book;
    sums = {};
    xls.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) { sums.Add(e.Cell.Value); };
    OpenWorkbook(xls, book, true, state.range(0) == 1, size);
    benchmark::DoNotOptimize(sums);
  }
  state.counters["values"] = static_cast<double>(sums.values);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_OpenVirtual)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_OpenXlsFile(benchmark::State& state) {
  const bool virtualMode = state.range(0) == 1;
  const std::int64_t size = state.range(1);
  if (Workbook(size).empty()) {
    state.SkipWithError("soffice could not make the workbook");
    return;
  }
  TValueSums sums;
  for (auto _ : state) {
    TXlsFile xls;
    sums = {};
    xls.VirtualMode = virtualMode;
    xls.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) { sums.Add(e.Cell.Value); };
    xls.Open(Workbook(size).u16string());
    if (!virtualMode) {
      const std::int32_t rows = xls.Get_RowCount();
      for (std::int32_t r = 1; r <= rows; ++r)
        for (std::int32_t c = 1; c <= kColumns[size]; ++c) {
          const TCellValue v = xls.GetCellValue(r, c);
          if (!v.IsEmpty()) sums.Add(v);
        }
    }
    benchmark::DoNotOptimize(sums);
  }
  state.counters["values"] = static_cast<double>(sums.values);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
// First argument 0: a normal open; 1: virtual mode.
BENCHMARK(BM_OpenXlsFile)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The independent reader, timed by itself inside Python: open_workbook, then row_values of every
// row. The time reported is its CPU time (the machine may be shared); wall_ms its elapsed time.
void BM_IndependentReader(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  if (Workbook(size).empty()) {
    state.SkipWithError("soffice could not make the workbook");
    return;
  }
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,time,xlrd\nt=time.perf_counter()\nc=time.process_time()\n"
      "b=xlrd.open_workbook(sys.argv[1])\n"
      "s=b.sheet_by_index(0)\nn=sum(len(s.row_values(i)) for i in range(s.nrows))\n"
      "print(time.process_time()-c, time.perf_counter()-t, n)\" '" +
      Workbook(size).string() + "' 2>/dev/null";
  double cpu = 0, wall = 0, wallSum = 0;
  double values = 0;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr || std::fscanf(p, "%lf %lf %lf", &cpu, &wall, &values) != 3) {
      if (p != nullptr) pclose(p);
      state.SkipWithError("python3-xlrd is not installed");
      return;
    }
    pclose(p);
    state.SetIterationTime(cpu);
    wallSum += wall;
  }
  state.counters["values"] = values;
  state.counters["wall_ms"] = 1000 * wallSum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IndependentReader)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
