/*
 * Evaluates formula operators by pulling their operands from a token list read backwards, so the
 * right operand comes out before the left one. Arithmetic turns both into numbers and calls Op;
 * comparisons order the two values and let Op judge the sign. Both spread array operands of
 * unequal size over a common grid with the same broadcast helpers. An Evaluate must leave the list
 * just before its own sub-expression, even when an operand is an error, or the enclosing operator
 * would read the wrong tokens.
 */
#include "engine/formula/operator_tokens.h"

#include <algorithm>
#include <cmath>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/formula_errors.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kNA{TErr::ErrNA};
const TFormulaValue kValue{TErr::ErrValue};

// The element of a value at (row, col), repeating index 0 along a dimension of length 1.
TSingleFormulaValue Broadcast(const TFormulaValue& v, std::int32_t row, std::int32_t col) {
  if (!v.IsArray()) return v.ToSingleValue();
  // A 1x3 row asked for (2, 1) gives its (0, 1); a longer dimension is read at the index itself,
  // which BroadcastSize has kept in range.
  return v.GetItems(v.GetLength(0) == 1 ? 0 : row, v.GetLength(1) == 1 ? 0 : col);
}

// The size both operands spread to, or false when a dimension differs and neither side is 1.
bool BroadcastSize(const TFormulaValue& a, const TFormulaValue& b, std::int32_t& rows, std::int32_t& cols) {
  // 3x1 with 1x4 spreads to 3x4, while 3x2 with 2x2 fails on the rows; rows and cols are written
  // on success alone.
  const std::int32_t ra = a.GetLength(0), rb = b.GetLength(0);
  if (ra != rb && ra != 1 && rb != 1) return false;
  const std::int32_t ca = a.GetLength(1), cb = b.GetLength(1);
  if (ca != cb && ca != 1 && cb != 1) return false;
  rows = std::max(ra, rb);
  cols = std::max(ca, cb);
  return true;
}

TFormulaValue ErrorOf(const TFormulaValue& v) { return TFormulaValue(v.AsError()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arithmetic

TFormulaValue TBaseArithOpToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  // Both operands are read before either is tested for an error, so the list has moved past them
  // whichever return follows.
  const TFormulaValue b = list.EvaluateToken(context, state, stack);
  // A unary operator has no second operand, and another read would take a token of the enclosing
  // expression. With the copy it runs through the binary code below, where an array meets itself
  // in the same-size path.
  const TFormulaValue a = ArgCount < 2 ? b : list.EvaluateToken(context, state, stack);
  if (a.IsError()) return ErrorOf(a);
  if (b.IsError()) return ErrorOf(b);
  const bool dates1904 = context.Dates1904;
  if (b.IsArray()) {
    if (a.IsArray()) return ProcessArray(b, a, dates1904);
    double y = 0;
    // A scalar that is no number fails the whole result, while a bad element inside an array
    // spoils its own place only.
    if (!ExtToDouble(a, dates1904, y)) return kValue;
    return ProcessArray(b, TFormulaValue(y), dates1904);
  }
  if (a.IsArray()) {
    double x = 0;
    if (!ExtToDouble(b, dates1904, x)) return kValue;
    return ProcessArray(TFormulaValue(x), a, dates1904);
  }
  double x = 0;
  double y = 0;
  if (!ExtToDouble(b, dates1904, x) || !ExtToDouble(a, dates1904, y)) return kValue;
  return Op(x, y);
}

TFormulaValue TBaseArithOpToken::ProcessArray(const TFormulaValue& x, const TFormulaValue& y,
                                              bool dates1904) const {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  if (SameDimensions(x, y)) {
    rows = x.GetLength(0);
    cols = x.GetLength(1);
    // Written into a grid of its own: the operand's grid may be shared with other values.
    TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
            OpElement(x.GetItems(r, c), y.GetItems(r, c), dates1904);
      }
    }
    return TFormulaValue(result);
  }
  if (!BroadcastSize(x, y, rows, cols)) return kNA;
  // Tested before the grid is allocated, because spreading multiplies sizes: 1000x1 with 1x1000
  // asks for 1000000 elements.
  if (ArrayTooLarge(rows, cols)) return TFormulaValue(TErr::ErrNum);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          OpElement(Broadcast(x, r, c), Broadcast(y, r, c), dates1904);
    }
  }
  return TFormulaValue(result);
}

// One element: an error or a value that is no number stays in its own place (the left operand's
// error first), the others go on.
TSingleFormulaValue TBaseArithOpToken::OpElement(const TSingleFormulaValue& x, const TSingleFormulaValue& y,
                                                 bool dates1904) const {
  if (y.IsError()) return y;
  if (x.IsError()) return x;
  double xv = 0;
  double yv = 0;
  if (!ExtToDouble(x, dates1904, xv) || !ExtToDouble(y, dates1904, yv))
    return TSingleFormulaValue(TErr::ErrValue);
  return Op(xv, yv).ToSingleValue();
}

// Sums, products and quotients are taken in extended precision and kept as doubles; a result
// that is no finite number is a floating-point fault.
TFormulaValue TAddToken::Op(double x, double y) const {
  return CheckFloat(static_cast<double>(static_cast<long double>(y) + x));
}
// Left minus right: 5-3 arrives as x = 3, y = 5 and gives 2.
TFormulaValue TSubToken::Op(double x, double y) const {
  return CheckFloat(static_cast<double>(static_cast<long double>(y) - x));
}
TFormulaValue TMulToken::Op(double x, double y) const {
  return CheckFloat(static_cast<double>(static_cast<long double>(y) * x));
}
TFormulaValue TDivToken::Op(double x, double y) const {
  // Tested ahead of the division, so 1/0 and 0/0 both give #DIV/0! and do not reach CheckFloat;
  // negative zero compares equal too.
  if (x == 0) return TFormulaValue(TErr::ErrDiv0);
  return CheckFloat(static_cast<double>(static_cast<long double>(y) / x));
}
// The left operand is the base: 2^3 arrives as x = 3, y = 2 and gives 8.
TFormulaValue TPowerToken::Op(double x, double y) const { return CheckFloat(std::pow(y, x)); }
TFormulaValue TNegToken::Op(double x, double) const {
  return CheckFloat(static_cast<double>(-static_cast<long double>(x)));
}
TFormulaValue TPercentToken::Op(double x, double) const {
  return CheckFloat(static_cast<double>(static_cast<long double>(x) / 100.0f));
}

// ---------------------------------------------------------------------------------------------
// Unary plus and concatenation

TFormulaValue TUPlusToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                    TCalcState& state, TCalcStack stack) {
  // The caller's policy is handed on, unlike in arithmetic, so the operand is evaluated as if the
  // plus were not there.
  return list.EvaluateToken(context, policy, state, stack);
}

TFormulaValue TUPlusToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack) {
  return list.EvaluateTokenRef(context, state, stack);
}

TFormulaValue TConcatToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TArgValues args(2);
  static const TArgKinds kinds{TArgumentKind::String, TArgumentKind::String};
  return DoArguments(list, context, state, stack, 2, args, kinds, false);
}

// args[0] has to be the left text, though the list yields the right one first: "ab"&"cd" must give
// "abcd".
TFormulaValue TConcatToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  return TFormulaValue(ToText(args[0]) + ToText(args[1]));
}

// ---------------------------------------------------------------------------------------------
// Comparisons

TFormulaValue TEqualityToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                       TCalcState& state, TCalcStack stack) {
  // The caller's policy reaches the operands only when it asks for that through
  // Get_PropagateOnEquality; otherwise, or when it is null, TErr2Aggregate is used. An array
  // formula overrides either choice.
  TBaseAggregate* operandPolicy = policy != nullptr && policy->Get_PropagateOnEquality()
                                      ? policy
                                      : static_cast<TBaseAggregate*>(TErr2Aggregate::Instance());
  if (context.IsArrayFormula) operandPolicy = TArrayAggregate::Instance();
  const TFormulaValue right = list.EvaluateToken(context, operandPolicy, state, stack);
  // The right error wins even if the left operand holds one too, the reverse of arithmetic.
  if (right.IsError()) {
    // The left operand is not needed, but the list must move past it.
    list.Flush();
    return ErrorOf(right);
  }
  const TFormulaValue left = list.EvaluateToken(context, operandPolicy, state, stack);
  if (left.IsError()) return ErrorOf(left);
  const bool dates1904 = context.Dates1904;
  const auto compare = [&](const TFormulaValue& r, const TFormulaValue& l) -> TSingleFormulaValue {
    const TFormulaValue c =
        CompareValues(ConvertToAllowedObject(r, dates1904), ConvertToAllowedObject(l, dates1904));
    if (c.IsError()) return TSingleFormulaValue(c.AsError());
    // Only the sign matters to Op: for 4<9 the right 9 is above the left 4, which gives 1.
    const double n = c.AsNumber();
    return TSingleFormulaValue(Op(n < 0 ? -1 : (n > 0 ? 1 : 0)));
  };
  if (!right.IsArray() && !left.IsArray()) return TFormulaValue(compare(right, left));
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  // Equal sizes take this path too, unlike in arithmetic; Broadcast then reads each index
  // unchanged.
  if (!BroadcastSize(right, left, rows, cols)) return kNA;
  if (ArrayTooLarge(rows, cols)) return TFormulaValue(TErr::ErrNum);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          compare(TFormulaValue(Broadcast(right, r, c)), TFormulaValue(Broadcast(left, r, c)));
    }
  }
  return TFormulaValue(result);
}

// ---------------------------------------------------------------------------------------------
// Transparent tokens

TFormulaValue TIgnoreInCalcToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                           TBaseAggregate* policy, TCalcState& state, TCalcStack stack) {
  return list.EvaluateToken(context, policy, state, stack);
}

TFormulaValue TIgnoreInCalcToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context,
                                              TCalcState& state, TCalcStack stack) {
  return list.EvaluateTokenRef(context, state, stack);
}

// TParenToken is built with an operand count of 0, so the inherited skip would pass nothing and
// leave the operand behind for the enclosing token.
void TIgnoreInCalcToken::Flush(TParsedTokenList& list) { list.Flush(); }

}  // namespace tabulon
