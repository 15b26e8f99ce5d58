/*
 * Registers the engine's implementations in process-wide slots, so that code elsewhere reaches
 * them without naming them. The work sits in the initializer of a local static, which runs on the
 * first call; later calls only test that it has run. The sheet lookup above it is handed to the
 * drawings source, which calls back with a sheet to learn its position.
 */
#include "engine/api/engine_install.h"

#include <memory>

#include "engine/api/hlink_factory.h"
#include "engine/api/xls_file.h"
#include "engine/formula/formula_parser.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/encryption_factory.h"
#include "engine/tables/builtin_table_styles.h"
#include "engine/xls/xls_embedded_chart.h"
#include "engine/xlsx/xlsx_chart_shape_props.h"
#include "engine/xlsx/xlsx_shape_definition_reader.h"
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"
#include "engine/xlsx/xlsx_styles_part.h"
#include "engine/xlsx/xlsx_theme_package.h"

namespace tabulon {

namespace {

// The sheet's position in the workbook that owns it, for names and formulas of its drawing.
std::int32_t SheetIndexInWorkbook(const TSheet& sheet) {
  auto* file = sheet.Globals != nullptr ? dynamic_cast<TXlsFile*>(sheet.Globals->Get_Workbook()) : nullptr;
  // A sheet without globals, or one whose workbook is not a TXlsFile, has no position and gives
  // -1; otherwise positions count from 0.
  if (file == nullptr) return -1;
  const TSheetList& sheets = file->Workbook().Sheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i)
    if (sheets.Get_Item(i) == &sheet) return i;
  return -1;
}

}  // namespace

void InstallTabulon() {
  // Threads that arrive during the first call wait for it to finish. If an installer throws, the
  // static stays uninitialized and the next call runs the whole list again.
  static const bool installed = [] {
    InstallFormulaTextReaders();
    InstallEncryptionFactory();
    InitTabulonHLink();
    InstallThemePackageHandlers();
    InstallWorksheetFunctions();
    IFormulaAdjuster::Install(std::make_unique<TFormulaAdjuster>());
    TXlsEmbeddedChart::Install();
    InstallChartShapePropsReaders();
    // Drawings of packages load into the sheets' drawings and save from them.
    static TSheetDrawingObjectsSource drawings(SheetIndexInWorkbook);
    // The source is passed by pointer, so it is static and outlives this lambda.
    InstallDrawingObjectsSource(&drawings);
    InstallXlsxObjectChartBuilder();
    TXlsxShapeDefinitionReader::Install();
    InstallBuiltinTableStyleReader(ReadBuiltinTableStyle);
    return true;
  }();
  (void)installed;
}

}  // namespace tabulon
