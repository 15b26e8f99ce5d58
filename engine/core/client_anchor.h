#pragma once
// How drawing objects sit on the cell grid: the anchor values the engine exchanges, and the
// arithmetic that turns an anchor into pixels and back through a sheet's row heights and column
// widths. Pixel operations expect 1-based rows and columns.
#include <cstdint>
#include <memory>

#include "engine/core/root_object.h"

namespace tabulon {

struct TTbnFont;
struct TCachedFontWidth;

// The binary format's anchor flags, kept unchanged; other values than these three can occur.
enum class TTbnAnchorType : std::int32_t { MoveAndSize = 0, MoveNoSize = 2, NoMoveNoSize = 3 };

// The Open XML anchor element an anchor is written as.
enum class TCellAnchorType : std::uint8_t { Absolute = 0, OneCell = 1, TwoCell = 2 };

// The row heights and column widths of one sheet. Rows and columns are 1-based; heights in twips,
// widths in 1/256 of the default font's "0".
class IRowColSize {
 public:
  virtual ~IRowColSize() = default;
  // Height of a row that has no row record; useFontHeight: a height that is not custom follows
  // the default font.
  virtual std::int32_t DefaultRowHeightVisual(bool useFontHeight) = 0;
  virtual bool IsEmptyRow(std::int32_t row) = 0;
  // 0 for a hidden row when hiddenIsZero; the default visual height for a row without its own.
  virtual std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) = 0;
  // 0 for a hidden column when hiddenIsZero; the default width for a column without settings.
  virtual std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) = 0;
  // The workbook's one-entry cache of the default font's digit width.
  virtual void GetCachedFont0(TCachedFontWidth& cache) = 0;
  virtual void SetCachedFont0(const TCachedFontWidth& cache) = 0;
  virtual std::int32_t Get_DefaultColWidth() = 0;
  virtual void Set_DefaultColWidth(std::int32_t value) = 0;
  virtual bool Get_ShowFormulaText() = 0;
  virtual void Set_ShowFormulaText(bool value) = 0;
  // The font of the workbook's first cell format.
  virtual void Get_GetDefaultFont(TTbnFont& font) = 0;
  virtual double Get_WidthCorrection() = 0;
  virtual void Set_WidthCorrection(double value) = 0;
  virtual double Get_HeightCorrection() = 0;
  virtual void Set_HeightCorrection(double value) = 0;
  virtual std::int32_t Get_ScreenScaling() = 0;
  virtual void Set_ScreenScaling(std::int32_t value) = 0;
  // Column-width units per pixel for this sheet: what the width metrics compute from the
  // measured digit width and whether the sheet shows formulas.
  virtual double ColMult() = 0;
};

// A grouped shape's edges as fractions of its group's extent: 0 the group's left or top edge, 1
// its right or bottom edge.
struct TChildAnchor {
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;

  static TChildAnchor Create(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2, true}; }
  bool IsNull() const { return !IsSet; }
  bool HasValue() const { return IsSet; }
  TChildAnchor Clone() const { return *this; }
  friend bool operator==(const TChildAnchor&, const TChildAnchor&) = default;

  bool IsSet = false;
};

// The size in pixels of a picture in a page header or footer.
struct THeaderOrFooterAnchor {
  std::int64_t Width = 0;
  std::int64_t Height = 0;

  static THeaderOrFooterAnchor Create(std::int64_t width, std::int64_t height) { return {width, height}; }
  static THeaderOrFooterAnchor Null() { return THeaderOrFooterAnchor(); }
  bool IsNull() const { return Width == 0 && Height == 0; }
  bool HasValue() const { return !IsNull(); }
  static bool EqualValues(const THeaderOrFooterAnchor& a, const THeaderOrFooterAnchor& b);
  THeaderOrFooterAnchor Clone() const { return *this; }
  // The binary record's data: width and height as unsigned 32-bit integers.
  static constexpr std::int32_t Get_Length() { return 8; }
};

// An object's absolute rectangle, saved while rows or columns change. Horizontal coordinates are
// column-width units times 1024, vertical ones twips times 255.
class TAbsoluteAnchorRect : public TTabulonObject {
 public:
  TAbsoluteAnchorRect(std::int32_t anchorType, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                      std::int64_t y2)
      : AnchorType(anchorType), X1(x1), X2(x2), Y1(y1), Y2(y2) {}
  std::unique_ptr<TAbsoluteAnchorRect> Clone() const {
    return std::make_unique<TAbsoluteAnchorRect>(AnchorType, X1, Y1, X2, Y2);
  }

  std::int32_t AnchorType;
  std::int64_t X1;
  std::int64_t X2;
  std::int64_t Y1;
  std::int64_t Y2;
};

// The grid anchor of an object: the cells of its top-left and bottom-right corners, each with an
// offset inside the cell (1/1024 of the column width, 1/255 of the row height).
class TClientAnchor {
 public:
  // Chart coordinates: never checked against the grid.
  bool InChart = false;
  TTbnAnchorType AnchorType = TTbnAnchorType::MoveAndSize;
  std::int32_t Col1 = 0;
  std::int32_t Row1 = 0;
  std::int32_t Col2 = 0;
  std::int32_t Row2 = 0;
  // Takes no part in equality.
  TCellAnchorType CellAnchorType = TCellAnchorType::TwoCell;
  TChildAnchor ChildAnchor;

  static TClientAnchor Create() { return TClientAnchor(); }
  static TClientAnchor Create(TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1,
                              std::int32_t col1, std::int32_t dx1, std::int32_t row2, std::int32_t dy2,
                              std::int32_t col2, std::int32_t dx2) {
    return Create(false, anchorType, row1, dy1, col1, dx1, row2, dy2, col2, dx2);
  }
  // Unless inChart, rows outside 0..last row + 1 and columns outside 0..last column + 1 raise the
  // row or column index error.
  static TClientAnchor Create(bool inChart, TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1,
                              std::int32_t col1, std::int32_t dx1, std::int32_t row2, std::int32_t dy2,
                              std::int32_t col2, std::int32_t dx2);
  // From a top-left cell with pixel offsets and a size in pixels; an object that would end past the
  // grid is moved back to end at its edge.
  static TClientAnchor Create(TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1Pix,
                              std::int32_t col1, std::int32_t dx1Pix, std::int32_t height, std::int32_t width,
                              IRowColSize* rowColSize);
  // From two cells with pixel offsets; with spanCells an offset past its cell moves on to the next.
  static TClientAnchor Create(TTbnAnchorType anchorType, std::int32_t row1, std::int32_t dy1Pix,
                              std::int32_t col1, std::int32_t dx1Pix, std::int32_t row2, std::int32_t dy2Pix,
                              std::int32_t col2, std::int32_t dx2Pix, IRowColSize* rowColSize,
                              bool spanCells);
  // Not set, corners -1.
  static TClientAnchor Null();

  bool IsNull() const { return !set_; }
  bool HasValue() const { return set_; }
  friend bool operator==(const TClientAnchor& a, const TClientAnchor& b);
  TClientAnchor Clone() const { return *this; }

  // Offsets are held in 0..1024 (dx) and 0..255 (dy) on every write and read.
  std::int32_t Get_Dx1() const { return ClampDx(dx1_); }
  std::int32_t Get_Dy1() const { return ClampDy(dy1_); }
  std::int32_t Get_Dx2() const { return ClampDx(dx2_); }
  std::int32_t Get_Dy2() const { return ClampDy(dy2_); }
  void Set_Dx1(std::int32_t value) { dx1_ = ClampDx(value); }
  void Set_Dy1(std::int32_t value) { dy1_ = ClampDy(value); }
  void Set_Dx2(std::int32_t value) { dx2_ = ClampDx(value); }
  void Set_Dy2(std::int32_t value) { dy2_ = ClampDy(value); }

  // 0-based to 1-based and back.
  TClientAnchor Inc() const;
  TClientAnchor Dec() const;
  // True when inner lies inside this anchor; equal anchors contain each other.
  bool Contains(const TClientAnchor& inner) const;

  std::int32_t Dx1Pix(IRowColSize& rowColSize) const;
  std::int32_t Dy1Pix(IRowColSize& rowColSize) const;
  std::int32_t Dx2Pix(IRowColSize& rowColSize) const;
  std::int32_t Dy2Pix(IRowColSize& rowColSize) const;

  // The object's rectangle in pixels from the sheet's top-left corner.
  void CalcImageCoords(double& top, double& left, double& height, double& width,
                       IRowColSize& rowColSize) const;
  void CalcImageCoords(double& height, double& width, IRowColSize& rowColSize) const;
  // The height in twips.
  double CalcImageHeightInternal(IRowColSize& rowColSize) const;

  static constexpr std::int32_t Get_Biff8Length() { return 18; }

  // Pixel height of a row and width of a column; rows without a record and cells off the grid
  // count the default, hidden ones 0.
  static double Rh(IRowColSize& rowColSize, std::int32_t row);
  static double Rhi(IRowColSize& rowColSize, std::int32_t row);
  static double Cw(IRowColSize& rowColSize, std::int32_t col);
  // Moves a pixel position into the cell that holds it; an offset equal to the cell's size stays
  // at its far edge.
  static void SpanCellsToNext(IRowColSize& rowColSize, double& x, double& y, std::int32_t& row,
                              std::int32_t& col);
  // One corner from a cell and pixel offsets: its cell, its offsets and the pixel offsets left in
  // the cell.
  static void CalcFromPixels(IRowColSize& rowColSize, std::int32_t& row, std::int32_t yPix, std::int32_t& col,
                             std::int32_t xPix, bool spanCells, std::int32_t& dy, std::int32_t& dx, double& x,
                             double& y);
  // The far column (row) of an object width (height) pixels wide that starts x pixels into col1.
  static void CalcColsPix(IRowColSize& rowColSize, std::int32_t col1, double x, double width,
                          std::int32_t& col2, std::int32_t& dx2);
  static void CalcRowsPix(IRowColSize& rowColSize, std::int32_t row1, double y, double height,
                          std::int32_t& row2, std::int32_t& dy2);
  static void CalcImageCoordsInternal(IRowColSize& rowColSize, std::int32_t row1, std::int32_t dy1,
                                      std::int32_t col1, std::int32_t dx1, std::int32_t row2,
                                      std::int32_t dy2, std::int32_t col2, std::int32_t dx2, double& height,
                                      double& width);

 private:
  static std::int32_t ClampDx(std::int32_t v) { return v < 0 ? 0 : (v > 1024 ? 1024 : v); }
  static std::int32_t ClampDy(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

  std::int32_t dx1_ = 0;
  std::int32_t dy1_ = 0;
  std::int32_t dx2_ = 0;
  std::int32_t dy2_ = 0;
  bool set_ = true;
};

}  // namespace tabulon
