/*
 * Calls the CSV exporter directly, without the window, and checks the bytes it writes, the
 * messages it shows and the file it hands to the opener. The fixture supplies a headless backend
 * and a recording opener, so that all of this can be read back, and transactions are made in code
 * with known values. Format settings and the replacing mode are shared by the whole process, so
 * the tests that change them put them back. The last tests make saves fail and check that the
 * folder is left as it was.
 */
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/csv_helper.h"
#include "app/parsed_transaction_view.h"
#include "platform/desktop/opener.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "tests/app/app_test_support.h"

namespace {

using apptest::AppTest;
using apptest::ReadBytes;
using apptest::U;
namespace fs = std::filesystem;

// Every file under a folder.
int FileCount(const fs::path& dir) {
  int n = 0;
  // Folders are passed over, so the configuration folder made during set-up does not count and 0
  // means that no file was written.
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

class CsvExport : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TCSVHelper::FillCSVTargets();
    TParsedTransactionView::Header();
  }
  // Saves through the exporter entry and answers the file's bytes.
  std::string Save(int target, const TTransactionRefs& list, bool expectOk = true) {
    const std::u16string name = U(root / "out.CSV");
    EXPECT_EQ(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(target), list, name, false), expectOk);
    return ReadBytes(root / "out.CSV");
  }
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& m : backend.Messages()) texts.push_back(m.text);
    return texts;
  }

  // The order matters: the application refers to the backend and the scope to the opener, and
  // members are destroyed from the last to the first, so neither outlives what it refers to.
  ui::HeadlessBackend backend;
  ui::Application app{backend};
  desktop::RecordingOpener opener;
  desktop::ScopedOpener scopedOpener{opener};
};

TEST(CsvQuoting, FieldsAreQuotedForTheSeparatorWrittenQuotesBreaksAndLongDigitRuns) {
  struct Case {
    std::u16string in;
    char16_t separator;
    std::u16string out;
  };
  // Only the separator actually in use forces quotes: Smith, John is quoted between commas but not
  // between tabs. Twelve digits in a row are quoted and eleven are not, while 1234-5678-9012 also
  // has twelve but no run longer than four. Quotes inside a field are doubled.
  const Case cases[] = {
      {u"", u',', u""},
      {u"plain text", u',', u"plain text"},
      {u"Rent \"January\"", u',', u"\"Rent \"\"January\"\"\""},
      {u"Smith, John", u',', u"\"Smith, John\""},
      {u"Smith, John", u'\t', u"Smith, John"},
      {u"Table 4\tLunch", u'\t', u"\"Table 4\tLunch\""},
      {u"Table 4\tLunch", u',', u"Table 4\tLunch"},
      {u"two\nlines", u',', u"\"two\nlines\""},
      {u"carriage\rreturn", u',', u"\"carriage\rreturn\""},
      {u"123456789012", u',', u"\"123456789012\""},
      {u"12345678901", u',', u"12345678901"},
      {u"1234-5678-9012", u',', u"1234-5678-9012"},
      {u"a;b", u',', u"a;b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TCSVWriter::PrepareCSVValue(c.in, c.separator), c.out) << rtl::Utf16ToUtf8(c.in);
  }
}

TEST(CsvQuoting, TheLocaleListSeparatorDoesNotDecide) {
  rtl::TFormatSettings semicolon = rtl::TFormatSettings::Invariant();
  semicolon.ListSeparator = u';';
  rtl::FormatSettingsScope scope(semicolon);
  // No separator is passed, so the default applies. The comma still leads to quotes and the
  // semicolon does not, although the pinned culture lists with semicolons.
  EXPECT_EQ(TCSVWriter::PrepareCSVValue(u"Smith, John"), u"\"Smith, John\"");
  EXPECT_EQ(TCSVWriter::PrepareCSVValue(u"a;b"), u"a;b");
}

TEST(CsvQuoting, ReplacingModeRewritesInsteadOfQuoting) {
  TCSVWriter::ReplaceSpecialCharacters = true;
  // Quotes and commas turn into points, and the carriage return and line feed into one space each,
  // which gives two points and two spaces after hi. Where the point is itself the separator it
  // cannot stand in for anything, so a.b becomes a b.
  EXPECT_EQ(TCSVWriter::PrepareCSVValue(u"say \"hi\",\r\nnow"), u"say .hi..  now");
  EXPECT_EQ(TCSVWriter::PrepareCSVValue(u"a.b", u'.'), u"a b");
  // The switch is static and would otherwise stay on for the tests that follow in the same
  // process.
  TCSVWriter::ReplaceSpecialCharacters = false;
}

TEST_F(CsvExport, RegularHeaderIsTheColumnListUnquotedAndTheFileIsWindows1252) {
  TParsedTransaction* T = NewTransaction(0, 45);
  T->SetPayee(u"Caf\u00e9 \u20ac \u4e2d");
  const std::string bytes = Save(TCSVHelper::TargetRegularCSV, {T});
  const std::string header =
      "Row #,Date,Amount,Deposit,Withdrawal,Name,Memo,Doc #,Currency,Investment Action,Security ID,"
      "Security Name,Ticker,Price,Quantity of Shares,Commission,DEBIT/CREDIT,Unique Trans. ID,Bank ID,"
      "Account #,Account Type,Balance,Initiated,Settle Date,Trade Date\n";
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  // e-acute and the euro sign in the ANSI page; a character it lacks becomes '?', and the user is
  // told.
  EXPECT_NE(bytes.find("Caf\xE9 \x80 ?"), std::string::npos);
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{ReplacedCharactersNotice(1, rtl::kCpAnsi)});
}

TEST_F(CsvExport, TheChosenEncodingIsWrittenAndReplacedCharactersAreToldOnce) {
  struct Case {
    const char16_t* encoding;
    std::string payee;  // as written
    std::size_t replaced;
  };
  // The name has six characters outside ASCII. Western lacks the first and last letters of the
  // Polish word and both Japanese characters, which makes 4; Polish lacks only the Japanese pair,
  // 2; Hebrew lacks all six; Japanese lacks the three Polish letters and the accented e, 4. The
  // brace in the Japanese line is the second byte of a two-byte character.
  const Case cases[] = {
      {u"Western (ANSI)",
       "?\xF3"
       "d? ?? Caf\xE9",
       4},
      {u"UTF8",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE6\x97\xA5\xE6\x9C\xAC Caf\xC3\xA9",
       0},
      {u"Polish",
       "\xA3\xF3"
       "d\x9F ?? Caf\xE9",
       2},
      {u"Hebrew", "??d? ?? Caf?", 6},
      {u"Japanese", "??d? \x93\xFA\x96{ Caf?", 4},
  };
  TParsedTransaction* T = NewTransaction(0, 45);
  T->SetPayee(u"\u0141\u00F3d\u017A \u65E5\u672C Caf\u00E9");
  T->SetMemo(u"plain");
  const std::u16string name = U(root / "out.CSV");
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.encoding));
    backend.ClearMessages();
    const int codePage = OutputCodePage(c.encoding);
    ASSERT_TRUE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(TCSVHelper::TargetRegularCSV), {T}, name, true,
                                    codePage));
    const std::string bytes = ReadBytes(root / "out.CSV");
    // The commas and the memo after it pin the whole payee field, so a byte too many on either
    // side would be noticed.
    EXPECT_NE(bytes.find("," + c.payee + ",plain,"), std::string::npos) << bytes;
    // Only UTF8 starts with a byte-order mark.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBFRow #,", 0) == 0, codePage == rtl::kCpUtf8);
    if (c.replaced == 0) {
      EXPECT_TRUE(Messages().empty());
    } else {
      EXPECT_EQ(Messages(), std::vector<std::u16string>{ReplacedCharactersNotice(c.replaced, codePage)});
    }
  }
  // An encoding name that is not known falls back to the Western page.
  EXPECT_EQ(OutputCodePage(u"Something else"), rtl::kCpAnsi);
  EXPECT_EQ(ReplacedCharactersNotice(4, 1250),
            u"4 characters could not be written in the Polish encoding and were saved as \"?\". Choose UTF8 "
            u"under Encoding and save again to keep every character.");
  // Only the start of the text is compared, enough to see that one character takes the singular
  // and "was".
  EXPECT_EQ(ReplacedCharactersNotice(1, rtl::kCpAnsi).substr(0, 71),
            u"1 character could not be written in the Western (ANSI) encoding and was");
}

TEST_F(CsvExport, MintAmountsAreAbsoluteWithTheirDirection) {
  struct Case {
    double in, out;
    const char* amount;
    const char* type;
  };
  // Only money in makes a credit: with both sides zero the row is still a debit of 0.00.
  const Case cases[] = {{0, 25, "25.00", "debit"}, {0, 0, "0.00", "debit"}, {3.5, 0, "3.50", "credit"}};
  for (const Case& c : cases) {
    TParsedTransaction* T = NewTransaction(c.in, c.out);
    const TTextList row = TParsedTransactionView::MintRow(*T);
    EXPECT_EQ(row[3], U(std::string(c.amount)));
    EXPECT_EQ(row[4], U(std::string(c.type)));
  }
}

TEST_F(CsvExport, MintDescriptionFallsBackToMemoThenCategory) {
  TParsedTransaction* T = NewTransaction(0, 1);
  T->SetMemo(u"  memo text ");
  T->SetRawCategory(u"Food");
  // Without a payee the memo is taken, trimmed of its outer spaces. Once the memo is empty the
  // category serves as description too and still stands in its own column; a payee set at the end
  // displaces it.
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[1], u"memo text");
  T->SetMemo(u"");
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[1], u"Food");
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[2], u"Food");
  T->SetPayee(u" Shop ");
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[1], u"Shop");
}

TEST_F(CsvExport, PoshAndMintDatesUseTheSystemDateSeparatorAndAmountsAPoint) {
  rtl::FormatSettingsScope comma(apptest::CommaCulture());
  TParsedTransaction* T = NewTransaction(0, 1234.5);
  T->SetMemo(u"memo");
  // The date is 5 January 2024. POSH puts the day first and Mint the month without a leading zero,
  // both with the culture's point between the parts. The amount keeps a decimal point, since the
  // culture's comma would split the field.
  EXPECT_EQ(Save(TCSVHelper::TargetPOSH, {T}),
            "tran_date,tran_amount,description\n05.01.2024,-1234.50,memo\n");
  EXPECT_EQ(
      Save(TCSVHelper::TargetMint, {T}),
      "Date,Description,Original Description,Amount,Transaction Type,Category,Account Name,Labels,Notes\n"
      "1.05.2024,memo,memo,1234.50,debit,,,,memo\n");
  // The system's separator is back once the file is written.
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u',');
}

TEST_F(CsvExport, QuickBooksAndXeroLayouts) {
  TParsedTransaction* T = NewTransaction(10, 0);
  T->SetMemo(u"memo");
  T->SetReference2(u"ref2");
  T->SetPayee(u"Payee");
  T->SetCheckNum(u"1001");
  // This layout has no column for the reference, so it is joined to the memo with a space; Xero
  // writes the two in separate fields.
  EXPECT_EQ(Save(TCSVHelper::TargetQBOnline, {T}), "Date,Description,Amount\n01/05/2024,memo ref2,10.00\n");
  EXPECT_EQ(Save(TCSVHelper::TargetXero, {T}),
            "Date,Amount,Payee,Description,Reference,Check Number\n01/05/2024,10.00,Payee,memo,ref2,1001\n");
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{kMsgQBOnlineInstruction, kMsgXeroInstruction}));
}

TEST_F(CsvExport, AFailedWriteSaysSoAndLeavesTheSystemSeparator) {
  rtl::FormatSettingsScope comma(apptest::CommaCulture());
  TParsedTransaction* T = NewTransaction(0, 12.5);
  // The parent folder does not exist, so the file cannot be created.
  const std::u16string name = U(root / "no such folder" / "out.CSV");
  EXPECT_FALSE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(TCSVHelper::TargetXero), {T}, name, true));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgCannotSave});
  EXPECT_TRUE(opener.opened.empty());
  TParsedTransactionView::SetFormats(false);
  // The exporter writes amounts with a point while it saves. The comma in this value shows that
  // the culture's sign came back although the write failed.
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, 2), u"-12,50");
}

TEST_F(CsvExport, OpenAfterSaveOpensTheFileBeforeTheInstruction) {
  TParsedTransaction* T = NewTransaction(1, 0);
  const std::u16string name = U(root / "mint.CSV");
  EXPECT_TRUE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(TCSVHelper::TargetMint), {T}, name, true));
  EXPECT_EQ(opener.opened, std::vector<std::u16string>{name});
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgMintInstruction});
}

TEST_F(CsvExport, ClipboardGetsTabSeparatedTextAndNothingReachesTheDisk) {
  TParsedTransaction* T = NewTransaction(0, 2);
  T->SetMemo(u"Table 4\tLunch");
  T->SetPayee(u"Smith, John");
  EXPECT_TRUE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(TCSVHelper::TargetClipboard), {T}, u"", false));
  const std::u16string text = backend.ClipboardText();
  EXPECT_EQ(text.substr(0, 16), u"Row #\tDate\tAmoun");
  // With tabs as separator the comma in the payee needs no quotes, but the tab inside the memo
  // does, or the text would paste as two cells.
  EXPECT_NE(text.find(u"\tSmith, John\t\"Table 4\tLunch\"\t"), std::u16string::npos);
  EXPECT_EQ(text.back(), u'\n');
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(FileCount(root), 0);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgClipboardInstruction});
}

TEST_F(CsvExport, AClipboardThatRefusesTheTextIsReported) {
  backend.SetClipboardFails(true);
  // The list is empty, yet the copy is still attempted and its refusal has to come back both as
  // false and as a message.
  EXPECT_FALSE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(TCSVHelper::TargetClipboard), {}, u"", false));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgCannotCopy});
}

// Names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  // Takes in folders as well as files, so a leftover of either kind shows when two listings are
  // compared. They are sorted because a folder is walked in no fixed order.
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Run as root, file permissions are checked as an unprivileged user for the duration, so that a
// read-only folder refuses new files here too.
class UnprivilegedFileAccess {
 public:
  UnprivilegedFileAccess() {
    if (::geteuid() == 0) {
      ::setfsuid(65534);
      // setfsuid reports no error and always returns the previous id. The second call passes an
      // invalid id, which changes nothing, and so reads back whether the first one took effect.
      changed_ = ::setfsuid(static_cast<uid_t>(-1)) == 65534;
    }
  }
  ~UnprivilegedFileAccess() {
    // The id goes back to 0 only if it was changed, which happens only when the effective user is
    // root.
    if (changed_) ::setfsuid(0);
  }
  bool Works() const { return ::geteuid() != 0 || changed_; }

 private:
  bool changed_ = false;
};

TEST_F(CsvExport, AFailingWorkbookSaveSaysSoAndLeavesTheOldFileAndNoOtherFile) {
  TParsedTransaction* T = NewTransaction(0, 12.5);
  // A folder already bears the target's name, so the finished workbook cannot take its place
  // whatever the user's rights are.
  fs::create_directories(root / "taken.xlsx");
  fs::create_directories(root / "taken.xls");
  fs::create_directories(root / "ro");
  apptest::WriteBytes(root / "ro" / "old.xlsx", "old workbook");
  apptest::WriteBytes(root / "ro" / "old.xls", "old workbook");
  fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Taken after everything is laid out and before the first save, so that any difference at the
  // end is the work of a save.
  const std::vector<std::string> before = Listing(root);
  bool readOnlyChecked = false;
  struct Case {
    int target;
    fs::path file;
  };
  const Case cases[] = {
      {TCSVHelper::TargetXLSX, root / "taken.xlsx"},
      {TCSVHelper::TargetXLS, root / "taken.xls"},
      {TCSVHelper::TargetXLSX, root / "ro" / "old.xlsx"},
      {TCSVHelper::TargetXLS, root / "ro" / "old.xls"},
  };
  {
    UnprivilegedFileAccess unprivileged;
    readOnlyChecked = unprivileged.Works();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.string());
      // Root may write into a read-only folder, so without the change of user these saves would
      // succeed and the expected failure would not come.
      if (!readOnlyChecked && c.file.parent_path() == root / "ro") continue;
      backend.ClearMessages();
      EXPECT_FALSE(TCSVWriter::SaveCSV(static_cast<std::uint8_t>(c.target), {T}, U(c.file), true));
      EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgCannotSave});
    }
  }
  fs::permissions(root / "ro", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(root / "taken.xlsx"));
  EXPECT_EQ(ReadBytes(root / "ro" / "old.xlsx"), "old workbook");
  EXPECT_EQ(ReadBytes(root / "ro" / "old.xls"), "old workbook");
  EXPECT_EQ(Listing(root), before);
  EXPECT_TRUE(opener.opened.empty());
  // Comes last, so the two cases with a folder in the way have been checked even when the test is
  // reported as skipped.
  if (!readOnlyChecked) GTEST_SKIP() << "root without the right to check files as another user";
}

// A binary workbook holds 65,536 rows: the save refuses the 65,536th transaction with the message of
// the row limit (not that of an unwritable folder), and the file never appears.
TEST_F(CsvExport, MoreTransactionsThanAnXlsFileHoldsAreRefusedWithTheRowLimit) {
  // The same transaction listed 65,536 times, as only the count matters. The header takes one of
  // the 65,536 rows, which leaves room for 65,535.
  TTransactionRefs list(65536, NewTransaction(0, 1));
  const auto xls = static_cast<std::uint8_t>(TCSVHelper::TargetXLS);
  const fs::path file = root / "big.xls";
  EXPECT_FALSE(TCSVWriter::SaveCSV(xls, list, U(file), true));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kMsgXlsRowLimit});
  EXPECT_EQ(FileCount(root), 0);
  EXPECT_TRUE(opener.opened.empty());
  // The largest count that still fits gives an empty text, meaning no problem. The XLSX format
  // holds 1,048,576 rows, so a million transactions pass there.
  EXPECT_EQ(TCSVWriter::CapacityProblem(xls, 65535), u"");
  EXPECT_EQ(TCSVWriter::CapacityProblem(static_cast<std::uint8_t>(TCSVHelper::TargetXLSX), 1000000), u"");
}

}  // namespace
