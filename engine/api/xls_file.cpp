#include "engine/api/xls_file.h"

#include "engine/api/hlink_factory.h"
#include "engine/model/workbook.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/protection.h"
#include "engine/xlsx/xlsx_theme_package.h"

namespace tabulon {

TXlsFile::TXlsFile()
    : fileProps_(std::make_unique<TFileProps>()),
      protection_(std::make_unique<TProtection>(this)),
      workbook_(std::make_unique<TWorkbook>(this, fileProps_.get())) {
  // The hyperlink factory and the theme package handlers are there whenever a workbook object is,
  // whatever the linker kept: a binary save of a workbook whose theme changed needs the writer.
  static const bool handlersInstalled = [] {
    InitTabulonHLink();
    InstallThemePackageHandlers();
    return true;
  }();
  (void)handlersInstalled;
}

TXlsFile::TXlsFile(bool allowOverwritingFiles) : TXlsFile() { AllowOverwritingFiles = allowOverwritingFiles; }

TXlsFile::~TXlsFile() = default;

}  // namespace tabulon
