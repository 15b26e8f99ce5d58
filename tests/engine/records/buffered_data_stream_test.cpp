/*
 * Compares a buffering stream with the stream it writes to, by sending both the same long series
 * of calls. The bytes and the position after each round must match, although the buffer may hold
 * data back until Flush. Range and grid errors must leave nothing behind in the buffer. When the
 * stream below has an encryption engine, holding back is not allowed, and the calls must arrive
 * there one by one.
 */
#include "engine/records/buffered_data_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;

// Every kind of write, with the position after each; enough of them to fill the buffer several
// times over, and one piece larger than the buffer.
std::vector<std::int64_t> WriteEveryKind(IDataStream& s) {
  std::vector<std::int64_t> positions;
  // Three bytes longer than the buffer, so writing it whole cannot fit even when the buffer is
  // empty.
  Bytes big(TBufferedDataStream::kBufferSize + 3);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
  const std::uint8_t mem[3] = {7, 8, 9};
  for (int round = 0; round < 3000; ++round) {
    s.WriteHeader(static_cast<std::uint16_t>(0x00EC + round), static_cast<std::uint16_t>(round));
    s.WriteRow(round);
    // The remainders keep columns inside the grid, where 255 is the last index accepted.
    s.WriteCol(round % 256);
    s.WriteColByte(round % 200);
    s.Write16(static_cast<std::uint16_t>(round * 7));
    // The unsigned product may wrap, which is well defined, and it varies all four bytes. The
    // negative value on the next line goes to the signed overload.
    s.Write32(static_cast<std::uint32_t>(round) * 0x01020304u);
    s.Write32(-round);
    s.WriteMem(mem, 3);
    // The counts run through zero as well, so empty writes are mixed in with the others.
    s.Write(big, round % 5);
    s.Write(big, round % 11, round % 9);
    s.WriteRaw(big, round % 4);
    s.WriteRaw(big, 5, round % 6);
    positions.push_back(s.Get_Position());
    // The oversized write comes midway, when earlier data may still be waiting; that data has to
    // reach the target first to keep the order.
    if (round == 1500) {
      s.Write(big, static_cast<std::int32_t>(big.size()));
      positions.push_back(s.Get_Position());
    }
  }
  return positions;
}

TEST(BufferedDataStream, WritesTheSameBytesAndPositionsAsTheStreamBelow) {
  const Bytes before = {1, 2, 3};
  MemOle2 straight;
  // Three bytes are already present, so the buffered stream has to count from the position of the
  // stream below and not from 0.
  straight.WriteRaw(before, 3);
  const std::vector<std::int64_t> expected = WriteEveryKind(straight);

  MemOle2 target;
  target.WriteRaw(before, 3);
  TBufferedDataStream buffered(target);
  EXPECT_EQ(buffered.Get_Position(), 3);
  // Positions are compared before any explicit flush, so they must include bytes that are still
  // held back.
  EXPECT_EQ(WriteEveryKind(buffered), expected);
  buffered.Flush();
  EXPECT_EQ(target.GetBytes(), straight.GetBytes());
  EXPECT_EQ(buffered.Get_Position(), target.Get_Position());
  // Nothing is left to hand on twice.
  buffered.Flush();
  EXPECT_EQ(target.Get_Size(), straight.Get_Size());
}

TEST(BufferedDataStream, RangesAndGridLimitsAreCheckedAndEmptyWritesWriteNothing) {
  MemOle2 target;
  TBufferedDataStream buffered(target);
  const Bytes data = {1, 2, 3};
  // Zero and negative counts return without writing, and a null pointer is accepted when the count
  // is zero.
  buffered.Write(data, 0);
  buffered.WriteRaw(data, -1);
  buffered.Write(data, 1, -5);
  buffered.WriteMem(nullptr, 0);
  EXPECT_EQ(buffered.Get_Position(), 0);
  // The body has three bytes: a count of 4, two bytes from offset 2 and an offset of -1 all fall
  // outside it.
  EXPECT_THROW(buffered.Write(data, 4), rtl::ERangeError);
  EXPECT_THROW(buffered.WriteRaw(data, 2, 2), rtl::ERangeError);
  EXPECT_THROW(buffered.Write(data, -1, 1), rtl::ERangeError);
  // The last valid row is 65535 and the last valid column 255.
  EXPECT_THROW(buffered.WriteRow(65536), ETabulonException);
  EXPECT_THROW(buffered.WriteCol(256), ETabulonException);
  EXPECT_THROW(buffered.WriteColByte(-1), ETabulonException);
  // Flushing after the refused calls shows that none of them left a partial value in the buffer.
  buffered.Flush();
  EXPECT_EQ(target.Get_Size(), 0);
}

// Encodes nothing, but its presence means the bytes below must see every call as it was made.
class TIdleEngine : public TEncryptionEngine {
 public:
  bool CheckHash(std::u16string_view) override { return true; }
  std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
                                   std::int32_t) override {
    return {d.begin(), d.end()};
  }
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
                                   std::int32_t) override {
    return {d.begin(), d.end()};
  }
  std::uint16_t Encode(std::uint16_t v, std::int32_t, std::int64_t) override { return v; }
  std::uint32_t Encode(std::uint32_t v, std::int32_t, std::int64_t) override { return v; }
  void Encode(std::uint8_t*, std::int32_t, std::int64_t, std::int32_t) override {}
  // The length must agree with GetFilePassRecordLen below, so both say 10.
  std::vector<std::uint8_t> GetFilePassRecord() override { return Bytes(10); }
  std::int32_t GetFilePassRecordLen() override { return 10; }
};

TEST(BufferedDataStream, OverAnEncryptingStreamEveryCallPassesThrough) {
  testing::TRawTrackingStream straight;
  // The engine is owned by its stream, so the two streams get one each; they behave alike because
  // the engine keeps no state.
  straight.Get_Encryption().SetEngine(std::make_unique<TIdleEngine>());
  const std::vector<std::int64_t> expected = WriteEveryKind(straight);

  testing::TRawTrackingStream target;
  target.Get_Encryption().SetEngine(std::make_unique<TIdleEngine>());
  TBufferedDataStream buffered(target);
  EXPECT_EQ(WriteEveryKind(buffered), expected);
  // Before any flush: nothing was held back.
  EXPECT_EQ(target.GetBytes(), straight.GetBytes());
  EXPECT_EQ(target.raw, straight.raw);
  // Both names must lead to the same object, so that an engine set through one is seen through the
  // other.
  EXPECT_EQ(&buffered.Get_Encryption(), &target.Get_Encryption());
}

}  // namespace
}  // namespace tabulon
