#include "engine/api/xls_file.h"

#include "engine/model/workbook.h"
#include "engine/storage/file_props.h"
#include "engine/storage/protection.h"

namespace tabulon {

TXlsFile::TXlsFile()
    : fileProps_(std::make_unique<TFileProps>()),
      protection_(std::make_unique<TProtection>(this)),
      workbook_(std::make_unique<TWorkbook>(this, fileProps_.get())) {}

TXlsFile::TXlsFile(bool allowOverwritingFiles) : TXlsFile() { AllowOverwritingFiles = allowOverwritingFiles; }

TXlsFile::~TXlsFile() = default;

}  // namespace tabulon
