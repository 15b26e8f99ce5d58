// Cutting an OfficeArt tree into records of the binary format: record sizes, continuation ids and
// prefixes, headers cut by a break, object records between shapes, and sizing equal to writing.
#include "engine/drawing/drawing_record_split.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_record.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// A raw record of total bytes (header included), its body counting up.
std::unique_ptr<TEscherDataRecord> RecordOfTotal(std::int32_t total) {
  std::vector<std::uint8_t> body(static_cast<std::size_t>(total - kEscherHeaderSize));
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  auto r = std::make_unique<TEscherDataRecord>(
      TEscherRecordHeader{0, 0xF00E, static_cast<std::uint32_t>(body.size())}, nullptr, nullptr, nullptr);
  if (!body.empty()) r->LoadPiece(body);
  return r;
}

std::vector<std::uint8_t> WholeBytes(TEscherRecord& r) {
  MemOle2 out;
  TSaveData sd;
  r.SaveToStream(out, sd, nullptr);
  return out.GetBytes();
}

struct TSaved {
  std::vector<std::uint8_t> Bytes;
  std::int64_t Sized;
};

TSaved SaveSplit(TEscherRecord& root, std::int32_t recordId, const std::vector<std::uint8_t>& prefix) {
  MemOle2 out;
  TSaveData sd;
  SaveDrawingRecords(out, sd, root, recordId, prefix, 0);
  return {out.GetBytes(), DrawingRecordsSize(root, static_cast<std::int32_t>(prefix.size()), 0)};
}

// Stands in for a ClientData atom whose OBJ record follows it in the stream: the next OfficeArt
// record must open a new drawing record.
class TFakeClientDataRecord : public TEscherDataRecord {
 public:
  static constexpr std::int32_t kObjSize = 4 + 6;
  TFakeClientDataRecord() : TEscherDataRecord(TEscherRecordHeader{0, 0xF011, 0}, nullptr, nullptr, nullptr) {}
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override {
    return std::make_unique<TFakeClientDataRecord>();
  }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override {
    TEscherDataRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
    pendingId = 0x00EC;
    realPos += kObjSize;
  }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override {
    TEscherDataRecord::SaveToStream(stream, saveData, breaks);
    stream.WriteHeader(0x005D, 6);
    const std::vector<std::uint8_t> obj = {1, 2, 3, 4, 5, 6};
    stream.Write(obj, 0, 6);
    if (breaks != nullptr) breaks->AddToZeroPos(kObjSize);
  }
};

std::unique_ptr<TEscherContainerRecord> Container(std::uint16_t id) {
  auto c =
      std::make_unique<TEscherContainerRecord>(TEscherRecordHeader{0x000F, id, 0}, nullptr, nullptr, nullptr);
  return c;
}

}  // namespace

TEST(DrawingRecordSplit, RecordSizesAndContinuations) {
  struct Case {
    std::int32_t total;
    std::vector<std::size_t> bodies;
  };
  const Case cases[] = {
      {8224, {8224}},
      {8225, {8224, 1}},
      {20000, {8224, 8224, 3552}},
      {8, {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    auto root = RecordOfTotal(c.total);
    const TSaved saved = SaveSplit(*root, kDrawingRecordId, {});
    const std::vector<TBinRecord> records = SplitBinRecords(saved.Bytes);
    ASSERT_EQ(records.size(), c.bodies.size());
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Id, i == 0 ? 0x00EC : 0x003C);
      EXPECT_EQ(records[i].Body.size(), c.bodies[i]);
      joined.insert(joined.end(), records[i].Body.begin(), records[i].Body.end());
    }
    EXPECT_EQ(joined, WholeBytes(*root));
    EXPECT_EQ(saved.Sized, static_cast<std::int64_t>(saved.Bytes.size()));
  }
  auto big = RecordOfTotal(20000);
  EXPECT_EQ(SaveSplit(*big, kDrawingRecordId, {}).Bytes.size(), 20012u);
}

TEST(DrawingRecordSplit, HeaderImageRecordsCarryTheirPrefix) {
  struct Case {
    std::uint8_t flags, continued;
  };
  for (const Case& c : {Case{1, 5}, Case{2, 6}}) {
    auto root = RecordOfTotal(20000);
    const TSaved saved = SaveSplit(*root, kHeaderImageRecordId, HeaderImagePrefix(c.flags));
    EXPECT_EQ(saved.Bytes.size(), 20054u);
    EXPECT_EQ(saved.Sized, 20054);
    const std::vector<TBinRecord> records = SplitBinRecords(saved.Bytes);
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Id, 0x0866);
      EXPECT_EQ(records[i].Body.size(), i < 2 ? 8224u : 3580u + 14u);
      EXPECT_EQ(records[i].Body[0], 0x66);
      EXPECT_EQ(records[i].Body[1], 0x08);
      EXPECT_EQ(records[i].Body[12], i == 0 ? c.flags : c.continued);
      joined.insert(joined.end(), records[i].Body.begin() + 14, records[i].Body.end());
    }
    EXPECT_EQ(joined, WholeBytes(*root));
  }
}

TEST(DrawingRecordSplit, AHeaderCutByABreakIsWrittenAroundTheNewRecord) {
  auto root = Container(0xF002);
  // 8 (container header) + 8213 = 8221: the next header starts 3 bytes before the break.
  root->ContainedRecords.Add(RecordOfTotal(8213));
  root->ContainedRecords.Add(RecordOfTotal(20));
  root->LoadedDataSize = root->TotalDataSize =
      static_cast<std::int32_t>(root->ContainedRecords.TotalSizeNoSplit());
  const TSaved saved = SaveSplit(*root, kDrawingRecordId, {});
  const std::vector<TBinRecord> records = SplitBinRecords(saved.Bytes);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Body.size(), 8224u);
  EXPECT_EQ(records[1].Body.size(), 17u);  // the header's last 5 bytes and a body of 12
  const std::vector<std::uint8_t> whole = WholeBytes(*root);
  EXPECT_EQ(std::vector<std::uint8_t>(records[0].Body.end() - 3, records[0].Body.end()),
            std::vector<std::uint8_t>(whole.begin() + 8221, whole.begin() + 8224));
  EXPECT_EQ(std::vector<std::uint8_t>(records[1].Body.begin(), records[1].Body.begin() + 5),
            std::vector<std::uint8_t>(whole.begin() + 8224, whole.begin() + 8229));
  EXPECT_EQ(saved.Sized, static_cast<std::int64_t>(saved.Bytes.size()));
}

TEST(DrawingRecordSplit, AnObjectRecordAfterAShapeOpensANewDrawingRecord) {
  auto root = Container(0xF002);
  auto shape1 = Container(0xF004);
  shape1->ContainedRecords.Add(RecordOfTotal(30));
  shape1->ContainedRecords.Add(std::make_unique<TFakeClientDataRecord>());
  shape1->LoadedDataSize = shape1->TotalDataSize = 38;
  auto shape2 = Container(0xF004);
  shape2->ContainedRecords.Add(RecordOfTotal(8300));
  shape2->LoadedDataSize = shape2->TotalDataSize = 8300;
  root->ContainedRecords.Add(std::move(shape1));
  root->ContainedRecords.Add(std::move(shape2));
  root->LoadedDataSize = root->TotalDataSize =
      static_cast<std::int32_t>(root->ContainedRecords.TotalSizeNoSplit());
  const TSaved saved = SaveSplit(*root, kDrawingRecordId, {});
  const std::vector<TBinRecord> records = SplitBinRecords(saved.Bytes);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Id, 0x00EC);
  EXPECT_EQ(records[0].Body.size(), 8u + 8u + 30u + 8u);  // up to the client data atom
  EXPECT_EQ(records[1].Id, 0x005D);
  EXPECT_EQ(records[2].Id, 0x00EC);  // not a continuation, though the first record was far from full
  EXPECT_EQ(records[2].Body.size(), 8224u);
  EXPECT_EQ(records[3].Id, 0x003C);
  EXPECT_EQ(records[3].Body.size(), 8308u - 8224u);
  EXPECT_EQ(saved.Sized, static_cast<std::int64_t>(saved.Bytes.size()));
}

TEST(DrawingRecordSplit, BreakListErrors) {
  TBreakList breaks({}, 0);
  EXPECT_EQ(XlsCode([&] { (void)breaks.AcumSize(); }), 0);
  breaks.Add(0x00EC, 0);
  EXPECT_EQ(XlsCode([&] { (void)breaks.Get_CurrentSize(); }), 0);
  // A stream already past the next break was not written as planned.
  MemOle2 out;
  TSaveData sd;
  out.WriteHeader(1, 0);
  breaks.Add(0, 0);
  EXPECT_EQ(XlsCode([&] { TEscherRecord::CheckSplit(out, sd, &breaks); }), 0);
  // No record header holds a larger id or size: such a plan could not be written.
  EXPECT_EQ(XlsCode([&] { breaks.Add(0x10000, 0); }), 0);
  EXPECT_EQ(XlsCode([&] { breaks.Add(0x003C, 0x10000); }), 0);
  EXPECT_EQ(breaks.Get_Count(), 2);
  breaks.Add(0x003C, 0xFFFF);
  EXPECT_EQ(breaks.Get_Item(2).AcumSize, 0xFFFF);
}

namespace {

// Counts the plans made of the tree it sits in.
class TPlanCountingRecord : public TEscherDataRecord {
 public:
  explicit TPlanCountingRecord(std::int32_t& plans)
      : TEscherDataRecord(TEscherRecordHeader{0, 0xF00E, 0}, nullptr, nullptr, nullptr), plans_(plans) {}
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override {
    return std::make_unique<TPlanCountingRecord>(plans_);
  }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override {
    ++plans_;
    TEscherDataRecord::SplitRecords(context, nextPos, extraLen, continueId, breaks, pendingId, realPos);
  }

 private:
  std::int32_t& plans_;
};

// Two shapes of 8,300 bytes and more, the first with its object record when withObject (header
// and footer pictures have none): records of every kind.
std::unique_ptr<TEscherContainerRecord> TwoShapes(std::int32_t& plans, bool withObject = true) {
  auto root = Container(0xF002);
  auto shape1 = Container(0xF004);
  shape1->ContainedRecords.Add(RecordOfTotal(30));
  if (withObject) shape1->ContainedRecords.Add(std::make_unique<TFakeClientDataRecord>());
  shape1->ContainedRecords.Add(std::make_unique<TPlanCountingRecord>(plans));
  shape1->LoadedDataSize = shape1->TotalDataSize = withObject ? 46 : 38;
  auto shape2 = Container(0xF004);
  shape2->ContainedRecords.Add(RecordOfTotal(8300));
  shape2->LoadedDataSize = shape2->TotalDataSize = 8300;
  root->ContainedRecords.Add(std::move(shape1));
  root->ContainedRecords.Add(std::move(shape2));
  root->LoadedDataSize = root->TotalDataSize =
      static_cast<std::int32_t>(root->ContainedRecords.TotalSizeNoSplit());
  return root;
}

// Sizes and writes root in the pass in force, as a workbook's save does, behind 5 bytes already
// written; answers the bytes after those and the size.
TSaved SizeThenSave(TEscherRecord& root, std::int32_t recordId, const std::vector<std::uint8_t>& prefix,
                    TDrawingRecordsPlan& plan) {
  const std::int64_t sized = DrawingRecordsSize(root, recordId, prefix, 0, plan);
  MemOle2 out;
  TSaveData sd;
  out.WriteHeader(0x0012, 1);
  out.Write(std::vector<std::uint8_t>{9}, 0, 1);
  SaveDrawingRecords(out, sd, root, recordId, prefix, 0, plan);
  const std::vector<std::uint8_t> bytes = out.GetBytes();
  return {std::vector<std::uint8_t>(bytes.begin() + 5, bytes.end()), sized};
}

}  // namespace

// In a save pass the writing uses the plan the sizing made (one plan, the same bytes as planning
// twice); outside one, or for another tree, id or prefix, the plan is made again.
TEST(DrawingRecordSplit, TheWritingUsesThePlanTheSizingKeptInTheSamePass) {
  struct Case {
    std::int32_t recordId;
    std::vector<std::uint8_t> prefix;
  };
  for (const Case& c : {Case{kDrawingRecordId, {}}, Case{kHeaderImageRecordId, HeaderImagePrefix(1)}}) {
    SCOPED_TRACE(c.recordId);
    const bool withObject = c.recordId == kDrawingRecordId;
    std::int32_t plans = 0;
    auto root = TwoShapes(plans, withObject);
    const TSaved twice = SaveSplit(*root, c.recordId, c.prefix);
    EXPECT_EQ(plans, 2);
    ASSERT_EQ(twice.Sized, static_cast<std::int64_t>(twice.Bytes.size()));

    plans = 0;
    TDrawingRecordsPlan plan;
    {
      const TEscherSavePass pass;
      const TSaved once = SizeThenSave(*root, c.recordId, c.prefix, plan);
      EXPECT_EQ(plans, 1);
      EXPECT_EQ(once.Bytes, twice.Bytes);
      EXPECT_EQ(once.Sized, twice.Sized);
      // The writing took the plan: a second save in the pass plans afresh.
      EXPECT_FALSE(plan.Kept());
    }
    plans = 0;
    {
      // Outside a pass nothing is kept.
      EXPECT_EQ(DrawingRecordsSize(*root, c.recordId, c.prefix, 0, plan), twice.Sized);
      EXPECT_FALSE(plan.Kept());
      EXPECT_EQ(plans, 1);
    }
    // A plan made for another tree, id or prefix is not used.
    std::int32_t otherPlans = 0;
    auto other = TwoShapes(otherPlans, withObject);
    other->ContainedRecords.Add(RecordOfTotal(40));
    other->LoadedDataSize = other->TotalDataSize += 40;
    const TSaved otherBytes = SaveSplit(*other, c.recordId, c.prefix);
    {
      const TEscherSavePass pass;
      (void)DrawingRecordsSize(*root, c.recordId, c.prefix, 0, plan);
      MemOle2 out;
      TSaveData sd;
      SaveDrawingRecords(out, sd, *other, c.recordId, c.prefix, 0, plan);
      EXPECT_EQ(out.GetBytes(), otherBytes.Bytes);
      (void)DrawingRecordsSize(*other, kDrawingRecordId, HeaderImagePrefix(2), 0, plan);
      MemOle2 out2;
      SaveDrawingRecords(out2, sd, *other, c.recordId, c.prefix, 0, plan);
      EXPECT_EQ(out2.GetBytes(), otherBytes.Bytes);
    }
  }
}

// A tree edited between two saves is planned again: the second save writes the edited tree as a
// save without any kept plan does, also when the first pass only sized it.
TEST(DrawingRecordSplit, AnEditBetweenTwoSavesIsPlannedAgain) {
  std::int32_t plans = 0;
  auto root = TwoShapes(plans);
  TDrawingRecordsPlan plan;
  TSaved first;
  {
    const TEscherSavePass pass;
    first = SizeThenSave(*root, kDrawingRecordId, {}, plan);
  }
  auto* shape1 = static_cast<TEscherContainerRecord*>(root->ContainedRecords[0]);
  shape1->ContainedRecords.Insert(0, RecordOfTotal(9000));
  shape1->LoadedDataSize = shape1->TotalDataSize += 9000;
  root->LoadedDataSize = root->TotalDataSize += 9000;
  {
    // Sized only: the pass ends with the plan kept.
    const TEscherSavePass pass;
    (void)DrawingRecordsSize(*root, kDrawingRecordId, {}, 0, plan);
    EXPECT_TRUE(plan.Kept());
  }
  root->ContainedRecords.Delete(1);
  root->LoadedDataSize = root->TotalDataSize -= 8300;
  const TSaved expected = SaveSplit(*root, kDrawingRecordId, {});
  plans = 0;
  TSaved second;
  {
    const TEscherSavePass pass;
    second = SizeThenSave(*root, kDrawingRecordId, {}, plan);
  }
  EXPECT_EQ(plans, 1);
  EXPECT_EQ(second.Bytes, expected.Bytes);
  EXPECT_EQ(second.Sized, static_cast<std::int64_t>(second.Bytes.size()));
  EXPECT_NE(second.Bytes.size(), first.Bytes.size());
  const std::vector<TBinRecord> records = SplitBinRecords(second.Bytes);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].Id, 0x003C);
  EXPECT_EQ(records[2].Id, 0x005D);
}

// A group's size, counted by the plan and kept for the writing of the headers above it, is its
// OfficeArt bytes only: not the object records between its shapes, nor the headers of the records
// that continue a body cut at 8,224 bytes.
TEST(DrawingRecordSplit, AGroupKeepsTheSizeThePlanCountedWithoutObjectRecordsOrRecordHeaders) {
  std::int32_t plans = 0;
  auto shapes = TwoShapes(plans);
  auto outer = std::make_unique<TEscherSpgrContainerRecord>(TEscherRecordHeader{0x000F, 0xF003, 0}, nullptr,
                                                            nullptr, nullptr);
  auto inner = std::make_unique<TEscherSpgrContainerRecord>(TEscherRecordHeader{0x000F, 0xF003, 0}, nullptr,
                                                            nullptr, nullptr);
  while (shapes->ContainedRecords.Count() > 0)
    inner->ContainedRecords.Add(shapes->ContainedRecords.Extract(0));
  outer->ContainedRecords.Add(RecordOfTotal(24));
  outer->ContainedRecords.Add(std::move(inner));
  auto root = Container(0xF002);
  root->ContainedRecords.Add(RecordOfTotal(16));
  root->ContainedRecords.Add(std::move(outer));
  const std::int64_t rootSize = root->TotalSizeNoSplit();
  const std::int64_t outerSize = root->ContainedRecords[1]->TotalSizeNoSplit();
  root->LoadedDataSize = root->TotalDataSize = static_cast<std::int32_t>(rootSize - kEscherHeaderSize);
  ASSERT_EQ(outerSize, 8 + 24 + 8 + (8 + 46) + (8 + 8300));

  TDrawingRecordsPlan plan;
  TSaved saved;
  {
    const TEscherSavePass pass;
    saved = SizeThenSave(*root, kDrawingRecordId, {}, plan);
    EXPECT_EQ(root->ContainedRecords[1]->TotalSizeNoSplit(), outerSize);
  }
  EXPECT_EQ(saved.Sized, static_cast<std::int64_t>(saved.Bytes.size()));
  const std::vector<TBinRecord> records = SplitBinRecords(saved.Bytes);
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[1].Id, 0x005D);
  EXPECT_EQ(records[3].Id, 0x003C);
  // The headers: the drawing at 0, its first record at 8, the outer group at 24.
  const std::vector<std::uint8_t>& first = records[0].Body;
  const auto sizeAt = [&first](std::size_t at) {
    return static_cast<std::int64_t>(first[at + 4] | (first[at + 5] << 8) | (first[at + 6] << 16) |
                                     (static_cast<std::uint32_t>(first[at + 7]) << 24));
  };
  EXPECT_EQ(sizeAt(0), rootSize - kEscherHeaderSize);
  EXPECT_EQ(sizeAt(24), outerSize - kEscherHeaderSize);
  EXPECT_EQ(sizeAt(24 + 8 + 24), outerSize - kEscherHeaderSize - 24 - kEscherHeaderSize);
}
