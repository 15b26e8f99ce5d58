#include "engine/model/sheet_line_moves.h"

#include <algorithm>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/core/model_bases.h"
#include "engine/model/cell_list.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/sheet.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_pivot.h"

namespace tabulon {

namespace {

// Whether an array formula or data table lies partly in the lines from first to last: a move of
// one of them would cut it. One inside a single line travels with it.
bool BlocksCutLines(TCellList& cells, const TXlsCellRange& range, bool byRows, std::int32_t first,
                    std::int32_t last) {
  ICellFormulas* formulas = cells.Get_Formulas();
  if (formulas == nullptr) return false;
  std::vector<TXlsCellRange> blocks;
  std::vector<TXlsCellRange> tables;
  formulas->GetBlocks(blocks, tables);
  blocks.insert(blocks.end(), tables.begin(), tables.end());
  const TXlsCellRange lines = byRows ? TXlsCellRange::Create(first, range.Left, last, range.Right)
                                     : TXlsCellRange::Create(range.Top, first, range.Bottom, last);
  return std::any_of(blocks.begin(), blocks.end(), [&](const TXlsCellRange& b) {
    const bool meets =
        b.Top <= lines.Bottom && lines.Top <= b.Bottom && b.Left <= lines.Right && lines.Left <= b.Right;
    if (!meets) return false;
    if (byRows) return b.Top != b.Bottom || b.Left < range.Left || b.Right > range.Right;
    return b.Left != b.Right || b.Top < range.Top || b.Bottom > range.Bottom;
  });
}

TXlsCellRange LineOf(const TXlsCellRange& range, bool byRows, std::int32_t line) {
  return byRows ? TXlsCellRange::Create(line, range.Left, line, range.Right)
                : TXlsCellRange::Create(range.Top, line, range.Bottom, line);
}

}  // namespace

void CheckSheetLineMoves(const TSheet& sheet, const TXlsCellRange& range, bool byRows,
                         std::span<const TLineMove> moves) {
  sheet.CheckKeptContentForEdit();
  if (sheet.DataValidation != nullptr) sheet.DataValidation->CheckCanAdjust();
  const std::int32_t last = byRows ? range.Bottom : range.Right;
  // A line that leaves its place takes its cells of a pivot table away from the rest; lines coming
  // back from the scratch line only write.
  if (sheet.PivotTables != nullptr)
    for (const TLineMove& m : moves)
      if (m.From <= last && m.From != m.To)
        sheet.PivotTables->CheckMoveRange(LineOf(range, byRows, m.From), byRows ? m.To : range.Top,
                                          byRows ? range.Left : m.To);
  if (sheet.Tables == nullptr || sheet.Tables->Get_Count() == 0) return;
  const auto check = [&](std::int32_t from, std::int32_t to) {
    sheet.Tables->CheckMoveRange(LineOf(range, byRows, from), byRows ? to : range.Top,
                                 byRows ? range.Left : to);
  };
  for (const TLineMove& m : moves) {
    if (m.From > last) {
      check(m.To, m.To);
    } else if (m.To > last) {
      check(m.From, m.From);
    } else {
      check(m.From, m.To);
    }
  }
}

bool MoveSheetLines(TSheet& sheet, TSheetInfo& sheetInfo, const TXlsCellRange& range, bool byRows,
                    std::span<const TLineMove> moves, std::int32_t& done) {
  done = 0;
  if (moves.empty()) return true;
  std::int32_t first = moves.front().From;
  std::int32_t last = first;
  for (const TLineMove& m : moves) {
    first = std::min({first, m.From, m.To});
    last = std::max({last, m.From, m.To});
  }
  sheet.CheckKeptContentForEdit();
  if (BlocksCutLines(*sheet.Cells, range, byRows, first, last)) return false;
  if (sheet.DataValidation != nullptr) sheet.DataValidation->CheckCanAdjust();
  const auto lineOf = [&](const TLineMove& m) {
    return byRows ? TXlsCellRange::Create(m.From, range.Left, m.From, range.Right)
                  : TXlsCellRange::Create(range.Top, m.From, range.Bottom, m.From);
  };
  // A line must not carry a table's header cells away from it.
  if (sheet.Tables != nullptr && sheet.Tables->Get_Count() > 0)
    for (const TLineMove& m : moves)
      sheet.Tables->CheckMoveRange(lineOf(m), byRows ? m.To : range.Top, byRows ? range.Left : m.To);

  const std::int32_t lastInRange = byRows ? range.Bottom : range.Right;
  for (const TLineMove& m : moves) {
    const TXlsCellRange line = lineOf(m);
    const std::int32_t newRow = byRows ? m.To : range.Top;
    const std::int32_t newCol = byRows ? range.Left : m.To;
    // The cell store's own move without its walk over every row below: rows that end up holding
    // cells get their records once at the end, a line outside the range (the one a sort parks
    // lines in) at once, as it may end up empty.
    sheet.Cells->TBaseRowColList::MoveRange(line, newRow, newCol, &sheetInfo, false);
    if (m.To > lastInRange) sheet.Cells->FixRows(newRow);
    const auto part = [&](TSheetPartKind kind) {
      if (ISheetRangePart* p = sheet.RangePart(kind)) p->MoveRange(line, newRow, newCol, &sheetInfo);
    };
    part(TSheetPartKind::Tables);
    part(TSheetPartKind::Drawing);
    if (sheet.MergedCells != nullptr) sheet.MergedCells->MoveRange(line, newRow, newCol, &sheetInfo);
    part(TSheetPartKind::ConditionalFormats);
    if (sheet.DataValidation != nullptr) sheet.DataValidation->MoveRange(line, newRow, newCol, &sheetInfo);
    part(TSheetPartKind::Notes);
    if (sheet.HLinks != nullptr) sheet.HLinks->MoveRange(line, newRow, newCol, &sheetInfo);
    ++done;
  }
  sheet.Cells->FixRows(byRows ? first : range.Top);
  return true;
}

}  // namespace tabulon
