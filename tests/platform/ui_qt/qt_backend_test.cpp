#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui_qt/qt_backend.h"
#include "platform/ui_qt/qt_widgets.h"
#include "tests/platform/ui_qt/qt_test_support.h"

namespace {

using ui::QtBackend;
using BackendAnswer = QtBackend::DialogAnswer;

// A small window in the shape of the converter's: menu, top bar, tabs with a grid and a memo, a
// right-hand panel with its splitter, a bottom bar with the default button.
class SmallForm : public ui::Form {
 public:
  explicit SmallForm(ui::Application& app) : ui::Form(app, u"fmSmall") {
    OnCreate = [this](ui::Form&) { Build(); };
  }

  void Build() {
    SetCaption(u"Small (1.0)");
    SetBounds(10, 20, 700, 500);
    auto& menu = Add<ui::MainMenu>(u"MainMenu1");
    auto& file = Add<ui::MenuItem>(u"miFile", &menu);
    file.SetText(u"File");
    auto& browse = Add<ui::MenuItem>(u"miBrowse", &file);
    browse.SetText(u"Browse");
    browse.OnClick = [this](ui::Component&) { ++menuClicks; };
    auto& top = Add<ui::Panel>(u"Panel1");
    top.SetAlign(ui::Align::Top);
    Add<ui::Edit>(u"edFileName", &top).SetAlign(ui::Align::Client);
    auto& bottom = Add<ui::Panel>(u"paBottom");
    bottom.SetAlign(ui::Align::Bottom);
    auto& ok = Add<ui::Button>(u"btSave", &bottom);
    ok.SetText(u"Convert");
    ok.SetAlign(ui::Align::Right);
    ok.SetDefault(true);
    ok.OnClick = [this](ui::Component&) {
      ++saveClicks;
      if (failSave) throw rtl::Exception(u"Convert failed: disk full");
    };
    auto& right = Add<ui::Panel>(u"paOUT");
    right.SetAlign(ui::Align::Right);
    right.SetWidth(220);
    auto& split = Add<ui::Splitter>(u"Splitter2");
    split.SetAlign(ui::Align::Right);
    split.SetMinSize(20);
    auto& check = Add<ui::CheckBox>(u"ckOpenAfterSave", &right);
    check.SetText(u"Open after save");
    check.SetChecked(true);
    auto& combo = Add<ui::ComboBox>(u"cbFormat", &right);
    combo.SetItems({u"YYYY-MM-DD", u"MM/DD/YYYY", u"DD/MM/YYYY"});
    combo.SetItemIndex(0);
    auto& spin = Add<ui::SpinBox>(u"edYear", &right);
    spin.SetMin(2004);
    spin.SetMax(2024);
    spin.SetValue(2024);
    auto& radio = Add<ui::RadioGroup>(u"rgTarget", &right);
    radio.SetText(u"Target");
    radio.SetItems({u"A", u"B", u"C", u"D"});
    radio.SetHeight(20 * 4 + 10);
    radio.SetItemIndex(0);
    radio.OnChange = [this](ui::Component&) { ++radioChanges; };
    auto& tabs = Add<ui::TabControl>(u"tcMain");
    tabs.SetAlign(ui::Align::Client);
    auto& tsGrid = Add<ui::TabPage>(u"tsGrid", &tabs);
    tsGrid.SetText(u"Transactions");
    auto& tsSource = Add<ui::TabPage>(u"tsSource", &tabs);
    tsSource.SetText(u"Source");
    auto& tsIssues = Add<ui::TabPage>(u"tsIssues", &tabs);
    tsIssues.SetText(u"Issues");
    tsIssues.SetVisible(false);
    tabs.SetActiveIndex(0);
    auto& grid = Add<ui::Grid>(u"grRows", &tsGrid);
    grid.SetAlign(ui::Align::Client);
    grid.AddColumn({u"Row #", 65, ui::TextAlign::Trailing});
    grid.AddColumn({u"Name", 120, ui::TextAlign::Leading});
    grid.SetRowHeight(21);
    grid.SetOptions(ui::Grid::RowSelect | ui::Grid::Header | ui::Grid::ColLines | ui::Grid::RowLines);
    grid.OnGetValue = [this](int col, int row) -> std::u16string {
      ++cellAsks;
      if (failCells) throw rtl::Exception(u"cell broke");
      return col == 0 ? rtl_number(row + 1) : names[size_t(row) % names.size()];
    };
    auto& memo = Add<ui::Memo>(u"meSource", &tsSource);
    memo.SetAlign(ui::Align::Client);
    memo.SetFontFamily(u"Courier New");
    memo.SetWordWrap(true);
    memo.SetLines({u"line one", u"line two"});
    Add<ui::OpenDialog>(u"OpenDialog1");
    Add<ui::SaveDialog>(u"SaveDialog1");
  }

  static std::u16string rtl_number(int n) {
    std::u16string s;
    for (char ch : std::to_string(n)) s += char16_t(ch);
    return s;
  }

  int menuClicks = 0, saveClicks = 0, radioChanges = 0;
  mutable int cellAsks = 0;
  bool failSave = false;
  bool failCells = false;
  std::vector<std::u16string> names{u"alpha", u"beta"};
};

class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() { backend.SetUnattended(true); }

  // Runs the form with the given steps, one per idle moment, then closes the window. A stuck run
  // fails instead of hanging.
  void Run(std::vector<std::function<void()>> steps) {
    for (auto& s : steps) backend.RunWhenIdle(std::move(s));
    backend.RunWhenIdle([this] { backend.MainWindow()->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
      ADD_FAILURE() << "the window did not close in time";
      app.CloseForm(form);
    });
    guard.start(20000);
    app.Run(form);
  }

  template <class W>
  W* Widget(std::u16string_view name) {
    return dynamic_cast<W*>(backend.WidgetOf(name));
  }

  QtBackend backend;
  ui::Application app{backend};
  SmallForm form{app};
};

TEST_F(QtBackendTest, WindowShowsTheModelAndTheFirstIdleComesOnceAfterShow) {
  int idles = 0;
  bool shownAtFirstIdle = false;
  app.OnIdle = [&] {
    if (idles++ == 0) shownAtFirstIdle = backend.MainWindow()->isVisible();
  };
  Run({[&] {
    auto* win = static_cast<QMainWindow*>(backend.MainWindow());
    EXPECT_EQ(win->windowTitle(), "Small (1.0)");
    // Menus: "File" with its entry.
    ASSERT_EQ(win->menuBar()->actions().size(), 1);
    QAction* file = win->menuBar()->actions()[0];
    EXPECT_EQ(file->text(), "File");
    ASSERT_NE(file->menu(), nullptr);
    ASSERT_EQ(file->menu()->actions().size(), 1);
    EXPECT_EQ(file->menu()->actions()[0]->text(), "Browse");
    file->menu()->actions()[0]->trigger();
    EXPECT_EQ(form.menuClicks, 1);
    // Tabs: the hidden page is not shown.
    auto* tabs = Widget<QTabWidget>(u"tcMain");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Transactions");
    EXPECT_EQ(tabs->tabText(1), "Source");
    EXPECT_FALSE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Memo: a fixed-pitch font whenever the machine has one (whatever the family asked for maps
    // to), its lines.
    auto* memo = Widget<ui::LinesView>(u"meSource");
    ASSERT_NE(memo, nullptr);
    const QStringList families = QFontDatabase::families();
    if (std::any_of(families.begin(), families.end(),
                    [](const QString& f) { return QFontDatabase::isFixedPitch(f); })) {
      EXPECT_TRUE(QFontInfo(memo->font()).fixedPitch()) << memo->font().family().toStdString();
    }
    EXPECT_EQ(memo->font().styleHint(), QFont::Monospace);
    EXPECT_EQ(memo->Text(), "line one\nline two");
    // Default button, right-hand panel on the right of the tabs, radio group of four.
    auto* save = Widget<QPushButton>(u"btSave");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isDefault());
    EXPECT_EQ(save->text(), "Convert");
    auto* right = backend.WidgetOf(u"paOUT");
    EXPECT_EQ(right->width(), 220);
    EXPECT_GT(right->x(), tabs->x() + tabs->width());
    EXPECT_TRUE(right->isVisible());
    auto* radio = Widget<QGroupBox>(u"rgTarget");
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->findChildren<QRadioButton*>().size(), 4);
    EXPECT_TRUE(radio->findChildren<QRadioButton*>()[0]->isChecked());
    auto* spin = Widget<QDoubleSpinBox>(u"edYear");
    EXPECT_EQ(spin->minimum(), 2004);
    EXPECT_EQ(spin->value(), 2024);
  }});
  EXPECT_EQ(idles >= 1, true);
  EXPECT_TRUE(shownAtFirstIdle);
  EXPECT_TRUE(form.Destroyed());
}

TEST_F(QtBackendTest, GridAsksOnlyForCellsAndShowsChangedDataWithoutCopies) {
  Run({[&] {
         auto& grid = form.Get<ui::Grid>(u"grRows");
         grid.SetRowCount(100000);
       },
       [&] {
         auto* view = Widget<QTableView>(u"grRows");
         ASSERT_NE(view, nullptr);
         EXPECT_EQ(view->model()->rowCount(), 100000);
         EXPECT_EQ(view->model()->columnCount(), 2);
         EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Row #");
         EXPECT_EQ(view->columnWidth(0), 65);
         EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 21);
         EXPECT_EQ(view->model()->data(view->model()->index(99999, 0)).toString(), "100000");
         EXPECT_EQ(view->model()->data(view->model()->index(3, 1)).toString(), "beta");
         EXPECT_EQ(
             view->model()->data(view->model()->index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
             Qt::AlignRight);
         // Painting asked for the visible cells only.
         EXPECT_GT(form.cellAsks, 0);
         EXPECT_LT(form.cellAsks, 2000);
         // The data changes behind the grid; a realign shows it.
         form.names = {u"gamma"};
         form.Get<ui::Grid>(u"grRows").Realign();
         EXPECT_EQ(view->model()->data(view->model()->index(3, 1)).toString(), "gamma");
         form.Get<ui::Grid>(u"grRows").SetRowCount(0);
         EXPECT_EQ(view->model()->rowCount(), 0);
       }});
}

TEST_F(QtBackendTest, UserInputReachesTheModelAndModelChangesReachTheWidgets) {
  Run({[&] {
    auto* check = Widget<QCheckBox>(u"ckOpenAfterSave");
    check->click();
    EXPECT_FALSE(form.Get<ui::CheckBox>(u"ckOpenAfterSave").Checked());
    auto* combo = Widget<QComboBox>(u"cbFormat");
    emit combo->activated(2);
    EXPECT_EQ(form.Get<ui::ComboBox>(u"cbFormat").ItemIndex(), 2);
    auto* radio = Widget<QGroupBox>(u"rgTarget");
    radio->findChildren<QRadioButton*>()[3]->click();
    EXPECT_EQ(form.Get<ui::RadioGroup>(u"rgTarget").ItemIndex(), 3);
    EXPECT_EQ(form.radioChanges, 1);
    auto* edit = Widget<QLineEdit>(u"edFileName");
    edit->setFocus();
    emit edit->textEdited("typed");
    EXPECT_EQ(form.Get<ui::Edit>(u"edFileName").Text(), u"typed");
    auto* tabs = Widget<QTabWidget>(u"tcMain");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(form.Get<ui::TabControl>(u"tcMain").ActiveIndex(), 1);

    form.Get<ui::ComboBox>(u"cbFormat").SetItemIndex(1);
    EXPECT_EQ(combo->currentIndex(), 1);
    form.Get<ui::RadioGroup>(u"rgTarget").SetItemIndex(1);
    EXPECT_TRUE(radio->findChildren<QRadioButton*>()[1]->isChecked());
    form.Get<ui::Edit>(u"edFileName").SetText(u"/tmp/bank.qfx");
    EXPECT_EQ(edit->text(), "/tmp/bank.qfx");
    form.Get<ui::Component>(u"paOUT").SetVisible(false);
    EXPECT_FALSE(backend.WidgetOf(u"paOUT")->isVisible());
    form.Get<ui::Memo>(u"meSource").SetLines({u"x"});
    EXPECT_EQ(Widget<ui::LinesView>(u"meSource")->Text(), "x");
    form.Get<ui::TabPage>(u"tsIssues").SetVisible(true);
    EXPECT_TRUE(tabs->isTabVisible(2));
  }});
}

// A large text fills the memo only when its page is shown, and then with its first 20,000 lines;
// the rest follow as the memo is scrolled to the end of what it shows, the view staying in place.
// The text of a large statement is shown whole: its scroll bar stands for every line, and Ctrl+End
// or the scroll bar dragged to its end shows the last line, whether a page is on screen or not yet.
TEST_F(QtBackendTest, ALargeTextReachesItsLastLineByCtrlEndAndByTheScrollBar) {
  std::vector<std::u16string> lines;
  const int count = 300000;
  for (int i = 0; i < count; ++i) lines.push_back(u"line " + SmallForm::rtl_number(i + 1));
  // A line far longer than a window is wide, as an OFX file on one line.
  lines[1000] = std::u16string(20000, u'x');
  Run({[&] {
    auto* memo = Widget<ui::LinesView>(u"meSource");
    ASSERT_FALSE(memo->isVisible());
    form.Get<ui::Memo>(u"meSource").SetLines(lines);
    Widget<QTabWidget>(u"tcMain")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->LineCount(), count);
    EXPECT_EQ(memo->FirstVisibleLine(), 0);
    for (bool wrap : {true, false}) {
      SCOPED_TRACE(wrap ? "word wrap" : "no wrap");
      form.Get<ui::Memo>(u"meSource").SetWordWrap(wrap);
      memo->setFocus();
      QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
      QCoreApplication::sendEvent(memo, &end);
      EXPECT_EQ(memo->LastVisibleLine(), count - 1);
      EXPECT_GT(memo->FirstVisibleLine(), count - 100);
      QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
      QCoreApplication::sendEvent(memo, &home);
      EXPECT_EQ(memo->FirstVisibleLine(), 0);
      // The thumb dragged half-way shows the middle of the text, to its end the last line.
      QScrollBar* bar = memo->verticalScrollBar();
      bar->setValue(bar->maximum() / 2);
      EXPECT_NEAR(double(memo->FirstVisibleLine()), count / 2.0, count / 100.0);
      bar->setValue(bar->maximum());
      EXPECT_EQ(memo->LastVisibleLine(), count - 1);
      QCoreApplication::processEvents();
    }
    // The whole text is the model's, copied nowhere: what is selected copies as it is.
    memo->SelectAll();
    EXPECT_EQ(memo->SelectedText().size(), memo->Text().size());
    EXPECT_TRUE(memo->Text().endsWith("\nline 300000"));
    // A new text starts at its top.
    form.Get<ui::Memo>(u"meSource").SetLines(std::vector<std::u16string>(lines.begin(), lines.begin() + 300));
    EXPECT_EQ(memo->LineCount(), 300);
    EXPECT_EQ(memo->FirstVisibleLine(), 0);
  }});
}

TEST_F(QtBackendTest, RadioGroupRebuildsItsButtonsWhenItemsChangeOrItMoves) {
  int firstY = -1, laterY = -2;
  Run({[&] {
         auto& model = form.Get<ui::RadioGroup>(u"rgTarget");
         auto* box = Widget<QGroupBox>(u"rgTarget");
         ASSERT_NE(box, nullptr);
         firstY = box->findChildren<QRadioButton*>()[0]->y();
         model.SetItems({u"Regular CSV", u"CSV Xero", u"Clipboard"});
         model.SetItemIndex(1);
         // Moving it to another container renders it again.
         model.SetParent(nullptr);
         model.SetParent(&form.Get<ui::Component>(u"paOUT"));
         const auto radios = box->findChildren<QRadioButton*>();
         ASSERT_EQ(radios.size(), 3);
         EXPECT_EQ(radios[1]->text(), "CSV Xero");
         EXPECT_TRUE(radios[1]->isChecked());
         // Only the buttons and one stretch below them: nothing left over pushes them down.
         EXPECT_EQ(box->layout()->count(), 4);
       },
       [&] { laterY = Widget<QGroupBox>(u"rgTarget")->findChildren<QRadioButton*>()[0]->y(); }});
  EXPECT_EQ(laterY, firstY);
}

TEST_F(QtBackendTest, DraggingTheSplitterResizesTheRightHandPanelDownToItsMinimum) {
  int widened = 0, narrowest = 0;
  Run({[&] {
         QWidget* handle = backend.WidgetOf(u"Splitter2");
         ASSERT_NE(handle, nullptr);
         // The handle sits between the tabs and the panel.
         EXPECT_EQ(handle->x() + handle->width(), backend.WidgetOf(u"paOUT")->x());
         auto drag = [&](int dx) {
           const QPointF start(2, 2), end(2 + dx, 2);
           QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
           QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                            Qt::NoModifier);
           QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier);
           QCoreApplication::sendEvent(handle, &press);
           QCoreApplication::sendEvent(handle, &move);
           QCoreApplication::sendEvent(handle, &release);
         };
         drag(-50);
         widened = form.Get<ui::Component>(u"paOUT").Width();
         drag(1000);
         narrowest = form.Get<ui::Component>(u"paOUT").Width();
       },
       [&] { EXPECT_EQ(backend.WidgetOf(u"paOUT")->width(), 20); }});
  EXPECT_EQ(widened, 270);
  EXPECT_EQ(narrowest, 20);
}

TEST_F(QtBackendTest, EnterPressesTheDefaultButton) {
  Run({[&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(backend.MainWindow(), &press);
    EXPECT_EQ(form.saveClicks, 1);
  }});
}

// One press of Enter is one action. The display server repeats a key held down, and a key whose
// release it never saw (an automation tool sent the release to a window as a synthetic event, with
// no time stamp): each repeat comes as a release and a press with one time stamp, or as a press
// alone. None of them presses the default button again; a new press after a release does.
TEST_F(QtBackendTest, OneEnterKeyEventPressesTheDefaultButtonOnceHoweverItRepeats) {
  Run({[&] {
    QWindow* window = backend.MainWindow()->windowHandle();
    ASSERT_NE(window, nullptr);
    auto send = [&](QEvent::Type type, quint64 time, bool autoRepeat = false) {
      QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QString(), autoRepeat);
      key.setTimestamp(time);
      QCoreApplication::sendEvent(window, &key);
    };
    send(QEvent::KeyPress, 1000);
    send(QEvent::KeyRelease, 0);  // the synthetic release
    ASSERT_EQ(form.saveClicks, 1);
    for (quint64 t = 1660; t < 2000; t += 40) {
      send(QEvent::KeyRelease, t);
      send(QEvent::KeyPress, t);
    }
    send(QEvent::KeyPress, 2100);  // a press alone, without its release
    send(QEvent::KeyPress, 2140, true);
    EXPECT_EQ(form.saveClicks, 1);
    // Released for real, and pressed again.
    send(QEvent::KeyRelease, 2200);
    send(QEvent::KeyPress, 3000);
    EXPECT_EQ(form.saveClicks, 2);
    // Released while busy work drops input: up all the same.
    backend.SetBusy(true);
    send(QEvent::KeyRelease, 3100);
    backend.SetBusy(false);
    send(QEvent::KeyPress, 4000);
    EXPECT_EQ(form.saveClicks, 3);
    send(QEvent::KeyRelease, 4100);
  }});
}

// A click on Convert and a key made while a handler works are queued by the window system; busy
// work takes them in and drops them, so they never run when it ends. The pointer shows busy
// meanwhile, and a box shown during the work still takes its answer.
TEST_F(QtBackendTest, InputMadeDuringBusyWorkIsDroppedAndThePointerShowsBusy) {
  auto clickConvert = [&] {
    auto* button = Widget<QPushButton>(u"btSave");
    const QPointF at(3, 3);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(backend.MainWindow(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  };
  Run({[&] {
         // Not busy: the queued click and key run once the loop gets to them.
         clickConvert();
         QCoreApplication::processEvents();
         EXPECT_EQ(form.saveClicks, 2);
       },
       [&] {
         ui::BusyScope busy(app);
         ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
         EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
         clickConvert();
         app.ProcessMessages();
         clickConvert();  // made after the last repaint: dropped when the work ends
         backend.QueueQuestionAnswer(ui::ModalResult::No);
         EXPECT_EQ(app.MessageBox(u"Go on?", ui::MsgKind::Question), ui::ModalResult::No);
         EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
       },
       [&] {
         EXPECT_EQ(form.saveClicks, 2);
         EXPECT_GE(backend.DroppedInput(), 6);  // a key may come with its shortcut check
         EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
         EXPECT_FALSE(backend.Busy());
       }});
  EXPECT_EQ(form.saveClicks, 2);
}

TEST_F(QtBackendTest, AnErrorInAnEventShowsItsTextAndTheProgramGoesOn) {
  form.failSave = false;
  Run({[&] {
         form.failSave = true;
         Widget<QPushButton>(u"btSave")->click();
         form.failSave = false;
         Widget<QPushButton>(u"btSave")->click();
       },
       [&] { throw std::runtime_error("idle step broke"); },
       [&] {
         form.failCells = true;
         form.Get<ui::Grid>(u"grRows").SetRowCount(50);
       },
       [] {}});
  EXPECT_EQ(form.saveClicks, 2);
  ASSERT_GE(backend.Messages().size(), 3u);
  EXPECT_EQ(backend.Messages()[0].text, u"Convert failed: disk full");
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Error);
  EXPECT_EQ(backend.Messages()[1].text, u"idle step broke");
  // A grid whose every cell fails shows one error box, not one per cell.
  EXPECT_EQ(backend.Messages()[2].text, u"cell broke");
  EXPECT_EQ(backend.Messages().size(), 3u);
  EXPECT_TRUE(form.Destroyed());
}

TEST_F(QtBackendTest, AnErrorInEveryKindOfEventBecomesABoxAndTheWindowStaysUsable) {
  auto boom = [](const char* what) { return [what](ui::Component&) { throw std::runtime_error(what); }; };
  int closeQueries = 0;
  form.OnCreate = [&](ui::Form&) {
    form.Build();
    form.Get<ui::MenuItem>(u"miBrowse").OnClick = boom("menu");
    form.Get<ui::CheckBox>(u"ckOpenAfterSave").OnChange = boom("check");
    form.Get<ui::ComboBox>(u"cbFormat").OnChange = boom("combo");
    form.Get<ui::RadioGroup>(u"rgTarget").OnChange = boom("radio");
    form.Get<ui::SpinBox>(u"edYear").OnChange = boom("spin");
    form.Get<ui::Edit>(u"edFileName").OnChange = boom("edit");
    form.Get<ui::TabControl>(u"tcMain").OnChange = boom("tab");
    form.OnCloseQuery = [&](ui::Form&, bool&) {
      if (++closeQueries == 1) throw std::runtime_error("close");
    };
  };
  Run({[&] {
         static_cast<QMainWindow*>(backend.MainWindow())
             ->menuBar()
             ->actions()[0]
             ->menu()
             ->actions()[0]
             ->trigger();
         Widget<QCheckBox>(u"ckOpenAfterSave")->click();
         emit Widget<QComboBox>(u"cbFormat")->activated(1);
         Widget<QGroupBox>(u"rgTarget")->findChildren<QRadioButton*>()[2]->click();
         Widget<QDoubleSpinBox>(u"edYear")->setValue(2010);
         emit Widget<QLineEdit>(u"edFileName")->textEdited("x");
         Widget<QTabWidget>(u"tcMain")->setCurrentIndex(1);
         backend.MainWindow()->close();  // the close query fails: the window stays
       },
       [&] {
         EXPECT_TRUE(backend.MainWindow()->isVisible());
         EXPECT_FALSE(form.Destroyed());
         // Each value the user set is kept, though its handler failed.
         EXPECT_FALSE(form.Get<ui::CheckBox>(u"ckOpenAfterSave").Checked());
         EXPECT_EQ(form.Get<ui::RadioGroup>(u"rgTarget").ItemIndex(), 2);
         EXPECT_EQ(form.Get<ui::SpinBox>(u"edYear").Value(), 2010);
       }});
  std::vector<std::u16string> texts;
  for (const auto& m : backend.Messages()) {
    texts.push_back(m.text);
    EXPECT_EQ(m.kind, ui::MsgKind::Error);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"menu", u"check", u"combo", u"radio", u"spin", u"edit",
                                                u"tab", u"close"}));
  EXPECT_EQ(closeQueries, 2);
  EXPECT_TRUE(form.Destroyed());
}

TEST_F(QtBackendTest, CloseQueryCanKeepTheWindowOpenAndGeometryIsWrittenBack) {
  int asked = 0;
  form.OnCloseQuery = [&](ui::Form&, bool& canClose) { canClose = ++asked > 1; };
  Run({[&] {
         EXPECT_EQ(backend.MainWindow()->pos(), QPoint(10, 20));
         EXPECT_EQ(backend.MainWindow()->size(), QSize(700, 500));
         backend.MainWindow()->close();  // refused
       },
       [&] {
         EXPECT_TRUE(backend.MainWindow()->isVisible());
         EXPECT_FALSE(form.Destroyed());
         backend.MainWindow()->resize(640, 450);
         backend.MainWindow()->move(30, 40);
       },
       [&] {
         EXPECT_EQ(form.Width(), 640);
         EXPECT_EQ(form.Height(), 450);
         EXPECT_EQ(form.Left(), 30);
         EXPECT_EQ(form.Top(), 40);
         form.SetState(ui::WindowState::Maximized);
       },
       [&] { EXPECT_TRUE(backend.MainWindow()->isMaximized()); }});
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(form.Destroyed());
  EXPECT_EQ(form.State(), ui::WindowState::Maximized);
  // The normal geometry stays what it was before maximizing.
  EXPECT_EQ(form.Width(), 640);
}

TEST_F(QtBackendTest, StartsMaximizedWhenTheFormSaysSo) {
  form.OnCreate = [this](ui::Form&) {
    form.Build();
    form.SetState(ui::WindowState::Maximized);
  };
  bool maximized = false;
  Run({[&] { maximized = backend.MainWindow()->isMaximized(); }});
  EXPECT_TRUE(maximized);
}

TEST_F(QtBackendTest, OpenDialogShowsTitleFiltersAndFolderAndTakesTheQueuedFiles) {
  TempDir dir;
  dir.Write("a.qfx", "x");
  dir.Write("b.qif", "y");
  backend.QueueOpenAnswer(BackendAnswer::Choose({u"a.qfx", dir.Path16("b.qif")}));
  bool ok = false, second = true;
  std::vector<std::u16string> files;
  std::u16string fileName;
  Run({[&] {
    auto& dlg = form.Get<ui::OpenDialog>(u"OpenDialog1");
    dlg.Title = u"Please select a bank file to convert";
    dlg.Filter = u"(QFX files)|*.qfx|(All Files) *.*|*.*";
    dlg.InitialDir = dir.Path16("");
    dlg.MultiSelect = true;
    ok = dlg.Execute();
    second = dlg.Execute();  // nothing queued: cancelled
    files = dlg.Files;
    fileName = dlg.FileName;
  }});
  ASSERT_TRUE(ok);
  EXPECT_FALSE(second);
  EXPECT_EQ(files, (std::vector<std::u16string>{dir.Path16("a.qfx"), dir.Path16("b.qif")}));
  EXPECT_EQ(fileName, dir.Path16("a.qfx"));
  ASSERT_EQ(backend.Dialogs().size(), 2u);
  const auto& rec = backend.Dialogs()[0];
  EXPECT_EQ(rec.title, u"Please select a bank file to convert");
  EXPECT_EQ(rec.nameFilters, (std::vector<std::u16string>{u"(QFX files) (*.qfx)", u"(All Files) (*)"}));
  EXPECT_EQ(rec.selectedNameFilter, u"(QFX files) (*.qfx)");
  EXPECT_TRUE(rec.multiSelect);
  EXPECT_FALSE(backend.Dialogs()[1].accepted);
}

TEST_F(QtBackendTest, OpenDialogOpensInTheFolderOfTheFileChosenBefore) {
  TempDir start, other;
  std::filesystem::create_directory(other.Path() / "bank");
  other.Write("bank/march.qfx", "x");
  other.Write("bank/april.qfx", "y");
  backend.QueueOpenAnswer(BackendAnswer::Choose({other.Path16("bank/march.qfx")}));
  backend.QueueOpenAnswer(BackendAnswer::Choose({u"april.qfx"}));  // typed in the folder the dialog shows
  std::vector<std::u16string> chosen;
  Run({[&] {
    auto& dlg = form.Get<ui::OpenDialog>(u"OpenDialog1");
    dlg.InitialDir = start.Path16("");
    for (int i = 0; i < 2; ++i) {
      if (dlg.Execute()) chosen.push_back(dlg.FileName);
    }
  }});
  EXPECT_EQ(chosen,
            (std::vector<std::u16string>{other.Path16("bank/march.qfx"), other.Path16("bank/april.qfx")}));
  ASSERT_EQ(backend.Dialogs().size(), 2u);
  // The second time: the folder and the name of the file chosen the first time.
  EXPECT_EQ(backend.Dialogs()[1].directory, other.Path16("bank"));
  EXPECT_EQ(backend.Dialogs()[1].fileName, other.Path16("bank/march.qfx"));
}

TEST_F(QtBackendTest, SaveDialogAddsTheDefaultExtensionAndAsksBeforeOverwriting) {
  TempDir dir;
  dir.Write("old.CSV", "keep");
  backend.QueueSaveAnswer(BackendAnswer::Choose({u"new"}));
  backend.QueueSaveAnswer(BackendAnswer::Choose({u"old"}, /*confirmOverwrite=*/false));
  backend.QueueSaveAnswer(BackendAnswer::Choose({u"old.CSV"}, /*confirmOverwrite=*/true));
  std::vector<bool> results;
  std::u16string fileName;
  Run({[&] {
    auto& dlg = form.Get<ui::SaveDialog>(u"SaveDialog1");
    dlg.Title = u"Please select folder and filename to save";
    dlg.Filter = u"(*.CSV)|*.CSV";
    dlg.InitialDir = dir.Path16("");
    dlg.FileName = u"bank.CSV";
    dlg.DefaultExt = u"CSV";
    dlg.OverwritePrompt = true;
    for (int i = 0; i < 3; ++i) results.push_back(dlg.Execute());
    fileName = dlg.FileName;
  }});
  EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(fileName, dir.Path16("old.CSV"));
  const auto& d = backend.Dialogs();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].result, (std::vector<std::u16string>{dir.Path16("new.CSV")}));
  EXPECT_EQ(d[0].nameFilters, (std::vector<std::u16string>{u"(*.CSV)"}));
  EXPECT_EQ(d[0].fileName, u"bank.CSV");
  EXPECT_TRUE(d[0].save);
  // Two overwrite questions, answered No and Yes.
  ASSERT_EQ(backend.Messages().size(), 2u);
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Question);
  EXPECT_EQ(backend.Messages()[0].result, ui::ModalResult::No);
  EXPECT_EQ(backend.Messages()[1].result, ui::ModalResult::Yes);
}

TEST(QtNameFilters, TurnFilterTextIntoQtFilters) {
  struct Case {
    std::u16string filter;
    std::vector<std::u16string> expected;
  } cases[] = {
      {u"(QFX files)|*.qfx|(All Files) *.*|*.*", {u"(QFX files) (*.qfx)", u"(All Files) (*)"}},
      {u"(*.xlsx)|*.xlsx", {u"(*.xlsx)"}},
      {u"Statements|*.ofx;*.qfx", {u"Statements (*.ofx *.qfx)"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::QtNameFilters(c.filter), c.expected);
}

TEST_F(QtBackendTest, ClipboardKeepsTheText) {
  Run({[&] {
    EXPECT_TRUE(app.SetClipboardText(u"Date\tAmount\r\n2024-01-05\t-12.50\r\n"));
    EXPECT_EQ(app.ClipboardText(), u"Date\tAmount\r\n2024-01-05\t-12.50\r\n");
  }});
}

TEST_F(QtBackendTest, QuestionsAnswerFromTheQueueThenYes) {
  backend.QueueQuestionAnswer(ui::ModalResult::No);
  std::vector<ui::ModalResult> r;
  Run({[&] {
    r.push_back(app.MessageBox(u"Replace?", ui::MsgKind::Question));
    r.push_back(app.MessageBox(u"Replace again?", ui::MsgKind::Question));
    r.push_back(app.MessageBox(u"Done.", ui::MsgKind::Message));
  }});
  EXPECT_EQ(r,
            (std::vector<ui::ModalResult>{ui::ModalResult::No, ui::ModalResult::Yes, ui::ModalResult::OK}));
  EXPECT_EQ(backend.Messages()[2].title, u"Small (1.0)");
}

}  // namespace
