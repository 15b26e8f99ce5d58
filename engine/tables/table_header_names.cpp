/*
 * Remembers the names that table columns show in their header cells before a region is written,
 * and stores them in the columns afterwards where the header has become a formula. The constructor
 * must run before the write and Keep after it, on the same table list.
 */
#include "engine/tables/table_header_names.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/table_definition.h"
#include "engine/model/cell_list.h"
#include "engine/tables/table_list.h"
#include "engine/tables/xlsx_table.h"

namespace tabulon {

TShownHeaderNames::TShownHeaderNames(TXlsxTableList* tables, const TXlsCellRange& region,
                                     TExcelFile& workbook, std::int32_t sheet)
    : tables_(tables) {
  if (tables_ == nullptr) return;
  removals_ = tables_->Get_RemovalCount();
  for (std::int32_t i = 0; i < tables_->Get_Count(); ++i) {
    TXlsxTable& table = *tables_->Get_Item(i);
    // Only the table's first row is looked at for header cells.
    if (table.HeaderRowCount <= 0 || !region.HasRow(table.FirstRow)) continue;
    const std::int32_t first = std::max(region.Left, table.FirstCol);
    // The column list may be shorter than the table's range, so it limits the positions too.
    const std::int32_t last =
        std::min({region.Right, table.LastCol, table.FirstCol + table.Columns->Get_Count() - 1});
    if (first > last) continue;
    const std::shared_ptr<TTableDefinition> definition = table.ToTableDefinition();
    for (std::int32_t col = first; col <= last; ++col) {
      const std::int32_t position = col - table.FirstCol;
      // What formulas naming the column read now; an empty header shows no name to keep.
      std::u16string name = definition->HeaderName(workbook, sheet, position);
      // A name equal to the stored one needs no restoring.
      if (!name.empty() && name != definition->ColumnFromPos(position).Name)
        shown_.push_back({&table, table.FirstRow, col, std::move(name)});
    }
  }
}

void TShownHeaderNames::Keep(const TCellList& cells) const {
  // A table taken away meanwhile may have left its place to another: none is trusted then.
  if (shown_.empty() || tables_->Get_RemovalCount() != removals_) return;
  for (const TShown& shown : shown_) {
    TXlsxTable& table = *shown.Table;
    const std::int32_t position = shown.Col - table.FirstCol;
    // The table may have moved or changed its columns during the write; such entries are skipped.
    if (table.HeaderRowCount <= 0 || table.FirstRow != shown.Row || position < 0 ||
        position >= table.Columns->Get_Count() || cells.GetFormulaTokens(shown.Row, shown.Col) == nullptr)
      continue;
    table.Columns->Get_Item(position)->Name = shown.Name;
  }
}

}  // namespace tabulon
