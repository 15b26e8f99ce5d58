/*
 * Takes a window from creation through the event loop to destruction, and keeps track of which
 * application is current. Applications nest: the constructor remembers the one current before it
 * and the destructor puts that one back, so they must be destroyed in reverse order of creation.
 * The idle event and posted actions run through Dispatch, which turns an escaping exception into
 * an error box.
 */
#include "platform/ui/application.h"

#include <chrono>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"

namespace ui {

namespace {
Application* g_current = nullptr;
// Held while the current application changes and while another thread posts to it.
std::mutex g_current_mutex;
}  // namespace

Application::Application(Backend& backend) : backend_(backend), previous_(g_current) {
  std::lock_guard lock(g_current_mutex);
  g_current = this;
}

Application::~Application() {
  std::lock_guard lock(g_current_mutex);
  g_current = previous_;
}

void Application::Post(std::function<void()> action) {
  std::lock_guard lock(g_current_mutex);
  if (!g_current) return;
  // The back end outlives its application; by the time the action runs, another may be current.
  g_current->backend_.Post([action = std::move(action)] {
    // Looked up again when the action runs: with no application current by then, the action is
    // dropped.
    if (Application* app = Current()) app->Dispatch(action);
  });
}

Application* Application::Current() { return g_current; }

void Application::Run(Form& form) {
  CreateForm(form);
  backend_.RunLoop(*this, form);
  // The loop can end without CloseForm; the window is then torn down here, without asking its
  // close query.
  if (!form.Destroyed()) {
    backend_.HideForm(form);
    form.DoDestroy();
  }
}

void Application::CreateForm(Form& form) {
  form.DoCreate();
  backend_.ShowForm(form);
}

bool Application::CloseForm(Form& form) {
  if (form.Destroyed()) return true;
  if (!form.DoCloseQuery()) return false;
  backend_.HideForm(form);
  form.DoDestroy();
  return true;
}

void Application::Idle() {
  if (OnIdle) Dispatch(OnIdle);
}

void Application::ProcessMessages() {
  backend_.ProcessEvents();
  last_repaint_ = backend_.MonotonicSeconds();
}

void Application::BeginBusy() {
  // Only the outermost pair reaches the back end: Begin, Begin, End, End switches busy on at 0 to
  // 1 and off at 1 to 0.
  if (busy_++ == 0) {
    backend_.SetBusy(true);
    last_repaint_ = backend_.MonotonicSeconds();
  }
}

void Application::EndBusy() {
  // A surplus EndBusy is ignored, so the count stays at zero or above.
  if (busy_ > 0 && --busy_ == 0) backend_.SetBusy(false);
}

bool Application::RepaintDue(double interval) {
  return backend_.MonotonicSeconds() - last_repaint_ >= interval;
}

double Backend::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Application::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowException(std::current_exception());
  }
}

void Application::ShowException(const std::exception_ptr& e) {
  std::u16string text;
  try {
    // Rethrown so that the catch clauses can pick the text by the exception's type.
    std::rethrow_exception(e);
  } catch (const rtl::Exception& x) {
    text = x.Message();
  } catch (const std::exception& x) {
    text = rtl::Utf8ToUtf16(x.what());
  } catch (...) {
    text = u"Unknown error";
  }
  backend_.ShowMessageBox(text, MsgKind::Error);
}

ModalResult Application::MessageBox(std::u16string_view text, MsgKind kind) {
  return backend_.ShowMessageBox(text, kind);
}

bool Application::SetClipboardText(std::u16string_view text) { return backend_.SetClipboardText(text); }

std::u16string Application::ClipboardText() { return backend_.ClipboardText(); }

}  // namespace ui
