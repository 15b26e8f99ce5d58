#include "engine/api/xls_file.h"

#include "engine/api/engine_install.h"
#include "engine/model/workbook.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/protection.h"

namespace tabulon {

TXlsFile::TXlsFile()
    : fileProps_(std::make_unique<TFileProps>()),
      protection_(std::make_unique<TProtection>(this)),
      workbook_(std::make_unique<TWorkbook>(this, fileProps_.get())) {
  // The first workbook object fills the process-wide slots when start-up has not.
  InstallTabulon();
}

TXlsFile::TXlsFile(bool allowOverwritingFiles) : TXlsFile() { AllowOverwritingFiles = allowOverwritingFiles; }

TXlsFile::~TXlsFile() = default;

}  // namespace tabulon
