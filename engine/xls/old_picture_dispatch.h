#pragma once
// What the record dispatcher does with the IMDATA record of an older workbook: the picture it
// holds becomes an image of the sheet's drawing, placed by the picture object read before it.
#include <cstdint>
#include <memory>

namespace tabulon {

class TDrawing;
class TExcelFile;
class TImDataRecord;
class TSheet;

// Drops (and frees) a record without picture object, of a picture type other than metafile or
// bitmap, or whose picture gives no bytes; else adds the image. Answers whether it was added.
bool DispatchImDataRecord(std::unique_ptr<TImDataRecord> record, TDrawing& drawing, TExcelFile* workbook,
                          std::int32_t sheetIndex, TSheet* sheet);

}  // namespace tabulon
