// Custom table styles, the public tokens of a cell's formula and web add-in task panes through the
// workbook interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/formula/public_tokens.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/table_styles.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// Checks custom table styles, formula tokens and kept web add-in task panes, each test on a
// workbook of its own. StyleForTables builds an unnamed style with one section; the name is given
// when it is set on the workbook, which then finds it by that name in any case or by an index from
// 1. Formula tokens are read from one cell and written to another, where the text and the
// calculated result are compared.
TCustomTableStylePtr StyleForTables(bool pivot) {
  TCustomTableStylePtr style = TCustomTableStyle_Create();
  style->Set_CanBeUsedAsTable(true);
  style->Set_CanBeUsedAsPivotTable(pivot);
  // The header row section: a bold font, kept through the workbook's differential formats.
  style->CreateSection(1);
  return style;
}

// The steps build on each other: Blue is style 1 and Red is style 2 until the first deletion, and
// later indexes depend on that order.
TEST(XlsFileTableStyles, StylesAreAddedFoundReplacedRenamedAndDeleted) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCustomTableStyle(u"Blue", *StyleForTables(false));
  xls.SetCustomTableStyle(u"Red", *StyleForTables(false));
  ASSERT_EQ(xls.Get_CustomTableStyleCount(), 2);
  EXPECT_TRUE(xls.HasCustomTableStyle(u"BLUE"));
  ASSERT_NE(xls.GetCustomTableStyle(u"blue"), nullptr);
  // The lookup ignores case, but the style keeps the spelling it was first set with.
  EXPECT_EQ(xls.GetCustomTableStyle(u"blue")->Get_Name(), u"Blue");
  EXPECT_EQ(xls.GetCustomTableStyle(u"Green"), nullptr);
  EXPECT_EQ(xls.GetCustomTableStyle(2)->Get_Name(), u"Red");
  EXPECT_NE(xls.GetCustomTableStyle(1)->Get_Item(1), nullptr);
  // Only section 1 was created, so asking for section 2 gives null and no error.
  EXPECT_EQ(xls.GetCustomTableStyle(1)->Get_Item(2), nullptr);
  // With two styles, 0 and 3 are the nearest indexes outside the valid range.
  for (std::int32_t bad : {0, 3}) {
    EXPECT_EQ(CoreErrorOf([&] { xls.GetCustomTableStyle(bad); }), 5) << bad;
    EXPECT_EQ(CoreErrorOf([&] { xls.DeleteCustomTableStyle(bad); }), 5) << bad;
  }
  // A copy handed out changes nothing until it is set again.
  xls.GetCustomTableStyle(1)->Set_CanBeUsedAsPivotTable(true);
  EXPECT_FALSE(xls.GetCustomTableStyle(1)->Get_CanBeUsedAsPivotTable());
  // The same name in another case replaces the style in its place.
  xls.SetCustomTableStyle(u"BLUE", *StyleForTables(true));
  ASSERT_EQ(xls.Get_CustomTableStyleCount(), 2);
  // The first Blue did not allow pivot tables and its replacement does, so this flag shows that
  // the contents were exchanged while count and position stayed.
  EXPECT_TRUE(xls.GetCustomTableStyle(1)->Get_CanBeUsedAsPivotTable());

  xls.RenameCustomTableStyle(u"red", u"Green");
  EXPECT_FALSE(xls.HasCustomTableStyle(u"Red"));
  EXPECT_EQ(xls.GetCustomTableStyle(2)->Get_Name(), u"Green");
  xls.DeleteCustomTableStyle(1);
  // Deleting style 1 moves the following one down, so Green goes from index 2 to index 1.
  EXPECT_EQ(xls.GetCustomTableStyle(1)->Get_Name(), u"Green");
  xls.DeleteCustomTableStyle(u"GREEN");
  EXPECT_EQ(xls.Get_CustomTableStyleCount(), 0);
  xls.SetCustomTableStyle(u"One", *StyleForTables(false));
  xls.SetCustomTableStyle(u"Two", *StyleForTables(false));
  xls.DeleteAllCustomTableStylesInWorkbook();
  EXPECT_EQ(xls.Get_CustomTableStyleCount(), 0);
}

TEST(XlsFileTableStyles, AStyleSetThroughTheInterfaceComesBackFromAPackage) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCustomTableStyle(u"Banded", *StyleForTables(true));
  TXlsFile back;
  auto in = MemoryStream(SaveToBytes(xls, TFileFormats::Xlsx));
  back.Open(*in);
  ASSERT_TRUE(back.HasCustomTableStyle(u"Banded"));
  const TCustomTableStylePtr style = back.GetCustomTableStyle(u"Banded");
  EXPECT_TRUE(style->Get_CanBeUsedAsTable());
  EXPECT_TRUE(style->Get_CanBeUsedAsPivotTable());
  // The section must come back too, not only the name and the two flags.
  EXPECT_NE(style->Get_Item(1), nullptr);
}

TEST(XlsFileFormulaTokens, ACellsTokensGiveAnotherCellTheSameFormula) {
  TXlsFile xls;
  xls.NewFile(2);
  xls.SetCellValue(1, 2, 1, 3.0, -1);
  xls.SetCellValue(1, 3, 1, 4.0, -1);
  // A2 is 3, A3 is 4 and Sheet2!B1 is set to 1 below, so the formula gives (3 + 4) * 2 + 1 = 15.
  xls.SetCellValue(1, 1, 1, TCellValue(TFormula::Create(u"=SUM(A2:A3)*2+Sheet2!B1")), -1);
  xls.SetCellValue(2, 1, 2, 1.0, -1);
  const std::shared_ptr<ITokenList> tokens = xls.GetFormulaTokens(1, 1, 1);
  ASSERT_NE(tokens, nullptr);
  // A cell with a plain number and an empty cell both give null, so callers have to test the
  // result before using it.
  EXPECT_EQ(xls.GetFormulaTokens(1, 2, 1), nullptr);
  EXPECT_EQ(xls.GetFormulaTokens(1, 9, 9), nullptr);

  // References keep the cells they name, wherever the tokens go.
  xls.SetFormulaTokens(1, 5, 3, *tokens);
  std::int32_t xf = 0;
  const TCellValue value = xls.GetCellValue(1, 5, 3, xf);
  ASSERT_TRUE(value.IsFormula());
  EXPECT_EQ(rtl::Utf16ToUtf8(value.AsFormula().Text), "=SUM(A2:A3)*2+Sheet2!B1");
  // Setting tokens stores a formula that has not been calculated yet, so the workbook must report
  // that before Recalc fills in the result.
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  xls.Recalc(true);
  EXPECT_EQ(xls.GetCellValue(1, 5, 3, xf).AsFormula().Result.AsNumber(), 15);
}

TEST(XlsFileTaskPanes, KeptTaskPanesAreSeenAndRemoved) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_FALSE(xls.HasWebAddinTaskPanes());
  // Nothing is there to remove yet; the call must simply return.
  xls.RemoveWebAddinTaskPanes();
  auto kept = std::make_unique<TKeptPackageParts>();
  kept->WebAddinTaskPanes.push_back(std::make_unique<TPartsAndRelationships>());
  kept->UnknownParts.push_back(std::make_unique<TPartsAndRelationships>());
  // The workbook owns the parts from here on and the local pointer is empty, so the last check
  // goes through the globals.
  xls.Workbook().Globals().KeptPackageParts = std::move(kept);
  EXPECT_TRUE(xls.HasWebAddinTaskPanes());
  xls.RemoveWebAddinTaskPanes();
  EXPECT_FALSE(xls.HasWebAddinTaskPanes());
  // Other kept parts stay.
  EXPECT_EQ(xls.Workbook().Globals().KeptPackageParts->UnknownParts.size(), 1u);
}

}  // namespace
}  // namespace apitest
