// Table snapshots for structured references: column lookups by position, id and name, with and
// without the header cells of a workbook, and equality.
#include "engine/core/table_definition.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// A table on C5:E9 of sheet 2 with columns Date (id 1), Amount (id 4) and Memo (id 2).
std::shared_ptr<TTableDefinition> SampleTable() {
  std::shared_ptr<TTableDefinition> t = TTableDefinition_Create();
  t->Name = u"Payments";
  // The order is top, left, bottom, right.
  t->Range = TXlsCellRange::Create(5, 3, 9, 5);
  t->HasHeaderRow = true;
  t->AddColumn(TTableColumnDefinition::Create(u"Date", 1));
  // Ids deliberately differ from positions: position 1 has id 4 and position 2 has id 2, so a
  // lookup that mixes them up gives a wrong column.
  t->AddColumn(TTableColumnDefinition::Create(u"Amount", 4));
  t->AddColumn(TTableColumnDefinition::Create(u"Memo", 2));
  return t;
}

// Header cells as the sheet shows them now: the second column was renamed.
class THeaderBook : public testing::TFakeExcelFile {
 public:
  std::map<std::int32_t, std::u16string> headers{{3, u"Date"}, {4, u"Value"}, {5, u"Memo"}, {6, u"Outside"}};
  // Records the sheet of each cell read, which lets a test check both the sheet passed on and the
  // number of reads.
  std::vector<std::int32_t> readSheets;
  TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    readSheets.push_back(sheet);
    // Headers must be read from the first row of the table's range.
    EXPECT_EQ(row, 5);
    return TRichString(headers[col]);
  }
};

// Positions count from zero, so with three columns 3 is the first invalid one.
TEST(TableDefinition, ColumnFromPos) {
  const auto t = SampleTable();
  EXPECT_EQ(U8(t->ColumnFromPos(2).Name), "Memo");
  for (std::int32_t bad : {3, -1}) {
    try {
      t->ColumnFromPos(bad);
      ADD_FAILURE() << bad;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(U8(e.Message()), "Invalid value for parameter \"columnPosition\": " + std::to_string(bad) +
                                     " is not on the range 0 - 2");
    }
  }
}

TEST(TableDefinition, ColumnsByIdAndName) {
  const auto t = SampleTable();
  THeaderBook book;
  EXPECT_EQ(t->ColumnFromId(4, nullptr, 2), TTableColumnDefinition::Create(u"Amount", 4));
  // The id is matched against the stored columns, then the name is replaced by the header cell's
  // text, here from grid column 3 + 1 = 4.
  EXPECT_EQ(t->ColumnFromId(4, &book, 2), TTableColumnDefinition::Create(u"Value", 4));
  // One entry means that only the matched column's header was read.
  EXPECT_EQ(book.readSheets, std::vector<std::int32_t>{2});
  // An unknown id does not raise; it gives a column with an empty name and id -1.
  EXPECT_EQ(t->ColumnFromId(9, &book, 2), TTableColumnDefinition::Create(u"", -1));
  // Id 2 is at position 2, and the table starts at grid column 3, hence 5.
  EXPECT_EQ(t->ColumnInGridFromId(2), 5);
  EXPECT_EQ(t->ColumnInGridFromId(9), -1);

  // Names match regardless of case, against stored names and header cells alike.
  EXPECT_EQ(t->ColumnFromName(u"amount", nullptr, 2), TTableColumnDefinition::Create(u"Amount", 4));
  EXPECT_EQ(t->ColumnFromName(u"VALUE", &book, 2), TTableColumnDefinition::Create(u"Value", 4));
  // With the workbook only the header cells count, and only those of the table's columns.
  EXPECT_EQ(t->ColumnFromName(u"Amount", &book, 2), TTableColumnDefinition::Create(u"", -1));
  // Column 6 has this header but lies just right of the range, which ends at column 5.
  EXPECT_EQ(t->ColumnFromName(u"Outside", &book, 2), TTableColumnDefinition::Create(u"", -1));

  // Without a header row there are no cells to consult, so the stored names apply even when a
  // workbook is given.
  t->HasHeaderRow = false;
  EXPECT_EQ(t->ColumnFromId(4, &book, 2), TTableColumnDefinition::Create(u"Amount", 4));
  EXPECT_EQ(t->ColumnFromName(u"Amount", &book, 2), TTableColumnDefinition::Create(u"Amount", 4));
}

TEST(TableDefinition, RepeatedIdsAndClear) {
  const auto t = SampleTable();
  t->AddColumn(TTableColumnDefinition::Create(u"Again", 4));
  // The last column with a repeated id wins: position 3 gives 3 + 3 = 6, where the first match
  // would give 4.
  EXPECT_EQ(t->ColumnInGridFromId(4), 6);
  t->ClearColumns();
  EXPECT_EQ(t->ColumnCount(), 0);
  EXPECT_EQ(t->ColumnFromId(1, nullptr, 2), TTableColumnDefinition::Create(u"", -1));
  EXPECT_EQ(t->ColumnInGridFromId(1), -1);
}

TEST(TableDefinition, EqualityAndHash) {
  const auto a = SampleTable();
  const auto b = SampleTable();
  EXPECT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());

  // Same name, range and columns as the sample, with only the column order changed, so order must
  // count in both equality and hash.
  const auto swapped = TTableDefinition_Create();
  swapped->Name = a->Name;
  swapped->Range = a->Range;
  swapped->HasHeaderRow = true;
  swapped->AddColumn(TTableColumnDefinition::Create(u"Amount", 4));
  swapped->AddColumn(TTableColumnDefinition::Create(u"Date", 1));
  swapped->AddColumn(TTableColumnDefinition::Create(u"Memo", 2));
  EXPECT_FALSE(a->Equals(swapped.get()));
  EXPECT_NE(a->GetHashCode(), swapped->GetHashCode());

  // From here the two tables differ in a single style flag, which is enough to make them unequal.
  b->Style.ShowRowStripes = true;
  EXPECT_FALSE(a->Equals(b.get()));
  EXPECT_NE(a->Style.GetHashCode(), b->Style.GetHashCode());
  EXPECT_FALSE(a->Equals(nullptr));
}

}  // namespace
}  // namespace tabulon
