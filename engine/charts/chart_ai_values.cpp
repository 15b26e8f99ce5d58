// The values a chart data link evaluates to.
#include <algorithm>

#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_series_records.h"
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

void AddOneRange(TExcelFile* xls, const TAddress& a, const TAddress& b,
                 std::vector<std::u16string>& formats) {
  for (std::int32_t sheet = std::min(a.Sheet, b.Sheet); sheet <= std::max(a.Sheet, b.Sheet); ++sheet)
    for (std::int32_t row = std::min(a.Row, b.Row); row <= std::max(a.Row, b.Row); ++row)
      for (std::int32_t col = std::min(a.Col, b.Col); col <= std::max(a.Col, b.Col); ++col)
        formats.push_back(xls->GetCellVisibleFormatDef(sheet, row, col));
}

// A link that is one area of one sheet of this workbook reads its cells straight from the sheet:
// running the evaluator builds a grid of 50,000 rows for a long series. The values are the ones
// the evaluator's array would hold: only stored cells are read, the others stay blank. False
// leaves the link to the evaluator.
bool ReadLoneArea(TExcelFile* xls, TParsedTokenList& tokens, TWorkbookInfo& context, TFormulaValue& reference,
                  std::vector<TCellValue>& cells, std::int32_t& rows, std::int32_t& cols) {
  if (xls == nullptr || tokens.Get_Count() != 1) return false;
  const auto* area = dynamic_cast<const TAreaToken*>(tokens.GetToken(0));
  if (area == nullptr || area->IsErr()) return false;
  std::unique_ptr<TCalcState> refState = TCalcState::Create();
  reference = tokens.EvaluateAllRef(context, *refState, TCalcStack::Create());
  if (!reference.IsCellAddress()) return false;
  const TAddressArray corners = reference.AsCellAddress();
  if (corners.size() != 2) return false;
  const TAddress& a = corners[0];
  const TAddress& b = corners[1];
  if (a.Xls != xls || b.Xls != xls || !a.BookName.empty() || !b.BookName.empty() || a.Sheet != b.Sheet)
    return false;
  // One cell evaluates to a single value, not an array.
  if (a.Row == b.Row && a.Col == b.Col) return false;
  const std::int32_t sheet = a.Sheet;
  const std::int32_t row1 = std::min(a.Row, b.Row), row2 = std::max(a.Row, b.Row);
  const std::int32_t col1 = std::min(a.Col, b.Col), col2 = std::max(a.Col, b.Col);
  rows = row2 - row1 + 1;
  cols = col2 - col1 + 1;
  if (ArrayValueTooLarge(rows, cols)) return false;

  const TCellValue blank = TCellValue::FromFormulaValue((*FormulaValueArrayCreate(1, 1))[0][0]);
  cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), blank);
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  const TCalcStack stack = TCalcStack::Create();
  const std::int32_t lastRow = xls->GetRowCount(sheet);
  for (std::int32_t r = row1; r <= row2 && r <= lastRow; ++r) {
    for (std::int32_t index = xls->ColToIndex(sheet, r, col2); index > 0; --index) {
      const std::int32_t c = xls->ColFromIndex(sheet, r, index);
      if (c == 0 || c > col2) continue;
      if (c < col1) break;
      std::int32_t format = -1;
      const TFormulaValue value =
          xls->GetCellValueAndRecalc(sheet, r, c, format, state.get(), stack).ToFormulaValue();
      cells[static_cast<std::size_t>(r - row1) * static_cast<std::size_t>(cols) +
            static_cast<std::size_t>(c - col1)] =
          TCellValue::FromFormulaValue(
              TBaseAggregate::ConvertToAllowedObject(value, context.Dates1904).ToSingleValue());
    }
  }
  return true;
}

}  // namespace

std::vector<std::u16string> TChartAIRecord::GetCellFormats(TExcelFile* xls, const TFormulaValue& reference) {
  std::vector<std::u16string> formats;
  if (xls == nullptr) return formats;
  if (reference.IsCellAddress()) {
    // One cell, or the two corners of an area.
    const TAddressArray a = reference.AsCellAddress();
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
    for (std::int32_t i = TAddressList::Count(areas) - 1; i >= 0; --i)
      AddOneRange(xls, areas[static_cast<std::size_t>(2 * i)], areas[static_cast<std::size_t>(2 * i + 1)],
                  formats);
  }
  return formats;
}

TChartLinkValues TChartAIRecord::GetValues(TExcelFile* xls, std::int32_t sheet, bool& pointsAlongFirst,
                                           bool keepOrientation, bool wantFormats) const {
  TChartLinkValues result;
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
  if (tokens_->Get_Count() == 0) return result;
  auto& tokens = const_cast<TParsedTokenList&>(*tokens_);
  // cells holds rows x cols values, row by row.
  std::vector<TCellValue> cells;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<std::u16string> formats;
  TWorkbookInfo refContext(xls, sheet, 0, 0, 0, 0, false);
  TFormulaValue reference;
  if (ReadLoneArea(xls, tokens, refContext, reference, cells, rows, cols)) {
    if (wantFormats || (rows > 1 && cols > 1)) formats = GetCellFormats(xls, reference);
  } else {
    TWorkbookInfo context(xls, sheet, 0, 0, 0, 0, true);
    context.ArrayDepth = 1;
    std::unique_ptr<TCalcState> state = TCalcState::Create();
    const TFormulaValue value = tokens.EvaluateAll(context, *state, TCalcStack::Create());
    TFormulaValueArray grid;
    if (value.IsArray()) {
      grid = value.AsArray();
    } else {
      grid = FormulaValueArrayCreate(1, 1);
      (*grid)[0][0] = value.ToSingleValue();
    }
    rows = static_cast<std::int32_t>(grid->size());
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
  const bool alongFirst = !(rows <= 1 || (cols > 1 && !pointsAlongFirst));
  if (!keepOrientation) pointsAlongFirst = alongFirst;
  const std::int32_t points = alongFirst ? rows : cols;
  const std::int32_t levels = alongFirst ? cols : rows;
  auto cellAt = [&](std::int32_t point, std::int32_t level) {
    return alongFirst ? std::pair{point, level} : std::pair{level, point};
  };
  auto formatAt = [&](std::int32_t row, std::int32_t col) {
    const std::size_t i =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col);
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
    TCellValue v = std::move(valueAt(r0, c0));
    if (levels > 1) {
      std::u16string text = TTbnNumberFormat::FormatValue(v, formatAt(r0, c0), xls);
      for (std::int32_t l = 1; l < levels; ++l) {
        auto [r, c] = cellAt(p, l);
        const TCellValue& level = valueAt(r, c);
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
