// The sheet drawing as its notes see it: note boxes are comment shapes that follow their notes
// through range edits and sheet copies, and the drawing's controls are what the legacy writers get.
#include "engine/drawing/drawing_notes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/notes.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"

using namespace tabulon;

namespace {

// A workbook with one sheet, enough to run note edits through the real model. Globals comes first
// because the sheet is built with its address and has to be destroyed before it.
struct TNotesBook {
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};

  // The source is this book's sheet; without an argument it is the destination too, as an edit
  // inside one sheet needs.
  TSheetInfo Info(TSheet* dest = nullptr) {
    return TSheetInfo(0, 0, 0, &Globals, &Globals, &Sheet, dest != nullptr ? dest : &Sheet, false);
  }
  TDrawingNoteShapes& Shapes() { return *Sheet.NoteShapes(); }
  // Row and column are 0-based. The layout sets only the visibility, so the box gets the standard
  // place and look. The returned reference is to the record held by the sheet's notes.
  TNoteRecord& Add(std::int32_t row, std::int32_t col, const std::u16string& text, bool visible = false) {
    TNoteBoxLayout layout;
    layout.Visible = visible;
    return Sheet.Notes.AddNewComment(row, col, layout, u"Ann", TRichString(text));
  }
};

// The comment shapes of a drawing, top level.
std::vector<TEscherSpContainerRecord*> CommentShapes(const TSheet& sheet) {
  std::vector<TEscherSpContainerRecord*> shapes;
  TEscherContainerRecord* patriarch = sheet.ObjectDrawing->Patriarch();
  for (std::int32_t i = 0; patriarch != nullptr && i < patriarch->ContainedRecords.Count(); ++i) {
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(patriarch->ContainedRecords[i]);
    // Not every shape has object data, so the null test must come before the type is asked for.
    if (shape != nullptr && shape->ObjData() != nullptr && shape->ObjData()->ObjectType() == kObjTypeComment)
      shapes.push_back(shape);
  }
  return shapes;
}

// The note list and the sheet must share one shapes object; otherwise notes would be edited in one
// place and their boxes looked up in another.
TEST(DrawingNoteShapes, SheetsInstallTheDrawingForTheirNotes) {
  TNotesBook b;
  ASSERT_NE(b.Sheet.NoteShapes(), nullptr);
  EXPECT_EQ(b.Sheet.Notes.Get_Shapes(), b.Sheet.NoteShapes());
  EXPECT_TRUE(b.Sheet.Notes.CanEdit());
}

TEST(DrawingNoteShapes, ANewNoteIsAHiddenCommentShapeWithItsTextBesideItsCell) {
  TNotesBook b;
  const TNoteRecord& note = b.Add(2, 1, u"hello");
  // Object ids start at 1 in a fresh drawing, and several tests here rely on that when they use
  // the literal 1 for the first note.
  EXPECT_EQ(note.ObjId, 1);
  // No option bits means hidden; a shown note carries kNoteShown.
  EXPECT_EQ(note.Options, 0);
  ASSERT_NE(note.CommentCoords, nullptr);
  ASSERT_EQ(CommentShapes(b.Sheet).size(), 1u);
  EXPECT_EQ(b.Sheet.ObjectDrawing->FindObjId(1)->ObjectType(), kObjTypeComment);
  EXPECT_EQ(b.Sheet.Notes.GetText(note).Value(), u"hello");
  EXPECT_TRUE(b.Shapes().IsHidden(1));

  const std::optional<TLegacyObject> box = b.Shapes().NoteBox(1);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->ObjectType, TLegacyObjectType::Note);
  EXPECT_FALSE(box->Visible);
  EXPECT_TRUE(box->HasTextBox);
  EXPECT_EQ(box->Text.Value(), u"hello");
  EXPECT_TRUE(box->FillColor.IsSystem);
  EXPECT_EQ(box->FillColor.SystemIndex, 80);
  // The standard box starts a row above the note's cell, right of it, and neither moves nor sizes.
  ASSERT_TRUE(box->HasAnchor);
  // The note is at row 2, column 1, so its box starts at row 2 - 1 = 1 and column 1 + 1 = 2.
  EXPECT_EQ(box->Anchor.Row1, 1);
  EXPECT_EQ(box->Anchor.Col1, 2);
  EXPECT_GT(box->Anchor.Col2, box->Anchor.Col1);
  EXPECT_EQ(box->Anchor.AnchorType, TTbnAnchorType::NoMoveNoSize);

  // Casting const away is allowed here because Add returned a mutable reference and only the local
  // name is const.
  b.Sheet.Notes.SetText(const_cast<TNoteRecord&>(note), TRichString(u"bye"));
  EXPECT_EQ(b.Sheet.Notes.GetText(note).Value(), u"bye");
  // Notes are no legacy objects of their own.
  EXPECT_TRUE(b.Shapes().Objects().empty());
}

// Covers the other path from the one above: a layout with its own anchor and look replaces the
// standard box.
TEST(DrawingNoteShapes, ALayoutGivesTheShownBoxItsAnchorAndLook) {
  TNotesBook b;
  TLegacyObject look;
  look.FillColor = TLegacyColor{true, false, u"", 0, 0x00FF00};
  look.TextHAlign = 2;
  TNoteBoxLayout layout;
  layout.Visible = true;
  layout.HasAnchor = true;
  // After the type come row, offset, column, offset for the top left corner and then the same for
  // the bottom right. This box runs from row 4, column 5 to row 8, column 7; as the four numbers
  // differ, a swapped pair would show in the checks.
  layout.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 4, 0, 5, 0, 8, 0, 7, 0);
  // The layout holds just a pointer, so look has to outlive the call that adds the note.
  layout.Look = &look;
  const TNoteRecord& note = b.Sheet.Notes.AddNewComment(3, 4, layout, u"Bob", TRichString(u"x"));
  EXPECT_EQ(note.Options, kNoteShown);
  const std::optional<TLegacyObject> box = b.Shapes().NoteBox(note.ObjId);
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->Visible);
  EXPECT_FALSE(b.Shapes().IsHidden(note.ObjId));
  EXPECT_EQ(box->Anchor.Row1, 4);
  EXPECT_EQ(box->Anchor.Col2, 7);
  EXPECT_FALSE(box->FillColor.IsSystem);
  EXPECT_EQ(box->FillColor.Rgb, 0x00FF00u);
  EXPECT_EQ(box->TextHAlign, 2);
}

TEST(DrawingNoteShapes, DeletingANotesRowRemovesNoteAndBox) {
  TNotesBook b;
  b.Add(2, 1, u"goes");
  const TNoteRecord& stays = b.Add(6, 1, u"stays");
  // The id is copied before the deletion, so that the later comparison does not read through a
  // reference to a record the edit has worked on.
  const std::int32_t staysId = stays.ObjId;
  TSheetInfo info = b.Info();
  b.Sheet.DeleteRange(TXlsCellRange::Create(2, 0, 2, TTbnConsts::Max_Columns()), 1, 0, &info);
  EXPECT_EQ(b.Sheet.Notes.NoteCount(), 1);
  ASSERT_EQ(CommentShapes(b.Sheet).size(), 1u);
  // The deleted note was the first one added and therefore had id 1. Its box has to go with it, or
  // the drawing would keep a comment shape that no note refers to.
  EXPECT_FALSE(b.Shapes().HasBox(1));
  // Row 2 is gone, so the note from row 6 is now found at row 5, with the same id and text.
  ASSERT_NE(b.Sheet.Notes.FindNote(5, 1), nullptr);
  EXPECT_EQ(b.Sheet.Notes.FindNote(5, 1)->ObjId, staysId);
  EXPECT_EQ(b.Sheet.Notes.GetText(*b.Sheet.Notes.FindNote(5, 1)).Value(), u"stays");
}

TEST(DrawingNoteShapes, ACopiedRangeGivesItsNoteABoxOfItsOwnBesideTheCopy) {
  TNotesBook b;
  b.Add(2, 1, u"copied");
  // Taken before the edit, as the reference for both the copy's shift and the original's staying
  // put.
  TClientAnchor before;
  ASSERT_TRUE(b.Shapes().GetAnchor(1, before));
  TSheetInfo info = b.Info();
  // Row 3 copied once into row 6 (0-based 5), shifting rows down.
  b.Sheet.InsertAndCopyRange(TXlsCellRange::Create(2, 0, 2, TTbnConsts::Max_Columns()), 5, 0, 1, 0, 0,
                             TTbnInsertMode::ShiftRowDown, &info);
  const TNoteRecord* copy = b.Sheet.Notes.FindNote(5, 1);
  ASSERT_NE(copy, nullptr);
  // Boxes are found by object id. If the copy kept id 1, both notes would lead to the same box,
  // and editing one would change the other.
  EXPECT_NE(copy->ObjId, 1);
  EXPECT_EQ(CommentShapes(b.Sheet).size(), 2u);
  EXPECT_EQ(b.Sheet.Notes.GetText(*copy).Value(), u"copied");
  TClientAnchor copied;
  ASSERT_TRUE(b.Shapes().GetAnchor(copy->ObjId, copied));
  // The copy goes from row 2 to row 5, so its box moves by 3 rows: from row 1 to row 4. The column
  // does not change.
  EXPECT_EQ(copied.Row1 - before.Row1, 3);
  EXPECT_EQ(copied.Col1, before.Col1);
  // The original stays where it was.
  TClientAnchor original;
  ASSERT_TRUE(b.Shapes().GetAnchor(1, original));
  // The insertion is at row 5, below the source row, so nothing shifts the original box.
  EXPECT_EQ(original.Row1, before.Row1);
}

TEST(DrawingNoteShapes, ASheetCopyLeavesNoteBoxesToTheNotes) {
  TNotesBook b;
  b.Add(2, 1, u"one");
  b.Add(4, 3, u"two");
  // The destination sheet is null because Clone is what creates it.
  TSheetInfo info(-1, -1, -1, &b.Globals, &b.Globals, &b.Sheet, nullptr, false);
  std::unique_ptr<TSheet> copy = TSheet::Clone(&b.Sheet, &info);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Notes.NoteCount(), 2);
  // Two and not four: each note brings one box. If the drawing's copy took the comment shapes
  // along as well, every box would be there twice, with half of them belonging to no note.
  EXPECT_EQ(CommentShapes(*copy).size(), 2u);
  const TNoteRecord* two = copy->Notes.FindNote(4, 3);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(copy->Notes.GetText(*two).Value(), u"two");
  // The id is looked up in the copy's own drawing, which shows that the copied note refers to a
  // box there and not to one in the source sheet.
  EXPECT_TRUE(copy->NoteShapes()->HasBox(two->ObjId));
  // The source keeps its own.
  EXPECT_EQ(CommentShapes(b.Sheet).size(), 2u);
}

TEST(DrawingNoteShapes, ControlsAreTheLegacyObjects) {
  TNotesBook b;
  b.Add(0, 0, u"note");
  TDrawing& d = *b.Sheet.ObjectDrawing;
  std::unique_ptr<TEscherSpContainerRecord> c = d.CreateSPContainer(nullptr);
  // The options are built while c still owns the container, since they take it as their parent;
  // the move into AddNewObject below leaves c empty.
  auto opt = TEscherOPTRecord::CreateFromDataRadioOrCheckbox(&d.Group().GroupCache(), &d.Cache(), c.get());
  // A local copy of the highest object id, so whatever is done to counter leaves the cache's own
  // value as it was.
  std::int32_t counter = d.Cache().MaxObjId;
  auto box = TMsObj::CreateEmptyCheckbox(counter, nullptr);
  box->SetCheckboxState(1);
  d.AddNewObject(std::move(c), 201,
                 TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 0, 2, 0, 4, 0, 3, 0), &b.Sheet,
                 std::move(opt), std::move(box));
  const std::vector<TLegacyObject> objects = b.Shapes().Objects();
  // The note added at the start has a shape in the same drawing but is not listed, so the checkbox
  // is the only object.
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].ObjectType, TLegacyObjectType::CheckBox);
  EXPECT_EQ(objects[0].Checked, 1);
  EXPECT_GT(objects[0].ShapeId, 0);
  EXPECT_TRUE(objects[0].HasAnchor);
  EXPECT_EQ(objects[0].Anchor.Row1, 3);
  // The description builds the same control again.
  ASSERT_TRUE(b.Shapes().CanAddObject(objects[0]));
  // A round trip: what Objects described is fed back to AddObject, and the second control must
  // match the first in type, state and anchor cells.
  b.Shapes().AddObject(objects[0]);
  const std::vector<TLegacyObject> both = b.Shapes().Objects();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].ObjectType, TLegacyObjectType::CheckBox);
  EXPECT_EQ(both[1].Checked, 1);
  // The description carries the first control's shape id, but the new shape must get its own, as
  // shape ids identify shapes within the drawing.
  EXPECT_NE(both[1].ShapeId, both[0].ShapeId);
  EXPECT_EQ(both[1].Anchor.Row1, both[0].Anchor.Row1);
  EXPECT_EQ(both[1].Anchor.Col1, both[0].Anchor.Col1);
  EXPECT_EQ(both[1].Anchor.Row2, both[0].Anchor.Row2);
  EXPECT_EQ(both[1].Anchor.Col2, both[0].Anchor.Col2);
  // Still true with a note box present, so note boxes do not count as foreign content.
  EXPECT_TRUE(b.Shapes().HoldsOnlyLegacyObjects());
}

TEST(DrawingNoteShapes, ObjectsADrawingCannotBuildAreRefusedBeforeAnythingIsAdded) {
  TNotesBook b;
  // A button with an anchor is the acceptable base. Each case changes one property of a fresh
  // copy, so a refusal can be put down to that property alone.
  TLegacyObject control;
  control.ObjectType = TLegacyObjectType::Button;
  control.HasAnchor = true;
  control.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 2, 0, 2, 0);
  struct Case {
    const char* What;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Change)(TLegacyObject&);
  };
  const Case cases[] = {
      {"OLE object", [](TLegacyObject& o) { o.OleObject = true; }},
      {"ActiveX control", [](TLegacyObject& o) { o.ActiveXWithData = true; }},
      {"camera", [](TLegacyObject& o) { o.Camera = true; }},
      {"picture", [](TLegacyObject& o) { o.ObjectType = TLegacyObjectType::Picture; }},
      {"note", [](TLegacyObject& o) { o.ObjectType = TLegacyObjectType::Note; }},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure in the loop, which otherwise would not show which entry
    // was being tried.
    SCOPED_TRACE(c.What);
    TLegacyObject o = control;
    c.Change(o);
    EXPECT_FALSE(b.Shapes().CanAddObject(o));
    // AddObject must make the same decision as CanAddObject by itself, for callers that did not
    // ask first.
    EXPECT_THROW(b.Shapes().AddObject(o), ETabulonException);
  }
  TLegacyObject unplaced = control;
  unplaced.HasAnchor = false;
  EXPECT_FALSE(b.Shapes().CanAddObject(unplaced));
  // Checked after all the refused calls: a throw in the middle of building would have left an
  // object in the drawing.
  EXPECT_TRUE(b.Shapes().Objects().empty());
  // Confirms that the unchanged base is accepted; without this, the refusals above could come from
  // the base itself.
  EXPECT_TRUE(b.Shapes().CanAddObject(control));
}

}  // namespace
