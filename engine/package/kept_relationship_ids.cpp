/*
 * Finds the relationship ids named in a piece of XML and cuts out the markup that names ids the
 * caller's test rejects. The ids come from a parse, which can resolve namespace prefixes; the
 * cutting works on the text itself, so what stays is kept character for character. Both cutting
 * functions that take a test start from the parsed list and look each attribute up again in the
 * text. One removes the naming element at its own depth, the other the whole child of the
 * outermost element around it.
 */
#include "engine/package/kept_relationship_ids.h"

#include <algorithm>

#include "engine/package/open_xml_namespaces.h"
#include "engine/package/xml_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr std::u16string_view kSpaces = u" \t\r\n";

// Where the start tag of the outermost element begins.
std::size_t RootStart(std::u16string_view xml) {
  // The XML declaration, processing instructions, comments and a DOCTYPE also open with this
  // character, so the one after it decides.
  for (std::size_t at = xml.find(u'<'); at != std::u16string_view::npos; at = xml.find(u'<', at + 1))
    if (at + 1 < xml.size() && xml[at + 1] != u'?' && xml[at + 1] != u'!') return at;
  return std::u16string_view::npos;
}

// Where the attribute (name="value" or name='value') begins in the text from `from` on.
std::size_t FindAttribute(std::u16string_view xml, std::u16string_view name, std::u16string_view value,
                          std::size_t from = 0) {
  for (std::size_t at = xml.find(name, from); at != std::u16string_view::npos; at = xml.find(name, at + 1)) {
    // The name must follow white space, or a search for r:id would stop inside xr:id.
    if (at == 0 || kSpaces.find(xml[at - 1]) == std::u16string_view::npos) continue;
    std::size_t quote = at + name.size();
    while (quote < xml.size() && kSpaces.find(xml[quote]) != std::u16string_view::npos) ++quote;
    if (quote >= xml.size() || xml[quote] != u'=') continue;
    ++quote;
    while (quote < xml.size() && kSpaces.find(xml[quote]) != std::u16string_view::npos) ++quote;
    if (quote >= xml.size() || (xml[quote] != u'"' && xml[quote] != u'\'')) continue;
    // The closing quote must be of the opening kind and stand right after the value, so rId1 does
    // not match rId10.
    if (xml.substr(quote + 1, value.size()) == value && quote + 1 + value.size() < xml.size() &&
        xml[quote + 1 + value.size()] == xml[quote])
      return at;
  }
  return std::u16string_view::npos;
}

// The end of the element whose start tag begins at start: past its end tag, or its own "/>".
std::size_t ElementEnd(std::u16string_view xml, std::size_t start) {
  const std::size_t tagEnd = xml.find(u'>', start);
  if (tagEnd == std::u16string_view::npos) return xml.size();
  if (xml[tagEnd - 1] == u'/') return tagEnd + 1;
  const std::size_t nameEnd = xml.find_first_of(u" \t\r\n/>", start + 1);
  const std::u16string_view name = xml.substr(start + 1, nameEnd - start - 1);
  // Counts open elements of this name, since they may nest. For an element a that holds one
  // self-closed a, the depth stays 1 at the inner one and reaches 0 at the end tag. Without a
  // matching end tag the element runs to the end of the text.
  std::int32_t depth = 1;
  for (std::size_t at = xml.find(u'<', tagEnd); at != std::u16string_view::npos;
       at = xml.find(u'<', at + 1)) {
    const bool closing = at + 1 < xml.size() && xml[at + 1] == u'/';
    const std::size_t from = at + (closing ? 2 : 1);
    // The character after the name must end it, or c would also match col.
    if (xml.substr(from, name.size()) != name || from + name.size() >= xml.size() ||
        std::u16string_view(u" \t\r\n/>").find(xml[from + name.size()]) == std::u16string_view::npos)
      continue;
    const std::size_t end = xml.find(u'>', at);
    if (end == std::u16string_view::npos) break;
    if (closing) {
      if (--depth == 0) return end + 1;
    } else if (xml[end - 1] != u'/') {
      ++depth;
    }
  }
  return xml.size();
}

}  // namespace

std::vector<TNamedId> NamedRelationshipIds(const std::u16string& xml) {
  std::vector<TNamedId> ids;
  // Both relationships namespaces contain this word, so a text without it is spared the parse.
  if (xml.find(u"relationships") == std::u16string::npos) return ids;
  const std::string bytes = rtl::Utf16ToUtf8(xml);
  rtl::TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TXmlReader reader(stream);
  const std::u16string& transitional = TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace;
  const std::u16string& strict = TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
  bool root = true;
  try {
    while (reader.Read()) {
      if (reader.IsEndTag) continue;
      for (const TXmlAtt& a : reader.GetAttributes()) {
        // In XML an attribute without a prefix is in no namespace, and xmlns attributes are
        // declarations.
        if (a.Prefix.empty() || a.Prefix == u"xmlns") continue;
        const std::u16string ns = reader.LookupNamespace(a.Prefix);
        if (ns == transitional || ns == strict) ids.push_back({a.Prefix + u':' + a.LocalName, a.Value, root});
      }
      root = false;
    }
  } catch (const rtl::Exception&) {
    // Drops the ids gathered before the error too, so the callers see none and hand the text back
    // unchanged.
    return {};
  }
  return ids;
}

std::u16string WithoutRootAttribute(std::u16string xml, std::u16string_view attribute) {
  const std::size_t start = RootStart(xml);
  if (start == std::u16string::npos) return xml;
  const std::size_t tagEnd = xml.find(u'>', start);
  for (std::size_t at = xml.find(attribute, start); at < tagEnd; at = xml.find(attribute, at + 1)) {
    if (kSpaces.find(xml[at - 1]) == std::u16string_view::npos) continue;
    std::size_t quote = at + attribute.size();
    while (quote < tagEnd && xml[quote] != u'"' && xml[quote] != u'\'') ++quote;
    const std::size_t close = xml.find(xml[quote], quote + 1);
    if (quote >= tagEnd || close > tagEnd) break;
    // Takes the space before the name as well. With the name at 3 and the closing quote at 10,
    // nine characters go, from 2 through 10.
    xml.erase(at - 1, close + 2 - at);
    break;
  }
  return xml;
}

std::u16string WithoutUnwrittenIds(std::u16string xml,
                                   const std::function<bool(const std::u16string&)>& written, bool& leftOut) {
  leftOut = false;
  // The list is made once, but positions are searched anew on each pass because every cut moves
  // the text. An id named by two elements is listed twice, and each pass finds the first one still
  // there.
  for (const TNamedId& id : NamedRelationshipIds(xml)) {
    if (written(id.Id)) continue;
    leftOut = true;
    const std::size_t root = RootStart(xml);
    const std::size_t at = FindAttribute(xml, id.Attribute, id.Id, root);
    if (at == std::u16string::npos) continue;  // in an element already left out
    const std::size_t start = xml.rfind(u'<', at);
    if (start == root)
      xml = WithoutRootAttribute(std::move(xml), id.Attribute);
    else
      xml.erase(start, ElementEnd(xml, start) - start);
  }
  return xml;
}

std::u16string WithoutChildrenNamingUnwrittenIds(std::u16string xml,
                                                 const std::function<bool(const std::u16string&)>& written,
                                                 bool& leftOut) {
  std::vector<TNamedId> unwritten;
  for (TNamedId& id : NamedRelationshipIds(xml))
    if (!written(id.Id)) unwritten.push_back(std::move(id));
  leftOut = !unwritten.empty();
  if (!leftOut) return xml;
  const std::size_t root = RootStart(xml);
  const std::size_t rootEnd = root == std::u16string::npos ? root : xml.find(u'>', root);
  // An outermost element that is missing, closes itself or names a rejected id leaves nothing to
  // keep.
  if (rootEnd == std::u16string::npos || xml[rootEnd - 1] == u'/' ||
      std::any_of(unwritten.begin(), unwritten.end(), [](const TNamedId& id) { return id.OnRoot; }))
    return {};
  bool childLeft = false;
  std::size_t at = xml.find(u'<', rootEnd);
  // Up to the outermost element's end tag, the first closing tag at this depth.
  while (at != std::u16string::npos && at + 1 < xml.size() && xml[at + 1] != u'/') {
    if (xml[at + 1] == u'?' || xml[at + 1] == u'!') {
      at = xml.find(u'<', at + 1);
      continue;
    }
    const std::size_t end = ElementEnd(xml, at);
    const std::u16string_view child(xml.data() + at, end - at);
    // The search covers the whole child, so an id on a deeper element removes the child with it.
    if (std::any_of(unwritten.begin(), unwritten.end(), [&](const TNamedId& id) {
          return FindAttribute(child, id.Attribute, id.Id) != std::u16string_view::npos;
        })) {
      xml.erase(at, end - at);
      // The text after the cut has moved up to at, so the search goes on from there.
      at = xml.find(u'<', at);
    } else {
      childLeft = true;
      at = xml.find(u'<', end);
    }
  }
  return childLeft ? xml : std::u16string();
}

}  // namespace tabulon
