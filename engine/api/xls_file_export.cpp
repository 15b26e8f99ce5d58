// Text import and export of the workbook object: delimited text into and out of the active sheet.
#include <memory>

#include "engine/api/text_delim.h"
#include "engine/api/text_fixed_width.h"
#include "engine/api/xls_file.h"
#include "engine/core/tbn_encoding.h"
#include "engine/package/xml_stream_reader.h"
#include "platform/rtl/encoding.h"

namespace tabulon {

// Moves delimited and fixed-width text between readers or writers and the workbook, leaving the
// parsing and formatting to TextDelim and TextFixedWidth. The imports pass a callback that runs
// CheckImportedCell on a row and column, while OpenText reads without one into a workbook it has
// just started. The stream import wraps its stream in a reader and continues through the delimited
// reader overload, so both keep the same checks.
void TXlsFile::Export(TTextWriter& writer, const TXlsCellRange& range, char16_t delimiter,
                      bool exportHiddenRowsOrColumns) {
  CheckOpen();
  TextDelim::Write(writer, *this, delimiter, range, exportHiddenRowsOrColumns);
}

namespace {

constexpr char16_t kImportQuote = u'"';

// The encoding given, else UTF-8.
const TEncoding& TextEncoding(const TEncoding* encoding, std::unique_ptr<TEncoding>& utf8) {
  if (encoding != nullptr) return *encoding;
  // The function returns a reference, so the fallback encoding is owned by the caller's pointer,
  // which must outlive every use of the result. An encoding passed in is returned as it is and is
  // not owned here.
  utf8 = std::make_unique<TEncoding>(rtl::kCpUtf8);
  return *utf8;
}

}  // namespace

void TXlsFile::Import(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
                      std::span<const TColumnImportType> columnFormats,
                      std::span<const std::u16string> dateFormats) {
  CheckOpen();
  TextDelim::Read(reader, *this, delimiter, kImportQuote, firstRow, firstCol, columnFormats, dateFormats,
                  [this](std::int32_t row, std::int32_t col) { CheckImportedCell(row, col); });
}

void TXlsFile::Import(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol,
                      std::span<const std::int32_t> columnWidths,
                      std::span<const TColumnImportType> columnFormats,
                      std::span<const std::u16string> dateFormats) {
  CheckOpen();
  TextFixedWidth::Read(reader, *this, columnWidths, firstRow, firstCol, columnFormats, dateFormats,
                       [this](std::int32_t row, std::int32_t col) { CheckImportedCell(row, col); });
}

void TXlsFile::Export(TTextWriter& writer, const TXlsCellRange& range, std::int32_t charactersForFirstColumn,
                      std::span<const std::int32_t> columnWidths, bool exportHiddenRowsOrColumns,
                      bool useFormats) {
  CheckOpen();
  TextFixedWidth::Write(writer, *this, range, charactersForFirstColumn, columnWidths,
                        exportHiddenRowsOrColumns, useFormats);
}

void TXlsFile::Import(rtl::TStream& stream, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
                      std::span<const TColumnImportType> columnFormats,
                      std::span<const std::u16string> dateFormats, const TEncoding* encoding,
                      bool detectBom) {
  // Declared before the reader so that it is destroyed after it; locals go in reverse order, and
  // the reader was given a reference to this encoding.
  std::unique_ptr<TEncoding> utf8;
  TTabulonStreamReader reader(stream, TextEncoding(encoding, utf8), detectBom);
  Import(reader, firstRow, firstCol, delimiter, columnFormats, dateFormats);
}

void TXlsFile::OpenText(rtl::TStream& stream, char16_t delimiter, std::int32_t firstRow,
                        std::int32_t firstCol, std::span<const TColumnImportType> columnFormats,
                        std::span<const std::u16string> dateFormats, const TEncoding* encoding,
                        bool detectBom) {
  // Replaces the current workbook first, so no CheckOpen is needed and the text does not mix with
  // earlier cells.
  NewFile(1);
  std::unique_ptr<TEncoding> utf8;
  TTabulonStreamReader reader(stream, TextEncoding(encoding, utf8), detectBom);
  TextDelim::Read(reader, *this, delimiter, kImportQuote, firstRow, firstCol, columnFormats, dateFormats);
  // Reached only when the read ends without throwing; text input is recorded as Xls.
  fileFormatWhenOpened_ = TFileFormats::Xls;
}

}  // namespace tabulon
