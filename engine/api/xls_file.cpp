#include "engine/api/xls_file.h"

#include "engine/api/hlink_factory.h"
#include "engine/model/workbook.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/protection.h"

namespace tabulon {

TXlsFile::TXlsFile()
    : fileProps_(std::make_unique<TFileProps>()),
      protection_(std::make_unique<TProtection>(this)),
      workbook_(std::make_unique<TWorkbook>(this, fileProps_.get())) {
  // The hyperlink factory is there whenever a workbook object is, whatever the linker kept.
  static const bool hlinkInstalled = [] {
    InitTabulonHLink();
    return true;
  }();
  (void)hlinkInstalled;
}

TXlsFile::TXlsFile(bool allowOverwritingFiles) : TXlsFile() { AllowOverwritingFiles = allowOverwritingFiles; }

TXlsFile::~TXlsFile() = default;

}  // namespace tabulon
