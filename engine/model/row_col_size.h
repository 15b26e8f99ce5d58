#pragma once
// A sheet's row heights, column widths and default font for the anchor arithmetic. It reads the
// sheet live and owns nothing of it; the sheet must outlive it. Rows and columns are 1-based.
#include <cstdint>

#include "engine/core/client_anchor.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TSheet;

class RowColSize : public TRefCountObject, public IRowColSize {
 public:
  RowColSize(std::int32_t screenScaling, double heightCorrection, double widthCorrection, TSheet& sheet);

  std::int32_t DefaultRowHeightVisual(bool useFontHeight) override;
  bool IsEmptyRow(std::int32_t row) override;
  std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) override;
  std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) override;
  void GetCachedFont0(TCachedFontWidth& cache) override;
  void SetCachedFont0(const TCachedFontWidth& cache) override;
  std::int32_t Get_DefaultColWidth() override;
  void Set_DefaultColWidth(std::int32_t value) override;
  // False without a WINDOW2.
  bool Get_ShowFormulaText() override;
  // Needs the WINDOW2 every loaded or new sheet has; without one nothing changes.
  void Set_ShowFormulaText(bool value) override;
  void Get_GetDefaultFont(TTbnFont& font) override;
  double Get_WidthCorrection() override { return widthCorrection_; }
  void Set_WidthCorrection(double value) override { widthCorrection_ = value; }
  double Get_HeightCorrection() override { return heightCorrection_; }
  void Set_HeightCorrection(double value) override { heightCorrection_ = value; }
  std::int32_t Get_ScreenScaling() override { return screenScaling_; }
  void Set_ScreenScaling(std::int32_t value) override { screenScaling_ = value; }
  double ColMult() override;

 private:
  TSheet& sheet_;
  double heightCorrection_;
  double widthCorrection_;
  std::int32_t screenScaling_;
};

}  // namespace tabulon
