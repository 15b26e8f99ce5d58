// TDrawing: adding pictures, autoshapes, chart frames and groups, and the steps that copy an
// object's format-neutral properties into its property table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/numeric_helpers.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/drawing_add.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/legacy_drawing_info.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"
#include "engine/shapes/shape_theme_refs.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

constexpr std::int32_t kPictureFrameShape = 75;
// For the boolean ids 191 and 127 one property holds several flags, so the calls below pass a bit
// mask along with the id.
constexpr std::int32_t kPropFitShapeToText = 191;
constexpr std::int32_t kPropLockGroup = 127;
constexpr std::int32_t kPropTextFlow = 136;
constexpr std::int32_t kPropArrowAdjust = 327;
constexpr std::int32_t kPropDescription = 897;
constexpr std::int32_t kPropFilled = 443;
constexpr std::int32_t kArrowAdjustDefault = 10800;

// The slot is a function-local static, built on the first call, so a builder can be installed even
// while other static objects are still being initialised.
std::unique_ptr<IObjectChartBuilder>& ChartBuilderSlot() {
  static std::unique_ptr<IObjectChartBuilder> slot;
  return slot;
}

TEscherSpContainerRecord* ShapeContainer(TEscherContainerRecord* container) {
  return container == nullptr ? nullptr : container->AsSpContainer();
}

// Null and properties of another type both give null, which is how the object-only steps are
// skipped for plain pictures.
const TObjectProperties* AsObjectProps(const TBaseImageProperties* props) {
  return dynamic_cast<const TObjectProperties*>(props);
}

// A member of a group is placed in the group's coordinates by the child part of its anchor.
bool PlacedInGroup(const TBaseImageProperties* props, TEscherContainerRecord* parent,
                   TEscherContainerRecord* patriarch) {
  const auto* image = dynamic_cast<const TImageProperties*>(props);
  // A null parent or the patriarch means the top level, where a child anchor does not count as a
  // place in a group.
  return parent != nullptr && parent != patriarch && image != nullptr && image->Anchor.has_value() &&
         image->Anchor->ChildAnchor.HasValue();
}

std::optional<TClientAnchor> CellAnchorOf(const TImageProperties* props, TEscherContainerRecord* parent,
                                          TEscherContainerRecord* patriarch) {
  // A group member gets no cell anchor; its place travels separately, through ChildPlaceOf.
  if (props == nullptr || PlacedInGroup(props, parent, patriarch)) return std::nullopt;
  return props->Anchor;
}

// Gives a place as origin and size, not as two corners: a child anchor from (10, 20) to (110, 70)
// becomes 10, 20, 100, 50. Without a child anchor the object's child offset and extent are used,
// in EMU.
TDrawingChildPlace ChildPlaceOf(const TObjectProperties* props) {
  if (props == nullptr) return {};
  if (props->Anchor.has_value() && props->Anchor->ChildAnchor.HasValue()) {
    const TChildAnchor& c = props->Anchor->ChildAnchor;
    return TDrawingChildPlace{c.X1, c.Y1, c.X2 - c.X1, c.Y2 - c.Y1};
  }
  const TDrawingPoint offset = props->GetChOffs();
  const TObjectChildExtent extent = props->GetChExt();
  return TDrawingChildPlace{static_cast<double>(offset.X.Emu), static_cast<double>(offset.Y.Emu),
                            static_cast<double>(extent.Cx), static_cast<double>(extent.Cy)};
}

// The result is null both for a null record and for client data that is not a TMsObj, so callers
// test only this one pointer.
TMsObj* ObjOf(TEscherClientDataRecord* record) {
  return record == nullptr ? nullptr : dynamic_cast<TMsObj*>(record->ClientData());
}

void SetMacro(TEscherClientDataRecord* record, std::unique_ptr<TParsedTokenList> macro) {
  // Without a macro the object's formula stays as it is; a null must not be passed on as a new
  // value.
  if (macro == nullptr) return;
  if (TMsObj* obj = ObjOf(record)) obj->SetObjFormulaMacro(std::move(macro));
}

void KeepExtensionXml(TMsObj* obj, const TObjectProperties* props) {
  if (obj != nullptr && props != nullptr) obj->KeptExtensionXml = props->KeptText;
}

}  // namespace

// Hands back the builder that was installed before, so a caller can restore it later. Installing
// null removes the builder, and AddChart then throws.
std::unique_ptr<IObjectChartBuilder> InstallObjectChartBuilder(std::unique_ptr<IObjectChartBuilder> builder) {
  return std::exchange(ChartBuilderSlot(), std::move(builder));
}

// The pointer is borrowed: it is null until a builder is installed, and it must not be kept beyond
// the life of the installed one.
IObjectChartBuilder* ObjectChartBuilder() { return ChartBuilderSlot().get(); }

// ---- small helpers

std::int32_t TDrawing::GetJpegAngle(TJpegOrientation orientation) {
  // The two diagonal orientations are split into a turn and a vertical flip: Transpose is 270
  // degrees and Transverse 90, both with GetJpegFlipV answering true. The two methods must
  // therefore change together.
  switch (orientation) {
    case TJpegOrientation::Rotate180:
      return 180;
    case TJpegOrientation::Transpose:
    case TJpegOrientation::Rotate270:
      return 270;
    case TJpegOrientation::Rotate90:
    case TJpegOrientation::Transverse:
      return 90;
    // Normal and the two plain mirrors need no turn.
    default:
      return 0;
  }
}

bool TDrawing::GetJpegFlipH(TJpegOrientation orientation) {
  return orientation == TJpegOrientation::MirrorHorizontal;
}

bool TDrawing::GetJpegFlipV(TJpegOrientation orientation) {
  // Transpose and Transverse are listed here because GetJpegAngle covers only their turning part.
  return orientation == TJpegOrientation::MirrorVertical || orientation == TJpegOrientation::Transpose ||
         orientation == TJpegOrientation::Transverse;
}

void TDrawing::Mirror(bool flipH, bool flipV, TEscherContainerRecord* container) {
  TEscherSpContainerRecord* shape = ShapeContainer(container);
  // Containers that are not shapes, and shapes without their SP record, have no flags to change.
  if (shape == nullptr || shape->SP == nullptr) return;
  constexpr std::uint32_t kFlipH = 0x40;
  // Both flip bits are cleared first, so the arguments are the final state and not a toggle. A
  // second call replaces what the first one set, so a caller that wants to add a flip must combine
  // it with the existing one itself.
  std::uint32_t flags = shape->SP->Get_Flags() & ~(kFlipH | TEscherSpRecord::kFlipV);
  if (flipH) flags |= kFlipH;
  if (flipV) flags |= TEscherSpRecord::kFlipV;
  shape->SP->Set_Flags(flags);
}

TCropArea TDrawing::GetCropArea(const TDrawingRelativeRectNullable& sourceRect) {
  // No source rectangle gives the default crop area.
  if (sourceRect.GetIsNull()) return TCropArea::Create();
  const TDrawingRelativeRect& r = sourceRect.GetValue();
  // Turns a fraction of the picture into 16.16 fixed point, where 65536 is the whole side: 0.25
  // becomes 16384 and -0.1 becomes -6554.
  auto fixed = [](double fraction) {
    const double v = TbnMath::Round(fraction * 65536.0);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // throws before the cast.
    if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()))
      throw rtl::ERangeError(u"Range check error");
    return static_cast<std::int32_t>(v);
  };
  // Create takes top, bottom, left, right, which is not the usual order of a rectangle.
  return TCropArea::Create(fixed(r.Top), fixed(r.Bottom), fixed(r.Left), fixed(r.Right));
}

TXlsImgType TDrawing::GetImageType(std::span<const std::uint8_t> data, std::u16string_view contentType) {
  // The bytes decide; the declared content type is asked only when they are not recognised, so a
  // wrongly labelled picture still gets its real type.
  const TXlsImgType found = TImageUtils::GetImageType(data);
  if (found != TXlsImgType::Unknown) return found;
  return GetImageTypeOfContentType(contentType);
}

// Moves the extension from the properties to the object record, and for slicers and timelines also
// replaces the shape's look with a placeholder. It has to run before the text, fill and border are
// read from props, or the placeholder would not reach the property table.
void TDrawing::ProcessWebExtension(TObjectProperties* props, TMsObj* clientData) {
  if (props == nullptr || props->Extension == nullptr || clientData == nullptr) return;
  // Read before the move below, after which props no longer holds the extension.
  const TExtensionType kind = props->Extension->ExtensionType;
  clientData->ObjectExtension = std::move(props->Extension);
  const char16_t* text = nullptr;
  switch (kind) {
    case TExtensionType::Slicer:
      text =
          u"This shape represents a slicer. Slicers are supported in Excel 2010 or later. If the shape was "
          u"modified in an earlier version of Excel, or if the workbook was saved in Excel 2003 or earlier, "
          u"the slicer cannot be used.";
      break;
    case TExtensionType::TableSlicer:
      text =
          u"This shape represents a table slicer. Table slicers are supported in Excel or later. If the "
          u"shape was modified in an earlier version of Excel, or if the workbook was saved in Excel 2007 "
          u"or earlier, the slicer can't be used.";
      break;
    case TExtensionType::TimeSlicer:
      text = u"Timeline: Works in Excel or higher. Do not move or resize.";
      break;
    default:
      // Other kinds only hand over their extension and keep their own text, fill and border.
      return;
  }
  // Whatever text, fill and border the shape came with is overwritten from here on.
  props->RichText = TDrawingRichString::Create(text);
  props->ShapeFill = TSolidFill_Create(TDrawingColor::FromRgb(255, 255, 255));
  props->ShapeBorder = TLineStyle_Create(TFillStylePtr());
}

// Returns null when there is no macro, which SetMacro accepts. The add methods call this before
// they create a container, so an exception from the parser leaves no half-built shape behind.
std::unique_ptr<TParsedTokenList> TDrawing::ParseMacro(TExcelFile* workbook, std::int32_t sheetIndex,
                                                       const TBaseImageProperties* props, bool fromXlsx) {
  if (props == nullptr || props->Macro.empty()) return nullptr;
  // Macro text from xlsx gets an equals sign in front, so Module1.Run is parsed as =Module1.Run;
  // text from elsewhere is parsed as it stands.
  TFormulaConvertTextToInternal parser(workbook, sheetIndex, fromXlsx ? u"=" + props->Macro : props->Macro,
                                       true);
  // The mode has to be set before Parse, which does the work.
  if (fromXlsx) parser.SetReadingXlsx();
  parser.Parse();
  return parser.GetTokens();
}

// Copies the raw numbered options into the table. It runs before SetExtendedProps in the add
// methods, so the format-neutral properties written there come after these.
void TDrawing::SetShapeProps(const IShapeProperties* shapeOptions, TEscherOPTRecord& table,
                             TEscherContainerRecord* container) {
  if (shapeOptions == nullptr) return;
  // Done before the options are looked at, so a shape without an option list still gets its flips.
  Mirror(shapeOptions->FlipH(), shapeOptions->FlipV(), container);
  const TShapeOptionListPtr& options = shapeOptions->ShapeOptions();
  if (options == nullptr) return;
  for (std::int32_t id : options->Keys()) {
    const TShapeOptionValue value = options->Item(id);
    // Numbers and image bytes are the two kinds copied; an option of another kind, or an image
    // without bytes, is passed over.
    if (value.Kind == TShapeOptionValueType::Number) {
      table.SetLongProperty(id, static_cast<std::int32_t>(value.Number));
    } else if (value.Kind == TShapeOptionValueType::ImageByteArray && value.Bytes != nullptr) {
      table.AddBlip(id, *value.Bytes);
    }
  }
}

// Writes the format-neutral properties into the table and uses props up on the way: fill, border,
// effects, hyperlinks and body properties are cleared or moved out once written. Names and texts
// apply to every picture; the rest needs a TObjectProperties.
void TDrawing::SetExtendedProps(TExcelFile* workbook, TSheet* sheet, TImageProperties* props,
                                TEscherOPTRecord& table, TSystemColor lineSystemColor,
                                TSystemColor defaultSystemColor, bool applyLine) {
  if (props == nullptr) return;
  table.Set_ShapeName(props->ShapeName);
  // An empty text writes no property at all.
  if (!props->AltText.empty()) table.SetStringProperty(kPropDescription, props->AltText);
  if (!props->Title.empty()) table.SetTitle(props->Title);
  if (table.IsArrow() && table.GetInt(kPropArrowAdjust, kArrowAdjustDefault) == kArrowAdjustDefault)
    table.SetIntProperty(kPropArrowAdjust, kArrowAdjustDefault, kArrowAdjustDefault);
  auto* objectProps = dynamic_cast<TObjectProperties*>(props);
  if (objectProps == nullptr) return;
  // The mask has the same bit in both halves: OfficeArt keeps a flag's value in the low 16 bits
  // and, in the high 16, whether that value is to be used.
  if (objectProps->AutoSize) table.SetBoolProperty(kPropFitShapeToText, 0x00020002u, false, true);
  if (objectProps->LockAspectRatio) table.SetBoolProperty(kPropLockGroup, 0x00800080u, false, true);
  if (objectProps->TextProperties != nullptr) {
    // Zero stands for no change: a rotation other than 1, 2 or 3 leaves the table's text flow
    // alone.
    std::int32_t flow = 0;
    switch (objectProps->TextProperties->Rotation) {
      case 1:
        flow = 2;
        break;
      case 2:
        flow = 3;
        break;
      case 3:
        flow = 5;
        break;
      default:
        break;
    }
    if (flow != 0) table.SetIntProperty(kPropTextFlow, table.GetInt(kPropTextFlow, 0) | flow, std::nullopt);
  }
  const IShapeProperties* shape = props->ShapeOptions.get();
  // Fill and line are written only with a workbook at hand; without one both stay in props.
  if (workbook != nullptr) {
    // Says whether the shape counts as filled by default, taken from its own options; no options
    // or no such entry means not filled.
    const bool defaultFilled = shape != nullptr && shape->ShapeOptions() != nullptr &&
                               shape->ShapeOptions()->AsBool(kPropFilled, false);
    // Called even without a fill, with a null one, so that the default passed beside it can be
    // applied.
    table.SetFillColor(
        workbook,
        objectProps->ShapeFill != nullptr ? TShapeFill_Create(true, objectProps->ShapeFill) : TShapeFillPtr(),
        defaultSystemColor, defaultFilled);
    objectProps->ShapeFill = nullptr;
    // The add methods pass fromXlsx here. For other sources the line is not touched and the border
    // stays in props.
    if (applyLine) {
      table.SetLineStyle(workbook,
                         objectProps->ShapeBorder != nullptr
                             ? TShapeLine_Create(true, objectProps->ShapeBorder)
                             : TShapeLinePtr(),
                         lineSystemColor);
      objectProps->ShapeBorder = nullptr;
    }
  }
  table.SetEffectProps(objectProps->Effects);
  objectProps->Effects = TEffectProperties();
  // Entry 0 is the link followed on a click and entry 1 the one for hovering; both are cleared
  // afterwards, written or not.
  if (objectProps->Hyperlinks[0].HasValue()) table.SetHlinkClick(objectProps->Hyperlinks[0]);
  if (objectProps->Hyperlinks[1].HasValue()) table.SetHlinkHover(objectProps->Hyperlinks[1]);
  objectProps->Hyperlinks = {};
  if (objectProps->BodyPr != nullptr) table.SetBodyPr(std::move(objectProps->BodyPr));
  // Set for visible and hidden objects alike, with the sense turned round: Hidden false gives
  // Visible true.
  table.Set_Visible(!objectProps->Hidden);
  if (shape != nullptr) {
    table.SetShapeGeom(shape->ShapeGeom());
    table.SetShapeFont(shape->ShapeThemeFont());
  }
  static_cast<void>(sheet);
}

// ---- counts

std::int32_t TDrawing::Get_DrawingCount() const {
  // Without a cache the drawing has no objects to count, so the answer is 0.
  return cache_ == nullptr ? 0 : const_cast<TDrawing*>(this)->ImageCount();
}

std::int32_t TDrawing::Get_ObjectCount() const { return cache_ == nullptr ? 0 : ObjectCount(); }

bool TDrawing::Get_HasLegacy() {
  // Both the cache and its anchor list are needed before any object can be asked.
  if (cache_ == nullptr || cache_->Anchor == nullptr) return false;
  for (std::int32_t i = 0; i < ObjectCount(); ++i)
    if (LegacyMustBeSaved(i)) return true;
  return false;
}

// ---- pictures

void TDrawing::AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                        const TImageProperties* props, const std::u16string& shapeName, TSheet* sheet,
                        std::int32_t sheetIndex, TEscherContainerRecord* parent, bool fromXlsx,
                        TJpegOrientation orientation) {
  AddImage(workbook, data, imageType, props, shapeName, sheet, sheetIndex, parent, fromXlsx, nullptr,
           orientation);
}

// Forwards as a sheet picture, not a header or footer one; a null cameraSource makes it an
// ordinary picture.
void TDrawing::AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                        const TImageProperties* props, const std::u16string& shapeName, TSheet* sheet,
                        std::int32_t sheetIndex, TEscherContainerRecord* parent, bool fromXlsx,
                        std::unique_ptr<TParsedTokenList> cameraSource, TJpegOrientation orientation) {
  AddImage(workbook, data, imageType, props, false, shapeName, sheet, sheetIndex, parent, fromXlsx,
           std::move(cameraSource), orientation);
}

// The overload that does the work. It builds the container, the property table and the object
// record, gives them to AddNewObject, and then completes the table through the raw pointers kept
// before the owners were moved away.
void TDrawing::AddImage(TExcelFile* workbook, std::span<const std::uint8_t> data, TXlsImgType imageType,
                        const TBaseImageProperties* props, bool isHeaderOrFooter,
                        const std::u16string& shapeName, TSheet* sheet, std::int32_t sheetIndex,
                        TEscherContainerRecord* parent, bool fromXlsx,
                        std::unique_ptr<TParsedTokenList> cameraSource, TJpegOrientation orientation) {
  // A copy, because the check below may convert the picture in place while the caller's bytes are
  // read-only.
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  if (bytes.empty()) {
    // Empty data is replaced by the blank picture, and the type has to change with it, whatever
    // the caller passed.
    bytes = blankPicture_;
    imageType = TXlsImgType::Bmp;
  }
  // Only 32-bit bitmaps need converting: the binary format stores the others as they are.
  TImageUtils::CheckImgValid(bytes, imageType, true);
  // A header or footer picture has a size instead of a place, and no object record.
  const auto* imageProps = isHeaderOrFooter ? nullptr : dynamic_cast<const TImageProperties*>(props);
  const auto* headerProps =
      isHeaderOrFooter ? dynamic_cast<const THeaderOrFooterImageProperties*>(props) : nullptr;
  std::unique_ptr<TParsedTokenList> macro = ParseMacro(workbook, sheetIndex, imageProps, fromXlsx);

  const TImageProperties emptyProps;
  // With null props the table is built from default settings; emptyProps must outlive this
  // reference.
  const TBaseImageProperties& settings =
      props != nullptr ? *props : static_cast<const TBaseImageProperties&>(emptyProps);
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);
  TEscherSpContainerRecord* c = container.get();
  std::unique_ptr<TEscherOPTRecord> table = TEscherOPTRecord::CreateFromDataImg(
      bytes, imageType, settings, shapeName, GroupCache(), cache_.get(), c);
  TEscherOPTRecord* opt = table.get();
  // The const is cast away because ProcessWebExtension and SetExtendedProps take parts out of the
  // object. A caller must not count on its extension, fill or effects afterwards.
  auto* objectProps = const_cast<TObjectProperties*>(AsObjectProps(imageProps));
  const TDrawingChildPlace place = ChildPlaceOf(objectProps);

  std::unique_ptr<TMsObj> obj;
  std::optional<TClientAnchor> cellAnchor;
  std::optional<THeaderOrFooterAnchor> headerAnchor;
  if (isHeaderOrFooter) {
    headerAnchor = headerProps != nullptr ? headerProps->Anchor : THeaderOrFooterAnchor::Null();
  } else {
    // A camera source turns the picture into a camera object, which then owns the parsed tokens.
    obj = cameraSource != nullptr
              ? TMsObj::CreateEmptyCamera(cache_->MaxObjId, imageProps, std::move(cameraSource))
              : TMsObj::CreateEmptyImg(cache_->MaxObjId, imageProps);
    ProcessWebExtension(objectProps, obj.get());
    KeepExtensionXml(obj.get(), objectProps);
    cellAnchor = CellAnchorOf(imageProps != nullptr ? imageProps : &emptyProps, parent, cache_->Patriarch);
  }
  TEscherClientDataRecord* record =
      AddNewObject(parent, parent, std::move(container), kPictureFrameShape, cellAnchor, headerAnchor, sheet,
                   std::move(table), std::move(obj), place, false);
  // The flips are remembered because the orientation step below sets both flip bits afresh.
  bool flipH = false;
  bool flipV = false;
  if (imageProps != nullptr) {
    SetShapeProps(imageProps->ShapeOptions.get(), *opt, c);
    SetMacro(record, std::move(macro));
    if (imageProps->ShapeOptions != nullptr) {
      flipH = imageProps->ShapeOptions->FlipH();
      flipV = imageProps->ShapeOptions->FlipV();
    }
  }
  // Skips itself for header and footer pictures, whose imageProps is null.
  SetExtendedProps(workbook, nullptr, const_cast<TImageProperties*>(imageProps), *opt, TSystemColor::None,
                   TSystemColor::InfoBk, fromXlsx);
  if (orientation != TJpegOrientation::Normal) {
    // Written after SetShapeProps, so this angle replaces one that the shape options stored under
    // the same id.
    opt->SetInt1616Property(4, GetJpegAngle(orientation), std::nullopt);
    // A flip of the shape and a flip of the JPEG cancel out: a shape with flipH true and a
    // MirrorHorizontal picture ends up unflipped, while either one alone gives a flip.
    Mirror(GetJpegFlipH(orientation) != flipH, GetJpegFlipV(orientation) != flipV, c);
  }
}

void TDrawing::AddImage(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                        TObjectProperties& props, TEscherContainerRecord* parent, bool fromXlsx,
                        std::unique_ptr<TParsedTokenList> cameraSource) {
  // A picture fill without a picture adds nothing.
  if (props.BlipFill == nullptr || props.BlipFill->Blip() == nullptr) return;
  const TBlipPtr blip = props.BlipFill->Blip();
  props.FileName = blip->ImageFileName();
  // File name and crop must be in props before the call below, which builds the property table
  // from them.
  props.SetCropArea(GetCropArea(props.BlipFill->SourceRect()));
  const TXlsImgType type = GetImageType(blip->PictureData(), blip->ContentType());
  AddImage(workbook, blip->PictureData(), type, &props, props.ShapeName, sheet, sheetIndex, parent, fromXlsx,
           std::move(cameraSource), TJpegOrientation::Normal);
}

// ---- shapes, charts and groups

TEscherClientDataRecord* TDrawing::AddShape(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                            TObjectProperties& props, TEscherContainerRecord* parent,
                                            bool fromXlsx) {
  // The shape type comes from these options, so without them nothing can be added.
  if (props.ShapeOptions == nullptr) return nullptr;
  std::unique_ptr<TParsedTokenList> macro = ParseMacro(workbook, sheetIndex, &props, fromXlsx);
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);
  TEscherSpContainerRecord* c = container.get();
  std::unique_ptr<TEscherOPTRecord> table =
      TEscherOPTRecord::CreateFromDataShape(GroupCache(), cache_.get(), c);
  TEscherOPTRecord* opt = table.get();
  std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyShape(cache_->MaxObjId, &props, true);
  // Must come before the RichText test below, which then sees the placeholder text of a slicer or
  // timeline.
  ProcessWebExtension(&props, obj.get());
  KeepExtensionXml(obj.get(), &props);
  TEscherClientDataRecord* record = AddNewObject(
      parent, parent, std::move(container), static_cast<std::int32_t>(props.ShapeOptions->ShapeType()),
      CellAnchorOf(&props, parent, cache_->Patriarch), std::nullopt, sheet, std::move(table), std::move(obj),
      ChildPlaceOf(&props), false);
  SetShapeProps(props.ShapeOptions.get(), *opt, c);
  // The text goes to two places: into the shape's text record and, as the rich original, beside
  // the property table.
  if (props.RichText.HasValue()) {
    SetObjectText(c, props.GetRichText(workbook), props.TextProperties.get(), workbook);
    opt->SetTextExt(props.RichText);
  }
  SetMacro(record, std::move(macro));
  SetExtendedProps(workbook, sheet, &props, *opt, TSystemColor::None, TSystemColor::InfoBk, fromXlsx);
  return record;
}

void TDrawing::AddChart(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                        TObjectProperties& props, TEscherContainerRecord* parent, bool fromXlsx) {
  // Tested ahead of the builder, so a chart without shape options is skipped quietly even when no
  // builder is installed.
  if (props.ShapeOptions == nullptr) return;
  IObjectChartBuilder* builder = ObjectChartBuilder();
  if (builder == nullptr) throw ETabulonException(u"Adding a chart to a sheet is not supported yet.");
  std::unique_ptr<TParsedTokenList> macro = ParseMacro(workbook, sheetIndex, &props, fromXlsx);
  // The chart is built before its container, so an exception from the builder leaves no partly
  // made shape. A null sheet passes null globals.
  std::unique_ptr<IObjChartSheet> chart =
      builder->BuildChart(sheet != nullptr ? sheet->Globals : nullptr, props);
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(parent);
  TEscherSpContainerRecord* c = container.get();
  std::unique_ptr<TEscherOPTRecord> table =
      TEscherOPTRecord::CreateFromDataChart(GroupCache(), cache_.get(), c);
  TEscherOPTRecord* opt = table.get();
  std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyChart(cache_->MaxObjId, &props, true, std::move(chart));
  ProcessWebExtension(&props, obj.get());
  KeepExtensionXml(obj.get(), &props);
  TEscherClientDataRecord* record = AddNewObject(
      parent, parent, std::move(container), static_cast<std::int32_t>(props.ShapeOptions->ShapeType()),
      CellAnchorOf(&props, parent, cache_->Patriarch), std::nullopt, sheet, std::move(table), std::move(obj),
      ChildPlaceOf(&props), false);
  SetShapeProps(props.ShapeOptions.get(), *opt, c);
  SetMacro(record, std::move(macro));
  SetExtendedProps(workbook, nullptr, &props, *opt, TSystemColor::None, TSystemColor::InfoBk, fromXlsx);
}

// Makes the group's container and, inside it, a shape container that stands for the group itself.
// It adds no members: AddObject does that with the returned pointer, which the parent's record
// list owns.
TEscherSpgrContainerRecord* TDrawing::AddGroup(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                               TObjectProperties& props, TEscherContainerRecord* parent,
                                               bool fromXlsx) {
  std::unique_ptr<TParsedTokenList> macro = ParseMacro(workbook, sheetIndex, &props, fromXlsx);
  std::unique_ptr<TEscherSpgrContainerRecord> group = CreateSPGrContainer(parent);
  TEscherSpgrContainerRecord* g = group.get();
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(g);
  TEscherSpContainerRecord* c = container.get();
  // The group's coordinate space as corners: offset 100 with extent 500 runs from 100 to 600.
  std::int64_t left = props.GetChOffs().X.Emu;
  std::int64_t top = props.GetChOffs().Y.Emu;
  std::int64_t right = left + props.GetChExt().Cx;
  std::int64_t bottom = top + props.GetChExt().Cy;
  if (!props.ChildExtent.has_value()) {
    // Without a coordinate space of its own the group spans its members' places.
    bool first = true;
    for (const TObjectPropertiesPtr& child : props.Children) {
      // Members without a child anchor do not widen the span; if none has one, the corners
      // computed above stay.
      if (child == nullptr || !child->Anchor.has_value() || !child->Anchor->ChildAnchor.HasValue()) continue;
      const TChildAnchor& a = child->Anchor->ChildAnchor;
      // Cut towards zero, so 10.9 becomes 10 and -10.9 becomes -10.
      const auto x1 = static_cast<std::int64_t>(std::trunc(a.X1));
      const auto y1 = static_cast<std::int64_t>(std::trunc(a.Y1));
      const auto x2 = static_cast<std::int64_t>(std::trunc(a.X2));
      const auto y2 = static_cast<std::int64_t>(std::trunc(a.Y2));
      // The first counted member sets the corners and later ones widen them: members at 10 to 50
      // and 30 to 90 give 10 to 90. Starting from the old values would wrongly pull in the offset.
      left = first ? x1 : std::min(left, x1);
      top = first ? y1 : std::min(top, y1);
      right = first ? x2 : std::max(right, x2);
      bottom = first ? y2 : std::max(bottom, y2);
      first = false;
    }
  }
  // Added before AddNewObject receives the container, so the group's bounds stand ahead of what
  // that call appends.
  c->ContainedRecords.Add(
      std::make_unique<TEscherSpgrRecord>(GroupCache(), cache_.get(), c, left, top, right, bottom));
  std::unique_ptr<TEscherOPTRecord> table =
      TEscherOPTRecord::CreateFromDataGroup(GroupCache(), cache_.get(), c);
  TEscherOPTRecord* opt = table.get();
  std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyGroup(cache_->MaxObjId, &props, true);
  KeepExtensionXml(obj.get(), &props);
  const std::int32_t shapeType =
      props.ShapeOptions != nullptr ? static_cast<std::int32_t>(props.ShapeOptions->ShapeType()) : 0;
  // The two container arguments differ here, unlike in the other add methods: the group is placed
  // relative to parent, but its shape container belongs to g.
  TEscherClientDataRecord* record = AddNewObject(
      parent, g, std::move(container), shapeType, CellAnchorOf(&props, parent, cache_->Patriarch),
      std::nullopt, sheet, std::move(table), std::move(obj), ChildPlaceOf(&props), true);
  SetShapeProps(props.ShapeOptions.get(), *opt, c);
  SetMacro(record, std::move(macro));
  // Groups do not go through SetExtendedProps, so the name is set here.
  opt->Set_ShapeName(props.ShapeName);
  // No parent means the top level of the sheet.
  TEscherContainerRecord* into = parent != nullptr ? parent : cache_->Patriarch;
  g->Parent = into;
  // The move leaves g valid, as the record itself stays where it is and only its owner changes.
  into->ContainedRecords.Add(std::move(group));
  return g;
}

// Picks the way to add an object by testing in a fixed order: group, legacy object, chart,
// picture, plain shape. Only a plain shape returns its record; null is the normal answer for the
// others and does not mean failure.
TEscherClientDataRecord* TDrawing::AddObject(TExcelFile* workbook, TSheet* sheet, std::int32_t sheetIndex,
                                             TObjectProperties& props, TEscherContainerRecord* parent,
                                             bool fromXlsx, TLegacyInfo* legacy, std::int32_t controlId) {
  if (props.ShapeOptions == nullptr) return nullptr;
  if (props.ShapeOptions->ObjectType() == TObjectType::Group) {
    // An empty group is dropped whole, so no container without members is written.
    if (props.Children.empty()) return nullptr;
    TEscherSpgrContainerRecord* group = AddGroup(workbook, sheet, sheetIndex, props, parent, fromXlsx);
    // Members are added with the new group as parent, and may be groups themselves. Their
    // controlId is left at its default, so a member is matched to legacy data by its own shape id.
    for (const TObjectPropertiesPtr& child : props.Children)
      if (child != nullptr) AddObject(workbook, sheet, sheetIndex, *child, group, fromXlsx, legacy);
    return nullptr;
  }
  // Legacy data wins over the chart and picture tests below. A negative controlId means the object
  // is no control and is not looked up.
  if (legacy != nullptr &&
      (!props.LegacyShapeId.empty() || (controlId >= 0 && legacy->Controls.ContainsKey(controlId)))) {
    AddObjectWithLegacy(workbook, parent, sheetIndex, sheet, props, controlId, *legacy);
    return nullptr;
  }
  // Tested before the picture fill, so a chart frame that also has one is still added as a chart.
  if (props.Extension != nullptr && props.Extension->ExtensionType == TExtensionType::Chart) {
    AddChart(workbook, sheet, sheetIndex, props, parent, fromXlsx);
    return nullptr;
  }
  if (props.BlipFill != nullptr) {
    AddImage(workbook, sheet, sheetIndex, props, parent, fromXlsx, nullptr);
    return nullptr;
  }
  return AddShape(workbook, sheet, sheetIndex, props, parent, fromXlsx);
}

}  // namespace tabulon
