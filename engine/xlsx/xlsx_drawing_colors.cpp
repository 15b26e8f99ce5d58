// DrawingML colour elements and their transforms, both directions.
#include <array>

#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/shapes/theme.h"
#include "engine/styles/drawing_color_tables.h"
#include "engine/xlsx/xlsx_drawing.h"

namespace tabulon {

namespace {

// Slot + 1: the placeholder first.
constexpr std::array<const char16_t*, 13> kThemeColorNames = {
    u"phClr",   u"lt1",     u"dk1",     u"lt2",     u"dk2",   u"accent1", u"accent2",
    u"accent3", u"accent4", u"accent5", u"accent6", u"hlink", u"folHlink"};

// The position in this list is the number that TSystemColor values are cast to and from, so the
// order must not change. Entry 0 is empty because 0 means "no such colour" in the lookups below;
// activeBorder, for example, is 3.
constexpr std::array<const char16_t*, 31> kSysColorNames = {u"",
                                                            u"3dDkShadow",
                                                            u"3dLight",
                                                            u"activeBorder",
                                                            u"activeCaption",
                                                            u"appWorkspace",
                                                            u"background",
                                                            u"btnFace",
                                                            u"btnHighlight",
                                                            u"btnShadow",
                                                            u"btnText",
                                                            u"captionText",
                                                            u"gradientActiveCaption",
                                                            u"gradientInactiveCaption",
                                                            u"grayText",
                                                            u"highlight",
                                                            u"highlightText",
                                                            u"hotLight",
                                                            u"inactiveBorder",
                                                            u"inactiveCaption",
                                                            u"inactiveCaptionText",
                                                            u"infoBk",
                                                            u"infoText",
                                                            u"menu",
                                                            u"menuBar",
                                                            u"menuHighlight",
                                                            u"menuText",
                                                            u"scrollBar",
                                                            u"window",
                                                            u"windowFrame",
                                                            u"windowText"};

// Tells the writer and the reader how to treat a transform's val attribute: as a percentage, as an
// angle, or not at all.
enum class TTransformValue { None, Percent, Angle };

// WriteColor and ReadColorTransform both choose their attribute call through this one switch, so a
// value is read back in the unit it was written in. A type without a case of its own counts as a
// percentage, so a new type that is an angle or has no value needs a case here.
TTransformValue ValueKind(TColorTransformType type) {
  switch (type) {
    case TColorTransformType::Comp:
    case TColorTransformType::Inv:
    case TColorTransformType::Gray:
    case TColorTransformType::Gamma:
    case TColorTransformType::InvGamma:
      return TTransformValue::None;
    case TColorTransformType::Hue:
    case TColorTransformType::HueOff:
      return TTransformValue::Angle;
    default:
      return TTransformValue::Percent;
  }
}

// The long spellings of the preset names, brought to the short ones.
std::u16string ShortPresetName(std::u16string_view name) {
  // Works on a copy in two steps: at most one prefix is shortened, then the spelling of grey is
  // unified. For example, "darkSlateGrey" becomes "dkSlateGrey" and then "dkSlateGray".
  std::u16string s(name);
  struct TPrefix {
    std::u16string_view Long, Short;
  };
  for (const TPrefix& p : {TPrefix{u"dark", u"dk"}, TPrefix{u"light", u"lt"}, TPrefix{u"medium", u"med"}}) {
    // The name must be longer than the prefix, so a bare "dark" or "light" stays as it is.
    if (s.size() > p.Long.size() && s.compare(0, p.Long.size(), p.Long) == 0) {
      s = std::u16string(p.Short) + s.substr(p.Long.size());
      break;
    }
  }
  // Searching for "rey" and then checking the letter before it catches both "grey" and "Grey". In
  // "ltGrey" the match is at 3, s[2] is 'G', and s[4] turns from 'e' to 'a'. A "rey" after another
  // letter is left alone.
  for (std::size_t i = s.find(u"rey"); i != std::u16string::npos; i = s.find(u"rey", i + 1))
    if (i > 0 && (s[i - 1] == u'g' || s[i - 1] == u'G')) s[i + 1] = u'a';
  return s;
}

}  // namespace

std::u16string GetThemeColorName(std::int32_t slot) {
  // Slot -1 is valid and gives phClr at index 0; slot 11 gives folHlink at index 12. Other slots
  // give an empty string, not an error.
  if (slot < -1 || slot > 11) return {};
  return kThemeColorNames[static_cast<std::size_t>(slot + 1)];
}

std::int32_t GetThemeColorSlot(std::u16string_view name) {
  // The bg and tx names are second names for the first four slots. They are accepted on reading
  // only, since GetThemeColorName gives lt1, dk1, lt2 and dk2: a colour read as "tx1" gets slot 1
  // and is written as "dk1".
  if (name == u"bg1") return 0;
  if (name == u"tx1") return 1;
  if (name == u"bg2") return 2;
  if (name == u"tx2") return 3;
  // The scan starts after phClr, because the final return already gives its slot. An unknown name
  // therefore returns -1 too, and callers cannot tell it from the placeholder.
  for (std::size_t i = 1; i < kThemeColorNames.size(); ++i)
    if (name == kThemeColorNames[i]) return static_cast<std::int32_t>(i) - 1;
  return -1;
}

std::u16string GetSysColorName(std::int32_t value) {
  // Zero is refused along with numbers outside the list, so an empty result means that the value
  // has no name.
  if (value <= 0 || value >= static_cast<std::int32_t>(kSysColorNames.size())) return {};
  return kSysColorNames[static_cast<std::size_t>(value)];
}

std::int32_t GetSysColorValue(std::u16string_view name) {
  // Case-sensitive scan that skips the empty entry 0. The result 0 is thus left to mean "not
  // found", which GetDrawingColor tests for.
  for (std::size_t i = 1; i < kSysColorNames.size(); ++i)
    if (name == kSysColorNames[i]) return static_cast<std::int32_t>(i);
  return 0;
}

std::u16string GetPresetColorName(std::int32_t value) {
  // The table is used from index 1 up to and including kPresetColorCount, so it must hold one
  // entry more than that count.
  if (value < 1 || value > kPresetColorCount) return {};
  return kPresetColors[value].Name;
}

std::int32_t GetPresetColorValue(std::u16string_view name) {
  if (name.empty()) return 0;
  // The name is shortened before the search because the comparison is exact: "lightGrey" is looked
  // up as "ltGray".
  const std::u16string shortName = ShortPresetName(name);
  for (std::int32_t i = 1; i <= kPresetColorCount; ++i)
    if (shortName == kPresetColors[i].Name) return i;
  return 0;
}

void TXlsxDrawingWriter::WriteColor(const TDrawingColor& color) {
  // Each case opens the colour element and writes its attributes but leaves it open, so that the
  // transforms below become its children; the last call of the method closes it. An unlisted type
  // raises an error before anything is opened.
  switch (color.ColorType()) {
    case TDrawingColorType::HSL: {
      const THSLColor& hsl = color.Get_HSL();
      w_.WriteStartElement(u"hslClr", false);
      w_.WriteAttAsAngle(u"hue", hsl.Hue);
      w_.WriteAttPercent(u"sat", hsl.Sat);
      w_.WriteAttPercent(u"lum", hsl.Lum);
      break;
    }
    case TDrawingColorType::Preset:
      w_.WriteStartElement(u"prstClr", false);
      w_.WriteAtt(u"val", GetPresetColorName(static_cast<std::int32_t>(color.Get_Preset())));
      break;
    case TDrawingColorType::RGB:
      w_.WriteStartElement(u"srgbClr", false);
      // The mask keeps the low 24 bits, so a value of 0xFF336699 is written as 336699.
      w_.WriteAttHex(u"val", color.Get_RGB() & 0xFFFFFF, 6);
      break;
    case TDrawingColorType::scRGB: {
      const TScRGBColor& sc = color.Get_ScRGB();
      w_.WriteStartElement(u"scrgbClr", false);
      w_.WriteAttPercent(u"r", sc.R);
      w_.WriteAttPercent(u"g", sc.G);
      w_.WriteAttPercent(u"b", sc.B);
      break;
    }
    case TDrawingColorType::System: {
      const TSystemColor system = color.Get_System();
      w_.WriteStartElement(u"sysClr", false);
      w_.WriteAtt(u"val", GetSysColorName(static_cast<std::int32_t>(system)));
      // The colour this machine's graphics layer has, not the one read.
      const TUIColor platform = TDrawingColor::GetSystemColor(system);
      w_.WriteAttHex(u"lastClr", platform.ToArgb() & 0xFFFFFF, 6);
      break;
    }
    case TDrawingColorType::Theme:
      w_.WriteStartElement(u"schemeClr", false);
      // The enum value is used directly as the slot, with -1 written as phClr.
      w_.WriteAtt(u"val", GetThemeColorName(static_cast<std::int32_t>(color.Get_Theme())));
      break;
    default:
      XlsMessages::ThrowException(XlsErr{0});
  }
  // Transforms are written in list order, and ReadColorTransform collects them in file order. The
  // order must be kept, since DrawingML applies them one after another and another order can give
  // another colour.
  for (const TColorTransform& t : color.GetColorTransform()) {
    const std::u16string name = TColorTransformTypeName(t.TransformType);
    // An element cannot have an empty name, so a type without one stops the writing here, with the
    // colour element already open.
    if (name.empty()) TTbnMessages::ThrowException(TbnErr{0});
    w_.WriteStartElement(name, false);
    switch (ValueKind(t.TransformType)) {
      case TTransformValue::Percent:
        w_.WriteAttPercent(u"val", t.Value);
        break;
      case TTransformValue::Angle:
        w_.WriteAttAsAngle(u"val", t.Value);
        break;
      case TTransformValue::None:
        break;
    }
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteColorDef(const ITheme& theme, std::int32_t slot,
                                       std::u16string_view elementName) {
  w_.WriteStartElement(elementName, false);
  // The slot is cast unchecked, so callers must pass a valid TThemeColor number. WriteColor adds
  // the colour element inside the wrapper opened here.
  WriteColor(theme.Elements()->ColorScheme()->Item(static_cast<TThemeColor>(slot)));
  w_.WriteEndElement();
}

// The common result for a colour that is missing or cannot be read.
TDrawingColor TXlsxDrawingLoader::EmptyColor() { return TDrawingColor::FromColor(TUIColor::Empty()); }

// Expects the reader on the element around the colour, such as solidFill, gs or fgClr, not on the
// colour element itself. The whole wrapper is consumed, so callers must read its attributes first.
// With several colour children the last one wins.
TDrawingColor TXlsxDrawingLoader::GetDrawingColor() {
  TDrawingColor result = EmptyColor();
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return result;
  }
  // The raw name is taken while the reader is still on the start tag, because the loop needs it to
  // recognise the matching end.
  const std::u16string end = r_.RecordRawName();
  r_.NextTag();
  while (!r_.AtEndElement(end)) {
    const std::u16string& name = r_.RecordLocalName();
    if (name == u"scrgbClr") {
      result = TDrawingColor::FromScRgb(TScRGBColor::Create(r_.GetAttributeAsPercent(u"r", 0),
                                                            r_.GetAttributeAsPercent(u"g", 0),
                                                            r_.GetAttributeAsPercent(u"b", 0)));
    } else if (name == u"srgbClr") {
      // The default of -1 marks a missing value. The test has to include 0, because 000000 is a
      // real colour, black.
      const std::int64_t value = r_.GetAttributeAsHex(u"val", -1);
      result = value >= 0 ? TDrawingColor::FromColor(TUIColor::Create(value)) : EmptyColor();
    } else if (name == u"hslClr") {
      THSLColor hsl;
      hsl.Hue = r_.GetAttributeAsAngle(u"hue", 0);
      hsl.Sat = r_.GetAttributeAsPercent(u"sat", 0);
      hsl.Lum = r_.GetAttributeAsPercent(u"lum", 0);
      result = TDrawingColor::FromHSL(hsl);
    } else if (name == u"sysClr") {
      const std::int32_t value = GetSysColorValue(r_.GetAttribute(u"val"));
      result = value == 0 ? EmptyColor() : TDrawingColor::FromSystem(static_cast<TSystemColor>(value));
    } else if (name == u"schemeClr") {
      // A name not in the list arrives as slot -1 and so becomes the placeholder colour, unlike
      // unknown system and preset names, which give the empty colour.
      result = TDrawingColor::FromTheme(static_cast<TThemeColor>(GetThemeColorSlot(r_.GetAttribute(u"val"))));
    } else if (name == u"prstClr") {
      const std::int32_t value = GetPresetColorValue(r_.GetAttribute(u"val"));
      result = value == 0 ? EmptyColor() : TDrawingColor::FromPreset(static_cast<TPresetColor>(value));
    }
    // A child that is no colour adds its children's transforms to the current colour.
    std::vector<TColorTransform> transforms = result.GetColorTransform();
    // This call is also what moves the reader past the child, so it must run for unknown elements
    // as well or the loop would not advance. The attributes above have to be read before it.
    const std::vector<TColorTransform> more = ReadColorTransform();
    transforms.insert(transforms.end(), more.begin(), more.end());
    result = result.AddTransform(transforms);
  }
  return result;
}

// Reads the children of the element the reader is on and consumes that element. An element without
// children gives an empty list.
std::vector<TColorTransform> TXlsxDrawingLoader::ReadColorTransform() {
  std::vector<TColorTransform> out;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return out;
  }
  const std::u16string end = r_.RecordRawName();
  r_.NextTag();
  while (!r_.AtEndElement(end)) {
    const std::u16string& name = r_.RecordLocalName();
    std::int32_t kind = -1;
    // Finds the type by asking for the name of each number from 0 to 27, stopping at the first
    // match. The bound has to grow with the enum: WriteColor would write a type numbered 28, but
    // this loop would not recognise it.
    for (std::int32_t k = 0; k <= 27 && kind < 0; ++k)
      if (TColorTransformTypeName(static_cast<TColorTransformType>(k)) == name) kind = k;
    if (kind >= 0) {
      const auto type = static_cast<TColorTransformType>(kind);
      double value = 0;
      switch (ValueKind(type)) {
        case TTransformValue::Percent:
          value = r_.GetAttributeAsPercent(u"val", 0);
          break;
        case TTransformValue::Angle:
          value = r_.GetAttributeAsAngle(u"val", 0);
          break;
        // Types without a value keep 0, and a val attribute on them is ignored.
        case TTransformValue::None:
          break;
      }
      out.push_back(TColorTransform::Create(type, value));
    }
    // Runs for known and unknown transforms alike and steps to the next sibling. It must come
    // after val is read.
    r_.FinishTagAndIgnoreChildren();
  }
  return out;
}

}  // namespace tabulon
