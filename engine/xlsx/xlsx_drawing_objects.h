#pragma once
// What the DrawingML drawing parts exchange with a sheet's drawing and with the chart parts: one
// object as the part writer reads it and the part reader builds it, the sheet drawing's side
// (IDrawingObjects) and the chart parts' side (IXlsxChartParts). Both sides are implemented over
// the engine's models by adapters; the drawing parts know only these interfaces.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/core/crop_area.h"
#include "engine/shapes/comment_locator.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/shapes/object_extension.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_theme_refs.h"
#include "engine/shapes/shape_types.h"
#include "engine/xlsx/xlsx_text_body.h"

namespace tabulon {

class IShapeTextSource;
class TSheet;
class TOpenXmlReader;
class TOpenXmlWriter;

// Extensions of the non-visual and shape properties, and the OfficeArt options they map to.
inline constexpr char16_t kCompatExtUri[] = u"{63B3BB69-23CF-44E3-9099-C40C66FF867C}";
inline constexpr char16_t kCameraExtUri[] = u"{84589F7E-364E-4C9E-8A38-B11213B215E9}";
inline constexpr char16_t kShadowObscuredExtUri[] = u"{53640926-AAD7-44D8-BBD7-CCE9431645EC}";
inline constexpr std::int32_t kShadowStyleBooleans = 575;

// A sheet object's Open XML chart model; only the chart parts look inside.
class IXlsxChart {
 public:
  virtual ~IXlsxChart() = default;
};
using TXlsxChartPtr = std::shared_ptr<IXlsxChart>;

// A rectangle in EMU: a shape's place inside its group, or a group's child coordinate space.
struct TXlsxEmuRect {
  std::int64_t Left = 0;
  std::int64_t Top = 0;
  std::int64_t Right = 0;
  std::int64_t Bottom = 0;
};

// One drawing object (or group member, chart user shape, note box), format-neutral: what the
// drawing part writer writes from and the reader fills. Rows and columns of Anchor are 0-based.
struct TXlsxDrawingObject {
  // The object's kind of its OBJ data; Undefined for an object without one (never saved).
  TObjectType ObjectType = TObjectType::Undefined;
  // What the OBJ data says besides the kind.
  bool IsActiveXWithData = false;
  bool IsFormControl = false;
  bool IsCamera = false;
  bool IsOleObject = false;
  // Drop-down arrows of autofilters and validations, rebuilt by their owners.
  bool IsSpecialDropdown = false;
  // An ActiveX or OLE picture that keeps its related parts.
  bool HasRelatedParts = false;
  // An ActiveX control or OLE object of a binary file, whose data the compound file keeps beside
  // the records: a package gets only its picture, and this kind is told as left out.
  std::u16string LeftOutKind;

  std::optional<TClientAnchor> Anchor;
  bool Locked = true;
  bool Printable = true;
  std::u16string Macro;
  bool Published = false;

  // Non-visual properties. -1: no id.
  std::int64_t ShapeId = -1;
  std::u16string Name;
  std::u16string AltText;
  std::u16string Title;
  bool Hidden = false;
  std::optional<TDrawingHyperlink> ClickLink;
  std::optional<TDrawingHyperlink> HoverLink;
  // The control's legacy shape id of a compatibility extension, as read ("_x0000_s1025" unescaped).
  std::u16string CompatShapeId;
  // Another extension of the non-visual properties, kept as XML (the last one read).
  std::u16string KeptExtensionXml;
  std::u16string CameraRange;
  std::u16string CameraShapeId;
  // A camera picture whose legacy drawing is kept as read: a plain picture of the drawing, which
  // keeps its camera extension (the range and legacy shape as read) for the package.
  bool KeptCamera = false;
  bool PreferRelativeResize = true;
  bool LockAspectRatio = false;

  // Shapes.
  bool LocksText = true;
  std::u16string TextLink;
  // The text as read; the writer takes text from TextSource.
  std::optional<TTxBodyRecord> TextBody;
  const IShapeTextSource* TextSource = nullptr;

  // Shape properties. BwMode as the black-and-white option (0 none, 2 gray ... 10 hidden).
  std::int32_t BwMode = 0;
  bool FlipH = false;
  bool FlipV = false;
  // Degrees, clockwise, as the property table holds it (already negated for one flip).
  double Rotation = 0;
  // The place inside the group (top level: none; the anchor holds the place).
  std::optional<TXlsxEmuRect> ChildAnchor;
  // A group's child coordinate space.
  std::optional<TXlsxEmuRect> ChildBounds;
  TShapeType ShapeType = TShapeType::NotPrimitive;
  TShapeGeomPtr Geom;
  // Adjust values of presets, by OfficeArt property id, and the shadow-obscured flag (option 575).
  TShapeOptionListPtr Options;
  TFillStylePtr Fill;
  bool HasFill = true;
  TLineStylePtr Line;
  TEffectProperties Effects;
  // Theme references of the style element; written only when all four are there.
  TShapeLinePtr LineRef;
  TShapeFillPtr FillRef;
  TShapeEffectsPtr EffectRef;
  TShapeFontPtr FontRef;

  // Pictures: the picture's store position (1-based; 0 or less for none), its image type
  // (0 emf .. 7 gif, 8 unknown), file name and crop. The reader gives the blip fill instead.
  std::int32_t BStorePos = 0;
  std::int32_t ImageType = 8;
  std::u16string FileName;
  // The address or file a linked picture is read from, written as an external relationship.
  std::u16string PictureLink;
  TCropArea Crop;
  std::shared_ptr<IBlipFill> BlipFill;

  // Graphic frames: the Open XML chart, or a kept slicer, time slicer or web extension.
  TXlsxChartPtr Chart;
  std::unique_ptr<TXlsxObjectExtension> Extension;

  // Groups: the members in drawing order.
  std::vector<std::unique_ptr<TXlsxDrawingObject>> Members;

  std::int32_t ExtensionKind() const {
    return Extension == nullptr ? 0 : static_cast<std::int32_t>(Extension->ExtensionType);
  }
};
using TXlsxDrawingObjectPtr = std::unique_ptr<TXlsxDrawingObject>;

// One shape drawn on a chart: its place as fractions of the chart area (relative anchors) or as a
// corner and a size in EMU (absolute ones).
struct TXlsxUserShape {
  double FromX = 0;
  double FromY = 0;
  double ToX = 0;
  double ToY = 0;
  double Cx = 0;
  double Cy = 0;
  bool Absolute = false;
  TXlsxDrawingObjectPtr Object;
};

// A sheet's drawing as the drawing parts reach it. Sheet kinds: 0 worksheet, 1 chart sheet,
// 2 dialog sheet, 3 macro sheet, 4 other.
class IDrawingObjects {
 public:
  virtual ~IDrawingObjects() = default;

  virtual std::int32_t SheetKind() const = 0;
  virtual std::u16string SheetName() const = 0;
  // The sheet's row heights and column widths with the workbook's corrections.
  virtual IRowColSize& RowColSize() = 0;

  // Top-level objects in drawing (z) order.
  virtual std::int32_t ObjectCount() const = 0;
  virtual const TXlsxDrawingObject& Object(std::int32_t index) const = 0;
  // The note boxes that have drawing properties, each with the anchor its note computes; strict
  // files draw them in the drawing part.
  virtual std::int32_t NoteBoxCount() const = 0;
  virtual const TXlsxDrawingObject& NoteBox(std::int32_t index) const = 0;

  // Reading. False when the drawing made no object of the description.
  virtual bool AddObject(TXlsxDrawingObjectPtr object) = 0;
  // A box whose shape id belongs to a comment read before: the note of that comment's cell.
  virtual void AddNote(const TXlsxCommentInfo& comment, TXlsxDrawingObjectPtr box) = 0;
  // The shape's text link, formula text starting with "=", to be parsed as Open XML formula text.
  virtual void SetShapeLink(std::int64_t shapeId, const std::u16string& formula) = 0;
};

// The Open XML chart parts as the drawing parts reach them.
class IXlsxChartParts {
 public:
  virtual ~IXlsxChartParts() = default;
  // Reads the chart part the reader's current part relates under relId into a new chart model.
  virtual TXlsxChartPtr ReadChart(TOpenXmlReader& reader, const std::u16string& relId) = 0;
  // Writes the chart into the writer's current part (created by the caller). number is what the
  // chart relates its chart drawing under ("chartdrawing" + number). Returns the chart's user
  // shapes, null when it has none (no chart drawing then).
  virtual const std::vector<TXlsxUserShape>* WriteChart(TOpenXmlWriter& writer, const IXlsxChart& chart,
                                                        std::int32_t number) = 0;
};

// Where a save finds each sheet's drawing and the chart parts. The drawing layer installs one at
// start-up; until then a loaded drawing part stays kept and goes back as it was, and the drawings
// of a binary file are reported as left out.
class IDrawingObjectsSource {
 public:
  virtual ~IDrawingObjectsSource() = default;
  // Null for a sheet without a drawing.
  virtual std::unique_ptr<IDrawingObjects> ForSheet(TSheet& sheet) = 0;
  virtual IXlsxChartParts& ChartParts() = 0;

  // Null when none is installed.
  static IDrawingObjectsSource* Installed();
};

// Not owned; null uninstalls.
void InstallDrawingObjectsSource(IDrawingObjectsSource* source);

}  // namespace tabulon
