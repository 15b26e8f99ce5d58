// Range sort on the active sheet of the workbook object.
#include <vector>

#include "engine/api/range_sort.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"

namespace tabulon {

void TXlsFile::Sort(const TXlsCellRange& range, bool byRows, std::span<const std::int32_t> keys,
                    std::span<const TSortOrder> orders, const ICellComparer* comparer,
                    std::int32_t adjustOtherSheets) {
  CheckWorkbook();
  // The scratch line the sort opens shifts cells beside the range and cuts merged blocks lying across
  // its band there; those outside the range are merged whole again once the line closes.
  std::vector<TXlsCellRange> beside;
  // Lines move one by one: a merged block over several of them, or reaching out of the range
  // beside them, would be cut into pieces on different lines.
  for (std::int32_t i = 1; i <= Get_CellMergedListCount(); ++i) {
    const TXlsCellRange m = CellMergedList(i);
    const bool meets =
        m.Top <= range.Bottom && range.Top <= m.Bottom && m.Left <= range.Right && range.Left <= m.Right;
    const bool acrossLines = byRows ? m.Top != m.Bottom : m.Left != m.Right;
    const bool outside =
        byRows ? m.Left < range.Left || m.Right > range.Right : m.Top < range.Top || m.Bottom > range.Bottom;
    if (!meets) beside.push_back(m);
    if (meets && (acrossLines || outside))
      throw ETabulonException(
          u"Cannot sort a range that holds part of a merged block of cells, or merged "
          u"cells over more than one line of the sort.");
  }
  // The scratch line the sort opens leaves a row record without cells when it closes; the sheet
  // must come back as long as it was, whether or not the sort went through.
  const auto restore = [&] {
    ActiveSheetModel().DeleteEmptyRowRecords();
    for (const TXlsCellRange& m : beside) {
      const TXlsCellRange now = CellMergedBounds(m.Top, m.Left);
      if (now.Top != m.Top || now.Left != m.Left || now.Bottom != m.Bottom || now.Right != m.Right)
        MergeCells(m.Top, m.Left, m.Bottom, m.Right);
    }
  };
  try {
    TSortRange::Sort(*this, range, byRows, keys, orders, comparer, adjustOtherSheets == 0);
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
}

}  // namespace tabulon
