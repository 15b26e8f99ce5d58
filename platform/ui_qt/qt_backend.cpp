/*
 * Shows a form as Qt widgets and keeps the two in step. ShowForm builds an Entry for each
 * component and makes Impl the form's observer; model changes then arrive as Property values and
 * are written to the widgets, while user actions go back to the model through Dispatch. The flag
 * applying_ and signal blockers keep such writes from echoing. RunLoop runs a local event loop
 * until HideForm quits it, and its event filter finds the quiet moments in which FireIdle runs
 * idle handlers and posted work. Dialogs and boxes run for real or, unattended, take queued
 * answers.
 */
#include "platform/ui_qt/qt_backend.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <deque>
#include <memory>
#include <unordered_map>

#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui_qt/qt_widgets.h"

namespace ui {

namespace {

// Both sides hold UTF-16, so the units are taken as they are. QString copies them here, so the
// view need not outlive the call.
QString Q(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}
std::u16string U(const QString& s) { return s.toStdU16String(); }

// Looks at the file name alone: "/v1.2/report" has no extension, "/v1.2/report.csv" has one.
bool HasExtension(const QString& path) { return !QFileInfo(path).suffix().isEmpty(); }

// A name from an answer or a dialog, taken relative to the folder when it is not absolute.
QString InFolder(const QString& dir, const QString& name) {
  // Folder "/data" and name "a.csv" give "/data/a.csv".
  if (name.isEmpty() || QDir::isAbsolutePath(name) || dir.isEmpty()) return name;
  return QDir(dir).filePath(name);
}

}  // namespace

// Turns each filter into Qt's form "description (patterns)". "Tables *.csv;*.txt" with those two
// patterns loses its tail and becomes "Tables (*.csv *.txt)"; "(All Files) *.*" becomes "(All
// Files) (*)". Each filter gives one result in the same order, so filter indexes still fit.
std::vector<std::u16string> QtNameFilters(std::u16string_view filter) {
  std::vector<std::u16string> result;
  for (const FileFilter& f : ParseFilter(filter)) {
    QStringList original, patterns;
    for (const auto& p : f.patterns) {
      original << Q(p);
      // As a wildcard, "*.*" demands a dot in the name, so Qt gets "*" instead. The first spelling
      // is kept in original, since that is what a description may repeat.
      patterns << (p == u"*.*" ? QStringLiteral("*") : Q(p));
    }
    QString desc = Q(f.description).trimmed();
    const QString own = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    if (desc.endsWith(own)) {
      result.push_back(U(desc));  // "(*.CSV)" already names its patterns
      continue;
    }
    // "(All Files) *.*" repeats its patterns at the end; Qt shows them in the brackets instead.
    for (const QString& sep : {QStringLiteral(";"), QStringLiteral(" ")}) {
      const QString tail = original.join(sep);
      // The size test spares a description that is nothing but its patterns: "*.csv" gives "*.csv
      // (*.csv)" and not a filter without a description.
      if (!tail.isEmpty() && desc.endsWith(tail) && desc.size() > tail.size()) {
        desc = desc.left(desc.size() - tail.size()).trimmed();
        break;
      }
    }
    result.push_back(U((desc.isEmpty() ? QString() : desc + QLatin1Char(' ')) + own));
  }
  return result;
}

// One component and the Qt objects that show it.
struct Entry {
  // The pointers here own nothing: the component belongs to the form, and the widgets and menus to
  // their Qt parents. What a kind does not use stays null; a main menu or a dialog component has
  // just c.
  Component* c = nullptr;
  QWidget* widget = nullptr;   // docked into the parent's container
  DockPanel* panel = nullptr;  // where its children dock (containers only)
  QAction* action = nullptr;   // menu entries
  QMenu* menu = nullptr;       // menu entries with children
  GridModel* model = nullptr;
  // For radio groups: the ids in the group are the item indexes of the model, and radioLayout
  // holds the buttons.
  QButtonGroup* group = nullptr;
  QVBoxLayout* radioLayout = nullptr;
};

// Swallows what the user does while the application is busy, so that it is not replayed afterwards.
class QtInputEater : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    // When a handler turns busy inside the loop, this filter is installed after the loop's own, so
    // Qt asks it first, and the other filter misses what is dropped here. keySeen passes the key
    // events on. A key event reaches a window before a widget, and the window test picks that
    // first stop.
    if (keySeen && (ev->type() == QEvent::KeyPress || ev->type() == QEvent::KeyRelease) &&
        obj->isWindowType())
      keySeen(*static_cast<QKeyEvent*>(ev));
    switch (ev->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        ++dropped;
        return true;
      // Paint, timer and queued-call events pass, so the window can still repaint while input is
      // dropped.
      default:
        return false;
    }
  }
  // Counts events, not gestures: a plain click adds a press and a release.
  int dropped = 0;
  // Told of every key event it drops where it reaches a window.
  std::function<void(const QKeyEvent&)> keySeen;
};

// One object with three roles. The form reports changes to it as FormObserver; the widgets ask it
// for children and report user actions through QtHost; as a QObject it filters the application's
// events and is the context of its delayed calls, which Qt drops when it is destroyed.
class QtBackend::Impl : public QObject, public FormObserver, public QtHost {
 public:
  explicit Impl(QtBackend& owner) : owner_(owner) {
    // With a zero interval the timer fires once the events already waiting are handled. It does
    // not repeat by itself: eventFilter and the queues start it again.
    idle_timer_.setSingleShot(true);
    idle_timer_.setInterval(0);
    QObject::connect(&idle_timer_, &QTimer::timeout, [this] { FireIdle(); });
    // A key released during busy work is up afterwards.
    input_eater_.keySeen = [this](const QKeyEvent& key) { RepeatedEnter(key); };
  }

  // A form still shown may outlive the back end, so it must forget this observer. qApp is tested
  // because an application object created elsewhere may already be gone.
  ~Impl() override {
    if (form_) form_->SetObserver(nullptr);
    if (qApp) qApp->removeEventFilter(this);
    if (busy_ && qApp) {
      qApp->removeEventFilter(&input_eater_);
      QGuiApplication::restoreOverrideCursor();
    }
    // Must come before the window goes, because it reaches into widgets that the window deletes
    // with itself.
    DetachModels();
    window_.reset();
  }

  void EnsureApp(int* argc, char** argv) {
    // Qt allows one application object in a process, so an existing one is used and its settings
    // are left alone.
    if (QApplication::instance()) return;
    // QApplication keeps a reference to argc and to the argv strings for its whole life, so the
    // fallbacks are static and not locals.
    static int fallback_argc = 1;
    static char name[] = "morvane";
    static char* fallback_argv[] = {name, nullptr};
    if (!argc) {
      argc = &fallback_argc;
      argv = fallback_argv;
    }
    own_app_ = std::make_unique<QApplication>(*argc, argv);
    // The loop ends when HideForm quits it, not when Qt sees the last window close.
    own_app_->setQuitOnLastWindowClosed(false);
  }

  // --- QtHost ---

  std::vector<Component*> ChildrenOf(const Component* owner) const override {
    if (!form_) return {};  // the form may be gone
    // A null owner stands for the window itself.
    return owner ? owner->Children() : form_->TopLevel();
  }

  QWidget* DockedWidget(const Component* c) const override {
    // Null when there is nothing to dock: the component is hidden, has no widget, or is a tab
    // page, which its QTabWidget places.
    if (!form_ || !c->Visible()) return nullptr;
    const Entry* e = Find(c);
    if (!e || !e->widget || c->GetKind() == Kind::TabPage) return nullptr;
    return e->widget;
  }

  // The Application of the shown form comes first, then the current one. With neither, the handler
  // runs bare and its exception goes on to the caller.
  void Dispatch(const std::function<void()>& handler) override {
    if (app_) {
      app_->Dispatch(handler);
    } else if (Application* a = Application::Current()) {
      a->Dispatch(handler);
    } else {
      handler();
    }
  }

  // The exception pointer keeps the error alive until the timer fires. With this object as
  // context, the call is dropped if the back end is destroyed first; without an Application
  // nothing is shown.
  void DeferError(std::exception_ptr e) override {
    // Never a modal box in the middle of painting: show it once the loop is free.
    QTimer::singleShot(0, this, [this, e] {
      if (app_) app_->ShowException(e);
    });
  }

  void WindowCloseRequested() override {
    // A close asked while a handler lets the window repaint waits until the user asks again.
    if (!form_ || !app_ || processing_) return;
    // Copies, because closing can lead to HideForm, which clears form_ while the handler still
    // runs.
    Form* f = form_;
    Application* a = app_;
    Dispatch([a, f] { a->CloseForm(*f); });
  }

  void WindowGeometryChanged() override {
    if (!form_ || applying_ || !window_) return;
    const Qt::WindowStates s = window_->windowState();
    // The size of a maximized, minimized or full-screen window is not reported, so the form keeps
    // the bounds it returns to.
    if (s & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
    applying_ = true;
    // x() and y() give the corner of the frame, as move() takes it, and width() and height() leave
    // the frame out, as resize() does. Bounds read here can thus be written back by the normal
    // branch of ApplyGeometry without drifting.
    form_->SetBounds(window_->x(), window_->y(), window_->width(), window_->height());
    applying_ = false;
  }

  void WindowStateChanged() override {
    if (!form_ || applying_ || !window_) return;
    // The form answers with FormChanged, which the flag stops from setting the state on the window
    // again.
    applying_ = true;
    form_->SetState(window_->isMaximized() ? WindowState::Maximized : WindowState::Normal);
    applying_ = false;
  }

  // Clicks the first default button, in creation order, that can be seen and is enabled. A hidden
  // or disabled one is passed over, and with none left Enter does nothing here.
  void WindowEnterPressed() override {
    if (!form_) return;
    for (Component* c : form_->Components()) {
      auto* b = dynamic_cast<Button*>(c);
      if (!b || !b->Default()) continue;
      const Entry* e = Find(b);
      if (e && e->widget && e->widget->isVisible() && e->widget->isEnabled()) {
        Dispatch([b] { b->Click(); });
        return;
      }
    }
  }

  // --- FormObserver ---

  void ComponentAdded(Component& c) override {
    // The order counts: Place needs the widget made by Create, and ApplyAll needs the place, since
    // the title and visibility of a tab page are kept by the tab control it sits in.
    Create(c);
    Place(c);
    ApplyAll(c);
    ScheduleRelayout();
  }

  void ComponentChanged(Component& c, Property p) override {
    Entry* e = Find(&c);
    if (!e) return;
    if (p == Property::Parent) {
      // A move needs all properties applied again: changing the parent hides a widget, and a tab
      // page gets a fresh tab.
      Place(c);
      ApplyAll(c);
    } else {
      Apply(*e, p);
    }
    // These properties can change how much room a component takes. A new value, selection or check
    // mark does not, so it costs no layout pass.
    switch (p) {
      case Property::Visible:
      case Property::Parent:
      case Property::Size:
      case Property::Text:
      case Property::Items:
      case Property::Appearance:
        ScheduleRelayout();
        break;
      default:
        break;
    }
  }

  void FormChanged(Property p) override {
    // While applying_ is set, the change came from the window or is being written to it, so
    // writing it again would echo.
    if (!window_ || applying_) return;
    if (p == Property::Text) {
      window_->setWindowTitle(Q(form_->Caption()));
    } else {
      ApplyGeometry();
    }
  }

  // --- building ---

  Entry* Find(const Component* c) {
    // An unordered_map leaves its elements in place when others are added, so pointers and
    // references to an Entry hold until Build clears the map.
    auto it = entries_.find(c);
    return it == entries_.end() ? nullptr : &it->second;
  }
  const Entry* Find(const Component* c) const {
    auto it = entries_.find(c);
    return it == entries_.end() ? nullptr : &it->second;
  }

  void Build(Form& form) {
    // Models are detached while their widgets still exist, then the window deletes the widgets,
    // and last go the entries that point to them.
    DetachModels();
    window_.reset();
    entries_.clear();
    form_ = &form;
    app_ = &form.App();
    window_ = std::make_unique<MainWin>(*this);
    window_->setObjectName(Q(form.Name()));
    central_ = new DockPanel(*this, nullptr, 4);
    window_->setCentralWidget(central_);
    window_->setWindowTitle(Q(form.Caption()));
    const auto all = form.Components();
    // Three passes, because a component may have a parent that was created later: entries for all
    // must exist before any is placed, and all must be placed before properties are applied.
    for (Component* c : all) Create(*c);
    for (Component* c : all) Place(*c);
    for (Component* c : all) ApplyAll(*c);
  }

  void Create(Component& c) {
    // Makes the Qt object for the component and connects it to the model, without placing it or
    // giving it content. The connections capture the model component by address, so it must
    // outlive the use of the widget.
    Entry& e = entries_[&c];
    e.c = &c;
    QWidget* w = nullptr;
    switch (c.GetKind()) {
      case Kind::Panel:
      case Kind::TabPage:
        e.panel = new DockPanel(*this, &c, 4);
        w = e.panel;
        break;
      case Kind::Layout:
        e.panel = new DockPanel(*this, &c, 0);
        w = e.panel;
        break;
      case Kind::ScrollBox: {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        // The docking panel is the scrolled content, so children dock into e.panel while the area
        // itself is what docks in the parent.
        area->setFrameShape(QFrame::NoFrame);
        e.panel = new DockPanel(*this, &c, 4);
        area->setWidget(e.panel);
        w = area;
        break;
      }
      case Kind::Splitter:
        w = new SplitterHandle(*this, static_cast<Splitter&>(c));
        break;
      case Kind::Label: {
        auto* label = new ElidingLabel;
        // Plain text always: a status line may quote a file name with "<" in it.
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
      case Kind::Edit: {
        auto* edit = new QLineEdit;
        auto* model = static_cast<Edit*>(&c);
        // textEdited reports typing and not setText, so text written from the model does not come
        // back as an edit. The clicked and activated signals below behave alike.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this, model](const QString& t) { Dispatch([model, t] { model->SetText(U(t)); }); });
        w = edit;
        break;
      }
      case Kind::Button: {
        auto* button = new QPushButton;
        auto* model = static_cast<Button*>(&c);
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, model] { Dispatch([model] { model->Click(); }); });
        w = button;
        break;
      }
      case Kind::CheckBox: {
        auto* box = new QCheckBox;
        auto* model = static_cast<CheckBox*>(&c);
        QObject::connect(box, &QCheckBox::clicked, box,
                         [this, model](bool on) { Dispatch([model, on] { model->SetChecked(on); }); });
        w = box;
        break;
      }
      case Kind::ComboBox: {
        auto* combo = new QComboBox;
        auto* model = static_cast<ComboBox*>(&c);
        QObject::connect(combo, &QComboBox::activated, combo,
                         [this, model](int i) { Dispatch([model, i] { model->SetItemIndex(i); }); });
        w = combo;
        break;
      }
      case Kind::SpinBox: {
        auto* spin = new QDoubleSpinBox;
        auto* model = static_cast<SpinBox*>(&c);
        // valueChanged also fires when code sets the value, so Apply blocks signals while it
        // writes.
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin,
                         [this, model](double v) { Dispatch([model, v] { model->SetValue(v); }); });
        w = spin;
        break;
      }
      case Kind::RadioGroup: {
        auto* box = new QGroupBox;
        e.radioLayout = new QVBoxLayout(box);
        e.radioLayout->setContentsMargins(8, 4, 8, 4);
        e.radioLayout->setSpacing(0);
        e.group = new QButtonGroup(box);
        auto* model = static_cast<RadioGroup*>(&c);
        // The id that arrives is the one given in ApplyItems, so it can be used as the item index.
        QObject::connect(e.group, &QButtonGroup::idClicked, box,
                         [this, model](int i) { Dispatch([model, i] { model->SetItemIndex(i); }); });
        w = box;
        break;
      }
      case Kind::Memo:
        // The model keeps no edits, so the memo shows its lines without taking typing.
        w = new LinesView;
        break;
      case Kind::Grid: {
        auto* view = new QTableView;
        e.model = new GridModel(*this, static_cast<Grid&>(c), view);
        view->setModel(e.model);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->verticalHeader()->hide();
        // Row heights come from the model's RowHeight in ApplyAppearance, so the user cannot drag
        // them.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->setWordWrap(false);
        w = view;
        break;
      }
      case Kind::TabControl: {
        auto* tabs = new QTabWidget;
        auto* model = static_cast<TabControl*>(&c);
        // currentChanged also fires when code inserts or selects a page; the flag tells those
        // cases from a click by the user.
        QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this, model](int i) {
          if (!applying_) Dispatch([model, i] { model->SetActiveIndex(i); });
        });
        w = tabs;
        break;
      }
      case Kind::MenuItem: {
        // The window is the parent of the action, so taking it out of a menu in Place does not
        // delete it.
        e.action = new QAction(window_.get());
        auto* model = static_cast<MenuItem*>(&c);
        QObject::connect(e.action, &QAction::triggered, e.action,
                         [this, model] { Dispatch([model] { model->Click(); }); });
        break;
      }
      case Kind::MainMenu:
      case Kind::OpenDialog:
      case Kind::SaveDialog:
        // No widget of their own: the window supplies the menu bar, and a file dialog is built
        // each time it runs.
        break;
    }
    if (w) {
      w->setObjectName(Q(c.Name()));
      w->setParent(window_.get());  // the window owns it until Place puts it in its container
      w->hide();
    }
    e.widget = w;
  }

  // The widget where children of this component dock.
  QWidget* ContainerFor(Component* parent) {
    // Climbs to the nearest ancestor with a panel, or ends at the central one. A tab page is met
    // before its tab control, so null results for a component put directly on the control; Place
    // then leaves it hidden below the window.
    for (Component* p = parent; p; p = p->Parent()) {
      Entry* e = Find(p);
      if (e && e->panel) return e->panel;
      if (e && p->GetKind() == Kind::TabControl) return nullptr;  // only pages go on a tab control
    }
    return central_;
  }

  QMenu* MenuOf(Entry& e) {
    // Made on first use, so an entry without children stays a plain action that can be triggered.
    if (!e.menu) {
      e.menu = new QMenu(window_.get());
      e.menu->setObjectName(Q(e.c->Name()));
      e.action->setMenu(e.menu);
    }
    return e.menu;
  }

  void Place(Component& c) {
    Entry* e = Find(&c);
    if (!e) return;
    Component* parent = c.Parent();
    if (c.GetKind() == Kind::MenuItem) {
      // An action can sit in several menus at once, so it is first taken out of all of them;
      // removeAction does nothing where it is absent. addAction appends, so entries stand in the
      // order in which they are placed.
      window_->menuBar()->removeAction(e->action);
      for (auto& [other, oe] : entries_) {
        if (oe.menu) oe.menu->removeAction(e->action);
      }
      Entry* pe = parent ? Find(parent) : nullptr;
      if (pe && parent->GetKind() == Kind::MenuItem) {
        MenuOf(*pe)->addAction(e->action);
      } else {
        window_->menuBar()->addAction(e->action);
      }
      // An entry that already has children gets its menu now, even if the children are placed
      // later.
      for (Component* child : c.Children()) {
        if (child->GetKind() == Kind::MenuItem) MenuOf(*e);
      }
      return;
    }
    if (!e->widget) return;
    if (c.GetKind() == Kind::TabPage && parent && parent->GetKind() == Kind::TabControl) {
      auto* tabs = static_cast<QTabWidget*>(Find(parent)->widget);
      const int old = tabs->indexOf(e->widget);
      if (old >= 0) tabs->removeTab(old);
      // Counts the pages before this one in the model: the third page gets index 2. While earlier
      // pages are still to come the index may be past the end, and insertTab then appends.
      int index = 0;
      for (Component* page : static_cast<TabControl*>(parent)->Pages()) {
        if (page == &c) break;
        ++index;
      }
      // The first page inserted becomes current and fires currentChanged; without the flag the
      // model would take that for a choice by the user.
      applying_ = true;
      tabs->insertTab(index, e->widget, Q(c.Text()));
      tabs->setTabVisible(index, c.Visible());
      applying_ = false;
      return;
    }
    QWidget* container = ContainerFor(parent);
    if (!container) return;
    e->widget->setParent(container);
    // Changing the parent hides a widget, so its visibility is set again from the model.
    e->widget->setVisible(c.Visible());
  }

  static void SetFont(LinesView* memo, const Memo& m) {
    // No family named: the memo keeps the font it has.
    if (m.FontFamily().empty()) return;
    memo->setFont(FixedPitchFont(Q(m.FontFamily())));
  }

  // The family asked for when it is fixed-pitch, else the desktop's fixed font, else the first
  // family the font database calls fixed-pitch. Font configuration may map a family, or even the
  // generic "monospace", to a font that is not fixed-pitch, so the result is checked each time.
  static QFont FixedPitchFont(const QString& family) {
    auto monospaced = [](QFont f) {
      f.setStyleHint(QFont::Monospace);
      f.setFixedPitch(true);
      return f;
    };
    // QFont accepts a family that is not installed and Qt finds a substitute, so QFontInfo is
    // asked about the font really used.
    QFont f = monospaced(QFont(family));
    if (QFontInfo(f).fixedPitch()) return f;
    const QFont system = monospaced(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (QFontInfo(system).fixedPitch()) return system;
    for (const QString& candidate : QFontDatabase::families()) {
      if (!QFontDatabase::isFixedPitch(candidate)) continue;
      QFont c = monospaced(QFont(candidate));
      if (QFontInfo(c).fixedPitch()) return c;
    }
    return f;  // no fixed-pitch font on this machine
  }

  void ApplyAll(Component& c) {
    Entry* e = Find(&c);
    if (!e) return;
    // Items come before the index that selects one of them, and Visible comes last, when the
    // content is in place. A property that means nothing to a kind falls through the type tests in
    // Apply.
    for (Property p :
         {Property::Text, Property::Enabled, Property::Items, Property::ItemIndex, Property::Checked,
          Property::Range, Property::Value, Property::Lines, Property::Columns, Property::RowCount,
          Property::Appearance, Property::Size, Property::Visible})
      Apply(*e, p);
  }

  // Writes one property from the model to the widget and never the other way. Menu entries are
  // handled apart because they have an action and no widget.
  void Apply(Entry& e, Property p) {
    Component& c = *e.c;
    QWidget* w = e.widget;
    const Kind k = c.GetKind();
    if (k == Kind::MenuItem) {
      if (p == Property::Text) e.action->setText(Q(c.Text()));
      if (p == Property::Visible) e.action->setVisible(c.Visible());
      if (p == Property::Enabled) e.action->setEnabled(c.Enabled());
      return;
    }
    if (!w) return;
    switch (p) {
      case Property::Visible:
        // The tab widget itself shows and hides its pages as they are selected, so the tab is
        // hidden and not the page. Hiding the current tab selects another, which applying_ keeps
        // from the model.
        if (k == Kind::TabPage) {
          if (auto* tabs = qobject_cast<QTabWidget*>(c.Parent() ? Find(c.Parent())->widget : nullptr)) {
            const int i = tabs->indexOf(w);
            applying_ = true;
            if (i >= 0) tabs->setTabVisible(i, c.Visible());
            applying_ = false;
          }
        } else if (w->parentWidget()) {
          // The parent test matters: making a widget without a parent visible would open it as a
          // window of its own.
          w->setVisible(c.Visible());
        }
        break;
      case Property::Enabled:
        w->setEnabled(c.Enabled());
        break;
      case Property::Text:
        ApplyText(e);
        break;
      case Property::Items:
        // Rebuilding the entries loses the selection, so the case falls through and sets it again.
        ApplyItems(e);
        [[fallthrough]];
      case Property::ItemIndex:
        ApplyItemIndex(e);
        break;
      case Property::Checked:
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
          QSignalBlocker block(box);
          box->setChecked(static_cast<CheckBox&>(c).Checked());
        }
        break;
      case Property::Range:
      case Property::Value:
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
          const auto& s = static_cast<SpinBox&>(c);
          QSignalBlocker block(spin);
          // Decimals first, then range, then value, because the spin box rounds to its decimals
          // and forces the value into its range. Writing 2.75 while it still has 0 decimals would
          // leave 3, and writing 50 while the range is still 0 to 10 would leave 10.
          spin->setDecimals(s.DecimalDigits());
          spin->setRange(s.Min(), s.Max());
          spin->setValue(s.Value());
        }
        break;
      case Property::Lines:
        ApplyLines(e);
        break;
      case Property::Columns:
        if (e.model) {
          // The widths follow the reset, once the view can know the new columns.
          e.model->Reset();
          ApplyColumnWidths(e);
        }
        break;
      case Property::RowCount:
        if (e.model) e.model->Reset();
        break;
      case Property::Content:
        if (e.model) e.model->Refresh();
        break;
      case Property::Appearance:
        ApplyAppearance(e);
        break;
      case Property::Size:
        if (auto* h = dynamic_cast<SplitterHandle*>(w)) h->UpdateCursor();
        break;
      default:
        break;
    }
  }

  // The memo shows the model's own lines: a large statement's text is held once.
  static void ApplyLines(Entry& e) {
    // The memo gets the address of the model's lines, so DetachModels must take it back before the
    // form goes.
    if (auto* memo = dynamic_cast<LinesView*>(e.widget)) memo->SetLines(&static_cast<Memo&>(*e.c).Lines());
  }

  void ApplyText(Entry& e) {
    Component& c = *e.c;
    const QString text = Q(c.Text());
    QWidget* w = e.widget;
    // Tested ahead of the plain label, because this one also takes the part of the text that may
    // be shortened.
    if (auto* eliding = dynamic_cast<ElidingLabel*>(w)) {
      const auto& l = static_cast<Label&>(c);
      eliding->SetFullText(text, qsizetype(l.ShortenableStart()), qsizetype(l.ShortenableLength()));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      // setText moves the cursor to the end and clears the undo history. While the user types, the
      // model already holds the same text, and the comparison keeps the cursor where it is.
      if (edit->text() != text) edit->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      button->setText(text);
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      box->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      group->setTitle(text);
    } else if (c.GetKind() == Kind::TabPage && c.Parent()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(Find(c.Parent())->widget)) {
        const int i = tabs->indexOf(w);
        if (i >= 0) tabs->setTabText(i, text);
      }
    }
  }

  void ApplyItems(Entry& e) {
    auto* list = dynamic_cast<ListComponent*>(e.c);
    if (!list) return;
    if (auto* combo = qobject_cast<QComboBox*>(e.widget)) {
      // Clearing and refilling changes the current index several times; none of these steps is a
      // choice to report.
      QSignalBlocker block(combo);
      combo->clear();
      for (const auto& item : list->Items()) combo->addItem(Q(item));
    } else if (e.group) {
      // Everything goes, the stretch below the buttons too, or each rebuild would leave one behind.
      while (std::unique_ptr<QLayoutItem> item{e.radioLayout->takeAt(0)}) {
        std::unique_ptr<QWidget> button(item->widget());  // leaves the button group as it goes
      }
      // Ids count from 0 in item order, so id and item index are the same number.
      int id = 0;
      for (const auto& item : list->Items()) {
        auto* radio = new QRadioButton(Q(item));
        e.group->addButton(radio, id++);
        e.radioLayout->addWidget(radio);
      }
      e.radioLayout->addStretch(1);
    }
  }

  void ApplyItemIndex(Entry& e) {
    if (auto* list = dynamic_cast<ListComponent*>(e.c)) {
      const int i = list->ItemIndex();
      if (auto* combo = qobject_cast<QComboBox*>(e.widget)) {
        QSignalBlocker block(combo);
        combo->setCurrentIndex(i);
      } else if (e.group) {
        // An index without a button, such as -1, means that nothing is selected. An exclusive
        // group refuses to uncheck its checked button, so exclusivity is lifted for that one call.
        if (QAbstractButton* b = e.group->button(i)) {
          b->setChecked(true);
        } else if (QAbstractButton* checked = e.group->checkedButton()) {
          e.group->setExclusive(false);
          checked->setChecked(false);
          e.group->setExclusive(true);
        }
      }
    } else if (auto* tc = dynamic_cast<TabControl*>(e.c)) {
      if (auto* tabs = qobject_cast<QTabWidget*>(e.widget)) {
        applying_ = true;
        // With no active page in the model, the tab shown stays as it is.
        if (tc->ActiveIndex() >= 0) tabs->setCurrentIndex(tc->ActiveIndex());
        applying_ = false;
      }
    }
  }

  static void ApplyColumnWidths(Entry& e) {
    auto* view = static_cast<QTableView*>(e.widget);
    const auto& cols = static_cast<Grid&>(*e.c).Columns();
    for (size_t i = 0; i < cols.size(); ++i) view->setColumnWidth(int(i), cols[i].width);
  }

  void ApplyAppearance(Entry& e) {
    Component& c = *e.c;
    if (auto* b = dynamic_cast<Button*>(&c)) {
      auto* button = static_cast<QPushButton*>(e.widget);
      button->setDefault(b->Default());
      button->setAutoDefault(b->Default());
    } else if (auto* m = dynamic_cast<Memo*>(&c)) {
      auto* memo = static_cast<LinesView*>(e.widget);
      SetFont(memo, *m);
      memo->SetWordWrap(m->WordWrap());
    } else if (auto* g = dynamic_cast<Grid*>(&c)) {
      auto* view = static_cast<QTableView*>(e.widget);
      const unsigned o = g->Options();
      view->setAlternatingRowColors(o & Grid::AlternatingRowBackground);
      // A table view has a single switch for its grid, so either option shows the lines in both
      // directions.
      view->setShowGrid(o & (Grid::ColLines | Grid::RowLines));
      view->setSelectionBehavior(o & Grid::RowSelect ? QAbstractItemView::SelectRows
                                                     : QAbstractItemView::SelectItems);
      view->setTabKeyNavigation(o & Grid::Tabs);
      view->horizontalHeader()->setVisible(o & Grid::Header);
      view->horizontalHeader()->setSectionsClickable(o & Grid::HeaderClick);
      view->horizontalHeader()->setSectionResizeMode(o & Grid::ColumnResize ? QHeaderView::Interactive
                                                                            : QHeaderView::Fixed);
      if (g->RowHeight() > 0) {
        // A header allows no section below its minimum, so the minimum is lowered first where
        // needed. With a minimum of 21, a row height of 17 lowers it to 17, while a row height of
        // 30 leaves it at 21.
        view->verticalHeader()->setMinimumSectionSize(
            std::min(g->RowHeight(), view->verticalHeader()->minimumSectionSize()));
        view->verticalHeader()->setDefaultSectionSize(g->RowHeight());
      }
    } else if (auto* t = dynamic_cast<TabControl*>(&c)) {
      // A TabHeight of 30 gives a minimum height of 24px; zero sets no style.
      if (t->TabHeight() > 0)
        static_cast<QTabWidget*>(e.widget)->setStyleSheet(
            QStringLiteral("QTabBar::tab { min-height: %1px; }").arg(t->TabHeight() - 6));
    }
  }

  void ApplyGeometry() {
    if (!window_ || !form_) return;
    // Moving and resizing make the window report its geometry; without the flag that would come
    // back as SetBounds on the form.
    applying_ = true;
    if (form_->State() == WindowState::Maximized) {
      if (!window_->isMaximized()) {
        // Set before maximizing, so that the window has the form's bounds to return to.
        window_->setGeometry(form_->Left(), form_->Top(), form_->Width(), form_->Height());
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
      }
    } else {
      if (window_->isMaximized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
      window_->move(form_->Left(), form_->Top());
      // A form of width or height 0 is shown 1 pixel wide or high.
      window_->resize(std::max(form_->Width(), 1), std::max(form_->Height(), 1));
    }
    applying_ = false;
  }

  void ScheduleRelayout() {
    // Any number of changes in one handler end in a single layout pass, run when control is back
    // in the loop.
    if (relayout_pending_ || !window_) return;
    relayout_pending_ = true;
    QTimer::singleShot(0, this, [this] { RelayoutNow(); });
  }

  void RelayoutNow() {
    // Cleared first, so a change made during the pass can ask for another. A timer left over after
    // ProcessEvents has done the layout early just repeats it.
    relayout_pending_ = false;
    if (!window_ || !form_) return;
    central_->Relayout();
    for (Component* c : form_->Components()) {
      Entry* e = Find(c);
      if (e && e->panel) e->panel->Relayout();
    }
  }

  void DetachModels() {
    // Works on the Qt objects and leaves e.c alone, because the entries stay after HideForm when
    // the form may be gone. It can run more than once on the same entries.
    for (auto& [c, e] : entries_) {
      if (e.model) e.model->Detach();
      if (auto* memo = dynamic_cast<LinesView*>(e.widget)) memo->SetLines(nullptr);
    }
  }

  // --- idle ---

  bool eventFilter(QObject* obj, QEvent* ev) override {
    // Limited to windows, since the same key event goes on to a widget: asked a second time,
    // RepeatedEnter would find the key already down and take the first press for a repeat.
    if ((ev->type() == QEvent::KeyPress || ev->type() == QEvent::KeyRelease) && obj->isWindowType() &&
        RepeatedEnter(*static_cast<QKeyEvent*>(ev)))
      return true;
    // Anything the loop handles other than the idle timer itself makes the next quiet moment an idle one.
    if (running_ && obj != &idle_timer_ && !idle_timer_.isActive() && !in_idle_) idle_timer_.start();
    return false;
  }

  // One press of Enter is one action. A key held down repeats: the display server sends a release
  // and a press with one time stamp for each repeat (or presses only), and Qt flags only some of
  // them. A key whose release the server never saw repeats the same way, for ever: automation tools
  // may send the release to a window as a synthetic event. Each repeat would press the default
  // button or accept a dialog again, converting and saving again whenever the window is ready.
  // Watched where events reach a window, before any widget.
  bool RepeatedEnter(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    // Return and the keypad's Enter are separate keys, so each has its own state.
    EnterKey& state = key.key() == Qt::Key_Return ? return_key_ : enter_key_;
    if (key.type() == QEvent::KeyRelease) {
      state.down = false;
      state.released = key.timestamp();
      return key.isAutoRepeat();
    }
    // Say a press at 100 is passed on and the key is held. A release and a press both stamped 600
    // follow: the press matches the last release and is swallowed. A release at 700 and a press at
    // 900 make a new action. A time stamp of 0 carries no time and is not compared.
    const bool repeated =
        key.isAutoRepeat() || state.down || (key.timestamp() != 0 && key.timestamp() == state.released);
    state.down = true;
    return repeated;
  }

  // Runs one idle round: the Application's idle event, then at most one queued action, then all
  // posted work. It puts itself off while ProcessEvents is running or the window is not yet on the
  // screen.
  void FireIdle() {
    if (!running_ || !app_) return;
    // A dialog opened by an idle handler runs its own loop, in which the timer may fire again;
    // rounds do not nest.
    if (in_idle_) return;
    if (processing_) {
      idle_timer_.start(20);  // once the busy handler is done
      return;
    }
    // Waits at most 50 times 20 ms, about one second for each RunLoop, and then goes on even if
    // the window was not exposed.
    if (window_ && window_->windowHandle() && !window_->windowHandle()->isExposed() && expose_waits_ < 50) {
      ++expose_waits_;  // the first idle call comes once the window is on the screen
      idle_timer_.start(20);
      return;
    }
    in_idle_ = true;
    app_->Idle();
    // One action a round, so three queued actions get three idle events, each before its action.
    // It is taken off the queue first, because it may queue others.
    if (!idle_actions_.empty()) {
      auto action = std::move(idle_actions_.front());
      idle_actions_.pop_front();
      Dispatch(action);
    }
    // What other threads posted (each dispatches itself).
    while (!posted_.empty() && running_) {
      auto action = std::move(posted_.front());
      posted_.pop_front();
      action();
    }
    in_idle_ = false;
    // start(20) above changed the interval for later starts too, so it is set back to zero.
    idle_timer_.setInterval(0);
    // Events handled during the round did not start the timer, so what is left in the queue needs
    // its own start.
    if (!idle_actions_.empty()) idle_timer_.start();
  }

  // --- dialogs and boxes ---

  QWidget* DialogParent() const { return window_ && window_->isVisible() ? window_.get() : nullptr; }

  void SetUpFileDialog(QFileDialog& dlg, DialogRecord& rec, const std::u16string& title,
                       const std::u16string& filter, int filterIndex, const std::u16string& initialDir,
                       const std::u16string& fileName) {
    if (unattended_) dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setWindowTitle(Q(title));
    QStringList filters;
    for (const auto& f : QtNameFilters(filter)) filters << Q(f);
    // The index is clamped to the list: with three filters 0 and 1 give the first, 2 the second
    // and 9 the third.
    if (!filters.isEmpty()) {
      dlg.setNameFilters(filters);
      // Filter indexes count from 1; 0 also means the first.
      dlg.selectNameFilter(filters[std::clamp(filterIndex - 1, 0, int(filters.size()) - 1)]);
    }
    // A name with its folder (the file chosen last time) opens that folder, as the desktop dialogs
    // do; the initial folder serves a bare name.
    QString dir = Q(initialDir);
    const QString name = Q(fileName);
    if (QDir::isAbsolutePath(name)) dir = QFileInfo(name).absolutePath();
    if (!dir.isEmpty()) dlg.setDirectory(dir);
    if (!name.isEmpty()) dlg.selectFile(QFileInfo(name).fileName());
    // Title and filters are read back from the dialog, so the record has what it took and not
    // merely what was asked.
    rec.title = U(dlg.windowTitle());
    rec.directory = U(dir);
    rec.fileName = fileName;
    for (const QString& f : dlg.nameFilters()) rec.nameFilters.push_back(U(f));
    rec.selectedNameFilter = U(dlg.selectedNameFilter());
  }

  // Runs the dialog (or takes a queued answer); the chosen files, empty on cancel.
  QStringList RunFileDialog(QFileDialog& dlg, std::deque<DialogAnswer>& answers, const QString& dir,
                            bool multi, bool* confirmOverwrite) {
    QStringList chosen;
    // Unattended, the dialog is set up but not run. An empty queue counts as cancel, so nothing
    // waits for a user.
    if (unattended_) {
      if (answers.empty()) return chosen;
      DialogAnswer a = std::move(answers.front());
      answers.pop_front();
      if (!a.ok) return chosen;
      for (const auto& f : a.files) chosen << InFolder(dir, Q(f));
      if (!multi && chosen.size() > 1) chosen = chosen.mid(0, 1);
      if (confirmOverwrite) *confirmOverwrite = a.confirmOverwrite;
      return chosen;
    }
    if (dlg.exec() == QDialog::Accepted) chosen = dlg.selectedFiles();
    return chosen;
  }

  // While busy, a modal box or dialog takes input as usual and shows the normal pointer.
  void SuspendBusy() {
    // busy_ itself stays set during the pause; ResumeBusy relies on it to know whether the eater
    // goes back.
    if (!busy_) return;
    qApp->removeEventFilter(&input_eater_);
    QGuiApplication::restoreOverrideCursor();
  }
  void ResumeBusy() {
    if (!busy_) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(&input_eater_);
  }
  struct BusyPause {
    // The destructor puts the eater back on every way out of the scope, early returns and
    // exceptions included.
    explicit BusyPause(Impl& d) : d_(d) { d_.SuspendBusy(); }
    ~BusyPause() { d_.ResumeBusy(); }
    Impl& d_;
  };

  void SetBusy(bool on) {
    if (on == busy_) return;
    if (on) {
      // Set before ResumeBusy, which does nothing while the flag is off. For the same reason the
      // flag is cleared after SuspendBusy when the work ends.
      busy_ = true;
      ResumeBusy();
      return;
    }
    // Input that reached the queue during the work is taken in and dropped before the eater goes.
    const bool was = processing_;
    // Marks the pass like ProcessEvents does, so that no close request or idle round starts within
    // it. The old value is put back because the call may come from inside ProcessEvents.
    processing_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    processing_ = was;
    SuspendBusy();
    busy_ = false;
  }

  bool ExecuteOpen(OpenDialog& d) {
    BusyPause pause(*this);
    QFileDialog dlg(DialogParent());
    DialogRecord rec;
    SetUpFileDialog(dlg, rec, d.Title, d.Filter, d.FilterIndex, d.InitialDir, d.FileName);
    rec.multiSelect = d.MultiSelect;
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(d.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // rec.directory is the folder really used: with InitialDir "/a" and FileName "/b/x.csv" it is
    // "/b", so a queued answer "y.csv" becomes "/b/y.csv".
    const QStringList chosen = RunFileDialog(dlg, open_answers_, Q(rec.directory), d.MultiSelect, nullptr);
    if (!chosen.isEmpty()) {
      d.Files.clear();
      for (const QString& f : chosen) d.Files.push_back(U(f));
      d.FileName = d.Files.front();
      // Back to counting from 1: the second filter gives 2. Unattended nobody chose a filter, so
      // the index is left alone.
      if (!unattended_) d.FilterIndex = int(dlg.nameFilters().indexOf(dlg.selectedNameFilter())) + 1;
      rec.accepted = true;
      rec.result = d.Files;
    }
    dialogs_.push_back(std::move(rec));
    return dialogs_.back().accepted;
  }

  bool ExecuteSave(SaveDialog& d) {
    BusyPause pause(*this);
    QFileDialog dlg(DialogParent());
    DialogRecord rec;
    rec.save = true;
    SetUpFileDialog(dlg, rec, d.Title, d.Filter, d.FilterIndex, d.InitialDir, d.FileName);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked below, once the final name (with its default extension) is known.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!d.DefaultExt.empty()) dlg.setDefaultSuffix(Q(d.DefaultExt));
    rec.defaultSuffix = U(dlg.defaultSuffix());
    // Stays true when no queued answer is used; RunFileDialog overwrites it from an accepted one.
    bool confirm = true;
    QStringList chosen = RunFileDialog(dlg, save_answers_, Q(rec.directory), false, &confirm);
    bool ok = !chosen.isEmpty();
    QString name;
    if (ok) {
      name = chosen.front();
      // Queued answers bypass the dialog and its default suffix, so the extension is added here:
      // "report" with "csv" becomes "report.csv".
      if (!d.DefaultExt.empty() && !HasExtension(name)) name += QLatin1Char('.') + Q(d.DefaultExt);
      if (d.OverwritePrompt && QFileInfo(name).isFile()) {
        // Put at the front, since ShowBox takes the front answer: the reply that came with the
        // file is used for this question, and those queued for others stay in order.
        if (unattended_) question_answers_.push_front(confirm ? ModalResult::Yes : ModalResult::No);
        const QString text =
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(name).fileName());
        // Any reply but Yes ends the dialog as cancelled, with FileName and FilterIndex unchanged.
        ok = ShowBox(U(text), MsgKind::Question) == ModalResult::Yes;
      }
    }
    if (ok) {
      d.FileName = U(name);
      if (!unattended_) d.FilterIndex = int(dlg.nameFilters().indexOf(dlg.selectedNameFilter())) + 1;
      rec.accepted = true;
      rec.result = {d.FileName};
    }
    dialogs_.push_back(std::move(rec));
    return ok;
  }

  ModalResult ShowBox(std::u16string_view text, MsgKind kind) {
    BusyPause pause(*this);
    MessageRecord rec;
    rec.title = window_ && !window_->windowTitle().isEmpty() ? U(window_->windowTitle())
                                                             : U(QCoreApplication::applicationName());
    rec.text = std::u16string(text);
    rec.kind = kind;
    if (unattended_) {
      rec.result = ModalResult::OK;
      // Just questions take from the queue, with Yes when it is empty; messages and errors get OK.
      if (kind == MsgKind::Question) {
        rec.result = ModalResult::Yes;
        if (!question_answers_.empty()) {
          rec.result = question_answers_.front();
          question_answers_.pop_front();
        }
      }
    } else {
      const QMessageBox::Icon icon = kind == MsgKind::Error      ? QMessageBox::Critical
                                     : kind == MsgKind::Question ? QMessageBox::Question
                                                                 : QMessageBox::Information;
      const auto buttons = kind == MsgKind::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
      QMessageBox box(icon, Q(rec.title), Q(text), buttons, DialogParent());
      box.setDefaultButton(kind == MsgKind::Question ? QMessageBox::Yes : QMessageBox::Ok);
      const int r = box.exec();
      // A question closed without pressing either button counts as No.
      rec.result = r == QMessageBox::Yes       ? ModalResult::Yes
                   : r == QMessageBox::No      ? ModalResult::No
                   : kind == MsgKind::Question ? ModalResult::No
                                               : ModalResult::OK;
    }
    // Recorded after the box is closed, in both modes, so the record has the answer.
    messages_.push_back(rec);
    return rec.result;
  }

  QtBackend& owner_;
  // Declared before the window and the timer: members are destroyed in reverse order, so the
  // application object outlives them.
  std::unique_ptr<QApplication> own_app_;
  Form* form_ = nullptr;
  Application* app_ = nullptr;
  std::unique_ptr<MainWin> window_;
  DockPanel* central_ = nullptr;
  std::unordered_map<const Component*, Entry> entries_;
  // Points to the local loop of RunLoop while that runs, and is null otherwise.
  QEventLoop* loop_ = nullptr;
  QTimer idle_timer_;
  bool running_ = false, in_idle_ = false, applying_ = false, relayout_pending_ = false;
  bool processing_ = false;  // inside ProcessEvents: no handler may start
  bool busy_ = false;
  QtInputEater input_eater_;
  int expose_waits_ = 0;
  bool unattended_ = false;
  std::deque<DialogAnswer> open_answers_, save_answers_;
  std::deque<ModalResult> question_answers_;
  std::vector<DialogRecord> dialogs_;
  std::vector<MessageRecord> messages_;
  std::deque<std::function<void()>> idle_actions_;
  std::deque<std::function<void()>> posted_;
  struct EnterKey {
    bool down = false;
    quint64 released = 0;  // the time stamp of its last release
  };
  EnterKey return_key_, enter_key_;
};

QtBackend::QtBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>(*this)) {
  impl_->EnsureApp(&argc, argv);
}

QtBackend::QtBackend() : impl_(std::make_unique<Impl>(*this)) { impl_->EnsureApp(nullptr, nullptr); }

QtBackend::~QtBackend() = default;

void QtBackend::SetUnattended(bool on) { impl_->unattended_ = on; }
bool QtBackend::Unattended() const { return impl_->unattended_; }
void QtBackend::QueueOpenAnswer(DialogAnswer a) { impl_->open_answers_.push_back(std::move(a)); }
void QtBackend::QueueSaveAnswer(DialogAnswer a) { impl_->save_answers_.push_back(std::move(a)); }
void QtBackend::QueueQuestionAnswer(ModalResult r) { impl_->question_answers_.push_back(r); }
const std::vector<QtBackend::DialogRecord>& QtBackend::Dialogs() const { return impl_->dialogs_; }
const std::vector<QtBackend::MessageRecord>& QtBackend::Messages() const { return impl_->messages_; }

void QtBackend::RunWhenIdle(std::function<void()> action) {
  impl_->idle_actions_.push_back(std::move(action));
  // Outside the loop the action just waits: RunLoop starts the timer itself.
  if (impl_->running_ && !impl_->idle_timer_.isActive()) impl_->idle_timer_.start();
}

QWidget* QtBackend::WidgetOf(const Component* c) const {
  // A null component stands for the window. A menu entry gives its submenu if it has one, and null
  // otherwise, since an action is not a widget.
  if (!c) return impl_->window_.get();
  const Entry* e = impl_->Find(c);
  if (!e) return nullptr;
  if (e->menu) return e->menu;
  return e->widget;
}

QWidget* QtBackend::WidgetOf(std::u16string_view name) const {
  return impl_->form_ ? WidgetOf(impl_->form_->Find(name)) : nullptr;
}

QWidget* QtBackend::MainWindow() const { return impl_->window_.get(); }

void QtBackend::ShowForm(Form& form) {
  Impl& d = *impl_;
  d.Build(form);
  // Observed from here on. Build has already read the present state of the form, so earlier
  // changes need no notice.
  form.SetObserver(impl_.get());
  d.ApplyGeometry();
  d.window_->show();
  if (form.State() == WindowState::Maximized) d.window_->setWindowState(Qt::WindowMaximized);
  // Done at once and not by the timer, so that the first paint finds the components in place.
  d.RelayoutNow();
  d.window_->tracking = true;
}

void QtBackend::HideForm(Form& form) {
  Impl& d = *impl_;
  // A form that is not the one shown here is left alone.
  if (d.form_ != &form) return;
  if (d.window_) {
    d.window_->tracking = false;
    d.window_->allowClose = true;
    d.window_->hide();
  }
  // The form may go away after this: nothing of it is touched again.
  form.SetObserver(nullptr);
  // Cuts the last links from widgets to the form. The hidden window itself stays until the next
  // Build or the destructor, so a close that started in one of its own events does not delete it
  // under that event.
  d.DetachModels();
  d.form_ = nullptr;
  // The loop returns from exec once the handlers now running have finished.
  if (d.loop_) d.loop_->quit();
}

void QtBackend::RunLoop(Application& app, Form& form) {
  Impl& d = *impl_;
  // A window already closed, for example by a create handler, would leave a loop that nothing
  // quits.
  if (!d.window_ || d.form_ != &form || !d.window_->isVisible()) return;
  d.app_ = &app;
  QEventLoop loop;
  d.loop_ = &loop;
  d.running_ = true;
  d.expose_waits_ = 0;
  // On the application object the filter sees the events of all windows and widgets, which both
  // the idle timer and the Enter watch need.
  qApp->installEventFilter(impl_.get());
  // The first idle round must not depend on some event coming in.
  d.idle_timer_.start();
  loop.exec();
  qApp->removeEventFilter(impl_.get());
  d.idle_timer_.stop();
  d.running_ = false;
  d.loop_ = nullptr;
}

bool QtBackend::ExecuteOpenDialog(OpenDialog& dialog) { return impl_->ExecuteOpen(dialog); }

bool QtBackend::ExecuteSaveDialog(SaveDialog& dialog) { return impl_->ExecuteSave(dialog); }

ModalResult QtBackend::ShowMessageBox(std::u16string_view text, MsgKind kind) {
  return impl_->ShowBox(text, kind);
}

void QtBackend::ProcessEvents() {
  Impl& d = *impl_;
  // A handler run by a repaint may ask for another; the nested call returns at once.
  if (d.processing_) return;
  d.processing_ = true;
  // Layout first, so that a changed text is painted where it now belongs.
  if (d.relayout_pending_) d.RelayoutNow();
  // Busy: input is taken in and dropped by the eater. Otherwise it waits for the loop.
  QCoreApplication::processEvents(d.busy_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  d.processing_ = false;
}

void QtBackend::SetBusy(bool busy) { impl_->SetBusy(busy); }

void QtBackend::Post(std::function<void()> action) {
  Impl* d = impl_.get();
  // Queued to the back end's object: it runs on the loop's thread, and goes with the object.
  QMetaObject::invokeMethod(
      d,
      [d, action = std::move(action)]() mutable {
        // Runs on the loop's thread, so posted_ needs no lock and the timer is started by the
        // thread it belongs to. FireIdle later runs the action; before RunLoop starts it just
        // waits.
        d->posted_.push_back(std::move(action));
        if (d->running_ && !d->idle_timer_.isActive()) d->idle_timer_.start();
      },
      Qt::QueuedConnection);
}

bool QtBackend::Busy() const { return impl_->busy_; }

int QtBackend::DroppedInput() const { return impl_->input_eater_.dropped; }

bool QtBackend::SetClipboardText(std::u16string_view text) {
  QClipboard* cb = QGuiApplication::clipboard();
  if (!cb) return false;
  const QString q = Q(text);
  cb->setText(q);
  // setText reports no failure, so the text is read back and compared.
  return cb->text() == q;
}

std::u16string QtBackend::ClipboardText() {
  QClipboard* cb = QGuiApplication::clipboard();
  return cb ? U(cb->text()) : std::u16string();
}

void QtBackend::ScreenSize(int& width, int& height) {
  const QScreen* s = QGuiApplication::primaryScreen();
  // The available area leaves out task bars and the like. Without a screen a size of 1024 by 768
  // is assumed, so callers get no zero size.
  const QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  width = r.width();
  height = r.height();
}

}  // namespace ui
