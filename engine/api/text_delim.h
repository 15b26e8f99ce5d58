#pragma once
// Delimited text in and out of the active sheet. Out: each cell as its number format shows it, one
// line per row ending in LF, fields quoted only when they hold the delimiter, a quote or a line
// break. In: LF, CR and CR LF end a row, the delimiter moves to the next column.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/excel_file.h"

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TEncoding;
class TTextReader;
class TTextWriter;
class TXlsCellRange;

// A field read from text, for its cell (1-based); false stops reading.
using TTextFieldSink = std::function<bool(std::int32_t row, std::int32_t col, const std::u16string& text,
                                          TColumnImportType kind)>;
// The fields of a text, each given to the sink.
using TTextFieldReader = std::function<void(const TTextFieldSink& sink)>;
// Raises when the field for the cell (1-based) may not be stored.
using TTextCellCheck = std::function<void(std::int32_t row, std::int32_t col)>;

class TextDelim {
 public:
  // Reads the text into the active sheet from (firstRow, firstCol). Columns past the end of
  // columnKinds, and all of them without it, convert as SetCellFromString does. Text after a
  // closing quote belongs to the same field. See StoreFields for check.
  static void Read(TTextReader& reader, TExcelFile& workbook, char16_t delimiter, char16_t quote,
                   std::int32_t firstRow, std::int32_t firstCol,
                   std::span<const TColumnImportType> columnKinds,
                   std::span<const std::u16string> dateFormats, const TTextCellCheck& check = {});
  // The fields of Read, Skip columns left out.
  static void ReadFields(TTextReader& reader, char16_t delimiter, char16_t quote, std::int32_t firstRow,
                         std::int32_t firstCol, std::span<const TColumnImportType> columnKinds,
                         const TTextFieldSink& sink);
  // Stores the fields read into the active sheet, or hands them to the virtual mode's events. With
  // a check, every field is read and its cell checked before any is stored: a refused one changes
  // nothing.
  static void StoreFields(TExcelFile& workbook, const TTextFieldReader& readFields,
                          std::span<const std::u16string> dateFormats, const TTextCellCheck& check);

  // Stores one field by its column's kind; false when reading must stop (virtual mode only).
  static bool StoreField(TExcelFile& workbook, std::int32_t row, std::int32_t col, const std::u16string& text,
                         TColumnImportType kind, std::span<const std::u16string> dateFormats);
  // Virtual mode: the start event, offered the active sheet alone; false when the handler
  // chose not to read it.
  static bool StartVirtualReading(TExcelFile& workbook);

  // Writes the range of the active sheet (a null range: rows 1 to the row count, columns 1 to the
  // used column count). Hidden rows and columns are left out unless exportHidden. Only stored cells
  // are read; the columns between them give empty fields.
  static void Write(TTextWriter& writer, TExcelFile& workbook, char16_t delimiter, const TXlsCellRange& range,
                    bool exportHidden);
  static void Write(TTextWriter& writer, TExcelFile& workbook, char16_t delimiter);

  // Whether the text must be quoted: it holds the delimiter, CR, LF or a double quote.
  static bool ContainsDelims(std::u16string_view text, char16_t delimiter);
  // The text between two quote characters, every quote inside doubled.
  static std::u16string QuotedStr(std::u16string_view text, char16_t quote);
};

// The active sheet of the workbook as delimited text; encoding null: UTF-8. The encoding's
// byte-order mark goes first; a character the encoding cannot hold fails the save instead of being
// written as something else.
void SaveTextFormat(TExcelFile& workbook, rtl::TStream& stream, char16_t delimiter, TEncoding* encoding);

}  // namespace tabulon
