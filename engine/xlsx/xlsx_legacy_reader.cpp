// Reading the legacy parts of a sheet: VML drawings (note boxes and other legacy objects) and
// comments parts (the notes' authors and texts).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/format/html_entities.h"
#include "engine/format/rich_string_html.h"
#include "engine/graphics/ui_color.h"
#include "engine/model/notes.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/shapes/legacy_drawing_info.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/tbn_format.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "engine/xlsx/xlsx_media.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Strips spaces, tabs, carriage returns and line feeds from both ends. The result is a view into
// the caller's buffer, so it must not outlive that text. Blank text gives an empty view, which the
// parsers below refuse.
std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() &&
         (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\r' || text.front() == u'\n'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
    text.remove_suffix(1);
  return text;
}

// Replaces each non-ASCII unit with '?' instead of dropping it. A number with a foreign character
// inside then fails to parse, where dropping the character would quietly turn it into another
// number.
std::string Narrow(std::u16string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char16_t c : text) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

// The whole trimmed text must be a finite number, in any locale with a point as the decimal
// separator. After a false return value may already hold a partial result: "12pt" stores 12 and
// then fails because the end was not reached. Callers must test the return before using value.
bool ParseDouble(std::u16string_view text, double& value) {
  const std::string s = Narrow(Trimmed(text));
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// Same whole-text rule as ParseDouble, so "12.5" and "7px" are refused. A number too large for 64
// bits is refused as well, and value is then left unwritten, so callers that pass an uninitialised
// variable must test the return first.
bool ParseInt(std::u16string_view text, std::int64_t& value) {
  const std::string s = Narrow(Trimmed(text));
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

// Text that is not a whole number gives the fallback, but one that merely exceeds 32 bits is
// clamped: "3000000000" gives 2147483647. Only a number beyond 64 bits falls back again.
std::int32_t IntOr(std::u16string_view text, std::int32_t fallback) {
  std::int64_t v;
  if (!ParseInt(text, v)) return fallback;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Steps into an element and leaves its raw name in end, which the caller's loop hands to
// AtEndElement to find where the children stop. For an empty element it steps past the tag and
// returns false, so there is no loop to run. Either way the reader has moved on: attributes of the
// element must be read before this call.
bool Enter(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return false;
  }
  r.NextTag();
  return true;
}

// The DrawingML system colour names a VML colour may use.
constexpr const char16_t* kSystemColors[] = {u"scrollBar",
                                             u"background",
                                             u"activeCaption",
                                             u"inactiveCaption",
                                             u"menu",
                                             u"window",
                                             u"windowFrame",
                                             u"menuText",
                                             u"windowText",
                                             u"captionText",
                                             u"activeBorder",
                                             u"inactiveBorder",
                                             u"appWorkspace",
                                             u"highlight",
                                             u"highlightText",
                                             u"btnFace",
                                             u"btnShadow",
                                             u"grayText",
                                             u"btnText",
                                             u"inactiveCaptionText",
                                             u"btnHighlight",
                                             u"3dDkShadow",
                                             u"3dLight",
                                             u"infoText",
                                             u"infoBackground",
                                             u"hotLight",
                                             u"gradientActiveCaption",
                                             u"gradientInactiveCaption",
                                             u"menuHighlight",
                                             u"menuBar"};

// The comparison is exact, case included. ReadLegacyColor uses it to tell a name that stands
// without an index from one that needs a valid index.
bool IsSystemColorName(std::u16string_view name) {
  return std::any_of(std::begin(kSystemColors), std::end(kSystemColors),
                     [&](const char16_t* n) { return name == n; });
}

// Leaves color untouched when the text is no HTML colour, so the caller can go on and try another
// reading. The alpha byte is masked off: opaque red, 0xFFFF0000, is stored as 0xFF0000.
bool HtmlColor(std::u16string_view text, TLegacyColor& color) {
  const TUIColor c = THtmlColors::GetColor(text);
  if (c.IsEmpty()) return false;
  color.IsSet = true;
  color.IsSystem = false;
  color.Rgb = static_cast<std::uint32_t>(c.ToArgb()) & 0xFFFFFF;
  return true;
}

// Reads the shapes of one VML drawing, one ReadShape call per shape element. It keeps a reference
// to the reader and must not outlive it. The sheet is needed only for its row and column sizes,
// which ReadAnchor uses to turn pixel offsets into fractions of a cell.
class TVmlReader {
 public:
  TVmlReader(TOpenXmlReader& r, TSheet& sheet) : r_(r), sizes_(100, 1.0, 1.0, sheet) {}

  void ReadShape(TVmlNoteBoxes& boxes, std::vector<TLegacyObject>& objects,
                 std::vector<TUntypedLegacyShape>* untyped) {
    // The shape is gathered into this object first and handed out only at the end, because its
    // destination depends on the ClientData child: notes go to boxes by cell, other typed objects
    // to the list, and shapes without a usable type to untyped.
    TLegacyObject o;
    const std::u16string id = r_.GetAttribute(u"id");
    const std::u16string spid = r_.GetAttribute(u"spid", kVmlOfficeNamespace);
    std::u16string idText;
    // An id that begins with a null character is a generated shape id and not a name, so it does
    // not reach o.Name. The spid attribute, when present, replaces it as the source of the number.
    if (!id.empty() && id[0] == u'\0') {
      idText = id;
    } else {
      o.Name = id;
    }
    if (!spid.empty()) idText = spid;
    // Only the form null character, 's', digits yields a number: a text whose digits are 1025
    // gives ShapeId 1025. This number is the key by which AddObjects later finds the control
    // definition, so a shape without one keeps just what the VML says.
    if (idText.size() > 2 && idText[0] == u'\0' && idText[1] == u's') o.ShapeId = IntOr(idText.substr(2), 0);
    o.AltText = r_.GetAttribute(u"alt");
    const std::u16string fillColor = r_.GetAttribute(u"fillcolor");
    const std::u16string filled = r_.GetAttribute(u"filled");
    // Either attribute alone is enough to record a fill. With a colour but no filled attribute the
    // fill counts as on; with filled="f" it is recorded as present but off. The line below follows
    // the same scheme with strokecolor and stroked.
    if (!fillColor.empty() || !filled.empty()) {
      o.HasFill = true;
      o.Filled = filled.empty() || GetLegacyBoolean(filled);
      o.FillColor = TXlsxLegacyDrawingReader::ReadLegacyColor(fillColor);
    }
    const std::u16string strokeColor = r_.GetAttribute(u"strokecolor");
    const std::u16string stroked = r_.GetAttribute(u"stroked");
    if (!strokeColor.empty() || !stroked.empty()) {
      o.HasLine = true;
      o.LineDrawn = stroked.empty() || GetLegacyBoolean(stroked);
      o.LineColor = TXlsxLegacyDrawingReader::ReadLegacyColor(strokeColor);
    }
    // A first answer from the style, taken before the children are read. A Visible element inside
    // ClientData overwrites it later.
    o.Visible = r_.GetAttribute(u"style").find(u"visibility:hidden") == std::u16string::npos;
    bool clientData = false;
    bool typed = false;
    std::int32_t row = -1;
    std::int32_t col = -1;
    std::u16string end;
    if (Enter(r_, end)) {
      // Each branch has to consume its element completely, since the loop itself never advances
      // the reader.
      while (!r_.AtEndElement(end)) {
        const std::u16string name = r_.RecordLocalName();
        if (name == u"ClientData") {
          clientData = true;
          typed = ReadClientData(o, row, col);
        } else if (name == u"textbox") {
          ReadTextBox(o);
        } else if (name == u"lock") {
          if (GetLegacyBoolean(r_.GetAttribute(u"aspectratio"))) o.ProtectionBooleans = 0x00800080;
          r_.FinishTagAndIgnoreChildren();
        } else if (name == u"imagedata") {
          ReadImageData(o);
        } else {
          r_.FinishTagAndIgnoreChildren();
        }
      }
    }
    // A control's or object's definition may give a shape without a type what it is.
    if (!clientData || !typed) {
      // The current length of objects is stored with the shape and marks its place in the drawing
      // order: a value of 3 means it stood after the first three objects kept. A shape without a
      // positive id is dropped, because no definition could be matched to it. No anchor is
      // demanded here, unlike for typed objects.
      if (untyped != nullptr && o.ShapeId > 0) untyped->push_back({objects.size(), std::move(o)});
      return;
    }
    // Notes are keyed by zero-based row and column, the same key ReadActualComments builds from a
    // comment's reference. A second box for the same cell replaces the first.
    if (o.ObjectType == TLegacyObjectType::Note) {
      // A note box without a place of its own still names the cell its comment belongs to.
      if (row >= 0 && col >= 0) boxes[{row, col}] = std::move(o);
      return;
    }
    // An object other than a note cannot be placed without its eight anchor numbers, so it is left
    // out of the list.
    if (!o.HasAnchor) return;
    objects.push_back(std::move(o));
  }

 private:
  // For VML attributes, where a missing value must mean no: just these four spellings are true,
  // and empty text is false. ReadLegacyBoolean, used for ClientData children, takes the opposite
  // view of empty text.
  static bool GetLegacyBoolean(std::u16string_view text) {
    return text == u"t" || text == u"T" || text == u"true" || text == u"True";
  }

  void ReadImageData(TLegacyObject& o) {
    TLegacyPicture p;
    const std::u16string relId = r_.GetAttribute(u"relid", kVmlOfficeNamespace);
    // Skips the first three characters of the relationship id and reads the rest as a number, so
    // "rId7" gives position 7. An id whose remainder is not a number gives 0.
    if (relId.size() > 3) p.BlipPosition = IntOr(std::u16string_view(relId).substr(3), 0);
    // The bytes too: an ActiveX control added to the drawing is drawn as its picture.
    std::u16string target;
    r_.ReportUnlistedRelationship(relId, u"its shape goes without its picture");
    if (!relId.empty() && r_.HasRelatedPart(relId))
      r_.GetRelationshipData(u"relid", 0, 0, kVmlOfficeNamespace, p.ContentType, target, p.Data);
    p.Title = r_.GetAttribute(u"title", kVmlOfficeNamespace);
    // Writes only when the attribute is there, so a missing one leaves the default that
    // TLegacyPicture was created with. ReadHFImageData names its fallbacks explicitly instead.
    const auto ff = [&](const char16_t* name, std::int32_t& value) {
      const std::u16string text = r_.GetAttribute(name);
      if (!text.empty()) value = TXlsxLegacyDrawingReader::ReadLegacyPercentFF(text);
    };
    ff(u"croptop", p.CropTop);
    ff(u"cropbottom", p.CropBottom);
    ff(u"cropleft", p.CropLeft);
    ff(u"cropright", p.CropRight);
    ff(u"blacklevel", p.Brightness);
    ff(u"gain", p.Contrast);
    ff(u"gamma", p.Gamma);
    const TLegacyColor key = TXlsxLegacyDrawingReader::ReadLegacyColor(r_.GetAttribute(u"chromakey"));
    // Just a real RGB value can serve as the transparent colour; a system colour carries only a
    // name and index, so it is passed over. The value stays in 0xRRGGBB order here.
    if (key.IsSet && !key.IsSystem) p.TransparentColor = key.Rgb;
    p.Grayscale = GetLegacyBoolean(r_.GetAttribute(u"grayscale"));
    p.BiLevel = GetLegacyBoolean(r_.GetAttribute(u"bilevel"));
    o.Picture = std::move(p);
    // Comes last because it moves the reader past the element, after which none of the attributes
    // above could be read.
    r_.FinishTagAndIgnoreChildren();
  }

  void ReadTextBox(TLegacyObject& o) {
    // Set even for an empty text box, while HasText below needs content that is not blank. The
    // style is read before GetInnerXml takes the content.
    o.HasTextBox = true;
    const std::u16string style = r_.GetAttribute(u"style");
    if (style.find(u"mso-fit-shape-to-text:t") != std::u16string::npos) o.TextBooleans = 0x00020002;
    if (style.find(u"layout-flow:vertical") != std::u16string::npos) {
      // Applies only to vertical flow. The direction words are searched in the whole style:
      // "layout-flow:vertical;mso-layout-flow-alt:bottom-to-top" gives 1, top-to-bottom gives 3,
      // and vertical flow with neither gives 2.
      o.TextRotation = style.find(u"bottom-to-top") != std::u16string::npos   ? 1
                       : style.find(u"top-to-bottom") != std::u16string::npos ? 3
                                                                              : 2;
    }
    const std::u16string html = r_.GetInnerXml();
    if (!Trimmed(html).empty()) {
      o.HasText = true;
      TRichStringHtml::SetFromHtml(o.Text, html, TTbnFormat(), nullptr, true);
    }
  }

  // False when the object type is not one a legacy drawing holds (or none is given); the rest is
  // read all the same.
  bool ReadClientData(TLegacyObject& o, std::int32_t& row, std::int32_t& col) {
    // The VML spellings of the types. Matching is exact, and they are not the same as those of the
    // form control properties, which write "CheckBox" where this table has "Checkbox", so the two
    // tables cannot be merged.
    static constexpr struct {
      const char16_t* Name;
      TLegacyObjectType Type;
    } kTypes[] = {{u"Note", TLegacyObjectType::Note},          {u"Checkbox", TLegacyObjectType::CheckBox},
                  {u"Radio", TLegacyObjectType::OptionButton}, {u"GBox", TLegacyObjectType::GroupBox},
                  {u"Button", TLegacyObjectType::Button},      {u"Drop", TLegacyObjectType::DropDown},
                  {u"List", TLegacyObjectType::ListBox},       {u"Label", TLegacyObjectType::Label},
                  {u"Spin", TLegacyObjectType::Spinner},       {u"Scroll", TLegacyObjectType::ScrollBar},
                  {u"Pict", TLegacyObjectType::Picture}};
    const std::u16string type = r_.GetAttribute(u"ObjectType");
    const auto known =
        std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return type == t.Name; });
    // An unknown type leaves o.ObjectType at its default and makes ReadShape treat the shape as
    // untyped. Reading the remaining children anyway means that a shape typed later from its
    // definition already has its anchor, formulas and flags.
    const bool typed = known != std::end(kTypes);
    if (typed) o.ObjectType = known->Type;
    bool move = false;
    bool size = false;
    // Anchor text and camera source are only collected in the loop and used after it, because the
    // elements that decide how to use them may come before or after in the file.
    std::u16string anchor;
    // Other writers give a camera's source range as its picture formula.
    std::u16string cameraSource;
    std::u16string end;
    if (Enter(r_, end)) {
      while (!r_.AtEndElement(end)) {
        // The name must be taken before the value, as reading the value moves to the next child.
        // Every child is read this way, known or not, which is what keeps the loop going past
        // unknown names.
        const std::u16string name = r_.RecordLocalName();
        const std::u16string value = r_.ReadValueAsString();
        // Worked out for every child although only the flag elements use it. Empty text counts as
        // true, so a flag element without content switches its flag on.
        const bool flag = TXlsxLegacyDrawingReader::ReadLegacyBoolean(value);
        if (name == u"MoveWithCells")
          move = true;
        else if (name == u"SizeWithCells")
          size = true;
        else if (name == u"Anchor")
          anchor = value;
        else if (name == u"Locked")
          o.Locked = flag;
        else if (name == u"DefaultSize")
          o.DefaultSize = flag;
        else if (name == u"PrintObject")
          o.Printable = flag;
        else if (name == u"Disabled")
          o.Disabled = flag;
        else if (name == u"AutoFill")
          o.AutoFill = flag;
        else if (name == u"AutoLine")
          o.AutoLine = flag;
        else if (name == u"AutoPict")
          o.AutoPict = flag;
        else if (name == u"Visible")
          o.Visible = flag;
        else if (name == u"Checked")
          o.Checked = IntOr(value, 0);
        else if (name == u"FmlaLink")
          o.LinkedCell = value;
        else if (name == u"FmlaPict")
          cameraSource = value;
        else if (name == u"FmlaTxbx")
          o.TextFormula = value;
        else if (name == u"FmlaRange")
          o.InputRange = value;
        else if (name == u"FmlaMacro")
          o.Macro = value;
        else if (name == u"Val")
          o.Value = IntOr(value, 0);
        else if (name == u"Min")
          o.Min = IntOr(value, 0);
        else if (name == u"Max")
          o.Max = IntOr(value, 0);
        else if (name == u"Inc")
          o.Inc = IntOr(value, 0);
        else if (name == u"Page")
          o.Page = IntOr(value, 0);
        else if (name == u"Dx")
          o.Dx = IntOr(value, 0);
        else if (name == u"Horiz")
          o.Horizontal = flag;
        else if (name == u"Sel")
          o.Selected = IntOr(value, 0);
        else if (name == u"DropLines")
          o.DropLines = IntOr(value, 0);
        else if (name == u"SelType")
          o.SelectionType = value == u"Multi" ? 1 : value == u"Extend" ? 2 : 0;
        else if (name == u"MultiSel")
          o.SelectedItems = TXlsxLegacyDrawingReader::GetMultiSel(value);
        else if (name == u"NoThreeD" || name == u"NoThreeD2")
          o.ThreeD = !flag;
        else if (name == u"MapOCX")
          o.ActiveXWithData = flag;
        else if (name == u"DDE")
          o.Dde = flag;
        else if (name == u"FirstButton")
          o.FirstButton = flag;
        else if (name == u"Camera")
          o.Camera = flag;
        else if (name == u"TextHAlign")
          o.TextHAlign = HAlign(value);
        else if (name == u"TextVAlign")
          o.TextVAlign = VAlign(value);
        else if (name == u"LockText")
          o.LockText = flag;
        else if (name == u"Row")
          row = IntOr(value, -1);
        else if (name == u"Column")
          col = IntOr(value, -1);
      }
    }
    // A picture is an ActiveX control, a camera picture or else an OLE object.
    if (typed && o.ObjectType == TLegacyObjectType::Picture && !o.ActiveXWithData && !o.Camera)
      o.OleObject = true;
    // The picture formula counts as the source only for a camera, and an FmlaLink given in the
    // same ClientData takes precedence over it.
    if (o.Camera && o.LinkedCell.empty()) o.LinkedCell = cameraSource;
    // MoveWithCells is tested before SizeWithCells, so it decides when both are present. An object
    // with neither element gets MoveAndSize. Without usable anchor text the placement is not
    // recorded at all.
    ReadAnchor(o, anchor,
               move   ? TTbnAnchorType::NoMoveNoSize
               : size ? TTbnAnchorType::MoveNoSize
                      : TTbnAnchorType::MoveAndSize);
    return typed;
  }

  // Any word not listed, "Left" and empty text included, gives 1. The codes are not consecutive:
  // Distributed is 7, straight after 4 for Justify. VAlign uses the same numbers with Bottom in
  // the place of Right.
  static std::int32_t HAlign(std::u16string_view v) {
    return v == u"Center" ? 2 : v == u"Right" ? 3 : v == u"Justify" ? 4 : v == u"Distributed" ? 7 : 1;
  }
  static std::int32_t VAlign(std::u16string_view v) {
    return v == u"Center" ? 2 : v == u"Bottom" ? 3 : v == u"Justify" ? 4 : v == u"Distributed" ? 7 : 1;
  }

  // Eight numbers: column, left offset, row, top offset, column, right offset, row, bottom offset,
  // the offsets in pixels.
  void ReadAnchor(TLegacyObject& o, std::u16string_view text, TTbnAnchorType placement) {
    std::int32_t n[8];
    std::size_t count = 0;
    // All or nothing: a field that is not a whole number, an empty field, a ninth number or fewer
    // than eight leaves the object without an anchor. One comma after the eighth number does no
    // harm, since the loop ends on the empty remainder.
    while (!text.empty()) {
      const std::size_t comma = text.find(u',');
      std::int64_t v;
      if (count == 8 || !ParseInt(text.substr(0, comma), v)) return;
      // Negative numbers become 0, so neither an index nor an offset can point before the start of
      // the sheet or cell.
      n[count++] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
      if (comma == std::u16string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
    if (count != 8) return;
    // Turns pixels into 1024ths of the column's width: 16 pixels in a column 64 wide give 256. The
    // index in the file is zero-based and Cw is asked for col + 1. A column of no width gives 0,
    // which also avoids dividing by zero.
    const auto dx = [&](std::int32_t col, std::int32_t px) {
      const double width = TClientAnchor::Cw(sizes_, col + 1);
      return width <= 0 ? 0 : static_cast<std::int32_t>(std::lround(px * 1024.0 / width));
    };
    // The same for rows, but in 255ths of the height: 5 pixels in a row 20 high are 63.75, rounded
    // to 64. Keep the two scales apart when changing either.
    const auto dy = [&](std::int32_t row, std::int32_t px) {
      const double height = TClientAnchor::Rh(sizes_, row + 1);
      return height <= 0 ? 0 : static_cast<std::int32_t>(std::lround(px * 255.0 / height));
    };
    // The text lists the column before the row, while Create takes the row first, hence the
    // crossed indices: n[2] and n[3] are the top, n[0] and n[1] the left, and n[4] to n[7] follow
    // the same pattern for the far corner.
    o.Anchor = TClientAnchor::Create(placement, n[2], dy(n[2], n[3]), n[0], dx(n[0], n[1]), n[6],
                                     dy(n[6], n[7]), n[4], dx(n[4], n[5]));
    o.HasAnchor = true;
  }

  TOpenXmlReader& r_;
  RowColSize sizes_;
};

}  // namespace

// Gives a CSS length in pixels at 96 to the inch, cut towards zero: "36pt" is 36 * 96 / 72 = 48. A
// bare number is already pixels. Units are matched in lower case, and an unknown unit or
// unreadable number gives 0.
std::int64_t TXlsxLegacyDrawingReader::GetLegacyMeasure(std::u16string_view text) {
  text = Trimmed(text);
  double value = 0;
  if (ParseDouble(text, value)) return static_cast<std::int64_t>(value);
  // Guards the two-character unit taken below: with shorter text, size() - 2 would wrap round to a
  // huge offset.
  if (text.size() < 2) return 0;
  const std::u16string_view unit = text.substr(text.size() - 2);
  if (!ParseDouble(text.substr(0, text.size() - 2), value)) return 0;
  if (unit == u"cm")
    value = value * 96 / 2.54;
  else if (unit == u"mm")
    value = value * 96 / 25.4;
  else if (unit == u"in")
    value = value * 96;
  else if (unit == u"pt")
    value = value * 96 / 72;
  else if (unit == u"pc")
    value = value * 12 * 96 / 72;
  else if (unit != u"px")
    return 0;
  return static_cast<std::int64_t>(value);
}

// Returns a fraction in 65536ths. A number ending in f is already in that scale, so "32768f" stays
// 32768, while a plain one is multiplied up, so "0.5" gives 32768 too. Unreadable text gives 0,
// not a caller's default.
std::int32_t TXlsxLegacyDrawingReader::ReadLegacyPercentFF(std::u16string_view text) {
  text = Trimmed(text);
  double value = 0;
  if (!text.empty() && (text.back() == u'f' || text.back() == u'F')) {
    if (!ParseDouble(text.substr(0, text.size() - 1), value)) return 0;
  } else {
    if (!ParseDouble(text, value)) return 0;
    value *= 65536;
  }
  // Clamped while still a double, because converting a double that does not fit into 32 bits is
  // undefined behaviour.
  value = std::clamp(value, double(INT32_MIN), double(INT32_MAX));
  return static_cast<std::int32_t>(value);
}

// Reads a colour, optionally followed by an index in brackets. A readable HTML colour wins over
// the index: "#ffffe1 [80]" gives RGB 0xFFFFE1. Otherwise the result is a system colour. IsSet
// stays false for empty text, and for text without a bracket that is no HTML colour.
TLegacyColor TXlsxLegacyDrawingReader::ReadLegacyColor(std::u16string_view text) {
  TLegacyColor color;
  text = Trimmed(text);
  if (text.empty()) return color;
  const std::size_t bracket = text.find(u'[');
  if (bracket == std::u16string_view::npos) {
    HtmlColor(text, color);
    return color;
  }
  const std::u16string_view name = Trimmed(text.substr(0, bracket));
  if (HtmlColor(name, color)) return color;
  std::int64_t index = 0;
  const std::size_t close = text.find(u']', bracket);
  // A missing closing bracket or a non-number between the brackets counts as having no index, so
  // index is looked at only together with hasIndex.
  const bool hasIndex =
      close != std::u16string_view::npos && ParseInt(text.substr(bracket + 1, close - bracket - 1), index);
  color.IsSet = true;
  color.IsSystem = true;
  if (IsSystemColorName(name)) {
    color.SystemName = std::u16string(name);
    // A known name stands by itself; an index outside 64 to 80 is stored as 0 and the name is
    // kept.
    color.SystemIndex = hasIndex && index >= 64 && index <= 80 ? static_cast<std::int32_t>(index) : 0;
    return color;
  }
  // An unknown name is accepted on the strength of its index alone, and is stored as written. With
  // an index such as 10, outside the range, it falls through to the window colour.
  if (hasIndex && index >= 64 && index <= 80) {
    color.SystemName = std::u16string(name);
    color.SystemIndex = static_cast<std::int32_t>(index);
    return color;
  }
  // A palette colour by its index, or the window colour for what does not read.
  color.SystemName = u"window";
  color.SystemIndex = 65;
  return color;
}

// Anything except these three spellings is true, empty text included. ClientData children need
// this, since there the mere presence of an element can mean yes.
bool TXlsxLegacyDrawingReader::ReadLegacyBoolean(std::u16string_view text) {
  return text != u"false" && text != u"f" && text != u"False";
}

std::vector<std::int32_t> TXlsxLegacyDrawingReader::GetMultiSel(std::u16string_view text) {
  // The set puts the numbers in ascending order and drops repeats: "3,1,3" gives 1 and 3. An entry
  // that does not read is skipped without giving up the rest of the list.
  std::set<std::int32_t> items;
  while (!text.empty()) {
    const std::size_t comma = text.find(u',');
    std::int64_t v;
    // A list has at most 32,767 items: other numbers select nothing.
    if (ParseInt(text.substr(0, comma), v) && v >= 1 && v <= 32767)
      items.insert(static_cast<std::int32_t>(v));
    if (comma == std::u16string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return {items.begin(), items.end()};
}

// Expects the reader on the root element of the drawing. Only shape elements directly below the
// root are read; anything else, a group with its shapes included, is skipped whole. Results are
// added to the caller's containers, which are not cleared first. Pass null for untyped to drop
// shapes without a type.
void TXlsxLegacyDrawingReader::ReadLegacyDrawingXml(TOpenXmlReader& r, TSheet& sheet, TVmlNoteBoxes& boxes,
                                                    std::vector<TLegacyObject>& objects,
                                                    std::vector<TUntypedLegacyShape>* untyped) {
  TVmlReader vml(r, sheet);
  std::u16string end;
  if (!Enter(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"shape") {
      vml.ReadShape(boxes, objects, untyped);
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
}

// Splits a shape id into a position of two letters and an optional page kind, ignoring ASCII case:
// "LF" gives section 3 and kind 0, "chfirst" gives section 1 and kind 1. On false neither output
// has been written.
bool TXlsxLegacyDrawingReader::GetHeaderAndFooterPos(std::u16string_view name, std::int32_t& pageKind,
                                                     std::int32_t& section) {
  if (name.size() < 2) return false;
  const auto upper = [](std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& ch : out)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    return out;
  };
  // The index in this table is the section number handed back, so the order must not change:
  // headers 0 to 2, footers 3 to 5, each left, centre, right.
  static constexpr const char16_t* kPositions[] = {u"LH", u"CH", u"RH", u"LF", u"CF", u"RF"};
  const std::u16string pos = upper(name.substr(0, 2));
  const auto found =
      std::find_if(std::begin(kPositions), std::end(kPositions), [&](const char16_t* p) { return pos == p; });
  if (found == std::end(kPositions)) return false;
  const std::u16string kind = upper(name.substr(2));
  if (kind.empty())
    pageKind = 0;
  else if (kind == u"FIRST")
    pageKind = 1;
  else if (kind == u"EVEN")
    pageKind = 2;
  else
    return false;
  section = static_cast<std::int32_t>(found - std::begin(kPositions));
  return true;
}

namespace {

// The value of one property of a VML style ("width:36pt;height:18pt"); empty when it is missing.
std::u16string_view StyleValue(std::u16string_view style, std::u16string_view property) {
  // Walks the items between semicolons and returns the first match. The result points into style,
  // so the string behind it must stay alive while the result is used.
  while (!style.empty()) {
    const std::size_t semicolon = style.find(u';');
    const std::u16string_view item = style.substr(0, semicolon);
    const std::size_t colon = item.find(u':');
    // Compares the entire property name, so asking for "width" does not stop at "border-width".
    // Items without a colon are passed over.
    if (colon != std::u16string_view::npos && Trimmed(item.substr(0, colon)) == property)
      return Trimmed(item.substr(colon + 1));
    if (semicolon == std::u16string_view::npos) break;
    style.remove_prefix(semicolon + 1);
  }
  return {};
}

// 0xRRGGBB as the binary format's 0x00BBGGRR.
std::int64_t BgrOf(std::uint32_t rgb) {
  // Swaps the outer bytes and keeps the middle one: 0x112233 becomes 0x332211.
  return static_cast<std::int64_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// Fills in the picture's bytes, type and image properties, and returns true only when there are
// bytes and their type is known. The properties are read even if the bytes are not, so a failed
// picture still carries its crop and colours.
bool ReadHFImageData(TOpenXmlReader& r, TXlsxHeaderPicture& p) {
  std::u16string contentType, target;
  // A picture whose relationship is missing is one that cannot be read.
  const std::u16string relId = r.GetAttribute(u"relid", kVmlOfficeNamespace);
  r.ReportUnlistedRelationship(relId, u"its header or footer picture is left out");
  TRelationship listed;
  // Data is asked for only when the relationship is listed and its part exists. Otherwise p.Data
  // and contentType stay empty, and the final test reports the failure.
  if (r.CurrentPart() != nullptr && r.CurrentPart()->Relationships().TryGetValue(relId, listed) &&
      r.HasRelatedPart(relId))
    r.GetRelationshipData(u"relid", 0, 0, kVmlOfficeNamespace, contentType, target, p.Data);
  // The bytes decide the type first; the declared content type is consulted only when they are not
  // recognised.
  p.ImageType = TImageUtils::GetImageType(p.Data);
  if (p.ImageType == TXlsImgType::Unknown) p.ImageType = GetImageTypeOfContentType(contentType);
  THeaderOrFooterImageProperties& props = p.Props;
  props.FileName = r.GetAttribute(u"title", kVmlOfficeNamespace);
  // The fallback is for a missing attribute alone. One that is present but unreadable gives 0 from
  // ReadLegacyPercentFF, even for gain.
  const auto ff = [&](const char16_t* name, std::int32_t fallback) {
    const std::u16string text = r.GetAttribute(name);
    return text.empty() ? fallback : TXlsxLegacyDrawingReader::ReadLegacyPercentFF(text);
  };
  TCropArea crop = TCropArea::Create();
  crop.CropFromTop = ff(u"croptop", 0);
  crop.CropFromBottom = ff(u"cropbottom", 0);
  crop.CropFromLeft = ff(u"cropleft", 0);
  crop.CropFromRight = ff(u"cropright", 0);
  props.SetCropArea(crop);
  props.Brightness = ff(u"blacklevel", 0);
  // The one fallback that is not zero: 65536 is 1.0 on this scale, so a picture without a gain
  // attribute keeps its contrast.
  props.Contrast = ff(u"gain", 65536);
  props.Gamma = ff(u"gamma", 0);
  const TLegacyColor key = TXlsxLegacyDrawingReader::ReadLegacyColor(r.GetAttribute(u"chromakey"));
  // The header properties take this colour in the reversed byte order, unlike TLegacyPicture in
  // ReadImageData, which keeps 0xRRGGBB.
  if (key.IsSet && !key.IsSystem) props.TransparentColor = BgrOf(key.Rgb);
  const auto on = [&](const char16_t* name) {
    const std::u16string v = r.GetAttribute(name);
    return v == u"t" || v == u"T" || v == u"true" || v == u"True";
  };
  props.Grayscale = on(u"grayscale");
  props.BiLevel = on(u"bilevel");
  r.FinishTagAndIgnoreChildren();
  return p.ImageType != TXlsImgType::Unknown && !p.Data.empty();
}

}  // namespace

// Appends one entry for each shape whose id names a header or footer position. It returns false if
// at least one of them had no readable image, but still reads on to the end, so one bad picture
// does not cost the others. An empty root is a success.
bool TXlsxLegacyDrawingReader::ReadLegacyDrawingHFXml(TOpenXmlReader& r,
                                                      std::vector<TXlsxHeaderPicture>& pictures) {
  std::u16string end;
  if (!Enter(r, end)) return true;
  bool sound = true;
  while (!r.AtEndElement(end)) {
    TXlsxHeaderPicture p;
    // Shapes with other ids are skipped before anything is recorded, so they neither add a picture
    // nor affect the result.
    if (r.RecordLocalName() != u"shape" ||
        !GetHeaderAndFooterPos(r.GetAttribute(u"id"), p.PageKind, p.Section)) {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    const std::u16string style = r.GetAttribute(u"style");
    // The style string is held in a local because StyleValue returns views into it.
    // "width:36pt;height:18pt" gives 48 by 24; a missing property gives 0.
    p.Props.Anchor = THeaderOrFooterAnchor::Create(GetLegacyMeasure(StyleValue(style, u"width")),
                                                   GetLegacyMeasure(StyleValue(style, u"height")));
    const std::u16string relative = r.GetAttribute(u"preferrelative", kVmlOfficeNamespace);
    // Set only when the attribute is present, so that the default of the properties survives
    // otherwise.
    if (!relative.empty()) p.Props.PreferRelativeSize = relative == u"t" || relative == u"true";
    bool image = false;
    std::u16string shapeEnd;
    if (Enter(r, shapeEnd)) {
      while (!r.AtEndElement(shapeEnd)) {
        const std::u16string name = r.RecordLocalName();
        if (name == u"imagedata") {
          // With several imagedata children the last one decides whether the shape counts as
          // readable.
          image = ReadHFImageData(r, p);
        } else {
          if (name == u"lock" && r.GetAttribute(u"aspectratio") == u"f") p.Props.LockAspectRatio = false;
          r.FinishTagAndIgnoreChildren();
        }
      }
    }
    if (!image) sound = false;
    // Added even without a readable image; the caller learns of the trouble from the return value.
    pictures.push_back(std::move(p));
  }
  return sound;
}

// Reads a comments part in one of two ways. Normally each comment becomes a note on the sheet,
// placed by the box found in boxes, so the VML drawing has to be read first. In strict mode
// nothing is looked up in boxes: comments wait in pending under their shape id. Without a richText
// loader the formatting is dropped and only plain text is kept.
void TXlsxCommentsReader::ReadActualComments(TOpenXmlReader& r, TSheet& sheet, const TVmlNoteBoxes& boxes,
                                             bool strict,
                                             TFVDictionary<std::int32_t, TXlsxCommentInfo>& pending,
                                             TRichStringXmlLoader* richText) {
  // Filled from the authors element and indexed by authorId while the comments are read. A comment
  // met before that list would get an empty author.
  std::vector<std::u16string> authors;
  std::u16string end;
  if (!Enter(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string name = r.RecordLocalName();
    if (name == u"authors") {
      std::u16string listEnd;
      // Continuing is right for an empty list, since Enter has already moved past it.
      if (!Enter(r, listEnd)) continue;
      while (!r.AtEndElement(listEnd)) {
        if (r.RecordLocalName() == u"author") {
          authors.push_back(r.ReadValueAsString());
        } else {
          r.FinishTagAndIgnoreChildren();
        }
      }
    } else if (name == u"commentList") {
      std::u16string listEnd;
      if (!Enter(r, listEnd)) continue;
      while (!r.AtEndElement(listEnd)) {
        if (r.RecordLocalName() != u"comment") {
          r.FinishTagAndIgnoreChildren();
          continue;
        }
        // The attributes are taken before Enter moves into the children. Missing author and shape
        // numbers become -1, which the tests further down treat as none.
        const std::u16string ref = r.GetAttribute(u"ref");
        const std::int32_t authorId = IntOr(r.GetAttribute(u"authorId"), -1);
        const std::int32_t shapeId = IntOr(r.GetAttribute(u"shapeId"), -1);
        TRichString text;
        std::u16string commentEnd;
        if (Enter(r, commentEnd)) {
          while (!r.AtEndElement(commentEnd)) {
            if (r.RecordLocalName() != u"text") {
              r.FinishTagAndIgnoreChildren();
            } else if (richText != nullptr) {
              r.ReadValueAsRichString(*richText, text);
            } else {
              // Joins the direct t elements and those inside r runs in file order, so the runs
              // "Hel" and "lo" give "Hello". Other children of the text, run properties among
              // them, add nothing.
              std::u16string plain;
              std::u16string textEnd;
              if (Enter(r, textEnd)) {
                while (!r.AtEndElement(textEnd)) {
                  if (r.RecordLocalName() == u"t") {
                    plain += r.ReadValueAsString();
                  } else if (r.RecordLocalName() == u"r") {
                    std::u16string runEnd;
                    if (!Enter(r, runEnd)) continue;
                    while (!r.AtEndElement(runEnd)) {
                      if (r.RecordLocalName() == u"t")
                        plain += r.ReadValueAsString();
                      else
                        r.FinishTagAndIgnoreChildren();
                    }
                  } else {
                    r.FinishTagAndIgnoreChildren();
                  }
                }
              }
              text = TRichString(plain);
            }
          }
        }
        // The reference is checked only after the children have been read. Every continue from
        // here on therefore leaves the reader already past this comment, and the loop carries on
        // with the next one.
        TCellAddress cell;
        try {
          cell = TCellAddress::Create(ref);
        } catch (const std::exception&) {
          continue;  // no cell of its own: dropped
        }
        // Create gives one-based positions. A value below 1 would become a negative index when 1
        // is subtracted further down.
        if (cell.Row < 1 || cell.Col < 1) continue;
        const std::u16string author =
            authorId >= 0 && authorId < static_cast<std::int32_t>(authors.size()) ? authors[authorId] : u"";
        if (strict) {
          // Comments without a shape id are dropped in strict mode, as nothing could claim them
          // later. For a repeated id the first comment stays.
          if (shapeId >= 0)
            if (!pending.ContainsKey(shapeId))
              pending.Add(shapeId, std::make_unique<TXlsxCommentInfo>(cell, author, text));
          continue;
        }
        TNoteBoxLayout layout;
        // Goes from the one-based address to the zero-based key used by ReadShape: B3 is looked up
        // as row 2, column 1. Without a box the note is still added, with a default layout.
        const auto box = boxes.find({cell.Row - 1, cell.Col - 1});
        if (box != boxes.end()) {
          layout.Visible = box->second.Visible;
          layout.HasAnchor = box->second.HasAnchor;
          layout.Anchor = box->second.Anchor;
          // Points into the caller's map instead of copying, so boxes must stay alive and
          // unchanged while this layout is in use.
          layout.Look = &box->second;
        }
        sheet.Notes.AddNewComment(cell.Row - 1, cell.Col - 1, layout, author, text);
      }
    } else {
      // Elements not known here are kept as raw XML with the notes, so their content is not lost.
      sheet.Notes.AddFutureStorage(r.GetXml());
    }
  }
}

namespace {

// Attributes left out get the defaults written here, and those count: once HasControlPr is set,
// AddObjects copies all the flags over what the VML said. A controlPr without print therefore
// makes the object printable even if the VML had PrintObject as False.
void ReadControlPr(TOpenXmlReader& r, TXlsxControlDefinition& d, IRowColSize* sizes) {
  d.HasControlPr = true;
  d.Locked = r.GetAttributeAsBool(u"locked", true);
  d.DefaultSize = r.GetAttributeAsBool(u"defaultSize", true);
  d.Printable = r.GetAttributeAsBool(u"print", true);
  d.Disabled = r.GetAttributeAsBool(u"disabled", false);
  d.RecalcAlways = r.GetAttributeAsBool(u"recalcAlways", false);
  d.UiObject = r.GetAttributeAsBool(u"uiObject", false);
  d.AutoFill = r.GetAttributeAsBool(u"autoFill", true);
  d.AutoLine = r.GetAttributeAsBool(u"autoLine", true);
  d.AutoPict = r.GetAttributeAsBool(u"autoPict", true);
  d.Dde = r.GetAttributeAsBool(u"dde", false);
  d.Camera = r.GetAttribute(u"cf") == u"pict";
  d.Macro = r.GetAttribute(u"macro");
  d.AltText = r.GetAttribute(u"altText");
  d.LinkedCell = r.GetAttribute(u"linkedCell");
  d.ListFillRange = r.GetAttribute(u"listFillRange");
  d.PictureRelationshipId = r.GetRelationship(u"id");
  std::u16string end;
  if (!Enter(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() != u"anchor") {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    // Starts as the null anchor so that a failed read can be told from a real position; HasAnchor
    // is set only when a value came back, and the shape's own anchor is left to stand otherwise.
    TClientAnchor anchor = TClientAnchor::Null();
    TXlsxDrawingLoader(r).ReadObjectAnchor(anchor, sizes);
    if (anchor.HasValue()) {
      d.HasAnchor = true;
      d.Anchor = anchor;
    }
  }
}

// Reads one control or oleObject element, with its property child if there is one, into a
// definition stored under its shape id. The ole argument comes from the list being read, not from
// the element itself.
void ReadControlOrOle(TOpenXmlReader& r, bool ole, TXlsxControlDefinitions& definitions, IRowColSize* sizes) {
  TXlsxControlDefinition d;
  d.OleObject = ole;
  d.ShapeId = IntOr(r.GetAttribute(u"shapeId"), 0);
  d.ProgId = r.GetAttribute(u"progId");
  d.Link = r.GetAttribute(u"link");
  d.ShownAsIcon = r.GetAttribute(u"dvAspect") == u"DVASPECT_ICON";
  d.OleUpdate = r.GetAttribute(u"oleUpdate");
  d.AutoLoad = r.GetAttributeAsBool(u"autoLoad", false);
  d.RelationshipId = r.GetRelationship(u"id");
  d.Name = r.GetAttribute(u"name");
  std::u16string end;
  if (Enter(r, end)) {
    while (!r.AtEndElement(end)) {
      const std::u16string& name = r.RecordLocalName();
      if (name == u"controlPr" || name == u"objectPr")
        ReadControlPr(r, d, sizes);
      else
        r.FinishTagAndIgnoreChildren();
    }
  }
  // A later definition with the same shape id replaces the earlier one, and elements without a
  // readable id share the key 0. The key is read before the move, since std::move itself is only a
  // cast and the contents go when the assignment runs.
  definitions[d.ShapeId] = std::move(d);
}

void ReadControlList(TOpenXmlReader& r, const char16_t* child, bool ole, TXlsxControlDefinitions& definitions,
                     IRowColSize* sizes) {
  // Pushed before the first child is met: it may itself be alternate content.
  r.PushAlternateContent(TExcelFileFormat::v2010);
  std::u16string end;
  // An empty list never reaches the loop, whose end test does the matching pop, so the pushed
  // state has to be popped by hand here.
  if (!Enter(r, end)) {
    r.PopAlternateContent();
    return;
  }
  while (!r.AtEndElementAndPopAlternateContent(end)) {
    if (r.RecordLocalName() == child)
      ReadControlOrOle(r, ole, definitions, sizes);
    else
      r.FinishTagAndIgnoreChildren();
  }
}

}  // namespace

void TXlsxControlsReader::ReadControls(TOpenXmlReader& r, TXlsxControlDefinitions& definitions,
                                       IRowColSize* sizes) {
  // Both public readers fill the same kind of map. Given one map, an OLE object and a control with
  // the same shape id would overwrite each other.
  ReadControlList(r, u"control", false, definitions, sizes);
}

void TXlsxControlsReader::ReadOleObjects(TOpenXmlReader& r, TXlsxControlDefinitions& definitions,
                                         IRowColSize* sizes) {
  ReadControlList(r, u"oleObject", true, definitions, sizes);
}

// Completes definitions already gathered by ReadControls, following each one's relationship to its
// own part. It has to run while the reader's current part is the one whose relationship ids the
// definitions hold, and before AddObjects uses them.
void TXlsxControlsReader::ReadCtrlProps(TOpenXmlReader& r, TXlsxControlDefinitions& definitions) {
  static constexpr char16_t kCtrlPropRelType[] =
      u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp";
  for (auto& [shapeId, d] : definitions) {
    // Definitions that point to another kind of part are passed over. They keep HasFormControlPr
    // false, which is how ControlDefinitionOf recognises an ActiveX control.
    if (d.RelationshipId.empty() || !r.HasRelatedPart(d.RelationshipId) ||
        r.GetRelationshipType(d.RelationshipId) != kCtrlPropRelType)
      continue;
    r.SelectFromCurrentPartAndPush(d.RelationshipId, u"");
    // An exception must not leave the pushed part on the reader, or the caller would go on reading
    // in the wrong part. The part is popped and the exception passed on.
    try {
      // The part is usually one empty element: reading it ends the part, so the end of the part
      // is no sign that the root is missing.
      r.NextTag();
      while (!r.Get_IsSimpleTag() && r.AtEndElement() && r.NextTag()) {
      }
      if (r.RecordLocalName() == u"formControlPr") ReadFormControlPr(r, d);
    } catch (...) {
      r.PopPart();
      throw;
    }
    r.PopPart();
  }
}

// Has no entries for notes or pictures, which are not form controls. When the text is unknown type
// keeps its value, and the caller records this in KnownObjectType.
bool TXlsxControlsReader::GetFormControlPrObjectType(std::u16string_view text, TLegacyObjectType& type) {
  static constexpr struct {
    const char16_t* Name;
    TLegacyObjectType Type;
  } kTypes[] = {{u"Button", TLegacyObjectType::Button},      {u"CheckBox", TLegacyObjectType::CheckBox},
                {u"Drop", TLegacyObjectType::DropDown},      {u"GBox", TLegacyObjectType::GroupBox},
                {u"Label", TLegacyObjectType::Label},        {u"List", TLegacyObjectType::ListBox},
                {u"Radio", TLegacyObjectType::OptionButton}, {u"Scroll", TLegacyObjectType::ScrollBar},
                {u"Spin", TLegacyObjectType::Spinner}};
  for (const auto& t : kTypes) {
    if (text == t.Name) {
      type = t.Type;
      return true;
    }
  }
  return false;
}

// Turns the state words into the numbers that the VML Checked element holds directly. Missing or
// unknown text means unchecked.
std::int32_t TXlsxControlsReader::GetChecked(std::u16string_view text) {
  if (text == u"Checked") return 1;
  if (text == u"Mixed") return 2;
  return 0;
}

void TXlsxControlsReader::ReadFormControlPr(TOpenXmlReader& r, TXlsxControlDefinition& d) {
  d.HasFormControlPr = true;
  TLegacyObject& o = d.FormControl;
  // Starting from a fresh object keeps values of an earlier read from leaking in, and gives dx and
  // page their defaults from TLegacyObject. The other numbers have their defaults spelled out: 8
  // drop-down lines, a step of 1, and 0 for the rest.
  o = TLegacyObject();
  d.KnownObjectType = GetFormControlPrObjectType(r.GetAttribute(u"objectType"), o.ObjectType);
  o.Checked = GetChecked(r.GetAttribute(u"checked"));
  o.DropLines = IntOr(r.GetAttribute(u"dropLines"), 8);
  o.Dx = IntOr(r.GetAttribute(u"dx"), o.Dx);
  o.Inc = IntOr(r.GetAttribute(u"inc"), 1);
  o.Max = IntOr(r.GetAttribute(u"max"), 0);
  o.Min = IntOr(r.GetAttribute(u"min"), 0);
  o.Page = IntOr(r.GetAttribute(u"page"), o.Page);
  o.Selected = IntOr(r.GetAttribute(u"sel"), 0);
  o.Value = IntOr(r.GetAttribute(u"val"), 0);
  o.LinkedCell = r.GetAttribute(u"fmlaLink");
  o.InputRange = r.GetAttribute(u"fmlaRange");
  o.TextFormula = r.GetAttribute(u"fmlaTxbx");
  o.Horizontal = r.GetAttributeAsBool(u"horiz", false);
  o.LockText = r.GetAttributeAsBool(u"lockText", false);
  o.ThreeD = !r.GetAttributeAsBool(u"noThreeD", false);
  o.SelectedItems = TXlsxLegacyDrawingReader::GetMultiSel(r.GetAttribute(u"multiSel"));
  // The words are in lower case here, while ClientData writes "Multi" and "Extend". The resulting
  // codes are the same: 1, 2, and 0 for anything else.
  const std::u16string selType = r.GetAttribute(u"seltype");
  o.SelectionType = selType == u"multi" ? 1 : selType == u"extend" ? 2 : 0;
}

// Repacks a definition in the model's own form. The two property groups are created only if their
// XML was present, so a null pointer tells the consumer that there was none.
std::unique_ptr<TControlDefinition> TXlsxControlsReader::ControlDefinitionOf(
    const TXlsxControlDefinition& d) {
  auto control = std::make_unique<TControlDefinition>();
  // A control without form-control properties is an ActiveX one.
  control->IsActiveX = !d.OleObject && !d.HasFormControlPr;
  control->Name = d.Name;
  // The three texts are told apart by position alone: program id, link, update mode.
  control->Texts = {d.ProgId, d.Link, d.OleUpdate};
  control->FirstFlag = d.ShownAsIcon;
  control->SecondFlag = d.AutoLoad;
  if (d.HasControlPr) {
    auto& p = *(control->ControlProperties = std::make_unique<TControlProperties>());
    p.Locked = d.Locked;
    p.DefaultSize = d.DefaultSize;
    p.Print = d.Printable;
    p.Disabled = d.Disabled;
    p.AutoFill = d.AutoFill;
    p.AutoLine = d.AutoLine;
    p.AutoPic = d.AutoPict;
    p.Macro = d.Macro;
    p.AltText = d.AltText;
    p.LinkedCell = d.LinkedCell;
    p.ListFillRange = d.ListFillRange;
    if (d.HasAnchor) p.Anchor = d.Anchor;
  }
  if (d.HasFormControlPr) {
    const TLegacyObject& f = d.FormControl;
    auto& p = *(control->FormControlProperties = std::make_unique<TFormControlProperties>());
    // -1 marks an object type that was not recognised, so it is not mistaken for the default type
    // held in FormControl.
    p.ObjectType = d.KnownObjectType ? static_cast<std::int32_t>(f.ObjectType) : -1;
    p.DropLines = f.DropLines;
    // ControlValue takes the check state, 0 to 2, while Value below takes the number from the val
    // attribute. They are separate fields of the source and must not be swapped.
    p.ControlValue = f.Checked;
    p.Page = f.Page;
    p.Horizontal = f.Horizontal;
    p.Incr = f.Inc;
    p.LockText = f.LockText;
    p.Max = f.Max;
    p.Min = f.Min;
    p.Dx = f.Dx;
    p.Selection = f.Selected;
    p.Value = f.Value;
    p.LinkedCell = f.LinkedCell;
    p.ListFillRange = f.InputRange;
    p.SelectedFlags = SelectedFlagsOf(f.SelectedItems);
    // Always follows the length of the flag list just built, so the two cannot disagree.
    p.EntryCount = static_cast<std::int32_t>(p.SelectedFlags.size());
  }
  return control;
}

// Finds a type for a shape that ReadShape put aside: the definition is mixed into empty properties
// and the object type that results is read back. Only a picture or a form control type is
// accepted. On false the shape is unchanged.
bool TXlsxControlsReader::TypeUntypedShape(const TXlsxControlDefinition& d, TLegacyObject& shape) {
  TObjectProperties props;
  props.ShapeOptions = TShapeProperties_Create();
  ControlDefinitionOf(d)->MixProps(props);
  // The value goes through an integer from one enumeration to the other, so this relies on both
  // numbering the types alike.
  const std::int32_t type = static_cast<std::int32_t>(props.ShapeOptions->ObjectType());
  const auto legacy = static_cast<TLegacyObjectType>(type);
  if (legacy != TLegacyObjectType::Picture && !IsFormControlType(legacy)) return false;
  shape.ObjectType = legacy;
  return true;
}

void TXlsxControlsReader::AddObjects(const std::vector<TLegacyObject>& objects,
                                     const TXlsxControlDefinitions& definitions, ILegacyObjects& drawing) {
  // Each object is copied, because the definition's values are laid over it while the caller's
  // list stays as it was. Objects without a definition go on as the VML described them, and the
  // order of the list is kept.
  for (TLegacyObject o : objects) {
    const auto found = definitions.find(o.ShapeId);
    if (found != definitions.end()) {
      const TXlsxControlDefinition& d = found->second;
      if (!d.Name.empty()) o.Name = d.Name;
      // Overwritten either way. A picture that ReadClientData took for an OLE object stops being
      // one when its definition came from the controls list.
      o.OleObject = d.OleObject;
      if (d.OleObject) {
        o.ProgId = d.ProgId;
        o.OleLink = d.Link;
        o.OleUpdate = d.OleUpdate;
        o.ShownAsIcon = d.ShownAsIcon;
        o.AutoLoad = d.AutoLoad;
      }
      if (d.HasAnchor) {
        o.HasAnchor = true;
        o.Anchor = d.Anchor;
      }
      // Flags are replaced outright, but texts only when the definition has some, so an empty
      // macro or linked cell does not wipe out the one from the VML.
      if (d.HasControlPr) {
        o.Locked = d.Locked;
        o.DefaultSize = d.DefaultSize;
        o.Printable = d.Printable;
        o.Disabled = d.Disabled;
        o.AutoFill = d.AutoFill;
        o.AutoLine = d.AutoLine;
        o.AutoPict = d.AutoPict;
        o.Dde = d.Dde;
        o.Camera = d.Camera;
        if (!d.Macro.empty()) o.Macro = d.Macro;
        if (!d.AltText.empty()) o.AltText = d.AltText;
        if (!d.LinkedCell.empty()) o.LinkedCell = d.LinkedCell;
        if (!d.ListFillRange.empty()) o.InputRange = d.ListFillRange;
      }
      // Applied after the control properties, so where both name a linked cell or input range the
      // form control's text wins. Numbers and flags replace the VML values even when they are only
      // defaults: a part without dropLines sets 8.
      if (d.HasFormControlPr) {
        const TLegacyObject& f = d.FormControl;
        // An unrecognised type in the part leaves the type from the VML in force, while the other
        // values are still taken over.
        if (d.KnownObjectType) o.ObjectType = f.ObjectType;
        o.Checked = f.Checked;
        o.DropLines = f.DropLines;
        o.Dx = f.Dx;
        o.Inc = f.Inc;
        o.Max = f.Max;
        o.Min = f.Min;
        o.Page = f.Page;
        o.Selected = f.Selected;
        o.Value = f.Value;
        if (!f.LinkedCell.empty()) o.LinkedCell = f.LinkedCell;
        if (!f.InputRange.empty()) o.InputRange = f.InputRange;
        if (!f.TextFormula.empty()) o.TextFormula = f.TextFormula;
        o.Horizontal = f.Horizontal;
        o.LockText = f.LockText;
        o.ThreeD = f.ThreeD;
        o.SelectedItems = f.SelectedItems;
        o.SelectionType = f.SelectionType;
      }
    }
    drawing.AddObject(o);
  }
}

}  // namespace tabulon
