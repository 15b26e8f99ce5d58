#pragma once
// The main window under the headless back end: dialogs answered from queues, messages recorded,
// the desktop opener recording instead of starting programs.
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/settings_store.h"
#include "platform/desktop/opener.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "tests/app/app_test_support.h"

namespace apptest {

using Answer = ui::HeadlessBackend::DialogAnswer;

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
