#pragma once
// The desktop back end of the UI layer, on Qt Widgets. The window logic never sees Qt: this back end
// renders the Form's components, writes user input back through their setters, and runs every user
// event through the Application, so that an escaped error becomes an error box and the program goes on.
//
// Unattended mode is for automated runs (tests, screenshots): message boxes are recorded and answered
// without showing, and file dialogs take their answers from queues instead of waiting for a person.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_answer.h"

class QWidget;

namespace ui {

class Component;

class QtBackend : public Backend {
 public:
  // Uses the running QApplication, or creates one from argc/argv (which must outlive the back end).
  QtBackend(int& argc, char** argv);
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // --- unattended mode ---
  // One answer to one dialog: the chosen files, or cancel.
  using DialogAnswer = ui::DialogAnswer;
  // How a dialog was set up when it ran (as the Qt dialog showed it), and how it ended.
  struct DialogRecord {
    bool save = false;
    std::u16string title, directory, fileName, defaultSuffix;
    std::vector<std::u16string> nameFilters;  // as Qt shows them: "Description (*.a *.b)"
    std::u16string selectedNameFilter;
    bool multiSelect = false;
    bool accepted = false;
    std::vector<std::u16string> result;
  };
  struct MessageRecord {
    std::u16string title, text;
    MsgKind kind = MsgKind::Message;
    ModalResult result = ModalResult::None;
  };

  void SetUnattended(bool on);
  bool Unattended() const;
  // A dialog without a queued answer is cancelled.
  void QueueOpenAnswer(DialogAnswer a);
  void QueueSaveAnswer(DialogAnswer a);
  // Questions take the queued answers in order, then Yes.
  void QueueQuestionAnswer(ModalResult r);
  const std::vector<DialogRecord>& Dialogs() const;
  const std::vector<MessageRecord>& Messages() const;
  // Runs action at a later idle moment of the event loop, after the application's own idle handler,
  // one action per idle moment, each as an event (an escaped error becomes an error box).
  void RunWhenIdle(std::function<void()> action);

  // The widget that shows the component (the main window for nullptr); nullptr when none does.
  QWidget* WidgetOf(const Component* c) const;
  QWidget* WidgetOf(std::u16string_view name) const;
  // The main window, or nullptr before ShowForm.
  QWidget* MainWindow() const;

  // Backend
  void ShowForm(Form& form) override;
  void HideForm(Form& form) override;
  void RunLoop(Application& app, Form& form) override;
  bool ExecuteOpenDialog(OpenDialog& dialog) override;
  bool ExecuteSaveDialog(SaveDialog& dialog) override;
  ModalResult ShowMessageBox(std::u16string_view text, MsgKind kind) override;
  bool SetClipboardText(std::u16string_view text) override;
  std::u16string ClipboardText() override;
  void ProcessEvents() override;
  void SetBusy(bool busy) override;
  void Post(std::function<void()> action) override;
  bool Busy() const;
  // Input events dropped while busy, since the back end was made.
  int DroppedInput() const;
  void ScreenSize(int& width, int& height) override;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Qt name filters for a filter text "description|patterns|...": "Description (*.a *.b)". "*.*" means
// every file, as on the desktops the filters were written for.
std::vector<std::u16string> QtNameFilters(std::u16string_view filter);

}  // namespace ui
