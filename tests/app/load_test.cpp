/*
 * Tests that drive statement loading through the application window. Each test starts a window,
 * hands files to Browse or clicks the browse button, then reads back the grid, the source memo,
 * the status line and the message boxes. Files given to one Browse add their rows to one list,
 * while a later Browse replaces the list. Larger QIF statements are generated into the test's own
 * root folder, where a clock step and a paint hook control how the repaints fall during the load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_file.h"
#include "tests/app/window_test_support.h"

namespace {

using apptest::Answer;
using apptest::U;
using apptest::WindowTest;

class LoadRoad : public WindowTest {};

#if defined(__SANITIZE_ADDRESS__) || defined(MORVANE_ASAN_RUNTIME) || defined(__SANITIZE_THREAD__)
// One of the three macros is enough to set this; the memory measurement at the end of the split
// parts test is then skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// This process's resident set in kB.
long ResidentKb() {
  // The wanted line looks like "VmRSS:   12345 kB". The prefix is 6 characters long, and stol
  // skips the blanks before the number and stops at the unit after it.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  // Reached when the file cannot be opened, as on a system without /proc, or holds no such line.
  return -1;
}

TEST_F(LoadRoad, TwoFilesLoadInOrderAndTheSourcePageShowsTheSecond) {
  StartWindow();
  // The files are given against their numeric order on purpose: the rows of second.qfx must come
  // first, so the list follows the order of choosing.
  Browse({FixtureFile("second.qfx"), FixtureFile("first.ofx")});
  EXPECT_EQ(Grid().RowCount(), 4);
  EXPECT_EQ(GridColumn(u"Unique Trans. ID"),
            (std::vector<std::u16string>{u"C2002", u"C2001", u"F1001", u"F1002"}));
  EXPECT_EQ(Get<ui::Memo>(u"meSource").Lines(), rtl::LoadLinesFromFile(FixtureFile("first.ofx")));
  // The count is that of the last file alone: 2 here, although the grid holds 4 rows.
  EXPECT_EQ(fm->StatusText(), u"The file is loaded and 2 bank and credit card transactions are found.");
}

TEST_F(LoadRoad, TheGridNamesThePayeeWhereTheOutputNamesTheMappedPayee) {
  StartWindow();
  Browse({FixtureFile("first.ofx")});
  // The mapped payee belongs to the output only. The grid must go on showing the name from the
  // statement, while index 5 of the output row carries the mapped one.
  fm->Transactions()[0]->SetMappedPayee(u"Landlord");
  EXPECT_EQ(GridColumn(u"Name")[0], u"Smith, John");
  TParsedTransactionView::Header();
  const TTextList row = TParsedTransactionView::Row(*fm->Transactions()[0], true);
  ASSERT_EQ(row.size(), 25u);
  EXPECT_EQ(row[5], u"Landlord");
}

TEST_F(LoadRoad, LoadingAnotherFileFreesTheSplitPartsAndTheAccountsOfTheFirst) {
  // The records every registered account lists, as (account name, number of transactions).
  auto registered = [] {
    // Names and counts are copied into values, so a snapshot stays usable after the accounts it
    // describes are freed.
    std::vector<std::pair<std::u16string, int>> r;
    for (int i = 0; i < RegisteredAccountCount(); ++i)
      r.emplace_back(RegisteredAccount(i)->AccountName(), RegisteredAccount(i)->TransactionCount());
    return r;
  };
  // The baseline is compared with, not an empty list, so accounts registered before this test do
  // not disturb it.
  const auto before = registered();
  StartWindow();
  Browse({FixtureFile("splits.qif")});
  ASSERT_EQ(Grid().RowCount(), 3);
  auto withQif = before;
  // The accounts list 6 records against 3 rows in the grid: split parts are registered with their
  // account but get no row of their own.
  withQif.insert(withQif.end(), {{u"Checking", 4}, {u"Card", 2}});  // parents and their split parts
  EXPECT_EQ(registered(), withQif);

  Browse({FixtureFile("first.ofx")});
  ASSERT_EQ(Grid().RowCount(), 2);
  // Built from the baseline and not from withQif, so the check fails if Checking or Card is still
  // registered.
  auto withOfx = before;
  withOfx.emplace_back(fm->Transactions()[0]->Account()->AccountName(), 2);
  EXPECT_EQ(registered(), withOfx);

  // Closing the window leaves nothing of the loads behind either.
  CloseWindow();
  EXPECT_EQ(registered(), before);

  // What a large statement took goes back to the system once a small file replaces it. (The
  // sanitizers' allocator keeps freed memory by design, so only other builds can tell.)
  if (kSanitized) return;
  std::string qif = "!Type:Bank\n";
  // Each transaction of -3.00 brings two split parts, -1.00 and -2.00, so the load takes more
  // memory than its 100000 rows suggest.
  for (int i = 0; i < 100000; ++i)
    qif += "D01/05/2024\nT-3.00\nPPayee " + std::to_string(i) + "\nMMemo of transaction " +
           std::to_string(i) +
           "\nLHousehold\nSFood\n$-1.00\nEFood part\nSSupplies\n$-2.00\nESupplies part\n^\n";
  const auto large = root / "large.qif";
  apptest::WriteBytes(large, qif);
  qif = std::string();
  const long start = ResidentKb();
  StartWindow();
  Browse({U(large)});
  ASSERT_EQ(Grid().RowCount(), 100000);
  const long loaded = ResidentKb();
  Browse({FixtureFile("splits.qif")});
  ASSERT_EQ(Grid().RowCount(), 3);
  // The limit is 102400 kB, or 100 MB, above the level before the window was started. The figure
  // taken with the large file loaded only explains a failure.
  EXPECT_LT(ResidentKb() - start, 100 * 1024)
      << "start " << start << " kB, with the large file " << loaded << " kB";
}

TEST_F(LoadRoad, AFileWithoutTransactionsAfterOneWithKeepsTheRows) {
  StartWindow();
  Browse({FixtureFile("first.ofx"), FixtureFile("empty.ofx")});
  EXPECT_EQ(Grid().RowCount(), 2);
  EXPECT_EQ(fm->StatusText(), u"The file is loaded, but no bank or credit card transactions are found.");
  // The file name box follows the last file even when that file brought no rows.
  EXPECT_EQ(Get<ui::Edit>(u"edFileName").Text(), FixtureFile("empty.ofx"));
}

TEST_F(LoadRoad, ALatin1FileLoadsThroughTheAnsiRetry) {
  StartWindow();
  Browse({FixtureFile("latin1.qfx")});
  ASSERT_EQ(Grid().RowCount(), 2);
  EXPECT_EQ(GridColumn(u"Name")[0], u"Caf\u00e9 M\u00fcller");
  EXPECT_EQ(GridColumn(u"Memo")[0], u"Cr\u00e8me");
  const rtl::TStringVector source = Get<ui::Memo>(u"meSource").Lines().ToVector();
  // The memo must show the converted text too, as one whole line, and the retry must not raise a
  // message.
  EXPECT_NE(std::find(source.begin(), source.end(), u"<NAME>Caf\u00e9 M\u00fcller"), source.end());
  EXPECT_TRUE(backend.Messages().empty());
}

TEST_F(LoadRoad, CancellingTheOpenDialogKeepsEverything) {
  StartWindow();
  Browse({FixtureFile("first.ofx")});
  backend.QueueOpenAnswer(Answer::Cancel());
  backend.Click(*fm, u"btBrowse");
  EXPECT_EQ(Grid().RowCount(), 2);
  EXPECT_EQ(fm->Transactions().size(), 2u);
}

TEST_F(LoadRoad, AMissingFileIsReportedAndTheLoadGoesOn) {
  StartWindow();
  // The name is written with a plain e followed by a combining acute accent, and no such file is
  // created. The message must therefore speak of the accents.
  Browse({FixtureFile("first.ofx"), U(root / "Cafe\u0301 missing.ofx")});
  EXPECT_EQ(MessageTexts(),
            std::vector<std::u16string>{u"Please rename the file, so it does not have accented characters."});
  EXPECT_EQ(Grid().RowCount(), 2);
  // The rows of the first file stay, but the source memo is empty after the failed one.
  EXPECT_TRUE(Get<ui::Memo>(u"meSource").Lines().empty());
}

TEST_F(LoadRoad, ChangingTheOutputEncodingKeepsTheListAndItsChanges) {
  StartWindow();
  Browse({FixtureFile("second.qfx"), FixtureFile("first.ofx")});
  ASSERT_EQ(Grid().RowCount(), 4);
  backend.Click(*fm, u"btChangeAmountSign");
  const auto amounts = GridColumn(u"Amount");
  // Index 2 is the first row of first.ofx, after the two of second.qfx. Its amount was negative
  // before the click, so a reload of the statement would bring the minus sign back.
  ASSERT_EQ(amounts[2], u"1,234.50");

  auto& encoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  encoding.SetItemIndex(encoding.IndexOf(u"UTF8"));
  EXPECT_EQ(Grid().RowCount(), 4);
  EXPECT_EQ(GridColumn(u"Amount"), amounts);

  // The next Convert writes every row, signs as changed, in the chosen encoding.
  Get<ui::CheckBox>(u"ckOpenAfterSave").SetChecked(false);
  const auto out = root / "kept.CSV";
  backend.QueueSaveAnswer(Answer::Choose({U(out)}));
  backend.Click(*fm, u"btSave");
  const std::string bytes = apptest::ReadBytes(out);
  // These three bytes are the UTF-8 byte order mark, and rfind from position 0 accepts them only
  // at the start of the file.
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
  // Five line ends: the header and four rows.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5);
  // The file has no thousands separator, unlike the grid. With the old sign the text would be
  // ",-1234.50," and would not match.
  EXPECT_NE(bytes.find(",1234.50,"), std::string::npos);
  EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(LoadRoad, TheReadersResetRequestStepsTheQifDateFormatAndForgetsTheTransactions) {
  TfmMain& w = StartWindow();
  Browse({FixtureFile("first.ofx")});
  auto& cb = Get<ui::ComboBox>(u"cbQIFDateFormat");
  // The third step wraps round to 0, so repeated requests go through the formats in a ring.
  for (int expected : {1, 2, 0}) {
    w.ChangeDateFormat();
    EXPECT_EQ(cb.ItemIndex(), expected);
  }
  EXPECT_TRUE(w.Transactions().empty());
  EXPECT_EQ(Grid().RowCount(), 0);
}

// The reader runs beside the window, which shows its count: each count shown is one the reader had
// reached, and the window paints while the reader works (the reader waits for it every 500).
TEST_F(LoadRoad, WhileAFileLoadsTheWindowRepaintsWithTheReadersProgress) {
  std::string qif = "!Type:Bank\n";
  for (int i = 0; i < 2500; ++i) qif += "D01/05/2024\nT-1.00\nPPayee " + std::to_string(i) + "\n^\n";
  const auto file = root / "large.qif";
  apptest::WriteBytes(file, qif);
  auto& w = StartWindow<apptest::PacedReaderWindow>();
  // Each look at the clock takes 30 ms: a repaint is due at each look.
  backend.SetClockStep(0.03);
  backend.SetPaintHook([&] { w.NoteShown(backend.Paints().back().Label(u"laProgress")); });
  Browse({U(file)});
  backend.SetPaintHook(nullptr);
  ASSERT_EQ(Grid().RowCount(), 2500);
  EXPECT_FALSE(w.Stalled());
  std::vector<int> counts;
  const auto& paints = backend.Paints();
  ASSERT_FALSE(paints.empty());
  EXPECT_EQ(paints.front().Label(u"laProgress"), u"Loading file...");
  for (const auto& p : paints) {
    const std::u16string shown = p.Label(u"laProgress");
    // "Loading file... " is 16 characters long, so the size check keeps substr in range. The
    // suffix leaves out other progress texts, and "Loading file... 1500 transactions read" yields
    // 1500.
    if (shown.size() > 16 && shown.ends_with(u" transactions read"))
      counts.push_back(std::stoi(rtl::Utf16ToUtf8(shown.substr(16))));
  }
  ASSERT_GE(counts.size(), 4u);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  // The last 500 transactions may go by without a repaint, so 2000 is enough.
  EXPECT_GE(counts.back(), 2000);
  EXPECT_LE(counts.back(), 2500);
  EXPECT_EQ(fm->StatusText(), u"The file is loaded and 2500 bank and credit card transactions are found.");
}

// However quick the load, the status line shows the reader's count before the result.
TEST_F(LoadRoad, AQuickLoadShowsItsCountBeforeTheResult) {
  std::string qif = "!Type:Bank\n";
  // 40 transactions stay below the 500 at which the reader waits for the window, so that wait
  // cannot bring the count onto the screen here.
  for (int i = 0; i < 40; ++i) qif += "D01/05/2024\nT-1.00\nPPayee " + std::to_string(i) + "\n^\n";
  const auto file = root / "quick.qif";
  apptest::WriteBytes(file, qif);
  StartWindow();
  // The window's clock hardly moves: no repaint falls due while the file is read.
  backend.SetClockStep(1e-9);
  Browse({U(file)});
  std::vector<std::u16string> shown;
  for (const auto& p : backend.Paints()) shown.push_back(p.Label(u"laProgress"));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::u16string& t) {
    return t.starts_with(u"Loading file... ") && t.ends_with(u" transactions read") &&
           t != u"Loading file... 0 transactions read";
  }));
  EXPECT_EQ(fm->StatusText(), u"The file is loaded and 40 bank and credit card transactions are found.");
}

// A window whose reader fails after handing over the first transaction.
class FailingReaderWindow : public TfmMain {
 public:
  using TfmMain::TfmMain;
  // The base class takes the transaction in before the throw, so exactly one of the two in
  // first.ofx is kept. The error must then end in a single message box, with that row still shown.
  void AddTransactionCallback(TParsedTransaction* T) override {
    TfmMain::AddTransactionCallback(T);
    throw rtl::Exception(u"reader failed");
  }
};

TEST_F(LoadRoad, AfterAReaderErrorTheGridShowsWhatWasLoaded) {
  StartWindow<FailingReaderWindow>();
  Browse({FixtureFile("first.ofx")});
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Error);
  EXPECT_EQ(backend.Messages()[0].text, u"reader failed");
  EXPECT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(GridColumn(u"Unique Trans. ID"), std::vector<std::u16string>{u"F1001"});
}

}  // namespace
