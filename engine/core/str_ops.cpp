/*
 * Converts the strings of binary record bodies to UTF-16 text and back. The readers walk a local
 * position over the count, the option byte and the optional fields, then add up the stored size
 * from what they found. ReadStr instead moves the caller's record and position, because its text
 * may go on in continuation records. Strings of the older layout are decoded by GetBiff5String,
 * and GetBiff8StringFromBiff5 rewrites them in the current layout, copying plain ASCII bytes
 * directly and decoding the rest.
 */
#include "engine/core/str_ops.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/char_scan.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Leaves p on the first byte after the count, where the callers go on reading.
std::int32_t ReadCount(bool len16, StrOps::Bytes data, std::int32_t& p) {
  if (len16) {
    const std::int32_t c = BitOps::GetWord(data, p);
    p += 2;
    return c;
  }
  rtl::CheckSpan(data.size(), p, 1);
  return data[p++];
}

// UTF-16LE units of the bytes; an odd last byte is dropped.
void AppendUtf16(StrOps::Bytes data, std::int32_t pos, std::int32_t byteCount, std::u16string& text) {
  // There is no range check here: callers first cut or test byteCount against the bytes left from
  // pos.
  const std::int32_t units = byteCount / 2;
  text.reserve(text.size() + static_cast<std::size_t>(units));
  for (std::int32_t i = 0; i < units; ++i)
    text.push_back(static_cast<char16_t>(data[pos + 2 * i] | data[pos + 2 * i + 1] << 8));
}

}  // namespace

// Reads the leading fields only, so the size returned may reach past the end of data.
std::int64_t StrOps::GetStrLen(bool len16, Bytes data, std::int32_t pos, bool externalLength,
                               std::int64_t length) {
  std::int32_t p = pos;
  const std::int64_t count = externalLength ? length : ReadCount(len16, data, p);
  rtl::CheckSpan(data.size(), p, 1);
  const std::uint8_t options = data[p++];
  std::int64_t runs = 0, phonetic = 0;
  if (options & 8) {
    runs = BitOps::GetWord(data, p);
    p += 2;
  }
  if (options & 4) {
    phonetic = BitOps::GetCardinal(data, p);
    p += 4;
  }
  // With a 16-bit count of 3, options 9 and 2 runs, the fields take 2 + 1 + 2 = 5 bytes, the
  // characters 3 * 2 = 6 and the runs 2 * 4 = 8, which gives 19.
  std::int64_t size =
      rtl::CheckedAdd(std::int64_t{p - pos}, rtl::CheckedMul(count, std::int64_t{1 + (options & 1)}));
  size = rtl::CheckedAdd(size, rtl::CheckedMul(runs, std::int64_t{4}));
  return rtl::CheckedAdd(size, phonetic);
}

void StrOps::GetSimpleString(bool len16, Bytes data, std::int32_t pos, bool externalLength,
                             std::int64_t length, std::u16string& text, std::int64_t& size) {
  std::int32_t p = pos;
  const std::int64_t count = externalLength ? length : ReadCount(len16, data, p);
  // A string that ends before its option byte is empty text, not an error; size then covers just
  // the count field, or 0 with an external length.
  if (p < 0 || static_cast<std::size_t>(p) >= data.size()) {
    text.clear();
    size = p - pos;
    return;
  }
  const std::uint8_t options = data[p++];
  const bool wide = (options & 1) != 0;
  std::int64_t runs = 0, phonetic = 0;
  const auto left = [&] { return static_cast<std::int64_t>(data.size()) - p; };
  // A flag whose field no longer fits is treated as not set: it adds nothing to size, and the
  // bytes left are read as characters.
  if ((options & 8) && left() >= 2) {
    runs = BitOps::GetWord(data, p);
    p += 2;
  }
  if ((options & 4) && left() >= 4) {
    phonetic = BitOps::GetCardinal(data, p);
    p += 4;
  }
  // The size is for the full count even where the text is cut: 10 compressed characters with 4
  // bytes left give 4 characters, but 10 bytes in size.
  size = rtl::CheckedAdd(std::int64_t{p - pos}, rtl::CheckedMul(count, std::int64_t{wide ? 2 : 1}));
  size = rtl::CheckedAdd(size, rtl::CheckedAdd(rtl::CheckedMul(runs, std::int64_t{4}), phonetic));
  // A negative external length would otherwise pass the test against left() below and reach
  // AppendUtf16 as a negative byte count.
  if (count < 0) rtl::RaiseRangeError();
  if (!wide) {
    text = UnCompressUnicode(data, p, static_cast<std::int32_t>(std::min<std::int64_t>(count, left())));
    return;
  }
  const std::int64_t bytes = count * 2;
  if (bytes > left()) rtl::RaiseRangeError();
  text.clear();
  AppendUtf16(data, p, static_cast<std::int32_t>(bytes), text);
}

// Each pass takes what one record can give. For count 5 with 3 compressed bytes left, the first
// pass takes 3 characters; the second enters the next record, and if its option byte says 16-bit,
// takes 4 bytes from position 1 and returns with pos 5. Text already present counts towards count.
void StrOps::ReadStr(TxBaseRecord*& record, std::int32_t& pos, std::u16string& text, std::uint8_t optionByte,
                     std::uint8_t& actualOptionByte, std::int32_t count) {
  for (;;) {
    if (record == nullptr) XlsMessages::ThrowException(XlsErr{14});
    std::int32_t remaining = record->Get_DataSize() - pos;
    if (remaining < 0) XlsMessages::ThrowException(XlsErr{14});
    std::uint8_t flags = optionByte;
    const std::int64_t have = static_cast<std::int64_t>(text.size());
    // The next record is entered only when characters are still missing, so a string that ends
    // exactly with its record leaves record and pos at that end.
    if (remaining == 0 && count > have) {
      pos = 1;
      if (record->Continue == nullptr) XlsMessages::ThrowException(XlsErr{14});
      record = record->Continue.get();
      if (record->Data.empty()) XlsMessages::ThrowException(XlsErr{14});
      flags = record->Data[0];
      // The bit is only ever added: a later compressed piece does not take it away.
      if ((flags & 1) && !(actualOptionByte & 1)) actualOptionByte = optionByte | 1;
    }
    remaining = record->Get_DataSize() - pos;
    const std::int32_t charSize = (flags & 1) ? 2 : 1;
    // Text that already holds count characters or more wants 0 bytes, so the call returns without
    // moving.
    const std::int64_t wanted = std::max<std::int64_t>(0, (count - have)) * charSize;
    const auto taken = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, wanted));
    if (flags & 1)
      AppendUtf16(record->Data, pos, taken, text);
    else
      text += UnCompressUnicode(record->Data, pos, taken);
    pos += taken;
    if (remaining >= wanted) return;
    optionByte = flags;
  }
}

bool StrOps::CompressUnicode(std::u16string_view text, std::span<std::uint8_t> data, std::int32_t pos) {
  // The whole length is checked before the first write, so a lack of room leaves data untouched.
  rtl::CheckSpan(data.size(), pos, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 255) return false;
    data[pos + i] = static_cast<std::uint8_t>(text[i]);
  }
  return true;
}

bool StrOps::CompressBestUnicode(std::u16string_view text, std::span<std::uint8_t> data, std::int32_t pos) {
  rtl::CheckSpan(data.size(), pos, text.size());
  bool all = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 255) {
      data[pos + i] = '?';
      all = false;
    } else {
      data[pos + i] = static_cast<std::uint8_t>(text[i]);
    }
  }
  return all;
}

// One character above 255 makes the whole string wide, as the option byte applies to all its
// characters.
bool StrOps::IsWide(std::u16string_view text) { return AnyAbove255(text.data(), text.size()); }

// A position outside data or a count of 0 or less gives empty text instead of an error. With 5
// bytes, position 3 and count 10, the result has 2 characters.
std::u16string StrOps::UnCompressUnicode(Bytes data, std::int32_t pos, std::int32_t count) {
  if (pos < 0 || count <= 0 || static_cast<std::size_t>(pos) >= data.size()) return {};
  const auto n =
      std::min<std::size_t>(static_cast<std::size_t>(count), data.size() - static_cast<std::size_t>(pos));
  return std::u16string(data.begin() + pos, data.begin() + pos + static_cast<std::ptrdiff_t>(n));
}

void StrOps::GetBiff5String(bool len16, Bytes data, std::int32_t pos, const TEncoding* encoding,
                            std::u16string& text) {
  // Here the string has an option byte as in the current layout; its stored size is not needed and
  // is dropped.
  if (encoding == nullptr) {
    std::int64_t size;
    GetSimpleString(len16, data, pos, false, 0, text, size);
    return;
  }
  std::int32_t p = pos;
  const std::int32_t count = ReadCount(len16, data, p);
  GetBiff5String(len16, data, p, count, encoding, text);
}

void StrOps::GetBiff5String(bool len16, Bytes data, std::int32_t pos, std::int32_t count,
                            const TEncoding* encoding, std::u16string& text) {
  if (encoding == nullptr) {
    std::int64_t size;
    GetSimpleString(len16, data, pos, true, count, text, size);
    return;
  }
  // The count is in bytes, so a multi-byte encoding can give fewer characters than count.
  rtl::CheckSpan(data.size(), pos, count);
  text = encoding->GetString(data.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(count)));
}

void StrOps::GetBiff8StringFromBiff5(bool len16, Bytes data, std::int32_t prefix, std::int32_t stringPos,
                                     const TEncoding* encoding, std::vector<std::uint8_t>& result) {
  if (data.empty()) {
    result.clear();
    return;
  }
  // Both paths below copy the prefix, so it is checked once before either starts.
  rtl::CheckSpan(data.size(), 0, prefix);
  if (encoding != nullptr && encoding->AsciiPassesThrough()) {
    // Most labels are plain ASCII: their bytes are already the compressed form.
    std::int32_t p = stringPos;
    const std::int32_t count = ReadCount(len16, data, p);
    rtl::CheckSpan(data.size(), p, count);
    const auto first = data.begin() + p;
    const auto last = first + count;
    // A single byte from 0x80 up sends the string to the decoding path, which reads it again from
    // stringPos.
    if (std::all_of(first, last, [](std::uint8_t b) { return b < 0x80; })) {
      // This path fills result while still reading data, so data must not be a view of result.
      result.clear();
      result.reserve(static_cast<std::size_t>(prefix) + 3 + static_cast<std::size_t>(count));
      result.insert(result.end(), data.begin(), data.begin() + prefix);
      // With a prefix of 2 bytes and the string abc, result becomes the prefix, 3, 0, option byte
      // 0 and the three letters: 8 bytes.
      result.push_back(static_cast<std::uint8_t>(count));
      result.push_back(static_cast<std::uint8_t>(count >> 8));
      result.push_back(0);
      result.insert(result.end(), first, last);
      return;
    }
  }
  std::u16string text;
  GetBiff5String(len16, data, stringPos, encoding, text);
  // The count field written below has 16 bits and could not hold a longer text.
  if (text.size() > 0xFFFF) XlsMessages::ThrowException(XlsErr{15});
  const bool wide = IsWide(text);
  std::vector<std::uint8_t> out(data.begin(), data.begin() + prefix);
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  out.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (wide) out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Assigned last, so an error while decoding leaves result as it was.
  result = std::move(out);
}

void StrOps::GetBiff8StringFromBiff5(bool len16, Bytes data, std::int32_t prefix, const TEncoding* encoding,
                                     std::vector<std::uint8_t>& result) {
  GetBiff8StringFromBiff5(len16, data, prefix, prefix, encoding, result);
}

}  // namespace tabulon
