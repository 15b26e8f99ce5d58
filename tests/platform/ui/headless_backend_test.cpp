/*
 * Exercises the UI model on a back end that needs no display. The tests script the back end with
 * queued answers, a screen size or a run script, act through the form or the application, then
 * check the component's state against what the back end recorded. Queued answers are used up in
 * order, one per dialog or question, so the order of queueing is part of each scenario. The
 * fixture gives every test a fresh back end, application and form, so no answer or record carries
 * over.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/headless_backend.h"

namespace {

using Answer = ui::HeadlessBackend::DialogAnswer;

class Headless : public ::testing::Test {
 protected:
  // Declaration order matters: the application is built on the back end and the form on the
  // application. Members are destroyed in reverse, so the form goes first while both of the others
  // still exist.
  ui::HeadlessBackend backend;
  ui::Application app{backend};
  ui::Form form{app, u"fmMain"};
};

TEST_F(Headless, OpenDialogAnswersFromTheQueueAndRecordsHowItLooked) {
  auto& dlg = form.Add<ui::OpenDialog>(u"OpenDialog1");
  dlg.Title = u"Please select a bank file to convert";
  dlg.Filter = u"(QFX files)|*.qfx|(All Files) *.*|*.*";
  dlg.InitialDir = u"/home/u/Downloads";
  dlg.MultiSelect = true;
  // One relative and one absolute name: "a.qfx" is joined to InitialDir and becomes
  // "/home/u/Downloads/a.qfx", while "/x/b.qif" stays as it is.
  backend.QueueOpenAnswer(Answer::Choose({u"a.qfx", u"/x/b.qif"}));
  backend.QueueOpenAnswer(Answer::Cancel());

  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Files, (std::vector<std::u16string>{u"/home/u/Downloads/a.qfx", u"/x/b.qif"}));
  EXPECT_EQ(dlg.FileName, u"/home/u/Downloads/a.qfx");

  EXPECT_FALSE(dlg.Execute());  // cancel leaves the last choice
  EXPECT_EQ(dlg.FileName, u"/home/u/Downloads/a.qfx");
  EXPECT_FALSE(dlg.Execute());  // nothing queued: cancelled, and the record says so

  // Three Execute calls leave three records. "answered" tells a queued Cancel (the second) from an
  // empty queue (the third); "accepted" alone could not, as Execute returns false for both.
  const auto& d = backend.Dialogs();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].title, u"Please select a bank file to convert");
  EXPECT_EQ(d[0].initialDir, u"/home/u/Downloads");
  EXPECT_TRUE(d[0].multiSelect);
  EXPECT_TRUE(d[0].accepted);
  EXPECT_EQ(d[1].fileName, u"/home/u/Downloads/a.qfx");
  EXPECT_TRUE(d[1].answered);
  EXPECT_FALSE(d[1].accepted);
  EXPECT_FALSE(d[2].answered);
}

TEST_F(Headless, SingleSelectOpenDialogKeepsTheFirstFile) {
  auto& dlg = form.Add<ui::OpenDialog>(u"OpenDialog1");
  // MultiSelect is left at its default here, so the second name is dropped although the answer
  // offers it.
  backend.QueueOpenAnswer(Answer::Choose({u"/a", u"/b"}));
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Files, std::vector<std::u16string>{u"/a"});
}

class HeadlessSave : public Headless {
 protected:
  // The process id keeps test processes running at the same time out of each other's folder. The
  // file "old.CSV" is there so that the overwrite question has something to ask about.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("ui_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // test body starts.
    std::ofstream(dir / "old.CSV") << "x";
    folder = rtl::Utf8ToUtf16(dir.string());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::u16string folder;
};

TEST_F(HeadlessSave, DefaultExtensionAndOverwriteQuestion) {
  auto& dlg = form.Add<ui::SaveDialog>(u"SaveDialog1");
  dlg.InitialDir = folder;
  dlg.DefaultExt = u"CSV";
  dlg.OverwritePrompt = true;
  struct Case {
    Answer answer;
    bool accepted;
    bool asked;
    std::u16string fileName;
  };
  // The rows run in order on one dialog, so an expected name can come from an earlier row. In the
  // third row "old" becomes "old.CSV", which exists; the false answers No, and FileName stays at
  // "out.txt" from the second row. That row also shows that a name with its own extension doesn't
  // get the default one.
  const Case cases[] = {
      {Answer::Choose({u"new"}), true, false, folder + u"/new.CSV"},
      {Answer::Choose({u"out.txt"}), true, false, folder + u"/out.txt"},
      {Answer::Choose({u"old"}, false), false, true, folder + u"/out.txt"},  // No keeps the last name
      {Answer::Choose({u"old.CSV"}), true, true, folder + u"/old.CSV"},
      {Answer::Cancel(), false, false, folder + u"/old.CSV"},
  };
  for (const auto& c : cases) backend.QueueSaveAnswer(c.answer);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(dlg.Execute(), cases[i].accepted) << i;
    EXPECT_EQ(backend.Dialogs().back().overwriteAsked, cases[i].asked) << i;
    EXPECT_EQ(dlg.FileName, cases[i].fileName) << i;
  }
}

TEST_F(Headless, MessagesAreRecordedAndQuestionsAnsweredFromTheQueue) {
  // Only one answer is queued, so the first question uses it up and the later ones fall back to
  // the default.
  backend.QueueQuestionAnswer(ui::ModalResult::No);
  EXPECT_EQ(app.MessageBox(u"File x exists. Overwrite?", ui::MsgKind::Question), ui::ModalResult::No);
  EXPECT_EQ(app.MessageBox(u"again?", ui::MsgKind::Question), ui::ModalResult::Yes);  // default
  backend.SetDefaultQuestionAnswer(ui::ModalResult::No);
  EXPECT_EQ(app.MessageBox(u"and again?", ui::MsgKind::Question), ui::ModalResult::No);
  app.ShowMessage(u"Open Xero and import the CSV file.");
  const auto& m = backend.Messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[3].text, u"Open Xero and import the CSV file.");
  EXPECT_EQ(m[3].kind, ui::MsgKind::Message);
  EXPECT_EQ(m[3].result, ui::ModalResult::OK);
}

TEST_F(Headless, ClipboardCanRefuse) {
  EXPECT_TRUE(app.SetClipboardText(u"a\tb"));
  backend.SetClipboardFails(true);
  EXPECT_FALSE(app.SetClipboardText(u"lost"));
  EXPECT_EQ(app.ClipboardText(), u"a\tb");
}

// Covers both an rtl exception and a plain standard one, whose narrow text must arrive as UTF-16
// in the box.
TEST_F(Headless, AnErrorEscapingAnEventBecomesAnErrorBoxAndTheProgramGoesOn) {
  auto& bt = form.Add<ui::Button>(u"btSave");
  bt.OnClick = [](ui::Component&) { throw rtl::EInOutError(u"Disk full"); };
  backend.Click(form, u"btSave");
  app.OnIdle = [] { throw std::runtime_error("bad"); };
  backend.FireIdle();
  ASSERT_EQ(backend.Messages().size(), 2u);
  EXPECT_EQ(backend.Messages()[0].text, u"Disk full");
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Error);
  EXPECT_EQ(backend.Messages()[1].text, u"bad");
}

TEST_F(Headless, RunCreatesShowsIdlesAndClosesInOrder) {
  std::vector<std::string> log;
  form.OnCreate = [&](ui::Form&) {
    log.push_back("create");
    // The idle handler is set only once the form is created, so "idle" can't be logged before
    // "create".
    app.OnIdle = [&] { log.push_back("idle"); };
  };
  form.OnCloseQuery = [&](ui::Form&, bool& canClose) {
    log.push_back("closequery");
    EXPECT_TRUE(canClose);
  };
  form.OnDestroy = [&](ui::Form&) { log.push_back("destroy"); };
  // Two idle rounds come before the script, which gives the two "idle" entries ahead of "script"
  // in the expected log.
  backend.SetRunIdleCount(2);
  backend.SetRunScript([&](ui::Form& f) {
    EXPECT_TRUE(backend.Shown(f));
    log.push_back("script");
  });
  app.Run(form);
  EXPECT_EQ(log, (std::vector<std::string>{"create", "idle", "idle", "script", "closequery", "destroy"}));
  EXPECT_FALSE(backend.Shown(form));
}

TEST_F(Headless, ARefusedCloseKeepsTheWindow) {
  bool allow = false;
  int destroyed = 0;
  form.OnCloseQuery = [&](ui::Form&, bool& canClose) { canClose = allow; };
  form.OnDestroy = [&](ui::Form&) { ++destroyed; };
  app.CreateForm(form);
  EXPECT_FALSE(app.CloseForm(form));
  EXPECT_TRUE(backend.Shown(form));
  allow = true;
  EXPECT_TRUE(app.CloseForm(form));
  EXPECT_TRUE(app.CloseForm(form));  // already closed: no second destroy
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Headless, CentringUsesTheScreenAndKeepsTheSize) {
  backend.SetScreenSize(1000, 800);
  form.SetBounds(5, 6, 600, 400);
  form.CentreOnScreen();
  // (1000 - 600) / 2 = 200 across and (800 - 400) / 2 = 200 down.
  EXPECT_EQ(form.Left(), 200);
  EXPECT_EQ(form.Top(), 200);
  EXPECT_EQ(form.Width(), 600);
  EXPECT_TRUE(form.Centred());
  form.SetState(ui::WindowState::Maximized);
  EXPECT_EQ(form.State(), ui::WindowState::Maximized);
  // Placing the window by hand ends the centred state.
  form.SetLeft(10);
  EXPECT_FALSE(form.Centred());
}

TEST_F(Headless, AWindowLargerThanTheScreenStartsAtItsCorner) {
  backend.SetScreenSize(800, 600);
  form.SetBounds(0, 0, 1100, 500);
  form.CentreOnScreen();
  // (800 - 1100) / 2 would be -150, so the left edge is held at 0. The height does fit, and the
  // top is (600 - 500) / 2 = 50.
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Top(), 50);
  EXPECT_EQ(form.Width(), 1100);
}

// Does without the fixture, whose own application would already be the current one when the body
// starts.
TEST(HeadlessApp, CurrentFollowsTheLivingApplication) {
  EXPECT_EQ(ui::Application::Current(), nullptr);
  ui::HeadlessBackend b;
  {
    ui::Application a(b);
    EXPECT_EQ(ui::Application::Current(), &a);
  }
  EXPECT_EQ(ui::Application::Current(), nullptr);
  EXPECT_THROW(b.FireIdle(), rtl::Exception);
}

}  // namespace
