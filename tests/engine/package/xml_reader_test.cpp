// The XML reader and the character stream reader under it.
#include "engine/package/xml_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/tbn_encoding.h"
#include "engine/core/tbn_streams.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// The stream is declared before the reader because the reader takes its characters from it:
// members are destroyed in reverse order, so the stream outlives the reader. It must also be
// filled and rewound before the reader is made.
struct Doc {
  explicit Doc(const std::string& bytes) {
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    reader = std::make_unique<TXmlReader>(stream);
  }
  explicit Doc(const std::u16string& text) : Doc(rtl::Utf16ToUtf8(text)) {}
  rtl::TMemoryStream stream;
  std::unique_ptr<TXmlReader> reader;
};

// Returns the message of the exception, or a text no error uses when nothing is raised, so a
// missing error shows up as a plain difference.
std::u16string XmlMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

std::u16string TextOf(const std::u16string& xml) {
  Doc d(xml);
  // An ASSERT cannot be used here, since it needs a function that returns void.
  EXPECT_TRUE(d.reader->Read());
  return d.reader->ReadElementContentAsString();
}

}  // namespace

TEST(XmlReader, ElementTextTable) {
  struct Case {
    std::u16string xml;
    std::u16string text;
  };
  // An escape is _x, exactly four hex digits and an underscore, and anything else stays as it is.
  // The result is not decoded again: _x005F_ gives an underscore, and the x0041_ after it remains
  // text. Line ends become a line feed, but an escaped _x000D_ stays a carriage return. Comments
  // and processing instructions vanish, and the text on both sides is joined.
  const Case cases[] = {
      {u"<a>x &amp; y &#65;&#x42;_x0043_</a>", u"x & y ABC"},
      {u"<a>_x004_ _x00ZZ_ _x_ _y</a>", u"_x004_ _x00ZZ_ _x_ _y"},
      {u"<a>_x005F_x0041_ _x000D_</a>", u"_x0041_ \r"},
      {u"<t>a\r\nb\rc</t>", u"a\nb\nc"},
      {u"<t>ab<![CDATA[<c>]]>d<!--x-->e</t>", u"ab<c>de"},
      {u"<t>a<![CDATA[]]]]>b</t>", u"a]]b"},
      {u"<t>a<?pi x?>b</t>", u"ab"},
      {u"<t>&lt;&gt;&quot;&apos;&#128512;</t>", u"<>\"'\U0001F600"},
      {u"<t/>", u""},
      {u"<t></t>", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.xml), c.text) << rtl::Utf16ToUtf8(c.xml);
}

TEST(XmlReader, ReferencesAndEscapesAcrossTheBlockEnd) {
  // Each reference, escape and line end in turn straddles the end of the first block of characters,
  // and stands at every place of an eight-unit group.
  const std::string marks = "&amp;&lt;&gt;&quot;&apos;&#65;_x0042_\r\n";
  for (std::size_t shift = 0; shift < marks.size(); ++shift) {
    SCOPED_TRACE(shift);
    // The three characters of the start tag are counted in, so with shift 0 the marks end exactly
    // at the end of the block. Each further shift pushes one more byte into the next block, until
    // only the first ampersand is left in the old one.
    const std::string filler(TXmlStreamReader::kByteBufferSize - 3 - marks.size() + shift, 'x');
    // The carriage return and line feed must give one line feed even when the block ends between
    // them.
    EXPECT_EQ(TextOf(rtl::Utf8ToUtf16("<t>" + filler + marks + "</t>")),
              rtl::Utf8ToUtf16(filler) + u"&<>\"'AB\n");
    // An unknown reference must be refused wherever the block ends. It starts from four characters
    // before the end of the block to two after it.
    const std::string bogus(TXmlStreamReader::kByteBufferSize - 3 - 4 + shift % 7, 'x');
    EXPECT_EQ(XmlMessage([&] { TextOf(rtl::Utf8ToUtf16("<t>" + bogus + "&bogus;</t>")); }),
              u"Invalid XML file.");
  }
}

TEST(XmlReader, ErrorTable) {
  struct Case {
    std::u16string xml;
    std::u16string message;
  };
  // A file cut off inside a tag is invalid, while one cut off in the text reports the end of the
  // file. Only a small x marks a hexadecimal reference, so X41 is taken for a decimal number and
  // refused.
  const Case cases[] = {
      {u"<t>a<b/>c</t>", u"Invalid XML file."},
      {u"<t>&nbsp;</t>", u"Invalid XML file."},
      {u"<t>&abcdefghijkl;</t>", u"Invalid XML file."},
      {u"<!DOCTYPE x><t/>", u"Invalid XML file."},
      {u"<!-x--><t/>", u"Invalid XML file."},
      {u"<!--a--b--><t/>", u"Invalid XML file."},
      {u"<![CDAT[x]]><t/>", u"Invalid XML file."},
      {u"<t a></t>", u"Invalid XML file."},
      {u"<t a=1></t>", u"Invalid XML file."},
      {u"<t a='1' / ></t>", u"Invalid XML file."},
      {u"<t a='1", u"Invalid XML file."},
      {u"<t>abc", u"Reached the end of the xml file."},
      {u"<x:t/>", u"Namespace not found."},
      {u"<t>&#xZZ;</t>", u"'ZZ' is not a valid integer value"},
      {u"<t>&#X41;</t>", u"'X41' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlMessage([&] {
                Doc d(c.xml);
                // Every case goes through the same calls, so an error may come from reading the
                // tag, from looking up its namespace or from its content. End tags have no content
                // to read.
                while (d.reader->Read()) {
                  d.reader->GetNamespace();
                  if (!d.reader->IsEndTag) d.reader->ReadElementContentAsString();
                }
              }),
              c.message)
        << rtl::Utf16ToUtf8(c.xml);
  }
}

TEST(XmlReader, DeclarationAndCommentBeforeRoot) {
  Doc d(u"<?xml version=\"1.0\"?><!-- c --><root a=\"1\"/>");
  // One Read passes the declaration and the comment and stops at the root.
  ASSERT_TRUE(d.reader->Read());
  EXPECT_EQ(d.reader->Name, u"root");
  EXPECT_TRUE(d.reader->IsEmptyElement);
  // An empty element gives no end tag of its own, so nothing follows the root.
  EXPECT_FALSE(d.reader->Read());
  EXPECT_TRUE(d.reader->Eof());
}

TEST(XmlReader, NodeNamesAndLocalNameChar) {
  Doc d(u"<x:c xmlns:x='u'><v>1</v></x:c>");
  ASSERT_TRUE(d.reader->Read());
  EXPECT_EQ(d.reader->Name, u"x:c");
  EXPECT_EQ(d.reader->LocalName, u"c");
  EXPECT_EQ(d.reader->Prefix, u"x");
  EXPECT_EQ(d.reader->GetLocalNameChar(), u'c');
  EXPECT_EQ(d.reader->GetNamespace(), u"u");
  ASSERT_TRUE(d.reader->Read());
  // The v has no prefix and no default namespace is declared, so the answer is empty. It does not
  // take over the namespace of its parent.
  EXPECT_EQ(d.reader->GetNamespace(), u"");
  // Reading the content also passes the end tag of v and stops at the next tag, so no Read comes
  // before the checks that follow.
  EXPECT_EQ(d.reader->ReadElementContentAsInt(), 1);
  EXPECT_TRUE(d.reader->IsEndTag);
  EXPECT_EQ(d.reader->Name, u"x:c");
  EXPECT_EQ(d.reader->GetNamespace(), u"u");  // still in scope on the end tag
  EXPECT_FALSE(d.reader->Read());
}

TEST(XmlReader, AttributesAreKeptUnnormalised) {
  Doc d(u"<a b=\"x\r\n\ty &lt; _x0041_ <\" c='q\"q'/>");
  ASSERT_TRUE(d.reader->Read());
  // Line ends and tabs stay as written, unlike in element text, where a carriage return and line
  // feed become one. References and escapes are still decoded, and a bare less-than sign is
  // accepted.
  EXPECT_EQ(d.reader->GetAttribute(u"b"), u"x\r\n\ty < A <");
  EXPECT_EQ(d.reader->GetAttribute(u"c"), u"q\"q");
  // A missing attribute gives an empty string, the same as one whose value is empty.
  EXPECT_EQ(d.reader->GetAttribute(u"zz"), u"");
}

TEST(XmlReader, PrefixedAttributeAndNamespaceDeclarationsAreNotAttributes) {
  Doc d(u"<x:a xmlns:x=\"u\" x:b=\"1\"/>");
  ASSERT_TRUE(d.reader->Read());
  EXPECT_EQ(d.reader->GetNamespace(), u"u");
  EXPECT_EQ(d.reader->GetAttribute(u"b", u"u"), u"1");
  // Without a namespace the local name is enough, so the prefixed attribute answers too. With a
  // namespace that does not match, it does not.
  EXPECT_EQ(d.reader->GetAttribute(u"b"), u"1");
  EXPECT_EQ(d.reader->GetAttribute(u"b", u"other"), u"");
  // The declaration of x is not counted, which leaves only x:b.
  EXPECT_EQ(d.reader->AttributeCount(), 1);
}

TEST(XmlReader, TwelveAttributes) {
  std::u16string xml = u"<a xmlns:p=\"u\"";
  for (int i = 1; i <= 11; ++i) xml += u" a" + rtl::IntToStr(i) + u"=\"" + rtl::IntToStr(i) + u"\"";
  xml += u" p:twelfth=\"12\" thirteenth=\"13\"/>";
  Doc d(xml);
  ASSERT_TRUE(d.reader->Read());
  // Eleven numbered attributes and the two named ones make 13, and the declaration of p is again
  // left out.
  EXPECT_EQ(d.reader->AttributeCount(), 13);
  EXPECT_EQ(d.reader->GetAttribute(u"a11"), u"11");
  EXPECT_EQ(d.reader->GetAttribute(u"twelfth", u"u"), u"12");
  EXPECT_EQ(d.reader->GetAttribute(u"twelfth"),
            u"");  // beyond eleven only unprefixed ones answer without a namespace
  EXPECT_EQ(d.reader->GetAttribute(u"thirteenth"), u"13");
  const auto all = d.reader->GetAttributes();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0].LocalName, u"a1");
  // The list keeps the order of the file, so index 11 is the one prefixed attribute, after a1 to
  // a11.
  EXPECT_EQ(all[11].Prefix, u"p");
}

TEST(XmlReader, OuterXmlDeclaresPrefixesOfTheParent) {
  Doc d(
      u"<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><p:e a=\"1\" q:b=\"&lt;\"><p:f/><q:g x=\"y\"/></p:e><n/></r>");
  ASSERT_TRUE(d.reader->Read());
  ASSERT_TRUE(d.reader->Read());
  // The declarations of p and q stand on r, which is not part of the result, so they are repeated
  // on p:e. The start tag is built anew, with spaces around the equals signs, whereas the content
  // is copied as it stands.
  EXPECT_EQ(d.reader->ReadOuterXml(),
            u"<p:e xmlns:q=\"urn:q\" xmlns:p=\"urn:p\" a = \"1\" q:b = \"&lt;\"><p:f/><q:g x=\"y\"/></p:e>");
  // The reader already stands on the node after the element, so a further Read would miss it.
  EXPECT_EQ(d.reader->Name, u"n");
}

TEST(XmlReader, OuterXmlDeclaresThePrefixesAnInnerChoiceRequires) {
  // Kept whole and written elsewhere, the choice must still find x14, or its content is lost.
  Doc d(
      u"<r xmlns:mc=\"urn:mc\" xmlns:x14=\"urn:x14\" xmlns:n=\"urn:n\"><c><mc:AlternateContent>"
      u"<mc:Choice Requires=\"x14 n\"><d/></mc:Choice></mc:AlternateContent></c></r>");
  ASSERT_TRUE(d.reader->Read());
  ASSERT_TRUE(d.reader->Read());
  const std::u16string xml = d.reader->ReadOuterXml();
  // The prefixes x14 and n occur only inside the value of Requires, so looking at element and
  // attribute names would not find them.
  EXPECT_NE(xml.find(u"xmlns:x14=\"urn:x14\""), std::u16string::npos) << std::string(xml.begin(), xml.end());
  EXPECT_NE(xml.find(u"xmlns:n=\"urn:n\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"xmlns:mc=\"urn:mc\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"<d/>"), std::u16string::npos) << std::string(xml.begin(), xml.end());
}

TEST(XmlReader, OuterXmlKeepsOwnDeclarationsAndInnerTextRaw) {
  Doc d(u"<e xmlns=\"urn:d\" xmlns:k=\"urn:k\" k:a=\"1\">a &amp; b\r\n<k:i xml:space=\"preserve\"/></e>");
  ASSERT_TRUE(d.reader->Read());
  // The inner text keeps its reference and its carriage return, both of which
  // ReadElementContentAsString would convert. The declarations of the element itself are written
  // once, before its other attributes.
  EXPECT_EQ(
      d.reader->ReadOuterXml(),
      u"<e xmlns:k = \"urn:k\" xmlns = \"urn:d\" k:a = \"1\">a &amp; b\r\n<k:i xml:space=\"preserve\"/></e>");
  EXPECT_FALSE(d.reader->Read());
}

TEST(XmlReader, OuterXmlOfNestedSameName) {
  Doc d(u"<r><e><e a=\"1\"/><e>x</e><e ></e ></e><z/></r>");
  ASSERT_TRUE(d.reader->Read());
  ASSERT_TRUE(d.reader->Read());
  // The end must be found by depth, not by the first closing tag of that name. The self-closed e
  // opens no level, and a space before the closing bracket of a tag changes nothing.
  EXPECT_EQ(d.reader->ReadOuterXml(), u"<e><e a=\"1\"/><e>x</e><e ></e ></e>");
  EXPECT_EQ(d.reader->Name, u"z");
}

TEST(XmlReader, OuterXmlOfEmptyElement) {
  Doc d(u"<r><e a=\"_x0001_\"/><z/></r>");
  ASSERT_TRUE(d.reader->Read());
  ASSERT_TRUE(d.reader->Read());
  // The escape comes out in its escaped form, as a bare character of code 1 is not allowed in XML
  // 1.0.
  EXPECT_EQ(d.reader->ReadOuterXml(), u"<e a = \"_x0001_\" />");
  EXPECT_EQ(d.reader->Name, u"z");
}

TEST(XmlReader, UntilCloseTagAndSkip) {
  Doc d(u"<r><a x=\"1\"><b>t</b><a/></a><c/><d><d><d/></d></d><e/></r>");
  ASSERT_TRUE(d.reader->Read());
  ASSERT_TRUE(d.reader->Read());
  // The nested a is self-closed and does not end the search. The text holds what lies between the
  // tags, and the reader stops on the end tag.
  EXPECT_EQ(d.reader->ReadUntilCloseTag(), u"<b>t</b><a/>");
  EXPECT_TRUE(d.reader->IsEndTag);
  // The attribute x of the start tag must not linger once the reader is on the end tag.
  EXPECT_EQ(d.reader->AttributeCount(), 0);
  ASSERT_TRUE(d.reader->Read());
  EXPECT_EQ(d.reader->Name, u"c");
  EXPECT_EQ(d.reader->ReadUntilCloseTag(), u"");  // empty: does not move
  EXPECT_EQ(d.reader->Name, u"c");
  d.reader->Skip();
  EXPECT_EQ(d.reader->Name, u"d");
  // Skip passes the two nested elements of the same name and stops on the node after the outer
  // one.
  d.reader->Skip();
  EXPECT_EQ(d.reader->Name, u"e");
}

TEST(XmlReader, ReadUntilTag) {
  Doc d(u"<xml><v:shape id=\"1\"><p>x</p></v:shape><shape/></xml>");
  std::u16string text;
  // The name is compared without its prefix, so v:shape is found. The text collected stops before
  // the tag that was found.
  ASSERT_TRUE(d.reader->ReadUntilTag(u"shape", true, text));
  EXPECT_EQ(text, u"<xml>");
  EXPECT_TRUE(d.reader->IsEndTag);
  ASSERT_TRUE(d.reader->ReadUntilTag(u"shape", false, text));
  // The text goes on right after the name of the tag found before, so its attributes come first.
  EXPECT_EQ(text, u" id=\"1\"><p>x</p></v:shape>");
  EXPECT_FALSE(d.reader->ReadUntilTag(u"none", false, text));
  // When the name is not found, the rest of the file is still handed back.
  EXPECT_EQ(text, u"/></xml>");
}

TEST(XmlReader, ReadStartElementChecksTheName) {
  Doc d(u"<a><b/></a>");
  ASSERT_TRUE(d.reader->Read());
  // The refused call does not move the reader, so the right name still succeeds afterwards. That
  // success moves on to b.
  EXPECT_EQ(XmlMessage([&] { d.reader->ReadStartElement(u"b"); }), u"Invalid XML file.");
  d.reader->ReadStartElement(u"a");
  EXPECT_EQ(d.reader->Name, u"b");
}

TEST(XmlStreamReader, EncodingsReadTheSameText) {
  const std::u16string text = u"<a>\u00E9\u4E2D\U0001F600</a>";
  const std::string utf8 = rtl::Utf16ToUtf8(text);
  std::string le, be;
  // The loop runs over 16-bit units, so the last character, a surrogate pair, adds four bytes to
  // each string.
  for (char16_t c : text) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  // Each encoding comes with and without a byte order mark. Without one, the reader has to tell
  // the encoding from the first characters.
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, le, "\xFF\xFE" + le, be, "\xFE\xFF" + be}) {
    Doc d(bytes);
    ASSERT_TRUE(d.reader->Read());
    EXPECT_EQ(d.reader->ReadElementContentAsString(), u"\u00E9\u4E2D\U0001F600");
  }
}

TEST(XmlStreamReader, ShortAndEmptyStreams) {
  rtl::TMemoryStream empty;
  TXmlStreamReader r(empty);
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(XmlMessage([&] { r.NextChar(); }), u"Reached the end of the xml file.");
  rtl::TMemoryStream two;
  two.Write("<a", 2);
  two.SetPosition(0);
  // The error comes from the constructor itself, before any character is asked for. An empty
  // stream, by contrast, can be opened and is simply at its end.
  EXPECT_EQ(XmlMessage([&] { TXmlStreamReader x(two); }), u"Invalid XML file.");
  Doc d(std::string(" <a>x</a>"));  // the first two characters are content
  ASSERT_TRUE(d.reader->Read());
  EXPECT_EQ(d.reader->ReadElementContentAsString(), u"x");
}

TEST(XmlStreamReader, SequenceAcrossTheBlockBoundaryAndBackupAfterRefill) {
  // A three-byte character that straddles the end of the first 33,536-byte block.
  std::string bytes =
      "<a>" + std::string(TXmlStreamReader::kByteBufferSize - 4, 'x') + "\xE4\xB8\xAD" + "</a>";
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  TXmlStreamReader r(ms);
  std::u16string all;
  char16_t last = 0;
  while (!r.Eof()) {
    // This must be worked out before NextChar, because the refill changes both the position and
    // the end.
    const bool refillNext = r.Position() == r.End() - 1;
    last = r.NextChar();
    all += last;
    if (refillNext && !r.Eof()) {
      // The buffer was refilled just now; one step back gives the character consumed before it.
      r.Backup(last);
      // The character read again is compared but not added, or the whole text would hold it twice.
      EXPECT_EQ(r.NextChar(), last);
    }
  }
  // The start tag and the filler make one byte less than a block, so the first byte of the three
  // ends one block and the other two begin the next.
  EXPECT_EQ(all, rtl::Utf8ToUtf16(bytes));
}

TEST(XmlStreamReader, AsciiRunsOfEveryLengthBetweenOtherCharacters) {
  // Runs of 0 to 33 ASCII bytes, each followed by a two-, three- or four-byte character or a byte
  // that is no UTF-8, so that plain runs end at every place of a sixteen-byte group.
  std::string bytes;
  std::u16string expected;
  const char* const others[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF"};
  const std::u16string otherText[] = {u"\u00E9", u"\u4E2D", u"\U0001F600", u"\uFFFD"};
  for (int run = 0; run < 34; ++run) {
    for (int i = 0; i < run; ++i) {
      bytes += static_cast<char>('a' + i % 26);
      expected += static_cast<char16_t>(u'a' + i % 26);
    }
    // The character after a run is chosen by its length modulo 4, and the letters cycle through
    // the alphabet, so a lost or repeated byte shows. The lone byte FF must come out as U+FFFD and
    // not stop the reading.
    bytes += others[run % 4];
    expected += otherText[run % 4];
  }
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  TXmlStreamReader r(ms);
  std::u16string all;
  while (!r.Eof()) all += r.NextChar();
  EXPECT_EQ(all, expected);
}

TEST(TabulonStreamReader, LinesAndEncodings) {
  // The code page applies when no byte order mark is recognised. With detection on, a mark
  // overrides it, as the cases with the ANSI page show.
  auto lines = [](const std::string& bytes, int codePage, bool detect) {
    rtl::TMemoryStream ms;
    ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ms.SetPosition(0);
    TEncoding enc(codePage);
    TTabulonStreamReader r(ms, enc, detect);
    std::vector<std::u16string> out;
    std::u16string line;
    while (r.ReadLine(line)) out.push_back(line);
    return out;
  };
  EXPECT_EQ(lines("a\rb\nc", rtl::kCpUtf8, true), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  // A carriage return and line feed end one line, so the second pair gives an empty line. A line
  // end at the very end of the file adds no further line.
  EXPECT_EQ(lines("a\r\n\r\nb\r", rtl::kCpUtf8, true), (std::vector<std::u16string>{u"a", u"", u"b"}));
  // The literal is split because the letters c, a and f are hex digits and would otherwise be
  // taken into the escape before them.
  EXPECT_EQ(lines("\xEF\xBB\xBF"
                  "caf\xC3\xA9",
                  rtl::kCpAnsi, true),
            (std::vector<std::u16string>{u"caf\u00E9"}));
  // Without detection an ANSI file keeps the three bytes as characters.
  EXPECT_EQ(lines("\xEF\xBB\xBFx", rtl::kCpAnsi, false),
            (std::vector<std::u16string>{u"\u00EF\u00BB\u00BFx"}));
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  EXPECT_EQ(lines(std::string("\xFF\xFEx\0y\0", 6), rtl::kCpAnsi, true),
            (std::vector<std::u16string>{u"xy"}));
  EXPECT_EQ(lines(std::string("\xFF\xFEx\0", 4), rtl::kCpAnsi, true), (std::vector<std::u16string>{u"x"}));
}

TEST(TabulonStreamReader, PeekReadAndUnimplemented) {
  rtl::TMemoryStream ms;
  ms.Write("ab", 2);
  ms.SetPosition(0);
  TEncoding enc(rtl::kCpUtf8);
  TTabulonStreamReader r(ms, enc, false);
  // Peek does not use the character up, so the Read after it gives the same one. At the end both
  // give -1.
  EXPECT_EQ(r.Peek(), 'a');
  EXPECT_EQ(r.Read(), 'a');
  EXPECT_EQ(r.Read(), 'b');
  EXPECT_EQ(r.Read(), -1);
  EXPECT_EQ(r.Peek(), -1);
  EXPECT_EQ(XmlMessage([&] { r.ReadToEnd(); }), u"Method not implemented.");
}
