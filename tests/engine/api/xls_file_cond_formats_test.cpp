/*
 * Exercises conditional formats through the workbook object: a list per sheet, addressed from 1,
 * whose rules are evaluated when a cell's shown format is asked for. The fixture fills A1:A5 with
 * 1 to 5, so its tests know which rows a rule holds for, and they see a rule's effect through the
 * number format it sets. The stored cell format must stay as it was, and a change of value must
 * show in the next answer. Separate tests build their own workbooks to follow rule references
 * through range edits and to lay rules over a table style.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace {

using namespace tabulon;

class XlsFileCondFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    xls.NewFile(1);
    for (std::int32_t row = 1; row <= 5; ++row) xls.SetCellValue(row, 1, static_cast<double>(row), -1);
  }
  static TConditionalFormat Format(std::vector<TConditionalFormatRulePtr> rules) {
    return TConditionalFormat::Create({TXlsCellRange::Create(1, 1, 5, 1)}, std::move(rules), false);
  }
  // Holds for cells whose value is at least the formula's, and changes the number format alone.
  // With "=4" on the fixture's cells, rows 4 and 5 show as percent and rows 1 to 3 do not.
  static TConditionalFormatRulePtr Percent(std::int32_t priority, const char16_t* formula) {
    auto rule = TConditionalCellIsRule::Create(priority, false, TConditionType::GreaterThanOrEqual, formula);
    rule->Get_FormatDef().ApplyNumberFormat = true;
    rule->Get_FormatDef().NumberFormat = u"0.00%";
    return rule;
  }
  // Starts from format 0, not from the cell's own format, so a row where no rule holds gives back
  // the number format of format 0.
  std::u16string Shown(std::int32_t row) {
    return xls.ConditionallyModifyFormat(xls.GetFormat(0), row, 1).Format;
  }
  TXlsFile xls;
};

// With one format in the list, 0 and 2 are the nearest indexes on either side of the valid 1.
// Reading, setting and removing must all refuse them.
TEST_F(XlsFileCondFormats, IndexesOutsideTheListNameTheirParameter) {
  xls.AddConditionalFormat(Format({Percent(1, u"=4")}));
  for (const std::int32_t index : {0, 2}) {
    try {
      xls.GetConditionalFormat(index);
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << index;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
      EXPECT_NE(e.Message().find(u"ConditionalFormatIndex"), std::u16string::npos);
    }
    EXPECT_THROW(xls.SetConditionalFormat(index, Format({Percent(1, u"=4")})), ETabulonCoreException);
    EXPECT_THROW(xls.RemoveConditionalFormat(index), ETabulonCoreException);
  }
}

TEST_F(XlsFileCondFormats, AHoldingRuleChangesTheShownFormatNotTheStoredOne) {
  xls.AddConditionalFormat(Format({Percent(1, u"=4")}));
  EXPECT_EQ(Shown(4), u"0.00%");
  EXPECT_EQ(Shown(3), xls.GetFormat(0).Format);
  // This call reads the stored format of row 4, where the rule holds, and must not see the rule.
  EXPECT_EQ(xls.GetCellVisibleFormatDef(1, 4, 1), xls.GetFormat(0).Format);
}

TEST_F(XlsFileCondFormats, FormatsAreAddedReadReplacedAndRemoved) {
  xls.AddConditionalFormat(Format({Percent(1, u"=4")}));
  // The top rule carries no format of its own. It is there to be counted and to move up to index 1
  // when the first format is removed.
  xls.AddConditionalFormat(Format({TConditionalTopNRule::Create(2, false, 1, false, false)}));
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 2);
  const TConditionalFormat read = xls.GetConditionalFormat(1);
  ASSERT_EQ(read.Rules.size(), 1u);
  EXPECT_TRUE(read.Rules[0]->Equals(Percent(1, u"=4").get()));
  EXPECT_EQ(read.Ranges, (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 1, 5, 1)}));

  // A format set with priority 0 is given 1 before it is used.
  xls.SetConditionalFormat(1, Format({Percent(0, u"=2")}));
  // A2 holds 2, which meets the new "=2" but not the former "=4", so the percent format can only
  // come from the replacement.
  EXPECT_EQ(Shown(2), u"0.00%");
  EXPECT_EQ(xls.GetConditionalFormat(1).Rules[0]->Get_Priority(), 1);

  xls.RemoveConditionalFormat(1);
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 1);
  EXPECT_EQ(Shown(2), xls.GetFormat(0).Format);
  xls.ClearConditionalFormatsInSheet();
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 0);
}

// A5 starts as the highest value. Writing 50 into A2 must move the top place there, which a
// ranking remembered from the first question would miss.
TEST_F(XlsFileCondFormats, ANewCellValueChangesTheNextTopAnswer) {
  auto top = TConditionalTopNRule::Create(1, false, 1, false, false);
  top->Get_FormatDef().ApplyNumberFormat = true;
  top->Get_FormatDef().NumberFormat = u"0.0";
  xls.AddConditionalFormat(Format({top}));
  EXPECT_EQ(Shown(5), u"0.0");
  xls.SetCellValue(2, 1, 50.0, -1);
  EXPECT_EQ(Shown(5), xls.GetFormat(0).Format);
  EXPECT_EQ(Shown(2), u"0.0");
}

TEST_F(XlsFileCondFormats, ASheetHoldingFormatsKeptFromAFileIsRefused) {
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  sheet.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
  // Puts the element into the sheet's kept markup by hand, as a stand for formats held as text and
  // not as rules.
  sheet.XlsxKeep->Add(TXlsxSheetSlot::ConditionalFormatting, u"<conditionalFormatting sqref=\"A1\"/>");
  EXPECT_THROW(xls.AddConditionalFormat(Format({Percent(1, u"=4")})), ETabulonException);
  EXPECT_THROW(xls.ConditionallyModifyFormat(xls.GetFormat(0), 1, 1), ETabulonException);
  // The kept element counts as one, and the refused addition has added nothing to it.
  EXPECT_EQ(xls.Get_ConditionalFormatCount(), 1);
}

TEST_F(XlsFileCondFormats, ModelledFormatsSaveToBinaryFilesAndReadBack) {
  xls.AddConditionalFormat(Format({Percent(1, u"=4")}));
  const TConditionalFormat before = xls.GetConditionalFormat(1);
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  // The same stream is read back, so it goes to the start first.
  saved.SetPosition(0);
  TXlsFile again;
  again.Open(saved);
  ASSERT_EQ(again.Get_ConditionalFormatCount(), 1);
  const TConditionalFormat after = again.GetConditionalFormat(1);
  EXPECT_EQ(after.Ranges, before.Ranges);
  ASSERT_EQ(after.Rules.size(), 1u);
  EXPECT_TRUE(after.Rules[0]->Equals(before.Rules[0].get()));
  {
    // Equals has already compared the rules; going through the fields as well makes a failure name
    // the one that differs.
    auto* a = dynamic_cast<TConditionalCellIsRule*>(after.Rules[0].get());
    auto* b = dynamic_cast<TConditionalCellIsRule*>(before.Rules[0].get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Formula1, b->Formula1);
    EXPECT_EQ(a->Formula2, b->Formula2);
    EXPECT_EQ(a->Get_Priority(), b->Get_Priority());
    EXPECT_EQ(a->Get_StopIfTrue(), b->Get_StopIfTrue());
    EXPECT_EQ(a->Get_FormatDef().NumberFormat, b->Get_FormatDef().NumberFormat);
    EXPECT_EQ(a->Get_FormatDef().ApplyNumberFormat, b->Get_FormatDef().ApplyNumberFormat);
    EXPECT_EQ(a->Get_FormatDef().ApplyFill, b->Get_FormatDef().ApplyFill);
    EXPECT_EQ(a->Get_FormatDef().ApplyFont, b->Get_FormatDef().ApplyFont);
    EXPECT_EQ(a->Get_FormatDef().ApplyBorders, b->Get_FormatDef().ApplyBorders);
  }
}

// Room for rows first..last (1-based) of the whole sheet.
void InsertRows(TXlsFile& xls, std::int32_t first, std::int32_t last) {
  // Column 1 is enough to name the rows, because ShiftRowDown moves entire rows. InsertRows(x, 5,
  // 7) makes three new rows, and what stood in row 12 moves to row 15.
  xls.InsertAndCopyRange(TXlsCellRange::Create(first, 1, last, 1), first, 1, 1, TTbnInsertMode::ShiftRowDown,
                         2);
}

// A rule's relative reference is an offset from the tested cell: an edit that moves the block and
// the cell it reads apart must change the offset, one that moves both together must keep it.
TEST(XlsFileCondFormatsEdits, RuleReferencesFollowTheCellsTheyReadThroughRangeEdits) {
  const struct {
    const char* Name;
    TXlsCellRange Range;
    // Written as seen from A1, so it states an offset: $A11 is column A ten rows down, and the
    // block's first cell C2 reads A12. After three rows are inserted between them the cell is A15,
    // thirteen rows down, hence $A14.
    const char16_t* Formula;
    // The cell the first cell of the block reads, set to 1.
    std::int32_t ValueRow, ValueCol;
    std::function<void(TXlsFile&)> Edit;
    TXlsCellRange RangeAfter;
    const char16_t* FormulaAfter;
  } cases[] = {
      {"rows inserted between the block and what it reads", TXlsCellRange::Create(2, 3, 3, 3), u"=$A11>0", 12,
       1, [](TXlsFile& x) { InsertRows(x, 5, 7); }, TXlsCellRange::Create(2, 3, 3, 3), u"=$A14>0"},
      {"rows deleted between the block and what it reads", TXlsCellRange::Create(2, 3, 3, 3), u"=$A11>0", 12,
       1, [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(4, 1, 6, 1), TTbnInsertMode::ShiftRowDown); },
       TXlsCellRange::Create(2, 3, 3, 3), u"=$A8>0"},
      {"cells inserted beside the block push it away from what it reads", TXlsCellRange::Create(2, 3, 3, 3),
       u"=C11>0", 12, 5,
       [](TXlsFile& x) {
         // Only rows 1 to 5 shift, so the block moves from C to D while E12 stays. The distance
         // shrinks from two columns to one, and C11 becomes B11.
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 3, 5, 3), 1, 3, 1, TTbnInsertMode::ShiftRangeRight, 2);
       },
       TXlsCellRange::Create(2, 4, 3, 4), u"=B11>0"},
      {"the block moved with what it reads", TXlsCellRange::Create(2, 2, 4, 3), u"=A1>$C$5", 2, 2,
       [](TXlsFile& x) {
         // Moves the area 19 rows down and 5 columns right. The relative A1 means the tested cell
         // itself and stays; the absolute $C$5 moves along to $H$24.
         x.MoveRange(TXlsCellRange::Create(1, 1, 10, 4), 20, 6, TTbnInsertMode::NoneDown, true);
       },
       TXlsCellRange::Create(21, 7, 23, 8), u"=A1>$H$24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    xls.NewFile(1);
    xls.SetCellValue(c.ValueRow, c.ValueCol, TCellValue(1.0), -1);
    auto rule = TConditionalExpressionRule::Create(1, false, c.Formula);
    rule->Get_FormatDef().ApplyNumberFormat = true;
    rule->Get_FormatDef().NumberFormat = u"0.00%";
    xls.AddConditionalFormat(TConditionalFormat::Create({c.Range}, {rule}, false));
    c.Edit(xls);
    const TConditionalFormat after = xls.GetConditionalFormat(1);
    EXPECT_EQ(after.Ranges, std::vector<TXlsCellRange>{c.RangeAfter});
    ASSERT_EQ(after.Rules.size(), 1u);
    const auto* read = dynamic_cast<const TConditionalExpressionRule*>(after.Rules[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(rtl::Utf16ToUtf8(read->Formula), rtl::Utf16ToUtf8(c.FormulaAfter));
    // The first cell of the block still reads the 1 it read before.
    EXPECT_EQ(xls.ConditionallyModifyFormat(xls.GetFormat(0), c.RangeAfter.Top, c.RangeAfter.Left).Format,
              u"0.00%");
  }
}

TEST(XlsFileCondFormatsOverTables, TheTableStyleLiesUnderTheConditionalFormats) {
  const auto path = xlstest::kFolder / "WithTable.xlsx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(path.string()));
  // A1 heads the table A1:B2 of a medium style: a filled header with its own font.
  const TTbnFormat own = xls.GetFormat(xls.GetCellFormat(1, 1));
  // Taken before a rule is added here, as the yardstick for the table's share of the look.
  const TTbnFormat table = xls.ConditionallyModifyFormat(own, 1, 1);
  EXPECT_FALSE(table.FillPattern == own.FillPattern);
  const TTbnFormat outside = xls.GetFormat(xls.GetCellFormat(5, 4));
  EXPECT_TRUE(xls.ConditionallyModifyFormat(outside, 5, 4).FillPattern == outside.FillPattern);

  auto rule = TConditionalExpressionRule::Create(1, false, u"=TRUE");
  rule->Get_FormatDef().ApplyNumberFormat = true;
  rule->Get_FormatDef().NumberFormat = u"0.0";
  xls.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(1, 1, 1, 1)}, {rule}, false));
  // The rule sets a number format and nothing else, so fill and font colour must still come from
  // the table style.
  const TTbnFormat both = xls.ConditionallyModifyFormat(own, 1, 1);
  EXPECT_EQ(both.Format, u"0.0");
  EXPECT_TRUE(both.FillPattern == table.FillPattern);
  EXPECT_EQ(both.Font.Color, table.Font.Color);
}

}  // namespace
