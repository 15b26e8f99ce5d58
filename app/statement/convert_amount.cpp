#include "app/statement/convert_amount.h"

#include <algorithm>
#include <exception>

#include "app/statement/text_case.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace {

// The replacements below leave most texts as they are; those copy nothing.
void ReplaceAllIn(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  if (s.find(from) != std::u16string::npos) s = stmt::ReplaceAll(s, from, to);
}
void ReplaceFirstIn(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  if (s.find(from) != std::u16string::npos) s = stmt::ReplaceFirst(s, from, to);
}

bool EndsWith(const std::u16string& s, std::u16string_view tail) {
  return s.size() >= tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

bool Contains(const std::u16string& s, char16_t c) { return s.find(c) != std::u16string::npos; }

// 1-based position of c in s, 0 when absent (the rules below count like that).
std::size_t Pos1(const std::u16string& s, char16_t c) {
  const std::size_t p = s.find(c);
  return p == std::u16string::npos ? 0 : p + 1;
}

// Character at 1-based position p, or 0 outside the text.
char16_t At1(const std::u16string& s, std::ptrdiff_t p) {
  return (p >= 1 && static_cast<std::size_t>(p) <= s.size()) ? s[static_cast<std::size_t>(p - 1)] : 0;
}

bool IsLeadKeep(char16_t c) {
  return c == u'+' || c == u',' || c == u'-' || c == u'.' || rtl::IsAsciiDigit(c);
}

bool TryConvert(std::u16string_view input, double& Value, bool Strict) {
  if (input.size() > 120) return false;
  std::u16string s = rtl::UpperCase(rtl::Trim(input));
  const bool parenthesised = Contains(s, u'(') && Contains(s, u')');

  // An en dash read through the wrong code page.
  std::replace(s.begin(), s.end(), u'\u0096', u'-');

  static constexpr std::u16string_view kRemoved[] = {
      u"--", u"+",      u"(",      u")",      u"US$",    u"USD",    u"GBP",    u"EUR", u"\u00E2\u201A\u00AC",
      u"$",  u"\u20AC", u"\u00A3", u"\u00A5", u"\u00C2", u"\u00A8", u"\u00A4", u"POS"};
  for (auto r : kRemoved) ReplaceAllIn(s, r, u"");

  // Debit and credit marks.
  if (EndsWith(s, u" DR")) ReplaceAllIn(s, u" DR", u"-");
  if (EndsWith(s, u"OD")) ReplaceAllIn(s, u"OD", u"-");
  if (EndsWith(s, u" D")) ReplaceAllIn(s, u" D", u"-");
  if (EndsWith(s, u"D")) {
    s.pop_back();
    s.insert(s.begin(), u'-');
  }
  if (EndsWith(s, u"C")) s.pop_back();
  ReplaceFirstIn(s, u" CR", u"-");
  ReplaceFirstIn(s, u"CR ", u"-");
  if (EndsWith(s, u"CR")) ReplaceFirstIn(s, u"CR", u"-");
  if (EndsWith(s, u"DB")) ReplaceFirstIn(s, u"DB", u"-");

  ReplaceAllIn(s, u"R", u"");
  ReplaceAllIn(s, u"KT", u"");
  ReplaceAllIn(s, u"\u00A0", u"");
  ReplaceAllIn(s, u"'", u"");

  // A comma in the third-last place is the decimal comma.
  if (At1(s, static_cast<std::ptrdiff_t>(s.size()) - 2) == u',') {
    ReplaceAllIn(s, u".", u"");
    // With points among the last two characters (",.5") the text can get too short to hold a
    // third-last character; such a text is no amount.
    if (s.size() < 3) return false;
    s[s.size() - 3] = u'.';
  }
  // Two points with the last one in decimal place: 1.234.56 is no amount.
  {
    const std::ptrdiff_t l2 = static_cast<std::ptrdiff_t>(s.size()) - 2;
    if (At1(s, l2) == u'.' && Pos1(s, u'.') < static_cast<std::size_t>(l2) &&
        static_cast<std::ptrdiff_t>(Pos1(s, u',')) < l2)
      return false;
  }
  if (!s.empty() && s.size() < 120 && s.back() == u'-') {
    s.pop_back();
    s.insert(s.begin(), u'-');
  }

  if (!Strict) {
    std::size_t i = 0;
    while (i < s.size() && !IsLeadKeep(s[i])) ++i;
    s.erase(0, i);
  }
  s = rtl::Trim(s);

  const std::size_t dot = Pos1(s, u'.'), comma = Pos1(s, u','), blank = Pos1(s, u' ');
  if (dot && comma && comma < dot) {
    ReplaceAllIn(s, u",", u"");
  } else if (dot && comma && dot < comma) {
    s = stmt::ReplaceAll(stmt::ReplaceAll(s, u".", u""), u",", u".");
  } else if (blank && comma && blank < comma) {
    s = stmt::ReplaceAll(stmt::ReplaceAll(s, u" ", u""), u",", u".");
  } else if (comma && !dot) {
    const std::size_t after = s.size() - comma;
    if (after == 1 || after == 2 || after == 4) ReplaceAllIn(s, u",", u".");
  }

  const char16_t D = rtl::FormatSettings().DecimalSeparator;
  if (D != u' ') ReplaceAllIn(s, u" ", u"");
  if (D != u',') ReplaceAllIn(s, u",", u"");
  if (D != u'.') {
    const std::size_t p = s.find(u'.');
    if (p != std::u16string::npos) s[p] = D;
  }

  if (!Strict) {
    while (!s.empty()) {
      const char16_t c = s.back();
      if (c == u'-' || rtl::IsAsciiDigit(c) || c == u'E' || c == u'e' || c == D) break;
      s.pop_back();
    }
  }

  if (s.empty() || (s.size() == 1 && s[0] == D) || Contains(s, u'E')) return false;
  // Only ASCII digits count: the float parser must not see other digit characters.
  for (char16_t c : s)
    if (!(rtl::IsAsciiDigit(c) || c == D || c == u'-' || c == u'+' || c == u'e' || c == u' ')) return false;
  double v = 0;
  if (!rtl::TryStrToFloat(s, v)) return false;
  if (v > 999999999999.99) return false;
  if (parenthesised && v > 0) v = -v;
  Value = v;
  return true;
}

}  // namespace

bool TryConvertAmount(std::u16string_view s, double& Value, bool Strict) {
  Value = 0;
  try {
    if (TryConvert(s, Value, Strict)) return true;
  } catch (const std::exception&) {
  }
  Value = 0;
  return false;
}

double ConvertAmount(std::u16string_view s) {
  double v = 0;
  TryConvertAmount(s, v, false);
  return v;
}

std::u16string PrepareAmountFormat(std::uint8_t Decimals) {
  const std::u16string half = u"0." + std::u16string(std::min<std::uint8_t>(Decimals, 13), u'0');
  return half + u";-" + half;
}
