// A sheet's tables and the workbook's registry: unique names, copies, and tables following the
// cells when rows and columns come and go.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/auto_filter.h"
#include "engine/records/future_storage.h"
#include "tests/engine/tables/table_test_support.h"

namespace tabletest {
namespace {

// Name and id are set before the table is filed, because filing may rename it; a test reads the
// final name from the returned reference. That reference stays good while the vector grows, since
// the vector moves the pointers and not the tables.
TXlsxTable& Filed(TXlsxTableCache& cache, std::vector<std::unique_ptr<TXlsxTable>>& owner,
                  const std::u16string& name, std::int32_t id = 0) {
  owner.push_back(std::make_unique<TXlsxTable>());
  owner.back()->DisplayName = name;
  owner.back()->Id = id;
  cache.Add(*owner.back());
  return *owner.back();
}

// Each case starts with an empty cache, files the listed names in order and then the added one.
// With Table1 to Table3 filed, another Table1 has its number replaced by the first one past the
// run and becomes Table4.
TEST(TableCacheTest, FilingKeepsNamesUniqueIgnoringCase) {
  struct TCase {
    // These names go through the same filing as the added one, so within a case they must differ
    // in more than case, or the setup itself would be renamed.
    std::vector<std::u16string> Filed;
    std::u16string Added;
    // The new name keeps the letters of the added name, not those of the filed one: SALES after
    // Sales gives SALES2.
    std::u16string Expected;
  };
  const std::vector<TCase> cases = {
      {{u"Table1"}, u"Table1", u"Table2"},
      {{u"Table1", u"Table2", u"Table3"}, u"Table1", u"Table4"},
      {{u"Sales"}, u"Sales", u"Sales2"},
      {{u"Sales"}, u"SALES", u"SALES2"},
      {{u"Table1"}, u"Other", u"Other"},
      // Names the neighbour scan alone would hand out again.
      {{u"Table1", u"Table2"}, u"table1", u"table3"},
      {{u"Table1", u"Table1a", u"Table2"}, u"Table1", u"Table3"},
      {{u"Table", u"Table1", u"Table12"}, u"Table1", u"Table13"},
      {{u"Sales", u"Sales2"}, u"Sales", u"Sales3"},
      // A number that would make a cell reference (A1 or R1C1) follows a "_".
      {{u"Tax"}, u"Tax", u"Tax_2"},
      {{u"Tax", u"Tax_2"}, u"tax", u"tax_3"},
      {{u"R1C"}, u"R1C", u"R1C_2"},
      {{u"XFD1"}, u"XFD1", u"XFD_2"},
      {{u"XFE1"}, u"XFE1", u"XFE2"},
      // The case of every letter is ignored, past ASCII too: capital and small sharp s, final sigma.
      {{u"Umsätze"}, u"UMSÄTZE", u"UMSÄTZE2"},
      {{u"Straße"}, u"STRAẞE", u"STRAẞE2"},
      {{u"ΟΔΟΣ"}, u"οδος", u"οδος2"},
      // A name may have 254 characters: the text gives way before the number.
      {{std::u16string(254, u'T')}, std::u16string(254, u'T'), std::u16string(253, u'T') + u"2"},
      {{std::u16string(254, u'T'), std::u16string(253, u'T') + u"2"},
       std::u16string(254, u't'),
       std::u16string(253, u't') + u"3"},
      {{std::u16string(253, u'T') + u"9"},
       std::u16string(253, u'T') + u"9",
       std::u16string(252, u'T') + u"10"},
  };
  for (const TCase& c : cases) {
    TXlsxTableCache cache;
    std::vector<std::unique_ptr<TXlsxTable>> owner;
    for (const auto& name : c.Filed) Filed(cache, owner, name);
    TXlsxTable& added = Filed(cache, owner, c.Added);
    EXPECT_EQ(added.DisplayName, c.Expected);
    // Only DisplayName was set by the helper, so this shows that filing brings Name into line with
    // it.
    EXPECT_EQ(added.Name, c.Expected);
    // A clash leads to a rename, never to a refusal or a replacement, so the count is one more
    // than the names filed before.
    EXPECT_EQ(cache.Get_Count(), static_cast<std::int32_t>(c.Filed.size()) + 1);
  }
}

TEST(TableCacheTest, ANewNameStepsPastWhatTheWorkbookCallsItsNames) {
  TXlsxTableCache cache;
  // The predicate knows the capital spellings only, so the test passes only if the cache asks with
  // the upper-case form of a candidate. Sales2 and Sales3 are then both refused, which leaves
  // Sales4.
  cache.Set_NameTaken([](std::u16string_view name) { return name == u"SALES2" || name == u"SALES3"; });
  std::vector<std::unique_ptr<TXlsxTable>> owner;
  Filed(cache, owner, u"Sales");
  EXPECT_EQ(Filed(cache, owner, u"Sales").DisplayName, u"Sales4");
}

TEST(TableCacheTest, LookupsIgnoreCaseAndIdsFollowTheHighest) {
  TXlsxTableCache cache;
  std::vector<std::unique_ptr<TXlsxTable>> owner;
  // The tables are filed against alphabetical order and with the higher id first, so neither the
  // sorted list nor the next id can come out right by filing order alone.
  TXlsxTable& beta = Filed(cache, owner, u"Beta", 7);
  TXlsxTable& alpha = Filed(cache, owner, u"alpha", 3);
  TXlsxTable* found = nullptr;
  EXPECT_TRUE(cache.TryGetTable(u"ALPHA", found));
  EXPECT_EQ(found, &alpha);
  // GetId answers with the position in the list sorted by name, not with the table's Id field:
  // alpha has Id 3 but stands at 0, and Beta has Id 7 but stands at 1. An unknown name gives a
  // negative number.
  EXPECT_EQ(cache.GetId(u"Alpha"), 0);
  EXPECT_EQ(cache.GetId(u"beta"), 1);
  EXPECT_LT(cache.GetId(u"gamma"), 0);
  EXPECT_EQ(cache.Tables(), (std::vector<TXlsxTable*>{&alpha, &beta}));
  // The highest id filed is 7, so the next is 8; the gaps below it, such as 4, are not used.
  EXPECT_EQ(cache.GetNextId(), 8);
  try {
    // Where TryGetTable reports a miss by its result, GetSheet throws. ADD_FAILURE after the call
    // marks the test failed if it returns normally.
    cache.GetSheet(u"gamma");
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 16);
    // The first 21 characters run to the end of "doesn't", so the check covers the quoted name but
    // not the rest of the wording.
    EXPECT_EQ(e.Message().substr(0, 21), u"Table \"gamma\" doesn't");
  }
  cache.Remove(u"BETA");
  EXPECT_FALSE(cache.Contains(u"Beta"));
}

TEST(TableListTest, RemovingByNameIgnoresCaseAndUnfiles) {
  TTableBook book;
  book.Row(1, 1, {u"A"});
  book.Row(1, 3, {u"B"});
  book.Add(u"Orders", Range(1, 1, 3, 1));
  book.Add(u"Stock", Range(1, 3, 3, 3));
  // The list is given the cache so that one call drops the table from both; a name left in the
  // cache would still count as in use.
  book.Tables().RemoveTable(u"orders", &book.Cache());
  EXPECT_EQ(book.Tables().Get_Count(), 1);
  EXPECT_FALSE(book.Cache().Contains(u"Orders"));
  try {
    // The same name a second time is an error with the code of an unknown table, not a silent
    // no-op.
    book.Tables().RemoveTable(u"Orders", &book.Cache());
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 16);
  }
}

TEST(TableListTest, FindTableTakesTheFirstInListOrder) {
  TTableBook book;
  book.Row(1, 1, {u"A", u"B"});
  book.Add(u"First", Range(1, 1, 4, 2));
  // Tables never overlap in files; the list still answers by its order.
  auto second = std::make_unique<TXlsxTable>();
  // This table goes into the list only and is never filed in the cache, so the answers below come
  // from the list's own ranges.
  second->SetRef(Range(1, 1, 5, 5));
  second->DisplayName = u"Second";
  book.Tables().AddTable(std::move(second));
  // FindTableName counts rows and columns from 0, so (2, 1) is B3, which both tables cover.
  // GetTableName below takes the sheet and counts from 1, so its (3, 2) is the same cell.
  EXPECT_EQ(book.Tables().FindTableName(2, 1), u"First");
  EXPECT_EQ(book.Tables().FindTableName(4, 4), u"Second");
  // A cell outside both tables gives an empty name, not an error.
  EXPECT_EQ(book.Tables().FindTableName(9, 9), u"");
  EXPECT_EQ(book.Xls.GetTableName(1, 3, 2), u"First");
}

TEST(TableListTest, CopyingASheetFilesRenamedCopies) {
  TTableBook book(2);
  book.Row(1, 1, {u"Item", u"Qty"});
  TXlsxTable& orders = book.Add(u"Orders", Range(1, 1, 5, 2), true, true);
  book.Row(1, 5, {u"X"});
  // The id is changed after the table was filed, so the table is taken out of the cache and filed
  // again with 40. The copies then get 41 and 42.
  book.Add(u"Other", Range(1, 5, 2, 5)).Id = 40;
  book.Cache().Remove(u"Other");
  book.Cache().Add(*book.Tables().Get_Item(1));
  TSheetInfo info(1, 0, 1, &book.Globals(), &book.Globals(), &book.Sheet(1), &book.Sheet(2), false);
  book.Tables(2).CopyFrom(book.Tables(1), &info);
  ASSERT_EQ(book.Tables(2).Get_Count(), 2);
  const TXlsxTable& copy = *book.Tables(2).Get_Item(0);
  EXPECT_EQ(copy.DisplayName, u"Orders2");
  EXPECT_EQ(copy.Name, u"Orders2");
  // The copy remembers the name it was made from; FindCopiedTo below uses this link to lead from
  // Orders to Orders2, and gives a name without a copy back unchanged.
  EXPECT_EQ(copy.CopiedFromName, u"Orders");
  EXPECT_EQ(copy.Id, 41);
  EXPECT_EQ(book.Tables(2).Get_Item(1)->Id, 42);
  EXPECT_TRUE(SameGuid(copy.SheetGuid, book.Sheet(2).SheetGuid));
  EXPECT_EQ(copy.GetRange(), orders.GetRange());
  EXPECT_EQ(book.ColumnNames(copy), book.ColumnNames(orders));
  EXPECT_EQ(book.Xls.GetTableSheet(u"orders2"), 2);
  EXPECT_EQ(book.Tables(2).FindCopiedTo(u"Orders"), u"Orders2");
  EXPECT_EQ(book.Tables(2).FindCopiedTo(u"Missing"), u"Missing");
  // The two originals stay filed next to their two copies.
  EXPECT_EQ(book.Cache().Get_Count(), 4);
}

TEST(TableListTest, InsertedColumnsInsideATableCopyTheColumnToTheirLeft) {
  TTableBook book;
  book.Row(1, 2, {u"Qty", u"Price", u"Total"});
  // The helper takes ranges counted from 1, while GetRange and the list's edit calls count from 0:
  // this table is B1:D5, or rows 0 to 4 and columns 1 to 3.
  TXlsxTable& t = book.Add(u"T", Range(1, 2, 5, 4));
  TSheetInfo info(1, 0, 0, &book.Globals(), &book.Globals(), &book.Sheet(), &book.Sheet(), false);
  // Two columns inserted at C, between Qty and Price.
  book.Tables().InsertAndCopyRange(Range(0, 2, TTbnConsts::Max_Rows(), 2), 0, 2, 0, 2, 0,
                                   TTbnInsertMode::ShiftColRight, &info);
  // Column index 2 lies inside the table, so the right edge moves from 3 to 3 + 2 = 5 while the
  // left edge stays at 1.
  EXPECT_EQ(t.GetRange(), Range(0, 1, 4, 5));
  EXPECT_EQ(book.ColumnNames(t),
            (std::vector<std::u16string>{u"Qty", u"Column4", u"Column5", u"Price", u"Total"}));
  // The new columns take ids past the three there were, and their default names carry the same
  // numbers, 4 and 5.
  EXPECT_EQ(t.Columns->Get_Item(1)->Id, 4);
  EXPECT_EQ(t.Columns->Get_Item(2)->Id, 5);

  // At the table's first column the table moves and keeps its columns.
  book.Tables().InsertAndCopyRange(Range(0, 1, TTbnConsts::Max_Rows(), 1), 0, 1, 0, 1, 0,
                                   TTbnInsertMode::ShiftColRight, &info);
  // An insert at the left edge counts as before the table, so both edges move by one, from 1 and 5
  // to 2 and 6.
  EXPECT_EQ(t.GetRange(), Range(0, 2, 4, 6));
  EXPECT_EQ(t.Columns->Get_Count(), 5);

  // Deleting one column inside removes that column only.
  book.Tables().DeleteRange(Range(0, 3, TTbnConsts::Max_Rows(), 3), 0, 1, &info);
  // The table now starts at index 2, so index 3 is its second column, Column4. Column5 keeps its
  // name and is not renumbered.
  EXPECT_EQ(book.ColumnNames(t), (std::vector<std::u16string>{u"Qty", u"Column5", u"Price", u"Total"}));
  // Rows change the range only.
  book.Tables().InsertAndCopyRange(Range(2, 0, 3, TTbnConsts::Max_Columns()), 2, 0, 1, 0, 0,
                                   TTbnInsertMode::ShiftRowDown, &info);
  // Two rows go in at index 2, below the header, so the last row moves from 4 to 6. The right edge
  // is 5 because of the column deleted before.
  EXPECT_EQ(t.GetRange(), Range(0, 2, 6, 5));
  EXPECT_EQ(t.Columns->Get_Count(), 4);
}

TEST(TableListTest, DeletingTheWholeTableUnfilesIt) {
  TTableBook book;
  book.Row(1, 1, {u"A", u"B"});
  book.Add(u"Gone", Range(1, 1, 3, 2));
  TSheetInfo info(1, 0, 0, &book.Globals(), &book.Globals(), &book.Sheet(), &book.Sheet(), false);
  // The deleted columns 0 to 2 reach one past the table's 0 to 1; covering the table is enough,
  // the ranges need not match.
  book.Tables().DeleteRange(Range(0, 0, TTbnConsts::Max_Rows(), 2), 0, 3, &info);
  EXPECT_EQ(book.Tables().Get_Count(), 0);
  EXPECT_FALSE(book.Cache().Contains(u"Gone"));
  // Looking up a deleted table gives null here, unlike the removal by name, which throws.
  EXPECT_EQ(book.Xls.GetTable(u"Gone"), nullptr);
}

// The last data row must not become the totals row once the totals row itself is deleted.
TEST(TableListTest, DeletingTheTotalsRowLeavesTheTableWithoutOne) {
  struct TCase {
    const char* What;
    // Deleted counts from 1, as the file's edit calls do, while Range counts from 0, as GetRange
    // does.
    TXlsCellRange Deleted;
    TXlsCellRange Range;
    std::int32_t TotalsRows;
  };
  // The table has its header in row 1, data in rows 2 to 5 and totals in row 6. Deleting row 3
  // moves the totals up to row 5, which is index 4, and the totals count stays 1.
  const std::vector<TCase> cases = {
      {"the totals row", Range(6, 1, 6, TTbnConsts::Max_Columns() + 1), Range(0, 0, 4, 1), 0},
      {"a data row and the totals row", Range(5, 1, 6, TTbnConsts::Max_Columns() + 1), Range(0, 0, 3, 1), 0},
      {"a data row", Range(3, 1, 3, TTbnConsts::Max_Columns() + 1), Range(0, 0, 4, 1), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableBook book;
    book.Row(1, 1, {u"Item", u"Qty"});
    for (std::int32_t r = 2; r <= 5; ++r) book.Row(r, 1, {u"x", u"y"});
    TXlsxTable& t = book.Add(u"Orders", Range(1, 1, 6, 2), true, true);
    book.Xls.DeleteRange(c.Deleted, TTbnInsertMode::ShiftRowDown);
    EXPECT_EQ(t.GetRange(), c.Range);
    // The table's own count and the definition handed out by the file are both checked, so the two
    // cannot drift apart.
    EXPECT_EQ(t.TotalsRowCount, c.TotalsRows);
    EXPECT_EQ(book.Xls.GetTable(u"Orders")->HasTotalsRow, c.TotalsRows > 0);
  }
}

// A kept sort state names cells of its table: a range outside the table makes the file unreadable.
TEST(TableListTest, AMovedTableTakesItsKeptSortStateAlong) {
  TTableBook book;
  book.Row(1, 1, {u"Item", u"Qty"});
  for (std::int32_t r = 2; r <= 4; ++r) book.Row(r, 1, {u"x", u"y"});
  TXlsxTable& t = book.Add(u"Orders", Range(1, 1, 4, 2));
  t.SortState = std::make_unique<TXlsxSortState>();
  t.SortState->Xml = u"<sortState ref=\"A2:B4\"><sortCondition descending=\"1\" ref=\"B2:B4\"/></sortState>";
  // The move from A1 to D10 is 9 rows down and 3 columns right, so A2:B4 becomes D11:E13 and the
  // condition's B2:B4 becomes E11:E13.
  book.Xls.MoveRange(Range(1, 1, 4, 2), 10, 4, TTbnInsertMode::NoneDown, true);
  EXPECT_EQ(t.GetRange(), Range(9, 3, 12, 4));
  EXPECT_EQ(t.SortState->Xml,
            u"<sortState ref=\"D11:E13\"><sortCondition descending=\"1\" ref=\"E11:E13\"/></sortState>");
}

// The sort state a table's filter keeps among its children names cells of the table too: it goes
// where the table's cells go, and one whose sorted cells are deleted goes, leaving the filter.
TEST(TableListTest, TheFiltersSortStateFollowsTheTablesCells) {
  struct TCase {
    const char* Name;
    // Each edit goes through the file's public calls, which count from 1; the expected Table range
    // counts from 0.
    std::function<void(TXlsFile&)> Edit;
    TXlsCellRange Table;
    // Empty: the sort state is gone.
    std::u16string Sort;
  };
  const std::vector<TCase> cases = {
      {"moved", [](TXlsFile& x) { x.MoveRange(Range(1, 1, 4, 2), 10, 4, TTbnInsertMode::NoneDown, true); },
       Range(9, 3, 12, 4),
       u"<sortState ref = \"D11:E13\"><sortCondition descending=\"1\" ref=\"E11:E13\"/></sortState>"},
      {"rows above",
       [](TXlsFile& x) { x.InsertAndCopyRange(Range(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown, 2); },
       Range(2, 0, 5, 1),
       u"<sortState ref = \"A4:B6\"><sortCondition descending=\"1\" ref=\"B4:B6\"/></sortState>"},
      {"column before",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Range(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       Range(0, 1, 3, 2),
       u"<sortState ref = \"B2:C4\"><sortCondition descending=\"1\" ref=\"C2:C4\"/></sortState>"},
      {"data row deleted",
       [](TXlsFile& x) { x.DeleteRange(Range(3, 1, 3, 1), TTbnInsertMode::ShiftRowDown); }, Range(0, 0, 2, 1),
       u"<sortState ref = \"A2:B3\"><sortCondition descending=\"1\" ref=\"B2:B3\"/></sortState>"},
      {"sorted column deleted",
       [](TXlsFile& x) { x.DeleteRange(Range(1, 2, 1, 2), TTbnInsertMode::ShiftColRight); },
       Range(0, 0, 3, 0), u""},
  };
  // The blanks around the equals sign must be read as part of a valid attribute, and they come
  // back in the results: only the references are rewritten, not the text around them.
  const std::u16string sort =
      u"<sortState ref = \"A2:B4\"><sortCondition descending=\"1\" ref=\"B2:B4\"/></sortState>";
  const std::u16string column = u"<filterColumn colId=\"0\"/>";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableBook book;
    book.Row(1, 1, {u"Item", u"Qty"});
    for (std::int32_t r = 2; r <= 4; ++r) book.Row(r, 1, {u"x", u"y"});
    TXlsxTable& t = book.Add(u"Orders", Range(1, 1, 4, 2));
    t.AutoFilter = std::make_unique<TXlsxAutoFilter>();
    // This range counts from 0 and is the same A1:B4 as the table's.
    t.AutoFilter->Range = Range(0, 0, 3, 1);
    // The filter column is stored before the sort state, and the checks below rely on that order:
    // item 0 must stay as it was and item 1 is the sort state.
    TFutureStorage::Add(t.AutoFilter->FutureStorage, std::make_unique<TFutureStorageRecord>(column));
    TFutureStorage::Add(t.AutoFilter->FutureStorage, std::make_unique<TFutureStorageRecord>(sort));
    c.Edit(book.Xls);
    EXPECT_EQ(t.GetRange(), c.Table);
    const TFutureStorage* kept = t.AutoFilter->FutureStorage.get();
    ASSERT_NE(kept, nullptr);
    // When the sorted column is deleted only the sort state's record goes, leaving one. The
    // assertion stops the test before item 1 is read from a list that is too short.
    ASSERT_EQ(kept->Get_Count(), c.Sort.empty() ? 1 : 2);
    EXPECT_EQ(kept->Get_Item(0)->Xml, column);
    if (!c.Sort.empty()) {
      EXPECT_EQ(kept->Get_Item(1)->Xml, c.Sort);
    }
  }
}

TEST(TableListTest, ASheetGoingUnfilesItsTables) {
  // The cache is created outside the inner block so that it outlives the list, which takes its
  // tables out of the cache when it is destroyed.
  auto cache = std::make_unique<TXlsxTableCache>();
  {
    TXlsxTableList list(cache.get());
    auto t = std::make_unique<TXlsxTable>();
    t->DisplayName = u"Kept";
    // Filing comes before the move, since the local pointer is null afterwards. The table itself
    // does not move in memory, so what was filed is the table the list now owns.
    cache->Add(*t);
    list.AddTable(std::move(t));
    EXPECT_TRUE(cache->Contains(u"Kept"));
  }
  EXPECT_FALSE(cache->Contains(u"Kept"));
}

// Many tables of one name each get a name of their own (timings: bench/engine/tables).
TEST(TableCacheTest, FilingManyTablesOfOneName) {
  TXlsxTableCache cache;
  std::vector<std::unique_ptr<TXlsxTable>> owner;
  // The first table keeps the plain name and the one at index i gets the number i + 1, so there is
  // no Table1 and the last is Table10000.
  for (std::int32_t i = 0; i < 10000; ++i) Filed(cache, owner, u"Table");
  EXPECT_EQ(cache.Get_Count(), 10000);
  EXPECT_EQ(owner.front()->DisplayName, u"Table");
  EXPECT_EQ(owner[1]->DisplayName, u"Table2");
  EXPECT_EQ(owner.back()->DisplayName, u"Table10000");
}

// Unfiling tables from among many, in any order and case, leaves each other one found under its
// name, frees the names, and a new name follows the highest number still filed.
TEST(TableCacheTest, UnfilingAnyOfManyKeepsTheOthersFound) {
  TXlsxTableCache cache;
  std::vector<std::unique_ptr<TXlsxTable>> owner;
  constexpr std::int32_t kCount = 3000;
  for (std::int32_t i = 0; i < kCount; ++i) Filed(cache, owner, u"Table");
  // One index in three goes: 1, 4, 7 and so on, which is 1000 of the 3000.
  const auto gone = [](std::int32_t i) { return i % 3 == 1; };
  // From both ends towards the middle, by name in another case or by the table itself.
  for (std::int32_t k = 0; k < kCount; ++k) {
    // Even k counts up from 0 and odd k counts down from 2999: 0, 2999, 1, 2998 and so on. The two
    // meet at 1499 and 1500, so each index comes up once.
    const std::int32_t i = k % 2 == 0 ? k / 2 : kCount - 1 - k / 2;
    if (!gone(i)) continue;
    // Both ways of unfiling are mixed: an even index goes by its upper-case name, an odd one by
    // the table itself.
    if (i % 2 == 0) {
      cache.Remove(String_ToUpperInvariant(owner[static_cast<std::size_t>(i)]->DisplayName));
    } else {
      cache.RemoveTable(*owner[static_cast<std::size_t>(i)]);
    }
  }
  EXPECT_EQ(cache.Get_Count(), kCount - kCount / 3);
  for (std::int32_t i = 0; i < kCount; ++i) {
    TXlsxTable* found = nullptr;
    const TXlsxTable& t = *owner[static_cast<std::size_t>(i)];
    // The owner still holds the unfiled tables with their names, so the same lookup must fail for
    // those and succeed for the others. The lower-case name checks that case is still ignored
    // after the removals.
    ASSERT_EQ(cache.TryGetTable(String_ToLowerInvariant(t.DisplayName), found), !gone(i)) << i;
    if (!gone(i)) {
      EXPECT_EQ(found, &t);
    }
  }
  EXPECT_EQ(cache.Tables().size(), static_cast<std::size_t>(kCount - kCount / 3));
  // Table3000 goes; Table2999 went before: the highest left is Table2998.
  cache.RemoveTable(*owner.back());
  // The freed low numbers are not filled: Table2 is free at this point, yet the new table gets
  // 2998 + 1.
  EXPECT_EQ(Filed(cache, owner, u"Table").DisplayName, u"Table2999");
  // Asked for directly, the freed name Table2 is given as it stands, since index 1 was among those
  // unfiled.
  EXPECT_EQ(Filed(cache, owner, u"Table2").DisplayName, u"Table2");
}

}  // namespace
}  // namespace tabletest
