/*
 * Converts between UTF-8 and UTF-16 and searches, compares, trims, splits and parses UTF-16 text
 * one code unit at a time. Searching rests on Find and EqualAt, and number parsing on
 * ParseInteger. Ignoring case means folding ASCII letters only, so results do not depend on the
 * locale. Copy and Pos count characters from 1, with 0 for not found, while the internal helpers
 * count from 0 and use npos. No state is kept between calls.
 */
#include "platform/rtl/ustring.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace rtl {

// Does not fail on malformed input: a byte that starts no valid sequence becomes U+FFFD and
// decoding resumes at the next byte. The reservation is enough, since a sequence never gives more
// UTF-16 units than it has bytes.
UString Utf8ToUtf16(std::string_view s) {
  UString out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    std::uint32_t cp;
    int extra;
    // The smallest code point that needs this many bytes. Anything below it is an overlong form,
    // such as C0 80 for zero, and is refused.
    std::uint32_t min;
    if (c < 0x80) {
      out.push_back(char16_t(c));
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // Stops at the end of the text or at a byte that is no continuation byte.
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so a good character after a broken sequence survives: E2 41
      // gives U+FFFD and "A".
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair. U+1F600 leaves F600, whose upper ten bits
      // give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // A high surrogate counts only with a low one right after it. One standing alone is written as
    // U+FFFD, so such text does not come back unchanged from a round trip.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

// Letters outside a to z are left as they are, and the length never changes.
char16_t UpChar(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t LowChar(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// False when sub would run past the end of s. Characters after the match are not looked at.
bool EqualAt(std::u16string_view s, std::size_t at, std::u16string_view sub, bool ignoreCase) {
  if (at + sub.size() > s.size()) return false;
  for (std::size_t k = 0; k < sub.size(); ++k) {
    char16_t a = s[at + k], b = sub[k];
    if (ignoreCase ? UpChar(a) != UpChar(b) : a != b) return false;
  }
  return true;
}

std::size_t Find(std::u16string_view s, std::u16string_view sub, std::size_t from, bool ignoreCase) {
  // An empty sub counts as not found, so Pos gives 0 for it.
  if (sub.empty() || sub.size() > s.size()) return std::u16string_view::npos;
  for (std::size_t i = from; i + sub.size() <= s.size(); ++i)
    if (EqualAt(s, i, sub, ignoreCase)) return i;
  return std::u16string_view::npos;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Integer text as the run-time library's Val reads it: leading spaces, a sign, "$"/"x"/"0x" for
// hexadecimal (which may fill all bits and so read as negative), digits, nothing after them.
// bits is 32 or 64.
bool ParseInteger(std::u16string_view s, int bits, std::int64_t& out) {
  // out is written only on success. Spaces are skipped before the sign but not after it.
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Blank text, a lone sign or a bare prefix such as "$" is no number.
  if (i >= s.size()) return false;
  const std::uint64_t unsignedMax = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFull;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (hex) {
      int d = HexValue(s[i]);
      if (d < 0) return false;
      // Another digit would push set bits out at the top. With 32 bits, 0FFFFFFF may still take
      // one and 10000000 may not; leading zeros do no harm.
      if (v > (unsignedMax >> 4)) return false;
      v = (v << 4) | std::uint64_t(d);
    } else {
      if (!IsAsciiDigit(s[i])) return false;
      std::uint64_t d = s[i] - u'0';
      // Tested before multiplying, so v * 10 + d cannot pass the limit. With 32 bits, 429496729
      // may take a 5 but not a 6. The signed range is checked after the loop.
      if (v > (unsignedMax - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  if (hex) {
    // All bits may be set: $FFFFFFFF is -1 for a 32-bit integer.
    if (negative) v = 0 - v;
    // Going through the 32-bit signed type extends the sign: $80000000 reads as -2147483648.
    out =
        bits == 64 ? static_cast<std::int64_t>(v) : std::int64_t(static_cast<std::int32_t>(std::uint32_t(v)));
    return true;
  }
  const std::uint64_t posMax = bits == 64 ? std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                          : std::uint64_t(std::numeric_limits<std::int32_t>::max());
  if (negative) {
    // The negative side reaches one further than the positive: -2147483648 fits 32 bits,
    // 2147483648 does not. The lowest value is named outright because its magnitude has no
    // positive signed counterpart to negate.
    if (v > posMax + 1) return false;
    out = v == posMax + 1 ? (bits == 64 ? std::numeric_limits<std::int64_t>::min()
                                        : std::int64_t(std::numeric_limits<std::int32_t>::min()))
                          : -std::int64_t(v);
  } else {
    if (v > posMax) return false;
    out = std::int64_t(v);
  }
  return true;
}

}  // namespace

// An index below 1 is taken as 1 without shortening count: Copy of "abc" from -1 for 2 gives "ab".
UString Copy(std::u16string_view s, std::int64_t index, std::int64_t count) {
  const auto len = static_cast<std::int64_t>(s.size());
  std::int64_t start = index < 1 ? 0 : index - 1;
  if (start >= len || count <= 0) return UString();
  // Compared by subtraction, since start + count would overflow for the huge count that the
  // overload without a count passes.
  if (count > len - start) count = len - start;
  return UString(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

UString Copy(std::u16string_view s, std::int64_t index) {
  return Copy(s, index, std::numeric_limits<std::int64_t>::max());
}

// offset says where to begin looking, but the result still counts from the start of s: "b" in
// "abcb" from 3 is found at 4.
int Pos(std::u16string_view sub, std::u16string_view s, int offset) {
  if (offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  std::size_t p = Find(s, sub, static_cast<std::size_t>(offset - 1), false);
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p + 1);
}

// The string from TrimLeft lives until the whole expression ends, long enough for TrimRight to
// copy from it.
UString Trim(std::u16string_view s) { return TrimRight(TrimLeft(s)); }

UString TrimLeft(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return UString(s.substr(i));
}

UString TrimRight(std::u16string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return UString(s.substr(0, n));
}

UString UpperCase(std::u16string_view s) {
  UString r(s);
  for (auto& c : r) c = UpChar(c);
  return r;
}

UString LowerCase(std::u16string_view s) {
  UString r(s);
  for (auto& c : r) c = LowChar(c);
  return r;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  // The lengths must be compared here, because EqualAt would accept b as a mere beginning of a.
  return a.size() == b.size() && EqualAt(a, 0, b, true);
}

// The sign gives the order; the amount is only a difference of codes or lengths. Folding to
// capitals puts "_" after the letters, and a text sorts before a longer one that it begins.
int CompareText(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = int(UpChar(a[i])) - int(UpChar(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool StartsText(std::u16string_view prefix, std::u16string_view s) {
  return prefix.size() <= s.size() && EqualAt(s, 0, prefix, true);
}

bool EndsText(std::u16string_view suffix, std::u16string_view s) {
  // The length test comes first because the unsigned subtraction would wrap for a suffix longer
  // than s.
  return suffix.size() <= s.size() && EqualAt(s, s.size() - suffix.size(), suffix, true);
}

UString StringReplace(std::u16string_view s, std::u16string_view from, std::u16string_view to, bool all,
                      bool ignoreCase) {
  if (from.empty()) return UString(s);
  UString out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t p = Find(s, from, i, ignoreCase);
    if (p == std::u16string_view::npos) break;
    out.append(s.substr(i, p - i));
    out.append(to);
    // The search resumes after the match in s, so inserted text is not searched: replacing "a"
    // with "aa" ends. Matches do not overlap: "aa" to "b" turns "aaa" into "ba".
    i = p + from.size();
    if (!all) break;
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

// Gives at least one part and keeps empty ones: "a,,b" gives three, and "a," gives "a" and an
// empty part.
std::vector<UString> SplitString(std::u16string_view s, std::u16string_view sep) {
  std::vector<UString> parts;
  if (sep.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  std::size_t i = 0;
  for (;;) {
    std::size_t p = Find(s, sep, i, false);
    if (p == std::u16string_view::npos) break;
    parts.emplace_back(s.substr(i, p - i));
    i = p + sep.size();
  }
  parts.emplace_back(s.substr(i));
  return parts;
}

UString IntToStr(std::int64_t v) {
  char16_t buf[24];
  int n = 0;
  // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart. The
  // digits come out last first and are then turned round.
  std::uint64_t u = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
  do {
    buf[n++] = char16_t(u'0' + u % 10);
    u /= 10;
  } while (u != 0);
  UString r;
  if (v < 0) r.push_back(u'-');
  while (n > 0) r.push_back(buf[--n]);
  return r;
}

// digits is a minimum width, not a limit: 255 with 4 gives "00FF", while a longer number is not
// cut.
UString IntToHex(std::uint64_t v, int digits) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  UString r;
  do {
    r.insert(r.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (static_cast<int>(r.size()) < digits) r.insert(0, static_cast<std::size_t>(digits) - r.size(), u'0');
  return r;
}

bool TryStrToInt(std::u16string_view s, int& out) {
  std::int64_t v;
  // The 32-bit limit makes the narrowing below lossless.
  if (!ParseInteger(s, 32, v)) return false;
  out = static_cast<int>(v);
  return true;
}

bool TryStrToInt64(std::u16string_view s, std::int64_t& out) { return ParseInteger(s, 64, out); }

int StrToInt(std::u16string_view s) {
  int v;
  if (!TryStrToInt(s, v)) throw EConvertError(u"'" + UString(s) + u"' is not a valid integer value");
  return v;
}

// def stands in for a number out of range as well as for malformed text: "2147483648" gives def.
int StrToIntDef(std::u16string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

}  // namespace rtl
