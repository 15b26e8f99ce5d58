/*
 * Supplies the text, number and byte helpers of the engine, with 0-based positions. Comparisons
 * take an integer kind: 1, 3 and 5 ignore case, and in String_Equals and String_Compare 2 and 3
 * follow the current culture's locale, while searches and prefix tests compare unit by unit
 * whatever the kind. Culture-dependent functions read the current settings at each call, so their
 * results follow a change of culture. Number conversions choose between current and invariant
 * settings through one shared selector, and byte conversions use little-endian order.
 */
#include "engine/core/tbn_strings.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/core/hash_comparers.h"
#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

[[noreturn]] void RaiseOutOfRange() {
  throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange);
}

// Only the 26 ASCII letters change, so comparisons built on this never depend on culture or case
// tables; "é" and "É" stay different.
char16_t UpAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
char16_t LowAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IgnoresCase(std::int32_t kind) { return kind == 1 || kind == 3 || kind == 5; }

// Case mapping here is one unit to one unit, so texts of different length can never match and the
// size test can come first.
bool SameUnits(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  if (!ignoreCase) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpAscii(a[i]) != UpAscii(b[i])) return false;
  return true;
}

int Sign(std::int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Letters are compared in upper case when case is ignored, which places "_" (0x5F) after every
// letter. When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
int OrdinalCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = ignoreCase ? UpAscii(a[i]) : a[i];
    char16_t y = ignoreCase ? UpAscii(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  // The sizes are made signed first, since an unsigned difference would wrap to a large positive
  // number.
  return Sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

// Builds the value by shifting, so the result does not depend on the machine's byte order: bytes
// 34 12 read as 0x1234. T must be 2, 4 or 8 bytes wide.
template <typename T>
T ReadLE(BitConverter::Bytes b, std::int32_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(T) > b.size()) RaiseOutOfRange();
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(b[offset + i]) << (8 * i);
  T out;
  // The bits go through an unsigned integer of exactly T's size and are then copied, so float and
  // double receive their bit pattern and not a numeric conversion.
  if constexpr (sizeof(T) == 2) {
    std::uint16_t u = static_cast<std::uint16_t>(v);
    std::memcpy(&out, &u, 2);
  } else if constexpr (sizeof(T) == 4) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    std::memcpy(&out, &u, 4);
  } else {
    std::memcpy(&out, &v, 8);
  }
  return out;
}

template <typename T>
std::vector<std::uint8_t> WriteLE(T value) {
  std::uint64_t v = 0;
  // The copy fills the low-order bytes of v on a little-endian machine, which the shifts below
  // rely on. The int16 value -2 gives FE FF.
  std::memcpy(&v, &value, sizeof(T));
  std::vector<std::uint8_t> out(sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

// Only 1 selects the current culture; every other value means invariant.
const rtl::TFormatSettings& CultureSettings(std::int32_t current) {
  return current == 1 ? TTabulonFormatSettings::Current().Settings()
                      : TTabulonFormatSettings::Invariant().Settings();
}

// General number text with the given significant digits, without trailing zeros.
std::u16string GeneralText(double value, int digits, const rtl::TFormatSettings& fs) {
  char buf[64];
  // to_chars ignores the C locale and writes ".", which the loop below swaps for the settings'
  // separator. Callers pass only values inside InGeneralRange, with 15 or 17 digits, so the
  // general format never switches to an exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  std::u16string out;
  for (char* p = buf; p != res.ptr; ++p) out += *p == '.' ? fs.DecimalSeparator : static_cast<char16_t>(*p);
  return out;
}

struct TCodePageName {
  std::int32_t codePage;
  std::u16string_view name;
};

// Must stay sorted by ascending code page, because WebName finds entries by binary search; one
// added out of order could hide others.
constexpr TCodePageName kWebNames[] = {{37, u"IBM037"},
                                       {437, u"IBM437"},
                                       {500, u"IBM500"},
                                       {708, u"ASMO-708"},
                                       {720, u"DOS-720"},
                                       {737, u"ibm737"},
                                       {775, u"ibm775"},
                                       {850, u"ibm850"},
                                       {852, u"ibm852"},
                                       {855, u"IBM855"},
                                       {857, u"ibm857"},
                                       {858, u"IBM00858"},
                                       {860, u"IBM860"},
                                       {861, u"ibm861"},
                                       {862, u"DOS-862"},
                                       {863, u"IBM863"},
                                       {864, u"IBM864"},
                                       {865, u"IBM865"},
                                       {866, u"cp866"},
                                       {869, u"ibm869"},
                                       {870, u"IBM870"},
                                       {874, u"windows-874"},
                                       {875, u"cp875"},
                                       {932, u"shift_jis"},
                                       {936, u"gb2312"},
                                       {949, u"ks_c_5601-1987"},
                                       {950, u"big5"},
                                       {1026, u"IBM1026"},
                                       {1047, u"IBM01047"},
                                       {1140, u"IBM01140"},
                                       {1141, u"IBM01141"},
                                       {1142, u"IBM01142"},
                                       {1143, u"IBM01143"},
                                       {1144, u"IBM01144"},
                                       {1145, u"IBM01145"},
                                       {1146, u"IBM01146"},
                                       {1147, u"IBM01147"},
                                       {1148, u"IBM01148"},
                                       {1149, u"IBM01149"},
                                       {1200, u"utf-16"},
                                       {1201, u"utf-16BE"},
                                       {1250, u"windows-1250"},
                                       {1251, u"windows-1251"},
                                       {1252, u"Windows-1252"},
                                       {1253, u"windows-1253"},
                                       {1254, u"windows-1254"},
                                       {1255, u"windows-1255"},
                                       {1256, u"windows-1256"},
                                       {1257, u"windows-1257"},
                                       {1258, u"windows-1258"},
                                       {1361, u"Johab"},
                                       {10000, u"macintosh"},
                                       {10001, u"x-mac-japanese"},
                                       {10002, u"x-mac-chinesetrad"},
                                       {10003, u"x-mac-korean"},
                                       {10004, u"x-mac-arabic"},
                                       {10005, u"x-mac-hebrew"},
                                       {10006, u"x-mac-greek"},
                                       {10007, u"x-mac-cyrillic"},
                                       {10008, u"x-mac-chinesesimp"},
                                       {10010, u"x-mac-romanian"},
                                       {10017, u"x-mac-ukrainian"},
                                       {10021, u"x-mac-thai"},
                                       {10029, u"x-mac-ce"},
                                       {10079, u"x-mac-icelandic"},
                                       {10081, u"x-mac-turkish"},
                                       {10082, u"x-mac-croatian"},
                                       {12000, u"utf-32"},
                                       {12001, u"utf-32BE"},
                                       {20000, u"x-Chinese-CNS"},
                                       {20001, u"x-cp20001"},
                                       {20002, u"x-Chinese-Eten"},
                                       {20003, u"x-cp20003"},
                                       {20004, u"x-cp20004"},
                                       {20005, u"x-cp20005"},
                                       {20105, u"x-IA5"},
                                       {20106, u"x-IA5-German"},
                                       {20107, u"x-IA5-Swedish"},
                                       {20108, u"x-IA5-Norwegian"},
                                       {20127, u"us-ascii"},
                                       {20261, u"x-cp20261"},
                                       {20269, u"x-cp20269"},
                                       {20273, u"IBM273"},
                                       {20277, u"IBM277"},
                                       {20278, u"IBM278"},
                                       {20280, u"IBM280"},
                                       {20284, u"IBM284"},
                                       {20285, u"IBM285"},
                                       {20290, u"IBM290"},
                                       {20297, u"IBM297"},
                                       {20420, u"IBM420"},
                                       {20423, u"IBM423"},
                                       {20424, u"IBM424"},
                                       {20833, u"x-EBCDIC-KoreanExtended"},
                                       {20838, u"IBM-Thai"},
                                       {20866, u"koi8-r"},
                                       {20871, u"IBM871"},
                                       {20880, u"IBM880"},
                                       {20905, u"IBM905"},
                                       {20924, u"IBM00924"},
                                       {20932, u"EUC-JP"},
                                       {20936, u"x-cp20936"},
                                       {20949, u"x-cp20949"},
                                       {21025, u"cp1025"},
                                       {21866, u"koi8-u"},
                                       {28591, u"iso-8859-1"},
                                       {28592, u"iso-8859-2"},
                                       {28593, u"iso-8859-3"},
                                       {28594, u"iso-8859-4"},
                                       {28595, u"iso-8859-5"},
                                       {28596, u"iso-8859-6"},
                                       {28597, u"iso-8859-7"},
                                       {28598, u"iso-8859-8"},
                                       {28599, u"iso-8859-9"},
                                       {28603, u"iso-8859-13"},
                                       {28605, u"iso-8859-15"},
                                       {29001, u"x-Europa"},
                                       {38598, u"iso-8859-8-i"},
                                       {50220, u"iso-2022-jp"},
                                       {50221, u"csISO2022JP"},
                                       {50222, u"iso-2022-jp"},
                                       {50225, u"iso-2022-kr"},
                                       {50227, u"x-cp50227"},
                                       {51932, u"euc-jp"},
                                       {51936, u"EUC-CN"},
                                       {51949, u"euc-kr"},
                                       {52936, u"hz-gb-2312"},
                                       {54936, u"GB18030"},
                                       {57002, u"x-iscii-de"},
                                       {57003, u"x-iscii-be"},
                                       {57004, u"x-iscii-ta"},
                                       {57005, u"x-iscii-te"},
                                       {57006, u"x-iscii-as"},
                                       {57007, u"x-iscii-or"},
                                       {57008, u"x-iscii-ka"},
                                       {57009, u"x-iscii-ma"},
                                       {57010, u"x-iscii-gu"},
                                       {57011, u"x-iscii-pa"},
                                       {65000, u"utf-7"},
                                       {65001, u"utf-8"}};

}  // namespace

// ---- Characters

bool Char_IsLetterOrDigit(char16_t c) { return u_isalnum(c); }
// Accepts decimal digits of every script, such as U+0663, not only 0 to 9, so a true result does
// not mean that c - '0' is a digit's value.
bool Char_IsDigit(char16_t c) { return u_isdigit(c); }
// Judges a single unit; half of a surrogate pair is not a letter, even when the whole character is
// one.
bool Char_IsLetter(char16_t c) { return u_isalpha(c); }
// Follows the Unicode White_Space property, which includes the no-break space U+00A0.
bool Char_IsWhitespace(char16_t c) { return u_isUWhiteSpace(c); }

// An index outside the text, or on its last unit, gives false instead of raising, so callers may
// ask without a bounds test.
bool Char_IsSurrogatePair0(std::u16string_view s, std::int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) + 1 >= s.size()) return false;
  return U16_IS_LEAD(s[i]) && U16_IS_TRAIL(s[i + 1]);
}

// Combines a pair into one code point: D83D DE00 gives 0x1F600. A surrogate without its partner,
// or the trailing half of a pair, comes back as its own unit value, and only a bad index raises.
std::int32_t Char_ConvertToUtf32(std::u16string_view s, std::int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= s.size()) RaiseOutOfRange();
  if (Char_IsSurrogatePair0(s, i)) return U16_GET_SUPPLEMENTARY(s[i], s[i + 1]);
  return s[i];
}

std::u16string Char_ConvertFromUtf32(std::int32_t cp) {
  // Surrogate values are not characters, so they are refused even though Char_ConvertToUtf32 can
  // return them.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) RaiseOutOfRange();
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  return {static_cast<char16_t>(U16_LEAD(cp)), static_cast<char16_t>(U16_TRAIL(cp))};
}

// One unit to one unit, so positions stay valid: the current culture's mapping where it gives a
// single unit (Turkish "I" to the dotless "\u0131"), else the simple mapping; units whose mapping
// lies outside the basic plane stay as they are.
namespace {
char16_t SimpleCase(char16_t c, bool upper) {
  const UChar32 m = upper ? u_toupper(c) : u_tolower(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}
char16_t CultureCase(char16_t c, bool upper) {
  const std::u16string m = CaseMapFull(std::u16string_view(&c, 1), CurrentCaseLocale(), upper);
  // A mapping that grows to several units cannot be stored in one, so the simple mapping takes
  // over.
  return m.size() == 1 ? m[0] : SimpleCase(c, upper);
}
std::u16string CultureCase(std::u16string_view s, bool upper) {
  std::u16string r = CaseMapFull(s, CurrentCaseLocale(), upper);
  // Mapping the whole text lets rules that look at neighbouring letters apply. If the length
  // changes, the result is dropped and each unit is mapped alone: "Straße" would grow to
  // "STRASSE", so it becomes "STRAßE" instead.
  if (r.size() == s.size()) return r;
  r.assign(s);
  for (char16_t& c : r) c = CultureCase(c, upper);
  return r;
}
}  // namespace

char16_t Char_ToLower(char16_t c) { return CultureCase(c, false); }
char16_t Char_ToUpper(char16_t c) { return CultureCase(c, true); }
// Uses Unicode's simple mapping without culture, so unlike the invariant string functions below it
// also changes letters outside ASCII.
char16_t Char_ToLowerInvariant(char16_t c) { return SimpleCase(c, false); }
char16_t Char_ToUpperInvariant(char16_t c) { return SimpleCase(c, true); }

// ---- Case of strings

std::u16string String_ToLower(std::u16string_view s, bool localeAware) {
  // Without localeAware only ASCII letters change, in step with the case-insensitive ordinal
  // comparisons above.
  if (localeAware) return CultureCase(s, false);
  std::u16string r(s);
  for (char16_t& c : r) c = LowAscii(c);
  return r;
}
std::u16string String_ToUpper(std::u16string_view s, bool localeAware) {
  if (localeAware) return CultureCase(s, true);
  std::u16string r(s);
  for (char16_t& c : r) c = UpAscii(c);
  return r;
}
std::u16string String_ToLowerInvariant(std::u16string_view s) { return String_ToLower(s, false); }
std::u16string String_ToUpperInvariant(std::u16string_view s) { return String_ToUpper(s, false); }
// Here kind 1 asks for the culture's mapping and every other value for ASCII only, unlike the
// comparison functions, where 1 means ordinal without case.
std::u16string ToUpper(std::u16string_view s, std::int32_t kind) { return String_ToUpper(s, kind == 1); }

namespace {

// The folded code point c (String_FoldCase) when it keeps its length, else c.
UChar32 FoldedCase(UChar32 c) {
  // Most names are ASCII: they take no trip to the case tables.
  if (c < 0x80) return c >= u'a' && c <= u'z' ? c - 32 : c;
  // Folding before the upper-casing brings variants of a letter together: final sigma "ς" folds to
  // "σ" and then becomes "Σ", as does a plain "σ". The result is upper case, matching the ASCII
  // shortcut.
  const UChar32 f = u_toupper(u_foldCase(c, U_FOLD_CASE_DEFAULT));
  // Both mappings keep a code point in its plane; a lone surrogate stays as it is.
  return U16_LENGTH(f) == U16_LENGTH(c) ? f : c;
}

}  // namespace

// Makes a key for case-insensitive lookup. Every folded code point keeps its length, so the copy
// is changed in place and positions in the key match those in the source.
std::u16string String_FoldCase(std::u16string_view s) {
  std::u16string r(s);
  for (std::size_t i = 0; i < r.size();) {
    const std::size_t at = i;
    UChar32 c = 0;
    // Moves i past one or two units, which is why the start was saved in at. A lone surrogate is
    // delivered as its own value.
    U16_NEXT(r.data(), i, r.size(), c);
    const UChar32 f = FoldedCase(c);
    if (f == c) continue;
    if (U16_LENGTH(f) == 1) {
      r[at] = static_cast<char16_t>(f);
    } else {
      r[at] = static_cast<char16_t>(U16_LEAD(f));
      r[at + 1] = static_cast<char16_t>(U16_TRAIL(f));
    }
  }
  return r;
}

// Tests whether folding s would give key, without building the folded string. The key must already
// be folded: "Abc" matches "ABC" but not "Abc".
bool String_FoldsTo(std::u16string_view s, std::u16string_view key) {
  if (s.size() != key.size()) return false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    UChar32 c = 0;
    U16_NEXT(s.data(), i, s.size(), c);
    const UChar32 f = FoldedCase(c);
    // Reading key[at + 1] stays in range, because f has two units only when c had two in s, and
    // both texts are equally long.
    if (U16_LENGTH(f) == 1 ? key[at] != f : key[at] != U16_LEAD(f) || key[at + 1] != U16_TRAIL(f))
      return false;
  }
  return true;
}

// ---- Strings

std::u16string IntToString(std::int64_t n) { return rtl::IntToStr(n); }

std::u16string PadLeft(std::u16string_view s, std::int32_t width, char16_t c) {
  std::u16string r;
  // The comparison is signed, so a negative width adds nothing. The width is a minimum: "7" padded
  // with "0" to 3 gives "007", and longer text is never cut.
  if (width > static_cast<std::int64_t>(s.size())) r.assign(width - s.size(), c);
  r += s;
  return r;
}

std::u16string String_Replace(std::u16string_view s, std::u16string_view oldText,
                              std::u16string_view newText) {
  // An empty pattern would match at every position without moving from forward, and the loop would
  // not end.
  if (oldText.empty()) return std::u16string(s);
  std::u16string r;
  std::size_t from = 0;
  // The search resumes behind the match in the source, never in the inserted text, so replacing
  // "a" by "aa" ends normally.
  for (std::size_t p; (p = s.find(oldText, from)) != std::u16string_view::npos; from = p + oldText.size()) {
    r += s.substr(from, p - from);
    r += newText;
  }
  r += s.substr(from);
  return r;
}

std::u16string String_Remove(std::u16string_view s, std::int32_t start, std::int32_t count) {
  // The sum is taken in 64 bits, since two large 32-bit arguments could overflow and slip past the
  // test. Removing 2 units at 1 from "abcdef" gives "adef".
  if (start < 0 || count < 0 ||
      static_cast<std::int64_t>(start) + count > static_cast<std::int64_t>(s.size()))
    RaiseOutOfRange();
  std::u16string r(s.substr(0, start));
  r += s.substr(start + count);
  return r;
}

std::u16string String_Insert(std::u16string_view s, std::int32_t start, std::u16string_view t) {
  // A start equal to the length is valid and appends.
  if (start < 0 || static_cast<std::size_t>(start) > s.size()) RaiseOutOfRange();
  std::u16string r(s);
  r.insert(start, t);
  return r;
}

std::u16string Substring0(std::u16string_view s, std::int32_t start) {
  // A start at the very end gives an empty string; one beyond it raises.
  if (start < 0 || static_cast<std::size_t>(start) > s.size()) RaiseOutOfRange();
  return std::u16string(s.substr(start));
}

std::u16string Substring0(std::u16string_view s, std::int32_t start, std::int32_t count) {
  // A count that runs past the end raises, where substr alone would quietly shorten it.
  if (start < 0 || count < 0 ||
      static_cast<std::int64_t>(start) + count > static_cast<std::int64_t>(s.size()))
    RaiseOutOfRange();
  return std::u16string(s.substr(start, count));
}

std::int32_t IndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t start, std::int32_t kind) {
  if (start < 0) RaiseOutOfRange();
  // A start beyond the end finds nothing, whereas a negative one raises. An empty sub is found at
  // start itself, even at the very end.
  if (static_cast<std::size_t>(start) > s.size()) return -1;
  if (sub.empty()) return start;
  const bool ic = IgnoresCase(kind);
  for (std::size_t p = start; p + sub.size() <= s.size(); ++p)
    if (SameUnits(s.substr(p, sub.size()), sub, ic)) return static_cast<std::int32_t>(p);
  return -1;
}

std::int32_t IndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t kind) {
  return IndexOf0(s, sub, 0, kind);
}

std::int32_t IndexOf0(std::u16string_view s, char16_t c, std::int32_t start) {
  return IndexOf0(s, std::u16string_view(&c, 1), start, Ordinal);
}

std::int32_t IndexOf0Invariant(std::u16string_view s, std::u16string_view sub) {
  return IndexOf0(s, sub, 0, Ordinal);
}

// Searches backward; start is the highest position where a match may begin, not the last unit it
// may touch. In "abab" the text "ab" is found at 2 from start 2, and at 0 from start 1.
std::int32_t LastIndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t start,
                          std::int32_t kind) {
  if (start < 0 || sub.size() > s.size()) return sub.empty() && start >= 0 ? 0 : -1;
  // Clamping to the last position where sub still fits keeps substr from returning a shortened
  // piece.
  std::size_t p = std::min<std::size_t>(start, s.size() - sub.size());
  const bool ic = IgnoresCase(kind);
  for (;; --p) {
    if (SameUnits(s.substr(p, sub.size()), sub, ic)) return static_cast<std::int32_t>(p);
    // p is unsigned, so this test has to come before the decrement, which would wrap at 0.
    if (p == 0) return -1;
  }
}

std::int32_t LastIndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t kind) {
  return LastIndexOf0(s, sub, static_cast<std::int32_t>(s.size()), kind);
}

std::int32_t IndexOfAny0(std::u16string_view s, std::u16string_view chars, std::int32_t start) {
  if (start < 0) RaiseOutOfRange();
  // A start beyond the end skips the loop and gives -1.
  for (std::size_t p = start; p < s.size(); ++p)
    if (chars.find(s[p]) != std::u16string_view::npos) return static_cast<std::int32_t>(p);
  return -1;
}

std::int32_t LastIndexOfAny0(std::u16string_view s, std::u16string_view chars, std::int32_t start) {
  if (s.empty()) return -1;
  // A negative start means from the last unit, unlike LastIndexOf0, where it finds nothing. A
  // start past the end is pulled back to the last unit.
  std::int64_t p = start < 0 ? static_cast<std::int64_t>(s.size()) - 1
                             : std::min<std::int64_t>(start, static_cast<std::int64_t>(s.size()) - 1);
  for (; p >= 0; --p)
    if (chars.find(s[p]) != std::u16string_view::npos) return static_cast<std::int32_t>(p);
  return -1;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.starts_with(prefix); }
bool StartsWith(std::u16string_view s, std::u16string_view prefix, std::int32_t kind) {
  // The size is compared first, so a prefix longer than the text is false and substr always yields
  // a piece of matching length.
  return prefix.size() <= s.size() && SameUnits(s.substr(0, prefix.size()), prefix, IgnoresCase(kind));
}
bool EndsWith(std::u16string_view s, std::u16string_view suffix) { return s.ends_with(suffix); }
bool EndsWith(std::u16string_view s, std::u16string_view suffix, std::int32_t kind) {
  return suffix.size() <= s.size() &&
         SameUnits(s.substr(s.size() - suffix.size()), suffix, IgnoresCase(kind));
}

std::vector<std::u16string> StrSplit(std::u16string_view s, std::u16string_view separators,
                                     bool removeEmpty) {
  auto isSep = [&](char16_t c) {
    // No separators means splitting at any white space.
    return separators.empty() ? Char_IsWhitespace(c) : separators.find(c) != std::u16string_view::npos;
  };
  // One part exists from the start, so back() is valid and an empty text gives a single empty
  // part. With removeEmpty off, "a,,b" gives "a", "" and "b".
  std::vector<std::u16string> parts(1);
  if (!removeEmpty) {
    for (char16_t c : s) {
      if (isSep(c))
        parts.emplace_back();
      else
        parts.back() += c;
    }
    return parts;
  }
  // Counts one part more than there are runs of separators, an upper bound on the parts the second
  // pass can open.
  std::size_t count = 1;
  bool prevSep = false;
  for (char16_t c : s) {
    const bool sep = isSep(c);
    if (sep && !prevSep) ++count;
    prevSep = sep;
  }
  parts.resize(count);
  std::size_t k = 0;
  for (char16_t c : s) {
    if (!isSep(c)) {
      parts[k] += c;
    } else if (!parts[k].empty()) {
      // A separator opens a new part only when the current one has text, so ",a,,b" fills "a" and
      // "b". Its two separator runs had reserved three parts, and the unused third is cut off
      // below.
      if (k + 1 >= count) break;
      ++k;
    }
  }
  if (k + 1 < count) parts.resize(k + 1);
  return parts;
}

// ---- Comparison

bool String_Equals(std::u16string_view a, std::u16string_view b, std::int32_t kind) {
  // A lone control character only ever equals itself.
  if (a.size() == 1 && a[0] < 32) return b.size() == 1 && b[0] == a[0];
  switch (kind) {
    case 0:
    case 4:
      return a == b;
    case 1:
    case 5:
      return SameUnits(a, b, true);
    case 2:
    case 3:
      // Kinds 2 and 3 depend on the current culture's locale, so the same two texts may be equal
      // under one culture and differ under another.
      return LocaleCompare(TTabulonFormatSettings::Current().LocaleID(), a, b, kind == 3) == 0;
    default:
      // An unknown kind reports unequal here, while String_Compare returns 0 for it, so the two
      // functions agree only for kinds 0 to 5.
      return false;
  }
}

std::int32_t String_Compare(std::u16string_view a, std::u16string_view b, std::int32_t kind) {
  // The result is the difference of the two codes and not limited to -1, 0 and 1: a tab against
  // "A" gives 9 - 65 = -56. Callers should test the sign only.
  if (a.size() == 1 && b.size() == 1 && a[0] < 32) return static_cast<std::int32_t>(a[0]) - b[0];
  switch (kind) {
    case 0:
    case 4:
      return OrdinalCompare(a, b, false);
    case 1:
    case 5:
      return OrdinalCompare(a, b, true);
    case 2:
    case 3:
      return LocaleCompare(TTabulonFormatSettings::Current().LocaleID(), a, b, kind == 3);
    default:
      return 0;
  }
}

std::int32_t String_Compare(std::u16string_view a, std::int32_t indexA, std::u16string_view b,
                            std::int32_t indexB, std::int32_t length, std::int32_t kind) {
  if (indexA < 0 || indexB < 0 || length < 0 || static_cast<std::size_t>(indexA) > a.size() ||
      static_cast<std::size_t>(indexB) > b.size())
    RaiseOutOfRange();
  // The length is a maximum, because substr stops at the end of the text: from index 4 of "abcdef"
  // with length 10, only "ef" takes part.
  return String_Compare(a.substr(indexA, length), b.substr(indexB, length), kind);
}

std::int32_t CompareToValues(std::int32_t a, std::int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
std::int32_t CompareToValues(std::uint8_t a, std::uint8_t b) { return a < b ? -1 : a > b ? 1 : 0; }
std::int32_t CompareToValues(std::uint16_t a, std::uint16_t b) { return a < b ? -1 : a > b ? 1 : 0; }
std::int32_t CompareToValues(double a, double b) {
  // The tolerance is 1e-12 for small numbers and grows with the smaller magnitude: near 1000000 it
  // is about 1e-6. Equality is therefore not transitive, since a chain of close values can end far
  // from its start. NaN on either side gives 1.
  const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

// Packs the low bytes of the first eight units into a 32-bit key: "ab" gives 0x6162. Units four
// places apart share a shift and are added together, and longer text is ignored from the ninth
// unit on. Different texts can share a key, so a match on the key does not prove the texts equal.
std::uint32_t SwitchString(std::u16string_view s) {
  const std::size_t n = std::min<std::size_t>(s.size(), 8);
  std::uint32_t key = 0;
  for (std::size_t j = 1; j <= n; ++j) {
    const std::uint32_t low = s[j - 1] & 0xFF;
    key += low << (((n - j) * 8) % 32);
  }
  return key;
}

// ---- Numbers and text

std::int32_t Convert::ToInt32(std::u16string_view text) { return rtl::StrToInt(text); }

std::int64_t Convert::ToInt64(std::u16string_view text) {
  std::int64_t v;
  // v is read only after a successful parse; the error quotes the text as it was given.
  if (!rtl::TryStrToInt64(text, v))
    throw rtl::EConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
  return v;
}

namespace {
double RoundHalfEven(double v) {
  double r = std::round(v);  // half away from zero
  // An exact half goes to the even neighbour by rounding half the value and doubling it: 2.5 gives
  // 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return r;
}
}  // namespace

std::int32_t Convert::ToInt32(double value) {
  const double r = RoundHalfEven(value);
  // The rounded value is tested, so 2147483647.4 fits and 2147483647.5 raises. NaN fails both
  // comparisons and, through the negation, raises too; casting it would be undefined.
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    throw rtl::ERangeError(rtl::msg::kRangeError);
  return static_cast<std::int32_t>(r);
}

std::int64_t Convert::ToInt64(double value) {
  const double r = RoundHalfEven(value);
  // 2^63 itself does not fit; a value beyond the range (or not a number) is a range error
  // rather than undefined behaviour.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw rtl::ERangeError(rtl::msg::kRangeError);
  return static_cast<std::int64_t>(r);
}

std::u16string Convert::ToString(std::int32_t value) { return rtl::IntToStr(value); }
std::u16string Convert::ToString(std::int64_t value) { return rtl::IntToStr(value); }

double Convert::ToDouble(std::u16string_view text, std::int32_t current) {
  return rtl::StrToFloat(text, CultureSettings(current));
}

namespace {
bool InGeneralRange(double v) {
  const double m = std::fabs(v);
  // Both bounds are excluded, so 0.001 and 1e14 themselves take the exponent form. Zero is let in
  // separately, because it fails the lower bound.
  return v == 0 || (m > 0.001 && m < 1e14);
}
}  // namespace

std::u16string Convert::ToString(double value, std::int32_t current) {
  const rtl::TFormatSettings& fs = CultureSettings(current);
  // Infinities and NaN leave first, as neither number format below is meant for them.
  if (!std::isfinite(value)) return rtl::FloatToStr(value, fs);
  // Fifteen digits hide binary rounding noise: the sum of 0.1 and 0.2 prints as 0.3.
  // ToStringRoundtrip is the form to use when the exact value must survive.
  if (InGeneralRange(value)) return GeneralText(value, 15, fs);
  return rtl::FormatFloat(u"#.##############E+00", value, fs);
}

std::u16string Convert::ToStringRoundtrip(double value, std::int32_t current) {
  const rtl::TFormatSettings& fs = CultureSettings(current);
  std::u16string text = ToString(value, current);
  double back;
  // The short text is kept when it parses back to the same value, so 0.1 stays "0.1". Otherwise 17
  // digits are written, enough to identify any double: 0.1 + 0.2 becomes 0.30000000000000004. The
  // parse must use the same settings as the text, or another decimal separator would spoil the
  // test.
  if (!std::isfinite(value) || (rtl::TryStrToFloat(text, back, fs) && back == value)) return text;
  if (InGeneralRange(value)) return GeneralText(value, 17, fs);
  return rtl::FormatFloat(u"#.################E+00", value, fs);
}

bool TryParse(std::u16string_view text, std::int32_t& value) {
  int v;
  // On failure the caller's value is left untouched.
  if (!rtl::TryStrToInt(text, v)) return false;
  value = v;
  return true;
}

// Drops the separator t only where it stands before groups of three digits, counted leftward from
// the decimal separator d or the end of the text. Misplaced ones stay in, so "12,34" is returned
// unchanged for the number parser to judge.
std::u16string RemoveThousands(char16_t t, char16_t d, std::u16string_view text) {
  std::u16string result(text);
  const std::size_t dp = text.find(d);
  // 1-based positions, as the rule counts them.
  std::int64_t p0 = dp == std::u16string_view::npos ? static_cast<std::int64_t>(text.size()) + 1
                                                    : static_cast<std::int64_t>(dp) + 1;
  // Removing from the right keeps the positions to the left valid.
  for (std::int64_t p = p0 - 4; p >= 1;) {
    // For "1,234,567.8" the point is at 10, so positions 6 and 2 are tested and both commas go,
    // giving "1234567.8". A separator at position 1 has no digits before it and is kept. Testing
    // text instead of result leaves the positions unaffected by earlier removals.
    if (text[p - 1] == t && p > 1) {
      result.erase(p - 1, 1);
      p -= 4;
    } else {
      p -= 3;
    }
  }
  return result;
}

bool TryStrToFloatEx(std::u16string_view text, double& value, const rtl::TFormatSettings& settings) {
  // A separator with three digits behind it and one before needs more than three characters, so
  // shorter text goes straight to the parser. A zero ThousandSeparator means there is none to
  // remove.
  if (settings.ThousandSeparator != 0 && text.size() > 3)
    return rtl::TryStrToFloat(RemoveThousands(settings.ThousandSeparator, settings.DecimalSeparator, text),
                              value, settings);
  return rtl::TryStrToFloat(text, value, settings);
}

std::u16string ToShortDateString(double value) {
  const rtl::TFormatSettings& fs = TTabulonFormatSettings::Current().Settings();
  // Both pattern and separators come from the current culture, so this text suits display rather
  // than storage.
  return rtl::FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::u16string ToShortTimeString(double value) {
  const rtl::TFormatSettings& fs = TTabulonFormatSettings::Current().Settings();
  return rtl::FormatDateTime(fs.ShortTimeFormat, value, fs);
}

std::unique_ptr<TTabulonFormatSettings> TRegionalSettings::CurrentCulture() {
  const TTabulonFormatSettings& c = TTabulonFormatSettings::Current();
  // Builds a new settings object from the current one's name and settings; the caller owns it, not
  // the shared instance.
  return TTabulonFormatSettings::Create(c.Name(), c.Settings());
}

std::unique_ptr<TTabulonFormatSettings> TRegionalSettings::InvariantCulture() {
  const TTabulonFormatSettings& c = TTabulonFormatSettings::Invariant();
  return TTabulonFormatSettings::Create(c.Name(), c.Settings());
}

// ---- Bytes

std::uint16_t BitConverter::ToUInt16(Bytes b, std::int32_t o) { return ReadLE<std::uint16_t>(b, o); }
// The sign comes from the copied bits: bytes FE FF give -2.
std::int16_t BitConverter::ToInt16(Bytes b, std::int32_t o) { return ReadLE<std::int16_t>(b, o); }
std::uint32_t BitConverter::ToUInt32(Bytes b, std::int32_t o) { return ReadLE<std::uint32_t>(b, o); }
std::int32_t BitConverter::ToInt32(Bytes b, std::int32_t o) { return ReadLE<std::int32_t>(b, o); }
std::int64_t BitConverter::ToInt64(Bytes b, std::int32_t o) { return ReadLE<std::int64_t>(b, o); }
float BitConverter::ToSingle(Bytes b, std::int32_t o) { return ReadLE<float>(b, o); }
double BitConverter::ToDouble(Bytes b, std::int32_t o) { return ReadLE<double>(b, o); }
std::vector<std::uint8_t> BitConverter::GetBytes(std::int16_t v) { return WriteLE(v); }
std::vector<std::uint8_t> BitConverter::GetBytes(std::uint16_t v) { return WriteLE(v); }
std::vector<std::uint8_t> BitConverter::GetBytes(std::int32_t v) { return WriteLE(v); }
std::vector<std::uint8_t> BitConverter::GetBytes(std::uint32_t v) { return WriteLE(v); }
std::vector<std::uint8_t> BitConverter::GetBytes(std::int64_t v) { return WriteLE(v); }
std::vector<std::uint8_t> BitConverter::GetBytes(double v) { return WriteLE(v); }

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The sizes must be compared first, because this form of std::equal reads as many bytes from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Yields the ordinal comparer, so no culture rules apply in spite of the name. The reference is to
// a shared pointer held elsewhere; copy it to keep a share.
const std::shared_ptr<const TTbnOrdinalStringComparer>& StringComparer::InvariantCulture() {
  return TTbnStringComparer::Ordinal();
}
// The same comparer as OrdinalIgnoreCase below, so containers built with either one order and
// match keys alike.
const std::shared_ptr<const TTbnOrdinalStringComparer>& StringComparer::InvariantCultureIgnoreCase() {
  return TTbnIStringComparer::Ordinal();
}
const std::shared_ptr<const TTbnOrdinalStringComparer>& StringComparer::OrdinalIgnoreCase() {
  return TTbnIStringComparer::Ordinal();
}

std::u16string TEncodingHelper::WebName(std::int32_t codePage) {
  auto it = std::lower_bound(std::begin(kWebNames), std::end(kWebNames), codePage,
                             [](const TCodePageName& e, std::int32_t cp) { return e.codePage < cp; });
  // lower_bound stops at the first entry that is not smaller, which need not be a match: 28600
  // lands on 28603 and must give an empty name.
  if (it == std::end(kWebNames) || it->codePage != codePage) return {};
  return std::u16string(it->name);
}

void RaiseArrayRange() { throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange); }

}  // namespace tabulon
