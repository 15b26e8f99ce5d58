#pragma once
// Delimited text written from a workbook's active sheet.
#include <cstdint>

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TExcelFile;
class TEncoding;

// The active sheet of the workbook as delimited text; encoding null: UTF-8.
void SaveTextFormat(TExcelFile& workbook, rtl::TStream& stream, char16_t delimiter, TEncoding* encoding);

}  // namespace tabulon
