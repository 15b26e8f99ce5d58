// The converter's file targets on the generated statement of the reader benchmark: 100,000
// transactions to XLSX and, within the format's 65,536 rows, 60,000 to XLS, each beside the Regular
// CSV of the same list. The statement is read once; every run writes the file again. Also a QIF
// statement of 200,000 transactions with two split parts each to XLSX, with the peak resident set
// the writing adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/csv_helper.h"
#include "app/output_targets.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/qif_reader.h"
#include "bench/app/statement/generated_statement.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;

// Parsed on the first call and shared by the four OFX-based benchmarks. Write calls it ahead of
// its timed loop, so the parsing is not measured.
const TTransactionRefs& Transactions() {
  static const TTransactionRefs list = [] {
    TTransactionRefs l;
    TOFXParser::ParseStrings(benchstatement::Statement(), u"bench.ofx", nullptr,
                             [&](TParsedTransaction* T) { l.push_back(T); });
    // The target positions are set here, so this has to happen before any of them is read through
    // a pointer.
    TCSVHelper::FillCSVTargets();
    TParsedTransactionView::Header();
    return l;
  }();
  return list;
}

// The process id in the name keeps two runs at the same time from writing to each other's files.
fs::path OutputFolder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("morvane_export_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// target points at a position of the target list, known once the list is built.
void Write(benchmark::State& state, const int* target, std::size_t count, const char* name) {
  // This call must come before *target is read below: the benchmarks pass only the address, which
  // is valid before the target list exists.
  const TTransactionRefs& all = Transactions();
  if (all.size() < count) {
    state.SkipWithError("statement too short");
    return;
  }
  // The first count transactions, copied outside the loop. CSV and Excel runs of equal count
  // therefore write identical data and their times can be compared.
  const TTransactionRefs list(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
  const fs::path file = OutputFolder() / name;
  for (auto _ : state) {
    if (!TCSVWriter::CreateCSV(static_cast<std::uint8_t>(*target), list, rtl::Utf8ToUtf16(file.string()),
                               rtl::kCpUtf8)) {
      state.SkipWithError("save failed");
      // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
      break;
    }
  }
  state.counters["transactions"] = static_cast<double>(count);
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  fs::remove(file);
}

// Reads one field of the process status in kB. For VmRSS, the line "VmRSS:   5120 kB" gives 5120:
// stol skips the blanks and stops at the unit. The colon in the key prevents a match with a longer
// field name; -1 means the field was not found.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

void BM_QifSplitsXlsx200k(benchmark::State& state) {
  constexpr int kCount = 200000;
  const fs::path qif = OutputFolder() / "splits.qif";
  {
    // The inner block closes the stream, so the whole text is on disk before the reader opens the
    // file.
    std::ofstream out(qif, std::ios::binary);
    out << "!Type:Bank\n";
    char buf[512];
    for (int i = 0; i < kCount; ++i) {
      // The second part is the remainder, not another third, so the two splits add up to the total
      // exactly. For i = 1, cents is 137 and the parts are 0.45 and 0.92. Days stop at 28, which
      // exists in every month.
      const int cents = 100 + (i * 37) % 90000, first = cents / 3;
      std::snprintf(
          buf, sizeof buf,
          "D%02d/%02d/%04d\nT-%d.%02d\nPPayee %d\nMCard purchase number %d\nLHousehold:Shopping\n"
          "SHousehold:Food\n$-%d.%02d\nEFood part\nSHousehold:Supplies\n$-%d.%02d\nESupplies part\n^\n",
          1 + i % 12, 1 + i % 28, 2015 + i % 10, cents / 100, cents % 100, i % 500, i, first / 100,
          first % 100, (cents - first) / 100, (cents - first) % 100);
      out << buf;
    }
  }
  TTransactionRefs list;
  TQIFParser::ParseFile(
      rtl::Utf8ToUtf16(qif.string()), nullptr, [&](TParsedTransaction* T) { list.push_back(T); }, nullptr,
      nullptr, nullptr, u"M/D/Y", u"");
  TCSVHelper::FillCSVTargets();
  TParsedTransactionView::Header();
  const fs::path file = OutputFolder() / "q.xlsx";
  long peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The level before writing is the base that the peak is compared with, and it already includes
    // the parsed list.
    const long before = StatusKb("VmRSS");
    // Writing 5 makes Linux reset VmHWM to the current resident set. Without it the peak could
    // come from parsing or an earlier iteration. The temporary stream closes at the end of the
    // statement, so the reset is done before timing resumes.
    std::ofstream("/proc/self/clear_refs") << "5";
    state.ResumeTiming();
    if (!TCSVWriter::CreateCSV(static_cast<std::uint8_t>(TCSVHelper::TargetXLSX), list,
                               rtl::Utf8ToUtf16(file.string()), rtl::kCpUtf8)) {
      state.SkipWithError("save failed");
      break;
    }
    state.PauseTiming();
    // The largest growth of the iterations is kept: from 300,000 kB to a peak of 350,000 kB counts
    // as 50,000 kB.
    peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["transactions"] = static_cast<double>(list.size());
  // Divided by 1024 because the status fields are in kB, whereas the file size counter in Write
  // uses millions of bytes.
  state.counters["added_peak_MB"] = static_cast<double>(peakKb) / 1024.0;
  // Read while list is still alive, so it covers the parsed transactions as well as what the
  // writer left behind.
  state.counters["resident_MB"] = static_cast<double>(StatusKb("VmRSS")) / 1024.0;
  fs::remove(file);
  fs::remove(qif);
}
// A fixed iteration count spares the library's calibration calls, each of which would generate and
// parse the file again.
BENCHMARK(BM_QifSplitsXlsx200k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each CSV run has the same count as the Excel run after it, which makes it the baseline for that
// format.
void BM_RegularCsv100k(benchmark::State& s) { Write(s, &TCSVHelper::TargetRegularCSV, 100000, "b.CSV"); }
void BM_Xlsx100k(benchmark::State& s) { Write(s, &TCSVHelper::TargetXLSX, 100000, "b.xlsx"); }
void BM_RegularCsv60k(benchmark::State& s) { Write(s, &TCSVHelper::TargetRegularCSV, 60000, "c.CSV"); }
void BM_Xls60k(benchmark::State& s) { Write(s, &TCSVHelper::TargetXLS, 60000, "c.xls"); }
BENCHMARK(BM_RegularCsv100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegularCsv60k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xls60k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
