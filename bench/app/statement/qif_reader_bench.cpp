// The QIF reader on a generated bank statement whose transactions have two split parts each (about
// 150 bytes a transaction: 200,000 make a file of 30 MB), read from the file as the program does.
// Sizes double; time and peak memory per transaction should stay flat. The peak is the process's
// resident set, measured from its level before each read.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/statement/parsed_account.h"
#include "app/statement/qif_reader.h"
#include "app/statement/security.h"
#include "platform/rtl/ustring.h"

namespace {

// A status field of this process in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Resets the peak resident set to the current one (Linux).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Statement(int transactions) {
  static const char* const kPayees[] = {"Corner Grocery", "City Power & Light", "Rent",
                                        "Coffee House",   "Hardware Store",     "Book Shop"};
  std::string s = "!Type:Bank\n";
  s.reserve(static_cast<std::size_t>(transactions) * 160);
  char buf[512];
  for (int i = 0; i < transactions; ++i) {
    const int cents = 100 + (i * 37) % 90000;
    const int first = cents / 3;
    std::snprintf(
        buf, sizeof buf,
        "D%02d/%02d/%04d\nT-%d.%02d\nP%s %d\nMCard purchase number %d\nLHousehold:Shopping\n"
        "SHousehold:Food\n$-%d.%02d\nEFood part\nSHousehold:Supplies\n$-%d.%02d\nESupplies part\n^\n",
        1 + i % 12, 1 + i % 28, 2015 + i % 10, cents / 100, cents % 100, kPayees[i % 6], i % 500, i,
        first / 100, first % 100, (cents - first) / 100, (cents - first) % 100);
    s += buf;
  }
  return s;
}

void BM_QifReadSplits(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = "/tmp/morvane_qif_bench_" + std::to_string(::getpid()) + ".qif";
  {
    const std::string text = Statement(n);
    std::ofstream(path, std::ios::binary) << text;
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  }
  const std::u16string name = rtl::Utf8ToUtf16(path);
  long peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    const int got = TQIFParser::ParseFile(name, nullptr, nullptr, nullptr, nullptr, nullptr, u"M/D/Y", u"");
    state.PauseTiming();
    if (got != n) state.SkipWithError("wrong count");
    peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
    FreeRegisteredAccounts();
    FreeSecurities();
    ::malloc_trim(0);  // so that the next read starts from a resident set without the last one
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QifReadSplits)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
