#pragma once
// The evaluation protocol of the range aggregates (SUM, PRODUCT, SUMSQ, MIN, MAX, COUNT, COUNTA,
// COUNTBLANK, AVERAGE and the A variants): each passes its own aggregate object to its
// arguments, so a reference is folded where its stored cells lie instead of becoming an array.
#include <cstdint>

#include "engine/core/average_value.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"

namespace tabulon {

// The aggregate objects of this family: immutable, one process-wide instance per variant.
// Partial results are a number (or Empty when nothing counted) for the value members, a running
// sum and count for the counting and averaging members.
class TRangeAggregate : public TBaseAggregate {
 public:
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;

 protected:
  // Two partial results of this member, neither an error nor Empty.
  virtual TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const = 0;
};

class TSumAggregate : public TRangeAggregate {
 public:
  static TSumAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;

 protected:
  TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const override;
};

class TProductAggregate : public TRangeAggregate {
 public:
  static TProductAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;

 protected:
  TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const override;
};

// Partial results are the sum of squares itself, carried as a running sum and count so that the
// token adds them without squaring again.
class TSumSqAggregate : public TRangeAggregate {
 public:
  static TSumSqAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;

 protected:
  TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const override;
};

// MIN and MAX, plain or A variant (logicals 1 or 0 and text 0 count in references).
class TMinMaxAggregate : public TRangeAggregate {
 public:
  TMinMaxAggregate(bool isMax, bool aVariant) : IsMax(isMax), AVariant(aVariant) {}
  const bool IsMax;
  const bool AVariant;

  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;

 protected:
  TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const override;
};

class TMinAggregate : public TMinMaxAggregate {
 public:
  explicit TMinAggregate(bool aVariant) : TMinMaxAggregate(false, aVariant) {}
  static TMinAggregate* Instance();
  static TMinAggregate* AInstance();
};

class TMaxAggregate : public TMinMaxAggregate {
 public:
  explicit TMaxAggregate(bool aVariant) : TMinMaxAggregate(true, aVariant) {}
  static TMaxAggregate* Instance();
  static TMaxAggregate* AInstance();
};

// The counting and averaging members: partial results are running sums and counts.
class TCountingAggregate : public TRangeAggregate {
 public:
  void AggAverages(TAverageValue& accumulator, double value) override;

 protected:
  TFormulaValue Combine(const TFormulaValue& a, const TFormulaValue& b) const override;
};

class TCountAggregate : public TCountingAggregate {
 public:
  static TCountAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

// COUNTA, or COUNTBLANK in its blank variant.
class TCountAAggregate : public TCountingAggregate {
 public:
  explicit TCountAAggregate(bool blanks) : Blanks(blanks) {}
  const bool Blanks;
  static TCountAAggregate* Instance();
  static TCountAAggregate* BlankInstance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

// AVERAGE, or AVERAGEA in its A variant (any other non-empty cell counts as 0).
class TAverageAggregate : public TCountingAggregate {
 public:
  explicit TAverageAggregate(bool aVariant) : AVariant(aVariant) {}
  const bool AVariant;
  static TAverageAggregate* Instance();
  static TAverageAggregate* AInstance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
};

// The base of the range aggregates. Settings fixed at creation: the first aggregated argument,
// whether text and logicals count (the A variants and COUNTBLANK) and whether missing arguments
// are skipped.
class TRangeParsedToken : public TBaseFunctionToken {
 public:
  TRangeParsedToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params,
                    std::int32_t firstArgument, bool countsTextAndLogicals, bool skipsMissing)
      : TBaseFunctionToken(argCount, id, params),
        FirstArgument(firstArgument),
        CountsTextAndLogicals(countsTextAndLogicals),
        SkipsMissing(skipsMissing) {}

  const std::int32_t FirstArgument;
  const bool CountsTextAndLogicals;
  const bool SkipsMissing;

  // Folds one number into the running result; first is true until a number was folded.
  virtual void EvalOne(double& acc, bool& first, double value) const = 0;
  // Folds a partial result that a reference or an array gave (a number for the plain members).
  virtual void FoldPartial(double& acc, bool& first, const TFormulaValue& partial) const;

  // The sum path with the aggregate given; folder folds the numbers (null: this token).
  TFormulaValue EvaluateSum(TParsedTokenList& list, TWorkbookInfo& context, TRangeAggregate* aggregate,
                            TCalcState& state, TCalcStack stack, const TRangeParsedToken* folder = nullptr);
  // The count and average path.
  TFormulaValue EvaluateAvg(TParsedTokenList& list, TWorkbookInfo& context, TCountingAggregate* aggregate,
                            TCalcState& state, TCalcStack stack, bool countOnly);

  // One argument value into the running result: kNoError, or the error code that ends the call.
  std::int32_t CalculateOneValue(const TFormulaValue& value, const TWorkbookInfo& context, double& acc,
                                 bool& first, const TRangeParsedToken& folder) const;

 protected:
  TRangeParsedToken(const TRangeParsedToken&) = default;
  // Skips the arguments not read yet, from index i down to the first.
  void SkipArguments(TParsedTokenList& list, std::int32_t i) const;
};

// The members that evaluate through the sum path with one aggregate.
template <class Self>
class TSumPathToken : public TRangeParsedToken {
 public:
  TSumPathToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, bool countsText,
                bool skipsMissing)
      : TRangeParsedToken(argCount, id, params, 0, countsText, skipsMissing) {}
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack stack) override {
    return EvaluateSum(list, context, static_cast<const Self*>(this)->Aggregate(), state, stack);
  }

 protected:
  TSumPathToken(const TSumPathToken&) = default;
};

class TSumToken : public TSumPathToken<TSumToken> {
 public:
  TSumToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, false, true) {}
  TSumToken(const TSumToken&) = default;
  TRangeAggregate* Aggregate() const { return TSumAggregate::Instance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

class TProductToken : public TSumPathToken<TProductToken> {
 public:
  TProductToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, false, true) {}
  TProductToken(const TProductToken&) = default;
  TRangeAggregate* Aggregate() const { return TProductAggregate::Instance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

class TSumSqToken : public TSumPathToken<TSumSqToken> {
 public:
  TSumSqToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, false, true) {}
  TSumSqToken(const TSumSqToken&) = default;
  TRangeAggregate* Aggregate() const { return TSumSqAggregate::Instance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
  void FoldPartial(double& acc, bool& first, const TFormulaValue& partial) const override;
};

class TMinToken : public TSumPathToken<TMinToken> {
 public:
  TMinToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, false, false) {}
  TMinToken(const TMinToken&) = default;
  TRangeAggregate* Aggregate() const { return TMinAggregate::Instance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

class TMinAToken : public TSumPathToken<TMinAToken> {
 public:
  TMinAToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, true, false) {}
  TMinAToken(const TMinAToken&) = default;
  TRangeAggregate* Aggregate() const { return TMinAggregate::AInstance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

class TMaxToken : public TSumPathToken<TMaxToken> {
 public:
  TMaxToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, false, false) {}
  TMaxToken(const TMaxToken&) = default;
  TRangeAggregate* Aggregate() const { return TMaxAggregate::Instance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

class TMaxAToken : public TSumPathToken<TMaxAToken> {
 public:
  TMaxAToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TSumPathToken(argCount, id, params, true, false) {}
  TMaxAToken(const TMaxAToken&) = default;
  TRangeAggregate* Aggregate() const { return TMaxAggregate::AInstance(); }
  void EvalOne(double& acc, bool& first, double value) const override;
};

// The members that evaluate through the count and average path.
template <class Self>
class TAvgPathToken : public TRangeParsedToken {
 public:
  TAvgPathToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, bool countsText)
      : TRangeParsedToken(argCount, id, params, 0, countsText, false) {}
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*, TCalcState& state,
                         TCalcStack stack) override {
    return EvaluateAvg(list, context, Self::Aggregate(), state, stack, Self::kCountOnly);
  }
  void EvalOne(double& acc, bool& first, double value) const override {
    acc += value;
    first = false;
  }

 protected:
  TAvgPathToken(const TAvgPathToken&) = default;
};

class TCountToken : public TAvgPathToken<TCountToken> {
 public:
  static constexpr bool kCountOnly = true;
  TCountToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TAvgPathToken(argCount, id, params, false) {}
  TCountToken(const TCountToken&) = default;
  static TCountingAggregate* Aggregate() { return TCountAggregate::Instance(); }
};

class TCountAToken : public TAvgPathToken<TCountAToken> {
 public:
  static constexpr bool kCountOnly = true;
  TCountAToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TAvgPathToken(argCount, id, params, true) {}
  TCountAToken(const TCountAToken&) = default;
  static TCountingAggregate* Aggregate() { return TCountAAggregate::Instance(); }
};

class TCountBlankToken : public TAvgPathToken<TCountBlankToken> {
 public:
  static constexpr bool kCountOnly = true;
  TCountBlankToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TAvgPathToken(argCount, id, params, true) {}
  TCountBlankToken(const TCountBlankToken&) = default;
  static TCountingAggregate* Aggregate() { return TCountAAggregate::BlankInstance(); }
};

class TAverageToken : public TAvgPathToken<TAverageToken> {
 public:
  static constexpr bool kCountOnly = false;
  TAverageToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TAvgPathToken(argCount, id, params, false) {}
  TAverageToken(const TAverageToken&) = default;
  static TCountingAggregate* Aggregate() { return TAverageAggregate::Instance(); }
};

class TAverageAToken : public TAvgPathToken<TAverageAToken> {
 public:
  static constexpr bool kCountOnly = false;
  TAverageAToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TAvgPathToken(argCount, id, params, true) {}
  TAverageAToken(const TAverageAToken&) = default;
  static TCountingAggregate* Aggregate() { return TAverageAggregate::AInstance(); }
};

}  // namespace tabulon
