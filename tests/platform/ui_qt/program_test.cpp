// The program on the Qt back end, offscreen: the first idle's open dialog loads two statements into
// the table, "Convert" writes the Regular CSV, and closing the window writes the settings.
#include <gtest/gtest.h>
#include <algorithm>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "engine/api/xls_file.h"
#include "platform/desktop/opener.h"
#include "platform/rtl/ustring.h"
#include "platform/ui_qt/qt_backend.h"
#include "platform/ui_qt/qt_widgets.h"
#include "tests/platform/ui_qt/qt_test_support.h"

namespace {

namespace fs = std::filesystem;
using Answer = ui::QtBackend::DialogAnswer;

const fs::path kFixtures = fs::path(MORVANE_FIXTURES) / "app";

std::u16string U(const fs::path& p) { return rtl::Utf8ToUtf16(p.string()); }

// Splits text into lines without their ends, dropping a carriage return so that CRLF and LF files
// compare alike. Empty lines inside the text are kept, which matters to callers that index by
// position; a final newline adds no extra line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Points the settings and the Downloads folder into a temporary home for the duration.
class TemporaryHome {
 public:
  // Saves the old values before overwriting them. An unset variable is stored as nullopt, so that
  // the destructor can unset it again instead of leaving it empty. Create this before the program
  // runs, and after the TempDir, so that the environment is restored before the folder goes.
  explicit TemporaryHome(const fs::path& home) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  }
  ~TemporaryHome() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The answers and idle steps are queued first, and RunProgram then runs them until the window
// closes. The first step copies what the window shows into locals before it clicks Convert, so the
// checks after the run see the state from before the conversion.
TEST(Program, LoadsConvertsAndStoresItsSettingsOnTheQtBackEnd) {
  TempDir dir;
  TemporaryHome home(dir.Path());
  const std::u16string first = U(kFixtures / "first.ofx");
  const std::u16string second = U(kFixtures / "second.qfx");
  const fs::path out = dir.Path() / "converted.txt";  // the extension becomes the output's own

  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.QueueOpenAnswer(Answer::Choose({first, second}));
  backend.QueueSaveAnswer(Answer::Choose({U(out)}));

  // Starts at a value no table can have, so a step that never ran is not mistaken for an empty
  // table.
  int rows = -1;
  QString caption, amount, source;
  std::vector<QString> targets, tabs, menus, shown;
  int targetHeight = 0;
  bool convertIsDefault = false;
  // Each step runs at its own idle moment; the first idle (before them) opened the open dialog.
  backend.RunWhenIdle([&] {
    auto* win = static_cast<QMainWindow*>(backend.MainWindow());
    caption = win->windowTitle();
    // Hidden menus and entries are left out, so the lists hold what a user can see, in the form
    // "File: Browse Save".
    for (QAction* a : win->menuBar()->actions()) {
      if (!a->isVisible()) continue;
      QString entry = a->text() + ":";
      if (a->menu()) {
        for (QAction* sub : a->menu()->actions()) {
          if (sub->isVisible()) entry += " " + sub->text();
        }
      }
      menus.push_back(entry);
    }
    auto* tc = dynamic_cast<QTabWidget*>(backend.WidgetOf(u"tcMain"));
    // A failed ASSERT leaves only this lambda, not the test. The closing step queued below still
    // runs, so RunProgram returns and the test ends.
    ASSERT_NE(tc, nullptr);
    for (int i = 0; i < tc->count(); ++i) {
      if (tc->isTabVisible(i)) tabs.push_back(tc->tabText(i));
    }
    auto* grid = dynamic_cast<QTableView*>(backend.WidgetOf(u"grTransactions"));
    ASSERT_NE(grid, nullptr);
    rows = grid->model()->rowCount();
    // Finds the column by its header, so the check doesn't depend on where Amount stands in the
    // table.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      if (grid->model()->headerData(c, Qt::Horizontal).toString() == "Amount")
        amount = grid->model()->data(grid->model()->index(0, c)).toString();
    }
    source = dynamic_cast<ui::LinesView*>(backend.WidgetOf(u"meSource"))->Text();
    for (auto* r : backend.WidgetOf(u"rgCSVTarget")->findChildren<QRadioButton*>())
      targets.push_back(r->text());
    targetHeight = backend.WidgetOf(u"rgCSVTarget")->height();
    convertIsDefault = dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->isDefault();
    // The texts of the visible controls around the table, in the order they are listed here.
    for (const char16_t* name :
         {u"btBrowse", u"btChangeAmountSign", u"btSave", u"ckOpenAfterSave", u"laOutputDates",
          u"cbOutputCSVDateFormat", u"laOFXEncoding", u"cbOFXEncoding"}) {
      QWidget* w = backend.WidgetOf(name);
      // A missing or hidden control still adds an entry, so the list keeps its length and a
      // failure names the control. A combo box gives all its items joined by "|" and then its
      // current one after "@".
      if (!w || !w->isVisible()) {
        shown.push_back(QString::fromStdU16String(name) + " not shown");
      } else if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
        shown.push_back(b->text());
      } else if (auto* l = dynamic_cast<QLabel*>(w)) {
        shown.push_back(l->text());
      } else if (auto* c = dynamic_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
        shown.push_back(items.join('|') + " @" + c->currentText());
      }
    }
    // Not "Open after save": nothing is started on this machine.
    auto* open = dynamic_cast<QCheckBox*>(backend.WidgetOf(u"ckOpenAfterSave"));
    ASSERT_NE(open, nullptr);
    // A click acts as the user would and emits the clicked signal, which setChecked does not. The
    // choice must also reach the settings, checked below as OpenAfterSave=0.
    if (open->isChecked()) open->click();
    dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->click();
  });
  // Closing is a step of its own, at a later idle moment than the click on Convert.
  backend.RunWhenIdle([&] { backend.MainWindow()->close(); });
  QTimer guard;
  // If the window stays open, RunProgram would never return. After 30 seconds this records a
  // failure and closes the window, so the run ends with a message and not a hang. The window may
  // not exist at that point, hence the null check.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the window did not close in time";
    if (backend.MainWindow()) backend.MainWindow()->close();
  });
  guard.start(30000);

  EXPECT_EQ(RunProgram(backend), 0);

  EXPECT_EQ(caption, "Morvane (3.2.8)");
  EXPECT_EQ(menus, (std::vector<QString>{"File: Browse Save", "Help: Online Help"}));
  EXPECT_EQ(tabs, (std::vector<QString>{"Transactions", "Source"}));
  EXPECT_EQ(targets, (std::vector<QString>{"Regular CSV", "XLSX Excel", "XLS Excel", "CSV Quickbooks Online",
                                           "CSV Xero", "Quicken Mac (CSV Mint)", "POSH", "Clipboard"}));
  EXPECT_EQ(targetHeight, 170);
  EXPECT_TRUE(convertIsDefault);
  EXPECT_EQ(shown, (std::vector<QString>{
                       "Browse", "Change amount sign", "Convert", "Open after save",
                       "Output Dates:", "YYYY-MM-DD|MM/DD/YYYY|DD/MM/YYYY|YYYY/MM/DD @YYYY-MM-DD",
                       "Encoding:", "Western (ANSI)|UTF8|Polish|Hebrew|Japanese @Western (ANSI)"}));
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(amount, "-1,234.50");
  EXPECT_TRUE(source.contains("OFX")) << source.left(200).toStdString();

  // The open dialog opened once by itself, as the window set it up.
  ASSERT_EQ(backend.Dialogs().size(), 2u);
  // The records are in the order the dialogs opened: the open dialog of the first idle, then the
  // save dialog from the click on Convert.
  const auto& open = backend.Dialogs()[0];
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.title, u"Please select a bank file to convert");
  EXPECT_EQ(open.nameFilters, (std::vector<std::u16string>{u"(QFX files) (*.qfx)", u"(All Files) (*)"}));
  EXPECT_TRUE(open.multiSelect);
  const auto& save = backend.Dialogs()[1];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.title, u"Please select folder and filename to save");
  // The suggested name comes from the last statement loaded, "second.qfx", with the extension of
  // the chosen target.
  EXPECT_EQ(save.fileName, u"second.CSV");

  for (const auto& m : backend.Messages()) ADD_FAILURE() << "unexpected box: " << rtl::Utf16ToUtf8(m.text);
  // The answer was "converted.txt", but the file is written as "converted.CSV". The whole output
  // must match the stored fixture byte for byte.
  EXPECT_EQ(dir.Read("converted.CSV"), TempDir::ReadFile(kFixtures / "road_regular.csv"));

  const auto settings = Lines(TempDir::ReadFile(dir.Path() / "config" / "Tessaline" / "Morvane.ini"));
  // Stops here when the file is too short, as the checks below index lines by position. They
  // therefore fix the order of the settings as well as their values.
  ASSERT_GE(settings.size(), 13u);
  EXPECT_EQ(settings[0], "[main]");
  EXPECT_EQ(settings[1], "loadpath=" + rtl::Utf16ToUtf8(first));
  // The stored path is the name as chosen, still ending in ".txt", not the name of the file that
  // was written.
  EXPECT_EQ(settings[2], "savepath=" + out.string());
  EXPECT_EQ(settings[5], "formwidth=" + std::to_string(backend.MainWindow()->width()));
  EXPECT_EQ(settings[8], "OpenAfterSave=0");
  EXPECT_EQ(settings[11], "csvtarget=Regular CSV");
}

// Runs the program once in unattended mode: step runs at an idle moment after the first one (whose
// open dialog is cancelled), then the window closes. Answers the settings file's lines.
std::vector<std::string> RunOnce(const fs::path& home, const std::function<void(QWidget&)>& step) {
  // Each call is a complete start of the program with a new back end, so only the settings file
  // under the temporary home links one call to the next. With no open answer queued, the first
  // dialog counts as cancelled and no statement is loaded.
  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.RunWhenIdle([&] { step(*backend.MainWindow()); });
  backend.RunWhenIdle([&] { backend.MainWindow()->close(); });
  EXPECT_EQ(RunProgram(backend), 0);
  for (const auto& m : backend.Messages()) ADD_FAILURE() << "unexpected box: " << rtl::Utf16ToUtf8(m.text);
  // Read only after RunProgram has returned, because the settings are written when the window
  // closes.
  return Lines(TempDir::ReadFile(home / "config" / "Tessaline" / "Morvane.ini"));
}

// Returns the value of the first line that begins with the key and "=". The "=" keeps a key from
// matching a longer one that starts the same way, and rfind from position 0 looks at the start of
// the line only. "(none)" tells a missing key from one with an empty value. Sections are not
// looked at.
std::string Value(const std::vector<std::string>& lines, const std::string& key) {
  for (const auto& line : lines) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "(none)";
}

// Three starts share one home, each checking what the start before it stored. The order of the
// runs can't be changed.
TEST(Program, WindowGeometryAndMaximizedStateComeBackFromTheSettings) {
  TempDir dir;
  TemporaryHome home(dir.Path());

  // First start: nothing stored, so the window is centred; the user moves and resizes it.
  QRect first;
  auto ini = RunOnce(dir.Path(), [&](QWidget& win) {
    // Taken before the move and the resize, so it holds the place the program itself chose.
    first = QRect(win.pos(), win.size());
    win.move(30, 40);
    win.resize(800, 560);
  });
  // Only the size is used, for the sum (screen - window) / 2. For example, a window 1000 wide on a
  // screen 800 wide would give -100, which max turns into 0.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(first.width() > 0 && first.height() > 0, true);
  // Centred, but never above or left of the screen (the offscreen screen is smaller than the window).
  EXPECT_EQ(first.x(), std::max(0, (screen.width() - first.width()) / 2));
  EXPECT_EQ(first.y(), std::max(0, (screen.height() - first.height()) / 2));
  EXPECT_EQ(Value(ini, "formleft"), "30");
  EXPECT_EQ(Value(ini, "formtop"), "40");
  EXPECT_EQ(Value(ini, "formwidth"), "800");
  EXPECT_EQ(Value(ini, "formheight"), "560");
  EXPECT_EQ(Value(ini, "Maximized"), "0");

  // Second start: the stored place and size; the user maximizes the window.
  QRect second;
  ini = RunOnce(dir.Path(), [&](QWidget& win) {
    // Must be read before the window is maximized, since that changes its position and size.
    second = QRect(win.pos(), win.size());
    win.showMaximized();
  });
  EXPECT_EQ(second, QRect(30, 40, 800, 560));
  EXPECT_EQ(Value(ini, "Maximized"), "1");
  // Maximizing keeps the normal geometry for the next start.
  EXPECT_EQ(Value(ini, "formwidth"), "800");
  // Together with the width above, this shows that the settings hold the geometry from before the
  // maximizing, not that of the full screen.
  EXPECT_EQ(Value(ini, "formleft"), "30");

  // Third start: maximized.
  bool maximized = false;
  // The returned settings are not needed here; only the state at start counts.
  RunOnce(dir.Path(), [&](QWidget& win) { maximized = win.isMaximized(); });
  EXPECT_TRUE(maximized);
}

TEST(Program, ClipboardTargetPutsTheTableOnTheQtClipboardAndSaysWhatToDo) {
  TempDir dir;
  TemporaryHome home(dir.Path());
  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.QueueOpenAnswer(Answer::Choose({U(kFixtures / "first.ofx"), U(kFixtures / "second.qfx")}));
  // Emptied first, so that text left by an earlier test can't make the comparison below pass.
  QGuiApplication::clipboard()->clear();
  backend.RunWhenIdle([&] {
    const auto radios = backend.WidgetOf(u"rgCSVTarget")->findChildren<QRadioButton*>();
    // Guards the index below: the eighth button, at index 7, is "Clipboard", the last of the
    // targets.
    ASSERT_EQ(radios.size(), 8);
    radios[7]->click();
    dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->click();
  });
  backend.RunWhenIdle([&] { backend.MainWindow()->close(); });
  EXPECT_EQ(RunProgram(backend), 0);

  // No save answer was queued and no save dialog may appear, since this target writes no file.
  EXPECT_EQ(backend.Dialogs().size(), 1u);  // the open dialog only
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(),
            rtl::Utf8ToUtf16(TempDir::ReadFile(kFixtures / "road_clipboard.txt")));
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Message);
  EXPECT_EQ(
      backend.Messages()[0].text,
      u"Switch to Excel or other spreadhseet software and click Paste or CTRL+V on PC or Command+V on Mac.");
  EXPECT_EQ(backend.Messages()[0].title, u"Morvane (3.2.8)");
  const auto ini = Lines(TempDir::ReadFile(dir.Path() / "config" / "Tessaline" / "Morvane.ini"));
  EXPECT_EQ(Value(ini, "csvtarget"), "Clipboard");
}

TEST(Program, TheXlsxTargetWritesAWorkbookOnTheQtBackEnd) {
  TempDir dir;
  TemporaryHome home(dir.Path());
  const fs::path out = dir.Path() / "road.xlsx";
  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.QueueOpenAnswer(Answer::Choose({U(kFixtures / "first.ofx"), U(kFixtures / "second.qfx")}));
  backend.QueueSaveAnswer(Answer::Choose({U(out)}));
  backend.RunWhenIdle([&] {
    // Not "Open after save": nothing is started on this machine.
    auto* open = dynamic_cast<QCheckBox*>(backend.WidgetOf(u"ckOpenAfterSave"));
    // With the box still ticked, the program would try to open the workbook after saving it.
    if (open->isChecked()) open->click();
    const auto radios = backend.WidgetOf(u"rgCSVTarget")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 8);
    // Checks the label before clicking, so a change in the order of targets fails here and not
    // later with a file of the wrong format.
    ASSERT_EQ(radios[1]->text(), "XLSX Excel");
    radios[1]->click();
    dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->click();
  });
  backend.RunWhenIdle([&] { backend.MainWindow()->close(); });
  EXPECT_EQ(RunProgram(backend), 0);

  EXPECT_TRUE(backend.Messages().empty());
  tabulon::TXlsFile xls;
  tabulon::TExcelFile& book = xls;
  // Reads the saved file back, so the checks cover what reached the disk. The run is over by then
  // and the file is complete.
  book.Open(U(out));
  EXPECT_EQ(book.Get_SheetCount(), 1);
  EXPECT_EQ(book.Get_RowCount(), 1 + 4);  // the header and the statements' four transactions
  // Rows count from 1: row 1 is the header, and row 2 holds the first transaction with its ID in
  // the same column.
  EXPECT_EQ(book.GetCellValue(1, 18).Text.Value(), u"Unique Trans. ID");
  EXPECT_EQ(book.GetCellValue(2, 18).Text.Value(), u"F1001");
}

}  // namespace

// Records the text a label shows each time it is painted.
class PaintedTexts : public QObject {
 public:
  std::vector<QString> texts;

 protected:
  // The filter sees the event before the label does, so the text recorded is the one about to be
  // drawn. Returning false lets the event go on to the label, which would otherwise never paint.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      if (auto* l = dynamic_cast<QLabel*>(obj)) texts.push_back(l->text());
    }
    return false;
  }
};

// A label that is only set but not repainted during the load would leave the user with a frozen
// window. Recording paint events, not text changes, is what tells the two apart.
TEST(Program, WhileALargeStatementLoadsTheStatusLineIsPaintedWithTheProgress) {
  TempDir dir;
  TemporaryHome home(dir.Path());
  std::string qif = "!Type:Bank\n";
  // Each transaction takes four lines: date, amount, payee and the closing "^". 20000 of them make
  // the load long enough for a progress count to be painted, and must give 20000 table rows.
  for (int i = 0; i < 20000; ++i) qif += "D01/05/2024\nT-1.00\nPPayee " + std::to_string(i) + "\n^\n";
  dir.Write("large.qif", qif);

  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.QueueOpenAnswer(Answer::Choose({dir.Path16("large.qif")}));
  PaintedTexts painted;
  int rows = -1;
  // Before the first idle moment, whose open dialog starts the load.
  QTimer::singleShot(0, [&] { backend.WidgetOf(u"laProgress")->installEventFilter(&painted); });
  backend.RunWhenIdle([&] {
    rows = dynamic_cast<QTableView*>(backend.WidgetOf(u"grTransactions"))->model()->rowCount();
    // Stops the recording before the window closes, so later paints add nothing to the list.
    backend.WidgetOf(u"laProgress")->removeEventFilter(&painted);
    backend.MainWindow()->close();
  });
  EXPECT_EQ(RunProgram(backend), 0);
  EXPECT_EQ(rows, 20000);
  // Looks for the exact text without a count. The check further down wants the longer form, such
  // as "Loading file... 500 transactions read".
  EXPECT_NE(std::find(painted.texts.begin(), painted.texts.end(), QStringLiteral("Loading file...")),
            painted.texts.end());
  // Paced by time: how many and which counts depend on the machine, but the count shows.
  const auto counted = std::count_if(painted.texts.begin(), painted.texts.end(), [](const QString& t) {
    return t.startsWith(QStringLiteral("Loading file... ")) &&
           t.endsWith(QStringLiteral(" transactions read"));
  });
  EXPECT_GT(counted, 0);
}

// The notice is too long for the label, so the label must shorten the path, keep the rest of the
// sentence and hold the full text in its tooltip.
TEST(Program, AnOpenerNoticeWithALongPathStaysReadableBesideTheConvertButton) {
  TempDir dir;
  TemporaryHome home(dir.Path());
  fs::path folder = dir.Path();
  // Each folder name has 41 characters, so with the separators the six levels add 252 to the path.
  // Each single name stays well within the usual limit of 255.
  for (int i = 0; i < 6; ++i) folder /= "a folder with a rather long name number " + std::to_string(i);
  fs::create_directories(folder);
  const fs::path out = folder / "converted statement.CSV";
  // Names a program that doesn't exist, so opening the saved file fails and produces the notice,
  // and nothing is started on the machine.
  desktop::ProgramOpener missing("morvane-no-such-opener-program");
  desktop::ScopedOpener scope{missing};

  ui::QtBackend backend;
  backend.SetUnattended(true);
  backend.QueueOpenAnswer(Answer::Choose({U(kFixtures / "first.ofx")}));
  backend.QueueSaveAnswer(Answer::Choose({U(out)}));
  QString shown, tip;
  bool fits = false, clearOfConvert = false;
  // "Open after save" is left as a fresh home sets it. The test needs it ticked, as the notice
  // comes from the attempt to open the file.
  backend.RunWhenIdle([&] { dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->click(); });
  // Runs at a later idle moment than the click, when the save is over and the notice is in place.
  backend.RunWhenIdle([&] {
    auto* label = dynamic_cast<QLabel*>(backend.WidgetOf(u"laProgress"));
    QWidget* convert = backend.WidgetOf(u"btSave");
    shown = label->text();
    tip = label->toolTip();
    // Measures the shown text in pixels with the label's own font, so the result holds for
    // whatever font the machine has.
    fits = label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width();
    // QRect::right() is the last column inside the rectangle, left + width - 1. The strict
    // comparison therefore allows the two to touch but not to share a column.
    clearOfConvert = label->geometry().right() < convert->geometry().left();
    backend.MainWindow()->close();
  });
  EXPECT_EQ(RunProgram(backend), 0);
  const QString full = "Could not open " + QString::fromStdString(out.string()) +
                       ": the program that opens files (xdg-open) could not be started. Installing "
                       "xdg-utils provides it.";
  EXPECT_EQ(tip, full);
  EXPECT_NE(shown, full);
  // Only the first four characters of the path are required, as how much of it survives depends on
  // the font and the label's width.
  EXPECT_TRUE(shown.startsWith("Could not open " + QString::fromStdString(dir.Path().string()).left(4)))
      << shown.toStdString();
  // U+2026 is the single ellipsis character, which stands for the part of the path left out.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  // The sentence after the path is whole.
  EXPECT_TRUE(
      shown.endsWith(".CSV: the program that opens files (xdg-open) could not be started. Installing "
                     "xdg-utils provides it."))
      << shown.toStdString();
  EXPECT_TRUE(fits);
  EXPECT_TRUE(clearOfConvert);
}
