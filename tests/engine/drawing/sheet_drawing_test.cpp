// The sheet drawing: creation, the basic drawing its first object builds, load and save of its
// stream, copies between sheets and workbooks, saved coordinates, and the range operations.
#include "engine/drawing/sheet_drawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/object_records.h"
#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/txo.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/object_properties.h"
#include "platform/rtl/stream.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/escher_dwg_fixtures.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// A workbook with one sheet and the sheet's object drawing.
struct TDwgBook {
  // Members are built in this order and destroyed in reverse. Sheet and Dwg both take pointers
  // into Globals, so Globals has to stay first.
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};
  // This drawing is separate from Sheet.ObjectDrawing, so an edit made through Sheet does not
  // reach it unless a test plugs it in.
  TDrawing Dwg{Globals.DrawingGroup.get(), 0x00EC, 0};
  // Incremented before use, so the first object gets id 1 and the second id 2. Tests that look up
  // object ids rely on this.
  std::int32_t NextObjId = 0;

  TDwgBook() {
    Sheet.Cells =
        std::make_unique<TCellList>(&Globals, Sheet.Columns.get(), &Sheet, std::make_unique<TCellFormulas>());
  }
  // Source and target workbook are the same here. With insSheet equal to formulaSheet the edit is
  // on the drawing's own sheet; Info(1, 0) stands for an edit on another sheet.
  TSheetInfo Info(std::int32_t insSheet = 0, std::int32_t formulaSheet = 0) {
    return TSheetInfo(insSheet, formulaSheet, formulaSheet, &Globals, &Globals, nullptr, nullptr, false);
  }
  TEscherDwgGroupCache* Group() { return &Globals.DrawingGroup->GroupCache(); }
};

// The zero after each row and column is the offset inside that cell, so anchors begin and end
// exactly on cell corners and expected rows can be worked out by hand.
TClientAnchor CellAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                         TTbnAnchorType type = TTbnAnchorType::MoveAndSize) {
  return TClientAnchor::Create(type, row1, 0, col1, 0, row2, 0, col2, 0);
}

// A rectangle with OBJ client data of the given type; answers its client data.
TFakeObj* AddRect(TDwgBook& b, const TClientAnchor& anchor, std::int32_t objType = 2) {
  std::unique_ptr<TEscherSpContainerRecord> c = b.Dwg.CreateSPContainer(nullptr);
  // The options are built against the container while this function still owns it. Both are handed
  // over together in AddNewObject, after which c is null.
  auto opt = TEscherOPTRecord::CreateFromDataShape(b.Group(), &b.Dwg.Cache(), c.get());
  auto obj = std::make_unique<TFakeObj>(++b.NextObjId, objType);
  // Taken before the move below. The drawing owns the object from then on, so the pointer is good
  // only while that object stays in the drawing.
  TFakeObj* result = obj.get();
  b.Dwg.AddNewObject(std::move(c), 1, anchor, nullptr, std::move(opt), std::move(obj));
  return result;
}

// A picture of the blank bitmap under a shape name.
void AddPicture(TDwgBook& b, const TClientAnchor& anchor, const std::u16string& name,
                std::vector<std::uint8_t> bytes = {}) {
  // An empty vector selects the drawing's own 1 by 1 bitmap, so a test needs to pass bytes only
  // when the content matters.
  if (bytes.empty()) bytes = b.Dwg.BlankPicture();
  std::unique_ptr<TEscherSpContainerRecord> c = b.Dwg.CreateSPContainer(nullptr);
  auto opt = TEscherOPTRecord::CreateFromDataImg(bytes, TXlsImgType::Bmp, TImageProperties(), name, b.Group(),
                                                 &b.Dwg.Cache(), c.get());
  // Shape type 75 is a picture frame and object type 8 a picture; both are given so that the shape
  // and its object record agree.
  b.Dwg.AddNewObject(std::move(c), 75, anchor, nullptr, std::move(opt),
                     std::make_unique<TFakeObj>(++b.NextObjId, 8));
}

// A group in parent (the patriarch when null) over the rectangle 0..100 of its own coordinates:
// a top-level group has a cell anchor, a nested one its place in parent.
TEscherSpgrContainerRecord* AddGroup(TDwgBook& b, TEscherSpgrContainerRecord* parent,
                                     const TClientAnchor& anchor, const TDrawingChildPlace& place = {}) {
  // The patriarch is still null in a drawing that has no objects yet, which the next step handles.
  TEscherContainerRecord* into =
      parent != nullptr ? static_cast<TEscherContainerRecord*>(parent) : b.Dwg.Patriarch();
  if (into == nullptr) {
    // AddNewObject builds these records for a first object, but a group needs its parent container
    // before it can be created, so they are made here in advance.
    b.Dwg.CreateBasicDrawingInfo();
    into = b.Dwg.Patriarch();
  }
  std::unique_ptr<TEscherSpgrContainerRecord> group = b.Dwg.CreateSPGrContainer(into);
  // Kept because ownership of the group moves into its parent at the end, while the own shape and
  // later members still need to refer to it.
  TEscherSpgrContainerRecord* g = group.get();
  // The group's own shape is added before any member and so is child 0 of the group. Members
  // therefore start at child 1, which the object paths and child counts in the tests depend on.
  std::unique_ptr<TEscherSpContainerRecord> own = b.Dwg.CreateSPContainer(g);
  // This record sets the coordinate system for the members. With 0..100 on both axes, a child
  // place reads as percentages of the group.
  own->ContainedRecords.Add(
      std::make_unique<TEscherSpgrRecord>(b.Group(), &b.Dwg.Cache(), own.get(), 0, 0, 100, 100));
  auto ownOpt = TEscherOPTRecord::CreateFromDataGroup(b.Group(), &b.Dwg.Cache(), own.get());
  // A top-level group passes a cell anchor and a nested one passes none, relying on place. The
  // final true is given for a group's own shape; AddMember passes false.
  b.Dwg.AddNewObject(parent, g, std::move(own), 0,
                     parent == nullptr ? std::optional<TClientAnchor>(anchor) : std::nullopt, std::nullopt,
                     nullptr, std::move(ownOpt), std::make_unique<TFakeObj>(++b.NextObjId, 0), place, true);
  // Attaching to the parent comes last, when the group already holds its own shape. The container
  // keeps the same address, so g remains valid.
  into->ContainedRecords.Add(std::move(group));
  return g;
}

// A member of a group: a rectangle of the object type, or (type 8) a picture.
TEscherOPTRecord* AddMember(TDwgBook& b, TEscherSpgrContainerRecord* g, const TDrawingChildPlace& place,
                            std::int32_t objType = 2) {
  std::unique_ptr<TEscherSpContainerRecord> member = b.Dwg.CreateSPContainer(g);
  // A picture member needs image bytes and a name, while the other object types share the plain
  // shape options.
  auto opt = objType == 8 ? TEscherOPTRecord::CreateFromDataImg(b.Dwg.BlankPicture(), TXlsImgType::Bmp,
                                                                TImageProperties(), u"Member", b.Group(),
                                                                &b.Dwg.Cache(), member.get())
                          : TEscherOPTRecord::CreateFromDataShape(b.Group(), &b.Dwg.Cache(), member.get());
  // The options record is what the absolute anchor functions take, so its address is saved before
  // ownership passes to the drawing.
  TEscherOPTRecord* result = opt.get();
  // Members have no cell anchor of their own. Their position comes from place alone, measured in
  // the group's coordinates.
  b.Dwg.AddNewObject(g, g, std::move(member), objType == 8 ? 75 : 1, std::nullopt, std::nullopt, nullptr,
                     std::move(opt), std::make_unique<TFakeObj>(++b.NextObjId, objType), place, false);
  return result;
}

// A group of two rectangles, each filling one half of the group's rectangle.
void AddGroupOfTwo(TDwgBook& b, const TClientAnchor& anchor) {
  TEscherSpgrContainerRecord* g = AddGroup(b, nullptr, anchor);
  // Half 0 starts at x 0 and half 1 at x 50, both 50 wide and 100 high.
  for (int half = 0; half < 2; ++half) AddMember(b, g, TDrawingChildPlace{half * 50.0, 0, 50, 100});
}

// Works for a single shape or a group. For a group it looks at child 0, the group's own shape, and
// it answers null when no shape or no options record is found there.
TEscherOPTRecord* OptOf(TEscherRecord* container) {
  auto* shape = dynamic_cast<TEscherSpContainerRecord*>(container);
  if (shape == nullptr && container->IsContainer())
    shape = dynamic_cast<TEscherSpContainerRecord*>(
        static_cast<TEscherContainerRecord*>(container)->ContainedRecords[0]);
  return shape == nullptr ? nullptr : dynamic_cast<TEscherOPTRecord*>(shape->Opt);
}

// Rows come in the order of the anchor cache, not sorted by row, so the expected lists also check
// the order of the objects.
std::vector<std::int32_t> AnchorRows(TDrawing& d) {
  std::vector<std::int32_t> rows;
  for (TEscherBaseClientAnchorRecord* a : d.Cache().Anchor->Items()) rows.push_back(a->Row1);
  return rows;
}

// Ids are listed by object index, which makes the result usable for checking z-order as well as
// identity.
std::vector<std::int64_t> ShapeIds(TDrawing& d) {
  std::vector<std::int64_t> ids;
  for (std::int32_t i = 0; i < d.ObjectCount(); ++i) ids.push_back(d.ShapeId(i));
  return ids;
}

// Writes into a memory stream. A drawing that has no records gives an empty vector.
std::vector<std::uint8_t> SavedBytes(const TDrawing& d) {
  MemOle2 out;
  TSaveData sd;
  d.SaveToStream(out, sd);
  return out.GetBytes();
}

// A drawing stream in one record, without object records.
class TOneRecordSource : public IDrawingRecordSource {
 public:
  // The whole stream is in the record handed to LoadFromStream, so nothing more has to be read and
  // each reader method answers null or zero.
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override { return nullptr; }
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override { return nullptr; }
  std::int32_t NextRecordId() const override { return 0; }
  std::unique_ptr<TBaseClientData> CreateClientData(std::int32_t) override { return nullptr; }
  void LoadClientData(TBaseClientData&, std::unique_ptr<TBaseRecord>) override {}
};

std::unique_ptr<TxBaseRecord> DrawingRecord(const std::vector<std::uint8_t>& body) {
  // An empty continuation: the body must fit in the one record.
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TxBaseRecord>(0x00EC, body, none);
}

// The drawing container with a Dg record (drawing 1, two shapes, last id 1025) before its patriarch.
std::vector<std::uint8_t> LoadableDrawing() {
  std::vector<std::uint8_t> bytes = DwgDrawing({DwgShape(1025, u"Box", true)});
  // The first field packs a version in its low 4 bits and the instance above them, so 0x10 is
  // instance 1, the drawing's number. The two body fields are the shape count and the last id.
  const std::vector<std::uint8_t> dg = EscherBytes(0x10, 0xF008, Concat({DwgLe(2, 4), DwgLe(1025, 4)}));
  // Offset 8 is just past the container's own header, which makes the Dg record the first child,
  // ahead of the patriarch.
  bytes.insert(bytes.begin() + 8, dg.begin(), dg.end());
  // The length field of a container leaves out its own 8-byte header. It has to be rewritten
  // because the Dg record added 16 bytes, 8 of header and 8 of body.
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - 8);
  // The length sits in bytes 4 to 7, lowest byte first; a size of 0x0123 would be stored as 23 01
  // 00 00.
  for (int i = 0; i < 4; ++i)
    bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  return bytes;
}

}  // namespace

// ---- structure, load, save

TEST(SheetDrawing, NewDrawingsWriteNothingAndCarryTheirFixedBytes) {
  TWorkbookGlobals globals(nullptr);
  TDrawing objects(globals.DrawingGroup.get(), 0x00EC, 0);
  // The third argument is the length of the prefix, 14 bytes for header pictures and none for
  // sheet objects.
  TDrawing headers(globals.HeaderImageGroup.get(), 0x0866, 14);
  EXPECT_EQ(objects.TotalSize(), 0);
  EXPECT_EQ(headers.TotalSize(), 0);
  EXPECT_TRUE(SavedBytes(objects).empty());
  EXPECT_TRUE(SavedBytes(headers).empty());
  EXPECT_FALSE(objects.Get_HeaderImage());
  EXPECT_TRUE(headers.Get_HeaderImage());
  // The prefix opens with the record id 0x0866, low byte first.
  EXPECT_EQ(headers.Prefix(), (std::vector<std::uint8_t>{0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  // A 40-byte bitmap header for width 1, height 1, one plane and 24 bits, with an image size of 4,
  // followed by one white pixel of 3 bytes padded to 4. That makes 44 bytes.
  EXPECT_EQ(objects.BlankPicture(),
            (std::vector<std::uint8_t>{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,    0,    1,    0, 24,
                                       0,  0, 0, 0, 0, 4, 0, 0, 0, 0, 0,    0,    0,    0, 0,
                                       0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
}

TEST(SheetDrawing, TheFirstObjectBuildsTheDrawingAndTheGroupsRecords) {
  TDwgBook b;
  // Nothing is prepared beforehand, so this first call has to create the root, the Dg record, the
  // patriarch and the workbook's group records by itself.
  AddRect(b, CellAnchor(1, 1, 3, 3));
  AddRect(b, CellAnchor(5, 1, 7, 3));
  TEscherContainerRecord* root = b.Dwg.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Id, 0xF002);
  ASSERT_EQ(root->ContainedRecords.Count(), 2);
  auto* dg = dynamic_cast<TEscherDgRecord*>(root->ContainedRecords[0]);
  ASSERT_NE(dg, nullptr);
  EXPECT_EQ(root->ContainedRecords[1], b.Dwg.Patriarch());
  // The patriarch's own shape takes the cluster's first id; objects the next ones.
  auto* own = dynamic_cast<TEscherSpContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[0]);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->SP, nullptr);
  // Bit 0x1 marks a group shape and bit 0x4 the patriarch; its own shape must carry both.
  EXPECT_EQ(own->SP->Get_Flags() & 0x5u, 0x5u);
  EXPECT_EQ(ShapeIds(b.Dwg),
            (std::vector<std::int64_t>{own->SP->Get_ShapeId() + 1, own->SP->Get_ShapeId() + 2}));
  // The count includes the patriarch's own shape, so two rectangles give 1 + 2 = 3.
  EXPECT_EQ(dg->ShapeCount(), 3);
  EXPECT_NE(b.Group()->Dgg, nullptr);
  // The picture store exists even though neither object is a picture.
  EXPECT_NE(b.Group()->BStore, nullptr);
  EXPECT_GT(b.Dwg.TotalSize(), 0);
}

TEST(SheetDrawing, ALoadedStreamIsWrittenBackAsRead) {
  TDwgBook b;
  // No drawing group is loaded for this workbook, so its records are made by hand before the
  // sheet's stream is read.
  b.Globals.DrawingGroup->EnsureDwgGroup();
  const std::vector<std::uint8_t> body = LoadableDrawing();
  TOneRecordSource source;
  b.Dwg.LoadFromStream(source, DrawingRecord(body), false);
  EXPECT_EQ(b.Dwg.ObjectCount(), 1);
  EXPECT_EQ(b.Dwg.ObjectName(0), u"Box");
  const std::vector<TBinRecord> saved = SplitBinRecords(SavedBytes(b.Dwg));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Id, 0x00EC);
  // The body must match byte for byte, so neither the ids nor the Dg counts may be renumbered by
  // loading and saving.
  EXPECT_EQ(saved[0].Body, body);
  // The 4 is the record header, two bytes of id and two of length. TotalSize has to agree with
  // what saving really writes.
  EXPECT_EQ(b.Dwg.TotalSize(), static_cast<std::int64_t>(4 + body.size()));
  // A second stream in one sheet is an invalid file.
  EXPECT_EQ(XlsCode([&] { b.Dwg.LoadFromStream(source, DrawingRecord(body), false); }), 4);
}

// ---- copies

TEST(SheetDrawing, ACopyIntoAnotherWorkbookTakesItsIdsAndPictureStore) {
  TDwgBook source;
  AddRect(source, CellAnchor(1, 1, 3, 3));
  AddPicture(source, CellAnchor(5, 1, 7, 3), u"Logo");
  TEscherBStoreRecord* sourceStore = source.Group()->BStore;
  const std::vector<std::int64_t> sourceIds = ShapeIds(source.Dwg);
  // Remembered so that the end of the test can show that copying adds no reference to the source's
  // own store.
  const std::int64_t sourceRefs =
      dynamic_cast<TEscherBSERecord*>(sourceStore->ContainedRecords[0])->Get_References();

  TDwgBook target;
  AddRect(target, CellAnchor(0, 0, 1, 1));  // the target's group hands out its own clusters
  // A second drawing in the target's group, next to target.Dwg, so the two must end up with
  // different drawing ids.
  TDrawing copy(target.Globals.DrawingGroup.get(), 0x00EC, 0);
  // The info names both workbooks and both sheets; source and target differ, so shape ids and
  // picture references have to be remade for the target.
  TSheetInfo info(0, 0, 0, &source.Globals, &target.Globals, &source.Sheet, &target.Sheet, false);
  copy.CopyFrom(0, 0, info, source.Dwg);

  ASSERT_EQ(copy.ObjectCount(), 2);
  const std::vector<std::int64_t> copyIds = ShapeIds(copy);
  EXPECT_NE(copyIds, sourceIds);
  // Shape ids are handed out in clusters of 1024, so whole division gives the cluster: 2049 and
  // 2050 both give 2. The copied shapes must lie in the cluster the copy's own Dg record points
  // at.
  EXPECT_EQ(copyIds[0] / 1024, copy.Cache().Dg->LastShapeId() / 1024);
  EXPECT_NE(copy.Cache().Dg->DrawingId(), target.Dwg.Cache().Dg->DrawingId());
  TEscherBStoreRecord* targetStore = target.Group()->BStore;
  // Only the picture needs a store entry; the copied rectangle adds none.
  ASSERT_EQ(targetStore->Get_Count(), 1);
  EXPECT_EQ(dynamic_cast<TEscherBSERecord*>(targetStore->ContainedRecords[0])->Get_References(), 1);
  // The index counts pictures only, so 0 is the logo although it is object 1.
  EXPECT_EQ(copy.DrawingName(0), u"Logo");
  // A second copy shares the picture's entry: one more reference, no new entry.
  TDrawing again(target.Globals.DrawingGroup.get(), 0x00EC, 0);
  again.CopyFrom(0, 0, info, source.Dwg);
  ASSERT_EQ(targetStore->Get_Count(), 1);
  EXPECT_EQ(dynamic_cast<TEscherBSERecord*>(targetStore->ContainedRecords[0])->Get_References(), 2);
  EXPECT_NE(again.Cache().Dg->DrawingId(), copy.Cache().Dg->DrawingId());
  // The source is as it was.
  EXPECT_EQ(ShapeIds(source.Dwg), sourceIds);
  EXPECT_EQ(dynamic_cast<TEscherBSERecord*>(sourceStore->ContainedRecords[0])->Get_References(), sourceRefs);
}

TEST(SheetDrawing, ACopyGivesAWorkbookWithoutDrawingsItsGroupRecordsOnlyWhenThereIsSomethingToCopy) {
  TDwgBook source;
  AddPicture(source, CellAnchor(1, 1, 3, 3), u"Logo");
  TDwgBook empty;

  TWorkbookGlobals plain(nullptr);
  TDrawing nothing(plain.DrawingGroup.get(), 0x00EC, 0);
  TSheetInfo none(0, 0, 0, &empty.Globals, &plain, nullptr, nullptr, false);
  nothing.CopyFrom(0, 0, none, empty.Dwg);
  EXPECT_EQ(nothing.Root(), nullptr);
  // Copying an empty drawing must not leave group records behind, as they would then be present in
  // a workbook that has no drawings.
  EXPECT_FALSE(plain.DrawingGroup->HasRoot());

  TWorkbookGlobals fresh(nullptr);
  TDrawing copy(fresh.DrawingGroup.get(), 0x00EC, 0);
  TSheetInfo info(0, 0, 0, &source.Globals, &fresh, nullptr, nullptr, false);
  copy.CopyFrom(0, 0, info, source.Dwg);
  TEscherContainerRecord* groupRoot = fresh.DrawingGroup->Root();
  ASSERT_NE(groupRoot, nullptr);
  std::vector<std::int32_t> kinds;
  for (std::int32_t i = 0; i < groupRoot->ContainedRecords.Count(); ++i)
    kinds.push_back(groupRoot->ContainedRecords[i]->Id);
  // The order matters as well as the presence: the drawing group record, the picture store, the
  // default options and the menu colours.
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{0xF006, 0xF001, 0xF00B, 0xF11E}));
  EXPECT_EQ(copy.ObjectCount(), 1);
}

TEST(SheetDrawing, CopiedObjectsOfARangeTakeWholeGroupsWhoseAnchorsItHolds) {
  TDwgBook source;
  // The group spans rows 2 to 6. The first range reaches row 10 and holds it; the second ends at
  // row 4 and cuts through it, so nothing is copied. The rectangle at row 20 is outside both.
  AddGroupOfTwo(source, CellAnchor(2, 1, 6, 4));
  AddRect(source, CellAnchor(20, 1, 22, 3));

  struct TCase {
    TXlsCellRange Range;
    std::int32_t Objects;
  };
  for (const TCase& c :
       {TCase{TXlsCellRange::Create(0, 0, 10, 10), 1}, TCase{TXlsCellRange::Create(0, 0, 4, 10), 0}}) {
    SCOPED_TRACE(c.Objects);
    // Into a sheet without a drawing: the drawing's records come first.
    TDwgBook target;
    TSheetInfo info(0, 0, 0, &source.Globals, &target.Globals, nullptr, nullptr, false);
    target.Dwg.CopyObjectsFrom(false, 10, info, c.Range, source.Dwg, 0);
    // The basic records are made in both cases, even when the range turns out to hold no object.
    ASSERT_NE(target.Dwg.Root(), nullptr);
    EXPECT_NE(target.Dwg.Cache().Dg, nullptr);
    ASSERT_NE(target.Dwg.Patriarch(), nullptr);
    ASSERT_GE(target.Dwg.Root()->ContainedRecords.Count(), 2);
    EXPECT_EQ(target.Dwg.Root()->ContainedRecords[0], target.Dwg.Cache().Dg);
    EXPECT_EQ(target.Dwg.Root()->ContainedRecords[1], target.Dwg.Patriarch());
    ASSERT_EQ(target.Dwg.ObjectCount(), c.Objects);
    if (c.Objects == 0) continue;
    // The source range starts at row 0 and is copied to row 10, so the group's first row 2 becomes
    // 12.
    EXPECT_EQ(target.Dwg.Cache().Anchor->Get_Item(0)->Row1, 12);
    // Child 0 of the patriarch is its own shape, so the first copied object is child 1.
    auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(target.Dwg.Patriarch()->ContainedRecords[1]);
    ASSERT_NE(group, nullptr);
    // The group's own shape and its two members.
    EXPECT_EQ(group->ContainedRecords.Count(), 3);
  }
}

// A copy's client data is attached before it gets its id; a look-up index already built must
// file it under the id it ends with, and under no other.
TEST(SheetDrawing, ACopiedObjectIsFoundByTheIdItEndsWithOnly) {
  TDwgBook source;
  AddRect(source, CellAnchor(1, 1, 3, 3));
  TDwgBook target;
  AddRect(target, CellAnchor(1, 1, 3, 3));
  // Besides checking the object, this look-up makes the index exist before the copy, which is the
  // state the test needs. Without it the index would be built later, from final ids.
  ASSERT_NE(target.Dwg.FindObjId(1), nullptr);
  TSheetInfo info(0, 0, 0, &source.Globals, &target.Globals, nullptr, nullptr, false);
  target.Dwg.CopyObjectsFrom(false, 10, info, TXlsCellRange::Create(0, 0, 10, 10), source.Dwg, 0);
  ASSERT_EQ(target.Dwg.ObjectCount(), 2);
  // The source object also has id 1, which is taken in the target, so the copy ends with the next
  // one, 2.
  TEscherClientDataRecord* copy = target.Dwg.FindObjId(2);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Get_ObjId(), 2);
  EXPECT_EQ(target.Dwg.FindObjId(0), nullptr);
}

TEST(SheetDrawing, SavedCoordinatesRestoreEveryAnchorButLeaveCommentsAlone) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 3, 3, TTbnAnchorType::NoMoveNoSize));
  AddRect(b, CellAnchor(4, 1, 6, 3), kObjTypeComment);
  b.Dwg.SaveObjectCoords(&b.Sheet);
  // Despite its name this is the plain rectangle at index 0. Index 1 is the comment box.
  auto* picture = dynamic_cast<TEscherImageAnchorRecord*>(b.Dwg.Cache().Anchor->Get_Item(0));
  auto* comment = dynamic_cast<TEscherImageAnchorRecord*>(b.Dwg.Cache().Anchor->Get_Item(1));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(comment, nullptr);
  EXPECT_NE(picture->Get_SavedCoords(), nullptr);
  EXPECT_EQ(comment->Get_SavedCoords(), nullptr);
  const TClientAnchor before = picture->GetAnchor();
  b.Dwg.RestoreObjectCoords(&b.Sheet);
  // No row or column changed size between saving and restoring, so the anchor has to come back
  // exactly equal, type included.
  EXPECT_EQ(picture->GetAnchor(), before);
  EXPECT_EQ(comment->GetAnchor(), CellAnchor(4, 1, 6, 3));
}

// ---- range operations

TEST(SheetDrawingRanges, InsertedRowsMoveObjectsOnTheirSheetAndOnlyFormulasElsewhere) {
  TDwgBook b;
  TFakeObj* obj = AddRect(b, CellAnchor(5, 1, 7, 3));
  TSheetInfo here = b.Info(0, 0);
  // Rows 2 and 3 are inserted once. That is two rows above the object, so row 5 becomes 7.
  b.Dwg.ArrangeInsertRange(TXlsCellRange::Create(2, 0, 3, TTbnConsts::Max_Columns()), 1, here, 0);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{7}));
  EXPECT_EQ(obj->InsertedRows, 1);
  // The insertion is now on sheet 1 while the drawing belongs to sheet 0. The anchor must not
  // move, yet the object is still told, since its formulas may refer to the other sheet; its
  // counter goes from 1 to 2.
  TSheetInfo elsewhere = b.Info(1, 0);
  b.Dwg.ArrangeInsertRange(TXlsCellRange::Create(2, 0, 3, TTbnConsts::Max_Columns()), 1, elsewhere, 0);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{7}));
  EXPECT_EQ(obj->InsertedRows, 2);
}

TEST(SheetDrawingRanges, CopiedRowsCopyTheObjectsInsideThemAtEachCopy) {
  struct TCase {
    TTbnAnchorType Type;
    bool IncludeFixed;
    std::int32_t Mode;
    std::vector<std::int32_t> Rows;
  };
  // The copied block is two rows high, so the object on its first row lands at 4, 6 and 8. Fixed
  // objects are copied only when IncludeFixed is set, and copy modes 2 and 3 leave just the
  // original.
  const TCase cases[] = {
      {TTbnAnchorType::MoveAndSize, false, 0, {1, 4, 6, 8}},
      {TTbnAnchorType::MoveNoSize, false, 0, {1, 4, 6, 8}},
      {TTbnAnchorType::NoMoveNoSize, false, 0, {1}},
      {TTbnAnchorType::NoMoveNoSize, true, 0, {1, 4, 6, 8}},
      {TTbnAnchorType::MoveAndSize, false, 2, {1}},
      {TTbnAnchorType::MoveAndSize, false, 3, {1}},
  };
  for (const TCase& c : cases) {
    // Packs type, mode and flag into one number, so a failure message tells which case it came
    // from.
    SCOPED_TRACE(static_cast<int>(c.Type) * 100 + c.Mode * 10 + c.IncludeFixed);
    TDwgBook b;
    AddRect(b, CellAnchor(1, 1, 2, 1, c.Type));
    const std::int64_t id = b.Dwg.ShapeId(0);
    TSheetInfo info = b.Info();
    // Rows 1-2 copied three times at row 4.
    b.Dwg.InsertAndCopyRange(c.IncludeFixed, TXlsCellRange::Create(1, 0, 2, 5), info, c.Mode, 0, 3, 0, 4,
                             TTbnInsertMode::ShiftRowDown);
    EXPECT_EQ(AnchorRows(b.Dwg), c.Rows);
    const std::vector<std::int64_t> ids = ShapeIds(b.Dwg);
    EXPECT_EQ(ids[0], id);
    // Copies are appended after the original with newly issued ids, so the ids must rise along the
    // object list.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
  }
}

TEST(SheetDrawingRanges, ObjectsBelowInsertedCopiesMove) {
  TDwgBook b;
  AddRect(b, CellAnchor(10, 1, 11, 1));
  TSheetInfo info = b.Info();
  // Three copies of a two-row block insert 6 rows at row 4, so the object at row 10 moves to 16.
  // It lies outside rows 1 to 2 and is not copied itself.
  b.Dwg.InsertAndCopyRange(false, TXlsCellRange::Create(1, 0, 2, 5), info, 0, 0, 3, 0, 4,
                           TTbnInsertMode::ShiftRowDown);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{16}));
}

TEST(SheetDrawingRanges, MovedCellsTakeTheirObjectsAndCoverOthers) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 1));
  AddRect(b, CellAnchor(10, 1, 11, 1));
  AddRect(b, CellAnchor(30, 1, 31, 1));
  const std::int64_t moved = b.Dwg.ShapeId(0);
  TSheetInfo info = b.Info();
  // Rows 1 to 2 move onto rows 10 to 11. The object there is covered and removed, and the one at
  // row 30 is out of reach.
  b.Dwg.MoveRange(TXlsCellRange::Create(1, 0, 2, 5), 10, info, 0);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{10, 30}));
  // The anchor rows alone can't tell the moved object from the one it covered, as both would show
  // row 10. The shape id can.
  EXPECT_EQ(b.Dwg.ShapeId(0), moved);
}

TEST(SheetDrawingRanges, DeletedRowsTakeTheirObjectsAndPullLowerOnesUp) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 1));
  AddRect(b, CellAnchor(10, 1, 11, 1));
  TSheetInfo info = b.Info();
  // Deletes rows 1 to 3. The first object lies inside and goes; the second moves up by three, from
  // 10 to 7.
  b.Dwg.DeleteRange(TXlsCellRange::Create(1, 0, 3, TTbnConsts::Max_Columns()), 1, info, 0);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{7}));
}

TEST(SheetDrawingRanges, ClearedCellsRemoveTheirObjectsOnly) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 1));
  AddRect(b, CellAnchor(10, 1, 11, 1));
  AddRect(b, CellAnchor(2, 1, 3, 1, TTbnAnchorType::NoMoveNoSize));  // fixed objects stay
  b.Dwg.ClearRange(TXlsCellRange::Create(0, 0, 5, 5));
  // The remaining objects keep their relative order, so 10 comes before 2.
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{10, 2}));
}

TEST(SheetDrawingRanges, ObjectsInARangeComeInAscendingOrder) {
  TDwgBook b;
  TExcelObjectList none;
  // A drawing without any records is accepted, and the index list may be null when the caller
  // doesn't want it.
  b.Dwg.GetObjectsInRange(false, 0, 100, 0, 100, nullptr, &none);
  EXPECT_TRUE(none.Items.empty());
  // Only objects 1 and 4, counted from 0, start inside rows 0 to 10. The others at row 50 separate
  // them, so positions in the result differ from object indexes.
  for (std::int32_t row : {50, 1, 50, 50, 3, 50}) AddRect(b, CellAnchor(row, 1, row + 1, 1));
  TExcelObjectList found;
  std::vector<std::int32_t> indexes;
  b.Dwg.GetObjectsInRange(false, 0, 10, 0, 10, &indexes, &found);
  ASSERT_EQ(found.Items.size(), 2u);
  // The first number is the object index counted from 1, so object 1 is reported as 2, while
  // ShapeId takes the index from 0.
  EXPECT_EQ(found.Items[0], TIdAndShapeId::Create(2, b.Dwg.ShapeId(1)));
  EXPECT_EQ(found.Items[1], TIdAndShapeId::Create(5, b.Dwg.ShapeId(4)));
  // These indexes count from 0 and run from high to low, the opposite of the object list. Deleting
  // in this order doesn't shift the indexes still to be handled.
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{4, 1}));
}

TEST(SheetDrawingRanges, CommentBoxesStayWhileNotesAreKept) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 1), kObjTypeComment);
  AddRect(b, CellAnchor(1, 3, 2, 3));
  // The range also holds an ordinary rectangle. The call has to fail before removing anything, so
  // both objects must still be there.
  EXPECT_THROW(b.Dwg.ClearRange(TXlsCellRange::Create(0, 0, 5, 5)), ETabulonException);
  EXPECT_EQ(b.Dwg.ObjectCount(), 2);
  TSheetInfo info = b.Info();
  EXPECT_THROW(b.Dwg.InsertAndCopyRange(false, TXlsCellRange::Create(1, 0, 2, 5), info, 0, 0, 1, 0, 4,
                                        TTbnInsertMode::ShiftRowDown),
               ETabulonException);
  // The failed insertion must leave neither copies nor moved anchors behind.
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{1, 1}));
}

TEST(SheetDrawingRanges, TheSheetsEditsReachTheDrawingThroughItsRangePart) {
  TDwgBook b;
  AddRect(b, CellAnchor(5, 1, 6, 1));
  // The part refers to the drawing and the sheet is given only a pointer to the part, so both must
  // outlive the edits made through the sheet.
  TDrawingRangePart part(b.Dwg);
  b.Sheet.PlugRangePart(TSheetPartKind::Drawing, &part);
  TSheetInfo info = b.Info();
  // The edit goes to the sheet, not the drawing: two rows are copied once at row 0, so the object
  // at row 5 has to reach 7.
  b.Sheet.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 1, TTbnConsts::Max_Columns()), 0, 0, 1, 0, 0,
                             TTbnInsertMode::ShiftRowDown, &info);
  EXPECT_EQ(AnchorRows(b.Dwg), (std::vector<std::int32_t>{7}));
  // The part is a local variable and is destroyed before b, so it is unplugged here; otherwise the
  // sheet would keep a dangling pointer.
  b.Sheet.PlugRangePart(TSheetPartKind::Drawing, nullptr);
}

// ---- finding objects, text, z-order

TEST(SheetDrawingObjects, PathsIndexesAndTheirErrors) {
  TDwgBook b;
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetOPT(0); }), 20);
  // The answer for an unknown id is -2, and it is the same with no drawing at all as in a drawing
  // that has other shapes.
  EXPECT_EQ(b.Dwg.FindShapeIdIndex(1025), -2);
  AddRect(b, CellAnchor(1, 1, 2, 2));
  AddRect(b, CellAnchor(3, 1, 4, 2));
  AddGroupOfTwo(b, CellAnchor(6, 1, 9, 4));
  TEscherContainerRecord* patriarch = b.Dwg.Patriarch();
  auto* first = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[1]);
  auto* group = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[3]);
  // Paths count from 1. The parent's own shape takes child 0, so a path number equals the child
  // index: the third object is \3 and its second member \3\2.
  EXPECT_EQ(TDrawing::CalcObjPathAbsolute(first), u"\\1");
  EXPECT_EQ(TDrawing::CalcObjPathAbsolute(static_cast<TEscherContainerRecord*>(group->ContainedRecords[2])),
            u"\\3\\2");
  EXPECT_EQ(b.Dwg.FindShapeIdIndex(b.Dwg.ShapeId(1)), 1);
  EXPECT_EQ(b.Dwg.FindShapeIdIndex(99999), -2);
  // The path is absolute, so it finds a member of the third object even though the index passed is
  // 0.
  EXPECT_EQ(b.Dwg.FindOpt(0, u"\\3\\2"), OptOf(group->ContainedRecords[2]));
  EXPECT_EQ(XlsCode([&] { b.Dwg.FindOpt(0, u"\\3\\7"); }), 56);
  EXPECT_EQ(XlsCode([&] { b.Dwg.DeleteObject(0, u"\\9"); }), 56);
}

TEST(SheetDrawingObjects, ZOrderEndsStayAndMovesSwapContainersToo) {
  TDwgBook b;
  for (std::int32_t row : {1, 3, 5}) AddRect(b, CellAnchor(row, 1, row + 1, 1));
  const std::vector<std::int64_t> ids = ShapeIds(b.Dwg);
  // The top object can't go higher nor the bottom one lower. These four calls must change nothing,
  // and must not step outside the list.
  b.Dwg.BringToFront(2);
  b.Dwg.SendToBack(0);
  b.Dwg.SendForward(2);
  b.Dwg.SendBack(0);
  EXPECT_EQ(ShapeIds(b.Dwg), ids);
  b.Dwg.SendToBack(2);
  // Sending the last object to the back shifts the others up by one and keeps their order, so 0,
  // 1, 2 becomes 2, 0, 1.
  EXPECT_EQ(ShapeIds(b.Dwg), (std::vector<std::int64_t>{ids[2], ids[0], ids[1]}));
  // The tree's order follows: the patriarch's children after its own shape.
  auto* moved = dynamic_cast<TEscherSpContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[1]);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->SP->Get_ShapeId(), ids[2]);
}

TEST(SheetDrawingObjects, AGroupLosingItsMembersKeepsItsOwnShape) {
  TDwgBook b;
  AddGroupOfTwo(b, CellAnchor(1, 1, 5, 5));
  // Paths are positions. The second member is deleted first, because removing \1\1 would turn the
  // second one into \1\1.
  b.Dwg.DeleteObject(0, u"\\1\\2");
  b.Dwg.DeleteObject(0, u"\\1\\1");
  auto* group = dynamic_cast<TEscherSpgrContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[1]);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->ContainedRecords.Count(), 1);
  // A group without members still counts as one object until it is deleted itself.
  EXPECT_EQ(b.Dwg.ObjectCount(), 1);
  b.Dwg.DeleteObject(0);
  EXPECT_EQ(b.Dwg.ObjectCount(), 0);
  EXPECT_NE(b.Dwg.Patriarch(), nullptr);  // the drawing keeps its records
}

TEST(SheetDrawingObjects, TextMakesAndDropsTheTextBox) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 2));
  auto* shape = static_cast<TEscherContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[1]);
  const TObjectTextProperties props(true, 2, 1, 0);
  b.Dwg.SetObjectText(shape, TRichString(u"Hello"), &props, nullptr);
  auto* box = shape->FindRec<TEscherClientTextBoxRecord>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetValue(nullptr).Value(), u"Hello");
  // The alignment comes from the properties passed in, which shows that they were applied to the
  // new text box.
  EXPECT_EQ(box->Get_HAlign(), 2);
  TEscherOPTRecord* opt = b.Dwg.GetOPT(0);
  opt->SetLongProperty(0x0085, 1);         // text wrapping
  opt->SetLongProperty(0x0181, 0x00FF00);  // fill colour
  // Empty text removes the box together with the text options, while options that don't concern
  // text, such as the fill, have to survive.
  b.Dwg.SetObjectText(shape, TRichString(), nullptr, nullptr);
  EXPECT_EQ(shape->FindRec<TEscherClientTextBoxRecord>(), nullptr);
  EXPECT_FALSE(opt->ContainsProperty(0x0085));
  EXPECT_TRUE(opt->ContainsProperty(0x0181));
}

TEST(SheetDrawingObjects, ACheckBoxCaptionGetsTahomaAButtonsDoesNot) {
  // Pairs of object type and expected number of format runs: 11 is a check box and 7 a button.
  for (const auto& [type, runs] : {std::pair{11, 1}, std::pair{7, 0}}) {
    SCOPED_TRACE(type);
    TDwgBook b;
    AddRect(b, CellAnchor(1, 1, 2, 2), type);
    auto* shape = static_cast<TEscherContainerRecord*>(b.Dwg.Patriarch()->ContainedRecords[1]);
    b.Dwg.SetObjectText(shape, TRichString(u"On"), nullptr, nullptr);
    const TRichString caption = shape->FindRec<TEscherClientTextBoxRecord>()->GetValue(nullptr);
    ASSERT_EQ(caption.Get_RTFRunCount(), runs);
    if (runs == 0) continue;
    EXPECT_EQ(caption.Runs()[0].FirstChar, 0);
    EXPECT_EQ(caption.Runs()[0].Font.Name, u"Tahoma");
    // The size is in twentieths of a point, so 160 is 8 points.
    EXPECT_EQ(caption.Runs()[0].Font.Size20, 160);
  }
}

TEST(SheetDrawingObjects, AShapeInNestedRightHalvesStartsThreeQuartersAcross) {
  TDwgBook b;
  TEscherSpgrContainerRecord* outer = AddGroup(b, nullptr, CellAnchor(1, 1, 5, 9));
  TEscherSpgrContainerRecord* inner =
      AddGroup(b, outer, TClientAnchor::Null(), TDrawingChildPlace{50, 0, 50, 100});
  // The inner group begins at 50% of the outer one and the shape at 50% of the inner: 0.5 + 0.5 *
  // 0.5 = 0.75 of the width across. Its own width is 0.5 * 0.5 = 0.25.
  TEscherOPTRecord* shape = AddMember(b, inner, TDrawingChildPlace{50, 0, 50, 100});
  RowColSize sizes(100, 1, 1, b.Sheet);
  double top = 0, left = 0, height = 0, width = 0;
  // The outer group's anchor is measured with the same sizes object, so both results are in the
  // same unit and can be compared by ratio.
  CellAnchor(1, 1, 5, 9).CalcImageCoords(top, left, height, width, sizes);
  const TClientAnchor absolute = TDrawing::GetObjectAnchorAbsolute(shape, sizes);
  double aTop = 0, aLeft = 0, aHeight = 0, aWidth = 0;
  absolute.CalcImageCoords(aTop, aLeft, aHeight, aWidth, sizes);
  EXPECT_NEAR(aLeft - left, 0.75 * width, 1.0);
  EXPECT_NEAR(aWidth, 0.25 * width, 1.0);
  EXPECT_NEAR(aHeight, height, 1.0);
}

TEST(SheetDrawingObjects, AGroupMembersAbsoluteAnchorIsMeasuredOnTheGroupsOwnCells) {
  TDwgBook b;
  // The rows and columns before the group and its own first ones differ in size.
  b.Sheet.SetColWidth(0, 300);
  // Column 1 is twenty times as wide as column 0, and row 1 nine times as high as row 0. Measuring
  // from the wrong first cell would therefore miss by far more than the tolerance of 1.
  b.Sheet.SetColWidth(1, 6000);
  b.Sheet.SetRowHeight(0, 100);
  b.Sheet.SetRowHeight(1, 900);
  TEscherSpgrContainerRecord* group = AddGroup(b, nullptr, CellAnchor(1, 1, 5, 9));
  TEscherOPTRecord* shape = AddMember(b, group, TDrawingChildPlace{50, 0, 50, 100});
  RowColSize sizes(100, 1, 1, b.Sheet);
  // Pixel measures count from 1.
  double top = 0, left = 0, height = 0, width = 0;
  // Anchors count cells from 0, so Inc() shifts this one before it is measured. The absolute
  // anchor below needs the same shift, or the two would be measured on different cells.
  CellAnchor(1, 1, 5, 9).Inc().CalcImageCoords(top, left, height, width, sizes);
  const TClientAnchor absolute = TDrawing::GetObjectAnchorAbsolute(shape, sizes);
  double aTop = 0, aLeft = 0, aHeight = 0, aWidth = 0;
  absolute.Inc().CalcImageCoords(aTop, aLeft, aHeight, aWidth, sizes);
  // The member fills the full height of the group, so it starts in the group's first row, still
  // counted from 0.
  EXPECT_EQ(absolute.Row1, 1);
  EXPECT_NEAR(aTop, top, 1.0);
  EXPECT_NEAR(aLeft - left, 0.5 * width, 1.0);
  EXPECT_NEAR(aWidth, 0.5 * width, 1.0);
  EXPECT_NEAR(aHeight, height, 1.0);
}

TEST(SheetDrawingObjects, GroupsWithControlsAreAlsoLegacyObjectsPicturesAreNot) {
  TDwgBook b;
  TEscherSpgrContainerRecord* controls = AddGroup(b, nullptr, CellAnchor(0, 0, 4, 4));
  AddMember(b, controls, TDrawingChildPlace{0, 0, 50, 50}, 2);
  // One check box beside an ordinary rectangle is enough to make the whole group count as a legacy
  // object.
  AddMember(b, controls, TDrawingChildPlace{50, 0, 50, 50}, 11);
  TEscherSpgrContainerRecord* pictures = AddGroup(b, nullptr, CellAnchor(6, 0, 9, 4));
  AddMember(b, pictures, TDrawingChildPlace{0, 0, 50, 50}, 8);
  EXPECT_TRUE(b.Dwg.LegacyMustBeSaved(0));
  EXPECT_FALSE(b.Dwg.LegacyMustBeSaved(1));
  // The static form judges by object type alone: 18 is a list box, 25 a comment.
  EXPECT_TRUE(TDrawing::LegacyMustBeSaved(18, nullptr));
  EXPECT_FALSE(TDrawing::LegacyMustBeSaved(25, nullptr));
}

// ---- images and header pictures

TEST(SheetDrawingImages, ImageAndObjectIndexesConvert) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 2));
  AddPicture(b, CellAnchor(3, 1, 4, 2), u"First");
  AddPicture(b, CellAnchor(5, 1, 6, 2), u"Second");
  EXPECT_EQ(b.Dwg.ImageCount(), 2);
  EXPECT_EQ(b.Dwg.ObjectIndexToImageIndex(0), -1);
  // Image indexes skip objects that aren't pictures. With the rectangle at object 0, object 2 is
  // image 1 and image 0 is object 1; the rectangle itself answers -1.
  EXPECT_EQ(b.Dwg.ObjectIndexToImageIndex(2), 1);
  EXPECT_EQ(b.Dwg.ImageIndexToObjectIndex(0), 1);
  EXPECT_EQ(b.Dwg.DrawingName(1), u"Second");
}

TEST(SheetDrawingImages, EmptyBytesLeaveTheBlankPictureWhereThePictureWas) {
  TDwgBook b;
  std::vector<std::uint8_t> twoPixels = b.Dwg.BlankPicture();
  twoPixels[4] = 2;  // width 2: one row of 8 bytes
  // Byte 20 starts the image size field. Two pixels of 3 bytes make 6, padded to a multiple of 4,
  // so 8.
  twoPixels[20] = 8;
  twoPixels.insert(twoPixels.end(), {0x10, 0x20, 0x30, 0});
  AddPicture(b, CellAnchor(3, 1, 4, 2), u"Photo", twoPixels);
  const TClientAnchor anchor = b.Dwg.GetObjectAnchor(0, u"");
  // The type passed along with empty bytes does not count: PNG is asked for, but the blank picture
  // is a bitmap and is reported as one below.
  b.Dwg.AssignDrawing(b.Dwg.GetBlip(0), {}, TXlsImgType::Png);
  EXPECT_EQ(b.Dwg.ObjectCount(), 1);
  EXPECT_EQ(b.Dwg.GetObjectAnchor(0, u""), anchor);
  rtl::TMemoryStream out;
  TXlsImgType type = TXlsImgType::Unknown;
  b.Dwg.GetDrawingFromStream(0, u"", false, &out, type);
  EXPECT_EQ(type, TXlsImgType::Bmp);
  const std::vector<std::uint8_t> bytes(out.Bytes().begin(), out.Bytes().end());
  const std::vector<std::uint8_t>& blank = b.Dwg.BlankPicture();
  // Guards the subtraction in the next check, which would point before the start of a shorter
  // buffer. Only the tail is compared, so bytes ahead of the picture data don't matter.
  ASSERT_GE(bytes.size(), blank.size());
  EXPECT_TRUE(
      std::equal(blank.begin(), blank.end(), bytes.end() - static_cast<std::ptrdiff_t>(blank.size())));
}

TEST(SheetDrawingImages, DeletingAGroupedPictureTakesItsGroup) {
  TDwgBook b;
  AddRect(b, CellAnchor(1, 1, 2, 2));
  TEscherSpgrContainerRecord* g = AddGroup(b, nullptr, CellAnchor(4, 0, 8, 4));
  AddMember(b, g, TDrawingChildPlace{0, 0, 50, 50}, 2);
  AddMember(b, g, TDrawingChildPlace{50, 0, 50, 50}, 8);
  ASSERT_EQ(b.Dwg.ImageCount(), 1);
  // Image 0 is a member of the group. Its removal takes the whole top-level object, including the
  // rectangle beside it.
  b.Dwg.DeleteImage(0);
  EXPECT_EQ(b.Dwg.ObjectCount(), 1);
  EXPECT_EQ(b.Dwg.ImageCount(), 0);
  // What remains is the patriarch's own shape and the separate rectangle.
  EXPECT_EQ(b.Dwg.Patriarch()->ContainedRecords.Count(), 2);
}

TEST(SheetDrawingImages, SettingPropertiesChangesAnchorNameAndDescriptionOnly) {
  TDwgBook b;
  AddPicture(b, CellAnchor(3, 1, 4, 2), u"Photo");
  TEscherOPTRecord* opt = b.Dwg.GetBlip(0);
  std::vector<std::int32_t> before;
  // Collects which properties exist, leaving out name 0x0380 and description 0x0381, which are
  // meant to change. The comparison covers presence, not values.
  for (std::int32_t id = 0; id < 0x400; ++id)
    if (opt->ContainsProperty(id) && id != 0x0380 && id != 0x0381) before.push_back(id);
  b.Dwg.SetImageProperties(0, CellAnchor(10, 3, 12, 5), u"Renamed", u"A bridge", &b.Sheet);
  std::vector<std::int32_t> after;
  for (std::int32_t id = 0; id < 0x400; ++id)
    if (opt->ContainsProperty(id) && id != 0x0380 && id != 0x0381) after.push_back(id);
  EXPECT_EQ(after, before);
  EXPECT_EQ(b.Dwg.GetObjectAnchor(0, u"").Row1, 10);
  EXPECT_EQ(b.Dwg.DrawingName(0), u"Renamed");
  EXPECT_EQ(opt->GetString(0x0381), u"A bridge");
}

TEST(SheetDrawingHeaders, SectionNames) {
  // The first number picks the side, L, C or R, and the second the rest: 0 gives H, 2 HEVEN and 4
  // FFIRST. The names found in header shapes are built this way, so they must stay exact.
  EXPECT_EQ(TDrawing::GetSectionString(0, 0), u"LH");
  EXPECT_EQ(TDrawing::GetSectionString(1, 4), u"CFFIRST");
  EXPECT_EQ(TDrawing::GetSectionString(2, 2), u"RHEVEN");
  EXPECT_EQ(TDrawing::GetSectionString(2, 9), u"EVEN");
  EXPECT_EQ(TDrawing::GetSString(6), u"");
}

TEST(SheetDrawingHeaders, ASectionsPictureIsFoundByNameAndReplacedInPlace) {
  TWorkbookGlobals globals(nullptr);
  TDrawing headers(globals.HeaderImageGroup.get(), 0x0866, 14);
  // One name is in lower case on purpose, to show that the look-up ignores case.
  for (const char16_t* name : {u"CFFIRST", u"lh"}) {
    std::unique_ptr<TEscherSpContainerRecord> c = headers.CreateSPContainer(nullptr);
    auto opt = TEscherOPTRecord::CreateFromDataImg(
        headers.BlankPicture(), TXlsImgType::Bmp, TImageProperties(), name,
        &globals.HeaderImageGroup->GroupCache(), &headers.Cache(), c.get());
    // A header picture has a width and height in place of a cell anchor, and no object record.
    headers.AddNewObject(nullptr, nullptr, std::move(c), 75, std::nullopt, THeaderOrFooterAnchor{96, 48},
                         nullptr, std::move(opt), nullptr, TDrawingChildPlace{}, false);
  }
  TEscherOPTRecord* found = headers.FindHeaderImage(1, 4);
  ASSERT_NE(found, nullptr);
  THeaderOrFooterImageProperties size;
  size.Anchor = THeaderOrFooterAnchor{200, 100};
  headers.AssignHeaderOrFooterDrawing(1, 4, size, TXlsImgType::Bmp, headers.BlankPicture());
  EXPECT_EQ(headers.ObjectCount(), 2);
  // The same options record is found again, so the picture was exchanged inside the existing shape
  // and no second one was added.
  EXPECT_EQ(headers.FindHeaderImage(1, 4), found);
  EXPECT_EQ(found->GetHeaderAnchor().Width, 200);
  // Empty bytes leave the blank picture in the same shape, under the anchor given.
  size.Anchor = THeaderOrFooterAnchor{300, 150};
  headers.AssignHeaderOrFooterDrawing(1, 4, size, TXlsImgType::Png, {});
  EXPECT_EQ(headers.ObjectCount(), 2);
  EXPECT_EQ(headers.FindHeaderImage(1, 4), found);
  EXPECT_EQ(found->GetHeaderAnchor().Width, 300);
  rtl::TMemoryStream blank;
  TXlsImgType blankType = TXlsImgType::Unknown;
  headers.GetDrawingFromStream(1, 4, &blank, blankType);
  EXPECT_EQ(blankType, TXlsImgType::Bmp);
  const std::vector<std::uint8_t>& one = headers.BlankPicture();
  ASSERT_GE(blank.Bytes().size(), one.size());
  EXPECT_TRUE(
      std::equal(one.begin(), one.end(), blank.Bytes().end() - static_cast<std::ptrdiff_t>(one.size())));
  ASSERT_NE(headers.FindHeaderImage(0, 0), nullptr);  // "lh" is the left header
  EXPECT_EQ(headers.FindHeaderImage(0, 0)->Get_ShapeName(), u"lh");
  EXPECT_EQ(headers.FindHeaderImage(2, 1), nullptr);
  rtl::TMemoryStream none;
  TXlsImgType noneType = TXlsImgType::Unknown;
  // For a section without a picture nothing is written and the type variable keeps the value it
  // had before the call.
  headers.GetDrawingFromStream(2, 1, &none, noneType);
  EXPECT_TRUE(none.Bytes().empty());
  EXPECT_EQ(noneType, TXlsImgType::Unknown);
  headers.DeleteHeaderOrFooterImage(1, 4);
  EXPECT_EQ(headers.ObjectCount(), 1);
  EXPECT_EQ(headers.FindHeaderImage(1, 4), nullptr);
}

TEST(SheetDrawingHeaders, ASectionWithoutAPictureGetsOneOfItsOwnNameWithASizeAndNoObjectRecord) {
  TWorkbookGlobals globals(nullptr);
  TDrawing headers(globals.HeaderImageGroup.get(), 0x0866, 14);
  THeaderOrFooterImageProperties props;
  props.Anchor = THeaderOrFooterAnchor{120, 60};
  props.FileName = u"logo.bmp";
  props.LockAspectRatio = false;
  // The drawing is empty at this point, so the call has to build the basic records and the shape
  // as well as store the picture.
  headers.AssignHeaderOrFooterDrawing(1, 4, props, TXlsImgType::Bmp, headers.BlankPicture());
  ASSERT_EQ(headers.ImageCount(), 1);
  TEscherOPTRecord* opt = headers.FindHeaderImage(1, 4);
  ASSERT_NE(opt, nullptr);
  EXPECT_EQ(opt->Get_ShapeName(), u"CFFIRST");
  // The options record's parent is its shape container, which gives access to the records stored
  // beside it.
  auto* shape = dynamic_cast<TEscherSpContainerRecord*>(opt->Parent);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->SP->Get_ShapeType(), 75);
  // The size goes in an 8-byte header anchor; a header picture has no OBJ.
  auto* anchor = shape->FindRec<TEscherHeaderAnchorRecord>();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->TotalDataSize, 8);
  EXPECT_EQ(shape->FindRec<TEscherClientDataRecord>(), nullptr);
  // Reads the values back from the records, so the size, file name and aspect flag must all have
  // been stored.
  const THeaderOrFooterImageProperties back = headers.GetHeaderOrFooterImageProperties(1, 4);
  EXPECT_EQ(back.Anchor.Width, 120);
  EXPECT_EQ(back.Anchor.Height, 60);
  EXPECT_EQ(back.FileName, u"logo.bmp");
  EXPECT_FALSE(back.LockAspectRatio);
  // Set again, the section keeps its one shape.
  props.Anchor = THeaderOrFooterAnchor{30, 40};
  headers.AssignHeaderOrFooterDrawing(1, 4, props, TXlsImgType::Bmp, headers.BlankPicture());
  EXPECT_EQ(headers.ImageCount(), 1);
  EXPECT_EQ(headers.FindHeaderImage(1, 4), opt);
  EXPECT_EQ(headers.GetHeaderOrFooterImageProperties(1, 4).Anchor.Width, 30);
  // Empty bytes for a new section: the blank picture.
  headers.AssignHeaderOrFooterDrawing(0, 0, props, TXlsImgType::Png, {});
  rtl::TMemoryStream blank;
  TXlsImgType type = TXlsImgType::Unknown;
  headers.GetDrawingFromStream(0, 0, &blank, type);
  EXPECT_EQ(type, TXlsImgType::Bmp);
  // The centre first-page footer and the left header now have one picture each.
  EXPECT_EQ(headers.ImageCount(), 2);
}

TEST(SheetDrawing, ASheetCopyCarriesItsDrawingAndTheSheetHandsItsEditsToIt) {
  TDwgBook b;
  // The sheet's own drawing is used here, not b.Dwg, because copying the sheet and editing it work
  // on this one.
  TDrawing& own = *b.Sheet.ObjectDrawing;
  std::unique_ptr<TEscherSpContainerRecord> c = own.CreateSPContainer(nullptr);
  auto opt = TEscherOPTRecord::CreateFromDataShape(b.Group(), &own.Cache(), c.get());
  own.AddNewObject(std::move(c), 1, CellAnchor(5, 1, 6, 1), nullptr, std::move(opt),
                   std::make_unique<TFakeObj>(1, 2));
  // No part was plugged by the test, so the sheet must have connected its own drawing itself.
  ASSERT_NE(b.Sheet.RangePart(TSheetPartKind::Drawing), nullptr);
  const std::unique_ptr<TSheet> copy = b.Sheet.DoCopyTo(nullptr);
  ASSERT_NE(copy->ObjectDrawing, nullptr);
  EXPECT_EQ(copy->ObjectDrawing->ObjectCount(), 1);
  // The copied shape needs its own id, as the original is still in use.
  EXPECT_NE(copy->ObjectDrawing->ShapeId(0), own.ShapeId(0));
  TSheetInfo info = b.Info();
  // Rows 5 to 6 hold the object completely, so it goes from this sheet. The copy must keep its
  // own, which shows that the two drawings share no objects.
  b.Sheet.DeleteRange(TXlsCellRange::Create(5, 0, 6, TTbnConsts::Max_Columns()), 1, 0, &info);
  EXPECT_EQ(own.ObjectCount(), 0);
  EXPECT_EQ(copy->ObjectDrawing->ObjectCount(), 1);
}
