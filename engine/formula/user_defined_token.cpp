/*
 * Evaluates a call to a function registered with the workbook. The operands come off the token
 * list from last to first, so the arguments are collected before the name that heads them.
 * References are turned into 3-D ranges by the aggregate policy, without reading any cell. The
 * workbook then runs the function while this formula's calculation state is pushed on it, and the
 * state and active sheet are put back whether the call returns or throws.
 */
#include "engine/formula/user_defined_token.h"

#include <string>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_3d_range.h"

namespace tabulon {

// One instance serves all calls, which works because it holds no data.
TUdfAggregate* TUdfAggregate::Instance() {
  static TUdfAggregate instance;
  return &instance;
}

TFormulaValue TUdfAggregate::Agg(TWorkbookInfo&, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                                 std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState&,
                                 TCalcStack) {
  return TFormulaValue(
      TSingleFormulaValue::Create(TXls3DRange::Create(sheet1, sheet2, row1, col1, row2, col2)));
}

TFormulaValue TUdfAggregate::AggValues(const TFormulaValue&, const TFormulaValue&, bool) {
  return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
}

TFormulaValue TUserDefinedToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  if (ArgCount < 1) return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  // ArgCount includes the name. With 3, two slots are filled, index 1 and then 0, and the next
  // token evaluated is the name.
  std::vector<TFormulaValue> parameters(static_cast<std::size_t>(ArgCount - 1));
  for (std::int32_t i = ArgCount - 2; i >= 0; --i) {
    parameters[static_cast<std::size_t>(i)] = ConvertToAllowedParam(
        list.EvaluateToken(context, TUdfAggregate::Instance(), state, stack), context.Dates1904);
  }

  TFormulaValue nameValue;
  {
    // The destructor clears the flag even if evaluating the name throws, so it cannot leak into
    // later evaluation.
    struct TNameReading {
      TCalcState& state;
      explicit TNameReading(TCalcState& s) : state(s) { state.EvaluatingFunctionName = true; }
      ~TNameReading() { state.EvaluatingFunctionName = false; }
    } reading(state);
    nameValue = list.EvaluateToken(context, state, stack);
  }
  if (nameValue.IsError()) return nameValue;
  const std::u16string name = ToText(nameValue.ToSingleValue());

  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to call a user-defined function in.");
  TExcelFile& xls = *context.Xls;
  // Cells the function reads are calculated under this formula's state; whatever sheet the
  // function makes active, the caller's stays active.
  const std::int32_t activeSheet = xls.Get_ActiveSheet();
  xls.PushCalcState(&state, stack);
  const auto restore = [&] {
    xls.PopCalcState();
    xls.Set_ActiveSheet(activeSheet);
  };
  TFormulaValue result;
  try {
    const TUdfEventArgs arguments(&xls, context.SheetIndex, context.Row + 1 + context.RowOffset,
                                  context.Col + 1 + context.ColOffset);
    result = xls.EvaluateUserDefinedFunction(name, arguments, parameters);
  } catch (...) {
    // Each push needs exactly one pop, so the throwing path restores before passing the exception
    // on.
    restore();
    throw;
  }
  restore();
  return ConvertToAllowedParam(result, context.Dates1904);
}

}  // namespace tabulon
