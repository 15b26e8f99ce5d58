// Reading a sheet's notes from Open XML: VML note boxes and objects, the comments part, the value
// readers of VML, and a package written and read back into a sheet with a drawing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "engine/drawing/drawing_notes.h"
#include "engine/model/notes.h"
#include "engine/model/row_col_size.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "tests/engine/xlsx/note_fakes.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

// Wraps shape fragments in one root element that binds the v, o and x prefixes, so the fragments
// in the tests can use them without declaring anything. A fragment that needs another prefix must
// declare it itself or have it added here.
std::string Vml(const std::string& shapes) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
         shapes + "</xml>";
}

// Builds a note box whose client data and style the caller chooses; passing a style with
// visibility:hidden gives a hidden box. The id is fixed, so two boxes built here share shape id
// 1025 and can be told apart only by the Row and Column in their client data.
std::string NoteShape(const std::string& clientData, const std::string& style = "position:absolute") {
  return "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"" + style +
         "\" fillcolor=\"infoBackground [80]\"><v:shadow on=\"t\"/><v:textbox><div/></v:textbox>"
         "<x:ClientData ObjectType=\"Note\">" +
         clientData + "</x:ClientData></v:shape>";
}

// Runs the VML reader in its constructor and keeps both results: note boxes keyed by zero-based
// row and column, and the other form objects in the order they were read. The parsed text lives
// only as long as the constructor, so tests look at the two members and never at the reader.
struct TReadVml {
  TVmlNoteBoxes boxes;
  std::vector<TLegacyObject> objects;
  TReadVml(TSheet& sheet, const std::string& xml) {
    TXmlText text(xml);
    TXlsxLegacyDrawingReader::ReadLegacyDrawingXml(text.Reader(), sheet, boxes, objects);
  }
};

// A sheet with a fake drawing and the notes a comments part gives it.
struct TReadComments {
  // Members are initialised in the order they are declared, and the sheet's initialiser calls
  // NewSheet on the world, so the world has to stay above the sheet.
  TSheetWorld world;
  std::unique_ptr<TSheet> sheet = world.NewSheet();
  TFakeNoteDrawing drawing;
  // Filled only when the comments are read as strict, keyed by the comment's shapeId. In a plain
  // read the comments become notes of the sheet instead.
  TFVDictionary<std::int32_t, TXlsxCommentInfo> pending;
  // The drawing is attached before the read so that the boxes of the new notes land in it, where
  // the tests look them up by the note's ObjId. Boxes default to none, which stands for a comments
  // part without matching VML.
  TReadComments(const std::string& xml, const TVmlNoteBoxes& boxes = {}, bool strict = false) {
    sheet->Notes.Set_Shapes(&drawing);
    TXmlText text(xml);
    TXlsxCommentsReader::ReadActualComments(text.Reader(), *sheet, boxes, strict, pending, nullptr);
  }
  // Takes zero-based indexes, so cell B3 is At(2, 1) and C9 is At(8, 2). The tests assert that the
  // result is not null before they use it.
  const TNoteRecord* At(int row, int col) const { return sheet->Notes.FindNote(row, col); }
};

// Opens the root element but does not close it: each test appends its authors, its comment list
// and the closing comments tag.
constexpr char kCommentsHead[] =
    "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

TEST(XlsxLegacyReader, VmlValuesReadAsTheWriterWritesThem) {
  // Measures become pixels at 96 to the inch. 72pt is one inch, 2.54cm is one inch, and 6pc is 6 *
  // 12 = 72pt, so each gives 96. A number without a unit is already in pixels, and blanks around
  // the value do not matter.
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"1in"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"72pt"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u" 2.54cm "), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"6pc"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"10px"), 10);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"33"), 33);
  // Fractions are kept as whole numbers in units of 1/65536. With the suffix f the number is
  // already in those units; without it the value is scaled, so 1.5 * 65536 = 98304. 1e12 would
  // overflow 32 bits after scaling and is held at the largest value instead.
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"98304f"), 98304);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"1.5"), 98304);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"1e12"), INT32_MAX);

  // A system colour is a name with its index in brackets; both halves are kept apart, and IsSystem
  // tells the caller to use them rather than Rgb.
  const TLegacyColor info = TXlsxLegacyDrawingReader::ReadLegacyColor(u"infoBackground [80]");
  EXPECT_TRUE(info.IsSet && info.IsSystem);
  EXPECT_EQ(info.SystemName, u"infoBackground");
  EXPECT_EQ(info.SystemIndex, 80);
  const TLegacyColor rgb = TXlsxLegacyDrawingReader::ReadLegacyColor(u"#12ab0f");
  EXPECT_TRUE(rgb.IsSet && !rgb.IsSystem);
  // Rgb holds red in the high byte, the same order as the text. Picture settings use the opposite
  // order, as the transparent colour in the header picture test shows.
  EXPECT_EQ(rgb.Rgb, 0x12AB0Fu);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyColor(u"red").Rgb, 0xFF0000u);
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyColor(u"").IsSet);

  // Empty text means true because VML writes a flag as a bare element such as <x:Locked/>, whose
  // mere presence switches it on. Turning it off takes an explicit value, in either spelling
  // tested below.
  EXPECT_TRUE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u""));
  EXPECT_TRUE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"t"));
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"False"));
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"f"));

  // A selection names items, not flags by the largest number: numbers past a list's size select
  // nothing and cost nothing.
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetMultiSel(u"5, 2,2"), (std::vector<std::int32_t>{2, 5}));
  EXPECT_TRUE(TXlsxLegacyDrawingReader::GetMultiSel(u"2000000000").empty());
  // Zero names no item either, so it is dropped rather than returned as an entry of the list.
  EXPECT_TRUE(TXlsxLegacyDrawingReader::GetMultiSel(u"0").empty());
}

TEST(XlsxLegacyReader, HeaderPictureNamesGiveTheirSectionAndPageKind) {
  // The first letter gives the position (L 0, C 1, R 2) and F in second place adds 3 for the
  // footer, so CF is 1 + 3 = 4 and RF is 2 + 3 = 5. The ending gives the page kind: none is 0,
  // FIRST is 1, EVEN is 2. Letter case is ignored, while an unknown ending such as ODD makes the
  // whole name unknown.
  const struct {
    const char16_t* name;
    bool known;
    std::int32_t kind, section;
  } cases[] = {{u"LH", true, 0, 0},  {u"cffirst", true, 1, 4}, {u"RFEVEN", true, 2, 5},
               {u"CH", true, 0, 1},  {u"LHODD", false, 0, 0},  {u"X", false, 0, 0},
               {u"XH", false, 0, 0}, {u"", false, 0, 0}};
  for (const auto& c : cases) {
    // Both start at -1, which is no valid kind or section, so a known name that leaves one of them
    // unset fails the comparison instead of passing as 0.
    std::int32_t kind = -1, section = -1;
    EXPECT_EQ(TXlsxLegacyDrawingReader::GetHeaderAndFooterPos(c.name, kind, section), c.known);
    // For an unknown name only the return value is checked; the test makes no promise about what
    // the two outputs hold then.
    if (!c.known) continue;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(section, c.section);
  }
}

TEST(XlsxLegacyReader, HeaderPicturesTakeTheirSizeAndSettingsFromTheirShape) {
  // The shape layout and the shape type come first to prove that they are passed over without
  // producing a picture. Width and height use different units for the same length, 72pt and 1in,
  // so both must come out as 96.
  const std::string vml = Vml(
      "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
      "<v:shapetype id=\"_x0000_t75\" o:spt=\"75\"><o:lock v:ext=\"edit\" aspectratio=\"t\"/></v:shapetype>"
      "<v:shape id=\"CFFIRST\" o:spid=\"_x0000_s1025\" type=\"#_x0000_t75\" o:preferrelative=\"f\" "
      "style=\"position:absolute;margin-left:0;width:72pt;height:1in;z-index:1\">"
      "<v:imagedata o:relid=\"rId3\" o:title=\"logo\" gain=\"98304f\" blacklevel=\"0.5\" "
      "chromakey=\"#102030\" grayscale=\"t\"/><o:lock v:ext=\"edit\" rotation=\"t\" aspectratio=\"f\"/>"
      "</v:shape><v:shape id=\"_x0000_s1026\" type=\"#_x0000_t75\" style=\"width:1pt;height:1pt\"/>");
  TXmlText text(vml);
  std::vector<TXlsxHeaderPicture> pictures;
  // No package to take the image from: the picture is read but reported unusable.
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyDrawingHFXml(text.Reader(), pictures));
  ASSERT_EQ(pictures.size(), 1u);  // the shape without a section name is skipped
  const TXlsxHeaderPicture& p = pictures[0];
  EXPECT_EQ(p.PageKind, 1);
  EXPECT_EQ(p.Section, 4);
  EXPECT_EQ(p.Props.Anchor.Width, 96);
  EXPECT_EQ(p.Props.Anchor.Height, 96);
  EXPECT_FALSE(p.Props.PreferRelativeSize);
  EXPECT_FALSE(p.Props.LockAspectRatio);
  EXPECT_EQ(p.Props.FileName, u"logo");
  EXPECT_EQ(p.Props.Contrast, 98304);
  // The black level uses the same fixed scale as the gain: 0.5 * 65536 = 32768.
  EXPECT_EQ(p.Props.Brightness, 32768);
  // Red and blue trade places: #102030 has red 10, green 20 and blue 30, and the stored number
  // carries red in its lowest byte.
  EXPECT_EQ(p.Props.TransparentColor, 0x302010);  // as the binary format keeps colours
  EXPECT_TRUE(p.Props.Grayscale);
  // The shape says nothing of this setting, so it has to keep its default while its neighbour
  // Grayscale is switched on.
  EXPECT_FALSE(p.Props.BiLevel);
}

TEST(XlsxLegacyReader, NoteBoxesAreKeptByTheirCellAndObjectsNeedAnAnchor) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // Here id holds a readable name and o:spid the numbered id, so the object must take its name
  // from the first and ShapeId 2049 from the second. Neither MoveWithCells nor SizeWithCells is
  // present, which reads as an anchor that moves and sizes with its cells.
  const std::string check =
      "<v:shape id=\"Check 1\" o:spid=\"_x0000_s2049\"><x:ClientData ObjectType=\"Checkbox\">"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor><x:Locked/><x:Checked>1</x:Checked>"
      "<x:MultiSel>2000000000</x:MultiSel></x:ClientData></v:shape>";
  // In VML the presence of these two elements turns the behaviour off, so with both of them the
  // anchor type is NoMoveNoSize. Locked has the text False here, in contrast to the bare element
  // of the check box above.
  const std::string unlocked =
      "<v:shape id=\"_x0000_s2050\"><x:ClientData ObjectType=\"Button\"><x:MoveWithCells/><x:SizeWithCells/>"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor><x:Locked>False</x:Locked></x:ClientData></v:shape>";
  // An anchor needs eight numbers. With seven it is no anchor at all, and an object without one is
  // dropped rather than placed at a guessed position.
  const std::string sevenNumbers =
      "<v:shape id=\"_x0000_s2051\"><x:ClientData ObjectType=\"Button\">"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3</x:Anchor></x:ClientData></v:shape>";
  // This anchor is complete, so the unknown object type alone must be the reason that the shape
  // gives no object.
  const std::string unknownType =
      "<v:shape id=\"_x0000_s2052\"><x:ClientData ObjectType=\"Movie\"><x:Anchor>1, 0, 1, 0, 3, 0, 3, "
      "0</x:Anchor>"
      "</x:ClientData></v:shape>";
  // The eight anchor numbers are column, offset, row, offset for the top left corner and the same
  // again for the bottom right. 2, 15, 1, 10, 4, 15, 5, 2 therefore starts at column 2, row 1 and
  // ends at column 4, row 5. The second box has a row but no column.
  const TReadVml read(*sheet, Vml(NoteShape("<x:Anchor>2, 15, 1, 10, 4, 15, 5, 2</x:Anchor><x:Row>2</x:Row>"
                                            "<x:Column>1</x:Column>",
                                            "position:absolute;visibility:hidden") +
                                  NoteShape("<x:Row>4</x:Row>") + check + unlocked + sevenNumbers +
                                  unknownType + "<o:shapelayout/>"));
  ASSERT_EQ(read.boxes.size(), 1u) << "a box without its column names no cell";
  // The key is row first, then column, taken from the Row and Column elements. The anchor plays no
  // part in it: this box belongs to row 2, column 1 but is drawn from row 1, column 2.
  const TLegacyObject& box = read.boxes.at({2, 1});
  EXPECT_FALSE(box.Visible);
  // This shape has no o:spid, so the number comes from the end of its id, _x0000_s1025.
  EXPECT_EQ(box.ShapeId, 1025);
  EXPECT_EQ(box.FillColor.SystemName, u"infoBackground");
  ASSERT_TRUE(box.HasAnchor);
  EXPECT_EQ(box.Anchor.Row1, 1);
  EXPECT_EQ(box.Anchor.Col1, 2);
  EXPECT_EQ(box.Anchor.Row2, 5);

  // Of the four control shapes only the check box and the first button remain, in their order in
  // the XML. Note boxes are not among the objects.
  ASSERT_EQ(read.objects.size(), 2u);
  const TLegacyObject& c = read.objects[0];
  EXPECT_EQ(c.ObjectType, TLegacyObjectType::CheckBox);
  EXPECT_EQ(c.Name, u"Check 1");
  EXPECT_EQ(c.ShapeId, 2049);
  EXPECT_TRUE(c.Locked);
  EXPECT_EQ(c.Checked, 1);
  EXPECT_TRUE(c.SelectedItems.empty());
  EXPECT_EQ(c.Anchor.AnchorType, TTbnAnchorType::MoveAndSize);
  EXPECT_FALSE(read.objects[1].Locked);
  EXPECT_EQ(read.objects[1].Anchor.AnchorType, TTbnAnchorType::NoMoveNoSize);
}

TEST(XlsxLegacyReader, CommentsFindTheirAuthorsAndBoxes) {
  TSheetWorld world;
  auto vmlSheet = world.NewSheet();
  // The boxes are read against a sheet of their own and handed over as a plain map. Comments find
  // them by cell alone, so B3 matches the box with Row 2 and Column 1.
  const TReadVml vml(*vmlSheet, Vml(NoteShape("<x:Anchor>2, 15, 1, 10, 4, 15, 5, 2</x:Anchor><x:Row>2</x:Row>"
                                              "<x:Column>1</x:Column>")));
  const TReadComments read(
      std::string(kCommentsHead) +
          "<authors><author>Ann</author><author>Bob</author></authors><commentList>"
          "<comment ref=\"B3\" authorId=\"1\"><text><r><t>Hi </t></r><r><t>there</t></r></text>"
          "</comment>"
          "<comment ref=\"C9\" authorId=\"7\"><text><t>lost author</t></text></comment>"
          "<comment ref=\"nowhere\" authorId=\"0\"><text><t>x</t></text></comment>"
          "</commentList><extLst><ext uri=\"{X}\"/></extLst></comments>",
      vml.boxes);
  // Three comments are read but two become notes: the reference "nowhere" is not a cell, so that
  // comment is left out without stopping the read.
  EXPECT_EQ(read.sheet->Notes.NoteCount(), 2);
  const TNoteRecord* b3 = read.At(2, 1);
  ASSERT_NE(b3, nullptr);
  // The author id is a zero-based index into the author list, so 1 is Bob. Id 7 lies past the end
  // of the two authors, and the C9 note is kept with an empty author.
  EXPECT_EQ(b3->Author, u"Bob");
  // The box shows, so the note is flagged shown for binary files.
  EXPECT_EQ(b3->Options, kNoteShown);
  // The text of the separate runs is joined in order, and the blank at the end of "Hi " must
  // survive for the words to stay apart.
  EXPECT_EQ(read.sheet->Notes.GetText(*b3).Value(), u"Hi there");
  EXPECT_EQ(read.drawing.boxes.at(b3->ObjId).Anchor.Row2, 5);
  // Without a box of its own a comment keeps its text in the standard box.
  const TNoteRecord* c9 = read.At(8, 2);
  ASSERT_NE(c9, nullptr);
  EXPECT_EQ(c9->Author, u"");
  EXPECT_EQ(c9->Options, 0);
  EXPECT_EQ(read.sheet->Notes.GetText(*c9).Value(), u"lost author");
  // The extension list of the comments part has no place in the notes themselves, so it is stored
  // beside them as one item.
  ASSERT_NE(read.sheet->Notes.FutureStorage, nullptr);
  EXPECT_EQ(read.sheet->Notes.FutureStorage->Get_Count(), 1);
}

TEST(XlsxLegacyReader, AListOfCommentsBeforeItsAuthorsLeavesThemWithout) {
  // Author ids are resolved while the comments are read, in a single pass forward. When A1 asks
  // for id 0 the list is still empty, and Ann, who follows later, is not filled in afterwards.
  const TReadComments read(std::string(kCommentsHead) +
                           "<commentList><comment ref=\"A1\" authorId=\"0\"><text><t>t</t></text></comment>"
                           "</commentList><authors><author>Ann</author></authors></comments>");
  ASSERT_NE(read.At(0, 0), nullptr);
  EXPECT_EQ(read.At(0, 0)->Author, u"");
}

TEST(XlsxLegacyReader, StrictCommentsWaitForTheirShapesTheFirstOfAnIdWinning) {
  // Two comments share shapeId 4 and the third has none. Only the first of the pair is held as
  // pending; the one without a shape id has nothing to be matched by, so it is neither pending nor
  // a note.
  const TReadComments read(
      std::string(kCommentsHead) +
          "<authors><author>Ann</author></authors><commentList>"
          "<comment ref=\"A1\" authorId=\"0\" shapeId=\"4\"><text><t>first</t></text></comment>"
          "<comment ref=\"B2\" authorId=\"0\" shapeId=\"4\"><text><t>second</t></text></comment>"
          "<comment ref=\"C3\" authorId=\"0\"><text><t>no shape</t></text></comment>"
          "</commentList></comments>",
      {}, true);
  EXPECT_EQ(read.sheet->Notes.NoteCount(), 0);
  ASSERT_EQ(read.pending.Count(), 1);
  EXPECT_EQ(read.pending.GetItem(4)->Text.Value(), u"first");
  EXPECT_EQ(read.pending.GetItem(4)->Author, u"Ann");
}

TEST(XlsxLegacyReader, APackageWithNotesReadsBackIntoASheetWithADrawing) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  TFakeNoteDrawing drawing;
  sheet->Notes.Set_Shapes(&drawing);
  TNoteBoxLayout shown;
  shown.Visible = true;
  sheet->Notes.AddNewComment(2, 1, shown, u"Ann", TRichString(u"shown"));
  sheet->Notes.AddNewComment(0, 0, TNoteBoxLayout(), u"Bob", TRichString(u"hidden"));
  TXlsxSheetSaveContext save = world.SaveContext();
  // The writer asks for the legacy objects through this callback when it saves. The lambda holds
  // the drawing by reference, so the drawing must outlive the save context and is written as it
  // stands at the time of each save.
  save.LegacyObjects = [&](const TSheet&) -> const ILegacyObjects* { return &drawing; };
  const std::vector<std::uint8_t> package = SavePackage(*sheet, save);

  // A second, empty drawing takes the result, so what is found in it can only have come from the
  // package. It is declared before the sheet that points to it and so outlives that sheet.
  TFakeNoteDrawing readDrawing;
  TXlsxSheetLoadContext load = world.LoadContext();
  // The drawing is attached as soon as the sheet is made, before the notes are read; the end of
  // this test shows that notes are not taken into the model when there is none.
  load.SheetMade = [&](TSheet& s) { s.Notes.Set_Shapes(&readDrawing); };
  auto read = ReadPackage(package, world, load);
  ASSERT_EQ(read->Notes.NoteCount(), 2);
  const TNoteRecord* b3 = read->Notes.FindNote(2, 1);
  ASSERT_NE(b3, nullptr);
  EXPECT_EQ(b3->Author, u"Ann");
  EXPECT_TRUE(b3->Get_Shown());
  EXPECT_EQ(read->Notes.GetText(*b3).Value(), u"shown");
  EXPECT_FALSE(read->Notes.FindNote(0, 0)->Get_Shown());
  // The offsets go through whole pixels; the cells come back as they were.
  const TClientAnchor& written = drawing.boxes.begin()->second.Anchor;
  const TClientAnchor& back = readDrawing.boxes.at(b3->ObjId).Anchor;
  EXPECT_EQ(std::tuple(back.Row1, back.Col1, back.Row2, back.Col2),
            std::tuple(written.Row1, written.Col1, written.Row2, written.Col2));
  // The parts were read into the model: nothing of them is kept.
  if (read->XlsxKeep != nullptr) {
    // The keep may exist for other reasons, so its presence is no failure. A filled slot would be
    // one, for the notes would then be held twice, in the model and as kept XML.
    EXPECT_EQ(read->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
    EXPECT_TRUE(read->XlsxKeep->Parts.empty());
  }

  // Without a drawing the parts stay as read.
  TXlsxSheetLoadContext noDrawing = world.LoadContext();
  // The drawing is set to null explicitly, because a sheet made with the plain load context can
  // already have one, as the package test for form controls relies on.
  noDrawing.SheetMade = [](TSheet& s) { s.Notes.Set_Shapes(nullptr); };
  auto kept = ReadPackage(package, world, noDrawing);
  EXPECT_EQ(kept->Notes.NoteCount(), 0);
  ASSERT_NE(kept->XlsxKeep, nullptr);
  EXPECT_NE(kept->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
  // The two parts are the VML drawing and the comments; they are kept together because each is of
  // little use without the other.
  EXPECT_EQ(kept->XlsxKeep->Parts.size(), 2u);
}

// Only attributes, to be placed inside the start tag of whichever root a test needs. x14 must be
// among them although no element uses it, because Requires="x14" on a choice is resolved through
// the declared prefix.
constexpr char kSheetNs[] =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";

// Reads a controls or an oleObjects element, chosen by the name of the root, into definitions
// keyed by shape id. Without sizes the reader has nothing to measure offsets with, so no
// definition gets an anchor.
TXlsxControlDefinitions ReadControlsXml(const std::string& xml, IRowColSize* sizes = nullptr) {
  TXlsxControlDefinitions definitions;
  TXmlText text(xml);
  if (text.Reader().RecordLocalName() == u"oleObjects")
    TXlsxControlsReader::ReadOleObjects(text.Reader(), definitions, sizes);
  else
    TXlsxControlsReader::ReadControls(text.Reader(), definitions, sizes);
  // The XML is a single element, so a reader that has consumed its end tag stands at the end of
  // the text. Stopping earlier would make the caller in a real sheet read on from the wrong place.
  EXPECT_TRUE(text.Reader().Get_Eof()) << "the reader is left after the element";
  return definitions;
}

TEST(XlsxControlsReader, ControlsReadFromTheChoiceTheLaterOfAShapeIdWinning) {
  // The fallback repeats shape id 1025 without a controlPr. As the later definition of an id wins,
  // reading the fallback as well would replace the full definition and lose its properties, which
  // is what the HasControlPr check catches.
  const std::string activeX =
      "<mc:AlternateContent><mc:Choice Requires=\"x14\"><control shapeId=\"1025\" r:id=\"rId3\" "
      "name=\"CommandButton1\"><controlPr defaultSize=\"0\" print=\"0\" autoLine=\"0\" linkedCell=\"A1\" "
      "r:id=\"rId4\"><anchor moveWithCells=\"1\"><from/><to/></anchor></controlPr></control></mc:Choice>"
      "<mc:Fallback><control shapeId=\"1025\" r:id=\"rId3\" name=\"CommandButton1\"/></mc:Fallback>"
      "</mc:AlternateContent>";
  const std::string twice =
      "<control shapeId=\"2049\" r:id=\"rId5\" name=\"First\"/><control shapeId=\"2049\" r:id=\"rId6\" "
      "name=\"Second\"/><extLst/>";
  const TXlsxControlDefinitions read =
      ReadControlsXml(std::string("<controls ") + kSheetNs + ">" + activeX + twice + "</controls>");
  ASSERT_EQ(read.size(), 2u);
  const TXlsxControlDefinition& button = read.at(1025);
  EXPECT_EQ(button.Name, u"CommandButton1");
  // The id comes from the control element itself, not from its controlPr, which has rId4.
  EXPECT_EQ(button.RelationshipId, u"rId3");
  EXPECT_FALSE(button.OleObject);
  ASSERT_TRUE(button.HasControlPr) << "the choice is read, not the fallback";
  EXPECT_FALSE(button.DefaultSize);
  EXPECT_FALSE(button.Printable);
  EXPECT_FALSE(button.AutoLine);
  // Locked and AutoFill are not in the XML; both default to true, unlike the three settings above,
  // which were written as 0.
  EXPECT_TRUE(button.Locked);
  EXPECT_TRUE(button.AutoFill);
  EXPECT_EQ(button.LinkedCell, u"A1");
  EXPECT_EQ(read.at(2049).Name, u"Second");
  EXPECT_EQ(read.at(2049).RelationshipId, u"rId6");
}

// A control whose controlPr holds an anchor with the given markers.
std::string AnchoredControl(std::int32_t shapeId, const std::string& markers) {
  // The anchor has moveWithCells but no sizeWithCells, which is why the placed control is expected
  // to move without sizing. The xdr prefix is declared on the anchor because the shared namespace
  // list does not have it.
  return "<control shapeId=\"" + std::to_string(shapeId) +
         "\" name=\"Box\"><controlPr><anchor moveWithCells=\"1\" "
         "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">" +
         markers + "</anchor></controlPr></control>";
}

// Arguments follow the XML, column before row, while the anchor checks list rows first: columns 2
// and 4 with rows 3 and 6 are expected as {3, 2, 6, 4}. Offsets are zero, so only whole cells
// matter.
std::string Marker(const char* name, int col, int row) {
  return std::string("<") + name + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></" + name + ">";
}

TEST(XlsxControlsReader, TheAnchorOfControlPropertiesPlacesTheControl) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  RowColSize sizes(100, 1.0, 1.0, *sheet);
  const std::string xml = std::string("<controls ") + kSheetNs + ">" +
                          AnchoredControl(1025, Marker("from", 2, 3) + Marker("to", 4, 6)) +
                          AnchoredControl(1026, Marker("from", 2, 3)) + "</controls>";
  const TXlsxControlDefinitions read = ReadControlsXml(xml, &sizes);
  ASSERT_EQ(read.size(), 2u);
  const TXlsxControlDefinition& placed = read.at(1025);
  ASSERT_TRUE(placed.HasAnchor);
  EXPECT_EQ(placed.Anchor.AnchorType, TTbnAnchorType::MoveNoSize);
  EXPECT_EQ((std::array<std::int32_t, 4>{placed.Anchor.Row1, placed.Anchor.Col1, placed.Anchor.Row2,
                                         placed.Anchor.Col2}),
            (std::array<std::int32_t, 4>{3, 2, 6, 4}));
  // Only a from marker, or no sheet to measure with: the legacy drawing's anchor stays.
  EXPECT_FALSE(read.at(1026).HasAnchor);
  EXPECT_FALSE(ReadControlsXml(xml).at(1025).HasAnchor);

  TLegacyObject shape;
  shape.ObjectType = TLegacyObjectType::CheckBox;
  shape.ShapeId = 1025;
  shape.HasAnchor = true;
  // Deliberately far from the control's own cells, so the final comparison shows that the anchor
  // of the definition replaces that of the legacy shape.
  shape.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 20, 0, 20, 0, 21, 0, 21, 0);
  TFakeNoteDrawing drawing;
  TXlsxControlsReader::AddObjects({shape}, read, drawing);
  ASSERT_EQ(drawing.objects.size(), 1u);
  EXPECT_EQ(drawing.objects[0].Anchor, placed.Anchor);
}

TEST(XlsxControlsReader, ControlsKeptByTheSheetComeBackWithTheirChoices) {
  // As a package save writes them: each control in a choice without a fallback, the prefix it
  // requires declared outside the controls element.
  const std::string controls =
      "<controls><mc:AlternateContent><mc:Choice Requires=\"x14\"><control shapeId=\"1025\" "
      "r:id=\"rId3\" name=\"Button 1\"/></mc:Choice></mc:AlternateContent></controls>";
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // The prefixes are declared on the worksheet element only. The kept piece is parsed again on its
  // own below, so it must carry the declarations it needs, or the choice could not be recognised
  // and the control would vanish.
  TXmlText text(std::string("<worksheet ") + kSheetNs + ">" + controls + "</worksheet>");
  TXlsxSheetReader::ReadSheet(text.Reader(), *sheet, world.LoadContext());
  ASSERT_NE(sheet->XlsxKeep, nullptr);
  const TFutureStorage* kept = sheet->XlsxKeep->Slot(TXlsxSheetSlot::Controls);
  ASSERT_NE(kept, nullptr);
  const std::string xml = Narrow(kept->Get_Item(0)->Xml);
  // Read again where the sheet writes it back, the control is still there.
  const TXlsxControlDefinitions read = ReadControlsXml(xml);
  ASSERT_EQ(read.size(), 1u) << xml;
  EXPECT_EQ(read.at(1025).Name, u"Button 1");
}

TEST(XlsxControlsReader, OleObjectsKeepTheirLinkAttributes) {
  const TXlsxControlDefinitions read = ReadControlsXml(
      std::string("<oleObjects ") + kSheetNs +
      "><oleObject progId=\"Package\" dvAspect=\"DVASPECT_ICON\" shapeId=\"1030\" r:id=\"rId2\" "
      "autoLoad=\"1\"><objectPr cf=\"pict\" locked=\"0\" r:id=\"rId3\"/></oleObject><oleObject "
      "progId=\"Doc\" "
      "dvAspect=\"DVASPECT_CONTENT\" link=\"[1]!Item\" oleUpdate=\"OLEUPDATE_ONCALL\" shapeId=\"1031\"/>"
      "</oleObjects>");
  ASSERT_EQ(read.size(), 2u);
  const TXlsxControlDefinition& icon = read.at(1030);
  EXPECT_TRUE(icon.OleObject);
  EXPECT_EQ(icon.ProgId, u"Package");
  EXPECT_TRUE(icon.ShownAsIcon);
  EXPECT_TRUE(icon.AutoLoad);
  // Camera comes from cf="pict" on objectPr, and the locked="0" checked next is from the same
  // element.
  EXPECT_TRUE(icon.Camera);
  EXPECT_FALSE(icon.Locked);
  const TXlsxControlDefinition& linked = read.at(1031);
  EXPECT_FALSE(linked.ShownAsIcon);
  EXPECT_FALSE(linked.AutoLoad);
  EXPECT_EQ(linked.Link, u"[1]!Item");
  EXPECT_EQ(linked.OleUpdate, u"OLEUPDATE_ONCALL");
  // The second object has no objectPr child, so nothing marks it as having properties and its
  // picture relationship stays empty.
  EXPECT_FALSE(linked.HasControlPr);
  // The picture objectPr relates, which the legacy drawing's picture stands for.
  EXPECT_EQ(icon.PictureRelationshipId, u"rId3");
  EXPECT_TRUE(linked.PictureRelationshipId.empty());

  // The shapes of the legacy drawing take the OLE settings.
  TLegacyObject shape;
  shape.ObjectType = TLegacyObjectType::Picture;
  shape.HasAnchor = true;
  TFakeNoteDrawing drawing;
  shape.ShapeId = 1030;
  // Copied after the type and anchor are set, so the two shapes differ only in their id and any
  // difference in the results comes from the definitions.
  TLegacyObject other = shape;
  other.ShapeId = 1031;
  TXlsxControlsReader::AddObjects({shape, other}, read, drawing);
  ASSERT_EQ(drawing.objects.size(), 2u);
  const TLegacyObject& first = drawing.objects[0];
  EXPECT_TRUE(first.OleObject);
  EXPECT_EQ(first.ProgId, u"Package");
  EXPECT_TRUE(first.ShownAsIcon);
  EXPECT_TRUE(first.AutoLoad);
  const TLegacyObject& second = drawing.objects[1];
  EXPECT_EQ(second.ProgId, u"Doc");
  EXPECT_EQ(second.OleLink, u"[1]!Item");
  EXPECT_EQ(second.OleUpdate, u"OLEUPDATE_ONCALL");
  EXPECT_FALSE(second.ShownAsIcon);
}

// Reads one formControlPr element into a fresh definition, so a field the attributes do not
// mention shows its default. The blank before the closing quote of the namespace string separates
// it from the attributes.
TXlsxControlDefinition ReadFormControlPrXml(const std::string& attributes) {
  TXlsxControlDefinition d;
  TXmlText text("<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" " +
                attributes + "/>");
  TXlsxControlsReader::ReadFormControlPr(text.Reader(), d);
  return d;
}

TEST(XlsxControlsReader, FormControlPropertiesReadAsTheWriterWritesThem) {
  // The state is matched with its exact case: Checked gives 1 and Mixed gives 2, while lower-case
  // checked is not recognised and gives 0, the same as Unchecked. Radio in the XML is the option
  // button of the model.
  const struct {
    const char* Attributes;
    TLegacyObjectType Type;
    std::int32_t Checked;
  } kChecks[] = {{"objectType=\"CheckBox\" checked=\"Checked\"", TLegacyObjectType::CheckBox, 1},
                 {"objectType=\"Radio\" checked=\"Mixed\"", TLegacyObjectType::OptionButton, 2},
                 {"objectType=\"CheckBox\" checked=\"checked\"", TLegacyObjectType::CheckBox, 0},
                 {"objectType=\"CheckBox\" checked=\"Unchecked\"", TLegacyObjectType::CheckBox, 0}};
  for (const auto& c : kChecks) {
    const TXlsxControlDefinition d = ReadFormControlPrXml(c.Attributes);
    EXPECT_TRUE(d.HasFormControlPr && d.KnownObjectType) << c.Attributes;
    EXPECT_EQ(d.FormControl.ObjectType, c.Type) << c.Attributes;
    EXPECT_EQ(d.FormControl.Checked, c.Checked) << c.Attributes;
  }
  EXPECT_FALSE(ReadFormControlPrXml("objectType=\"Dialog\"").KnownObjectType);

  // The writer leaves out what equals the defaults: they come back.
  const TLegacyObject scroll =
      ReadFormControlPrXml(
          "objectType=\"Scroll\" dx=\"22\" fmlaLink=\"$B$1\" horiz=\"1\" max=\"100\" "
          "page=\"10\" val=\"7\" noThreeD=\"1\"")
          .FormControl;
  EXPECT_EQ(scroll.ObjectType, TLegacyObjectType::ScrollBar);
  // Min and the increment are absent from the XML and come back as 0 and 1; the other four values
  // are as written.
  EXPECT_EQ(std::tuple(scroll.Min, scroll.Max, scroll.Inc, scroll.Page, scroll.Value, scroll.Dx),
            std::tuple(0, 100, 1, 10, 7, 22));
  EXPECT_TRUE(scroll.Horizontal);
  // The attribute is a negative, so noThreeD="1" turns ThreeD off. The drop-down below does not
  // have it and stays three-dimensional.
  EXPECT_FALSE(scroll.ThreeD);
  EXPECT_EQ(scroll.LinkedCell, u"$B$1");

  const TLegacyObject drop =
      ReadFormControlPrXml("objectType=\"Drop\" dropStyle=\"combo\" fmlaRange=\"$D$1:$D$5\" sel=\"3\"")
          .FormControl;
  // No dropLines attribute is given, so 8 is the default.
  EXPECT_EQ(drop.DropLines, 8);
  EXPECT_EQ(drop.Selected, 3);
  EXPECT_EQ(drop.InputRange, u"$D$1:$D$5");
  EXPECT_TRUE(drop.ThreeD);

  const TLegacyObject list =
      ReadFormControlPrXml("objectType=\"List\" seltype=\"multi\" multiSel=\"5, 2\"").FormControl;
  // The selection type is stored as a number: multi is 1 and extend is 2. The selected items
  // follow the same rules as in VML, sorted and without numbers past the size of a list.
  EXPECT_EQ(list.SelectionType, 1);
  EXPECT_EQ(list.SelectedItems, (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(ReadFormControlPrXml("objectType=\"List\" seltype=\"extend\"").FormControl.SelectionType, 2);
  EXPECT_TRUE(
      ReadFormControlPrXml("objectType=\"List\" multiSel=\"2000000000\"").FormControl.SelectedItems.empty());
}

TEST(XlsxControlsReader, DrawingObjectsTakeWhatTheirDefinitionSays) {
  TLegacyObject fromVml;
  fromVml.ObjectType = TLegacyObjectType::CheckBox;
  fromVml.ShapeId = 1025;
  fromVml.Name = u"Check Box 1";
  fromVml.Checked = 0;
  fromVml.HasAnchor = true;
  fromVml.Anchor.Row1 = 4;
  TLegacyObject alone = fromVml;
  // Has no definition under its id, so it serves as the control case: it must come through with
  // its own name and its checked state of 1.
  alone.ShapeId = 1026;
  alone.Checked = 1;

  TXlsxControlDefinitions definitions;
  TXlsxControlDefinition& d = definitions[1025];
  d.ShapeId = 1025;
  d.Name = u"Agree";
  d.HasControlPr = true;
  d.Printable = false;
  d.Macro = u"Sheet1.OnAgree";
  // Both flags are set because the form control values count only when a properties part was read
  // and its object type is known. Checked goes from 0 to 2, so the definition visibly wins over
  // the shape.
  d.HasFormControlPr = true;
  d.KnownObjectType = true;
  d.FormControl.ObjectType = TLegacyObjectType::CheckBox;
  d.FormControl.Checked = 2;
  d.FormControl.LinkedCell = u"$A$1";
  definitions[9999].ShapeId = 9999;

  TFakeNoteDrawing drawing;
  TXlsxControlsReader::AddObjects({fromVml, alone}, definitions, drawing);
  ASSERT_EQ(drawing.objects.size(), 2u) << "a definition without a shape adds nothing";
  const TLegacyObject& joined = drawing.objects[0];
  EXPECT_EQ(joined.Name, u"Agree");
  EXPECT_FALSE(joined.Printable);
  EXPECT_EQ(joined.Macro, u"Sheet1.OnAgree");
  EXPECT_EQ(joined.Checked, 2);
  EXPECT_EQ(joined.LinkedCell, u"$A$1");
  EXPECT_EQ(joined.Anchor.Row1, 4) << "the shape's anchor stays";
  EXPECT_EQ(drawing.objects[1].Checked, 1);
  EXPECT_EQ(drawing.objects[1].Name, u"Check Box 1");
}

// (Captions and links need a whole workbook: the workbook-object tests read them.)
TEST(XlsxControlsReader, FormControlsOfAPackageBecomeObjectsOfTheSheetDrawing) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  TFakeNoteDrawing drawing;
  // One fake drawing serves twice: it holds the box of the note and, through the save callback,
  // supplies the check box as a legacy object of the same sheet.
  sheet->Notes.Set_Shapes(&drawing);
  sheet->Notes.AddNewComment(2, 1, TNoteBoxLayout(), u"Ann", TRichString(u"note"));
  TLegacyObject check;
  check.ObjectType = TLegacyObjectType::CheckBox;
  check.ShapeId = 1025;
  check.Name = u"Check Box 1";
  check.HasAnchor = true;
  check.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 4, 0, 1, 0, 5, 0, 3, 0);
  check.Checked = 1;
  drawing.objects.push_back(check);
  TXlsxSheetSaveContext save = world.SaveContext();
  save.LegacyObjects = [&](const TSheet&) -> const ILegacyObjects* { return &drawing; };

  TXlsxSheetLoadContext load = world.LoadContext();
  auto read = ReadPackage(SavePackage(*sheet, save), world, load);
  EXPECT_EQ(read->Notes.NoteCount(), 1);
  // The load context is used as it comes, so the objects arrive in the drawing it provides. The
  // list is copied, and the reference taken from it stays valid for the checks below.
  const std::vector<TLegacyObject> objects = read->NoteShapes()->Objects();
  ASSERT_EQ(objects.size(), 1u);
  const TLegacyObject& o = objects[0];
  EXPECT_EQ(o.ObjectType, TLegacyObjectType::CheckBox);
  EXPECT_EQ(o.Checked, 1);
  EXPECT_EQ(o.Name, u"Check Box 1");
  EXPECT_EQ(std::tuple(o.Anchor.Row1, o.Anchor.Col1, o.Anchor.Row2, o.Anchor.Col2),
            std::tuple(check.Anchor.Row1, check.Anchor.Col1, check.Anchor.Row2, check.Anchor.Col2));
  // The parts were read into the model: the control-properties part is not kept either.
  if (read->XlsxKeep != nullptr) {
    EXPECT_EQ(read->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
    EXPECT_EQ(read->XlsxKeep->Slot(TXlsxSheetSlot::Controls), nullptr);
    EXPECT_TRUE(read->XlsxKeep->Parts.empty());
  }

  // An OLE object beside it has no place in the drawing yet: everything stays as read, the notes too.
  TLegacyObject ole;
  ole.ObjectType = TLegacyObjectType::Picture;
  ole.OleObject = true;
  ole.ShapeId = 1026;
  ole.HasAnchor = true;
  ole.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 8, 0, 1, 0, 9, 0, 3, 0);
  // The save callback refers to this same drawing, so the next save writes the note, the check box
  // and the OLE object together.
  drawing.objects.push_back(ole);
  auto kept = ReadPackage(SavePackage(*sheet, save), world, load);
  // Reading is all or nothing: one object that cannot be placed holds back the note and the check
  // box that were read a moment ago, so that the legacy drawing is not split between the model and
  // the kept parts.
  EXPECT_EQ(kept->Notes.NoteCount(), 0);
  EXPECT_TRUE(kept->NoteShapes()->Objects().empty());
  ASSERT_NE(kept->XlsxKeep, nullptr);
  EXPECT_NE(kept->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
  EXPECT_NE(kept->XlsxKeep->Slot(TXlsxSheetSlot::Controls), nullptr);
}

}  // namespace
}  // namespace tabulon::test
