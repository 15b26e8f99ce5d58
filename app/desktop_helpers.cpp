/*
 * Passes files and addresses to the desktop's opener and wraps the application's message boxes and
 * a few system queries. BrowseURL and OpenFile share OpenTarget, which leaves a notice on failure
 * for TakeOpenerNotice to collect. A failure found later arrives on another thread and is posted
 * to the window's thread before it touches that notice or the handler.
 */
#include "app/desktop_helpers.h"

#include <vector>

#include "platform/desktop/opener.h"
#include "platform/rtl/folders.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"

// The target goes to the desktop opener as one argument: no shell parses it, so blanks, quotes and
// shell characters in a name or address reach the opener unchanged.
namespace {

// One slot for all opens: a newer failure overwrites a notice nobody has taken yet.
std::u16string& OpenerNotice() {
  static std::u16string notice;
  return notice;
}

std::function<void(const std::u16string&)>& LateNoticeHandler() {
  static std::function<void(const std::u16string&)> handler;
  return handler;
}

std::u16string NoProgramNotice(std::u16string_view target) {
  return u"Could not open " + std::u16string(target) +
         u": the desktop found no program to open it with. Choose a default application for this kind "
         u"of file in the desktop's settings.";
}

bool OpenTarget(std::u16string_view target) {
  if (target.empty()) return false;
  // A desktop opener may take many seconds to find that nothing opens the target; its end comes on
  // a watching thread and is told on the window's.
  const desktop::OpenEnded ended = [t = std::u16string(target)](desktop::OpenResult end) {
    if (end != desktop::OpenResult::NoProgram) return;
    ui::Application::Post([t] {
      // Stored before the handler runs, so the handler can take the notice at once.
      OpenerNotice() = NoProgramNotice(t);
      if (LateNoticeHandler()) LateNoticeHandler()(t);
    });
  };
  switch (desktop::LaunchInDefaultApplication(target, ended)) {
    case desktop::OpenResult::Opened:
      return true;
    case desktop::OpenResult::NoProgram:
      OpenerNotice() = NoProgramNotice(target);
      return false;
    // Leaves the switch for the xdg-open notice below it.
    case desktop::OpenResult::NotStarted:
      break;
  }
  OpenerNotice() = u"Could not open " + std::u16string(target) +
                   u": the program that opens files (xdg-open) could not be started. Installing "
                   u"xdg-utils provides it.";
  return false;
}

}  // namespace

bool BrowseURL(std::u16string_view url) { return OpenTarget(url); }

bool TDeskUI::OpenFile(std::u16string_view FileName) { return OpenTarget(FileName); }

void TDeskUI::SetLateOpenerNoticeHandler(std::function<void(const std::u16string& target)> handler) {
  LateNoticeHandler() = std::move(handler);
}

std::u16string TDeskUI::TakeOpenerNotice() {
  std::u16string notice;
  // The swap empties the slot, so a second call returns an empty text.
  notice.swap(OpenerNotice());
  return notice;
}

void TDeskUI::ShowMessage(std::u16string_view s) {
  // Without a running application the message is dropped silently.
  if (ui::Application* app = ui::Application::Current()) app->ShowMessage(s);
}

void TDeskUI::SetComboBox(ui::ComboBox& ComboBox, std::u16string_view value) {
  const int i = ComboBox.IndexOf(value);
  if (i >= 0) {
    ComboBox.SetItemIndex(i);
  } else if (!ComboBox.Items().empty()) {
    ComboBox.SetItemIndex(0);
  }
}

std::int32_t MesBox(std::u16string_view text, std::uint16_t flags, std::u16string_view caption) {
  ui::Application* app = ui::Application::Current();
  // 0 equals none of the ID results, so MesBoxYN answers false when there is no application.
  if (!app) return 0;
  // Only the MB_YESNO bit counts: 0x24 from MesBoxYN has 0x04 set and gives a question, while the
  // icon bits change nothing.
  const ui::MsgKind kind = (flags & MB_YESNO) != 0 ? ui::MsgKind::Question : ui::MsgKind::Message;
  return static_cast<std::int32_t>(app->MessageBox(text, kind));
}

bool MesBoxYN(std::u16string_view text) { return MesBox(text, MB_YESNO | MB_ICONQUESTION, u"") == IDYES; }

std::u16string GetDownloadsFolder() { return rtl::DownloadsFolder(); }

std::u16string GetOSLangID() {
  const std::vector<std::u16string> langs = rtl::PreferredLanguages();
  // Only the first language is considered; an empty first entry gives "en" as well.
  return langs.empty() || langs.front().empty() ? std::u16string(u"en") : langs.front();
}
