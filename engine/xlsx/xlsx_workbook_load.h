#pragma once
// An Open XML package read into the workbook model: the load order of the record loader, answered
// by the workbook, its globals and its sheets.
#include <string>

namespace rtl {
class TStream;
}

namespace tabulon {

class TWorkbook;

struct TXlsxLoadOptions {
  // Names the file in warnings.
  std::u16string FileName;
};

// Replaces the workbook's content with the package read from stream. The workbook's globals must
// belong to a workbook interface (formula texts and warnings go through it).
void LoadWorkbookFromXlsx(TWorkbook& book, rtl::TStream& stream, const TXlsxLoadOptions& options = {});

}  // namespace tabulon
