/*
 * Turns delimited text into cells of the active sheet, and cells back into delimited text. Reading
 * is a chain: Read hands ReadFields to StoreFields, which supplies the sink, and StoreField then
 * sets a cell or raises a virtual mode event. The parser works one character ahead: its helpers
 * return the character that stopped them, and the main loop acts on that one. Writing walks the
 * stored cells of a row and counts separators, so that gaps still give the right number of fields.
 */
#include "engine/api/text_delim.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/text_writer.h"
#include "engine/core/value_conversions.h"
#include "engine/core/virtual_cell_events.h"
#include "engine/format/number_format.h"
#include "engine/package/xml_stream_reader.h"
#include "engine/package/xml_writer.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr char16_t kQuote = u'"';
constexpr std::int32_t kTextBufferBytes = 8192;

constexpr std::int32_t kFieldBlock = 512;

// The stored value as its number format shows it; empty values give empty text.
std::u16string DelimFieldText(TExcelFile& workbook, const TCellValue& value, std::int32_t XF) {
  if (value.IsEmpty()) return {};
  // A negative XF is no format index, so format 0 stands in for it.
  const TTbnFormat format = workbook.GetFormat(XF < 0 ? 0 : XF);
  return TTbnNumberFormat::FormatValue(value, format.Format, &workbook);
}

// Characters go through a fixed block so that long fields grow in steps, not one by one.
class TFieldCollector {
 public:
  // A full block is emptied only when the next character arrives, so the last characters wait in
  // it until Text is called.
  void Add(char16_t c) {
    if (used_ == kFieldBlock) Flush();
    block_[static_cast<std::size_t>(used_++)] = c;
  }
  // Moves the waiting characters over first. The reference is to the collector's own string, so it
  // must be used before the next Add or Clear.
  std::u16string& Text() {
    Flush();
    return text_;
  }
  void Clear() {
    text_.clear();
    used_ = 0;
  }

 private:
  void Flush() {
    text_.append(block_, static_cast<std::size_t>(used_));
    used_ = 0;
  }
  char16_t block_[kFieldBlock];
  std::int32_t used_ = 0;
  std::u16string text_;
};

// A negative c is the end of the text. The quote is not tested, so a quote inside an unquoted
// field is an ordinary character.
bool EndsField(std::int32_t c, char16_t delimiter) {
  return c < 0 || c == delimiter || c == u'\r' || c == u'\n';
}

// After the opening quote; answers the character after the closing quote (or the end).
std::int32_t ReadQString(TTextReader& reader, char16_t quote, TFieldCollector& field) {
  std::int32_t c = reader.Read();
  while (c >= 0) {
    // Two quotes in a row stand for one literal quote, and a single one closes the field. With a
    // double quote as quote, the input a""b" gives a"b. Delimiters and line breaks before the
    // closing quote are kept as text, and without a closing quote the field runs to the end of the
    // input.
    if (c == quote) {
      c = reader.Read();
      if (c != quote) return c;
    }
    field.Add(static_cast<char16_t>(c));
    c = reader.Read();
  }
  return c;
}

// From c to the next delimiter, line break or end; answers that character.
std::int32_t ReadNString(TTextReader& reader, std::int32_t c, char16_t delimiter, TFieldCollector& field) {
  // The character c is already read but not yet stored. If it ends the field at once, nothing is
  // added and c comes back unchanged, which is the usual case right after a closing quote.
  while (!EndsField(c, delimiter)) {
    field.Add(static_cast<char16_t>(c));
    c = reader.Read();
  }
  return c;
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
    // The extra quote goes in before the one from the text, so a"b becomes "a""b" and ReadQString
    // gets the same text back.
    if (c == quote) r.push_back(quote);
    r.push_back(c);
  }
  r.push_back(quote);
  return r;
}

bool TextDelim::StartVirtualReading(TExcelFile& workbook) {
  TVirtualCellStartReadingEventArgs e;
  const std::u16string sheetName = workbook.GetSheetName(workbook.Get_ActiveSheet());
  e.SheetNames.push_back(sheetName);
  e.NextSheet = sheetName;
  workbook.OnVirtualCellStartReading(workbook, e);
  // A handler that clears NextSheet or names another sheet turns the reading down, as the active
  // sheet is the only one offered.
  return e.NextSheet == sheetName;
}

bool TextDelim::StoreField(TExcelFile& workbook, std::int32_t row, std::int32_t col,
                           const std::u16string& text, TColumnImportType kind,
                           std::span<const std::u16string> dateFormats) {
  // A skipped field counts as handled, so that reading goes on.
  if (kind == TColumnImportType::Skip) return true;
  if (!workbook.VirtualMode) {
    // Text columns bypass conversion: "007" stays a string, while the other kinds let
    // SetCellFromString interpret it.
    if (kind == TColumnImportType::Text) {
      workbook.SetCellValue(row, col, TCellValue(text), -1);
    } else {
      workbook.SetCellFromString(row, col, TRichString(text), -1, dateFormats);
    }
    return true;
  }
  // Virtual mode sets no cell. The value starts as the plain text, and for kinds other than Text
  // it goes through the conversion with the workbook's 1904 date setting before the event gets it.
  TCellValue value(text);
  if (kind != TColumnImportType::Text) {
    std::int32_t XF = -1;
    const TCellValue converted = workbook.ConvertString(TRichString(text), XF, dateFormats);
    TExcelTypes::ConvertToAllowedObject(converted, workbook.Get_OptionsDates1904(), value);
  }
  const std::int32_t sheet = workbook.Get_ActiveSheet();
  TVirtualCellReadEventArgs e(TVirtualCellValue::Create(sheet, row, col, value, -1),
                              workbook.GetSheetName(sheet), {});
  workbook.OnVirtualCellRead(workbook, e);
  // The handler stops the reading by emptying NextSheet, and the false travels back through the
  // sink to the field reader.
  return !e.NextSheet.empty();
}

void TextDelim::StoreFields(TExcelFile& workbook, const TTextFieldReader& readFields,
                            std::span<const std::u16string> dateFormats, const TTextCellCheck& check) {
  if (workbook.VirtualMode && !StartVirtualReading(workbook)) return;
  const TTextFieldSink store = [&workbook, dateFormats](std::int32_t row, std::int32_t col,
                                                        const std::u16string& text, TColumnImportType kind) {
    return StoreField(workbook, row, col, text, kind, dateFormats);
  };
  // Fields can go straight to their destination when there is no check. Virtual mode takes this
  // path too, since it leaves the sheet's cells alone and its handler must be able to stop the
  // reader midway.
  if (!check || workbook.VirtualMode) {
    readFields(store);
    return;
  }
  struct TField {
    std::int32_t Row;
    std::int32_t Col;
    // Where the field's text ends in texts.
    std::size_t End;
    TColumnImportType Kind;
  };
  // All field texts share one string, cut apart again by their end positions. The fields "ab" and
  // "c" give "abc" with ends 2 and 3, so the second pass takes characters 0 to 2, then 2 to 3.
  std::u16string texts;
  std::vector<TField> fields;
  readFields([&](std::int32_t row, std::int32_t col, const std::u16string& text, TColumnImportType kind) {
    // An exception from the check leaves here while the fields are still only collected, before
    // the storing loop has begun.
    check(row, col);
    texts += text;
    fields.push_back({row, col, texts.size(), kind});
    return true;
  });
  std::size_t start = 0;
  for (const TField& field : fields) {
    // The result can be ignored: outside virtual mode StoreField returns true in every case.
    store(field.Row, field.Col, texts.substr(start, field.End - start), field.Kind);
    start = field.End;
  }
}

void TextDelim::Read(TTextReader& reader, TExcelFile& workbook, char16_t delimiter, char16_t quote,
                     std::int32_t firstRow, std::int32_t firstCol,
                     std::span<const TColumnImportType> columnKinds,
                     std::span<const std::u16string> dateFormats, const TTextCellCheck& check) {
  StoreFields(
      workbook,
      [&](const TTextFieldSink& sink) {
        ReadFields(reader, delimiter, quote, firstRow, firstCol, columnKinds, sink);
      },
      dateFormats, check);
}

void TextDelim::ReadFields(TTextReader& reader, char16_t delimiter, char16_t quote, std::int32_t firstRow,
                           std::int32_t firstCol, std::span<const TColumnImportType> columnKinds,
                           const TTextFieldSink& sink) {
  std::int32_t row = firstRow;
  std::int32_t col = firstCol;
  TFieldCollector field;
  std::int32_t c = reader.Read();
  while (c >= 0) {
    // A delimiter only moves the column, so an empty unquoted field never reaches the sink and its
    // cell is left as it was. A quoted empty field does reach it, with empty text.
    if (c == delimiter) {
      ++col;
      c = reader.Read();
      continue;
    }
    if (c == u'\n' || c == u'\r') {
      const bool cr = c == u'\r';
      ++row;
      col = firstCol;
      c = reader.Read();
      // The LF of a CR LF pair is swallowed so that it does not count as a second row. An LF
      // followed by a CR does count as two.
      if (cr && c == u'\n') c = reader.Read();
      continue;
    }
    field.Clear();
    if (c == quote) {
      c = ReadQString(reader, quote, field);
      // What follows the closing quote up to the delimiter is more of the same field.
      c = ReadNString(reader, c, delimiter, field);
    } else {
      c = ReadNString(reader, c, delimiter, field);
    }
    // Kinds go by position in the text, not by sheet column: with firstCol 3, a field for column 5
    // uses entry 2.
    const std::size_t kindIndex = static_cast<std::size_t>(col - firstCol);
    const TColumnImportType kind =
        kindIndex < columnKinds.size() ? columnKinds[kindIndex] : TColumnImportType::General;
    // A skipped field still uses up its column, because the delimiter after it advances col as
    // usual.
    if (kind != TColumnImportType::Skip && !sink(row, col, field.Text(), kind)) return;
  }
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
  // An empty column span writes nothing at all, not even line ends, and the vector size below
  // stays positive.
  if (right < left) return;

  // Hidden columns are the same for every row: each column's field number, -1 when left out.
  std::vector<std::int32_t> fieldOfColumn(static_cast<std::size_t>(right - left + 1), -1);
  std::int32_t fieldCount = 0;
  for (std::int32_t col = left; col <= right; ++col) {
    // Field numbers run without gaps over the exported columns: if the second of four is hidden,
    // they are 0, -1, 1, 2.
    if (exportHidden || workbook.GetColWidth(sheet, col, true) != 0)
      fieldOfColumn[static_cast<std::size_t>(col - left)] = fieldCount++;
  }

  const std::u16string_view separator(&delimiter, 1);
  std::u16string line;
  for (std::int32_t row = top; row <= bottom; ++row) {
    if (!exportHidden && workbook.GetRowHidden(sheet, row)) continue;
    line.clear();
    std::int32_t field = 0;
    const std::int32_t cellCount = workbook.ColCountInRow(sheet, row);
    for (std::int32_t index = workbook.ColToIndex(sheet, row, left); index >= 1 && index <= cellCount;
         ++index) {
      const std::int32_t col = workbook.ColFromIndex(sheet, row, index);
      if (col < left) continue;
      if (col > right) break;
      const std::int32_t target = fieldOfColumn[static_cast<std::size_t>(col - left)];
      if (target < 0) continue;
      std::int32_t XF = -1;
      const TCellValue value = workbook.GetCellValueIndexed(sheet, row, index, XF);
      // The counter field is the number of separators already on the line. A first stored cell
      // with field number 2 thus gets two separators before it, which stand for two empty fields.
      for (; field < target; ++field) line += separator;
      const std::u16string text = DelimFieldText(workbook, value, XF);
      if (ContainsDelims(text, delimiter)) {
        line += QuotedStr(text, kQuote);
      } else {
        line += text;
      }
    }
    // Every written row gets the same number of fields: with three of them and only the first
    // filled by "a", a comma delimiter gives "a,,".
    for (; field < fieldCount - 1; ++field) line += separator;
    line.push_back(u'\n');
    writer.Write(std::u16string_view(line));
  }
}

void SaveTextFormat(TExcelFile& workbook, rtl::TStream& stream, char16_t delimiter, TEncoding* encoding) {
  // Declared outside the branch and before the writer, so that the default encoding outlives the
  // writer using it.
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
