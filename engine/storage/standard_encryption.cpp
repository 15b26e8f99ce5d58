/*
 * Encrypts and decrypts bytes of the workbook stream with RC4 under a key that depends on
 * password, salt and 1024-byte block. A digest has to be in place first: the password constructor
 * computes it, while an object built from stored values gets it through CheckHash. The Decode and
 * Encode overloads all end in DecodeRaw, which lets SkipBytes bring the key stream to the asked
 * position and then XORs, so one path serves both directions. Cipher state, block number and
 * position are members changed by every such call, so calls on one object must not overlap.
 */
#include "engine/storage/standard_encryption.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/xls_messages.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/md5_stream.h"
#include "engine/storage/xor_encryption.h"

namespace tabulon {

namespace {

constexpr std::int64_t kBlockSize = 1024;

// Input longer than 16 bytes is cut and shorter input is filled up with zeros.
TStandardEncryption::TBlock16 ToBlock(const std::vector<std::uint8_t>& bytes) {
  TStandardEncryption::TBlock16 b{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 16), b.begin());
  return b;
}

}  // namespace

TStandardEncryption::TStandardEncryption(const TBlock16& salt, const TBlock16& encryptedVerifier,
                                         const TBlock16& encryptedVerifierHash)
    : salt_(salt), encryptedVerifier_(encryptedVerifier), encryptedVerifierHash_(encryptedVerifierHash) {}

TStandardEncryption::TStandardEncryption(std::u16string_view password) {
  CheckBinaryPasswordLength(password);
  TEncryptionFactory& factory = EncryptionFactory();
  salt_ = ToBlock(factory.RandomBytes(16));
  // The random bytes are taken as the already encrypted verifier; its plain form is whatever they
  // decrypt to. The digest must come before CalcHashedSalt, which keys the cipher from it.
  encryptedVerifier_ = ToBlock(factory.RandomBytes(16));
  digest_ = CalcDigest(password, salt_);
  encryptedVerifierHash_ = CalcHashedSalt(encryptedVerifier_);
}

std::array<std::uint8_t, 64> TStandardEncryption::GetPassword(std::u16string_view password) {
  CheckBinaryPasswordLength(password);
  std::array<std::uint8_t, 64> block{};
  std::size_t p = 0;
  for (char16_t c : password) {
    block[p++] = static_cast<std::uint8_t>(c);
    block[p++] = static_cast<std::uint8_t>(c >> 8);
  }
  // MD5 padding done by hand: the end marker, then the length in bits. The 15-character limit
  // keeps that length in one byte: 15 * 16 = 240, while 16 characters would give 256 and wrap to
  // 0.
  block[p] = 0x80;
  block[56] = static_cast<std::uint8_t>(password.size() * 16);
  return block;
}

TStandardEncryption::TBlock16 TStandardEncryption::CalcDigest(std::u16string_view password,
                                                              const TBlock16& salt) {
  TMd5Stream md5;
  const std::array<std::uint8_t, 64> pwBlock = GetPassword(password);
  const TBlock16 h0 = md5.ComputeHashEncryption(pwBlock);
  std::array<std::uint8_t, 384> message{};
  std::size_t p = 0;
  // Sixteen rounds of 5 hash bytes and 16 salt bytes give 336 bytes. The marker follows at 336,
  // and the length of 2688 bits, 0x0A80, is stored low byte first at 376.
  for (int k = 0; k < 16; ++k) {
    std::memcpy(message.data() + p, h0.data(), 5);
    std::memcpy(message.data() + p + 5, salt.data(), 16);
    p += 21;
  }
  message[p] = 0x80;
  message[384 - 8] = 0x80;
  message[384 - 7] = 0x0A;
  return md5.ComputeHashEncryption(message);
}

void TStandardEncryption::MakeKey(std::int32_t block) {
  std::array<std::uint8_t, 64> message{};
  // Five digest bytes and the block number, low byte first, make 9 bytes or 72 bits; block 1 adds
  // 01 00 00 00. All 16 bytes of the hash then serve as the RC4 key.
  std::memcpy(message.data(), digest_.data(), 5);
  for (int k = 0; k < 4; ++k)
    message[static_cast<std::size_t>(5 + k)] = static_cast<std::uint8_t>(block >> (8 * k));
  message[9] = 0x80;
  message[56] = 72;
  TMd5Stream md5;
  PrepareKey(md5.ComputeHashEncryption(message));
}

// The key is repeated over the 256 steps and must not be empty, since its size is the divisor.
void TStandardEncryption::PrepareKey(std::span<const std::uint8_t> key) {
  for (int k = 0; k < 256; ++k) s_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + s_[static_cast<std::size_t>(k)] +
                                  key[static_cast<std::size_t>(k) % key.size()]);
    std::swap(s_[static_cast<std::size_t>(k)], s_[j]);
  }
  i_ = 0;
  j_ = 0;
}

void TStandardEncryption::Rc4(std::uint8_t* buffer, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k) {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    const std::uint8_t out = s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
    if (buffer != nullptr) buffer[k] ^= out;
  }
}

void TStandardEncryption::SkipBytes(std::int64_t p) {
  const auto block = static_cast<std::int32_t>(p / kBlockSize);
  // Within one block the key stream only runs forward; a position behind it rekeys the block.
  if (block != block_ || p < position_) {
    // With p = 2500 the key of block 2 is made and 452 key bytes are dropped. A following call at
    // 2600 stays in the block and drops only 100 more.
    block_ = block;
    MakeKey(block);
    Rc4(nullptr, static_cast<std::int32_t>(p % kBlockSize));
  } else {
    Rc4(nullptr, static_cast<std::int32_t>(p - position_));
  }
  position_ = p;
}

void TStandardEncryption::DecodeRaw(std::uint8_t* buffer, std::int32_t count, std::int64_t p) {
  if (count <= 0) return;
  SkipBytes(p);
  std::int64_t pos = p;
  std::int32_t done = 0;
  while (done < count) {
    // A piece is split where the key changes: 100 bytes at position 1000 take 24 from block 0 and
    // 76 from block 1.
    const std::int64_t blockEnd = (pos / kBlockSize + 1) * kBlockSize;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, blockEnd - pos));
    Rc4(buffer + done, n);
    done += n;
    pos += n;
    if (pos == blockEnd && done < count) {
      ++block_;
      MakeKey(block_);
    }
  }
  position_ = p + count;
  // A piece ending exactly at a block end leaves the old key; the next call rekeys through SkipBytes.
}

bool TStandardEncryption::CheckPassword(std::u16string_view password, const TBlock16& salt,
                                        const TBlock16& encryptedVerifier,
                                        const TBlock16& encryptedVerifierHash) {
  // Replaces the digest even when the password turns out wrong, so data can be decoded only after
  // a check that returned true.
  digest_ = CalcDigest(password, salt);
  MakeKey(0);
  TBlock16 verifier = encryptedVerifier;
  TBlock16 hash = encryptedVerifierHash;
  // The order matters: verifier and hash use key bytes 0 to 15 and 16 to 31 of one continuous
  // stream.
  Rc4(verifier.data(), 16);
  Rc4(hash.data(), 16);
  std::array<std::uint8_t, 64> message{};
  std::memcpy(message.data(), verifier.data(), 16);
  message[16] = 0x80;
  message[56] = 128;
  TMd5Stream md5;
  const bool ok = md5.ComputeHashEncryption(message) == hash;
  // The 32 key bytes used here are not counted in position_, so an impossible block number forces
  // the next SkipBytes to rekey.
  block_ = -1;
  return ok;
}

// Mirrors CheckPassword: decrypts the verifier, hashes it and encrypts the hash with the key bytes
// that follow, so the same password later yields a matching pair.
TStandardEncryption::TBlock16 TStandardEncryption::CalcHashedSalt(const TBlock16& verifier) {
  MakeKey(0);
  TBlock16 e = verifier;
  Rc4(e.data(), 16);
  std::array<std::uint8_t, 64> message{};
  std::memcpy(message.data(), e.data(), 16);
  message[16] = 0x80;
  message[56] = 128;
  TMd5Stream md5;
  TBlock16 h = md5.ComputeHashEncryption(message);
  Rc4(h.data(), 16);
  block_ = -1;
  return h;
}

bool TStandardEncryption::CheckHash(std::u16string_view password) {
  if (password.empty()) password = kDefaultWorkbookPassword;
  return CheckPassword(password, salt_, encryptedVerifier_, encryptedVerifierHash_);
}

std::vector<std::uint8_t> TStandardEncryption::Decode(std::span<const std::uint8_t> data, std::int32_t start,
                                                      std::int64_t streamPosition, std::int32_t count,
                                                      std::int32_t) {
  // Adding as size_t keeps two large values from overflowing the 32-bit sum.
  if (start < 0 || count < 0 ||
      static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > data.size())
    XlsMessages::ThrowException(XlsErr{4});
  // The result is as long as data, but bytes outside the range come back as zero, not as copies.
  // streamPosition belongs to data[start], not to data[0].
  std::vector<std::uint8_t> result(data.size(), 0);
  std::copy_n(data.begin() + start, count, result.begin() + start);
  DecodeRaw(result.data() + start, count, streamPosition);
  return result;
}

std::vector<std::uint8_t> TStandardEncryption::Encode(std::span<const std::uint8_t> data, std::int32_t start,
                                                      std::int64_t streamPosition, std::int32_t count,
                                                      std::int32_t recordSize) {
  return Decode(data, start, streamPosition, count, recordSize);
}

std::uint16_t TStandardEncryption::Encode(std::uint16_t value, std::int32_t, std::int64_t streamPosition) {
  // Split low byte first, the order in which the value stands in the stream, so each byte meets
  // its own key byte.
  std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  DecodeRaw(b, 2, streamPosition);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t TStandardEncryption::Encode(std::uint32_t value, std::int32_t, std::int64_t streamPosition) {
  std::uint8_t b[4];
  for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(value >> (8 * k));
  DecodeRaw(b, 4, streamPosition);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void TStandardEncryption::Encode(std::uint8_t* buffer, std::int32_t count, std::int64_t streamPosition,
                                 std::int32_t) {
  DecodeRaw(buffer, count, streamPosition);
}

std::vector<std::uint8_t> TStandardEncryption::GetFilePassRecord() {
  // The length word 0x36, 54, counts what follows the first four bytes: 6 more here and three
  // blocks of 16. The total of 58 must agree with GetFilePassRecordLen.
  static constexpr std::uint8_t kHeader[] = {0x2F, 0x00, 0x36, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
  std::vector<std::uint8_t> r;
  r.reserve(sizeof kHeader + salt_.size() + encryptedVerifier_.size() + encryptedVerifierHash_.size());
  r.insert(r.end(), std::begin(kHeader), std::end(kHeader));
  r.insert(r.end(), salt_.begin(), salt_.end());
  r.insert(r.end(), encryptedVerifier_.begin(), encryptedVerifier_.end());
  r.insert(r.end(), encryptedVerifierHash_.begin(), encryptedVerifierHash_.end());
  return r;
}

}  // namespace tabulon
