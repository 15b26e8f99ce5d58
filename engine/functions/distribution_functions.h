#pragma once
// The distribution functions: each reads its arguments from the last to the first, checks each
// as it is read, and calls the distribution kernels.
#include <cstdint>

#include "engine/functions/distribution_kernels.h"

namespace tabulon {

// The arguments of one evaluation, last first; a failed read or check skips the rest.
class TDistArguments {
 public:
  TDistArguments(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                 std::int32_t count)
      : list_(list), context_(context), state_(state), stack_(stack), left_(count) {}
  // False when the argument failed; Error then holds the result.
  bool Double(double& value);
  bool Int(std::int32_t& value);
  bool Bool(bool& value);
  // The argument as it is, an array left whole; false on an error.
  bool Raw(TFormulaValue& value) { return Next(value); }
  // Ends the evaluation with the error, skipping the arguments not read.
  TFormulaValue Fail(TTbnFormulaErrorValue error);
  TFormulaValue Error;

 private:
  bool Next(TFormulaValue& value);
  TParsedTokenList& list_;
  TWorkbookInfo& context_;
  TCalcState& state_;
  TCalcStack stack_;
  std::int32_t left_;
};

// One class per function; Calc reads the arguments and gives the result.
#define TABULON_DIST_TOKEN(Name)                                                                   \
  class Name : public TStatDistToken {                                                             \
   public:                                                                                         \
    using TStatDistToken::TStatDistToken;                                                          \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }                  \
    TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy, \
                           TCalcState& state, TCalcStack stack) override;                          \
  }

TABULON_DIST_TOKEN(TNormDistToken);
TABULON_DIST_TOKEN(TNormsDistToken);
TABULON_DIST_TOKEN(TNormInvToken);
TABULON_DIST_TOKEN(TNormsInvToken);
TABULON_DIST_TOKEN(TLogNormDistToken);
TABULON_DIST_TOKEN(TLogInvToken);
TABULON_DIST_TOKEN(TExponDistToken);
TABULON_DIST_TOKEN(TGammaDistFunctionToken);
TABULON_DIST_TOKEN(TGammaInvFunctionToken);
TABULON_DIST_TOKEN(TGammaLnToken);
TABULON_DIST_TOKEN(TChiDistToken);
TABULON_DIST_TOKEN(TChiInvToken);
TABULON_DIST_TOKEN(TWeibullToken);
TABULON_DIST_TOKEN(TConfidenceToken);
TABULON_DIST_TOKEN(TStandardizeToken);
TABULON_DIST_TOKEN(TFisherToken);
TABULON_DIST_TOKEN(TFisherInvToken);
TABULON_DIST_TOKEN(TBinomDistToken);
TABULON_DIST_TOKEN(TNegBinomDistToken);
TABULON_DIST_TOKEN(THypGeomDistToken);
TABULON_DIST_TOKEN(TPoissonToken);
TABULON_DIST_TOKEN(TZTestToken);

#undef TABULON_DIST_TOKEN

}  // namespace tabulon
