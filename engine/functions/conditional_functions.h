/*
 * Shapes the conditional functions as tokens of a parsed formula, with the shared evaluation in
 * two abstract bases and the differing part in small overrides. The error-replacing pair differs
 * by one predicate, the selecting pair by how it answers a scalar or an array selector. XOR stands
 * apart: its token folds the arguments and hands an aggregate down for ranges of cells.
 */
#pragma once
// IFERROR, IFNA, IFS, SWITCH and XOR.
#include <cstdint>
#include <vector>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// IFERROR and IFNA: the subclass says which errors are replaced.
class TBaseIfErrorToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  // Protected, so a token is copied through a concrete class, whose MemberwiseClone keeps the full
  // type.
  TBaseIfErrorToken(const TBaseIfErrorToken&) = default;
  // Asked once for a scalar value and once per element for an array, so it must judge a single
  // value by itself.
  virtual bool Replaces(const TSingleFormulaValue& value) const = 0;
};

class TIfErrorToken : public TBaseIfErrorToken {
 public:
  using TBaseIfErrorToken::TBaseIfErrorToken;
  TIfErrorToken(const TIfErrorToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIfErrorToken>(*this); }

 protected:
  bool Replaces(const TSingleFormulaValue& value) const override { return value.IsError(); }
};

class TIfNAToken : public TBaseIfErrorToken {
 public:
  using TBaseIfErrorToken::TBaseIfErrorToken;
  TIfNAToken(const TIfNAToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIfNAToken>(*this); }

 protected:
  bool Replaces(const TSingleFormulaValue& value) const override;
};

// IFS and SWITCH evaluate only the arguments they need, jumping inside the token list.
class TBaseSelectToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  // Both entry points share one routine; this one passes the caller's aggregate policy on, while
  // EvaluateRef has none to pass.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

 protected:
  TBaseSelectToken(const TBaseSelectToken&) = default;

  // Evaluation of the arguments by their 0-based index from the first.
  struct TArgs {
    TParsedTokenList& List;
    TWorkbookInfo& Context;
    // Null when there is no aggregate, and then arguments are evaluated without one.
    TBaseAggregate* Policy;
    TCalcState& State;
    TCalcStack Stack;
    // Start of each argument in the token list, last argument first; filled after construction and
    // before the first call of Value.
    std::vector<std::int32_t> Positions;
    std::int32_t Count;
    // Moves the shared list and evaluates afresh on every call, so a result needed twice should be
    // stored.
    TFormulaValue Value(std::int32_t index, bool asRef);
  };
  // Gets a selector that is neither an error, an array nor blank. With asRef the chosen argument
  // may come back as a reference.
  virtual TFormulaValue CalcOne(TArgs& args, const TFormulaValue& first, bool asRef) = 0;
  // Gets an array selector, whose rows and columns set the size of the answer; elements are
  // values, so there is no asRef.
  virtual TFormulaValue CalcArray(TArgs& args, const TFormulaValue& first) = 0;

 private:
  TFormulaValue EvaluareRefOrValue(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                   TCalcState& state, TCalcStack stack, bool asRef);
};

class TIfsToken : public TBaseSelectToken {
 public:
  using TBaseSelectToken::TBaseSelectToken;
  TIfsToken(const TIfsToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIfsToken>(*this); }

 protected:
  TFormulaValue CalcOne(TArgs& args, const TFormulaValue& first, bool asRef) override;
  TFormulaValue CalcArray(TArgs& args, const TFormulaValue& first) override;
};

class TSwitchToken : public TBaseSelectToken {
 public:
  using TBaseSelectToken::TBaseSelectToken;
  TSwitchToken(const TSwitchToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TSwitchToken>(*this); }
  // Empty when equal, FALSE when not, or the comparison's error.
  static TFormulaValue Compare(const TFormulaValue& expression, const TFormulaValue& caseValue);

 protected:
  TFormulaValue CalcOne(TArgs& args, const TFormulaValue& first, bool asRef) override;
  TFormulaValue CalcArray(TArgs& args, const TFormulaValue& first) override;
};

// Adds no fields of its own, so one shared instance serves all evaluations.
class TXorAggregate : public TBaseAggregate {
 public:
  static TXorAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

class TXORToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TXORToken(const TXORToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TXORToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
