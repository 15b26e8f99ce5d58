#include "engine/records/encryption_data.h"

namespace tabulon {

TEncryptionData::TEncryptionData() = default;
TEncryptionData::~TEncryptionData() = default;

void TEncryptionData::SetEngine(std::unique_ptr<TEncryptionEngine> engine) {
  std::unique_ptr<TEncryptionEngine> old = std::move(engine_);
  old.reset();
  engine_ = std::move(engine);
}

std::int32_t TEncryptionData::TotalSize() const { return engine_ ? engine_->GetFilePassRecordLen() : 0; }

}  // namespace tabulon
