/*
 * Translates XF indexes of one workbook into those of another for content already copied. MapCells
 * and MapColumns walk the copy and pass its XFs through DestXF, which calls
 * TCellList::FixCopyFormat on the first request for an index and answers later ones from destXFs_.
 * Run each mapping once per copy, since a second pass would read destination indexes as source
 * ones.
 */
#include "engine/model/copy_format_map.h"

#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/row_record.h"

namespace tabulon {

TCopyFormatMap::TCopyFormatMap(const TWorkbookGlobals* source, TWorkbookGlobals* dest)
    : source_(source), dest_(dest) {}

std::int32_t TCopyFormatMap::DestXF(std::int32_t sourceXF) {
  if (SameWorkbook() || source_ == nullptr || sourceXF < 0) return sourceXF;
  const auto index = static_cast<std::size_t>(sourceXF);
  // A first request for XF 20 grows the table to 21 entries, the new ones at -1.
  if (index >= destXFs_.size()) destXFs_.resize(index + 1, -1);
  if (destXFs_[index] < 0) {
    std::int32_t xf = sourceXF;
    TCellList::FixCopyFormat(source_, dest_, sourceXF, xf);
    destXFs_[index] = xf;
  }
  return destXFs_[index];
}

void TCopyFormatMap::MapCells(TCellList& cells) {
  if (SameWorkbook()) return;
  for (std::int32_t r = cells.NextRowList(0); r < cells.Get_Count(); r = cells.NextRowList(r + 1)) {
    TCellAndRowRecordList& row = cells.Cells(r);
    for (std::int32_t i = 0; i < row.Count(); ++i) row.SetXF(i, DestXF(row.Get_Item(i).Get_XF()));
    if (TRowRecord* record = row.Get_RowRecord(); record != nullptr && record->IsFormatted())
      record->Set_XF(DestXF(record->Get_XF()));
  }
}

void TCopyFormatMap::MapColumns(TColInfoList& columns) {
  if (SameWorkbook()) return;
  for (std::int32_t i = 0; i < columns.Get_Count(); ++i) {
    TColInfo* column = columns.ColumnAtPos(i);
    column->XF = DestXF(column->XF);
  }
}

}  // namespace tabulon
