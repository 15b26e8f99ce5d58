#pragma once
// The objects of a sheet drawing as the legacy (VML) drawing writer and the control writers see
// them: note boxes, form controls, ActiveX and OLE placeholders and header/footer pictures, each
// described in the terms those parts store. The sheet drawing answers it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/core/rich_string.h"

namespace tabulon {

class TPartsAndRelationships;

// Client-data object types.
enum class TLegacyObjectType : std::int32_t {
  Group = 0,
  Button = 7,
  Picture = 8,
  CheckBox = 11,
  OptionButton = 12,
  Label = 14,
  Spinner = 16,
  ScrollBar = 17,
  ListBox = 18,
  GroupBox = 19,
  DropDown = 20,
  Note = 25,
};

// The form controls of the client-data kinds (buttons to drop-downs; no pictures, notes or groups).
inline bool IsFormControlType(TLegacyObjectType type) {
  switch (type) {
    case TLegacyObjectType::Button:
    case TLegacyObjectType::CheckBox:
    case TLegacyObjectType::OptionButton:
    case TLegacyObjectType::Label:
    case TLegacyObjectType::Spinner:
    case TLegacyObjectType::ScrollBar:
    case TLegacyObjectType::ListBox:
    case TLegacyObjectType::GroupBox:
    case TLegacyObjectType::DropDown:
      return true;
    default:
      return false;
  }
}

struct TLegacyColor {
  bool IsSet = false;
  // A system colour: its DrawingML name and its binary-format index (64 to 80; 0 for none).
  bool IsSystem = false;
  std::u16string SystemName;
  std::int32_t SystemIndex = 0;
  // Else 0xRRGGBB.
  std::uint32_t Rgb = 0;
};

struct TLegacyPicture {
  // The picture's place in the workbook's picture store, above 0; its data and content type.
  std::int32_t BlipPosition = 0;
  std::u16string ContentType;
  std::vector<std::uint8_t> Data;
  std::u16string Title;
  // 16.16 fixed point, as the binary format keeps them.
  std::int32_t CropTop = 0;
  std::int32_t CropBottom = 0;
  std::int32_t CropLeft = 0;
  std::int32_t CropRight = 0;
  std::int32_t Brightness = 0;
  std::int32_t Contrast = 65536;
  std::int32_t Gamma = 0;
  std::optional<std::uint32_t> TransparentColor;
  bool Grayscale = false;
  bool BiLevel = false;
};

struct TLegacyObject {
  TLegacyObjectType ObjectType = TLegacyObjectType::Note;
  std::int32_t ShapeId = 0;
  std::u16string Name;
  std::u16string AltText;
  bool HasFill = false;
  bool Filled = true;
  TLegacyColor FillColor;
  bool HasLine = false;
  bool LineDrawn = true;
  TLegacyColor LineColor;
  bool Visible = true;
  // Raw boolean properties with their use bits (geometry 383, protection 127, text 191); -1 none.
  std::int32_t GeometryBooleans = -1;
  std::int32_t ProtectionBooleans = -1;
  std::int32_t TextBooleans = -1;
  std::optional<TLegacyPicture> Picture;
  // The grid anchor, 0-based; absolute for objects inside groups.
  bool HasAnchor = false;
  TClientAnchor Anchor;
  // Client text box.
  bool HasTextBox = false;
  bool HasText = false;
  TRichString Text;
  // 0 none, 1 bottom to top, 2 vertical, 3 top to bottom.
  std::int32_t TextRotation = 0;
  // 1 left, 2 centre, 3 right, 4 justify, 7 distributed; 0 general.
  std::int32_t TextHAlign = 1;
  // 1 top, 2 centre, 3 bottom, 4 justify, 7 distributed.
  std::int32_t TextVAlign = 1;
  bool LockText = true;
  std::u16string TextFormula;
  // Object flags.
  bool Locked = true;
  bool DefaultSize = false;
  bool Printable = true;
  bool Disabled = false;
  bool AutoFill = true;
  bool AutoLine = true;
  bool AutoPict = false;
  bool ThreeD = true;
  // Controls: formulas as Open XML formula text.
  std::u16string LinkedCell;
  std::u16string InputRange;
  std::u16string Macro;
  // 0 unchecked, 1 checked, 2 mixed.
  std::int32_t Checked = 0;
  bool FirstButton = false;
  std::int32_t Value = 0;
  std::int32_t Min = 0;
  std::int32_t Max = 100;
  std::int32_t Inc = 1;
  std::int32_t Page = 10;
  bool Horizontal = false;
  std::int32_t Dx = 16;
  // List boxes and drop-downs: 1-based selected item (0 none), lines shown, selection type (0
  // single, 1 multi, 2 extend) and the 1-based selected items of a multiple selection.
  std::int32_t Selected = 0;
  std::int32_t DropLines = 8;
  std::int32_t SelectionType = 0;
  std::vector<std::int32_t> SelectedItems;
  bool Camera = false;
  bool ActiveXWithData = false;
  // An ActiveX control's or OLE object's own parts as a package gave them (its properties and
  // data, the embedded object); not owned.
  // Given to the drawing, they are copied.
  const TPartsAndRelationships* RelatedParts = nullptr;
  // The parts were made from data a binary file keeps in storage of its own.
  bool PartsOfFileData = false;
  bool OleObject = false;
  bool Dde = false;
  // A linked OLE object of a package: no formula a binary file could keep names its link (a link
  // text, or a DDE mark alone).
  bool PackageLink = false;
  // OLE objects: the program id, the link, the update mode (as the package names it), whether it
  // shows as an icon and whether it loads by itself.
  std::u16string ProgId;
  std::u16string OleLink;
  std::u16string OleUpdate;
  bool ShownAsIcon = false;
  bool AutoLoad = false;
};

// A list's selection flags, one a list item, from the 1-based numbers of the selected items.
inline std::vector<bool> SelectedFlagsOf(const std::vector<std::int32_t>& items) {
  std::vector<bool> flags;
  for (const std::int32_t item : items) {
    if (item <= 0) continue;
    if (flags.size() < static_cast<std::size_t>(item)) flags.resize(static_cast<std::size_t>(item), false);
    flags[static_cast<std::size_t>(item) - 1] = true;
  }
  return flags;
}

// An OLE object that a package holds in its sheet: one with parts of its own (embedded), or a
// linked one, which has none: a DDE link, or a link text that names it through the workbook's
// external links.
inline bool IsPackageOleObject(const TLegacyObject& o) {
  return o.OleObject && !o.ActiveXWithData && (o.RelatedParts != nullptr || o.Dde || !o.OleLink.empty());
}

// A header or footer picture: its position name ("LH", "CF", ...), shape id and size in pixels.
struct TLegacyHeaderPicture {
  std::u16string Name;
  std::int32_t ShapeId = 0;
  double Width = 0;
  double Height = 0;
  bool PreferRelative = true;
  bool LockAspectRatio = true;
  TLegacyPicture Picture;
};

class ILegacyObjects {
 public:
  virtual ~ILegacyObjects() = default;
  // The box of the note whose object id is objId; none when the drawing has no such box.
  virtual std::optional<TLegacyObject> NoteBox(std::int32_t objId) const = 0;
  // The drawing's objects that must be saved as legacy ones, in drawing order, members of groups
  // in place of their groups.
  virtual std::vector<TLegacyObject> Objects() const = 0;
  virtual std::vector<TLegacyHeaderPicture> HeaderPictures() const = 0;
  // An object read from a file (never a note: notes come with their boxes through INoteShapes).
  virtual void AddObject(const TLegacyObject& object) = 0;
};

}  // namespace tabulon
