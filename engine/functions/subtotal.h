#pragma once
// SUBTOTAL and the dispatch from a function number to an aggregate that AGGREGATE shares.
#include <cstdint>
#include <string>

#include "engine/functions/range_aggregates.h"

namespace tabulon {

// The arguments before firstArgument (SUBTOTAL's function number; AGGREGATE's number and options)
// are not aggregated.
class TBaseAggregateToken : public TRangeParsedToken {
 public:
  TBaseAggregateToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params,
                      std::int32_t firstArgument = 1)
      : TRangeParsedToken(argCount, id, params, firstArgument, false, false) {}
  // The dispatcher folds with the member it chose.
  void EvalOne(double& acc, bool& first, double value) const override;

  // Evaluates the data arguments with the aggregate of the number; afterwards the list stands
  // before them (the caller still pops the arguments below the first aggregated one).
  TFormulaValue CalcAggregate(std::int32_t functionNumber, TParsedTokenList& list, TWorkbookInfo& context,
                              TCalcState& state, TCalcStack stack);
  // Skips the data arguments the chosen aggregate did not evaluate.
  void FlushParams(TParsedTokenList& list) const;
  // The name reported for numbers the engine does not calculate.
  std::u16string FunctionName() const;

 protected:
  TBaseAggregateToken(const TBaseAggregateToken&) = default;
};

class TSubTotalToken : public TBaseAggregateToken {
 public:
  using TBaseAggregateToken::TBaseAggregateToken;
  TSubTotalToken(const TSubTotalToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TSubTotalToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
