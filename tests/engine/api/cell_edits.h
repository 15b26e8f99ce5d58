#pragma once
// The range edits the moved-part and shifted-part tests make: a move of cells, or cells inserted or
// deleted with the cells beside them shifted, and where each cell of the sheet lands after one.
#include <cstdint>
#include <optional>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/model/range_list.h"

namespace apitest {

struct TCell {
  // 1-based.
  std::int32_t Row = 0;
  std::int32_t Col = 0;
};

inline bool Inside(const tabulon::TXlsCellRange& r, TCell x) {
  return r.Top <= x.Row && x.Row <= r.Bottom && r.Left <= x.Col && x.Col <= r.Right;
}

enum class TEdit { Move, Insert, Delete };

struct TCellEdit {
  // 1-based: the cells moved with no cells shifted, or the cells inserted or deleted.
  const tabulon::TXlsCellRange& Source;
  std::int32_t NewRow;
  std::int32_t NewCol;
  TEdit Edit;
  // The cells beside a shift go down (up for a deletion), or right (left).
  bool Down;

  // Where a cell is after the edit; nothing for a cell the moved cells covered or a deleted one.
  std::optional<TCell> Placed(TCell c) const {
    if (Edit == TEdit::Move) {
      if (Inside(Source, c)) return TCell{c.Row + NewRow - Source.Top, c.Col + NewCol - Source.Left};
      if (Inside(Source.Offset(NewRow, NewCol), c)) return std::nullopt;
      return c;
    }
    if (Edit == TEdit::Delete && Inside(Source, c)) return std::nullopt;
    const std::int32_t sign = Edit == TEdit::Insert ? 1 : -1;
    if (Down && Source.Left <= c.Col && c.Col <= Source.Right && c.Row >= Source.Top)
      return TCell{c.Row + sign * Source.RowCount(), c.Col};
    if (!Down && Source.Top <= c.Row && c.Row <= Source.Bottom && c.Col >= Source.Left)
      return TCell{c.Row, c.Col + sign * Source.ColCount()};
    return c;
  }

  void Apply(tabulon::TXlsFile& xls) const {
    using tabulon::TTbnInsertMode;
    const TTbnInsertMode mode = Down ? TTbnInsertMode::ShiftRangeDown : TTbnInsertMode::ShiftRangeRight;
    if (Edit == TEdit::Move)
      xls.MoveRange(Source, NewRow, NewCol, TTbnInsertMode::NoneDown, true);
    else if (Edit == TEdit::Insert)
      xls.InsertAndCopyRange(Source, Source.Top, Source.Left, 1, mode, tabulon::kCopyModeNoContents);
    else
      xls.DeleteRange(Source, mode);
  }
};

}  // namespace apitest
