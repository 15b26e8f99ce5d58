#pragma once
// Depreciation (SLN, SYD, DDB, DB) and the annuity functions (PV, FV, PMT, NPER, IPMT, PPMT, RATE,
// PDURATION, RRI). All work in extended precision over plain numbers, element-wise over arrays.
#include "engine/functions/math_functions.h"

namespace tabulon {

TABULON_N_NUMBER_TOKEN(TSlnToken)
TABULON_N_NUMBER_TOKEN(TSydToken)
TABULON_N_NUMBER_TOKEN(TDDBToken)
TABULON_N_NUMBER_TOKEN(TDBToken)

TABULON_N_NUMBER_TOKEN(TPVToken)
TABULON_N_NUMBER_TOKEN(TFVToken)
TABULON_N_NUMBER_TOKEN(TPMTToken)
TABULON_N_NUMBER_TOKEN(TNPerToken)
TABULON_N_NUMBER_TOKEN(TIPMTToken)
TABULON_N_NUMBER_TOKEN(TPPMTToken)
TABULON_N_NUMBER_TOKEN(TRateToken)
TABULON_N_NUMBER_TOKEN(TPDurationToken)
TABULON_N_NUMBER_TOKEN(TRRIToken)

// The annuity formulas, shared by the tokens and their tests. type is 0 (payments at the end of
// each period) or 1 (at the beginning). Each gives a number or an error value.
TFormulaValue CalcPMT(long double rate, long double nper, long double pv, long double fv, int type);
TFormulaValue CalcFV(long double rate, long double nper, long double pmt, long double pv, int type);
TFormulaValue CalcIPMT(long double rate, long double per, long double nper, long double pv, long double fv,
                       int type);

}  // namespace tabulon

namespace tabulon {

// NPV(rate, values...), IRR(values, [guess]) and MIRR(values, finance rate, reinvest rate) over
// cash flows collected from references (numeric cells, in the order written), arrays and values.
class TCashFlowToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;

 protected:
  TCashFlowToken(const TCashFlowToken&) = default;
};

#define TABULON_CASH_FLOW_TOKEN(Name)                                                              \
  class Name : public TCashFlowToken {                                                             \
   public:                                                                                         \
    using TCashFlowToken::TCashFlowToken;                                                          \
    Name(const Name&) = default;                                                                   \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }                  \
    TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy, \
                           TCalcState& state, TCalcStack stack) override;                          \
  };

TABULON_CASH_FLOW_TOKEN(TNPVToken)
TABULON_CASH_FLOW_TOKEN(TIRRToken)
TABULON_CASH_FLOW_TOKEN(TMIRRToken)

#undef TABULON_CASH_FLOW_TOKEN

}  // namespace tabulon
