#pragma once
// The numeric functions: the one-number family, the several-number family, and LOG, TRUNC, RAND
// and PI. A result that no file format can hold (infinite, not a number) is #NUM!.
#include <cstdint>
#include <vector>

#include "engine/formula/function_tokens.h"

namespace tabulon {

// One number in, element-wise over an array argument.
class TOneDoubleArgToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  virtual TFormulaValue Calc(bool dates1904, double x) const = 0;

 protected:
  TOneDoubleArgToken(const TOneDoubleArgToken&) = default;
};

// Several numbers in, in formula order (optional ones missing keep their defaults),
// element-wise when any argument is an array.
class TNDoubleArgToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // Defaults of the optional arguments; the base leaves them 0. values holds at least ArgCount.
  virtual void InitializeValues(std::vector<double>& values) const { (void)values; }
  virtual TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const = 0;

 protected:
  TNDoubleArgToken(const TNDoubleArgToken&) = default;
};

#define TABULON_NUMBER_TOKEN(Name, Base, ...)                                     \
  class Name : public Base {                                                      \
   public:                                                                        \
    using Base::Base;                                                             \
    Name(const Name&) = default;                                                  \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); } \
    __VA_ARGS__                                                                   \
  };

#define TABULON_ONE_NUMBER_TOKEN(Name) \
  TABULON_NUMBER_TOKEN(Name, TOneDoubleArgToken, TFormulaValue Calc(bool dates1904, double x) const override;)
#define TABULON_N_NUMBER_TOKEN(Name, ...)                                                                    \
  TABULON_NUMBER_TOKEN(Name, TNDoubleArgToken,                                                               \
                       TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override; \
                       __VA_ARGS__)

TABULON_ONE_NUMBER_TOKEN(TAbsToken)
TABULON_ONE_NUMBER_TOKEN(TExpToken)
TABULON_ONE_NUMBER_TOKEN(TIntToken)
TABULON_ONE_NUMBER_TOKEN(TLnToken)
TABULON_ONE_NUMBER_TOKEN(TLog10Token)
TABULON_ONE_NUMBER_TOKEN(TSqrtToken)
TABULON_ONE_NUMBER_TOKEN(TSignToken)
TABULON_ONE_NUMBER_TOKEN(TFactToken)
TABULON_ONE_NUMBER_TOKEN(TRadiansToken)
TABULON_ONE_NUMBER_TOKEN(TDegreesToken)
TABULON_ONE_NUMBER_TOKEN(TSinToken)
TABULON_ONE_NUMBER_TOKEN(TCosToken)
TABULON_ONE_NUMBER_TOKEN(TTanToken)
TABULON_ONE_NUMBER_TOKEN(TAtanToken)
TABULON_ONE_NUMBER_TOKEN(TAsinToken)
TABULON_ONE_NUMBER_TOKEN(TAcosToken)
TABULON_ONE_NUMBER_TOKEN(TSinhToken)
TABULON_ONE_NUMBER_TOKEN(TCoshToken)
TABULON_ONE_NUMBER_TOKEN(TTanhToken)
TABULON_ONE_NUMBER_TOKEN(TAsinhToken)
TABULON_ONE_NUMBER_TOKEN(TAcoshToken)
TABULON_ONE_NUMBER_TOKEN(TAtanhToken)

// EVEN and ODD: away from zero to a whole number, one step further when AddOne says so.
class TBaseOddEvenToken : public TOneDoubleArgToken {
 public:
  using TOneDoubleArgToken::TOneDoubleArgToken;
  TFormulaValue Calc(bool dates1904, double x) const override;
  virtual bool AddOne(double r) const = 0;

 protected:
  TBaseOddEvenToken(const TBaseOddEvenToken&) = default;
};
TABULON_NUMBER_TOKEN(TEvenToken, TBaseOddEvenToken, bool AddOne(double r) const override;)
TABULON_NUMBER_TOKEN(TOddToken, TBaseOddEvenToken, bool AddOne(double r) const override;)

TABULON_N_NUMBER_TOKEN(TModToken)
TABULON_N_NUMBER_TOKEN(TPowerFuncToken)
TABULON_N_NUMBER_TOKEN(TRoundToken)
TABULON_N_NUMBER_TOKEN(TCeilingToken)
TABULON_N_NUMBER_TOKEN(TFloorToken)
TABULON_N_NUMBER_TOKEN(TAtan2Token)

// ROUNDUP and ROUNDDOWN: DoRound rounds one scaled value to a whole number with a tolerance of a
// few last bits, so 0.1 + 0.2 does not step up to 0.4.
class TBaseRoundToken : public TNDoubleArgToken {
 public:
  using TNDoubleArgToken::TNDoubleArgToken;
  TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;
  virtual long double DoRound(long double v) const = 0;

 protected:
  TBaseRoundToken(const TBaseRoundToken&) = default;
};
TABULON_NUMBER_TOKEN(TRoundUpToken, TBaseRoundToken, long double DoRound(long double v) const override;)
TABULON_NUMBER_TOKEN(TRoundDownToken, TBaseRoundToken, long double DoRound(long double v) const override;)

// COMBIN and PERMUT.
class TBasePermutCombinToken : public TNDoubleArgToken {
 public:
  using TNDoubleArgToken::TNDoubleArgToken;
  TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;
  virtual bool DoCombin() const = 0;

 protected:
  TBasePermutCombinToken(const TBasePermutCombinToken&) = default;
};
TABULON_NUMBER_TOKEN(
    TCombinToken, TBasePermutCombinToken,
    bool DoCombin() const override { return true; }
    // The binomial coefficient; infinite or NaN when it overflows.
    static double Combin(std::int64_t n, std::int64_t k);)
TABULON_NUMBER_TOKEN(
    TPermutToken, TBasePermutCombinToken, bool DoCombin() const override { return false; })

// LOG, TRUNC, RAND and PI have classes of their own.
#define TABULON_OWN_NUMBER_TOKEN(Name, ...)                                                                \
  TABULON_NUMBER_TOKEN(Name, TBaseFunctionToken,                                                           \
                       TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context,              \
                                              TBaseAggregate* policy, TCalcState& state, TCalcStack stack) \
                           override;                                                                       \
                       __VA_ARGS__)

TABULON_OWN_NUMBER_TOKEN(TLogToken)
TABULON_OWN_NUMBER_TOKEN(TTruncToken)
TABULON_OWN_NUMBER_TOKEN(TRandToken)
TABULON_OWN_NUMBER_TOKEN(TPiToken)

}  // namespace tabulon
