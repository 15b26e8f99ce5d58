// The program on the Qt back end under a virtual X display of its own, as a person sees it: the window
// must repaint while a long export runs. Skipped where no virtual X server is installed.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/rtl/ustring.h"
#include "platform/ui_qt/qt_backend.h"

extern char** environ;

#ifdef MORVANE_ASAN_RUNTIME
// The X keyboard library copies its keymap names with strndup beyond their terminators, which the
// checker's strndup wrapper reports as an overflow that is not this program's.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0"; }
#endif

namespace {

namespace fs = std::filesystem;
using Answer = ui::QtBackend::DialogAnswer;

std::optional<fs::path> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A virtual X server for the length of a test; it tells its display number through a pipe.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& server) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                     "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The server's output must not hold the test's own pipes open: a runner waits for them to close.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, server.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& Name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Settings, Downloads and the statement in a fresh folder; the environment put back afterwards.
class TemporaryHome {
 public:
  TemporaryHome() {
    std::random_device rd;
    std::ostringstream name;
    name << "morvane_display_" << std::hex << rd() << rd();
    path_ = fs::temp_directory_path() / name.str();
    fs::create_directories(path_);
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "DISPLAY", "QT_QPA_PLATFORM"}) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
  }
  ~TemporaryHome() {
    for (const auto& [var, value] : saved_) {
      if (value) {
        setenv(var.c_str(), value->c_str(), 1);
      } else {
        unsetenv(var.c_str());
      }
    }
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string GeneratedQif(int transactions) {
  std::string qif = "!Type:Bank\n";
  for (int i = 0; i < transactions; ++i)
    qif += "D01/05/2024\nT-" + std::to_string(1 + i % 900) + ".25\nPPayee " + std::to_string(i) + "\n^\n";
  return qif;
}

TEST(VirtualDisplay, TheWindowRepaintsWhileAnXlsxExportRuns) {
  const auto server = FindOnPath("Xvfb");
  if (!server) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  TemporaryHome home;
  VirtualDisplay display(*server);
  ASSERT_FALSE(display.Name().empty()) << "the virtual X server did not start";
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  const fs::path statement = home.Path() / "statement.qif";
  std::ofstream(statement, std::ios::binary) << GeneratedQif(20000);
  const fs::path out = home.Path() / "statement.xlsx";

  int argc = 1;
  char name[] = "test_platform_ui_qt_display";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  std::set<QByteArray> busyShots;
  int busyGrabs = 0;
  {
    ui::QtBackend backend;
    backend.SetUnattended(true);
    backend.QueueOpenAnswer(Answer::Choose({rtl::Utf8ToUtf16(statement.string())}));
    backend.QueueSaveAnswer(Answer::Choose({rtl::Utf8ToUtf16(out.string())}));

    // What the X server shows, taken whenever the timer gets its turn while the export is busy.
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
      if (!backend.Busy()) return;
      const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      ++busyGrabs;
      busyShots.insert(QCryptographicHash::hash(
          QByteArray(reinterpret_cast<const char*>(shot.constBits()), static_cast<int>(shot.sizeInBytes())),
          QCryptographicHash::Sha1));
    });
    backend.RunWhenIdle([&] {
      QWidget* targets = backend.WidgetOf(u"rgCSVTarget");
      ASSERT_NE(targets, nullptr);
      for (auto* r : targets->findChildren<QRadioButton*>()) {
        if (r->text() == "XLSX Excel") r->click();
      }
      auto* openAfter = dynamic_cast<QCheckBox*>(backend.WidgetOf(u"ckOpenAfterSave"));
      ASSERT_NE(openAfter, nullptr);
      if (openAfter->isChecked()) openAfter->click();
      camera.start(40);
      dynamic_cast<QPushButton*>(backend.WidgetOf(u"btSave"))->click();
    });
    backend.RunWhenIdle([&] {
      camera.stop();
      backend.MainWindow()->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the window did not close in time";
      if (backend.MainWindow()) backend.MainWindow()->close();
    });
    guard.start(120000);

    EXPECT_EQ(RunProgram(backend), 0);
    for (const auto& m : backend.Messages()) ADD_FAILURE() << "unexpected box: " << rtl::Utf16ToUtf8(m.text);
  }

  EXPECT_TRUE(fs::exists(out));
  EXPECT_GE(busyGrabs, 2);
  // Two screens that differ while it ran: the window was repainted, not frozen.
  EXPECT_GE(busyShots.size(), 2u) << busyGrabs << " screenshots while busy";
}

// The X client library and its test extension, loaded when the machine has them: a key pressed
// at the display server, as a keyboard or an automation tool presses it, and a release sent to a
// window as a synthetic event, which the server never sees.
class XKeys {
 public:
  explicit XKeys(const std::string& display) {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(x11_, "XCloseDisplay"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(::dlsym(x11_, "XKeysymToKeycode"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11_, "XSync"));
    send_ = reinterpret_cast<int (*)(void*, unsigned long, int, long, void*)>(::dlsym(x11_, "XSendEvent"));
    root_ = reinterpret_cast<unsigned long (*)(void*)>(::dlsym(x11_, "XDefaultRootWindow"));
    fake_ =
        reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(::dlsym(xtst_, "XTestFakeKeyEvent"));
    if (open_ && close_ && keycode_ && sync_ && send_ && root_ && fake_) dpy_ = open_(display.c_str());
  }
  ~XKeys() {
    if (dpy_) close_(dpy_);
    if (xtst_) ::dlclose(xtst_);
    if (x11_) ::dlclose(x11_);
  }
  XKeys(const XKeys&) = delete;
  XKeys& operator=(const XKeys&) = delete;
  bool Usable() const { return dpy_ != nullptr; }

  // Return pressed (or released) at the server.
  void Press(bool down) {
    fake_(dpy_, keycode_(dpy_, kReturn), down ? 1 : 0, 0);
    sync_(dpy_, 0);
  }
  // Return released by a synthetic event sent to the window.
  void SendRelease(unsigned long window) {
    struct {
      int type;
      unsigned long serial;
      int send_event;
      void* display;
      unsigned long window, root, subwindow, time;
      int x, y, x_root, y_root;
      unsigned int state, keycode;
      int same_screen;
      long pad[24];
    } ev{};
    ev.type = 3;  // KeyRelease
    ev.display = dpy_;
    ev.window = window;
    ev.root = root_(dpy_);
    ev.keycode = keycode_(dpy_, kReturn);
    ev.same_screen = 1;
    send_(dpy_, window, 1, 2 /* KeyReleaseMask */, &ev);
    sync_(dpy_, 0);
  }

 private:
  static constexpr unsigned long kReturn = 0xff0d;
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* dpy_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*send_)(void*, unsigned long, int, long, void*) = nullptr;
  unsigned long (*root_)(void*) = nullptr;
  int (*fake_)(void*, unsigned, int, unsigned long) = nullptr;
};

// One press of Enter converts once. Its release sent as a synthetic event to the window (as an
// automation tool does when the focus has moved) never reaches the server, which then repeats the
// key as long as it thinks it held: the window must not convert again with each repeat.
TEST(VirtualDisplay, OneEnterWhoseReleaseTheServerNeverSawConvertsOnce) {
  const auto server = FindOnPath("Xvfb");
  if (!server) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  TemporaryHome home;
  VirtualDisplay display(*server);
  ASSERT_FALSE(display.Name().empty()) << "the virtual X server did not start";
  XKeys keys(display.Name());
  if (!keys.Usable()) GTEST_SKIP() << "no X client library with its test extension";
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const fs::path statement = home.Path() / "statement.qif";
  std::ofstream(statement, std::ios::binary) << GeneratedQif(20);

  int argc = 1;
  char name[] = "test_platform_ui_qt_display";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  size_t saveDialogs = 0;
  bool pressed = false;
  {
    ui::QtBackend backend;
    backend.SetUnattended(true);
    backend.QueueOpenAnswer(Answer::Choose({rtl::Utf8ToUtf16(statement.string())}));
    for (int i = 0; i < 5; ++i)
      backend.QueueSaveAnswer(Answer::Choose({rtl::Utf8ToUtf16((home.Path() / "out").string())}));
    QTimer press, release;
    release.setSingleShot(true);
    // Once the window has the keyboard: pressed at the server, released by a synthetic event. The
    // server repeats a key after about half a second, some 25 times a second.
    QObject::connect(&press, &QTimer::timeout, [&] {
      QWidget* window = backend.MainWindow();
      if (!window || QGuiApplication::focusWindow() != window->windowHandle()) {
        if (window) window->activateWindow();
        return;
      }
      press.stop();
      auto* openAfter = dynamic_cast<QCheckBox*>(backend.WidgetOf(u"ckOpenAfterSave"));
      if (openAfter && openAfter->isChecked()) openAfter->click();
      keys.Press(true);
      keys.SendRelease(window->winId());
      pressed = true;
      release.start(2500);
    });
    QObject::connect(&release, &QTimer::timeout, [&] {
      keys.Press(false);
      QTimer::singleShot(300, [&] { backend.MainWindow()->close(); });
    });
    backend.RunWhenIdle([&] { press.start(50); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the window did not close in time";
      if (backend.MainWindow()) backend.MainWindow()->close();
    });
    guard.start(60000);
    EXPECT_EQ(RunProgram(backend), 0);
    for (const auto& d : backend.Dialogs()) saveDialogs += d.save ? 1 : 0;
  }
  ASSERT_TRUE(pressed);
  EXPECT_EQ(saveDialogs, 1u);
  EXPECT_TRUE(fs::exists(home.Path() / "out.CSV"));
}

}  // namespace
