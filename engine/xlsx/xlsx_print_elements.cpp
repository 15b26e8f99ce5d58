/*
 * Translates print margins and header and footer texts between the model and their XML, for sheets
 * and for charts. The margin reader and writer take their side names from the same table, so what
 * is written with one set of names reads back with that set. The reader replaces unusable numbers
 * with zero, while the writer passes on the model's values as they are. For the texts, one
 * function hands the caller the string that an element name stands for, and the other writes the
 * strings in a fixed order.
 */
#include "engine/xlsx/xlsx_print_elements.h"

#include <cmath>
#include <string_view>

#include "engine/core/sheet_records.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"

namespace tabulon {

namespace {

struct TSideNames {
  std::u16string_view Left, Right, Top, Bottom;
};

constexpr TSideNames kSheetSides{u"left", u"right", u"top", u"bottom"};
constexpr TSideNames kChartSides{u"l", u"r", u"t", u"b"};

// The result refers to a constant with static storage, so callers may keep the reference.
const TSideNames& Sides(TMarginNames names) {
  return names == TMarginNames::Chart ? kChartSides : kSheetSides;
}

}  // namespace

TXlsMargins ReadMarginsElement(TOpenXmlReader& r, TMarginNames names) {
  const auto margin = [&](std::u16string_view name) {
    const double v = r.GetAttributeAsDouble(name, 0);
    // NaN and infinities fail isfinite and -0.5 fails the sign test, so all of them give 0, while
    // 0.7 stays 0.7.
    return std::isfinite(v) && v >= 0 ? v : 0.0;
  };
  const TSideNames& sides = Sides(names);
  TXlsMargins m;
  m.Left = margin(sides.Left);
  m.Right = margin(sides.Right);
  m.Top = margin(sides.Top);
  m.Bottom = margin(sides.Bottom);
  // These two names are the same in sheets and charts, so they are not part of the side table.
  m.Header = margin(u"header");
  m.Footer = margin(u"footer");
  return m;
}

void WriteMarginsElement(TOpenXmlWriter& w, const TXlsMargins& m, TMarginNames names) {
  const TSideNames& sides = Sides(names);
  w.WriteStartElement(u"pageMargins", false);
  w.WriteAtt(sides.Left, m.Left);
  w.WriteAtt(sides.Right, m.Right);
  w.WriteAtt(sides.Top, m.Top);
  w.WriteAtt(sides.Bottom, m.Bottom);
  w.WriteAtt(u"header", m.Header);
  w.WriteAtt(u"footer", m.Footer);
  w.WriteEndElement();
}

// The pointer leads into hf, so it is valid only as long as hf is. The match is exact and
// case-sensitive, on a name without a prefix.
std::u16string* HeaderFooterText(THeaderAndFooter& hf, std::u16string_view element) {
  return element == u"oddHeader"     ? &hf.DefaultHeader
         : element == u"oddFooter"   ? &hf.DefaultFooter
         : element == u"evenHeader"  ? &hf.EvenHeader
         : element == u"evenFooter"  ? &hf.EvenFooter
         : element == u"firstHeader" ? &hf.FirstHeader
         : element == u"firstFooter" ? &hf.FirstFooter
                                     : nullptr;
}

void WriteHeaderFooterTexts(TOpenXmlWriter& w, const THeaderAndFooter& hf) {
  const auto text = [&](std::u16string_view name, const std::u16string& value) {
    w.WriteStartElement(name, false);
    w.WriteString(value);
    w.WriteEndElement();
  };
  // The order odd, even, first, each header before its footer, is the sequence the spreadsheet
  // schema prescribes.
  if (!hf.DefaultHeader.empty()) text(u"oddHeader", hf.DefaultHeader);
  if (!hf.DefaultFooter.empty()) text(u"oddFooter", hf.DefaultFooter);
  if (hf.DifferentOddEven) {
    text(u"evenHeader", hf.EvenHeader);
    text(u"evenFooter", hf.EvenFooter);
  }
  if (hf.DifferentFirst) {
    text(u"firstHeader", hf.FirstHeader);
    text(u"firstFooter", hf.FirstFooter);
  }
}

}  // namespace tabulon
