// DrawingML text bodies: what a shape's text settings write, and what a text body reads back.
#include <gtest/gtest.h>

#include "engine/package/zip.h"
#include "engine/xlsx/xlsx_text_body.h"
#include "tests/engine/xlsx/drawing_test_support.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// A shape's property table and text object as plain fields.
class TFakeShapeText : public IShapeTextSource {
 public:
  // With this null and HasObject false nothing is written, so the tests set HasObject before they
  // look at a body.
  TDrawingRichString Kept = TDrawingRichString::Null();
  std::u16string BodyPrXml, LstStyleXml;
  // At 0 the vertical position comes from VAlign instead, where 2 gives "b" and 4 gives "ctr".
  std::int32_t Anchor = 0;
  bool OwnMargins = false;
  // Left, top, right and bottom in EMU, 914400 to the inch. These are the DrawingML defaults of
  // 0.1 and 0.05 inch, and they are used once OwnMargins is set.
  std::int64_t Margins[4] = {91440, 45720, 91440, 45720};
  std::int32_t Wrap = 0;
  std::uint32_t Booleans = 0;
  bool HasObject = false;
  TDrawingAlignment HAlign = TDrawingAlignment::Left;
  std::int32_t VAlign = 0;
  TDrawingRichString ObjectText = TDrawingRichString::Null();

  TDrawingRichString KeptText() const override { return Kept; }
  std::u16string KeptBodyPr() const override { return BodyPrXml; }
  std::u16string KeptLstStyle() const override { return LstStyleXml; }
  std::int32_t TextAnchor() const override { return Anchor; }
  bool OwnTextMargins() const override { return OwnMargins; }
  // The side must be 0 to 3, as it indexes Margins directly.
  std::int64_t TextMargin(std::int32_t side) const override { return Margins[side]; }
  std::int32_t WrapText() const override { return Wrap; }
  std::uint32_t TextBooleans() const override { return Booleans; }
  bool HasTextObject() const override { return HasObject; }
  TDrawingAlignment TextObjectHAlign() const override { return HAlign; }
  std::int32_t TextObjectVAlign() const override { return VAlign; }
  // The alignment asked for is ignored; the same ObjectText comes back for each one.
  TDrawingRichString TextObjectText(TDrawingAlignment) const override { return ObjectText; }
};

// The result holds just what WriteTxBody emits, which lets a test compare it with an empty string.
std::u16string WriteBody(const TFakeShapeText& shape) {
  return Write([&](TXlsxDrawingWriter& d) { d.WriteTxBody(shape, false, true); });
}

// The bodyPr start tag written for the shape.
std::u16string BodyPr(const TFakeShapeText& shape) {
  const std::u16string xml = WriteBody(shape);
  // The shape must produce a body: without one this is npos and substr throws. The tag is cut at
  // the first '>', so attribute values must not contain that character.
  const std::size_t a = xml.find(u"<a:bodyPr");
  return xml.substr(a, xml.find(u'>', a) - a + 1);
}

TDrawingTextProperties BoldRun() {
  TDrawingTextProperties p;
  p.Attributes.Bold = true;
  return p;
}

}  // namespace

TEST(TextBody, NothingWithoutTextAndTextObject) {
  TFakeShapeText shape;
  EXPECT_EQ(WriteBody(shape), u"");
  shape.HasObject = true;  // a text object without text: an empty paragraph
  // OwnMargins is off, so the insets are the writer's own 18288, 22860, 0 and 0, not the 91440 and
  // 45720 held in Margins.
  EXPECT_EQ(
      WriteBody(shape),
      u"<txBody><a:bodyPr anchor=\"t\" anchorCtr=\"0\" lIns=\"18288\" tIns=\"22860\" rIns=\"0\" bIns=\"0\" "
      u"wrap=\"square\" /><a:p /></txBody>");
}

TEST(TextBody, BodyProperties) {
  struct Case {
    std::function<void(TFakeShapeText&)> set;
    // A prefix of the start tag. Cases ending in "lIns" check the anchor and leave the inset
    // values open.
    std::u16string expected;
  };
  // Anchor codes 4 and 5 set both anchor and anchorCtr, while 6 and 12 give top without centring.
  // VAlign moves the anchor but leaves anchorCtr at 0, and a kept bodyPr replaces everything built
  // from the settings.
  const Case cases[] = {
      {[](TFakeShapeText& s) { s.OwnMargins = true; },
       u"<a:bodyPr anchor=\"t\" anchorCtr=\"0\" wrap=\"square\" />"},
      {[](TFakeShapeText& s) {
         // A margin equal to its default is left out: top 45720 and right 91440 vanish, while left
         // 0 and bottom 12700 are written.
         s.OwnMargins = true;
         s.Margins[0] = 0;
         s.Margins[3] = 12700;
         s.Wrap = 2;
       },
       u"<a:bodyPr anchor=\"t\" anchorCtr=\"0\" lIns=\"0\" bIns=\"12700\" wrap=\"none\" />"},
      {[](TFakeShapeText& s) { s.Anchor = 4; }, u"<a:bodyPr anchor=\"ctr\" anchorCtr=\"1\" lIns"},
      {[](TFakeShapeText& s) { s.Anchor = 5; }, u"<a:bodyPr anchor=\"b\" anchorCtr=\"1\" lIns"},
      {[](TFakeShapeText& s) { s.Anchor = 6; }, u"<a:bodyPr anchor=\"t\" anchorCtr=\"0\" lIns"},
      {[](TFakeShapeText& s) { s.Anchor = 12; }, u"<a:bodyPr anchor=\"t\" anchorCtr=\"0\" lIns"},
      {[](TFakeShapeText& s) { s.VAlign = 2; }, u"<a:bodyPr anchor=\"b\" anchorCtr=\"0\" lIns"},
      {[](TFakeShapeText& s) { s.VAlign = 4; }, u"<a:bodyPr anchor=\"ctr\" anchorCtr=\"0\" lIns"},
      {[](TFakeShapeText& s) { s.BodyPrXml = u"<a:bodyPr vert=\"vert\"/>"; }, u"<a:bodyPr vert=\"vert\"/>"},
  };
  for (const Case& c : cases) {
    TFakeShapeText shape;
    // Needed before BodyPr is called, since a shape without text or text object writes no tag to
    // cut out.
    shape.HasObject = true;
    c.set(shape);
    const std::u16string got = BodyPr(shape);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << rtl::Utf16ToUtf8(got);
  }
  TFakeShapeText fit;
  fit.HasObject = true;
  // 0x20000 is 2 shifted left by 16 bits. Both bits together give spAutoFit; the lower bit alone,
  // tried below, does not.
  fit.Booleans = 2 | 0x20000;
  // Auto fit is a child element, so the whole body is searched and not the start tag that BodyPr
  // returns.
  EXPECT_NE(WriteBody(fit).find(u"<a:spAutoFit /></a:bodyPr>"), std::u16string::npos);
  fit.Booleans = 2;
  EXPECT_EQ(WriteBody(fit).find(u"spAutoFit"), std::u16string::npos);
}

TEST(TextBody, ParagraphsAndRuns) {
  TDrawingTextProperties marked;
  marked.Effects = TEffectProperties::Create(u"<a:effectLst />");
  marked.Highlight = TDrawingColor::FromRgb(0xFF, 0xFF, 0);
  // Only the typeface reaches the XML, yet the font read back must still equal this one.
  marked.Latin = TThemeTextFont::Create(u"Arial", u"", 0, 1);
  marked.Rtl = true;
  // A link with a tooltip but no target is written without r:id and uses up no relationship
  // number.
  TDrawingHyperlink noTarget;
  noTarget.Tooltip = u"tip";
  marked.HyperlinkClick = noTarget;
  TFakeShapeText shape;
  // One run for each form: outer spaces call for xml:space="preserve", a line feed becomes a:br
  // with its own rPr, and a run without properties gets no rPr.
  const std::vector<TDrawingTextRun> runs = {TDrawingTextRun::Create(u" plain ", TDrawingTextProperties()),
                                             TDrawingTextRun::Create(u"\n", BoldRun()),
                                             TDrawingTextRun::Create(u"x", marked)};
  // The paragraph says Left while the text object says Center below; the expected algn="ctr" shows
  // that the text object wins.
  shape.Kept = TDrawingRichString::Create(std::vector<TDrawingTextParagraph>{TDrawingTextParagraph::Create(
      runs, TDrawingParagraphProperties::FromAlign(TDrawingAlignment::Left), TDrawingTextProperties())});
  shape.HasObject = true;
  shape.HAlign = TDrawingAlignment::Center;
  // Starts at -1 so that the 0 checked later can come only from the writer.
  std::int32_t numbers = -1;
  const std::u16string xml = Write([&](TXlsxDrawingWriter& d) {
    d.WriteTxBody(shape, false, true);
    numbers = d.RelationshipNumber();
  });
  // Searching for the full "<a:p>" skips bodyPr and cannot stop at "<a:pPr".
  const std::u16string p = xml.substr(xml.find(u"<a:p>"));
  EXPECT_EQ(p,
            u"<a:p><a:pPr algn=\"ctr\" /><a:r><a:t xml:space=\"preserve\"> plain </a:t></a:r><a:br><a:rPr "
            u"b=\"1\" />"
            u"</a:br><a:r><a:rPr><a:effectLst /><a:highlight><a:srgbClr val=\"FFFF00\" /></a:highlight>"
            u"<a:latin typeface=\"Arial\" /><a:hlinkClick tooltip=\"tip\" history=\"0\" /><a:rtl val=\"1\" "
            u"/></a:rPr>"
            u"<a:t>x</a:t></a:r></a:p></txBody>");
  EXPECT_EQ(numbers, 0);  // no target, no relationship

  // Read back: the same paragraphs, the alignment from the first one.
  TXmlFixture f(xml);
  const TTxBodyRecord body = f.Loader().ReadTxBody();
  ASSERT_EQ(body.Text.Get_ParagraphCount(), 1);
  const TDrawingTextParagraph read = body.Text.Paragraph(0);
  ASSERT_EQ(read.Get_TextRunCount(), 3);
  EXPECT_EQ(read.TextRun(0).Text, u" plain ");
  EXPECT_TRUE(read.TextRun(1).Get_IsBreak());
  EXPECT_TRUE(read.TextRun(1).TextProperties.Attributes.Bold);
  const TDrawingTextProperties& got = read.TextRun(2).TextProperties;
  EXPECT_EQ(got.Effects.Text, u"<a:effectLst />");
  EXPECT_TRUE(got.Highlight.GetValue() == marked.Highlight.GetValue());
  EXPECT_TRUE(got.Latin.GetValue() == marked.Latin.GetValue());
  EXPECT_TRUE(got.HyperlinkClick == marked.HyperlinkClick);
  EXPECT_TRUE(got.Rtl);
  // Compares the property sets as a whole; the checks above name the field when one of them
  // differs.
  EXPECT_EQ(got.CompareTo(marked), 0);
  // 2 stands for the "ctr" of the first paragraph; the next test gets 1 for Left.
  EXPECT_EQ(body.HAlign, 2);
  ASSERT_NE(body.BodyPr, nullptr);
  EXPECT_EQ(body.BodyPr->LeftInset, 18288);
  EXPECT_EQ(body.BodyPr->RightInset, 0);
}

TEST(TextBody, ReadingSkipsWhatIsNotKept) {
  // The mixed prefixes and the "urn:a" namespace mean elements have to be recognised by local
  // name. Around the content that is kept stand an unknown algn, a bullet, a tab list and a slide
  // number field.
  TXmlFixture f(
      u"<txBody><a:bodyPr xmlns:a=\"urn:a\" anchor=\"dist\" "
      u"anchorCtr=\"1\"><a:spAutoFit/></a:bodyPr><lstStyle><lvl1pPr/>"
      u"</lstStyle><p/><p><pPr algn=\"odd\" marL=\"5\"><buChar char=\"-\"/><tabLst/></pPr><fld "
      u"type=\"slidenum\">"
      u"<t>1</t></fld><fld "
      u"type=\"TxLink\"><t>linked</t></fld><r><rPr><rtl/></rPr><t>a</t></r></p></txBody><after/>");
  const TTxBodyRecord body = f.Loader().ReadTxBody();
  // ReadTxBody must consume the end tag too, leaving the reader on the next sibling for its
  // caller.
  EXPECT_EQ(f.Reader().RecordLocalName(), u"after");
  EXPECT_EQ(body.VAlign, 4);
  EXPECT_EQ(body.HAlign, 1);  // the first paragraph's alignment wins over anchorCtr
  EXPECT_TRUE(body.BodyPr->AutoFit);
  EXPECT_TRUE(body.BodyPr->AnchorCenter);
  // No lIns is given, so the DrawingML default is filled in.
  EXPECT_EQ(body.BodyPr->LeftInset, 91440);
  EXPECT_NE(body.LstStyle.find(u"lvl1pPr"), std::u16string::npos);
  ASSERT_EQ(body.Text.Get_ParagraphCount(), 2);
  // An empty paragraph still counts, otherwise later paragraphs would move up.
  EXPECT_EQ(body.Text.Paragraph(0).Get_TextRunCount(), 0);
  const TDrawingTextParagraph p = body.Text.Paragraph(1);
  // The unknown "odd" falls back to Left, and marL is read all the same.
  EXPECT_EQ(p.ParagraphProperties().Alignment, TDrawingAlignment::Left);
  EXPECT_EQ(p.ParagraphProperties().MarginLeft, 5);
  // The TxLink field becomes an ordinary run and the slidenum field is dropped, so "linked" comes
  // first.
  ASSERT_EQ(p.Get_TextRunCount(), 2);
  EXPECT_EQ(p.TextRun(0).Text, u"linked");
  // An rtl element without val reads as false.
  EXPECT_FALSE(p.TextRun(1).TextProperties.Rtl);
}

TEST(TextBody, HyperlinkTakesTheNextRelationshipNumber) {
  rtl::TMemoryStream package;
  {
    // The block ends the writer's life before the package is read back.
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    // Numbering goes on from the 5 passed in, so the first link gets rId6.
    TXlsxDrawingWriter d(w, 5);  // five stored pictures
    w.CreatePart(u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml");
    w.WriteStartDocument(u"root", u"a", w.Namespaces().DrawingMainNamespace);
    w.WriteAtt(u"xmlns", u"r", {}, w.Namespaces().RelationshipsNamespace);
    // Set after the root, which names its prefix itself, so that hlinkClick comes out as
    // a:hlinkClick.
    w.DefaultElementPrefix = u"a";
    TDrawingHyperlink link = TDrawingHyperlink::Create(u"http://x.test/", u"", u"", u"", false, true, false);
    d.WriteDrawingHLink(u"hlinkClick", link);
    EXPECT_EQ(d.RelationshipNumber(), 6);
    w.WriteEndDocument();
    w.Close();
  }
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  // Entry names in the zip have no leading slash, unlike the part name given to CreatePart.
  const auto text = [&](const std::u16string& name) {
    auto s = zip.GetFile(name);
    std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
    s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  };
  // The closing " />" right after r:id also shows that no tooltip or history attribute was
  // written.
  EXPECT_NE(text(u"xl/drawings/drawing1.xml").find("<a:hlinkClick r:id=\"rId6\" />"), std::string::npos);
  const std::string rels = text(u"xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId6\""), std::string::npos);
  EXPECT_NE(rels.find("TargetMode=\"External\""), std::string::npos);
  EXPECT_NE(rels.find("relationships/hyperlink"), std::string::npos);
}
