#pragma once
// Many one-line range moves of one sheet, as a sort makes them, at the cost of the lines moved
// rather than of the sheet once per move.
#include <cstdint>
#include <span>

#include "engine/core/cell_range.h"
#include "engine/core/line_moves.h"

namespace tabulon {

class TSheet;
class TSheetInfo;

// The moves (0-based line numbers) of the one-line ranges of range, each to the same place in
// another line, as TSheet::MoveRange without arranging the rest of the sheet would make them one
// after the other: the cells and the sheet's parts follow each move, the checks and the row
// records are seen to once. False, with nothing changed, when a move would cut an array formula
// or data table: moved one by one, the move itself reports it. done counts the moves made.
// MoveSheetLines' refusals (0-based), checked before the lines past the range exist: a move from
// or to a line past the range is checked for its other line, staying where it is.
void CheckSheetLineMoves(const TSheet& sheet, const TXlsCellRange& range, bool byRows,
                         std::span<const TLineMove> moves);

bool MoveSheetLines(TSheet& sheet, TSheetInfo& sheetInfo, const TXlsCellRange& range, bool byRows,
                    std::span<const TLineMove> moves, std::int32_t& done);

}  // namespace tabulon
