#pragma once
// The names a sheet's table columns show in header cells about to be written. A header cell that
// takes a formula keeps the name it showed: a column's name is never read through a formula (which
// may name that very column), and it changes only where its header's text does.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"

namespace tabulon {

class TCellList;
class TExcelFile;
class TXlsxTable;
class TXlsxTableList;

class TShownHeaderNames {
 public:
  // Read before the 0-based region of the sheet (1-based in the workbook) is written; tables is the
  // sheet's list, or null.
  TShownHeaderNames(TXlsxTableList* tables, const TXlsCellRange& region, TExcelFile& workbook,
                    std::int32_t sheet);
  // Once the region is written: each of its header cells that now holds a formula gives its column
  // the name it showed before.
  void Keep(const TCellList& cells) const;

 private:
  struct TShown {
    TXlsxTable* Table;
    std::int32_t Row;
    std::int32_t Col;
    std::u16string Name;
  };

  TXlsxTableList* tables_;
  std::uint64_t removals_ = 0;
  std::vector<TShown> shown_;
};

}  // namespace tabulon
