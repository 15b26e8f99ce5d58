// Range edits of the cell store: inserted copies of rows, columns and blocks, deletions, moves and
// clears, with real formulas following them, and the checks that refuse an edit before it changes
// anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/model_bases.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/row_col_list.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/formula/formula_workbook.h"
#include "tests/engine/model/cell_store_fixture.h"

namespace tabulon::testing {
namespace {

// One sheet whose cells hold real formulas: the edits walk them with the formula layer.
class TEditWorkbook : public TFormulaWorkbook {
 public:
  // The workbook hands itself to globals, and the store gets a real TCellFormulas, so an edit
  // rewrites the references inside the cells' formulas and the tests can compare the resulting
  // texts.
  TEditWorkbook()
      : globals(this), columns(true), store(&globals, &columns, nullptr, std::make_unique<TCellFormulas>()) {
    SheetCount = 1;
  }
  // The store is emptied in the destructor body, while the workbook and its members are still
  // whole; the members are destroyed only after the body ends.
  ~TEditWorkbook() override { store.Clear(); }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  std::int32_t PartialSheetCount() override { return 1; }

  // 1-based cells, as the texts name them.
  void Formula(int row, int col, const std::u16string& text) {
    // The store counts rows and columns from 0, so Formula(3, 2, ...) writes B3 at row 2, column
    // 1.
    store.SetValue(row - 1, col - 1, TCellValue(TFormula::Create(text)), -1);
  }
  void Number(int row, int col, double value, int xf = -1) { store.SetValue(row - 1, col - 1, value, xf); }
  // The formula's text, the number as text, or "" for no cell.
  std::u16string Text(int row, int col) {
    // A value of another kind also falls through to "", so Text cannot tell a text or boolean cell
    // from a missing one.
    TCellValue v;
    std::int32_t xf = 0;
    store.GetValue(row - 1, col - 1, -1, v, xf, nullptr);
    if (v.Kind == TCellValueKind::Formula) return v.Text.Value();
    if (v.Kind == TCellValueKind::Number) return TbnToString(v.NumberValue);
    return u"";
  }
  static std::u16string TbnToString(double d) {
    // The cast drops any fraction, so 2.5 would read as "2"; the cells compared through Text
    // therefore hold whole numbers. Digits and the minus sign are ASCII, so widening char by char
    // keeps the text.
    const std::string s = std::to_string(static_cast<long long>(d));
    return std::u16string(s.begin(), s.end());
  }

  // The order of these members matters: store takes the addresses of globals and columns, so both
  // must be built before it and destroyed after it.
  TWorkbookGlobals globals;
  TColInfoList columns;
  TCellList store;
  // The edited sheet is sheet 0.
  TSheetInfo info{0, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
};

// Both ends are inclusive, and Max_Columns() is the index of the last column rather than a count
// of columns.
TXlsCellRange Rows(int top, int bottom) {  // 0-based whole rows
  return TXlsCellRange::Create(top, 0, bottom, TTbnConsts::Max_Columns());
}
// The counterpart of Rows: the full height, from row 0 to the last row index, marks an edit of
// whole columns.
TXlsCellRange Cols(int left, int right) {  // 0-based whole columns
  return TXlsCellRange::Create(0, left, TTbnConsts::Max_Rows(), right);
}

TEST(CellStoreRangeEdits, TwoCopiesOfRowsThreeToFourAtRowThreeOfSixGiveTenRows) {
  TEditWorkbook xls;
  // The values 10 to 60 name the original row, so column A shows afterwards where each row went.
  for (int r = 1; r <= 6; ++r) xls.Number(r, 1, r * 10);
  xls.Formula(3, 2, u"=A3+A4");
  xls.Formula(6, 2, u"=A3");
  // Source rows 2-3 are inserted twice at row 2, which is the source's own place. Two copies of
  // two rows push the source down by 4, to 0-based rows 6-7, and 6 rows become 10.
  xls.store.InsertAndCopyRange(Rows(2, 3), TTbnInsertMode::ShiftRowDown, 2, 0, 2, 0, 0, &xls.info);
  EXPECT_EQ(xls.store.Get_Count(), 10);
  // Rows 1-2 stay, 3-4 and 5-6 are the copies, 7-8 are the source itself, and 9-10 are the old
  // rows 5-6.
  const std::vector<std::u16string> columnA = {u"10", u"20", u"30", u"40", u"30",
                                               u"40", u"30", u"40", u"50", u"60"};
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(xls.Text(r, 1), columnA[static_cast<std::size_t>(r - 1)]) << r;
  // Each copy refers to its own rows; the source, pushed to row 7, to where its rows went.
  EXPECT_EQ(xls.Text(3, 2), u"=A3+A4");
  EXPECT_EQ(xls.Text(5, 2), u"=A5+A6");
  EXPECT_EQ(xls.Text(7, 2), u"=A7+A8");
  // This formula was in B6, outside the copied rows. It moves down 4 rows, and its reference goes
  // with the source cell from A3 to A7, not to a copy.
  EXPECT_EQ(xls.Text(10, 2), u"=A7");
}

// Only column B moves here, so the rows themselves must stay: their heights keep their index
// although some of their cells go down.
TEST(CellStoreRangeEdits, PartialColumnInsertKeepsRowSettingsAndOtherCellsAndDropsEmptyTrailingRows) {
  TEditWorkbook xls;
  for (int r = 1; r <= 3; ++r) {
    xls.Number(r, 1, r);
    xls.Number(r, 2, 100 + r);
  }
  // Heights are set on 0-based rows 1 and 2, the rows the inserted cells land in; a whole-row
  // insertion would have carried them down.
  xls.store.SetRowHeight(1, 600);
  xls.store.SetRowHeight(2, 700);
  // B2:B3 copied once, shifting column B down from row 2.
  xls.store.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), TTbnInsertMode::ShiftRangeDown, 1, 1, 1, 0,
                               0, &xls.info);
  EXPECT_EQ(xls.Text(2, 1), u"2");
  EXPECT_EQ(xls.Text(3, 1), u"3");
  // Column A lies outside the range, so its three numbers stay in rows 1-3 and nothing reaches A4.
  EXPECT_EQ(xls.Text(4, 1), u"");
  const std::vector<std::u16string> columnB = {u"101", u"102", u"103", u"102", u"103"};
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(xls.Text(r, 2), columnB[static_cast<std::size_t>(r - 1)]) << r;
  EXPECT_EQ(xls.store.RowHeight(1, false), 600);
  EXPECT_EQ(xls.store.RowHeight(2, false), 700);
  // Column B now ends in row 5, so the store grows from 3 rows to 5 although column A still ends
  // in row 3.
  EXPECT_EQ(xls.store.Get_Count(), 5);
  // Nothing below the moved cells is left behind.
  TEditWorkbook empty;
  empty.Number(1, 2, 1);
  // The source, rows 3-4, lies below the only row in use. The insertion has no cells to move or
  // copy, and the row count must stay 1 rather than grow to cover the empty target.
  empty.store.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 1), TTbnInsertMode::ShiftRangeDown, 3, 1, 1,
                                 0, 0, &empty.info);
  EXPECT_EQ(empty.store.Get_Count(), 1);
}

// A row store that records the page-break call of a deletion.
class TBreakRecordingRows final : public TBaseRowColList {
 public:
  std::unique_ptr<TBaseRowColRecordList> CreateRecord(std::int32_t capacity) override {
    return std::make_unique<TCellRecordList>(records_, nullptr, capacity);
  }
  // The call is only recorded, so the test sees the exact row and count that DeleteRange passes
  // on.
  void BreakPages(std::int32_t row, std::int32_t count) override { calls.emplace_back(row, count); }
  std::vector<std::pair<int, int>> calls;
};

TEST(CellStoreRangeEdits, RowsDeletedPastTheEndRemoveWhatExistsAndStillBreakPagesAsAsked) {
  TBreakRecordingRows rows;
  // Four rows exist, 0 to 3; the cells in rows 1 and 3 tell a kept row from a deleted one.
  for (int r = 0; r < 4; ++r) rows.AddRow(nullptr, r);
  rows.GetItemForWrite(1).Add(TCell::CreateRK(0, 0, 2));
  rows.GetItemForWrite(3).Add(TCell::CreateRK(0, 0, 2));
  // The range is one row high and is deleted 5 times over, which asks for rows 2-6 while only rows
  // 2 and 3 exist.
  rows.DeleteRange(TXlsCellRange::Create(2, 0, 2, TTbnConsts::Max_Columns()), 5, 0, nullptr);
  EXPECT_EQ(rows.Get_Count(), 2);
  EXPECT_EQ(rows.Get_Item(1).Count(), 1);
  ASSERT_EQ(rows.calls.size(), 1u);
  // The page breaks get the full count of 5, not the 2 rows that were really removed, since breaks
  // can lie below the last row that has cells.
  EXPECT_EQ(rows.calls[0], std::make_pair(2, 5));
}

TEST(CellStoreRangeEdits, DeletedRowsAndColumnsPullCellsAndReferencesIn) {
  TEditWorkbook xls;
  for (int r = 1; r <= 5; ++r) xls.Number(r, 1, r);
  xls.Number(1, 4, 7);
  // The formula sits below the deleted rows and refers both to a span that loses rows and to a
  // cell right of the deleted column, so each deletion changes a different part of it.
  xls.Formula(6, 1, u"=SUM(A1:A5)+D1");
  // Sheet rows 2-3 go. A4 moves up to A2, the formula moves from A6 to A4, and A1:A5 shrinks by
  // two rows to A1:A3.
  xls.store.DeleteRange(Rows(1, 2), 1, 0, &xls.info);
  EXPECT_EQ(xls.Text(2, 1), u"4");
  EXPECT_EQ(xls.Text(4, 1), u"=SUM(A1:A3)+D1");
  // With a row count of 0 and a column count of 1 the same method deletes columns: B goes, so D1
  // becomes C1 in the cell's place and in the formula.
  xls.store.DeleteRange(Cols(1, 1), 0, 1, &xls.info);
  EXPECT_EQ(xls.Text(1, 3), u"7");
  EXPECT_EQ(xls.Text(4, 1), u"=SUM(A1:A3)+C1");
  // Every row from the first deleted one on that has cells has a row record.
  for (int r = 1; r < xls.store.Get_Count(); ++r)
    if (xls.store.Cells(r).Count() > 0) {
      EXPECT_TRUE(xls.store.HasRow(r)) << r;
    }
}

// Source and destination overlap in these moves, so a cell copied in the wrong order would
// overwrite one that has not been moved yet.
TEST(CellStoreRangeEdits, MovesKeepEveryCellOfTheSourceTheDestinationOverlaps) {
  struct MoveCase {
    const char* name;
    TXlsCellRange range;  // 0-based
    int newRow, newCol;
    std::vector<std::pair<std::pair<int, int>, std::u16string>> expected;  // 1-based cells
  };
  // In the first case A1:B3 goes to A2:B4, so 11 must reach A2 without destroying the 21 that
  // belongs in A3. In the last case A2:A3 goes up to A1:A2, and the 11 that stood in A1 is lost.
  const std::vector<MoveCase> cases = {
      {"one row down onto itself",
       TXlsCellRange::Create(0, 0, 2, 1),
       1,
       0,
       {{{1, 1}, u""}, {{2, 1}, u"11"}, {{3, 1}, u"21"}, {{4, 1}, u"31"}, {{4, 2}, u"32"}, {{1, 3}, u"13"}}},
      {"one column right in the same rows",
       TXlsCellRange::Create(0, 0, 2, 1),
       0,
       1,
       {{{1, 1}, u""}, {{1, 2}, u"11"}, {{1, 3}, u"12"}, {{3, 3}, u"32"}, {{2, 3}, u"22"}}},
      {"up over cells outside it",
       TXlsCellRange::Create(1, 0, 2, 0),
       0,
       0,
       {{{1, 1}, u"21"}, {{2, 1}, u"31"}, {{3, 1}, u""}, {{1, 2}, u"12"}}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditWorkbook xls;
    // Each value spells its origin as row then column, so 32 comes from row 3, column 2.
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 2; ++col) xls.Number(r, col, r * 10 + col);
    // C1 lies outside each source. It keeps its 13 when A1:B3 moves down, but is overwritten by
    // the 12 from B1 when the block moves right.
    xls.Number(1, 3, 13);
    xls.store.MoveRange(c.range, c.newRow, c.newCol, &xls.info, true);
    for (const auto& [cell, text] : c.expected)
      EXPECT_EQ(xls.Text(cell.first, cell.second), text) << cell.first << "," << cell.second;
  }
}

TEST(CellStoreRangeEdits, MovedFormulasFollowByTheMoveWithoutArrangeAll) {
  for (const bool arrangeAll : {false, true}) {
    SCOPED_TRACE(arrangeAll);
    TEditWorkbook xls;
    // The moved formulas point at column B, which does not move, so a change in their text comes
    // only from the move's own rule.
    for (int r = 1; r <= 3; ++r) xls.Formula(r, 1, u"=B" + TEditWorkbook::TbnToString(r));
    xls.Formula(1, 3, u"=A2");
    // The three formulas go from rows 1-3 to rows 11-13, a shift of 10 rows.
    xls.store.MoveRange(TXlsCellRange::Create(0, 0, 2, 0), 10, 0, &xls.info, arrangeAll);
    // With arrangeAll the references keep naming the unmoved cells B1:B3. Without it they shift as
    // in a copy, so B1 plus 10 rows gives B11.
    const std::vector<std::u16string> moved = arrangeAll
                                                  ? std::vector<std::u16string>{u"=B1", u"=B2", u"=B3"}
                                                  : std::vector<std::u16string>{u"=B11", u"=B12", u"=B13"};
    for (int r = 0; r < 3; ++r) EXPECT_EQ(xls.Text(11 + r, 1), moved[static_cast<std::size_t>(r)]);
    // A formula outside the move follows it only when the whole sheet is arranged.
    EXPECT_EQ(xls.Text(1, 3), arrangeAll ? u"=A12" : u"=A2");
  }
}

TEST(CellStoreRangeEdits, ClearFormatsDropsBlanksAndLeavesNumbersWithXFZero) {
  modeltest::TStoreFixture f;
  // Row 0 gets blanks that exist only for their format 7, and row 1 gets numbers, the second of
  // them outside the cleared block.
  f.store.SetValue(0, 0, TCellValue(), 7);
  f.store.SetValue(0, 1, TCellValue(), 7);
  f.store.SetValue(1, 0, 2.5, 7);
  f.store.SetValue(1, 2, 3.5, 7);
  f.store.ClearFormats(TXlsCellRange::Create(0, 0, 1, 1));
  EXPECT_EQ(f.store.Cells(0).Count(), 0);
  // Starting at -1 means that the 0 checked below must have been set by the read.
  std::int32_t xf = -1;
  EXPECT_TRUE(f.Value(1, 0, &xf) == TCellValue(2.5));
  EXPECT_EQ(xf, 0);
  f.Value(1, 2, &xf);
  EXPECT_EQ(xf, 7);
  // The opposite of ClearFormats: the number 3.5 goes, but a blank cell with format 7 stays behind
  // to carry the format.
  f.store.ClearDataButNoFormats(TXlsCellRange::Create(1, 2, 1, 2));
  EXPECT_TRUE(f.Value(1, 2, &xf) == TCellValue());
  EXPECT_EQ(xf, 7);
  // This removes value and format together, so the number in A2 and the formatted blank in C2 both
  // disappear from the row.
  f.store.ClearRange(TXlsCellRange::Create(1, 0, 1, 2));
  EXPECT_EQ(f.store.Cells(1).Count(), 0);
}

TEST(CellStoreRangeEdits, WholeColumnsCopiedLeftOfThemselvesCopyTheSettingsTheyHaveAfterTheInsert) {
  modeltest::TStoreFixture f;
  // Only columns C and D have a width; column B, at the insertion point, has none and shows where
  // it is pushed.
  f.columns.SetColWidth(2, 2, 1000);
  f.columns.SetColWidth(3, 3, 2000);
  f.store.SetValue(0, 2, 1.0, -1);
  TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  // C:D copied once at B.
  f.store.InsertAndCopyRange(Cols(2, 3), TTbnInsertMode::ShiftColRight, 0, 1, 0, 1, 0, &info);
  // Index 0 is a filler that the loop does not read. The copies stand at 1-2, the old column B
  // without settings at 3, and the source, pushed right by 2, at 4-5.
  const std::vector<int> widths = {-1, 1000, 2000, -1, 1000, 2000};
  for (int c = 1; c <= 5; ++c) {
    const TColInfo* col = f.columns.ColumnAtCol(c);
    EXPECT_EQ(col == nullptr ? -1 : col->Width, widths[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_TRUE(f.Value(0, 1) == TCellValue(1.0));
  EXPECT_TRUE(f.Value(0, 4) == TCellValue(1.0));
  // Column 2 holds the copy of D, which had no cell in row 0; the old content of C must not remain
  // there.
  EXPECT_TRUE(f.Value(0, 2) == TCellValue());
}

TEST(CellStoreRangeEdits, CopyModesOfInsertedRows) {
  struct ModeCase {
    int mode;
    TCellValue number, formula;
    int numberXF;  // -1: no cell
  };
  // Mode 0 copies both cells, mode 1 only the formula, mode 2 neither, and mode 5 leaves a blank
  // that keeps format 7.
  const std::vector<ModeCase> cases = {
      {0, TCellValue(5.0), TCellValue(2.0), 7},
      {1, TCellValue(), TCellValue(2.0), -1},
      {2, TCellValue(), TCellValue(), -1},
      {5, TCellValue(), TCellValue(), 7},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    modeltest::TStoreFixture f(true);
    f.store.SetValue(0, 0, 5.0, 7);
    // The formula is given the result 2, because the copy is compared by that value and not by its
    // text.
    f.store.SetValue(0, 1, TCellValue(TFormula::Create(u"=1+1", TSingleFormulaValue(2.0))), 7);
    TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
    f.store.InsertAndCopyRange(Rows(0, 0), TTbnInsertMode::ShiftRowDown, 1, 0, 1, 0, c.mode, &info);
    // No case expects 0, so both -1 and 7 can only come from the read.
    std::int32_t xf = 0;
    EXPECT_TRUE(f.Value(1, 0, &xf) == c.number);
    EXPECT_EQ(xf, c.numberXF);
    EXPECT_TRUE(f.Value(1, 1) == c.formula);
  }
}

TEST(CellStoreRangeEdits, ChecksRefuseAnEditBeforeAnythingChanges) {
  enum class Edit { Insert, Delete, Move };
  // Not every field counts for every edit: deletions ignore mode, row and col, and moves ignore
  // mode and the two counts.
  struct CheckCase {
    const char* name;
    Edit edit;
    TXlsCellRange range;  // 0-based
    TTbnInsertMode mode;
    int row, col, rowCount, colCount;
    int error;  // 0: passes
    bool edgeCells = false;
  };
  const int lastRow = TTbnConsts::Max_Rows();
  const int lastCol = TTbnConsts::Max_Columns();
  const TTbnInsertMode down = TTbnInsertMode::ShiftRowDown;
  const TTbnInsertMode right = TTbnInsertMode::ShiftColRight;
  // An array over B5:B7 and a data table over D5:E6; with edge cells also a cell in the last row
  // of column A and one in the last column of row 1.
  const std::vector<CheckCase> cases = {
      {"a row pushes the last row's cell off", Edit::Insert, Rows(2, 2), down, 2, 0, 1, 0, 49, true},
      {"rows inserted right of the cell", Edit::Insert, TXlsCellRange::Create(2, 5, 2, 6),
       TTbnInsertMode::ShiftRangeDown, 2, 5, 1, 0, 0, true},
      {"a column pushes the last column's cell off", Edit::Insert, Cols(2, 2), right, 0, 2, 0, 1, 50, true},
      {"columns inserted below the cell", Edit::Insert, TXlsCellRange::Create(1, 2, 3, 2),
       TTbnInsertMode::ShiftRangeRight, 1, 2, 0, 1, 0, true},
      {"a row inside the array", Edit::Insert, Rows(5, 5), down, 5, 0, 1, 0, 69},
      {"a row above the array", Edit::Insert, Rows(4, 4), down, 4, 0, 1, 0, 0},
      {"a partial insert beside the array", Edit::Insert, TXlsCellRange::Create(3, 0, 3, 0),
       TTbnInsertMode::ShiftRangeDown, 3, 0, 1, 0, 0},
      {"a partial insert over half the table", Edit::Insert, TXlsCellRange::Create(3, 3, 3, 3),
       TTbnInsertMode::ShiftRangeDown, 3, 3, 1, 0, 68},
      {"a partial insert beside the table", Edit::Insert, TXlsCellRange::Create(3, 5, 3, 5),
       TTbnInsertMode::ShiftRangeDown, 3, 5, 1, 0, 0},
      {"one row deleted through the array", Edit::Delete, Rows(5, 5), down, 0, 0, 1, 0, 69},
      {"the array's rows deleted whole", Edit::Delete, Rows(4, 6), down, 0, 0, 1, 0, 0},
      {"a row of the table's columns deleted", Edit::Delete, TXlsCellRange::Create(4, 3, 4, 4), down, 0, 0, 1,
       0, 68},
      {"a column deleted through the table", Edit::Delete, Cols(4, 4), right, 0, 0, 0, 1, 68},
      {"half the array moved", Edit::Move, TXlsCellRange::Create(4, 1, 5, 1), down, 20, 1, 0, 0, 69},
      {"a move onto half the table", Edit::Move, TXlsCellRange::Create(10, 0, 10, 3), down, 5, 2, 0, 0, 68},
      {"the table moved whole", Edit::Move, TXlsCellRange::Create(4, 3, 5, 4), down, 20, 3, 0, 0, 0},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    modeltest::TStoreFixture f(true);
    // The fixture's formula layer is simply told where the blocks lie, so no array or table cells
    // are needed. An insertion at row 5 cuts the array in rows 4-6 and gives 69, while one at row
    // 4 pushes it down whole and passes.
    f.formulas->arrayBlocks = {TXlsCellRange::Create(4, 1, 6, 1)};
    f.formulas->tableBlocks = {TXlsCellRange::Create(4, 3, 5, 4)};
    // The edge cells are set only on request: with a value in the last row, the whole-row
    // insertions that should pass would fail with 49.
    if (c.edgeCells) {
      f.store.SetValue(lastRow, 0, 1.0, -1);
      f.store.SetValue(0, lastCol, 1.0, -1);
    }
    int raised = 0;
    try {
      switch (c.edit) {
        case Edit::Insert:
          // A partial insertion at D4 moves only column D of the table D5:E6 and gives 68; one at
          // F4 misses the table and passes.
          f.store.CheckInsertRange(c.range, c.mode, c.row, c.col, c.rowCount, c.colCount);
          break;
        case Edit::Delete:
          // Deleting rows 4-6 takes the whole array and passes, while deleting row 5 alone would
          // leave a torn array and gives 69.
          f.store.CheckDeleteRange(c.range, c.rowCount, c.colCount);
          break;
        case Edit::Move:
          // The destination counts as well as the source: A11:D11 moved to row 5, column 2 lands
          // on C6:F6 and covers only the lower row of the table, which gives 68.
          f.store.CheckMoveRange(c.range, c.row, c.col);
          break;
      }
    } catch (const ETabulonXlsAdapterException& e) {
      // raised stays 0 when the check passes, which is why 0 stands for success in the table of
      // cases.
      raised = e.ErrorCode();
    }
    EXPECT_EQ(raised, c.error);
  }
}

TEST(CellStoreRangeEdits, ARealArrayFormulaIsSeenByTheChecks) {
  TEditWorkbook xls;
  // The span of 3 rows and 1 column from row 4, column 1 fills B5:B7, the same rectangle the
  // previous test only declares.
  xls.store.AddArrayFmla(
      4, 1,
      TCellValue(TFormula::Create(u"{=B1:B3*2}", TSingleFormulaValue(0.0), TFormulaSpan::Create(3, 1, true))),
      -1);
  EXPECT_THROW(xls.store.CheckInsertRange(Rows(5, 5), TTbnInsertMode::ShiftRowDown, 5, 0, 1, 0),
               ETabulonXlsAdapterException);
  // Row 6 is the last row of the array, so deleting it alone also cuts the block; the next check
  // deletes all three rows and passes.
  EXPECT_THROW(xls.store.CheckDeleteRange(Rows(6, 6), 1, 0), ETabulonXlsAdapterException);
  EXPECT_NO_THROW(xls.store.CheckDeleteRange(Rows(4, 6), 1, 0));
}

}  // namespace
}  // namespace tabulon::testing
