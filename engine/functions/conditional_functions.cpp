/*
 * Computes IFERROR, IFNA, IFS, SWITCH and XOR by walking a parsed token list in which the last
 * argument comes first. IFERROR and IFNA read both arguments every time, while IFS and SWITCH
 * record where the arguments start, evaluate the selector and then jump to the ones they need. An
 * array selector is answered element by element into a grid that starts out as #N/A. XOR keeps a
 * running parity, in its token for direct arguments and in an aggregate for cell ranges. However
 * the result is reached, the list must end up past the function's arguments.
 */
#include "engine/functions/conditional_functions.h"

#include <algorithm>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/functions/logical_functions.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

void Put(TFormulaValueArray& grid, std::int32_t r, std::int32_t c, const TFormulaValue& v) {
  (*grid)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = v.ToSingleValue();
}

// #N/A is the answer for an element that no condition or case claims, so callers write just the
// elements that are met.
TFormulaValueArray FilledWithNA(std::int32_t rows, std::int32_t cols) {
  TFormulaValueArray grid = FormulaValueArrayCreate(rows, cols);
  for (auto& row : *grid) {
    for (auto& e : row) e = TSingleFormulaValue(TErr::ErrNA);
  }
  return grid;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IFERROR and IFNA

bool TIfNAToken::Replaces(const TSingleFormulaValue& value) const {
  // An error keeps its code in Num. IsError has to be tested too, since a plain number could hold
  // the same value.
  return value.IsError() && static_cast<std::int32_t>(value.Num) == static_cast<std::int32_t>(TErr::ErrNA);
}

TFormulaValue TBaseIfErrorToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  // The fallback is the second argument, but the list runs from last to first, so it is read
  // first; swapping these two lines would swap the roles. Both are read even when the value is no
  // error, which also moves the list past them.
  const TFormulaValue fallback = list.EvaluateToken(context, state, stack);
  const TFormulaValue value = list.EvaluateToken(context, state, stack);
  if (!value.IsArray()) return Replaces(value.ToSingleValue()) ? fallback : value;
  const std::int32_t rows = GetArrayLength(value.Items, 0);
  const std::int32_t cols = GetArrayLength(value.Items, 1);
  TFormulaValueArray result = FormulaValueArrayClone(value.Items);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      // An error takes the fallback element of its own position: IFNA({1,#N/A},{7,8}) gives {1,8}.
      if (Replaces(value.GetItems(r, c))) Put(result, r, c, GetItem(fallback, r, c));
    }
  }
  return TFormulaValue(result);
}

// ---------------------------------------------------------------------------------------------
// IFS and SWITCH

TFormulaValue TBaseSelectToken::TArgs::Value(std::int32_t index, bool asRef) {
  // Positions runs from the last argument to the first, so the index is flipped: with Count 5,
  // argument 0 is at Positions[4]. The call leaves the list wherever the argument ended.
  List.RestorePosition(Positions[static_cast<std::size_t>(Count - 1 - index)]);
  if (asRef) return List.EvaluateTokenRef(Context, State, Stack);
  if (Policy != nullptr) return List.EvaluateToken(Context, Policy, State, Stack);
  return List.EvaluateToken(Context, State, Stack);
}

TFormulaValue TBaseSelectToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                         TBaseAggregate* policy, TCalcState& state, TCalcStack stack) {
  return EvaluareRefOrValue(list, context, policy, state, stack, false);
}

TFormulaValue TBaseSelectToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                            TCalcStack stack) {
  return EvaluareRefOrValue(list, context, nullptr, state, stack, true);
}

TFormulaValue TBaseSelectToken::EvaluareRefOrValue(TParsedTokenList& list, TWorkbookInfo& context,
                                                   TBaseAggregate* policy, TCalcState& state,
                                                   TCalcStack stack, bool asRef) {
  TArgs args{list, context, policy, state, stack, {}, ArgCount};
  CalcArgumentsPositions(list, args.Positions);
  // The selected arguments are reached by jumps, so the end of the whole call is kept here and
  // restored before returning, whatever was skipped.
  const std::int32_t after = list.SavePosition();
  TFormulaValue result;
  if (ArgCount < 1) {
    result = TErr::ErrNA;
  } else {
    // The selector is a value even when a reference is asked for.
    list.RestorePosition(args.Positions[static_cast<std::size_t>(ArgCount - 1)]);
    TFormulaValue first = list.EvaluateToken(context, state, stack);
    // A blank selector counts as FALSE: IFS goes on to its next pair and SWITCH compares its cases
    // with FALSE.
    if (first.IsEmpty()) first = false;
    // An error in the selector is the whole answer; no other argument is evaluated.
    if (first.IsError()) {
      result = first;
    } else if (first.IsArray()) {
      result = CalcArray(args, first);
    } else {
      result = CalcOne(args, first, asRef);
    }
  }
  list.RestorePosition(after);
  return result;
}

namespace {

// Callers count on getting either a logical or an error back; a blank is settled as FALSE
// beforehand.
TFormulaValue Condition(const TFormulaValue& v) {
  if (v.IsEmpty()) return false;
  return TIFToken::GetCondition(v, false);
}

}  // namespace

// Conditions sit at even indexes, each followed by its value. IFS(FALSE,1,TRUE,2) has Count 4:
// pair 0 fails, pair 1 reads index 2 and answers with index 3, and the 1 is never evaluated.
// Nothing after the first true condition is evaluated either.
TFormulaValue TIfsToken::CalcOne(TArgs& args, const TFormulaValue& first, bool asRef) {
  for (std::int32_t pair = 0; 2 * pair < args.Count; ++pair) {
    const TFormulaValue raw = pair == 0 ? first : args.Value(2 * pair, false);
    // The first condition was a scalar, so there is no grid to spread an array from a later one
    // over.
    if (raw.IsArray()) return TErr::ErrValue;
    const TFormulaValue cond = Condition(raw);
    if (cond.IsError()) return cond;
    if (!cond.AsBoolean()) continue;
    if (2 * pair + 1 >= args.Count) return TErr::ErrNA;
    return args.Value(2 * pair + 1, asRef);
  }
  return TErr::ErrNA;
}

// The first condition fixes the size of the result. Each pair fills the open elements whose
// condition is true, and closed stops later pairs from overwriting them: conditions {TRUE,FALSE}
// and {TRUE,TRUE} with values {1,1} and {2,2} give {1,2}.
TFormulaValue TIfsToken::CalcArray(TArgs& args, const TFormulaValue& first) {
  const std::int32_t rows = GetArrayLength(first.Items, 0);
  const std::int32_t cols = GetArrayLength(first.Items, 1);
  TFormulaValueArray result = FilledWithNA(rows, cols);
  std::vector<bool> closed(static_cast<std::size_t>(rows * cols), false);
  std::int32_t open = rows * cols;
  // When open reaches 0 each element has its answer, so the remaining pairs are not evaluated.
  for (std::int32_t pair = 0; 2 * pair + 1 < args.Count && open > 0; ++pair) {
    TFormulaValue conds = pair == 0 ? first : args.Value(2 * pair, false);
    if (conds.IsEmpty()) conds = false;
    if (conds.IsError()) return conds;
    const TFormulaValue value = args.Value(2 * pair + 1, false);
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * cols + c);
        if (closed[k]) continue;
        const TFormulaValue cond = Condition(GetItem(conds, r, c));
        if (!cond.IsBoolean() || !cond.AsBoolean()) continue;
        Put(result, r, c, GetItem(value, r, c));
        closed[k] = true;
        --open;
      }
    }
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TSwitchToken::Compare(const TFormulaValue& expression, const TFormulaValue& caseValue) {
  const TFormulaValue cmp = CompareValues(expression, caseValue);
  // Anything but an ordering number is the comparison's own error and goes back unchanged.
  if (!cmp.IsNumber()) return cmp;
  if (cmp.AsNumber() != 0) return false;
  // Numbers, texts and logicals never equal each other; an empty side takes the other's kind.
  if (!expression.IsEmpty() && !caseValue.IsEmpty() && expression.GetValueType() != caseValue.GetValueType())
    return false;
  // No value, rather than TRUE, stands for a match, so callers test IsError first and HasValue
  // after it.
  return {};
}

// Cases start at index 1 in steps of 2. With Count 4, indexes 1 and 2 are a case and its result,
// and index 3, alone at the end, is the default. With Count 5 there is no default, and running out
// of cases gives #N/A.
TFormulaValue TSwitchToken::CalcOne(TArgs& args, const TFormulaValue& first, bool asRef) {
  for (std::int32_t index = 1; index < args.Count; index += 2) {
    if (index == args.Count - 1) return args.Value(index, false);
    const TFormulaValue caseValue = UnPack(args.Value(index, false));
    if (caseValue.IsError()) return caseValue;
    const TFormulaValue same = Compare(first, caseValue);
    if (same.IsError()) return same;
    if (!same.HasValue()) return args.Value(index + 1, asRef);
  }
  return TErr::ErrNA;
}

TFormulaValue TSwitchToken::CalcArray(TArgs& args, const TFormulaValue& first) {
  const std::int32_t rows = GetArrayLength(first.Items, 0);
  const std::int32_t cols = GetArrayLength(first.Items, 1);
  TFormulaValueArray result = FilledWithNA(rows, cols);
  std::vector<bool> closed(static_cast<std::size_t>(rows * cols), false);
  for (std::int32_t index = 1; index < args.Count; index += 2) {
    const bool isDefault = index == args.Count - 1;
    const TFormulaValue caseValue = args.Value(index, false);
    if (!isDefault && caseValue.IsError()) return caseValue;
    TFormulaValue answer;
    // The case's result is read at its first match and then reused, so a case that matches nothing
    // never has its result evaluated.
    bool answerRead = false;
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * cols + c);
        if (closed[k]) continue;
        if (isDefault) {
          // The default is the last index, so no later pass looks at closed again.
          Put(result, r, c, GetItem(caseValue, r, c));
          continue;
        }
        const TFormulaValue same = Compare(TFormulaValue(first.GetItems(r, c)), GetItem(caseValue, r, c));
        if (same.IsError()) {
          closed[k] = true;
          continue;
        }
        if (same.HasValue()) continue;
        if (!answerRead) {
          answer = args.Value(index + 1, false);
          answerRead = true;
        }
        Put(result, r, c, GetItem(answer, r, c));
        closed[k] = true;
      }
    }
  }
  return UnPack(TFormulaValue(result));
}

// ---------------------------------------------------------------------------------------------
// XOR

TXorAggregate* TXorAggregate::Instance() {
  static TXorAggregate instance;
  return &instance;
}

TFormulaValue TXorAggregate::Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                                 std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                                 TCalcState& state, TCalcStack stack) {
  // The loops below count upwards from the first corner, so the corners must be put in order
  // first.
  OrderRange(sheet1, sheet2, row1, col1, row2, col2);
  if (context.Xls == nullptr) throw ETabulonException(u"No workbook to read cells from.");
  TExcelFile& xls = *context.Xls;
  bool found = false;
  bool result = false;
  for (std::int32_t sheet = sheet1; sheet <= sheet2; ++sheet) {
    const std::int32_t lastRow = std::min(row2, xls.GetRowCount(sheet));
    for (std::int32_t row = xls.NextRowWithCells(sheet, row1); row <= lastRow;
         row = xls.NextRowWithCells(sheet, row + 1)) {
      if (state.IgnoreHiddenRows && xls.GetRowHidden(sheet, row)) continue;
      // Cells are walked from col2 leftwards. The index for col2 may land on a column beyond it,
      // hence the skip; columns only fall from there, so the first one below col1 ends the row.
      for (std::int32_t index = xls.ColToIndex(sheet, row, col2); index > 0; --index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0 || col > col2) continue;
        if (col < col1) break;
        const TFormulaValue v =
            ConvertToAllowedObject(ReadCell(context, sheet, row, col, state, stack), context.Dates1904);
        if (state.CircularFound) return TErr::ErrNA;
        if (v.IsError()) {
          if (state.IgnoreErrors) continue;
          return v;
        }
        bool b = false;
        // In a range, a cell that does not read as a logical is passed over, while a direct
        // argument of that kind gives #VALUE!.
        if (v.IsEmpty() || !TBaseParsedToken::ExtToBool(v, b)) continue;
        found = true;
        // Each TRUE flips the result and FALSE leaves it: three TRUE cells go TRUE, FALSE, TRUE.
        result = result != b;
      }
    }
  }
  // Tells a range without logicals, which is #VALUE!, from one whose logicals cancel out to FALSE.
  if (!found) return TErr::ErrValue;
  return result;
}

// Joins two partial results: errors win, the first before the second, and an empty side gives way
// to the other.
TFormulaValue TXorAggregate::AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool) {
  if (value1.IsError()) return value1;
  if (value2.IsError()) return value2;
  if (value1.IsEmpty()) return value2;
  if (value2.IsEmpty()) return value1;
  bool a = false;
  bool b = false;
  if (!TBaseParsedToken::ExtToBool(value1, a) || !TBaseParsedToken::ExtToBool(value2, b))
    return TErr::ErrValue;
  return a != b;
}

TFormulaValue TXorAggregate::AggArray(TFormulaValueArray values) {
  bool found = false;
  bool result = false;
  if (values) {
    for (const auto& row : *values) {
      for (const auto& e : row) {
        if (e.Kind != TFormulaValueKind::Boolean) continue;
        found = true;
        result = result != (e.Num != 0);
      }
    }
  }
  if (!found) return TErr::ErrValue;
  return result;
}

TFormulaValue TXORToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                  TCalcState& state, TCalcStack stack) {
  bool result = false;
  TFormulaValue error;
  // Evaluating an argument is what moves the list past it, so the loop goes on after an error. As
  // the list runs backwards, the error returned is that of the rightmost failing argument.
  for (std::int32_t i = ArgCount - 1; i >= 0; --i) {
    const TFormulaValue v = list.EvaluateToken(context, TXorAggregate::Instance(), state, stack);
    if (error.HasValue()) continue;
    if (v.IsError()) {
      error = v;
      continue;
    }
    if (v.IsArray()) {
      for (const auto& row : *v.Items) {
        for (const auto& e : row) {
          bool b = false;
          if (e.IsError()) {
            if (!error.HasValue()) error = TFormulaValue(e);
          } else if (!ExtToBool(e, b)) {
            if (!error.HasValue()) error = TErr::ErrValue;
          } else {
            result = result != b;
          }
        }
      }
      continue;
    }
    bool b = false;
    if (!ExtToBool(v.ToSingleValue(), b)) {
      error = TErr::ErrValue;
      continue;
    }
    result = result != b;
  }
  if (error.HasValue()) return error;
  return result;
}

}  // namespace tabulon
