#pragma once
// UTF-16 text helpers. The program keeps text as std::u16string and converts to UTF-8 only at
// the edges. Positions in the Copy/Pos family are 1-based, as the converter's rules count them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

using UString = std::u16string;

// Invalid UTF-8 bytes become U+FFFD; unpaired surrogates become U+FFFD on the way out.
UString Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Up to count characters from 1-based position index; out-of-range arguments clamp, never raise.
UString Copy(std::u16string_view s, std::int64_t index, std::int64_t count);
// Copy from index to the end.
UString Copy(std::u16string_view s, std::int64_t index);
// 1-based position of sub in s starting the search at offset (1-based); 0 when absent, when sub is
// empty or when offset lies outside s.
int Pos(std::u16string_view sub, std::u16string_view s, int offset = 1);

// Trimming removes characters <= U+0020 (controls and space).
UString Trim(std::u16string_view s);
UString TrimLeft(std::u16string_view s);
UString TrimRight(std::u16string_view s);

// ASCII-only case mapping (a-z / A-Z); other characters are unchanged.
UString UpperCase(std::u16string_view s);
UString LowerCase(std::u16string_view s);
bool SameText(std::u16string_view a, std::u16string_view b);         // ASCII case-insensitive equality
int CompareText(std::u16string_view a, std::u16string_view b);       // ASCII case-insensitive, <0/0/>0
bool StartsText(std::u16string_view prefix, std::u16string_view s);  // ASCII case-insensitive
bool EndsText(std::u16string_view suffix, std::u16string_view s);

// Replaces every occurrence (or only the first) of from with to; ignoreCase is ASCII-only.
UString StringReplace(std::u16string_view s, std::u16string_view from, std::u16string_view to,
                      bool all = true, bool ignoreCase = false);

// Splits at every occurrence of sep (no trimming; empty parts kept).
std::vector<UString> SplitString(std::u16string_view s, std::u16string_view sep);

// Integers: decimal text, optional sign, optional leading/trailing blanks are not accepted
// except leading spaces; "$" or "0x" prefix for hexadecimal as the run-time library does.
UString IntToStr(std::int64_t v);
UString IntToHex(std::uint64_t v, int digits);
bool TryStrToInt(std::u16string_view s, int& out);
bool TryStrToInt64(std::u16string_view s, std::int64_t& out);
int StrToInt(std::u16string_view s);  // raises EConvertError "'<s>' is not a valid integer value"
int StrToIntDef(std::u16string_view s, int def);

inline bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace rtl
