// Rectangles of cells: counts, moves for inserts, base changes, range text and the top cell of a
// selection.
#include "engine/core/cell_range.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// Lists the corners in the order in which Create takes them. The set flag is not included, so a
// null range needs its own IsNull check.
std::vector<std::int32_t> Bounds(const TXlsCellRange& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }

// Catches only the engine's own exception; an rtl::EIntOverflow would pass through and fail the
// test.
template <class F>
std::string RaisedMessage(F f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return rtl::Utf16ToUtf8(e.Message());
  }
  return "(nothing raised)";
}

// Both ends belong to the range, so rows 5 to 7 count 7 - 5 + 1 = 3. The same sum on swapped
// corners gives 5 - 7 + 1 = -1, so a count can be negative.
TEST(XlsCellRange, CountsAndMembership) {
  const TXlsCellRange r = TXlsCellRange::Create(5, 2, 7, 4);
  EXPECT_EQ(r.RowCount(), 3);
  EXPECT_EQ(r.ColCount(), 3);
  EXPECT_TRUE(r.HasRow(7));
  EXPECT_FALSE(r.HasRow(8));
  EXPECT_FALSE(r.Contains(5, 1));
  EXPECT_TRUE(r.Contains(6, 4));
  // Corners are not normalised.
  EXPECT_EQ(TXlsCellRange::Create(7, 1, 5, 1).RowCount(), -1);
}

TEST(XlsCellRange, NullAndEquality) {
  EXPECT_TRUE(TXlsCellRange::Null().IsNull());
  // All four corners are -1, which makes the count -1 + 1 + 1 = 1. Only IsNull tells a null range
  // from a range of one cell.
  EXPECT_EQ(TXlsCellRange::Null().RowCount(), 1);
  EXPECT_EQ(Bounds(TXlsCellRange::Null()), (std::vector<std::int32_t>{-1, -1, -1, -1}));
  EXPECT_FALSE(TXlsCellRange::Create().IsNull());
  EXPECT_FALSE(TXlsCellRange::Create() == TXlsCellRange::Null());
  // The set flag alone tells them apart.
  TXlsCellRange unset = TXlsCellRange::Null();
  unset.Top = unset.Left = unset.Bottom = unset.Right = 0;
  EXPECT_FALSE(unset == TXlsCellRange::Create());
  EXPECT_NE(unset.GetHashCode(), TXlsCellRange::Create().GetHashCode());
  EXPECT_EQ(TXlsCellRange::Create(1, 2, 3, 4).GetHashCode(), TXlsCellRange::Create(1, 2, 3, 4).GetHashCode());
  EXPECT_EQ(Bounds(TXlsCellRange::FullRange()), (std::vector<std::int32_t>{1, 1, 1048576, 16384}));
}

TEST(XlsCellRange, TransposeOffsetAndInsert) {
  EXPECT_EQ(Bounds(TXlsCellRange::Create(1, 2, 3, 4).Transpose()), (std::vector<std::int32_t>{2, 1, 4, 3}));
  const TXlsCellRange r = TXlsCellRange::Create(1, 1, 3, 2);
  // Inserting whole rows takes no column target: the columns start at 0 and keep their width,
  // giving 0 to 1. Whole columns do the same with the rows. The other modes match a plain Offset.
  struct Case {
    TTbnInsertMode mode;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {TTbnInsertMode::NoneDown, {10, 20, 12, 21}},       {TTbnInsertMode::NoneRight, {10, 20, 12, 21}},
      {TTbnInsertMode::ShiftRowDown, {10, 0, 12, 1}},     {TTbnInsertMode::ShiftColRight, {0, 20, 2, 21}},
      {TTbnInsertMode::ShiftRangeDown, {10, 20, 12, 21}}, {TTbnInsertMode::ShiftRangeRight, {10, 20, 12, 21}},
  };
  // The arguments are the new top left corner, not a distance. The size stays the same: 3 rows
  // from 10 end at 12, and 2 columns from 20 end at 21.
  EXPECT_EQ(Bounds(r.Offset(10, 20)), (std::vector<std::int32_t>{10, 20, 12, 21}));
  for (const Case& c : cases) EXPECT_EQ(Bounds(r.OffsetForIns(10, 20, c.mode)), c.expected) << int(c.mode);
  EXPECT_TRUE(TXlsCellRange::Null().Offset(1, 1).IsNull());
  // Moving the top from 1 to 2 pushes the bottom past the largest 32-bit number, which raises
  // instead of wrapping.
  EXPECT_THROW(TXlsCellRange::Create(1, 1, INT32_MAX, 1).Offset(2, 1), rtl::EIntOverflow);
}

// Inc and Dec move all four corners by one, as between zero-based and one-based ranges. They
// return a new range, leave a null one null, and raise at the 32-bit limits.
TEST(XlsCellRange, IncAndDec) {
  const TXlsCellRange r = TXlsCellRange::Create(1, 2, 3, 4);
  EXPECT_EQ(Bounds(r.Inc()), (std::vector<std::int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(Bounds(r.Dec()), (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(r.Inc().Dec(), r);
  EXPECT_TRUE(TXlsCellRange::Null().Inc().IsNull());
  EXPECT_THROW(TXlsCellRange::Create(INT32_MIN, 0, 0, 0).Dec(), rtl::EIntOverflow);
}

// Spaces around the text are ignored, a single cell serves as both corners, and B3:A1 keeps its
// order.
TEST(XlsCellRange, RangeText) {
  struct Case {
    const char16_t* text;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {u"A1:B2", {1, 1, 2, 2}},     {u" A1:B2 ", {1, 1, 2, 2}},   {u"B3:A1", {3, 2, 1, 1}},
      {u"C7", {7, 3, 7, 3}},        {u"A:C", {1, 1, 1048576, 3}}, {u"2:4", {2, 1, 4, 16384}},
      {u"$b$2:$c$3", {2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    TXlsCellRange r = TXlsCellRange::Create();
    r.Set_CellRef(c.text);
    EXPECT_EQ(Bounds(r), c.expected) << rtl::Utf16ToUtf8(c.text);
    EXPECT_FALSE(r.IsNull());
  }
  // Empty text has a message of its own. Other failures quote the whole text as an invalid cell,
  // and a sheet part counts as one since a range has no sheet.
  EXPECT_EQ(RaisedMessage([] { TXlsCellRange::Create(u""); }),
            "Invalid range: \"\". A valid range is for example A1:A2");
  EXPECT_EQ(RaisedMessage([] { TXlsCellRange::Create(u"Sheet1!A1:B2"); }), "Invalid Cell: \"Sheet1!A1:B2\"");
  EXPECT_EQ(RaisedMessage([] { TXlsCellRange::Create(u"A1:B2:C3"); }), "Invalid Cell: \"A1:B2:C3\"");
}

TEST(XlsCellRange, CalcTopCell) {
  const TXlsCellRange ranges[] = {TXlsCellRange::Create(4, 9, 5, 9), TXlsCellRange::Create(6, 2, 6, 3)};
  // The smallest top and smallest left are taken separately and may come from different ranges: 4
  // from the first, 2 from the second. Passing true adds one to each, giving 5, 3. An empty list
  // counts as 0, 0 before that step.
  EXPECT_EQ(TXlsCellRange::CalcTopCell(ranges, true), TCellAddress::Create(5, 3));
  EXPECT_EQ(TXlsCellRange::CalcTopCell(ranges, false), TCellAddress::Create(4, 2));
  EXPECT_EQ(TXlsCellRange::CalcTopCell({}, true), TCellAddress::Create(1, 1));
  EXPECT_EQ(TXlsCellRange::CalcTopCell({}, false), TCellAddress::Create(0, 0));
}

TEST(CellAddressRange, NullCornersAreRefused) {
  EXPECT_TRUE(TCellAddressRange::Null().IsNull());
  const TCellAddressRange r =
      TCellAddressRange::Create(TCellAddress::Create(1, 1), TCellAddress::Create(2, 2));
  EXPECT_TRUE(r.HasValue());
  EXPECT_EQ(r.BottomRight(), TCellAddress::Create(2, 2));
  EXPECT_EQ(
      RaisedMessage([] { TCellAddressRange::Create(TCellAddress::Empty(), TCellAddress::Create(2, 2)); }),
      "The parameter \"TopLeft\" cannot be null.");
  // The setter checks its argument before storing it, so the copy still has its old corner after
  // the refusal.
  TCellAddressRange kept = r;
  EXPECT_EQ(RaisedMessage([&] { kept.Set_BottomRight(TCellAddress::Empty()); }),
            "The parameter \"BottomRight\" cannot be null.");
  EXPECT_EQ(kept.BottomRight(), TCellAddress::Create(2, 2));
}

}  // namespace
}  // namespace tabulon
