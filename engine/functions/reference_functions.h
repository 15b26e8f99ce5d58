/*
 * Declares formula tokens that work with the position or shape of a reference, or hand a reference
 * on. Evaluation reads a token's arguments from the token list it is given, while the calculation
 * state travels by reference and the stack by value. The tokens that can yield a reference have
 * two entry points: Evaluate, which takes an aggregate policy, and EvaluateRef, which takes none.
 * Their private helpers carry the work common to both, with an asRef flag in INDEX and CHOOSE to
 * tell the two uses apart.
 */
#pragma once
// The functions that look at references rather than their values (ROW, COLUMN, ROWS, COLUMNS,
// AREAS, TRANSPOSE) and those that compute references (OFFSET, INDEX, CHOOSE).
#include <cstdint>

#include "engine/formula/function_tokens.h"

namespace tabulon {

// Stamps out a token class whose one distinct part is the body of Evaluate, which must be defined
// separately for each name. MemberwiseClone names the concrete class in MakeToken, so a copy made
// through a base pointer keeps its real type. The macro is undefined after its last use to keep it
// out of including files.
#define TABULON_REFERENCE_TOKEN(Name)                                                              \
  class Name : public TBaseFunctionToken {                                                         \
   public:                                                                                         \
    using TBaseFunctionToken::TBaseFunctionToken;                                                  \
    Name(const Name&) = default;                                                                   \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }                  \
    TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy, \
                           TCalcState& state, TCalcStack stack) override;                          \
  };

TABULON_REFERENCE_TOKEN(TAreasToken)
TABULON_REFERENCE_TOKEN(TRowsToken)
TABULON_REFERENCE_TOKEN(TColumnsToken)
TABULON_REFERENCE_TOKEN(TTransposeToken)
#undef TABULON_REFERENCE_TOKEN

// ROW and COLUMN: one class, the subclass says which.
class TRowColToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  // Protected because this class is abstract: a copy is made through the concrete subclasses,
  // whose public copy constructors call this one.
  TRowColToken(const TRowColToken&) = default;
  // The single point where the two functions differ; the common Evaluate can ask it instead of
  // being written twice.
  virtual bool IsRow() const = 0;
};

class TRowToken : public TRowColToken {
 public:
  using TRowColToken::TRowColToken;
  TRowToken(const TRowToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRowToken>(*this); }

 protected:
  bool IsRow() const override { return true; }
};

class TColToken : public TRowColToken {
 public:
  using TRowColToken::TRowColToken;
  TColToken(const TColToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TColToken>(*this); }

 protected:
  bool IsRow() const override { return false; }
};

// OFFSET yields a computed reference, so both entry points need the same target. CalcRange reports
// it through first and last, which are to be read when the returned value is not an error.
class TOffsetToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TOffsetToken(const TOffsetToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TOffsetToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

 private:
  // The target's corners, or an error (the arguments are all consumed either way).
  TFormulaValue CalcRange(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                          TAddress& first, TAddress& last);
};

// INDEX accepts references as well as arrays, which is why Pick takes both an address list and an
// array.
class TIndexToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TIndexToken(const TIndexToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TIndexToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

  // One row (0-based) or one column of an array; #REF! past its end.
  static TFormulaValue SliceH(const TFormulaValueArray& array, std::int32_t row);
  static TFormulaValue SliceV(const TFormulaValueArray& array, std::int32_t col);

 private:
  // Takes both the policy and asRef, so that one body can serve the value form and the reference
  // form.
  TFormulaValue EvaluateValOrRef(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                 TCalcState& state, TCalcStack stack, bool asRef);
  // The value or reference one row and column number (-1 when not given) pick.
  static TFormulaValue Pick(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                            TCalcStack stack, bool asRef, std::int32_t area, std::int32_t row,
                            std::int32_t col, const TAddressArray& areas, const TFormulaValueArray& array);
};

// CHOOSE keeps its selection logic in Choose, with asRef telling whether the caller wants a
// reference or a value.
class TChooseToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TChooseToken(const TChooseToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TChooseToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;

 private:
  TFormulaValue Choose(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                       TCalcState& state, TCalcStack stack, bool asRef);
};

}  // namespace tabulon
