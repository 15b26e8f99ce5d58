/*
 * Holds the password and the engine for one file, and passes password events on to the protection
 * object. That object is optional, so each forwarding method tests for null first.
 */
#include "engine/records/encryption_data.h"

#include "engine/storage/protection.h"

namespace tabulon {

TEncryptionData::TEncryptionData() = default;

TEncryptionData::TEncryptionData(TProtection* protection) : protection_(protection) {
  if (protection_ != nullptr) Password = protection_->Get_OpenPassword();
}

TEncryptionData::~TEncryptionData() = default;

void TEncryptionData::SetEngine(std::unique_ptr<TEncryptionEngine> engine) {
  // Moving the old engine out leaves engine_ null while the old one is destroyed, so its
  // destructor can't reach itself through this object.
  std::unique_ptr<TEncryptionEngine> old = std::move(engine_);
  old.reset();
  engine_ = std::move(engine);
}

std::int32_t TEncryptionData::TotalSize() const { return engine_ ? engine_->GetFilePassRecordLen() : 0; }

void TEncryptionData::OnPassword(TOnPasswordEventArgs& args) {
  if (protection_ != nullptr) protection_->DoOnPassword(args);
}

bool TEncryptionData::AssignedOnPassword() const {
  return protection_ != nullptr && protection_->AssignedOnPassword();
}

TExcelFile* TEncryptionData::Get_Xls() const {
  return protection_ != nullptr ? protection_->Owner() : nullptr;
}

}  // namespace tabulon
