#include "platform/rtl/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "platform/rtl/ustring.h"
#include "tests/platform/rtl/temp_dir_test_support.h"

namespace {

namespace fs = std::filesystem;
using rtl::TSeekOrigin;
using Bytes = std::vector<std::uint8_t>;

TEST(MemoryStream, ReadsWritesAndSeeks) {
  rtl::TMemoryStream s;
  const std::uint8_t abc[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(s.Write(abc, 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);

  // Overwrite inside, then extend past the end.
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::End), 3);
  const std::uint8_t xy[] = {9, 8, 7};
  EXPECT_EQ(s.Write(xy, 3), 3);
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), (Bytes{1, 2, 3, 9, 8, 7}));

  // Reading near the end gives only what is left; at the end, 0.
  s.SetPosition(4);
  std::uint8_t buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(buf[0], 8);
  EXPECT_EQ(buf[1], 7);
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Read(buf, -1), 0);
  EXPECT_EQ(s.Write(buf, 0), 0);

  EXPECT_EQ(s.Seek(-1, TSeekOrigin::Current), 5);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Beginning), 2);
}

TEST(MemoryStream, WritingBeyondTheEndFillsTheGapWithZeros) {
  rtl::TMemoryStream s;
  EXPECT_EQ(s.Seek(3, TSeekOrigin::Beginning), 3);
  std::uint8_t buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Size(), 0);
  const std::uint8_t one = 0xAA;
  EXPECT_EQ(s.Write(&one, 1), 1);
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), (Bytes{0, 0, 0, 0xAA}));
}

TEST(MemoryStream, RefusesPositionsBeforeTheStartAndOverflow) {
  rtl::TMemoryStream s;
  const std::uint8_t b[] = {1, 2};
  s.Write(b, 2);
  EXPECT_THROW(s.Seek(-3, TSeekOrigin::End), rtl::EStreamError);
  EXPECT_EQ(s.Position(), 2);  // unchanged by the refused seek
  s.Seek(std::numeric_limits<std::int64_t>::max(), TSeekOrigin::Beginning);
  EXPECT_THROW(s.Seek(1, TSeekOrigin::Current), rtl::EStreamError);
  // A write whose end would overflow moves nothing.
  EXPECT_EQ(s.Write(b, 2), 0);
  EXPECT_EQ(s.Size(), 2);
}

TEST(MemoryStream, SetSizeCutsAndExtends) {
  rtl::TMemoryStream s;
  const std::uint8_t b[] = {1, 2, 3, 4};
  s.Write(b, 4);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), (Bytes{1, 2}));
  s.SetSize(3);
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), (Bytes{1, 2, 0}));
  EXPECT_EQ(s.Position(), 2);
  EXPECT_THROW(s.SetSize(-1), rtl::EStreamError);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ReservedRoomIsWrittenIntoWithoutMovingTheBytes) {
  rtl::TMemoryStream s;
  const std::uint8_t head[] = {1, 2, 3};
  s.Write(head, 3);
  s.Reserve(1000);
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), (Bytes{1, 2, 3}));
  EXPECT_EQ(s.Position(), 3);
  const std::uint8_t* room = s.Bytes().data();
  std::vector<std::uint8_t> more(997, 7);
  s.Write(more.data(), 997);
  EXPECT_EQ(s.Bytes().data(), room);
  EXPECT_EQ(s.Size(), 1000);
  // Less than there is changes nothing.
  s.Reserve(10);
  EXPECT_EQ(s.Size(), 1000);
  EXPECT_EQ(s.Bytes()[999], 7);
}

// Streams of megabytes move onto mapped memory as they grow: the bytes held must survive each
// move, and bytes a stream gains without their being written (a gap, a SetSize, a regrowth after
// a cut) must read as zero whatever the block held there. Each case is checked step by step
// against a vector doing the same.
struct THugeStep {
  enum class TKind : std::uint8_t { Write, SetSize, Reserve, Clear } Kind;
  std::size_t At;  // where a Write starts; the size for SetSize and Reserve
  std::size_t Count = 0;
  std::uint8_t Fill = 0;
};

struct THugeCase {
  const char* Name;
  std::vector<THugeStep> Steps;
};

TEST(MemoryStream, HugeStreamsKeepTheirBytesZeroExtendCutAndClear) {
  using K = THugeStep::TKind;
  constexpr std::size_t kMap = rtl::TLargeBlock::kMapFrom;
  constexpr std::size_t kChunk = 300000;
  const THugeCase cases[] = {
      {"appends grow past the mapping size",
       {{K::Write, 0, kChunk, 1},
        {K::Write, kChunk, kChunk, 2},
        {K::Write, 2 * kChunk, kChunk, 3},
        {K::Write, 3 * kChunk, kChunk, 4},
        {K::Write, 4 * kChunk, 3 * kMap, 5}}},
      {"SetSize grows past the mapping size",
       {{K::Write, 0, 100, 9}, {K::SetSize, 3 * kMap + 5}, {K::Write, kMap, 10, 8}}},
      {"a write far past the end leaves a zero gap", {{K::Write, 0, 10, 6}, {K::Write, 2 * kMap + 3, 7, 5}}},
      {"a cut then regrowth reads zero where the cut bytes were",
       {{K::Write, 0, 2 * kMap, 7},
        {K::SetSize, 100},
        {K::SetSize, kMap + 50},
        {K::SetSize, 10},
        {K::Write, 3 * kMap, 4, 3}}},
      {"a mapped stream cut below the mapping size keeps its head",
       {{K::Write, 0, 3 * kMap, 4}, {K::SetSize, 1000}, {K::Write, 1000, 20, 2}}},
      {"reserved room then a gap write",
       {{K::Reserve, 2 * kMap}, {K::Write, kMap, 100, 1}, {K::Write, 0, 5, 2}}},
      {"clear then reuse",
       {{K::Write, 0, 2 * kMap, 1}, {K::Clear, 0}, {K::SetSize, kMap + 1}, {K::Write, 2 * kMap, 1, 9}}},
  };
  for (const THugeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    rtl::TMemoryStream s;
    Bytes model;
    for (const THugeStep& step : c.Steps) {
      switch (step.Kind) {
        case K::Write: {
          const Bytes data(step.Count, step.Fill);
          s.SetPosition(static_cast<std::int64_t>(step.At));
          ASSERT_EQ(s.Write(data.data(), static_cast<std::int32_t>(data.size())),
                    static_cast<std::int32_t>(step.Count));
          EXPECT_EQ(s.Position(), static_cast<std::int64_t>(step.At + step.Count));
          if (model.size() < step.At + step.Count) model.resize(step.At + step.Count);
          std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(step.At));
          break;
        }
        case K::SetSize:
          s.SetSize(static_cast<std::int64_t>(step.At));
          model.resize(step.At);
          break;
        case K::Reserve:
          s.Reserve(static_cast<std::int64_t>(step.At));
          break;
        case K::Clear:
          s.Clear();
          model.clear();
          EXPECT_EQ(s.Position(), 0);
          break;
      }
      ASSERT_EQ(s.Size(), static_cast<std::int64_t>(model.size()));
      ASSERT_TRUE(std::ranges::equal(s.Bytes(), model));
    }
    // Reading gives the same bytes back.
    Bytes back(model.size());
    s.SetPosition(0);
    std::size_t got = 0;
    while (got < back.size()) {
      const std::int32_t n = s.Read(back.data() + got, 1 << 20);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(back, model);
  }
}

class FileStreamTest : public TempDirTest {};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  const std::u16string name = root_ + u"/d\u00E9j\u00E0.bin";
  {
    rtl::TFileStream s(name, rtl::TFileMode::Create);
    const std::uint8_t b[] = {10, 20, 30, 40};
    EXPECT_EQ(s.Write(b, 4), 4);
    // A file takes the hint of a size without growing.
    s.Reserve(1 << 20);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    s.SetPosition(1);
    const std::uint8_t z = 0;
    EXPECT_EQ(s.Write(&z, 1), 1);
  }
  {
    rtl::TFileStream s(name, rtl::TFileMode::OpenRead);
    EXPECT_EQ(s.Size(), 4);
    std::uint8_t buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{10, 0, 30, 40}));
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::End), 3);
    // A read-only file refuses writes with an error, not a silent 0.
    EXPECT_THROW(s.Write(buf, 1), rtl::EWriteError);
  }
  {
    rtl::TFileStream s(name, rtl::TFileMode::OpenReadWrite);
    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
  }
  // Create empties an existing file.
  rtl::TFileStream s(name, rtl::TFileMode::Create);
  EXPECT_EQ(s.Size(), 0);
}

TEST_F(FileStreamTest, OpenErrorsNameTheFile) {
  const std::u16string missing = root_ + u"/missing.bin";
  try {
    rtl::TFileStream s(missing, rtl::TFileMode::OpenRead);
    FAIL() << "opened a missing file";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind(u"Cannot open file \"" + missing + u"\". ", 0), 0u);
  }
  EXPECT_THROW(rtl::TFileStream(root_ + u"/no/such/folder.bin", rtl::TFileMode::Create), rtl::EFCreateError);
  EXPECT_THROW(rtl::TFileStream(root_, rtl::TFileMode::OpenRead), rtl::EFOpenError);
  EXPECT_THROW(rtl::TFileStream(u"", rtl::TFileMode::OpenRead), rtl::EFOpenError);
}

TEST_F(FileStreamTest, ReadingAWriteOnlyFileIsAnError) {
  // Opened write-only, a read fails in the system: that must not look like the end of the file.
  const std::u16string name = root_ + u"/w.bin";
  { std::ofstream(rtl::Utf16ToUtf8(name)) << "abc"; }
  rtl::TFileStream s(name, rtl::TFileMode::OpenWrite);
  std::uint8_t buf[4];
  EXPECT_THROW(s.Read(buf, 4), rtl::EReadError);
}

// Bytes 0..n-1 of a pattern that differs from one 4 KiB page to the next, so a piece read from the
// wrong place shows.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return b;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(FileStreamTest, FileBytesHoldTheWholeFileWhateverItsSize) {
  // Empty, around one page, and past the size from which the buffer is a mapping of its own.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4097},
                                 rtl::TLargeBlock::kMapFrom + 3}) {
    SCOPED_TRACE(size);
    const Bytes want = Pattern(size);
    WriteFile(dir_ / "f.bin", want);
    rtl::TFileBytesStream s(root_ + u"/f.bin");
    EXPECT_EQ(s.FileName(), root_ + u"/f.bin");
    ASSERT_EQ(s.Size(), static_cast<std::int64_t>(size));
    EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), want);
    // Read in odd pieces up to the end, the last one short, then nothing.
    Bytes got;
    std::uint8_t piece[1000];
    for (std::int32_t n; (n = s.Read(piece, sizeof piece)) > 0;) got.insert(got.end(), piece, piece + n);
    EXPECT_EQ(got, want);
    EXPECT_EQ(s.Position(), static_cast<std::int64_t>(size));
    EXPECT_EQ(s.Read(piece, 1), 0);
    if (size > 2) {
      EXPECT_EQ(s.Seek(-2, TSeekOrigin::End), static_cast<std::int64_t>(size) - 2);
      EXPECT_EQ(s.Read(piece, sizeof piece), 2);
      EXPECT_EQ(piece[1], want[size - 1]);
    }
    // Beyond the end reads nothing; before the start is refused.
    s.SetPosition(static_cast<std::int64_t>(size) + 10);
    EXPECT_EQ(s.Read(piece, 1), 0);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::Beginning), rtl::EStreamError);
    EXPECT_THROW(s.Write(piece, 1), rtl::EWriteError);
  }
}

TEST_F(FileStreamTest, FileBytesAreNotReachedByLaterChangesToTheFile) {
  const Bytes want = Pattern(3 * 4096);
  WriteFile(dir_ / "f.bin", want);
  rtl::TFileBytesStream s(root_ + u"/f.bin");
  // Another program rewrites the file shorter and different (a mapping of the file would now
  // show other bytes, or fault past the new end).
  WriteFile(dir_ / "f.bin", Bytes(100, 0xEE));
  EXPECT_EQ(s.Size(), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), want);
}

TEST_F(FileStreamTest, FileBytesReadAFileWithoutASizeToItsEnd) {
  // A pipe has no size ahead: the buffer grows while it reads.
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Bytes want = Pattern(200003);
  std::thread writer([&] { WriteFile(fifo, want); });
  rtl::TFileBytesStream s(root_ + u"/pipe");
  writer.join();
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().end()), want);
}

TEST_F(FileStreamTest, FileBytesOpenErrorsAreTheFileStreams) {
  EXPECT_THROW(rtl::TFileBytesStream{root_ + u"/missing.bin"}, rtl::EFOpenError);
  EXPECT_THROW(rtl::TFileBytesStream{root_}, rtl::EFOpenError);
}

}  // namespace
