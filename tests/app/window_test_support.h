#pragma once
// The main window under the headless back end: dialogs answered from queues, messages recorded,
// the desktop opener recording instead of starting programs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/settings_store.h"
#include "platform/desktop/opener.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "tests/app/app_test_support.h"

namespace apptest {

using Answer = ui::HeadlessBackend::DialogAnswer;

// A window whose reader (on a thread of its own) waits, every kStep transactions, until the status
// line has been painted with a count of at least the step before: the load cannot end before the
// window has shown its progress, however fast the machine. A reader that the window waits for
// instead (on the window's thread) is waited for once, then never again.
class PacedReaderWindow : public TfmMain {
 public:
  using TfmMain::TfmMain;
  static constexpr int kStep = 500;

  void AddTransactionCallback(TParsedTransaction* T) override {
    TfmMain::AddTransactionCallback(T);
    const int handed = ++handed_;
    if (handed % kStep != 0 || stalled_) return;
    std::unique_lock lock(mutex_);
    if (!shownChanged_.wait_for(lock, std::chrono::seconds(20), [&] { return shown_ >= handed - kStep; }))
      stalled_ = true;
  }
  // For the paint hook: what the status line shows now.
  void NoteShown(const std::u16string& status) {
    constexpr std::u16string_view prefix = u"Loading file... ";
    constexpr std::u16string_view suffix = u" transactions read";
    if (status.rfind(prefix, 0) != 0 || status.size() <= prefix.size() + suffix.size() ||
        status.compare(status.size() - suffix.size(), suffix.size(), suffix) != 0)
      return;
    const int count = std::stoi(rtl::Utf16ToUtf8(status.substr(prefix.size())));
    {
      std::lock_guard lock(mutex_);
      shown_ = std::max(shown_, count);
    }
    shownChanged_.notify_all();
  }
  // The reader waited in vain: nothing was painted while it worked.
  bool Stalled() const { return stalled_; }

 private:
  std::mutex mutex_;
  std::condition_variable shownChanged_;
  int shown_ = -1;
  std::atomic<int> handed_{0};
  std::atomic<bool> stalled_{false};
};

class WindowTest : public AppTest {
 protected:
  void TearDown() override {
    CloseWindow();
    Storage().ReleaseIni();
    AppTest::TearDown();
  }

  // Creates the window as the program block does (its create event runs; the loop is the test's).
  template <class W = TfmMain>
  W& StartWindow() {
    CloseWindow();
    auto w = std::make_unique<W>(app);
    W& ref = *w;
    fm = std::move(w);
    app.CreateForm(*fm);
    return ref;
  }
  void CloseWindow() {
    if (!fm) return;
    app.CloseForm(*fm);
    fm.reset();
  }

  // Browses and chooses these files.
  void Browse(const std::vector<std::u16string>& files) {
    backend.QueueOpenAnswer(Answer::Choose(files));
    backend.Click(*fm, u"btBrowse");
  }

  template <class T>
  T& Get(std::u16string_view name) {
    return fm->Get<T>(name);
  }
  ui::Grid& Grid() { return Get<ui::Grid>(u"grTransactions"); }
  // The grid's column of the given name, every row.
  std::vector<std::u16string> GridColumn(std::u16string_view name) {
    std::vector<std::u16string> out;
    const auto& cols = Grid().Columns();
    for (size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].header != name) continue;
      for (int r = 0; r < Grid().RowCount(); ++r) out.push_back(Grid().CellText(static_cast<int>(c), r));
    }
    return out;
  }
  std::vector<std::u16string> MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& m : backend.Messages()) texts.push_back(m.text);
    return texts;
  }
  int ErrorBoxes() const {
    int n = 0;
    for (const auto& m : backend.Messages()) n += m.kind == ui::MsgKind::Error ? 1 : 0;
    return n;
  }
  void SelectTarget(std::u16string_view name) {
    auto& rg = Get<ui::RadioGroup>(u"rgCSVTarget");
    rg.SetItemIndex(rg.IndexOf(name));
  }
  fs::path SettingsFile() const { return root / "config" / "Tessaline" / "Morvane.ini"; }

  static std::u16string FixtureFile(const char* name) { return U(Fixtures() / name); }

  ui::HeadlessBackend backend;
  ui::Application app{backend};
  desktop::RecordingOpener opener;
  desktop::ScopedOpener scopedOpener{opener};
  std::unique_ptr<TfmMain> fm;
};

}  // namespace apptest
