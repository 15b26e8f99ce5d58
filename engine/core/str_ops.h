#pragma once
// Strings inside binary record bodies: a character count, an option byte (bit 0 16-bit
// characters, bit 2 phonetic data, bit 3 formatting runs), the optional run count and phonetic
// size, the characters, then the runs and the phonetic bytes. Older files store a count and
// code-page bytes instead.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class TxBaseRecord;
class TEncoding;

struct StrOps {
  using Bytes = std::span<const std::uint8_t>;

  // Total stored size of the string at pos. With externalLength the count is length and the
  // string has no count field. Fields outside data raise rtl::ERangeError.
  static std::int64_t GetStrLen(bool len16, Bytes data, std::int32_t pos, bool externalLength,
                                std::int64_t length);
  // The text (runs and phonetic data counted in size, not read). Compressed characters are cut at
  // the end of data; 16-bit characters running past it raise rtl::ERangeError.
  static void GetSimpleString(bool len16, Bytes data, std::int32_t pos, bool externalLength,
                              std::int64_t length, std::u16string& text, std::int64_t& size);
  // Appends characters until text holds count of them, following the record's continuation
  // pieces; each piece the characters go on in starts with its own option byte. actualOptionByte
  // gets bit 0 when any piece held 16-bit characters. XlsErr 14 when the pieces end first.
  static void ReadStr(TxBaseRecord*& record, std::int32_t& pos, std::u16string& text, std::uint8_t optionByte,
                      std::uint8_t& actualOptionByte, std::int32_t count);

  // One byte per character; false at the first character above 255 (bytes before it stay).
  static bool CompressUnicode(std::u16string_view text, std::span<std::uint8_t> data, std::int32_t pos);
  // One byte per character, "?" for those above 255; false when any was replaced.
  static bool CompressBestUnicode(std::u16string_view text, std::span<std::uint8_t> data, std::int32_t pos);
  static bool IsWide(std::u16string_view text);
  // count bytes as characters 0..255; cut to the bytes available.
  static std::u16string UnCompressUnicode(Bytes data, std::int32_t pos, std::int32_t count);

  // Without an encoding the string is read in the current layout; with one, as a count and that
  // many bytes in the encoding.
  static void GetBiff5String(bool len16, Bytes data, std::int32_t pos, const TEncoding* encoding,
                             std::u16string& text);
  // The same without a count field.
  static void GetBiff5String(bool len16, Bytes data, std::int32_t pos, std::int32_t count,
                             const TEncoding* encoding, std::u16string& text);
  // The first prefix bytes of data followed by the string at stringPos in the current layout with
  // a 16-bit count. Bytes after the old string are not carried over. Empty data gives empty.
  static void GetBiff8StringFromBiff5(bool len16, Bytes data, std::int32_t prefix, std::int32_t stringPos,
                                      const TEncoding* encoding, std::vector<std::uint8_t>& result);
  static void GetBiff8StringFromBiff5(bool len16, Bytes data, std::int32_t prefix, const TEncoding* encoding,
                                      std::vector<std::uint8_t>& result);
};

}  // namespace tabulon
