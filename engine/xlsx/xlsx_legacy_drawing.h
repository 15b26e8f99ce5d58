#pragma once
// The legacy parts of a sheet's notes and objects: the VML drawing that holds note boxes, form
// controls, ActiveX and OLE placeholders and header/footer pictures, and the comments part that
// holds the notes' authors and texts.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/legacy_objects.h"
#include "engine/shapes/comment_locator.h"

namespace tabulon {

class IRowColSize;

class TControlDefinition;
class TExcelFile;
class TNoteAuthorList;
class TOpenXmlReader;
class TOpenXmlWriter;
class TPageSetup;
class TRichStringXmlLoader;
class TSheet;
class TXlsxDrawingWriter;

inline constexpr char16_t kVmlNamespace[] = u"urn:schemas-microsoft-com:vml";
inline constexpr char16_t kVmlOfficeNamespace[] = u"urn:schemas-microsoft-com:office:office";
inline constexpr char16_t kVmlExcelNamespace[] = u"urn:schemas-microsoft-com:office:excel";
inline constexpr char16_t kVmlDrawingRelType[] =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// The 1-based numbers of the selected items, last first: items 1 and 3 give "3, 1".
std::u16string TextMultiSelection(const std::vector<std::int32_t>& items);
// A shape's VML id: U+0000, "s" and the shape id (the file shows _x0000_s1025).
std::u16string LegacyShapeName(std::int32_t shapeId);
// A system colour by name (with " [index]" for indexes 64 to 80), an HTML colour name, or #rrggbb.
std::u16string LegacyColorString(const TLegacyColor& color);

class TXlsxLegacyDrawingWriter {
 public:
  // The VML part of the sheet's notes, then its legacy objects; related from sheetUri with the id
  // relId. The part is named vmlDrawing1.vml, or the next number free in the package. An object's
  // picture is related under "rId" and its store position: with mediaFromStore the store's media
  // part, else a part of its own bytes (none without drawing).
  static void WriteLegacyDrawingPart(TOpenXmlWriter& w, const TSheet& sheet, const ILegacyObjects& objects,
                                     const std::u16string& sheetUri, std::int32_t relId, TExcelFile* workbook,
                                     TXlsxDrawingWriter* drawing, bool mediaFromStore);
  // The VML part of the header and footer pictures. Each picture is related under "rId" and its
  // store position; with mediaFromStore the store's media part is related, else the part of its
  // own bytes is written. Without drawing no picture is related.
  static void WriteLegacyDrawingHFPart(TOpenXmlWriter& w, const ILegacyObjects& objects,
                                       const std::u16string& sheetUri, std::int32_t relId,
                                       TXlsxDrawingWriter* drawing, bool mediaFromStore);
};

class TXlsxCommentsWriter {
 public:
  // The comments part of the sheet's notes, related from sheetUri with the id relId. In strict
  // files each comment names its box's shape (from objects); without a box it is left out there.
  static void WriteCommentPart(TOpenXmlWriter& w, const TSheet& sheet, const TNoteAuthorList& authors,
                               const ILegacyObjects* objects, const std::u16string& sheetUri,
                               std::int32_t relId, bool strict, TExcelFile* workbook);
};

// What the controls or oleObjects element of a sheet part wrote for one object: the relationship id
// its control-properties part or its own parts take; 0 for a linked object with no relationship.
struct TControlSaveInfo {
  std::int32_t RelationshipId = 0;
  TLegacyObject Object;
};

// An ActiveX control a package save writes: one with a shape id above 0 and its own parts.
bool IsWrittenActiveX(const TLegacyObject& object);
// The same for an OLE object: with parts of its own, or linked (by DDE or through an external link).
bool IsWrittenOleObject(const TLegacyObject& object);
// The parts of a linked OLE object whose relationship leads outside the package: the relationship
// alone, no part.
bool IsExternalSource(const TPartsAndRelationships& parts);

class TXlsxControlsWriter {
 public:
  // Form controls of the list: the written ones have a shape id above 0 and are neither ActiveX
  // controls nor OLE objects (those keep their parts as read).
  static bool IsFormControl(const TLegacyObject& object);
  // The controls element of the sheet part, one control per form control and ActiveX control;
  // each takes the next relationship id from nextId, and one more for its picture, which is
  // related as the legacy drawing relates it. With ActiveX controls the element stands in the
  // sheet, each ActiveX control in a block of an x14 choice and a fallback of the same id; with
  // form controls alone it is in an x14 choice. Nothing without either.
  static std::vector<TControlSaveInfo> WriteControls(TOpenXmlWriter& w, const TSheet& sheet,
                                                     const std::vector<TLegacyObject>& objects,
                                                     std::int32_t& nextId, TXlsxDrawingWriter* drawing,
                                                     bool mediaFromStore);
  // The oleObjects element of the sheet part in an x14 choice, each OLE object in a block of a
  // choice and a fallback of one id, which it takes from nextId (its picture one more; a linked
  // object takes none unless its source is outside the package). Nothing without OLE objects.
  static std::vector<TControlSaveInfo> WriteOleObjects(TOpenXmlWriter& w, const TSheet& sheet,
                                                       const std::vector<TLegacyObject>& objects,
                                                       std::int32_t& nextId, TXlsxDrawingWriter* drawing,
                                                       bool mediaFromStore);
  // One control-properties part per form control, numbered over the save (ctrlProp1.xml, ...);
  // an ActiveX control's or OLE object's own parts as they were read.
  static void WriteControlParts(TOpenXmlWriter& w, const std::u16string& sheetUri,
                                const std::vector<TControlSaveInfo>& controls);
  // The sheet's kept printer-settings bytes as one array, its pieces joined in order; empty for
  // none.
  static std::vector<std::uint8_t> GetPrinterSettings(const TPageSetup& setup);
  // The attributes of formControlPr. A type without a form control name raises core error 0.
  static void WriteFormControlPr(TOpenXmlWriter& w, const TLegacyObject& object);
};

// A header or footer picture of a legacy drawing part, as the sheet's header drawing takes it.
struct TXlsxHeaderPicture {
  std::int32_t PageKind = 0;
  std::int32_t Section = 0;
  THeaderOrFooterImageProperties Props;
  TXlsImgType ImageType{};
  std::vector<std::uint8_t> Data;
};

// A VML shape without a known object type, with the count of objects read before it (its place
// among them).
struct TUntypedLegacyShape {
  std::size_t Place = 0;
  TLegacyObject Shape;
};

// Note boxes read from VML, by 0-based cell (row, column); a later box of a cell replaces the first.
using TVmlNoteBoxes = std::map<std::pair<std::int32_t, std::int32_t>, TLegacyObject>;

class TXlsxLegacyDrawingReader {
 public:
  // The reader stands on the root "xml" of a VML part and is left after it. Note boxes go to
  // boxes, other objects to objects; shapes without a valid anchor are dropped. Shapes with a
  // shape id but no known object type go to untyped when it is given, else they are dropped too.
  static void ReadLegacyDrawingXml(TOpenXmlReader& r, TSheet& sheet, TVmlNoteBoxes& boxes,
                                   std::vector<TLegacyObject>& objects,
                                   std::vector<TUntypedLegacyShape>* untyped = nullptr);
  // The reader stands on the root "xml" of a header and footer VML part and is left after it. Each
  // picture shape whose id names a section goes to pictures; false when a picture's image cannot be
  // read (what was read is then of no use).
  static bool ReadLegacyDrawingHFXml(TOpenXmlReader& r, std::vector<TXlsxHeaderPicture>& pictures);
  // "LH" 0 ... "RF" 5 from the first two characters, and the page kind from the rest ("" 0,
  // "FIRST" 1, "EVEN" 2), ignoring case; false for a name that is none of those.
  static bool GetHeaderAndFooterPos(std::u16string_view name, std::int32_t& pageKind, std::int32_t& section);
  // Pixels at 96 per inch of a VML length ("1in", "72pt", "2.54cm"; a bare number as it is).
  static std::int64_t GetLegacyMeasure(std::u16string_view text);
  // A 16.16 value: "98304f" raw, "1.5" times 65536; clamped to 32 bits.
  static std::int32_t ReadLegacyPercentFF(std::u16string_view text);
  // "infoBackground [80]", an HTML colour name or "#rrggbb"; not set for an empty text.
  static TLegacyColor ReadLegacyColor(std::u16string_view text);
  // Everything but "false", "f" and "False" is true, the empty text included.
  static bool ReadLegacyBoolean(std::u16string_view text);
  // The 1-based item numbers of a list's multiple selection, ascending, each once; numbers
  // outside 1 to 32,767 are ignored.
  static std::vector<std::int32_t> GetMultiSel(std::u16string_view text);
};

class TXlsxCommentsReader {
 public:
  // The reader stands on the root "comments" and is left after it. Transitional files add each
  // note with its VML box from boxes (the standard box when there is none); strict files keep
  // each comment under its shape id in pending, the first of an id winning. Unknown children of
  // the root are kept in the sheet's notes.
  static void ReadActualComments(TOpenXmlReader& r, TSheet& sheet, const TVmlNoteBoxes& boxes, bool strict,
                                 TFVDictionary<std::int32_t, TXlsxCommentInfo>& pending,
                                 TRichStringXmlLoader* richText);
};

// A control or OLE object as the sheet's controls or oleObjects element and its control-properties
// part describe it, waiting to be joined with the legacy drawing's shape of the same id.
struct TXlsxControlDefinition {
  std::int32_t ShapeId = 0;
  bool OleObject = false;
  std::u16string Name;
  std::u16string RelationshipId;
  std::u16string ProgId;
  std::u16string Link;
  std::u16string OleUpdate;
  bool ShownAsIcon = false;
  bool AutoLoad = false;
  // controlPr or objectPr.
  bool HasControlPr = false;
  bool Locked = true;
  bool DefaultSize = true;
  bool Printable = true;
  bool Disabled = false;
  bool RecalcAlways = false;
  bool UiObject = false;
  bool AutoFill = true;
  bool AutoLine = true;
  bool AutoPict = true;
  bool Dde = false;
  bool Camera = false;
  std::u16string Macro;
  std::u16string AltText;
  std::u16string LinkedCell;
  std::u16string ListFillRange;
  // The picture controlPr or objectPr relates; the legacy drawing's picture is the one used.
  std::u16string PictureRelationshipId;
  // The anchor of controlPr or objectPr (0-based), which places the object over the legacy
  // drawing's shape; read only when a sheet's sizes were given.
  bool HasAnchor = false;
  TClientAnchor Anchor;
  // formControlPr of the control-properties part, read onto an object of its defaults.
  bool HasFormControlPr = false;
  bool KnownObjectType = false;
  TLegacyObject FormControl;
};

// By shape id: a later element of an id replaces the earlier one.
using TXlsxControlDefinitions = std::map<std::int32_t, TXlsxControlDefinition>;

class TXlsxControlsReader {
 public:
  // The reader stands on "controls" or "oleObjects" and is left after it; alternate content is
  // resolved by the reader, so a control in an x14 choice and its fallback gives one definition.
  // sizes: the sheet's row and column sizes the anchors of the controls are read with (none: they
  // are not read).
  static void ReadControls(TOpenXmlReader& r, TXlsxControlDefinitions& definitions,
                           IRowColSize* sizes = nullptr);
  static void ReadOleObjects(TOpenXmlReader& r, TXlsxControlDefinitions& definitions,
                             IRowColSize* sizes = nullptr);
  // Reads the control-properties part of each definition whose relationship from the reader's
  // current part is one; other relationships are left to the caller.
  static void ReadCtrlProps(TOpenXmlReader& r, TXlsxControlDefinitions& definitions);
  // The attributes of formControlPr, the element the reader stands on; children are not read.
  static void ReadFormControlPr(TOpenXmlReader& r, TXlsxControlDefinition& definition);
  // False for a name no form control has.
  static bool GetFormControlPrObjectType(std::u16string_view text, TLegacyObjectType& type);
  // "Checked" 1, "Mixed" 2, anything else 0.
  static std::int32_t GetChecked(std::u16string_view text);
  // The control as the drawing layer describes one; its own parts stay with the reader.
  static std::unique_ptr<TControlDefinition> ControlDefinitionOf(const TXlsxControlDefinition& d);
  // A shape the legacy drawing gives no object type takes the one its definition gives: that of
  // the form-control properties, else a picture (an ActiveX control or OLE object). False, and
  // the shape unchanged, when the definition names no type either.
  static bool TypeUntypedShape(const TXlsxControlDefinition& d, TLegacyObject& shape);
  // Hands each legacy-drawing object to the drawing, with what its definition says in place of
  // the drawing's own values.
  static void AddObjects(const std::vector<TLegacyObject>& objects,
                         const TXlsxControlDefinitions& definitions, ILegacyObjects& drawing);
};

}  // namespace tabulon
