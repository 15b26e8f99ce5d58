/*
 * Declares the tokens that report on a value's kind. The element tests inherit their evaluation
 * from TLogicalToken, which reads one argument and calls Calc; Calc then spreads CalcOne over
 * arrays. The other two tokens override Evaluate directly.
 */
#pragma once
// The value tests (ISNA ... ISBLANK), ERROR.TYPE, TYPE and NA.
#include "engine/functions/logical_functions.h"

namespace tabulon {

// A one-value test applied to every element of an array argument.
class TElementTestToken : public TLogicalToken {
 public:
  using TLogicalToken::TLogicalToken;
  // Overriding Calc rather than Evaluate leaves the reading of the argument to the base class.
  TFormulaValue Calc(const TFormulaValue& value, TWorkbookInfo& context) override;

 protected:
  // Protected, so that copies are made through the concrete classes, whose own copy constructors
  // need this one.
  TElementTestToken(const TElementTestToken&) = default;
  // Sees one element at a time and is const, so a test cannot carry ordinary member state from one
  // element to the next.
  virtual TFormulaValue CalcOne(const TSingleFormulaValue& value) const = 0;
};

// Each use declares a complete token class except for the body of CalcOne, which has to be defined
// separately for every name listed below.
#define TABULON_VALUE_TEST(Name)                                                  \
  class Name : public TElementTestToken {                                         \
   public:                                                                        \
    using TElementTestToken::TElementTestToken;                                   \
    Name(const Name&) = default;                                                  \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); } \
                                                                                  \
   protected:                                                                     \
    TFormulaValue CalcOne(const TSingleFormulaValue& value) const override;       \
  };

TABULON_VALUE_TEST(TErrorTypeToken)
TABULON_VALUE_TEST(TIsNAToken)
TABULON_VALUE_TEST(TIsErrorToken)
TABULON_VALUE_TEST(TIsErrToken)
TABULON_VALUE_TEST(TIsTextToken)
TABULON_VALUE_TEST(TIsNumberToken)
TABULON_VALUE_TEST(TIsBlankToken)
TABULON_VALUE_TEST(TIsNonTextToken)
TABULON_VALUE_TEST(TIsLogicalToken)
#undef TABULON_VALUE_TEST

class TTypeToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTypeToken(const TTypeToken&) = default;
  // Copies the token as its concrete type, so a clone held through the base still evaluates as
  // TTypeToken.
  TTokenPtr MemberwiseClone() const override { return MakeToken<TTypeToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// Gives #N/A whatever its arguments hold; they are skipped without being evaluated.
class TNaToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TNaToken(const TNaToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TNaToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
