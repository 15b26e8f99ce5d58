#pragma once
// Spreadsheet wildcard patterns: "*" any run of characters (also none), "?" exactly one, "~" makes
// the next wildcard literal.
#include <cstdint>
#include <string_view>

namespace tabulon {

struct TWildcardMatch {
  // The whole text against the whole pattern; literal characters are compared under the
  // comparison kind (TStringComparison). With escapes off only "~*" and "~?" are escapes; with
  // escapes on "~" makes any character literal and a final "~" is dropped.
  static bool Matches(std::u16string_view pattern, std::u16string_view text, std::int32_t comparison,
                      bool escapes);
  // Where a match begins at or after start (0-based; 0 when the pattern starts with "*"), or -1.
  // The match need not reach the end of the text; escapes are on.
  static std::int32_t IndexOf(std::u16string_view pattern, std::u16string_view text, std::int32_t start,
                              std::int32_t comparison);
};

}  // namespace tabulon
