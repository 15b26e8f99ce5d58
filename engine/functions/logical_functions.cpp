/*
 * Evaluates IF, AND, OR, NOT and the shared path of the one-value tests. Arguments sit on the
 * token list in reverse, so each function reads its last argument first and must take off exactly
 * as many as it was given, even when it fails early. IF saves list positions and returns to them
 * to evaluate a chosen branch. AND and OR are one algorithm steered by IsAnd: ranges are folded by
 * Agg, arrays by AggArray, and TAndOrToken combines the arguments.
 */
#include "engine/functions/logical_functions.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_catalogue.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kValueError{TErr::ErrValue};

// Whether the next operand is a call of a function that returns a value, not a reference.
bool ReturnsValue(const TParsedTokenList& list) {
  // The saved position is one past the operand that will be read next, and looking at it this way
  // does not consume it.
  const std::int32_t position = list.SavePosition() - 1;
  if (position < 0 || position >= list.Get_Count()) return false;
  const auto* call = dynamic_cast<const TBaseFunctionToken*>(list.GetToken(position));
  return call != nullptr && call->FunctionData != nullptr &&
         call->FunctionData->ReturnType() == TFmReturnType::Value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IF

TFormulaValue TIFToken::GetCondition(const TFormulaValue& value, bool) {
  const TSingleFormulaValue single = value.ToSingleValue();
  if (single.IsError()) return TFormulaValue(single);
  // A blank condition chooses the false branch.
  if (single.IsEmpty()) return false;
  bool result = false;
  if (!ExtToBool(single, result)) return kValueError;
  return result;
}

// Skips over the branches, evaluates the condition, then jumps back for what is needed. With a
// single condition just the chosen branch is evaluated, so an error or a costly formula in the
// other one has no effect.
TFormulaValue TIFToken::Choose(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                               TCalcState& state, TCalcStack stack, bool asReference) {
  if (ArgCount < 2) {
    for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
    return TFormulaValue(TErr::ErrNA);
  }
  // A negative position means that no third argument was given; the false branch is then the value
  // FALSE.
  std::int32_t falsePosition = -1;
  if (ArgCount >= 3) {
    // Arguments beyond the third are not branches; they are skipped.
    for (std::int32_t i = ArgCount; i > 3; --i) list.Flush();
    // The position is saved before Flush, because that is where the list must stand for the branch
    // to be evaluated later.
    falsePosition = list.SavePosition();
    list.Flush();
  }
  const std::int32_t truePosition = list.SavePosition();
  list.Flush();
  const TFormulaValue condition = list.EvaluateToken(context, state, stack);
  // The list stands past the whole call here. Each branch evaluation returns to this point, so the
  // enclosing function goes on with its own next argument.
  const std::int32_t after = list.SavePosition();

  const auto branch = [&](std::int32_t position, bool asRef) {
    if (position < 0) return TFormulaValue(false);
    list.RestorePosition(position);
    // A reference is asked for when IF itself is used as one; otherwise the caller's aggregate is
    // passed on, so that a range in the branch is folded as if it stood there directly.
    TFormulaValue v = asRef               ? list.EvaluateTokenRef(context, state, stack)
                      : policy != nullptr ? list.EvaluateToken(context, policy, state, stack)
                                          : list.EvaluateToken(context, state, stack);
    list.RestorePosition(after);
    return v;
  };

  // No branch has been evaluated yet, and the list already stands at its final position, so
  // returning here is complete.
  if (condition.IsError()) return condition;
  if (!condition.IsArray()) {
    const TFormulaValue chosen = GetCondition(condition, context.Dates1904);
    if (chosen.IsError()) return chosen;
    return branch(chosen.AsBoolean() ? truePosition : falsePosition, asReference);
  }

  // Over an array condition each branch is needed element by element: a range comes back as its
  // values, not folded by the caller's aggregate (SUM(IF(A1:A3>1,A1:A3)) adds the chosen cells).
  const auto arrayBranch = [&](std::int32_t position) {
    if (position < 0) return TFormulaValue(false);
    list.RestorePosition(position);
    TFormulaValue v = list.EvaluateToken(context, TArrayAggregate::Instance(), state, stack);
    list.RestorePosition(after);
    return v;
  };
  // Both branches are evaluated once, before the elements are looked at, since different elements
  // may choose differently.
  const TFormulaValue whenTrue = arrayBranch(truePosition);
  const TFormulaValue whenFalse = arrayBranch(falsePosition);
  TFormulaValueArray g1 = condition.Items;
  TFormulaValueArray g2 = whenTrue.TryAsArray();
  TFormulaValueArray g3 = whenFalse.TryAsArray();
  TFormulaValueArray result;
  // The size of the result array made here drives the loops below.
  SetupArray(g1, g2, g3, condition, whenTrue, whenFalse, result);
  const std::int32_t rows = GetArrayLength(result, 0);
  const std::int32_t cols = GetArrayLength(result, 1);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      const TFormulaValue chosen = GetCondition(GetItem(g1, r, c), context.Dates1904);
      TSingleFormulaValue& slot = (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      // An error in one element of the condition stays in that element; its neighbours still
      // choose their branch.
      if (chosen.IsError()) {
        slot = chosen.ToSingleValue();
      } else if (chosen.AsBoolean()) {
        slot = GetItem(g2, r, c).ToSingleValue();
      } else {
        slot = falsePosition < 0 ? TSingleFormulaValue(false) : GetItem(g3, r, c).ToSingleValue();
      }
    }
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TIFToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                 TCalcState& state, TCalcStack stack) {
  return Choose(list, context, policy, state, stack, false);
}

// Passes no aggregate, as the branch is wanted as a reference and not as a folded value.
TFormulaValue TIFToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                    TCalcStack stack) {
  return Choose(list, context, nullptr, state, stack, true);
}

// ---------------------------------------------------------------------------------------------
// AND and OR

TAndAggregate* TAndAggregate::Instance() {
  // One shared instance serves all calls, so the aggregate must not keep results between
  // evaluations.
  static TAndAggregate instance;
  return &instance;
}

TOrAggregate* TOrAggregate::Instance() {
  static TOrAggregate instance;
  return &instance;
}

TFormulaValue TLogicalAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                     std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                     std::int32_t col2, TCalcState& state, TCalcStack stack) {
  // The loops below count upward from the first corner, so the corners are put in order first:
  // B5:A1 is read as A1:B5.
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  bool counted = false;
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    // Rows beyond the last used one are cut off, and NextRowWithCells jumps over gaps, so a
    // whole-column reference costs no more than its filled rows.
    const std::int32_t lastRow = std::min(row2, xls.GetRowCount(sheet));
    for (std::int32_t row = xls.NextRowWithCells(sheet, row1); row <= lastRow;
         row = xls.NextRowWithCells(sheet, row + 1)) {
      if (state.IgnoreHiddenRows && xls.GetRowHidden(sheet, row)) continue;
      // Stored cells are visited from right to left, starting near col2 and ending at index 1.
      for (std::int32_t index = xls.ColToIndex(sheet, row, col2); index > 0; --index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        // The starting index can fall on a cell right of the range, which is passed over.
        if (col == 0 || col > col2) continue;
        // Columns fall as the index falls, so nothing further in this row can be in the range.
        if (col < col1) break;
        const TFormulaValue v =
            ConvertToAllowedObject(ReadCell(context, sheet, row, col, state, stack), context.Dates1904);
        // Reading a cell may calculate it, so a circular reference found on the way ends the scan
        // before the value is used.
        if (state.CircularFound) return TFormulaValue(TErr::ErrNA);
        if (v.IsError()) {
          if (state.IgnoreErrors) continue;
          return v;
        }
        // Text in cells is passed over, even "TRUE" and "FALSE".
        bool b = false;
        if (v.IsEmpty() || v.IsString() || !TBaseParsedToken::ExtToBool(v, b)) continue;
        counted = true;
        // One FALSE settles AND and one TRUE settles OR, so the scan stops and errors in cells not
        // yet visited are not reported.
        if (b != IsAnd) return b;
      }
    }
  }
  // Nothing logical in the cells: no value, so that the other arguments decide.
  if (!counted) return {};
  // Getting this far means that each counted cell equalled IsAnd.
  return IsAnd;
}

// Combines two partial results. Errors win, the first before the second, and a blank side leaves
// the other unchanged.
TFormulaValue TLogicalAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  if (value1.IsEmpty()) return value2;
  if (value2.IsEmpty()) return value1;
  if (!value1.IsBoolean() || !value2.IsBoolean()) return kValueError;
  return IsAnd ? value1.AsBoolean() && value2.AsBoolean() : value1.AsBoolean() || value2.AsBoolean();
}

// Stricter than Agg: an element that cannot be read as a logical value gives #VALUE! instead of
// being passed over. The loop also runs on after the result is settled, so a later error still
// comes out.
TFormulaValue TLogicalAggregate::AggArray(TFormulaValueArray values) {
  bool result = IsAnd;
  if (!values) return result;
  for (const TFormulaValueRow& row : *values) {
    for (const TSingleFormulaValue& e : row) {
      if (e.IsError()) return TFormulaValue(e);
      bool b = false;
      if (!TBaseParsedToken::ExtToBool(e, b)) return kValueError;
      result = IsAnd ? result && b : result || b;
    }
  }
  return result;
}

TFormulaValue TAndOrToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  TLogicalAggregate* aggregate = Aggregate();
  // Starts from the neutral value, TRUE for AND and FALSE for OR, so the first counted argument
  // decides alone.
  bool result = aggregate->IsAnd;
  bool counted = false;
  for (std::int32_t i = ArgCount - 1; i >= 0; --i) {
    // Must be asked before EvaluateToken, which takes the operand off the list.
    const bool valueCall = ReturnsValue(list);
    TFormulaValue v = list.EvaluateToken(context, aggregate, state, stack);
    if (v.IsArray()) v = aggregate->AggArray(v.Items);
    // Blank cells and text in references are passed over; a blank a function returns is 0.
    if (v.IsEmpty() && valueCall) v = false;
    if (!v.HasValue() || v.IsEmpty()) continue;
    if (v.IsError()) {
      // Exactly i arguments are still unread: with three arguments and an error in the first one
      // read, i is 2 and two are skipped.
      for (std::int32_t k = 0; k < i; ++k) list.Flush();
      return v;
    }
    bool b = false;
    if (!ExtToBool(v, b)) {
      for (std::int32_t k = 0; k < i; ++k) list.Flush();
      return kValueError;
    }
    // There is no early exit once the result is settled. OR(#N/A,TRUE) reads TRUE first and still
    // returns the error.
    result = aggregate->IsAnd ? result && b : result || b;
    counted = true;
  }
  // If blanks and skipped text were all there was, the neutral starting value is no answer and
  // #VALUE! is given.
  if (!counted) return kValueError;
  return result;
}

// ---------------------------------------------------------------------------------------------
// NOT and the one-value tests

TFormulaValue TNotToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  bool value = false;
  TFormulaValueArray array;
  const TFormulaValue error = GetBoolArgument(list, context, state, stack, value, array);
  if (error.HasValue()) return error;
  // An unset array means that the argument was a single value, already in value.
  if (!array) return !value;
  const std::int32_t rows = GetArrayLength(array, 0);
  const std::int32_t cols = GetArrayLength(array, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      bool b = false;
      // The helper also receives the result array; where it returns false there is no logical
      // value to negate, and the slot is not written here.
      if (GetBoolItem(result, array, r, c, b)) {
        (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = TSingleFormulaValue(!b);
      }
    }
  }
  return UnPack(TFormulaValue(result));
}

// Reads the single argument without passing on the caller's aggregate, then leaves the test to the
// virtual Calc.
TFormulaValue TLogicalToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  const TFormulaValue value = list.EvaluateToken(context, state, stack);
  return Calc(value, context);
}

}  // namespace tabulon
