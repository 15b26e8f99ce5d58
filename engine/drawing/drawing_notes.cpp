/*
 * Keeps the comment boxes of one sheet's drawing and describes its form controls as plain
 * TLegacyObject values. Box calls go through BoxShape, which turns an object id into a shape or
 * null, so an id whose box is gone is harmless. Alongside the records, places_ notes for a box its
 * cell and where its anchor stood at that moment; CurrentCell works out from the anchor's later
 * movement which cell the box belongs to now. Code that adds a box or changes its anchor therefore
 * has to call RememberPlace afterwards. Describe does the reading for both NoteBox and Objects.
 */
#include "engine/drawing/drawing_notes.h"

#include <algorithm>
#include <memory>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/ui_color.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

namespace {

// Property ids of the shape's property table.
constexpr std::int32_t kFillColorProp = 0x0181;
constexpr std::int32_t kLineColorProp = 0x01C0;
// Colour values with this flag name a palette entry or (64 and above) a system colour.
constexpr std::uint32_t kPaletteColorFlag = 0x08000000;

TEscherOPTRecord* OptOfShape(const TEscherSpContainerRecord& shape) {
  return dynamic_cast<TEscherOPTRecord*>(shape.Opt);
}

TEscherImageAnchorRecord* AnchorOfShape(const TEscherSpContainerRecord& shape) {
  return dynamic_cast<TEscherImageAnchorRecord*>(shape.ClientAnchor);
}

// Looks at the shape's direct children and takes the first text box; null means the shape has
// none.
TEscherClientTextBoxRecord* TextBoxOfShape(const TEscherSpContainerRecord& shape) {
  for (std::int32_t i = 0; i < shape.ContainedRecords.Count(); ++i)
    if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape.ContainedRecords[i])) return box;
  return nullptr;
}

// The system colours a legacy drawing names, by their binary-format index.
const char16_t* SystemColorName(std::int32_t index) {
  switch (index) {
    case 64:
      return u"windowText";
    case 65:
      return u"window";
    case 66:
      return u"windowFrame";
    case 67:
      return u"buttonFace";
    case 68:
      return u"buttonText";
    case 69:
      return u"buttonHighlight";
    case 70:
      return u"buttonShadow";
    case 71:
      return u"highlight";
    case 73:
      return u"scrollbar";
    case 80:
      return u"infoBackground";
    // An index without a name here is tried as a palette entry by ColorFromProperty, and failing
    // that the colour counts as not set.
    default:
      return nullptr;
  }
}

// Gives an unset colour when the property is missing. A value with the palette flag is tried first
// as a system colour, then as a palette entry: 0x08000040 has index 64 and gives windowText, while
// 0x0800000A has index 10 and gives palette entry 2. Without the flag the low three bytes are the
// colour itself, with red lowest.
TLegacyColor ColorFromProperty(const TEscherOPTRecord& opt, std::int32_t id,
                               const TWorkbookGlobals* globals) {
  TLegacyColor color;
  if (!opt.ContainsProperty(id)) return color;
  const std::uint32_t value = opt.GetUInt(id, 0);
  color.IsSet = true;
  if ((value & kPaletteColorFlag) != 0) {
    const auto index = static_cast<std::int32_t>(value & 0xFFFF);
    if (const char16_t* name = SystemColorName(index)) {
      color.IsSystem = true;
      color.SystemName = name;
      color.SystemIndex = index;
      return color;
    }
    // Palette entries start at 8 in drawing colours.
    if (globals != nullptr && index >= 8 && index < 64) {
      const TUIColor rgb = globals->GetRgbColorPalette(index - 8);
      color.Rgb =
          (static_cast<std::uint32_t>(rgb.R()) << 16) | (static_cast<std::uint32_t>(rgb.G()) << 8) | rgb.B();
      return color;
    }
    // Reached for an index below 8, one of 64 and above that has no name, or a palette index
    // without a workbook to look it up in. IsSet is taken back so that callers don't read the
    // default Rgb as a real colour.
    color.IsSet = false;
    return color;
  }
  // The table keeps blue in the high byte.
  color.Rgb = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
  return color;
}

void ColorToProperty(TEscherOPTRecord& opt, std::int32_t id, const TLegacyColor& color) {
  // An unset colour leaves the property as it is, so the value the table was created with stays in
  // force.
  if (!color.IsSet) return;
  std::uint32_t value = 0;
  if (color.IsSystem) {
    if (color.SystemIndex <= 0) return;
    value = kPaletteColorFlag | static_cast<std::uint32_t>(color.SystemIndex);
  } else {
    // Swaps red and blue, the reverse of ColorFromProperty: 0xFF8000 is stored as 0x000080FF.
    value = ((color.Rgb & 0xFF) << 16) | (color.Rgb & 0xFF00) | ((color.Rgb >> 16) & 0xFF);
  }
  opt.SetUIntProperty(id, value, std::nullopt);
}

// Objects and HoldsOnlyLegacyObjects share this list and both also ask LegacyMustBeSaved, so a
// type added here changes what is described and what counts as legacy at the same time.
bool IsLegacyControlType(std::int32_t type) {
  switch (type) {
    case 7:
    case 8:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      return true;
    default:
      return false;
  }
}

// Shapes in drawing order, group members in place of their groups.
void CollectShapes(TEscherRecord* record, std::vector<TEscherSpContainerRecord*>& shapes) {
  if (record == nullptr || !record->IsContainer()) return;
  if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(record)) {
    shapes.push_back(shape);
    // A shape is not searched further; its own children are properties, anchor and text, not more
    // shapes.
    return;
  }
  // The IsContainer test above is what makes this unchecked cast valid.
  auto* container = static_cast<TEscherContainerRecord*>(record);
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i)
    CollectShapes(container->ContainedRecords[i], shapes);
}

}  // namespace

TDrawingNoteShapes::TDrawingNoteShapes(TDrawing& drawing, TSheet& sheet) : drawing_(drawing), sheet_(sheet) {}

TEscherSpContainerRecord* TDrawingNoteShapes::BoxShape(std::int32_t objId) const {
  if (objId <= 0 || !drawing_.HasRoot()) return nullptr;
  TEscherClientDataRecord* data = drawing_.FindObjId(objId);
  // Object ids are shared with other kinds of object, so the type is tested before the parent is
  // taken for a comment box.
  if (data == nullptr || data->ObjectType() != kObjTypeComment) return nullptr;
  return dynamic_cast<TEscherSpContainerRecord*>(data->Parent);
}

// Stores the cell together with the anchor's present corner, replacing an earlier entry for the
// id. A box that is missing or has no anchor leaves the map unchanged.
void TDrawingNoteShapes::RememberPlace(std::int32_t objId, std::int32_t row, std::int32_t col) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherImageAnchorRecord* anchor = shape == nullptr ? nullptr : AnchorOfShape(*shape);
  if (anchor == nullptr) return;
  places_[objId] = TBoxPlace{row, col, anchor->Row1, anchor->Col1};
}

bool TDrawingNoteShapes::CurrentCell(std::int32_t objId, std::int32_t& row, std::int32_t& col) const {
  const auto found = places_.find(objId);
  if (found == places_.end()) return false;
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherImageAnchorRecord* anchor = shape == nullptr ? nullptr : AnchorOfShape(*shape);
  if (anchor == nullptr) return false;
  // The cell is taken to have moved as far as the anchor did. A box noted for row 4 with its
  // anchor at row 3 belongs to row 9 once the anchor stands at row 8: 4 + 8 - 3.
  row = found->second.Row + anchor->Row1 - found->second.AnchorRow;
  col = found->second.Col + anchor->Col1 - found->second.AnchorCol;
  return true;
}

std::int32_t TDrawingNoteShapes::AddNoteBox(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                                            const TRichString& text) {
  TClientAnchor anchor;
  if (layout.HasAnchor) {
    anchor = layout.Anchor;
  } else {
    // Rows and columns count from 0 in this class. The standard box is asked for with both raised
    // by one, and Dec() brings the resulting anchor back down.
    RowColSize sizes(100, 1.0, 1.0, sheet_);
    const TXlsCellRange cell = TXlsCellRange::Create(row + 1, col + 1, row + 1, col + 1);
    const TCommentPropertiesPtr standard = TCommentProperties::CreateStandard(row + 1, col + 1, cell, sizes);
    anchor = standard->Anchor.value_or(TClientAnchor()).Dec();
    // A box that would start above the first row is pushed down whole, keeping its height in rows:
    // rows -1 to 3 become 0 to 4.
    if (anchor.Row1 < 0) {
      anchor.Row2 -= anchor.Row1;
      anchor.Row1 = 0;
    }
  }
  if (layout.Properties != nullptr) {
    // The drawing takes the properties' fields as it builds the box: it gets a copy of its own.
    const TCommentPropertiesPtr props = layout.Properties->CloneComment();
    // The anchor and visibility worked out from the layout override what the properties carry.
    props->Anchor = anchor;
    props->Hidden = !layout.Visible;
    TExcelFile* workbook = layout.Workbook != nullptr ? layout.Workbook : workbook_;
    const std::int32_t objId = drawing_.AddNewComment(workbook, props.get(), &sheet_, true)->Get_ObjId();
    // The text is set once the box exists, and the shape is looked up again by id because
    // AddNewComment gives back client data, not the shape.
    if (TEscherSpContainerRecord* shape = BoxShape(objId))
      if (TEscherClientTextBoxRecord* box = TextBoxOfShape(*shape)) box->SetValue(text, workbook);
    RememberPlace(objId, row, col);
    return objId;
  }
  std::unique_ptr<TEscherSpContainerRecord> container = drawing_.CreateSPContainer(nullptr);
  // The raw pointer is kept because container is moved into the drawing below, while the text box
  // still has to be added to the shape after that.
  TEscherSpContainerRecord* shape = container.get();
  auto opt = TEscherOPTRecord::CreateFromDataNote(&drawing_.Group().GroupCache(), &drawing_.Cache(), shape);
  opt->Set_Visible(layout.Visible);
  const TLegacyObject* look = layout.Look;
  // Without a look the table keeps the values CreateFromDataNote gave it, and the flags further
  // down are passed as null.
  if (look != nullptr) {
    ColorToProperty(*opt, kFillColorProp, look->FillColor);
    ColorToProperty(*opt, kLineColorProp, look->LineColor);
  }
  std::int32_t counter = drawing_.Cache().MaxObjId;
  TImageProperties flags;
  if (look != nullptr) {
    flags.Lock = look->Locked;
    flags.Print = look->Printable;
    flags.Disabled = look->Disabled;
    flags.DefaultSize = look->DefaultSize;
    flags.AutoFill = look->AutoFill;
    flags.AutoLine = look->AutoLine;
  }
  TEscherClientDataRecord* data =
      drawing_.AddNewObject(std::move(container), 202, anchor, &sheet_, std::move(opt),
                            TMsObj::CreateEmptyNote(counter, look != nullptr ? &flags : nullptr, true));
  // The id is read back from the object that was added, not taken from counter.
  const std::int32_t objId = data->Get_ObjId();
  // A note's box always has its text box, also for an empty text.
  auto box =
      std::make_unique<TEscherClientTextBoxRecord>(&drawing_.Group().GroupCache(), &drawing_.Cache(), shape);
  auto txo = std::make_unique<TTXO>();
  txo->SetText(text, workbook_);
  box->AssignClientData(std::move(txo), false);
  if (look != nullptr) {
    box->Set_HAlign(LegacyTextCodes::HAlign(look->TextHAlign));
    box->Set_VAlign(LegacyTextCodes::VAlign(look->TextVAlign));
    box->Set_TextRotation(LegacyTextCodes::Rotation(look->TextRotation));
    box->Set_LockText(look->LockText);
  }
  // The box is added complete, after its text and alignment are set, and from here the shape owns
  // it.
  shape->ContainedRecords.Add(std::move(box));
  RememberPlace(objId, row, col);
  return objId;
}

bool TDrawingNoteShapes::HasBox(std::int32_t objId) const { return BoxShape(objId) != nullptr; }

void TDrawingNoteShapes::RemoveBox(std::int32_t objId) {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  // The place is erased before the shape is tested, so an id whose box has already gone leaves no
  // old entry behind for a later box with the same id.
  places_.erase(objId);
  if (shape == nullptr || drawing_.Patriarch() == nullptr) return;
  // The patriarch's list holds top-level records, so the one to remove is what FindRoot gives,
  // which need not be the shape itself.
  TEscherRecord* root = shape->FindRoot();
  if (root != nullptr) drawing_.Patriarch()->ContainedRecords.Remove(root);
}

std::int32_t TDrawingNoteShapes::CopyBox(const INoteShapes& source, std::int32_t objId, std::int32_t row,
                                         std::int32_t col) {
  const auto* from = dynamic_cast<const TDrawingNoteShapes*>(&source);
  // The copy needs the other side's drawing records, so a source of another class raises an error
  // instead of giving an empty box.
  if (from == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  TEscherSpContainerRecord* shape = from->BoxShape(objId);
  if (shape == nullptr) {
    // The box went with a range edit of the drawing: the copy gets the standard one.
    return AddNoteBox(row, col, TNoteBoxLayout{}, TRichString());
  }
  // The distance from the box's present cell to the new one is what shifts the anchor, so the
  // source cell has to be known first. CurrentCell overwrites both values when it succeeds.
  std::int32_t fromRow = row, fromCol = col;
  if (!from->CurrentCell(objId, fromRow, fromCol)) {
    // Nothing known of the box's cell: it keeps its place beside the new cell as the standard box does.
    fromRow = AnchorOfShape(*shape) != nullptr ? AnchorOfShape(*shape)->Row1 + 1 : row;
    // Takes the cell to lie one row below and one column left of the anchor's corner. An anchor at
    // row 4, column 3 gives cell row 5, column 2; copied to row 10, column 2, it moves down 5 rows
    // to row 9 and keeps its column.
    fromCol = AnchorOfShape(*shape) != nullptr ? AnchorOfShape(*shape)->Col1 - 1 : col;
  }
  // The group's records and the patriarch must exist before the clone is made and hung under them.
  drawing_.Group().EnsureDwgGroup();
  if (drawing_.Patriarch() == nullptr) drawing_.CreateBasicDrawingInfo();
  TEscherContainerRecord* patriarch = drawing_.Patriarch();
  TSheetInfo info(-1, -1, -1, from->sheet_.Globals, sheet_.Globals, &from->sheet_, &sheet_, false);
  info.IncCopiedGen();
  // The clone gets this drawing's caches, not the source's, so that it belongs to the sheet it is
  // copied to.
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(
      shape, row - fromRow, col - fromCol, &drawing_.Cache(), &drawing_.Group().GroupCache(), info);
  auto* copied = dynamic_cast<TEscherSpContainerRecord*>(copy.get());
  if (copied == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  copy->Parent = patriarch;
  // Ownership passes to the patriarch here. copied stays usable because the move hands over the
  // pointer, not the record.
  patriarch->ContainedRecords.Add(std::move(copy));
  const TBaseClientData* data = copied->ObjData();
  // The id comes from the clone, since it may differ from objId. Without client data it is 0,
  // which BoxShape rejects, so RememberPlace then does nothing and the caller gets 0.
  const std::int32_t newId = data == nullptr ? 0 : data->GetId();
  RememberPlace(newId, row, col);
  return newId;
}

// An empty string comes back both for an empty text and for a box that is gone; HasBox tells the
// two apart.
TRichString TDrawingNoteShapes::GetText(std::int32_t objId) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherClientTextBoxRecord* box = shape == nullptr ? nullptr : TextBoxOfShape(*shape);
  return box == nullptr ? TRichString() : box->GetValue(workbook_);
}

void TDrawingNoteShapes::SetText(std::int32_t objId, const TRichString& text) {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  if (shape == nullptr) return;
  if (TEscherClientTextBoxRecord* box = TextBoxOfShape(*shape)) {
    box->SetValue(text, workbook_);
    return;
  }
  // A box without a text box record goes through the drawing, which is given the shape itself.
  drawing_.SetObjectText(shape, text, nullptr, workbook_);
}

// A missing box or property table counts as not hidden.
bool TDrawingNoteShapes::IsHidden(std::int32_t objId) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherOPTRecord* opt = shape == nullptr ? nullptr : OptOfShape(*shape);
  return opt != nullptr && !opt->Get_Visible();
}

bool TDrawingNoteShapes::GetAnchor(std::int32_t objId, TClientAnchor& anchor) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherImageAnchorRecord* record = shape == nullptr ? nullptr : AnchorOfShape(*shape);
  // On false the caller's anchor is left untouched.
  if (record == nullptr) return false;
  anchor = record->GetAnchor();
  return true;
}

// Saves the box as an absolute position and size, for RestoreCommentCoords to turn back into an
// anchor. It also notes the box's place, so it changes places_ although it is const. On false
// coords is left untouched.
bool TDrawingNoteShapes::SaveCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                                           TNoteBoxCoords& coords) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherImageAnchorRecord* record = shape == nullptr ? nullptr : AnchorOfShape(*shape);
  if (record == nullptr) return false;
  RememberPlace(objId, row, col);
  const std::unique_ptr<TAbsoluteAnchorRect> rect = record->SaveCommentCoords(&sheet_, row, col);
  coords.Left = static_cast<double>(rect->X1);
  coords.Top = static_cast<double>(rect->Y1);
  // Sizes are kept instead of far edges: X1 100 and X2 260 give a width of 160, and restoring adds
  // 100 + 160 to reach 260 again.
  coords.Width = static_cast<double>(rect->X2 - rect->X1);
  coords.Height = static_cast<double>(rect->Y2 - rect->Y1);
  return true;
}

void TDrawingNoteShapes::RestoreCommentCoords(std::int32_t objId, std::int32_t row, std::int32_t col,
                                              const TNoteBoxCoords& coords) {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  TEscherImageAnchorRecord* record = shape == nullptr ? nullptr : AnchorOfShape(*shape);
  if (record == nullptr) return;
  // The casts drop any fraction. Values from SaveCommentCoords started as whole numbers, so they
  // come back unchanged.
  const auto left = static_cast<std::int64_t>(coords.Left), top = static_cast<std::int64_t>(coords.Top);
  const TAbsoluteAnchorRect rect(static_cast<std::int32_t>(record->Get_AnchorType()), left, top,
                                 left + static_cast<std::int64_t>(coords.Width),
                                 top + static_cast<std::int64_t>(coords.Height));
  record->RestoreCommentCoords(rect, &sheet_, row, col);
  // The anchor has just been rewritten. Without a new entry CurrentCell would take that change for
  // a move of the cell.
  RememberPlace(objId, row, col);
}

// ---- legacy objects

TLegacyObject TDrawingNoteShapes::Describe(TEscherSpContainerRecord& shape) const {
  // Each part below fills its fields when its record is there; otherwise the defaults of
  // TLegacyObject stand, so callers check HasAnchor, HasTextBox and the like before relying on the
  // values.
  TLegacyObject o;
  const TBaseClientData* data = shape.ObjData();
  o.ObjectType = static_cast<TLegacyObjectType>(data != nullptr ? data->ObjectType() : 0);
  if (shape.SP != nullptr) o.ShapeId = static_cast<std::int32_t>(shape.SP->Get_ShapeId());
  if (TEscherOPTRecord* opt = OptOfShape(shape)) {
    o.Name = opt->Get_ShapeName();
    o.AltText = opt->GetString(0x0381);
    o.Visible = opt->Get_Visible();
    o.FillColor = ColorFromProperty(*opt, kFillColorProp, sheet_.Globals);
    // HasFill and HasLine follow IsSet, so a colour ColorFromProperty could not resolve counts as
    // absent.
    o.HasFill = o.FillColor.IsSet;
    o.LineColor = ColorFromProperty(*opt, kLineColorProp, sheet_.Globals);
    o.HasLine = o.LineColor.IsSet;
    // The picture of an ActiveX control or OLE object, which the legacy parts relate.
    if (opt->HasBlip() && opt->BStorePos() > 0 && opt->ImageType() != TXlsImgType::Unknown)
      o.Picture = DescribePicture(*opt, 0);
  }
  if (TEscherImageAnchorRecord* anchor = AnchorOfShape(shape)) {
    o.HasAnchor = true;
    o.Anchor = anchor->GetAnchor();
  }
  if (TEscherClientTextBoxRecord* box = TextBoxOfShape(shape)) {
    o.HasTextBox = true;
    o.Text = box->GetValue(workbook_);
    o.HasText = !o.Text.IsEmpty();
    // An alignment of 0 is not copied, which leaves the default in place.
    if (box->Get_HAlign() != 0) o.TextHAlign = box->Get_HAlign();
    if (box->Get_VAlign() != 0) o.TextVAlign = box->Get_VAlign();
    o.TextRotation = LegacyTextCodes::Rotation(box->Get_TextRotation());
    o.LockText = box->Get_LockText();
  }
  // The control settings come from TMsObj; for client data of another class they keep their
  // defaults.
  if (const auto* obj = dynamic_cast<const TMsObj*>(data)) {
    o.Locked = obj->Get_IsLocked();
    o.DefaultSize = obj->Get_IsDefaultSize();
    o.Printable = obj->Get_IsPrintable();
    o.Disabled = obj->Get_IsDisabled();
    o.AutoFill = obj->Get_IsAutoFill();
    o.AutoLine = obj->Get_IsAutoLine();
    o.AutoPict = obj->Get_IsAutoPic();
    o.ThreeD = obj->GetObject3D();
    o.Camera = obj->IsCamera();
    o.OleObject = obj->IsOleObject();
    o.ActiveXWithData = obj->IsActiveXWithData();
    o.RelatedParts = obj->GetRelatedParts();
    o.PartsOfFileData = obj->HasPartsOfFileData();
    o.Dde = obj->IsOleDDE();
    o.PackageLink = obj->IsPackageLink();
    if (o.OleObject) {
      o.ProgId = obj->OleProgId;
      o.OleLink = obj->OleLink;
      // A binary file's DDE object names its link by a formula; packages by a link text.
      if (o.OleLink.empty() && o.Dde) o.OleLink = obj->GetDdeLinkXlsx(workbook_);
      o.OleUpdate = obj->OleUpdate;
      o.ShownAsIcon = obj->IsOleIcon();
      o.AutoLoad = obj->IsOleAutoload();
    }
    const std::int32_t checked = obj->GetCheckbox();
    // A state outside 0 to 2 is dropped and the default stays.
    if (checked >= 0 && checked <= 2) o.Checked = checked;
    o.FirstButton = obj->GetRbFirstInGroup();
    if (obj->HasSpinProps()) {
      const TSpinProperties spin = obj->GetSpinProps();
      o.Value = spin.Value;
      o.Min = spin.Min;
      o.Max = spin.Max;
      o.Inc = spin.Incr;
      o.Page = spin.Page;
      o.Dx = spin.Dx;
      o.Horizontal = spin.Horizontal;
    }
    if (const std::unique_ptr<TComboBoxProperties> combo = obj->GetComboProps()) {
      o.Selected = combo->Selection;
      o.SelectionType = obj->Get_SelectionType();
      if (o.ObjectType == TLegacyObjectType::DropDown) o.DropLines = combo->DropLines;
      // Selected items are numbered from 1: flags of false, true, true give 2 and 3.
      for (std::size_t i = 0; i < combo->SelectedFlags.size(); ++i)
        if (combo->SelectedFlags[i]) o.SelectedItems.push_back(static_cast<std::int32_t>(i) + 1);
    }
    // Turning the stored formulas into text needs a workbook, so without one these three stay at
    // their defaults.
    if (workbook_ != nullptr) {
      o.LinkedCell = obj->GetFmlaLinkXlsx(workbook_);
      o.InputRange = obj->GetFmlaRangeXlsx(workbook_);
      o.Macro = obj->GetFmlaMacroXlsx(workbook_);
    }
  }
  return o;
}

std::optional<TLegacyObject> TDrawingNoteShapes::NoteBox(std::int32_t objId) const {
  TEscherSpContainerRecord* shape = BoxShape(objId);
  if (shape == nullptr) return std::nullopt;
  TLegacyObject box = Describe(*shape);
  // Describe casts the stored type number straight to the enum. BoxShape has already made sure
  // this is a comment, so the type is set outright.
  box.ObjectType = TLegacyObjectType::Note;
  return box;
}

// Lists controls in drawing order, including those inside groups. Shapes without client data are
// passed over, as are types that IsLegacyControlType or LegacyMustBeSaved turns down.
std::vector<TLegacyObject> TDrawingNoteShapes::Objects() const {
  std::vector<TLegacyObject> objects;
  if (!drawing_.HasRoot() || drawing_.Patriarch() == nullptr) return objects;
  std::vector<TEscherSpContainerRecord*> shapes;
  TEscherContainerRecord* patriarch = drawing_.Patriarch();
  for (std::int32_t i = 0; i < patriarch->ContainedRecords.Count(); ++i)
    CollectShapes(patriarch->ContainedRecords[i], shapes);
  for (TEscherSpContainerRecord* shape : shapes) {
    const TBaseClientData* data = shape->ObjData();
    if (data == nullptr) continue;
    const std::int32_t type = data->ObjectType();
    if (!IsLegacyControlType(type) || !TDrawing::LegacyMustBeSaved(type, data)) continue;
    TLegacyObject o = Describe(*shape);
    // A group member's anchor is the group's own.
    if (!o.HasAnchor)
      if (TEscherRecord* root = shape->FindRoot())
        if (auto* group = dynamic_cast<TEscherContainerRecord*>(root))
          if (auto* own = dynamic_cast<TEscherSpContainerRecord*>(
                  group->ContainedRecords.Count() > 0 ? group->ContainedRecords[0] : nullptr))
            if (TEscherImageAnchorRecord* anchor = AnchorOfShape(*own)) {
              // The group's first child is its own shape, so members without an anchor all report
              // that shape's anchor.
              o.HasAnchor = true;
              o.Anchor = anchor->GetAnchor();
            }
    objects.push_back(std::move(o));
  }
  return objects;
}

// Tells whether everything directly under the patriarch is a comment or a control that Objects
// would list. A drawing without a root or patriarch holds nothing else, so the answer is true.
bool TDrawingNoteShapes::HoldsOnlyLegacyObjects() const {
  TEscherContainerRecord* patriarch = drawing_.HasRoot() ? drawing_.Patriarch() : nullptr;
  if (patriarch == nullptr) return true;
  for (std::int32_t i = 0; i < patriarch->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = patriarch->ContainedRecords[i];
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(child);
    // The patriarch's own shape comes first and has no client data.
    if (shape != nullptr && shape->ObjData() == nullptr && i == 0) continue;
    const TBaseClientData* data = shape == nullptr ? nullptr : shape->ObjData();
    // A group is not a shape record, so it ends here with false even when all its members are
    // controls, although Objects does look inside groups. A shape without client data past the
    // first position ends here too.
    if (data == nullptr) return false;
    const std::int32_t type = data->ObjectType();
    if (type == kObjTypeComment) continue;
    if (!IsLegacyControlType(type) || !TDrawing::LegacyMustBeSaved(type, data)) return false;
  }
  return true;
}

}  // namespace tabulon
