// The DrawingML drawing part of a sheet: anchors, alternate content, shapes, pictures, groups,
// graphic frames and geometry; the charts met, written after the sheets; chart drawings.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/client_anchor.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/graphics/image_utils.h"
#include "engine/package/open_xml_writer.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/shape_properties.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_media.h"
#include "engine/xlsx/xlsx_text_body.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Turns a sheet's drawing objects into the XML of a drawing part, and a chart's user shapes into a
// chart drawing part. WriteDrawing sets the shared sheet_ state and hands objects that have an
// anchor to WriteOneActualDrawing, which filters them, writes the anchor element and lets
// WriteEG_ObjectChoices pick the writer for the object's type. Charts and web extensions met on
// the way get just a reference in the drawing. Their parts are queued and come out when
// WritePendingCharts and WritePendingWebExtensions run, so those calls belong after the sheets.
// Element names mostly take the writer's default prefix, which WithPrefix switches for a stretch
// of nested XML.
constexpr char16_t kDrawingContentType[] = u"application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr char16_t kChartContentType[] = u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr char16_t kChartDrawingContentType[] =
    u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";

// Builds a namespace or extension address from the shared host prefix and a path that starts with
// a slash.
std::u16string Ms(std::u16string_view path) { return std::u16string(kHostM) + std::u16string(path); }
std::u16string A14Ns() { return Ms(u"/office/drawing/2010/main"); }

// EMU of a pixel count: 3/4 point per pixel, 12700 EMU per point.
std::int64_t PixelsToEmu(double pixels) { return static_cast<std::int64_t>(std::llround(pixels * 9525.0)); }

std::u16string EmuText(std::int64_t value) { return rtl::IntToStr(value); }

// Runs body with the element prefix set, restoring it also on failure.
template <typename F>
void WithPrefix(TOpenXmlWriter& w, std::u16string_view prefix, F&& body) {
  // The old prefix is copied, not referenced, because the next line overwrites the member. The
  // copy also lets calls nest: an inner "a" block inside an "xdr" block returns to "xdr" when it
  // ends.
  const std::u16string saved = w.DefaultElementPrefix;
  w.DefaultElementPrefix = std::u16string(prefix);
  try {
    body();
  } catch (...) {
    // The writer outlives the failure, so the prefix is put back before the exception travels on.
    w.DefaultElementPrefix = saved;
    throw;
  }
  w.DefaultElementPrefix = saved;
}

bool IsControlOrOle(const TXlsxDrawingObject& o) {
  return o.IsActiveXWithData || o.IsFormControl || o.IsOleObject;
}

// Gives the kind part of the default name that WriteCNvPr builds for an object without one. A
// picture standing for a control or OLE object is called "Object" rather than by its picture type,
// and an Office drawing is named by its shape type.
std::u16string GetObjName(const TXlsxDrawingObject& o) {
  if (o.ObjectType == TObjectType::Picture && IsControlOrOle(o)) return u"Object";
  if (o.ObjectType == TObjectType::MicrosoftOfficeDrawing)
    return TShapeTypeRTTI(static_cast<std::int32_t>(o.ShapeType));
  return TObjectTypeRTTI(static_cast<std::int32_t>(o.ObjectType));
}

// Modes 2 to 10 map to the table by subtracting 2, so 2 gives "gray" and 10 gives "hidden". Other
// values return null, and WriteSpPr then leaves the attribute out.
const char16_t* BwModeName(std::int32_t mode) {
  static constexpr const char16_t* kNames[] = {u"gray",      u"ltGray",    u"invGray",
                                               u"grayWhite", u"blackGray", u"blackWhite",
                                               u"black",     u"white",     u"hidden"};
  return mode >= 2 && mode <= 10 ? kNames[mode - 2] : nullptr;
}

const char16_t* PathFillName(TPathFillMode mode) {
  static constexpr const char16_t* kNames[] = {u"norm",        u"none",   u"lighten",
                                               u"lightenLess", u"darken", u"darkenLess"};
  const auto i = static_cast<std::int32_t>(mode);
  // A value outside 0 to 5 falls back to "norm", so the path still gets a valid fill name.
  return i >= 0 && i <= 5 ? kNames[i] : kNames[0];
}

// A null guide becomes empty text here, so the attribute is still written. WriteGuideAtt is the
// counterpart for optional attributes and drops them when the guide is null.
std::u16string GuideText(const TShapeGuidePtr& guide) {
  return guide == nullptr ? u"" : guide->NameOrValue();
}

void WriteGuideAtt(TOpenXmlWriter& w, std::u16string_view name, const TShapeGuidePtr& guide) {
  if (guide != nullptr) w.WriteAtt(name, guide->NameOrValue());
}

// The element takes the current default prefix, so the caller has to be inside the "a" prefix for
// the point to land in the DrawingML namespace.
void WritePt(TOpenXmlWriter& w, std::u16string_view name, const TShapePoint& point) {
  w.WriteStartElement(name, false);
  w.WriteAtt(u"x", GuideText(point.X));
  w.WriteAtt(u"y", GuideText(point.Y));
  w.WriteEndElement();
}

void WriteGuides(TOpenXmlWriter& w, std::u16string_view listName, const TShapeGuideList& list) {
  w.WriteStartElement(listName, false);
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
    const TShapeGuidePtr& g = list.Get_Item(i);
    // Formulas refer to guides by name, so an entry without one could not be used and is skipped.
    // A named guide without a formula is kept, with an empty fmla.
    if (g == nullptr || g->Name().empty()) continue;
    w.WriteStartElement(u"gd");
    w.WriteAtt(u"name", g->Name());
    w.WriteAtt(u"fmla", g->Fmla() == nullptr ? std::u16string() : g->Fmla()->XlsxString());
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Opens two elements and leaves both open for the extension's content; WriteExtEnd closes the
// pair. The "a" prefix is given outright, so the default prefix in force does not matter.
void WriteExtStart(TOpenXmlWriter& w, std::u16string_view uri) {
  w.WriteStartElement(u"extLst", u"a", false);
  w.WriteStartElement(u"ext", u"a", false);
  w.WriteAtt(u"uri", uri);
}

void WriteExtEnd(TOpenXmlWriter& w) {
  w.WriteEndElement();
  w.WriteEndElement();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The part and its objects

void TXlsxDrawingWriter::WriteDrawing(std::int32_t relationshipNumber, IDrawingObjects& drawing,
                                      std::u16string_view sheetUri, std::int32_t number) {
  // The number names the part, while relationshipNumber is the id under which the sheet refers to
  // it. The two are independent, and the caller must write the same relationship id into the
  // sheet.
  const TOpenXmlNamespaces& ns = w_.Namespaces();
  const std::u16string uri = u"/xl/drawings/drawing" + rtl::IntToStr(number) + u".xml";
  w_.CreatePart(uri, kDrawingContentType);
  w_.CreateRelationshipFromUri(sheetUri, ns.DrawingRelType, relationshipNumber);
  w_.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
  w_.WriteAtt(u"xmlns", u"a", {}, ns.DrawingMainNamespace);
  // The nested writers read the sheet's kind, name and row and column sizes from here instead of
  // taking them as arguments. The size pointer is borrowed from the drawing, which is why sheet_
  // is reset at the end of this method.
  sheet_ = {drawing.SheetKind(), drawing.SheetName(), &drawing.RowColSize()};
  WithPrefix(w_, u"xdr", [&] {
    for (std::int32_t i = 0; i < drawing.ObjectCount(); ++i) {
      const TXlsxDrawingObject& object = drawing.Object(i);
      // Without an anchor there is no position to write, so the object is passed over before the
      // filter and its report.
      if (!object.Anchor.has_value()) continue;
      // WriteMarker takes one off the rows and columns it gets, so the anchor passed on is the
      // result of Inc() and not the stored one.
      WriteOneActualDrawing(object, object.Anchor->Inc());
    }
    // In strict output the note boxes are written as ordinary shapes in this part. This matches
    // DrawingMustBeSaved, which accepts comments just in that mode.
    if (ns.Strict) {
      for (std::int32_t i = 0; i < drawing.NoteBoxCount(); ++i) {
        const TXlsxDrawingObject& box = drawing.NoteBox(i);
        if (box.Anchor.has_value()) WriteOneActualDrawing(box, box.Anchor->Inc());
      }
    }
  });
  w_.WriteEndDocument();
  // Leaves the default prefix empty whatever it was on entry, so a caller that needs one has to
  // set it again.
  w_.DefaultElementPrefix.clear();
  sheet_ = {};
}

// Advances the counter until the writer hands the wanted name back unchanged, which means it is
// free. With the counter at 1 and drawing2.xml already present, the result is 3. The counter keeps
// its value, so a number is not given out twice.
std::int32_t TXlsxDrawingWriter::NextDrawingNumber() {
  // A drawing part kept from a loaded package may hold the name already.
  for (;;) {
    const std::u16string uri = u"/xl/drawings/drawing" + rtl::IntToStr(++drawingNumber_) + u".xml";
    if (w_.CreateUniqueUri(uri) == uri) return drawingNumber_;
  }
}

std::u16string TXlsxDrawingWriter::NextChartUri() const {
  // Embedded charts are written after the sheets, chart sheets' charts at once: neither may take a
  // name the other holds.
  for (std::int32_t number = 1;; ++number) {
    const std::u16string uri = u"/xl/charts/chart" + rtl::IntToStr(number) + u".xml";
    // A changed name means the package already holds this one. The list check after it covers
    // charts that have a name but no part yet.
    if (w_.CreateUniqueUri(uri) != uri) continue;
    if (std::none_of(pendingCharts_.begin(), pendingCharts_.end(),
                     [&](const TPendingChart& p) { return p.Uri == uri; }))
      return uri;
  }
}

// The single test for whether an object goes into a drawing part. It is applied before wrappers
// and anchors are opened, for top-level objects, group members and chart shapes alike, so a new
// object type has to be admitted here and also given a case in WriteEG_ObjectChoices.
bool TXlsxDrawingWriter::DrawingMustBeSaved(std::int32_t sheetKind, const TXlsxDrawingObject* object,
                                            bool strict) {
  if (object == nullptr) return false;
  switch (object->ObjectType) {
    case TObjectType::Group:
      // A group is accepted without looking inside; WriteGroup puts its members through this same
      // test one by one.
      return true;
    case TObjectType::Line:
    case TObjectType::Rectangle:
    case TObjectType::Oval:
    case TObjectType::Arc:
    case TObjectType::Text:
    case TObjectType::Button:
    case TObjectType::Polygon:
    case TObjectType::CheckBox:
    case TObjectType::OptionButton:
    case TObjectType::EditBox:
    case TObjectType::Label:
    case TObjectType::Spinner:
    case TObjectType::ScrollBar:
    case TObjectType::ListBox:
    case TObjectType::GroupBox:
    case TObjectType::MicrosoftOfficeDrawing:
      // Shapes and form controls are accepted on sheet kinds 0 and 1. Kind 2, which ReportRefused
      // describes as dialog sheets, is turned down here.
      return sheetKind == 0 || sheetKind == 1;
    case TObjectType::Chart:
      return object->Chart != nullptr;
    case TObjectType::Picture:
      // A picture needs stored image bytes or a link to an image. One that stands for an ActiveX
      // control with data must also have its related parts and a shape id that is not negative. A
      // linked picture with BStorePos 0 passes; one with neither bytes nor link does not.
      return (object->BStorePos > 0 || !object->PictureLink.empty()) &&
             (!object->IsActiveXWithData || (object->HasRelatedParts && object->ShapeId >= 0));
    case TObjectType::ComboBox:
      // Combo boxes are narrower than the other controls: kind 0 only, and not the drop-down
      // arrows flagged as special.
      return sheetKind == 0 && !object->IsSpecialDropdown;
    case TObjectType::Comment:
      return strict;
    default:
      return false;
  }
}

// Objects a drawing part cannot hold would vanish unseen; each kind is told once per sheet. The
// drop-down arrows of autofilters and validations are rebuilt by their owners and not told.
void TXlsxDrawingWriter::ReportRefused(const TXlsxDrawingObject& object) {
  TXlsxLeftOutReporter& reporter = leftOut_;
  // A chart object is refused when it has no chart model, so reaching this point means its content
  // is lost and the user is told.
  if (object.ObjectType == TObjectType::Chart) {
    reporter.Report(sheet_.Name, u"charts");
    return;
  }
  if (object.ObjectType == TObjectType::ComboBox && object.IsSpecialDropdown) return;
  if (object.ObjectType == TObjectType::Comment) return;  // drawn by the legacy drawing
  if (sheet_.Kind == 2) reporter.Report(sheet_.Name, u"the controls of dialog sheets");
}

void TXlsxDrawingWriter::WriteOneActualDrawing(const TXlsxDrawingObject& object,
                                               const TClientAnchor& anchor) {
  // The test comes before the wrapper and the anchor are opened, because an anchor without an
  // object inside would not be valid.
  if (!DrawingMustBeSaved(sheet_.Kind, &object, w_.Namespaces().Strict)) {
    ReportRefused(object);
    return;
  }
  WriteStartAlternateContent(object);
  switch (anchor.CellAnchorType) {
    case TCellAnchorType::Absolute:
      WriteAbsoluteAnchor(object, anchor);
      break;
    case TCellAnchorType::OneCell:
      WriteOneCellAnchor(object, anchor);
      break;
    case TCellAnchorType::TwoCell:
      WriteTwoCellAnchor(object, anchor);
      break;
  }
  WriteEndAlternateContent(object);
}

// These kinds go inside an alternate content block whose first branch asks for the 2010 format.
// The start and end methods both test this, so its answer must not change between the two calls
// for one object.
bool TXlsxDrawingWriter::NeedsAlternateContent(const TXlsxDrawingObject& object) {
  return object.IsActiveXWithData || object.IsFormControl || object.IsCamera || object.IsOleObject;
}

void TXlsxDrawingWriter::WriteStartAlternateContent(const TXlsxDrawingObject& object) {
  if (!NeedsAlternateContent(object)) return;
  w_.WriteStartAlternateContent();
  // The choice is left open on purpose: the caller writes the anchor or group member into it, and
  // WriteEndAlternateContent closes it.
  w_.WriteChoice(TExcelFileFormat::v2010, true);
}

void TXlsxDrawingWriter::WriteEndAlternateContent(const TXlsxDrawingObject& object) {
  if (!NeedsAlternateContent(object)) return;
  // Closes the 2010 choice, then adds a 2007 branch with nothing in it and closes the whole block.
  // An application that does not take the first branch therefore sees no drawing for this object.
  // The order of the closing calls mirrors the opening ones.
  w_.WriteEndElement();
  w_.WriteChoice(TExcelFileFormat::v2007, true);
  w_.WriteEndElement();
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteAbsoluteAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor) {
  double top = 0, left = 0, height = 0, width = 0;
  // The size pointer is dereferenced, so this needs the sheet_ that WriteDrawing sets. While
  // pending charts are written the pointer is null, and their shapes are placed by
  // WriteActualChartDrawing instead.
  anchor.CalcImageCoords(top, left, height, width, *sheet_.RowColSize);
  w_.WriteStartElement(u"absoluteAnchor");
  w_.WriteStartElement(u"pos", false);
  w_.WriteAtt(u"x", PixelsToEmu(left));
  w_.WriteAtt(u"y", PixelsToEmu(top));
  w_.WriteEndElement();
  w_.WriteStartElement(u"ext", false);
  w_.WriteAtt(u"cx", PixelsToEmu(width));
  w_.WriteAtt(u"cy", PixelsToEmu(height));
  w_.WriteEndElement();
  WriteEG_ObjectChoices(object, 1);
  WriteClientData(object);
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteOneCellAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor) {
  IRowColSize& rc = *sheet_.RowColSize;
  double height = 0, width = 0;
  // This overload yields the size alone, as the position is carried by the "from" marker.
  anchor.CalcImageCoords(height, width, rc);
  w_.WriteStartElement(u"oneCellAnchor");
  WriteMarker(u"from", anchor.Col1, anchor.Dx1Pix(rc), anchor.Row1, anchor.Dy1Pix(rc));
  w_.WriteStartElement(u"ext", false);
  w_.WriteAtt(u"cx", PixelsToEmu(width));
  w_.WriteAtt(u"cy", PixelsToEmu(height));
  w_.WriteEndElement();
  WriteEG_ObjectChoices(object, 1);
  WriteClientData(object);
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteTwoCellAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor) {
  IRowColSize& rc = *sheet_.RowColSize;
  w_.WriteStartElement(u"twoCellAnchor", false);
  // The attribute tells how the object reacts when cells are resized. Other anchor types get no
  // attribute, which readers take as the format's default, "twoCell": move and size with the
  // cells.
  if (anchor.AnchorType == TTbnAnchorType::MoveNoSize) w_.WriteAtt(u"editAs", u"oneCell");
  if (anchor.AnchorType == TTbnAnchorType::NoMoveNoSize) w_.WriteAtt(u"editAs", u"absolute");
  WriteMarker(u"from", anchor.Col1, anchor.Dx1Pix(rc), anchor.Row1, anchor.Dy1Pix(rc));
  WriteMarker(u"to", anchor.Col2, anchor.Dx2Pix(rc), anchor.Row2, anchor.Dy2Pix(rc));
  WriteEG_ObjectChoices(object, 1);
  WriteClientData(object);
  w_.WriteEndElement();
}

// Offsets go as whole pixels, so every one written is a multiple of 9525 EMU.
void TXlsxDrawingWriter::WriteMarker(std::u16string_view name, std::int32_t col, std::int32_t colOffPix,
                                     std::int32_t row, std::int32_t rowOffPix) {
  w_.WriteStartElement(name, false);
  // Rows and columns count from 1 in the anchor handed in and from 0 in the file. Column 3 with an
  // offset of 10 pixels is written as col 2 and colOff 95250.
  w_.WriteElement(u"col", col - 1);
  w_.WriteElement(u"colOff", EmuText(PixelsToEmu(colOffPix)));
  w_.WriteElement(u"row", row - 1);
  w_.WriteElement(u"rowOff", EmuText(PixelsToEmu(rowOffPix)));
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteClientData(const TXlsxDrawingObject& object) {
  w_.WriteStartElement(u"clientData", false);
  // Both flags default to true in the format, so they are written only when switched off. The
  // element itself is required in a sheet anchor and is produced even without attributes.
  if (!object.Locked) w_.WriteAtt(u"fLocksWithSheet", u"0");
  if (!object.Printable) w_.WriteAtt(u"fPrintsWithSheet", u"0");
  w_.WriteEndElement();
}

// Dispatches on the object type to the method that writes its element. The level is the group
// nesting depth: anchors pass 1 and WriteGroup adds one for its members.
void TXlsxDrawingWriter::WriteEG_ObjectChoices(const TXlsxDrawingObject& object, std::int32_t level) {
  if (!DrawingMustBeSaved(sheet_.Kind, &object, w_.Namespaces().Strict)) return;
  switch (object.ObjectType) {
    case TObjectType::Group:
      WriteGroup(object, level);
      return;
    case TObjectType::Picture:
      // The picture is still written; the report concerns the part of the object that the picture
      // stands in for.
      if (!object.LeftOutKind.empty()) leftOut_.Report(sheet_.Name, object.LeftOutKind);
      // ActiveX and OLE objects are stored as pictures in the model but come out as shapes, with
      // their 2010 form since they already sit inside the 2010 choice.
      if (object.IsActiveXWithData || object.IsOleObject)
        WriteShape(object, true);
      else if (object.ExtensionKind() == static_cast<std::int32_t>(TExtensionType::WebExtension))
        WriteWebExtension(object);
      else
        WritePic(object);
      return;
    case TObjectType::Button:
    case TObjectType::CheckBox:
    case TObjectType::OptionButton:
    case TObjectType::Label:
    case TObjectType::Spinner:
    case TObjectType::ScrollBar:
    case TObjectType::ListBox:
    case TObjectType::GroupBox:
    case TObjectType::ComboBox:
    case TObjectType::Comment:
      // The controls come out as shapes with the 2010 text form. Strict comments share this path.
      WriteShape(object, true);
      return;
    case TObjectType::Chart:
      WriteChartOrExtension(object);
      return;
    case TObjectType::Line:
    case TObjectType::Rectangle:
    case TObjectType::Oval:
    case TObjectType::Arc:
    case TObjectType::Text:
    case TObjectType::Polygon:
    case TObjectType::EditBox:
    case TObjectType::MicrosoftOfficeDrawing:
      WriteOfficeDrawing(object);
      return;
    default:
      return;
  }
}

// Picks between a plain shape and an alternate content block holding two forms of the same object,
// depending on its extension kind and on whether its text keeps unknown XML.
void TXlsxDrawingWriter::WriteOfficeDrawing(const TXlsxDrawingObject& object) {
  const auto kind = static_cast<TExtensionType>(object.ExtensionKind());
  // Writes the frame in a choice that requires the given prefix and namespace, and a plain shape
  // for readers that do not know it. The two closing calls at the end belong to the fallback
  // branch and to the block.
  const auto frameWithFallback = [&](std::u16string_view prefix, const std::u16string& ns) {
    w_.WriteStartAlternateContent();
    w_.WriteChoice(prefix, ns);
    WriteChartOrExtension(object);
    w_.WriteEndElement();
    w_.WriteChoice(TExcelFileFormat::v2007, true);
    WriteShape(object, false);
    w_.WriteEndElement();
    w_.WriteEndElement();
  };
  switch (kind) {
    case TExtensionType::Slicer:
      frameWithFallback(u"a14", A14Ns());
      return;
    case TExtensionType::TableSlicer:
      frameWithFallback(u"sle15", Ms(u"/office/drawing/2012/slicer"));
      return;
    case TExtensionType::TimeSlicer:
      frameWithFallback(u"tsle", Ms(u"/office/drawing/2012/timeslicer"));
      return;
    case TExtensionType::WebExtension:
      WriteWebExtension(object);
      return;
    default:
      break;
  }
  // Text kept from a loaded file may hold XML that the model does not know. Such text needs a 2010
  // branch with it and a 2007 branch without that form; other shapes are written once.
  const bool needs2010 = object.TextSource != nullptr && object.TextSource->KeptText().HasValue() &&
                         object.TextSource->KeptText().HasUnknownXml();
  if (!needs2010) {
    WriteShape(object, false);
    return;
  }
  w_.WriteStartAlternateContent();
  w_.WriteChoice(TExcelFileFormat::v2010, true);
  // Both branches come from the same object and so repeat its id and name. A reader processes one
  // of them, so the id does not clash. They differ in the flag, which WriteShape hands to the text
  // body.
  WriteShape(object, true);
  w_.WriteEndElement();
  w_.WriteChoice(TExcelFileFormat::v2007, true);
  WriteShape(object, false);
  w_.WriteEndElement();
  w_.WriteEndElement();
}

// The frame goes to readers that know the web extension namespace, the others get a picture. This
// is reached from both picture objects and Office drawings.
void TXlsxDrawingWriter::WriteWebExtension(const TXlsxDrawingObject& object) {
  w_.WriteStartAlternateContent();
  w_.WriteChoice(u"we", Ms(u"/office/webextensions/webextension/2010/11"));
  WriteChartOrExtension(object);
  w_.WriteEndElement();
  w_.WriteChoice(TExcelFileFormat::v2007, true);
  WritePic(object);
  w_.WriteEndElement();
  w_.WriteEndElement();
}

// Writes the graphic frame shared by charts, slicers, timelines and web extensions. They differ in
// the uri of the graphic data and in what is put inside it.
void TXlsxDrawingWriter::WriteChartOrExtension(const TXlsxDrawingObject& object) {
  w_.WriteStartElement(u"graphicFrame");
  w_.WriteAtt(u"macro", object.Macro, true);
  if (object.Published) w_.WriteAtt(u"fPublished", u"1");
  w_.WriteStartElement(u"nvGraphicFramePr");
  WriteCNvPr(object);
  w_.WriteStartElement(u"cNvGraphicFramePr", false);
  w_.WriteStartElement(u"graphicFrameLocks", u"a", true);
  if (object.LockAspectRatio) w_.WriteAtt(u"noChangeAspect", u"1");
  w_.WriteEndElement();
  w_.WriteEndElement();
  w_.WriteEndElement();
  // Called before the switch to the "a" prefix, because the transform element of a frame belongs
  // to the drawing's own namespace while its children are in "a".
  WriteXfrm(object, nullptr, true);

  const auto kind = static_cast<TExtensionType>(object.ExtensionKind());
  WithPrefix(w_, u"a", [&] {
    w_.WriteStartElement(u"graphic", false);
    w_.WriteStartElement(u"graphicData", false);
    switch (kind) {
      case TExtensionType::Slicer:
      case TExtensionType::TableSlicer:
        w_.WriteAtt(u"uri", Ms(u"/office/drawing/2010/slicer"));
        break;
      case TExtensionType::TimeSlicer:
        w_.WriteAtt(u"uri", Ms(u"/office/drawing/2012/timeslicer"));
        break;
      case TExtensionType::WebExtension:
        w_.WriteAtt(u"uri", Ms(u"/office/webextensions/webextension/2010/11"));
        break;
      default:
        w_.WriteAtt(u"uri", w_.Namespaces().ChartNamespace);
        break;
    }
    // Kept extension XML wins over a chart and over a newly built reference, and is copied as it
    // stands. The uri written above must therefore match it, which is why both go by the same
    // extension kind.
    if (object.Extension != nullptr && kind != TExtensionType::None && !object.Extension->Xml.empty()) {
      w_.WriteRaw(object.Extension->Xml);
    } else if (object.Chart != nullptr) {
      WriteChartDef(object);
    } else if (kind == TExtensionType::WebExtension) {
      const std::u16string ns = Ms(u"/office/webextensions/webextension/2010/11");
      w_.WriteStartElement(u"webextensionref", u"we", ns, false);
      // The same id is written into the reference and kept in the pending entry, so that the part
      // written later is attached under the id the drawing already names.
      const std::int32_t id = ++relationshipNumber_;
      w_.WriteRelationship(u"id", id);
      w_.WriteEndElement();
      // Casting a null pointer gives null, so an object without a web extension still gets an
      // entry, with no parts. WritePendingWebExtensions tests for that before it writes.
      const auto* web = dynamic_cast<const TXlsxWebExtension*>(object.Extension.get());
      pendingWebExtensions_.push_back(
          {w_.GetRId(id), w_.Get_CurrentUri(), web != nullptr ? web->Parts : nullptr});
    }
    w_.WriteEndElement();
    w_.WriteEndElement();
  });
  w_.WriteEndElement();
}

// Writes the reference to a chart and queues the chart itself. Queuing the entry is also what
// reserves its name, so it has to happen before NextChartUri is asked again.
void TXlsxDrawingWriter::WriteChartDef(const TXlsxDrawingObject& object) {
  std::u16string uri = NextChartUri();
  // The target is relative to the drawing's folder: /xl/charts/chart3.xml becomes
  // ../charts/chart3.xml. It is worked out before the uri is moved into the queue on the next
  // line.
  const std::u16string target = u"../charts/" + uri.substr(uri.rfind(u'/') + 1);
  // The sheet's kind and name are stored with the chart because sheet_ has been reset by the time
  // the chart is written.
  pendingCharts_.push_back({std::move(uri), object.Chart, sheet_.Kind, sheet_.Name});
  const std::int32_t id = ++relationshipNumber_;
  w_.CreateRelationshipToUri(target, 0, w_.Namespaces().ChartRelType, w_.GetRId(id));
  w_.WriteStartElement(u"chart", u"c", w_.Namespaces().ChartNamespace, false);
  w_.WriteRelationship(u"id", id);
  w_.WriteEndElement();
}

// ---------------------------------------------------------------------------------------------
// Shapes, pictures, groups

void TXlsxDrawingWriter::WriteShape(const TXlsxDrawingObject& object, bool is2010) {
  // The children follow the order the schema fixes: non-visual properties, shape properties,
  // style, text body. The 2010 flag affects nothing but the text body.
  w_.WriteStartElement(u"sp");
  w_.WriteAtt(u"macro", object.Macro, true);
  if (object.Published) w_.WriteAtt(u"fPublished", u"1");
  w_.WriteAtt(u"textlink", object.TextLink, true);
  w_.WriteStartElement(u"nvSpPr");
  WriteCNvPr(object);
  w_.WriteStartElement(u"cNvSpPr", false);
  w_.WriteEndElement();
  w_.WriteEndElement();
  WriteSpPr(object);
  WriteStyle(object);
  if (object.TextSource != nullptr)
    WriteTxBody(*object.TextSource, !object.TextLink.empty() || object.ObjectType == TObjectType::Comment,
                is2010);
  w_.WriteEndElement();
}

// Writes the id, name, texts and links common to shapes, pictures, groups and frames. Controls and
// OLE objects also get the extension that ties them to a legacy shape, except in strict output.
void TXlsxDrawingWriter::WriteCNvPr(const TXlsxDrawingObject& object) {
  const bool strict = w_.Namespaces().Strict;
  const bool control = IsControlOrOle(object);
  w_.WriteStartElement(u"cNvPr", false);
  w_.WriteAtt(u"id", object.ShapeId);
  // Names are not left empty: an OLE picture without one and with shape id 7 is called "Object 7".
  w_.WriteAtt(u"name",
              object.Name.empty() ? GetObjName(object) + u" " + rtl::IntToStr(object.ShapeId) : object.Name);
  w_.WriteAtt(u"descr", object.AltText, true);
  // Outside strict output a control or OLE object is marked hidden even if the object itself is
  // visible, along with the compatibility extension below.
  if (object.Hidden || (control && !strict)) w_.WriteAtt(u"hidden", u"1");
  w_.WriteAtt(u"title", object.Title, true);
  WithPrefix(w_, u"a", [&] {
    if (object.ClickLink.has_value()) WriteDrawingHLink(u"hlinkClick", *object.ClickLink);
    if (object.HoverLink.has_value()) WriteDrawingHLink(u"hlinkHover", *object.HoverLink);
    // One extension list holds the compatibility extension and the kept one.
    const bool compat = control && !strict;
    // This leaves the lambda, not the method, so the prefix is restored and the closing call for
    // cNvPr still runs. Without the test an extension list with nothing in it would be written.
    if (!compat && object.KeptExtensionXml.empty()) return;
    w_.WriteStartElement(u"extLst", false);
    if (compat) {
      w_.WriteStartElement(u"ext", false);
      w_.WriteAtt(u"uri", kCompatExtUri);
      w_.WriteStartElement(u"compatExt", u"a14", false);
      w_.WriteAtt(u"xmlns", u"a14", {}, A14Ns());
      // The id starts with a NUL character, so it is built with the count constructor; a literal
      // beginning with NUL would be taken as empty. For shape id 1025 the writer receives NUL
      // followed by "s1025".
      w_.WriteAtt(u"spid", std::u16string(1, u'\0') + u"s" + rtl::IntToStr(object.ShapeId));
      w_.WriteEndElement();
      w_.WriteEndElement();
    }
    if (!object.KeptExtensionXml.empty()) w_.WriteRaw(object.KeptExtensionXml);
    w_.WriteEndElement();
  });
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WritePic(const TXlsxDrawingObject& object) {
  w_.WriteStartElement(u"pic");
  w_.WriteAtt(u"macro", object.Macro, true);
  if (object.Published) w_.WriteAtt(u"fPublished", u"1");
  w_.WriteStartElement(u"nvPicPr", false);
  WriteCNvPr(object);
  WriteCNvPicPr(object);
  w_.WriteEndElement();
  // Pictures have passed this test in DrawingMustBeSaved, but an Office drawing with a web
  // extension comes here as a fallback without it and may have no image at all.
  if (object.BStorePos > 0 || !object.PictureLink.empty()) {
    // A link with no stored bytes has no picture to type.
    const std::u16string contentType =
        object.BStorePos > 0 ? GetContentType(static_cast<TXlsImgType>(object.ImageType)) : std::u16string();
    // The last argument is the position of the stored image, with -1 for a picture that is only
    // linked.
    const TBlipPtr blip = TBlip_Create(TBlipCompression::None, {}, object.FileName, contentType, {},
                                       object.BStorePos > 0 ? object.BStorePos : -1);
    const TCropArea& c = object.Crop;
    // Crop values are fixed-point fractions of the picture with 65536 as the whole, so 16384
    // becomes 0.25, a quarter cut from that side.
    const auto frac = [](std::int32_t v) { return static_cast<double>(v) / 65536.0; };
    const std::shared_ptr<IBlipFill> fill =
        TBlipFill_Create(0, true, blip,
                         TDrawingRelativeRect::Create(frac(c.CropFromLeft), frac(c.CropFromTop),
                                                      frac(c.CropFromRight), frac(c.CropFromBottom)),
                         std::make_unique<TBlipFillStretch>(TDrawingRelativeRect::Create()));
    w_.WriteStartElement(u"blipFill", false);
    // The link travels through a member and not through the fill, so it is set just before the
    // fill is written and cleared right after; otherwise it would still be set for the next fill.
    blipLink_ = object.PictureLink;
    WithPrefix(w_, u"a", [&] { WriteBlipFill(*fill); });
    blipLink_.clear();
    w_.WriteEndElement();
  }
  WriteSpPr(object);
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteCNvPicPr(const TXlsxDrawingObject& object) {
  w_.WriteStartElement(u"cNvPicPr", false);
  if (!object.PreferRelativeResize) w_.WriteAtt(u"preferRelativeResize", u"0");
  WithPrefix(w_, u"a", [&] {
    w_.WriteStartElement(u"picLocks");
    if (object.LockAspectRatio) w_.WriteAtt(u"noChangeAspect", u"1");
    w_.WriteEndElement();
    // A camera kept from a loaded file gets the extension as well as a live one, though KeptCamera
    // alone does not make NeedsAlternateContent ask for a wrapper.
    if (object.IsCamera || object.KeptCamera) {
      WriteExtStart(w_, kCameraExtUri);
      w_.WriteStartElement(u"cameraTool", u"a14", false);
      w_.WriteAtt(u"xmlns", u"a14", {}, A14Ns());
      w_.WriteAtt(u"cellRange", object.CameraRange);
      // A kept legacy drawing names the camera's shape by the id it was read with.
      w_.WriteAtt(u"spid", object.KeptCamera
                               ? object.CameraShapeId
                               : std::u16string(1, u'\0') + u"s" + rtl::IntToStr(object.ShapeId));
      w_.WriteEndElement();
      WriteExtEnd(w_);
    }
  });
  w_.WriteEndElement();
}

// Writes the group and recurses into its members through WriteEG_ObjectChoices, which comes back
// here for a nested group with the level raised by one.
void TXlsxDrawingWriter::WriteGroup(const TXlsxDrawingObject& object, std::int32_t level) {
  // The model is bounded when it is built; a deeper one here would only exhaust the stack.
  if (level > kMaxShapeGroupDepth) XlsMessages::ThrowException(XlsErr{4});
  w_.WriteStartElement(u"grpSp");
  w_.WriteStartElement(u"nvGrpSpPr", false);
  WriteCNvPr(object);
  w_.WriteStartElement(u"cNvGrpSpPr", false);
  w_.WriteEndElement();
  w_.WriteEndElement();
  w_.WriteStartElement(u"grpSpPr");
  WithPrefix(w_, u"a", [&] {
    // The bounds define the coordinate space in which the members' own positions are given. A
    // group without stored bounds uses an empty default rectangle.
    const TXlsxEmuRect bounds = object.ChildBounds.value_or(TXlsxEmuRect{});
    WriteXfrm(object, &bounds, false);
  });
  w_.WriteEndElement();
  for (const TXlsxDrawingObjectPtr& member : object.Members) {
    if (member == nullptr) continue;
    // Tested here as well as in WriteEG_ObjectChoices, since the wrapper below would otherwise be
    // opened around nothing and the refusal would not be reported.
    if (!DrawingMustBeSaved(sheet_.Kind, member.get(), w_.Namespaces().Strict)) {
      ReportRefused(*member);
      continue;
    }
    // Members are wrapped one at a time, so a control inside a group gets its own alternate
    // content block without affecting its neighbours.
    WriteStartAlternateContent(*member);
    WriteEG_ObjectChoices(*member, level + 1);
    WriteEndAlternateContent(*member);
  }
  w_.WriteEndElement();
}

// Writes rotation, flips, position and size. The element takes the caller's prefix and its
// children take "a". Passing childBounds adds the child coordinate space that groups need.
void TXlsxDrawingWriter::WriteXfrm(const TXlsxDrawingObject& object, const TXlsxEmuRect* childBounds,
                                   bool graphicFrame) {
  if (graphicFrame)
    w_.WriteStartElement(u"xfrm", false);
  else
    w_.WriteStartElement(u"xfrm", true);
  WithPrefix(w_, u"a", [&] {
    double rotation = object.Rotation;
    // With exactly one flip the direction of rotation is mirrored: 30 degrees with FlipH is
    // written as -30. With both flips, or none, the sign stays.
    if (object.FlipH != object.FlipV) rotation = -rotation;
    if (rotation != 0) w_.WriteAttAsAngle(u"rot", rotation);
    if (object.FlipH) w_.WriteAtt(u"flipH", u"1");
    if (object.FlipV) w_.WriteAtt(u"flipV", u"1");
    TXlsxEmuRect place;
    // An object inside a group has its own place. A group without one takes its child bounds,
    // which makes the outer and inner sizes equal, so its members are not scaled. Other objects
    // get the default rectangle, and their position comes from the anchor.
    if (object.ChildAnchor.has_value())
      place = *object.ChildAnchor;
    else if (childBounds != nullptr)
      place = *childBounds;
    w_.WriteStartElement(u"off", false);
    w_.WriteAtt(u"x", place.Left);
    w_.WriteAtt(u"y", place.Top);
    w_.WriteEndElement();
    w_.WriteStartElement(u"ext", false);
    // The rectangle holds edges while the file wants extents, so Left 100 and Right 400 give a cx
    // of 300.
    w_.WriteAtt(u"cx", place.Right - place.Left);
    w_.WriteAtt(u"cy", place.Bottom - place.Top);
    w_.WriteEndElement();
    if (childBounds != nullptr) {
      w_.WriteStartElement(u"chOff", false);
      w_.WriteAtt(u"x", childBounds->Left);
      w_.WriteAtt(u"y", childBounds->Top);
      w_.WriteEndElement();
      w_.WriteStartElement(u"chExt", false);
      w_.WriteAtt(u"cx", childBounds->Right - childBounds->Left);
      w_.WriteAtt(u"cy", childBounds->Bottom - childBounds->Top);
      w_.WriteEndElement();
    }
  });
  w_.WriteEndElement();
}

// The children are written in schema order: transform, geometry, fill, line, effects, extension
// list. The raw effects text has to stay between the line and the extensions.
void TXlsxDrawingWriter::WriteSpPr(const TXlsxDrawingObject& object) {
  w_.WriteStartElement(u"spPr", false);
  if (const char16_t* bw = BwModeName(object.BwMode)) w_.WriteAtt(u"bwMode", bw);
  WithPrefix(w_, u"a", [&] {
    WriteXfrm(object, nullptr, false);
    // A shape without geometry is written as a plain rectangle, which also covers pictures that
    // carry none.
    const TShapeGeomPtr geom = object.Geom != nullptr ? object.Geom : TShapeGeom_Create(u"rect");
    WriteGeom(*geom);
    if (object.Fill != nullptr) WriteFill(object.Fill.get(), object.HasFill);
    if (object.Line != nullptr) WriteLn(object.Line.get());
    if (object.Effects.HasValue()) w_.WriteRaw(object.Effects.Text);
    // The shadow is marked as obscured only if the shape's option is set; a missing option counts
    // as false.
    if (object.Options != nullptr && object.Options->AsBool(kShadowStyleBooleans, false, 0)) {
      WriteExtStart(w_, kShadowObscuredExtUri);
      w_.WriteStartElement(u"shadowObscured", u"a14", false);
      w_.WriteAtt(u"xmlns", u"a14", {}, A14Ns());
      w_.WriteAtt(u"val", u"1");
      w_.WriteEndElement();
      WriteExtEnd(w_);
    }
  });
  w_.WriteEndElement();
}

// A geometry with a name is a preset, and just its adjust values are needed. One without a name is
// written out in full, with its guides, handles, connection points, text rectangle and paths in
// the order the schema asks for.
void TXlsxDrawingWriter::WriteGeom(const IShapeGeom& geom) {
  if (!geom.Get_Name().empty()) {
    w_.WriteStartElement(u"prstGeom", false);
    w_.WriteAtt(u"prst", geom.Get_Name());
    WriteGuides(w_, u"avLst", geom.AvList());
    w_.WriteEndElement();
    return;
  }
  w_.WriteStartElement(u"custGeom", false);
  WriteGuides(w_, u"avLst", geom.AvList());
  WriteGuides(w_, u"gdLst", geom.GdList());
  w_.WriteStartElement(u"ahLst", false);
  for (std::int32_t i = 0; i < geom.AhList().Count(); ++i) {
    const TShapeAdjustHandle& h = geom.AhList().Item(i);
    if (const auto* xy = dynamic_cast<const TShapeAdjustHandleXY*>(&h)) {
      w_.WriteStartElement(u"ahXY");
      // The limits mean something only together with the guide the handle changes, so they are
      // written when that guide exists and skipped with it.
      if (xy->GdRefX != nullptr) {
        w_.WriteAtt(u"gdRefX", xy->GdRefX->Name());
        WriteGuideAtt(w_, u"minX", xy->MinX);
        WriteGuideAtt(w_, u"maxX", xy->MaxX);
      }
      if (xy->GdRefY != nullptr) {
        w_.WriteAtt(u"gdRefY", xy->GdRefY->Name());
        WriteGuideAtt(w_, u"minY", xy->MinY);
        WriteGuideAtt(w_, u"maxY", xy->MaxY);
      }
    } else if (const auto* polar = dynamic_cast<const TShapeAdjustHandlePolar*>(&h)) {
      w_.WriteStartElement(u"ahPolar");
      if (polar->GdRefR != nullptr) {
        w_.WriteAtt(u"gdRefR", polar->GdRefR->Name());
        WriteGuideAtt(w_, u"minR", polar->MinR);
        WriteGuideAtt(w_, u"maxR", polar->MaxR);
      }
      if (polar->GdRefAng != nullptr) {
        w_.WriteAtt(u"gdRefAng", polar->GdRefAng->Name());
        WriteGuideAtt(w_, u"minAng", polar->MinAng);
        WriteGuideAtt(w_, u"maxAng", polar->MaxAng);
      }
    } else {
      // No element has been opened for an unknown handle type, so the loop moves on before the
      // position and the closing call below.
      continue;
    }
    WritePt(w_, u"pos", h.Pos);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
  w_.WriteStartElement(u"cxnLst", false);
  for (std::int32_t i = 0; i < geom.ConnList().Count(); ++i) {
    const TShapeConnection& c = geom.ConnList().Item(i);
    w_.WriteStartElement(u"cxn");
    WriteGuideAtt(w_, u"ang", c.Ang);
    WritePt(w_, u"pos", c.Pos);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
  // The text rectangle is optional. When present its four edges are required attributes, so a null
  // guide gives empty text instead of a missing attribute.
  if (const TShapeTextRect* rect = geom.TextRect()) {
    w_.WriteStartElement(u"rect", false);
    w_.WriteAtt(u"l", GuideText(rect->L));
    w_.WriteAtt(u"t", GuideText(rect->T));
    w_.WriteAtt(u"r", GuideText(rect->R));
    w_.WriteAtt(u"b", GuideText(rect->B));
    w_.WriteEndElement();
  }
  w_.WriteStartElement(u"pathLst", false);
  for (std::int32_t i = 0; i < geom.PathList().Count(); ++i) {
    const TShapePath& path = geom.PathList().Item(i);
    w_.WriteStartElement(u"path");
    // Zero is the format's default for the path's width and height, so it is left out. The same
    // holds for stroke and extrusionOk, which default to true.
    if (path.W != 0) w_.WriteAtt(u"w", path.W);
    if (path.H != 0) w_.WriteAtt(u"h", path.H);
    w_.WriteAtt(u"fill", PathFillName(path.Fill));
    if (!path.Stroke) w_.WriteAtt(u"stroke", u"0");
    if (!path.ExtrusionOk) w_.WriteAtt(u"extrusionOk", u"0");
    for (const std::unique_ptr<TShapeAction>& action : path.Actions) {
      // Kind decides which type the action is cast to, and the static casts do not check it, so
      // the number and the actual class must agree. The cases leave their element open for the
      // shared closing call after the switch.
      switch (action->Kind) {
        case 0:
          w_.WriteStartElement(u"close", false);
          break;
        case 1:
          w_.WriteStartElement(u"moveTo", false);
          WritePt(w_, u"pt", static_cast<const TShapeActionMoveTo&>(*action).Pt);
          break;
        case 2:
          w_.WriteStartElement(u"lnTo", false);
          WritePt(w_, u"pt", static_cast<const TShapeActionLineTo&>(*action).Pt);
          break;
        case 3: {
          const auto& arc = static_cast<const TShapeActionArcTo&>(*action);
          w_.WriteStartElement(u"arcTo", false);
          w_.WriteAtt(u"wR", GuideText(arc.WR));
          w_.WriteAtt(u"hR", GuideText(arc.HR));
          w_.WriteAtt(u"stAng", GuideText(arc.StAng));
          w_.WriteAtt(u"swAng", GuideText(arc.SwAng));
          break;
        }
        case 4:
        // Both curves share one action type and differ in the element name; their points are
        // written in stored order, the end point last by the format's rule.
        case 5: {
          w_.WriteStartElement(action->Kind == 4 ? u"cubicBezTo" : u"quadBezTo", false);
          for (const TShapePoint& p : static_cast<const TShapeActionBezierTo&>(*action).Points)
            WritePt(w_, u"pt", p);
          break;
        }
        default:
          // Applies to the loop, not the switch: nothing was opened for an unknown kind, so the
          // closing call must be skipped.
          continue;
      }
      w_.WriteEndElement();
    }
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteStyle(const TXlsxDrawingObject& object) {
  // The schema requires all four references inside a style, so if one is missing the whole element
  // is left out.
  if (object.LineRef == nullptr || object.FillRef == nullptr || object.EffectRef == nullptr ||
      object.FontRef == nullptr)
    return;
  w_.WriteStartElement(u"style");
  WithPrefix(w_, u"a", [&] {
    w_.WriteStartElement(u"lnRef", false);
    w_.WriteAtt(u"idx", object.LineRef->GetIdx());
    // The colour of the line and fill references is optional and written when set; the effect and
    // font references write theirs without such a test.
    if (object.LineRef->ThemeColor().GetHasValue()) WriteColor(object.LineRef->ThemeColor().GetValue());
    w_.WriteEndElement();
    w_.WriteStartElement(u"fillRef", false);
    w_.WriteAtt(u"idx", object.FillRef->GetIdx());
    if (object.FillRef->ThemeColor().GetHasValue()) WriteColor(object.FillRef->ThemeColor().GetValue());
    w_.WriteEndElement();
    w_.WriteStartElement(u"effectRef", false);
    w_.WriteAtt(u"idx", object.EffectRef->ThemeStyle());
    WriteColor(object.EffectRef->ThemeColor());
    w_.WriteEndElement();
    w_.WriteStartElement(u"fontRef", false);
    const TFontScheme scheme = object.FontRef->ThemeScheme();
    // A scheme other than minor or major is written as "none", meaning no theme font.
    w_.WriteAtt(u"idx", scheme == TFontScheme::Minor   ? u"minor"
                        : scheme == TFontScheme::Major ? u"major"
                                                       : u"none");
    WriteColor(object.FontRef->ThemeColor());
    w_.WriteEndElement();
  });
  w_.WriteEndElement();
}

// ---------------------------------------------------------------------------------------------
// Charts, web extensions and chart drawings, after the sheets

void TXlsxDrawingWriter::WritePendingCharts(IXlsxChartParts& charts) {
  for (const TPendingChart& pending : pendingCharts_) {
    ClearRelatedImages();
    w_.CreatePart(pending.Uri, kChartContentType);
    // One number serves as the relationship id given to the chart and, if there are user shapes,
    // as the number in the chart drawing's part name. A chart with k equal to 12 gets
    // chartdrawing12.xml.
    const std::int32_t k = ++relationshipNumber_;
    const std::vector<TXlsxUserShape>* shapes = charts.WriteChart(w_, *pending.Chart, k);
    if (shapes != nullptr) {
      // No row and column sizes are given, because user shapes are placed by coordinates within
      // the chart and not by cells. The kind is still needed for DrawingMustBeSaved.
      sheet_ = {pending.SheetKind, pending.SheetName, nullptr};
      WriteChartDrawing(k, pending.Uri, pending.SheetKind, *shapes);
      sheet_ = {};
    }
  }
}

void TXlsxDrawingWriter::WritePendingWebExtensions() {
  for (const TPendingWebExtension& pending : pendingWebExtensions_) {
    // The parts hang on the drawing that held the reference, so the relationship id and source uri
    // recorded at that time are used, not those of the part being written now.
    if (pending.Parts != nullptr && w_.WriteAllParts(pending.RelId, pending.SourceUri, *pending.Parts))
      leftOut_.Report(sheet_.Name, kLinksToMissingPartsKind);
    ++relationshipNumber_;
  }
}

std::u16string TXlsxDrawingWriter::ChartDrawingName(std::int32_t number) {
  return u"/xl/drawings/chartdrawing" + rtl::IntToStr(number) + u".xml";
}

void TXlsxDrawingWriter::WriteChartDrawing(std::int32_t number, std::u16string_view chartUri,
                                           std::int32_t sheetKind,
                                           const std::vector<TXlsxUserShape>& shapes) {
  // This overload derives the part name from the relationship number; the other takes both
  // separately for a caller that has its own name.
  WriteChartDrawing(ChartDrawingName(number), number, chartUri, sheetKind, shapes);
}

void TXlsxDrawingWriter::WriteChartDrawing(std::u16string_view partUri, std::int32_t relNumber,
                                           std::u16string_view chartUri, std::int32_t sheetKind,
                                           const std::vector<TXlsxUserShape>& shapes) {
  const TOpenXmlNamespaces& ns = w_.Namespaces();
  w_.CreatePart(partUri, kChartDrawingContentType);
  w_.CreateRelationshipFromUri(chartUri, ns.ChartUserShapesRelType, relNumber);
  // The root is in the chart namespace, but the anchors inside it are in the chart drawing
  // namespace, hence the "cdr" prefix for the shapes below.
  w_.WriteStartDocument(u"userShapes", u"c", ns.ChartNamespace);
  w_.WriteAtt(u"xmlns", u"cdr", {}, ns.ChartDrawingNamespace);
  w_.WriteAtt(u"xmlns", u"a", {}, ns.DrawingMainNamespace);
  // The caller may have a sheet in progress, so its state is saved and put back. Only the kind is
  // replaced, and the name stays available for reports.
  const TDrawingSheet saved = sheet_;
  sheet_.Kind = sheetKind;
  WithPrefix(w_, u"cdr", [&] {
    for (const TXlsxUserShape& shape : shapes)
      if (shape.Object != nullptr) WriteActualChartDrawing(shape);
  });
  sheet_ = saved;
  w_.WriteEndDocument();
  w_.DefaultElementPrefix.clear();
}

void TXlsxDrawingWriter::WriteActualChartDrawing(const TXlsxUserShape& shape) {
  const TXlsxDrawingObject& object = *shape.Object;
  if (!DrawingMustBeSaved(sheet_.Kind, &object, w_.Namespaces().Strict)) return;
  // An absolute anchor is a start point with a fixed size, a relative one a start and an end
  // point. The points are fractions of the chart's size: from 0.25, 0.5 starts a quarter across
  // and halfway down.
  w_.WriteStartElement(shape.Absolute ? u"absSizeAnchor" : u"relSizeAnchor", false);
  const auto point = [&](std::u16string_view name, double x, double y) {
    w_.WriteStartElement(name, false);
    w_.WriteElement(u"x", x);
    w_.WriteElement(u"y", y);
    w_.WriteEndElement();
  };
  point(u"from", shape.FromX, shape.FromY);
  if (shape.Absolute) {
    w_.WriteStartElement(u"ext", false);
    // The size is written as stored, without the pixel conversion that sheet anchors need.
    w_.WriteAtt(u"cx", shape.Cx);
    w_.WriteAtt(u"cy", shape.Cy);
    w_.WriteEndElement();
  } else {
    point(u"to", shape.ToX, shape.ToY);
  }
  WriteEG_ObjectChoices(object, 1);
  if (shape.Absolute) WriteClientData(object);
  w_.WriteEndElement();
}

}  // namespace tabulon
