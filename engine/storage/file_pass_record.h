#pragma once
// FILEPASS while a file is read: it announces the method whose engine decodes every record body
// after it. Never kept in the model; a save writes a fresh one from its engine.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/records/carried_records.h"

namespace tabulon {

class TEncryptionEngine;
class TEncryptionData;

inline constexpr std::int32_t kFilePassId = 0x002F;

class TFilePassRecord final : public TTypedRawRecord<TFilePassRecord> {
 public:
  using TTypedRawRecord::TTypedRawRecord;

  // 0 XOR obfuscation, 1 RC4, 2 a method that is not supported (RC4 with a CryptoAPI header...).
  std::int32_t Get_EncryptionType() const;
  // The reading engine. An unsupported method raises adapter error 54, a body shorter than its
  // method's layout adapter error 4.
  std::unique_ptr<TEncryptionEngine> CreateEncryptionEngine(std::u16string_view password) const;
};

// What the loader does on meeting FILEPASS: builds the engine into data with its password; when that
// password does not open the file, asks the password handler once and tries its answer. Still wrong:
// adapter error 52.
void OpenFilePass(TEncryptionData& data, const TFilePassRecord& filePass);

}  // namespace tabulon
