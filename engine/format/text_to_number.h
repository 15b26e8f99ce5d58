#pragma once
// How a text that is read as a number is written: with a percent sign, with the culture's currency
// symbol, or in exponent form. The percent sign is stripped so the rest can be parsed.
#include <string>
#include <string_view>

namespace tabulon {

class TTabulonFormatSettings;

struct TNumberFormat {
  // The trimmed text starts or ends with "%".
  bool HasPercent = false;
  // The culture's currency text stands at the start or the end of the trimmed text (looked at
  // only without percent).
  bool HasCurrency = false;
  // An "e" or "E" that is not the first character (only the first "e" counts).
  bool HasExp = false;

  // cleaned gets the text without its percent sign, or the text unchanged when it has none.
  static TNumberFormat Create(std::u16string_view text, const TTabulonFormatSettings& settings,
                              std::u16string* cleaned = nullptr);
  static bool CheckPercent(std::u16string_view text, std::u16string& cleaned);
  static bool CheckCurrency(std::u16string_view text, std::u16string_view currency);
};

}  // namespace tabulon
