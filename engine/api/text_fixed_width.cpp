/*
 * Converts between lines of fixed-width fields and cells of the active sheet. Read cuts each line
 * by the given widths and leaves storing, checks and virtual mode to TextDelim::StoreFields. Write
 * first picks the exported columns, then finds a width, a text and an alignment for each cell and
 * lets TextAlign pad or cut the text. What a cut leaves over is carried along the row into the
 * empty cells that follow.
 */
#include "engine/api/text_fixed_width.h"

#include <cmath>
#include <optional>
#include <vector>

#include "engine/api/text_delim.h"
#include "engine/core/cell_range.h"
#include "engine/core/text_writer.h"
#include "engine/package/xml_stream_reader.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

// A formula counts by its cached result.
TCellValueKind ShownKind(const TCellValue& value) {
  if (!value.IsFormula()) return value.Kind;
  return TCellValue::FromFormulaValue(value.FormulaResult).Kind;
}

}  // namespace

// The alignment a sheet gives values whose format sets none; text and empty values fall to the
// left.
TFixedAlign TextFixedWidth::GetGeneralAlign(TCellValueKind kind) {
  switch (kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
      return TFixedAlign::Right;
    case TCellValueKind::Boolean:
    case TCellValueKind::Error:
      return TFixedAlign::Center;
    default:
      return TFixedAlign::Left;
  }
}

TFixedAlign TextFixedWidth::GetDataAlign(TCellValueKind kind, std::int32_t hAlign) {
  switch (static_cast<THTbnAlignment>(hAlign)) {
    // Only General looks at the kind of value. Alignments without a counterpart here, such as
    // justified ones, end up left.
    case THTbnAlignment::General:
      return GetGeneralAlign(kind);
    case THTbnAlignment::Center:
    case THTbnAlignment::CenterContinuous:
      return TFixedAlign::Center;
    case THTbnAlignment::Right:
      return TFixedAlign::Right;
    default:
      return TFixedAlign::Left;
  }
}

std::u16string TextFixedWidth::TextAlign(const std::u16string& text, TFixedAlign align, std::int32_t width,
                                         bool isNumber, std::u16string* overflow) {
  const auto length = static_cast<std::int32_t>(text.size());
  // The result has exactly width characters, so width must not be negative; Write handles negative
  // widths itself. When centring leaves an odd space, the extra blank goes after the text: "ab" in
  // 5 gets one before and two after.
  if (length <= width) {
    const std::int32_t spare = width - length;
    std::int32_t before = 0;
    if (align == TFixedAlign::Center) before = spare / 2;
    if (align == TFixedAlign::Right) before = spare;
    return std::u16string(static_cast<std::size_t>(before), u' ') + text +
           std::u16string(static_cast<std::size_t>(spare - before), u' ');
  }
  // Right-aligned text keeps its end: "abcdef" in 4 gives "cdef". A number cut that way would read
  // as another number, so it becomes "####" instead. Neither case fills overflow.
  if (align == TFixedAlign::Right) {
    if (isNumber) return std::u16string(static_cast<std::size_t>(width), u'#');
    return text.substr(static_cast<std::size_t>(length - width));
  }
  // Left and centred text keeps its start: "abcdef" in 4 gives "abcd", and "ef" goes to overflow.
  if (overflow != nullptr) *overflow = text.substr(static_cast<std::size_t>(width));
  return text.substr(0, static_cast<std::size_t>(width));
}

void TextFixedWidth::Read(TTextReader& reader, TExcelFile& workbook,
                          std::span<const std::int32_t> columnWidths, std::int32_t firstRow,
                          std::int32_t firstCol, std::span<const TColumnImportType> columnKinds,
                          std::span<const std::u16string> dateFormats, const TTextCellCheck& check) {
  const auto readFields = [&](const TTextFieldSink& sink) {
    std::int32_t row = firstRow;
    std::u16string line;
    while (reader.ReadLine(line)) {
      std::int32_t col = firstCol;
      std::size_t pos = 0;
      // A short line ends early, and its remaining columns get no field at all. With widths 3, 2
      // and 4 the line "abcde" gives "abc" and "de" only.
      for (std::size_t i = 0; i < columnWidths.size() && pos < line.size(); ++i) {
        // A negative width counts as 0: the field is empty and the position stays, but the field
        // still takes a column unless its kind is Skip.
        const std::size_t width = columnWidths[i] > 0 ? static_cast<std::size_t>(columnWidths[i]) : 0;
        const std::u16string field = line.substr(pos, width);
        pos += width;
        const TColumnImportType kind = i < columnKinds.size() ? columnKinds[i] : TColumnImportType::General;
        if (kind == TColumnImportType::Skip) continue;
        if (!sink(row, col, field, kind)) return;
        ++col;
      }
      // Empty lines give no fields but still move down a row.
      ++row;
    }
  };
  TextDelim::StoreFields(workbook, readFields, dateFormats, check);
}

void TextFixedWidth::Write(TTextWriter& writer, TExcelFile& workbook, const TXlsCellRange& range,
                           std::int32_t charsPerColumn, std::span<const std::int32_t> columnWidths,
                           bool exportHidden, bool useFormats) {
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  std::int32_t top = 1, left = 1, bottom = workbook.Get_RowCount(), right = workbook.Get_ColCount();
  if (!range.IsNull()) {
    top = range.Top;
    left = range.Left;
    bottom = range.Bottom;
    right = range.Right;
  }
  std::vector<std::int32_t> columns;
  for (std::int32_t col = left; col <= right; ++col)
    if (exportHidden || workbook.GetColWidth(sheet, col, true) != 0) columns.push_back(col);
  // The range's first column sets the scale even when it is hidden and so missing from columns.
  const std::int32_t firstWidth = workbook.GetColWidth(sheet, left, false);

  // The width of the k-th exported column in characters: -1 for no padding, nullopt past the
  // given widths.
  const auto widthOf = [&](std::size_t k) -> std::optional<std::int32_t> {
    // Given widths are matched to exported columns by position, so a hidden column uses none of
    // them up.
    if (!columnWidths.empty()) {
      if (k >= columnWidths.size()) return std::nullopt;
      return columnWidths[k];
    }
    if (charsPerColumn < 1) return -1;
    // Avoids a division by zero. Otherwise widths scale: with 10 characters for a first column of
    // 2000, a column of 3000 gets 15.
    if (firstWidth <= 0) return 0;
    return static_cast<std::int32_t>(std::lround(
        static_cast<double>(workbook.GetColWidth(sheet, columns[k], false)) * charsPerColumn / firstWidth));
  };

  std::u16string line;
  for (std::int32_t row = top; row <= bottom; ++row) {
    if (!exportHidden && workbook.GetRowHidden(sheet, row)) continue;
    line.clear();
    // Starts empty for each row, so text never runs on into the next one.
    std::u16string overflow;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::int32_t col = columns[k];
      std::optional<std::int32_t> width = widthOf(k);
      if (!width) break;
      // A merged block starting here is written once over its columns.
      const TXlsCellRange merged = workbook.CellMergedBounds(row, col);
      bool rowEnds = false;
      if (merged.Top == row && merged.Left == col) {
        // Adds up the widths of the block's exported columns and moves k past them, so that the
        // outer loop goes on after the block. Widths 5, 6 and 7 give one field of 18. A first
        // width of -1 stays -1, which means no padding.
        while (k + 1 < columns.size() && columns[k + 1] <= merged.Right) {
          const std::optional<std::int32_t> next = widthOf(k + 1);
          if (!next) {
            // The given widths ran out inside the block: its text is still written in the width
            // gathered so far, then the row ends.
            rowEnds = true;
            break;
          }
          ++k;
          if (*width >= 0) *width += *next;
        }
      }
      std::int32_t XF = -1;
      const TCellValue value = workbook.GetCellValue(sheet, row, col, XF);
      std::u16string text = workbook.GetStringFromCell(sheet, row, col).Value();
      TFixedAlign align = TFixedAlign::Left;
      const TCellValueKind kind = ShownKind(value);
      // Run-on text keeps the left alignment set above, whatever the empty cell's own format says.
      if (text.empty() && !overflow.empty()) {
        // Overflowing text runs on through empty cells, as a sheet shows it.
        text = overflow;
      } else if (useFormats) {
        const std::int32_t shownXF = workbook.GetCellVisibleFormat(sheet, row, col);
        align = GetDataAlign(kind, static_cast<std::int32_t>(workbook.GetFormat(shownXF).HAlignment));
      }
      // The text already holds its own copy, so this loses nothing that is still needed. TextAlign
      // may fill overflow again: "abcdefghij" over three columns of 4 gives "abcd", "efgh" and
      // "ij" with two blanks. A cell with its own text ends the run.
      overflow.clear();
      if (*width < 0) {
        line += text;
      } else {
        const bool isNumber = kind == TCellValueKind::Number || kind == TCellValueKind::DateTime;
        // Without useFormats all text is left-aligned, numbers are cut like other text, and the
        // cut part is dropped.
        line += TextAlign(text, align, *width, useFormats && isNumber, useFormats ? &overflow : nullptr);
      }
      if (rowEnds) break;
    }
    line.push_back(u'\n');
    writer.Write(std::u16string_view(line));
  }
}

}  // namespace tabulon
