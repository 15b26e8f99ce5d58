#pragma once
// The engine's forward-only XML reader: moves from tag to tag, gives element text, attributes,
// namespaces and raw XML kept exactly as written.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/hash_set.h"
#include "engine/package/xml_stream_reader.h"
#include "engine/package/xml_writer.h"

namespace tabulon {

inline constexpr char16_t kNamespaceNotFound[] = u"Namespace not found.";

struct TXmlAtt {
  std::u16string LocalName;
  std::u16string Value;
  std::u16string Prefix;
};

class TXmlReader {
 public:
  static constexpr std::int32_t kFixedAttributes = 11;

  // The stream is not owned; it must stay at hand while the reader lives.
  explicit TXmlReader(rtl::TStream& stream);
  ~TXmlReader();
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;

  // The current node, read by callers directly.
  bool IsEndTag = false;
  bool IsEmptyElement = false;
  std::u16string Name;  // as written, prefix included
  std::u16string LocalName;
  std::u16string Prefix;

  bool Read();
  bool Eof() { return reader_->Eof(); }
  std::u16string GetNamespace();
  std::u16string LookupNamespace(std::u16string_view prefix);
  std::u16string GetAttribute(std::u16string_view localName) { return GetAttribute(localName, {}); }
  std::u16string GetAttribute(std::u16string_view localName, std::u16string_view ns);
  std::int32_t AttributeCount() const { return att_count_ + extra_.Count(); }
  std::vector<TXmlAtt> GetAttributes() const;
  bool TryReadElementContentAsString(std::u16string& text);
  std::u16string ReadElementContentAsString();
  std::int32_t ReadElementContentAsInt();
  void ReadStartElement(std::u16string_view qualifiedName);
  // Without readOn the reader stays on the element's end, as after ReadUntilCloseTag.
  std::u16string ReadOuterXml(bool readOn = true);
  std::u16string ReadUntilCloseTag();
  void Skip();
  // Raw text up to the start of a tag with that local name; false when the data ended first.
  bool ReadUntilTag(std::u16string_view localName, bool prefixRequired, std::u16string& text);
  char16_t GetLocalNameChar() const { return LocalName.size() == 1 ? LocalName[0] : u'\0'; }

 private:
  void ClearAttributes();
  // After "<" (and "/" for an end tag): the name, the attributes and the closing ">".
  void ReadTag(bool endTag);
  void ReadName(std::u16string& name);
  void SplitName(const std::u16string& qname, std::u16string& prefix, std::u16string& local) const;
  void ReadAttributes();
  void ReadAttributeValue(char16_t quote, std::u16string& value);
  void StoreAttribute(std::u16string&& qname, std::u16string&& value);
  void RekeyExtra();
  void SkipComment();
  void SkipPI();
  void ReadCData(std::u16string* text);
  void SkipWhitespace();
  void ReadReference(std::u16string& out);
  void ReadEscape(std::u16string& out);
  // The raw scan behind ReadUntilCloseTag, ReadOuterXml and Skip.
  void ScanInner(std::u16string* inner, HashSet<std::u16string>* declared, std::u16string* declarations);
  void AddPrefixDeclaration(std::u16string_view prefix, HashSet<std::u16string>& declared,
                            std::u16string& declarations);
  void EndElementLevel();

  std::unique_ptr<TXmlStreamReader> reader_;
  TNamespaceStack namespaces_;
  std::array<TXmlAtt, kFixedAttributes> atts_;
  std::int32_t att_count_ = 0;
  TuDictionary<std::u16string, TXmlAtt> extra_;
  std::u16string scratch_;
};

}  // namespace tabulon
