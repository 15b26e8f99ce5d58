#pragma once
// One cell reference: row, column, their absolute marks and an optional sheet name. Prints as A1
// or R1C1 text and reads single cells and whole references ("[Book.xlsx]Sheet1:Sheet3!A1:B2",
// "A:C", "3:5", "R2C3:R[1]C[1]").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/tbn_consts.h"

namespace tabulon {

class TExcelFile;

// One part of R1C1 reference text as the formula text parser reads it: missing, "R" alone (a
// relative offset of 0), "R5" (absolute) or "R[-2]" (relative).
struct TR1C1RefPart {
  bool Present = false;
  bool Absolute = false;
  // The absolute number or the relative offset, as written; the reader keeps it within 32 bits.
  std::int32_t Value = 0;
};

// The R1C1 reference reader of the formula text parser. The parser installs its reader at start-up
// and the slot owns it; reading R1C1 address text without one raises the not-supported error.
class IR1C1ReferenceReader {
 public:
  virtual ~IR1C1ReferenceReader() = default;
  // An optional row part and then an optional column part, not both missing, starting at pos;
  // pos moves past what was read. Never reads past the text.
  virtual bool ReadR1C1Reference(std::u16string_view text, std::size_t& pos, TR1C1RefPart& row,
                                 TR1C1RefPart& col) = 0;

  // Gives back the reader installed before, if any.
  static std::unique_ptr<IR1C1ReferenceReader> AssignReader(std::unique_ptr<IR1C1ReferenceReader> reader);
  static void ReleaseReader();
  // Null when none is installed.
  static IR1C1ReferenceReader* Reader();
};

class TCellAddress {
 public:
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  bool RowAbsolute = false;
  bool ColAbsolute = false;
  std::u16string Sheet;

  // The null address.
  static TCellAddress Empty() { return TCellAddress(); }
  // None of the Create forms checks the numbers.
  static TCellAddress Create(std::int32_t row, std::int32_t col) {
    return Create(u"", row, col, false, false);
  }
  static TCellAddress Create(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) {
    return Create(u"", row, col, rowAbsolute, colAbsolute);
  }
  static TCellAddress Create(std::u16string sheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                             bool colAbsolute);
  // A1 text as Set_CellRef reads it; raises "Invalid Cell" when it is not one.
  static TCellAddress Create(std::u16string_view cellRef);

  bool IsNull() const { return !set_; }
  bool HasValue() const { return set_; }

  // The set flag is not compared.
  bool Equals(const TCellAddress& other) const;
  friend bool operator==(const TCellAddress& a, const TCellAddress& b) { return a.Equals(b); }
  std::int32_t GetHashCode() const;

  // 0 to the grid's row count (column count); anything else raises the row (column) index error.
  void Set_Row(std::int32_t value);
  void Set_Col(std::int32_t value);

  // 1 "A", 27 "AA", 16384 "XFD"; no limit is checked.
  static std::u16string EncodeColumn(std::int32_t col);
  // The name as it must stand before "!": bare when it cannot be read as anything else.
  static std::u16string QuoteSheet(std::u16string_view name);
  // True for a name a formula would read as something else: A1 cell text, R, C, TRUE, FALSE.
  static bool NameIsReserved(std::u16string_view name);

  // "" without a sheet, else the quoted sheet and "!".
  std::u16string GetSheetRef() const;
  // "Sheet1!$B$3".
  std::u16string Get_CellRef() const;
  // Raises "Invalid Cell" when the text is not one A1 cell of the grid.
  void Set_CellRef(std::u16string_view text);

  // The number when absolute; else "" for no offset or "[offset]" from base (0-based).
  static std::u16string GetR1SimpleRef(std::int32_t value, std::int32_t base, bool absolute);
  // "R3C2", "RC", "R[2]C[1]"; baseRow and baseCol are the 0-based cell the text is written from.
  static std::u16string GetR1C1Ref(std::int32_t row, std::int32_t col, std::int32_t baseRow,
                                   std::int32_t baseCol, bool rowAbsolute, bool colAbsolute);
  std::u16string CellRefR1C1(std::int32_t baseRow, std::int32_t baseCol) const;

  // A relative R1C1 part seen from a 1-based base, brought into 1..limit by wrapping round the grid.
  static std::int32_t WrapR1C1(std::int64_t offset, std::int32_t base, std::int32_t limit);

  // A1 cell text with an optional sheet part (kept upper-cased); false when it is not one cell of
  // the grid.
  bool TrySetCellRef(std::u16string_view text) { return TrySetCellRef(text, TReferenceStyle::A1, 0, 0); }
  // baseRow and baseCol are the 1-based cell that relative R1C1 parts count from.
  bool TrySetCellRef(std::u16string_view text, TReferenceStyle referenceStyle, std::int32_t baseRow,
                     std::int32_t baseCol);
  // An R1C1 part that is missing leaves -1 and sets its flag ("R2" has no column part).
  bool TrySetCellRef(std::u16string_view text, TReferenceStyle referenceStyle, std::int32_t baseRow,
                     std::int32_t baseCol, bool& noColumnPart, bool& noRowPart);

  // "C:\x\[Book.xlsx]Sheet1" gives "Book.xlsx" and "Sheet1"; without "]" the whole text is the sheet part.
  static void SplitFileName(std::u16string_view text, std::u16string& fileName, std::u16string& sheetPart);
  // A quoted name up to its closing quote, or the text before the last "!"; endPos is where the
  // name part ends. The closing quote itself is not checked: "'abc" yields "ab".
  static bool TryUnquote(std::u16string_view text, std::u16string& unquoted, std::size_t& endPos);
  static std::u16string UnQuote(std::u16string_view text);

  // A whole reference: an optional file and sheet span, then one cell, a cell range, whole columns
  // or whole rows. Sheets are 1-based; without a sheet part both are activeSheet. Never raises for
  // bad text.
  static bool TryParseAddress(TExcelFile* workbook, std::u16string_view text, std::int32_t activeSheet,
                              TExcelFile*& targetWorkbook, std::int32_t& sheet1, std::int32_t& sheet2,
                              std::int32_t& row1, std::int32_t& col1, std::int32_t& row2, std::int32_t& col2,
                              TReferenceStyle referenceStyle = TReferenceStyle::A1, std::int32_t baseRow = 0,
                              std::int32_t baseCol = 0);
  // As TryParseAddress in A1 notation; raises "Invalid Cell" when the text does not parse.
  static void ParseAddress(TExcelFile* workbook, std::u16string_view text, std::int32_t activeSheet,
                           TExcelFile*& targetWorkbook, std::int32_t& sheet1, std::int32_t& sheet2,
                           std::int32_t& row1, std::int32_t& col1, std::int32_t& row2, std::int32_t& col2);

  // Column letters from start (a-z read as A-Z); the position after them, or -1 when they are not
  // a column of the grid.
  static std::int32_t ReadSimpleCol(std::u16string_view text, std::int32_t start, bool skipDollars,
                                    std::int32_t& col);
  // Digits from start to the end of the text; the text length, or -1 when they are not a row of the grid.
  static std::int32_t ReadSimpleRow(std::u16string_view text, std::int32_t start, std::int32_t& row);

 private:
  bool ParseA1Address(std::u16string_view text);
  bool ParseR1C1Address(std::u16string_view text, std::int32_t baseRow, std::int32_t baseCol,
                        bool& noColumnPart, bool& noRowPart);

  bool set_ = false;
};

}  // namespace tabulon
