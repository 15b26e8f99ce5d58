#pragma once
// The fixed texts formulas are written with and read from, whatever the user's locale: operators,
// separators, TRUE and FALSE, R1C1 letters and the error literals.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

// The binary format's cell error codes.
enum class TTbnFormulaErrorValue : std::int32_t {
  ErrNull = 0,
  ErrDiv0 = 7,
  ErrValue = 15,
  ErrRef = 23,
  ErrName = 29,
  ErrNum = 36,
  ErrNA = 42,
  ErrGettingData = 43
};

// Token kinds; the ordinal indexes the token tables.
enum class TFormulaToken : std::int32_t {
  tokErrorStart = 0,
  tokTrue,
  tokFalse,
  tokFormulaStart,
  tokPoint,
  tokComma,
  tokArgSep,
  tokUnion,
  tokIntersect,
  tokArrayOpen,
  tokArrayClose,
  tokParenOpen,
  tokParenClose,
  tokArrayRowSep,
  tokArrayColSep,
  tokAbsolute,
  tokRange,
  tokSheetQuote,
  tokSheetSep,
  tokBookOpen,
  tokBookClose,
  tokTable,
  tokPlus,
  tokMinus,
  tokTimes,
  tokDivide,
  tokPower,
  tokPercent,
  tokConcat,
  tokLess,
  tokLessEqual,
  tokEqual,
  tokGreaterEqual,
  tokGreater,
  tokNotEqual,
  tokRowMark,
  tokColMark,
  tokRelOpen,
  tokRelClose
};

// The literal of one of the eight error codes; empty for any other code.
std::u16string_view TTbnFormulaErrorValueMap(std::int32_t code);

class TFormulaMessages {
 public:
  TFormulaMessages() = delete;

  static constexpr std::int32_t kTokenTextCount = 39;
  static constexpr std::int32_t kErrTextCount = 44;

  // A kind outside the table raises rtl::ERangeError.
  static std::u16string_view TokenString(TFormulaToken token);
  static std::u16string_view TokenString(std::int32_t index) {
    return TokenString(static_cast<TFormulaToken>(index));
  }
  static char16_t TokenChar(TFormulaToken token);

  // Total: the empty text for any code that is no error, whatever its value, so that a stray
  // code read from a file can never raise while a value is printed.
  static std::u16string_view ErrString(std::int32_t code);
  static std::u16string_view ErrString(TTbnFormulaErrorValue code) {
    return ErrString(static_cast<std::int32_t>(code));
  }
  static bool IsErrorCode(std::int32_t code) { return !ErrString(code).empty(); }
  // The error a code read from a file stands for: the code itself when it is one of the eight,
  // else #N/A.
  static TTbnFormulaErrorValue ErrorFromFileCode(std::int32_t code) {
    return IsErrorCode(code) ? static_cast<TTbnFormulaErrorValue>(code) : TTbnFormulaErrorValue::ErrNA;
  }

  // Exact, case-sensitive. An unknown literal raises core error 103 when raiseOnError is set,
  // else gives #N/A.
  static TTbnFormulaErrorValue StringToErrCode(std::u16string_view text, bool raiseOnError);

  // Culture-independent number text of formulas.
  static std::u16string FloatToString(double value);
  // Raises rtl::EConvertError for a text that is no number.
  static double StringToFloat(std::u16string_view text);
};

}  // namespace tabulon
