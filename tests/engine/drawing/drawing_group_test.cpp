// The workbook drawing group: creation, completion with its basic records, load of its stream,
// save, and emptying once no sheet drawing is left.
#include "engine/drawing/drawing_group.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "engine/drawing/drawing_records.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_rules.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TGroupBytes = std::vector<std::uint8_t>;

// Plays the part of the file behind a load: records come out in the order they were queued, and a
// null pointer tells the reader that the input is at its end.
class TGroupRecordQueue : public TCoreBaseRecordLoader {
 public:
  std::deque<std::unique_ptr<TxBaseRecord>> Records;
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    if (Records.empty()) return nullptr;
    // The record is moved out before the pop, because pop_front destroys the element at the front.
    std::unique_ptr<TxBaseRecord> r = std::move(Records.front());
    Records.pop_front();
    return r;
  }
};

// A sheet drawing reduced to the one question the group asks of it. A test flips Root to say
// whether that drawing still holds a tree.
class TFakeBoundDrawing : public IDrawingGroupUser {
 public:
  bool Root = false;
  bool HasRoot() const override { return Root; }
};

// Saves into a memory stream with default save data and returns just what the group wrote; a group
// without a root gives an empty result.
TGroupBytes GroupSavedBytes(const TDrawingGroup& group) {
  MemOle2 out;
  TSaveData sd;
  group.SaveToStream(out, sd);
  return out.GetBytes();
}

// A Dgg record with no clusters and no drawings.
TGroupBytes EmptyDgg() {
  // The body is four little-endian 32-bit fields: 0x400, 1, 0 and 0. The second counts the id
  // clusters plus one, so 1 stands for none. With its header the record takes 24 bytes.
  return EscherBytes(0x0, 0xF006, {0x00, 0x04, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace

// The prefix starts with the record id in little-endian order, 66 08, and is available before
// there is any root. It must not count towards the size while the group is empty, which is why
// TotalSize is 0 for both groups.
TEST(DrawingGroup, NewGroupsWriteNothing) {
  TDrawingGroup objects(0x00EB, 0);
  TDrawingGroup headers(0x0866, 14);
  EXPECT_FALSE(objects.Get_HeaderImage());
  EXPECT_TRUE(headers.Get_HeaderImage());
  EXPECT_EQ(headers.Prefix(), (TGroupBytes{0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
  for (TDrawingGroup* g : {&objects, &headers}) {
    EXPECT_FALSE(g->HasRoot());
    EXPECT_EQ(g->TotalSize(), 0);
    EXPECT_TRUE(GroupSavedBytes(*g).empty());
    EXPECT_EQ(g->Get_BStore(), nullptr);
  }
}

TEST(DrawingGroup, EnsureDwgGroupBuildsTheBasicRecordsInOrder) {
  TDrawingGroup group(0x00EB, 0);
  group.EnsureDwgGroup();
  // The second call must find everything in place: the count of 4 below would be higher if
  // completion added its records again.
  group.EnsureDwgGroup();
  const TEscherRecordList& children = group.Root()->ContainedRecords;
  ASSERT_EQ(children.Count(), 4);
  EXPECT_NE(dynamic_cast<TEscherDggRecord*>(children[0]), nullptr);
  EXPECT_EQ(children[1], group.Get_BStore());
  // The low four bits of Pre are the record version, 0xF, and the upper twelve the instance, here
  // 2: (2 << 4) | 0xF = 0x2F.
  EXPECT_EQ(children[1]->Pre, 0x002F);
  EXPECT_NE(dynamic_cast<TEscherOPTRecord*>(children[2]), nullptr);
  EXPECT_NE(dynamic_cast<TEscherSplitMenuRecord*>(children[3]), nullptr);

  const TGroupBytes saved = GroupSavedBytes(group);
  // TotalSize has to match the saved bytes exactly, the outer record header included.
  EXPECT_EQ(static_cast<std::int64_t>(saved.size()), group.TotalSize());
  const std::vector<TBinRecord> records = SplitBinRecords(saved);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Id, 0x00EB);
  // A header-picture group writes its prefix before the DggContainer.
  TDrawingGroup headers(0x0866, 14);
  headers.EnsureDwgGroup();
  const std::vector<TBinRecord> headerRecords = SplitBinRecords(GroupSavedBytes(headers));
  ASSERT_EQ(headerRecords.size(), 1u);
  // The prefix fills body bytes 0 to 13, so byte 12 is its value 2. The container's header starts
  // at 14 with two bytes of Pre, which puts its id 0xF000 at bytes 16 and 17 as 00 F0.
  EXPECT_EQ(headerRecords[0].Body[12], 2);
  EXPECT_EQ(headerRecords[0].Body[16], 0x00);
  EXPECT_EQ(headerRecords[0].Body[17], 0xF0);
}

TEST(DrawingGroup, LoadedChildrenKeepTheirPlace) {
  const TGroupBytes extra = EscherBytes(0x0, 0xF0AA, {1, 2, 3});
  // The children take 24 and 11 bytes, so the whole stream is 8 + 35 = 43 bytes long. Cutting it
  // at 20 below splits the Dgg record 4 bytes into its body, so the load has to join pieces in the
  // middle of an atom.
  const TGroupBytes stream = EscherBytes(0xF, 0xF000, Concat({EmptyDgg(), extra}));
  TDrawingGroup group(0x00EB, 0);
  TGroupRecordQueue loader;
  // The stream goes on in a second group record, which the save writes as a CONTINUE.
  loader.Records.push_back(
      std::make_unique<TxBaseRecord>(0x00EB, TGroupBytes(stream.begin() + 20, stream.end())));
  TxBaseRecord first(0x00EB, TGroupBytes(stream.begin(), stream.begin() + 20));
  group.LoadFromStream(loader, first);
  // The load must have fetched the queued record itself, since the first one holds only 20 of the
  // 43 bytes.
  EXPECT_TRUE(loader.Records.empty());
  const std::vector<TBinRecord> written = SplitBinRecords(GroupSavedBytes(group));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Body, stream);

  group.EnsureDwgGroup();
  const TEscherRecordList& children = group.Root()->ContainedRecords;
  // Two loaded children and three added ones. The unknown record moves from index 1 to 3 because
  // the missing records that belong before it are inserted there, while the split menu goes after
  // it.
  ASSERT_EQ(children.Count(), 5);
  EXPECT_EQ(children[3]->Id, 0xF0AA);
  EXPECT_NE(dynamic_cast<TEscherSplitMenuRecord*>(children[4]), nullptr);

  TxBaseRecord again(0x00EB, stream);
  // A group that already has its root refuses another load with error code 4 and does not merge or
  // replace the tree.
  EXPECT_EQ(XlsCode([&] { group.LoadFromStream(loader, again); }), 4);
}

TEST(DrawingGroup, EmptiedOnlyWhenNoBoundDrawingHasARoot) {
  TDrawingGroup group(0x00EB, 0);
  TFakeBoundDrawing first;
  TFakeBoundDrawing second;
  // The group is given plain pointers to the drawings and asks them on each ClearIfEmpty, so
  // changing Root later takes effect without binding again.
  group.Bind(&first);
  group.Bind(&second);
  group.EnsureDwgGroup();
  first.Root = true;
  second.Root = true;
  // The new Dgg record counts no drawings; the drawings still hold their trees.
  ASSERT_TRUE(group.Root()->FindRec<TEscherDggRecord>()->IsEmpty());
  group.ClearIfEmpty();
  EXPECT_TRUE(group.HasRoot());

  first.Root = false;
  // One drawing with a root is enough to keep the group, whichever of the two it is.
  group.ClearIfEmpty();
  EXPECT_TRUE(group.HasRoot());
  second.Root = false;
  group.ClearIfEmpty();
  EXPECT_FALSE(group.HasRoot());
  // The picture store goes together with the root, so a pointer to it taken before the clearing
  // must not be used afterwards.
  EXPECT_EQ(group.Get_BStore(), nullptr);
  EXPECT_EQ(group.TotalSize(), 0);

  // A cleared group can be completed again with a fresh cache.
  group.EnsureDwgGroup();
  EXPECT_NE(group.Get_BStore(), nullptr);
  // The drawings are declared after the group and are destroyed before it; unbinding leaves the
  // group without pointers to them.
  group.Unbind(&first);
  group.Unbind(&second);
}
