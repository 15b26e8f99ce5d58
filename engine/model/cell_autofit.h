#pragma once
// Row and column autofit: the calculators that measure one cell's text through the render engine,
// and the sheet-wide pass that fits rows or columns, settling merged ranges afterwards.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/client_anchor.h"
#include "engine/core/rich_string.h"
#include "engine/core/root_object.h"

namespace tabulon {

class IMergedCellBounds;
class IRowColSize;
class TExcelFile;
class TRenderEngine;
class TSheet;
class TWorkbookGlobals;
class TXFRecord;
struct TTbnFont;
struct TUISize;

// A merged range met while measuring single cells (1-based) and the size its text needs across
// the whole range: column units for widths, twentieths of a point for heights.
struct TMultipleCellAutofit {
  TXlsCellRange Range;
  std::int32_t NeededSize = 0;
};
using TMultipleCellAutofitList = std::vector<TMultipleCellAutofit>;

// What a calculator reads of the sheet being measured besides the model; rows and columns 1-based.
struct TAutofitSheetContext {
  TExcelFile* Workbook = nullptr;
  // 1-based.
  std::int32_t Sheet = 1;
  IMergedCellBounds* Merged = nullptr;
  double CellMarginFactor = 1.0;
};

class TAutofitCalcBase : public TTabulonObject {
 public:
  ~TAutofitCalcBase() override;

 protected:
  // Raises the render engine's error when none is installed.
  explicit TAutofitCalcBase(TWorkbookGlobals& globals);
  const TXFRecord& XFRecord(std::int32_t xf) const;
  // Lays the text out; false when it gives no lines.
  bool Measure(const TXFRecord& xf, const TRichString& text, double maxWidth, bool vertical, double& widest,
               double& totalHeight) const;
  // The same with a font and reading order of the caller's; extent is what the layout reports.
  bool Measure(const TTbnFont& font, std::int32_t readOrder, const TRichString& text, double maxWidth,
               bool vertical, double& widest, double& totalHeight, TUISize& extent) const;
  // 1-based merged range of the cell, or the cell itself.
  static TXlsCellRange MergedRange(const TAutofitSheetContext& context, std::int32_t row, std::int32_t col);

  TWorkbookGlobals& globals_;
  std::unique_ptr<TRenderEngine> engine_;
};

class TColWidthCalc final : public TAutofitCalcBase {
 public:
  explicit TColWidthCalc(TWorkbookGlobals& globals) : TAutofitCalcBase(globals) {}
  // Column units; 0 for a cell merged over several columns, which goes to pending instead.
  std::int32_t CalcCellWidth(const TAutofitSheetContext& context, std::int32_t row, std::int32_t col,
                             const TRichString& text, std::int32_t xf, double rowFactor, double colFactor,
                             TMultipleCellAutofitList* pending) const;
};

class TRowHeightCalc final : public TAutofitCalcBase {
 public:
  explicit TRowHeightCalc(TWorkbookGlobals& globals) : TAutofitCalcBase(globals) {}
  // Twentieths of a point; one line of the XF's font for a cell merged over several rows, which
  // goes to pending instead.
  std::int32_t CalcCellHeight(const TAutofitSheetContext& context, std::int32_t row, std::int32_t col,
                              const TRichString& text, std::int32_t xf, double rowFactor, double colFactor,
                              TMultipleCellAutofitList* pending) const;
  // A comment box (1-based anchor) from the same top-left corner that fits text in the first
  // format's font: its height measured for its width, times heightFactor, plus extraHeight pixels;
  // then, unless ratio is 0, reshaped toward width / height = ratio, at most five times. keepSize
  // keeps the box at least as high and as wide as anchor.
  TClientAnchor CalcCommentHeight(const TAutofitSheetContext& context, IRowColSize& rowColSize,
                                  const TRichString& text, double ratio, bool keepSize, double heightFactor,
                                  double extraHeight, const TClientAnchor& anchor) const;

 private:
  TClientAnchor FitCommentHeight(const TAutofitSheetContext& context, IRowColSize& rowColSize,
                                 const TRichString& text, bool keepSize, double heightFactor,
                                 double extraHeight, double startHeight, const TClientAnchor& box) const;
  // One line of the XF's font, worked out on first use.
  std::int32_t XFRowHeight(std::int32_t xf) const;
  mutable std::vector<std::int32_t> xfRowHeights_;
};

// How a fitted size is corrected: a factor (used when neither 1 nor negative), an addend, and
// bounds (negative: the current size; a maximum of 0: none).
struct TAutofitParams {
  double Adjustment = 1.0;
  std::int32_t AdjustmentFixed = 0;
  std::int32_t Min = 0;
  std::int32_t Max = 0;
};

class TCellAutofit {
 public:
  // Which row (column) of a merged range from first to last grows, by mode 1-10; core error 0 for
  // any other mode.
  static std::int32_t GetCellToGrow(std::int32_t first, std::int32_t last, std::int32_t mode);

  // Rows and columns 0-based; a negative col2 runs to each row's last cell. The render engine's
  // error, or core error 0 for a merged mode outside 0..11, comes before any row changes.
  static void RecalcRowHeights(const TAutofitSheetContext& context, TSheet& sheet, IRowColSize& metrics,
                               std::int32_t col1, std::int32_t col2, std::int32_t row1, std::int32_t row2,
                               bool fitCustomRows, bool keepAutomatic, bool markedOnly,
                               const TAutofitParams& params, std::int32_t mergedMode);
  static void RecalcColWidths(const TAutofitSheetContext& context, TSheet& sheet, IRowColSize& metrics,
                              std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2,
                              bool skipStrings, bool markedOnly, const TAutofitParams& params,
                              std::int32_t mergedMode);
};

}  // namespace tabulon
