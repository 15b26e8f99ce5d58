#pragma once
// The binary format's oldest password protection: every body byte is XORed with a 16-byte key
// sequence and rotated. CalcHash is also the format's 16-bit password verifier wherever one is
// stored (sheet and workbook passwords, file sharing).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/records/encryption_data.h"

namespace tabulon {

class TXorEncryption : public TEncryptionEngine {
 public:
  // For reading, from FILEPASS; an empty password stands for the default one. The password is not
  // checked here (CheckHash does).
  TXorEncryption(std::uint16_t key, std::uint16_t verifier, std::u16string_view password);
  // For writing, the password as given.
  explicit TXorEncryption(std::u16string_view password);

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
  std::int32_t GetFilePassRecordLen() override { return 10; }

  std::uint16_t Key() const { return key_; }
  std::uint16_t Verifier() const { return verifier_; }

  // More than 15 code units: adapter error 53.
  static std::uint16_t CalcHash(std::u16string_view password);
  static std::uint16_t CalcKey(std::u16string_view password);
  static std::array<std::uint8_t, 16> CalcKeySeq(std::uint16_t key, std::u16string_view password);

 private:
  void Transform(std::uint8_t* bytes, std::int32_t count, std::int64_t streamPosition,
                 std::int32_t recordSize, bool encode) const;

  std::uint16_t key_;
  std::uint16_t verifier_;
  std::array<std::uint8_t, 16> keySeq_;
};

// More than 15 code units: adapter error 53.
void CheckBinaryPasswordLength(std::u16string_view password);

}  // namespace tabulon
