// A sheet's notes and legacy objects saved to a package: the VML drawing of note boxes, controls,
// pictures and header pictures, the comments part with authors and texts, and what a strict file
// writes instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/model/notes.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "tests/engine/xlsx/note_fakes.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A worksheet whose notes live in a fake drawing, saved to a package.
struct TLegacySheet {
  TSheetWorld world;
  std::unique_ptr<TSheet> sheet = world.NewSheet();
  TFakeNoteDrawing drawing;
  bool withWorkbook = true;
  TLegacySheet() { sheet->Notes.Set_Shapes(&drawing); }
  void Note(int row, int col, const std::u16string& author, const std::u16string& text) {
    sheet->Notes.AddNewComment(row, col, TNoteBoxLayout(), author, TRichString(text));
  }
  std::vector<std::uint8_t> Save(bool strict = false) {
    TXlsxSheetSaveContext context = world.SaveContext();
    // The test workbook has no cell formats for the controls' text.
    if (!withWorkbook) context.Workbook = nullptr;
    context.Strict = strict;
    context.LegacyObjects = [this](const TSheet&) -> const ILegacyObjects* { return &drawing; };
    return SavePackage(*sheet, context, [](TOpenXmlWriter&) {}, strict);
  }
};

TEST(XlsxLegacyDrawing, ANoteInB3GivesOneNoteShapeAndItsComment) {
  TLegacySheet s;
  s.Note(2, 1, u"Ann", u"Hello");
  const std::vector<std::uint8_t> package = s.Save();
  const std::string vml = PartText(package, u"xl/drawings/vmlDrawing1.vml");
  const std::string comments = PartText(package, u"xl/comments1.xml");
  const std::string sheetXml = PartText(package, u"xl/worksheets/sheet1.xml");
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  ASSERT_FALSE(vml.empty());
  EXPECT_EQ(CountOf(vml, "<v:shape "), 1u);
  EXPECT_NE(vml.find("o:spt=\"202\""), std::string::npos) << vml;
  EXPECT_NE(vml.find("<v:shadow on=\"t\" color=\"black\" obscured=\"t\" />"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<div style=\"text-align:left\" />"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<x:ClientData ObjectType=\"Note\">"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<x:Row>2</x:Row><x:Column>1</x:Column>"), std::string::npos) << vml;
  // The unnamed box of shape id 1025 takes it as its id, with no o:spid.
  EXPECT_NE(vml.find("id=\"_x0000_s1025\""), std::string::npos) << vml;
  EXPECT_EQ(vml.find("o:spid"), std::string::npos) << vml;
  EXPECT_NE(vml.find("fillcolor=\"infoBackground [80]\""), std::string::npos) << vml;
  EXPECT_NE(vml.find("visibility:hidden"), std::string::npos) << vml;
  EXPECT_EQ(vml.find("Hello"), std::string::npos) << "a note's text lives in the comments part";

  EXPECT_NE(comments.find("<authors><author>Ann</author></authors>"), std::string::npos) << comments;
  EXPECT_NE(comments.find("<comment ref=\"B3\" authorId=\"0\"><text>"), std::string::npos) << comments;
  EXPECT_NE(comments.find("Hello"), std::string::npos) << comments;
  EXPECT_EQ(comments.find("shapeId"), std::string::npos) << comments;

  EXPECT_NE(sheetXml.find("<legacyDrawing r:id=\"rId1\" />"), std::string::npos) << sheetXml;
  EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" Target=\"../comments1.xml\""), std::string::npos)
      << rels;
}

TEST(XlsxLegacyDrawing, AuthorsAreNumberedInTheOrderTheNotesMeetThem) {
  TLegacySheet s;
  s.Note(1, 1, u"Ann", u"second");
  s.Note(0, 0, u"Bob", u"first");
  s.Note(3, 0, u"Bob", u"third");
  const std::string comments = PartText(s.Save(), u"xl/comments1.xml");
  EXPECT_NE(comments.find("<authors><author>Bob</author><author>Ann</author></authors>"), std::string::npos)
      << comments;
  EXPECT_NE(comments.find("ref=\"A1\" authorId=\"0\""), std::string::npos);
  EXPECT_NE(comments.find("ref=\"B2\" authorId=\"1\""), std::string::npos);
  EXPECT_NE(comments.find("ref=\"A4\" authorId=\"0\""), std::string::npos);
}

TEST(XlsxLegacyDrawing, AStrictFileHasNoVmlAndEachCommentNamesItsShape) {
  TLegacySheet s;
  s.Note(0, 0, u"Bob", u"a");
  s.Note(1, 1, u"Ann", u"b");
  const std::vector<std::uint8_t> package = s.Save(true);
  EXPECT_TRUE(PartText(package, u"xl/drawings/vmlDrawing1.vml").empty());
  EXPECT_EQ(PartText(package, u"xl/worksheets/sheet1.xml").find("legacyDrawing"), std::string::npos);
  const std::string comments = PartText(package, u"xl/comments1.xml");
  EXPECT_NE(comments.find("ref=\"A1\" authorId=\"0\" shapeId=\"1025\""), std::string::npos) << comments;
  EXPECT_NE(comments.find("ref=\"B2\" authorId=\"1\" shapeId=\"1026\""), std::string::npos) << comments;
}

TEST(XlsxLegacyDrawing, NotesAndHeaderPicturesGoToTwoConsecutiveParts) {
  TLegacySheet s;
  s.Note(0, 0, u"Bob", u"a");
  TLegacyHeaderPicture picture;
  picture.Name = u"LH";
  picture.ShapeId = 1;
  picture.Width = 96;
  picture.Height = 48;
  picture.Picture.BlipPosition = 1;
  s.drawing.headerPictures.push_back(picture);
  const std::vector<std::uint8_t> package = s.Save();
  const std::string hf = PartText(package, u"xl/drawings/vmlDrawing2.vml");
  EXPECT_FALSE(PartText(package, u"xl/drawings/vmlDrawing1.vml").empty());
  ASSERT_FALSE(hf.empty());
  EXPECT_NE(hf.find("<v:shape id=\"LH\" o:spid=\"_x0000_s1\" type=\"#_x0000_t75\" "
                    "style=\"position:absolute;margin-left:0;margin-top:0;width:72pt;height:36pt;z-index:1\">"),
            std::string::npos)
      << hf;
  EXPECT_EQ(CountOf(hf, "<v:f eqn="), 12u);
  const std::string sheetXml = PartText(package, u"xl/worksheets/sheet1.xml");
  EXPECT_NE(sheetXml.find("<legacyDrawing r:id=\"rId1\" /><legacyDrawingHF r:id=\"rId2\" />"), std::string::npos)
      << sheetXml;
}

TEST(XlsxLegacyDrawing, ObjectsWriteTheirPropertiesInVmlTerms) {
  struct TCase {
    const char* what;
    std::function<void(TLegacyObject&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const TCase cases[] = {
      {"list box with items 2 and 5 selected",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ListBox;
         o.SelectionType = 1;
         o.SelectedItems = {2, 5};
       },
       {"ObjectType=\"List\"", "<x:SelType>Multi</x:SelType><x:MultiSel>5, 2</x:MultiSel>"},
       {}},
      {"gain above the default",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Picture;
         o.OleObject = true;
         o.Picture = TLegacyPicture();
         o.Picture->BlipPosition = 3;
         o.Picture->Contrast = 98304;
       },
       {"<v:imagedata o:relid=\"rId3\" gain=\"98304f\" />", "<x:CF>Pict</x:CF>"},
       {"croptop"}},
      {"gain at the default",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Picture;
         o.Picture = TLegacyPicture();
         o.Picture->BlipPosition = 3;
       },
       {"<v:imagedata o:relid=\"rId3\" />"},
       {"gain"}},
      {"checked check box, named",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::CheckBox;
         o.Name = u"Check Box 1";
         o.Checked = 1;
         o.LinkedCell = u"$A$1";
       },
       {"id=\"Check Box 1\"", "o:spid=\"_x0000_s2049\"", "<x:Checked>1</x:Checked><x:FmlaLink>$A$1</x:FmlaLink>"},
       {}},
      {"scroll bar whose value lies past its range",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ScrollBar;
         o.Value = 150;
       },
       {"<x:Val>100</x:Val><x:Min>0</x:Min><x:Max>100</x:Max>"},
       {}},
      {"button with markup in its text",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Button;
         o.HasTextBox = true;
         o.HasText = true;
         o.Text = TRichString(u"<&>");
         o.TextHAlign = 2;
       },
       {"o:spt=\"201\"", "&lt;&amp;&gt;", "<x:TextHAlign>Center</x:TextHAlign>"},
       {"<&>"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLegacySheet s;
    s.withWorkbook = false;
    s.Note(0, 0, u"Bob", u"a");
    TLegacyObject o;
    o.ShapeId = 2049;
    o.HasAnchor = true;
    o.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveNoSize, 1, 0, 1, 0, 3, 0, 3, 0);
    c.set(o);
    s.drawing.objects.push_back(o);
    const std::string vml = PartText(s.Save(), u"xl/drawings/vmlDrawing1.vml");
    EXPECT_EQ(CountOf(vml, "<v:shape "), 2u);
    for (const std::string& p : c.present) EXPECT_NE(vml.find(p), std::string::npos) << p << "\n" << vml;
    for (const std::string& a : c.absent) EXPECT_EQ(vml.find(a, vml.find("s2049")), std::string::npos) << a;
    EXPECT_NE(vml.find("<x:SizeWithCells /><x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor>"), std::string::npos);
  }
}

TEST(XlsxLegacyDrawing, TextHelpers) {
  EXPECT_EQ(TextMultiSelection({1, 3}), u"3, 1");
  EXPECT_EQ(TextMultiSelection({}), u"");
  const struct {
    TLegacyColor color;
    std::u16string text;
  } colors[] = {
      {{true, true, u"infoBackground", 80, 0}, u"infoBackground [80]"},
      {{true, true, u"windowText", 0, 0}, u"windowText"},
      {{true, false, u"", 0, 0xFFFF00}, u"yellow"},
      {{true, false, u"", 0, 0x12AB0F}, u"#12ab0f"},
  };
  for (const auto& c : colors) EXPECT_EQ(LegacyColorString(c.color), c.text);
}

TEST(XlsxLegacyDrawing, SavedPartsPassXmllint) {
  if (!xlsxtest::HasTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  TLegacySheet s;
  s.withWorkbook = false;
  s.Note(2, 1, u"A & B", u"x < y");
  TLegacyObject button;
  button.ObjectType = TLegacyObjectType::Button;
  button.ShapeId = 2050;
  button.HasTextBox = true;
  button.HasText = true;
  button.Text = TRichString(u"<&>");
  s.drawing.objects.push_back(button);
  const std::vector<std::uint8_t> package = s.Save();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tabulon_vml_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& [name, file] : {std::pair{u"xl/drawings/vmlDrawing1.vml", "d.vml"},
                                   std::pair{u"xl/comments1.xml", "c.xml"}}) {
    const std::string text = PartText(package, name);
    std::ofstream(dir / file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const auto [out, status] = xlsxtest::Shell("xmllint --noout '" + (dir / "d.vml").string() + "' '" +
                                             (dir / "c.xml").string() + "'");
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace tabulon::test
