/*
 * Classifies how a numeric text is written, without parsing the number. Create looks for an
 * exponent letter in the raw text, then strips one percent sign, and tests for the currency symbol
 * only when no percent sign was found. Both symbol tests work on a trimmed view of the text.
 */
#include "engine/format/text_to_number.h"

#include "engine/core/tabulon_format_settings.h"

namespace tabulon {

namespace {

// Spaces and control characters off both ends.
std::u16string_view TrimNumberText(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

bool TNumberFormat::CheckPercent(std::u16string_view text, std::u16string& cleaned) {
  const std::u16string_view t = TrimNumberText(text);
  if (t.starts_with(u'%')) {
    cleaned = t.substr(1);
    return true;
  }
  if (t.ends_with(u'%')) {
    // Blanks before the sign stay: " 5 % " gives "5 ".
    cleaned = t.substr(0, t.size() - 1);
    return true;
  }
  cleaned = text;
  return false;
}

bool TNumberFormat::CheckCurrency(std::u16string_view text, std::u16string_view currency) {
  // An empty symbol would be found at position 0 of every text and so count as present.
  if (currency.empty()) return false;
  const std::u16string_view t = TrimNumberText(text);
  const std::size_t i = t.find(currency);
  if (i == std::u16string_view::npos) return false;
  const auto onlyOf = [](std::u16string_view part, char16_t a, char16_t b) {
    for (char16_t c : part)
      if (c != a && c != b) return false;
    return true;
  };
  // In "-$5" the symbol is found at 1 after a sign; in "5 EUR" it is found at 2, but the "5" fails
  // here and the trailing form is tried.
  if (i < 3 && onlyOf(t.substr(0, i), u'-', u'(')) return true;  // -$5, ($5), $5
  const std::u16string_view after = t.substr(i + currency.size());
  return after.size() <= 2 && onlyOf(after, u'-', u')');  // 5 EUR, 5EUR-, (5EUR)
}

TNumberFormat TNumberFormat::Create(std::u16string_view text, const TTabulonFormatSettings& settings,
                                    std::u16string* cleaned) {
  TNumberFormat f;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'e' || text[i] == u'E') {
      f.HasExp = i > 0;
      break;
    }
  std::u16string rest;
  f.HasPercent = CheckPercent(text, rest);
  if (!f.HasPercent) f.HasCurrency = CheckCurrency(rest, settings.Settings().CurrencyString);
  if (cleaned != nullptr) *cleaned = std::move(rest);
  return f;
}

}  // namespace tabulon
