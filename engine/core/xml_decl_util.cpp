/*
 * Works out the encoding of XML bytes and decodes short byte strings. The opening bytes give a
 * first guess; unless a byte-order mark settled it, the bytes up to the first ">" are decoded with
 * that guess, and the declaration found there may name another encoding. Each step falls back to
 * the result of the one before, starting from the caller's default. LazyEncoding works apart from
 * this: it widens ASCII bytes itself and keeps one encoding from the first string that needs it.
 */
#include "engine/core/xml_decl_util.h"

#include <algorithm>
#include <array>

#include "engine/core/tbn_encoding.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

struct Guess {
  std::int32_t codePage;  // 0: the caller's default
  std::int32_t extra;
  bool byteOrderMark;
};

Guess GuessFromOpeningBytes(XmlDeclUtil::Bytes d) {
  using X = XmlDeclUtil;
  if (d.size() < 5) return {0, 0, false};
  const std::uint8_t utf32be[] = {0x00, 0x00, 0xFE, 0xFF}, utf32le[] = {0xFF, 0xFE, 0x00, 0x00};
  const std::uint8_t utf16be[] = {0xFE, 0xFF}, utf16le[] = {0xFF, 0xFE}, utf8[] = {0xEF, 0xBB, 0xBF};
  const std::uint8_t zero3[] = {0x00, 0x00, 0x00}, zero1[] = {0x00};
  if (X::CheckHeader(d, utf32be)) return {rtl::kCpUtf32BE, 0, true};
  // Has to come before the two-byte mark FF FE, which is also how these four bytes begin.
  if (X::CheckHeader(d, utf32le)) return {rtl::kCpUtf32LE, 3, true};
  if (X::CheckHeaderNot0(d, utf16be)) return {rtl::kCpUtf16BE, 0, true};
  if (X::CheckHeaderNot0(d, utf16le)) return {rtl::kCpUtf16LE, 1, true};
  if (X::CheckHeader(d, utf8)) return {rtl::kCpUtf8, 0, true};
  if (X::CheckHeaderNot0(d, zero3)) return {rtl::kCpUtf32BE, 0, false};
  // Without a mark, the zeros around the first character tell the width: "<" is 3C 00 00 00 in
  // UTF-32 LE and 3C 00 in UTF-16 LE. The longer run is tested first because 3C 00 00 00 would
  // pass the one-zero test below as well.
  if (X::CheckHeaderNot0Start(d, zero3)) return {rtl::kCpUtf32LE, 3, false};
  if (X::CheckHeaderNot0(d, zero1)) return {rtl::kCpUtf16BE, 0, false};
  if (X::CheckHeaderNot0Start(d, zero1)) return {rtl::kCpUtf16LE, 1, false};
  return {rtl::kCpUtf8, 0, false};
}

}  // namespace

TEncodingRef XmlDeclUtil::Standard(std::int32_t codePage) {
  // Built once, on the first call, and handed out as shared pointers afterwards. A null result
  // tells the caller that the code page is not one of these five.
  static const std::array<TEncodingRef, 5> kShared = {
      std::make_shared<const TEncoding>(rtl::kCpUtf8), std::make_shared<const TEncoding>(rtl::kCpUtf16LE),
      std::make_shared<const TEncoding>(rtl::kCpUtf16BE), std::make_shared<const TEncoding>(rtl::kCpUtf32LE),
      std::make_shared<const TEncoding>(rtl::kCpUtf32BE)};
  for (const auto& e : kShared)
    if (e->CodePage() == codePage) return e;
  return nullptr;
}

TEncodingRef XmlDeclUtil::GetEncodingToTry(Bytes data, const TEncodingRef& defaultEncoding,
                                           std::int32_t& extra) {
  const Guess g = GuessFromOpeningBytes(data);
  extra = g.extra;
  return g.codePage == 0 ? defaultEncoding : Standard(g.codePage);
}

// Looks for the byte 3E without decoding, then adds the zero bytes that finish the character. In
// UTF-16 LE the 7 characters of "<?xml?>" have 3E at index 12, so the count is 12 + 1 + 1 = 14.
std::int32_t XmlDeclUtil::GetDeclByteCount(Bytes data, std::int32_t extra) {
  for (std::size_t i = 1; i < data.size(); ++i)
    if (data[i] == 0x3E) return static_cast<std::int32_t>(i) + 1 + extra;
  return -1;
}

TEncodingRef XmlDeclUtil::GetEncodingFromBytes(Bytes data, const TEncodingRef& defaultEncoding) {
  const Guess g = GuessFromOpeningBytes(data);
  // Every nonzero code page the guess can hold is one that Standard knows, so the lookup does not
  // give null here.
  const TEncodingRef guess = g.codePage == 0 ? defaultEncoding : Standard(g.codePage);
  // The decoded text would begin with the mark, not with "<?xml": the mark decides.
  if (g.byteOrderMark) return guess;
  const std::int32_t n = GetDeclByteCount(data, g.extra);
  if (n <= 0) return guess;
  rtl::CheckSpan(data.size(), 0, n);
  // A local copy: when an unknown name is replaced in it, the caller's bytes stay as they are.
  std::u16string decl = guess->GetString(data.first(static_cast<std::size_t>(n)));
  return GetEncodingFromXmlDeclaration(decl, guess);
}

// Sets end only when a closing mark of the same kind is found; on the other paths it keeps the
// caller's value.
std::u16string XmlDeclUtil::GetEncodingFromValue(std::u16string_view text, std::int32_t quotePos,
                                                 std::int32_t& end) {
  if (quotePos < 0 || static_cast<std::size_t>(quotePos) >= text.size()) return {};
  const char16_t mark = text[quotePos];
  if (mark != u'"' && mark != u'\'') return {};
  const std::size_t close = text.find(mark, static_cast<std::size_t>(quotePos) + 1);
  if (close == std::u16string_view::npos) return {};
  end = static_cast<std::int32_t>(close);
  return std::u16string(text.substr(static_cast<std::size_t>(quotePos) + 1, close - quotePos - 1));
}

void XmlDeclUtil::SkipWhitespace(std::u16string_view text, std::int32_t& pos) {
  while (pos >= 0 && static_cast<std::size_t>(pos) < text.size() && IsWhiteSpace(text[pos])) ++pos;
}

void XmlDeclUtil::SkipNotWhitespace(std::u16string_view text, std::int32_t& pos) {
  while (pos >= 0 && static_cast<std::size_t>(pos) < text.size() && !IsWhiteSpace(text[pos])) ++pos;
}

TEncodingRef XmlDeclUtil::GetEncodingFromXmlDeclaration(std::u16string& text,
                                                        const TEncodingRef& defaultEncoding) {
  constexpr std::u16string_view kWord = u"encoding";
  if (text.empty() || !text.starts_with(u"<?xml")) return defaultEncoding;
  const auto len = static_cast<std::int32_t>(text.size());
  std::int32_t pos = 5;
  std::size_t matched = 0;
  bool found = false;
  while (pos < len) {
    if (text[pos] == u'?' && pos + 1 < len && text[pos + 1] == u'>') return defaultEncoding;
    SkipWhitespace(text, pos);
    if (pos >= len) break;
    // Matches the word letter by letter. A mismatch drops the progress and jumps to the next
    // whitespace, so in version="1.0" encoding="x" the "v" skips the whole first attribute and
    // matching starts afresh at "encoding".
    if (text[pos] == kWord[matched]) {
      if (++matched == kWord.size()) {
        found = true;
        break;
      }
      ++pos;
    } else {
      matched = 0;
      ++pos;
      SkipNotWhitespace(text, pos);
    }
  }
  if (!found) return defaultEncoding;
  // The loop stopped on the last letter of the word; step past it. XML allows whitespace on both
  // sides of the equals sign.
  ++pos;
  SkipWhitespace(text, pos);
  if (pos >= len || text[pos] != u'=') return defaultEncoding;
  ++pos;
  SkipWhitespace(text, pos);
  std::int32_t end = 0;
  const std::u16string value = GetEncodingFromValue(text, pos, end);
  if (value.empty()) return defaultEncoding;
  try {
    const std::int32_t codePage = rtl::CodePageFromName(value);
    // Raised only to reach the handler below, so that a name without a code page ends like an
    // encoding that cannot be created.
    if (codePage == 0) throw rtl::EEncodingError(value);
    if (TEncodingRef shared = Standard(codePage)) return shared;
    return std::make_shared<const TEncoding>(codePage);
  } catch (...) {
    // pos is at the opening quote and end at the closing one, so both quotes survive and only the
    // name between them changes.
    text = text.substr(0, static_cast<std::size_t>(pos) + 1) + TEncodingHelper::WebName(*defaultEncoding) +
           text.substr(static_cast<std::size_t>(end));
    return defaultEncoding;
  }
}

bool XmlDeclUtil::CheckHeader(Bytes data, Bytes pattern) {
  return data.size() >= pattern.size() && std::equal(pattern.begin(), pattern.end(), data.begin());
}

// The size must exceed the pattern's, so that there is a following byte to test.
bool XmlDeclUtil::CheckHeaderNot0(Bytes data, Bytes pattern) {
  return data.size() > pattern.size() && CheckHeader(data, pattern) && data[pattern.size()] != 0;
}

// The pattern is compared from the second byte on, after a first byte that must not be zero.
bool XmlDeclUtil::CheckHeaderNot0Start(Bytes data, Bytes pattern) {
  return data.size() > pattern.size() && data[0] != 0 && CheckHeader(data.subspan(1), pattern);
}

// ---- LazyEncoding

LazyEncoding::LazyEncoding(std::int32_t codePage) : codePage_(codePage) {}
// Defined here because the header only declares TEncoding, and unique_ptr needs the complete type
// to delete it.
LazyEncoding::~LazyEncoding() = default;

std::u16string LazyEncoding::TryGetASCII(std::span<const std::uint8_t> data, std::int32_t count) {
  rtl::CheckSpan(data.size(), 0, count);
  std::u16string s;
  s.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (data[i] > 127) return {};
    s.push_back(data[i]);
  }
  return s;
}

std::u16string LazyEncoding::GetString(std::span<const std::uint8_t> data, std::int32_t count) {
  // Must return before the ASCII attempt, whose empty result is taken below to mean that a byte
  // above 127 was found.
  if (count == 0) return {};
  rtl::CheckSpan(data.size(), 0, count);
  if (encoding_ == nullptr) {
    std::u16string ascii = TryGetASCII(data, count);
    if (!ascii.empty()) return ascii;
    encoding_ = std::make_unique<TEncoding>(codePage_);
  }
  return encoding_->GetString(data.first(static_cast<std::size_t>(count)));
}

}  // namespace tabulon
