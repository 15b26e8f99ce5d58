#pragma once
// What a back end (Qt, or the headless one of the tests) provides to the Application.
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

namespace ui {

class Application;
class Form;
class OpenDialog;
class SaveDialog;

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the window (after its OnCreate) and starts following its model.
  virtual void ShowForm(Form& form) = 0;
  // Stops showing it (after its close query agreed).
  virtual void HideForm(Form& form) = 0;
  // Runs the event loop until the main window has closed; calls app.Idle() whenever the loop is idle
  // and app.CloseForm(form) when the user asks to close.
  virtual void RunLoop(Application& app, Form& form) = 0;

  // Modal dialogs. On OK they write the result into the dialog (FileName, Files) and answer true.
  // A save dialog with OverwritePrompt asks before an existing file is chosen; No answers false.
  virtual bool ExecuteOpenDialog(OpenDialog& dialog) = 0;
  virtual bool ExecuteSaveDialog(SaveDialog& dialog) = 0;

  // Modal message box: Message and Error have OK, Question has Yes and No.
  virtual ModalResult ShowMessageBox(std::u16string_view text, MsgKind kind) = 0;

  // False when the text did not reach the clipboard.
  virtual bool SetClipboardText(std::u16string_view text) = 0;
  virtual std::u16string ClipboardText() = 0;

  // Lets the shown windows catch up while a handler is busy: what changed is laid out and painted.
  // Input meant for the window waits, and no handler runs from here (no idle event, no close).
  virtual void ProcessEvents() = 0;

  // Long work inside a handler: while busy the pointer shows it and input meant for the windows is
  // dropped (clicks and keys made meanwhile never run later). Modal boxes and dialogs shown while
  // busy take input as usual.
  virtual void SetBusy(bool busy) = 0;

  // Queues action to run on the event loop's thread once no handler is running (not from inside
  // ProcessEvents); callable from any thread.
  virtual void Post(std::function<void()> action) = 0;

  // A steady clock in seconds, for pacing repaints during long work.
  virtual double MonotonicSeconds();

  // Size of the screen's work area, for centring windows.
  virtual void ScreenSize(int& width, int& height) = 0;
};

}  // namespace ui
