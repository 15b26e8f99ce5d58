/*
 * Turns percent escapes, relative paths, bytes and GUIDs into plain UTF-16 text. The Base64
 * encoder builds one line at a time and hands it to a TTextWriter, so the same code can feed an
 * output stream or the in-memory TStringWriter that ToBase64String passes in. The braced GUID form
 * wraps the output of the dashed one.
 */
#include "engine/core/uri_base64_guid.h"

#include <cstring>
#include <string>

#include "engine/core/core_errors.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

std::u16string TUri::UnescapeDataString(std::u16string_view s) {
  if (s.find(u'%') == std::u16string_view::npos) return std::u16string(s);
  std::u16string result;
  result.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'%') {
      result += s[i];
      continue;
    }
    // Two characters must follow the "%", otherwise the rest of the text goes into the error
    // message.
    if (s.size() - i < 3)
      throw rtl::EConvertError(u"'" + std::u16string(s.substr(i)) + u"' is not a valid percent escape");
    result += static_cast<char16_t>(TbnMisc::HexToNumber(s.substr(i + 1, 2)));
    // Together with the loop's own step this passes the whole escape. Decoded output is not
    // scanned again, so "%2541" gives "%41".
    i += 2;
  }
  return result;
}

std::u16string TUri::MakeRelativeUri(std::u16string_view base, std::u16string_view target) {
  std::size_t common = 0;  // 1-based position of the last "/" both share; 0 for none
  for (std::size_t i = 0; i < base.size() && i < target.size() && base[i] == target[i]; ++i)
    if (base[i] == u'/') common = i + 1;
  // From "xl/worksheets/sheet1.xml" to "xl/media/image1.png" the shared part is "xl/", so common
  // is 3 and "media/image1.png" remains. The one "/" left in the base then adds one "../".
  std::u16string result(target.substr(common));
  if (common == 0 && !result.empty() && result[0] == u'/') result.erase(0, 1);
  for (std::size_t i = common; i < base.size(); ++i)
    if (base[i] == u'/') result.insert(0, u"../");
  return result;
}

namespace {

constexpr char16_t kWriterNotImplemented[] = u"Not implemented.";

std::u16string DecimalText(const std::string& digits) { return std::u16string(digits.begin(), digits.end()); }

}  // namespace

void TStringWriter::Write(bool) { RaiseBaseException(kWriterNotImplemented); }
void TStringWriter::Write(double) { RaiseBaseException(kWriterNotImplemented); }
void TStringWriter::Write(float) { RaiseBaseException(kWriterNotImplemented); }
void TStringWriter::Write(std::int32_t value) { text_ += DecimalText(std::to_string(value)); }
void TStringWriter::Write(std::int64_t value) { text_ += DecimalText(std::to_string(value)); }
void TStringWriter::Write(std::uint32_t value) { text_ += DecimalText(std::to_string(value)); }
void TStringWriter::Write(std::uint64_t value) { text_ += DecimalText(std::to_string(value)); }
void TStringWriter::Write(std::span<const char16_t> chars, std::int32_t index, std::int32_t count) {
  // Both values are known to be non-negative before the casts, and adding them as size_t keeps the
  // sum from overflowing 32 bits.
  if (index < 0 || count < 0 ||
      static_cast<std::size_t>(index) + static_cast<std::size_t>(count) > chars.size())
    RaiseBaseException(kWriterNotImplemented);
  Write(chars.subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

void TMimeWriter_WriteBase64(std::span<const std::uint8_t> bytes, TTextWriter& writer) {
  static constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr int kGroupsPerLine = 19;
  std::u16string line;
  int groups = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    line += kAlphabet[b0 >> 2];
    line += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    line += kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    line += kAlphabet[b2 & 0x3F];
    // Input of exactly 57 bytes ends here with its line break, leaving line empty and nothing for
    // the final write.
    if (++groups == kGroupsPerLine) {
      line += u"\r\n";
      writer.Write(std::u16string_view(line));
      line.clear();
      groups = 0;
    }
  }
  // One or two bytes may be left over. One gives two characters and "==", two give three and "=":
  // the single byte 0x4D becomes "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint8_t b0 = bytes[i], b1 = rest > 1 ? bytes[i + 1] : 0;
    line += kAlphabet[b0 >> 2];
    line += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    line += rest > 1 ? kAlphabet[(b1 & 0x0F) << 2] : u'=';
    line += u'=';
  }
  if (!line.empty()) writer.Write(std::u16string_view(line));
}

std::u16string Convert::ToBase64String(std::span<const std::uint8_t> bytes) {
  TStringWriter writer;
  TMimeWriter_WriteBase64(bytes, writer);
  return writer.ToString();
}

std::u16string GuidToStringD(const TGuid& g) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string s;
  s.reserve(36);
  auto hex = [&](std::uint64_t v, int digits) {
    // Runs from the highest digit down and keeps leading zeros, so each field has a fixed width:
    // 0xAB with four digits gives "00ab".
    for (int k = digits - 1; k >= 0; --k) s += kHex[(v >> (4 * k)) & 0xF];
  };
  hex(g.D1, 8);
  s += u'-';
  hex(g.D2, 4);
  s += u'-';
  hex(g.D3, 4);
  s += u'-';
  hex(g.D4[0], 2);
  hex(g.D4[1], 2);
  s += u'-';
  // The first two bytes of D4 stand before the last dash, the other six after it.
  for (int k = 2; k < 8; ++k) hex(g.D4[k], 2);
  return s;
}

std::u16string GuidToStringB(const TGuid& guid) { return u"{" + GuidToStringD(guid) + u"}"; }

bool SameGuid(const TGuid& a, const TGuid& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, sizeof a.D4) == 0;
}

}  // namespace tabulon
