/*
 * Evaluates SUBTOTAL and turns a function number into one of the engine's aggregates. The token
 * list yields arguments last first, so the number, written first in the formula, lies behind the
 * data: Evaluate skips the data, reads the number, then goes back to aggregate. CalcAggregate uses
 * up the data arguments by evaluating or flushing them, and SUBTOTAL finally moves the list past
 * the number. The rules on hidden rows and nested subtotals travel in a cloned state.
 */
#include "engine/functions/subtotal.h"

#include <memory>
#include <string>

#include "engine/formula/formula_errors.h"
#include "engine/functions/statistics_aggregates.h"
#include "engine/functions/statistics_order.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Members whose EvalOne the dispatcher folds with; never evaluated themselves.
template <class T>
const TRangeParsedToken& Folder() {
  // One token per member type, built on first use and kept for the whole run, so its address can
  // be handed to EvaluateSum.
  static const T token(0, 0x22, TFunctionParams{});
  return token;
}

}  // namespace

// The token's own fold is that of SUM; maximum, minimum and product need another, which
// CalcAggregate passes explicitly.
void TBaseAggregateToken::EvalOne(double& acc, bool& first, double value) const {
  Folder<TSumToken>().EvalOne(acc, first, value);
}

std::u16string TBaseAggregateToken::FunctionName() const {
  return FunctionData != nullptr ? FunctionData->Name() : std::u16string(u"SUBTOTAL");
}

void TBaseAggregateToken::FlushParams(TParsedTokenList& list) const {
  // Stops at FirstArgument: SUBTOTAL(9,A,B) has ArgCount 3 and FirstArgument 1, so two flushes
  // leave the number still to be read.
  for (std::int32_t i = ArgCount - 1; i >= FirstArgument; --i) list.Flush();
}

TFormulaValue TBaseAggregateToken::CalcAggregate(std::int32_t functionNumber, TParsedTokenList& list,
                                                 TWorkbookInfo& context, TCalcState& state,
                                                 TCalcStack stack) {
  switch (functionNumber) {
    case 1:
      return EvaluateAvg(list, context, TAverageAggregate::Instance(), state, stack, false);
    case 2:
      return EvaluateAvg(list, context, TCountAggregate::Instance(), state, stack, true);
    case 3:
      return EvaluateAvg(list, context, TCountAAggregate::Instance(), state, stack, true);
    case 4:
      return EvaluateSum(list, context, TMaxAggregate::Instance(), state, stack, &Folder<TMaxToken>());
    case 5:
      return EvaluateSum(list, context, TMinAggregate::Instance(), state, stack, &Folder<TMinToken>());
    case 6:
      return EvaluateSum(list, context, TProductAggregate::Instance(), state, stack,
                         &Folder<TProductToken>());
    case 9:
      return EvaluateSum(list, context, TSumAggregate::Instance(), state, stack, &Folder<TSumToken>());
    case 7:
    case 8:
      // 7 and 10 pass 1 for the sample forms, 8 and 11 pass 0 for the population forms.
      return TBaseStDevToken::CalcStDev(ArgCount - FirstArgument, false, functionNumber == 7 ? 1 : 0, list,
                                        context, state, stack);
    case 10:
    case 11:
      return TVarToken::CalcVar(ArgCount - FirstArgument, false, functionNumber == 10 ? 1 : 0, list, context,
                                state, stack);
    case 12:
      return TMedianToken::CalcMedian(ArgCount - FirstArgument, list, context, state, stack);
    case 13:
      return TModeToken::CalcMode(ArgCount - FirstArgument, list, context, state, stack);
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      // These take the data and one more number.
      if (ArgCount - FirstArgument != 2) {
        FlushParams(list);
        return TFormulaValue(TErr::ErrValue);
      }
      if (functionNumber <= 15)
        return TSmallLargeToken::Calc(functionNumber == 14, list, context, state, stack);
      // The two flags mean quartile and exclusive: 16 gives false and false, 17 true and false, 18
      // false and true, 19 true and true.
      return TPercentileToken::CalcPercentile(functionNumber == 17 || functionNumber == 19,
                                              functionNumber >= 18, list, context, state, stack);
    default:
      FlushParams(list);
      context.AddUnsupported(TUnsupportedKind::Function, FunctionName());
      return TFormulaValue(TErr::ErrValue);
  }
}

TFormulaValue TSubTotalToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  if (ArgCount < 1) return TFormulaValue(TErr::ErrNA);
  const std::int32_t dataStart = list.SavePosition();
  FlushParams(list);
  const TFormulaValue number = list.EvaluateToken(context, state, stack);
  const std::int32_t afterNumber = list.SavePosition();
  list.RestorePosition(dataStart);
  // The exits below go through here, so the list ends past all the arguments even when the data
  // was not evaluated.
  const auto finish = [&](const TFormulaValue& result) {
    list.RestorePosition(afterNumber);
    return result;
  };
  if (number.IsError()) return finish(number);
  std::int32_t functionNumber = 0;
  TErr error = TErr::ErrValue;
  if (number.IsArray() || !GetUInt(number.ToSingleValue(), functionNumber, error)) {
    return finish(TFormulaValue(error));
  }

  // Cloned so that the flags hold for the data arguments only and the caller's state stays as it
  // was. Ignoring nested subtotals keeps their cells from being counted twice.
  const std::unique_ptr<TCalcState> subtotalState = state.Clone();
  subtotalState->IgnoreSubtotals = true;
  subtotalState->IgnoreHiddenRows = false;
  // 1 to 11 count rows hidden by hand, never those a filter hid.
  subtotalState->IgnoreFilteredRows = true;
  // 109 becomes 9 with hidden rows left out. 100 itself is not reduced and fails the next test.
  if (functionNumber > 100) {
    functionNumber -= 100;
    subtotalState->IgnoreHiddenRows = true;
  }
  if (functionNumber > 11) {
    FlushParams(list);
    return finish(TFormulaValue(TErr::ErrValue));
  }
  const TFormulaValue result = CalcAggregate(functionNumber, list, context, *subtotalState, stack);
  return finish(result);
}

}  // namespace tabulon
