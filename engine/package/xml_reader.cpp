/*
 * A forward-only pull parser: Read moves to the next start or end tag and drops the text, comments
 * and processing instructions on the way, and the content methods take what follows the current
 * start tag. The tag in hand is held in members such as Name, IsEndTag and the attributes, which
 * the next move overwrites, so callers must take what they need first. Text and attribute values
 * are decoded, while inner XML is copied as raw characters. Each start tag opens a namespace
 * level, closed by its end tag, at once for an empty element, or after a raw scan.
 */
#include "engine/package/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/core/char_scan.h"
#include "engine/core/core_errors.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool EndsName(char16_t c) { return IsXmlSpace(c) || c == u'/' || c == u'=' || c == u'>'; }
bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
std::int32_t HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

[[noreturn]] void RaiseInvalid() { RaiseBaseException(kInvalidXmlFile); }

// Code points above 0xFFFF become a surrogate pair: for 0x1F600 the remainder is 0xF600, which
// gives 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// A character reference's number; text that is no number raises the conversion error.
std::uint32_t ParseCharRef(std::u16string_view digits, bool hex) {
  std::uint32_t v = 0;
  bool ok = !digits.empty();
  for (char16_t c : digits) {
    if (hex ? !IsHexDigit(c) : !(c >= u'0' && c <= u'9')) {
      ok = false;
      break;
    }
    v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexValue(c));
    // Tested after each digit, which keeps v from overflowing: the largest value let through,
    // times 16 plus 15, still fits 32 bits.
    if (v > 0x10FFFF) {
      ok = false;
      break;
    }
  }
  if (!ok) RaiseConvertError(u"'" + std::u16string(digits) + u"' is not a valid integer value");
  return v;
}

}  // namespace

TXmlReader::TXmlReader(rtl::TStream& stream) : reader_(std::make_unique<TXmlStreamReader>(stream)) {}

TXmlReader::~TXmlReader() = default;

void TXmlReader::ClearAttributes() {
  att_count_ = 0;
  if (extra_.Count() > 0) extra_.Clear();
}

void TXmlReader::SkipWhitespace() {
  while (!reader_->Eof() && IsXmlSpace(reader_->PeekChar())) reader_->MoveNext();
}

// Returns false at the end of the input. An empty element is reported once, as a start tag with
// IsEmptyElement set, and no end tag follows for it.
bool TXmlReader::Read() {
  ClearAttributes();
  IsEndTag = false;
  IsEmptyElement = false;
  for (;;) {
    // Up to the next "<", scanning the decoder's buffer in place.
    bool found = false;
    while (!found) {
      const std::int32_t n = reader_->CharsInBuffer();
      if (n == 0) return false;
      const char16_t* p = reader_->Buffer() + reader_->Position();
      for (std::int32_t i = 0; i < n; ++i) {
        if (p[i] == u'<') {
          reader_->SetPosition(reader_->Position() + i + 1);
          found = true;
          break;
        }
      }
      if (!found) reader_->SetPosition(reader_->End());
    }
    const char16_t c = reader_->NextChar();
    if (c == u'!') {
      const char16_t d = reader_->NextChar();
      if (d == u'-') {
        if (reader_->NextChar() != u'-') RaiseInvalid();
        SkipComment();
      } else if (d == u'[') {
        ReadCData(nullptr);
      } else {
        // A DOCTYPE ends here too, so a document with one is refused.
        RaiseInvalid();
      }
      continue;
    }
    if (c == u'?') {
      SkipPI();
      continue;
    }
    if (c == u'/') {
      ReadTag(true);
    } else {
      reader_->Backup(c);
      ReadTag(false);
    }
    return true;
  }
}

void TXmlReader::SkipComment() {
  // Ends at the first "--", which must close the comment.
  for (;;) {
    if (reader_->NextChar() != u'-') continue;
    if (reader_->PeekChar() != u'-') continue;
    reader_->MoveNext();
    if (reader_->NextChar() != u'>') RaiseInvalid();
    return;
  }
}

void TXmlReader::SkipPI() {
  for (;;) {
    if (reader_->NextChar() != u'?') continue;
    if (reader_->PeekChar() == u'>') {
      reader_->MoveNext();
      return;
    }
  }
}

void TXmlReader::ReadCData(std::u16string* text) {
  // "<![" has been read.
  static constexpr std::u16string_view kOpen = u"CDATA[";
  for (char16_t want : kOpen)
    if (reader_->NextChar() != want) RaiseInvalid();
  // Closing brackets are counted rather than written, as only a later character shows whether they
  // belong to the end mark. For "a]]]>" the count is 3 at ">", so one bracket is text and the
  // result is "a]".
  std::int32_t brackets = 0;
  for (;;) {
    const char16_t c = reader_->NextChar();
    if (c == u'>' && brackets >= 2) {
      if (text != nullptr) text->append(static_cast<std::size_t>(brackets - 2), u']');
      return;
    }
    if (c == u']') {
      ++brackets;
      continue;
    }
    if (text != nullptr) {
      text->append(static_cast<std::size_t>(brackets), u']');
      *text += c;
    }
    brackets = 0;
  }
}

void TXmlReader::ReadName(std::u16string& name) {
  name.clear();
  for (;;) {
    const std::int32_t n = reader_->CharsInBuffer();
    if (n == 0) RaiseInvalid();
    const char16_t* p = reader_->Buffer() + reader_->Position();
    std::int32_t i = 0;
    while (i < n && !EndsName(p[i])) ++i;
    name.append(p, static_cast<std::size_t>(i));
    reader_->SetPosition(reader_->Position() + i);
    if (i < n) return;
  }
}

void TXmlReader::SplitName(const std::u16string& qname, std::u16string& prefix, std::u16string& local) const {
  const std::size_t colon = qname.rfind(u':');
  if (colon == std::u16string::npos) {
    prefix.clear();
    local.assign(qname);
  } else {
    prefix.assign(qname, 0, colon);
    local.assign(qname, colon + 1, std::u16string::npos);
  }
}

// Expects the caller to have reset the attributes and IsEmptyElement, which are only added to
// here. The level for a start tag is opened before its attributes are read, so that its xmlns
// declarations belong to it.
void TXmlReader::ReadTag(bool endTag) {
  if (endTag) {
    namespaces_.DoDecLevel();
    namespaces_.DecLevel();
  } else {
    namespaces_.IncLevel();
  }
  IsEndTag = endTag;
  ReadName(Name);
  SplitName(Name, Prefix, LocalName);
  ReadAttributes();
  // Has to wait for the whole tag, because a prefix may be used before the xmlns attribute that
  // declares it.
  if (extra_.Count() > 0) RekeyExtra();
}

void TXmlReader::ReadAttributes() {
  std::u16string attName;
  std::u16string value;
  for (;;) {
    SkipWhitespace();
    const char16_t c = reader_->NextChar();
    if (c == u'>') return;
    if (c == u'/') {
      if (reader_->NextChar() != u'>') RaiseInvalid();
      if (!IsEndTag) {
        IsEmptyElement = true;
        namespaces_.DecLevel();
      }
      return;
    }
    reader_->Backup(c);
    ReadName(attName);
    SkipWhitespace();
    if (reader_->NextChar() != u'=') RaiseInvalid();
    SkipWhitespace();
    const char16_t q = reader_->NextChar();
    if (q != u'"' && q != u'\'') RaiseInvalid();
    ReadAttributeValue(q, value);
    StoreAttribute(std::move(attName), std::move(value));
    attName.clear();
    value.clear();
  }
}

// Decodes while it copies: references and _xHHHH_ escapes are resolved, an underscore without x
// stays as it is, and the closing quote is consumed. Input that ends inside the value raises.
void TXmlReader::ReadAttributeValue(char16_t quote, std::u16string& value) {
  value.clear();
  for (;;) {
    const std::int32_t n = reader_->CharsInBuffer();
    if (n == 0) RaiseInvalid();
    const char16_t* p = reader_->Buffer() + reader_->Position();
    std::int32_t i = 0;
    while (i < n && p[i] != quote && p[i] != u'&' && p[i] != u'_') ++i;
    value.append(p, static_cast<std::size_t>(i));
    reader_->SetPosition(reader_->Position() + i);
    if (i == n) continue;
    const char16_t c = reader_->NextCharNotEOF();
    if (c == quote) return;
    if (c == u'&') {
      ReadReference(value);
    } else if (!reader_->Eof() && reader_->PeekChar() == u'x') {
      reader_->MoveNext();
      ReadEscape(value);
    } else {
      value += u'_';
    }
  }
}

void TXmlReader::StoreAttribute(std::u16string&& qname, std::u16string&& value) {
  const std::size_t colon = qname.rfind(u':');
  const std::u16string_view q(qname);
  const std::u16string_view prefix =
      colon == std::u16string::npos ? std::u16string_view() : q.substr(0, colon);
  const std::u16string_view local = colon == std::u16string::npos ? q : q.substr(colon + 1);
  // Declarations go to the namespace table, so GetAttribute and GetAttributes do not return them.
  if (prefix == u"xmlns") {
    namespaces_.Add(std::u16string(local), std::move(value));
    return;
  }
  if (colon == std::u16string::npos && q == u"xmlns") {
    namespaces_.Add(std::u16string(), std::move(value));
    return;
  }
  if (att_count_ < kFixedAttributes) {
    TXmlAtt& a = atts_[static_cast<std::size_t>(att_count_++)];
    a.LocalName.assign(local);
    a.Prefix.assign(prefix);
    a.Value.swap(value);
    return;
  }
  extra_.SetItem(std::u16string(local),
                 TXmlAtt{std::u16string(local), std::move(value), std::u16string(prefix)});
}

// Changes the keys to namespace, colon, local name, the form GetAttribute looks up. An attribute
// without a prefix has no namespace, so "id" becomes ":id". An undeclared prefix raises.
void TXmlReader::RekeyExtra() {
  TuDictionary<std::u16string, TXmlAtt> keyed;
  for (const auto& e : extra_) {
    const TXmlAtt& a = e.Value;
    std::u16string key = a.Prefix.empty() ? std::u16string() : LookupNamespace(a.Prefix);
    key += u':';
    key += a.LocalName;
    keyed.SetItem(std::move(key), a);
  }
  extra_.Clear();
  for (const auto& e : keyed) extra_.Add(e.Key, e.Value);
}

void TXmlReader::ReadReference(std::u16string& out) {
  // The named references, most of those in text, read in place when the buffer holds them.
  struct TNamed {
    std::u16string_view Name;
    char16_t Char;
  };
  static constexpr TNamed kNamed[] = {
      {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
  // Five characters hold the longest name with its semicolon. With fewer left in the buffer the
  // slower loop below does the work, as it does for numeric references.
  if (reader_->CharsInBuffer() >= 5) {
    const std::u16string_view ahead(reader_->Buffer() + reader_->Position(), 5);
    for (const TNamed& named : kNamed) {
      if (ahead.starts_with(named.Name)) {
        out += named.Char;
        reader_->SetPosition(reader_->Position() + static_cast<std::int32_t>(named.Name.size()));
        return;
      }
    }
  }
  std::u16string name;
  for (;;) {
    const char16_t c = reader_->NextChar();
    if (c == u';') break;
    if (name.size() >= 11) RaiseInvalid();
    name += c;
  }
  if (name.size() > 1 && name[0] == u'#') {
    // For "#x41" the digits are "41" read as hexadecimal, giving "A". Only a small x counts, and
    // "#X41" fails as a decimal number.
    const bool hex = name[1] == u'x';
    AppendCodePoint(out, ParseCharRef(std::u16string_view(name).substr(hex ? 2 : 1), hex));
    return;
  }
  if (name == u"amp") {
    out += u'&';
  } else if (name == u"quot") {
    out += u'"';
  } else if (name == u"lt") {
    out += u'<';
  } else if (name == u"gt") {
    out += u'>';
  } else if (name == u"apos") {
    out += u'\'';
  } else {
    RaiseInvalid();
  }
}

// Exactly four hexadecimal digits and a closing underscore make one UTF-16 unit: "_x0041_" is "A".
// Anything else is given back as plain text; in "_x41_" the characters "_x41" are written and the
// last underscore is left unread, as it may begin an escape itself.
void TXmlReader::ReadEscape(std::u16string& out) {
  // "_x" has been read.
  char16_t digits[4];
  std::int32_t n = 0;
  while (n < 4 && !reader_->Eof()) {
    const char16_t c = reader_->PeekChar();
    if (c > 0xFF || !IsHexDigit(c)) break;
    digits[n++] = c;
    reader_->MoveNext();
  }
  if (n == 4 && !reader_->Eof() && reader_->PeekChar() == u'_') {
    reader_->MoveNext();
    out += static_cast<char16_t>(HexValue(digits[0]) << 12 | HexValue(digits[1]) << 8 |
                                 HexValue(digits[2]) << 4 | HexValue(digits[3]));
    return;
  }
  out += u"_x";
  out.append(digits, static_cast<std::size_t>(n));
}

std::u16string TXmlReader::LookupNamespace(std::u16string_view prefix) {
  if (prefix.empty()) return {};
  std::u16string uri;
  if (!namespaces_.TryGetValue(prefix, uri)) RaiseBaseException(kNamespaceNotFound);
  return uri;
}

// An element without a prefix takes the default namespace, which does not apply to attributes and
// is therefore not looked up in LookupNamespace.
std::u16string TXmlReader::GetNamespace() {
  if (Prefix.empty()) {
    std::u16string uri;
    namespaces_.TryGetValue(std::u16string_view(), uri);
    return uri;
  }
  return LookupNamespace(Prefix);
}

// A missing attribute and an empty one both give an empty string, so the caller cannot tell them
// apart.
std::u16string TXmlReader::GetAttribute(std::u16string_view localName, std::u16string_view ns) {
  for (std::int32_t i = 0; i < att_count_; ++i) {
    const TXmlAtt& a = atts_[static_cast<std::size_t>(i)];
    if (a.LocalName != localName) continue;
    // With ns given, an attribute that has no prefix does not match, since its namespace is empty.
    if (ns.empty() || LookupNamespace(a.Prefix) == ns) return a.Value;
  }
  if (extra_.Count() > 0) {
    std::u16string key(ns);
    key += u':';
    key += localName;
    TXmlAtt a;
    if (extra_.TryGetValue(key, a)) return a.Value;
  }
  return {};
}

std::vector<TXmlAtt> TXmlReader::GetAttributes() const {
  std::vector<TXmlAtt> all(atts_.begin(), atts_.begin() + att_count_);
  for (const auto& e : extra_) all.push_back(e.Value);
  return all;
}

// Succeeds only if the element holds nothing but character data, comments and processing
// instructions; the reader then stands on the end tag. At a child element it returns false with
// the text emptied and the start tag still current, and Read goes on to that child.
bool TXmlReader::TryReadElementContentAsString(std::u16string& text) {
  text.clear();
  if (IsEmptyElement) {
    // An empty element is its own end.
    IsEndTag = true;
    ClearAttributes();
    return true;
  }
  for (;;) {
    const std::int32_t n = reader_->CharsInBuffer();
    if (n == 0) RaiseBaseException(kEndOfXmlFile);
    const char16_t* p = reader_->Buffer() + reader_->Position();
    const auto i =
        static_cast<std::int32_t>(FindFirstOf4(p, static_cast<std::size_t>(n), u'<', u'&', u'_', u'\r'));
    text.append(p, static_cast<std::size_t>(i));
    reader_->SetPosition(reader_->Position() + i);
    if (i == n) continue;
    const char16_t c = reader_->NextCharNotEOF();
    switch (c) {
      case u'<': {
        const char16_t d = reader_->PeekChar();
        if (d == u'/') {
          reader_->MoveNext();
          ClearAttributes();
          IsEmptyElement = false;
          ReadTag(true);
          return true;
        }
        if (d == u'?') {
          reader_->MoveNext();
          SkipPI();
        } else if (d == u'!') {
          reader_->MoveNext();
          const char16_t e = reader_->NextChar();
          if (e == u'-') {
            if (reader_->NextChar() != u'-') RaiseInvalid();
            SkipComment();
          } else if (e == u'[') {
            ReadCData(&text);
          } else {
            RaiseInvalid();
          }
        } else {
          reader_->Backup(u'<');
          text.clear();
          return false;
        }
        break;
      }
      case u'&':
        ReadReference(text);
        break;
      case u'_':
        if (!reader_->Eof() && reader_->PeekChar() == u'x') {
          reader_->MoveNext();
          ReadEscape(text);
        } else {
          text += u'_';
        }
        break;
      default:  // CR, alone or before LF
        // CR LF and a lone CR both become one LF. A CR written as "&#13;" stays, because
        // ReadReference adds it directly.
        if (!reader_->Eof() && reader_->PeekChar() == u'\n') reader_->MoveNext();
        text += u'\n';
        break;
    }
  }
}

// An element with children raises. The closing Read moves past the end tag, so the caller finds
// itself on the next tag.
std::u16string TXmlReader::ReadElementContentAsString() {
  std::u16string text;
  if (!TryReadElementContentAsString(text)) RaiseInvalid();
  Read();
  return text;
}

std::int32_t TXmlReader::ReadElementContentAsInt() {
  return rtl::StrToInt(rtl::Trim(ReadElementContentAsString()));
}

void TXmlReader::ReadStartElement(std::u16string_view qualifiedName) {
  if (Name != qualifiedName) RaiseInvalid();
  Read();
}

// Adds a declaration only for a prefix that is in scope and not yet declared, so callers may offer
// doubtful candidates. The address was decoded when it was read and has to be escaped again.
void TXmlReader::AddPrefixDeclaration(std::u16string_view prefix, HashSet<std::u16string>& declared,
                                      std::u16string& declarations) {
  // "xml" is bound by definition and may not be declared.
  if (prefix.empty() || prefix == u"xml") return;
  const std::u16string key(prefix);
  if (declared.Contains(key)) return;
  std::u16string uri;
  if (!namespaces_.TryGetValue(prefix, uri)) return;
  declared.Add(key);
  declarations += u" xmlns:";
  declarations += prefix;
  declarations += u"=\"";
  TXmlWriter::AppendEscaped(declarations, uri);
  declarations += u'"';
}

// Reads raw characters up to the matching end tag and consumes that tag without adding it to
// inner. seg holds everything since the last "<", so it starts with a tag and may have text behind
// it.
void TXmlReader::ScanInner(std::u16string* inner, HashSet<std::u16string>* declared,
                           std::u16string* declarations) {
  if (IsEmptyElement) return;
  const std::u16string qname = Name;
  std::u16string seg;
  bool segOpened = false;
  // Counts only open elements with this same name: in "<r>a<r>b</r></r>" the inner r raises it to
  // 2, and the second end tag brings it to 0.
  std::int32_t level = 1;
  // Where the value of a Requires or Ignorable attribute starts in seg: the prefixes it names must
  // stay declared, although no element or attribute of the fragment may carry them.
  std::size_t prefixList = std::u16string::npos;
  for (;;) {
    const char16_t c = reader_->NextChar();
    if (c == u'<') {
      if (inner != nullptr) *inner += seg;
      seg.clear();
      segOpened = false;
      prefixList = std::u16string::npos;
    }
    seg += c;
    if ((c == u'"' || c == u'\'') && declared != nullptr) {
      if (prefixList != std::u16string::npos) {
        // The closing quote is already in seg and is left out. From Requires="a14 p14" both a14
        // and p14 are offered for declaration.
        const std::u16string_view list =
            std::u16string_view(seg).substr(prefixList, seg.size() - 1 - prefixList);
        for (std::size_t at = 0; at < list.size();) {
          const std::size_t stop = std::min(list.find(u' ', at), list.size());
          if (stop > at) AddPrefixDeclaration(list.substr(at, stop - at), *declared, *declarations);
          at = stop + 1;
        }
        prefixList = std::u16string::npos;
      } else {
        const std::u16string_view before = std::u16string_view(seg).substr(0, seg.size() - 1);
        const auto endsWith = [&](std::u16string_view tail) {
          return before.size() >= tail.size() && before.substr(before.size() - tail.size()) == tail;
        };
        if (endsWith(u" Requires=") || endsWith(u" Ignorable=") || endsWith(u":Ignorable="))
          prefixList = seg.size();
      }
    }
    if (c == u':' && declared != nullptr) {
      // What stands between the last space, or the "<", and the colon is taken for a prefix. Text
      // such as "http:" gets here too and is dropped by AddPrefixDeclaration when no such prefix
      // is in scope.
      const std::size_t ws = seg.find_last_of(u" \t\r\n", seg.size() - 1);
      const std::size_t start = ws == std::u16string::npos ? 1 : ws + 1;
      if (start < seg.size() - 1)
        AddPrefixDeclaration(std::u16string_view(seg).substr(start, seg.size() - 1 - start), *declared,
                             *declarations);
    }
    // Tested when exactly one character follows the name, so "<row" does not count as "<r". "<r/>"
    // is not counted either and needs no end tag.
    if (seg.size() == qname.size() + 2 && seg[0] == u'<' && (c == u'>' || IsXmlSpace(c)) &&
        seg.compare(1, qname.size(), qname) == 0) {
      ++level;
      segOpened = true;
    }
    if (c != u'>') continue;
    if (segOpened && seg.size() >= 2 && seg[seg.size() - 2] == u'/') {
      --level;  // <name a="1"/> opens and closes
      segOpened = false;
      continue;
    }
    if (seg.size() >= qname.size() + 3 && seg[0] == u'<' && seg[1] == u'/' &&
        seg.compare(2, qname.size(), qname) == 0) {
      // XML allows spaces between the name and ">" in an end tag. Another character there means a
      // longer name, as in "</rows>" for row.
      bool blank = true;
      for (std::size_t k = 2 + qname.size(); k + 1 < seg.size(); ++k)
        if (!IsXmlSpace(seg[k])) blank = false;
      if (blank && --level == 0) break;
    }
  }
  // Comes last because the prefixes above are looked up in the scope of this element.
  EndElementLevel();
}

// Puts the reader where reading the end tag would have left it, since ScanInner consumes that tag
// without ReadTag.
void TXmlReader::EndElementLevel() {
  IsEndTag = true;
  IsEmptyElement = false;
  ClearAttributes();
  namespaces_.DecLevel();
}

std::u16string TXmlReader::ReadUntilCloseTag() {
  if (IsEmptyElement) return {};
  std::u16string inner;
  ScanInner(&inner, nullptr, nullptr);
  return inner;
}

// Rebuilds the start tag from its parsed parts, copies the content raw and declares on the start
// tag the prefixes the fragment takes from its surroundings, so that it can stand on its own. With
// readOn the reader moves on to the next tag.
std::u16string TXmlReader::ReadOuterXml(bool readOn) {
  HashSet<std::u16string> declared;
  std::u16string head = u"<" + Name;
  head += namespaces_.GetPrefixes(declared);
  const std::vector<TXmlAtt> atts = GetAttributes();
  for (const TXmlAtt& a : atts) AddPrefixDeclaration(a.Prefix, declared, head);
  AddPrefixDeclaration(Prefix, declared, head);
  std::u16string attText;
  for (const TXmlAtt& a : atts) {
    attText += u' ';
    if (!a.Prefix.empty()) {
      attText += a.Prefix;
      attText += u':';
    }
    attText += a.LocalName;
    attText += u" = \"";
    TXmlWriter::AppendEscaped(attText, a.Value);
    attText += u'"';
  }
  const std::u16string qname = Name;
  std::u16string result;
  if (IsEmptyElement) {
    result = head + attText + u" />";
  } else {
    // The content is scanned before the result is put together, as its prefixes also have to be
    // declared in the start tag.
    std::u16string inner;
    std::u16string innerDeclarations;
    ScanInner(&inner, &declared, &innerDeclarations);
    result.reserve(head.size() + innerDeclarations.size() + attText.size() + inner.size() + qname.size() + 4);
    result += head;
    result += innerDeclarations;
    result += attText;
    result += u'>';
    result += inner;
    result += u"</";
    result += qname;
    result += u'>';
  }
  if (readOn) {
    Read();
  } else if (IsEmptyElement) {
    EndElementLevel();
  }
  return result;
}

// On an end tag only the move to the next tag is made, while a start tag takes its whole content
// with it.
void TXmlReader::Skip() {
  if (!IsEndTag) ScanInner(nullptr, nullptr, nullptr);
  Read();
}

// Searches the raw text for a start tag, with no regard for nesting. For "ab<p:x" and local name
// "x" text becomes "ab", and the reader stops right behind the name. If nothing is found, text
// holds all the rest and the result is false.
bool TXmlReader::ReadUntilTag(std::u16string_view localName, bool prefixRequired, std::u16string& text) {
  text.clear();
  std::u16string seg;
  while (!reader_->Eof()) {
    const char16_t c = reader_->NextCharNotEOF();
    if (c == u'<') {
      text += seg;
      seg.clear();
    }
    seg += c;
    if (seg[0] != u'<' || seg.size() < localName.size() + 1) continue;
    if (seg.compare(seg.size() - localName.size(), localName.size(), localName) != 0) continue;
    const std::size_t prefixEnd = seg.size() - localName.size();  // index after "<" + prefix [+ ":"]
    bool match = false;
    if (prefixEnd == 1) {
      match = !prefixRequired;
    } else if (seg[prefixEnd - 1] == u':') {
      // A slash or space before the colon means an end tag or a later part of a tag, as in "</p:x"
      // or "<a p:x", and neither may match.
      bool clean = true;
      for (std::size_t k = 1; k + 1 < prefixEnd; ++k)
        if (EndsName(seg[k]) || seg[k] == u'<') clean = false;
      match = clean && (prefixEnd - 1 >= 2 || !prefixRequired);  // ":" right after "<" is no prefix
    }
    if (match) {
      IsEndTag = true;
      IsEmptyElement = false;
      ClearAttributes();
      return true;
    }
  }
  text += seg;
  return false;
}

}  // namespace tabulon
