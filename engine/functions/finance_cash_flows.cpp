/*
 * Evaluates NPV, IRR and MIRR over cash flows given as references, arrays or single values. Each
 * Evaluate reads its arguments from the token list last to first, and CollectFlows turns a flow
 * argument into a plain list of numbers. The helpers return an empty TFormulaValue when all went
 * well and an error otherwise, which the caller passes on. Before such an early return the
 * arguments still unread have to be flushed, or the list would be out of step for the rest of the
 * formula.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_errors.h"
#include "engine/functions/finance_functions.h"
#include "engine/functions/function_helpers.h"
#include "engine/functions/irr_solver.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
using ld = long double;

// Flows of one argument in reading order. AnyReference records that cells were referred to, which
// lets NPV tell an empty range from an argument without any number.
struct TFlows {
  std::vector<double> Values;
  bool AnyReference = false;
};

// Drops whole arguments, so count has to be exactly the number not read yet.
void FlushArguments(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

// Adds the numeric cells of the areas (first and last corner of each), in the order written and
// row by row; an error cell ends the collection.
TFormulaValue CollectCells(const TAddressArray& addresses, TWorkbookInfo& context, TCalcState& state,
                           TCalcStack stack, TFlows& flows) {
  // Set before any cell is read, so that a range without numbers still counts as a reference.
  flows.AnyReference = true;
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  // Addresses come in pairs of corners; stepping by two keeps the areas in the order written.
  for (std::size_t k = 0; k + 1 < addresses.size(); k += 2) {
    const TAddress& a = addresses[k];
    const TAddress& b = addresses[k + 1];
    if (a.IsNull() || b.IsNull()) return TFormulaValue(TErr::ErrNA);
    if (a.Sheet != b.Sheet) return TFormulaValue(TErr::ErrRef);
    // The corners may be given in either order, and the lower one is cut to the sheet's row count,
    // so a reference to whole columns doesn't walk rows past it.
    const std::int32_t row2 = std::min(std::max(a.Row, b.Row), xls.GetRowCount(a.Sheet));
    // Rows without cells give no flows.
    for (std::int32_t row = xls.NextRowWithCells(a.Sheet, std::min(a.Row, b.Row)); row <= row2;
         row = xls.NextRowWithCells(a.Sheet, row + 1)) {
      for (std::int32_t col = std::min(a.Col, b.Col); col <= std::max(a.Col, b.Col); ++col) {
        TCellValueKind kind = TCellValueKind::Empty;
        std::int32_t errorCode = kNoError;
        const double number =
            xls.GetCellValueNumericAndRecalc(a.Sheet, row, col, &state, stack, kind, errorCode);
        if (kind == TCellValueKind::Error) return TFormulaValue(static_cast<TErr>(errorCode));
        // Cells of other kinds are passed over and leave no gap: 100, a blank and 200 are two
        // flows in successive periods, not three.
        if (kind == TCellValueKind::Number || kind == TCellValueKind::DateTime)
          flows.Values.push_back(number);
      }
    }
  }
  return {};
}

// Reads one argument as references or values and adds its flows. In arrays numbers are flows,
// errors end the collection and texts give #VALUE! when textsFail; a single value is a flow when
// it is a number or a logical.
TFormulaValue CollectFlows(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                           TCalcStack stack, bool textsFail, TFlows& flows,
                           TFormulaValueArray* arrayRead = nullptr) {
  TAddressArray addresses;
  TFormulaValueArray array;
  bool wasScalar = false;
  const std::int32_t error =
      TBaseParsedToken::GetRangeOrArray(list, context, state, stack, addresses, array, TErr::ErrValue, true,
                                        true, false, wasScalar, context.Dates1904);
  if (error != kNoError) return TFormulaValue(static_cast<TErr>(error));
  // No array means the argument was a reference and its areas are in addresses.
  if (!array) return CollectCells(addresses, context, state, stack, flows);
  // Hands out the raw array as well, because texts leave no trace in flows and IRR has to
  // recognise a lone one.
  if (arrayRead != nullptr) *arrayRead = array;
  for (const TFormulaValueRow& row : *array) {
    for (const TSingleFormulaValue& item : row) {
      if (item.IsError()) return TFormulaValue(item.AsError());
      if (item.IsNumber()) flows.Values.push_back(item.AsNumber());
      if (item.IsDateTime()) flows.Values.push_back(item.AsDateTime());
      // A logical counts as 1 or 0 only when it stands alone; inside an array it is skipped. A
      // lone text adds neither a flow nor an error here, so callers have to notice the missing
      // flow themselves.
      if (wasScalar) {
        if (item.IsBoolean()) flows.Values.push_back(item.AsBoolean() ? 1 : 0);
      } else if (item.IsString() && textsFail) {
        return TFormulaValue(TErr::ErrValue);
      }
    }
  }
  return {};
}

// One number argument: an error as it is, anything not a number #VALUE!.
TFormulaValue ReadNumber(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                         double& number) {
  TFormulaValueArray array;
  const TFormulaValue error = TBaseParsedToken::GetDoubleArgument(list, context, state, stack, number, array);
  if (error.HasValue()) return error;
  // When the argument arrives as an array, only its first item is used.
  if (array) {
    TFormulaValueArray result;
    if (!TBaseParsedToken::GetDoubleItem(result, array, 0, 0, number, context.Dates1904))
      return TFormulaValue(TErr::ErrValue);
  }
  return {};
}

// The flows discounted at rate, the first one full period; mode 0 takes flows of 0 or less, 1
// all, 2 flows of 0 or more.
TFormulaValue Discount(const std::vector<double>& flows, ld rate, int mode) {
  // With a rate of -1 the divisor 1 + rate would be 0 in each period.
  if (rate == -1) return TFormulaValue(TErr::ErrDiv0);
  ld sum = 0;
  ld d = 1 + rate;
  for (const double v : flows) {
    if (mode == 1 || (mode == 0 && v <= 0) || (mode == 2 && v >= 0)) sum += v / d;
    // The divisor advances for flows that the mode leaves out too, since a flow's period is its
    // position in the list. For -100 and 50 at 0.1, mode 2 gives 50 / 1.21 = 41.32.
    d *= 1 + rate;
  }
  return FiniteOrNum(sum);
}

}  // namespace

// Argument 0 is the rate and is read last, so an error among the flows wins over one in the rate.
TFormulaValue TNPVToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  // Read from the last argument back, kept in argument order.
  std::vector<TFlows> arguments;
  for (std::int32_t i = ArgCount - 1; i >= 1; --i) {
    arguments.emplace_back();
    const TFormulaValue failed = CollectFlows(list, context, state, stack, true, arguments.back());
    if (failed.HasValue()) {
      // After argument i is read, i arguments remain: the rate and the flow arguments before this
      // one.
      FlushArguments(list, i);
      return failed;
    }
  }
  double rate = 0;
  const TFormulaValue error = ReadNumber(list, context, state, stack, rate);
  if (error.HasValue()) return error;
  // Tested before the empty check below, so a rate of -1 gives #DIV/0! even when there are no
  // flows.
  if (rate == -1) return TFormulaValue(TErr::ErrDiv0);
  TFlows flows;
  // The arguments were stored last first; walking them backwards restores the written order, on
  // which the discounting depends.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    flows.Values.insert(flows.Values.end(), it->Values.begin(), it->Values.end());
    flows.AnyReference = flows.AnyReference || it->AnyReference;
  }
  if (flows.Values.empty()) return flows.AnyReference ? TFormulaValue(0.0) : TFormulaValue(TErr::ErrValue);
  return Discount(flows.Values, rate, 1);
}

// The guess is the last argument and so comes off the list first; without one the search starts
// from 0.1.
TFormulaValue TIRRToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  double guess = 0.1;
  if (ArgCount >= 2) {
    const TFormulaValue error = ReadNumber(list, context, state, stack, guess);
    if (error.HasValue()) {
      FlushArguments(list, ArgCount - 1);
      return error;
    }
    // At -1 or below, the growth factor 1 + guess would be zero or negative.
    if (guess <= -1) {
      FlushArguments(list, ArgCount - 1);
      return TFormulaValue(TErr::ErrValue);
    }
  }
  TFlows flows;
  TFormulaValueArray array;
  const TFormulaValue failed = CollectFlows(list, context, state, stack, false, flows, &array);
  if (failed.HasValue()) return failed;
  // Without this test a lone text would look like too few flows and give #NUM! instead of #VALUE!.
  if (array && array->size() == 1 && array->at(0).size() == 1 && array->at(0).at(0).IsString())
    return TFormulaValue(TErr::ErrValue);
  if (flows.Values.size() < 2) return TFormulaValue(TErr::ErrNum);
  return CheckedResult(CalcIRR(flows.Values, guess));
}

// Takes the reinvestment rate, the finance rate and then the flows, the reverse of their written
// order; the flush counts of 2 and 1 follow from that.
TFormulaValue TMIRRToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  double reinvest = 0;
  TFormulaValue error = ReadNumber(list, context, state, stack, reinvest);
  if (error.HasValue()) {
    FlushArguments(list, 2);
    return error;
  }
  double finance = 0;
  error = ReadNumber(list, context, state, stack, finance);
  if (error.HasValue()) {
    FlushArguments(list, 1);
    return error;
  }
  TFlows flows;
  const TFormulaValue failed = CollectFlows(list, context, state, stack, true, flows);
  if (failed.HasValue()) return failed;
  const TFormulaValue negative = Discount(flows.Values, finance, 0);
  if (!negative.IsNumber()) return negative;
  const TFormulaValue positive = Discount(flows.Values, reinvest, 2);
  if (!positive.IsNumber()) return positive;
  const auto n = static_cast<ld>(flows.Values.size());
  if (n == 0) return TFormulaValue(TErr::ErrDiv0);
  // Discount places the first flow one period away, so multiplying by (1 + reinvest)^n moves the
  // positive flows to the date of the last one.
  const ld futureValue = -static_cast<ld>(positive.AsNumber()) * std::pow(1 + static_cast<ld>(reinvest), n);
  // One factor of 1 + finance takes back the extra period and puts the negative flows at the date
  // of the first one.
  const ld presentValue = static_cast<ld>(negative.AsNumber()) * (1 + static_cast<ld>(finance));
  if (presentValue == 0) return TFormulaValue(TErr::ErrDiv0);
  // n flows span n - 1 periods. For -100, 60, 60 with both rates 0.1, futureValue is -126 and
  // presentValue -100, so the result is sqrt(1.26) - 1, about 0.1225.
  return FiniteOrNum(std::pow(futureValue / presentValue, 1 / (n - 1)) - 1);
}

}  // namespace tabulon
