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

class ExcelToIIF : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartWindow();
  }
  void Run(const fs::path& spreadsheet) {
    backend.QueueOpenAnswer(Answer::Choose({U(spreadsheet)}));
    backend.Click(*fm, u"miExcelToIIF");
  }
};

TEST_F(ExcelToIIF, TheOpenDialogStartsWhereTheStatementIsOrInDownloads) {
  fs::create_directories(root / "statements");
  const std::u16string downloads = GetDownloadsFolder();
  struct Case {
    std::u16string initialDir, typed, shownDir, shownName;
  };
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
    open.InitialDir = c.initialDir;
    open.FileName.clear();
    Get<ui::Edit>(u"edFileName").SetText(c.typed);
    backend.QueueOpenAnswer(Answer::Cancel());
    backend.Click(*fm, u"miExcelToIIF");
    const auto& d = backend.Dialogs().back();
    EXPECT_EQ(d.initialDir, c.shownDir);
    EXPECT_EQ(d.fileName, c.shownName);
  }
  EXPECT_TRUE(backend.Messages().empty());
}

}  // namespace
