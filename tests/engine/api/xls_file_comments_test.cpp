// Setting a cell's note with its author and box through the workbook object, on the sheet drawing
// a new workbook has, and the note kept through binary and package saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/zip.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/support/dropped_content_reports.h"

using namespace tabulon;

namespace {

// Gives just an anchor, with zero offsets inside the cells so that the corners fall on cell
// corners; other properties keep their defaults. Rows and columns count from 1: BoxAt(2, 4, 6, 7)
// runs from D2 to G6.
TCommentProperties BoxAt(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  TCommentProperties properties;
  properties.Anchor = TClientAnchor::Create(TTbnAnchorType::NoMoveNoSize, row1, 0, col1, 0, row2, 0, col2, 0);
  return properties;
}

// Takes a cell counted from 1, as the workbook object does, while the note list counts from 0: C3
// is passed as 3, 3 and looked up as 2, 2. It reads the first sheet whichever one is active, and
// gives null for a cell without a note.
const TNoteRecord* NoteAt(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  return xls.Workbook().Sheets().Get_Item(0)->Notes.FindNote(row - 1, col - 1);
}

// Gives -1 both for a cell without a note and for a note without an anchor, so a lost box shows as
// a failed comparison and an empty optional is not dereferenced.
std::int32_t AnchorRow1(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  const TCommentPropertiesPtr properties = xls.GetCommentProperties(row, col);
  return properties != nullptr && properties->Anchor.has_value() ? properties->Anchor->Row1 : -1;
}

// Text, WithBox and DeleteWhenEmpty feed the second SetComment; NoteLeft, Text2, Author and BoxRow
// are what must be read back after it. Where NoteLeft is false, Author and BoxRow are not
// compared.
struct TSetCommentCase {
  const char* Name;
  const char16_t* Text;
  bool WithBox;
  bool DeleteWhenEmpty;
  bool NoteLeft;
  const char16_t* Text2;
  const char16_t* Author;
  std::int32_t BoxRow;
};

// The cell C3 holds "old" by Ann in a box from row 2; each case sets it once more.
constexpr TSetCommentCase kSetCommentCases[] = {
    {"empty text deletes", u"", false, true, false, u"", u"", -1},
    {"empty text kept when asked", u"", false, false, true, u"", u"Ann", 2},
    {"text alone keeps author and box", u"new", false, true, true, u"new", u"Ann", 2},
    {"a box makes the note anew", u"new", true, true, true, u"new", u"Bob", 10},
};

// The second call names Bob in each case, so the author read back tells whether the note was
// changed in place or made again. Without a box, "new" goes into Ann's note and the box stays at
// row 2; with one, the note becomes Bob's at row 10.
TEST(XlsFileComments, SetCommentOnACellWithANote) {
  for (const TSetCommentCase& c : kSetCommentCases) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    const TCommentProperties first = BoxAt(2, 4, 6, 7);
    xls.SetComment(3, 3, TRichString(u"old"), u"Ann", &first);
    const TCommentProperties second = BoxAt(10, 4, 14, 7);
    xls.SetComment(3, 3, TRichString(c.Text), u"Bob", c.WithBox ? &second : nullptr, c.DeleteWhenEmpty);
    const TNoteRecord* note = NoteAt(xls, 3, 3);
    ASSERT_EQ(note != nullptr, c.NoteLeft);
    // An empty text is read back both from a deleted note and from one kept with empty text, so
    // the lookup of the note itself above is what tells the first two cases apart.
    EXPECT_EQ(xls.GetComment(3, 3).Value(), c.Text2);
    if (note == nullptr) {
      EXPECT_EQ(xls.GetCommentProperties(3, 3), nullptr);
      continue;
    }
    EXPECT_EQ(note->Author, c.Author);
    EXPECT_EQ(AnchorRow1(xls, 3, 3), c.BoxRow);
    // Two calls leave one object: a note made anew takes the old box away and does not leave it
    // beside the new one.
    EXPECT_EQ(xls.Get_ObjectCount(), 1);
  }
}

// Without a box, an empty text on a cell that has no note makes nothing, while "plain" makes a
// note together with its box.
TEST(XlsFileComments, ANewNoteWithoutABoxGetsTheStandardOneAndItsAuthor) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetComment(5, 2, TRichString(), u"Ann", nullptr);
  EXPECT_EQ(NoteAt(xls, 5, 2), nullptr);
  xls.SetComment(5, 2, TRichString(u"plain"), u"Ann", nullptr);
  ASSERT_NE(NoteAt(xls, 5, 2), nullptr);
  EXPECT_EQ(NoteAt(xls, 5, 2)->Author, u"Ann");
  const TCommentPropertiesPtr properties = xls.GetCommentProperties(5, 2);
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(properties->Hidden);
  ASSERT_TRUE(properties->Anchor.has_value());
  // The standard box stands right of the cell, from the row above.
  EXPECT_EQ(properties->Anchor->Row1, 4);
  // The cell is in column 2, so a start in column 3 or later leaves it uncovered. The exact column
  // is left open.
  EXPECT_GT(properties->Anchor->Col1, 2);
}

// Two notes in row 3, in columns 3 and 8, let the same properties be set by cell and by place in
// the row. Neither way may touch the text or add an object.
TEST(XlsFileComments, PropertiesReplaceTheBoxAndKeepTheText) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const TCommentProperties first = BoxAt(2, 4, 6, 7);
  xls.SetComment(3, 3, TRichString(u"kept"), u"Ann", &first);
  xls.SetComment(3, 8, TRichString(u"other"), u"Ann", &first);

  TCommentProperties shown = BoxAt(20, 4, 24, 7);
  shown.Hidden = false;
  xls.SetCommentProperties(3, 3, shown);
  EXPECT_EQ(xls.GetComment(3, 3).Value(), u"kept");
  EXPECT_EQ(AnchorRow1(xls, 3, 3), 20);
  EXPECT_FALSE(xls.GetCommentProperties(3, 3)->Hidden);

  // Places count the notes of a row from the left, so place 2 in row 3 is the note in column 8.
  // The new row 30 must then be read back both by that place and by the cell.
  xls.SetCommentPropertiesRow(3, 2, BoxAt(30, 9, 33, 11));
  EXPECT_EQ(xls.GetComment(3, 8).Value(), u"other");
  EXPECT_EQ(xls.GetCommentPropertiesRow(3, 2)->Anchor->Row1, 30);
  EXPECT_EQ(AnchorRow1(xls, 3, 8), 30);
  EXPECT_EQ(xls.Get_ObjectCount(), 2);

  // A valid cell without a note answers null and does not throw, whereas a place past the row's
  // last note is an error: row 3 has two notes, so place 3 gives code 5.
  EXPECT_EQ(xls.GetCommentProperties(4, 3), nullptr);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentPropertiesRow(3, 3); }), 5);
  // A row without notes has no place to name at all.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentPropertiesRow(4, 1); }), 6);
  // Rows and columns start at 1. Row 0 is refused with code 3 and column 0 with code 4, by the
  // setter and the getter alike.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetComment(0, 1, TRichString(u"x"), u"", nullptr); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentProperties(1, 0); }), 4);
}

// The second SetComment has no box, so the saved note mixes both calls: the text "Checked" from
// the second, Ann and row 2 from the first. Each format must bring that mixture back.
TEST(XlsFileComments, ANoteSetHereIsReadBackFromBothFormats) {
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile xls(true);
    xls.NewFile(1);
    const TCommentProperties box = BoxAt(2, 4, 6, 7);
    xls.SetComment(3, 3, TRichString(u"Check the total"), u"Ann", &box);
    xls.SetComment(3, 3, TRichString(u"Checked"), u"Bob", nullptr);
    const apitest::Bytes saved = apitest::SaveToBytes(xls, format);
    TXlsFile again(true);
    auto in = apitest::MemoryStream(saved);
    again.Open(*in);
    EXPECT_EQ(again.GetComment(3, 3).Value(), u"Checked");
    ASSERT_NE(NoteAt(again, 3, 3), nullptr);
    EXPECT_EQ(NoteAt(again, 3, 3)->Author, u"Ann");
    EXPECT_EQ(AnchorRow1(again, 3, 3), 2);
  }
}

// The package with the first from in the named part replaced by to.
apitest::Bytes CommentPackageEdited(const apitest::Bytes& package, const std::u16string& name,
                                    const std::string& from, const std::string& to) {
  // The name must be the full entry name, since other entries are left as they are. A missing
  // search text fails the test but lets the edit go on.
  return apitest::PackageWithPartsChanged(package, [&](const std::u16string& entry, std::string& text) {
    if (entry != name) return;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Replacing at npos would throw std::out_of_range, so the text is left alone after the failure
    // reported above.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  });
}

// Text, author, shown flag and box corner of each note, row by row.
std::vector<std::u16string> NotesOf(TXlsFile& xls) {
  // Looks at rows 1 to 20 and columns 1 to 10 only, so a test must place its notes there. The
  // fixed scan order lets two workbooks be compared as plain lists. A shown note by Ann in C3 with
  // its box from D2 reads "3,3 Check the total by Ann shown at 2,4".
  std::vector<std::u16string> notes;
  for (std::int32_t row = 1; row <= 20; ++row)
    for (std::int32_t col = 1; col <= 10; ++col) {
      const TNoteRecord* note = NoteAt(xls, row, col);
      if (note == nullptr) continue;
      const TCommentPropertiesPtr box = xls.GetCommentProperties(row, col);
      notes.push_back(rtl::IntToStr(row) + u"," + rtl::IntToStr(col) + u" " +
                      xls.GetComment(row, col).Value() + u" by " + note->Author +
                      (box != nullptr && !box->Hidden ? u" shown" : u" hidden") + u" at " +
                      rtl::IntToStr(AnchorRow1(xls, row, col)) + u"," +
                      rtl::IntToStr(box != nullptr && box->Anchor.has_value() ? box->Anchor->Col1 : -1));
    }
  return notes;
}

// Three notes cover a shown box, a hidden one whose text needs XML escaping, and the standard box.
// The model's own listing before the save is the yardstick for each later read.
TEST(XlsFileComments, NotesOfAStrictPackageAreReadWithTheirBoxes) {
  TXlsFile xls(true);
  xls.NewFile(1);
  TCommentProperties shown = BoxAt(2, 4, 6, 7);
  shown.Hidden = false;
  xls.SetComment(3, 3, TRichString(u"Check the total"), u"Ann", &shown);
  const TCommentProperties hidden = BoxAt(9, 5, 12, 8);
  xls.SetComment(7, 2, TRichString(u"Second & <last>"), u"Bob", &hidden);
  xls.SetComment(10, 6, TRichString(u"Standard"), u"Ann", nullptr);
  const std::vector<std::u16string> written = NotesOf(xls);
  ASSERT_EQ(written.size(), 3u);
  xls.StrictOpenXml = true;
  const apitest::Bytes strict = apitest::SaveToBytes(xls, TFileFormats::Xlsx);
  // The strict namespace in the workbook part shows that the option took effect; without this
  // check the test could pass on an ordinary package.
  ASSERT_NE(apitest::PartText(strict, u"xl/workbook.xml").find("purl.oclc.org"), std::string::npos);
  const std::string comments = apitest::PartText(strict, u"xl/comments1.xml");
  ASSERT_NE(comments.find("shapeId=\""), std::string::npos) << comments;

  TXlsFile read(true);
  auto in = apitest::MemoryStream(strict);
  read.Open(*in);
  EXPECT_EQ(NotesOf(read), written);
  // The boxes became notes' boxes, not shapes of their own.
  EXPECT_EQ(read.Get_ObjectCount(), 3);
  // What was read from the strict package is saved once more in both formats, so boxes that were
  // read but could not be written again would show up here.
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile again(true);
    auto copy = apitest::MemoryStream(apitest::SaveToBytes(read, format));
    again.Open(*copy);
    EXPECT_EQ(NotesOf(again), written);
    EXPECT_EQ(again.Get_ObjectCount(), 3);
  }

  // A comment whose box is not in the drawing keeps its text and author in the standard box; a
  // package without the drawing gives every comment that box.
  const std::size_t first = comments.find("shapeId=\"");
  // Cuts out the whole attribute with its value. The text shapeId=" is nine characters long, so
  // the search for the closing quote starts at first + 9, behind the opening one, and the + 1
  // takes the closing quote along.
  const std::string firstId = comments.substr(first, comments.find('"', first + 9) + 1 - first);
  const apitest::Bytes lost = CommentPackageEdited(strict, u"xl/comments1.xml", firstId, "shapeId=\"9999\"");
  const std::string sheet = apitest::PartText(strict, u"xl/worksheets/sheet1.xml");
  // The trailing space keeps the search from matching a longer element name that begins with the
  // same letters.
  const std::size_t drawing = sheet.find("<drawing ");
  ASSERT_NE(drawing, std::string::npos) << sheet;
  // Removes the element from its start through the two characters of its closing "/>". Only the
  // sheet's reference goes; the drawing part stays in the package.
  const apitest::Bytes noDrawing =
      CommentPackageEdited(strict, u"xl/worksheets/sheet1.xml",
                           sheet.substr(drawing, sheet.find("/>", drawing) + 2 - drawing), "");
  for (const apitest::Bytes* package : {&lost, &noDrawing}) {
    SCOPED_TRACE(package == &lost ? "box lost" : "no drawing");
    TXlsFile boxless(true);
    auto boxlessIn = apitest::MemoryStream(*package);
    boxless.Open(*boxlessIn);
    const std::vector<std::u16string> notes = NotesOf(boxless);
    // Guards the indexing of both lists below. Each line is cut at " shown" or " hidden"; the word
    // that is absent gives npos, which makes substr keep everything, so "3,3 Check the total by
    // Ann shown at 2,4" is compared as "3,3 Check the total by Ann".
    ASSERT_EQ(notes.size(), 3u);
    // Up to the box: cell, text and author.
    for (std::size_t i = 0; i < notes.size(); ++i)
      EXPECT_EQ(notes[i].substr(0, notes[i].find(u" shown")).substr(0, notes[i].find(u" hidden")),
                written[i].substr(0, written[i].find(u" shown")).substr(0, written[i].find(u" hidden")));
  }
}

// A box with its own look: orange fill, blue line, text centred both ways.
TCommentProperties LookedBox() {
  TCommentProperties properties = BoxAt(2, 4, 6, 7);
  properties.ShapeFill = TSolidFill_Create(TDrawingColor::FromRgb(0xFF, 0x99, 0x00));
  properties.ShapeBorder = TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromRgb(0x00, 0x00, 0xFF)));
  properties.TextProperties = std::make_unique<TObjectTextProperties>(true, 2, 1, 0);
  return properties;
}

// The note in C3 set anew with LookedBox, through the cell or its place in the row.
TXlsFile& NoteWithALook(TXlsFile& xls, bool byPlaceInRow) {
  xls.NewFile(1);
  // SetCommentRow names a note by its place, so one must exist before it can be set. On both paths
  // the look must then replace the standard box made here.
  xls.SetComment(3, 3, TRichString(u"old"), u"Ann", nullptr);
  const TCommentProperties look = LookedBox();
  if (byPlaceInRow)
    xls.SetCommentRow(3, 1, TRichString(u"Look"), &look, false);
  else
    xls.SetComment(3, 3, TRichString(u"Look"), u"Ann", &look);
  return xls;
}

// Both ways of setting a note must carry fill, line, text alignment and anchor into the drawing,
// and leave one object.
TEST(XlsFileComments, TheBoxIsBuiltFromAllOfTheProperties) {
  for (const bool byPlaceInRow : {false, true}) {
    SCOPED_TRACE(byPlaceInRow ? "SetCommentRow" : "SetComment");
    TXlsFile xls(true);
    NoteWithALook(xls, byPlaceInRow);
    ASSERT_EQ(xls.Get_ObjectCount(), 1);
    const std::shared_ptr<IShapeProperties> box = xls.GetObjectProperties(1, u"", true);
    ASSERT_NE(box, nullptr);
    // Colours as the binary format stores them, blue in the high byte.
    EXPECT_EQ(box->ShapeOptions()->AsLong(385, -1), 0x0099FF);
    // Blue, 0000FF as RGB, reads 0xFF0000 in this byte order, as the orange FF9900 reads 0x0099FF.
    // An absent property would give -1 and fail.
    EXPECT_EQ(box->ShapeOptions()->AsLong(448, -1), 0xFF0000);
    // The default already has bit 0x8 set, so an absent property passes and only a line that is
    // switched off fails.
    EXPECT_EQ(box->ShapeOptions()->AsLong(511, 0x00080008) & 0x8, 0x8);
    const TNoteRecord* note = NoteAt(xls, 3, 3);
    ASSERT_NE(note, nullptr);
    // The note and its box are joined by the object id, so the shape is looked up through the note
    // and not by its position in the drawing.
    TEscherSpContainerRecord* shape =
        xls.Workbook().Sheets().Get_Item(0)->NoteShapes()->BoxShape(note->ObjId);
    ASSERT_NE(shape, nullptr);
    const auto* text = shape->FindRec<TEscherClientTextBoxRecord>();
    ASSERT_NE(text, nullptr);
    // Centred is 2 for both alignments in this record, although LookedBox passes 2 and 1; the two
    // sets of numbers must not be compared directly.
    EXPECT_EQ(text->Get_HAlign(), 2);
    EXPECT_EQ(text->Get_VAlign(), 2);
    EXPECT_EQ(xls.GetComment(3, 3).Value(), u"Look");
    EXPECT_EQ(AnchorRow1(xls, 3, 3), 2);
  }
}

// LibreOffice's view of the box: "fill line" colours as hex RGB.
constexpr char kCommentLookReader[] = R"PY(
desktop = office_desktop()
if desktop is not None:
    hidden = prop('Hidden', True)
    lines = []
    for name in ('note.xlsx', 'note.xls'):
        doc = desktop.loadComponentFromURL(url(name), '_blank', 0, (hidden,))
        try:
            shape = doc.Sheets.getByIndex(0).Annotations.getByIndex(0).AnnotationShape
            lines.append('%s %06X %06X' % (name, shape.FillColor & 0xFFFFFF, shape.LineColor & 0xFFFFFF))
        finally:
            doc.close(True)
    open('looks.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

// The name must match the one the test passes to ReaderBatch, and the two file names must match
// those the script loads from the folder.
const apitest::TReaderBatchProducer kCommentLookProducer("comment look", kCommentLookReader,
                                                         [](const std::filesystem::path& dir) {
                                                           TXlsFile xls(true);
                                                           NoteWithALook(xls, true);
                                                           xls.Save(apitest::U16(dir / "note.xlsx"));
                                                           xls.Save(apitest::U16(dir / "note.xls"));
                                                         });

TEST(XlsFileComments, LibreOfficeShowsTheBoxInTheColoursOfItsProperties) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("comment look");
  if (!batch.Ran) GTEST_SKIP() << "python3 not present";
  ASSERT_EQ(batch.ProduceError, "");
  // An error left by the reader counts as a failure, and is checked before the missing result file
  // below can be taken for a missing LibreOffice. The script writes looks.txt only when it got a
  // desktop.
  EXPECT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (!std::filesystem::exists(batch.Dir / "looks.txt")) GTEST_SKIP() << "LibreOffice not present";
  std::ifstream in(batch.Dir / "looks.txt");
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const std::string looks((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(looks, "note.xlsx FF9900 0000FF\nnote.xls FF9900 0000FF\n");
}

// Shapes of a notes drawing that are neither a note's box nor a control are left out of the model; the
// open says so, and the note beside them is read all the same.
TEST(XlsFileComments, LegacyShapesThatAreNoNoteOrControlAreReportedWhenLeftOut) {
  const std::string hidden = "style=\"position:absolute;width:100pt;height:50pt;visibility:hidden\"";
  // Shape is markup added to the saved notes drawing; an empty one leaves it as saved. Row and
  // Column in that markup count from 0, so 4 and 5 name F5, while the only comment is in B2.
  const struct {
    const char* Name;
    std::string Shape;
    bool Reported;
  } cases[] = {
      {"only the note's box", "", false},
      {"a note box whose cell has no comment",
       "<v:shape id=\"_x0000_s1099\" type=\"#_x0000_t202\" " + hidden +
           "><v:textbox/><x:ClientData ObjectType=\"Note\"><x:Anchor>5, 15, 2, 10, 7, 15, 6, 4</x:Anchor>"
           "<x:Row>4</x:Row><x:Column>5</x:Column></x:ClientData></v:shape>",
       true},
      {"an empty text box",
       "<v:shape id=\"_x0000_s1100\" type=\"#_x0000_t202\" " + hidden +
           "><v:textbox/><x:ClientData ObjectType=\"Text\"><x:Anchor>6, 15, 2, 10, 8, 15, 6, 4</x:Anchor>"
           "</x:ClientData></v:shape>",
       true},
  };
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetComment(2, 2, TRichString(u"hello"), u"Ann", nullptr);
  const apitest::Bytes saved = apitest::SaveToBytes(xls, TFileFormats::Xlsx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const apitest::Bytes package =
        apitest::PackageWithPartsChanged(saved, [&](const std::u16string& name, std::string& text) {
          // Goes in before the last closing tag, which puts the new shape inside the root element
          // after the shapes already there.
          if (name.ends_with(u".vml")) text.insert(text.rfind("</xml>"), c.Shape);
        });
    // Must exist before Open, since the reports are made while the package is read. A new one per
    // case keeps the cases apart.
    tabulon::testing::TDroppedContentReports reports;
    TXlsFile again(true);
    auto in = apitest::MemoryStream(package);
    again.Open(*in);
    EXPECT_EQ(again.GetComment(2, 2).Value(), u"hello");
    std::vector<std::string> kinds;
    // Keeps what follows the first slash. Without a slash, npos + 1 wraps to 0 and the whole text
    // is kept.
    for (const std::string& seen : reports.Seen) kinds.push_back(seen.substr(seen.find('/') + 1));
    // Whole lists are compared, so a second report or one of another kind fails as well.
    EXPECT_EQ(kinds,
              c.Reported ? std::vector<std::string>{"legacy drawing shapes"} : std::vector<std::string>{});
  }
}

}  // namespace
