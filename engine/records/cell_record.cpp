/*
 * Shared defaults for records addressed by row and column: copying, moving an index within limits,
 * and the answers of cell records that override nothing.
 */
#include "engine/records/cell_record.h"

#include "engine/core/cell_value.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/checked.h"

namespace tabulon {

std::unique_ptr<TBaseRecord> TBaseRowColRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = MemberwiseClone();
  // Callers rely on getting a row/column record; when the clone is another kind, it is freed as
  // the exception leaves.
  if (dynamic_cast<TBaseRowColRecord*>(copy.get()) == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return copy;
}

void TCellRecord::SaveToXlsx(TOpenXmlWriter& /*writer*/, std::int32_t /*row*/, const ICellList& /*cells*/,
                             TExcelFile* /*xls*/, bool /*dates1904*/) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

void TBaseRowColRecord::IncRef(std::int32_t& value, std::int32_t delta, std::int32_t max, XlsErr errorCode) {
  // Moving 65535 by 1 with max 65535 leaves 65536 in value and reports 65537 and 65536, both
  // counted from one. The sums are made in 64 bits so that adding 1 cannot overflow.
  value = rtl::CheckedAdd(value, delta);
  if (value < 0 || value > max)
    XlsMessages::ThrowException(errorCode, {std::int64_t{value} + 1, std::int64_t{max} + 1});
}

TCellValue TCellRecord::GetValue(ICellList* cellList, const TWState* options) const {
  return TCellValue::Empty();
}

}  // namespace tabulon
