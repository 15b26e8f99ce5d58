#pragma once
// Delimited text out of the active sheet: each cell as its number format shows it, one line per
// row ending in LF, fields quoted only when they hold the delimiter, a quote or a line break.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rtl {
class TStream;
}

namespace tabulon {

class TEncoding;
class TExcelFile;
class TXlsCellRange;

// Where written text goes.
class TTextWriter {
 public:
  virtual ~TTextWriter() = default;
  virtual void Write(std::u16string_view text) = 0;
};

// Text encoded into a stream through a buffer of characters; the encoding's byte-order mark goes
// first. Flush must be called at the end: a write that fails there raises to the caller instead of
// being lost in a destructor.
class TStreamTextWriter final : public TTextWriter {
 public:
  TStreamTextWriter(rtl::TStream& stream, const TEncoding& encoding, std::size_t bufferChars = 8192);
  void Write(std::u16string_view text) override;
  void Flush();

 private:
  void WriteOut(std::u16string_view chars);

  rtl::TStream& stream_;
  const TEncoding& encoding_;
  std::size_t capacity_;
  std::u16string buffer_;
  bool preambleDone_ = false;
};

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

// The text branch of the workbook save: the active sheet as delimited text in the encoding (UTF-8
// when null).
void SaveTextFormat(TExcelFile& workbook, rtl::TStream& stream, char16_t delimiter, TEncoding* encoding);

}  // namespace tabulon
