// TDrawingNoteShapes: form controls read from a legacy drawing part become controls of the sheet
// drawing, so that they are saved from the model in either format.
#include <memory>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"

namespace tabulon {

namespace {

bool HasCaption(TLegacyObjectType type) {
  return type == TLegacyObjectType::Button || type == TLegacyObjectType::CheckBox ||
         type == TLegacyObjectType::OptionButton || type == TLegacyObjectType::Label ||
         type == TLegacyObjectType::GroupBox;
}

bool HasSpin(TLegacyObjectType type) {
  return type == TLegacyObjectType::Spinner || type == TLegacyObjectType::ScrollBar ||
         type == TLegacyObjectType::ListBox || type == TLegacyObjectType::DropDown;
}

bool IsList(TLegacyObjectType type) {
  return type == TLegacyObjectType::ListBox || type == TLegacyObjectType::DropDown;
}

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
  props->Hidden = !o.Visible;
  props->Macro = o.Macro;
  props->LinkedCell = o.LinkedCell;
  props->ControlValue = o.Checked;
  props->TextProperties = std::make_unique<TObjectTextProperties>(
      o.LockText, LegacyTextCodes::HAlign(o.TextHAlign), LegacyTextCodes::VAlign(o.TextVAlign),
      LegacyTextCodes::Rotation(o.TextRotation));
  if (HasSpin(o.ObjectType)) {
    props->SpinProperties = TSpinProperties::Create(o.Min, o.Max, o.Inc, o.Dx, o.Page, o.Horizontal);
    props->SpinProperties.Value = o.Value;
  }
  if (IsList(o.ObjectType)) {
    TComboBoxProperties& combo = props->EnsureComboBoxProperties();
    combo.LinkedText = o.InputRange;
    combo.Selection = o.Selected;
    combo.DropLines = o.DropLines;
    combo.SelectionType = o.SelectionType;
    for (const std::int32_t item : o.SelectedItems) {
      if (item <= 0) continue;
      if (combo.SelectedFlags.size() < static_cast<std::size_t>(item))
        combo.SelectedFlags.resize(item, false);
      combo.SelectedFlags[static_cast<std::size_t>(item) - 1] = true;
    }
  }
  return props;
}

// An ActiveX control a package gave with its parts, which the drawing builds.
bool IsPackageActiveX(const TLegacyObject& o) {
  return o.ActiveXWithData && o.RelatedParts != nullptr && !o.OleObject && !o.Camera && !o.Dde;
}

}  // namespace

bool TDrawingNoteShapes::CanAddObject(const TLegacyObject& o) const {
  if (IsPackageActiveX(o)) {
    if (!o.HasAnchor) return false;
    try {
      TDrawing::GetFmlaTokens(workbook_, sheetIndex_, o.LinkedCell);
      TDrawing::GetFmlaTokens(workbook_, sheetIndex_, o.InputRange);
    } catch (const ETabulonException&) {
      return false;
    }
    return true;
  }
  if (!IsFormControlType(o.ObjectType) || o.OleObject || o.ActiveXWithData || o.Camera || o.Dde ||
      !o.HasAnchor)
    return false;
  try {
    const bool linked =
        o.ObjectType != TLegacyObjectType::Button && o.ObjectType != TLegacyObjectType::GroupBox;
    if (linked) TDrawing::GetFmlaTokens(workbook_, sheetIndex_, o.LinkedCell);
    if (IsList(o.ObjectType)) TDrawing::GetFmlaTokens(workbook_, sheetIndex_, o.InputRange);
    TDrawing::GetFmlaTokens(workbook_, sheetIndex_, o.Macro);
  } catch (const ETabulonException&) {
    return false;
  }
  return true;
}

void TDrawingNoteShapes::AddObject(const TLegacyObject& object) {
  if (IsPackageActiveX(object)) {
    drawing_.AddActiveX(workbook_, sheetIndex_, &sheet_, object);
    return;
  }
  if (!IsFormControlType(object.ObjectType) || object.OleObject || object.ActiveXWithData || object.Camera ||
      object.Dde)
    throw ETabulonException(u"Adding an ActiveX control, OLE object or camera picture is not supported yet.");
  TObjectPropertiesPtr props = ControlProperties(object);
  const std::int32_t index =
      drawing_.AddLegacyObject(workbook_, nullptr, sheetIndex_, &sheet_, *props, nullptr);
  if (index < 0) return;
  TEscherClientDataRecord* data = drawing_.GetDwg(index);
  auto* shape = data == nullptr ? nullptr : dynamic_cast<TEscherContainerRecord*>(data->Parent);
  if (shape == nullptr) return;
  // The caption keeps its runs' fonts, which the properties' plain text would lose.
  if (HasCaption(object.ObjectType) && !object.Text.IsEmpty())
    drawing_.SetObjectText(shape, object.Text, props->TextProperties.get(), workbook_);
}

}  // namespace tabulon
