#pragma once
// The properties of a drawing object that is more than a picture: a shape with text, fill and
// line, a comment box, a form control or a group with children. The drawing readers build one for
// every object, the writers read it, and the workbook interface hands it out and takes it back.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/image_properties.h"
#include "engine/core/object_records.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/drawing_values.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/object_extension.h"

namespace tabulon {

class TExcelFile;
class TObjectProperties;
class TCommentProperties;
using TObjectPropertiesPtr = std::shared_ptr<TObjectProperties>;
using TCommentPropertiesPtr = std::shared_ptr<TCommentProperties>;

// Lock-text flag, alignment and rotation of an object's text, in the text object's codes.
class TObjectTextProperties : public TTabulonObject {
 public:
  TObjectTextProperties() = default;
  TObjectTextProperties(bool lockText, std::int32_t hAlignment, std::int32_t vAlignment,
                        std::int32_t rotation)
      : LockText(lockText), HAlignment(hAlignment), VAlignment(vAlignment), Rotation(rotation) {}

  bool LockText = true;
  std::int32_t HAlignment = 1;
  std::int32_t VAlignment = 0;
  std::int32_t Rotation = 0;

  // Equal when both are missing or all four fields agree.
  static bool EqualValues(const TObjectTextProperties* a, const TObjectTextProperties* b);
  std::unique_ptr<TObjectTextProperties> Clone() const {
    return std::make_unique<TObjectTextProperties>(LockText, HAlignment, VAlignment, Rotation);
  }
};

// The settings of a drop-down list control.
class TComboBoxProperties : public TTabulonObject {
 public:
  TComboBoxProperties() = default;
  TComboBoxProperties(std::u16string linkedText, std::int32_t selection, std::vector<bool> selectedFlags)
      : LinkedText(std::move(linkedText)), Selection(selection), SelectedFlags(std::move(selectedFlags)) {}

  std::int32_t DropLines = 8;
  std::u16string LinkedText;
  std::int32_t Selection = 0;
  // One per list entry.
  std::vector<bool> SelectedFlags;
  std::int32_t EntryCount = 0;
  // A list box's selection kind (TListBoxSelectionType).
  std::int32_t SelectionType = 0;

  std::unique_ptr<TComboBoxProperties> Clone() const;
};

// The numeric settings of spinners, scroll bars and lists. The value-initialised record is null.
struct TSpinProperties {
  std::int32_t Value = 0;
  std::int32_t Min = 0;
  std::int32_t Max = 0;
  std::int32_t Incr = 0;
  std::int32_t Dx = 0;  // width of the control's arrows
  std::int32_t Page = 0;
  bool Horizontal = false;

  static TSpinProperties Create(std::int32_t min, std::int32_t max, std::int32_t incr, std::int32_t dx,
                                std::int32_t page, bool horizontal = false) {
    return {0, min, max, incr, dx, page, horizontal};
  }
  static TSpinProperties Null() { return Create(0, 0, 0, 0, 0); }
  // What a form control starts from when its object had none.
  static TSpinProperties Default() { return Create(0, 0, 0, 0, 16); }
  // The current value and the direction are not looked at.
  bool IsNull() const { return Min == 0 && Max == 0 && Incr == 0 && Dx == 0 && Page == 0; }
  bool HasValue() const { return !IsNull(); }
  TSpinProperties Clone() const { return *this; }
  friend bool operator==(const TSpinProperties&, const TSpinProperties&) = default;
};

// The size of a group's child coordinate space, in EMU.
struct TObjectChildExtent {
  std::int64_t Cx = 0;
  std::int64_t Cy = 0;
};

// Further DrawingML settings of an object that the engine keeps without modelling; each kind
// compares by value through Equals.
class IKeptObjectSettings : public TTabulonObject {
 public:
  virtual std::shared_ptr<IKeptObjectSettings> Clone() const = 0;
};

class TObjectProperties : public TImageProperties {
 public:
  // Picture defaults without the locked aspect ratio, own text properties, no children, not placed.
  TObjectProperties();
  // Neither text properties nor children are made.
  TObjectProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                    const std::u16string& shapeName);
  // The text properties, when given, are taken; new ones are made otherwise.
  TObjectProperties(const TClientAnchor& anchor, const std::u16string& fileName,
                    const std::u16string& shapeName, const TCropArea& cropArea, std::int64_t transparentColor,
                    std::int32_t brightness, std::int32_t contrast, std::int32_t gamma, bool lock, bool print,
                    bool published, bool disabled, bool defaultSize, bool autoFill, bool autoLine,
                    bool autoPic, const std::u16string& title, const std::u16string& altText,
                    const std::u16string& macro, bool preferRelativeSize, bool lockAspectRatio, bool biLevel,
                    bool grayscale, std::unique_ptr<TObjectTextProperties> textProperties, bool autoSize,
                    TFillStylePtr shapeFill, TLineStylePtr shapeBorder, bool hidden, bool constructorFlag);
  ~TObjectProperties() override;

  std::unique_ptr<TObjectTextProperties> TextProperties;
  bool AutoSize = false;
  bool Hidden = false;
  // A linked picture of the cells its linked-cell text names.
  bool Camera = false;
  TDrawingRichString RichText = TDrawingRichString::Null();
  std::int32_t ControlValue = 0;
  std::u16string LinkedCell;
  bool KeptFlag = false;
  bool ConstructorFlag = false;
  // Position in the sheet's drawing; -1 while not placed.
  std::int32_t ObjectIndex = -1;
  TFillStylePtr ShapeFill;
  TLineStylePtr ShapeBorder;
  // Taken from a control definition: an OLE object's program id, link and update mode; whether it
  // loads by itself (DefinitionFlag) and shows as an icon (SecondDefinitionFlag).
  bool DefinitionFlag = false;
  std::array<std::u16string, 3> DefinitionTexts;
  bool SecondDefinitionFlag = false;
  // Taken from ActiveX control properties.
  bool ControlFlag = false;
  std::array<TDrawingHyperlink, 2> Hyperlinks;
  TEffectProperties Effects;
  std::shared_ptr<IKeptObjectSettings> KeptSettings;
  std::unique_ptr<TBodyPr> BodyPr;
  std::u16string TextAfterBody;  // compared
  std::unique_ptr<TXlsxObjectExtension> Extension;
  std::u16string KeptText;  // copied, not compared
  std::unique_ptr<TComboBoxProperties> ComboBoxProperties;
  TSpinProperties SpinProperties;
  std::vector<TObjectPropertiesPtr> Children;
  std::array<std::array<std::uint8_t, 16>, 2> GeometryBlocks{};
  std::optional<TDrawingPoint> ChildOffset;
  std::optional<TObjectChildExtent> ChildExtent;
  // The shape's id in a legacy drawing part, and whether the reader has placed it.
  std::u16string LegacyShapeId;
  bool AlreadyLoaded = false;

  TDrawingPoint GetChOffs() const { return ChildOffset.value_or(TDrawingPoint::Create()); }
  TObjectChildExtent GetChExt() const { return ChildExtent.value_or(TObjectChildExtent()); }
  // Empty without text; fonts come from the shape description when there is one.
  TRichString GetRichText(TExcelFile* workbook) const;
  TComboBoxProperties& EnsureComboBoxProperties();
  bool IsWebAddin() const {
    return Extension != nullptr && Extension->ExtensionType == TExtensionType::WebExtension;
  }

  bool Equals(const TBaseImageProperties* other) const override;
  // Everything owned or referenced is copied, the children too.
  std::unique_ptr<TImageProperties> Clone() const override;
  // Clone in the shared form the drawing layer keeps; the object's own class.
  virtual TObjectPropertiesPtr CloneObject() const;

  // Copies every field; owned parts get their own copies, references are shared.
  TObjectProperties(const TObjectProperties& source);

 protected:
  void CloneObjectInto(TObjectProperties& copy) const;
};

class TCommentProperties : public TObjectProperties {
 public:
  using TObjectProperties::TObjectProperties;

  // The box the engine makes for a new comment of (row, col), 1-based: right of the cell's range
  // (cellRange: the merged range holding the cell, or the cell alone), starting a row above it,
  // 130 x 75 pixels, neither moved nor sized with the cells.
  static TCommentPropertiesPtr CreateStandard(std::int32_t row, std::int32_t col,
                                              const TXlsCellRange& cellRange, IRowColSize& rowColSize);

  std::unique_ptr<TImageProperties> Clone() const override;
  TObjectPropertiesPtr CloneObject() const override;
  TCommentPropertiesPtr CloneComment() const {
    return std::static_pointer_cast<TCommentProperties>(CloneObject());
  }

  TCommentProperties(const TCommentProperties& source) = default;
};

}  // namespace tabulon
