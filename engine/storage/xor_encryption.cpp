/*
 * Turns a password of at most 15 UTF-16 units into a 16-bit key, a 16-bit verifier and a 16-byte
 * sequence, then uses that sequence to scramble or restore record bytes. The constructors fill
 * these three values and nothing here changes them afterwards. The Encode and Decode calls end in
 * Transform, which picks its first sequence byte from the stream position plus the record size, so
 * reading must pass numbers with the same sum modulo 16 as writing did. CheckHash tests a password
 * against the stored key and verifier.
 */
#include "engine/storage/xor_encryption.h"

#include <algorithm>
#include <bit>

#include "engine/core/xls_messages.h"

namespace tabulon {

namespace {

constexpr XlsErr kPasswordTooLong{53};
constexpr std::int32_t kMaxPasswordLength = 15;
constexpr std::uint8_t kPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                   0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// Used by the reading constructor and by CheckHash, so that both treat an empty password alike.
std::u16string_view OrDefault(std::u16string_view password) {
  return password.empty() ? kDefaultWorkbookPassword : password;
}

std::uint16_t Rotl16(std::uint16_t v) { return static_cast<std::uint16_t>((v << 1) | (v >> 15)); }

}  // namespace

void CheckBinaryPasswordLength(std::u16string_view password) {
  if (password.size() > kMaxPasswordLength) XlsMessages::ThrowException(kPasswordTooLong);
}

std::uint16_t TXorEncryption::CalcHash(std::u16string_view password) {
  CheckBinaryPasswordLength(password);
  std::uint32_t h = 0;
  // Rotates each unit left by its position plus one within 15 bits, which makes the order of the
  // letters count. For the password "A", 0x41 becomes 0x82, and the length 1 and 0xCE4B then turn
  // it into 0xCEC8.
  for (std::size_t i = 0; i < password.size(); ++i) {
    const std::uint32_t t = static_cast<std::uint32_t>(password[i]) << (i + 1);
    h ^= (t & 0x7FFF) | (t >> 15);
  }
  h ^= static_cast<std::uint32_t>(password.size()) ^ 0xCE4B;
  return static_cast<std::uint16_t>(h);
}

std::uint16_t TXorEncryption::CalcKey(std::u16string_view password) {
  CheckBinaryPasswordLength(password);
  std::uint16_t r = 0;
  std::uint16_t a = 0x8000;
  std::uint16_t b = 0xFFFF;
  // Runs from the last unit to the first. Both a and b step on for every bit, but a is mixed into
  // r just for set bits, while b depends on the length alone and is folded in at the end. The
  // first step takes a from 0x8000 to 0x0001 and then to 0x1021.
  for (std::size_t k = password.size(); k-- > 0;) {
    // Only seven bits are kept, so the eighth step finds v at zero and merely advances a and b.
    std::uint32_t v = password[k] & 0x7Fu;
    for (int step = 0; step < 8; ++step) {
      a = Rotl16(a);
      if (a & 1) a ^= 0x1020;
      b = Rotl16(b);
      if (b & 1) b ^= 0x1020;
      if (v & 1) r ^= a;
      v >>= 1;
    }
  }
  return static_cast<std::uint16_t>(r ^ b);
}

std::array<std::uint8_t, 16> TXorEncryption::CalcKeySeq(std::uint16_t key, std::u16string_view password) {
  CheckBinaryPasswordLength(password);
  std::array<std::uint8_t, 16> seq{};
  const std::size_t n = password.size();
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint8_t b = i < n ? static_cast<std::uint8_t>(password[i]) : kPad[i - n];
    // Even positions take the low key byte and odd ones the high byte. Sixteen is even, so the
    // alternation goes on unbroken when Transform wraps from index 15 to 0.
    b ^= (i % 2 == 0) ? static_cast<std::uint8_t>(key) : static_cast<std::uint8_t>(key >> 8);
    seq[i] = std::rotl(b, 2);
  }
  return seq;
}

// The sequence comes from this password, so a later CheckHash with another one does not alter what
// Decode uses.
TXorEncryption::TXorEncryption(std::uint16_t key, std::uint16_t verifier, std::u16string_view password)
    : key_(key), verifier_(verifier), keySeq_(CalcKeySeq(key, OrDefault(password))) {}

// keySeq_ is computed from key_, so key_ has to stay declared before it in the class.
TXorEncryption::TXorEncryption(std::u16string_view password)
    : key_(CalcKey(password)), verifier_(CalcHash(password)), keySeq_(CalcKeySeq(key_, password)) {}

// A password over 15 units throws from CalcHash instead of giving false.
bool TXorEncryption::CheckHash(std::u16string_view password) {
  password = OrDefault(password);
  return CalcHash(password) == verifier_ && CalcKey(password) == key_;
}

void TXorEncryption::Transform(std::uint8_t* bytes, std::int32_t count, std::int64_t streamPosition,
                               std::int32_t recordSize, bool encode) const {
  // Position 20 in a record of size 10 starts at index 14 and goes on with 15, 0, 1.
  auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(streamPosition + recordSize) & 15u);
  for (std::int32_t i = 0; i < count; ++i) {
    if (encode) {
      // Encoding XORs and then rotates right by 3; decoding undoes the two in reverse order, so
      // neither branch can change alone.
      bytes[i] = std::rotr(static_cast<std::uint8_t>(bytes[i] ^ keySeq_[index]), 3);
    } else {
      bytes[i] = static_cast<std::uint8_t>(std::rotl(bytes[i], 3) ^ keySeq_[index]);
    }
    index = (index + 1) & 15u;
  }
}

namespace {

std::vector<std::uint8_t> CopyRange(std::span<const std::uint8_t> data, std::int32_t start,
                                    std::int32_t count) {
  // The signs are tested before the casts, since a negative value would become a huge size_t.
  if (start < 0 || count < 0 ||
      static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > data.size())
    XlsMessages::ThrowException(XlsErr{4});
  // As long as the whole input, with zeros outside the range, so an offset into data is valid in
  // the result too.
  std::vector<std::uint8_t> result(data.size(), 0);
  std::copy_n(data.begin() + start, count, result.begin() + start);
  return result;
}

}  // namespace

std::vector<std::uint8_t> TXorEncryption::Decode(std::span<const std::uint8_t> data, std::int32_t start,
                                                 std::int64_t streamPosition, std::int32_t count,
                                                 std::int32_t recordSize) {
  std::vector<std::uint8_t> result = CopyRange(data, start, count);
  Transform(result.data() + start, count, streamPosition, recordSize, false);
  return result;
}

std::vector<std::uint8_t> TXorEncryption::Encode(std::span<const std::uint8_t> data, std::int32_t start,
                                                 std::int64_t streamPosition, std::int32_t count,
                                                 std::int32_t recordSize) {
  std::vector<std::uint8_t> result = CopyRange(data, start, count);
  Transform(result.data() + start, count, streamPosition, recordSize, true);
  return result;
}

std::uint16_t TXorEncryption::Encode(std::uint16_t value, std::int32_t recordSize,
                                     std::int64_t streamPosition) {
  // Split low byte first whatever the machine's byte order, so the value is encoded as it would
  // lie in a buffer.
  std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  Transform(b, 2, streamPosition, recordSize, true);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t TXorEncryption::Encode(std::uint32_t value, std::int32_t recordSize,
                                     std::int64_t streamPosition) {
  std::uint8_t b[4];
  for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(value >> (8 * k));
  Transform(b, 4, streamPosition, recordSize, true);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void TXorEncryption::Encode(std::uint8_t* buffer, std::int32_t count, std::int64_t streamPosition,
                            std::int32_t recordSize) {
  Transform(buffer, count, streamPosition, recordSize, true);
}

// The 6 equals the number of bytes after the first four, and the total of ten has to agree with
// GetFilePassRecordLen. Key and verifier go low byte first.
std::vector<std::uint8_t> TXorEncryption::GetFilePassRecord() {
  return {0x2F,
          0x00,
          0x06,
          0x00,
          0x00,
          0x00,
          static_cast<std::uint8_t>(key_),
          static_cast<std::uint8_t>(key_ >> 8),
          static_cast<std::uint8_t>(verifier_),
          static_cast<std::uint8_t>(verifier_ >> 8)};
}

}  // namespace tabulon
