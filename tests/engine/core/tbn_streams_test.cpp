/*
 * Checks the helpers that move whole byte runs through a stream, build memory streams from arrays
 * and delete files. A stream may move fewer bytes than asked, so the read and write helpers must
 * call again until the count is reached and raise once a call moves nothing. ChunkyStream produces
 * such short calls on demand and records them. The file test works in a temporary folder of its
 * own and removes it at the end.
 */
#include "engine/core/tbn_streams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Moves at most `chunk` bytes per call, and nothing once `limit` bytes have moved; counts calls.
class ChunkyStream : public rtl::TStream {
 public:
  ChunkyStream(Bytes data, std::int32_t chunk, std::int32_t limit)
      : data_(std::move(data)), chunk_(chunk), limit_(limit) {}
  // The smallest of request, chunk, remaining limit and remaining data wins. Ten bytes with chunk
  // 3 arrive as 3, 3, 3 and 1; after that the result is 0, which means the end.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    ++calls;
    const auto n =
        std::min({count, chunk_, limit_ - moved_, static_cast<std::int32_t>(data_.size()) - moved_});
    if (n <= 0) return 0;
    std::memcpy(buffer, data_.data() + moved_, static_cast<std::size_t>(n));
    moved_ += n;
    return n;
  }
  // Shares moved_ and limit_ with Read, so one instance should serve a single direction. A full
  // stream answers 0 and does not raise by itself.
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    ++calls;
    const auto n = std::min({count, chunk_, limit_ - moved_});
    if (n <= 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    written.insert(written.end(), p, p + n);
    moved_ += n;
    return n;
  }
  // Ignores the request and reports the bytes moved so far, so the stream only goes forward.
  std::int64_t Seek(std::int64_t, rtl::TSeekOrigin) override { return moved_; }

  // Also counts calls that move nothing, which lets a test prove that a stream was never touched.
  int calls = 0;
  Bytes written;

 private:
  Bytes data_;
  std::int32_t chunk_, limit_, moved_ = 0;
};

TEST(StreamHelpers, MemoryStreamFromBytesAndBack) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  auto s = TMemoryStream_Create(bytes);
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(TMemoryStream_ToArray(*s), bytes);

  // Index 3 skips three bytes, and the new stream starts at position 0 of what is left.
  auto tail = TMemoryStream_Create(bytes, 3);
  EXPECT_EQ(tail->Position(), 0);
  EXPECT_EQ(TMemoryStream_ToArray(*tail), (Bytes{4, 5}));
  // The whole content, wherever the position stands.
  tail->Seek(0, rtl::TSeekOrigin::End);
  EXPECT_EQ(TMemoryStream_ToArray(*tail), (Bytes{4, 5}));

  // An index equal to the length is allowed and gives an empty stream; one further raises.
  EXPECT_EQ(TMemoryStream_Create(bytes, 5)->Size(), 0);
  EXPECT_EQ(TMemoryStream_Create(Bytes{})->Size(), 0);
  EXPECT_THROW(TMemoryStream_Create(bytes, 6), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(TMemoryStream_Create(bytes, -1), rtl::EArgumentOutOfRangeException);
}

TEST(StreamHelpers, ReadAllAndWriteAllCallAgainUntilDone) {
  Bytes data(10);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  ChunkyStream in(data, 3, 100);
  Bytes got(10);
  StreamReadAll(in, got.data(), 10);
  EXPECT_EQ(got, data);
  EXPECT_EQ(in.calls, 4);  // 3 + 3 + 3 + 1

  ChunkyStream out({}, 4, 100);
  TStreamAux::WriteAll(out, data.data(), 10);
  EXPECT_EQ(out.written, data);
  // 4 + 4 + 2 bytes.
  EXPECT_EQ(out.calls, 3);

  // A count of 0 never calls the stream.
  ChunkyStream idle({}, 4, 100);
  // With nothing to move, a null buffer is accepted.
  StreamReadAll(idle, nullptr, 0);
  StreamWriteAll(idle, nullptr, 0);
  EXPECT_EQ(idle.calls, 0);
  EXPECT_THROW(StreamReadAll(idle, got.data(), -1), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(StreamWriteAll(idle, got.data(), -1), rtl::EArgumentOutOfRangeException);
}

TEST(StreamHelpers, StreamsThatStopEarlyRaise) {
  Bytes buf(8);
  // Five bytes of value 7 against a request for 8: calls move 3, 2 and then 0, and the 0 raises.
  ChunkyStream shortIn(Bytes(5, 7), 3, 100);
  try {
    TStreamAux::ReadAll(shortIn, buf.data(), 8);
    FAIL() << "read past the end";
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()), "Stream read error");
  }

  ChunkyStream fullOut({}, 3, 4);
  try {
    StreamWriteAll(fullOut, buf.data(), 8);
    FAIL() << "wrote into a full stream";
  } catch (const rtl::EWriteError& e) {
    EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()), "Stream write Error");
  }
  // The bytes taken before the failure (3, then 1) stay written; nothing is rolled back.
  EXPECT_EQ(fullOut.written.size(), 4u);

  ChunkyStream noRoom({}, 3, 0);
  EXPECT_THROW(Stream_WriteByte(noRoom, 1), rtl::EWriteError);
}

TEST(StreamHelpers, WriteByteAppendsOneByte) {
  rtl::TMemoryStream s;
  Stream_WriteByte(s, 0xAB);
  // A zero byte is data like any other and must be stored.
  Stream_WriteByte(s, 0x00);
  EXPECT_EQ(std::vector<std::uint8_t>(s.Bytes().begin(), s.Bytes().end()), (Bytes{0xAB, 0x00}));
}

TEST(FFile, DeleteRemovesFilesAndAcceptsAbsentOnes) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  std::string tmpl = (fs::temp_directory_path() / "core-ffile-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::u16string dir = rtl::Utf8ToUtf16(tmpl);
  // The accented letters make Delete convert a non-ASCII path correctly.
  const std::u16string file = dir + u"/\u00E9t\u00E9.txt";
  { std::ofstream(rtl::Utf16ToUtf8(file)) << "x"; }
  TFFile::Delete(file);
  EXPECT_FALSE(fs::exists(rtl::Utf16ToUtf8(file)));
  EXPECT_NO_THROW(TFFile::Delete(file));  // already gone
  // A folder is not a file: refused, and the folder stays.
  EXPECT_THROW(TFFile::Delete(dir), rtl::EInOutError);
  EXPECT_TRUE(fs::is_directory(tmpl));
  // An empty path is an error, not an absent file.
  EXPECT_THROW(TFFile::Delete(u""), rtl::EInOutError);
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace tabulon
