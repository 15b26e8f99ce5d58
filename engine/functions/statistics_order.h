#pragma once
// The statistics that depend on the order of the values: MEDIAN, MODE, LARGE, SMALL, PERCENTILE
// and QUARTILE in their inclusive and exclusive forms.
#include <cstdint>
#include <vector>

#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// Collects the numbers of ranges and arrays; an error cell or element ends the visit with it.
class TMedianAggregate : public TBaseAggregate {
 public:
  std::vector<double> Values;

  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

// Keeps the K largest (or smallest) numbers seen, best first.
class TMaxMinKAggregate : public TBaseAggregate {
 public:
  TMaxMinKAggregate(std::int32_t k, bool isLarge) : K(k), IsLarge(isLarge) {}
  const std::int32_t K;
  const bool IsLarge;
  bool Visited = false;
  std::vector<double> Best;

  void Offer(double v);
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

class TMedianToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMedianToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The numbers of the next count arguments, sorted; Empty, or the error (#NUM! for no number).
  static TFormulaValue GetArray(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                TCalcState& state, TCalcStack stack, std::vector<double>& values);
  static TFormulaValue CalcMedian(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                  TCalcState& state, TCalcStack stack);
};

class TModeToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TModeToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  static TFormulaValue CalcMode(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                TCalcState& state, TCalcStack stack);
  // The smallest of the most frequent values of a sorted list; #N/A when none repeats.
  static TFormulaValue CalcMode(const std::vector<double>& sorted);
};

class TSmallLargeToken : public TBaseFunctionToken {
 public:
  TSmallLargeToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, bool isLarge)
      : TBaseFunctionToken(argCount, id, params), IsLarge(isLarge) {}
  const bool IsLarge;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TSmallLargeToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // LARGE or SMALL of the next two arguments (k first, then the data).
  static TFormulaValue Calc(bool isLarge, TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack);
};

class TLargeToken : public TSmallLargeToken {
 public:
  TLargeToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSmallLargeToken(argCount, id, params, true) {}
};

class TSmallToken : public TSmallLargeToken {
 public:
  TSmallToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSmallLargeToken(argCount, id, params, false) {}
};

class TPercentileToken : public TBaseFunctionToken {
 public:
  TPercentileToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, bool isQuartile,
                   bool isExclusive)
      : TBaseFunctionToken(argCount, id, params), IsQuartile(isQuartile), IsExclusive(isExclusive) {}
  const bool IsQuartile;
  const bool IsExclusive;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TPercentileToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The percentile of the next two arguments (p first, then the data).
  static TFormulaValue CalcPercentile(bool isQuartile, bool isExclusive, TParsedTokenList& list,
                                      TWorkbookInfo& context, TCalcState& state, TCalcStack stack);
  // One percentile of a sorted, non-empty list.
  static TFormulaValue CalcPercentile(bool isQuartile, bool isExclusive, const std::vector<double>& sorted,
                                      double p);
};

template <bool kQuartile, bool kExclusive>
class TPercentileKindToken : public TPercentileToken {
 public:
  TPercentileKindToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TPercentileToken(argCount, id, params, kQuartile, kExclusive) {}
};
using TPercentileIncToken = TPercentileKindToken<false, false>;
using TPercentileExcToken = TPercentileKindToken<false, true>;
using TQuartileIncToken = TPercentileKindToken<true, false>;
using TQuartileExcToken = TPercentileKindToken<true, true>;

}  // namespace tabulon
