#pragma once
// Rectangles of cells. The range does not fix its base: owners keep 1-based or 0-based bounds and
// convert with Inc and Dec. Nothing normalises the corners.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/cell_address.h"

namespace tabulon {

class TXlsCellRange {
 public:
  std::int32_t Left = -1;
  std::int32_t Top = -1;
  std::int32_t Right = -1;
  std::int32_t Bottom = -1;

  // Bounds as given, unchecked.
  static TXlsCellRange Create(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right);
  // Set, all bounds 0.
  static TXlsCellRange Create() { return Create(0, 0, 0, 0); }
  // Range text without a sheet part, as Set_CellRef reads it.
  static TXlsCellRange Create(std::u16string_view text);
  // Not set, all bounds -1.
  static TXlsCellRange Null() { return TXlsCellRange(); }
  // Every cell of the grid, 1-based.
  static TXlsCellRange FullRange();

  bool IsNull() const { return !set_; }
  bool Equals(const TXlsCellRange& other) const;
  friend bool operator==(const TXlsCellRange& a, const TXlsCellRange& b) { return a.Equals(b); }
  std::int32_t GetHashCode() const;

  // Rows and columns exchanged.
  TXlsCellRange Transpose() const;
  // Moved so that its top-left corner is (newTop, newLeft), keeping its size.
  TXlsCellRange Offset(std::int32_t newTop, std::int32_t newLeft) const;
  // As Offset, but inserting whole columns keeps row 0 and inserting whole rows keeps column 0.
  TXlsCellRange OffsetForIns(std::int32_t newTop, std::int32_t newLeft, TTbnInsertMode insertMode) const;

  bool HasRow(std::int32_t row) const { return Top <= row && row <= Bottom; }
  bool HasCol(std::int32_t col) const { return Left <= col && col <= Right; }
  bool Contains(std::int32_t row, std::int32_t col) const { return HasRow(row) && HasCol(col); }
  std::int32_t RowCount() const;
  std::int32_t ColCount() const;

  TXlsCellRange Inc() const;
  TXlsCellRange Dec() const;

  // 1-based range text without a sheet: "A1:B2", "B3:A1" (kept in the order written), "A:C", "2:4".
  // Raises "Invalid range" for empty text or a sheet part, "Invalid Cell" for text that is no range.
  void Set_CellRef(std::u16string_view text);

  // The smallest top and the smallest left of the ranges, each plus 1 with addOne; (1, 1) or
  // (0, 0) for no ranges.
  static TCellAddress CalcTopCell(std::span<const TXlsCellRange> ranges, bool addOne);

 private:
  bool set_ = false;
};

// A pair of full cell addresses, for callers that need absolute flags and a sheet on each corner.
class TCellAddressRange {
 public:
  // Raises "The parameter ... cannot be null." for a null corner.
  static TCellAddressRange Create(const TCellAddress& topLeft, const TCellAddress& bottomRight);
  static TCellAddressRange Null() { return TCellAddressRange(); }

  const TCellAddress& TopLeft() const { return topLeft_; }
  const TCellAddress& BottomRight() const { return bottomRight_; }
  // A null address raises and leaves the corner as it was.
  void Set_TopLeft(const TCellAddress& value);
  void Set_BottomRight(const TCellAddress& value);

  bool IsNull() const { return topLeft_.IsNull() && bottomRight_.IsNull(); }
  bool HasValue() const { return !IsNull(); }

 private:
  TCellAddress topLeft_;
  TCellAddress bottomRight_;
};

}  // namespace tabulon
