// TXlsFile: descriptions of pictures and drawing objects, object texts and hyperlinks, and the
// objects inside a range, all on the active sheet.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/hyperlink.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

// The methods below reach the drawing through here, so a sheet without one raises an error instead
// of dereferencing null. The sheet keeps ownership of the returned drawing.
TDrawing& PropsDrawingOf(TSheet& sheet) {
  if (sheet.ObjectDrawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  return *sheet.ObjectDrawing;
}

}  // namespace

TImageProperties TXlsFile::GetImageProperties(std::int32_t imageIndex) {
  CheckActiveSheet();
  // Image numbers start at 1 here and at 0 in the drawing: with three images, 3 passes the check
  // and goes on as 2, while 0 and 4 are out of range.
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  TImageProperties props = PropsDrawingOf(ActiveSheetModel()).GetImageProperties(imageIndex - 1, this);
  props.IncNoCopy();
  return props;
}

// Finds the object by its 1-based number, with objectPath handed on to the drawing along with it.
// The result can be null, so callers have to test it.
std::shared_ptr<IShapeProperties> TXlsFile::GetObjectProperties(std::int32_t objectIndex,
                                                                const std::u16string& objectPath,
                                                                bool getShapeOptions) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  std::shared_ptr<IShapeProperties> props =
      PropsDrawingOf(ActiveSheetModel())
          .GetObjectProperties(this, nullptr, getShapeOptions, objectPath, objectIndex - 1);
  // The anchors are adjusted in place through a reference, which needs an actual object; a null
  // result goes back to the caller unchanged.
  if (props != nullptr) IncShapeAnchors(*props);
  return props;
}

// A shape id is no position in the object list, so it gets neither a range check nor the shift by
// one that GetObjectProperties applies. An id that yields no properties comes back as null.
std::shared_ptr<IShapeProperties> TXlsFile::GetObjectPropertiesByShapeId(std::int64_t shapeId,
                                                                         bool getShapeOptions) {
  CheckActiveSheet();
  std::shared_ptr<IShapeProperties> props =
      PropsDrawingOf(ActiveSheetModel()).GetObjectPropertiesByShapeId(this, shapeId, getShapeOptions);
  if (props != nullptr) IncShapeAnchors(*props);
  return props;
}

// The three overloads share one drawing call, and the number after the null pointer goes with the
// kind of text: 0 for a plain string, 1 for a TRichString, 2 for a TDrawingRichString. The plain
// string travels wrapped in the drawing's rich text argument, and the TRichString argument stays
// empty.
void TXlsFile::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                             const std::u16string& text) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  PropsDrawingOf(ActiveSheetModel())
      .SetObjectText(objectIndex - 1, objectPath, nullptr, 0, TDrawingRichString::Create(text), TRichString(),
                     nullptr, this);
}

void TXlsFile::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                             const TRichString& text) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  // With kind 1 the text sits in the TRichString argument and the drawing text is null; number and
  // argument have to change together.
  PropsDrawingOf(ActiveSheetModel())
      .SetObjectText(objectIndex - 1, objectPath, nullptr, 1, TDrawingRichString::Null(), text, nullptr,
                     this);
}

void TXlsFile::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                             const TDrawingRichString& text) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  PropsDrawingOf(ActiveSheetModel())
      .SetObjectText(objectIndex - 1, objectPath, nullptr, 2, text, TRichString(), nullptr, this);
}

// Takes hyperlink values only, wrapped in the drawing's own hyperlink type. The object number is
// checked here, but propertyId goes to the drawing unchecked.
void TXlsFile::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath,
                                 std::int32_t propertyId, const THyperLink& value) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  PropsDrawingOf(ActiveSheetModel())
      .SetObjectProperty(objectIndex - 1, objectPath, propertyId, TDrawingHyperlink(value));
}

// The range is 1-based and inclusive, and each bound drops by one for the drawing: rows 2 to 5
// become 1 to 4. The caller owns the list, and it is not cleared here before the call.
void TXlsFile::GetObjectsInRange(const TXlsCellRange& range, TExcelObjectList& objects) {
  CheckActiveSheet();
  // Fixed objects count too: nothing is copied, the list only reports what lies inside.
  PropsDrawingOf(ActiveSheetModel())
      .GetObjectsInRange(true, range.Top - 1, range.Bottom - 1, range.Left - 1, range.Right - 1, nullptr,
                         &objects);
}

}  // namespace tabulon
