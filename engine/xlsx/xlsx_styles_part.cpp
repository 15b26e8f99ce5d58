/*
 * Writes the styles part of an xlsx package from the workbook's formatting lists and reads it back
 * into them. Both directions walk the children of styleSheet, and elements refer to one another by
 * position: XFs to fonts, fills, borders and style XFs, cell styles to style XFs, table style
 * elements to DXFs. The writer corrects or leaves out indexes a package cannot hold, while the
 * reader takes the lists as they come and corrects the new entries' indexes at the end. Elements
 * the reader does not know are kept as XML and written out again. The DXF and table style readers
 * also serve the built-in table styles, which are read without a workbook.
 */
#include "engine/xlsx/xlsx_styles_part.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/xf_records.h"
#include "engine/tables/builtin_table_styles.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr char16_t kStylesContentTypeStylesPart[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr char16_t kWorkbookUriStylesPart[] = u"/xl/workbook.xml";
// Number-format ids are kept in a table indexed by id; a file's id beyond what any writer uses
// would make that table enormous.
constexpr std::int32_t kMaxNumFmtIdStylesPart = 0xFFFF;

[[noreturn]] void RaiseFileInvalidStylesPart() { XlsMessages::ThrowException(XlsErr{4}); }

// Steps into the current element and returns whether it can have children. The raw name and the
// simple-tag flag belong to the current tag, so both are taken before NextTag moves on, and
// callers must read the element's attributes before calling. For a tag such as <fonts/> the reader
// already stands on whatever follows and no end tag will come, so on false the caller must not
// loop to the end name.
bool EnterStylesPart(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  const bool simple = r.Get_IsSimpleTag();
  r.NextTag();
  return !simple;
}

// Keeps the current element with its content as XML to be written back later. The calling loops do
// nothing else to advance, so they count on GetXml to leave the reader after the element. The
// storage is passed as a reference to the pointer because it may still be null, as it is for an XF
// without extensions.
void KeepStylesPart(std::unique_ptr<TFutureStorage>& storage, TOpenXmlReader& r) {
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
}

// Restores the writer's element prefix when the scope ends.
class TPrefixScopeStylesPart {
 public:
  // The old prefix is moved out in the initialiser list, before the body assigns the new one; the
  // other way round the caller's prefix would be lost. The scope holds a reference, so the writer
  // must outlive it.
  TPrefixScopeStylesPart(TOpenXmlWriter& w, std::u16string prefix)
      : w_(w), saved_(std::move(w.DefaultElementPrefix)) {
    w_.DefaultElementPrefix = std::move(prefix);
  }
  // Runs on an exception too, so a failed write does not leave the writer with the wrong prefix.
  // Copying is disabled because two scopes with one saved prefix would both restore it.
  ~TPrefixScopeStylesPart() { w_.DefaultElementPrefix = std::move(saved_); }
  TPrefixScopeStylesPart(const TPrefixScopeStylesPart&) = delete;
  TPrefixScopeStylesPart& operator=(const TPrefixScopeStylesPart&) = delete;

 private:
  TOpenXmlWriter& w_;
  std::u16string saved_;
};

std::u16string_view HAlignNameStylesPart(THTbnAlignment h) {
  switch (h) {
    case THTbnAlignment::Left:
      return u"left";
    case THTbnAlignment::Center:
      return u"center";
    case THTbnAlignment::Right:
      return u"right";
    case THTbnAlignment::Fill:
      return u"fill";
    case THTbnAlignment::Justify:
      return u"justify";
    case THTbnAlignment::CenterContinuous:
      return u"centerContinuous";
    case THTbnAlignment::Distributed:
      return u"distributed";
    default:
      return u"general";
  }
}

// Looks the name up through the writer's own switch for the enum values 1 to 7, so the two
// directions share one list of names. A name that matches none of them gives General. An alignment
// with a value above 7 would be written but not found here, so the bound has to grow with the
// enum.
THTbnAlignment HAlignFromNameStylesPart(std::u16string_view name) {
  for (std::int32_t i = 1; i <= 7; ++i)
    if (HAlignNameStylesPart(static_cast<THTbnAlignment>(i)) == name) return static_cast<THTbnAlignment>(i);
  return THTbnAlignment::General;
}

std::u16string_view VAlignNameStylesPart(TVTbnAlignment v) {
  switch (v) {
    case TVTbnAlignment::Top:
      return u"top";
    case TVTbnAlignment::Center:
      return u"center";
    case TVTbnAlignment::Justify:
      return u"justify";
    case TVTbnAlignment::Distributed:
      return u"distributed";
    // Bottom is the default of the format, so values without a name of their own are written as
    // it, and VAlignFromNameStylesPart answers it for unknown names.
    default:
      return u"bottom";
  }
}

TVTbnAlignment VAlignFromNameStylesPart(std::u16string_view name) {
  if (name == u"top") return TVTbnAlignment::Top;
  if (name == u"center") return TVTbnAlignment::Center;
  if (name == u"justify") return TVTbnAlignment::Justify;
  if (name == u"distributed") return TVTbnAlignment::Distributed;
  return TVTbnAlignment::Bottom;
}

}  // namespace

// ---------------------------------------------------------------- writer

std::int32_t TXlsxStylesPartWriter::FixFont4(std::int32_t fontIndex, std::int32_t fontCount) {
  // Font numbers in the model skip 4, as in the binary format, while the file counts positions
  // without a gap. Numbers 0 to 3 stay, 5 becomes 4 and 6 becomes 5; ReadXF makes the opposite
  // shift. With five fonts, number 5 gives the last position, 4, while number 6 gives 5, which is
  // past the end and falls back to font 0.
  const std::int32_t position = fontIndex >= 4 ? fontIndex - 1 : fontIndex;
  return position >= fontCount || position < 0 ? 0 : position;
}

void TXlsxStylesPartWriter::WriteStyles(std::int32_t sheetCount) {
  w_.CreatePart(TOpenXmlNamespaces::StylesUri, kStylesContentTypeStylesPart);
  // The relationship gets the number two past the sheet count, so a workbook with three sheets
  // passes 5. The part has to be created first, since the relationship is made for it.
  w_.CreateRelationshipFromUri(kWorkbookUriStylesPart, w_.Namespaces().StylesRelType,
                               rtl::CheckedAdd(sheetCount, 2));
  w_.WriteStartDocument(u"styleSheet", false);
  WriteActualStyles();
  w_.WriteEndDocument();
}

// The order of the calls is the order in which the styleSheet schema requires its children, with
// the extensions last. A new list has to go in at its schema place, not at the end.
void TXlsxStylesPartWriter::WriteActualStyles() {
  WriteNumFmts();
  WriteFonts();
  WriteFills();
  WriteBorders();
  WriteXFS(true);
  WriteXFS(false);
  WriteCellStyles();
  WriteDxfs();
  WriteTableStyles();
  WriteColors();
  w_.WriteFutureStorage(lists_.StylesFutureStorage.get());
}

void TXlsxStylesPartWriter::WriteNumFmts() {
  const TFormatRecordList& formats = lists_.Globals.Get_Formats();
  // A binary file may hold a built-in number with no text of its own: the built-in format stands,
  // and a numFmt needs its code. A custom number without text is shown as General.
  const auto written = [](const TFormatRecord* f) {
    // The list is indexed by format id, so it has null entries where an id is not in use. An empty
    // text passes only for a custom id, which is then written with the code General.
    return f != nullptr && (!f->FormatString.empty() || f->FormatId >= kFirstCustomFormatId);
  };
  // The count attribute goes out before the children, so a first pass counts with the same test
  // the second pass writes by. If no format qualifies, the element is left out.
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < formats.Get_Count(); ++i)
    if (written(formats.Get_Item(i))) ++count;
  if (count == 0) return;
  w_.WriteStartElement(u"numFmts", false);
  w_.WriteAtt(u"count", count);
  for (std::int32_t i = 0; i < formats.Get_Count(); ++i) {
    const TFormatRecord* f = formats.Get_Item(i);
    if (!written(f)) continue;
    w_.WriteStartElement(u"numFmt", false);
    w_.WriteAtt(u"numFmtId", f->FormatId);
    w_.WriteAtt(u"formatCode", f->FormatString.empty() ? std::u16string_view(u"General")
                                                       : std::u16string_view(f->FormatString));
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

// Writes every font in list order, equal ones included, because a fontId is a position in this
// element. The list has no entry for the missing number 4, so only the ids in the XFs need the
// shift that FixFont4 makes.
void TXlsxStylesPartWriter::WriteFonts() {
  const TFontRecordList& fonts = lists_.Globals.Get_Fonts();
  if (fonts.Get_Count() == 0) return;
  w_.WriteStartElement(u"fonts", false);
  w_.WriteAtt(u"count", fonts.Get_Count());
  for (std::int32_t i = 0; i < fonts.Get_Count(); ++i) {
    w_.WriteStartElement(u"font", false);
    TXlsxFontReaderWriter::WriteFont(w_, fonts.Get_Item(i)->TbnFont(), true, TTbnApplyFont::Null());
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteFills() {
  const TPatternList& fills = lists_.Globals.Get_Patterns();
  if (fills.Get_Count() == 0) return;
  w_.WriteStartElement(u"fills", false);
  w_.WriteAtt(u"count", fills.Get_Count());
  for (std::int32_t i = 0; i < fills.Get_Count(); ++i) {
    w_.WriteStartElement(u"fill", false);
    // In ordinary mode the whole fill is written, not a selection of its parts. No fill may be
    // skipped or merged here, as each fillId is a position in the list.
    TXlsxFillReaderWriter::SaveToXml(w_, fills.Item(i), false, TCondFmtApplyFill::Create(true));
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteBorders() {
  const TBorderList& borders = lists_.Globals.Get_Borders();
  if (borders.Get_Count() == 0) return;
  w_.WriteStartElement(u"borders", false);
  w_.WriteAtt(u"count", borders.Get_Count());
  for (std::int32_t i = 0; i < borders.Get_Count(); ++i) {
    w_.WriteStartElement(u"border", false);
    TXlsxBorderReaderWriter::SaveToXml(w_, borders.Item(i), TTbnApplyBorders::Create(false), false, nullptr);
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

// Style XFs and cell XFs share this code. All records are written in order without a filter,
// because the xfId of a cell XF or cell style, and the style index of a cell, are positions in
// these elements.
void TXlsxStylesPartWriter::WriteXFS(bool isStyle) {
  const TXFRecordList& list = isStyle ? lists_.Globals.Get_StyleXFs() : lists_.Globals.Get_CellXFs();
  if (list.Get_Count() == 0) return;
  w_.WriteStartElement(isStyle ? u"cellStyleXfs" : u"cellXfs", false);
  w_.WriteAtt(u"count", list.Get_Count());
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) WriteXF(*list.Get_Item(i), isStyle);
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteXF(const TXFRecord& xf, bool isStyle) {
  w_.WriteStartElement(u"xf", false);
  const TLinkedStyle& l = xf.LinkedStyle;
  const auto linked = [&](std::u16string_view name, bool flag) {
    // A cell XF says what it applies over its style; a style XF what it includes.
    if (isStyle)
      w_.WriteAtt(name, flag, true);
    else
      w_.WriteAtt(name, !flag, false);
  };
  // The third argument in the helper above is the value ReadXF assumes when the attribute is
  // missing: true for a style XF, false for a cell XF. A cell XF with LinkedFont false gets
  // applyFont true, and ReadXF negates that back to LinkedFont false. Changing a default or the
  // negation on one side only would turn the links around on reading.
  linked(u"applyNumberFormat", l.LinkedNumberFormat);
  linked(u"applyFont", l.LinkedFont);
  linked(u"applyFill", l.LinkedFill);
  linked(u"applyBorder", l.LinkedBorder);
  linked(u"applyAlignment", l.LinkedAlignment);
  linked(u"applyProtection", l.LinkedProtection);
  w_.WriteAtt(u"fontId", FixFont4(xf.FontIndex, lists_.Globals.Get_Fonts().Get_Count()));
  w_.WriteAtt(u"numFmtId", xf.FormatIndex);
  w_.WriteAtt(u"fillId", xf.FillIndex);
  w_.WriteAtt(u"borderId", xf.BorderIndex);
  // A parent past the style XFs (some binary files) would make the package unreadable.
  if (!isStyle)
    w_.WriteAtt(u"xfId",
                xf.Parent >= 0 && xf.Parent < lists_.Globals.Get_StyleXFs().Get_Count() ? xf.Parent : 0);
  w_.WriteAtt(u"quotePrefix", xf.QuotePrefix, false);
  w_.WriteAtt(u"pivotButton", xf.PivotButton, false);
  WriteAlignment(xf.Alignment, TTbnApplyCellAlignment::Create());
  WriteProtection(xf.Protection, TTbnProtection::Create());
  w_.WriteFutureStorage(xf.FutureStorage.get());
  w_.WriteEndElement();
}

// Writes an attribute when the selection asks for it or when its value is not the default. For a
// DXF that selects HAlignment with the value General, horizontal="general" is written, so that the
// partial format can set the default explicitly; without the selection the same value leaves the
// attribute out.
void TXlsxStylesPartWriter::WriteAlignment(const TTbnCellAlignment& a, const TTbnApplyCellAlignment& s) {
  const bool anySelected = s.HAlignment || s.VAlignment || s.Rotation || s.WrapText || s.Indent ||
                           s.JustifyLastLine || s.ShrinkToFit || s.ReadingOrder;
  const bool allDefault = a.HAlignment == THTbnAlignment::General && a.VAlignment == TVTbnAlignment::Bottom &&
                          a.Rotation == 0 && !a.WrapText && a.Indent == 0 && !a.JustifyLastLine &&
                          !a.ShrinkToFit && a.ReadingOrder == 0;
  if (!anySelected && allDefault) return;
  w_.WriteStartElement(u"alignment", false);
  if (s.HAlignment || a.HAlignment != THTbnAlignment::General)
    w_.WriteAtt(u"horizontal", HAlignNameStylesPart(a.HAlignment));
  if (s.VAlignment || a.VAlignment != TVTbnAlignment::Bottom)
    w_.WriteAtt(u"vertical", VAlignNameStylesPart(a.VAlignment));
  if (s.Rotation || a.Rotation != 0) w_.WriteAtt(u"textRotation", static_cast<std::int32_t>(a.Rotation));
  if (s.WrapText || a.WrapText) w_.WriteAtt(u"wrapText", a.WrapText);
  if (s.Indent || a.Indent != 0) w_.WriteAtt(u"indent", static_cast<std::int32_t>(a.Indent));
  if (s.RelativeIndent || a.RelativeIndent != 0) w_.WriteAtt(u"relativeIndent", a.RelativeIndent);
  if (s.JustifyLastLine || a.JustifyLastLine) w_.WriteAtt(u"justifyLastLine", a.JustifyLastLine);
  if (s.ShrinkToFit || a.ShrinkToFit) w_.WriteAtt(u"shrinkToFit", a.ShrinkToFit);
  if (s.ReadingOrder || a.ReadingOrder != 0)
    w_.WriteAtt(u"readingOrder", static_cast<std::int32_t>(a.ReadingOrder));
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteProtection(const TTbnProtection& p, const TTbnProtection& selected) {
  // The defaults are locked and not hidden, so the element is needed only for a selected part or a
  // differing value. The selection uses the same type as the values, with its two flags meaning
  // that the part is set. An unlocked cell with nothing selected gets the locked attribute alone.
  if (!selected.Locked && !selected.Hidden && !p.Hidden && p.Locked) return;
  w_.WriteStartElement(u"protection", false);
  if (selected.Hidden || p.Hidden) w_.WriteAtt(u"hidden", p.Hidden);
  if (selected.Locked || !p.Locked) w_.WriteAtt(u"locked", p.Locked);
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteCellStyles() {
  const TStyleRecordList& styles = lists_.Globals.Get_Styles();
  const std::int32_t styleXFs = lists_.Globals.Get_StyleXFs().Get_Count();
  // Binary files may hold styles without a name or with an XF that is no style XF; a package
  // needs both, so such styles stay out.
  const auto written = [&](const TStyleRecord& s) {
    // The bounds test also protects the xfId written below, which goes out unchanged as a position
    // in cellStyleXfs. The test serves both the count and the loop, so the two agree.
    return !s.Get_Name().empty() && s.XF >= 0 && s.XF < styleXFs;
  };
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < styles.Get_Count(); ++i)
    if (written(*styles.Get_Item(i))) ++count;
  w_.WriteStartElement(u"cellStyles", false);
  w_.WriteAtt(u"count", count);
  for (std::int32_t i = 0; i < styles.Get_Count(); ++i) {
    const TStyleRecord& s = *styles.Get_Item(i);
    if (!written(s)) continue;
    w_.WriteStartElement(u"cellStyle", false);
    w_.WriteAtt(u"name", std::u16string_view(s.Get_Name()));
    w_.WriteAtt(u"xfId", s.XF);
    if (s.IsBuiltInStyle()) w_.WriteAtt(u"builtinId", s.BuiltInId);
    // The level counts as absent when it is negative or 255. The reader passes -1 for a missing
    // iLevel, so a style without a level comes back without one.
    if (s.Level >= 0 && s.Level != 255) w_.WriteAtt(u"iLevel", s.Level);
    w_.WriteAtt(u"hidden", s.Hidden, false);
    w_.WriteAtt(u"customBuiltin", s.CustomBuiltIn, false);
    w_.WriteFutureStorage(s.FutureStorage.get());
    w_.WriteEndElement();
  }
  w_.WriteEndElement();
}

// A DXF is referred to by its position here, from the dxfId of a table style element for instance,
// so all of them are written in order, even one that sets nothing.
void TXlsxStylesPartWriter::WriteDxfs() {
  const TDXFRecordList& dxfs = lists_.Dxfs;
  w_.WriteStartElement(u"dxfs", false);
  w_.WriteAtt(u"count", dxfs.Get_Count());
  for (std::int32_t i = 0; i < dxfs.Get_Count(); ++i) WriteDXF(*dxfs.Get_Item(i));
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteDXF(const TDXFRecord& dxf) {
  w_.WriteStartElement(u"dxf", false);
  // Inside an extension element the children still belong to the main namespace.
  TPrefixScopeStylesPart mainNamespace(w_, u"");
  if (dxf.Font.HasValue()) {
    w_.WriteStartElement(u"font");
    TXlsxFontReaderWriter::WriteFont(w_, dxf.Font, true, dxf.ApplyFont);
    w_.WriteEndElement();
  }
  if (dxf.NumberFormat) {
    // A binary file's format may name a built-in number by its id alone, but a dxf's numFmt needs
    // its code: the workbook's text for the id, else General, as numFmts write a number without text.
    std::u16string code = dxf.NumberFormat->FormatString;
    // The lookup goes by id because the DXF's own format text may be empty. The result is copied
    // into a local string, as the view written below needs text that stays alive.
    if (code.empty()) code = lists_.Globals.Get_Formats().Format(dxf.NumberFormat->FormatId);
    w_.WriteStartElement(u"numFmt", false);
    w_.WriteAtt(u"numFmtId", dxf.NumberFormat->FormatId);
    w_.WriteAtt(u"formatCode", code.empty() ? std::u16string_view(u"General") : std::u16string_view(code));
    w_.WriteEndElement();
  }
  if (dxf.HasAnyFill()) {
    w_.WriteStartElement(u"fill");
    TXlsxFillReaderWriter::SaveToXml(w_, dxf.FillPattern, true, dxf.ApplyFill);
    w_.WriteEndElement();
  }
  WriteAlignment(dxf.Alignment, dxf.ApplyAlignment);
  WriteProtection(dxf.Protection, dxf.ApplyProtection);
  // Both a value and a selection must exist, since differential mode writes only what is selected.
  // The inner sides are optional, and a null pointer tells the border writer that there are none.
  if (dxf.Borders.HasValue() && dxf.ApplyBorders.HasValue()) {
    w_.WriteStartElement(u"border");
    TXlsxBorderReaderWriter::SaveToXml(w_, dxf.Borders, dxf.ApplyBorders, true, dxf.OutsideBorders.get());
    w_.WriteEndElement();
  }
  w_.WriteFutureStorage(dxf.FutureStorage.get());
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteTableStyles() {
  const TXlsxTableStyleRecordList& list = lists_.TableStyles;
  // The default style names are attributes of this element, so it is written for a name alone even
  // when the workbook has no table styles of its own. It is left out only when there are no styles
  // and both names are empty.
  if (list.Get_Count() == 0 && list.DefaultTableStyle.empty() && list.DefaultPivotStyle.empty()) return;
  w_.WriteStartElement(u"tableStyles", false);
  w_.WriteAtt(u"count", list.Get_Count());
  w_.WriteAtt(u"defaultTableStyle", std::u16string_view(list.DefaultTableStyle));
  w_.WriteAtt(u"defaultPivotStyle", std::u16string_view(list.DefaultPivotStyle));
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) WriteTableStyle(*list.Get_Item(i));
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteTableStyle(const TXlsxTableStyleRecord& style) {
  w_.WriteStartElement(u"tableStyle", false);
  w_.WriteAtt(u"name", std::u16string_view(style.Name));
  w_.WriteAtt(u"pivot", style.Pivot, true);
  w_.WriteAtt(u"table", style.Table, true);
  w_.WriteAtt(u"count", style.ElementCount);
  if (style.ElementCount > 0) {
    // Elements are stored in one slot per element type, and unused slots are null. The loop goes
    // over all slots and not up to ElementCount, because the used ones need not come first.
    for (std::int32_t slot = 0; slot < style.AllElements(); ++slot) {
      const TXlsxTableStyleElementRecord* e = style.Element(slot);
      if (e == nullptr) continue;
      const std::u16string type = TableStyleElementName(e->ElementType);
      // An element type without a name in the file is an internal error; an empty type attribute
      // would lose the element on reading.
      if (type.empty()) TTbnMessages::ThrowException(TbnErr{0});
      w_.WriteStartElement(u"tableStyleElement", false);
      w_.WriteAtt(u"type", std::u16string_view(type));
      w_.WriteAtt(u"size", e->Size, 1);
      w_.WriteAtt(u"dxfId", e->DxfId);
      w_.WriteEndElement();
    }
  }
  w_.WriteEndElement();
}

void TXlsxStylesPartWriter::WriteColors() {
  w_.WriteStartElement(u"colors");
  const TPaletteRecord* palette = lists_.Palette;
  if (palette != nullptr && !palette->IsStandard()) {
    w_.WriteStartElement(u"indexedColors", false);
    const auto writeEntry = [&](std::int32_t position) {
      w_.WriteStartElement(u"rgbColor", false);
      // The file's colour is written with the alpha cleared, by keeping the low 24 bits;
      // ReadColors sets it to opaque again.
      w_.WriteAttHexColor(u"rgb", palette->GetRgbColor(position).ToArgb() & 0xFFFFFF, true);
      w_.WriteEndElement();
    };
    // The eight fixed colours come first in the file; the palette's first eight stand in for them.
    for (std::int32_t i = 0; i < 8; ++i) writeEntry(i);
    // The palette's first eight colours thus appear twice. Palette entry 0 stands at file position
    // 0 and again at position 8, and the second copy is the one ReadColors takes, since it
    // subtracts 8 from the position.
    for (std::int32_t i = 0; i < TPaletteRecord::Get_Count(); ++i) writeEntry(i);
    w_.WriteEndElement();
  }
  w_.WriteFutureStorage(lists_.MruColors.get());
  w_.WriteEndElement();
}

// ---------------------------------------------------------------- reader

void TXlsxStylesPartReader::ReadStyles() {
  // A package may leave the part out; its lists then stay as they are.
  if (!r_.HasWorkbookPart(r_.Namespaces().StylesRelType)) return;
  r_.SelectStyles();
  // Moves forward to the root element, passing over anything before it. The search ends with the
  // first styleSheet, so nothing after its end is read.
  while (r_.NextTag()) {
    if (r_.AtEndElement()) continue;
    if (r_.RecordLocalName() == u"styleSheet") {
      ReadActualStyles();
      return;
    }
  }
}

void TXlsxStylesPartReader::ReadActualStyles() {
  // The list sizes before reading mark where the new entries begin. Only entries added from this
  // file are checked at the end; those already in the lists are left alone.
  const std::int32_t firstStyleXF = lists_.Globals.Get_StyleXFs().Get_Count();
  const std::int32_t firstCellXF = lists_.Globals.Get_CellXFs().Get_Count();
  const std::int32_t firstStyle = lists_.Globals.Get_Styles().Get_Count();
  std::u16string end;
  if (EnterStylesPart(r_, end)) {
    // Each branch has to consume its element completely and leave the reader on the next sibling
    // or the end tag. The loop does not advance by itself, so a branch that stays put would never
    // finish.
    while (!r_.AtEndElement(end)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"numFmts")
        ReadNumFmts();
      else if (name == u"fonts")
        ReadFonts();
      else if (name == u"fills")
        ReadFills();
      else if (name == u"borders")
        ReadBorders();
      else if (name == u"cellStyleXfs")
        ReadXfs(true);
      else if (name == u"cellXfs")
        ReadXfs(false);
      else if (name == u"cellStyles")
        ReadCellStyles();
      else if (name == u"dxfs")
        ReadDxfs(lists_.Dxfs);
      else if (name == u"tableStyles")
        ReadTableStyles(lists_.TableStyles, 0);
      else if (name == u"colors")
        ReadColors();
      else
        KeepStylesPart(lists_.StylesFutureStorage, r_);
    }
  }

  // The lists may come in any order, so the indexes into them are checked once all are read.
  TStyleGlobals& g = lists_.Globals;
  // The default format has to be added before the style XF count is taken below. With it the count
  // is 1, so a cell XF whose xfId was 3 gets parent 0, which now exists.
  if (g.Get_StyleXFs().Get_Count() == 0 && g.Get_CellXFs().Get_Count() > firstCellXF) {
    // Without style formats the cell formats would have no parent: they get the default one.
    TTbnCellAlignment alignment = TTbnCellAlignment::Create();
    alignment.VAlignment = TVTbnAlignment::Bottom;
    g.Get_StyleXFs().Add(TXFRecord::CreateFromXlsx(0, 0, 0, 0, true, 0, alignment.HAlignment,
                                                   alignment.VAlignment, true, false, false, false, false, 0,
                                                   0, 0, false, TLinkedStyle::Create()));
  }
  const std::int32_t fontCount = g.Get_Fonts().Get_Count();
  const std::int32_t fillCount = g.Get_Patterns().Get_Count();
  const std::int32_t borderCount = g.Get_Borders().Get_Count();
  const std::int32_t styleXFCount = g.Get_StyleXFs().Get_Count();
  const auto fix = [&](TXFRecord& xf, bool isStyle) {
    // Fonts are numbered without 4 here, so the position is one less from 5 on. With five fonts,
    // number 5 is position 4 and stays, while number 6 is position 5 and becomes 0. Number 4
    // itself is refused separately, as its position 3 would look valid.
    const std::int32_t fontPosition = xf.FontIndex >= 4 ? xf.FontIndex - 1 : xf.FontIndex;
    if (xf.FontIndex < 0 || xf.FontIndex == 4 || fontPosition >= fontCount) xf.FontIndex = 0;
    if (xf.FillIndex < 0 || xf.FillIndex >= fillCount) xf.FillIndex = 0;
    if (xf.BorderIndex < 0 || xf.BorderIndex >= borderCount) xf.BorderIndex = 0;
    // Only a cell XF has a parent among the style XFs, so the parent of a style XF is not touched.
    if (!isStyle && (xf.Parent < 0 || xf.Parent >= styleXFCount)) xf.Parent = 0;
  };
  for (std::int32_t i = firstStyleXF; i < styleXFCount; ++i) fix(*g.Get_StyleXFs().Get_Item(i), true);
  for (std::int32_t i = firstCellXF; i < g.Get_CellXFs().Get_Count(); ++i)
    fix(*g.Get_CellXFs().Get_Item(i), false);
  for (std::int32_t i = firstStyle; i < g.Get_Styles().Get_Count(); ++i) {
    TStyleRecord& s = *g.Get_Styles().Get_Item(i);
    if (s.XF < 0 || s.XF >= styleXFCount) s.XF = 0;
  }
}

void TXlsxStylesPartReader::ReadNumFmts() {
  TFormatRecordList& formats = lists_.Globals.Get_Formats();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() == u"numFmt") {
      const std::int32_t id = r_.GetAttributeAsInt(u"numFmtId", 0);
      // The limit is tested before the record is made, so a huge id raises the invalid-file error
      // instead of growing the table. The id 65535 is still accepted.
      if (id > kMaxNumFmtIdStylesPart) RaiseFileInvalidStylesPart();
      // An empty code (some writers leave one) shows as General, and is saved so.
      std::u16string code = r_.GetAttribute(u"formatCode");
      if (code.empty()) code = u"General";
      formats.SetBucket(std::make_unique<TFormatRecord>(code, id, true, r_.FileName()));
    }
    r_.FinishTagAndIgnoreChildren();
  }
}

void TXlsxStylesPartReader::ReadFonts() {
  TFontRecordList& fonts = lists_.Globals.Get_Fonts();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"font") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    TTbnFont font = TTbnFont::Create();
    TTbnApplyFont apply = TTbnApplyFont::Null();
    TXlsxFontReaderWriter::ReadFont(r_, font, apply);
    // XFs name fonts by position, so every font element must take a place of its own, even when it
    // equals an earlier one. Merging equal fonts here would shift all the ids after them. The same
    // holds for fills and borders below.
    fonts.AddNotReusableFont(std::make_unique<TFontRecord>(font));
  }
}

void TXlsxStylesPartReader::ReadFills() {
  TPatternList& fills = lists_.Globals.Get_Patterns();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"fill") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    TTbnFillPattern fill;
    TCondFmtApplyFill apply;
    TXlsxFillReaderWriter::LoadFromXml(r_, false, apply, fill);
    fills.AddForced(fill);
  }
}

void TXlsxStylesPartReader::ReadBorders() {
  TBorderList& borders = lists_.Globals.Get_Borders();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"border") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    TTbnBorders border;
    TTbnApplyBorders apply = TTbnApplyBorders::Null();
    TXlsxBorderReaderWriter::LoadFromXml(r_, border, apply, nullptr);
    borders.AddForced(border);
  }
}

void TXlsxStylesPartReader::ReadXfs(bool isStyle) {
  TXFRecordList& list = isStyle ? lists_.Globals.Get_StyleXFs() : lists_.Globals.Get_CellXFs();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"xf") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    list.Add(ReadXF(isStyle));
  }
}

// Builds one XF from the attributes, then from the children. All attributes are read first, since
// entering the element moves the reader off them. The indexes are stored as the file gives them,
// apart from the font shift, and ReadActualStyles checks them once all lists are known.
std::unique_ptr<TXFRecord> TXlsxStylesPartReader::ReadXF(bool isStyle) {
  const auto linked = [&](std::u16string_view name) {
    // The inverse of what WriteXF writes: a style XF links a part unless told otherwise, and a
    // cell XF links it unless it applies its own. A cell XF without applyFill therefore has
    // LinkedFill true.
    return isStyle ? r_.GetAttributeAsBool(name, true) : !r_.GetAttributeAsBool(name, false);
  };
  TLinkedStyle l = TLinkedStyle::Create();
  l.LinkedNumberFormat = linked(u"applyNumberFormat");
  l.LinkedFont = linked(u"applyFont");
  l.LinkedFill = linked(u"applyFill");
  l.LinkedBorder = linked(u"applyBorder");
  l.LinkedAlignment = linked(u"applyAlignment");
  l.LinkedProtection = linked(u"applyProtection");
  const std::int32_t numFmtId = r_.GetAttributeAsInt(u"numFmtId", 0);
  const std::int32_t fillId = r_.GetAttributeAsInt(u"fillId", 0);
  const std::int32_t borderId = r_.GetAttributeAsInt(u"borderId", 0);
  const std::int32_t xfId = r_.GetAttributeAsInt(u"xfId", 0);
  const bool quotePrefix = r_.GetAttributeAsBool(u"quotePrefix", false);
  const bool pivotButton = r_.GetAttributeAsBool(u"pivotButton", false);
  std::int32_t fontId = r_.GetAttributeAsInt(u"fontId", 0);
  // The binary numbering has no font 4; a number past any list stays past it and becomes 0 below.
  if (fontId >= 4 && fontId < std::numeric_limits<std::int32_t>::max()) ++fontId;

  TTbnCellAlignment alignment = TTbnCellAlignment::Create();
  // Bottom is what a missing vertical attribute means, and WriteAlignment leaves the attribute out
  // for it. The protection that follows starts as locked and not hidden for the same reason.
  alignment.VAlignment = TVTbnAlignment::Bottom;
  TTbnProtection protection{true, false};
  std::unique_ptr<TFutureStorage> kept;
  std::u16string end;
  if (EnterStylesPart(r_, end)) {
    while (!r_.AtEndElement(end)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"alignment")
        ReadAlignment(alignment, nullptr);
      else if (name == u"protection")
        ReadProtection(protection, nullptr);
      else
        KeepStylesPart(kept, r_);
    }
  }
  std::unique_ptr<TXFRecord> xf = TXFRecord::CreateFromXlsx(
      fontId, numFmtId, fillId, borderId, isStyle, xfId, alignment.HAlignment, alignment.VAlignment,
      protection.Locked, protection.Hidden, alignment.WrapText, alignment.ShrinkToFit, quotePrefix,
      alignment.Rotation, alignment.ReadingOrder, alignment.Indent, pivotButton, l);
  // These two alignment values are not among the arguments of CreateFromXlsx, so they are set on
  // the finished record.
  xf->Alignment.JustifyLastLine = alignment.JustifyLastLine;
  xf->Alignment.RelativeIndent = alignment.RelativeIndent;
  xf->FutureStorage = std::move(kept);
  return xf;
}

// Changes only the values whose attributes are present; the others keep what the caller put in,
// which is why ReadXF prepares the defaults. With a selection given, as for a DXF, each attribute
// present is marked too, even when it holds the default value.
void TXlsxStylesPartReader::ReadAlignment(TTbnCellAlignment& a, TTbnApplyCellAlignment* apply) {
  const auto has = [&](std::u16string_view name) { return r_.HasAttribute(name); };
  if (has(u"horizontal")) a.HAlignment = HAlignFromNameStylesPart(r_.GetAttribute(u"horizontal"));
  if (has(u"vertical")) a.VAlignment = VAlignFromNameStylesPart(r_.GetAttribute(u"vertical"));
  if (has(u"textRotation")) a.Rotation = static_cast<std::uint8_t>(r_.GetAttributeAsInt(u"textRotation", 0));
  if (has(u"indent")) a.Indent = static_cast<std::uint8_t>(r_.GetAttributeAsInt(u"indent", 0));
  if (has(u"readingOrder"))
    a.ReadingOrder = static_cast<std::uint8_t>(r_.GetAttributeAsInt(u"readingOrder", 0));
  if (has(u"wrapText")) a.WrapText = r_.GetAttributeAsBool(u"wrapText", false);
  if (has(u"justifyLastLine")) a.JustifyLastLine = r_.GetAttributeAsBool(u"justifyLastLine", false);
  if (has(u"shrinkToFit")) a.ShrinkToFit = r_.GetAttributeAsBool(u"shrinkToFit", false);
  if (has(u"relativeIndent")) a.RelativeIndent = r_.GetAttributeAsInt(u"relativeIndent", 0);
  // The marks are added with "or", so earlier ones are kept. This must come before the element is
  // finished, because its attributes can no longer be asked for afterwards.
  if (apply != nullptr) {
    apply->HAlignment |= has(u"horizontal");
    apply->VAlignment |= has(u"vertical");
    apply->Rotation |= has(u"textRotation");
    apply->Indent |= has(u"indent");
    apply->ReadingOrder |= has(u"readingOrder");
    apply->WrapText |= has(u"wrapText");
    apply->JustifyLastLine |= has(u"justifyLastLine");
    apply->ShrinkToFit |= has(u"shrinkToFit");
    apply->RelativeIndent |= has(u"relativeIndent");
  }
  r_.FinishTagAndIgnoreChildren();
}

void TXlsxStylesPartReader::ReadProtection(TTbnProtection& p, TTbnProtection* apply) {
  // Unlike the alignment, a missing attribute resets its value to the default here. For a DXF with
  // only hidden="1", Locked becomes true but stays unselected, so it does not count as set.
  p.Hidden = r_.GetAttributeAsBool(u"hidden", false);
  p.Locked = r_.GetAttributeAsBool(u"locked", true);
  if (apply != nullptr) {
    apply->Hidden |= r_.HasAttribute(u"hidden");
    apply->Locked |= r_.HasAttribute(u"locked");
  }
  r_.FinishTagAndIgnoreChildren();
}

void TXlsxStylesPartReader::ReadCellStyles() {
  TStyleRecordList& styles = lists_.Globals.Get_Styles();
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"cellStyle") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    // The -1 for a missing builtinId or iLevel stands for none, because 0 is a valid number for
    // both. The xfId is taken unchecked and is corrected in ReadActualStyles.
    std::unique_ptr<TStyleRecord> style = TStyleRecord::CreateFromXlsx(
        r_.GetAttribute(u"name"), r_.GetAttributeAsInt(u"xfId", 0), r_.GetAttributeAsInt(u"builtinId", -1),
        r_.GetAttributeAsInt(u"iLevel", -1), r_.GetAttributeAsBool(u"hidden", false),
        r_.GetAttributeAsBool(u"customBuiltin", false));
    std::u16string styleEnd;
    if (EnterStylesPart(r_, styleEnd))
      while (!r_.AtEndElement(styleEnd)) KeepStylesPart(style->FutureStorage, r_);
    styles.Add(std::move(style));
  }
}

void TXlsxStylesPartReader::ReadDxfs(TDXFRecordList& list) {
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"dxf") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    auto dxf = std::make_unique<TDXFRecord>();
    // The record is added even when the dxf element is empty and ReadDxf returns at once.
    // Otherwise the positions of all later DXFs would move, and the ids pointing at them would be
    // wrong.
    ReadDxf(*dxf);
    list.Add(std::move(dxf));
  }
}

void TXlsxStylesPartReader::ReadDxf(TDXFRecord& dxf) {
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    const std::u16string& name = r_.RecordLocalName();
    if (name == u"font") {
      // ReadFont fills the font in place without resetting it, so the DXF must have one to start
      // from. EnsureAllBorders does the same for the borders, including the inner sides handed
      // over below.
      dxf.EnsureFont();
      TXlsxFontReaderWriter::ReadFont(r_, dxf.Font, dxf.ApplyFont);
    } else if (name == u"numFmt") {
      const std::int32_t id = r_.GetAttributeAsInt(u"numFmtId", 0);
      // An empty code is kept as it is, in contrast to ReadNumFmts: WriteDXF looks up the
      // workbook's text for the id when it writes, and uses General only if there is none.
      dxf.SetFormat(std::make_unique<TFormatRecord>(r_.GetAttribute(u"formatCode"), id, true, r_.FileName()));
      r_.FinishTagAndIgnoreChildren();
    } else if (name == u"fill") {
      TTbnFillPattern fill;
      TCondFmtApplyFill apply;
      TXlsxFillReaderWriter::LoadFromXml(r_, true, apply, fill);
      dxf.SetFill(fill, apply.Pattern, apply.FgColor, apply.BgColor);
    } else if (name == u"alignment") {
      ReadAlignment(dxf.Alignment, &dxf.ApplyAlignment);
    } else if (name == u"border") {
      dxf.EnsureAllBorders();
      TXlsxBorderReaderWriter::LoadFromXml(r_, dxf.Borders, dxf.ApplyBorders, dxf.OutsideBorders.get());
    } else if (name == u"protection") {
      ReadProtection(dxf.Protection, &dxf.ApplyProtection);
    } else {
      dxf.AddFutureStorage(std::make_unique<TFutureStorageRecord>(r_.GetXml()));
    }
  }
}

void TXlsxStylesPartReader::ReadTableStyles(TXlsxTableStyleRecordList& list, std::int32_t firstDxf) {
  // The attributes are read before entering the element, so the default names are taken even when
  // it has no children. A missing attribute leaves the name already in the list.
  if (r_.HasAttribute(u"defaultTableStyle")) list.DefaultTableStyle = r_.GetAttribute(u"defaultTableStyle");
  if (r_.HasAttribute(u"defaultPivotStyle")) list.DefaultPivotStyle = r_.GetAttribute(u"defaultPivotStyle");
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"tableStyle") {
      r_.FinishTagAndIgnoreChildren();
      continue;
    }
    auto style = std::make_unique<TXlsxTableStyleRecord>(r_.GetAttribute(u"name"),
                                                         r_.GetAttributeAsBool(u"pivot", true),
                                                         r_.GetAttributeAsBool(u"table", true));
    std::u16string styleEnd;
    if (EnterStylesPart(r_, styleEnd)) {
      while (!r_.AtEndElement(styleEnd)) {
        if (r_.RecordLocalName() == u"tableStyleElement") {
          style->AddElement(TableStyleElementType(r_.GetAttribute(u"type")), r_.GetAttributeAsInt(u"size", 1),
                            rtl::CheckedAdd(r_.GetAttributeAsInt(u"dxfId", 0), firstDxf));
        }
        r_.FinishTagAndIgnoreChildren();
      }
    }
    list.Add(std::move(style));
  }
}

void TXlsxStylesPartReader::ReadColors() {
  std::u16string end;
  if (!EnterStylesPart(r_, end)) return;
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"indexedColors") {
      KeepStylesPart(lists_.MruColors, r_);
      continue;
    }
    std::u16string listEnd;
    // An empty indexedColors element has already been passed at this point, so the loop goes on
    // with the next child and the palette stays unchanged.
    if (!EnterStylesPart(r_, listEnd)) continue;
    std::int32_t position = 0;
    while (!r_.AtEndElement(listEnd)) {
      if (r_.RecordLocalName() == u"rgbColor") {
        // The first eight are the fixed colours, which a file cannot change.
        if (position >= 8 && position < 8 + TPaletteRecord::Get_Count()) {
          const std::int64_t rgb = r_.GetAttributeAsHex(u"rgb", 0);
          // The file's alpha is ignored and replaced by opaque, so 00FF8000 becomes FFFF8000. A
          // missing rgb attribute gives opaque black.
          lists_.Globals.SetColorPalette(
              position - 8, TUIColor::FromArgb(static_cast<std::int32_t>(0xFF000000u | (rgb & 0xFFFFFF))));
        }
        // Only rgbColor elements count, so an unknown element between them does not shift the
        // colours after it.
        ++position;
      }
      r_.FinishTagAndIgnoreChildren();
    }
  }
}

namespace {

// The built-in styles are read without the workbook's own formatting lists; those the reader never
// asks for there.
class TNoStyleGlobals final : public TStyleGlobals {
 public:
  TExcelFile* Get_Workbook() override { return nullptr; }
  std::int32_t Get_XlsWriterVersion() override { return 0; }
  // Raising turns any later use of these lists by the DXF or table style reader into an internal
  // error at once, instead of letting it work on lists that do not exist.
  TFontRecordList& Get_Fonts() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TFormatRecordList& Get_Formats() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TStyleRecordList& Get_Styles() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TXFRecordList& Get_StyleXFs() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TXFRecordList& Get_CellXFs() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TBorderList& Get_Borders() override { TTbnMessages::ThrowException(TbnErr{0}); }
  TPatternList& Get_Patterns() override { TTbnMessages::ThrowException(TbnErr{0}); }
  std::int32_t AddStyleFormat(const TTbnFormat&, const std::u16string&) override {
    TTbnMessages::ThrowException(TbnErr{0});
  }
  void SetColorPalette(std::int32_t, TUIColor) override { TTbnMessages::ThrowException(TbnErr{0}); }
};

}  // namespace

// The reader must stand on the dxfs element, with tableStyles right after it. The DXFs go into the
// style's own list, so the ids in its elements refer to that list and not to a workbook's.
void ReadBuiltinTableStyle(TOpenXmlReader& r, TBuiltinTableStyle& style) {
  TNoStyleGlobals noGlobals;
  TDXFRecordList unusedDxfs;
  TXlsxTableStyleRecordList unusedStyles;
  std::unique_ptr<TFutureStorage> unusedMru;
  std::unique_ptr<TFutureStorage> unusedKept;
  TXlsxStyleLists lists{noGlobals, unusedDxfs, unusedStyles, nullptr, unusedMru, unusedKept};
  TXlsxStylesPartReader reader(r, lists);
  reader.ReadDxfs(style.Dxfs);
  // The end of the input is tested first, as there is no element name to compare there. Anything
  // but tableStyles at this place is an internal error, not an invalid user file, because the data
  // is a built-in resource.
  if (r.Get_Eof() || r.RecordLocalName() != u"tableStyles") TTbnMessages::ThrowException(TbnErr{0});
  // The resource counts each style's DXFs from 1.
  reader.ReadTableStyles(style.Styles, -1);
}

}  // namespace tabulon
