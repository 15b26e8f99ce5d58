#pragma once
// One cell reference: row, column, their absolute marks and an optional sheet name; prints as A1
// text. Parsing of whole references (R1C1, ranges, other workbooks) joins it with the address
// parser; what is here is what values and formula holders print and compare.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

class TCellAddress {
 public:
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  bool RowAbsolute = false;
  bool ColAbsolute = false;
  std::u16string Sheet;

  // The null address.
  static TCellAddress Empty() { return TCellAddress(); }
  static TCellAddress Create(std::int32_t row, std::int32_t col) {
    return Create(u"", row, col, false, false);
  }
  static TCellAddress Create(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) {
    return Create(u"", row, col, rowAbsolute, colAbsolute);
  }
  static TCellAddress Create(std::u16string sheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                             bool colAbsolute);

  bool IsNull() const { return !set_; }
  bool HasValue() const { return set_; }

  // The set flag is not compared.
  bool Equals(const TCellAddress& other) const;
  friend bool operator==(const TCellAddress& a, const TCellAddress& b) { return a.Equals(b); }
  std::int32_t GetHashCode() const;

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

  // A1 cell text with an optional sheet part; false when it is not one cell of the grid.
  bool TrySetCellRef(std::u16string_view text);

 private:
  bool set_ = false;
};

}  // namespace tabulon
