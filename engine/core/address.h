#pragma once
// Addresses of cells inside workbooks, as reference values and evaluation contexts speak of them.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulon {

class TExcelFile;

// One cell of a workbook; sheets, rows and columns are 1-based. The workbook is not owned: an
// address never keeps a workbook alive.
struct TAddress {
  TExcelFile* Xls = nullptr;
  // The external workbook name; empty for the own workbook.
  std::u16string BookName;
  std::int32_t Sheet = 0;
  std::int32_t Row = 0;
  std::int32_t Col = 0;

  static TAddress Create(TExcelFile* xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    return TAddress{xls, {}, sheet, row, col};
  }
  static TAddress Create(TExcelFile* xls, std::u16string bookName, std::int32_t sheet, std::int32_t row,
                         std::int32_t col) {
    return TAddress{xls, std::move(bookName), sheet, row, col};
  }
  static TAddress Null() { return TAddress{nullptr, {}, -1, -1, -1}; }
  bool IsNull() const { return Xls == nullptr && BookName.empty() && Sheet == -1 && Row == -1 && Col == -1; }
  bool HasValue() const { return !IsNull(); }

  friend bool operator==(const TAddress&, const TAddress&) = default;
};

// Areas as consecutive pairs of corners.
using TAddressArray = std::vector<TAddress>;

struct TAddressList {
  TAddressList() = delete;
  // The number of areas; an odd last corner is not counted.
  static std::int32_t Count(const TAddressArray& list) { return static_cast<std::int32_t>(list.size() / 2); }
  // True when some area's corners lie in different workbooks or sheets.
  static bool Has3dRef(const TAddressArray& list);
  static TAddressArray AddAddressRange(const TAddressArray& a, const TAddressArray& b);
};

// The anchor cell of array and data-table formulas.
struct TOneCellRef {
  std::int32_t Row = 0;
  std::int32_t Col = 0;

  static TOneCellRef Create(std::int32_t row, std::int32_t col) { return {row, col}; }
  bool IsCell(std::int32_t row, std::int32_t col) const { return Row == row && Col == col; }
  bool IsEmpty() const { return Row <= 0 || Col <= 0; }
  friend bool operator==(const TOneCellRef&, const TOneCellRef&) = default;
  std::int32_t GetHashCode() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Row) * 16777619u ^
                                     static_cast<std::uint32_t>(Col));
  }
};

// The grid a set of coordinates belongs to: 16K or 64K rows of the older binary formats, or the
// engine's present limits.
enum class TGridSize : std::int32_t { Rows16K = 0, Rows64K = 1, Current = 2 };

}  // namespace tabulon
