#pragma once
// Document encryption of Open XML packages: the Standard (binary, read only) and Agile (XML)
// descriptors, the keys a password gives, and the streams that decrypt a package read from a
// compound file or encrypt one being saved into it. Every primitive comes from the encryption
// provider.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/package/open_xml_reader.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/protection.h"
#include "platform/rtl/stream.h"

namespace tabulon {

class TEncryptionData;
class TOle2File;
class TXmlReader;
class TXmlWriter;

using TCryptoBytes = std::vector<std::uint8_t>;

// The cipher settings of one key.
struct TEncryptionParameters {
  TEncryptionAlgorithm Algorithm = TEncryptionAlgorithm::AES_128;
  std::int32_t Padding = kPaddingZeros;
  // 0 until set.
  std::int32_t ChainingMode = 0;

  static TEncryptionParameters Create() { return {}; }
  static TEncryptionParameters CreateStandard(TEncryptionAlgorithm algorithm) {
    TEncryptionParameters p;
    p.Algorithm = algorithm;
    p.ChainingMode = kChainingECB;
    return p;
  }
};

// The most hash rounds a descriptor may ask for: the standard's own limit. More would keep an
// open busy for hours.
inline constexpr std::int32_t kMaxSpinCount = 10000000;

// The password-derived material of one key.
class TEncryptionKey : public TTabulonObject {
 public:
  explicit TEncryptionKey(bool perSegmentIV) : perSegmentIV_(perSegmentIV) {}

  TCryptoBytes PasswordHash;
  std::int32_t SpinCount = 0;
  std::int32_t BlockSize = 0;
  // Bytes.
  std::int32_t KeySize = 0;
  TCryptoBytes Salt;
  // UTF-16LE, no terminator.
  TCryptoBytes Password;
  // Empty means SHA-1.
  std::u16string HashAlgorithm;
  TCryptoBytes Key;
  TCryptoBytes IV;

  // Agile keys give every package segment its own IV.
  bool PerSegmentIV() const { return perSegmentIV_; }

  virtual TCryptoBytes DeriveKey(TEncryptionHasher& hasher, const TCryptoBytes& finalHash) = 0;
  // block null: no IV block.
  virtual TCryptoBytes DeriveIV(TEncryptionHasher& hasher, const TCryptoBytes* block) = 0;
  virtual void CalcDataIV(std::int64_t segment) = 0;

  static TCryptoBytes Concat(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
  std::unique_ptr<TEncryptionHasher> CreateHasher() const;
  std::int64_t HashSizeBytes() const;
  TCryptoBytes Hash(std::span<const std::uint8_t> data) const;
  // The iterated password hash, SpinCount rounds.
  void PreCalcKey();
  // Key and IV for a block key and an optional IV block.
  void CalcKey(const TCryptoBytes& blockKey, const TCryptoBytes* ivBlock);

 private:
  bool perSegmentIV_;
};

class TStandardEncryptionKey final : public TEncryptionKey {
 public:
  TStandardEncryptionKey(TCryptoBytes salt, std::int32_t keySizeBytes);
  TCryptoBytes DeriveKey(TEncryptionHasher& hasher, const TCryptoBytes& finalHash) override;
  TCryptoBytes DeriveIV(TEncryptionHasher& hasher, const TCryptoBytes* block) override;
  void CalcDataIV(std::int64_t) override {}
  static TCryptoBytes GetX(TEncryptionHasher& hasher, const TCryptoBytes& hash, std::uint8_t pad);
  // Standard encryption has one block key: four zero bytes.
  static const TCryptoBytes& BlockKey();
};

class TAgileEncryptionKey final : public TEncryptionKey {
 public:
  TAgileEncryptionKey() : TEncryptionKey(true) {}
  // Spin count 100,000, block size 16, a random 16-byte salt, SHA-1; the password hash computed.
  static std::unique_ptr<TAgileEncryptionKey> CreateForWriting(std::u16string_view password,
                                                               std::int32_t keySizeBytes);
  TCryptoBytes DeriveKey(TEncryptionHasher& hasher, const TCryptoBytes& finalHash) override;
  TCryptoBytes DeriveIV(TEncryptionHasher& hasher, const TCryptoBytes* block) override;
  // The segment number's low 32 bits, little-endian, as the IV block.
  void CalcDataIV(std::int64_t segment) override;
  void CalcDataIV(const TCryptoBytes& block);
};

// The block keys of Agile encryption.
struct TAgileBlockKeys {
  static const TCryptoBytes& VerifierHashInput();
  static const TCryptoBytes& VerifierHashValue();
  static const TCryptoBytes& KeyValue();
  static const TCryptoBytes& HmacKey();
  static const TCryptoBytes& HmacValue();
};

class TEncryptionVerifier : public TTabulonObject {
 public:
  // The base checks the password's length (adapter errors 52 and 53) and hashes it into the key.
  virtual bool VerifyPass(std::u16string_view password, const TEncryptionParameters& parameters,
                          std::int32_t packageKeySize, TEncryptionKey& key);
  // count -1: everything.
  static TCryptoBytes DecryptBytes(std::shared_ptr<TCryptoTransform> transform, const TCryptoBytes& data,
                                   std::int32_t count);
  // Zero-padded to a whole block.
  static TCryptoBytes EncryptBytes(const TCryptoBytes& data, std::shared_ptr<TCryptoTransform> transform);
};

class TStandardEncryptionVerifier final : public TEncryptionVerifier {
 public:
  TCryptoBytes EncryptedVerifier;
  std::int32_t VerifierHashSize = 0;
  TCryptoBytes EncryptedVerifierHash;
  bool VerifyPass(std::u16string_view password, const TEncryptionParameters& parameters,
                  std::int32_t packageKeySize, TEncryptionKey& key) override;
};

class TAgileEncryptionVerifier final : public TEncryptionVerifier {
 public:
  TCryptoBytes EncryptedVerifierHashInput;
  TCryptoBytes EncryptedVerifierHashValue;
  TCryptoBytes EncryptedKeyValue;
  bool VerifyPass(std::u16string_view password, const TEncryptionParameters& parameters,
                  std::int32_t packageKeySize, TEncryptionKey& key) override;
  // The package key, decrypted into the password key's Key.
  void CalcDataKey(const TEncryptionParameters& parameters, std::int32_t packageKeySize, TEncryptionKey& key);
};

struct TEncryptionUtils {
  static std::unique_ptr<TEncryptionCipher> CreateEngine(const TEncryptionParameters& parameters);
  // Adapter error 54 outside AES-128, -192, -256.
  static std::int32_t CalcKeySizeInBits(TEncryptionAlgorithm algorithm);
  static TCryptoBytes PadArray(const TCryptoBytes& data, std::size_t length, std::uint8_t pad);
  // count 0 or less: to the source's end.
  static void CopyStream(rtl::TStream& source, rtl::TStream& target, std::int64_t count = 0);
  static TCryptoBytes GetRandom(std::int32_t count);
};

// The plain package of an encrypted file: read-only and seekable; decrypts the 4,096-byte segment a
// read touches and keeps the last one.
class TXlsxCryptoStreamReader final : public rtl::TStream {
 public:
  static constexpr std::int32_t kSegmentSize = 4096;

  TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> file, std::int64_t size,
                          std::unique_ptr<TEncryptionCipher> engine, std::shared_ptr<TCryptoTransform> fixed,
                          std::unique_ptr<TEncryptionKey> key);
  ~TXlsxCryptoStreamReader() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Adapter error 0: the package is read only.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
  std::int64_t GetSize() override { return size_; }

 private:
  // Below 0 or past the size: a plain exception with the text of adapter error 4 or 13.
  void SetPositionChecked(std::int64_t value);
  void ReadSegment(std::int64_t segment);

  std::unique_ptr<TOle2File> file_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  TCryptoBytes segment_;
  std::int64_t segmentNo_ = -1;
  std::shared_ptr<TCryptoTransform> fixed_;
  std::unique_ptr<TEncryptionCipher> engine_;
  std::unique_ptr<TEncryptionKey> key_;
};

// Recognises the compound file around an encrypted package and opens it.
class EncryptedDocReader final : public TEncryptedPackageReader {
 public:
  // A compound file with both "EncryptionInfo" and "EncryptedPackage"; the caller restores the
  // stream's position.
  bool IsValidFile(rtl::TStream& stream) override;
  // Raises on an unsupported descriptor or a wrong password. The stream must outlive the result.
  std::unique_ptr<rtl::TStream> Decrypt(rtl::TStream& stream, TEncryptionData& encryption) override;

  static std::unique_ptr<rtl::TStream> ReadStandardEncryptionInfo(std::unique_ptr<TOle2File> file,
                                                                  const TCryptoBytes& info,
                                                                  TEncryptionData& encryption);
  static std::unique_ptr<rtl::TStream> ReadAgileEncryptionInfo(std::unique_ptr<TOle2File> file,
                                                               const TCryptoBytes& info,
                                                               TEncryptionData& encryption);
  static void ReadAgileCipherParams(TXmlReader& reader, TEncryptionParameters& parameters,
                                    TEncryptionKey& key);
  static std::unique_ptr<TStandardEncryptionVerifier> ReadStandardVerifier(
      std::span<const std::uint8_t> bytes);
  static TCryptoBytes ReadStandardSalt(std::span<const std::uint8_t> bytes);
  // Adapter error 63 outside the three AES ids.
  static TEncryptionAlgorithm GetStandardEncAlg(std::uint32_t algorithmId);
  // Tries the default password, then the stored one or the handler's answer; adapter error 52 when
  // none opens the package. The encryption data keeps the password that did.
  static void CheckPassword(TEncryptionData& encryption, TEncryptionVerifier& verifier,
                            const TEncryptionParameters& parameters, std::int32_t packageKeySize,
                            TEncryptionKey& key);
  static std::unique_ptr<TXlsxCryptoStreamReader> DecryptStream(std::unique_ptr<TOle2File> file,
                                                                const TEncryptionParameters& parameters,
                                                                std::unique_ptr<TEncryptionKey> key);
};

// The stream an Open XML save writes the package into when the workbook has an open password. It
// keeps the package in memory; FinishEncryption encrypts it and writes the compound file into the
// target, which sees nothing before.
class TXlsxCryptoStreamWriter final : public rtl::TStream {
 public:
  // The room in front of the package for its size field.
  static constexpr std::int64_t kOffset = 8;

  // Neither is owned.
  TXlsxCryptoStreamWriter(rtl::TStream& target, const TProtection& protection);
  ~TXlsxCryptoStreamWriter() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

  void FinishEncryption();

  // The compound file every encrypted save starts from, with its data-space streams.
  static std::unique_ptr<rtl::TStream> GetEmptyEncryptedFile();
  static TEncryptionParameters GetEncryptionParams(const TProtection& protection);
  // The descriptor XML, byte-order mark first.
  static TCryptoBytes GetInfoStreamXml(TEncryptionCipher& engine, TEncryptionKey& packageKey,
                                       TEncryptionKey& passwordKey, const TEncryptionParameters& parameters,
                                       rtl::TStream& encryptedPackage);
  static void WriteAgileCipherParams(TXmlWriter& writer, const TEncryptionParameters& parameters,
                                     TEncryptionKey& key);

 private:
  void EncryptStream(TEncryptionCipher& engine, TEncryptionKey& packageKey, const TCryptoBytes& sizeField);

  std::unique_ptr<rtl::TMemoryStream> buffer_;
  rtl::TStream& target_;
  const TProtection& protection_;
};

}  // namespace tabulon
