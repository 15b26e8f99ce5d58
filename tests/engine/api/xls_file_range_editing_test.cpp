// Range edits, sheet deletion and page breaks through the workbook object: their checks, what
// they leave alone, and the active sheet afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"

namespace tabulon {
namespace {

double EditedNumberAt(TXlsFile& xls, int row, int col, std::int32_t* xf = nullptr) {
  std::int32_t x = -1;
  const TCellValue v = xls.GetCellValue(row, col, x);
  if (xf != nullptr) *xf = x;
  return v.IsNumber() ? v.AsNumber() : -1;
}

// A bold variant of the default format, added to the workbook.
std::int32_t BoldFormat(TXlsFile& xls) {
  TTbnFormat bold = xls.GetFormat(0);
  bold.Font.Style = 1;
  return xls.AddFormat(bold);
}

TXlsCellRange EditedCells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

TEST(XlsFileRangeEditing, MovingARangeOntoItsOwnTopLeftChangesNothing) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(2, 2, 5.0, -1);
  xls.Set_NeedsRecalc(false);
  xls.MoveRange(EditedCells1(2, 2, 3, 3), 2, 2, TTbnInsertMode::ShiftRangeDown, true);
  EXPECT_FALSE(xls.Get_NeedsRecalc());
  EXPECT_EQ(EditedNumberAt(xls, 2, 2), 5);
}

TEST(XlsFileRangeEditing, MoveChecksRefuseATargetInsideTheRangeOrOffTheGrid) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(2, 1, 5.0, -1);
  EXPECT_EQ(apitest::XlsErrorOf(
                [&] { xls.MoveRange(EditedCells1(2, 1, 4, 1), 3, 1, TTbnInsertMode::ShiftRangeDown, true); }),
            67);
  EXPECT_EQ(apitest::XlsErrorOf([&] {
              xls.MoveRange(EditedCells1(2, 1, 4, 1), TTbnConsts::Max_Rows(), 1,
                            TTbnInsertMode::ShiftRangeDown, true);
            }),
            70);
  EXPECT_EQ(EditedNumberAt(xls, 2, 1), 5);
  // A move with shifting lands the cells and closes the gap they left.
  xls.SetCellValue(3, 1, 6.0, -1);
  xls.MoveRange(EditedCells1(2, 1, 2, 1), 6, 1, TTbnInsertMode::ShiftRangeDown, true);
  EXPECT_EQ(EditedNumberAt(xls, 2, 1), 6);
  EXPECT_EQ(EditedNumberAt(xls, 5, 1), 5);
}

// Cells of the first sheet as rows of texts ("." for empty), 1-based from A1; transposed, each
// row of texts fills a column.
using Grid = std::vector<std::vector<std::string>>;

void PutGrid(TXlsFile& xls, const Grid& grid, bool transposed) {
  for (std::size_t r = 0; r < grid.size(); ++r)
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      if (grid[r][c] == ".") continue;
      const int row = static_cast<int>(transposed ? c : r) + 1;
      const int col = static_cast<int>(transposed ? r : c) + 1;
      xls.SetCellValue(row, col, TCellValue(rtl::Utf8ToUtf16(grid[r][c])), -1);
    }
}

Grid ReadGrid(TXlsFile& xls, int rows, int cols, bool transposed) {
  Grid grid(static_cast<std::size_t>(rows));
  for (int r = 1; r <= rows; ++r) {
    // Trailing empty cells are left out.
    std::vector<std::string> line;
    for (int c = 1; c <= cols; ++c) {
      std::int32_t xf = 0;
      const TCellValue v = transposed ? xls.GetCellValue(c, r, xf) : xls.GetCellValue(r, c, xf);
      line.push_back(v.IsString() ? rtl::Utf16ToUtf8(v.AsPlainString()) : ".");
    }
    while (!line.empty() && line.back() == ".") line.pop_back();
    grid[static_cast<std::size_t>(r - 1)] = line;
  }
  return grid;
}

TXlsCellRange Flipped(const TXlsCellRange& r, bool transposed) {
  return transposed ? EditedCells1(r.Left, r.Top, r.Right, r.Bottom) : r;
}

TEST(XlsFileRangeEditing, ShiftingMovesLandWhenTheRoomPushesPartOfTheRange) {
  // Cut and inserted at the destination, cells right of it pushed: the result of taking the range
  // out (closing its gap) and then inserting it. Run by columns (mode 5), and transposed by rows
  // (mode 4).
  const struct {
    const char* Name;
    TXlsCellRange Range;
    int Row, Col;
    Grid Before, After;
  } cases[] = {
      {"the room starts inside the range",
       EditedCells1(2, 2, 3, 2),
       3,
       1,
       {{"a1", "b1"}, {"a2", "x1", "c2"}, {"a3", "x2", "c3"}, {"a4", "b4", "c4"}},
       {{"a1", "b1"}, {"a2", "c2"}, {"x1", "a3", "c3"}, {"x2", "a4", "b4", "c4"}}},
      {"the room ends inside the range",
       EditedCells1(3, 2, 4, 2),
       2,
       1,
       {{"a1", "b1"}, {"a2", "b2", "c2"}, {"a3", "x1", "c3"}, {"a4", "x2", "c4"}},
       {{"a1", "b1"}, {"x1", "a2", "b2", "c2"}, {"x2", "a3", "c3"}, {"a4", "c4"}}},
      {"the room pushes the whole range",
       EditedCells1(3, 2, 4, 2),
       3,
       1,
       {{"a1", "b1"}, {"a2", "b2", "c2"}, {"a3", "x1", "c3"}, {"a4", "x2", "c4"}},
       {{"a1", "b1"}, {"a2", "b2", "c2"}, {"x1", "a3", "c3"}, {"x2", "a4", "c4"}}},
      {"the room misses the range",
       EditedCells1(3, 3, 4, 3),
       1,
       1,
       {{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3", "x1"}, {"a4", "b4", "x2"}},
       {{"x1", "a1", "b1"}, {"x2", "a2", "b2"}, {"a3", "b3"}, {"a4", "b4"}}},
  };
  for (const bool transposed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (transposed ? " by rows" : " by columns"));
      TXlsFile xls;
      xls.NewFile(1);
      PutGrid(xls, c.Before, transposed);
      const TXlsCellRange range = Flipped(c.Range, transposed);
      xls.MoveRange(range, transposed ? c.Col : c.Row, transposed ? c.Row : c.Col,
                    transposed ? TTbnInsertMode::ShiftRangeDown : TTbnInsertMode::ShiftRangeRight, true);
      EXPECT_EQ(ReadGrid(xls, 4, 5, transposed), c.After);
    }
  }
}

TEST(XlsFileRangeEditing, ShiftingMovesKeepReferencesToTheMovedCells) {
  TXlsFile xls;
  xls.NewFile(1);
  PutGrid(xls, {{"a1", "b1"}, {"a2", "b2", "c2"}, {"a3", "x1", "c3"}, {"a4", "x2", "c4"}}, false);
  xls.SetCellValue(1, 8, TCellValue(TFormula::Create(u"=B3&B4&C3")), -1);
  xls.MoveRange(EditedCells1(3, 2, 4, 2), 2, 1, TTbnInsertMode::ShiftRangeRight, true);
  std::int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(1, 8, xf).AsFormula().Text, u"=A2&A3&C3");
  // A room that would push a corner of the range away from the rest of it would leave those
  // cells behind: refused before anything changes.
  const Grid before = ReadGrid(xls, 4, 5, false);
  for (const auto& [row, col, mode] : {std::tuple{1, 3, TTbnInsertMode::ShiftRangeRight},
                                       std::tuple{3, 1, TTbnInsertMode::ShiftRangeDown}}) {
    SCOPED_TRACE(row);
    const std::string message =
        apitest::MessageOf([&] { xls.MoveRange(EditedCells1(2, 2, 3, 3), row, col, mode, true); });
    EXPECT_NE(message.find("would split the range itself"), std::string::npos) << message;
    EXPECT_EQ(ReadGrid(xls, 4, 5, false), before);
  }
}

// A destination inside the range's columns (rows) whose room does not reach the range's rows
// (columns): the range is one piece, the move lands it and closes its gap, and references follow.
TEST(XlsFileRangeEditing, ShiftingMovesLandWhenTheRoomIsInTheRangesColumnsButNotItsRows) {
  for (const bool transposed : {false, true}) {
    SCOPED_TRACE(transposed ? "by rows" : "by columns");
    TXlsFile xls;
    xls.NewFile(1);
    PutGrid(xls,
            {{"a1", "b1", "c1"},
             {"a2", "b2", "c2"},
             {"a3", "b3", "c3"},
             {"a4", "x1", "y1", "d4"},
             {"a5", "x2", "y2", "d5"}},
            transposed);
    xls.SetCellValue(10, 10, TCellValue(TFormula::Create(transposed ? u"=D2&E3" : u"=B4&C5")), -1);
    xls.MoveRange(Flipped(EditedCells1(4, 2, 5, 3), transposed), transposed ? 3 : 1, transposed ? 1 : 3,
                  transposed ? TTbnInsertMode::ShiftRangeDown : TTbnInsertMode::ShiftRangeRight, true);
    EXPECT_EQ(ReadGrid(xls, 5, 5, transposed), (Grid{{"a1", "b1", "x1", "y1", "c1"},
                                                     {"a2", "b2", "x2", "y2", "c2"},
                                                     {"a3", "b3", "c3"},
                                                     {"a4", "d4"},
                                                     {"a5", "d5"}}));
    std::int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValue(10, 10, xf).AsFormula().Text, transposed ? u"=A3&B4" : u"=C1&D2");
  }
}

TEST(XlsFileRangeEditing, ShiftingMovesRefusedByTheModelLeaveNoRoomBehind) {
  const Grid before{{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}, {"a4", "b4"}};
  const struct {
    const char* Name;
    TXlsCellRange Range;
    int Row, Col;
    TTbnInsertMode Mode;
    int Error;
  } cases[] = {
      // Whole rows land in the first column only, whole columns in the first row.
      {"whole rows to another column", EditedCells1(2, 1, 2, 1), 4, 2, TTbnInsertMode::ShiftRowDown, 45},
      {"whole columns to another row", EditedCells1(1, 1, 1, 1), 2, 3, TTbnInsertMode::ShiftColRight, 45},
      // Seen by the sheet once the room is made: the source cuts the array formula A3:A4.
      {"a range cutting an array formula", EditedCells1(2, 1, 3, 1), 4, 1, TTbnInsertMode::ShiftRangeDown,
       69},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(1);
    PutGrid(xls, before, false);
    const bool array = c.Error == 69;
    if (array) {
      TFormula f = TFormula::Create(u"{=B1:B2*10}");
      f.Span = TFormulaSpan::Create(2, 1, true);
      xls.SetCellValue(3, 1, TCellValue(f), -1);
    }
    EXPECT_EQ(apitest::XlsErrorOf([&] { xls.MoveRange(c.Range, c.Row, c.Col, c.Mode, true); }), c.Error);
    Grid expected = before;
    if (array) expected[2][0] = expected[3][0] = ".";
    EXPECT_EQ(ReadGrid(xls, 6, 4, false), (Grid{expected[0], expected[1], expected[2], expected[3], {}, {}}));
    if (array) {
      std::int32_t xf = 0;
      EXPECT_TRUE(xls.GetCellValue(4, 1, xf).IsFormula());
    }
  }
}

TEST(XlsFileRangeEditing, NoShiftMovesReplaceTheDestinationAndEmptyTheSource) {
  for (const TTbnInsertMode mode : {TTbnInsertMode::NoneDown, TTbnInsertMode::NoneRight}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TXlsFile xls;
    xls.NewFile(1);
    PutGrid(xls, {{"a1", "b1"}, {"a2", "b2"}, {".", ".", ".", "old", "e3", "f3"}, {".", ".", ".", "d4"}},
            false);
    xls.SetCellValue(6, 1, TCellValue(TFormula::Create(u"=A1&B2")), -1);
    xls.Set_NeedsRecalc(false);
    xls.MoveRange(EditedCells1(1, 1, 2, 2), 3, 4, mode, true);
    EXPECT_TRUE(xls.Get_NeedsRecalc());
    // The cell outside the block keeps its value, the one under it is replaced; nothing shifts.
    EXPECT_EQ(ReadGrid(xls, 4, 6, false),
              (Grid{{}, {}, {".", ".", ".", "a1", "b1", "f3"}, {".", ".", ".", "a2", "b2"}}));
    std::int32_t xf = 0;
    EXPECT_EQ(xls.GetCellValue(6, 1, xf).AsFormula().Text, u"=D3&E4");
    // Onto itself, one column right: every moved cell is kept.
    xls.MoveRange(EditedCells1(3, 4, 4, 5), 3, 5, mode, true);
    EXPECT_EQ(ReadGrid(xls, 4, 6, false),
              (Grid{{}, {}, {".", ".", ".", ".", "a1", "b1"}, {".", ".", ".", ".", "a2", "b2"}}));
    EXPECT_EQ(xls.GetCellValue(6, 1, xf).AsFormula().Text, u"=E3&F4");
  }
}

TEST(XlsFileRangeEditing, NoShiftCopiesOfFormatsTouchOnlyTheirBlock) {
  TXlsFile xls;
  xls.NewFile(1);
  const std::int32_t bold = BoldFormat(xls);
  xls.SetCellValue(1, 1, 1.0, bold);
  for (int r = 3; r <= 7; ++r) xls.SetCellValue(r, 1, r * 1.0, 0);
  // Three copies of A1 at A3 with formats only: A3:A5 take A1's format and keep their values.
  xls.InsertAndCopyRange(EditedCells1(1, 1, 1, 1), 3, 1, 3, TTbnInsertMode::NoneDown, 5);
  for (int r = 3; r <= 5; ++r) {
    std::int32_t xf = -1;
    EXPECT_EQ(EditedNumberAt(xls, r, 1, &xf), r) << r;
    EXPECT_EQ(xf, bold) << r;
  }
  std::int32_t xf = -1;
  EditedNumberAt(xls, 6, 1, &xf);
  EXPECT_EQ(xf, 0);
}

TEST(XlsFileRangeEditing, CopyModeTwoFromAnotherWorkbookOnlyMakesRoom) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(1, 1, 9.0, -1);
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.InsertAndCopyRange(EditedCells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 2, &source, 1);
  EXPECT_EQ(EditedNumberAt(xls, 1, 1), -1);
  EXPECT_EQ(EditedNumberAt(xls, 2, 1), 1);
  // With every cell copied the source's cell arrives.
  xls.InsertAndCopyRange(EditedCells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 0, &source, 1);
  EXPECT_EQ(EditedNumberAt(xls, 1, 1), 9);
  EXPECT_EQ(EditedNumberAt(xls, 3, 1), 1);
}

std::u16string EditedFormulaAt(TXlsFile& xls, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(row, col, xf);
  return v.IsFormula() ? v.AsFormula().Text : u"";
}

// A1:D10 of the active sheet holding 100 * row + column.
void FillA1ToD10(TXlsFile& xls) {
  for (int r = 1; r <= 10; ++r)
    for (int c = 1; c <= 4; ++c) xls.SetCellValue(r, c, r * 100.0 + c, -1);
}

// Cells copied from another sheet or workbook are not moved by the room made for them, so landing
// in the source's rows or columns is no overlap.
TEST(XlsFileRangeEditing, CopiesFromElsewhereLandInsideTheSourcesRowsOrColumns) {
  const struct {
    const char* Name;
    int Row, Col;
    TTbnInsertMode Mode;
    bool OtherWorkbook;
    const char16_t* Pointer;  // =<destination cell> on both sheets, as it reads after the insertion
  } cases[] = {
      {"sheet 2 at H5, cells down", 5, 8, TTbnInsertMode::ShiftRangeDown, false, u"H15"},
      {"sheet 2 at C5, cells right", 5, 3, TTbnInsertMode::ShiftRangeRight, false, u"G5"},
      {"sheet 2 at B30, cells right", 30, 2, TTbnInsertMode::ShiftRangeRight, false, u"F30"},
      {"another workbook at E6, cells down", 6, 5, TTbnInsertMode::ShiftRangeDown, true, u"E16"},
      {"another workbook at B2, cells right", 2, 2, TTbnInsertMode::ShiftRangeRight, true, u"F2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile other;
    other.NewFile(1);
    FillA1ToD10(other);
    TXlsFile xls;
    xls.NewFile(2);
    xls.Set_ActiveSheet(2);
    FillA1ToD10(xls);
    const std::u16string dest = TCellAddress::Create(c.Row, c.Col).Get_CellRef();
    xls.SetCellValue(1, 26, TCellValue(TFormula::Create(u"=Sheet1!" + dest)), -1);
    xls.Set_ActiveSheet(1);
    xls.SetCellValue(c.Row, c.Col, -5.0, -1);
    xls.SetCellValue(1, 1, TCellValue(TFormula::Create(u"=" + dest)), -1);

    const bool down = c.Mode == TTbnInsertMode::ShiftRangeDown;
    EXPECT_EQ(apitest::MessageOf([&] {
                xls.InsertAndCopyRange(EditedCells1(1, 1, 10, 4), c.Row, c.Col, 1, c.Mode, 0,
                                       c.OtherWorkbook ? static_cast<TExcelFile*>(&other) : &xls,
                                       c.OtherWorkbook ? 1 : 2);
              }),
              "");
    for (int r = 0; r < 10; ++r)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(EditedNumberAt(xls, c.Row + r, c.Col + k), (r + 1) * 100 + k + 1) << r << "," << k;
    EXPECT_EQ(EditedNumberAt(xls, c.Row + (down ? 10 : 0), c.Col + (down ? 0 : 4)), -5);
    EXPECT_EQ(EditedFormulaAt(xls, 1, 1), u"=" + std::u16string(c.Pointer));
    xls.Set_ActiveSheet(2);
    EXPECT_EQ(EditedFormulaAt(xls, 1, 26), u"=Sheet1!" + std::u16string(c.Pointer));
    EXPECT_EQ(EditedNumberAt(xls, 10, 4), 1004);
    EXPECT_EQ(EditedNumberAt(xls, 11, 1), -1);
  }
}

// On its own sheet the room would move the cells being copied: still refused, nothing changed.
// Inserted into the block's own rows or columns, the copies hold the block as it stood; the cells
// the insertion pushes, the block's own among them, move on.
TEST(XlsFileRangeEditing, ACopyIntoItsOwnRowsOrColumnsOnItsSheetInsertsTheBlockAsItStood) {
  const struct {
    const char* Name;
    int Row, Col;
    TTbnInsertMode Mode;
    bool NamesTheSheet;
  } cases[] = {
      {"at B3, cells down", 3, 2, TTbnInsertMode::ShiftRangeDown, false},
      {"at H5, cells down", 5, 8, TTbnInsertMode::ShiftRangeDown, false},
      {"at H5, cells down, the sheet named", 5, 8, TTbnInsertMode::ShiftRangeDown, true},
      {"at C5, cells right, the sheet named", 5, 3, TTbnInsertMode::ShiftRangeRight, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(2);
    FillA1ToD10(xls);
    const bool down = c.Mode == TTbnInsertMode::ShiftRangeDown;
    // In the band the insertion pushes, beyond the block.
    const int markRow = down ? c.Row + 20 : c.Row;
    const int markCol = down ? c.Col : c.Col + 20;
    xls.SetCellValue(markRow, markCol, -5.0, -1);
    xls.InsertAndCopyRange(EditedCells1(1, 1, 10, 4), c.Row, c.Col, 1, c.Mode, 0,
                           c.NamesTheSheet ? &xls : nullptr, 1);
    for (int r = 1; r <= 10; ++r)
      for (int col = 1; col <= 4; ++col)
        ASSERT_EQ(EditedNumberAt(xls, c.Row + r - 1, c.Col + col - 1), r * 100 + col) << r << "," << col;
    EXPECT_EQ(EditedNumberAt(xls, markRow + (down ? 10 : 0), markCol + (down ? 0 : 4)), -5);
  }
  // The block's own cells in the band: A1:D10 at B3 leaves A3:A10 and puts the old B3:D10 at B13:D20.
  TXlsFile xls;
  xls.NewFile(1);
  FillA1ToD10(xls);
  xls.InsertAndCopyRange(EditedCells1(1, 1, 10, 4), 3, 2, 1, TTbnInsertMode::ShiftRangeDown, 0, nullptr, 0);
  for (int r = 3; r <= 10; ++r) {
    EXPECT_EQ(EditedNumberAt(xls, r, 1), r * 100 + 1);
    for (int col = 2; col <= 4; ++col) EXPECT_EQ(EditedNumberAt(xls, r + 10, col), r * 100 + col);
  }
}

TEST(XlsFileRangeEditing, ALightCloneIsAViewOfTheSameWorkbook) {
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(2);
  source->Set_ActiveSheet(2);
  source->SetCellValue(1, 1, 7.0, -1);
  source->Set_ActiveSheet(1);
  std::unique_ptr<TXlsFile> view = source->LightClone();
  EXPECT_TRUE(view->IsLightClone);
  // Its own active sheet, the model's selected sheet left alone.
  view->Set_ActiveSheet(2);
  EXPECT_EQ(source->Get_ActiveSheet(), 1);
  EXPECT_EQ(source->Workbook().Get_ActiveSheet(), 0);
  EXPECT_EQ(EditedNumberAt(*view, 1, 1), 7);
  // One model: what one writes the other reads.
  view->SetCellValue(2, 1, 8.0, -1);
  source->Set_ActiveSheet(2);
  EXPECT_EQ(EditedNumberAt(*source, 2, 1), 8);
  // As the source of a copy.
  TXlsFile xls;
  xls.NewFile(1);
  xls.InsertAndCopyRange(EditedCells1(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 0, view.get(), 2);
  EXPECT_EQ(EditedNumberAt(xls, 2, 1), 8);
  // A new file through the view is its own; the view goes without taking the model along.
  view->NewFile(1);
  EXPECT_FALSE(view->IsLightClone);
  EXPECT_EQ(EditedNumberAt(*view, 1, 1), -1);
  EXPECT_EQ(source->Get_SheetCount(), 2);
  EXPECT_EQ(EditedNumberAt(*source, 1, 1), 7);
  std::unique_ptr<TXlsFile> second = source->LightClone();
  second.reset();
  EXPECT_EQ(EditedNumberAt(*source, 2, 1), 8);
}

TEST(XlsFileRangeEditing, WholeColumnsFromAnotherWorkbookBringTheirSettingsAndStyle) {
  TXlsFile source;
  source.NewFile(2);
  TTbnFormat style = source.GetFormat(0);
  style.Font.Style = 1;
  source.SetStyle(u"Totals", style);
  TTbnFormat format = style;
  format.ParentStyle = u"Totals";
  const std::int32_t xf = source.AddFormat(format);
  source.Set_ActiveSheet(2);
  source.SetColWidth(2, 5000);
  source.SetColFormat(2, xf, false);
  source.SetCellValue(1, 2, 3.0, xf);
  source.Set_ActiveSheet(1);
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetColWidth(1, 4000);
  // Column B of the source's second sheet inserted at A.
  xls.InsertAndCopyRange(EditedCells1(1, 2, TTbnConsts::Max_Rows() + 1, 2), 1, 1, 1,
                         TTbnInsertMode::ShiftColRight, 0, &source, 2);
  EXPECT_EQ(xls.GetColWidth(1), 5000);
  EXPECT_EQ(xls.GetColWidth(2), 4000);
  const std::int32_t colXf = xls.GetColFormat(1);
  EXPECT_EQ(xls.GetFormat(colXf).ParentStyle, u"Totals");
  EXPECT_EQ(xls.GetFormat(colXf).Font.Style, 1);
  std::int32_t cellXf = -1;
  EXPECT_EQ(EditedNumberAt(xls, 1, 1, &cellXf), 3);
  EXPECT_EQ(cellXf, colXf);
  // The style came along; the source's view changed nothing there.
  EXPECT_EQ(xls.GetStyle(u"Totals").Font.Style, 1);
  EXPECT_EQ(source.Get_ActiveSheet(), 1);
}

TEST(XlsFileRangeEditing, AWholeSheetCopiedToA1TakesTheSheetDefaults) {
  TXlsFile source;
  source.NewFile(1);
  source.Set_DefaultRowHeight(600);
  source.Set_DefaultColWidth(3000);
  source.SetCellValue(2, 2, 1.0, -1);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    TXlsFile xls;
    xls.NewFile(1);
    const std::int32_t rowHeight = xls.Get_DefaultRowHeight();
    const std::int32_t colWidth = xls.Get_DefaultColWidth();
    // Short of the whole sheet it is a copy of cells.
    xls.InsertAndCopyRange(
        EditedCells1(1, 1, TTbnConsts::Max_Rows() + 1, whole ? TTbnConsts::Max_Columns() + 1 : 5), 1, 1, 1,
        TTbnInsertMode::NoneDown, 0, &source, 1);
    EXPECT_EQ(EditedNumberAt(xls, 2, 2), 1);
    EXPECT_EQ(xls.Get_DefaultRowHeight(), whole ? 600 : rowHeight);
    EXPECT_EQ(xls.Get_DefaultColWidth(), whole ? 3000 : colWidth);
  }
}

TEST(XlsFileRangeEditing, ClearingWithoutFormatsKeepsThem) {
  TXlsFile xls;
  xls.NewFile(1);
  const std::int32_t format = BoldFormat(xls);
  xls.SetCellValue(1, 1, 4.0, format);
  xls.DeleteRange(1, 1, EditedCells1(1, 1, 1, 1), TTbnInsertMode::NoneDown, false);
  std::int32_t xf = -1;
  EXPECT_TRUE(xls.GetCellValue(1, 1, xf).IsEmpty());
  EXPECT_EQ(xf, format);
}

TEST(XlsFileRangeEditing, ARowInsertionThatWouldPushACellOffTheGridLeavesTheFileUnedited) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(TTbnConsts::Max_Rows() + 1, 1, 1.0, -1);
  xls.SetCellValue(2, 1, 2.0, -1);
  EXPECT_EQ(apitest::XlsErrorOf([&] {
              xls.InsertAndCopyRange(EditedCells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
            }),
            49);
  EXPECT_EQ(EditedNumberAt(xls, 2, 1), 2);
  EXPECT_EQ(EditedNumberAt(xls, TTbnConsts::Max_Rows() + 1, 1), 1);
}

// The package a save makes, with the save's own clock readings (the document's times) blanked: two
// saves a second apart differ there and nowhere else.
apitest::Bytes SavedWithoutItsTimes(TXlsFile& xls) {
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(xls, TFileFormats::Xlsx), [](const std::u16string& name, std::string& text) {
        static const std::regex times(R"((<dcterms:(created|modified)[^>]*>)[^<]*)");
        if (name == u"docProps/core.xml") text = std::regex_replace(text, times, "$1");
      });
}

// An edit refused by the sheet's checks leaves nothing for a save to tell: the file saved after
// it is the file saved before. An array formula over A3:A5; for the first case a cell in the last
// row too.
TEST(XlsFileRangeEditing, RefusedEditsSaveTheFileAsItWas) {
  const struct {
    const char* Name;
    std::function<void(TXlsFile&)> Edit;
    int Error;
  } cases[] = {
      {"a row inserted pushing the last row's cell off",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(EditedCells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
       },
       49},
      {"one row deleted through the array formula",
       [](TXlsFile& x) { x.DeleteRange(EditedCells1(4, 1, 4, 1), TTbnInsertMode::ShiftRowDown); }, 69},
      {"a row inserted inside the array formula",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(EditedCells1(4, 1, 4, 1), 4, 1, 1, TTbnInsertMode::ShiftRowDown);
       },
       69},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(1);
    if (c.Error == 49) xls.SetCellValue(TTbnConsts::Max_Rows() + 1, 2, 1.0, -1);
    for (int row = 1; row <= 2; ++row) xls.SetCellValue(row, 2, static_cast<double>(row), -1);
    TFormula f = TFormula::Create(u"{=B1:B3*10}");
    f.Span = TFormulaSpan::Create(3, 1, true);
    xls.SetCellValue(3, 1, TCellValue(f), -1);
    const apitest::Bytes before = SavedWithoutItsTimes(xls);
    EXPECT_EQ(apitest::XlsErrorOf([&] { c.Edit(xls); }), c.Error);
    EXPECT_EQ(SavedWithoutItsTimes(xls), before);
  }
}

TEST(XlsFileSheets, InsertingAndDeletingSheetsKeepsTheActiveSheetInPlace) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.InsertAndCopySheets(0, 2, 2);
  EXPECT_EQ(xls.Get_SheetCount(), 3);
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.InsertAndCopySheets(0, 1, 65531 - 2); }, &message), 5);
  EXPECT_NE(message.find("SheetCount"), std::string::npos) << message;
  xls.Set_ActiveSheet(3);
  xls.DeleteSheet(1);
  EXPECT_EQ(xls.Get_SheetCount(), 2);
  EXPECT_EQ(xls.Get_ActiveSheet(), 2);

  xls.SetCellValue(1, 1, 3.0, -1);
  xls.ClearSheet();
  EXPECT_EQ(xls.Get_SheetCount(), 2);
  EXPECT_EQ(xls.Get_ActiveSheet(), 2);
  EXPECT_EQ(EditedNumberAt(xls, 1, 1), -1);

  TXlsFile one;
  one.NewFile(1);
  EXPECT_EQ(apitest::XlsErrorOf([&] { one.DeleteSheet(1); }), 42);
  EXPECT_EQ(one.Get_SheetCount(), 1);
}

TEST(XlsFileSheets, KeepTogetherLevelsOnlyRiseUnlessReplaced) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_FALSE(xls.HasKeepRowsTogether());
  EXPECT_FALSE(xls.HasKeepColsTogether());
  xls.KeepRowsTogether(2, 4, 1, false);
  xls.KeepRowsTogether(3, 3, 0, false);
  EXPECT_TRUE(xls.HasKeepRowsTogether());
  const int rowLevels[] = {0, 1, 1, 1, 0};
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(xls.GetKeepRowsTogether(row), rowLevels[row - 1]) << row;
  xls.KeepRowsTogether(3, 3, 0, true);
  EXPECT_EQ(xls.GetKeepRowsTogether(3), 0);
  EXPECT_EQ(xls.GetKeepRowsTogether(4), 1);

  xls.KeepColsTogether(2, 3, 2, false);
  xls.KeepColsTogether(3, 4, 1, false);
  EXPECT_TRUE(xls.HasKeepColsTogether());
  const int colLevels[] = {0, 2, 2, 1, 0};
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(xls.GetKeepColsTogether(col), colLevels[col - 1]) << col;

  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.KeepRowsTogether(0, 2, 1, false); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.KeepColsTogether(1, TTbnConsts::Max_Columns() + 2, 1, false); }),
            4);
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.KeepRowsTogether(1, 2, -1, false); }, &message), 5);
  EXPECT_NE(message.find("Level"), std::string::npos) << message;
}

TEST(XlsFileSheets, PageBreaksFollowInsertedRowsAndAutomaticOnesNeedARenderEngine) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.InsertHPageBreak(23);
  xls.InsertVPageBreak(5);
  xls.InsertAndCopyRange(EditedCells1(3, 1, 4, 1), 3, 1, 1, TTbnInsertMode::ShiftRowDown);
  xls.DeleteRange(EditedCells1(1, 2, 1, 2), TTbnInsertMode::ShiftColRight);
  EXPECT_TRUE(xls.HasHPageBreak(25));
  EXPECT_FALSE(xls.HasHPageBreak(23));
  EXPECT_TRUE(xls.HasVPageBreak(4));
  xls.ClearPageBreaks();
  EXPECT_FALSE(xls.HasHPageBreak(25));
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.AutoPageBreaks(101, 100); }, &message), 5);
  EXPECT_NE(message.find("PercentOfUsedSheet"), std::string::npos) << message;
  EXPECT_NE(apitest::MessageOf([&] { xls.AutoPageBreaks(50, 100); }), "");
}

TEST(XlsFileSubtotal, GroupsGetTotalRowsAGrandTotalAndAnOutline) {
  TXlsFile xls;
  xls.NewFile(1);
  const char16_t* groups[] = {u"A", u"A", u"B"};
  for (int r = 1; r <= 3; ++r) {
    xls.SetCellValue(r, 1, TCellValue(std::u16string(groups[r - 1])), -1);
    xls.SetCellValue(r, 2, r * 10.0, -1);
  }
  const std::int32_t summary[] = {2};
  xls.Subtotal(TXlsCellRange::Null(), 1, 9, summary, u"Grand Total");
  const auto formula = [&](int row) {
    std::int32_t xf = -1;
    const TCellValue v = xls.GetCellValue(row, 2, xf);
    return v.Kind == TCellValueKind::Formula ? rtl::Utf16ToUtf8(v.Text.Value()) : std::string();
  };
  EXPECT_EQ(formula(3), "=SUBTOTAL(9, B1:B2)");
  EXPECT_EQ(formula(5), "=SUBTOTAL(9, B4:B4)");
  EXPECT_EQ(formula(6), "=SUBTOTAL(9, B1:B5)");
  std::int32_t xf = -1;
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetCellValue(3, 1, xf).AsPlainString()), "A Total");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetCellValue(6, 1, xf).AsPlainString()), "Grand Total");
  const int levels[] = {2, 2, 1, 2, 1, 0};
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(sheet.GetRowOutlineLevel(r - 1), levels[r - 1]) << r;
}

}  // namespace
}  // namespace tabulon
