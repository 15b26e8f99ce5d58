#include "engine/records/future_storage.h"

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

std::u16string Reduced(const std::u16string& xml) {
  // Without a markup-compatibility block the reduction keeps every character.
  if (xml.find(u"AlternateContent") == std::u16string::npos) return xml;
  throw ETabulonException(u"Keeping Open XML that holds alternate content is not supported.");
}

}  // namespace

TFutureStorageRecord::TFutureStorageRecord(const std::u16string& xml) : Xml(Reduced(xml)) {}

std::unique_ptr<TBaseRecord> TFutureStorageRecord::MemberwiseClone() const {
  return std::unique_ptr<TBaseRecord>(new TFutureStorageRecord(TKeepText{}, Xml));
}

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(const std::u16string& xml,
                                                           std::u16string localName, std::u16string ns,
                                                           std::u16string prefix,
                                                           std::vector<TXlsxAttribute> attributes,
                                                           std::u16string extUri)
    : TFutureStorageRecord(xml),
      parent_{std::move(localName), std::move(prefix), std::move(ns), std::move(attributes)},
      extUri_(std::move(extUri)) {}

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(TKeepText keep, std::u16string xml,
                                                           TParentTag parent, std::u16string extUri)
    : TFutureStorageRecord(keep, std::move(xml)), parent_(std::move(parent)), extUri_(std::move(extUri)) {}

std::unique_ptr<TBaseRecord> TWorkbookOrSheetExtLstRecord::MemberwiseClone() const {
  return std::unique_ptr<TBaseRecord>(new TWorkbookOrSheetExtLstRecord(TKeepText{}, Xml, parent_, extUri_));
}

void TFutureStorage::Add(std::unique_ptr<TFutureStorage>& storage,
                         std::unique_ptr<TFutureStorageRecord> record) {
  if (record == nullptr) return;
  if (storage == nullptr) storage = std::make_unique<TFutureStorage>();
  storage->items_.push_back(std::move(record));
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone(const TFutureStorage* storage) {
  return storage == nullptr ? nullptr : storage->Clone();
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone() const {
  auto copy = std::make_unique<TFutureStorage>();
  copy->items_.reserve(items_.size());
  for (const auto& item : items_) {
    std::unique_ptr<TBaseRecord> c = item->DoCopyTo(nullptr);
    copy->items_.emplace_back(static_cast<TFutureStorageRecord*>(c.release()));
  }
  return copy;
}

TFutureStorageRecord* TFutureStorage::Get_Item(std::int32_t index) const {
  rtl::CheckIndex(index, items_.size());
  return items_[static_cast<std::size_t>(index)].get();
}

bool TFutureStorage::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TFutureStorage*>(other);
  if (o == nullptr || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!TTabulonObject::EqualsObj(items_[i].get(), o->items_[i].get())) return false;
  return true;
}

}  // namespace tabulon
