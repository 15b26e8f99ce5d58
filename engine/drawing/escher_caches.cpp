#include "engine/drawing/escher_caches.h"

#include "engine/core/rich_string.h"
#include "engine/records/base_record.h"

namespace tabulon {

TBaseClientData::TBaseClientData() = default;

TBaseClientData::~TBaseClientData() = default;

TCellAddressRange TBaseClientData::GetObjectInputRange(TExcelFile*, std::int32_t) const {
  return TCellAddressRange::Null();
}

TRichString TBaseClientData::GetText(TExcelFile*) const { return TRichString(); }

}  // namespace tabulon
