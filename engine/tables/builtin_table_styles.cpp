/*
 * Looks up built-in table styles by name and lays a table's style over a cell's own format. The
 * embedded XML is parsed into a dictionary on the first lookup, so the Open XML layer must have
 * installed its reader by then. TXlsxTableList::ModifyFormat finds the table under a cell; the
 * table resolves its style, the workbook's own styles first, and passes the style's elements to a
 * TStyleLayer one after another. The cell's own fill, borders and underline win over the style,
 * while among the elements a later one overwrites an earlier one.
 */
#include "engine/tables/builtin_table_styles.h"

#include <algorithm>
#include <cstring>

#include "engine/core/embedded_resources.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_font.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_reader.h"
#include "engine/records/future_storage.h"
#include "engine/styles/font_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/xf_records.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

using TStyleDictionary = std::unordered_map<std::u16string, std::unique_ptr<TBuiltinTableStyle>>;

// Raised for an unexpected structure as well as for an early end. Callers rely on it not
// returning, so ThrowException must throw.
[[noreturn]] void RaiseTruncatedStyles() { TTbnMessages::ThrowException(TbnErr{0}); }

// The dictionary's key of a name: the style names are ASCII, which needs no case tables.
std::u16string StyleKey(std::u16string_view name) {
  // Both filling and searching the dictionary go through this key: "TableStyleMedium2" becomes
  // "TABLESTYLEMEDIUM2".
  std::u16string key(name);
  for (char16_t& c : key) {
    // One non-ASCII character sends the whole original name to the full conversion, and the partly
    // converted key is dropped.
    if (c >= 0x80) return String_ToUpperInvariant(name);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return key;
}

// Null until installed. Only ReadTableStyles calls it, so lookups in a dictionary already built no
// longer need it.
TBuiltinTableStyleReader builtinStyleReader = nullptr;

void NextOrRaise(TOpenXmlReader& r) {
  if (!r.NextTag() || r.Get_Eof()) RaiseTruncatedStyles();
}

const TStyleDictionary& Dictionary() {
  // Read on first use: half a megabyte of XML most workbooks never need.
  static const std::unique_ptr<TStyleDictionary> dict = [] {
    // If reading throws, the static stays uninitialized and the next call tries again, so a lookup
    // made before the reader is installed does not spoil later ones.
    const std::unique_ptr<rtl::TStream> stream = BuiltinTableStyles::GetPresetStream();
    return BuiltinTableStyles::ReadTableStyles(*stream);
  }();
  return *dict;
}

}  // namespace

void InstallBuiltinTableStyleReader(TBuiltinTableStyleReader reader) { builtinStyleReader = reader; }

std::unique_ptr<rtl::TStream> BuiltinTableStyles::GetPresetStream() {
  return GetResourceStream(u"PresetTableStyles_xml");
}

std::unique_ptr<TStyleDictionary> BuiltinTableStyles::ReadTableStyles(rtl::TStream& stream) {
  auto dict = std::make_unique<TStyleDictionary>();
  const std::unique_ptr<TOpenXmlReader> r = TOpenXmlReader::CreateFromSimpleStream(stream);
  if (!r->NextTag() || r->Get_Eof() || r->RecordLocalName() != u"presetTableStyles") RaiseTruncatedStyles();
  const std::u16string root = r->RecordRawName();
  NextOrRaise(*r);
  // Checked once the root is read, so an empty document or one with another root raises core error
  // 0 even without a reader.
  if (builtinStyleReader == nullptr)
    throw ETabulonException(
        u"Reading the built-in table styles without the Open XML styles reader is not supported.");
  while (!r->AtEndElement(root)) {
    if (r->Get_Eof()) RaiseTruncatedStyles();
    // The element's name is the style's name; it is kept to check below that the style's element
    // ends where the installed reader stopped.
    const std::u16string name = r->RecordRawName();
    auto style = std::make_unique<TBuiltinTableStyle>();
    NextOrRaise(*r);
    if (r->RecordLocalName() != u"dxfs") RaiseTruncatedStyles();
    builtinStyleReader(*r, *style);
    // TryGetValue takes item 0 without checking, so a style must hold exactly one record to enter
    // the dictionary.
    if (style->Styles.Get_Count() != 1) RaiseTruncatedStyles();
    if (!r->AtEndElement(name)) RaiseTruncatedStyles();
    (*dict)[StyleKey(name)] = std::move(style);
  }
  return dict;
}

bool BuiltinTableStyles::TryGetValue(const std::u16string& name, const TXlsxTableStyleRecord*& style,
                                     const TDXFRecordList*& dxfs) {
  const TStyleDictionary& dict = Dictionary();
  const auto it = dict.find(StyleKey(name));
  if (it == dict.end()) {
    style = nullptr;
    dxfs = nullptr;
    return false;
  }
  // Both pointers lead into the dictionary, which is not changed once built, so they can be kept,
  // as builtinMemo_ does.
  style = it->second->Styles.Get_Item(0);
  dxfs = &it->second->Dxfs;
  return true;
}

std::int32_t BuiltinTableStyles::Count() { return static_cast<std::int32_t>(Dictionary().size()); }

// ---------------------------------------------------------------- the table-style layer

namespace {

// The values go unchanged to TXlsxTableStyleRecord::Element, so they must agree with its
// numbering.
enum TElement : std::int32_t {
  kWholeTable = 0,
  kHeaderRow = 1,
  kTotalRow = 2,
  kFirstColumn = 3,
  kLastColumn = 4,
  kFirstRowStripe = 5,
  kSecondRowStripe = 6,
  kFirstColumnStripe = 7,
  kSecondColumnStripe = 8,
  kFirstHeaderCell = 9,
  kLastHeaderCell = 10,
  kFirstTotalCell = 11,
  kLastTotalCell = 12,
};

// Which edges of the area covered by a style element the cell lies on. A set side takes the
// element's outer border, a clear one its inner line. The area may be a single band or column, not
// just the table.
struct TTableCorners {
  bool Top;
  bool Left;
  bool Bottom;
  bool Right;
};

// Colours copied from one another compare bytewise; only others need the full comparison.
bool SameColor(const TExcelColor& a, const TExcelColor& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(TExcelColor)) == 0 ||
         a == b;
}

// Exact equality by bytes: the memo check runs for every cell, and the character-wise compare of
// char16_t strings costs more than the rest of the lookup.
bool SameText(const std::u16string& a, const std::u16string& b) {
  // A name differing only in case fails here, which merely costs a dictionary lookup, where case
  // is ignored.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The colour of GetDefaultFont, read off the font record without making the whole font.
const TExcelColor& DefaultFontColor(const TWorkbookGlobals& globals) {
  static const TExcelColor automatic = TTbnFont::Create().Color;
  const TFontRecordList& fonts = globals.Get_Fonts();
  if (fonts.Get_Count() == 0) return automatic;
  const TXFRecordList& xfs = globals.Get_CellXFs();
  const TXFRecord* first = xfs.Get_Count() == 0 ? nullptr : xfs.Get_Item(0);
  return fonts.GetFontRecord(first == nullptr ? 0 : first->GetActualFontIndex(fonts))->Color;
}

// Lays style elements over one cell format. Decisions are taken from cell_, never from result_, so
// what an earlier element set does not block a later one. It holds references only and must not
// outlive its arguments.
class TStyleLayer {
 public:
  TStyleLayer(const TXlsxTableStyleRecord& style, const TDXFRecordList& dxfs, const TTbnFormat& cell,
              const TWorkbookGlobals& globals, TTbnFormat& result)
      : style_(style), dxfs_(dxfs), cell_(cell), globals_(globals), result_(result) {}

  bool Changed() const { return changed_; }

  // An element the style does not define counts as a band of 1.
  std::int32_t StripeSize(std::int32_t element) const {
    const TXlsxTableStyleElementRecord* e = style_.Element(element);
    return e == nullptr ? 1 : e->Size;
  }

  void Apply(std::int32_t element, const TTableCorners& corners) {
    const TXlsxTableStyleElementRecord* e = style_.Element(element);
    // An element without a DXF, or with an index outside the list that came with the style, leaves
    // the format alone.
    if (e == nullptr || e->DxfId < 0 || e->DxfId >= dxfs_.Get_Count()) return;
    ApplyDxf(corners, *dxfs_.Get_Item(e->DxfId));
  }

 private:
  TTbnFormat& Result() {
    // The copy is made at the first real change, so untouched cells cost nothing. It must happen
    // only once: a second copy would wipe out what earlier elements set.
    if (!changed_) {
      // Assigned in place, so the texts reuse what result already holds; only a gradient is
      // shared by a plain copy.
      result_ = cell_;
      if (cell_.FillPattern.StoredGradient != nullptr) result_.FillPattern = cell_.FillPattern.Clone();
      changed_ = true;
    }
    return result_;
  }

  void OfferBorder(const TTbnOneBorder& own, TTbnOneBorder TTbnBorders::*side, const TTbnOneBorder& border) {
    // Tests the cell's own border, so a header row's line can still replace one the whole-table
    // element put on the same side.
    if (own.Style != TTbnBorderStyle::None) return;
    Result().Borders.*side = border;
  }

  void ApplyDxf(const TTableCorners& c, const TDXFRecord& dxf) {
    if (dxf.HasAnyFill() && dxf.FillPattern.Pattern != TTbnPatternStyle::Zero &&
        cell_.FillPattern.Pattern == TTbnPatternStyle::None)
      dxf.ModifyPattern(Result().FillPattern);

    const TTbnOutsideBorders* inner = dxf.OutsideBorders.get();
    const bool hasInner = inner != nullptr && !inner->IsEmpty();
    if (dxf.ApplyBorders.HasValueMarker && (!dxf.ApplyBorders.Get_IsEmpty() || hasInner) &&
        dxf.Borders.HasValue()) {
      const TTbnBorders& own = cell_.Borders;
      // Each side gets either an inner or an outer line. With the whole-table element, a cell in
      // the first of several columns takes the outer left border and, on its right, the inner
      // vertical line.
      if (hasInner && inner->HasVertical) {
        if (!c.Left) OfferBorder(own.Left, &TTbnBorders::Left, inner->Vertical);
        if (!c.Right) OfferBorder(own.Right, &TTbnBorders::Right, inner->Vertical);
      }
      if (hasInner && inner->HasHorizontal) {
        if (!c.Top) OfferBorder(own.Top, &TTbnBorders::Top, inner->Horizontal);
        if (!c.Bottom) OfferBorder(own.Bottom, &TTbnBorders::Bottom, inner->Horizontal);
      }
      if (c.Left && dxf.ApplyBorders.Left) OfferBorder(own.Left, &TTbnBorders::Left, dxf.Borders.Left);
      if (c.Top && dxf.ApplyBorders.Top) OfferBorder(own.Top, &TTbnBorders::Top, dxf.Borders.Top);
      if (c.Right && dxf.ApplyBorders.Right) OfferBorder(own.Right, &TTbnBorders::Right, dxf.Borders.Right);
      if (c.Bottom && dxf.ApplyBorders.Bottom)
        OfferBorder(own.Bottom, &TTbnBorders::Bottom, dxf.Borders.Bottom);
    }

    if (dxf.ApplyFont.HasValueMarker && !dxf.Font.IsNull()) {
      const TTbnApplyFont& apply = dxf.ApplyFont;
      const std::uint16_t style = dxf.Font.Style;
      // Style bits are only added: a DXF that applies bold with the bit clear does not remove the
      // cell's bold or that of an earlier element.
      if (apply.HasStyleBoldAndItalic()) {
        if ((style & TTbnFontStyles::Italic) != 0) AddStyle(TTbnFontStyles::Italic);
        if ((style & TTbnFontStyles::Bold) != 0) AddStyle(TTbnFontStyles::Bold);
      }
      if (apply.HasStyleStrikeout() && (style & TTbnFontStyles::StrikeOut) != 0)
        AddStyle(TTbnFontStyles::StrikeOut);
      // A colour differing from the workbook's normal one counts as the cell's own choice and is
      // kept.
      if (apply.Color && IsNormalFontColor()) Result().Font.Color = dxf.Font.Color;
      if (apply.Underline && cell_.Font.Underline == TTbnUnderline::None)
        Result().Font.Underline = dxf.Font.Underline;
    }
  }

  // Whether the cell's own font colour is that of the workbook's first cell format.
  bool IsNormalFontColor() {
    if (normalColor_ < 0) normalColor_ = SameColor(cell_.Font.Color, DefaultFontColor(globals_)) ? 1 : 0;
    return normalColor_ == 1;
  }

  void AddStyle(std::uint16_t bit) {
    TTbnFormat& r = Result();
    r.Font.Style = static_cast<std::uint16_t>(r.Font.Style | bit);
  }

  const TXlsxTableStyleRecord& style_;
  const TDXFRecordList& dxfs_;
  const TTbnFormat& cell_;
  const TWorkbookGlobals& globals_;
  TTbnFormat& result_;
  bool changed_ = false;
  // -1 until first asked, then 0 or 1, so the colours are compared at most once per cell.
  std::int32_t normalColor_ = -1;
};

// Band sizes of one direction; sizes that give no period at all count as 1 each.
void BandSizes(const TStyleLayer& layer, std::int32_t firstElement, std::int32_t secondElement,
               std::int32_t& first, std::int32_t& second) {
  // Negative sizes become 0, and a single 0 leaves just the other band repeating. The sum must not
  // be 0, as callers take a remainder by it.
  first = std::max(0, layer.StripeSize(firstElement));
  second = std::max(0, layer.StripeSize(secondElement));
  if (first + second == 0) first = second = 1;
}

}  // namespace

// Returns false when nothing changed; result is then only marked null and the caller keeps using
// cellFormat. Result must be another object than cellFormat, which is read until the last element
// is applied.
bool TXlsxTable::ModifyFormat(std::int32_t row, std::int32_t col, const TTbnFormat& cellFormat,
                              TWorkbookGlobals& globals, TTbnFormat& result) const {
  // Only the marker: the rest of a null format is never read.
  result.HasValueMarker = false;
  if (StyleInfo == nullptr) return false;
  TXlsxTableStyleRecord* own = nullptr;
  const TXlsxTableStyleRecord* style = nullptr;
  const TDXFRecordList* dxfs = nullptr;
  const TXlsxTableStyleRecordList& workbookStyles = globals.Get_XlsxTableStyles();
  // A workbook style hides a built-in one of the same name. Style and DXF list must come from the
  // same source, because DxfId indexes that list.
  if (workbookStyles.Get_Count() > 0 && workbookStyles.TryGetValue(StyleInfo->Name, own)) {
    style = own;
    dxfs = &globals.Get_DXFs();
  } else if (builtinMemo_.Style != nullptr && SameText(builtinMemo_.Name, StyleInfo->Name)) {
    // The built-in styles never change: the last one found is kept per table.
    style = builtinMemo_.Style;
    dxfs = builtinMemo_.Dxfs;
  } else if (BuiltinTableStyles::TryGetValue(StyleInfo->Name, style, dxfs)) {
    builtinMemo_ = {StyleInfo->Name, style, dxfs};
  } else {
    return false;
  }
  TStyleLayer layer(*style, *dxfs, cellFormat, globals, result);

  const std::int32_t r1 = FirstRow;
  const std::int32_t r2 = LastRow;
  const std::int32_t c1 = FirstCol;
  const std::int32_t c2 = LastCol;
  const std::int32_t h = HeaderRowCount;
  const std::int32_t t = Get_TotalsRowRealCount();
  // With FirstRow 3 and one header row, row 3 is header and row 4 is data.
  const bool inHeader = row < r1 + h;
  const bool inTotals = TotalsRowShown && row > r2 - TotalsRowCount;
  const TTableStyleInfo& show = *StyleInfo;

  // The order of the calls from here on is the precedence: row stripes override column stripes,
  // and the header and totals rows override both.
  layer.Apply(kWholeTable, {row == r1, col == c1, row == r2, col == c2});
  if (show.ShowColumnStripes) {
    std::int32_t first = 1;
    std::int32_t second = 1;
    BandSizes(layer, kFirstColumnStripe, kSecondColumnStripe, first, second);
    // With bands of 2 and 1, the sixth column has p = 5 % 3 = 2: it is in the second band, and
    // both its left and right edge.
    const std::int32_t p = (col - c1) % (first + second);
    const TTableCorners corners{row == r1 + h - 1, p == 0 || p == first, row == r2 - t + 1,
                                p == first - 1 || p == first + second - 1};
    layer.Apply(p < first ? kFirstColumnStripe : kSecondColumnStripe, corners);
  }
  // Unlike column stripes, row stripes skip the header and totals rows. This also keeps p from
  // going negative, since a header row lies before the first data row.
  if (show.ShowRowStripes && !inHeader && !inTotals) {
    std::int32_t first = 1;
    std::int32_t second = 1;
    BandSizes(layer, kFirstRowStripe, kSecondRowStripe, first, second);
    const std::int32_t p = (row - r1 - h) % (first + second);
    const TTableCorners corners{p == 0 || p == first, col == c1, p == first - 1 || p == first + second - 1,
                                col == c2};
    layer.Apply(p < first ? kFirstRowStripe : kSecondRowStripe, corners);
  }
  // The area is one column wide, so left and right are both edges. The first column comes second
  // and so wins in a one-column table.
  if (show.ShowLastColumn && col == c2) layer.Apply(kLastColumn, {row == r1, true, row == r2, true});
  if (show.ShowFirstColumn && col == c1) layer.Apply(kFirstColumn, {row == r1, true, row == r2, true});
  if (inHeader) layer.Apply(kHeaderRow, {row == r1, col == c1, row == r1 + h - 1, col == c2});
  if (inTotals) layer.Apply(kTotalRow, {row == r2 - t + 1, col == c1, row == r2, col == c2});
  const TTableCorners headerCell{row == r1, true, row == r1 + h - 1, true};
  const TTableCorners totalCell{row == r2 - t + 1, true, row == r2, true};
  // Corner cells come last, over both their row and their column, and count only while that
  // column's own option is on.
  if (inHeader && col == c1 && show.ShowFirstColumn) layer.Apply(kFirstHeaderCell, headerCell);
  if (inHeader && col == c2 && show.ShowLastColumn) layer.Apply(kLastHeaderCell, headerCell);
  if (inTotals && col == c1 && show.ShowFirstColumn) layer.Apply(kFirstTotalCell, totalCell);
  if (inTotals && col == c2 && show.ShowLastColumn) layer.Apply(kLastTotalCell, totalCell);
  return layer.Changed();
}

bool TXlsxTableList::ModifyFormat(const TTbnFormat& cellFormat, std::int32_t row, std::int32_t col,
                                  TWorkbookGlobals& globals, TTbnFormat& result) const {
  const TXlsxTable* table = FindTable(row, col);
  if (table == nullptr) {
    // Outside any table the whole result is reset, not just its marker.
    result = TTbnFormat::Null();
    return false;
  }
  return table->ModifyFormat(row, col, cellFormat, globals, result);
}

}  // namespace tabulon
