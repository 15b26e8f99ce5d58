#include "engine/api/text_delim.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/text_writer.h"
#include "engine/format/number_format.h"
#include "engine/package/xml_writer.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr char16_t kQuote = u'"';
constexpr std::int32_t kTextBufferBytes = 8192;

// The cell as its number format shows it; no cell and empty cells give empty text.
std::u16string CellText(TExcelFile& workbook, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t XF = -1;
  const TCellValue value = workbook.GetCellValue(sheet, row, col, XF);
  if (value.IsEmpty()) return {};
  const TTbnFormat format = workbook.GetFormat(XF < 0 ? 0 : XF);
  return TTbnNumberFormat::FormatValue(value, format.Format, &workbook);
}

}  // namespace

bool TextDelim::ContainsDelims(std::u16string_view text, char16_t delimiter) {
  for (char16_t c : text) {
    if (c == delimiter || c == u'\r' || c == u'\n' || c == kQuote) return true;
  }
  return false;
}

std::u16string TextDelim::QuotedStr(std::u16string_view text, char16_t quote) {
  std::u16string r;
  r.reserve(text.size() + 2);
  r.push_back(quote);
  for (char16_t c : text) {
    if (c == quote) r.push_back(quote);
    r.push_back(c);
  }
  r.push_back(quote);
  return r;
}

void TextDelim::Write(TTextWriter& writer, TExcelFile& workbook, char16_t delimiter) {
  Write(writer, workbook, delimiter, TXlsCellRange::Null(), false);
}

void TextDelim::Write(TTextWriter& writer, TExcelFile& workbook, char16_t delimiter,
                      const TXlsCellRange& range, bool exportHidden) {
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  std::int32_t top = 1, left = 1, bottom = 0, right = 0;
  if (range.IsNull()) {
    bottom = workbook.Get_RowCount();
    right = workbook.Get_ColCount();
  } else {
    top = range.Top;
    left = range.Left;
    bottom = range.Bottom;
    right = range.Right;
  }
  if (right < left) return;

  // Hidden columns are the same for every row.
  std::vector<std::int32_t> columns;
  columns.reserve(static_cast<std::size_t>(right - left + 1));
  for (std::int32_t col = left; col <= right; ++col) {
    if (exportHidden || workbook.GetColWidth(sheet, col, true) != 0) columns.push_back(col);
  }

  const std::u16string_view separator(&delimiter, 1);
  std::u16string line;
  for (std::int32_t row = top; row <= bottom; ++row) {
    if (!exportHidden && workbook.GetRowHidden(sheet, row)) continue;
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += separator;
      const std::u16string text = CellText(workbook, sheet, row, columns[i]);
      if (ContainsDelims(text, delimiter)) {
        line += QuotedStr(text, kQuote);
      } else {
        line += text;
      }
    }
    line.push_back(u'\n');
    writer.Write(std::u16string_view(line));
  }
}

void SaveTextFormat(TExcelFile& workbook, rtl::TStream& stream, char16_t delimiter, TEncoding* encoding) {
  std::unique_ptr<TEncoding> utf8;
  if (encoding == nullptr) {
    utf8 = std::make_unique<TEncoding>(rtl::kCpUtf8);
    encoding = utf8.get();
  }
  TXmlStreamWriter writer(stream, *encoding, kTextBufferBytes, true);
  TextDelim::Write(writer, workbook, delimiter);
  writer.Flush();
}

}  // namespace tabulon
