// Whether a stored rule holds for a cell, and the partial format a holding rule lays over it.
// Nothing here raises: every failure makes the rule false.
#include <cmath>

#include "engine/condfmt/cf_rule.h"
#include "engine/core/excel_file.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/core/wildcard_match.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/date_time.h"

namespace tabulon {

namespace {

constexpr std::int32_t kOrdinalIgnoreCase = TStringComparison::OrdinalIgnoreCase;

TCellValue ReadCellValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  // A fresh state on the stack: one heap allocation less for every cell a rule reads.
  TCalcState state;
  std::int32_t xf = -1;
  TCellValue v = xls.GetCellValueAndRecalc(sheet, row + 1, col + 1, xf, &state, TCalcStack::Create());
  if (v.IsFormula()) v = TCellValue::FromFormulaValue(v.FormulaResult);
  return v;
}

std::u16string TextOf(const TCellValue& v) { return TbnConvert::ToString(v); }

std::u16string Upper(const std::u16string& s) { return String_ToUpperInvariant(s); }

}  // namespace

double CellNumericValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                        TCellValueKind& kind, std::int32_t& errorCode) {
  kind = TCellValueKind::Empty;
  errorCode = 255;
  try {
    return xls.GetCellValueNumericAndRecalc(sheet, row + 1, col + 1, nullptr, TCalcStack::Create(), kind,
                                            errorCode);
  } catch (...) {
    kind = TCellValueKind::Error;
    return 0;
  }
}

TCellValue TConditionalFormatRuleDXF::FormulaValue(const TParsedTokenList* formula, TExcelFile& xls,
                                                   std::int32_t sheet, std::int32_t row,
                                                   std::int32_t col) const {
  if (formula == nullptr) return TCellValue(TTbnFormulaErrorValue::ErrNA);
  // A lone literal ("=100") is its own value for every cell: no evaluation state to set up.
  if (formula->Get_Count() == 1)
    if (const auto* literal = dynamic_cast<const TDataToken*>(formula->GetToken(0)))
      return TCellValue::FromFormulaValue(TFormulaRecord::ArrayToNum(literal->Value));
  TWorkbookInfo info(&xls, sheet, row, col, 0, 0, false);
  const TFormulaValue v = TFormulaRecord::EvaluateFormula(
      TErr2Aggregate::Instance(), const_cast<TParsedTokenList&>(*formula), info, false);
  return TCellValue::FromFormulaValue(TFormulaRecord::ArrayToNum(v));
}

TCellValue TConditionalFormatRuleDXF::Formula1Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                    std::int32_t col) const {
  return FormulaValue(Formula1.get(), xls, sheet, row, col);
}

TCellValue TConditionalFormatRuleDXF::Formula2Value(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                    std::int32_t col) const {
  return FormulaValue(Formula2.get(), xls, sheet, row, col);
}

bool TConditionalFormatRuleDXF::ToBool(const TCellValue& value) {
  if (value.IsEmpty() || value.IsError()) return false;
  try {
    bool result = false;
    if (!TBaseParsedToken::ExtToBool(value.ToFormulaValue(), result)) return false;
    return result;
  } catch (...) {
    return false;
  }
}

bool TConditionalFormatRuleDXF::Compare(const TCellValue& formulaValue, const TCellValue& cellValue,
                                        bool dates1904, double& result) {
  result = 0;
  if (formulaValue.IsError()) return false;
  try {
    const TFormulaValue a =
        TBaseParsedToken::ConvertToAllowedObject(formulaValue.ToFormulaValue(), dates1904);
    const TFormulaValue b = TBaseParsedToken::ConvertToAllowedObject(cellValue.ToFormulaValue(), dates1904);
    const TSingleFormulaValue c = TBaseParsedToken::CompareValues(a, b).ToSingleValue();
    if (!c.IsNumber()) return false;
    result = std::trunc(c.Num);
    return true;
  } catch (...) {
    return false;
  }
}

bool TConditionalFormatRuleDXF::Evaluate(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                         std::int32_t col) const {
  try {
    TCellValueKind kind;
    std::int32_t error;
    switch (RuleType) {
      case TConditionalFormatKind::Expression:
        return ToBool(Formula1Value(xls, sheet, row, col));
      case TConditionalFormatKind::CellIs:
        return EvaluateCellIs(xls, sheet, row, col);
      case TConditionalFormatKind::ColorScale:
      case TConditionalFormatKind::DataBar:
      case TConditionalFormatKind::IconSet:
        return IsEmptyFormula1() || ToBool(Formula1Value(xls, sheet, row, col));
      case TConditionalFormatKind::TopN: {
        const double v = CellNumericValue(xls, sheet, row, col, kind, error);
        if (kind != TCellValueKind::Number) return false;
        return Bottom ? v <= TopNValue : v >= TopNValue;
      }
      case TConditionalFormatKind::UniqueValues: {
        if (DuplicateCells == nullptr || DuplicateCells->Contains(TCellRowAndCol::Create(row, col)))
          return false;
        std::int32_t xf = -1;
        return !xls.GetCellValue(sheet, row + 1, col + 1, xf).IsEmpty();
      }
      case TConditionalFormatKind::DuplicateValues:
        return DuplicateCells != nullptr && DuplicateCells->Contains(TCellRowAndCol::Create(row, col));
      case TConditionalFormatKind::ContainsText:
        return EvaluateContainsText(xls, sheet, row, col);
      case TConditionalFormatKind::NotContainsText:
        return !EvaluateContainsText(xls, sheet, row, col);
      case TConditionalFormatKind::BeginsWith:
        return EvaluateBeginsOrEndsWith(xls, sheet, row, col, true);
      case TConditionalFormatKind::EndsWith:
        return EvaluateBeginsOrEndsWith(xls, sheet, row, col, false);
      case TConditionalFormatKind::ContainsBlanks:
        CellNumericValue(xls, sheet, row, col, kind, error);
        return kind == TCellValueKind::Empty;
      case TConditionalFormatKind::NotContainsBlanks:
        CellNumericValue(xls, sheet, row, col, kind, error);
        return kind != TCellValueKind::Empty;
      case TConditionalFormatKind::ContainsErrors:
        CellNumericValue(xls, sheet, row, col, kind, error);
        return error != 255;
      case TConditionalFormatKind::NotContainsErrors:
        CellNumericValue(xls, sheet, row, col, kind, error);
        return error == 255;
      case TConditionalFormatKind::TimePeriod:
        return EvaluateTimePeriod(xls, sheet, row, col);
      case TConditionalFormatKind::AboveAverage:
        return EvaluateAboveAverage(xls, sheet, row, col);
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool TConditionalFormatRuleDXF::EvaluateCellIs(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                               std::int32_t col) const {
  const TCellValue cell = ReadCellValue(xls, sheet, row, col);
  if (cell.IsError()) return false;
  const bool dates1904 = xls.Get_OptionsDates1904();
  double c1 = 0, c2 = 0;
  if (!Compare(Formula1Value(xls, sheet, row, col), cell, dates1904, c1)) return false;
  if (Operator == TConditionType::Between || Operator == TConditionType::NotBetween) {
    if (!Compare(Formula2Value(xls, sheet, row, col), cell, dates1904, c2)) return false;
    return Operator == TConditionType::Between ? c1 * c2 <= 0 : c1 * c2 > 0;
  }
  switch (Operator) {
    case TConditionType::Equal:
      return c1 == 0;
    case TConditionType::NotEqual:
      return c1 != 0;
    case TConditionType::GreaterThan:
      return c1 < 0;
    case TConditionType::LessThan:
      return c1 > 0;
    case TConditionType::GreaterThanOrEqual:
      return c1 <= 0;
    case TConditionType::LessThanOrEqual:
      return c1 >= 0;
    default:
      return false;
  }
}

bool TConditionalFormatRuleDXF::EvaluateContainsText(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                     std::int32_t col) const {
  const TCellValue cell = ReadCellValue(xls, sheet, row, col);
  if (cell.IsError() || cell.IsEmpty()) return false;
  if (!Formula1) return true;
  const std::u16string searched = TextOf(Formula1Value(xls, sheet, row, col));
  if (searched.empty()) return true;
  return TWildcardMatch::IndexOf(searched, TextOf(cell), 0, kOrdinalIgnoreCase) >= 0;
}

bool TConditionalFormatRuleDXF::EvaluateBeginsOrEndsWith(TExcelFile& xls, std::int32_t sheet,
                                                         std::int32_t row, std::int32_t col,
                                                         bool begins) const {
  if (!Formula1) return true;
  const std::u16string searched = Upper(TextOf(Formula1Value(xls, sheet, row, col)));
  if (searched.empty()) return true;
  const TCellValue cell = ReadCellValue(xls, sheet, row, col);
  if (cell.IsError() || cell.IsEmpty()) return false;
  const std::u16string text = Upper(TextOf(cell));
  if (text.size() < searched.size()) return false;
  return begins ? text.compare(0, searched.size(), searched) == 0
                : text.compare(text.size() - searched.size(), searched.size(), searched) == 0;
}

bool TConditionalFormatRuleDXF::EvaluateTimePeriod(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                   std::int32_t col) const {
  TCellValueKind kind;
  std::int32_t error;
  const double v = CellNumericValue(xls, sheet, row, col, kind, error);
  if (kind != TCellValueKind::Number) return false;
  double date = 0;
  if (!TTbnDateTime::TryFromOADate(xls.Get_OptionsDates1904(), v, date)) return false;
  const double d = std::trunc(date);
  const double t = std::trunc(rtl::Now());
  const std::int32_t w = rtl::DayOfWeek(t);
  const double back = std::trunc(t - d);
  const double ahead = std::trunc(d - t);
  auto sameMonth = [&](std::int32_t shift) {
    int dy, dm, dd, ty, tm, td;
    rtl::DecodeDate(d, dy, dm, dd);
    rtl::DecodeDate(t, ty, tm, td);
    std::int32_t month = tm + shift;
    std::int32_t year = ty;
    if (month < 1) {
      month += 12;
      --year;
    } else if (month > 12) {
      month -= 12;
      ++year;
    }
    return dy == year && dm == month;
  };
  switch (TimePeriod) {
    case TTimePeriod::Today:
      return d == t;
    case TTimePeriod::Yesterday:
      return d == t - 1;
    case TTimePeriod::Tomorrow:
      return d == t + 1;
    case TTimePeriod::Last7Days:
      return back <= 6 && d <= t;
    case TTimePeriod::ThisMonth:
      return sameMonth(0);
    case TTimePeriod::LastMonth:
      return sameMonth(-1);
    case TTimePeriod::NextMonth:
      return sameMonth(1);
    case TTimePeriod::ThisWeek:
      return back <= w - 1 && ahead <= 7 - w;
    case TTimePeriod::LastWeek:
      return w <= back && back <= w + 6;
    case TTimePeriod::NextWeek:
      return 8 - w <= ahead && ahead <= 14 - w;
  }
  return false;
}

bool TConditionalFormatRuleDXF::EvaluateAboveAverage(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                     std::int32_t col) const {
  if (!HasAverage) return false;
  TCellValueKind kind;
  std::int32_t error;
  const double v = CellNumericValue(xls, sheet, row, col, kind, error);
  if (kind != TCellValueKind::Number) return false;
  const double n = StdDevCount;
  const bool inclusive = EqualAverage || StdDevCount != 0;
  if (BelowAverage) return inclusive ? v <= Average - n * StdDeviation : v < Average;
  return inclusive ? v >= Average + n * StdDeviation : v > Average;
}

void TConditionalFormatRuleDXF::Recalc(TExcelFile& xls, std::int32_t sheet, const std::vector<double>* sorted,
                                       const TDuplicateCells* duplicates, double minimum, double maximum,
                                       std::int64_t count, double sum, double stdDev) {
  DuplicateCells = duplicates;
  switch (RuleType) {
    case TConditionalFormatKind::TopN: {
      if (sorted == nullptr || sorted->empty()) break;
      const auto n = static_cast<std::int64_t>(sorted->size());
      std::int64_t k = Percent
                           ? static_cast<std::int64_t>(std::trunc(static_cast<double>(n) * Rank / 100.0)) - 1
                           : static_cast<std::int64_t>(Rank) - 1;
      if (k < 0) k = 0;
      if (k > n - 1) k = n - 1;
      if (!Bottom) k = n - 1 - k;
      TopNValue = (*sorted)[static_cast<std::size_t>(k)];
      break;
    }
    case TConditionalFormatKind::AboveAverage:
      HasAverage = count > 0;
      Average = count > 0 ? sum / static_cast<double>(count) : 0;
      StdDeviation = stdDev;
      break;
    case TConditionalFormatKind::ColorScale:
      if (ColorScale) ColorScale->ValuesAndColors->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    case TConditionalFormatKind::DataBar:
      if (DataBar) DataBar->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    case TConditionalFormatKind::IconSet:
      if (IconSet) IconSet->Values->UpdateCFVOs(xls, sheet, minimum, maximum, sorted);
      break;
    default:
      break;
  }
}

void TConditionalFormatRuleDXF::ModifyFormatDXF(const TWorkbookGlobals& globals, TTbnFormat& format) const {
  if (DxfId < 0 || DxfId >= globals.Get_DXFs().Get_Count()) return;
  const TDXFRecord* r = globals.Get_DXFs().Get_Item(DxfId);
  if (r == nullptr) return;
  if (r->ApplyFont.HasValue()) r->ModifyFont(format.Font);
  if (r->ApplyBorders.HasValue()) r->ModifyBorders(format.Borders);
  if (!r->ApplyFill.Get_IsEmpty()) r->ModifyPattern(format.FillPattern);
  if (r->NumberFormat) {
    format.Format = r->NumberFormat->FormatString.empty()
                        ? globals.Get_Formats().Format(r->NumberFormat->FormatId)
                        : r->NumberFormat->FormatString;
  }
}

}  // namespace tabulon
