#pragma once
// VLOOKUP, HLOOKUP, MATCH and LOOKUP: exact and sorted searches over ranges and arrays.
#include <cstdint>

#include "engine/formula/function_tokens.h"

namespace tabulon {

// HLOOKUP and VLOOKUP share their argument reading; the subclass says which way the table runs.
class TBaseLookupToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

  // Equality of the exact searches: an empty cell equals only an empty key, texts ignore case.
  static bool SameValues(const TFormulaValue& cell, const TFormulaValue& key);

 protected:
  TBaseLookupToken(const TBaseLookupToken&) = default;
  // True for HLOOKUP: the key row is searched along its columns.
  virtual bool Horizontal() const = 0;

 private:
  TFormulaValue LookupRange(TWorkbookInfo& context, const TAddress& first, const TAddress& last,
                            const TFormulaValue& key, std::int32_t index, bool sorted, TCalcState& state,
                            TCalcStack stack) const;
  TFormulaValue LookupArray(const TFormulaValueArray& array, const TFormulaValue& key, std::int32_t index,
                            bool sorted, bool dates1904) const;
};

class TVLookupToken : public TBaseLookupToken {
 public:
  using TBaseLookupToken::TBaseLookupToken;
  TVLookupToken(const TVLookupToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TVLookupToken>(*this); }

 protected:
  bool Horizontal() const override { return false; }
};

class THLookupToken : public TBaseLookupToken {
 public:
  using TBaseLookupToken::TBaseLookupToken;
  THLookupToken(const THLookupToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<THLookupToken>(*this); }

 protected:
  bool Horizontal() const override { return true; }
};

class TMatchToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TMatchToken(const TMatchToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMatchToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

  // The 1-based position of key in the range, or an error; a range of several rows and columns
  // is searched along its longer side only when twoDimensional.
  static TFormulaValue Match(TWorkbookInfo& context, TAddress first, TAddress last, const TFormulaValue& key,
                             std::int32_t matchType, TCalcState& state, TCalcStack stack,
                             bool twoDimensional);
  static TFormulaValue Match(const TFormulaValueArray& array, const TFormulaValue& key,
                             std::int32_t matchType, bool dates1904);
  // A match type that is #VALUE! reads as a bad reference.
  static TFormulaValue ToRef(const TFormulaValue& error);
};

class TLookupToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TLookupToken(const TLookupToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TLookupToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
