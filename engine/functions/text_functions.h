#pragma once
// The text functions. Positions and lengths count UTF-16 code units, 1-based in arguments. A text
// result longer than a cell holds (32,767 characters) is #VALUE!, checked before it is built.
#include <cstdint>
#include <string>

#include "engine/formula/function_tokens.h"
#include "engine/functions/math_functions.h"

namespace tabulon {

// The longest text a function may return.
inline constexpr std::size_t kMaxTextResult = 32767;

// One text in, element-wise over an array argument.
class TOneStringArgToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  virtual TFormulaValue Calc(const std::u16string& text, const TWorkbookInfo& context) const = 0;

 protected:
  TOneStringArgToken(const TOneStringArgToken&) = default;
};

#define TABULON_ONE_TEXT_TOKEN(Name)                                                                \
  TABULON_NUMBER_TOKEN(Name, TOneStringArgToken,                                                    \
                       TFormulaValue Calc(const std::u16string& text, const TWorkbookInfo& context) \
                           const override;)

TABULON_ONE_TEXT_TOKEN(TLengthToken)
TABULON_ONE_TEXT_TOKEN(TLowerToken)
TABULON_ONE_TEXT_TOKEN(TUpperToken)
TABULON_ONE_TEXT_TOKEN(TProperToken)
TABULON_ONE_TEXT_TOKEN(TTrimToken)
TABULON_ONE_TEXT_TOKEN(TCleanToken)
TABULON_ONE_TEXT_TOKEN(TAscToken)
TABULON_ONE_TEXT_TOKEN(TCodeToken)

// CHAR is a one-number member: the character of a Windows-1252 code.
TABULON_ONE_NUMBER_TOKEN(TCharToken)

// Functions evaluated element-wise through DoArguments, one row of converted arguments at a time.
class TTextRowToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;

 protected:
  TTextRowToken(const TTextRowToken&) = default;
  // The kinds of the arguments and their defaults (for optional ones).
  virtual void Arguments(TArgKinds& kinds, TArgValues& defaults) const = 0;
};

#define TABULON_TEXT_ROW_TOKEN(Name, Base, ...) \
  TABULON_NUMBER_TOKEN(                         \
      Name, Base, TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args) override; __VA_ARGS__)

// LEFT and RIGHT.
class TLeftRightToken : public TTextRowToken {
 public:
  using TTextRowToken::TTextRowToken;
  TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args) override;
  virtual std::u16string Calc(const std::u16string& text, std::int32_t count) const = 0;

 protected:
  TLeftRightToken(const TLeftRightToken&) = default;
  void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;
};

TABULON_NUMBER_TOKEN(TLeftToken, TLeftRightToken,
                     std::u16string Calc(const std::u16string& text, std::int32_t count) const override;)
TABULON_NUMBER_TOKEN(TRightToken, TLeftRightToken,
                     std::u16string Calc(const std::u16string& text, std::int32_t count) const override;)

TABULON_TEXT_ROW_TOKEN(TMidToken, TTextRowToken, protected
                       : void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;)
TABULON_TEXT_ROW_TOKEN(TReplaceToken, TTextRowToken, protected
                       : void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;)
TABULON_TEXT_ROW_TOKEN(TSearchToken, TTextRowToken, protected
                       : void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;)
TABULON_TEXT_ROW_TOKEN(TConcatenateToken, TTextRowToken, protected
                       : void Arguments(TArgKinds& kinds, TArgValues& defaults) const override;)

// Functions with a class of their own.
#define TABULON_OWN_TEXT_TOKEN(Name) TABULON_OWN_NUMBER_TOKEN(Name)

TABULON_OWN_TEXT_TOKEN(TFindToken)
TABULON_OWN_TEXT_TOKEN(TSubstituteToken)
TABULON_OWN_TEXT_TOKEN(TExactToken)
TABULON_OWN_TEXT_TOKEN(TReptToken)
TABULON_OWN_TEXT_TOKEN(TTextToken)
TABULON_OWN_TEXT_TOKEN(TValueToken)
TABULON_OWN_TEXT_TOKEN(TTToken)
TABULON_OWN_TEXT_TOKEN(TNToken)
TABULON_OWN_TEXT_TOKEN(TDollarToken)
TABULON_OWN_TEXT_TOKEN(TFixedToken)
TABULON_OWN_TEXT_TOKEN(THyperlinkToken)

}  // namespace tabulon
