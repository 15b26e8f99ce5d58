// DrawingML text bodies: body properties, list style, paragraphs and runs, both directions.
#include "engine/xlsx/xlsx_text_body.h"

#include <array>
#include <random>

#include "engine/core/uri_base64_guid.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"

namespace tabulon {

namespace {

// Converts the text of a drawing shape between the object model and DrawingML, in both directions.
// Writing starts at WriteTxBody, which settles which text to use and then emits body properties,
// list style and paragraphs, each paragraph going down to its runs and their properties. Reading
// mirrors this from ReadTxBody through ReadParagraph to ReadPpr, ReadRpr and ReadHyperlink, each
// consuming the element the shared reader stands on. The two directions share these name tables,
// where an entry's position is the numeric value kept in the model ("ctr" is alignment 1), so
// reordering a table changes both reading and writing.
constexpr std::array<const char16_t*, 7> kAligns = {u"l",       u"ctr",  u"r",       u"just",
                                                    u"justLow", u"dist", u"thaiDist"};
// The model keeps a font alignment as a plain integer, not an enum, so these positions are the
// sole definition of its values in this code: 0 is "auto", 3 is "base".
constexpr std::array<const char16_t*, 5> kFontAligns = {u"auto", u"t", u"ctr", u"base", u"b"};
// Positions must match the values of TDrawingUnderlineStyle, because both directions cast between
// the two: "sng" at position 2 is read as the enum value 2 and written back from it.
constexpr std::array<const char16_t*, 18> kUnderlines = {
    u"none",          u"words",       u"sng",          u"dbl",        u"heavy",
    u"dotted",        u"dottedHeavy", u"dash",         u"dashHeavy",  u"dashLong",
    u"dashLongHeavy", u"dotDash",     u"dotDashHeavy", u"dotDotDash", u"dotDotDashHeavy",
    u"wavy",          u"wavyHeavy",   u"wavyDbl"};
constexpr std::array<const char16_t*, 3> kStrikes = {u"noStrike", u"sngStrike", u"dblStrike"};
constexpr std::array<const char16_t*, 3> kBodyCaps = {u"none", u"small", u"all"};

// Left, top, right and bottom insets in EMU (914400 to the inch), so 0.1 inch at the sides and
// 0.05 inch above and below. The order must stay that of kInsetNames in WriteBodyPr, and the
// values those ReadTxBody assumes for missing attributes.
constexpr std::int64_t kBodyDefaultInsets[4] = {91440, 45720, 91440, 45720};
// Two bits of the shape's text booleans: the first holds the setting, the second says that the
// setting counts. WriteBodyPr needs both, so 0x20002 gives spAutoFit while 0x2 alone does not.
constexpr std::uint32_t kFitShapeToText = 2, kUseFitShapeToText = 0x20000;

template <std::size_t N>
std::u16string_view BodyNameOf(const std::array<const char16_t*, N>& names, std::int32_t value) {
  // A value outside the table gives an empty name instead of reading past the array, so a caller
  // may pass any integer cast from an enum.
  return value >= 0 && value < static_cast<std::int32_t>(N) ? names[static_cast<std::size_t>(value)] : u"";
}

template <std::size_t N>
std::int32_t BodyValueOf(const std::array<const char16_t*, N>& names, std::u16string_view name) {
  // The match is exact and case-sensitive. An unknown or empty name gives -1, which the readers
  // take as "keep the default", so the result must be tested before it is cast to an enum.
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<std::int32_t>(i);
  return -1;
}

std::u16string NewGuidText() {
  // Two 64-bit draws fill the 128 bits of the identifier, then the fixed bits of a version 4
  // (random) GUID are set over them.
  std::random_device device;
  std::mt19937_64 random(device());
  TGuid g;
  const std::uint64_t a = random(), b = random();
  g.D1 = static_cast<std::uint32_t>(a);
  g.D2 = static_cast<std::uint16_t>(a >> 32);
  // The top four bits become the version number 4 and the other twelve stay random: 0xABCD turns
  // into 0x4BCD.
  g.D3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<std::uint8_t>(b >> (8 * i));
  // The top two bits become binary 10, the standard GUID variant: 0xFF turns into 0xBF. This has
  // to follow the loop, which fills the same byte.
  g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return u"{" + GuidToStringD(g) + u"}";
}

bool IsEmptyLink(const TDrawingHyperlink& link) {
  // History is not looked at, so a link that carries nothing but that flag counts as empty and
  // WriteRpr leaves it out.
  return link.Uri.empty() && link.TargetFrame.empty() && link.Tooltip.empty() && link.Action.empty() &&
         !link.HighlightClick && !link.EndSound;
}

// The vertical anchor a text-anchor value gives; -1 for none.
std::u16string_view AnchorName(std::int32_t textAnchor, std::int32_t vAlign) {
  // A positive text anchor decides alone; 0 and -1 both fall through to the cell-style vertical
  // alignment. Thus textAnchor 5 gives "b" whatever vAlign is, while textAnchor 0 with vAlign 1
  // gives "ctr".
  if (textAnchor > 0) {
    switch (textAnchor) {
      case 1:
      case 4:
        return u"ctr";
      case 2:
      case 5:
      case 7:
      case 9:
        return u"b";
      default:
        return u"t";
    }
  }
  switch (vAlign) {
    // In the numbering ReadTxBody uses, 3 and 4 stand for "just" and "dist"; here they share the
    // centered anchor with 1.
    case 1:
    case 3:
    case 4:
      return u"ctr";
    case 2:
      return u"b";
    default:
      return u"t";
  }
}

}  // namespace

// Paragraphs are rebuilt through Create instead of being changed in place, so the caller's text
// stays as it was. Only the first paragraph is compared and realigned; later ones keep their own
// alignment. A text with no paragraphs, or one already aligned as asked, comes back unchanged.
TDrawingRichString TXlsxDrawingWriter::GetTextWithHAlign(const TDrawingRichString& text,
                                                         std::int32_t alignment) {
  if (text.Get_ParagraphCount() == 0) return text;
  const TDrawingTextParagraph first = text.Paragraph(0);
  if (static_cast<std::int32_t>(first.ParagraphProperties().Alignment) == alignment) return text;
  std::vector<TDrawingTextParagraph> paragraphs;
  TDrawingParagraphProperties props = first.ParagraphProperties();
  props.Alignment = static_cast<TDrawingAlignment>(alignment);
  // The unknown XML is carried over with the runs, since WritePs may write it in their place and
  // would otherwise lose that content.
  paragraphs.push_back(TDrawingTextParagraph::Create(first.Get_Runs(), props, first.EndParagraphProperties(),
                                                     first.UnknownXml()));
  for (std::int32_t i = 1; i < text.Get_ParagraphCount(); ++i) paragraphs.push_back(text.Paragraph(i));
  return TDrawingRichString::Create(std::move(paragraphs));
}

void TXlsxDrawingWriter::WriteTxBody(const IShapeTextSource& shape, bool linked, bool allowKeptXml) {
  const bool hasObject = shape.HasTextObject();
  const TDrawingAlignment hAlign = hasObject ? shape.TextObjectHAlign() : TDrawingAlignment::Left;
  const std::int32_t vAlign = hasObject ? shape.TextObjectVAlign() : 0;
  TDrawingRichString text = shape.KeptText();
  // A linked shape takes its text from the text object even when kept text exists. With neither
  // kept text nor a text object nothing is written, so the return must stay ahead of the txBody
  // start tag.
  if (text.IsNull() || linked) {
    if (!hasObject) return;
    text = shape.TextObjectText(hAlign);
  }
  text = GetTextWithHAlign(text, static_cast<std::int32_t>(hAlign));

  w_.WriteStartElement(u"txBody", false);
  // The prefix changes after txBody is opened, so that element keeps the caller's prefix while its
  // children, which belong to the DrawingML main namespace, get "a".
  const std::u16string saved = w_.DefaultElementPrefix;
  w_.DefaultElementPrefix = u"a";
  try {
    WriteBodyPr(shape, vAlign);
    // The schema wants the list style between bodyPr and the first paragraph, so this cannot move
    // below the text.
    const std::u16string lstStyle = shape.KeptLstStyle();
    if (!lstStyle.empty()) w_.WriteRaw(lstStyle);
    if (linked)
      WriteLinkedText(text);
    else
      WritePs(text, allowKeptXml);
  } catch (...) {
    // The writer is shared with the rest of the drawing, so the prefix is put back on failure too
    // before the exception goes on.
    w_.DefaultElementPrefix = saved;
    throw;
  }
  w_.DefaultElementPrefix = saved;
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteBodyPr(const IShapeTextSource& shape, std::int32_t vAlign) {
  // Kept body properties are written back verbatim and replace the whole element: the anchor,
  // margins, wrapping and autofit of the shape are then not consulted.
  const std::u16string kept = shape.KeptBodyPr();
  if (!kept.empty()) {
    w_.WriteRaw(kept);
    return;
  }
  const std::int32_t textAnchor = shape.TextAnchor();
  w_.WriteStartElement(u"bodyPr", false);
  w_.WriteAtt(u"anchor", AnchorName(textAnchor, vAlign));
  // Text anchors 3 to 5 are the ones centered horizontally. With AnchorName, 3 gives "t", 4 gives
  // "ctr" and 5 gives "b", each with anchorCtr set; 1 gives "ctr" without it.
  w_.WriteAtt(u"anchorCtr", textAnchor >= 3 && textAnchor <= 5);
  static constexpr const char16_t* kInsetNames[4] = {u"lIns", u"tIns", u"rIns", u"bIns"};
  if (shape.OwnTextMargins()) {
    for (std::int32_t side = 0; side < 4; ++side)
      w_.WriteAtt(kInsetNames[side], shape.TextMargin(side), kBodyDefaultInsets[side]);
  } else {
    // Without own margins the text sits as close to the edges as the cell text would.
    static constexpr std::int64_t kCellInsets[4] = {18288, 22860, 0, 0};
    // No default is passed here, as these insets differ from the format's own: a bottom inset of 0
    // left out would be read back as 45720.
    for (std::int32_t side = 0; side < 4; ++side) w_.WriteAtt(kInsetNames[side], kCellInsets[side]);
  }
  w_.WriteAtt(u"wrap", std::u16string_view(shape.WrapText() == 2 ? u"none" : u"square"));
  const std::uint32_t booleans = shape.TextBooleans();
  if ((booleans & kFitShapeToText) != 0 && (booleans & kUseFitShapeToText) != 0) {
    w_.WriteStartElement(u"spAutoFit", false);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WritePs(const TDrawingRichString& text, bool allowKeptXml) {
  // A text body must hold at least one paragraph to be valid, so an empty text still gives an
  // empty p element.
  if (text.Get_ParagraphCount() == 0) {
    w_.WriteStartElement(u"p", false);
    w_.WriteEndElement();
    return;
  }
  for (std::int32_t i = 0; i < text.Get_ParagraphCount(); ++i) {
    const TDrawingTextParagraph p = text.Paragraph(i);
    w_.WriteStartElement(u"p", false);
    WritePpr(p.ParagraphProperties());
    // The kept XML stands for the runs and the end properties together, so it replaces both;
    // writing either beside it would duplicate content. The paragraph properties come from the
    // model in both cases and must precede it.
    if (allowKeptXml && !p.UnknownXml().empty()) {
      w_.WriteRaw(p.UnknownXml());
    } else {
      for (const TDrawingTextRun& run : p.Get_Runs()) WriteR(run);
      WriteRpr(u"endParaRPr", p.EndParagraphProperties());
    }
    w_.WriteEndElement();
  }
}

void TXlsxDrawingWriter::WritePpr(const TDrawingParagraphProperties& p) {
  // Values are measured against the same empty properties ReadPpr starts from. Changing those
  // defaults on one side only would alter paragraphs on a round trip.
  const TDrawingParagraphProperties e = TDrawingParagraphProperties::GetEmpty();
  w_.WriteStartElement(u"pPr");
  w_.WriteAtt(u"marL", p.MarginLeft, e.MarginLeft);
  w_.WriteAtt(u"marR", p.MarginRight, e.MarginRight);
  w_.WriteAtt(u"lvl", p.Level, e.Level);
  w_.WriteAtt(u"indent", p.Indent.Emu, e.Indent.Emu);
  // The comparison is made on the enum first, since the attribute itself is a name looked up by
  // position.
  if (p.Alignment != e.Alignment)
    w_.WriteAtt(u"algn", BodyNameOf(kAligns, static_cast<std::int32_t>(p.Alignment)));
  w_.WriteAtt(u"defTabSz", p.DefaultTabSize.Emu, e.DefaultTabSize.Emu);
  w_.WriteAtt(u"rtl", p.RightToLeft, e.RightToLeft);
  w_.WriteAtt(u"eaLnBrk", p.EastAsianLineBreak, e.EastAsianLineBreak);
  if (p.FontAlignment != e.FontAlignment) w_.WriteAtt(u"fontAlgn", BodyNameOf(kFontAligns, p.FontAlignment));
  w_.WriteAtt(u"latinLnBrk", p.LatinLineBreak, e.LatinLineBreak);
  w_.WriteAtt(u"hangingPunct", p.HangingPunctuation, e.HangingPunctuation);
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteR(const TDrawingTextRun& run) {
  // A line break is its own element and has properties but no t child, so the run's text is not
  // written. ReadParagraph turns it back into a run holding a newline.
  if (run.Get_IsBreak()) {
    w_.WriteStartElement(u"br", false);
    WriteRpr(u"rPr", run.TextProperties);
    w_.WriteEndElement();
    return;
  }
  w_.WriteStartElement(u"r", false);
  WriteRpr(u"rPr", run.TextProperties);
  w_.WriteElement(u"t", run.Text);
  w_.WriteEndElement();
}

// Serves both run properties and endParaRPr, which have the same content under different names.
// Attributes all come first because an XML start tag is closed once a child element begins.
void TXlsxDrawingWriter::WriteRpr(std::u16string_view name, const TDrawingTextProperties& props) {
  const TDrawingTextAttributes& a = props.Attributes;
  const TDrawingTextAttributes e = TDrawingTextAttributes::GetEmpty();
  w_.WriteStartElement(name);
  w_.WriteAtt(u"kumimoji", a.Kumimoji, e.Kumimoji);
  w_.WriteAtt(u"lang", std::u16string_view(a.Lang));
  w_.WriteAtt(u"altLang", std::u16string_view(a.AltLang));
  w_.WriteAtt(u"sz", a.Size, e.Size);
  w_.WriteAtt(u"b", a.Bold, e.Bold);
  w_.WriteAtt(u"i", a.Italic, e.Italic);
  if (a.Underline != e.Underline)
    w_.WriteAtt(u"u", BodyNameOf(kUnderlines, static_cast<std::int32_t>(a.Underline)));
  if (a.Strike != e.Strike) w_.WriteAtt(u"strike", BodyNameOf(kStrikes, static_cast<std::int32_t>(a.Strike)));
  w_.WriteAtt(u"kern", a.Kern, e.Kern);
  if (a.Capitalization != e.Capitalization)
    w_.WriteAtt(u"cap", BodyNameOf(kBodyCaps, static_cast<std::int32_t>(a.Capitalization)));
  w_.WriteAtt(u"spc", a.Spacing.Emu, e.Spacing.Emu);
  w_.WriteAtt(u"normalizeH", a.NormalizeHeight, e.NormalizeHeight);
  if (a.Baseline != e.Baseline) w_.WriteAttPercent(u"baseline", a.Baseline);
  w_.WriteAtt(u"noProof", a.NoProof, e.NoProof);
  w_.WriteAtt(u"dirty", a.Dirty, e.Dirty);
  w_.WriteAtt(u"err", a.SpellingError, e.SpellingError);
  w_.WriteAtt(u"smtClean", a.SmartTagClean, e.SmartTagClean);
  w_.WriteAtt(u"smtId", a.SmartTagId, e.SmartTagId);
  w_.WriteAtt(u"bmk", std::u16string_view(a.Bookmark));

  // From here on the order of the children is fixed by the schema: line, fill, effects, highlight,
  // underline line and fill, the four fonts, links, then rtl. A new child must go in at its schema
  // position, not at the end.
  WriteLn(props.Line.get());
  WriteFill(props.Fill.get(), true);
  if (props.Effects.HasValue()) w_.WriteRaw(props.Effects.Text);
  if (props.Highlight.GetHasValue()) {
    w_.WriteStartElement(u"highlight", false);
    WriteColor(props.Highlight.GetValue());
    w_.WriteEndElement();
  }
  // Underline line and fill are held as raw XML, so the element name that was read (uLnTx or uLn,
  // for example) returns unchanged.
  if (!props.Underline.LineXml.empty()) w_.WriteRaw(props.Underline.LineXml);
  if (!props.Underline.FillXml.empty()) w_.WriteRaw(props.Underline.FillXml);
  if (props.Latin.GetHasValue()) WriteTextFont(u"latin", props.Latin.GetValue());
  if (props.EastAsian.GetHasValue()) WriteTextFont(u"ea", props.EastAsian.GetValue());
  if (props.ComplexScript.GetHasValue()) WriteTextFont(u"cs", props.ComplexScript.GetValue());
  if (props.Symbol.GetHasValue()) WriteTextFont(u"sym", props.Symbol.GetValue());
  if (!IsEmptyLink(props.HyperlinkClick)) WriteDrawingHLink(u"hlinkClick", props.HyperlinkClick);
  if (!IsEmptyLink(props.HyperlinkMouseOver)) WriteDrawingHLink(u"hlinkMouseOver", props.HyperlinkMouseOver);
  if (props.Rtl) {
    w_.WriteStartElement(u"rtl", false);
    w_.WriteAtt(u"val", true);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

void TXlsxDrawingWriter::WriteDrawingHLink(std::u16string_view name, const TDrawingHyperlink& link) {
  w_.WriteStartElement(name, u"a", false);
  // The relationship number advances only for a link with a target; one that has just an action or
  // tooltip is written without an id. The counter belongs to the whole drawing writer, so the
  // relationship and the id attribute must use the same value, before anything else advances it.
  if (!link.Uri.empty()) {
    ++relationshipNumber_;
    // Mode 0 marks a target inside the current workbook and 1 a target of another kind.
    const std::int32_t mode = link.GetLinkType() == THyperLinkType::CurrentWorkbook ? 0 : 1;
    w_.CreateRelationshipToUri(link.Uri, mode, w_.Namespaces().HyperlinkRelType,
                               w_.GetRId(relationshipNumber_));
    w_.WriteRelationship(u"id", relationshipNumber_);
  }
  w_.WriteAtt(u"action", std::u16string_view(link.Action));
  w_.WriteAtt(u"tgtFrame", std::u16string_view(link.TargetFrame));
  w_.WriteAtt(u"tooltip", std::u16string_view(link.Tooltip));
  // History counts as true when the attribute is missing, as ReadHyperlink also assumes, so only
  // false needs writing.
  if (!link.History) w_.WriteAtt(u"history", false);
  if (link.HighlightClick) w_.WriteAtt(u"highlightClick", true);
  if (link.EndSound) w_.WriteAtt(u"endSnd", true);
  w_.WriteEndElement();
}

// The text becomes one paragraph holding one field of type TxLink, the type ReadParagraph accepts
// as a run. Only the first paragraph is used: its whole text is joined in a single t element with
// the formatting of its first run, so differences between runs and later paragraphs do not appear.
// Each call makes a new field id.
void TXlsxDrawingWriter::WriteLinkedText(const TDrawingRichString& text) {
  w_.WriteStartElement(u"p", false);
  w_.WriteStartElement(u"fld", false);
  w_.WriteAtt(u"id", std::u16string_view(NewGuidText()));
  w_.WriteAtt(u"type", std::u16string_view(u"TxLink"));
  if (text.Get_ParagraphCount() > 0) {
    const TDrawingTextParagraph first = text.Paragraph(0);
    if (first.Get_TextRunCount() > 0) WriteRpr(u"rPr", first.TextRun(0).TextProperties);
    WritePpr(first.ParagraphProperties());
    w_.WriteElement(u"t", first.Get_Text());
    // Closes the field first, because endParaRPr belongs to the paragraph and not to the field.
    w_.WriteEndElement();
    WriteRpr(u"endParaRPr", first.EndParagraphProperties());
  } else {
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

TTxBodyRecord TXlsxDrawingLoader::ReadTxBody() {
  TTxBodyRecord result;
  std::vector<TDrawingTextParagraph> paragraphs;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return result;
  }
  // The name of the opening tag is kept to recognize its end. Each branch of the loop must move
  // the reader past the child it handles, or the loop would meet the same element again.
  const std::u16string end = r_.RecordRawName();
  r_.NextTag();
  while (!r_.AtEndElement(end)) {
    const std::u16string name = r_.RecordLocalName();
    if (name == u"bodyPr") {
      const TDrawingCoordinate l = r_.GetAttributeAsDrawingCoord(u"lIns", TDrawingCoordinate::Create(91440));
      const TDrawingCoordinate t = r_.GetAttributeAsDrawingCoord(u"tIns", TDrawingCoordinate::Create(45720));
      const TDrawingCoordinate rr = r_.GetAttributeAsDrawingCoord(u"rIns", TDrawingCoordinate::Create(91440));
      const TDrawingCoordinate b = r_.GetAttributeAsDrawingCoord(u"bIns", TDrawingCoordinate::Create(45720));
      const std::u16string anchor = r_.GetAttribute(u"anchor");
      // A missing or unknown anchor stays 0, which AnchorName writes as "t"; "b" becomes 2 and is
      // written as "b" again.
      std::int32_t v = 0;
      if (anchor == u"ctr")
        v = 1;
      else if (anchor == u"b")
        v = 2;
      else if (anchor == u"just")
        v = 3;
      else if (anchor == u"dist")
        v = 4;
      const bool anchorCtr = r_.GetAttributeAsBool(u"anchorCtr", false);
      const bool upright = r_.GetAttributeAsBool(u"upright", false);
      // Only an explicit "none" turns wrapping off; a missing attribute means the text wraps.
      const bool wrap = r_.GetAttribute(u"wrap") != u"none";
      const std::u16string vert = r_.GetAttribute(u"vert");
      // Taking the XML moves the reader past bodyPr, so the attributes above must be read first.
      // The autofit child is then looked for by name in the text taken, as its element is no
      // longer there to visit.
      result.BodyPrXml = r_.GetXml();
      const bool autoFit = result.BodyPrXml.find(u"spAutoFit") != std::u16string::npos;
      result.BodyPr =
          std::make_unique<TBodyPr>(l.Emu, t.Emu, rr.Emu, b.Emu, v, anchorCtr, upright, vert, wrap, autoFit);
      result.VAlign = v;
      // A provisional value, 2 for centered and 1 otherwise. It holds only when the body has no
      // paragraphs; the alignment found from the text replaces it below.
      result.HAlign = anchorCtr ? 2 : 1;
    } else if (name == u"lstStyle") {
      result.LstStyle = r_.GetXml();
    } else if (name == u"p") {
      paragraphs.push_back(ReadParagraph());
    } else {
      r_.FinishTagAndIgnoreChildren();
    }
  }
  if (!paragraphs.empty()) {
    result.Text = TDrawingRichString::Create(std::move(paragraphs));
    result.HAlign = TDrawing::TextBoxHAlign(result.Text);
  }
  return result;
}

TDrawingTextParagraph TXlsxDrawingLoader::ReadParagraph() {
  TDrawingParagraphProperties props = TDrawingParagraphProperties::GetEmpty();
  TDrawingTextProperties endProps = TDrawingTextProperties::GetEmpty();
  std::vector<TDrawingTextRun> runs;
  // A self-closed paragraph has no end tag to wait for, so it is stepped over here and still
  // counts as an empty paragraph.
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return TDrawingTextParagraph::Create(runs, props, endProps);
  }
  const std::u16string end = r_.RecordRawName();
  r_.NextTag();
  while (!r_.AtEndElement(end)) {
    const std::u16string name = r_.RecordLocalName();
    if (name == u"pPr") {
      props = ReadPpr();
    } else if (name == u"r" || name == u"fld" || name == u"br") {
      const bool isBreak = name == u"br";
      // Of the fields only TxLink ones are read, as ordinary runs. Another type is skipped
      // together with its text, and the reader is already past it when the loop continues.
      if (name == u"fld" && r_.GetAttribute(u"type") != u"TxLink") {
        r_.FinishTagAndIgnoreChildren();
        continue;
      }
      TDrawingTextProperties runProps = TDrawingTextProperties::GetEmpty();
      std::u16string text;
      if (r_.Get_IsSimpleTag()) {
        r_.NextTag();
      } else {
        const std::u16string runEnd = r_.RecordRawName();
        r_.NextTag();
        while (!r_.AtEndElement(runEnd)) {
          // A self-closed t has no value to read, so the reader is just stepped past it and the
          // text is empty. In a break a t child is ignored, since its text is fixed.
          if (r_.RecordLocalName() == u"rPr")
            runProps = ReadRpr();
          else if (r_.RecordLocalName() == u"t" && !isBreak)
            text = r_.Get_IsSimpleTag() ? (r_.NextTag(), std::u16string()) : r_.ReadValueAsString();
          else
            r_.FinishTagAndIgnoreChildren();
        }
      }
      // A break is kept as a run whose text is a newline, in its place among the runs, so the
      // paragraph's order is preserved.
      runs.push_back(TDrawingTextRun::Create(isBreak ? u"\n" : text, runProps));
    } else if (name == u"endParaRPr") {
      endProps = ReadRpr();
    } else {
      r_.FinishTagAndIgnoreChildren();
    }
  }
  return TDrawingTextParagraph::Create(runs, props, endProps);
}

TDrawingParagraphProperties TXlsxDrawingLoader::ReadPpr() {
  TDrawingParagraphProperties p = TDrawingParagraphProperties::GetEmpty();
  p.MarginLeft = r_.GetAttributeAsInt(u"marL", p.MarginLeft);
  p.MarginRight = r_.GetAttributeAsInt(u"marR", p.MarginRight);
  p.Level = r_.GetAttributeAsInt(u"lvl", p.Level);
  p.Indent = r_.GetAttributeAsDrawingCoord(u"indent", p.Indent);
  // An unknown name gives -1 and leaves the default alignment, so a bad value never reaches the
  // cast.
  if (const std::int32_t v = BodyValueOf(kAligns, r_.GetAttribute(u"algn")); v >= 0)
    p.Alignment = static_cast<TDrawingAlignment>(v);
  p.DefaultTabSize = r_.GetAttributeAsDrawingCoord(u"defTabSz", p.DefaultTabSize);
  p.RightToLeft = r_.GetAttributeAsBool(u"rtl", p.RightToLeft);
  p.EastAsianLineBreak = r_.GetAttributeAsBool(u"eaLnBrk", p.EastAsianLineBreak);
  if (const std::int32_t v = BodyValueOf(kFontAligns, r_.GetAttribute(u"fontAlgn")); v >= 0)
    p.FontAlignment = v;
  p.LatinLineBreak = r_.GetAttributeAsBool(u"latinLnBrk", p.LatinLineBreak);
  p.HangingPunctuation = r_.GetAttributeAsBool(u"hangingPunct", p.HangingPunctuation);
  // Bullets and tab stops are not kept.
  r_.FinishTagAndIgnoreChildren();
  return p;
}

TDrawingHyperlink TXlsxDrawingLoader::ReadHyperlink() {
  TDrawingHyperlink link;
  // The target is held in the part's relationships and the element has only an id. Without an id,
  // Uri stays empty and the other attributes are still read.
  const std::u16string id = r_.GetRelationship(u"id");
  r_.ReportUnlistedRelationship(id, u"a hyperlink of a shape goes without its target");
  if (!id.empty()) link.Uri = r_.GetExternalLink(id);
  link.Action = r_.GetAttribute(u"action");
  link.TargetFrame = r_.GetAttribute(u"tgtFrame");
  link.Tooltip = r_.GetAttribute(u"tooltip");
  link.History = r_.GetAttributeAsBool(u"history", true);
  link.HighlightClick = r_.GetAttributeAsBool(u"highlightClick", false);
  link.EndSound = r_.GetAttributeAsBool(u"endSnd", false);
  r_.FinishTagAndIgnoreChildren();
  return link;
}

// Reads rPr and endParaRPr alike. The attributes are taken while the reader is on the start tag,
// because the child loop moves it on; they are therefore complete even when the element is
// self-closed.
TDrawingTextProperties TXlsxDrawingLoader::ReadRpr() {
  TDrawingTextProperties props = TDrawingTextProperties::GetEmpty();
  TDrawingTextAttributes& a = props.Attributes;
  a.Kumimoji = r_.GetAttributeAsBool(u"kumimoji", false);
  a.Lang = r_.GetAttribute(u"lang");
  a.AltLang = r_.GetAttribute(u"altLang");
  a.Size = r_.GetAttributeAsInt(u"sz", 0);
  a.Bold = r_.GetAttributeAsBool(u"b", false);
  a.Italic = r_.GetAttributeAsBool(u"i", false);
  if (const std::int32_t v = BodyValueOf(kUnderlines, r_.GetAttribute(u"u")); v >= 0)
    a.Underline = static_cast<TDrawingUnderlineStyle>(v);
  if (const std::int32_t v = BodyValueOf(kStrikes, r_.GetAttribute(u"strike")); v >= 0)
    a.Strike = static_cast<TDrawingTextStrike>(v);
  a.Kern = r_.GetAttributeAsInt(u"kern", 0);
  if (const std::int32_t v = BodyValueOf(kBodyCaps, r_.GetAttribute(u"cap")); v >= 0)
    a.Capitalization = static_cast<TDrawingTextCapitalization>(v);
  a.Spacing = r_.GetAttributeAsDrawingCoord(u"spc", TDrawingCoordinate::Create());
  a.NormalizeHeight = r_.GetAttributeAsBool(u"normalizeH", false);
  a.Baseline = r_.GetAttributeAsPercent(u"baseline", 0);
  a.NoProof = r_.GetAttributeAsBool(u"noProof", false);
  a.Dirty = r_.GetAttributeAsBool(u"dirty", false);
  a.SpellingError = r_.GetAttributeAsBool(u"err", false);
  a.SmartTagClean = r_.GetAttributeAsBool(u"smtClean", false);
  a.SmartTagId = r_.GetAttributeAsInt(u"smtId", 0);
  a.Bookmark = r_.GetAttribute(u"bmk");
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
    return props;
  }
  const std::u16string end = r_.RecordRawName();
  r_.NextTag();
  while (!r_.AtEndElement(end)) {
    // The name is recorded before the fill is tried, and the tests below rely on it. ReadEG_Fill
    // goes first because several element names are fills; when it returns false the reader must
    // still be on the same child.
    const std::u16string name = r_.RecordLocalName();
    TFillStylePtr fill;
    if (ReadEG_Fill(fill)) {
      props.Fill = fill;
    } else if (name == u"ln") {
      props.Line = ReadLineStyle();
    } else if (name == u"effectLst" || name == u"effectDag") {
      props.Effects = TEffectProperties::Create(r_.GetXml());
    } else if (name == u"highlight") {
      props.Highlight = GetDrawingColor();
    } else if (name == u"uLnTx" || name == u"uLn") {
      // Both spellings share one slot, as the schema allows one or the other; the raw XML keeps
      // which of them it was.
      props.Underline.LineXml = r_.GetXml();
    } else if (name == u"uFillTx" || name == u"uFill") {
      props.Underline.FillXml = r_.GetXml();
    } else if (name == u"latin") {
      props.Latin = ReadTextFont();
    } else if (name == u"ea") {
      props.EastAsian = ReadTextFont();
    } else if (name == u"cs") {
      props.ComplexScript = ReadTextFont();
    } else if (name == u"sym") {
      props.Symbol = ReadTextFont();
    } else if (name == u"hlinkClick") {
      props.HyperlinkClick = ReadHyperlink();
    } else if (name == u"hlinkMouseOver") {
      props.HyperlinkMouseOver = ReadHyperlink();
    } else if (name == u"rtl") {
      props.Rtl = r_.GetAttributeAsBool(u"val", false);
      r_.FinishTagAndIgnoreChildren();
    } else {
      r_.FinishTagAndIgnoreChildren();
    }
  }
  return props;
}

}  // namespace tabulon
