#pragma once
// Free text to date-time under a culture, without being told the pattern (non-exact: fixed lists
// of patterns, each matched flexibly) or against patterns the caller gives (exact).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class TTabulonFormatSettings;

enum TDateTimeStyles : std::uint32_t {
  DTS_None = 0,
  DTS_TrimLeading = 1,
  DTS_TrimTrailing = 2,
  DTS_InnerWhite = 4,
  // A text without a date part gets 1899-12-30 instead of today.
  DTS_NoCurrentDate = 8,
};

struct TDateTimeParser {
  // rtl::EConvertError when the text is no date or time.
  static double Parse(std::u16string_view text, const TTabulonFormatSettings& culture, std::uint32_t styles);
  static bool TryParse(std::u16string_view text, const TTabulonFormatSettings& culture, std::uint32_t styles,
                       double& result);
  // Patterns are tried in order; blank ones are skipped. FALSE leaves 0100-01-01 in result.
  static bool TryParseExact(std::u16string_view text, const std::vector<std::u16string>& patterns,
                            const TTabulonFormatSettings& culture, std::uint32_t styles, double& result);
};

// What callers use to read a typed date or time in the current culture: TRUE when the text is a
// date-time both date systems can store. Without patterns, texts such as 36:15 that are no clock
// time are read as elapsed time.
bool ConvertDateToNumber(std::u16string_view text, const std::vector<std::u16string>* patterns,
                         double& result);

}  // namespace tabulon
