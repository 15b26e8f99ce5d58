#include "engine/core/excel_file.h"

#include "engine/core/tbn_messages.h"

namespace tabulon {

std::int32_t TExcelFile::GetCellVisibleFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t XF = GetCellFormat(sheet, row, col);
  if (XF < 0) XF = GetRowFormat(sheet, row);
  if (XF < 0) XF = GetColFormat(sheet, col);
  if (XF < 0) XF = Get_DefaultFormatId();
  return XF;
}

void TExcelFile::CheckRange(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                            TbnParam param) {
  const std::u16string name = TTbnParamRTTI(static_cast<std::int32_t>(param));
  if (minValue > maxValue) TTbnMessages::ThrowException(TbnErr{6}, {name, value});
  if (value < minValue || value > maxValue)
    TTbnMessages::ThrowException(TbnErr{5}, {name, value, minValue, maxValue});
}

}  // namespace tabulon
