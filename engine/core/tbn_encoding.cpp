/*
 * Turns UTF-16 text into bytes and back for one code page. The base class hands the work to the
 * run-time conversions, while the UTF-16 class copies units itself and so never fails on lone
 * surrogates. Both counting methods convert in full through the virtual methods and measure the
 * result, so an override keeps its counts right without further code. The helper functions at the
 * end check index ranges, cut out the slice and then call the encoding object.
 */
#include "engine/core/tbn_encoding.h"

#include <limits>

#include "engine/core/tbn_strings.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// A view over the caller's bytes without a copy, valid only as long as they are.
std::string_view AsChars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Counts are 32-bit throughout; a longer result raises instead of wrapping to a negative number.
std::int32_t CheckedCount(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw rtl::ERangeError(rtl::msg::kRangeError);
  return static_cast<std::int32_t>(n);
}

// The index is tested before the subtraction, which would otherwise wrap. With length 10 and index
// 8, a count of 2 passes and 3 raises; index 10 with count 0 is allowed.
void CheckRange(std::size_t length, std::int32_t index, std::int32_t count) {
  if (index < 0 || count < 0 || static_cast<std::size_t>(index) > length ||
      static_cast<std::size_t>(count) > length - static_cast<std::size_t>(index))
    throw rtl::EArgumentOutOfRangeException(rtl::msg::kArgumentOutOfRange);
}

// Stateful pages shift on ASCII bytes ("+", "~{", escapes), so no probe can vouch for them.
bool AsciiDecodesToItself(std::int32_t codePage) {
  switch (codePage) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case 65000:
      return false;
    default:
      break;
  }
  std::string ascii(0x80, '\0');
  for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
  try {
    // All 128 values are decoded in one call and must come back as the same 128 units; a page that
    // changes even one fails the test.
    const std::u16string text = rtl::DecodeBytes(ascii, codePage);
    if (text.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != static_cast<char16_t>(i)) return false;
    }
    return true;
  } catch (const rtl::EEncodingError&) {
    // A page that refuses the probe is treated as not passing ASCII, so readers decode its text in
    // full.
    return false;
  }
}

}  // namespace

TEncoding::TEncoding(std::int32_t codePage) : codePage_(codePage) {
  // The support test comes first, so an unknown page raises here and not inside the probe, where
  // the error would be swallowed.
  if (!rtl::IsCodePageSupported(codePage))
    throw rtl::EEncodingError(u"No mapping for code page " + rtl::IntToStr(codePage));
  asciiPassesThrough_ = AsciiDecodesToItself(codePage);
}

std::vector<std::uint8_t> TEncoding::GetPreamble() const {
  const std::string bom = rtl::BomBytes(codePage_);
  return {bom.begin(), bom.end()};
}

std::vector<std::uint8_t> TEncoding::GetBytes(std::u16string_view chars) const {
  const std::string bytes = rtl::EncodeTextLenient(chars, codePage_);
  return {bytes.begin(), bytes.end()};
}

std::int32_t TEncoding::GetByteCount(std::u16string_view chars) const {
  // This costs a full encoding, so a caller that needs the bytes as well does better to call
  // GetBytes and take its size.
  return CheckedCount(GetBytes(chars).size());
}

std::u16string TEncoding::GetString(std::span<const std::uint8_t> bytes) const {
  try {
    return rtl::DecodeBytes(AsChars(bytes), codePage_);
  } catch (const rtl::EEncodingError&) {
    return {};
  }
}

std::int32_t TEncoding::GetCharCount(std::span<const std::uint8_t> bytes) const {
  return CheckedCount(GetString(bytes).size());
}

TUnicodeEncoding::TUnicodeEncoding() : TEncoding(rtl::kCpUtf16LE) {}

std::vector<std::uint8_t> TUnicodeEncoding::GetBytes(std::u16string_view chars) const {
  std::vector<std::uint8_t> out;
  out.reserve(chars.size() * 2);
  for (char16_t c : chars) {
    // Low byte first: U+20AC gives AC 20.
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::u16string TUnicodeEncoding::GetString(std::span<const std::uint8_t> bytes) const {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

// ---- TEncodingHelper

std::int32_t TEncodingHelper::GetCharsX(const TEncoding& encoding, std::span<const std::uint8_t> bytes,
                                        std::int32_t byteIndex, std::int32_t byteCount,
                                        std::span<char16_t> chars, std::int32_t charIndex) {
  // Both positions are checked before decoding, so a bad charIndex raises even when the bytes
  // decode to nothing.
  CheckRange(bytes.size(), byteIndex, byteCount);
  CheckRange(chars.size(), charIndex, 0);
  const std::u16string text = encoding.GetString(
      bytes.subspan(static_cast<std::size_t>(byteIndex), static_cast<std::size_t>(byteCount)));
  // The decoded text must fit in the buffer after charIndex; nothing is written otherwise.
  CheckRange(chars.size(), charIndex, CheckedCount(text.size()));
  // No terminator is added; the returned count tells the caller how much of the buffer was filled.
  text.copy(chars.data() + charIndex, text.size());
  return static_cast<std::int32_t>(text.size());
}

std::int32_t TEncodingHelper::GetByteCountX(const TEncoding& encoding, std::u16string_view chars,
                                            std::int32_t charIndex, std::int32_t charCount) {
  // This must come before substr, which raises a different exception for a bad index and silently
  // shortens a count that is too long.
  CheckRange(chars.size(), charIndex, charCount);
  return encoding.GetByteCount(
      chars.substr(static_cast<std::size_t>(charIndex), static_cast<std::size_t>(charCount)));
}

std::int32_t TEncodingHelper::GetCharCountX(const TEncoding& encoding, std::span<const std::uint8_t> bytes,
                                            std::int32_t byteIndex, std::int32_t byteCount) {
  // Has to precede subspan, whose behaviour is undefined for a range outside the span.
  CheckRange(bytes.size(), byteIndex, byteCount);
  return encoding.GetCharCount(
      bytes.subspan(static_cast<std::size_t>(byteIndex), static_cast<std::size_t>(byteCount)));
}

std::u16string TEncodingHelper::WebName(const TEncoding& encoding) { return WebName(encoding.CodePage()); }

}  // namespace tabulon
