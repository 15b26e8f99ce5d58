#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/csv_helper.h"
#include "app/main_window.h"
#include "tests/app/window_test_support.h"

namespace {

using apptest::Answer;
using apptest::U;
using apptest::WindowTest;
namespace fs = std::filesystem;

// The goal the window keeps during long work: a repaint at least this often.
constexpr double kLongestPause = 0.25;

std::string GeneratedQif(int transactions) {
  std::string qif = "!Type:Bank\n";
  qif.reserve(static_cast<size_t>(transactions) * 40);
  for (int i = 0; i < transactions; ++i)
    qif += "D01/05/2024\nT-" + std::to_string(1 + i % 900) + ".25\nPPayee " + std::to_string(i) + "\n^\n";
  return qif;
}

class LongWork : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartWindow();
    Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  }
  void LoadGenerated(int transactions) {
    const fs::path file = root / ("generated_" + std::to_string(transactions) + ".qif");
    apptest::WriteBytes(file, GeneratedQif(transactions));
    Browse({U(file)});
    ASSERT_EQ(Grid().RowCount(), transactions);
  }
  // The status texts the repaints from paint `from` on showed, and whether the pointer showed busy in
  // each; checks that no pause between two of them (or from start to the first) exceeds the goal.
  std::vector<std::u16string> PaintedStatus(size_t from, double start, double end) {
    std::vector<std::u16string> shown;
    double last = start;
    const auto& paints = backend.Paints();
    for (size_t i = from; i < paints.size(); ++i) {
      shown.push_back(paints[i].Label(u"laProgress"));
      EXPECT_TRUE(paints[i].busy) << i;
      EXPECT_LE(paints[i].time - last, kLongestPause) << rtl::Utf16ToUtf8(shown.back());
      last = paints[i].time;
    }
    EXPECT_LE(end - last, kLongestPause);
    return shown;
  }
  static bool StartsWith(const std::u16string& s, std::u16string_view prefix) {
    return s.rfind(prefix, 0) == 0;
  }
};

// Each time the window reads the clock, 20 ms pass: the work "takes" as long as the window looks at the
// clock, and the repaints must come at least every 0.25 s of that time. The reader waits for the
// window to show its count every 500 transactions, so the load cannot end before it has; the
// workbook's save tells the window how much of the file is written.
TEST_F(LongWork, LoadAndExportOfTwentyThousandTransactionsRepaintWithProgress) {
  auto& w = StartWindow<apptest::PacedReaderWindow>();
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  backend.SetClockStep(0.02);
  backend.SetPaintHook([&] { w.NoteShown(backend.Paints().back().Label(u"laProgress")); });
  const double loadStart = backend.ClockNow();
  LoadGenerated(20000);
  backend.SetPaintHook(nullptr);
  EXPECT_FALSE(w.Stalled());
  const std::vector<std::u16string> loading = PaintedStatus(0, loadStart, backend.ClockNow());
  ASSERT_GT(loading.size(), 10u);
  EXPECT_EQ(loading.front(), u"Loading file...");
  int lastShare = -1, lastChecked = -1, lastCount = -1;
  for (size_t i = 1; i < loading.size(); ++i) {
    const std::string text = rtl::Utf16ToUtf8(loading[i]);
    if (loading[i] == u"Loading file...") {  // before the first piece of the text is read
      EXPECT_EQ(lastShare + lastChecked + lastCount, -3) << text;
      continue;
    }
    ASSERT_TRUE(StartsWith(loading[i], u"Loading file... ")) << text;
    const int number = std::stoi(text.substr(16));
    if (text.ends_with("% of the text read")) {
      EXPECT_EQ(lastCount + lastChecked, -2) << text;  // the text is read before the reader starts
      EXPECT_GE(number, lastShare);
      EXPECT_LE(number, 100);
      lastShare = number;
    } else if (text.ends_with("% of the dates checked")) {
      EXPECT_EQ(lastCount, -1) << text;  // looked over before the reader reads
      EXPECT_GE(number, lastChecked);
      EXPECT_LT(number, 100);
      lastChecked = number;
    } else {
      ASSERT_TRUE(text.ends_with(" transactions read")) << text;
      EXPECT_GE(number, lastCount);
      EXPECT_LE(number, 20000);
      lastCount = number;
    }
  }
  EXPECT_GT(lastCount, 10000);
  EXPECT_FALSE(backend.Busy());

  for (const char16_t* target : {u"Regular CSV", u"XLSX Excel"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(target));
    SelectTarget(target);
    const size_t before = backend.Paints().size();
    const double start = backend.ClockNow();
    backend.QueueSaveAnswer(Answer::Choose({U(root / "out")}));
    backend.Click(*fm, u"btSave");
    const std::vector<std::u16string> saving = PaintedStatus(before, start, backend.ClockNow());
    ASSERT_GT(saving.size(), 10u);
    EXPECT_EQ(saving.front(), u"Converting...");
    bool rows = false;
    double lastMb = -1;
    for (size_t i = 1; i < saving.size(); ++i) {
      if (saving[i].find(u" of 20000 transactions written") != std::u16string::npos) rows = true;
      EXPECT_TRUE(StartsWith(saving[i], u"Converting... ")) << rtl::Utf16ToUtf8(saving[i]);
      if (StartsWith(saving[i], u"Converting... writing the file, ")) {
        const double mb = std::stod(rtl::Utf16ToUtf8(saving[i].substr(32)));
        EXPECT_GE(mb, lastMb);
        lastMb = mb;
      }
    }
    EXPECT_TRUE(rows);
    // The workbook's save tells how far it is (a CSV file this small may be written before the window
    // looks).
    if (std::u16string_view(target) == u"XLSX Excel") {
      EXPECT_GT(lastMb, 0);
    }
    EXPECT_EQ(fm->StatusText(), u"");
    EXPECT_FALSE(backend.Busy());
  }
  EXPECT_TRUE(fs::exists(root / "out.CSV"));
  EXPECT_TRUE(fs::exists(root / "out.xlsx"));
  EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(LongWork, AClickMadeDuringALoadIsDroppedNotRunAfterwards) {
  // The mechanism first: a click made while nothing is busy runs when the loop gets to it.
  Browse({FixtureFile("first.ofx")});
  const size_t dialogs = backend.Dialogs().size();
  backend.QueueSaveAnswer(Answer::Cancel());
  backend.PostClick(*fm, u"btSave");
  backend.DeliverInput();
  ASSERT_EQ(backend.Dialogs().size(), dialogs + 1);

  // Convert clicked while a statement loads.
  bool posted = false;
  backend.SetPaintHook([&] {
    if (posted || !backend.Busy()) return;
    backend.PostClick(*fm, u"btSave");
    posted = true;
  });
  backend.QueueSaveAnswer(Answer::Choose({U(root / "late.CSV")}));
  LoadGenerated(3000);
  backend.SetPaintHook(nullptr);
  ASSERT_TRUE(posted);
  backend.DeliverInput();
  EXPECT_EQ(backend.DroppedInput(), 1u);
  EXPECT_EQ(backend.Dialogs().size(), dialogs + 2);  // the open dialog of the load only
  EXPECT_FALSE(fs::exists(root / "late.CSV"));
  EXPECT_EQ(fm->StatusText(), u"The file is loaded and 3000 bank and credit card transactions are found.");
}

TEST_F(LongWork, AnXlsTargetOfMoreThan65535TransactionsSaysSoAndWritesNothing) {
  LoadGenerated(65536);
  SelectTarget(u"XLS Excel");
  backend.ClearMessages();
  const size_t dialogs = backend.Dialogs().size();
  backend.QueueSaveAnswer(Answer::Choose({U(root / "big.xls")}));
  backend.Click(*fm, u"btSave");
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{kMsgXlsRowLimit});
  EXPECT_EQ(backend.Dialogs().size(), dialogs);
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_TRUE(e.path().filename() == "config" || e.path().extension() == ".qif") << e.path();
  // XLSX holds them.
  SelectTarget(u"XLSX Excel");
  backend.ClearMessages();
  backend.Click(*fm, u"btSave");
  EXPECT_TRUE(backend.Messages().empty());
  EXPECT_TRUE(fs::exists(root / "big.xlsx"));
}

}  // namespace
