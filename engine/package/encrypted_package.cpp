/*
 * Opens and saves password-protected Open XML packages, which are stored as a descriptor stream
 * and an encrypted package stream inside a compound file. For reading, Decrypt picks the standard
 * or agile scheme from the descriptor's version, CheckPassword derives the key and tests it
 * against the stored verifier, and the returned stream decrypts one segment at a time on demand.
 * For saving, the writer collects the plain package in memory, and FinishEncryption encrypts it in
 * place, builds an agile descriptor and writes the compound file. The key objects carry state
 * between these steps: the password hash is computed once, and CalcKey and CalcDataIV then
 * overwrite Key and IV for each use.
 */
#include "engine/package/encrypted_package.h"

#include <algorithm>

#include "engine/core/embedded_resources.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/xml_reader.h"
#include "engine/package/xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

constexpr XlsErr kInternalError{0};
constexpr XlsErr kFileInvalid{4};
constexpr XlsErr kEndOfStream{13};
constexpr XlsErr kInvalidPassword{52};
constexpr XlsErr kPasswordTooLong{53};
constexpr XlsErr kUnsupportedEncryption{54};
constexpr XlsErr kNotSupportedFormat{63};

// The standard descriptor is read for no round count, so its rounds are fixed here; an agile
// descriptor states its own, which is why the writing count can differ.
constexpr std::int32_t kStandardSpinCount = 50000;
constexpr std::int32_t kWritingSpinCount = 100000;
// Counted in UTF-16 units, so a character outside the basic plane takes two.
constexpr std::size_t kMaxPasswordLength = 255;
// The descriptor XML and the spaces after it.
constexpr std::size_t kInfoXmlRoom = 4098;

// Being noreturn, it can end a function that returns a value, as in CalcKeySizeInBits.
[[noreturn]] void RaiseUnsupported() { XlsMessages::ThrowException(kUnsupportedEncryption); }

// Checks the bounds itself, so descriptor fields can be read from a truncated stream: it raises
// instead of reading past the end. The bytes 14 00 00 00 give 20.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) XlsMessages::ThrowException(kFileInvalid);
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutLittleEndian32(TCryptoBytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A decimal attribute; anything else is a descriptor this engine does not read.
std::int64_t DecimalAttribute(const std::u16string& text) {
  // Eighteen digits stay below the 64-bit limit, so the loop cannot overflow. An empty text raises
  // too, so a required number cannot pass as 0.
  if (text.empty() || text.size() > 18) RaiseUnsupported();
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') RaiseUnsupported();
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The password is hashed in this form: low byte first, no terminator, surrogates as they stand.
// "A" becomes 41 00.
TCryptoBytes Utf16LeBytes(std::u16string_view text) {
  TCryptoBytes b;
  b.reserve(text.size() * 2);
  for (char16_t c : text) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

// The whole selected stream of a compound file.
TCryptoBytes ReadWholeStream(TOle2File& file) {
  const std::int64_t length = file.Get_Length();
  // Read takes a 32-bit count, so a longer stream could not be fetched in one call.
  if (length < 0 || length > 0x7FFFFFFF) XlsMessages::ThrowException(kFileInvalid);
  TCryptoBytes bytes(static_cast<std::size_t>(length));
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

std::u16string DecimalText(std::int64_t v) {
  const std::string digits = std::to_string(v);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string HostM(std::u16string_view path) { return std::u16string(kHostM) + std::u16string(path); }

}  // namespace

// ---------------------------------------------------------------- keys

TCryptoBytes TEncryptionKey::Concat(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  TCryptoBytes r(a.begin(), a.end());
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// SHA-1, at 160 bits, is the fallback for any other name, which covers both spellings that
// ReadAgileCipherParams accepts, "SHA1" and "SHA-1".
std::unique_ptr<TEncryptionHasher> TEncryptionKey::CreateHasher() const {
  std::int32_t bits = 160;
  if (HashAlgorithm == u"SHA256")
    bits = 256;
  else if (HashAlgorithm == u"SHA512")
    bits = 512;
  return EncryptionFactory().NewHasher(bits);
}

std::int64_t TEncryptionKey::HashSizeBytes() const { return CreateHasher()->HashSizeInBits() / 8; }

TCryptoBytes TEncryptionKey::Hash(std::span<const std::uint8_t> data) const {
  return CreateHasher()->ComputeHash(data);
}

// Salt, Password, SpinCount and HashAlgorithm must be set before this call. It hashes the salt and
// password, then hashes the result SpinCount times with the round number in front. This is the
// slow step; its result stays in PasswordHash, so CalcKey can derive several keys without
// repeating it.
void TEncryptionKey::PreCalcKey() {
  std::unique_ptr<TEncryptionHasher> hasher = CreateHasher();
  TCryptoBytes h = hasher->ComputeHash(Concat(Salt, Password));
  TCryptoBytes round(4 + h.size());
  for (std::int32_t i = 0; i < SpinCount; ++i) {
    round.resize(4 + h.size());
    // The round number goes in as four bytes, lowest first: round 258 is 02 01 00 00.
    for (int k = 0; k < 4; ++k) round[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i >> (8 * k));
    std::copy(h.begin(), h.end(), round.begin() + 4);
    h = hasher->ComputeHash(round);
  }
  PasswordHash = std::move(h);
}

// Needs PasswordHash from PreCalcKey. The block key makes the result differ by purpose, and the
// two virtual calls let each scheme shape the hash into a key and IV. Key and IV are overwritten,
// so a caller must use or copy them before the next call.
void TEncryptionKey::CalcKey(const TCryptoBytes& blockKey, const TCryptoBytes* ivBlock) {
  std::unique_ptr<TEncryptionHasher> hasher = CreateHasher();
  const TCryptoBytes finalHash = hasher->ComputeHash(Concat(PasswordHash, blockKey));
  Key = DeriveKey(*hasher, finalHash);
  IV = DeriveIV(*hasher, ivBlock);
}

TStandardEncryptionKey::TStandardEncryptionKey(TCryptoBytes salt, std::int32_t keySizeBytes)
    : TEncryptionKey(false) {
  SpinCount = kStandardSpinCount;
  BlockSize = 16;
  KeySize = keySizeBytes;
  Salt = std::move(salt);
}

const TCryptoBytes& TStandardEncryptionKey::BlockKey() {
  static const TCryptoBytes kBlockKey(4, 0);
  return kBlockKey;
}

// Fills 64 bytes with the pad and mixes the hash into the front; with a 20-byte hash, bytes 20 to
// 63 stay plain pad.
TCryptoBytes TStandardEncryptionKey::GetX(TEncryptionHasher& hasher, const TCryptoBytes& hash,
                                          std::uint8_t pad) {
  TCryptoBytes block(64, pad);
  for (std::size_t i = 0; i < hash.size() && i < block.size(); ++i) block[i] ^= hash[i];
  return hasher.ComputeHash(block);
}

// Two 20-byte SHA-1 results are joined to 40 bytes and cut to the key size: a 16-byte key comes
// from the first alone, a 32-byte key takes 12 bytes of the second. The size comes from the file,
// so one beyond 40 bytes is refused before the cut.
TCryptoBytes TStandardEncryptionKey::DeriveKey(TEncryptionHasher& hasher, const TCryptoBytes& finalHash) {
  TCryptoBytes x = Concat(GetX(hasher, finalHash, 0x36), GetX(hasher, finalHash, 0x5C));
  if (KeySize < 0 || static_cast<std::size_t>(KeySize) > x.size()) RaiseUnsupported();
  x.resize(static_cast<std::size_t>(KeySize));
  return x;
}

TCryptoBytes TStandardEncryptionKey::DeriveIV(TEncryptionHasher&, const TCryptoBytes*) {
  return TCryptoBytes(16, 0);
}

// The salt and password have to be in place before PreCalcKey, which hashes them; the key returned
// is ready for CalcKey.
std::unique_ptr<TAgileEncryptionKey> TAgileEncryptionKey::CreateForWriting(std::u16string_view password,
                                                                           std::int32_t keySizeBytes) {
  auto key = std::make_unique<TAgileEncryptionKey>();
  key->SpinCount = kWritingSpinCount;
  key->BlockSize = 16;
  key->KeySize = keySizeBytes;
  key->Salt = TEncryptionUtils::GetRandom(16);
  key->Password = Utf16LeBytes(password);
  key->PreCalcKey();
  return key;
}

// A hash longer than the key is cut, a shorter one filled up: 20 bytes of SHA-1 give a 16-byte key
// from their first 16, or a 32-byte key with 12 bytes of 0x36 behind them.
TCryptoBytes TAgileEncryptionKey::DeriveKey(TEncryptionHasher&, const TCryptoBytes& finalHash) {
  return TEncryptionUtils::PadArray(finalHash, static_cast<std::size_t>(KeySize), 0x36);
}

// Without a block the salt itself serves as the IV, as for the values encrypted under the
// password. With one, salt and block are hashed together, which gives each package segment its own
// IV.
TCryptoBytes TAgileEncryptionKey::DeriveIV(TEncryptionHasher& hasher, const TCryptoBytes* block) {
  const TCryptoBytes iv = block == nullptr ? Salt : hasher.ComputeHash(Concat(Salt, *block));
  return TEncryptionUtils::PadArray(iv, static_cast<std::size_t>(BlockSize), 0x36);
}

// Changes only the IV and leaves Key alone, so one package key serves all segments. Segment 1 is
// hashed as 01 00 00 00.
void TAgileEncryptionKey::CalcDataIV(std::int64_t segment) {
  TCryptoBytes block;
  PutLittleEndian32(block, static_cast<std::uint32_t>(segment));
  CalcDataIV(block);
}

void TAgileEncryptionKey::CalcDataIV(const TCryptoBytes& block) {
  std::unique_ptr<TEncryptionHasher> hasher = CreateHasher();
  IV = DeriveIV(*hasher, &block);
}

// These block keys separate the uses of one password hash and of one package key. Reading and
// saving must take the same one for the same value, or what was saved cannot be decrypted. Each is
// a local static, built on the first call.
const TCryptoBytes& TAgileBlockKeys::VerifierHashInput() {
  static const TCryptoBytes k{0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
  return k;
}
const TCryptoBytes& TAgileBlockKeys::VerifierHashValue() {
  static const TCryptoBytes k{0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
  return k;
}
const TCryptoBytes& TAgileBlockKeys::KeyValue() {
  static const TCryptoBytes k{0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
  return k;
}
// This and HmacValue go into the IV through CalcDataIV, not into a key: both integrity values are
// encrypted with the package key itself.
const TCryptoBytes& TAgileBlockKeys::HmacKey() {
  static const TCryptoBytes k{0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
  return k;
}
const TCryptoBytes& TAgileBlockKeys::HmacValue() {
  static const TCryptoBytes k{0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};
  return k;
}

// ---------------------------------------------------------------- utilities

std::unique_ptr<TEncryptionCipher> TEncryptionUtils::CreateEngine(const TEncryptionParameters& parameters) {
  const std::int32_t bits = CalcKeySizeInBits(parameters.Algorithm);
  std::unique_ptr<TEncryptionCipher> engine = EncryptionFactory().NewCipher();
  engine->SetKeySizeInBits(bits);
  engine->SetPaddingMode(parameters.Padding);
  engine->SetChainingMode(parameters.ChainingMode);
  return engine;
}

std::int32_t TEncryptionUtils::CalcKeySizeInBits(TEncryptionAlgorithm algorithm) {
  switch (algorithm) {
    case TEncryptionAlgorithm::AES_128:
      return 128;
    case TEncryptionAlgorithm::AES_192:
      return 192;
    case TEncryptionAlgorithm::AES_256:
      return 256;
  }
  // Reached only by a value outside the enumerators.
  RaiseUnsupported();
}

// Returns exactly length bytes: surplus data is dropped from the end, missing data is filled with
// pad.
TCryptoBytes TEncryptionUtils::PadArray(const TCryptoBytes& data, std::size_t length, std::uint8_t pad) {
  if (data.size() == length) return data;
  TCryptoBytes r(length, pad);
  std::copy_n(data.begin(), std::min(length, data.size()), r.begin());
  return r;
}

// A positive count limits the copy, and zero or less copies to the end of the source. For 10000
// the reads ask for 8192 and then 1808. A source that ends early ends the copy without an error.
void TEncryptionUtils::CopyStream(rtl::TStream& source, rtl::TStream& target, std::int64_t count) {
  std::uint8_t chunk[8192];
  std::int64_t left = count;
  for (;;) {
    std::int32_t want = sizeof chunk;
    if (count > 0) {
      if (left <= 0) break;
      want = static_cast<std::int32_t>(std::min<std::int64_t>(want, left));
    }
    const std::int32_t got = source.Read(chunk, want);
    if (got <= 0) break;
    target.Write(chunk, got);
    left -= got;
  }
}

TCryptoBytes TEncryptionUtils::GetRandom(std::int32_t count) {
  return EncryptionFactory().RandomBytes(count);
}

// ---------------------------------------------------------------- verifiers

bool TEncryptionVerifier::VerifyPass(std::u16string_view password, const TEncryptionParameters&, std::int32_t,
                                     TEncryptionKey& key) {
  if (password.empty()) XlsMessages::ThrowException(kInvalidPassword);
  if (password.size() > kMaxPasswordLength) XlsMessages::ThrowException(kPasswordTooLong);
  // Password and PasswordHash are both replaced, so the same key object can be tried again with
  // another password.
  key.Password = Utf16LeBytes(password);
  key.PreCalcKey();
  return true;
}

TCryptoBytes TEncryptionVerifier::DecryptBytes(std::shared_ptr<TCryptoTransform> transform,
                                               const TCryptoBytes& data, std::int32_t count) {
  rtl::TMemoryStream source;
  if (!data.empty()) source.Write(data.data(), static_cast<std::int32_t>(data.size()));
  source.SetPosition(0);
  std::unique_ptr<TCryptoStream> crypto =
      EncryptionFactory().NewCryptoStream(source, std::move(transform), 0);
  // A negative count asks for as much as was passed in. Otherwise count drops the block padding: a
  // 20-byte hash occupies two 16-byte blocks, and a count of 20 leaves off the last 12 bytes. The
  // result shrinks to what was really read, so callers must check its size.
  TCryptoBytes out(count < 0 ? data.size() : static_cast<std::size_t>(count));
  out.resize(
      static_cast<std::size_t>(std::max(0, crypto->Read(out.data(), static_cast<std::int32_t>(out.size())))));
  return out;
}

TCryptoBytes TEncryptionVerifier::EncryptBytes(const TCryptoBytes& data,
                                               std::shared_ptr<TCryptoTransform> transform) {
  rtl::TMemoryStream target;
  {
    std::unique_ptr<TCryptoStream> crypto =
        EncryptionFactory().NewCryptoStream(target, std::move(transform), 1);
    if (!data.empty()) crypto->Write(data.data(), static_cast<std::int32_t>(data.size()));
    // Completes the last block; the scope then ends the crypto stream before the bytes of its
    // target are taken.
    crypto->FlushFinalBlock();
  }
  return {target.Bytes().begin(), target.Bytes().end()};
}

bool TStandardEncryptionVerifier::VerifyPass(std::u16string_view password,
                                             const TEncryptionParameters& parameters,
                                             std::int32_t packageKeySize, TEncryptionKey& key) {
  TEncryptionVerifier::VerifyPass(password, parameters, packageKeySize, key);
  key.CalcKey(TStandardEncryptionKey::BlockKey(), nullptr);
  std::unique_ptr<TEncryptionCipher> engine = TEncryptionUtils::CreateEngine(parameters);
  std::shared_ptr<TCryptoTransform> decryptor = engine->CreateDecryptor(key.Key, key.IV);
  const TCryptoBytes verifier = DecryptBytes(decryptor, EncryptedVerifier, -1);
  const TCryptoBytes verifierHash = DecryptBytes(decryptor, EncryptedVerifierHash, -1);
  const TCryptoBytes expected = EncryptionFactory().NewHasher(160)->ComputeHash(verifier);
  const auto n = static_cast<std::size_t>(VerifierHashSize);
  // Guards the comparison below, which reads n bytes from both. The decrypted hash is 32 bytes
  // long and only its first 20 count.
  if (verifierHash.size() < n || expected.size() < n) return false;
  return std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n),
                    verifierHash.begin());
}

// Derives one key for the verifier input and another for its hash, and compares the hash computed
// here with the stored one. On success CalcDataKey puts the package key into key.Key, which the
// caller takes from there; on failure key.Key still holds a key derived from the wrong password.
bool TAgileEncryptionVerifier::VerifyPass(std::u16string_view password,
                                          const TEncryptionParameters& parameters,
                                          std::int32_t packageKeySize, TEncryptionKey& key) {
  TEncryptionVerifier::VerifyPass(password, parameters, packageKeySize, key);
  std::unique_ptr<TEncryptionCipher> engine = TEncryptionUtils::CreateEngine(parameters);
  key.CalcKey(TAgileBlockKeys::VerifierHashInput(), nullptr);
  const TCryptoBytes input =
      DecryptBytes(engine->CreateDecryptor(key.Key, key.IV), EncryptedVerifierHashInput,
                   static_cast<std::int32_t>(key.Salt.size()));
  const TCryptoBytes hash = key.Hash(input);
  key.CalcKey(TAgileBlockKeys::VerifierHashValue(), nullptr);
  const TCryptoBytes stored =
      DecryptBytes(engine->CreateDecryptor(key.Key, key.IV), EncryptedVerifierHashValue,
                   static_cast<std::int32_t>(hash.size()));
  // The vectors are compared with their sizes, so a stored value that came out too short counts as
  // a wrong password.
  if (stored != hash) return false;
  CalcDataKey(parameters, packageKeySize, key);
  return true;
}

void TAgileEncryptionVerifier::CalcDataKey(const TEncryptionParameters& parameters,
                                           std::int32_t packageKeySize, TEncryptionKey& key) {
  std::unique_ptr<TEncryptionCipher> engine = TEncryptionUtils::CreateEngine(parameters);
  key.CalcKey(TAgileBlockKeys::KeyValue(), nullptr);
  TCryptoBytes packageKey =
      DecryptBytes(engine->CreateDecryptor(key.Key, key.IV), EncryptedKeyValue, packageKeySize);
  // A shorter result means that the descriptor's encrypted key does not match the key size it
  // states.
  if (packageKey.size() != static_cast<std::size_t>(packageKeySize))
    XlsMessages::ThrowException(kFileInvalid);
  // Assigned last, because the key derived from the password was needed to decrypt this one.
  key.Key = std::move(packageKey);
}

// ---------------------------------------------------------------- the reading stream

TXlsxCryptoStreamReader::TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> file, std::int64_t size,
                                                 std::unique_ptr<TEncryptionCipher> engine,
                                                 std::shared_ptr<TCryptoTransform> fixed,
                                                 std::unique_ptr<TEncryptionKey> key)
    : file_(std::move(file)),
      size_(size),
      segment_(kSegmentSize),
      fixed_(std::move(fixed)),
      engine_(std::move(engine)),
      key_(std::move(key)) {}

TXlsxCryptoStreamReader::~TXlsxCryptoStreamReader() = default;

// Cuts the count at the end of the package and returns what is left, 0 at the end. The loop then
// gathers the bytes segment by segment: a read that starts 10 bytes before a segment's end takes
// those 10 and continues at offset 0 of the next.
std::int32_t TXlsxCryptoStreamReader::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  // size_ is the plain size, so the padding of the last block is not handed out.
  if (position_ + count > size_) count = static_cast<std::int32_t>(size_ - position_);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t at = position_;
  position_ += count;
  std::int32_t done = 0;
  while (done < count) {
    ReadSegment(at / kSegmentSize);
    const auto offset = static_cast<std::int32_t>(at % kSegmentSize);
    const std::int32_t n = std::min(count - done, kSegmentSize - offset);
    std::copy_n(segment_.begin() + offset, n, out + done);
    done += n;
    at += n;
  }
  return count;
}

// The stream is for reading only; any write raises.
std::int32_t TXlsxCryptoStreamReader::Write(const void*, std::int32_t) {
  XlsMessages::ThrowException(kInternalError);
}

std::int64_t TXlsxCryptoStreamReader::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  switch (origin) {
    case rtl::TSeekOrigin::Beginning:
      SetPositionChecked(offset);
      break;
    case rtl::TSeekOrigin::Current:
      SetPositionChecked(position_ + offset);
      break;
    case rtl::TSeekOrigin::End:
      SetPositionChecked(size_ + offset);
      break;
  }
  return position_;
}

// The end itself is a valid position, where Read returns 0. Beyond it the message gets the excess:
// position 103 in a package of 100 bytes reports 3.
void TXlsxCryptoStreamReader::SetPositionChecked(std::int64_t value) {
  if (value < 0) throw rtl::Exception(XlsMessages::GetString(kFileInvalid));
  if (value > size_) throw rtl::Exception(XlsMessages::GetString(kEndOfStream, {value - size_}));
  position_ = value;
}

// Keeps one decrypted segment, so small reads in sequence decrypt it once. file_ must still have
// the package stream selected, as DecryptStream left it.
void TXlsxCryptoStreamReader::ReadSegment(std::int64_t segment) {
  if (segment == segmentNo_) return;
  // The size field takes the first 8 bytes of the stream, ahead of segment 0.
  const std::int64_t at = 8 + segment * kSegmentSize;
  // Whole cipher blocks only; the size field was checked against them on opening.
  std::int64_t n = std::min<std::int64_t>(kSegmentSize, file_->Get_Length() - at);
  n -= n % 16;
  // A last segment is usually shorter than the buffer; clearing it keeps bytes of the previous
  // segment from showing behind it.
  std::fill(segment_.begin(), segment_.end(), 0);
  if (n > 0) {
    file_->Set_Position(at);
    file_->Read(segment_.data(), static_cast<std::int32_t>(n));
    // Segments are read in any order, so a fixed transform must carry nothing over from one call
    // to the next. Without one, the IV is worked out from the segment number, which is what makes
    // seeking possible.
    std::shared_ptr<TCryptoTransform> transform = fixed_;
    if (!transform) {
      key_->CalcDataIV(segment);
      transform = engine_->CreateDecryptor(key_->Key, key_->IV);
    }
    transform->Transform(segment_.data(), segment_.data(), static_cast<std::int32_t>(n));
  }
  segmentNo_ = segment;
}

// ---------------------------------------------------------------- opening

bool EncryptedDocReader::IsValidFile(rtl::TStream& stream) {
  TOle2File file(stream, true);
  if (file.NotOle2()) return false;
  return file.SelectStream(u"EncryptionInfo", true) && file.SelectStream(u"EncryptedPackage", true);
}

// The descriptor begins with two 16-bit version numbers and 32 bits of flags: 04 00 04 00 reads as
// 4.4. Versions 3.2 and 4.2 lead to the standard scheme, 4.4 with flags 0x40 to the agile one,
// which is also what FinishEncryption writes. The returned stream reads the compound file only
// when asked, so the source stream must outlive it.
std::unique_ptr<rtl::TStream> EncryptedDocReader::Decrypt(rtl::TStream& stream, TEncryptionData& encryption) {
  auto file = std::make_unique<TOle2File>(stream);
  file->SelectStream(u"EncryptionInfo");
  const TCryptoBytes info = ReadWholeStream(*file);
  if (info.size() < 8) XlsMessages::ThrowException(kFileInvalid);
  const std::uint32_t major = info[0] | (info[1] << 8);
  const std::uint32_t minor = info[2] | (info[3] << 8);
  const std::uint32_t flags = LittleEndian32(info, 4);
  if ((major == 3 || major == 4) && minor == 2) {
    if (flags == 0x10) RaiseUnsupported();
    return ReadStandardEncryptionInfo(std::move(file), info, encryption);
  }
  if (major == 4 && minor == 4 && flags == 0x40)
    return ReadAgileEncryptionInfo(std::move(file), info, encryption);
  RaiseUnsupported();
}

TEncryptionAlgorithm EncryptedDocReader::GetStandardEncAlg(std::uint32_t algorithmId) {
  switch (algorithmId) {
    case 0x660E:
      return TEncryptionAlgorithm::AES_128;
    case 0x660F:
      return TEncryptionAlgorithm::AES_192;
    case 0x6610:
      return TEncryptionAlgorithm::AES_256;
    default:
      XlsMessages::ThrowException(kNotSupportedFormat);
  }
}

TCryptoBytes EncryptedDocReader::ReadStandardSalt(std::span<const std::uint8_t> bytes) {
  const std::uint32_t size = LittleEndian32(bytes, 0);
  // LittleEndian32 has already shown that there are at least 4 bytes, so the subtraction cannot
  // wrap around.
  if (size > bytes.size() - 4) XlsMessages::ThrowException(kFileInvalid);
  return TCryptoBytes(bytes.begin() + 4, bytes.begin() + 4 + size);
}

// The verifier sits at fixed offsets, which hold only with a 16-byte salt, and its hash is SHA-1:
// anything else would misread it or, with a short hash size, accept any password.
std::unique_ptr<TStandardEncryptionVerifier> EncryptedDocReader::ReadStandardVerifier(
    std::span<const std::uint8_t> bytes) {
  // The layout is 4 bytes of salt size, 16 of salt, 16 of verifier, 4 of hash size and 32 of
  // encrypted hash, 72 in all.
  if (bytes.size() < 72 || LittleEndian32(bytes, 0) != 16 || LittleEndian32(bytes, 36) != 20)
    RaiseUnsupported();
  auto v = std::make_unique<TStandardEncryptionVerifier>();
  v->EncryptedVerifier.assign(bytes.begin() + 20, bytes.begin() + 36);
  v->VerifierHashSize = static_cast<std::int32_t>(LittleEndian32(bytes, 36));
  v->EncryptedVerifierHash.assign(bytes.begin() + 40, bytes.begin() + 72);
  return v;
}

std::unique_ptr<rtl::TStream> EncryptedDocReader::ReadStandardEncryptionInfo(std::unique_ptr<TOle2File> file,
                                                                             const TCryptoBytes& info,
                                                                             TEncryptionData& encryption) {
  const std::span<const std::uint8_t> all(info);
  const std::uint32_t headerSize = LittleEndian32(all, 8);
  // The key size is read at bytes 16 to 19 of the header, hence at least 20. Reading the field at
  // offset 8 proved that the stream has 12 bytes, so the subtraction cannot wrap around.
  if (headerSize < 20 || headerSize > info.size() - 12) XlsMessages::ThrowException(kFileInvalid);
  const std::span<const std::uint8_t> header = all.subspan(12, headerSize);
  const TEncryptionAlgorithm algorithm = GetStandardEncAlg(LittleEndian32(header, 8));
  const std::uint32_t keyBits = LittleEndian32(header, 16);
  const TEncryptionParameters parameters = TEncryptionParameters::CreateStandard(algorithm);
  const std::span<const std::uint8_t> verifierBytes = all.subspan(12 + headerSize);
  // Comes before ReadStandardSalt below, so the salt is known to have 16 bytes when it is taken.
  std::unique_ptr<TStandardEncryptionVerifier> verifier = ReadStandardVerifier(verifierBytes);
  auto key = std::make_unique<TStandardEncryptionKey>(ReadStandardSalt(verifierBytes),
                                                      static_cast<std::int32_t>(keyBits / 8));
  // -1 stands for no separate package key: the key that passes the check goes on to decrypt the
  // package.
  CheckPassword(encryption, *verifier, parameters, -1, *key);
  return DecryptStream(std::move(file), parameters, std::move(key));
}

// Serves both the package key and the password key, whose elements carry the same attributes; the
// reader must stand on the element. It fills the cipher parameters and the key's sizes, hash and
// salt, and raises on a value outside those handled here, before any password is tried.
void EncryptedDocReader::ReadAgileCipherParams(TXmlReader& reader, TEncryptionParameters& parameters,
                                               TEncryptionKey& key) {
  const std::int64_t saltSize = DecimalAttribute(reader.GetAttribute(u"saltSize"));
  if (DecimalAttribute(reader.GetAttribute(u"blockSize")) != 16) RaiseUnsupported();
  key.BlockSize = 16;
  const std::int64_t keyBits = DecimalAttribute(reader.GetAttribute(u"keyBits"));
  // The algorithm follows from the key size alone, since the cipher name is required to be AES
  // below.
  switch (keyBits) {
    case 128:
      parameters.Algorithm = TEncryptionAlgorithm::AES_128;
      break;
    case 192:
      parameters.Algorithm = TEncryptionAlgorithm::AES_192;
      break;
    case 256:
      parameters.Algorithm = TEncryptionAlgorithm::AES_256;
      break;
    default:
      RaiseUnsupported();
  }
  // The file counts bits, the key counts bytes: 256 becomes 32.
  key.KeySize = static_cast<std::int32_t>(keyBits / 8);
  if (reader.GetAttribute(u"cipherAlgorithm") != u"AES") RaiseUnsupported();
  const std::u16string chaining = reader.GetAttribute(u"cipherChaining");
  if (chaining == u"ChainingModeCBC")
    parameters.ChainingMode = kChainingCBC;
  else if (chaining == u"ChainingModeCFB")
    parameters.ChainingMode = kChainingCFB;
  else
    RaiseUnsupported();
  const std::u16string hash = reader.GetAttribute(u"hashAlgorithm");
  // CreateHasher falls back to SHA-1 for a name it does not know, so other names have to be
  // stopped here.
  if (hash != u"SHA1" && hash != u"SHA-1" && hash != u"SHA256" && hash != u"SHA512") RaiseUnsupported();
  key.HashAlgorithm = hash;
  key.Salt = EncryptionFactory().FromBase64(reader.GetAttribute(u"saltValue"));
  if (!key.Salt.empty() && static_cast<std::int64_t>(key.Salt.size()) != saltSize) RaiseUnsupported();
}

// Two keys are involved: the password key opens the descriptor's encrypted values, and the package
// key decrypts the content. They have their own salts and cipher parameters, so each is read from
// its own element.
std::unique_ptr<rtl::TStream> EncryptedDocReader::ReadAgileEncryptionInfo(std::unique_ptr<TOle2File> file,
                                                                          const TCryptoBytes& info,
                                                                          TEncryptionData& encryption) {
  TEncryptionParameters packageParameters = TEncryptionParameters::Create();
  TEncryptionParameters passwordParameters = TEncryptionParameters::Create();
  auto packageKey = std::make_unique<TAgileEncryptionKey>();
  TAgileEncryptionKey passwordKey;
  auto verifier = std::make_unique<TAgileEncryptionVerifier>();
  {
    rtl::TMemoryStream xml;
    // The XML starts behind the 8 bytes of version and flags, which Decrypt has checked for.
    xml.Write(info.data() + 8, static_cast<std::int32_t>(info.size() - 8));
    xml.SetPosition(0);
    TXmlReader reader(xml);
    reader.Read();
    // Each ReadStartElement steps into or past an element, so attributes must be read before the
    // call that leaves their element. The package parameters are therefore read before keyData is
    // passed, and the password's after keyEncryptor is entered.
    reader.ReadStartElement(u"encryption");
    ReadAgileCipherParams(reader, packageParameters, *packageKey);
    reader.ReadStartElement(u"keyData");
    reader.ReadStartElement(u"dataIntegrity");
    reader.ReadStartElement(u"keyEncryptors");
    reader.ReadStartElement(u"keyEncryptor");
    // Checked before a single round is hashed.
    const std::int64_t spinCount = DecimalAttribute(reader.GetAttribute(u"spinCount"));
    if (spinCount > kMaxSpinCount) RaiseUnsupported();
    passwordKey.SpinCount = static_cast<std::int32_t>(spinCount);
    ReadAgileCipherParams(reader, passwordParameters, passwordKey);
    verifier->EncryptedVerifierHashInput =
        EncryptionFactory().FromBase64(reader.GetAttribute(u"encryptedVerifierHashInput"));
    verifier->EncryptedVerifierHashValue =
        EncryptionFactory().FromBase64(reader.GetAttribute(u"encryptedVerifierHashValue"));
    verifier->EncryptedKeyValue = EncryptionFactory().FromBase64(reader.GetAttribute(u"encryptedKeyValue"));
  }
  // The package's key size goes along so that the verifier can check the length of the key it
  // decrypts.
  CheckPassword(encryption, *verifier, passwordParameters, packageKey->KeySize, passwordKey);
  // After a successful check the password key holds the decrypted package key, no longer one
  // derived from the password.
  packageKey->Key = passwordKey.Key;
  packageKey->CalcDataIV(0);
  verifier.reset();
  return DecryptStream(std::move(file), packageParameters, std::move(packageKey));
}

// Tries the default password first, so a file protected with it opens without asking the user.
// After that the handler, if assigned, is asked once and its answer replaces the preset password;
// a second mismatch raises. On return encryption.Password is the one that opened the file and key
// holds the key to use.
void EncryptedDocReader::CheckPassword(TEncryptionData& encryption, TEncryptionVerifier& verifier,
                                       const TEncryptionParameters& parameters, std::int32_t packageKeySize,
                                       TEncryptionKey& key) {
  if (verifier.VerifyPass(kDefaultWorkbookPassword, parameters, packageKeySize, key)) {
    encryption.Password = kDefaultWorkbookPassword;
    return;
  }
  std::u16string password = encryption.Password;
  if (encryption.AssignedOnPassword()) {
    TOnPasswordEventArgs args(encryption.Get_Xls());
    encryption.OnPassword(args);
    encryption.Password = args.Password;
    password = args.Password;
  }
  // Runs on the key of the first attempt; VerifyPass overwrites what that attempt left in it.
  if (!verifier.VerifyPass(password, parameters, packageKeySize, key))
    XlsMessages::ThrowException(kInvalidPassword);
}

std::unique_ptr<TXlsxCryptoStreamReader> EncryptedDocReader::DecryptStream(
    std::unique_ptr<TOle2File> file, const TEncryptionParameters& parameters,
    std::unique_ptr<TEncryptionKey> key) {
  file->SelectStream(u"EncryptedPackage");
  std::uint8_t sizeField[8] = {};
  if (file->Get_Length() < 8) XlsMessages::ThrowException(kFileInvalid);
  file->Read(sizeField, 8);
  std::unique_ptr<TEncryptionCipher> engine = TEncryptionUtils::CreateEngine(parameters);
  std::shared_ptr<TCryptoTransform> fixed;
  // A key without an IV per segment gets one decryptor for the whole package; otherwise fixed
  // stays null and the reader makes one for each segment.
  if (!key->PerSegmentIV()) fixed = engine->CreateDecryptor(key->Key, key->IV);
  const std::int64_t size = LittleEndian32(sizeField, 0);
  // A size past the last whole block would have reads run past the stream.
  const std::int64_t encrypted = file->Get_Length() - 8;
  // With 45 bytes behind the size field, 32 form whole blocks, so a size of 32 is accepted and 33
  // is refused.
  if (size > encrypted - encrypted % 16) XlsMessages::ThrowException(kFileInvalid);
  return std::make_unique<TXlsxCryptoStreamReader>(std::move(file), size, std::move(engine), std::move(fixed),
                                                   std::move(key));
}

// ---------------------------------------------------------------- saving

TXlsxCryptoStreamWriter::TXlsxCryptoStreamWriter(rtl::TStream& target, const TProtection& protection)
    : buffer_(std::make_unique<rtl::TMemoryStream>()), target_(target), protection_(protection) {
  // Leaves room in front for the size field, which is known only at the end. kOffset must equal
  // the 8 bytes that FinishEncryption puts there, because EncryptStream starts encrypting right
  // behind them.
  buffer_->SetPosition(kOffset);
}

TXlsxCryptoStreamWriter::~TXlsxCryptoStreamWriter() = default;

std::int32_t TXlsxCryptoStreamWriter::Read(void* buffer, std::int32_t count) {
  return buffer_->Read(buffer, count);
}

// Only the buffer receives data; the target stays untouched until FinishEncryption.
std::int32_t TXlsxCryptoStreamWriter::Write(const void* buffer, std::int32_t count) {
  return buffer_->Write(buffer, count);
}

// Callers see positions without the reserved front: position 100 from the beginning is 100 +
// kOffset in the buffer and is reported as 100. Moves from the current position or the end are
// relative and need no shift.
std::int64_t TXlsxCryptoStreamWriter::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  switch (origin) {
    case rtl::TSeekOrigin::Beginning:
      buffer_->Seek(offset + kOffset, origin);
      break;
    case rtl::TSeekOrigin::Current:
    case rtl::TSeekOrigin::End:
      buffer_->Seek(offset, origin);
      break;
  }
  // A relative move can land inside the reserved front; it is reported as 0.
  return std::max<std::int64_t>(0, buffer_->Position() - kOffset);
}

std::unique_ptr<rtl::TStream> TXlsxCryptoStreamWriter::GetEmptyEncryptedFile() {
  std::unique_ptr<rtl::TStream> resource = GetResourceStream(u"EmptyEncryptedFile_xlsx");
  auto copy = std::make_unique<rtl::TMemoryStream>();
  // Called without a count, so the whole resource is copied. The caller gets a stream in memory,
  // set to its start.
  TEncryptionUtils::CopyStream(*resource, *copy);
  copy->SetPosition(0);
  return copy;
}

TEncryptionParameters TXlsxCryptoStreamWriter::GetEncryptionParams(const TProtection& protection) {
  TEncryptionParameters p = TEncryptionParameters::Create();
  p.Algorithm = protection.EncryptionAlgorithm;
  p.ChainingMode = kChainingCBC;
  return p;
}

// Counterpart of ReadAgileCipherParams, with sizes turned back into the units of the file: a
// KeySize of 32 is written as 256 bits.
void TXlsxCryptoStreamWriter::WriteAgileCipherParams(TXmlWriter& writer,
                                                     const TEncryptionParameters& parameters,
                                                     TEncryptionKey& key) {
  const auto number = DecimalText;
  writer.WriteAttributeString(u"saltSize", number(static_cast<std::int64_t>(key.Salt.size())));
  writer.WriteAttributeString(u"blockSize", number(key.BlockSize));
  writer.WriteAttributeString(u"keyBits", number(static_cast<std::int64_t>(key.KeySize) * 8));
  writer.WriteAttributeString(u"hashSize", number(key.HashSizeBytes()));
  writer.WriteAttributeString(u"cipherAlgorithm", u"AES");
  if (parameters.ChainingMode == kChainingCBC)
    writer.WriteAttributeString(u"cipherChaining", u"ChainingModeCBC");
  else if (parameters.ChainingMode == kChainingCFB)
    writer.WriteAttributeString(u"cipherChaining", u"ChainingModeCFB");
  else
    RaiseUnsupported();
  // The name is fixed, so the keys passed in must hash with SHA-1; with another HashAlgorithm the
  // descriptor would not describe the values in it.
  writer.WriteAttributeString(u"hashAlgorithm", u"SHA1");
  writer.WriteAttributeString(u"saltValue", Convert::ToBase64String(key.Salt));
}

// Must run after EncryptStream, since the HMAC covers the package as stored. It overwrites the
// package key's IV and the password key's Key and IV, so each value is encrypted directly after
// the call that prepares its key.
TCryptoBytes TXlsxCryptoStreamWriter::GetInfoStreamXml(TEncryptionCipher& engine, TEncryptionKey& packageKey,
                                                       TEncryptionKey& passwordKey,
                                                       const TEncryptionParameters& parameters,
                                                       rtl::TStream& encryptedPackage) {
  auto* agileKey = dynamic_cast<TAgileEncryptionKey*>(&packageKey);
  if (agileKey == nullptr) XlsMessages::ThrowException(kInternalError);
  // The data integrity: a random HMAC key and the HMAC of the stored package, both encrypted with
  // the package key.
  const TCryptoBytes hmacKey =
      TEncryptionUtils::GetRandom(static_cast<std::int32_t>(packageKey.HashSizeBytes()));
  agileKey->CalcDataIV(TAgileBlockKeys::HmacKey());
  const TCryptoBytes encryptedHmacKey =
      TEncryptionVerifier::EncryptBytes(hmacKey, engine.CreateEncryptor(packageKey.Key, packageKey.IV));
  // From the very start, so the size field is covered along with the encrypted segments.
  encryptedPackage.SetPosition(0);
  const TCryptoBytes hmac = EncryptionFactory().NewHmac(hmacKey)->ComputeHash(encryptedPackage);
  agileKey->CalcDataIV(TAgileBlockKeys::HmacValue());
  const TCryptoBytes encryptedHmacValue =
      TEncryptionVerifier::EncryptBytes(hmac, engine.CreateEncryptor(packageKey.Key, packageKey.IV));

  // The plain verifier is random and as long as the salt. Only its encrypted form and the
  // encrypted hash of it are stored, and the reader compares these two to test a password.
  const TCryptoBytes verifierInput =
      TEncryptionUtils::GetRandom(static_cast<std::int32_t>(passwordKey.Salt.size()));
  passwordKey.CalcKey(TAgileBlockKeys::VerifierHashInput(), nullptr);
  const TCryptoBytes encryptedInput = TEncryptionVerifier::EncryptBytes(
      verifierInput, engine.CreateEncryptor(passwordKey.Key, passwordKey.IV));
  passwordKey.CalcKey(TAgileBlockKeys::VerifierHashValue(), nullptr);
  const TCryptoBytes encryptedValue = TEncryptionVerifier::EncryptBytes(
      passwordKey.Hash(verifierInput), engine.CreateEncryptor(passwordKey.Key, passwordKey.IV));
  // The package key itself is stored encrypted under the password; CalcDataKey undoes this with
  // the same block key.
  passwordKey.CalcKey(TAgileBlockKeys::KeyValue(), nullptr);
  const TCryptoBytes encryptedKey = TEncryptionVerifier::EncryptBytes(
      packageKey.Key, engine.CreateEncryptor(passwordKey.Key, passwordKey.IV));

  rtl::TMemoryStream out;
  {
    const std::u16string ns = HostM(u"/office/2006/encryption");
    const std::u16string passwordNs = HostM(u"/office/2006/keyEncryptor/password");
    TXmlWriter writer(out, true);
    writer.WriteStartDocument(true, u"utf-8");
    writer.WriteStartElement(u"encryption", ns);
    // Declares the prefix p at the root; the encryptedKey element further down uses it.
    writer.WriteAttributeString(u"xmlns", u"p", {}, passwordNs);
    writer.WriteStartElement(u"keyData", ns);
    WriteAgileCipherParams(writer, parameters, packageKey);
    writer.WriteEndElement();
    writer.WriteStartElement(u"dataIntegrity", ns);
    writer.WriteAttributeString(u"encryptedHmacKey", Convert::ToBase64String(encryptedHmacKey));
    writer.WriteAttributeString(u"encryptedHmacValue", Convert::ToBase64String(encryptedHmacValue));
    writer.WriteEndElement();
    writer.WriteStartElement(u"keyEncryptors", ns);
    writer.WriteStartElement(u"keyEncryptor", ns);
    writer.WriteAttributeString(u"uri", passwordNs);
    writer.WriteStartElement(u"p", u"encryptedKey", passwordNs);
    writer.WriteAttributeString(u"spinCount", DecimalText(passwordKey.SpinCount));
    WriteAgileCipherParams(writer, parameters, passwordKey);
    writer.WriteAttributeString(u"encryptedVerifierHashInput", Convert::ToBase64String(encryptedInput));
    writer.WriteAttributeString(u"encryptedVerifierHashValue", Convert::ToBase64String(encryptedValue));
    writer.WriteAttributeString(u"encryptedKeyValue", Convert::ToBase64String(encryptedKey));
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndDocument();
    // Pushes out what the writer still holds before the bytes of out are taken below.
    writer.Flush();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Encrypts the buffer in place: it reads a segment, goes back to its start and writes the
// encrypted bytes over it. The segment size must be a multiple of 16, or the padding of a full
// segment would overwrite the start of the next one.
void TXlsxCryptoStreamWriter::EncryptStream(TEncryptionCipher& engine, TEncryptionKey& packageKey,
                                            const TCryptoBytes& sizeField) {
  buffer_->SetPosition(0);
  buffer_->Write(sizeField.data(), static_cast<std::int32_t>(sizeField.size()));
  TCryptoBytes plain(TXlsxCryptoStreamReader::kSegmentSize);
  for (std::int64_t segment = 0;; ++segment) {
    // Reading moves the position on, so the segment's start is noted for writing back.
    const std::int64_t at = buffer_->Position();
    const std::int32_t got = buffer_->Read(plain.data(), static_cast<std::int32_t>(plain.size()));
    if (got <= 0) break;
    packageKey.CalcDataIV(segment);
    // Zero padding grows the last segment to a whole block.
    TCryptoBytes piece(plain.begin(), plain.begin() + got);
    // 20 bytes left over become 32. The buffer grows by this padding, while the size field keeps
    // the plain size, by which the reader cuts the padding off.
    piece.resize((piece.size() + 15) / 16 * 16, 0);
    engine.CreateEncryptor(packageKey.Key, packageKey.IV)
        ->Transform(piece.data(), piece.data(), static_cast<std::int32_t>(piece.size()));
    buffer_->SetPosition(at);
    buffer_->Write(piece.data(), static_cast<std::int32_t>(piece.size()));
  }
}

// To be called once, after the whole package has been written, as it turns the buffer into its
// encrypted form. The order is fixed: measure the plain size, encrypt, compute the descriptor over
// the result, then store both streams.
void TXlsxCryptoStreamWriter::FinishEncryption() {
  const TEncryptionParameters parameters = GetEncryptionParams(protection_);
  std::unique_ptr<TEncryptionCipher> engine = TEncryptionUtils::CreateEngine(parameters);
  const std::int32_t keySize = engine->KeySizeInBits() / 8;
  // The package key encrypts no password, so it skips the rounds of a password hash.
  auto packageKey = std::make_unique<TAgileEncryptionKey>();
  packageKey->BlockSize = 16;
  packageKey->KeySize = keySize;
  packageKey->Salt = TEncryptionUtils::GetRandom(16);
  // The content is encrypted with a random key, and the password protects only that key.
  packageKey->Key = TEncryptionUtils::GetRandom(keySize);
  std::unique_ptr<TAgileEncryptionKey> passwordKey =
      TAgileEncryptionKey::CreateForWriting(protection_.OpenPassword, keySize);
  // An empty package still has its size field.
  if (buffer_->Size() < kOffset) buffer_->SetSize(kOffset);
  // Taken before EncryptStream pads the last segment, so it is the true size of the package.
  const std::int64_t packageSize = buffer_->Size() - kOffset;
  // The size has to fit the four bytes written next; the upper four bytes of the field are written
  // as zero.
  if (packageSize < 0 || packageSize > 0xFFFFFFFFLL) XlsMessages::ThrowException(kInternalError);
  TCryptoBytes sizeField;
  PutLittleEndian32(sizeField, static_cast<std::uint32_t>(packageSize));
  PutLittleEndian32(sizeField, 0);
  EncryptStream(*engine, *packageKey, sizeField);

  // The descriptor first, into a copy of the template; then the package, into the target.
  TCryptoBytes info{4, 0, 4, 0};
  // Version 4.4 with these flags is what Decrypt recognizes as the agile scheme.
  PutLittleEndian32(info, 0x40);
  const TCryptoBytes xml = GetInfoStreamXml(*engine, *packageKey, *passwordKey, parameters, *buffer_);
  info.insert(info.end(), xml.begin(), xml.end());
  // A shorter XML is filled with spaces to a fixed room: 1200 bytes get 2898 spaces, and the
  // stream has 4106 bytes with its 8-byte front. A longer XML is stored as it is.
  if (xml.size() < kInfoXmlRoom) info.resize(8 + kInfoXmlRoom, 0x20);

  // Each pass over a compound file replaces one stream and writes the result to another target, so
  // two passes are needed. The first puts the descriptor into the template and leaves it here; the
  // second adds the package and writes to the real target.
  rtl::TMemoryStream intermediate;
  {
    std::unique_ptr<rtl::TStream> empty = GetEmptyEncryptedFile();
    TOle2File file(*empty);
    file.PrepareForWrite(intermediate, u"EncryptionInfo", {});
    file.WriteRaw(info, static_cast<std::int32_t>(info.size()));
    file.FinishStream();
  }
  intermediate.SetPosition(0);
  TOle2File file(intermediate);
  file.PrepareForWrite(target_, u"EncryptedPackage", {});
  // The buffer was last read for the HMAC, so it has to go back to its start to be copied from the
  // size field on.
  buffer_->SetPosition(0);
  TCryptoBytes chunk(8192);
  for (;;) {
    const std::int32_t got = buffer_->Read(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    if (got <= 0) break;
    file.WriteRaw(chunk, got);
  }
  file.FinishStream();
}

}  // namespace tabulon
