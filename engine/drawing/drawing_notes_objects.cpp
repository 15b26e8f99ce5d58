// TDrawingNoteShapes: form controls read from a legacy drawing part become controls of the sheet
// drawing, so that they are saved from the model in either format.
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// Legacy objects read from a package become objects of the sheet drawing here, and the header
// drawing's pictures are described for the legacy writers. CanAddObject and AddObject sort an
// object with the same predicates, so the two must change together when a kind is added. Form
// controls and camera pictures pass through ControlProperties, which maps the flat legacy record
// to the drawing's property set, while ActiveX controls and OLE objects go to the drawing as they
// came. HeaderPictures works apart from this and only reads, using DescribePicture for the image
// data.
bool HasCaption(TLegacyObjectType type) {
  return type == TLegacyObjectType::Button || type == TLegacyObjectType::CheckBox ||
         type == TLegacyObjectType::OptionButton || type == TLegacyObjectType::Label ||
         type == TLegacyObjectType::GroupBox;
}

// List boxes and drop-downs count here as well, so ControlProperties gives them the range and page
// values of a scroll bar on top of their list properties.
bool HasSpin(TLegacyObjectType type) {
  return type == TLegacyObjectType::Spinner || type == TLegacyObjectType::ScrollBar ||
         type == TLegacyObjectType::ListBox || type == TLegacyObjectType::DropDown;
}

bool IsList(TLegacyObjectType type) {
  return type == TLegacyObjectType::ListBox || type == TLegacyObjectType::DropDown;
}

// Used for form controls directly and as the base of CameraProperties, so a field set here reaches
// both.
TObjectPropertiesPtr ControlProperties(const TLegacyObject& o) {
  auto props = std::make_shared<TObjectProperties>();
  props->ShapeOptions = TShapeProperties_Create();
  props->ShapeOptions->SetObjectType(static_cast<TObjectType>(o.ObjectType));
  // Legacy anchors are 1-based where the drawing adds them.
  props->Anchor = o.Anchor.Inc();
  props->ShapeName = o.Name;
  props->AltText = o.AltText;
  props->Lock = o.Locked;
  props->Print = o.Printable;
  props->Disabled = o.Disabled;
  props->DefaultSize = o.DefaultSize;
  props->AutoFill = o.AutoFill;
  props->AutoLine = o.AutoLine;
  props->AutoPic = o.AutoPict;
  // The legacy record stores visibility and the drawing stores hiding, hence the negation.
  props->Hidden = !o.Visible;
  props->Macro = o.Macro;
  props->LinkedCell = o.LinkedCell;
  props->ControlValue = o.Checked;
  // The legacy alignment and rotation are turned into text-object codes, the form in which
  // TDrawing::GetAlign later reads the horizontal one (2 is centered, 3 is right).
  props->TextProperties = std::make_unique<TObjectTextProperties>(
      o.LockText, LegacyTextCodes::HAlign(o.TextHAlign), LegacyTextCodes::VAlign(o.TextVAlign),
      LegacyTextCodes::Rotation(o.TextRotation));
  if (HasSpin(o.ObjectType)) {
    props->SpinProperties = TSpinProperties::Create(o.Min, o.Max, o.Inc, o.Dx, o.Page, o.Horizontal);
    // Create takes the range, the steps and the direction but not the current position, which is
    // set afterwards.
    props->SpinProperties.Value = o.Value;
  }
  // The combo properties are filled through a reference into props, so nothing has to be stored
  // back.
  if (IsList(o.ObjectType)) {
    TComboBoxProperties& combo = props->EnsureComboBoxProperties();
    combo.LinkedText = o.InputRange;
    combo.Selection = o.Selected;
    combo.DropLines = o.DropLines;
    combo.SelectionType = o.SelectionType;
    combo.SelectedFlags = SelectedFlagsOf(o.SelectedItems);
  }
  return props;
}

// An ActiveX control a package gave with its parts, which the drawing builds.
bool IsPackageActiveX(const TLegacyObject& o) {
  return o.ActiveXWithData && o.RelatedParts != nullptr && !o.OleObject && !o.Camera && !o.Dde;
}

// An OLE object a package gave with its embedded parts, or linked by its link text or by DDE.
bool IsPackageOle(const TLegacyObject& o) { return IsPackageOleObject(o) && !o.Camera; }

// A linked picture of cells: its source range is the link, its picture the one last drawn.
bool IsPackageCamera(const TLegacyObject& o) {
  // A picture with bytes is required because CameraProperties dereferences it without a test of
  // its own.
  return o.ObjectType == TLegacyObjectType::Picture && o.Camera && !o.ActiveXWithData &&
         !o.LinkedCell.empty() && o.Picture.has_value() && !o.Picture->Data.empty();
}

// Precondition: o.Picture holds a value, which IsPackageCamera has established.
TObjectPropertiesPtr CameraProperties(const TLegacyObject& o) {
  TObjectPropertiesPtr props = ControlProperties(o);
  props->Camera = true;
  const TLegacyPicture& picture = *o.Picture;
  // The picture's crop goes in as the fill's source rectangle, which the picture road turns back
  // into the stored 16.16 crop.
  TDrawingRelativeRectNullable crop;
  // Crops are 16.16 fractions of the picture: a stored 16384 becomes 16384 / 65536 = 0.25, a
  // quarter cut from that side. With four zeros the rectangle stays null, meaning no crop.
  if (picture.CropLeft != 0 || picture.CropTop != 0 || picture.CropRight != 0 || picture.CropBottom != 0)
    crop = TDrawingRelativeRect::Create(picture.CropLeft / 65536.0, picture.CropTop / 65536.0,
                                        picture.CropRight / 65536.0, picture.CropBottom / 65536.0);
  props->BlipFill = TBlipFill_Create(
      0, false, TBlip_Create(TBlipCompression::None, picture.Data, picture.Title, picture.ContentType), crop,
      nullptr);
  return props;
}

// Whether each text is empty or a formula of the sheet.
bool FormulasParse(TExcelFile* workbook, std::int32_t sheetIndex,
                   std::initializer_list<const std::u16string*> texts) {
  // The tokens are thrown away; only whether parsing raises counts. The first text that fails ends
  // the check, and exceptions other than the engine's own pass through to the caller.
  try {
    for (const std::u16string* text : texts) TDrawing::GetFmlaTokens(workbook, sheetIndex, *text);
  } catch (const ETabulonException&) {
    return false;
  }
  return true;
}

}  // namespace

bool TDrawingNoteShapes::CanAddObject(const TLegacyObject& o) const {
  if (!o.HasAnchor) return false;
  // The camera test comes before the form control test, which refuses an object with the Camera
  // flag.
  if (IsPackageCamera(o)) return FormulasParse(workbook_, sheetIndex_, {&o.LinkedCell, &o.Macro});
  if (IsPackageActiveX(o) || IsPackageOle(o))
    return FormulasParse(workbook_, sheetIndex_, {&o.LinkedCell, &o.InputRange});
  if (!IsFormControlType(o.ObjectType) || o.OleObject || o.ActiveXWithData || o.Camera || o.Dde) return false;
  // Gives the list below an address to point at when a kind does not use a text, so that a stray
  // link on a button or an input range on a check box does not get the object refused.
  static const std::u16string kNone;
  const bool linked =
      o.ObjectType != TLegacyObjectType::Button && o.ObjectType != TLegacyObjectType::GroupBox;
  return FormulasParse(
      workbook_, sheetIndex_,
      {linked ? &o.LinkedCell : &kNone, IsList(o.ObjectType) ? &o.InputRange : &kNone, &o.Macro});
}

// The package kinds are tried first and return at once; what is left must be a plain form control.
// The anchor is not tested here, only in CanAddObject.
void TDrawingNoteShapes::AddObject(const TLegacyObject& object) {
  if (IsPackageActiveX(object)) {
    drawing_.AddActiveX(workbook_, sheetIndex_, &sheet_, object);
    return;
  }
  if (IsPackageOle(object)) {
    drawing_.AddOleObject(workbook_, sheetIndex_, &sheet_, object);
    return;
  }
  if (IsPackageCamera(object)) {
    TObjectPropertiesPtr props = CameraProperties(object);
    drawing_.AddLegacyObject(workbook_, nullptr, sheetIndex_, &sheet_, *props, nullptr);
    return;
  }
  // Package objects that lack something end up here too: a camera picture with empty data fails
  // IsPackageCamera and still carries its Camera flag, so it raises.
  if (!IsFormControlType(object.ObjectType) || object.OleObject || object.ActiveXWithData || object.Camera ||
      object.Dde)
    throw ETabulonException(
        u"Adding an ActiveX control or OLE object without its data, or a camera picture without its source "
        u"or picture, is not supported yet.");
  TObjectPropertiesPtr props = ControlProperties(object);
  const std::int32_t index =
      drawing_.AddLegacyObject(workbook_, nullptr, sheetIndex_, &sheet_, *props, nullptr);
  // A negative index names no object, so there is no shape to give a caption to.
  if (index < 0) return;
  // The index leads to the client data record, and the shape container that SetObjectText needs is
  // that record's parent.
  TEscherClientDataRecord* data = drawing_.GetDwg(index);
  auto* shape = data == nullptr ? nullptr : dynamic_cast<TEscherContainerRecord*>(data->Parent);
  if (shape == nullptr) return;
  // The caption keeps its runs' fonts, which the properties' plain text would lose.
  if (HasCaption(object.ObjectType) && !object.Text.IsEmpty())
    drawing_.SetObjectText(shape, object.Text, props->TextProperties.get(), workbook_);
}

// The crop is copied in its stored units, unlike in CameraProperties, which divides it. With a
// storeOffset of 5, a picture at store position 2 is reported at 7.
TLegacyPicture TDrawingNoteShapes::DescribePicture(const TEscherOPTRecord& opt, std::int32_t storeOffset) {
  TLegacyPicture picture;
  picture.BlipPosition = opt.BStorePos() + storeOffset;
  rtl::TMemoryStream data;
  TXlsImgType type = TXlsImgType::Unknown;
  // Fills both the stream and type; the content type below is derived from the latter, so this
  // call has to come first.
  opt.GetImageFromStream(&data, type);
  picture.Data.assign(data.Bytes().begin(), data.Bytes().end());
  picture.ContentType = GetContentType(type);
  picture.Title = opt.Get_FileName();
  const TCropArea crop = opt.Get_CropArea();
  picture.CropTop = crop.CropFromTop;
  picture.CropBottom = crop.CropFromBottom;
  picture.CropLeft = crop.CropFromLeft;
  picture.CropRight = crop.CropFromRight;
  picture.Brightness = opt.Get_Brightness();
  picture.Contrast = opt.Get_Contrast();
  picture.Gamma = opt.Get_Gamma();
  // A negative value means no transparent color, and the field then stays unset.
  if (const std::int64_t key = opt.Get_TransparentColor(); key >= 0)
    picture.TransparentColor = static_cast<std::uint32_t>(key);
  picture.Grayscale = opt.Get_Grayscale();
  picture.BiLevel = opt.Get_BiLevel();
  return picture;
}

std::vector<TLegacyHeaderPicture> TDrawingNoteShapes::HeaderPictures() const {
  std::vector<TLegacyHeaderPicture> pictures;
  TDrawing* headers = sheet_.HeaderDrawing.get();
  if (headers == nullptr || !headers->HasRoot()) return pictures;
  const TEscherBStoreRecord* sheetStore = sheet_.Globals != nullptr && sheet_.Globals->DrawingGroup != nullptr
                                              ? sheet_.Globals->DrawingGroup->Get_BStore()
                                              : nullptr;
  // Without a store for the workbook's object pictures the offset is 0 and header pictures keep
  // their own positions.
  const std::int32_t offset = sheetStore != nullptr ? sheetStore->Get_Count() : 0;
  for (std::int32_t i = 0; i < headers->ImageCount(); ++i) {
    const TEscherOPTRecord* opt = headers->GetBlip(i);
    // A blip without a positive store position has no stored picture and is left out, so an index
    // in the result can be lower than i.
    if (opt == nullptr || opt->BStorePos() <= 0) continue;
    TLegacyHeaderPicture p;
    p.Name = opt->Get_ShapeName();
    // The shape id keeps its default when the table's parent is not a shape container or has no
    // shape record.
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(opt->Parent);
        shape != nullptr && shape->SP != nullptr)
      p.ShapeId = static_cast<std::int32_t>(shape->SP->Get_ShapeId());
    const THeaderOrFooterAnchor size = opt->GetHeaderAnchor();
    p.Width = static_cast<double>(size.Width);
    p.Height = static_cast<double>(size.Height);
    p.PreferRelative = opt->Get_PreferRelativeSize();
    p.LockAspectRatio = opt->Get_LockAspectRatio();
    p.Picture = DescribePicture(*opt, offset);
    pictures.push_back(std::move(p));
  }
  return pictures;
}

}  // namespace tabulon
