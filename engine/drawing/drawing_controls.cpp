// TDrawing: form controls (adding them, their values, links, input ranges and macros, and the
// option buttons that act as groups) and the objects of a legacy drawing part merged with the
// DrawingML shapes that refer to them.
#include <cmath>
#include <limits>

#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/image_properties.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/legacy_objects.h"
#include "engine/shapes/legacy_drawing_info.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

// Adds form controls to a sheet drawing, then finds them again by index and path to read or change
// their state. Each kind makes a container, an option table and an object record, and nearly all
// hand them to AddFormsObject. Later access navigates to the container, takes its first client
// data and works on the TMsObj inside. Option buttons also go through the shared cache of radio
// groups, whose first button holds the link. Legacy objects are merged with their shapes and
// definitions, have their formulas parsed, and then use the same adding methods.
constexpr std::int32_t kHostControlShape = 201;
constexpr std::int32_t kCheckBoxType = 11;
constexpr std::int32_t kSpinnerType = 16;
constexpr std::int32_t kScrollBarType = 17;

[[noreturn]] void RaiseControlsNoPatriarch() { XlsMessages::ThrowException(XlsErr{20}); }

// The shape options and extended properties of the object properties come with the general adding
// operations; until they are joined here a control that carries them is refused, not added bare.
// The first ClientData atom among the container's children (text boxes are not).
TEscherClientDataRecord* FirstClientData(TEscherContainerRecord* container) {
  // A null container gives null, so the result of a navigation can be passed straight in without a
  // test of its own.
  if (container == nullptr) return nullptr;
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = container->ContainedRecords[i];
    // This test must come before the next cast: a text box is skipped even where it would also
    // pass as a client data record.
    if (dynamic_cast<TEscherClientTextBoxRecord*>(child) != nullptr) continue;
    if (auto* data = dynamic_cast<TEscherClientDataRecord*>(child)) return data;
  }
  return nullptr;
}

// Null stands both for a missing record and for client data of another type, so callers need one
// test only.
TMsObj* ObjOf(TEscherClientDataRecord* record) {
  return record == nullptr ? nullptr : dynamic_cast<TMsObj*>(record->ClientData());
}

// Radio groups place buttons by where they are on the sheet, groups resolved.
class TControlAnchors final : public IRadioButtonAnchors {
 public:
  explicit TControlAnchors(IRowColSize& sizes) : sizes_(sizes) {}
  // Goes from the client data up to its shape and from there to the shape's option record, which
  // the drawing needs to resolve the groups around it. A record outside a shape, or a shape
  // without options, gets the null anchor.
  TClientAnchor GetObjectAnchorAbsolute(TEscherClientDataRecord& record) override {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(record.Parent);
    auto* opt = shape == nullptr ? nullptr : shape->FindRec<TEscherOPTRecord>();
    return opt == nullptr ? TClientAnchor::Null() : TDrawing::GetObjectAnchorAbsolute(opt, sizes_);
  }

 private:
  // Only a reference: the adapter is built on the stack for one call and must not outlive the
  // sizes it was given.
  IRowColSize& sizes_;
};

class TControlLinkCells final : public IRadioLinkCells {
 public:
  explicit TControlLinkCells(TExcelFile& workbook) : workbook_(workbook) {}
  std::int32_t GetSheetIndex(const std::u16string& sheetName) override {
    return workbook_.GetSheetIndex(sheetName, false);
  }
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    // The call needs an output variable for xf; its value is dropped, since only the cell's value
    // is wanted here.
    std::int32_t xf = 0;
    return workbook_.GetCellValue(sheet, row, col, xf);
  }
  bool Dates1904() override { return workbook_.Get_OptionsDates1904(); }

 private:
  TExcelFile& workbook_;
};

// The group of the button's record as placed so far.
TRadioGroupCache* PlacedGroupOf(TRadioButtonCache& cache, TEscherClientDataRecord* record) {
  // Compares record pointers in the groups as they stand and, unlike Find, needs no anchors. A
  // button that is not placed yet gives null. The result points into the cache, so it should be
  // used before the groups are built again.
  for (std::int32_t g = 0; g < cache.GroupCount(); ++g)
    for (TEscherClientDataRecord* b : cache.Group(g).Buttons)
      if (b == record) return &cache.Group(g);
  return nullptr;
}

}  // namespace

// ---- adding controls

bool TDrawing::GetDefault3D(std::int32_t objectType) {
  // True for types 16 and 17 and false for the others, so a check box (11) or a list box (18)
  // starts flat. AddFormsObject writes this value for each control that passes through it.
  return objectType == kSpinnerType || objectType == kScrollBarType;
}

// Says whether the object record itself can hold a cell link. A label (14) is absent although
// AddLegacyObject parses a link for it: that link goes to the label's text through SetShapeLink.
// Types not listed, such as a button (7), pass only when they are ActiveX.
bool TDrawing::CanHandleObjLink(const TMsObj& obj) {
  switch (obj.Get_ObjType()) {
    case 11:
    case 12:
    case 16:
    case 17:
    case 18:
    case 20:
      return true;
    default:
      return obj.Get_IsActiveX();
  }
}

// Only list boxes (18) and combo boxes (20) take an input range, besides ActiveX objects, whose
// type number does not matter here.
bool TDrawing::CanHandleFmlaRange(const TMsObj& obj) {
  const std::int32_t type = obj.Get_ObjType();
  return type == 18 || type == 20 || obj.Get_IsActiveX();
}

// Lists and combo boxes count as well as spinners and scroll bars. Unlike the two tests above,
// this one sees only the type number, so being ActiveX does not make an object pass.
bool TDrawing::CanHandleSpinner(std::int32_t objectType) {
  return objectType == 16 || objectType == 17 || objectType == 18 || objectType == 20;
}

// The common end of adding a control: it places the three records, then applies shape options,
// shading, text, list and spin properties, name and extended properties. clientDataObject must not
// be null, while props, table and clientData may be. The result is the last index of the drawing:
// when ObjectCount() is 4 after the addition, it is 3.
std::int32_t TDrawing::AddFormsObject(const TClientAnchor& anchor, const TRichString& text,
                                      TEscherClientDataRecord** clientData, TEscherContainerRecord* parent,
                                      const std::u16string& shapeName, std::int32_t verticalAlignment,
                                      std::unique_ptr<TMsObj> clientDataObject,
                                      std::unique_ptr<TEscherOPTRecord> table,
                                      std::unique_ptr<TEscherSpContainerRecord> container,
                                      const TImageProperties* props, TSheet* sheet, TExcelFile* workbook,
                                      bool writeText) {
  const auto* objectProps = dynamic_cast<const TObjectProperties*>(props);
  // Keeps its default values when props are not object properties.
  TDrawingChildPlace place;
  if (objectProps != nullptr) {
    const TDrawingPoint offset = objectProps->GetChOffs();
    const TObjectChildExtent extent = objectProps->GetChExt();
    // Members of a group are placed in the group's own coordinates, as DrawingML gives them.
    place.X = static_cast<double>(offset.X.Emu);
    place.Y = static_cast<double>(offset.Y.Emu);
    place.Width = static_cast<double>(extent.Cx);
    place.Height = static_cast<double>(extent.Cy);
  }
  // The three raw pointers are taken before ownership moves to AddNewObject, since every step
  // after it still changes these records.
  TEscherOPTRecord* opt = table.get();
  TMsObj* obj = clientDataObject.get();
  TEscherSpContainerRecord* shape = container.get();
  TEscherClientDataRecord* record =
      AddNewObject(parent, parent, std::move(container), kHostControlShape, anchor, std::nullopt, sheet,
                   std::move(table), std::move(clientDataObject), place, false);
  if (clientData != nullptr) *clientData = record;
  if (props != nullptr && opt != nullptr) SetShapeProps(props->ShapeOptions.get(), *opt, shape);
  // Object properties carry no shading flag of their own: every control takes its kind's default.
  obj->SetObject3D(GetDefault3D(obj->Get_ObjType()));
  // Used only when the properties bring no text properties. The vertical alignment comes from the
  // kind being added, for example 1 for a check box and 0 for a group box. The object lives until
  // the method returns, so textProps may point at it.
  const TObjectTextProperties defaults(true, 1, verticalAlignment, 0);
  const TObjectTextProperties* textProps = objectProps != nullptr && objectProps->TextProperties != nullptr
                                               ? objectProps->TextProperties.get()
                                               : &defaults;
  // Kinds without a caption pass false and skip this call altogether, so they get no text, not
  // even an empty one.
  if (writeText) SetObjectText(shape, text, textProps, workbook);
  if (objectProps != nullptr) {
    obj->SetComboProps(objectProps->ComboBoxProperties.get());
    obj->SetSpinProps(objectProps->SpinProperties);
    // The current value is written after the properties it belongs to, and only when those are
    // set. Otherwise no value is written here.
    if (objectProps->SpinProperties.HasValue()) obj->SetObjectSpinValue(objectProps->SpinProperties.Value);
  }
  // An empty name means that the caller has none to give, so whatever the option table already
  // holds stays. AddLegacyObject and AddPictureControl rely on this.
  if (!shapeName.empty() && opt != nullptr) opt->Set_ShapeName(shapeName);
  // The cast is needed because SetExtendedProps takes a mutable pointer. Plain image properties
  // are left out here; only object properties reach this call.
  if (objectProps != nullptr && opt != nullptr)
    SetExtendedProps(workbook, nullptr, const_cast<TObjectProperties*>(objectProps), *opt, TSystemColor::None,
                     TSystemColor::Window, true);
  return ObjectCount() - 1;
}

// Kinds without text pass an empty one and no vertical alignment of their own.
#define TBN_ADD_CONTROL(tableMaker, objMaker, textValue, vAlign, writeText, afterCreate)          \
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);                \
  TEscherOPTRecord::TCreated table =                                                              \
      TEscherOPTRecord::tableMaker(GroupCache(), cache_.get(), container.get());                  \
  std::unique_ptr<TMsObj> obj = TMsObj::objMaker(cache_->MaxObjId, props);                        \
  afterCreate;                                                                                    \
  return AddFormsObject(anchor, textValue, clientData, parent, shapeName, vAlign, std::move(obj), \
                        std::move(table), std::move(container), props, sheet, workbook, writeText)

// The macro is the whole body: it declares container, table and obj and ends with the return. It
// also picks up anchor, clientData, parent, shapeName, props, sheet and workbook by name, so
// renaming one of these parameters in any method that uses it breaks the build.
std::int32_t TDrawing::AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::int32_t state,
                                   TExcelFile* workbook, TSheet* sheet, const TImageProperties* props,
                                   const std::u16string& shapeName, TEscherContainerRecord* parent,
                                   TEscherClientDataRecord** clientData) {
  // State 0 is not written; the record keeps the state its maker gave it. The step runs while obj
  // is still owned here, before the macro moves it into AddFormsObject.
  TBN_ADD_CONTROL(CreateFromDataRadioOrCheckbox, CreateEmptyCheckbox, text, 1, true,
                  if (state != 0) obj->SetCheckboxState(state));
}

// Shares the option table maker and the state step with the check box; only the object record
// differs. The state goes to the new button alone: adding a checked button does not uncheck
// others, which happens in SetRadioButton.
std::int32_t TDrawing::AddRadioButton(const TClientAnchor& anchor, const TRichString& text,
                                      std::int32_t state, TExcelFile* workbook, TSheet* sheet,
                                      const TImageProperties* props, const std::u16string& shapeName,
                                      TEscherContainerRecord* parent, TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataRadioOrCheckbox, CreateEmptyRadioButton, text, 1, true,
                  if (state != 0) obj->SetCheckboxState(state));
}

// Passes vertical alignment 0, where the check box, option button and label pass 1. It has an
// effect only when the properties carry no text properties.
std::int32_t TDrawing::AddGroupBox(const TClientAnchor& anchor, const TRichString& text, TExcelFile* workbook,
                                   TSheet* sheet, const TImageProperties* props,
                                   const std::u16string& shapeName, TEscherContainerRecord* parent,
                                   TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataGroupBox, CreateEmptyGroupBox, text, 0, true, (void)0);
}

std::int32_t TDrawing::AddLabel(const TClientAnchor& anchor, const TRichString& text, TExcelFile* workbook,
                                TSheet* sheet, const TImageProperties* props, const std::u16string& shapeName,
                                TEscherContainerRecord* parent, TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataLabel, CreateEmptyLabel, text, 1, true, (void)0);
}

// The empty text is a placeholder, because writeText is false. The cells that fill the list are
// not set here but through SetFormulaRange once the control exists.
std::int32_t TDrawing::AddComboBox(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                   const TImageProperties* props, const std::u16string& shapeName,
                                   TEscherContainerRecord* parent, TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataComboBox, CreateEmptyComboBox, TRichString(), 1, false, (void)0);
}

// The selection type is set on the record before AddFormsObject runs. If props are object
// properties, SetComboProps is called after it, so the list properties have the last word on
// whatever they also cover.
std::int32_t TDrawing::AddListBox(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                  const TImageProperties* props, const std::u16string& shapeName,
                                  std::int32_t selectionType, TEscherContainerRecord* parent,
                                  TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataListBox, CreateEmptyListBox, TRichString(), 1, false,
                  obj->Set_SelectionType(selectionType));
}

// Spinners and scroll bars share one option table maker and differ in the object record, which
// also gives them their type number and with it the 3D default.
std::int32_t TDrawing::AddSpinner(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                  const TImageProperties* props, const std::u16string& shapeName,
                                  TEscherContainerRecord* parent, TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataSpinScroll, CreateEmptySpinner, TRichString(), 1, false, (void)0);
}

std::int32_t TDrawing::AddScrollBar(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                    const TImageProperties* props, const std::u16string& shapeName,
                                    TEscherContainerRecord* parent, TEscherClientDataRecord** clientData) {
  TBN_ADD_CONTROL(CreateFromDataSpinScroll, CreateEmptyScrollBar, TRichString(), 1, false, (void)0);
}

#undef TBN_ADD_CONTROL

// Does not go through AddFormsObject: a button takes its caption from the properties instead of an
// argument, and it has no list, spin or shape name step. Without props the button is added with
// what its makers gave it.
std::int32_t TDrawing::AddButton(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                 const TImageProperties* props, TEscherContainerRecord* parent,
                                 TEscherClientDataRecord** clientData) {
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);
  TEscherOPTRecord::TCreated table =
      TEscherOPTRecord::CreateFromDataButton(GroupCache(), cache_.get(), container.get());
  std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyButton(cache_->MaxObjId, props);
  TEscherOPTRecord* opt = table.get();
  TEscherSpContainerRecord* shape = container.get();
  TEscherClientDataRecord* record =
      AddNewObject(parent, parent, std::move(container), kHostControlShape, anchor, std::nullopt, sheet,
                   std::move(table), std::move(obj), TDrawingChildPlace{}, false);
  if (clientData != nullptr) *clientData = record;
  if (props != nullptr && opt != nullptr) {
    SetShapeProps(props->ShapeOptions.get(), *opt, shape);
    // The caption a button's properties carry.
    if (auto* objectProps = dynamic_cast<TObjectProperties*>(const_cast<TImageProperties*>(props))) {
      const TRichString caption = objectProps->GetRichText(workbook);
      // An empty caption skips the call, which leaves the button without a text set from here.
      if (!caption.IsEmpty()) SetObjectText(shape, caption, objectProps->TextProperties.get(), workbook);
    }
    SetExtendedProps(workbook, nullptr, const_cast<TImageProperties*>(props), *opt, TSystemColor::None,
                     TSystemColor::Window, true);
  }
  return ObjectCount() - 1;
}

// ---- values

namespace {

// Without a patriarch there are no objects to look for, so this raises an error instead of
// returning null. The methods that read or change a control by index therefore throw on a drawing
// without one, while an object of the wrong kind mostly gives a neutral result.
TEscherContainerRecord* NavigateControl(TDrawing& drawing, std::int32_t objectIndex,
                                        const std::u16string& objectPath) {
  if (drawing.Patriarch() == nullptr) RaiseControlsNoPatriarch();
  return TEscherNavigator::Navigate(drawing.Cache(), objectIndex, objectPath);
}

// Joins navigation, client data and object record. Each step passes null on, so a container
// without a usable record gives null, and the callers turn that into their own default.
TMsObj* ControlObj(TDrawing& drawing, std::int32_t objectIndex, const std::u16string& objectPath) {
  return ObjOf(FirstClientData(NavigateControl(drawing, objectIndex, objectPath)));
}

}  // namespace

// Returns 2 when there is no object record or its type is not the one asked for. The type test
// keeps an option button from being read as a check box and the other way round.
std::int32_t TDrawing::GetCheckboxOrRadioButton(std::int32_t objectIndex, const std::u16string& objectPath,
                                                std::int32_t objectType) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj != nullptr && obj->Get_ObjType() == objectType ? obj->GetCheckbox() : 2;
}

std::int32_t TDrawing::GetCheckbox(std::int32_t objectIndex, const std::u16string& objectPath) {
  return GetCheckboxOrRadioButton(objectIndex, objectPath, kCheckBoxType);
}

// Only state 1 counts as checked. The 2 that stands for a missing or different control therefore
// reads as false, and the caller cannot tell it from an unchecked button.
bool TDrawing::GetRadioButton(std::int32_t objectIndex, const std::u16string& objectPath) {
  return GetCheckboxOrRadioButton(objectIndex, objectPath, kObjTypeOptionButton) == 1;
}

// container is filled before the type is tested, so it can be set even when the result is false.
// Callers must look at the result, not just at the container, before they go on to the group.
bool TDrawing::SetCheckOrRadio(std::int32_t objectIndex, const std::u16string& objectPath,
                               TEscherContainerRecord*& container, std::int32_t objectType,
                               std::int32_t state) {
  container = NavigateControl(*this, objectIndex, objectPath);
  TMsObj* obj = ObjOf(FirstClientData(container));
  if (obj == nullptr || obj->Get_ObjType() != objectType) return false;
  return obj->SetCheckboxState(state);
}

bool TDrawing::SetCheckbox(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t state) {
  TEscherContainerRecord* container = nullptr;
  return SetCheckOrRadio(objectIndex, objectPath, container, kCheckBoxType, state);
}

// position is 0 unless a button was checked and found in a group; then it is its place in the
// group, counted from 1. Unchecking a button leaves the others alone, so a group can end up with
// none checked.
bool TDrawing::SetRadioButton(std::int32_t objectIndex, const std::u16string& objectPath, bool checked,
                              std::int32_t& position, IRowColSize& sizes) {
  position = 0;
  TEscherContainerRecord* container = nullptr;
  const bool found =
      SetCheckOrRadio(objectIndex, objectPath, container, kObjTypeOptionButton, checked ? 1 : 0);
  if (container == nullptr || !found) return false;
  if (checked) UncheckOthersInGroup(container, sizes, position);
  return true;
}

// Expects the button in container to have its new state already, and clears the rest of its group.
// In a group of three with the second button in container, position becomes 2 and the first and
// third are set to 0. If there is no group cache or no group is found, nothing changes and
// position keeps the caller's value.
void TDrawing::UncheckOthersInGroup(TEscherContainerRecord* container, IRowColSize& sizes,
                                    std::int32_t& position) {
  if (container == nullptr || cache_->Obj == nullptr || cache_->RadioButtons == nullptr) return;
  TControlAnchors anchors(sizes);
  TRadioGroupCache* group = nullptr;
  if (!cache_->RadioButtons->Find(container, group, anchors) || group == nullptr) return;
  for (std::size_t k = 0; k < group->Buttons.size(); ++k) {
    TEscherClientDataRecord* button = group->Buttons[k];
    // The group lists client data records while container is the shape around one of them, so the
    // match is made on the parent.
    if (button->Parent == container)
      position = static_cast<std::int32_t>(k) + 1;
    else if (button->ClientData() != nullptr)
      button->ClientData()->SetCheckbox(0);
  }
}

// Counts from 1 in the order of the group's list: the third button has k = 2 and gives 3. The
// result 0 means that the object is in no group or that the drawing has no group cache. It changes
// no state, unlike UncheckOthersInGroup, which reports the same number.
std::int32_t TDrawing::GetRbPosition(std::int32_t objectIndex, const std::u16string& objectPath,
                                     IRowColSize& sizes) {
  TEscherContainerRecord* container = NavigateControl(*this, objectIndex, objectPath);
  if (container == nullptr || cache_->RadioButtons == nullptr) return 0;
  TControlAnchors anchors(sizes);
  TRadioGroupCache* group = nullptr;
  if (!cache_->RadioButtons->Find(container, group, anchors) || group == nullptr) return 0;
  for (std::size_t k = 0; k < group->Buttons.size(); ++k)
    if (group->Buttons[k]->Parent == container) return static_cast<std::int32_t>(k) + 1;
  return 0;
}

// A missing control also gives 0, so this value alone does not show that the control exists.
std::int32_t TDrawing::GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj == nullptr ? 0 : obj->GetObjectSelection();
}

void TDrawing::SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath,
                                  std::int32_t value) {
  if (TMsObj* obj = ControlObj(*this, objectIndex, objectPath)) obj->SetObjectSelection(value);
}

std::int32_t TDrawing::GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj == nullptr ? 0 : obj->GetObjectSpinValue(false, 0);
}

void TDrawing::SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath,
                                  std::int32_t value) {
  if (TMsObj* obj = ControlObj(*this, objectIndex, objectPath)) obj->SetObjectSpinValue(value);
}

TSpinProperties TDrawing::GetObjectSpinProperties(std::int32_t objectIndex,
                                                  const std::u16string& objectPath) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj == nullptr ? TSpinProperties::Null() : obj->GetSpinProps();
}

// Ignores objects outside types 16, 17, 18 and 20 without an error, so writing spin properties to
// a check box has no effect.
void TDrawing::SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                                       const TSpinProperties& value) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  if (obj != nullptr && CanHandleSpinner(obj->Get_ObjType())) obj->SetSpinProps(value);
}

// ---- links, ranges and macros

TCellAddress TDrawing::GetObjectLink(std::int32_t objectIndex, const std::u16string& objectPath,
                                     TExcelFile* workbook, IRowColSize& sizes, bool* linked) {
  // Cleared first, so each early return below reports an object without a link.
  if (linked != nullptr) *linked = false;
  TEscherContainerRecord* container = NavigateControl(*this, objectIndex, objectPath);
  TEscherClientDataRecord* record = FirstClientData(container);
  TMsObj* obj = ObjOf(record);
  if (obj == nullptr) return TCellAddress::Empty();
  // All buttons of a group share the link on its first button, so the record to read is swapped
  // for that one. With the third button asked for, the link still comes from Buttons.front(). A
  // button for which no group is found is read directly.
  if (obj->Get_ObjType() == kObjTypeOptionButton && cache_->RadioButtons != nullptr) {
    TControlAnchors anchors(sizes);
    TRadioGroupCache* group = nullptr;
    if (cache_->RadioButtons->Find(container, group, anchors) && group != nullptr && !group->Buttons.empty())
      obj = ObjOf(group->Buttons.front());
    if (obj == nullptr) return TCellAddress::Empty();
  }
  // Tells whether a link formula exists, apart from the address returned, so that a caller need
  // not judge this from an empty address.
  if (linked != nullptr) *linked = obj->HasLinkFormula();
  return obj->GetObjectLink(workbook);
}

// A clientData record takes precedence, and objectIndex and objectPath are then not looked at;
// AddLegacyObject passes 0 and an empty path for that reason. This method owns tokens, which are
// dropped when the object cannot hold a link.
void TDrawing::SetObjectLink(TEscherClientDataRecord* clientData, std::int32_t objectIndex,
                             const std::u16string& objectPath, const TCellAddress& linkedCell,
                             std::unique_ptr<TParsedTokenList> tokens, TExcelFile* workbook,
                             IRowColSize* sizes) {
  if (cache_->Patriarch == nullptr) RaiseControlsNoPatriarch();
  TEscherClientDataRecord* record =
      clientData != nullptr ? clientData
                            : FirstClientData(TEscherNavigator::Navigate(*cache_, objectIndex, objectPath));
  TMsObj* obj = ObjOf(record);
  if (obj == nullptr || !CanHandleObjLink(*obj)) return;
  if (obj->Get_ObjType() == kObjTypeOptionButton && cache_->RadioButtons != nullptr) {
    // The group's link lives on its first button; a button not yet placed keeps it until it is.
    if (sizes != nullptr) {
      // Groups are brought up to date only when sizes are given, because placing buttons needs
      // their anchors. AddLegacyObject passes null, so adding a button with a link does not build
      // the groups each time.
      TControlAnchors anchors(*sizes);
      cache_->RadioButtons->BuildTree(anchors);
    }
    // Looks the button up by its record in the groups placed so far, as Find would need anchors
    // that may not be available here. If nothing is found, obj remains the button itself.
    if (TRadioGroupCache* group = PlacedGroupOf(*cache_->RadioButtons, record);
        group != nullptr && !group->Buttons.empty())
      if (TMsObj* first = ObjOf(group->Buttons.front())) obj = first;
  }
  obj->SetObjFormulaLink(workbook, linkedCell, std::move(tokens));
}

TCellAddressRange TDrawing::GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath,
                                                TExcelFile* workbook) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj == nullptr ? TCellAddressRange::Null() : obj->GetObjectInputRange(workbook);
}

// Follows the same rule as SetObjectLink: a given record wins over index and path, and a patriarch
// is required either way. A kind that takes no input range is skipped silently and its tokens are
// dropped.
void TDrawing::SetFormulaRange(TEscherClientDataRecord* clientData, std::int32_t objectIndex,
                               const std::u16string& objectPath, const TCellAddressRange& range,
                               std::unique_ptr<TParsedTokenList> tokens, TExcelFile* workbook) {
  if (cache_->Patriarch == nullptr) RaiseControlsNoPatriarch();
  TMsObj* obj = ObjOf(clientData != nullptr
                          ? clientData
                          : FirstClientData(TEscherNavigator::Navigate(*cache_, objectIndex, objectPath)));
  if (obj == nullptr || !CanHandleFmlaRange(*obj)) return;
  obj->SetObjFormulaRange(workbook, range, std::move(tokens), obj->Get_IsActiveX());
}

std::u16string TDrawing::GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath,
                                        TExcelFile* workbook) {
  TMsObj* obj = ControlObj(*this, objectIndex, objectPath);
  return obj == nullptr ? std::u16string() : obj->GetObjectMacro(workbook);
}

// Any child record of the shape will do, since the search starts again from its parent. The kind
// of object is not tested, so despite the name a macro can be set on any control that has an
// object record.
void TDrawing::SetButtonMacro(TEscherRecord* record, std::int32_t objectIndex,
                              const std::u16string& objectPath, std::unique_ptr<TParsedTokenList> tokens,
                              TExcelFile*) {
  TEscherContainerRecord* container = nullptr;
  if (record != nullptr) {
    container = record->Parent;
  } else {
    container = NavigateControl(*this, objectIndex, objectPath);
  }
  if (TMsObj* obj = ObjOf(FirstClientData(container))) obj->SetObjFormulaMacro(std::move(tokens));
}

// Lets the group cache settle the links of its buttons, giving it cell values and positions
// through two adapters. Both adapters are local and end with this call. Without a group cache or a
// workbook there is nothing to do.
void TDrawing::FixRadioButtons(TExcelFile* workbook, std::int32_t sheetIndex, IRowColSize& sizes) {
  if (cache_->RadioButtons == nullptr || workbook == nullptr) return;
  TControlLinkCells cells(*workbook);
  TControlAnchors anchors(sizes);
  cache_->RadioButtons->FixLinks(cells, anchors, sheetIndex);
}

// ---- Open XML texts

std::unique_ptr<TParsedTokenList> TDrawing::GetFmlaTokens(TExcelFile* workbook, std::int32_t sheetIndex,
                                                          const std::u16string& text) {
  // Null means that there is no formula. Callers test for it, so an empty text must not reach the
  // parser.
  if (text.empty()) return nullptr;
  // The text comes without the sign that starts a formula, and the parser is given one that has
  // it: for $B$2 it sees the start token followed by $B$2.
  std::u16string formula(TFormulaMessages::TokenString(TFormulaToken::tokFormulaStart));
  formula += text;
  TFormulaConvertTextToInternal parser(workbook, sheetIndex, formula, true);
  // Must come before Parse, since it sets how the text is to be read.
  parser.SetReadingXlsx();
  parser.Parse();
  return parser.GetTokens();
}

// Puts the link on the text record inside the shape's text box instead of on the object record,
// which is where a label keeps it. A shape without a text box, or null tokens, leaves everything
// as it is and the tokens are dropped.
void TDrawing::SetShapeLink(TEscherContainerRecord* container, std::unique_ptr<TParsedTokenList> tokens) {
  if (container == nullptr || tokens == nullptr) return;
  auto* box = container->FindRec<TEscherClientTextBoxRecord>();
  if (auto* txo = box == nullptr ? nullptr : dynamic_cast<TTXO*>(box->ClientData()))
    txo->SetLinkedCell(std::move(tokens));
}

// ---- legacy objects

std::int32_t TDrawing::GetLegacyId(const std::u16string& text) {
  // The text must be a NUL character, the letter s and at least one digit. NUL, s, 1025 gives
  // 1025, built up as 1, 10, 102, 1025; anything else gives -1.
  if (text.size() < 3 || text[0] != u'\0' || text[1] != u's') return -1;
  std::int64_t value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return -1;
    value = value * 10 + (text[i] - u'0');
    // Tested after each digit, so the 64-bit value stays far from overflow however long the text
    // is. 2147483647 is accepted, while 2147483648 gives -1.
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  return static_cast<std::int32_t>(value);
}

// Legacy anchors are decremented once before they are used for adding. A null anchor is passed
// through untouched, because it marks an object without a sheet position, such as a member of a
// group.
TClientAnchor TDrawing::DecAnchor(const TClientAnchor& anchor) {
  return anchor.IsNull() ? anchor : anchor.Dec();
}

// Changes legacyProps in place. The shape's position and Camera flag always replace the legacy
// ones, while its name does so only when it is not empty.
void TDrawing::MixShapeWithLegacy(const TObjectProperties& shapeProps, TObjectProperties& legacyProps) {
  if (!shapeProps.ShapeName.empty()) legacyProps.ShapeName = shapeProps.ShapeName;
  // Without a sheet anchor the shape is placed by its child offset and extent. The legacy anchor
  // is cleared too, since otherwise its old position would still be used.
  if (!shapeProps.Anchor.has_value() || shapeProps.Anchor->IsNull()) {
    legacyProps.Anchor = TClientAnchor::Null();
    legacyProps.ChildOffset = shapeProps.ChildOffset;
    legacyProps.ChildExtent = shapeProps.ChildExtent;
  } else {
    // Raised here because AddLegacyObject lowers each anchor with DecAnchor, whether it came from
    // the legacy part or from the shape. Without this step the shape would end up shifted.
    legacyProps.Anchor = shapeProps.Anchor->Inc();
  }
  legacyProps.Camera = shapeProps.Camera;
}

namespace {

// The formulas of a legacy object, parsed before the object is added so that a text that does not
// parse leaves nothing behind.
struct TLegacyFormulas {
  // Each of the three is null when the object has no such text or its kind does not take that
  // formula.
  std::unique_ptr<TParsedTokenList> Link;
  std::unique_ptr<TParsedTokenList> Range;
  std::unique_ptr<TParsedTokenList> Macro;
};

// The caller decides by kind whether link and range are wanted, so a link text on a group box is
// not even parsed. The macro is parsed for every kind that gets here.
TLegacyFormulas ParseLegacyFormulas(TExcelFile* workbook, std::int32_t sheetIndex,
                                    const TObjectProperties& props, bool link, bool range) {
  TLegacyFormulas result;
  if (link) result.Link = TDrawing::GetFmlaTokens(workbook, sheetIndex, props.LinkedCell);
  if (range && props.ComboBoxProperties != nullptr)
    result.Range = TDrawing::GetFmlaTokens(workbook, sheetIndex, props.ComboBoxProperties->LinkedText);
  result.Macro = TDrawing::GetFmlaTokens(workbook, sheetIndex, props.Macro);
  return result;
}

// Properties without shape options give -1, which AddLegacyObject rejects like any type it does
// not add.
std::int32_t LegacyObjectType(const TObjectProperties& props) {
  return props.ShapeOptions == nullptr ? -1 : static_cast<std::int32_t>(props.ShapeOptions->ObjectType());
}

}  // namespace

// Works in a fixed order: reject unknown kinds, parse the formulas, add the control, then attach
// link, range and macro to the new record. Returns the object's index, or -1 when nothing was
// added. props may be changed on the way, as pictures write their anchor, file name and crop area
// into it.
std::int32_t TDrawing::AddLegacyObject(TExcelFile* workbook, TEscherContainerRecord* parent,
                                       std::int32_t sheetIndex, TSheet* sheet, TObjectProperties& props,
                                       TPartsAndRelationships* relatedData) {
  const std::int32_t type = LegacyObjectType(props);
  // Type 14 is included here although CanHandleObjLink does not list it, because its link is
  // attached in a different way further down.
  const bool linked =
      type == 11 || type == 12 || type == 14 || type == 16 || type == 17 || type == 18 || type == 20;
  const bool ranged = type == 18 || type == 20;
  // Rejects other kinds before anything is parsed or added. It also lets the switch below treat
  // its default as type 20, so a new kind must be added to both.
  switch (type) {
    case 7:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      break;
    case 8:
      break;
    default:
      return -1;
  }
  TLegacyFormulas formulas;
  // Pictures (8) are left out, since AddLegacyPicture parses their formulas itself.
  if (type != 8) formulas = ParseLegacyFormulas(workbook, sheetIndex, props, linked, ranged);
  const TClientAnchor anchor = DecAnchor(props.Anchor.value_or(TClientAnchor::Null()));
  if (type == 8) return AddLegacyPicture(workbook, parent, sheetIndex, sheet, props, relatedData, anchor);
  const TRichString text = props.GetRichText(workbook);
  // Filled by the adding method, so the steps after the switch can reach the new object directly
  // without searching for it by index.
  TEscherClientDataRecord* record = nullptr;
  std::int32_t index = -1;
  switch (type) {
    case 7:
      index = AddButton(anchor, workbook, sheet, &props, parent, &record);
      break;
    case 11:
      index = AddCheckbox(anchor, text, props.ControlValue, workbook, sheet, &props, u"", parent, &record);
      break;
    case 12:
      index = AddRadioButton(anchor, text, props.ControlValue, workbook, sheet, &props, u"", parent, &record);
      break;
    case 14:
      index = AddLabel(anchor, text, workbook, sheet, &props, u"", parent, &record);
      break;
    case 16:
      index = AddSpinner(anchor, workbook, sheet, &props, u"", parent, &record);
      break;
    case 17:
      index = AddScrollBar(anchor, workbook, sheet, &props, u"", parent, &record);
      break;
    case 18:
      index = AddListBox(anchor, workbook, sheet, &props, u"",
                         props.ComboBoxProperties == nullptr ? 0 : props.ComboBoxProperties->SelectionType,
                         parent, &record);
      break;
    case 19:
      index = AddGroupBox(anchor, text, workbook, sheet, &props, u"", parent, &record);
      break;
    default:
      index = AddComboBox(anchor, workbook, sheet, &props, u"", parent, &record);
      break;
  }
  if (record == nullptr) return index;
  // A label's link belongs to its text, while the other kinds keep it on the object record.
  if (type == 14) {
    SetShapeLink(record->Parent, std::move(formulas.Link));
  } else if (formulas.Link != nullptr) {
    // The address is empty because the link is given as tokens. Null sizes mean that an option
    // button not placed in a group yet keeps the link itself; FixRadioButtons can deal with the
    // groups later.
    SetObjectLink(record, 0, u"", TCellAddress::Empty(), std::move(formulas.Link), workbook, nullptr);
  }
  if (formulas.Range != nullptr)
    SetFormulaRange(record, 0, u"", TCellAddressRange::Null(), std::move(formulas.Range), workbook);
  if (formulas.Macro != nullptr) SetButtonMacro(record, 0, u"", std::move(formulas.Macro), workbook);
  return index;
}

// Chooses between three cases: an ActiveX control, an OLE object, or a camera picture that shows a
// range. ActiveX is tested first and wins if both marks are set. A picture without a fill can be
// none of them and gives -1. ShapeOptions is not null here, because the caller read type 8 from
// it.
std::int32_t TDrawing::AddLegacyPicture(TExcelFile* workbook, TEscherContainerRecord* parent,
                                        std::int32_t sheetIndex, TSheet* sheet, TObjectProperties& props,
                                        const TPartsAndRelationships* relatedData,
                                        const TClientAnchor& anchor) {
  const bool filled = props.BlipFill != nullptr;
  const bool activeX = filled && props.ShapeOptions->IsActiveX();
  const bool ole = !activeX && filled && props.ShapeOptions->IsOleObject();
  if (activeX || ole) {
    std::unique_ptr<TParsedTokenList> link = GetFmlaTokens(workbook, sheetIndex, props.LinkedCell);
    std::unique_ptr<TParsedTokenList> range = GetFmlaTokens(
        workbook, sheetIndex,
        props.ComboBoxProperties != nullptr ? props.ComboBoxProperties->LinkedText : std::u16string());
    return AddPictureControl(anchor, workbook, sheet, props, relatedData, std::move(link), std::move(range),
                             parent, ole);
  }
  // A camera picture needs both the text of the range it shows and an image to show; if either is
  // missing it is not added.
  if (!props.Camera || props.LinkedCell.empty() || !filled || props.BlipFill->Blip() == nullptr) return -1;
  std::unique_ptr<TParsedTokenList> source = GetFmlaTokens(workbook, sheetIndex, props.LinkedCell);
  // AddImage reads the position from props, not from the anchor argument, so the same decrement
  // has to be made there. The branch above uses anchor and leaves props.Anchor as it was.
  if (props.Anchor.has_value()) props.Anchor = DecAnchor(*props.Anchor);
  AddImage(workbook, sheet, sheetIndex, props, parent, true, std::move(source));
  return ObjectCount() - 1;
}

std::int32_t TDrawing::AddActiveX(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                  TObjectProperties& props, const TPartsAndRelationships* relatedData,
                                  std::unique_ptr<TParsedTokenList> link,
                                  std::unique_ptr<TParsedTokenList> range, TEscherContainerRecord* parent) {
  return AddPictureControl(anchor, workbook, sheet, props, relatedData, std::move(link), std::move(range),
                           parent, false);
}

std::int32_t TDrawing::AddOleObject(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                    TObjectProperties& props, const TPartsAndRelationships* relatedData,
                                    std::unique_ptr<TParsedTokenList> link,
                                    std::unique_ptr<TParsedTokenList> range, TEscherContainerRecord* parent) {
  return AddPictureControl(anchor, workbook, sheet, props, relatedData, std::move(link), std::move(range),
                           parent, true);
}

// Replaces both values together, so that the type still describes the bytes: an image of unknown
// type is dropped even if it has data, and the blank one is a Bmp. The validity check then runs on
// whichever picture is left.
void TDrawing::PictureOrBlank(std::vector<std::uint8_t>& picture, TXlsImgType& type) const {
  if (picture.empty() || type == TXlsImgType::Unknown) {
    picture = blankPicture_;
    type = TXlsImgType::Bmp;
  }
  TImageUtils::CheckImgValid(picture, type, true);
}

// Shared by ActiveX and OLE objects, which differ only in their two makers. It takes over link and
// range, and writes the file name and crop area of the image into props.
std::int32_t TDrawing::AddPictureControl(const TClientAnchor& anchor, TExcelFile* workbook, TSheet* sheet,
                                         TObjectProperties& props, const TPartsAndRelationships* relatedData,
                                         std::unique_ptr<TParsedTokenList> link,
                                         std::unique_ptr<TParsedTokenList> range,
                                         TEscherContainerRecord* parent, bool ole) {
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);
  std::vector<std::uint8_t> picture;
  TXlsImgType type = TXlsImgType::Unknown;
  if (props.BlipFill != nullptr && props.BlipFill->Blip() != nullptr) {
    const TBlipPtr blip = props.BlipFill->Blip();
    picture.assign(blip->PictureData().begin(), blip->PictureData().end());
    type = GetImageType(picture, blip->ContentType());
    // File name and crop area must be set before the option table is made below, as the makers
    // receive props.
    props.FileName = blip->ImageFileName();
    props.SetCropArea(GetCropArea(props.BlipFill->SourceRect()));
  }
  // Has to run before the table is made, so that an object without a usable image still gets the
  // blank one.
  PictureOrBlank(picture, type);
  std::unique_ptr<TEscherOPTRecord> table =
      ole ? TEscherOPTRecord::CreateFromDataOleObject(picture, type, props, props.ShapeName,
                                                      props.PreferRelativeSize, GroupCache(), cache_.get(),
                                                      container.get())
          : TEscherOPTRecord::CreateFromDataActiveX(picture, type, props, props.ShapeName, GroupCache(),
                                                    cache_.get(), container.get());
  // A copy is handed to the maker, so the caller's parts remain its own and are not changed. It
  // lives until this method returns.
  std::unique_ptr<TPartsAndRelationships> parts = relatedData != nullptr ? relatedData->Clone() : nullptr;
  // Only one branch of the conditional is evaluated, so link and range are moved once although
  // both branches name them.
  std::unique_ptr<TMsObj> obj =
      ole ? TMsObj::CreateEmptyOleObject(cache_->MaxObjId, &props, parts.get(), std::move(link),
                                         std::move(range), props.SecondDefinitionFlag, false,
                                         props.DefinitionFlag, props.DefinitionTexts[0],
                                         props.DefinitionTexts[1], props.DefinitionTexts[2])
          : TMsObj::CreateEmptyActiveX(cache_->MaxObjId, &props, std::u16string(), parts.get(),
                                       std::move(link), std::move(range));
  // The name is passed as empty because the option table was already made with props.ShapeName.
  // Text is switched off with the last argument, so the empty string and the alignment have no
  // effect.
  return AddFormsObject(anchor, TRichString(), nullptr, parent, std::u16string(), 1, std::move(obj),
                        std::move(table), std::move(container), &props, sheet, workbook, false);
}

void TDrawing::AddActiveX(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                          const TLegacyObject& object) {
  AddPackageObject(workbook, sheetIndex, sheet, object, false);
}

void TDrawing::AddOleObject(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                            const TLegacyObject& object) {
  AddPackageObject(workbook, sheetIndex, sheet, object, true);
}

// Adds an object described by a TLegacyObject instead of by object properties. Without an anchor
// nothing is added. An ActiveX control also needs its parts, while an OLE object may do without
// them if it has a link text or is a DDE link. These cases return silently.
void TDrawing::AddPackageObject(TExcelFile* workbook, std::int32_t sheetIndex, TSheet* sheet,
                                const TLegacyObject& object, bool ole) {
  // Only a linked OLE object comes without parts: its link text or its DDE link names it.
  if ((object.RelatedParts == nullptr && (!ole || (object.OleLink.empty() && !object.Dde))) ||
      !object.HasAnchor)
    return;
  // Both formulas are parsed before any record is made, so a text that raises an error leaves the
  // drawing unchanged.
  std::unique_ptr<TParsedTokenList> link = GetFmlaTokens(workbook, sheetIndex, object.LinkedCell);
  std::unique_ptr<TParsedTokenList> range = GetFmlaTokens(workbook, sheetIndex, object.InputRange);
  std::vector<std::uint8_t> picture;
  TXlsImgType type = TXlsImgType::Unknown;
  if (object.Picture) {
    picture = object.Picture->Data;
    type = GetImageType(picture, object.Picture->ContentType);
  }
  PictureOrBlank(picture, type);
  // The makers expect image properties, so the object's own flags are copied into a temporary set.
  // It has to live until both the option table and the object record are made.
  TImageProperties flags;
  flags.Lock = object.Locked;
  flags.Print = object.Printable;
  flags.Disabled = object.Disabled;
  flags.DefaultSize = object.DefaultSize;
  flags.AutoFill = object.AutoFill;
  flags.AutoLine = object.AutoLine;
  flags.AutoPic = object.AutoPict;
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(nullptr);
  std::unique_ptr<TEscherOPTRecord> table =
      ole ? TEscherOPTRecord::CreateFromDataOleObject(picture, type, flags, object.Name, false, GroupCache(),
                                                      cache_.get(), container.get())
          : TEscherOPTRecord::CreateFromDataActiveX(picture, type, flags, object.Name, GroupCache(),
                                                    cache_.get(), container.get());
  std::unique_ptr<TPartsAndRelationships> parts =
      object.RelatedParts == nullptr ? nullptr : object.RelatedParts->Clone();
  std::unique_ptr<TMsObj> obj =
      ole ? TMsObj::CreateEmptyOleObject(cache_->MaxObjId, &flags, parts.get(), std::move(link),
                                         std::move(range), object.ShownAsIcon, object.Dde, object.AutoLoad,
                                         object.ProgId, object.OleLink, object.OleUpdate)
          : TMsObj::CreateEmptyActiveX(cache_->MaxObjId, &flags, std::u16string(), parts.get(),
                                       std::move(link), std::move(range));
  TEscherOPTRecord* opt = table.get();
  // The anchor is used as it is, without the decrement that AddLegacyObject makes. The records go
  // straight to AddNewObject, so none of the text, shading or property steps of AddFormsObject
  // apply.
  AddNewObject(std::move(container), kHostControlShape, object.Anchor, sheet, std::move(table),
               std::move(obj));
  if (!object.AltText.empty()) opt->SetStringProperty(0x0381, object.AltText);
  // Visibility is written only for a hidden object; a visible one keeps what its option table
  // already says.
  if (!object.Visible) opt->Set_Visible(false);
}

// Combines up to three sources, each later one overriding the earlier: the shape's props, the
// legacy object with the same id, and the control definition. Returns true when at least one of
// the last two exists. The outputs are cleared first, so on false both are null.
bool TDrawing::MergeWithLegacy(TObjectProperties& props, std::int32_t controlId, TLegacyInfo& legacy,
                               TObjectPropertiesPtr& merged, TPartsAndRelationships** relatedData) {
  merged = nullptr;
  if (relatedData != nullptr) *relatedData = nullptr;
  TControlDefinition* definition = nullptr;
  const bool hasLegacyText = !props.LegacyShapeId.empty();
  // A shape id text decides alone when there is one. Without it, controlId must be 0 or more and
  // have a definition; otherwise there is nothing to merge.
  if (!hasLegacyText && !(controlId >= 0 && legacy.Controls.TryGetValue(controlId, definition))) return false;
  // A text that cannot be read as an id gives -1, which is then looked up like any other id.
  const std::int32_t legacyId = hasLegacyText ? GetLegacyId(props.LegacyShapeId) : controlId;
  bool found = false;
  TObjectPropertiesPtr legacyProps;
  if (legacy.Loader.TryGetValue(legacyId, legacyProps) && legacyProps != nullptr) {
    legacy.Loader.MarkAlreadyLoaded(legacyId);
    // legacyProps shares the loader's object, so the shape's values are written into that object
    // itself, and merged then points to it too.
    MixShapeWithLegacy(props, *legacyProps);
    merged = legacyProps;
    found = true;
  }
  // Looked up again under legacyId, because the first lookup is skipped when the shape has an id
  // text.
  if (legacy.Controls.TryGetValue(legacyId, definition) && definition != nullptr) {
    // Without a legacy object the shape's properties are the base. They are cloned because
    // MixProps changes its argument and props must stay as the caller gave them.
    if (merged == nullptr) merged = std::static_pointer_cast<TObjectProperties>(props.CloneObject());
    definition->MixProps(*merged);
    // The definition decides what a picture-type object is, whatever the legacy part marked.
    if (merged->ShapeOptions != nullptr && merged->ShapeOptions->ObjectType() == TObjectType::Picture) {
      // The two marks are set as opposites: with IsActiveX false the object becomes OLE, and
      // AddLegacyPicture picks its branch by these marks.
      merged->ShapeOptions->SetIsActiveX(definition->IsActiveX);
      merged->ShapeOptions->SetIsOleObject(!definition->IsActiveX);
    }
    // A borrowed pointer that the definition still owns, so legacy must outlive its use. The
    // picture controls clone the parts before using them.
    if (relatedData != nullptr) *relatedData = definition->RelatedData.get();
    found = true;
  }
  if (!found) merged = nullptr;
  return found;
}

// The result -1 covers two cases: nothing to merge with, or a merged object that AddLegacyObject
// does not add. merged keeps the combined properties alive during the call.
std::int32_t TDrawing::AddObjectWithLegacy(TExcelFile* workbook, TEscherContainerRecord* parent,
                                           std::int32_t sheetIndex, TSheet* sheet, TObjectProperties& props,
                                           std::int32_t controlId, TLegacyInfo& legacy) {
  TObjectPropertiesPtr merged;
  TPartsAndRelationships* relatedData = nullptr;
  if (!MergeWithLegacy(props, controlId, legacy, merged, &relatedData)) return -1;
  return AddLegacyObject(workbook, parent, sheetIndex, sheet, *merged, relatedData);
}

}  // namespace tabulon
