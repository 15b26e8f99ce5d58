// DrawingML fills and lines, both directions.
#include <algorithm>
#include <array>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"

namespace tabulon {

namespace {

// The index is the TDrawingPattern number in both directions, so entries may not be moved. The
// constant after the list has to stay the index of "cross": three rows of seven take 0 to 20,
// dashVert is 21 and cross is 22.
constexpr std::array<const char16_t*, 54> kPatterns = {
    u"pct5",      u"pct10",     u"pct20",    u"pct25",      u"pct30",      u"pct40",      u"pct50",
    u"pct60",     u"pct70",     u"pct75",    u"pct80",      u"pct90",      u"horz",       u"vert",
    u"ltHorz",    u"ltVert",    u"dkHorz",   u"dkVert",     u"narHorz",    u"narVert",    u"dashHorz",
    u"dashVert",  u"cross",     u"dnDiag",   u"upDiag",     u"ltDnDiag",   u"ltUpDiag",   u"dkDnDiag",
    u"dkUpDiag",  u"wdDnDiag",  u"wdUpDiag", u"dashDnDiag", u"dashUpDiag", u"diagCross",  u"smCheck",
    u"lgCheck",   u"smGrid",    u"lgGrid",   u"dotGrid",    u"smConfetti", u"lgConfetti", u"horzBrick",
    u"diagBrick", u"solidDmnd", u"openDmnd", u"dotDmnd",    u"plaid",      u"sphere",     u"weave",
    u"divot",     u"shingle",   u"wave",     u"trellis",    u"zigZag"};
constexpr std::int32_t kCrossPattern = 22;

// In this and the following lists the index is the number of the matching enum value. Reordering
// one would change the meaning of both written and read files.
constexpr std::array<const char16_t*, 4> kFlips = {u"none", u"x", u"y", u"xy"};
constexpr std::array<const char16_t*, 3> kPaths = {u"shape", u"circle", u"rect"};
constexpr std::array<const char16_t*, 2> kPenAligns = {u"ctr", u"in"};
// Here the fallback used by WriteLn is the last entry, flat, so its index 2 must follow any change
// to the list.
constexpr std::array<const char16_t*, 3> kCaps = {u"rnd", u"sq", u"flat"};
constexpr std::array<const char16_t*, 5> kCompounds = {u"sng", u"dbl", u"thickThin", u"thinThick", u"tri"};
// Unlike the other lists these are element names, not attribute values: the join is given by which
// element is present.
constexpr std::array<const char16_t*, 3> kJoins = {u"bevel", u"miter", u"round"};
constexpr std::array<const char16_t*, 11> kDashes = {
    u"solid", u"sysDash", u"sysDot",  u"sysDashDot", u"sysDashDotDot", u"dot",
    u"dash",  u"lgDash",  u"dashDot", u"lgDashDot",  u"lgDashDotDot"};
constexpr std::array<const char16_t*, 6> kArrowTypes = {u"none",    u"triangle", u"stealth",
                                                        u"diamond", u"oval",     u"arrow"};
constexpr std::array<const char16_t*, 3> kArrowSizes = {u"sm", u"med", u"lg"};

// The name of a value, or the fallback's name outside the list.
template <std::size_t N>
const char16_t* NameOf(const std::array<const char16_t*, N>& names, std::int32_t value,
                       std::int32_t fallback) {
  // The fallback itself is not checked and must be a valid index. For example, value 7 in kCaps
  // with fallback 2 gives "flat".
  if (value < 0 || value >= static_cast<std::int32_t>(N)) value = fallback;
  return names[static_cast<std::size_t>(value)];
}

// -1 for a name not in the list.
template <std::size_t N>
std::int32_t ValueOf(const std::array<const char16_t*, N>& names, std::u16string_view name) {
  // Exact, case-sensitive match. Callers handle -1 in two ways: std::max(0, ...) turns it into the
  // first entry, while a test for v >= 0 leaves the property unset.
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<std::int32_t>(i);
  return -1;
}

// Gives the positions in kArrowSizes, but with medium for a missing or unknown name. Clamping the
// result of ValueOf to 0 would make those small instead.
std::int32_t SizeValue(std::u16string_view name) {
  if (name == u"sm") return 0;
  if (name == u"lg") return 2;
  return 1;
}

}  // namespace

void TXlsxDrawingWriter::WriteRelativeRect(std::u16string_view name, const TDrawingRelativeRect& rect) {
  w_.WriteStartElement(name, false);
  // Sides equal to 0 are left out, which loses nothing because ReadDrawingRelativeRect takes a
  // missing side as 0. Negative sides are written, and an all-zero rectangle still leaves an empty
  // element.
  if (rect.Left != 0) w_.WriteAttPercent(u"l", rect.Left);
  if (rect.Top != 0) w_.WriteAttPercent(u"t", rect.Top);
  if (rect.Right != 0) w_.WriteAttPercent(u"r", rect.Right);
  if (rect.Bottom != 0) w_.WriteAttPercent(u"b", rect.Bottom);
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteFill(const IFillStyle* fill, bool hasFill) {
  // No fill object means that no element is written, so the property stays unspecified. That
  // differs from a fill with hasFill false, which writes an explicit noFill.
  if (fill == nullptr) return;
  const TFillStyleType kind = hasFill ? fill->FillStyleType() : TFillStyleType::NoFill;
  switch (kind) {
    case TFillStyleType::NoFill:
      w_.WriteStartElement(u"noFill", false);
      break;
    case TFillStyleType::Solid:
      w_.WriteStartElement(u"solidFill", false);
      // The casts in this switch are to references, so an object whose class does not match its
      // FillStyleType throws std::bad_cast rather than giving null.
      WriteColor(dynamic_cast<const ISolidFill&>(*fill).Color());
      break;
    case TFillStyleType::Gradient:
      w_.WriteStartElement(u"gradFill", false);
      // The helper continues inside the element just opened and starts with attributes, so nothing
      // may be written between the two calls. The same holds for the blip and pattern cases; the
      // shared call at the end closes the element.
      WriteGradientFill(dynamic_cast<const IGradientFill&>(*fill));
      break;
    case TFillStyleType::Blip:
      w_.WriteStartElement(u"blipFill", false);
      WriteBlipFill(dynamic_cast<const IBlipFill&>(*fill));
      break;
    case TFillStyleType::Pattern:
      w_.WriteStartElement(u"pattFill", false);
      WritePatternFill(dynamic_cast<const IPatternFill&>(*fill));
      break;
    case TFillStyleType::Group:
      w_.WriteStartElement(u"grpFill", false);
      break;
    default:
      TTbnMessages::ThrowException(TbnErr{0});
  }
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteGradientFill(const IGradientFill& fill) {
  // Left out for None, since ReadGradFill takes a missing flip as the first entry, "none".
  if (fill.Flip() != TFlipMode::None)
    w_.WriteAtt(u"flip", std::u16string_view(NameOf(kFlips, static_cast<std::int32_t>(fill.Flip()), 0)));
  w_.WriteAtt(u"rotWithShape", fill.RotateWithShape());
  // The schema fixes the order of the children: the stop list, then lin or path, then tileRect.
  w_.WriteStartElement(u"gsLst");
  for (const TDrawingGradientStop& stop : fill.GradientStops()) {
    w_.WriteStartElement(u"gs", false);
    w_.WriteAttPercent(u"pos", stop.Position);
    WriteColor(stop.Color);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
  // The class of the definition decides the element. A null definition fails both casts, and then
  // neither lin nor path is written.
  if (const auto* lin = dynamic_cast<const TDrawingLinearGradient*>(fill.GradientDef())) {
    w_.WriteStartElement(u"lin", false);
    w_.WriteAttAsAngle(u"ang", lin->Angle);
    w_.WriteAtt(u"scaled", lin->Scaled);
    w_.WriteEndElement();
  } else if (const auto* path = dynamic_cast<const TDrawingPathGradient*>(fill.GradientDef())) {
    w_.WriteStartElement(u"path", false);
    w_.WriteAtt(u"path", std::u16string_view(NameOf(kPaths, static_cast<std::int32_t>(path->Path), 0)));
    if (path->FillToRect.GetHasValue()) WriteRelativeRect(u"fillToRect", path->FillToRect.GetValue());
    w_.WriteEndElement();
  }
  if (fill.TileRect().GetHasValue()) WriteRelativeRect(u"tileRect", fill.TileRect().GetValue());
}

void TXlsxDrawingWriter::WritePatternFill(const IPatternFill& fill) {
  // A pattern number outside the list is written as cross, the same choice ReadPattFill makes for
  // an unknown name.
  w_.WriteAtt(u"prst", std::u16string_view(
                           NameOf(kPatterns, static_cast<std::int32_t>(fill.Pattern()), kCrossPattern)));
  // The foreground has to come before the background in the schema, though the reader accepts
  // either order.
  w_.WriteStartElement(u"fgClr", false);
  WriteColor(fill.FgColor());
  w_.WriteEndElement();
  w_.WriteStartElement(u"bgClr", false);
  WriteColor(fill.BgColor());
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteLn(const ILineStyle* line) {
  if (line == nullptr) return;
  w_.WriteStartElement(u"ln");
  // Each attribute is written only if its property is set. Writing a default instead would turn an
  // unspecified property into an explicit one.
  if (line->Width().GetHasValue()) w_.WriteAtt(u"w", line->Width().GetValue());
  if (line->LineCap().GetHasValue())
    w_.WriteAtt(u"cap",
                std::u16string_view(NameOf(kCaps, static_cast<std::int32_t>(line->LineCap().GetValue()), 2)));
  if (line->CompoundLineType().GetHasValue())
    w_.WriteAtt(u"cmpd", std::u16string_view(NameOf(
                             kCompounds, static_cast<std::int32_t>(line->CompoundLineType().GetValue()), 0)));
  if (line->PenAlign().GetHasValue())
    w_.WriteAtt(u"algn", std::u16string_view(
                             NameOf(kPenAligns, static_cast<std::int32_t>(line->PenAlign().GetValue()), 0)));
  // With true passed here, noFill comes only from a fill that is itself of that type; a line with
  // no fill object writes no fill element. The children from here on follow the schema's order:
  // fill, dash, join, head, tail.
  WriteFill(line->Fill().get(), true);
  if (line->Dashing().GetHasValue()) {
    w_.WriteStartElement(u"prstDash", false);
    w_.WriteAtt(u"val", std::u16string_view(
                            NameOf(kDashes, static_cast<std::int32_t>(line->Dashing().GetValue()), 0)));
    w_.WriteEndElement();
  }
  if (line->Join().GetHasValue()) {
    const auto join = static_cast<std::int32_t>(line->Join().GetValue());
    // An unlisted join is skipped instead of replaced, as the number would otherwise index past
    // the list of element names.
    if (join >= 0 && join < static_cast<std::int32_t>(kJoins.size())) {
      w_.WriteStartElement(kJoins[static_cast<std::size_t>(join)], false);
      w_.WriteEndElement();
    }
  }
  for (const auto& [name, arrow] :
       {std::pair{u"headEnd", &line->HeadArrow()}, std::pair{u"tailEnd", &line->TailArrow()}}) {
    // Style None is treated like an unset arrow, so neither produces an element.
    if (!arrow->GetHasValue() || arrow->GetValue().Style == TArrowStyle::None) continue;
    const TLineArrow& a = arrow->GetValue();
    w_.WriteStartElement(name, false);
    w_.WriteAtt(u"type", std::u16string_view(NameOf(kArrowTypes, static_cast<std::int32_t>(a.Style), 0)));
    w_.WriteAtt(u"w", std::u16string_view(NameOf(kArrowSizes, static_cast<std::int32_t>(a.Width), 1)));
    w_.WriteAtt(u"len", std::u16string_view(NameOf(kArrowSizes, static_cast<std::int32_t>(a.Len), 1)));
    w_.WriteEndElement();
  }
  // These are the child elements ReadLineStyle did not recognise, kept as XML text and put back
  // unchanged after the known children.
  for (const std::u16string& xml : TLineStyle_FExtra(*line)) w_.WriteRaw(xml);
  w_.WriteEndElement();
}

TDrawingRelativeRect TXlsxDrawingLoader::ReadDrawingRelativeRect() {
  // All four sides must be read before the next call, which moves the reader off the element.
  const TDrawingRelativeRect rect =
      TDrawingRelativeRect::Create(r_.GetAttributeAsPercent(u"l", 0), r_.GetAttributeAsPercent(u"t", 0),
                                   r_.GetAttributeAsPercent(u"r", 0), r_.GetAttributeAsPercent(u"b", 0));
  r_.FinishTagAndIgnoreChildren();
  return rect;
}

// Returns true once a fill element has been read and consumed. On false neither the reader nor the
// fill has changed, so the caller can go on to test the same element for something else.
bool TXlsxDrawingLoader::ReadEG_Fill(TFillStylePtr& fill) {
  const std::u16string& name = r_.RecordLocalName();
  if (name == u"noFill") {
    fill = TNoFill_Create();
    r_.FinishTagAndIgnoreChildren();
  } else if (name == u"solidFill") {
    // The reader stays on solidFill for this call, because GetDrawingColor expects the wrapper and
    // consumes it.
    fill = TSolidFill_Create(GetDrawingColor());
  } else if (name == u"gradFill") {
    fill = ReadGradFill();
  } else if (name == u"blipFill") {
    std::vector<TFillStylePtr> one;
    ReadBlipFill(one);
    // ReadBlipFill delivers its result through a vector, and front() requires that it has added at
    // least one entry.
    fill = one.front();
  } else if (name == u"pattFill") {
    fill = ReadPattFill();
  } else if (name == u"grpFill") {
    fill = TGroupFill_Create();
    r_.FinishTagAndIgnoreChildren();
  } else {
    return false;
  }
  return true;
}

TFillStylePtr TXlsxDrawingLoader::ReadGradFill() {
  // An unknown or missing flip gives -1, which the clamp turns into 0, "none". Both attributes are
  // read here because the reader leaves the start tag below.
  const std::int32_t flip = std::max(0, ValueOf(kFlips, r_.GetAttribute(u"flip")));
  const bool rotate = r_.GetAttributeAsBool(u"rotWithShape", true);
  std::vector<TDrawingGradientStop> stops;
  std::unique_ptr<TDrawingGradientDef> def;
  TDrawingRelativeRectNullable tile;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
  } else {
    const std::u16string end = r_.RecordRawName();
    r_.NextTag();
    while (!r_.AtEndElement(end)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"gsLst") {
        // A stop list needs at least one stop; an extension list alone is no stop.
        if (r_.Get_IsSimpleTag()) XlsMessages::ThrowException(XlsErr{4});
        const std::u16string listEnd = r_.RecordRawName();
        r_.NextTag();
        std::size_t children = 0;
        while (!r_.AtEndElement(listEnd)) {
          if (r_.RecordLocalName() == u"gs") {
            // The position belongs to gs itself and must be read first: GetDrawingColor consumes
            // the whole gs element. Keeping it in a variable fixes that order, which two calls
            // inside one argument list would not.
            const double pos = r_.GetAttributeAsPercent(u"pos", 0);
            stops.push_back(TDrawingGradientStop::Create(GetDrawingColor(), pos));
          } else {
            r_.FinishTagAndIgnoreChildren();
          }
          ++children;
        }
        if (stops.empty()) XlsMessages::ThrowException(XlsErr{4});
        (void)children;
      } else if (name == u"lin") {
        // A later lin or path replaces an earlier one, as both set the same pointer. If neither
        // occurs, it stays null.
        def = std::make_unique<TDrawingLinearGradient>(r_.GetAttributeAsAngle(u"ang", 0),
                                                       r_.GetAttributeAsBool(u"scaled", false));
        r_.FinishTagAndIgnoreChildren();
      } else if (name == u"path") {
        // An unknown or missing path name becomes the first entry, "shape".
        const auto path = static_cast<TPathShadeType>(std::max(0, ValueOf(kPaths, r_.GetAttribute(u"path"))));
        // Stays unset unless a fillToRect child is found, so WriteGradientFill can tell a missing
        // rectangle from one with all sides 0.
        TDrawingRelativeRectNullable fillTo;
        if (r_.Get_IsSimpleTag()) {
          r_.NextTag();
        } else {
          const std::u16string pathEnd = r_.RecordRawName();
          r_.NextTag();
          while (!r_.AtEndElement(pathEnd)) {
            if (r_.RecordLocalName() == u"fillToRect")
              fillTo = ReadDrawingRelativeRect();
            else
              r_.FinishTagAndIgnoreChildren();
          }
        }
        def = std::make_unique<TDrawingPathGradient>(fillTo, path);
      } else if (name == u"tileRect") {
        tile = ReadDrawingRelativeRect();
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    }
  }
  return TGradientFill_Create(tile, rotate, static_cast<TFlipMode>(flip), stops, std::move(def));
}

TFillStylePtr TXlsxDrawingLoader::ReadPattFill() {
  std::int32_t pattern = ValueOf(kPatterns, r_.GetAttribute(u"prst"));
  if (pattern < 0) pattern = kCrossPattern;
  // Opaque black on opaque white applies when fgClr or bgClr is missing. An element that is
  // present but holds no colour replaces this default with the empty colour.
  TDrawingColor fg = TDrawingColor::FromColor(TUIColor::FromArgb(255, 0, 0, 0));
  TDrawingColor bg = TDrawingColor::FromColor(TUIColor::FromArgb(255, 255, 255, 255));
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
  } else {
    const std::u16string end = r_.RecordRawName();
    r_.NextTag();
    while (!r_.AtEndElement(end)) {
      if (r_.RecordLocalName() == u"fgClr")
        fg = GetDrawingColor();
      else if (r_.RecordLocalName() == u"bgClr")
        bg = GetDrawingColor();
      else
        r_.FinishTagAndIgnoreChildren();
    }
  }
  return TPatternFill_Create(fg, bg, static_cast<TDrawingPattern>(pattern));
}

TLineStylePtr TXlsxDrawingLoader::ReadLineStyle() {
  TInt32Nullable width;
  // The width is set only when the attribute exists; without the test, a line with no w would get
  // 9525 as if the file had said so.
  if (!r_.GetAttribute(u"w").empty()) width = r_.GetAttributeAsInt(u"w", 9525);
  TPenAlignmentNullable algn;
  TLineCapNullable cap;
  TCompoundLineTypeNullable cmpd;
  // Unknown names for algn, cap and cmpd leave the property unset, and WriteLn then omits the
  // attribute.
  if (const std::int32_t v = ValueOf(kPenAligns, r_.GetAttribute(u"algn")); v >= 0)
    algn = static_cast<TPenAlignment>(v);
  if (const std::int32_t v = ValueOf(kCaps, r_.GetAttribute(u"cap")); v >= 0) cap = static_cast<TLineCap>(v);
  if (const std::int32_t v = ValueOf(kCompounds, r_.GetAttribute(u"cmpd")); v >= 0)
    cmpd = static_cast<TCompoundLineType>(v);
  TFillStylePtr fill;
  TLineDashingNullable dashing;
  TLineJoinNullable join;
  TLineArrowNullable head, tail;
  std::vector<std::u16string> extra;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
  } else {
    const std::u16string end = r_.RecordRawName();
    r_.NextTag();
    while (!r_.AtEndElement(end)) {
      const std::u16string name = r_.RecordLocalName();
      // When this succeeds the reader is already on the next sibling while name still holds the
      // old one, so the rest of the loop body must be skipped.
      if (ReadEG_Fill(fill)) continue;
      if (name == u"prstDash") {
        // Unlike cap or algn, a prstDash element always sets the property: an unknown val becomes
        // the first entry, solid.
        dashing = static_cast<TLineDashing>(std::max(0, ValueOf(kDashes, r_.GetAttribute(u"val"))));
        r_.FinishTagAndIgnoreChildren();
      } else if (const std::int32_t j = ValueOf(kJoins, name); j >= 0) {
        join = static_cast<TLineJoin>(j);
        r_.FinishTagAndIgnoreChildren();
      } else if (name == u"headEnd" || name == u"tailEnd") {
        // Create takes the length before the width, the reverse of the order in which WriteLn
        // writes them. An unknown type becomes "none", an unknown size medium.
        const TLineArrow arrow = TLineArrow::Create(
            static_cast<TArrowStyle>(std::max(0, ValueOf(kArrowTypes, r_.GetAttribute(u"type")))),
            static_cast<TArrowLen>(SizeValue(r_.GetAttribute(u"len"))),
            static_cast<TArrowWidth>(SizeValue(r_.GetAttribute(u"w"))));
        (name == u"headEnd" ? head : tail) = arrow;
        r_.FinishTagAndIgnoreChildren();
      } else {
        // Unrecognised children are kept as text so that WriteLn can write them again, instead of
        // being dropped as the other readers here do.
        extra.push_back(r_.GetXml());
      }
    }
  }
  return TLineStyle_Create(fill, width, algn, cap, cmpd, dashing, join, head, tail, extra);
}

}  // namespace tabulon
