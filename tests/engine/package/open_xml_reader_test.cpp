// The Open XML part reader: opening packages, selecting parts, and the tag cursor with its
// markup-compatibility blocks.
#include "engine/package/open_xml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

const std::filesystem::path kReaderFixtures = std::filesystem::path(MORVANE_FIXTURES) / "package";
const std::u16string kX14 = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::u16string kMain = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The stream comes back owned by the caller. The tests hold it in a local or a member declared
// before the reader, because the reader is built on a reference to it.
std::unique_ptr<rtl::TMemoryStream> StreamOf(const std::string& bytes) {
  auto ms = std::make_unique<rtl::TMemoryStream>();
  ms->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end of the data, so without this step a reader would start
  // where nothing is left to read.
  ms->SetPosition(0);
  return ms;
}

std::unique_ptr<rtl::TMemoryStream> Fixture(const std::string& name) {
  return StreamOf(rtl::LoadBytesFromFile(rtl::Utf8ToUtf16((kReaderFixtures / name).string())));
}

// Runs f and turns an adapter exception into its error code. A result of -1 means that f threw
// nothing; an exception of another type passes through and fails the calling test.
std::int32_t ReaderAdapterCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// A reader over one document whose main namespace is SpreadsheetML.
struct Plain {
  explicit Plain(const std::u16string& xml) : stream(StreamOf(rtl::Utf16ToUtf8(xml))), reader(*stream) {}
  // Declared before the reader: members are initialised in declaration order, and the reader's
  // initialiser dereferences this pointer. Destruction runs the other way, so the reader goes
  // first.
  std::unique_ptr<rtl::TMemoryStream> stream;
  TOpenXmlReader reader;
};

// The start tags the cursor reports until the end of the data.
std::u16string Walk(TOpenXmlReader& r) {
  std::u16string seen;
  while (r.NextTag()) {
    // NextTag also stops on end tags, so these are passed over and an element counts once. Local
    // names are joined with a space after each, as in "r old after ", whatever their namespace.
    if (r.AtEndElement()) continue;
    seen += r.RecordLocalName() + u" ";
  }
  return seen;
}

// One block with a branch for x14 and a fallback, then an element outside it. A walk therefore
// shows both the branch taken and that reading resumes behind the block: "r old after " for the
// fallback, "r new after " for the choice.
const std::u16string kBlock =
    u"<r xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    u"xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
    u"<mc:AlternateContent><mc:Choice Requires=\"x14\"><x14:new/></mc:Choice>"
    u"<mc:Fallback><old/></mc:Fallback></mc:AlternateContent><after/></r>";

}  // namespace

TEST(OpenXmlReader, OpensATransitionalPackage) {
  auto ms = Fixture("transitional.xlsx");
  // Starts as the opposite of the expected result, so the check below passes only if the
  // constructor sets it.
  bool strict = true;
  TOpenXmlReader r(*ms, true, std::make_unique<TEncryptionData>(), u"t.xlsx", 16, false, true, strict);
  EXPECT_FALSE(strict);
  EXPECT_FALSE(r.NotAPackage);
  EXPECT_EQ(r.WorkbookPartName(), u"/xl/workbook.xml");
  // Both flags start opposite to what is expected, so SelectWorkbook has to write the two of them.
  bool macro = false, tmpl = true;
  r.SelectWorkbook(macro, tmpl);
  EXPECT_TRUE(macro);
  EXPECT_FALSE(tmpl);
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"workbook");
  EXPECT_EQ(r.GetExternalLink(u"rId10"), u"http://x.test/");
  EXPECT_EQ(r.GetRelationshipType(u"rId2"),
            u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
  // The sheet is addressed by the relationship id whose type was checked just above. Selecting it
  // moves the cursor to the start of that part, so the next tag is its root element.
  r.SelectSheet(u"rId2");
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"worksheet");  // prefixed, but in the main namespace
  EXPECT_EQ(r.RecordRawName(), u"x:worksheet");
  ASSERT_TRUE(r.NextTag() && r.NextTag() && r.NextTag());
  EXPECT_EQ(r.RecordNameChar(), u'c');
  ASSERT_TRUE(r.NextTag());
  EXPECT_DOUBLE_EQ(r.ReadValueAsDouble(), 1.5);
  // Reading the value has already left the value element, so the cursor stands on the end of x:c.
  // A matching call steps over the end tag, which is why the calls must go from the inner element
  // to the outer one. The names given here are raw names, with their prefix.
  EXPECT_TRUE(r.AtEndElement(u"x:c"));
  EXPECT_TRUE(r.AtEndElement(u"x:row"));
  // The end tag of another element than the one being ended.
  EXPECT_EQ(ReaderAdapterCode([&] { r.AtEndElement(u"x:row"); }), 4);
  // The relationship exists, its part does not: the package's error passes through.
  EXPECT_THROW(r.SelectStyles(), rtl::Exception);
  // With no theme in the package, SelectTheme does not throw but leaves nothing to read: NextTag
  // returns false and AtEndElement returns true for whatever name is asked. A loop that runs until
  // the end element therefore stops at once.
  EXPECT_FALSE(r.HasTheme());
  r.SelectTheme();
  EXPECT_FALSE(r.NextTag());
  EXPECT_TRUE(r.AtEndElement(u"anything"));
}

TEST(OpenXmlReader, StrictPackageSwitchesTheNamespaceSet) {
  auto ms = Fixture("strict.xlsx");
  // Starts false so that the true expected below must come from the constructor.
  bool strict = false;
  TOpenXmlReader r(*ms, true, nullptr, u"s.xlsx", 16, false, true, strict);
  EXPECT_TRUE(strict);
  EXPECT_TRUE(r.Namespaces().Strict);
  // The sheet is selected straight after opening; no SelectWorkbook call is needed first.
  r.SelectSheet(u"rId2");
  ASSERT_TRUE(r.NextTag() && r.NextTag() && r.NextTag() && r.NextTag());
  // RecordName gives the bare name because the strict namespace now counts as the main one. Had
  // the reader kept the transitional set, the name would carry its namespace in front, as foreign
  // names do.
  EXPECT_EQ(r.RecordName(), u"c");
  EXPECT_EQ(r.RecordNamespace(), u"http://purl.oclc.org/ooxml/spreadsheetml/main");
}

TEST(OpenXmlReader, PackageWithoutWorkbookAndNotAPackage) {
  // Without its relationships part the package leads to no workbook: the refusal names the part.
  auto noWb = Fixture("no_workbook.xlsx");
  bool strict = false;
  // The refusal comes out of the constructor as error 86, so no reader exists afterwards. Data
  // that is no package at all takes the other way, through the NotAPackage flag below.
  EXPECT_EQ(
      ReaderAdapterCode([&] { TOpenXmlReader r(*noWb, true, nullptr, u"n.xlsx", 16, false, true, strict); }),
      86);
  // The sample is 608 bytes long, an 8-byte start and 600 zeros. Both strings are built with a
  // count, since a plain literal would end at its first zero byte.
  auto cfb = StreamOf(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  TOpenXmlReader r(*cfb, true, nullptr, u"e.xlsx", 16, false, true, strict);
  EXPECT_TRUE(r.NotAPackage);
  // The constructor puts the stream back to its start, so the caller can go on to read the same
  // data in another way.
  EXPECT_EQ(cfb->Position(), 0);
}

TEST(OpenXmlReader, EncryptedPackageNeedsEncryptionData) {
  struct Encrypted : TEncryptedPackageReader {
    bool IsValidFile(rtl::TStream&) override { return true; }
    std::unique_ptr<rtl::TStream> Decrypt(rtl::TStream&, TEncryptionData&) override {
      return Fixture("transitional.xlsx");
    }
  } encrypted;
  auto ms = StreamOf("not a package");
  bool strict = false;
  // The decryptor recognises the file but there is no encryption data to give it, so opening ends
  // with error 52 instead of setting NotAPackage.
  EXPECT_EQ(ReaderAdapterCode([&] {
              TOpenXmlReader r(*ms, true, nullptr, u"e.xlsx", 16, false, true, strict, &encrypted);
            }),
            52);
  // The same stream is used again after the failed attempt. With encryption data present the
  // reader opens what Decrypt returned, which is why the workbook is found although the stream
  // itself holds plain text.
  TOpenXmlReader r(*ms, true, std::make_unique<TEncryptionData>(), u"e.xlsx", 16, false, true, strict,
                   &encrypted);
  EXPECT_FALSE(r.NotAPackage);
  EXPECT_EQ(r.WorkbookPartName(), u"/xl/workbook.xml");
}

TEST(OpenXmlReader, PartStack) {
  auto ms = Fixture("transitional.xlsx");
  bool strict = false;
  TOpenXmlReader r(*ms, true, nullptr, u"t.xlsx", 16, false, true, strict);
  bool macro, tmpl;
  r.SelectWorkbook(macro, tmpl);
  // Reads the root tag before the push, so that the position restored by PopPart can be told apart
  // from the start of the part.
  ASSERT_TRUE(r.NextTag());
  // The id is looked up among the relationships of the current part, here the workbook. The
  // workbook's cursor is set aside, not restarted.
  r.SelectFromCurrentPartAndPush(u"rId2", kMain);
  EXPECT_EQ(r.CurrentPart()->Uri(), u"/xl/worksheets/sheet1.xml");
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordLocalName(), u"worksheet");
  r.PopPart();
  EXPECT_EQ(r.CurrentPart()->Uri(), u"/xl/workbook.xml");
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.RecordName(), u"sheets");  // the workbook reader goes on where it was
  // The relationships asked for are again those of the workbook, as the pop made it the current
  // part. The targets come back as full part names starting with a slash.
  EXPECT_EQ(r.GetUrisForCurrentPartRelationship(r.Namespaces().WorksheetRelType),
            (std::vector<std::u16string>{u"/xl/worksheets/sheet1.xml"}));
}

TEST(OpenXmlReader, PlainXmlHasNoRelationships) {
  // A worksheet part read on its own, as the sheet fuzz target does: the link's id leads nowhere.
  Plain p(
      u"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      u"xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      u"<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks></worksheet>");
  // The condition does the work: the loop stops on the hyperlink tag, where its attributes can be
  // read, or at the end of the data.
  while (p.reader.NextTag() && p.reader.RecordLocalName() != u"hyperlink") {
  }
  // Asked by local name: the attribute r:id is found through the relationships namespace, so the
  // prefix is not part of the argument.
  const std::u16string id = p.reader.GetRelationship(u"id");
  ASSERT_EQ(id, u"rId1");
  EXPECT_EQ(p.reader.GetExternalLink(id), u"");
  EXPECT_EQ(p.reader.GetRelationshipType(id), u"");
  EXPECT_TRUE(p.reader.GetUrisForCurrentPartRelationship(p.reader.Namespaces().WorksheetRelType).empty());
}

TEST(OpenXmlReader, RecordNameCarriesForeignNamespaces) {
  const std::u16string xml =
      u"<worksheet xmlns=\"" + kMain + u"\" xmlns:x14=\"" + kX14 + u"\"><x14:id/><c/></worksheet>";
  {
    // With no part selected no namespace is the main one: every name carries its own.
    Plain p(xml);
    std::u16string names;
    // RecordName returns a bare name for the main namespace and "namespace:name" otherwise. Here
    // even the SpreadsheetML elements count as foreign, so worksheet and c get kMain in front,
    // just as id gets kX14.
    while (p.reader.NextTag())
      if (!p.reader.AtEndElement()) names += p.reader.RecordName() + u"|";
    EXPECT_EQ(names, kMain + u":worksheet|" + kX14 + u":id|" + kMain + u":c|");
  }
  Plain p(xml);
  // Selecting an empty URI also takes away the document the reader was built on, so the untouched
  // XML yields no tag.
  p.reader.SelectMasterPartFromUri(u"", kMain);  // no part: nothing current
  EXPECT_FALSE(p.reader.NextTag());
}

TEST(OpenXmlReader, BlockThatChoosesNothingInsideAFallbackKeepsTheOuterBlockOpen) {
  // The inner block offers x14 alone, which the default version does not accept, and has no
  // fallback, so q is dropped. Its end must close just the inner block: b still belongs to the
  // outer fallback and has to appear before after.
  Plain p(u"<r xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:x14=\"" + kX14 +
          u"\"><mc:AlternateContent><mc:Fallback><a/><mc:AlternateContent><mc:Choice Requires=\"x14\"><q/>"
          u"</mc:Choice></mc:AlternateContent><b/></mc:Fallback></mc:AlternateContent><after/></r>");
  EXPECT_EQ(Walk(p.reader), u"r a b after ");
}

TEST(OpenXmlReader, AlternateContentFallbackAtDefaultVersionChoiceAt2010) {
  {
    Plain p(kBlock);
    EXPECT_EQ(Walk(p.reader), u"r old after ");
  }
  {
    Plain p(kBlock);
    // Raising the version to 2010 makes Requires="x14" acceptable, so the same XML now yields the
    // choice. It is set before the first tag is read.
    p.reader.PushAlternateContent(TExcelFileFormat::v2010);
    ASSERT_TRUE(p.reader.NextTag());
    // The second tag is already x14:new: the AlternateContent and Choice elements are stepped
    // through without being reported.
    ASSERT_TRUE(p.reader.NextTag());
    EXPECT_EQ(p.reader.RecordName(), kX14 + u":new");
    // Inside the chosen branch this gives the namespace that the choice required. It is empty
    // again once the cursor has left the block, as the last check shows.
    EXPECT_EQ(p.reader.Get_AlternateContentNamespace(), kX14);
    ASSERT_TRUE(p.reader.NextTag());
    EXPECT_EQ(p.reader.RecordName(), u"after");
    EXPECT_EQ(p.reader.Get_AlternateContentNamespace(), u"");
  }
  {
    // A self-closing block has no branch and no end tag of its own to wait for; the reader has to
    // go on to the next sibling.
    Plain p(
        u"<r "
        u"xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:AlternateContent/><a/"
        u"></r>");
    EXPECT_EQ(Walk(p.reader), u"r a ");
  }
}

TEST(OpenXmlReader, APassedFallbackGoesToTheReaderSetForIt) {
  // After the chosen block: a second choice holding a block of its own, whose end must not end
  // the outer one, then the fallback.
  const std::u16string xml =
      u"<r xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:x14=\"" + kX14 +
      u"\" xmlns:x99=\"urn:x99\"><mc:AlternateContent><mc:Choice Requires=\"x14\"><x14:new/></mc:Choice>"
      u"<mc:Choice "
      u"Requires=\"x99\"><mc:AlternateContent><mc:Fallback><q/></mc:Fallback></mc:AlternateContent>"
      u"</mc:Choice><mc:Fallback><old><in/></old><also/></mc:Fallback></mc:AlternateContent><after/></r>";
  // The walk must give the same tags with and without the callback: a passed fallback reaches the
  // callback and is not mixed into the normal sequence.
  for (const bool withReader : {false, true}) {
    SCOPED_TRACE(withReader);
    Plain p(xml);
    p.reader.PushAlternateContent(TExcelFileFormat::v2010);
    std::u16string passed;
    if (withReader) {
      EXPECT_FALSE(p.reader.SetPassedFallbackReader([&] {
        passed += p.reader.RecordLocalName() + u" ";
        // The callback has to consume the element it was called on. Skipping old together with its
        // child in leads to the next call on also, hence "old also " and no "in".
        p.reader.FinishTagAndIgnoreChildren();
      }));
    }
    EXPECT_EQ(Walk(p.reader), u"r new after ");
    EXPECT_EQ(passed, withReader ? u"old also " : u"");
  }
  // Chosen itself, the fallback is read as usual and the reader is not asked.
  Plain p(xml);
  std::u16string passed;
  p.reader.SetPassedFallbackReader([&] {
    passed += u"asked";
    p.reader.FinishTagAndIgnoreChildren();
  });
  EXPECT_EQ(Walk(p.reader), u"r old in also after ");
  EXPECT_EQ(passed, u"");
}

TEST(OpenXmlReader, AlternateContentNestingLimit) {
  // Builds n blocks, each inside the fallback of the one before, around a single deep element.
  auto nested = [](int n) {
    std::u16string xml = u"<r xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";
    for (int i = 0; i < n; ++i) xml += u"<mc:AlternateContent><mc:Fallback>";
    xml += u"<deep/>";
    for (int i = 0; i < n; ++i) xml += u"</mc:Fallback></mc:AlternateContent>";
    return xml + u"<after/></r>";
  };
  {
    // The limit lies between the two counts: 101 nested blocks are still read to the end, while
    // 102 stop the walk with error 4.
    Plain p(nested(101));
    EXPECT_EQ(Walk(p.reader), u"r deep after ");
  }
  Plain p(nested(102));
  EXPECT_EQ(ReaderAdapterCode([&] { Walk(p.reader); }), 4);
}

TEST(OpenXmlReader, FinishTagAndIgnoreChildrenCountsDepth) {
  struct Case {
    std::u16string xml;
    std::u16string next;
  };
  // The cursor stands on the first child of w when the skip begins, and n is the sibling behind
  // it. The self-closing a checks that a tag without an end tag does not make the skip swallow n.
  const Case cases[] = {
      {u"<w><a><b><c/></b></a><n/></w>", u"n"},
      {u"<w><a/><n/></w>", u"n"},
      // A nested element of the same name no longer ends the skip early.
      {u"<w><ext><ext><x>1</x></ext><ext/></ext><n/></w>", u"n"},
  };
  for (const Case& c : cases) {
    Plain p(c.xml);
    ASSERT_TRUE(p.reader.NextTag() && p.reader.NextTag());
    p.reader.FinishTagAndIgnoreChildren();
    EXPECT_EQ(p.reader.RecordName(), c.next) << rtl::Utf16ToUtf8(c.xml);
  }
  // Without a following sibling the skip ends on the end tag of the parent, so a loop over the
  // children of w sees its normal end.
  Plain last(u"<w><a><b/></a></w>");
  ASSERT_TRUE(last.reader.NextTag() && last.reader.NextTag());
  last.reader.FinishTagAndIgnoreChildren();
  EXPECT_TRUE(last.reader.AtEndElement(u"w"));
}

TEST(OpenXmlReader, FinishTagValuesAndXml) {
  // The children of w are read in order, one method after another; each check relies on the call
  // before it having moved the cursor to the next child.
  Plain p(u"<w><a/><v>12</v><t>x</t><k q=\"1\"><z/></k><i>in<j/></i><e/></w>");
  ASSERT_TRUE(p.reader.NextTag() && p.reader.NextTag());
  EXPECT_TRUE(p.reader.Get_IsSimpleTag());
  p.reader.FinishTag();
  EXPECT_EQ(p.reader.RecordName(), u"v");
  EXPECT_EQ(p.reader.ReadValueAsInt(), 12);
  // Reading the value moves the cursor on to the next element.
  EXPECT_EQ(p.reader.RecordName(), u"t");
  // On a start tag this returns false and leaves the cursor where it is, so the text of t can
  // still be read.
  EXPECT_FALSE(p.reader.AtEndElement());
  std::u16string value;
  // The text counts as a stop of its own, so the end tag of t is still ahead; the AtEndElement
  // call steps over it and reaches k.
  ASSERT_TRUE(p.reader.NextTagOrValue(value));
  EXPECT_EQ(value, u"x");
  EXPECT_TRUE(p.reader.AtEndElement(u"t"));
  // GetXml returns the element with its own tags and moves past it. The text is rebuilt, not
  // copied: the attribute comes out with spaces round the equals sign.
  EXPECT_EQ(p.reader.GetXml(), u"<k q = \"1\"><z/></k>");
  EXPECT_EQ(p.reader.RecordName(), u"i");
  // The inner form leaves out the tags of i but keeps its text and child elements, and likewise
  // moves on to the next sibling.
  EXPECT_EQ(p.reader.GetInnerXml(), u"in<j/>");
  EXPECT_EQ(p.reader.RecordName(), u"e");
}

TEST(OpenXmlReader, RichStringGoesThroughTheLoader) {
  struct Loader : TRichStringXmlLoader {
    // Notes the element the cursor stands on when called and returns a fixed string without
    // reading on. The checks thus show that the loader is called while the reader is still on si,
    // and that its result reaches the caller.
    void LoadRichStringFromXml(TOpenXmlReader& reader, TRichString& result) override {
      seen = reader.RecordName();
      result = TRichString(u"a");
    }
    std::u16string seen;
  } loader;
  Plain p(u"<si><r><t>a</t></r></si>");
  ASSERT_TRUE(p.reader.NextTag());
  TRichString result;
  p.reader.ReadValueAsRichString(loader, result);
  EXPECT_EQ(loader.seen, u"si");
  EXPECT_EQ(result, TRichString(u"a"));
}
