// TDrawing: descriptions of objects and pictures, the charts of chart objects, and the text forms
// that keep a DrawingML text beside the binary text box.
#include <utility>
#include <vector>

#include "engine/core/object_records.h"
#include "engine/core/rich_string.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_rules.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/escher_xlsx_shape.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_presets.h"

namespace tabulon {

namespace {

// Shape containers are read into property objects here, and new texts are written to both the
// binary text box and the DrawingML text kept beside it. FindProps walks a container's child
// records in stored order, lets each kind of record fill its part of the result, and calls itself
// for nested containers. SetObjectText and SetObjectTextExt store the binary text first and then
// let GetFinalText choose between the DrawingML text they hold and one rebuilt from the runs. The
// header and image readers only copy values from a picture's option table.
constexpr std::int32_t kShapeHyperlinkId = 0x0382;
// Each flip is one bit of the shape record's flags, so they combine: 0xC0 means flipped both ways.
constexpr std::int32_t kShapeFlagFlipH = 0x40;
constexpr std::int32_t kShapeFlagFlipV = 0x80;

// The text-object code of a horizontal alignment as DrawingML has it.
TDrawingAlignment TxoAlignToDrawing(std::int32_t code) {
  switch (code) {
    case 2:
      return TDrawingAlignment::Center;
    case 3:
      return TDrawingAlignment::Right;
    case 4:
      return TDrawingAlignment::Justify;
    case 7:
      return TDrawingAlignment::Distributed;
    // Codes not listed above, 1 among them, read as left aligned.
    default:
      return TDrawingAlignment::Left;
  }
}

// The text box atom of a shape container whose client data is a text object.
TEscherClientTextBoxRecord* TextBoxOf(TEscherContainerRecord* container) {
  // A null container is accepted because callers pass an option table's parent unchecked.
  if (container == nullptr) return nullptr;
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i) {
    auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(container->ContainedRecords[i]);
    // A box without client data is passed over, so callers can read the text of the returned one
    // directly.
    if (box != nullptr && box->ClientData() != nullptr) return box;
  }
  return nullptr;
}

// text with run as its only formatting; an empty text takes none.
TRichString WithOnlyRun(const TRichString& text, const TRTFRun& run) {
  if (text.Value().empty()) return text;
  // Only the font of the run is taken and its start is reset to 0, so one font covers the whole
  // text: runs at 0 and 3 in a five-letter text become a single run at 0.
  const TRTFRun only = TRTFRun::Create(0, run.Font);
  return TRichString(text.Value(), std::span<const TRTFRun>(&only, 1));
}

void FillFromTable(TEscherOPTRecord& opt, IShapeProperties& out, TEscherGroupBounds& bounds, bool hidden,
                   bool getShapeOptions) {
  // The bounds go in by reference: resolving the anchor of a group's own shape also sets the
  // rectangle its later siblings are measured in.
  TClientAnchor anchor = TClientAnchor::Null();
  opt.GetAnchor(bounds, anchor);
  out.SetAnchor(anchor);
  out.SetShapeName(opt.Get_ShapeName());
  // Covers an OBJ record read before this table; when the OBJ comes later, FindProps turns
  // visibility off itself.
  out.SetVisible(opt.Get_Visible() && !hidden);
  if (getShapeOptions) {
    // A geometry already set by an Open XML shape record is kept, and FindProps is equally careful
    // the other way, so whichever record comes first wins.
    if (out.ShapeGeom() == nullptr) out.SetShapeGeom(opt.GetFinalShapeGeom());
    // The XML form is made only when a writer has been installed; otherwise just the geometry
    // object is set.
    if (const TShapeGeomXmlWriter toXml = InstalledShapeGeomXmlWriter();
        toXml != nullptr && out.ShapeGeom() != nullptr)
      out.SetShapeGeometry(toXml(*out.ShapeGeom()));
  }
  out.SetShapeThemeFont(opt.GetRawShapeFont());
  // May be null, which is how FindProps knows to take the text from the binary text object
  // instead.
  out.SetText(opt.GetRawTextExt());
  if (getShapeOptions) out.SetShapeOptions(opt.ShapeOptions());
  if (const TBodyPr* body = opt.GetRawBodyPr()) out.SetRotateTextWithShape(!body->Upright);
}

}  // namespace

// ---- descriptions of objects

TShapeGeomPtr TDrawing::GetFinalShapeGeom(const TShapeGeomPtr& geometry) {
  if (geometry == nullptr || geometry->Get_Name().empty()) return nullptr;
  const TShapeGeomDictionary& presets = TShapePresets::ShapeList();
  const auto preset = presets.find(geometry->Get_Name());
  // A known preset name takes the preset's definition with this shape's adjust values; an unknown
  // name copies the geometry itself. Either way the caller gets a copy and the shared preset list
  // stays untouched.
  if (preset != presets.end()) return preset->second->Clone(geometry->AvList());
  return geometry->Clone();
}

TShapePropertiesPtr TDrawing::FindProps(TExcelFile* workbook, TEscherContainerRecord* container,
                                        TEscherGroupBounds& bounds, bool getShapeOptions,
                                        const std::u16string& objectPath) {
  TShapePropertiesPtr out = TShapeProperties_Create();
  out->SetObjectPathAbsolute(objectPath);
  // The members of a group share one rectangle, which the group's own shape (its first child) sets.
  TEscherGroupBounds memberBounds = bounds;
  // Remembers that an extension object was met, for an option table that may follow it.
  bool hidden = false;
  // The tooltip is held back until the loop ends, since the shape options it belongs to may come
  // from a record read later.
  std::u16string hint;
  bool hasHint = false;
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = container->ContainedRecords[i];
    if (auto* opt = dynamic_cast<TEscherOPTRecord*>(child)) {
      // The shape's own anchor is resolved in the bounds the caller gave, whereas nested
      // containers get memberBounds, which this group does not share with its siblings.
      FillFromTable(*opt, *out, bounds, hidden, getShapeOptions);
    } else if (auto* xlsxShape = dynamic_cast<TEscherXlsxShapeRecord*>(child)) {
      out->SetRotateTextWithShape(xlsxShape->RotateTextWithShape(nullptr));
      hint = xlsxShape->HLinkHint(nullptr);
      hasHint = true;
      if (out->ShapeGeom() == nullptr) out->SetShapeGeom(GetFinalShapeGeom(xlsxShape->ShapeGeom(nullptr)));
    } else if (auto* sp = dynamic_cast<TEscherSpRecord*>(child)) {
      out->SetShapeId(sp->Get_ShapeId());
      out->SetShapeType(static_cast<TShapeType>(sp->Get_ShapeType()));
      out->SetFlipH((sp->Get_Flags() & kShapeFlagFlipH) != 0);
      out->SetFlipV((sp->Get_Flags() & kShapeFlagFlipV) != 0);
    } else if (auto* data = dynamic_cast<TEscherClientDataRecord*>(child)) {
      // Text boxes arrive here too, since their record type derives from the client data record;
      // the type of the data tells text from object.
      TBaseClientData* clientData = data->ClientData();
      if (clientData == nullptr) continue;
      if (clientData->ObjRecord() == TClientType::Txo) {
        const auto* txo = dynamic_cast<const TTXO*>(clientData);
        const bool linked = txo != nullptr && txo->Get_IsLinkedText();
        // The DrawingML text has priority over the binary one, except for text linked to a cell,
        // which is always taken from the client data.
        if (out->Text().IsNull() || linked)
          out->SetText(TDrawingRichString::FromRichString(clientData->GetText(workbook), workbook,
                                                          TxoAlignToDrawing(clientData->GetTxoHAlign())));
        out->SetTextFlags(txo != nullptr ? txo->Options : 0);
        out->SetTextRotation(clientData->GetTxoRotation());
      } else if (clientData->ObjRecord() == TClientType::Obj) {
        const std::int32_t type = clientData->ObjectType();
        out->SetObjectType(static_cast<TObjectType>(type));
        const auto* obj = dynamic_cast<const TMsObj*>(clientData);
        if (obj != nullptr && obj->IsExtension()) {
          // Both statements are needed: the flag for a table still to come, the call for one
          // already read.
          hidden = true;
          out->SetVisible(false);
        }
        // Printing is only ever switched off here; without an OBJ record the default stays.
        if (obj != nullptr && !obj->Get_IsPrintable()) out->SetPrint(false);
        out->SetIsActiveX(obj != nullptr && obj->Get_IsActiveX());
        out->SetIsOleObject(clientData->IsOleObject());
        out->SetIsInternal(type == kObjTypeComment || (obj != nullptr && obj->Get_IsAutoFilter()));
      }
    } else if (child->IsContainer()) {
      auto* member = static_cast<TEscherContainerRecord*>(child);
      // The number is the child's position among the container's records of every kind, counted
      // from 0: a nested container at position 2 of path P gets P\2.
      std::u16string path = objectPath + u"\\";
      const std::string number = std::to_string(i);
      path.append(number.begin(), number.end());
      out->AddChild(FindProps(workbook, member, memberBounds, getShapeOptions, path));
    }
  }
  if (getShapeOptions && hasHint && out->ShapeOptions() != nullptr) {
    TDrawingHyperlink link = out->ShapeOptions()->AsHyperLink(kShapeHyperlinkId, TDrawingHyperlink::Null());
    // Only a link that already exists receives the tooltip; a hint alone does not create one.
    if (link.HasValue()) {
      link.Tooltip = hint;
      out->ShapeOptions()->SetDrawingHyperLink(link);
    }
  }
  return out;
}

TShapePropertiesPtr TDrawing::GetObjectProperties(TExcelFile* workbook, TEscherContainerRecord* container,
                                                  bool getShapeOptions, const std::u16string& objectPath,
                                                  std::int32_t objectIndex) {
  RequirePatriarch();
  // A container passed in makes objectIndex and objectPath irrelevant; they serve only to look one
  // up, and the path is then named in the error when nothing is found.
  if (container == nullptr) {
    container = TEscherNavigator::Navigate(*cache_, objectIndex, objectPath);
    if (container == nullptr) XlsMessages::ThrowException(XlsErr{56}, {objectPath});
  }
  // The search starts with fresh bounds, and the path is recomputed from the container, so it is
  // absolute even when objectPath was not.
  TEscherGroupBounds bounds;
  return FindProps(workbook, container, bounds, getShapeOptions, CalcObjPathAbsolute(container));
}

TShapePropertiesPtr TDrawing::GetObjectPropertiesByShapeId(TExcelFile* workbook, std::int64_t shapeId,
                                                           bool getShapeOptions) {
  // A missing shape cache, an unknown id and a root that is not a container all give null instead
  // of an error. The empty path and index 0 passed below go unused because the container is
  // supplied.
  if (cache_->Shape == nullptr) return nullptr;
  std::int32_t index = 0;
  if (!cache_->Shape->Find(shapeId, index)) return nullptr;
  TEscherRecord* root = cache_->Shape->Get_Item(index)->FindRoot();
  if (root == nullptr || !root->IsContainer()) return nullptr;
  return GetObjectProperties(workbook, static_cast<TEscherContainerRecord*>(root), getShapeOptions, u"", 0);
}

IObjChartSheet* TDrawing::GetChart(std::int32_t objectIndex, const std::u16string& objectPath) {
  RequirePatriarch();
  TEscherContainerRecord* container = TEscherNavigator::Navigate(*cache_, objectIndex, objectPath);
  if (container == nullptr || container->ContainedRecords.Count() == 0) return nullptr;
  TEscherClientDataRecord* last = nullptr;
  for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i) {
    auto* data = dynamic_cast<TEscherClientDataRecord*>(container->ContainedRecords[i]);
    // Text boxes also match the client data type and must be skipped, or a text box after the OBJ
    // record would hide the chart. Of several plain client data records the last one counts.
    if (data != nullptr && dynamic_cast<TEscherClientTextBoxRecord*>(data) == nullptr) last = data;
  }
  const auto* obj = last == nullptr ? nullptr : dynamic_cast<const TMsObj*>(last->ClientData());
  return obj == nullptr ? nullptr : obj->Chart();
}

void TDrawing::SetObjectProperty(std::int32_t objectIndex, const std::u16string& objectPath, std::int32_t id,
                                 const TDrawingHyperlink& link) {
  // Nothing happens when the object has no option table.
  if (TEscherOPTRecord* opt = FindOpt(objectIndex, objectPath)) opt->SetHLinkProperty(id, link);
}

// ---- text

TDrawingAlignment TDrawing::GetAlign(const TObjectTextProperties* textProps) {
  return textProps == nullptr ? TDrawingAlignment::Left : TxoAlignToDrawing(textProps->HAlignment);
}

// Decides by run count whether the kept text still describes the new one. With 1 run expected, a
// text that has 2 runs starting at character 0 is rebuilt from those runs, while one with 1 run or
// none leaves the kept text in place.
TDrawingRichString TDrawing::GetFinalText(const TDrawingRichString& kept, TDrawingAlignment alignment,
                                          std::int32_t expectedRunCount, const TRichString& text,
                                          TExcelFile* workbook) {
  if (text.IsEmpty() || kept.IsNull()) return kept;
  const std::int32_t runs = text.Get_RTFRunCount();
  if (runs == expectedRunCount || runs == 0) return kept;
  // Runs()[0] exists because a count of 0 has already returned. Runs that leave the first
  // characters unformatted are not used to rebuild the text.
  if (text.Runs()[0].FirstChar != 0) return kept;
  return TDrawingRichString::FromRichString(text, workbook, alignment);
}

void TDrawing::SetObjectText(std::int32_t objectIndex, const std::u16string& objectPath,
                             TEscherOPTRecord* opt, std::int32_t textMode,
                             const TDrawingRichString& drawingText, const TRichString& richText,
                             const TObjectTextProperties* textProps, TExcelFile* workbook) {
  // A caller that already has the table may pass it and the lookup is skipped.
  if (opt == nullptr) opt = FindOpt(objectIndex, objectPath);
  if (opt == nullptr) return;
  const TShapeFontPtr themeFont = opt->GetRawShapeFont();
  TRichString text;
  // Mode 0 takes just the characters of drawingText, mode 1 the given rich text with its runs, and
  // higher modes convert drawingText with its formatting.
  if (textMode == 0)
    text = TRichString(drawingText.IsNull() ? std::u16string() : drawingText.Get_Value());
  else if (textMode == 1)
    text = richText.Clone();
  else if (!drawingText.IsNull())
    text = drawingText.ToRichString(workbook, themeFont.get());

  // Modes 0 and 1 keep the look of the text they replace; later modes bring their own.
  TDrawingRichString kept = textMode >= 2 ? drawingText : opt->GetRawTextExt();
  auto* container = opt->Parent;
  // A rich text with runs of its own in mode 1 is left as it is; only text without formatting
  // borrows the old look.
  if (textMode < 2 && (textMode == 0 || text.Get_RTFRunCount() == 0)) {
    const TRTFRun keptRun = kept.FirstRun(workbook, themeFont.get());
    // The first run of the old DrawingML text is preferred; when there is none at character 0, the
    // old text box is asked. That box has to be read before it is overwritten further down.
    if (kept.HasValue() && keptRun.FirstChar == 0) {
      text = WithOnlyRun(text, keptRun);
    } else if (TEscherClientTextBoxRecord* box = TextBoxOf(container)) {
      const TRichString boxText = box->GetValue(workbook);
      if (boxText.Get_RTFRunCount() > 0 && boxText.Runs()[0].FirstChar == 0)
        text = WithOnlyRun(text, boxText.Runs()[0]);
    }
  }
  // Must follow the choice of font above, because the replacement works from the text as it is
  // then.
  if (kept.HasValue() && textMode < 2) kept = kept.ReplaceText(text, workbook);

  // The runs a control's caption gains on the way in decide whether the kept text still fits.
  const std::int32_t expectedRuns = text.Get_RTFRunCount();
  // Each child record may change the text, and the next one sees the result. If a text of 0 runs
  // gains one here, its count differs from expectedRuns and GetFinalText rebuilds the DrawingML
  // text with the new font.
  if (container != nullptr)
    for (std::int32_t i = 0; i < container->ContainedRecords.Count(); ++i)
      text = CheckObjectFont(container->ContainedRecords[i], text);
  SetObjectText(container, text, textProps, workbook);
  opt->SetTextExt(GetFinalText(kept, GetAlign(textProps), expectedRuns, text, workbook));
}

void TDrawing::SetObjectTextExt(TEscherOPTRecord* opt, const TDrawingRichString& drawingText,
                                const TObjectTextProperties* textProps, const IShapeProperties* shapeProps,
                                TExcelFile* workbook) {
  if (opt == nullptr) return;
  const IShapeFont* themeFont = shapeProps == nullptr ? nullptr : shapeProps->ShapeThemeFont().get();
  // A null text empties the text box and is stored as null in the table too.
  const TRichString text =
      drawingText.IsNull() ? TRichString() : drawingText.ToRichString(workbook, themeFont);
  SetObjectText(opt->Parent, text, textProps, workbook);
  // Measured against its own run count, the text keeps the DrawingML text as given.
  opt->SetTextExt(GetFinalText(drawingText, GetAlign(textProps), text.Get_RTFRunCount(), text, workbook));
}

// ---- header and footer pictures, images

THeaderOrFooterImageProperties TDrawing::HeaderOrFooterProps(const TEscherOPTRecord& opt) {
  // Header pictures have a size but no cell anchor, so GetHeaderAnchor is used rather than the
  // sheet anchor read in GetImageProperties.
  THeaderOrFooterImageProperties props;
  props.Anchor = opt.GetHeaderAnchor();
  props.FileName = opt.Get_FileName();
  props.SetCropArea(opt.Get_CropArea());
  props.TransparentColor = opt.Get_TransparentColor();
  props.Brightness = opt.Get_Brightness();
  props.Contrast = opt.Get_Contrast();
  props.Gamma = opt.Get_Gamma();
  props.PreferRelativeSize = opt.Get_PreferRelativeSize();
  props.LockAspectRatio = opt.Get_LockAspectRatio();
  props.BiLevel = opt.Get_BiLevel();
  props.Grayscale = opt.Get_Grayscale();
  return props;
}

THeaderOrFooterImageProperties TDrawing::GetHeaderOrFooterImageProperties(std::int32_t pageKind,
                                                                          std::int32_t section) {
  const TEscherOPTRecord* opt = FindHeaderImage(pageKind, section);
  // A section without a picture yields default properties, so the caller cannot tell it from the
  // result by an error.
  return opt == nullptr ? THeaderOrFooterImageProperties() : HeaderOrFooterProps(*opt);
}

TImageProperties TDrawing::GetImageProperties(std::int32_t imageIndex, TExcelFile* /*workbook*/) {
  TImageProperties props;
  TEscherOPTRecord* opt = GetBlip(imageIndex);
  if (opt == nullptr) return props;
  // The anchor is resolved in empty bounds, without the rectangle of any enclosing group.
  TEscherGroupBounds bounds;
  TClientAnchor anchor = TClientAnchor::Null();
  opt->GetAnchor(bounds, anchor);
  props.Anchor = anchor;
  props.ShapeName = opt->Get_ShapeName();
  props.FileName = opt->Get_FileName();
  props.SetCropArea(opt->Get_CropArea());
  props.TransparentColor = opt->Get_TransparentColor();
  props.Brightness = opt->Get_Brightness();
  props.Contrast = opt->Get_Contrast();
  props.Gamma = opt->Get_Gamma();
  // These flags live in the OBJ record, not in the option table; a picture without one keeps the
  // defaults of TImageProperties.
  if (const auto* obj = dynamic_cast<const TMsObj*>(opt->GetObj())) {
    props.Lock = obj->Get_IsLocked();
    props.Print = obj->Get_IsPrintable();
    props.Published = obj->Get_IsPublished();
    props.Disabled = obj->Get_IsDisabled();
    props.DefaultSize = obj->Get_IsDefaultSize();
    props.AutoFill = obj->Get_IsAutoFill();
    props.AutoLine = obj->Get_IsAutoLine();
    props.AutoPic = obj->Get_IsAutoPic();
  }
  // The Open XML shape reader is not reached from the drawing: the title is the one the table keeps.
  props.Title = opt->GetTitle(nullptr);
  props.AltText = opt->Get_AltText();
  props.PreferRelativeSize = opt->Get_PreferRelativeSize();
  props.LockAspectRatio = opt->Get_LockAspectRatio();
  props.BiLevel = opt->Get_BiLevel();
  props.Grayscale = opt->Get_Grayscale();
  return props;
}

}  // namespace tabulon
