#pragma once
// Calls of functions registered from outside the engine (add-ins and user-defined functions): the
// first operand names the function, the others are its arguments.
#include <cstdint>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// Arguments of a user-defined function: a reference reaches the function as a 3-D range it reads
// itself, an array as the array.
class TUdfAggregate : public TBaseAggregate {
 public:
  static TUdfAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  // A union of values cannot be passed: #N/A.
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override { return TFormulaValue(std::move(values)); }
};

class TUserDefinedToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TUserDefinedToken>(*this); }
  // The workbook's registered function of that name, run with the calling formula's calculation
  // state; the active sheet is kept.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
