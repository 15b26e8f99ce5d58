/*
 * Splits the work between tokens, which evaluate the arguments of a function, and visitors, which
 * turn a number x into a term and fold it into a running TAverageValue. A deviation visitor takes
 * the mean in its constructor, so the mean must be known before that pass starts and the arguments
 * have to be read again for it. Visitors differ mainly in Term; where plain addition of every
 * number will not do, they also replace Accepts, Fold or Merge. Variance, GEOMEAN and HARMEAN
 * tokens build on TRangeParsedToken and supply EvalOne, while the others build on TStatToken and
 * its ProcessRange.
 */
#pragma once
// The statistics that reduce their arguments by one or more passes: standard deviations,
// variances, AVEDEV, DEVSQ, KURT, SKEW, GEOMEAN and HARMEAN, with the range visitors that sum
// deviations from a mean found by an earlier pass.
#include <cstdint>

#include "engine/core/average_value.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/function_tokens.h"
#include "engine/functions/range_aggregates.h"

namespace tabulon {

// Visitors whose partial results are running sums and counts; a cell or element x adds Term(x).
class TStatAggregate : public TBaseAggregate {
 public:
  explicit TStatAggregate(bool aVariant) : AVariant(aVariant) {}
  // Const, so partial results that are merged within a pass were built under the same setting.
  const bool AVariant;

  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override;
  void AggAverages(TAverageValue& accumulator, double value) override;

 protected:
  // False when x may not take part (the value is then the error of the whole pass).
  virtual bool Accepts(double x) const {
    (void)x;
    // Takes every number by default; the product and reciprocal visitors narrow this to x > 0.
    return true;
  }
  // Const because the running value lives in the TAverageValue handed to Fold, not in the visitor.
  // An override should depend only on x and on values fixed at construction.
  virtual double Term(double x) const = 0;
  // Folds one term into the running value; false when the running value is no longer finite.
  virtual bool Fold(TAverageValue& acc, double x) const;
  // Has to agree with Fold: two partial results joined here must equal one pass over all their
  // values. A visitor that changes how terms are folded therefore has to change this too, as
  // TGeoMeanAggregate does.
  virtual TAverageValue Merge(const TAverageValue& a, const TAverageValue& b) const;
};

// Sums squared deviations. With Mean 4 the values 2, 4 and 6 add 4, 0 and 4, giving 8 with a count
// of 3. A mean taken from other data than the pass reads would make the sum too large.
class TSquaredDiffAggregate : public TStatAggregate {
 public:
  TSquaredDiffAggregate(double mean, bool aVariant) : TStatAggregate(aVariant), Mean(mean) {}
  const double Mean;
  // Final while Term stays open: a derived visitor may change what a value adds, but not how a
  // range is read.
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) final;

 protected:
  double Term(double x) const override { return (x - Mean) * (x - Mean); }
};

// Keeps the exponent beside the mean as data, so a single class covers several powers. Both are
// const, which makes the term of a given x the same throughout a pass.
class TNSquaredDiffAggregate : public TStatAggregate {
 public:
  TNSquaredDiffAggregate(double mean, bool aVariant, std::int32_t exponent)
      : TStatAggregate(aVariant), Mean(mean), Exponent(exponent) {}
  const double Mean;
  const std::int32_t Exponent;

 protected:
  double Term(double x) const override;
};

// Sums distances from the mean. The branch subtracts the smaller from the larger, so a term is
// never negative: with Mean 4, x = 1 adds 3, x = 6 adds 2 and x = 4 adds 0.
class TModDiffAggregate : public TStatAggregate {
 public:
  TModDiffAggregate(double mean, bool aVariant) : TStatAggregate(aVariant), Mean(mean) {}
  const double Mean;

 protected:
  double Term(double x) const override { return x < Mean ? Mean - x : x - Mean; }
};

// The running sum is a running product of positive numbers.
class TGeoMeanAggregate : public TStatAggregate {
 public:
  // Holds no state besides the fixed AVariant, which is what lets Instance() hand out an object
  // without preparing it for a pass.
  TGeoMeanAggregate() : TStatAggregate(false) {}
  static TGeoMeanAggregate* Instance();

 protected:
  // Zero would wipe out the whole product and a negative number could leave no real root, so both
  // are refused.
  bool Accepts(double x) const override { return x > 0; }
  double Term(double x) const override { return x; }
  // Replaces the addition of the base class by a product, which leaves the finite range far sooner
  // than a sum; a false result reports that.
  bool Fold(TAverageValue& acc, double x) const override;
  // The partial results are products, so adding them as for the other visitors would be wrong: 2 *
  // 8 and 3 * 9 must join to 432, not 43.
  TAverageValue Merge(const TAverageValue& a, const TAverageValue& b) const override;
};

// Sums 1/x of positive numbers.
class THarMeanAggregate : public TStatAggregate {
 public:
  THarMeanAggregate() : TStatAggregate(false) {}
  static THarMeanAggregate* Instance();

 protected:
  // Refusing zero keeps Term from dividing by it.
  bool Accepts(double x) const override { return x > 0; }
  // For 2 and 4 the terms are 0.5 and 0.25; the harmonic mean is then the count over their sum, 2
  // / 0.75 = 2.67.
  double Term(double x) const override { return 1 / x; }
};

class TStatToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  // Evaluates the next count arguments with the visitor: an Average value or the first error.
  // Typed text or an empty value gives #VALUE!.
  static TFormulaValue ProcessRange(std::int32_t count, TParsedTokenList& list, TWorkbookInfo& context,
                                    TCalcState& state, TCalcStack stack, TBaseAggregate& aggregate);
};

// Shared by the four standard deviation functions, which differ only in Offset and AVariant. By
// definition the sample form divides by n - 1 and the population form by n, hence an offset of 1
// or 0.
class TBaseStDevToken : public TStatToken {
 public:
  TBaseStDevToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, std::int32_t offset,
                  bool aVariant)
      : TStatToken(argCount, id, params), Offset(offset), AVariant(aVariant) {}
  const std::int32_t Offset;
  const bool AVariant;

  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The standard deviation of the next count arguments; afterwards the list stands past them.
  static TFormulaValue CalcStDev(std::int32_t count, bool aVariant, std::int32_t offset,
                                 TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                 TCalcStack stack);

 protected:
  // Protected, so only the derived classes can copy, and a token is not sliced down to this base
  // by accident.
  TBaseStDevToken(const TBaseStDevToken&) = default;
};

// Self must be the class that derives from this template. MemberwiseClone casts to it without a
// check, so naming another class there would compile and then clone through the wrong type.
template <class Self, std::int32_t kOffset, bool kA>
class TStDevKindToken : public TBaseStDevToken {
 public:
  TStDevKindToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TBaseStDevToken(argCount, id, params, kOffset, kA) {}
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
};

// Inherited constructors keep the access they have in the base class, so this using declaration
// makes them public although it stands in a private section.
class TStDevToken : public TStDevKindToken<TStDevToken, 1, false> {
  using TStDevKindToken::TStDevKindToken;
};
class TStDevPToken : public TStDevKindToken<TStDevPToken, 0, false> {
  using TStDevKindToken::TStDevKindToken;
};
class TStDevAToken : public TStDevKindToken<TStDevAToken, 1, true> {
  using TStDevKindToken::TStDevKindToken;
};
class TStDevPAToken : public TStDevKindToken<TStDevPAToken, 0, true> {
  using TStDevKindToken::TStDevKindToken;
};

// Unlike the standard deviation tokens, this class is concrete and can be built directly with an
// offset and variant chosen at run time.
class TVarToken : public TRangeParsedToken {
 public:
  TVarToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, std::int32_t offset,
            bool aVariant)
      : TRangeParsedToken(argCount, id, params, 0, aVariant, false), Offset(offset) {}
  const std::int32_t Offset;

  TTokenPtr MemberwiseClone() const override { return MakeToken<TVarToken>(*this); }
  void EvalOne(double& acc, bool& first, double value) const override;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The variance of the next count arguments; both passes read typed values as numbers, text that
  // reads as a number or a date, logicals as 1 or 0, missing or empty values as 0.
  static TFormulaValue CalcVar(std::int32_t count, bool aVariant, std::int32_t offset, TParsedTokenList& list,
                               TWorkbookInfo& context, TCalcState& state, TCalcStack stack);

  TVarToken(const TVarToken&) = default;
};

// Only fixes constructor arguments. It must stay free of fields and overrides, because the
// inherited MemberwiseClone returns a plain TVarToken and would drop them.
template <std::int32_t kOffset, bool kA>
class TVarKindToken : public TVarToken {
 public:
  TVarKindToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TVarToken(argCount, id, params, kOffset, kA) {}
};
using TVarSampleToken = TVarKindToken<1, false>;
using TVarPopulationToken = TVarKindToken<0, false>;
using TVarSampleAToken = TVarKindToken<1, true>;
using TVarPopulationAToken = TVarKindToken<0, true>;

// Supplies the clone for tokens without extra fields. As with TStDevKindToken, Self has to be the
// deriving class, since the cast is unchecked.
template <class Self>
class TStatFunctionToken : public TStatToken {
 public:
  using TStatToken::TStatToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
};

class TKurtToken : public TStatFunctionToken<TKurtToken> {
 public:
  using TStatFunctionToken::TStatFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class TSkewToken : public TStatFunctionToken<TSkewToken> {
 public:
  using TStatFunctionToken::TStatFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// AVEDEV is the mean distance from the mean: 2, 4 and 9 have mean 5 and distances 3, 1 and 4, so
// the result is 8 / 3.
class TAveDevToken : public TStatFunctionToken<TAveDevToken> {
 public:
  using TStatFunctionToken::TStatFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// DEVSQ is the sum of squared deviations without a division: 2, 4 and 9 give 9 + 1 + 16 = 26.
class TDevSqToken : public TStatFunctionToken<TDevSqToken> {
 public:
  using TStatFunctionToken::TStatFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// The geometric mean is the nth root of the product: 2 and 8 give the square root of 16, which is
// 4.
class TGeoMeanToken : public TRangeParsedToken {
 public:
  TGeoMeanToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TRangeParsedToken(argCount, id, params, 0, false, false) {}
  TGeoMeanToken(const TGeoMeanToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TGeoMeanToken>(*this); }
  void EvalOne(double& acc, bool& first, double value) const override;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class THarMeanToken : public TRangeParsedToken {
 public:
  THarMeanToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TRangeParsedToken(argCount, id, params, 0, false, false) {}
  THarMeanToken(const THarMeanToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<THarMeanToken>(*this); }
  void EvalOne(double& acc, bool& first, double value) const override;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
