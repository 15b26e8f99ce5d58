/*
 * Turns cell and range references into row, column and sheet numbers and back into text, in both
 * the A1 and the R1C1 style. An address parser first cuts off the sheet at "!", then hands the
 * rest to the parser of the chosen style; R1C1 text also needs a reader installed beforehand
 * through AssignReader. TryParseAddress builds on this for ranges, whole rows or columns, sheet
 * ranges and other workbooks. Rows and columns count from 1, and the low-level readers report
 * failure as -1. QuoteSheet and TryUnquote are the two directions of sheet name quoting.
 */
#include "engine/core/cell_address.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/hash_coder.h"
#include "engine/core/messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"

namespace tabulon {
namespace {

constexpr TbnErr kErrInvalidRowIndex{3};
constexpr TbnErr kErrInvalidColIndex{4};
constexpr TbnErr kErrInvalidCell{26};

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit09(char16_t c) { return c >= u'0' && c <= u'9'; }
// These characters may stand anywhere in an unquoted sheet name, including first place. Digits,
// "?" and "." are allowed only later in the name, which QuoteSheet tests separately.
bool IsBareNameChar(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u'\\'; }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Changes only a to z, so the text keeps its length and positions found in the copy also hold in
// the original.
std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperAscii(c);
  return upper;
}

// The result has at least one piece, so callers may read the first without a test. Empty text
// gives one empty piece, and "A:" gives "A" and an empty one. The pieces point into the given
// text, which must outlive them.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::u16string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::unique_ptr<IR1C1ReferenceReader>& ReaderSlot() {
  // A local static is built on first use, so a reader can be installed even while other globals
  // are still being initialised.
  static std::unique_ptr<IR1C1ReferenceReader> slot;
  return slot;
}

// The value of one R1C1 part seen from a 1-based base; false when an absolute number is off the grid.
bool ResolveR1C1Part(const TR1C1RefPart& part, std::int32_t base, std::int32_t limit, std::int32_t& value) {
  if (part.Absolute) {
    // The reader leaves absolute numbers unchecked; "R0C0" is no cell.
    if (part.Value < 1 || part.Value > limit) return false;
    value = part.Value;
    return true;
  }
  value = TCellAddress::WrapR1C1(part.Value, base, limit);
  return true;
}

// Optional "$", then letters to the end of the piece.
bool GetFullCol(std::u16string_view piece, std::int32_t& col) {
  const std::int32_t end = TCellAddress::ReadSimpleCol(piece, 0, true, col);
  // Letters must fill the whole piece: "$B" is accepted, while "B2" stops after the first
  // character and is refused.
  return end >= 0 && static_cast<std::size_t>(end) == piece.size();
}

// Optional "$", then digits to the end of the piece.
bool GetFullRow(std::u16string_view piece, std::int32_t& row) {
  const std::int32_t start = !piece.empty() && piece[0] == u'$' ? 1 : 0;
  return TCellAddress::ReadSimpleRow(piece, start, row) >= 0;
}

// Recognises "A:C" and "2:5". Both pieces must be of the same kind, so "A:3" fails both tests and
// gives false. The outputs are written only on success.
bool TryA1FullReferences(std::u16string_view first, std::u16string_view second, std::int32_t& row1,
                         std::int32_t& col1, std::int32_t& row2, std::int32_t& col2) {
  const std::u16string a = UpperAscii(first);
  const std::u16string b = UpperAscii(second);
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (GetFullCol(a, x) && GetFullCol(b, y)) {
    // The bounds are put in order, so "C:A" gives columns 1 to 3.
    col1 = std::min(x, y);
    col2 = std::max(x, y);
    row1 = 1;
    row2 = TTbnConsts::MaxRowCount();
    return true;
  }
  if (GetFullRow(a, x) && GetFullRow(b, y)) {
    row1 = std::min(x, y);
    row2 = std::max(x, y);
    col1 = 1;
    col2 = TTbnConsts::MaxColCount();
    return true;
  }
  return false;
}

// The file part is whatever stands before the last "]" after position 0, from its first "[" on.
bool SplitFile(std::u16string_view text, std::u16string& fileName, std::u16string& sheetPart) {
  const std::u16string unquoted = TCellAddress::UnQuote(text);
  // The last "]" is taken, so brackets earlier in a path stay in the file part. A "]" in first
  // place leaves no room for a name and counts as having no file.
  const std::size_t close = unquoted.rfind(u']');
  if (close == std::u16string::npos || close == 0) {
    fileName.clear();
    sheetPart = unquoted;
    return false;
  }
  std::u16string_view file = std::u16string_view(unquoted).substr(0, close);
  const std::size_t open = file.find(u'[');
  // Drops the folder before the bracket: "C:\[Book.xlsx]Data" gives the file "Book.xlsx" and the
  // sheet part "Data".
  if (open != std::u16string_view::npos) file.remove_prefix(open + 1);
  fileName.assign(file);
  sheetPart = unquoted.substr(close + 1);
  return true;
}

// The caller must set targetWorkbook to the current workbook first, since it is replaced only when
// the text names a file.
bool TryParseUnquotedSheet(TExcelFile* workbook, std::u16string_view text, TExcelFile*& targetWorkbook,
                           std::int32_t& sheet1, std::int32_t& sheet2) {
  std::u16string fileName;
  std::u16string sheetPart;
  const bool hasFile = SplitFile(text, fileName, sheetPart);
  const std::vector<std::u16string_view> names = Split(sheetPart, u':');
  // One name is a single sheet and two, as in "Jan:Mar", are the ends of a sheet range; more
  // cannot be a reference.
  if (names.size() > 2) return false;
  if (hasFile) {
    targetWorkbook = workbook->GetSupportingFile(fileName);
    if (targetWorkbook == nullptr) return false;
  }
  sheet1 = targetWorkbook->GetSheetIndex(std::u16string(names[0]), false);
  if (sheet1 < 1) return false;
  // A single sheet is a range that starts and ends at the same index. Two sheets keep the order in
  // which they were written.
  sheet2 = sheet1;
  if (names.size() == 2) {
    sheet2 = targetWorkbook->GetSheetIndex(std::u16string(names[1]), false);
    if (sheet2 < 1) return false;
  }
  return true;
}

}  // namespace

// Ownership of the new reader moves in and that of the former one moves out, so a caller can keep
// the former reader and install it again later.
std::unique_ptr<IR1C1ReferenceReader> IR1C1ReferenceReader::AssignReader(
    std::unique_ptr<IR1C1ReferenceReader> reader) {
  return std::exchange(ReaderSlot(), std::move(reader));
}

void IR1C1ReferenceReader::ReleaseReader() { ReaderSlot().reset(); }

// The pointer is borrowed and becomes invalid when the reader is replaced or released. It is null
// while none is installed.
IR1C1ReferenceReader* IR1C1ReferenceReader::Reader() { return ReaderSlot().get(); }

// Row and column are stored as given, without the range checks of Set_Row and Set_Col.
TCellAddress TCellAddress::Create(std::u16string sheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                                  bool colAbsolute) {
  TCellAddress a;
  a.Row = row;
  a.Col = col;
  a.RowAbsolute = rowAbsolute;
  a.ColAbsolute = colAbsolute;
  a.Sheet = std::move(sheet);
  a.set_ = true;
  return a;
}

TCellAddress TCellAddress::Create(std::u16string_view cellRef) {
  TCellAddress a;
  a.Set_CellRef(cellRef);
  return a;
}

bool TCellAddress::Equals(const TCellAddress& other) const {
  // The sheet is compared exactly, so names that differ only in case make different addresses.
  return Row == other.Row && Col == other.Col && RowAbsolute == other.RowAbsolute &&
         ColAbsolute == other.ColAbsolute && Sheet == other.Sheet;
}

std::int32_t TCellAddress::GetHashCode() const {
  // Hashes the same fields that Equals compares, so equal addresses get equal hashes. A field
  // added to one must be added to the other.
  return HashCoder::GetHashObj({Row, Col, RowAbsolute, ColAbsolute, std::u16string_view(Sheet)});
}

void TCellAddress::Set_Row(std::int32_t value) {
  // Zero is accepted here although parsed A1 rows start at 1; the upper limit itself is also
  // valid.
  if (value < 0 || value > TTbnConsts::MaxRowCount())
    TTbnMessages::ThrowException(kErrInvalidRowIndex, {value});
  Row = value;
}

void TCellAddress::Set_Col(std::int32_t value) {
  if (value < 0 || value > TTbnConsts::MaxColCount())
    TTbnMessages::ThrowException(kErrInvalidColIndex, {value});
  Col = value;
}

std::u16string TCellAddress::EncodeColumn(std::int32_t col) {
  if (col <= 26) return std::u16string(1, static_cast<char16_t>(u'A' + col - 1));
  // Column letters have no zero digit, hence the subtraction before dividing. For 28, 27 / 26
  // gives 1, which is "A", and the remainder 1 gives "B", so the result is "AB"; for 52 it is
  // "AZ". The column must be at least 1.
  return EncodeColumn((col - 1) / 26) + static_cast<char16_t>(u'A' + (col - 1) % 26);
}

// Scans the name once to decide whether it can stand bare, then either returns it unchanged or
// wraps it in quotes. An empty name comes back empty and without quotes.
std::u16string TCellAddress::QuoteSheet(std::u16string_view name) {
  bool needsQuotes = false;
  bool startsWithBracket = false;
  bool closeSeen = false;
  for (std::size_t i = 0; i < name.size() && !needsQuotes; ++i) {
    const char16_t c = name[i];
    if (IsBareNameChar(c)) continue;
    if (i == 0) {
      if (c == u'[') {
        startsWithBracket = true;
        continue;
      }
      needsQuotes = true;
      break;
    }
    if (IsDigit09(c) || c == u'?' || c == u'.') continue;
    // One closing bracket is allowed, and only if the name began with an opening one. A second
    // falls through to the line that demands quotes.
    if (c == u']' && startsWithBracket && !closeSeen) {
      closeSeen = true;
      // A workbook part must be followed by a plain sheet name.
      if (i + 1 < name.size() && !IsBareNameChar(name[i + 1])) {
        needsQuotes = true;
        break;
      }
      continue;
    }
    needsQuotes = true;
  }
  // An opening bracket with no closing one is not a workbook part, so the name has to be quoted.
  if (startsWithBracket && !closeSeen) needsQuotes = true;
  // A name that reads as a cell address or a reserved word would be ambiguous in a formula, so it
  // is quoted even though all its characters are plain.
  if (!needsQuotes && !name.empty() && NameIsReserved(name)) needsQuotes = true;
  if (!needsQuotes) return std::u16string(name);
  std::u16string result = u"'";
  for (char16_t c : name) {
    // A quote inside the name is doubled so that it does not end the quoted part: It's becomes
    // 'It''s'.
    if (c == u'\'') result.push_back(u'\'');
    result.push_back(c);
  }
  result.push_back(u'\'');
  return result;
}

bool TCellAddress::NameIsReserved(std::u16string_view name) {
  // The trial parse runs on a scratch object because parsing overwrites the address it is called
  // on.
  TCellAddress scratch;
  if (scratch.TrySetCellRef(name)) return true;
  if (name == u"R" || name == u"r" || name == u"C" || name == u"c") return true;
  return String_Equals(name, u"true", OrdinalIgnoreCase) || String_Equals(name, u"false", OrdinalIgnoreCase);
}

std::u16string TCellAddress::GetSheetRef() const {
  if (Sheet.empty()) return {};
  return QuoteSheet(Sheet) + u'!';
}

std::u16string TCellAddress::Get_CellRef() const {
  std::u16string result = GetSheetRef();
  if (ColAbsolute) result.push_back(u'$');
  result += EncodeColumn(Col);
  if (RowAbsolute) result.push_back(u'$');
  result += IntToString(Row);
  return result;
}

void TCellAddress::Set_CellRef(std::u16string_view text) {
  if (!TrySetCellRef(text)) TTbnMessages::ThrowException(kErrInvalidCell, {std::u16string(text)});
}

std::u16string TCellAddress::GetR1SimpleRef(std::int32_t value, std::int32_t base, bool absolute) {
  if (absolute) return IntToString(value);
  // The base counts from 0 here, whereas WrapR1C1 takes one that counts from 1. Value 5 with base
  // 2 gives "[2]", and with base 4 the offset is 0 and the part is left empty. The subtraction is
  // done in 64 bits to avoid overflow.
  const std::int64_t offset = static_cast<std::int64_t>(value) - 1 - base;
  if (offset == 0) return {};
  return u"[" + IntToString(offset) + u"]";
}

std::u16string TCellAddress::GetR1C1Ref(std::int32_t row, std::int32_t col, std::int32_t baseRow,
                                        std::int32_t baseCol, bool rowAbsolute, bool colAbsolute) {
  return u"R" + GetR1SimpleRef(row, baseRow, rowAbsolute) + u"C" + GetR1SimpleRef(col, baseCol, colAbsolute);
}

std::u16string TCellAddress::CellRefR1C1(std::int32_t baseRow, std::int32_t baseCol) const {
  return GetSheetRef() + GetR1C1Ref(Row, Col, baseRow, baseCol, RowAbsolute, ColAbsolute);
}

std::int32_t TCellAddress::WrapR1C1(std::int64_t offset, std::int32_t base, std::int32_t limit) {
  // Adding or taking away the limit until the value is on the grid is a remainder of value - 1.
  const std::int64_t zeroBased = (offset + base - 1) % limit;
  // The C++ remainder takes the sign of the dividend, so a negative one is moved up by the limit.
  // Offset -3 from base 2 with limit 10 gives remainder -2, then 8, and so the result 9.
  return static_cast<std::int32_t>((zeroBased < 0 ? zeroBased + limit : zeroBased) + 1);
}

bool TCellAddress::TrySetCellRef(std::u16string_view text, TReferenceStyle referenceStyle,
                                 std::int32_t baseRow, std::int32_t baseCol) {
  bool noColumnPart = false;
  bool noRowPart = false;
  return TrySetCellRef(text, referenceStyle, baseRow, baseCol, noColumnPart, noRowPart);
}

bool TCellAddress::TrySetCellRef(std::u16string_view text, TReferenceStyle referenceStyle,
                                 std::int32_t baseRow, std::int32_t baseCol, bool& noColumnPart,
                                 bool& noRowPart) {
  // The old address is reset before anything is parsed, so it is lost even when the method returns
  // false. Callers that need it afterwards must parse into another object.
  Sheet.clear();
  Row = 1;
  Col = 1;
  set_ = true;
  noColumnPart = false;
  noRowPart = false;

  const std::u16string upper = UpperAscii(text);
  std::u16string_view rest = upper;
  const std::size_t bang = upper.find(u'!');
  if (bang != std::u16string::npos) {
    const std::u16string_view sheet = std::u16string_view(upper).substr(0, bang);
    rest = std::u16string_view(upper).substr(bang + 1);
    // Quotes around a name take at least three characters, so a shorter sheet part is taken as it
    // stands.
    if (sheet.size() > 2) {
      std::u16string unquoted;
      std::size_t endPos = 0;
      if (!TryUnquote(sheet, unquoted, endPos)) return false;
      Sheet = std::move(unquoted);
    } else {
      Sheet.assign(sheet);
    }
  }
  if (referenceStyle == TReferenceStyle::R1C1) {
    return ParseR1C1Address(rest, baseRow, baseCol, noColumnPart, noRowPart);
  }
  return ParseA1Address(rest);
}

bool TCellAddress::ParseA1Address(std::u16string_view text) {
  std::int32_t p = 0;
  ColAbsolute = !text.empty() && text[0] == u'$';
  if (ColAbsolute) ++p;
  std::int32_t col = 0;
  // The dollar sign was taken above, so the column reader is told not to skip another; "$$A1" is
  // refused.
  p = ReadSimpleCol(text, p, false, col);
  if (p < 0) return false;
  RowAbsolute = static_cast<std::size_t>(p) < text.size() && text[p] == u'$';
  if (RowAbsolute) ++p;
  std::int32_t row = 0;
  // The row reader demands digits up to the end of the text, so anything after the row number
  // makes the address invalid.
  if (ReadSimpleRow(text, p, row) < 0) return false;
  Set_Col(col);
  Set_Row(row);
  return true;
}

bool TCellAddress::ParseR1C1Address(std::u16string_view text, std::int32_t baseRow, std::int32_t baseCol,
                                    bool& noColumnPart, bool& noRowPart) {
  IR1C1ReferenceReader* reader = IR1C1ReferenceReader::Reader();
  // A missing reader is a setup error and throws, even when the call came through one of the Try
  // methods.
  if (reader == nullptr) {
    throw ETabulonException(
        u"Not supported: reading R1C1 references before the formula text parser is installed");
  }
  std::size_t pos = 0;
  TR1C1RefPart rowPart;
  TR1C1RefPart colPart;
  if (!reader->ReadR1C1Reference(text, pos, rowPart, colPart)) return false;
  if (!rowPart.Present && !colPart.Present) return false;
  // The reader may stop before the end of the text. Only spaces may follow the reference; other
  // leftovers make it invalid.
  for (; pos < text.size(); ++pos) {
    if (text[pos] != u' ') return false;
  }
  // A part that is absent stays -1 and the method still succeeds, so callers must look at the two
  // flags before using Row or Col. Working on locals keeps both members unchanged if a later part
  // fails.
  std::int32_t row = -1;
  std::int32_t col = -1;
  noRowPart = !rowPart.Present;
  noColumnPart = !colPart.Present;
  if (rowPart.Present && !ResolveR1C1Part(rowPart, baseRow, TTbnConsts::MaxRowCount(), row)) return false;
  if (colPart.Present && !ResolveR1C1Part(colPart, baseCol, TTbnConsts::MaxColCount(), col)) return false;
  Row = row;
  Col = col;
  RowAbsolute = rowPart.Present && rowPart.Absolute;
  ColAbsolute = colPart.Present && colPart.Absolute;
  return true;
}

void TCellAddress::SplitFileName(std::u16string_view text, std::u16string& fileName,
                                 std::u16string& sheetPart) {
  SplitFile(text, fileName, sheetPart);
}

// Reads the sheet part at the start of the text and sets endPos to the position just behind it,
// where the "!" is expected. For 'It''s'!A1 the name is It's and endPos is 7. Callers have to
// check for the "!" themselves, because text without one also succeeds.
bool TCellAddress::TryUnquote(std::u16string_view text, std::u16string& unquoted, std::size_t& endPos) {
  unquoted.clear();
  endPos = 0;
  if (text.empty()) return false;
  if (text[0] != u'\'') {
    // Without quotes the last "!" ends the sheet part. If there is none, or it comes first, the
    // whole text is taken.
    const std::size_t bang = text.rfind(u'!');
    endPos = bang == std::u16string_view::npos || bang == 0 ? text.size() : bang;
    unquoted.assign(text.substr(0, endPos));
    return true;
  }
  if (text.size() < 2) return false;
  std::size_t i = 1;
  // Stopping one short of the end keeps the look at the next character inside the text. A closing
  // quote in last place is therefore left by the loop bound, not by the break.
  while (i < text.size() - 1) {
    if (text[i] == u'\'') {
      // A single quote closes the name, while a doubled one stands for one quote in it and is
      // stepped over as a pair.
      if (text[i + 1] != u'\'') break;
      unquoted.push_back(u'\'');
      i += 2;
    } else {
      unquoted.push_back(text[i]);
      ++i;
    }
  }
  // A doubled quote in the last two places runs past the end: no closing quote, the end is the text's.
  endPos = std::min(i + 1, text.size());
  return true;
}

std::u16string TCellAddress::UnQuote(std::u16string_view text) { return TbnUtils::UnQuote(text, u'\''); }

bool TCellAddress::TryParseAddress(TExcelFile* workbook, std::u16string_view text, std::int32_t activeSheet,
                                   TExcelFile*& targetWorkbook, std::int32_t& sheet1, std::int32_t& sheet2,
                                   std::int32_t& row1, std::int32_t& col1, std::int32_t& row2,
                                   std::int32_t& col2, TReferenceStyle referenceStyle, std::int32_t baseRow,
                                   std::int32_t baseCol) {
  // The numbers are cleared at the start, but a later failure can leave some of them filled, so
  // they count only when the result is true.
  sheet1 = sheet2 = row1 = col1 = row2 = col2 = 0;
  targetWorkbook = workbook;

  std::u16string_view reference = text;
  if (text.find(u'!') != std::u16string_view::npos) {
    // A workbook is needed only to look up sheet names; a reference without "!" can be parsed with
    // a null one.
    if (workbook == nullptr) return false;
    std::u16string unquoted;
    std::size_t endPos = 0;
    if (!TryUnquote(text, unquoted, endPos)) return false;
    if (!TryParseUnquotedSheet(workbook, unquoted, targetWorkbook, sheet1, sheet2)) return false;
    // The "!" must follow the sheet part directly and have at least one character behind it. The
    // length test comes first so that the index stays inside the text.
    if (endPos < 1 || endPos + 1 >= text.size() || text[endPos] != u'!') return false;
    reference = text.substr(endPos + 1);
  } else {
    sheet1 = sheet2 = activeSheet;
  }

  const std::vector<std::u16string_view> pieces = Split(reference, u':');
  if (pieces.size() > 2) return false;
  // Whole columns and rows in A1 style are tried first because the cell parser insists on both a
  // column and a row. In R1C1 style they show up as missing parts below.
  if (referenceStyle != TReferenceStyle::R1C1 && pieces.size() == 2 &&
      TryA1FullReferences(pieces[0], pieces[1], row1, col1, row2, col2)) {
    return true;
  }

  TCellAddress scratch;
  bool noColumnPart = false;
  bool noRowPart = false;
  if (!scratch.TrySetCellRef(pieces[0], referenceStyle, baseRow, baseCol, noColumnPart, noRowPart))
    return false;
  // Copied out at once because the second parse reuses and resets the scratch address. A single
  // cell keeps these values for both corners.
  row1 = row2 = scratch.Row;
  col1 = col2 = scratch.Col;
  bool anyColumnPart = !noColumnPart;
  bool anyRowPart = !noRowPart;
  if (pieces.size() == 2) {
    if (!scratch.TrySetCellRef(pieces[1], referenceStyle, baseRow, baseCol, noColumnPart, noRowPart))
      return false;
    // The corners keep the order in which they were written, so "B2:A1" gives row1 2 and row2 1.
    row2 = scratch.Row;
    col2 = scratch.Col;
    anyColumnPart = anyColumnPart || !noColumnPart;
    anyRowPart = anyRowPart || !noRowPart;
  }
  // Widened only when neither corner names a column, so "R2:R4" covers rows 2 to 4 over all
  // columns. If just one corner lacks it, its -1 remains and the final test refuses the range.
  if (!anyColumnPart) {
    col1 = 1;
    col2 = TTbnConsts::MaxColCount();
  }
  if (!anyRowPart) {
    row1 = 1;
    row2 = TTbnConsts::MaxRowCount();
  }
  // "R2:C3" mixes a whole row with a whole column: no rectangle.
  return row1 >= 1 && row2 >= 1 && col1 >= 1 && col2 >= 1;
}

void TCellAddress::ParseAddress(TExcelFile* workbook, std::u16string_view text, std::int32_t activeSheet,
                                TExcelFile*& targetWorkbook, std::int32_t& sheet1, std::int32_t& sheet2,
                                std::int32_t& row1, std::int32_t& col1, std::int32_t& row2,
                                std::int32_t& col2) {
  // The outputs may already be partly changed when the error is raised.
  if (!TryParseAddress(workbook, text, activeSheet, targetWorkbook, sheet1, sheet2, row1, col1, row2, col2)) {
    TTbnMessages::ThrowException(kErrInvalidCell, {std::u16string(text)});
  }
}

// Reads letters from start on and returns the position after them, or -1. Characters behind the
// letters are left to the caller, so "B2" gives column 2 and position 1.
std::int32_t TCellAddress::ReadSimpleCol(std::u16string_view text, std::int32_t start, bool skipDollars,
                                         std::int32_t& col) {
  col = 0;
  if (start < 0) return -1;
  std::size_t p = static_cast<std::size_t>(start);
  if (skipDollars && p < text.size() && text[p] == u'$') ++p;
  std::int32_t letters = 0;
  while (p < text.size() && IsAsciiLetter(text[p])) {
    // The cap on letters stops a long word before its column number can keep growing.
    if (++letters > TTbnConsts::Max_LettersInColumnName()) return -1;
    // Each letter counts 1 to 26, so "AB" goes from 1 to 1 * 26 + 2 = 28, the reverse of
    // EncodeColumn.
    col = col * 26 + (UpperAscii(text[p]) - u'A' + 1);
    ++p;
  }
  // Without letters the column is still 0 and is refused here.
  if (col < 1 || col > TTbnConsts::MaxColCount()) return -1;
  return static_cast<std::int32_t>(p);
}

std::int32_t TCellAddress::ReadSimpleRow(std::u16string_view text, std::int32_t start, std::int32_t& row) {
  row = 0;
  if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return -1;
  for (std::size_t p = static_cast<std::size_t>(start); p < text.size(); ++p) {
    if (!IsDigit09(text[p])) return -1;
    row = row * 10 + (text[p] - u'0');
    // Tested after each digit, so a long run of digits is refused early instead of growing on.
    // Leading zeros are accepted: "007" gives 7.
    if (row > TTbnConsts::MaxRowCount()) return -1;
  }
  if (row < 1) return -1;
  // Success means that the digits reached the end, so the position returned is the length of the
  // text.
  return static_cast<std::int32_t>(text.size());
}

}  // namespace tabulon
