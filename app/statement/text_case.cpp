/*
 * Compares, searches and replaces text without regard to case, using a fixed upper-case mapping
 * that does not depend on the locale. UpperChar maps one UTF-16 unit to exactly one, so lengths
 * and positions stay the same, and the other functions rely on that. The replace functions share
 * one loop and differ in the search passed to it. A strict integer parser with a fallback value
 * completes the set.
 */
#include "app/statement/text_case.h"

#include <climits>

namespace stmt {

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower; the runs 0x139-0x148 and 0x179-0x17E are shifted by one.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    // These have no upper-case partner next to them, so they are left alone instead of being
    // changed into an unrelated letter.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Outside the shifted runs the upper-case letter is the even one: 0x101 becomes 0x100.
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Final sigma, 0x3C2, is left unchanged because nothing is assigned 32 places below it, so it
  // does not match the capital sigma.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

std::u16string UpperCaseText(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = UpperChar(c);
  return r;
}

bool SameTextUnicode(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::size_t FindText(std::u16string_view s, std::u16string_view sub, std::size_t from) {
  // An empty sub counts as not found, which also ends the loop in ReplaceWith.
  if (sub.empty() || sub.size() > s.size()) return std::u16string_view::npos;
  for (std::size_t i = from; i + sub.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < sub.size() && UpperChar(s[i + k]) == UpperChar(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return std::u16string_view::npos;
}

namespace {
template <typename FindFn>
std::u16string ReplaceWith(std::u16string_view s, std::u16string_view from, std::u16string_view to, bool all,
                           FindFn find) {
  std::u16string r;
  std::size_t start = 0;
  while (true) {
    std::size_t p = find(s, from, start);
    if (p == std::u16string_view::npos) break;
    r.append(s.substr(start, p - start));
    r.append(to);
    // The search goes on behind the match, so inserted text is not searched again and matches do
    // not overlap: replacing "aa" by "b" in "aaa" gives "ba".
    start = p + from.size();
    if (!all) break;
  }
  r.append(s.substr(start));
  return r;
}

std::size_t FindExact(std::u16string_view s, std::u16string_view sub, std::size_t from) {
  // The standard find reports an empty text at every position, which would keep ReplaceWith from
  // ending.
  if (sub.empty()) return std::u16string_view::npos;
  return s.find(sub, from);
}
}  // namespace

std::u16string ReplaceText(std::u16string_view s, std::u16string_view from, std::u16string_view to,
                           bool all) {
  return ReplaceWith(s, from, to, all, FindText);
}

std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from, std::u16string_view to) {
  return ReplaceWith(s, from, to, true, FindExact);
}

std::u16string ReplaceFirst(std::u16string_view s, std::u16string_view from, std::u16string_view to) {
  return ReplaceWith(s, from, to, false, FindExact);
}

// Accepts leading spaces, one sign and then digits to the end. Anything else gives def, including
// an empty text, a lone sign or a trailing space.
int IntDef(std::u16string_view x, int def) {
  std::size_t i = 0;
  while (i < x.size() && x[i] == u' ') ++i;
  bool neg = false;
  if (i < x.size() && (x[i] == u'+' || x[i] == u'-')) {
    neg = x[i] == u'-';
    ++i;
  }
  if (i >= x.size()) return def;
  long long v = 0;
  for (; i < x.size(); ++i) {
    char16_t c = x[i];
    if (c < u'0' || c > u'9') return def;
    v = v * 10 + (c - u'0');
    // Stops long inputs before v can overflow. One more than INT_MAX is let through because
    // "-2147483648" is valid; without the minus sign the check after the loop rejects it.
    if (v > static_cast<long long>(INT_MAX) + 1) return def;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return def;
  return static_cast<int>(v);
}

}  // namespace stmt
