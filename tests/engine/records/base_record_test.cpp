/*
 * Checks how raw records store, copy, save and free their bodies together with the continuation
 * pieces chained behind them. A record writes its own header and body and then walks the chain,
 * and the two size methods must agree with the bytes that come out. Other tests cover the limits
 * on lengths, offsets and followers, where a refused call must leave the body, the chain or the
 * output unchanged. Records that cannot be stored, one-value bodies and the forms of the save data
 * close the set.
 */
#include "engine/records/base_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Saved;

// Gives a body of three bytes followed by pieces of two and one. The constructor takes the chain
// by reference and empties the caller's pointer, so a named variable is needed.
std::unique_ptr<TxBaseRecord> RecordWithTwoPieces() {
  std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, Bytes{4, 5});
  chain->AddContinue(std::make_unique<TContinueRecord>(0x812, Bytes{6}));
  auto rec = std::make_unique<TxBaseRecord>(0xFC, Bytes{1, 2, 3}, chain);
  EXPECT_EQ(chain, nullptr);  // taken over
  return rec;
}

TEST(RecordHeaderTest, LengthLimit) {
  TRecordHeader h;
  // 8233 is the largest length that can be read back. Set_Size accepts 8234 without complaint; the
  // check sits in Get_Size.
  h.Set_Size(8233);
  EXPECT_EQ(h.Get_Size(), 8233);
  h.Set_Size(8234);
  try {
    h.Get_Size();
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
    EXPECT_EQ(e.Message(), u"Error reading Excel records. File invalid");
  }
}

TEST(RawRecordTest, ChainSavesByteForByteAndSizesMatch) {
  auto rec = RecordWithTwoPieces();
  const Bytes saved = Saved(*rec);
  EXPECT_EQ(saved, (Bytes{0xFC, 0, 3, 0, 1, 2, 3, 0x3C, 0, 2, 0, 4, 5, 0x12, 0x08, 1, 0, 6}));
  // Six body bytes plus three headers of 4 bytes make 18.
  EXPECT_EQ(rec->TotalSize(), 3 + 2 + 1 + 12);
  EXPECT_EQ(rec->TotalSize(), static_cast<std::int32_t>(saved.size()));
  EXPECT_EQ(rec->TotalSizeNoHeaders(), 6);

  TxBaseRecord empty(0x0A, Bytes{});
  EXPECT_EQ(Saved(empty), (Bytes{0x0A, 0, 0, 0}));
  EXPECT_EQ(empty.TotalSize(), 4);
}

TEST(RawRecordTest, BodyPastTheHeaderCountIsRefused) {
  // The length field in the header has 16 bits, so 0xFFFF is the largest body that can be saved;
  // 0x10000 would be written as 0.
  TxBaseRecord fits(0xEC, Bytes(0xFFFF, 7));
  EXPECT_EQ(Saved(fits).size(), 4u + 0xFFFF);
  TxBaseRecord over(0xEC, Bytes(0x10000, 7));
  MemOle2 out;
  TSaveData sd;
  try {
    over.SaveToStream(out, sd, 0);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 3);
  }
  // The refusal comes before the header is written, so no half record is left in the stream.
  EXPECT_TRUE(out.GetBytes().empty());
}

TEST(RawRecordTest, CopyIsIndependent) {
  auto rec = RecordWithTwoPieces();
  std::unique_ptr<TBaseRecord> copy = TBaseRecord::Clone(rec.get(), nullptr);
  auto* raw = dynamic_cast<TxBaseRecord*>(copy.get());
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(raw->Continue, nullptr);
  EXPECT_NE(raw->Continue.get(), rec->Continue.get());
  // One byte is changed in the body and one in the last piece, since a copy that shared either of
  // them would alter the source.
  raw->Data[0] = 99;
  raw->Continue->Continue->Data[0] = 98;
  EXPECT_EQ(rec->Data[0], 1);
  EXPECT_EQ(rec->Continue->Continue->Data[0], 6);
  const Bytes before = Saved(*raw);
  // With the source destroyed, the copy must still save the same bytes, which fails if it points
  // into the old chain.
  rec.reset();
  EXPECT_EQ(Saved(*raw), before);
  EXPECT_NE(dynamic_cast<TContinueRecord*>(raw->Continue.get()), nullptr);

  EXPECT_EQ(TBaseRecord::Clone(nullptr, nullptr), nullptr);
  TBaseRecord::ReleaseRec(nullptr);
  TBaseRecord::ReleaseRec(std::move(copy));
}

TEST(RawRecordTest, AccessorsAreCheckedAndNeverGrowTheBody) {
  TxBaseRecord r(0x10, Bytes{0xFE, 0xFF, 0, 0, 0, 0});
  EXPECT_EQ(r.GetWord(0), 0xFFFE);
  EXPECT_EQ(r.GetInt16(0), -2);
  r.SetWord(2, 0x12345);  // low 16 bits
  r.SetCardinal(2, 0xAABBCCDDLL);
  EXPECT_EQ(r.GetCardinal(2), 0xAABBCCDDLL);
  Bytes part;
  // The low byte is stored first, so 0xAABBCCDD at offset 2 begins with 0xDD, and two bytes from
  // offset 1 are 0xFF and 0xDD.
  r.GetArray(1, 2, part);
  EXPECT_EQ(part, (Bytes{0xFF, 0xDD}));
  // The body ends at offset 5. A word at 5, a cardinal at 3 and three bytes from 4 would all need
  // offset 6.
  EXPECT_THROW(r.GetWord(5), rtl::ERangeError);
  EXPECT_THROW(r.SetCardinal(3, 1), rtl::ERangeError);
  EXPECT_THROW(r.GetArray(4, 3, part), rtl::ERangeError);
  EXPECT_EQ(r.Get_DataSize(), 6);
}

TEST(RawRecordTest, SecondFollowerIsRefused) {
  TContinueRecord piece(0x3C, Bytes{1});
  piece.AddContinue(std::make_unique<TContinueRecord>(0x3C, Bytes{2}));
  try {
    piece.AddContinue(std::make_unique<TContinueRecord>(0x3C, Bytes{3}));
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
  }
  // The first follower must survive the refused call.
  EXPECT_EQ(piece.Continue->Data, Bytes{2});
}

TEST(RawRecordTest, LongChainIsFreedWithoutDeepRecursion) {
  auto rec = std::make_unique<TxBaseRecord>(0xFC, Bytes{1});
  TContinueRecord* last = nullptr;
  // Freeing piece by piece through nested destructors would use stack for each of the 200,000
  // links. The last pointer lets the loop append without walking the chain.
  for (int i = 0; i < 200000; ++i) {
    auto piece = std::make_unique<TContinueRecord>(0x3C, Bytes{});
    TContinueRecord* p = piece.get();
    if (last == nullptr)
      rec->Continue = std::move(piece);
    else
      last->Continue = std::move(piece);
    last = p;
  }
  EXPECT_EQ(rec->TotalSizeNoHeaders(), 1);
  rec.reset();
}

class MarkerRecord : public TNotStorableRecord {
 public:
  // A working clone here shows that the refusal in TBaseRecord::Clone does not come from this
  // class.
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override { return std::make_unique<MarkerRecord>(); }
};

TEST(NotStorableRecordTest, NeverCopiedSizedOrSaved) {
  MarkerRecord m;
  EXPECT_EQ(m.Get_GetId(), -1);
  EXPECT_THROW(TBaseRecord::Clone(&m, nullptr), ETabulonCoreException);
  EXPECT_THROW(m.TotalSize(), ETabulonCoreException);
  EXPECT_THROW(m.TotalSizeNoHeaders(), ETabulonCoreException);
  EXPECT_THROW(Saved(m), ETabulonCoreException);
}

TEST(OneValueRecordTest, ShortBodiesGiveTheEmptyValue) {
  EXPECT_EQ(TWordRecord::Value(Bytes{0x34, 0x12}), 0x1234);
  // A body shorter than the value reads as zero or false instead of throwing. For booleans only a
  // stored 1 is true, so 2 reads as false.
  EXPECT_EQ(TWordRecord::Value(Bytes{0x34}), 0);
  EXPECT_TRUE(TBoolRecord::Value(Bytes{1, 0}));
  EXPECT_FALSE(TBoolRecord::Value(Bytes{2, 0}));
  EXPECT_FALSE(TBoolRecord::Value(Bytes{1}));
  // The eight bytes, low byte first, are 0x3FF8000000000000, the double 1.5. With one byte missing
  // the result is 0.0.
  EXPECT_EQ(TDoubleRecord::Value(Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 1.5);
  EXPECT_EQ(TDoubleRecord::Value(Bytes{0, 0, 0, 0, 0, 0xF8, 0x3F}), 0.0);
  EXPECT_EQ(TWordRecord::StandardSize(), 6);
  EXPECT_EQ(TBoolRecord::StandardSize(), 6);
}

TEST(SaveDataTest, CreateForms) {
  TSaveData cleared;
  EXPECT_TRUE(cleared.CellXFOffsets.empty());
  // This form starts with a single offset of 0, whereas a default-constructed object has none.
  TSaveData ordinary(nullptr, nullptr, nullptr, 1, 1);
  EXPECT_EQ(ordinary.CellXFOffsets, (std::vector<std::int32_t>{0}));
  EXPECT_TRUE(ordinary.Get_ThrowExceptionOnTooManyPageBreaks());
  EXPECT_FALSE(ordinary.Repeatable);
  TSaveData repeatable(nullptr, nullptr, nullptr, 2, 0, 6, true);
  EXPECT_TRUE(repeatable.Repeatable);
  EXPECT_EQ(repeatable.RepeatableOptions, 6);
  EXPECT_FALSE(repeatable.Get_ThrowExceptionOnTooManyPageBreaks());
}

}  // namespace
}  // namespace tabulon
