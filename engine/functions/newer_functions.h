#pragma once
// The newer numeric functions: rounding to a multiple whatever the signs, AGGREGATE, DAYS,
// ISOWEEKNUM, the bit functions, the reciprocal trigonometric functions, COMBINA, PERMUTATIONA
// and MUNIT.
#include <cstdint>
#include <vector>

#include "engine/functions/math_functions.h"
#include "engine/functions/subtotal.h"

namespace tabulon {

// number, [significance = 1], [mode = 0].
class TCeilingFloorPresToken : public TNDoubleArgToken {
 public:
  using TNDoubleArgToken::TNDoubleArgToken;
  void InitializeValues(std::vector<double>& values) const override;

 protected:
  TCeilingFloorPresToken(const TCeilingFloorPresToken&) = default;
  // The multiple of |significance| at or above (ceiling) or at or below the number; with
  // awayFromZero a negative number goes the other way.
  static TFormulaValue Round(double x, double significance, bool ceiling, bool awayFromZero);
};

// CEILING.PRECISE and ISO.CEILING compute alike; IsIsoCeiling only tells the two ids apart.
class TCeilingPreciseToken : public TCeilingFloorPresToken {
 public:
  TCeilingPreciseToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params);
  TCeilingPreciseToken(const TCeilingPreciseToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TCeilingPreciseToken>(*this); }
  TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;
  const bool IsIsoCeiling;
};

TABULON_NUMBER_TOKEN(TFloorPreciseToken, TCeilingFloorPresToken,
                     TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;)
TABULON_NUMBER_TOKEN(TCeilingMathToken, TCeilingFloorPresToken,
                     TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;)
TABULON_NUMBER_TOKEN(TFloorMathToken, TCeilingFloorPresToken,
                     TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;)

// AGGREGATE(function_num, options, ref1, ...): SUBTOTAL's dispatcher from the third argument on.
class TAggregateToken : public TBaseAggregateToken {
 public:
  TAggregateToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)
      : TBaseAggregateToken(argCount, id, params, 2) {}
  TAggregateToken(const TAggregateToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAggregateToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
};

TABULON_N_NUMBER_TOKEN(TDaysToken)
TABULON_NUMBER_TOKEN(TIsoWeekNumToken, TOneDoubleArgToken,
                     TFormulaValue Calc(bool dates1904, double x) const override;
                     // The ISO 8601 week of a day number (days since 1899-12-30).
                     static std::int32_t WeekNumber(double day);)

// Two 64-bit integers in, each within its own limits, element-wise over arrays.
class TBaseBitOpToken : public TBaseFunctionToken {
 public:
  struct TLimits {
    std::int64_t Minimum;
    std::int64_t Maximum;
    bool AllowFraction;
  };
  TBaseBitOpToken(std::int32_t argCount, std::int32_t id, const TFunctionParams& params, TLimits first,
                  TLimits second)
      : TBaseFunctionToken(argCount, id, params), Limits{first, second} {}
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  virtual TFormulaValue Calc(std::int64_t a, std::int64_t b) const = 0;

  const TLimits Limits[2];
  // 2^48 - 1, the largest number the bit functions take.
  static constexpr std::int64_t kMaxBits = 281474976710655;

 protected:
  TBaseBitOpToken(const TBaseBitOpToken&) = default;
};

#define TABULON_BIT_TOKEN(Name, SecondLimits)                                          \
  class Name : public TBaseBitOpToken {                                                \
   public:                                                                             \
    Name(std::int32_t argCount, std::int32_t id, const TFunctionParams& params)        \
        : TBaseBitOpToken(argCount, id, params, {0, kMaxBits, false}, SecondLimits) {} \
    Name(const Name&) = default;                                                       \
    TTokenPtr MemberwiseClone() const override { return MakeToken<Name>(*this); }      \
    TFormulaValue Calc(std::int64_t a, std::int64_t b) const override;                 \
  };
#define TABULON_BIT_OPERAND \
  { 0, kMaxBits, false }
#define TABULON_BIT_SHIFT \
  { -53, 53, true }
TABULON_BIT_TOKEN(TBitAndToken, TABULON_BIT_OPERAND)
TABULON_BIT_TOKEN(TBitOrToken, TABULON_BIT_OPERAND)
TABULON_BIT_TOKEN(TBitXorToken, TABULON_BIT_OPERAND)
TABULON_BIT_TOKEN(TBitLShiftToken, TABULON_BIT_SHIFT)
TABULON_BIT_TOKEN(TBitRShiftToken, TABULON_BIT_SHIFT)
#undef TABULON_BIT_TOKEN
#undef TABULON_BIT_OPERAND
#undef TABULON_BIT_SHIFT

TABULON_ONE_NUMBER_TOKEN(TCotToken)
TABULON_ONE_NUMBER_TOKEN(TACotToken)
TABULON_ONE_NUMBER_TOKEN(TCothToken)
TABULON_ONE_NUMBER_TOKEN(TACothToken)
TABULON_ONE_NUMBER_TOKEN(TCscToken)
TABULON_ONE_NUMBER_TOKEN(TCscHToken)
TABULON_ONE_NUMBER_TOKEN(TSecToken)
TABULON_ONE_NUMBER_TOKEN(TSecHToken)

// COMBINA and PERMUTATIONA take any two non-negative counts (the chosen may pass the number).
TABULON_NUMBER_TOKEN(
    TCombinaToken, TBasePermutCombinToken, bool DoCombin() const override {
      return true;
    } TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;)
TABULON_NUMBER_TOKEN(
    TPermutationaToken, TBasePermutCombinToken, bool DoCombin() const override {
      return false;
    } TFormulaValue Calc(const std::vector<double>& values, bool dates1904) const override;)

TABULON_ONE_NUMBER_TOKEN(TMUnitToken)

}  // namespace tabulon
