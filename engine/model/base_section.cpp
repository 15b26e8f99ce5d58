/*
 * Guards a stream section against use before both framing records are set, and adds up the size of
 * that framing.
 */
#include "engine/model/base_section.h"

#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "platform/rtl/checked.h"

namespace tabulon {

TBaseSection::TBaseSection() = default;
TBaseSection::~TBaseSection() = default;

void TBaseSection::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
  TFutureStorage::Add(futureStorage_, std::move(record));
}

std::int64_t TBaseSection::TotalSize() { return TotalSize(TSaveData()); }

void TBaseSection::CheckLoaded() const {
  if (!IsLoaded()) XlsMessages::ThrowException(XlsErr{29});
}

// The load check has to come first: both framing pointers are dereferenced without a null test.
std::int64_t TBaseSection::FramingSize() const {
  CheckLoaded();
  return rtl::CheckedAdd<std::int64_t>(eof_->TotalSize(), bof_->TotalSize());
}

}  // namespace tabulon
