#pragma once
// The conditional aggregates: SUMIF, COUNTIF and AVERAGEIF over one range and criteria, and
// COUNTIFS, SUMIFS, AVERAGEIFS, MINIFS and MAXIFS over range and criteria pairs. Only stored
// cells are walked; missing cells are counted arithmetically.
#include <cstdint>

#include "engine/core/average_value.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

class TBaseRangeIfToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  // Feeds one matching value (isNumber tells whether number holds one) to the accumulator.
  virtual void Process(TAverageValue& accumulator, bool isNumber, double number) const = 0;
  virtual TFormulaValue GetFinalValue(const TAverageValue& accumulator) const = 0;
  // Whether cells that are not stored count when the criteria match the empty value.
  virtual bool CountsMissingCells() const { return false; }

 protected:
  TBaseRangeIfToken(const TBaseRangeIfToken&) = default;
};

// One range, one criteria, an optional value range.
class TRangeIfToken : public TBaseRangeIfToken {
 public:
  using TBaseRangeIfToken::TBaseRangeIfToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  TRangeIfToken(const TRangeIfToken&) = default;
};

// Range and criteria pairs, after LeadingValueRanges value ranges (0 for COUNTIFS, else 1).
class TRangeIfsToken : public TBaseRangeIfToken {
 public:
  using TBaseRangeIfToken::TBaseRangeIfToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  virtual std::int32_t LeadingValueRanges() const { return 1; }

 protected:
  TRangeIfsToken(const TRangeIfsToken&) = default;
};

#define TABULON_RANGE_IF_TOKEN(Name, Base, ...)                                            \
  class Name : public Base {                                                               \
   public:                                                                                 \
    using Base::Base;                                                                      \
    Name(const Name&) = default;                                                           \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }          \
    void Process(TAverageValue& accumulator, bool isNumber, double number) const override; \
    TFormulaValue GetFinalValue(const TAverageValue& accumulator) const override;          \
    __VA_ARGS__                                                                            \
  };

TABULON_RANGE_IF_TOKEN(TSumIfToken, TRangeIfToken)
TABULON_RANGE_IF_TOKEN(
    TCountIfToken, TRangeIfToken, bool CountsMissingCells() const override { return true; })
TABULON_RANGE_IF_TOKEN(TAverageIfToken, TRangeIfToken)
TABULON_RANGE_IF_TOKEN(
    TCountIfsToken, TRangeIfsToken,
    bool CountsMissingCells() const override { return true; } std::int32_t LeadingValueRanges()
        const override { return 0; })
TABULON_RANGE_IF_TOKEN(TSumIfsToken, TRangeIfsToken)
TABULON_RANGE_IF_TOKEN(TAverageIfsToken, TRangeIfsToken)
TABULON_RANGE_IF_TOKEN(TMinIfsToken, TRangeIfsToken)
TABULON_RANGE_IF_TOKEN(TMaxIfsToken, TRangeIfsToken)

#undef TABULON_RANGE_IF_TOKEN

}  // namespace tabulon
