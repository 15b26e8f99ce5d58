// Outline groups, selection and panes of the active sheet through the workbook object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/tabulon_exception.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// The bit in the row options that marks the summary row of a collapsed group. The tests mask with
// it, so other bits in the options do not disturb them.
constexpr std::int32_t kCollapsedRow = 0x10;

// Rows 2-7 grouped at level 1 with rows 4-5 at level 2; values so the rows are used.
void NestedRowGroups(TXlsFile& xls) {
  for (std::int32_t row = 1; row <= 9; ++row) xls.SetCellValue(row, 1, static_cast<double>(row), -1);
  // The order matters: the second call overwrites the level of rows 4-5. Made first, it would be
  // lost when rows 2-7 are all set to 1, and no nested group would remain.
  xls.SetRowOutlineLevel(2, 7, 1);
  xls.SetRowOutlineLevel(4, 5, 2);
}

// Gives one character per row from 1 to 9, so "...hh...." means that exactly rows 4 and 5 are
// hidden.
std::string HiddenRows(TXlsFile& xls) {
  std::string result;
  for (std::int32_t row = 1; row <= 9; ++row) result += xls.GetRowHidden(row) ? 'h' : '.';
  return result;
}

TEST(XlsFileOutline, LevelsAreCheckedAndSetOverTheRange) {
  TXlsFile xls;
  // The arguments are valid here; the refusal with 2 comes from calling before NewFile has made a
  // workbook.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetRowOutlineLevel(1, 2, 1); }), 2);
  xls.NewFile(1);
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetRowOutlineLevel(1, 2, 8); }, &message), 5);
  EXPECT_NE(message.find("OutlineLevel"), std::string::npos) << message;
  // Columns count from 1, so 0 is refused, with code 4.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetColOutlineLevel(0, 2, 1); }), 4);
  xls.SetColOutlineLevel(2, 4, 3);
  EXPECT_EQ(xls.GetColOutlineLevel(3), 3);
  EXPECT_EQ(xls.GetColOutlineLevel(5), 0);
}

TEST(XlsFileOutline, TheSummaryDirectionDecidesWhichRowsAreNodes) {
  TXlsFile xls;
  xls.NewFile(1);
  for (std::int32_t row = 1; row <= 4; ++row) xls.SetCellValue(row, 1, 1.0, -1);
  xls.SetRowOutlineLevel(1, 1, 1);
  xls.SetRowOutlineLevel(3, 3, 1);
  xls.Set_OutlineSummaryRowsBelowDetail(true);
  EXPECT_FALSE(xls.IsOutlineNodeRow(2));
  // Row 4 comes right after the level-1 row 3 and is at level 0 itself, which makes it the summary
  // of that group.
  EXPECT_TRUE(xls.IsOutlineNodeRow(4));
  xls.Set_OutlineSummaryRowsBelowDetail(false);
  xls.SetRowOutlineLevel(1, 1, 0);
  xls.SetRowOutlineLevel(2, 2, 1);
  EXPECT_FALSE(xls.IsOutlineNodeRow(1));
  // Row 2 has to leave the group first: back at level 0, with row 3 at 1, it becomes the row just
  // above the detail.
  xls.SetRowOutlineLevel(2, 2, 0);
  xls.SetRowOutlineLevel(3, 3, 1);
  EXPECT_TRUE(xls.IsOutlineNodeRow(2));
}

// Collapsing to level n hides the rows whose outline level is n or more. 0 counts as 1 and hides
// rows 2-7, 2 hides just rows 4-5, and 9 counts as 8, which is above the levels used here, so
// nothing is hidden.
TEST(XlsFileOutline, TheWholeOutlineCollapsesToALevelClampedIntoOneToEight) {
  struct Case {
    std::int32_t level;
    std::string hidden;
  };
  for (const Case& c :
       {Case{0, ".hhhhhh.."}, Case{1, ".hhhhhh.."}, Case{2, "...hh...."}, Case{9, "........."}}) {
    TXlsFile xls;
    xls.NewFile(1);
    NestedRowGroups(xls);
    xls.CollapseOutlineRows(c.level, 1, 1, 100);
    EXPECT_EQ(HiddenRows(xls), c.hidden) << c.level;
  }
}

TEST(XlsFileOutline, CollapsingANodeHidesItsGroupAndMarksIt) {
  TXlsFile xls;
  xls.NewFile(1);
  NestedRowGroups(xls);
  // Summaries below: row 8 closes the level-1 group, row 6 the level-2 one.
  ASSERT_TRUE(xls.IsOutlineNodeRow(8));
  ASSERT_TRUE(xls.IsOutlineNodeRow(6));
  // Row 6 is itself a level-1 row of the outer group, so collapsing it hides rows 4-5 and leaves
  // the rest of rows 2-7 visible.
  xls.CollapseOutlineNodeRow(6, true);
  EXPECT_EQ(HiddenRows(xls), "...hh....");
  EXPECT_NE(xls.GetRowOptions(6) & kCollapsedRow, 0);
  EXPECT_TRUE(xls.IsOutlineNodeCollapsedRow(6));
  EXPECT_FALSE(xls.IsOutlineNodeCollapsedRow(8));
  xls.CollapseOutlineNodeRow(8, true);
  EXPECT_EQ(HiddenRows(xls), ".hhhhhh..");
  // Row 6 is now hidden as part of the outer group but keeps its own mark, so its collapsed state
  // is not lost.
  EXPECT_NE(xls.GetRowOptions(6) & kCollapsedRow, 0);
  EXPECT_NE(xls.GetRowOptions(8) & kCollapsedRow, 0);
  // Row 5 is no node: nothing happens.
  xls.CollapseOutlineNodeRow(5, false);
  EXPECT_EQ(HiddenRows(xls), ".hhhhhh..");
}

TEST(XlsFileOutline, ExpandingShowsTheNestedNodeButNotItsCollapsedDetail) {
  TXlsFile xls;
  xls.NewFile(1);
  NestedRowGroups(xls);
  xls.CollapseOutlineNodeRow(6, true);
  xls.CollapseOutlineNodeRow(8, true);
  // Opening row 8 brings back rows 2, 3, 6 and 7. Rows 4-5 stay hidden because row 6 is still
  // marked as collapsed; showing them takes a separate call on row 6.
  xls.CollapseOutlineNodeRow(8, false);
  EXPECT_EQ(HiddenRows(xls), "...hh....");
  EXPECT_EQ(xls.GetRowOptions(8) & kCollapsedRow, 0);
  EXPECT_NE(xls.GetRowOptions(6) & kCollapsedRow, 0);
  xls.CollapseOutlineNodeRow(6, false);
  EXPECT_EQ(HiddenRows(xls), ".........");
}

TEST(XlsFileOutline, SummariesAboveCollapseDownward) {
  TXlsFile xls;
  xls.NewFile(1);
  // With summaries above, the node of rows 3-5 is row 2 instead of row 6.
  xls.Set_OutlineSummaryRowsBelowDetail(false);
  for (std::int32_t row = 1; row <= 9; ++row) xls.SetCellValue(row, 1, 1.0, -1);
  xls.SetRowOutlineLevel(3, 5, 1);
  ASSERT_TRUE(xls.IsOutlineNodeRow(2));
  xls.CollapseOutlineNodeRow(2, true);
  EXPECT_EQ(HiddenRows(xls), "..hhh....");
  EXPECT_NE(xls.GetRowOptions(2) & kCollapsedRow, 0);
  xls.CollapseOutlineNodeRow(2, false);
  EXPECT_EQ(HiddenRows(xls), ".........");
  EXPECT_EQ(xls.GetRowOptions(2) & kCollapsedRow, 0);
}

TEST(XlsFileOutline, ColumnGroupsCollapseAndExpandAtTheirSummaryColumn) {
  TXlsFile xls;
  xls.NewFile(1);
  for (std::int32_t col = 1; col <= 6; ++col) xls.SetCellValue(1, col, 1.0, -1);
  xls.SetColOutlineLevel(2, 4, 1);
  ASSERT_TRUE(xls.IsOutlineNodeCol(5));
  xls.CollapseOutlineNodeCol(5, true);
  for (std::int32_t col = 1; col <= 6; ++col) EXPECT_EQ(xls.GetColHidden(col), col >= 2 && col <= 4) << col;
  // Columns keep their collapsed mark in a different bit from rows: 0x1000 instead of 0x10.
  EXPECT_NE(xls.GetColOptions(5) & 0x1000, 0);
  EXPECT_TRUE(xls.IsOutlineNodeCollapsedCol(5));
  xls.CollapseOutlineNodeCol(5, false);
  for (std::int32_t col = 1; col <= 6; ++col) EXPECT_FALSE(xls.GetColHidden(col)) << col;
  EXPECT_EQ(xls.GetColOptions(5) & 0x1000, 0);
  xls.CollapseOutlineCols(1, 0, 1, 6);
  EXPECT_TRUE(xls.GetColHidden(3));
}

TEST(XlsFileOutline, SelectionDefaultsToA1AndRefusesRangesWithoutValue) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SelectCells({});
  EXPECT_EQ(xls.GetSelectedCells(), (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 1, 1, 1)}));
  const std::vector<TXlsCellRange> two{TXlsCellRange::Create(2, 2, 4, 3), TXlsCellRange::Create(7, 1, 7, 1)};
  xls.SelectCells(two);
  EXPECT_EQ(xls.GetSelectedCells(), two);
  const std::vector<TXlsCellRange> bad{TXlsCellRange::Null()};
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SelectCells(bad); }), 28);
  // The refused call must leave the earlier selection of two ranges untouched.
  EXPECT_EQ(xls.GetSelectedCells(), two);
}

TEST(XlsFileOutline, FreezingSplittingAndUnfreezing) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.FreezePanes(TCellAddress::Create(3, 3));
  EXPECT_EQ(xls.GetFrozenPanes(), TCellAddress::Create(3, 3));
  xls.FreezePanes(TCellAddress::Empty());
  EXPECT_FALSE(xls.GetFrozenPanes().HasValue());
  // Row 0 is refused with 3, whereas a column of 0 gives 4 in the outline level test.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.FreezePanes(TCellAddress::Create(0, 3)); }), 3);
  xls.SplitWindow(2000, 1000);
  EXPECT_EQ(xls.GetSplitWindow(), (std::pair<std::int32_t, std::int32_t>{2000, 1000}));
  xls.ScrollWindow(10, 4);
  EXPECT_EQ(xls.GetWindowScroll(), TCellAddress::Create(10, 4));
}

TEST(XlsFileOutline, PanesSelectionAndZoomOfAnOpenXmlFileAreReadAndChangesSaved) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.FreezePanes(TCellAddress::Create(2, 2));
  const std::vector<TXlsCellRange> selected{TXlsCellRange::Create(4, 3, 5, 4)};
  xls.SelectCells(selected);
  xls.Set_SheetZoom(150);
  const std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
  EXPECT_EQ(reopened->GetFrozenPanes(), TCellAddress::Create(2, 2));
  ASSERT_EQ(reopened->GetSelectedCells().size(), 1u);
  EXPECT_EQ(reopened->GetSelectedCells()[0], TXlsCellRange::Create(4, 3, 5, 4));
  EXPECT_EQ(reopened->Get_SheetZoom(), 150);
  // Saved from the reopened workbook rather than the first one, so the .xls can have the panes
  // only if they were read from the .xlsx into the object.
  const std::unique_ptr<TXlsFile> binary = apitest::SavedAndReopened(*reopened, TFileFormats::Xls);
  EXPECT_EQ(binary->GetFrozenPanes(), TCellAddress::Create(2, 2));
  // Changes settings that came from a file: the next .xlsx must show row 3, column 3 and zoom 75,
  // not the values that were read.
  reopened->FreezePanes(TCellAddress::Create(3, 3));
  reopened->Set_SheetZoom(75);
  const std::unique_ptr<TXlsFile> again = apitest::SavedAndReopened(*reopened, TFileFormats::Xlsx);
  EXPECT_EQ(again->GetFrozenPanes(), TCellAddress::Create(3, 3));
  EXPECT_EQ(again->Get_SheetZoom(), 75);
}

}  // namespace
}  // namespace tabulon
