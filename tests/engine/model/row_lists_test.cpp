// Row cell lists and the row-indexed list: lookups, notifications, joined runs, sizes against the
// bytes written, and empty rows that take no row list.
#include <random>
#include <utility>
#include <vector>

#include "engine/core/tbn_consts.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/row_col_list.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// Returns the bytes of one row. The row number is passed in because it goes into the records.
Bytes SaveRows(const TBaseRowColRecordList& row, std::int32_t r = 0) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { row.SaveToStream(s, sd, r); });
}

TEST(RowCellList, Find) {
  TCellRecordTable table;
  TCellAndRowRecordList dense(table, nullptr, 0);
  // Columns without gaps, where the position of a cell equals its column.
  for (int c = 0; c <= 5; ++c) dense.Add(TCell::CreateRK(c, 0, 2));
  std::int32_t index = -1;
  EXPECT_TRUE(dense.Find(5, index));
  EXPECT_EQ(index, 5);
  TCellAndRowRecordList sparse(table, nullptr, 0);
  for (int c : {2, 7, 9}) sparse.Add(TCell::CreateRK(c, 0, 2));
  // On a miss the index is where the column would be inserted: 5 belongs between 2 and 7, at
  // position 1, and 10 goes behind the last cell, at position 3. An empty row gives 0.
  EXPECT_FALSE(sparse.Find(5, index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(sparse.Find(9, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(sparse.Find(10, index));
  EXPECT_EQ(index, 3);
  TCellAndRowRecordList empty(table, nullptr, 0);
  EXPECT_FALSE(empty.Find(3, index));
  EXPECT_EQ(index, 0);
}

TEST(RowCellList, InlineNumbersInColumns012WriteOneMulRK) {
  TCellRecordTable table;
  TCellAndRowRecordList row(table, nullptr, 0);
  for (int c = 0; c <= 2; ++c) row.Add(TCell::CreateRK(c, 0, 0x3FF00000));
  const Bytes bytes = SaveRows(row, 7);
  // Three neighbouring numbers share one record of 4 header bytes, row and first column, 6 bytes
  // per cell and the last column: 4 + 4 + 18 + 2 = 28. The cells were made with XF 0, which is
  // written as 15.
  EXPECT_EQ(bytes, (Bytes{0xBD, 0x00, 0x18, 0x00, 7,    0,    0,    0,  // header, row, first column
                          0x0F, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x0F, 0x00, 0x00, 0x00,
                          0xF0, 0x3F, 0x0F, 0x00, 0x00, 0x00, 0xF0, 0x3F, 2,    0}));  // ..., last column
  EXPECT_EQ(row.Get_TotalSize(), 28);
}

TEST(RowCellList, RunsAndBreaks) {
  TCellRecordTable table;
  TCellAndRowRecordList row(table, nullptr, 0);
  // Columns 0 and 1 join into a record of 4 + 4 + 12 + 2 = 22 bytes. The gap at column 2 ends the
  // run, so column 3 gets a 14-byte record of its own.
  for (int c : {0, 1, 3}) row.Add(TCell::CreateRK(c, 0, 2));
  Bytes bytes = SaveRows(row);
  ASSERT_EQ(bytes.size(), 22u + 14u);
  EXPECT_EQ(bytes[0], 0xBD);
  EXPECT_EQ(bytes[22], 0x7E);

  TCellAndRowRecordList blanks(table, nullptr, 0);
  // Two blanks join at 2 bytes per cell, 4 + 4 + 4 + 2 = 14. The number next to them ends the run
  // although there is no gap, since runs hold one kind of cell.
  blanks.Add(TCell::CreateBlank(4, 0));
  blanks.Add(TCell::CreateBlank(5, 0));
  blanks.Add(TCell::CreateRK(6, 0, 2));
  bytes = SaveRows(blanks);
  ASSERT_EQ(bytes.size(), 14u + 14u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14),
            (Bytes{0xBE, 0x00, 0x0A, 0x00, 0, 0, 4, 0, 0x0F, 0x00, 0x0F, 0x00, 5, 0}));

  // A range whose right edge is column 1 cuts the run of columns 0..3 there.
  TCellAndRowRecordList four(table, nullptr, 0);
  for (int c = 0; c <= 3; ++c) four.Add(TCell::CreateRK(c, 0, 2));
  TSaveData sd;
  // Two of the four joined cells lie inside the range, so the record shrinks to 22 bytes and its
  // last column, in the final two bytes, must be rewritten as 1.
  bytes = Capture([&](IDataStream& s) { four.SaveRangeToStream(s, sd, 0, 0, 10, 1, 0); });
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(bytes[20], 1);  // last column
  EXPECT_EQ(four.TotalRangeSize(0, 0, 10, 1), 22);
  EXPECT_EQ(four.TotalRangeSize(1, 0, 10, 1), 22);  // measured at the range's top row
}

TEST(RowCellList, ChartRowsNeverJoinAndWriteXF0) {
  TChartCellList chart;
  // Adding to row 2 extends the list to three rows, and the rows before it get no cell list.
  chart.AddRecord(TCell::CreateRK(0, 5, 2), 2);
  chart.AddRecord(TCell::CreateRK(1, 5, 2), 2);
  EXPECT_EQ(chart.Get_Count(), 3);
  EXPECT_FALSE(chart.HasRowList(0));
  TSaveData sd;
  const Bytes bytes = Capture([&](IDataStream& s) { chart.SaveToStream(s, sd); });
  // The neighbouring cells stay two 14-byte records, where a sheet row would join them into 22
  // bytes. Byte 8 starts the XF, which is 0 even though the cells carry 5.
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[0], 0x7E);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[14], 0x7E);
}

TEST(RowCellList, CellsAddedInAnyOrderEndSortedAndTheLaterCellOfAColumnWins) {
  // Each cell's number is the order it was added in; the expected cells are (column, order).
  struct Case {
    std::vector<int> cols;
    std::vector<std::pair<int, int>> expected;
  };
  // In the third case the second 9 takes the place of the first, so four cells remain and column 9
  // holds order 3. The last case replaces the same column twice.
  const Case cases[] = {
      {{0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}}},
      {{5, 3, 1}, {{1, 2}, {3, 1}, {5, 0}}},
      {{2, 9, 4, 9, 0}, {{0, 4}, {2, 0}, {4, 2}, {9, 3}}},
      {{7, 7, 8, 7}, {{7, 3}, {8, 2}}},
  };
  // The order is stored as the raw RK value, which shows which of two cells in the same column
  // survived.
  for (const Case& c : cases) {
    TCellRecordTable table;
    TCellAndRowRecordList row(table, nullptr, 0);
    for (std::size_t i = 0; i < c.cols.size(); ++i)
      row.Add(TCell::CreateRK(c.cols[i], 0, static_cast<std::int32_t>(i)));
    ASSERT_EQ(row.Count(), static_cast<std::int32_t>(c.expected.size()));
    for (std::int32_t i = 0; i < row.Count(); ++i) {
      EXPECT_EQ(row.Get_Item(i).Get_Col(), c.expected[i].first);
      EXPECT_EQ(row.Get_Item(i).Get_RK(), c.expected[i].second);
    }
  }
}

TEST(RowCellList, FormulaCellsAreRegisteredWhileStored) {
  TCellRecordTable table;
  modeltest::TFakeFormulaCache cache;
  // The fake records count themselves here, so a leaked record or one freed twice shows as a wrong
  // number. The inner block makes the row go away before the final checks, while the table it uses
  // is still there.
  int alive = 0;
  {
    TCellAndRowRecordList row(table, &cache, 0);
    row.Add(TCell::Create(3, 0, std::make_unique<modeltest::TFakeFormulaRecord>(&alive), table));
    EXPECT_EQ(cache.registered.size(), 1u);
    EXPECT_EQ(alive, 1);
    // A number replaces the formula: unregistered and freed.
    row.Add(TCell::CreateRK(3, 0, 2));
    EXPECT_TRUE(cache.registered.empty());
    EXPECT_EQ(alive, 0);
    row.Add(TCell::Create(4, 0, std::make_unique<modeltest::TFakeFormulaRecord>(&alive), table));
    // Changing the XF of a stored record keeps it alive.
    std::int32_t i;
    ASSERT_TRUE(row.Find(4, i));
    // The new cell refers to the same record as the one it replaces, so storing it must not free
    // that record, and the cache must still hold one registration.
    row.Set_Item(i, row.Get_Item(i).ChangeXF(3));
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(cache.registered.size(), 1u);
    TCellAndRowRecordList copy(table, &cache, 0);
    // The copy gets a formula record of its own and registers it, hence two of each. Clear then
    // drops the copy's record from both counts without touching the source.
    copy.CopyFrom(&row, nullptr);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(cache.registered.size(), 2u);
    copy.Clear();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(cache.registered.size(), 1u);
    // Copying a row onto itself must raise no error; clearing the target first would destroy the
    // source.
    EXPECT_EQ(modeltest::XlsErrorOf([&] { row.CopyFrom(&row, nullptr); }), 0);
  }
  // Destroying a row frees its records without unregistering (the store clears its cache).
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(table.Get_Count(), 0);
}

TEST(RowCellList, RowRecordTravelsWithTheRow) {
  TCellRecordTable table;
  TCellAndRowRecordList a(table, nullptr, 0), b(table, nullptr, 0);
  a.Set_RowRecord(std::make_unique<TRowRecord>(300));
  EXPECT_TRUE(a.HasData());
  // There are no cells, so the 20 bytes are the row record alone, header included.
  EXPECT_EQ(a.TotalRangeSize(0, 0, 0, 255), 20);
  b.CopyFrom(&a, nullptr);
  ASSERT_NE(b.Get_RowRecord(), nullptr);
  EXPECT_NE(b.Get_RowRecord(), a.Get_RowRecord());
  // UpdateRow moves the row record out of its argument, whereas CopyFrom above made a second one
  // and left the source as it was.
  b.UpdateRow(&a);
  EXPECT_EQ(a.Get_RowRecord(), nullptr);
  // One past the last column of the grid fits.
  a.Set_rMinCol(12);
  // The row record has just been moved away, yet the column limits can still be set and read.
  a.Set_rMaxCol(16384);
  EXPECT_EQ(a.Get_rMinCol(), 12);
  EXPECT_EQ(a.Get_rMaxCol(), 16384);
}

TEST(RowCellList, DeleteSeries) {
  TChartCellList chart;
  chart.AddRecord(TCell::CreateRK(3, 0, 2), 0);
  chart.AddRecord(TCell::CreateRK(4, 0, 2), 0);
  chart.AddRecord(TCell::CreateRK(5, 0, 2), 0);
  chart.AddRecord(TCell::CreateRK(3, 0, 2), 1);
  chart.AddRecord(TCell::CreateRK(5, 0, 2), 1);
  // Removes column 4 and moves later columns one to the left in each row. Row 0 goes from 3, 4, 5
  // to 3, 4, and row 1, which had no cell in column 4, goes from 3, 5 to 3, 4.
  chart.DeleteSeries(4);
  for (int r = 0; r < 2; ++r) {
    const auto& row = chart.Get_Item(r);
    ASSERT_EQ(row.Count(), 2);
    EXPECT_EQ(row.Get_Item(0).Get_Col(), 3);
    EXPECT_EQ(row.Get_Item(1).Get_Col(), 4);
  }
}

TEST(RowColList, EmptyRowsTakeNoRowList) {
  modeltest::TTestCellStore store;
  auto row = store.CreateRecord(0);
  for (int c = 0; c < 3; ++c) row->Add(TCell::CreateRK(c, 0, 2));
  // Storing at row 10 creates the positions before it without cell lists. Reading such a row gives
  // an empty one, so readers need no null check.
  store.AddRow(std::move(row), 10);
  EXPECT_EQ(store.Get_Count(), 11);
  for (int r = 0; r < 10; ++r) {
    EXPECT_FALSE(store.HasRowList(r));
    EXPECT_EQ(store.Get_Item(r).Count(), 0);
    EXPECT_FALSE(store.Get_Item(r).HasData());
  }
  // The capacity comes from the row just above: row 10 has three cells, row 9 has none, and row 0
  // has no row above it.
  EXPECT_EQ(store.LastRowCapacity(11), 3);
  EXPECT_EQ(store.LastRowCapacity(10), 0);
  EXPECT_EQ(store.LastRowCapacity(0), 0);
  EXPECT_THROW(store.Get_Item(11), std::exception);
  // Writing to an empty row makes its list, with the row above's count as capacity.
  store.GetItemForWrite(5).Add(TCell::CreateBlank(0, 0));
  EXPECT_TRUE(store.HasRowList(5));
  EXPECT_EQ(store.TotalSizeAll(), 28 + 10);  // one MULRK, one BLANK
  // The rows behind move up, so the three cells of row 10 are now in row 9, where the copy is
  // checked for them.
  store.RemoveAt(5);
  EXPECT_EQ(store.Get_Count(), 10);

  modeltest::TTestCellStore copy;
  copy.CopyFrom(&store, nullptr);
  EXPECT_EQ(copy.Get_Count(), 10);
  EXPECT_FALSE(copy.HasRowList(3));
  EXPECT_EQ(copy.Get_Item(9).Count(), 3);
  EXPECT_EQ(modeltest::XlsErrorOf([&] { copy.CopyFrom(&copy, nullptr); }), 0);
}

TEST(RowColList, InsertPastTheGridRaisesAfterInserting) {
  modeltest::TTestCellStore store;
  // A null row still extends the list, so the grid is filled to its last row without creating any
  // cells.
  store.AddRow(nullptr, TTbnConsts::MaxRowCount() - 1);
  EXPECT_EQ(store.Get_Count(), TTbnConsts::MaxRowCount());
  EXPECT_EQ(modeltest::XlsErrorOf([&] { store.Insert(0, nullptr); }), 49);
  // The insertion is not undone when error 49 is raised, so the count is one above the limit
  // afterwards.
  EXPECT_EQ(store.Get_Count(), TTbnConsts::MaxRowCount() + 1);
}

// Random rows of numbers, blanks, texts-free records and gaps: the sizes the save pass computes
// beforehand are the bytes it writes.
TEST(RowColList, TotalSizeEqualsBytesWritten) {
  // A fixed seed gives the same rows on each run, so a failing round can be repeated.
  std::mt19937 rng(24);
  for (int round = 0; round < 20; ++round) {
    modeltest::TTestCellStore store;
    const int rows = 1 + static_cast<int>(rng() % 40);
    for (int r = 0; r < rows; ++r) {
      // Skipped rows become gaps without a cell list once a later row extends the store.
      if (rng() % 4 == 0) continue;
      if (r >= store.Get_Count()) store.AddRow(nullptr, r);
      auto& row = store.GetItemForWrite(r);
      for (int c = 0; c < 256; ++c) {
        // Cases 5 and 6 leave the column empty, which breaks runs at random. Numbers are drawn
        // twice as often as each other kind, so that runs of them do form.
        switch (rng() % 7) {
          case 0:
          case 1:
            row.Add(TCell::CreateRK(c, static_cast<std::int32_t>(rng() % 20), 2));
            break;
          case 2:
            row.Add(TCell::CreateBlank(c, 0));
            break;
          case 3:
            row.Add(TCell::Create(c, 1, std::make_unique<TNumberRecord>(0.29), store.Get_Records()));
            break;
          case 4:
            row.Add(TCell::Create(c, 0, std::make_unique<TBoolErrRecord>(true), store.Get_Records()));
            break;
          default:
            break;
        }
      }
    }
    TSaveData sd;
    const Bytes bytes = Capture([&](IDataStream& s) { store.SaveToStream(s, sd); });
    EXPECT_EQ(store.TotalSizeAll(), static_cast<std::int64_t>(bytes.size()));
    // Columns 17 to 200 cut through runs at both edges, so the size pass and the write pass must
    // shorten the joined records in the same way. If no row was stored, the last row is -1 and
    // both have to give 0.
    const Bytes part =
        Capture([&](IDataStream& s) { store.SaveRangeToStream(s, sd, 0, 17, store.Get_Count() - 1, 200); });
    EXPECT_EQ(store.TotalRangeSize(0, 17, store.Get_Count() - 1, 200),
              static_cast<std::int64_t>(part.size()));
  }
}

}  // namespace
