/*
 * Tests of the main window from creation to closing: its defaults, the settings it restores and
 * stores, the open dialog that comes with the first idle, the help page and every step of a full
 * conversion. The settings file links the sessions: a test writes it before StartWindow, or closes
 * the window and reads back what was stored. Dialog answers are queued before the idle or click
 * that uses them, and opened files are recorded by opener instead of being inspected on screen.
 * The last test runs all of this in sequence and compares the written files with stored ones byte
 * for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/csv_helper.h"
#include "app/desktop_helpers.h"
#include "app/main_window.h"
#include "app/statement/date_helper.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text_file.h"
#include "tests/app/window_test_support.h"

namespace {

using apptest::Answer;
using apptest::ReadBytes;
using apptest::U;
using apptest::WindowTest;
using apptest::WriteBytes;
namespace fs = std::filesystem;

// The file's non-blank lines.
std::vector<std::string> IniLines(const fs::path& p) {
  // Section headers are kept as lines, so in a settings file index 0 is "[main]" and the first key
  // stands at index 1.
  std::vector<std::string> out;
  std::string text = ReadBytes(p);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts. start then becomes one more than the size,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Lines ending in CR LF compare equal to plain ones, and a line holding only CR counts as
    // blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Lines without "=" such as the section header drop out, so positions here are one lower than in
// IniLines. The cut is at the first "=", so a value may contain more of them.
std::vector<std::string> Keys(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const auto& l : lines) {
    const size_t eq = l.find('=');
    if (eq != std::string::npos) keys.push_back(l.substr(0, eq));
  }
  return keys;
}

class MainWindow : public WindowTest {
 protected:
  // Call this before StartWindow, since the window takes its settings over when it starts. Each
  // entry in body brings its own line end.
  void WriteSettings(const std::string& body) {
    fs::create_directories(SettingsFile().parent_path());
    WriteBytes(SettingsFile(), "[main]\n" + body);
  }
};

TEST_F(MainWindow, VersionTakesTheFirstLineOfOriginCutAndTrimmed) {
  struct Case {
    const char* content;  // nullptr: no file
    std::u16string version;
  };
  const std::string sixty(60, 'x');
  // Only the first line counts: blanks around it are trimmed, 60 characters are cut to 50, and an
  // empty first line gives no suffix even when text follows on the second.
  const Case cases[] = {
      {nullptr, u"3.2.8"},
      {"  store\nsecond line\n", u"3.2.8-store"},
      {sixty.c_str(), u"3.2.8-" + std::u16string(50, u'x')},
      {"", u"3.2.8"},
      {"\nstore\n", u"3.2.8"},
      {"\xe9t\xe9", u"3.2.8"},  // not UTF-8: the read fails quietly
  };
  // The function gets the program's folder with a slash at its end, and the text file is found in
  // the Resources folder next to that folder, not inside it.
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_directories(root / "Resources");
  for (const Case& c : cases) {
    // Removed before each case, so no case reads the file of the one before it and the nullptr
    // case really finds none.
    fs::remove(root / "Resources" / "origin.txt");
    if (c.content) WriteBytes(root / "Resources" / "origin.txt", c.content);
    EXPECT_EQ(VersionForExecutableFolder(U(bin) + u"/"), c.version) << (c.content ? c.content : "(none)");
  }
}

TEST_F(MainWindow, CreationSetsCaptionTargetsDialogsAndHiddenPanels) {
  TfmMain& w = StartWindow();
  EXPECT_EQ(w.Caption(), u"Morvane (" + GetVersion() + u")");
  const auto& rg = Get<ui::RadioGroup>(u"rgCSVTarget");
  ASSERT_EQ(rg.Items().size(), 8u);
  EXPECT_EQ(rg.Selected(), u"Regular CSV");
  EXPECT_EQ(rg.Height(), 170);
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOutputCSVDateFormat").Selected(), u"YYYY-MM-DD");
  const auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  EXPECT_EQ(open.Filter, u"(QFX files)|*.qfx|(All Files) *.*|*.*");
  EXPECT_EQ(open.InitialDir, GetDownloadsFolder());
  EXPECT_TRUE(open.MultiSelect);
  EXPECT_TRUE(Get<ui::SaveDialog>(u"SaveDialog1").OverwritePrompt);
  for (const char16_t* hidden : {u"paPDFLibrary", u"tsIssues", u"miExcelToIIF", u"Scrollbox1", u"Splitter1",
                                 u"paQIFDateFormat", u"paSwitchPayeeMemo", u"paEncoding", u"paINTUBID"}) {
    EXPECT_FALSE(w.Get(hidden).Visible()) << rtl::Utf16ToUtf8(hidden);
  }
  EXPECT_EQ(w.Get(u"paQIFDateFormat").Parent(), &w.Get(u"paOUT"));
  const auto& year = Get<ui::SpinBox>(u"edYear");
  EXPECT_EQ(year.Value(), rtl::CurrentYear());
  EXPECT_EQ(year.Min(), rtl::CurrentYear() - 20);
  EXPECT_EQ(DefaultYearToUse, rtl::CurrentYear());
  EXPECT_TRUE(w.Centred());
  EXPECT_EQ(w.State(), ui::WindowState::Normal);
  // No idle has come yet, so the first open dialog is still due.
  EXPECT_TRUE(w.FirstTime());
}

TEST_F(MainWindow, GridColumnsTakeWidthAndAlignmentFromTheVocabulary) {
  StartWindow();
  const auto& cols = Grid().Columns();
  ASSERT_EQ(cols.size(), 25u);
  EXPECT_EQ(cols[0].header, u"Row #");
  EXPECT_EQ(cols[0].width, 65);
  EXPECT_EQ(cols[0].align, ui::TextAlign::Trailing);
  for (int i : {3, 4}) {  // Deposit and Withdrawal keep Amount's attributes
    EXPECT_EQ(cols[i].width, 91);
    EXPECT_EQ(cols[i].align, ui::TextAlign::Trailing);
  }
  EXPECT_EQ(cols[5].header, u"Name");
  EXPECT_EQ(cols[5].width, 143);
  EXPECT_EQ(cols[5].align, ui::TextAlign::Leading);
  EXPECT_EQ(Grid().RowHeight(), 21);
  EXPECT_EQ(Grid().RowCount(), 0);
}

// Stored choices are matched by their text. The two unknown ones fall back to Regular CSV and
// Western (ANSI), and the known date format beside them is still taken over.
TEST_F(MainWindow, UnknownStoredTargetSelectsRegularCsvAndStoredGeometryIsRestoredMaximized) {
  WriteSettings(
      "csvtarget=Nonsense\ncsvoutpudateformat=DD/MM/YYYY\nformwidth=800\nformheight=600\nformleft=10\n"
      "formtop=20\nMaximized=1\nOpenAfterSave=0\ncsvencoding=Nonsense\n");
  TfmMain& w = StartWindow();
  EXPECT_EQ(Get<ui::RadioGroup>(u"rgCSVTarget").Selected(), u"Regular CSV");
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOutputCSVDateFormat").Selected(), u"DD/MM/YYYY");
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOFXEncoding").Selected(), u"Western (ANSI)");
  EXPECT_FALSE(w.Centred());
  EXPECT_EQ(w.Left(), 10);
  EXPECT_EQ(w.Top(), 20);
  // The stored bounds are applied even though the window starts maximized, so the normal size is
  // not lost.
  EXPECT_EQ(w.Width(), 800);
  EXPECT_EQ(w.Height(), 600);
  EXPECT_EQ(w.State(), ui::WindowState::Maximized);
  EXPECT_FALSE(Get<ui::CheckBox>(u"ckOpenAfterSave").Checked());
}

TEST_F(MainWindow, TheOpenDialogOpensByItselfExactlyOnce) {
  TfmMain& w = StartWindow();
  // Creating the window must not open the dialog; it comes with the first of the three idles
  // below, and the other two add none.
  EXPECT_TRUE(backend.Dialogs().empty());
  backend.FireIdle(3);
  ASSERT_EQ(backend.Dialogs().size(), 1u);
  EXPECT_EQ(backend.Dialogs()[0].title, u"Please select a bank file to convert");
  EXPECT_FALSE(w.FirstTime());
}

TEST_F(MainWindow, ClosingAfterChoosingTheFifthTargetStoresCsvXero) {
  StartWindow();
  // The index counts from 0, so 4 is the fifth entry. The settings hold the entry's text and not
  // its number, so a stored choice does not depend on the order of the list.
  Get<ui::RadioGroup>(u"rgCSVTarget").SetItemIndex(4);
  CloseWindow();
  const auto lines = IniLines(SettingsFile());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "csvtarget=CSV Xero"), lines.end());
}

TEST_F(MainWindow, StoredFoldersSurviveASessionWithoutBrowsingOrConverting) {
  WriteSettings("loadpath=/data/bank/first.ofx\nsavepath=/data/out/first.CSV\n");
  StartWindow();
  backend.FireIdle(1);  // the open dialog is cancelled
  ASSERT_EQ(backend.Dialogs().size(), 1u);
  // The stored path is split into folder and file name for the dialog, and closing must put the
  // same path together again. The save path has to survive as well, although no save dialog was
  // shown.
  EXPECT_EQ(backend.Dialogs()[0].initialDir, u"/data/bank");
  EXPECT_EQ(backend.Dialogs()[0].fileName, u"first.ofx");
  CloseWindow();
  const auto lines = IniLines(SettingsFile());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "loadpath=/data/bank/first.ofx"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "savepath=/data/out/first.CSV"), lines.end());
}

TEST_F(MainWindow, AFileNameWithALineBreakDoesNotStopTheWindowClosing) {
  StartWindow();
  // A settings value takes up one line, so this name cannot be stored as it is.
  Get<ui::OpenDialog>(u"OpenDialog1").FileName = u"/data/two\nlines.ofx";
  Get<ui::RadioGroup>(u"rgCSVTarget").SetItemIndex(4);
  CloseWindow();
  EXPECT_EQ(ErrorBoxes(), 0);
  const auto lines = IniLines(SettingsFile());
  // Half a path must not be stored either, and the refused name must not keep the other settings
  // from being written.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "loadpath=/data/two"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "csvtarget=CSV Xero"), lines.end());
}

// In a child process: the store keeps its problem for the rest of the process.
TEST_F(MainWindow, AnUnusableConfigurationFolderIsToldOnceAndTheProgramRuns) {
  // In this style the child starts the test program afresh and runs this test from its beginning,
  // instead of going on from a forked copy of the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A plain file stands where a parent folder is needed, so the configuration folder below it
  // cannot be created.
  WriteBytes(root / "not a folder", "x");
  // The child reports through its exit code: 0 only if one message came, the two idles opened one
  // dialog, and closing the window added no second message.
  EXPECT_EXIT(
      {
        ::setenv("XDG_CONFIG_HOME", (root / "not a folder" / "config").c_str(), 1);
        StartWindow();
        backend.FireIdle(2);
        const auto& m = backend.Messages();
        const bool toldOnce = m.size() == 1 && m[0].text.find(u"Morvane will run without saved settings") !=
                                                   std::u16string::npos;
        const bool dialogCame = backend.Dialogs().size() == 1;
        CloseWindow();
        const int code = toldOnce && dialogCame && backend.Messages().size() == 1 ? 0 : 1;
        // The child never reaches TearDown: its own scratch folder goes with it.
        std::error_code ec;
        fs::remove_all(root, ec);
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MainWindow, OnlineHelpOpensThePageShippedBesideTheProgram) {
  StartWindow();
  const fs::path page = fs::path(rtl::Utf16ToUtf8(HelpPagePath()));
  // The page may already lie beside the test program. The answer is remembered, so that the check
  // for a missing page runs only when it is missing and the clean-up at the end removes only what
  // the test wrote.
  const bool existed = fs::exists(page);
  if (!existed) {
    backend.Click(*fm, u"MenuItem2");
    EXPECT_TRUE(opener.opened.empty());
    // A missing page is reported in a message box and never handed to the opener.
    ASSERT_EQ(backend.Messages().size(), 1u);
    fs::create_directories(page.parent_path());
    WriteBytes(page, "<html></html>");
  }
  backend.Click(*fm, u"MenuItem2");
  EXPECT_EQ(opener.opened, std::vector<std::u16string>{HelpPagePath()});
  // Without a program to open it, the status line says so instead of nothing happening.
  opener.result = false;
  backend.Click(*fm, u"MenuItem2");
  // rfind from position 0 tests the beginning only; the reason that follows the colon is left
  // open.
  EXPECT_EQ(fm->StatusText().rfind(u"Could not open " + HelpPagePath() + u": ", 0), 0u);
  // So does an opener that starts but finds no program for the page.
  opener.result = true;
  opener.foundNoProgram = true;
  backend.Click(*fm, u"MenuItem2");
  EXPECT_NE(fm->StatusText().find(u"found no program"), std::u16string::npos);
  if (!existed) fs::remove_all(page.parent_path());
}

TEST_F(MainWindow, TheHelpPageDescribesTheEncodingChoiceAndTheQuestionMarkReport) {
  StartWindow();
  // The page is read from the source tree, two folders above the fixtures, and not from the place
  // where HelpPagePath looks.
  const std::string page =
      ReadBytes(fs::path(MORVANE_FIXTURES) / ".." / ".." / "docs" / "help" / "index.html");
  // Without this, an empty page would pass the checks below for words that must be absent.
  ASSERT_FALSE(page.empty());
  // The word may not occur anywhere in the page, so a new sentence in the help text that uses it
  // fails here.
  EXPECT_EQ(page.find("always"), std::string::npos);
  EXPECT_EQ(page.find("written in the Western (Windows-1252) encoding"), std::string::npos);
  // Every entry of the window's choice is named as the window shows it.
  for (const std::u16string& item : Get<ui::ComboBox>(u"cbOFXEncoding").Items())
    EXPECT_NE(page.find("<b>" + rtl::Utf16ToUtf8(item) + "</b>"), std::string::npos)
        << rtl::Utf16ToUtf8(item);
  EXPECT_NE(page.find("written as \"?\""), std::string::npos);
  EXPECT_NE(page.find("how many characters were saved as \"?\""), std::string::npos);
  EXPECT_NE(page.find("the encoding among them"), std::string::npos);
}

// The whole road: start, the first idle's open dialog loads two statements, every CSV layout and
// the clipboard text are written byte for byte, closing stores the settings in order, and a second
// start restores them.
TEST_F(MainWindow, WholeRoadFromStartToSecondStart) {
  const std::u16string first = FixtureFile("first.ofx");
  const std::u16string second = FixtureFile("second.qfx");
  StartWindow();
  // The answer has to be waiting before the first idle, because the dialog takes it as soon as it
  // opens. The second idle must not open another.
  backend.QueueOpenAnswer(Answer::Choose({first, second}));
  backend.FireIdle(2);
  ASSERT_EQ(backend.Dialogs().size(), 1u);
  EXPECT_EQ(ErrorBoxes(), 0);

  EXPECT_EQ(Grid().RowCount(), 4);
  // The files were chosen with first.ofx in front, so its rows lead, while the memo and the file
  // name box show second.qfx, the last one read.
  EXPECT_EQ(GridColumn(u"Unique Trans. ID"),
            (std::vector<std::u16string>{u"F1001", u"F1002", u"C2002", u"C2001"}));
  EXPECT_EQ(GridColumn(u"Amount"),
            (std::vector<std::u16string>{u"-1,234.50", u"2,500.00", u"-45.00", u"20.00"}));
  EXPECT_EQ(GridColumn(u"Date")[0], u"2024-Jan-05");
  EXPECT_EQ(Get<ui::Memo>(u"meSource").Lines(), rtl::LoadLinesFromFile(second));
  EXPECT_EQ(Get<ui::Edit>(u"edFileName").Text(), second);

  struct Output {
    const char16_t* target;
    const char* golden;
  };
  const Output outputs[] = {{u"Regular CSV", "road_regular.csv"},
                            {u"CSV Quickbooks Online", "road_qbonline.csv"},
                            {u"CSV Xero", "road_xero.csv"},
                            {u"Quicken Mac (CSV Mint)", "road_mint.csv"},
                            {u"POSH", "road_posh.csv"}};
  for (const Output& o : outputs) {
    SelectTarget(o.target);
    // The chosen name ends in ".out" to show that the extension is replaced:
    // "road_regular.csv.out" is written as "road_regular.csv.CSV".
    const fs::path out = root / (std::string(o.golden) + ".out");
    backend.QueueSaveAnswer(Answer::Choose({U(out)}));
    backend.Click(*fm, u"btSave");
    // The dialog proposed the statement's name with the output extension, in its folder.
    EXPECT_EQ(backend.Dialogs().back().fileName, u"second.CSV");
    // The proposal keeps following the statement, even after earlier rounds have saved into
    // another folder.
    EXPECT_EQ(backend.Dialogs().back().initialDir, U(apptest::Fixtures()));
    const fs::path written = fs::path(out).replace_extension(".CSV");
    EXPECT_EQ(ReadBytes(written), ReadBytes(apptest::Fixtures() / o.golden)) << o.golden;
    // The box for opening after saving has not been touched yet, so each written file is passed to
    // the opener.
    EXPECT_EQ(opener.opened.back(), U(written));
  }
  SelectTarget(u"Clipboard");
  const size_t dialogs = backend.Dialogs().size();
  backend.Click(*fm, u"btSave");
  // The clipboard target needs no file name, so no save dialog may appear.
  EXPECT_EQ(backend.Dialogs().size(), dialogs);
  EXPECT_EQ(backend.ClipboardText(), rtl::Utf8ToUtf16(ReadBytes(apptest::Fixtures() / "road_clipboard.txt")));
  // The messages have gathered over all six conversions. Regular CSV and POSH add none, which
  // leaves four for six targets.
  EXPECT_EQ(MessageTexts(), (std::vector<std::u16string>{kMsgQBOnlineInstruction, kMsgXeroInstruction,
                                                         kMsgMintInstruction, kMsgClipboardInstruction}));
  // One for each file written; the clipboard text opens nothing.
  EXPECT_EQ(opener.opened.size(), 5u);

  // These values differ from those of a fresh window, so the second start can only show them by
  // reading the settings.
  fm->SetBounds(30, 40, 900, 650);
  Get<ui::ComboBox>(u"cbOutputCSVDateFormat").SetItemIndex(2);
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  auto& encoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  encoding.SetItemIndex(encoding.IndexOf(u"Polish"));
  CloseWindow();
  const auto lines = IniLines(SettingsFile());
  // The order of the keys is part of the check, so a new or moved setting has to be entered here
  // and in the indexes below.
  EXPECT_EQ(Keys(lines),
            (std::vector<std::string>{"loadpath", "savepath", "formleft", "formtop", "formwidth",
                                      "formheight", "Maximized", "OpenAfterSave", "switchpayeedescription",
                                      "nobodydetection", "csvtarget", "csvoutpudateformat", "csvencoding"}));
  // Of the two chosen statements the first one is stored, not the one shown last.
  EXPECT_EQ(lines[1], "loadpath=" + rtl::Utf16ToUtf8(first));
  // The name is stored as it was chosen in the dialog, with ".out", not as the file was written.
  // It comes from the POSH round, since the clipboard round did not change it.
  EXPECT_EQ(lines[2], "savepath=" + (root / "road_posh.csv.out").string());
  EXPECT_EQ(lines[3], "formleft=30");
  EXPECT_EQ(lines[7], "Maximized=0");
  EXPECT_EQ(lines[8], "OpenAfterSave=0");
  EXPECT_EQ(lines[11], "csvtarget=Clipboard");
  EXPECT_EQ(lines[12], "csvoutpudateformat=DD/MM/YYYY");
  EXPECT_EQ(lines[13], "csvencoding=Polish");

  TfmMain& again = StartWindow();
  EXPECT_EQ(Get<ui::RadioGroup>(u"rgCSVTarget").Selected(), u"Clipboard");
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOutputCSVDateFormat").Selected(), u"DD/MM/YYYY");
  EXPECT_FALSE(Get<ui::CheckBox>(u"ckOpenAfterSave").Checked());
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOFXEncoding").Selected(), u"Polish");
  EXPECT_EQ(again.Left(), 30);
  EXPECT_EQ(again.Top(), 40);
  EXPECT_EQ(again.Width(), 900);
  EXPECT_EQ(again.Height(), 650);
  const auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  // Both stored paths come back split into folder and name, ready for the next open and save
  // dialogs.
  EXPECT_EQ(open.InitialDir, U(apptest::Fixtures()));
  EXPECT_EQ(open.FileName, u"first.ofx");
  const auto& save = Get<ui::SaveDialog>(u"SaveDialog1");
  EXPECT_EQ(save.InitialDir, U(root));
  EXPECT_EQ(save.FileName, u"road_posh.csv.out");
}

}  // namespace
