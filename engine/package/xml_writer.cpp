/*
 * Produces XML text in one forward pass and encodes it into a stream. TXmlWriter turns calls into
 * tags, attributes and escaped text, asks TNamespaceStack which prefix a namespace has in the
 * current scope, and hands the characters to TXmlStreamWriter, which collects and encodes them and
 * sends the bytes on in larger pieces. A start tag is left open until content, a child or the end
 * arrives, so attributes must be written right after their element is started. Output reaches the
 * stream for certain only after Flush, which also reports write errors that the destructor
 * swallows.
 */
#include "engine/package/xml_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/core_errors.h"
#include "engine/core/tbn_encoding.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr std::int32_t kCharBufferSize = 4096;
// Stands for "nothing cached". It must be a key nobody looks up, since TryGetValue would answer it
// from the cache with an empty value.
constexpr char16_t kInvalidCacheKey[] = u"\u0001\u0002\u0001";

// UTF-8 of the units; a lone surrogate becomes U+FFFD. Returns the bytes written; out has room
// for 3 bytes per unit.
std::size_t EncodeUtf8(const char16_t* s, std::size_t n, std::uint8_t* out) {
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    // Package XML is mostly ASCII: four such units at a time.
    while (i + 4 <= n) {
      std::uint64_t four;
      std::memcpy(&four, s + i, 8);
      // The mask tests the nine high bits of each unit at once, so one unit of 0x80 or more sends
      // the group to the slow path.
      if ((four & 0xFF80FF80FF80FF80ULL) != 0) break;
      for (std::size_t k = 0; k < 4; ++k) o[k] = static_cast<std::uint8_t>(s[i + k]);
      o += 4;
      i += 4;
    }
    // The block loop may have used up the input, and s[i] would then lie past its end.
    if (i == n) break;
    std::uint32_t c = s[i];
    if (c < 0x80) {
      *o++ = static_cast<std::uint8_t>(c);
      continue;
    }
    if (c < 0x800) {
      *o++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. Two units
        // take four bytes, within the three per unit that callers reserve.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
        *o++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        *o++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    *o++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    *o++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  return static_cast<std::size_t>(o - out);
}

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool NeedsHexEscape(char16_t c) {
  // Tab and line feed pass unchanged, but a carriage return is escaped, as _x000D_.
  return (c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF;
}

// The loose first look: the escape pass decides exactly.
bool MayNeedEscape(std::u16string_view s, std::size_t i) {
  const char16_t c = s[i];
  switch (c) {
    case u'&':
    case u'<':
    case u'>':
    case u'"':
      return true;
    case u'_':
      // The four digits are not checked here. A false hit merely costs a pass through EscapeFrom,
      // whereas a character missed here could leave the text unescaped, so this test must cover
      // all that EscapeFrom replaces.
      return i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_';
    default:
      return NeedsHexEscape(c);
  }
}

// Returns the text's length when nothing needs escaping, which callers take as leave to output it
// whole.
std::size_t FirstToEscape(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (MayNeedEscape(s, i)) return i;
  return s.size();
}

bool IsEscapeShape(std::u16string_view s, std::size_t i) {
  return i + 6 < s.size() && s[i + 1] == u'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) && IsHex(s[i + 4]) &&
         IsHex(s[i + 5]) && s[i + 6] == u'_';
}

// Feeds the sink alternating stretches of unchanged text and replacements. For a&b with first 1 it
// gets a, an empty piece, the entity and b. A piece may point into the local hex buffer, so the
// sink must use it before returning.
template <typename Sink>
void EscapeFrom(std::u16string_view s, std::size_t first, Sink&& sink) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  sink(s.substr(0, first));
  std::size_t run = first;  // start of the pending unchanged run
  for (std::size_t i = first; i < s.size(); ++i) {
    const char16_t c = s[i];
    std::u16string_view rep;
    char16_t hex[7];
    switch (c) {
      case u'&':
        rep = u"&amp;";
        break;
      case u'<':
        rep = u"&lt;";
        break;
      case u'>':
        rep = u"&gt;";
        break;
      case u'"':
        rep = u"&quot;";
        break;
      case u'_':
        // Text that already looks like an escape would be read back as one, so its underscore is
        // escaped: _x0041_ becomes _x005F_x0041_.
        if (IsEscapeShape(s, i)) rep = u"_x005F_";  // the rest of the shape follows unchanged
        break;
      default:
        if (NeedsHexEscape(c)) {
          hex[0] = u'_';
          hex[1] = u'x';
          hex[2] = kHex[(c >> 12) & 0xF];
          hex[3] = kHex[(c >> 8) & 0xF];
          hex[4] = kHex[(c >> 4) & 0xF];
          hex[5] = kHex[c & 0xF];
          hex[6] = u'_';
          rep = std::u16string_view(hex, 7);
        }
        break;
    }
    if (rep.empty()) continue;
    sink(s.substr(run, i - run));
    sink(rep);
    run = i + 1;
  }
  sink(s.substr(run));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TXmlStreamWriter

TXmlStreamWriter::TXmlStreamWriter(rtl::TStream& stream, const TEncoding& encoding, std::int32_t bufferSize,
                                   bool bom)
    : stream_(stream),
      encoding_(encoding),
      code_page_(encoding.CodePage()),
      bytes_(static_cast<std::size_t>(std::max(bufferSize, 16))),
      chars_(kCharBufferSize) {
  // The mark belongs at the very start, so a stream that already has data before its position gets
  // none.
  if (bom && stream_.Position() == 0) {
    const std::vector<std::uint8_t> preamble = encoding_.GetPreamble();
    EnsureByteRoom(preamble.size());
    std::copy(preamble.begin(), preamble.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(byte_count_));
    byte_count_ += preamble.size();
  }
}

TXmlStreamWriter::~TXmlStreamWriter() {
  try {
    Flush();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; Flush first to know.
  }
}

void TXmlStreamWriter::Flush() {
  // Characters must become bytes before the bytes go out. Passing true holds nothing back, so a
  // high surrogate at the end is encoded without a partner.
  ConvertChars(true);
  WriteBytesOut();
}

void TXmlStreamWriter::WriteBytesOut() {
  std::size_t done = 0;
  // The stream may take fewer bytes than offered, so the rest is offered again; a result of zero
  // or less ends the loop with an error.
  while (done < byte_count_) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(byte_count_ - done, 1u << 30));
    const std::int32_t n = stream_.Write(bytes_.data() + done, chunk);
    if (n <= 0) throw rtl::EWriteError(rtl::msg::kStreamWriteError);
    done += static_cast<std::size_t>(n);
  }
  byte_count_ = 0;
}

void TXmlStreamWriter::EnsureByteRoom(std::size_t needed) {
  // Pending bytes go out once they fill more than a quarter of the buffer: with 4096 bytes, 1025
  // pending leave 3071 free, less than 3075. A request above the whole buffer size also empties it
  // first, so the resize never has pending bytes to carry over.
  if (bytes_.size() - byte_count_ < 3 * byte_count_ || bytes_.size() - byte_count_ < needed) WriteBytesOut();
  if (bytes_.size() < needed) bytes_.resize(needed + 1024);
}

void TXmlStreamWriter::ConvertChars(bool final) {
  std::size_t n = static_cast<std::size_t>(char_count_);
  if (n == 0) return;
  // A pair split between two conversions would turn into two replacement characters.
  const bool holdHigh = !final && chars_[n - 1] >= 0xD800 && chars_[n - 1] <= 0xDBFF;
  if (holdHigh) --n;
  if (n > 0) {
    if (code_page_ == rtl::kCpUtf16LE) {
      std::size_t i = 0;
      // Fills whatever room there is and loops, instead of growing the buffer to fit the whole
      // text.
      while (i < n) {
        EnsureByteRoom(2);
        const std::size_t room = (bytes_.size() - byte_count_) / 2;
        const std::size_t take = std::min(room, n - i);
        for (std::size_t k = 0; k < take; ++k) {
          bytes_[byte_count_++] = static_cast<std::uint8_t>(chars_[i + k] & 0xFF);
          bytes_[byte_count_++] = static_cast<std::uint8_t>(chars_[i + k] >> 8);
        }
        i += take;
      }
    } else if (code_page_ == rtl::kCpUtf8) {
      EnsureByteRoom(3 * n);
      byte_count_ += EncodeUtf8(chars_.data(), n, bytes_.data() + byte_count_);
    } else {
      std::string encoded;
      try {
        encoded = rtl::EncodeText(std::u16string_view(chars_.data(), n), code_page_);
      } catch (const rtl::EEncodingError&) {
        RaiseBaseException(kCantEncodeString);
      }
      EnsureByteRoom(encoded.size());
      std::copy(encoded.begin(), encoded.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(byte_count_));
      byte_count_ += encoded.size();
    }
  }
  // The held surrogate moves to the front to meet its partner, so after a conversion that is not
  // final at most one character is pending.
  if (holdHigh) {
    chars_[0] = chars_[n];
    char_count_ = 1;
  } else {
    char_count_ = 0;
  }
}

void TXmlStreamWriter::WriteLong(std::u16string_view value) {
  ConvertChars(false);
  // The buffer grows to take the value in one piece, behind a held surrogate if there is one. The
  // value itself is encoded at a later conversion.
  if (static_cast<std::size_t>(char_count_) + value.size() > chars_.size())
    chars_.resize(value.size() + static_cast<std::size_t>(char_count_) + 1024);
  value.copy(chars_.data() + char_count_, value.size());
  char_count_ += static_cast<std::int32_t>(value.size());
}

void TXmlStreamWriter::WriteAscii(std::string_view text) {
  // The text must be pure ASCII: for UTF-8 its bytes are copied as they are, past the character
  // buffer. Other encodings need it widened first, in steps of 256.
  if (code_page_ != rtl::kCpUtf8) {
    char16_t wide[256];
    while (!text.empty()) {
      const std::size_t n = std::min(text.size(), std::size(wide));
      std::copy_n(text.begin(), n, wide);
      Write(std::u16string_view(wide, n));
      text.remove_prefix(n);
    }
    return;
  }
  // A high surrogate still waiting for its pair has none: ASCII follows.
  if (char_count_ > 0) ConvertChars(true);
  if (bytes_.size() - byte_count_ < text.size()) {
    WriteBytesOut();
    if (bytes_.size() < text.size()) bytes_.resize(text.size());
  }
  std::memcpy(bytes_.data() + byte_count_, text.data(), text.size());
  byte_count_ += text.size();
}

void TXmlStreamWriter::Write(bool value) { Write(std::u16string_view(value ? u"-1" : u"0")); }
void TXmlStreamWriter::Write(std::span<const char16_t>) { RaiseBaseException(kNotImplemented); }
void TXmlStreamWriter::Write(double) { RaiseBaseException(kNotImplemented); }
void TXmlStreamWriter::Write(std::int32_t value) { Write(std::u16string_view(rtl::IntToStr(value))); }
void TXmlStreamWriter::Write(std::int64_t value) { Write(std::u16string_view(rtl::IntToStr(value))); }
void TXmlStreamWriter::Write(float) { RaiseBaseException(kNotImplemented); }
void TXmlStreamWriter::Write(std::uint32_t value) {
  // Widening first keeps values above 2147483647 from turning negative.
  Write(std::u16string_view(rtl::IntToStr(static_cast<std::int64_t>(value))));
}
void TXmlStreamWriter::Write(std::uint64_t value) {
  // Values beyond the signed 64-bit range must print too, so this does not go through IntToStr.
  const std::string digits = std::to_string(value);
  Write(std::u16string_view(std::u16string(digits.begin(), digits.end())));
}
void TXmlStreamWriter::Write(std::span<const char16_t>, std::int32_t, std::int32_t) {
  RaiseBaseException(kNotImplemented);
}

// ---------------------------------------------------------------------------------------------
// TNamespaceStack

TNamespaceStack::TNamespaceStack() : cache_key_(kInvalidCacheKey) {
  // These entries sit at the bottom of the stack; the first one is never removed.
  list_.push_back({1, u"xml", u"xml"});
  list_.push_back({1, u"", u""});
}

void TNamespaceStack::Add(std::u16string key, std::u16string value) {
  // The new entry hides older ones with the same key, so the cache must follow. It is copied
  // before the moves below empty the arguments.
  cache_key_ = key;
  cache_value_ = value;
  list_.push_back({level_, std::move(key), std::move(value)});
}

void TNamespaceStack::DoDecLevel() {
  // Carries out a decrease that was put off earlier; with none pending, the list and the level
  // stay as they are.
  if (!pending_dec_) return;
  pending_dec_ = false;
  --level_;
  bool removed = false;
  while (list_.size() > 1 && list_.back().Level > level_) {
    list_.pop_back();
    removed = true;
  }
  // The cached pair may have just been removed, and an outer entry with the same key may be
  // visible again.
  if (removed) InvalidateCache();
}

bool TNamespaceStack::TryGetValue(std::u16string_view key, std::u16string& value) {
  if (key == cache_key_) {
    value = cache_value_;
    return true;
  }
  // The search runs from the newest entry back, so the innermost binding wins. A miss empties
  // value and leaves the cache as it was.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    if (it->Key == key) {
      cache_key_ = it->Key;
      cache_value_ = it->Value;
      value = it->Value;
      return true;
    }
  }
  value.clear();
  return false;
}

bool TNamespaceStack::AlreadyExists(std::u16string_view key, std::u16string_view value) {
  std::u16string found;
  // Only the innermost binding counts: a key bound to this value further out but rebound since
  // gives false.
  return TryGetValue(key, found) && found == value;
}

std::u16string TNamespaceStack::GetPrefixes(HashSet<std::u16string>& prefixes) const {
  std::u16string out;
  // Walks back from the newest entry and stops at the first from another level, so outer
  // declarations are left out. Here the key is printed as the prefix, while TXmlWriter stores the
  // namespace as key and the prefix as value.
  for (auto it = list_.rbegin(); it != list_.rend() && it->Level == level_; ++it) {
    if (it == list_.rend() - 1) break;  // the built-in "xml" entry is not a declaration
    out += u" xmlns";
    if (!it->Key.empty()) out += u':';
    out += it->Key;
    out += u" = \"";
    out += it->Value;
    out += u'"';
    prefixes.Add(it->Key);
  }
  return out;
}

void TNamespaceStack::InvalidateCache() {
  cache_key_ = kInvalidCacheKey;
  cache_value_.clear();
}

// ---------------------------------------------------------------------------------------------
// TXmlWriter

TXmlWriter::TXmlWriter(rtl::TStream& stream, bool bom, const TEncoding* encoding) {
  // Without an encoding from the caller the writer makes a UTF-8 one and keeps it as a member.
  if (encoding == nullptr) {
    own_encoding_ = std::make_unique<TEncoding>(rtl::kCpUtf8);
    encoding = own_encoding_.get();
  }
  writer_ = std::make_unique<TXmlStreamWriter>(stream, *encoding, 4096, bom);
}

TXmlWriter::~TXmlWriter() = default;

const TEncoding& TXmlWriter::Encoding() const { return writer_->Encoding(); }

void TXmlWriter::Flush() { writer_->Flush(); }

void TXmlWriter::WriteStartDocument(bool standalone, std::u16string_view encodingName) {
  writer_->Write(std::u16string_view(u"<?xml version=\"1.0\" encoding=\""));
  // The name is merely printed. The bytes follow the encoding given to the constructor, so the
  // caller has to keep the two in step.
  writer_->Write(encodingName);
  writer_->Write(standalone ? std::u16string_view(u"\" standalone=\"yes\"?>")
                            : std::u16string_view(u"\" standalone=\"no\"?>"));
}

void TXmlWriter::WriteEndDocument() {
  // Writes and flushes nothing; it only checks that all started elements have been ended.
  if (!elements_.empty()) RaiseBaseException(kXmlWriterInternalError);
}

void TXmlWriter::WriteStartElement(std::u16string_view prefix, std::u16string_view localName,
                                   std::u16string_view ns) {
  // The parent's start tag is still open when this is its first content, and must be closed before
  // the child begins.
  if (start_tag_open_) writer_->Write(u'>');
  std::u16string usedPrefix(prefix);
  // With no prefix given, one already bound to the namespace is used. If there is none, usedPrefix
  // stays empty and the namespace is declared below as the default.
  if (prefix.empty() && !ns.empty()) namespaces_.TryGetValue(ns, usedPrefix);
  std::u16string qname;
  if (usedPrefix.empty()) {
    qname = localName;
  } else {
    qname.reserve(usedPrefix.size() + 1 + localName.size());
    qname += usedPrefix;
    qname += u':';
    qname += localName;
  }
  writer_->Write(u'<');
  writer_->Write(std::u16string_view(qname));
  elements_.push_back(std::move(qname));
  start_tag_open_ = true;
  // The level must rise before the declaration is added, so that the binding belongs to this
  // element and goes away with it.
  namespaces_.IncLevel();
  if (!ns.empty() && !namespaces_.AlreadyExists(ns, usedPrefix))
    WriteAttributeString(u"xmlns", usedPrefix, {}, ns);
}

void TXmlWriter::WriteEndElement() {
  if (elements_.empty()) RaiseArgEx();
  std::u16string qname = std::move(elements_.back());
  elements_.pop_back();
  // A tag still open means no content was written, so the element closes itself. Clearing the flag
  // afterwards matters to the parent, whose own start tag was closed when this child began.
  if (start_tag_open_) {
    writer_->Write(std::u16string_view(u" />"));
  } else {
    writer_->Write(std::u16string_view(u"</"));
    writer_->Write(std::u16string_view(qname));
    writer_->Write(u'>');
  }
  start_tag_open_ = false;
  // A decrease left from an earlier element is carried out before this one is noted, as the flag
  // can hold just one.
  namespaces_.DoDecLevel();
  namespaces_.DecLevel();
}

void TXmlWriter::WriteValuePart(std::u16string_view value) {
  writer_->Write(std::u16string_view(u"=\""));
  WriteEscaped(value);
  writer_->Write(u'"');
}

void TXmlWriter::WriteAttributeString(std::u16string_view prefix, std::u16string_view localName,
                                      std::u16string_view ns, std::u16string_view value) {
  // For a declaration, localName is the prefix being declared and value its namespace; ns is
  // ignored. It is recorded before writing, so later names in this element can use it.
  if (prefix == u"xmlns") {
    namespaces_.Add(std::u16string(value), std::u16string(localName));
    writer_->Write(std::u16string_view(u" xmlns"));
    if (!localName.empty()) {
      writer_->Write(u':');
      writer_->Write(localName);
    }
    WriteValuePart(value);
    return;
  }
  writer_->Write(u' ');
  if (!ns.empty()) {
    std::u16string mapped;
    // A prefix already bound to the namespace takes the place of the one the caller passed.
    if (namespaces_.TryGetValue(ns, mapped)) {
      writer_->Write(std::u16string_view(mapped));
    } else {
      // The declaration goes before the attribute that needs it.
      namespaces_.Add(std::u16string(ns), std::u16string(prefix));
      writer_->Write(std::u16string_view(u"xmlns:"));
      writer_->Write(prefix);
      WriteValuePart(ns);
      writer_->Write(u' ');
      writer_->Write(prefix);
    }
    writer_->Write(u':');
    writer_->Write(localName);
  } else {
    writer_->Write(prefix);
    if (!prefix.empty() && !localName.empty()) writer_->Write(u':');
    writer_->Write(localName);
  }
  WriteValuePart(value);
}

void TXmlWriter::WriteString(std::u16string_view text, bool allowPreserve) {
  bool preserve = false;
  // Starting as true makes a leading space count. Leading, trailing or doubled white space asks
  // for preservation: "a  b" does at its second space, "a b" does not.
  bool afterSpace = true;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n') {
      if (afterSpace) {
        preserve = true;
        break;
      }
      afterSpace = true;
    } else {
      afterSpace = false;
    }
  }
  if (!text.empty() && afterSpace) preserve = true;
  // This is an attribute, so it has to come before the start tag is closed below.
  if (allowPreserve && preserve) WriteAttributeString(u"xml", u"space", {}, u"preserve");
  // Empty text leaves the start tag open, so the element can still close itself.
  if (text.empty()) return;
  // The bracket is written without a check, so the call needs a start tag that is still open.
  writer_->Write(u'>');
  start_tag_open_ = false;
  WriteEscaped(text);
}

void TXmlWriter::WriteElementString(std::u16string_view prefix, std::u16string_view localName,
                                    std::u16string_view ns, std::u16string_view value) {
  WriteStartElement(prefix, localName, ns);
  if (!value.empty()) WriteString(value, false);
  WriteEndElement();
}

void TXmlWriter::WriteRaw(std::u16string_view text) {
  // Even empty text closes the start tag here, so the element then gets a separate end tag. The
  // text goes out unescaped and must already be valid markup.
  if (start_tag_open_) {
    writer_->Write(u'>');
    start_tag_open_ = false;
  }
  writer_->Write(text);
}

void TXmlWriter::WriteRawAscii(std::string_view text) {
  if (start_tag_open_) {
    writer_->WriteAscii(">");
    start_tag_open_ = false;
  }
  writer_->WriteAscii(text);
}

void TXmlWriter::WriteEscaped(std::u16string_view text) {
  // Text with nothing to escape goes out in one call; otherwise the pieces go straight to the
  // writer with no temporary string.
  const std::size_t first = FirstToEscape(text);
  if (first == text.size()) {
    writer_->Write(text);
    return;
  }
  EscapeFrom(text, first, [this](std::u16string_view piece) {
    // Neighbouring escapes produce empty pieces between them, which are dropped here.
    if (!piece.empty()) writer_->Write(piece);
  });
}

void TXmlWriter::AppendEscaped(std::u16string& out, std::u16string_view text) {
  // Applies the same rules as WriteEscaped but adds to a string, keeping what out already holds.
  const std::size_t first = FirstToEscape(text);
  if (first == text.size()) {
    out += text;
    return;
  }
  EscapeFrom(text, first, [&out](std::u16string_view piece) { out += piece; });
}

}  // namespace tabulon
