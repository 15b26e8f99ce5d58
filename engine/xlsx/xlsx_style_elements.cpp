/*
 * Converts colours, fonts, fills and borders between their in-memory form and their Open XML
 * elements, in both directions. Font, fill and border code all go through the one colour reader
 * and writer, and enum values become attribute text through two name tables indexed by the enum's
 * number. The loaders share one reading pattern: take the attributes while the reader is still on
 * the start tag, enter the element, then loop over its children until the end tag, skipping the
 * unknown ones. Sets of apply flags travel beside the formats, so that a partial format can record
 * which properties the file named and the writer can put out those again.
 */
#include "engine/xlsx/xlsx_style_elements.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/styles/gradients.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

// Indexed by the numeric value of TTbnPatternStyle, so the order must follow that enum. The first
// two entries are both "none", which is why the lookup by name starts at index 2.
constexpr std::array<std::u16string_view, 20> kPatternNamesStyleEl = {
    u"none",      u"none",           u"solid",           u"mediumGray",    u"darkGray",
    u"lightGray", u"darkHorizontal", u"darkVertical",    u"darkDown",      u"darkUp",
    u"darkGrid",  u"darkTrellis",    u"lightHorizontal", u"lightVertical", u"lightDown",
    u"lightUp",   u"lightGrid",      u"lightTrellis",    u"gray125",       u"gray0625"};

// Indexed by the numeric value of TTbnBorderStyle in both directions. An entry added or moved here
// without the same change in the enum would shift each style after it.
constexpr std::array<std::u16string_view, 14> kBorderStyleNamesStyleEl = {u"none",
                                                                          u"thin",
                                                                          u"medium",
                                                                          u"dashed",
                                                                          u"dotted",
                                                                          u"thick",
                                                                          u"double",
                                                                          u"hair",
                                                                          u"mediumDashed",
                                                                          u"dashDot",
                                                                          u"mediumDashDot",
                                                                          u"dashDotDot",
                                                                          u"mediumDashDotDot",
                                                                          u"slantDashDot"};

// The binary font height is a 16-bit count of twentieths of a point.
constexpr double kMaxSize20StyleEl = 0xFFFF;

// The attribute tells the compiler that control does not come back, so callers need no return
// value or else branch after a call.
[[noreturn]] void RaiseFileInvalidStyleEl() { XlsMessages::ThrowException(XlsErr{4}); }

// A double attribute of the file; text that is no number, and NaN or infinity, make the file invalid.
double FiniteDoubleStyleEl(const TOpenXmlReader& r, std::u16string_view name, double defaultValue) {
  double value = defaultValue;
  try {
    // A missing attribute gives defaultValue. A conversion error is turned into the invalid-file
    // error, so callers meet one kind of failure for malformed numbers; other exceptions pass
    // through unchanged.
    value = r.GetAttributeAsDouble(name, defaultValue);
  } catch (const rtl::EConvertError&) {
    RaiseFileInvalidStyleEl();
  }
  // Text can convert without error and still give a value that is not finite, so a successful
  // conversion is not enough.
  if (!std::isfinite(value)) RaiseFileInvalidStyleEl();
  return value;
}

// Enters the element the reader stands on: false (and moved past it) for an empty element.
bool EnterStyleEl(TOpenXmlReader& r, std::u16string& end) {
  // The name and the empty-element flag must be taken before NextTag, which moves the reader off
  // the start tag. For the same reason, callers read the attributes they need before calling this.
  end = r.RecordRawName();
  const bool simple = r.Get_IsSimpleTag();
  r.NextTag();
  // An empty element has no end tag of its own, so a caller that went on to loop until end would
  // run into the siblings that follow. Callers must therefore skip their child loop on false.
  return !simple;
}

// Pairs the name of an on/off font element with its bit in the font's style mask, so that one
// table drives both writing and reading.
struct TStyleBitStyleEl {
  std::u16string_view Name;
  std::uint16_t Bit;
};

// In the order the writer writes them.
constexpr std::array<TStyleBitStyleEl, 7> kStyleBitsStyleEl = {{{u"b", Bold},
                                                                {u"i", Italic},
                                                                {u"strike", StrikeOut},
                                                                {u"condense", Condense},
                                                                {u"extend", Extend},
                                                                {u"outline", Outline},
                                                                {u"shadow", Shadow}}};

// Writes the colour as an element of its own, since WriteColor adds nothing but attributes to
// whichever element is open.
void WriteColorElementStyleEl(TOpenXmlWriter& w, std::u16string_view name, const TExcelColor& color) {
  w.WriteStartElement(name, false);
  TXlsxColorReaderWriter::WriteColor(w, color);
  w.WriteEndElement();
}

// The colour of a child element; the reader leaves after it.
TExcelColor ReadColorElementStyleEl(TOpenXmlReader& r, TAutomaticColor automatic) {
  // The colour is held entirely in attributes, so it has to be read before the reader moves on.
  // The automatic argument is what results when the element names no usable colour.
  const TExcelColor color = TXlsxColorReaderWriter::GetColor(r, automatic);
  r.FinishTagAndIgnoreChildren();
  return color;
}

// With write false, a side without a line is left out. With write true it becomes an empty
// element, which in a partial format states that the side has no line. A side that has a line is
// written whatever the flag says.
void WriteSideStyleEl(TOpenXmlWriter& w, std::u16string_view name, const TTbnOneBorder& side, bool write) {
  if (!write && side.Style == TTbnBorderStyle::None) return;
  w.WriteStartElement(name, false);
  // Style and colour go together: the colour of a side with style None is not saved, and reading
  // it back gives the automatic colour.
  if (side.Style != TTbnBorderStyle::None) {
    w.WriteAtt(u"style", XlsxBorderStyleName(side.Style));
    WriteColorElementStyleEl(w, u"color", side.Color);
  }
  w.WriteEndElement();
}

// The side element the reader stands on.
TTbnOneBorder ReadSideStyleEl(TOpenXmlReader& r) {
  // A missing or unknown style gives None, and the colour stays automatic unless a child replaces
  // it. The style is read here because entering the element leaves its attributes behind.
  TTbnOneBorder side =
      TTbnOneBorder::Create(XlsxBorderStyleFromName(r.GetAttribute(u"style")), TExcelColor::Automatic());
  std::u16string end;
  if (!EnterStyleEl(r, end)) return side;
  while (!r.AtEndElement(end)) {
    if (r.RecordRawName() == u"color")
      side.Color = ReadColorElementStyleEl(r, TAutomaticColor::DefaultForeground);
    else
      r.FinishTagAndIgnoreChildren();
  }
  return side;
}

}  // namespace

// Values outside the table, negative ones included, give "none" and never index past its end.
std::u16string_view XlsxPatternName(TTbnPatternStyle pattern) {
  const auto p = static_cast<std::int32_t>(pattern);
  return p >= 0 && p < static_cast<std::int32_t>(kPatternNamesStyleEl.size())
             ? kPatternNamesStyleEl[static_cast<std::size_t>(p)]
             : kPatternNamesStyleEl[0];
}

// Index 2 is the first real pattern, "solid". Both "none" and an unknown name fall out of the loop
// to None, so an unexpected name does not stop the load.
TTbnPatternStyle XlsxPatternFromName(std::u16string_view name) {
  for (std::size_t i = 2; i < kPatternNamesStyleEl.size(); ++i)
    if (kPatternNamesStyleEl[i] == name) return static_cast<TTbnPatternStyle>(i);
  return TTbnPatternStyle::None;
}

// Out-of-range values fall back to the first entry, "none", as for the patterns.
std::u16string_view XlsxBorderStyleName(TTbnBorderStyle style) {
  const auto s = static_cast<std::int32_t>(style);
  return s >= 0 && s < static_cast<std::int32_t>(kBorderStyleNamesStyleEl.size())
             ? kBorderStyleNamesStyleEl[static_cast<std::size_t>(s)]
             : kBorderStyleNamesStyleEl[0];
}

// The match is exact and case-sensitive. Unlike the pattern lookup, it can start at 0, because no
// name occurs twice in this table.
TTbnBorderStyle XlsxBorderStyleFromName(std::u16string_view name) {
  for (std::size_t i = 0; i < kBorderStyleNamesStyleEl.size(); ++i)
    if (kBorderStyleNamesStyleEl[i] == name) return static_cast<TTbnBorderStyle>(i);
  return TTbnBorderStyle::None;
}

// ---------------------------------------------------------------- colours

TExcelColor TXlsxColorReaderWriter::GetColor(const TOpenXmlReader& r, TAutomaticColor automatic) {
  // The tint is checked before the kind of colour is chosen, so a malformed tint makes the file
  // invalid even on an automatic colour, which does not use it.
  const double tint = FiniteDoubleStyleEl(r, u"tint", 0);
  if (r.GetAttributeAsBool(u"auto", false)) return TExcelColor::FromAutomatic(automatic);
  const std::int32_t theme = r.GetAttributeAsInt(u"theme", -1);
  // Held in 64 bits so that -1 can mean "absent". FF0000FF is 4278190335 here, a positive number,
  // but in 32 signed bits it would be negative and look like a missing attribute.
  const std::int64_t rgb = r.GetAttributeAsHex(u"rgb", -1);
  const std::int32_t indexed = r.GetAttributeAsInt(u"indexed", -1);
  // When several attributes are present, the order is auto, theme, rgb, indexed. A theme number
  // that is not a known theme colour is passed over, so an rgb or indexed value beside it still
  // counts.
  if (theme >= 0 && TThemeColorRTTI(theme))
    return TExcelColor::FromTheme(static_cast<TThemeColor>(theme), tint);
  if (rgb >= 0) return TExcelColor::FromArgb(static_cast<std::int32_t>(rgb & 0xFFFFFFFF), tint);
  // Indexed 8 is the first palette entry; the eight fixed colours before it and the system
  // colours after the palette become automatic colours.
  if (indexed >= 0) return TExcelColor::FromIndex(indexed - 7, tint);
  return TExcelColor::FromAutomatic(automatic);
}

// Adds the colour's attributes to the element that is open, so it must be called before that
// element gets children. The tint is left out when it is 0, which is what GetColor assumes for a
// missing one.
void TXlsxColorReaderWriter::WriteColor(TOpenXmlWriter& w, const TExcelColor& color) {
  if (color.Tint() != 0) w.WriteAtt(u"tint", color.Tint());
  switch (color.ColorType()) {
    case TColorType::RGB:
      // The mask drops the top byte, leaving the red, green and blue parts.
      w.WriteAttHexColor(u"rgb", color.Get_RGB() & 0xFFFFFF, true);
      break;
    case TColorType::Theme:
      w.WriteAtt(u"theme", static_cast<std::int32_t>(color.Get_Theme()));
      break;
    case TColorType::Indexed:
      // The reverse of the shift in GetColor: palette entry 1 is written as 8 and is read back as
      // 8 - 7 = 1.
      w.WriteAtt(u"indexed", color.Get_Index() + 7);
      break;
    case TColorType::Automatic:
      w.WriteAtt(u"auto", true);
      break;
  }
}

// ---------------------------------------------------------------- fonts

void TXlsxFontReaderWriter::WriteFont(TOpenXmlWriter& w, const TTbnFont& font, bool inStylesPart,
                                      const TTbnApplyFont& apply) {
  // With no value in apply, the font is complete and properties at their defaults can be left out.
  // With a value, it is a partial font: absence means "unchanged", so a selected property that is
  // off must be written as off.
  const bool selection = apply.HasValue();
  for (const TStyleBitStyleEl& s : kStyleBitsStyleEl) {
    // A set bit is written whether or not apply selects it; apply matters for the bits that are
    // clear. With Bold clear but selected, the element carries val 0, which turns off bold
    // inherited from the underlying format.
    if ((font.Style & s.Bit) != 0) {
      w.WriteStartElement(s.Name, false);
      w.WriteEndElement();
    } else if (selection && (apply.Style & s.Bit) != 0) {
      w.WriteStartElement(s.Name, false);
      w.WriteAtt(u"val", u"0");
      w.WriteEndElement();
    }
  }

  if (!selection || apply.Underline) {
    std::u16string_view underline;
    switch (font.Underline) {
      case TTbnUnderline::Single:
        break;
      case TTbnUnderline::Double:
        underline = u"double";
        break;
      case TTbnUnderline::SingleAccounting:
        underline = u"singleAccounting";
        break;
      case TTbnUnderline::DoubleAccounting:
        underline = u"doubleAccounting";
        break;
      default:
        underline = u"none";
        break;
    }
    // A complete font without underline gets no element. In a partial font that selects the
    // underline, None is written as "none", so that it can override an underline beneath it.
    if (font.Underline != TTbnUnderline::None || selection) {
      w.WriteStartElement(u"u", false);
      w.WriteAtt(u"val", underline);
      w.WriteEndElement();
    }
  }

  // Subscript and superscript are two style bits but one element with one value, so they are kept
  // out of the bit table. If both are set, subscript wins. "baseline" is the explicit off value
  // for a partial font.
  std::u16string_view vertAlign;
  if ((font.Style & Subscript) != 0)
    vertAlign = u"subscript";
  else if ((font.Style & Superscript) != 0)
    vertAlign = u"superscript";
  else if (selection && (apply.Style & (Subscript | Superscript)) != 0)
    vertAlign = u"baseline";
  if (!vertAlign.empty()) {
    w.WriteStartElement(u"vertAlign", false);
    w.WriteAtt(u"val", vertAlign);
    w.WriteEndElement();
  }

  if (!selection || apply.Size20) {
    w.WriteStartElement(u"sz", false);
    // Dividing by 20.0 and not by an integer keeps fractions of a point: 210 gives 10.5, and 220
    // gives 11.
    w.WriteAtt(u"val", font.Size20 / 20.0);
    w.WriteEndElement();
  }
  if (!selection || apply.Color) WriteColorElementStyleEl(w, u"color", font.Color);
  if (!selection || apply.Name) {
    // The same property has a different element name in the styles part and in rich text runs.
    // ReadFont accepts both, so it needs no such flag.
    w.WriteStartElement(inStylesPart ? u"name" : u"rFont", false);
    w.WriteAtt(u"val", std::u16string_view(font.Name), false);
    w.WriteEndElement();
  }
  // Binary files may hold the pitch-and-family byte of a font description, family in the high
  // nibble; the package allows the family numbers alone.
  std::int32_t family = font.Family;
  // For example 34 (0x22) has 2 in its high nibble and is written as 2. 96 (0x60) gives 6, which
  // is above 5, so the family becomes 0 and the element is left out.
  if (family > 14) family = (family >> 4) <= 5 ? family >> 4 : 0;
  if (family != 0 && (!selection || apply.Family)) {
    w.WriteStartElement(u"family", false);
    w.WriteAtt(u"val", family);
    w.WriteEndElement();
  }
  if (font.CharSet != 0 && (!selection || apply.CharSet)) {
    w.WriteStartElement(u"charset", false);
    w.WriteAtt(u"val", static_cast<std::int32_t>(font.CharSet));
    w.WriteEndElement();
  }
  // A complete font with no scheme omits the element. A partial one that selects the scheme writes
  // "none", to detach the text from a theme font.
  if (!selection || apply.Scheme) {
    std::u16string_view scheme;
    if (font.Scheme == TFontScheme::Minor)
      scheme = u"minor";
    else if (font.Scheme == TFontScheme::Major)
      scheme = u"major";
    else if (selection)
      scheme = u"none";
    if (!scheme.empty()) {
      w.WriteStartElement(u"scheme", false);
      w.WriteAtt(u"val", scheme);
      w.WriteEndElement();
    }
  }
}

// Changes just the properties whose elements are present and leaves the rest of font as the caller
// set it, so font must hold sensible defaults beforehand. An empty element changes nothing.
void TXlsxFontReaderWriter::ReadFont(TOpenXmlReader& r, TTbnFont& font, TTbnApplyFont& apply) {
  std::u16string end;
  if (!EnterStyleEl(r, end)) return;
  // The flags are recorded only if the caller passed an apply that already has a value. Otherwise
  // apply is left as it came.
  const bool mark = apply.HasValue();
  while (!r.AtEndElement(end)) {
    const std::u16string& name = r.RecordLocalName();
    bool handled = false;
    for (const TStyleBitStyleEl& s : kStyleBitsStyleEl) {
      if (name != s.Name) continue;
      // An element without val means on, so a bare b element sets Bold, while val 0 clears it. The
      // flag is marked in both cases, because an explicit off is also a choice to keep.
      if (r.GetAttributeAsBool(u"val", true))
        font.Style |= s.Bit;
      else
        font.Style &= static_cast<std::uint16_t>(~s.Bit);
      if (mark) apply.Style |= s.Bit;
      handled = true;
    }
    if (handled) {
      // nothing more to read on the element
    } else if (name == u"u") {
      const std::u16string val = r.GetAttribute(u"val");
      // Single is the starting value because a u element without val means a single underline.
      // Unrecognised text is read as single too.
      TTbnUnderline u = TTbnUnderline::Single;
      if (val == u"none")
        u = TTbnUnderline::None;
      else if (val == u"double")
        u = TTbnUnderline::Double;
      else if (val == u"singleAccounting")
        u = TTbnUnderline::SingleAccounting;
      else if (val == u"doubleAccounting")
        u = TTbnUnderline::DoubleAccounting;
      font.Underline = u;
      if (mark) apply.Underline = true;
    } else if (name == u"vertAlign") {
      const std::u16string val = r.GetAttribute(u"val");
      // Both bits are cleared first so that they cannot end up set together. "baseline" then needs
      // no branch of its own: it leaves both clear, and the marked flags below let WriteFont write
      // it again.
      font.Style &= static_cast<std::uint16_t>(~(Subscript | Superscript));
      if (val == u"subscript")
        font.Style |= Subscript;
      else if (val == u"superscript")
        font.Style |= Superscript;
      if (mark) apply.Style |= Subscript | Superscript;
    } else if (name == u"sz") {
      // Trusting the file here would put NaN or a wrapped height into the font list.
      const double size20 = TbnMath::Round(FiniteDoubleStyleEl(r, u"val", 0) * 20.0);
      // The range is tested after scaling, since a finite value can still overflow when
      // multiplied: 1e308 times 20 is infinity. The test also has to come before the cast, as
      // converting an out-of-range double to an integer is undefined. The largest height accepted
      // is 65535 / 20 = 3276.75 points.
      if (!(size20 >= 0 && size20 <= kMaxSize20StyleEl)) RaiseFileInvalidStyleEl();
      font.Size20 = static_cast<std::int32_t>(size20);
      if (mark) apply.Size20 = true;
    } else if (name == u"color") {
      // GetColor is called directly because the end of the loop finishes this element.
      // ReadColorElementStyleEl would already leave it, and the second finish would swallow the
      // next sibling.
      font.Color = TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::Font);
      if (mark) apply.Color = true;
    } else if (name == u"name" || name == u"rFont") {
      font.Name = r.GetAttribute(u"val");
      if (mark) apply.Name = true;
    } else if (name == u"family") {
      font.Family = static_cast<std::uint8_t>(r.GetAttributeAsInt(u"val", 0));
      if (mark) apply.Family = true;
    } else if (name == u"charset") {
      font.CharSet = static_cast<std::uint8_t>(r.GetAttributeAsInt(u"val", 0));
      if (mark) apply.CharSet = true;
    } else if (name == u"scheme") {
      const std::u16string val = r.GetAttribute(u"val");
      font.Scheme = val == u"minor"   ? TFontScheme::Minor
                    : val == u"major" ? TFontScheme::Major
                                      : TFontScheme::None;
      if (mark) apply.Scheme = true;
    }
    // Shared by all branches, unknown elements included, so no branch above may move the reader
    // itself.
    r.FinishTagAndIgnoreChildren();
  }
}

// ---------------------------------------------------------------- fills

void TXlsxFillReaderWriter::SaveToXml(TOpenXmlWriter& w, const TTbnFillPattern& fill, bool differential,
                                      const TCondFmtApplyFill& apply) {
  if (fill.Pattern == TTbnPatternStyle::Gradient) {
    const std::shared_ptr<IExcelGradient> gradient = fill.Get_Gradient();
    // Returns before the element is started, so a gradient pattern without its gradient object
    // leaves no half-written fill.
    if (!gradient) return;
    w.WriteStartElement(u"gradientFill", false);
    if (gradient->Get_GradientType() == TGradientType::Rectangular) {
      // The cast is to a reference, so a gradient whose reported type does not match its class
      // throws std::bad_cast here and is not written with wrong values.
      const auto& rect = dynamic_cast<const IExcelRectangularGradient&>(*gradient);
      w.WriteAtt(u"type", u"path");
      w.WriteAtt(u"top", rect.Get_Top());
      w.WriteAtt(u"left", rect.Get_Left());
      w.WriteAtt(u"bottom", rect.Get_Bottom());
      w.WriteAtt(u"right", rect.Get_Right());
    } else {
      const auto& linear = dynamic_cast<const IExcelLinearGradient&>(*gradient);
      // A differential format leaves the type out; LoadFromXml takes a missing type as linear, so
      // the gradient still reads back the same.
      if (!differential) w.WriteAtt(u"type", u"linear");
      w.WriteAtt(u"degree", linear.Get_RotationAngle());
    }
    if (const TGradientStops& stops = gradient->Get_Stops()) {
      for (const TGradientStop& stop : *stops) {
        w.WriteStartElement(u"stop", false);
        w.WriteAtt(u"position", stop.Position);
        WriteColorElementStyleEl(w, u"color", stop.Color);
        w.WriteEndElement();
      }
    }
    w.WriteEndElement();
    return;
  }

  w.WriteStartElement(u"patternFill");
  // This flag is tested for complete fills as well, so the caller must pass apply.Pattern set if
  // the pattern name is to be saved.
  if (apply.Pattern) w.WriteAtt(u"patternType", XlsxPatternName(fill.Pattern));
  const auto writeColor = [&](std::u16string_view name, const TExcelColor& color, bool selected) {
    // In a differential fill the apply flag alone decides. In a complete one the flags are
    // ignored, and a colour is skipped when it is automatic with the None kind, as there is
    // nothing to state.
    const bool write = differential
                           ? selected
                           : !(color.IsAutomatic() && color.Get_AutomaticFillType() == TAutomaticColor::None);
    if (write) WriteColorElementStyleEl(w, name, color);
  };
  writeColor(u"fgColor", fill.FgColor, apply.FgColor);
  writeColor(u"bgColor", fill.BgColor, apply.BgColor);
  w.WriteEndElement();
}

void TXlsxFillReaderWriter::LoadFromXml(TOpenXmlReader& r, bool differential, TCondFmtApplyFill& apply,
                                        TTbnFillPattern& fill) {
  // Both results are reset before anything is read, so an empty fill element yields the defaults
  // and nothing of the caller's earlier values survives.
  apply = TCondFmtApplyFill::Create(false);
  fill = TTbnFillPattern::Create();
  std::u16string end;
  if (!EnterStyleEl(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string& name = r.RecordLocalName();
    std::u16string inner;
    if (name == u"patternFill") {
      // A differential fill that names no pattern is taken as solid. apply.Pattern stays unset in
      // that case, so saving it again omits the pattern type as the file did.
      if (differential) fill.Pattern = TTbnPatternStyle::Solid;
      if (r.HasAttribute(u"patternType")) {
        fill.Pattern = XlsxPatternFromName(r.GetAttribute(u"patternType"));
        apply.Pattern = true;
      }
      // The reader is already past an empty patternFill, so the outer loop can go straight on to
      // the next child.
      if (!EnterStyleEl(r, inner)) continue;
      while (!r.AtEndElement(inner)) {
        const std::u16string& child = r.RecordLocalName();
        if (child == u"fgColor") {
          // The automatic colour depends on the pattern, which is why patternType must be settled
          // before the children are read.
          fill.FgColor = ReadColorElementStyleEl(r, TXFRecord::GetDefaultFgAutoColor(fill.Pattern));
          apply.FgColor = true;
        } else if (child == u"bgColor") {
          fill.BgColor = ReadColorElementStyleEl(r, TXFRecord::GetDefaultBgAutoColor(fill.Pattern));
          apply.BgColor = true;
        } else {
          r.FinishTagAndIgnoreChildren();
        }
      }
    } else if (name == u"gradientFill") {
      // The typed pointers give access to the setters of each kind, while gradient shares
      // ownership of whichever object was created and receives the stops common to both.
      std::shared_ptr<IExcelGradient> gradient;
      std::shared_ptr<IExcelRectangularGradient> rect;
      std::shared_ptr<IExcelLinearGradient> linear;
      // Any type other than "path", a missing one included, is read as linear. The attributes of
      // either kind are read here, before the element is entered for its stops.
      if (r.GetAttribute(u"type") == u"path") {
        rect = TExcelRectangularGradient_Create();
        rect->Set_Top(r.GetAttributeAsDouble(u"top", 0));
        rect->Set_Left(r.GetAttributeAsDouble(u"left", 0));
        rect->Set_Bottom(r.GetAttributeAsDouble(u"bottom", 0));
        rect->Set_Right(r.GetAttributeAsDouble(u"right", 0));
        gradient = rect;
      } else {
        linear = TExcelLinearGradient_Create();
        linear->Set_RotationAngle(FiniteDoubleStyleEl(r, u"degree", 0));
        gradient = linear;
      }
      auto stops = std::make_shared<std::vector<TGradientStop>>();
      if (EnterStyleEl(r, inner)) {
        while (!r.AtEndElement(inner)) {
          if (r.RecordLocalName() != u"stop") {
            r.FinishTagAndIgnoreChildren();
            continue;
          }
          // The position comes from the stop's own attribute and the colour from its child. A stop
          // without a colour child keeps the default-constructed colour and is still added, so
          // stops stay in document order.
          TGradientStop stop = TGradientStop::Create(r.GetAttributeAsDouble(u"position", 0), TExcelColor());
          std::u16string stopEnd;
          if (EnterStyleEl(r, stopEnd)) {
            while (!r.AtEndElement(stopEnd)) {
              if (r.RecordLocalName() == u"color")
                stop.Color = ReadColorElementStyleEl(r, TAutomaticColor::None);
              else
                r.FinishTagAndIgnoreChildren();
            }
          }
          stops->push_back(stop);
        }
      }
      // The list is set even when it is empty, so a loaded gradient has a list and not a null
      // pointer.
      gradient->Set_Stops(stops);
      fill.Set_Gradient(gradient);
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
}

// ---------------------------------------------------------------- borders

void TXlsxBorderReaderWriter::SaveToXml(TOpenXmlWriter& w, const TTbnBorders& borders,
                                        const TTbnApplyBorders& apply, bool differential,
                                        const TTbnOutsideBorders* innerSides) {
  // One enum value stands for two independent attributes: Both sets down and up, and DiagDown sets
  // down alone. The line style of the diagonal is separate and is written below as a side.
  const TTbnDiagonalBorder kind = borders.DiagonalStyle;
  const bool down = kind == TTbnDiagonalBorder::DiagDown || kind == TTbnDiagonalBorder::Both;
  const bool up = kind == TTbnDiagonalBorder::DiagUp || kind == TTbnDiagonalBorder::Both;
  // The caller must have opened the border element and written no children yet, because these
  // attributes belong to its start tag. The caller also closes the element.
  w.WriteAtt(u"diagonalDown", down, false, apply.DiagonalStyle);
  w.WriteAtt(u"diagonalUp", up, false, apply.DiagonalStyle);
  // In a complete format each of these sides is written, as an empty element if it has no line. In
  // a differential one, a side without a line appears only if its flag is set.
  WriteSideStyleEl(w, u"left", borders.Left, !differential || apply.Left);
  WriteSideStyleEl(w, u"right", borders.Right, !differential || apply.Right);
  WriteSideStyleEl(w, u"top", borders.Top, !differential || apply.Top);
  WriteSideStyleEl(w, u"bottom", borders.Bottom, !differential || apply.Bottom);
  WriteSideStyleEl(w, u"diagonal", borders.Diagonal, !differential || apply.Diagonal);
  // The inner sides apply to a range of cells and not to a single one. They carry their own flags
  // in innerSides, and a null pointer leaves them out.
  if (innerSides != nullptr) {
    WriteSideStyleEl(w, u"vertical", innerSides->Vertical, !differential || innerSides->HasVertical);
    WriteSideStyleEl(w, u"horizontal", innerSides->Horizontal, !differential || innerSides->HasHorizontal);
  }
}

void TXlsxBorderReaderWriter::LoadFromXml(TOpenXmlReader& r, TTbnBorders& borders, TTbnApplyBorders& apply,
                                          TTbnOutsideBorders* innerSides) {
  // Being on another element is a fault of the calling code and not of the file, hence the
  // internal error and not the invalid-file one.
  if (r.RecordLocalName() != u"border") TTbnMessages::ThrowException(TbnErr{0});
  borders = TTbnBorders::Create();
  const bool mark = apply.HasValue();
  // The two flags are merged step by step: up alone gives DiagUp, down alone gives DiagDown, and
  // down found after DiagUp gives Both.
  if (r.GetAttributeAsBool(u"diagonalUp", false)) borders.DiagonalStyle = TTbnDiagonalBorder::DiagUp;
  if (r.GetAttributeAsBool(u"diagonalDown", false))
    borders.DiagonalStyle = borders.DiagonalStyle == TTbnDiagonalBorder::DiagUp
                                ? TTbnDiagonalBorder::Both
                                : TTbnDiagonalBorder::DiagDown;
  // Presence is what counts, not the value: diagonalUp="0" is an explicit choice of no diagonal
  // and marks the flag too.
  if (mark && (r.HasAttribute(u"diagonalUp") || r.HasAttribute(u"diagonalDown"))) apply.DiagonalStyle = true;

  std::u16string end;
  if (!EnterStyleEl(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string name = r.RecordLocalName();
    // Each known name selects a target side and its flag, so that reading and marking are written
    // once below. If side stays null, the element is unknown, or is an inner side the caller did
    // not ask for, and is skipped.
    TTbnOneBorder* side = nullptr;
    bool* flag = nullptr;
    bool inner = false;
    if (name == u"left") {
      side = &borders.Left;
      flag = &apply.Left;
    } else if (name == u"right") {
      side = &borders.Right;
      flag = &apply.Right;
    } else if (name == u"top") {
      side = &borders.Top;
      flag = &apply.Top;
    } else if (name == u"bottom") {
      side = &borders.Bottom;
      flag = &apply.Bottom;
    } else if (name == u"diagonal") {
      side = &borders.Diagonal;
      flag = &apply.Diagonal;
    } else if (innerSides != nullptr && name == u"vertical") {
      side = &innerSides->Vertical;
      flag = &innerSides->HasVertical;
      inner = true;
    } else if (innerSides != nullptr && name == u"horizontal") {
      side = &innerSides->Horizontal;
      flag = &innerSides->HasHorizontal;
      inner = true;
    }
    if (side == nullptr) {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    *side = ReadSideStyleEl(r);
    // The inner sides are marked even when apply has no value, because their flags live in
    // innerSides. That object is not reset here as borders is, so the caller must pass it with its
    // flags already cleared.
    if (mark || inner) *flag = true;
  }
}

}  // namespace tabulon
