// Find, replace and sort on the workbook object itself: rich-text runs survive a partial replace,
// texts become formulas, and sorted rows carry their formulas with adjusted references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/range_sort.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/replace_action.h"
#include "engine/core/rich_string.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

class XlsFileFindSort : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(XlsFileFindSort, APartialReplaceKeepsTheRunsOfTheText) {
  TXlsFile xls(true);
  xls.NewFile(1);
  TTbnFont bold = xls.GetFont(0);
  bold.Style = static_cast<std::uint16_t>(bold.Style | 1);
  const TRTFRun runs[] = {TRTFRun::Create(1, bold)};
  xls.SetCellValue(1, 1, TRichString(u"abc", runs), -1);
  EXPECT_EQ(
      xls.Replace(TCellValue(u"b"), TCellValue(u"x"), TXlsCellRange::Null(), false, false, false, nullptr),
      1);
  const TCellValue v = xls.GetCellValue(1, 1);
  EXPECT_EQ(U8(v.AsPlainString()), "axc");
  EXPECT_EQ(v.Text.Get_RTFRunCount(), 1);
  EXPECT_EQ(xls.Find(TCellValue(u"AXC"), TXlsCellRange::Null(), TCellAddress(), false, true, false, true).Col,
            1);
}

TEST_F(XlsFileFindSort, AReplacementStartingWithEqualsBecomesAFormula) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(u"total"), -1);
  xls.Replace(TCellValue(u"total"), TCellValue(u"=1+1"), TXlsCellRange::Null(), false, false, true, nullptr);
  const TCellValue v = xls.GetCellValue(1, 1);
  ASSERT_TRUE(v.IsFormula());
  EXPECT_EQ(U8(v.Text.Value()), "=1+1");
}

TEST_F(XlsFileFindSort, SortedRowsCarryTheirFormulas) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const double values[] = {3, 1, 2};
  for (std::int32_t row = 1; row <= 3; ++row) {
    xls.SetCellValue(row, 1, TCellValue(values[row - 1]), -1);
    const std::u16string formula = u"=A" + rtl::IntToStr(row) + u"*2";
    xls.SetCellValue(row, 2, TCellValue(TFormula::Create(formula)), -1);
  }
  xls.SetCellValue(5, 1, TCellValue(TFormula::Create(u"=A1")), -1);
  const std::int32_t keys[] = {1};
  xls.Sort(TXlsCellRange::Create(1, 1, 3, 2), true, keys, {}, nullptr, 1);
  xls.Recalc();
  for (std::int32_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(xls.GetCellValue(row, 1).NumberValue, row);
    EXPECT_EQ(U8(xls.GetCellValue(row, 2).Text.Value()), "=A" + std::to_string(row) + "*2");
    EXPECT_EQ(xls.RecalcCell(1, row, 2, true).NumberValue, 2.0 * row);
  }
  // The cell below went down for the scratch row and came back when it closed.
  EXPECT_TRUE(xls.GetCellValue(5, 1).IsFormula());
  EXPECT_TRUE(xls.GetCellValue(6, 1).IsEmpty());
}

// The scratch line a sort opens and closes leaves no empty row or column behind.
TEST_F(XlsFileFindSort, ASortLeavesTheSheetAsLongAndWideAsItWas) {
  for (const bool byRows : {true, false}) {
    SCOPED_TRACE(byRows);
    TXlsFile xls(true);
    xls.NewFile(1);
    const double values[] = {3, 1, 2};
    for (std::int32_t i = 1; i <= 3; ++i) {
      xls.SetCellValue(byRows ? i : 1, byRows ? 1 : i, TCellValue(values[i - 1]), -1);
      xls.SetCellValue(byRows ? i : 2, byRows ? 2 : i, TCellValue(10.0 * i), -1);
    }
    const std::int32_t keys[] = {1};
    xls.Sort(TXlsCellRange::Create(1, 1, byRows ? 3 : 2, byRows ? 2 : 3), byRows, keys, {}, nullptr, 1);
    EXPECT_EQ(xls.GetCellValue(byRows ? 1 : 2, byRows ? 2 : 1).NumberValue, 20.0);
    EXPECT_EQ(xls.Get_RowCount(), byRows ? 3 : 2);
    EXPECT_EQ(xls.Get_ColCount(), byRows ? 2 : 3);
  }
}

}  // namespace
}  // namespace tabulon
