// The converter's file targets on the generated statement of the reader benchmark: 100,000
// transactions to XLSX and, within the format's 65,536 rows, 60,000 to XLS, each beside the Regular
// CSV of the same list. The statement is read once; every run writes the file again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/csv_helper.h"
#include "app/output_targets.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_transaction.h"
#include "bench/app/statement/generated_statement.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;

const TTransactionRefs& Transactions() {
  static const TTransactionRefs list = [] {
    TTransactionRefs l;
    TOFXParser::ParseStrings(benchstatement::Statement(), u"bench.ofx", nullptr,
                             [&](TParsedTransaction* T) { l.push_back(T); });
    TCSVHelper::FillCSVTargets();
    TParsedTransactionView::Header();
    return l;
  }();
  return list;
}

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
  const TTransactionRefs& all = Transactions();
  if (all.size() < count) {
    state.SkipWithError("statement too short");
    return;
  }
  const TTransactionRefs list(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
  const fs::path file = OutputFolder() / name;
  for (auto _ : state) {
    if (!TCSVWriter::CreateCSV(static_cast<std::uint8_t>(*target), list, rtl::Utf8ToUtf16(file.string()),
                               rtl::kCpUtf8)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.counters["transactions"] = static_cast<double>(count);
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  fs::remove(file);
}

void BM_RegularCsv100k(benchmark::State& s) { Write(s, &TCSVHelper::TargetRegularCSV, 100000, "b.CSV"); }
void BM_Xlsx100k(benchmark::State& s) { Write(s, &TCSVHelper::TargetXLSX, 100000, "b.xlsx"); }
void BM_RegularCsv60k(benchmark::State& s) { Write(s, &TCSVHelper::TargetRegularCSV, 60000, "c.CSV"); }
void BM_Xls60k(benchmark::State& s) { Write(s, &TCSVHelper::TargetXLS, 60000, "c.xls"); }
BENCHMARK(BM_RegularCsv100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegularCsv60k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xls60k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
