#pragma once
// The operators that combine references into references: range (A1:B2 over any references),
// intersection (a space) and union (a comma). Shared, stateless tokens.
#include <cstdint>

#include "engine/core/address.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

// Range and intersection: a reference first, turned into a value through the policy on demand.
class TBaseRefOpToken : public TStaticToken {
 public:
  using TStaticToken::TStaticToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  // Areas as pairs of corners; the right operand's first.
  virtual TFormulaValue ManageRange(const TAddressArray& right, const TAddressArray& left) const = 0;
};

class TRangeToken : public TBaseRefOpToken {
 public:
  static TRangeToken* Instance();
  std::int32_t GetId() const override { return 0x11; }
  // The smallest area covering every area; Empty when they lie on different sheets or workbooks.
  TFormulaValue ManageRange(const TAddressArray& right, const TAddressArray& left) const override;

 private:
  TRangeToken() : TBaseRefOpToken(2) {}
};

class TISectToken : public TBaseRefOpToken {
 public:
  static TISectToken* Instance();
  std::int32_t GetId() const override { return 0x0F; }
  // The pairwise intersections in order; #NULL! when there is none.
  TFormulaValue ManageRange(const TAddressArray& right, const TAddressArray& left) const override;

 private:
  TISectToken() : TBaseRefOpToken(2) {}
};

class TUnionToken : public TStaticToken {
 public:
  static TUnionToken* Instance();
  std::int32_t GetId() const override { return 0x10; }
  // The operands' values combined as a function's argument list combines them.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The right operand's areas, then the left operand's.
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

 private:
  TUnionToken() : TStaticToken(2) {}
};

}  // namespace tabulon
