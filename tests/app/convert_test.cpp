/*
 * Drives the main window through a headless backend, from loading a statement to the saved CSV,
 * clipboard text or workbook, and checks the files, the grid, the status line and the messages
 * that result. Each save goes through the real button: an answer for the file dialog is queued
 * first, then the click takes it from the queue. Dialogs, messages and opened files pile up while
 * a test runs, so a test that judges one save among several clears the lists or looks at the last
 * entry. The later tests step outside the program, with a shell script as a slow opener and with
 * Python, LibreOffice and gnumeric as readers of the written workbooks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/csv_helper.h"
#include "app/main_window.h"
#include "app/parsed_transaction_view.h"
#include "tests/app/window_test_support.h"
#include "tests/app/workbook_readback.h"

namespace {

using apptest::Answer;
using apptest::ReadBytes;
using apptest::U;
using apptest::WindowTest;
using apptest::WriteBytes;
namespace fs = std::filesystem;

// The 25 column names of the Regular CSV with the closing line feed. It is an array and not a
// pointer, so that sizeof minus one gives the length of the text without its terminating zero.
const char kRegularHeader[] =
    "Row #,Date,Amount,Deposit,Withdrawal,Name,Memo,Doc #,Currency,Investment Action,Security ID,"
    "Security Name,Ticker,Price,Quantity of Shares,Commission,DEBIT/CREDIT,Unique Trans. ID,Bank ID,"
    "Account #,Account Type,Balance,Initiated,Settle Date,Trade Date\n";

// The folder is dropped and the name is cut at its first point, so my.bank.qfx gives my.CSV. Where
// the result would be the statement's own name, "-new" goes in; bank.csv with .CSV becomes
// bank-new.CSV, which shows that case does not tell two names apart. An empty statement name
// leaves the bare extension.
TEST(OutputName, ProposedFromTheStatementName) {
  struct Case {
    std::u16string statement, extension, proposed;
  };
  const Case cases[] = {
      {u"/Users/a/bank.QFX", u".CSV", u"bank.CSV"},       {u"/Users/a/bank.csv", u".CSV", u"bank-new.CSV"},
      {u"bank.xlsx", u".xlsx", u"bank-new.xlsx"},         {u"bank.xlsx", u".xls", u"bank.xls"},
      {u"/Users/a/my.bank.qfx", u".CSV", u"my.CSV"},      {u"", u".CSV", u".CSV"},
      {u"/Users/a/statement", u".CSV", u"statement.CSV"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposedOutputName(c.statement, c.extension), c.proposed);
}

// Starts each test with the window up and opening after a save switched off, so that a file is
// handed to the opener only where a test switches it on.
class Convert : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartWindow();
    Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  }
  // Queues the answer before the click, because the dialog is run and answered inside the click.
  // The name is given as a user would type it; the window settles the extension afterwards, so the
  // file on disk may be called otherwise.
  void Save(const std::vector<std::u16string>& typed, bool confirmOverwrite = true) {
    backend.QueueSaveAnswer(Answer::Choose(typed, confirmOverwrite));
    backend.Click(*fm, u"btSave");
  }
};

TEST_F(Convert, TheDialogStartsInTheStatementsFolderWithTheProposedName) {
  Browse({FixtureFile("first.ofx")});
  // The edit gets a path other than that of the loaded file, so the folder and name proposed below
  // can only come from the edit's text.
  Get<ui::Edit>(u"edFileName").SetText(u"/Users/a/bank.QFX");
  backend.QueueSaveAnswer(Answer::Cancel());
  backend.Click(*fm, u"btSave");
  // Entry 0 is the open dialog that Browse went through, entry 1 the save dialog.
  ASSERT_EQ(backend.Dialogs().size(), 2u);
  const auto& d = backend.Dialogs()[1];
  EXPECT_EQ(d.title, u"Please select folder and filename to save");
  EXPECT_EQ(d.initialDir, u"/Users/a");
  EXPECT_EQ(d.fileName, u"bank.CSV");
  EXPECT_EQ(d.filter, u"(*.CSV)|*.CSV");
  EXPECT_TRUE(d.overwritePrompt);
  EXPECT_TRUE(backend.Messages().empty());
}

// Nothing is written anywhere (no header-only file, nothing on the clipboard) and the status line
// says why, for every target.
TEST_F(Convert, WithNothingLoadedNothingIsWrittenAndTheStatusLineSaysSo) {
  const fs::path downloads = root / "Downloads";
  fs::create_directories(downloads);
  backend.SetClipboardText(u"kept");
  // One answer is queued for the whole loop and must still be waiting after it, which proves that
  // no target got as far as asking for a name. The last click of the test then uses it up.
  backend.QueueSaveAnswer(Answer::Choose({U(downloads / "empty")}));
  for (const std::u16string& target : Get<ui::RadioGroup>(u"rgCSVTarget").Items()) {
    SelectTarget(target);
    backend.Click(*fm, u"btSave");
    EXPECT_EQ(fm->StatusText(), kStatusNothingToConvert) << rtl::Utf16ToUtf8(target);
  }
  EXPECT_TRUE(backend.Dialogs().empty());
  EXPECT_EQ(backend.PendingSaveAnswers(), 1u);
  EXPECT_TRUE(fs::is_empty(downloads));
  // The loop includes the Clipboard target, so the old text shows that not even a header line was
  // copied.
  EXPECT_EQ(backend.ClipboardText(), u"kept");
  EXPECT_TRUE(backend.Messages().empty());
  // Once something is loaded, the same click converts.
  Browse({FixtureFile("first.ofx")});
  SelectTarget(u"Regular CSV");
  backend.Click(*fm, u"btSave");
  EXPECT_TRUE(fs::exists(downloads / "empty.CSV"));
}

TEST_F(Convert, ATypedExtensionIsReplacedByTheTargets) {
  Browse({FixtureFile("first.ofx")});
  Save({U(root / "out.txt")});
  EXPECT_TRUE(fs::exists(root / "out.CSV"));
  EXPECT_FALSE(fs::exists(root / "out.txt"));
}

// The name typed in the dialog is out.txt, which does not exist, so the dialog's own overwrite
// prompt has nothing to ask about. Only after the extension is replaced does the name meet the
// existing out.CSV, hence a question of the window's own.
TEST_F(Convert, TheSettledNameIsAskedAboutBeforeAnExistingFileIsReplaced) {
  Browse({FixtureFile("first.ofx")});
  backend.ClearMessages();
  WriteBytes(root / "out.CSV", "old");
  // Queued before the save, as the question comes up while the click is still running.
  backend.QueueQuestionAnswer(ui::ModalResult::No);
  Save({U(root / "out.txt")});
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Question);
  EXPECT_EQ(backend.Messages()[0].text, u"File " + U(root / "out.CSV") + u" exists. Overwrite?");
  EXPECT_EQ(ReadBytes(root / "out.CSV"), "old");

  backend.QueueQuestionAnswer(ui::ModalResult::Yes);
  Save({U(root / "out.txt")});
  // A search from position 0 backwards can match only at the start, so the result 0 means that the
  // file begins with the header. The old content was replaced and not added to.
  EXPECT_EQ(ReadBytes(root / "out.CSV").rfind(kRegularHeader, 0), 0u);
}

TEST_F(Convert, TheChosenOutputDateFormatIsWrittenWithItsSeparatorsLiterally) {
  // With a point as date separator and a comma as decimal sign, a file that followed the culture
  // would read 05.01.2024 and -1234,50. The expected text below differs in both, while the grid
  // goes on showing -1.234,50.
  rtl::FormatSettingsScope comma(apptest::CommaCulture());
  Browse({FixtureFile("first.ofx")});
  Get<ui::ComboBox>(u"cbOutputCSVDateFormat").SetItemIndex(2);  // DD/MM/YYYY
  SelectTarget(u"CSV Quickbooks Online");
  Save({U(root / "qb.CSV")});
  EXPECT_EQ(
      ReadBytes(root / "qb.CSV"),
      "Date,Description,Amount\n05/01/2024,\"Rent \"\"January\"\"\",-1234.50\n10/01/2024,Salary,2500.00\n");
  // The grid keeps the system's separators.
  EXPECT_EQ(GridColumn(u"Amount")[0], u"-1.234,50");
}

// A statement without dates: every CSV layout leaves its date fields empty (as the workbooks leave
// the cells), where it used to write day 0.
TEST_F(Convert, DatesAStatementLacksAreEmptyInEveryCsvLayout) {
  // Two QIF records, each with an amount (T) and a payee (P) and closed by ^, but without the D
  // line that would carry a date.
  WriteBytes(root / "undated.qif", "!Type:Bank\nT-12.50\nPFirst\n^\nT3.00\nPSecond\n^\n");
  Browse({U(root / "undated.qif")});
  ASSERT_EQ(Grid().RowCount(), 2);
  struct Case {
    const char16_t* target;
    std::vector<size_t> dates;  // the date fields of a line
    size_t amount;              // a field that must be filled, -12.50 or 12.50 in the first line
    size_t fields;
  };
  // Field positions count from 0. In the 25 fields of the Regular layout, 1 is Date and 22, 23 and
  // 24 are Initiated, Settle Date and Trade Date; the clipboard has the same columns with tabs
  // between them.
  const Case cases[] = {
      {u"Regular CSV", {1, 22, 23, 24}, 2, 25}, {u"Clipboard", {1, 22, 23, 24}, 2, 25},
      {u"CSV Quickbooks Online", {0}, 2, 3},    {u"CSV Xero", {0}, 1, 6},
      {u"Quicken Mac (CSV Mint)", {0}, 3, 9},   {u"POSH", {0}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.target));
    SelectTarget(c.target);
    std::string text;
    char separator = ',';
    if (std::u16string_view(c.target) == u"Clipboard") {
      backend.Click(*fm, u"btSave");
      text = rtl::Utf16ToUtf8(backend.ClipboardText());
      separator = '\t';
    } else {
      Save({U(root / "undated-out")});
      text = ReadBytes(root / "undated-out.CSV");
    }
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      lines.emplace_back();
      // The added separator keeps an empty last field, since getline gives nothing for an empty
      // rest. A Regular line ends in empty date fields and would otherwise count 24 fields in
      // place of 25. Quotes are not taken into account, which is enough for a statement whose
      // payees are First and Second.
      std::istringstream fields(line + separator);
      for (std::string f; std::getline(fields, f, separator);) lines.back().push_back(f);
    }
    // The header and two transactions. The loop below starts at 1, as the header's date names are
    // not empty.
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 1; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), c.fields) << i;
      for (size_t d : c.dates) EXPECT_EQ(lines[i][d], "") << "line " << i << " field " << d;
    }
    // Searched for and not compared whole, because the Mint layout writes the amount without its
    // sign. A filled amount shows that the empty dates are not the mark of an empty line.
    EXPECT_NE(lines[1][c.amount].find("12.50"), std::string::npos) << lines[1][c.amount];
  }
}

TEST_F(Convert, ChangingTheAmountSignSwapsMoneyInAndOut) {
  Browse({FixtureFile("first.ofx")});
  backend.Click(*fm, u"btChangeAmountSign");
  // The first transaction is 1,234.50 paid out, the second 2,500.00 received. One click moves each
  // figure to the other column, and a second click brings the first state back.
  EXPECT_EQ(GridColumn(u"Deposit"), (std::vector<std::u16string>{u"1,234.50", u""}));
  EXPECT_EQ(GridColumn(u"Withdrawal"), (std::vector<std::u16string>{u"", u"2,500.00"}));
  backend.Click(*fm, u"btChangeAmountSign");
  EXPECT_EQ(GridColumn(u"Amount"), (std::vector<std::u16string>{u"-1,234.50", u"2,500.00"}));
}

TEST_F(Convert, ChangingTheSignNegatesSplitParts) {
  Browse({FixtureFile("first.ofx")});
  TParsedTransaction* parent = fm->Transactions()[0];
  // Made on the parent's account, whose registry then owns the part; the test must not delete it.
  TParsedTransaction* part = TParsedTransaction::Create(*parent->Account());
  part->SetSplitAmount(-7);
  parent->AddSplitTransaction(part);
  backend.Click(*fm, u"btChangeAmountSign");
  // The parts have to turn with their parent. Here -7 becomes 7 while the parent's 1234.5 goes
  // from money out to money in; a part left at -7 would count against its own total.
  EXPECT_EQ(part->GetSplitAmount(), 7);
  EXPECT_EQ(parent->AmountIn(), 1234.5);
  EXPECT_EQ(parent->AmountOut(), 0);
}

TEST_F(Convert, MoneyInFiveBecomesAWithdrawalOfFive) {
  Browse({FixtureFile("first.ofx")});
  TParsedTransaction* T = fm->Transactions()[1];
  // The 2,500.00 received in the second row is overwritten in the transaction itself. After the
  // click the money out is 5 and not -5: each side holds a positive figure, and the side gives the
  // direction.
  T->SetAmountIn(5);
  T->SetAmountOut(0);
  backend.Click(*fm, u"btChangeAmountSign");
  EXPECT_EQ(T->AmountIn(), 0);
  EXPECT_EQ(T->AmountOut(), 5);
  EXPECT_EQ(GridColumn(u"Deposit")[1], u"");
  EXPECT_EQ(GridColumn(u"Withdrawal")[1], u"5.00");
}

TEST_F(Convert, TheClipboardNeverAsksForAFileNorOpensOne) {
  // Switched on deliberately, so that the empty list of opened files is due to the target and not
  // to the setting.
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  Browse({FixtureFile("first.ofx")});
  SelectTarget(u"Clipboard");
  backend.Click(*fm, u"btSave");
  EXPECT_EQ(backend.Dialogs().size(), 1u);  // the open dialog only
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(backend.ClipboardText().substr(0, 6), u"Row #\t");
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{kMsgClipboardInstruction});
}

TEST_F(Convert, TheEncodingChoiceAppliesToTheWrittenFile) {
  Browse({FixtureFile("first.ofx")});
  // A Polish name of four letters. The Western page has the second and third but lacks the first
  // and the last, which makes the two question marks and the count of 2 below.
  fm->Transactions()[0]->SetPayee(u"\u0141\u00F3d\u017A");
  const fs::path out = root / "encoded.CSV";
  // The default choice, Western (ANSI): two characters it lacks, told once.
  EXPECT_EQ(Get<ui::ComboBox>(u"cbOFXEncoding").Selected(), u"Western (ANSI)");
  Save({U(out)});
  // The literal is broken after F3 because a hex escape takes in every hex digit that follows, and
  // the d would become part of it. The commas on both sides make sure that the whole field is
  // compared.
  EXPECT_NE(ReadBytes(out).find(",?\xF3"
                                "d?,"),
            std::string::npos);
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{ReplacedCharactersNotice(2, rtl::kCpAnsi)});
  // UTF8 keeps them, behind a byte-order mark, and has nothing to tell.
  backend.ClearMessages();
  Get<ui::ComboBox>(u"cbOFXEncoding").SetItemIndex(1);
  Save({U(out)});
  const std::string bytes = ReadBytes(out);
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBFRow #,", 0), 0u);
  EXPECT_NE(bytes.find(",\xC5\x81\xC3\xB3"
                       "d\xC5\xBA,"),
            std::string::npos);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Convert, WhenNoOpenerCanBeStartedTheStatusLineSaysSo) {
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  // The recording opener still notes the file but answers that it could not be started, so the
  // save itself succeeds and only the status line changes.
  opener.result = false;
  Browse({FixtureFile("first.ofx")});
  const fs::path out = root / "opened.CSV";
  Save({U(out)});
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(opener.opened, std::vector<std::u16string>{U(out)});
  EXPECT_EQ(fm->StatusText(), u"Could not open " + U(out) +
                                  u": the program that opens files (xdg-open) could not be started. "
                                  u"Installing xdg-utils provides it.");
  // The path is the part a narrow status line shortens.
  const auto& status = Get<ui::Label>(u"laProgress");
  EXPECT_EQ(status.Text(), fm->StatusText());
  // The label marks a stretch of its text by start and length. That stretch must be exactly the
  // path, so that shortening never eats into the explanation after it.
  EXPECT_EQ(status.Text().substr(status.ShortenableStart(), status.ShortenableLength()), U(out));
  EXPECT_EQ(ErrorBoxes(), 0);

  // A later save that opens nothing takes the notice away, to a file as well as to the clipboard.
  for (const char16_t* target : {u"Regular CSV", u"Clipboard"}) {
    // Each round first brings up a fresh notice with a failing open and asserts that it is there.
    // Without this the second round would start from a status line already emptied by the first,
    // and its check would prove nothing about the clipboard.
    SelectTarget(u"Regular CSV");
    Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
    Save({U(out)});
    ASSERT_EQ(fm->StatusText().rfind(u"Could not open ", 0), 0u);
    Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
    SelectTarget(target);
    if (std::u16string_view(target) == u"Clipboard") {
      backend.Click(*fm, u"btSave");
    } else {
      Save({U(out)});
    }
    EXPECT_EQ(fm->StatusText(), u"") << rtl::Utf16ToUtf8(target);
    // The marked stretch has to go together with the text, or it would point into a status that no
    // longer holds a path.
    EXPECT_EQ(Get<ui::Label>(u"laProgress").ShortenableLength(), 0u);
  }
  // So does the next load.
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  Save({U(out)});
  Browse({FixtureFile("first.ofx")});
  EXPECT_EQ(fm->StatusText(), u"The file is loaded and 2 bank and credit card transactions are found.");
}

TEST_F(Convert, WhenTheOpenerFindsNoProgramTheStatusLineSaysSo) {
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  // Unlike the test before, the opener does start and then reports that no program takes the file,
  // which leads to a different text with different advice.
  opener.foundNoProgram = true;
  Browse({FixtureFile("first.ofx")});
  SelectTarget(u"XLSX Excel");
  const fs::path out = root / "opened.xlsx";
  Save({U(out)});
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(opener.opened, std::vector<std::u16string>{U(out)});
  EXPECT_EQ(fm->StatusText(), u"Could not open " + U(out) +
                                  u": the desktop found no program to open it with. Choose a default "
                                  u"application for this kind of file in the desktop's settings.");
  EXPECT_EQ(ErrorBoxes(), 0);
}

// A desktop opener may take seconds to find that no program opens the file: the window goes on at
// once and reports the failure when it comes.
TEST_F(Convert, AnOpenerThatFailsFiveSecondsLaterIsReportedWhenItEnds) {
  const fs::path script = root / "slow-open";
  // The script outlasts the save by seconds and ends with status 3, which the window reports as no
  // program found.
  WriteBytes(script, "#!/bin/sh\nsleep 5\nexit 3\n");
  // A newly written file is not executable, and the opener could not start the script without
  // this.
  fs::permissions(script, fs::perms::owner_all);
  desktop::ProgramOpener slow(script.string());
  // Puts the script in place of the recording opener for the rest of the test. It is declared
  // after the opener it refers to, so it is destroyed first.
  desktop::ScopedOpener scope{slow};
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  Browse({FixtureFile("first.ofx")});
  const fs::path out = root / "late.CSV";
  Save({U(out)});
  EXPECT_TRUE(fs::exists(out));
  // Read while the script is still sleeping: an empty status and a window that is not busy show
  // that the save returned without waiting for it.
  EXPECT_EQ(fm->StatusText(), u"");
  EXPECT_FALSE(backend.Busy());
  // The opener's end arrives as posted work. The status line is read again only after RunPosted
  // has carried out that one piece.
  ASSERT_TRUE(backend.WaitForPosted(120)) << "the opener's end was never told";
  EXPECT_EQ(backend.RunPosted(), 1u);
  EXPECT_EQ(fm->StatusText(), u"Could not open " + U(out) +
                                  u": the desktop found no program to open it with. Choose a default "
                                  u"application for this kind of file in the desktop's settings.");
  const auto& status = Get<ui::Label>(u"laProgress");
  EXPECT_EQ(status.Text().substr(status.ShortenableStart(), status.ShortenableLength()), U(out));
  EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(Convert, ExcelTargetsWriteTheHeaderAndOneRowPerTransaction) {
  Browse({FixtureFile("formula_texts.ofx")});
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(true);
  for (const char* extension : {".xlsx", ".xls"}) {
    SCOPED_TRACE(extension);
    const std::u16string ext = U(std::string(extension));
    SelectTarget(ext == u".xlsx" ? u"XLSX Excel" : u"XLS Excel");
    backend.ClearMessages();
    opener.opened.clear();
    // Typed without the extension: the target's is added.
    Save({U(root / "book")});
    // The open dialog is in the same list, so the save dialog just shown is the last entry.
    EXPECT_EQ(backend.Dialogs().back().fileName, u"formula_texts" + ext);
    EXPECT_EQ(backend.Dialogs().back().filter, u"(*" + ext + u")|*" + ext);
    const fs::path book = root / ("book" + std::string(extension));
    EXPECT_TRUE(backend.Messages().empty());
    EXPECT_EQ(opener.opened, std::vector<std::u16string>{U(book)});

    const apptest::TReadSheet sheet = apptest::ReadFirstSheet(book);
    EXPECT_EQ(sheet.sheetCount, 1);
    const TTextList& names = TParsedTransactionView::Header();
    ASSERT_EQ(names.size(), 25u);
    // The sheet counts rows and columns from 1 and the header list from 0, so column 18 of the
    // sheet is names[17], Unique Trans. ID.
    for (int c = 1; c <= 25; ++c) {
      ASSERT_NE(sheet.At(1, c), nullptr) << c;
      EXPECT_EQ(sheet.At(1, c)->text, names[c - 1]);
    }
    EXPECT_EQ(names[17], u"Unique Trans. ID");
    const std::u16string references[] = {u"12345678901234567890", u"REF-2", u"REF-3"};
    for (int r = 2; r <= 4; ++r) {
      ASSERT_NE(sheet.At(r, 18), nullptr) << r;
      // A reference of 20 digits must be stored as text: a number cell holds a double, which keeps
      // about 15 to 17 significant digits, and the rest would be lost.
      EXPECT_EQ(sheet.At(r, 18)->kind, tabulon::TCellValueKind::StringValue);
      EXPECT_EQ(sheet.At(r, 18)->text, references[r - 2]);
      // Row 1 is the header, so sheet row 2 carries transaction 1 and the number is the row less
      // one.
      EXPECT_EQ(sheet.At(r, 1)->number, r - 1);  // Row #
    }
    // Three transactions fill rows 2 to 4; the row below must have no cells at all, not even empty
    // ones.
    for (int c = 1; c <= 25; ++c) EXPECT_EQ(sheet.At(5, c), nullptr);
  }
}

// The shared statements that load, and the statement of formula-like texts, in both workbook targets
// beside their Regular CSV in UTF8, read by other programs in one batch: openpyxl and xlrd see each
// cell's type and number format as the CSV shows it, no formula anywhere; LibreOffice's CSV "as
// shown" equals the Regular CSV field by field (dates a transaction lacks leave no cell), and its PDF
// of each workbook shows no ###; gnumeric reads the workbooks of the formula-like texts and of the
// longest statement.
TEST_F(Convert, OtherProgramsReadTheWorkbooksAsTheRegularCsvShowsThem) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  std::vector<fs::path> statements = {apptest::Fixtures() / "formula_texts.ofx"};
  const fs::path shared = fs::path(MORVANE_SHARED_TESTDATA) / "statements";
  if (fs::is_directory(shared / "ofx")) {
    for (const auto& e : fs::directory_iterator(shared / "ofx")) statements.push_back(e.path());
    statements.push_back(shared / "qif" / "file.qif");
  }
  // The sort starts after the first entry, since the batch below asks for s0_x.xlsx and s0_b.xls
  // by name and means the formula-like texts. The others are sorted because a folder is listed in
  // no fixed order.
  std::sort(statements.begin() + 1, statements.end());
  auto& encoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  // In a narrower encoding, characters replaced by "?" would make the CSV differ from the
  // workbooks and bring up a notice that the message check below refuses.
  encoding.SetItemIndex(encoding.IndexOf(u"UTF8"));
  const fs::path dir = root / "readers";
  fs::create_directories(dir);
  std::string list, conversions;
  int written = 0;
  for (const fs::path& statement : statements) {
    backend.ClearMessages();
    Browse({U(statement)});
    // The number in the base name goes up only for a statement that loads with rows, so written is
    // also the count of statements that the readers have to cover.
    if (ErrorBoxes() > 0 || Grid().RowCount() == 0) continue;
    const std::string base = "s" + std::to_string(written++);
    // The endings _x and _b keep the two workbooks of one statement apart once converted; both
    // would otherwise become the same .csv and .pdf.
    for (const auto& [target, file] :
         {std::pair{u"Regular CSV", base + ".CSV"}, std::pair{u"XLSX Excel", base + "_x.xlsx"},
          std::pair{u"XLS Excel", base + "_b.xls"}}) {
      SelectTarget(target);
      Save({U(dir / file)});
      ASSERT_TRUE(fs::exists(dir / file)) << statement << " " << file;
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{}) << statement;
    list += base + "\n";
    // LibreOffice's CSV as shown, and its print of each workbook.
    for (const auto& [book, extension] : {std::pair{base + "_x", ".xlsx"}, {base + "_b", ".xls"}}) {
      const std::string file = book + extension;
      // Two lines per workbook, each with source, target and export format divided by tabs.
      conversions += file + "\tlo/" + book +
                     ".csv\tcsv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true\n" + file +
                     "\tpdf/" + book + ".pdf\tpdf\n";
    }
  }
  // With nothing written, the checks below would have nothing to look at and could not fail.
  ASSERT_GT(written, 0);
  WriteBytes(dir / "list.txt", list);
  WriteBytes(dir / "conversions.txt", conversions);
  WriteBytes(dir / "expect.txt", "yyyy\"-\"mm\"-\"dd\n%Y-%m-%d\n1899-12-30\n");
  fs::copy_file(apptest::Fixtures() / "excel_targets_check.py", dir / "check.py");
  const std::string d = "'" + dir.string() + "'";
  // Each reader runs only if its command is found, and what it finds wrong is written as a BAD
  // line instead of ending the batch. The longest statement is taken from the largest CSV: if that
  // is s3.CSV, cutting the ending gives s3_x.xlsx and s3_b.xls. Should it be s0 itself, its two
  // files are read twice, so gnumeric still reports four.
  const std::string batch =
      "cd " + d + " && (if command -v soffice >/dev/null; then /usr/bin/python3 '" + MORVANE_FIXTURES +
      "/office/office_convert.py' conversions.txt >/dev/null 2>&1; fi; /usr/bin/python3 check.py 2>check.err;"
      // Printed by LibreOffice, no column shows ### (a column too narrow for its number or date).
      " if command -v soffice >/dev/null && command -v pdftotext >/dev/null; then"
      " for f in pdf/*.pdf; do if pdftotext -layout \"$f\" - | grep -q '###';"
      " then echo \"BAD ### $f\"; else echo \"shown $f\"; fi; done > pdf.txt; fi;"
      // gnumeric starts once per file: the statement of formula-like texts and the longest statement.
      " if command -v ssconvert >/dev/null; then big=$(ls -S s*.CSV | head -1); big=${big%.CSV};"
      " for f in s0_x.xlsx s0_b.xls ${big}_x.xlsx ${big}_b.xls; do"
      " if ssconvert -T Gnumeric_stf:stf_csv \"$f\" \"$f.g.csv\" >/dev/null 2>&1; then echo \"read $f\";"
      " else echo \"BAD ssconvert $f\"; fi; done > ss.txt; fi) >/dev/null 2>&1";
  // The steps are joined by semicolons, so a checker that breaks off does not show in this status.
  // Its traceback goes to check.err, which therefore has to be empty.
  ASSERT_EQ(std::system(batch.c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "check.err"), "");

  // ReadBytes gives an empty string for a file that is not there, so a reader that did not run
  // adds no lines.
  const std::string report =
      ReadBytes(dir / "report.txt") + ReadBytes(dir / "ss.txt") + ReadBytes(dir / "pdf.txt");
  std::istringstream lines(report);
  std::map<std::string, int> ran;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("BAD", 0), 0u) << line;
    std::istringstream words(line);
    std::string verb, reader;
    // The second word names the reader only after "ran"; after "read" and "shown" it is a file, so
    // those are counted under a fixed name.
    words >> verb >> reader;
    if (verb == "ran") ++ran[reader];
    if (verb == "read") ++ran["ssconvert"];
    if (verb == "shown") ++ran["pdf"];
  }
  // Every reader that is installed checked every workbook (gnumeric four).
  for (const auto& [reader, count] : ran) {
    // openpyxl and xlrd each read one of the two workbook kinds, hence one file per statement.
    // With five statements written, each of them has to report 5, gnumeric 4, and the others 10.
    const int expected = reader == "openpyxl" || reader == "xlrd" ? written
                         : reader == "ssconvert"                  ? 4
                                                                  : 2 * written;
    EXPECT_EQ(count, expected) << reader;
  }
  if (ran.empty()) GTEST_SKIP() << "neither openpyxl, xlrd, LibreOffice nor gnumeric is installed";
}

TEST_F(Convert, TheSharedStatementFilesConvertToRegularCsv) {
  const fs::path shared = fs::path(MORVANE_SHARED_TESTDATA) / "statements";
  if (!fs::is_directory(shared)) GTEST_SKIP() << "no shared statements";
  int converted = 0;
  for (const auto& entry : fs::recursive_directory_iterator(shared)) {
    if (!entry.is_regular_file()) continue;
    backend.ClearMessages();
    Browse({U(entry.path())});
    const fs::path out = root / (entry.path().stem().string() + ".CSV");
    if (Grid().RowCount() == 0) {
      // A statement without transactions leaves nothing to convert, and no name is asked for.
      const size_t dialogs = backend.Dialogs().size();
      backend.Click(*fm, u"btSave");
      EXPECT_EQ(backend.Dialogs().size(), dialogs) << entry.path();
      EXPECT_EQ(fm->StatusText(), kStatusNothingToConvert) << entry.path();
      continue;
    }
    Save({U(out)});
    EXPECT_EQ(ErrorBoxes(), 0) << entry.path();
    // Other messages are let through, because the default encoding may tell of characters it had
    // to replace.
    for (const auto& text : MessageTexts()) {
      EXPECT_NE(text, kMsgCannotSave) << entry.path();
    }
    const std::string bytes = ReadBytes(out);
    EXPECT_EQ(bytes.substr(0, sizeof kRegularHeader - 1), kRegularHeader) << entry.path();
    // One line per transaction shown.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), Grid().RowCount() + 1) << entry.path();
    ++converted;
  }
  // Fails if every statement took the branch without transactions and no file was compared.
  EXPECT_GT(converted, 0);
}

}  // namespace
