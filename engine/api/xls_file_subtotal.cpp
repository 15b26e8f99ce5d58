// The subtotal command: a row with SUBTOTAL formulas after each group of equal values, an optional
// grand total, and the outline that folds them.
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_font.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/sheet.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

std::u16string A1(std::int32_t row, std::int32_t col) { return TCellAddress::Create(row, col).Get_CellRef(); }

}  // namespace

void TXlsFile::Subtotal(const TXlsCellRange& range, std::int32_t groupColumn, std::int32_t functionNumber,
                        std::span<const std::int32_t> summaryColumns,
                        const std::u16string& grandTotalCaption) {
  CheckOpen();
  CheckActiveSheet();
  TXlsCellRange r = range.IsNull() ? TXlsCellRange::Create(1, 1, Get_RowCount(), Get_ColCount()) : range;
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  const std::int32_t first = r.Top;
  std::int32_t last = r.Bottom;
  std::int32_t xf = -1;
  const auto value = [&](std::int32_t row) { return GetCellValue(row, groupColumn, xf); };
  const auto boldOf = [&](std::int32_t row, std::int32_t col) {
    TTbnFormat format = GetFormat(GetCellVisibleFormat(row, col));
    format.Font.Style = static_cast<std::uint16_t>(format.Font.Style | TTbnFontStyles::Bold);
    return AddFormat(format);
  };
  // Totals of rows from..to in every summary column, and the label, in a row inserted at row.
  const auto totalRow = [&](std::int32_t row, std::int32_t from, std::int32_t to,
                            const std::u16string& label) {
    InsertAndCopyRange(TXlsCellRange::Create(row, 1, row, 1), row, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
    for (const std::int32_t c : summaryColumns) {
      const std::u16string text =
          u"=Subtotal(" + IntToString(functionNumber) + u", " + A1(from, c) + u":" + A1(to, c) + u")";
      SetCellValue(row, c, TCellValue(TFormula::Create(text)), GetCellVisibleFormat(to, c));
    }
    SetCellValue(row, groupColumn, TCellValue(label), boldOf(row - 1, groupColumn));
  };

  TSheet& sheet = ActiveSheetModel();
  // The total rows' refusals all come before the first goes in, or a refused one would leave those
  // before it. Each is seen where the rows stand now: a total row inserted above another moves it
  // and what it would cut alike.
  {
    std::vector<std::int32_t> totals;
    std::int32_t at = first;
    while (at <= last) {
      const TCellValue group = value(at);
      if (group.IsEmpty()) break;
      std::int32_t end = at;
      while (end + 1 <= last && value(end + 1) == group) ++end;
      totals.push_back(end + 1);
      at = end + 1;
    }
    if (!grandTotalCaption.empty() && !totals.empty()) totals.push_back(at);
    for (const std::int32_t total : totals)
      sheet.CheckInsertAndCopyRange(TXlsCellRange::Create(total - 1, 0, total - 1, TTbnConsts::Max_Columns()),
                                    total - 1, 0, 1, 0, TTbnInsertMode::ShiftRowDown);
  }
  std::int32_t row = first;
  bool seen = false;
  while (row <= last) {
    const TCellValue group = value(row);
    if (group.IsEmpty()) break;
    seen = true;
    std::int32_t end = row;
    while (end + 1 <= last && value(end + 1) == group) ++end;
    totalRow(end + 1, row, end,
             GetStringFromCell(Get_ActiveSheet(), end, groupColumn).ToString() + u" Total");
    ++last;
    for (std::int32_t d = row; d <= end; ++d) sheet.SetRowOutlineLevel(d - 1, 2);
    row = end + 2;
  }
  if (grandTotalCaption.empty() || !seen) return;
  totalRow(row, first, row - 1, grandTotalCaption);
  for (std::int32_t d = first; d < row; ++d)
    if (sheet.GetRowOutlineLevel(d - 1) == 0) sheet.SetRowOutlineLevel(d - 1, 1);
}

}  // namespace tabulon
