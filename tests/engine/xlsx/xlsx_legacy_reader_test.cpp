// Reading a sheet's notes from Open XML: VML note boxes and objects, the comments part, the value
// readers of VML, and a package written and read back into a sheet with a drawing.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/model/notes.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "tests/engine/xlsx/note_fakes.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"

namespace tabulon::test {
namespace {

std::string Vml(const std::string& shapes) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
         shapes + "</xml>";
}

std::string NoteShape(const std::string& clientData, const std::string& style = "position:absolute") {
  return "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"" + style +
         "\" fillcolor=\"infoBackground [80]\"><v:shadow on=\"t\"/><v:textbox><div/></v:textbox>"
         "<x:ClientData ObjectType=\"Note\">" +
         clientData + "</x:ClientData></v:shape>";
}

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
  TSheetWorld world;
  std::unique_ptr<TSheet> sheet = world.NewSheet();
  TFakeNoteDrawing drawing;
  TFVDictionary<std::int32_t, TXlsxCommentInfo> pending;
  TReadComments(const std::string& xml, const TVmlNoteBoxes& boxes = {}, bool strict = false) {
    sheet->Notes.Set_Shapes(&drawing);
    TXmlText text(xml);
    TXlsxCommentsReader::ReadActualComments(text.Reader(), *sheet, boxes, strict, pending, nullptr);
  }
  const TNoteRecord* At(int row, int col) const { return sheet->Notes.FindNote(row, col); }
};

constexpr char kCommentsHead[] =
    "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

TEST(XlsxLegacyReader, VmlValuesReadAsTheWriterWritesThem) {
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"1in"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"72pt"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u" 2.54cm "), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"6pc"), 96);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"10px"), 10);
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetLegacyMeasure(u"33"), 33);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"98304f"), 98304);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"1.5"), 98304);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyPercentFF(u"1e12"), INT32_MAX);

  const TLegacyColor info = TXlsxLegacyDrawingReader::ReadLegacyColor(u"infoBackground [80]");
  EXPECT_TRUE(info.IsSet && info.IsSystem);
  EXPECT_EQ(info.SystemName, u"infoBackground");
  EXPECT_EQ(info.SystemIndex, 80);
  const TLegacyColor rgb = TXlsxLegacyDrawingReader::ReadLegacyColor(u"#12ab0f");
  EXPECT_TRUE(rgb.IsSet && !rgb.IsSystem);
  EXPECT_EQ(rgb.Rgb, 0x12AB0Fu);
  EXPECT_EQ(TXlsxLegacyDrawingReader::ReadLegacyColor(u"red").Rgb, 0xFF0000u);
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyColor(u"").IsSet);

  EXPECT_TRUE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u""));
  EXPECT_TRUE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"t"));
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"False"));
  EXPECT_FALSE(TXlsxLegacyDrawingReader::ReadLegacyBoolean(u"f"));

  // A selection names items, not flags by the largest number: numbers past a list's size select
  // nothing and cost nothing.
  EXPECT_EQ(TXlsxLegacyDrawingReader::GetMultiSel(u"5, 2,2"), (std::vector<std::int32_t>{2, 5}));
  EXPECT_TRUE(TXlsxLegacyDrawingReader::GetMultiSel(u"2000000000").empty());
  EXPECT_TRUE(TXlsxLegacyDrawingReader::GetMultiSel(u"0").empty());
}

TEST(XlsxLegacyReader, NoteBoxesAreKeptByTheirCellAndObjectsNeedAnAnchor) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  const std::string check =
      "<v:shape id=\"Check 1\" o:spid=\"_x0000_s2049\"><x:ClientData ObjectType=\"Checkbox\">"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor><x:Locked/><x:Checked>1</x:Checked>"
      "<x:MultiSel>2000000000</x:MultiSel></x:ClientData></v:shape>";
  const std::string unlocked =
      "<v:shape id=\"_x0000_s2050\"><x:ClientData ObjectType=\"Button\"><x:MoveWithCells/><x:SizeWithCells/>"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3, 0</x:Anchor><x:Locked>False</x:Locked></x:ClientData></v:shape>";
  const std::string sevenNumbers =
      "<v:shape id=\"_x0000_s2051\"><x:ClientData ObjectType=\"Button\">"
      "<x:Anchor>1, 0, 1, 0, 3, 0, 3</x:Anchor></x:ClientData></v:shape>";
  const std::string unknownType =
      "<v:shape id=\"_x0000_s2052\"><x:ClientData ObjectType=\"Movie\"><x:Anchor>1, 0, 1, 0, 3, 0, 3, "
      "0</x:Anchor>"
      "</x:ClientData></v:shape>";
  const TReadVml read(*sheet, Vml(NoteShape("<x:Anchor>2, 15, 1, 10, 4, 15, 5, 2</x:Anchor><x:Row>2</x:Row>"
                                            "<x:Column>1</x:Column>",
                                            "position:absolute;visibility:hidden") +
                                  NoteShape("<x:Row>4</x:Row>") + check + unlocked + sevenNumbers +
                                  unknownType + "<o:shapelayout/>"));
  ASSERT_EQ(read.boxes.size(), 1u) << "a box without its column names no cell";
  const TLegacyObject& box = read.boxes.at({2, 1});
  EXPECT_FALSE(box.Visible);
  EXPECT_EQ(box.ShapeId, 1025);
  EXPECT_EQ(box.FillColor.SystemName, u"infoBackground");
  ASSERT_TRUE(box.HasAnchor);
  EXPECT_EQ(box.Anchor.Row1, 1);
  EXPECT_EQ(box.Anchor.Col1, 2);
  EXPECT_EQ(box.Anchor.Row2, 5);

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
  EXPECT_EQ(read.sheet->Notes.NoteCount(), 2);
  const TNoteRecord* b3 = read.At(2, 1);
  ASSERT_NE(b3, nullptr);
  EXPECT_EQ(b3->Author, u"Bob");
  // The box shows, so the note is flagged shown for binary files.
  EXPECT_EQ(b3->Options, kNoteShown);
  EXPECT_EQ(read.sheet->Notes.GetText(*b3).Value(), u"Hi there");
  EXPECT_EQ(read.drawing.boxes.at(b3->ObjId).Anchor.Row2, 5);
  // Without a box of its own a comment keeps its text in the standard box.
  const TNoteRecord* c9 = read.At(8, 2);
  ASSERT_NE(c9, nullptr);
  EXPECT_EQ(c9->Author, u"");
  EXPECT_EQ(c9->Options, 0);
  EXPECT_EQ(read.sheet->Notes.GetText(*c9).Value(), u"lost author");
  ASSERT_NE(read.sheet->Notes.FutureStorage, nullptr);
  EXPECT_EQ(read.sheet->Notes.FutureStorage->Get_Count(), 1);
}

TEST(XlsxLegacyReader, AListOfCommentsBeforeItsAuthorsLeavesThemWithout) {
  const TReadComments read(std::string(kCommentsHead) +
                           "<commentList><comment ref=\"A1\" authorId=\"0\"><text><t>t</t></text></comment>"
                           "</commentList><authors><author>Ann</author></authors></comments>");
  ASSERT_NE(read.At(0, 0), nullptr);
  EXPECT_EQ(read.At(0, 0)->Author, u"");
}

TEST(XlsxLegacyReader, StrictCommentsWaitForTheirShapesTheFirstOfAnIdWinning) {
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
  save.LegacyObjects = [&](const TSheet&) -> const ILegacyObjects* { return &drawing; };
  const std::vector<std::uint8_t> package = SavePackage(*sheet, save);

  TFakeNoteDrawing readDrawing;
  TXlsxSheetLoadContext load = world.LoadContext();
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
    EXPECT_EQ(read->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
    EXPECT_TRUE(read->XlsxKeep->Parts.empty());
  }

  // Without a drawing the parts stay as read.
  auto kept = ReadPackage(package, world, world.LoadContext());
  EXPECT_EQ(kept->Notes.NoteCount(), 0);
  ASSERT_NE(kept->XlsxKeep, nullptr);
  EXPECT_NE(kept->XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing), nullptr);
  EXPECT_EQ(kept->XlsxKeep->Parts.size(), 2u);
}

}  // namespace
}  // namespace tabulon::test
