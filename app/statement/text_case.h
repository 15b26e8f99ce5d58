#pragma once
// Case mapping and case-insensitive search for statement text. Bank files carry accented
// month names and payees, so these map the Latin, Greek and Cyrillic letters one to one
// (the length never changes), unlike the ASCII-only helpers of the run-time layer.
#include <cstddef>
#include <string>
#include <string_view>

namespace stmt {

char16_t UpperChar(char16_t c);
std::u16string UpperCaseText(std::u16string_view s);
bool SameTextUnicode(std::u16string_view a, std::u16string_view b);
// 0-based position of the first occurrence of sub at or after from, ignoring case; npos when absent
// or sub is empty.
std::size_t FindText(std::u16string_view s, std::u16string_view sub, std::size_t from = 0);
// Replaces the first (or every) occurrence of from, ignoring case.
std::u16string ReplaceText(std::u16string_view s, std::u16string_view from, std::u16string_view to, bool all);

// Exact (case-sensitive) replacements and removals on the working text of the recognisers.
std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from, std::u16string_view to);
std::u16string ReplaceFirst(std::u16string_view s, std::u16string_view from, std::u16string_view to);

// x read as a decimal integer (leading blanks and a sign allowed, ASCII digits only), else def.
int IntDef(std::u16string_view x, int def);

}  // namespace stmt
