#pragma once
// A piece of rich text with its reading order, working out once whether it reads right to left.
#include <cstdint>
#include <string_view>

#include "engine/core/rich_string.h"

namespace tabulon {

struct TTextAndUnicodeInfo {
  // Caches: 0 until worked out, then 1 (left to right) or 2 (right to left).
  std::int32_t ResolvedOrder = 0;
  std::int32_t StartDirection = 0;
  TRichString Text;
  // From the cell format: 0 from context, 1 left to right, 2 right to left.
  std::int32_t ReadingOrder = 0;

  static TTextAndUnicodeInfo Create(TRichString text, std::int32_t readingOrder) {
    return {0, 0, std::move(text), readingOrder};
  }
  // The sample texts "Mg" and "M" (left to right) that measure the height of an empty string.
  static const TTextAndUnicodeInfo& SampleMg();
  static const TTextAndUnicodeInfo& SampleM();

  // The given reading order, or the one the characters give, Arabic digits deciding.
  std::int32_t DefinedReadingOrder();
  // From the characters alone, Arabic digits skipped.
  bool Get_TextStartsRightToLeft();
  std::int32_t Get_Length() const { return Text.Get_Length(); }

  // The first character that decides: strong right-to-left classes give TRUE, strong
  // left-to-right ones and number terminators and separators FALSE; an Arabic digit gives FALSE
  // unless skipArabicDigits. No deciding character: FALSE.
  static bool IsTextRightToLeft(std::u16string_view text, bool skipArabicDigits);
};

}  // namespace tabulon
