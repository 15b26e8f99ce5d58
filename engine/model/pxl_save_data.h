#pragma once
// The context of a Pocket Excel save: the workbook globals, through which record writers find the
// colour palette and the cell-format number they write.
#include <cstdint>

#include "engine/core/model_bases.h"

namespace tabulon {

class TPaletteRecord;
class TWorkbookGlobals;

class TPxlSaveData : public TCorePxlSaveData {
 public:
  // globals: not owned, may be null.
  explicit TPxlSaveData(TWorkbookGlobals* globals) : globals_(globals) {}

  // The index itself from 0 up to the number of cell formats (that number included), else 0.
  std::uint16_t GetBiff8FromCellXF(std::int32_t xf) const;
  // The globals' PALETTE record; null without globals or without one.
  TPaletteRecord* Get_Palette() const;

 private:
  TWorkbookGlobals* globals_;
};

}  // namespace tabulon
