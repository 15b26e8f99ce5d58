// The workbook interface's table operations: adding, finding, changing and removing worksheet
// tables, with the checks of their indexes and names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace {

using namespace tabulon;

// Checks adding, finding, changing and deleting worksheet tables, and what becomes of them when
// ranges are copied. CoreCode runs a call and gives its error code, or -1 if nothing was raised;
// exceptions of other types pass through. OneBasedTable builds the definitions handed to the
// workbook. Calls without a sheet argument, such as GetTable with an index, work on the active
// sheet, so tests switch sheets before using them, while names are looked up in the whole
// workbook.
std::int32_t CoreCode(const std::function<void()>& f, std::u16string* message = nullptr) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return -1;
}

std::shared_ptr<TTableDefinition> OneBasedTable(const std::u16string& name, std::int32_t top,
                                                std::int32_t left, std::int32_t bottom, std::int32_t right) {
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(top, left, bottom, right);
  d->HasHeaderRow = true;
  d->Style.Name = u"TableStyleMedium9";
  return d;
}

// Gives both sheets the header texts Item and Qty in A1 and B1, where the tables of the tests have
// their header row.
class TTableOps : public ::testing::Test {
 protected:
  void SetUp() override {
    xls.NewFile(2);
    for (std::int32_t sheet : {1, 2}) {
      xls.Set_ActiveSheet(sheet);
      xls.SetCellValue(1, 1, TCellValue(std::u16string(u"Item")), -1);
      xls.SetCellValue(1, 2, TCellValue(std::u16string(u"Qty")), -1);
    }
    // The loop leaves sheet 2 active, and the tests expect to start on sheet 1.
    xls.Set_ActiveSheet(1);
  }
  TXlsFile xls;
};

TEST_F(TTableOps, AddedTablesAreFoundByIndexNameAndCell) {
  xls.AddTable(*OneBasedTable(u"Orders", 1, 1, 5, 2));
  xls.Set_ActiveSheet(2);
  xls.AddTable(*OneBasedTable(u"orders", 1, 1, 3, 2));
  // The second name is taken ignoring case: the table gets a free one.
  EXPECT_EQ(xls.Get_TableCountInWorkbook(), 2);
  // Sheet 2 is active here, so its single table is counted, against two in the whole workbook.
  EXPECT_EQ(xls.Get_TableCountInSheet(), 1);
  const std::u16string second = xls.GetTableName(2, 1);
  EXPECT_NE(second, u"orders");
  EXPECT_TRUE(xls.HasTable(u"ORDERS"));
  EXPECT_TRUE(xls.HasTable(second));
  EXPECT_EQ(xls.GetTable(1)->Name, second);
  // Row 5, column 2 is the last cell of A1:B5, and row 6 below is the first one outside it.
  const std::shared_ptr<TTableDefinition> atCell = xls.GetTableAtCell(1, 5, 2);
  ASSERT_NE(atCell, nullptr);
  EXPECT_EQ(atCell->Name, u"Orders");
  EXPECT_EQ(atCell->Range, TXlsCellRange::Create(1, 1, 5, 2));
  EXPECT_EQ(xls.GetTableAtCell(1, 6, 2), nullptr);
  for (std::int32_t index : {0, 2}) EXPECT_EQ(CoreCode([&] { xls.GetTable(index); }), 5) << index;
  // Sheet 1 has one table, so asking for its second raises the same code as a bad index on the
  // active sheet.
  EXPECT_EQ(CoreCode([&] { xls.GetTableName(1, 2); }), 5);
}

TEST_F(TTableOps, SetTableChangesTheNamedTableOrRaisesForAnUnknownName) {
  xls.AddTable(*OneBasedTable(u"Orders", 1, 1, 5, 2));
  // The name differs in case only and serves to find the table. The range and style are replaced,
  // but the table stays "Orders".
  std::shared_ptr<TTableDefinition> changed = OneBasedTable(u"orders", 1, 1, 8, 2);
  changed->Style.Name = u"TableStyleLight1";
  xls.SetTable(*changed);
  const std::shared_ptr<TTableDefinition> now = xls.GetTable(1);
  EXPECT_EQ(now->Name, u"Orders");
  EXPECT_EQ(now->Range, TXlsCellRange::Create(1, 1, 8, 2));
  EXPECT_EQ(now->Style.Name, u"TableStyleLight1");
  std::u16string message;
  EXPECT_EQ(CoreCode([&] { xls.SetTable(*OneBasedTable(u"Missing", 1, 1, 5, 2)); }, &message), 16);
  // The message has to contain the name that was looked for, not just carry the code.
  EXPECT_NE(message.find(u"Missing"), std::u16string::npos);
}

TEST_F(TTableOps, DeletedTablesLeaveTheirSheetAndTheWorkbook) {
  xls.AddTable(*OneBasedTable(u"Orders", 1, 1, 5, 2));
  xls.Set_ActiveSheet(2);
  xls.AddTable(*OneBasedTable(u"Stock", 1, 1, 3, 2));
  // Sheet 2 is active while Orders is on sheet 1, so deletion by name must reach other sheets.
  xls.DeleteTable(u"orders");
  EXPECT_FALSE(xls.HasTable(u"Orders"));
  EXPECT_EQ(CoreCode([&] { xls.DeleteTable(u"Orders"); }), 16);
  xls.DeleteAllTablesInSheet();
  EXPECT_EQ(xls.Get_TableCountInWorkbook(), 0);
  // The name is free again.
  xls.AddTable(*OneBasedTable(u"Stock", 1, 1, 3, 2));
  // If the deleted table still held its name, the new one would have been given a different name,
  // as happens with duplicates.
  EXPECT_EQ(xls.GetTableName(2, 1), u"Stock");
}

// The active sheet's tables: name and range.
std::vector<std::pair<std::u16string, TXlsCellRange>> TablesOfSheet(TXlsFile& book) {
  std::vector<std::pair<std::u16string, TXlsCellRange>> tables;
  for (std::int32_t i = 1; i <= book.Get_TableCountInSheet(); ++i)
    tables.emplace_back(book.GetTable(i)->Name, book.GetTable(i)->Range);
  return tables;
}

TEST_F(TTableOps, CopiesWithinTheSheetThatShiftNothingBringTheTablesThatFit) {
  xls.AddTable(*OneBasedTable(u"Orders", 1, 1, 5, 2));
  // Two copies to the right of the table: each gets a table of its own.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 2), 1, 4, 2, TTbnInsertMode::NoneRight);
  // One onto the table's own rows: the table is there, so only the cells arrive.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 2), 3, 1, 1, TTbnInsertMode::NoneDown);
  const std::vector<std::pair<std::u16string, TXlsCellRange>> tables = TablesOfSheet(xls);
  // The source is two columns wide, so the two copies starting at column 4 cover D1:E5 and F1:G5,
  // each with a free name.
  const std::vector<std::pair<std::u16string, TXlsCellRange>> expected = {
      {u"Orders", TXlsCellRange::Create(1, 1, 5, 2)},
      {u"Orders2", TXlsCellRange::Create(1, 4, 5, 5)},
      {u"Orders3", TXlsCellRange::Create(1, 6, 5, 7)}};
  EXPECT_EQ(tables, expected);
  // The last copy put source row 1 on row 3, so B3 now holds the header text although no table
  // came with it.
  EXPECT_EQ(xls.GetCellValue(3, 2).AsPlainString(), u"Qty");
}

// Orders A1:B5 copied with a shift while a table below it, "Big" (7 to 20), spans the rows where
// the copy goes: the inserted cells grow Big, and a copy of Orders that would land on it is left
// out, as where nothing shifts; the cells arrive all the same.
TEST_F(TTableOps, ShiftingCopiesLeaveOutATableCopyThatWouldLandOnATableGrownOverItsCells) {
  struct TCase {
    const char* Name;
    TTbnInsertMode Mode;
    std::int32_t Col;
    std::int32_t BigLeft;
    bool Copied;
  };
  // Five rows go in at row 8, and the copied table would cover rows 8 to 12 and two columns from
  // Col. In the first case that is A:B beside Big in C:D, so it fits. In the third it is B:C,
  // which meets Big in column C.
  const TCase cases[] = {
      {"whole rows beside Big", TTbnInsertMode::ShiftRowDown, 1, 3, true},
      {"whole rows onto Big", TTbnInsertMode::ShiftRowDown, 1, 1, false},
      {"whole rows off the line's start onto Big", TTbnInsertMode::ShiftRowDown, 2, 3, false},
      {"cells down onto Big", TTbnInsertMode::ShiftRangeDown, 3, 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile book;
    book.NewFile(1);
    const char16_t* headers[] = {u"Item", u"Qty"};
    for (std::int32_t col = 0; col < 2; ++col) {
      book.SetCellValue(1, col + 1, TCellValue(std::u16string(headers[col])), -1);
      // Big has its headers in row 7, above the insertion at row 8, so they stay put while the
      // rows under them move.
      book.SetCellValue(7, c.BigLeft + col, TCellValue(u"Big" + std::u16string(headers[col])), -1);
    }
    book.AddTable(*OneBasedTable(u"Orders", 1, 1, 5, 2));
    book.AddTable(*OneBasedTable(u"Big", 7, c.BigLeft, 20, c.BigLeft + 1));
    book.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 2), 8, c.Col, 1, c.Mode);
    // Big starts above the insertion and ends below it, so it keeps row 7 and its end moves from
    // 20 to 20 + 5 = 25 in each case.
    std::vector<std::pair<std::u16string, TXlsCellRange>> expected = {
        {u"Orders", TXlsCellRange::Create(1, 1, 5, 2)},
        {u"Big", TXlsCellRange::Create(7, c.BigLeft, 25, c.BigLeft + 1)}};
    if (c.Copied) expected.emplace_back(u"Orders2", TXlsCellRange::Create(8, c.Col, 12, c.Col + 1));
    EXPECT_EQ(TablesOfSheet(book), expected);
    // The first copied cell must hold Item even in the cases where no table was copied.
    EXPECT_EQ(book.GetCellValue(8, c.Col).AsPlainString(), u"Item");
    std::unique_ptr<TXlsFile> reopened;
    EXPECT_EQ(apitest::MessageOf([&] { reopened = apitest::SavedAndReopened(book, TFileFormats::Xlsx); }),
              "");
    // If saving or reopening raised an error, the check above has already failed and the pointer
    // is still null, so it is tested before use.
    if (reopened != nullptr) EXPECT_EQ(TablesOfSheet(*reopened), expected);
  }
}

}  // namespace
