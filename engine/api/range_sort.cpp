/*
 * Sorts the lines of a range in two stages. Sort first reads the keys of each line into items and
 * sorts those, leaving the cells where they are; the items' old positions then describe a
 * permutation. MoveLines turns that permutation into a list of moves, cycle by cycle, and carries
 * them out through a scratch line inserted just past the range. Checks that can refuse the sort
 * come before the scratch line goes in, and a failure after that closes it again.
 */
#include "engine/api/range_sort.h"

#include <algorithm>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/line_moves.h"
#include "engine/core/merge_sort.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"

namespace tabulon {

namespace {

constexpr std::int32_t kDefaultKeyCount = 8;
constexpr XlsErr kCutsDataTable{68};
constexpr XlsErr kCutsArrayFormula{69};

// The lines of the range along the sort: rows when sorting rows, else columns.
class TSortLines {
 public:
  TSortLines(TExcelFile& workbook, const TXlsCellRange& range, bool byRows, bool adjustOtherSheets)
      : workbook_(workbook), range_(range), byRows_(byRows), adjust_(adjustOtherSheets) {}

  std::int32_t First() const { return byRows_ ? range_.Top : range_.Left; }
  std::int32_t Last() const { return byRows_ ? range_.Bottom : range_.Right; }
  // This position belongs to the sort only between InsertScratch and RemoveScratch; outside that
  // time it is the sheet's own line next to the range.
  std::int32_t Scratch() const { return Last() + 1; }

  TXlsCellRange Line(std::int32_t at) const {
    return byRows_ ? TXlsCellRange::Create(at, range_.Left, at, range_.Right)
                   : TXlsCellRange::Create(range_.Top, at, range_.Bottom, at);
  }
  // The target is given as a top left corner, so only the coordinate along the sort changes and
  // the line keeps its place across it.
  void Move(std::int32_t from, std::int32_t to) {
    if (from == to) TTbnMessages::ThrowException(TbnErr{0});
    workbook_.MoveRange(Line(from), byRows_ ? to : range_.Top, byRows_ ? range_.Left : to,
                        TTbnInsertMode::NoneDown, adjust_);
  }
  // False means the caller must make the moves itself, as when the workbook has no ILineMoves.
  // done reports how many moves were completed, which the caller needs to repair the sheet if this
  // throws.
  bool MoveAtOnce(std::span<const TLineMove> moves, std::int32_t& done) {
    done = 0;
    auto* mover = dynamic_cast<ILineMoves*>(&workbook_);
    return mover != nullptr && mover->MoveLines(range_, byRows_, moves, adjust_, done);
  }
  // Undoing moves and the scratch line would not give every part of the sheet back as it was:
  // what the workbook can tell is refused first.
  void Check(std::span<const TLineMove> moves) {
    if (auto* mover = dynamic_cast<ILineMoves*>(&workbook_)) mover->CheckLineMoves(range_, byRows_, moves);
  }
  void InsertScratch() {
    const TXlsCellRange line = Line(Scratch());
    workbook_.InsertAndCopyRange(line, line.Top, line.Left, 1, Mode(), 2, nullptr, 0);
  }
  // Uses the same Mode as the insertion, so the cells that were pushed aside shift back the way
  // they came.
  void RemoveScratch() { workbook_.DeleteRange(Line(Scratch()), Mode()); }

 private:
  TTbnInsertMode Mode() const {
    return byRows_ ? TTbnInsertMode::ShiftRangeDown : TTbnInsertMode::ShiftRangeRight;
  }

  TExcelFile& workbook_;
  TXlsCellRange range_;
  bool byRows_;
  bool adjust_;
};

// Moving lines one by one would cut an array formula or data table that spans several of them.
void CheckNothingSpansLines(TExcelFile& workbook, const TXlsCellRange& range, bool byRows) {
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  for (std::int32_t row = range.Top; row <= range.Bottom; ++row) {
    const std::int32_t count = workbook.ColCountInRow(sheet, row);
    for (std::int32_t index = workbook.ColToIndex(sheet, row, range.Left); index >= 1 && index <= count;
         ++index) {
      const std::int32_t col = workbook.ColFromIndex(sheet, row, index);
      if (col > range.Right) break;
      // The index found for range.Left may belong to a cell before it, so such cells are passed
      // over.
      if (col < range.Left) continue;
      std::int32_t XF = -1;
      const TCellValue value = workbook.GetCellValueIndexed(sheet, row, index, XF);
      if (!value.IsFormula()) continue;
      const TFormulaSpan& span = value.FormulaSpan;
      if (span.Get_IsTopLeft() && (byRows ? span.Get_RowSpan() : span.Get_ColSpan()) <= 1) continue;
      TCellAddress rowInput, colInput;
      // The refusal is already decided here; the lookup only chooses which of the two messages is
      // raised.
      const TXlsCellRange table = workbook.GetWhatIfTable(sheet, row, col, rowInput, colInput);
      XlsMessages::ThrowException(table.IsNull() ? kCutsArrayFormula : kCutsDataTable);
    }
  }
}

// After the sort, items[at - first] is the line that belongs at place at, so it is in place when
// its Position equals at. Returns last + 1 when nothing from there on is out of place.
std::int32_t NextUnsorted(const TKeyList& items, std::int32_t from, std::int32_t first, std::int32_t last) {
  std::int32_t at = from;
  while (at <= last && items[static_cast<std::size_t>(at - first)]->Position == at) ++at;
  return at;
}

// The moves of the cycle that starts at start, through the scratch line, each appended to moves as
// the list items learn their new places.
void PlanCycle(TKeyList& items, const TSortLines& lines, std::int32_t start, std::vector<TLineMove>& moves) {
  const std::int32_t first = lines.First();
  moves.push_back(TLineMove{start, lines.Scratch()});
  std::int32_t free = start;
  for (;;) {
    TKeyItem& item = *items[static_cast<std::size_t>(free - first)];
    const std::int32_t from = item.Position == start ? lines.Scratch() : item.Position;
    if (from == free) TTbnMessages::ThrowException(TbnErr{0});
    moves.push_back(TLineMove{from, free});
    item.Position = free;
    if (from == lines.Scratch()) return;
    free = from;
  }
}

std::vector<TLineMove> PlanMoves(TKeyList& items, const TSortLines& lines, std::int32_t start) {
  const std::int32_t first = lines.First();
  const std::int32_t last = lines.Last();
  std::vector<TLineMove> moves;
  // Stopping before last is enough: in a permutation the last line cannot be the only one out of
  // place. Each cycle settles start, so the next unsorted place must lie beyond it; the check
  // below keeps a broken list from looping forever.
  while (start < last) {
    PlanCycle(items, lines, start, moves);
    const std::int32_t next = NextUnsorted(items, start, first, last);
    if (next <= start) TTbnMessages::ThrowException(TbnErr{0});
    start = next;
  }
  return moves;
}

void MoveLines(TKeyList& items, TSortLines& lines) {
  const std::int32_t first = lines.First();
  const std::int32_t last = lines.Last();
  const std::int32_t start = NextUnsorted(items, first, first, last);
  if (start > last) return;
  // Planning rewrites every moved item's Position, so from here on only moves tells where the
  // lines really are.
  const std::vector<TLineMove> moves = PlanMoves(items, lines, start);
  lines.Check(moves);
  lines.InsertScratch();
  std::int32_t done = 0;
  try {
    if (!lines.MoveAtOnce(moves, done)) {
      for (const TLineMove& m : moves) {
        lines.Move(m.From, m.To);
        ++done;
      }
    }
  } catch (...) {
    // The sheet gets back its shape: the line in the scratch row goes to the place left empty and
    // the scratch row closes. The first failure is the one reported.
    try {
      // parked is 1 when the failure fell inside a cycle, with a line still in the scratch place,
      // and 0 between cycles. The empty place is then the source of the last completed move. If
      // only 1 to 4 and 3 to 1 were done, the parked line goes to 3: no line is lost, though the
      // order is neither the old nor the sorted one.
      std::int32_t parked = 0;
      for (std::int32_t i = 0; i < done; ++i) {
        const TLineMove& m = moves[static_cast<std::size_t>(i)];
        if (m.To == lines.Scratch()) ++parked;
        if (m.From == lines.Scratch()) --parked;
      }
      if (parked > 0) lines.Move(lines.Scratch(), moves[static_cast<std::size_t>(done) - 1].From);
      lines.RemoveScratch();
    } catch (...) {
    }
    throw;
  }
  lines.RemoveScratch();
}

}  // namespace

const TCellComparer& TCellComparer::Shared() {
  // Static, because key items keep a pointer to their comparer.
  static const TCellComparer comparer;
  return comparer;
}

std::int32_t TKeyItem::CompareTo(const TKeyItem& other) const {
  if (Keys.size() != other.Keys.size()) return Keys.size() > other.Keys.size() ? 1 : -1;
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    std::int32_t result = comparer_->Compare(Keys[i], other.Keys[i]);
    // The sign is turned only when both keys hold a value, so a descending order leaves empty
    // cells where the comparer puts them.
    if (!Keys[i].IsEmpty() && !other.Keys[i].IsEmpty() && i < orders_.size() &&
        orders_[i] == TSortOrder::Descending)
      result = -result;
    if (result != 0) return result;
  }
  return 0;
}

void TSortRange::Sort(TExcelFile& workbook, const TXlsCellRange& range, bool byRows,
                      std::span<const std::int32_t> keys, std::span<const TSortOrder> orders,
                      const ICellComparer* comparer, bool adjustOtherSheets) {
  // Comes before any key is read, since key cells may hold formulas.
  workbook.Recalc(false);
  const ICellComparer& compare = comparer != nullptr ? *comparer : TCellComparer::Shared();
  std::vector<std::int32_t> keyLines(keys.begin(), keys.end());
  if (keyLines.empty()) {
    const std::int32_t from = byRows ? range.Left : range.Top;
    // Columns 3 to 20 give the keys 3 to 10; a range narrower than eight gives all it has.
    const std::int32_t to = std::min(byRows ? range.Right : range.Bottom, from + kDefaultKeyCount - 1);
    for (std::int32_t k = from; k <= to; ++k) keyLines.push_back(k);
  }

  TSortLines lines(workbook, range, byRows, adjustOtherSheets);
  TKeyList items;
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  for (std::int32_t at = lines.First(); at <= lines.Last(); ++at) {
    std::vector<TCellValue> values;
    values.reserve(keyLines.size());
    for (std::int32_t key : keyLines) {
      std::int32_t XF = -1;
      values.push_back(byRows ? workbook.GetCellValue(sheet, at, key, XF)
                              : workbook.GetCellValue(sheet, key, at, XF));
    }
    // The items view the caller's orders without copying them, which works because they do not
    // outlive this call.
    items.push_back(std::make_unique<TKeyItem>(at, std::move(values), orders, compare));
  }
  MergeSort::Sort(items, [](const std::unique_ptr<TKeyItem>& a, const std::unique_ptr<TKeyItem>& b) {
    return a->CompareTo(*b);
  });
  // A range already in order returns before the span check, so it is not refused for an array
  // formula that no move would cut.
  if (NextUnsorted(items, lines.First(), lines.First(), lines.Last()) > lines.Last()) return;
  CheckNothingSpansLines(workbook, range, byRows);
  MoveLines(items, lines);
}

}  // namespace tabulon
