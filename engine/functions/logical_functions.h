/*
 * Declares the tokens for the logical functions and the aggregates that AND and OR fold their
 * arguments with. A token's Evaluate takes the token list, the workbook and the calculation state,
 * and returns the value. AND and OR share the Evaluate of TAndOrToken and differ in the aggregate
 * that the virtual Aggregate hands it. The one-value tests share the Evaluate of TLogicalToken and
 * differ in Calc. Each concrete token clones itself by copy construction, so the abstract bases
 * keep their copy constructors protected.
 */
#pragma once
// IF, AND, OR, NOT, TRUE and FALSE, and the base of the one-value tests.
#include <cstdint>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// Evaluates only the branch it chooses, as a value or as a reference.
class TIFToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TIFToken(const TIFToken&) = default;
  // Names the concrete type, so the clone is a full TIFToken; a class derived from it needs its
  // own override, or its clones lose the derived part.
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIFToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

  // A logical value, or the error of a condition that is not one.
  static TFormulaValue GetCondition(const TFormulaValue& value, bool dates1904);

 private:
  // Takes what both public entry points receive, plus a flag for the form wanted; EvaluateRef has
  // no policy parameter, so it must choose one to pass.
  TFormulaValue Choose(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                       TCalcState& state, TCalcStack stack, bool asReference);
};

// Folds logical cells without building arrays; one instance each, holding whether it is AND.
class TLogicalAggregate : public TBaseAggregate {
 public:
  explicit TLogicalAggregate(bool isAnd) : IsAnd(isAnd) {}
  // Const and set at construction, so an instance shared between calculations carries nothing over
  // from one to the next.
  const bool IsAnd;
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

class TAndAggregate : public TLogicalAggregate {
 public:
  TAndAggregate() : TLogicalAggregate(true) {}
  static TAndAggregate* Instance();
};

class TOrAggregate : public TLogicalAggregate {
 public:
  TOrAggregate() : TLogicalAggregate(false) {}
  static TOrAggregate* Instance();
};

class TAndOrToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  TAndOrToken(const TAndOrToken&) = default;
  // The one point where AND and OR part. The overrides below return the shared instance, so the
  // caller borrows the pointer and must not delete it.
  virtual TLogicalAggregate* Aggregate() const = 0;
};

class TAndToken : public TAndOrToken {
 public:
  using TAndOrToken::TAndOrToken;
  TAndToken(const TAndToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAndToken>(*this); }

 protected:
  TLogicalAggregate* Aggregate() const override { return TAndAggregate::Instance(); }
};

class TOrToken : public TAndOrToken {
 public:
  using TAndOrToken::TAndOrToken;
  TOrToken(const TOrToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TOrToken>(*this); }

 protected:
  TLogicalAggregate* Aggregate() const override { return TOrAggregate::Instance(); }
};

class TNotToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TNotToken(const TNotToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TNotToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class TTrueToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTrueToken(const TTrueToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTrueToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                         TCalcStack) override {
    // There are no arguments, so the list is left untouched; reading or flushing a token here
    // would take one that belongs to the enclosing formula.
    return true;
  }
};

class TFalseToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFalseToken(const TFalseToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TFalseToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList&, TWorkbookInfo&, TBaseAggregate*, TCalcState&,
                         TCalcStack) override {
    return false;
  }
};

// The one-value tests (the IS functions, ERROR.TYPE): the argument reaches Calc unchecked, since
// the tests must see error values.
class TLogicalToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // Gets the evaluated value but neither the list nor the state, so a test cannot read further
  // arguments and has to give an error value its own answer.
  virtual TFormulaValue Calc(const TFormulaValue& value, TWorkbookInfo& context) = 0;

 protected:
  TLogicalToken(const TLogicalToken&) = default;
};

}  // namespace tabulon
