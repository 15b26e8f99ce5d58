/*
 * Writes a sheet's notes, form controls, ActiveX controls and OLE objects to an Open XML package.
 * One object is spread over several places: a VML shape in the legacy drawing, an element in the
 * sheet, and a part of its own; the shape id ties the first two together and a relationship number
 * the last two. WriteOleObjects and WriteControls therefore return the numbers they used, and
 * WriteControlParts must get those lists afterwards. The IsWritten tests decide for both the
 * drawing and the sheet which objects take part, so the two stay in step.
 */
#include "engine/xlsx/xlsx_legacy_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string_view>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/tbn_messages.h"
#include "engine/format/rich_string_html.h"
#include "engine/model/notes.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_writer.h"
#include "engine/styles/tbn_format.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_external_links.h"
#include "engine/xlsx/xlsx_media.h"

namespace tabulon {

namespace {

constexpr char16_t kVmlContentType[] = u"application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr char16_t kCommentsContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
// The length is spelled out because the text begins with a zero character, where a view measured
// from the pointer alone would end at once.
constexpr std::u16string_view kPictureShapeType(u"\0t75", 4);

std::u16string Num(std::int64_t value) {
  // Digits and a minus sign are ASCII, so widening char by char gives the right UTF-16 text.
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

std::u16string Hex6(std::uint32_t rgb) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string s = u"#";
  // Takes four bits at a time from bit 23 down, so there are always six digits and the top byte is
  // ignored: 0x0A2B3C gives "#0a2b3c".
  for (int shift = 20; shift >= 0; shift -= 4) s += kHex[(rgb >> shift) & 0xF];
  return s;
}

const char16_t* LegacyBool(bool value) { return value ? u"t" : u"f"; }

// A boolean property bit when its use bit is set; else the default.
bool BoolProp(std::int32_t value, std::int32_t bit, bool defaultValue) {
  // The use bit sits 16 places above its value bit. For bit 5, 0x200020 is true, 0x200000 is an
  // explicit false, and 0x20 alone gives the default because its use bit 21 is clear. A negative
  // value counts as having no properties.
  if (value < 0 || (value & (1 << (bit + 16))) == 0) return defaultValue;
  return (value & (1 << bit)) != 0;
}

// These three open an element under the VML, Office or Excel prefix and leave it open; attributes
// must come next, and the caller closes it with WriteEndElement.
void V(TOpenXmlWriter& w, std::u16string_view name) { w.WriteStartElement(name, u"v", false); }
void O(TOpenXmlWriter& w, std::u16string_view name) { w.WriteStartElement(name, u"o", false); }
void X(TOpenXmlWriter& w, std::u16string_view name) { w.WriteStartElement(name, u"x", false); }
void OAtt(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view value) {
  w.WriteAtt(u"o", name, kVmlOfficeNamespace, value);
}
void VAtt(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view value) {
  w.WriteAtt(u"v", name, kVmlNamespace, value);
}
void XElement(TOpenXmlWriter& w, std::u16string_view name, std::u16string_view value) {
  w.WriteElement(name, value, false, u"x", {});
}
void XEmpty(TOpenXmlWriter& w, std::u16string_view name) {
  X(w, name);
  w.WriteEndElement();
}

// Creates the part, relates it from the sheet and opens the root with the three namespaces the
// prefixed helpers rely on. The document stays open: the caller adds the shapes and finishes with
// WriteEndDocument.
void StartVmlPart(TOpenXmlWriter& w, const std::u16string& sheetUri, std::int32_t relId) {
  w.CreatePart(w.CreateUniqueUri(u"/xl/drawings/vmlDrawing1.vml"), kVmlContentType);
  w.CreateRelationshipFromUri(sheetUri, kVmlDrawingRelType, relId);
  w.WriteStartDocument(u"xml", u"", u"");
  w.WriteAtt(u"xmlns", u"v", {}, kVmlNamespace);
  w.WriteAtt(u"xmlns", u"o", {}, kVmlOfficeNamespace);
  w.WriteAtt(u"xmlns", u"x", {}, kVmlExcelNamespace);
}

// Fixed-point values as the VML stores them: the raw number and "f".
void WriteAttFF(TOpenXmlWriter& w, std::u16string_view name, std::int32_t value, std::int32_t defaultValue) {
  // The suffix "f" marks 65536ths, so a gain of one half goes out as "32768f". A value equal to
  // the default is left out.
  if (value != defaultValue) w.WriteAtt(name, Num(value) + u"f");
}

void WriteImageData(TOpenXmlWriter& w, const TLegacyPicture& picture) {
  V(w, u"imagedata");
  // Only names the relationship. The caller has to relate the picture from this part under the
  // same store position, or the shape points at nothing.
  OAtt(w, u"relid", w.GetRId(picture.BlipPosition));
  OAtt(w, u"title", picture.Title);
  WriteAttFF(w, u"croptop", picture.CropTop, 0);
  WriteAttFF(w, u"cropbottom", picture.CropBottom, 0);
  WriteAttFF(w, u"cropleft", picture.CropLeft, 0);
  WriteAttFF(w, u"cropright", picture.CropRight, 0);
  WriteAttFF(w, u"blacklevel", picture.Brightness, 0);
  // The one default here that is not 0: 65536 is a factor of 1.0, which leaves the contrast
  // unchanged.
  WriteAttFF(w, u"gain", picture.Contrast, 65536);
  WriteAttFF(w, u"gamma", picture.Gamma, 0);
  if (picture.TransparentColor) {
    // Goes through LegacyColorString so that a transparent white is written as "white", like the
    // fill and line colours.
    TLegacyColor key;
    key.IsSet = true;
    key.Rgb = *picture.TransparentColor;
    w.WriteAtt(u"chromakey", LegacyColorString(key));
  }
  if (picture.Grayscale) w.WriteAtt(u"grayscale", u"t");
  if (picture.BiLevel) w.WriteAtt(u"bilevel", u"t");
  w.WriteEndElement();
}

// The picture related from the current part under "rId" + id: the store's media part with
// mediaFromStore, else a part of its own bytes. Not left to the drawing writer's set of related
// pictures, which would relate a picture two objects share only once.
void RelatePicture(TOpenXmlWriter& w, TXlsxDrawingWriter* drawing, const TLegacyPicture& picture,
                   std::int32_t id, bool mediaFromStore) {
  // Without a store position or a content type there is no media name to build, so no relationship
  // is made. Callers that write the id themselves check the position first.
  if (picture.BlipPosition <= 0 || picture.ContentType.empty()) return;
  if (!mediaFromStore) {
    // The picture's own bytes are needed here; with no drawing writer or no bytes, nothing is
    // related.
    if (drawing != nullptr && !picture.Data.empty())
      drawing->WriteBlipData(picture.ContentType, id, false, picture.Data, -1);
    return;
  }
  const std::u16string current = w.Get_CurrentUri();
  // Only a relationship is added in this branch; the bytes are not written, so the media part must
  // come from the store's own writing.
  const std::u16string media =
      GetMediaUri(current, GetMediaFileName(picture.BlipPosition, picture.ContentType), u"../");
  w.CreateRelationshipToUri(TOpenXmlWriter::MakeRelativeUri(media, current), 0, w.Namespaces().ImageRelType,
                            w.GetRId(id));
}

// The VML spellings, which are not the ones WriteFormControlPr uses: a check box is "Checkbox"
// here and "CheckBox" there. Types without a name give an empty text.
const char16_t* ObjectTypeName(TLegacyObjectType type) {
  switch (type) {
    case TLegacyObjectType::Note:
      return u"Note";
    case TLegacyObjectType::Button:
      return u"Button";
    case TLegacyObjectType::Picture:
      return u"Pict";
    case TLegacyObjectType::CheckBox:
      return u"Checkbox";
    case TLegacyObjectType::OptionButton:
      return u"Radio";
    case TLegacyObjectType::Label:
      return u"Label";
    case TLegacyObjectType::Spinner:
      return u"Spin";
    case TLegacyObjectType::ScrollBar:
      return u"Scroll";
    case TLegacyObjectType::ListBox:
      return u"List";
    case TLegacyObjectType::GroupBox:
      return u"GBox";
    case TLegacyObjectType::DropDown:
      return u"Drop";
    default:
      return u"";
  }
}

// Writes the Excel-specific properties of a shape. Row and col are the 0-based cell of a note;
// other objects pass -1. Most elements appear only when they differ from what a reader assumes in
// their absence.
void WriteClientData(TOpenXmlWriter& w, const TLegacyObject& o, std::int32_t row, std::int32_t col,
                     RowColSize& sizes) {
  const bool note = o.ObjectType == TLegacyObjectType::Note;
  X(w, u"ClientData");
  w.WriteAtt(u"ObjectType", ObjectTypeName(o.ObjectType));
  if (o.HasAnchor) {
    // In VML these elements switch the behaviour off: an object that moves and sizes writes
    // neither, one that only moves writes SizeWithCells, a fixed one writes both. WriteControlPr
    // states the same choice the other way round, with true meaning that it does follow the cells.
    switch (o.Anchor.AnchorType) {
      case TTbnAnchorType::MoveAndSize:
        break;
      case TTbnAnchorType::MoveNoSize:
        XEmpty(w, u"SizeWithCells");
        break;
      default:
        XEmpty(w, u"MoveWithCells");
        XEmpty(w, u"SizeWithCells");
        break;
    }
    const TClientAnchor a = o.Anchor.Inc();
    // Offsets of controls and objects are scaled by the screen scaling while those of notes are
    // not: at 150, an offset of 10 pixels is written as 15 for a button and as 10 for a note.
    const double scale = note ? 1.0 : sizes.Get_ScreenScaling() / 100.0;
    const auto px = [&](std::int32_t pixels) { return Num(std::lround(pixels * scale)); };
    // The order is fixed: left column and offset, top row and offset, right column and offset,
    // bottom row and offset. The cell numbers come from the stored anchor, the pixel offsets from
    // its Inc() form.
    XElement(w, u"Anchor",
             Num(o.Anchor.Col1) + u", " + px(a.Dx1Pix(sizes)) + u", " + Num(o.Anchor.Row1) + u", " +
                 px(a.Dy1Pix(sizes)) + u", " + Num(o.Anchor.Col2) + u", " + px(a.Dx2Pix(sizes)) + u", " +
                 Num(o.Anchor.Row2) + u", " + px(a.Dy2Pix(sizes)));
  }
  // Flags that are normally on are written as "False" when off; flags that are normally off are
  // written as an empty element when on.
  if (!o.Locked) XElement(w, u"Locked", u"False");
  if (o.DefaultSize) XEmpty(w, u"DefaultSize");
  if (!o.Printable) XElement(w, u"PrintObject", u"False");
  if (o.Disabled) XEmpty(w, u"Disabled");
  if (!o.AutoFill) XElement(w, u"AutoFill", u"False");
  if (!o.AutoLine) XElement(w, u"AutoLine", u"False");
  const bool checkable =
      o.ObjectType == TLegacyObjectType::CheckBox || o.ObjectType == TLegacyObjectType::OptionButton;
  if (checkable) XElement(w, u"Checked", Num(o.Checked));
  if (!o.LinkedCell.empty()) XElement(w, u"FmlaLink", o.LinkedCell);
  if (o.HasTextBox && !o.TextFormula.empty()) XElement(w, u"FmlaTxbx", o.TextFormula);
  if (o.ObjectType == TLegacyObjectType::ScrollBar || o.ObjectType == TLegacyObjectType::Spinner) {
    // Min may be greater than Max, and std::clamp is undefined when its bounds are reversed, so
    // they are sorted first. With Min 100, Max 0 and Value 120 the value written is 100, while Min
    // and Max go out as stored.
    const std::int32_t low = std::min(o.Min, o.Max);
    const std::int32_t high = std::max(o.Min, o.Max);
    XElement(w, u"Val", Num(std::clamp(o.Value, low, high)));
    XElement(w, u"Min", Num(o.Min));
    XElement(w, u"Max", Num(o.Max));
    XElement(w, u"Inc", Num(o.Inc));
    XElement(w, u"Page", Num(o.Page));
    if (o.Horizontal) XEmpty(w, u"Horiz");
    XElement(w, u"Dx", Num(o.Dx));
  }
  if (!o.InputRange.empty()) XElement(w, u"FmlaRange", o.InputRange);
  const bool list = o.ObjectType == TLegacyObjectType::ListBox || o.ObjectType == TLegacyObjectType::DropDown;
  if (list) {
    XElement(w, u"Sel", Num(o.Selected));
    if (o.DropLines > 0) XElement(w, u"DropLines", Num(o.DropLines));
    // A SelectionType other than 1 or 2 writes nothing and leaves the list at single selection.
    if (o.SelectionType == 1) XElement(w, u"SelType", u"Multi");
    if (o.SelectionType == 2) XElement(w, u"SelType", u"Extend");
    if (!o.SelectedItems.empty()) XElement(w, u"MultiSel", TextMultiSelection(o.SelectedItems));
  }
  if (!o.Macro.empty()) XElement(w, u"FmlaMacro", o.Macro);
  // List boxes and drop-downs have a flat-look element of their own; the other types use NoThreeD.
  if (!o.ThreeD) XEmpty(w, list ? u"NoThreeD2" : u"NoThreeD");
  if (o.ActiveXWithData || o.OleObject) {
    XElement(w, u"CF", u"Pict");
    if (o.AutoPict) XEmpty(w, u"AutoPict");
  }
  if (o.ActiveXWithData) XEmpty(w, u"MapOCX");
  if (o.OleObject && o.Dde) XEmpty(w, u"DDE");
  if (o.ObjectType == TLegacyObjectType::OptionButton && o.FirstButton) XEmpty(w, u"FirstButton");
  if (o.Camera) XEmpty(w, u"Camera");
  if (o.HasTextBox) {
    // Codes outside this list, left alignment among them, write no element and leave the reader at
    // its default. The same holds for the vertical codes below.
    switch (o.TextHAlign) {
      case 2:
        XElement(w, u"TextHAlign", u"Center");
        break;
      case 3:
        XElement(w, u"TextHAlign", u"Right");
        break;
      case 4:
        XElement(w, u"TextHAlign", u"Justify");
        break;
      case 7:
        XElement(w, u"TextHAlign", u"Distributed");
        break;
      default:
        break;
    }
    switch (o.TextVAlign) {
      case 2:
        XElement(w, u"TextVAlign", u"Center");
        break;
      case 3:
        XElement(w, u"TextVAlign", u"Bottom");
        break;
      case 4:
        XElement(w, u"TextVAlign", u"Justify");
        break;
      case 7:
        XElement(w, u"TextVAlign", u"Distributed");
        break;
      default:
        break;
    }
    if (!o.LockText) XElement(w, u"LockText", u"False");
  }
  // Row and Column are 0-based here, unlike the cell reference in the comments part: the note of
  // B5 has Row 4 and Column 1.
  if (note && row >= 0) {
    XElement(w, u"Row", Num(row));
    XElement(w, u"Column", Num(col));
  }
  w.WriteEndElement();
}

// A closed rectangle through the four corners of a 21600 by 21600 space, so it fills the shape
// only together with the coordsize of the same numbers written beside it.
constexpr char16_t kRectanglePath[] = u"m,l,21600r21600,l21600,xe";

// The zero character is added by count because a plain literal starting with it would be taken as
// empty. The shape type's id and the shapes' references both come from here, so they match.
std::u16string ControlShapeTypeId() { return std::u16string(1, u'\0') + u"t201"; }

// The shape type of the controls and objects that have parts.
void WriteControlShapeType(TOpenXmlWriter& w) {
  V(w, u"shapetype");
  w.WriteAtt(u"id", ControlShapeTypeId());
  w.WriteAtt(u"coordsize", u"21600,21600");
  OAtt(w, u"spt", u"201");
  w.WriteAtt(u"path", kRectanglePath);
  V(w, u"stroke");
  w.WriteAtt(u"joinstyle", u"miter");
  w.WriteEndElement();
  V(w, u"path");
  OAtt(w, u"extrusionok", u"f");
  OAtt(w, u"connecttype", u"rect");
  w.WriteEndElement();
  w.WriteEndElement();
}

// Pictures of the shapes are related under "rId" and their store position, once each.
void WriteLegacyObject(TOpenXmlWriter& w, const TLegacyObject& o, std::int32_t row, std::int32_t col,
                       RowColSize& sizes, TExcelFile* workbook, std::set<std::int32_t>* related,
                       TXlsxDrawingWriter* drawing, bool mediaFromStore) {
  const bool note = o.ObjectType == TLegacyObjectType::Note;
  // Note boxes are written without a related set, which turns their pictures off altogether, the
  // relationship as well as the image data.
  const bool picture = o.Picture && o.Picture->BlipPosition > 0 && related != nullptr;
  // The insertion succeeds only the first time a position is met, so two objects showing picture 3
  // share one relationship "rId3", and both shapes name it.
  if (picture && related->insert(o.Picture->BlipPosition).second)
    RelatePicture(w, drawing, *o.Picture, o.Picture->BlipPosition, mediaFromStore);
  V(w, u"shape");
  // Tells whether the shape id already serves as the id. A named object with shape id 1025 gets
  // its name as id and the numbered name as spid; an unnamed one gets the numbered name as id and
  // no spid.
  bool idUsed = false;
  if (!o.Name.empty()) {
    w.WriteAtt(u"id", o.Name);
  } else if (o.ShapeId > 0) {
    w.WriteAtt(u"id", LegacyShapeName(o.ShapeId));
    idUsed = true;
  }
  // A control or object with parts takes its outline from the shape type: some readers take a
  // shape with a path of its own for a freeform and never look for its control or object.
  const bool typed = IsWrittenActiveX(o) || IsWrittenOleObject(o);
  if (typed) w.WriteAtt(u"type", std::u16string(1, u'#').append(ControlShapeTypeId()));
  w.WriteAtt(u"alt", o.AltText);
  // Fill and line attributes are written only when the object has those properties, so that
  // otherwise the reader's defaults stay in force.
  if (o.HasFill && !o.Filled) w.WriteAtt(u"filled", u"f");
  if (o.HasFill && o.FillColor.IsSet) w.WriteAtt(u"fillcolor", LegacyColorString(o.FillColor));
  if (o.HasLine && !o.LineDrawn) w.WriteAtt(u"stroked", u"f");
  if (o.HasLine && o.LineColor.IsSet) w.WriteAtt(u"strokecolor", LegacyColorString(o.LineColor));
  w.WriteAtt(u"style", o.Visible ? u"position:absolute" : u"position:absolute;visibility:hidden");
  w.WriteAtt(u"coordsize", u"21600,21600");
  if (!typed) w.WriteAtt(u"path", kRectanglePath);
  OAtt(w, u"spt", note ? u"202" : u"201");
  OAtt(w, u"insetmode", u"auto");
  if (!idUsed && o.ShapeId >= 0) OAtt(w, u"spid", LegacyShapeName(o.ShapeId));

  V(w, u"stroke");
  w.WriteAtt(u"joinstyle", u"miter");
  w.WriteEndElement();
  if (picture) WriteImageData(w, *o.Picture);
  if (note) {
    V(w, u"shadow");
    w.WriteAtt(u"on", u"t");
    w.WriteAtt(u"color", u"black");
    w.WriteAtt(u"obscured", u"t");
    w.WriteEndElement();
  }
  V(w, u"path");
  if (note) {
    w.WriteAtt(u"gradientshapeok", u"t");
    OAtt(w, u"connecttype", u"none");
  } else {
    // The stroke and fill flags default to true for OLE objects and to false for controls whenever
    // their use bits are clear; the shadow flag defaults to false for both.
    w.WriteAtt(u"shadowok", LegacyBool(BoolProp(o.GeometryBooleans, 5, false)));
    w.WriteAtt(u"strokeok", LegacyBool(BoolProp(o.GeometryBooleans, 3, o.OleObject)));
    w.WriteAtt(u"fillok", LegacyBool(BoolProp(o.GeometryBooleans, 0, o.OleObject)));
    OAtt(w, u"extrusionok", u"f");
    OAtt(w, u"connecttype", u"rect");
  }
  w.WriteEndElement();
  // Without its use bit the aspect ratio counts as unlocked, and the lock element is left out.
  if (BoolProp(o.ProtectionBooleans, 7, false)) {
    O(w, u"lock");
    VAtt(w, u"ext", u"edit");
    w.WriteAtt(u"aspectratio", u"t");
    w.WriteEndElement();
  }
  if (o.HasTextBox) {
    // The style grows piece by piece: a text box that fits its text and has rotation 2 ends as
    // "mso-direction-alt:auto;mso-fit-shape-to-text:t;layout-flow:vertical". Each addition must
    // bring its own leading semicolon.
    std::u16string style = u"mso-direction-alt:auto";
    if (BoolProp(o.TextBooleans, 1, false)) style += u";mso-fit-shape-to-text:t";
    switch (o.TextRotation) {
      case 1:
        style += u";layout-flow:vertical;mso-layout-flow-alt:bottom-to-top";
        break;
      case 2:
        style += u";layout-flow:vertical";
        break;
      case 3:
        style += u";layout-flow:vertical;mso-layout-flow-alt:top-to-bottom";
        break;
      default:
        break;
    }
    V(w, u"textbox");
    w.WriteAtt(u"style", style);
    // A note gets the div even when empty; other objects get it only when they have text.
    if (o.HasText || note) {
      w.WriteStartElement(u"div", u"", false);
      w.WriteAtt(u"style", u"text-align:left");
      // A note's text lives in the comments part.
      if (!note && !o.Text.Value().empty()) {
        // The cell format 0 is the base the runs are compared with; without a workbook a default
        // format takes its place. The result goes in raw, which is why XHTML is asked for: loose
        // HTML would break the XML around it.
        const TTbnFormat format = workbook != nullptr ? workbook->GetFormat(0) : TTbnFormat();
        w.WriteRaw(TRichStringHtml::ToHtml(o.Text, workbook, format, THtmlVersion::XHtml, THtmlStyle::Tags,
                                           nullptr, {}, true, TEnterStyle::Vml, 1.0));
      }
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  WriteClientData(w, o, row, col, sizes);
  w.WriteEndElement();
}

}  // namespace

std::u16string TextMultiSelection(const std::vector<std::int32_t>& items) {
  std::u16string text;
  // Runs from the last item to the first: {1, 3, 5} becomes "5, 3, 1". The VML and the control
  // properties part both use this text, and an empty list gives an empty one.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!text.empty()) text += u", ";
    text += Num(*it);
  }
  return text;
}

// For shape 1025 this is a zero character followed by "s1025". The zero character is added by
// count, as in ControlShapeTypeId.
std::u16string LegacyShapeName(std::int32_t shapeId) {
  return std::u16string(1, u'\0') + u"s" + Num(shapeId);
}

std::u16string LegacyColorString(const TLegacyColor& color) {
  // A system colour keeps its name, with its index when that is above 0: the name "window" with
  // index 65 gives "window [65]". Its Rgb value is not looked at.
  if (color.IsSystem) {
    if (color.SystemIndex > 0) return color.SystemName + u" [" + Num(color.SystemIndex) + u"]";
    return color.SystemName;
  }
  static constexpr struct {
    std::uint32_t Rgb;
    const char16_t* Name;
  } kNames[] = {{0x000000, u"black"},  {0x008000, u"green"}, {0xC0C0C0, u"silver"},  {0x00FF00, u"lime"},
                {0x808080, u"gray"},   {0x808000, u"olive"}, {0xFFFFFF, u"white"},   {0xFFFF00, u"yellow"},
                {0x800000, u"maroon"}, {0x000080, u"navy"},  {0xFF0000, u"red"},     {0x0000FF, u"blue"},
                {0x800080, u"purple"}, {0x008080, u"teal"},  {0xFF00FF, u"fuchsia"}, {0x00FFFF, u"aqua"}};
  // Only exact matches get a name, and the top byte is masked off first: 0xFF000080 gives "navy",
  // while 0x000081 falls through to "#000081".
  for (const auto& n : kNames)
    if (n.Rgb == (color.Rgb & 0xFFFFFF)) return n.Name;
  return Hex6(color.Rgb & 0xFFFFFF);
}

void TXlsxLegacyDrawingWriter::WriteLegacyDrawingPart(TOpenXmlWriter& w, const TSheet& sheet,
                                                      const ILegacyObjects& objects,
                                                      const std::u16string& sheetUri, std::int32_t relId,
                                                      TExcelFile* workbook, TXlsxDrawingWriter* drawing,
                                                      bool mediaFromStore) {
  StartVmlPart(w, sheetUri, relId);
  // RowColSize takes a sheet that is not const, hence the cast; here it serves to turn anchors
  // into pixels.
  RowColSize sizes(100, 1.0, 1.0, const_cast<TSheet&>(sheet));
  const std::vector<TLegacyObject> list = objects.Objects();
  // The shape type is referred to only by ActiveX and OLE shapes, so a sheet with just notes and
  // form controls does without it. It is written ahead of the shapes that name it.
  if (std::any_of(list.begin(), list.end(),
                  [](const TLegacyObject& o) { return IsWrittenActiveX(o) || IsWrittenOleObject(o); }))
    WriteControlShapeType(w);
  sheet.Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord& note) {
    std::optional<TLegacyObject> box = objects.NoteBox(note.ObjId);
    // A note whose box is gone has no shape here; its text still goes out in the comments part.
    if (!box) return;
    // Set whatever NoteBox returned, because the cell position, the shadow and the text box of a
    // note all hang on this type.
    box->ObjectType = TLegacyObjectType::Note;
    WriteLegacyObject(w, *box, row, col, sizes, workbook, nullptr, nullptr, false);
  });
  // Relationships belong to the part that holds them, so the set starts empty for each drawing
  // part and is shared by its shapes.
  std::set<std::int32_t> related;
  // An ActiveX control without parts of its own has none here to relate (a binary file keeps its
  // data in its own stream): the sheet writer reports it left out.
  for (const TLegacyObject& o : list)
    if (o.ObjectType != TLegacyObjectType::Group && (!o.ActiveXWithData || IsWrittenActiveX(o)))
      WriteLegacyObject(w, o, -1, -1, sizes, workbook, &related, drawing, mediaFromStore);
  w.WriteEndDocument();
}

void TXlsxLegacyDrawingWriter::WriteLegacyDrawingHFPart(TOpenXmlWriter& w, const ILegacyObjects& objects,
                                                        const std::u16string& sheetUri, std::int32_t relId,
                                                        TXlsxDrawingWriter* drawing, bool mediaFromStore) {
  StartVmlPart(w, sheetUri, relId);
  // The drawing writer remembers which pictures it has related, but those relationships belong to
  // other parts. Without the reset, a picture already used elsewhere could lack its relationship
  // from this one.
  if (drawing != nullptr) drawing->ClearRelatedImages();
  O(w, u"shapelayout");
  VAtt(w, u"ext", u"edit");
  O(w, u"idmap");
  VAtt(w, u"ext", u"edit");
  w.WriteAtt(u"data", u"1");
  w.WriteEndElement();
  w.WriteEndElement();
  V(w, u"shapetype");
  w.WriteAtt(u"id", kPictureShapeType);
  w.WriteAtt(u"coordsize", u"21600,21600");
  OAtt(w, u"spt", u"75");
  OAtt(w, u"preferrelative", u"t");
  // Each @n refers to the formula of that index below, counted from 0: left @4, top @5, right @9,
  // bottom @11.
  w.WriteAtt(u"path", u"m@4@5l@4@11@9@11@9@5xe");
  w.WriteAtt(u"filled", u"f");
  w.WriteAtt(u"stroked", u"f");
  V(w, u"stroke");
  w.WriteAtt(u"joinstyle", u"miter");
  w.WriteEndElement();
  V(w, u"formulas");
  // Order is meaning here, since the path and later formulas refer to earlier ones by index. "sum
  // a b c" is a + b - c and "prod a b c" is a * b / c. With no line drawn @0 is 0, so @1 is 1, @2
  // is -1 and @3 is minus one half, and the left edge @4 lies half a pixel outside the picture.
  for (const char16_t* eqn :
       {u"if lineDrawn pixelLineWidth 0", u"sum @0 1 0", u"sum 0 0 @1", u"prod @2 1 2",
        u"prod @3 21600 pixelWidth", u"prod @3 21600 pixelHeight", u"sum @0 0 1", u"prod @6 1 2",
        u"prod @7 21600 pixelWidth", u"sum @8 21600 0", u"prod @7 21600 pixelHeight", u"sum @10 21600 0"}) {
    V(w, u"f");
    w.WriteAtt(u"eqn", eqn);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  V(w, u"path");
  OAtt(w, u"extrusionok", u"f");
  w.WriteAtt(u"gradientshapeok", u"t");
  OAtt(w, u"connecttype", u"rect");
  w.WriteEndElement();
  O(w, u"lock");
  VAtt(w, u"ext", u"edit");
  w.WriteAtt(u"aspectratio", u"t");
  w.WriteEndElement();
  w.WriteEndElement();
  std::int32_t index = 0;
  for (const TLegacyHeaderPicture& p : objects.HeaderPictures()) {
    // Raised before use, so the z-index starts at 1 and follows the order of the list.
    ++index;
    const TLegacyPicture& picture = p.Picture;
    // The position doubles as the relationship number that WriteImageData names. The last argument
    // is the store position with mediaFromStore and -1 when the picture's own bytes are to be
    // used.
    if (drawing != nullptr && picture.BlipPosition > 0 && !picture.Data.empty())
      drawing->WriteBlipData(picture.ContentType, picture.BlipPosition, false, picture.Data,
                             mediaFromStore ? picture.BlipPosition : -1);
    V(w, u"shape");
    w.WriteAtt(u"id", p.Name);
    OAtt(w, u"spid", LegacyShapeName(p.ShapeId));
    w.WriteAtt(u"type", std::u16string(u"#") + std::u16string(kPictureShapeType));
    const auto pt = [](double pixels) {
      char buffer[32];
      // Pixels at 96 per inch become points at 72 per inch: 200 pixels give 150, 101 give 75.75.
      // Fifteen significant digits with sign and exponent fit the buffer easily.
      std::snprintf(buffer, sizeof buffer, "%.15g", pixels * 72 / 96);
      const std::string s = buffer;
      return std::u16string(s.begin(), s.end());
    };
    w.WriteAtt(u"style", u"position:absolute;margin-left:0;margin-top:0;width:" + pt(p.Width) +
                             u"pt;height:" + pt(p.Height) + u"pt;z-index:" + Num(index));
    if (!p.PreferRelative) OAtt(w, u"preferrelative", u"f");
    WriteImageData(w, p.Picture);
    O(w, u"lock");
    VAtt(w, u"ext", u"edit");
    w.WriteAtt(u"rotation", u"t");
    // The shape type above locks the aspect ratio, so only a picture that is free of the lock has
    // to say so.
    if (!p.LockAspectRatio) w.WriteAtt(u"aspectratio", u"f");
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndDocument();
}

// Writes the text and author of every note, whether or not it still has a box. The part is related
// from the sheet under relId, and the authors come first because comments refer to them by number.
void TXlsxCommentsWriter::WriteCommentPart(TOpenXmlWriter& w, const TSheet& sheet,
                                           const TNoteAuthorList& authors, const ILegacyObjects* objects,
                                           const std::u16string& sheetUri, std::int32_t relId, bool strict,
                                           TExcelFile* workbook) {
  w.CreatePart(w.CreateUniqueUri(u"/xl/comments1.xml"), kCommentsContentType);
  w.CreateRelationshipFromUri(sheetUri, w.Namespaces().CommentsRelType, relId);
  w.WriteStartDocument(u"comments", true);
  w.WriteStartElement(u"authors", false);
  // A comment's authorId is a position in this list counted from 0, so the order must be the one
  // GetId numbers by.
  for (const std::u16string& author : authors.AuthorsById()) w.WriteElement(u"author", author);
  w.WriteEndElement();
  w.WriteStartElement(u"commentList", false);
  sheet.Notes.ForEach([&](std::int32_t row, std::int32_t col, const TNoteRecord& note) {
    w.WriteStartElement(u"comment", false);
    // Notes are held with 0-based cells and the reference is 1-based: row 4, column 1 becomes
    // "B5".
    w.WriteAtt(u"ref", TCellAddress::EncodeColumn(col + 1) + Num(std::int64_t{row} + 1));
    w.WriteAtt(u"authorId", authors.GetId(note.Author));
    if (strict) {
      // Every comment of a strict file names a shape; one whose box is gone names none (0).
      const std::optional<TLegacyObject> box =
          objects != nullptr ? objects->NoteBox(note.ObjId) : std::optional<TLegacyObject>();
      w.WriteAtt(u"shapeId", box.has_value() ? box->ShapeId : 0);
    }
    w.WriteStartElement(u"text", false);
    const TRichString text = sheet.Notes.GetText(note);
    // Runs and their fonts are written only with a workbook at hand; without one the note keeps
    // its plain text alone.
    if (workbook != nullptr) {
      w.WriteRichText(text, *workbook);
    } else {
      w.WriteElement(u"t", text.Value());
    }
    w.WriteEndElement();
    w.WriteEndElement();
  });
  w.WriteEndElement();
  // The kept extension content goes after the comment list, still inside the root element.
  w.WriteFutureStorage(sheet.Notes.FutureStorage.get());
  w.WriteEndDocument();
}

// Asked by both the drawing and the sheet, so that a control element always has its shape and the
// other way round. A control without a shape id or without parts cannot be tied together and is
// not written.
bool IsWrittenActiveX(const TLegacyObject& o) {
  return o.ShapeId > 0 && o.ActiveXWithData && !o.OleObject && o.RelatedParts != nullptr;
}

bool IsWrittenOleObject(const TLegacyObject& o) { return o.ShapeId > 0 && IsPackageOleObject(o); }

// A relationship with no parts behind it, a target mode other than 0 and a target: the object's
// data lies outside the package.
bool IsExternalSource(const TPartsAndRelationships& parts) {
  return parts.IsEmpty() && parts.Relationship.TargetMode != 0 && !parts.Relationship.Target.empty();
}

// Leaves out ActiveX and OLE objects before looking at the type, so no object can be written both
// as a form control and as one of those.
bool TXlsxControlsWriter::IsFormControl(const TLegacyObject& o) {
  if (o.ShapeId <= 0 || o.ActiveXWithData || o.OleObject) return false;
  return IsFormControlType(o.ObjectType);
}

namespace {

void WriteMarker(TOpenXmlWriter& w, std::u16string_view name, std::int32_t col, std::int32_t colPixels,
                 std::int32_t row, std::int32_t rowPixels) {
  // 9,525 EMU to the pixel at 96 per inch.
  w.WriteStartElement(name, u"xdr", false);
  w.WriteElement(u"col", Num(col), false, u"xdr", {});
  // Widened to 64 bits before the product, since 300,000 pixels would already exceed 32 bits. An
  // offset of 10 pixels gives 95250.
  w.WriteElement(u"colOff", Num(std::int64_t{colPixels} * 9525), false, u"xdr", {});
  w.WriteElement(u"row", Num(row), false, u"xdr", {});
  w.WriteElement(u"rowOff", Num(std::int64_t{rowPixels} * 9525), false, u"xdr", {});
  w.WriteEndElement();
}

// The control or oleObject element's start, with its relationship (none for id 0: a linked object
// without a source outside the package); the properties follow only in the choice.
void StartControl(TOpenXmlWriter& w, const TLegacyObject& o, std::int32_t id) {
  // The element is left open in either case, so WriteControlBlock can put the properties inside it
  // for the choice or close it at once for the fallback.
  if (o.OleObject) {
    w.WriteStartElement(u"oleObject", false);
    w.WriteAtt(u"progId", o.ProgId);
    if (o.ShownAsIcon) w.WriteAtt(u"dvAspect", u"DVASPECT_ICON");
    // A link text that only repeats the external source's target is the reader's, not the file's.
    const bool fromSource = o.RelatedParts != nullptr && IsExternalSource(*o.RelatedParts) &&
                            o.OleLink == ExternalLinkFileName(o.RelatedParts->Relationship.Target);
    if (!fromSource) w.WriteAtt(u"link", o.OleLink);
    w.WriteAtt(u"oleUpdate", o.OleUpdate);
    if (o.AutoLoad) w.WriteAtt(u"autoLoad", true);
    w.WriteAtt(u"shapeId", o.ShapeId);
    if (id > 0) w.WriteRelationship(u"id", id);
    return;
  }
  w.WriteStartElement(u"control", false);
  w.WriteAtt(u"shapeId", o.ShapeId);
  w.WriteRelationship(u"id", id);
  w.WriteAtt(u"name", o.Name);
}

// Writes how the object looks and behaves in the sheet. An attribute is left out when its value is
// the usual one, so a plain object carries few. The attributes, the picture's relationship among
// them, must be written before the anchor, which is a child element.
void WriteControlPr(TOpenXmlWriter& w, const TLegacyObject& o, RowColSize& sizes, std::int32_t& nextId,
                    TXlsxDrawingWriter* drawing, bool mediaFromStore) {
  w.WriteStartElement(o.OleObject ? u"objectPr" : u"controlPr", false);
  if (!o.Locked) w.WriteAtt(u"locked", false);
  if (!o.DefaultSize) w.WriteAtt(u"defaultSize", false);
  if (!o.Printable) w.WriteAtt(u"print", false);
  if (o.Disabled) w.WriteAtt(u"disabled", true);
  if (!o.AutoFill) w.WriteAtt(u"autoFill", false);
  if (!o.AutoLine) w.WriteAtt(u"autoLine", false);
  if (!o.AutoPict) w.WriteAtt(u"autoPict", false);
  w.WriteAtt(u"macro", o.Macro);
  w.WriteAtt(u"altText", o.AltText);
  if (o.OleObject && o.Dde) w.WriteAtt(u"dde", true);
  if (o.ActiveXWithData) {
    w.WriteAtt(u"linkedCell", o.LinkedCell);
    w.WriteAtt(u"listFillRange", o.InputRange);
  }
  if (o.Picture && o.Picture->BlipPosition > 0 && !o.Picture->ContentType.empty()) {
    // The picture takes the next number after the control's own: with nextId at 10 the control has
    // 11 and its picture 12. The counter is the caller's, so later relationships of the sheet go
    // on from there.
    w.WriteRelationship(u"id", ++nextId);
    RelatePicture(w, drawing, *o.Picture, nextId, mediaFromStore);
  }
  if (o.HasAnchor) {
    w.WriteStartElement(u"anchor", false);
    // Both attributes missing means an object that stays where it is and keeps its size; one that
    // only moves has just the first.
    if (o.Anchor.AnchorType == TTbnAnchorType::MoveAndSize) {
      w.WriteAtt(u"moveWithCells", true);
      w.WriteAtt(u"sizeWithCells", true);
    } else if (o.Anchor.AnchorType == TTbnAnchorType::MoveNoSize) {
      w.WriteAtt(u"moveWithCells", true);
    }
    w.WriteAtt(u"xmlns", u"xdr", {}, w.Namespaces().SpreadsheetDrawingNamespace);
    const TClientAnchor a = o.Anchor.Inc();
    WriteMarker(w, u"from", o.Anchor.Col1, a.Dx1Pix(sizes), o.Anchor.Row1, a.Dy1Pix(sizes));
    WriteMarker(w, u"to", o.Anchor.Col2, a.Dx2Pix(sizes), o.Anchor.Row2, a.Dy2Pix(sizes));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

constexpr char16_t kX14Path[] = u"/office/spreadsheetml/2009/9/main";

// One object's block: its element with properties in an x14 choice (declaring x14 when given),
// and for ActiveX controls and OLE objects a fallback naming the same parts without properties.
void WriteControlBlock(TOpenXmlWriter& w, const TLegacyObject& o, const std::u16string& x14, bool fallback,
                       RowColSize& sizes, std::int32_t& nextId, TXlsxDrawingWriter* drawing,
                       bool mediaFromStore, std::vector<TControlSaveInfo>& written) {
  w.WriteStartAlternateContent();
  w.WriteChoice(u"x14", x14);
  // A linked object without parts gets 0, which stands for no relationship, and the counter stays
  // where it was. Other objects take the next number.
  const std::int32_t id = o.OleObject && o.RelatedParts == nullptr ? 0 : ++nextId;
  StartControl(w, o, id);
  WriteControlPr(w, o, sizes, nextId, drawing, mediaFromStore);
  w.WriteEndElement();
  // The object is recorded once although the fallback names it again: both elements share the same
  // id, and the part must be written a single time.
  written.push_back({id, o});
  w.WriteEndElement();
  // Older readers take this branch: the same element and relationship, without the properties
  // element they do not know.
  if (fallback) {
    w.WriteChoice(TExcelFileFormat::v2007, true);
    StartControl(w, o, id);
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace

std::vector<TControlSaveInfo> TXlsxControlsWriter::WriteOleObjects(TOpenXmlWriter& w, const TSheet& sheet,
                                                                   const std::vector<TLegacyObject>& objects,
                                                                   std::int32_t& nextId,
                                                                   TXlsxDrawingWriter* drawing,
                                                                   bool mediaFromStore) {
  std::vector<TControlSaveInfo> written;
  // Returning before the first element avoids an empty oleObjects element in the sheet.
  if (std::none_of(objects.begin(), objects.end(), IsWrittenOleObject)) return written;
  RowColSize sizes(100, 1.0, 1.0, const_cast<TSheet&>(sheet));
  w.WriteStartAlternateContent();
  // The outer choice already declares x14, so the blocks inside get an empty namespace and do not
  // declare it again.
  w.WriteChoice(u"x14", std::u16string(kHostM) + kX14Path);
  w.WriteStartElement(u"oleObjects", false);
  for (const TLegacyObject& o : objects)
    if (IsWrittenOleObject(o))
      WriteControlBlock(w, o, std::u16string(), true, sizes, nextId, drawing, mediaFromStore, written);
  // Closes oleObjects, the choice and the alternate content, in that order.
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
  return written;
}

std::vector<TControlSaveInfo> TXlsxControlsWriter::WriteControls(TOpenXmlWriter& w, const TSheet& sheet,
                                                                 const std::vector<TLegacyObject>& objects,
                                                                 std::int32_t& nextId,
                                                                 TXlsxDrawingWriter* drawing,
                                                                 bool mediaFromStore) {
  RowColSize sizes(100, 1.0, 1.0, const_cast<TSheet&>(sheet));
  std::vector<TControlSaveInfo> written;
  // One ActiveX control changes the form of the whole list: the controls element then stands bare,
  // and each block has to declare x14 itself.
  const bool activeX = std::any_of(objects.begin(), objects.end(), IsWrittenActiveX);
  if (!activeX && std::none_of(objects.begin(), objects.end(), IsFormControl)) return written;
  const std::u16string x14 = std::u16string(kHostM) + kX14Path;
  // Older readers know ActiveX controls: only form controls alone need the 2010 choice.
  if (!activeX) {
    w.WriteStartAlternateContent();
    w.WriteChoice(u"x14", x14);
  }
  w.WriteStartElement(u"controls", false);
  for (const TLegacyObject& o : objects) {
    const bool isActiveX = IsWrittenActiveX(o);
    if (!isActiveX && !IsFormControl(o)) continue;
    // Only ActiveX controls get a fallback. Form controls mixed in with them have just their x14
    // choice, so a reader without x14 passes over them.
    WriteControlBlock(w, o, activeX ? x14 : std::u16string(), isActiveX, sizes, nextId, drawing,
                      mediaFromStore, written);
  }
  w.WriteEndElement();
  // Must mirror the condition that opened the choice above, or the elements no longer balance.
  if (!activeX) {
    w.WriteEndElement();
    w.WriteEndElement();
  }
  return written;
}

// Gives each number used in the sheet its target: the kept parts of an ActiveX control or OLE
// object, or a new properties part for a form control. An entry left out here would leave an
// element in the sheet whose relationship does not exist.
void TXlsxControlsWriter::WriteControlParts(TOpenXmlWriter& w, const std::u16string& sheetUri,
                                            const std::vector<TControlSaveInfo>& controls) {
  static constexpr char16_t kCtrlPropRelType[] =
      u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp";
  for (const TControlSaveInfo& c : controls) {
    // A linked object has nothing of its own to write.
    if (c.RelationshipId == 0) continue;
    if (c.Object.RelatedParts != nullptr) {
      // The kept tree goes out whole under the number the sheet already names, so the object's
      // data is not touched.
      w.WriteAllParts(w.GetRId(c.RelationshipId), sheetUri, *c.Object.RelatedParts);
      continue;
    }
    w.CreatePart(w.CreateUniqueUri(u"/xl/ctrlProps/ctrlProp1.xml"),
                 u"application/vnd.ms-excel.controlproperties+xml");
    w.CreateRelationshipFromUri(sheetUri, kCtrlPropRelType, c.RelationshipId);
    w.WriteStartDocument(u"formControlPr", u"",
                         std::u16string(kHostM) + u"/office/spreadsheetml/2009/9/main");
    WriteFormControlPr(w, c.Object);
    w.WriteEndDocument();
  }
}

// Writes the attributes of a form control's properties part onto the root element the caller has
// just opened. Each attribute goes only to the types it has a meaning for, and values equal to the
// default are mostly left out.
void TXlsxControlsWriter::WriteFormControlPr(TOpenXmlWriter& w, const TLegacyObject& o) {
  using T = TLegacyObjectType;
  const auto is = [&](std::initializer_list<T> types) {
    return std::find(types.begin(), types.end(), o.ObjectType) != types.end();
  };
  const char16_t* type = nullptr;
  switch (o.ObjectType) {
    case T::Button:
      type = u"Button";
      break;
    case T::CheckBox:
      type = u"CheckBox";
      break;
    case T::OptionButton:
      type = u"Radio";
      break;
    case T::Label:
      type = u"Label";
      break;
    case T::Spinner:
      type = u"Spin";
      break;
    case T::ScrollBar:
      type = u"Scroll";
      break;
    case T::ListBox:
      type = u"List";
      break;
    case T::GroupBox:
      type = u"GBox";
      break;
    case T::DropDown:
      type = u"Drop";
      break;
    default:
      // A type with no name here raises an error, so the objectType below never gets a null text.
      TTbnMessages::ThrowException(TbnErr{0});
  }
  const bool scroll = is({T::ScrollBar, T::Spinner});
  w.WriteAtt(u"objectType", type);
  // 0 is unchecked and writes nothing, 2 is the mixed state, and other values count as checked.
  if (is({T::CheckBox, T::OptionButton}) && o.Checked != 0)
    w.WriteAtt(u"checked", o.Checked == 2 ? u"Mixed" : u"Checked");
  if (o.ObjectType == T::DropDown) {
    // 8 lines is what a reader assumes, so 8 is left out, as is a count of 0 or less.
    if (o.DropLines > 0 && o.DropLines != 8) w.WriteAtt(u"dropLines", o.DropLines);
    w.WriteAtt(u"dropStyle", u"combo");
  }
  if (scroll) w.WriteAtt(u"dx", o.Dx);
  if (o.ObjectType == T::OptionButton && o.FirstButton) w.WriteAtt(u"firstButton", true);
  if (is({T::CheckBox, T::OptionButton, T::ScrollBar, T::Spinner, T::DropDown, T::ListBox}))
    w.WriteAtt(u"fmlaLink", o.LinkedCell);
  if (is({T::DropDown, T::ListBox})) w.WriteAtt(u"fmlaRange", o.InputRange);
  if (o.ObjectType == T::Label && o.HasText) w.WriteAtt(u"fmlaTxbx", o.TextFormula);
  if (o.ObjectType == T::ScrollBar && o.Horizontal) w.WriteAtt(u"horiz", true);
  if (scroll && o.Inc != 1) w.WriteAtt(u"inc", o.Inc);
  if (is({T::Button, T::OptionButton, T::CheckBox, T::Label}) && o.HasText && o.LockText)
    w.WriteAtt(u"lockText", true);
  if (scroll && o.Max != 0) w.WriteAtt(u"max", o.Max);
  if (scroll && o.Min != 0) w.WriteAtt(u"min", o.Min);
  // The list of selected items belongs to multiple selection only; an extended list writes its
  // seltype but not its items.
  if (o.ObjectType == T::ListBox && o.SelectionType == 1 && !o.SelectedItems.empty())
    w.WriteAtt(u"multiSel", TextMultiSelection(o.SelectedItems));
  if (is({T::CheckBox, T::OptionButton, T::GroupBox, T::ScrollBar, T::DropDown, T::ListBox, T::Spinner}) &&
      !o.ThreeD)
    w.WriteAtt(u"noThreeD", true);
  if (o.ObjectType == T::ScrollBar) w.WriteAtt(u"page", o.Page);
  if (is({T::ListBox, T::DropDown})) w.WriteAtt(u"sel", o.Selected);
  if (o.ObjectType == T::ListBox && o.SelectionType != 0)
    w.WriteAtt(u"seltype", o.SelectionType == 1 ? u"multi" : o.SelectionType == 2 ? u"extend" : u"single");
  if (scroll) w.WriteAtt(u"val", o.Value);
}

// Puts the printer settings back into one block. A binary record has a size limit, so longer data
// runs on in continue records: 8224 bytes followed by a piece of 100 give 8324. Without a settings
// record the result is empty.
std::vector<std::uint8_t> TXlsxControlsWriter::GetPrinterSettings(const TPageSetup& setup) {
  std::vector<std::uint8_t> bytes;
  if (setup.Pls == nullptr) return bytes;
  bytes = setup.Pls->Data;
  for (const TContinueRecord* piece = setup.Pls->Continue.get(); piece != nullptr;
       piece = piece->Continue.get())
    bytes.insert(bytes.end(), piece->Data.begin(), piece->Data.end());
  return bytes;
}

}  // namespace tabulon
