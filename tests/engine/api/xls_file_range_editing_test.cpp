// Range edits, sheet deletion and page breaks through the workbook object: their checks, what
// they leave alone, and the active sheet afterwards.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"

namespace tabulon {
namespace {

double NumberAt(TXlsFile& xls, int row, int col, std::int32_t* xf = nullptr) {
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

TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

TEST(XlsFileRangeEditing, MovingARangeOntoItsOwnTopLeftChangesNothing) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(2, 2, 5.0, -1);
  xls.Set_NeedsRecalc(false);
  xls.MoveRange(Cells1(2, 2, 3, 3), 2, 2, TTbnInsertMode::ShiftRangeDown, true);
  EXPECT_FALSE(xls.Get_NeedsRecalc());
  EXPECT_EQ(NumberAt(xls, 2, 2), 5);
}

TEST(XlsFileRangeEditing, MoveChecksRefuseATargetInsideTheRangeOrOffTheGrid) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(2, 1, 5.0, -1);
  EXPECT_EQ(apitest::XlsErrorOf(
                [&] { xls.MoveRange(Cells1(2, 1, 4, 1), 3, 1, TTbnInsertMode::ShiftRangeDown, true); }),
            67);
  EXPECT_EQ(apitest::XlsErrorOf([&] {
              xls.MoveRange(Cells1(2, 1, 4, 1), TTbnConsts::Max_Rows(), 1, TTbnInsertMode::ShiftRangeDown,
                            true);
            }),
            70);
  EXPECT_EQ(NumberAt(xls, 2, 1), 5);
  // A move with shifting lands the cells and closes the gap they left.
  xls.SetCellValue(3, 1, 6.0, -1);
  xls.MoveRange(Cells1(2, 1, 2, 1), 6, 1, TTbnInsertMode::ShiftRangeDown, true);
  EXPECT_EQ(NumberAt(xls, 2, 1), 6);
  EXPECT_EQ(NumberAt(xls, 5, 1), 5);
}

TEST(XlsFileRangeEditing, NoShiftCopiesOfFormatsTouchOnlyTheirBlock) {
  TXlsFile xls;
  xls.NewFile(1);
  const std::int32_t bold = BoldFormat(xls);
  xls.SetCellValue(1, 1, 1.0, bold);
  for (int r = 3; r <= 7; ++r) xls.SetCellValue(r, 1, r * 1.0, 0);
  // Three copies of A1 at A3 with formats only: A3:A5 take A1's format and keep their values.
  xls.InsertAndCopyRange(Cells1(1, 1, 1, 1), 3, 1, 3, TTbnInsertMode::NoneDown, 5);
  for (int r = 3; r <= 5; ++r) {
    std::int32_t xf = -1;
    EXPECT_EQ(NumberAt(xls, r, 1, &xf), r) << r;
    EXPECT_EQ(xf, bold) << r;
  }
  std::int32_t xf = -1;
  NumberAt(xls, 6, 1, &xf);
  EXPECT_EQ(xf, 0);
}

TEST(XlsFileRangeEditing, CopyModeTwoFromAnotherWorkbookOnlyMakesRoom) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(1, 1, 9.0, -1);
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.InsertAndCopyRange(Cells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 2, &source, 1);
  EXPECT_EQ(NumberAt(xls, 1, 1), -1);
  EXPECT_EQ(NumberAt(xls, 2, 1), 1);
  // With every cell copied the source's cell arrives.
  xls.InsertAndCopyRange(Cells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRangeDown, 0, &source, 1);
  EXPECT_EQ(NumberAt(xls, 1, 1), 9);
  EXPECT_EQ(NumberAt(xls, 3, 1), 1);
}

TEST(XlsFileRangeEditing, ClearingWithoutFormatsKeepsThem) {
  TXlsFile xls;
  xls.NewFile(1);
  const std::int32_t format = BoldFormat(xls);
  xls.SetCellValue(1, 1, 4.0, format);
  xls.DeleteRange(1, 1, Cells1(1, 1, 1, 1), TTbnInsertMode::NoneDown, false);
  std::int32_t xf = -1;
  EXPECT_TRUE(xls.GetCellValue(1, 1, xf).IsEmpty());
  EXPECT_EQ(xf, format);
}

TEST(XlsFileRangeEditing, ARowInsertionThatWouldPushACellOffTheGridLeavesTheFileUnedited) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(TTbnConsts::Max_Rows() + 1, 1, 1.0, -1);
  xls.SetCellValue(2, 1, 2.0, -1);
  EXPECT_EQ(apitest::XlsErrorOf(
                [&] { xls.InsertAndCopyRange(Cells1(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown); }),
            49);
  EXPECT_EQ(NumberAt(xls, 2, 1), 2);
  EXPECT_EQ(NumberAt(xls, TTbnConsts::Max_Rows() + 1, 1), 1);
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
  EXPECT_EQ(NumberAt(xls, 1, 1), -1);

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
  xls.InsertAndCopyRange(Cells1(3, 1, 4, 1), 3, 1, 1, TTbnInsertMode::ShiftRowDown);
  xls.DeleteRange(Cells1(1, 2, 1, 2), TTbnInsertMode::ShiftColRight);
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
