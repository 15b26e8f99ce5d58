#pragma once
// Sorting the rows (or columns) of a range of the active sheet by key cells, through the workbook
// interface alone: keys are read once, sorted stably, and the sheet is rearranged by moving whole
// rows of the range along each cycle of the permutation, so cell references follow the moves. A
// workbook that can make those moves at once (ILineMoves) is handed them all together.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;
class TXlsCellRange;

class ICellComparer {
 public:
  virtual ~ICellComparer() = default;
  // Negative, 0 or positive.
  virtual std::int32_t Compare(const TCellValue& a, const TCellValue& b) const = 0;
};

// The default order of cell values.
class TCellComparer : public ICellComparer {
 public:
  std::int32_t Compare(const TCellValue& a, const TCellValue& b) const override {
    return CompareCellValues(a, b);
  }
  static const TCellComparer& Shared();
};

class TKeyItem : public TTabulonObject {
 public:
  TKeyItem(std::int32_t position, std::vector<TCellValue> keys, std::span<const TSortOrder> orders,
           const ICellComparer& comparer)
      : Position(position), Keys(std::move(keys)), orders_(orders), comparer_(&comparer) {}

  // Empty values sort last in both orders; a key without an order ascends.
  std::int32_t CompareTo(const TKeyItem& other) const;

  // 1-based row (column) the item's line holds before the sort; rewritten as lines move.
  std::int32_t Position;
  std::vector<TCellValue> Keys;

 private:
  std::span<const TSortOrder> orders_;
  const ICellComparer* comparer_;
};

using TKeyList = std::vector<std::unique_ptr<TKeyItem>>;

class TSortRange {
 public:
  // byRows reorders the rows of the range and keys are column numbers; otherwise columns by row
  // numbers. Keys are 1-based and may lie outside the range; none means the range's first eight.
  // comparer null: TCellComparer. adjustOtherSheets lets the moves adjust references held on
  // other sheets.
  static void Sort(TExcelFile& workbook, const TXlsCellRange& range, bool byRows,
                   std::span<const std::int32_t> keys, std::span<const TSortOrder> orders,
                   const ICellComparer* comparer, bool adjustOtherSheets);
};

}  // namespace tabulon
