#pragma once
// Workbooks that can make many one-line range moves of their active sheet at once, as a sort
// rearranging its rows asks for them.
#include <cstdint>
#include <span>

#include "engine/core/cell_range.h"

namespace tabulon {

// A row (column) of a range moved to another: 1-based numbers.
struct TLineMove {
  std::int32_t From = 0;
  std::int32_t To = 0;
};

class ILineMoves {
 public:
  virtual ~ILineMoves() = default;
  // The moves MoveRange(line from, row or column to, mode NoneDown, arrangeAll) would make one
  // after the other, where a line is the range's row (column with byRows false) of the given
  // number, made at once. done counts the moves made, also when one fails. False, with nothing
  // changed, when the workbook cannot: the caller makes the moves itself.
  virtual bool MoveLines(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves,
                         bool arrangeAll, std::int32_t& done) = 0;
  // Raises what the moves would raise, before the line past the range that they park lines in is
  // made: a move to or from it is checked for the range's own line only. Nothing by default.
  virtual void CheckLineMoves(const TXlsCellRange& range, bool byRows, std::span<const TLineMove> moves) {}
};

}  // namespace tabulon
