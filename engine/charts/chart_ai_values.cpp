// The values a chart data link evaluates to.
#include <algorithm>
#include <unordered_map>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_series_records.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_value.h"
#include "engine/core/xls_3d_range.h"
#include "engine/format/number_format.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"

namespace tabulon {

namespace {

// Corners may come in either order and both ends count: rows 5 and 3 with columns 2 and 3 give the
// six texts of rows 3 to 5, starting at row 3, column 2. Within one sheet the texts run row by
// row, which is the order formatAt in CalcValues indexes them by.
void AddOneRange(TExcelFile* xls, const TAddress& a, const TAddress& b,
                 std::vector<std::u16string>& formats) {
  for (std::int32_t sheet = std::min(a.Sheet, b.Sheet); sheet <= std::max(a.Sheet, b.Sheet); ++sheet)
    for (std::int32_t row = std::min(a.Row, b.Row); row <= std::max(a.Row, b.Row); ++row)
      for (std::int32_t col = std::min(a.Col, b.Col); col <= std::max(a.Col, b.Col); ++col)
        formats.push_back(xls->GetCellVisibleFormatDef(sheet, row, col));
}

// The cells of an area in the order of the evaluator's grid, row by row, as that grid holds them:
// a position without a stored cell stays blank and has no format of its own (-1).
class TAreaGrid final : public IAreaCellReader {
 public:
  // The grid borrows cells and xfs, which must outlive it, and appends to both together so that
  // one index serves a value and its format. Both have to be empty at the start, because SkipTo
  // takes the length of cells as the next free position.
  TAreaGrid(std::int32_t top, std::int32_t left, std::int32_t cols, bool dates1904,
            std::vector<TCellValue>& cells, std::vector<std::int32_t>& xfs)
      : top_(top), left_(left), cols_(cols), dates1904_(dates1904), cells_(cells), xfs_(xfs) {}

  // A plain number is stored as it comes, without the conversion that Value applies.
  void Number(std::int32_t row, std::int32_t col, std::int32_t XF, double value) override {
    SkipTo(row, col);
    cells_.emplace_back(value);
    xfs_.push_back(XF);
  }
  void Value(std::int32_t row, std::int32_t col, std::int32_t XF, TCellValue value) override {
    SkipTo(row, col);
    // The value goes through the aggregate conversion, which depends on the workbook's date
    // system, and is reduced to a single value before it is stored.
    cells_.push_back(TCellValue::FromFormulaValue(
        TBaseAggregate::ConvertToAllowedObject(value.ToFormulaValue(), dates1904_).ToSingleValue()));
    xfs_.push_back(XF);
  }
  // The reader reports stored cells only, so the blanks behind the last one are added here.
  // Without them the lists would be shorter than rows x cols, and valueAt in CalcValues would
  // index past the end.
  void Finish(std::size_t count) { Fill(count); }

 private:
  // Pads with blanks up to the cell's place. With top 3, left 2 and 4 columns, the cell at row 4,
  // column 3 has index 1 * 4 + 1 = 5, so the lists grow to length 5 and the value lands at index
  // 5. Cells must arrive row by row and from left to right: one that came late would be appended
  // at a wrong index.
  void SkipTo(std::int32_t row, std::int32_t col) {
    const std::size_t at = static_cast<std::size_t>(row - top_) * static_cast<std::size_t>(cols_) +
                           static_cast<std::size_t>(col - left_);
    if (cells_.size() < at) Fill(at);
  }
  void Fill(std::size_t count) {
    while (cells_.size() < count) {
      cells_.emplace_back();
      xfs_.push_back(-1);
    }
  }

  std::int32_t top_;
  std::int32_t left_;
  std::int32_t cols_;
  bool dates1904_;
  std::vector<TCellValue>& cells_;
  std::vector<std::int32_t>& xfs_;
};

// A link that is one area of one sheet of this workbook reads its cells straight from the sheet,
// each row once: running the evaluator builds a grid of 50,000 rows for a long series. The values
// are the ones the evaluator's array would hold: only stored cells are read, the others stay
// blank. xfs gets each position's own format, -1 where no cell is stored. False leaves the link
// to the evaluator.
bool ReadLoneArea(TExcelFile* xls, TParsedTokenList& tokens, TWorkbookInfo& context,
                  std::vector<TCellValue>& cells, std::vector<std::int32_t>& xfs, std::int32_t& sheet,
                  TXlsCellRange& range) {
  // A second token means an operator, a function or another operand, which needs the evaluator.
  if (xls == nullptr || tokens.Get_Count() != 1) return false;
  const auto* area = dynamic_cast<const TAreaToken*>(tokens.GetToken(0));
  if (area == nullptr || area->IsErr()) return false;
  std::unique_ptr<TCalcState> refState = TCalcState::Create();
  // Evaluating for the reference gives the corners of the area without building an array of its
  // values.
  const TFormulaValue reference = tokens.EvaluateAllRef(context, *refState, TCalcStack::Create());
  if (!reference.IsCellAddress()) return false;
  const TAddressArray corners = reference.AsCellAddress();
  if (corners.size() != 2) return false;
  const TAddress& a = corners[0];
  const TAddress& b = corners[1];
  // Both corners must lie in this workbook and on the same sheet; an area in another book or
  // across sheets is left to the evaluator.
  if (a.Xls != xls || b.Xls != xls || !a.BookName.empty() || !b.BookName.empty() || a.Sheet != b.Sheet)
    return false;
  // One cell evaluates to a single value, not an array.
  if (a.Row == b.Row && a.Col == b.Col) return false;
  sheet = a.Sheet;
  // The corners are sorted here because TAreaGrid counts positions from the top left cell.
  range = TXlsCellRange::Create(std::min(a.Row, b.Row), std::min(a.Col, b.Col), std::max(a.Row, b.Row),
                                std::max(a.Col, b.Col));
  if (ArrayValueTooLarge(range.RowCount(), range.ColCount())) return false;

  const std::size_t count =
      static_cast<std::size_t>(range.RowCount()) * static_cast<std::size_t>(range.ColCount());
  // Each refusal above comes before cells and xfs are touched, so after a false result CalcValues
  // can append the evaluator's values to the same empty list.
  cells.reserve(count);
  xfs.reserve(count);
  TAreaGrid grid(range.Top, range.Left, range.ColCount(), context.Dates1904, cells, xfs);
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  xls->ReadAreaCells(sheet, range, *state, TCalcStack::Create(), grid);
  grid.Finish(count);
  return true;
}

// The number-format texts of an area's positions, as GetCellVisibleFormatDef gives them: the
// cell's own format, else its row's, its column's or the default. Each text is made once.
std::vector<std::u16string> AreaFormats(TExcelFile* xls, std::int32_t sheet, const TXlsCellRange& range,
                                        const std::vector<std::int32_t>& xfs) {
  std::vector<std::u16string> formats;
  formats.reserve(xfs.size());
  const std::int32_t cols = range.ColCount();
  std::unordered_map<std::int32_t, std::u16string> texts;
  std::vector<std::int32_t> colFormats;
  // The format of a row is asked for once, at the first blank position met in it, and kept in
  // rowFormat until the row changes.
  std::int32_t formatRow = 0;
  std::int32_t rowFormat = -1;
  std::int32_t lastXF = -1;
  // lastText points into texts. Elements of an unordered_map keep their address when the map
  // grows, so the pointer stays valid as other formats are added.
  const std::u16string* lastText = nullptr;
  for (std::size_t i = 0; i < xfs.size(); ++i) {
    std::int32_t XF = xfs[i];
    if (XF < 0) {
      // Turns the list index back into a cell: with 4 columns and Top 3, index 6 is row 3 + 1 = 4
      // and column offset 2. The offset indexes colFormats, and Left is added only to ask the
      // sheet.
      const std::int32_t row = range.Top + static_cast<std::int32_t>(i / static_cast<std::size_t>(cols));
      const std::int32_t col = static_cast<std::int32_t>(i % static_cast<std::size_t>(cols));
      if (row != formatRow) {
        formatRow = row;
        rowFormat = xls->GetRowFormat(sheet, row);
      }
      XF = rowFormat;
      if (XF < 0) {
        // -2 marks a column not asked yet, as a negative answer from GetColFormat means that the
        // column has no format and must be remembered too. The list is made only when some blank
        // position needs it.
        if (colFormats.empty()) colFormats.assign(static_cast<std::size_t>(cols), -2);
        std::int32_t& known = colFormats[static_cast<std::size_t>(col)];
        if (known == -2) known = xls->GetColFormat(sheet, range.Left + col);
        XF = known;
      }
      if (XF < 0) XF = xls->Get_DefaultFormatId();
    }
    // Runs of cells with the same format reuse the last text without a lookup in the map.
    if (lastText == nullptr || XF != lastXF) {
      auto [it, added] = texts.try_emplace(XF);
      if (added) it->second = xls->GetFormatString(XF);
      lastXF = XF;
      lastText = &it->second;
    }
    formats.push_back(*lastText);
  }
  return formats;
}

}  // namespace

std::vector<std::u16string> TChartAIRecord::GetCellFormats(TExcelFile* xls, const TFormulaValue& reference) {
  std::vector<std::u16string> formats;
  if (xls == nullptr) return formats;
  if (reference.IsCellAddress()) {
    // One cell, or the two corners of an area.
    const TAddressArray a = reference.AsCellAddress();
    // An area is taken before the single cell, since both arrive as an address array and only the
    // length tells them apart.
    if (a.size() >= 2) {
      AddOneRange(xls, a[0], a[1], formats);
    } else if (!a.empty()) {
      formats.push_back(xls->GetCellVisibleFormatDef(a[0].Sheet, a[0].Row, a[0].Col));
    }
  } else if (reference.IsRange3D()) {
    const TXls3DRange r = reference.AsRange3D();
    AddOneRange(xls, TAddress::Create(xls, r.FirstSheet, r.Top, r.Left),
                TAddress::Create(xls, r.LastSheet, r.Bottom, r.Right), formats);
  } else if (reference.IsCellRange()) {
    const TAddressArray areas = reference.AsCellRange();
    // Areas are stored as pairs of corners, at 2 * i and 2 * i + 1, and are walked backwards, so
    // the texts of the last area come first.
    for (std::int32_t i = TAddressList::Count(areas) - 1; i >= 0; --i)
      AddOneRange(xls, areas[static_cast<std::size_t>(2 * i)], areas[static_cast<std::size_t>(2 * i + 1)],
                  formats);
  }
  return formats;
}

TChartLinkValues TChartAIRecord::GetValues(TExcelFile* xls, std::int32_t sheet, bool& pointsAlongFirst,
                                           bool keepOrientation, bool wantFormats) const {
  TChartLinkValues result;
  // Literal text gives exactly one value, an empty string when the text child is missing. It
  // leaves pointsAlongFirst alone, and types other than 1 and 2 give no values with Empty still
  // false.
  if (ReferenceType == 1) {
    const TChartSeriesTextRecord* text = FindRec<TChartSeriesTextRecord>();
    result.Values.push_back(TCellValue(text != nullptr ? text->Get_Text() : std::u16string()));
  } else if (ReferenceType == 2) {
    result = CalcValues(xls, sheet, pointsAlongFirst, keepOrientation, wantFormats);
  }
  return result;
}

TChartLinkValues TChartAIRecord::CalcValues(TExcelFile* xls, std::int32_t sheet, bool& pointsAlongFirst,
                                            bool keepOrientation, bool wantFormats) const {
  TChartLinkValues result;
  // A link without tokens has nothing to evaluate; Empty stays false, as it reports a formula that
  // gave no cells.
  if (tokens_->Get_Count() == 0) return result;
  auto& tokens = const_cast<TParsedTokenList&>(*tokens_);
  // cells holds rows x cols values, row by row.
  std::vector<TCellValue> cells;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<std::u16string> formats;
  TWorkbookInfo refContext(xls, sheet, 0, 0, 0, 0, false);
  std::vector<std::int32_t> xfs;
  std::int32_t areaSheet = 0;
  TXlsCellRange area;
  if (ReadLoneArea(xls, tokens, refContext, cells, xfs, areaSheet, area)) {
    rows = area.RowCount();
    cols = area.ColCount();
    // A grid with several rows and columns needs the formats even when the caller did not ask,
    // because its levels are joined as formatted text below.
    if (wantFormats || (rows > 1 && cols > 1)) formats = AreaFormats(xls, areaSheet, area, xfs);
  } else {
    TWorkbookInfo context(xls, sheet, 0, 0, 0, 0, true);
    context.ArrayDepth = 1;
    std::unique_ptr<TCalcState> state = TCalcState::Create();
    const TFormulaValue value = tokens.EvaluateAll(context, *state, TCalcStack::Create());
    TFormulaValueArray grid;
    if (value.IsArray()) {
      grid = value.AsArray();
    } else {
      // A single value is wrapped as a 1 x 1 grid so that the rest handles one shape.
      grid = FormulaValueArrayCreate(1, 1);
      (*grid)[0][0] = value.ToSingleValue();
    }
    rows = static_cast<std::int32_t>(grid->size());
    // The width is taken from the first line, and valueAt relies on the other lines having the
    // same length.
    cols = rows > 0 ? static_cast<std::int32_t>((*grid)[0].size()) : 0;
    cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (const auto& line : *grid)
      for (const auto& item : line) cells.push_back(TCellValue::FromFormulaValue(item));
    if (value.IsArray() && (wantFormats || (rows > 1 && cols > 1))) {
      std::unique_ptr<TCalcState> refState = TCalcState::Create();
      formats = GetCellFormats(xls, tokens.EvaluateAllRef(refContext, *refState, TCalcStack::Create()));
    }
  }
  if (rows == 0 || cols == 0) {
    result.Empty = true;
    return result;
  }
  // One row gives its columns as points, one column its rows; only a real grid follows the
  // caller's flag. A 3 x 4 grid gives 4 points of 3 levels with the flag false, and 3 points of 4
  // levels with it true.
  const bool alongFirst = !(rows <= 1 || (cols > 1 && !pointsAlongFirst));
  if (!keepOrientation) pointsAlongFirst = alongFirst;
  const std::int32_t points = alongFirst ? rows : cols;
  const std::int32_t levels = alongFirst ? cols : rows;
  // Maps a point and a level to row and column, so the loops below need not know the orientation.
  auto cellAt = [&](std::int32_t point, std::int32_t level) {
    return alongFirst ? std::pair{point, level} : std::pair{level, point};
  };
  auto formatAt = [&](std::int32_t row, std::int32_t col) {
    const std::size_t i =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col);
    // There may be fewer formats than cells, for example when a computed array has no reference
    // behind it; such cells are formatted with an empty text.
    return i < formats.size() ? formats[i] : std::u16string();
  };
  auto valueAt = [&](std::int32_t row, std::int32_t col) -> TCellValue& {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(col)];
  };
  if (levels == 1) {
    // One row or column: the cells are the points in order.
    result.Values = std::move(cells);
    result.Formats = std::move(formats);
    return result;
  }
  result.Values.reserve(static_cast<std::size_t>(points));
  for (std::int32_t p = 0; p < points; ++p) {
    auto [r0, c0] = cellAt(p, 0);
    // Moving the value out of cells is possible because each cell belongs to one point and level
    // and is read once.
    TCellValue v = std::move(valueAt(r0, c0));
    if (levels > 1) {
      std::u16string text = TTbnNumberFormat::FormatValue(v, formatAt(r0, c0), xls);
      for (std::int32_t l = 1; l < levels; ++l) {
        auto [r, c] = cellAt(p, l);
        const TCellValue& level = valueAt(r, c);
        // Each later level goes in front: levels "Jan", "Q1" and "2024" end as "2024", "Q1",
        // "Jan", with two line feeds between them. The point becomes text even if its cells were
        // numbers.
        text = TTbnNumberFormat::FormatValue(level, formatAt(r, c), xls) + u"\n\n" + text;
      }
      v = TCellValue(text);
    }
    result.Values.push_back(std::move(v));
  }
  if (wantFormats && levels > 1 && static_cast<std::int32_t>(formats.size()) > points)
    formats.resize(static_cast<std::size_t>(points));
  result.Formats = std::move(formats);
  return result;
}

}  // namespace tabulon
