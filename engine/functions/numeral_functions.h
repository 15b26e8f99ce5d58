/*
 * Declares the tokens that write numbers as Roman numerals, digits of another base or Unicode
 * characters, and those that read such text back. Several conversions are static helpers that need
 * neither the token list nor the workbook, so they can be called on their own.
 */
#pragma once
// ROMAN, ARABIC, BASE, DECIMAL, UNICHAR and UNICODE.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/functions/math_functions.h"
#include "engine/functions/text_functions.h"

namespace tabulon {

class TRomanToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TRomanToken(const TRomanToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TRomanToken>(*this); }
  // Uses only the first element of an array argument.
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // The numeral of 0..3999 in form 0 (classic) to 4 (most condensed).
  static std::u16string ToRoman(std::int32_t number, std::int32_t form);
};

TABULON_ONE_TEXT_TOKEN(TArabicToken)
TABULON_ONE_TEXT_TOKEN(TUnicodeToken)

// min_length above this gives #NUM!.
inline constexpr std::int32_t kBaseMaxLength = 255;

// ConvertToBase expects a number of 0 or more, as a negative one gives an empty text, and a radix
// of 2 to 36, which keeps GetDigit within 0-9 and A-Z.
TABULON_N_NUMBER_TOKEN(TBaseToken,
                       static std::u16string ConvertToBase(std::int64_t number, std::int32_t radix);
                       static char16_t GetDigit(std::int32_t digit);)

TABULON_NUMBER_TOKEN(TUnicharToken, TOneDoubleArgToken,
                     TFormulaValue Calc(bool dates1904, double x) const override;
                     static bool IsNonCharacter(std::int64_t code); static bool IsPrivate(double code);)

class TDecimalToken : public TBaseFunctionToken {
 public:
  using TBaseFunctionToken::TBaseFunctionToken;
  TDecimalToken(const TDecimalToken&) = default;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TDecimalToken>(*this); }
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // Takes the text and then the radix from args, cutting the radix to a whole number.
  TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args) override;
  // Gives #NUM! for a digit not below the radix.
  static TFormulaValue Calc(const std::u16string& text, std::int64_t radix);
  // 0..35, or -1 for a character that is no digit.
  static std::int32_t GetDigit(char16_t c);
};

}  // namespace tabulon
