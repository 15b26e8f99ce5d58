// Byte-exact output of the XML writer and its text writer.
#include "engine/package/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/tbn_encoding.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Copies from begin to end of the buffer rather than from a C string, so zero bytes inside UTF-16
// output survive the comparison.
std::string WrittenBytes(const rtl::TMemoryStream& ms) {
  return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

// The document the steps write, without the byte-order mark.
std::string Xml(const std::function<void(TXmlWriter&)>& steps) {
  rtl::TMemoryStream ms;
  {
    // Many step lists stop without ending the document, so the Flush below is what moves text
    // still held by the writer into ms before its bytes are read.
    TXmlWriter w(ms, false);
    steps(w);
    w.Flush();
  }
  return WrittenBytes(ms);
}

}  // namespace

TEST(XmlWriter, PackageDocumentStartsWithBomAndDeclaration) {
  rtl::TMemoryStream ms;
  {
    TXmlWriter w(ms, true);
    w.WriteStartDocument(true, u"utf-8");
    w.WriteStartElement(u"Relationships", u"urn:r");
    w.WriteStartElement(u"Relationship", u"urn:r");
    w.WriteAttributeString(u"Id", u"rId1");
    w.WriteEndElement();
    w.WriteEndElement();
    // There is no Flush here: the output has to reach ms through WriteEndDocument or the writer's
    // destruction at the end of the block, which is why ms is read only after it.
    w.WriteEndDocument();
  }
  EXPECT_EQ(WrittenBytes(ms),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
            "<Relationships xmlns=\"urn:r\"><Relationship Id=\"rId1\" /></Relationships>");
}

TEST(XmlWriter, StandaloneNo) {
  EXPECT_EQ(Xml([](TXmlWriter& w) { w.WriteStartDocument(false, u"utf-16"); }),
            "<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"no\"?>");
}

TEST(XmlWriter, TextEscapesAndPreserve) {
  struct Case {
    std::u16string text;
    bool allow;
    std::string xml;
  };
  // With allow set, xml:space="preserve" appears for a leading or trailing space, two spaces in a
  // row, or the newline and tab; one inner space or a carriage return does not bring it. Text that
  // already looks like an escape gets its underscore escaped, but only when four hex digits of
  // either case follow: _x0041_ becomes _x005F_x0041_, while _x00G1_ stays because G is no hex
  // digit.
  const Case cases[] = {
      {u"", true, "<v />"},
      {u"a b", true, "<v>a b</v>"},
      {u" a", true, "<v xml:space=\"preserve\"> a</v>"},
      {u"a ", true, "<v xml:space=\"preserve\">a </v>"},
      {u"a  b", true, "<v xml:space=\"preserve\">a  b</v>"},
      {u"a\n\tb", true, "<v xml:space=\"preserve\">a\n\tb</v>"},
      {u" a", false, "<v> a</v>"},
      {u"a\rb", true, "<v>a_x000D_b</v>"},
      {u"a\tb\nc", false, "<v>a\tb\nc</v>"},
      {u"\u0001", true, "<v>_x0001_</v>"},
      {u"\uFFFE\uFFFF", true, "<v>_xFFFE__xFFFF_</v>"},
      {u"_x0041_", true, "<v>_x005F_x0041_</v>"},
      {u"_x00a1_", true, "<v>_x005F_x00a1_</v>"},
      {u"_x00G1_", true, "<v>_x00G1_</v>"},
      {u"_xZZZZ_ _x", true, "<v>_xZZZZ_ _x</v>"},
      {u"a<b>&\"c'", true, "<v>a&lt;b&gt;&amp;&quot;c'</v>"},
      {u"\u00E9\U0001F600", true, "<v>\xC3\xA9\xF0\x9F\x98\x80</v>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Xml([&](TXmlWriter& w) {
                // The start tag has to stay open after this call, because only WriteString sees
                // whether the text needs the xml:space attribute inside it. Empty text leaves it
                // open to the end, giving <v />.
                w.WriteStartElement(u"v");
                w.WriteString(c.text, c.allow);
                w.WriteEndElement();
              }),
              c.xml)
        << rtl::Utf16ToUtf8(c.text);
  }
}

TEST(XmlWriter, AttributeValuesAreEscapedWithoutPreserve) {
  EXPECT_EQ(Xml([](TXmlWriter& w) {
              w.WriteStartElement(u"c");
              // The spaces at both ends would bring xml:space="preserve" in element text with
              // allow set; here they stay as they are. The apostrophe needs no escape because
              // values are written in double quotes.
              w.WriteAttributeString(u"t", u" a\"<'\r ");
              w.WriteEndElement();
            }),
            "<c t=\" a&quot;&lt;'_x000D_ \" />");
}

TEST(XmlWriter, AttributeForms) {
  EXPECT_EQ(Xml([](TXmlWriter& w) {
              // The element's own xmlns:x comes first, but xmlns:r is written only when the second
              // attribute needs it, so it lands after r:id in the expected text.
              w.WriteStartElement(u"x", u"sheet", u"urn:main");
              w.WriteAttributeString(u"r", u"id", {}, u"rId1");        // prefix without namespace
              w.WriteAttributeString(u"r", u"id2", u"urn:rel", u"2");  // declared on the spot
              w.WriteAttributeString(u"q", u"id3", u"urn:rel", u"3");  // mapped: r is used
              w.WriteAttributeString(u"count", u"4");
              w.WriteEndElement();
            }),
            "<x:sheet xmlns:x=\"urn:main\" r:id=\"rId1\" xmlns:r=\"urn:rel\" r:id2=\"2\" r:id3=\"3\" "
            "count=\"4\" />");
}

TEST(XmlWriter, NamespaceDeclarationsAreScopedToTheirElement) {
  EXPECT_EQ(Xml([](TXmlWriter& w) {
              w.WriteStartElement(u"root");
              w.WriteStartElement(u"p", u"a", u"urn:p");
              w.WriteStartElement(u"b", u"urn:p");  // inherits p
              w.WriteEndElement();
              // Ending p:a drops the binding it made for p. If the binding outlived the element,
              // the sibling below would come out without its xmlns:p.
              w.WriteEndElement();
              w.WriteStartElement(u"p", u"a", u"urn:p");  // sibling declares again
              w.WriteEndElement();
              w.WriteStartElement(u"plain");  // no namespace: bare name, no declaration
              w.WriteEndElement();
              w.WriteEndElement();
            }),
            "<root><p:a xmlns:p=\"urn:p\"><p:b /></p:a><p:a xmlns:p=\"urn:p\" /><plain /></root>");
}

TEST(XmlWriter, DefaultNamespaceDeclaredOnce) {
  EXPECT_EQ(Xml([](TXmlWriter& w) {
              w.WriteStartElement(u"Types", u"urn:ct");
              w.WriteStartElement(u"Default", u"urn:ct");
              w.WriteEndElement();
              // The prefix is empty and urn:ct is already the default namespace in scope, so the
              // child gets a bare name and no second xmlns.
              w.WriteElementString({}, u"Override", u"urn:ct", u"x");
              w.WriteEndElement();
            }),
            "<Types xmlns=\"urn:ct\"><Default /><Override>x</Override></Types>");
}

TEST(XmlWriter, ElementStringWithSpacesHasNoPreserveAndRawClosesTheTag) {
  EXPECT_EQ(Xml([](TXmlWriter& w) {
              w.WriteStartElement(u"a");
              // Unlike WriteString with allow set, WriteElementString keeps the outer spaces
              // without adding xml:space.
              w.WriteElementString({}, u"t", {}, u" x ");
              w.WriteRaw(u"<k a=\"1\"/>");
              w.WriteEndElement();
              w.WriteStartElement(u"b");
              // The tag of b is still open here. WriteRaw must finish it with > first, or the
              // markup would land inside the start tag; the element then ends with </b> and not
              // with the short form.
              w.WriteRaw(u"<z/>");
              w.WriteEndElement();
            }),
            "<a><t> x </t><k a=\"1\"/></a><b><z/></b>");
}

TEST(XmlWriter, AsciiRawComesAfterTheTextBeforeItInEveryEncoding) {
  // A start tag still open, text still held as UTF-16 (a high surrogate waiting for a pair that
  // does not come), then the ASCII.
  const auto steps = [](TXmlWriter& w) {
    w.WriteStartElement(u"a");
    w.WriteRawAscii("<k/>");
    // The lone high surrogate may be held back for a partner. It must be settled before the ASCII
    // that follows: UTF-8 output replaces it with EF BF BD, UTF-16 output keeps the unit D83D.
    w.WriteRaw(u"\u00E9\xD83D");
    w.WriteRawAscii("<z/>");
    w.WriteEndElement();
  };
  EXPECT_EQ(Xml(steps), "<a><k/>\xC3\xA9\xEF\xBF\xBD<z/></a>");
  rtl::TMemoryStream ms;
  const TEncoding utf16(rtl::kCpUtf16LE);
  {
    TXmlWriter w(ms, false, &utf16);
    steps(w);
    w.Flush();
  }
  // The expected bytes are the string's own memory, two per unit, which matches UTF-16LE on a
  // little-endian host.
  const std::u16string text = u"<a><k/>\u00E9\xD83D<z/></a>";
  EXPECT_EQ(WrittenBytes(ms), std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

TEST(XmlWriter, EndDocumentWithOpenElementRaises) {
  rtl::TMemoryStream ms;
  TXmlWriter w(ms, false);
  w.WriteStartElement(u"a");
  try {
    w.WriteEndDocument();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Internal error in xml writer.");
  }
  // The failed WriteEndDocument left the element open, so this call still closes it; the next one
  // finds nothing open and throws.
  w.WriteEndElement();
  EXPECT_THROW(w.WriteEndElement(), rtl::Exception);
}

TEST(XmlStreamWriter, LongStringsPassThroughTheBuffers) {
  std::u16string s;
  for (int i = 0; i < 10000; ++i) s += static_cast<char16_t>(i % 3 == 0 ? u'\u00E9' : u'a' + i % 26);
  s += u"\U0001F600";
  rtl::TMemoryStream ms;
  TEncoding utf8(rtl::kCpUtf8);
  {
    TXmlStreamWriter w(ms, utf8, 4096, false);
    // This single unit shifts all that follows. The pairs written in the loop start after 1 +
    // 10000 + 2 = 10003 units, an odd number, so a buffer boundary at an even count falls inside a
    // pair.
    w.Write(std::u16string_view(u"x"));
    w.Write(std::u16string_view(s));
    // A pair cut by the character buffer's end stays whole.
    for (int i = 0; i < 3000; ++i) w.Write(std::u16string_view(u"\U0001F600"));
  }
  std::u16string expected = u"x" + s;
  for (int i = 0; i < 3000; ++i) expected += u"\U0001F600";
  EXPECT_EQ(WrittenBytes(ms), rtl::Utf16ToUtf8(expected));
}

TEST(XmlStreamWriter, AsciiRunsOfEveryLengthBetweenOtherCharacters) {
  // Runs of 0 to 9 ASCII units, each followed by a two-, three- or four-byte character or a lone
  // surrogate, so that plain runs end at every place of a four-unit group.
  const std::u16string others[] = {u"\u00E9", u"\u4E2D", u"\U0001F600", std::u16string(1, char16_t{0xD800})};
  const std::string otherBytes[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
  std::u16string text;
  std::string expected;
  // The character after a run is picked by run % 4, so the two-byte one follows runs of 0, 4 and 8
  // units and the lone surrogate runs of 3 and 7. That surrogate is followed by an ASCII letter,
  // never by a low surrogate, so it has to become U+FFFD.
  for (int run = 0; run < 10; ++run) {
    for (int i = 0; i < run; ++i) {
      text += static_cast<char16_t>(u'a' + i);
      expected += static_cast<char>('a' + i);
    }
    text += others[run % 4];
    expected += otherBytes[run % 4];
  }
  rtl::TMemoryStream ms;
  TEncoding utf8(rtl::kCpUtf8);
  {
    TXmlStreamWriter w(ms, utf8, 4096, false);
    w.Write(std::u16string_view(text));
  }
  EXPECT_EQ(WrittenBytes(ms), expected);
}

TEST(XmlStreamWriter, PreambleOnlyAtPositionZero) {
  TEncoding utf8(rtl::kCpUtf8);
  rtl::TMemoryStream ms;
  // The stream already holds 10 bytes and stands at their end, so only the one byte of "a" is
  // added; a UTF-8 preamble would make the size 14.
  ms.SetSize(10);
  ms.SetPosition(10);
  {
    TXmlStreamWriter w(ms, utf8, 4096, true);
    w.Write(std::u16string_view(u"a"));
  }
  EXPECT_EQ(ms.Size(), 11);
  TUnicodeEncoding utf16;
  rtl::TMemoryStream ms2;
  {
    TXmlStreamWriter w(ms2, utf16, 16, true);
    w.Write(std::u16string_view(u"ab"));
  }
  // The literal is split so that the a is not read as a further hex digit of \xFE, and the length
  // 6 is given because the text contains zero bytes.
  EXPECT_EQ(WrittenBytes(ms2), std::string("\xFF\xFE"
                                           "a\0b\0",
                                           6));
}

TEST(XmlStreamWriter, WriteKindsAndLineEnds) {
  TEncoding utf8(rtl::kCpUtf8);
  rtl::TMemoryStream ms;
  {
    TXmlStreamWriter w(ms, utf8, 8192, false);
    // Booleans are written as numbers, true as -1 and false as 0, so with the -5 after them the
    // output begins "-10-5".
    w.Write(true);
    w.Write(false);
    w.WriteLine(std::int32_t{-5});
    w.Write(std::int64_t{1} << 40);
    w.Write(std::uint32_t{4000000000u});
    w.WriteLine(std::uint64_t{18446744073709551615ull});
    w.Write(u'z');
    // These overloads raise without leaving anything in the output: the expected bytes end with
    // the z written just before.
    for (auto f : std::initializer_list<std::function<void()>>{
             [&] { w.Write(1.5); }, [&] { w.Write(1.5f); }, [&] { w.WriteLine(2.5); },
             [&] { w.Write(std::span<const char16_t>()); }}) {
      try {
        f();
        ADD_FAILURE();
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Not implemented.");
      }
    }
  }
  EXPECT_EQ(WrittenBytes(ms), "-10-5\n1099511627776400000000018446744073709551615\nz");
}

TEST(XmlStreamWriter, UnencodableTextRaises) {
  TEncoding latin1(rtl::kCpAnsi);
  rtl::TMemoryStream ms;
  TXmlStreamWriter w(ms, latin1, 64, false);
  w.Write(std::u16string_view(u"caf\u00E9"));
  w.Flush();
  EXPECT_EQ(WrittenBytes(ms), "caf\xE9");
  // This Write is outside the try because it only buffers the character; the encoding error is
  // expected from Flush.
  w.Write(std::u16string_view(u"\u4E2D"));
  try {
    w.Flush();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"The file contains a string that can't be encoded in the encoding.");
  }
}
