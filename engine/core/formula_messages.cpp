/*
 * Translates between formula tokens or error codes and their fixed texts, using two constant
 * tables. Token texts are found by ordinal; error literals are searched in either direction, by
 * code or by text.
 */
#include "engine/core/formula_messages.h"

#include <array>

#include "engine/core/core_errors.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {
namespace {

// Intersection is a single space: an empty text would not separate two references.
constexpr std::array<std::u16string_view, TFormulaMessages::kTokenTextCount> kTokenTexts = {
    u"#", u"TRUE", u"FALSE", u"=", u".",  u",", u",",  u",", u" ",     u"{", u"}", u"(", u")",
    u";", u",",    u"$",     u":", u"'",  u"!", u"[",  u"]", u"TABLE", u"+", u"-", u"*", u"/",
    u"^", u"%",    u"&",     u"<", u"<=", u"=", u">=", u">", u"<>",    u"R", u"C", u"[", u"]"};

// One table serves both directions, so a code prints as the very literal that is read back to it.
struct TErrLiteral {
  std::u16string_view text;
  TTbnFormulaErrorValue code;
};
// The order StringToErrCode tries them in.
constexpr std::array<TErrLiteral, 8> kErrLiterals = {
    {{u"#DIV/0!", TTbnFormulaErrorValue::ErrDiv0},
     {u"#N/A", TTbnFormulaErrorValue::ErrNA},
     {u"#NAME?", TTbnFormulaErrorValue::ErrName},
     {u"#NULL!", TTbnFormulaErrorValue::ErrNull},
     {u"#NUM!", TTbnFormulaErrorValue::ErrNum},
     {u"#REF!", TTbnFormulaErrorValue::ErrRef},
     {u"#VALUE!", TTbnFormulaErrorValue::ErrValue},
     {u"#GETTING_DATA", TTbnFormulaErrorValue::ErrGettingData}}};

}  // namespace

std::u16string_view TTbnFormulaErrorValueMap(std::int32_t code) {
  for (const TErrLiteral& e : kErrLiterals) {
    // Compared as integers, so a stray code needs no cast to the enumeration and simply finds no
    // match.
    if (static_cast<std::int32_t>(e.code) == code) return e.text;
  }
  return {};
}

std::u16string_view TFormulaMessages::TokenString(TFormulaToken token) {
  const auto index = static_cast<std::int32_t>(token);
  // The ordinal is the table index, so the table's order must follow TFormulaToken: 34,
  // tokNotEqual, gives "<>".
  if (index < 0 || index >= kTokenTextCount) RaiseRangeError();
  return kTokenTexts[static_cast<std::size_t>(index)];
}

// Gives only the first character: tokLessEqual yields '<'. No text in the table is empty, so
// front() has something to return.
char16_t TFormulaMessages::TokenChar(TFormulaToken token) { return TokenString(token).front(); }

std::u16string_view TFormulaMessages::ErrString(std::int32_t code) { return TTbnFormulaErrorValueMap(code); }

TTbnFormulaErrorValue TFormulaMessages::StringToErrCode(std::u16string_view text, bool raiseOnError) {
  for (const TErrLiteral& e : kErrLiterals) {
    // The whole text must match: "#N/A" is found, "#n/a" or "#N/A " is not.
    if (e.text == text) return e.code;
  }
  if (raiseOnError) TTbnMessages::ThrowException(TbnErr{103}, {text});
  return TTbnFormulaErrorValue::ErrNA;
}

std::u16string TFormulaMessages::FloatToString(double value) { return Convert::ToString(value, 0); }

double TFormulaMessages::StringToFloat(std::u16string_view text) { return Convert::ToDouble(text, 0); }

}  // namespace tabulon
