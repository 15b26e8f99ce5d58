#include "engine/api/engine_install.h"

#include <memory>

#include "engine/api/hlink_factory.h"
#include "engine/formula/formula_parser.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/formula_adjuster.h"
#include "engine/storage/encryption_factory.h"
#include "engine/xls/xls_embedded_chart.h"
#include "engine/xlsx/xlsx_theme_package.h"

namespace tabulon {

void InstallTabulon() {
  static const bool installed = [] {
    InstallFormulaTextReaders();
    InstallEncryptionFactory();
    InitTabulonHLink();
    InstallThemePackageHandlers();
    InstallWorksheetFunctions();
    IFormulaAdjuster::Install(std::make_unique<TFormulaAdjuster>());
    TXlsEmbeddedChart::Install();
    return true;
  }();
  (void)installed;
}

}  // namespace tabulon
