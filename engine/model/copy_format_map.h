#pragma once
// Formats of one workbook given to a copy in another: each source XF is re-created in the
// destination once (with its parent style), and every cell, row and column copied with it takes
// that XF.
#include <cstdint>
#include <vector>

namespace tabulon {

class TWorkbookGlobals;
class TCellList;
class TColInfoList;

class TCopyFormatMap {
 public:
  // Neither is owned. Within one workbook every XF maps to itself.
  TCopyFormatMap(const TWorkbookGlobals* source, TWorkbookGlobals* dest);

  std::int32_t DestXF(std::int32_t sourceXF);
  std::int32_t operator()(std::int32_t sourceXF) { return DestXF(sourceXF); }
  bool SameWorkbook() const { return source_ == dest_; }
  // The cells and formatted rows (columns) of a copy made from the source take the destination's
  // XFs; nothing changes within one workbook.
  void MapCells(TCellList& cells);
  void MapColumns(TColInfoList& columns);

 private:
  const TWorkbookGlobals* source_;
  TWorkbookGlobals* dest_;
  // Indexed by source XF; -1 where none was asked yet.
  std::vector<std::int32_t> destXFs_;
};

}  // namespace tabulon
