// Merged cells: MERGEDCELLS records read and written, the sheet's merge and unmerge over several
// records, and lookups of the range covering a cell.
#include <gtest/gtest.h>

#include "engine/model/merged_cells.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;

namespace {

// Ranges enter a list through LoadRecord or MergeCells, are changed by unmerging and row edits,
// and are then checked by their corners or by the bytes SaveToStream writes. A list holds several
// TMergedCells, each with its own ranges, so merging and lookups have to work across all of them.
// Coordinates passed in are zero-based, while CellMergedList and MergedCellOneBased answer
// one-based.
Bytes SaveMerged(TMergedCellsList& list, TXlsCellRange range = TXlsCellRange::Null()) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { list.SaveToStream(s, sd, range); });
}

std::array<int, 4> Corners(const TXlsCellRange& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }

}  // namespace

TEST(MergedCells, RecordReadsAndWritesBackUnchanged) {
  // After the count, each range is first row, last row, first column, last column. The second one
  // is row 4, columns 1 to 3, which reads one-based as 5, 2, 5, 4.
  const Bytes body = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 4, 0, 4, 0, 1, 0, 3, 0};
  TMergedCellsList list;
  TxBaseRecord record(kMergedCellsId, body);
  list.LoadRecord(record);
  ASSERT_EQ(list.CellMergedListCount(), 2);
  EXPECT_EQ(Corners(list.CellMergedList(1)), (std::array<int, 4>{5, 2, 5, 4}));
  Bytes want = {0xE5, 0, 18, 0};
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(SaveMerged(list), want);
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), static_cast<std::int64_t>(want.size()));
}

TEST(MergedCells, ThousandRangesMakeTwoRecords) {
  TMergedCellsList list;
  // Using every second row keeps the ranges from touching, so none absorbs another.
  for (int i = 0; i < 1000; ++i) list.MergeCells(2 * i, 0, 2 * i, 1);
  ASSERT_EQ(list.Count(), 1);
  const Bytes b = SaveMerged(list);
  // One record takes 513 ranges, 2 + 8 x 513 = 4106 bytes, and the other 487 go into a second. The
  // split happens on saving, since the list still holds a single item.
  ASSERT_EQ(b.size(), 4u + 4106u + 4u + 2u + 8u * 487u);
  EXPECT_EQ(b[4] | (b[5] << 8), 513);
  EXPECT_EQ(b[4 + 4106 + 4] | (b[4 + 4106 + 5] << 8), 487);
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), static_cast<std::int64_t>(b.size()));
}

TEST(MergedCells, MergingAbsorbsEveryTouchedRangeAcrossRecords) {
  TMergedCellsList list;
  auto first = std::make_unique<TMergedCells>();
  first->MergeCells(0, 0, 1, 1);
  first->MergeCells(9, 0, 11, 3);  // overlaps only the grown rectangle: absorbed on a later pass
  auto second = std::make_unique<TMergedCells>();
  second->MergeCells(4, 4, 9, 5);
  list.Add(std::move(first));
  list.Add(std::move(second));
  // The rectangle from row 1 to 5 first grows to rows 0-9 and columns 0-5. Only then does it meet
  // the range starting at row 9, and it ends at row 11.
  list.MergeCells(5, 5, 1, 1);  // corners given in reverse
  ASSERT_EQ(list.CellMergedListCount(), 1);
  // The result is stored in the last item, and the emptied first one stays in the list.
  EXPECT_EQ(list.Item(0).MergedCount(), 0);
  EXPECT_EQ(Corners(list.Item(1).MergedCellOneBased(0)), (std::array<int, 4>{1, 1, 12, 6}));

  TMergedCellsList single;
  // A single cell is no merge, so nothing is stored.
  single.MergeCells(3, 3, 3, 3);
  EXPECT_EQ(single.CellMergedListCount(), 0);
}

TEST(MergedCells, UnmergeExactOrByRange) {
  auto build = [](TMergedCellsList& list) {
    list.MergeCells(0, 0, 1, 1);
    list.MergeCells(3, 0, 4, 4);
    list.MergeCells(10, 10, 11, 11);
  };
  TMergedCellsList exact;
  build(exact);
  // This rectangle encloses two ranges but equals neither, so nothing is unmerged.
  exact.UnMergeCells(0, 0, 4, 4);
  EXPECT_EQ(exact.CellMergedListCount(), 3);
  exact.UnMergeCells(4, 4, 3, 0);
  EXPECT_EQ(exact.CellMergedListCount(), 2);

  TMergedCellsList inside;
  build(inside);
  // With true a range must lie wholly inside. The one over rows 3-4 crosses the edge and stays,
  // but false removes it as well.
  inside.UnMergeAllCellsInRange(TXlsCellRange::Create(0, 0, 3, 4), true);
  EXPECT_EQ(inside.CellMergedListCount(), 2);

  TMergedCellsList touching;
  build(touching);
  touching.UnMergeAllCellsInRange(TXlsCellRange::Create(0, 0, 3, 4), false);
  EXPECT_EQ(touching.CellMergedListCount(), 1);
  touching.UnMergeAllCellsInRange(TXlsCellRange::Create(10, 10, 10, 10), false);
  // The item that lost its last range is dropped too.
  EXPECT_EQ(touching.Count(), 0);
}

TEST(MergedCells, LookupsAndIteration) {
  TMergedCellsList list;
  TxBaseRecord overlapping(kMergedCellsId, {2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 5, 0, 0, 0, 2, 0});
  list.LoadRecord(overlapping);
  list.MergeCells(20, 0, 21, 0);
  // Rows 0-3 and 1-5 both hold (2, 0): the first in list order answers.
  EXPECT_EQ(Corners(list.CellMergedBounds(2, 0)), (std::array<int, 4>{0, 0, 3, 1}));
  // A cell outside every merge answers with itself.
  EXPECT_EQ(Corners(list.CellMergedBounds(7, 7)), (std::array<int, 4>{7, 7, 7, 7}));
  EXPECT_EQ(Corners(list.CellMergedList(2)), (std::array<int, 4>{21, 1, 22, 1}));
  // An index past either end gives cell A1 instead of an error.
  EXPECT_EQ(Corners(list.CellMergedList(3)), (std::array<int, 4>{1, 1, 1, 1}));
  EXPECT_EQ(Corners(list.CellMergedList(-1)), (std::array<int, 4>{1, 1, 1, 1}));
  // The two indexes are the iteration's cursor: both start at 0 and CellMergedNext advances them
  // until it returns a null range.
  int rangeIndex = 0, entryIndex = 0, seen = 0;
  while (!list.CellMergedNext(rangeIndex, entryIndex).IsNull()) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST(MergedCells, SavingForARangeLeavesOutRangesCrossingItsEdge) {
  TMergedCellsList list;
  list.MergeCells(0, 0, 1, 1);
  list.MergeCells(5, 0, 12, 0);
  const TXlsCellRange range = TXlsCellRange::Create(0, 0, 10, 10);
  EXPECT_EQ(SaveMerged(list, range), (Bytes{0xE5, 0, 10, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(list.TotalSize(range), 14);
  // When no range qualifies, no record is written at all, not even one with a count of 0.
  EXPECT_TRUE(SaveMerged(list, TXlsCellRange::Create(20, 20, 30, 30)).empty());
}

TEST(MergedCells, InsertAndCopyCopiesRangesWhollyInsideTheSource) {
  TMergedCellsList list;
  list.MergeCells(0, 0, 0, 1);
  list.MergeCells(1, 3, 2, 3);  // sticks out of the source rows 0-1
  // Rows 0-1 copied once to row 5, rows inserted there.
  list.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 1, 255), 5, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown,
                          nullptr);
  EXPECT_EQ(list.CellMergedListCount(), 3);
  EXPECT_EQ(Corners(list.CellMergedList(2)), (std::array<int, 4>{6, 1, 6, 2}));
  // No cell contents: no copies.
  list.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 1, 255), 5, 0, 1, 0, kCopyModeNoContents,
                          TTbnInsertMode::ShiftRowDown, nullptr);
  // The two rows are still inserted, which pushes the earlier copy from row 5 to row 7.
  EXPECT_EQ(list.CellMergedListCount(), 3);
  EXPECT_EQ(Corners(list.CellMergedList(2)), (std::array<int, 4>{8, 1, 8, 2}));
  list.DeleteRange(TXlsCellRange::Create(5, 0, 6, 255), 1, 0, nullptr);
  EXPECT_EQ(Corners(list.CellMergedList(2)), (std::array<int, 4>{6, 1, 6, 2}));
}

TEST(MergedCells, CopiedListIsIndependent) {
  TMergedCellsList a;
  a.MergeCells(0, 0, 1, 1);
  TMergedCellsList b;
  b.CopyFrom(a, nullptr);
  a.UnMergeCells(0, 0, 1, 1);
  EXPECT_EQ(b.CellMergedListCount(), 1);
  EXPECT_EQ(XlsErrorOf([&] { b.CopyFrom(b, nullptr); }), 0);
}
