#include "engine/drawing/escher_caches.h"

#include "engine/records/base_record.h"

namespace tabulon {

TBaseClientData::TBaseClientData() = default;

TBaseClientData::~TBaseClientData() = default;

}  // namespace tabulon
