#pragma once
// The empty workbooks the engine keeps in its resources: a new workbook, and every empty sheet
// inserted into one, start from them, so that they hold exactly the records a file saved by the
// spreadsheet application would. One workbook per template version, in the ZIP archive resource
// "EmptyFiles_zip" that a build tool makes from readable record tables.
#include <cstdint>
#include <memory>
#include <string_view>

namespace rtl {
class TStream;
}

namespace tabulon {

// The archive entry of a template version: 1 to 4 name their own; any other value (0 in
// practice) the oldest one.
std::u16string_view EmptyWorkbookEntryName(std::int32_t version);

// A new memory stream at position 0 holding the compound file of the version's empty workbook;
// the caller owns it. A missing or broken entry raises the error of the ZIP reader.
std::unique_ptr<rtl::TStream> GetEmptyWorkbook(std::int32_t version);

}  // namespace tabulon
