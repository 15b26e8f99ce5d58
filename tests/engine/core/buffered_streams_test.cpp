/*
 * Tests the buffering wrappers around a stream and the small read, write and copy helpers. A
 * recording memory stream sits underneath and logs the traffic that reaches it, so the tests can
 * see when bytes are held back and when they are passed on. The write wrapper sends its remaining
 * bytes when it is destroyed, which is why contents are compared after an inner scope has closed.
 * The read wrapper is checked for answering size and position without touching its source.
 */
#include "engine/core/buffered_streams.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A memory stream that records the size of every write and read, and counts seeks.
class RecordingStream : public rtl::TMemoryStream {
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t n = TMemoryStream::Read(buffer, count);
    // Logs the bytes actually delivered, not those requested, so a read at the end of the stream
    // shows up as 0.
    reads.push_back(n);
    return n;
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
    ++seeks;
    return TMemoryStream::Seek(offset, origin);
  }
  std::vector<std::int32_t> reads, writes;
  int seeks = 0;
};

Bytes Pattern(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  // The values wrap at 256, and a different start per block makes swapped or repeated blocks
  // visible in the comparison.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
  return b;
}

TEST(BufferedWriteStreamTest, FlushCases) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> writes;
    std::vector<std::int32_t> reachedBeforeFlush;  // writes the wrapped stream saw before the final Flush
  };
  // A write above 16384 bytes goes straight through, but after anything already held, so 10 and
  // then 20000 arrive in order. Smaller writes are gathered: 16383 + 16383 arrive as one write of
  // 32766 when the final byte comes, and that byte stays held.
  const std::vector<Case> cases = {
      {"16384 + 16384", {16384, 16384}, {16384}},
      {"16383 x 2 + 1", {16383, 16383, 1}, {32766}},
      {"16384 alone", {16384}, {}},
      {"16385 bypasses", {16385}, {16385}},
      {"small then large", {10, 20000}, {10, 20000}},
      {"fills the buffer exactly", {16000, 16000, 768}, {32000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStream target;
    Bytes expected;
    {
      TBufferedWriteStream w(target);
      std::uint8_t start = 0;
      for (std::int32_t n : c.writes) {
        const Bytes data = Pattern(static_cast<std::size_t>(n), start++);
        EXPECT_EQ(w.Write(data.data(), n), n);
        expected.insert(expected.end(), data.begin(), data.end());
      }
      // Must be checked while the wrapper is alive, because its destructor sends the held bytes
      // and would add another entry.
      EXPECT_EQ(target.writes, c.reachedBeforeFlush);
      EXPECT_EQ(w.GetSize(), static_cast<std::int64_t>(expected.size()));
    }
    EXPECT_EQ(std::vector<std::uint8_t>(target.Bytes().begin(), target.Bytes().end()), expected);
  }
}

TEST(BufferedWriteStreamTest, SizeCountsBufferedBytesAndPositionCostsAFlush) {
  RecordingStream target;
  TBufferedWriteStream w(target);
  const Bytes data = Pattern(100);
  w.Write(data.data(), 100);
  EXPECT_EQ(w.GetSize(), 100);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(w.Position(), 100);  // a seek: it flushes
  EXPECT_EQ(target.Size(), 100);
  std::uint8_t b;
  try {
    // The write wrapper refuses reads. FAIL is reached when no exception came, and it leaves the
    // test at once.
    w.Read(&b, 1);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Internal error");
  }
}

TEST(BufferedWriteStreamTest, SeekingBackOverwritesThenExtends) {
  RecordingStream target;
  const Bytes first = Pattern(100, 1), second = Pattern(150, 50);
  {
    TBufferedWriteStream w(target);
    w.Write(first.data(), 100);
    w.Seek(0, rtl::TSeekOrigin::Beginning);
    // The seek has already pushed out the first 100 bytes, so the log is cleared to show just what
    // the next write causes.
    target.writes.clear();
    w.Write(second.data(), 150);
    EXPECT_EQ(target.writes, (std::vector<std::int32_t>{100}));  // the overwritten part, directly
    EXPECT_EQ(w.GetSize(), 150);
    // The end lies at 150 because the 50 bytes beyond the old end count, although they were still
    // buffered after the write.
    EXPECT_EQ(w.Seek(0, rtl::TSeekOrigin::End), 150);
  }
  EXPECT_EQ(std::vector<std::uint8_t>(target.Bytes().begin(), target.Bytes().end()), second);
}

TEST(BufferedWriteStreamTest, StartsAtTheWrappedStreamsPosition) {
  RecordingStream target;
  const Bytes lead = Pattern(10);
  target.Write(lead.data(), 10);
  target.Seek(4, rtl::TSeekOrigin::Beginning);
  {
    TBufferedWriteStream w(target);
    // The size covers the bytes already in the wrapped stream, and writing starts at its position
    // of 4 instead of at the end.
    EXPECT_EQ(w.GetSize(), 10);
    const Bytes x = {0xAA, 0xBB};
    w.Write(x.data(), 2);  // overwrites bytes 4 and 5
  }
  Bytes expected = lead;
  expected[4] = 0xAA;
  expected[5] = 0xBB;
  EXPECT_EQ(std::vector<std::uint8_t>(target.Bytes().begin(), target.Bytes().end()), expected);
}

TEST(BufferedReadStreamTest, PositionAndSizeFromMemory) {
  RecordingStream source;
  const Bytes data = Pattern(50);
  source.Write(data.data(), 50);
  source.Seek(5, rtl::TSeekOrigin::Beginning);
  TBufferedReadStream r(source);
  // Taken after construction, so seeks made while setting up the wrapper do not count.
  const int seeksAtStart = source.seeks;
  EXPECT_EQ(r.Size(), 50);
  EXPECT_EQ(r.Position(), 5);
  std::uint8_t buf[100];
  EXPECT_EQ(r.Read(buf, 10), 10);
  EXPECT_EQ(r.Position(), 15);
  EXPECT_EQ(source.seeks, seeksAtStart);  // no query reached the wrapped stream
  // The offset applies to the reader's own position, 15 - 5 = 10, however far the source has been
  // read ahead.
  EXPECT_EQ(r.Seek(-5, rtl::TSeekOrigin::Current), 10);
  EXPECT_EQ(source.seeks, seeksAtStart + 1);
  // 100 bytes are asked for and 40 remain after position 10, so the read comes back short without
  // raising.
  EXPECT_EQ(r.Read(buf, 100), 40);
  EXPECT_EQ(r.Position(), 50);
}

TEST(ShTest, ReadWithoutReadAll) {
  RecordingStream s;
  const Bytes data = {1, 2, 3};
  s.Write(data.data(), 3);
  s.SetPosition(0);
  Bytes target(8, 0xEE);
  // Without read all, a short read is accepted: three bytes arrive and the filler 0xEE shows that
  // the rest of the target is untouched. Getting no bytes at all still raises, as the next call
  // shows.
  Sh::Read(s, target, 0, 8, false);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  try {
    Sh::Read(s, target, 0, 8, false);
    FAIL();
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), u"End of stream reached with 8 bytes left to read");
  }
  s.SetPosition(0);
  EXPECT_THROW(Sh::Read(s, target, 0, 8), rtl::EReadError);  // read all: the stream ends first
  // 4 + 5 = 9 exceeds the 8-byte target, which is a range error and not a read error.
  EXPECT_THROW(Sh::Read(s, target, 4, 5), rtl::ERangeError);
  Sh::Read(s, target, 0, 0, false);
}

TEST(ShTest, CopyStreamReadsIn4095ByteChunks) {
  RecordingStream source, dest;
  const Bytes data = Pattern(10000);
  source.Write(data.data(), 10000);
  source.SetPosition(0);
  // Drops earlier entries so that the log holds the reads of CopyStream alone.
  source.reads.clear();
  Sh::CopyStream(source, dest);
  // 4095 + 4095 + 1810 = 10000, and the final read of 0 bytes is what ends the copy.
  EXPECT_EQ(source.reads, (std::vector<std::int32_t>{4095, 4095, 1810, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(dest.Bytes().begin(), dest.Bytes().end()), data);
}

TEST(ShTest, SmallWrites) {
  rtl::TMemoryStream s;
  // 258 is 0x0102, so it is stored low byte first as 02 01 00 00.
  Sh::Write32(s, 258);
  Sh::WriteByte(s, 0x7F);
  const Bytes data = {9, 8, 7, 6};
  Sh::Write(s, data, 1, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(s.Bytes().begin(), s.Bytes().end()),
            (Bytes{0x02, 0x01, 0x00, 0x00, 0x7F, 8, 7}));
  // Offset 3 plus 2 bytes runs past the four-byte array, so the call must raise.
  EXPECT_THROW(Sh::Write(s, data, 3, 2), rtl::ERangeError);
}

}  // namespace
}  // namespace tabulon
