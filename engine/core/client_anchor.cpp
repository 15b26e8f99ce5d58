/*
 * Turns grid anchors into pixel positions and sizes, and pixel placements back into anchors, by
 * walking a sheet's row heights and column widths. The pixel-based Create overloads settle the
 * top-left cell through CalcFromPixels; the size-based one then carries the leftover pixels into
 * CalcRowsPix and CalcColsPix to find the far corner. In the other direction CalcImageCoords sums
 * whole cells and adds the partial ones at each end. Both directions measure cells through Rh and
 * Cw, so hidden cells count 0 and cells off the grid count the default size. The pixel arithmetic
 * is 1-based; Inc and Dec shift anchors to and from that numbering.
 */
#include "engine/core/client_anchor.h"

#include <cmath>
#include <limits>

#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "platform/rtl/checked.h"

namespace tabulon {
namespace {

constexpr TbnErr kErrNoOpenFile{2};
constexpr TbnErr kErrInvalidRowIndex{3};
constexpr TbnErr kErrInvalidColIndex{4};

// Ties to even; a result that does not fit 32 bits is the run-time range error.
std::int32_t RoundToInt(double value) {
  const double r = TbnMath::Round(value);
  // Written as a negated range test so that NaN, which fails both comparisons, also raises the
  // error instead of reaching the cast.
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) {
    RaiseRangeError();
  }
  return static_cast<std::int32_t>(r);
}

// The last row in the 1-based numbering of the pixel arithmetic.
std::int32_t LastRow() { return TTbnConsts::Max_Rows() + 1; }
std::int32_t LastCol() { return TTbnConsts::Max_Columns() + 1; }

IRowColSize& Require(IRowColSize* rowColSize) {
  if (rowColSize == nullptr) TTbnMessages::ThrowException(kErrNoOpenFile);
  return *rowColSize;
}

}  // namespace

// A null size equals only another null size. A size with just one side 0 is not null and is
// compared by its numbers.
bool THeaderOrFooterAnchor::EqualValues(const THeaderOrFooterAnchor& a, const THeaderOrFooterAnchor& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a.Height == b.Height && a.Width == b.Width;
}

TClientAnchor TClientAnchor::Create(bool inChart, TTbnAnchorType anchorType, std::int32_t row1,
                                    std::int32_t dy1, std::int32_t col1, std::int32_t dx1, std::int32_t row2,
                                    std::int32_t dy2, std::int32_t col2, std::int32_t dx2) {
  if (!inChart) {
    // Both 0 and LastRow() pass, so 0-based and 1-based indexes are accepted alike. The order of
    // the two corners is not checked.
    for (std::int32_t row : {row1, row2}) {
      if (row < 0 || row > LastRow()) TTbnMessages::ThrowException(kErrInvalidRowIndex, {row});
    }
    for (std::int32_t col : {col1, col2}) {
      if (col < 0 || col > LastCol()) TTbnMessages::ThrowException(kErrInvalidColIndex, {col});
    }
  }
  TClientAnchor a;
  a.InChart = inChart;
  a.AnchorType = anchorType;
  a.Row1 = row1;
  a.Col1 = col1;
  a.Row2 = row2;
  a.Col2 = col2;
  // The setters clamp, so an offset outside its range is cut to the nearest limit rather than
  // refused, in charts too.
  a.Set_Dy1(dy1);
  a.Set_Dx1(dx1);
  a.Set_Dy2(dy2);
  a.Set_Dx2(dx2);
  return a;
}

// With rows 20 pixels high, row1 5, dy1Pix 30 and height 25, the top lands in row 6 with 10 pixels
// left over, an offset of 128 (127.5 to even). Row 6 supplies 10 pixels and row 7 the other 15, so
// Row2 is 7 and its offset 191.
TClientAnchor TClientAnchor::Create(TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1Pix,
                                    std::int32_t col1, std::int32_t dx1Pix, std::int32_t height,
                                    std::int32_t width, IRowColSize* rowColSize) {
  IRowColSize& rcs = Require(rowColSize);
  TClientAnchor a;
  a.AnchorType = anchorType;
  std::int32_t dy = 0;
  std::int32_t dx = 0;
  double x = 0;
  double y = 0;
  a.Row1 = row1;
  a.Col1 = col1;
  CalcFromPixels(rcs, a.Row1, dy1Pix, a.Col1, dx1Pix, true, dy, dx, x, y);
  a.dy1_ = dy;
  a.dx1_ = dx;
  // Starts from the unrounded pixels in y, not from the rounded offset, so rounding the top edge
  // does not shift the bottom one.
  CalcRowsPix(rcs, a.Row1, y, height, a.Row2, dy);
  // The setter matters here: when the walk stops at its limit before covering the height, dy comes
  // out above 255 and is clamped.
  a.Set_Dy2(dy);
  CalcColsPix(rcs, a.Col1, x, width, a.Col2, dx);
  a.Set_Dx2(dx);

  if (a.Row2 > LastRow()) {
    // Moved up to end on the last row.
    std::int32_t r = LastRow();
    double rest = height;
    // Takes row heights off from the bottom up. On leaving, r + 1 is the top row, and a negative
    // rest is the part of that row above the object. For height 50 and 20-pixel rows, rest runs
    // 30, 10, -10: the object starts in the third row from the end, at offset 128.
    while (r > 0 && rest > 0) {
      rest -= Rh(rcs, r);
      --r;
    }
    a.Row1 = r + 1;
    const double h = Rh(rcs, a.Row1);
    // A positive rest means the object is taller than the whole grid; it then starts at the very
    // top of row 1.
    a.dy1_ = h == 0 || rest > 0 ? 0 : RoundToInt(-255 * rest / h);
    a.Row2 = LastRow();
    // One step under the maximum of 255, which keeps the bottom edge just inside the last row.
    a.dy2_ = 254;
  }
  // The same walk for columns. Width 100 over 64-pixel columns leaves rest at 36, then -28, so the
  // object starts in the last column but one at offset 448.
  if (a.Col2 > LastCol()) {
    std::int32_t c = LastCol();
    double rest = width;
    while (c > 0 && rest > 0) {
      rest -= Cw(rcs, c);
      --c;
    }
    a.Col1 = c + 1;
    const double w = Cw(rcs, a.Col1);
    a.dx1_ = w == 0 || rest > 0 ? 0 : RoundToInt(-1024 * rest / w);
    a.Col2 = LastCol();
    a.dx2_ = 1023;
  }
  if (a.Col1 < 1) a.Col1 = 1;
  if (a.Row1 < 1) a.Row1 = 1;
  return a;
}

TClientAnchor TClientAnchor::Create(TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1Pix,
                                    std::int32_t col1, std::int32_t dx1Pix, std::int32_t row2,
                                    std::int32_t dy2Pix, std::int32_t col2, std::int32_t dx2Pix,
                                    IRowColSize* rowColSize, bool spanCells) {
  IRowColSize& rcs = Require(rowColSize);
  TClientAnchor a;
  a.AnchorType = anchorType;
  double x = 0;
  double y = 0;
  a.Row1 = row1;
  a.Col1 = col1;
  CalcFromPixels(rcs, a.Row1, dy1Pix, a.Col1, dx1Pix, spanCells, a.dy1_, a.dx1_, x, y);
  a.Row2 = row2;
  a.Col2 = col2;
  // Reuses x and y as scratch; the first corner's leftovers are not needed, because each corner is
  // worked out on its own.
  CalcFromPixels(rcs, a.Row2, dy2Pix, a.Col2, dx2Pix, spanCells, a.dy2_, a.dx2_, x, y);
  if (a.Col1 < 1) a.Col1 = 1;
  if (a.Row1 < 1) a.Row1 = 1;
  // Here the far corner is cut at the grid's edge and the top-left one stays put, so the object
  // shrinks instead of moving back.
  if (a.Row2 > LastRow()) {
    a.Row2 = LastRow();
    a.dy2_ = 254;
  }
  if (a.Col2 > LastCol()) {
    a.Col2 = LastCol();
    a.dx2_ = 1023;
  }
  return a;
}

// Differs from a default-constructed anchor, which counts as set and has its corners at 0.
TClientAnchor TClientAnchor::Null() {
  TClientAnchor a;
  a.set_ = false;
  a.Row1 = a.Col1 = a.Row2 = a.Col2 = -1;
  return a;
}

// The corners are compared for null anchors too, so a null anchor whose corners were changed no
// longer equals Null(). The fractions in ChildAnchor must match exactly.
bool operator==(const TClientAnchor& a, const TClientAnchor& b) {
  return a.set_ == b.set_ && a.InChart == b.InChart && a.AnchorType == b.AnchorType && a.Col1 == b.Col1 &&
         a.dx1_ == b.dx1_ && a.Row1 == b.Row1 && a.dy1_ == b.dy1_ && a.Col2 == b.Col2 && a.dx2_ == b.dx2_ &&
         a.Row2 == b.Row2 && a.dy2_ == b.dy2_ && a.ChildAnchor == b.ChildAnchor;
}

// Only the corner cells move; offsets, flags and the null state travel with the copy. A null
// anchor stays null while its corners go from -1 to 0.
TClientAnchor TClientAnchor::Inc() const {
  TClientAnchor a = *this;
  a.Row1 = rtl::CheckedAdd(Row1, 1);
  a.Col1 = rtl::CheckedAdd(Col1, 1);
  a.Row2 = rtl::CheckedAdd(Row2, 1);
  a.Col2 = rtl::CheckedAdd(Col2, 1);
  return a;
}

// Undoes Inc. There is no floor at 0: a corner in row 0 becomes -1.
TClientAnchor TClientAnchor::Dec() const {
  TClientAnchor a = *this;
  a.Row1 = rtl::CheckedSub(Row1, 1);
  a.Col1 = rtl::CheckedSub(Col1, 1);
  a.Row2 = rtl::CheckedSub(Row2, 1);
  a.Col2 = rtl::CheckedSub(Col2, 1);
  return a;
}

// Cells decide first, and an offset counts only where both anchors share that edge's cell. If the
// outer anchor starts in row 3 at offset 100, an inner one at row 3, offset 50 fails, while row 4,
// offset 0 passes.
bool TClientAnchor::Contains(const TClientAnchor& inner) const {
  if (inner.Row1 < Row1 || inner.Col1 < Col1 || inner.Row2 > Row2 || inner.Col2 > Col2) return false;
  if (inner.Row1 == Row1 && inner.Get_Dy1() < Get_Dy1()) return false;
  if (inner.Row2 == Row2 && inner.Get_Dy2() > Get_Dy2()) return false;
  if (inner.Col1 == Col1 && inner.Get_Dx1() < Get_Dx1()) return false;
  if (inner.Col2 == Col2 && inner.Get_Dx2() > Get_Dx2()) return false;
  return true;
}

// Half of a 64-pixel column, offset 512, gives 32. A hidden column gives 0 whatever the offset.
std::int32_t TClientAnchor::Dx1Pix(IRowColSize& rowColSize) const {
  return RoundToInt(Get_Dx1() * Cw(rowColSize, Col1) / 1024);
}

std::int32_t TClientAnchor::Dy1Pix(IRowColSize& rowColSize) const {
  return RoundToInt(Get_Dy1() * Rh(rowColSize, Row1) / 255);
}

std::int32_t TClientAnchor::Dx2Pix(IRowColSize& rowColSize) const {
  return RoundToInt(Get_Dx2() * Cw(rowColSize, Col2) / 1024);
}

std::int32_t TClientAnchor::Dy2Pix(IRowColSize& rowColSize) const {
  return RoundToInt(Get_Dy2() * Rh(rowColSize, Row2) / 255);
}

void TClientAnchor::CalcImageCoords(double& top, double& left, double& height, double& width,
                                    IRowColSize& rowColSize) const {
  top = 0;
  // Visits each row above the anchor, so the cost grows with the row number.
  for (std::int32_t r = 1; r < Row1; ++r) top += Rh(rowColSize, r);
  top += Get_Dy1() * Rh(rowColSize, Row1) / 255;
  left = 0;
  for (std::int32_t c = 1; c < Col1; ++c) left += Cw(rowColSize, c);
  left += Get_Dx1() * Cw(rowColSize, Col1) / 1024;
  CalcImageCoords(height, width, rowColSize);
}

void TClientAnchor::CalcImageCoords(double& height, double& width, IRowColSize& rowColSize) const {
  CalcImageCoordsInternal(rowColSize, Row1, Get_Dy1(), Col1, Get_Dx1(), Row2, Get_Dy2(), Col2, Get_Dx2(),
                          height, width);
}

void TClientAnchor::CalcImageCoordsInternal(IRowColSize& rowColSize, std::int32_t row1, std::int32_t dy1,
                                            std::int32_t col1, std::int32_t dx1, std::int32_t row2,
                                            std::int32_t dy2, std::int32_t col2, std::int32_t dx2,
                                            double& height, double& width) {
  // Adds the rows strictly between, the part of row1 below dy1 and the part of row2 above dy2.
  // With 20-pixel rows, row 5 at offset 51 to row 7 at offset 102 gives 16 + 20 + 8 = 44. Corners
  // in reverse row order give 0.
  height = 0;
  if (row2 >= row1) {
    for (std::int32_t r = row1 + 1; r < row2; ++r) height += Rh(rowColSize, r);
    height += Rh(rowColSize, row1) * (255 - dy1) / 255;
    // Within one row, the part below dy2 is taken off again, leaving the height times (dy2 - dy1)
    // / 255: offsets 51 to 102 in a 20-pixel row give 16 - 12 = 4.
    if (row2 == row1) {
      height -= Rh(rowColSize, row2) * (255 - dy2) / 255;
    } else {
      height += Rh(rowColSize, row2) * dy2 / 255;
    }
  }
  width = 0;
  if (col2 >= col1) {
    for (std::int32_t c = col1 + 1; c < col2; ++c) width += Cw(rowColSize, c);
    width += Cw(rowColSize, col1) * (1024 - dx1) / 1024;
    if (col2 == col1) {
      width -= Cw(rowColSize, col2) * (1024 - dx2) / 1024;
    } else {
      width += Cw(rowColSize, col2) * dx2 / 1024;
    }
  }
}

// Sums like CalcImageCoordsInternal but through Rhi, so no pixel conversion enters. Expects Row2
// not to be above Row1.
double TClientAnchor::CalcImageHeightInternal(IRowColSize& rowColSize) const {
  double height = 0;
  for (std::int32_t r = Row1 + 1; r < Row2; ++r) height += Rhi(rowColSize, r);
  height += Rhi(rowColSize, Row1) * (255 - Get_Dy1()) / 255;
  if (Row2 == Row1) {
    height -= Rhi(rowColSize, Row2) * (255 - Get_Dy2()) / 255;
  } else {
    height += Rhi(rowColSize, Row2) * Get_Dy2() / 255;
  }
  return height;
}

double TClientAnchor::Rhi(IRowColSize& rowColSize, std::int32_t row) {
  // The range test comes first so that the sheet is not asked about rows off the grid, which the
  // forward walks reach.
  if (row >= 1 && row <= LastRow() && !rowColSize.IsEmptyRow(row)) return rowColSize.GetRowHeight(row, true);
  return rowColSize.DefaultRowHeightVisual(false);
}

double TClientAnchor::Rh(IRowColSize& rowColSize, std::int32_t row) {
  return Rhi(rowColSize, row) / TTbnConsts::RowHeightDivisor();
}

double TClientAnchor::Cw(IRowColSize& rowColSize, std::int32_t col) {
  const double units =
      col >= 1 && col <= LastCol() ? rowColSize.GetColWidth(col, true) : rowColSize.Get_DefaultColWidth();
  return units / rowColSize.ColMult();
}

void TClientAnchor::SpanCellsToNext(IRowColSize& rowColSize, double& x, double& y, std::int32_t& row,
                                    std::int32_t& col) {
  // The strict comparison keeps an offset equal to the width in its column. Hidden columns are
  // stepped over, since 0 is less than a positive x. In 64-pixel columns, x 150 in column 2
  // becomes 22 in column 4. The bound lets col end up to two past the last column, which tells the
  // caller the position is off the grid.
  while (Cw(rowColSize, col) < x && col <= LastCol() + 1) {
    x -= Cw(rowColSize, col);
    ++col;
  }
  // Steps back for negative offsets: -10 in column 4 becomes 54 in column 3. At column 1 x may
  // stay negative, and CalcFromPixels then sets it to 0.
  while (col > 1 && x < 0) {
    --col;
    x += Cw(rowColSize, col);
  }
  while (Rh(rowColSize, row) < y && row <= LastRow() + 1) {
    y -= Rh(rowColSize, row);
    ++row;
  }
  while (row > 1 && y < 0) {
    --row;
    y += Rh(rowColSize, row);
  }
}

void TClientAnchor::CalcFromPixels(IRowColSize& rowColSize, std::int32_t& row, std::int32_t yPix,
                                   std::int32_t& col, std::int32_t xPix, bool spanCells, std::int32_t& dy,
                                   std::int32_t& dx, double& x, double& y) {
  x = xPix;
  y = yPix;
  if (spanCells) SpanCellsToNext(rowColSize, x, y, row, col);
  // Anything above or left of the grid snaps to its first cell's edge; this has to follow the
  // spanning, which can still bring a negative offset into an earlier cell.
  if (row < 1 || y < 0) {
    row = 1;
    y = 0;
  }
  if (col < 1 || x < 0) {
    col = 1;
    x = 0;
  }
  const double w = Cw(rowColSize, col);
  // Without spanning, an offset past the cell ends at its far edge, which holds dx to at most
  // 1024. The caller gets the cut x back as well.
  if (x > w) x = w;
  dx = w == 0 ? 0 : RoundToInt(1024 * x / w);
  const double h = Rh(rowColSize, row);
  if (y > h) y = h;
  dy = h == 0 ? 0 : RoundToInt(255 * y / h);
}

void TClientAnchor::CalcColsPix(IRowColSize& rowColSize, std::int32_t col1, double x, double width,
                                std::int32_t& col2, std::int32_t& dx2) {
  std::int32_t c = col1;
  // acc is the distance from the object's left edge to the right edge of column c. Starting 16
  // pixels into a 64-pixel column with width 100, it goes 48, 112; the 12 pixels too many lie
  // right of the object, so dx2 is 1024 * 52 / 64 = 832.
  double acc = Cw(rowColSize, col1) - x;
  while (acc < width && c <= LastCol() + 1) {
    ++c;
    acc += Cw(rowColSize, c);
  }
  col2 = c;
  const double w = Cw(rowColSize, c);
  dx2 = w == 0 ? 0 : RoundToInt(1024 * (w - (acc - width)) / w);
}

void TClientAnchor::CalcRowsPix(IRowColSize& rowColSize, std::int32_t row1, double y, double height,
                                std::int32_t& row2, std::int32_t& dy2) {
  std::int32_t r = row1;
  double acc = Rh(rowColSize, row1) - y;
  // An object ending exactly on a row's bottom edge stays in that row with dy2 255. Past the grid,
  // r can reach LastRow() + 2, and the size-based Create reads such a row as the signal to move
  // the object up.
  while (acc < height && r <= LastRow() + 1) {
    ++r;
    acc += Rh(rowColSize, r);
  }
  row2 = r;
  const double h = Rh(rowColSize, r);
  dy2 = h == 0 ? 0 : RoundToInt(255 * (h - (acc - height)) / h);
}

}  // namespace tabulon
