// Colour scales, data bars and icon sets: thresholds computed once per block recalculation, then
// per cell an interpolated fill colour, a bar's geometry and colours, or an icon.
#include <algorithm>
#include <cmath>

#include "engine/condfmt/cf_rule.h"
#include "engine/core/excel_file.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

// ---- thresholds

bool TConditionalFormatValueObjectDXF::CalcFormula(TExcelFile& xls, std::int32_t sheet, double& value) const {
  // A missing formula or one that evaluates to empty counts as a successful zero. Other
  // non-numeric results and exceptions give false, again with value zero.
  value = 0;
  if (!Value) return true;
  try {
    TWorkbookInfo info(&xls, sheet, 0, 0, 0, 0, false);
    info.Dates1904 = xls.Get_OptionsDates1904();
    const TSingleFormulaValue v = TFormulaRecord::ArrayToNum(
        TFormulaRecord::EvaluateFormula(TErr2Aggregate::Instance(), *Value, info, false));
    if (v.IsEmpty()) return true;
    if (v.IsNumber() || v.IsDateTime()) {
      value = v.Num;
      return true;
    }
  } catch (...) {
  }
  value = 0;
  return false;
}

// Resolves one threshold against the block's own minimum and maximum. The sorted list is needed
// for percentiles alone and may be null otherwise; it has to be ascending, so that percentile 0
// picks the smallest value.
bool TConditionalFormatValueObjectDXF::CalcValue(TExcelFile& xls, std::int32_t sheet, double& value,
                                                 const TScratchVector<double>* sorted, double maximum,
                                                 double minimum) const {
  value = 0;
  double p = 0;
  switch (CfvoType) {
    case TCfvoType::Number:
    case TCfvoType::Formula:
      return CalcFormula(xls, sheet, value);
    case TCfvoType::Percent:
      if (!CalcFormula(xls, sheet, p) || p < 0 || p > 100) return false;
      // With a minimum of 10, a maximum of 50 and p at 25 this gives 10 + 40 * 25 / 100 = 20.
      value = minimum + (maximum - minimum) * p / 100.0;
      return true;
    case TCfvoType::Max:
      value = maximum;
      return true;
    case TCfvoType::Min:
      value = minimum;
      return true;
    case TCfvoType::Percentile: {
      if (!CalcFormula(xls, sheet, p) || p < 0 || p > 100 || sorted == nullptr || sorted->empty())
        return false;
      std::size_t r = 0, next = 0;
      double m = 0;
      PercentilePositions(sorted->size(), p, r, next, m);
      // Each neighbour is weighted by how close the position is to it. Five values at percentile
      // 30 give position 1.2, so the result is 0.8 of entry 1 plus 0.2 of entry 2. A whole
      // position needs no mixing.
      if (next != r)
        value =
            (*sorted)[r] * (static_cast<double>(r) + 1 - m) + (*sorted)[next] * (m - static_cast<double>(r));
      else
        value = (*sorted)[r];
      return true;
    }
    case TCfvoType::AutoMin:
      // The automatic ends always take in zero: a block running from 5 to 9 starts at 0, while one
      // running from -3 to 9 starts at -3.
      value = std::min(minimum, 0.0);
      return true;
    case TCfvoType::AutoMax:
      value = std::max(maximum, 0.0);
      return true;
  }
  return false;
}

// Works out zero-based positions in a sorted list. Count must not be zero and percent must lie
// within 0 to 100; both callers check this first.
void TConditionalFormatValueObjectDXF::PercentilePositions(std::size_t count, double percent,
                                                           std::size_t& low, std::size_t& high,
                                                           double& position) {
  position = (static_cast<double>(count) - 1) * percent / 100.0;
  low = static_cast<std::size_t>(std::trunc(position));
  // The second index differs from the first when the position has a fractional part, and the
  // comparison with count keeps it inside the list.
  high = position != std::trunc(position) && low + 1 < count ? low + 1 : low;
}

// Gives the positions without needing the values themselves. On false, low and high are left as
// the caller set them.
bool TConditionalFormatValueObjectDXF::PercentilePositions(TExcelFile& xls, std::int32_t sheet,
                                                           std::size_t count, std::size_t& low,
                                                           std::size_t& high) const {
  double p = 0, position = 0;
  if (CfvoType != TCfvoType::Percentile || count == 0 || !CalcFormula(xls, sheet, p) || p < 0 || p > 100)
    return false;
  PercentilePositions(count, p, low, high, position);
  return true;
}

// Stores success together with the value, so a threshold that fails in this pass does not keep the
// valid flag of an earlier one.
void TConditionalFormatValueObjectDXF::CacheValue(TExcelFile& xls, std::int32_t sheet,
                                                  const TScratchVector<double>* sorted, double maximum,
                                                  double minimum) {
  HasCachedValue = CalcValue(xls, sheet, CachedValue, sorted, maximum, minimum);
}

// Takes minimum before maximum, while CacheValue takes them the other way round. Both are doubles,
// so the compiler would not notice a swap. With a null sorted list the percentile thresholds fail.
void TConditionalFormatValueListDXF::UpdateCFVOs(TExcelFile& xls, std::int32_t sheet, double minimum,
                                                 double maximum, const TScratchVector<double>* sorted) {
  for (auto& v : items_) v->CacheValue(xls, sheet, sorted, maximum, minimum);
}

// ---- colour scale

TUIColor TConditionalFormatRuleDXF::InterpolateColors(TUIColor lower, TUIColor upper, double fraction) {
  // Fractions outside 0 to 1 return an end colour unchanged, which keeps the mix below within a
  // byte.
  if (fraction >= 1) return upper;
  if (fraction <= 0) return lower;
  // Between two channels, so in range: the conversion truncates as std::trunc would.
  auto mix = [&](std::uint8_t a, std::uint8_t b) {
    // Channels 100 and 200 at fraction 0.25 give 75 + 50 = 125.
    return static_cast<std::int32_t>(a * (1 - fraction) + b * fraction);
  };
  return TUIColor::FromArgb(mix(lower.R(), upper.R()), mix(lower.G(), upper.G()), mix(lower.B(), upper.B()));
}

// Entry point for a caller without a TCfCell; the overload below does the work.
void TConditionalFormatRuleDXF::ModifyFormatColorScale(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                                       std::int32_t col, TTbnFormat& format) const {
  TCfCell cell(xls, sheet, row, col);
  ModifyFormatColorScale(cell, format);
}

// Finds the two stops around the cell's number and fills the cell with the mixed colour. The
// format stays untouched for non-numeric cells, unresolved thresholds and missing colours.
void TConditionalFormatRuleDXF::ModifyFormatColorScale(TCfCell& cell, TTbnFormat& format) const {
  if (!ColorScale) return;
  TExcelFile& xls = cell.Xls;
  TCellValueKind kind;
  std::int32_t error;
  const double v = cell.Numeric(kind, error);
  if (kind != TCellValueKind::Number) return;
  const TConditionalFormatValueListDXF& values = *ColorScale->ValuesAndColors->Values;
  const TConditionalFormatColorList& colors = *ColorScale->ValuesAndColors->Colors;
  std::int32_t lowStop = -1, highStop = -1;
  double fraction = 0;
  // The loop goes on after the interval is found, so that one unresolved threshold, even a later
  // one, cancels the whole scale.
  for (std::int32_t i = 0; i < values.Get_Count(); ++i) {
    double ti = 0;
    if (!values.Get_Item(i).GetCachedValue(ti)) return;
    // The first stop strictly above the value closes the interval. A value equal to a stop
    // therefore starts the next interval with fraction 0, which is exactly that stop's colour.
    if (lowStop < 0 && v < ti) {
      if (i == 0) {
        lowStop = highStop = 0;
      } else {
        double prev = 0;
        values.Get_Item(i - 1).GetCachedValue(prev);
        lowStop = i - 1;
        highStop = i;
        // The value was not below the previous stop, so it lies between prev and ti. Stops 0 and
        // 50 with a value of 20 give 0.4.
        fraction = prev >= ti ? 0 : (v - prev) / (ti - prev);
      }
    }
  }
  // No stop lies above the value, so it takes the last colour.
  if (lowStop < 0) {
    if (values.Get_Count() == 0) return;
    lowStop = highStop = values.Get_Count() - 1;
  }
  // There may be fewer colours than thresholds. As lowStop is never above highStop, one check
  // covers both lookups.
  if (highStop >= colors.Get_Count()) return;
  const TUIColor color = InterpolateColors(colors.Get_Item(lowStop).ToColor(&xls),
                                           colors.Get_Item(highStop).ToColor(&xls), fraction);
  format.FillPattern.Pattern = TTbnPatternStyle::Solid;
  format.FillPattern.FgColor = TExcelColor::FromArgb(color.R(), color.G(), color.B(), 0);
}

// ---- data bar

void TConditionalFormatRuleDXF::CalcDataBarDrawingRectRaw(const TConditionalFormatDefDataBarDXF& bar,
                                                          double v, double minimum, double maximum, double& s,
                                                          double& e) {
  // Values beyond the thresholds are drawn as the nearest end. std::clamp requires minimum <=
  // maximum, which ModifyFormatDataBar ensures by swapping them.
  v = std::clamp(v, minimum, maximum);
  // Lengths are percentages of the cell width. With 10 and 90, L is 0.05 and M is 0.9, so a range
  // without an inner axis spans 0.05 to 0.85, and one with an axis spans 0.05 to 0.95.
  const double L = bar.MinLength / 100.0 / 2.0;
  const double M = bar.MaxLength / 100.0;
  double a, b;
  if (minimum < 0 && 0 < maximum && bar.AxisPosition != TDataBarAxisPosition::None) {
    a = (1 - M) / 2;
    b = 1 - a;
  } else {
    a = L;
    b = M - L;
  }
  const double w = b - a;
  s = a;
  e = b;
  // Used when both thresholds are equal. The clamp has then made v equal to them, so their sign
  // picks the half: right for negative, left otherwise.
  auto whenEqual = [&]() {
    if (v == minimum) {
      if (minimum < 0) {
        s = 0.5;
        e = 1;
      } else {
        s = 0;
        e = 0.5;
      }
    } else if ((v < minimum && minimum >= 0) || (v > minimum && minimum <= 0)) {
      s = e = 0;
    } else {
      s = 0;
      e = 1;
    }
  };
  switch (bar.AxisPosition) {
    case TDataBarAxisPosition::Automatic: {
      // Equal thresholds would divide by zero below.
      if (minimum == maximum) {
        whenEqual();
        break;
      }
      // The axis sits where zero falls: at 0.2 for a range from -20 to 80. With a margin of 0.05
      // and w at 0.9, a value of 30 then gives p = 0.5 and a bar from 0.2 to 0.5.
      const double x = minimum >= 0 ? 0 : maximum <= 0 ? 1 : (0 - minimum) / (maximum - minimum);
      const double p = (v - minimum) / (maximum - minimum) * w + a;
      if (v < 0) {
        s = p;
        e = x;
      } else {
        s = x;
        e = p;
      }
      break;
    }
    case TDataBarAxisPosition::Middle: {
      // Scaling by the larger magnitude keeps both sides of the central axis comparable. For -20
      // to 80 and a maximum length of 90, a value of 40 ends at 120 / 160 * 0.9 + 0.05 = 0.725.
      const double m = std::max(std::fabs(minimum), std::fabs(maximum));
      const double p = m == 0 ? 0.5 : (v + m) / (2 * m) * w + a;
      if (v < 0) {
        e = 0.5;
        s = minimum == maximum ? a : p;
      } else {
        s = 0.5;
        e = minimum == maximum ? b : p;
      }
      break;
    }
    case TDataBarAxisPosition::None:
      if (minimum == maximum) {
        whenEqual();
        break;
      }
      s = a;
      e = (v - minimum) / (maximum - minimum) * w + a;
      break;
  }
}

TDrawingConditionalFormatPtr TConditionalFormatRuleDXF::ModifyFormatDataBar(
    TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
    const TDrawingConditionalFormatPtr& current) const {
  TCfCell cell(xls, sheet, row, col);
  return ModifyFormatDataBar(cell, current);
}

// Yields current unchanged when no bar applies. Otherwise current itself is updated and returned,
// or a new object is created if it was null.
TDrawingConditionalFormatPtr TConditionalFormatRuleDXF::ModifyFormatDataBar(
    TCfCell& cell, const TDrawingConditionalFormatPtr& current) const {
  if (!DataBar || DataBar->Values->Get_Count() != 2) return current;
  TExcelFile& xls = cell.Xls;
  TCellValueKind kind;
  std::int32_t error;
  const double v = cell.Numeric(kind, error);
  if (kind != TCellValueKind::Number) return current;
  double minimum = 0, maximum = 0;
  if (!DataBar->Values->Get_Item(0).GetCachedValue(minimum) ||
      !DataBar->Values->Get_Item(1).GetCachedValue(maximum))
    return current;
  // Threshold formulas can come out in reverse order, and the geometry relies on the ordered pair.
  if (maximum < minimum) std::swap(minimum, maximum);
  const TConditionalFormatDefDataBarDXF& bar = *DataBar;
  const bool negative = v < 0;

  TDrawingConditionalFormatDataBar record;
  record.HasBar = true;
  record.HideValue = !bar.ShowValue;
  record.FillColor = (negative && !bar.NegativeBarColorSameAsPositive ? bar.Colors->NegativeFillColor
                                                                      : bar.Colors->FillColor)
                         .ToColor(&xls);
  record.BorderColor =
      !bar.Border ? TUIColor::Empty()
                  : (negative && !bar.NegativeBarBorderColorSameAsPositive ? bar.Colors->NegativeBorderColor
                                                                           : bar.Colors->BorderColor)
                        .ToColor(&xls);
  const bool axis = bar.AxisPosition == TDataBarAxisPosition::Middle ||
                    (bar.AxisPosition == TDataBarAxisPosition::Automatic && minimum < 0 && 0 < maximum);
  record.AxisColor = axis ? bar.Colors->AxisColor.ToColor(&xls) : TUIColor::Empty();
  bool rightToLeft = bar.Direction == TDataBarDirection::RightToLeft ||
                     (bar.Direction == TDataBarDirection::Context && xls.Get_SheetIsRightToLeft());
  // The geometry is mirrored by the bar's own direction, so this is saved before the next line
  // turns the direction round for negative values.
  const bool mirrored = rightToLeft;
  if (negative && bar.AxisPosition != TDataBarAxisPosition::None) rightToLeft = !rightToLeft;
  double s = 0, e = 0;
  CalcDataBarDrawingRectRaw(bar, v, minimum, maximum, s, e);
  // Mirroring swaps the edges as well: 0.2 to 0.5 becomes 0.5 to 0.8.
  record.Rect = mirrored ? TUIRectangle::FromLTRB(1 - e, 0, 1 - s, 1) : TUIRectangle::FromLTRB(s, 0, e, 1);
  record.Gradient = bar.Gradient;
  record.RightToLeft = rightToLeft;
  if (!current) return TDrawingConditionalFormat::Create(record, TDrawingConditionalFormatIconSet::Create());
  current->SetDataBar(record);
  return current;
}

// ---- icon set

TDrawingConditionalFormatPtr TConditionalFormatRuleDXF::ModifyFormatIconSet(
    TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
    const TDrawingConditionalFormatPtr& current) const {
  TCfCell cell(xls, sheet, row, col);
  return ModifyFormatIconSet(cell, current);
}

// Picks the highest threshold the value reaches and turns its index into an icon. The null and
// update behaviour of current is that of the data bar.
TDrawingConditionalFormatPtr TConditionalFormatRuleDXF::ModifyFormatIconSet(
    TCfCell& cell, const TDrawingConditionalFormatPtr& current) const {
  if (!IconSet) return current;
  TCellValueKind kind;
  std::int32_t error;
  const double v = cell.Numeric(kind, error);
  if (kind != TCellValueKind::Number) return current;
  const TConditionalFormatValueListDXF& values = *IconSet->Values;
  const std::int32_t n = values.Get_Count();
  std::int32_t k = 0;
  // Searching from the top makes the first match the highest. Threshold 0 is never read, because
  // its icon is the fallback for values below all the others.
  for (std::int32_t i = n - 1; i >= 1; --i) {
    const TConditionalFormatValueObjectDXF& t = values.Get_Item(i);
    double ti = 0;
    if (!t.GetCachedValue(ti)) return current;
    // With thresholds at 33 and 67, a value of exactly 67 takes icon 2 if the comparison is
    // inclusive and icon 1 if it is strict.
    if (t.GreaterOrEqual ? v >= ti : v > ti) {
      k = i;
      break;
    }
  }
  TConditionalFormatCustomIconDef icon;
  // Custom icons are looked up by the unreversed index; a list that is too short falls back to the
  // icon of the underlying set.
  if (IconSet->Get_IsCustom()) {
    icon = static_cast<std::size_t>(k) < IconSet->CustomIcons.size()
               ? IconSet->CustomIcons[static_cast<std::size_t>(k)]
               : TConditionalFormatCustomIconDef::Create(IconSet->IconSet, k);
  } else {
    // With three icons, index 2 becomes 0 and the middle one stays.
    if (IconSet->Reverse) k = n - 1 - k;
    icon = TConditionalFormatCustomIconDef::Create(IconSet->IconSet, k);
  }
  const TDrawingConditionalFormatIconSet record =
      TDrawingConditionalFormatIconSet::Create(true, icon, !IconSet->ShowValue);
  if (!current) return TDrawingConditionalFormat::Create(TDrawingConditionalFormatDataBar::Create(), record);
  current->SetIconSet(record);
  return current;
}

}  // namespace tabulon
