// The Open XML part writer: held-back start tags, parts and their names, relationship ids,
// markup compatibility and kept XML, byte for byte.
#include "engine/package/open_xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/records/future_storage.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// The false picks the namespace set whose addresses begin with schemas.openxmlformats.org, as the
// expected texts below spell out.
const TOpenXmlNamespaces& Transitional() { return TOpenXmlNamespaces::GetNamespaces(false); }

// What the operations write inside a root element, as text (declaration and root left out).
std::u16string Inside(const std::function<void(TOpenXmlWriter&)>& body) {
  // The writer gets no package stream, only this memory stream as a bare part, so the bytes hold
  // just the XML. No declaration appears either, because no start of a document is written.
  rtl::TMemoryStream ms;
  {
    TOpenXmlWriter w(nullptr, true, Transitional());
    w.CreatePart(ms, false);
    // The last argument turns off holding back, so the root is written even when the body leaves
    // nothing. That case gives the self-closed form tested for below.
    w.WriteStartElement(u"root", u"", u"", false);
    body(w);
    w.WriteEndElement();
    w.Close();
  }
  const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
  std::u16string text = rtl::Utf8ToUtf16(std::string(b.begin(), b.end()));
  if (text == u"<root />") return u"";
  // This fails when the body puts an attribute on the root itself, because the fixed offsets below
  // hold only for a bare root tag.
  EXPECT_EQ(text.substr(0, 6), u"<root>") << rtl::Utf16ToUtf8(text);
  // The opening root tag is 6 units long and the closing one 7. For a body that writes a
  // self-closed x, the text has 18 units, and the 5 from offset 6 are returned.
  return text.substr(6, text.size() - 6 - 7);
}

// Returns the code carried by an exception of type E, or -1 when nothing is raised. An expected 0
// therefore proves that the exception came. An exception of another type passes through and fails
// the test.
template <typename E>
std::int32_t Code(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.ErrorCode();
  }
  return -1;
}

struct TPackage {
  rtl::TMemoryStream Stream;
  std::unique_ptr<TZippyReader> Open() {
    // Writing, or an earlier opening, leaves the position somewhere past the start, so each
    // opening rewinds first. That lets Entry be called again and again on one package.
    Stream.SetPosition(0);
    auto zip = std::make_unique<TZippyReader>();
    zip->Open(Stream, false);
    return zip;
  }
  // Names here have no leading slash, although the writer is given part names with one: the part
  // /xl/styles.xml is the entry xl/styles.xml.
  std::string Entry(const std::u16string& name) {
    auto zip = Open();
    auto s = zip->GetFile(name);
    // Read fills characters that already exist, so the string gets its full length from the entry
    // before the call.
    std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
    s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  }
};

}  // namespace

// Each body runs inside an open root, and the expected text is what it leaves there. A start tag
// waits until an attribute, some content or raw XML needs it. If its end comes first, the element
// is never written.
TEST(OpenXmlWriter, HeldBackStartTags) {
  struct Case {
    const char* what;
    std::function<void(TOpenXmlWriter&)> body;
    std::u16string expected;
  };
  const Case cases[] = {
      {"an element with nothing inside",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"cols");
         w.WriteEndElement();
       },
       u""},
      {"a parent of only dropped children",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"cols");
         w.WriteStartElement(u"col");
         // Neither attribute is written: one value is empty, and the other is false with false as
         // its last argument. The col therefore has nothing to make it appear, and neither does
         // cols.
         w.WriteAtt(u"width", u"");
         w.WriteAtt(u"hidden", false, false);
         w.WriteEndElement();
         w.WriteStartElement(u"col");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       u""},
      {"an attribute makes the element and its parents appear",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"row");
         w.WriteStartElement(u"c");
         // This attribute forces out the waiting row first and then the c, so the parent always
         // precedes its child. The second c gets nothing and disappears without a trace.
         w.WriteAtt(u"r", u"A1");
         w.WriteEndElement();
         w.WriteStartElement(u"c");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       u"<row><c r=\"A1\" /></row>"},
      {"an empty string still makes the element appear",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"x");
         // Empty content counts as content, whereas an empty attribute value does not count as an
         // attribute.
         w.WriteString(u"");
         w.WriteEndElement();
       },
       u"<x />"},
      {"an element written at once",
       [](TOpenXmlWriter& w) {
         // With false the tag does not wait, so an element with nothing inside is still written.
         w.WriteStartElement(u"x", false);
         w.WriteEndElement();
       },
       u"<x />"},
      {"the default element prefix",
       [](TOpenXmlWriter& w) {
         // The prefix is applied by both WriteStartElement and WriteElement. No declaration is
         // added for it, so whoever sets it must have the prefix declared further out.
         w.DefaultElementPrefix = u"a";
         w.WriteStartElement(u"p");
         w.WriteElement(u"t", u"x");
         w.WriteEndElement();
       },
       u"<a:p><a:t>x</a:t></a:p>"},
      {"raw XML",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"e");
         // Raw text is copied without escaping, and it also forces out the waiting start tag of e.
         w.WriteRaw(u"<k/>");
         w.WriteEndElement();
       },
       u"<e><k/></e>"},
      {"empty element value", [](TOpenXmlWriter& w) { w.WriteElement(u"t", u""); }, u"<t />"},
      {"leading space preserved", [](TOpenXmlWriter& w) { w.WriteElement(u"t", u" a"); },
       u"<t xml:space=\"preserve\"> a</t>"},
      {"leading space, preserving not allowed", [](TOpenXmlWriter& w) { w.WriteElement(u"t", u" a", false); },
       u"<t> a</t>"},
      {"a relationship attribute",
       [](TOpenXmlWriter& w) {
         w.WriteStartElement(u"drawing");
         // The number 3 becomes rId3. The root does not declare the r prefix, so the declaration
         // is written on the element that uses it.
         w.WriteRelationship(u"id", 3);
         w.WriteEndElement();
       },
       u"<drawing xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
       u"r:id=\"rId3\" />"},
      {"a fallback for the older versions",
       [](TOpenXmlWriter& w) {
         w.WriteStartAlternateContent();
         // For v2007 a Fallback is written instead of a Choice. Two ends are needed, the first for
         // the Fallback and the second for the AlternateContent, and both elements appear although
         // they are empty.
         w.WriteChoice(TExcelFileFormat::v2007, false);
         w.WriteEndElement();
         w.WriteEndElement();
       },
       u"<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
       u"<mc:Fallback /></mc:AlternateContent>"},
      {"a choice of the 2010 drawing extensions",
       [](TOpenXmlWriter& w) {
         w.WriteStartAlternateContent();
         // The true asks for the drawing extensions, so the Choice declares a14 and names that
         // same prefix in Requires.
         w.WriteChoice(TExcelFileFormat::v2010, true);
         w.WriteEndElement();
         w.WriteEndElement();
       },
       u"<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
       u"<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\" />"
       u"</mc:AlternateContent>"},
  };
  // The label of the case is printed on failure, since the texts alone do not tell which rule
  // broke.
  for (const Case& c : cases) EXPECT_EQ(Inside(c.body), c.expected) << c.what;
}

TEST(OpenXmlWriter, EndingMoreThanStartedRaises) {
  TOpenXmlWriter w(nullptr, true, Transitional());
  rtl::TMemoryStream ms;
  w.CreatePart(ms, false);
  w.WriteStartElement(u"x");
  w.WriteEndElement();
  // The x was held back and never reached the stream, yet its end has been counted, so one more
  // end has no element to close.
  EXPECT_THROW(w.WriteEndElement(), rtl::Exception);
  // Without a stream there is no package to put parts or relationships in.
  EXPECT_EQ(Code<ETabulonCoreException>([&] { w.CreateBinPart(u"/x.bin", u"application/x"); }), 0);
  EXPECT_EQ(Code<ETabulonCoreException>([&] { w.CreateRelationshipToUri(u"/x.bin", 0, u"urn:t", u"rId1"); }),
            0);
}

// The two versions are tried with both values of the second argument, and each raises with code 0.
// The versions 2007 and 2010 are the ones the table above writes.
TEST(OpenXmlWriter, ChoiceAboveTheSupportedVersionRaises) {
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(nullptr, true, Transitional());
  w.CreatePart(ms, false);
  EXPECT_EQ(Code<ETabulonXlsAdapterException>([&] { w.WriteChoice(TExcelFileFormat::v2013, false); }), 0);
  EXPECT_EQ(Code<ETabulonXlsAdapterException>([&] { w.WriteChoice(TExcelFileFormat::v2016, true); }), 0);
}

TEST(OpenXmlWriter, KeptXmlOfOneExtensionIgnoresLetterCase) {
  std::unique_ptr<TFutureStorage> storage;
  // In Create the value comes before the name: this attribute is written as uri with the value
  // {ABC-1}.
  const std::vector<TXlsxAttribute> atts{TXlsxAttribute::Create(u"", u"{ABC-1}", u"uri", u"")};
  TFutureStorage::Add(storage, std::make_unique<TWorkbookOrSheetExtLstRecord>(u"<x14:a/>", u"ext", u"", u"",
                                                                              atts, u"{ABC-1}"));
  // This record has no attributes, so its id is known only from the last argument.
  TFutureStorage::Add(storage, std::make_unique<TWorkbookOrSheetExtLstRecord>(
                                   u"<x14:b/>", u"ext", u"", u"", std::vector<TXlsxAttribute>{}, u"{DEF-2}"));
  // A plain record has neither an element name nor an id, so it is written bare, without an ext
  // around it.
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(u"<plain/>"));
  // The id asked for is in small letters and still finds the first record. The output keeps the
  // letter case of the stored attribute.
  EXPECT_EQ(Inside([&](TOpenXmlWriter& w) { w.WriteFutureStorage(storage.get(), u"{abc-1}", {}); }),
            u"<ext uri=\"{ABC-1}\"><x14:a/></ext>");
  // An empty id selects the records of every extension, less those listed here, and the list
  // ignores letter case too. The plain record has no id to match, so it stays.
  const std::vector<std::u16string> exclude{u"{def-2}"};
  EXPECT_EQ(Inside([&](TOpenXmlWriter& w) { w.WriteFutureStorage(storage.get(), u"", exclude); }),
            u"<ext uri=\"{ABC-1}\"><x14:a/></ext><plain/>");
  // No storage leaves the element held back, so it disappears.
  EXPECT_EQ(Inside([&](TOpenXmlWriter& w) {
              w.WriteStartElement(u"extLst");
              w.WriteFutureStorage(nullptr);
              w.WriteEndElement();
            }),
            u"");
}

TEST(OpenXmlWriter, PartNamesSheetNumbersAndIds) {
  rtl::TMemoryStream ms;
  TOpenXmlWriter w(&ms, false, Transitional());
  // The second constructor argument decides the prefix of the ids: false gives tbId3, true gives
  // rId3.
  EXPECT_EQ(w.GetRId(3), u"tbId3");
  EXPECT_EQ(TOpenXmlWriter(nullptr, true, Transitional()).GetRId(3), u"rId3");
  std::u16string names;
  // Each call uses up a number, and worksheets and chart sheets are counted apart. The kinds 0, 1,
  // 0, 0 therefore give sheet1, chart sheet1, sheet2 and sheet3, and the order of the calls
  // matters.
  for (std::int32_t kind : {0, 1, 0, 0}) names += w.GetSheetRelationship(kind, false).Uri + u" ";
  EXPECT_EQ(names,
            u"/xl/worksheets/sheet1.xml /xl/chartsheets/sheet1.xml /xl/worksheets/sheet2.xml "
            u"/xl/worksheets/sheet3.xml ");
  EXPECT_EQ(w.GetSheetRelationship(3, true).Uri, u"/xl/macrosheets/intlsheet1.xml");
  // Kind 4 has no part name, so it raises instead of giving an empty relationship.
  EXPECT_EQ(Code<ETabulonCoreException>([&] { w.GetSheetRelationship(4, false); }), 0);

  w.CreatePart(u"/xl/styles.xml", u"application/xml");
  try {
    w.CreatePart(u"/xl/styles.xml", u"application/xml");
    ADD_FAILURE() << "a part name created twice";
  } catch (const ETabulonCoreException& e) {
    // The message is compared here and not the code, because a code of 0 would not tell this error
    // from others of the same type.
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
  }
  // The part named by taken is created first, unless it is empty. Then a free name is requested
  // for asked.
  struct Unique {
    std::u16string taken, asked, expected;
  };
  // The rows share one writer, so names pile up. Asking gives a free name but does not reserve it:
  // the first row is offered image4, the third row can still create it, and image3 then leads to
  // image5. A name without a number at its end gets 1, as data becomes data1.
  const Unique unique[] = {
      {u"/xl/media/image3.png", u"/xl/media/image3.png", u"/xl/media/image4.png"},
      {u"/xl/embeddings/data.bin", u"/xl/embeddings/data.bin", u"/xl/embeddings/data1.bin"},
      {u"/xl/media/image4.png", u"/xl/media/image3.png", u"/xl/media/image5.png"},
      {u"/abc", u"/abc", u"/abc1"},
      {u"", u"/xl/free.xml", u"/xl/free.xml"},
  };
  for (const Unique& u : unique) {
    if (!u.taken.empty()) w.CreateBinPart(u.taken, u"application/octet-stream");
    EXPECT_EQ(w.CreateUniqueUri(u.asked), u.expected) << rtl::Utf16ToUtf8(u.asked);
  }
  w.Close();
}

TEST(OpenXmlWriter, PushedPartLandsAfterTheOpenPartAndTargetsAreRelative) {
  TPackage p;
  {
    TOpenXmlWriter w(&p.Stream, true, Transitional());
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.WriteStartDocument(u"workbook", true);
    w.WriteEndDocument();
    const TSheetRelationship sheet = w.GetSheetRelationship(0, false);
    w.CreatePart(sheet.Uri, sheet.ContentType);
    // Only the source part is named, and the target is the part opened last, so this call must
    // follow the CreatePart of the sheet. The source may already be finished.
    w.CreateRelationshipFromUri(u"/xl/workbook.xml", sheet.RelationshipType, 1);
    w.WriteStartDocument(sheet.ElementName, true);
    // The sheet is still being written, and entries go into the package one after another, so the
    // image has to wait until the sheet part ends.
    w.PushWritePart(u"/xl/media/image1.png", u"image/png", {1, 2, 3});
    // Nothing is put in sheetData, so it is dropped, and the worksheet element below ends up
    // self-closed.
    w.WriteStartElement(u"sheetData");
    w.WriteEndElement();
    w.WriteEndDocument();
    // Opening another part ends the sheet, and the waiting image goes out before the new part
    // begins.
    w.CreatePart(u"/xl/styles.xml", u"application/xml");
    w.Close();
  }
  auto zip = p.Open();
  std::vector<std::u16string> order;
  for (std::int32_t i = 0; i < zip->Files().Count(); ++i) order.push_back(zip->Files().Item(i).Name);
  const auto at = [&](const std::u16string& n) {
    // A name that is not in the package gives the number of entries, one past the last place.
    return std::find(order.begin(), order.end(), n) - order.begin();
  };
  EXPECT_EQ(at(u"xl/media/image1.png"), at(u"xl/worksheets/sheet1.xml") + 1);
  EXPECT_EQ(at(u"xl/styles.xml"), at(u"xl/media/image1.png") + 1);
  // The comparison is on bytes, so it also fixes the byte order mark and the declaration at the
  // start of the part.
  EXPECT_EQ(p.Entry(u"xl/worksheets/sheet1.xml"),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" />");
  const std::string rels = p.Entry(u"xl/_rels/workbook.xml.rels");
  // The target is relative to the folder of the source part: from /xl/workbook.xml, the part
  // /xl/worksheets/sheet1.xml is worksheets/sheet1.xml.
  EXPECT_NE(rels.find("Target=\"worksheets/sheet1.xml\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
}

// Cell numbers are written as the shortest of 15 or 17 digits that reads back as the same double;
// the writer's own formatting must give the text of the general conversion for every kind of value.
TEST(OpenXmlWriter, NumbersReadBackAsTheSameDouble) {
  // The sum 0.1 + 0.2 needs 17 digits, since 15 digits give 0.3, which is a different double.
  // Others sit just past the 32-bit integer limits, and the last two are the smallest positive
  // double and the largest negative one in size.
  const double values[] = {0.5,
                           -2.5,
                           0.1,
                           1.0 / 3,
                           0.1 + 0.2,
                           0.1 + 0.7,
                           123456.789,
                           1e13 + 0.5,
                           99999999999999.99,
                           0.0011,
                           0.001,
                           -0.00100001,
                           1e-5,
                           2147483647.5,
                           4294967296.0,
                           1e14,
                           1.5e15,
                           1e20,
                           5e-324,
                           -1.7976931348623157e308};
  for (double v : values) {
    SCOPED_TRACE(v);
    const std::u16string text = Inside([&](TOpenXmlWriter& w) { w.WriteElement(u"v", v); });
    EXPECT_EQ(text, u"<v>" + Convert::ToStringRoundtrip(v, 0) + u"</v>");
    // The opening v tag takes 3 units and the closing one 4, hence the 7.
    const std::u16string digits = text.substr(3, text.size() - 7);
    // Exact equality is meant here: a result one bit away is a failure.
    EXPECT_EQ(Convert::ToDouble(digits, 0), v);
  }
}

// Numbers of a few decimals take a shorter way to their digits; over a sweep of such numbers, and
// of near ones that are not, the text must still be the general conversion's.
TEST(OpenXmlWriter, FewDecimalNumbersWriteTheGeneralConversionsText) {
  std::vector<double> values;
  // The products are often not the double nearest to the short decimal: 3 * 0.3 gives
  // 0.8999999999999999. The sweep thus mixes numbers of few decimals with close neighbours that
  // need all their digits. The added constants move it to other magnitudes, and both signs occur.
  for (int i = -3000; i <= 3000; ++i) {
    values.push_back(i * 0.01);
    values.push_back(i / 8.0 + 123456789.0);
    values.push_back(i * 1e-6 + 0.0015);
    values.push_back(i * 0.1 + 99999999999.0);
    values.push_back(i * 3000000000.0 + 0.25);
    values.push_back(i * 0.3);
  }
  values.insert(values.end(),
                {999999999999999.5 / 10, 4503599627370495.5 / 100, 0.0010000001, 12345678.123456});
  for (double v : values) {
    const std::u16string text = Inside([&](TOpenXmlWriter& w) { w.WriteElement(u"v", v); });
    // This stops at the first difference, as a fault in the formatting could otherwise print
    // thousands of failures.
    ASSERT_EQ(text, u"<v>" + Convert::ToStringRoundtrip(v, 0) + u"</v>") << v;
  }
}
