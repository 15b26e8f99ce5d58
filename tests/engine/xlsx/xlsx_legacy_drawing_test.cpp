// A sheet's notes and legacy objects saved to a package: the VML drawing of note boxes, controls,
// pictures and header pictures, the comments part with authors and texts, and what a strict file
// writes instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/model/notes.h"
#include "engine/model/page_setup.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "tests/engine/xlsx/note_fakes.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

// Counts matches by searching again one character past each hit, so overlapping hits count too:
// "aa" in "aaa" gives 2. The callers end a tag name with a space, as in "<v:shape ", which keeps a
// longer name such as "<v:shapetype" out of the count.
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A worksheet whose notes live in a fake drawing, saved to a package.
struct TLegacySheet {
  // Has to be declared before the sheet, whose initializer calls NewSheet on it: members are built
  // in the order of their declaration.
  TSheetWorld world;
  std::unique_ptr<TSheet> sheet = world.NewSheet();
  // Plays two parts: it holds the boxes of the sheet's notes, and Save hands it to the writer as
  // the source of legacy objects and header pictures.
  TFakeNoteDrawing drawing;
  bool withWorkbook = true;
  // The sheet is given the address of a member of this struct, so a TLegacySheet has to stay where
  // it was built for as long as its sheet is used.
  TLegacySheet() { sheet->Notes.Set_Shapes(&drawing); }
  // Row and column count from zero, so Note(2, 1, ...) puts a note in B3. Each note gets a default
  // box layout.
  void Note(int row, int col, const std::u16string& author, const std::u16string& text) {
    sheet->Notes.AddNewComment(row, col, TNoteBoxLayout(), author, TRichString(text));
  }
  // Builds a fresh save context on each call, so a test may change the notes or the drawing right
  // up to the save. The strict flag goes both into the context, which the sheet writer reads, and
  // to SavePackage; the two have to agree.
  std::vector<std::uint8_t> Save(bool strict = false) {
    TXlsxSheetSaveContext context = world.SaveContext();
    // The test workbook has no cell formats for the controls' text.
    if (!withWorkbook) context.Workbook = nullptr;
    context.Strict = strict;
    // Returns the same drawing whichever sheet is asked about, which is enough as one sheet is
    // saved. The lambda holds this, so the context must not outlive the fixture.
    context.LegacyObjects = [this](const TSheet&) -> const ILegacyObjects* { return &drawing; };
    return SavePackage(
        *sheet, context, [](TOpenXmlWriter&) {}, strict);
  }
};

// Follows one note through four parts: its shape in the VML, its text and author in the comments
// part, the reference in the sheet, and the relationships that tie them together.
TEST(XlsxLegacyDrawing, ANoteInB3GivesOneNoteShapeAndItsComment) {
  TLegacySheet s;
  s.Note(2, 1, u"Ann", u"Hello");
  const std::vector<std::uint8_t> package = s.Save();
  const std::string vml = PartText(package, u"xl/drawings/vmlDrawing1.vml");
  const std::string comments = PartText(package, u"xl/comments1.xml");
  const std::string sheetXml = PartText(package, u"xl/worksheets/sheet1.xml");
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  // PartText gives an empty string for a part that is not in the package. Stopping here keeps the
  // searches below from failing one by one for that single cause.
  ASSERT_FALSE(vml.empty());
  EXPECT_EQ(CountOf(vml, "<v:shape "), 1u);
  EXPECT_NE(vml.find("o:spt=\"202\""), std::string::npos) << vml;
  EXPECT_NE(vml.find("<v:shadow on=\"t\" color=\"black\" obscured=\"t\" />"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<div style=\"text-align:left\" />"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<x:ClientData ObjectType=\"Note\">"), std::string::npos) << vml;
  // The VML counts rows and columns from zero as the model does, while the comments part names the
  // same cell B3.
  EXPECT_NE(vml.find("<x:Row>2</x:Row><x:Column>1</x:Column>"), std::string::npos) << vml;
  // The unnamed box of shape id 1025 takes it as its id, with no o:spid.
  EXPECT_NE(vml.find("id=\"_x0000_s1025\""), std::string::npos) << vml;
  // A shape with a name is different: the name becomes its id and the shape id moves to o:spid, as
  // the named check box in the table of objects further down shows.
  EXPECT_EQ(vml.find("o:spid"), std::string::npos) << vml;
  EXPECT_NE(vml.find("fillcolor=\"infoBackground [80]\""), std::string::npos) << vml;
  EXPECT_NE(vml.find("visibility:hidden"), std::string::npos) << vml;
  EXPECT_EQ(vml.find("Hello"), std::string::npos) << "a note's text lives in the comments part";

  EXPECT_NE(comments.find("<authors><author>Ann</author></authors>"), std::string::npos) << comments;
  EXPECT_NE(comments.find("<comment ref=\"B3\" authorId=\"0\"><text>"), std::string::npos) << comments;
  EXPECT_NE(comments.find("Hello"), std::string::npos) << comments;
  // The shapeId attribute is for strict files, where no VML shape can tell which box belongs to
  // the comment.
  EXPECT_EQ(comments.find("shapeId"), std::string::npos) << comments;

  // The sheet names just the VML drawing by id. The comments part has no element in the sheet and
  // is reached through its relationship, rId2, alone.
  EXPECT_NE(sheetXml.find("<legacyDrawing r:id=\"rId1\" />"), std::string::npos) << sheetXml;
  EXPECT_NE(rels.find("Id=\"rId1\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\""),
            std::string::npos)
      << rels;
  EXPECT_NE(
      rels.find(
          "Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" "
          "Target=\"../comments1.xml\""),
      std::string::npos)
      << rels;
}

// The notes are added as Ann, Bob, Bob but written by cell: A1, B2, A4. Bob is met first and gets
// 0, Ann gets 1, and the second note of Bob reuses 0 instead of adding a third author. Numbering
// by order of adding would give Ann 0 and fail.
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

// With no VML to carry the boxes, each comment has to give the id of its box itself. The two boxes
// have the ids 1025 and 1026, in the order in which the notes were added.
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

TEST(XlsxLegacyDrawing, AStrictCommentWhoseBoxIsGoneStillNamesAShape) {
  TLegacySheet s;
  s.Note(0, 0, u"Bob", u"a");
  s.Note(1, 1, u"Ann", u"b");
  // Takes away the box of the first note and leaves the note itself. Its comment must still be
  // written, with shapeId 0, and the box of the second note keeps 1026: ids are not closed up over
  // the gap.
  s.drawing.boxes.erase(1);
  const std::string comments = PartText(s.Save(true), u"xl/comments1.xml");
  EXPECT_NE(comments.find("ref=\"A1\" authorId=\"0\" shapeId=\"0\""), std::string::npos) << comments;
  EXPECT_NE(comments.find("ref=\"B2\" authorId=\"1\" shapeId=\"1026\""), std::string::npos) << comments;
}

// The header picture gets a VML drawing of its own, numbered right after the one with the notes,
// as the sheet refers to the two through different elements.
TEST(XlsxLegacyDrawing, NotesAndHeaderPicturesGoToTwoConsecutiveParts) {
  TLegacySheet s;
  s.Note(0, 0, u"Bob", u"a");
  TLegacyHeaderPicture picture;
  picture.Name = u"LH";
  picture.ShapeId = 1;
  // Width and height are turned into points at three quarters of their value: 96 gives 72pt and 48
  // gives 36pt in the style checked below.
  picture.Width = 96;
  picture.Height = 48;
  picture.Picture.BlipPosition = 1;
  s.drawing.headerPictures.push_back(picture);
  const std::vector<std::uint8_t> package = s.Save();
  const std::string hf = PartText(package, u"xl/drawings/vmlDrawing2.vml");
  EXPECT_FALSE(PartText(package, u"xl/drawings/vmlDrawing1.vml").empty());
  ASSERT_FALSE(hf.empty());
  // The picture's name is the shape's id, so its shape id 1 goes to o:spid as _x0000_s1. The whole
  // start tag is compared, so a change in the order of attributes fails too.
  EXPECT_NE(
      hf.find("<v:shape id=\"LH\" o:spid=\"_x0000_s1\" type=\"#_x0000_t75\" "
              "style=\"position:absolute;margin-left:0;margin-top:0;width:72pt;height:36pt;z-index:1\">"),
      std::string::npos)
      << hf;
  // The formulas belong to the picture shape type _x0000_t75 that the shape refers to. An exact
  // count catches both a lost formula and a type written twice.
  EXPECT_EQ(CountOf(hf, "<v:f eqn="), 12u);
  const std::string sheetXml = PartText(package, u"xl/worksheets/sheet1.xml");
  // One search string for both elements pins their order and that nothing stands between them: the
  // schema wants legacyDrawing ahead of legacyDrawingHF.
  EXPECT_NE(sheetXml.find("<legacyDrawing r:id=\"rId1\" /><legacyDrawingHF r:id=\"rId2\" />"),
            std::string::npos)
      << sheetXml;
}

// Each case changes one object that is otherwise the same, saves it beside a note and looks for
// pieces of the VML that must or must not be there.
TEST(XlsxLegacyDrawing, ObjectsWriteTheirPropertiesInVmlTerms) {
  struct TCase {
    const char* what;
    // Runs after the shared shape id and anchor are set, so a case could override them as well.
    std::function<void(TLegacyObject&)> set;
    std::vector<std::string> present;
    // Looked for from the object's shape id onwards, not in the whole drawing as the strings in
    // present are.
    std::vector<std::string> absent;
  };
  const TCase cases[] = {
      {"list box with items 2 and 5 selected",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ListBox;
         o.SelectionType = 1;
         // Selected items are written from the highest down, so {2, 5} becomes "5, 2".
         // SelectionType 1 is what turns SelType into Multi.
         o.SelectedItems = {2, 5};
       },
       {"ObjectType=\"List\"", "<x:SelType>Multi</x:SelType><x:MultiSel>5, 2</x:MultiSel>"},
       {}},
      {"gain above the default",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Picture;
         o.OleObject = true;
         o.Picture = TLegacyPicture();
         // The position of the picture in the store gives the relationship id in the VML: position
         // 3 is written as rId3.
         o.Picture->BlipPosition = 3;
         // VML's f suffix counts in 65536ths, so 98304f is a gain of 1.5. The next case leaves
         // Contrast at its default and expects no gain attribute.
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
         // The name takes the place of the id, and the shape id 2049 has to survive in o:spid.
         o.Name = u"Check Box 1";
         o.Checked = 1;
         o.LinkedCell = u"$A$1";
       },
       {"id=\"Check Box 1\"", "o:spid=\"_x0000_s2049\"",
        "<x:Checked>1</x:Checked><x:FmlaLink>$A$1</x:FmlaLink>"},
       {}},
      {"scroll bar whose value lies past its range",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ScrollBar;
         // The range is left at its default of 0 to 100. The writer brings the value into it, so
         // 150 is written as 100, and Max stays as it is instead of growing to fit.
         o.Value = 150;
       },
       {"<x:Val>100</x:Val><x:Min>0</x:Min><x:Max>100</x:Max>"},
       {}},
      {"button with markup in its text",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Button;
         o.HasTextBox = true;
         o.HasText = true;
         // Each of the three characters is special in XML. The escaped form must be present, and
         // the raw "<&>" must not appear within the object's shape.
         o.Text = TRichString(u"<&>");
         o.TextHAlign = 2;
       },
       {"o:spt=\"201\"", "&lt;&amp;&gt;", "<x:TextHAlign>Center</x:TextHAlign>"},
       {"<&>"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sheet for each case, so no object or shape of an earlier case can satisfy a search in
    // a later one.
    TLegacySheet s;
    s.withWorkbook = false;
    // The note gives the drawing a second shape, which shows that notes and objects share one VML
    // part.
    s.Note(0, 0, u"Bob", u"a");
    TLegacyObject o;
    o.ShapeId = 2049;
    o.HasAnchor = true;
    // The four pairs of numbers come out in the same order in x:Anchor: 1, 0, 1, 0, 3, 0, 3, 0.
    o.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveNoSize, 1, 0, 1, 0, 3, 0, 3, 0);
    c.set(o);
    s.drawing.objects.push_back(o);
    const std::string vml = PartText(s.Save(), u"xl/drawings/vmlDrawing1.vml");
    EXPECT_EQ(CountOf(vml, "<v:shape "), 2u);
    for (const std::string& p : c.present) EXPECT_NE(vml.find(p), std::string::npos) << p << "\n" << vml;
    // The search starts at the object's shape id, so text in the note's shape ahead of it cannot
    // trip the check.
    for (const std::string& a : c.absent) EXPECT_EQ(vml.find(a, vml.find("s2049")), std::string::npos) << a;
    // In VML the presence of x:SizeWithCells means that the object does not resize with its cells,
    // the reverse of what its name suggests. That is why a MoveNoSize anchor writes it.
    EXPECT_NE(vml.find("<x:SizeWithCells /><x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor>"), std::string::npos);
  }
}

// Checks the two text helpers without a package. A selection is listed from the highest item down,
// and an empty one gives empty text.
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

// The other tests search for pieces of text, which a broken document could still contain. Here an
// XML parser reads both parts whole, with markup characters in the author, the note's text and the
// button's text.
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
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("tabulon_vml_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& [name, file] :
       {std::pair{u"xl/drawings/vmlDrawing1.vml", "d.vml"}, std::pair{u"xl/comments1.xml", "c.xml"}}) {
    const std::string text = PartText(package, name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(dir / file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // With --noout xmllint prints nothing but its complaints. No schema is given, so this checks
  // that the parts are well formed, not that their elements are allowed.
  const auto [out, status] = xlsxtest::Shell("xmllint --noout '" + (dir / "d.vml").string() + "' '" +
                                             (dir / "c.xml").string() + "'");
  fs::remove_all(dir);
  // The tool's output was caught in a string, so it can still be shown here although the files are
  // already gone.
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace tabulon::test

namespace tabulon::test {
namespace {

// Makes an object with what the sheet's control element needs: a shape id, a name and an anchor.
// The name ends in the last digit of the shape id, so 1025 gives "Control 5" and 1027 gives
// "Control 7"; ids with the same last digit share a name.
TLegacyObject FormControl(TLegacyObjectType type, std::int32_t shapeId) {
  TLegacyObject o;
  o.ObjectType = type;
  o.ShapeId = shapeId;
  o.Name = u"Control " + std::u16string(1, static_cast<char16_t>(u'0' + shapeId % 10));
  o.HasAnchor = true;
  // MoveAndSize is what makes the sheet's anchor carry both moveWithCells and sizeWithCells.
  o.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 2, 0, 3, 0);
  return o;
}

// Compares the whole element, so an attribute that should have been left out fails as surely as a
// missing one. After objectType the attributes stand in alphabetical order in each expected text.
TEST(XlsxControls, FormControlPrWritesOnlyWhatDiffersFromItsDefaults) {
  struct TCase {
    const char* what;
    std::function<void(TLegacyObject&)> set;
    std::string expected;
  };
  const TCase cases[] = {
      {"drop-down of 8 lines", [](TLegacyObject& o) { o.ObjectType = TLegacyObjectType::DropDown; },
       "objectType=\"Drop\" dropStyle=\"combo\" sel=\"0\""},
      {"drop-down of 12 lines",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::DropDown;
         // Eight lines is the default and writes no dropLines, as the case above shows; twelve has
         // to be written.
         o.DropLines = 12;
         o.InputRange = u"$A$1:$A$12";
       },
       "objectType=\"Drop\" dropLines=\"12\" dropStyle=\"combo\" fmlaRange=\"$A$1:$A$12\" sel=\"0\""},
      {"scroll bar 0 to 100 by 1",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ScrollBar;
         // Only the value is set. The maximum, page and dx are written from the object's own
         // defaults, while the minimum of 0 and the step of 1 are left out as defaults of the
         // format.
         o.Value = 5;
       },
       "objectType=\"Scroll\" dx=\"16\" max=\"100\" page=\"10\" val=\"5\""},
      {"checked check box",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::CheckBox;
         o.Checked = 1;
         o.LinkedCell = u"$B$2";
         // Turned round on writing: the model says ThreeD, the file says noThreeD, and the
         // attribute appears only when the effect is off.
         o.ThreeD = false;
       },
       "objectType=\"CheckBox\" checked=\"Checked\" fmlaLink=\"$B$2\" noThreeD=\"1\""},
      {"multi-select list",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::ListBox;
         o.SelectionType = 1;
         // A multiple selection goes to multiSel, highest item first, while sel is still written
         // and stays 0.
         o.SelectedItems = {2, 5};
       },
       "objectType=\"List\" multiSel=\"5, 2\" sel=\"0\" seltype=\"multi\""},
      {"button with locked text",
       [](TLegacyObject& o) {
         o.ObjectType = TLegacyObjectType::Button;
         o.HasTextBox = true;
         // The case sets no lock, so lockText="1" shows that an object's text is locked by default
         // and that this is written for a button with text.
         o.HasText = true;
       },
       "objectType=\"Button\" lockText=\"1\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLegacyObject o;
    c.set(o);
    const std::string xml =
        WriteInside([&](TOpenXmlWriter& w) { TXlsxControlsWriter::WriteFormControlPr(w, o); });
    // The writer puts the attributes on the enclosing root element. The text between "<root " and
    // " />" must match in full, which is what makes the comparison exact.
    EXPECT_NE(xml.find("<root " + c.expected + " />"), std::string::npos) << xml;
  }
  // A default object is a note, and the writer refuses it with an exception instead of writing an
  // empty element.
  TLegacyObject note;
  try {
    WriteInside([&](TOpenXmlWriter& w) { TXlsxControlsWriter::WriteFormControlPr(w, note); });
    // Reached only if nothing was thrown; without this line a writer that accepts notes would
    // pass.
    ADD_FAILURE() << "a note has no form control properties";
  } catch (const ETabulonException& e) {
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
  }
}

// Two sheets go into one package to show that control parts are numbered across the save and not
// within a sheet: the check box of the first sheet gets ctrlProp1 and that of the second
// ctrlProp2.
TEST(XlsxControls, FormControlsGoInAnX14ChoiceWithAPartEachNumberedOverTheSave) {
  TSheetWorld world;
  std::unique_ptr<TSheet> sheets[] = {world.NewSheet(), world.NewSheet()};
  TFakeNoteDrawing drawings[2];
  TLegacyObject check = FormControl(TLegacyObjectType::CheckBox, 1025);
  check.Checked = 1;
  drawings[0].objects.push_back(check);
  // Both sheets use shape id 1025, so a shape id does not tell controls of different sheets apart
  // and cannot serve as the part number.
  drawings[1].objects.push_back(FormControl(TLegacyObjectType::CheckBox, 1025));
  // ActiveX controls and objects without a shape id are not form controls.
  TLegacyObject activeX = FormControl(TLegacyObjectType::Picture, 1026);
  activeX.ActiveXWithData = true;
  drawings[1].objects.push_back(activeX);
  // Shape id 0 stands for no id. This button must get neither a control element nor a part.
  drawings[1].objects.push_back(FormControl(TLegacyObjectType::Button, 0));
  TXlsxSheetSaveContext context = world.SaveContext();
  context.Workbook = nullptr;
  context.LegacyObjects = [&](const TSheet& s) -> const ILegacyObjects* {
    // Sheets are told apart by address, so the context has to be asked with the very objects held
    // in sheets.
    return &drawings[&s == sheets[0].get() ? 0 : 1];
  };
  std::vector<std::u16string> leftOut;
  context.LeftOut = [&](std::u16string_view kind) { leftOut.emplace_back(kind); };
  rtl::TMemoryStream stream;
  {
    // The package is put together by hand because it holds two sheets. The inner block ends the
    // writer's life before the stream's bytes are read.
    TOpenXmlWriter w(&stream, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(kWorkbookUri, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteEndDocument();
    // Each sheet has its own short-lived TXlsxSheetWriter, so the running number of the control
    // parts has to live beyond it for the second sheet to carry on at 2.
    TXlsxSheetWriter(w, context).WriteSheet(*sheets[0], 1, kWorkbookUri);
    TXlsxSheetWriter(w, context).WriteSheet(*sheets[1], 2, kWorkbookUri);
    // Closing completes the package; bytes taken from the stream before this would not be a full
    // file.
    w.Close();
  }
  const std::vector<std::uint8_t> package(stream.Bytes().begin(), stream.Bytes().end());
  const std::string sheet1 = PartText(package, u"xl/worksheets/sheet1.xml");
  EXPECT_NE(
      sheet1.find("<mc:Choice xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                  "Requires=\"x14\"><controls><mc:AlternateContent"),
      std::string::npos)
      << sheet1;
  // The object is neither of default size nor an automatic picture: both part defaults are true.
  EXPECT_NE(
      sheet1.find("<control shapeId=\"1025\" r:id=\"rId2\" name=\"Control 5\"><controlPr defaultSize=\"0\" "
                  "autoPict=\"0\"><anchor moveWithCells=\"1\" sizeWithCells=\"1\""),
      std::string::npos)
      << sheet1;
  EXPECT_EQ(sheet1.find("mc:Fallback"), std::string::npos);
  EXPECT_NE(
      PartText(package, u"xl/ctrlProps/ctrlProp1.xml").find("objectType=\"CheckBox\" checked=\"Checked\""),
      std::string::npos);
  EXPECT_NE(PartText(package, u"xl/ctrlProps/ctrlProp2.xml").find("objectType=\"CheckBox\""),
            std::string::npos);
  // The second sheet offered three objects, but only its check box earned a part, so the numbers
  // stop at 2.
  EXPECT_TRUE(PartText(package, u"xl/ctrlProps/ctrlProp3.xml").empty());
  EXPECT_NE(PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels")
                .find("Id=\"rId2\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp\" "
                      "Target=\"../ctrlProps/ctrlProp1.xml\""),
            std::string::npos);
  // The VML holds the check box too.
  EXPECT_NE(PartText(package, u"xl/drawings/vmlDrawing1.vml").find("<x:Checked>1</x:Checked>"),
            std::string::npos);
  EXPECT_EQ(CountOf(PartText(package, u"xl/worksheets/sheet2.xml"), "<control "), 1u);
  // The ActiveX control of a binary file has no part to relate: left out of the VML too, and told.
  EXPECT_EQ(PartText(package, u"xl/drawings/vmlDrawing2.vml").find("_x0000_s1026"), std::string::npos);
  // One entry, for the ActiveX control. The button without a shape id is passed over without a
  // report.
  EXPECT_EQ(leftOut, (std::vector<std::u16string>{u"ActiveX controls"}));
}

// An embedded object beside a check box: the object's element comes first, in an x14 choice with
// a fallback of its id; its own part and its picture take the ids after it, then the check box.
TEST(XlsxControls, OleObjectsComeBeforeControlsWithTheirPartsAndPictures) {
  TLegacySheet s;
  s.withWorkbook = false;
  TLegacyObject ole = FormControl(TLegacyObjectType::Picture, 1025);
  // Without a name the object's VML shape takes its id from the shape id.
  ole.Name.clear();
  ole.OleObject = true;
  ole.ProgId = u"Package";
  ole.OleUpdate = u"OLEUPDATE_ONCALL";
  ole.AutoLoad = true;
  ole.Dde = true;
  TPartsAndRelationships parts;
  parts.PartName = u"/xl/embeddings/oleObject1.bin";
  parts.ContentType = u"application/vnd.openxmlformats-officedocument.oleObject";
  // The id rId7 is not kept: the sheet hands out its own ids on saving, and this relationship is
  // written as rId2. The target stays as given.
  parts.Relationship = {u"rId7", u"../embeddings/oleObject1.bin",
                        u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject"};
  parts.Data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  // A plain pointer to a local variable, so parts has to live until Save has returned.
  ole.RelatedParts = &parts;
  TLegacyPicture picture;
  picture.BlipPosition = 1;
  picture.ContentType = u"image/png";
  picture.Data = {0x89, 'P', 'N', 'G'};
  ole.Picture = picture;
  s.drawing.objects.push_back(ole);
  // Without parts of its own an object has nothing to write there.
  TLegacyObject bare = ole;
  bare.ShapeId = 1026;
  bare.RelatedParts = nullptr;
  // Needed because an object marked as DDE is written even without parts, as a linked one. With
  // the mark off and no parts, this object has nothing to put in the sheet.
  bare.Dde = false;
  s.drawing.objects.push_back(bare);
  s.drawing.objects.push_back(FormControl(TLegacyObjectType::CheckBox, 1027));
  const std::vector<std::uint8_t> package = s.Save();
  const std::string sheet = PartText(package, u"xl/worksheets/sheet1.xml");
  const std::size_t objects = sheet.find("<oleObjects>");
  ASSERT_NE(objects, std::string::npos) << sheet;
  EXPECT_LT(objects, sheet.find("<controls>")) << sheet;
  // Both belong to the object 1025: one in the choice and one in the fallback.
  EXPECT_EQ(CountOf(sheet, "<oleObject "), 2u) << sheet;
  EXPECT_NE(sheet.find("<oleObject progId=\"Package\" oleUpdate=\"OLEUPDATE_ONCALL\" autoLoad=\"1\" "
                       "shapeId=\"1025\" r:id=\"rId2\"><objectPr defaultSize=\"0\" autoPict=\"0\" "
                       "dde=\"1\" r:id=\"rId3\"><anchor"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<mc:Fallback><oleObject progId=\"Package\" oleUpdate=\"OLEUPDATE_ONCALL\" "
                       "autoLoad=\"1\" shapeId=\"1025\" r:id=\"rId2\" /></mc:Fallback>"),
            std::string::npos)
      << sheet;
  // The ids run in the order of writing: rId1 for the VML drawing, rId2 for the embedded object,
  // rId3 for its picture and rId4 for the check box.
  EXPECT_NE(sheet.find("<control shapeId=\"1027\" r:id=\"rId4\""), std::string::npos) << sheet;
  // The bare object leaves no trace in the sheet, although the VML further down still has a
  // picture shape for it.
  EXPECT_EQ(sheet.find("1026"), std::string::npos) << sheet;
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(
      rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "oleObject\" Target=\"../embeddings/oleObject1.bin\""),
      std::string::npos)
      << rels;
  EXPECT_NE(
      rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "image\" Target=\"../media/image"),
      std::string::npos)
      << rels;
  EXPECT_EQ(PartText(package, u"xl/embeddings/oleObject1.bin"), std::string("\x01\x02\x03"));
  // The VML shapes show the pictures, both related under the store position.
  const std::string vml = PartText(package, u"xl/drawings/vmlDrawing1.vml");
  EXPECT_EQ(CountOf(vml, "<v:imagedata o:relid=\"rId1\""), 2u) << vml;
  EXPECT_EQ(CountOf(vml, "<x:CF>Pict</x:CF>"), 2u) << vml;
  // Both shapes show the picture at store position 1, so they share a single relationship; a
  // second one would repeat the id rId1.
  EXPECT_EQ(CountOf(PartText(package, u"xl/drawings/_rels/vmlDrawing1.vml.rels"), "<Relationship "), 1u);
}

// Linked objects have no parts: a DDE link (as a binary file gives it, without link text) and an
// object linked through the workbook's external links both get their element, without r:id, and
// take no relationship but their picture's.
TEST(XlsxControls, LinkedOleObjectsAreWrittenWithoutARelationship) {
  TLegacySheet s;
  s.withWorkbook = false;
  TLegacyObject dde = FormControl(TLegacyObjectType::Picture, 1025);
  dde.Name.clear();
  dde.OleObject = true;
  // The DDE mark alone makes this a linked object. It has no picture, program id or link text, so
  // its element carries nothing but the shape id.
  dde.Dde = true;
  s.drawing.objects.push_back(dde);
  TLegacyObject linked = dde;
  linked.ShapeId = 1026;
  linked.Dde = false;
  linked.ProgId = u"Word.Document.12";
  // The number in brackets points to the first of the workbook's external links. The text is
  // written as it stands, apostrophes included.
  linked.OleLink = u"[1]!''''";
  linked.OleUpdate = u"OLEUPDATE_ALWAYS";
  TLegacyPicture picture;
  picture.BlipPosition = 1;
  picture.ContentType = u"image/png";
  picture.Data = {0x89, 'P', 'N', 'G'};
  linked.Picture = picture;
  s.drawing.objects.push_back(linked);
  s.drawing.objects.push_back(FormControl(TLegacyObjectType::CheckBox, 1027));
  const std::vector<std::uint8_t> package = s.Save();
  const std::string sheet = PartText(package, u"xl/worksheets/sheet1.xml");
  // Two objects, each written once in the choice and once in the fallback.
  EXPECT_EQ(CountOf(sheet, "<oleObject "), 4u) << sheet;
  EXPECT_NE(sheet.find("<oleObject shapeId=\"1025\"><objectPr defaultSize=\"0\" autoPict=\"0\" "
                       "dde=\"1\"><anchor"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<mc:Fallback><oleObject shapeId=\"1025\" /></mc:Fallback>"), std::string::npos)
      << sheet;
  // The r:id stands on objectPr and belongs to the picture. The oleObject element itself has none,
  // which is what sets a linked object apart from an embedded one.
  EXPECT_NE(sheet.find("<oleObject progId=\"Word.Document.12\" link=\"[1]!''''\" "
                       "oleUpdate=\"OLEUPDATE_ALWAYS\" shapeId=\"1026\"><objectPr defaultSize=\"0\" "
                       "autoPict=\"0\" r:id=\"rId2\"><anchor"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<mc:Fallback><oleObject progId=\"Word.Document.12\" link=\"[1]!''''\" "
                       "oleUpdate=\"OLEUPDATE_ALWAYS\" shapeId=\"1026\" /></mc:Fallback>"),
            std::string::npos)
      << sheet;
  // The DDE link has no picture and uses up no id: rId1 is the VML drawing, rId2 the picture of
  // the linked object, and so the check box gets rId3.
  EXPECT_NE(sheet.find("<control shapeId=\"1027\" r:id=\"rId3\""), std::string::npos) << sheet;
  // The picture and the check box's properties; no part for the linked objects.
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/image\""),
            std::string::npos)
      << rels;
  EXPECT_EQ(CountOf(rels, "relationships/oleObject"), 0u) << rels;
  EXPECT_EQ(CountOf(rels, "relationships/ctrlProp"), 1u) << rels;
  EXPECT_NE(PartText(package, u"xl/ctrlProps/ctrlProp1.xml").find("CheckBox"), std::string::npos);
  EXPECT_EQ(PartText(package, u"xl/ctrlProps/ctrlProp2.xml"), "");
  // Both have their VML shape, the DDE link marked.
  const std::string vml = PartText(package, u"xl/drawings/vmlDrawing1.vml");
  // The picture format is written for the DDE link too, although it has no picture to show.
  EXPECT_EQ(CountOf(vml, "<x:CF>Pict</x:CF>"), 2u) << vml;
  EXPECT_EQ(CountOf(vml, "<x:DDE"), 1u) << vml;
}

// Controls and objects with parts share one shape type that holds their outline, and have no path of
// their own: a reader may take a shape with its own path for a freeform and never join it with its
// control or object. Notes and form controls keep their path.
TEST(XlsxControls, ControlsAndObjectsWithPartsTakeTheirOutlineFromAShapeType) {
  // The caller has to keep the returned pointer until the save is done, as objects refer to their
  // parts by plain pointer.
  const auto partOf = [](const char16_t* name, const char16_t* type) {
    auto parts = std::make_unique<TPartsAndRelationships>();
    parts->PartName = name;
    parts->ContentType = u"application/octet-stream";
    parts->Relationship = {u"rId1", name, type};
    parts->Data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    return parts;
  };
  const auto control = partOf(u"/xl/activeX/activeX1.xml",
                              u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/control");
  const auto embedded =
      partOf(u"/xl/embeddings/oleObject1.bin",
             u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject");
  const auto vmlOf = [](TLegacySheet& s) {
    s.withWorkbook = false;
    return PartText(s.Save(), u"xl/drawings/vmlDrawing1.vml");
  };
  // Form controls and notes alone: no shape type, each shape with its own path.
  TLegacySheet plain;
  plain.Note(2, 1, u"Ann", u"note");
  plain.drawing.objects.push_back(FormControl(TLegacyObjectType::CheckBox, 1026));
  const std::string plainVml = vmlOf(plain);
  // The search leaves off the space after the name, so a shape type in whatever form would be
  // found.
  EXPECT_EQ(plainVml.find("<v:shapetype"), std::string::npos) << plainVml;
  EXPECT_EQ(CountOf(plainVml, "<v:shape "), 2u) << plainVml;
  EXPECT_EQ(CountOf(plainVml, " path=\"m,l,21600r21600,l21600,xe\""), 2u) << plainVml;
  // With an ActiveX control and an embedded object beside them.
  TLegacySheet s;
  s.Note(2, 1, u"Ann", u"note");
  s.drawing.objects.push_back(FormControl(TLegacyObjectType::CheckBox, 1026));
  TLegacyObject activeX = FormControl(TLegacyObjectType::Picture, 1027);
  activeX.ActiveXWithData = true;
  // With its parts at hand the ActiveX control is written, unlike the one without them in the
  // numbering test above.
  activeX.RelatedParts = control.get();
  s.drawing.objects.push_back(activeX);
  TLegacyObject ole = FormControl(TLegacyObjectType::Picture, 1028);
  ole.Name.clear();
  ole.OleObject = true;
  ole.RelatedParts = embedded.get();
  s.drawing.objects.push_back(ole);
  const std::string vml = vmlOf(s);
  ASSERT_EQ(CountOf(vml, "<v:shapetype "), 1u) << vml;
  const std::size_t type = vml.find(
      "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\" "
      "path=\"m,l,21600r21600,l21600,xe\">");
  ASSERT_NE(type, std::string::npos) << vml;
  // The type has to stand ahead of the first shape, as shapes refer back to it by its id.
  EXPECT_LT(type, vml.find("<v:shape ")) << vml;
  EXPECT_EQ(CountOf(vml, "<v:shape "), 4u) << vml;
  EXPECT_EQ(CountOf(vml, "type=\"#_x0000_t201\""), 2u) << vml;
  // The shape type's path and the note's and the check box's.
  EXPECT_EQ(CountOf(vml, " path=\"m,l,21600r21600,l21600,xe\""), 3u) << vml;
  // The two are searched for in different forms because the ActiveX control has a name, which
  // pushes its shape id to o:spid, while the embedded object has none and uses the shape id as its
  // id.
  for (const char* shape : {"o:spid=\"_x0000_s1027\"", "id=\"_x0000_s1028\""}) {
    const std::size_t at = vml.find(shape);
    ASSERT_NE(at, std::string::npos) << shape << "\n" << vml;
    // Goes back from the id to the start of its own tag and cuts at the next ">". Without this
    // cut, the path of a neighbouring shape could be taken for one of this shape.
    const std::size_t start = vml.rfind("<v:shape ", at);
    const std::string element = vml.substr(start, vml.find('>', start) - start);
    EXPECT_NE(element.find("type=\"#_x0000_t201\""), std::string::npos) << element;
    EXPECT_EQ(element.find(" path="), std::string::npos) << element;
  }
}

TEST(XlsxControls, PrinterSettingsOfABinaryFileGetAPartOfTheirOwn) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // Longer than one record: the part holds the pieces joined in order.
  std::vector<std::uint8_t> settings(9000);
  // The bytes go up by 7, with one more added from index 8224 on: byte 8223 is 217 and byte 8224
  // is 225 instead of 224. A piece that is lost, repeated or out of place therefore shows in the
  // comparison.
  for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<std::uint8_t>(i * 7 + i / 8224);
  sheet->PageSetup->Set_PrinterDriverSettings(TPrinterDriverSettings::Create(settings), false);
  // Makes sure the data really was split. If it sat in one record, the checks below would say
  // nothing about joining the pieces.
  ASSERT_NE(sheet->PageSetup->Pls->Continue, nullptr);
  EXPECT_EQ(TXlsxControlsWriter::GetPrinterSettings(*sheet->PageSetup), settings);

  std::vector<std::u16string> leftOut;
  TXlsxSheetSaveContext save = world.SaveContext();
  save.LeftOut = [&](std::u16string_view kind) { leftOut.emplace_back(kind); };
  const std::vector<std::uint8_t> package = SavePackage(*sheet, save);
  const std::string part = PartText(package, u"xl/printerSettings/printerSettings1.bin");
  EXPECT_EQ(std::vector<std::uint8_t>(part.begin(), part.end()), settings);
  const std::string xml = PartText(package, u"xl/worksheets/sheet1.xml");
  const std::size_t setup = xml.find("<pageSetup");
  ASSERT_NE(setup, std::string::npos);
  const std::size_t id = xml.find("r:id=\"rId", setup);
  // The id has to come before the end of the pageSetup tag. An r:id of a later element, or none at
  // all, fails here and does not reach the cutting below.
  ASSERT_LT(id, xml.find("/>", setup)) << xml.substr(setup, 300);
  // The text r:id=" is 6 characters long, so the value starts at id + 6 and runs to the next
  // quote. With id at 100 and the closing quote at 110, the length is 110 - 100 - 6 = 4, as for
  // rId1.
  const std::string rel = xml.substr(id + 6, xml.find('"', id + 6) - id - 6);
  const std::string rels = PartText(package, u"xl/worksheets/_rels/sheet1.xml.rels");
  // The id is taken from the sheet and looked up, not fixed, so the test does not depend on how
  // many relationships were made before this one.
  EXPECT_NE(rels.find("Id=\"" + rel + "\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("relationships/printerSettings\" Target=\"../printerSettings/printerSettings1.bin\""),
            std::string::npos)
      << rels;
  // Settings that were written must not be reported as left out as well.
  EXPECT_TRUE(std::find(leftOut.begin(), leftOut.end(), u"the printer settings") == leftOut.end());

  // Read back into the page setup, nothing of it kept: a save writes it from the model again.
  auto read = ReadPackage(package, world, world.LoadContext());
  ASSERT_NE(read->PageSetup, nullptr);
  EXPECT_EQ(TXlsxControlsWriter::GetPrinterSettings(*read->PageSetup), settings);
  // Having no keep at all is fine. If there is one, it must hold neither the page setup nor parts,
  // or a later save could write old settings over changed ones.
  if (read->XlsxKeep != nullptr) {
    EXPECT_EQ(read->XlsxKeep->Slot(TXlsxSheetSlot::PageSetup), nullptr);
    EXPECT_TRUE(read->XlsxKeep->Parts.empty());
  }
  // The second save starts from the sheet that was read, so equal bytes show that nothing was lost
  // on the way in or out.
  const std::vector<std::uint8_t> again = SavePackage(*read, world.SaveContext());
  const std::string partAgain = PartText(again, u"xl/printerSettings/printerSettings1.bin");
  EXPECT_EQ(std::vector<std::uint8_t>(partAgain.begin(), partAgain.end()), settings);

  // Without printer settings: no part, no relationship.
  sheet->PageSetup->Set_PrinterDriverSettings(TPrinterDriverSettings::Null(), false);
  EXPECT_TRUE(TXlsxControlsWriter::GetPrinterSettings(*sheet->PageSetup).empty());
  const std::vector<std::uint8_t> plain = SavePackage(*sheet, world.SaveContext());
  EXPECT_TRUE(PartText(plain, u"xl/printerSettings/printerSettings1.bin").empty());
  // This sheet has no other relationships, so no r:id may be left anywhere in it; one would point
  // to a part that was not written.
  EXPECT_EQ(PartText(plain, u"xl/worksheets/sheet1.xml").find("r:id"), std::string::npos);
}

}  // namespace
}  // namespace tabulon::test
