/*
 * Writes and reads zlib streams around raw deflate data: the two header bytes and the closing
 * Adler-32 are handled here, and zlib itself sees just what lies between them. Compression sends
 * header, deflate data and checksum to the output in that order. Expansion checks the header,
 * takes the expected checksum from the last four bytes, passes the data through a fixed-size
 * buffer while summing it, and compares the two sums at the end.
 */
#include "engine/core/compressor.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_streams.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr std::int32_t kChunk = 4192;

std::u16string ZlibMessage(std::int32_t code) {
  switch (code) {
    case Z_ERRNO:
      return u"file error";
    case Z_STREAM_ERROR:
      return u"stream error";
    case Z_DATA_ERROR:
      return u"data error";
    case Z_MEM_ERROR:
      return u"insufficient memory";
    case Z_BUF_ERROR:
      return u"buffer error";
    case Z_VERSION_ERROR:
      return u"incompatible version";
    default:
      return u"unknown zlib error";
  }
}

[[noreturn]] void RaiseCompressionError() { TTbnMessages::ThrowException(TbnErr{60}); }

// Ends the zlib state however the work ends.
struct InflateState {
  z_stream z{};
  bool open = false;
  ~InflateState() {
    if (open) inflateEnd(&z);
  }
};

// The flag is set after a successful init, so unwinding from a failed init does not end a state
// that zlib never set up.
struct DeflateState {
  z_stream z{};
  bool open = false;
  ~DeflateState() {
    if (open) deflateEnd(&z);
  }
};

}  // namespace

// Zero and positive codes pass through because the loop in Inflate must tell Z_OK from
// Z_STREAM_END.
std::int32_t TCompressor::ZDecompressCheck(std::int32_t code) {
  if (code < 0) throw EZDecompressionError(ZlibMessage(code));
  return code;
}

// Continues the sum in adler, where 1 starts a new one: the single byte 61 hex gives a = 98 and b
// = 98, so 00620062 hex. Empty data returns 1 whatever adler holds, so a running sum must not come
// through here with an empty span.
std::uint32_t TCompressor::Adler32(std::uint32_t adler, Bytes data, std::int32_t start, std::int32_t count) {
  if (data.empty()) return 1;
  rtl::CheckSpan(data.size(), start, count);
  constexpr std::uint32_t kBase = 65521;
  // 5552 is the largest count of bytes that can be summed before b might overflow 32 bits, so the
  // remainder is taken once per block and not once per byte.
  constexpr std::int32_t kBlock = 5552;
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  const std::uint8_t* p = data.data() + start;
  while (count > 0) {
    const std::int32_t n = std::min(count, kBlock);
    for (std::int32_t i = 0; i < n; ++i) {
      a += p[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    p += n;
    count -= n;
  }
  return b << 16 | a;
}

void TCompressor::WriteAdler32(rtl::TStream& stream, std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  StreamWriteAll(stream, b, 4);
}

void TCompressor::WriteAdler32(Bytes data, std::int32_t start, rtl::TStream& stream) {
  rtl::CheckSpan(data.size(), start, 0);
  WriteAdler32(stream, Adler32(1, data, start, static_cast<std::int32_t>(data.size()) - start));
}

void TCompressor::Deflate(Bytes data, std::int32_t start, rtl::TStream& output) {
  rtl::CheckSpan(data.size(), start, 0);
  // 789C hex is 30876 = 31 * 996, which meets the divisibility test in Inflate.
  const std::uint8_t header[2] = {0x78, 0x9C};
  StreamWriteAll(output, header, 2);

  DeflateState st;
  // Negative window bits ask for raw deflate data, without zlib's own header and trailer; 15 bits
  // are the 32 KB window that the 78 announces.
  if (deflateInit2(&st.z, TTbnConsts::PdfPngCompressionLevelZLib(), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    RaiseCompressionError();
  st.open = true;
  st.z.next_in = const_cast<Bytef*>(data.data() + start);
  st.z.avail_in = static_cast<uInt>(data.size() - static_cast<std::size_t>(start));
  std::unique_ptr<std::uint8_t[]> chunk = std::make_unique<std::uint8_t[]>(kChunk);
  int rc;
  // The whole input is handed over at the start, so Z_FINISH fits from the first call; the loop
  // repeats while zlib needs more output room.
  do {
    st.z.next_out = chunk.get();
    st.z.avail_out = kChunk;
    rc = deflate(&st.z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) RaiseCompressionError();
    StreamWriteAll(output, chunk.get(), kChunk - static_cast<std::int32_t>(st.z.avail_out));
  } while (rc != Z_STREAM_END);
  WriteAdler32(data, start, output);
}

void TCompressor::Inflate(Bytes data, std::int32_t start, rtl::TStream& output, std::int64_t maxOutput) {
  // Six bytes are the two of the header and the four of the checksum; the sum is formed in 64 bits
  // so that a large start cannot overflow.
  if (start < 0 || static_cast<std::int64_t>(data.size()) < std::int64_t{start} + 6) rtl::RaiseRangeError();
  const std::uint8_t cmf = data[start], flg = data[start + 1];
  // Deflate with a window of at most 32 KB, no preset dictionary, and a header that checks.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0)
    RaiseCompressionError();
  // The checksum is found from the end of data, so the stream must have nothing after it.
  const std::size_t end = data.size() - 4;
  const std::uint32_t expected = std::uint32_t{data[end]} << 24 | std::uint32_t{data[end + 1]} << 16 |
                                 std::uint32_t{data[end + 2]} << 8 | data[end + 3];

  InflateState st;
  st.z.next_in = const_cast<Bytef*>(data.data() + start + 2);
  st.z.avail_in = static_cast<uInt>(end - static_cast<std::size_t>(start) - 2);
  ZDecompressCheck(inflateInit2(&st.z, -15));
  st.open = true;
  std::unique_ptr<std::uint8_t[]> chunk = std::make_unique<std::uint8_t[]>(kChunk);
  std::uint32_t adler = 1;
  std::int64_t written = 0;
  int rc;
  do {
    st.z.next_out = chunk.get();
    st.z.avail_out = kChunk;
    rc = ZDecompressCheck(inflate(&st.z, Z_NO_FLUSH));
    const std::int32_t produced = kChunk - static_cast<std::int32_t>(st.z.avail_out);
    if (rc != Z_STREAM_END && produced == 0 && st.z.avail_in == 0) {
      // The input ended inside the deflate data.
      throw EZDecompressionError(ZlibMessage(Z_BUF_ERROR));
    }
    // Tested before the write: with a limit of 5000, a full first chunk of 4192 is written and a
    // full second one, making 8384, is refused.
    if (maxOutput >= 0 && written + produced > maxOutput) RaiseCompressionError();
    StreamWriteAll(output, chunk.get(), produced);
    // An empty chunk would reset the running sum to 1.
    if (produced > 0)
      adler = Adler32(adler, std::span<const std::uint8_t>(chunk.get(), static_cast<std::size_t>(produced)),
                      0, produced);
    written += produced;
  } while (rc != Z_STREAM_END);
  // Cleared first, because the check may throw and the destructor would then end the state a
  // second time.
  st.open = false;
  ZDecompressCheck(inflateEnd(&st.z));
  if (adler != expected) RaiseCompressionError();
}

}  // namespace tabulon
