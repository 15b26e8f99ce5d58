#pragma once
// The application object: drives the main window's life, carries the idle event, and reaches the
// back end's modal boxes and clipboard. One is current at a time (as the framework's global one).
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

namespace ui {

class Backend;
class Form;

class Application {
 public:
  explicit Application(Backend& backend);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The application alive now; nullptr when none is.
  static Application* Current();

  Backend& GetBackend() const { return backend_; }

  // The main loop: CreateForm, the back end's event loop, and OnDestroy when the loop ended without it.
  void Run(Form& form);
  // OnCreate, then the back end shows the window.
  void CreateForm(Form& form);
  // Asks the window's close query; when it agrees, hides the window and fires OnDestroy. Answers
  // whether the window closed.
  bool CloseForm(Form& form);

  // Fired by the back end whenever its event loop is idle.
  std::function<void()> OnIdle;
  void Idle();

  // Runs one event handler as the framework does: an exception that escapes it is shown in an error
  // box with its text and the program goes on. Back ends route every user event through it.
  void Dispatch(const std::function<void()>& handler);
  void ShowException(const std::exception_ptr& e);

  ModalResult MessageBox(std::u16string_view text, MsgKind kind);
  void ShowMessage(std::u16string_view text) { MessageBox(text, MsgKind::Message); }

  // Runs action as an event of the application current then, on the event loop's thread, once no
  // handler is running: how work on another thread reports to the window. Callable from any thread;
  // dropped when no application is current.
  static void Post(std::function<void()> action);

  // For long work inside a handler: the windows repaint what changed (the back end's ProcessEvents).
  void ProcessMessages();

  // Long work: between BeginBusy and EndBusy (nested pairs count) the pointer shows busy and input
  // made meanwhile is dropped. RepaintDue answers whether interval seconds passed since the last
  // ProcessMessages (or since the work began), so that a loop repaints often enough to stay alive
  // without spending its time painting.
  void BeginBusy();
  void EndBusy();
  bool Busy() const { return busy_ > 0; }
  static constexpr double kRepaintInterval = 0.1;
  bool RepaintDue(double interval = kRepaintInterval);

  bool SetClipboardText(std::u16string_view text);
  std::u16string ClipboardText();

 private:
  Backend& backend_;
  Application* previous_;
  int busy_ = 0;
  double last_repaint_ = 0;
};

// Marks the application busy for its lifetime.
class BusyScope {
 public:
  explicit BusyScope(Application& app) : app_(app) { app_.BeginBusy(); }
  ~BusyScope() { app_.EndBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Application& app_;
};

}  // namespace ui
