// TXlsFile: pictures and drawing objects of the active sheet, and the sheet background.
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/records/bg_pic_record.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Works on the pictures and drawing objects of the active sheet by checking the caller's index and
// passing the call to the drawing of that sheet; a sheet without a drawing raises an error there.
// Images and objects are numbered separately, both from 1 here and from 0 in the drawing, so
// indexes go down by one on the way in and up by one on the way out. Dec and Inc do the same
// conversion for anchors. The sheet background is kept on the sheet itself, apart from the
// drawing.
TDrawing& ObjectsOf(TSheet& sheet) {
  if (sheet.ObjectDrawing == nullptr) throw ETabulonException(u"This sheet cannot hold drawing objects.");
  return *sheet.ObjectDrawing;
}

// Accepts a link only when it is a block of cells that fits on the sheet, with its corners in
// order. A link from row 5 to row 3 fails because 5 <= 3 does not hold, and a row or column of 0
// fails too.
bool SoundLink(const TCellAddressRange& link) {
  if (link.IsNull()) return false;
  const TCellAddress& a = link.TopLeft();
  const TCellAddress& b = link.BottomRight();
  return a.Row > 0 && a.Col > 0 && a.Row <= b.Row && a.Col <= b.Col && b.Row <= TTbnConsts::MaxRowCount() &&
         b.Col <= TTbnConsts::MaxColCount();
}

}  // namespace

void TXlsFile::CheckRangeObjPath(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                                 const std::u16string& path, TbnParam param) {
  // A path starting with a backslash, @ or | lifts the check on the index. With any other path, an
  // empty one included, the index must lie in the range.
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'@' || path[0] == u'|')) return;
  CheckRange(value, minValue, maxValue, param);
}

// ---- images

void TXlsFile::GetImage(std::int32_t imageIndex, const std::u16string& objectPath, TXlsImgType& imageType,
                        rtl::TStream& stream, bool usesObjectIndex) {
  CheckActiveSheet();
  if (usesObjectIndex)
    CheckRangeObjPath(imageIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ImageIndex);
  else
    CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  TDrawing& drawing = ObjectsOf(ActiveSheetModel());
  const TCellAddressRange link = drawing.GetImageLink(imageIndex - 1, objectPath, usesObjectIndex, this);
  // A link that is null or out of bounds is passed over, and the stored picture is used.
  if (SoundLink(link)) {
    // The anchor is looked up by object index, so an image index is translated first. The path
    // belongs to an object index and is left empty otherwise.
    const std::int32_t objectIndex =
        usesObjectIndex ? imageIndex - 1 : drawing.ImageIndexToObjectIndex(imageIndex - 1);
    // Inc brings the anchor to the counting from 1 that the link uses, so the two can be compared.
    const TClientAnchor anchor =
        drawing.GetObjectAnchor(objectIndex, usesObjectIndex ? objectPath : u"").Inc();
    const TCellAddress& a = link.TopLeft();
    const TCellAddress& b = link.BottomRight();
    // Two blocks overlap when each starts no later than the other ends, in rows and in columns. A
    // link over rows 1 to 3 and an anchor over rows 3 to 8 share row 3, since 1 <= 8 and 3 >= 3.
    const bool overlaps =
        a.Row <= anchor.Row2 && b.Row >= anchor.Row1 && a.Col <= anchor.Col2 && b.Col >= anchor.Col1;
    // The linked cells are drawn as the picture: that needs a render engine.
    if (!overlaps) {
      RenderFactory();
      throw ETabulonException(u"Drawing linked cells as a picture is not supported yet.");
    }
  }
  // Reached without a usable link, or when the linked cells lie partly under the picture itself;
  // the stored picture is then written to the stream.
  drawing.GetDrawingFromStream(imageIndex - 1, objectPath, usesObjectIndex, &stream, imageType);
}

void TXlsFile::SetImage(std::int32_t imageIndex, std::span<const std::uint8_t> data, TXlsImgType imageType,
                        bool usesObjectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  // By image index the bound is the image count: a higher index would reach past the picture list.
  if (usesObjectIndex)
    CheckRangeObjPath(imageIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ImageIndex);
  else
    CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  ObjectsOf(ActiveSheetModel()).AssignDrawing(imageIndex - 1, data, objectPath, usesObjectIndex, imageType);
}

void TXlsFile::SetImageProperties(std::int32_t imageIndex, const TImageProperties* props) {
  CheckActiveSheet();
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  // Null properties change nothing, but the index has been checked by then.
  if (props == nullptr) return;
  // The conversion gives a separate object, so the caller's properties keep their own counting.
  const std::unique_ptr<TImageProperties> local = props->Dec();
  TSheet& sheet = ActiveSheetModel();
  // Properties without an anchor pass on the one TClientAnchor::Create gives.
  ObjectsOf(sheet).SetImageProperties(imageIndex - 1, local->Anchor.value_or(TClientAnchor::Create()),
                                      local->ShapeName, local->AltText, &sheet);
}

std::u16string TXlsFile::GetImageName(std::int32_t imageIndex) {
  CheckActiveSheet();
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  return ObjectsOf(ActiveSheetModel()).DrawingName(imageIndex - 1);
}

void TXlsFile::AddImage(std::span<const std::uint8_t> data, TXlsImgType imageType,
                        const TImageProperties& props) {
  CheckActiveSheet();
  const std::unique_ptr<TImageProperties> local = props.Dec();
  // The orientation is asked of the data itself, whatever imageType says, and goes to the drawing
  // along with the picture.
  const TJpegOrientation orientation = TImageUtils::GetJPEGOrientation(data);
  TSheet& sheet = ActiveSheetModel();
  ObjectsOf(sheet).AddImage(this, data, imageType, local.get(), local->ShapeName, &sheet, activeSheet_,
                            nullptr, false, orientation);
}

void TXlsFile::DeleteImage(std::int32_t imageIndex) {
  CheckActiveSheet();
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  ObjectsOf(ActiveSheetModel()).DeleteImage(imageIndex - 1);
}

void TXlsFile::ClearImage(std::int32_t imageIndex) {
  CheckActiveSheet();
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  ObjectsOf(ActiveSheetModel()).ClearImage(imageIndex - 1);
}

std::int32_t TXlsFile::ImageIndexToObjectIndex(std::int32_t imageIndex) {
  CheckActiveSheet();
  CheckRange(imageIndex, 1, Get_ImageCount(), TbnParam::ImageIndex);
  return ObjectsOf(ActiveSheetModel()).ImageIndexToObjectIndex(imageIndex - 1) + 1;
}

std::int32_t TXlsFile::ObjectIndexToImageIndex(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  return ObjectsOf(ActiveSheetModel()).ObjectIndexToImageIndex(objectIndex - 1) + 1;
}

void TXlsFile::SetSheetBackground(std::span<const std::uint8_t> data) {
  CheckActiveSheet();
  TSheet& sheet = ActiveSheetModel();
  // Empty data removes the background.
  if (data.empty()) {
    sheet.Set_BgPic(nullptr);
    return;
  }
  // The image type is worked out from the bytes, and the bytes are copied, so the caller may
  // release its buffer after the call.
  sheet.Set_BgPic(std::make_unique<TBgPicRecord>(TImageUtils::GetImageType(data),
                                                 std::vector<std::uint8_t>(data.begin(), data.end())));
}

void TXlsFile::GetSheetBackground(TXlsImgType& imageType, std::vector<std::uint8_t>& data) {
  CheckActiveSheet();
  // The cast gives null both for a sheet without a background and for a record of another type.
  // The caller then gets Unknown and empty data, not an error.
  const auto* background = dynamic_cast<const TBgPicRecord*>(ActiveSheetModel().BgPic.get());
  if (background == nullptr) {
    imageType = TXlsImgType::Unknown;
    data.clear();
    return;
  }
  background->GetXlsxData(imageType, data);
}

// ---- objects

std::u16string TXlsFile::GetObjectName(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  return ObjectsOf(ActiveSheetModel()).ObjectName(objectIndex - 1);
}

std::int64_t TXlsFile::GetObjectShapeId(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  return ObjectsOf(ActiveSheetModel()).ShapeId(objectIndex - 1);
}

std::u16string TXlsFile::FindObjectPath(const std::u16string& objectName) {
  CheckActiveSheet();
  return ObjectsOf(ActiveSheetModel()).FindPath(objectName);
}

std::int32_t TXlsFile::FindObjectByShapeId(std::int64_t shapeId) {
  CheckActiveSheet();
  // Should the drawing answer -1, the caller gets 0, which is no valid object index.
  return ObjectsOf(ActiveSheetModel()).FindShapeIdIndex(shapeId) + 1;
}

TClientAnchor TXlsFile::GetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  // The path gives no exemption here.
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  return ObjectsOf(ActiveSheetModel()).GetObjectAnchor(objectIndex - 1, objectPath).Inc();
}

void TXlsFile::SetObjectAnchor(std::int32_t objectIndex, const std::u16string& objectPath,
                               const TClientAnchor& anchor) {
  CheckActiveSheet();
  // Unlike in GetObjectAnchor, a path with one of the special first characters lifts the index
  // check here.
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  TSheet& sheet = ActiveSheetModel();
  ObjectsOf(sheet).SetObjectAnchor(objectIndex - 1, objectPath, anchor.Dec(), &sheet);
}

void TXlsFile::SetObjectName(std::int32_t objectIndex, const std::u16string& objectPath,
                             const std::u16string& name) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SetObjectName(objectIndex - 1, objectPath, name);
}

// Only the low 32 bits of the value are kept and passed on as a signed number: 4278190080, which
// is 0xFF000000, arrives as -16777216 with the same bits.
void TXlsFile::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath,
                                 std::int32_t propertyId, std::int64_t value) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  // Shape properties hold 32 bits; colours and flags above 2^31 arrive as 64-bit values.
  ObjectsOf(ActiveSheetModel())
      .SetObjectProperty(objectIndex - 1, objectPath, propertyId,
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

void TXlsFile::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath,
                                 std::int32_t propertyId, double value) {
  // Turns the value into fixed point with 16 bits for the fraction: 1.5 becomes 65536 + 32768 =
  // 98304. Rounding down keeps the fraction positive for negative values: -1.25 splits into -2 and
  // 0.75, giving -131072 + 49152 = -81920.
  const double whole = std::floor(value);
  const auto fixed =
      static_cast<std::int64_t>(whole) * 65536 + static_cast<std::int64_t>((value - whole) * 65536);
  // The 64-bit type of fixed selects the integer overload, which makes the checks; passing a
  // double here would call this method again without end.
  SetObjectProperty(objectIndex, objectPath, propertyId, fixed);
}

void TXlsFile::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath,
                                 std::int32_t propertyId, std::int32_t position, bool value) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SetObjectProperty(objectIndex - 1, objectPath, propertyId, position, value);
}

void TXlsFile::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath,
                                 std::int32_t propertyId, const std::u16string& value) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SetObjectProperty(objectIndex - 1, objectPath, propertyId, value);
}

std::int32_t TXlsFile::AddAutoShape(const std::shared_ptr<IShapeProperties>& shapeProperties) {
  CheckActiveSheet();
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t kind = sheet.Get_SheetType();
  // Sheets of other kinds take no shapes, and -1 tells the caller that nothing was added.
  if (kind != kWorksheetKind && kind != kChartSheetKind) return -1;
  sheet.AddAutoShape(this, activeSheet_, shapeProperties);
  // The count serves as the index of the new shape, which relies on the shape being last in the
  // list.
  return Get_ObjectCount();
}

void TXlsFile::DeleteObject(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  // The index check is lifted by the same special paths as in the setters above.
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).DeleteObject(objectIndex - 1, objectPath);
}

// This method and the three below change the stacking order. They take no path, so the index is
// checked in each of them.
void TXlsFile::SendToBack(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SendToBack(objectIndex - 1);
}

void TXlsFile::BringToFront(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).BringToFront(objectIndex - 1);
}

void TXlsFile::SendForward(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SendForward(objectIndex - 1);
}

void TXlsFile::SendBack(std::int32_t objectIndex) {
  CheckActiveSheet();
  CheckRange(objectIndex, 1, Get_ObjectCount(), TbnParam::ObjectIndex);
  ObjectsOf(ActiveSheetModel()).SendBack(objectIndex - 1);
}

}  // namespace tabulon
