// Shape records and containers: the engine's own shape types written under file types, group and
// child rectangles, shape ids on copy and delete, the patriarch, and the rules between shapes.
#include "engine/drawing/escher_shapes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_rules.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// Saves the record alone, outside any container. The returned bytes begin with the 8-byte record
// header, so the body starts at index 8.
std::vector<std::uint8_t> SavedBytes(TEscherRecord& r) {
  MemOle2 out;
  TSaveData sd;
  r.SaveToStream(out, sd, nullptr);
  return out.GetBytes();
}

// Lays the values out as little-endian 32-bit words, the byte order of record bodies: 0xA00
// becomes 00 0A 00 00.
std::vector<std::uint8_t> U32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// Builds a 0xF004 shape container whose first child is the 0xF00A atom with the id and flags
// 0xA00. Records passed in more follow that atom inside the same container, so the atom is at
// index 0.
std::vector<std::uint8_t> Shape(std::uint32_t id, std::vector<std::uint8_t> more = {}) {
  return EscherBytes(0x000F, 0xF004, Concat({EscherBytes(0x0012, 0xF00A, U32s({id, 0xA00})), more}));
}

// A sheet drawing: Dg, patriarch group with the given shapes, and optionally a solver container.
struct TShapesDrawing {
  // Member order matters: Dgg keeps a pointer to Group, and the records in Roots are loaded
  // against Group and Cache. Members are destroyed in reverse order, so whatever is pointed to
  // outlives its users.
  TEscherDwgGroupCache Group;
  std::unique_ptr<TEscherDggRecord> Dgg = std::make_unique<TEscherDggRecord>(&Group, nullptr, nullptr);
  TFakeDwgCache Cache;
  TEscherRecordList Roots;

  void Load(const std::vector<std::uint8_t>& shapes, const std::vector<std::uint8_t>& solver = {}) {
    std::int32_t id = 0;
    std::int64_t first = 0;
    // The drawing id and its first shape id are handed out by Dgg. The patriarch's own shape takes
    // first, so shapes passed to Load need ids above it.
    Dgg->GetNewDgIdAndCluster(id, first);
    // The header's instance, the bits above the low four, carries the drawing id: id 1 gives
    // 0x0010. The body holds a shape count of 0 and first + 1 as the last shape id, whatever
    // shapes are actually passed in.
    const std::vector<std::uint8_t> dg = EscherBytes(static_cast<std::uint16_t>(id << 4), 0xF008,
                                                     U32s({0, static_cast<std::uint32_t>(first + 1)}));
    // A group's first child is the shape container that describes the group itself, here with
    // flags 5. The given shapes come after it, which is why Object() adds one to its index.
    const std::vector<std::uint8_t> patriarch = EscherBytes(
        0x000F, 0xF003,
        Concat({EscherBytes(0x000F, 0xF004,
                            EscherBytes(0x0002, 0xF00A, U32s({static_cast<std::uint32_t>(first), 5}))),
                shapes}));
    LoadEscherRecords(EscherBytes(0x000F, 0xF002, Concat({dg, patriarch, solver})),
                      TEscherLoadContext{&Group, &Cache}, Roots);
    // Rules name their shapes by id, so they can be tied to shape records only once everything is
    // loaded. Without this step the tests could not compare SpRefs with the shapes.
    if (Cache.Solver != nullptr) Cache.Solver->FixPointers();
  }
  TEscherContainerRecord* Patriarch() { return Cache.Patriarch; }
  // Counts the shapes under the patriarch from 0, skipping the patriarch's own shape at index 0.
  // The cast is unchecked, so the index must be that of a shape container and not of a nested
  // group. Indices shift down when an earlier shape is deleted.
  TEscherSpContainerRecord* Object(std::int32_t i) {
    return static_cast<TEscherSpContainerRecord*>(Patriarch()->ContainedRecords[i + 1]);
  }
  // The flag has to be set before the records go, since their destructors run inside Clear().
  // Clearing here, and not in the member destructors, keeps that order explicit while Cache is
  // still alive.
  ~TShapesDrawing() {
    Cache.Destroying = true;
    Roots.Clear();
  }
};

}  // namespace

// The engine keeps its own type numbers in memory and translates them only in the bytes it writes.
// Each case saves a record, then checks that the record itself still has its own type and flags.
TEST(EscherShapes, OwnShapeTypesAreWrittenUnderFileTypesAndRestored) {
  struct Case {
    std::int32_t type;
    std::uint32_t flags;
    std::int32_t writtenType;
    std::uint32_t writtenFlags;
  };
  const Case cases[] = {
      {1047, 0xA00, 8, 0xA80},                            // Trapezoid2007: the vertical flip inverted
      {1047, 0xA80, 8, 0xA00}, {1021, 0xA00, 13, 0xA00},  // RightArrow
      {1005, 0xA40, 0, 0xA40}, {5, 0xA80, 5, 0xA80},
  };
  for (const Case& c : cases) {
    // The first argument is the header word: the type shifted up four bits, with version 2 below
    // it. For 1047 that is 0x4172, and the saved word must be 0x0082, which is type 8 with the
    // same version.
    TEscherSpRecord sp(static_cast<std::int32_t>((c.type << 4) | 2), 1024, nullptr, nullptr, nullptr, false,
                       false, false, true, true);
    sp.Set_Flags(c.flags);
    const std::vector<std::uint8_t> bytes = SavedBytes(sp);
    // The header word is in bytes 0 and 1. The flags follow the 8-byte header and the 4-byte shape
    // id, so their low half is in bytes 12 and 13.
    EXPECT_EQ((bytes[0] | (bytes[1] << 8)) >> 4, c.writtenType) << c.type;
    EXPECT_EQ((bytes[0] & 0xF), 2);
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), static_cast<int>(c.writtenFlags)) << c.type;
    // A save must leave the record as it was. If the written type stayed behind, a second save
    // would start from 8 instead of 1047 and the flip would no longer be inverted.
    EXPECT_EQ(sp.Get_ShapeType(), c.type);
    EXPECT_EQ(sp.Get_Flags(), c.flags);
  }
}

// Rectangle sides are 32-bit in the file and 64-bit in memory. Reading 0xFFFFFFFE must therefore
// give -2 and not 4294967294.
TEST(EscherShapes, ChildRectanglesSignExtendAndClampTo32Bits) {
  TEscherRecordList roots;
  LoadEscherRecords(EscherBytes(0x0001, 0xF009, U32s({0xFFFFFFFE, 3, 0x7FFFFFFF, 9})), TEscherLoadContext{},
                    roots);
  auto* spgr = dynamic_cast<TEscherSpgrRecord*>(roots[0]);
  ASSERT_NE(spgr, nullptr);
  EXPECT_EQ(spgr->Left, -2);
  EXPECT_EQ(spgr->Right, 2147483647);
  // Both sides now lie outside the 32-bit range: Right is 2147483657 and Left is -3000000000.
  // Memory keeps them as they are, while the save writes the nearest limits, 0x7FFFFFFF and
  // 0x80000000.
  spgr->Right += 10;
  spgr->Left = -3000000000LL;
  EXPECT_EQ(SavedBytes(*spgr), EscherBytes(0x0001, 0xF009, U32s({0x80000000u, 3, 0x7FFFFFFF, 9})));
  // Bodies cut short are refused; the four values are read from the whole gathered body.
  TEscherRecordList bad;
  // Three values make 12 bytes where a child anchor needs 16, so the load fails with code 20
  // instead of leaving a side unset.
  EXPECT_EQ(XlsCode([&] {
              LoadEscherRecords(EscherBytes(0, 0xF00F, U32s({1, 2, 3})), TEscherLoadContext{}, bad);
            }),
            20);
  // The 16 bytes arrive in pieces of 3, the last being a single byte. The second value, in bytes 4
  // to 7, is thus split between the pieces 3 to 5 and 6 to 8 and comes out right only if the body
  // is put together first.
  TEscherChildAnchorRecord split(TEscherRecordHeader{0, 0xF00F, 16}, nullptr, nullptr, nullptr);
  const std::vector<std::uint8_t> body = U32s({5, 6, 7, 8});
  for (std::size_t at = 0; at < body.size(); at += 3)
    split.LoadPiece(std::span(body).subspan(at, std::min<std::size_t>(3, body.size() - at)));
  EXPECT_EQ(split.Get_Bounds64(), (std::array<std::int64_t, 4>{5, 6, 7, 8}));
}

TEST(EscherShapes, ContainersLinkTheirChildren) {
  TShapesDrawing d;
  d.Load(Concat({Shape(1025, Concat({EscherBytes(0, 0xF00F, U32s({0, 0, 9, 9})),
                                     EscherBytes(0, 0xF010, std::vector<std::uint8_t>(18, 0))}))}));
  // The container offers direct pointers to some of its children. They must be set as children
  // load and cleared as children are deleted, or they would dangle.
  TEscherSpContainerRecord* object = d.Object(0);
  ASSERT_NE(object->SP, nullptr);
  EXPECT_EQ(object->SP->Get_ShapeId(), 1025);
  EXPECT_NE(object->ChildAnchor, nullptr);
  EXPECT_NE(object->ClientAnchor, nullptr);
  EXPECT_EQ(d.Cache.Anchors.size(), 1u);
  // The drawing container holds the Dg record at index 0, so the patriarch group is its child 1.
  EXPECT_EQ(d.Patriarch(), static_cast<TEscherContainerRecord*>(d.Roots[0])->ContainedRecords[1]);
  // Index 0 is the shape atom. Once it is gone the child anchor moves up to index 0, so the second
  // Delete(0) removes that one.
  object->ContainedRecords.Delete(0);
  EXPECT_EQ(object->SP, nullptr);
  object->ContainedRecords.Delete(0);
  EXPECT_EQ(object->ChildAnchor, nullptr);
}

TEST(EscherShapes, CopiesTakeNewIdsAndDeletesCountDown) {
  TCopyContext ctx;
  TShapesDrawing d;
  d.Load(Concat({Shape(1025), Shape(1026)}));
  d.Cache.Dg->IncMaxShapeId();  // the loaded body counts none: bring it to the next free id
  const std::int64_t next = d.Cache.Dg->LastShapeId() + 1;
  // CopyDwg is called on the shape atom but copies the whole shape container into the same group,
  // and returns the atom of the copy. The patriarch then has 4 children: its own shape, the two
  // loaded ones and the copy at the end.
  TEscherRecord* copy = d.Object(0)->SP->CopyDwg(0, 0, ctx.Info);
  auto* sp = dynamic_cast<TEscherSpRecord*>(copy);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->Get_ShapeId(), next);
  EXPECT_EQ(d.Patriarch()->ContainedRecords.Count(), 4);
  // Into another drawing of the workbook: an id of that drawing's cluster.
  TFakeDwgCache other;
  std::int32_t id = 0;
  std::int64_t first = 0;
  d.Dgg->GetNewDgIdAndCluster(id, first);
  // This second drawing has its own cluster and a shape count of 0, so the first id it can give
  // out is first itself. The clone below must take that id and not one that follows the source
  // drawing's ids.
  TEscherDgRecord otherDg(id, 0, first, &d.Group, &other, nullptr);
  std::unique_ptr<TEscherRecord> moved = TEscherRecord::Clone(d.Object(1), 0, 0, &other, &d.Group, ctx.Info);
  EXPECT_EQ(static_cast<TEscherSpContainerRecord&>(*moved).SP->Get_ShapeId(), first);
  // Deleting a shape counts it out of its drawing and its cache.
  const std::int64_t count = d.Cache.Dg->ShapeCount();
  const std::size_t cached = d.Cache.Shapes.size();
  // Index 3 is the copy made above, as copies are added at the end. Both counters must fall by
  // exactly one, whatever they were before.
  d.Patriarch()->ContainedRecords.Delete(3);
  EXPECT_EQ(d.Cache.Dg->ShapeCount(), count - 1);
  EXPECT_EQ(d.Cache.Shapes.size(), cached - 1);
  moved.reset();
}

TEST(EscherShapes, TheFirstGroupIsThePatriarchAndItsCopyBecomesTheNewOne) {
  TCopyContext ctx;
  TShapesDrawing d;
  // The second 0xF003 group is nested inside the first, and loading it must not replace the
  // patriarch already found.
  d.Load(Concat({Shape(1025), EscherBytes(0x000F, 0xF003, Shape(1026))}));
  TEscherContainerRecord* patriarch = d.Patriarch();
  ASSERT_NE(patriarch, nullptr);
  EXPECT_EQ(dynamic_cast<TEscherSpgrContainerRecord*>(patriarch), patriarch);
  TFakeDwgCache other;
  // The target cache has no patriarch yet, so cloning the group into it has to register the clone
  // there. The source drawing keeps its own patriarch.
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(patriarch, 0, 0, &other, &d.Group, ctx.Info);
  EXPECT_EQ(other.Patriarch, copy.get());
  // Even with teardown announced, the destroyed patriarch must take its pointer out of the cache,
  // so that nothing reaches the freed record through it.
  other.Destroying = true;
  copy.reset();
  EXPECT_EQ(other.Patriarch, nullptr);
}

TEST(EscherRules, DeletingAndCopyingShapesKeepsConnectorRulesInStep) {
  // Connector 1027 joins 1025 and 1026; an arc rule on 1025; an align rule.
  const std::vector<std::uint8_t> solver =
      EscherBytes(0x003F, 0xF005,
                  Concat({EscherBytes(0, 0xF012, U32s({3, 1025, 1026, 1027, 1, 2})),
                          EscherBytes(0, 0xF014, U32s({5, 1025})), EscherBytes(0, 0xF013, U32s({7}))}));
  TCopyContext ctx;
  TShapesDrawing d;
  d.Load(Concat({Shape(1025), Shape(1026), Shape(1027)}), solver);
  TEscherSolverContainerRecord* s = d.Cache.Solver;
  ASSERT_NE(s, nullptr);
  // The highest id comes from the align rule, although that rule is kept only as raw bytes.
  // Ignoring it would let a new rule take an id that is already in use.
  EXPECT_EQ(s->MaxRuleId, 7);
  auto* connector = dynamic_cast<TEscherConnectorRuleRecord*>(s->ContainedRecords[0]);
  ASSERT_NE(connector, nullptr);
  // SpRefs and SpIds share their order: 0 and 1 are the joined shapes and 2 is the connector
  // itself.
  EXPECT_EQ(connector->SpRefs[2], d.Object(2)->SP);

  // Copy the connector and both shapes: one new rule on the copies, id highest + 2.
  for (std::int32_t i = 0; i < 3; ++i) d.Object(i)->SP->CopyDwg(0, 0, ctx.Info);
  // Rules are copied in a separate step after the shapes, because a copied rule has to point at
  // the shape copies, which must all exist by then. The same ctx.Info is passed to both steps, so
  // the rules can tell which shapes belong to this copy.
  s->ArrangeCopyRange(0, 0, ctx.Info);
  ASSERT_EQ(s->ContainedRecords.Count(), 5);  // connector and arc rules copied; the align rule stays single
  // Indices 0 to 2 are the loaded rules, so the copies start at 3, with the connector's first. Its
  // id is 7 + 2 = 9.
  auto* copied = dynamic_cast<TEscherConnectorRuleRecord*>(s->ContainedRecords[3]);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Get_RuleId(), 9);
  // The shape copies sit behind the three originals in copy order, so shape i has its copy at
  // Object(3 + i).
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(copied->SpIds(i), d.Object(3 + i)->SP->Get_ShapeId());

  // Deleting shape A clears that end; deleting the connector removes the rule.
  d.Patriarch()->ContainedRecords.Delete(1);
  // Index 1 of the patriarch was shape 1025. The rule stays in place with a 0 for the lost end,
  // because the connector still exists and its other end is still joined.
  EXPECT_EQ(connector->SpIds(0), 0);
  EXPECT_EQ(connector->SpIds(1), 1026);
  EXPECT_EQ(s->ContainedRecords.IndexOf(connector), 0);
  EXPECT_EQ(s->ContainedRecords.Count(), 4);  // the arc rule on 1025 went with it
  // After the first deletion the children are the patriarch's own shape, 1026 and 1027, so 1027 is
  // now at index 2.
  d.Patriarch()->ContainedRecords.Delete(2);  // the connector 1027
  EXPECT_EQ(s->ContainedRecords.IndexOf(connector), -1);

  // The align rule is kept as read and saved unchanged; the instance counts the rules.
  s->LoadedDataSize = s->TotalDataSize = static_cast<std::int32_t>(s->ContainedRecords.TotalSizeNoSplit());
  const std::vector<std::uint8_t> saved = SavedBytes(*s);
  // The rules left are the align rule and the two copies, so the header's instance must be 3.
  EXPECT_EQ((saved[0] | (saved[1] << 8)) >> 4, s->ContainedRecords.Count());
  const std::vector<std::uint8_t> align = EscherBytes(0, 0xF013, U32s({7}));
  EXPECT_NE(std::search(saved.begin(), saved.end(), align.begin(), align.end()), saved.end());
}

TEST(EscherRules, OnlyTheConnectorCopiedLeavesItsEndsEmpty) {
  const std::vector<std::uint8_t> solver =
      EscherBytes(0x001F, 0xF005, EscherBytes(0, 0xF012, U32s({3, 1025, 1026, 1027, 1, 2})));
  TCopyContext ctx;
  TShapesDrawing d;
  d.Load(Concat({Shape(1025), Shape(1026), Shape(1027)}), solver);
  TEscherSolverContainerRecord* s = d.Cache.Solver;
  // The rule belongs to the connector, shape 1027. Copying only one of the joined shapes therefore
  // adds nothing and the count stays at 1.
  d.Object(0)->SP->CopyDwg(0, 0, ctx.Info);  // a joined shape alone: no rule
  s->ArrangeCopyRange(0, 0, ctx.Info);
  EXPECT_EQ(s->ContainedRecords.Count(), 1);
  TCopyContext ctx2;
  // A new stamp separates this copy from the one above. The copy of 1025 made there is not part of
  // this one, so the new rule must not join it and end 0 stays empty.
  ctx2.Globals.CopiedGenStamp() = TCopiedGen::Create(2);
  d.Object(2)->SP->CopyDwg(0, 0, ctx2.Info);
  s->ArrangeCopyRange(0, 0, ctx2.Info);
  ASSERT_EQ(s->ContainedRecords.Count(), 2);
  auto* copied = static_cast<TEscherConnectorRuleRecord*>(s->ContainedRecords[1]);
  EXPECT_EQ(copied->SpIds(0), 0);
  EXPECT_EQ(copied->SpIds(1), 0);
  EXPECT_NE(copied->SpIds(2), 0);
}

TEST(EscherRules, DuplicateSolverAndSplitMenuColours) {
  TFakeDwgCache dwg;
  TEscherRecordList roots;
  const std::vector<std::uint8_t> solver = EscherBytes(0x000F, 0xF005, {});
  // A drawing has one solver container. The second is refused with code 24, while the first
  // remains loaded and registered in the cache.
  EXPECT_EQ(XlsCode([&] {
              LoadEscherRecords(Concat({solver, solver}), TEscherLoadContext{nullptr, &dwg}, roots);
            }),
            24);
  EXPECT_EQ(dwg.Solver, roots[0]);
  TEscherSplitMenuRecord menu(nullptr, nullptr, nullptr);
  // A record built without a file body writes default colours. The header 0x0040 has instance 4
  // for the four colours, and the length 0x10 is four 32-bit values.
  EXPECT_EQ(SavedBytes(menu), (std::vector<std::uint8_t>{0x40, 0x00, 0x1E, 0xF1, 0x10, 0x00, 0x00, 0x00,
                                                         0x0D, 0x00, 0x00, 0x08, 0x0C, 0x00, 0x00, 0x08,
                                                         0x17, 0x00, 0x00, 0x08, 0xF7, 0x00, 0x00, 0x10}));
}

TEST(EscherShapes, ClientDataDecidesCommentsAndOpenXmlOnlyCharts) {
  struct Case {
    std::uint16_t atomId;
    std::int32_t objectType;
    bool xlsxChart;
    bool comment;
  };
  const Case cases[] = {
      {0xF011, 25, false, true},   // an OBJ of a comment
      {0xF011, 8, false, false},   // a picture
      {0xF00D, 25, false, false},  // text box data is no OBJ
      {0xF011, 5, true, false},    // a chart only the Open XML format has
  };
  for (const Case& c : cases) {
    TEscherSpContainerRecord shape(TEscherRecordHeader{0x000F, 0xF004, 0}, nullptr, nullptr, nullptr);
    // The records are built by hand instead of being loaded, with the null caches passed to them,
    // so parent links and sizes have to be filled in before anything is asked or saved.
    TEscherRecord* sp = shape.ContainedRecords.Add(std::make_unique<TEscherSpRecord>(
        0x0012, 1025, nullptr, nullptr, &shape, false, false, false, true, true));
    sp->Parent = &shape;
    auto* anchor = static_cast<TEscherImageAnchorRecord*>(
        shape.ContainedRecords.Add(std::make_unique<TEscherImageAnchorRecord>(
            TEscherRecordHeader{0, 0xF010, 18}, nullptr, nullptr, &shape, false)));
    // No body is ever fed to this anchor, so its 18 bytes are marked as read by hand.
    anchor->LoadedDataSize = 18;
    shape.ContainedRecords.Add(
        std::make_unique<TFakeClientRecord>(c.atomId, &shape, c.objectType, c.xlsxChart));
    shape.LoadedDataSize = shape.TotalDataSize =
        static_cast<std::int32_t>(shape.ContainedRecords.TotalSizeNoSplit());
    // The anchor has no object type of its own: the answer depends on the client data that sits
    // beside it in the same shape. Type 25 counts only when it is in a 0xF011 atom.
    EXPECT_EQ(anchor->IsThisComment(), c.comment) << c.objectType;
    EXPECT_EQ(shape.IsXlsxChart(), c.xlsxChart);
    // Size and bytes must agree. A shape that writes nothing but still reported a size would make
    // the lengths of its parent containers too large.
    EXPECT_EQ(shape.TotalSizeNoSplit() == 0, c.xlsxChart);
    EXPECT_EQ(SavedBytes(shape).empty(), c.xlsxChart);
  }
}

// ObjData is kept between calls: it must follow every change of the children, and a ClientTextbox
// atom or a second ClientData atom never stands in for the first ClientData atom.
TEST(EscherShapes, ObjDataFollowsTheChildrenAsTheyChange) {
  TEscherSpContainerRecord shape(TEscherRecordHeader{0x000F, 0xF004, 0}, nullptr, nullptr, nullptr);
  TEscherRecordList& kids = shape.ContainedRecords;
  EXPECT_EQ(shape.ObjData(), nullptr);
  // A 0xF00D atom with the same object type 25 is added first, so a search that only looked for
  // client data would wrongly find it.
  kids.Add(std::make_unique<TFakeClientRecord>(0xF00D, &shape, 25));
  EXPECT_EQ(shape.ObjData(), nullptr);
  auto* first =
      static_cast<TFakeClientRecord*>(kids.Add(std::make_unique<TFakeClientRecord>(0xF011, &shape, 8)));
  EXPECT_EQ(shape.ObjData(), first->ClientData());
  // Inserted at 0, the second atom now comes before the first, and the answer goes by position
  // among the children and not by the time of adding.
  auto* second =
      static_cast<TFakeClientRecord*>(kids.Insert(0, std::make_unique<TFakeClientRecord>(0xF011, &shape, 5)));
  EXPECT_EQ(shape.ObjData(), second->ClientData());
  // The order becomes first, text box, second, so the answer changes although no child was added
  // or removed.
  kids.Swap(0, 2);
  EXPECT_EQ(shape.ObjData(), first->ClientData());
  // Extract hands the record over alive, while Remove below destroys it. In both cases the kept
  // pointer must be dropped, and the next ClientData atom, if there is one, takes over.
  std::unique_ptr<TEscherRecord> taken = kids.Extract(kids.IndexOf(first));
  EXPECT_EQ(shape.ObjData(), second->ClientData());
  kids.Remove(second);
  EXPECT_EQ(shape.ObjData(), nullptr);
  kids.Add(std::move(taken));
  EXPECT_EQ(shape.ObjData(), first->ClientData());
  kids.Clear();
  EXPECT_EQ(shape.ObjData(), nullptr);
}

// Within a save pass a group keeps the size it computed; outside one, and in the next pass, its size
// follows its children.
TEST(EscherShapes, AGroupKeepsItsSizeOnlyForOneSavePass) {
  // Every size here includes 8 bytes of header per record. An atom of 10 bytes gives 8 + 18 = 26,
  // and a second of 4 bytes adds 12 to make 38.
  TEscherSpgrContainerRecord group(TEscherRecordHeader{0x000F, 0xF003, 0}, nullptr, nullptr, nullptr);
  auto atom = [&](std::uint32_t size) {
    return std::make_unique<TEscherDataRecord>(TEscherRecordHeader{0, 0xF00E, size}, nullptr, nullptr,
                                               &group);
  };
  group.ContainedRecords.Add(atom(10));
  EXPECT_EQ(group.TotalSizeNoSplit(), 26);
  group.ContainedRecords.Add(atom(4));
  EXPECT_EQ(group.TotalSizeNoSplit(), 38);
  EXPECT_EQ(TEscherSavePass::Current(), 0u);
  {
    // The pass lasts as long as this object. The first size asked for within it, 38, is the one
    // the group keeps, so nested groups need not be summed again for each header.
    const TEscherSavePass pass;
    EXPECT_NE(TEscherSavePass::Current(), 0u);
    EXPECT_EQ(group.TotalSizeNoSplit(), 38);
    group.ContainedRecords.Add(atom(0));
    // The added atom would bring 8 more bytes, but the kept size still stands. Children must
    // therefore not change during a real save pass.
    EXPECT_EQ(group.TotalSizeNoSplit(), 38);
    const TEscherSavePass inner;
    // A nested pass counts as a new one, so the size is worked out again: 38 + 8 = 46.
    EXPECT_EQ(group.TotalSizeNoSplit(), 46);
  }
  EXPECT_EQ(TEscherSavePass::Current(), 0u);
  EXPECT_EQ(group.TotalSizeNoSplit(), 46);
  const TEscherSavePass next;
  EXPECT_EQ(group.TotalSizeNoSplit(), 46);
}
