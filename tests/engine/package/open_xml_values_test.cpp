// Typed values of the Open XML writer and the reader's attribute getters, paired: each value is
// written, compared byte for byte, then read back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/drawing_values.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// The element e as the writer leaves it.
std::string Write(const std::function<void(TOpenXmlWriter&)>& body) {
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
  // The part starts directly with the root tag, without an XML declaration; the fixed offsets
  // below depend on that.
  w.CreatePart(ms, false);
  w.WriteStartElement(u"root", u"", u"", false);
  w.WriteStartElement(u"e");
  body(w);
  w.WriteEndElement();
  w.WriteEndElement();
  // The stream is read only after Close, when the writer has finished with it.
  w.Close();
  const std::string text(ms.Bytes().begin(), ms.Bytes().end());
  // An element e that received neither attribute nor content is not written at all, and root then
  // closes itself. This text is 8 characters long, so the length computed below would wrap round
  // and the result would be "/>" instead of nothing.
  if (text == "<root />") return "";
  // Cuts off "<root>", 6 characters, and "</root>", 7 characters, which makes 13. For example,
  // <root><e b="0" /></root> has 24 characters, and the 11 from position 6 on are <e b="0" />.
  return text.substr(6, text.size() - 13);
}

// A reader standing on the first element inside root.
struct Read {
  explicit Read(const std::string& inner) {
    const std::string xml = "<root>" + inner + "</root>";
    stream.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    stream.SetPosition(0);
    // Built in the body, not in an initialiser, because the stream must be filled and rewound
    // before a reader is put on it.
    reader = std::make_unique<TOpenXmlReader>(stream);
    // The first call reaches root, the second the element under test, so a check can ask for
    // attributes at once.
    reader->NextTag();
    reader->NextTag();
  }
  // Declared before the reader, which refers to it, so that it is destroyed after the reader.
  rtl::TMemoryStream stream;
  std::unique_ptr<TOpenXmlReader> reader;
};

}  // namespace

TEST(OpenXmlValues, WrittenAndReadBack) {
  struct Case {
    const char* what;
    // Adds attributes or children to the open element e; Write opens and closes that element.
    std::function<void(TOpenXmlWriter&)> write;
    // The expected text of e, or an empty string where the writer is to leave out the element
    // altogether.
    std::string xml;
    // Runs with the cursor on e. For a case that writes nothing it gets an e without attributes,
    // and so shows what the getter returns for a missing one.
    std::function<void(TOpenXmlReader&)> check;
  };
  // The numbers are top row, left column, bottom row and right column.
  const TXlsCellRange a1 = TXlsCellRange::Create(0, 0, 0, 0);
  // Read as zero-based, 1, 1, 9, 3 is B2:D10; read as one-based, the same numbers are A1:C9. The
  // range cases use this one value with both settings of the flag.
  const TXlsCellRange b2d10 = TXlsCellRange::Create(1, 1, 9, 3);
  // Several cases rest on scaled values. A percentage is stored times 100000, so 0.5 becomes
  // 50000, and an angle times 60000, so 90 becomes 5400000. The angle getter takes its default in
  // stored units: 60000 comes back as 1. A colour written with alpha has eight digits, and a zero
  // alpha is written as opaque, so 0x00FF00 gives FF00FF00, while 0x1FF0000 keeps its alpha as
  // 01FF0000. Without alpha it has six digits.
  const Case cases[] = {
      {"Boolean equal to its default", [](TOpenXmlWriter& w) { w.WriteAtt(u"hidden", false, false); }, "",
       [](TOpenXmlReader& r) { EXPECT_FALSE(r.GetAttributeAsBool(u"hidden", false)); }},
      {"Boolean other than its default", [](TOpenXmlWriter& w) { w.WriteAtt(u"hidden", true, false); },
       "<e hidden=\"1\" />", [](TOpenXmlReader& r) { EXPECT_TRUE(r.GetAttributeAsBool(u"hidden", false)); }},
      {"Boolean forced", [](TOpenXmlWriter& w) { w.WriteAtt(u"b", false, false, true); }, "<e b=\"0\" />",
       [](TOpenXmlReader& r) { EXPECT_FALSE(r.GetAttributeAsBool(u"b", true)); }},
      {"an empty string", [](TOpenXmlWriter& w) { w.WriteAtt(u"s", u""); }, "",
       [](TOpenXmlReader& r) { EXPECT_FALSE(r.HasAttribute(u"s")); }},
      {"an empty string kept", [](TOpenXmlWriter& w) { w.WriteAtt(u"s", u"", false); }, "<e s=\"\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsInt(u"s", 7), 7); }},
      {"a text to escape", [](TOpenXmlWriter& w) { w.WriteAtt(u"s", u"a<\"&"); },
       "<e s=\"a&lt;&quot;&amp;\" />", [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttribute(u"s"), u"a<\"&"); }},
      {"integer", [](TOpenXmlWriter& w) { w.WriteAtt(u"s", 12); }, "<e s=\"12\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsInt(u"s", 0), 12); }},
      {"integer equal to its default", [](TOpenXmlWriter& w) { w.WriteAtt(u"s", 0, 0); }, "",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsInt(u"s", 0), 0); }},
      {"64-bit", [](TOpenXmlWriter& w) { w.WriteAtt(u"n", std::int64_t{-5000000000}); },
       "<e n=\"-5000000000\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsLong(u"n", 0), -5000000000); }},
      {"unsigned", [](TOpenXmlWriter& w) { w.WriteAtt(u"n", 4294967295u); }, "<e n=\"4294967295\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsLong(u"n", 0), 4294967295); }},
      {"double", [](TOpenXmlWriter& w) { w.WriteAtt(u"x", 0.1); }, "<e x=\"0.1\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsDouble(u"x", 0), 0.1); }},
      {"small double", [](TOpenXmlWriter& w) { w.WriteAtt(u"x", 1E-5); }, "<e x=\"1E-05\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsDouble(u"x", 0), 1E-5); }},
      {"percent", [](TOpenXmlWriter& w) { w.WriteAttPercent(u"alpha", 0.5); }, "<e alpha=\"50000\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsPercent(u"alpha", 1), 0.5); }},
      {"angle", [](TOpenXmlWriter& w) { w.WriteAttAsAngle(u"rot", 90); }, "<e rot=\"5400000\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsAngle(u"rot", 0), 90); }},
      {"angle equal to its default", [](TOpenXmlWriter& w) { w.WriteAttAsAngle(u"rot", 0.0, 0.0); }, "",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsAngle(u"rot", 60000), 1); }},
      {"opaque colour", [](TOpenXmlWriter& w) { w.WriteAttHexColor(u"rgb", 0x00FF00, true); },
       "<e rgb=\"FF00FF00\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsHex(u"rgb", 0), 0xFF00FF00); }},
      {"colour with its alpha", [](TOpenXmlWriter& w) { w.WriteAttHexColor(u"rgb", 0x80FF0000, true); },
       "<e rgb=\"80FF0000\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsHex(u"rgb", 0), 0x80FF0000); }},
      {"colour with a small alpha", [](TOpenXmlWriter& w) { w.WriteAttHexColor(u"rgb", 0x1FF0000, true); },
       "<e rgb=\"01FF0000\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsHex(u"rgb", 0), 0x1FF0000); }},
      {"colour without alpha", [](TOpenXmlWriter& w) { w.WriteAttHexColor(u"rgb", 0xff, false); },
       "<e rgb=\"0000FF\" />", [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsHex(u"rgb", 0), 0xFF); }},
      {"hexadecimal", [](TOpenXmlWriter& w) { w.WriteAttHex(u"h", 255, 4); }, "<e h=\"00FF\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsHex(u"h", 0), 255); }},
      {"one-cell range", [&](TOpenXmlWriter& w) { w.WriteAttAsRange(u"ref", a1, false); }, "<e ref=\"A1\" />",
       [&](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsRange(u"ref", false), a1); }},
      {"range", [&](TOpenXmlWriter& w) { w.WriteAttAsRange(u"ref", b2d10, false); }, "<e ref=\"B2:D10\" />",
       [&](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsRange(u"ref", false), b2d10); }},
      {"one-based range", [&](TOpenXmlWriter& w) { w.WriteAttAsRange(u"ref", b2d10, true); },
       "<e ref=\"A1:C9\" />",
       [&](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsRange(u"ref", true), b2d10); }},
      {"no range", [](TOpenXmlWriter& w) { w.WriteAttAsRange(u"ref", TXlsCellRange::Null(), false); }, "",
       [](TOpenXmlReader& r) { EXPECT_TRUE(r.GetAttributeAsRange(u"ref", false).IsNull()); }},
      {"series skipping an empty range",
       [&](TOpenXmlWriter& w) {
         // The null range comes first on purpose: skipping it must not leave a space at the start
         // of the list.
         const TXlsCellRange ranges[] = {TXlsCellRange::Null(), a1, b2d10};
         w.WriteAttAsSeriesOfRanges(u"sqref", ranges, false);
       },
       "<e sqref=\"A1 B2:D10\" />",
       [&](TOpenXmlReader& r) {
         // Two ranges come back for the three written, since the null one leaves no trace in the
         // text.
         EXPECT_EQ(r.GetAttributeAsSeriesOfRanges(u"sqref", false), (std::vector<TXlsCellRange>{a1, b2d10}));
       }},
      {"series of empty ranges",
       [](TOpenXmlWriter& w) {
         // When nothing remains after skipping, the attribute itself is left out, not written
         // empty; the getter then returns an empty list.
         const TXlsCellRange ranges[] = {TXlsCellRange::Null()};
         w.WriteAttAsSeriesOfRanges(u"sqref", ranges, false);
       },
       "", [](TOpenXmlReader& r) { EXPECT_TRUE(r.GetAttributeAsSeriesOfRanges(u"sqref", false).empty()); }},
      {"address",
       [](TOpenXmlWriter& w) { w.WriteAttAsAddress(u"a", TCellAddress::Create(2, 1, true, false)); },
       "<e a=\"A$2\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetAttributeAsAddress(u"a").Get_CellRef(), u"A$2"); }},
      {"no address", [](TOpenXmlWriter& w) { w.WriteAttAsAddress(u"a", TCellAddress::Empty()); }, "",
       [](TOpenXmlReader& r) { EXPECT_TRUE(r.GetAttributeAsAddress(u"a").IsNull()); }},
      {"relationship id", [](TOpenXmlWriter& w) { w.WriteRelationship(u"id", 2); },
       "<e xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId2\" />",
       [](TOpenXmlReader& r) { EXPECT_EQ(r.GetRelationship(u"id"), u"rId2"); }},
      {"kept attributes",
       [](TOpenXmlWriter& w) {
         // Declares the prefix k first. The next call names just the namespace urn:k, and the
         // attribute comes out as k:v.
         w.WriteAtt(u"xmlns", u"k", u"", u"urn:k");
         // The raw form keeps an empty value, whereas WriteAtt drops an empty string unless told
         // otherwise.
         w.WriteAttRaw(u"k", u"urn:k", u"v", u"");
         w.WriteAtt(u"plain", u"1");
       },
       "<e xmlns:k=\"urn:k\" k:v=\"\" plain=\"1\" />",
       [](TOpenXmlReader& r) {
         // The declaration of k is not in the list; the two real attributes follow in document
         // order. Create takes namespace, value, name and prefix.
         EXPECT_EQ(r.GetAttributes(),
                   (std::vector<TXlsxAttribute>{TXlsxAttribute::Create(u"urn:k", u"", u"v", u"k"),
                                                TXlsxAttribute::Create(u"", u"1", u"plain", u"")}));
       }},
      {"whole number element", [](TOpenXmlWriter& w) { w.WriteElement(u"v", 3.0); }, "<e><v>3</v></e>",
       [](TOpenXmlReader& r) {
         // The cursor starts on e, so one step leads to the child v, whose text is then read.
         r.NextTag();
         EXPECT_EQ(r.ReadValueAsDouble(), 3);
       }},
      {"fraction element", [](TOpenXmlWriter& w) { w.WriteElement(u"v", 3.5); }, "<e><v>3.5</v></e>",
       [](TOpenXmlReader& r) {
         r.NextTag();
         EXPECT_EQ(r.ReadValueAsDouble(), 3.5);
       }},
      {"element beyond 32 bits", [](TOpenXmlWriter& w) { w.WriteElement(u"v", 3e9); },
       "<e><v>3000000000</v></e>",
       [](TOpenXmlReader& r) {
         r.NextTag();
         // The value is above 2147483647, the largest 32-bit signed integer, and must still be
         // written as a plain whole number without an exponent.
         EXPECT_EQ(r.ReadValueAsDouble(), 3e9);
       }},
      {"round-trip element", [](TOpenXmlWriter& w) { w.WriteElement(u"v", 0.1 + 0.2); },
       "<e><v>0.30000000000000004</v></e>",
       [](TOpenXmlReader& r) {
         r.NextTag();
         // The sum is not the double nearest to 0.3, so 17 significant digits are needed.
         // Comparing for exact equality shows that no bit is lost between writing and reading.
         EXPECT_EQ(r.ReadValueAsDouble(), 0.1 + 0.2);
       }},
      {"integer and Boolean elements",
       [](TOpenXmlWriter& w) {
         w.WriteElement(u"i", -4);
         w.WriteElement(u"b", true);
       },
       "<e><i>-4</i><b>1</b></e>",
       [](TOpenXmlReader& r) {
         r.NextTag();
         EXPECT_EQ(r.ReadValueAsInt(), -4);
       }},
      {"val forms",
       [](TOpenXmlWriter& w) {
         // The last argument is the default. A value equal to it still gives the element, but
         // without val, as in <data />; a different one is written out, so false against true
         // gives val="0".
         w.WriteVal(u"data", true, true);
         w.WriteVal(u"data", false, true);
         w.WriteVal(u"date1904", true, false);
         // These three calls leave just two o elements: unlike WriteVal, the optional form can
         // leave out the whole element.
         w.WriteOptionalElement(u"o", false, false);
         w.WriteOptionalElement(u"o", true, false);
         w.WriteOptionalElement(u"o", false, true);
       },
       "<e><data /><data val=\"0\" /><date1904 val=\"1\" /><o val=\"0\" /><o /></e>",
       [](TOpenXmlReader& r) {
         r.NextTag();
         // This data element has no val, so the true comes from the default passed in. The second
         // one carries val="0", which overrides the same default.
         EXPECT_TRUE(r.GetAttributeAsBool(u"val", true));
         r.NextTag();
         EXPECT_FALSE(r.GetAttributeAsBool(u"val", true));
       }},
  };
  for (const Case& c : cases) {
    const std::string xml = Write(c.write);
    EXPECT_EQ(xml, c.xml) << c.what;
    // Reads back what was really written, not the expected text, so a wrong output is also seen
    // through the getter. An empty output is replaced by a bare e, because the reader needs an
    // element to stand on.
    Read read(xml.empty() ? "<e/>" : xml);
    SCOPED_TRACE(c.what);
    c.check(*read.reader);
  }
}

TEST(OpenXmlValues, GetterForms) {
  Read read(
      "<e p1=\"25%\" p2=\"25000\" c1=\"2.54cm\" c2=\"1in\" c3=\"914400\" c4=\"72pt\" c5=\"25.4mm\" "
      "b=\"maybe\" "
      "s=\"A1  B2:C3\" h=\"zz\" n=\"x\" q=\"A1:B2\"/>");
  TOpenXmlReader& r = *read.reader;
  EXPECT_EQ(r.GetAttributeAsPercent(u"p1", 0), 0.25);
  // The percent sign decides the scale: "25%" is divided by 100 and the bare 25000 by 100000, and
  // both give 0.25.
  EXPECT_EQ(r.GetAttributeAsPercent(u"p2", 0), 0.25);
  EXPECT_EQ(r.GetAttributeAsPercent(u"missing", 0.7), 0.7);
  // The five forms are one length, an inch: 2.54 cm, 25.4 mm, 72 points, or 914400 EMU when no
  // unit is given.
  for (const char16_t* name : {u"c1", u"c2", u"c3", u"c4", u"c5"})
    EXPECT_EQ(r.GetAttributeAsDrawingCoord(name, TDrawingCoordinate::Create()).Emu, 914400)
        << rtl::Utf16ToUtf8(name);
  EXPECT_EQ(r.GetAttributeAsDrawingCoord(u"missing", TDrawingCoordinate::Create(5)).Emu, 5);
  // The exception is caught by hand because its error code is checked too, which EXPECT_THROW does
  // not do. Without the failure inside the try block, a call that returned normally would pass
  // unnoticed.
  try {
    r.GetAttributeAsBool(u"b", false);
    ADD_FAILURE() << "maybe read as a Boolean";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
  }
  // The list has two spaces between its ranges; the gap must not produce an empty third range.
  // Read as one-based, A1 is 1, 1, 1, 1 and B2:C3 is 2, 2, 3, 3.
  const std::vector<TXlsCellRange> ranges = r.GetAttributeAsSeriesOfRanges(u"s", true);
  EXPECT_EQ(ranges, (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 1, 1, 1),
                                                TXlsCellRange::Create(2, 2, 3, 3)}));
  // The same text read twice: the flag shifts the four numbers by one, from 0, 0, 1, 1 to 1, 1, 2,
  // 2.
  EXPECT_EQ(r.GetAttributeAsRange(u"q", false), TXlsCellRange::Create(0, 0, 1, 1));
  EXPECT_EQ(r.GetAttributeAsRange(u"q", true), TXlsCellRange::Create(1, 1, 2, 2));
  // The default covers a missing attribute, not an unreadable one: "zz" and "x" are present but
  // are no numbers, so both getters throw instead of returning 0.
  EXPECT_THROW(r.GetAttributeAsHex(u"h", 0), rtl::Exception);
  EXPECT_THROW(r.GetAttributeAsInt(u"n", 0), rtl::Exception);
}
