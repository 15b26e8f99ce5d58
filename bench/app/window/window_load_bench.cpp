// A large QIF statement (200,000 transactions with two split parts each, generated here) loaded
// through the converter's window on the Qt back end: the whole load as the user starts it with
// Browse, until the window has painted the result, and the parts it is made of, each on its own:
// reading the lines, the reader, the "Source" page and the grid. Then its XLSX export as Convert
// starts it, until the file is written, beside the same workbook written without the window. Memory:
// the resident set after the load, the peak of the export, and after a 5-line file has replaced the
// large one. Also the generated OFX statement of 100,000 transactions, loaded and exported to XLSX.
// For each load and export: the longest time the status line showed the same text, and the longest
// time the window's event loop did not run (nothing could repaint or answer). Offscreen unless
// QT_QPA_PLATFORM says otherwise (xcb with DISPLAY for a virtual display).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/csv_helper.h"
#include "app/main_window.h"
#include "app/output_targets.h"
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

double PeakMb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// The peak resident set counts from here on.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// While it lives: when the status line was painted with a new text, and when the event loop ran (a
// timer of 10 ms that fires only when the loop gets its turn).
class Pauses : public QObject {
 public:
  explicit Pauses(QWidget* status) : status_(status), last_text_(Clock::now()), last_turn_(last_text_) {
    status_->installEventFilter(this);
    QObject::connect(&turn_, &QTimer::timeout, [this] { Turn(); });
    turn_.start(10);
  }
  ~Pauses() override { status_->removeEventFilter(this); }
  // The longest pauses until now, in seconds.
  void Stop() {
    Turn();
    const auto now = Clock::now();
    longest_text_ = std::max(longest_text_, std::chrono::duration<double>(now - last_text_).count());
    turn_.stop();
  }
  double LongestSameText() const { return longest_text_; }
  double LongestUnanswered() const { return longest_turn_; }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == status_ && e->type() == QEvent::Paint) {
      const QString text = static_cast<QLabel*>(status_)->text();
      if (text != text_) {
        const auto now = Clock::now();
        longest_text_ = std::max(longest_text_, std::chrono::duration<double>(now - last_text_).count());
        last_text_ = now;
        text_ = text;
      }
    }
    return false;
  }

 private:
  void Turn() {
    const auto now = Clock::now();
    longest_turn_ = std::max(longest_turn_, std::chrono::duration<double>(now - last_turn_).count());
    last_turn_ = now;
  }
  QWidget* status_;
  QTimer turn_;
  QString text_;
  Clock::time_point last_text_, last_turn_;
  double longest_text_ = 0, longest_turn_ = 0;
};

// A load as Browse starts it, until the window has painted it, then its XLSX export as Convert
// starts it, until the file is written, each with its pauses; then the same workbook written without
// the window (the layout and the engine's save alone).
struct Measured {
  double load = 0, loadSameText = 0, loadUnanswered = 0, loadedMb = 0;
  double xlsx = 0, exportSameText = 0, exportUnanswered = 0, exportPeakMb = 0;
  double engineAlone = 0;
  bool ok = false;
};

Measured LoadAndExport(benchmark::State& state, ui::Application& app, ui::QtBackend& backend, TfmMain& form,
                       const std::u16string& statement, int rows, const fs::path& dir) {
  Measured m;
  backend.QueueOpenAnswer(ui::DialogAnswer::Choose({statement}));
  {
    Pauses pauses(backend.WidgetOf(u"laProgress"));
    const auto t = Clock::now();
    app.Dispatch([&] { form.Get<ui::Button>(u"btBrowse").Click(); });
    Settle();
    m.load = Seconds(t);
    pauses.Stop();
    m.loadSameText = pauses.LongestSameText();
    m.loadUnanswered = pauses.LongestUnanswered();
  }
  if (form.Get<ui::Grid>(u"grTransactions").RowCount() != rows) return m;
  m.loadedMb = MbResident();

  const fs::path out = dir / "window.xlsx";
  auto& targets = form.Get<ui::RadioGroup>(u"rgCSVTarget");
  targets.SetItemIndex(targets.IndexOf(u"XLSX Excel"));
  form.Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  backend.QueueSaveAnswer(ui::DialogAnswer::Choose({rtl::Utf8ToUtf16(out.string())}));
  Settle();
  ResetPeak();
  {
    Pauses pauses(backend.WidgetOf(u"laProgress"));
    const auto t = Clock::now();
    app.Dispatch([&] { form.Get<ui::Button>(u"btSave").Click(); });
    Settle();
    m.xlsx = Seconds(t);
    pauses.Stop();
    m.exportSameText = pauses.LongestSameText();
    m.exportUnanswered = pauses.LongestUnanswered();
  }
  m.exportPeakMb = PeakMb();
  if (!fs::exists(out)) return m;

  state.PauseTiming();
  const auto t = Clock::now();
  m.ok = TCSVWriter::CreateExcel(static_cast<std::uint8_t>(TCSVHelper::TargetXLSX), form.Transactions(),
                                 rtl::Utf8ToUtf16((dir / "engine.xlsx").string()));
  m.engineAlone = Seconds(t);
  state.ResumeTiming();
  return m;
}

void Report(benchmark::State& state, const Measured& m) {
  state.counters["whole_load_s"] = m.load;
  state.counters["load_same_status_s"] = m.loadSameText;
  state.counters["load_unanswered_s"] = m.loadUnanswered;
  state.counters["loaded_MB"] = m.loadedMb;
  state.counters["xlsx_export_s"] = m.xlsx;
  state.counters["export_same_status_s"] = m.exportSameText;
  state.counters["export_unanswered_s"] = m.exportUnanswered;
  state.counters["export_peak_MB"] = m.exportPeakMb;
  state.counters["engine_alone_xlsx_s"] = m.engineAlone;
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
  double lines = 0, reader = 0, source = 0, grid = 0, clearedMb = 0;
  Measured measured;
  {
    ui::Application app(backend);
    TfmMain form(app);
    app.CreateForm(form);
    Settle();
    for (auto _ : state) {
      measured = LoadAndExport(state, app, backend, form, largeName, n, dir);
      if (!measured.ok) state.SkipWithError("the load or the export failed");

      // The parts, each on its own. The "Source" page is measured while shown: the window fills it
      // when it is first shown, not while loading.
      state.PauseTiming();
      {
        auto t = Clock::now();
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
        rtl::TTextLines shown(text);  // the window is handed its lines, as the load moves them in
        t = Clock::now();
        memo.SetTextLines(std::move(shown));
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
  Report(state, measured);
  state.counters["lines_s"] = lines;
  state.counters["reader_s"] = reader;
  state.counters["source_page_s"] = source;
  state.counters["grid_s"] = grid;
  state.counters["start_MB"] = startMb;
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
  Measured measured;
  {
    ui::Application app(backend);
    TfmMain form(app);
    app.CreateForm(form);
    Settle();
    for (auto _ : state) {
      measured = LoadAndExport(state, app, backend, form, rtl::Utf8ToUtf16(large.string()),
                               benchstatement::kTransactions, dir);
      if (!measured.ok) state.SkipWithError("the load or the export failed");
    }
    app.CloseForm(form);
  }
  FinalizeUnits();
  fs::remove_all(dir);
  Report(state, measured);
  state.counters["start_MB"] = startMb;
}
BENCHMARK(BM_WindowLoadsLargeOfx)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
