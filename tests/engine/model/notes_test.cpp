// Notes of a sheet: the NOTE record as written and read, the authors, and what range edits and
// copies do to notes and to their boxes in the drawing (a fake here).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/notes.h"
#include "tests/engine/model/sheet_fixture.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::ParseRecords;
using modeltest::TSheetWorld;
using modeltest::XlsErrorOf;

namespace notestest {

// A drawing that holds note boxes by object id.
class TFakeNoteShapes : public INoteShapes {
 public:
  struct Box {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::u16string Text;
    bool Hidden = true;
    TNoteBoxCoords Coords;
  };
  // Keyed by the object id that a note keeps in ObjId. The accessors that use at() throw for an id
  // without a box, so a test notices when the notes touch a box that is gone.
  std::map<std::int32_t, Box> boxes;
  std::int32_t nextId = 1;
  std::vector<std::int32_t> restored;

  std::int32_t AddNoteBox(std::int32_t row, std::int32_t col, const TNoteBoxLayout& layout,
                          const TRichString& text) override {
    const std::int32_t id = nextId++;
    // The coordinates are made up from the cell, first the column and then the row, so a test can
    // tell which cell a box was made for: a box at row 3 has Top 3.
    boxes[id] = {row, col, text.Value(), !layout.Visible, {double(col), double(row), 10, 20}};
    return id;
  }
  bool HasBox(std::int32_t objId) const override { return boxes.count(objId) > 0; }
  void RemoveBox(std::int32_t objId) override { boxes.erase(objId); }
  std::int32_t CopyBox(const INoteShapes& source, std::int32_t objId, std::int32_t row,
                       std::int32_t col) override {
    // The cast holds only while source is another of these fakes. The box is copied by value with
    // its text and coordinates, then takes the new cell and an id from this drawing's own counter,
    // so the source box is unchanged.
    Box box = static_cast<const TFakeNoteShapes&>(source).boxes.at(objId);
    box.Row = row;
    box.Col = col;
    const std::int32_t id = nextId++;
    boxes[id] = box;
    return id;
  }
  TRichString GetText(std::int32_t objId) const override { return TRichString(boxes.at(objId).Text); }
  void SetText(std::int32_t objId, const TRichString& text) override { boxes.at(objId).Text = text.Value(); }
  bool IsHidden(std::int32_t objId) const override { return boxes.at(objId).Hidden; }
  bool GetAnchor(std::int32_t, TClientAnchor&) const override { return false; }
  bool SaveCommentCoords(std::int32_t objId, std::int32_t, std::int32_t,
                         TNoteBoxCoords& coords) const override {
    coords = boxes.at(objId).Coords;
    return true;
  }
  void RestoreCommentCoords(std::int32_t objId, std::int32_t, std::int32_t,
                            const TNoteBoxCoords& coords) override {
    boxes.at(objId).Coords = coords;
    restored.push_back(objId);
  }
};

Bytes SaveNotes(const TNoteList& notes) {
  TSaveData sd = TSheetWorld::SaveData();
  return Capture([&](IDataStream& st) { notes.SaveToStream(st, sd); });
}

// Builds a whole BIFF8 NOTE record: a 4-byte header, 11 fixed body bytes (row, column, options,
// object id, author length and a 0 byte for 8-bit characters), the author and the pad byte.
// Numbers are little-endian. Bob gives a body of 11 + 3 + 1 = 15 bytes.
Bytes NoteRecordBytes(std::uint16_t row, std::uint16_t col, std::uint16_t options, std::uint16_t objId,
                      const std::string& author, std::uint8_t pad) {
  Bytes body = {std::uint8_t(row),
                std::uint8_t(row >> 8),
                std::uint8_t(col),
                std::uint8_t(col >> 8),
                std::uint8_t(options),
                std::uint8_t(options >> 8),
                std::uint8_t(objId),
                std::uint8_t(objId >> 8),
                std::uint8_t(author.size()),
                std::uint8_t(author.size() >> 8),
                0};
  body.insert(body.end(), author.begin(), author.end());
  body.push_back(pad);
  Bytes record = {0x1C, 0x00, std::uint8_t(body.size()), std::uint8_t(body.size() >> 8)};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

// Whole rows, 0-based and inclusive; Max_Columns() is the last column's index, not a count.
TXlsCellRange Rows(int top, int bottom) {
  return TXlsCellRange::Create(top, 0, bottom, TTbnConsts::Max_Columns());
}

// A worksheet whose notes reach a fake drawing.
struct TNotedSheet {
  TSheetWorld world;
  std::unique_ptr<TWorkSheet> sheet = world.NewSheet();
  TFakeNoteShapes shapes;
  TSheetInfo info{0, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  // The notes go on using this pointer in later calls, so the struct has to stay where it was
  // built.
  TNotedSheet() { sheet->Notes.Set_Shapes(&shapes); }
  // The returned reference names the record in the list, so take its ObjId before an edit that
  // replaces or drops the note.
  TNoteRecord& Add(int row, int col, const std::u16string& text, const std::u16string& author = u"Ann") {
    return sheet->Notes.AddNewComment(row, col, TNoteBoxLayout(), author, TRichString(text));
  }
  // The text comes from the box by way of the note's object id, so this throws if a note has lost
  // its box. The value (none) keeps a missing note apart from an empty text.
  std::u16string TextAt(int row, int col) const {
    const TNoteRecord* note = sheet->Notes.FindNote(row, col);
    return note == nullptr ? u"(none)" : sheet->Notes.GetText(*note).Value();
  }
};

}  // namespace notestest

using namespace notestest;

// The cell in the bytes is the one given to AddRecord, row 2 and column 1, while the note supplies
// options 0 and object id 1. An empty author is written as the single character 0x61, which gives
// a body of 11 + 1 + 1 = 13 bytes (0x0D). Two 16-bit characters give 11 + 4 + 1 = 16 (0x10).
TEST(NoteRecord, IsWrittenWithItsAuthorCutOrDefaulted) {
  const std::u16string sixty(60, u'x');
  const struct {
    const char* name;
    std::u16string author;
    bool wide;
    Bytes expected;
  } cases[] = {
      {"no author", u"", false, {0x1C, 0, 0x0D, 0, 2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0x61, 0}},
      {"60 characters keep 54", sixty, false, NoteRecordBytes(2, 1, 0, 1, std::string(54, 'x'), 0)},
      {"read with 16-bit characters", u"Al", true, {0x1C, 0, 0x10, 0, 2, 0,   1, 0,   0, 0,
                                                    1,    0, 2,    0, 1, 'A', 0, 'l', 0, 0}},
      {"a character past 0xFF",
       u"\u0416",
       false,
       {0x1C, 0, 0x0E, 0, 2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0x16, 0x04, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNoteList notes;
    auto note = std::make_unique<TNoteRecord>(0, 1, c.author);
    // An author marked as 16-bit keeps that width even if 8 bits would do; with the mark off, a
    // character past 0xFF still forces the wide form.
    note->Author16Bit = c.wide;
    notes.AddRecord(2, 1, std::move(note));
    const Bytes bytes = SaveNotes(notes);
    EXPECT_EQ(bytes, c.expected);
    // The announced size covers the 4-byte record header as well, and must agree with what is
    // written.
    EXPECT_EQ(notes.TotalSizeAll(), static_cast<std::int64_t>(bytes.size()));
  }
}

TEST(NoteRecord, ReadRecordsAreWrittenBackAsReadButThePadByte) {
  // Real files leave 0x00, 0x0D or 0xD0 after the author.
  for (const std::uint8_t pad : {std::uint8_t{0}, std::uint8_t{0x0D}, std::uint8_t{0xD0}}) {
    const Bytes read = NoteRecordBytes(7, 3, 2, 5, "Bob", pad);
    const Bytes other = NoteRecordBytes(1, 9, 0, 4, "Carla", pad);
    Bytes stream = other;
    stream.insert(stream.end(), read.begin(), read.end());
    TNoteList notes;
    for (auto& [id, body] : ParseRecords(stream)) {
      TxBaseRecord record(id, body);
      notes.AddRecord(record.GetWord(0), record.GetWord(2), TNoteRecord::CreateFromBiff8(record));
    }
    const TNoteRecord* note = notes.FindNote(7, 3);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->Get_Shown());
    EXPECT_EQ(note->ObjId, 5);
    EXPECT_EQ(note->Author, u"Bob");
    Bytes expected = NoteRecordBytes(1, 9, 0, 4, "Carla", 0);
    const Bytes second = NoteRecordBytes(7, 3, 2, 5, "Bob", 0);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(SaveNotes(notes), expected);
  }
  // An author the record cannot hold is a damaged record.
  TxBaseRecord cut(0x001C, {0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 'a'});
  // The length field says 9 characters, but only one byte of text follows.
  EXPECT_EQ(XlsErrorOf([&] { TNoteRecord::CreateFromBiff8(cut); }), 14);
}

TEST(NoteRecord, ABiff5NoteIsNeverWritten) {
  TBiff5NoteRecord note(0, 0, 1);
  TSaveData sd;
  try {
    Capture([&](IDataStream& st) { note.SaveToStream(st, sd, 0); });
    // Reached only when the write does not throw; without this line such a write would pass the
    // test.
    ADD_FAILURE() << "written";
  } catch (const ETabulonException& e) {
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
  }
}

// The notes are added out of order, but the author list goes by rows and by columns within a row:
// Ann (0,1), Bob (0,5), Bob again (2,2), Cid (4,0). Ids are the 0-based places in that list, and
// an unknown author gives -1.
TEST(NoteAuthors, AreListedOnceInTheOrderFirstSeenRowByRow) {
  TNoteList notes;
  notes.AddRecord(4, 0, std::make_unique<TNoteRecord>(0, 1, u"Cid"));
  notes.AddRecord(0, 5, std::make_unique<TNoteRecord>(0, 2, u"Bob"));
  notes.AddRecord(0, 1, std::make_unique<TNoteRecord>(0, 3, u"Ann"));
  notes.AddRecord(2, 2, std::make_unique<TNoteRecord>(0, 4, u"Bob"));
  const auto authors = notes.GetAuthors();
  EXPECT_EQ(authors->AuthorsById(), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cid"}));
  EXPECT_EQ(authors->GetId(u"Cid"), 2);
  EXPECT_EQ(authors->GetId(u"Dee"), -1);
}

TEST(NoteList, NewNotesGetABoxAndShowThroughTheirFlag) {
  TNotedSheet s;
  TNoteRecord& hidden = s.Add(2, 1, u"hello");
  EXPECT_EQ(hidden.Options, 0);
  EXPECT_EQ(s.TextAt(2, 1), u"hello");
  TNoteBoxLayout shown;
  shown.Visible = true;
  TNoteRecord& visible = s.sheet->Notes.AddNewComment(3, 1, shown, u"Ann", TRichString(u"up"));
  EXPECT_EQ(visible.Options, kNoteShown);
  ASSERT_NE(visible.CommentCoords, nullptr);
  EXPECT_EQ(visible.CommentCoords->Top, 3);
  // A second note in a cell replaces the first and its box.
  const std::int32_t first = hidden.ObjId;
  s.Add(2, 1, u"again");
  EXPECT_FALSE(s.shapes.HasBox(first));
  EXPECT_EQ(s.TextAt(2, 1), u"again");
  EXPECT_EQ(s.shapes.boxes.size(), 2u);
  // A column off the grid.
  EXPECT_EQ(XlsErrorOf([&] { s.Add(0, TTbnConsts::Max_Columns() + 1, u"x"); }), 31);
}

TEST(NoteList, WithoutADrawingNothingThatNeedsABoxIsDone) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Notes.Set_Shapes(nullptr);
  EXPECT_THROW(sheet->Notes.AddNewComment(0, 0, TNoteBoxLayout(), u"a", TRichString(u"t")),
               ETabulonException);
  // A note read from a file stays and is written, but range edits and copies refuse before any
  // change.
  sheet->Cells->SetValue(0, 0, 1.0, -1);
  sheet->Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_THROW(sheet->DeleteRange(Rows(0, 0), 1, 0, &info), ETabulonException);
  EXPECT_THROW(sheet->ClearRange(Rows(0, 0)), ETabulonException);
  EXPECT_THROW(sheet->DoCopyTo(nullptr), ETabulonException);
  // The surviving value shows that the refusal comes before the cells are touched; a check made
  // after they had gone would leave the sheet half edited.
  EXPECT_FALSE(sheet->Cells->GetCell(0, 0).Get_IsEmpty());
  EXPECT_EQ(sheet->Notes.NoteCount(), 1);
}

TEST(NoteList, RangeEditsMoveCopyAndDropNotesWithTheirBoxes) {
  TNotedSheet s;
  s.Add(1, 1, u"B2");
  s.Add(3, 2, u"C4");
  s.Add(5, 0, u"A6");
  // Kept now because the note cannot be asked for its id once its row is deleted.
  const std::int32_t b2 = s.sheet->Notes.FindNote(1, 1)->ObjId;

  // Deleting row 2 removes its note and box; the notes below move up.
  s.sheet->DeleteRange(Rows(1, 1), 1, 0, &s.info);
  EXPECT_EQ(s.sheet->Notes.NoteCount(), 2);
  EXPECT_FALSE(s.shapes.HasBox(b2));
  // In 0-based rows, C4 goes from 3 to 2 and A6 from 5 to 4.
  EXPECT_EQ(s.TextAt(2, 2), u"C4");
  EXPECT_EQ(s.TextAt(4, 0), u"A6");

  // A copied row gives the copy its own box and object id.
  const std::int32_t c4 = s.sheet->Notes.FindNote(2, 2)->ObjId;
  // Row 2 is copied in at row 0 and pushes the rest down, so the original C4 lands on row 3 and A6
  // on row 5. The original keeps its id; sharing it would tie two notes to one box.
  s.sheet->InsertAndCopyRange(Rows(2, 2), 0, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown, &s.info);
  const TNoteRecord* copy = s.sheet->Notes.FindNote(0, 2);
  const TNoteRecord* original = s.sheet->Notes.FindNote(3, 2);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->ObjId, c4);
  EXPECT_NE(copy->ObjId, c4);
  EXPECT_EQ(copy->Author, u"Ann");
  EXPECT_EQ(s.shapes.boxes.at(copy->ObjId).Row, 0);
  EXPECT_EQ(s.TextAt(0, 2), u"C4");

  // Clearing a range and deleting cells drop only the notes inside.
  s.sheet->ClearRange(TXlsCellRange::Create(0, 0, 0, 5));
  EXPECT_EQ(s.TextAt(0, 2), u"(none)");
  // Cell (5,0) holds A6 since the insertion, so C4 at (3,2) is the sole note left.
  s.sheet->DeleteRange(TXlsCellRange::Create(5, 0, 5, 0), 1, 0, &s.info);
  EXPECT_EQ(s.sheet->Notes.NoteCount(), 1);
  EXPECT_EQ(s.shapes.boxes.size(), 1u);
  EXPECT_EQ(s.TextAt(3, 2), u"C4");

  // A move over a note drops the note it lands on.
  s.Add(7, 2, u"C8");
  // The box of C8 has to go with its note, or the drawing would hold two boxes for one note.
  s.sheet->MoveRange(TXlsCellRange::Create(3, 2, 3, 2), 7, 2, &s.info, true);
  EXPECT_EQ(s.TextAt(7, 2), u"C4");
  EXPECT_EQ(s.sheet->Notes.NoteCount(), 1);
  EXPECT_EQ(s.shapes.boxes.size(), 1u);
}

TEST(NoteList, ABoxTheDrawingAlreadyRemovedDoesNotFailTheEdit) {
  // The drawing's share of a row deletion may take the box before the notes' share runs.
  TNotedSheet s;
  const std::int32_t id = s.Add(0, 0, u"gone").ObjId;
  s.shapes.boxes.erase(id);
  // The note still names an id the drawing no longer has, so the edit must not ask for that box's
  // text or position: at() would throw.
  EXPECT_NO_THROW(s.sheet->DeleteRange(Rows(0, 0), 1, 0, &s.info));
  EXPECT_EQ(s.sheet->Notes.NoteCount(), 0);
}

TEST(NoteList, ASheetCopyGivesEveryNoteItsOwnBox) {
  TNotedSheet s;
  s.Add(0, 0, u"one", u"Ann");
  s.Add(4, 3, u"two", u"Bob");
  s.sheet->Notes.AddFutureStorage(u"<x/>");
  TFakeNoteShapes targetShapes;
  // Ids from 100 cannot be confused with the source's 1 and 2. The copy goes in row order, so the
  // note at (0,0) gets 100 and the one at (4,3) gets 101.
  targetShapes.nextId = 100;
  // The copy's drawing is there before its parts are filled.
  struct TCopyInfo {
    TSheetInfo info{0, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  } ci;
  auto target = s.world.NewSheet();
  target->Notes.Set_Shapes(&targetShapes);
  target->Notes.RangePart().CopyFrom(s.sheet->Notes.RangePart(), &ci.info);
  ASSERT_NE(target->Notes.FindNote(4, 3), nullptr);
  EXPECT_EQ(target->Notes.FindNote(4, 3)->ObjId, 101);
  EXPECT_EQ(target->Notes.GetText(*target->Notes.FindNote(4, 3)).Value(), u"two");
  EXPECT_EQ(target->Notes.FindNote(4, 3)->Author, u"Bob");
  EXPECT_EQ(s.shapes.boxes.size(), 2u);
  ASSERT_NE(target->Notes.FutureStorage, nullptr);
  EXPECT_EQ(target->Notes.FutureStorage->Get_Count(), 1);
}

TEST(NoteList, LoadedNotesSaveTheirBoxPositionsAndRestoreThemBeforeASave) {
  TSheetWorld world;
  TFakeNoteShapes shapes;
  // Id 7 is also the object id in the NOTE record below; that number is the link between note and
  // box.
  shapes.boxes[7] = {3, 1, u"t", true, {1, 2, 3, 4}};
  Bytes substream = {0x09, 0x08, 16, 0};
  substream.resize(20, 0);
  // The BOF body starts here, after the 4-byte header: version 0x0600, low byte first, then the
  // substream type.
  substream[4] = 0x00;
  substream[5] = 0x06;
  substream[6] = 0x10;  // a worksheet BOF
  const Bytes note = NoteRecordBytes(3, 1, 0, 7, "Ann", 0);
  substream.insert(substream.end(), note.begin(), note.end());
  const Bytes eof = {0x0A, 0, 0, 0};
  substream.insert(substream.end(), eof.begin(), eof.end());
  // The drawing is installed as the sheet is made: the test loader links after the load.
  auto sheet = modeltest::LoadSheet(world, substream);
  sheet->Notes.Set_Shapes(&shapes);
  // Needs the drawing set first: it finds the note's box by object id and saves the box position
  // in CommentCoords.
  sheet->Notes.FixDwgIds();
  TNoteRecord* loaded = sheet->Notes.FindNote(3, 1);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->CommentCoords, nullptr);
  EXPECT_EQ(*loaded->CommentCoords, (TNoteBoxCoords{1, 2, 3, 4}));
  shapes.boxes[7].Coords = {9, 9, 9, 9};  // rows changed size
  sheet->FixNotes();
  EXPECT_EQ(shapes.boxes[7].Coords, (TNoteBoxCoords{1, 2, 3, 4}));
}
