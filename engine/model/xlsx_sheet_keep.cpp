#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

TXlsxSheetKeep::TXlsxSheetKeep() = default;
TXlsxSheetKeep::~TXlsxSheetKeep() = default;

void TXlsxSheetKeep::Add(TXlsxSheetSlot slot, std::u16string xml) {
  TFutureStorage::Add(slots_[static_cast<std::size_t>(slot)], std::make_unique<TFutureStorageRecord>(xml));
}

bool TXlsxSheetKeep::Empty() const {
  for (const auto& s : slots_)
    if (s != nullptr) return false;
  return Extensions == nullptr && Parts.empty();
}

std::int32_t TXlsxSheetKeep::MaxPartNumber() const {
  std::int32_t result = 0;
  for (const auto& p : Parts) {
    const std::u16string& id = p->Relationship.Id;
    // Only ids of the form the writer makes can collide with its own.
    if (id.size() < 4 || id.compare(0, 3, u"rId") != 0 || id.size() > 12) continue;
    std::int64_t n = 0;
    bool digits = true;
    for (std::size_t i = 3; i < id.size(); ++i) {
      if (id[i] < u'0' || id[i] > u'9') {
        digits = false;
        break;
      }
      n = n * 10 + (id[i] - u'0');
    }
    if (digits && n > result && n < 0x7FFFFFFF) result = static_cast<std::int32_t>(n);
  }
  return result;
}

}  // namespace tabulon
