// Opening and saving an encrypted Open XML workbook beside the plain one: the 100,000 x 10 workload
// saved by openpyxl and encrypted by officecrypto-tool (password "bench") in a child process, whose
// seconds each way are reported by BM_OfficecryptoTool. Counters: peak_MiB (per process: run one
// benchmark per process with --benchmark_filter to read it), file_MiB the package's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/cell_workload.h"
#include "engine/api/xls_file.h"
#include "engine/storage/protection.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
using namespace tabulon::bench;

namespace {

// Times opening and saving one workbook, plain and encrypted, through the same two helpers, which
// differ between runs only in file name and password. The first call for the prepared state runs
// the Python script in a child process; every later call reuses that result and folder. The
// helpers ask for it before their timed loops, so the child's work stays out of the open and save
// times, and a failed preparation skips the benchmark.
struct TPrepared {
  std::filesystem::path Dir;
  // -1 means not measured; the tool's counters show it when the script prints nothing.
  double PlainBytes = 0, EncryptSeconds = -1, DecryptSeconds = -1;
  bool Ok = false;
};

const TPrepared& Prepared() {
  static const TPrepared prepared = [] {
    TPrepared p;
    p.Dir = std::filesystem::temp_directory_path() / "tbn-bench-encrypted";
    std::filesystem::create_directories(p.Dir);
    const std::string command = "/usr/bin/python3 " ENCRYPTED_WORKLOAD " '" + p.Dir.string() + "'";
    std::FILE* f = popen(command.c_str(), "r");
    if (f != nullptr) {
      // Counts as ready only with all three numbers, in this order, and an encrypt time that is
      // not negative.
      p.Ok = std::fscanf(f, "%lf %lf %lf", &p.PlainBytes, &p.EncryptSeconds, &p.DecryptSeconds) == 3 &&
             p.EncryptSeconds >= 0;
      pclose(f);
    }
    return p;
  }();
  return prepared;
}

std::u16string In(const char* name) { return rtl::Utf8ToUtf16((Prepared().Dir / name).string()); }

void Open(benchmark::State& state, const char* file, const char16_t* password) {
  if (!Prepared().Ok) {
    state.SkipWithError("python3-openpyxl, node and officecrypto-tool are needed");
    return;
  }
  for (auto _ : state) {
    auto xls = std::make_unique<TXlsFile>(true);
    // Set before Open, which needs the password to read the encrypted package.
    xls->Protection().OpenPassword = password;
    xls->Open(In(file));
    benchmark::DoNotOptimize(xls->Get_SheetCount());
    // Destroying the workbook is kept out of the open time.
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = PeakMiB();
  // The plain size for both open benchmarks: 10,485,760 bytes give 10.
  state.counters["file_MiB"] = Prepared().PlainBytes / (1024.0 * 1024.0);
}

void Save(benchmark::State& state, const char16_t* password) {
  if (!Prepared().Ok) {
    state.SkipWithError("python3-openpyxl, node and officecrypto-tool are needed");
    return;
  }
  auto xls = std::make_unique<TXlsFile>(true);
  xls->Open(In("plain.xlsx"));
  // Set after the plain file is loaded, so it bears only on the saves.
  xls->Protection().OpenPassword = password;
  const std::u16string target = In("saved.xlsx");
  for (auto _ : state) xls->Save(target);
  state.counters["peak_MiB"] = PeakMiB();
}

void BM_OpenPlain(benchmark::State& state) { Open(state, "plain.xlsx", u""); }
void BM_OpenEncrypted(benchmark::State& state) { Open(state, "encrypted.xlsx", u"bench"); }
void BM_SavePlain(benchmark::State& state) { Save(state, u""); }
void BM_SaveEncrypted(benchmark::State& state) { Save(state, u"bench"); }

void BM_OfficecryptoTool(benchmark::State& state) {
  // The loop only reads the flag; the figures that matter are the counters, timed by the script.
  for (auto _ : state) benchmark::DoNotOptimize(Prepared().Ok);
  state.counters["encrypt_s"] = Prepared().EncryptSeconds;
  state.counters["decrypt_s"] = Prepared().DecryptSeconds;
}

}  // namespace

BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenEncrypted)->Unit(benchmark::kMillisecond)->Iterations(3);
// CPU time here covers all threads of the process, not just the main one.
BENCHMARK(BM_SavePlain)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SaveEncrypted)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OfficecryptoTool)->Iterations(1);
