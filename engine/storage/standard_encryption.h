#pragma once
// RC4 encryption of the binary workbook stream: a key from the password's MD5 and a salt, changed
// every 1024 bytes of the stream. Reading needs nothing outside the engine; writing takes its
// salt and verifier from the encryption provider's random bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/records/encryption_data.h"

namespace tabulon {

class TStandardEncryption : public TEncryptionEngine {
 public:
  using TBlock16 = std::array<std::uint8_t, 16>;

  // For reading, from FILEPASS; CheckHash keys it.
  TStandardEncryption(const TBlock16& salt, const TBlock16& encryptedVerifier,
                      const TBlock16& encryptedVerifierHash);
  // For writing: salt and verifier from the provider (its message when there is none).
  explicit TStandardEncryption(std::u16string_view password);

  bool CheckHash(std::u16string_view password) override;
  std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> data, std::int32_t start,
                                   std::int64_t streamPosition, std::int32_t count,
                                   std::int32_t recordSize) override;
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data, std::int32_t start,
                                   std::int64_t streamPosition, std::int32_t count,
                                   std::int32_t recordSize) override;
  std::uint16_t Encode(std::uint16_t value, std::int32_t recordSize, std::int64_t streamPosition) override;
  std::uint32_t Encode(std::uint32_t value, std::int32_t recordSize, std::int64_t streamPosition) override;
  void Encode(std::uint8_t* buffer, std::int32_t count, std::int64_t streamPosition,
              std::int32_t recordSize) override;
  std::vector<std::uint8_t> GetFilePassRecord() override;
  std::int32_t GetFilePassRecordLen() override { return 58; }

  // Transforms count bytes in place as they stand at streamPosition.
  void DecodeRaw(std::uint8_t* buffer, std::int32_t count, std::int64_t streamPosition);
  bool CheckPassword(std::u16string_view password, const TBlock16& salt, const TBlock16& encryptedVerifier,
                     const TBlock16& encryptedVerifierHash);

  // The 64-byte padded block of the password's UTF-16LE bytes; more than 15 units: adapter error 53.
  static std::array<std::uint8_t, 64> GetPassword(std::u16string_view password);
  static TBlock16 CalcDigest(std::u16string_view password, const TBlock16& salt);

  // The key of one 1024-byte block from the digest; the key schedule with i and j at 0.
  void MakeKey(std::int32_t block);
  void PrepareKey(std::span<const std::uint8_t> key);
  // The next count key-stream bytes XORed into buffer; a null buffer only advances the stream.
  void Rc4(std::uint8_t* buffer, std::int32_t count);

 private:
  void SkipBytes(std::int64_t streamPosition);
  TBlock16 CalcHashedSalt(const TBlock16& verifier);

  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
  std::int32_t block_ = -1;
  std::int64_t position_ = 0;
  TBlock16 digest_{};
  TBlock16 salt_{};
  TBlock16 encryptedVerifier_{};
  TBlock16 encryptedVerifierHash_{};
};

}  // namespace tabulon
