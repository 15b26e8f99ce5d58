/*
 * Supplies the client data's pooled allocation and its neutral answers for text and input range,
 * which derived kinds may override.
 */
#include "engine/drawing/escher_caches.h"

#include "engine/core/fixed_size_pool.h"
#include "engine/core/rich_string.h"
#include "engine/drawing/escher_record.h"
#include "engine/records/base_record.h"

namespace tabulon {

TBaseClientData::TBaseClientData() = default;

TBaseClientData::~TBaseClientData() = default;

void* TBaseClientData::operator new(std::size_t size) { return PooledSmallNew<TEscherRecord>(size); }

// Needs the size operator new was given; the virtual destructor ensures that when deleting through
// a base pointer.
void TBaseClientData::operator delete(void* p, std::size_t size) noexcept {
  PooledSmallDelete<TEscherRecord>(p, size);
}

TCellAddressRange TBaseClientData::GetObjectInputRange(TExcelFile*, std::int32_t) const {
  return TCellAddressRange::Null();
}

TRichString TBaseClientData::GetText(TExcelFile*) const { return TRichString(); }

}  // namespace tabulon
