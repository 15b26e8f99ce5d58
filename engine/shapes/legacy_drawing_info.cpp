/*
 * Merges what a sheet says about a control into that control's object properties, and keeps such
 * objects in a loader that tracks which are already loaded. MixProps applies ControlProperties
 * first and FormControlProperties second, so where both give a linked cell or a list range, the
 * form control's wins. The loader keeps its objects in reading order and, where the id has a
 * number, by that number too; marking goes through the number.
 */
#include "engine/shapes/legacy_drawing_info.h"

#include "engine/core/core_errors.h"
#include "engine/core/numeric_helpers.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

bool ShapeIsUntyped(const TObjectProperties& props) {
  return props.ShapeOptions != nullptr && props.ShapeOptions->ObjectType() == TObjectType::Undefined;
}

}  // namespace

void TControlProperties::Mix(TObjectProperties& props) const {
  props.ControlFlag = ControlFlag;
  if (!PictureData.empty()) {
    TBlipPtr blip = TBlip_Create(TBlipCompression::None, PictureData, std::u16string(), PictureContentType);
    props.BlipFill = TBlipFill_Create(0, false, blip, TDrawingRelativeRectNullable(), nullptr);
  }
  props.Lock = Locked;
  props.DefaultSize = DefaultSize;
  props.Print = Print;
  props.Disabled = Disabled;
  props.AutoFill = AutoFill;
  props.AutoLine = AutoLine;
  props.AutoPic = AutoPic;
  props.Macro = Macro;
  props.AltText = AltText;
  props.LinkedCell = LinkedCell;
  // The range is dropped when the object has no combo box properties yet; none are created here.
  if (props.ComboBoxProperties != nullptr) props.ComboBoxProperties->LinkedText = ListFillRange;
  if (Anchor.HasValue() && props.Anchor.has_value() && props.Anchor->HasValue()) props.Anchor = Anchor;
}

void TFormControlProperties::Mix(TObjectProperties& props) const {
  if (ObjectType >= 0 && ShapeIsUntyped(props))
    props.ShapeOptions->SetObjectType(static_cast<TObjectType>(ObjectType));
  // Must precede the spin reference below, through which single fields are then set.
  if (props.SpinProperties.IsNull()) props.SpinProperties = TSpinProperties::Default();
  if (props.TextProperties == nullptr) props.TextProperties = std::make_unique<TObjectTextProperties>();
  TComboBoxProperties& combo = props.EnsureComboBoxProperties();
  TSpinProperties& spin = props.SpinProperties;

  // Zero counts as given: a Selection of 0 is written, while -1 keeps what the object had.
  if (DropLines >= 0) combo.DropLines = DropLines;
  if (ControlValue >= 0) props.ControlValue = ControlValue;
  if (Page >= 0) spin.Page = Page;
  if (Horizontal) spin.Horizontal = true;
  if (Dx >= 0) spin.Dx = Dx;
  if (Selection >= 0) combo.Selection = Selection;
  if (Value >= 0) spin.Value = Value;
  if (!LinkedCell.empty()) props.LinkedCell = LinkedCell;
  if (!ListFillRange.empty()) combo.LinkedText = ListFillRange;

  // From here on nothing is tested, so values the element left out overwrite the object with the
  // defaults, such as Incr 1.
  spin.Incr = Incr;
  props.TextProperties->LockText = LockText;
  spin.Min = Min;
  spin.Max = Max;
  combo.SelectedFlags = SelectedFlags;
  props.ConstructorFlag = Flag;
  combo.EntryCount = EntryCount;
}

TControlDefinition::TControlDefinition() = default;
TControlDefinition::~TControlDefinition() = default;

void TControlDefinition::MixProps(TObjectProperties& props) const {
  if (!Name.empty()) props.ShapeName = Name;
  if (ControlProperties != nullptr) ControlProperties->Mix(props);
  if (FormControlProperties != nullptr) {
    FormControlProperties->Mix(props);
  } else if (ShapeIsUntyped(props)) {
    props.ShapeOptions->SetObjectType(static_cast<TObjectType>(8));
  }
  if (!IsActiveX) {
    props.DefinitionTexts = Texts;
    props.SecondDefinitionFlag = FirstFlag;
    props.DefinitionFlag = SecondFlag;
  }
}

bool TObjPropLoader::TryGetShapeNumber(const std::u16string& legacyShapeId, std::int32_t& number) {
  // After the two prefix characters at least one more must follow: U+0000 "s1025" leaves "1025" to
  // parse.
  if (legacyShapeId.size() < 3 || legacyShapeId[0] != u'\0' || legacyShapeId[1] != u's') return false;
  return TbnMisc::TryParse(std::u16string_view(legacyShapeId).substr(2), number);
}

void TObjPropLoader::Add(TObjectPropertiesPtr props) {
  ++remaining_;
  std::int32_t number = 0;
  // Done before the push below, which moves props away.
  if (TryGetShapeNumber(props->LegacyShapeId, number)) byNumber_.SetItem(number, props);
  list_.push_back(std::move(props));
}

const TObjectPropertiesPtr& TObjPropLoader::GetFromList(std::int32_t index) const {
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  return list_[static_cast<std::size_t>(index)];
}

void TObjPropLoader::MarkAlreadyLoaded(std::int32_t number) {
  TObjectPropertiesPtr props;
  // A second call for the same number changes nothing, so an object lowers the count at most once.
  if (!byNumber_.TryGetValue(number, props) || props->AlreadyLoaded) return;
  props->AlreadyLoaded = true;
  --remaining_;
}

}  // namespace tabulon
