#pragma once
// Small value records a sheet hands out: page header and footer, view settings, runs of column
// settings, a row-and-column pair and the formula-text state.
#include <cstdint>
#include <string>

#include "engine/core/tbn_consts.h"

namespace tabulon {

struct THeaderAndFooter {
  std::u16string DefaultHeader;
  std::u16string DefaultFooter;
  std::u16string EvenHeader;
  std::u16string EvenFooter;
  std::u16string FirstHeader;
  std::u16string FirstFooter;
  bool DifferentOddEven = false;
  bool DifferentFirst = false;
  bool ScaleWithDoc = false;
  bool AlignWithMargins = false;

  static THeaderAndFooter Create() { return THeaderAndFooter(); }

  const std::u16string& Get_DefaultHeader() const { return DefaultHeader; }
  const std::u16string& Get_DefaultFooter() const { return DefaultFooter; }
  const std::u16string& Get_EvenHeader() const { return EvenHeader; }
  const std::u16string& Get_EvenFooter() const { return EvenFooter; }
  const std::u16string& Get_FirstHeader() const { return FirstHeader; }
  const std::u16string& Get_FirstFooter() const { return FirstFooter; }

  // One header (footer) for every page.
  void SetAllHeaders(std::u16string text) {
    DefaultHeader = std::move(text);
    DifferentOddEven = false;
    DifferentFirst = false;
  }
  void SetAllFooters(std::u16string text) {
    DefaultFooter = std::move(text);
    DifferentOddEven = false;
    DifferentFirst = false;
  }
};

struct TSheetView {
  // The sheet's view kind as the sheet reports it.
  std::int32_t ViewType = 0;
  bool ShowWhitespace = false;
  bool ShowRuler = false;
  // Percent.
  std::int32_t ZoomNormal = 0;
  std::int32_t ZoomPageLayout = 0;
  std::int32_t ZoomPageBreakPreview = 0;

  static TSheetView Create(std::int32_t viewType, bool showWhitespace, bool showRuler,
                           std::int32_t zoomNormal, std::int32_t zoomPageLayout,
                           std::int32_t zoomPageBreakPreview) {
    return {viewType, showWhitespace, showRuler, zoomNormal, zoomPageLayout, zoomPageBreakPreview};
  }
};

// A run of columns with the same settings, as the column-settings list reports it.
struct TColumnBlock {
  // 1-based.
  std::int32_t FirstCol = 0;
  std::int32_t LastCol = 0;
  std::int32_t Width = 0;
  std::int32_t XF = 0;
  std::int32_t Options = 0;

  static TColumnBlock Create(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width, std::int32_t xf,
                             std::int32_t options) {
    return {firstCol, lastCol, width, xf, options};
  }
};

struct TCellRowAndCol {
  std::int32_t Row = 0;
  std::int32_t Col = 0;

  static TCellRowAndCol Create(std::int32_t row, std::int32_t col) { return {row, col}; }
  friend bool operator==(const TCellRowAndCol&, const TCellRowAndCol&) = default;
  std::int32_t GetHashCode() const { return Row * 16411 ^ Col; }
};

// The state in which formula text is written.
struct TWState {
  TReferenceStyle ReferenceStyle = TReferenceStyle::A1;

  bool IsR1C1() const { return ReferenceStyle == TReferenceStyle::R1C1; }
};

}  // namespace tabulon
