// Reads DrawingML drawing parts, chart drawings, the drawings behind legacy shapes and the anchors
// of form controls into the format-neutral object descriptions the sheet drawing stores.
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/client_anchor.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/shapes/shape_presets.h"
#include "engine/shapes/shape_properties.h"
#include "engine/shapes/shape_reader.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Option ids in an object's option list: ReadSpPr stores the black-and-white mode under the first,
// ReadXfrm the rotation in degrees under the second.
constexpr std::int32_t kBlackWhiteMode = 772;
constexpr std::int32_t kRotation = 4;

std::u16string MsUri(std::u16string_view path) { return std::u16string(kHostM) + std::u16string(path); }

// Values that cannot be replaced by a default end here with one common error: offsets that do not
// parse, pixel counts beyond 32 bits, a missing or negative shape id, and groups nested too deep.
[[noreturn]] void RaiseDrawingInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

// Whole pixels of an EMU length (EMU / 12700 points, 4/3 pixel per point), rounded, held in 32 bits.
std::int32_t EmuToPixels(double emu) {
  // For example 9525 EMU are 0.75 points and so 1 pixel; 342900 EMU are 36 pixels.
  const double pixels = std::round(emu / 12700.0 * 4.0 / 3.0);
  // The range test is written negated so that a NaN, for which both comparisons are false, raises
  // as well. It has to come before the cast, because casting a double that does not fit the
  // integer type is undefined.
  if (!(pixels >= std::numeric_limits<std::int32_t>::min() &&
        pixels <= std::numeric_limits<std::int32_t>::max()))
    RaiseDrawingInvalid();
  return static_cast<std::int32_t>(pixels);
}

// Marker offsets come as element text. Text that does not parse as a 64-bit integer after trimming
// raises instead of counting as 0, so a damaged offset does not quietly shift an object.
std::int64_t EmuOfText(const std::u16string& text) {
  std::int64_t value = 0;
  if (!rtl::TryStrToInt64(rtl::Trim(text), value)) RaiseDrawingInvalid();
  return value;
}

// The position in the table is the option value, so the order of the names must stay: "gray" gives
// 2 and "hidden" gives 10. An absent or unknown name gives 0, the same as "clr".
std::int32_t BwModeValue(std::u16string_view name) {
  static constexpr std::u16string_view kNames[] = {u"clr",     u"auto",      u"gray",      u"ltGray",
                                                   u"invGray", u"grayWhite", u"blackGray", u"blackWhite",
                                                   u"black",   u"white",     u"hidden"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<std::int32_t>(i);
  return 0;
}

// Turns a style matrix index into a 0-based format number, with the background range from 1000
// folded onto the normal one: 3 and 1003 both give 2. 0, 1 and 1000 all give 0, so the caller must
// tell "no line" apart by other means.
std::int32_t FormattingType(std::int32_t idx) {
  if (idx >= 1000) idx -= 1000;
  return std::max(idx, 1) - 1;
}

// Iterates the children of the element the reader stands on; body must consume each child.
template <typename F>
void ForDrawingChildren(TOpenXmlReader& r, F&& body) {
  // An empty element has no end tag to wait for, so one step past it finishes it and the body is
  // not called.
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return;
  }
  // The raw name must be taken before moving on, because it identifies the end tag that stops the
  // loop. Elements of the same name can nest, as groups do, which is why the body has to read a
  // child through its own end: an inner end tag left over would be taken for the outer one.
  const std::u16string end = r.RecordRawName();
  r.NextTag();
  // The body gets its own copy: the reader's name changes as soon as the body reads on.
  std::u16string name;
  while (!r.AtEndElement(end)) {
    name = r.RecordLocalName();
    body(name);
  }
}

}  // namespace

void TXlsxDrawingLoader::SkipElement() { r_.FinishTagAndIgnoreChildren(); }

// ---------------------------------------------------------------------------------------------
// The part and its anchors

void TXlsxDrawingLoader::ReadDrawing(const std::u16string& relId, IDrawingObjects& drawing,
                                     const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments) {
  // Makes the related part the current one; the matching PopPart below brings the caller's part
  // back, so relationship ids resolve against the drawing part only in between.
  r_.SelectFromCurrentPartAndPush(relId, r_.Namespaces().SpreadsheetDrawingNamespace);
  try {
    while (r_.NextTag()) {
      if (r_.AtEndElement()) continue;
      if (r_.RecordLocalName() == u"wsDr") {
        // Reading stops after the first wsDr element; other elements met before it are passed over
        // whole.
        ReadWsDr(drawing, comments);
        break;
      }
      SkipElement();
    }
  } catch (...) {
    // The pushed part is popped on failure too, so that the reader is back on the caller's part
    // when the exception reaches it.
    r_.PopPart();
    throw;
  }
  r_.PopPart();
}

void TXlsxDrawingLoader::ReadWsDr(IDrawingObjects& drawing,
                                  const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments) {
  r_.PushAlternateContent(TExcelFileFormat::v2013);
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    // The last argument is the anchor kind: 0 absolute, 1 one cell, 2 two cells. ReadObjProps uses
    // it to choose the place elements and also casts it to TCellAnchorType, so these numbers must
    // match that enumeration.
    if (name == u"absoluteAnchor")
      ReadCellAnchor(drawing, comments, 0);
    else if (name == u"oneCellAnchor")
      ReadCellAnchor(drawing, comments, 1);
    else if (name == u"twoCellAnchor")
      ReadCellAnchor(drawing, comments, 2);
    else
      SkipElement();
  });
  r_.PopAlternateContent();
}

void TXlsxDrawingLoader::ReadCellAnchor(IDrawingObjects& drawing,
                                        const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments,
                                        std::int32_t kind) {
  // One anchor gives one object, which goes either to AddNote or to AddObject. An anchor without a
  // known object element still arrives here, with its kind Undefined and ShapeId -1, and it is
  // left to AddObject to accept or refuse it.
  auto object = std::make_unique<TXlsxDrawingObject>();
  ReadObjProps(*object, kind, &drawing.RowColSize(), drawing.SheetKind() == 1);
  TXlsxCommentInfo* comment = nullptr;
  // Shape ids are read as 64 bits while the comments are keyed by 32. The range check keeps a
  // large id from being cut down by the cast to the key of an unrelated comment, and the test for
  // 0 leaves out objects that have no id.
  if (comments != nullptr && object->ShapeId >= 0 &&
      object->ShapeId <= std::numeric_limits<std::int32_t>::max() &&
      comments->TryGetValue(static_cast<std::int32_t>(object->ShapeId), comment) && comment != nullptr) {
    drawing.AddNote(*comment, std::move(object));
    return;
  }
  // The id, the link and the control flag are copied first, since the object pointer is empty once
  // it has been moved into AddObject.
  const std::int64_t id = object->ShapeId;
  const std::u16string textLink = object->TextLink;
  const bool control = !object->CompatShapeId.empty();
  // The link is set by shape id, so the object has to be in the drawing before. Objects with a
  // compatibility shape id are controls and are passed by here. A textlink of Sheet1!A1 is handed
  // on as =Sheet1!A1.
  if (drawing.AddObject(std::move(object)) && !textLink.empty() && !control)
    drawing.SetShapeLink(id, u"=" + textLink);
}

void TXlsxDrawingLoader::ReadObjProps(TXlsxDrawingObject& object, std::int32_t kind, IRowColSize* sheet,
                                      bool chartSheet) {
  // Without editAs, or with another value, the object moves and sizes with its cells. The result
  // counts for two-cell anchors alone, as the other two kinds set their own placement further
  // down.
  const std::u16string editAs = r_.GetAttribute(u"editAs");
  TTbnAnchorType placement = TTbnAnchorType::MoveAndSize;
  if (editAs == u"oneCell") placement = TTbnAnchorType::MoveNoSize;
  if (editAs == u"absolute") placement = TTbnAnchorType::NoMoveNoSize;
  TMarker from, to;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  r_.PushAlternateContent(TExcelFileFormat::v2013);
  // A web extension's picture is only in its block's fallback, which the reader passes over once
  // the extension's choice was read.
  webExtension_ = nullptr;
  // The handler in force before is kept and put back on both ways out, because this one is tied to
  // the object being read here.
  TOpenXmlReader::TPassedFallbackReader previous = r_.SetPassedFallbackReader([this] {
    if (webExtension_ == nullptr || r_.RecordLocalName() != u"pic") {
      SkipElement();
      return;
    }
    // A temporary object takes the whole picture, but just its blip fill is handed to the web
    // extension's frame. Clearing the pointer afterwards makes later pictures in fallbacks be
    // skipped.
    TXlsxDrawingObject picture;
    ReadPic(picture);
    webExtension_->BlipFill = picture.BlipFill;
    webExtension_ = nullptr;
  });
  try {
    ForDrawingChildren(r_, [&](const std::u16string& name) {
      // Place elements count only for the kinds that use them: from for 1 and 2, to for 2, pos for
      // 0, ext for 0 and 1. In another kind they fall through to ReadEG_ObjectChoices, which turns
      // them down without moving the reader, and are then skipped.
      if (name == u"from" && kind != 0) {
        from = ReadMarker();
      } else if (name == u"to" && kind == 2) {
        to = ReadMarker();
      } else if (name == u"pos" && kind == 0) {
        x = r_.GetAttributeAsLong(u"x", 0);
        y = r_.GetAttributeAsLong(u"y", 0);
        SkipElement();
      } else if (name == u"ext" && kind != 2) {
        cx = r_.GetAttributeAsLong(u"cx", 0);
        cy = r_.GetAttributeAsLong(u"cy", 0);
        SkipElement();
      } else if (name == u"clientData") {
        ReadClientData(object);
      } else if (!ReadEG_ObjectChoices(object, 1)) {
        SkipElement();
      }
    });
  } catch (...) {
    // The pointer refers to the object of this anchor or one of its group members, so it must not
    // stay set after the call.
    webExtension_ = nullptr;
    r_.SetPassedFallbackReader(std::move(previous));
    throw;
  }
  webExtension_ = nullptr;
  r_.SetPassedFallbackReader(std::move(previous));
  r_.PopAlternateContent();
  // Without row and column sizes no place can be worked out; the object is filled all the same and
  // its Anchor is left alone.
  if (sheet == nullptr) return;

  std::optional<TClientAnchor> anchor;
  if (kind == 0) {
    // The point is looked up from the sheet's corner and becomes a one-cell anchor's corner.
    std::int32_t row = 1, col = 1, dy = 0, dx = 0;
    double inX = 0, inY = 0;
    TClientAnchor::CalcFromPixels(*sheet, row, EmuToPixels(static_cast<double>(y)), col,
                                  EmuToPixels(static_cast<double>(x)), true, dy, dx, inX, inY);
    from.Col = col;
    from.Row = row;
    // The lookup gives the offsets inside the cell in pixels, while the anchor code below expects
    // EMU, so they are scaled back at 9525 EMU per pixel: 36 pixels become 342900.
    from.ColOff = static_cast<std::int64_t>(std::llround(inX * 9525.0));
    from.RowOff = static_cast<std::int64_t>(std::llround(inY * 9525.0));
  }
  if (kind == 0 || kind == 1) {
    // These two kinds have a fixed placement, which replaces whatever editAs gave.
    placement = kind == 1 ? TTbnAnchorType::MoveNoSize : TTbnAnchorType::NoMoveNoSize;
    // A line is a shape without width or height; only a negative size leaves no place.
    if (cx >= 0 && cy >= 0) {
      // This form of Create takes the height and then the width in pixels in place of a second
      // corner. Dec then turns the 1-based rows and columns of the markers into the 0-based ones
      // that object.Anchor holds.
      anchor = TClientAnchor::Create(placement, from.Row, EmuToPixels(static_cast<double>(from.RowOff)),
                                     from.Col, EmuToPixels(static_cast<double>(from.ColOff)),
                                     EmuToPixels(static_cast<double>(cy)),
                                     EmuToPixels(static_cast<double>(cx)), sheet)
                   .Dec();
    }
  } else if (from.Row != 0 && to.Row != 0) {
    // ReadMarker adds 1 to the stored row, so the sheet's first row passes the check above as 1.
    // If either marker is left with row 0, no anchor is made.
    anchor = TClientAnchor::Create(placement, from.Row, EmuToPixels(static_cast<double>(from.RowOff)),
                                   from.Col, EmuToPixels(static_cast<double>(from.ColOff)), to.Row,
                                   EmuToPixels(static_cast<double>(to.RowOff)), to.Col,
                                   EmuToPixels(static_cast<double>(to.ColOff)), sheet, false)
                 .Dec();
  }
  // An object whose place could not be worked out is still returned with its other properties, so
  // callers must expect an Anchor without a value.
  if (!anchor.has_value()) return;
  anchor->InChart = chartSheet;
  anchor->CellAnchorType = static_cast<TCellAnchorType>(kind);
  object.Anchor = anchor;
}

// Columns and rows are 0-based in the XML and 1-based in the marker: col 0 becomes 1. That keeps 0
// free to mean "not given" in the checks of the callers. The offsets stay in EMU.
TXlsxDrawingLoader::TMarker TXlsxDrawingLoader::ReadMarker() {
  TMarker m;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"col")
      m.Col = r_.ReadValueAsInt() + 1;
    else if (name == u"row")
      m.Row = r_.ReadValueAsInt() + 1;
    else if (name == u"colOff")
      m.ColOff = EmuOfText(r_.ReadValueAsString());
    else if (name == u"rowOff")
      m.RowOff = EmuOfText(r_.ReadValueAsString());
    else
      SkipElement();
  });
  return m;
}

// Both flags are on when their attributes are absent, which agrees with the defaults of an object
// that has no clientData at all.
void TXlsxDrawingLoader::ReadClientData(TXlsxDrawingObject& object) {
  object.Locked = r_.GetAttributeAsBool(u"fLocksWithSheet", true);
  object.Printable = r_.GetAttributeAsBool(u"fPrintsWithSheet", true);
  SkipElement();
}

bool TXlsxDrawingLoader::ReadEG_ObjectChoices(TXlsxDrawingObject& object, std::int32_t level) {
  // A reference into the reader is enough here, because the name is compared only until one branch
  // starts reading; after that it may have changed.
  const std::u16string& name = r_.RecordLocalName();
  const bool known =
      name == u"sp" || name == u"grpSp" || name == u"graphicFrame" || name == u"cxnSp" || name == u"pic";
  // On false the reader has not moved and the caller must consume the element itself; on true the
  // element has been read through its end.
  if (!known) return false;
  // Starting values for the kinds that do not read these attributes, groups and connectors.
  // ReadSp, ReadPic and ReadGraphicFrame overwrite both from their element.
  object.Published = true;
  object.Macro.clear();
  if (name == u"sp")
    ReadSp(object);
  else if (name == u"grpSp")
    ReadGrpSp(object, level);
  else if (name == u"graphicFrame")
    ReadGraphicFrame(object);
  else if (name == u"cxnSp")
    ReadCxnSp(object);
  else
    ReadPic(object);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shapes, pictures, groups, graphic frames

void TXlsxDrawingLoader::ReadSp(TXlsxDrawingObject& object) {
  object.ObjectType = TObjectType::MicrosoftOfficeDrawing;
  object.Macro = r_.GetAttribute(u"macro");
  object.Published = r_.GetAttributeAsBool(u"fPublished", false);
  object.LocksText = r_.GetAttributeAsBool(u"fLocksText", true);
  // Kept as it stands in the attribute; ReadCellAnchor puts the "=" in front when it hands the
  // link to the drawing.
  object.TextLink = r_.GetAttribute(u"textlink");
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"nvSpPr")
      ReadNvPr(object);
    else if (name == u"spPr")
      ReadSpPr(object);
    else if (name == u"style")
      ReadStyle(object);
    else if (name == u"txBody")
      object.TextBody = ReadTxBody();
    else
      SkipElement();
  });
}

void TXlsxDrawingLoader::ReadCxnSp(TXlsxDrawingObject& object) {
  object.ObjectType = TObjectType::MicrosoftOfficeDrawing;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"nvCxnSpPr")
      ReadNvPr(object);
    else if (name == u"spPr")
      ReadSpPr(object);
    else if (name == u"style")
      ReadStyle(object);
    else
      SkipElement();
  });
}

void TXlsxDrawingLoader::ReadPic(TXlsxDrawingObject& object) {
  object.ObjectType = TObjectType::Picture;
  object.Macro = r_.GetAttribute(u"macro");
  object.Published = r_.GetAttributeAsBool(u"fPublished", false);
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"nvPicPr") {
      ReadNvPr(object);
    } else if (name == u"blipFill") {
      std::vector<TFillStylePtr> fills;
      // blipLink_ is a member and lives longer than one picture. It is cleared before the fill is
      // read so that a picture without a link does not take over the link of the one before.
      blipLink_.clear();
      ReadBlipFill(fills);
      // The cast gives null for a fill that is not a blip fill, and the object then has no picture
      // fill.
      if (!fills.empty()) object.BlipFill = std::dynamic_pointer_cast<IBlipFill>(fills.front());
      object.PictureLink = blipLink_;
    } else if (name == u"spPr") {
      ReadSpPr(object);
    } else if (name == u"style") {
      ReadStyle(object);
    } else {
      SkipElement();
    }
  });
}

// nvSpPr, nvPicPr, nvCxnSpPr, nvGrpSpPr, nvGraphicFramePr: the cNvPr, the picture and frame locks.
void TXlsxDrawingLoader::ReadNvPr(TXlsxDrawingObject& object) {
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"cNvPr") {
      ReadCNvPr(object);
    } else if (name == u"cNvPicPr") {
      ReadCNvPicPr(object);
    } else if (name == u"cNvGraphicFramePr") {
      ForDrawingChildren(r_, [&](const std::u16string& child) {
        // The attribute is read while the reader still stands on the locks element; the skip after
        // it consumes the child whatever its name.
        if (child == u"graphicFrameLocks")
          object.LockAspectRatio = r_.GetAttributeAsBool(u"noChangeAspect", false);
        SkipElement();
      });
    } else {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadCNvPr(TXlsxDrawingObject& object) {
  // A missing id takes the default of -1 and is refused like a negative one. After this an object
  // has the id -1 only if it had no cNvPr.
  object.ShapeId = r_.GetAttributeAsLong(u"id", -1);
  if (object.ShapeId < 0) RaiseDrawingInvalid();
  object.Name = r_.GetAttribute(u"name");
  object.AltText = r_.GetAttribute(u"descr");
  object.Hidden = r_.GetAttributeAsBool(u"hidden", false);
  object.Title = r_.GetAttribute(u"title");
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"hlinkClick" || name == u"hlinkHover") {
      // With ErrorOnInvalidHyperlink set, a link element without a relationship id stops the read;
      // otherwise it is read like the others.
      if (ErrorOnInvalidHyperlink && r_.GetRelationship(u"id").empty())
        XlsMessages::ThrowException(XlsErr{77});
      (name == u"hlinkClick" ? object.ClickLink : object.HoverLink) = ReadHyperlink();
    } else if (name == u"extLst") {
      ForDrawingChildren(r_, [&](const std::u16string& ext) {
        if (ext != u"ext") {
          SkipElement();
        } else if (r_.GetAttribute(u"uri") == kCompatExtUri) {
          ForDrawingChildren(r_, [&](const std::u16string& child) {
            if (child == u"compatExt") object.CompatShapeId = r_.GetAttribute(u"spid");
            SkipElement();
          });
        } else {
          // GetXml returns the element as text and also moves past it, so no skip follows. With
          // several such extensions each overwrites the one before.
          object.KeptExtensionXml = r_.GetXml();
        }
      });
    } else {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadCNvPicPr(TXlsxDrawingObject& object) {
  object.PreferRelativeResize = r_.GetAttributeAsBool(u"preferRelativeResize", true);
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"picLocks") {
      object.LockAspectRatio = r_.GetAttributeAsBool(u"noChangeAspect", false);
      SkipElement();
    } else if (name == u"extLst") {
      ForDrawingChildren(r_, [&](const std::u16string& ext) {
        // Unlike the extensions of cNvPr, those here are dropped unless they carry the camera
        // address.
        if (ext != u"ext" || r_.GetAttribute(u"uri") != kCameraExtUri) {
          SkipElement();
          return;
        }
        ForDrawingChildren(r_, [&](const std::u16string& child) {
          if (child == u"cameraTool") {
            // The cameraTool element itself makes the picture a camera, even if its range or shape
            // id is empty.
            object.IsCamera = true;
            object.CameraRange = r_.GetAttribute(u"cellRange");
            object.CameraShapeId = r_.GetAttribute(u"spid");
          }
          SkipElement();
        });
      });
    } else {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadGrpSp(TXlsxDrawingObject& object, std::int32_t level) {
  // Groups nest by recursion; a bound keeps a hostile file from exhausting the stack.
  if (level > kMaxShapeGroupDepth) RaiseDrawingInvalid();
  object.ObjectType = TObjectType::Group;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"nvGrpSpPr") {
      ReadNvPr(object);
    } else if (name == u"grpSpPr") {
      // Of the group's own properties just the transform is taken: its place and the coordinate
      // space its members are placed in.
      ForDrawingChildren(r_, [&](const std::u16string& child) {
        if (child == u"xfrm")
          ReadXfrm(object);
        else
          SkipElement();
      });
    } else {
      // Any other child is tried as a member. One that is not an object element leaves the new
      // member unused and is skipped; the rest are appended in document order, which is the
      // drawing order.
      auto member = std::make_unique<TXlsxDrawingObject>();
      if (ReadEG_ObjectChoices(*member, level + 1))
        object.Members.push_back(std::move(member));
      else
        SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadGraphicFrame(TXlsxDrawingObject& object) {
  // A starting value: ReadGraphicData changes it to Chart once it meets a chart element, while
  // slicers and web extensions keep it.
  object.ObjectType = TObjectType::MicrosoftOfficeDrawing;
  object.Macro = r_.GetAttribute(u"macro");
  object.Published = r_.GetAttributeAsBool(u"fPublished", false);
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"nvGraphicFramePr") {
      ReadNvPr(object);
    } else if (name == u"xfrm") {
      ReadXfrm(object);
    } else if (name == u"graphic") {
      ForDrawingChildren(r_, [&](const std::u16string& child) {
        if (child == u"graphicData")
          ReadGraphicData(object);
        else
          SkipElement();
      });
    } else {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadGraphicData(TXlsxDrawingObject& object) {
  const std::u16string uri = r_.GetAttribute(u"uri");
  const auto keep = [&](TExtensionType type) {
    auto extension = std::make_unique<TXlsxObjectExtension>();
    extension->ExtensionType = type;
    // An empty graphicData has no inner XML, so it is stepped past and kept as an empty string;
    // otherwise GetInnerXml hands over the content and consumes the element.
    extension->Xml = r_.Get_IsSimpleTag() ? (r_.NextTag(), std::u16string()) : r_.GetInnerXml();
    object.Extension = std::move(extension);
  };
  // The chart address is compared with both namespace sets, so a chart is recognised whichever of
  // the two the document uses.
  if (uri == TOpenXmlNamespaces::GetNamespaces(false).ChartNamespace ||
      uri == TOpenXmlNamespaces::GetNamespaces(true).ChartNamespace) {
    ForDrawingChildren(r_, [&](const std::u16string& child) {
      if (child != u"chart") {
        SkipElement();
        return;
      }
      // The id has to be read before the skip moves the reader off the chart element. The skip in
      // turn comes before ReadChart, which switches to another part, so that the loop goes on
      // behind the element afterwards.
      const std::u16string id = r_.GetRelationship(u"id");
      SkipElement();
      // The kind is set before the part is looked for, so a frame whose part cannot be reached is
      // still known as a chart, with Chart left null.
      object.ObjectType = TObjectType::Chart;
      // A frame whose chart part the package lacks is a chart without a chart: the drawing leaves
      // it out, and the open says so.
      if (r_.ReportUnreachablePart(id, u"its chart is left out")) return;
      if (charts_ == nullptr)
        throw ETabulonException(u"Reading the charts of drawing parts is not supported yet.");
      object.Chart = charts_->ReadChart(r_, id);
    });
  } else if (uri == MsUri(u"/office/drawing/2010/slicer")) {
    // Both slicer kinds share this address. What tells a table slicer apart is the namespace
    // required by the alternate content block around the frame.
    keep(r_.Get_AlternateContentNamespace() == MsUri(u"/office/drawing/2012/slicer")
             ? TExtensionType::TableSlicer
             : TExtensionType::Slicer);
  } else if (uri == MsUri(u"/office/drawing/2012/timeslicer")) {
    keep(TExtensionType::TimeSlicer);
  } else if (uri == MsUri(u"/office/webextensions/webextension/2010/11")) {
    ForDrawingChildren(r_, [&](const std::u16string& child) {
      if (child != u"webextensionref") {
        SkipElement();
        return;
      }
      const std::u16string id = r_.GetRelationship(u"id");
      SkipElement();
      // Without a relationship id there are no parts to keep, and the frame stays without an
      // extension.
      if (id.empty()) return;
      auto web = std::make_unique<TXlsxWebExtension>(r_.ReadAllParts(id));
      web->ExtensionType = TExtensionType::WebExtension;
      object.Extension = std::move(web);
      // Remembers the frame so that the fallback handler of ReadObjProps can give it the picture
      // that follows. The address stays valid for a group member too, since members are held by
      // pointer and moving them into the list does not move the object.
      webExtension_ = &object;
    });
  } else {
    SkipElement();
  }
}

// ---------------------------------------------------------------------------------------------
// Shape properties and style

void TXlsxDrawingLoader::ReadSpPr(TXlsxDrawingObject& object) {
  // The list is made even if no option follows, as the shadow extension below uses it without a
  // check. One that exists already is kept with its values.
  if (object.Options == nullptr) object.Options = TShapeOptionList_Create();
  const std::int32_t bw = BwModeValue(r_.GetAttribute(u"bwMode"));
  if (bw != 0) object.Options->SetLong(kBlackWhiteMode, bw, 0);
  object.BwMode = bw;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    TFillStylePtr fill;
    // ReadEG_Fill consumes the child if it is a fill and otherwise leaves it for the branches
    // below. The name can still be compared afterwards because ForDrawingChildren passes its own
    // copy. An explicit noFill sets HasFill to false, which ReadStyle takes into account.
    if (ReadEG_Fill(fill)) {
      object.Fill = fill;
      object.HasFill = name != u"noFill";
    } else if (name == u"xfrm") {
      ReadXfrm(object);
    } else if (name == u"custGeom") {
      ReadGeometry(object, false);
    } else if (name == u"prstGeom") {
      ReadGeometry(object, true);
    } else if (name == u"ln") {
      object.Line = ReadLineStyle();
    } else if (name == u"effectLst" || name == u"effectDag") {
      object.Effects = TEffectProperties::Create(r_.GetXml());
    } else if (name == u"extLst") {
      ForDrawingChildren(r_, [&](const std::u16string& ext) {
        if (ext != u"ext" || r_.GetAttribute(u"uri") != kShadowObscuredExtUri) {
          SkipElement();
          return;
        }
        ForDrawingChildren(r_, [&](const std::u16string& child) {
          if (child == u"shadowObscured")
            object.Options->SetBool(kShadowStyleBooleans, r_.GetAttributeAsBool(u"val", false), 0);
          SkipElement();
        });
      });
    } else {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadXfrm(TXlsxDrawingObject& object) {
  object.FlipH = r_.GetAttributeAsBool(u"flipH", false);
  object.FlipV = r_.GetAttributeAsBool(u"flipV", false);
  double rotation = r_.GetAttributeAsAngle(u"rot", 0);
  // A single flip turns the sense of rotation round: 30 degrees with flipH alone are held as -30,
  // while with both flips they stay 30.
  if (object.FlipH != object.FlipV) rotation = -rotation;
  object.Rotation = rotation;
  // An unrotated shape gets no rotation option, and no option list on that account.
  if (rotation != 0) {
    if (object.Options == nullptr) object.Options = TShapeOptionList_Create();
    object.Options->Set1616(kRotation, rotation, 0);
  }
  std::int64_t x = 0, y = 0, cx = 0, cy = 0, chX = 0, chY = 0, chCx = 0, chCy = 0;
  // These flags tell an absent element from one with zeros. Either half is enough to set a
  // rectangle, and the missing half counts as 0.
  bool place = false, child = false;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"off") {
      x = r_.GetAttributeAsLong(u"x", 0);
      y = r_.GetAttributeAsLong(u"y", 0);
      place = true;
    } else if (name == u"ext") {
      cx = r_.GetAttributeAsLong(u"cx", 0);
      cy = r_.GetAttributeAsLong(u"cy", 0);
      place = true;
    } else if (name == u"chOff") {
      chX = r_.GetAttributeAsLong(u"x", 0);
      chY = r_.GetAttributeAsLong(u"y", 0);
      child = true;
    } else if (name == u"chExt") {
      chCx = r_.GetAttributeAsLong(u"cx", 0);
      chCy = r_.GetAttributeAsLong(u"cy", 0);
      child = true;
    }
    SkipElement();
  });
  // Offset and size become edges: an offset of 100, 200 with an extent of 50, 30 gives left 100,
  // top 200, right 150, bottom 230.
  if (place) object.ChildAnchor = TXlsxEmuRect{x, y, x + cx, y + cy};
  if (child) object.ChildBounds = TXlsxEmuRect{chX, chY, chX + chCx, chY + chCy};
}

void TXlsxDrawingLoader::ReadGeometry(TXlsxDrawingObject& object, bool preset) {
  // A custom geometry is read from its own definition, without a preset name, and gives no adjust
  // options.
  if (!preset) {
    object.Geom = TXlsxShapeReader(r_).ReadShapeDef(std::u16string());
    return;
  }
  const std::u16string prst = r_.GetAttribute(u"prst");
  TShapeType type = TShapeType::NotPrimitive;
  // A preset name that is not in the table leaves the type at NotPrimitive; the geometry is still
  // read under that name.
  if (!TDrawingPresetGeom::TryGetShapeType(prst, type)) type = TShapeType::NotPrimitive;
  object.ShapeType = type;
  object.Geom = TXlsxShapeReader(r_).ReadShapeDef(prst);
  if (object.Options == nullptr) object.Options = TShapeOptionList_Create();
  // Adjust values also go to the OfficeArt adjust options, so a binary save keeps them.
  const TShapeGuideList& av = object.Geom->AvList();
  for (std::int32_t i = 0; i < av.Get_Count(); ++i) {
    const TShapeGuidePtr& guide = av.Get_Item(i);
    std::int32_t propertyId = 0;
    // Guides without a counterpart among the OfficeArt adjust properties stay in the geometry
    // alone.
    if (guide == nullptr || !TShapePresets::GetBiff8Adjust(guide->Name(), propertyId)) continue;
    // Just plain values can be converted; a guide with any other formula gets no option.
    const auto* value = dynamic_cast<const TShapeVal*>(guide->Fmla());
    if (value == nullptr) continue;
    std::int64_t defaultValue = 0;
    // The conversion depends on the shape type as well as the property, and it also yields the
    // default that is passed to SetLong beside the value.
    const std::int64_t converted =
        TShapePresets::ConvertAdjustToBiff8(propertyId, type, value->Value, defaultValue);
    object.Options->SetLong(propertyId, converted, defaultValue);
  }
}

void TXlsxDrawingLoader::ReadStyle(TXlsxDrawingObject& object) {
  // The line and fill references are built from object.Line and object.Fill as they are at this
  // moment, so spPr has to be read before style. The schema puts them in that order; without an
  // own line or fill, null goes into the reference.
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"lnRef") {
      const std::int32_t idx = r_.GetAttributeAsInt(u"idx", 0);
      const TDrawingColor color = GetDrawingColor();
      // 0 and 1000 both stand for no line. The flag has to say so, because FormattingType gives 0
      // for them as it does for the first line style.
      object.LineRef = TShapeLine_Create(idx != 0 && idx != 1000, object.Line, color, FormattingType(idx));
    } else if (name == u"fillRef") {
      std::int32_t idx = r_.GetAttributeAsInt(u"idx", 0);
      const bool background = idx >= 1000;
      // Indexes from 1000 select the background fills: 1002 becomes 2 with background set and is
      // stored as format 1, just as 2 is stored without it.
      if (background) idx -= 1000;
      const TDrawingColor color = GetDrawingColor();
      // idx 0 is "no fill"; written back it gives 0 again.
      const bool hasFill = idx != 0 && (object.Fill == nullptr || object.HasFill);
      object.FillRef = TShapeFill_Create(object.Fill, hasFill, idx == 0 ? 0 : idx - 1, color, background);
    } else if (name == u"effectRef") {
      // The index is read in a statement of its own. GetDrawingColor moves the reader, and C++
      // does not fix the order in which the arguments of a call are evaluated.
      const std::int32_t idx = r_.GetAttributeAsInt(u"idx", 0);
      object.EffectRef = TShapeEffects_Create(idx, GetDrawingColor());
    } else if (name == u"fontRef") {
      const std::u16string idx = r_.GetAttribute(u"idx");
      // A value other than "minor" and "major", or none, gives the scheme None, but the reference
      // and its colour are still created.
      const TFontScheme scheme = idx == u"minor"   ? TFontScheme::Minor
                                 : idx == u"major" ? TFontScheme::Major
                                                   : TFontScheme::None;
      object.FontRef = TShapeFont_Create(scheme, GetDrawingColor());
    } else {
      SkipElement();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Chart drawings, shape-XML drawings, control anchors

void TXlsxDrawingLoader::ReadChartDrawing(const std::u16string& relId, std::vector<TXlsxUserShape>& shapes) {
  // Works like ReadDrawing, with the chart drawing's namespace and root element; the shapes are
  // appended to the caller's list.
  r_.SelectFromCurrentPartAndPush(relId, r_.Namespaces().ChartDrawingNamespace);
  try {
    while (r_.NextTag()) {
      if (r_.AtEndElement()) continue;
      if (r_.RecordLocalName() == u"userShapes") {
        ReadUserShapes(shapes);
        break;
      }
      SkipElement();
    }
  } catch (...) {
    r_.PopPart();
    throw;
  }
  r_.PopPart();
}

void TXlsxDrawingLoader::ReadUserShapes(std::vector<TXlsxUserShape>& shapes) {
  r_.PushAlternateContent(TExcelFileFormat::v2013);
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name != u"relSizeAnchor" && name != u"absSizeAnchor") {
      SkipElement();
      return;
    }
    TXlsxUserShape shape;
    shape.Absolute = name == u"absSizeAnchor";
    // ReadChartAnchor writes into the object without checking for null, so it must exist first.
    // The shape joins the list once its anchor is read to the end, and an exception therefore adds
    // no half-read shape.
    shape.Object = std::make_unique<TXlsxDrawingObject>();
    ReadChartAnchor(shape);
    shapes.push_back(std::move(shape));
  });
  r_.PopAlternateContent();
}

void TXlsxDrawingLoader::ReadChartAnchor(TXlsxUserShape& shape) {
  // Chart anchors hold their coordinates as the text of x and y elements, not as attributes; one
  // that is absent leaves the value at 0.
  const auto readPoint = [&](double& x, double& y) {
    ForDrawingChildren(r_, [&](const std::u16string& child) {
      if (child == u"x")
        x = r_.ReadValueAsDouble();
      else if (child == u"y")
        y = r_.ReadValueAsDouble();
      else
        SkipElement();
    });
  };
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"from") {
      readPoint(shape.FromX, shape.FromY);
    } else if (name == u"to") {
      readPoint(shape.ToX, shape.ToY);
    } else if (name == u"ext") {
      // The extent gives the size for absolute anchors, in EMU. Relative ones give a second corner
      // in the to element instead.
      shape.Cx = r_.GetAttributeAsDouble(u"cx", 0);
      shape.Cy = r_.GetAttributeAsDouble(u"cy", 0);
      SkipElement();
    } else if (name == u"clientData") {
      ReadClientData(*shape.Object);
    } else if (!ReadEG_ObjectChoices(*shape.Object, 1)) {
      SkipElement();
    }
  });
}

void TXlsxDrawingLoader::ReadDownRevDrawing(TXlsxDrawingObject& object, IRowColSize* sheet) {
  std::vector<std::u16string> uris =
      r_.GetUrisForCurrentPartRelationship(MsUri(u"/office/2006/relationships/shapeXml"));
  // The picture relationship is looked up only if there is no shape relationship. With neither,
  // the object stays as the caller passed it.
  if (uris.empty())
    uris = r_.GetUrisForCurrentPartRelationship(MsUri(u"/office/2006/relationships/pictureXml"));
  if (uris.empty()) return;
  r_.PushPart();
  try {
    // The part is chosen by its address, not by a relationship id, and the first one found is
    // used. PushPart before it saves the current part, which PopPart restores on both ways out.
    r_.SelectMasterPartFromUri(uris.front(), r_.Namespaces().SpreadsheetDrawingNamespace);
    while (r_.NextTag()) {
      if (r_.AtEndElement()) continue;
      if (r_.RecordLocalName() == u"wsDr")
        ReadDownRevAnchor(object, sheet);
      else
        SkipElement();
    }
  } catch (...) {
    r_.PopPart();
    throw;
  }
  r_.PopPart();
}

// Fills the caller's object in place and adds nothing to a drawing. The anchor kinds are numbered
// as in ReadWsDr.
void TXlsxDrawingLoader::ReadDownRevAnchor(TXlsxDrawingObject& object, IRowColSize* sheet) {
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"absoluteAnchor")
      ReadObjProps(object, 0, sheet, false);
    else if (name == u"oneCellAnchor")
      ReadObjProps(object, 1, sheet, false);
    else if (name == u"twoCellAnchor")
      ReadObjProps(object, 2, sheet, false);
    else
      SkipElement();
  });
}

void TXlsxDrawingLoader::ReadObjectAnchor(TClientAnchor& anchor, IRowColSize* sheet) {
  // Sizing counts only together with moving: sizeWithCells without moveWithCells gives
  // NoMoveNoSize. Both attributes must be read before the reader goes on to the children.
  const bool move = r_.GetAttributeAsBool(u"moveWithCells", false);
  const bool size = r_.GetAttributeAsBool(u"sizeWithCells", false);
  const TTbnAnchorType type = move && size ? TTbnAnchorType::MoveAndSize
                              : move       ? TTbnAnchorType::MoveNoSize
                                           : TTbnAnchorType::NoMoveNoSize;
  // An empty element gives no corners, so the caller's anchor keeps its value.
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return;
  }
  TMarker from, to;
  ForDrawingChildren(r_, [&](const std::u16string& name) {
    if (name == u"from")
      from = ReadMarker();
    else if (name == u"to")
      to = ReadMarker();
    else
      SkipElement();
  });
  // Columns are 1-based after ReadMarker, so 0 or less means that a corner is missing or invalid.
  // The element is consumed by then, and the caller's anchor stays unchanged.
  if (sheet == nullptr || from.Col <= 0 || to.Col <= 0) return;
  // The corners go in with 1-based rows and columns and offsets in pixels; Dec makes the result
  // 0-based, as in ReadObjProps.
  anchor = TClientAnchor::Create(type, from.Row, EmuToPixels(static_cast<double>(from.RowOff)), from.Col,
                                 EmuToPixels(static_cast<double>(from.ColOff)), to.Row,
                                 EmuToPixels(static_cast<double>(to.RowOff)), to.Col,
                                 EmuToPixels(static_cast<double>(to.ColOff)), sheet, false)
               .Dec();
}

}  // namespace tabulon
