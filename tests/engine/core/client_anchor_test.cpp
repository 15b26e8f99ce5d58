// Object anchors: clamped offsets, the checked constructor, and the pixel arithmetic over a sheet
// whose rows are 20 pixels high and whose columns are 64 pixels wide.
#include "engine/core/client_anchor.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Rows of 300 twips (20 px), columns of 2048 units at 32 units a pixel (64 px). Rows listed in
// `recorded` have a row record; hidden rows and columns are 0 when asked so.
class TFakeRowColSize : public IRowColSize {
 public:
  // IsEmptyRow answers from this set and from hiddenRows together, so a test that hides a row need
  // not list it here as well.
  std::set<std::int32_t> recorded{1, 2, 3, 4};
  std::set<std::int32_t> hiddenRows;
  std::set<std::int32_t> hiddenCols;

  std::int32_t DefaultRowHeightVisual(bool) override { return 300; }
  bool IsEmptyRow(std::int32_t row) override { return !recorded.contains(row) && !hiddenRows.contains(row); }
  // The height of a hidden row stays 300 unless the caller asks for zero, so a caller that forgets
  // the flag would count hidden rows in full.
  std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) override {
    return hiddenIsZero && hiddenRows.contains(row) ? 0 : 300;
  }
  std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) override {
    return hiddenIsZero && hiddenCols.contains(col) ? 0 : 2048;
  }
  // ADD_FAILURE marks the test as failed but lets it run on. An anchor calculation that starts to
  // use fonts therefore shows up here.
  void GetCachedFont0(TCachedFontWidth&) override { ADD_FAILURE() << "not used by anchors"; }
  void SetCachedFont0(const TCachedFontWidth&) override { ADD_FAILURE() << "not used by anchors"; }
  std::int32_t Get_DefaultColWidth() override { return 2048; }
  void Set_DefaultColWidth(std::int32_t) override {}
  bool Get_ShowFormulaText() override { return false; }
  void Set_ShowFormulaText(bool) override {}
  void Get_GetDefaultFont(TTbnFont&) override { ADD_FAILURE() << "not used by anchors"; }
  double Get_WidthCorrection() override { return 1; }
  void Set_WidthCorrection(double) override {}
  double Get_HeightCorrection() override { return 1; }
  void Set_HeightCorrection(double) override {}
  std::int32_t Get_ScreenScaling() override { return 100; }
  void Set_ScreenScaling(std::int32_t) override {}
  double ColMult() override { return 32; }
};

constexpr std::int32_t kLastRow = 1048576;
constexpr std::int32_t kLastCol = 16384;

// Joins the message and the error code, so that one string comparison checks both. Exceptions of
// other types are not caught and fail the test by themselves.
template <class F>
std::string RaisedMessage(F f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return U8(e.Message()) + " (" + std::to_string(e.ErrorCode()) + ")";
  }
  return "(nothing raised)";
}

// The order is row, dy, column, dx for the first corner and then the same for the second. The
// expected lists below must follow it.
std::vector<std::int32_t> Corners(const TClientAnchor& a) {
  return {a.Row1, a.Get_Dy1(), a.Col1, a.Get_Dx1(), a.Row2, a.Get_Dy2(), a.Col2, a.Get_Dx2()};
}

TEST(ClientAnchor, OffsetsAreClamped) {
  // Vertical offsets are held within 0 to 255 and horizontal ones within 0 to 1024. So dy 300
  // becomes 255, dx -5 becomes 0 and dx 2000 becomes 1024. The setters called below keep the same
  // limits.
  TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 300, 1, -5, 2, 0, 2, 2000);
  EXPECT_EQ(Corners(a), (std::vector<std::int32_t>{1, 255, 1, 0, 2, 0, 2, 1024}));
  a.Set_Dy2(-1);
  a.Set_Dx1(1025);
  EXPECT_EQ(a.Get_Dy2(), 0);
  EXPECT_EQ(a.Get_Dx1(), 1024);
}

TEST(ClientAnchor, CheckedConstructor) {
  const auto make = [](std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
    return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
  };
  // Both ends of the range are valid: index 0 is accepted, and so are the last row and the last
  // column themselves.
  EXPECT_NO_THROW(make(0, 0, kLastRow, kLastCol));
  EXPECT_EQ(RaisedMessage([&] { make(-1, 0, 0, 0); }), "Invalid row index: \"-1\" (3)");
  EXPECT_EQ(RaisedMessage([&] { make(0, 0, kLastRow + 1, 0); }), "Invalid row index: \"1048577\" (3)");
  // Rows are checked before columns.
  EXPECT_EQ(RaisedMessage([&] { make(0, -4, kLastRow + 1, 0); }), "Invalid row index: \"1048577\" (3)");
  EXPECT_EQ(RaisedMessage([&] { make(0, 0, 0, kLastCol + 1); }), "Invalid column index: \"16385\" (4)");
  // The overload with a leading bool, given true here, takes indexes outside the grid without
  // raising.
  EXPECT_NO_THROW(TClientAnchor::Create(true, TTbnAnchorType::MoveAndSize, -5, 0, -7, 0, 70000, 0, 99999, 0));
}

TEST(ClientAnchor, NullEqualityAndClone) {
  const TClientAnchor null = TClientAnchor::Null();
  EXPECT_TRUE(null.IsNull());
  // A null anchor reads -1 for its rows and columns and 0 for its offsets. An anchor made by
  // Create() without arguments has a value, so the two are not equal.
  EXPECT_EQ(Corners(null), (std::vector<std::int32_t>{-1, 0, -1, 0, -1, 0, -1, 0}));
  EXPECT_TRUE(null == TClientAnchor::Null());
  EXPECT_TRUE(TClientAnchor::Create().HasValue());
  EXPECT_FALSE(null == TClientAnchor::Create());

  TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveNoSize, 1, 2, 3, 4, 5, 6, 7, 8);
  TClientAnchor b = a;
  // CellAnchorType takes no part in equality, but ChildAnchor does, as the next comparisons show.
  // Code that needs to notice a changed cell anchor type cannot rely on ==.
  b.CellAnchorType = TCellAnchorType::OneCell;
  EXPECT_TRUE(a == b);
  b.ChildAnchor = TChildAnchor::Create(0, 0, 0.5, 1);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(b.Clone() == b);
  EXPECT_TRUE(b.Clone().ChildAnchor == TChildAnchor::Create(0, 0, 0.5, 1));
  EXPECT_TRUE(TChildAnchor().IsNull());
  // A null child anchor differs from one whose four values are all 0.
  EXPECT_FALSE(TChildAnchor() == TChildAnchor::Create(0, 0, 0, 0));
  EXPECT_EQ(TClientAnchor::Get_Biff8Length(), 18);
}

TEST(ClientAnchor, IncDecAndContains) {
  const TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 10, 1, 10, 3, 200, 3, 900);
  // Inc moves both corners by one row and one column and leaves the four offsets alone, so Dec
  // undoes it exactly.
  EXPECT_EQ(Corners(a.Inc()), (std::vector<std::int32_t>{2, 10, 2, 10, 4, 200, 4, 900}));
  EXPECT_TRUE(a.Inc().Dec() == a);
  EXPECT_TRUE(a.Contains(a));
  TClientAnchor inner = a;
  // Offsets decide only when the rows are equal. In row 1 a dy of 9 lies above the outer 10 and is
  // outside, while row 2 with dy 0 is inside although 0 is less than 10.
  inner.Set_Dy1(9);
  EXPECT_FALSE(a.Contains(inner));
  inner = a;
  inner.Row1 = 2;
  inner.Set_Dy1(0);
  EXPECT_TRUE(a.Contains(inner));
  inner = a;
  // One unit past the outer right edge, 901 against 900, is enough to be outside. The containment
  // then holds the other way round.
  inner.Set_Dx2(901);
  EXPECT_FALSE(a.Contains(inner));
  EXPECT_TRUE(inner.Contains(a));
}

TEST(ClientAnchor, RectangleInPixels) {
  TFakeRowColSize sheet;
  // A dy counts 255ths of the row height and a dx 1024ths of the column width. Here dy 255 is 20
  // pixels, dy 51 is 51 / 255 * 20 = 4, dx 512 is 32 and dx 256 is 16.
  TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 255, 2, 512, 4, 51, 3, 256);
  double top = 0, left = 0, height = 0, width = 0;
  a.CalcImageCoords(top, left, height, width, sheet);
  // Rows 1 and 2 give 40 pixels and the full offset in row 3 adds 20. The object starts at the
  // bottom edge of row 3, so its height is only the 4 pixels in row 4.
  EXPECT_DOUBLE_EQ(top, 60);
  EXPECT_DOUBLE_EQ(left, 64 + 32);
  EXPECT_DOUBLE_EQ(height, 4);
  EXPECT_DOUBLE_EQ(width, 32 + 16);
  EXPECT_EQ(a.Dy1Pix(sheet), 20);
  EXPECT_EQ(a.Dx1Pix(sheet), 32);
  EXPECT_EQ(a.Dy2Pix(sheet), 4);
  EXPECT_EQ(a.Dx2Pix(sheet), 16);

  // A hidden row counts nothing, above the object and inside it.
  sheet.hiddenRows = {2};
  a.CalcImageCoords(top, left, height, width, sheet);
  // Row 1 gives 20, hidden row 2 gives 0 and the offset in row 3 gives 20.
  EXPECT_DOUBLE_EQ(top, 40);
  // From the top of row 1 to the top of row 3 only row 1 counts: 20 pixels, or 300 in the sheet's
  // own row units.
  const TClientAnchor across = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 3, 0, 1, 0);
  across.CalcImageCoords(height, width, sheet);
  EXPECT_DOUBLE_EQ(height, 20);
  EXPECT_DOUBLE_EQ(across.CalcImageHeightInternal(sheet), 300);
}

TEST(ClientAnchor, OneCellObject) {
  TFakeRowColSize sheet;
  // Both corners lie in one cell, so the size is the difference of the offsets: (204 - 51) / 255 =
  // 0.6 of the row, which is 12 pixels or 180 twips.
  const TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 51, 1, 0, 2, 204, 1, 1024);
  double height = 0, width = 0;
  a.CalcImageCoords(height, width, sheet);
  EXPECT_DOUBLE_EQ(height, 12);
  EXPECT_DOUBLE_EQ(width, 64);
  EXPECT_DOUBLE_EQ(a.CalcImageHeightInternal(sheet), 180);
  // Corners in the wrong order make no object.
  const TClientAnchor upside = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 0, 1, 0, 2, 0, 1, 0);
  // The second corner is one row above the first. The height is held at 0 instead of becoming -20.
  upside.CalcImageCoords(height, width, sheet);
  EXPECT_DOUBLE_EQ(height, 0);
}

TEST(ClientAnchor, FromPositionAndSize) {
  TFakeRowColSize sheet;
  struct Case {
    std::int32_t row1, dy1Pix, col1, dx1Pix, height, width;
    std::vector<std::int32_t> expected;
  };
  // Pixels turn into offsets by rounding: 10 of 20 pixels is 127.5, stored as 128, and 5 of 20 is
  // 63.75, stored as 64. An end that falls exactly on a cell border stays in that cell with the
  // full offset, so 64 pixels from column 1 end at column 1, dx 1024, not at column 2, dx 0. An
  // object pushed back from the grid's edge ends one unit short of the full offset, at 254 or
  // 1023.
  const Case cases[] = {
      // 30 pixels from the top of row 2: rows 2 and half of 3.
      {2, 0, 1, 0, 30, 64, {2, 0, 1, 0, 3, 128, 1, 1024}},
      // An offset past the first cell moves on.
      {1, 25, 1, 70, 10, 10, {2, 64, 2, 96, 2, 191, 2, 256}},
      // Ending past the last row: moved up to end there.
      {kLastRow, 0, 1, 0, 30, 10, {kLastRow - 1, 128, 1, 0, kLastRow, 254, 1, 160}},
      // Ending past the last column.
      {1, 0, kLastCol, 0, 10, 96, {1, 0, kLastCol - 1, 512, 1, 128, kLastCol, 1023}},
      // Taller than the last rows it could fill is never the case here; negative start cells become 1.
      {-3, 0, 0, 0, 10, 10, {1, 0, 1, 0, 1, 128, 1, 160}},
  };
  for (const Case& c : cases) {
    const TClientAnchor a = TClientAnchor::Create(TTbnAnchorType::MoveNoSize, c.row1, c.dy1Pix, c.col1,
                                                  c.dx1Pix, c.height, c.width, &sheet);
    EXPECT_EQ(Corners(a), c.expected) << c.row1 << "," << c.col1;
    EXPECT_EQ(a.AnchorType, TTbnAnchorType::MoveNoSize);
  }
  // Pixel sizes need the sheet's row heights and column widths, so a null sheet is reported as a
  // core error with code 2.
  EXPECT_EQ(
      RaisedMessage([] { TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 5, 5, nullptr); }),
      "There is no open file. (2)");
}

TEST(ClientAnchor, FromTwoPixelCorners) {
  TFakeRowColSize sheet;
  // Without spanning an offset stays in its cell, clamped to the far edge.
  TClientAnchor a =
      TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 50, 2, 100, 3, -4, 3, 10, &sheet, false);
  // 50 pixels are more than the 20 of a row and 100 more than the 64 of a column, so the first
  // corner gets 255 and 1024. The 10 pixels in column 3 give 10 / 64 * 1024 = 160.
  EXPECT_EQ(Corners(a), (std::vector<std::int32_t>{2, 255, 2, 1024, 1, 0, 3, 160}));
  // With spanning a negative offset walks back and stops at row 1.
  a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, -25, 1, 0, 2, -100, 1, 0, &sheet, true);
  // Going back 25 pixels from the top of row 3 uses the 20 of row 2 and 5 of row 1. That leaves 15
  // pixels from the top of row 1, and 15 / 20 * 255 = 191.25 is stored as 191.
  EXPECT_EQ(Corners(a), (std::vector<std::int32_t>{1, 191, 1, 0, 1, 0, 1, 0}));
  // A far corner past the grid ends at its edge; the first corner is not limited.
  a = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, kLastRow, 30, kLastCol, 70, &sheet,
                            true);
  EXPECT_EQ(Corners(a), (std::vector<std::int32_t>{1, 0, 1, 0, kLastRow, 254, kLastCol, 1023}));
  EXPECT_EQ(RaisedMessage([] {
              TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1, 0, 1, 0, 1, 0, 1, 0, nullptr, true);
            }),
            "There is no open file. (2)");
}

TEST(ClientAnchor, HiddenAndOffGridCells) {
  TFakeRowColSize sheet;
  sheet.hiddenCols = {2};
  EXPECT_DOUBLE_EQ(TClientAnchor::Cw(sheet, 2), 0);
  // Columns 0 and kLastCol + 1 are outside the grid but still have a width. The fake gives 2048
  // both as the default and for a visible column, so 64 is expected either way.
  EXPECT_DOUBLE_EQ(TClientAnchor::Cw(sheet, 0), 64);
  EXPECT_DOUBLE_EQ(TClientAnchor::Cw(sheet, kLastCol + 1), 64);
  // Row 99 is not in `recorded`, so this covers the height of a row without a record.
  EXPECT_DOUBLE_EQ(TClientAnchor::Rh(sheet, 99), 20);
  // A corner in a hidden column has no offset.
  std::int32_t row = 1, col = 2, dy = -1, dx = -1;
  double x = 0, y = 0;
  // The offsets start at -1 to show that the call writes both of them. The column has no width, so
  // dx must be 0, while 5 of the row's 20 pixels give 63.75, stored as dy 64.
  TClientAnchor::CalcFromPixels(sheet, row, 5, col, 5, false, dy, dx, x, y);
  EXPECT_EQ(dx, 0);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_EQ(dy, 64);
}

TEST(HeaderOrFooterAnchor, Values) {
  EXPECT_TRUE(THeaderOrFooterAnchor::Null().IsNull());
  // A default-constructed anchor and Null() are the same value, and both differ from an anchor
  // that has sizes.
  EXPECT_TRUE(THeaderOrFooterAnchor::EqualValues(THeaderOrFooterAnchor(), THeaderOrFooterAnchor::Null()));
  EXPECT_FALSE(
      THeaderOrFooterAnchor::EqualValues(THeaderOrFooterAnchor::Create(0, 1), THeaderOrFooterAnchor()));
  EXPECT_TRUE(THeaderOrFooterAnchor::EqualValues(THeaderOrFooterAnchor::Create(3, 4),
                                                 THeaderOrFooterAnchor::Create(3, 4).Clone()));
  // The two values are compared by position, so swapping them makes a different anchor.
  EXPECT_FALSE(THeaderOrFooterAnchor::EqualValues(THeaderOrFooterAnchor::Create(3, 4),
                                                  THeaderOrFooterAnchor::Create(4, 3)));
  EXPECT_EQ(THeaderOrFooterAnchor::Get_Length(), 8);
  // The first argument is the anchor type and the other four are the edges in the order X1, Y1,
  // X2, Y2. Clone must carry all five.
  const TAbsoluteAnchorRect rect(2, 10, 20, 30, 40);
  const auto copy = rect.Clone();
  EXPECT_EQ((std::vector<std::int64_t>{copy->AnchorType, copy->X1, copy->Y1, copy->X2, copy->Y2}),
            (std::vector<std::int64_t>{2, 10, 20, 30, 40}));
}

}  // namespace
}  // namespace tabulon
