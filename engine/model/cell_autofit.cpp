/*
 * Computes the row heights and column widths that fit the cells' text. Each pass walks its rows or
 * columns, asks a calculator what each text needs, and sets the largest answer after adjustments
 * and bounds. A cell merged along the direction being sized goes on a pending list instead, and is
 * handled once the single lines have their final sizes, so that just the shortfall is spread. The
 * sheet's own calls take indexes from 0, while the workbook calls, the calculators and the pending
 * ranges count from 1, hence the + 1 and - 1 throughout. Comment boxes are fitted separately with
 * the same text measuring.
 */
#include "engine/model/cell_autofit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/core/cell_value.h"
#include "engine/core/client_anchor.h"
#include "engine/core/excel_file.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/text_direction.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::int32_t kAutofitMaxRowHeight = 8192;
constexpr std::int32_t kAutofitMaxColWidth = 65535;
// One past the modes GetCellToGrow accepts; SpreadExtra handles it itself.
constexpr std::int32_t kAllEvenly = 11;
// A wrap width meant to be too large to break a line, for text that is rotated or does not wrap.
constexpr double kUnboundedWidth = 1000000;

std::int32_t CeilingToInt(double value) {
  const double c = TbnMath::Ceiling(value);
  // Written as a negated range test so that NaN fails it too. The check comes before the cast
  // because converting an out-of-range double to an integer is undefined.
  if (!(c >= -2147483648.0 && c <= 2147483647.0)) rtl::RaiseRangeError();
  return static_cast<std::int32_t>(c);
}

std::int32_t TruncToInt(double value) {
  const double t = std::trunc(value);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) rtl::RaiseRangeError();
  return static_cast<std::int32_t>(t);
}

// A factor of 100 gives 72 points and one of 25 gives 18.
double MarginPoints(const TAutofitSheetContext& context) { return context.CellMarginFactor * 72 / 100; }

// Null when the row does not exist; a caller must test for that or add the row first.
TRowRecord* AutofitRowRecord(const TCellList& cells, std::int32_t row) {
  if (!cells.HasRow(row)) return nullptr;
  return static_cast<const TCellAndRowRecordList&>(cells.Get_Item(row)).Get_RowRecord();
}

// The size after the adjustment, addend and bounds; current stands for negative bounds.
std::int32_t AdjustedSize(std::int32_t size, std::int32_t current, TAutofitParams p, std::int32_t limit) {
  if (p.Min < 0) p.Min = current;
  if (p.Max < 0) p.Max = current;
  // An adjustment of 1 or below 0 leaves the size alone. The order matters: factor, addend, upper
  // bound, lower bound, limit. Size 300 with factor 1.5, addend 10 and Max 400 goes 450, 460, 400.
  // Max 0 means no upper bound, Min wins over a smaller Max, and the limit wins over both.
  if (p.Adjustment != 1 && p.Adjustment >= 0)
    size = static_cast<std::int32_t>(TbnMath::Round(size * p.Adjustment));
  size += p.AdjustmentFixed;
  if (p.Max > 0) size = std::min(size, p.Max);
  size = std::max(size, p.Min);
  return std::min(size, limit);
}

// Zero in a row's or column's own settings means "not set" and keeps the value given for the whole
// call. The addend and bounds may be negative; the factor replaces the general one when it is
// above 0.
TAutofitParams Overridden(TAutofitParams p, double adjustment, std::int32_t fixed, std::int32_t min,
                          std::int32_t max) {
  if (adjustment > 0) p.Adjustment = adjustment;
  if (fixed != 0) p.AdjustmentFixed = fixed;
  if (min != 0) p.Min = min;
  if (max != 0) p.Max = max;
  return p;
}

void CheckMergedMode(std::int32_t mergedMode) {
  // Mode 0 passes: it means merged cells do not resize anything, and the passes return before
  // SpreadExtra could see it.
  if (mergedMode < 0 || mergedMode > kAllEvenly) TTbnMessages::ThrowException(TbnErr{0});
}

// The amount each line of a merged range gets, by first, last and extra.
template <typename Grow>
void SpreadExtra(std::int32_t first, std::int32_t last, std::int32_t extra, std::int32_t mergedMode,
                 const Grow& grow) {
  if (mergedMode == kAllEvenly) {
    const std::int32_t count = last - first + 1;
    const std::int32_t per = extra / count;
    for (std::int32_t i = first; i < last; ++i) grow(i, per);
    // The last line takes what integer division left over, so the shares add up to extra: 10 over
    // three lines gives 3, 3 and 4.
    grow(last, extra - (count - 1) * per);
  } else {
    grow(TCellAutofit::GetCellToGrow(first, last, mergedMode), extra);
  }
}

}  // namespace

// --- calculators ---

TAutofitCalcBase::TAutofitCalcBase(TWorkbookGlobals& globals)
    : globals_(globals), engine_(RenderFactory().CreateRenderEngine()) {}

TAutofitCalcBase::~TAutofitCalcBase() = default;

const TXFRecord& TAutofitCalcBase::XFRecord(std::int32_t xf) const {
  const TXFRecordList& xfs = globals_.Get_CellXFs();
  if (xf < 0 || xf >= xfs.Get_Count()) rtl::RaiseRangeError();
  return *xfs.Get_Item(xf);
}

TXlsCellRange TAutofitCalcBase::MergedRange(const TAutofitSheetContext& context, std::int32_t row,
                                            std::int32_t col) {
  // The merged cell lookup counts from 0, so the cell goes in one lower and the range comes back
  // one higher. An unmerged cell yields a range of just itself.
  const TXlsCellRange m = context.Merged->CellMergedBounds(row - 1, col - 1);
  return TXlsCellRange::Create(m.Top + 1, m.Left + 1, m.Bottom + 1, m.Right + 1);
}

bool TAutofitCalcBase::Measure(const TXFRecord& xf, const TRichString& text, double maxWidth, bool vertical,
                               double& widest, double& totalHeight) const {
  TFontRecordList& fonts = globals_.Get_Fonts();
  TUISize extent;
  return Measure(fonts.Get_Item(xf.GetActualFontIndex(fonts))->TbnFont(), xf.Get_IReadOrder(), text, maxWidth,
                 vertical, widest, totalHeight, extent);
}

bool TAutofitCalcBase::Measure(const TTbnFont& font, std::int32_t readOrder, const TRichString& text,
                               double maxWidth, bool vertical, double& widest, double& totalHeight,
                               TUISize& extent) const {
  TRenderFactory& factory = RenderFactory();
  TRenderFont& renderFont = engine_->GetFont(font, 1.0);
  const std::unique_ptr<TTextLines> lines = factory.CreateTextLines();
  std::vector<double> partialWidths;
  TTextAndUnicodeInfo info = TTextAndUnicodeInfo::Create(text, readOrder);
  factory.SplitTextInLines(*engine_, info, 1.0, renderFont, maxWidth, *lines, extent, vertical,
                           partialWidths);
  // The text's size is its widest line by the sum of its line heights. Both stay 0, and the answer
  // is false, when the text splits into no lines.
  widest = 0;
  totalHeight = 0;
  for (std::int32_t i = 0; i < lines->LineCount(); ++i) {
    totalHeight += lines->LineHeight(i);
    widest = std::max(widest, lines->LineWidth(i));
  }
  return lines->LineCount() > 0;
}

// Returns the width the cell needs from its own column. A cell merged across columns returns 0 and
// is queued on pending, so it cannot widen one column on its own; a merge down a single column is
// treated like a plain cell.
std::int32_t TColWidthCalc::CalcCellWidth(const TAutofitSheetContext& context, std::int32_t row,
                                          std::int32_t col, const TRichString& text, std::int32_t xf,
                                          double rowFactor, double colFactor,
                                          TMultipleCellAutofitList* pending) const {
  if (text.IsEmpty()) return 0;
  const TXFRecord& record = XFRecord(xf);
  bool vertical = false;
  const double angle = RenderFactory().GetTextRotation(record.Get_Rotation(), vertical,
                                                       context.Workbook->Get_SheetIsRightToLeft());
  const double margin = MarginPoints(context);
  const TXlsCellRange merged = MergedRange(context, row, col);
  double maxWidth = kUnboundedWidth;
  TRichString laidOut = text;
  // Text turned upright runs along the rows, so it wraps against the height of the merged rows.
  // Dividing by rowFactor undoes the scaling that sizes get at the end, which puts the heights in
  // the same unit as the margins.
  if ((angle == 90 || angle == -90) && record.Get_WillWrap()) {
    double rows = 0;
    for (std::int32_t r = merged.Top; r <= merged.Bottom; ++r)
      rows += context.Workbook->GetRowHeight(context.Sheet, r, true) / rowFactor;
    maxWidth = rows - 2 * margin;
  } else {
    // Without wrapping the text stays one line whatever line feeds it holds.
    std::u16string oneLine = text.Value();
    // Line feeds are replaced rather than removed so that each character keeps its index, and
    // positions taken from the original text still fit.
    std::replace(oneLine.begin(), oneLine.end(), u'\n', u'\0');
    laidOut = TRichString(std::move(oneLine), text, 0);
  }
  double widest = 0;
  double totalHeight = 0;
  if (!Measure(record, laidOut, maxWidth, vertical, widest, totalHeight)) return 0;
  if (angle != 0) {
    const double a = angle * std::numbers::pi / 180;
    // The horizontal extent of the rotated text box. A text 100 wide and 20 high at 30 degrees
    // needs 86.6 + 10 = 96.6; at 90 degrees the width becomes the text's height.
    widest = widest * std::cos(a) + std::fabs(std::sin(a)) * totalHeight;
  }
  // Rounded up after scaling, so a fraction of a unit never cuts the text.
  const std::int32_t result = CeilingToInt((4 * margin + widest) * colFactor);
  if (merged.Right > merged.Left) {
    if (pending != nullptr) pending->push_back({merged, result});
    return 0;
  }
  return std::max(result, 0);
}

// Keeps the box's corner and width and finds the height its text takes, measured in the font of
// cell format 0.
TClientAnchor TRowHeightCalc::FitCommentHeight(const TAutofitSheetContext& context, IRowColSize& rowColSize,
                                               const TRichString& text, bool keepSize, double heightFactor,
                                               double extraHeight, double startHeight,
                                               const TClientAnchor& box) const {
  double height = 0;
  double width = 0;
  box.CalcImageCoords(height, width, rowColSize);
  TFontRecordList& fonts = globals_.Get_Fonts();
  const TTbnFont font = fonts.Get_Item(XFRecord(0).GetActualFontIndex(fonts))->TbnFont();
  // Pixels to points at 96 to 72: a box 200 pixels wide offers 150 points, less a margin on each
  // side.
  const double maxWidth = width * 72 / 96 - 2 * MarginPoints(context);
  double widest = 0;
  double totalHeight = 0;
  TUISize extent;
  Measure(font, 0, text, maxWidth, false, widest, totalHeight, extent);
  // Back from points to pixels with a fifth added: 72 points of text become 96, then 115.2,
  // rounded up to 116 when the factor is 1 and nothing extra is asked for.
  std::int32_t newHeight = CeilingToInt(extent.Height / 72 * 96 * 1.2 * heightFactor + extraHeight);
  if (keepSize && newHeight < startHeight) newHeight = CeilingToInt(startHeight);
  return TClientAnchor::Create(box.AnchorType, box.Row1, box.Dy1Pix(rowColSize), box.Col1,
                               box.Dx1Pix(rowColSize), newHeight, TruncToInt(width), &rowColSize);
}

// Alternates between fitting the height to the text and reshaping the box toward ratio, since a
// new width changes how the text wraps. A ratio of 0 stops after the first fit.
TClientAnchor TRowHeightCalc::CalcCommentHeight(const TAutofitSheetContext& context, IRowColSize& rowColSize,
                                                const TRichString& text, double ratio, bool keepSize,
                                                double heightFactor, double extraHeight,
                                                const TClientAnchor& anchor) const {
  constexpr std::int32_t kPasses = 5;
  constexpr double kLeastWidthChange = 30;
  double startHeight = 0;
  double startWidth = 0;
  anchor.CalcImageCoords(startHeight, startWidth, rowColSize);
  TClientAnchor current = anchor;
  for (std::int32_t pass = 0; pass < kPasses; ++pass) {
    current = FitCommentHeight(context, rowColSize, text, keepSize, heightFactor, extraHeight, startHeight,
                               current);
    double height = 0;
    double width = 0;
    current.CalcImageCoords(height, width, rowColSize);
    if (ratio == 0 || width <= 0 || height <= 0) break;
    // ratio is width over height. Multiplying the width by k and dividing the height by k keeps
    // the area and reaches the ratio: for ratio 2, a box 100 wide and 200 high gives proportion 4
    // and k = 2, so 200 by 100.
    const double proportion = ratio * height / width;
    if (proportion <= 0) break;
    const double k = std::sqrt(proportion);
    double newWidth = width * k;
    // A change under 30 pixels is not worth another pass, and leaving here returns a box whose
    // height was just fitted to its text.
    if (std::fabs(newWidth - width) < kLeastWidthChange) break;
    if (keepSize && newWidth < startWidth) newWidth = startWidth;
    // The same area from the same corner, turned toward the ratio; the last pass keeps this shape.
    current = TClientAnchor::Create(current.AnchorType, current.Row1, current.Dy1Pix(rowColSize),
                                    current.Col1, current.Dx1Pix(rowColSize), TruncToInt(height / k),
                                    TruncToInt(newWidth), &rowColSize);
  }
  return current;
}

std::int32_t TRowHeightCalc::XFRowHeight(std::int32_t xf) const {
  const TXFRecordList& xfs = globals_.Get_CellXFs();
  // One cached height per cell format, with -1 for not yet measured. The cache starts over when
  // the number of formats changes; a font edited while the count stays the same is not noticed, so
  // a calculator should not outlive such edits.
  if (xfRowHeights_.size() != static_cast<std::size_t>(xfs.Get_Count()))
    xfRowHeights_.assign(static_cast<std::size_t>(xfs.Get_Count()), -1);
  // Indexes without a range check; CalcCellHeight tests xf before calling.
  std::int32_t& height = xfRowHeights_[static_cast<std::size_t>(xf)];
  if (height < 0) {
    // Fonts that need measuring are measured only when a row uses them.
    TFontRecordList& fonts = globals_.Get_Fonts();
    height = TExcelMetrics::GetRowHeightInPixels(
        fonts.Get_Item(xfs.Get_Item(xf)->GetActualFontIndex(fonts))->TbnFont());
  }
  return height;
}

std::int32_t TRowHeightCalc::CalcCellHeight(const TAutofitSheetContext& context, std::int32_t row,
                                            std::int32_t col, const TRichString& text, std::int32_t xf,
                                            double rowFactor, double colFactor,
                                            TMultipleCellAutofitList* pending) const {
  // An unknown format gives a fixed height here, where XFRecord would raise an error.
  if (xf < 0 || xf >= globals_.Get_CellXFs().Get_Count()) return 255;
  const std::int32_t oneLine = XFRowHeight(xf);
  if (text.IsEmpty()) return oneLine;
  const TXFRecord& record = XFRecord(xf);
  bool vertical = false;
  const double angle = RenderFactory().GetTextRotation(record.Get_Rotation(), vertical,
                                                       context.Workbook->Get_SheetIsRightToLeft());
  // Horizontal text that does not wrap takes one line whatever its length, so it need not be
  // measured.
  if (!record.Get_WillWrap() && !vertical && angle == 0) return oneLine;
  const double margin = MarginPoints(context);
  const TXlsCellRange merged = MergedRange(context, row, col);
  double available = 0;
  for (std::int32_t c = merged.Left; c <= merged.Right; ++c)
    available += context.Workbook->GetColWidth(context.Sheet, c, true) / colFactor;
  // Only unrotated text wraps at the width of its merged columns; rotated text is laid out without
  // a width limit and its length counts toward the height below.
  const double maxWidth = angle == 0 ? available - 2 * margin : kUnboundedWidth;
  double widest = 0;
  double totalHeight = 0;
  if (!Measure(record, text, maxWidth, vertical, widest, totalHeight)) return oneLine;
  if (angle != 0) {
    const double a = angle * std::numbers::pi / 180;
    // The counterpart of the rotation in CalcCellWidth: at 90 degrees the height needed is the
    // length of the widest line.
    totalHeight = totalHeight * std::cos(a) + std::fabs(std::sin(a)) * widest;
  }
  const std::int32_t result = CeilingToInt((2 * margin + totalHeight) * rowFactor);
  // A cell merged over rows is queued, yet still answers one line, so its row stays tall enough
  // for the cell's font. A merge along a single row goes on to return its full height.
  if (merged.Bottom > merged.Top) {
    if (pending != nullptr) pending->push_back({merged, result});
    return oneLine;
  }
  return std::max(result, 0);
}

// --- the sheet-wide pass ---

std::int32_t TCellAutofit::GetCellToGrow(std::int32_t first, std::int32_t last, std::int32_t mode) {
  if (mode == 1) return last;
  if (mode >= 2 && mode <= 5) return std::max(first, last - (mode - 1));
  if (mode == 6) return first;
  if (mode >= 7 && mode <= 10) return std::min(last, first + (mode - 6));
  TTbnMessages::ThrowException(TbnErr{0});
}

namespace {

// paramRow supplies the settings and row gets the height. They differ when a merged range grows:
// the settings then come from the range's top row.
void ResizeAutofitRow(const TRowRecord& paramRow, TRowRecord& row, std::int32_t height, bool markedOnly,
                      bool keepAutomatic, TAutofitParams params) {
  if (markedOnly)
    params = Overridden(params, paramRow.Adjustment, paramRow.AdjustmentFixed, paramRow.MinHeight,
                        paramRow.MaxHeight);
  row.Set_Height(AdjustedSize(height, row.Get_Height(), params, kAutofitMaxRowHeight));
  if (!keepAutomatic) row.ManualHeight();
}

void ResizeAutofitCol(TSheet& sheet, std::int32_t paramCol, std::int32_t col, std::int32_t width,
                      bool markedOnly, TAutofitParams params) {
  if (markedOnly) {
    double adjustment = 0;
    std::int32_t fixed = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    sheet.Columns->GetAutofitInfo(paramCol, adjustment, fixed, min, max);
    params = Overridden(params, adjustment, fixed, min, max);
  }
  width = AdjustedSize(width, sheet.GetColWidth(col, false), params, kAutofitMaxColWidth);
  // A column without text has a need of 0; unless the adjustments raise that, its present width
  // stays.
  if (width > 0) sheet.SetColWidth(col, width);
}

}  // namespace

void TCellAutofit::RecalcRowHeights(const TAutofitSheetContext& context, TSheet& sheet, IRowColSize& metrics,
                                    std::int32_t col1, std::int32_t col2, std::int32_t row1,
                                    std::int32_t row2, bool fitCustomRows, bool keepAutomatic,
                                    bool markedOnly, const TAutofitParams& params, std::int32_t mergedMode) {
  // Checked before the first row changes, so a wrong mode leaves the sheet as it was.
  CheckMergedMode(mergedMode);
  const TRowHeightCalc calc(*sheet.Globals);
  TMultipleCellAutofitList pending;
  // Turns measured points into row units; the calculators multiply results by it and divide
  // existing sizes by it.
  const double rowFactor = TExcelMetrics::RowMultDisplay(metrics) * 100 / 72;
  const double colFactor = TExcelMetrics::ColMultDisplay(metrics) * 100 / 72;
  TCellList& cells = *sheet.Cells;
  TExcelFile& xls = *context.Workbook;
  for (std::int32_t r = row1; r <= row2; ++r) {
    TRowRecord* record = AutofitRowRecord(cells, r);
    if (record == nullptr) continue;
    if (!fitCustomRows && !record->IsAutoHeight()) continue;
    // Unmarked rows with merged cells are visited too, because those cells have to reach the
    // pending list.
    if (markedOnly && !record->MarkForAutofit && !record->HasMergedCell) continue;
    // Empty text asks for the single-line height of the row's own format, which is the least the
    // row gets. The column of -1 is harmless, as empty text returns before the column is used.
    std::int32_t need = calc.CalcCellHeight(context, r + 1, -1, TRichString(), record->Get_XF(), rowFactor,
                                            colFactor, &pending);
    const TBaseRowColRecordList& entry = cells.Get_Item(r);
    for (std::int32_t i = 0; i < entry.Count(); ++i) {
      const std::int32_t c = entry.Get_Item(i).Get_Col();
      if (c < col1) continue;
      // Leaving the loop here relies on the row's cells being in ascending column order. A
      // negative col2 means no right limit.
      if (col2 >= 0 && c > col2) break;
      const TRichString text = xls.GetStringFromCell(context.Sheet, r + 1, c + 1);
      if (text.IsEmpty()) continue;
      need = std::max(need, calc.CalcCellHeight(context, r + 1, c + 1, text, cells.GetXFFormat(r, c, i),
                                                rowFactor, colFactor, &pending));
    }
    // A row visited only for its merged cells keeps its height.
    if (markedOnly && !record->MarkForAutofit) continue;
    ResizeAutofitRow(*record, *record, need, markedOnly, keepAutomatic, params);
  }
  if (mergedMode == 0) return;
  for (const TMultipleCellAutofit& m : pending) {
    // Measured afresh for each range, so room gained by an earlier merged cell counts for a later
    // one over the same rows.
    std::int32_t have = 0;
    for (std::int32_t r = m.Range.Top; r <= m.Range.Bottom; ++r) {
      // A hidden row outside any outline level offers no room; a hidden row within one still
      // counts.
      if (sheet.GetRowHidden(r - 1) && sheet.GetRowOutlineLevel(r - 1) == 0) continue;
      have += sheet.GetRowHeight(r - 1, false);
    }
    if (m.NeededSize <= have) continue;
    // A need of 900 over three rows of 255 lacks 135: mode 1 gives all of it to the last row, mode
    // 11 gives each row 45.
    SpreadExtra(m.Range.Top, m.Range.Bottom, m.NeededSize - have, mergedMode,
                [&](std::int32_t row, std::int32_t amount) {
                  // Both rows are added before either record is fetched, because the records are
                  // dereferenced below without a null test.
                  cells.AddRow(m.Range.Top - 1);
                  cells.AddRow(row - 1);
                  TRowRecord& target = *AutofitRowRecord(cells, row - 1);
                  const std::int32_t height = std::max(0, sheet.GetRowHeight(row - 1, false) + amount);
                  ResizeAutofitRow(*AutofitRowRecord(cells, m.Range.Top - 1), target, height, markedOnly,
                                   keepAutomatic, params);
                });
  }
}

void TCellAutofit::RecalcColWidths(const TAutofitSheetContext& context, TSheet& sheet, IRowColSize& metrics,
                                   std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2,
                                   bool skipStrings, bool markedOnly, const TAutofitParams& params,
                                   std::int32_t mergedMode) {
  CheckMergedMode(mergedMode);
  const TColWidthCalc calc(*sheet.Globals);
  TMultipleCellAutofitList pending;
  const double rowFactor = TExcelMetrics::RowMultDisplay(metrics) * 100 / 72;
  const double colFactor = TExcelMetrics::ColMultDisplay(metrics) * 100 / 72;
  TExcelFile& xls = *context.Workbook;
  const std::int32_t rowCount = sheet.Cells->Get_Count();
  for (std::int32_t c = col1; c <= col2; ++c) {
    if (markedOnly && !sheet.Columns->MarkedOrMerged(c)) continue;
    const std::int32_t first = std::max(row1 + 1, 1);
    std::int32_t last = row2 + 1;
    // Clips the range to the rows that exist. A row2 below 0 means through the last row: with 40
    // rows, row1 = 0 and row2 = -1 cover rows 1 to 40.
    if (rowCount < last || last <= 0) last = rowCount;
    std::int32_t need = 0;
    for (std::int32_t r = last; r >= first; --r) {
      const TRichString text = xls.GetStringFromCell(context.Sheet, r, c + 1);
      if (text.IsEmpty()) continue;
      if (skipStrings) {
        std::int32_t xf = 0;
        if (xls.GetCellValue(context.Sheet, r, c + 1, xf).IsString()) continue;
      }
      need = std::max(
          need, calc.CalcCellWidth(context, r, c + 1, text, xls.GetCellVisibleFormat(context.Sheet, r, c + 1),
                                   rowFactor, colFactor, &pending));
    }
    // A column visited just for its merged cells keeps its width here and may still grow below.
    if (!markedOnly || sheet.Columns->ColNeedsAutofit(c))
      ResizeAutofitCol(sheet, c, c, need, markedOnly, params);
  }
  if (mergedMode == 0) return;
  for (const TMultipleCellAutofit& m : pending) {
    std::int32_t have = 0;
    for (std::int32_t c = m.Range.Left; c <= m.Range.Right; ++c) {
      // As with rows, a hidden column counts as room only when it has an outline level.
      if (sheet.GetColHidden(c - 1) && sheet.GetColOutlineLevel(c - 1) == 0) continue;
      have += sheet.GetColWidth(c - 1, false);
    }
    if (m.NeededSize <= have) continue;
    SpreadExtra(m.Range.Left, m.Range.Right, m.NeededSize - have, mergedMode,
                [&](std::int32_t col, std::int32_t amount) {
                  const std::int32_t width = std::max(0, sheet.GetColWidth(col - 1, false) + amount);
                  // The settings come from the range's left column, whichever column grows.
                  ResizeAutofitCol(sheet, m.Range.Left - 1, col - 1, width, markedOnly, params);
                });
  }
}

}  // namespace tabulon
