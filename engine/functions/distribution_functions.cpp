#include "engine/functions/distribution_functions.h"

#include <cmath>

#include "engine/formula/formula_errors.h"
#include "engine/functions/function_helpers.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;
constexpr TErr kNum = TErr::ErrNum;

}  // namespace

bool TDistArguments::Next(TFormulaValue& value) {
  --left_;
  value = list_.EvaluateToken(context_, state_, stack_);
  if (value.IsError()) {
    Fail(value.AsError());
    return false;
  }
  return true;
}

bool TDistArguments::Double(double& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  if (!TBaseParsedToken::ExtToDouble(v.ToSingleValue(), context_.Dates1904, value)) {
    Fail(TErr::ErrValue);
    return false;
  }
  return true;
}

bool TDistArguments::Int(std::int32_t& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  TErr code = TErr::ErrValue;
  if (!TBaseParsedToken::GetInt(v.ToSingleValue(), value, code)) {
    Fail(code);
    return false;
  }
  return true;
}

bool TDistArguments::Bool(bool& value) {
  TFormulaValue v;
  if (!Next(v)) return false;
  if (!TBaseParsedToken::ExtToBool(v.ToSingleValue(), value)) {
    Fail(TErr::ErrValue);
    return false;
  }
  return true;
}

TFormulaValue TDistArguments::Fail(TErr error) {
  for (; left_ > 0; --left_) list_.Flush();
  Error = TFormulaValue(error);
  return Error;
}

TFormulaValue TNormDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double sd = 0, mean = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(x)) return args.Error;
  const double z = (x - mean) / sd;
  if (cumulative) return FiniteOrNum(CalcCumulativeNormal(z));
  return FiniteOrNum(std::exp(-z * z / 2) / (std::sqrt(2 * M_PI) * sd));
}

TFormulaValue TNormsDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double z = 0;
  if (!args.Double(z)) return args.Error;
  return FiniteOrNum(CalcCumulativeNormal(z));
}

TFormulaValue TNormInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, p = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(p)) return args.Error;
  if (p <= 0 || p >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(mean + sd * CalcZ(p));
}

TFormulaValue TNormsInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                       TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double p = 0;
  if (!args.Double(p)) return args.Error;
  if (p <= 0 || p >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(CalcZ(p));
}

TFormulaValue TLogNormDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, x = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(x)) return args.Error;
  if (x <= 0) return TFormulaValue(kNum);
  return FiniteOrNum(CalcCumulativeNormal((std::log(x) - mean) / sd));
}

TFormulaValue TLogInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, p = 0;
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(mean) || !args.Double(p)) return args.Error;
  if (p <= 0 || p >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(std::exp(mean + sd * CalcZ(p)));
}

TFormulaValue TExponDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double lambda = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(lambda)) return args.Error;
  if (lambda <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  if (cumulative) return FiniteOrNum(1 - std::exp(-lambda * x));
  return FiniteOrNum(lambda * std::exp(-lambda * x));
}

TFormulaValue TGammaDistFunctionToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                                TBaseAggregate*, TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double beta = 0, alpha = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  if (cumulative) return FiniteOrNum(TGammaDistToken::IncGamma(x / beta, alpha));
  return FiniteOrNum(std::pow(x, alpha - 1) * std::exp(-x / beta) / std::pow(beta, alpha) /
                     TGammaDistToken::Gamma(alpha));
}

TFormulaValue TGammaInvFunctionToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context,
                                               TBaseAggregate*, TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double beta = 0, alpha = 0, p = 0;
  if (!args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(p)) return args.Error;
  if (p < 0 || p > 1) return TFormulaValue(kNum);
  // The ends, where the kernel's starting value is not finite.
  if (p == 0) return 0.0;
  if (p == 1) return TFormulaValue(kNum);
  return FiniteOrNum(TGammaInvToken::IncGammaInv(p, alpha, beta));
}

TFormulaValue TGammaLnToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double x = 0;
  if (!args.Double(x)) return args.Error;
  if (x <= 0) return TFormulaValue(kNum);
  return FiniteOrNum(TGammaDistToken::LogGamma(x));
}

namespace {

// Degrees of freedom of the chi-square functions: a whole number from 1 to 10^10.
bool ReadDegrees(TDistArguments& args, double& df) {
  if (!args.Double(df)) return false;
  df = std::trunc(df);
  if (df < 1 || df > 1e10) {
    args.Fail(kNum);
    return false;
  }
  return true;
}

}  // namespace

TFormulaValue TChiDistToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double df = 0, x = 0;
  if (!ReadDegrees(args, df) || !args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  return FiniteOrNum(TGammaDistToken::IncGammaC(x / 2, df / 2));
}

TFormulaValue TChiInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double df = 0, p = 0;
  if (!ReadDegrees(args, df) || !args.Double(p)) return args.Error;
  if (p <= 0 || p > 1) return TFormulaValue(kNum);
  if (p == 1) return 0.0;
  return FiniteOrNum(TGammaInvToken::IncGammaInv(1 - p, df / 2, 2));
}

TFormulaValue TWeibullToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  bool cumulative = false;
  double beta = 0, alpha = 0, x = 0;
  if (!args.Bool(cumulative) || !args.Double(beta)) return args.Error;
  if (beta <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0) return args.Fail(kNum);
  if (!args.Double(x)) return args.Error;
  if (x < 0) return TFormulaValue(kNum);
  const double e = std::exp(-std::pow(x / beta, alpha));
  if (cumulative) return FiniteOrNum(1 - e);
  return FiniteOrNum(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * e);
}

TFormulaValue TConfidenceToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  std::int32_t size = 0;
  double sd = 0, alpha = 0;
  if (!args.Int(size)) return args.Error;
  if (size < 1) return args.Fail(kNum);
  if (!args.Double(sd)) return args.Error;
  if (sd <= 0) return args.Fail(kNum);
  if (!args.Double(alpha)) return args.Error;
  if (alpha <= 0 || alpha >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(-CalcZ(alpha / 2) * sd / std::sqrt(static_cast<double>(size)));
}

TFormulaValue TStandardizeToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                          TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double sd = 0, mean = 0, x = 0;
  if (!args.Double(sd) || !args.Double(mean) || !args.Double(x)) return args.Error;
  if (sd <= 0) return TFormulaValue(kNum);
  return FiniteOrNum((x - mean) / sd);
}

TFormulaValue TFisherToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double x = 0;
  if (!args.Double(x)) return args.Error;
  if (x <= -1 || x >= 1) return TFormulaValue(kNum);
  return FiniteOrNum(std::log((1 + x) / (1 - x)) / 2);
}

TFormulaValue TFisherInvToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TDistArguments args(list, context, state, stack, ArgCount);
  double y = 0;
  if (!args.Double(y)) return args.Error;
  // tanh, which stays finite where the quotient of exponentials would not.
  return FiniteOrNum(std::tanh(y));
}

}  // namespace tabulon
