/*
 * Builds, compares and copies the properties of drawing objects, and sets up the standard look of
 * a comment box. Copying takes two steps: the copy constructor duplicates the parts an object owns
 * alone but still shares fill, border, kept settings and children with the source, and
 * CloneObjectInto then replaces those with clones. Clone and CloneObject run both steps in that
 * order and differ in the kind of pointer they return. Comments override both so that the copy is
 * again a comment.
 */
#include "engine/shapes/object_properties.h"

#include "engine/shapes/shape_properties.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

namespace {

template <typename T>
bool SameStyle(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
  // With a null on either side the pointers are equal only if both are null. Otherwise the styles
  // are compared by value, so two separate but like fills match.
  if (a == nullptr || b == nullptr) return a == b;
  return a->CompareTo(b.get()) == 0;
}

}  // namespace

bool TObjectTextProperties::EqualValues(const TObjectTextProperties* a, const TObjectTextProperties* b) {
  // Two missing sets of text properties are equal; a missing one never equals a present one, even
  // if that holds only defaults.
  if (a == nullptr || b == nullptr) return a == b;
  return a->LockText == b->LockText && a->HAlignment == b->HAlignment && a->VAlignment == b->VAlignment &&
         a->Rotation == b->Rotation;
}

// The constructor takes three of the values and the rest are set one by one, so a new field has to
// be added here or clones lose it.
std::unique_ptr<TComboBoxProperties> TComboBoxProperties::Clone() const {
  auto copy = std::make_unique<TComboBoxProperties>(LinkedText, Selection, SelectedFlags);
  copy->DropLines = DropLines;
  copy->EntryCount = EntryCount;
  copy->SelectionType = SelectionType;
  return copy;
}

TObjectProperties::TObjectProperties() : TextProperties(std::make_unique<TObjectTextProperties>()) {
  LockAspectRatio = false;
}

TObjectProperties::TObjectProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                                     const std::u16string& shapeName)
    : TImageProperties(anchor, fileName, shapeName) {
  defaultsToLockedAspectRatio_ = false;
  LockAspectRatio = false;
}

// Unlike the two constructors above, this one keeps the caller's lockAspectRatio, which goes to
// the base class. Null text properties are replaced by default ones, so TextProperties is set in
// either case.
TObjectProperties::TObjectProperties(
    const TClientAnchor& anchor, const std::u16string& fileName, const std::u16string& shapeName,
    const TCropArea& cropArea, std::int64_t transparentColor, std::int32_t brightness, std::int32_t contrast,
    std::int32_t gamma, bool lock, bool print, bool published, bool disabled, bool defaultSize, bool autoFill,
    bool autoLine, bool autoPic, const std::u16string& title, const std::u16string& altText,
    const std::u16string& macro, bool preferRelativeSize, bool lockAspectRatio, bool biLevel, bool grayscale,
    std::unique_ptr<TObjectTextProperties> textProperties, bool autoSize, TFillStylePtr shapeFill,
    TLineStylePtr shapeBorder, bool hidden, bool constructorFlag)
    : TImageProperties(anchor, fileName, shapeName, cropArea, transparentColor, brightness, contrast, gamma,
                       lock, print, published, disabled, defaultSize, autoFill, autoLine, autoPic, title,
                       altText, macro, preferRelativeSize, lockAspectRatio, biLevel, grayscale),
      TextProperties(textProperties != nullptr ? std::move(textProperties)
                                               : std::make_unique<TObjectTextProperties>()),
      AutoSize(autoSize),
      Hidden(hidden),
      ConstructorFlag(constructorFlag),
      ShapeFill(std::move(shapeFill)),
      ShapeBorder(std::move(shapeBorder)) {
  defaultsToLockedAspectRatio_ = false;
}

TObjectProperties::~TObjectProperties() = default;

// A member missing from this list would silently start at its default in each copy, so new members
// belong here. Text, body, extension and combo box properties have a single owner and are cloned,
// with null staying null. AlreadyLoaded is copied as well, so a copy of a loaded object counts as
// loaded.
TObjectProperties::TObjectProperties(const TObjectProperties& source)
    : TImageProperties(source),
      TextProperties(source.TextProperties != nullptr ? source.TextProperties->Clone() : nullptr),
      AutoSize(source.AutoSize),
      Hidden(source.Hidden),
      Camera(source.Camera),
      RichText(source.RichText),
      ControlValue(source.ControlValue),
      LinkedCell(source.LinkedCell),
      KeptFlag(source.KeptFlag),
      ConstructorFlag(source.ConstructorFlag),
      ObjectIndex(source.ObjectIndex),
      ShapeFill(source.ShapeFill),
      ShapeBorder(source.ShapeBorder),
      DefinitionFlag(source.DefinitionFlag),
      DefinitionTexts(source.DefinitionTexts),
      SecondDefinitionFlag(source.SecondDefinitionFlag),
      ControlFlag(source.ControlFlag),
      Hyperlinks(source.Hyperlinks),
      Effects(source.Effects),
      KeptSettings(source.KeptSettings),
      BodyPr(source.BodyPr != nullptr ? source.BodyPr->Clone() : nullptr),
      TextAfterBody(source.TextAfterBody),
      Extension(source.Extension != nullptr ? source.Extension->Clone() : nullptr),
      KeptText(source.KeptText),
      ComboBoxProperties(source.ComboBoxProperties != nullptr ? source.ComboBoxProperties->Clone() : nullptr),
      SpinProperties(source.SpinProperties),
      Children(source.Children),
      GeometryBlocks(source.GeometryBlocks),
      ChildOffset(source.ChildOffset),
      ChildExtent(source.ChildExtent),
      LegacyShapeId(source.LegacyShapeId),
      AlreadyLoaded(source.AlreadyLoaded) {}

TRichString TObjectProperties::GetRichText(TExcelFile* workbook) const {
  if (RichText.IsNull()) return TRichString();
  // The font stays null when the object has no shape options, and the conversion then runs without
  // a theme font.
  const IShapeFont* font = ShapeOptions != nullptr ? ShapeOptions->ShapeThemeFont().get() : nullptr;
  return RichText.ToRichString(workbook, font);
}

// Creates the properties on first use and returns the same ones afterwards. The reference holds
// until ComboBoxProperties is reset or the object is destroyed.
TComboBoxProperties& TObjectProperties::EnsureComboBoxProperties() {
  if (ComboBoxProperties == nullptr) ComboBoxProperties = std::make_unique<TComboBoxProperties>();
  return *ComboBoxProperties;
}

bool TObjectProperties::Equals(const TBaseImageProperties* other) const {
  if (!TImageProperties::Equals(other)) return false;
  // The cast is unchecked, so anything that passes the base comparison has to be a
  // TObjectProperties.
  const auto& o = static_cast<const TObjectProperties&>(*other);
  // Control state such as ControlValue, LinkedCell and ComboBoxProperties, and the children, take
  // no part, so objects that differ only there compare equal.
  return TObjectTextProperties::EqualValues(TextProperties.get(), o.TextProperties.get()) &&
         AutoSize == o.AutoSize && SameStyle(ShapeFill, o.ShapeFill) &&
         SameStyle(ShapeBorder, o.ShapeBorder) &&
         TTabulonObject::EqualsObj(KeptSettings.get(), o.KeptSettings.get()) && Effects == o.Effects &&
         Hyperlinks == o.Hyperlinks && RichText == o.RichText &&
         TTabulonObject::EqualsObj(BodyPr.get(), o.BodyPr.get()) && TextAfterBody == o.TextAfterBody &&
         Hidden == o.Hidden && ConstructorFlag == o.ConstructorFlag;
}

// Expects a copy that was just copy-constructed from this object. Parts that are null here are
// skipped, since the copy already has null in their place.
void TObjectProperties::CloneObjectInto(TObjectProperties& copy) const {
  CloneBaseInto(copy);
  if (ShapeOptions != nullptr) copy.ShapeOptions = ShapeOptions->Clone();
  if (ShapeFill != nullptr) copy.ShapeFill = ShapeFill->Clone();
  if (ShapeBorder != nullptr) copy.ShapeBorder = ShapeBorder->Clone();
  if (KeptSettings != nullptr) copy.KeptSettings = KeptSettings->Clone();
  // The copy arrives holding the source's own children. Without the clear, an object with two
  // children would end up with four, two of them shared with the source.
  copy.Children.clear();
  copy.Children.reserve(Children.size());
  for (const TObjectPropertiesPtr& child : Children) {
    // A null child keeps its place, so positions match those in the source. Each child clones its
    // own children in turn, which copies the whole tree.
    copy.Children.push_back(child != nullptr ? child->CloneObject() : nullptr);
  }
}

std::unique_ptr<TImageProperties> TObjectProperties::Clone() const {
  auto copy = std::make_unique<TObjectProperties>(*this);
  CloneObjectInto(*copy);
  return copy;
}

TObjectPropertiesPtr TObjectProperties::CloneObject() const {
  auto copy = std::make_shared<TObjectProperties>(*this);
  CloneObjectInto(*copy);
  return copy;
}

TCommentPropertiesPtr TCommentProperties::CreateStandard(std::int32_t row, std::int32_t col,
                                                         const TXlsCellRange& cellRange,
                                                         IRowColSize& rowColSize) {
  // Places the box one row up and just right of the cell's range. For row 5, column 2 and a range
  // from Left 2 to Right 4, the row passed is 4 and the column is 2 + 4 - 2 + 1 = 5; a single cell
  // in column 2 gives 3.
  const TClientAnchor anchor =
      TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, row - 1, 8,
                            col + cellRange.Right - cellRange.Left + 1, 14, 75, 130, &rowColSize);
  TFillStylePtr fill = TSolidFill_Create(TDrawingColor::FromSystem(TSystemColor::InfoBk));
  // Only the fill is given, so the black border keeps its width and the other line settings unset.
  TLineStylePtr line = TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromRgb(0, 0, 0)));
  // The values go by position and line up with the long TObjectProperties constructor, so a change
  // to that parameter list must be followed here. The nullptr stands for the text properties.
  return std::make_shared<TCommentProperties>(
      anchor, std::u16string(), std::u16string(), TCropArea::Create(), -1, 0, 65536, 0, true, true, false,
      false, false, false, false, false, std::u16string(), std::u16string(), std::u16string(), true, false,
      false, false, nullptr, false, std::move(fill), std::move(line), false, false);
}

// Without this override the inherited Clone would build a plain TObjectProperties and the comment
// type would be lost.
std::unique_ptr<TImageProperties> TCommentProperties::Clone() const {
  auto copy = std::make_unique<TCommentProperties>(*this);
  CloneObjectInto(*copy);
  return copy;
}

TObjectPropertiesPtr TCommentProperties::CloneObject() const {
  auto copy = std::make_shared<TCommentProperties>(*this);
  CloneObjectInto(*copy);
  return copy;
}

}  // namespace tabulon
