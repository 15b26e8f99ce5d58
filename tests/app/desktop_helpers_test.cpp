/*
 * Checks how the app's desktop helpers pass work to the system: opening files and addresses,
 * message boxes, combo box selection, interface language and downloads folder. The fixture swaps
 * in a headless UI backend and a recording opener, so a test scripts the outcome first, calls the
 * helper, then reads what was recorded. Failed opens show no box; they leave a pending notice that
 * TakeOpenerNotice hands out and clears. The environment tests override process variables through
 * a scoped guard that puts the old values back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_helpers.h"
#include "platform/desktop/opener.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/headless_backend.h"

namespace {

class DesktopHelpers : public ::testing::Test {
 protected:
  // Declaration order matters: app refers to backend and scope refers to opener, and members are
  // destroyed in reverse, so each user goes away before what it uses.
  ui::HeadlessBackend backend;
  ui::Application app{backend};
  desktop::RecordingOpener opener;
  desktop::ScopedOpener scope{opener};
};

TEST_F(DesktopHelpers, FilesAndAddressesReachTheOpenerUnquotedAndWhole) {
  TDeskUI::OpenFile(u"/home/u/My Files/bank \"1\".CSV");
  BrowseURL(u"file:///opt/morvane/help.html");
  EXPECT_EQ(opener.opened, (std::vector<std::u16string>{u"/home/u/My Files/bank \"1\".CSV",
                                                        u"file:///opt/morvane/help.html"}));
  EXPECT_EQ(TDeskUI::TakeOpenerNotice(), u"");
}

TEST_F(DesktopHelpers, AnOpenerThatCannotBeStartedLeavesANoticeHandedOutOnce) {
  opener.result = false;
  EXPECT_FALSE(TDeskUI::OpenFile(u"/x/bank.CSV"));
  EXPECT_TRUE(backend.Messages().empty());  // no box: the window puts it in its status line
  EXPECT_EQ(TDeskUI::TakeOpenerNotice(),
            u"Could not open /x/bank.CSV: the program that opens files (xdg-open) could not be started. "
            u"Installing xdg-utils provides it.");
  // The first take emptied the notice, so a second one yields an empty string.
  EXPECT_EQ(TDeskUI::TakeOpenerNotice(), u"");
  EXPECT_FALSE(BrowseURL(u"file:///opt/morvane/help.html"));
  EXPECT_NE(TDeskUI::TakeOpenerNotice().find(u"help.html"), std::u16string::npos);
}

TEST_F(DesktopHelpers, AnOpenerThatFindsNoProgramLeavesItsOwnNotice) {
  // Unlike a failed start, here the opener runs but finds no application; the call must still
  // return false, with different advice in the notice.
  opener.foundNoProgram = true;
  EXPECT_FALSE(TDeskUI::OpenFile(u"/x/bank.xlsx"));
  EXPECT_TRUE(backend.Messages().empty());
  EXPECT_EQ(TDeskUI::TakeOpenerNotice(),
            u"Could not open /x/bank.xlsx: the desktop found no program to open it with. Choose a default "
            u"application for this kind of file in the desktop's settings.");
  EXPECT_FALSE(BrowseURL(u"file:///opt/morvane/help.html"));
  EXPECT_NE(TDeskUI::TakeOpenerNotice().find(u"found no program"), std::u16string::npos);
}

TEST(DesktopOpener, AMissingOpenerProgramIsReportedAsNotStarted) {
  desktop::ProgramOpener missing("morvane-no-such-opener-program");
  desktop::ScopedOpener scope{missing};
  EXPECT_FALSE(TDeskUI::OpenFile(u"/tmp/x.CSV"));
  // Taking the notice also keeps it from staying pending for a later test.
  EXPECT_NE(TDeskUI::TakeOpenerNotice(), u"");
}

TEST_F(DesktopHelpers, MessageBoxButtonsFollowTheFlags) {
  struct Case {
    std::uint16_t flags;
    ui::MsgKind kind;
    std::int32_t result;
  };
  // The default answers any question that has no queued answer, so the yes/no rows of the table
  // return IDYES.
  backend.SetDefaultQuestionAnswer(ui::ModalResult::Yes);
  const Case cases[] = {
      {MB_YESNO, ui::MsgKind::Question, IDYES},
      {0x24, ui::MsgKind::Question, IDYES},
      {MB_ICONINFORMATION, ui::MsgKind::Message, IDOK},
      {MB_OK, ui::MsgKind::Message, IDOK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MesBox(u"text", c.flags, u"caption not shown"), c.result) << c.flags;
    EXPECT_EQ(backend.Messages().back().kind, c.kind) << c.flags;
    EXPECT_EQ(backend.Messages().back().text, u"text");
  }
  // A queued answer is used once and goes before the default: the first MesBoxYN gets No, the
  // second falls back to Yes.
  backend.QueueQuestionAnswer(ui::ModalResult::No);
  EXPECT_FALSE(MesBoxYN(u"File x exists. Overwrite?"));
  EXPECT_TRUE(MesBoxYN(u"File x exists. Overwrite?"));
  TDeskUI::ShowMessage(u"Open Xero and import the CSV file.");
  EXPECT_EQ(backend.Messages().back().text, u"Open Xero and import the CSV file.");
  EXPECT_EQ(backend.Messages().back().kind, ui::MsgKind::Message);
}

TEST_F(DesktopHelpers, SetComboBoxFallsBackToTheFirstEntry) {
  ui::Form form(app, u"f");
  auto& cb = form.Add<ui::ComboBox>(u"cb");
  TDeskUI::SetComboBox(cb, u"anything");  // no entries: nothing selected
  EXPECT_EQ(cb.ItemIndex(), -1);
  cb.SetItems({u"USD", u"CAD"});
  TDeskUI::SetComboBox(cb, u"CAD");
  EXPECT_EQ(cb.ItemIndex(), 1);
  // EUR is not in the list, so the selection moves from CAD at 1 to the first entry at 0 rather
  // than staying put.
  TDeskUI::SetComboBox(cb, u"EUR");
  EXPECT_EQ(cb.ItemIndex(), 0);
}

// Sets a variable for one scope, or unsets it when value is null, and restores the earlier state
// on destruction. Only the name pointer is kept, so the name must outlive the object; string
// literals do.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv or unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty optional means the variable did not exist, which differs from one set to an empty
    // string, so it is unset again.
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DesktopHelpersEnv, LanguageAndDownloads) {
  {
    EnvVar a("LANGUAGE", nullptr), b("LC_ALL", nullptr), c("LC_MESSAGES", nullptr), d("LANG", "C");
    EXPECT_EQ(GetOSLangID(), u"en");
  }
  {
    // LANGUAGE wins over LANG, only its first entry counts, and the underscore becomes a hyphen:
    // de_CH:fr gives de-CH.
    EnvVar a("LANGUAGE", "de_CH:fr"), b("LC_ALL", nullptr), c("LC_MESSAGES", nullptr),
        d("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(GetOSLangID(), u"de-CH");
  }
  {
    // Pointing the configuration folder at a missing directory keeps the machine's own settings
    // out, leaving the Downloads folder under HOME.
    EnvVar home("HOME", "/home/someone"), cfg("XDG_CONFIG_HOME", "/nonexistent-config-dir");
    EXPECT_EQ(GetDownloadsFolder(), u"/home/someone/Downloads");
  }
}

}  // namespace
