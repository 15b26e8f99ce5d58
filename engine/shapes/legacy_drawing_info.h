#pragma once
// What an Open XML sheet says about its form and ActiveX controls in several places (the legacy
// drawing part, the "control" element, the control-properties part), collected while the sheet
// is read and then merged into the object properties the drawing layer stores.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/core/dictionary.h"
#include "engine/core/image_properties.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/root_object.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

// A list control's selection mode.
enum class TListBoxSelectionType : std::int32_t { Single = 0, Multi = 1, Extend = 2 };

// What a "controlPr" element says of an ActiveX control.
class TControlProperties : public TBaseImageProperties {
 public:
  TControlProperties() = default;
  TControlProperties(const TControlProperties&) = default;

  std::vector<std::uint8_t> PictureData;
  std::u16string RecipientText;
  std::u16string PictureContentType;
  std::u16string AltText;
  std::u16string KeptText;
  std::u16string ListFillRange;
  bool Locked = true;
  bool KeptFlag1 = false;
  bool KeptFlag2 = false;
  // Goes to the object's control flag.
  bool ControlFlag = false;
  std::u16string LinkedCell;
  TClientAnchor Anchor = TClientAnchor::Null();

  std::unique_ptr<TControlProperties> MemberwiseClone() const {
    return std::make_unique<TControlProperties>(*this);
  }
  // Writes what the control says into the object.
  void Mix(TObjectProperties& props) const;
};

// What a "formControlPr" element says; -1 (or empty) means not given.
class TFormControlProperties : public TTabulonObject {
 public:
  std::int32_t ObjectType = -1;
  std::int32_t DropLines = -1;
  std::int32_t ControlValue = -1;
  std::int32_t Page = -1;
  bool Horizontal = false;
  std::int32_t Incr = 1;
  bool LockText = false;
  std::int32_t Max = 0;
  std::int32_t Min = 0;
  std::vector<bool> SelectedFlags;
  bool Flag = false;
  std::int32_t Dx = -1;
  std::int32_t Selection = -1;
  std::int32_t Value = -1;
  std::u16string LinkedCell;
  std::u16string ListFillRange;
  std::int32_t EntryCount = 0;

  void Mix(TObjectProperties& props) const;
};

// One control of a sheet as its "control" element and its parts describe it.
class TControlDefinition : public TTabulonObject {
 public:
  TControlDefinition();
  ~TControlDefinition() override;

  // A picture-type control is an ActiveX control, else an OLE object. An ActiveX control does not
  // hand the OLE texts and flags below to the object.
  bool IsActiveX = false;
  // The control's or object's own parts (its data, the embedded object), handed to the object it
  // becomes.
  std::unique_ptr<TPartsAndRelationships> RelatedData;
  std::u16string Name;
  // An OLE object's program id, link and update mode, as the package names them.
  std::array<std::u16string, 3> Texts;
  // Whether an OLE object shows as an icon, and whether it loads by itself.
  bool FirstFlag = false;
  bool SecondFlag = false;
  std::unique_ptr<TControlProperties> ControlProperties;
  std::unique_ptr<TFormControlProperties> FormControlProperties;

  void MixProps(TObjectProperties& props) const;
};

// The object properties built from a legacy drawing part, in reading order and by shape number.
class TObjPropLoader : public TTabulonObject {
 public:
  // Ids of the form U+0000 "s" digits are indexed by their number; a later one replaces an earlier.
  void Add(TObjectPropertiesPtr props);
  bool HasRemaining() const { return remaining_ > 0; }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(list_.size()); }
  const TObjectPropertiesPtr& GetFromList(std::int32_t index) const;
  bool AlreadyLoaded(std::int32_t index) const { return GetFromList(index)->AlreadyLoaded; }
  // Counts down only for a stored entry not marked before, so objects never placed stay remaining.
  void MarkAlreadyLoaded(std::int32_t number);
  bool TryGetValue(std::int32_t number, TObjectPropertiesPtr& props) const {
    return byNumber_.TryGetValue(number, props);
  }

  // The number of an id of the form U+0000 "s" digits; false for any other id.
  static bool TryGetShapeNumber(const std::u16string& legacyShapeId, std::int32_t& number);

 private:
  std::int32_t remaining_ = 0;
  std::vector<TObjectPropertiesPtr> list_;
  TuDictionary<std::int32_t, TObjectPropertiesPtr> byNumber_;
};

// The legacy-drawing state of one sheet being read.
class TLegacyInfo : public TTabulonObject {
 public:
  std::vector<std::u16string> ShapeTypeIds;
  std::vector<std::u16string> DrawingPartNames;
  std::vector<std::u16string> ControlPartNames;
  TFVDictionary<std::int32_t, TControlDefinition> Controls;
  TObjPropLoader Loader;
};

// Stroke, fill and lock of a VML shape type, applied to the shapes of that type.
struct TLegacyShapeType {
  bool Stroked = true;
  bool Filled = true;
  bool Locked = false;

  static TLegacyShapeType Create() { return {false, false, false}; }
  static TLegacyShapeType CreateDefault() { return {}; }
};

}  // namespace tabulon
