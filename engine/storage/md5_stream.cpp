/*
 * Computes MD5 over bytes that arrive in pieces of any size. Write and AddByte collect them in
 * block_, UpdateDigest mixes each full 64 bytes into the four state words, and State lays those
 * words out as 16 bytes. GetDigest and ComputeHashEncryption both restart the stream when they
 * finish, so one object can hash several messages in turn.
 */
#include "engine/storage/md5_stream.h"

#include <bit>
#include <cstring>

#include "engine/core/xls_messages.h"

namespace tabulon {

namespace {

// This table and the next are indexed by the step number in UpdateDigest, so the order of their
// entries is part of the algorithm.
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

// block_ keeps its old bytes, which does no harm: a block is mixed in only after all 64 have been
// overwritten.
void TMd5Stream::Initialize() {
  blocks_ = 0;
  inBlock_ = 0;
  a_ = 0x67452301;
  b_ = 0xefcdab89;
  c_ = 0x98badcfe;
  d_ = 0x10325476;
}

std::int32_t TMd5Stream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // A block already begun is completed first, because the memcpy below fills block_ from its
  // start. With 10 bytes pending, a write of 200 gives 54 to that block, sends 128 as two whole
  // blocks and leaves 18 waiting.
  std::int32_t i = 0;
  while (i < count && inBlock_ != 0) AddByte(p[i++]);
  // Whole blocks at once: pictures of many megabytes are hashed at the speed of the rounds.
  for (; count - i >= 64; i += 64) {
    std::memcpy(block_.data(), p + i, 64);
    UpdateDigest();
    ++blocks_;
  }
  while (i < count) AddByte(p[i++]);
  return count;
}

std::int64_t TMd5Stream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  const std::int64_t here = BytesWritten();
  if (origin == rtl::TSeekOrigin::Current && offset == 0) return here;
  // A hash cannot move back or skip; only asking where it stands is allowed.
  XlsMessages::ThrowException(XlsErr{12}, {u""});
}

void TMd5Stream::AddByte(std::uint8_t b) {
  block_[static_cast<std::size_t>(inBlock_++)] = b;
  // Emptying a full block at once keeps inBlock_ between 0 and 63 from call to call.
  if (inBlock_ == 64) {
    UpdateDigest();
    inBlock_ = 0;
    ++blocks_;
  }
}

void TMd5Stream::UpdateDigest() {
  std::uint32_t m[16];
  // The words are assembled byte by byte as little-endian, so the result does not depend on the
  // processor's byte order.
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<std::uint32_t>(block_[4 * i]) | static_cast<std::uint32_t>(block_[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block_[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(block_[4 * i + 3]) << 24;
  }
  std::uint32_t a = a_, b = b_, c = c_, d = d_;
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and its own order of message words: step
    // 16 takes word 81 % 16 = 1, step 32 word 101 % 16 = 5, step 48 word 0.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The order matters: c takes b before b changes, and a is overwritten last because the sum
    // still needs it.
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + std::rotl(a + f + kSines[i] + m[g], kShifts[i]);
    a = t;
  }
  a_ += a;
  b_ += b;
  c_ += c;
  d_ += d;
}

std::array<std::uint8_t, 16> TMd5Stream::State() const {
  std::array<std::uint8_t, 16> r{};
  const std::uint32_t words[4] = {a_, b_, c_, d_};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      r[static_cast<std::size_t>(4 * i + k)] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  return r;
}

std::array<std::uint8_t, 16> TMd5Stream::GetDigest() {
  // The length is taken before padding, since AddByte advances the count. A 3-byte message gets
  // 0x80, 52 zeros and the 8 length bytes, 64 in all. With 60 bytes pending, 0x80 and three zeros
  // close that block and the length goes into a further one.
  const std::uint64_t bits = static_cast<std::uint64_t>(BytesWritten()) * 8;
  AddByte(0x80);
  while (inBlock_ != 56) AddByte(0);
  for (int k = 0; k < 8; ++k) AddByte(static_cast<std::uint8_t>(bits >> (8 * k)));
  std::array<std::uint8_t, 16> r = State();
  Initialize();
  return r;
}

// Mixing happens only on full blocks, so a trailing partial block would not reach the result.
// Bytes written earlier count as well, so the stream should be freshly started.
std::array<std::uint8_t, 16> TMd5Stream::ComputeHashEncryption(std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) AddByte(b);
  std::array<std::uint8_t, 16> r = State();
  Initialize();
  return r;
}

std::array<std::uint8_t, 16> TMd5Stream::Hash(std::span<const std::uint8_t> data) {
  TMd5Stream md5;
  md5.Write(data.data(), static_cast<std::int32_t>(data.size()));
  return md5.GetDigest();
}

}  // namespace tabulon
