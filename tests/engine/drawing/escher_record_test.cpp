// OfficeArt records: the header, the type table, loading with its bounds, ordering, the record
// list, saving whole and copying trees.
#include "engine/drawing/escher_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// Writes the list's records one after another into memory, headers included, so that a tree can be
// compared with the bytes it was loaded from.
std::vector<std::uint8_t> SaveWhole(TEscherRecordList& roots) {
  MemOle2 out;
  TSaveData saveData;
  roots.SaveToStream(out, saveData, nullptr);
  return out.GetBytes();
}

// Builds a fully loaded record without parent or drawing. The header's size comes from the body,
// so the two agree, and an empty body needs no LoadPiece because nothing is outstanding.
std::unique_ptr<TEscherDataRecord> RawRecord(std::uint16_t pre, std::uint16_t id,
                                             std::vector<std::uint8_t> body) {
  auto r = std::make_unique<TEscherDataRecord>(
      TEscherRecordHeader{pre, id, static_cast<std::uint32_t>(body.size())}, nullptr, nullptr, nullptr);
  if (!body.empty()) r->LoadPiece(body);
  return r;
}

}  // namespace

TEST(EscherRecordHeader, ReadsLittleEndianAndChecksRanges) {
  const std::vector<std::uint8_t> bytes = {0x23, 0x01, 0x0B, 0xF0, 0x04, 0x03, 0x02, 0x01};
  const TEscherRecordHeader h = TEscherRecordHeader::Create(bytes);
  EXPECT_EQ(h.Pre, 0x0123);
  EXPECT_EQ(h.Id, 0xF00B);
  EXPECT_EQ(h.Size, 0x01020304u);
  // A header takes eight bytes, so seven are refused instead of being read past their end.
  EXPECT_THROW(TEscherRecordHeader::Create(std::span(bytes).first(7)), rtl::ERangeError);
  struct Case {
    // The fields are 64 bits wide so that values just outside the header's 16-bit and 32-bit
    // fields, and negative ones, can be passed in without being cut down first.
    std::int64_t pre, id, size;
    bool ok;
  };
  for (const Case& c :
       {Case{0xFFFF, 0xFFFF, 0xFFFFFFFFLL, true}, Case{0x10000, 0, 0, false}, Case{0, 0x10000, 0, false},
        Case{0, 0, 0x100000000LL, false}, Case{0, 0, -1, false}, Case{-1, 0, 0, false}}) {
    SCOPED_TRACE(c.pre);
    if (c.ok)
      EXPECT_NO_THROW(TEscherRecordHeader::Create(c.pre, c.id, c.size));
    else
      EXPECT_THROW(TEscherRecordHeader::Create(c.pre, c.id, c.size), rtl::ERangeError);
  }
}

TEST(EscherRecord, InstanceAndVersion) {
  struct Case {
    std::uint16_t pre;
    std::int32_t instance, version;
  };
  // The low four bits are the version and the upper twelve the instance, so 0x0123 splits into
  // 0x012 and 3.
  for (const Case& c : {Case{0x0123, 0x012, 3}, Case{0xFFFF, 0xFFF, 0xF}, Case{0x000F, 0, 0xF}}) {
    TEscherDataRecord r(TEscherRecordHeader{c.pre, 0xF00E, 0}, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.Instance(), c.instance) << c.pre;
    EXPECT_EQ(r.Version(), c.version) << c.pre;
  }
}

// The record types and the class each becomes, as the file format defines them.
TEST(EscherRecordTypes, TableMatchesTheFormat) {
  using K = TEscherRecordKind;
  struct Case {
    std::uint16_t pre, id;
    K kind;
  };
  // The rows down to 0xF122 are the 22 listed types. The ids after them are not listed, and there
  // the version decides: 0xF0AA becomes a container with version 0xF and plain data with version
  // 0.
  const Case cases[] = {
      {0x000F, 0xF000, K::Container},
      {0x000F, 0xF001, K::BStore},
      {0x000F, 0xF002, K::Container},
      {0x000F, 0xF003, K::SpgrContainer},
      {0x000F, 0xF004, K::SpContainer},
      {0x000F, 0xF005, K::SolverContainer},
      {0x0000, 0xF006, K::Dgg},
      {0x0002, 0xF007, K::BSE},
      {0x0010, 0xF008, K::Dg},
      {0x0001, 0xF009, K::Spgr},
      {0x0002, 0xF00A, K::Sp},
      {0x0003, 0xF00B, K::Opt},
      {0x0000, 0xF00D, K::ClientTextbox},
      {0x0000, 0xF00F, K::ChildAnchor},
      {0x0000, 0xF010, K::ClientAnchor},
      {0x0000, 0xF011, K::ClientData},
      {0x0000, 0xF012, K::ConnectorRule},
      {0x0000, 0xF013, K::AlignRule},
      {0x0000, 0xF014, K::ArcRule},
      {0x0000, 0xF017, K::CalloutRule},
      {0x0040, 0xF11E, K::SplitMenu},
      {0x0000, 0xF122, K::XlsxShape},
      {0x0000, 0xF00C, K::Data},
      {0x0000, 0xF00E, K::Data},
      {0x0000, 0xF015, K::Data},
      {0x0000, 0xF016, K::Data},
      {0x0000, 0xF118, K::Data},
      {0x000F, 0xF0AA, K::Container},
      {0x0000, 0xF0AA, K::Data},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EscherRecordKindOf(TEscherRecordHeader{c.pre, c.id, 0}), c.kind) << std::hex << c.id;
  EXPECT_EQ(EscherTypeTable().size(), 22u);  // every listed type is checked above
}

TEST(EscherRecordLoad, UnknownRecordsAndUnlistedContainersComeBackWhole) {
  // The inner 0xF0AA container is of an unlisted type and has a nonzero instance as well as an
  // empty child, so saving must bring back the exact first word and a bare eight-byte header.
  const std::vector<std::uint8_t> stream = Concat({EscherBytes(
      0x000F, 0xF002,
      Concat({EscherBytes(0x0010, 0xF008, {2, 0, 0, 0, 0x01, 0x04, 0, 0}),
              EscherBytes(0x0040, 0xF00E, {1, 2, 3, 4, 5}),
              EscherBytes(0x001F, 0xF0AA,
                          Concat({EscherBytes(0x0000, 0xF0AB, {9, 8}), EscherBytes(0, 0xF0AC, {})}))}))});
  TFakeDwgCache dwg;
  TEscherDwgGroupCache group;
  TEscherRecordList roots;
  LoadEscherRecords(stream, TEscherLoadContext{&group, &dwg}, roots);
  ASSERT_EQ(roots.Count(), 1);
  auto* root = dynamic_cast<TEscherContainerRecord*>(roots[0]);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->ContainedRecords.Count(), 3);
  // Loading also registers the 0xF008 record with the drawing's cache, as a pointer to the record
  // in the tree and not to a copy.
  EXPECT_EQ(dwg.Dg, root->ContainedRecords[0]);
  auto* unlisted = dynamic_cast<TEscherContainerRecord*>(root->ContainedRecords[2]);
  ASSERT_NE(unlisted, nullptr);
  EXPECT_EQ(unlisted->ContainedRecords.Count(), 2);
  EXPECT_EQ(unlisted->ContainedRecords[0]->Get_Parent(), unlisted);
  EXPECT_EQ(root->TotalSizeNoSplit(), static_cast<std::int64_t>(stream.size()));
  EXPECT_EQ(SaveWhole(roots), stream);
}

TEST(EscherRecordLoad, RefusesBodiesPastTheirBoundAndDeepNesting) {
  // Wraps one data record in the given number of containers, from the inside out.
  auto nested = [](int depth) {
    std::vector<std::uint8_t> inner = EscherBytes(0, 0xF00E, {7});
    for (int i = 0; i < depth; ++i) inner = EscherBytes(0x000F, 0xF0AA, inner);
    return inner;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  };
  // The last argument of EscherBytes overrides the stated size, and a code of -1 marks the row
  // that loads without error. In the child case the child claims 9 bytes and its parent holds 2
  // after the child's header. The seven zeros that follow bring the stream up to 9, so the
  // parent's bound alone can refuse it. Nesting is accepted up to 64 containers and refused at 65.
  const Case cases[] = {
      {"root body past the caller's bytes", EscherBytes(0, 0xF00E, {1, 2, 3}, 4), 20},
      {"root size near 4 GB", EscherBytes(0, 0xF00E, {1, 2}, 0xFFFFFFF0u), 20},
      {"child past the parent's unread bytes",
       Concat(
           {EscherBytes(0x000F, 0xF002, EscherBytes(0, 0xF00E, {1, 2}, 9)), std::vector<std::uint8_t>(7, 0)}),
       20},
      {"truncated header", {0x0F, 0x00, 0x02, 0xF0, 0x00}, 20},
      {"header cut inside a container", EscherBytes(0x000F, 0xF002, {0, 0, 0x0E, 0xF0}), 20},
      {"64 containers deep", nested(64), -1},
      {"65 containers deep", nested(65), 20},
  };
  for (const Case& c : cases) {
    TEscherRecordList roots;
    EXPECT_EQ(XlsCode([&] { LoadEscherRecords(c.bytes, TEscherLoadContext{}, roots); }), c.code) << c.name;
  }
}

TEST(EscherRecord, OrdersByTypeWordLengthThenBytes) {
  struct Case {
    std::uint16_t preA, idA;
    std::vector<std::uint8_t> a;
    std::uint16_t preB, idB;
    std::vector<std::uint8_t> b;
    std::int32_t expected;
  };
  // In the first three rows the later keys point the other way, so a wrong order of keys would
  // flip the result: in the first, the body 1 is greater than 0, yet the lower type wins. In the
  // fourth, 0x80 read as a signed byte would be negative and sort first.
  const Case cases[] = {
      {0, 0xF00E, {1}, 0, 0xF00F, {0}, -1},             // type first
      {0x20, 0xF00E, {0}, 0x10, 0xF00E, {9}, 1},        // then the version-and-instance word
      {0, 0xF00E, {9}, 0, 0xF00E, {0, 0}, -1},          // then the length
      {0, 0xF00E, {1, 0x80}, 0, 0xF00E, {1, 0x7F}, 1},  // then the bytes, unsigned
      {0, 0xF00E, {1, 2}, 0, 0xF00E, {1, 2}, 0},
  };
  for (const Case& c : cases) {
    auto a = RawRecord(c.preA, c.idA, c.a);
    auto b = RawRecord(c.preB, c.idB, c.b);
    EXPECT_EQ(a->CompareTo(*b), c.expected);
    // Swapping the sides must give the exact opposite, which sorting and searching depend on.
    EXPECT_EQ(b->CompareTo(*a), -c.expected);
  }
}

TEST(EscherRecordList, SortsNilLastFindsAndInsertsInOrder) {
  TEscherRecordList list;
  list.Add(RawRecord(0, 0xF00E, {5}));
  list.Add(nullptr);
  list.Add(RawRecord(0, 0xF00E, {1}));
  list.Add(RawRecord(0, 0xF00E, {3}));
  // The probe is never put in the list; Find compares by content, so a separate record with the
  // same bytes is enough to look one up.
  const auto probe = RawRecord(0, 0xF00E, {2});
  std::int32_t index = -1;
  // Sorting gives 1, 3, 5, nil. The value 2 is missing, so Find returns false and leaves in index
  // the place where it belongs, 1. Inserting there keeps the list marked as sorted.
  EXPECT_FALSE(list.Find(*probe, index));  // sorts first
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list[3], nullptr);
  list.Insert(index, RawRecord(0, 0xF00E, {2}));
  EXPECT_TRUE(list.Sorted());
  std::vector<std::uint8_t> order;
  // The last entry is the nil one, which has no data to read, so the loop stops before it.
  for (std::int32_t i = 0; i < list.Count() - 1; ++i)
    order.push_back(static_cast<TEscherDataRecord*>(list[i])->Data[0]);
  EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 2, 3, 5}));
  EXPECT_TRUE(list.Find(*probe, index));
  EXPECT_EQ(index, 1);
  // Saving skips the nil entry.
  EXPECT_EQ(SaveWhole(list).size(), 4u * 9u);
  // A swap may break the order, so it must clear the sorted mark; otherwise a later Find would
  // search a list that is out of order.
  list.Swap(0, 1);
  EXPECT_FALSE(list.Sorted());
  TEscherRecord* gone = list[0];
  // The list owns its records, so after this gone is just an address to look for and must not be
  // dereferenced.
  list.Remove(gone);
  EXPECT_EQ(list.IndexOf(gone), -1);
  EXPECT_EQ(list.Count(), 4);
}

// A list starts in room its owner lends and moves to its own block as it outgrows it; either way
// every edit keeps the order a plain list of the same records would have.
TEST(EscherRecordList, EditsKeepTheirOrderInLentRoomAndPastIt) {
  struct TLent {
    TEscherRecordList List;
    TEscherFirstChildren<3> Room{List};
    // Room is declared after List and is therefore destroyed first. Emptying the list here, while
    // both still exist, keeps it from reaching into room that is gone.
    ~TLent() { List.Clear(); }
  };
  TLent lent;
  TEscherRecordList plain;
  std::vector<std::uint8_t> model;
  // The fixed seed makes the run repeatable: the standard defines this generator's output, so a
  // failure comes back at the same step.
  std::mt19937 random(7);
  std::uint8_t next = 0;
  auto check = [&](TEscherRecordList& list) {
    ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
    for (std::int32_t i = 0; i < list.Count(); ++i)
      EXPECT_EQ(static_cast<TEscherDataRecord*>(list[i])->Data[0], model[static_cast<std::size_t>(i)]);
  };
  for (int step = 0; step < 400; ++step) {
    // Of the five outcomes two append, one inserts, one deletes and one swaps. The lists therefore
    // grow by about two records in five steps, some 160 over the run, and soon pass the three
    // places lent to them.
    const std::uint32_t op = random() % 5;
    // Ranges from 0 to the size itself, because inserting at the very end is allowed. Deleting and
    // swapping need an existing entry, so they reduce it again by the size, which turns the end
    // position into 0.
    const auto at = static_cast<std::int32_t>(random() % (model.size() + 1));
    if (op <= 1 || model.empty()) {
      ++next;
      lent.List.Add(RawRecord(0, 0xF00E, {next}));
      plain.Add(RawRecord(0, 0xF00E, {next}));
      model.push_back(next);
    } else if (op == 2) {
      ++next;
      lent.List.Insert(at, RawRecord(0, 0xF00E, {next}));
      plain.Insert(at, RawRecord(0, 0xF00E, {next}));
      model.insert(model.begin() + at, next);
    } else if (op == 3) {
      const std::int32_t i = at % static_cast<std::int32_t>(model.size());
      // Extract hands over ownership, so the temporary frees the record after the comparison. The
      // plain list uses Delete instead, and both must leave the same order behind.
      EXPECT_EQ(static_cast<TEscherDataRecord*>(lent.List.Extract(i).get())->Data[0],
                model[static_cast<std::size_t>(i)]);
      plain.Delete(i);
      model.erase(model.begin() + i);
    } else {
      const std::int32_t i = at % static_cast<std::int32_t>(model.size());
      lent.List.Swap(0, i);
      plain.Swap(0, i);
      std::swap(model[0], model[static_cast<std::size_t>(i)]);
    }
    check(lent.List);
    check(plain);
  }
  // Guards the test itself: with a short final list, the move out of the lent room might hardly
  // have been tried.
  EXPECT_GT(model.size(), 20u);
  EXPECT_EQ(SaveWhole(lent.List), SaveWhole(plain));
  EXPECT_THROW(lent.List.Item(lent.List.Count()), std::out_of_range);
  // Count itself is a valid place to insert, so the first refused index is one more. Reading
  // already fails at Count, and with a different exception.
  EXPECT_THROW(lent.List.Insert(lent.List.Count() + 1, nullptr), rtl::ERangeError);
  lent.List.Clear();
  EXPECT_EQ(lent.List.Count(), 0);
}

// A shape's records lie in its container's own room up to five; a sixth and seventh move them out,
// and a copy and a save see all of them in order.
TEST(EscherRecord, AShapeOfMoreRecordsThanItsRoomCopiesAndSavesWhole) {
  TCopyContext ctx;
  std::vector<std::vector<std::uint8_t>> children;
  for (std::uint8_t i = 1; i <= 7; ++i) children.push_back(EscherBytes(0, 0xF00E, {i}));
  // Five records just fill the container's room, while seven go past it.
  for (std::size_t count : {std::size_t{5}, std::size_t{7}}) {
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < count; ++i) body.insert(body.end(), children[i].begin(), children[i].end());
    const std::vector<std::uint8_t> bytes = EscherBytes(0x000F, 0xF004, body);
    TEscherRecordList roots;
    LoadEscherRecords(bytes, TEscherLoadContext{}, roots);
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(roots[0]);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->ContainedRecords.Count(), static_cast<std::int32_t>(count));
    EXPECT_EQ(SaveWhole(roots), bytes);
    TEscherRecordList copies;
    copies.Add(TEscherRecord::Clone(shape, 0, 0, nullptr, nullptr, ctx.Info));
    // The originals are freed before the copy is saved, so a copy that still leaned on their room
    // or their bytes would show here.
    roots.Clear();
    EXPECT_EQ(SaveWhole(copies), bytes);
  }
}

TEST(EscherRecord, ProtocolErrors) {
  TCopyContext ctx;
  struct Case {
    const char* name;
    std::function<void()> f;
    std::int32_t code;
  };
  const Case cases[] = {
      {"saving a record not fully loaded",
       [] {
         // The header promises four bytes and two are loaded, so saving must fail with code 19
         // instead of writing a body shorter than its stated size.
         TEscherDataRecord r(TEscherRecordHeader{0, 0xF00E, 4}, nullptr, nullptr, nullptr);
         r.LoadPiece(std::vector<std::uint8_t>{1, 2});
         MemOle2 out;
         TSaveData sd;
         r.SaveToStream(out, sd, nullptr);
       },
       19},
      {"more loaded than stated",
       [] {
         TEscherDataRecord r(TEscherRecordHeader{0, 0xF00E, 2}, nullptr, nullptr, nullptr);
         // Set by hand, because LoadPiece refuses a piece that goes past the body, as the next
         // case shows, and could not bring the record into this state.
         r.LoadedDataSize = 3;
         (void)r.Loaded();
       },
       0},
      {"a piece past the body",
       [] {
         TEscherDataRecord r(TEscherRecordHeader{0, 0xF00E, 2}, nullptr, nullptr, nullptr);
         r.LoadPiece(std::vector<std::uint8_t>{1, 2, 3});
       },
       20},
      {"last record of an empty container",
       [] {
         TEscherContainerRecord(TEscherRecordHeader{0xF, 0xF002, 0}, nullptr, nullptr, nullptr)
             .Get_LastRecord();
       },
       20},
      {"client data for a record that takes none",
       [] { RawRecord(0, 0xF00E, {})->AssignClientData(nullptr, false); }, 20},
      {"copying a list into itself",
       [&] {
         TEscherRecordList list;
         // One record makes the copy a real one; an empty list would have nothing to copy.
         list.Add(RawRecord(0, 0xF00E, {1}));
         list.CopyFrom(0, 0, &list, nullptr, nullptr, ctx.Info);
       },
       0},
      {"copying inside a drawing without patriarch",
       [&] {
         // The cache's Patriarch is left unset, so CopyDwg has no container to append the copy to.
         TFakeDwgCache dwg;
         TEscherDataRecord r(TEscherRecordHeader{0, 0xF00E, 0}, nullptr, &dwg, nullptr);
         r.CopyDwg(0, 0, ctx.Info);
       },
       20},
  };
  for (const Case& c : cases) EXPECT_EQ(XlsCode(c.f), c.code) << c.name;
}

TEST(EscherRecord, CopyingATreeReparentsAndStampsTheSource) {
  TCopyContext ctx;
  // A null source is allowed and gives a null copy.
  EXPECT_EQ(TEscherRecord::Clone(nullptr, 0, 0, nullptr, nullptr, ctx.Info), nullptr);
  TEscherRecordList roots;
  LoadEscherRecords(
      EscherBytes(0x000F, 0xF0AA, Concat({EscherBytes(0, 0xF00E, {1, 2}), EscherBytes(0, 0xF0AB, {3})})),
      TEscherLoadContext{}, roots);
  auto* source = static_cast<TEscherContainerRecord*>(roots[0]);
  TFakeDwgCache newDwg;
  // The new drawing is passed for the top record, and the loop below checks that it reaches the
  // children as well, together with their new parent.
  std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(source, 0, 0, &newDwg, nullptr, ctx.Info);
  auto* c = dynamic_cast<TEscherContainerRecord*>(copy.get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->ContainedRecords.Count(), 2);
  for (std::int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(c->ContainedRecords[i]->Get_Parent(), c);
    EXPECT_EQ(c->ContainedRecords[i]->DwgCache, &newDwg);
    // Each source record remembers its copy for the current generation, so code that has a source
    // record can find its counterpart in the new tree.
    EXPECT_EQ(source->ContainedRecords[i]->Get_CopiedTo(ctx.Info.CopiedGen()), c->ContainedRecords[i]);
    EXPECT_EQ(c->ContainedRecords[i]->CompareTo(*source->ContainedRecords[i]), 0);
  }
  // The copy owns its bytes.
  static_cast<TEscherDataRecord*>(c->ContainedRecords[0])->Data[0] = 9;
  EXPECT_EQ(static_cast<TEscherDataRecord*>(source->ContainedRecords[0])->Data[0], 1);
  // Another generation forgets the copy; the copy itself was never copied.
  EXPECT_EQ(source->Get_CopiedTo(TCopiedGen::Create(2)), nullptr);
  EXPECT_EQ(c->Get_CopiedTo(ctx.Info.CopiedGen()), nullptr);
}

// What a record keeps aside (its last copy) lives outside it, by the record's address: it goes with
// the record, and a record made later, wherever it lies, starts without one.
TEST(EscherRecord, ACopyLinkGoesWithItsRecord) {
  TCopyContext ctx;
  for (int round = 0; round < 3; ++round) {
    // The record of the round before has been freed, so this one may get the same address. A link
    // left behind under that address would turn up here as a copy that was never made.
    std::unique_ptr<TEscherRecord> fresh = RawRecord(0, 0xF00E, {1, 2});
    EXPECT_EQ(fresh->Get_CopiedTo(ctx.Info.CopiedGen()), nullptr) << round;
    std::unique_ptr<TEscherRecord> copy = TEscherRecord::Clone(fresh.get(), 0, 0, nullptr, nullptr, ctx.Info);
    EXPECT_EQ(fresh->Get_CopiedTo(ctx.Info.CopiedGen()), copy.get()) << round;
    // A copy of a copied record knows the same copy, as its source does.
    std::unique_ptr<TEscherRecord> clone = fresh->MemberwiseClone();
    EXPECT_EQ(clone->Get_CopiedTo(ctx.Info.CopiedGen()), copy.get()) << round;
  }
}

// Bodies are carved from memory shared by every drawing: a record taken into another tree keeps
// its body after the tree it came from is gone, and so does a copy of it.
TEST(EscherRecord, ARecordMovedToAnotherTreeOutlivesTheTreeItCameFrom) {
  TCopyContext ctx;
  const std::vector<std::uint8_t> moved = EscherBytes(0, 0xF00E, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TEscherRecordList into;
  LoadEscherRecords(EscherBytes(0x000F, 0xF0AA, EscherBytes(0, 0xF0AB, {7})), TEscherLoadContext{}, into);
  auto* target = static_cast<TEscherContainerRecord*>(into[0]);
  std::unique_ptr<TEscherRecord> copy;
  {
    // The inner scope ends the source tree's life before anything is saved, so the saves below
    // read bodies whose first owner is gone.
    TEscherRecordList from;
    LoadEscherRecords(EscherBytes(0x000F, 0xF0AA, Concat({EscherBytes(0, 0xF0AB, {6}), moved})),
                      TEscherLoadContext{}, from);
    auto* source = static_cast<TEscherContainerRecord*>(from[0]);
    std::unique_ptr<TEscherRecord> record = source->ContainedRecords.Extract(1);
    // Points the record at its new container before the old one is destroyed; otherwise its parent
    // pointer would be left dangling.
    record->Set_Parent(target);
    // Must come before the move below, which leaves record null.
    copy = TEscherRecord::Clone(record.get(), 0, 0, nullptr, nullptr, ctx.Info);
    target->ContainedRecords.Add(std::move(record));
    from.Clear();
  }
  // The container's stated size has to follow its new content: it was loaded with 9 bytes of body
  // and is saved with 9 + 17 = 26.
  EXPECT_EQ(SaveWhole(into), EscherBytes(0x000F, 0xF0AA, Concat({EscherBytes(0, 0xF0AB, {7}), moved})));
  TEscherRecordList copies;
  copies.Add(std::move(copy));
  EXPECT_EQ(SaveWhole(copies), moved);
}

TEST(EscherRecord, CopyDwgAppendsTheTopLevelObjectToThePatriarch) {
  TCopyContext ctx;
  TFakeDwgCache dwg;
  TEscherRecordList roots;
  // Three levels: the outer container serves as the patriarch, the middle one is a top-level
  // object and the innermost is a plain record inside it.
  LoadEscherRecords(EscherBytes(0x000F, 0xF0AA, EscherBytes(0x000F, 0xF0AB, EscherBytes(0, 0xF00E, {4}))),
                    TEscherLoadContext{nullptr, &dwg}, roots);
  auto* patriarch = static_cast<TEscherContainerRecord*>(roots[0]);
  // Can be set only after loading, since the patriarch is itself one of the loaded records.
  dwg.Patriarch = patriarch;
  auto* object = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[0]);
  TEscherRecord* inner = object->ContainedRecords[0];
  // The search upwards stops at the patriarch's direct child and does not return the patriarch.
  EXPECT_EQ(inner->FindRoot(), object);
  // Called on the inner record, this copies the whole object around it, yet returns the
  // counterpart of the record it was called on, not the object's copy.
  TEscherRecord* innerCopy = inner->CopyDwg(0, 0, ctx.Info);
  ASSERT_EQ(patriarch->ContainedRecords.Count(), 2);
  auto* objectCopy = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[1]);
  EXPECT_EQ(objectCopy->Get_Parent(), patriarch);
  EXPECT_EQ(innerCopy, objectCopy->ContainedRecords[0]);
}
