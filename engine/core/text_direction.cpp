/*
 * Finds the direction of a text from the first character whose bidirectional class decides it. The
 * two instance methods run this scan with opposite settings for Arabic digits, so each keeps its
 * own cached answer, with 0 marking one not yet worked out.
 */
#include "engine/core/text_direction.h"

#include "engine/core/bidi_reference.h"

namespace tabulon {

const TTextAndUnicodeInfo& TTextAndUnicodeInfo::SampleMg() {
  static const TTextAndUnicodeInfo sample = Create(TRichString(u"Mg"), 1);
  return sample;
}

const TTextAndUnicodeInfo& TTextAndUnicodeInfo::SampleM() {
  static const TTextAndUnicodeInfo sample = Create(TRichString(u"M"), 1);
  return sample;
}

std::int32_t TTextAndUnicodeInfo::DefinedReadingOrder() {
  if (ReadingOrder != 0) return ReadingOrder;
  // Both caches can differ for one text: Arabic-Indic digits followed by a Hebrew letter give 1
  // here, but 2 in StartDirection, where the digits are skipped.
  if (ResolvedOrder == 0) ResolvedOrder = IsTextRightToLeft(Text.Value(), false) ? 2 : 1;
  return ResolvedOrder;
}

bool TTextAndUnicodeInfo::Get_TextStartsRightToLeft() {
  if (StartDirection == 0) StartDirection = IsTextRightToLeft(Text.Value(), true) ? 2 : 1;
  return StartDirection == 2;
}

bool TTextAndUnicodeInfo::IsTextRightToLeft(std::u16string_view text, bool skipArabicDigits) {
  for (char16_t c : text) {
    switch (BidiReference::Direction(c)) {
      case BidiReference::L:
      case BidiReference::LRE:
      case BidiReference::LRO:
      case BidiReference::ET:
      case BidiReference::CS:
        return false;
      case BidiReference::R:
      case BidiReference::AL:
      case BidiReference::RLE:
      case BidiReference::RLO:
        return true;
      case BidiReference::AN:
        if (!skipArabicDigits) return false;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace tabulon
