/*
 * Plays the part of a display for code that drives forms, with a test as the user. Each dialog or
 * question takes the next queued answer, or falls back to cancel or the default, and leaves a
 * record of how it was asked and how it ended. User actions go through the current Application as
 * events; input and posted work wait in separate queues until they are run or, for input, dropped
 * by busy work. ProcessEvents stands for a repaint: it notes the visible labels, drops input while
 * busy and then calls the hook. The posted queue alone is guarded by a mutex.
 */
#include "platform/ui/headless_backend.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"

namespace ui {

namespace {

// Raises when no Application is current, so a user action cannot run outside one.
Application& CurrentApp() {
  Application* app = Application::Current();
  if (!app) throw rtl::Exception(u"No application is running");
  return *app;
}

// Folder "/data" and name "a.csv" give "/data/a.csv"; a folder that already ends in a slash gets
// no second one.
std::u16string InFolder(const std::u16string& dir, const std::u16string& name) {
  if (name.empty() || name.front() == u'/' || dir.empty()) return name;
  return dir.back() == u'/' ? dir + name : dir + u"/" + name;
}

// True for regular files; a folder of that name, or a failing stat, counts as no file.
bool FileExists(const std::u16string& path) {
  struct stat st {};
  return ::stat(rtl::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A dot counts when it stands after the last slash: "/v1.2/report" has no extension,
// "/v1.2/report.csv" has one.
bool HasExtension(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  const size_t dot = path.rfind(u'.');
  return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
}

}  // namespace

void HeadlessBackend::FireIdle(int times) {
  Application& app = CurrentApp();
  for (int i = 0; i < times; ++i) app.Idle();
}

void HeadlessBackend::Click(Form& form, std::u16string_view name) {
  // Looked up before Dispatch, so an unknown name raises to the caller and not inside the event.
  Component& c = form.Get(name);
  if (auto* b = dynamic_cast<Button*>(&c)) {
    Dispatch([b] { b->Click(); });
  } else if (auto* m = dynamic_cast<MenuItem*>(&c)) {
    Dispatch([m] { m->Click(); });
  } else {
    throw rtl::EArgumentException(u"'" + std::u16string(name) + u"' cannot be clicked");
  }
}

void HeadlessBackend::Dispatch(const std::function<void()>& action) { CurrentApp().Dispatch(action); }

std::u16string HeadlessBackend::PaintRecord::Label(std::u16string_view name) const {
  // The first match wins. A label that was hidden and one with empty text give the same result.
  for (const auto& [n, text] : labels)
    if (n == name) return text;
  return {};
}

void HeadlessBackend::PostClick(Form& form, std::u16string_view name) {
  // The name is copied but the form is held by address, so the form must live until the input is
  // delivered. The component is looked up at that time.
  Form* f = &form;
  std::u16string n(name);
  PostInput([this, f, n] { Click(*f, n); });
}

void HeadlessBackend::DeliverInput() {
  while (!input_.empty()) {
    // Taken off the queue before it runs, because the action may post more input or end busy work,
    // which clears the queue. Input added meanwhile is delivered in the same call.
    std::function<void()> action = std::move(input_.front());
    input_.pop_front();
    action();
  }
}

void HeadlessBackend::Post(std::function<void()> action) {
  std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(action));
  posted_cv_.notify_all();
}

size_t HeadlessBackend::RunPosted() {
  std::deque<std::function<void()>> actions;
  {
    // The lock covers just the swap. An action that calls Post would otherwise wait for a mutex
    // its own thread holds; what it posts stays for the next call.
    std::lock_guard lock(posted_mutex_);
    actions.swap(posted_);
  }
  for (auto& action : actions) action();
  return actions.size();
}

bool HeadlessBackend::WaitForPosted(double seconds) {
  std::unique_lock lock(posted_mutex_);
  // Returns at once when something is already waiting; the test also sees through wakeups without
  // cause.
  return posted_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return !posted_.empty(); });
}

double HeadlessBackend::MonotonicSeconds() {
  if (clock_step_ <= 0) return ClockNow();
  // With a step of 0.5 the readings are 0.5, 1.0, 1.5 and so on.
  clock_ += clock_step_;
  return clock_;
}

double HeadlessBackend::ClockNow() const {
  if (clock_step_ > 0) return clock_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HeadlessBackend::SetBusy(bool busy) {
  // Whatever was clicked during the work goes with it.
  if (busy_ && !busy) {
    dropped_input_ += input_.size();
    input_.clear();
  }
  busy_ = busy;
}

void HeadlessBackend::ProcessEvents() {
  PaintRecord rec;
  rec.busy = busy_;
  rec.time = ClockNow();
  for (const Form* form : shown_) {
    for (const Component* c : form->Components()) {
      if (c->GetKind() != Kind::Label) continue;
      bool visible = true;
      // One hidden container anywhere above the label is enough to leave it out.
      for (const Component* p = c; p && visible; p = p->Parent()) visible = p->Visible();
      if (visible) rec.labels.emplace_back(c->Name(), c->Text());
    }
  }
  paints_.push_back(std::move(rec));
  if (busy_) {
    dropped_input_ += input_.size();
    input_.clear();
  }
  // Runs after the drop, so input the hook posts stays queued until the next repaint or the end of
  // the busy work.
  if (paint_hook_) paint_hook_();
}

bool HeadlessBackend::Shown(const Form& form) const {
  return std::find(shown_.begin(), shown_.end(), &form) != shown_.end();
}

std::vector<std::vector<std::u16string>> HeadlessBackend::GridTexts(const Grid& grid) {
  std::vector<std::vector<std::u16string>> rows(static_cast<size_t>(grid.RowCount()));
  for (int r = 0; r < grid.RowCount(); ++r) {
    for (int c = 0; c < grid.ColumnCount(); ++c) rows[static_cast<size_t>(r)].push_back(grid.CellText(c, r));
  }
  return rows;
}

void HeadlessBackend::ShowForm(Form& form) {
  if (!Shown(form)) shown_.push_back(&form);
}

void HeadlessBackend::HideForm(Form& form) {
  shown_.erase(std::remove(shown_.begin(), shown_.end(), &form), shown_.end());
}

void HeadlessBackend::RunLoop(Application& app, Form& form) {
  for (int i = 0; i < run_idle_count_; ++i) app.Idle();
  if (run_script_) app.Dispatch([&] { run_script_(form); });
  app.CloseForm(form);
}

bool HeadlessBackend::ExecuteOpenDialog(OpenDialog& dialog) {
  // Filled before an answer is applied, so fileName holds the name the dialog opened with and
  // result the one it ended with.
  DialogRecord rec;
  rec.kind = Kind::OpenDialog;
  rec.title = dialog.Title;
  rec.filter = dialog.Filter;
  rec.filterIndex = dialog.FilterIndex;
  rec.initialDir = dialog.InitialDir;
  rec.fileName = dialog.FileName;
  rec.multiSelect = dialog.MultiSelect;
  if (!open_answers_.empty()) {
    DialogAnswer a = std::move(open_answers_.front());
    open_answers_.pop_front();
    rec.answered = true;
    if (a.ok && !a.files.empty()) {
      if (!dialog.MultiSelect) a.files.resize(1);
      for (auto& f : a.files) f = InFolder(dialog.InitialDir, f);
      dialog.Files = a.files;
      dialog.FileName = a.files.front();
      rec.accepted = true;
      rec.result = std::move(a.files);
    }
  }
  dialogs_.push_back(std::move(rec));
  return dialogs_.back().accepted;
}

bool HeadlessBackend::ExecuteSaveDialog(SaveDialog& dialog) {
  DialogRecord rec;
  rec.kind = Kind::SaveDialog;
  rec.title = dialog.Title;
  rec.filter = dialog.Filter;
  rec.filterIndex = dialog.FilterIndex;
  rec.initialDir = dialog.InitialDir;
  rec.fileName = dialog.FileName;
  rec.defaultExt = dialog.DefaultExt;
  rec.overwritePrompt = dialog.OverwritePrompt;
  if (!save_answers_.empty()) {
    DialogAnswer a = std::move(save_answers_.front());
    save_answers_.pop_front();
    rec.answered = true;
    if (a.ok && !a.files.empty()) {
      std::u16string name = InFolder(dialog.InitialDir, a.files.front());
      // With DefaultExt "csv", "report" becomes "report.csv" and "report.txt" stays. This comes
      // before the file test, which must see the final name.
      if (!dialog.DefaultExt.empty() && !HasExtension(name)) name += u"." + dialog.DefaultExt;
      bool ok = true;
      if (dialog.OverwritePrompt && FileExists(name)) {
        rec.overwriteAsked = true;
        ok = a.confirmOverwrite;
      }
      // A refused overwrite leaves the dialog untouched and ends like a cancel.
      if (ok) {
        dialog.FileName = name;
        rec.accepted = true;
        rec.result = {std::move(name)};
      }
    }
  }
  dialogs_.push_back(std::move(rec));
  return dialogs_.back().accepted;
}

ModalResult HeadlessBackend::ShowMessageBox(std::u16string_view text, MsgKind kind) {
  ModalResult r = ModalResult::OK;
  // Messages and errors return OK and use up no queued answer.
  if (kind == MsgKind::Question) {
    if (question_answers_.empty()) {
      r = default_answer_;
    } else {
      r = question_answers_.front();
      question_answers_.pop_front();
    }
  }
  messages_.push_back({std::u16string(text), kind, r});
  return r;
}

bool HeadlessBackend::SetClipboardText(std::u16string_view text) {
  if (clipboard_fails_) return false;
  clipboard_ = std::u16string(text);
  return true;
}

}  // namespace ui
