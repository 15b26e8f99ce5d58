#pragma once
// Fixed-width text in and out of the active sheet: fields cut at given widths on reading; cells
// padded or cut to their column's width on writing, aligned as their formats show them.
#include <cstdint>
#include <span>
#include <string>

#include "engine/api/text_delim.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"

namespace tabulon {

class TTextReader;
class TTextWriter;
class TXlsCellRange;

enum class TFixedAlign : std::int32_t { Left = 0, Center = 1, Right = 2 };

class TextFixedWidth {
 public:
  // Each line is cut into fields of the widths in turn (text past the last width is left out).
  // A skipped field takes no column: the next stored field moves into it.
  // See TextDelim::StoreFields for check.
  static void Read(TTextReader& reader, TExcelFile& workbook, std::span<const std::int32_t> columnWidths,
                   std::int32_t firstRow, std::int32_t firstCol,
                   std::span<const TColumnImportType> columnKinds,
                   std::span<const std::u16string> dateFormats, const TTextCellCheck& check = {});
  // Widths from columnWidths (the row ends when they run out), else charsPerColumn characters for
  // the range's first column and the others in proportion to their widths, else (below 1) each
  // text's own length. Merged blocks are written cell by cell.
  static void Write(TTextWriter& writer, TExcelFile& workbook, const TXlsCellRange& range,
                    std::int32_t charsPerColumn, std::span<const std::int32_t> columnWidths,
                    bool exportHidden, bool useFormats);

  static TFixedAlign GetGeneralAlign(TCellValueKind kind);
  // hAlign as THTbnAlignment's value.
  static TFixedAlign GetDataAlign(TCellValueKind kind, std::int32_t hAlign);
  // The text fitted to width: padded by alignment, or cut (a right-aligned number becomes "#"s).
  // overflow gets what a left-aligned cut leaves for the next empty columns.
  static std::u16string TextAlign(const std::u16string& text, TFixedAlign align, std::int32_t width,
                                  bool isNumber, std::u16string* overflow);
};

}  // namespace tabulon
