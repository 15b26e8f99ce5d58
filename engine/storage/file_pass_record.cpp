/*
 * Turns a FILEPASS body into the engine that decodes the workbook and settles which password opens
 * it. Get_EncryptionType classifies the body, CreateEncryptionEngine checks the length for that
 * class and copies the key material out, and OpenFilePass installs the engine in the shared
 * TEncryptionData and tests the password against it.
 */
#include "engine/storage/file_pass_record.h"

#include <algorithm>

#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/protection.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"

namespace tabulon {

namespace {

constexpr XlsErr kInvalidFile{4};
constexpr XlsErr kInvalidPassword{52};
constexpr XlsErr kUnsupportedEncryption{54};
constexpr std::int32_t kXorBodySize = 6;
constexpr std::int32_t kRc4BodySize = 54;

}  // namespace

std::int32_t TFilePassRecord::Get_EncryptionType() const {
  if (Get_DataSize() < 2) XlsMessages::ThrowException(kInvalidFile);
  // The length is checked in two steps because the second word matters only when the first is not
  // zero.
  if (GetWord(0) == 0) return 0;
  if (Get_DataSize() < 4) XlsMessages::ThrowException(kInvalidFile);
  return GetWord(2) == 1 ? 1 : 2;
}

std::unique_ptr<TEncryptionEngine> TFilePassRecord::CreateEncryptionEngine(
    std::u16string_view password) const {
  switch (Get_EncryptionType()) {
    case 0:
      if (Get_DataSize() < kXorBodySize) XlsMessages::ThrowException(kInvalidFile);
      return std::make_unique<TXorEncryption>(static_cast<std::uint16_t>(GetWord(2)),
                                              static_cast<std::uint16_t>(GetWord(4)), password);
    case 1: {
      // Three 16-byte blocks follow 6 bytes of header: 6 + 3 * 16 = 54, so the copies below stay
      // inside the body.
      if (Get_DataSize() < kRc4BodySize) XlsMessages::ThrowException(kInvalidFile);
      TStandardEncryption::TBlock16 salt, verifier, hash;
      std::copy_n(Data.begin() + 6, 16, salt.begin());
      std::copy_n(Data.begin() + 22, 16, verifier.begin());
      std::copy_n(Data.begin() + 38, 16, hash.begin());
      return std::make_unique<TStandardEncryption>(salt, verifier, hash);
    }
    default:
      XlsMessages::ThrowException(kUnsupportedEncryption);
  }
}

void OpenFilePass(TEncryptionData& data, const TFilePassRecord& filePass) {
  data.SetEngine(nullptr);
  data.SetEngine(filePass.CreateEncryptionEngine(data.Password));
  if (data.Engine()->CheckHash(data.Password)) return;
  if (data.AssignedOnPassword()) {
    TOnPasswordEventArgs args(data.Get_Xls());
    data.OnPassword(args);
    data.Password = args.Password;
  }
  // The XOR engine takes the password in its constructor, so a new answer needs a new engine.
  // Without a handler the unchanged password is tested a second time.
  data.SetEngine(nullptr);
  data.SetEngine(filePass.CreateEncryptionEngine(data.Password));
  if (!data.Engine()->CheckHash(data.Password)) XlsMessages::ThrowException(kInvalidPassword);
}

}  // namespace tabulon
