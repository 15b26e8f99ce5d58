/*
 * Answers questions about cell-format numbers and the colour palette from the workbook globals,
 * falling back to 0 or null when there are no globals to ask.
 */
#include "engine/model/pxl_save_data.h"

#include "engine/model/workbook_globals.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/xf_records.h"

namespace tabulon {

std::uint16_t TPxlSaveData::GetBiff8FromCellXF(std::int32_t xf) const {
  const std::int32_t count = globals_ == nullptr ? 0 : globals_->Get_CellXFs().Get_Count();
  if (xf < 0 || xf > count) return 0;
  return static_cast<std::uint16_t>(xf);
}

TPaletteRecord* TPxlSaveData::Get_Palette() const {
  return globals_ == nullptr ? nullptr : globals_->Palette.get();
}

}  // namespace tabulon
