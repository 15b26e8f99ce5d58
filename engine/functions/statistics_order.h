#pragma once
// The statistics that depend on the order of the values: MEDIAN, MODE, LARGE, SMALL, PERCENTILE
// and QUARTILE in their inclusive and exclusive forms.
#include <cstdint>
#include <memory>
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
  // With typedLogicals a logical typed as an argument counts as 1 or 0.
  static TFormulaValue GetArray(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                TCalcState& state, TCalcStack stack, std::vector<double>& values,
                                bool typedLogicals = false);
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

// What PERCENTRANK needs of its data: the count, the numbers below x, and the nearest numbers on
// either side of x (x itself on both sides when present).
struct TPercentRankValue {
  std::int64_t Count = 0;
  double Lower = 0;
  bool HasLower = false;
  std::int64_t CountBelow = 0;
  double Upper = 0;
  bool HasUpper = false;

  void Add(double v, double x);
  // The rank as a fraction before truncation, or the error.
  TFormulaValue CalcPercentRank(double x) const;
};

class TPercentRankAggregate : public TBaseAggregate {
 public:
  explicit TPercentRankAggregate(double x) : X(x) {}
  const double X;
  TPercentRankValue Result;
  bool Visited = false;

  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

class TPercentRankToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TPercentRankToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class TRankToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRankToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// A bin of FREQUENCY: its limit and its place among the bins as given.
struct TDoubleInt {
  double Value = 0;
  std::int32_t Index = 0;
};

// Counts numbers into the bins, sorted by limit and searched by halving.
class TFrequencyAggregate : public TBaseAggregate {
 public:
  // Null when a bin is an error.
  static std::unique_ptr<TFrequencyAggregate> CreateNew(const TFormulaValueArray& bins);
  std::vector<TDoubleInt> Bins;
  // One count per bin in the bins' own order, and a last one for numbers above every bin.
  std::vector<std::int64_t> Counts;

  void Count(double v);
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

class TFrequencyToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TFrequencyToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
