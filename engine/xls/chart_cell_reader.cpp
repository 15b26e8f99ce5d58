/*
 * Lets chart loading pull cached cells from the binary record loader: NextIsCell peeks at the
 * pending record's id, and ReadCell then loads that record with its position and format.
 */
#include "engine/xls/chart_cell_reader.h"

#include "engine/core/xls_messages.h"
#include "engine/model/record_loader.h"
#include "engine/records/cell_record.h"

namespace tabulon {

bool TXlsChartCellReader::NextIsCell() {
  const std::int32_t id = loader_.Get_RecordHeader().Id;
  return id == 0x0201 || id == 0x0203 || id == 0x0204 || id == 0x0205;
}

std::unique_ptr<TBaseRowColRecord> TXlsChartCellReader::ReadCell(std::int32_t& row, std::int32_t& col,
                                                                 std::int32_t& xf) {
  TRCX rcx;
  std::unique_ptr<TBaseRecord> record = loader_.LoadCellForChartRecord(rcx);
  auto* cell = dynamic_cast<TBaseRowColRecord*>(record.get());
  if (cell == nullptr) XlsMessages::ThrowException(XlsErr{4});
  // Ownership passes from record to the returned pointer; without the release both would delete
  // the same cell.
  static_cast<void>(record.release());
  row = rcx.Row;
  col = rcx.Col;
  xf = rcx.XF;
  return std::unique_ptr<TBaseRowColRecord>(cell);
}

}  // namespace tabulon
