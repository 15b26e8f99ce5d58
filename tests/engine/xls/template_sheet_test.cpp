// Sheets made from the embedded templates through the BIFF8 loader and the record dispatcher: none
// is selected and none keeps printer settings, whatever its template holds, and each writes back
// the template's own sheet otherwise.
#include <gtest/gtest.h>

#include "engine/model/col_info.h"
#include "engine/model/page_setup.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/xls/template_sheet_loaders.h"
#include "tests/engine/support/fake_excel_file.h"

using namespace tabulon;

TEST(TemplateSheets, EveryVersionGivesAnUnselectedSheetWithoutPrinterSettings) {
  const struct {
    int version;
    int defColWidth;
    double leftMargin;  // negative: the template has none
  } cases[] = {{0, 10, -1}, {1, 8, 0.7}, {2, 8, 0.7}, {3, 8, 0.7}, {4, 8, 0.7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    tabulon::testing::TFakeExcelFile xls;
    TWorkbookGlobals globals(&xls);
    TRecordLoaderContext context;
    context.Xls = &xls;
    TXlsTemplateSheetLoaders loaders(context);
    std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromData(&globals, loaders, c.version);
    EXPECT_EQ(sheet->Get_SheetType(), kWorksheetKind);
    EXPECT_FALSE(sheet->Window->Get_Selected());
    EXPECT_TRUE(sheet->PageSetup->Get_PrinterDriverSettings().IsNull());
    EXPECT_EQ(sheet->Columns->DefColWidth, c.defColWidth);
    if (c.leftMargin >= 0) {
      EXPECT_DOUBLE_EQ(sheet->PageSetup->LeftMargin, c.leftMargin);
    }
    // Nothing of the template's globals came along.
    EXPECT_EQ(globals.Get_SST().Get_Count(), 0);
    TSaveData sd;
    sd.StyleXFMap.assign(15, 0);
    EXPECT_GT(sheet->TotalSize(sd), 0);
  }
}
