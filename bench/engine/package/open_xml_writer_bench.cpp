// One sheet part of 100,000 rows x 10 cells written through the part writer's element and
// attribute operations (held-back start tags) against the XML writer alone.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/package/open_xml_writer.h"
#include "engine/package/xml_writer.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Writes the same kind of worksheet through two layers to show what the upper one costs.
// PartWriter drives the part writer, with values either as ready texts or as numbers, and
// XmlWriterSheet makes the matching calls on the XML writer directly. Each pass writes to a fresh
// memory stream, and the summed sizes become a throughput figure, so the loops must keep the same
// rows, cells and values to stay comparable.
constexpr int kRows = 100000;
constexpr int kCols = 10;

// typed: the number overloads of the part writer; else the same texts as the XML writer alone.
void PartWriter(benchmark::State& state, bool typed) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    rtl::TMemoryStream ms;
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, true);
    w.WriteStartDocument(u"worksheet", true);
    w.WriteStartElement(u"sheetData");
    // Declared outside the loops so that its buffer is reused from cell to cell. A reference is
    // one letter plus the row text, which holds for up to 26 columns; the ten here end at J.
    std::u16string ref;
    for (int r = 1; r <= kRows; ++r) {
      w.WriteStartElement(u"row");
      // Made once per row for the cell references, so the typed run also pays for this conversion.
      const std::u16string row = rtl::IntToStr(r);
      if (typed)
        w.WriteAtt(u"r", r);
      else
        w.WriteAtt(u"r", row);
      for (int c = 0; c < kCols; ++c) {
        ref.assign(1, static_cast<char16_t>(u'A' + c));
        ref += row;
        w.WriteStartElement(u"c");
        w.WriteAtt(u"r", ref);
        if (c % 3 == 2) w.WriteAtt(u"t", u"s");
        if (typed && c % 3 == 2)
          w.WriteElement(u"v", r % 977);
        else if (typed)
          w.WriteElement(u"v", r * 31 + c + 0.25);
        else
          w.WriteElement(u"v", c % 3 == 2 ? rtl::IntToStr(r % 977) : rtl::IntToStr(r * 31 + c) + u".25",
                         false);
        w.WriteEndElement();
      }
      w.WriteEndElement();
    }
    // This closes sheetData. The worksheet element was opened by WriteStartDocument, so its end is
    // left to WriteEndDocument.
    w.WriteEndElement();
    w.WriteEndDocument();
    w.Close();
    bytes += ms.GetSize();
  }
  state.SetBytesProcessed(bytes);
}

void PartWriterSheet(benchmark::State& state) { PartWriter(state, false); }
void PartWriterSheetTypedValues(benchmark::State& state) { PartWriter(state, true); }

void XmlWriterSheet(benchmark::State& state) {
  std::int64_t bytes = 0;
  const TOpenXmlNamespaces& ns = TOpenXmlNamespaces::GetNamespaces(false);
  for (auto _ : state) {
    rtl::TMemoryStream ms;
    TXmlWriter w(ms, true);
    w.WriteStartDocument(true, u"utf-8");
    w.WriteStartElement({}, u"worksheet", ns.MainNamespace);
    w.WriteAttributeString(u"xmlns", u"r", {}, ns.RelationshipsNamespace);
    w.WriteStartElement(u"sheetData");
    std::u16string ref;
    for (int r = 1; r <= kRows; ++r) {
      w.WriteStartElement(u"row");
      const std::u16string row = rtl::IntToStr(r);
      w.WriteAttributeString(u"r", row);
      for (int c = 0; c < kCols; ++c) {
        ref.assign(1, static_cast<char16_t>(u'A' + c));
        ref += row;
        w.WriteStartElement(u"c");
        w.WriteAttributeString(u"r", ref);
        if (c % 3 == 2) w.WriteAttributeString(u"t", u"s");
        // The same number texts as the part writer produces.
        const std::u16string value = c % 3 == 2 ? rtl::IntToStr(r % 977) : rtl::IntToStr(r * 31 + c) + u".25";
        w.WriteElementString({}, u"v", {}, value);
        w.WriteEndElement();
      }
      w.WriteEndElement();
    }
    // Two ends are needed here, for sheetData and worksheet, because both were opened by explicit
    // calls.
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();
    w.Flush();
    bytes += ms.GetSize();
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(PartWriterSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlWriterSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(PartWriterSheetTypedValues)->Unit(benchmark::kMillisecond);
