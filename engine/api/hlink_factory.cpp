/*
 * Implements the hyperlink factory by forwarding to the model's record reader and the storage
 * layer's XOR hash, and puts it into or takes it out of the process-wide slot.
 */
#include "engine/api/hlink_factory.h"

#include <memory>

#include "engine/model/hyperlinks.h"
#include "engine/storage/xor_encryption.h"

namespace tabulon {

void THLinkFactoryImpl::GetHyperlinkProperties(std::span<const std::uint8_t> data, THyperLink& link) {
  // The record is only a parser here: its properties are assigned to link and it is freed on
  // return.
  const std::unique_ptr<THLinkRecord> record = THLinkRecord::CreateFromBiff8(kHLinkId, data);
  link = record->GetProperties();
}

std::int32_t THLinkFactoryImpl::CalcHash(std::u16string_view password) {
  return TXorEncryption::CalcHash(password);
}

void InitTabulonHLink() { THLinkFactory::AssignFactory(std::make_unique<THLinkFactoryImpl>()); }

void ShutdownTabulonHLink() { THLinkFactory::ReleaseFactory(); }

}  // namespace tabulon
