// The hidden "Convert Excel with IIF layout to IIF format..." command: the spreadsheet's first
// sheet saved beside it as TAB-separated Windows-1252 text, cells as shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop_helpers.h"
#include "app/excel_export.h"
#include "engine/api/xls_file.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/date_time.h"
#include "tests/app/window_test_support.h"

namespace {

using apptest::Answer;
using apptest::ReadBytes;
using apptest::U;
using apptest::WindowTest;
using apptest::WriteBytes;
namespace fs = std::filesystem;

// What the IIF file of the spreadsheet below holds: the first sheet only, every row as wide as the
// used columns, the number and the date as their formats show them.
const char kIIF[] =
    "!TRNS\tTRNSTYPE\tDATE\tACCNT\tAMOUNT\tMEMO\n"
    "TRNS\tCHECK\t1/31/2024\tChecking\t-1234.50\tCaf\xE9\n"
    "ENDTRNS\t\t\t\t\t\n";

// A spreadsheet laid out as IIF, saved with its second sheet active.
void WriteIIFLayout(const fs::path& file) {
  tabulon::TXlsFile xls;
  tabulon::TExcelFile& book = xls;
  book.NewFile(2);
  // Cells are written to the active sheet, and sheets count from 1, so this must come before the
  // IIF cells are stored.
  book.Set_ActiveSheet(1);
  // The default format serves as a template: only its pattern changes between the two AddFormat
  // calls, and each call returns the index that the cells refer to.
  tabulon::TTbnFormat f = book.GetFormat(0);
  f.Format = u"0.00";
  const int amount = book.AddFormat(f);
  f.Format = u"m/d/yyyy";
  const int date = book.AddFormat(f);
  const char16_t* header[] = {u"!TRNS", u"TRNSTYPE", u"DATE", u"ACCNT", u"AMOUNT", u"MEMO"};
  // Columns count from 1, hence c + 1; the cells passed -1 use none of the formats added above.
  for (int c = 0; c < 6; ++c) book.SetCellValue(1, c + 1, std::u16string(header[c]), -1);
  book.SetCellValue(2, 1, u"TRNS", -1);
  book.SetCellValue(2, 2, u"CHECK", -1);
  // Stored as a day number, so the 1/31/2024 expected in the IIF can only come from applying the
  // m/d/yyyy format.
  book.SetCellValue(2, 3, rtl::EncodeDate(2024, 1, 31), date);
  book.SetCellValue(2, 4, u"Checking", -1);
  book.SetCellValue(2, 5, -1234.5, amount);
  // In Windows-1252 this accented letter is the single byte E9, which shows that the output is not
  // UTF-8.
  book.SetCellValue(2, 6, u"Caf\u00e9", -1);
  // Just one cell is filled, yet the expected line carries five tabs, since rows are padded to the
  // six used columns.
  book.SetCellValue(3, 1, u"ENDTRNS", -1);
  // Leaving the second sheet active at saving shows that the conversion takes the first sheet, not
  // the active one.
  book.Set_ActiveSheet(2);
  book.SetCellValue(1, 1, u"not this sheet", -1);
  book.Save(U(file));
}

class ExcelToIIF : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartWindow();
  }
  // Runs the menu command on a spreadsheet. The dialog's answer is queued before the click because
  // the command asks for the file while the click is being handled.
  void Run(const fs::path& spreadsheet) {
    backend.QueueOpenAnswer(Answer::Choose({U(spreadsheet)}));
    backend.Click(*fm, u"miExcelToIIF");
  }
};

TEST_F(ExcelToIIF, BothSpreadsheetKindsGiveTheirIIFBesideThem) {
  // Separate folders are needed because both names lead to book.IIF; side by side, the second run
  // would meet the first one's output and ask about overwriting.
  for (const char* name : {"a/book.xlsx", "b/book.xls"}) {
    SCOPED_TRACE(name);
    const fs::path spreadsheet = root / name;
    fs::create_directories(spreadsheet.parent_path());
    WriteIIFLayout(spreadsheet);
    // Dropping the messages of the previous round lets the exact comparison below cover this run
    // alone.
    backend.ClearMessages();
    Run(spreadsheet);
    const fs::path iif = spreadsheet.parent_path() / "book.IIF";
    EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{U(iif) + u" is created."});
    EXPECT_EQ(ReadBytes(iif), kIIF);
  }
}

TEST_F(ExcelToIIF, AnExistingIIFIsReplacedOnlyWhenTheUserSaysYes) {
  const fs::path spreadsheet = root / "book.xls";
  const fs::path iif = root / "book.IIF";
  WriteIIFLayout(spreadsheet);
  WriteBytes(iif, "old");
  backend.QueueQuestionAnswer(ui::ModalResult::No);
  Run(spreadsheet);
  // After No the question is the only message: no success text follows, and the old bytes stay.
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].kind, ui::MsgKind::Question);
  EXPECT_EQ(backend.Messages()[0].text, u"File " + U(iif) + u" exists. Overwrite?");
  EXPECT_EQ(ReadBytes(iif), "old");

  backend.ClearMessages();
  backend.QueueQuestionAnswer(ui::ModalResult::Yes);
  Run(spreadsheet);
  EXPECT_EQ(MessageTexts().back(), U(iif) + u" is created.");
  EXPECT_EQ(ReadBytes(iif), kIIF);
}

TEST_F(ExcelToIIF, AFileTheEngineCannotOpenGivesTheLongMessageAndWritesNothing) {
  const fs::path spreadsheet = root / "broken.xlsx";
  // The bytes begin with the ZIP signature that xlsx files carry, but no archive follows, so the
  // failure comes from the content and not from the extension.
  WriteBytes(spreadsheet, "PK\x03\x04 not a workbook");
  Run(spreadsheet);
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{kMsgCannotOpenExcel});
  EXPECT_EQ(ErrorBoxes(), 0);
  EXPECT_FALSE(fs::exists(root / "broken.IIF"));
}

TEST_F(ExcelToIIF, TheOpenDialogStartsWhereTheStatementIsOrInDownloads) {
  fs::create_directories(root / "statements");
  const std::u16string downloads = GetDownloadsFolder();
  struct Case {
    std::u16string initialDir, typed, shownDir, shownName;
  };
  // Each row gives the dialog's folder, the typed statement path, and the folder and name the
  // dialog must show. In the first row the spaces around the path are trimmed and its existing
  // folder is used. In the second, the folder "gone" was never created, so Downloads is shown, but
  // the name bank.xlsx is still offered.
  const Case cases[] = {
      // Without a folder yet: the statement's folder when it exists, else Downloads.
      {u"", u"  " + U(root / "statements" / "bank.xlsx") + u" ", U(root / "statements"), u"bank.xlsx"},
      {u"", U(root / "gone" / "bank.xlsx"), downloads, u"bank.xlsx"},
      {u"", u"", downloads, u""},
      // A folder the dialog already has stays.
      {U(root), U(root / "statements" / "other.xls"), U(root), u"other.xls"},
      {U(root), u"", U(root), u""},
  };
  auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.initialDir + u" | " + c.typed));
    // The same dialog object serves every row, so its folder and name are reset to keep one case
    // from leaking into the next.
    open.InitialDir = c.initialDir;
    open.FileName.clear();
    Get<ui::Edit>(u"edFileName").SetText(c.typed);
    // Cancelling still records what the dialog showed but converts nothing, which is why no
    // message may have appeared by the end.
    backend.QueueOpenAnswer(Answer::Cancel());
    backend.Click(*fm, u"miExcelToIIF");
    const auto& d = backend.Dialogs().back();
    EXPECT_EQ(d.initialDir, c.shownDir);
    EXPECT_EQ(d.fileName, c.shownName);
  }
  EXPECT_TRUE(backend.Messages().empty());
}

}  // namespace
