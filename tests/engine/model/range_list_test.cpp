// Range lists: the binary range block, records split by count, merging on add, and the edits that
// follow inserted, deleted, moved, cleared and copied cells.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/model/range_list.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;

namespace {

// The two configurations the sheet uses.
std::unique_ptr<TRangeValuesList> MergedLike() {
  // 513 is the most ranges one record takes. With these settings neighbours are not joined by
  // AddAndMerge, row 65535 is read as it is, and an edit that leaves a single cell drops the
  // range.
  return std::make_unique<TRangeValuesList>(513, false, false, false, false);
}
std::unique_ptr<TRangeValuesList> ValidationLike() {
  // At most 432 ranges go in a record. Here AddAndMerge joins neighbours, full columns are
  // stretched to the larger grid on reading, and a range cut down to one cell is kept.
  return std::make_unique<TRangeValuesList>(432, true, true, true, true);
}

// Rows then columns, 0-based: "5-12/0-0".
std::string Dump(const TRangeValuesList& list) {
  // Ranges are printed in list order, so an expected text also fixes the order in which an edit
  // leaves or appends them.
  std::string s;
  for (int i = 0; i < list.Count(); ++i) {
    const TExcelRange& r = list.Item(i);
    if (!s.empty()) s += ' ';
    s += std::to_string(r.FirstRow) + "-" + std::to_string(r.LastRow) + "/" + std::to_string(r.FirstCol) +
         "-" + std::to_string(r.LastCol);
  }
  return s;
}

// The arguments run top, left, bottom, right, while Dump prints both rows before both columns.
// AddForced is used so that the list starts with exactly the ranges given.
void Add(TRangeValuesList& list, int r1, int c1, int r2, int c2) {
  list.AddForced(std::make_unique<TExcelRange>(r1, c1, r2, c2));
}

TXlsCellRange Band(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// Record headers and body sizes of a written stream.
std::vector<std::pair<int, int>> RangeListRecords(const Bytes& bytes) {
  std::vector<std::pair<int, int>> result;
  // Each step skips the 4 header bytes and the body; the loop ends when fewer than 4 bytes are
  // left for another header.
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    // The record number and the size are both stored low byte first.
    const int id = bytes[p] | (bytes[p + 1] << 8);
    const int size = bytes[p + 2] | (bytes[p + 3] << 8);
    result.emplace_back(id, size);
    p += 4 + static_cast<std::size_t>(size);
  }
  return result;
}

}  // namespace

TEST(RangeList, RangesSplitOverRecordsOfBoundedCount) {
  auto list = MergedLike();
  const TXlsCellRange all = TXlsCellRange::Null();
  // An empty list must write no record at all, not one with a count of 0, and the computed size
  // must agree.
  EXPECT_TRUE(Capture([&](IDataStream& s) { list->SaveRecords(s, 0xE5, {}, all); }).empty());
  EXPECT_EQ(list->RecordsSize(0, all), 0);
  EXPECT_EQ(list->RecordsSize(0, Band(0, 0, 10, 10)), 0);

  // A body is a 2-byte count plus 8 bytes per range, so 513 ranges give 2 + 513 * 8 = 4106 bytes
  // and still fit one record.
  for (int i = 0; i < 513; ++i) Add(*list, i, 0, i, 1);
  Bytes one = Capture([&](IDataStream& s) { list->SaveRecords(s, 0xE5, {}, all); });
  EXPECT_EQ(RangeListRecords(one), (std::vector<std::pair<int, int>>{{0xE5, 4106}}));
  // One range more opens a second record, whose body is 2 + 8 = 10 bytes.
  Add(*list, 600, 0, 600, 1);
  Bytes two = Capture([&](IDataStream& s) { list->SaveRecords(s, 0xE5, {}, all); });
  EXPECT_EQ(RangeListRecords(two), (std::vector<std::pair<int, int>>{{0xE5, 4106}, {0xE5, 10}}));
  // The second record holds the 514th range: count 1, rows 600-600, columns 0-1.
  const Bytes tail(two.end() - 10, two.end());
  EXPECT_EQ(tail, (Bytes{1, 0, 0x58, 2, 0x58, 2, 0, 0, 1, 0}));
}

TEST(RangeList, TotalSizeEqualsBytesWrittenWithOtherData) {
  // The fixed seed gives the same counts in each run, so a failure can be repeated.
  std::mt19937 rng(37);
  const Bytes other = {1, 2, 3, 4, 5, 6, 7};
  for (int round = 0; round < 20; ++round) {
    auto list = ValidationLike();
    // Counts run from 0 to 1999. At 432 ranges per record that covers the empty list, a single
    // record and up to five records.
    const int count = static_cast<int>(rng() % 2000);
    for (int i = 0; i < count; ++i) list->AddForced(std::make_unique<TExcelRange>(2 * i, 0, 2 * i, 0));
    const Bytes written =
        Capture([&](IDataStream& s) { list->SaveRecords(s, 0x1BE, other, TXlsCellRange::Null()); });
    // The size is computed from the length of the other data alone, 7 bytes, and must match the
    // stream including the record headers; a wrong size would make the saved records disagree with
    // their announced length.
    EXPECT_EQ(list->RecordsSize(7, TXlsCellRange::Null()), static_cast<std::int64_t>(written.size()))
        << count;
    // The direct size formula is compared only for lists that have ranges.
    if (count > 0) {
      EXPECT_EQ(list->TotalSizeR(count, 7), static_cast<std::int64_t>(written.size()));
    }
  }
}

TEST(RangeList, SavingForARangeWritesOnlyRangesWhollyInside) {
  auto list = MergedLike();
  Add(*list, 0, 0, 1, 1);   // inside
  Add(*list, 4, 4, 12, 5);  // crosses the bottom edge
  Add(*list, 8, 2, 9, 3);   // inside
  const TXlsCellRange range = Band(0, 0, 10, 10);
  // The second range ends in row 12, past the band's last row 10, so it is left out whole rather
  // than clipped.
  EXPECT_EQ(list->CountRangeRecords(range), 2);
  const Bytes b = Capture([&](IDataStream& s) { list->SaveRecords(s, 0xE5, {}, range); });
  // The size is 18 = 2 + 2 * 8, then comes the count 2, then each range as first row, last row,
  // first column, last column. With the 4 header bytes this makes 22.
  EXPECT_EQ(b, (Bytes{0xE5, 0, 18, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 9, 0, 2, 0, 3, 0}));
  EXPECT_EQ(list->RecordsSize(0, range), static_cast<std::int64_t>(b.size()));
}

TEST(RangeList, AddAndMergeJoinsOnlySameEdgesThatTouch) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 4>> adds;  // first row, first column, last row, last column
    const char* want;
  };
  // Two ranges join when they agree on one pair of edges and touch or overlap along the other. In
  // the last case 2-4 touches both 0-1 and 5-6; it joins the later one to 2-6, and 0-1 stays apart
  // although it now touches.
  const Case cases[] = {
      {"rows touching", {{0, 0, 4, 0}, {5, 0, 9, 0}}, "0-9/0-0"},
      {"one row gap", {{0, 0, 4, 0}, {6, 0, 9, 0}}, "0-4/0-0 6-9/0-0"},
      {"columns touching", {{0, 0, 4, 0}, {0, 1, 4, 1}}, "0-4/0-1"},
      {"same columns, other width", {{0, 0, 4, 0}, {5, 0, 9, 1}}, "0-4/0-0 5-9/0-1"},
      {"overlap", {{0, 0, 4, 0}, {2, 0, 7, 0}}, "0-7/0-0"},
      {"last match wins", {{0, 0, 1, 0}, {5, 0, 6, 0}, {2, 0, 4, 0}}, "0-1/0-0 2-6/0-0"},
  };
  for (const Case& c : cases) {
    auto list = ValidationLike();
    for (const auto& a : c.adds) list->AddAndMerge(std::make_unique<TExcelRange>(a[0], a[1], a[2], a[3]));
    EXPECT_EQ(Dump(*list), c.want) << c.name;
  }
  // The same touching rows stay two ranges in a list with the merged cells' settings.
  auto off = MergedLike();
  off->AddAndMerge(std::make_unique<TExcelRange>(0, 0, 4, 0));
  off->AddAndMerge(std::make_unique<TExcelRange>(5, 0, 9, 0));
  EXPECT_EQ(off->Count(), 2);
}

TEST(RangeList, FullColumnsExpandOnReadAndClipOnWrite) {
  // Rows 0-65535 of column 2, then rows 65535-65535 of columns 0-255.
  TxBaseRecord record(0x1BE, {2, 0, 0, 0, 0xFF, 0xFF, 2, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0});
  auto list = ValidationLike();
  TxBaseRecord* current = &record;
  std::int32_t pos = 0;
  list->LoadFromBiff8(current, pos);
  // 18 bytes are read: the count and two ranges of 8.
  EXPECT_EQ(pos, 18);
  ASSERT_EQ(list->Count(), 2);
  // Rows 0 to 65535 are the full height of the binary grid, so the end is stretched to the last
  // row of the larger one.
  EXPECT_EQ(list->Item(0).LastRow, TTbnConsts::Max_Rows());
  // This range also ends at row 65535 but does not start at row 0, so its rows stay; its columns,
  // 0 to 255, are a full width and are stretched.
  EXPECT_EQ(list->Item(1).LastRow, 65535);
  EXPECT_EQ(list->Item(1).LastCol, TTbnConsts::Max_Columns());
  // Writing clips the stretched ends back to 65535 and 255, so the bytes come out as they were
  // read.
  const Bytes back = Capture([&](IDataStream& s) { list->SaveToStreamR(s, 0); });
  EXPECT_EQ(back, Bytes(record.Data.begin(), record.Data.end()));

  // The merged cells' list reads as it is.
  auto merged = MergedLike();
  current = &record;
  // The first read left pos at 18, so it must go back to 0 before the record is read again.
  pos = 0;
  merged->LoadFromBiff8(current, pos);
  EXPECT_EQ(merged->Item(0).LastRow, 65535);
}

TEST(RangeList, RangeBlockReadsAcrossContinuePiecesAndFailsPastTheEnd) {
  // The range is split in its middle: its rows are in the record and its columns in the
  // continuation, so the reader has to cross over inside one range.
  std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, Bytes{3, 0, 4, 0});
  TxBaseRecord record(0xE5, {1, 0, 1, 0, 2, 0}, chain);
  auto list = MergedLike();
  TxBaseRecord* current = &record;
  std::int32_t pos = 0;
  list->LoadFromBiff8(current, pos);
  EXPECT_EQ(Dump(*list), "1-2/3-4");

  // The count promises two ranges but the bytes hold only one and no continuation follows, so
  // reading the second must fail.
  TxBaseRecord shortRecord(0xE5, {2, 0, 1, 0, 2, 0, 3, 0, 4, 0});
  current = &shortRecord;
  pos = 0;
  auto other = MergedLike();
  EXPECT_EQ(XlsErrorOf([&] { other->LoadFromBiff8(current, pos); }), 14);
}

TEST(RangeList, MergedRangePastTheBinaryGridFailsTheSave) {
  auto list = MergedLike();
  // Rows count from 0 here, so 65536 is one past the last binary row 65535. The message speaks in
  // 1-based rows: 65537 against the limit 65536.
  Add(*list, 65530, 0, 65536, 1);
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { Capture([&](IDataStream& s) { list->SaveToStreamR(s, 0); }); }, &message), 49);
  EXPECT_NE(message.find(u"65537"), std::u16string::npos);
  EXPECT_NE(message.find(u"65536"), std::u16string::npos);

  auto cols = MergedLike();
  // Column 256 is one past the last binary column 255; columns have their own error, 50 instead of
  // 49.
  Add(*cols, 0, 250, 1, 256);
  EXPECT_EQ(XlsErrorOf([&] { Capture([&](IDataStream& s) { cols->SaveToStreamR(s, 0); }); }), 50);
}

TEST(RangeList, MinCellDependsOnOrder) {
  auto list = MergedLike();
  EXPECT_TRUE(list->MinCellBase0().IsNull());
  Add(*list, 5, 1, 6, 2);
  Add(*list, 1, 5, 2, 6);
  // The answer is the top left cell of one stored range, here the later one, and not the corner
  // (1, 1) made from the smallest row and the smallest column.
  EXPECT_EQ(list->MinCellBase0().Row, 1);
  EXPECT_EQ(list->MinCellBase0().Col, 5);
  auto other = MergedLike();
  Add(*other, 1, 5, 2, 6);
  Add(*other, 5, 1, 6, 2);
  EXPECT_EQ(other->MinCellBase0().Row, 5);
  EXPECT_EQ(other->MinCellBase0().Col, 1);
}

TEST(RangeList, CopyFromAppendsClonesAndRefusesItself) {
  auto a = MergedLike();
  Add(*a, 0, 0, 1, 1);
  auto b = MergedLike();
  Add(*b, 5, 5, 6, 6);
  b->CopyFrom(*a);
  // Changing the source after the copy must not show in b, which proves that b holds ranges of its
  // own.
  a->Item(0).FirstRow = 9;
  EXPECT_EQ(Dump(*b), "5-6/5-6 0-1/0-1");
  EXPECT_EQ(XlsErrorOf([&] { b->CopyFrom(*b); }), 0);
  // Copying a list from itself must not double its two ranges.
  EXPECT_EQ(b->Count(), 2);
}

// ---- edits

TEST(RangeListEdits, InsertAndDeleteShiftCutAndClamp) {
  // Near the end a range is held at this row: rows maxRow-5 to maxRow-1 moved by 3 would end at
  // maxRow+2, so they become maxRow-2 to maxRow.
  const int maxRow = TTbnConsts::Max_Rows();
  struct Case {
    const char* name;
    bool merged;  // merged-cells settings, else validation settings
    std::vector<std::array<int, 4>> ranges;
    TXlsCellRange band;
    // The count multiplies the height of the band, and a negative one deletes: -1 with the band
    // 10-14 removes five rows, so 12-20 keeps its rows 15-20 and they move up to 10-15.
    int rowCount;
    // Exactly one of the two counts is nonzero in each case and decides whether rows or columns
    // shift.
    int colCount;
    std::string want;
  };
  const Case cases[] = {
      {"insert 3 rows at 10",
       true,
       {{12, 0, 20, 1}, {5, 0, 12, 1}},
       Band(10, 0, 10, 255),
       3,
       0,
       "15-23/0-1 5-15/0-1"},
      {"delete rows 10-14",
       true,
       {{12, 0, 20, 1}, {5, 0, 12, 1}, {11, 0, 13, 1}},
       Band(10, 0, 14, 255),
       -1,
       0,
       "10-15/0-1 5-9/0-1"},
      {"rows inserted in columns 3-5 only",
       true,
       {{5, 0, 8, 9}},
       Band(2, 3, 2, 5),
       1,
       0,
       "5-8/0-2 5-8/6-9 6-9/3-5"},
      {"range sticking out right", true, {{5, 4, 8, 9}}, Band(2, 3, 2, 5), 1, 0, "6-9/4-5 5-8/6-9"},
      {"range sticking out left keeps its index",
       true,
       {{5, 0, 8, 4}, {0, 0, 1, 1}},
       Band(2, 3, 2, 5),
       1,
       0,
       "5-8/0-2 0-1/0-1 6-9/3-4"},
      {"above the band untouched", true, {{0, 0, 4, 1}}, Band(10, 0, 10, 255), 5, 0, "0-4/0-1"},
      {"delete all rows of a range", true, {{10, 0, 12, 1}}, Band(10, 0, 14, 255), -1, 0, ""},
      {"merged: one cell left is dropped", true, {{10, 0, 11, 0}}, Band(11, 0, 11, 255), -1, 0, ""},
      {"validation: one cell left stays", false, {{10, 0, 11, 0}}, Band(11, 0, 11, 255), -1, 0, "10-10/0-0"},
      {"insert near the end holds the last row",
       true,
       {{maxRow - 5, 0, maxRow - 1, 1}},
       Band(maxRow - 10, 0, maxRow - 10, 255),
       3,
       0,
       std::to_string(maxRow - 2) + "-" + std::to_string(maxRow) + "/0-1"},
      {"pushed past the end, one row wide survives",
       true,
       {{maxRow - 1, 0, maxRow, 3}},
       Band(maxRow - 10, 0, maxRow - 10, 255),
       100,
       0,
       std::to_string(maxRow) + "-" + std::to_string(maxRow) + "/0-3"},
      {"pushed past the end, one cell dropped",
       true,
       {{maxRow - 1, 0, maxRow, 0}},
       Band(maxRow - 10, 0, maxRow - 10, 255),
       100,
       0,
       ""},
      {"insert 2 columns at 3",
       true,
       {{0, 1, 1, 4}, {0, 5, 1, 6}},
       Band(0, 3, 99, 3),
       0,
       2,
       "0-1/1-6 0-1/7-8"},
      {"delete columns 2-3", true, {{0, 1, 1, 5}}, Band(0, 2, 99, 3), 0, -1, "0-1/1-3"},
      {"columns inserted in rows 3-5 only",
       true,
       {{0, 2, 9, 4}},
       Band(3, 2, 5, 2),
       0,
       1,
       "0-2/2-4 6-9/2-4 3-5/3-5"},
  };
  // A band narrower than the range cuts it first: with columns 3-5 shifted down by one, 5-8/0-9
  // leaves 0-2 and 6-9 in rows 5-8, and only the middle part goes to 6-9.
  for (const Case& c : cases) {
    auto list = c.merged ? MergedLike() : ValidationLike();
    for (const auto& r : c.ranges) Add(*list, r[0], r[1], r[2], r[3]);
    // Insertions and deletions share this call. A range across the insertion point grows instead
    // of being cut: 5-12 with 3 rows inserted at row 10 becomes 5-15.
    list->ArrangeInsertRange(c.band, c.rowCount, c.colCount, nullptr);
    EXPECT_EQ(Dump(*list), c.want) << c.name;
  }
}

TEST(RangeListEdits, MoveCutsAndOverwrites) {
  // The two infos differ only in their second argument, and that alone decides whether the list
  // follows the move.
  TSheetInfo same(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  TSheetInfo other(0, 1, 0, nullptr, nullptr, nullptr, nullptr, false);
  // A1:B2 moved to D1: a merged range inside moves; one half inside is cut and only its inside
  // part moves; one under the destination loses the covered part.
  auto list = MergedLike();
  Add(*list, 0, 0, 0, 1);  // inside
  Add(*list, 1, 0, 3, 1);  // half inside: rows 2-3 stay
  Add(*list, 0, 3, 0, 6);  // under the destination: columns 5-6 stay
  // The offset is 3 columns to the right, so columns 0-1 become 3-4. Row 1 of the second range
  // moves while its rows 2-3 stay, and the third keeps columns 5-6 because 3-4 are overwritten.
  list->ArrangeMoveRange(Band(0, 0, 1, 1), 0, 3, &same);
  EXPECT_EQ(Dump(*list), "0-0/3-4 1-1/3-4 2-3/0-1 0-0/5-6");

  auto untouched = MergedLike();
  Add(*untouched, 0, 0, 1, 1);
  untouched->ArrangeMoveRange(Band(0, 0, 1, 1), 0, 3, &other);
  EXPECT_EQ(Dump(*untouched), "0-1/0-1");
}

TEST(RangeListEdits, ClearingTheMiddleLeavesFourPieces) {
  auto list = ValidationLike();
  Add(*list, 0, 0, 9, 9);
  // The pieces hold 40 + 24 + 18 + 9 = 91 cells, which is the 100 of the range less the 9 cleared
  // ones, with no cell in two pieces.
  EXPECT_TRUE(list->ClearRange(Band(3, 3, 5, 5)));
  // Right, lower, left, upper, in that order.
  EXPECT_EQ(Dump(*list), "0-9/6-9 6-9/0-5 0-5/0-2 0-2/3-5");
  // The hole is already empty, so a second clearing changes nothing and reports false.
  EXPECT_FALSE(list->ClearRange(Band(3, 3, 5, 5)));
}

TEST(RangeListEdits, CopiesIntoInsertedCells) {
  int minCol = 0, maxCol = 0, minRow = 0, maxRow = 0;
  // Merged cells: only ranges wholly inside the source are copied; source below the insertion.
  auto merged = MergedLike();
  Add(*merged, 5, 0, 5, 1);  // inside rows 5-6
  Add(*merged, 6, 3, 8, 3);  // sticks out
  // The insertion comes before the copy. Two rows go in at row 2, so 5-5 becomes 7-7 and 6-8
  // becomes 8-10.
  merged->ArrangeInsertRange(Band(2, 0, 3, 255), 1, 0, nullptr);
  // The source is still named by its rows before the insertion, 5-6, although its ranges now lie
  // at 7-8. The range at 8-10 leaves that block and is not copied.
  merged->CopyRangeExclusive(Band(5, 0, 6, 255), 2, 0, 1, 0);
  EXPECT_EQ(Dump(*merged), "7-7/0-1 8-10/3-3 2-2/0-1");

  // Validations: rows 0-9 copied with rows inserted at row 10 grow to 0-19.
  auto dv = ValidationLike();
  Add(*dv, 0, 0, 9, 0);
  dv->ArrangeInsertRange(Band(10, 0, 19, 255), 1, 0, nullptr);
  // The copy lands on rows 10-19, directly below the original 0-9 and in the same column, so the
  // two join into one range.
  dv->CopyRangeInclusive(Band(0, 0, 9, 255), 10, 0, 1, 0, minCol, maxCol, minRow, maxRow);
  EXPECT_EQ(Dump(*dv), "0-19/0-0");
  EXPECT_EQ(maxRow, 19);

  // A validation over part of the source is copied into each inserted block.
  auto part = ValidationLike();
  Add(*part, 1, 2, 2, 3);
  // The source is 4 rows high, so the two copies start at rows 10 and 14, and the range at offset
  // 1 lands on 11-12 and 15-16.
  part->CopyRangeInclusive(Band(0, 0, 3, 9), 10, 0, 2, 0, minCol, maxCol, minRow, maxRow);
  EXPECT_EQ(Dump(*part), "1-2/2-3 11-12/2-3 15-16/2-3");

  auto replaced = ValidationLike();
  Add(*replaced, 0, 0, 9, 0);
  // Unlike the call above, this one leaves only the copy in the list; the original 0-9 is gone.
  replaced->CopyRangeInclusiveWithoutMerge(Band(0, 0, 9, 255), 10, 0, 1, 0, minCol, maxCol, minRow, maxRow);
  EXPECT_EQ(Dump(*replaced), "10-19/0-0");

  auto edge = MergedLike();
  Add(*edge, 0, 0, 1, 1);
  // The source has two rows and the target is the last row of the grid, so the copy's second row
  // would fall outside.
  EXPECT_EQ(XlsErrorOf([&] { edge->CopyRangeExclusive(Band(0, 0, 1, 1), TTbnConsts::Max_Rows(), 0, 1, 0); }),
            49);
}

TEST(RangeListEdits, NewMergedRangeGrowsOverTouchedRanges) {
  auto list = MergedLike();
  Add(*list, 0, 0, 1, 1);
  Add(*list, 5, 5, 6, 6);
  int r1 = 1, c1 = 1, r2 = 5, c2 = 5;
  // The rectangle is passed by reference and grows to enclose what it touches: 1-5 meets 0-1 at
  // one corner and 5-6 at the other, giving 0-6 both ways. The absorbed ranges are removed, so the
  // caller can add the result.
  list->PreAddNewRange(r1, c1, r2, c2);
  EXPECT_EQ((std::array<int, 4>{r1, c1, r2, c2}), (std::array<int, 4>{0, 0, 6, 6}));
  EXPECT_EQ(list->Count(), 0);

  // The rectangles tried next are a single cell, a negative row, a row past the grid and a
  // reversed pair of rows.
  Add(*list, 0, 0, 1, 1);
  for (auto rect :
       {std::array<int, 4>{1, 1, 1, 1}, std::array<int, 4>{-1, 0, 1, 1},
        std::array<int, 4>{0, 0, TTbnConsts::Max_Rows() + 1, 1}, std::array<int, 4>{1, 1, 0, 2}}) {
    int a = rect[0], b = rect[1], c = rect[2], d = rect[3];
    list->PreAddNewRange(a, b, c, d);
    // An unusable rectangle comes back unchanged, even the cell (1, 1) that lies inside the stored
    // range.
    EXPECT_EQ((std::array<int, 4>{a, b, c, d}), rect);
    list->AddNewRange(a, b, c, d);
  }
  EXPECT_EQ(Dump(*list), "0-1/0-1");
}
