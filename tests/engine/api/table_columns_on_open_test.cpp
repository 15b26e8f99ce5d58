// A table part whose columns do not match its range's width (none, too few, too many), as other
// writers leave them, opens as a table of one column for each column of its range, reported once;
// every range edit beside it and through it is then made as for any other table, and saves clean.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/core/warning_listener.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using apitest::Cells1;

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

// The table T over J2:K4 of the only sheet, headers H and G, saved with the part's columns edited.
apitest::Bytes TablePackage(const std::function<void(std::string&)>& columns) {
  TXlsFile x(true);
  x.NewFile(1);
  x.SetCellValue(2, 10, TCellValue(std::u16string(u"H")), -1);
  x.SetCellValue(2, 11, TCellValue(std::u16string(u"G")), -1);
  for (int r = 3; r <= 4; ++r)
    for (int c = 10; c <= 11; ++c) x.SetCellValue(r, c, r * 100.0 + c, -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"T";
  d->Range = Cells1(2, 10, 4, 11);
  d->HasHeaderRow = true;
  x.AddTable(*d);
  return apitest::PackageWithPartsChanged(apitest::SaveToBytes(x, TFileFormats::Xlsx),
                                          [&](const std::u16string& name, std::string& text) {
                                            if (name == u"xl/tables/table1.xml") columns(text);
                                          });
}

struct TPartCase {
  const char* Name;
  std::function<void(std::string&)> Columns;
  // The columns the part lists.
  int Listed;
};

const std::vector<TPartCase>& PartCases() {
  static const std::vector<TPartCase> cases = {
      {"no column: each column element misspelt",
       [](std::string& t) {
         t = std::regex_replace(t, std::regex("<tableColumn "), "<tableColum ");
         t = std::regex_replace(t, std::regex("</tableColumn>"), "</tableColum>");
       },
       0},
      {"one column too few",
       [](std::string& t) {
         t = std::regex_replace(
             t, std::regex("<tableColumn id=\"2\"[^>]*/>|<tableColumn id=\"2\".*?</tableColumn>"), "");
       },
       1},
      {"one column too many",
       [](std::string& t) { t.insert(t.find("</tableColumns>"), "<tableColumn id=\"3\" name=\"Extra\"/>"); },
       3},
  };
  return cases;
}

// What an open reports, as "fitted <table> <range> <listed> <width>" for a table read with one
// column per column of its range; anything else by its message.
class TReports {
 public:
  std::vector<std::string> Seen;
  std::vector<std::string> Messages;

 private:
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& e) {
    Messages.push_back(U8(e.Message()));
    if (e.ErrorKind() != TabulonError::XlsxTableColumnsFitted) {
      Seen.push_back("other: " + U8(e.Message()));
      return;
    }
    const auto& f = static_cast<const TXlsxTableColumnsFittedError&>(e);
    Seen.push_back("fitted " + U8(f.TableName) + " " + U8(f.Range) + " " + std::to_string(f.Listed) + " " +
                   std::to_string(f.Width));
  }};
};

std::unique_ptr<TXlsFile> Opened(const apitest::Bytes& package) {
  auto x = std::make_unique<TXlsFile>(true);
  auto in = apitest::MemoryStream(package);
  x->Open(*in);
  return x;
}

// The table as "<range> <column names>".
std::string TableOf(TXlsFile& x) {
  x.Set_ActiveSheet(1);
  if (x.Get_TableCountInSheet() != 1) return "tables: " + std::to_string(x.Get_TableCountInSheet());
  const std::shared_ptr<TTableDefinition> t = x.GetTable(1);
  std::string text = apitest::Ref(t->Range);
  for (int i = 0; i < t->ColumnCount(); ++i) text += " " + U8(t->ColumnFromPos(i).Name);
  return text;
}

TEST(TableColumnsOnOpen, APartWhoseColumnsMissItsRangeOpensWithAColumnForEachColumnReportedOnce) {
  for (const TPartCase& c : PartCases()) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TXlsFile> x;
    {
      TReports reports;
      x = Opened(TablePackage(c.Columns));
      EXPECT_EQ(reports.Seen, std::vector<std::string>{"fitted T J2:K4 " + std::to_string(c.Listed) + " 2"});
      if (c.Listed == 0) {
        EXPECT_EQ(reports.Messages, std::vector<std::string>{
                                        "The table \"T\" at J2:K4 on the sheet \"Sheet1\" is read with one "
                                        "column for each column of its range (2); its part lists 0."});
      }
    }
    EXPECT_EQ(TableOf(*x), "J2:K4 H G");
    const apitest::Bytes saved = apitest::SaveToBytes(*x, TFileFormats::Xlsx);
    EXPECT_NE(apitest::PartText(saved, u"xl/tables/table1.xml").find("<tableColumns count=\"2\">"),
              std::string::npos);
    TReports reports;
    std::unique_ptr<TXlsFile> back = Opened(saved);
    EXPECT_EQ(reports.Seen, std::vector<std::string>{});
    EXPECT_EQ(TableOf(*back), "J2:K4 H G");
  }
}

// Whole columns deleted and inserted beside the table and through it: each edit is made, the table
// keeps one column per column of its range, and its save reads back as it stands.
TEST(TableColumnsOnOpen, ColumnsDeletedAndInsertedBesideAndThroughItAreMade) {
  const TTbnInsertMode columns = TTbnInsertMode::ShiftColRight;
  struct TEditCase {
    const char* Name;
    std::function<void(TXlsFile&)> Do;
    const char* Table;
  };
  const TEditCase edits[] = {
      {"column F deleted", [&](TXlsFile& x) { x.DeleteRange(Cells1(1, 6, 1, 6), columns); }, "I2:J4 H G"},
      {"a column inserted at F",
       [&](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 6, 1, 6), 1, 6, 1, columns, kCopyModeNoContents); },
       "K2:L4 H G"},
      {"a column inserted at K, through it",
       [&](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(1, 11, 1, 11), 1, 11, 1, columns, kCopyModeNoContents);
       },
       "J2:L4 H Column3 G"},
      {"column K deleted, through it", [&](TXlsFile& x) { x.DeleteRange(Cells1(1, 11, 1, 11), columns); },
       "J2:J4 H"},
  };
  for (const TPartCase& c : PartCases()) {
    SCOPED_TRACE(c.Name);
    const apitest::Bytes package = TablePackage(c.Columns);
    for (const TEditCase& e : edits) {
      SCOPED_TRACE(e.Name);
      std::unique_ptr<TXlsFile> x = Opened(package);
      ASSERT_EQ(apitest::Outcome([&] { e.Do(*x); }, true), "made");
      EXPECT_EQ(TableOf(*x), e.Table);
      TReports reports;
      std::unique_ptr<TXlsFile> back = Opened(apitest::SaveToBytes(*x, TFileFormats::Xlsx));
      EXPECT_EQ(reports.Seen, std::vector<std::string>{});
      EXPECT_EQ(TableOf(*back), e.Table);
    }
  }
}

}  // namespace
}  // namespace tabulon
