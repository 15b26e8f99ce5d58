// Cutting an OfficeArt tree into records of the binary format: record sizes, continuation ids and
// prefixes, headers cut by a break, object records between shapes, and sizing equal to writing.
#include "engine/drawing/drawing_record_split.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_record.h"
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
}
