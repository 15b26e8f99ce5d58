/*
 * Turns one older picture record into an image of a drawing: DispatchImDataRecord takes ownership
 * of the record, checks it, extracts bytes and properties, and hands them to the drawing.
 */
#include "engine/xls/old_picture_dispatch.h"

#include <vector>

#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/old_object_records.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/graphics/image_utils.h"

namespace tabulon {

namespace {

void AddOldPictureToDrawing(TDrawing& drawing, TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                            const std::vector<std::uint8_t>& data, TXlsImgType type,
                            const TImageProperties& props) {
  drawing.AddImage(workbook, data, type, &props, u"", sheet, sheetIndex, nullptr, false,
                   TJpegOrientation::Normal);
}

}  // namespace

bool DispatchImDataRecord(std::unique_ptr<TImDataRecord> record, TDrawing& drawing, TExcelFile* workbook,
                          std::int32_t sheetIndex, TSheet* sheet) {
  if (record == nullptr || record->PictureObject() == nullptr) return false;
  const TXlsImgType type = record->ImgType();
  // The type is tested before any bytes are extracted, so an unsupported picture costs no
  // conversion.
  if (type != TXlsImgType::Wmf && type != TXlsImgType::Png) return false;
  const std::vector<std::uint8_t> data = record->ImgData();
  if (data.empty()) return false;
  // AddImage receives the properties by address, so props has to live until that call returns.
  const std::unique_ptr<TImageProperties> props = record->GetImgProps();
  AddOldPictureToDrawing(drawing, workbook, sheetIndex, sheet, data, type, *props);
  return true;
}

}  // namespace tabulon
