#include "engine/drawing/escher_caches.h"

#include "engine/core/rich_string.h"
#include "engine/records/base_record.h"

namespace tabulon {

TBaseClientData::TBaseClientData() = default;

TBaseClientData::~TBaseClientData() = default;

TRichString TBaseClientData::GetText(TExcelFile*) const { return TRichString(); }

}  // namespace tabulon
