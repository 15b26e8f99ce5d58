/*
 * Builds, moves, measures and parses rectangles of cells, and pairs two full addresses as corners.
 * The moving methods work on a copy that keeps the set flag, so a null range stays null whatever
 * happens to its bounds. Text goes through the address parser, which fills the four bounds
 * directly. Bound arithmetic uses the checked helpers, because plain signed overflow is undefined
 * in C++.
 */
#include "engine/core/cell_range.h"

#include <algorithm>

#include "engine/core/hash_coder.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

constexpr TbnErr kErrInvalidRange{28};
constexpr TbnErr kErrParameterNull{167};

}  // namespace

TXlsCellRange TXlsCellRange::Create(std::int32_t top, std::int32_t left, std::int32_t bottom,
                                    std::int32_t right) {
  TXlsCellRange r;
  r.set_ = true;
  r.Top = top;
  r.Left = left;
  r.Bottom = bottom;
  r.Right = right;
  return r;
}

TXlsCellRange TXlsCellRange::Create(std::u16string_view text) {
  // Starts from the set, zeroed range because Set_CellRef writes the bounds but not the set flag.
  TXlsCellRange r = Create();
  r.Set_CellRef(text);
  return r;
}

TXlsCellRange TXlsCellRange::FullRange() {
  return Create(1, 1, TTbnConsts::MaxRowCount(), TTbnConsts::MaxColCount());
}

// The set flag counts, so a range created with all bounds -1 differs from Null(). GetHashCode must
// keep using these same five values.
bool TXlsCellRange::Equals(const TXlsCellRange& other) const {
  return set_ == other.set_ && Left == other.Left && Top == other.Top && Right == other.Right &&
         Bottom == other.Bottom;
}

std::int32_t TXlsCellRange::GetHashCode() const {
  return HashCoder::GetHash({set_ ? 1 : 0, Left, Top, Right, Bottom});
}

TXlsCellRange TXlsCellRange::Transpose() const {
  TXlsCellRange r = *this;
  r.Top = Left;
  r.Left = Top;
  r.Bottom = Right;
  r.Right = Bottom;
  return r;
}

// The size is taken from the old corners: rows 2 to 4 moved to newTop 10 end at 4 - 2 + 10 = 12.
TXlsCellRange TXlsCellRange::Offset(std::int32_t newTop, std::int32_t newLeft) const {
  TXlsCellRange r = *this;
  r.Top = newTop;
  r.Left = newLeft;
  r.Bottom = rtl::CheckedAdd(rtl::CheckedSub(Bottom, Top), newTop);
  r.Right = rtl::CheckedAdd(rtl::CheckedSub(Right, Left), newLeft);
  return r;
}

TXlsCellRange TXlsCellRange::OffsetForIns(std::int32_t newTop, std::int32_t newLeft,
                                          TTbnInsertMode insertMode) const {
  if (insertMode == TTbnInsertMode::ShiftColRight) newTop = 0;
  if (insertMode == TTbnInsertMode::ShiftRowDown) newLeft = 0;
  return Offset(newTop, newLeft);
}

// Both ends count, so rows 2 to 4 give 3. Reversed corners are not swapped: Top 3 with Bottom 1
// gives -1.
std::int32_t TXlsCellRange::RowCount() const { return rtl::CheckedAdd(rtl::CheckedSub(Bottom, Top), 1); }

std::int32_t TXlsCellRange::ColCount() const { return rtl::CheckedAdd(rtl::CheckedSub(Right, Left), 1); }

TXlsCellRange TXlsCellRange::Inc() const {
  TXlsCellRange r = *this;
  r.Top = rtl::CheckedAdd(Top, 1);
  r.Left = rtl::CheckedAdd(Left, 1);
  r.Bottom = rtl::CheckedAdd(Bottom, 1);
  r.Right = rtl::CheckedAdd(Right, 1);
  return r;
}

TXlsCellRange TXlsCellRange::Dec() const {
  TXlsCellRange r = *this;
  r.Top = rtl::CheckedSub(Top, 1);
  r.Left = rtl::CheckedSub(Left, 1);
  r.Bottom = rtl::CheckedSub(Bottom, 1);
  r.Right = rtl::CheckedSub(Right, 1);
  return r;
}

void TXlsCellRange::Set_CellRef(std::u16string_view text) {
  if (text.empty()) TTbnMessages::ThrowException(kErrInvalidRange, {std::u16string(text)});
  const std::u16string trimmed = rtl::Trim(text);
  TExcelFile* target = nullptr;
  std::int32_t sheet1 = 0;
  std::int32_t sheet2 = 0;
  // Sheets are 1-based, so passing -1 as the active sheet marks text without a sheet part: any
  // other number coming back means one was written. The bounds are filled before that test, so
  // they may already have changed when it raises.
  TCellAddress::ParseAddress(nullptr, trimmed, -1, target, sheet1, sheet2, Top, Left, Bottom, Right);
  if (sheet1 != -1 || sheet2 != -1) TTbnMessages::ThrowException(kErrInvalidRange, {std::u16string(text)});
}

// Top and left are minimised separately, so the result may lie in none of the ranges: corners (3,
// 2) and (1, 5) give (1, 2), or (2, 3) with addOne.
TCellAddress TXlsCellRange::CalcTopCell(std::span<const TXlsCellRange> ranges, bool addOne) {
  const std::int32_t one = addOne ? 1 : 0;
  if (ranges.empty()) return TCellAddress::Create(one, one);
  std::int32_t top = ranges[0].Top;
  std::int32_t left = ranges[0].Left;
  for (const TXlsCellRange& r : ranges) {
    top = std::min(top, r.Top);
    left = std::min(left, r.Left);
  }
  return TCellAddress::Create(rtl::CheckedAdd(top, one), rtl::CheckedAdd(left, one));
}

// Going through the setters applies their null checks; with both corners null, the error names
// TopLeft.
TCellAddressRange TCellAddressRange::Create(const TCellAddress& topLeft, const TCellAddress& bottomRight) {
  TCellAddressRange r;
  r.Set_TopLeft(topLeft);
  r.Set_BottomRight(bottomRight);
  return r;
}

void TCellAddressRange::Set_TopLeft(const TCellAddress& value) {
  if (value.IsNull()) TTbnMessages::ThrowException(kErrParameterNull, {u"TopLeft"});
  topLeft_ = value;
}

void TCellAddressRange::Set_BottomRight(const TCellAddress& value) {
  if (value.IsNull()) TTbnMessages::ThrowException(kErrParameterNull, {u"BottomRight"});
  bottomRight_ = value;
}

}  // namespace tabulon
