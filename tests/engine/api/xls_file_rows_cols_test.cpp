// Merged cells, row and column settings and sizes of the active sheet through the workbook object.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/records/base_record.h"
#include "engine/styles/apply_format.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/api/api_test_support.h"

namespace tabulon {
namespace {

// Any cell inside a merge gives the whole range, and a cell outside gives a range of just itself.
// The list counts from 1 and closes up when a range is removed: the second range becomes number 1
// once the first is gone.
TEST(XlsFileRowsCols, MergedRangesAreFoundByAnyCellAndListedFromOne) {
  TXlsFile xls;
  // No workbook is open before NewFile, which is error 2.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.MergeCells(1, 1, 2, 2); }), 2);
  xls.NewFile(1);
  xls.MergeCells(2, 2, 3, 4);
  xls.MergeCells(6, 1, 6, 3);
  EXPECT_EQ(xls.CellMergedBounds(3, 3), TXlsCellRange::Create(2, 2, 3, 4));
  EXPECT_EQ(xls.CellMergedBounds(5, 5), TXlsCellRange::Create(5, 5, 5, 5));
  EXPECT_EQ(xls.Get_CellMergedListCount(), 2);
  std::string message;
  // With two ranges in the list, 0 and 3 are the nearest indexes outside it on either side.
  for (const std::int32_t bad : {0, 3}) {
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CellMergedList(bad); }, &message), 5);
    EXPECT_NE(message.find("CellMergedIndex"), std::string::npos) << message;
  }
  xls.UnMergeCells(2, 2, 3, 4);
  EXPECT_EQ(xls.Get_CellMergedListCount(), 1);
  EXPECT_EQ(xls.CellMergedList(1), TXlsCellRange::Create(6, 1, 6, 3));
  // This range encloses the merge at row 6 without having its bounds, while the UnMergeCells call
  // above names its range exactly.
  xls.UnMergeAllCellsInRange(TXlsCellRange::Create(5, 1, 7, 5));
  EXPECT_EQ(xls.Get_CellMergedListCount(), 0);
  // Rows and columns have separate error codes: row 0 gives 3, and column 16386, beyond Excel's
  // 16384 columns, gives 4.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.MergeCells(0, 1, 2, 2); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.MergeCells(1, 1, 2, 16386); }), 4);
}

// The index goes in and out by reference: it starts at 0, holds the place of the range just
// returned, and a null range ends the walk.
TEST(XlsFileRowsCols, CellMergedNextWalksTheRangesThatCrossARow) {
  TXlsFile xls;
  xls.NewFile(1);
  const TXlsCellRange first = TXlsCellRange::Create(2, 2, 3, 4);
  const TXlsCellRange apart = TXlsCellRange::Create(6, 1, 6, 3);
  const TXlsCellRange right = TXlsCellRange::Create(3, 6, 5, 7);
  for (const TXlsCellRange& r : {first, apart, right}) xls.MergeCells(r.Top, r.Left, r.Bottom, r.Right);
  struct Case {
    std::int32_t row, col;
    std::vector<TXlsCellRange> walk;
  };
  // A range counts when it crosses the row and its last column is not left of the given one. From
  // (3, 5) the first range is out, as it ends at column 4. From (5, 7) the right one still counts,
  // as it ends at 7, and from (5, 8) it no longer does.
  for (const Case& c : {Case{3, 1, {first, right}}, Case{3, 5, {right}}, Case{6, 1, {apart}},
                        Case{5, 7, {right}}, Case{5, 8, {}}, Case{10, 1, {}}}) {
    std::vector<TXlsCellRange> walked;
    std::int32_t index = 0;
    for (TXlsCellRange r = xls.CellMergedNext(c.row, c.col, index); !r.IsNull();
         r = xls.CellMergedNext(c.row, c.col, index)) {
      walked.push_back(r);
      EXPECT_EQ(xls.CellMergedList(index), r) << "the index is the range's place in the list";
    }
    EXPECT_EQ(walked, c.walk) << c.row << ", " << c.col;
    // Ended: the index stays past the last range and the walk keeps ending.
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(xls.CellMergedNext(c.row, c.col, index).IsNull());
  }
  // A walk can start again from a place it handed out.
  std::int32_t index = 1;
  // The search goes on after place 1, so the range there is passed over although it crosses row 3
  // too.
  EXPECT_EQ(xls.CellMergedNext(3, 1, index), right);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CellMergedNext(0, 1, index); }), 3);
}

TEST(XlsFileRowsCols, MergesApartStaySeparateAndAnOverlapJoinsAfterAnyEdit) {
  TXlsFile xls;
  xls.NewFile(1);
  // The ranges take rows 1-2, 4-5, 7-8 and so on to 118-119, with one free row between neighbours,
  // so none of them may join.
  for (std::int32_t i = 0; i < 40; ++i) xls.MergeCells(1 + 3 * i, 1, 2 + 3 * i, 2);
  EXPECT_EQ(xls.Get_CellMergedListCount(), 40);
  // Touching two ranges joins them and what lies between into one.
  xls.MergeCells(2, 2, 4, 2);
  // Two ranges became one, so 40 falls to 39. The new merge reached only column 2 of rows 2 to 4,
  // but the result covers the full bounds of both, rows 1 to 5.
  EXPECT_EQ(xls.Get_CellMergedListCount(), 39);
  EXPECT_EQ(xls.CellMergedBounds(3, 1), TXlsCellRange::Create(1, 1, 5, 2));
  // Rows inserted above move every range: a merge where a range now lies still finds it.
  xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  // The third range was at rows 7-8, and the two inserted rows put it at 9-10.
  EXPECT_EQ(xls.CellMergedBounds(9, 1), TXlsCellRange::Create(9, 1, 10, 2));
  xls.MergeCells(10, 2, 10, 3);
  EXPECT_EQ(xls.CellMergedBounds(9, 3), TXlsCellRange::Create(9, 1, 10, 3));
  xls.UnMergeCells(9, 1, 10, 3);
  // Nothing may remain of the range just removed: if its old bounds were still found, this merge
  // would grow back to column 1. One range went and one came, so the count stays 39.
  xls.MergeCells(9, 3, 9, 4);
  EXPECT_EQ(xls.CellMergedBounds(9, 4), TXlsCellRange::Create(9, 3, 9, 4));
  EXPECT_EQ(xls.Get_CellMergedListCount(), 39);
}

TEST(XlsFileRowsCols, CellPositionsInARowCountOnlyExistingCells) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(3, 5, 1.0, -1);
  xls.SetCellValue(3, 9, 2.0, -1);
  // Positions count from 1 over the cells that exist, so columns 5 and 9 are positions 1 and 2,
  // and ColToIndex goes the other way. A row without cells answers 0 instead of failing.
  EXPECT_EQ(xls.ColFromIndex(3, 1), 5);
  EXPECT_EQ(xls.ColFromIndex(3, 2), 9);
  EXPECT_EQ(xls.ColToIndex(3, 5), 1);
  EXPECT_EQ(xls.ColCountInRow(3), 2);
  EXPECT_EQ(xls.ColCountInRow(200), 0);
  EXPECT_EQ(xls.ColFromIndex(4, 1), 0);
  EXPECT_TRUE(xls.IsEmptyRow(4));
  EXPECT_FALSE(xls.IsEmptyRow(3));
}

TEST(XlsFileRowsCols, ASheetOutsideTheWorkbookIsAnAdapterError) {
  TXlsFile xls;
  xls.NewFile(1);
  // The sheet comes first in these overloads and counts from 1. With one sheet, 0 and 2 are the
  // nearest wrong values.
  EXPECT_EQ(apitest::XlsErrorOf([&] { xls.GetRowHeight(0, 1); }), 34);
  EXPECT_EQ(apitest::XlsErrorOf([&] { xls.ColCountInRow(2, 1); }), 34);
}

TEST(XlsFileRowsCols, PartialRowFormattingChangesOnlyTheSelectedParts) {
  TXlsFile xls;
  xls.NewFile(1);
  TTbnFormat start = xls.GetFormat(0);
  start.Font.Size20 = 300;
  start.HAlignment = THTbnAlignment::Center;
  const std::int32_t startXF = xls.AddFormat(start);
  xls.SetRowFormat(2, startXF, false);
  xls.SetCellValue(2, 3, u"a", startXF);
  xls.SetCellValue(2, 7, 4.0, startXF);

  TTbnFormat red = xls.GetFormat(0);
  red.Font.Color = TExcelColor::FromArgb(0xFFFF0000);
  // The size differs on purpose and is not selected in apply, so 100 must not reach the row or its
  // cells.
  red.Font.Size20 = 100;
  TTbnApplyFormat apply;
  apply.Font = TTbnApplyFont::Create();
  apply.Font.Color = true;
  // The final true carries the change to the cells already in the row, which the loop below checks
  // in columns 3 and 7.
  xls.SetRowFormat(2, apply, red, true);

  for (const std::int32_t xf : {xls.GetRowFormat(2), xls.GetCellFormat(2, 3), xls.GetCellFormat(2, 7)}) {
    const TTbnFormat f = xls.GetFormat(xf);
    EXPECT_EQ(f.Font.Color, red.Font.Color);
    EXPECT_EQ(f.Font.Size20, 300);
    EXPECT_EQ(f.HAlignment, THTbnAlignment::Center);
  }
  // Cells outside the row keep their format.
  xls.SetCellValue(3, 3, u"b", startXF);
  xls.SetColFormat(3, apply, red, true);
  EXPECT_EQ(xls.GetFormat(xls.GetCellFormat(3, 3)).Font.Color, red.Font.Color);
  EXPECT_EQ(xls.GetFormat(xls.GetColFormat(3)).Font.Color, red.Font.Color);
  // The cell at column 7 lies outside column 3, and neither partial change may have brought the
  // unselected size to it.
  EXPECT_NE(xls.GetFormat(xls.GetCellFormat(2, 7)).Font.Size20, 100);
}

TEST(XlsFileRowsCols, SizesAndHiddenFlagsReadBack) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetRowHidden(4, true);
  EXPECT_TRUE(xls.GetRowHidden(4));
  // With the last argument true a hidden row measures 0. GetColWidth below treats a hidden column
  // the same way.
  EXPECT_EQ(xls.GetRowHeight(1, 4, true), 0);
  xls.SetRowHeight(5, 500);
  xls.SetColWidth(2, 4, 3000);
  xls.SetColHidden(3, true);
  EXPECT_EQ(xls.GetRowHeight(5), 500);
  // A height set by hand ends automatic sizing of that row.
  EXPECT_FALSE(xls.GetAutoRowHeight(5));
  EXPECT_EQ(xls.GetColWidth(4), 3000);
  EXPECT_TRUE(xls.GetColHidden(3));
  EXPECT_EQ(xls.GetColWidth(3, true), 0);
  EXPECT_FALSE(xls.IsNotFormattedCol(2));
  EXPECT_TRUE(xls.IsNotFormattedCol(9));
  // Columns 2 and 3 go to 8 and 9, so 8 takes the width 3000 and 9 takes the hidden flag of column
  // 3.
  xls.CopyColFormats(2, 3, 8);
  EXPECT_EQ(xls.GetColWidth(8), 3000);
  EXPECT_TRUE(xls.GetColHidden(9));
}

TEST(XlsFileRowsCols, ASheetWithKeptDrawingRecordsKeepsItsSizes) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.Workbook().Sheets().Get_Item(0)->Drawing.Add(
      std::make_unique<TxBaseRecord>(0x00EC, std::vector<std::uint8_t>{0x0F, 0, 2, 0xF0, 0, 0, 0, 0}));
  // Read before the refused calls, so that the check after them shows that nothing was changed
  // before the throw.
  const std::int32_t height = xls.GetRowHeight(2);
  EXPECT_THROW(xls.SetRowHeight(2, 900), ETabulonException);
  EXPECT_THROW(xls.SetRowHidden(2, true), ETabulonException);
  EXPECT_THROW(xls.SetColWidth(2, 900), ETabulonException);
  EXPECT_EQ(xls.GetRowHeight(2), height);
  EXPECT_FALSE(xls.GetRowHidden(2));
}

}  // namespace
}  // namespace tabulon
