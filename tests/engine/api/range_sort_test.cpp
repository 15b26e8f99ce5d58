// Range sort over a workbook interface fake that records its range moves: the order of cell
// values in both directions, stability, default keys and orders, the moves made, and the sheet
// left whole when a move fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/range_sort.h"
#include "engine/core/cell_range.h"
#include "engine/core/line_moves.h"
#include "engine/core/tabulon_exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/grid_book.h"

namespace rangesort {

using namespace tabulon;
using tabulon::testing::TGridBook;

// Turns the workbook's UTF-16 text into UTF-8, so that expected values can be plain literals and a
// failed comparison prints readably.
std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Column col of rows first..last as "a b c", empty cells as "_".
std::string Column(const TGridBook& book, std::int32_t col, std::int32_t first, std::int32_t last) {
  std::string out;
  for (std::int32_t row = first; row <= last; ++row) {
    if (row > first) out += ' ';
    // Only an unset cell becomes "_", so a row that holds nothing stays visible in the joined
    // text.
    const TCellValue v = book.At(row, col);
    out += v.IsEmpty() ? "_" : Utf8(v.ToSimpleString());
  }
  return out;
}

class RangeSortTest : public ::testing::Test {
 protected:
  // Cell values are compared as text such as "-1", so the invariant format settings are held for
  // as long as each test's fixture lives.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(RangeSortTest, MixedKindsSortInTheirOrderAndEmptyCellsStayLast) {
  const TCellValue keys[] = {
      TCellValue(),    TCellValue(true),  TCellValue(u"b"), TCellValue(TTbnFormulaErrorValue::ErrDiv0),
      TCellValue(2.0), TCellValue(false), TCellValue(u"A"), TCellValue(-1.0)};
  struct Case {
    TSortOrder order;
    const char* sorted;
  };
  // Descending reverses the order of the kinds as well as the values within each kind: errors come
  // before booleans, booleans before text and text before numbers. The empty cell does not take
  // part in the reversal and is last both times.
  const Case cases[] = {
      {TSortOrder::Ascending, "-1 2 A b FALSE TRUE #DIV/0! _"},
      {TSortOrder::Descending, "#DIV/0! TRUE FALSE b A 2 -1 _"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    TGridBook book;
    for (std::int32_t i = 0; i < 8; ++i) {
      // The first key is left unset rather than written as an empty value. Column 2 still gets a
      // number in that row, so the row as a whole is not blank.
      if (!keys[i].IsEmpty()) book.Put(i + 1, 1, keys[i]);
      book.Put(i + 1, 2, TCellValue(static_cast<double>(i + 1)));
    }
    const std::int32_t keyCols[] = {1};
    const TSortOrder orders[] = {c.order};
    TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 8, 2), true, keyCols, orders, nullptr, false);
    EXPECT_EQ(Column(book, 1, 1, 8), c.sorted);
    // However many rows were moved, the sort asks for a single recalculation.
    EXPECT_EQ(book.recalcs, 1);
  }
}

TEST_F(RangeSortTest, EqualKeysKeepTheirOrderInBothDirections) {
  for (TSortOrder order : {TSortOrder::Ascending, TSortOrder::Descending}) {
    TGridBook book;
    // Rows 2 and 4 share key 1, rows 1, 3 and 5 share key 2. Column 2 holds the starting row
    // numbers, so its order afterwards shows where each row came from.
    const double key[] = {2, 1, 2, 1, 2};
    for (std::int32_t i = 0; i < 5; ++i) {
      book.Put(i + 1, 1, TCellValue(key[i]));
      book.Put(i + 1, 2, TCellValue(static_cast<double>(i + 1)));
    }
    const std::int32_t keyCols[] = {1};
    const TSortOrder orders[] = {order};
    TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 5, 2), true, keyCols, orders, nullptr, false);
    // Descending swaps the two groups but not the rows inside them. Reversing a finished ascending
    // sort would give "5 3 1 4 2" instead.
    EXPECT_EQ(Column(book, 2, 1, 5), order == TSortOrder::Ascending ? "2 4 1 3 5" : "1 3 5 2 4");
  }
}

TEST_F(RangeSortTest, AFormulaWithAnEmptyResultSortsFirstWhenDescending) {
  TGridBook book;
  book.Put(1, 1, TCellValue(1.0));
  // Row 2 gets no key at all while row 3 gets a formula that yields empty text, so the two kinds
  // of blank can be told apart. The formula in row 3 leads, then come 5 and 1, and the unset key
  // of row 2 ends up last.
  book.Put(3, 1, TCellValue(TFormula::Create(u"=\"\"&C1")));
  book.Put(4, 1, TCellValue(5.0));
  for (std::int32_t row = 1; row <= 4; ++row) book.Put(row, 2, TCellValue(static_cast<double>(row)));
  const std::int32_t keyCols[] = {1};
  const TSortOrder orders[] = {TSortOrder::Descending};
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 4, 2), true, keyCols, orders, nullptr, false);
  EXPECT_EQ(Column(book, 2, 1, 4), "3 4 1 2");
}

TEST_F(RangeSortTest, AnOrderedRangeIsNotTouched) {
  TGridBook book;
  for (std::int32_t row = 1; row <= 3; ++row) book.Put(row, 1, TCellValue(static_cast<double>(row)));
  // With no keys and no orders given, the range's own columns serve as keys, ascending. The values
  // 1, 2, 3 are already in place, so not even the scratch row is inserted.
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 3, 1), true, {}, {}, nullptr, false);
  EXPECT_TRUE(book.calls.empty());
}

TEST_F(RangeSortTest, WithoutKeysOnlyTheFirstEightColumnsCount) {
  TGridBook book;
  // Rows equal in columns 1-8 and reversed in column 9.
  for (std::int32_t row = 1; row <= 3; ++row) {
    for (std::int32_t col = 1; col <= 8; ++col) book.Put(row, col, TCellValue(u"same"));
    // Column 9 holds 9, 8, 7 from the top. If it counted as a key, the rows would have to be
    // reversed and calls would not stay empty.
    book.Put(row, 9, TCellValue(static_cast<double>(10 - row)));
  }
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 3, 9), true, {}, {}, nullptr, false);
  EXPECT_TRUE(book.calls.empty());
  // Column 8 is the last one that counts. "a" sorts before "same", so row 3 goes to the top with
  // its 7, and the two rows still equal keep their order, 9 then 8.
  book.Put(3, 8, TCellValue(u"a"));
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 3, 9), true, {}, {}, nullptr, false);
  EXPECT_EQ(Column(book, 9, 1, 3), "7 9 8");
}

TEST_F(RangeSortTest, KeysWithoutAnOrderAscend) {
  TGridBook book;
  const double first[] = {1, 2, 1, 2};
  const double second[] = {4, 3, 2, 1};
  for (std::int32_t i = 0; i < 4; ++i) {
    book.Put(i + 1, 1, TCellValue(first[i]));
    book.Put(i + 1, 2, TCellValue(second[i]));
  }
  const std::int32_t keyCols[] = {1, 2};
  // One order for two keys: the first key descends and the second falls back to ascending. The
  // rows with first key 2 come first, with second keys 1 and 3, followed by those with first key
  // 1, with 2 and 4.
  const TSortOrder orders[] = {TSortOrder::Descending};
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 4, 2), true, keyCols, orders, nullptr, false);
  EXPECT_EQ(Column(book, 2, 1, 4), "1 3 2 4");
}

TEST_F(RangeSortTest, EachCycleGoesThroughAScratchRowBelowTheRange) {
  TGridBook book;
  // Rows 2-4 hold 3, 1, 2: one cycle. Row 5 below the range moves down and back.
  book.Put(2, 1, TCellValue(3.0));
  book.Put(3, 1, TCellValue(1.0));
  book.Put(4, 1, TCellValue(2.0));
  book.Put(5, 1, TCellValue(u"below"));
  // This cell shares row 2 with a line that moves but lies right of the range's two columns. It
  // has to stay where it is, since the insertion, the moves and the deletion all span columns 1 to
  // 2 only.
  book.Put(2, 3, TCellValue(u"outside"));
  const std::int32_t keyCols[] = {1};
  TSortRange::Sort(book, TXlsCellRange::Create(2, 1, 4, 2), true, keyCols, {}, nullptr, true);
  // The order of the calls matters: the first row is parked in row 5, then each move fills the row
  // that the one before it emptied, and the parked row goes into the last gap. Only then is row 5
  // empty and can be deleted, which brings "below" back up.
  EXPECT_EQ(book.calls,
            (std::vector<std::string>{"insert 5,1:5,2 at 5,1 mode 4 copy 2", "move 2,1:2,2 to 5,1 all",
                                      "move 3,1:3,2 to 2,1 all", "move 4,1:4,2 to 3,1 all",
                                      "move 5,1:5,2 to 4,1 all", "delete 5,1:5,2 mode 4"}));
  EXPECT_EQ(Column(book, 1, 2, 5), "1 2 3 below");
  EXPECT_EQ(Utf8(book.At(2, 3).ToSimpleString()), "outside");
}

TEST_F(RangeSortTest, ColumnsSortByAKeyRowThroughAScratchColumn) {
  TGridBook book;
  book.Put(1, 1, TCellValue(2.0));
  book.Put(1, 2, TCellValue(1.0));
  book.Put(2, 1, TCellValue(u"two"));
  book.Put(2, 2, TCellValue(u"one"));
  const std::int32_t keyRows[] = {1};
  // Passing false sorts columns, so the key numbers name rows. Row 1 holds 2 and 1, and the two
  // columns change places through column 3, just right of the range.
  TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 2, 2), false, keyRows, {}, nullptr, false);
  EXPECT_EQ(book.calls.front(), "insert 1,3:2,3 at 1,3 mode 5 copy 2");
  EXPECT_EQ(book.calls.back(), "delete 1,3:2,3 mode 5");
  EXPECT_EQ(Utf8(book.At(2, 1).ToSimpleString()) + " " + Utf8(book.At(2, 2).ToSimpleString()), "one two");
}

// Fails the move given by its 1-based number.
class TFailingBook : public TGridBook {
 public:
  // Zero lets every move through, because the count is already 1 when the first move is compared
  // with it.
  std::int32_t failAt = 0;
  void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, TTbnInsertMode mode,
                 bool all) override {
    // The count goes up before the throw, so only this one move fails and the later ones, which
    // undo the damage, go through. The failing move never reaches the base class and is neither
    // made nor recorded.
    if (++moves == failAt) throw ETabulonException(u"move failed");
    TGridBook::MoveRange(range, newRow, newCol, mode, all);
  }
  std::int32_t moves = 0;
};

TEST_F(RangeSortTest, AFailedMoveBringsTheScratchRowBackAndRemovesIt) {
  TFailingBook book;
  // Move 1 parks row 1 in row 4 and move 2, row 2 to row 1, fails. Row 1 is still the gap at that
  // point, so putting the parked row back there restores the starting order.
  book.failAt = 2;
  book.Put(1, 1, TCellValue(3.0));
  book.Put(2, 1, TCellValue(1.0));
  book.Put(3, 1, TCellValue(2.0));
  book.Put(4, 1, TCellValue(u"below"));
  const std::int32_t keyCols[] = {1};
  EXPECT_THROW(TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 3, 1), true, keyCols, {}, nullptr, false),
               ETabulonException);
  EXPECT_EQ(book.calls.back(), "delete 4,1:4,1 mode 4");
  EXPECT_EQ(Column(book, 1, 1, 4), "3 1 2 below");
}

// Takes the moves at once, making the first failAfter of them (all when negative) before it fails.
class TAtOnceBook : public TGridBook, public ILineMoves {
 public:
  std::int32_t failAfter = -1;
  std::vector<std::string> handed;
  // Makes the moves one by one through the base class. The count in done is kept up to date after
  // each move, so it still tells the caller how far the batch got when an exception leaves the
  // method.
  bool MoveLines(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves, bool arrangeAll,
                 std::int32_t& done) override {
    done = 0;
    for (const TLineMove& m : moves) handed.push_back(std::to_string(m.From) + ">" + std::to_string(m.To));
    // The base class records every move it makes. Cutting the list back to this length, on success
    // and on failure alike, leaves in calls only what the sort asked for outside the batch.
    const std::size_t count = calls.size();
    for (const TLineMove& m : moves) {
      // The default of -1 never equals done, which counts up from 0, so no failure occurs unless a
      // test sets one.
      if (done == failAfter) {
        calls.resize(count);
        throw ETabulonException(u"move failed");
      }
      // A line covers only the range's own width, or its height when columns are moved, so cells
      // beside the range stay put.
      const TXlsCellRange line = byRows ? TXlsCellRange::Create(m.From, range.Left, m.From, range.Right)
                                        : TXlsCellRange::Create(range.Top, m.From, range.Bottom, m.From);
      TGridBook::MoveRange(line, byRows ? m.To : range.Top, byRows ? range.Left : m.To,
                           TTbnInsertMode::NoneDown, arrangeAll);
      ++done;
    }
    calls.resize(count);
    return true;
  }
};

TEST_F(RangeSortTest, TheMovesOfEveryCycleGoToTheWorkbookAtOnce) {
  TAtOnceBook book;
  // Rows 2-4 hold 3, 1, 2 and rows 6-7 hold 5, 4: two cycles.
  const double keys[] = {3, 1, 2, 4, 5, 4};
  // Row 5 and row 7 both hold 4. Row 5 is already in its place and stays there, being the earlier
  // of the two, so only rows 6 and 7 change places in the second cycle.
  for (std::int32_t i = 0; i < 6; ++i) book.Put(i + 2, 1, TCellValue(keys[i]));
  book.Put(8, 1, TCellValue(u"below"));
  const std::int32_t keyCols[] = {1};
  TSortRange::Sort(book, TXlsCellRange::Create(2, 1, 7, 1), true, keyCols, {}, nullptr, true);
  // Both cycles park their first row in the same row 8, which the first has emptied again with 8>4
  // before the second uses it. One insertion and one deletion therefore serve the whole batch.
  EXPECT_EQ(book.handed, (std::vector<std::string>{"2>8", "3>2", "4>3", "8>4", "6>8", "7>6", "8>7"}));
  EXPECT_EQ(book.calls,
            (std::vector<std::string>{"insert 8,1:8,1 at 8,1 mode 4 copy 2", "delete 8,1:8,1 mode 4"}));
  EXPECT_EQ(Column(book, 1, 2, 8), "1 2 3 4 4 5 below");
}

TEST_F(RangeSortTest, AFailureAmidTheMovesAtOnceBringsTheParkedRowBack) {
  struct Case {
    std::int32_t failAfter;
    std::vector<std::string> calls;
    const char* column;
  };
  // The batch is 1>4, 2>1, 3>2, 4>3. Failing after 0 moves leaves nothing parked, so only the
  // scratch row is removed. Failing after 2 leaves row 1 filled from row 2 and the gap at row 2,
  // so the parked 3 goes there, not to its old row, and no row is lost.
  const Case cases[] = {
      {0, {"insert 4,1:4,1 at 4,1 mode 4 copy 2", "delete 4,1:4,1 mode 4"}, "3 1 2 below"},
      {2,
       {"insert 4,1:4,1 at 4,1 mode 4 copy 2", "move 4,1:4,1 to 2,1 all", "delete 4,1:4,1 mode 4"},
       "1 3 2 below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAfter);
    TAtOnceBook book;
    book.failAfter = c.failAfter;
    book.Put(1, 1, TCellValue(3.0));
    book.Put(2, 1, TCellValue(1.0));
    book.Put(3, 1, TCellValue(2.0));
    book.Put(4, 1, TCellValue(u"below"));
    const std::int32_t keyCols[] = {1};
    EXPECT_THROW(TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 3, 1), true, keyCols, {}, nullptr, true),
                 ETabulonException);
    EXPECT_EQ(book.calls, c.calls);
    EXPECT_EQ(Column(book, 1, 1, 4), c.column);
  }
}

TEST_F(RangeSortTest, ASpanAcrossSortedRowsRaisesBeforeAnythingMoves) {
  struct Case {
    const char* what;
    bool table;
    std::int32_t code;
  };
  for (const Case& c : {Case{"array formula", false, 69}, Case{"data table", true, 68}}) {
    SCOPED_TRACE(c.what);
    class TTableBook : public TGridBook {
     public:
      bool table = false;
      TXlsCellRange GetWhatIfTable(std::int32_t, std::int32_t row, std::int32_t col, TCellAddress&,
                                   TCellAddress&) override {
        // The table covers B1:B2 and is reported only when asked about its first cell. Other cells
        // get the null range, as does every cell in the array formula case.
        return table && row == 1 && col == 2 ? TXlsCellRange::Create(1, 2, 2, 2) : TXlsCellRange::Null();
      }
    } book;
    book.table = c.table;
    // The keys are out of order, so sorting would have to move rows 1 and 2, and with them parts
    // of the block in column 2.
    book.Put(1, 1, TCellValue(2.0));
    book.Put(2, 1, TCellValue(1.0));
    TFormula spanning = TFormula::Create(u"={1;2}");
    // The array formula is there in both cases, so when the data table is present too, its code 68
    // is the one raised.
    spanning.Span = TFormulaSpan::Create(2, 1, true);
    book.Put(1, 2, TCellValue(spanning));
    const std::int32_t keyCols[] = {1};
    try {
      TSortRange::Sort(book, TXlsCellRange::Create(1, 1, 2, 2), true, keyCols, {}, nullptr, false);
      ADD_FAILURE() << "no error";
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
    // The check comes before the scratch row is inserted, so there is nothing to undo.
    EXPECT_TRUE(book.calls.empty());
  }
}

TEST_F(RangeSortTest, NoRoomBelowTheRangeRaisesBeforeAnythingMoves) {
  TGridBook book;
  // The range ends on the last row the sheet has, and the scratch row would need row 4.
  book.maxRows = 3;
  book.Put(2, 1, TCellValue(2.0));
  book.Put(3, 1, TCellValue(1.0));
  const std::int32_t keyCols[] = {1};
  EXPECT_ANY_THROW(
      TSortRange::Sort(book, TXlsCellRange::Create(2, 1, 3, 1), true, keyCols, {}, nullptr, false));
  EXPECT_EQ(Column(book, 1, 2, 3), "2 1");
  // The insertion is the first call a sort makes. The single entry shows that after it failed
  // neither a move nor a deletion was tried.
  EXPECT_EQ(book.calls.size(), 1u);
}

}  // namespace rangesort
