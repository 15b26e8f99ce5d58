/*
 * Checks the stream that records are written to: byte order, range checks, limits of the sheet
 * grid, and copying the result out. The stream works on its own memory or on one handed in by the
 * caller, which it writes from the current position. Its encryption object is reachable from
 * outside, but the write methods must store plain bytes even when an engine is set. Calls that
 * fail a check must leave the size unchanged.
 */
#include "engine/records/mem_ole2.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/encryption_data.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;

// Turns every byte it is asked to encode into 0xEE, so an encoded byte cannot go unnoticed.
class MarkingEngine : public TEncryptionEngine {
 public:
  bool CheckHash(std::u16string_view) override { return true; }
  std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
                                   std::int32_t) override {
    return Bytes(d.size(), 0xEE);
  }
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
                                   std::int32_t) override {
    return Bytes(d.size(), 0xEE);
  }
  std::uint16_t Encode(std::uint16_t, std::int32_t, std::int64_t) override { return 0xEEEE; }
  std::uint32_t Encode(std::uint32_t, std::int32_t, std::int64_t) override { return 0xEEEEEEEE; }
  void Encode(std::uint8_t* b, std::int32_t n, std::int64_t, std::int32_t) override {
    for (int i = 0; i < n; ++i) b[i] = 0xEE;
  }
  std::vector<std::uint8_t> GetFilePassRecord() override { return Bytes(10); }
  // Matches the 10 bytes returned above; the encryption object's TotalSize reports this value once
  // the engine is set.
  std::int32_t GetFilePassRecordLen() override { return 10; }
};

TEST(MemOle2Test, HeaderThenSizeAndBytes) {
  MemOle2 m;
  m.WriteHeader(0x01B8, 12);
  EXPECT_EQ(m.Get_Size(), 4);
  EXPECT_EQ(m.GetBytes(), (Bytes{0xB8, 0x01, 0x0C, 0x00}));
  // Writing a header leaves the record size kept for encryption at zero.
  EXPECT_EQ(m.Get_Encryption().CurrentRecordSize, 0);
}

TEST(MemOle2Test, EveryWriteIsLittleEndianAndPlainEvenWithAnEngine) {
  MemOle2 m;
  m.Get_Encryption().SetEngine(std::make_unique<MarkingEngine>());
  EXPECT_EQ(m.Get_Encryption().TotalSize(), 10);
  const Bytes data = {1, 2, 3, 4, 5};
  const std::uint8_t mem[3] = {7, 8, 9};
  m.WriteRow(65535);
  m.WriteCol(255);
  m.WriteColByte(17);
  m.Write16(0x1234);
  m.Write32(std::uint32_t{0x89ABCDEF});
  m.Write32(std::int32_t{-2});
  m.WriteMem(mem, 3);
  m.Write(data, 2);
  // With three arguments the second is the start and the third the count, so this writes 4 and 5.
  // With two arguments the second is the count, so the line before writes 1 and 2.
  m.Write(data, 3, 2);
  m.WriteRaw(data, 1);
  m.WriteRaw(data, 4, 1);
  EXPECT_EQ(m.GetBytes(), (Bytes{0xFF, 0xFF, 0xFF, 0x00, 17, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE,
                                 0xFF, 0xFF, 0xFF, 7,    8,  9,    1,    2,    4,    5,    1,    5}));
  EXPECT_EQ(m.Get_Position(), 24);
}

TEST(MemOle2Test, EmptyAndNegativeCountsWriteNothingAndRangesAreChecked) {
  MemOle2 m;
  const Bytes data = {1, 2, 3};
  m.Write(data, 0);
  m.WriteRaw(data, -1);
  m.Write(data, 1, -5);
  // A null pointer is accepted when the count is zero.
  m.WriteMem(nullptr, 0);
  EXPECT_EQ(m.Get_Size(), 0);
  EXPECT_THROW(m.Write(data, 4), rtl::ERangeError);
  // Starting at 2, two bytes would end at 4, past the 3 available. The check comes before any
  // copying, so not even the one valid byte is written.
  EXPECT_THROW(m.WriteRaw(data, 2, 2), rtl::ERangeError);
  EXPECT_EQ(m.Get_Size(), 0);
}

TEST(MemOle2Test, GridChecksRaiseAdapterErrorsAndWriteNothing) {
  struct Case {
    // A pointer to the method lets one loop run the row and column checks alike. An empty message
    // in a case means that only the code is compared.
    void (MemOle2::*write)(std::int32_t);
    std::int32_t value;
    std::int32_t code;
    std::u16string message;
  };
  // Values are zero-based, and the message reports them as a count: row 65536 is the 65537th, one
  // more than the limit. Negative values get the same codes as values that are too large.
  const std::vector<Case> cases = {
      {&MemOle2::WriteRow, 65536, 49,
       u"Too many rows (65537): The maximum number of rows supported by this file format is 65536."},
      {&MemOle2::WriteRow, -1, 49, {}},
      {&MemOle2::WriteCol, 256, 50,
       u"Too many columns (257): The maximum number of columns supported by this file format is 256."},
      {&MemOle2::WriteColByte, 256, 50, {}},
      {&MemOle2::WriteColByte, -1, 50, {}},
  };
  for (const auto& c : cases) {
    // A fresh stream for each case, so the size check shows whether this one call wrote anything.
    MemOle2 m;
    try {
      (m.*c.write)(c.value);
      ADD_FAILURE() << c.value;
    } catch (const ETabulonXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      if (!c.message.empty()) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    EXPECT_EQ(m.Get_Size(), 0);
  }
}

TEST(MemOle2Test, SaveBytesCopiesTheWholeStreamAtTheOffset) {
  MemOle2 m;
  const Bytes data = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  m.Write(data, 10);
  // Four bytes of lead plus the ten in the stream fill the target exactly, and 0xAB shows that the
  // lead is left alone. A target of 12 has room for only 8 after the offset and is refused.
  Bytes target(14, 0xAB);
  m.SaveBytes(target, 4);
  EXPECT_EQ(target, (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  Bytes tooSmall(12);
  EXPECT_THROW(m.SaveBytes(tooSmall, 4), rtl::ERangeError);

  MemOle2 empty;
  Bytes untouched = {1};
  // An empty stream copies nothing and raises nothing, although the offset lies beyond the 1-byte
  // target.
  empty.SaveBytes(untouched, 5);
  EXPECT_EQ(untouched, Bytes{1});
}

// A stream that is neither a memory nor a file stream.
class NullStream : public rtl::TStream {
 public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void*, std::int32_t count) override {
    // Only the position moves; the bytes are dropped, so the data cannot be fetched back later.
    pos_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    if (origin == rtl::TSeekOrigin::Beginning) pos_ = offset;
    if (origin == rtl::TSeekOrigin::Current) pos_ += offset;
    return pos_;
  }

 private:
  std::int64_t pos_ = 0;
};

TEST(MemOle2Test, CallerStreamIsWrittenFromItsPositionAndNotOwned) {
  rtl::TMemoryStream target;
  const Bytes lead = {9, 9};
  target.Write(lead.data(), 2);
  {
    // The inner block ends the writer's life before the target is read, which shows that the
    // caller's stream survives it. The position 4 counts the two bytes that were there before.
    MemOle2 m(target);
    m.Write16(0x0102);
    EXPECT_EQ(m.Get_Position(), 4);
    EXPECT_EQ(m.Get_FileName(), u"");
  }
  EXPECT_EQ(std::vector<std::uint8_t>(target.Bytes().begin(), target.Bytes().end()), (Bytes{9, 9, 2, 1}));

  NullStream other;
  MemOle2 m(other);
  try {
    // GetBytes cannot collect the content of this kind of stream and raises the internal error
    // instead of returning an empty result.
    m.GetBytes();
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
  }
}

}  // namespace
}  // namespace tabulon
