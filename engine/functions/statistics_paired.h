#pragma once
// The functions that pair the elements of two or more arrays or ranges: SUMPRODUCT and its
// relatives, the least-squares statistics, CORREL, COVAR and MMULT.
#include <cstdint>
#include <vector>

#include "engine/formula/function_tokens.h"
#include "engine/functions/statistics_aggregates.h"

namespace tabulon {

// Walks each argument once (the last first) and folds it into a grid of values with a grid of
// positions that take no part.
class TBaseSumProductToken : public TBaseFunctionToken {
 public:
  TBaseSumProductToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params,
                       bool sameCountSuffices)
      : TBaseFunctionToken(argCount, id, params), SameCountSuffices(sameCountSuffices) {}
  const bool SameCountSuffices;

  // The value kept for an element of the first argument walked.
  virtual double DoY(double v) const { return v; }
  // The accumulated value after an element of a later argument.
  virtual double DoX(double a, double v) const = 0;
  // A single value stands for a one-by-one array.
  virtual bool AcceptsScalars() const { return false; }

  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  struct TGrids {
    std::vector<double> Values;
    std::vector<char> Skip;
    // The second argument walked, kept apart when asked.
    std::vector<double> Apart;
    // The full shape of the first argument walked.
    std::int32_t Rows = 0, Cols = 0;
  };
  // Empty, or the error that ends the evaluation.
  TFormulaValue CalcResult(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                           TCalcStack stack, bool keepApart, TGrids& grids) const;
};

template <class Self, bool kSameCount>
class TSumProductKindToken : public TBaseSumProductToken {
 public:
  TSumProductKindToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TBaseSumProductToken(argCount, id, params, kSameCount) {}
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
};

class TSumProductToken : public TSumProductKindToken<TSumProductToken, false> {
 public:
  using TSumProductKindToken::TSumProductKindToken;
  double DoX(double a, double v) const override { return a * v; }
  bool AcceptsScalars() const override { return true; }
};

class TSumXmY2Token : public TSumProductKindToken<TSumXmY2Token, true> {
 public:
  using TSumProductKindToken::TSumProductKindToken;
  bool AcceptsScalars() const override { return true; }
  double DoX(double a, double v) const override { return v * v + a * a - 2 * a * v; }
};

class TSumX2mY2Token : public TSumProductKindToken<TSumX2mY2Token, true> {
 public:
  using TSumProductKindToken::TSumProductKindToken;
  bool AcceptsScalars() const override { return true; }
  double DoY(double v) const override { return -(v * v); }
  double DoX(double a, double v) const override { return v * v + a; }
};

class TSumX2pY2Token : public TSumProductKindToken<TSumX2pY2Token, true> {
 public:
  using TSumProductKindToken::TSumProductKindToken;
  bool AcceptsScalars() const override { return true; }
  double DoY(double v) const override { return v * v; }
  double DoX(double a, double v) const override { return v * v + a; }
};

// The chi-square test of actual values (first argument) against expected ones (second).
class TChiTestToken : public TSumProductKindToken<TChiTestToken, true> {
 public:
  using TSumProductKindToken::TSumProductKindToken;
  double DoX(double a, double v) const override;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

// The least-squares statistics of known y's (first argument) and known x's (second).
class TBaseXYStatToken : public TBaseSumProductToken {
 public:
  TBaseXYStatToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TBaseSumProductToken(argCount, id, params, true) {}
  double DoX(double, double v) const override { return v; }

  struct TParams {
    double N = 0, MeanX = 0, MeanY = 0, Sxy = 0, Sxx = 0, Syy = 0;
  };
  TFormulaValue CalcParams(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                           TCalcStack stack, TParams& params) const;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  virtual TFormulaValue Statistic(const TParams& p) const = 0;
};

template <class Self>
class TXYStatKindToken : public TBaseXYStatToken {
 public:
  using TBaseXYStatToken::TBaseXYStatToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<Self>(static_cast<const Self&>(*this)); }
};

class TInterceptToken : public TXYStatKindToken<TInterceptToken> {
 public:
  using TXYStatKindToken::TXYStatKindToken;

 protected:
  TFormulaValue Statistic(const TParams& p) const override;
};

class TSlopeToken : public TXYStatKindToken<TSlopeToken> {
 public:
  using TXYStatKindToken::TXYStatKindToken;

 protected:
  TFormulaValue Statistic(const TParams& p) const override;
};

class TPearsonToken : public TXYStatKindToken<TPearsonToken> {
 public:
  using TXYStatKindToken::TXYStatKindToken;

 protected:
  TFormulaValue Statistic(const TParams& p) const override;
};

class TRsqToken : public TXYStatKindToken<TRsqToken> {
 public:
  using TXYStatKindToken::TXYStatKindToken;

 protected:
  TFormulaValue Statistic(const TParams& p) const override;
};

class TSteyxToken : public TXYStatKindToken<TSteyxToken> {
 public:
  using TXYStatKindToken::TXYStatKindToken;

 protected:
  TFormulaValue Statistic(const TParams& p) const override;
};

class TCorrelToken : public TStatToken {
 public:
  using TStatToken::TStatToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TCorrelToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class TCoVarToken : public TStatToken {
 public:
  using TStatToken::TStatToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TCoVarToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

class TMMultToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMMultToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

}  // namespace tabulon
