#pragma once
// A back end without a display, for tests: dialogs answer from queues the test fills, message boxes
// are recorded (questions answered from a queue), the clipboard lives in memory, and idle events and
// user actions are fired by the test.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_answer.h"

namespace ui {

class Grid;

class HeadlessBackend : public Backend {
 public:
  // One answer to one dialog: the chosen files, or cancel.
  using DialogAnswer = ui::DialogAnswer;

  // How a dialog looked when it ran, and how it ended.
  struct DialogRecord {
    Kind kind = Kind::OpenDialog;
    std::u16string title, filter, initialDir, fileName, defaultExt;
    int filterIndex = 0;
    bool multiSelect = false, overwritePrompt = false;
    bool answered = false;        // false: the queue was empty and the dialog was cancelled
    bool overwriteAsked = false;  // the chosen file existed and the question was put
    bool accepted = false;
    std::vector<std::u16string> result;  // files written back into the dialog
  };

  struct MessageRecord {
    std::u16string text;
    MsgKind kind = MsgKind::Message;
    ModalResult result = ModalResult::None;
  };

  void QueueOpenAnswer(DialogAnswer a) { open_answers_.push_back(std::move(a)); }
  void QueueSaveAnswer(DialogAnswer a) { save_answers_.push_back(std::move(a)); }
  size_t PendingOpenAnswers() const { return open_answers_.size(); }
  size_t PendingSaveAnswers() const { return save_answers_.size(); }
  const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }

  // Questions take the queued answers in order, then the default (Yes unless set).
  void QueueQuestionAnswer(ModalResult r) { question_answers_.push_back(r); }
  void SetDefaultQuestionAnswer(ModalResult r) { default_answer_ = r; }
  const std::vector<MessageRecord>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }

  // A failing clipboard refuses every text and keeps what it held.
  void SetClipboardFails(bool fails) { clipboard_fails_ = fails; }
  void SetScreenSize(int width, int height) {
    screen_w_ = width;
    screen_h_ = height;
  }

  // User actions, each run as an event of the current Application (errors become error boxes).
  void FireIdle(int times = 1);
  void Click(Form& form, std::u16string_view name);  // a Button or MenuItem
  void Dispatch(const std::function<void()>& action);

  // RunLoop fires this many idle events, then the test's script (if any), then closes the window.
  void SetRunIdleCount(int n) { run_idle_count_ = n; }
  void SetRunScript(std::function<void(Form&)> script) { run_script_ = std::move(script); }

  // Input the user makes while a handler runs: it waits in a queue, as in a real event loop, until
  // DeliverInput runs it (what the loop does once the handler returns). Long work (SetBusy) drops
  // it instead, at each repaint and when the work ends.
  void PostInput(std::function<void()> action) { input_.push_back(std::move(action)); }
  void PostClick(Form& form, std::u16string_view name);
  void DeliverInput();
  size_t PendingInput() const { return input_.size(); }
  size_t DroppedInput() const { return dropped_input_; }
  bool Busy() const { return busy_; }

  // What other threads posted waits until the test runs it, as the loop would once idle.
  size_t RunPosted();
  // Waits (real time, at most seconds) until something is posted; false when nothing came.
  bool WaitForPosted(double seconds);

  // Called at every repaint (ProcessEvents), after it is recorded: a test acts "during" long work.
  void SetPaintHook(std::function<void()> hook) { paint_hook_ = std::move(hook); }

  // The clock: real unless a step is set; with a step each reading advances it by that many seconds,
  // so that paced repaints come at a known rate however fast the machine.
  void SetClockStep(double seconds) { clock_step_ = seconds; }
  double MonotonicSeconds() override;
  // The clock now, without advancing a stepped one.
  double ClockNow() const;

  // What a repaint would have shown: for each ProcessEvents call, the text of every visible label
  // of the shown windows, by name, and whether the pointer showed busy.
  struct PaintRecord {
    std::vector<std::pair<std::u16string, std::u16string>> labels;
    bool busy = false;
    // The clock when it was made (not advancing a stepped clock).
    double time = 0;
    // The text of the named label, empty when it was not shown.
    std::u16string Label(std::u16string_view name) const;
  };
  const std::vector<PaintRecord>& Paints() const { return paints_; }

  bool Shown(const Form& form) const;

  // Every cell text of the grid, row by row, as the grid's get-value event gives it.
  static std::vector<std::vector<std::u16string>> GridTexts(const Grid& grid);

  // Backend
  void ShowForm(Form& form) override;
  void HideForm(Form& form) override;
  void RunLoop(Application& app, Form& form) override;
  bool ExecuteOpenDialog(OpenDialog& dialog) override;
  bool ExecuteSaveDialog(SaveDialog& dialog) override;
  ModalResult ShowMessageBox(std::u16string_view text, MsgKind kind) override;
  bool SetClipboardText(std::u16string_view text) override;
  std::u16string ClipboardText() override { return clipboard_; }
  void ProcessEvents() override;
  void SetBusy(bool busy) override;
  void Post(std::function<void()> action) override;
  void ScreenSize(int& width, int& height) override {
    width = screen_w_;
    height = screen_h_;
  }

 private:
  std::deque<DialogAnswer> open_answers_, save_answers_;
  std::vector<DialogRecord> dialogs_;
  std::deque<ModalResult> question_answers_;
  ModalResult default_answer_ = ModalResult::Yes;
  std::vector<MessageRecord> messages_;
  std::u16string clipboard_;
  bool clipboard_fails_ = false;
  int screen_w_ = 1920, screen_h_ = 1080;
  int run_idle_count_ = 1;
  std::function<void(Form&)> run_script_;
  std::vector<const Form*> shown_;
  std::vector<PaintRecord> paints_;
  std::deque<std::function<void()>> input_;
  size_t dropped_input_ = 0;
  bool busy_ = false;
  std::function<void()> paint_hook_;
  double clock_step_ = 0, clock_ = 0;
  std::mutex posted_mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace ui
