#pragma once
// The engine's string, character, conversion and byte layer: 0-based positions, -1 for "not
// found" and an explicit comparison kind, so the engine does not depend on the platform's
// string library directly.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace tabulon {

class TEncoding;
class TTabulonFormatSettings;
class TTbnOrdinalStringComparer;

// Comparison kinds taken by every comparing operation; the odd ones ignore case.
enum TStringComparison : std::int32_t {
  CurrentCulture = 0,
  CurrentCultureIgnoreCase = 1,
  InvariantCulture = 2,
  InvariantCultureIgnoreCase = 3,
  Ordinal = 4,
  OrdinalIgnoreCase = 5,
};

// Characters (UTF-16 code units; Unicode classes and case mapping from ICU, one unit to one unit).
bool Char_IsLetterOrDigit(char16_t c);
bool Char_IsDigit(char16_t c);
bool Char_IsLetter(char16_t c);
bool Char_IsWhitespace(char16_t c);
bool Char_IsSurrogatePair0(std::u16string_view s, std::int32_t i);
std::int32_t Char_ConvertToUtf32(std::u16string_view s, std::int32_t i);
std::u16string Char_ConvertFromUtf32(std::int32_t codePoint);
char16_t Char_ToLower(char16_t c);
char16_t Char_ToLowerInvariant(char16_t c);
char16_t Char_ToUpper(char16_t c);
char16_t Char_ToUpperInvariant(char16_t c);

// Case of strings: localeAware maps every letter, otherwise only a-z / A-Z.
std::u16string String_ToLower(std::u16string_view s, bool localeAware);
std::u16string String_ToUpper(std::u16string_view s, bool localeAware);
std::u16string String_ToLowerInvariant(std::u16string_view s);
std::u16string String_ToUpperInvariant(std::u16string_view s);
// kind 0: a-z only; kind 1: every letter.
std::u16string ToUpper(std::u16string_view s, std::int32_t kind);
// The form table names compare in, ignoring the case of every letter whatever the culture: simple
// Unicode case folding, then upper case (so ASCII names read as they always did), one code point to
// one, so the text keeps its length and each position its meaning ("Umsätze" and "umsÄtze" both
// give "UMSÄTZE").
std::u16string String_FoldCase(std::u16string_view s);
// Whether String_FoldCase(s) is key, without making it.
bool String_FoldsTo(std::u16string_view s, std::u16string_view key);

// Strings.
inline bool String_IsNullOrEmpty(std::u16string_view s) { return s.empty(); }
std::u16string IntToString(std::int64_t n);
std::u16string PadLeft(std::u16string_view s, std::int32_t width, char16_t c);
std::u16string String_Replace(std::u16string_view s, std::u16string_view oldText,
                              std::u16string_view newText);
// Range-checked: positions outside the text raise rtl::EArgumentOutOfRangeException.
std::u16string String_Remove(std::u16string_view s, std::int32_t start, std::int32_t count);
std::u16string String_Insert(std::u16string_view s, std::int32_t start, std::u16string_view t);
std::u16string Substring0(std::u16string_view s, std::int32_t start);
std::u16string Substring0(std::u16string_view s, std::int32_t start, std::int32_t count);
std::int32_t IndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t kind = Ordinal);
std::int32_t IndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t start, std::int32_t kind);
std::int32_t IndexOf0(std::u16string_view s, char16_t c, std::int32_t start = 0);
std::int32_t IndexOf0Invariant(std::u16string_view s, std::u16string_view sub);
std::int32_t LastIndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t kind = Ordinal);
// The last occurrence that begins at or before start.
std::int32_t LastIndexOf0(std::u16string_view s, std::u16string_view sub, std::int32_t start,
                          std::int32_t kind);
std::int32_t IndexOfAny0(std::u16string_view s, std::u16string_view chars, std::int32_t start = 0);
// start -1 means the end of the text.
std::int32_t LastIndexOfAny0(std::u16string_view s, std::u16string_view chars, std::int32_t start = -1);
bool StartsWith(std::u16string_view s, std::u16string_view prefix);
bool StartsWith(std::u16string_view s, std::u16string_view prefix, std::int32_t kind);
bool EndsWith(std::u16string_view s, std::u16string_view suffix);
bool EndsWith(std::u16string_view s, std::u16string_view suffix, std::int32_t kind);
// Empty separators mean white space. removeEmpty drops empty parts except one after a trailing
// separator.
std::vector<std::u16string> StrSplit(std::u16string_view s, std::u16string_view separators, bool removeEmpty);

// Comparison.
bool String_Equals(std::u16string_view a, std::u16string_view b, std::int32_t kind);
// Negative, zero or positive.
std::int32_t String_Compare(std::u16string_view a, std::u16string_view b, std::int32_t kind);
std::int32_t String_Compare(std::u16string_view a, std::int32_t indexA, std::u16string_view b,
                            std::int32_t indexB, std::int32_t length, std::int32_t kind);
std::int32_t CompareToValues(std::int32_t a, std::int32_t b);
std::int32_t CompareToValues(std::uint8_t a, std::uint8_t b);
std::int32_t CompareToValues(std::uint16_t a, std::uint16_t b);
// 0 when the two differ by at most max(1e-12, 1e-12 x the smaller magnitude).
std::int32_t CompareToValues(double a, double b);

// Up to the first eight characters packed into a 32-bit key for the hashed switches.
std::uint32_t SwitchString(std::u16string_view s);

// Numbers and text. Strict forms raise rtl::EConvertError (rtl::ERangeError for a double
// that does not fit).
struct Convert {
  static std::int32_t ToInt32(std::u16string_view text);
  static std::int64_t ToInt64(std::u16string_view text);
  // Rounded half to even.
  static std::int32_t ToInt32(double value);
  static std::int64_t ToInt64(double value);
  static std::u16string ToString(std::int32_t value);
  static std::u16string ToString(std::int64_t value);
  // current = 1: the current culture; else the invariant culture.
  static double ToDouble(std::u16string_view text, std::int32_t current);
  static std::u16string ToString(double value, std::int32_t current);
  // As ToString, with 17 significant digits when 15 do not parse back to the same double.
  static std::u16string ToStringRoundtrip(double value, std::int32_t current);
  // Date-time text (date_time_parser.cpp): the current culture's non-exact and exact parses with
  // no current-date default, and Open XML's date cells (invariant; rtl::EConvertError when no date).
  static bool TryToDateTimeCurrentCulture(std::u16string_view text, double& result);
  static bool TryToDateTimeCurrentCultureExact(std::u16string_view text,
                                               const std::vector<std::u16string>& patterns, double& result);
  static double ToISODateTime(std::u16string_view text);
  // MIME Base64 (uri_base64_guid.cpp).
  static std::u16string ToBase64String(std::span<const std::uint8_t> bytes);
};

bool TryParse(std::u16string_view text, std::int32_t& value);
// Removes thousands separators t found in thousands places left of the decimal separator d.
std::u16string RemoveThousands(char16_t t, char16_t d, std::u16string_view text);
bool TryStrToFloatEx(std::u16string_view text, double& value, const rtl::TFormatSettings& settings);
std::u16string ToShortDateString(double value);
std::u16string ToShortTimeString(double value);

struct TRegionalSettings {
  static std::unique_ptr<TTabulonFormatSettings> CurrentCulture();
  static std::unique_ptr<TTabulonFormatSettings> InvariantCulture();
};

// Little-endian values in byte arrays; offsets are range-checked (rtl::EArgumentOutOfRangeException).
struct BitConverter {
  using Bytes = std::span<const std::uint8_t>;
  static std::uint16_t ToUInt16(Bytes b, std::int32_t offset);
  static std::int16_t ToInt16(Bytes b, std::int32_t offset);
  static std::uint32_t ToUInt32(Bytes b, std::int32_t offset);
  static std::int32_t ToInt32(Bytes b, std::int32_t offset);
  static std::int64_t ToInt64(Bytes b, std::int32_t offset);
  static float ToSingle(Bytes b, std::int32_t offset);
  static double ToDouble(Bytes b, std::int32_t offset);
  static std::vector<std::uint8_t> GetBytes(std::int16_t v);
  static std::vector<std::uint8_t> GetBytes(std::uint16_t v);
  static std::vector<std::uint8_t> GetBytes(std::int32_t v);
  static std::vector<std::uint8_t> GetBytes(std::uint32_t v);
  static std::vector<std::uint8_t> GetBytes(std::int64_t v);
  static std::vector<std::uint8_t> GetBytes(double v);
};

// Copies count elements from source[sourceIndex] to dest[destIndex] in one block move (source and
// destination may be the same array, overlapping). Ranges outside either array raise
// rtl::EArgumentOutOfRangeException and copy nothing.
[[noreturn]] void RaiseArrayRange();
template <typename T>
requires std::is_trivially_copyable_v<T>
void ValueArray_Copy(std::span<const std::type_identity_t<T>> source, std::int32_t sourceIndex,
                     std::span<T> dest, std::int32_t destIndex, std::int32_t count) {
  const auto outside = [count](std::size_t length, std::int32_t index) {
    return index < 0 || count < 0 || static_cast<std::size_t>(index) > length ||
           static_cast<std::size_t>(count) > length - static_cast<std::size_t>(index);
  };
  if (outside(source.size(), sourceIndex) || outside(dest.size(), destIndex)) RaiseArrayRange();
  if (count > 0) std::memmove(dest.data() + destIndex, source.data() + sourceIndex, sizeof(T) * count);
}
template <typename T>
requires std::is_trivially_copyable_v<T>
void ValueArray_Copy(const std::vector<T>& source, std::int32_t sourceIndex, std::vector<T>& dest,
                     std::int32_t destIndex, std::int32_t count) {
  ValueArray_Copy<T>(std::span<const T>(source), sourceIndex, std::span<T>(dest), destIndex, count);
}

// A new array of the values given (bytes, integers, texts).
template <typename T>
std::vector<T> MakeDynArray(std::initializer_list<T> values) {
  return std::vector<T>(values);
}

// Equal lengths and contents; two empty arrays are the same.
bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The shared string comparers: the "culture" ones are the engine's ordinal comparers.
struct StringComparer {
  static const std::shared_ptr<const TTbnOrdinalStringComparer>& InvariantCulture();
  static const std::shared_ptr<const TTbnOrdinalStringComparer>& InvariantCultureIgnoreCase();
  static const std::shared_ptr<const TTbnOrdinalStringComparer>& OrdinalIgnoreCase();
};

// Forwards to the encoding's own operations over a range; ranges outside the arrays raise
// rtl::EArgumentOutOfRangeException.
struct TEncodingHelper {
  // Decodes bytes[byteIndex, +byteCount) into chars from charIndex on; the number of characters
  // written. Bytes the page cannot decode give 0; a buffer too small for the text raises.
  static std::int32_t GetCharsX(const TEncoding& encoding, std::span<const std::uint8_t> bytes,
                                std::int32_t byteIndex, std::int32_t byteCount, std::span<char16_t> chars,
                                std::int32_t charIndex);
  static std::int32_t GetByteCountX(const TEncoding& encoding, std::u16string_view chars,
                                    std::int32_t charIndex, std::int32_t charCount);
  // 0 when the bytes cannot be decoded.
  static std::int32_t GetCharCountX(const TEncoding& encoding, std::span<const std::uint8_t> bytes,
                                    std::int32_t byteIndex, std::int32_t byteCount);
  // The web name of a code page ("Windows-1252" for 1252); empty for one not in the table.
  static std::u16string WebName(std::int32_t codePage);
  static std::u16string WebName(const TEncoding& encoding);
};

}  // namespace tabulon
