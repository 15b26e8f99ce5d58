// Manual page breaks: reading, writing, the 1,023 limit and moving with inserted or deleted lines.
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/cell_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/model/page_breaks.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;

namespace {

// With errorActions left at 0 too many breaks only give a warning, while 1 makes the save raise. A
// null range saves the whole list.
Bytes SaveBreaks(TPageBreakList& list, std::uint8_t errorActions = 0,
                 TXlsCellRange range = TXlsCellRange::Null()) {
  TSaveData sd;
  sd.ErrorActions = errorActions;
  return Capture([&](IDataStream& s) { list.SaveToStream(s, sd, range); });
}

// The ids come out in the list's own order, unsorted here, so comparing them also checks that the
// list keeps its rows in order.
std::vector<int> BreakIds(const TPageBreakList& list) {
  std::vector<int> ids;
  for (int i = 0; i < list.RealCount(); ++i) ids.push_back(list.GetItem(i).Id);
  return ids;
}

}  // namespace

TEST(PageBreaks, EmptyWritesNothingAndOneBreakIsTwelveBytes) {
  THPageBreakList list;
  EXPECT_TRUE(SaveBreaks(list).empty());
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), 0);
  list.AddBreak(9, true);
  // Little-endian words: record id 0x001B, body length 8, one break, then its row 9, first column
  // 0 and last column 255.
  const Bytes want = {0x1B, 0x00, 0x08, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0xFF, 0x00};
  EXPECT_EQ(SaveBreaks(list), want);
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), 12);
}

TEST(PageBreaks, LastColumnAndRowWidenOnReadAndNarrowOnWrite) {
  // Row 5 twice: one break. Last column 255 reads as the engine's last column.
  const Bytes hBody = {2, 0, 5, 0, 0, 0, 0xFF, 0, 5, 0, 0, 0, 0xFF, 0};
  THPageBreakList h;
  h.AddBiff8Record(TBiff8PageBreakRecord(kHPageBreaksId, hBody));
  ASSERT_EQ(h.RealCount(), 1);
  EXPECT_EQ(h.GetItem(0).Max, TTbnConsts::Max_Columns());
  // A break read from a file is not anchored, so it moves or disappears with its row.
  EXPECT_FALSE(h.GetItem(0).Anchored);
  Bytes hWant = {0x1B, 0, 8, 0, 1, 0, 5, 0, 0, 0, 0xFF, 0};
  EXPECT_EQ(SaveBreaks(h), hWant);

  const Bytes vBody = {1, 0, 3, 0, 0, 0, 0xFF, 0xFF};
  TVPageBreakList v;
  v.AddBiff8Record(TBiff8PageBreakRecord(kVPageBreaksId, vBody));
  EXPECT_EQ(v.GetItem(0).Max, TTbnConsts::Max_Rows());
  Bytes vWant = {0x1A, 0, 8, 0, 1, 0, 3, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(SaveBreaks(v), vWant);

  // A count larger than the body reads only the whole entries.
  THPageBreakList shortList;
  // The count claims 40 entries, but after it come only 7 bytes: one 6-byte entry for row 7 and a
  // stray byte that must be ignored.
  shortList.AddBiff8Record(TBiff8PageBreakRecord(kHPageBreaksId, Bytes{40, 0, 7, 0, 0, 0, 3, 0, 1}));
  EXPECT_EQ(BreakIds(shortList), (std::vector<int>{7}));
}

TEST(PageBreaks, MoreThan1023RaiseOrWarnAndWriteTheFirst) {
  THPageBreakList list;
  // Rows are added from last to first, so finding row 1 at the start of the saved record shows
  // that they were sorted.
  for (int row = 1024; row >= 1; --row) list.AddBreak(row, false);
  EXPECT_TRUE(list.TooManyPageBreaks());
  EXPECT_EQ(XlsErrorOf([&] { SaveBreaks(list, 1); }), 36);

  int warnings = 0;
  // The optional lets the listener be removed right after one save, so that the count covers that
  // save alone.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() == TabulonError::XlsTooManyPageBreaks) ++warnings;
      });
  const Bytes bytes = SaveBreaks(list);
  listening.reset();
  EXPECT_EQ(warnings, 1);
  ASSERT_GE(bytes.size(), 6u);
  // 1023 entries of 6 bytes and the 2-byte count make 6140. Row 1024 is the one left out, so the
  // last entry holds row 1023.
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 6140);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 1023);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 1);  // row order
  EXPECT_EQ(bytes[bytes.size() - 6] | bytes[bytes.size() - 5] << 8, 1023);
  // The size must apply the same limit as the save, giving 4 + 6140 = 6144 bytes here.
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Null()), static_cast<int>(bytes.size()));
}

TEST(PageBreaks, WritingOutsideTheBinaryGridRaises) {
  struct Case {
    bool horizontal;
    int id, min, max, error;
  };
  // For a horizontal break the id is a row and min and max are columns; for a vertical one it is
  // the other way round. That decides between error 49 for rows and 50 for columns: a horizontal
  // break starting at column 256 gives 50, a vertical one ending at row 70000 gives 49.
  for (const Case c : {Case{true, 65536, 0, 10, 49}, Case{true, 3, 256, 300, 50}, Case{false, 256, 0, 3, 50},
                       Case{false, 3, 0, 70000, 49}, Case{false, 3, 65536, 65536, 49}}) {
    THPageBreakList h;
    TVPageBreakList v;
    // The cast gives both arms of the conditional the common base type, so one reference can name
    // either list.
    TPageBreakList& list = c.horizontal ? static_cast<TPageBreakList&>(h) : v;
    list.AddBreak(c.id, c.min, c.max, false);
    EXPECT_EQ(XlsErrorOf([&] { SaveBreaks(list); }), c.error) << c.id << " " << c.min << " " << c.max;
  }
  // A horizontal break's last column is capped at 255, not refused.
  THPageBreakList h;
  h.AddBreak(2, 0, 300, false);
  EXPECT_EQ(SaveBreaks(h).back(), 0);
  // Bytes 10 and 11 hold the last column, so 300 is written as 0xFF, 0x00, which is 255.
  EXPECT_EQ(SaveBreaks(h)[10], 0xFF);
}

TEST(PageBreaks, InsertingAndDeletingRowsAtABreak) {
  struct Case {
    const char* name;
    bool insert;
    bool anchored;
    std::vector<int> want;
  };
  // Inserting 3 rows at 10 turns 11 into 14 and 20 into 23; the break at 10 becomes 13 unless it
  // is anchored. Deleting 5 rows at 10 removes rows 10 to 14, so the break at 11 goes and 20
  // becomes 15, while an anchored break at 10 stays.
  const Case cases[] = {
      {"insert 3 at 10, not anchored", true, false, {5, 13, 14, 23}},
      {"insert 3 at 10, anchored", true, true, {5, 10, 14, 23}},
      {"delete 5 at 10, not anchored", false, false, {5, 15}},
      {"delete 5 at 10, anchored", false, true, {5, 10, 15}},
  };
  for (const Case& c : cases) {
    THPageBreakList list;
    list.AddBreak(5, false);
    list.AddBreak(10, c.anchored);
    list.AddBreak(11, false);
    list.AddBreak(20, false);
    if (c.insert)
      list.InsertRows(10, 3);
    else
      list.DeleteRows(10, 5);
    EXPECT_EQ(BreakIds(list), c.want) << c.name;
  }
  THPageBreakList full;
  // Two inserted rows would push this break past the engine's last row, which must raise instead
  // of dropping the break.
  full.AddBreak(TTbnConsts::Max_Rows() - 1, false);
  EXPECT_EQ(XlsErrorOf([&] { full.InsertRows(0, 2); }), 49);
}

TEST(PageBreaks, RangeSaveOutOfOrderAppendsAndCopies) {
  THPageBreakList list;
  for (int row : {12, 7, 3, 9, 5}) list.AddBreak(row, 0, 255, false);
  // Both end rows of the range count, and the saved rows keep their numbers instead of being made
  // relative to row 5. The range's narrower columns do not drop a break.
  const Bytes bytes = SaveBreaks(list, 0, TXlsCellRange::Create(5, 0, 9, 10));
  std::vector<int> rows;
  // The entries start after the 4-byte header and the 2-byte count, and each takes 6 bytes.
  for (std::size_t p = 6; p < bytes.size(); p += 6) rows.push_back(bytes[p] | bytes[p + 1] << 8);
  EXPECT_EQ(rows, (std::vector<int>{5, 7, 9}));
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Create(5, 0, 9, 10)), static_cast<int>(bytes.size()));
  // A range without breaks takes no space at all, not even for a record header.
  EXPECT_EQ(list.TotalSize(TXlsCellRange::Create(20, 0, 30, 10)), 0);

  THPageBreakList copy;
  copy.CopyFrom(&list);
  EXPECT_EQ(BreakIds(copy), (std::vector<int>{3, 5, 7, 9, 12}));
  // XlsErrorOf gives 0 when nothing was raised, so copying a list onto itself is allowed.
  EXPECT_EQ(XlsErrorOf([&] { copy.CopyFrom(&copy); }), 0);
  copy.DeleteBreak(7);
  EXPECT_FALSE(copy.HasPageBreak(7));
  EXPECT_TRUE(copy.HasPageBreak(9));
}
