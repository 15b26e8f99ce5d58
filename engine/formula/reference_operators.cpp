/*
 * Evaluates the range, intersection and union operators of a parsed formula. Tokens are in postfix
 * order and read from the end, so an operator gets its right operand first, then the left. Range
 * and intersection collect both operands as lists of areas and let ManageRange combine them;
 * Evaluate then passes the resulting areas to the aggregate policy to get a value. Union differs:
 * as a reference it joins the two lists, and as a value it evaluates each operand and combines the
 * results.
 */
#include "engine/formula/reference_operators.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/formula/aggregate_policy.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TFormulaValue kRefError{TErr::ErrRef};

// Reads the right and then the left operand as lists of areas. On an error the left operand is
// still skipped, so the list stands at the start of the operator's whole sub-expression.
std::int32_t ReadOperands(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                          TAddressArray& right, TAddressArray& left) {
  TFormulaValueArray array;
  const std::int32_t rightCode =
      TBaseParsedToken::GetRangeOrArray(list, context, state, stack, right, array, false);
  // The right operand has already been read, so Flush moves past the left one too. Without it the
  // enclosing operator would take those tokens as its own operand.
  if (rightCode != kNoError) {
    list.Flush();
    return rightCode;
  }
  return TBaseParsedToken::GetRangeOrArray(list, context, state, stack, left, array, false);
}

bool SameSheet(const TAddress& a, const TAddress& b) {
  return a.Sheet == b.Sheet && a.BookName == b.BookName;
}

// Corners (first, second) of area k.
const TAddress& First(const TAddressArray& areas, std::size_t k) { return areas[2 * k]; }
// Area 1 is areas[2] and areas[3], which is why the loops run k below size / 2.
const TAddress& Second(const TAddressArray& areas, std::size_t k) { return areas[2 * k + 1]; }

TFormulaValue AreaList(TAddressArray areas) {
  return TFormulaValue::Create(std::make_shared<const TAddressArray>(std::move(areas)), true);
}

}  // namespace

TFormulaValue TBaseRefOpToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                           TCalcStack stack) {
  TAddressArray right, left;
  const std::int32_t code = ReadOperands(list, context, state, stack, right, left);
  if (code != kNoError) return TFormulaValue(static_cast<TErr>(code));
  return ManageRange(right, left);
}

TFormulaValue TBaseRefOpToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                        TBaseAggregate* policy, TCalcState& state, TCalcStack stack) {
  const TFormulaValue reference = EvaluateRef(list, context, state, stack);
  if (reference.IsError()) return reference;
  if (reference.IsCellAddress()) {
    const TAddressArray corners = reference.AsCellAddress();
    const TAddress& a = corners.front();
    const TAddress& b = corners.size() >= 2 ? corners[1] : corners.front();
    if (a.Xls != context.Xls || b.Xls != context.Xls) return kRefError;
    return policy->Agg(context, a.Sheet, a.Sheet, a.Row, a.Col, b.Row, b.Col, state, stack);
  }
  if (reference.IsCellRange()) {
    const TAddressArray areas = reference.AsCellRange();
    TFormulaValue result;
    // Stops at the first error: if area 0 of 3 fails, areas 1 and 2 are not read. Otherwise each
    // area's value is folded into the running result.
    for (std::size_t k = 0; k < areas.size() / 2 && !result.IsError(); ++k) {
      const TAddress& a = First(areas, k);
      const TAddress& b = Second(areas, k);
      if (a.Xls != context.Xls || b.Xls != context.Xls) return kRefError;
      TFormulaValue area = policy->Agg(context, a.Sheet, b.Sheet, a.Row, a.Col, b.Row, b.Col, state, stack);
      // The first area stands alone: a range's single area is read like a plain area, and an array
      // formula's array gets no empty element in front.
      result = k == 0 ? std::move(area) : policy->AggValues(result, area, context.Dates1904);
    }
    return result;
  }
  // Reached when the operands gave no reference, such as the Empty that ManageRange returns for
  // areas on different sheets.
  return kRefError;
}

// ---------------------------------------------------------------------------------------------

TRangeToken* TRangeToken::Instance() {
  static TRangeToken instance;
  return &instance;
}

// Starts with the right operand's first area and widens it over the others. Right B5 and left D2
// give rows 2 to 5 and columns 2 to 4, so B2:D5.
TFormulaValue TRangeToken::ManageRange(const TAddressArray& right, const TAddressArray& left) const {
  if (right.size() < 2) return TFormulaValue();
  TAddress r1 = First(right, 0);
  TAddress r2 = Second(right, 0);
  const auto widen = [&](const TAddress& b1, const TAddress& b2) {
    if (!SameSheet(r1, r2) || !SameSheet(r1, b1)) return false;
    // Both start as copies of r1 to keep its sheet and workbook. r1 must stay unchanged until both
    // are ready: with r1 on row 9 and r2 on row 3, storing the minimum in r1 first would lose the
    // 9.
    TAddress lo = r1;
    TAddress hi = r1;
    lo.Row = std::min({r1.Row, r2.Row, b1.Row, b2.Row});
    lo.Col = std::min({r1.Col, r2.Col, b1.Col, b2.Col});
    hi.Row = std::max({r1.Row, r2.Row, b1.Row, b2.Row});
    hi.Col = std::max({r1.Col, r2.Col, b1.Col, b2.Col});
    r1 = lo;
    r2 = hi;
    return true;
  };
  // Area 0 is already in r1 and r2, so the right operand continues at 1 while the left one starts
  // at 0.
  for (std::size_t k = 1; k < right.size() / 2; ++k) {
    if (!widen(First(right, k), Second(right, k))) return TFormulaValue();
  }
  for (std::size_t k = 0; k < left.size() / 2; ++k) {
    if (!widen(First(left, k), Second(left, k))) return TFormulaValue();
  }
  return AreaList({r1, r2});
}

TISectToken* TISectToken::Instance() {
  static TISectToken instance;
  return &instance;
}

// Tries each right area against each left one, so 2 and 3 areas give at most 6 results, which are
// not merged when they overlap. A1:C3 with B2:D5 gives rows 2 to 3 and columns 2 to 3, so B2:C3.
TFormulaValue TISectToken::ManageRange(const TAddressArray& right, const TAddressArray& left) const {
  TAddressArray found;
  for (std::size_t i = 0; i < right.size() / 2; ++i) {
    const TAddress& a1 = First(right, i);
    const TAddress& a2 = Second(right, i);
    for (std::size_t j = 0; j < left.size() / 2; ++j) {
      const TAddress& b1 = First(left, j);
      const TAddress& b2 = Second(left, j);
      // Areas on different sheets share no cell; the pair is skipped and the others still count.
      if (!SameSheet(a1, a2) || !SameSheet(a1, b1)) continue;
      TAddress lo = a1;
      TAddress hi = a1;
      // Each area's corners are put in order first, since they may come swapped.
      lo.Row = std::max(std::min(a1.Row, a2.Row), std::min(b1.Row, b2.Row));
      lo.Col = std::max(std::min(a1.Col, a2.Col), std::min(b1.Col, b2.Col));
      hi.Row = std::min(std::max(a1.Row, a2.Row), std::max(b1.Row, b2.Row));
      hi.Col = std::min(std::max(a1.Col, a2.Col), std::max(b1.Col, b2.Col));
      // Equal bounds are kept: A1:B2 and B2:C3 share the single cell B2.
      if (lo.Row > hi.Row || lo.Col > hi.Col) continue;
      found.push_back(lo);
      found.push_back(hi);
    }
  }
  if (found.empty()) return TFormulaValue(TErr::ErrNull);
  if (found.size() == 2) return TFormulaValue::Create(found[0], found[1], false);
  return AreaList(std::move(found));
}

// ---------------------------------------------------------------------------------------------

TUnionToken* TUnionToken::Instance() {
  static TUnionToken instance;
  return &instance;
}

TFormulaValue TUnionToken::EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack) {
  TAddressArray right, left;
  const std::int32_t code = ReadOperands(list, context, state, stack, right, left);
  if (code != kNoError) return TFormulaValue(static_cast<TErr>(code));
  return AreaList(TAddressList::AddAddressRange(right, left));
}

TFormulaValue TUnionToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                    TCalcState& state, TCalcStack stack) {
  // Both operands are evaluated before either error is checked, so the list has moved past both;
  // returning early would leave the left one unread.
  const TFormulaValue right = list.EvaluateToken(context, policy, state, stack);
  const TFormulaValue left = list.EvaluateToken(context, policy, state, stack);
  if (right.IsError()) return right;
  if (left.IsError()) return left;
  return policy->AggValues(right, left, context.Dates1904);
}

}  // namespace tabulon
