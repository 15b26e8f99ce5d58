#pragma once
// The engine's own XML output: a buffered UTF-16 to bytes text writer, the scoped namespace map the
// writer and the reader share, and a forward-only XML writer with the package parts' fixed form.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/hash_set.h"
#include "engine/core/text_writer.h"

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TEncoding;

// Texts of the package layer's plain run-time errors.
inline constexpr char16_t kNotImplemented[] = u"Not implemented.";
inline constexpr char16_t kXmlWriterInternalError[] = u"Internal error in xml writer.";
inline constexpr char16_t kCantEncodeString[] =
    u"The file contains a string that can't be encoded in the encoding.";

// Buffers UTF-16 units, converts them to the encoding's bytes in blocks and writes those to a stream
// it does not own. Lines end with LF alone.
class TXmlStreamWriter : public TTextWriter {
 public:
  using TTextWriter::Write;
  // The encoding is not owned and must outlive the writer. With bom set and the stream at position
  // 0 the encoding's preamble is written first.
  TXmlStreamWriter(rtl::TStream& stream, const TEncoding& encoding, std::int32_t bufferSize, bool bom);
  // Flushes what is buffered; a failure there is lost, so callers that need to know call Flush first.
  ~TXmlStreamWriter() override;

  void Close() override { Flush(); }
  void Flush() override;
  void Write(bool value) override;
  void Write(char16_t value) override {
    if (char_count_ == static_cast<std::int32_t>(chars_.size())) ConvertChars(false);
    chars_[static_cast<std::size_t>(char_count_++)] = value;
  }
  void Write(std::span<const char16_t> chars) override;
  void Write(double value) override;
  void Write(std::int32_t value) override;
  void Write(std::int64_t value) override;
  void Write(float value) override;
  void Write(std::u16string_view value) override {
    if (static_cast<std::size_t>(char_count_) + value.size() <= chars_.size()) {
      value.copy(chars_.data() + char_count_, value.size());
      char_count_ += static_cast<std::int32_t>(value.size());
    } else {
      WriteLong(value);
    }
  }
  void Write(std::uint32_t value) override;
  void Write(std::uint64_t value) override;
  // ASCII text (markup and digits the caller made) after what is buffered: in UTF-8 it goes to the
  // bytes as it is, without the round through UTF-16.
  void WriteAscii(std::string_view text);
  void Write(std::span<const char16_t> chars, std::int32_t index, std::int32_t count) override;
  void WriteLine() override { Write(u'\n'); }
  using TTextWriter::WriteLine;

  const TEncoding& Encoding() const { return encoding_; }

 private:
  void WriteLong(std::u16string_view value);
  // Turns the buffered units into bytes; a trailing high surrogate waits for its pair unless final.
  void ConvertChars(bool final);
  void WriteBytesOut();
  void EnsureByteRoom(std::size_t needed);

  rtl::TStream& stream_;
  const TEncoding& encoding_;
  std::int32_t code_page_;
  std::vector<std::uint8_t> bytes_;
  std::size_t byte_count_ = 0;
  std::vector<char16_t> chars_;
  std::int32_t char_count_ = 0;
};

// One namespace declaration of a TNamespaceStack.
struct TNamespaceAndLevel {
  std::int32_t Level = 0;
  std::u16string Key;
  std::u16string Value;
};

// Namespace declarations by nesting level. The writer keys by namespace URI (value: prefix), the
// reader by prefix (value: URI). Ending a level is deferred until the level changes again.
class TNamespaceStack {
 public:
  TNamespaceStack();

  void Add(std::u16string key, std::u16string value);
  void IncLevel() {
    DoDecLevel();
    ++level_;
  }
  void DecLevel() { pending_dec_ = true; }
  void DoDecLevel();
  bool TryGetValue(std::u16string_view key, std::u16string& value);
  bool AlreadyExists(std::u16string_view key, std::u16string_view value);
  // The declarations of the current level, newest first, as text; adds their keys to the set.
  std::u16string GetPrefixes(HashSet<std::u16string>& prefixes) const;
  void InvalidateCache();

  std::int32_t Level() const { return level_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(list_.size()); }
  const TNamespaceAndLevel& Item(std::int32_t i) const { return list_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<TNamespaceAndLevel> list_;
  std::int32_t level_ = 1;
  bool pending_dec_ = false;
  std::u16string cache_key_;
  std::u16string cache_value_;
};

// Forward-only XML writer. No whitespace is written that the caller did not write; empty elements
// end with " />"; control characters and text shaped like an escape are written as _xHHHH_.
class TXmlWriter {
 public:
  // A null encoding means UTF-8.
  TXmlWriter(rtl::TStream& stream, bool bom, const TEncoding* encoding = nullptr);
  ~TXmlWriter();
  TXmlWriter(const TXmlWriter&) = delete;
  TXmlWriter& operator=(const TXmlWriter&) = delete;

  const TEncoding& Encoding() const;
  void Flush();

  void WriteStartDocument(bool standalone, std::u16string_view encodingName);
  void WriteEndDocument();
  void WriteStartElement(std::u16string_view localName) { WriteStartElement({}, localName, {}); }
  void WriteStartElement(std::u16string_view localName, std::u16string_view ns) {
    WriteStartElement({}, localName, ns);
  }
  void WriteStartElement(std::u16string_view prefix, std::u16string_view localName, std::u16string_view ns);
  void WriteEndElement();
  void WriteAttributeString(std::u16string_view localName, std::u16string_view value) {
    WriteAttributeString({}, localName, {}, value);
  }
  void WriteAttributeString(std::u16string_view localName, std::u16string_view ns,
                            std::u16string_view value) {
    WriteAttributeString({}, localName, ns, value);
  }
  void WriteAttributeString(std::u16string_view prefix, std::u16string_view localName, std::u16string_view ns,
                            std::u16string_view value);
  void WriteString(std::u16string_view text, bool allowPreserve);
  void WriteElementString(std::u16string_view prefix, std::u16string_view localName, std::u16string_view ns,
                          std::u16string_view value);
  void WriteRaw(std::u16string_view text);
  // WriteRaw for ASCII text.
  void WriteRawAscii(std::string_view text);

  // Escapes text or an attribute value the way the writer does; the reader rebuilds raw XML with it.
  static void AppendEscaped(std::u16string& out, std::u16string_view text);

 private:
  void WriteEscaped(std::u16string_view text);
  void WriteValuePart(std::u16string_view value);

  std::unique_ptr<TEncoding> own_encoding_;
  std::unique_ptr<TXmlStreamWriter> writer_;
  std::vector<std::u16string> elements_;
  bool start_tag_open_ = false;
  TNamespaceStack namespaces_;
};

}  // namespace tabulon
