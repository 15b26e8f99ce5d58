/*
 * Checks TCompressor by round trips through its own two directions and by exchanging zlib streams
 * with Python in both directions. Deflated and Inflated wrap a new compressor and a memory stream
 * per call, so no state passes from one call to the next. Bad input is refused in different ways:
 * a wrong header, a wrong checksum or too much output raises a core exception with code 60,
 * damaged deflate data raises EZDecompressionError, and input too short to be a stream raises
 * ERangeError.
 */
#include "engine/core/compressor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The input of the committed fixture python_zlib_10000.bin, which was made with
// python3 -c "import zlib; zlib.compress(<these bytes>, 9)".
Bytes FixtureInput() {
  // The same formula appears in the Python command of PythonAcceptsWhatDeflateWrites and produced
  // the committed fixture, so all three must change together. For i = 100 it gives (700 + 7) % 256
  // = 195.
  Bytes b(10000);
  for (int i = 0; i < 10000; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % 256);
  return b;
}

Bytes Deflated(const Bytes& data, std::int32_t start = 0) {
  rtl::TMemoryStream out;
  TCompressor().Deflate(data, start, out);
  return {out.Bytes().begin(), out.Bytes().end()};
}

Bytes Inflated(const Bytes& data, std::int32_t start = 0, std::int64_t limit = TCompressor::kNoLimit) {
  rtl::TMemoryStream out;
  TCompressor().Inflate(data, start, out, limit);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Returns -1 when f raises nothing. Exceptions that are not core exceptions pass through, so a
// zlib error is not mistaken for a refusal.
std::int32_t CoreCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(CompressorTest, EmptyInput) {
  const Bytes z = Deflated({});
  // Two header bytes and four checksum bytes are the least a stream can have. The Adler-32 of no
  // data is 1, stored with its high byte first.
  ASSERT_GE(z.size(), 6u);
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x9C);
  EXPECT_EQ(Bytes(z.end() - 4, z.end()), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(Inflated(z), Bytes{});
}

TEST(CompressorTest, RoundTripsAroundTheChunkSize) {
  // 4191, 4192 and 4193 lie just below, on and just above one chunk, and 100000 needs many chunks.
  for (std::size_t n : {1u, 4191u, 4192u, 4193u, 100000u}) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    EXPECT_EQ(Inflated(Deflated(data)), data) << n;
  }
}

TEST(CompressorTest, StartOffsetOnBothSides) {
  const Bytes data = {9, 9, 9, 1, 2, 3};
  // The start index 3 leaves out the three 9s. On the reading side, start 2 skips the two bytes
  // put before the stream.
  const Bytes z = Deflated(data, 3);
  EXPECT_EQ(Inflated(z), (Bytes{1, 2, 3}));
  Bytes shifted = {0xAA, 0xBB};
  shifted.insert(shifted.end(), z.begin(), z.end());
  EXPECT_EQ(Inflated(shifted, 2), (Bytes{1, 2, 3}));
}

TEST(CompressorTest, Adler32) {
  const std::string wiki = "Wikipedia";
  const Bytes w(wiki.begin(), wiki.end());
  // The first argument is the running checksum, 1 for a new one. The last two are the start index
  // and the number of bytes.
  EXPECT_EQ(TCompressor::Adler32(1, w, 0, 9), 0x11E60398u);
  EXPECT_EQ(TCompressor::Adler32(1, {}, 0, 0), 1u);
  // Long runs of high bytes exercise the block reduction; continuing gives the same as one call.
  const Bytes ff(20000, 0xFF);
  const std::uint32_t whole = TCompressor::Adler32(1, ff, 0, 20000);
  EXPECT_EQ(whole, TCompressor::Adler32(TCompressor::Adler32(1, ff, 0, 7000), ff, 7000, 13000));
  EXPECT_EQ(whole, 0x9F51D664u);  // zlib.adler32(b'\xff' * 20000)
  rtl::TMemoryStream s;
  TCompressor::WriteAdler32(s, 0x01020304u);
  EXPECT_EQ(std::vector<std::uint8_t>(s.Bytes().begin(), s.Bytes().end()), (Bytes{1, 2, 3, 4}));
}

TEST(CompressorTest, ReadsAStreamMadeByPython) {
  std::ifstream in(fs::path(MORVANE_FIXTURES) / "core" / "python_zlib_10000.bin", std::ios::binary);
  // ASSERT stops the test here when the fixture cannot be opened, so the failure names the cause
  // and not a decompression error.
  ASSERT_TRUE(in);
  const Bytes z((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Inflated(z), FixtureInput());
  EXPECT_EQ(Inflated(z, 0, 10000), FixtureInput());  // a limit of exactly the size is enough
}

TEST(CompressorTest, PythonAcceptsWhatDeflateWrites) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  // The process id in the name keeps test runs in parallel from writing over each other's file.
  const fs::path file =
      fs::temp_directory_path() / ("tabulon_deflate_" + std::to_string(::getpid()) + ".bin");
  const Bytes z = Deflated(FixtureInput());
  {
    // The stream lives in its own block so that it is flushed and closed before Python opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size()));
  }
  const std::string cmd =
      "python3 -c \"import sys, zlib; d = zlib.decompress(open(sys.argv[1], 'rb').read()); "
      "sys.exit(0 if d == bytes((i * 7 + i // 13) % 256 for i in range(10000)) else 1)\" '" +
      file.string() + "'";
  const int rc = std::system(cmd.c_str());
  // The file goes before the result is checked, so a failed check leaves nothing behind.
  fs::remove(file);
  EXPECT_EQ(rc, 0);
}

TEST(CompressorTest, StreamThatInflatesPastItsLimitIsRefused) {
  const Bytes z = Deflated(Bytes(1 << 20, 0));
  ASSERT_LE(z.size(), 1100u);  // about 1 KB of input
  rtl::TMemoryStream out;
  // The limit must hold while output is being written: the call is refused, and the stream still
  // has no more than 100000 bytes of the 1048576.
  EXPECT_EQ(CoreCode([&] { TCompressor().Inflate(z, 0, out, 100000); }), 60);
  EXPECT_LE(out.Size(), 100000);
  EXPECT_EQ(Inflated(z, 0, 1 << 20).size(), std::size_t{1} << 20);
}

TEST(CompressorTest, WrongChecksumOrHeaderIsRefused) {
  const Bytes good = Deflated(FixtureInput());
  Bytes badSum = good;
  // One flipped bit in the last checksum byte is enough for a refusal, although the deflate data
  // itself is intact.
  badSum.back() ^= 1;
  EXPECT_EQ(CoreCode([&] { Inflated(badSum); }), 60);
  // A zlib header read as a big-endian number must divide by 31. 0x789D and 0x799C do not. 0x78BB
  // and 0x8898 do, but the first asks for a preset dictionary and the second names a window larger
  // than the format allows.
  for (const auto& header : {Bytes{0x78, 0x9D}, Bytes{0x79, 0x9C}, Bytes{0x78, 0xBB}, Bytes{0x88, 0x98}}) {
    Bytes bad = good;
    bad[0] = header[0];
    bad[1] = header[1];
    EXPECT_EQ(CoreCode([&] { Inflated(bad); }), 60) << int(header[0]) << " " << int(header[1]);
  }
  // Other valid headers (another level flag) are accepted.
  Bytes otherLevel = good;
  // 0x78DA is 31 * 998, so the header check passes, and the level flag has no effect on the
  // decoding.
  otherLevel[1] = 0xDA;
  EXPECT_EQ(Inflated(otherLevel), FixtureInput());
}

TEST(CompressorTest, DamagedDeflateDataRaisesZlibsMessage) {
  const Bytes good = Deflated(FixtureInput());
  // Half of the stream is kept and four zero bytes stand where the checksum would be. The decoder
  // may run out of input or misread those bytes, so either message is accepted.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  cut.insert(cut.end(), {0, 0, 0, 0});
  try {
    Inflated(cut);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_TRUE(e.Message() == u"buffer error" || e.Message() == u"data error");
  }
  // The low three bits of the first 0xFF mark a last block of the reserved type, which no decoder
  // can read.
  Bytes garbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  EXPECT_THROW(Inflated(garbage), EZDecompressionError);
  // Five bytes cannot hold both the header and the checksum.
  EXPECT_THROW(Inflated(Bytes{0x78, 0x9C, 0, 0, 0}), rtl::ERangeError);
  // ZDecompressCheck hands back a code that is not an error and raises on a negative one. zlib's
  // -3 is its data error.
  EXPECT_EQ(TCompressor::ZDecompressCheck(1), 1);
  try {
    TCompressor::ZDecompressCheck(-3);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), u"data error");
  }
}

}  // namespace
}  // namespace tabulon
