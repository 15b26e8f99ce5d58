#pragma once
// Delimited text out of the active sheet: each cell as its number format shows it, one line per
// row ending in LF, fields quoted only when they hold the delimiter, a quote or a line break.
#include <string>
#include <string_view>

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TEncoding;
class TExcelFile;
class TTextWriter;
class TXlsCellRange;

class TextDelim {
 public:
  // Writes the range of the active sheet (a null range: rows 1 to the row count, columns 1 to the
  // used column count). Hidden rows and columns are left out unless exportHidden.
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
