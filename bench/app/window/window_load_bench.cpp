// A large QIF statement (200,000 transactions with two split parts each, generated here) loaded
// through the converter's window on the Qt back end, offscreen: the whole load as the user starts it
// with Browse, until the window has painted the result, and the parts it is made of, each on its
// own: reading the lines, the reader, the "Source" page and the grid. Memory: the resident set after
// the load, and after a 5-line file has replaced the large one. Also the generated OFX statement of
// 100,000 transactions. Run it with QT_QPA_PLATFORM unset or "offscreen"; it sets offscreen itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/qif_reader.h"
#include "bench/app/statement/generated_statement.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui_qt/qt_backend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MbResident() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string Statement(int transactions) {
  std::string s = "!Type:Bank\n";
  char buf[512];
  for (int i = 0; i < transactions; ++i) {
    const int cents = 100 + (i * 37) % 90000, first = cents / 3;
    std::snprintf(
        buf, sizeof buf,
        "D%02d/%02d/%04d\nT-%d.%02d\nPPayee %d\nMCard purchase number %d\nLHousehold:Shopping\n"
        "SHousehold:Food\n$-%d.%02d\nEFood part\nSHousehold:Supplies\n$-%d.%02d\nESupplies part\n^\n",
        1 + i % 12, 1 + i % 28, 2015 + i % 10, cents / 100, cents % 100, i % 500, i, first / 100, first % 100,
        (cents - first) / 100, (cents - first) % 100);
    s += buf;
  }
  return s;
}

// Lets the window lay out and paint everything pending.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void BM_WindowLoadsLargeQif(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("morvane_window_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir / "config");
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path large = dir / "large.qif", small = dir / "small.qif";
  std::ofstream(large, std::ios::binary) << Statement(n);
  std::ofstream(small, std::ios::binary) << "!Type:Bank\nD01/05/2024\nT-1.00\nPSmall\n^\n";
  const std::u16string largeName = rtl::Utf8ToUtf16(large.string());

  ui::QtBackend backend;
  backend.SetUnattended(true);
  InitializeUnits();
  const double startMb = MbResident();
  double total = 0, lines = 0, reader = 0, source = 0, grid = 0, loadedMb = 0, clearedMb = 0;
  {
    ui::Application app(backend);
    TfmMain form(app);
    app.CreateForm(form);
    Settle();
    for (auto _ : state) {
      // The whole load, as Browse starts it, until the window has painted it.
      backend.QueueOpenAnswer(ui::DialogAnswer::Choose({largeName}));
      auto t = Clock::now();
      app.Dispatch([&] { form.Get<ui::Button>(u"btBrowse").Click(); });
      Settle();
      total = Seconds(t);
      if (form.Get<ui::Grid>(u"grTransactions").RowCount() != n) state.SkipWithError("wrong count");
      loadedMb = MbResident();

      // The parts, each on its own. The "Source" page is measured while shown: the window fills it
      // when it is first shown, not while loading.
      state.PauseTiming();
      {
        t = Clock::now();
        const rtl::TStringVector text = rtl::LoadLinesFromFile(largeName);
        lines = Seconds(t);
        t = Clock::now();
        std::set<TParsedAccount*> accounts;
        TQIFParser::ParseStrings(
            text, largeName, nullptr, [&](TParsedTransaction* T) { accounts.insert(T->Account()); }, nullptr,
            nullptr, nullptr, u"M/D/Y", u"");
        reader = Seconds(t);
        for (TParsedAccount* a : accounts) TParsedAccount::Destroy(a);
        auto& memo = form.Get<ui::Memo>(u"meSource");
        memo.Clear();
        form.Get<ui::TabControl>(u"tcMain").SetActiveIndex(1);
        Settle();
        t = Clock::now();
        memo.SetLines(text);
        Settle();
        source = Seconds(t);
        memo.Clear();
        form.Get<ui::TabControl>(u"tcMain").SetActiveIndex(0);
        auto& g = form.Get<ui::Grid>(u"grTransactions");
        g.SetRowCount(0);
        Settle();
        t = Clock::now();
        g.SetRowCount(n);
        Settle();
        grid = Seconds(t);
      }

      // A small file replaces the large one.
      backend.QueueOpenAnswer(ui::DialogAnswer::Choose({rtl::Utf8ToUtf16(small.string())}));
      app.Dispatch([&] { form.Get<ui::Button>(u"btBrowse").Click(); });
      Settle();
      clearedMb = MbResident();
      state.ResumeTiming();
    }
    app.CloseForm(form);
  }
  FinalizeUnits();
  fs::remove_all(dir);
  state.counters["whole_load_s"] = total;
  state.counters["lines_s"] = lines;
  state.counters["reader_s"] = reader;
  state.counters["source_page_s"] = source;
  state.counters["grid_s"] = grid;
  state.counters["start_MB"] = startMb;
  state.counters["loaded_MB"] = loadedMb;
  state.counters["after_small_file_MB"] = clearedMb;
}
BENCHMARK(BM_WindowLoadsLargeQif)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The generated OFX statement of the reader benchmark (100,000 transactions) loaded the same way:
// the whole load until painted, and the resident set after it.
void BM_WindowLoadsLargeOfx(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("morvane_window_ofx_" + std::to_string(::getpid()));
  fs::create_directories(dir / "config");
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path large = dir / "large.ofx";
  {
    std::ofstream out(large, std::ios::binary);
    for (const std::u16string& line : benchstatement::Statement()) out << rtl::Utf16ToUtf8(line) << "\r\n";
  }
  ui::QtBackend backend;
  backend.SetUnattended(true);
  InitializeUnits();
  const double startMb = MbResident();
  double total = 0, loadedMb = 0;
  {
    ui::Application app(backend);
    TfmMain form(app);
    app.CreateForm(form);
    Settle();
    for (auto _ : state) {
      backend.QueueOpenAnswer(ui::DialogAnswer::Choose({rtl::Utf8ToUtf16(large.string())}));
      const auto t = Clock::now();
      app.Dispatch([&] { form.Get<ui::Button>(u"btBrowse").Click(); });
      Settle();
      total = Seconds(t);
      if (form.Get<ui::Grid>(u"grTransactions").RowCount() != benchstatement::kTransactions)
        state.SkipWithError("wrong count");
      loadedMb = MbResident();
    }
    app.CloseForm(form);
  }
  FinalizeUnits();
  fs::remove_all(dir);
  state.counters["whole_load_s"] = total;
  state.counters["start_MB"] = startMb;
  state.counters["loaded_MB"] = loadedMb;
}
BENCHMARK(BM_WindowLoadsLargeOfx)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
