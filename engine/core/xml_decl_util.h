#pragma once
// Finding the encoding of XML kept as bytes (byte-order mark, zero-byte pattern, then the
// declaration), reading the encoding a declaration names, and decoding 8-bit property strings
// in a code page that is created only when a string needs it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"

namespace tabulon {

class TEncoding;

// The standard encodings are shared and live for the whole process; one made by name belongs to
// its holders.
using TEncodingRef = std::shared_ptr<const TEncoding>;

struct XmlDeclUtil {
  using Bytes = std::span<const std::uint8_t>;

  // Shared encodings of the code pages UTF-8, UTF-16 LE/BE and UTF-32 LE/BE.
  static TEncodingRef Standard(std::int32_t codePage);

  // A byte-order mark decides by itself; otherwise the declaration, decoded with the guess from
  // the opening bytes, may name another encoding. rtl::ERangeError when the first ">" is encoded
  // in the last bytes and its character runs past the end.
  static TEncodingRef GetEncodingFromBytes(Bytes data, const TEncodingRef& defaultEncoding);
  // The guess from the opening bytes (the default for fewer than 5 bytes); extra is the number of
  // bytes after 0x3E inside one encoded ">".
  static TEncodingRef GetEncodingToTry(Bytes data, const TEncodingRef& defaultEncoding, std::int32_t& extra);
  // Bytes up to and including the first ">", or -1.
  static std::int32_t GetDeclByteCount(Bytes data, std::int32_t extra);
  // The encoding the declaration at the start of text names, else the default. An unknown name
  // is replaced in text by the default's web name.
  static TEncodingRef GetEncodingFromXmlDeclaration(std::u16string& text,
                                                    const TEncodingRef& defaultEncoding);
  // The quoted value at quotePos (double or single marks) and the position of its closing mark;
  // empty when there is no mark or it is not closed.
  static std::u16string GetEncodingFromValue(std::u16string_view text, std::int32_t quotePos,
                                             std::int32_t& end);

  static bool IsWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
  static void SkipWhitespace(std::u16string_view text, std::int32_t& pos);
  static void SkipNotWhitespace(std::u16string_view text, std::int32_t& pos);
  static bool CheckHeader(Bytes data, Bytes pattern);
  static bool CheckHeaderNot0(Bytes data, Bytes pattern);
  static bool CheckHeaderNot0Start(Bytes data, Bytes pattern);
};

class LazyEncoding : public TTabulonObject {
 public:
  explicit LazyEncoding(std::int32_t codePage);
  ~LazyEncoding() override;

  // The text of the first count bytes. Until a byte above 127 arrives no encoding is made; after
  // that, every string goes through it. An unknown code page raises, and the next call retries.
  std::u16string GetString(std::span<const std::uint8_t> data, std::int32_t count);
  // Byte i as character i; empty as soon as one byte is above 127.
  static std::u16string TryGetASCII(std::span<const std::uint8_t> data, std::int32_t count);
  bool HasEncoding() const { return encoding_ != nullptr; }

 private:
  std::int32_t codePage_;
  std::unique_ptr<TEncoding> encoding_;
};

}  // namespace tabulon
